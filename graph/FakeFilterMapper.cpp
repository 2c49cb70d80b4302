// The fake filter mapper and the registration capture (see FakeFilterMapper.h).
#include "graph/FakeFilterMapper.h"

#include <stdexcept>

#include "platform/com/cocapture.h"
#include "platform/dshow/uuids.h"
#include "platform/modules/libloaderapi.h"
#include "platform/registry/regcapture.h"

namespace {

std::atomic<bool> g_hooksInstalled{false};

// While a capture runs the library's requests for a filter mapper get the
// capturing one (the old mapper interface gets nothing, so such a library
// registers nothing); every other class is created as usual.
HRESULT CaptureCreateInstance(void* context, REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                              LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  if (rclsid == CLSID_FilterMapper) {
    *ppv = nullptr;
    return REGDB_E_CLASSNOTREG;
  }
  if (rclsid == CLSID_FilterMapper2) {
    *ppv = nullptr;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    if (riid != IID_IUnknown && riid != __uuidof(IFilterMapper2)) return E_NOINTERFACE;
    IFilterMapper2* mapper = static_cast<CFilterMapper2*>(context);
    mapper->AddRef();
    *ppv = mapper;
    return S_OK;
  }
  return CoCreateInstanceUndetoured(rclsid, pUnkOuter, dwClsContext, riid, ppv);
}

// The (major type, subtype) pairs of one pin, up to the first incomplete entry.
void AddPinTypes(std::vector<GUID>& guids, UINT count, const REGPINTYPES* types) {
  for (UINT i = 0; types && i < count; ++i) {
    if (!types[i].clsMajorType || !types[i].clsMinorType) break;
    guids.push_back(*types[i].clsMajorType);
    guids.push_back(*types[i].clsMinorType);
  }
}

std::vector<GUID> InputPinTypes(const REGFILTER2& rf2) {
  std::vector<GUID> guids;
  if (rf2.dwVersion == 1) {
    for (ULONG i = 0; rf2.rgPins && i < rf2.cPins; ++i) {
      if (!rf2.rgPins[i].bOutput) AddPinTypes(guids, rf2.rgPins[i].nMediaTypes, rf2.rgPins[i].lpMediaType);
    }
  } else if (rf2.dwVersion == 2) {
    for (ULONG i = 0; rf2.rgPins2 && i < rf2.cPins2; ++i) {
      if (!(rf2.rgPins2[i].dwFlags & REG_PINFLAG_B_OUTPUT))
        AddPinTypes(guids, rf2.rgPins2[i].nMediaTypes, rf2.rgPins2[i].lpMediaType);
    }
  }
  return guids;
}

}  // namespace

void InstallFilterMapperHooks() {
  // The platform redirects CoCreateInstance and the registry per thread, for
  // the length of a capture: nothing has to be patched in advance.
  g_hooksInstalled = true;
}

bool AreFilterMapperHooksInstalled() { return g_hooksInstalled; }

CFilterMapper2::CFilterMapper2() : CUnknown(L"CFilterMapper2", nullptr) {
  if (!g_hooksInstalled) throw std::invalid_argument("the filter mapper hooks are not installed");
  CoCreateInstanceUndetoured(CLSID_FilterMapper2, GetOwner(), CLSCTX_ALL, IID_IUnknown,
                             reinterpret_cast<void**>(&m_pFM2));
}

CFilterMapper2::~CFilterMapper2() {
  m_filters.clear();
  m_pFM2.Release();
}

STDMETHODIMP CFilterMapper2::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  *ppv = nullptr;
  if (riid == __uuidof(IFilterMapper2)) return GetInterface(static_cast<IFilterMapper2*>(this), ppv);
  // The object's identity is its own: the aggregated mapper's IUnknown would
  // hand out a reference the mapper counts apart from this object.
  if (riid == IID_IUnknown) return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  if (m_pFM2 && SUCCEEDED(m_pFM2->QueryInterface(riid, ppv))) return S_OK;
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CFilterMapper2::NonDelegatingAddRef() { return static_cast<ULONG>(++m_refs); }

