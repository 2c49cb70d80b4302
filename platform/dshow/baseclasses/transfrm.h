// CTransformFilter: one input, one output, each input sample transformed into
// a sample of the output's allocator. Derived filters supply CheckInputType,
// CheckTransform, DecideBufferSize, GetMediaType and Transform.
//
// Locks: m_csFilter (the filter lock) for state and connections, then
// m_csReceive for the streaming path; Stop takes them in that order so that
// no sample is in Transform once the filter is stopped.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/baseclasses/ctlutil.h"

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
 public:
  CTransformInputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr, LPCWSTR pName);

  STDMETHODIMP QueryId(LPWSTR* Id) override { return AMGetWideString(L"In", Id); }
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT CheckMediaType(const CMediaType* mtIn) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  HRESULT CheckStreaming() override;

 protected:
  CTransformFilter* m_pTransformFilter;
};

class CTransformOutputPin : public CBaseOutputPin {
 public:
  CTransformOutputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr, LPCWSTR pName);
  ~CTransformOutputPin() override;

  // IMediaSeeking and IMediaPosition pass through to the pin upstream of the
  // input, so a graph seeks a source through the transform.
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP QueryId(LPWSTR* Id) override { return AMGetWideString(L"Out", Id); }
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT CheckMediaType(const CMediaType* mtOut) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  // A quality message from downstream: the filter may act on it, else it
  // goes on upstream.
  STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

 protected:
  CTransformFilter* m_pTransformFilter;
  CPosPassThru* m_pPosition = nullptr;
};

class CTransformFilter : public CBaseFilter {
 public:
  CTransformFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid);
  ~CTransformFilter() override;

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;
  STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;

  // What a derived filter provides.
  virtual HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut);
  virtual HRESULT CheckInputType(const CMediaType* mtIn) = 0;
  virtual HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) = 0;
  virtual HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) = 0;
  virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) = 0;

  // Hooks with defaults.
  virtual HRESULT StartStreaming() { return S_OK; }
  virtual HRESULT StopStreaming() { return S_OK; }
  virtual HRESULT AlterQuality(Quality) { return S_FALSE; }
  virtual HRESULT SetMediaType(PIN_DIRECTION, const CMediaType*) { return S_OK; }
  virtual HRESULT CheckConnect(PIN_DIRECTION, IPin*) { return S_OK; }
  virtual HRESULT BreakConnect(PIN_DIRECTION) { return S_OK; }
  virtual HRESULT CompleteConnect(PIN_DIRECTION, IPin*) { return S_OK; }
  virtual HRESULT Receive(IMediaSample* pSample);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

  CCritSec* pStateLock() { return &m_csFilter; }

 protected:
  friend class CTransformInputPin;
  friend class CTransformOutputPin;

  HRESULT InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample);

  BOOL m_bEOSDelivered = FALSE;
  // Set by the streaming thread as samples pass and cleared by Pause on the
  // application's: a filter leaving Run for Pause still receives.
  std::atomic<BOOL> m_bSampleSkipped = FALSE;
  std::atomic<BOOL> m_bQualityChanged = FALSE;
  CCritSec m_csFilter;
  CCritSec m_csReceive;
  CTransformInputPin* m_pInput = nullptr;
  CTransformOutputPin* m_pOutput = nullptr;
  // The pins are made at the first GetPin, which the graph's threads may
  // call at once (a state query while the graph is being built): made twice,
  // one pair would be lost.
  std::mutex m_pinsMade;
};
