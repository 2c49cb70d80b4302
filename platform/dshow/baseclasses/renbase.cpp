#include "platform/dshow/baseclasses/renbase.h"

#include <algorithm>
#include <cwchar>

#include "platform/threads/threads.h"
#include "platform/threads/timeapi.h"

// ------------------------------------------------------------ CBaseRenderer

CBaseRenderer::CBaseRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(pName, pUnk, &m_InterfaceLock, RenderClass),
      m_RenderEvent(FALSE, phr),
      m_ThreadSignal(TRUE, phr),
      m_evComplete(TRUE, phr),
      m_ReceiveIdle(TRUE, phr) {
  Ready();
  m_ReceiveIdle.Set();
}

CBaseRenderer::~CBaseRenderer() {
  ResetEndOfStreamTimer();
  StopStreaming();
  ClearPendingSample();
  delete m_pPosition;
  delete m_pInputPin;
}

STDMETHODIMP CBaseRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == __uuidof(IMediaPosition) || riid == __uuidof(IMediaSeeking)) return GetMediaPositionInterface(riid, ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseRenderer::GetMediaPositionInterface(REFIID riid, void** ppv) {
  CAutoLock lock(&m_InterfaceLock);
  if (!m_pPosition) {
    HRESULT hr = S_OK;
    // Aggregated into the renderer: its interfaces answer for the filter.
    auto* position = new CRendererPosPassThru(L"Renderer position", GetOwner(), &hr, GetPin(0));
    if (FAILED(hr)) {
      delete position;
      return hr;
    }
    __atomic_store_n(&m_pPosition, position, __ATOMIC_RELEASE);
  }
  return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
}

void CBaseRenderer::RegisterPosition(IMediaSample* pMediaSample) {
  CRendererPosPassThru* position = Position();
  if (!position) return;
  LONGLONG mediaStart = 0, mediaEnd = 0;
  REFERENCE_TIME start = 0, stop = 0;
  if (pMediaSample->GetMediaTime(&mediaStart, &mediaEnd) == S_OK) {
    position->RegisterMediaTime(mediaStart, mediaEnd);
  } else if (SUCCEEDED(pMediaSample->GetTime(&start, &stop))) {
    // Sample times count from the segment's start, at the segment's rate.
    REFERENCE_TIME segment = m_pInputPin->CurrentStartTime();
    double rate = m_pInputPin->CurrentRate();
    position->RegisterMediaTime(segment + static_cast<LONGLONG>(start * rate),
                                   segment + static_cast<LONGLONG>(stop * rate));
  }
}

CBasePin* CBaseRenderer::GetPin(int n) {
  // Its own lock, not the filter lock: rendering holds the filter lock while a
  // sample waits, and the graph walks the pins before it changes state.
  CAutoLock lock(&m_ObjectCreationLock);
  if (n != 0) return nullptr;
  if (!m_pInputPin) {
    HRESULT hr = S_OK;
    m_pInputPin = new CRendererInputPin(this, &hr, L"In");
  }
  return m_pInputPin;
}

STDMETHODIMP CBaseRenderer::FindPin(LPCWSTR Id, IPin** ppPin) {
  CheckPointer(ppPin, E_POINTER);
  CheckPointer(Id, E_POINTER);
  if (wcscmp(Id, L"In") != 0) {
    *ppPin = nullptr;
    return VFW_E_NOT_FOUND;
  }
  *ppPin = GetPin(0);
  (*ppPin)->AddRef();
  return S_OK;
}

BOOL CBaseRenderer::HaveCurrentSample() {
  CAutoLock lock(&m_RendererLock);
  return m_pMediaSample != nullptr;
}

IMediaSample* CBaseRenderer::GetCurrentSample() {
  CAutoLock lock(&m_RendererLock);
  if (m_pMediaSample) m_pMediaSample->AddRef();
  return m_pMediaSample;
}

HRESULT CBaseRenderer::GetSampleTimes(IMediaSample* pMediaSample, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime) {
  HRESULT hr = pMediaSample->GetTime(pStartTime, pEndTime);
  if (FAILED(hr)) return S_OK;  // no time stamp: render at once
  if (*pEndTime < *pStartTime) return VFW_E_START_TIME_AFTER_END;
  if (!m_pClock) return S_OK;
  return ShouldDrawSampleNow(pMediaSample, pStartTime, pEndTime);
}

BOOL CBaseRenderer::ScheduleSample(IMediaSample* pMediaSample) {
  REFERENCE_TIME start = 0, end = 0;
  HRESULT hr = GetSampleTimes(pMediaSample, &start, &end);
  if (FAILED(hr)) return FALSE;
  if (hr == S_OK || !m_pClock) {
    m_RenderEvent.Set();
    return TRUE;
  }
  hr = m_pClock->AdviseTime(m_tStart.m_time, start, reinterpret_cast<HEVENT>(static_cast<HANDLE>(m_RenderEvent)),
                            &m_dwAdvise);
  if (FAILED(hr)) {
    // A time before the clock's start: it is due now.
    m_dwAdvise = 0;
    m_RenderEvent.Set();
  }
  return TRUE;
}

void CBaseRenderer::CancelNotification() {
  if (m_dwAdvise) {
    if (m_pClock) m_pClock->Unadvise(m_dwAdvise);
    m_dwAdvise = 0;
  }
  m_RenderEvent.Reset();
}

void CBaseRenderer::SourceThreadCanWait(BOOL bCanWait) {
  if (bCanWait) {
    m_ThreadSignal.Reset();
  } else {
    m_ThreadSignal.Set();
  }
}

void CBaseRenderer::WaitForReceiveToComplete() { m_ReceiveIdle.Wait(INFINITE); }

HRESULT CBaseRenderer::ClearPendingSample() {
  CAutoLock lock(&m_RendererLock);
  SafeRelease(m_pMediaSample);
  return S_OK;
}

void CBaseRenderer::ResetEndOfStream() {
  ResetEndOfStreamTimer();
  CAutoLock lock(&m_RendererLock);
  m_bEOS = FALSE;
  m_bEOSDelivered = FALSE;
  m_SignalTime = 0;
}

HRESULT CBaseRenderer::CompleteStateChange(FILTER_STATE OldState) {
  if (!m_pInputPin || !m_pInputPin->IsConnected()) {
    Ready();
    return S_OK;
  }
  if (IsEndOfStream()) {
    Ready();
    return S_OK;
  }
  if (HaveCurrentSample() && OldState != State_Stopped) {
    Ready();
    return S_OK;
  }
  NotReady();
  return S_FALSE;
}

HRESULT CBaseRenderer::StartStreaming() {
  CAutoLock lock(&m_RendererLock);
  if (m_bStreaming) return S_OK;
  m_bStreaming = TRUE;
  OnStartStreaming();
  if (m_pMediaSample) {
    if (!ScheduleSample(m_pMediaSample)) m_RenderEvent.Set();
  }
  // An end of stream that came while paused is due now, or at its time.
  if (!m_pMediaSample) return SendEndOfStream();
  return S_OK;
}

HRESULT CBaseRenderer::StopStreaming() {
  CAutoLock lock(&m_RendererLock);
  if (m_bStreaming) {
    m_bStreaming = FALSE;
    OnStopStreaming();
  }
  return S_OK;
}

STDMETHODIMP CBaseRenderer::Stop() {
  CAutoLock lock(&m_InterfaceLock);
  if (m_State == State_Stopped) return S_OK;
  GetPin(0);
  if (!m_pInputPin->IsConnected()) {
    m_State = State_Stopped;
    return S_OK;
  }
  CBaseFilter::Stop();
  // Release a Receive waiting for its time, and let it leave.
  SourceThreadCanWait(FALSE);
  {
    CAutoLock r(&m_RendererLock);
    CancelNotification();
  }
  WaitForReceiveToComplete();
  StopStreaming();
  ResetEndOfStream();
  ClearPendingSample();
  Ready();
  m_bAbort = FALSE;
  return S_OK;
}

STDMETHODIMP CBaseRenderer::Pause() {
  CAutoLock lock(&m_InterfaceLock);
  FILTER_STATE old = m_State;
  if (m_State == State_Paused) return CompleteStateChange(State_Paused);
  GetPin(0);
  if (!m_pInputPin->IsConnected()) {
    m_State = State_Paused;
    return CompleteStateChange(State_Paused);
  }
  HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) {
    NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
  }
  StopStreaming();
  SourceThreadCanWait(TRUE);
  {
    CAutoLock r(&m_RendererLock);
    CancelNotification();
  }
  if (old == State_Stopped) {
    m_bAbort = FALSE;
    ClearPendingSample();
  }
  return CompleteStateChange(old);
}

