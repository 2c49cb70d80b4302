// CBaseOutputPin and CBaseInputPin: allocator negotiation and the streaming
// side of the pins.
#include "platform/dshow/baseclasses/amfilter.h"

// ------------------------------------------------------------ CBaseOutputPin

CBaseOutputPin::CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                               LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT) {}

// A pin destroyed while still connected gives back what the connection held.
CBaseOutputPin::~CBaseOutputPin() {
  // Decommit comes first, so that the allocator stops handing out buffers before this reference
  // goes.
  if (m_pAllocator) m_pAllocator->Decommit();
  SafeRelease(m_pAllocator);
  SafeRelease(m_pInputPin);
}

// Relies on CheckConnect having stored m_pInputPin earlier in the connection. A failure to agree
// on an allocator is returned as the result of this step.
HRESULT CBaseOutputPin::CompleteConnect(IPin*) { return DecideAllocator(m_pInputPin, &m_pAllocator); }

// Adds a transport check to the base class checks: the other pin must offer IMemInputPin, and the
// pointer is kept for allocator negotiation and Deliver.
HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = CBasePin::CheckConnect(pPin);
  if (FAILED(hr)) return hr;
  // An earlier attempt may have left a pointer here, which would leak if it were overwritten.
  SafeRelease(m_pInputPin);
  hr = pPin->QueryInterface(__uuidof(IMemInputPin), reinterpret_cast<void**>(&m_pInputPin));
  if (FAILED(hr) || !m_pInputPin) {
    m_pInputPin = nullptr;
    return VFW_E_NO_TRANSPORT;
  }
  return S_OK;
}

HRESULT CBaseOutputPin::BreakConnect() {
  if (m_pAllocator) {
    // Samples may still be out; Decommit lets them come home before freeing.
    HRESULT hr = m_pAllocator->Decommit();
    // Leaves the allocator and the input pin in place, so the call can be repeated.
    if (FAILED(hr)) return hr;
    SafeRelease(m_pAllocator);
  }
  SafeRelease(m_pInputPin);
  return S_OK;
}

// Supplies the fallback allocator for DecideAllocator. An override must return a reference that
// the caller then owns.
HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) { return CreateMemoryAllocator(ppAlloc); }

// Tries the input pin's own allocator first and one from InitAllocator second. On success *ppAlloc
// holds a reference for the caller, and on failure it is released. The error returned is that of
// the second attempt.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
  if (!pPin) return VFW_E_NO_TRANSPORT;
  *ppAlloc = nullptr;
  ALLOCATOR_PROPERTIES prop{};
  // The input pin's wishes are a starting point; it may have none.
  pPin->GetAllocatorRequirements(&prop);
  // Alignment is a divisor in buffer sizes, so a pin that states no wish gets 1, meaning no
  // constraint.
  if (prop.cbAlign == 0) prop.cbAlign = 1;

  HRESULT hr = pPin->GetAllocator(ppAlloc);
  if (SUCCEEDED(hr) && *ppAlloc) {
    // Buffer sizes are settled before NotifyAllocator, so the input pin is told only of an
    // allocator that is already configured.
    hr = DecideBufferSize(*ppAlloc, &prop);
    if (SUCCEEDED(hr)) {
      hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
      if (SUCCEEDED(hr)) return S_OK;
    }
  }
  // Reached when any step with the first allocator failed. Its reference must go before
  // InitAllocator writes to the same pointer.
  SafeRelease(*ppAlloc);

  hr = InitAllocator(ppAlloc);
  if (SUCCEEDED(hr)) {
    hr = DecideBufferSize(*ppAlloc, &prop);
    if (SUCCEEDED(hr)) {
      hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
      if (SUCCEEDED(hr)) return S_OK;
    }
  }
  SafeRelease(*ppAlloc);
  return hr;
}

// May block until a buffer is free, depending on dwFlags and the allocator. The allocator must
// have been committed by Active.
HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
  if (!m_pAllocator) return E_NOINTERFACE;
  return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

// Samples go through IMemInputPin, whereas the stream events below use the IPin in m_Connected.
// The caller keeps its own reference to the sample.
HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
  if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
  return m_pInputPin->Receive(pSample);
}

// Runs on the calling thread and does not wait for queued data. A derived pin that queues its
// samples has to override this and the other event methods to keep them in order.
HRESULT CBaseOutputPin::DeliverEndOfStream() {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->NewSegment(tStart, tStop, dRate);
}

