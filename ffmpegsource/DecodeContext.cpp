/*
 * Opens a local media file with libavformat and decodes one of its streams frame by frame, through
 * Direct3D 11 when wanted and possible and in software otherwise. Open comes first; with a
 * negative index it only reads the stream information and makes no codec, so NextFrame and Seek
 * cannot follow. NextFrame takes frames from the codec and feeds it packets when it asks for more;
 * hardware pictures are copied to ordinary memory, so the result is in frame either way. Interrupt
 * lets libavformat's blocking calls end on an abort or a passed deadline.
 */
#include "ffmpegsource/DecodeContext.h"

#include <atomic>

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace qmv::zureda {

namespace {

// Counted from the start of Open, NextFrame or Seek and shared by all reads of that one call, not
// granted to each read.
constexpr long long kIoDeadlineMs = 15000;
constexpr int kMaxPasses = 4096;

// -1 is off. With 3, three frames are passed on as hardware frames and the fourth fails; 0 fails
// the first.
std::atomic<int> g_hardwareSeam{-1};

bool InputSeekable(const AVFormatContext* format) {
  return format && format->pb && (format->pb->seekable & AVIO_SEEKABLE_NORMAL);
}

}  // namespace

namespace testing {
void SetHardwareSeam(int failAfterFrames) { g_hardwareSeam = failAfterFrames; }
int HardwareSeam() { return g_hardwareSeam; }
}  // namespace testing

// The free functions accept null pointers, so a context whose Open stopped halfway can be
// destroyed as well.
DecodeContext::~DecodeContext() {
  av_packet_free(&packet);
  av_frame_free(&frame);
  av_frame_free(&transferFrame);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
}

int DecodeContext::Interrupt(void* opaque) {
  auto* self = static_cast<DecodeContext*>(opaque);
  if (self->Aborted()) return 1;
  return self->deadlineMs.load() < NowMs() ? 1 : 0;
}

// Returning none when Direct3D 11 is not on offer makes the decoder fail; picking a software
// format here would contradict the hardware flag.
AVPixelFormat SelectD3D11Format(AVCodecContext*, const AVPixelFormat* formats) {
  for (const AVPixelFormat* f = formats; *f != AV_PIX_FMT_NONE; ++f)
    if (*f == AV_PIX_FMT_D3D11) return AV_PIX_FMT_D3D11;
  return AV_PIX_FMT_NONE;
}

int DecodeContext::Open(const char* utf8Name, int index, bool wantHardware) {
  deadlineMs = NowMs() + kIoDeadlineMs;
  format = avformat_alloc_context();
  if (!format) return AVERROR(ENOMEM);
  format->interrupt_callback.callback = &DecodeContext::Interrupt;
  format->interrupt_callback.opaque = this;
  format->flags |= AVFMT_FLAG_GENPTS;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "probesize", "33554432", 0);
  av_dict_set(&options, "analyzeduration", "10000000", 0);
  int rc = avformat_open_input(&format, utf8Name, nullptr, &options);
  av_dict_free(&options);
  if (rc < 0) return rc;  // the format context is freed by the failed open
  rc = avformat_find_stream_info(format, nullptr);
  if (rc < 0) return rc;
  if (index < 0) return 0;
  if (index >= static_cast<int>(format->nb_streams)) return AVERROR_STREAM_NOT_FOUND;
  streamIndex = index;
  const AVCodecParameters* parameters = format->streams[index]->codecpar;
  const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
  if (!decoder) return AVERROR_DECODER_NOT_FOUND;
  rc = OpenCodec(decoder, parameters, wantHardware);
  if (rc < 0) return rc;
  frame = av_frame_alloc();
  packet = av_packet_alloc();
  if (!frame || !packet) return AVERROR(ENOMEM);
  return 0;
}

// Runs at most twice: the second round comes only after a hardware decoder failed to open, with
// wantHardware cleared, and returns whatever the software open gives. A device that cannot be
// created falls back to software within the first round.
int DecodeContext::OpenCodec(const AVCodec* decoder, const AVCodecParameters* parameters, bool wantHardware) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    codec = avcodec_alloc_context3(decoder);
    if (!codec) return AVERROR(ENOMEM);
    int rc = avcodec_parameters_to_context(codec, parameters);
    if (rc < 0) return rc;
    codec->pkt_timebase = format->streams[streamIndex]->time_base;
    codec->err_recognition = AV_EF_IGNORE_ERR;

    // Recovery also asks for a known length: an unknown duration is a negative value and fails the
    // test.
    bool tryHardware = wantHardware && parameters->codec_type == AVMEDIA_TYPE_VIDEO && InputSeekable(format) &&
                       (!m_variant.recovery || format->duration >= 1);
    if (tryHardware && g_hardwareSeam >= 0) {
      // The test seam: a "hardware" decoder that is libavcodec's software one.
      hardware = true;
      DebugLine(m_variant, "trying D3D11VA copy-back\n");
    } else if (tryHardware) {
      for (int i = 0;; ++i) {
        const AVCodecHWConfig* config = avcodec_get_hw_config(decoder, i);
        if (!config) break;
        if (config->device_type != AV_HWDEVICE_TYPE_D3D11VA || config->pix_fmt != AV_PIX_FMT_D3D11 ||
            !(config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX))
          continue;
        rc = av_hwdevice_ctx_create(&codec->hw_device_ctx, AV_HWDEVICE_TYPE_D3D11VA, nullptr, nullptr, 0);
        if (rc < 0) {
          LogAvError(m_variant, "D3D11VA device unavailable; software decoding", rc);
          av_buffer_unref(&codec->hw_device_ctx);
        } else {
          transferFrame = av_frame_alloc();
          if (!transferFrame) {
            av_buffer_unref(&codec->hw_device_ctx);
          } else {
            codec->get_format = SelectD3D11Format;
            hardware = true;
            DebugLine(m_variant, "trying D3D11VA copy-back\n");
          }
        }
        break;
      }
    }
    // A thread count of 0 lets libavcodec choose. A wanted count is capped, so 16 on 8 processors
    // gives 8, and a wanted 0 leaves the choice as it was.
    if ((!hardware || g_hardwareSeam >= 0) && parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
      codec->thread_count = ProcessorCount() == 1 ? 1 : 0;
      codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
      if (m_variant.decoderThreadsVar) {
        if (int wanted = ThreadCountFrom(m_variant.decoderThreadsVar))
          codec->thread_count = std::min(wanted, ProcessorCount());
      }
    }
    rc = avcodec_open2(codec, decoder, nullptr);
    if (rc >= 0 || !hardware) return rc;
    LogAvError(m_variant, "D3D11VA decoder open failed; software decoding", rc);
    avcodec_free_context(&codec);
    av_frame_free(&transferFrame);
    hardware = false;
    wantHardware = false;
  }
  return AVERROR_BUG;
}

