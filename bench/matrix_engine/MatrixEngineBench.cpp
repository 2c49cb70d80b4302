// Speed of the matrix engine in every mode on one minute of stereo pink noise,
// as a real-time factor on one core, beside libavfilter's "surround" upmixer
// turning the same input into 5.1 in the same run.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "bench/common/PinkNoise.h"
#include "matrix/engine/Hdcd.h"
#include "matrix/engine/MatrixEngine.h"
#include "matrix/engine/MusicOutputStage.h"

namespace {

using Clock = std::chrono::steady_clock;
using quormatrix::BassManagementConfig;
using quormatrix::MatrixEngine;

// Measures how much faster than real time the matrix engine handles one minute of noise, once per
// mode with the extras off and once with them on, then does the same for the HDCD detector and a
// libavfilter graph. RunEngine builds a new engine and music stage for every run, so no filter
// state passes from one run to the next; the runs share only the input and an output buffer of six
// floats per frame. The exit status reflects the libavfilter run alone: 1 if its first attempt
// fails.
constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kSeconds = 60;
constexpr std::size_t kFrames = kRate * kSeconds;
// The sources hand the engine packets of a few thousand frames.
constexpr std::size_t kChunk = 4096;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The checksum gives the output a visible use and lets two builds be compared for a change in the
// samples.
struct EngineRun {
  double seconds = 0;
  double checksum = 0;
};

// Setup stays outside the timed span. out must already hold kFrames * 6 floats, since blocks are
// written straight into it.
EngineRun RunEngine(const std::vector<float>& in, std::vector<float>& out, std::uint8_t mode, bool bass,
                    bool music) {
  MatrixEngine engine(kRate);
  BassManagementConfig config;
  config.enabled = bass;
  // The configuration is handed over together with the rate, so enabled has to be set before this
  // call; its other fields keep their defaults.
  engine.SetSampleRate(kRate, config);
  engine.SetPl1Steering(true);
  engine.SetRequestedMode(mode);
  quormatrix::MusicOutputStage stage;
  stage.Initialise(kRate, music, 3, true);
  const auto start = Clock::now();
  for (std::size_t pos = 0; pos < kFrames; pos += kChunk) {
    // 2,646,000 frames make 645 full blocks and a last one of 4080.
    const std::size_t n = std::min(kChunk, kFrames - pos);
    // pos counts frames, so it is scaled by the channel count: the second block, at pos 4096,
    // reads from float 8192 and writes from float 24576.
    float* dst = out.data() + pos * 6;
    // A refused block is reported but doesn't end the run, and the time is still returned; a
    // message on stderr means the row is not to be relied on.
    if (!engine.Process(in.data() + pos * 2, n, dst)) std::fprintf(stderr, "engine refused a block\n");
    // Works in place on the block just written, so it must follow Process. It gets the mode the
    // engine reports after that block, not the one requested.
    stage.Apply(dst, n, engine.CurrentMode());
  }
  EngineRun r;
  // The clock is read before the checksum loop, which keeps the summing out of the result.
  r.seconds = Seconds(start, Clock::now());
  // A stride of 997 leaves remainder 1 when divided by 6, so successive picks step through all six
  // channels; a multiple of 6 would see only the first. About 16,000 of the 15.9 million floats
  // are added.
  for (std::size_t i = 0; i < out.size(); i += 997) r.checksum += out[i];
  return r;
}

// libavfilter's surround filter: abuffer (interleaved float stereo) ->
// surround (5.1 side) -> abuffersink. Returns the wall time, or < 0 on failure.
double RunAvSurround(const std::vector<float>& in, std::size_t& framesOut) {
  framesOut = 0;
  AVFilterGraph* graph = avfilter_graph_alloc();
  AVFilterContext *src = nullptr, *sink = nullptr;
  // With a time base of one tick per sample, a frame's timestamp is simply its position in the
  // input, as set below.
  const std::string args =
      "sample_rate=" + std::to_string(kRate) + ":sample_fmt=flt:channel_layout=stereo:time_base=1/" + std::to_string(kRate);
  // Filters made inside a graph belong to it, so freeing the graph is enough on the failure paths.
  if (avfilter_graph_create_filter(&src, avfilter_get_by_name("abuffer"), "in", args.c_str(), nullptr, graph) < 0 ||
      avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, graph) < 0) {
    avfilter_graph_free(&graph);
    return -1;
  }
  // The names are seen from the graph that already exists: outputs is the source's open end, which
  // feeds the parsed chain, and inputs is the sink's, which receives from it. The chain text has
  // no labels, so libavfilter takes "in" and "out" for its two ends.
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  // avfilter_inout_free releases the name as well, so it has to be allocated by libav and can't be
  // a literal.
  outputs->name = av_strdup("in");
  outputs->filter_ctx = src;
  outputs->pad_idx = 0;
  outputs->next = nullptr;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = sink;
  inputs->pad_idx = 0;
  inputs->next = nullptr;
  const int parsed = avfilter_graph_parse_ptr(graph, "surround=chl_out=5.1", &inputs, &outputs, nullptr);
  // Parsing may change both lists and leave entries in them, so they are freed whether or not it
  // succeeded.
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  // Configuring settles formats and links between the filters and has to come before the first
  // frame.
  if (parsed < 0 || avfilter_graph_config(graph, nullptr) < 0) {
    avfilter_graph_free(&graph);
    return -1;
  }
  AVFrame* frame = av_frame_alloc();
  AVFrame* got = av_frame_alloc();
  const auto start = Clock::now();
  bool ok = true;
  for (std::size_t pos = 0; pos <= kFrames && ok; pos += kChunk) {
    if (pos < kFrames) {
      const std::size_t n = std::min(kChunk, kFrames - pos);
      frame->nb_samples = static_cast<int>(n);
      frame->format = AV_SAMPLE_FMT_FLT;
      frame->sample_rate = kRate;
      av_channel_layout_default(&frame->ch_layout, 2);
      frame->pts = static_cast<std::int64_t>(pos);
      // Sizes the buffer from the sample count, format and layout, so those are set first. A new
      // buffer is needed for each block because the source filter takes over the previous one.
      if (av_frame_get_buffer(frame, 0) < 0) ok = false;
      // Interleaved samples all lie in data[0]; a full block is 4096 * 2 * 4 = 32,768 bytes.
      if (ok) std::memcpy(frame->data[0], in.data() + pos * 2, n * 2 * sizeof(float));
      if (ok && av_buffersrc_add_frame(src, frame) < 0) ok = false;
      // Does nothing after a successful add, which has already emptied the frame, but releases the
      // buffer if the add failed.
      av_frame_unref(frame);
    } else if (av_buffersrc_add_frame(src, nullptr) < 0) {
      ok = false;
    }
    // The filter need not return one frame per block, so the sink is emptied until it has nothing
    // ready.
    while (ok && av_buffersink_get_frame(sink, got) >= 0) {
      framesOut += static_cast<std::size_t>(got->nb_samples);
      av_frame_unref(got);
    }
  }
  const double seconds = Seconds(start, Clock::now());
  av_frame_free(&frame);
  av_frame_free(&got);
  avfilter_graph_free(&graph);
  return ok ? seconds : -1;
}