// Without committed memory GetBuffer fails, so this has to precede the first GetDeliveryBuffer.
HRESULT CBaseOutputPin::Active() {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Commit();
}

// Decommit also wakes a thread blocked in GetBuffer, which then fails and can leave its loop. The
// error flag is cleared even when there is no allocator, so the next run starts fresh.
HRESULT CBaseOutputPin::Inactive() {
  m_bRunTimeError = false;
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}

// ------------------------------------------------------------ CBaseInputPin

CBaseInputPin::CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                             LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() { SafeRelease(m_pAllocator); }

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  // IMemInputPin is a second base class, so the cast picks the right subobject; other interfaces
  // are left to CBasePin.
  if (riid == __uuidof(IMemInputPin)) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

// Creates the allocator on first request and then returns the same one until NotifyAllocator or
// BreakConnect replaces or drops it.
STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
  CheckPointer(ppAllocator, E_POINTER);
  CAutoLock lock(m_pLock);
  if (!m_pAllocator) {
    HRESULT hr = CreateMemoryAllocator(&m_pAllocator);
    if (FAILED(hr)) return hr;
  }
  *ppAllocator = m_pAllocator;
  // One reference stays with the pin and this one belongs to the caller.
  m_pAllocator->AddRef();
  return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  CheckPointer(pAllocator, E_POINTER);
  CAutoLock lock(m_pLock);
  // AddRef has to come before the release: the output pin often hands back the very allocator it
  // got from GetAllocator, and releasing first could destroy it.
  pAllocator->AddRef();
  SafeRelease(m_pAllocator);
  m_pAllocator = pAllocator;
  m_bReadOnly = static_cast<BYTE>(bReadOnly ? TRUE : FALSE);
  return S_OK;
}

// States no wishes. DecideAllocator ignores this result and goes on with its zeroed properties and
// an alignment of 1.
STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

// The order decides what the caller sees: a flush gives S_FALSE even when a runtime error is also
// set. S_FALSE passes a SUCCEEDED test, so callers must compare with S_OK, as Receive does.
HRESULT CBaseInputPin::CheckStreaming() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (m_bFlushing) return S_FALSE;
  if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

