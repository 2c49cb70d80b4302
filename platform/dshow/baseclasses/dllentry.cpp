// The entry points of a filter library over its g_Templates table.
#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/dllsetup.h"
#include "platform/dshow/uuids.h"
#include "platform/modules/libloaderapi.h"
#include "platform/registry/winreg.h"

namespace {

// Holds S_OK until a first attempt to create the mapper. AMovieDllRegisterServer2 calls that fail
// earlier leave the previous value in place. It is atomic, so it may be read from another thread.
std::atomic<HRESULT> g_lastMapperResult{S_OK};

// CHARS_IN_GUID counts the terminator, so the buffer fits the braced GUID text exactly. The result
// has the form CLSID\{...}, relative to HKEY_CLASSES_ROOT.
std::wstring ClsidKey(REFCLSID clsid) {
  wchar_t text[CHARS_IN_GUID] = {};
  StringFromGUID2(clsid, text, CHARS_IN_GUID);
  return std::wstring(L"CLSID\\") + text;
}

// A null name writes the key's default value. value must not be null, because wcslen reads it.
HRESULT SetString(HKEY key, LPCWSTR name, LPCWSTR value) {
  // REG_SZ data is sized in bytes and includes the terminator: L"Both" gives (4 + 1) *
  // sizeof(WCHAR).
  DWORD bytes = static_cast<DWORD>((wcslen(value) + 1) * sizeof(WCHAR));
  LSTATUS status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes);
  return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<unsigned long>(status));
}

}  // namespace

HRESULT qmv::dshow::LastFilterMapperResult() { return g_lastMapperResult.load(); }

// Clears the output before any other check, so failures after the pointer check leave the caller
// with null. The interface is checked before the class: an unsupported riid yields E_NOINTERFACE
// even for a CLSID that is not in the table.
STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv) {
  CheckPointer(pv, E_POINTER);
  *pv = nullptr;
  if (riid != __uuidof(IUnknown) && riid != __uuidof(IClassFactory)) return E_NOINTERFACE;
  for (int i = 0; i < g_cTemplates; ++i) {
    const CFactoryTemplate* t = &g_Templates[i];
    if (!t->IsClassID(rClsID)) continue;
    auto* factory = new CClassFactory(t);
    // A factory starts with a count of zero, so this AddRef creates the one reference the caller
    // receives. The factory keeps a pointer to the table entry, not a copy, so the entry has to
    // outlive it.
    factory->AddRef();
    *pv = static_cast<IClassFactory*>(factory);
    return S_OK;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
  // Server locks and live objects are counted apart, and either one keeps the library loaded.
  return (CClassFactory::IsLocked() || CBaseObject::ObjectsActive() > 0) ? S_FALSE : S_OK;
}

// Each step runs only if the one before it succeeded, and hr carries the first failure to the end.
// Keys and values already written stay behind on failure. szFileName and szThreadingModel must not
// be null; only the description has a fallback.
HRESULT AMovieSetupRegisterServer(CLSID clsServer, LPCWSTR szDescription, LPCWSTR szFileName,
                                  LPCWSTR szThreadingModel, LPCWSTR szServerType) {
  HKEY clsidKey = nullptr;
  std::wstring path = ClsidKey(clsServer);
  LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                   nullptr, &clsidKey, nullptr);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<unsigned long>(status));
  HRESULT hr = SetString(clsidKey, nullptr, szDescription ? szDescription : L"");
  HKEY serverKey = nullptr;
  if (SUCCEEDED(hr)) {
    status = RegCreateKeyExW(clsidKey, szServerType, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                             &serverKey, nullptr);
    hr = status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<unsigned long>(status));
  }
  if (SUCCEEDED(hr)) hr = SetString(serverKey, nullptr, szFileName);
  if (SUCCEEDED(hr)) hr = SetString(serverKey, L"ThreadingModel", szThreadingModel);
  // serverKey is still null if its creation was skipped or failed, while clsidKey is open on every
  // path that gets here.
  if (serverKey) RegCloseKey(serverKey);
  RegCloseKey(clsidKey);
  return hr;
}

// Deletes the class key with everything under it. A key that is already gone counts as success, so
// unregistering twice returns S_OK both times.
HRESULT AMovieSetupUnregisterServer(CLSID clsServer) {
  std::wstring path = ClsidKey(clsServer);
  LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return S_OK;
  return HRESULT_FROM_WIN32(static_cast<unsigned long>(status));
}

