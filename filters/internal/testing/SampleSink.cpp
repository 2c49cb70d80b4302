/*
 * Records what a filter under test delivers, and helps to run that filter in a graph. The
 * streaming thread enters through the pin, whose methods store samples, counts and segment values
 * in the filter under m_mutex and signal m_cv. The test thread reads copies of those records,
 * blocks in the WaitFor methods until a count is reached, or steers Receive with Hold and
 * FailWith. m_mutex is separate from m_lock, which goes to the base classes.
 */
#include "filters/internal/testing/SampleSink.h"

#include <chrono>

#include "platform/com/objbase.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"

namespace qmvtest {

DEFINE_GUID(CLSID_TestSampleSink, 0x5AB1E5A1, 0x0001, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x51, 0x4B);

CSampleSinkPin::CSampleSinkPin(CSampleSinkFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin(L"sample sink pin", filter, lock, phr, L"In"), m_sink(filter) {}

HRESULT CSampleSinkPin::CheckMediaType(const CMediaType* pmt) {
  // An empty predicate accepts every type. S_FALSE counts as a refusal, since the base classes
  // take only S_OK as acceptance.
  return !m_sink->m_accept || m_sink->m_accept(*pmt) ? S_OK : S_FALSE;
}

STDMETHODIMP CSampleSinkPin::Receive(IMediaSample* pSample) {
  HRESULT hr = CBaseInputPin::Receive(pSample);
  if (hr != S_OK) return hr;
  RecordedSample r;
  REFERENCE_TIME start = 0, stop = 0;
  hr = pSample->GetTime(&start, &stop);
  // A sample with only a start time also counts as timed, because GetTime then returns a success
  // code other than S_OK.
  r.hasTime = SUCCEEDED(hr);
  if (r.hasTime) {
    r.start = start;
    r.stop = stop;
  }
  r.syncPoint = pSample->IsSyncPoint() == S_OK;
  r.discontinuity = pSample->IsDiscontinuity() == S_OK;
  r.preroll = pSample->IsPreroll() == S_OK;
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  // The bytes are copied because the upstream allocator reuses the buffer once the sample is
  // released. This happens before m_mutex is taken, to keep the lock short.
  r.data.assign(data, data + pSample->GetActualDataLength());
  std::unique_lock lock(m_sink->m_mutex);
  if (m_sink->m_flushing) return S_FALSE;
  if (m_sink->m_fail != S_OK) return m_sink->m_fail;
  m_sink->m_samples.push_back(std::move(r));
  // Signalled before the wait below, so a test can see the sample in WaitForSamples while this
  // call is still held.
  m_sink->m_cv.notify_all();
  // The wait gives up m_mutex, which lets Hold and BeginFlush get in and change the condition.
  m_sink->m_cv.wait(lock, [&] { return !m_sink->m_hold || m_sink->m_flushing; });
  return m_sink->m_flushing ? S_FALSE : S_OK;
}

STDMETHODIMP CSampleSinkPin::EndOfStream() {
  std::lock_guard lock(m_sink->m_mutex);
  ++m_sink->m_eos;
  m_sink->m_cv.notify_all();
  return S_OK;
}

STDMETHODIMP CSampleSinkPin::BeginFlush() {
  {
    std::lock_guard lock(m_sink->m_mutex);
    ++m_sink->m_beginFlush;
    // Set before the notify, so that a held Receive wakes, finds the flag and returns S_FALSE to
    // its caller.
    m_sink->m_flushing = true;
    if (m_sink->m_clearOnFlush) m_sink->m_samples.clear();
    m_sink->m_cv.notify_all();
  }
  // m_mutex is released by now, so base class code does not run under it.
  return CBaseInputPin::BeginFlush();
}

STDMETHODIMP CSampleSinkPin::EndFlush() {
  {
    std::lock_guard lock(m_sink->m_mutex);
    m_sink->m_flushing = false;
  }
  return CBaseInputPin::EndFlush();
}

STDMETHODIMP CSampleSinkPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  {
    std::lock_guard lock(m_sink->m_mutex);
    ++m_sink->m_newSegment;
    m_sink->m_segmentStart = tStart;
    m_sink->m_segmentStop = tStop;
    m_sink->m_segmentRate = dRate;
  }
  return CBaseInputPin::NewSegment(tStart, tStop, dRate);
}

CSampleSinkFilter::CSampleSinkFilter(Accept accept)
    : CBaseFilter(L"sample sink", nullptr, &m_lock, CLSID_TestSampleSink),
      m_accept(std::move(accept)),
      m_pin(this, &m_lock, nullptr) {}

CSampleSinkFilter::~CSampleSinkFilter() = default;

CBasePin* CSampleSinkFilter::GetPin(int n) { return n == 0 ? &m_pin : nullptr; }

std::vector<RecordedSample> CSampleSinkFilter::Samples() {
  std::lock_guard lock(m_mutex);
  return m_samples;
}
int CSampleSinkFilter::EndOfStreamCount() {
  std::lock_guard lock(m_mutex);
  return m_eos;
}
int CSampleSinkFilter::BeginFlushCount() {
  std::lock_guard lock(m_mutex);
  return m_beginFlush;
}
int CSampleSinkFilter::NewSegmentCount() {
  std::lock_guard lock(m_mutex);
  return m_newSegment;
}
REFERENCE_TIME CSampleSinkFilter::LastSegmentStart() {
  std::lock_guard lock(m_mutex);
  return m_segmentStart;
}

REFERENCE_TIME CSampleSinkFilter::LastSegmentStop() {
  std::lock_guard lock(m_mutex);
  return m_segmentStop;
}
double CSampleSinkFilter::LastSegmentRate() {
  std::lock_guard lock(m_mutex);
  return m_segmentRate;
}

bool CSampleSinkFilter::WaitForEndOfStream(int n, int timeoutMs) {
  std::unique_lock lock(m_mutex);
  // Counts from construction or the last ClearRecords. A count reached before the call returns
  // true at once.
  return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_eos >= n; });
}

