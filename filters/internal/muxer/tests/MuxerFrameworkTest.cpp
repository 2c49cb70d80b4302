/*
 * Runs a muxer inside a real filter graph, fed by scripted streams, and checks its pins, packet
 * order, flags and state changes. A test adds its streams, connects them, runs or pauses the
 * graph, and then polls the number of packets the muxer has recorded. The recording happens on the
 * muxer's own thread, so the list is read under the same mutex that guards its writes. Stopping
 * the graph comes before the filters are released.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "filters/internal/muxer/BaseMuxer.h"
#include "filters/internal/muxer/BaseMuxerRawOutputPin.h"
#include "filters/internal/testing/MemoryStream.h"
#include "filters/internal/testing/SampleSink.h"
#include "filters/internal/testing/ScriptSource.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/threads/synchapi.h"

namespace {

using qmvtest::CScriptSource;
using qmvtest::CScriptStream;
using qmvtest::ScriptSample;
using qmvtest::TestGraph;

DEFINE_GUID(CLSID_RecordingMuxer, 0x7E57AEAD, 0x0010, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10);
constexpr GUID kMediaTypeSubtitle = {0xE487EB08, 0x6B26, 0x4BE9, {0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD}};

struct Written {
  int pin;
  DWORD flags;
  REFERENCE_TIME start;
  int index;
  size_t size;
};

// A muxer that records what its thread hands to the write operations.
class RecordingMuxer : public CBaseMuxerFilter {
 public:
  RecordingMuxer() : CBaseMuxerFilter(nullptr, &m_hr, CLSID_RecordingMuxer) {}
  std::vector<Written> Packets() {
    std::lock_guard lock(m_mutex);
    return m_packets;
  }
  size_t Count() {
    std::lock_guard lock(m_mutex);
    return m_packets.size();
  }
  // Turns a packet's source pin into its position among the inputs, so tests can name a stream by
  // number; a pin that is not an input gives -1.
  int InputIndex(CBaseMuxerInputPin* pin) {
    for (size_t i = 0; i < m_pInputs.size(); ++i)
      if (m_pInputs[i].get() == pin) return static_cast<int>(i);
    return -1;
  }
  // Counted on the muxer's thread and read by the test, hence atomic.
  std::atomic<int> headers{0}, footers{0};
  HRESULT m_hr = S_OK;

 protected:
  void InitMuxing() override {}
  void WriteHeader() override { ++headers; }
  void WritePacket(MuxInputPacket* p) override {
    std::lock_guard lock(m_mutex);
    m_packets.push_back({InputIndex(p->sourcePin), p->packetFlags, p->startTime, p->packetIndex, p->payload.size()});
  }
  void WriteFooter() override { ++footers; }

 private:
  std::mutex m_mutex;
  std::vector<Written> m_packets;
};

CMediaType PcmType() {
  CMediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = MEDIASUBTYPE_PCM;
  mt.formattype = FORMAT_WaveFormatEx;
  WAVEFORMATEX wfe{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  mt.SetFormat(reinterpret_cast<BYTE*>(&wfe), sizeof(wfe));
  mt.bTemporalCompression = FALSE;
  return mt;
}

CMediaType VideoType() {
  CMediaType mt;
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = MEDIASUBTYPE_RGB32;
  mt.formattype = FORMAT_None;
  mt.bTemporalCompression = TRUE;
  return mt;
}

CMediaType SubtitleType() {
  CMediaType mt;
  mt.majortype = kMediaTypeSubtitle;
  mt.subtype = GUID_NULL;
  mt.formattype = FORMAT_None;
  return mt;
}

// Times are in units of 100 ns, so each sample lasts 10 ms. The default 8 bytes are two whole
// frames of the 4-byte PCM type above.
ScriptSample At(REFERENCE_TIME start, bool sync = false, size_t size = 8) {
  ScriptSample s;
  s.start = start;
  s.stop = start + 100000;
  s.syncPoint = sync;
  s.data.assign(size, 1);
  return s;
}

class MuxerFrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    muxer = new RecordingMuxer;
    muxer->AddRef();
    source = new CScriptSource;
    source->AddRef();
  }
  // An assertion may have left the graph running, so it is stopped first. The graph then drops its
  // references to the filters before the fixture gives up the ones taken in SetUp.
  void TearDown() override {
    if (g.control) g.control->Stop();
    g.graph.Release();
    muxer->Release();
    source->Release();
  }
  CScriptStream* Stream(const CMediaType& mt, std::vector<ScriptSample> script) {
    return source->AddStream(mt, std::move(script));
  }
  // Source pin i meets muxer pin i. This works because inputs come first in the muxer's numbering
  // and each connection that uses up the last free input adds another: pin 1 is the output at
  // first, and the second input once pin 0 is connected.
  void ConnectAll() {
    ASSERT_EQ(S_OK, g.graph->AddFilter(source, L"source"));
    ASSERT_EQ(S_OK, g.graph->AddFilter(muxer, L"muxer"));
    for (int i = 0; i < source->GetPinCount(); ++i)
      ASSERT_EQ(S_OK, g.graph->ConnectDirect(source->GetPin(i), muxer->GetPin(i), nullptr)) << i;
  }
  // Polls for at most 2000 times 10 ms, about 20 seconds, and then looks once more, so a count
  // reached in the last wait still passes.
  bool WaitForCount(size_t n) {
    for (int i = 0; i < 2000 && muxer->Count() < n; ++i) Sleep(10);
    return muxer->Count() >= n;
  }

  TestGraph g;
  RecordingMuxer* muxer = nullptr;
  CScriptSource* source = nullptr;
};

// A missing pin becomes a readable mismatch instead of a null dereference.
CStringW NameOf(CBasePin* pin) { return pin ? pin->Name() : L"(none)"; }

TEST_F(MuxerFrameworkTest, InputsAndRawOutputsGrowInPairs) {
  // The numbering is inputs, then the main output, then the raw outputs. A new pair therefore
  // shifts the main output from 1 to 2 and the first raw output from 2 to 3.
  ASSERT_EQ(3, muxer->GetPinCount());
  EXPECT_STREQ(L"Input 1", NameOf(muxer->GetPin(0)));
  EXPECT_STREQ(L"Output", NameOf(muxer->GetPin(1)));
  EXPECT_STREQ(L"~Output 1", NameOf(muxer->GetPin(2)));
  EXPECT_EQ(nullptr, muxer->GetPin(3));

  Stream(PcmType(), {At(0)});
  ConnectAll();
  ASSERT_EQ(5, muxer->GetPinCount());
  EXPECT_STREQ(L"Input 2", NameOf(muxer->GetPin(1)));
  EXPECT_STREQ(L"Output", NameOf(muxer->GetPin(2)));
  EXPECT_STREQ(L"~Output 2", NameOf(muxer->GetPin(4)));

  // Reconnecting input 1 while input 2 is free adds nothing.
  g.graph->Disconnect(muxer->GetPin(0));
  // The graph's Disconnect breaks one end only, so both pins need a call before they can be
  // connected again.
  g.graph->Disconnect(source->GetPin(0));
  ASSERT_EQ(S_OK, g.graph->ConnectDirect(source->GetPin(0), muxer->GetPin(0), nullptr));
  EXPECT_EQ(5, muxer->GetPinCount());

  // Input and raw output point at each other; stream ids go on across muxers.
  CComQIPtr<IBaseMuxerRelatedPin> related(static_cast<IPin*>(muxer->GetPin(0)));
  ASSERT_TRUE(related);
  EXPECT_EQ(muxer->GetPin(3), related->GetRelated());
  auto* second = new RecordingMuxer;
  second->AddRef();
  auto* firstInput = static_cast<CBaseMuxerInputPin*>(muxer->GetPin(1));
  auto* secondInput = static_cast<CBaseMuxerInputPin*>(second->GetPin(0));
  EXPECT_GT(secondInput->GetID(), firstInput->GetID());
  second->Release();
}

TEST_F(MuxerFrameworkTest, PacketsInterleaveByStartWithTheirFlags) {
  // Audio without temporal compression: every sample is a sync point.
  Stream(PcmType(), {At(0), At(200000), At(400000), At(400000)});
  ScriptSample startOnly = At(300000, true);
  startOnly.times = ScriptSample::kStartOnly;
  // The third start, 150000, lies behind the 200000 before it, which costs that sample its sync
  // mark. The two audio samples at 400000 are merely equal, so the second one keeps its mark.
  Stream(VideoType(), {At(100000, true), At(200000), At(150000, true), startOnly});
  ConnectAll();
  ASSERT_EQ(S_OK, g.control->Run());
  ASSERT_TRUE(WaitForCount(10));  // 8 samples and 2 ends of stream
  auto packets = muxer->Packets();
  ASSERT_EQ(10u, packets.size());

  auto find = [&](int pin, int index) {
    for (const Written& w : packets)
      if (w.pin == pin && w.index == index) return w;
    // Matches no recorded packet: -1 is already the index of an end of stream, so a missing one
    // gets -2, and its zero flags fail the checks below.
    return Written{-1, 0, 0, -2, 0};
  };
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(find(0, i).flags & MuxSyncPoint) << i;
  EXPECT_EQ(static_cast<DWORD>(MuxTimeValid | MuxSyncPoint), find(1, 0).flags);
  EXPECT_EQ(static_cast<DWORD>(MuxTimeValid), find(1, 1).flags);
  // A sync point earlier than a start seen before loses its mark.
  EXPECT_EQ(static_cast<DWORD>(MuxTimeValid | MuxDemotedSyncPoint), find(1, 2).flags);
  // A sample with only a start time counts as untimed, and its sync point is
  // demoted too.
  EXPECT_EQ(static_cast<DWORD>(MuxDemotedSyncPoint), find(1, 3).flags);

  // Timed packets come out in start order, ties to the first input.
  REFERENCE_TIME last = MuxNoTime;
  for (const Written& w : packets) {
    // Demoted packets are left out of the order check: the one at 150000 comes after 200000 in its
    // own stream, and the untimed one has no valid start to compare. The exact match on flags
    // drops the ends of stream too.
    if (w.flags != (MuxTimeValid | MuxSyncPoint) && w.flags != MuxTimeValid) continue;
    EXPECT_GE(w.start, last);
    last = w.start;
  }
  int ends = 0;
  for (const Written& w : packets) ends += (w.flags == MuxEndOfStream && w.index == -1 && w.size == 0);
  EXPECT_EQ(2, ends);
  EXPECT_EQ(1, muxer->headers);
  g.control->Stop();
  // Read only after Stop, since the tenth packet can be counted before the thread has got as far
  // as the footer.
  EXPECT_EQ(1, muxer->footers);
}

TEST_F(MuxerFrameworkTest, ASilentSubtitleInputDoesNotHoldBackTheOthers) {
  std::vector<ScriptSample> audio;
  for (int i = 0; i < 500; ++i) audio.push_back(At(i * 100000LL));
  Stream(PcmType(), audio);
  CScriptStream* subtitles = Stream(SubtitleType(), {At(10000000, true)});
  // Holds the subtitle back before its first sample. Its start of 1 s falls inside the 5 s of
  // audio, so strict ordering by start would stall the audio there. The audio gives 500 packets
  // and an end of stream; opening the gate adds one subtitle and its end, making 503.
  subtitles->gateAt = 0;
  ConnectAll();
  ASSERT_EQ(S_OK, g.control->Run());
  // Every audio packet and its end of stream are written while the subtitle
  // input has delivered nothing.
  EXPECT_TRUE(WaitForCount(501));
  EXPECT_EQ(0, subtitles->delivered.load());
  subtitles->gate.Set();
  EXPECT_TRUE(WaitForCount(503));
}

TEST_F(MuxerFrameworkTest, NothingIsWrittenWhilePaused) {
  std::vector<ScriptSample> audio;
  for (int i = 0; i < 50; ++i) audio.push_back(At(i * 100000LL));
  CScriptStream* stream = Stream(PcmType(), audio);
  ConnectAll();
  ASSERT_EQ(S_OK, g.control->Pause());
  for (int i = 0; i < 2000 && stream->delivered < 50; ++i) Sleep(10);
  // All 50 samples are taken in while paused, so the muxer queues them without blocking the
  // source; they are written only after Run.
  ASSERT_EQ(50, stream->delivered.load());
  EXPECT_EQ(0u, muxer->Count());
  ASSERT_EQ(S_OK, g.control->Run());
  EXPECT_TRUE(WaitForCount(51));
}

TEST_F(MuxerFrameworkTest, StopDuringARunStillWritesTheFooterAndEndsTheOutputs) {
  CScriptStream* stream = Stream(PcmType(), {At(0), At(100000)});
  // Holds back the second sample, so no end of stream has come from upstream when the graph stops.
  // The footer and the sink's end of stream must then come from the stop itself.
  stream->gateAt = 1;
  ConnectAll();
  auto* sink = new qmvtest::CStreamSinkFilter;
  CComPtr<IBaseFilter> sinkRef(sink);
  ASSERT_EQ(S_OK, g.graph->AddFilter(sink, L"stream sink"));
  ASSERT_EQ(S_OK, g.graph->ConnectDirect(muxer->GetPin(2), sink->Pin(), nullptr));
  ASSERT_EQ(S_OK, g.control->Run());
  ASSERT_TRUE(WaitForCount(1));
  g.control->Stop();
  EXPECT_EQ(1, muxer->footers);
  EXPECT_EQ(1, sink->EndOfStreamCount());
  // The positioning goes upstream only while stopped; the duration is the
  // longest upstream one.
  CComQIPtr<IMediaSeeking> seeking(static_cast<IBaseFilter*>(muxer));
  DWORD caps = 0;
  seeking->GetCapabilities(&caps);
  EXPECT_EQ(static_cast<DWORD>(AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetDuration), caps);
  LONGLONG pos = 0;
  EXPECT_EQ(S_OK, seeking->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  g.control->Pause();
  EXPECT_EQ(VFW_E_WRONG_STATE,
            seeking->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  stream->gate.Set();
}

TEST_F(MuxerFrameworkTest, InputTypes) {
  struct Case {
    GUID major, sub, format;
    WORD tag;
    HRESULT expected;
  };
  constexpr GUID kVorbisFormat = {0x6BDDFA7E, 0x9F22, 0x46A9, {0xAB, 0x5E, 0x88, 0x4E, 0xFF, 0x29, 0x4D, 0x9F}};
  // Audio needs a wave format block and a subtype that fits it, where the PCM subtype also passes
  // with the float tag. Text is taken only without a subtype, video even without a format block,
  // and a byte stream is refused.
  const Case cases[] = {
      {MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_None, 0, S_OK},
      {MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, WAVE_FORMAT_PCM, S_OK},
      {MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, WAVE_FORMAT_IEEE_FLOAT, S_OK},
      {MEDIATYPE_Audio, MEDIASUBTYPE_WAVE, FORMAT_WaveFormatEx, WAVE_FORMAT_PCM, E_INVALIDARG},
      {MEDIATYPE_Audio, GUID_NULL, kVorbisFormat, 0, E_INVALIDARG},
      {MEDIATYPE_Text, GUID_NULL, FORMAT_None, 0, S_OK},
      {MEDIATYPE_Text, MEDIASUBTYPE_PCM, FORMAT_None, 0, E_INVALIDARG},
      {kMediaTypeSubtitle, GUID_NULL, GUID_NULL, 0, S_OK},
      {MEDIATYPE_Stream, GUID_NULL, FORMAT_None, 0, E_INVALIDARG},
  };
  auto* pin = static_cast<CBaseMuxerInputPin*>(muxer->GetPin(0));
  for (const Case& c : cases) {
    CMediaType mt;
    mt.majortype = c.major;
    mt.subtype = c.sub;
    mt.formattype = c.format;
    if (c.format == FORMAT_WaveFormatEx) {
      WAVEFORMATEX wfe{c.tag, 2, 48000, 192000, 4, 16, 0};
      mt.SetFormat(reinterpret_cast<BYTE*>(&wfe), sizeof(wfe));
    }
    EXPECT_EQ(c.expected, pin->CheckMediaType(&mt));
  }
}

}  // namespace
