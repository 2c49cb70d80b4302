// IAMGraphStreams' upstream search and the seeking pass-through object that
// filters without seeking of their own aggregate.
#include <gtest/gtest.h>

#include "GraphTestFilters.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/graph/FilterGraph.h"
#include "platform/dshow/uuids.h"

using namespace graphtest;

namespace {

// The tests share a connected source, gain and renderer graph, which Chain builds on construction
// and takes apart on destruction. One test starts at an input pin and searches back towards the
// source, checking that the flags decide whether filters or output pins are asked. The other
// aggregates the seeking pass-through in an outer object, initialises it with the renderer's input
// pin, and compares its duration with the one the source pin reports.
struct Chain {
  CComPtr<IGraphBuilder> graph;
  Held<ToneSource> tone{new ToneSource(48000, 50, 16, true)};
  Held<GainFilter> gain{new GainFilter()};
  Held<RecordingRenderer> renderer{new RecordingRenderer()};

  // Filters join the graph before their pins are connected, since ConnectDirect works on filters
  // the graph already holds.
  Chain() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)), S_OK);
    graph->AddFilter(tone.filter(), L"Tone");
    graph->AddFilter(gain.filter(), L"Gain");
    graph->AddFilter(renderer.filter(), L"Renderer");
    EXPECT_EQ(graph->ConnectDirect(tone->Out(), gain->In(), nullptr), S_OK);
    EXPECT_EQ(graph->ConnectDirect(gain->Out(), renderer->In(), nullptr), S_OK);
  }
  // This body runs before the members are destroyed, so the graph lets go of the filters while the
  // Held members still exist.
  ~Chain() {
    graph->RemoveFilter(renderer.filter());
    graph->RemoveFilter(gain.filter());
    graph->RemoveFilter(tone.filter());
  }
};

TEST(GraphStreamsTest, FindsInterfacesUpstreamWhereTheFlagsLook) {
  Chain c;
  CComQIPtr<IAMGraphStreams> streams = c.graph.p;
  ASSERT_TRUE(streams);
  // The source's IFileSourceFilter is on a filter; its IMediaSeeking on its pin.
  CComPtr<IFileSourceFilter> file;
  ASSERT_EQ(streams->FindUpstreamInterface(c.renderer->In(), __uuidof(IFileSourceFilter),
                                           reinterpret_cast<void**>(&file), AM_INTF_SEARCH_FILTER),
            S_OK);
  EXPECT_TRUE(file.IsEqualObject(c.tone.filter()));
  // Emptied first because &file hands out the raw pointer: a reference still held would be
  // overwritten, and the null check below needs a pointer that starts empty.
  file.Release();
  EXPECT_EQ(streams->FindUpstreamInterface(c.renderer->In(), __uuidof(IFileSourceFilter),
                                           reinterpret_cast<void**>(&file), AM_INTF_SEARCH_OUTPUT_PIN),
            E_NOINTERFACE);
  EXPECT_EQ(file.p, nullptr);
  CComPtr<IMediaSeeking> seeking;
  // Starting from the gain's input makes the tone's output pin the first one upstream.
  ASSERT_EQ(streams->FindUpstreamInterface(c.gain->In(), __uuidof(IMediaSeeking), reinterpret_cast<void**>(&seeking),
                                           AM_INTF_SEARCH_OUTPUT_PIN),
            S_OK);
  EXPECT_TRUE(seeking.IsEqualObject(c.tone->Out()));
  // Nothing upstream is a push source.
  CComPtr<IAMPushSource> push;
  EXPECT_EQ(
      streams->FindUpstreamInterface(c.renderer->In(), __uuidof(IAMPushSource), reinterpret_cast<void**>(&push), 0),
      E_NOINTERFACE);
  EXPECT_EQ(streams->FindUpstreamInterface(nullptr, __uuidof(IAMPushSource), reinterpret_cast<void**>(&push), 0),
            E_POINTER);
  EXPECT_EQ(streams->SyncUsingStreamOffset(TRUE), E_NOTIMPL);
}

// An outer object holding the pass-through, as a filter aggregates it.
class Aggregating : public CUnknown {
 public:
  Aggregating() : CUnknown(L"Aggregating", nullptr) {
    // Taken before the inner object is created, so that a passing AddRef and Release on the owner
    // cannot drop the count to zero and delete this object during construction. The tests give
    // this reference back with NonDelegatingRelease.
    NonDelegatingAddRef();
    CoCreateInstance(CLSID_SeekingPassThru, GetOwner(), CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_inner));
  }
  // Sends the seeking interfaces to the inner object, whose answer can change: IMediaSeeking is
  // refused until Init has succeeded.
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IMediaSeeking) || riid == __uuidof(ISeekingPassThru) || riid == __uuidof(IMediaPosition))
      return m_inner->QueryInterface(riid, ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  IUnknown* Identity() { return AsUnknown(this); }
  // The inner object's own IUnknown, requested as such because aggregation allows nothing else at
  // creation.
  CComPtr<IUnknown> m_inner;
};

TEST(GraphStreamsTest, SeekingPassThruPassesSeekingToThePinUpstream) {
  Chain c;
  auto* outer = new Aggregating();
  ASSERT_TRUE(outer->m_inner);
  CComPtr<ISeekingPassThru> passThru;
  ASSERT_EQ(outer->Identity()->QueryInterface(IID_PPV_ARGS(&passThru)), S_OK);
  CComPtr<IMediaSeeking> seeking;
  EXPECT_EQ(outer->Identity()->QueryInterface(IID_PPV_ARGS(&seeking)), E_NOINTERFACE);
  ASSERT_EQ(passThru->Init(TRUE, c.renderer->In()), S_OK);
  ASSERT_EQ(outer->Identity()->QueryInterface(IID_PPV_ARGS(&seeking)), S_OK);
  // Its interfaces answer for the outer object.
  CComPtr<IUnknown> identity;
  ASSERT_EQ(seeking->QueryInterface(IID_PPV_ARGS(&identity)), S_OK);
  EXPECT_EQ(identity.p, outer->Identity());
  // The starting values differ, so two calls that wrote nothing could not pass as equal durations.
  LONGLONG duration = 0, sourceDuration = -1;
  ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
  CComQIPtr<IMediaSeeking> source = c.tone->Out();
  ASSERT_EQ(source->GetDuration(&sourceDuration), S_OK);
  EXPECT_EQ(duration, sourceDuration);
  EXPECT_GT(duration, 0);
  // A second Init is refused, even with a different first argument.
  EXPECT_EQ(passThru->Init(FALSE, c.renderer->In()), E_FAIL);
  // These pointers hold counts on the outer object, so they go before its final release.
  identity.Release();
  seeking.Release();
  passThru.Release();
  outer->NonDelegatingRelease();

  // Aggregation hands out only the inner IUnknown.
  CComPtr<ISeekingPassThru> wrong;
  auto* other = new Aggregating();
  // Drops the pass-through made by the constructor, leaving a bare outer object for the direct
  // request below.
  other->m_inner.Release();
  EXPECT_EQ(CoCreateInstance(CLSID_SeekingPassThru, other->Identity(), CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wrong)),
            CLASS_E_NOAGGREGATION);
  other->NonDelegatingRelease();
}

}  // namespace
