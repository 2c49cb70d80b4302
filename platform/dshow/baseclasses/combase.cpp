#include "platform/dshow/baseclasses/combase.h"

std::atomic<LONG> CBaseObject::m_cObjects{0};

CBaseObject::CBaseObject(LPCTSTR) { ++m_cObjects; }
CBaseObject::~CBaseObject() { --m_cObjects; }
LONG CBaseObject::ObjectsActive() { return m_cObjects.load(); }

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk) : CBaseObject(pName), m_cRef(0), m_pUnknown(pUnk ? pUnk : &m_inner) {}

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT*) : CUnknown(pName, pUnk) {}

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IUnknown)) {
    // The inner IUnknown: this is what lets the outer object control our life.
    NonDelegatingAddRef();
    *ppv = &m_inner;
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease() {
  LONG left = --m_cRef;
  if (left == 0) {
    // Guard against the destructor re-entering Release through an interface
    // it hands out while tearing down.
    m_cRef = 1;
    delete this;
    return 0;
  }
  return static_cast<ULONG>(left);
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  *ppv = pUnk;
  pUnk->AddRef();
  return S_OK;
}
