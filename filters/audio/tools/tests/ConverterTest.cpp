// The sample-format converters and the 16-bit dither.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "filters/audio/tools/SampleConverters.h"

namespace {

// All four converters must refuse the format code before they touch the destination: three of the
// calls pass a null destination, which a converter that wrote first would dereference. The two
// sevens in s16 show that the 16-bit one left its buffer alone.
TEST(ConverterTest, EntryPointsRefuseSixtyFourBitIntegersAndUnknownCodes) {
  int16_t s16[2] = {7, 7};
  const int64_t wide[2] = {1, 2};
  for (int code : {int(SAMPLE_FMT_S64), int(SAMPLE_FMT_S64P), 13, -1}) {
    EXPECT_EQ(SamplesToS16(code, 1, 2, wide, s16), E_INVALIDARG) << code;
    EXPECT_EQ(SamplesToS32(code, 1, 2, wide, nullptr), E_INVALIDARG) << code;
    EXPECT_EQ(SamplesToFloat(code, 1, 2, wide, nullptr), E_INVALIDARG) << code;
    EXPECT_EQ(SamplesToS24(code, 1, 2, wide, nullptr), E_INVALIDARG) << code;
  }
  EXPECT_EQ(s16[0], 7);
}

// Unsigned bytes are centred on 128 and scaled by 256 for 16-bit output, so 255 becomes 127 * 256
// = 32512 and not full scale. The float result is 127 / 128 = 0.9921875.
TEST(ConverterTest, IntegerSourcesFollowTheTable) {
  const uint8_t u8[] = {0, 128, 255};
  int16_t s16[3];
  float f[3];
  ASSERT_EQ(SamplesToS16(SAMPLE_FMT_U8, 1, 3, u8, s16), S_OK);
  EXPECT_EQ(s16[0], -32768);
  EXPECT_EQ(s16[1], 0);
  EXPECT_EQ(s16[2], 32512);
  ASSERT_EQ(SamplesToFloat(SAMPLE_FMT_U8, 1, 3, u8, f), S_OK);
  EXPECT_EQ(f[0], -1.0f);
  EXPECT_EQ(f[1], 0.0f);
  EXPECT_EQ(f[2], 0.9921875f);

  const int16_t min16 = -32768;
  ASSERT_EQ(SamplesToFloat(SAMPLE_FMT_S16, 1, 1, &min16, f), S_OK);
  EXPECT_EQ(f[0], -1.0f);
  // The largest 32-bit value divided by 2^31 lies closer to 1 than a float's 24-bit mantissa can
  // express, so it rounds to exactly 1.0f.
  const int32_t max32 = 0x7FFFFFFF;
  ASSERT_EQ(SamplesToFloat(SAMPLE_FMT_S32, 1, 1, &max32, f), S_OK);
  EXPECT_EQ(f[0], 1.0f);

  // Packed 24-bit 0x800000 in every direction.
  const uint8_t s24[] = {0x00, 0x00, 0x80};
  int32_t s32;
  ASSERT_EQ(SamplesToS16(SAMPLE_FMT_S24, 1, 1, s24, s16), S_OK);
  EXPECT_EQ(s16[0], -32768);
  ASSERT_EQ(SamplesToS32(SAMPLE_FMT_S24, 1, 1, s24, &s32), S_OK);
  EXPECT_EQ(static_cast<uint32_t>(s32), 0x80000000u);
  ASSERT_EQ(SamplesToFloat(SAMPLE_FMT_S24, 1, 1, s24, f), S_OK);
  EXPECT_EQ(f[0], -1.0f);

  // 16-bit into packed 24-bit puts the sample in the top two bytes.
  const int16_t x = 0x1234;
  uint8_t out24[3];
  ASSERT_EQ(SamplesToS24(SAMPLE_FMT_S16, 1, 1, &x, out24), S_OK);
  EXPECT_EQ(out24[0], 0x00);
  EXPECT_EQ(out24[1], 0x34);
  EXPECT_EQ(out24[2], 0x12);
}

// DoubleToS16 scales by 32768 and then clamps, so 1.0 would reach 32768 and ends at 32767. The
// last case scales to exactly 0.5 and must round up to 1, not to the even 0.
TEST(ConverterTest, FloatSourcesRoundAsTheirGroupsDo) {
  struct Case {
    double in;
    int16_t out;
  } cases[] = {{1.0, 32767}, {-1.0, -32768}, {-1.5, -32768}, {0.5, 16384}, {1.0 / 65536, 1}};
  for (const auto& c : cases) {
    int16_t out;
    DoubleToS16(&out, &c.in, 1);
    EXPECT_EQ(out, c.out) << c.in;
  }
  // Groups of four round to nearest even with a clamp just below 1.0; the
  // tail follows the scalar rule.
  const float ones[5] = {1, 1, 1, 1, 1};
  // Five samples make one full group of four and a tail of one, so a single call covers both
  // rules. The grouped result is 2^31 - 256, which is 2^31 times (1 - 2^-23).
  int32_t s32[5];
  FloatToS32(s32, ones, 5);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s32[i], 2147483392) << i;
  EXPECT_EQ(s32[4], 2147483647);
  // Groups of eight round ties to even; the ninth rounds half away from zero.
  std::vector<float> halves(9, 2.5f / 32768);
  // Every input scales to exactly 2.5, a tie: the first eight go to the even 2, the ninth away
  // from zero to 3.
  int16_t s16[9];
  FloatToS16(s16, halves.data(), 9);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s16[i], 2) << i;
  EXPECT_EQ(s16[8], 3);

  // Full scale clamps to 0x7FFFFF and negative full scale is 0x800000; both are stored low byte
  // first.
  const float full[2] = {1.0f, -1.0f};
  uint8_t s24[6];
  ASSERT_EQ(SamplesToS24(SAMPLE_FMT_FLT, 2, 1, full, s24), S_OK);
  const uint8_t expected[6] = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80};
  EXPECT_EQ(std::memcmp(s24, expected, 6), 0);
}

