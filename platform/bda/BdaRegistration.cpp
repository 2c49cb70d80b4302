// Makes the digital TV filters creatable and lists them in their device
// categories: the network provider and the section services once, the tuners
// and capture filters of the adapters there are each time a category is read.
#include <algorithm>
#include <mutex>
#include <set>

#include "platform/bda/DvbAdapter.h"
#include "platform/bda/Mpeg2Filters.h"
#include "platform/bda/bda.h"
#include "platform/com/atlbase.h"
#include "platform/com/comclasses.h"
#include "platform/dshow/mapper/DeviceStore.h"
#include "platform/dshow/mapper/devenum.h"
#include "platform/dshow/uuids.h"

namespace qmv::platform::bda {

namespace {

using dshow::DeviceKind;

// Gives each Make function the shape of a class-creation callback. The reference held around the
// query decides the object's fate: if riid is not supported, the release destroys it, otherwise
// the reference behind *ppv keeps it. A null object without a failure code is reported as
// E_OUTOFMEMORY.
template <CUnknown* (*Make)(LPUNKNOWN, HRESULT*)>
HRESULT CreateBdaObject(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  HRESULT hr = S_OK;
  CUnknown* object = Make(outer, &hr);
  if (!object) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  object->NonDelegatingAddRef();
  hr = object->NonDelegatingQueryInterface(riid, ppv);
  object->NonDelegatingRelease();
  return hr;
}

// CreateBdaObject takes a function of two arguments, so these two wrappers fix the third, the
// CLSID that tells the section services apart.
CUnknown* MakeSectionsAndTables(LPUNKNOWN outer, HRESULT* phr) {
  return CreateSectionService(outer, phr, CLSID_Mpeg2Data);
}
CUnknown* MakeTransportInformation(LPUNKNOWN outer, HRESULT* phr) {
  return CreateSectionService(outer, phr, CLSID_BDA_TIF);
}

// Describes a filter that is meant to be picked from its category: MERIT_DO_NOT_USE keeps
// automatic graph building from trying it. The result only borrows `pins`, so the array has to
// outlive every use of the returned struct.
REGFILTER2 DeviceFilter(const REGFILTERPINS* pins, ULONG count) {
  REGFILTER2 filter{};
  filter.dwVersion = 1;
  filter.dwMerit = MERIT_DO_NOT_USE;
  filter.cPins = count;
  filter.rgPins = pins;
  return filter;
}

// Puts `wanted` into the class-manager devices of `category` and removes
// the others (adapters that went away).
void SyncCategory(REFCLSID category, const std::vector<std::pair<std::wstring, std::wstring>>& wanted, REFCLSID clsid,
                  const REGFILTER2& filter) {
  // Entries are matched by name alone. Registering comes before removal, so an adapter that is
  // still present is never missing from the category in between.
  std::vector<std::wstring> keep;
  for (const auto& [name, path] : wanted) {
    // TunerFilter::Load reads this DevicePath property back to learn which adapter to open.
    dshow::RegisterClassManagerDevice(category, name, clsid, &filter, {{L"DevicePath", path}});
    keep.push_back(name);
  }
  for (const auto& instance : dshow::ListCategoryInstances(DeviceKind::ClassManager, category))
    if (std::find(keep.begin(), keep.end(), instance) == keep.end())
      dshow::UnregisterClassManagerDevice(category, instance);
}

// Device names are unique in a category and hold no '\'.
std::vector<std::pair<std::wstring, std::wstring>> AdapterNames(const wchar_t* suffix) {
  std::vector<std::pair<std::wstring, std::wstring>> names;
  std::set<std::wstring> taken;
  for (const auto& adapter : ListDvbAdapters()) {
    std::wstring name = adapter.name + suffix;
    std::replace(name.begin(), name.end(), L'\\', L'/');
    for (int n = 2; taken.count(name); ++n) name = adapter.name + suffix + L" #" + std::to_wstring(n);
    taken.insert(name);
    names.push_back({name, adapter.path});
  }
  return names;
}

// Pin names and media types repeat those of TunerFilter's pins and have to change with them. The
// second flag of a pin entry marks an output. The arrays are static because the REGFILTER2 and the
// pin entries hold pointers to them.
void RefreshTuners() {
  static const REGPINTYPES antenna[] = {{&KSDATAFORMAT_TYPE_BDA_ANTENNA, &GUID_NULL}};
  static const REGPINTYPES transport[] = {{&MEDIATYPE_Stream, &KSDATAFORMAT_SUBTYPE_BDA_MPEG2_TRANSPORT}};
  static const REGFILTERPINS pins[] = {
      {const_cast<LPWSTR>(L"Input0"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, antenna},
      {const_cast<LPWSTR>(L"MPEG2 Transport"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, transport}};
  SyncCategory(KSCATEGORY_BDA_NETWORK_TUNER, AdapterNames(L""), CLSID_QmvBdaTuner, DeviceFilter(pins, 2));
}

void RefreshReceivers() {
  static const REGPINTYPES transport[] = {{&MEDIATYPE_Stream, &KSDATAFORMAT_SUBTYPE_BDA_MPEG2_TRANSPORT}};
  static const REGFILTERPINS pins[] = {
      {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, transport},
      {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, transport}};
  // The same adapters as the tuners, with the same paths; the suffix tells a device's capture
  // entry from its tuner entry.
  SyncCategory(KSCATEGORY_BDA_RECEIVER_COMPONENT, AdapterNames(L" Capture"), CLSID_QmvBdaCapture,
               DeviceFilter(pins, 2));
}

void RefreshProviders() {
  static const REGPINTYPES antenna[] = {{&KSDATAFORMAT_TYPE_BDA_ANTENNA, &GUID_NULL}};
  static const REGFILTERPINS pins[] = {
      {const_cast<LPWSTR>(L"Antenna Out"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, antenna}};
  // This entry does not depend on the adapters present, so there is nothing to remove and
  // SyncCategory is not used.
  const REGFILTER2 filter = DeviceFilter(pins, 1);
  dshow::RegisterClassManagerDevice(KSCATEGORY_BDA_NETWORK_PROVIDER, L"Microsoft Network Provider",
                                    CLSID_NetworkProvider, &filter);
}

void RefreshTransportInformation() {
  // A null subtype stands for any kind of section, so one description serves both services here.
  // The entries for graph building further down do tell the subtypes apart.
  static const REGPINTYPES sections[] = {{&MEDIATYPE_MPEG2_SECTIONS, &GUID_NULL}};
  static const REGFILTERPINS pins[] = {
      {const_cast<LPWSTR>(L"In"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, sections}};
  const REGFILTER2 filter = DeviceFilter(pins, 1);
  dshow::RegisterClassManagerDevice(KSCATEGORY_BDA_TRANSPORT_INFORMATION, L"MPEG-2 Sections and Tables",
                                    CLSID_Mpeg2Data, &filter);
  dshow::RegisterClassManagerDevice(KSCATEGORY_BDA_TRANSPORT_INFORMATION, L"BDA MPEG2 Transport Information Filter",
                                    CLSID_BDA_TIF, &filter);
}

// The section services are found by graph building for a demultiplexer's
// section pins, as the system registers them.
void RegisterSectionServiceEntries() {
  CComPtr<IFilterMapper2> mapper;
  // Without a filter mapper the services are just not found by graph building; they stay creatable
  // by CLSID and listed in their category.
  if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper)))) return;
  // The subtype decides which service a demultiplexer pin gets: MPEG2DATA sections lead to
  // CLSID_Mpeg2Data, DVB and ATSC service information to CLSID_BDA_TIF. The count in each pin
  // entry, 1 or 2, has to match the length of its array.
  const REGPINTYPES psi[] = {{&MEDIATYPE_MPEG2_SECTIONS, &MEDIASUBTYPE_MPEG2DATA}};
  const REGPINTYPES si[] = {{&MEDIATYPE_MPEG2_SECTIONS, &MEDIASUBTYPE_DVB_SI},
                            {&MEDIATYPE_MPEG2_SECTIONS, &MEDIASUBTYPE_ATSC_SI}};
  REGFILTERPINS psiPin[] = {{const_cast<LPWSTR>(L"In"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, psi}};
  REGFILTERPINS siPin[] = {{const_cast<LPWSTR>(L"In"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 2, si}};
  REGFILTER2 filter{};
  filter.dwVersion = 1;
  // Unlike the device entries, these need a merit above MERIT_DO_NOT_USE, or automatic graph
  // building would pass them over.
  filter.dwMerit = MERIT_NORMAL;
  filter.cPins = 1;
  filter.rgPins = psiPin;
  mapper->RegisterFilter(CLSID_Mpeg2Data, L"MPEG-2 Sections and Tables", nullptr, &CLSID_LegacyAmFilterCategory,
                         nullptr, &filter);
  filter.rgPins = siPin;
  mapper->RegisterFilter(CLSID_BDA_TIF, L"BDA MPEG2 Transport Information Filter", nullptr,
                         &CLSID_LegacyAmFilterCategory, nullptr, &filter);
}

struct BdaRegistrar {
  // Registers during static initialization, without a call from anywhere else.
  BdaRegistrar() { RegisterBdaFilters(); }
};
const BdaRegistrar g_bdaRegistrar;

}  // namespace

void RegisterBdaFilters() {
  // A local static exists from the first call on, so another static initializer may call this
  // before g_bdaRegistrar is constructed; the later call then does nothing.
  static std::once_flag once;
  std::call_once(once, [] {
    qmv::platform::RegisterBuiltinClass(CLSID_NetworkProvider, &CreateBdaObject<&CreateNetworkProvider>);
    qmv::platform::RegisterBuiltinClass(CLSID_QmvBdaTuner, &CreateBdaObject<&CreateBdaTuner>);
    qmv::platform::RegisterBuiltinClass(CLSID_QmvBdaCapture, &CreateBdaObject<&CreateBdaCapture>);
    // Made creatable only: none of the callbacks below lists the demultiplexer in a category.
    qmv::platform::RegisterBuiltinClass(CLSID_MPEG2Demultiplexer, &CreateBdaObject<&CreateMpeg2Demultiplexer>);
    qmv::platform::RegisterBuiltinClass(CLSID_Mpeg2Data, &CreateBdaObject<&MakeSectionsAndTables>);
    qmv::platform::RegisterBuiltinClass(CLSID_BDA_TIF, &CreateBdaObject<&MakeTransportInformation>);
    dshow::SetClassManager(KSCATEGORY_BDA_NETWORK_PROVIDER, &RefreshProviders);
    dshow::SetClassManager(KSCATEGORY_BDA_NETWORK_TUNER, &RefreshTuners);
    dshow::SetClassManager(KSCATEGORY_BDA_RECEIVER_COMPONENT, &RefreshReceivers);
    dshow::SetClassManager(KSCATEGORY_BDA_TRANSPORT_INFORMATION, &RefreshTransportInformation);
    dshow::AddSystemFilterEntries(&RegisterSectionServiceEntries);
  });
}

}  // namespace qmv::platform::bda