// The factor is audio length over time taken: 0.05 s for the 60 s gives 1200x.
void PrintRow(const char* name, double seconds, const char* note) {
  std::printf("%-34s %8.3f s   %8.1fx real time%s\n", name, seconds, static_cast<double>(kSeconds) / seconds, note);
}

}  // namespace

int main() {
  std::printf("Matrix engine: %zu s of stereo pink noise at %u Hz, one thread, blocks of %zu frames\n", kSeconds,
              kRate, kChunk);
  const std::vector<float> in = qmv::bench::PinkNoiseStereo(kFrames);
  std::vector<float> out(kFrames * 6);

  RunEngine(in, out, 0, false, false);  // warm-up: tables, caches, page faults
  // The best of three runs: the machine is shared, and the best run is the one
  // least disturbed by others.
  auto best = [&](std::uint8_t mode, bool bass, bool music) {
    EngineRun r = RunEngine(in, out, mode, bass, music);
    for (int k = 0; k < 2; ++k) {
      const EngineRun again = RunEngine(in, out, mode, bass, music);
      // The whole struct is replaced, so the checksum belongs to the run whose time is kept.
      if (again.seconds < r.seconds) r = again;
    }
    return r;
  };
  std::printf("-- engine alone (bass management and music stage off, as the hosts' defaults)\n");
  for (std::uint8_t mode = 0; mode < quormatrix::kMatrixModeCount; ++mode) {
    const EngineRun r = best(mode, false, false);
    const std::string name = std::string("engine ") + quormatrix::MatrixModeName(mode);
    char note[64];
    std::snprintf(note, sizeof note, "   (checksum %.6f)", r.checksum);
    PrintRow(name.c_str(), r.seconds, note);
  }
  std::printf("-- engine with bass management at 120 Hz and the music stage on\n");
  for (std::uint8_t mode = 0; mode < quormatrix::kMatrixModeCount; ++mode) {
    const EngineRun r = best(mode, true, true);
    const std::string name = std::string("engine ") + quormatrix::MatrixModeName(mode) + " + bass + music";
    PrintRow(name.c_str(), r.seconds, "");
  }

  std::printf("-- HDCD and the reference\n");
  // HDCD decoding of the same minute as 16-bit samples (no codes present).
  {
    // The detector takes integer samples, so the noise is made again in that form, before the
    // clock starts. This row is a single run, not the best of three.
    auto pcm = qmv::bench::PinkNoiseStereoInt(kFrames, 16);
    quormatrix::HdcdDetector det;
    det.Initialise(kRate);
    const auto start = Clock::now();
    for (std::size_t pos = 0; pos < kFrames; pos += kChunk)
      det.Process(pcm.data() + pos * 2, std::min(kChunk, kFrames - pos));
    PrintRow("HDCD detector", Seconds(start, Clock::now()), "");
  }

  std::size_t avFrames = 0;
  double av = RunAvSurround(in, avFrames);
  // Two more tries, skipped if the first one failed.
  for (int k = 0; k < 2 && av >= 0; ++k) {
    const double again = RunAvSurround(in, avFrames);
    if (again >= 0 && again < av) av = again;
  }
  if (av < 0) {
    std::printf("%-34s failed to run\n", "libavfilter surround (5.1)");
    return 1;
  }
  char note[64];
  std::snprintf(note, sizeof note, "   (%zu frames out)", avFrames);
  PrintRow("libavfilter surround (5.1)", av, note);
  return 0;
}