TEST(ConverterTest, PlanarSourcesAreInterleaved) {
  const float planar[4] = {0.25f, 0.5f, -0.25f, -0.5f};  // L0 L1 R0 R1
  // The scale is 2^31, so 0.25 becomes 2^29 and 0.5 becomes 2^30, without rounding.
  int32_t out[4];
  ASSERT_EQ(SamplesToS32(SAMPLE_FMT_FLTP, 2, 2, planar, out), S_OK);
  EXPECT_EQ(out[0], 1 << 29);
  EXPECT_EQ(out[1], -(1 << 29));
  EXPECT_EQ(out[2], 1 << 30);
  EXPECT_EQ(out[3], -(1 << 30));
  const int16_t planar16[6] = {1, 2, 3, 4, 5, 6};  // three channels of two frames
  int16_t interleaved[6];
  ASSERT_EQ(SamplesToS16(SAMPLE_FMT_S16P, 3, 2, planar16, interleaved), S_OK);
  EXPECT_EQ(std::vector<int16_t>(interleaved, interleaved + 6), std::vector<int16_t>({1, 3, 5, 2, 4, 6}));
}

// Equal output after the second Reset means that Reset restores the generator's state as well as
// the format. The noise flag keeps a dither that only writes zeros from passing.
TEST(DitherTest, SilenceStaysWithinOneStepAndRepeatsAfterAReset) {
  CDitherS16 dither;
  dither.Reset(SAMPLE_FMT_FLT, 2);
  std::vector<float> silence(2 * 4096, 0.0f);
  std::vector<int16_t> first(silence.size()), second(silence.size());
  dither.Apply(first.data(), silence.data(), 4096);
  bool sawNoise = false;
  for (int16_t v : first) {
    EXPECT_LE(std::abs(v), 1);
    sawNoise |= v != 0;
  }
  EXPECT_TRUE(sawNoise);
  dither.Reset(SAMPLE_FMT_FLT, 2);
  dither.Apply(second.data(), silence.data(), 4096);
  EXPECT_EQ(first, second);
  // The scale is 32766, not 32767: a full-scale sine never clips.
  std::vector<float> full(2 * 100);
  // Both channels hold +1 for one frame and -1 for the next. With the scale of 32766 and noise of
  // at most one step, the magnitude cannot fall below 32765.
  for (size_t i = 0; i < full.size(); ++i) full[i] = (i % 4 < 2) ? 1.0f : -1.0f;
  std::vector<int16_t> out(full.size());
  dither.Apply(out.data(), full.data(), 100);
  for (size_t i = 0; i < out.size(); ++i) EXPECT_GE(std::abs(out[i]), 32765) << i;
}

TEST(DitherTest, MoreChannelsThanSlotsAreConvertedWithoutDither) {
  constexpr int kChannels = 19;
  CDitherS16 dither;
  dither.Reset(SAMPLE_FMT_FLT, kChannels);
  std::vector<float> in(kChannels * 64);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(std::sin(0.01 * i)) * 0.5f;
  std::vector<int16_t> dithered(in.size()), plain(in.size());
  dither.Apply(dithered.data(), in.data(), 64);
  // The reference is one plain conversion of all 19 * 64 = 1216 samples, so any added noise shows
  // as a difference.
  FloatToS16(plain.data(), in.data(), in.size());
  EXPECT_EQ(dithered, plain);
}

// The generator multiplies its state by 48271 modulo 2^31 - 1, so state 1 becomes 48271. The draw
// is (48271 - 1) / 127 = 380 in integer division, over 2^24.
TEST(DitherTest, UniformDrawFollowsTheMinimalStandardGenerator) {
  uint32_t state = 1;
  const float r = DitherUniformDraw(0.0f, 1.0f, &state);
  EXPECT_EQ(state, 48271u);
  EXPECT_EQ(r, static_cast<float>((48271u - 1) / 127) / 16777216.0f);
  // The division by 127 alone could give up to 16909320, more than 2^24, so the loop checks that
  // no draw reaches the upper bound.
  for (int i = 0; i < 10000; ++i) {
    const float v = DitherUniformDraw(-1.0f, 1.0f, &state);
    ASSERT_GE(v, -1.0f);
    ASSERT_LT(v, 1.0f);
  }
}

// Capacity rounds up to a multiple of 64, and a smaller request later does not shrink it.
TEST(FloatBufferTest, GrowsInStepsOfSixtyFour) {
  FloatBuffer buffer;
  buffer.Reserve(1);
  EXPECT_EQ(buffer.Capacity(), 64u);
  buffer.Reserve(65);
  EXPECT_EQ(buffer.Capacity(), 128u);
  buffer.Reserve(10);
  EXPECT_EQ(buffer.Capacity(), 128u);
}

}  // namespace
