// CBaseRenderer and its input pin.
//
// Each sample is held as "the current sample" and rendered at its start time
// on the filter's clock (through AdviseTime), on the thread that delivered
// it. Pausing from stopped completes only once a sample (or end of stream)
// has arrived: until then GetState answers VFW_S_STATE_INTERMEDIATE. When
// the stream ends while running, EC_COMPLETE is sent once the last sample's
// end time has been reached: SendEndOfStream runs after each rendered
// sample, at the end of the stream and when streaming starts with the end of
// the stream pending, and sends it at once or from a one-shot timer at that
// time. A renderer that knows better when its last sample has been heard
// (an audio device draining its buffer) overrides SendEndOfStream.
//
// Locks: m_InterfaceLock (the filter lock) before m_RendererLock. Receive
// holds neither while it waits for the render time; Stop and BeginFlush wake
// that wait through m_ThreadSignal. SendEndOfStream runs with both held,
// except from the timer, which holds neither: the end of the stream reaches
// the position pass-through, which may take the filter lock, so the timer's
// thread must not hold m_RendererLock then.
#pragma once

#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/baseclasses/ctlutil.h"

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
 public:
  CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR Name);

  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP Receive(IMediaSample* pMediaSample) override;
  STDMETHODIMP QueryId(LPWSTR* Id) override { return AMGetWideString(L"In", Id); }

  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT Active() override;
  HRESULT Inactive() override;

 protected:
  CBaseRenderer* m_pRenderer;
};

class CBaseRenderer : public CBaseFilter {
 public:
  CBaseRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
  ~CBaseRenderer() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;

  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME StartTime) override;
  STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;

  // What a derived renderer provides.
  virtual HRESULT CheckMediaType(const CMediaType*) = 0;
  virtual HRESULT DoRenderSample(IMediaSample* pMediaSample) = 0;

  // Hooks.
  virtual HRESULT SetMediaType(const CMediaType*) { return S_OK; }
  virtual HRESULT CompleteConnect(IPin*) { return S_OK; }
  virtual HRESULT BreakConnect();
  virtual void OnReceiveFirstSample(IMediaSample*) {}
  virtual void OnRenderStart(IMediaSample*) {}
  virtual void OnRenderEnd(IMediaSample*) {}
  virtual HRESULT OnStartStreaming() { return S_OK; }
  virtual HRESULT OnStopStreaming() { return S_OK; }
  virtual void OnWaitStart() {}
  virtual void OnWaitEnd() {}
  virtual void PrepareRender() {}
  // S_OK: draw now; S_FALSE: schedule against the clock; an error drops it.
  virtual HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) { return S_FALSE; }
  virtual HRESULT GetSampleTimes(IMediaSample* pMediaSample, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime);

  // Streaming entry points, called by the input pin.
  virtual HRESULT Receive(IMediaSample* pMediaSample);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive();

  // With m_RendererLock held: sends EC_COMPLETE through NotifyEndOfStream
  // once the end of the stream is due, if it is flagged, not yet delivered
  // and no sample is pending.
  virtual HRESULT SendEndOfStream();
  HRESULT NotifyEndOfStream();

  BOOL HaveCurrentSample();
  IMediaSample* GetCurrentSample();
  BOOL IsEndOfStream() { return m_bEOS; }
  BOOL IsEndOfStreamDelivered() { return m_bEOSDelivered; }
  BOOL IsStreaming() { return m_bStreaming; }
  CCritSec* GetInterfaceLock() { return &m_InterfaceLock; }
  CCritSec* GetRendererLock() { return &m_RendererLock; }

 protected:
  friend class CRendererInputPin;

  HRESULT PrepareReceive(IMediaSample* pMediaSample);
  BOOL ScheduleSample(IMediaSample* pMediaSample);
  HRESULT WaitForRenderTime();
  HRESULT CompleteStateChange(FILTER_STATE OldState);
  HRESULT StartStreaming();
  HRESULT StopStreaming();
  HRESULT ClearPendingSample();
  void CancelNotification();
  void SourceThreadCanWait(BOOL bCanWait);
  void WaitForReceiveToComplete();
  void Ready() { m_evComplete.Set(); }
  void NotReady() { m_evComplete.Reset(); }
  void ResetEndOfStream();
  // Cancels a pending end-of-stream timer and waits out a callback of it
  // still delivering the end, so that the sink and the renderer may go once it
  // returns; never called with m_RendererLock held, because that callback
  // takes it.
  void ResetEndOfStreamTimer();
  static void CALLBACK EndOfStreamTimer(UINT uID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);
  void TimerCallback(UINT timer);

  // Made on the first request for IMediaSeeking or IMediaPosition.
  HRESULT GetMediaPositionInterface(REFIID riid, void** ppv);
  void RegisterPosition(IMediaSample* pMediaSample);
  // The pass-through as published by GetMediaPositionInterface, which makes
  // it under the interface lock while streaming threads, which must not take
  // that lock, may already read it.
  CRendererPosPassThru* Position() const { return __atomic_load_n(&m_pPosition, __ATOMIC_ACQUIRE); }

  CRendererInputPin* m_pInputPin = nullptr;
  CRendererPosPassThru* m_pPosition = nullptr;
  CCritSec m_InterfaceLock;
  CCritSec m_RendererLock;
  CCritSec m_ObjectCreationLock;  // creation of the input pin only
  CAMEvent m_RenderEvent;         // the clock sets it at the render time
  CAMEvent m_ThreadSignal;        // set to release a waiting Receive
  CAMEvent m_evComplete;          // set while the current state is complete
  CAMEvent m_ReceiveIdle;         // set while no Receive is in progress
  BOOL m_bAbort = FALSE;
  BOOL m_bStreaming = FALSE;
  DWORD_PTR m_dwAdvise = 0;
  IMediaSample* m_pMediaSample = nullptr;
  BOOL m_bEOS = FALSE;
  BOOL m_bEOSDelivered = FALSE;
  REFERENCE_TIME m_SignalTime = 0;
  UINT m_EndOfStreamTimer = 0;  // the one-shot timer that will send EC_COMPLETE
  UINT m_EndOfStreamTimerFired = 0;  // the last one whose callback began
  BOOL m_bInReceive = FALSE;
};