bool CSampleSinkFilter::WaitForSamples(size_t n, int timeoutMs) {
  std::unique_lock lock(m_mutex);
  // Compares the samples now stored, so those dropped by ClearRecords or by a clearing flush no
  // longer count towards n.
  return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_samples.size() >= n; });
}

bool CSampleSinkFilter::WaitForBeginFlush(int n, int timeoutMs) {
  std::unique_lock lock(m_mutex);
  return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_beginFlush >= n; });
}

void CSampleSinkFilter::Hold(bool hold) {
  std::lock_guard lock(m_mutex);
  m_hold = hold;
  // Wakes a Receive that waits for the release.
  m_cv.notify_all();
}

void CSampleSinkFilter::ClearRecords() {
  std::lock_guard lock(m_mutex);
  m_samples.clear();
  // The last segment values and the hold, flush and failure settings survive. No notify is needed,
  // as lower counts cannot satisfy a waiter.
  m_eos = m_beginFlush = m_newSegment = 0;
}

void CSampleSinkFilter::ClearOnFlush(bool clear) {
  std::lock_guard lock(m_mutex);
  m_clearOnFlush = clear;
}

void CSampleSinkFilter::FailWith(HRESULT hr) {
  std::lock_guard lock(m_mutex);
  // Checked before a sample is stored, so failed samples leave no record. A Receive already held
  // is not affected.
  m_fail = hr;
}

TestGraph::TestGraph() {
  // COM must be initialised on this thread before the graph can be created.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IGraphBuilder),
                   reinterpret_cast<void**>(&graph.p));
  // These assignments query the graph for its other interfaces.
  control = graph;
  events = graph;
}

bool TestGraph::WaitForEvent(LONG code, int timeoutMs, LONG_PTR* param1) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    LONG ev = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // Waits in slices of 100 ms, so the deadline can be overrun by about one slice. Events with
    // other codes are taken off the queue and lost to later calls.
    if (events->GetEvent(&ev, &p1, &p2, 100) == S_OK) {
      events->FreeEventParams(ev, p1, p2);
      if (ev == code) {
        if (param1) *param1 = p1;
        return true;
      }
    }
  }
  return false;
}

CComPtr<IPin> FindPin(IBaseFilter* filter, PIN_DIRECTION dir, int index) {
  CComPtr<IEnumPins> pins;
  filter->EnumPins(&pins);
  // The pointer is released before each Next, which overwrites it without releasing what it held.
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    PIN_DIRECTION d;
    pin->QueryDirection(&d);
    // The index drops only on pins of the wanted direction. With pins In, Out, Out and index 1 for
    // output, the first Out lowers it to 0 and the second is returned.
    if (d == dir && index-- == 0) return pin;
  }
  return nullptr;
}

}  // namespace qmvtest
