// libavcodec's DVB subtitle encoder writes the test streams; its decoder
// draws the reference pictures.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

#include "subtitles/bitmap/tests/PgsOracle.h"

struct DvbTestRect {
  int x, y;
  IndexImage image;
  std::vector<uint32_t> palette;  // ARGB
};

// The segments (sync byte first) of one display set, or of a clearing one
// for no rectangles.
inline Bytes EncodeDvb(const std::vector<DvbTestRect>& rects, int width, int height) {
  Bytes out;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVB_SUBTITLE);
  if (!codec) return out;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->width = width;
  ctx->height = height;
  ctx->time_base = AVRational{1, 90000};
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return out;
  }
  AVSubtitle sub{};
  sub.end_display_time = 5000;
  sub.num_rects = static_cast<unsigned>(rects.size());
  sub.rects = static_cast<AVSubtitleRect**>(av_calloc(rects.size() + 1, sizeof(AVSubtitleRect*)));
  for (size_t i = 0; i < rects.size(); ++i) {
    AVSubtitleRect* r = sub.rects[i] = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
    r->type = SUBTITLE_BITMAP;
    r->x = rects[i].x;
    r->y = rects[i].y;
    r->w = rects[i].image.w;
    r->h = rects[i].image.h;
    r->nb_colors = static_cast<int>(rects[i].palette.size());
    r->linesize[0] = r->w;
    r->data[0] = static_cast<uint8_t*>(av_malloc(rects[i].image.pixels.size()));
    std::copy(rects[i].image.pixels.begin(), rects[i].image.pixels.end(), r->data[0]);
    r->data[1] = static_cast<uint8_t*>(av_mallocz(1024));
    std::copy(rects[i].palette.begin(), rects[i].palette.end(), reinterpret_cast<uint32_t*>(r->data[1]));
  }
  std::vector<uint8_t> buffer(1 << 20);
  const int size = avcodec_encode_subtitle(ctx, buffer.data(), static_cast<int>(buffer.size()), &sub);
  if (size > 0) out.assign(buffer.begin(), buffer.begin() + size);
  avsubtitle_free(&sub);
  avcodec_free_context(&ctx);
  return out;
}

// libavcodec's pictures for each display set (segments only), composited
// onto cleared canvases; an empty canvas for a display set without
// rectangles. Each display set goes to a decoder of its own: the encoder
// numbers every page version 0, and one decoder would take the later pages
// for repeats of the first.
inline std::vector<Canvas> DecodeDvbWithLibav(const std::vector<Bytes>& displaySets, int w, int h) {
  std::vector<Canvas> out;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVB_SUBTITLE);
  if (!codec) return out;
  AVPacket* pkt = av_packet_alloc();
  for (const Bytes& p : displaySets) {
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
      avcodec_free_context(&ctx);
      break;
    }
    av_new_packet(pkt, static_cast<int>(p.size()));
    std::copy(p.begin(), p.end(), pkt->data);
    pkt->pts = 0;
    AVSubtitle sub{};
    int got = 0;
    Canvas c(w, h);
    if (avcodec_decode_subtitle2(ctx, &sub, &got, pkt) >= 0 && got) {
      for (unsigned i = 0; i < sub.num_rects; ++i) {
        const AVSubtitleRect* r = sub.rects[i];
        const auto* palette = reinterpret_cast<const uint32_t*>(r->data[1]);
        for (int y = 0; y < r->h; ++y)
          for (int x = 0; x < r->w; ++x)
            if (r->x + x < w && r->y + y < h) c.Blend(r->x + x, r->y + y, palette[r->data[0][y * r->linesize[0] + x]]);
      }
      avsubtitle_free(&sub);
    }
    out.push_back(std::move(c));
    av_packet_unref(pkt);
    avcodec_free_context(&ctx);
  }
  av_packet_free(&pkt);
  return out;
}

// A PES packet of private stream 1 with a PTS (90 kHz) around a payload.
inline Bytes PesPacket(uint64_t pts, const Bytes& payload, int extraHeaderBytes = 0) {
  Bytes b{0, 0, 1, 0xBD};
  const size_t length = 3 + 5 + extraHeaderBytes + payload.size();
  Put16(b, static_cast<unsigned>(length));
  b.push_back(0x80);  // '10', not scrambled
  b.push_back(0x80);  // PTS only
  b.push_back(static_cast<uint8_t>(5 + extraHeaderBytes));
  b.push_back(static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)));
  Put16(b, static_cast<unsigned>(((pts >> 14) & 0xFFFE) | 1));
  Put16(b, static_cast<unsigned>(((pts << 1) & 0xFFFE) | 1));
  b.insert(b.end(), static_cast<size_t>(extraHeaderBytes), 0xFF);
  return Cat(b, payload);
}

// The payload of a subtitle PES packet: data identifier, stream id, the
// segments and the end marker.
inline Bytes DvbPayload(const Bytes& segments) { return Cat(Bytes{0x20, 0x00}, segments, Bytes{0xFF}); }