STDMETHODIMP CBaseRenderer::Run(REFERENCE_TIME StartTime) {
  CAutoLock lock(&m_InterfaceLock);
  FILTER_STATE old = m_State;
  if (old == State_Running) return S_OK;
  GetPin(0);
  if (!m_pInputPin->IsConnected()) {
    // Nothing will ever be rendered: the stream is complete at once.
    NotifyEvent(EC_COMPLETE, S_OK, 0);
    m_State = State_Running;
    return S_OK;
  }
  Ready();
  HRESULT hr = CBaseFilter::Run(StartTime);
  if (FAILED(hr)) {
    NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
  }
  SourceThreadCanWait(TRUE);
  StartStreaming();
  return S_OK;
}

STDMETHODIMP CBaseRenderer::GetState(DWORD dwMSecs, FILTER_STATE* State) {
  CheckPointer(State, E_POINTER);
  if (!m_evComplete.Wait(dwMSecs)) {
    *State = m_State;
    return VFW_S_STATE_INTERMEDIATE;
  }
  *State = m_State;
  return S_OK;
}

HRESULT CBaseRenderer::BreakConnect() {
  CAutoLock lock(&m_InterfaceLock);
  ClearPendingSample();
  ResetEndOfStream();
  return S_OK;
}

HRESULT CBaseRenderer::Inactive() {
  if (CRendererPosPassThru* position = Position()) position->ResetMediaTime();
  ClearPendingSample();
  return S_OK;
}

