/*
 * Implements the filter mapper on top of the registry, where a filter is an instance key under a
 * category and its FilterData value describes merit and pins. Registering converts a REGFILTER2 to
 * a FilterRecord and writes its serialized bytes; searching parses those bytes again, tests them
 * against the wanted input and output pins, and returns monikers with the highest merit first. The
 * mapper caches no results, so each search reads the registry anew. Reference counting sits in an
 * inner IUnknown so that another object can aggregate the mapper.
 */
#include "platform/dshow/mapper/FilterMapper.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "platform/com/atlbase.h"
#include "platform/dshow/mapper/DeviceMoniker.h"
#include "platform/dshow/mapper/FilterData.h"
#include "platform/dshow/mapper/devenum.h"
#include "platform/dshow/strmif.h"
#include "platform/dshow/uuids.h"

namespace qmv::platform::dshow {

// A missing key or value, a type other than REG_BINARY and bytes that do not parse all give false,
// and the search then passes over the entry.
bool ReadInstanceFilterData(const DeviceName& name, FilterRecord& record) {
  RegistryKey key;
  if (key.Open(CategoryRoot(name.kind), InstanceKeyPath(name), KEY_READ) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!key.Query(L"FilterData", type, data) || type != REG_BINARY) return false;
  return SUCCEEDED(ParseFilterRecord(data.data(), static_cast<ULONG>(data.size()), record));
}

namespace {

// Holds a subkey for each category: CreateCategory writes them and SearchedCategories lists them.
const std::wstring kCategoriesKey = L"CLSID\\" + GuidText(CLSID_ActiveMovieCategories) + L"\\Instance";

// The demands on one side of a filter, input or output. The types array holds typeCount pairs of
// major type and subtype, so two types mean four GUIDs. The pointers are the caller's and are used
// only during the call.
struct PinQuery {
  bool needed = false;
  DWORD typeCount = 0;
  const GUID* types = nullptr;
  const REGPINMEDIUM* medium = nullptr;
  const CLSID* category = nullptr;
  bool render = false;

