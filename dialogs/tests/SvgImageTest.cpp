// SVG pictures made into images: sizes from the wanted width, the pixels of
// a small picture at 100 % and 200 % and turned or mirrored, files, and the
// failures that leave or empty the image.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "dialogs/SvgImage.h"
#include "platform/fs/pathmap.h"
#include "platform/testing/TestEnvironment.h"

namespace {

// The test picture (res/quarters.svg, 96 x 64): the left half red with a
// green 16-unit square at the top left, the right half blue, opaque above and
// half transparent below.
constexpr UINT kQuarters = 704;
constexpr UINT kBroken = 705;
constexpr UINT kMissing = 799;

std::uint32_t At(CImage& image, int x, int y) { return *static_cast<const std::uint32_t*>(image.GetPixelAddress(x, y)); }

constexpr std::uint32_t kGreen = 0xFF00FF00, kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

bool IsHalfBlue(std::uint32_t p) {
  // Straight alpha: the colour stays full blue, the alpha about half.
  const std::uint32_t alpha = p >> 24;
  return (p & 0xFFFFFF) == 0x0000FF && alpha >= 0x7E && alpha <= 0x81;
}

struct Point {
  int x, y;
  std::uint32_t pixel;  // 0: half transparent blue
};

TEST(SvgImage, AResourceIsDrawnAtItsWidthTurnedOrMirrored) {
  struct Case {
    const char* name;
    int width, mode;
    int outWidth, outHeight;
    std::vector<Point> points;
  } cases[] = {
      // 100 %: scale 1/4, the square 4 pixels, the halves 12.
      {"24 as drawn", 24, 0, 24, 16, {{1, 1, kGreen}, {6, 1, kRed}, {1, 12, kRed}, {20, 3, kBlue}, {20, 12, 0}}},
      // 200 %: scale 1/2.
      {"48 as drawn", 48, 0, 48, 32, {{7, 7, kGreen}, {9, 2, kRed}, {20, 30, kRed}, {30, 10, kBlue}, {40, 25, 0}}},
      // Turned clockwise: the top left goes to the top right, the left half to the top.
      {"24 turned right", 24, 1, 16, 24, {{14, 1, kGreen}, {3, 8, kRed}, {12, 20, kBlue}, {3, 20, 0}}},
      // Turned 270 degrees clockwise: the top left goes to the bottom left.
      {"24 turned left", 24, 2, 16, 24, {{1, 22, kGreen}, {12, 20, kRed}, {3, 3, kBlue}, {12, 3, 0}}},
      {"24 mirrored", 24, 3, 24, 16, {{22, 1, kGreen}, {17, 1, kRed}, {3, 3, kBlue}, {3, 12, 0}}},
      // Another mode value draws as drawn.
      {"24 mode 7", 24, 7, 24, 16, {{1, 1, kGreen}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CImage image;
    ASSERT_EQ(S_OK, (SvgResourceImage{kQuarters, c.width, c.mode}.Load(image)));
    EXPECT_EQ(c.outWidth, image.GetWidth());
    EXPECT_EQ(c.outHeight, image.GetHeight());
    EXPECT_EQ(32, image.GetBPP());
    for (const Point& p : c.points) {
      if (p.pixel)
        EXPECT_EQ(p.pixel, At(image, p.x, p.y)) << p.x << "," << p.y;
      else
        EXPECT_TRUE(IsHalfBlue(At(image, p.x, p.y))) << std::hex << At(image, p.x, p.y) << " at " << p.x << "," << p.y;
    }
  }
}

TEST(SvgImage, FailuresLeaveOrEmptyTheImage) {
  CImage image;
  ASSERT_EQ(S_OK, (SvgResourceImage{kQuarters, 24, 0}.Load(image)));
  // A missing resource leaves the picture there was.
  EXPECT_EQ(E_FAIL, (SvgResourceImage{kMissing, 48, 0}.Load(image)));
  EXPECT_EQ(24, image.GetWidth());
  EXPECT_EQ(E_FAIL, LoadSvgFromResource(kMissing, image, 1.0f));
  EXPECT_EQ(24, image.GetWidth());
  // One that does not parse empties it.
  EXPECT_EQ(E_FAIL, (SvgResourceImage{kBroken, 48, 0}.Load(image)));
  EXPECT_TRUE(image.IsNull());
  ASSERT_EQ(S_OK, LoadSvgFromResource(kQuarters, image, 0.5f));
  EXPECT_EQ(E_FAIL, LoadSvgFromResource(kBroken, image, 1.0f));
  EXPECT_TRUE(image.IsNull());
  // Nothing to draw, or a size of no pixels: empty.
  EXPECT_EQ(E_FAIL, RasterizeSvgToImage(nullptr, image, 1.0f));
  EXPECT_TRUE(image.IsNull());
  EXPECT_EQ(E_FAIL, LoadSvgFromResource(kQuarters, image, 0.001f));
  EXPECT_TRUE(image.IsNull());
}

TEST(SvgImage, TheSameResourceAtTwoWidthsAndScalesOfTheDocument) {
  CImage small, large, scaled;
  ASSERT_EQ(S_OK, (SvgResourceImage{kQuarters, 24, 0}.Load(small)));
  ASSERT_EQ(S_OK, (SvgResourceImage{kQuarters, 48, 0}.Load(large)));
  ASSERT_EQ(S_OK, (SvgResourceImage{kQuarters, 24, 0}.Load(small)));  // the first parse changed nothing
  EXPECT_EQ(24, small.GetWidth());
  EXPECT_EQ(16, small.GetHeight());
  EXPECT_EQ(48, large.GetWidth());
  EXPECT_EQ(32, large.GetHeight());
  EXPECT_EQ(kGreen, At(small, 1, 1));
  // A scale cuts to whole pixels: 96 x 0.3 = 28.8, 64 x 0.3 = 19.2.
  ASSERT_EQ(S_OK, LoadSvgFromResource(kQuarters, scaled, 0.3f));
  EXPECT_EQ(28, scaled.GetWidth());
  EXPECT_EQ(19, scaled.GetHeight());
  EXPECT_FALSE(scaled.HasAlphaChannel());
}

TEST(SvgImage, FilesAreReadByTheirNames) {
  const auto dir = qmv::testing::MakeTestDir("svg");
  {
    std::ifstream in(std::string(QMV_SVG_TEST_PICTURE), std::ios::binary);
    std::ofstream out(dir / "quarters.svg", std::ios::binary);
    out << in.rdbuf();
  }
  const std::wstring path = qmv::platform::PosixPathToWindows((dir / "quarters.svg").string());
  CImage image;
  ASSERT_EQ(S_OK, LoadSvgFromFile(path.c_str(), image, 0.25f));
  EXPECT_EQ(24, image.GetWidth());
  EXPECT_EQ(16, image.GetHeight());
  EXPECT_EQ(kRed, At(image, 6, 1));
  struct Case {
    const char* name;
    std::wstring file;
  } failures[] = {
      {"missing", qmv::platform::PosixPathToWindows((dir / "none.svg").string())},
      // A name the ANSI code page cannot hold (a lone surrogate).
      {"outside the code page", path.substr(0, path.size() - 4) + L"\xD800.svg"},
      {"empty", L""},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(S_OK, LoadSvgFromFile(path.c_str(), image, 0.25f));
    EXPECT_EQ(E_FAIL, LoadSvgFromFile(c.file.c_str(), image, 0.25f));
    EXPECT_TRUE(image.IsNull());
  }
}

}  // namespace
