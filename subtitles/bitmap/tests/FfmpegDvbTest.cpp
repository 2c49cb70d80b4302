// DVB subtitles made by ffmpeg: a PGS stream written by the test is encoded
// to DVB subtitles in an MPEG transport stream; the packets libavformat
// demuxes go to the DVB provider and draw what libavcodec's dvbsub decoder
// draws from the same packets.
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/testing/MediaTimes.h"
#include "subtitles/bitmap/DVBSub.h"
#include "subtitles/bitmap/tests/ColourTolerance.h"
#include "subtitles/bitmap/tests/DvbOracle.h"
#include "subtitles/bitmap/tests/GraphSource.h"
#include "subtitles/bitmap/tests/PgsStream.h"

namespace {

using qmv::testing::kSecond;
using bitmap_subtitle_test::kColourTolerance;

IndexImage DvbPicture() {
  IndexImage image{300, 80, std::vector<uint8_t>(300 * 80, 0)};
  for (int y = 6; y < 74; ++y)
    for (int x = 4; x < 296; ++x)
      image.pixels[static_cast<size_t>(y) * 300 + x] = (x / 10 + y / 8) % 3 == 0 ? 0 : 1 + (x / 25) % 3;
  return image;
}

struct Packet {
  int64_t ms;
  Bytes data;
};

std::vector<Packet> Demux(const std::string& path, AVCodecID& codec) {
  std::vector<Packet> out;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
  avformat_find_stream_info(format, nullptr);
  codec = format->streams[0]->codecpar->codec_id;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    const int64_t ms = av_rescale_q(packet->pts, format->streams[packet->stream_index]->time_base, AVRational{1, 1000});
    out.push_back(Packet{ms, Bytes(packet->data, packet->data + packet->size)});
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return out;
}

class FfmpegDvbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    av_log_set_level(AV_LOG_QUIET);
    dir = std::filesystem::temp_directory_path() / ("ffmpeg_dvb_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // ffmpeg's transport stream of the test's PGS: the packets, the PES
  // payloads a splitter delivers and the segments libavcodec decodes.
  void EncodeTransportStream() {
    // A display set at 1 s and an empty one at 3 s that clears it; ffmpeg
    // takes the first one's end from the second and starts the stream at 0.
    Bytes sup;
    const std::vector<Bytes> shown = {
        Presentation(720, 576, 1, 0, {{0, 180, 420}}), Window(180, 420, 300, 80),
        PaletteSegment(0, {{0, 16, 128, 128, 0}, {1, 235, 128, 128, 255}, {2, 81, 90, 240, 255}, {3, 145, 54, 34, 200}}),
        ObjectSegments(0, DvbPicture()), EndSegment()};
    for (const Bytes& segment : shown) sup = Cat(sup, SupRecord(90000, segment));
    for (const Bytes& segment : {Presentation(720, 576, 2, 0, {}), Window(180, 420, 300, 80), EndSegment()})
      sup = Cat(sup, SupRecord(270000, segment));
    std::ofstream(dir / "in.sup", std::ios::binary).write(reinterpret_cast<const char*>(sup.data()), sup.size());
    const std::string encode = "ffmpeg -loglevel error -y -fix_sub_duration -i '" + (dir / "in.sup").string() +
                               "' -c:s dvbsub -muxdelay 0 -muxpreload 0 '" + (dir / "out.ts").string() + "'";
    ASSERT_EQ(0, std::system(encode.c_str()));

    AVCodecID codec = AV_CODEC_ID_NONE;
    packets = Demux((dir / "out.ts").string(), codec);
    ASSERT_EQ(AV_CODEC_ID_DVB_SUBTITLE, codec);
    ASSERT_EQ(packets.size(), 2u);
    ASSERT_LT(packets[0].ms, packets[1].ms);
    // libavformat hands some packets over as whole PES payloads (data
    // identifier, stream id, segments, end marker) and others, once its
    // parser runs, as the segments alone. Splitters deliver PES payloads;
    // libavcodec's decoder takes the segments.
    for (const Packet& p : packets) {
      ASSERT_GE(p.data.size(), 6u);
      const bool whole = p.data[0] == 0x20 && p.data[1] == 0x00 && p.data.back() == 0xFF;
      ASSERT_TRUE(whole || p.data[0] == 0x0F);
      payloads.push_back(whole ? p.data : DvbPayload(p.data));
      sets.push_back(whole ? Bytes(p.data.begin() + 2, p.data.end() - 1) : p.data);
    }
    reference = DecodeDvbWithLibav(sets, 720, 576);
    ASSERT_EQ(reference.size(), packets.size());
  }

  std::filesystem::path dir;
  std::vector<Packet> packets;
  std::vector<Bytes> payloads, sets;
  std::vector<Canvas> reference;
};

// At the middle of the first page the provider draws libavcodec's picture
// of the first packet; after the clearing packet, nothing.
void CheckMoments(CDVBSub& sub, const std::vector<Packet>& packets, const std::vector<Canvas>& reference) {
  struct Moment {
    const char* name;
    REFERENCE_TIME time;
    size_t packet;  // whose picture shows
    bool painted;
  };
  const int64_t firstMs = packets[0].ms, secondMs = packets[1].ms;
  const Moment moments[] = {
      {"shown", (firstMs + secondMs) / 2 * 10000, 0, true},
      {"cleared", (secondMs + 500) * 10000, 1, false},
  };
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.name);
    Canvas ours(720, 576);
    SubPicDesc d = ours.Desc();
    RECT box{};
    const HRESULT hr = sub.Render(d, m.time, 25, box);
    size_t painted = 0;
    for (size_t i = 3; i < ours.bits.size(); i += 4) painted += ours.bits[i] != 0xFF;
    EXPECT_EQ(painted > 1000, m.painted) << painted;
    if (m.painted) {
      EXPECT_EQ(S_OK, hr);
    }
    const CanvasDiff diff = Compare(ours, reference[m.packet]);
    EXPECT_LE(diff.maxColour, kColourTolerance);
    EXPECT_EQ(0, diff.alphaMismatches);
  }
}

}  // namespace

