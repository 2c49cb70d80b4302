// The filter of a real capture device: its capture pin, opened on the
// device its moniker's bag names (kDevicePathValue), and the input pins the
// device has. `Pin` is the pin, with Open(path), InputPins(filter, lock, hr)
// and its filter's name and class.
#pragma once

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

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
    HRESULT hr = m_stream->Open(path);
    if (FAILED(hr) || m_loaded) return hr;
    CAutoLock lock(&m_cStateLock);
    std::vector<std::unique_ptr<CBasePin>> pins = m_stream->InputPins(this, &m_cStateLock, &hr);
    const HRESULT set = SetInputPins(std::move(pins));
    m_loaded = SUCCEEDED(set);
    return FAILED(set) ? set : hr;
  }
  STDMETHODIMP Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }

 private:
  Pin* m_stream = nullptr;
  bool m_loaded = false;
};

}  // namespace qmv::platform::capture
