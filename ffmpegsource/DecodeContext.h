// One stream's decoding: a demuxer of its own opened on the file, and one
// decoder, with D3D11VA and copy-back to system memory when hardware is
// wanted and available, software decoding otherwise.
#pragma once

#include <atomic>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "ffmpegsource/Variant.h"

namespace qmv::zureda {

class DecodeContext {
 public:
  explicit DecodeContext(const Variant& variant) : m_variant(variant) {}
  ~DecodeContext();
  DecodeContext(const DecodeContext&) = delete;
  DecodeContext& operator=(const DecodeContext&) = delete;

  // Opens the file (and, for a stream index of 0 or more, that stream's
  // decoder). A ZUreda error code.
  int Open(const char* utf8Name, int streamIndex, bool wantHardware);
  // 0 with the next frame in `frame`; AVERROR_EOF, AVERROR_EXIT or another
  // error.
  int NextFrame();
  // To the last key frame at or before `position` (100 ns, without the
  // container's start `startOffset`).
  int Seek(LONGLONG position, LONGLONG startOffset);

  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* transferFrame = nullptr;
  bool hardware = false;
  bool copyBackSeen = false;
  AVPacket* packet = nullptr;
  int streamIndex = -1;
  bool draining = false;
  std::atomic<bool>* abortFlag = nullptr;
  std::atomic<long long> deadlineMs{0};

 private:
  int OpenCodec(const AVCodec* decoder, const AVCodecParameters* parameters, bool wantHardware);
  static int Interrupt(void* opaque);
  bool Aborted() const { return abortFlag && abortFlag->load(); }

  const Variant& m_variant;
  // The test seam's stand-in for a hardware decoder: frames delivered so far.
  int m_seamFrames = 0;
};

using DecodeContextPtr = std::unique_ptr<DecodeContext>;

// The decoders' get_format callback for D3D11VA.
AVPixelFormat SelectD3D11Format(AVCodecContext* codec, const AVPixelFormat* formats);

namespace testing {
// A stand-in for D3D11VA where libavcodec has none: when set (N >= 0), a
// video context asked for hardware is marked as a hardware one, decodes in
// software, reports its frames as copied back, and fails as a GPU would
// after N frames. -1 turns it off. For the tests of the recovery.
void SetHardwareSeam(int failAfterFrames);
int HardwareSeam();
}  // namespace testing

}  // namespace qmv::zureda
