/*
 * Turns a DeviceName into COM objects: a moniker that can create the device's object or open its
 * property bag, and an enumerator that hands out a list of monikers. Monikers and bags hold just
 * the name and open the registry key anew for each bind, read or write, so a registry change shows
 * at the next call and a deleted key makes that call fail. Binding to an object reads the CLSID
 * from the key, creates the object and lets it load the bag before the caller gets it. New objects
 * start with one reference, which passes to the caller.
 */
#include "platform/dshow/mapper/DeviceMoniker.h"

#include <cstring>
#include <functional>
#include <string>

#include "platform/com/oleauto.h"
#include "platform/dshow/mapper/ComObject.h"
#include "platform/dshow/mapper/MonikerBase.h"
#include "platform/dshow/uuids.h"

namespace qmv::platform::dshow {

namespace {

// Answered only by our own device monikers, so that another moniker's
// identity can be recognised without trusting its display name.
DEFINE_GUID(IID_DeviceMonikerSelf, 0x6D1E2C47, 0x0B5A, 0x4E61, 0x9A, 0x3C, 0x51, 0x7F, 0x20, 0xC4, 0x88, 0x13);

// Converts one registry value to a VARIANT whose string or array then belongs to the caller. A
// missing value returns before the variant is initialised, so the result may be used only on
// success.
HRESULT ReadValue(const RegistryKey& key, LPCOLESTR name, VARIANT& value) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!key.Query(name, type, data)) return E_INVALIDARG;  // no such property
  VariantInit(&value);
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      // String reads the value again and cuts it at the terminator, so the BSTR length counts text
      // only. Environment references in a REG_EXPAND_SZ value stay unexpanded.
      auto text = key.String(name);
      value.vt = VT_BSTR;
      value.bstrVal = SysAllocStringLen(text->c_str(), static_cast<UINT>(text->size()));
      return value.bstrVal ? S_OK : E_OUTOFMEMORY;
    }
    case REG_DWORD: {
      value.vt = VT_I4;
      DWORD number = *key.Dword(name);
      // The cast keeps the bits: 0xFFFFFFFF reads as -1, and Write turns -1 back into 0xFFFFFFFF.
      value.lVal = static_cast<LONG>(number);
      return S_OK;
    }
    case REG_BINARY: {
      // Binary values ("FilterData") come back as an array of bytes, as on Windows.
      SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(data.size()));
      if (!bytes) return E_OUTOFMEMORY;
      // An empty value gives an array of zero elements; data() may be null then and must not reach
      // memcpy.
      if (!data.empty()) std::memcpy(bytes->pvData, data.data(), data.size());
      value.vt = VT_ARRAY | VT_UI1;
      value.parray = bytes;
      return S_OK;
    }
    default:
      return E_NOTIMPL;
  }
}

class CDevicePropertyBag final : public ComObject<CDevicePropertyBag, IPropertyBag> {
 public:
  explicit CDevicePropertyBag(DeviceName name) : m_name(std::move(name)) {}

  IUnknown* Lookup(REFIID riid) { return riid == __uuidof(IPropertyBag) ? static_cast<IPropertyBag*>(this) : nullptr; }

  // The vt that the caller sets in pVar before the call selects the result type: VT_EMPTY accepts
  // whatever ReadValue chose, another type asks for a conversion. A stored number 7 comes back as
  // VT_I4 7 for VT_EMPTY and as the text "7" for VT_BSTR. On failure pVar stays untouched.
  STDMETHODIMP Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) override {
    if (!pszPropName || !pVar) return E_POINTER;
    RegistryKey key;
    if (LSTATUS status = key.Open(CategoryRoot(m_name.kind), InstanceKeyPath(m_name), KEY_READ); status != ERROR_SUCCESS)
      return HRESULT_FROM_WIN32(status);
    VARIANT value;
    HRESULT hr = ReadValue(key, pszPropName, value);
    if (FAILED(hr)) return hr;
    const VARTYPE wanted = pVar->vt;
    if (wanted != VT_EMPTY && wanted != value.vt) {
      VARIANT converted;
      VariantInit(&converted);
      // Converting into a second variant lets the original be cleared whether or not the
      // conversion works, so its string or array does not leak.
      hr = VariantChangeType(&converted, &value, 0, wanted);
      VariantClear(&value);
      if (FAILED(hr)) return E_FAIL;  // the value cannot be given as the type asked for
      value = converted;
    }
    // On input only the type field means something: the rest is not the
    // caller's value and must not be freed.
    *pVar = value;
    return S_OK;
  }

  // Open does not create a missing key, so writing to a device that has been unregistered fails.
  // Both integer types are stored as REG_DWORD, so a VT_UI4 written here reads back as VT_I4.
  STDMETHODIMP Write(LPCOLESTR pszPropName, VARIANT* pVar) override {
    if (!pszPropName || !pVar) return E_POINTER;
    RegistryKey key;
    if (LSTATUS status = key.Open(CategoryRoot(m_name.kind), InstanceKeyPath(m_name), KEY_READ | KEY_SET_VALUE);
        status != ERROR_SUCCESS)
      return HRESULT_FROM_WIN32(status);
    LSTATUS status = ERROR_SUCCESS;
    switch (pVar->vt) {
      case VT_BSTR:
        // A null BSTR stands for the empty string; std::wstring must not be built from a null
        // pointer.
        status = key.SetString(pszPropName, pVar->bstrVal ? std::wstring(pVar->bstrVal, SysStringLen(pVar->bstrVal))
                                                           : std::wstring());
        break;
      case VT_I4: status = key.SetDword(pszPropName, static_cast<DWORD>(pVar->lVal)); break;
      case VT_UI4: status = key.SetDword(pszPropName, pVar->ulVal); break;
      default: return E_NOTIMPL;
    }
    return HRESULT_FROM_WIN32(status);
  }

 private:
  DeviceName m_name;
};

