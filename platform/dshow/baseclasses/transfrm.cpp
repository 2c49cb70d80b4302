/*
 * Carries samples from one input pin to one output pin, with a derived filter supplying the
 * conversion. The pins mostly take a lock, run the base class's checks and forward to the filter,
 * which sends its results out through the output pin. A sample enters at the input pin's Receive,
 * gets an output buffer with matching times and flags, goes through Transform and is delivered.
 * The input must be connected before the output, since output types are judged against the input's
 * type. Both pins come into being at the first GetPin, so the state changes call it before they
 * touch either one.
 */
#include "platform/dshow/baseclasses/transfrm.h"

#include <cwchar>

// ------------------------------------------------------------ CTransformFilter

CTransformFilter::CTransformFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid) {}

// The filter owns both pins. They are null if GetPin never ran, which delete accepts.
CTransformFilter::~CTransformFilter() {
  delete m_pInput;
  delete m_pOutput;
}

CBasePin* CTransformFilter::GetPin(int n) {
  std::lock_guard<std::mutex> made(m_pinsMade);
  // The pins are made as a pair under the lock, so testing one is enough.
  if (!m_pInput) {
    HRESULT hr = S_OK;
    m_pInput = new CTransformInputPin(L"Transform input pin", this, &hr, L"XForm In");
    m_pOutput = new CTransformOutputPin(L"Transform output pin", this, &hr, L"XForm Out");
  }
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

// Accepts the same ids that the pins' QueryId returns. A pin that is found carries a reference the
// caller must release.
STDMETHODIMP CTransformFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
  CheckPointer(ppPin, E_POINTER);
  CheckPointer(Id, E_POINTER);
  if (wcscmp(Id, L"In") == 0) {
    *ppPin = GetPin(0);
  } else if (wcscmp(Id, L"Out") == 0) {
    *ppPin = GetPin(1);
  } else {
    *ppPin = nullptr;
    return VFW_E_NOT_FOUND;
  }
  if (!*ppPin) return E_OUTOFMEMORY;
  (*ppPin)->AddRef();
  return S_OK;
}

STDMETHODIMP CTransformFilter::Stop() {
  CAutoLock lockFilter(&m_csFilter);
  if (m_State == State_Stopped) return S_OK;
  // Called for its side effect: the pins must exist before they are dereferenced below.
  GetPin(0);
  // Pause calls StartStreaming only with both pins connected, so this path has no StopStreaming to
  // pair with it.
  if (!m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
    m_State = State_Stopped;
    m_bEOSDelivered = FALSE;
    return S_OK;
  }
  // Decommitting the input first makes any waiting Receive fail, so the
  // receive lock comes free.
  m_pInput->Inactive();
  CAutoLock lockReceive(&m_csReceive);
  m_pOutput->Inactive();
  HRESULT hr = StopStreaming();
  if (SUCCEEDED(hr)) {
    m_State = State_Stopped;
    // Lets the next Pause with an unconnected input send end of stream again.
    m_bEOSDelivered = FALSE;
  }
  return hr;
}

STDMETHODIMP CTransformFilter::Pause() {
  CAutoLock lockFilter(&m_csFilter);
  GetPin(0);
  HRESULT hr = S_OK;
  if (m_State == State_Paused) {
    // Nothing to do.
  } else if (!m_pInput->IsConnected()) {
    // Nothing will ever arrive: tell downstream at once.
    if (m_pOutput->IsConnected() && !m_bEOSDelivered) {
      // Sent once per stop: the flag stays set until Stop clears it, so going from running back to
      // paused does not repeat it.
      m_pOutput->DeliverEndOfStream();
      m_bEOSDelivered = TRUE;
    }
    m_State = State_Paused;
  } else if (!m_pOutput->IsConnected()) {
    m_State = State_Paused;
  } else {
    // Only a start from stopped calls StartStreaming; going from running to paused keeps the
    // stream as it is. It runs before the base Pause activates the pins, so the derived filter is
    // ready for the first sample.
    if (m_State == State_Stopped) {
      CAutoLock lockReceive(&m_csReceive);
      hr = StartStreaming();
    }
    if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
  }
  // Forgets earlier drops, so the first one after this Pause raises the quality event again.
  m_bSampleSkipped = FALSE;
  m_bQualityChanged = FALSE;
  return hr;
}

