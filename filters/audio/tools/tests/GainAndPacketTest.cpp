// In-place gains, default channel masks and the packet's data operations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "filters/audio/tools/AudioTools.h"

// This program's allocation functions: a request no machine can meet throws
// std::bad_alloc, as the system allocator does, also under AddressSanitizer
// (whose own operator new ends the process instead); everything else is
// malloc's. The packet tests below need that failure to happen.
void* operator new(std::size_t size) {
  if (size >= (std::size_t{1} << 44)) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(GainTest, IntegerFormatsClipAndTruncateTowardZero) {
  struct U8Case {
    uint8_t in;
    double gain;
    uint8_t out;
  } u8Cases[] = {{0, 2.0, 0}, {255, 2.0, 255}, {128, 5.0, 128}, {129, 0.5, 128}, {200, 0.5, 164}, {40, 0.5, 84}};
  for (const auto& c : u8Cases) {
    uint8_t v = c.in;
    ApplyGainU8(c.gain, 1, &v);
    EXPECT_EQ(v, c.out) << int(c.in) << " x " << c.gain;
  }
  struct S16Case {
    int16_t in;
    double gain;
    int16_t out;
  } s16Cases[] = {{-32768, -1.0, 32767}, {3, 0.5, 1}, {-3, 0.5, -1}, {20000, 2.0, 32767}, {-20000, 2.0, -32768}};
  for (const auto& c : s16Cases) {
    int16_t v = c.in;
    ApplyGainS16(c.gain, 1, &v);
    EXPECT_EQ(v, c.out) << c.in << " x " << c.gain;
  }
  struct S24Case {
    uint8_t in[3];
    double gain;
    uint8_t out[3];
  } s24Cases[] = {{{0x01, 0, 0}, 0.5, {0, 0, 0}},
                  {{0xFF, 0xFF, 0x7F}, 2.0, {0xFF, 0xFF, 0x7F}},
                  {{0x00, 0x00, 0x80}, 2.0, {0x00, 0x00, 0x80}},
                  {{0x00, 0x10, 0x00}, 0.5, {0x00, 0x08, 0x00}},
                  {{0xFF, 0xFF, 0xFF}, -1.0, {0x01, 0x00, 0x00}}};
  for (const auto& c : s24Cases) {
    uint8_t v[3];
    std::memcpy(v, c.in, 3);
    ApplyGainS24(c.gain, 1, v);
    EXPECT_EQ(std::memcmp(v, c.out, 3), 0) << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]);
  }
  int32_t s32[] = {INT32_MIN, 7, -7, 1 << 30};
  ApplyGainS32(-1.0, 1, s32);
  ApplyGainS32(0.5, 2, s32 + 1);
  ApplyGainS32(4.0, 1, s32 + 3);
  EXPECT_EQ(s32[0], INT32_MAX);
  EXPECT_EQ(s32[1], 3);
  EXPECT_EQ(s32[2], -3);
  EXPECT_EQ(s32[3], INT32_MAX);
}

TEST(GainTest, FloatFormatsClipToMinusTenAndFive) {
  float f[] = {3.0f, -6.0f, 0.75f, 1.5f};
  ApplyGainFloat(2.0, 2, f);
  ApplyGainFloat(1.2, 1, f + 2);
  EXPECT_EQ(f[0], 5.0f);
  EXPECT_EQ(f[1], -10.0f);
  EXPECT_EQ(f[2], static_cast<float>(0.75f * 1.2));  // no clipping at 1.0
  EXPECT_EQ(f[3], 1.5f);                             // beyond the count
  double d[] = {3.0, -6.0, 0.75};
  ApplyGainDouble(2.0, 3, d);
  EXPECT_EQ(d[0], 5.0);
  EXPECT_EQ(d[1], -10.0);
  EXPECT_EQ(d[2], 1.5);
  // A count of 0 touches nothing.
  float untouched = 0.25f;
  ApplyGainFloat(4.0, 0, &untouched);
  EXPECT_EQ(untouched, 0.25f);
}

TEST(GainTest, DefaultChannelMasks) {
  const std::pair<WORD, DWORD> masks[] = {{0, 0},       {1, 0x4},   {2, 0x3},      {3, 0xB},   {4, 0x33},
                                          {5, 0x37},    {6, 0x60F}, {7, 0x70F},    {8, 0x63F}, {9, 0},
                                          {10, 0x563F}, {11, 0},    {12, 0x2D0FF}, {13, 0}};
  for (auto [channels, mask] : masks) EXPECT_EQ(GetDefaultChannelMask(channels), mask) << channels;
}

TEST(PacketTest, ResizeZeroFillsAndKeepsOldDataWhenMemoryRunsOut) {
  AudioPacket packet;
  ASSERT_TRUE(packet.Resize(4));
  EXPECT_EQ(packet.data, std::vector<BYTE>(4, 0));
  packet.data[0] = 9;
  EXPECT_FALSE(packet.Resize(std::numeric_limits<uint64_t>::max() / 2));
  ASSERT_EQ(packet.data.size(), 4u);
  EXPECT_EQ(packet.data[0], 9);
  EXPECT_EQ(packet.start, AudioPacket::kNoTime);
  EXPECT_EQ(packet.stop, AudioPacket::kNoTime);
}

TEST(PacketTest, SetDataCopiesAndReportsRunningOutOfMemory) {
  AudioPacket packet;
  const BYTE bytes[] = {1, 2, 3};
  ASSERT_EQ(packet.SetData(bytes, 3), S_OK);
  EXPECT_EQ(packet.data, std::vector<BYTE>({1, 2, 3}));
  // An allocation that cannot succeed is reported instead of thrown onto the
  // streaming thread, and the old bytes stay.
  EXPECT_EQ(packet.SetData(bytes, uint64_t(1) << 62), E_OUTOFMEMORY);
  EXPECT_EQ(packet.data, std::vector<BYTE>({1, 2, 3}));
}

}  // namespace
