/*
 * Creates COM objects through the function held by a CFactoryTemplate, and keeps one server lock
 * count shared by all factories, which LockServer raises and lowers.
 */
#include "platform/dshow/baseclasses/dllsetup.h"

std::atomic<LONG> CClassFactory::m_cLocked{0};

CClassFactory::CClassFactory(const CFactoryTemplate* pTemplate) : CBaseObject(L"Class factory"), m_pTemplate(pTemplate) {}

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IUnknown) || riid == __uuidof(IClassFactory)) {
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CClassFactory::Release() {
  LONG left = --m_cRef;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

STDMETHODIMP CClassFactory::CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** pv) {
  CheckPointer(pv, E_POINTER);
  *pv = nullptr;
  // An aggregating caller must ask for the inner IUnknown.
  if (pUnkOuter && riid != __uuidof(IUnknown)) return E_NOINTERFACE;
  HRESULT hr = S_OK;
  CUnknown* obj = m_pTemplate->CreateInstance(pUnkOuter, &hr);
  if (!obj) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete obj;
    return hr;
  }
  // A new CUnknown starts at zero references. This temporary one makes it 1, a successful query 2,
  // and the release leaves 1, the caller's. After a failed query the release reaches 0 and deletes
  // the object.
  obj->NonDelegatingAddRef();
  hr = obj->NonDelegatingQueryInterface(riid, pv);
  obj->NonDelegatingRelease();
  return hr;
}

STDMETHODIMP CClassFactory::LockServer(BOOL fLock) {
  if (fLock) {
    ++m_cLocked;
  } else {
    --m_cLocked;
  }
  return S_OK;
}
