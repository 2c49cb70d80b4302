/*
 * Builds deterministic integer PCM, runs it through libFLAC or libavcodec encoders, and returns
 * the coded packets with their decoder configuration, or muxes them into an .m4a on disk. Samples
 * travel as interleaved 32-bit integers; the encode loop splits them into planes and scales them
 * to the format the encoder was opened with. A sink callback receives the packets, so the same
 * loop serves both the in-memory streams and the muxer. Encoder setup and encode failures throw,
 * while muxer failures come back as false.
 */
#include "CodecTestMedia.h"

#include <FLAC/stream_encoder.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>

namespace quormatrix::testing {

// The signal changes character every 2000 frames and repeats its five kinds every 10000, so a test
// needs more than 8000 frames to meet them all. Noise is drawn from the seeded generator, so equal
// arguments give equal samples. The tones assume 44100 Hz whatever rate the caller encodes at.
std::vector<std::int32_t> MakeTestSignal(std::size_t frames, unsigned channels, unsigned bits, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  // The largest positive sample: 32767 for 16 bits.
  const double full = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1.0;
  std::vector<std::int32_t> out(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    const std::size_t segment = (i / 2000) % 5;
    for (unsigned c = 0; c < channels; ++c) {
      double v = 0;
      switch (segment) {
        case 0: v = 0.5 * std::sin(2 * M_PI * (440.0 + 110 * c) * i / 44100.0); break;
        case 1: v = 0.25 * noise(rng) / 3.0; break;
        case 2: v = 0; break;  // digital silence: long zero runs
        // Half a period is 7 frames. Channel 0 reaches ±32767 at 16 bits and the others ±32734, so
        // the channels are close but not identical.
        case 3: v = ((i / 7) % 2 ? 1.0 : -1.0) * (c ? 0.999 : 1.0); break;  // full-scale square
        default: v = 0.3 * std::sin(2 * M_PI * 60.0 * i / 44100.0) + 0.05 * noise(rng); break;
      }
      double s = std::round(v * full);
      // Gaussian noise has no upper bound, so clamp before the narrowing cast. The lower limit is
      // one step further out, -32768 for 16 bits.
      s = std::max(-full - 1, std::min(full, s));
      out[i * channels + c] = static_cast<std::int32_t>(s);
    }
  }
  return out;
}

std::vector<std::uint8_t> ToContainerBytes(const std::vector<std::int32_t>& samples, unsigned bits,
                                           unsigned containerBits) {
  const unsigned bytes = containerBits / 8;
  std::vector<std::uint8_t> out;
  out.reserve(samples.size() * bytes);
  for (std::int32_t s : samples) {
    // Left-justifies the sample, so containerBits must not be below bits. For 20 bits in 24, -1
    // becomes 0xFFFFFFF0 and is stored as F0 FF FF.
    const std::uint32_t v = static_cast<std::uint32_t>(s) << (containerBits - bits);
    for (unsigned b = 0; b < bytes; ++b) out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
  }
  return out;
}

namespace {

struct FlacCapture {
  std::vector<std::uint8_t> header;
  std::vector<std::vector<std::uint8_t>> frames;
};

// libFLAC reports metadata with a sample count of zero and may deliver it in several calls, so
// those bytes are appended. Each audio call carries one whole frame, which becomes one packet.
FLAC__StreamEncoderWriteStatus FlacWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                         uint32_t samples, uint32_t, void* context) {
  auto* capture = static_cast<FlacCapture*>(context);
  if (samples == 0) {
    capture->header.insert(capture->header.end(), buffer, buffer + bytes);
  } else {
    capture->frames.emplace_back(buffer, buffer + bytes);
  }
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

struct CodecContextDeleter {
  // avcodec_free_context wants the address of a pointer and nulls it; here that is only the
  // by-value parameter.
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

CodecContextPtr OpenAlacEncoder(unsigned channels, unsigned bits, unsigned rate) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_ALAC);
  Check(codec != nullptr, "no ALAC encoder");
  CodecContextPtr ctx(avcodec_alloc_context3(codec));
  ctx->sample_rate = static_cast<int>(rate);
  av_channel_layout_default(&ctx->ch_layout, static_cast<int>(channels));
  // The format picked here selects the branch in EncodeAll that writes the planes. Depths above 16
  // travel in 32-bit words, with the real depth given separately below.
  ctx->sample_fmt = bits == 16 ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S32P;
  ctx->bits_per_raw_sample = static_cast<int>(bits);
  ctx->time_base = AVRational{1, static_cast<int>(rate)};
  // Puts the codec configuration in extradata, where EncodeAlac and the muxer pick it up.
  ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  Check(avcodec_open2(ctx.get(), codec, nullptr) >= 0, "cannot open the ALAC encoder");
  return ctx;
}

CodecContextPtr OpenAacEncoder(unsigned channels, unsigned rate) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  Check(codec != nullptr, "no AAC encoder");
  CodecContextPtr ctx(avcodec_alloc_context3(codec));
  ctx->sample_rate = static_cast<int>(rate);
  av_channel_layout_default(&ctx->ch_layout, static_cast<int>(channels));
  ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
  ctx->bit_rate = 128000;
  ctx->time_base = AVRational{1, static_cast<int>(rate)};
  ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  Check(avcodec_open2(ctx.get(), codec, nullptr) >= 0, "cannot open the AAC encoder");
  return ctx;
}