STDAPI AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* psetupdata, IFilterMapper2* pIFM2, BOOL bRegister) {
  // A template without filter data has nothing for the mapper. S_FALSE is a success code, so the
  // FAILED test in AMovieDllRegisterServer2 passes over such entries.
  if (!psetupdata) return S_FALSE;
  CheckPointer(pIFM2, E_POINTER);
  // A fresh registration replaces any earlier one; its absence is no error.
  HRESULT hr = pIFM2->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *psetupdata->clsID);
  // When only removing, an entry that was not there becomes S_OK and other results are passed on.
  // When registering, the outcome of the removal is ignored.
  if (!bRegister) return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : hr;
  REGFILTER2 rf2{};
  // Version 1 of REGFILTER2 selects the cPins/rgPins members of its union. The pin array is
  // borrowed from the setup data.
  rf2.dwVersion = 1;
  rf2.dwMerit = psetupdata->dwMerit;
  rf2.cPins = psetupdata->nPins;
  rf2.rgPins = psetupdata->lpPin;
  return pIFM2->RegisterFilter(*psetupdata->clsID, psetupdata->strName, nullptr, &CLSID_LegacyAmFilterCategory,
                               nullptr, &rf2);
}

// Registration writes the CLSID keys first and the mapper entries second; removal runs the other
// way round. The first failure is kept in hr and returned.
STDAPI AMovieDllRegisterServer2(BOOL bRegister) {
  HMODULE module = nullptr;
  // Finds the module by an address inside it, which gives the library holding g_Templates and not
  // the host executable. The reference count is left unchanged, so there is no handle to free
  // afterwards.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&g_Templates[0]), &module)) {
    return E_FAIL;
  }
  WCHAR path[MAX_PATH * 4] = {};
  DWORD length = GetModuleFileNameW(module, path, static_cast<DWORD>(std::size(path)));
  // A truncated path reports a length equal to the buffer size, so that case must fail too;
  // otherwise a cut-off path would be written to the registry.
  if (length == 0 || length >= std::size(path)) return E_FAIL;

  HRESULT hr = S_OK;
  if (bRegister) {
    // Stops at the first failure and returns before the mapper is touched. Entries written by
    // earlier passes remain.
    for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); ++i) {
      hr = AMovieSetupRegisterServer(*g_Templates[i].m_ClsID, g_Templates[i].m_Name, path, L"Both", L"InprocServer32");
    }
    if (FAILED(hr)) return hr;
  }

  // Registration tools call this without COM set up on their thread.
  HRESULT comHr = CoInitialize(nullptr);
  IFilterMapper2* mapper = nullptr;
  HRESULT mapperHr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IFilterMapper2),
                                      reinterpret_cast<void**>(&mapper));
  g_lastMapperResult = mapperHr;
  if (SUCCEEDED(mapperHr) && mapper) {
    // Unlike the CLSID loop, this one goes on after a failure so that one bad filter does not hold
    // back the others.
    for (int i = 0; i < g_cTemplates; ++i) {
      HRESULT filterHr = AMovieSetupRegisterFilter2(g_Templates[i].m_pAMovieSetup_Filter, mapper, bRegister);
      if (FAILED(filterHr) && SUCCEEDED(hr)) hr = filterHr;
    }
    mapper->Release();
  } else {
    // The CLSID entries are what activation needs; the mapper entries only
    // help intelligent connection, so their absence does not fail the call.
    std::fprintf(stderr, "AMovieDllRegisterServer2: filter mapper unavailable (0x%08X); filters not %s the mapper\n",
                 static_cast<unsigned>(mapperHr), bRegister ? "registered with" : "removed from");
  }

  // S_FALSE from CoInitialize also succeeded and needs its matching call. A failure, such as a
  // thread already in another apartment mode, must not be balanced. The mapper is released before
  // this point, while COM is still up.
  if (SUCCEEDED(comHr)) CoUninitialize();

  if (!bRegister) {
    // Runs even when mapper removals failed, and tries every template; hr still reports the
    // earliest failure.
    for (int i = 0; i < g_cTemplates; ++i) {
      HRESULT serverHr = AMovieSetupUnregisterServer(*g_Templates[i].m_ClsID);
      if (FAILED(serverHr) && SUCCEEDED(hr)) hr = serverHr;
    }
  }
  return hr;
}
