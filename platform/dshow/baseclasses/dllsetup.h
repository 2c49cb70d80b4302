// Filter libraries: the class-factory template table a library defines
// (g_Templates / g_cTemplates), the class factory made from it, the library
// entry points and the registration of its filters.
//
// A filter library defines
//
//   CFactoryTemplate g_Templates[] = {{L"My Filter", &CLSID_MyFilter, CMyFilter::CreateInstance, nullptr, &sudMyFilter}};
//   int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
//
// and exports DllGetClassObject, DllCanUnloadNow, DllRegisterServer
// (calling AMovieDllRegisterServer2(TRUE)) and DllUnregisterServer. The entry
// points live in their own object of the static library; a shared library
// must keep them (link it with --whole-archive or call them from its own
// exported wrappers).
#pragma once

#include "platform/dshow/baseclasses/combase.h"
#include "platform/dshow/baseclasses/setup.h"

typedef CUnknown*(CALLBACK* LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT* phr);
typedef void(CALLBACK* LPFNInitRoutine)(BOOL bLoading, const CLSID* rclsid);

class CFactoryTemplate {
 public:
  const WCHAR* m_Name;
  const CLSID* m_ClsID;
  LPFNNewCOMObject m_lpfnNew;
  LPFNInitRoutine m_lpfnInit;
  const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

  BOOL IsClassID(REFCLSID rclsid) const { return IsEqualCLSID(*m_ClsID, rclsid); }
  CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const { return m_lpfnNew(pUnk, phr); }
};

extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

class CClassFactory : public IClassFactory, public CBaseObject {
 public:
  explicit CClassFactory(const CFactoryTemplate* pTemplate);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** pv) override;
  STDMETHODIMP LockServer(BOOL fLock) override;

  static BOOL IsLocked() { return m_cLocked > 0; }

 private:
  const CFactoryTemplate* const m_pTemplate;
  std::atomic<LONG> m_cRef{0};
  static std::atomic<LONG> m_cLocked;
};

struct IFilterMapper2;

STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv);
STDAPI DllCanUnloadNow();
// Writes (or removes) HKCR\CLSID\{clsid} with the template's name and
// InprocServer32 = this library's path, ThreadingModel "Both"; then registers
// each filter with the filter mapper under CLSID_LegacyAmFilterCategory. A
// mapper that cannot be created skips that step only (see
// qmv::dshow::LastFilterMapperResult) and the call still succeeds.
STDAPI AMovieDllRegisterServer2(BOOL bRegister);
STDAPI AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* psetupdata, IFilterMapper2* pIFM2, BOOL bRegister);
HRESULT AMovieSetupRegisterServer(CLSID clsServer, LPCWSTR szDescription, LPCWSTR szFileName,
                                  LPCWSTR szThreadingModel = L"Both", LPCWSTR szServerType = L"InprocServer32");
HRESULT AMovieSetupUnregisterServer(CLSID clsServer);

namespace qmv::dshow {
// The outcome of the last attempt to reach the filter mapper from
// AMovieDllRegisterServer2: S_OK, or why the mapper step was skipped.
HRESULT LastFilterMapperResult();
}  // namespace qmv::dshow
