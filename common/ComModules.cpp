#include "common/ComModules.h"

#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "common/PathTextHelpers.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/fs/pathmap.h"
#include "platform/modules/libloaderapi.h"
#include "platform/registry/winreg.h"
#include "platform/shell/shlwapi.h"

// Locking. The list has one recursive lock, but it is never held across a
// call into a library (LoadLibraryExW and the library's constructors,
// DllGetClassObject, the object's construction, DllCanUnloadNow,
// FreeLibrary): code inside those calls may wait for another thread that
// needs the list, and would deadlock. Instead every creation holds its own
// loader reference on the library for as long as it runs, so a sweep that
// drops the list's reference meanwhile cannot unmap code in use; and sweeps
// run one at a time, so only one of them ever frees a given entry.

namespace {

struct ModuleEntry {
  CStringW path;
  HMODULE module = nullptr;
  CLSID clsid = GUID_NULL;
  LPFNCANUNLOADNOW canUnloadNow = nullptr;
  bool unloadPending = false;
  // Grows each time an object is created from the library, so that a sweep
  // can tell whether it was used while DllCanUnloadNow ran.
  unsigned uses = 0;
};

struct ModuleList {
  std::recursive_mutex lock;
  std::list<ModuleEntry> entries;
  std::mutex sweepLock;

  ModuleEntry* Find(const CStringW& path) {
    const std::string file = FileSystemName(path);
    for (ModuleEntry& e : entries) {
      if (FileSystemName(e.path) == file) return &e;
    }
    return nullptr;
  }

  // Two paths name one library when they lead to the same file-system name:
  // drive and separator spellings differ freely, letter case does not (the
  // file system tells "Lib.ax" from "lib.ax"). A path the layer cannot map
  // is compared as it is written.
  static std::string FileSystemName(const CStringW& path) {
    std::string posix;
    if (qmv::platform::WindowsPathToPosix(std::wstring_view(path.GetString(), path.GetLength()), posix)) return posix;
    return "?" + qmv::platform::WideToUtf8(std::wstring_view(path.GetString(), path.GetLength()));
  }
};

// Lives until exit and is never destroyed: filters may be released by other
// statics' destructors.
ModuleList& Modules() {
  static ModuleList* list = new ModuleList;
  return *list;
}

HRESULT CreateFromModule(HMODULE module, REFCLSID clsid, REFIID iid, void** ppv) {
  auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
  if (getClassObject == nullptr) return E_FAIL;
  HRESULT hr = getClassObject(clsid, iid, ppv);
  if (FAILED(hr)) {
    IClassFactory* factory = nullptr;
    hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(hr) && factory != nullptr) {
      hr = factory->CreateInstance(nullptr, iid, ppv);
      factory->Release();
    } else if (SUCCEEDED(hr)) {
      hr = E_FAIL;
    }
  }
  return hr;
}

}  // namespace

HRESULT LoadComObjectFromFile(LPCWSTR path, REFCLSID clsid, REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  ModuleList& list = Modules();
  const CStringW resolved = ResolveProgramRelativePath(path);

  // The file to load: a listed library is loaded again under its listed
  // name, which only takes another reference on it.
  CStringW loadPath = resolved;
  {
    std::lock_guard guard(list.lock);
    if (ModuleEntry* e = list.Find(resolved)) {
      e->unloadPending = false;
      ++e->uses;
      loadPath = e->path;
    }
  }

  HMODULE module = LoadLibraryExW(loadPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    // The loader reports a library whose file is there but that cannot be
    // mapped or whose dependency is missing as ERROR_MOD_NOT_FOUND on Windows
    // and as ERROR_DLL_INIT_FAILED here; both mean "there, but not loadable".
    DWORD error = GetLastError();
    if ((error == ERROR_MOD_NOT_FOUND || error == ERROR_DLL_INIT_FAILED) && PathFileExistsW(loadPath))
      return E_ACCESSDENIED;
    return E_FAIL;
  }

  HRESULT hr = CreateFromModule(module, clsid, iid, ppv);
  if (FAILED(hr)) *ppv = nullptr;

  bool keepReference = false;
  if (SUCCEEDED(hr)) {
    std::lock_guard guard(list.lock);
    if (ModuleEntry* e = list.Find(resolved)) {
      e->unloadPending = false;
      ++e->uses;
    } else {
      ModuleEntry entry;
      entry.path = loadPath;
      entry.module = module;
      entry.clsid = clsid;
      entry.canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
      list.entries.push_back(entry);
      keepReference = true;  // the list's own reference
    }
  }
  if (!keepReference) FreeLibrary(module);
  return hr;
}

