// Filters connected pin to pin and driven as a graph would drive them: a tone
// source, a gain (in place), an inverting copy transform and a recording
// renderer, with a stand-in graph receiving the events.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "TestFilters.h"
#include "platform/threads/threads.h"

using namespace dshowtest;

namespace {

// Filters in stream order; states change from the renderer upstream, as the
// graph does it.
struct Chain {
  EventGraph graph;
  std::vector<CBaseFilter*> filters;

  void Join() {
    for (auto* f : filters) ASSERT_EQ(f->JoinFilterGraph(&graph, L"f"), S_OK);
  }
  void SetClock(IReferenceClock* clock) {
    for (auto* f : filters) ASSERT_EQ(f->SetSyncSource(clock), S_OK);
  }
  HRESULT Each(HRESULT (CBaseFilter::*step)()) {
    HRESULT result = S_OK;
    for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
      HRESULT hr = ((*it)->*step)();
      if (FAILED(hr)) return hr;
      if (hr != S_OK) result = hr;
    }
    return result;
  }
  HRESULT Pause() { return Each(&CBaseFilter::Pause); }
  HRESULT Stop() { return Each(&CBaseFilter::Stop); }
  HRESULT Run(REFERENCE_TIME start) {
    for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
      HRESULT hr = (*it)->Run(start);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  ~Chain() {
    for (auto* f : filters) f->JoinFilterGraph(nullptr, nullptr);
  }
};

IPin* PinOf(CBaseFilter* f, int n) { return f->GetPin(n); }

using dshowtest::ClockHolder;

TEST(Pipeline, ConnectionAgreesTypesAndSharesTheInPlaceAllocator) {
  Owned<ToneSource> source(new ToneSource(5, 100));
  Owned<GainFilter> gain(new GainFilter());
  Owned<RecordingRenderer> renderer(new RecordingRenderer());

  // A transform's output cannot connect before its input.
  EXPECT_TRUE(FAILED(PinOf(gain.get(), 1)->Connect(PinOf(renderer.get(), 0), nullptr)));
  // Two outputs never connect.
  EXPECT_EQ(PinOf(source.get(), 0)->Connect(PinOf(gain.get(), 1), nullptr), VFW_E_INVALID_DIRECTION);

  ASSERT_EQ(PinOf(source.get(), 0)->Connect(PinOf(gain.get(), 0), nullptr), S_OK);
  EXPECT_EQ(PinOf(source.get(), 0)->Connect(PinOf(gain.get(), 0), nullptr), VFW_E_ALREADY_CONNECTED);
  ASSERT_EQ(PinOf(gain.get(), 1)->Connect(PinOf(renderer.get(), 0), nullptr), S_OK);

  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(PinOf(renderer.get(), 0)->ConnectionMediaType(&mt), S_OK);
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_PCM);
  EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat)->nSamplesPerSec, 10000u);
  FreeMediaType(mt);

  IPin* connected = nullptr;
  ASSERT_EQ(PinOf(renderer.get(), 0)->ConnectedTo(&connected), S_OK);
  EXPECT_EQ(connected, PinOf(gain.get(), 1));
  connected->Release();

  EXPECT_FALSE(gain->UsingDifferentAllocators()) << "one set of buffers serves the whole chain";
  EXPECT_GE(source->Stream()->m_decided.cBuffers, 4);
  EXPECT_GE(source->Stream()->m_decided.cbBuffer, 200);

  for (IPin* pin : {PinOf(source.get(), 0), PinOf(gain.get(), 0), PinOf(gain.get(), 1), PinOf(renderer.get(), 0)}) {
    EXPECT_EQ(pin->Disconnect(), S_OK);
  }
  EXPECT_EQ(PinOf(renderer.get(), 0)->Disconnect(), S_FALSE);
  EXPECT_EQ(PinOf(renderer.get(), 0)->ConnectedTo(&connected), VFW_E_NOT_CONNECTED);
}

