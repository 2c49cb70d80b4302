// Test doubles of the internal filters' tests: a sink filter whose input pin
// records every sample, flush, segment and end of stream it receives (and can
// hold a sample until released or flushed), a graph to run filters in, and an
// in-memory IStream.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/control.h"

namespace qmvtest {

struct RecordedSample {
  bool hasTime = false;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  bool syncPoint = false;
  bool discontinuity = false;
  bool preroll = false;
  std::vector<BYTE> data;
};

class CSampleSinkFilter;

class CSampleSinkPin : public CBaseInputPin {
 public:
  CSampleSinkPin(CSampleSinkFilter* filter, CCritSec* lock, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

 private:
  CSampleSinkFilter* m_sink;
};

class CSampleSinkFilter : public CBaseFilter {
 public:
  using Accept = std::function<bool(const CMediaType&)>;
  explicit CSampleSinkFilter(Accept accept = nullptr);
  ~CSampleSinkFilter() override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  IPin* Pin() { return &m_pin; }
  const CMediaType& ConnectedType() { return m_pin.CurrentMediaType(); }

  std::vector<RecordedSample> Samples();
  int EndOfStreamCount();
  int BeginFlushCount();
  int NewSegmentCount();
  REFERENCE_TIME LastSegmentStart();
  REFERENCE_TIME LastSegmentStop();
  double LastSegmentRate();
  // Waits (generously) until `n` ends of stream arrived; false on time-out.
  bool WaitForEndOfStream(int n = 1, int timeoutMs = 20000);
  // Waits until `n` samples arrived in all.
  bool WaitForSamples(size_t n, int timeoutMs = 20000);
  // Waits until `n` flushes began in all.
  bool WaitForBeginFlush(int n, int timeoutMs = 20000);
  // While held, Receive waits after recording its sample until Release() or
  // a flush.
  void Hold(bool hold);
  void ClearRecords();
  // Forget the samples received so far at each flush.
  void ClearOnFlush(bool clear);
  // Makes Receive fail with `hr` from the next sample on (S_OK: accept).
  void FailWith(HRESULT hr);

 private:
  friend class CSampleSinkPin;
  Accept m_accept;
  CCritSec m_lock;
  CSampleSinkPin m_pin;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<RecordedSample> m_samples;
  int m_eos = 0;
  int m_beginFlush = 0;
  int m_newSegment = 0;
  REFERENCE_TIME m_segmentStart = 0;
  REFERENCE_TIME m_segmentStop = 0;
  double m_segmentRate = 1.0;
  bool m_hold = false;
  bool m_flushing = false;
  bool m_clearOnFlush = false;
  HRESULT m_fail = S_OK;
};

// A filter graph (the platform's own) with the event interfaces.
struct TestGraph {
  TestGraph();
  CComPtr<IGraphBuilder> graph;
  CComQIPtr<IMediaControl> control;
  CComQIPtr<IMediaEventEx> events;
  // Waits for an event code; its first parameter goes to *param1.
  bool WaitForEvent(LONG code, int timeoutMs = 20000, LONG_PTR* param1 = nullptr);
};

// The first pin of a filter in the direction.
CComPtr<IPin> FindPin(IBaseFilter* filter, PIN_DIRECTION dir, int index = 0);

}  // namespace qmvtest
