// A COM object for tests that counts its references and says when it died.
#pragma once

#include <atomic>

#include "platform/com/objbase.h"

DECLARE_INTERFACE_IID_(ICounted, IUnknown, "0C1D2E3F-4A5B-4C6D-8E9F-A0B1C2D3E4F5") {
  STDMETHOD_(LONG, Id)() PURE;
};

class CCounted final : public ICounted, public IPersist {
 public:
  // The new object already holds one reference for its creator. The flag behind destroyed must
  // outlive the object, because the last Release writes to it.
  explicit CCounted(LONG id = 0, bool* destroyed = nullptr) : m_id(id), m_destroyed(destroyed) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Both bases derive from IUnknown, so identity requests must go through one fixed base; here
    // it is ICounted, which keeps the IUnknown pointer the same on each query.
    if (riid == IID_IUnknown || riid == __uuidof(ICounted))
      *ppv = static_cast<ICounted*>(this);
    else if (riid == IID_IPersist)
      *ppv = static_cast<IPersist*>(this);
    else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The new count is kept in a local because m_refs is gone once the object has deleted itself.
    ULONG refs = --m_refs;
    if (refs == 0) {
      if (m_destroyed) *m_destroyed = true;
      delete this;
    }
    return refs;
  }
  STDMETHODIMP_(LONG) Id() override { return m_id; }
  STDMETHODIMP GetClassID(CLSID* id) override {
    *id = GUID_NULL;
    return S_OK;
  }

  // The count as seen by one more AddRef/Release pair.
  ULONG Refs() {
    AddRef();
    return Release();
  }

 private:
  // Private, so an object can be neither placed on the stack nor deleted from outside; Release is
  // the way to end it.
  ~CCounted() = default;
  LONG m_id;
  bool* m_destroyed;
  std::atomic<ULONG> m_refs{1};
};
