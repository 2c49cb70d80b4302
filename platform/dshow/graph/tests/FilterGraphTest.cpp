// The filter graph with filters of the tests' own: membership, connection,
// intelligent connection through the mapper, state, events, clock, seeking,
// sources, reconnection, the filter cache and aggregation.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "GraphTestFilters.h"
#include "platform/base/utf.h"
#include "platform/com/atlbase.h"
#include "platform/com/comclasses.h"
#include "platform/com/objbase.h"
#include "platform/dshow/control.h"
#include "platform/dshow/graph/FilterGraph.h"
#include "platform/dshow/uuids.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/threads/synchapi.h"

using namespace graphtest;

namespace {

constexpr LONG kGenerousMs = 10000;

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    qmv::platform::RegisterFilterGraphClasses();
    RegisterTestClasses();
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
    events = CComQIPtr<IMediaEventEx>(graph);
    control = CComQIPtr<IMediaControl>(graph);
    seeking = CComQIPtr<IMediaSeeking>(graph);
    ASSERT_TRUE(events && control && seeking);
    // Tests that run in one process share the registry: start unregistered.
    CComPtr<IFilterMapper2> mapper;
    if (SUCCEEDED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper))))
      mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, CLSID_GraphWiden);
  }
  void TearDown() override {
    if (control) control->Stop();
    seeking.Release();
    control.Release();
    events.Release();
    graph.Release();
    CoUninitialize();
  }

  // The next event of `code`, skipping others; false when none comes in time.
  bool WaitEvent(LONG code, LONG_PTR* p2 = nullptr, LONG timeoutMs = kGenerousMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      LONG got = 0;
      LONG_PTR a = 0, b = 0;
      if (events->GetEvent(&got, &a, &b, 100) != S_OK) continue;
      events->FreeEventParams(got, a, b);
      if (got == code) {
        if (p2) *p2 = b;
        return true;
      }
    }
    return false;
  }

  std::vector<IBaseFilter*> Filters() {
    std::vector<IBaseFilter*> result;
    CComPtr<IEnumFilters> list;
    EXPECT_EQ(S_OK, graph->EnumFilters(&list));
    IBaseFilter* filter = nullptr;
    while (list->Next(1, &filter, nullptr) == S_OK) {
      result.push_back(filter);
      filter->Release();  // still held by the graph
    }
    return result;
  }

  static CComPtr<IPin> Peer(IPin* pin) {
    CComPtr<IPin> peer;
    pin->ConnectedTo(&peer);
    return peer;
  }

  static CLSID ClassOf(IPin* pin) {
    PIN_INFO info{};
    CLSID clsid = GUID_NULL;
    if (pin && SUCCEEDED(pin->QueryPinInfo(&info)) && info.pFilter) {
      info.pFilter->GetClassID(&clsid);
      info.pFilter->Release();
    }
    return clsid;
  }

  // Registers the widening converter (and an uncreatable decoy of higher
  // merit) with the filter mapper for 8-bit to 16-bit PCM.
  static void RegisterWidenInMapper() {
    CComPtr<IFilterMapper2> mapper;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper)));
    static const REGPINTYPES types[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
    static const REGFILTERPINS2 pins[] = {{0, 1, 1, types, 0, nullptr, nullptr},
                                          {REG_PINFLAG_B_OUTPUT, 1, 1, types, 0, nullptr, nullptr}};
    REGFILTER2 widen{};
    widen.dwVersion = 2;
    widen.dwMerit = MERIT_NORMAL;
    widen.cPins2 = 2;
    widen.rgPins2 = pins;
    ASSERT_EQ(S_OK, mapper->RegisterFilter(CLSID_GraphWiden, L"Widen (test)", nullptr, &CLSID_LegacyAmFilterCategory,
                                           nullptr, &widen));
    static const GUID decoy = {0x5E1D0C00, 0x00FF, 0x4A00, {0x9A, 0, 0, 0, 0, 0, 0, 0xFF}};
    REGFILTER2 better = widen;
    better.dwMerit = MERIT_PREFERRED;
    ASSERT_EQ(S_OK, mapper->RegisterFilter(decoy, L"Not creatable", nullptr, &CLSID_LegacyAmFilterCategory, nullptr,
                                           &better));
  }

  CComPtr<IGraphBuilder> graph;
  CComPtr<IMediaEventEx> events;
  CComPtr<IMediaControl> control;
  CComPtr<IMediaSeeking> seeking;
};

TEST_F(GraphTest, AddFilterMakesUniqueNamesAndEnumeratesNewestFirst) {
  Held<ToneSource> a(new ToneSource(10)), b(new ToneSource(10)), c(new ToneSource(10));
  EXPECT_EQ(S_OK, graph->AddFilter(a.filter(), L"Tone"));
  EXPECT_EQ(VFW_S_DUPLICATE_NAME, graph->AddFilter(b.filter(), L"Tone"));
  EXPECT_EQ(S_OK, graph->AddFilter(c.filter(), nullptr));
  EXPECT_TRUE(FAILED(graph->AddFilter(a.filter(), L"Again")));
  EXPECT_EQ(E_POINTER, graph->AddFilter(nullptr, L"x"));

  FILTER_INFO info{};
  ASSERT_EQ(S_OK, b->QueryFilterInfo(&info));
  EXPECT_STREQ(L"Tone 0001", info.achName);
  EXPECT_NE(nullptr, info.pGraph);
  if (info.pGraph) info.pGraph->Release();

  EXPECT_EQ((std::vector<IBaseFilter*>{c.filter(), b.filter(), a.filter()}), Filters());
  CComPtr<IBaseFilter> found;
  EXPECT_EQ(S_OK, graph->FindFilterByName(L"Tone 0001", &found));
  EXPECT_EQ(b.filter(), found.p);
  CComPtr<IBaseFilter> none;
  EXPECT_EQ(VFW_E_NOT_FOUND, graph->FindFilterByName(L"tone", &none));

  CComPtr<IEnumFilters> stale;
  ASSERT_EQ(S_OK, graph->EnumFilters(&stale));
  EXPECT_EQ(S_OK, graph->RemoveFilter(b.filter()));
  EXPECT_EQ(VFW_E_NOT_FOUND, graph->RemoveFilter(b.filter()));
  IBaseFilter* next = nullptr;
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, stale->Next(1, &next, nullptr));
  EXPECT_EQ(S_OK, stale->Reset());
  ULONG fetched = 0;
  IBaseFilter* two[3] = {};
  EXPECT_EQ(S_FALSE, stale->Next(3, two, &fetched));
  EXPECT_EQ(2u, fetched);
  for (ULONG i = 0; i < fetched; ++i) two[i]->Release();
  EXPECT_EQ((std::vector<IBaseFilter*>{c.filter(), a.filter()}), Filters());
  ASSERT_EQ(S_OK, b->QueryFilterInfo(&info));
  EXPECT_EQ(nullptr, info.pGraph);
}

