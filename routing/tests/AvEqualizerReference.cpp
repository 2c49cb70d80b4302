/*
 * Runs interleaved samples through a libavfilter graph made of one volume stage and a chain of
 * equalizer sections, and collects the result as a reference. The settings are first turned into
 * filter text, which is parsed between a buffer source and a buffer sink. Input then goes in block
 * by block, and finished frames are drained after each block and appended to the output. The graph
 * is built anew for each call, so no filter state carries over.
 */
#include "routing/tests/AvEqualizerReference.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace {

std::string ChainText(const EqualizerSettings& settings, double volume) {
  char part[160];
  std::snprintf(part, sizeof part, "volume=volume=%.17g:precision=double", volume);
  std::string chain = part;
  for (int k = 0; k < kEqualizerBands; ++k) {
    // 17 significant digits bring a double back exactly, so the text form loses nothing of the
    // frequencies and gains.
    std::snprintf(part, sizeof part, ",equalizer=f=%.17g:t=q:w=1.41421356:g=%.17g:a=tdii:r=f64", kEqualizerBandHz[k],
                  settings.bandGainDb[k]);
    chain += part;
  }
  return chain;
}

}  // namespace

bool RunAvEqualizer(const std::vector<double>& in, int channels, int rate, const EqualizerSettings& settings,
                    double volume, std::vector<double>& out, size_t chunkFrames) {
  out.clear();
  AVFilterGraph* graph = avfilter_graph_alloc();
  AVFilterContext *src = nullptr, *sink = nullptr;
  AVChannelLayout layout;
  av_channel_layout_default(&layout, channels);
  char layoutName[64];
  av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
  const std::string args = "sample_rate=" + std::to_string(rate) + ":sample_fmt=dbl:channel_layout=" + layoutName +
                           ":time_base=1/" + std::to_string(rate);
  if (avfilter_graph_create_filter(&src, avfilter_get_by_name("abuffer"), "in", args.c_str(), nullptr, graph) < 0 ||
      avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, graph) < 0) {
    avfilter_graph_free(&graph);
    return false;
  }
  // The sink accepts interleaved doubles only; otherwise the graph could deliver another layout,
  // which the copy from data[0] would misread.
  const AVSampleFormat formats[] = {AV_SAMPLE_FMT_DBL, AV_SAMPLE_FMT_NONE};
  av_opt_set_int_list(sink, "sample_fmts", formats, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  // The names look swapped because they describe the open ends around the chain: the source's
  // output feeds the chain's input.
  outputs->name = av_strdup("in");
  outputs->filter_ctx = src;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = sink;
  const int parsed = avfilter_graph_parse_ptr(graph, ChainText(settings, volume).c_str(), &inputs, &outputs, nullptr);
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  if (parsed < 0 || avfilter_graph_config(graph, nullptr) < 0) {
    avfilter_graph_free(&graph);
    return false;
  }
  AVFrame* frame = av_frame_alloc();
  AVFrame* got = av_frame_alloc();
  const size_t frames = in.size() / size_t(channels);
  bool ok = true;
  for (size_t pos = 0; pos <= frames && ok; pos += chunkFrames) {
    if (pos < frames) {
      // The last block may be shorter: 10000 frames in blocks of 4096 end with 1808.
      const size_t n = std::min(chunkFrames, frames - pos);
      frame->nb_samples = int(n);
      frame->format = AV_SAMPLE_FMT_DBL;
      frame->sample_rate = rate;
      av_channel_layout_copy(&frame->ch_layout, &layout);
      frame->pts = int64_t(pos);
      ok = av_frame_get_buffer(frame, 0) >= 0;
      if (ok) std::memcpy(frame->data[0], in.data() + pos * channels, n * channels * sizeof(double));
      if (ok) ok = av_buffersrc_add_frame(src, frame) >= 0;
      // This resets the frame's fields, so they are set again for each block.
      av_frame_unref(frame);
    } else {
      ok = av_buffersrc_add_frame(src, nullptr) >= 0;
    }
    while (ok && av_buffersink_get_frame(sink, got) >= 0) {
      const auto* data = reinterpret_cast<const double*>(got->data[0]);
      out.insert(out.end(), data, data + size_t(got->nb_samples) * channels);
      av_frame_unref(got);
    }
  }
  av_frame_free(&frame);
  av_frame_free(&got);
  avfilter_graph_free(&graph);
  av_channel_layout_uninit(&layout);
  // A different sample count is a failure too, since the two signals are compared sample by
  // sample.
  return ok && out.size() == in.size();
}
