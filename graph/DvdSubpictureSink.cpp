#include "graph/DvdSubpictureSink.h"

#include "platform/dshow/evcode.h"
#include "platform/dshow/uuids.h"

CDvdSubpictureSink::CInputPin::CInputPin(CDvdSubpictureSink* filter, HRESULT* phr)
    : CBaseInputPin(L"DVD subpicture sink input", filter, filter, phr, L"In") {}

HRESULT CDvdSubpictureSink::CInputPin::CheckMediaType(const CMediaType* mt) {
  return mt && IsEqualGUID(mt->subtype, MEDIASUBTYPE_DVD_SUBPICTURE) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

STDMETHODIMP CDvdSubpictureSink::CInputPin::EndOfStream() {
  // Nothing ends while stopped or flushing: that end belongs to no run.
  HRESULT hr = S_OK;
  {
    CAutoLock lock(m_pLock);
    hr = CheckStreaming();
  }
  if (hr != S_OK) return hr;
  return m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0);
}

CDvdSubpictureSink::CDvdSubpictureSink(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(L"DVD subpicture sink", pUnk, this, CLSID_DvdSubpictureSink) {
  HRESULT hr = S_OK;
  m_pInput = std::make_unique<CInputPin>(this, &hr);
  if (phr && FAILED(hr)) *phr = hr;
}

CDvdSubpictureSink::~CDvdSubpictureSink() = default;

CBasePin* CDvdSubpictureSink::GetPin(int n) { return n == 0 ? m_pInput.get() : nullptr; }
