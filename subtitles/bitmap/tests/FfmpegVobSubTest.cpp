// VobSub made by ffmpeg: a PGS stream written by the test is encoded to DVD
// subtitles in Matroska; the units demuxed by libavformat go to the stream
// provider and draw what libavcodec's dvdsub decoder draws, and the pair
// mkvextract takes out of the file opens in the file provider with the same
// units.
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/base/utf.h"
#include "subtitles/bitmap/VobSubFile.h"
#include "subtitles/bitmap/VobSubStream.h"
#include "subtitles/bitmap/tests/PgsStream.h"
#include "subtitles/bitmap/tests/VobSubSpu.h"
#include "subtitles/subpic/SubPicInterfaces.h"

namespace {

// Draws a 240 by 60 picture of palette indices: 0 in the margin and in some cells, otherwise 1 or
// 2. At (12, 10) the cell sum is 1 + 1 = 2, so the pixel gets 1 + 0 = 1; at (36, 10) it is 3 + 1 =
// 4 and the pixel gets 1 + 1 = 2; at (24, 10) it is 3, a multiple of 3, and stays 0.
IndexImage Picture() {
  IndexImage image{240, 60, std::vector<uint8_t>(240 * 60, 0)};
  for (int y = 8; y < 52; ++y)
    for (int x = 6; x < 234; ++x)
      image.pixels[static_cast<size_t>(y) * 240 + x] = (x / 12 + y / 10) % 3 == 0 ? 0 : 1 + (x / 30) % 2;
  return image;
}

// The codec header and the subtitle units in file order. Both stay empty when the file cannot be
// opened, which the test catches with its check on the packets.
struct Demuxed {
  std::string header;
  std::vector<std::pair<int64_t, Bytes>> packets;  // start in ms, unit
};

// Reads every packet with the time base of stream 0, so the file must hold just the one subtitle
// stream.
Demuxed Demux(const std::string& path) {
  Demuxed out;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
  avformat_find_stream_info(format, nullptr);
  const AVCodecParameters* par = format->streams[0]->codecpar;
  // The extradata is the text header with the palette line; the provider and the reference decoder
  // are both given it to colour the same units.
  if (par->extradata) out.header.assign(reinterpret_cast<const char*>(par->extradata), par->extradata_size);
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    const int64_t ms = av_rescale_q(packet->pts, format->streams[0]->time_base, AVRational{1, 1000});
    out.packets.emplace_back(ms, Bytes(packet->data, packet->data + packet->size));
    // The bytes were copied into the result above, so the packet can give up its buffer before the
    // next read reuses it.
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return out;
}

class FfmpegVobSubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    av_log_set_level(AV_LOG_QUIET);
    // Process id and test name keep runs that overlap out of each other's files.
    dir = std::filesystem::temp_directory_path() / ("ffmpeg_vobsub_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(FfmpegVobSubTest, EncodedPgsDrawsAsLibavcodecDecodesIt) {
  // A display set at 1 s and an empty one at 3 s that clears it.
  Bytes sup;
  const std::vector<Bytes> shown = {
      Presentation(720, 480, 1, 0, {{0, 200, 350}}), Window(200, 350, 240, 60),
      PaletteSegment(0, {{0, 16, 128, 128, 0}, {1, 235, 128, 128, 255}, {2, 81, 90, 240, 255}}),
      ObjectSegments(0, Picture()), EndSegment()};
  // Record times count a 90 kHz clock, so 90000 is 1 s and the 270000 below is 3 s.
  for (const Bytes& segment : shown) sup = Cat(sup, SupRecord(90000, segment));
  for (const Bytes& segment : {Presentation(720, 480, 2, 0, {}), Window(200, 350, 240, 60), EndSegment()})
    sup = Cat(sup, SupRecord(270000, segment));
  std::ofstream(dir / "in.sup", std::ios::binary).write(reinterpret_cast<const char*>(sup.data()), sup.size());
  const std::string encode = "ffmpeg -loglevel error -y -i '" + (dir / "in.sup").string() + "' -c:s dvdsub '" +
                             (dir / "out.mkv").string() + "'";
  // Needs the ffmpeg program on the path; a non-zero exit status ends the test here.
  ASSERT_EQ(0, std::system(encode.c_str()));
  const Demuxed demuxed = Demux((dir / "out.mkv").string());
  ASSERT_FALSE(demuxed.packets.empty());
  ASSERT_NE(std::string::npos, demuxed.header.find("palette:"));

  CVobSubStream stream(nullptr);
  stream.Open(L"dvdsub", reinterpret_cast<const BYTE*>(demuxed.header.data()), demuxed.header.size());
  for (size_t i = 0; i < demuxed.packets.size(); ++i) {
    // A unit is given the start of the next one as its stop; the last has no successor and gets
    // 5000 ms. Milliseconds times 10000 are the 100 ns units of reference time, so 1000 ms becomes
    // 10000000.
    const int64_t next =
        i + 1 < demuxed.packets.size() ? demuxed.packets[i + 1].first : demuxed.packets[i].first + 5000;
    stream.Add(demuxed.packets[i].first * 10000, next * 10000, demuxed.packets[i].second.data(),
               demuxed.packets[i].second.size());
  }
  std::vector<uint32_t> pixels(720 * 480, 0xFF000000u);
  SubPicDesc spd;
  spd.w = 720;
  spd.h = 480;
  spd.bpp = 32;
  spd.pitch = 720 * 4;
  spd.bits = reinterpret_cast<BYTE*>(pixels.data());
  RECT box{};
  // 1.5 s lies between the picture at 1 s and the clearing set at 3 s. The comparison below reads
  // stream.image after this call and decodes the first unit, so the time has to stay within that
  // unit's span.
  ASSERT_EQ(S_OK, stream.Render(spd, 15000000, 25, box));
  EXPECT_GT(box.right, box.left);

  // The decoded picture against libavcodec's, pixel for pixel.
  const Bytes& unit = demuxed.packets.front().second;
  const auto theirs = DecodeSpuWithLibav(unit, demuxed.header, 720, 480);
  const CRect& r = stream.image.rect;
  size_t painted = 0, differ = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 720; ++x) {
      uint32_t ours = 0;
      // The provider's picture covers just its own rectangle, so frame coordinates are shifted by
      // its corner; pixels outside it count as transparent.
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
        ours = stream.image.Pixels()[static_cast<size_t>(y - r.top) * r.Width() + (x - r.left)];
      // A pixel with zero alpha is reduced to 0 on both sides, so a colour left under full
      // transparency is not counted as a difference.
      const uint32_t a = ours >> 24 ? ours : 0, b = theirs[static_cast<size_t>(y) * 720 + x];
      painted += a != 0;
      differ += a != (b >> 24 ? b : 0);
    }
  // Two blank pictures would also agree, so a minimum of visible pixels is required; the patterned
  // area is 228 by 44, about two thirds of it painted.
  EXPECT_GT(painted, 1000u);
  EXPECT_EQ(0u, differ);