// Feeds interleaved samples through an open encoder and hands every packet to `sink`.
template <class Sink>
void EncodeAll(AVCodecContext* ctx, const std::vector<std::int32_t>& samples, unsigned bits, Sink&& sink) {
  const int channels = ctx->ch_layout.nb_channels;
  const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
  // Encoders that accept any frame length report 0, hence the fallback.
  const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : 4096;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  // Receives until the encoder wants more input or has ended. The packet is unreferenced right
  // after the sink returns, so a sink must copy the data or take over the reference.
  auto drain = [&] {
    while (avcodec_receive_packet(ctx, packet) == 0) {
      sink(*packet);
      av_packet_unref(packet);
    }
  };
  for (std::size_t start = 0; start < frames; start += static_cast<std::size_t>(frameSize)) {
    // The last frame may be short: 20000 samples per channel in frames of 4096 give four full ones
    // and one of 3616.
    const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(frameSize), frames - start));
    frame->nb_samples = n;
    frame->format = ctx->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    frame->sample_rate = ctx->sample_rate;
    frame->pts = static_cast<std::int64_t>(start);
    // The buffer size follows from the sample count, format and layout, so those come first. The
    // unref below clears them, which is why every pass sets them again.
    Check(av_frame_get_buffer(frame, 0) >= 0, "frame buffer");
    for (int c = 0; c < channels; ++c) {
      for (int i = 0; i < n; ++i) {
        const std::int32_t s = samples[(start + static_cast<std::size_t>(i)) * channels + c];
        switch (ctx->sample_fmt) {
          case AV_SAMPLE_FMT_S16P: reinterpret_cast<std::int16_t*>(frame->data[c])[i] = static_cast<std::int16_t>(s); break;
          // The encoder expects the significant bits at the top: 24-bit 0x123456 becomes
          // 0x12345600.
          case AV_SAMPLE_FMT_S32P: reinterpret_cast<std::int32_t*>(frame->data[c])[i] = s << (32 - bits); break;
          // Dividing by 32768 maps 16-bit input into -1 to just under 1; `bits` plays no part
          // here.
          default: reinterpret_cast<float*>(frame->data[c])[i] = static_cast<float>(s) / 32768.0f; break;
        }
      }
    }
    Check(avcodec_send_frame(ctx, frame) >= 0, "send frame");
    av_frame_unref(frame);
    drain();
  }
  // A null frame starts the flush, and the last drain collects packets the encoder held back. The
  // context accepts no further frames afterwards.
  avcodec_send_frame(ctx, nullptr);
  drain();
  av_packet_free(&packet);
  av_frame_free(&frame);
}

}  // namespace

