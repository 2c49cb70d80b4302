// The stream switcher: a filter with any number of audio inputs and one
// output, of which exactly one input (the active one) feeds the output. It
// lists the audio streams of all its inputs through IAMStreamSelect, counting
// the streams an upstream stream-selecting splitter offers behind one input,
// so that the player lists and switches audio tracks in one place. Seeking
// given to the output goes upstream to every input; position queries go to
// the active input's upstream.
//
// The framework is a base: a derived filter gives the media-type check, the
// per-sample transform and the output type.
//
// Locks: the state lock (the filter's lock, shared with every pin), then an
// input's receive lock for its streaming calls; the pin lock guards the pin
// list, the active input and the output pin pointer. ActivateInput first
// takes the active input away and pulses every block event, then flushes
// downstream (which releases a streaming thread waiting for a delivery buffer
// inside the old input's Receive), and only then sets the new input.
#pragma once

#include <functional>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/baseclasses/ctlutil.h"
#include "platform/text/atlstr.h"

DECLARE_INTERFACE_IID_(IStreamSwitcherInputPin, IUnknown, "DA395FA3-4A3E-4D85-805E-0BEFF53D4BCD") {
  STDMETHOD_(bool, IsActiveInput)() PURE;

 protected:
  ~IStreamSwitcherInputPin() = default;
};

class CStreamSwitcherFilter;
class CStreamSwitcherInputPin;
class CStreamSwitcherOutputPin;

// The allocator an input offers upstream; it lives inside its pin, and its
// references are the filter's.
class CStreamSwitcherAllocator : public CMemAllocator {
 public:
  CStreamSwitcherAllocator(CStreamSwitcherInputPin* pin, HRESULT* phr);
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

 private:
  CStreamSwitcherInputPin* m_pin;
};

class CStreamSwitcherInputPin : public CBaseInputPin, public IPinConnection, public IStreamSwitcherInputPin {
 public:
  CStreamSwitcherInputPin(CStreamSwitcherFilter* filter, HRESULT* phr, LPCWSTR name);
  ~CStreamSwitcherInputPin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IStreamSwitcherInputPin
  STDMETHODIMP_(bool) IsActiveInput() override;

  // IPinConnection
  STDMETHODIMP DynamicQueryAccept(const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP NotifyEndOfStream(HANDLE hNotifyEvent) override;
  STDMETHODIMP IsEndPin() override;
  STDMETHODIMP DynamicDisconnect() override;

  // IPin and IMemInputPin
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  // The type the last sample (or the connection) carried.
  const CMediaType& CurrentType() const { return m_mt; }
  IMemAllocator* Allocator() const { return m_pAllocator; }
  bool UsesOwnAllocator() const { return m_usesOwnAllocator; }
  IAMStreamSelect* StreamSelector() const { return m_selector; }
  // Sets and clears the event a held-back Receive waits on.
  void Block(bool block);
  bool HasReceived() const { return m_received; }
  bool MayBlock() const { return m_mayBlock; }

 private:
  friend class CStreamSwitcherFilter;
  // The downstream check of a type offered to this input.
  HRESULT DownstreamAccepts(const AM_MEDIA_TYPE* pmt);
  // Names the pin after what lies upstream and decides whether it may block.
  void WalkUpstream();
  void SetName(const CStringW& name);

  CStreamSwitcherFilter* m_switcher;
  CStreamSwitcherAllocator m_allocator;
  bool m_usesOwnAllocator = false;
  CAMEvent m_blockEvent{TRUE};
  bool m_mayBlock = false;
  bool m_sampleSkipped = false;
  bool m_qualityReported = false;
  bool m_received = false;
  HANDLE m_endOfStreamEvent = nullptr;
  CComPtr<IAMStreamSelect> m_selector;
  CCritSec m_receiveLock;
};

// IMediaSeeking and IMediaPosition of the output pin: queries go to the
// active input's upstream, changes to every input's upstream.
class CStreamSwitcherPassThru : public IMediaSeeking, public CMediaPosition {
 public:
  CStreamSwitcherPassThru(LPUNKNOWN outer, HRESULT* phr, CStreamSwitcherFilter* filter);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
  STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
  STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                 const GUID* pSourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop, DWORD StopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  STDMETHODIMP SetRate(double dRate) override;
  STDMETHODIMP GetRate(double* pdRate) override;
  STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

