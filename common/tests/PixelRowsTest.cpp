/*
 * Pins down the row converters between 16-bit 5-6-5, 24-bit and 32-bit pixels by comparing whole
 * output bytes. Output buffers are filled with a marker where it matters, so a byte that must be
 * written as zero differs from one left untouched. The last test calls the converters through one
 * function pointer type and checks that the pixel count limits what they write.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/PixelRows.h"

namespace {

struct Expand565Case {
  WORD pixel;
  BYTE rgb24[3];  // blue, green, red
  BYTE rgb32[4];
};

// The fields widen by repeating their top bits at the bottom, so full scale gives 0xFF. For green
// 16 the 24-bit result equals (16 << 2) | (16 >> 4) = 0x41 and the 32-bit one (16 << 2) | (16 >>
// 3) = 0x42. Green 11 separates them again, as 0x2C and 0x2D.
TEST(PixelRows, Expand565) {
  const Expand565Case cases[] = {
      {0xFFFF, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0}},
      {0x0000, {0, 0, 0}, {0, 0, 0, 0}},
      {0x07E0, {0, 0xFF, 0}, {0, 0xFF, 0, 0}},
      {0x0200, {0, 0x41, 0}, {0, 0x42, 0, 0}},  // green 16: the two converters differ on purpose
      {0xF800, {0, 0, 0xFF}, {0, 0, 0xFF, 0}},
      {0x001F, {0xFF, 0, 0}, {0xFF, 0, 0, 0}},
      {0x0010, {0x84, 0, 0}, {0x84, 0, 0, 0}},  // blue 16: (16 << 3) | (16 >> 2)
      {0x0160, {0, 0x2C, 0}, {0, 0x2D, 0, 0}},  // green 11
  };
  for (const auto& c : cases) {
    // The 16-bit pixel is stored low byte first, whatever the byte order of the machine.
    BYTE source[2] = {static_cast<BYTE>(c.pixel & 0xFF), static_cast<BYTE>(c.pixel >> 8)};
    BYTE out24[3] = {1, 1, 1};
    BYTE out32[4] = {1, 1, 1, 1};
    ConvertRowRgb565ToRgb24(out24, source, 1);
    ConvertRowRgb565ToRgb32(out32, source, 1);
    EXPECT_EQ(std::vector<BYTE>(out24, out24 + 3), std::vector<BYTE>(c.rgb24, c.rgb24 + 3)) << std::hex << c.pixel;
    EXPECT_EQ(std::vector<BYTE>(out32, out32 + 4), std::vector<BYTE>(c.rgb32, c.rgb32 + 4)) << std::hex << c.pixel;
  }
}

TEST(PixelRows, Rgb32To565KeepsTopBitsAndIgnoresTheFourthByte) {
  const BYTE source[] = {0xFF, 0xFF, 0xFF, 0x00,   // white
                         0x07, 0x03, 0x07, 0xAA,   // below every step: black
                         0x08, 0x04, 0x08, 0x55,   // the lowest step of each
                         0x00, 0xFC, 0x00, 0xFF};  // pure green
  BYTE out[8] = {};
  ConvertRowRgb32ToRgb565(out, source, 4);
  // In the third pixel each field is 1, so (1 << 11) | (1 << 5) | 1 = 0x0821, stored as 0x21,
  // 0x08. Green 0xFC keeps its top six bits, 63, and 63 << 5 = 0x07E0.
  const BYTE expected[] = {0xFF, 0xFF, 0x00, 0x00, 0x21, 0x08, 0xE0, 0x07};
  EXPECT_EQ(std::vector<BYTE>(out, out + 8), std::vector<BYTE>(expected, expected + 8));
}

TEST(PixelRows, Rgb24And32CopyTheColourBytes) {
  const BYTE rgb24[] = {1, 2, 3, 4, 5, 6};
  BYTE rgb32[8];
  // With the marker in place, the zeros expected in the fourth bytes must come from the converter.
  std::fill(std::begin(rgb32), std::end(rgb32), 0xEE);
  ConvertRowRgb24ToRgb32(rgb32, rgb24, 2);
  EXPECT_EQ(std::vector<BYTE>(rgb32, rgb32 + 8), (std::vector<BYTE>{1, 2, 3, 0, 4, 5, 6, 0}));
  const BYTE back32[] = {9, 8, 7, 0xFF, 6, 5, 4, 0x11};
  BYTE back24[6] = {};
  ConvertRowRgb32ToRgb24(back24, back32, 2);
  EXPECT_EQ(std::vector<BYTE>(back24, back24 + 6), (std::vector<BYTE>{9, 8, 7, 6, 5, 4}));
}

TEST(PixelRows, ConvertOnlyTheCountAndShareOneSignature) {
  const PixelRowConverter converters[] = {ConvertRowRgb565ToRgb24, ConvertRowRgb565ToRgb32, ConvertRowRgb32ToRgb565,
                                          ConvertRowRgb24ToRgb32, ConvertRowRgb32ToRgb24};
  const BYTE source[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (PixelRowConverter convert : converters) {
    BYTE out[16];
    std::fill(std::begin(out), std::end(out), 0xEE);
    // A count of zero must leave the whole buffer alone.
    convert(out, source, 0);
    EXPECT_EQ(std::vector<BYTE>(out, out + 16), std::vector<BYTE>(16, 0xEE));
    convert(out, source, 1);
    EXPECT_EQ(out[4], 0xEE);  // no converter writes past one pixel of four bytes
  }
}

}  // namespace
