// CLSID_ApplicationAssociationRegistration: the default-programs object.
// Queries answer from the registry: an extension's current default is the
// ProgID its HKCR key names, and a registered application is the default for
// it when its capabilities list that ProgID for the extension. Setting
// defaults belongs to the user since Windows 8; the calls fail as they do
// there. The machine also carries the registered-applications key, which
// every Windows has and which programs open without creating it.
#include <atomic>
#include <new>
#include <string>

#include "platform/com/comclasses.h"
#include "platform/registry/KeyRefreshers.h"
#include "platform/registry/winreg.h"
#include "platform/shell/shobjidl.h"
#include "platform/text/crt_format.h"

namespace {

// Each value under this key is an application's registered name, and its data is the path of that
// application's capabilities key below HKEY_LOCAL_MACHINE.
constexpr const wchar_t* kRegisteredApplications = L"SOFTWARE\\RegisteredApplications";

// Reads one string value into out, which stays untouched on failure. A null name reads the key's
// default value. REG_EXPAND_SZ text is returned as stored, with its variables unexpanded.
bool ReadString(HKEY root, const std::wstring& path, LPCWSTR name, std::wstring& out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  WCHAR buffer[1024];
  // Registry strings may be stored without a terminator, so one character is held back for the one
  // added below. A value that doesn't fit makes the query fail, and it then counts as absent
  // rather than being cut.
  DWORD size = sizeof(buffer) - sizeof(WCHAR);
  DWORD type = 0;
  const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  // The size reported is at most 1023 characters' worth, so this index stays inside the 1024
  // element buffer.
  buffer[size / sizeof(WCHAR)] = L'\0';
  out = buffer;
  return true;
}

class ApplicationAssociationRegistration final : public IApplicationAssociationRegistration {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == __uuidof(IApplicationAssociationRegistration)) {
      *ppv = static_cast<IApplicationAssociationRegistration*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  // The decremented value is kept in a local because the object may be gone by the time it is
  // returned.
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG refs = --m_refs;
    if (refs == 0) delete this;
    return refs;
  }

  // The caller frees the returned string with CoTaskMemFree. The association level is ignored, so
  // each level gets the same answer.
  STDMETHODIMP QueryCurrentDefault(LPCWSTR query, ASSOCIATIONTYPE type, ASSOCIATIONLEVEL,
                                   LPWSTR* association) override {
    if (!query || !association) return E_INVALIDARG;
    *association = nullptr;
    if (type != AT_FILEEXTENSION) return E_NOTIMPL;
    std::wstring progId;
    // An extension key without a default value, or with an empty one, counts as having no
    // association.
    if (!ReadString(HKEY_CLASSES_ROOT, query, nullptr, progId) || progId.empty())
      return HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION);
    const size_t bytes = (progId.size() + 1) * sizeof(WCHAR);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!copy) return E_OUTOFMEMORY;
    std::copy(progId.c_str(), progId.c_str() + progId.size() + 1, copy);
    *association = copy;
    return S_OK;
  }

  // app is the registered name, not a ProgID or a path. An unknown application is an error, while
  // a known one that isn't the default gives S_OK with FALSE.
  STDMETHODIMP QueryAppIsDefault(LPCWSTR query, ASSOCIATIONTYPE type, ASSOCIATIONLEVEL, LPCWSTR app,
                                 BOOL* isDefault) override {
    if (!query || !app || !isDefault) return E_INVALIDARG;
    *isDefault = FALSE;
    if (type != AT_FILEEXTENSION) return E_NOTIMPL;
    std::wstring capabilities;
    if (!ReadString(HKEY_LOCAL_MACHINE, kRegisteredApplications, app, capabilities))
      return HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION);
    std::wstring appProgId;
    // The application is registered but doesn't claim this extension, so the FALSE set above is
    // already the answer.
    if (!ReadString(HKEY_LOCAL_MACHINE, capabilities + L"\\FileAssociations", query, appProgId)) return S_OK;
    std::wstring current;
    // ProgIDs are registry key names and so compare without case: "App.Doc" matches "app.doc".
    if (ReadString(HKEY_CLASSES_ROOT, query, nullptr, current) && _wcsicmp(current.c_str(), appProgId.c_str()) == 0)
      *isDefault = TRUE;
    return S_OK;
  }

  STDMETHODIMP QueryAppIsDefaultAll(ASSOCIATIONLEVEL, LPCWSTR, BOOL* isDefault) override {
    if (isDefault) *isDefault = FALSE;
    return E_NOTIMPL;
  }
  STDMETHODIMP SetAppAsDefault(LPCWSTR, LPCWSTR, ASSOCIATIONTYPE) override { return E_NOTIMPL; }
  STDMETHODIMP SetAppAsDefaultAll(LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP ClearUserAssociations() override { return E_NOTIMPL; }

 private:
  // Starts at one for the creator, which the factory below gives up after QueryInterface.
  std::atomic<ULONG> m_refs{1};
};

[[maybe_unused]] const bool g_registered = [] {
  qmv::platform::RegisterBuiltinClass(CLSID_ApplicationAssociationRegistration, [](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* object = new (std::nothrow) ApplicationAssociationRegistration();
    if (!object) return E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(riid, ppv);
    // Drops the creation reference. If QueryInterface failed this was the last one and the object
    // is deleted here; otherwise the caller's reference keeps it alive.
    object->Release();
    return hr;
  });
  qmv::platform::registry::RegisterMachineKeyRefresher(kRegisteredApplications, [] {
    HKEY key = nullptr;
    // Creating opens the key when it is already there, so running this again changes nothing.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRegisteredApplications, 0, nullptr, 0, KEY_READ, nullptr, &key,
                        nullptr) == ERROR_SUCCESS)
      RegCloseKey(key);
  });
  return true;
}();

}  // namespace