HRESULT LoadExternalPropertyPage(IPersist* object, REFCLSID pageClsid, IPropertyPage** ppPage) {
  if (ppPage == nullptr) return E_POINTER;
  *ppPage = nullptr;
  if (object == nullptr) return E_FAIL;
  CLSID clsid = GUID_NULL;
  if (FAILED(object->GetClassID(&clsid))) return E_FAIL;
  CStringW path;
  {
    ModuleList& list = Modules();
    std::lock_guard guard(list.lock);
    for (const ModuleEntry& e : list.entries) {
      if (e.clsid == clsid) {
        path = e.path;
        break;
      }
    }
  }
  if (path.IsEmpty()) return E_FAIL;
  return LoadComObjectFromFile(path, pageClsid, IID_IPropertyPage, reinterpret_cast<void**>(ppPage));
}

bool UnloadUnusedComModules() {
  ModuleList& list = Modules();
  std::lock_guard sweep(list.sweepLock);

  struct Probe {
    HMODULE module;
    LPFNCANUNLOADNOW canUnloadNow;
    unsigned uses;
    HRESULT answer = S_FALSE;
  };
  std::vector<Probe> probes;
  {
    std::lock_guard guard(list.lock);
    for (ModuleEntry& e : list.entries) {
      if (e.canUnloadNow == nullptr) {
        e.unloadPending = false;
        continue;
      }
      probes.push_back({e.module, e.canUnloadNow, e.uses});
    }
  }

  // Only sweeps free listed libraries and this one holds the sweep lock, so
  // the modules probed here stay loaded while they are asked.
  for (Probe& p : probes) p.answer = p.canUnloadNow();

  std::vector<HMODULE> toFree;
  bool empty = false;
  {
    std::lock_guard guard(list.lock);
    for (const Probe& p : probes) {
      for (auto it = list.entries.begin(); it != list.entries.end(); ++it) {
        if (it->module != p.module) continue;
        if (p.answer != S_OK || it->uses != p.uses) {
          // Busy, or used while it was being asked: start counting again.
          it->unloadPending = false;
        } else if (it->unloadPending) {
          toFree.push_back(it->module);
          list.entries.erase(it);
        } else {
          it->unloadPending = true;
        }
        break;
      }
    }
    empty = list.entries.empty();
  }
  for (HMODULE module : toFree) FreeLibrary(module);
  return empty;
}

// ---------------------------------------------------------------- registration

namespace {

const wchar_t kFilterInstances[] = L"CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\";

bool KeyOpens(const CStringW& subKey) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

}  // namespace

CStringW ClsidText(REFCLSID clsid) {
  LPOLESTR text = nullptr;
  if (FAILED(StringFromCLSID(clsid, &text)) || text == nullptr) return CStringW();
  CStringW result(text);
  CoTaskMemFree(text);
  return result;
}

bool IsClsidTextRegistered(LPCWSTR clsidText) {
  if (clsidText == nullptr) return false;
  return KeyOpens(CStringW(L"CLSID\\") + clsidText) || KeyOpens(CStringW(kFilterInstances) + clsidText);
}

bool IsClsidRegistered(REFCLSID clsid) {
  CStringW text = ClsidText(clsid);
  return !text.IsEmpty() && IsClsidTextRegistered(text);
}

CStringW GetClsidTextServerPath(LPCWSTR clsidText) {
  if (clsidText == nullptr) return CStringW();
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, CStringW(L"CLSID\\") + clsidText + L"\\InprocServer32", 0, KEY_READ, &key) !=
          ERROR_SUCCESS &&
      RegOpenKeyExW(HKEY_CLASSES_ROOT, CStringW(kFilterInstances) + clsidText + L"\\InprocServer32", 0, KEY_READ,
                    &key) != ERROR_SUCCESS) {
    return CStringW();
  }
  WCHAR buffer[MAX_PATH] = {};
  DWORD type = 0;
  DWORD bytes = sizeof(buffer);
  LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return CStringW();
  // A text whose size is not whole characters or that lacks its terminator
  // is not trusted.
  if (bytes % sizeof(WCHAR) != 0 || bytes == 0 || buffer[bytes / sizeof(WCHAR) - 1] != L'\0') return CStringW();
  return CStringW(buffer);
}

CStringW GetClsidServerPath(REFCLSID clsid) {
  CStringW text = ClsidText(clsid);
  return text.IsEmpty() ? CStringW() : GetClsidTextServerPath(text);
}