HRESULT CBaseRenderer::PrepareReceive(IMediaSample* pMediaSample) {
  CAutoLock lock(&m_InterfaceLock);
  m_bInReceive = TRUE;
  m_ReceiveIdle.Reset();
  HRESULT hr = m_pInputPin->CBaseInputPin::Receive(pMediaSample);
  if (hr != S_OK) {
    m_bInReceive = FALSE;
    m_ReceiveIdle.Set();
    return hr == S_FALSE ? S_FALSE : (FAILED(hr) ? hr : E_FAIL);
  }
  if (m_pInputPin->SampleProps()->pMediaType) {
    CMediaType mt(*m_pInputPin->SampleProps()->pMediaType);
    hr = m_pInputPin->SetMediaType(&mt);
    if (FAILED(hr)) {
      m_bInReceive = FALSE;
      m_ReceiveIdle.Set();
      return hr;
    }
  }

  CAutoLock r(&m_RendererLock);
  if (m_pMediaSample || m_bEOS || m_bAbort) {
    // One sample at a time, and none after the end of the stream.
    m_bInReceive = FALSE;
    m_ReceiveIdle.Set();
    return E_UNEXPECTED;
  }
  if (m_bStreaming && !ScheduleSample(pMediaSample)) {
    m_bInReceive = FALSE;
    m_ReceiveIdle.Set();
    return VFW_E_SAMPLE_REJECTED;
  }
  REFERENCE_TIME start = 0, end = 0;
  if (SUCCEEDED(pMediaSample->GetTime(&start, &end))) m_SignalTime = end;
  m_pMediaSample = pMediaSample;
  m_pMediaSample->AddRef();
  return S_OK;
}

