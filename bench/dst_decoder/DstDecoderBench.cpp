// quor-dst on ten seconds of 6-channel DSD64 made by the test encoder
// (filters fitted to each frame), on one thread, beside libavcodec's dst
// decoder on the same frames. libavcodec's dst decoder also turns the DSD
// into PCM; its dsd_msbf decoder, timed on the same DSD, measures that stage,
// so that the DST decoding alone can be compared.
//
// Figures (CPU time of the one thread): the real-time factor of quor-dst
// (target at least 4), and the ratio of its time to libavcodec's DST decoding
// (target at most 1.0).
//
// Usage: dst_decoder_bench [seconds] [channels]   (default 10 6)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "DstEncoder.h"
#include "renderers/dst/quor_dst.h"

namespace {

// The CPU time of this thread: what the decoders cost, whatever else the
// machine is doing.
struct Clock {
  using time_point = double;
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
  }
};

double Seconds(double start) { return Clock::now() - start; }

// Runs libavcodec's decoder `id` over the packets; the seconds it took.
double TimeLibavcodec(AVCodecID id, int channels, const std::vector<std::vector<uint8_t>>& packets) {
  const AVCodec* codec = avcodec_find_decoder(id);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  av_channel_layout_default(&context->ch_layout, channels);
  context->sample_rate = 352800;
  context->thread_count = 1;
  if (avcodec_open2(context, codec, nullptr) != 0) return -1;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<AVPacket*> prepared;
  for (const auto& data : packets) {
    AVPacket* p = av_packet_alloc();
    av_new_packet(p, static_cast<int>(data.size()));
    std::memcpy(p->data, data.data(), data.size());
    prepared.push_back(p);
  }
  const auto start = Clock::now();
  for (AVPacket* p : prepared) {
    av_packet_ref(packet, p);
    avcodec_send_packet(context, packet);
    av_packet_unref(packet);
    while (avcodec_receive_frame(context, frame) == 0) av_frame_unref(frame);
  }
  const double seconds = Seconds(start);
  for (AVPacket* p : prepared) av_packet_free(&p);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const unsigned channels = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 6;
  const size_t frameCount = static_cast<size_t>(seconds * 75);
  const size_t frameBytes = static_cast<size_t>(channels) * dsttest::kChannelBytes;

  // A second of music, coded frame by frame with fitted filters, repeated:
  // every frame decodes on its own, so repeats cost what fresh frames would.
  const size_t distinct = std::min<size_t>(frameCount, 75);
  std::printf("coding %zu distinct frames of %u channels...\n", distinct, channels);
  const auto dsd = dsttest::SigmaDeltaDsd(channels, distinct * dsttest::kChannelBytes, 1);
  std::vector<std::vector<uint8_t>> coded;
  size_t codedBytes = 0;
  for (size_t n = 0; n < distinct; ++n) {
    dsttest::FrameSpec spec;
    dsttest::FitFrame(dsd.data() + n * frameBytes, channels, 128, &spec);
    spec.filterCoding = {2, -1};
    spec.probabilityCoding = {1, -1};
    coded.push_back(dsttest::WriteFrame(dsd.data() + n * frameBytes, channels, spec));
    codedBytes += coded.back().size();
  }
  std::vector<std::vector<uint8_t>> frames;
  for (size_t n = 0; n < frameCount; ++n) frames.push_back(coded[n % distinct]);
  std::printf("compression: %.2f : 1\n", static_cast<double>(distinct * frameBytes) / codedBytes);

  // Each decoder three times, in turn; the best time of each counts (the
  // machine may be busy with other work).
  DstDecoderContext* context = quor_dst_create(channels);
  std::vector<uint8_t> out(frameBytes);
  char error[256];
  std::vector<std::vector<uint8_t>> dsdPackets;
  double ours = 1e9, dst = 1e9, dsdStage = 1e9;
  for (int round = 0; round < 3; ++round) {
    const auto start = Clock::now();
    for (const auto& f : frames) {
      if (quor_dst_decode(context, f.data(), f.size(), out.data(), out.size(), error, sizeof error) != 0) {
        std::printf("decoding failed: %s\n", error);
        return 1;
      }
      if (dsdPackets.size() < frameCount) dsdPackets.push_back(out);
    }
    ours = std::min(ours, Seconds(start));
    dst = std::min(dst, TimeLibavcodec(AV_CODEC_ID_DST, static_cast<int>(channels), frames));
    dsdStage = std::min(dsdStage, TimeLibavcodec(AV_CODEC_ID_DSD_MSBF, static_cast<int>(channels), dsdPackets));
  }
  quor_dst_destroy(context);
  const double libavDst = dst - dsdStage;
  std::printf("%.1f s of %u-channel DSD64 in %zu frames\n", seconds, channels, frameCount);
  std::printf("quor-dst:              %.3f s, real-time factor %.1f (target >= 4)\n", ours, seconds / ours);
  std::printf("libavcodec dst:        %.3f s (of which its DSD-to-PCM stage, dsd_msbf: %.3f s)\n", dst, dsdStage);
  std::printf("libavcodec DST alone:  %.3f s\n", libavDst);
  std::printf("ratio quor-dst / libavcodec DST: %.2f (target <= 1.0)\n", ours / libavDst);
  return 0;
}
