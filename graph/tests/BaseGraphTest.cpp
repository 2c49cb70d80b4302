// The pseudo-graph base: which graph interfaces it answers, the behaviours
// every pseudo graph shares, and E_NOTIMPL for the rest.
#include "graph/BaseGraph.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/uuids.h"
#include "platform/user/winuser.h"

namespace {

// A graph that renders by remembering the file and stops by counting.
class TestGraph : public CBaseGraph {
 public:
  // A null name is stored as an empty string, since a std::wstring cannot be assigned from a null
  // pointer. The base's AddSourceFilter ends up here, which is how a test sees the name that was
  // passed in.
  STDMETHODIMP RenderFile(LPCWSTR file, LPCWSTR) override {
    rendered = file ? file : L"";
    return S_OK;
  }
  // Counts calls, so a test can tell that StopWhenReady came through this override.
  STDMETHODIMP Stop() override {
    ++stops;
    return S_OK;
  }
  std::wstring rendered;
  int stops = 0;
};

// Takes one reference on construction and gives it back on destruction. Smart pointers declared
// after it in a test are destroyed first, so their releases happen while this reference still
// keeps the graph alive.
struct HeldGraph {
  HeldGraph() : graph(new TestGraph) { graph->NonDelegatingAddRef(); }
  ~HeldGraph() { graph->NonDelegatingRelease(); }
  TestGraph* operator->() const { return graph; }
  TestGraph* graph;
};

TEST(BaseGraph, AnswersTheGraphInterfacesWithOneIdentity) {
  HeldGraph g;
  ATL::CComPtr<IUnknown> identity;
  ASSERT_EQ(S_OK, g->NonDelegatingQueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&identity)));
  struct Case {
    const char* name;
    IID iid;
    bool answered;
  };
  // The refused rows are close relatives of answered ones: IMediaEventEx derives from IMediaEvent,
  // IMediaControl from IDispatch, and IBasicVideo2 from IBasicVideo. Answering one interface must
  // not spread to its parent or its child.
  const Case cases[] = {
      {"IFilterGraph", __uuidof(IFilterGraph), true},     {"IGraphBuilder", __uuidof(IGraphBuilder), true},
      {"IFilterGraph2", __uuidof(IFilterGraph2), true},   {"IGraphBuilder2", __uuidof(IGraphBuilder2), true},
      {"IMediaControl", __uuidof(IMediaControl), true},   {"IMediaSeeking", __uuidof(IMediaSeeking), true},
      {"IMediaEventEx", __uuidof(IMediaEventEx), true},   {"IVideoWindow", __uuidof(IVideoWindow), true},
      {"IBasicVideo", __uuidof(IBasicVideo), true},       {"IBasicAudio", __uuidof(IBasicAudio), true},
      {"IAMOpenProgress", __uuidof(IAMOpenProgress), true}, {"IGraphEngine", __uuidof(IGraphEngine), true},
      {"IMediaEvent", __uuidof(IMediaEvent), false},      {"IDispatch", __uuidof(IDispatch), false},
      {"IBasicVideo2", __uuidof(IBasicVideo2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as a non-null junk value, so the null check below proves that a refusal clears the
    // pointer.
    void* p = reinterpret_cast<void*>(1);
    HRESULT hr = identity->QueryInterface(c.iid, &p);
    if (!c.answered) {
      EXPECT_EQ(hr, E_NOINTERFACE);
      EXPECT_EQ(p, nullptr);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    ATL::CComPtr<IUnknown> got;
    // Attach takes over the reference that QueryInterface added; a plain assignment would add a
    // second one that nobody releases.
    got.Attach(static_cast<IUnknown*>(p));
    // COM identity: both sides are asked for IUnknown and the two answers must be the same
    // pointer.
    EXPECT_TRUE(got.IsEqualObject(identity));
  }
  EXPECT_EQ(g->NonDelegatingQueryInterface(__uuidof(IMediaControl), nullptr), E_POINTER);
  ATL::CComQIPtr<IGraphEngine> engine = identity.p;
  EXPECT_EQ(engine->GetEngine(), 0);
}

TEST(BaseGraph, SharedBehavioursGoThroughTheGraphsOwnMethods) {
  HeldGraph g;
  IGraphBuilder2* builder = g.graph;
  // Junk again, which the call must replace with null: the graph renders the file itself, so S_OK
  // comes without a source filter to hand back.
  IBaseFilter* filter = reinterpret_cast<IBaseFilter*>(1);
  EXPECT_EQ(builder->AddSourceFilter(L"movie.swf", L"ignored", &filter), S_OK);
  EXPECT_EQ(filter, nullptr);
  EXPECT_EQ(g->rendered, L"movie.swf");

  ATL::CComPtr<IBasicAudio> audio;
  EXPECT_EQ(builder->FindFilterInterface(__uuidof(IBasicAudio), reinterpret_cast<void**>(&audio), TRUE), S_OK);
  EXPECT_NE(audio, nullptr);
  void* none = nullptr;
  // The lookup agrees with the interface list of the first test: IMediaEvent is refused here too.
  EXPECT_EQ(builder->FindFilterInterface(__uuidof(IMediaEvent), &none, FALSE), E_NOINTERFACE);

  IMediaControl* control = g.graph;
  EXPECT_EQ(control->StopWhenReady(), S_OK);
  EXPECT_EQ(g->stops, 1);

  // What the base leaves to derived graphs.
  EXPECT_EQ(control->Run(), E_NOTIMPL);
  LONG volume = 0;
  EXPECT_EQ(static_cast<IBasicAudio*>(g.graph)->get_Volume(&volume), E_NOTIMPL);
  UINT typeInfos = 0;
  // The IDispatch methods can be reached through IMediaControl, although asking for IDispatch
  // itself is refused.
  EXPECT_EQ(control->GetTypeInfoCount(&typeInfos), E_NOTIMPL);
  EXPECT_EQ(builder->Connect(nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(static_cast<IVideoWindow*>(g.graph)->put_Visible(-1), E_NOTIMPL);
}

TEST(BaseGraph, EventsComeOutInOrderAndAnEmptyQueueAnswersAtOnce) {
  HeldGraph g;
  IMediaEventEx* events = g.graph;
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  // The infinite timeout matters: a queue that waited for an event would hang the test here
  // instead of returning E_FAIL.
  EXPECT_EQ(events->GetEvent(&code, &p1, &p2, INFINITE), E_FAIL);

  g->NotifyEvent(1, 10, 11);
  g->NotifyEvent(2, 20, 21);
  ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(p1, 10);
  EXPECT_EQ(p2, 11);
  // Only the pointers given are written.
  ASSERT_EQ(events->GetEvent(&code, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(events->GetEvent(&code, &p1, &p2, INFINITE), E_FAIL);

  // A background error's text is freed; any other event's parameter is not
  // (it is freed here, so a second free would show).
  auto* text = static_cast<wchar_t*>(CoTaskMemAlloc(16));
  EXPECT_EQ(events->FreeEventParams(0x8002, reinterpret_cast<LONG_PTR>(text), 0), S_OK);
  auto* other = static_cast<wchar_t*>(CoTaskMemAlloc(16));
  EXPECT_EQ(events->FreeEventParams(0x8003, reinterpret_cast<LONG_PTR>(other), 0), S_OK);
  CoTaskMemFree(other);
  // A background error without text is accepted as well.
  EXPECT_EQ(events->FreeEventParams(0x8002, 0, 0), S_OK);
}

TEST(BaseGraph, TheNotifyWindowMustExistAndIsToldOfEachEvent) {
  HeldGraph g;
  IMediaEventEx* events = g.graph;
  EXPECT_EQ(events->SetNotifyWindow(static_cast<OAHWND>(0x7777), WM_APP + 1, 5), E_FAIL);
  // A real window made by this thread, because PeekMessageW below reads the calling thread's
  // message queue.
  HWND window = CreateWindowExW(0, L"STATIC", L"notify", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(events->SetNotifyWindow(reinterpret_cast<OAHWND>(window), WM_APP + 1, 5), S_OK);
  g->NotifyEvent(3, 0, 0);
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, window, WM_APP + 1, WM_APP + 1, PM_REMOVE));
  // lParam carries the instance value that was handed to SetNotifyWindow together with the message
  // number.
  EXPECT_EQ(msg.lParam, 5);
  // A window that is gone is refused and forgotten: no more messages.
  EXPECT_EQ(events->SetNotifyWindow(static_cast<OAHWND>(0x7777), WM_APP + 1, 5), E_FAIL);
  g->NotifyEvent(4, 0, 0);
  // The window itself still exists, so an empty queue means that the graph dropped it when the
  // call above was refused.
  EXPECT_FALSE(PeekMessageW(&msg, window, WM_APP + 1, WM_APP + 1, PM_REMOVE));
  DestroyWindow(window);
}

TEST(BaseGraph, SeeksInMediaTimeOnly) {
  HeldGraph g;
  IMediaSeeking* seeking = g.graph;
  DWORD caps = 0;
  ASSERT_EQ(seeking->GetCapabilities(&caps), S_OK);
  // 41 is 1 + 8 + 32: absolute seeking, reading the current position and reading the duration.
  // Seeking forwards, value 2, is not among them.
  EXPECT_EQ(caps, 41u);
  EXPECT_EQ(seeking->GetCapabilities(nullptr), E_POINTER);
  struct Caps {
    DWORD asked;
    HRESULT expected;
  };
  // The answer depends on how much of the request is covered by 41. Asking for 2 leaves 2 & 41 =
  // 0, so E_FAIL; asking for 3 leaves 1, a part of it, so S_FALSE. Asking for nothing counts as
  // fully covered.
  for (const Caps& c : {Caps{0, S_OK}, Caps{AM_SEEKING_CanSeekAbsolute, S_OK},
                        Caps{AM_SEEKING_CanSeekForwards, E_FAIL},
                        Caps{AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards, S_FALSE}}) {
    DWORD asked = c.asked;
    EXPECT_EQ(seeking->CheckCapabilities(&asked), c.expected) << c.asked;
    EXPECT_EQ(asked, c.asked);  // the request is not rewritten
  }
  EXPECT_EQ(seeking->CheckCapabilities(nullptr), E_POINTER);

  struct Format {
    const char* name;
    GUID format;
    HRESULT supported, set;
  };
  const Format formats[] = {{"media time", TIME_FORMAT_MEDIA_TIME, S_OK, S_OK},
                            {"frames", TIME_FORMAT_FRAME, S_FALSE, E_INVALIDARG}};
  for (const Format& f : formats) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(seeking->IsFormatSupported(&f.format), f.supported);
    EXPECT_EQ(seeking->IsUsingTimeFormat(&f.format), f.supported);
    // An unsupported format is a plain "no" (S_FALSE) when asked about, but an error when set. The
    // refused attempt must leave media time in force, which GetTimeFormat confirms below.
    EXPECT_EQ(seeking->SetTimeFormat(&f.format), f.set);
  }
  EXPECT_EQ(seeking->IsFormatSupported(nullptr), E_POINTER);
  GUID format = GUID_NULL;
  ASSERT_EQ(seeking->GetTimeFormat(&format), S_OK);
  EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
  // Cleared again, so the value left by GetTimeFormat cannot pass for an answer.
  format = GUID_NULL;
  ASSERT_EQ(seeking->QueryPreferredFormat(&format), S_OK);
  EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
  EXPECT_EQ(seeking->GetTimeFormat(nullptr), E_POINTER);
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), E_NOTIMPL);
}

}  // namespace
