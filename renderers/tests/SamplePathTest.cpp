// The sample arithmetic of the renderers: container packing, padding checks,
// volume and balance, and the float conversion of the lossy build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "renderers/FloatConversion.h"
#include "renderers/PcmAudioControl.h"
#include "renderers/SamplePacking.h"

using namespace quor;

namespace {

std::vector<uint8_t> Le(const std::vector<int64_t>& values, unsigned bytes) {
  std::vector<uint8_t> out;
  for (int64_t v : values) {
    for (unsigned b = 0; b < bytes; ++b) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * b)));
  }
  return out;
}

TEST(SamplePacking, WiderContainersGainZeroLowBytesNarrowerOnesLoseOnlyZeros) {
  // 16-bit stereo to 32 bits: each sample becomes the upper half.
  const auto pcm16 = Le({0x1234, -2, 0x7FFF, -0x8000}, 2);
  std::vector<uint8_t> fifo = {0xEE};
  ASSERT_TRUE(PackSamples(pcm16.data(), pcm16.size(), 2, 4, fifo));
  EXPECT_EQ(fifo, (std::vector<uint8_t>{0xEE, 0, 0, 0x34, 0x12, 0, 0, 0xFE, 0xFF, 0, 0, 0xFF, 0x7F, 0, 0, 0x00, 0x80}));

  // 24 valid bits in 32 to a 3-byte container: the zero low byte goes.
  const auto wide = Le({0x12345600, -256, 0x7FFFFF00}, 4);
  fifo.clear();
  ASSERT_TRUE(PackSamples(wide.data(), wide.size(), 4, 3, fifo));
  EXPECT_EQ(fifo, Le({0x123456, -1, 0x7FFFFF}, 3));
  // One sample with a bit below the 24: nothing is appended.
  const auto lossy = Le({0x12345600, 0x00000001}, 4);
  EXPECT_FALSE(PackSamples(lossy.data(), lossy.size(), 4, 3, fifo));
  EXPECT_EQ(fifo.size(), 9u);

  const auto same = Le({1, 2, 3}, 3);
  std::vector<uint8_t> copy;
  ASSERT_TRUE(PackSamples(same.data(), same.size(), 3, 3, copy));
  EXPECT_EQ(copy, same);
  EXPECT_FALSE(PackSamples(same.data(), 5, 2, 2, copy)) << "a partial sample";
  EXPECT_FALSE(PackSamples(same.data(), 4, 1, 2, copy)) << "an 8-bit container";
  EXPECT_FALSE(PackSamples(nullptr, 0, 2, 2, copy));
}

TEST(SamplePacking, PaddingBitsBelowTheValidBits) {
  const auto lowByteZero = Le({0x7F000000, -256}, 4);
  const auto lowByteSet = Le({0x7F000000, 0x01}, 4);
  EXPECT_TRUE(PaddingBitsAreZero(lowByteZero.data(), lowByteZero.size(), 4, 24));
  EXPECT_FALSE(PaddingBitsAreZero(lowByteSet.data(), lowByteSet.size(), 4, 24));
  EXPECT_TRUE(PaddingBitsAreZero(lowByteSet.data(), lowByteSet.size(), 4, 32)) << "no padding at all";
  const auto threeBytes = Le({0x123400, 0x000100}, 3);
  EXPECT_TRUE(PaddingBitsAreZero(threeBytes.data(), threeBytes.size(), 3, 16));
  EXPECT_TRUE(PaddingBitsAreZero(threeBytes.data(), threeBytes.size(), 3, 17));
  EXPECT_FALSE(PaddingBitsAreZero(threeBytes.data(), threeBytes.size(), 3, 15)) << "bit 8 of the second sample";
  EXPECT_FALSE(PaddingBitsAreZero(threeBytes.data(), 5, 2, 16)) << "a partial sample";
  EXPECT_FALSE(PaddingBitsAreZero(threeBytes.data(), 6, 3, 0));
  EXPECT_FALSE(PaddingBitsAreZero(threeBytes.data(), 6, 3, 25));
  EXPECT_TRUE(PaddingBitsAreZero(threeBytes.data(), 0, 3, 16));
}

int16_t At16(const std::vector<uint8_t>& d, size_t i) { return static_cast<int16_t>(d[2 * i] | d[2 * i + 1] << 8); }