// Checks the state, records the sample's properties in m_SampleProps and handles a type change. It
// does not process the data: a derived pin calls this first and goes on only when the result is
// S_OK.
STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample) {
  CheckPointer(pSample, E_POINTER);
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;

  IMediaSample2* sample2 = nullptr;
  if (SUCCEEDED(pSample->QueryInterface(__uuidof(IMediaSample2), reinterpret_cast<void**>(&sample2))) && sample2) {
    // IMediaSample2 delivers all properties in one call. The branch below gathers the same
    // information from the older interface piece by piece.
    hr = sample2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE*>(&m_SampleProps));
    sample2->Release();
    if (FAILED(hr)) return hr;
  } else {
    m_SampleProps = {};
    m_SampleProps.cbData = sizeof(m_SampleProps);
    hr = pSample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop);
    // GetTime has three outcomes: S_OK sets both flags, a success code for a missing stop time
    // sets only AM_SAMPLE_TIMEVALID, and a failure sets neither. A sample without times is still
    // accepted, since this hr is not returned.
    if (SUCCEEDED(hr)) m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
    if (hr == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_STOPVALID;
    if (pSample->IsSyncPoint() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
    if (pSample->IsPreroll() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_PREROLL;
    if (pSample->IsDiscontinuity() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
    AM_MEDIA_TYPE* pmt = nullptr;
    if (pSample->GetMediaType(&pmt) == S_OK && pmt) {
      // Only the flag is needed here; the type is checked below.
      m_SampleProps.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
      DeleteMediaType(pmt);
    }
    pSample->GetPointer(&m_SampleProps.pbBuffer);
    m_SampleProps.lActual = pSample->GetActualDataLength();
    m_SampleProps.cbBuffer = pSample->GetSize();
  }

  if (m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
    AM_MEDIA_TYPE* pmt = nullptr;
    // Fetches the type anew, because the branch above has already freed its copy.
    HRESULT typeHr = pSample->GetMediaType(&pmt);
    bool accepted = false;
    if (typeHr == S_OK && pmt) {
      CMediaType mt(*pmt);
      // Only S_OK accepts; S_FALSE from CheckMediaType is a refusal. The pin's stored media type
      // is not changed here, so a derived pin must read the new one itself.
      accepted = CheckMediaType(&mt) == S_OK;
      DeleteMediaType(pmt);
    }
    if (!accepted) {
      // A type we cannot take mid-stream ends this stream with an error.
      m_bRunTimeError = true;
      // The flag is set first, so samples arriving from now on get VFW_E_RUNTIME_ERROR. It stays
      // until EndFlush or Inactive clears it.
      EndOfStream();
      m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
      return VFW_E_INVALIDMEDIATYPE;
    }
  }
  return S_OK;
}

// The count doubles as the index of the next sample. With 3 samples and S_FALSE on the second, it
// returns S_FALSE with a count of 1 and the third is not tried. A count of zero or less returns
// S_OK.
STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) {
  CheckPointer(pSamples, E_POINTER);
  CheckPointer(nSamplesProcessed, E_POINTER);
  HRESULT hr = S_OK;
  *nSamplesProcessed = 0;
  while (nSamples-- > 0) {
    hr = Receive(pSamples[*nSamplesProcessed]);
    if (hr != S_OK) break;
    ++*nSamplesProcessed;
  }
  return hr;
}

// Receive may block if any connected downstream pin may, so the question is passed on through the
// filter's output pins. Anything but a clear S_FALSE counts as blocking, failures included.
STDMETHODIMP CBaseInputPin::ReceiveCanBlock() {
  int pins = m_pFilter->GetPinCount();
  int outputPins = 0;
  for (int i = 0; i < pins; ++i) {
    CBasePin* pin = m_pFilter->GetPin(i);
    PIN_DIRECTION dir;
    if (!pin || FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
    // Counted before the connection check, so a filter whose outputs are all unconnected answers
    // S_FALSE.
    ++outputPins;
    IPin* connected = pin->GetConnected();
    if (!connected) continue;
    IMemInputPin* input = nullptr;
    if (SUCCEEDED(connected->QueryInterface(__uuidof(IMemInputPin), reinterpret_cast<void**>(&input))) && input) {
      HRESULT hr = input->ReceiveCanBlock();
      input->Release();
      if (hr != S_FALSE) return S_OK;
    } else {
      // A downstream pin we cannot ask may block.
      return S_OK;
    }
  }
  // With no outputs the samples end in this filter, which may hold them, as a renderer does, so
  // the answer is S_OK.
  return outputPins == 0 ? S_OK : S_FALSE;
}

// Makes CheckStreaming return S_FALSE from here on. It only marks this pin; passing the flush
// downstream is left to the filter.
STDMETHODIMP CBaseInputPin::BeginFlush() {
  CAutoLock lock(m_pLock);
  m_bFlushing = TRUE;
  return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush() {
  CAutoLock lock(m_pLock);
  m_bFlushing = FALSE;
  // A flush also ends the error state, so a stream stopped by a refused type can start again with
  // new samples.
  m_bRunTimeError = false;
  return S_OK;
}

STDMETHODIMP CBaseInputPin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

// A sink set on this pin takes precedence over the upstream pin. Upstream is asked through the
// connected output pin, and VFW_E_NOT_FOUND means nobody was there to take the message.
HRESULT CBaseInputPin::PassNotify(Quality& q) {
  if (m_pQSink) return m_pQSink->Notify(m_pFilter, q);
  if (!m_Connected) return VFW_E_NOT_FOUND;
  IQualityControl* upstream = nullptr;
  HRESULT hr = m_Connected->QueryInterface(__uuidof(IQualityControl), reinterpret_cast<void**>(&upstream));
  if (FAILED(hr) || !upstream) return VFW_E_NOT_FOUND;
  hr = upstream->Notify(m_pFilter, q);
  upstream->Release();
  return hr;
}

// A failed Decommit keeps the allocator. With none held there is nothing to undo, and the call
// succeeds.
HRESULT CBaseInputPin::BreakConnect() {
  if (m_pAllocator) {
    HRESULT hr = m_pAllocator->Decommit();
    if (FAILED(hr)) return hr;
    SafeRelease(m_pAllocator);
  }
  return S_OK;
}

// Decommits the allocator when streaming stops, which also ends a flush that was still open.
// Without an allocator it returns VFW_E_NO_ALLOCATOR, though the error flag is already cleared.
HRESULT CBaseInputPin::Inactive() {
  m_bRunTimeError = false;
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  m_bFlushing = FALSE;
  return m_pAllocator->Decommit();
}
