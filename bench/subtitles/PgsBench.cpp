// 2,000 display sets of 1080p PGS subtitles, each a palette and one
// 900x140 object, parsed and drawn by CPGSSub against libavcodec's pgssub
// decoder with its rectangles expanded into the same subpicture, in the same
// run. Prints milliseconds per display set and the ratio (target: at most 1.5).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "subtitles/bitmap/PGSSub.h"
#include "subtitles/bitmap/tests/PgsStream.h"
#include "subtitles/subpic/SubPicInterfaces.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSets = 2000;
// REFERENCE_TIME counts units of 100 ns.
constexpr REFERENCE_TIME kSecond = 10000000;

// Draws stripes shaped roughly like a line of text: index 0 is background, 1 the body and 2 the
// left and right edges of a glyph. The seed shifts the pattern, so neighbouring display sets
// differ.
IndexImage TextLikeImage(int w, int h, int seed) {
  IndexImage image{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h, 0)};
  for (int y = 20; y < h - 20; ++y)
    for (int x = 10; x < w - 10; ++x) {
      // Cells are 28 pixels wide and every seventh is left blank like a space. With seed 0, x = 38
      // and y = 20 give glyph 1 and inGlyph 10; (20 + 10) % 9 is 3, so the pixel is painted with
      // index 1.
      const int glyph = (x / 28 + seed) % 7, inGlyph = x % 28;
      if (glyph != 3 && inGlyph > 4 && inGlyph < 22 && ((y + inGlyph + seed) % 9 < 6))
        image.pixels[static_cast<size_t>(y) * w + x] = (inGlyph < 7 || inGlyph > 19) ? 2 : 1;
    }
  return image;
}

// Each entry is index, luma, two neutral chroma values and alpha: 0 is transparent, 1 white and 2
// black, matching the indices TextLikeImage writes.
std::vector<std::array<uint8_t, 5>> Palette() {
  return {{0, 16, 128, 128, 0}, {1, 235, 128, 128, 255}, {2, 16, 128, 128, 255}};
}

}  // namespace

int main() {
  av_log_set_level(AV_LOG_QUIET);
  std::vector<Bytes> sets;
  for (int i = 0; i < kSets; ++i) {
    // The sets are encoded before either clock starts. The object spans 510 to 1410 across and 900
    // to 1040 down, inside the frame; the expansion loop for libavcodec doesn't clip, so it must
    // stay there.
    sets.push_back(Cat(Presentation(1920, 1080, i, 0, {{0, 510, 900}}), Window(510, 900, 900, 140),
                       PaletteSegment(0, Palette()), ObjectSegments(0, TextLikeImage(900, 140, i)), EndSegment()));
  }
  std::vector<uint32_t> frame(1920 * 1080);
  SubPicDesc spd;
  spd.type = MSP_RGBA;
  spd.w = 1920;
  spd.h = 1080;
  spd.bpp = 32;
  spd.pitch = 1920 * 4;
  spd.bits = reinterpret_cast<BYTE*>(frame.data());

  CCritSec lock;
  CPGSSub* sub = new CPGSSub(&lock, L"bench", 0);
  sub->AddRef();
  auto t0 = Clock::now();
  for (int i = 0; i < kSets; ++i) {
    // CPGSSub takes one segment per call, while libavcodec gets the whole set as one packet. The
    // splitting is part of our time.
    for (const Bytes& segment : SplitSegments(sets[i]))
      sub->ParseSample(i * kSecond, i * kSecond + 1, segment.data(), static_cast<int>(segment.size()));
    // Alpha is stored inverted here, so 0xFF000000 is an empty pixel. Both loops clear the frame
    // inside the timed part, which keeps that cost equal.
    std::fill(frame.begin(), frame.end(), 0xFF000000u);
    RECT box;
    // Draws at the middle of the set's one-second slot: set 2 starts at 20,000,000 and is drawn at
    // 25,000,000.
    sub->Render(spd, i * kSecond + kSecond / 2, 25, box);
  }
  const double ours = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / kSets;
  sub->Release();
  auto painted = [&] { return std::count_if(frame.begin(), frame.end(), [](uint32_t p) { return p != 0xFF000000u; }); };
  // Must be counted before the second loop overwrites the shared frame. The two counts show
  // whether both sides drew a similar picture.
  const long oursPainted = painted();

  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HDMV_PGS_SUBTITLE);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (avcodec_open2(ctx, codec, nullptr) < 0) return 1;
  AVPacket* pkt = av_packet_alloc();
  t0 = Clock::now();
  for (int i = 0; i < kSets; ++i) {
    av_new_packet(pkt, static_cast<int>(sets[i].size()));
    std::copy(sets[i].begin(), sets[i].end(), pkt->data);
    AVSubtitle decoded{};
    int got = 0;
    std::fill(frame.begin(), frame.end(), 0xFF000000u);
    if (avcodec_decode_subtitle2(ctx, &decoded, &got, pkt) >= 0 && got) {
      for (unsigned r = 0; r < decoded.num_rects; ++r) {
        const AVSubtitleRect* rect = decoded.rects[r];
        // For a bitmap rectangle, data[0] holds the palette indices and data[1] the palette as
        // 32-bit ARGB.
        const auto* palette = reinterpret_cast<const uint32_t*>(rect->data[1]);
        for (int y = 0; y < rect->h; ++y) {
          uint32_t* row = frame.data() + static_cast<size_t>(rect->y + y) * 1920 + rect->x;
          const uint8_t* indices = rect->data[0] + y * rect->linesize[0];
          for (int x = 0; x < rect->w; ++x) {
            const uint32_t argb = palette[indices[x]];
            const unsigned a = argb >> 24;
            // Red and blue share one multiplication, since the empty byte between them takes the
            // carry; green is done apart. Shifting by 8 divides by 256, so 255 at full alpha
            // becomes 254.
            const uint32_t premultiplied =
                (((argb & 0xFF00FF) * a >> 8) & 0xFF00FF) | (((argb & 0xFF00) * a >> 8) & 0xFF00);
            // A transparent pixel comes out as 0xFF000000, equal to the cleared frame, so
            // painted() doesn't count it.
            row[x] = premultiplied | (255 - a) << 24;
          }
        }
      }
      avsubtitle_free(&decoded);
    }
    // Frees the buffer av_new_packet allocated for this set; the packet itself is reused.
    av_packet_unref(pkt);
  }
  const double theirs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / kSets;
  const long theirsPainted = painted();
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  std::printf(
      "PGS: %d display sets, CPGSSub %.3f ms, libavcodec %.3f ms per set, ratio %.2f (target: at most 1.5); "
      "pixels painted in the last set: %ld and %ld\n",
      kSets, ours, theirs, ours / theirs, oursPainted, theirsPainted);
  return 0;
}