HRESULT CBaseRenderer::WaitForRenderTime() {
  HANDLE handles[2] = {m_ThreadSignal, m_RenderEvent};
  OnWaitStart();
  DWORD result = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  OnWaitEnd();
  return result == WAIT_OBJECT_0 + 1 ? S_OK : VFW_E_STATE_CHANGED;
}

HRESULT CBaseRenderer::Receive(IMediaSample* pSample) {
  CheckPointer(pSample, E_POINTER);
  HRESULT hr = PrepareReceive(pSample);
  if (FAILED(hr)) return hr == VFW_E_SAMPLE_REJECTED ? S_OK : hr;
  if (hr == S_FALSE) return S_FALSE;  // flushing

  if (m_State == State_Paused) {
    PrepareRender();
    OnReceiveFirstSample(pSample);
    // Pause is complete now that a sample is here.
    Ready();
  }

  hr = WaitForRenderTime();
  if (FAILED(hr)) {
    m_bInReceive = FALSE;
    m_ReceiveIdle.Set();
    return S_OK;
  }
  PrepareRender();
  m_bInReceive = FALSE;
  m_ReceiveIdle.Set();

  CAutoLock lock(&m_InterfaceLock);
  if (m_State == State_Stopped) return S_OK;
  CAutoLock r(&m_RendererLock);
  if (!m_pMediaSample) return S_OK;  // flushed while waiting
  RegisterPosition(m_pMediaSample);
  OnRenderStart(m_pMediaSample);
  DoRenderSample(m_pMediaSample);
  OnRenderEnd(m_pMediaSample);
  m_dwAdvise = 0;
  SafeRelease(m_pMediaSample);
  // An end of stream that arrived while this sample waited is due after it.
  SendEndOfStream();
  return S_OK;
}

HRESULT CBaseRenderer::EndOfStream() {
  if (m_State == State_Stopped) return S_OK;
  CAutoLock r(&m_RendererLock);
  m_bEOS = TRUE;
  // A sample still waiting for its time sends the end of stream after it.
  if (m_pMediaSample) return S_OK;
  // A pause that waits for data is complete: none will come.
  Ready();
  // While paused (a seek pauses first) completion would come too early: Run
  // sends it when streaming starts.
  if (m_bStreaming) SendEndOfStream();
  return S_OK;
}

HRESULT CBaseRenderer::SendEndOfStream() {
  {
    CAutoLock r(&m_RendererLock);
    if (!m_bEOS || m_bEOSDelivered || m_EndOfStreamTimer || !m_bStreaming || m_pMediaSample) return S_OK;
    if (m_pClock) {
      REFERENCE_TIME now = 0;
      m_pClock->GetTime(&now);
      const REFERENCE_TIME remaining = m_tStart.m_time + m_SignalTime - now;
      if (remaining > 0) {
        // Rounded up, and the timer's callback looks at the clock again, so
        // that completion never comes before the last sample has ended.
        const REFERENCE_TIME delay = (remaining + 9999) / 10000;
        m_EndOfStreamTimer = timeSetEvent(static_cast<UINT>(std::min<REFERENCE_TIME>(delay, 0x7FFFFFFF)), 1,
                                          &CBaseRenderer::EndOfStreamTimer, reinterpret_cast<DWORD_PTR>(this),
                                          TIME_ONESHOT | TIME_CALLBACK_FUNCTION);
        if (m_EndOfStreamTimer) return S_OK;
      }
    }
  }
  // Outside this function's own hold of the renderer lock: the position
  // pass-through asks the upstream pin (under the filter lock), and on the
  // timer's thread nothing else holds the renderer lock either, so the lock
  // order stays filter lock before renderer lock. NotifyEndOfStream looks at
  // the state again under the lock.
  return NotifyEndOfStream();
}