TEST_F(GraphTest, ConnectDirectChecksPinsAndGraph) {
  Held<ToneSource> tone(new ToneSource(10));
  Held<GainFilter> gain(new GainFilter());
  Held<RecordingRenderer> renderer(new RecordingRenderer());
  Held<RecordingRenderer> outside(new RecordingRenderer());
  ASSERT_EQ(S_OK, graph->AddFilter(tone.filter(), L"Tone"));
  ASSERT_EQ(S_OK, graph->AddFilter(gain.filter(), L"Gain"));
  ASSERT_EQ(S_OK, graph->AddFilter(renderer.filter(), L"Recorder"));
  struct Case {
    IPin* out;
    IPin* in;
    HRESULT expected;
  } cases[] = {
      {renderer->In(), tone->Out(), VFW_E_INVALID_DIRECTION},
      {tone->Out(), outside->In(), VFW_E_NOT_IN_GRAPH},
      {gain->Out(), gain->In(), VFW_E_CIRCULAR_GRAPH},
      {tone->Out(), gain->In(), S_OK},
      {gain->Out(), renderer->In(), S_OK},
      {tone->Out(), renderer->In(), VFW_E_ALREADY_CONNECTED},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, graph->ConnectDirect(c.out, c.in, nullptr));
  EXPECT_EQ(renderer->In(), Peer(gain->Out()).p);
  EXPECT_EQ(S_OK, graph->Disconnect(renderer->In()));
  EXPECT_EQ(nullptr, Peer(renderer->In()).p);
}

TEST_F(GraphTest, ConnectFindsTheConverterThroughTheMapper) {
  if (!QMV_HAVE_FILTER_MAPPER) GTEST_SKIP() << "the filter mapper is not part of this build";
  Held<ToneSource> tone(new ToneSource(10, 50, 8));
  Held<RecordingRenderer> renderer(new RecordingRenderer());
  ASSERT_EQ(S_OK, graph->AddFilter(tone.filter(), L"Tone"));
  ASSERT_EQ(S_OK, graph->AddFilter(renderer.filter(), L"Recorder"));

  // Nothing registered converts 8-bit PCM yet: the graph is left as it was.
  EXPECT_EQ(VFW_E_CANNOT_CONNECT, graph->Connect(tone->Out(), renderer->In()));
  EXPECT_EQ(2u, Filters().size());
  EXPECT_EQ(nullptr, Peer(tone->Out()).p);

  RegisterWidenInMapper();
  ASSERT_EQ(S_OK, graph->Connect(tone->Out(), renderer->In()));
  CComPtr<IBaseFilter> widen;
  ASSERT_EQ(S_OK, graph->FindFilterByName(L"Widen (test)", &widen));
  EXPECT_EQ(3u, Filters().size());
  EXPECT_EQ(CLSID_GraphWiden, ClassOf(Peer(tone->Out())));
  EXPECT_EQ(CLSID_GraphWiden, ClassOf(Peer(renderer->In())));
}

TEST_F(GraphTest, WithoutAMapperIntelligentConnectionFailsCleanly) {
  // The mapper's class is taken away for the test and put back after.
  CComPtr<IClassFactory> factory;
  CoGetClassObject(CLSID_FilterMapper2, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory));
  qmv::platform::RegisterBuiltinClass(CLSID_FilterMapper2, [](IUnknown*, REFIID, void** ppv) -> HRESULT {
    *ppv = nullptr;
    return REGDB_E_CLASSNOTREG;
  });
  Held<ToneSource> tone(new ToneSource(10, 50, 8));
  Held<RecordingRenderer> renderer(new RecordingRenderer());
  ASSERT_EQ(S_OK, graph->AddFilter(tone.filter(), L"Tone"));
  ASSERT_EQ(S_OK, graph->AddFilter(renderer.filter(), L"Recorder"));
  EXPECT_EQ(VFW_E_CANNOT_CONNECT, graph->Connect(tone->Out(), renderer->In()));
  EXPECT_EQ(VFW_E_CANNOT_RENDER, graph->Render(tone->Out()));
  EXPECT_EQ(2u, Filters().size());
  EXPECT_EQ(nullptr, Peer(tone->Out()).p);
  if (factory) {
    qmv::platform::RegisterBuiltinClass(CLSID_FilterMapper2, [factory](IUnknown* outer, REFIID riid, void** ppv) {
      return factory->CreateInstance(outer, riid, ppv);
    });
  } else {
    qmv::platform::UnregisterBuiltinClass(CLSID_FilterMapper2);
  }
}