TEST_F(FfmpegDvbTest, TransportStreamDrawsAsLibavcodecDecodesIt) {
  ASSERT_NO_FATAL_FAILURE(EncodeTransportStream());
  // As PES payloads with the sample times, or as whole PES packets whose
  // PTS gives the time.
  struct Delivery {
    const char* name;
    bool pes;
  };
  const Delivery deliveries[] = {{"PES payloads", false}, {"PES packets", true}};
  for (const Delivery& delivery : deliveries) {
    SCOPED_TRACE(delivery.name);
    const ColourStateGuard guard;
    CCritSec lock;
    CDVBSub sub(&lock, L"DVB", 0);
    for (size_t i = 0; i < packets.size(); ++i) {
      const int64_t ms = packets[i].ms;
      const Bytes sample = delivery.pes ? PesPacket(static_cast<uint64_t>(ms) * 90, payloads[i]) : payloads[i];
      const REFERENCE_TIME rt = delivery.pes ? 0 : ms * 10000;
      EXPECT_EQ(S_OK, sub.ParseSample(rt, rt, sample.data(), static_cast<int>(sample.size())));
    }
    sub.EndOfStream();
    CheckMoments(sub, packets, reference);
  }
}

// The same stream from a splitter through the pass-through filter: the
// provider its input pin makes draws libavcodec's pictures.
TEST_F(FfmpegDvbTest, ThroughTheSubtitleInputPin) {
  ASSERT_NO_FATAL_FAILURE(EncodeTransportStream());
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const ColourStateGuard guard;
  PassThroughGraph g;
  ASSERT_EQ(S_OK, g.Build(SubtitleInfoType(MEDIASUBTYPE_DVB_SUBTITLES, "eng")));
  auto* dvb = dynamic_cast<CDVBSub*>(g.provider);
  ASSERT_NE(nullptr, dvb);
  for (size_t i = 0; i < packets.size(); ++i) {
    const REFERENCE_TIME start = packets[i].ms * 10000;
    ASSERT_EQ(S_OK, g.Deliver(payloads[i].data(), payloads[i].size(), start, &start));
  }
  // The first page is committed when the second one (the clearing page)
  // has been decoded by the pin's worker. Bitmap samples tell the main window
  // nothing, so the test watches the provider itself (up to 20 s).
  const REFERENCE_TIME shown = (packets[0].ms + packets[1].ms) / 2 * 10000;
  const auto committed = [&] {
    CAutoLock subtitles(&g.host.lock);
    POSITION pos = dvb->GetStartPosition(shown, 25);
    return pos && dvb->GetStart(pos, 25) <= shown && shown < dvb->GetStop(pos, 25);
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!committed() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(committed());
  CAutoLock subtitles(&g.host.lock);
  CheckMoments(*dvb, packets, reference);
}
