/*
 * Runs the splitter base classes in a filter graph, with a scripted demultiplexer in place of a
 * parser and a recording sink behind each output. A test fills in the script's types, packets,
 * buffers or chapters before it calls Build, because the pins are made from them there. Running
 * the graph sends the packets through RoutePacket and the pins' queues to the sinks, on threads
 * other than the test's. Tests therefore wait for the end of the stream before they look at
 * recorded samples.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "filters/internal/splitter/BaseSplitterFilter.h"
#include "filters/internal/testing/SampleSink.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/threads/synchapi.h"

namespace {

using qmvtest::CSampleSinkFilter;
using qmvtest::RecordedSample;
using qmvtest::TestGraph;

DEFINE_GUID(CLSID_ScriptSplitter, 0x7E57AEAD, 0x0003, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03);

struct ScriptPacket {
  DWORD track;
  REFERENCE_TIME start;  // InvalidTime: untimed
  int size;
  BOOL sync = TRUE;
};

CMediaType StreamType(const GUID& major, ULONG sampleSize = 1) {
  CMediaType mt;
  mt.majortype = major;
  mt.subtype = MEDIASUBTYPE_WAVE;
  mt.formattype = FORMAT_None;
  mt.lSampleSize = sampleSize;
  return mt;
}

class ScriptPin : public CBaseSplitterOutputPin {
 public:
  ScriptPin(const CMediaType& mt, LPCWSTR name, CBaseSplitterFilter* filter, CCritSec* lock, int buffers)
      : CBaseSplitterOutputPin({mt}, name, filter, lock, &m_hr) {
    // Has to be set before the pin is connected, since the connection is where DecideBufferSize
    // settles the allocator.
    m_nBuffers = buffers;
  }
  HRESULT m_hr = S_OK;
};

// A splitter that "parses" a script: its pins and the packets it routes.
class ScriptSplitter : public CBaseSplitterFilter {
 public:
  // Without its input pin the filter acts as a source that opens a file itself; with the pin it is
  // a splitter fed from upstream.
  explicit ScriptSplitter(bool source) : CBaseSplitterFilter(L"script splitter", nullptr, &m_hr, CLSID_ScriptSplitter) {
    if (source) RemoveInputPin();
  }

  // The index in types serves as the track number, so a script entry with track 1 goes to the
  // second pin, and a track with no entry in types has no pin.
  HRESULT BuildOutputPins(IAsyncReader*) override {
    for (size_t i = 0; i < types.size(); ++i) {
      CStringW name;
      name.Format(L"Output %u", static_cast<unsigned>(i));
      RegisterOutputPin(static_cast<DWORD>(i), std::make_unique<ScriptPin>(types[i], name, this, this, buffers));
    }
    for (const auto& [rt, name] : chapters) AppendChapter(rt, name);
    // The duration is 100 s in units of 100 ns whatever the script holds, so it is also the stop
    // of a segment until a seek sets another.
    m_rtNewStop = m_rtStop = m_rtDuration = 100 * 10000000LL;
    return S_OK;
  }
  bool PrepareDemux() override { return true; }
  // Rewinds, then skips the timed packets before the target. With packets 1000000 apart, a target
  // of 50000000 stops at index 50. An untimed packet ends the skipping, since it cannot be
  // compared with the target.
  void SeekDemux(REFERENCE_TIME rt) override {
    ++seeks;
    next = 0;
    if (rt <= 0) return;
    while (next < script.size() && script[next].start != InvalidTime && script[next].start < rt) ++next;
  }
  bool RunDemux() override {
    // Checks for a command before each packet, so that a seek or stop does not have to wait for
    // the rest of the script.
    for (; next < script.size() && !CommandPending(); ++next) {
      const ScriptPacket& sp = script[next];
      auto p = std::make_unique<Packet>();
      p->track = sp.track;
      p->start = sp.start;
      p->stop = sp.start == InvalidTime ? InvalidTime : sp.start + 100000;
      p->syncPoint = sp.sync;
      // Fills the payload with the packet's script index (modulo 256), by which a test recognises
      // the packet in a sink.
      p->payload.assign(static_cast<size_t>(sp.size), static_cast<BYTE>(next));
      // Counted before routing, so a packet that is still waiting for room in a queue is included.
      ++routed;
      if (FAILED(RoutePacket(std::move(p)))) break;
    }
    return true;
  }
  IBaseFilter* Filter() { return this; }

  HRESULT m_hr = S_OK;
  std::vector<CMediaType> types;
  std::vector<ScriptPacket> script;
  std::vector<std::pair<REFERENCE_TIME, LPCWSTR>> chapters;
  int buffers = 1;
  size_t next = 0;
  std::atomic<int> seeks{0};
  std::atomic<int> routed{0};
};

class SplitterFrameworkTest : public ::testing::Test {
 protected:
  void Build(bool connect = true) {
    // The file only gives Load something to open: BuildOutputPins ignores the reader, and the
    // streams come from the script.
    std::filesystem::path file = std::filesystem::temp_directory_path() / "script.bin";
    std::ofstream(file, std::ios::binary) << "script";
    CComQIPtr<IFileSourceFilter> fileSource(splitter->Filter());
    ASSERT_TRUE(fileSource);
    ASSERT_EQ(S_OK, fileSource->Load(file.wstring().c_str(), nullptr));
    ASSERT_EQ(S_OK, g.graph->AddFilter(splitter->Filter(), L"splitter"));
    for (size_t i = 0; i < splitter->types.size(); ++i) {
      auto* sink = new CSampleSinkFilter;
      // The fixture's own reference keeps the sink and its recordings usable apart from the graph;
      // TearDown gives it back.
      sink->AddRef();
      sinks.push_back(sink);
      CStringW name;
      name.Format(L"sink %u", static_cast<unsigned>(i));
      ASSERT_EQ(S_OK, g.graph->AddFilter(sink, name));
      if (connect) {
        // Output i goes to sink i, so sinks[i] records the packets of track i.
        ASSERT_EQ(S_OK, g.graph->ConnectDirect(splitter->GetPin(static_cast<int>(i)), sink->Pin(), nullptr));
      }
    }
  }
  // Stops streaming first, then lets go of the graph, and only then drops the fixture's references
  // to the filters.
  void TearDown() override {
    g.control->Stop();
    g.graph.Release();
    for (auto* sink : sinks) sink->Release();
    splitter->Release();
  }
  // Asks through the pin, which passes the seek to the filter under its own identity; calling the
  // splitter directly names no pin.
  CComPtr<IMediaSeeking> PinSeeking(int i) { return CComQIPtr<IMediaSeeking>(static_cast<IPin*>(splitter->GetPin(i))); }
  // n counts the ends of stream since the sink was made, so a test passes 2 after its first seek.
  bool AllEnded(int n = 1) {
    for (auto* sink : sinks)
      if (!sink->WaitForEndOfStream(n)) return false;
    return true;
  }

  TestGraph g;
  ScriptSplitter* splitter = [] {
    auto* s = new ScriptSplitter(true);
    s->AddRef();
    return s;
  }();
  std::vector<CSampleSinkFilter*> sinks;
};

TEST_F(SplitterFrameworkTest, PacketsReachTheirTracksWithTimesRelativeToTheSegment) {
  splitter->types = {StreamType(MEDIATYPE_Video), StreamType(MEDIATYPE_Audio)};
  splitter->script = {{0, 0, 10}, {1, 0, 20}, {0, 400000, 0}, {7, 500000, 5}, {1, 600000, 30}, {0, 800000, 40}};
  Build();
  ASSERT_EQ(S_OK, g.control->Run());
  ASSERT_TRUE(AllEnded());
  auto video = sinks[0]->Samples();
  auto audio = sinks[1]->Samples();
  // The empty packet and the one of an unknown track are dropped.
  ASSERT_EQ(2u, video.size());
  ASSERT_EQ(2u, audio.size());
  EXPECT_EQ(0, video[0].start);
  EXPECT_EQ(800000, video[1].start);
  EXPECT_EQ(10u, video[0].data.size());
  EXPECT_EQ(40u, video[1].data.size());
  // The script never sets this flag: the framework marks the first packet of each track in a new
  // segment.
  EXPECT_TRUE(video[0].discontinuity);
  EXPECT_FALSE(video[1].discontinuity);
  EXPECT_TRUE(audio[0].discontinuity);
  EXPECT_EQ(600000, audio[1].start);
}

TEST_F(SplitterFrameworkTest, OneSeekPassedOnByEveryPinFlushesOnce) {
  splitter->types = {StreamType(MEDIATYPE_Video), StreamType(MEDIATYPE_Audio)};
  for (int i = 0; i < 100; ++i) splitter->script.push_back({static_cast<DWORD>(i % 2), i * 1000000LL, 8});
  Build();
  ASSERT_EQ(S_OK, g.control->Run());
  ASSERT_TRUE(AllEnded());
  // Read after the first run has ended, so the positioning done at the start of delivery is not
  // counted below.
  int seeksBefore = splitter->seeks;

  LONGLONG t = 50 * 1000000LL;
  // The same target arrives once through each output, as when every renderer of a graph passes a
  // seek upstream. The second request comes from another pin and counts as the same seek.
  for (int pin : {0, 1})
    ASSERT_EQ(S_OK,
              PinSeeking(pin)->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  ASSERT_TRUE(AllEnded(2));
  // Each sink saw one flush when delivery began and one for the seek.
  EXPECT_EQ(seeksBefore + 1, splitter->seeks);
  EXPECT_EQ(2, sinks[0]->BeginFlushCount());
  EXPECT_EQ(2, sinks[1]->BeginFlushCount());
  EXPECT_EQ(t, sinks[0]->LastSegmentStart());
  // The new segment starts at the packet of the seek target, at time 0.
  auto video = sinks[0]->Samples();
  // Searches from the end to get the latest delivery of packet 50, not one recorded in the first
  // run. The index is even, so the packet belongs to the video track.
  auto it = std::find_if(video.rbegin(), video.rend(), [](const RecordedSample& s) { return s.data[0] == 50; });
  ASSERT_NE(video.rend(), it);
  EXPECT_EQ(0, it->start);
  EXPECT_TRUE(it->discontinuity);

  // A seek to where the stream stands does nothing; a different one flushes
  // again, and the same caller asking twice seeks twice.
  LONGLONG current = 0;
  PinSeeking(0)->GetPositions(&current, nullptr);
  ASSERT_EQ(S_OK,
            PinSeeking(1)->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  EXPECT_EQ(seeksBefore + 1, splitter->seeks);
  t = 20 * 1000000LL;
  ASSERT_EQ(S_OK, PinSeeking(0)->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  EXPECT_EQ(seeksBefore + 2, splitter->seeks);
  EXPECT_EQ(3, sinks[1]->BeginFlushCount());
}

TEST_F(SplitterFrameworkTest, StopsCountFromTheNewStartOrTheOldStop) {
  splitter->types = {StreamType(MEDIATYPE_Audio)};
  splitter->script = {{0, 0, 4}};
  Build();
  ASSERT_EQ(S_OK, g.control->Run());
  ASSERT_TRUE(AllEnded());
  struct Case {
    LONGLONG start, stop;
    DWORD stopFlags;
    LONGLONG expectedStop;
  };
  // The segment stop starts at the duration, 100 s.
  int ends = 1;
  // The order matters, because the second case builds on the stop left by the first. Start 1 s
  // plus 2 s gives 3 s; the old stop of 3 s less 0.5 s gives 2.5 s; the absolute stop of 9 s is
  // taken as it is.
  for (const Case& c : {Case{10000000, 20000000, AM_SEEKING_IncrementalPositioning, 30000000},
                        Case{20000000, -5000000, AM_SEEKING_RelativePositioning, 25000000},
                        Case{30000000, 90000000, AM_SEEKING_AbsolutePositioning, 90000000}}) {
    LONGLONG start = c.start, stop = c.stop;
    ASSERT_EQ(S_OK, splitter->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, c.stopFlags));
    // The only packet, at time 0, lies before each of these starts, so each seek brings just a new
    // segment and one more end of stream.
    ASSERT_TRUE(AllEnded(++ends));
    EXPECT_EQ(c.start, sinks[0]->LastSegmentStart());
    EXPECT_EQ(c.expectedStop, sinks[0]->LastSegmentStop()) << c.stopFlags;
  }
  // A refused rate leaves the current one in place, which is why 1.0 is read back.
  EXPECT_EQ(E_INVALIDARG, splitter->SetRate(0));
  EXPECT_EQ(E_INVALIDARG, splitter->SetRate(-1));
  double rate = 0;
  splitter->GetRate(&rate);
  EXPECT_EQ(1.0, rate);
}

TEST_F(SplitterFrameworkTest, DeliveryTimesFollowTheRateAndNegativeStartsArePreroll) {
  splitter->types = {StreamType(MEDIATYPE_Audio)};
  splitter->script = {{0, -20000000, 4}, {0, 20000000, 4}, {0, InvalidTime, 4}};
  Build();
  // Set before running, so the first segment already has it. Times are divided by the rate: -2 s
  // becomes -1 s, 2 s becomes 1 s, and the stop of 20100000 becomes 10050000.
  ASSERT_EQ(S_OK, splitter->SetRate(2.0));
  ASSERT_EQ(S_OK, g.control->Run());
  ASSERT_TRUE(AllEnded());
  auto samples = sinks[0]->Samples();
  ASSERT_EQ(3u, samples.size());
  EXPECT_EQ(-10000000, samples[0].start);
  EXPECT_TRUE(samples[0].preroll);
  EXPECT_EQ(10000000, samples[1].start);
  EXPECT_EQ(10050000, samples[1].stop);
  EXPECT_FALSE(samples[1].preroll);
  EXPECT_FALSE(samples[2].hasTime);
  EXPECT_EQ(2.0, sinks[0]->LastSegmentRate());
}

TEST_F(SplitterFrameworkTest, BitRatesAreMeasuredOverWindowsOfMoreThanASecond) {
  splitter->types = {StreamType(MEDIATYPE_Audio)};
  // The packet at 0 opens a window; the ones at 0.5 s and 2.5 s count into
  // it, and the one at 2.5 s closes it: 5000 bytes over 2.5 s.
  splitter->script = {{0, 0, 1000}, {0, 5000000, 2000}, {0, 25000000, 3000}};
  Build();
  ASSERT_EQ(S_OK, g.control->Run());
  ASSERT_TRUE(AllEnded());
  CComQIPtr<IBitRateInfo> bitrate(static_cast<IPin*>(splitter->GetPin(0)));
  ASSERT_TRUE(bitrate);
  // The 1000 bytes of the opening packet are left out, which gives 16000 bits per second. The
  // average is the same because only one window has closed.
  EXPECT_EQ(static_cast<DWORD>(5000 * 8 / 2.5), bitrate->CurrentBitRate());
  EXPECT_EQ(static_cast<DWORD>(5000 * 8 / 2.5), bitrate->AverageBitRate());
}

TEST_F(SplitterFrameworkTest, APacketLargerThanTheBuffersGrowsThemAfterAFlush) {
  splitter->types = {StreamType(MEDIATYPE_Audio, 100)};
  splitter->buffers = 3;
  // The second packet is ten times the sample size of 100. An allocator can be resized only when
  // no buffer is outstanding, hence the flush, and the packets on both sides of it must still
  // arrive.
  splitter->script = {{0, 0, 50}, {0, 1000, 1000}, {0, 2000, 60}};
  Build();
  ASSERT_EQ(S_OK, g.control->Run());
  ASSERT_TRUE(AllEnded());
  auto samples = sinks[0]->Samples();
  ASSERT_EQ(3u, samples.size());
  EXPECT_EQ(1000u, samples[1].data.size());
  // The last byte carries the script index 1, which shows that the payload was copied to its end.
  EXPECT_EQ(1, samples[1].data[999]);
  // Once when delivery began, once to take every buffer back.
  EXPECT_EQ(2, sinks[0]->BeginFlushCount());
}

TEST_F(SplitterFrameworkTest, AHeldStreamQueuesUpToTheHardLimit) {
  splitter->types = {StreamType(MEDIATYPE_Audio)};
  for (int i = 0; i < 4100; ++i) splitter->script.push_back({0, i * 1000LL, 1});
  Build();
  // Held before the graph runs, so that the very first packet gets stuck and the queue can only
  // grow.
  sinks[0]->Hold(true);
  ASSERT_EQ(S_OK, g.control->Run());
  CComQIPtr<IBufferInfo> buffers(splitter->Filter());
  int packets = 0, bytes = 0;
  // Polls for up to 20 s (2000 times 10 ms). Both numbers are awaited because the queue can be
  // full shortly before the next packet is counted as routed.
  for (int tries = 0; tries < 2000; ++tries) {
    buffers->PinQueueStatus(0, packets, bytes);
    if (packets >= 4001 && splitter->routed >= 4003) break;
    Sleep(10);
  }
  // One packet is held downstream, 4001 wait, the next waits for room: a
  // lone stream of small packets always starves, so only the hard limit
  // holds it back.
  EXPECT_EQ(4001, packets);
  EXPECT_EQ(4001, bytes);
  // 1 held, 4001 queued and 1 waiting; the queued number is one more than twice MaxQueuedPackets.
  EXPECT_EQ(4003, splitter->routed);
  EXPECT_EQ(1, buffers->PinCount());
  EXPECT_EQ(static_cast<DWORD>(-1), buffers->DemuxPriority());
  // Stops while one packet is held and another waits for room, so stopping has to end both waits.
  g.control->Stop();
  sinks[0]->Hold(false);
}

TEST_F(SplitterFrameworkTest, RolesChaptersAndUnconnectedPins) {
  splitter->types = {StreamType(MEDIATYPE_Audio)};
  // Given out of order on purpose: markers are numbered from 1 by time, so marker 1 is the chapter
  // at 1 s and marker 2 the one at 3 s.
  splitter->chapters = {{30000000, L"two"}, {10000000, L"one"}};
  Build(false);
  // Source role: no input pin past the outputs, and IFileSourceFilter.
  EXPECT_EQ(1, splitter->GetPinCount());
  EXPECT_EQ(nullptr, splitter->GetPin(1));
  CComQIPtr<IAMExtendedSeeking> ex(splitter->Filter());
  LONG caps = 0, count = 0, marker = 0;
  ex->get_ExSeekCapabilities(&caps);
  EXPECT_EQ(AM_EXSEEK_CANSEEK | AM_EXSEEK_MARKERSEEK, caps);
  ex->get_MarkerCount(&count);
  EXPECT_EQ(2, count);
  EXPECT_EQ(E_FAIL, ex->get_CurrentMarker(&marker));  // position 0, before the first chapter
  double time = 0;
  EXPECT_EQ(S_OK, ex->GetMarkerTime(1, &time));
  EXPECT_DOUBLE_EQ(1.0, time);
  CComBSTR name;
  EXPECT_EQ(S_OK, ex->GetMarkerName(2, &name));
  EXPECT_STREQ(L"two", name);
  EXPECT_EQ(E_FAIL, ex->GetMarkerTime(3, &time));
  // 2 s lies between the chapters at 1 s and 3 s, so the current marker is the one already passed.
  LONGLONG t = 20000000;
  splitter->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  EXPECT_EQ(S_OK, ex->get_CurrentMarker(&marker));
  EXPECT_EQ(1, marker);

  CComQIPtr<IBufferInfo> buffers(splitter->Filter());
  int packets = 0, bytes = 0;
  // An existing but unconnected pin gives S_FALSE, an index past the outputs E_INVALIDARG.
  EXPECT_EQ(S_FALSE, buffers->PinQueueStatus(0, packets, bytes));
  EXPECT_EQ(E_INVALIDARG, buffers->PinQueueStatus(1, packets, bytes));

  // Splitter role: the input pin follows the outputs; no IFileSourceFilter.
  ScriptSplitter* splitterRole = new ScriptSplitter(false);
  splitterRole->AddRef();
  // Nothing has been loaded, so there are no outputs and the input pin has index 0.
  EXPECT_EQ(1, splitterRole->GetPinCount());
  EXPECT_NE(nullptr, splitterRole->GetPin(0));
  CComQIPtr<IFileSourceFilter> noFile(splitterRole->Filter());
  EXPECT_FALSE(noFile);
  CComQIPtr<IAMMediaContent> content(splitterRole->Filter());
  CComBSTR title;
  // Fails until the TITL property is set, instead of returning an empty title.
  EXPECT_EQ(E_FAIL, content->get_Title(&title));
  splitterRole->SetPropertyText(L"TITL", L"A title");
  EXPECT_EQ(S_OK, content->get_Title(&title));
  EXPECT_STREQ(L"A title", title);
  splitterRole->Release();
}

}  // namespace