TEST_F(GraphTest, RenderUsesFiltersInTheGraphAndRenderExOnlyRenderers) {
  if (!QMV_HAVE_FILTER_MAPPER) GTEST_SKIP() << "the filter mapper is not part of this build";
  Held<ToneSource> tone(new ToneSource(10));
  Held<ToneSource> narrow(new ToneSource(10, 50, 8));
  Held<RecordingRenderer> first(new RecordingRenderer()), second(new RecordingRenderer());
  ASSERT_EQ(S_OK, graph->AddFilter(tone.filter(), L"Tone"));
  ASSERT_EQ(S_OK, graph->AddFilter(narrow.filter(), L"Narrow"));
  ASSERT_EQ(S_OK, graph->AddFilter(first.filter(), L"First"));
  ASSERT_EQ(S_OK, graph->AddFilter(second.filter(), L"Second"));
  EXPECT_EQ(S_OK, graph->Render(tone->Out()));
  EXPECT_EQ(second->In(), Peer(tone->Out()).p);  // the newest filter is tried first
  EXPECT_EQ(VFW_E_ALREADY_CONNECTED, graph->Render(tone->Out()));

  CComQIPtr<IFilterGraph2> graph2(graph);
  DWORD context = 0;
  EXPECT_EQ(E_INVALIDARG, graph2->RenderEx(narrow->Out(), 2, nullptr));
  EXPECT_EQ(E_INVALIDARG, graph2->RenderEx(narrow->Out(), AM_RENDEREX_RENDERTOEXISTINGRENDERERS, &context));
  EXPECT_EQ(VFW_E_CANNOT_RENDER, graph2->RenderEx(narrow->Out(), AM_RENDEREX_RENDERTOEXISTINGRENDERERS, nullptr));
  RegisterWidenInMapper();
  EXPECT_EQ(S_OK, graph2->RenderEx(narrow->Out(), AM_RENDEREX_RENDERTOEXISTINGRENDERERS, nullptr));
  EXPECT_EQ(CLSID_GraphWiden, ClassOf(Peer(first->In())));
}

TEST_F(GraphTest, RunsToOneCompletionThroughTheGain) {
  Held<ToneSource> tone(new ToneSource(300, 50));
  Held<GainFilter> gain(new GainFilter(3));
  Held<RecordingRenderer> renderer(new RecordingRenderer());
  ASSERT_EQ(S_OK, graph->AddFilter(tone.filter(), L"Tone"));
  ASSERT_EQ(S_OK, graph->AddFilter(gain.filter(), L"Gain"));
  ASSERT_EQ(S_OK, graph->AddFilter(renderer.filter(), L"Recorder"));
  ASSERT_EQ(S_OK, graph->ConnectDirect(tone->Out(), gain->In(), nullptr));
  ASSERT_EQ(S_OK, graph->Render(gain->Out()));

  ASSERT_TRUE(SUCCEEDED(control->Run()));
  LONG_PTR sender = -1;
  ASSERT_TRUE(WaitEvent(EC_COMPLETE, &sender));
  EXPECT_EQ(0, sender);  // the graph's own completion names no filter
  LONG code = 0;
  EXPECT_EQ(S_OK, events->WaitForCompletion(0, &code));
  EXPECT_EQ(EC_COMPLETE, code);
  auto renders = renderer->Renders();
  ASSERT_EQ(6u, renders.size());
  for (size_t i = 0; i < renders.size(); ++i) {
    EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * 50 * UNITS / kRate, renders[i].start);
    EXPECT_EQ(3 * ToneValue(static_cast<LONGLONG>(i) * 50, 16), renders[i].first);
  }
  OAFilterState state = -1;
  EXPECT_EQ(S_OK, control->GetState(0, &state));
  EXPECT_EQ(State_Running, state);
  EXPECT_EQ(S_OK, control->Stop());
  EXPECT_EQ(S_OK, control->GetState(0, &state));
  EXPECT_EQ(State_Stopped, state);
}

TEST_F(GraphTest, CompletionWaitsForEveryRendererUnlessCancelled) {
  for (bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled);
    CComPtr<IGraphBuilder> own;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraphNoThread, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&own)));
    graph = own;
    events = CComQIPtr<IMediaEventEx>(graph);
    control = CComQIPtr<IMediaControl>(graph);
    if (cancelled) {
      EXPECT_EQ(S_OK, events->CancelDefaultHandling(EC_COMPLETE));
    }
    Held<ToneSource> shortTone(new ToneSource(50)), longTone(new ToneSource(200));
    Held<RecordingRenderer> a(new RecordingRenderer()), b(new RecordingRenderer());
    for (auto* f : {shortTone.filter(), longTone.filter(), a.filter(), b.filter()})
      ASSERT_EQ(S_OK, graph->AddFilter(f, nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(shortTone->Out(), a->In(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(longTone->Out(), b->In(), nullptr));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    std::set<LONG_PTR> senders;
    LONG_PTR sender = 0;
    ASSERT_TRUE(WaitEvent(EC_COMPLETE, &sender));
    senders.insert(sender);
    if (cancelled) {
      ASSERT_TRUE(WaitEvent(EC_COMPLETE, &sender));
      senders.insert(sender);
      EXPECT_EQ((std::set<LONG_PTR>{reinterpret_cast<LONG_PTR>(a.filter()), reinterpret_cast<LONG_PTR>(b.filter())}),
                senders);
    } else {
      EXPECT_EQ(0, sender);
      EXPECT_EQ(4u, b->Renders().size());  // the long stream had ended too
      EXPECT_FALSE(WaitEvent(EC_COMPLETE, nullptr, 300));
    }
    control->Stop();
  }
  EXPECT_EQ(S_FALSE, events->CancelDefaultHandling(EC_USER));
}

// A sink that cannot be positioned and never hears its stream end, as a
// text sink fed by a stream that has no end.
class UnpositionedSink : public RecordingRenderer {
 public:
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IMediaSeeking) || riid == __uuidof(IMediaPosition)) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return RecordingRenderer::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT EndOfStream() override { return S_OK; }
};