// Fails at run time unless overridden; a derived filter overrides either this or Receive.
HRESULT CTransformFilter::Transform(IMediaSample*, IMediaSample*) { return E_UNEXPECTED; }

// On success the caller owns a reference to the returned sample; on failure the out parameter is
// left unset.
HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample) {
  AM_SAMPLE2_PROPERTIES* const props = m_pInput->SampleProps();
  // The flags tell the allocator about the sample to come. After a drop, an input sample that is
  // no sync point sets both.
  DWORD flags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
  if (!(props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) flags |= AM_GBF_NOTASYNCPOINT;
  IMediaSample* out = nullptr;
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &props->tStart : nullptr,
                                            (props->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &props->tStop : nullptr, flags);
  if (FAILED(hr)) return hr;
  *ppOutSample = out;

  if (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) {
    // A start time without a stop time is passed on with a null stop.
    out->SetTime(&props->tStart, (props->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &props->tStop : nullptr);
  }
  out->SetSyncPoint((props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0);
  // A dropped sample leaves a gap, so the next one is marked as a discontinuity even if its input
  // was not.
  out->SetDiscontinuity(m_bSampleSkipped || (props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0);
  out->SetPreroll((props->dwSampleFlags & AM_SAMPLE_PREROLL) != 0);
  LONGLONG mediaStart = 0, mediaEnd = 0;
  if (pSample->GetMediaTime(&mediaStart, &mediaEnd) == S_OK) out->SetMediaTime(&mediaStart, &mediaEnd);
  return S_OK;
}

// Transform's result decides the outcome: S_OK delivers, another success code drops the sample,
// and a failure goes back upstream.
HRESULT CTransformFilter::Receive(IMediaSample* pSample) {
  AM_SAMPLE2_PROPERTIES* const props = m_pInput->SampleProps();
  // Samples of other streams are not media data and go on unchanged, without Transform.
  if (props->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(pSample);

  IMediaSample* out = nullptr;
  HRESULT hr = InitializeOutputSample(pSample, &out);
  if (FAILED(hr)) return hr;
  hr = Transform(pSample, out);
  if (FAILED(hr)) {
    out->Release();
    return hr;
  }
  if (hr == S_OK) {
    hr = m_pOutput->Deliver(out);
    m_bSampleSkipped = FALSE;
  } else {
    // S_FALSE: the filter dropped this sample on purpose.
    m_bSampleSkipped = TRUE;
    // One event stands for a series of drops: three in a row notify once, until Pause clears the
    // flag.
    if (!m_bQualityChanged) {
      NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
      m_bQualityChanged = TRUE;
    }
    // Returning S_FALSE from Receive would tell upstream to stop sending, so a drop is reported as
    // success.
    hr = S_OK;
  }
  // Gives back the reference from GetDeliveryBuffer, whether the sample was delivered or dropped.
  out->Release();
  return hr;
}

HRESULT CTransformFilter::EndOfStream() { return m_pOutput ? m_pOutput->DeliverEndOfStream() : S_OK; }
HRESULT CTransformFilter::BeginFlush() { return m_pOutput ? m_pOutput->DeliverBeginFlush() : S_OK; }
HRESULT CTransformFilter::EndFlush() { return m_pOutput ? m_pOutput->DeliverEndFlush() : S_OK; }

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  return m_pOutput && m_pOutput->IsConnected() ? m_pOutput->DeliverNewSegment(tStart, tStop, dRate) : S_OK;
}

// ------------------------------------------------------------ CTransformInputPin

CTransformInputPin::CTransformInputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                                       LPCWSTR pName)
    : CBaseInputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

// The filter can refuse first; the base check runs only if it agrees.
HRESULT CTransformInputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CheckConnect(pPin);
}

HRESULT CTransformInputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_INPUT);
  return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* pmt) {
  HRESULT hr = m_pTransformFilter->CheckInputType(pmt);
  // S_FALSE is a refusal too, so only S_OK goes further.
  if (hr != S_OK) return hr;
  // With the output connected, the new input must still transform to it.
  if (m_pTransformFilter->m_pOutput && m_pTransformFilter->m_pOutput->IsConnected()) {
    return m_pTransformFilter->CheckTransform(pmt, &m_pTransformFilter->m_pOutput->CurrentMediaType());
  }
  return hr;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* mt) {
  HRESULT hr = CBasePin::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_INPUT, mt);
}