TEST(Pipeline, PauseWaitsForTheFirstSampleThenRunRendersOnTimeAndCompletes) {
  ClockHolder clock;
  Owned<ToneSource> source(new ToneSource(10, 100));  // 10 samples of 10 ms
  Owned<GainFilter> gain(new GainFilter(3));
  Owned<RecordingRenderer> renderer(new RecordingRenderer());
  Chain chain;
  chain.filters = {source.get(), gain.get(), renderer.get()};
  chain.Join();
  chain.SetClock(clock.clock);
  ASSERT_EQ(PinOf(source.get(), 0)->Connect(PinOf(gain.get(), 0), nullptr), S_OK);
  ASSERT_EQ(PinOf(gain.get(), 1)->Connect(PinOf(renderer.get(), 0), nullptr), S_OK);

  EXPECT_EQ(renderer->Pause(), S_FALSE) << "pausing from stopped completes with the first sample";
  ASSERT_EQ(gain->Pause(), S_OK);
  ASSERT_EQ(source->Pause(), S_OK);
  FILTER_STATE state;
  EXPECT_EQ(renderer->GetState(5000, &state), S_OK);
  EXPECT_EQ(state, State_Paused);
  EXPECT_EQ(renderer->FirstSamples(), 1);
  EXPECT_EQ(renderer->RenderCount(), 0u) << "nothing is rendered while paused";

  REFERENCE_TIME start = clock.Now() + 20 * MILLISECONDS;
  ASSERT_EQ(chain.Run(start), S_OK);
  ASSERT_TRUE(chain.graph.WaitFor(EC_COMPLETE, 1, 10000));

  auto renders = renderer->Renders();
  ASSERT_EQ(renders.size(), 10u);
  for (size_t i = 0; i < renders.size(); ++i) {
    EXPECT_EQ(renders[i].start, static_cast<REFERENCE_TIME>(i) * 10 * MILLISECONDS);
    EXPECT_GE(renders[i].streamTimeAtRender, renders[i].start) << "rendered before its time: sample " << i;
    ASSERT_EQ(renders[i].data.size(), 100u);
    EXPECT_EQ(renders[i].data[7], static_cast<SHORT>(((i * 100 + 7) % 1000) * 3));
  }
  CRefTime now;
  renderer->StreamTime(now);
  EXPECT_GE(now.m_time, 100 * MILLISECONDS) << "EC_COMPLETE comes once the last sample has ended";
  auto events = chain.graph.Events();
  for (const auto& e : events) {
    if (e.code == EC_COMPLETE) {
      EXPECT_EQ(e.p1, S_OK);
      EXPECT_EQ(e.p2, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(renderer.get())));
    }
  }
  ASSERT_EQ(chain.Stop(), S_OK);
  EXPECT_EQ(chain.graph.Count(EC_COMPLETE), 1);

  // Restart from stopped: the source starts over and the stream completes again.
  ASSERT_EQ(chain.Pause(), S_FALSE);
  ASSERT_EQ(chain.Run(clock.Now()), S_OK);
  ASSERT_TRUE(chain.graph.WaitFor(EC_COMPLETE, 2, 10000));
  EXPECT_EQ(renderer->RenderCount(), 20u);
  EXPECT_EQ(source->Stream()->m_created, 2);
  ASSERT_EQ(chain.Stop(), S_OK);
  for (IPin* pin : {PinOf(source.get(), 0), PinOf(gain.get(), 0), PinOf(gain.get(), 1), PinOf(renderer.get(), 0)}) {
    pin->Disconnect();
  }
}