TEST_F(GraphTest, CompletionWaitsForTheRenderersThatCanBePositionedNotForOtherSinks) {
  Held<ToneSource> sinkTone(new ToneSource(100)), rendererTone(new ToneSource(200));
  Held<UnpositionedSink> sink(new UnpositionedSink());
  Held<RecordingRenderer> renderer(new RecordingRenderer());
  for (auto* f : {sinkTone.filter(), rendererTone.filter(), sink.filter(), renderer.filter()})
    ASSERT_EQ(S_OK, graph->AddFilter(f, nullptr));
  ASSERT_EQ(S_OK, graph->ConnectDirect(sinkTone->Out(), sink->In(), nullptr));
  ASSERT_EQ(S_OK, graph->ConnectDirect(rendererTone->Out(), renderer->In(), nullptr));
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  LONG_PTR sender = -1;
  ASSERT_TRUE(WaitEvent(EC_COMPLETE, &sender));  // only the renderer's end counts
  EXPECT_EQ(0, sender);
  EXPECT_EQ(4u, renderer->Renders().size());  // its stream had ended
  LONG code = 0;
  EXPECT_EQ(S_OK, events->WaitForCompletion(0, &code));
  EXPECT_EQ(EC_COMPLETE, code);
}

TEST_F(GraphTest, PauseIsIntermediateUntilTheRendererHasData) {
  Held<ToneSource> tone(new ToneSource(100));
  Held<RecordingRenderer> renderer(new RecordingRenderer());
  ASSERT_EQ(S_OK, graph->AddFilter(tone.filter(), L"Tone"));
  ASSERT_EQ(S_OK, graph->AddFilter(renderer.filter(), L"Recorder"));
  ASSERT_EQ(S_OK, graph->ConnectDirect(tone->Out(), renderer->In(), nullptr));
  tone->Pin()->Hold(true);
  EXPECT_EQ(S_FALSE, control->Pause());
  OAFilterState state = -1;
  EXPECT_EQ(VFW_S_STATE_INTERMEDIATE, control->GetState(0, &state));
  EXPECT_EQ(State_Paused, state);
  tone->Pin()->Hold(false);
  EXPECT_EQ(S_OK, control->GetState(kGenerousMs, &state));
  EXPECT_EQ(State_Paused, state);
  FILTER_STATE rendererState;
  EXPECT_EQ(S_OK, renderer->GetState(0, &rendererState));
  EXPECT_EQ(State_Paused, rendererState);
  EXPECT_EQ(S_OK, control->Stop());
  EXPECT_EQ(S_OK, renderer->GetState(0, &rendererState));
  EXPECT_EQ(State_Stopped, rendererState);
}

TEST_F(GraphTest, ClockIsTheRenderersElseTheSystemClock) {
  CComQIPtr<IMediaFilter> filter(graph);
  for (bool rendererClock : {true, false}) {
    SCOPED_TRACE(rendererClock);
    Held<ToneSource> tone(new ToneSource(10));
    Held<RecordingRenderer> renderer(new RecordingRenderer(rendererClock));
    ASSERT_EQ(S_OK, graph->AddFilter(tone.filter(), L"Tone"));
    ASSERT_EQ(S_OK, graph->AddFilter(renderer.filter(), L"Recorder"));
    ASSERT_EQ(S_OK, graph->SetDefaultSyncSource());
    CComPtr<IReferenceClock> chosen;
    ASSERT_EQ(S_OK, filter->GetSyncSource(&chosen));
    CComPtr<IReferenceClock> own;
    renderer->QueryInterface(IID_PPV_ARGS(&own));
    EXPECT_EQ(rendererClock, own && own.p == chosen.p);
    EXPECT_TRUE(WaitEvent(EC_CLOCK_CHANGED, nullptr, 1000));
    REFERENCE_TIME now = 0;
    EXPECT_EQ(S_OK, chosen->GetTime(&now));
    ASSERT_EQ(S_OK, graph->RemoveFilter(tone.filter()));
    ASSERT_EQ(S_OK, graph->RemoveFilter(renderer.filter()));
  }
  EXPECT_EQ(S_OK, filter->SetSyncSource(nullptr));
  CComPtr<IReferenceClock> none;
  EXPECT_EQ(S_FALSE, filter->GetSyncSource(&none));
  EXPECT_EQ(nullptr, none.p);
}

