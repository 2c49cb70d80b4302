// Reference counting and QueryInterface for the layer's COM objects: a class
// derives from ComObject<its interfaces...> and answers for each of them.
#pragma once

#include <atomic>

#include "platform/com/objbase.h"

namespace qmv::platform {

template <class First, class... Rest>
class ComObject : public First, public Rest... {
 public:
  ComObject() = default;
  virtual ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = Find(riid);
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // The interface answering `riid`, or null: IUnknown through the first
  // interface, then each listed one. A class with answers of its own (a base
  // interface reached through one of the listed ones, an interface it gives
  // only in some states) overrides this and falls back on it.
  virtual void* Find(REFIID riid) {
    if (riid == __uuidof(IUnknown)) return static_cast<IUnknown*>(static_cast<First*>(this));
    void* found = nullptr;
    Offer<First, Rest...>(riid, &found);
    return found;
  }

 private:
  template <class... I>
  void Offer(REFIID riid, void** ppv) {
    ((riid == __uuidof(I) && !*ppv ? (*ppv = static_cast<I*>(this), true) : false) || ...);
  }

  std::atomic<ULONG> m_refs{1};
};

// Hands a new object (reference count 1) to the caller as `riid`.
template <class T>
HRESULT HandOut(T* object, REFIID riid, void** ppv) {
  HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

}  // namespace qmv::platform
