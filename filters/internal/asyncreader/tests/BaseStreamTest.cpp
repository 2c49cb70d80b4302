/*
 * Plays a ten-frame test source into a recording sink and checks how rate changes and seeks show
 * up in sample times, segments and flushes. The fixture builds and connects a graph for a test,
 * and the test then drives it through the stream's seeking interface and the graph's control.
 * Frames carry their own number as data, so a test can tell the place in the media from the time
 * stamps, which start at zero again after a seek.
 */
#include <gtest/gtest.h>

#include "filters/internal/asyncreader/BaseStream.h"
#include "filters/internal/testing/SampleSink.h"
#include "platform/com/objbase.h"
#include "platform/dshow/uuids.h"

namespace {

using qmvtest::CSampleSinkFilter;
using qmvtest::TestGraph;

DEFINE_GUID(CLSID_TestFrameSource, 0x7E57AEAD, 0x0002, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);
constexpr REFERENCE_TIME kFrame = 2000000;  // 0.2 s
constexpr int kFrames = 10;

// Frame n is 4 bytes holding n.
class FrameStream : public CBaseStream {
 public:
  // Ten frames of 2000000 units make a duration of 20000000 (2 s). The stop equals the duration,
  // so a run without a seek plays to the last frame.
  FrameStream(CSource* parent, HRESULT* phr) : CBaseStream(L"frame stream", parent, phr) {
    m_AvgTimePerFrame = kFrame;
    m_rtDuration = m_rtStop = kFrame * kFrames;
  }
  HRESULT GetMediaType(CMediaType* pmt) override {
    pmt->InitMediaType();
    pmt->majortype = MEDIATYPE_Stream;
    pmt->subtype = MEDIASUBTYPE_WAVE;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    props->cBuffers = 2;
    props->cbBuffer = 16;
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(props, &actual);
  }
  // The number written is the place in the media, not a count since the last start: after a seek
  // to frame 6 the first sample holds 6.
  HRESULT FillFrame(IMediaSample*, int nFrame, PBYTE out, long& len) override {
    std::memcpy(out, &nFrame, 4);
    len = 4;
    return S_OK;
  }
};

class FrameSource : public CSource {
 public:
  FrameSource() : CSource(L"frame source", nullptr, CLSID_TestFrameSource) {
    HRESULT hr = S_OK;
    m_stream = new FrameStream(this, &hr);
  }
  FrameStream* m_stream;
};

// The sample must hold at least the 4 bytes that FillFrame writes.
int FrameOf(const qmvtest::RecordedSample& s) {
  int n = -1;
  std::memcpy(&n, s.data.data(), 4);
  return n;
}

class BaseStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source = new FrameSource;
    sink = new CSampleSinkFilter;
    // The fixture's own references keep both filters usable after the graph is released in
    // TearDown.
    source->AddRef();
    sink->AddRef();
    ASSERT_EQ(S_OK, g.graph->AddFilter(source, L"source"));
    ASSERT_EQ(S_OK, g.graph->AddFilter(sink, L"sink"));
    ASSERT_EQ(S_OK, g.graph->ConnectDirect(source->GetPin(0), sink->Pin(), nullptr));
    seeking = CComQIPtr<IMediaSeeking>(static_cast<IPin*>(source->m_stream));
    ASSERT_TRUE(seeking);
  }
  // Streaming stops before anything is released, and the seeking pointer goes before the reference
  // that keeps its source.
  void TearDown() override {
    g.control->Stop();
    seeking.Release();
    g.graph.Release();
    source->Release();
    sink->Release();
  }

  TestGraph g;
  FrameSource* source = nullptr;
  CSampleSinkFilter* sink = nullptr;
  CComPtr<IMediaSeeking> seeking;
};

TEST_F(BaseStreamTest, RateHalvesSampleTimesWhileTheMediaAdvancesAFrameAtATime) {
  ASSERT_EQ(E_INVALIDARG, seeking->SetRate(0));
  ASSERT_EQ(S_OK, seeking->SetRate(2.0));
  ASSERT_EQ(S_OK, g.control->Run());
  ASSERT_TRUE(sink->WaitForEndOfStream());
  auto samples = sink->Samples();
  ASSERT_EQ(static_cast<size_t>(kFrames), samples.size());
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_EQ(i, FrameOf(samples[i]));
    // At rate 2 frame 3 runs from 3000000 to 4000000 instead of 6000000 to 8000000, while its data
    // still says 3.
    EXPECT_EQ(i * kFrame / 2, samples[i].start);
    EXPECT_EQ(i * kFrame / 2 + kFrame / 2, samples[i].stop);
    EXPECT_TRUE(samples[i].syncPoint);
    EXPECT_EQ(i == 0, samples[i].discontinuity) << i;
  }
}

TEST_F(BaseStreamTest, AStartChangedWhileStoppedIsWhereTheNextRunBegins) {
  LONGLONG start = 3 * kFrame;
  ASSERT_EQ(S_OK, seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  // Nothing streams yet, so the seek has nothing to flush.
  EXPECT_EQ(0, sink->BeginFlushCount());
  ASSERT_EQ(S_OK, g.control->Run());
  ASSERT_TRUE(sink->WaitForEndOfStream());
  auto samples = sink->Samples();
  // Seven of the ten frames remain. Frame 3 is stamped 0 because times count from the segment
  // start, here 6000000.
  ASSERT_EQ(static_cast<size_t>(kFrames - 3), samples.size());
  EXPECT_EQ(3, FrameOf(samples[0]));
  EXPECT_EQ(0, samples[0].start);
  EXPECT_EQ(3 * kFrame, sink->LastSegmentStart());
}

TEST_F(BaseStreamTest, ASeekWhileRunningFlushesAndStartsANewSegmentWithADiscontinuity) {
  // Holding the first sample in the sink makes sure that the seek arrives while the stream is
  // still running.
  sink->Hold(true);
  ASSERT_EQ(S_OK, g.control->Run());
  ASSERT_TRUE(sink->WaitForSamples(1));
  // The flush of the seek releases the held sample.
  LONGLONG start = 6 * kFrame;
  ASSERT_EQ(S_OK, seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  sink->Hold(false);
  ASSERT_TRUE(sink->WaitForEndOfStream());
  auto samples = sink->Samples();
  // Frame 0 from before the seek and frames 6 to 9 after it make five.
  ASSERT_EQ(5u, samples.size());
  EXPECT_EQ(0, FrameOf(samples[0]));
  std::vector<qmvtest::RecordedSample> after(samples.end() - 4, samples.end());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(6 + i, FrameOf(after[i]));
    EXPECT_EQ(i * kFrame, after[i].start);
    EXPECT_EQ(i == 0, after[i].discontinuity);
  }
  EXPECT_EQ(1, sink->BeginFlushCount());
  EXPECT_EQ(6 * kFrame, sink->LastSegmentStart());
}

TEST_F(BaseStreamTest, AStopBeforeThePositionEndsTheRestartedStreamAtOnce) {
  sink->Hold(true);
  ASSERT_EQ(S_OK, g.control->Run());
  ASSERT_TRUE(sink->WaitForSamples(1));
  // The stop of 1000000 lies within frame 0, which has already reached the sink. The restart
  // therefore opens a second segment and ends it without another sample.
  LONGLONG stop = kFrame / 2;
  ASSERT_EQ(S_OK, seeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning));
  ASSERT_TRUE(sink->WaitForEndOfStream());
  EXPECT_EQ(1u, sink->Samples().size());
  EXPECT_EQ(1, sink->BeginFlushCount());
  EXPECT_EQ(2, sink->NewSegmentCount());
}

}  // namespace