TEST_F(GraphTest, SeekingFollowsTheRenderers) {
  Held<ToneSource> two(new ToneSource(2000)), five(new ToneSource(5000));
  Held<RecordingRenderer> a(new RecordingRenderer()), b(new RecordingRenderer());
  for (auto* f : {two.filter(), five.filter(), a.filter(), b.filter()}) ASSERT_EQ(S_OK, graph->AddFilter(f, nullptr));
  DWORD caps = 0;
  EXPECT_EQ(E_NOTIMPL, seeking->GetCapabilities(&caps));  // no renderer is connected
  ASSERT_EQ(S_OK, graph->ConnectDirect(two->Out(), a->In(), nullptr));
  ASSERT_EQ(S_OK, graph->ConnectDirect(five->Out(), b->In(), nullptr));
  ASSERT_EQ(S_OK, seeking->GetCapabilities(&caps));
  EXPECT_TRUE(caps & AM_SEEKING_CanSeekAbsolute);
  LONGLONG duration = 0;
  EXPECT_EQ(S_OK, seeking->GetDuration(&duration));
  EXPECT_EQ(5 * UNITS, duration);
  CComQIPtr<IMediaPosition> position(graph);
  REFTIME seconds = 0;
  EXPECT_EQ(S_OK, position->get_Duration(&seconds));
  EXPECT_DOUBLE_EQ(5.0, seconds);

  // Seek while paused: the renderers flush and cue from the new position.
  ASSERT_TRUE(SUCCEEDED(control->Pause()));
  OAFilterState state;
  ASSERT_EQ(S_OK, control->GetState(kGenerousMs, &state));
  LONGLONG to = 1500 * MILLISECONDS;
  ASSERT_EQ(S_OK, seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  ASSERT_EQ(S_OK, control->GetState(kGenerousMs, &state));
  LONGLONG now = 0;
  EXPECT_EQ(S_OK, seeking->GetCurrentPosition(&now));
  EXPECT_EQ(to, now);
  EXPECT_GE(b->Flushes(), 1);
  ASSERT_EQ(S_OK, position->put_CurrentPosition(2.5));
  ASSERT_EQ(S_OK, position->get_CurrentPosition(&seconds));
  EXPECT_DOUBLE_EQ(2.5, seconds);
  control->Stop();
}

TEST_F(GraphTest, SeekWhileRunningRestartsAtTheNewPosition) {
  Held<ToneSource> tone(new ToneSource(20000, 100));
  Held<RecordingRenderer> renderer(new RecordingRenderer());
  ASSERT_EQ(S_OK, graph->AddFilter(tone.filter(), L"Tone"));
  ASSERT_EQ(S_OK, graph->AddFilter(renderer.filter(), L"Recorder"));
  ASSERT_EQ(S_OK, graph->ConnectDirect(tone->Out(), renderer->In(), nullptr));
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  LONGLONG to = 19500 * MILLISECONDS;
  ASSERT_EQ(S_OK, seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  ASSERT_TRUE(WaitEvent(EC_COMPLETE));
  EXPECT_GE(renderer->Flushes(), 1);
  auto renders = renderer->Renders();
  // The stream after the seek: a new segment at 19.5 s, samples from 0 in it.
  std::vector<RecordingRenderer::Rendered> after;
  for (const auto& r : renders) {
    if (r.segment == to) after.push_back(r);
  }
  ASSERT_EQ(5u, after.size());
  EXPECT_EQ(0, after.front().start);
  EXPECT_EQ(ToneValue(19500, 16), after.front().first);
  EXPECT_EQ(ToneValue(19900, 16), after.back().first);
  LONGLONG now = 0;
  EXPECT_EQ(S_OK, seeking->GetCurrentPosition(&now));
  EXPECT_GE(now, to);
  EXPECT_LE(now, 20 * UNITS);
}

TEST_F(GraphTest, ReconnectKeepsOrRestoresTheConnection) {
  Held<ToneSource> tone(new ToneSource(10));
  Held<RecordingRenderer> renderer(new RecordingRenderer());
  ASSERT_EQ(S_OK, graph->AddFilter(tone.filter(), L"Tone"));
  ASSERT_EQ(S_OK, graph->AddFilter(renderer.filter(), L"Recorder"));
  EXPECT_EQ(VFW_E_NOT_CONNECTED, graph->Reconnect(tone->Out()));
  ASSERT_EQ(S_OK, graph->ConnectDirect(tone->Out(), renderer->In(), nullptr));
  EXPECT_EQ(S_OK, graph->Reconnect(renderer->In()));
  EXPECT_EQ(renderer->In(), Peer(tone->Out()).p);

  CComQIPtr<IFilterGraph2> graph2(graph);
  CMediaType narrow = PcmType(8);
  EXPECT_TRUE(FAILED(graph2->ReconnectEx(tone->Out(), &narrow)));
  EXPECT_EQ(renderer->In(), Peer(tone->Out()).p);  // the old connection is back
  AM_MEDIA_TYPE now{};
  ASSERT_EQ(S_OK, tone->Out()->ConnectionMediaType(&now));
  EXPECT_EQ(16, reinterpret_cast<WAVEFORMATEX*>(now.pbFormat)->wBitsPerSample);
  FreeMediaType(now);
}

TEST_F(GraphTest, GraphConfigReconnectsThroughTheCache) {
  CComQIPtr<IGraphConfig> config(graph);
  ASSERT_TRUE(config);
  Held<ToneSource> tone(new ToneSource(10, 50, 8));
  Held<RecordingRenderer> renderer(new RecordingRenderer());
  Held<WidenFilter> widen(new WidenFilter());
  ASSERT_EQ(S_OK, graph->AddFilter(tone.filter(), L"Tone"));
  ASSERT_EQ(S_OK, graph->AddFilter(renderer.filter(), L"Recorder"));
  ASSERT_EQ(S_OK, graph->AddFilter(widen.filter(), L"Widen"));
  EXPECT_EQ(S_OK, config->AddFilterToCache(widen.filter()));
  EXPECT_EQ(S_FALSE, config->AddFilterToCache(widen.filter()));
  EXPECT_EQ(2u, Filters().size());  // it left the graph for the cache
  CComPtr<IEnumFilters> cache;
  ASSERT_EQ(S_OK, config->EnumCacheFilter(&cache));
  IBaseFilter* cached = nullptr;
  ASSERT_EQ(S_OK, cache->Next(1, &cached, nullptr));
  EXPECT_EQ(widen.filter(), cached);
  cached->Release();

  EXPECT_EQ(E_INVALIDARG, config->Reconnect(nullptr, nullptr, nullptr, nullptr, nullptr, 0));
  ASSERT_EQ(S_OK, config->Reconnect(tone->Out(), renderer->In(), nullptr, nullptr, nullptr,
                                    AM_GRAPH_CONFIG_RECONNECT_USE_ONLY_CACHED_FILTERS));
  EXPECT_EQ(CLSID_GraphWiden, ClassOf(Peer(renderer->In())));
  EXPECT_EQ(3u, Filters().size());
  EXPECT_EQ(S_FALSE, config->RemoveFilterFromCache(widen.filter()));  // in the graph now

  // Taking the converter out again, into the cache: a direct connection of
  // 8-bit PCM to the renderer then fails and the converter waits in the cache.
  EXPECT_TRUE(FAILED(
      config->Reconnect(tone->Out(), renderer->In(), nullptr, nullptr, nullptr,
                        AM_GRAPH_CONFIG_RECONNECT_DIRECTCONNECT | AM_GRAPH_CONFIG_RECONNECT_CACHE_REMOVED_FILTERS)));
  EXPECT_EQ(2u, Filters().size());
  EXPECT_EQ(nullptr, Peer(renderer->In()).p);
  EXPECT_EQ(S_OK, config->RemoveFilterFromCache(widen.filter()));
}

TEST_F(GraphTest, GraphConfigReconnectsThroughTheFilterGiven) {
  CComQIPtr<IGraphConfig> config(graph);
  Held<ToneSource> tone(new ToneSource(10));
  Held<RecordingRenderer> renderer(new RecordingRenderer());
  Held<GainFilter> gain(new GainFilter());
  ASSERT_EQ(S_OK, graph->AddFilter(tone.filter(), L"Tone"));
  ASSERT_EQ(S_OK, graph->AddFilter(renderer.filter(), L"Recorder"));
  ASSERT_EQ(S_OK, graph->ConnectDirect(tone->Out(), renderer->In(), nullptr));
  ASSERT_EQ(S_OK, config->Reconnect(tone->Out(), renderer->In(), nullptr, gain.filter(), nullptr, 0));
  EXPECT_EQ(gain->In(), Peer(tone->Out()).p);
  EXPECT_EQ(gain->Out(), Peer(renderer->In()).p);
  EXPECT_EQ(3u, Filters().size());
  // And back to a direct connection, the gain going into the cache.
  ASSERT_EQ(S_OK, config->Reconnect(
                      tone->Out(), renderer->In(), nullptr, nullptr, nullptr,
                      AM_GRAPH_CONFIG_RECONNECT_DIRECTCONNECT | AM_GRAPH_CONFIG_RECONNECT_CACHE_REMOVED_FILTERS));
  EXPECT_EQ(renderer->In(), Peer(tone->Out()).p);
  EXPECT_EQ(2u, Filters().size());
  EXPECT_EQ(S_OK, config->RemoveFilterFromCache(gain.filter()));
}

TEST_F(GraphTest, RenderFileChoosesTheSourceByExtensionAndCheckBytes) {
  wchar_t clsid[40];
  StringFromGUID2(CLSID_GraphToneFile, clsid, 40);
  DWORD cb = static_cast<DWORD>((wcslen(clsid) + 1) * sizeof(wchar_t));
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetKeyValueW(HKEY_CLASSES_ROOT, L"Media Type\\Extensions\\.gtone", L"Source Filter", REG_SZ, clsid, cb));
  const std::wstring key =
      L"Media Type\\{73647561-0000-0010-8000-00AA00389B71}\\{00000001-0000-0010-8000-00AA00389B71}";
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), L"Source Filter", REG_SZ, clsid, cb));
  const wchar_t check[] = L"0,5,,47544F4E45";  // "GTONE"
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), L"0", REG_SZ, check, sizeof(check)));

  auto dir = qmv::testing::MakeTestDir("renderfile");
  auto write = [&](const char* name, const char* text) {
    std::ofstream(dir / name) << text;
    return qmv::platform::Utf8ToWide((dir / name).string());
  };
  std::wstring byExtension = write("a.gtone", "xxxx");
  std::wstring byContent = write("b.dat", "GTONE...");
  std::wstring unknown = write("c.dat", "nothing");

  Held<RecordingRenderer> renderer(new RecordingRenderer());
  ASSERT_EQ(S_OK, graph->AddFilter(renderer.filter(), L"Recorder"));
  ASSERT_EQ(S_OK, graph->RenderFile(byExtension.c_str(), nullptr));
  CComPtr<IPin> sourcePin = Peer(renderer->In());
  ASSERT_TRUE(sourcePin);
  EXPECT_EQ(CLSID_GraphToneFile, ClassOf(sourcePin));
  PIN_INFO pinInfo{};
  ASSERT_EQ(S_OK, sourcePin->QueryPinInfo(&pinInfo));
  CComPtr<IBaseFilter> source;
  source.Attach(pinInfo.pFilter);
  FILTER_INFO filterInfo{};
  ASSERT_EQ(S_OK, source->QueryFilterInfo(&filterInfo));
  if (filterInfo.pGraph) filterInfo.pGraph->Release();
  EXPECT_EQ(byExtension.substr(0, MAX_FILTER_NAME - 6), filterInfo.achName);  // named after its file
  ASSERT_EQ(S_OK, graph->RemoveFilter(source));
  CLSID sourceClass;

  CComPtr<IBaseFilter> second;
  ASSERT_EQ(S_OK, graph->AddSourceFilter(byContent.c_str(), L"Second", &second));
  CComQIPtr<IFileSourceFilter> file(second);
  LPOLESTR loaded = nullptr;
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(S_OK, file->GetCurFile(&loaded, &mt));
  EXPECT_EQ(byContent, loaded);
  EXPECT_EQ(MEDIATYPE_Audio, mt.majortype);  // the check-byte key's types go to Load
  EXPECT_EQ(MEDIASUBTYPE_PCM, mt.subtype);
  CoTaskMemFree(loaded);
  FreeMediaType(mt);

  CComPtr<IBaseFilter> third;
  HRESULT hr = graph->AddSourceFilter(unknown.c_str(), nullptr, &third);
  if (QMV_HAVE_ASYNC_READER) {
    ASSERT_EQ(S_OK, hr);
    third->GetClassID(&sourceClass);
    EXPECT_EQ(CLSID_AsyncReader, sourceClass);
    EXPECT_EQ(3u, Filters().size());
    // Nothing here parses a plain byte stream: the reader is taken out again.
    ASSERT_EQ(S_OK, graph->RemoveFilter(third));
    EXPECT_EQ(VFW_E_CANNOT_RENDER, graph->RenderFile(unknown.c_str(), nullptr));
    EXPECT_EQ(2u, Filters().size());
  } else {
    EXPECT_EQ(VFW_E_CANNOT_LOAD_SOURCE_FILTER, hr);
  }
  CComPtr<IBaseFilter> missing;
  EXPECT_EQ(VFW_E_NOT_FOUND, graph->AddSourceFilter((dir / "none.gtone").wstring().c_str(), nullptr, &missing));
  EXPECT_EQ(VFW_E_NOT_FOUND, graph->RenderFile((dir / "none.gtone").wstring().c_str(), nullptr));
}