TEST(Pipeline, CopyTransformInvertsIntoItsOwnBuffersAndPassesQualityUpstream) {
  Owned<ToneSource> source(new ToneSource(3, 50));
  Owned<InvertFilter> invert(new InvertFilter());
  Owned<RecordingRenderer> renderer(new RecordingRenderer());
  Chain chain;
  chain.filters = {source.get(), invert.get(), renderer.get()};
  chain.Join();
  ASSERT_EQ(PinOf(source.get(), 0)->Connect(PinOf(invert.get(), 0), nullptr), S_OK);
  ASSERT_EQ(PinOf(invert.get(), 1)->Connect(PinOf(renderer.get(), 0), nullptr), S_OK);

  // No clock: samples render as they come, and the stream completes.
  ASSERT_EQ(chain.Pause(), S_FALSE);
  ASSERT_EQ(chain.Run(0), S_OK);
  ASSERT_TRUE(chain.graph.WaitFor(EC_COMPLETE));
  auto renders = renderer->Renders();
  ASSERT_EQ(renders.size(), 3u);
  EXPECT_EQ(renders[2].data[10], static_cast<SHORT>(-((2 * 50 + 10) % 1000)));
  EXPECT_EQ(renders[0].streamTimeAtRender, -1);

  // A quality message from the renderer's side goes upstream when the
  // transform does not act on it, and stops there when it does.
  IQualityControl* qc = nullptr;
  ASSERT_EQ(PinOf(invert.get(), 1)->QueryInterface(__uuidof(IQualityControl), reinterpret_cast<void**>(&qc)), S_OK);
  Quality q{Flood, 900, 5 * MILLISECONDS, 1234};
  EXPECT_EQ(qc->Notify(renderer.get(), q), S_OK);
  ASSERT_EQ(source->Stream()->m_quality.size(), 1u);
  EXPECT_EQ(source->Stream()->m_quality[0].Proportion, 900);
  invert->m_handleQuality = true;
  EXPECT_EQ(qc->Notify(renderer.get(), q), S_OK);
  EXPECT_EQ(source->Stream()->m_quality.size(), 1u);
  EXPECT_EQ(invert->m_quality.size(), 1u);
  qc->Release();

  EXPECT_EQ(chain.Stop(), S_OK);
  for (IPin* pin : {PinOf(source.get(), 0), PinOf(invert.get(), 0), PinOf(invert.get(), 1), PinOf(renderer.get(), 0)}) {
    pin->Disconnect();
  }
}