  // When needed is the only demand, any pin of the right direction will do, which is why
  // PinMatches does not look at it.
  bool Constrains() const { return needed || typeCount || medium || category || render; }
};

// A wanted GUID_NULL matches everything, even in an exact search. A registered type that is absent
// or GUID_NULL acts as a wildcard only when the search is not exact.
bool SameGuid(const std::optional<GUID>& registered, const GUID& wanted, bool exact) {
  if (wanted == GUID_NULL) return true;
  const GUID value = registered.value_or(GUID_NULL);
  if (value == GUID_NULL) return !exact;
  return value == wanted;
}

// The exact flag affects media types alone; category and medium must always be equal, the medium
// in all three fields. One registered type that fits one wanted pair is enough, but a pin without
// types fails any query that names some.
bool PinMatches(const FilterPin& pin, const PinQuery& query, bool exact) {
  if (query.render && !(pin.flags & REG_PINFLAG_B_RENDERER)) return false;
  if (query.category && (!pin.category || *pin.category != *query.category)) return false;
  if (query.medium) {
    auto same = [&](const REGPINMEDIUM& m) {
      return m.clsMedium == query.medium->clsMedium && m.dw1 == query.medium->dw1 && m.dw2 == query.medium->dw2;
    };
    if (std::none_of(pin.mediums.begin(), pin.mediums.end(), same)) return false;
  }
  if (query.typeCount == 0) return true;
  for (const FilterPinType& type : pin.types)
    for (DWORD i = 0; i < query.typeCount; ++i)
      if (SameGuid(type.major, query.types[2 * i], exact) && SameGuid(type.minor, query.types[2 * i + 1], exact))
        return true;
  return false;
}

// A single pin has to meet all the demands; they cannot be spread over several. A side without
// demands passes even when the filter has no pin there.
bool SideMatches(const FilterRecord& record, bool output, const PinQuery& query, bool exact) {
  if (!query.Constrains()) return true;
  return std::any_of(record.pins.begin(), record.pins.end(),
                     [&](const FilterPin& pin) { return pin.IsOutput() == output && PinMatches(pin, query, exact); });
}

// The categories the mapper searches: the legacy filter list, then every
// category whose own merit lets intelligent connection use it.
std::vector<GUID> SearchedCategories() {
  // The legacy category is searched whatever its merit, and it comes first, which also decides the
  // order of filters with equal merit.
  std::vector<GUID> categories{CLSID_LegacyAmFilterCategory};
  RegistryKey list;
  if (list.Open(HKEY_CLASSES_ROOT, kCategoriesKey, KEY_READ) != ERROR_SUCCESS) return categories;
  for (const std::wstring& instance : list.SubKeys()) {
    RegistryKey key;
    if (key.Open(list.Handle(), instance, KEY_READ) != ERROR_SUCCESS) continue;
    auto category = key.Guid(L"CLSID");
    auto merit = key.Dword(L"Merit");
    // The merit must be above MERIT_DO_NOT_USE; a category exactly at that value is left out, as
    // is one lacking either value.
    if (!category || !merit || *merit <= MERIT_DO_NOT_USE) continue;
    if (std::find(categories.begin(), categories.end(), *category) == categories.end()) categories.push_back(*category);
  }
  return categories;
}

// Each step runs only if the one before succeeded, so the first error is the one returned. Values
// written before it stay in place.
HRESULT WriteInstance(const DeviceName& name, LPCWSTR friendlyName, REFCLSID clsid, const std::vector<BYTE>& data) {
  RegistryKey key;
  LSTATUS status = key.Create(CategoryRoot(name.kind), InstanceKeyPath(name));
  if (status == ERROR_SUCCESS) status = key.SetString(L"FriendlyName", friendlyName);
  if (status == ERROR_SUCCESS) status = key.SetString(L"CLSID", GuidText(clsid));
  if (status == ERROR_SUCCESS) status = key.SetBinary(L"FilterData", data);
  return HRESULT_FROM_WIN32(status);
}

class CFilterMapper final : public IFilterMapper2, public IAMFilterData {
 public:
  // The outer object is kept without AddRef: it owns the inner object, and a counted reference
  // back would keep both alive for good.
  explicit CFilterMapper(IUnknown* outer) : m_inner(this), m_outer(outer ? outer : &m_inner) {}
  CFilterMapper(const CFilterMapper&) = delete;
  CFilterMapper& operator=(const CFilterMapper&) = delete;
  virtual ~CFilterMapper() = default;

  IUnknown* Inner() { return &m_inner; }

  // All three go to the controlling object, the aggregating one or else m_inner, so that every
  // interface shares one identity and one count.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_outer->QueryInterface(riid, ppv); }
  STDMETHODIMP_(ULONG) AddRef() override { return m_outer->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return m_outer->Release(); }

  // IFilterMapper2
  STDMETHODIMP CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCWSTR Description) override {
    if (!Description) return E_POINTER;
    RegistryKey key;
    LSTATUS status = key.Create(HKEY_CLASSES_ROOT, kCategoriesKey + L"\\" + GuidText(clsidCategory));
    if (status == ERROR_SUCCESS) status = key.SetString(L"FriendlyName", Description);
    if (status == ERROR_SUCCESS) status = key.SetString(L"CLSID", GuidText(clsidCategory));
    if (status == ERROR_SUCCESS) status = key.SetDword(L"Merit", dwCategoryMerit);
    if (status == ERROR_SUCCESS) {
      // Creates the key that will hold the category's instances, so it exists before any filter is
      // registered.
      RegistryKey instances;
      status = instances.Create(HKEY_CLASSES_ROOT, CategoryKeyPath(DeviceKind::Software, clsidCategory));
    }
    return HRESULT_FROM_WIN32(status);
  }

