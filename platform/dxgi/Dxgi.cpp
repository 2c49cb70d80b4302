/*
 * Answers DXGI's adapter enumeration from the device tree, without any rendering behind it.
 * Creating a factory scans the devices once and stores a description of each display device,
 * followed by one for the software rasteriser; enumeration then wraps a stored description in a
 * new adapter object at each call. Adapters keep their factory alive and lead back to it through
 * GetParent. Both kinds of object share one reference-counting base, and what isn't supported,
 * such as swap chains and outputs, fails with an error code and a cleared result pointer.
 */
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "platform/devices/DeviceTree.h"
#include "platform/dxgi/dxgi.h"

namespace {

// Windows' software rasteriser, listed after the hardware adapters.
constexpr wchar_t kSoftwareName[] = L"Microsoft Basic Render Driver";
constexpr UINT kSoftwareVendor = 0x1414;
constexpr UINT kSoftwareDevice = 0x008C;

// Supplies the reference count and the private-data methods for whichever interface it is given,
// leaving QueryInterface and GetParent to the derived class. The destructor is virtual because
// Release deletes through this base.
template <typename Interface>
class Object : public Interface {
 public:
  virtual ~Object() = default;
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The new count is kept in a local, since the member is gone once the object has been deleted.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP SetPrivateData(REFGUID, UINT, const void*) override { return E_NOTIMPL; }
  STDMETHODIMP SetPrivateDataInterface(REFGUID, const IUnknown*) override { return E_NOTIMPL; }
  STDMETHODIMP GetPrivateData(REFGUID, UINT*, void*) override { return DXGI_ERROR_NOT_FOUND; }