EncodedStream EncodeFlac(const std::vector<std::int32_t>& samples, unsigned channels, unsigned bits, unsigned rate,
                         unsigned blockSize) {
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  Check(encoder != nullptr, "FLAC encoder");
  FLAC__stream_encoder_set_channels(encoder, channels);
  FLAC__stream_encoder_set_bits_per_sample(encoder, bits);
  FLAC__stream_encoder_set_sample_rate(encoder, rate);
  FLAC__stream_encoder_set_compression_level(encoder, 5);
  FLAC__stream_encoder_set_blocksize(encoder, blockSize);
  FLAC__stream_encoder_set_verify(encoder, false);
  FlacCapture capture;
  // With no seek callback, libFLAC cannot go back to the header, so STREAMINFO keeps its initial
  // values for fields known only at the end, such as the MD5.
  Check(FLAC__stream_encoder_init_stream(encoder, FlacWrite, nullptr, nullptr, nullptr, &capture) ==
            FLAC__STREAM_ENCODER_INIT_STATUS_OK,
        "FLAC encoder init");
  const std::size_t frames = samples.size() / channels;
  Check(FLAC__stream_encoder_process_interleaved(encoder, samples.data(), static_cast<uint32_t>(frames)),
        "FLAC encode");
  // Flushes the last partial block through FlacWrite, so the capture is complete only after this
  // call.
  FLAC__stream_encoder_finish(encoder);
  FLAC__stream_encoder_delete(encoder);
  EncodedStream out;
  Check(capture.header.size() >= 42, "FLAC header");
  // Skips the 4-byte stream marker and the 4-byte block header, leaving the 34 bytes of STREAMINFO
  // at offsets 8 to 41.
  out.config.assign(capture.header.begin() + 8, capture.header.begin() + 42);
  out.packets = std::move(capture.frames);
  return out;
}

EncodedStream EncodeAlac(const std::vector<std::int32_t>& samples, unsigned channels, unsigned bits,
                         unsigned rate) {
  CodecContextPtr ctx = OpenAlacEncoder(channels, bits, rate);
  EncodedStream out;
  out.config.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
  EncodeAll(ctx.get(), samples, bits, [&](const AVPacket& p) { out.packets.emplace_back(p.data, p.data + p.size); });
  return out;
}

// Encoder i feeds stream i, so both are created in track order, and all streams must exist before
// the header is written.
bool WriteM4a(const std::string& path, const std::vector<M4aTrack>& tracks, unsigned seed) {
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, "ipod", path.c_str()) < 0 || !oc) return false;
  std::vector<CodecContextPtr> encoders;
  for (const M4aTrack& t : tracks) {
    encoders.push_back(t.kind == M4aTrack::Alac ? OpenAlacEncoder(t.channels, t.bits, t.rate)
                                                : OpenAacEncoder(t.channels, t.rate));
    AVStream* st = avformat_new_stream(oc, nullptr);
    avcodec_parameters_from_context(st->codecpar, encoders.back().get());
    st->time_base = AVRational{1, static_cast<int>(t.rate)};
  }
  bool ok = avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, nullptr) >= 0;
  for (std::size_t i = 0; ok && i < tracks.size(); ++i) {
    const M4aTrack& t = tracks[i];
    // AAC input is always generated at 16 bits to match the float scaling in EncodeAll.
    const unsigned bits = t.kind == M4aTrack::Alac ? t.bits : 16;
    auto samples = MakeTestSignal(t.frames, t.channels, bits, seed + static_cast<unsigned>(i));
    AVCodecContext* ctx = encoders[i].get();
    EncodeAll(ctx, samples, bits, [&](AVPacket& p) {
      p.stream_index = static_cast<int>(i);
      // Writing the header may change a stream's time base, so timestamps are converted from the
      // encoder's base to the one now in force.
      av_packet_rescale_ts(&p, ctx->time_base, oc->streams[i]->time_base);
      if (av_interleaved_write_frame(oc, &p) < 0) ok = false;
    });
  }
  // The trailer flushes queued packets and writes the index, so it comes after every track and is
  // skipped once a write has failed.
  if (ok) ok = av_write_trailer(oc) >= 0;
  // Freeing the format context does not close the file, so it is closed first.
  avio_closep(&oc->pb);
  avformat_free_context(oc);
  return ok;
}

// A path that cannot be opened yields an empty vector, the same as an empty file.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace quormatrix::testing