STDMETHODIMP_(ULONG) CFilterMapper2::NonDelegatingRelease() {
  LONG left = --m_refs;
  return static_cast<ULONG>(left > 0 ? left : 0);
}

CComPtr<IFilterMapper2> CFilterMapper2::Inner() {
  CComPtr<IFilterMapper2> inner;
  if (m_pFM2) m_pFM2->QueryInterface(__uuidof(IFilterMapper2), reinterpret_cast<void**>(&inner));
  return inner;
}

void CFilterMapper2::RegisterFilterModule(const CString& path) {
  HMODULE module = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return;
  using RegisterServer = HRESULT (*)();
  if (auto registerServer = reinterpret_cast<RegisterServer>(GetProcAddress(module, "DllRegisterServer"))) {
    // The capture belongs to this thread alone: what other threads create or
    // write meanwhile reaches COM and the registry as usual.
    const CoCreateInstanceDetour previous = CoSetThreadCreateInstanceDetour({CaptureCreateInstance, this});
    RegBeginThreadCapture();
    m_path = path;
    registerServer();
    m_path.Empty();
    RegEndThreadCapture();
    CoSetThreadCreateInstanceDetour(previous);
  }
  FreeLibrary(module);
}

STDMETHODIMP CFilterMapper2::CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCWSTR Description) {
  if (Capturing()) return S_OK;
  CComPtr<IFilterMapper2> inner = Inner();
  return inner ? inner->CreateCategory(clsidCategory, dwCategoryMerit, Description) : E_NOTIMPL;
}

STDMETHODIMP CFilterMapper2::UnregisterFilter(const CLSID*, LPCOLESTR, REFCLSID) { return S_OK; }

STDMETHODIMP CFilterMapper2::RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                                            const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                            const REGFILTER2* prf2) {
  if (!Capturing()) {
    CComPtr<IFilterMapper2> inner = Inner();
    return inner ? inner->RegisterFilter(clsidFilter, Name, ppMoniker, pclsidCategory, szInstance, prf2)
                 : E_NOTIMPL;
  }
  auto filter = std::make_unique<FilterOverride>();
  filter->fDisabled = false;
  filter->fTemporary = false;
  filter->type = FilterOverride::EXTERNAL;
  filter->path = m_path;
  // A value below 0x10000 names a string resource of the program.
  if (Name && (reinterpret_cast<ULONG_PTR>(Name) >> 16) == 0) {
    filter->name.LoadString(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(Name)));
  } else if (Name) {
    filter->name = Name;
  }
  filter->clsid = clsidFilter;
  if (prf2) {
    filter->guids = InputPinTypes(*prf2);
    filter->dwMerit = prf2->dwMerit;
  }
  filter->backup = filter->guids;
  filter->iLoadType = 2;  // use the merit
  m_filters.push_back(std::move(filter));
  return S_OK;
}

STDMETHODIMP CFilterMapper2::EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch,
                                                 DWORD dwMerit, BOOL bInputNeeded, DWORD cInputTypes,
                                                 const GUID* pInputTypes, const REGPINMEDIUM* pMedIn,
                                                 const CLSID* pPinCategoryIn, BOOL bRender, BOOL bOutputNeeded,
                                                 DWORD cOutputTypes, const GUID* pOutputTypes,
                                                 const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) {
  CComPtr<IFilterMapper2> inner = Inner();
  if (!inner) return E_NOTIMPL;
  return inner->EnumMatchingFilters(ppEnum, dwFlags, bExactMatch, dwMerit, bInputNeeded, cInputTypes, pInputTypes,
                                    pMedIn, pPinCategoryIn, bRender, bOutputNeeded, cOutputTypes, pOutputTypes,
                                    pMedOut, pPinCategoryOut);
}
