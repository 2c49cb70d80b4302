// The common part of the layer's capture sources (cameras and microphones,
// real and virtual): a live push source whose output pin is a capture pin
// (PIN_CATEGORY_CAPTURE through IKsPropertySet) with IAMStreamConfig and
// IAMBufferNegotiation, and a filter with IAMDroppedFrames.
//
// A live source delivers only while the graph runs: a sample is captured when
// the stream time reaches it, by the graph's clock (or, without one, by the
// time since Run). A paused graph gets nothing, and GetState says so with
// VFW_S_CANT_CUE. A camera that falls behind (downstream held a sample too
// long) keeps the frames due meanwhile as far as its buffers hold them and
// counts the older ones dropped.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dshow/baseclasses/source.h"
#include "platform/dshow/captureif.h"

namespace qmv::platform::capture {

class CCaptureStream;

class CCaptureSource : public CSource, public IAMDroppedFrames {
 public:
  CCaptureSource(LPCTSTR name, LPUNKNOWN outer, REFCLSID clsid, HRESULT* phr);
  ~CCaptureSource() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Stop() override;

  // The stream time now, while running; false while paused or stopped.
  bool LiveStreamTime(REFERENCE_TIME& now);

  // IAMDroppedFrames: the counts of the capture pin since it last started.
  STDMETHODIMP GetNumDropped(long* plDropped) override;
  STDMETHODIMP GetNumNotDropped(long* plNotDropped) override;
  STDMETHODIMP GetDroppedInfo(long lSize, long* plArray, long* plNumCopied) override;
  STDMETHODIMP GetAverageFrameSize(long* plAverageSize) override;

  // The capture pin, then the device's input pins.
  int GetPinCount() override { return CSource::GetPinCount() + static_cast<int>(m_inputs.size()); }
  CBasePin* GetPin(int n) override {
    const int own = CSource::GetPinCount();
    if (n >= own && n - own < static_cast<int>(m_inputs.size()))
      return m_inputs[static_cast<std::size_t>(n - own)].get();
    return CSource::GetPin(n);
  }

 protected:
  CCaptureStream* Stream() const;
  // The device's input pins (an analogue input, a microphone's lines), in
  // place of those it had; VFW_E_ALREADY_CONNECTED while one of those is
  // connected. Called under the filter lock.
  HRESULT SetInputPins(std::vector<std::unique_ptr<CBasePin>> pins);

 private:
  std::vector<std::unique_ptr<CBasePin>> m_inputs;
  // Kept apart from the filter lock: the pin's worker reads the clock while
  // Stop holds the filter lock and waits for that worker.
  std::mutex m_clockLock;
  IReferenceClock* m_liveClock = nullptr;
  REFERENCE_TIME m_liveStart = 0;
  bool m_running = false;
  std::chrono::steady_clock::time_point m_runSteady{};
};

class CCaptureStream : public CSourceStream,
                       public IAMStreamConfig,
                       public IAMBufferNegotiation,
                       public IKsPropertySet {
 public:
  CCaptureStream(LPCTSTR objectName, HRESULT* phr, CCaptureSource* filter, LPCWSTR pinName);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IAMStreamConfig
  STDMETHODIMP SetFormat(AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetFormat(AM_MEDIA_TYPE** ppmt) override;
  STDMETHODIMP GetNumberOfCapabilities(int* piCount, int* piSize) override;
  STDMETHODIMP GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override;

  // IAMBufferNegotiation
  STDMETHODIMP SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* pprop) override;
  STDMETHODIMP GetAllocatorProperties(ALLOCATOR_PROPERTIES* pprop) override;

  // IKsPropertySet: the pin category, read only.
  STDMETHODIMP Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData, LPVOID pPropData,
                   DWORD cbPropData) override;
  STDMETHODIMP Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData, LPVOID pPropData,
                   DWORD cbPropData, DWORD* pcbReturned) override;
  STDMETHODIMP QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) override;

  long Dropped() const { return m_dropped; }
  long Delivered() const { return m_delivered; }
  long AverageSize() const { return m_delivered ? static_cast<long>(m_deliveredBytes / m_delivered) : 0; }
  // The frame numbers skipped, oldest first (at most the last 1024).
  std::vector<long> DroppedFrames();

 protected:
  // What the device offers: one media type and caps block per capability.
  virtual int CapabilityCount() = 0;
  virtual int CapabilitySize() = 0;
  virtual HRESULT Capability(int index, CMediaType& mt, BYTE* caps) = 0;
  // Whether the device can deliver `mt` (one of its capabilities, filled in).
  virtual bool Accepts(const CMediaType& mt) = 0;
  // The type delivered when nobody chose one.
  virtual HRESULT DefaultType(CMediaType& mt) { return Capability(0, mt, nullptr); }
  // A sample's size for `mt`, for the allocator.
  virtual long SampleBytes(const CMediaType& mt) = 0;
  virtual long DefaultBufferCount() = 0;

  // The stream time at which the next sample is ready.
  virtual REFERENCE_TIME NextDue() = 0;
  // Called when the stream time `now` is at least one whole sample past the
  // due one: a camera skips; a microphone keeps everything. Returns the
  // number of samples skipped.
  virtual long SkipLate(REFERENCE_TIME now) {
    (void)now;
    return 0;
  }
  // Fills the sample due; its times, media times and flags included.
  HRESULT FillBuffer(IMediaSample* sample) override = 0;
  // Called each time the stream starts from stopped.
  virtual void Restart() {}
  void RecordDropped(long first, long count);
  // A sample counts as not dropped once downstream has taken it: a caller
  // that sees the count and stops the graph finds that sample recorded.
  HRESULT Deliver(IMediaSample* sample) override;

  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT CheckMediaType(const CMediaType* pMediaType) override;
  HRESULT SetMediaType(const CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
  bool ReadyToFill() override;
  HRESULT OnThreadStartPlay() override;
  // The counts start again as the pin starts, before its thread runs: a
  // caller that reads them right after Pause or Run never sees the last run's.
  HRESULT Active() override;

  // The format the pin delivers now: the connected one, else the chosen one,
  // else the default.
  CMediaType CurrentFormat();

  CCaptureSource* m_source;
  CMediaType m_chosen;  // set by SetFormat; majortype GUID_NULL when none
  ALLOCATOR_PROPERTIES m_suggested{-1, -1, -1, -1};
  ALLOCATOR_PROPERTIES m_actual{};
  bool m_hasActual = false;

 private:
  void ResetCounts();
  std::atomic<long> m_dropped{0};
  std::atomic<long> m_delivered{0};
  std::atomic<LONGLONG> m_deliveredBytes{0};
  std::mutex m_droppedLock;
  std::vector<long> m_droppedFrames;
};

}  // namespace qmv::platform::capture

namespace qmv::platform::capture {

// The class function of a filter made as `Filter(outer, &hr)`: the usual
// checks, the new object's interface, its failure as the answer.
template <class Filter>
HRESULT CreateFilterObject(IUnknown* outer, REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  *ppv = nullptr;
  if (outer && riid != IID_IUnknown) return E_NOINTERFACE;
  HRESULT hr = S_OK;
  auto* filter = new (std::nothrow) Filter(outer, &hr);
  if (!filter) return E_OUTOFMEMORY;
  filter->NonDelegatingAddRef();
  if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(riid, ppv);
  filter->NonDelegatingRelease();
  return hr;
}

}  // namespace qmv::platform::capture