// IsEqual, Hash and GetDisplayName work from the name alone, so they still answer when the
// registry key is gone.
class CDeviceMoniker final : public SimpleMoniker<CDeviceMoniker> {
 public:
  explicit CDeviceMoniker(DeviceName name) : m_name(std::move(name)) {}

  IUnknown* Lookup(REFIID riid) {
    // GetDeviceName casts this pointer back to CDeviceMoniker, so no other class may answer this
    // IID, and the IMoniker base is the one to return.
    if (riid == IID_DeviceMonikerSelf) return static_cast<IMoniker*>(this);
    return SimpleMoniker::Lookup(riid);
  }
  const DeviceName& Name() const { return m_name; }

  STDMETHODIMP GetClassID(CLSID* pClassID) override {
    if (!pClassID) return E_POINTER;
    *pClassID = CLSID_CDeviceMoniker;
    return S_OK;
  }
  // A missing key and a missing or malformed CLSID both give MK_E_NOOBJECT, while a failure to
  // create or load the object is passed on unchanged.
  STDMETHODIMP BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) override {
    if (!ppvResult) return E_POINTER;
    *ppvResult = nullptr;
    if (pmkToLeft) return E_INVALIDARG;  // a device moniker is never the right part of a composite
    RegistryKey key;
    if (LSTATUS status = key.Open(CategoryRoot(m_name.kind), InstanceKeyPath(m_name), KEY_READ); status != ERROR_SUCCESS)
      return MK_E_NOOBJECT;
    auto clsid = key.Guid(L"CLSID");
    if (!clsid) return MK_E_NOOBJECT;
    ATL::CComPtr<IUnknown> object;
    HRESULT hr = CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object));
    if (FAILED(hr)) return hr;
    // The object learns which device it stands for from the moniker's bag.
    ATL::CComPtr<IPersistPropertyBag> persist;
    // An object without IPersistPropertyBag is still returned, just not told its device. One that
    // has the interface must load the bag, or the whole bind fails.
    if (SUCCEEDED(object->QueryInterface(&persist))) {
      ATL::CComPtr<IPropertyBag> bag;
      hr = CreateDevicePropertyBag(m_name, &bag);
      if (SUCCEEDED(hr)) hr = persist->Load(bag, nullptr);
      if (FAILED(hr)) return hr;
    }
    return object->QueryInterface(riidResult, ppvResult);
  }

  STDMETHODIMP BindToStorage(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) override {
    if (!ppvObj) return E_POINTER;
    *ppvObj = nullptr;
    if (pmkToLeft) return E_INVALIDARG;
    if (riid != __uuidof(IPropertyBag)) return MK_E_NOSTORAGE;
    RegistryKey key;
    // Opening the key here only reports a missing device early; the bag does not use this handle.
    if (LSTATUS status = key.Open(CategoryRoot(m_name.kind), InstanceKeyPath(m_name), KEY_READ); status != ERROR_SUCCESS)
      return HRESULT_FROM_WIN32(status);
    return CreateDevicePropertyBag(m_name, reinterpret_cast<IPropertyBag**>(ppvObj));
  }

  // Null and foreign monikers count as different, not as errors. Instance names compare without
  // case, as registry key names do: "Cam" and "cam" are equal within one kind and category.
  STDMETHODIMP IsEqual(IMoniker* pmkOtherMoniker) override {
    DeviceName other;
    if (!pmkOtherMoniker || !GetDeviceName(pmkOtherMoniker, other)) return S_FALSE;
    return other.kind == m_name.kind && other.category == m_name.category &&
                   FoldCase(other.instance) == FoldCase(m_name.instance)
               ? S_OK
               : S_FALSE;
  }
  STDMETHODIMP Hash(DWORD* pdwHash) override {
    if (!pdwHash) return E_POINTER;
    // The display name holds the same three parts that IsEqual compares, folded the same way, so
    // equal monikers hash alike. A change to one method's folding must be made in the other too.
    const std::wstring folded = FoldCase(DeviceDisplayName(m_name));
    *pdwHash = static_cast<DWORD>(std::hash<std::wstring>()(folded));
    return S_OK;
  }
  STDMETHODIMP IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
  STDMETHODIMP Inverse(IMoniker** ppmk) override {
    if (ppmk) *ppmk = nullptr;
    return MK_E_NOINVERSE;
  }
  STDMETHODIMP GetDisplayName(IBindCtx*, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) override {
    if (!ppszDisplayName) return E_POINTER;
    *ppszDisplayName = nullptr;
    if (pmkToLeft) return E_INVALIDARG;
    return CopyToTaskMemory(DeviceDisplayName(m_name), ppszDisplayName);
  }
  STDMETHODIMP IsSystemMoniker(DWORD* pdwMksys) override {
    if (!pdwMksys) return E_POINTER;
    *pdwMksys = MKSYS_NONE;
    return S_FALSE;
  }

 private:
  DeviceName m_name;
};

