#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/dshow/mapper/ComObject.h"
#include "platform/dshow/mapper/DeviceMoniker.h"
#include "platform/dshow/mapper/FilterData.h"
#include "platform/dshow/mapper/FilterMapper.h"
#include "platform/dshow/mapper/devenum.h"
#include "platform/registry/KeyStore.h"

namespace qmv::platform::dshow {

namespace {

struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

std::mutex& ClassManagersLock() {
  static std::mutex lock;
  return lock;
}

std::map<GUID, ClassManagerRefresh, GuidLess>& ClassManagers() {
  static std::map<GUID, ClassManagerRefresh, GuidLess> managers;
  return managers;
}

// Runs the class manager of a category, if it has one (outside the lock: it
// writes the devices through the functions below).
void RefreshClassManager(REFCLSID category) {
  ClassManagerRefresh refresh = nullptr;
  {
    std::lock_guard<std::mutex> lock(ClassManagersLock());
    auto it = ClassManagers().find(category);
    if (it != ClassManagers().end()) refresh = it->second;
  }
  if (refresh) refresh();
}

bool ValidInstanceName(const std::wstring& name) {
  return !name.empty() && name.size() <= QMV_REG_MAX_KEY_NAME && name.find(L'\\') == std::wstring::npos;
}

// Lists the software filters of a category, then its class-manager devices,
// each in the registry's order.
class CSystemDeviceEnum final : public ComObject<CSystemDeviceEnum, ICreateDevEnum> {
 public:
  IUnknown* Lookup(REFIID riid) {
    return riid == __uuidof(ICreateDevEnum) ? static_cast<ICreateDevEnum*>(this) : nullptr;
  }

  STDMETHODIMP CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker, DWORD dwFlags) override {
    if (!ppEnumMoniker) return E_POINTER;
    *ppEnumMoniker = nullptr;
    EnsureSystemFilterEntries();
    std::vector<DeviceKind> kinds;
    const DWORD selective = dwFlags & CDEF_DEVMON_SELECTIVE_MASK;
    if (!selective || (selective & CDEF_DEVMON_FILTER)) kinds.push_back(DeviceKind::Software);
    // Bypassing the class manager leaves only what is registered directly.
    if ((!selective || (selective & CDEF_DEVMON_CMGR_DEVICE)) && !(dwFlags & CDEF_BYPASS_CLASS_MANAGER)) {
      kinds.push_back(DeviceKind::ClassManager);
      RefreshClassManager(clsidDeviceClass);
    }

    std::vector<ATL::CComPtr<IMoniker>> monikers;
    for (DeviceKind kind : kinds) {
      for (std::wstring& instance : ListCategoryInstances(kind, clsidDeviceClass)) {
        DeviceName name{kind, clsidDeviceClass, std::move(instance)};
        if (dwFlags & CDEF_MERIT_ABOVE_DO_NOT_USE) {
          // Without a FilterData there is no merit to be above anything.
          FilterRecord record;
          if (!ReadInstanceFilterData(name, record) || record.merit <= MERIT_DO_NOT_USE) continue;
        }
        ATL::CComPtr<IMoniker> moniker;
        if (HRESULT hr = CreateDeviceMoniker(name, &moniker); FAILED(hr)) return hr;
        monikers.push_back(moniker);
      }
    }
    // An empty category is not an error, but there is nothing to enumerate.
    if (monikers.empty()) return S_FALSE;
    return CreateMonikerEnumerator(std::move(monikers), ppEnumMoniker);
  }
};

}  // namespace

HRESULT CreateSystemDeviceEnum(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* devenum = new (std::nothrow) CSystemDeviceEnum();
  if (!devenum) return E_OUTOFMEMORY;
  HRESULT hr = devenum->QueryInterface(riid, ppv);
  devenum->Release();
  return hr;
}

