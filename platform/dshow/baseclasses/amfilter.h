// Filters and pins: CBaseFilter, CBasePin, CBaseInputPin, CBaseOutputPin and
// the pin and media-type enumerators.
//
// Locks: every filter has one filter lock (m_pLock, shared with its pins)
// taken for state changes and connections. Streaming calls (Receive,
// EndOfStream) do not take it; filters that stream keep a separate receive
// lock, and always take the filter lock before the receive lock.
//
// A filter holds its graph and the graph's event sink without references:
// the graph owns the filter, and a reference back would keep both alive.
#pragma once

#include <atomic>
#include <string>

#include "platform/dshow/baseclasses/allocator.h"
#include "platform/dshow/baseclasses/combase.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/baseclasses/reftime.h"
#include "platform/dshow/baseclasses/setup.h"
#include "platform/dshow/baseclasses/wxutil.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/strmif.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
 public:
  CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid);
  CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr);
  ~CBaseFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IPersist
  STDMETHODIMP GetClassID(CLSID* pClsID) override;

  // IMediaFilter
  STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  // The time of the stream: the clock's time less the start time given to Run.
  virtual HRESULT StreamTime(CRefTime& rtStream);
  BOOL IsActive() {
    CAutoLock lock(m_pLock);
    return m_State != State_Stopped;
  }
  BOOL IsStopped() { return m_State == State_Stopped; }

  // IBaseFilter
  STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
  STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
  STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;

  // IAMovieSetup: registration through the library's template table.
  STDMETHODIMP Register() override;
  STDMETHODIMP Unregister() override;
  virtual const AMOVIESETUP_FILTER* GetSetupData() { return nullptr; }

  // Sends an event to the graph; EC_COMPLETE carries this filter as its
  // second parameter, as the graph expects.
  HRESULT NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);
  IFilterGraph* GetFilterGraph() { return m_pGraph; }
  // Asks the graph to reconnect `pPin` (with `pmt` when given).
  HRESULT ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE* pmt);

  virtual LONG GetPinVersion() { return m_PinVersion; }
  void IncrementPinVersion() { ++m_PinVersion; }
  virtual int GetPinCount() = 0;
  virtual CBasePin* GetPin(int n) = 0;

 protected:
  friend class CBasePin;

  // Changed under the filter lock; read without it by the streaming threads
  // (CheckStreaming, a renderer's Receive, a renderer's own output thread),
  // hence atomic.
  std::atomic<FILTER_STATE> m_State{State_Stopped};
  IReferenceClock* m_pClock = nullptr;
  CRefTime m_tStart;
  CLSID m_clsid;
  CCritSec* m_pLock;
  WCHAR* m_pName = nullptr;
  IFilterGraph* m_pGraph = nullptr;
  IMediaEventSink* m_pSink = nullptr;
  LONG m_PinVersion = 1;
};