TEST_F(GraphTest, EventsQueueSignalAndNotify) {
  OAEVENT handle = 0;
  ASSERT_EQ(S_OK, events->GetEventHandle(&handle));
  auto event = reinterpret_cast<HANDLE>(handle);
  LONG code = 0;
  LONG_PTR a = 0, b = 0;
  EXPECT_EQ(E_ABORT, events->GetEvent(&code, &a, &b, 0));
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event, 0));

  std::vector<std::tuple<OAHWND, LONG, LONG_PTR>> posted;
  qmv::platform::SetGraphNotifyHook([&](OAHWND h, LONG m, LONG_PTR i) { posted.emplace_back(h, m, i); });
  ASSERT_EQ(S_OK, events->SetNotifyWindow(0x1234, 0x8001, 77));
  CComQIPtr<IMediaEventSink> sink(graph);
  ASSERT_EQ(S_OK, sink->Notify(EC_USER + 1, 10, 20));
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(event, 0));
  ASSERT_EQ(1u, posted.size());
  EXPECT_EQ(std::make_tuple(OAHWND{0x1234}, LONG{0x8001}, LONG_PTR{77}), posted[0]);
  ASSERT_EQ(S_OK, events->GetEvent(&code, &a, &b, 0));
  EXPECT_EQ(EC_USER + 1, code);
  EXPECT_EQ(10, a);
  EXPECT_EQ(20, b);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event, 0));

  ASSERT_EQ(S_OK, events->SetNotifyFlags(AM_MEDIAEVENT_NONOTIFY));
  ASSERT_EQ(S_OK, sink->Notify(EC_USER + 2, 0, 0));
  EXPECT_EQ(1u, posted.size());
  EXPECT_EQ(E_ABORT, events->GetEvent(&code, &a, &b, 0));
  EXPECT_EQ(E_INVALIDARG, events->SetNotifyFlags(2));
  qmv::platform::SetGraphNotifyHook(nullptr);
}