 private:
  // Starts at 1: the creator holds the first reference and must release it or hand it on.
  std::atomic<ULONG> m_refs{1};
};

class Adapter : public Object<IDXGIAdapter1> {
 public:
  // Takes a reference to the factory, so an application may release its factory first and still
  // call GetParent. The description is copied and doesn't depend on the factory's list.
  Adapter(IDXGIFactory1* factory, const DXGI_ADAPTER_DESC1& desc) : m_factory(factory), m_desc(desc) {
    m_factory->AddRef();
  }
  ~Adapter() override { m_factory->Release(); }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == __uuidof(IDXGIObject) || riid == __uuidof(IDXGIAdapter) ||
        riid == __uuidof(IDXGIAdapter1)) {
      *ppv = static_cast<IDXGIAdapter1*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // QueryInterface adds the reference that the caller then owns.
  STDMETHODIMP GetParent(REFIID riid, void** ppParent) override { return m_factory->QueryInterface(riid, ppParent); }
  STDMETHODIMP EnumOutputs(UINT, IDXGIOutput** ppOutput) override {
    if (ppOutput) *ppOutput = nullptr;
    return DXGI_ERROR_NOT_FOUND;  // no monitors are attached to an adapter here
  }
  STDMETHODIMP GetDesc(DXGI_ADAPTER_DESC* pDesc) override {
    if (!pDesc) return E_INVALIDARG;
    // Copies only the front of the stored description. This works because DXGI_ADAPTER_DESC1
    // begins with the members of DXGI_ADAPTER_DESC in the same order and adds Flags at the end.
    std::memcpy(pDesc, &m_desc, sizeof *pDesc);
    return S_OK;
  }
  STDMETHODIMP GetDesc1(DXGI_ADAPTER_DESC1* pDesc) override {
    if (!pDesc) return E_INVALIDARG;
    *pDesc = m_desc;
    return S_OK;
  }
  STDMETHODIMP CheckInterfaceSupport(REFGUID, LARGE_INTEGER*) override { return DXGI_ERROR_UNSUPPORTED_HR; }

 private:
  static constexpr HRESULT DXGI_ERROR_UNSUPPORTED_HR = QMV_HR(0x887A0004);
  IDXGIFactory1* m_factory;
  DXGI_ADAPTER_DESC1 m_desc;
};

// Members not set here, such as the memory sizes, stay zero.
DXGI_ADAPTER_DESC1 Describe(const std::wstring& name, UINT vendor, UINT device, UINT subsys, UINT revision,
                            UINT flags, DWORD luid) {
  DXGI_ADAPTER_DESC1 desc{};
  // Description holds 128 characters; stopping at 127 keeps the last one zero as terminator. A
  // name of 200 characters is cut to its first 127.
  const size_t n = std::min<size_t>(name.size(), 127);
  std::wmemcpy(desc.Description, name.c_str(), n);
  desc.VendorId = vendor;
  desc.DeviceId = device;
  desc.SubSysId = subsys;
  desc.Revision = revision;
  desc.AdapterLuid.LowPart = luid;
  desc.Flags = flags;
  return desc;
}

class Factory : public Object<IDXGIFactory1> {
 public:
  Factory() {
    // Raised before each use, so two display devices get 0x1001 and 0x1002 and the software
    // adapter 0x1003. Identifiers are thus unique within one factory but follow the order of the
    // scan.
    DWORD luid = 0x1000;
    for (const auto& d : qmv::platform::devices::ScanDevices())
      if (qmv::platform::devices::IsDisplay(d))
        m_adapters.push_back(Describe(d.deviceDesc, d.vendorId, d.deviceId, d.subsystemId, d.revision, 0, ++luid));
    // Added whatever the scan finds, so the list is never empty and index 0 exists even without a
    // display device.
    m_adapters.push_back(Describe(kSoftwareName, kSoftwareVendor, kSoftwareDevice, 0, 0, DXGI_ADAPTER_FLAG_SOFTWARE,
                                  ++luid));
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == __uuidof(IDXGIObject) || riid == __uuidof(IDXGIFactory) ||
        riid == __uuidof(IDXGIFactory1)) {
      *ppv = static_cast<IDXGIFactory1*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP GetParent(REFIID, void** ppParent) override {
    if (ppParent) *ppParent = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP EnumAdapters(UINT index, IDXGIAdapter** ppAdapter) override {
    IDXGIAdapter1* adapter = nullptr;
    const HRESULT hr = EnumAdapters1(index, &adapter);
    if (ppAdapter) *ppAdapter = adapter;
    return ppAdapter ? hr : DXGI_ERROR_INVALID_CALL;
  }
  // The new adapter's first reference goes to the caller. Each call makes a separate object, so
  // pointers from two calls with the same index differ.
  STDMETHODIMP EnumAdapters1(UINT index, IDXGIAdapter1** ppAdapter) override {
    if (!ppAdapter) return DXGI_ERROR_INVALID_CALL;
    *ppAdapter = nullptr;
    // The result by which enumeration loops stop: with three adapters, indices 0 to 2 succeed and
    // 3 ends the loop.
    if (index >= m_adapters.size()) return DXGI_ERROR_NOT_FOUND;
    *ppAdapter = new Adapter(this, m_adapters[index]);
    return S_OK;
  }
  STDMETHODIMP MakeWindowAssociation(HWND, UINT) override { return S_OK; }
  // Null on success, since MakeWindowAssociation accepts a window without storing it.
  STDMETHODIMP GetWindowAssociation(HWND* pWindowHandle) override {
    if (!pWindowHandle) return DXGI_ERROR_INVALID_CALL;
    *pWindowHandle = nullptr;
    return S_OK;
  }
  STDMETHODIMP CreateSwapChain(IUnknown*, DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain** ppSwapChain) override {
    if (ppSwapChain) *ppSwapChain = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP CreateSoftwareAdapter(HMODULE, IDXGIAdapter** ppAdapter) override {
    if (ppAdapter) *ppAdapter = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP_(BOOL) IsCurrent() override { return TRUE; }

 private:
  // Filled in the constructor and not changed afterwards, so an index means the same adapter for
  // the factory's whole life.
  std::vector<DXGI_ADAPTER_DESC1> m_adapters;
};

}  // namespace

HRESULT CreateDXGIFactory1(REFIID riid, void** ppFactory) {
  if (!ppFactory) return E_INVALIDARG;
  *ppFactory = nullptr;
  auto* factory = new (std::nothrow) Factory;
  if (!factory) return E_OUTOFMEMORY;
  // On success the count goes from 1 to 2 and the Release below brings it back to 1, the caller's
  // reference. For an unsupported interface it goes from 1 to 0, which destroys the factory and
  // leaves the caller's pointer null.
  const HRESULT hr = factory->QueryInterface(riid, ppFactory);
  factory->Release();
  return hr;
}

// Gives the same object as the newer function, so IDXGIFactory1 can be asked for here too.
HRESULT CreateDXGIFactory(REFIID riid, void** ppFactory) { return CreateDXGIFactory1(riid, ppFactory); }
