// Reference counting and QueryInterface for the small COM objects of this
// library (monikers, enumerators, bags, the bind context, the table).
#pragma once

#include <atomic>
#include <new>

#include "platform/com/unknwn.h"

namespace qmv::platform::dshow {

// `Derived` lists what it answers in `Lookup(riid)`, returning the interface
// pointer (already cast) or null; IUnknown is answered through the first base.
template <class Derived, class First, class... Rest>
class ComObject : public First, public Rest... {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    IUnknown* found = nullptr;
    if (riid == IID_IUnknown) found = static_cast<First*>(this);
    else found = static_cast<Derived*>(this)->Lookup(riid);
    *ppv = found;
    if (!found) return E_NOINTERFACE;
    found->AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --m_refs;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> m_refs{1};
};

}  // namespace qmv::platform::dshow
