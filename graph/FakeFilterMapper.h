// Learning which filters an outside filter library holds without registering
// it: the library is loaded and its DllRegisterServer called while the
// calling thread captures. During the capture the library's requests for the
// system filter mapper get a CFilterMapper2, which records every filter
// registration as an external filter override instead of writing it to the
// registry, and the library's own registry writes go nowhere. The items
// recorded become external filters of the player's settings.
#pragma once

#include <atomic>
#include <list>
#include <memory>

#include "app/AppSettings.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/streams.h"
#include "platform/dshow/strmif.h"

// Prepares the redirection of CoCreateInstance and of the registry functions
// that a capture needs; start-up calls it once. A CFilterMapper2 cannot be
// made before.
void InstallFilterMapperHooks();
bool AreFilterMapperHooksInstalled();

class CFilterMapper2 : public CUnknown, public IFilterMapper2 {
 public:
  // Throws std::invalid_argument when InstallFilterMapperHooks has not run.
  CFilterMapper2();
  ~CFilterMapper2() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // The creator owns the object and deletes it: the references a library
  // takes and gives back never destroy it.
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

  // Loads the library, calls its DllRegisterServer under a capture of the
  // calling thread and frees it again. A library that cannot be loaded or has
  // no DllRegisterServer records nothing; one that fails midway keeps what it
  // registered before.
  void RegisterFilterModule(const CString& path);

  // IFilterMapper2
  STDMETHODIMP CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCWSTR Description) override;
  STDMETHODIMP UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID Filter) override;
  STDMETHODIMP RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker, const CLSID* pclsidCategory,
                              LPCOLESTR szInstance, const REGFILTER2* prf2) override;
  STDMETHODIMP EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit,
                                   BOOL bInputNeeded, DWORD cInputTypes, const GUID* pInputTypes,
                                   const REGPINMEDIUM* pMedIn, const CLSID* pPinCategoryIn, BOOL bRender,
                                   BOOL bOutputNeeded, DWORD cOutputTypes, const GUID* pOutputTypes,
                                   const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) override;

  // The filters recorded by captures, in registration order; callers take
  // them from the front.
  std::list<std::unique_ptr<FilterOverride>> m_filters;

 private:
  bool Capturing() const { return !m_path.IsEmpty(); }
  // The system mapper's IFilterMapper2, or null.
  CComPtr<IFilterMapper2> Inner();

  CComPtr<IUnknown> m_pFM2;  // the system mapper, aggregated
  CString m_path;            // the library being captured; empty outside a capture
  std::atomic<LONG> m_refs{1};
};
