// A graph of the routing tests' own: a source, optionally a filter in the
// middle, and a renderer that keeps every byte it is given, run without a
// clock until the stream completes.
#pragma once

#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/renbase.h"
#include "platform/dshow/baseclasses/streams.h"
#include "platform/dshow/uuids.h"

namespace routingtest {

// Captures what a source delivers: the recorder copies sample data on the graph's streaming
// thread, and the test reads copies of it under the same mutex. The graph object owns COM and the
// graph manager's interfaces for one test. A test adds its filters, connects them through FirstPin
// and In, calls RunToCompletion, stops the graph and then reads the recorder.
DEFINE_GUID(CLSID_ByteRecorder, 0x6B1D0C0E, 0x3A55, 0x4E8B, 0x9B, 0x7E, 0x2F, 0x6A, 0x91, 0xC0, 0xD1, 0x77);

// Takes audio PCM (integer or float) and keeps the bytes of every sample.
class ByteRecorder : public CBaseRenderer {
 public:
  // With `anyType` every type is taken.
  explicit ByteRecorder(bool anyType = false)
      : CBaseRenderer(CLSID_ByteRecorder, L"Byte recorder", nullptr, &m_hr), m_anyType(anyType) {}
  // S_FALSE is a refusal here, since the base classes connect on S_OK alone. Sample rate, channels
  // and bit depth are not looked at.
  HRESULT CheckMediaType(const CMediaType* type) override {
    if (m_anyType) return S_OK;
    return type->majortype == MEDIATYPE_Audio &&
                   (type->subtype == MEDIASUBTYPE_PCM || type->subtype == MEDIASUBTYPE_IEEE_FLOAT)
               ? S_OK
               : S_FALSE;
  }
  // S_OK makes the base renderer draw the sample at once, whatever its time stamps say, so nothing
  // is held back or dropped for being late.
  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The data has to be copied because the allocator reuses the buffer once the sample is
    // released. The actual length counts, not the buffer's size.
    m_bytes.insert(m_bytes.end(), data, data + sample->GetActualDataLength());
    m_sampleLengths.push_back(sample->GetActualDataLength());
    return S_OK;
  }
  std::vector<BYTE> Bytes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
  }
  std::vector<long> SampleLengths() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sampleLengths;
  }
  // The pin comes back without a reference of its own and is valid while the recorder lives.
  IPin* In() { return GetPin(0); }

 private:
  HRESULT m_hr = S_OK;
  bool m_anyType;
  std::mutex m_mutex;
  std::vector<BYTE> m_bytes;
  std::vector<long> m_sampleLengths;
};

struct TestGraph {
  TestGraph() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(&builder));
    // Without a graph manager the other pointers stay null, and RunToCompletion then returns
    // false.
    if (!builder) return;
    builder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    builder->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
    builder->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
  }
  ~TestGraph() {
    if (control) control->Stop();
    // The interfaces are released by hand because the members' own destructors run after this
    // body, which would be after CoUninitialize.
    seeking.Release();
    events.Release();
    control.Release();
    builder.Release();
    CoUninitialize();
  }

  // Returns null for a null filter, a failed enumeration or no pin of that direction. The caller
  // must not release the result.
  static IPin* FirstPin(IBaseFilter* filter, PIN_DIRECTION dir) {
    ATL::CComPtr<IEnumPins> pins;
    if (!filter || FAILED(filter->EnumPins(&pins))) return nullptr;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
      PIN_DIRECTION d;
      pin->QueryDirection(&d);
      pin->Release();  // the filter keeps its pins
      if (d == dir) return pin;
    }
    return nullptr;
  }

  // Runs until EC_COMPLETE (true), a failure event or the generous limit.
  bool RunToCompletion(long timeoutMs = 30000) {
    // Without a clock the stream runs as fast as the filters can pass it on; this must be set
    // before Run.
    if (ATL::CComQIPtr<IMediaFilter> timing(builder); timing) timing->SetSyncSource(nullptr);
    if (!control || FAILED(control->Run())) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      LONG code = 0;
      LONG_PTR p1 = 0, p2 = 0;
      // Waiting at most 200 ms at a time lets the loop look at the deadline again when no event
      // arrives.
      if (events->GetEvent(&code, &p1, &p2, 200) != S_OK) continue;
      // The parameters are freed before the code is examined, so each of the returns below leaves
      // nothing behind.
      events->FreeEventParams(code, p1, p2);
      if (code == EC_COMPLETE) return true;
      // Other events are passed over and the wait goes on.
      if (code == EC_ERRORABORT || code == EC_USERABORT) return false;
    }
    return false;
  }

  ATL::CComPtr<IGraphBuilder> builder;
  ATL::CComPtr<IMediaControl> control;
  ATL::CComPtr<IMediaEventEx> events;
  ATL::CComPtr<IMediaSeeking> seeking;
};

}  // namespace routingtest
