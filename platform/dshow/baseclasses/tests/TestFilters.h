// Small filters of the tests' own, built on the base classes: a tone source,
// a gain (in place), an inverting copy transform, a recording renderer, and a
// graph stand-in that records the events filters send.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/dshow/baseclasses/streams.h"

namespace dshowtest {

DEFINE_GUID(CLSID_TestTone, 0x1A2B3C4D, 0x0001, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
DEFINE_GUID(CLSID_TestGain, 0x1A2B3C4D, 0x0002, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);
DEFINE_GUID(CLSID_TestInvert, 0x1A2B3C4D, 0x0003, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03);
DEFINE_GUID(CLSID_TestRenderer, 0x1A2B3C4D, 0x0004, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04);

// 16-bit mono PCM.
CMediaType PcmType(DWORD rate);

// Events as the graph would receive them.
class EventGraph : public IFilterGraph, public IMediaEventSink {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
  STDMETHODIMP_(ULONG) Release() override { return --m_ref; }
  STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }
  STDMETHODIMP Notify(LONG code, LONG_PTR p1, LONG_PTR p2) override;

  struct Event {
    LONG code;
    LONG_PTR p1, p2;
  };
  // Waits (generously) for the `n`th event of `code`; false on time-out.
  bool WaitFor(LONG code, int n = 1, int timeoutMs = 5000);
  std::vector<Event> Events();
  int Count(LONG code);

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<Event> m_events;
  ULONG m_ref = 1;
};

class ToneStream;

// Produces `count` samples of `samplesPer` frames each, time-stamped from 0,
// frame i holding the value (i % 1000).
class ToneSource : public CSource {
 public:
  ToneSource(int count, int samplesPer, DWORD rate = 10000);
  ToneStream* Stream() const { return m_stream; }

 private:
  ToneStream* m_stream;
};

class ToneStream : public CSourceStream {
 public:
  ToneStream(HRESULT* phr, ToneSource* parent, int count, int samplesPer, DWORD rate);
  HRESULT FillBuffer(IMediaSample* pSample) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
  HRESULT GetMediaType(CMediaType* pmt) override;
  HRESULT OnThreadCreate() override;
  STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

  int m_count;
  int m_samplesPer;
  DWORD m_rate;
  int m_next = 0;
  int m_created = 0;
  std::vector<Quality> m_quality;
  ALLOCATOR_PROPERTIES m_decided{};
  // Pushes start again from this frame on the next OnThreadCreate/Run.
  int m_restartAt = 0;
};

class GainFilter : public CTransInPlaceFilter {
 public:
  explicit GainFilter(int gain = 2);
  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT Transform(IMediaSample* pSample) override;
  int m_gain;
  bool m_dropAll = false;
};

// Writes each 16-bit value negated into a buffer of its own allocator.
class InvertFilter : public CTransformFilter {
 public:
  InvertFilter();
  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
  HRESULT GetMediaType(int pos, CMediaType* pmt) override;
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
  HRESULT AlterQuality(Quality q) override;
  bool m_handleQuality = false;
  std::vector<Quality> m_quality;
};

class RecordingRenderer : public CBaseRenderer {
 public:
  RecordingRenderer();
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT DoRenderSample(IMediaSample* pSample) override;
  void OnReceiveFirstSample(IMediaSample* pSample) override;

  struct Rendered {
    REFERENCE_TIME start, stop;
    REFERENCE_TIME streamTimeAtRender;  // -1 without a clock
    std::vector<SHORT> data;
  };
  std::vector<Rendered> Renders();
  size_t RenderCount();
  int FirstSamples();
  // The end-of-stream flag read under the renderer lock it is written under,
  // for a test thread that polls it.
  bool EndOfStreamReached() {
    CAutoLock lock(&m_RendererLock);
    return IsEndOfStream() != FALSE;
  }
  CBaseInputPin* Input() { return static_cast<CBaseInputPin*>(GetPin(0)); }

  DWORD m_acceptRate = 0;  // 0: any rate

 private:
  std::mutex m_mutex;
  std::vector<Rendered> m_renders;
  int m_firstSamples = 0;
};

// Holds one reference for the test and releases it at the end.
template <class T>
struct Owned {
  explicit Owned(T* p) : ptr(p) { ptr->NonDelegatingAddRef(); }
  ~Owned() { ptr->NonDelegatingRelease(); }
  T* operator->() const { return ptr; }
  T* get() const { return ptr; }
  T* ptr;
};

// The system clock, held for a test's length; Now() reads it.
struct ClockHolder {
  IReferenceClock* clock = nullptr;
  ClockHolder() {
    HRESULT hr = S_OK;
    CUnknown* obj = CSystemClock::CreateInstance(nullptr, &hr);
    if (obj) obj->NonDelegatingQueryInterface(__uuidof(IReferenceClock), reinterpret_cast<void**>(&clock));
  }
  ~ClockHolder() {
    if (clock) clock->Release();
  }
  ClockHolder(const ClockHolder&) = delete;
  ClockHolder& operator=(const ClockHolder&) = delete;
  REFERENCE_TIME Now() {
    REFERENCE_TIME t = 0;
    clock->GetTime(&t);
    return t;
  }
};

}  // namespace dshowtest