namespace {

std::mutex& SystemEntriesLock() {
  static std::mutex lock;
  return lock;
}

std::vector<ClassManagerRefresh>& PendingSystemEntries() {
  static std::vector<ClassManagerRefresh> pending;
  return pending;
}

std::vector<ClassManagerRefresh>& AllSystemEntries() {
  static std::vector<ClassManagerRefresh> all;
  return all;
}

// The categories whose class manager a search has run in this process.
std::vector<GUID>& SearchedClassManagers() {
  static std::vector<GUID> searched;
  return searched;
}

// The registry folder the entries above went into. A process that changes
// its folder (a test runner giving each test a fresh registry) finds none
// of them in the new one: everything is written again there.
std::string& WrittenToRegistry() {
  static std::string root;
  return root;
}

// Called with SystemEntriesLock held.
void RewriteForAnotherRegistry() {
  std::string now = qmv::platform::registry::RegistryRoot();
  if (now == WrittenToRegistry()) return;
  WrittenToRegistry() = std::move(now);
  PendingSystemEntries() = AllSystemEntries();
  SearchedClassManagers().clear();
}

}  // namespace

void AddSystemFilterEntries(ClassManagerRefresh writer) {
  if (!writer) return;
  std::lock_guard<std::mutex> lock(SystemEntriesLock());
  PendingSystemEntries().push_back(writer);
  AllSystemEntries().push_back(writer);
}

void RewriteSystemFilterEntries() {
  std::lock_guard<std::mutex> lock(SystemEntriesLock());
  PendingSystemEntries() = AllSystemEntries();
  SearchedClassManagers().clear();
}

void EnsureClassManagerDevices(REFCLSID category) {
  {
    std::lock_guard<std::mutex> lock(SystemEntriesLock());
    RewriteForAnotherRegistry();
    auto& searched = SearchedClassManagers();
    if (std::find(searched.begin(), searched.end(), category) != searched.end()) return;
    searched.push_back(category);
  }
  RefreshClassManager(category);
}

void EnsureSystemFilterEntries() {
  std::vector<ClassManagerRefresh> writers;
  {
    std::lock_guard<std::mutex> lock(SystemEntriesLock());
    RewriteForAnotherRegistry();
    writers.swap(PendingSystemEntries());
  }
  // Outside the lock: a writer registers through the mapper's own functions.
  for (ClassManagerRefresh writer : writers) writer();
}

void SetClassManager(REFCLSID category, ClassManagerRefresh refresh) {
  std::lock_guard<std::mutex> lock(ClassManagersLock());
  if (refresh)
    ClassManagers()[category] = refresh;
  else
    ClassManagers().erase(category);
}

HRESULT RegisterClassManagerDevice(REFCLSID category, const std::wstring& name, REFCLSID clsid,
                                   const REGFILTER2* filter, const DeviceValues& extras, IMoniker** ppMoniker) {
  if (ppMoniker) *ppMoniker = nullptr;
  if (!ValidInstanceName(name)) return E_INVALIDARG;
  std::vector<BYTE> filterData;
  if (filter) {
    FilterRecord record;
    if (HRESULT hr = FilterRecordFromRegFilter2(*filter, record); FAILED(hr)) return hr;
    filterData = SerializeFilterRecord(record);
  }
  const DeviceName device{DeviceKind::ClassManager, category, name};
  const std::wstring path = InstanceKeyPath(device);
  // A new registration replaces the old one whole, values it no longer has included.
  RegDeleteTreeW(CategoryRoot(device.kind), path.c_str());
  RegistryKey key;
  LSTATUS status = key.Create(CategoryRoot(device.kind), path);
  if (status == ERROR_SUCCESS) status = key.SetString(L"FriendlyName", name);
  if (status == ERROR_SUCCESS) status = key.SetString(L"CLSID", GuidText(clsid));
  if (status == ERROR_SUCCESS && filter) status = key.SetBinary(L"FilterData", filterData);
  for (const auto& [valueName, value] : extras) {
    if (status != ERROR_SUCCESS) break;
    if (auto* text = std::get_if<std::wstring>(&value))
      status = key.SetString(valueName.c_str(), *text);
    else if (auto* number = std::get_if<DWORD>(&value))
      status = key.SetDword(valueName.c_str(), *number);
    else
      status = key.SetBinary(valueName.c_str(), std::get<std::vector<BYTE>>(value));
  }
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  return ppMoniker ? CreateDeviceMoniker(device, ppMoniker) : S_OK;
}

HRESULT UnregisterClassManagerDevice(REFCLSID category, const std::wstring& name) {
  if (!ValidInstanceName(name)) return E_INVALIDARG;
  const DeviceName device{DeviceKind::ClassManager, category, name};
  return HRESULT_FROM_WIN32(RegDeleteTreeW(CategoryRoot(device.kind), InstanceKeyPath(device).c_str()));
}

}  // namespace qmv::platform::dshow
