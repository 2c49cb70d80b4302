// The filter chain against libavfilter driven directly with the same filters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "filters/audio/tools/AudioFilterChain.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace {

// Interleaved 48 kHz test signal. The channels differ in both pitch and level, so swapped or mixed
// channels change the result.
std::vector<float> Stereo(int frames) {
  std::vector<float> v(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    v[2 * i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * i / 48000.0));
    v[2 * i + 1] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 1000 * i / 48000.0));
  }
  return v;
}

// The reference: a graph described as text, fed and drained the same way.
std::vector<float> Reference(const std::string& filters, const std::vector<float>& input, int perPush) {
  AVFilterGraph* graph = avfilter_graph_alloc();
  AVFilterContext *source = nullptr, *sink = nullptr;
  EXPECT_GE(avfilter_graph_create_filter(&source, avfilter_get_by_name("abuffer"), "src",
                                         "sample_rate=48000:sample_fmt=flt:channel_layout=stereo:time_base=1/48000",
                                         nullptr, graph),
            0);
  EXPECT_GE(avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "sink", nullptr, nullptr, graph),
            0);
  // The names are seen from the graph's open ends: the source's output feeds the text's "in", and
  // the text's "out" feeds the sink. They are allocated with av_strdup because avfilter_inout_free
  // releases them.
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  outputs->name = av_strdup("in");
  outputs->filter_ctx = source;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = sink;
  // The appended aformat keeps the sink's output packed float, which drain relies on when it reads
  // everything from data[0].
  EXPECT_GE(avfilter_graph_parse_ptr(graph, (filters + ",aformat=sample_fmts=flt").c_str(), &inputs, &outputs, nullptr),
            0);
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  EXPECT_GE(avfilter_graph_config(graph, nullptr), 0);
  std::vector<float> result;
  AVFrame* out = av_frame_alloc();
  auto drain = [&] {
    // A negative result ends the loop both when the graph needs more input and at the end of the
    // stream. Each frame is unreferenced before it is used again.
    while (av_buffersink_get_frame(sink, out) >= 0) {
      const float* data = reinterpret_cast<const float*>(out->data[0]);
      result.insert(result.end(), data, data + out->nb_samples * 2);
      av_frame_unref(out);
    }
  };
  const int total = static_cast<int>(input.size() / 2);
  for (int at = 0; at < total; at += perPush) {
    AVFrame* in = av_frame_alloc();
    // The last push may be shorter than the others.
    in->nb_samples = std::min(perPush, total - at);
    in->format = AV_SAMPLE_FMT_FLT;
    av_channel_layout_from_mask(&in->ch_layout, 0x3);
    in->sample_rate = 48000;
    // The time base is 1/48000, so the frame index is the timestamp itself.
    in->pts = at;
    av_frame_get_buffer(in, 0);
    // Eight bytes are one stereo frame of floats.
    std::memcpy(in->data[0], input.data() + 2 * at, in->nb_samples * 8);
    // The source takes over the frame's data reference, so the call after it frees only the
    // emptied frame.
    EXPECT_GE(av_buffersrc_add_frame(source, in), 0);
    av_frame_free(&in);
    drain();
  }
  // A null frame marks the end of the stream and makes the filters release what they still hold,
  // hence one more drain.
  EXPECT_GE(av_buffersrc_add_frame(source, nullptr), 0);
  drain();
  av_frame_free(&out);
  avfilter_graph_free(&graph);
  return result;
}

// One atempo filter goes no lower than 0.5, so 0.3 is split into two filters of sqrt(0.3) =
// 0.547723 each. For 0.2 even the root, 0.447, is too low, and 150 is above the filter's maximum
// of 100; both give an empty list, as does the unchanged rate 1.0.
TEST(FilterChainTest, TempoFilterLists) {
  EXPECT_EQ(TempoFilters(2.0), AudioFilterList({{"atempo", "tempo=2.000000"}}));
  EXPECT_EQ(TempoFilters(0.3), AudioFilterList({{"atempo", "tempo=0.547723"}, {"atempo", "tempo=0.547723"}}));
  EXPECT_TRUE(TempoFilters(1.0).empty());
  EXPECT_TRUE(TempoFilters(0.2).empty());
  EXPECT_TRUE(TempoFilters(150).empty());
}

// A zero channel mask, a zero rate and a planar format are refused as arguments, while an unknown
// filter name gives E_FAIL. After these failures the chain still counts as not built, so pushing
// and pulling return E_ABORT.
TEST(FilterChainTest, RefusesBadDescriptionsAndStaysEmpty) {
  CAudioFilterChain chain;
  EXPECT_EQ(chain.Build(SAMPLE_FMT_FLT, 0, 48000, SAMPLE_FMT_FLT, 0x3, 48000, {}), E_INVALIDARG);
  EXPECT_EQ(chain.Build(SAMPLE_FMT_FLT, 0x3, 0, SAMPLE_FMT_FLT, 0x3, 48000, {}), E_INVALIDARG);
  EXPECT_EQ(chain.Build(SAMPLE_FMT_FLTP, 0x3, 48000, SAMPLE_FMT_FLT, 0x3, 48000, {}), E_INVALIDARG);
  EXPECT_EQ(chain.Build(SAMPLE_FMT_FLT, 0x3, 48000, SAMPLE_FMT_FLT, 0x3, 48000, {{"nosuchfilter", ""}}), E_FAIL);
  EXPECT_FALSE(chain.IsBuilt());
  const float sample[2] = {};
  EXPECT_EQ(chain.PushSamples(0, reinterpret_cast<const BYTE*>(sample), 8), E_ABORT);
  std::unique_ptr<AudioPacket> packet;
  EXPECT_EQ(chain.PullPacket(&packet), E_ABORT);
}