  STDMETHODIMP UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID Filter) override {
    DeviceName name = SoftwareName(pclsidCategory, szInstance, Filter);
    // The name must stand for one key directly below the category. A backslash separates key
    // levels, so a name containing one would send the tree delete to another place.
    if (name.instance.empty() || name.instance.find(L'\\') != std::wstring::npos) return E_INVALIDARG;
    // The instance key goes with everything below it.
    return HRESULT_FROM_WIN32(RegDeleteTreeW(CategoryRoot(name.kind), InstanceKeyPath(name).c_str()));
  }

  STDMETHODIMP RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker, const CLSID* pclsidCategory,
                              LPCOLESTR szInstance, const REGFILTER2* prf2) override {
    if (!Name || !prf2) return E_POINTER;
    FilterRecord record;
    if (HRESULT hr = FilterRecordFromRegFilter2(*prf2, record); FAILED(hr)) return hr;
    // A moniker passed in says where to write; otherwise the category and
    // instance do, and the caller may ask for the moniker of the new entry.
    DeviceName name;
    // With a moniker passed in, the category and instance arguments are ignored, and the moniker
    // is left as it is.
    const bool given = ppMoniker && *ppMoniker;
    if (given && !GetDeviceName(*ppMoniker, name)) return E_INVALIDARG;  // not a place we can write to
    if (!given) name = SoftwareName(pclsidCategory, szInstance, clsidFilter);
    if (name.instance.empty() || name.instance.find(L'\\') != std::wstring::npos) return E_INVALIDARG;
    HRESULT hr = WriteInstance(name, Name, clsidFilter, SerializeFilterRecord(record));
    if (FAILED(hr)) return hr;
    if (ppMoniker && !given) return CreateDeviceMoniker(name, ppMoniker);
    return S_OK;
  }

  STDMETHODIMP EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit,
                                   BOOL bInputNeeded, DWORD cInputTypes, const GUID* pInputTypes,
                                   const REGPINMEDIUM* pMedIn, const CLSID* pPinCategoryIn, BOOL bRender,
                                   BOOL bOutputNeeded, DWORD cOutputTypes, const GUID* pOutputTypes,
                                   const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) override {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    if ((cInputTypes && !pInputTypes) || (cOutputTypes && !pOutputTypes)) return E_POINTER;
    const PinQuery input{bInputNeeded != FALSE, cInputTypes, pInputTypes, pMedIn, pPinCategoryIn, bRender != FALSE};
    // Rendering is asked of input pins only, hence the fixed false here.
    const PinQuery output{bOutputNeeded != FALSE, cOutputTypes, pOutputTypes, pMedOut, pPinCategoryOut, false};
    const bool exact = bExactMatch != FALSE;

    struct Candidate {
      DWORD merit;
      DeviceName name;
    };
    std::vector<Candidate> found;
    EnsureSystemFilterEntries();
    for (const GUID& category : SearchedCategories()) {
      EnsureClassManagerDevices(category);
      for (DeviceKind kind : {DeviceKind::Software, DeviceKind::ClassManager}) {
        for (std::wstring& instance : ListCategoryInstances(kind, category)) {
          DeviceName name{kind, category, std::move(instance)};
          FilterRecord record;
          // The merit test is inclusive: with dwMerit 0x400000, a filter of exactly 0x400000 stays
          // and one of 0x200000 is dropped.
          if (!ReadInstanceFilterData(name, record) || record.merit < dwMerit) continue;
          if (!SideMatches(record, false, input, exact) || !SideMatches(record, true, output, exact)) continue;
          found.push_back({record.merit, std::move(name)});
        }
      }
    }
    // Stable, so equal merits keep the search order: by category, then software entries before
    // class manager devices, then the registry's order.
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& a, const Candidate& b) { return a.merit > b.merit; });
    std::vector<ATL::CComPtr<IMoniker>> monikers;
    for (const Candidate& candidate : found) {
      ATL::CComPtr<IMoniker> moniker;
      // One moniker that cannot be made fails the whole call; those already made are released by
      // their CComPtr and *ppEnum stays null.
      if (HRESULT hr = CreateDeviceMoniker(candidate.name, &moniker); FAILED(hr)) return hr;
      monikers.push_back(moniker);
    }
    return CreateMonikerEnumerator(std::move(monikers), ppEnum);
  }

  // IAMFilterData
  STDMETHODIMP ParseFilterData(BYTE* rgbFilterData, ULONG cb, BYTE** prgbRegFilter2) override {
    // On success the caller receives the start of the block, where a REGFILTER2* is stored, and
    // frees it with CoTaskMemFree.
    if (!rgbFilterData || !prgbRegFilter2) return E_POINTER;
    *prgbRegFilter2 = nullptr;
    FilterRecord record;
    if (HRESULT hr = ParseFilterRecord(rgbFilterData, cb, record); FAILED(hr)) return hr;
    *prgbRegFilter2 = BuildRegFilter2Block(record);
    return *prgbRegFilter2 ? S_OK : E_OUTOFMEMORY;
  }

  // The bytes are copied out of the vector because the caller has to free them with CoTaskMemFree.
  // They include at least the 16-byte header, so the allocation is never of size 0.
  STDMETHODIMP CreateFilterData(REGFILTER2* prf2, BYTE** prgbFilterData, ULONG* pcb) override {
    if (!prf2 || !prgbFilterData || !pcb) return E_POINTER;
    *prgbFilterData = nullptr;
    *pcb = 0;
    FilterRecord record;
    if (HRESULT hr = FilterRecordFromRegFilter2(*prf2, record); FAILED(hr)) return hr;
    const std::vector<BYTE> data = SerializeFilterRecord(record);
    auto* copy = static_cast<BYTE*>(CoTaskMemAlloc(data.size()));
    if (!copy) return E_OUTOFMEMORY;
    std::copy(data.begin(), data.end(), copy);
    *prgbFilterData = copy;
    *pcb = static_cast<ULONG>(data.size());
    return S_OK;
  }

 private:
  // The object's own identity, which an aggregating outer object holds.
  class InnerUnknown final : public IUnknown {
   public:
    explicit InnerUnknown(CFilterMapper* owner) : m_owner(owner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
      if (!ppv) return E_POINTER;
      *ppv = nullptr;
      if (riid == IID_IUnknown)
        *ppv = static_cast<IUnknown*>(this);
      else if (riid == __uuidof(IFilterMapper2))
        *ppv = static_cast<IFilterMapper2*>(m_owner);
      else if (riid == __uuidof(IAMFilterData))
        *ppv = static_cast<IAMFilterData*>(m_owner);
      else
        return E_NOINTERFACE;
      // Called through the interface handed out, so a mapper interface counts on the outer object,
      // while the inner IUnknown counts on m_refs.
      static_cast<IUnknown*>(*ppv)->AddRef();
      return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
      const ULONG left = --m_refs;
      // Deleting the owner destroys this object too, as it is a member of it, so only the local
      // count may be used afterwards.
      if (left == 0) delete m_owner;
      return left;
    }

   private:
    CFilterMapper* m_owner;
    std::atomic<ULONG> m_refs{1};
  };

  static DeviceName SoftwareName(const CLSID* category, LPCOLESTR instance, REFCLSID filter) {
    return DeviceName{DeviceKind::Software, category ? *category : CLSID_LegacyAmFilterCategory,
                      instance ? std::wstring(instance) : GuidText(filter)};
  }

  InnerUnknown m_inner;
  IUnknown* m_outer;
};

}  // namespace

HRESULT CreateFilterMapper(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // COM lets an aggregating object ask only for IUnknown at creation, since it needs the inner
  // identity to control the lifetime.
  if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  auto* mapper = new (std::nothrow) CFilterMapper(outer);
  if (!mapper) return E_OUTOFMEMORY;
  IUnknown* inner = mapper->Inner();
  // The count starts at 1. Success raises it to 2 and the Release below brings it back to 1; on
  // failure that Release reaches 0 and deletes the mapper.
  HRESULT hr = inner->QueryInterface(riid, ppv);
  inner->Release();  // the creation reference; the caller's comes from QueryInterface
  return hr;
}

}  // namespace qmv::platform::dshow