TEST(Pipeline, ReceiveRefusesWhenStoppedOrFlushing) {
  Owned<ToneSource> source(new ToneSource(1000000, 10));
  Owned<RecordingRenderer> renderer(new RecordingRenderer());
  Chain chain;
  chain.filters = {source.get(), renderer.get()};
  chain.Join();
  ASSERT_EQ(PinOf(source.get(), 0)->Connect(PinOf(renderer.get(), 0), nullptr), S_OK);

  IMemAllocator* alloc = nullptr;
  CreateMemoryAllocator(&alloc);
  ALLOCATOR_PROPERTIES request{1, 64, 1, 0}, actual{};
  alloc->SetProperties(&request, &actual);
  alloc->Commit();
  IMediaSample* sample = nullptr;
  ASSERT_EQ(alloc->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);

  IMemInputPin* input = renderer->Input();
  EXPECT_EQ(input->Receive(sample), VFW_E_WRONG_STATE);
  EXPECT_EQ(input->ReceiveCanBlock(), S_OK) << "a renderer may block";

  // Paused and holding the first sample; a flush empties it and refuses more.
  ASSERT_EQ(chain.Pause(), S_FALSE);
  FILTER_STATE state;
  ASSERT_EQ(renderer->GetState(5000, &state), S_OK);
  ASSERT_EQ(renderer->Input()->BeginFlush(), S_OK);
  EXPECT_EQ(input->Receive(sample), S_FALSE);
  EXPECT_EQ(renderer->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
  // After the flush the pin takes samples again and keeps the new segment.
  ASSERT_EQ(renderer->Input()->EndFlush(), S_OK);
  ASSERT_EQ(PinOf(renderer.get(), 0)->NewSegment(5 * UNITS, MAX_TIME, 1.0), S_OK);
  EXPECT_EQ(renderer->Input()->CurrentStartTime(), 5 * UNITS);
  EXPECT_EQ(renderer->Input()->CheckStreaming(), S_OK);

  ASSERT_EQ(chain.Stop(), S_OK);
  EXPECT_EQ(input->Receive(sample), VFW_E_WRONG_STATE);
  EXPECT_EQ(PinOf(renderer.get(), 0)->Disconnect(), S_OK);
  sample->Release();
  alloc->Decommit();
  alloc->Release();
  PinOf(source.get(), 0)->Disconnect();
}

TEST(Pipeline, DisconnectNeedsStoppedAndReconnectTakesANewType) {
  Owned<ToneSource> source(new ToneSource(1000000, 10, 8000));
  Owned<RecordingRenderer> renderer(new RecordingRenderer());
  Chain chain;
  chain.filters = {source.get(), renderer.get()};
  chain.Join();
  ASSERT_EQ(PinOf(source.get(), 0)->Connect(PinOf(renderer.get(), 0), nullptr), S_OK);
  ASSERT_EQ(chain.Pause(), S_FALSE);
  EXPECT_EQ(PinOf(renderer.get(), 0)->Disconnect(), VFW_E_NOT_STOPPED);
  ASSERT_EQ(chain.Stop(), S_OK);
  ASSERT_EQ(PinOf(renderer.get(), 0)->Disconnect(), S_OK);
  ASSERT_EQ(PinOf(source.get(), 0)->Disconnect(), S_OK);

  // The renderer now takes only 8 kHz; a partial type narrows the search.
  renderer->m_acceptRate = 8000;
  CMediaType partial(&MEDIATYPE_Audio);
  ASSERT_EQ(PinOf(source.get(), 0)->Connect(PinOf(renderer.get(), 0), &partial), S_OK);
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(PinOf(source.get(), 0)->ConnectionMediaType(&mt), S_OK);
  EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat)->nSamplesPerSec, 8000u);
  FreeMediaType(mt);
  PinOf(source.get(), 0)->Disconnect();
  PinOf(renderer.get(), 0)->Disconnect();

  renderer->m_acceptRate = 44100;
  EXPECT_EQ(PinOf(source.get(), 0)->Connect(PinOf(renderer.get(), 0), nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
  EXPECT_FALSE(source->GetPin(0)->IsConnected());
  CMediaType video(&MEDIATYPE_Video);
  EXPECT_EQ(PinOf(source.get(), 0)->Connect(PinOf(renderer.get(), 0), &video), VFW_E_NO_ACCEPTABLE_TYPES);
}

TEST(Pipeline, EnumeratorsWalkPinsAndTypes) {
  Owned<GainFilter> gain(new GainFilter());
  IEnumPins* pins = nullptr;
  ASSERT_EQ(gain->EnumPins(&pins), S_OK);
  IPin* got[3] = {};
  ULONG fetched = 0;
  EXPECT_EQ(pins->Next(3, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  PIN_DIRECTION dirs[2];
  got[0]->QueryDirection(&dirs[0]);
  got[1]->QueryDirection(&dirs[1]);
  EXPECT_EQ(dirs[0], PINDIR_INPUT);
  EXPECT_EQ(dirs[1], PINDIR_OUTPUT);
  got[0]->Release();
  got[1]->Release();
  EXPECT_EQ(pins->Reset(), S_OK);
  EXPECT_EQ(pins->Skip(2), S_OK);
  EXPECT_EQ(pins->Skip(1), S_FALSE);
  pins->Release();

  IPin* found = nullptr;
  EXPECT_EQ(gain->FindPin(L"In", &found), S_OK);
  EXPECT_EQ(found, PinOf(gain.get(), 0));
  found->Release();
  EXPECT_EQ(gain->FindPin(L"Nowhere", &found), VFW_E_NOT_FOUND);

  Owned<ToneSource> source(new ToneSource(1, 10, 22050));
  IEnumMediaTypes* types = nullptr;
  ASSERT_EQ(PinOf(source.get(), 0)->EnumMediaTypes(&types), S_OK);
  AM_MEDIA_TYPE* mt[2] = {};
  EXPECT_EQ(types->Next(2, mt, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(mt[0]->pbFormat)->nSamplesPerSec, 22050u);
  DeleteMediaType(mt[0]);
  types->Release();

  PIN_INFO info{};
  ASSERT_EQ(PinOf(source.get(), 0)->QueryPinInfo(&info), S_OK);
  EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(source.get()));
  EXPECT_EQ(std::wstring(info.achName), L"Out");
  info.pFilter->Release();
}

}  // namespace

namespace {

TEST(Pipeline, ReleasingAnActiveSourceStopsItsWorker) {
  Owned<RecordingRenderer> renderer(new RecordingRenderer());
  renderer->GetPin(0);
  const LONG baseline = CBaseObject::ObjectsActive();
  auto* source = new ToneSource(1000000, 10);
  source->NonDelegatingAddRef();
  ASSERT_EQ(source->GetPin(0)->Connect(renderer->GetPin(0), nullptr), S_OK);
  ASSERT_EQ(renderer->Pause(), S_FALSE);
  ASSERT_EQ(source->Pause(), S_OK);
  FILTER_STATE state;
  ASSERT_EQ(renderer->GetState(5000, &state), S_OK);
  ASSERT_TRUE(source->Stream()->ThreadExists());

  // The renderer stops and lets go; the source is never stopped.
  ASSERT_EQ(renderer->Stop(), S_OK);
  ASSERT_EQ(renderer->GetPin(0)->Disconnect(), S_OK);
  EXPECT_EQ(source->GetPin(0)->Disconnect(), VFW_E_NOT_STOPPED);
  // Its last reference ends it: the worker is stopped and joined, not left behind.
  source->NonDelegatingRelease();
  EXPECT_FALSE(renderer->GetPin(0)->IsConnected());
  EXPECT_EQ(CBaseObject::ObjectsActive(), baseline) << "filter, pin and allocator are all gone";
}

}  // namespace

namespace {

// A renderer that decides itself when the stream has been heard, as an audio
// device renderer does: it records each call of SendEndOfStream and completes
// only while it is not holding back.
class DrainingRenderer : public RecordingRenderer {
 public:
  struct Call {
    bool eos;
    bool streaming;
    size_t rendered;
  };
  HRESULT SendEndOfStream() override {
    std::lock_guard<std::mutex> lock(m_callLock);
    m_calls.push_back({IsEndOfStream() != FALSE, IsStreaming() != FALSE, RenderCount()});
    if (!IsEndOfStream() || IsEndOfStreamDelivered() || !IsStreaming() || HaveCurrentSample()) return S_OK;
    if (m_hold) return S_FALSE;
    return NotifyEndOfStream();
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(m_callLock);
    return m_calls;
  }
  // Calls with the end of stream flagged, and the samples rendered before
  // each call without it.
  int EndCalls() {
    int n = 0;
    for (const Call& c : Calls()) n += c.eos;
    return n;
  }
  std::vector<size_t> SampleCalls() {
    std::vector<size_t> rendered;
    for (const Call& c : Calls()) {
      if (!c.eos) rendered.push_back(c.rendered);
    }
    return rendered;
  }
  std::atomic<bool> m_hold{false};

 private:
  std::mutex m_callLock;
  std::vector<Call> m_calls;
};

bool WaitUntil(const std::function<bool()>& done) {
  const DWORD deadline = GetTickCount() + 10000;
  while (!done()) {
    if (static_cast<LONG>(GetTickCount() - deadline) > 0) return false;
    Sleep(1);
  }
  return true;
}

TEST(EndOfStream, RendererDecidesAfterEachSampleAtTheEndAndWhenStreamingRestarts) {
  Owned<ToneSource> source(new ToneSource(3, 50));
  Owned<DrainingRenderer> renderer(new DrainingRenderer());
  Chain chain;
  chain.filters = {source.get(), renderer.get()};
  chain.Join();
  ASSERT_EQ(PinOf(source.get(), 0)->Connect(PinOf(renderer.get(), 0), nullptr), S_OK);

  // Held back: the stream ends but is not complete.
  renderer->m_hold = true;
  ASSERT_EQ(chain.Pause(), S_FALSE);
  ASSERT_EQ(chain.Run(0), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return renderer->EndCalls() == 1; }));
  // One call after each sample (a start before the first sample had arrived
  // adds one with nothing rendered yet) and one at the end.
  auto afterSamples = renderer->SampleCalls();
  afterSamples.erase(std::remove(afterSamples.begin(), afterSamples.end(), 0u), afterSamples.end());
  EXPECT_EQ(afterSamples, (std::vector<size_t>{1, 2, 3}));
  EXPECT_TRUE(renderer->Calls().back().eos);
  EXPECT_TRUE(renderer->Calls().back().streaming);
  EXPECT_EQ(renderer->RenderCount(), 3u);
  EXPECT_EQ(chain.graph.Count(EC_COMPLETE), 0);

  // Paused and run again: streaming starts with the end pending and asks again.
  ASSERT_EQ(chain.Pause(), S_OK);
  renderer->m_hold = false;
  ASSERT_EQ(chain.Run(0), S_OK);
  ASSERT_TRUE(chain.graph.WaitFor(EC_COMPLETE));
  EXPECT_EQ(renderer->EndCalls(), 2);
  EXPECT_EQ(chain.graph.Count(EC_COMPLETE), 1);
  // Completion is sent once: a later start does not repeat it.
  ASSERT_EQ(chain.Pause(), S_OK);
  ASSERT_EQ(chain.Run(0), S_OK);
  EXPECT_EQ(chain.graph.Count(EC_COMPLETE), 1);
  ASSERT_EQ(chain.Stop(), S_OK);
  PinOf(source.get(), 0)->Disconnect();
  PinOf(renderer.get(), 0)->Disconnect();
}

// With a clock the base renderer completes when the last sample has ended, from
// a timer; a stop before that time cancels it.
TEST(EndOfStream, CompletionTimerWaitsForTheEndAndStopCancelsIt) {
  ClockHolder clock;
  Owned<ToneSource> source(new ToneSource(1, 3000));  // one sample of 300 ms
  Owned<RecordingRenderer> renderer(new RecordingRenderer());
  Chain chain;
  chain.filters = {source.get(), renderer.get()};
  chain.Join();
  chain.SetClock(clock.clock);
  ASSERT_EQ(PinOf(source.get(), 0)->Connect(PinOf(renderer.get(), 0), nullptr), S_OK);

  ASSERT_EQ(chain.Pause(), S_FALSE);
  const REFERENCE_TIME firstStart = clock.Now();
  ASSERT_EQ(chain.Run(firstStart), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return renderer->EndOfStreamReached(); }));
  // The completion of this run is now due 300 ms after its start; stopped before.
  ASSERT_EQ(chain.Stop(), S_OK);
  const bool stoppedInTime = clock.Now() < firstStart + 300 * MILLISECONDS;

  ASSERT_EQ(chain.Pause(), S_FALSE);
  const REFERENCE_TIME secondStart = clock.Now();
  ASSERT_EQ(chain.Run(secondStart), S_OK);
  ASSERT_TRUE(chain.graph.WaitFor(EC_COMPLETE, 1, 10000));
  EXPECT_GE(clock.Now(), secondStart + 300 * MILLISECONDS) << "not before the sample has ended";
  // The second run ended after the first one's time: a timer left over from
  // it would have completed by now.
  if (stoppedInTime) {
    EXPECT_EQ(chain.graph.Count(EC_COMPLETE), 1);
  }
  ASSERT_EQ(chain.Stop(), S_OK);
  PinOf(source.get(), 0)->Disconnect();
  PinOf(renderer.get(), 0)->Disconnect();
}

// The pins of a transform filter are made at its first GetPin, which the
// graph's threads may ask at once (a state query while the graph is being
// built): every caller gets the same pins, none made twice and lost.
template <class Filter>
void EveryThreadGetsTheSamePins() {
  for (int round = 0; round < 50; ++round) {
    Owned<Filter> filter(new Filter());
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<CBasePin*> in(kThreads), out(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        ++ready;
        while (ready < kThreads) std::this_thread::yield();
        in[t] = filter->GetPin(0);
        out[t] = filter->GetPin(1);
      });
    for (auto& thread : threads) thread.join();
    for (int t = 1; t < kThreads; ++t) {
      ASSERT_EQ(in[0], in[t]) << "round " << round;
      ASSERT_EQ(out[0], out[t]) << "round " << round;
    }
  }
}

TEST(TransformPins, EveryThreadAskingAtOnceGetsTheSamePins) {
  EveryThreadGetsTheSamePins<InvertFilter>();
  EveryThreadGetsTheSamePins<GainFilter>();
}

}  // namespace
