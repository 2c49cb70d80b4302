// Decoding speed of the matrix sources' packet decoders against the reference
// decoders, on the same 60 s of stereo 44.1 kHz pink noise in the same run:
//   FLAC: the ingress decoder (one libFLAC decoder per packet) against libFLAC's
//         own stream decoder reading the whole stream;
//   ALAC: the ingress decoder against libavcodec's ALAC decoder on the same packets.
#include <FLAC/stream_decoder.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

#include "CodecTestMedia.h"
#include "bench/common/PinkNoise.h"
#include "matrix/codecs/IngressDecoder.h"

namespace {

using quormatrix::IngressDecoder;
using quormatrix::testing::EncodedStream;

// Encodes one minute of noise once per codec, then times two decode functions on the same packets
// and reports the ratio of their best times. Both functions of a pair build a new decoder, run
// through the whole stream and return the number of frames they produced. BestSeconds repeats them
// and checks that count, so a decoder that gives up early cannot look fast. Setting up and freeing
// the decoders falls inside the timed span on both sides, while making and encoding the noise does
// not.
constexpr unsigned kRate = 44100;
constexpr std::size_t kFrames = kRate * 60;
constexpr int kRuns = 5;

// Best of several runs, in seconds: the least disturbed measurement.
double BestSeconds(const std::function<std::size_t()>& run, std::size_t expectFrames) {
  // Larger than a real measurement, so the first run replaces it.
  double best = 1e30;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const std::size_t frames = run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A wrong frame count ends the program with status 1, since a time for less work would make
    // the ratio meaningless. Just the count is compared, not the sample values.
    if (frames != expectFrames) {
      std::fprintf(stderr, "decoded %zu frames, expected %zu\n", frames, expectFrames);
      std::exit(1);
    }
    best = std::min(best, seconds);
  }
  return best;
}

// main passes codec 0 for the FLAC stream and 1 for the ALAC one. A failed open or packet gives 0
// frames, which can't match the expected 2,646,000, so BestSeconds stops the program; the text in
// error is dropped.
std::size_t IngressDecodeAll(int codec, const EncodedStream& stream) {
  IngressDecoder decoder;
  std::string error;
  if (!decoder.Open(codec, stream.config.data(), stream.config.size(), error)) return 0;
  // Declared outside the loop so that one buffer serves all the packets.
  std::vector<std::uint8_t> pcm;
  std::size_t total = 0;
  for (const auto& packet : stream.packets) {
    std::uint32_t frames = 0;
    if (!decoder.DecodePacket(packet.data(), packet.size(), pcm, frames, error)) return 0;
    total += frames;
  }
  return total;
}

// The client data of the libFLAC callbacks: read moves position forward through bytes and never
// past the end, write adds up frames.
struct MemoryStream {
  std::vector<std::uint8_t> bytes;
  std::size_t position = 0;
  std::size_t frames = 0;
};

