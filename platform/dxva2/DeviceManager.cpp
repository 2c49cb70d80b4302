// Handles are numbers the manager hands out (never 0), each remembering the
// device generation it was opened under; the lock is one owner at a time,
// waited for on a condition when the caller asks to block.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>

#include "platform/com/ComObject.h"
#include "platform/dxva2/dxva2api.h"
#include "platform/modules/libloaderapi.h"

namespace {

std::atomic<UINT> g_nextToken{0x51A0};

class CDeviceManager final : public qmv::platform::ComObject<IDirect3DDeviceManager9> {
 public:
  explicit CDeviceManager(UINT token) : m_token(token) {}
  ~CDeviceManager() override {
    if (m_device) m_device->Release();
  }

  STDMETHODIMP ResetDevice(IDirect3DDevice9* device, UINT token) override {
    if (!device || token != m_token) return E_INVALIDARG;
    std::unique_lock guard(m_lock);
    device->AddRef();
    if (m_device) m_device->Release();
    m_device = device;
    ++m_generation;
    // A lock held on the old device ends with it; its owner learns of the
    // new one when it unlocks or tests its handle.
    m_owner = 0;
    m_unlocked.notify_all();
    return S_OK;
  }

  STDMETHODIMP OpenDeviceHandle(HANDLE* handle) override {
    if (!handle) return E_POINTER;
    std::lock_guard guard(m_lock);
    if (!m_device) return DXVA2_E_NOT_INITIALIZED;
    const std::uintptr_t id = m_nextHandle++;
    m_handles[id] = m_generation;
    *handle = reinterpret_cast<HANDLE>(id);
    return S_OK;
  }

  STDMETHODIMP CloseDeviceHandle(HANDLE handle) override {
    std::lock_guard guard(m_lock);
    const auto id = reinterpret_cast<std::uintptr_t>(handle);
    if (!m_handles.erase(id)) return E_HANDLE;
    if (m_owner == id) {
      m_owner = 0;
      m_unlocked.notify_all();
    }
    return S_OK;
  }

  STDMETHODIMP TestDevice(HANDLE handle) override {
    std::lock_guard guard(m_lock);
    return Check(handle);
  }

  STDMETHODIMP LockDevice(HANDLE handle, IDirect3DDevice9** device, BOOL block) override {
    if (!device) return E_POINTER;
    *device = nullptr;
    std::unique_lock guard(m_lock);
    const auto id = reinterpret_cast<std::uintptr_t>(handle);
    HRESULT hr = Check(handle);
    if (FAILED(hr)) return hr;
    if (m_owner != 0 && m_owner != id) {
      if (!block) return DXVA2_E_VIDEO_DEVICE_LOCKED;
      m_unlocked.wait(guard, [&] { return m_owner == 0 || !m_handles.count(id); });
      hr = Check(handle);  // closed or made stale while waiting
      if (FAILED(hr)) return hr;
    }
    m_owner = id;
    m_device->AddRef();
    *device = m_device;
    return S_OK;
  }

  STDMETHODIMP UnlockDevice(HANDLE handle, BOOL) override {
    std::lock_guard guard(m_lock);
    const auto id = reinterpret_cast<std::uintptr_t>(handle);
    if (!m_handles.count(id)) return E_HANDLE;
    if (m_owner != id) return E_INVALIDARG;  // not locked through this handle
    m_owner = 0;
    m_unlocked.notify_all();
    return S_OK;
  }

  STDMETHODIMP GetVideoService(HANDLE handle, REFIID, void** service) override {
    if (!service) return E_POINTER;
    *service = nullptr;
    std::lock_guard guard(m_lock);
    const HRESULT hr = Check(handle);
    if (FAILED(hr)) return hr;
    return E_NOINTERFACE;  // no video decoding or processing service here
  }

 private:
  HRESULT Check(HANDLE handle) {
    const auto it = m_handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == m_handles.end()) return E_HANDLE;
    return it->second == m_generation ? S_OK : DXVA2_E_NEW_VIDEO_DEVICE;
  }

  const UINT m_token;
  std::mutex m_lock;
  std::condition_variable m_unlocked;
  IDirect3DDevice9* m_device = nullptr;
  unsigned m_generation = 0;
  std::map<std::uintptr_t, unsigned> m_handles;  // handle -> generation it was opened under
  std::uintptr_t m_nextHandle = 1;
  std::uintptr_t m_owner = 0;
};

}  // namespace

extern "C" HRESULT WINAPI DXVA2CreateDirect3DDeviceManager9(UINT* pResetToken,
                                                            IDirect3DDeviceManager9** ppDeviceManager) {
  if (!pResetToken || !ppDeviceManager) return E_POINTER;
  *ppDeviceManager = nullptr;
  const UINT token = g_nextToken.fetch_add(1);
  auto* manager = new (std::nothrow) CDeviceManager(token);
  if (!manager) return E_OUTOFMEMORY;
  *pResetToken = token;
  *ppDeviceManager = manager;
  return S_OK;
}

namespace {

// Programs that load dxva2.dll by name find the manager's creation there.
const bool kRegistered = [] {
  qmv::platform::RegisterBuiltinModule(
      L"dxva2.dll", {{"DXVA2CreateDirect3DDeviceManager9",
                      reinterpret_cast<FARPROC>(&DXVA2CreateDirect3DDeviceManager9)}});
  return true;
}();

}  // namespace