// Times are in units of 100 ns, so the packet starts at one second. The 4096 bytes are 1024 frames
// of two 16-bit samples, and 1024 * 10000000 / 48000 gives 213333.
TEST(FilterChainTest, PassesFramesWithTheirTimes) {
  CAudioFilterChain chain;
  ASSERT_EQ(chain.Build(SAMPLE_FMT_S16, 0x3, 48000, SAMPLE_FMT_S16, 0x3, 48000, {}), S_OK);
  std::unique_ptr<AudioPacket> packet;
  // A built chain without input reports E_PENDING, unlike the E_ABORT of one that was never built.
  EXPECT_EQ(chain.PullPacket(&packet), E_PENDING);
  std::vector<int16_t> samples(2048);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 7);
  ASSERT_EQ(chain.PushSamples(10000000, reinterpret_cast<const BYTE*>(samples.data()), 4096), S_OK);
  packet.reset();
  ASSERT_EQ(chain.PullPacket(&packet), S_OK);
  EXPECT_EQ(packet->start, 10000000);
  EXPECT_EQ(packet->stop - packet->start, 213333);  // 1024 frames at 48 kHz, truncated
  ASSERT_EQ(packet->data.size(), 4096u);
  EXPECT_EQ(std::memcmp(packet->data.data(), samples.data(), 4096), 0);
  EXPECT_EQ(chain.PullPacket(&packet), E_PENDING);
}

// libavutil has no packed 24-bit sample format, so the samples are widened on the way in and
// narrowed on the way out. The byte pattern varies the low bytes too, so the comparison fails if
// any of the 24 bits is lost.
TEST(FilterChainTest, PackedTwentyFourBitGoesThroughAsThirtyTwo) {
  CAudioFilterChain chain;
  ASSERT_EQ(chain.Build(SAMPLE_FMT_S24, 0x3, 48000, SAMPLE_FMT_S24, 0x3, 48000, {}), S_OK);
  std::vector<BYTE> samples(480 * 2 * 3);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<BYTE>(i * 13 + 1);
  ASSERT_EQ(chain.PushSamples(0, samples.data(), samples.size()), S_OK);
  std::unique_ptr<AudioPacket> packet;
  ASSERT_EQ(chain.PullPacket(&packet), S_OK);
  EXPECT_EQ(packet->data, samples);
}

// Chain and reference get the same input in the same pushes of 1000 frames, so the floats can be
// compared exactly. The rate 1.25 needs one atempo filter, 0.3 needs two in a row.
TEST(FilterChainTest, TempoOutputMatchesLibavfilterByteForByte) {
  const std::vector<float> input = Stereo(48000);
  for (double rate : {1.25, 0.3}) {
    CAudioFilterChain chain;
    const AudioFilterList filters = TempoFilters(rate);
    ASSERT_EQ(chain.Build(SAMPLE_FMT_FLT, 0x3, 48000, SAMPLE_FMT_FLT, 0x3, 48000, filters), S_OK);
    std::vector<float> output;
    std::unique_ptr<AudioPacket> packet;
    auto pull = [&] {
      HRESULT hr;
      while ((hr = chain.PullPacket(&packet)) == S_OK) {
        const float* data = reinterpret_cast<const float*>(packet->data.data());
        output.insert(output.end(), data, data + packet->data.size() / 4);
        packet.reset();
      }
      // The lambda also runs after PushEnd, so either code is accepted as the end of a drain.
      EXPECT_TRUE(hr == E_PENDING || hr == E_FAIL);
    };
    for (int at = 0; at < 48000; at += 1000) {
      // The start time is the frame index in 100 ns units, so the second push starts at 208333.
      // Its 8000 bytes are 1000 stereo float frames.
      ASSERT_EQ(chain.PushSamples(static_cast<REFERENCE_TIME>(at) * 10000000 / 48000,
                                  reinterpret_cast<const BYTE*>(input.data() + 2 * at), 8000),
                S_OK);
      pull();
    }
    ASSERT_EQ(chain.PushEnd(), S_OK);
    pull();
    std::string text;
    // Writes the list in libavfilter's text form; for 0.3 this is
    // "atempo=tempo=0.547723,atempo=tempo=0.547723".
    for (const auto& [name, arguments] : filters) text += (text.empty() ? "" : ",") + name + "=" + arguments;
    const std::vector<float> expected = Reference(text, input, 1000);
    EXPECT_EQ(output, expected) << rate;
    // The tempo shortens or lengthens the audio by the rate.
    EXPECT_NEAR(output.size() / 2.0, 48000 / rate, 48000 / rate * 0.03) << rate;
  }
}

}  // namespace
