// The filter of a real capture device: its one capture pin, opened on the
// device its moniker's bag names (kDevicePathValue). `Pin` is the pin,
// with Open(path) and its filter's name and class.
#pragma once

#include <new>
#include <string>

#include "platform/capture/CaptureSource.h"
#include "platform/capture/V4l2Camera.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/mapper/monikers.h"

namespace qmv::platform::capture {

template <class Pin>
class CRealCaptureDevice final : public CCaptureSource, public IPersistPropertyBag {
 public:
  CRealCaptureDevice(LPUNKNOWN outer, HRESULT* phr) : CCaptureSource(Pin::kFilterName, outer, Pin::Clsid(), phr) {
    m_stream = new (std::nothrow) Pin(phr, this);
    if (!m_stream && phr) *phr = E_OUTOFMEMORY;
  }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IPersistPropertyBag) return GetInterface(static_cast<IPersistPropertyBag*>(this), ppv);
    return CCaptureSource::NonDelegatingQueryInterface(riid, ppv);
  }
  STDMETHODIMP GetClassID(CLSID* pClsID) override { return CCaptureSource::GetClassID(pClsID); }
  STDMETHODIMP InitNew() override { return S_OK; }
  STDMETHODIMP Load(IPropertyBag* bag, IErrorLog*) override {
    CheckPointer(bag, E_POINTER);
    VARIANT value;
    VariantInit(&value);
    if (FAILED(bag->Read(kDevicePathValue, &value, nullptr)) || value.vt != VT_BSTR || !value.bstrVal) {
      VariantClear(&value);
      return E_INVALIDARG;
    }
    const std::wstring path = value.bstrVal;
    VariantClear(&value);
    return m_stream->Open(path);
  }
  STDMETHODIMP Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }

 private:
  Pin* m_stream = nullptr;
};

}  // namespace qmv::platform::capture
