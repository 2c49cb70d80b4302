// What the device and item monikers have in common: neither is streamed,
// composed, reduced or parsed further, so those methods answer alike.
#pragma once

#include <string>

#include "platform/com/objbase.h"
#include "platform/dshow/mapper/ComObject.h"
#include "platform/com/objidl.h"

namespace qmv::platform::dshow {

// A copy of `text` in task memory for the caller to free with CoTaskMemFree.
HRESULT CopyToTaskMemory(const std::wstring& text, LPOLESTR* out);

template <class Derived>
class SimpleMoniker : public ComObject<Derived, IMoniker> {
 public:
  IUnknown* Lookup(REFIID riid) {
    if (riid == __uuidof(IMoniker) || riid == __uuidof(IPersistStream) || riid == __uuidof(IPersist))
      return static_cast<IMoniker*>(this);
    return nullptr;
  }

  STDMETHODIMP IsDirty() override { return S_FALSE; }
  STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
  STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

  STDMETHODIMP Reduce(IBindCtx*, DWORD, IMoniker** ppmkToLeft, IMoniker** ppmkReduced) override {
    if (!ppmkReduced) return E_POINTER;
    if (ppmkToLeft) *ppmkToLeft = nullptr;
    this->AddRef();
    *ppmkReduced = this;
    return MK_S_REDUCED_TO_SELF;
  }
  STDMETHODIMP ComposeWith(IMoniker*, BOOL, IMoniker** ppmkComposite) override { return Refuse(ppmkComposite); }
  STDMETHODIMP Enum(BOOL, IEnumMoniker** ppenumMoniker) override {
    if (!ppenumMoniker) return E_POINTER;
    *ppenumMoniker = nullptr;  // not a composite: nothing to enumerate
    return S_OK;
  }
  STDMETHODIMP CommonPrefixWith(IMoniker*, IMoniker** ppmkPrefix) override { return Refuse(ppmkPrefix); }
  STDMETHODIMP RelativePathTo(IMoniker*, IMoniker** ppmkRelPath) override { return Refuse(ppmkRelPath); }
  STDMETHODIMP ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG* pchEaten, IMoniker** ppmkOut) override {
    if (pchEaten) *pchEaten = 0;
    return Refuse(ppmkOut);
  }

 protected:
  static HRESULT Refuse(IMoniker** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
};

}  // namespace qmv::platform::dshow
