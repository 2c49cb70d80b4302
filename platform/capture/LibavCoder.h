// What a capture transform that codes one picture at a time keeps of libav
// while it streams: the codec's context, one frame, one packet and the
// scaler between the pins' pictures and the codec's. Made at the start of
// streaming, freed at its stop and with the filter.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace qmv::platform::capture {

class LibavCoder {
 public:
  LibavCoder() = default;
  LibavCoder(const LibavCoder&) = delete;
  LibavCoder& operator=(const LibavCoder&) = delete;
  ~LibavCoder() { Free(); }

  // Frees what an earlier run left, then makes a context for `codec`, a
  // frame and a packet; false when one of them could not be had.
  bool Allocate(const AVCodec* codec) {
    Free();
    context = avcodec_alloc_context3(codec);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    return context && frame && packet;
  }

  void Free() {
    if (scaler) sws_freeContext(scaler);
    scaler = nullptr;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }

  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
};

}  // namespace qmv::platform::capture
