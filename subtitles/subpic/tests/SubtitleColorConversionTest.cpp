/*
 * Holds the colour conversion of subtitles to known numbers: the fixed-point tables, the result
 * for the combinations of the two switches, and the palette converters at black, white and beyond
 * the gamut. The switches live in one settings object that the whole process shares, so a test
 * sets them through a scoped object that turns them off again. The palette converters are called
 * without touching the switches, since each has its output range built in.
 */
#include <gtest/gtest.h>

#include "subtitles/subpic/SubtitleColorConversion.h"

namespace {

// The channels are not masked, so each must lie in 0 to 255 or it spills into its neighbour.
DWORD Rgb(int r, int g, int b, int a = 0xFF) { return static_cast<DWORD>(a << 24 | r << 16 | g << 8 | b); }

// Sets the switches for one scope. The destructor turns both off instead of restoring earlier
// values, so scopes must not be nested.
class ColourSettings {
 public:
  ColourSettings(bool convert, bool tv) {
    auto* c = GetSubtitleColorConversion();
    c->convertMatrix = convert;
    c->tvLevelsOut = tv;
  }
  ~ColourSettings() {
    auto* c = GetSubtitleColorConversion();
    c->convertMatrix = false;
    c->tvLevelsOut = false;
  }
};

}  // namespace

TEST(SubtitleColorConversion, TablesAreTheFixedPointProductsOfTheMatrices) {
  const auto& t = GetSubtitleColorConversion()->tables;
  // Scaled by 65536: the first row sums to 71198 - 4741 - 921 = 65536, which keeps white white. In
  // the limited-range table the last column is the offset 16 × 65536 = 1048576.
  const std::int32_t pc[3][4] = {{71198, -4741, -921, 0}, {6327, 55381, 3827, 0}, {-924, -1815, 68275, 0}};
  const std::int32_t tv[3][4] = {
      {61147, -4072, -791, 1048576}, {5434, 47563, 3287, 1048576}, {-794, -1559, 58637, 1048576}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(t.tablePcOut[i][j], pc[i][j]) << i << "," << j;
      EXPECT_EQ(t.tableTvOut[i][j], tv[i][j]) << i << "," << j;
    }
  EXPECT_EQ(GetSubtitleColorConversion()->matrix, 1);
  EXPECT_EQ(GetSubtitleColorConversion()->range, 1);
}

TEST(SubtitleColorConversion, ConvertSubtitleColorByMode) {
  struct Case {
    bool convert, tv;
    DWORD in, out;
  } cases[] = {
      {false, false, 0x12345678, 0x12345678},
      {false, true, Rgb(255, 255, 255, 0x40), Rgb(235, 235, 235, 0x40)},
      {false, true, Rgb(0, 0, 0), Rgb(16, 16, 16)},
      {false, true, Rgb(128, 128, 128), Rgb(125, 125, 125)},
      {true, false, Rgb(255, 255, 255), Rgb(255, 255, 255)},
      {true, false, Rgb(0, 0, 0), Rgb(0, 0, 0)},
      {true, false, Rgb(255, 0, 0, 0x80), Rgb(255, 25, 0, 0x80)},
      {true, false, Rgb(0, 255, 0), Rgb(0, 215, 0)},
      {true, false, Rgb(0, 0, 255), Rgb(0, 15, 255)},
      {true, true, Rgb(255, 255, 255), Rgb(235, 235, 235)},
      {true, true, Rgb(0, 0, 0), Rgb(16, 16, 16)},
      {true, true, Rgb(255, 0, 0), Rgb(254, 37, 13)},
  };
  // The settings object dies at the end of each pass, so every case starts with both switches off.
  for (const auto& c : cases) {
    ColourSettings settings(c.convert, c.tv);
    EXPECT_EQ(ConvertSubtitleColor(c.in), c.out) << std::hex << c.in << " convert " << c.convert << " tv " << c.tv;
  }
}

TEST(SubtitleColorConversion, PaletteConvertersMapBlackAndWhiteAndClamp) {
  using Fn = DWORD (*)(int, int, int);
  struct Case {
    Fn fn;
    bool tvSource, tvOut;
  } cases[] = {
      {YCbCr601TvToRgbPc, true, false},  {YCbCr601PcToRgbPc, false, false}, {YCbCr709TvToRgbPc, true, false},
      {YCbCr709PcToRgbPc, false, false}, {YCbCr2020TvToRgbPc, true, false}, {YCbCr2020PcToRgbPc, false, false},
      {YCbCr601TvToRgbTv, true, true},   {YCbCr601PcToRgbTv, false, true},  {YCbCr709TvToRgbTv, true, true},
      {YCbCr709PcToRgbTv, false, true},  {YCbCr2020TvToRgbTv, true, true},  {YCbCr2020PcToRgbTv, false, true},
  };
  for (const auto& c : cases) {
    const DWORD black = c.fn(c.tvSource ? 16 : 0, 128, 128), white = c.fn(c.tvSource ? 235 : 255, 128, 128);
    const DWORD lo = c.tvOut ? 0x101010u : 0u, hi = c.tvOut ? 0xEBEBEBu : 0xFFFFFFu;
    EXPECT_EQ(black, lo);
    EXPECT_EQ(white, hi);
    // Far outside the gamut every channel clamps, none wraps.
    const DWORD extreme = c.fn(255, 255, 255);
    EXPECT_EQ(extreme >> 16, c.tvOut ? 235u : 255u) << "red";
    EXPECT_EQ(extreme & 0xFF, c.tvOut ? 235u : 255u) << "blue";
    // Zero luma with both chroma values at their maximum drives green below its floor.
    const DWORD green = (c.fn(0, 255, 255) >> 8) & 0xFF;
    EXPECT_EQ(green, c.tvOut ? 16u : 0u);
  }
}
