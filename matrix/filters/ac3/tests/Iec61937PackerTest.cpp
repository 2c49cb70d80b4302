// The IEC 61937 packer: burst layout, frame sizes and refusals.
#include <gtest/gtest.h>

#include <vector>

#include "matrix/filters/ac3/Iec61937Packer.h"

using qmv::matrix::Iec61937Burst;
using qmv::matrix::Iec61937Packer;

namespace {

// A classic AC-3 frame of `bytes` bytes whose header names fscod,
// frmsizecod and bsid; the payload counts up so that swaps are visible.
std::vector<uint8_t> MakeFrame(size_t bytes, unsigned fscod, unsigned frmsizecod, unsigned bsid) {
  // The length is independent of the header codes, so a test can build a frame shorter or longer
  // than its header claims. The guards below allow lengths too small for a header.
  std::vector<uint8_t> frame(bytes);
  for (size_t i = 0; i < bytes; ++i) frame[i] = static_cast<uint8_t>(i * 7 + 3);
  if (bytes > 0) frame[0] = 0x0B;
  if (bytes > 1) frame[1] = 0x77;
  if (bytes > 4) frame[4] = static_cast<uint8_t>((fscod << 6) | frmsizecod);
  // bsid fills the upper five bits: 8 gives 0x41.
  if (bytes > 5) frame[5] = static_cast<uint8_t>((bsid << 3) | 0x1);
  return frame;
}

uint16_t Word(const Iec61937Burst& burst, size_t offset) {
  return static_cast<uint16_t>(burst[offset] | (burst[offset + 1] << 8));
}

TEST(Iec61937Packer, FrameSizesFollowTheTable) {
  // With fscod 0 an even code and the odd one after it share a size; with fscod 1 the odd one is a
  // word longer, 69 against 70. Codes out of range give 0.
  struct Case {
    unsigned fscod, frmsizecod;
    uint32_t words;
  } cases[] = {{0, 0, 64},    {0, 1, 64},    {0, 16, 256}, {0, 37, 1280}, {1, 0, 69}, {1, 1, 70},
               {1, 36, 1393}, {1, 37, 1394}, {2, 0, 96},   {2, 37, 1920}, {3, 0, 0},  {0, 38, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(c.words, Iec61937Packer::Ac3FrameWords(c.fscod, c.frmsizecod)) << c.fscod << "/" << c.frmsizecod;
}

TEST(Iec61937Packer, LargestFrameFillsBurstWithSwappedWordsAndZeros) {
  std::vector<uint8_t> frame = MakeFrame(2560, 0, 37, 8);
  Iec61937Burst burst;
  // A nonzero fill means the zeros counted below must have been written by Pack.
  burst.fill(0xEE);
  std::string error;
  ASSERT_TRUE(Iec61937Packer::Pack(frame.data(), frame.size(), &burst, &error)) << error;
  EXPECT_EQ(0xF872, Word(burst, 0));
  EXPECT_EQ(0x4E1F, Word(burst, 2));
  EXPECT_EQ(0x0001, Word(burst, 4));
  // The length word is in bits: 2560 * 8.
  EXPECT_EQ(20480, Word(burst, 6));
  for (size_t i = 0; i < frame.size(); i += 2) {
    ASSERT_EQ(frame[i + 1], burst[8 + i]) << i;
    ASSERT_EQ(frame[i], burst[9 + i]) << i;
  }
  size_t zeros = 0;
  for (size_t i = 8 + frame.size(); i < burst.size(); ++i) zeros += burst[i] == 0;
  // 6144 bytes less the 8 of the header and the 2560 of the frame.
  EXPECT_EQ(3576u, zeros);
}

TEST(Iec61937Packer, SmallestFrameGivesItsLengthInBits) {
  std::vector<uint8_t> frame = MakeFrame(128, 0, 1, 6);
  Iec61937Burst burst;
  // Also shows that a caller may pass no error string.
  ASSERT_TRUE(Iec61937Packer::Pack(frame.data(), frame.size(), &burst, nullptr));
  EXPECT_EQ(1024, Word(burst, 6));
  // The syncword 0x0B 0x77 appears swapped, as does every word of the payload.
  EXPECT_EQ(0x77, burst[8]);
  EXPECT_EQ(0x0B, burst[9]);
  EXPECT_EQ(0, burst[8 + 128]);
  EXPECT_EQ(0, burst[6143]);
}

TEST(Iec61937Packer, RefusesWhatIsNotOneComplete48kFrame) {
  // The expected text pins down which check refused the frame. The 44.1 kHz frame has its correct
  // 140 bytes, 70 words, so only its rate is at fault; the 127 and 130 byte frames miss the 128
  // their header names from either side.
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    bool nullData;
    const char* error;
  } cases[] = {
      {"null", {}, true, "Truncated AC-3 header"},
      {"six bytes", MakeFrame(6, 0, 0, 8), false, "Truncated AC-3 header"},
      {"no syncword",
       [] {
         auto f = MakeFrame(128, 0, 0, 8);
         f[1] = 0x78;
         return f;
       }(),
       false, "Missing AC-3 syncword"},
      {"fscod 3", MakeFrame(128, 3, 0, 8), false, "Unsupported or invalid classic AC-3 header"},
      {"frmsizecod 38", MakeFrame(128, 0, 38, 8), false, "Unsupported or invalid classic AC-3 header"},
      {"bsid 11", MakeFrame(128, 0, 0, 11), false, "Unsupported or invalid classic AC-3 header"},
      {"short payload", MakeFrame(127, 0, 0, 8), false, "Truncated AC-3 frame payload"},
      {"44.1 kHz", MakeFrame(140, 1, 1, 8), false, "First-stage S/PDIF output supports 48 kHz only"},
      {"trailing bytes", MakeFrame(130, 0, 0, 8), false, "Exactly one complete AC-3 frame required"},
  };
  for (const Case& c : cases) {
    Iec61937Burst burst;
    // The marker must outlive the call: a refusal may not have begun writing the burst.
    burst.fill(0x5A);
    std::string error;
    EXPECT_FALSE(Iec61937Packer::Pack(c.nullData ? nullptr : c.frame.data(), c.frame.size(), &burst, &error)) << c.name;
    EXPECT_EQ(c.error, error) << c.name;
    EXPECT_EQ(0x5A, burst[0]) << c.name;
  }
}

}  // namespace
