// The channel mixer against libswresample itself: its own matrix rules, the
// matrices libswresample builds, and its output sample for sample.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "filters/audio/tools/ChannelMixer.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

std::vector<double> MatrixOf(CChannelMixer& mixer) {
  EXPECT_TRUE(mixer.Prepare());
  const int in = mixer.InputChannels(), out = mixer.OutputChannels();
  return std::vector<double>(mixer.Matrix(), mixer.Matrix() + in * out);
}

CChannelMixer& Configure(CChannelMixer& mixer, uint64_t in, DWORD out, int inRate = 48000, int outRate = 48000,
                         int inFormat = SAMPLE_FMT_FLT, int outFormat = SAMPLE_FMT_FLT) {
  mixer.inputLayout = in;
  mixer.outputLayout = out;
  mixer.inputRate = inRate;
  mixer.outputRate = outRate;
  mixer.inputFormat = inFormat;
  mixer.outputFormat = outFormat;
  mixer.ready = false;
  return mixer;
}

// What libswresample builds for the two layouts at the mixer's levels.
std::vector<double> BuiltBySwr(uint64_t in, uint64_t out) {
  AVChannelLayout a{}, b{};
  av_channel_layout_from_mask(&a, in);
  av_channel_layout_from_mask(&b, out);
  std::vector<double> m(std::popcount(in) * std::popcount(out));
  EXPECT_EQ(swr_build_matrix2(&a, &b, M_SQRT1_2, M_SQRT1_2, 1.0, 2147483647.0, 0.0, m.data(), std::popcount(in),
                              AV_MATRIX_ENCODING_NONE, nullptr),
            0);
  return m;
}

// Runs `frames` of float input through a resampler configured directly:
// the given matrix, soxr, the same formats.
std::vector<float> DirectSwr(uint64_t in, uint64_t out, int inRate, int outRate, const std::vector<double>& matrix,
                             const std::vector<float>& input, bool drain) {
  SwrContext* swr = swr_alloc();
  AVChannelLayout a{}, b{};
  av_channel_layout_from_mask(&a, in);
  av_channel_layout_from_mask(&b, out);
  av_opt_set_chlayout(swr, "in_chlayout", &a, 0);
  av_opt_set_chlayout(swr, "out_chlayout", &b, 0);
  av_opt_set_int(swr, "in_sample_fmt", AV_SAMPLE_FMT_FLT, 0);
  av_opt_set_int(swr, "out_sample_fmt", AV_SAMPLE_FMT_FLT, 0);
  av_opt_set_int(swr, "in_sample_rate", inRate, 0);
  av_opt_set_int(swr, "out_sample_rate", outRate, 0);
  av_opt_set(swr, "resampler", "soxr", 0);
  EXPECT_EQ(swr_set_matrix(swr, matrix.data(), std::popcount(in)), 0);
  EXPECT_EQ(swr_init(swr), 0);
  const int inFrames = static_cast<int>(input.size() / std::popcount(in));
  const int capacity = swr_get_out_samples(swr, inFrames) + 4096;
  std::vector<float> output(static_cast<size_t>(capacity) * std::popcount(out));
  uint8_t* target = reinterpret_cast<uint8_t*>(output.data());
  const uint8_t* source = reinterpret_cast<const uint8_t*>(input.data());
  int frames = swr_convert(swr, &target, capacity, &source, inFrames);
  if (drain) {
    uint8_t* rest = reinterpret_cast<uint8_t*>(output.data() + frames * std::popcount(out));
    frames += swr_convert(swr, &rest, capacity - frames, nullptr, 0);
  }
  output.resize(static_cast<size_t>(frames) * std::popcount(out));
  swr_free(&swr);
  return output;
}

std::vector<float> Tone(int channels, int frames, int rate) {
  std::vector<float> v(static_cast<size_t>(channels) * frames);
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      v[f * channels + c] = 0.4f * static_cast<float>(std::sin(2 * M_PI * (440.0 + 110 * c) * f / rate));
  return v;
}

std::vector<float> Mix(CChannelMixer& mixer, const std::vector<float>& input, bool drain) {
  const int in = mixer.InputChannels(), out = mixer.OutputChannels();
  const int frames = static_cast<int>(input.size() / in);
  if (!mixer.ready) {
    EXPECT_TRUE(mixer.Prepare());
  }
  const int capacity = static_cast<int>(swr_get_delay(mixer.Resampler(), mixer.inputRate)) +
                       swr_get_out_samples(mixer.Resampler(), frames) + 4096;
  std::vector<float> output(static_cast<size_t>(capacity) * out);
  int written = mixer.Convert(output.data(), capacity, input.data(), frames);
  if (drain) written += mixer.Drain(output.data() + written * out, capacity - written);
  output.resize(static_cast<size_t>(written) * out);
  return output;
}

TEST(ChannelMixerTest, OwnRulesForMonoAndStereoUpmixes) {
  CChannelMixer mixer;
  // Mono to stereo: full level on each side.
  EXPECT_EQ(MatrixOf(Configure(mixer, 0x4, 0x3)), std::vector<double>({1.0, 1.0}));
  // Stereo to 5.1 with side speakers, rows FL FR FC LFE SL SR.
  EXPECT_EQ(MatrixOf(Configure(mixer, 0x3, 0x60F)),
            std::vector<double>({1, 0, 0, 1, 0.5, 0.5, 0, 0, 0.6666, -0.2222, -0.2222, 0.6666}));
  // Dummy channels: stereo to 7.1 passes FL and FR, the rest stays silent.
  mixer.dummyChannels = true;
  std::vector<double> dummy = MatrixOf(Configure(mixer, 0x3, 0x63F));
  std::vector<double> expected(16, 0.0);
  expected[0] = expected[3] = 1.0;
  EXPECT_EQ(dummy, expected);
  mixer.dummyChannels = false;
}

