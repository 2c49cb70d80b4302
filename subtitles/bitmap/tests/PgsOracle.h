// libavcodec's pgssub decoder as the reference, and the pixel buffers both
// sides draw into.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdlib>
#include <ostream>
#include <vector>

#include "subtitles/bitmap/tests/PgsStream.h"
#include "subtitles/subpic/SubPicInterfaces.h"
#include "subtitles/subpic/SubtitleColorConversion.h"

inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& os, const RECT& r) {
  return os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

// Puts the process-wide colour conversion back as it found it.
struct ColourStateGuard {
  int matrix = GetSubtitleColorConversion()->matrix, range = GetSubtitleColorConversion()->range;
  bool tvOut = GetSubtitleColorConversion()->tvLevelsOut, convert = GetSubtitleColorConversion()->convertMatrix;
  ~ColourStateGuard() {
    SubtitleColorConversion* s = GetSubtitleColorConversion();
    s->matrix = matrix;
    s->range = range;
    s->tvLevelsOut = tvOut;
    s->convertMatrix = convert;
  }
};

// A cleared 32-bit subpicture: B, G, R, inverted alpha.
struct Canvas {
  int w, h;
  std::vector<uint8_t> bits;
  Canvas(int width, int height) : w(width), h(height), bits(static_cast<size_t>(width) * height * 4) {
    for (size_t i = 3; i < bits.size(); i += 4) bits[i] = 0xFF;
  }
  SubPicDesc Desc() {
    SubPicDesc d;
    d.type = MSP_RGBA;
    d.w = w;
    d.h = h;
    d.bpp = 32;
    d.pitch = w * 4;
    d.bits = bits.data();
    return d;
  }
  const uint8_t* At(int x, int y) const { return bits.data() + (static_cast<size_t>(y) * w + x) * 4; }
  // Blends an ARGB colour the way the rasterizer's fill does.
  void Blend(int x, int y, uint32_t argb) {
    uint8_t* t = bits.data() + (static_cast<size_t>(y) * w + x) * 4;
    const int a = static_cast<int>(argb >> 24), keep = 256 - a, take = a + 1;
    for (int c = 0; c < 3; ++c) t[c] = static_cast<uint8_t>((t[c] * keep + ((argb >> (8 * c)) & 0xFF) * take) >> 8);
    t[3] = static_cast<uint8_t>((t[3] * keep) >> 8);
  }
};

// Decodes each packet and returns the pictures of the outputs that hold
// rectangles, composited onto cleared canvases of w x h.
inline std::vector<Canvas> DecodeWithLibav(const std::vector<Bytes>& packets, int w, int h) {
  std::vector<Canvas> out;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HDMV_PGS_SUBTITLE);
  if (!codec) return out;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return out;
  }
  AVPacket* pkt = av_packet_alloc();
  for (const Bytes& p : packets) {
    av_new_packet(pkt, static_cast<int>(p.size()));
    std::copy(p.begin(), p.end(), pkt->data);
    AVSubtitle sub{};
    int got = 0;
    if (avcodec_decode_subtitle2(ctx, &sub, &got, pkt) >= 0 && got) {
      if (sub.num_rects) {
        Canvas c(w, h);
        for (unsigned i = 0; i < sub.num_rects; ++i) {
          const AVSubtitleRect* r = sub.rects[i];
          const auto* palette = reinterpret_cast<const uint32_t*>(r->data[1]);
          for (int y = 0; y < r->h; ++y)
            for (int x = 0; x < r->w; ++x) {
              const uint32_t argb = palette[r->data[0][y * r->linesize[0] + x]];
              if (r->x + x < w && r->y + y < h) c.Blend(r->x + x, r->y + y, argb);
            }
        }
        out.push_back(std::move(c));
      }
      avsubtitle_free(&sub);
    }
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return out;
}

// Largest difference of the colour channels, and whether the alpha bytes all
// match.
struct CanvasDiff {
  int maxColour = 0;
  long alphaMismatches = 0;
};
inline CanvasDiff Compare(const Canvas& a, const Canvas& b) {
  CanvasDiff d;
  for (size_t i = 0; i < a.bits.size(); i += 4) {
    for (int c = 0; c < 3; ++c) d.maxColour = std::max(d.maxColour, std::abs(a.bits[i + c] - b.bits[i + c]));
    if (a.bits[i + 3] != b.bits[i + 3]) ++d.alphaMismatches;
  }
  return d;
}
