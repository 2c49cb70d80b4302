// A splitter stand-in for the graph tests: one subtitle output pin of a
// given media type and a bag of attachments; the test delivers the samples.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "common/DsmBags.h"
#include "platform/com/objbase.h"
#include "platform/dshow/control.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "subtitles/bitmap/SubtitleInputPin.h"
#include "subtitles/bitmap/TextPassThruFilter.h"

// A subtitle type with a SUBTITLEINFO block of a language and the stream
// header after it.
inline CMediaType SubtitleInfoType(const GUID& subtype, const char* iso = "", const std::string& header = "") {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Subtitle);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_SubtitleInfo);
  std::vector<BYTE> block(sizeof(SUBTITLEINFO) + header.size(), 0);
  const DWORD offset = sizeof(SUBTITLEINFO);
  std::memcpy(block.data(), &offset, 4);
  std::memcpy(block.data() + 4, iso, std::min<size_t>(3, std::strlen(iso)));
  std::memcpy(block.data() + sizeof(SUBTITLEINFO), header.data(), header.size());
  mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  return mt;
}

class BagSourcePin : public CBaseOutputPin {
 public:
  BagSourcePin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, const CMediaType& mt)
      : CBaseOutputPin(L"BagSourcePin", filter, lock, phr, L"Subtitle"), m_type(mt) {}
  HRESULT CheckMediaType(const CMediaType* mt) override { return *mt == m_type ? S_OK : E_FAIL; }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *mt = m_type;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override {
    properties->cBuffers = 1;
    properties->cbBuffer = 64 * 1024;
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(properties, &actual);
  }

 private:
  CMediaType m_type;
};

class BagSource : public CBaseFilter, public IDSMResourceBagImpl {
 public:
  explicit BagSource(const CMediaType& mt) : CBaseFilter(L"BagSource", nullptr, &m_lock, GUID_NULL) {
    HRESULT hr = S_OK;
    m_pin = new BagSourcePin(this, &m_lock, &hr, mt);
  }
  ~BagSource() override { delete m_pin; }
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IDSMResourceBag) return GetInterface(static_cast<IDSMResourceBag*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }
  BagSourcePin* Out() const { return m_pin; }

 private:
  CCritSec m_lock;
  BagSourcePin* m_pin;
};

// The main window's side for the pass-through: one list of inputs, and a
// wait for what the input pin's worker makes of the samples.
class WatchingHost : public ISubtitleInputHost {
 public:
  CCritSec* SubtitleLock() override { return &lock; }
  std::list<SubtitleInput>& SubtitleInputs() override { return inputs; }
  const SubtitleInput* CurrentSubtitle() override { return inputs.empty() ? nullptr : &inputs.front(); }
  const SubtitleInput* CurrentSecondarySubtitle() override { return nullptr; }
  void SelectSubtitle(const SubtitleInput&, bool) override {}
  void SwitchSubtitle(const SubtitleInput&) override {}
  bool HasSubtitlePresenter() override { return true; }
  void InvalidateSubtitles(REFERENCE_TIME) override {
    std::lock_guard<std::mutex> guard(mutex);
    ++invalidations;
    changed.notify_all();
  }
  // Waits until `done` holds under the subtitle lock, checking after each
  // invalidation; false after 20 s.
  template <typename Done>
  bool WaitFor(Done done) {
    std::unique_lock<std::mutex> guard(mutex);
    return changed.wait_for(guard, std::chrono::seconds(20), [&] {
      CAutoLock subtitles(&lock);
      return done();
    });
  }

  CCritSec lock;
  std::list<SubtitleInput> inputs;
  std::mutex mutex;
  std::condition_variable changed;
  int invalidations = 0;
};


// A splitter stand-in connected to the pass-through in a paused graph, with
// the main window's side; the test delivers samples through the source.
class PassThroughGraph {
 public:
  PassThroughGraph() = default;
  PassThroughGraph(const PassThroughGraph&) = delete;
  PassThroughGraph& operator=(const PassThroughGraph&) = delete;
  ~PassThroughGraph() {
    if (control) control->Stop();
    if (graph && passThru) graph->RemoveFilter(passThru);
    if (graph && source) graph->RemoveFilter(source);
  }

  // S_OK once connected, listed with the host and paused.
  HRESULT Build(const CMediaType& mt) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
    if (hr != S_OK) return hr;
    source = new BagSource(mt);
    sourceRef = source;
    passThru = new CTextPassThruFilter(&host);
    passThruRef = passThru;
    graph->AddFilter(source, L"Source");
    graph->AddFilter(passThru, L"TextPassThru");
    hr = graph->ConnectDirect(source->Out(), passThru->Input(), &mt);
    if (hr != S_OK) return hr;
    provider = passThru->Input()->GetSubStream();
    if (!provider) return E_FAIL;
    host.inputs.push_back({provider, source});
    control = graph;
    if (!control) return E_NOINTERFACE;
    hr = control->Pause();
    return SUCCEEDED(hr) ? S_OK : hr;
  }
  // One sample of `size` bytes; without `stop` the sample has a start only.
  HRESULT Deliver(const void* bytes, size_t size, REFERENCE_TIME start, const REFERENCE_TIME* stop) {
    IMediaSample* sample = nullptr;
    HRESULT hr = source->Out()->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (hr != S_OK) return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::memcpy(data, bytes, size);
    sample->SetActualDataLength(static_cast<long>(size));
    REFERENCE_TIME stopCopy = stop ? *stop : 0;
    sample->SetTime(&start, stop ? &stopCopy : nullptr);
    // Nothing is downstream of the pass-through: the sample is queued all the same.
    source->Out()->Deliver(sample);
    sample->Release();
    return S_OK;
  }

  WatchingHost host;
  CComPtr<IGraphBuilder> graph;
  BagSource* source = nullptr;
  CTextPassThruFilter* passThru = nullptr;
  CComPtr<IBaseFilter> sourceRef, passThruRef;
  CComQIPtr<IMediaControl> control;
  ISubStream* provider = nullptr;
};
