// Descriptors for the player's own filter classes: created with new, without
// any COM registration.
#pragma once

#include "graph/FGFilter.h"
#include "platform/dshow/baseclasses/combase.h"

// How the player makes an internal filter class T: its class identifier and
// its creation. The default constructs T with no owner and a result code;
// classes built otherwise specialize Create.
template <class T>
struct InternalFilterTraits {
  static const CLSID& Clsid();
  static T* Create(HRESULT* phr) { return new T(nullptr, phr); }
};

template <class T>
class CFGFilterInternal : public CFGFilter {
 public:
  explicit CFGFilterInternal(const CStringW& name = L"", UINT64 merit = MERIT64_DO_USE)
      : CFGFilter(InternalFilterTraits<T>::Clsid(), name, merit) {}

  HRESULT Create(IBaseFilter** ppBF, ExtraInterfaces& /*extra*/) override {
    if (!ppBF) return E_POINTER;
    *ppBF = nullptr;
    HRESULT hr = S_OK;
    T* object = InternalFilterTraits<T>::Create(&hr);
    if (!object) return E_OUTOFMEMORY;
    IUnknown* identity = AsUnknown(object);
    identity->AddRef();
    if (SUCCEEDED(hr)) hr = identity->QueryInterface(__uuidof(IBaseFilter), reinterpret_cast<void**>(ppBF));
    identity->Release();
    return hr;
  }
};
