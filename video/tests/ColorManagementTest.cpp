// The final pass's colour-management table against colour science worked
// out here: each input's primaries and the viewing light's gamma taken to
// linear light, through the primaries' matrices, to the display's encoding
// (sRGB without a profile, the profile's own gamma with one).
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/fs/pathmap.h"
#include "platform/testing/TestEnvironment.h"
#include "video/d3d9/ColorManagement.h"
#include "video/tests/ColorScience.h"

using namespace DSObjects;
using namespace video_test;

namespace {

// Grid points along each axis of the table. Index i stands for the input value i / 63, so index 63
// is exactly 1.0; the literal 63.0 in the tests is this size less one and must change with it.
constexpr int kSize = 64;

std::array<double, 3> Entry(const std::vector<float>& table, int r, int g, int b) {
  // Red runs fastest, then green, then blue, with three floats to an entry. Entry (1, 2, 0) starts
  // at ((0 * 64 + 2) * 64 + 1) * 3 = 387.
  const size_t at = ((static_cast<size_t>(b) * kSize + g) * kSize + r) * 3;
  return {table[at], table[at + 1], table[at + 2]};
}

// An input of 1 to 3 is returned whatever the size; 0 decides by size. Both width and height
// count: 640x480 gives 1 although its height is that of NTSC, and 720x577 misses PAL by one line.
TEST(ColorManagementTest, TheInputIsChosenByTheVideoSizeWhenAutomatic) {
  struct Case {
    int input;
    LONG w, h;
    int resolved;
  } cases[] = {{0, 720, 480, 2},   {0, 720, 486, 2},  {0, 704, 480, 2}, {0, 720, 576, 3},
               {0, 704, 576, 3},   {0, 1280, 720, 1}, {0, 640, 480, 1}, {0, 720, 577, 1},
               {2, 1920, 1080, 2}, {3, 1280, 720, 3}, {1, 720, 576, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(ResolveColorManagementInput(c.input, SIZE{c.w, c.h}), c.resolved) << c.input << " " << c.w << "x" << c.h;
}

// Every input and light into sRGB: the table holds what the matrices and
// curves give, out-of-gamut colours clipped.
TEST(ColorManagementTest, TheTableTakesEachInputToSrgb) {
  struct Case {
    int input;
    int ambient;
    double gamma;
  } cases[] = {{1, 0, 2.2}, {1, 1, 2.35}, {1, 2, 2.4}, {2, 0, 2.2}, {3, 0, 2.2}};
  // Seven steps an axis give 343 of the 262144 entries, both ends included.
  const int steps[] = {0, 9, 21, 32, 40, 51, 63};
  std::vector<float> table(static_cast<size_t>(kSize) * kSize * kSize * 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "input " << c.input << " ambient " << c.ambient);
    ColorManagementChoice choice;
    choice.inputType = c.input;
    choice.ambientLight = c.ambient;
    choice.intent = INTENT_RELATIVE_COLORIMETRIC;
    // A fatal assertion, since after a failure the table would still hold the previous case's
    // values.
    ASSERT_EQ(CreateIccProfileLut(choice, nullptr, kSize, table.data()), S_OK);
    // The right-hand matrix acts first: input RGB to XYZ, then XYZ to linear sRGB. For input 1
    // both sets of primaries are the same, so the product is the identity but for rounding.
    const Matrix3 convert = Multiply(Inverse(RgbToXyz(kSrgbPrimaries)), RgbToXyz(InputPrimaries(c.input)));
    for (int r : steps)
      for (int g : steps)
        for (int b : steps) {
          const std::array<double, 3> in = {r / 63.0, g / 63.0, b / 63.0};
          std::array<double, 3> linear;
          // The matrices hold for linear light only, so the gamma has to be undone before Apply.
          for (int i = 0; i < 3; ++i) linear[i] = std::pow(in[i], c.gamma);
          const std::array<double, 3> out = Apply(convert, linear);
          const std::array<double, 3> got = Entry(table, r, g, b);
          for (int i = 0; i < 3; ++i)
            ASSERT_NEAR(got[i], SrgbEncode(std::clamp(out[i], 0.0, 1.0)), 0.004)
                << "(" << r << "," << g << "," << b << ") channel " << i;
        }
    // Black stays black and white white.
    EXPECT_NEAR(Entry(table, 0, 0, 0)[1], 0.0, 0.001);
    // The input and sRGB matrices are both scaled to the same white, so full white maps to itself
    // for every input.
    for (double v : Entry(table, 63, 63, 63)) EXPECT_NEAR(v, 1.0, 0.002);
  }
}

// The inputs' primaries differ: the same colour comes out differently for
// NTSC and PAL than for HDTV.
TEST(ColorManagementTest, TheInputsPrimariesChangeTheColour) {
  std::vector<float> hdtv(static_cast<size_t>(kSize) * kSize * kSize * 3), other(hdtv.size());
  // Only the input type is changed between the calls, so a difference in the tables can come from
  // nothing else.
  ColorManagementChoice choice;
  choice.inputType = 1;
  ASSERT_EQ(CreateIccProfileLut(choice, nullptr, kSize, hdtv.data()), S_OK);
  for (int input : {2, 3}) {
    choice.inputType = input;
    ASSERT_EQ(CreateIccProfileLut(choice, nullptr, kSize, other.data()), S_OK);
    const std::array<double, 3> a = Entry(hdtv, 10, 50, 20), b = Entry(other, 10, 50, 20);
    // The red and blue differences are added as absolute values, so opposite shifts can't cancel
    // out.
    EXPECT_GT(std::fabs(a[0] - b[0]) + std::fabs(a[2] - b[2]), 0.01) << input;
  }
}

// A display profile read from its file: its own gamma encodes the output.
TEST(ColorManagementTest, TheDisplaysProfileEncodesTheOutput) {
  const std::string path = (qmv::testing::MakeTestDir("icc") / "display-1.8.icc").string();
  ASSERT_TRUE(WriteDisplayProfile(path, 1.8));
  // Kept in a named string because the call below takes a pointer into it.
  const std::wstring windows = qmv::platform::PosixPathToWindows(path);
  std::vector<float> table(static_cast<size_t>(kSize) * kSize * kSize * 3);
  ColorManagementChoice choice;
  choice.inputType = 1;
  choice.intent = INTENT_PERCEPTUAL;
  ASSERT_EQ(CreateIccProfileLut(choice, windows.c_str(), kSize, table.data()), S_OK);
  for (int step : {0, 7, 16, 32, 48, 63}) {
    // On greys the primaries drop out, as input and display share one white, leaving just the two
    // gammas. Step 32 is 0.508, which becomes about 0.225 in linear light and 0.437 at gamma 1.8.
    // The sRGB curve would give about 0.512, far outside the tolerance, so a profile that was
    // ignored would show.
    const double expected = std::pow(std::pow(step / 63.0, 2.2), 1 / 1.8);
    const std::array<double, 3> got = Entry(table, step, step, step);
    for (double v : got) EXPECT_NEAR(v, expected, 0.004) << step;
  }
}

TEST(ColorManagementTest, ChoicesOutOfRangeAndUnreadableProfilesFail) {
  const std::string folder = qmv::testing::MakeTestDir("icc-bad").string();
  const std::string garbage = folder + "/garbage.icc";
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before the profile is opened.
  std::ofstream(garbage, std::ios::binary) << std::string(600, 'x');
  const std::wstring garbageWindows = qmv::platform::PosixPathToWindows(garbage);
  const std::wstring missing = qmv::platform::PosixPathToWindows(folder + "/missing.icc");
  // Filled with -1, a value outside the 0 to 1 range of the outputs, so that a write can be
  // noticed afterwards.
  std::vector<float> table(static_cast<size_t>(kSize) * kSize * kSize * 3, -1.0f);
  // Each case departs in one value from input 1, ambient 0, intent 0 and no profile, so a failure
  // points at that value. The profile pointers belong to the strings above.
  struct Case {
    const char* what;
    int input, ambient, intent;
    const wchar_t* profile;
  } cases[] = {{"ambient light 3", 1, 3, 0, nullptr},
               {"input type 4", 4, 0, 0, nullptr},
               {"intent 4", 1, 0, 4, nullptr},
               {"intent -1", 1, 0, -1, nullptr},
               {"a file that is no profile", 1, 0, 0, garbageWindows.c_str()},
               {"no such file", 1, 0, 0, missing.c_str()}};
  for (const Case& c : cases) {
    ColorManagementChoice choice;
    choice.inputType = c.input;
    choice.ambientLight = c.ambient;
    choice.intent = c.intent;
    EXPECT_EQ(CreateIccProfileLut(choice, c.profile, kSize, table.data()), E_FAIL) << c.what;
  }
  // One check after the loop covers all the cases, since they share the table and nothing refills
  // it.
  EXPECT_EQ(table.front(), -1.0f) << "nothing written on failure";
}

}  // namespace