  STDMETHODIMP get_Duration(REFTIME* plength) override;
  STDMETHODIMP put_CurrentPosition(REFTIME llTime) override;
  STDMETHODIMP get_CurrentPosition(REFTIME* pllTime) override;
  STDMETHODIMP get_StopTime(REFTIME* pllTime) override;
  STDMETHODIMP put_StopTime(REFTIME llTime) override;
  STDMETHODIMP get_PrerollTime(REFTIME* pllTime) override;
  STDMETHODIMP put_PrerollTime(REFTIME llTime) override;
  STDMETHODIMP put_Rate(double dRate) override;
  STDMETHODIMP get_Rate(double* pdRate) override;
  STDMETHODIMP CanSeekForward(LONG* pCanSeekForward) override;
  STDMETHODIMP CanSeekBackward(LONG* pCanSeekBackward) override;

 private:
  template <class I, class Call>
  HRESULT ToActive(Call call);
  template <class I, class Call>
  HRESULT ToAll(Call call);

  CStreamSwitcherFilter* m_filter;
};

class CStreamSwitcherOutputPin : public CBaseOutputPin {
 public:
  CStreamSwitcherOutputPin(CStreamSwitcherFilter* filter, HRESULT* phr);
  ~CStreamSwitcherOutputPin() override;

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT BreakConnect() override;
  HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pRequest) override;

  IPinConnection* DownstreamConnection() const { return m_downstream; }
  IMemAllocator* OutputAllocator() const { return m_pAllocator; }
  // Takes a new type without a reconnection (the samples carry it).
  void TakeType(const CMediaType& mt) { m_mt = mt; }

 private:
  HRESULT UpstreamAccepts(const AM_MEDIA_TYPE* pmt);

  CStreamSwitcherFilter* m_switcher;
  CComPtr<IPinConnection> m_downstream;
  IUnknown* m_passThru = nullptr;  // the pass-through's inner IUnknown
};

class CStreamSwitcherFilter : public CBaseFilter, public IAMStreamSelect {
 public:
  CStreamSwitcherFilter(LPCTSTR name, LPUNKNOWN pUnk, HRESULT* phr, REFCLSID clsid);
  ~CStreamSwitcherFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  // IAMStreamSelect
  STDMETHODIMP Count(DWORD* pcStreams) override;
  STDMETHODIMP Info(LONG lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid, DWORD* pdwGroup, LPWSTR* ppszName,
                    IUnknown** ppObject, IUnknown** ppUnk) override;
  STDMETHODIMP Enable(LONG lIndex, DWORD dwFlags) override;

  // What a derived filter provides.
  virtual HRESULT AcceptsMediaType(const CMediaType* pmt) = 0;
  virtual HRESULT TransformSample(IMediaSample* in, IMediaSample* out);
  virtual CMediaType MakeOutputMediaType(const CMediaType& type, long* bufferSize);
  virtual void OnOutputMediaTypeChanged(const CMediaType& inputType, const CMediaType& outputType) {}
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  // Makes `pin` (or none) the active input.
  void ActivateInput(CStreamSwitcherInputPin* pin);
  CStreamSwitcherInputPin* GetActiveInput();
  CStreamSwitcherOutputPin* GetOutputPin() const { return m_output; }
  std::vector<CStreamSwitcherInputPin*> GetInputPins();
  CCritSec* StateLock() { return &m_stateLock; }
  CCritSec* PinLock() { return &m_pinLock; }

 protected:
  // Runs `change` with a running graph paused; when it answers true the graph
  // is sought back to where it was (unless it was stopped or its position was
  // not to be had). A graph that was running runs again in any case.
  bool PauseAround(const std::function<bool()>& change);

 private:
  friend class CStreamSwitcherInputPin;
  friend class CStreamSwitcherOutputPin;

  // Called by an input after its connection.
  void OnInputConnected(CStreamSwitcherInputPin* pin);
  HRESULT ReceiveOnActive(CStreamSwitcherInputPin* pin, IMediaSample* sample);
  // The entry of a stream index: the input, and the selector stream behind it
  // (-1 for a plain input).
  bool FindEntry(LONG index, CStreamSwitcherInputPin** pin, LONG* selectorStream);

  CCritSec m_stateLock;
  CCritSec m_pinLock;
  std::vector<CStreamSwitcherInputPin*> m_inputs;
  CStreamSwitcherInputPin* m_active = nullptr;
  CStreamSwitcherOutputPin* m_output = nullptr;
  LONG m_pinCounter = 1;
};