int DecodeContext::NextFrame() {
  deadlineMs = NowMs() + kIoDeadlineMs;
  bool seam = hardware && g_hardwareSeam >= 0;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (Aborted()) return AVERROR_EXIT;
    av_frame_unref(frame);
    int rc = avcodec_receive_frame(codec, frame);
    if (rc >= 0) {
      if (!hardware) return 0;
      if (seam) {
        if (m_seamFrames >= g_hardwareSeam) {
          LogAvError(m_variant, "D3D11VA copy-back", AVERROR_EXTERNAL);
          return AVERROR_EXTERNAL;
        }
        ++m_seamFrames;
      } else {
        if (frame->format != AV_PIX_FMT_D3D11 || frame->best_effort_timestamp == AV_NOPTS_VALUE)
          return AVERROR_INVALIDDATA;
        if (m_variant.recovery && ((frame->flags & AV_FRAME_FLAG_CORRUPT) || frame->decode_error_flags))
          return AVERROR_INVALIDDATA;
        av_frame_unref(transferFrame);
        rc = av_hwframe_transfer_data(transferFrame, frame, 0);
        if (rc < 0) {
          LogAvError(m_variant, "D3D11VA copy-back", rc);
          return rc;
        }
        // The transfer copies the picture only, so times and other properties follow separately,
        // before frame is emptied to take over the copy.
        rc = av_frame_copy_props(transferFrame, frame);
        if (rc < 0) return rc;
        if (!sws_isSupportedInput(static_cast<AVPixelFormat>(transferFrame->format))) return AVERROR_INVALIDDATA;
        av_frame_unref(frame);
        av_frame_move_ref(frame, transferFrame);
      }
      if (!copyBackSeen) {
        DebugLine(m_variant, "D3D11VA copy-back active\n");
        copyBackSeen = true;
      }
      return 0;
    }
    if (rc == AVERROR_EOF) return rc;
    // After a decoding error, software decoding goes on to the next packet, while hardware
    // decoding stops and returns the error.
    if (rc != AVERROR(EAGAIN)) {
      LogAvError(m_variant, "decode", rc);
      if (hardware) return rc;
    }
    if (draining) return AVERROR_EOF;

    int read = 0;
    // Packets of other streams are dropped within the same pass, so they do not use up kMaxPasses.
    for (;;) {
      av_packet_unref(packet);
      read = av_read_frame(format, packet);
      if (read < 0 || packet->stream_index == streamIndex || Aborted()) break;
    }
    if (Aborted()) return AVERROR_EXIT;
    if (read == AVERROR_EOF) {
      // A null packet asks for the frames the decoder still holds back; the following passes
      // collect them until it reports the end.
      rc = avcodec_send_packet(codec, nullptr);
      if (rc < 0 && rc != AVERROR_EOF) return rc;
      draining = true;
      continue;
    }
    if (read < 0) {
      LogAvError(m_variant, "read", read);
      return read;
    }
    rc = avcodec_send_packet(codec, packet);
    av_packet_unref(packet);
    if (rc < 0) {
      if (hardware || rc != AVERROR_INVALIDDATA) return rc;
      LogAvError(m_variant, "skip packet", AVERROR_INVALIDDATA);
    }
  }
  return Aborted() ? AVERROR_EXIT : AVERROR_INVALIDDATA;
}

int DecodeContext::Seek(LONGLONG position, LONGLONG startOffset) {
  if (position == 0) return 0;
  deadlineMs = NowMs() + kIoDeadlineMs;
  // From 100 ns units to microseconds: 10000000 becomes 1000000. The target is also the upper
  // limit, so the seek aims at or before it, and reaching the exact frame takes decoding forward.
  int64_t target = av_rescale_q(position + startOffset, AVRational{1, 10000000}, AV_TIME_BASE_Q);
  int rc = avformat_seek_file(format, -1, INT64_MIN, target, target, 0);
  if (rc < 0) return rc;
  // Done only after a successful seek: frames from the old place are dropped and a drained decoder
  // can take packets again, which is why draining is reset with it.
  avcodec_flush_buffers(codec);
  av_packet_unref(packet);
  av_frame_unref(frame);
  draining = false;
  return 0;
}

}  // namespace qmv::zureda
