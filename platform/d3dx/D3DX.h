// The objects of D3DX, made by its exported functions (D3DX.cpp).
#pragma once

#include <atomic>

#include "platform/d3dx/d3dx9.h"

namespace qmv::platform::d3dx {

// What every D3DX object of a device answers: its interface, its count
// and its device, which it holds.
template <class Interface>
class CDeviceObject : public Interface {
 public:
  // Answers only to IUnknown and to the object's own interface. On success the caller owns one
  // more reference; for other ids the result is set to null.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == __uuidof(Interface)) {
      *ppv = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  // The new count is kept in a local because m_refs no longer exists after the delete. The
  // destructor is virtual, so the derived object is destroyed whole.
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP GetDevice(IDirect3DDevice9** ppDevice) override {
    if (!ppDevice) return D3DERR_INVALIDCALL;
    *ppDevice = m_device;
    // The caller gets its own reference to the device and must release it.
    m_device->AddRef();
    return D3D_OK;
  }

 protected:
  // Dereferences the device at once, so it must not be null. The reference taken here is given
  // back in the destructor, which keeps m_device valid for the object's whole life.
  explicit CDeviceObject(IDirect3DDevice9* device) : m_device(device) { m_device->AddRef(); }
  virtual ~CDeviceObject() { m_device->Release(); }
  IDirect3DDevice9* const m_device;

 private:
  // Starts at 1: the creator already owns the first reference and need not call AddRef.
  std::atomic<ULONG> m_refs{1};
};

HRESULT CreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite);
HRESULT CreateLine(IDirect3DDevice9* device, ID3DXLine** line);
HRESULT CreateFont(IDirect3DDevice9* device, const D3DXFONT_DESCW& desc, ID3DXFont** font);

}  // namespace qmv::platform::d3dx

namespace qmv::platform::d3dx {

HRESULT LoadSurfaceFromMemory(IDirect3DSurface9* dest, const RECT* destRect, const void* memory, D3DFORMAT format,
                              UINT pitch, const RECT* sourceRect, DWORD filter, D3DCOLOR colorKey);
HRESULT LoadSurfaceFromSurface(IDirect3DSurface9* dest, const RECT* destRect, IDirect3DSurface9* source,
                               const RECT* sourceRect, DWORD filter, D3DCOLOR colorKey);

}  // namespace qmv::platform::d3dx