  // mkvextract's pair in the file provider: the same units at the same times.
  const std::string extract =
      "mkvextract '" + (dir / "out.mkv").string() + "' tracks 0:'" + (dir / "x.idx").string() + "' > /dev/null";
  ASSERT_EQ(0, std::system(extract.c_str()));
  CVobSubFile file(nullptr);
  ASSERT_TRUE(file.Open(CString(qmv::platform::Utf8ToWide((dir / "x.idx").string()).c_str())));
  ASSERT_EQ(1, file.GetStreamCount());
  const size_t slot = file.currentLanguage;
  // The slot is used as an index into the languages just below, so a value out of range must stop
  // the test first.
  ASSERT_LT(slot, 32u);
  const auto& entries = file.languages[slot].entries;
  // Asserted rather than expected, because the loop indexes the demuxed packets by the file's
  // entries.
  ASSERT_EQ(demuxed.packets.size(), entries.size());
  for (size_t j = 0; j < entries.size(); ++j) {
    EXPECT_EQ(demuxed.packets[j].first, entries[j].start) << j;
    size_t unitSize = 0, control = 0;
    const auto fromFile = file.ReadSubpictureUnit(j, slot, unitSize, control);
    ASSERT_TRUE(fromFile) << j;
    // The sizes must agree before memcmp reads unitSize bytes from both buffers.
    ASSERT_EQ(demuxed.packets[j].second.size(), unitSize) << j;
    EXPECT_EQ(0, std::memcmp(fromFile.get(), demuxed.packets[j].second.data(), unitSize)) << j;
  }
}

}  // namespace