// Without a connected output there is nowhere to send data, so streaming calls such as EndOfStream
// are refused.
HRESULT CTransformInputPin::CheckStreaming() {
  if (!m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  return CBaseInputPin::CheckStreaming();
}

// The receive lock is held through Transform and delivery. That is why Stop decommits the input
// before it takes this lock.
STDMETHODIMP CTransformInputPin::Receive(IMediaSample* pSample) {
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  // Must come first: it fills the sample properties that the filter's Receive reads.
  HRESULT hr = CBaseInputPin::Receive(pSample);
  if (hr == S_OK) hr = m_pTransformFilter->Receive(pSample);
  return hr;
}

STDMETHODIMP CTransformInputPin::EndOfStream() {
  // Waits for a sample still in Receive, so that end of stream cannot overtake it.
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  HRESULT hr = CheckStreaming();
  if (hr == S_OK) hr = m_pTransformFilter->EndOfStream();
  return hr;
}

STDMETHODIMP CTransformInputPin::BeginFlush() {
  // Takes the filter lock and not the receive lock: a Receive blocked downstream may hold that
  // one, and the flush is what frees it.
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  // The input starts refusing samples before downstream is told to discard its own.
  HRESULT hr = CBaseInputPin::BeginFlush();
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->BeginFlush();
}

STDMETHODIMP CTransformInputPin::EndFlush() {
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  // The reverse of BeginFlush: downstream leaves the flush first, so no new sample reaches it
  // while it is still flushing.
  HRESULT hr = m_pTransformFilter->EndFlush();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::EndFlush();
}

STDMETHODIMP CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  CBasePin::NewSegment(tStart, tStop, dRate);
  return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}

// ------------------------------------------------------------ CTransformOutputPin

CTransformOutputPin::CTransformOutputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                                         LPCWSTR pName)
    : CBaseOutputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

CTransformOutputPin::~CTransformOutputPin() { delete m_pPosition; }

// The position object is made at the first request for either seeking interface and kept until the
// pin is destroyed.
STDMETHODIMP CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IMediaPosition) || riid == __uuidof(IMediaSeeking)) {
    if (!m_pPosition) {
      HRESULT hr = S_OK;
      // The input pin exists before any output pin is handed out.
      auto* position = new CPosPassThru(L"Transform output position", GetOwner(), &hr, m_pTransformFilter->m_pInput);
      if (FAILED(hr)) {
        delete position;
        return hr;
      }
      m_pPosition = position;
    }
    // The object is aggregated by this pin's owner, so a delegating query would lead back here
    // instead of reaching it.
    return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pPin) {
  // The output type depends on the input type: connect the input first.
  if (!m_pTransformFilter->m_pInput->IsConnected()) return E_UNEXPECTED;
  HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CTransformOutputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
  return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  return m_pTransformFilter->DecideBufferSize(pAlloc, pProp);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* pmt) {
  HRESULT hr = CBasePin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmt);
}

// The counterpart of the input pin's check: the same pair of types is tested, here with the
// input's fixed.
HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* pmtOut) {
  if (!m_pTransformFilter->m_pInput->IsConnected()) return E_INVALIDARG;
  return m_pTransformFilter->CheckTransform(&m_pTransformFilter->m_pInput->CurrentMediaType(), pmtOut);
}

HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  // Without an input type there is nothing to offer, so the list is empty rather than an error.
  if (!m_pTransformFilter->m_pInput->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
}

STDMETHODIMP CTransformOutputPin::Notify(IBaseFilter*, Quality q) {
  HRESULT hr = m_pTransformFilter->AlterQuality(q);
  // S_FALSE, the default of AlterQuality, means not handled. Any other result, failures included,
  // ends the message here.
  if (hr != S_FALSE) return hr;
  return m_pTransformFilter->m_pInput->PassNotify(q);
}
