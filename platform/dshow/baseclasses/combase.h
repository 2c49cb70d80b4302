// The COM object base of every filter: CBaseObject, INonDelegatingUnknown and
// CUnknown with aggregation, GetInterface and the DECLARE_IUNKNOWN helper.
//
// An aggregated object hands out its own interfaces, whose IUnknown methods
// go to the outer object; only the inner IUnknown (returned for IID_IUnknown,
// whose calls are the INonDelegatingUnknown ones) counts references of the
// inner object itself.
#pragma once

#include <atomic>

#include "platform/base/errors.h"
#include "platform/base/guid.h"
#include "platform/base/types.h"
#include "platform/com/unknwn.h"

#define CheckPointer(p, ret) \
  {                          \
    if ((p) == nullptr) {    \
      return (ret);          \
    }                        \
  }
#define ValidateReadPtr(p, cb) ((void)0)
#define ValidateWritePtr(p, cb) ((void)0)
#define ValidateReadWritePtr(p, cb) ((void)0)
#define NAME(x) (x)
#define AMINTERFACE(iface) iface

// Counts live base-class objects so that a filter library can answer
// DllCanUnloadNow.
class CBaseObject {
 public:
  explicit CBaseObject(LPCTSTR pName);
  CBaseObject(const CBaseObject&) = delete;
  CBaseObject& operator=(const CBaseObject&) = delete;
  virtual ~CBaseObject();
  static LONG ObjectsActive();

 private:
  static std::atomic<LONG> m_cObjects;
};

DECLARE_INTERFACE(INonDelegatingUnknown) {
  virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID, LPVOID*) = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;

 protected:
  ~INonDelegatingUnknown() = default;
};
using PNDUNKNOWN = INonDelegatingUnknown*;

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
 public:
  CUnknown(LPCTSTR pName, LPUNKNOWN pUnk);
  CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
  ~CUnknown() override = default;

  // The outer object when aggregated, else this object's own IUnknown.
  LPUNKNOWN GetOwner() const { return m_pUnknown; }

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

  // The inner IUnknown: what IID_IUnknown hands out and an outer object holds.
  LPUNKNOWN InnerUnknown() { return &m_inner; }

 protected:
  std::atomic<LONG> m_cRef;

 private:
  // An IUnknown in its own right whose calls are the non-delegating ones.
  // Windows code casts the INonDelegatingUnknown to IUnknown, relying on the
  // same three slots, but calling through such a cast is undefined in C++.
  class CInnerUnknown : public IUnknown {
   public:
    explicit CInnerUnknown(CUnknown* owner) : m_owner(owner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
      return m_owner->NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_owner->NonDelegatingAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_owner->NonDelegatingRelease(); }

   private:
    CUnknown* const m_owner;
  };

  CInnerUnknown m_inner{this};
  const LPUNKNOWN m_pUnknown;
};

// Hands out `pUnk` through `ppv` with a reference added.
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

// The inner IUnknown of an object.
inline LPUNKNOWN AsUnknown(CUnknown* p) { return p->InnerUnknown(); }
inline LPUNKNOWN AsUnknown(INonDelegatingUnknown* p) {
  if (auto* unknown = dynamic_cast<CUnknown*>(p)) return unknown->InnerUnknown();
  return reinterpret_cast<LPUNKNOWN>(p);  // another implementation, laid out as Windows code expects
}

#define DECLARE_IUNKNOWN                                                                                  \
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); } \
  STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }                                  \
  STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }

// `new T(args..., &hr)` for the CreateInstance functions of the classes: an
// object whose constructor reported a failure is deleted and null returned.
template <class T, class... Args>
CUnknown* NewChecked(HRESULT* phr, Args&&... args) {
  HRESULT hr = S_OK;
  T* object = new T(static_cast<Args&&>(args)..., &hr);
  if (FAILED(hr)) {
    delete object;
    if (phr) *phr = hr;
    return nullptr;
  }
  return object;
}

template <class T>
inline void SafeRelease(T*& p) {
  if (p) {
    p->Release();
    p = nullptr;
  }
}