TEST(ChannelMixerTest, OtherLayoutsUseLibswresampleMatricesWithTheSevenOneFixUp) {
  CChannelMixer mixer;
  // Stereo to three channels is not an upmix of the mixer's own (fewer than
  // four outputs).
  EXPECT_EQ(MatrixOf(Configure(mixer, 0x3, 0xB)), BuiltBySwr(0x3, 0xB));
  EXPECT_EQ(MatrixOf(Configure(mixer, 0x3F, 0x3)), BuiltBySwr(0x3F, 0x3));
  // 5.1 with side speakers to 7.1: the side rows, 3 dB down, feed the back pair too.
  std::vector<double> built = BuiltBySwr(0x60F, 0x63F);
  const int in = 6;
  // Rows of 0x63F: FL FR FC LFE BL BR SL SR.
  for (int c = 0; c < in; ++c) {
    EXPECT_EQ(built[4 * in + c], 0.0);
    const double side = built[6 * in + c] * 0.7071067811865476, sideR = built[7 * in + c] * 0.7071067811865476;
    built[6 * in + c] = built[4 * in + c] = side;
    built[7 * in + c] = built[5 * in + c] = sideR;
  }
  EXPECT_EQ(MatrixOf(Configure(mixer, 0x60F, 0x63F)), built);
}

TEST(ChannelMixerTest, DownmixMatchesLibswresampleSampleForSample) {
  CChannelMixer mixer;
  Configure(mixer, 0x3F, 0x3);
  const std::vector<float> input = Tone(6, 4800, 48000);
  EXPECT_EQ(Mix(mixer, input, false), DirectSwr(0x3F, 0x3, 48000, 48000, BuiltBySwr(0x3F, 0x3), input, false));
}

TEST(ChannelMixerTest, ResamplingKeepsChannelsApartAndMatchesLibswresample) {
  CChannelMixer mixer;
  Configure(mixer, 0x3, 0x3, 44100, 48000);
  EXPECT_EQ(MatrixOf(mixer), std::vector<double>({1, 0, 0, 1}));
  const std::vector<float> input = Tone(2, 44100, 44100);
  const std::vector<float> mixed = Mix(mixer, input, true);
  EXPECT_EQ(mixed, DirectSwr(0x3, 0x3, 44100, 48000, {1, 0, 0, 1}, input, true));
  // One second in gives one second out once drained.
  EXPECT_NEAR(static_cast<double>(mixed.size() / 2), 48000.0, 2.0);
}

TEST(ChannelMixerTest, PackedTwentyFourBitTravelsAsThirtyTwoBit) {
  // The same audio as packed 24-bit and as 32-bit with a zero low byte mixes
  // to the same samples, and packed 24-bit output keeps the top three bytes.
  const int frames = 480;
  std::vector<uint8_t> packed(frames * 6 * 3);
  std::vector<int32_t> wide(frames * 6);
  for (size_t i = 0; i < wide.size(); ++i) {
    const int32_t v = static_cast<int32_t>(std::sin(0.01 * i) * 8000000) * 256;
    wide[i] = v;
    packed[3 * i] = static_cast<uint8_t>(v >> 8);
    packed[3 * i + 1] = static_cast<uint8_t>(v >> 16);
    packed[3 * i + 2] = static_cast<uint8_t>(v >> 24);
  }
  CChannelMixer a, b;
  Configure(a, 0x3F, 0x3, 48000, 48000, SAMPLE_FMT_S24, SAMPLE_FMT_S24);
  Configure(b, 0x3F, 0x3, 48000, 48000, SAMPLE_FMT_S32, SAMPLE_FMT_S32);
  std::vector<uint8_t> out24(frames * 2 * 3);
  std::vector<int32_t> out32(frames * 2);
  ASSERT_EQ(a.Convert(out24.data(), frames, packed.data(), frames), frames);
  ASSERT_EQ(b.Convert(out32.data(), frames, wide.data(), frames), frames);
  for (size_t i = 0; i < out32.size(); ++i) {
    ASSERT_EQ(out24[3 * i], static_cast<uint8_t>(out32[i] >> 8)) << i;
    ASSERT_EQ(out24[3 * i + 1], static_cast<uint8_t>(out32[i] >> 16)) << i;
    ASSERT_EQ(out24[3 * i + 2], static_cast<uint8_t>(out32[i] >> 24)) << i;
  }
}

TEST(ChannelMixerTest, PlanarOutputIsRefusedEveryTime) {
  CChannelMixer mixer;
  Configure(mixer, 0x3, 0x3, 48000, 48000, SAMPLE_FMT_FLT, SAMPLE_FMT_FLTP);
  float in[4] = {0.1f, 0.2f, 0.3f, 0.4f}, out[4] = {};
  EXPECT_EQ(mixer.Convert(out, 2, in, 2), 0);
  EXPECT_EQ(mixer.Convert(out, 2, in, 2), 0);
  EXPECT_FALSE(mixer.ready);
  // Planar input is fine: its planes lie one after the other.
  Configure(mixer, 0x3, 0x3, 48000, 48000, SAMPLE_FMT_FLTP, SAMPLE_FMT_FLT);
  ASSERT_EQ(mixer.Convert(out, 2, in, 2), 2);
  EXPECT_EQ(std::vector<float>(out, out + 4), std::vector<float>({0.1f, 0.3f, 0.2f, 0.4f}));
}

}  // namespace