TEST(Volume, ThePartsOfTheGainAndTheirRounding) {
  // -6 dB: 16384 * 10^-0.3 = 8211.4.
  auto data = Le({16384, 16384}, 2);
  ApplyVolume(data.data(), data.size(), 2, 16, 2, -600, 0);
  EXPECT_EQ(At16(data, 0), 8211);
  EXPECT_EQ(At16(data, 1), 8211);

  // Balance 600 takes 6 dB off the left channel only, and only on the first two of 5.1.
  data = Le({16384, 16384, 16384, 16384, 16384, 16384}, 2);
  ApplyVolume(data.data(), data.size(), 2, 16, 6, 0, 600);
  EXPECT_EQ(At16(data, 0), 8211);
  for (int c = 1; c < 6; ++c) EXPECT_EQ(At16(data, c), 16384) << c;

  // Balance -10000 leaves the right channel at 10^-5 of its level, not silence.
  data = Le({0x7FFF00, 0x7FFF00}, 3);
  ApplyVolume(data.data(), data.size(), 3, 24, 2, 0, -10000);
  const int32_t right = (data[3] | data[4] << 8 | data[5] << 16) << 8 >> 8;
  EXPECT_EQ(right, static_cast<int32_t>(std::lround(0x7FFF00 * 1e-5)));
  EXPECT_EQ(data[0] | data[1] << 8 | data[2] << 16, 0x7FFF00);

  // Mute is digital silence; mono ignores the balance.
  data = Le({1234, -1234}, 2);
  ApplyVolume(data.data(), data.size(), 2, 16, 1, -10000, 5000);
  EXPECT_EQ(At16(data, 0), 0);
  EXPECT_EQ(At16(data, 1), 0);
  data = Le({1000}, 2);
  ApplyVolume(data.data(), data.size(), 2, 16, 1, 0, 10000);
  EXPECT_EQ(At16(data, 0), 1000);

  // 16 valid bits in a 32-bit container come back left-justified, low bits zero.
  data = Le({0x40000000}, 4);
  ApplyVolume(data.data(), data.size(), 4, 16, 1, -600, 0);
  EXPECT_EQ(data[0], 0);
  EXPECT_EQ(data[1], 0);
  EXPECT_EQ(static_cast<int16_t>(data[2] | data[3] << 8), 8211);
}

TEST(Volume, ControlRangesAndTheBitPerfectBypass) {
  PcmAudioControl control(nullptr);
  EXPECT_EQ(control.put_Volume(1), E_INVALIDARG);
  EXPECT_EQ(control.put_Volume(-10001), E_INVALIDARG);
  EXPECT_EQ(control.put_Balance(10001), E_INVALIDARG);
  EXPECT_EQ(control.put_Volume(-600), S_OK);
  EXPECT_EQ(control.put_Balance(-300), S_OK);
  LONG value = 0;
  EXPECT_EQ(control.get_Volume(&value), S_OK);
  EXPECT_EQ(value, -600);
  EXPECT_EQ(control.get_Volume(nullptr), E_POINTER);
  control.SetEnabled(false);
  EXPECT_EQ(control.put_Volume(-100), E_NOTIMPL);
  EXPECT_EQ(control.put_Balance(100), E_NOTIMPL);
  EXPECT_EQ(control.put_Volume(5), E_INVALIDARG) << "range first";
  EXPECT_EQ(control.get_Volume(&value), S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(control.get_Balance(&value), S_OK);
  EXPECT_EQ(value, 0);
}

TEST(FloatConversion, ExactBlocksStayExactOthersAreDithered) {
  uint32_t state = kDitherSeed;
  std::vector<int32_t> out;
  // Floats made from 16-bit samples at precision 24: k * 256 in the top 24 bits.
  std::vector<float> fromPcm = {0.0f, 1.0f / 32768, -12345.0f / 32768, 32767.0f / 32768};
  ConvertFloatSamples(state, fromPcm.data(), fromPcm.size(), 24, out);
  EXPECT_EQ(out, (std::vector<int32_t>{0, 1 * 256 * 256, -12345 * 256 * 256, 32767 * 256 * 256}));
  EXPECT_EQ(state, kDitherSeed) << "no dither, no generator steps";

  // Full scale clips to the largest code; NaN and infinities are 0.
  std::vector<float> edges = {1.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  ConvertFloatSamples(state, edges.data(), edges.size(), 24, out);
  EXPECT_EQ(out, (std::vector<int32_t>{8388607 * 256, -8388608 * 256, 0, 0, 0}));

  // Precision 32 never dithers.
  std::vector<float> half = {0.5f, 0.1f};
  ConvertFloatSamples(state, half.data(), half.size(), 32, out);
  EXPECT_EQ(out[0], 0x40000000);
  EXPECT_EQ(state, kDitherSeed);

  // One fraction dithers every non-zero sample of its block, with two
  // generator steps each, and silence stays silent.
  std::vector<float> mixed = {0.25f, 0.0f, 1e-7f, 0.5f};
  uint32_t expectState = kDitherSeed;
  auto step = [&] {
    expectState ^= expectState << 13;
    expectState ^= expectState >> 17;
    expectState ^= expectState << 5;
    return expectState;
  };
  std::vector<int32_t> expected;
  for (float x : mixed) {
    double d = 0;
    if (x != 0) {
      const uint32_t a = step(), b = step();
      d = std::ldexp(static_cast<double>(a), -32) - std::ldexp(static_cast<double>(b), -32);
    }
    const double y =
        std::clamp(std::round(std::clamp(8388608.0 * x + d, -8388608.0, 8388607.0)), -8388608.0, 8388607.0);
    expected.push_back(static_cast<int32_t>(static_cast<int64_t>(y) * 256));
  }
  ConvertFloatSamples(state, mixed.data(), mixed.size(), 24, out);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(state, expectState) << "six steps for three dithered samples";
  // The state runs on: the same block converts differently the second time.
  std::vector<int32_t> again;
  ConvertFloatSamples(state, mixed.data(), mixed.size(), 24, again);
  EXPECT_NE(again, out);

  for (int bad : {15, 33}) {
    try {
      ConvertFloatSamples(state, half.data(), half.size(), bad, out);
      ADD_FAILURE() << "precision " << bad << " was taken";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "invalid output precision");
    }
  }
}

}  // namespace