std::size_t LibFlacDecodeAll(const EncodedStream& stream) {
  MemoryStream in;
  // The stream marker, then a metadata block header: 0x80 marks the last metadata block with type
  // 0 (STREAMINFO), and 0x000022 is its length, 34 bytes. stream.config therefore has to be
  // exactly the 34-byte STREAMINFO body, and the audio packets follow directly.
  const std::uint8_t header[8] = {'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22};
  in.bytes.assign(header, header + 8);
  in.bytes.insert(in.bytes.end(), stream.config.begin(), stream.config.end());
  for (const auto& p : stream.packets) in.bytes.insert(in.bytes.end(), p.begin(), p.end());
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  // The callbacks capture nothing, because libFLAC takes plain function pointers; their state
  // arrives through ctx, the last argument of the init call.
  auto read = [](const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* ctx) {
    auto* s = static_cast<MemoryStream*>(ctx);
    // Clamped to what is left: with 100 bytes remaining and room for 8192, this call hands over
    // 100 and continues, and the next one finds 0 and reports the end of the stream.
    const std::size_t n = std::min(*bytes, s->bytes.size() - s->position);
    std::memcpy(buffer, s->bytes.data() + s->position, n);
    s->position += n;
    *bytes = n;
    return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  };
  // The reference writes interleaved 16-bit PCM too, so both sides do the same work.
  static std::vector<std::int16_t> sink;
  // libFLAC hands over one decoded block with a separate array per channel. Channels 0 and 1 are
  // read without a check, so the stream must be stereo.
  auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* ctx) {
    auto* s = static_cast<MemoryStream*>(ctx);
    const unsigned n = frame->header.blocksize;
    // A block of 4096 frames needs 8192 entries. sink is static, so its memory is kept for later
    // blocks and runs.
    sink.resize(static_cast<std::size_t>(n) * 2);
    for (unsigned i = 0; i < n; ++i) {
      sink[2 * i] = static_cast<std::int16_t>(buffer[0][i]);
      sink[2 * i + 1] = static_cast<std::int16_t>(buffer[1][i]);
    }
    s->frames += n;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  };
  // libFLAC refuses to initialise without an error callback, so it gets an empty one.
  auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
  // The null arguments are the seek, tell, length, end-of-file and metadata callbacks, which are
  // optional; without them the stream is read strictly forwards.
  FLAC__stream_decoder_init_stream(decoder, read, nullptr, nullptr, nullptr, nullptr, write, nullptr, error, &in);
  FLAC__stream_decoder_process_until_end_of_stream(decoder);
  FLAC__stream_decoder_finish(decoder);
  FLAC__stream_decoder_delete(decoder);
  return in.frames;
}

std::size_t LibavAlacDecodeAll(const EncodedStream& stream) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ALAC);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  // The context takes ownership and avcodec_free_context frees this block, so it must come from
  // libav's allocator. The zeroed padding is there because bit readers may read past the end of
  // the data.
  ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(stream.config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(ctx->extradata, stream.config.data(), stream.config.size());
  ctx->extradata_size = static_cast<int>(stream.config.size());
  ctx->thread_count = 1;
  if (avcodec_open2(ctx, codec, nullptr) < 0) return 0;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::size_t total = 0;
  for (const auto& p : stream.packets) {
    // Allocates a reference-counted buffer with the padding the decoder needs, which the packet
    // vectors don't promise; hence the copy.
    av_new_packet(packet, static_cast<int>(p.size()));
    std::memcpy(packet->data, p.data(), p.size());
    avcodec_send_packet(ctx, packet);
    av_packet_unref(packet);
    // Takes frames until the decoder asks for more input, so the next send isn't turned away for a
    // full queue.
    while (avcodec_receive_frame(ctx, frame) == 0) {
      total += static_cast<std::size_t>(frame->nb_samples);
      av_frame_unref(frame);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return total;
}

void Report(const char* name, double ours, double reference, double target) {
  // Below 1 the ingress decoder is faster: 110 ms against 100 ms gives 1.10, which meets a target
  // of 1.2. A missed target changes the printed word only, not the exit status.
  const double ratio = ours / reference;
  std::printf("%-5s ingress %7.1f ms (%6.0fx real time)  reference %7.1f ms (%6.0fx)  ratio %.2f  target <= %.1f  %s\n",
              name, ours * 1e3, 60.0 / ours, reference * 1e3, 60.0 / reference, ratio, target,
              ratio <= target ? "met" : "MISSED");
}

}  // namespace

int main() {
  const auto samples = qmv::bench::PinkNoiseStereoInt(kFrames, 16);
  std::printf("60 s of stereo 44.1 kHz 16-bit pink noise, best of %d runs, one thread\n", kRuns);

  const auto flac = quormatrix::testing::EncodeFlac(samples, 2, 16, kRate, 4096);
  const double flacOurs = BestSeconds([&] { return IngressDecodeAll(0, flac); }, kFrames);
  const double flacRef = BestSeconds([&] { return LibFlacDecodeAll(flac); }, kFrames);
  Report("FLAC", flacOurs, flacRef, 1.2);

  const auto alac = quormatrix::testing::EncodeAlac(samples, 2, 16, kRate);
  const double alacOurs = BestSeconds([&] { return IngressDecodeAll(1, alac); }, kFrames);
  const double alacRef = BestSeconds([&] { return LibavAlacDecodeAll(alac); }, kFrames);
  Report("ALAC", alacOurs, alacRef, 1.5);
  return 0;
}