TEST_F(GraphTest, DefaultHandlingConsumesEventsUntilCancelled) {
  CComQIPtr<IMediaEventSink> sink(graph);
  LONG code = 0;
  LONG_PTR a = 0, b = 0;
  for (LONG handled : {EC_REPAINT, EC_CLOCK_CHANGED, EC_ACTIVATE}) {
    SCOPED_TRACE(handled);
    ASSERT_EQ(S_OK, sink->Notify(handled, 1, 2));
    EXPECT_EQ(E_ABORT, events->GetEvent(&code, &a, &b, 0));  // the graph's own business
    ASSERT_EQ(S_OK, events->CancelDefaultHandling(handled));
    ASSERT_EQ(S_OK, sink->Notify(handled, 1, 2));
    ASSERT_EQ(S_OK, events->GetEvent(&code, &a, &b, 0));
    EXPECT_EQ(handled, code);
    EXPECT_EQ(1, a);
    EXPECT_EQ(2, b);
    ASSERT_EQ(S_OK, events->RestoreDefaultHandling(handled));
    ASSERT_EQ(S_OK, sink->Notify(handled, 1, 2));
    EXPECT_EQ(E_ABORT, events->GetEvent(&code, &a, &b, 0));
  }
}

TEST_F(GraphTest, RendererInterfacesGoToTheRendererThatHasThem) {
  CComQIPtr<IBasicAudio> audio(graph);
  CComQIPtr<IBasicVideo> video(graph);
  CComQIPtr<IVideoWindow> window(graph);
  ASSERT_TRUE(audio && video && window);
  LONG value = 0;
  EXPECT_EQ(E_NOINTERFACE, audio->get_Volume(&value));
  Held<RecordingRenderer> silent(new RecordingRenderer()), loud(new RecordingRenderer(false, true));
  ASSERT_EQ(S_OK, graph->AddFilter(loud.filter(), L"Loud"));
  ASSERT_EQ(S_OK, graph->AddFilter(silent.filter(), L"Silent"));
  EXPECT_EQ(S_OK, audio->put_Volume(-2500));
  EXPECT_EQ(-2500, loud->m_volume);
  EXPECT_EQ(E_INVALIDARG, audio->put_Volume(1));  // the renderer's own answer
  EXPECT_EQ(S_OK, audio->get_Volume(&value));
  EXPECT_EQ(-2500, value);
  EXPECT_EQ(E_NOINTERFACE, video->get_VideoWidth(&value));
  EXPECT_EQ(E_NOINTERFACE, window->put_Visible(0));
}