void CALLBACK CBaseRenderer::EndOfStreamTimer(UINT uID, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR) {
  reinterpret_cast<CBaseRenderer*>(dwUser)->TimerCallback(uID);
}

void CBaseRenderer::TimerCallback(UINT timer) {
  {
    CAutoLock r(&m_RendererLock);
    // A timer cancelled while this callback waited for the lock does nothing.
    if (m_EndOfStreamTimer != timer) return;
    m_EndOfStreamTimer = 0;
    m_EndOfStreamTimerFired = timer;
  }
  // Without the renderer lock: this thread does not hold the filter lock,
  // which the end of the stream may take (see SendEndOfStream).
  SendEndOfStream();
}

void CBaseRenderer::ResetEndOfStreamTimer() {
  UINT timer = 0, fired = 0;
  {
    CAutoLock r(&m_RendererLock);
    timer = m_EndOfStreamTimer;
    m_EndOfStreamTimer = 0;
    fired = m_EndOfStreamTimerFired;
    m_EndOfStreamTimerFired = 0;
  }
  if (timer) timeKillEvent(timer);
  // A callback that took its timer before this may still be sending
  // EC_COMPLETE: killing its (spent) timer waits until it has returned. On
  // the timer's own thread it does not wait.
  if (fired) timeKillEvent(fired);
}

HRESULT CBaseRenderer::NotifyEndOfStream() {
  {
    CAutoLock r(&m_RendererLock);
    if (!m_bStreaming || !m_bEOS || m_bEOSDelivered) return S_OK;
    m_bEOSDelivered = TRUE;
  }
  if (CRendererPosPassThru* position = Position()) position->EOS();
  return NotifyEvent(EC_COMPLETE, S_OK, 0);
}

HRESULT CBaseRenderer::BeginFlush() {
  if (m_State == State_Paused) NotReady();
  SourceThreadCanWait(FALSE);
  {
    CAutoLock r(&m_RendererLock);
    CancelNotification();
  }
  ClearPendingSample();
  WaitForReceiveToComplete();
  return S_OK;
}

HRESULT CBaseRenderer::EndFlush() {
  ResetEndOfStream();
  SourceThreadCanWait(TRUE);
  return S_OK;
}

// ------------------------------------------------------------ CRendererInputPin

CRendererInputPin::CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR pPinName)
    : CBaseInputPin(L"Renderer pin", pRenderer, &pRenderer->m_InterfaceLock, phr, pPinName), m_pRenderer(pRenderer) {}

STDMETHODIMP CRendererInputPin::EndOfStream() {
  CAutoLock lock(&m_pRenderer->m_InterfaceLock);
  CAutoLock r(&m_pRenderer->m_RendererLock);
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  hr = m_pRenderer->EndOfStream();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::EndOfStream();
}

STDMETHODIMP CRendererInputPin::BeginFlush() {
  CAutoLock lock(&m_pRenderer->m_InterfaceLock);
  CBaseInputPin::BeginFlush();
  return m_pRenderer->BeginFlush();
}

STDMETHODIMP CRendererInputPin::EndFlush() {
  CAutoLock lock(&m_pRenderer->m_InterfaceLock);
  HRESULT hr = m_pRenderer->EndFlush();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::EndFlush();
}

STDMETHODIMP CRendererInputPin::Receive(IMediaSample* pSample) { return m_pRenderer->Receive(pSample); }

HRESULT CRendererInputPin::BreakConnect() {
  HRESULT hr = m_pRenderer->BreakConnect();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = m_pRenderer->CompleteConnect(pReceivePin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT CRendererInputPin::SetMediaType(const CMediaType* pmt) {
  HRESULT hr = CBaseInputPin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  return m_pRenderer->SetMediaType(pmt);
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* pmt) { return m_pRenderer->CheckMediaType(pmt); }

HRESULT CRendererInputPin::Active() { return m_pRenderer->Active(); }

HRESULT CRendererInputPin::Inactive() {
  m_bRunTimeError = false;
  return m_pRenderer->Inactive();
}