// The position stays between 0 and the list size, where the size means the end; the subtraction in
// Skip depends on this.
class CMonikerEnumerator final : public ComObject<CMonikerEnumerator, IEnumMoniker> {
 public:
  CMonikerEnumerator(std::vector<ATL::CComPtr<IMoniker>> monikers, size_t position)
      : m_monikers(std::move(monikers)), m_position(position) {}

  IUnknown* Lookup(REFIID riid) { return riid == __uuidof(IEnumMoniker) ? static_cast<IEnumMoniker*>(this) : nullptr; }

  // Each moniker stored carries a reference that the caller must release. With 3 monikers and the
  // position at 2, Next(2) stores one, sets the count to 1 and returns S_FALSE. The count may be
  // null when at most one is asked for, since the return code then tells whether it came.
  STDMETHODIMP Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) override {
    if (!rgelt || (celt > 1 && !pceltFetched)) return E_POINTER;
    ULONG fetched = 0;
    while (fetched < celt && m_position < m_monikers.size()) m_monikers[m_position++].CopyTo(&rgelt[fetched++]);
    if (pceltFetched) *pceltFetched = fetched;
    return fetched == celt ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG celt) override {
    const size_t left = m_monikers.size() - m_position;
    // Clamping keeps the position in range: at 3 of 5, Skip(4) moves to 5 and returns S_FALSE.
    const size_t step = celt < left ? celt : left;
    m_position += step;
    return step == celt ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    m_position = 0;
    return S_OK;
  }
  // The clone holds its own references and starts at the current position; afterwards the two move
  // independently.
  STDMETHODIMP Clone(IEnumMoniker** ppenum) override {
    if (!ppenum) return E_POINTER;
    *ppenum = new (std::nothrow) CMonikerEnumerator(m_monikers, m_position);
    return *ppenum ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::vector<ATL::CComPtr<IMoniker>> m_monikers;
  size_t m_position;
};

}  // namespace

// Copies the terminator too, so "ab" takes 3 characters; the caller frees the memory with
// CoTaskMemFree. On failure out is not written, which is why GetDisplayName nulls it first.
HRESULT CopyToTaskMemory(const std::wstring& text, LPOLESTR* out) {
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
  *out = copy;
  return S_OK;
}

HRESULT CreateDeviceMoniker(const DeviceName& name, IMoniker** ppMoniker) {
  if (!ppMoniker) return E_POINTER;
  *ppMoniker = new (std::nothrow) CDeviceMoniker(name);
  return *ppMoniker ? S_OK : E_OUTOFMEMORY;
}

// On success the name is a copy that may outlive the moniker; on failure it is left as it was.
bool GetDeviceName(IMoniker* moniker, DeviceName& name) {
  if (!moniker) return false;
  IMoniker* self = nullptr;
  if (FAILED(moniker->QueryInterface(IID_DeviceMonikerSelf, reinterpret_cast<void**>(&self))) || !self) return false;
  name = static_cast<CDeviceMoniker*>(self)->Name();
  self->Release();
  return true;
}

HRESULT CreateDevicePropertyBag(const DeviceName& name, IPropertyBag** ppBag) {
  if (!ppBag) return E_POINTER;
  *ppBag = new (std::nothrow) CDevicePropertyBag(name);
  return *ppBag ? S_OK : E_OUTOFMEMORY;
}

// Taking the list by value lets a caller move its vector in without extra reference counting. An
// empty list is accepted: its first Next(1) returns S_FALSE.
HRESULT CreateMonikerEnumerator(std::vector<ATL::CComPtr<IMoniker>> monikers, IEnumMoniker** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = new (std::nothrow) CMonikerEnumerator(std::move(monikers), 0);
  return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

}  // namespace qmv::platform::dshow