TEST_F(GraphTest, StopKeepsThePositionForTheNextRun) {
  Held<ToneSource> tone(new ToneSource(20000, 100));
  Held<RecordingRenderer> renderer(new RecordingRenderer());
  ASSERT_EQ(S_OK, graph->AddFilter(tone.filter(), L"Tone"));
  ASSERT_EQ(S_OK, graph->AddFilter(renderer.filter(), L"Recorder"));
  ASSERT_EQ(S_OK, graph->ConnectDirect(tone->Out(), renderer->In(), nullptr));
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
  while (renderer->Renders().size() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GE(renderer->Renders().size(), 3u);
  ASSERT_EQ(S_OK, control->Stop());
  LONGLONG stoppedAt = 0;
  ASSERT_EQ(S_OK, seeking->GetCurrentPosition(&stoppedAt));
  EXPECT_GE(stoppedAt, 200 * MILLISECONDS);
  EXPECT_LT(stoppedAt, 20 * UNITS);

  renderer->Forget();
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
  while (renderer->Renders().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto renders = renderer->Renders();
  ASSERT_FALSE(renders.empty());
  EXPECT_EQ(stoppedAt, renders.front().segment);
  EXPECT_EQ(ToneValue(stoppedAt * kRate / UNITS, 16), renders.front().first);
}

TEST_F(GraphTest, LogFileRecordsConnections) {
  auto path = qmv::testing::MakeTestDir("log") / "graph.log";
  HANDLE log = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, log);
  ASSERT_EQ(S_OK, graph->SetLogFile(reinterpret_cast<DWORD_PTR>(log)));
  Held<ToneSource> tone(new ToneSource(10));
  Held<RecordingRenderer> renderer(new RecordingRenderer());
  ASSERT_EQ(S_OK, graph->AddFilter(tone.filter(), L"Tone"));
  ASSERT_EQ(S_OK, graph->AddFilter(renderer.filter(), L"Recorder"));
  ASSERT_EQ(S_OK, graph->ConnectDirect(tone->Out(), renderer->In(), nullptr));
  ASSERT_EQ(S_OK, graph->SetLogFile(0));
  CloseHandle(log);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, text.find("AddFilter Recorder: 0x00000000"));
  EXPECT_NE(std::string::npos, text.find("ConnectDirect Out -> In: 0x00000000"));
}

TEST_F(GraphTest, AbortStopsGraphBuildingBetweenSteps) {
  if (!QMV_HAVE_FILTER_MAPPER) GTEST_SKIP() << "the filter mapper is not part of this build";
  RegisterWidenInMapper();
  Held<ToneSource> tone(new ToneSource(10, 50, 8));
  Held<RecordingRenderer> renderer(new RecordingRenderer());
  ASSERT_EQ(S_OK, graph->AddFilter(tone.filter(), L"Tone"));
  ASSERT_EQ(S_OK, graph->AddFilter(renderer.filter(), L"Recorder"));
  EXPECT_EQ(S_OK, graph->ShouldOperationContinue());
  // Another thread would call Abort; the renderer does it while the graph
  // tries the direct connection, before any converter is looked for.
  IGraphBuilder* builder = graph;
  renderer->m_onCheck = [builder] { builder->Abort(); };
  EXPECT_EQ(E_ABORT, graph->Connect(tone->Out(), renderer->In()));
  EXPECT_EQ(S_FALSE, graph->ShouldOperationContinue());
  EXPECT_EQ(2u, Filters().size());
  renderer->m_onCheck = nullptr;
  EXPECT_EQ(S_OK, graph->Connect(tone->Out(), renderer->In()));  // a new call starts afresh
  EXPECT_EQ(S_OK, graph->ShouldOperationContinue());
}

// An outer object that aggregates the graph and answers for it.
class Outer : public IUnknown {
 public:
  virtual ~Outer() = default;
  Outer() {
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, this, CLSCTX_INPROC_SERVER, __uuidof(IUnknown),
                                     reinterpret_cast<void**>(&m_inner)));
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IUnknown)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return m_inner->QueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --m_ref;
    if (left == 0) {
      m_ref = 1;  // the inner object's teardown may touch us
      m_inner->Release();
      delete this;
    }
    return left;
  }
  IUnknown* m_inner = nullptr;
  ULONG m_ref = 1;
};

TEST(GraphAggregationTest, TheOuterObjectAnswersForTheGraph) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  qmv::platform::RegisterFilterGraphClasses();
  auto* outer = new Outer();
  ASSERT_NE(nullptr, outer->m_inner);
  CComPtr<IGraphBuilder> graph;
  ASSERT_EQ(S_OK, outer->QueryInterface(IID_PPV_ARGS(&graph)));
  EXPECT_EQ(2u, outer->m_ref);  // the graph's interfaces count on the outer object
  CComPtr<IUnknown> identity;
  ASSERT_EQ(S_OK, graph->QueryInterface(IID_PPV_ARGS(&identity)));
  EXPECT_EQ(static_cast<IUnknown*>(outer), identity.p);

  Held<ToneSource> tone(new ToneSource(10));
  ASSERT_EQ(S_OK, graph->AddFilter(tone.filter(), L"Tone"));
  FILTER_INFO info{};
  ASSERT_EQ(S_OK, tone->QueryFilterInfo(&info));
  CComPtr<IUnknown> filtersGraph;
  ASSERT_EQ(S_OK, info.pGraph->QueryInterface(IID_PPV_ARGS(&filtersGraph)));
  EXPECT_EQ(static_cast<IUnknown*>(outer), filtersGraph.p);
  info.pGraph->Release();
  identity.Release();
  filtersGraph.Release();
  graph.Release();
  EXPECT_EQ(1u, outer->m_ref);
  outer->Release();

  // Aggregation asks for IUnknown only.
  CComPtr<IGraphBuilder> wrong;
  Outer* other = new Outer();
  EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_FilterGraph, other, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wrong))));
  EXPECT_EQ(nullptr, wrong.p);
  other->Release();
  CoUninitialize();
}

}  // namespace