class CBasePin : public CUnknown, public IPin, public IQualityControl {
 public:
  CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
           PIN_DIRECTION dir);
  ~CBasePin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // A pin lives as long as its filter: references go to the filter.
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override;
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;

  // IPin
  STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP Disconnect() override;
  STDMETHODIMP ConnectedTo(IPin** pPin) override;
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
  STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
  STDMETHODIMP QueryId(LPWSTR* Id) override;
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
  STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  // IQualityControl
  STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;
  STDMETHODIMP SetSink(IQualityControl* piqc) override;

  // Connection hooks for derived pins.
  virtual HRESULT CheckMediaType(const CMediaType*) = 0;
  virtual HRESULT SetMediaType(const CMediaType* pmt);
  virtual HRESULT CheckConnect(IPin* pPin);
  virtual HRESULT BreakConnect();
  virtual HRESULT CompleteConnect(IPin* pReceivePin);
  // The types this pin offers, best first; VFW_S_NO_MORE_ITEMS past the end.
  virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);
  virtual LONG GetMediaTypeVersion() { return m_TypeVersion; }
  void IncrementTypeVersion() { ++m_TypeVersion; }

  // State hooks, called by the filter for connected pins.
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { return S_OK; }
  virtual HRESULT Run(REFERENCE_TIME) { return S_OK; }

  HRESULT DisconnectInternal();
  BOOL IsConnected() const { return m_Connected != nullptr; }
  IPin* GetConnected() const { return m_Connected; }
  BOOL IsStopped() const { return m_pFilter->m_State == State_Stopped; }
  LPWSTR Name() const { return m_pName; }
  BOOL CanReconnectWhenActive() const { return m_bCanReconnectWhenActive; }
  void SetReconnectWhenActive(bool bCanReconnect) { m_bCanReconnectWhenActive = bCanReconnect; }
  const CMediaType& CurrentMediaType() const { return m_mt; }
  REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
  REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
  double CurrentRate() const { return m_dRate; }

 protected:
  virtual HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
  virtual HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
  HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);

  WCHAR* m_pName = nullptr;
  IPin* m_Connected = nullptr;
  PIN_DIRECTION m_dir;
  CCritSec* m_pLock;
  // Set by the streaming thread, cleared by state changes and flushes on the
  // application's, read by both.
  std::atomic<bool> m_bRunTimeError{false};
  bool m_bCanReconnectWhenActive = false;
  bool m_bTryMyTypesFirst = false;
  CBaseFilter* m_pFilter;
  IQualityControl* m_pQSink = nullptr;
  LONG m_TypeVersion = 1;
  CMediaType m_mt;
  CRefTime m_tStart;
  CRefTime m_tStop{static_cast<REFERENCE_TIME>(MAX_TIME)};
  double m_dRate = 1.0;
};


class CEnumPins : public IEnumPins {
 public:
  CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins);
  virtual ~CEnumPins();

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
  STDMETHODIMP Skip(ULONG cPins) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumPins** ppEnum) override;

 private:
  BOOL AreWeOutOfSync() const { return m_pFilter->GetPinVersion() != m_Version; }

  int m_Position = 0;
  int m_PinCount = 0;
  CBaseFilter* m_pFilter;
  LONG m_Version = 0;
  std::atomic<LONG> m_cRef{1};
};

class CEnumMediaTypes : public IEnumMediaTypes {
 public:
  CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes);
  virtual ~CEnumMediaTypes();

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
  STDMETHODIMP Skip(ULONG cMediaTypes) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

 private:
  BOOL AreWeOutOfSync() const { return m_pPin->GetMediaTypeVersion() != m_Version; }

  int m_Position = 0;
  CBasePin* m_pPin;
  LONG m_Version = 0;
  std::atomic<LONG> m_cRef{1};
};

class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
  ~CBaseOutputPin() override;

  HRESULT CompleteConnect(IPin* pReceivePin) override;
  // Takes the input pin's allocator when it fits, else one of our own, and
  // sizes it through DecideBufferSize.
  virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** pAlloc);
  virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) = 0;
  virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);
  virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                                    DWORD dwFlags);
  virtual HRESULT Deliver(IMediaSample* pSample);
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT BreakConnect() override;
  HRESULT CheckConnect(IPin* pPin) override;

  // An output pin receives no stream calls.
  STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
  STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
  STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

 protected:
  IMemAllocator* m_pAllocator = nullptr;
  IMemInputPin* m_pInputPin = nullptr;
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
  ~CBaseInputPin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IMemInputPin
  STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) override;
  STDMETHODIMP ReceiveCanBlock() override;

  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

  // S_OK when a sample may be processed now; VFW_E_WRONG_STATE when stopped,
  // S_FALSE while flushing, VFW_E_RUNTIME_ERROR after a streaming error.
  virtual HRESULT CheckStreaming();
  // Hands a quality message to the sink, or upstream to the pin we are
  // connected to.
  HRESULT PassNotify(Quality& q);

  HRESULT BreakConnect() override;
  HRESULT Inactive() override;

  BOOL IsReadOnly() const { return m_bReadOnly; }
  BOOL IsFlushing() const { return m_bFlushing; }
  AM_SAMPLE2_PROPERTIES* SampleProps() { return &m_SampleProps; }

 protected:
  IMemAllocator* m_pAllocator = nullptr;
  BYTE m_bReadOnly = FALSE;
  // Changed by flushes and state changes, read by the streaming thread.
  std::atomic<BYTE> m_bFlushing{FALSE};
  AM_SAMPLE2_PROPERTIES m_SampleProps{};
};
