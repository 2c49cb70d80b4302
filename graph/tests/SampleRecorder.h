// A renderer that keeps the bytes of every sample it gets, and the helpers
// the graph tests use to wire and run small graphs by hand.
#pragma once

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/renbase.h"
#include "platform/dshow/baseclasses/source.h"
#include "platform/dshow/control.h"

namespace qmv::graph::testing {

// {7A11D000-0002-4B00-8C00-000000000002}
inline constexpr GUID kSampleRecorderClsid = {0x7A11D000, 0x0002, 0x4B00, {0x8C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}};

class SampleRecorder : public CBaseRenderer {
 public:
  // Takes every type of `major`, or only those of `subtypes` when given.
  explicit SampleRecorder(const GUID& major, std::vector<GUID> subtypes = {})
      : CBaseRenderer(kSampleRecorderClsid, L"Sample recorder", nullptr, nullptr), m_major(major),
        m_subtypes(std::move(subtypes)) {}
  HRESULT CheckMediaType(const CMediaType* pmt) override {
    if (pmt->majortype != m_major) return E_FAIL;
    if (m_subtypes.empty()) return S_OK;
    return std::find(m_subtypes.begin(), m_subtypes.end(), pmt->subtype) != m_subtypes.end() ? S_OK : E_FAIL;
  }
  // The type the input pin is connected with.
  CMediaType ConnectedType() { return m_pInputPin ? m_pInputPin->CurrentMediaType() : CMediaType(); }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::lock_guard<std::mutex> lock(m_lock);
    m_samples.emplace_back(data, data + sample->GetActualDataLength());
    return S_OK;
  }
  std::vector<std::vector<BYTE>> Samples() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_samples;
  }

 private:
  GUID m_major;
  std::vector<GUID> m_subtypes;
  std::mutex m_lock;
  std::vector<std::vector<BYTE>> m_samples;
};

// A reference held for the test's scope.
template <class T>
struct HeldFilter {
  explicit HeldFilter(T* p) : ptr(p) { ptr->NonDelegatingAddRef(); }
  ~HeldFilter() { ptr->NonDelegatingRelease(); }
  HeldFilter(const HeldFilter&) = delete;
  HeldFilter& operator=(const HeldFilter&) = delete;
  T* operator->() const { return ptr; }
  IBaseFilter* filter() const { return static_cast<IBaseFilter*>(ptr); }
  T* ptr;
};

// The filter's first pin of that direction (the filter keeps it alive).
inline IPin* FirstPin(IBaseFilter* filter, PIN_DIRECTION dir) {
  ATL::CComPtr<IEnumPins> pins;
  filter->EnumPins(&pins);
  for (ATL::CComPtr<IPin> pin; pins && pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    PIN_DIRECTION d;
    pin->QueryDirection(&d);
    if (d == dir) return pin.p;
  }
  return nullptr;
}

// A source that plays the frames it is given, of one media type, under the
// class identifier it is given (so that it can stand for a given decoder).
inline constexpr GUID kFrameSourceClsid = {0x7A11D000, 0x0001, 0x4B00, {0x8C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

class FramePin : public CSourceStream {
 public:
  FramePin(HRESULT* phr, CSource* parent, const CMediaType& mt, std::vector<std::vector<BYTE>> frames)
      : CSourceStream(L"Frame pin", phr, parent, L"Out"), m_type(mt), m_frames(std::move(frames)) {}

 protected:
  HRESULT GetMediaType(CMediaType* pmt) override {
    *pmt = m_type;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    props->cBuffers = 2;
    props->cbBuffer = std::max<LONG>(1, static_cast<LONG>(m_type.GetSampleSize()));
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(props, &actual);
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    if (m_next >= m_frames.size()) return S_FALSE;
    const auto& frame = m_frames[m_next++];
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    if (static_cast<size_t>(sample->GetSize()) < frame.size()) return E_FAIL;
    memcpy(data, frame.data(), frame.size());
    sample->SetActualDataLength(static_cast<long>(frame.size()));
    return S_OK;
  }

 private:
  CMediaType m_type;
  std::vector<std::vector<BYTE>> m_frames;
  size_t m_next = 0;
};

class FrameSource : public CSource {
 public:
  FrameSource(const CMediaType& mt, std::vector<std::vector<BYTE>> frames, const CLSID& clsid)
      : CSource(L"Frames", nullptr, clsid) {
    HRESULT hr = S_OK;
    new FramePin(&hr, this, mt, std::move(frames));
  }
};

// Runs the graph until every renderer has reported its end; false when it
// did not start or end.
inline bool RunToCompletion(IGraphBuilder* graph) {
  ATL::CComQIPtr<IMediaControl> control = graph;
  ATL::CComQIPtr<IMediaEvent> events = graph;
  if (!control || !events || FAILED(control->Run())) return false;
  LONG code = 0;
  bool done = events->WaitForCompletion(20000, &code) == S_OK;
  control->Stop();
  return done;
}

}  // namespace qmv::graph::testing
