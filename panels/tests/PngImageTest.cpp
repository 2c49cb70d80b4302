// Pictures for the panels and views: an aspect fitted into an area, bitmaps
// decoded from a file, from memory and from a "PNG" resource, and the
// conversion to the monitor's colour profile.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "panels/MonitorColorProfile.h"
#include "panels/PanelGeometry.h"
#include "panels/PngImage.h"
#include "panels/tests/ImageLoaderStart.h"

namespace {

TEST(PanelGeometry, FitRectKeepingAspect) {
  struct {
    int areaWidth, areaHeight, aspectWidth, aspectHeight;
    PanelRect expected;
  } const cases[] = {
      {1000, 600, 16, 9, {0, 18, 1000, 563}},  // 562.5 rounds up
      {1920, 600, 16, 9, {426, 0, 1067, 600}},
      {100, 100, 2, 1, {0, 25, 100, 50}},
      {3, 1000, 16, 9, {0, 499, 3, 2}},    // 1.6875 rounds to 2
      {1000, 1, 1, 1000, {499, 0, 1, 1}},  // never below one pixel
      {100, 100, 0, 9, {}},
      {0, 100, 16, 9, {}},
      {100, -5, 16, 9, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, FitRectKeepingAspect(c.areaWidth, c.areaHeight, c.aspectWidth, c.aspectHeight))
        << c.areaWidth << "x" << c.areaHeight << " at " << c.aspectWidth << ":" << c.aspectHeight;
}

class PngImageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { panels_test::StartImageLoader(); }
  static std::vector<BYTE> LogoBytes() {
    std::ifstream in(QMV_LOGO_PNG, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

// The logo picture: 256 x 256, dark blue around an orange play sign.
void ExpectLogo(const CQMVPngImage& image) {
  ASSERT_FALSE(image.IsNull());
  EXPECT_EQ(256, image.GetWidth());
  EXPECT_EQ(256, image.GetHeight());
  EXPECT_EQ(RGB(28, 44, 84), image.GetPixel(5, 5));
  EXPECT_EQ(RGB(236, 128, 44), image.GetPixel(120, 128));
  EXPECT_EQ(RGB(90, 120, 180), image.GetPixel(128, 24));
}

TEST_F(PngImageTest, LoadsFromAFileMemoryAndAResource) {
  const std::vector<BYTE> bytes = LogoBytes();
  ASSERT_FALSE(bytes.empty());
  {
    CQMVPngImage image;
    EXPECT_TRUE(image.LoadFromFile(CStringW(QMV_LOGO_PNG)));
    ExpectLogo(image);
  }
  {
    CQMVPngImage image;
    EXPECT_TRUE(image.LoadFromBuffer(bytes.data(), bytes.size()));
    ExpectLogo(image);
  }
  {
    CQMVPngImage image;
    EXPECT_TRUE(image.LoadFromResource(77));
    ExpectLogo(image);
  }
}

// A failed load leaves no picture, also when one was held before.
TEST_F(PngImageTest, AFailedLoadHoldsNothing) {
  const std::vector<BYTE> bytes = LogoBytes();
  const std::vector<BYTE> truncated(bytes.begin(), bytes.begin() + bytes.size() / 3);
  const BYTE junk[] = "not a picture at all";
  const auto missing = std::filesystem::temp_directory_path() / "qmv-no-such-picture.png";
  struct {
    const char* what;
    std::function<bool(CQMVPngImage&)> load;
  } const cases[] = {
      {"missing file", [&](CQMVPngImage& i) { return i.LoadFromFile(CStringW(missing.wstring().c_str())); }},
      {"empty path", [](CQMVPngImage& i) { return i.LoadFromFile(L""); }},
      {"junk bytes", [&](CQMVPngImage& i) { return i.LoadFromBuffer(junk, sizeof junk); }},
      {"truncated picture", [&](CQMVPngImage& i) { return i.LoadFromBuffer(truncated.data(), truncated.size()); }},
      {"no bytes", [](CQMVPngImage& i) { return i.LoadFromBuffer(nullptr, 0); }},
      {"no such resource", [](CQMVPngImage& i) { return i.LoadFromResource(78); }},
  };
  for (const auto& c : cases) {
    CQMVPngImage image;
    ASSERT_TRUE(image.LoadFromBuffer(bytes.data(), bytes.size()));
    EXPECT_FALSE(c.load(image)) << c.what;
    EXPECT_TRUE(image.IsNull()) << c.what;
  }
}

TEST_F(PngImageTest, MonitorColourProfile) {
  // The layer's DIB sections are 24 or 32 bits; an empty image stands for
  // one that cannot be converted.
  CImage narrow;
  CImage wide;
  ASSERT_TRUE(wide.Create(4, 4, 32));
  wide.SetPixel(1, 1, RGB(10, 20, 30));

  unsetenv("QMV_DISPLAY_ICC_PROFILE");
  EXPECT_FALSE(ApplyMonitorIcmProfile(nullptr, narrow)) << "no picture";
  EXPECT_TRUE(ApplyMonitorIcmProfile(nullptr, wide)) << "an sRGB monitor needs nothing";
  EXPECT_EQ(RGB(10, 20, 30), wide.GetPixel(1, 1));

  // A monitor with a profile of its own and nothing to convert with: the
  // picture stays as it was and the call says so.
  setenv("QMV_DISPLAY_ICC_PROFILE", "/usr/share/color/icc/display.icc", 1);
  EXPECT_FALSE(ApplyMonitorIcmProfile(nullptr, wide));
  EXPECT_EQ(RGB(10, 20, 30), wide.GetPixel(1, 1));

  // The installed conversion does the work for pictures of 24 bits and more.
  int calls = 0;
  SetMonitorIcmConverter([&](HWND, CImage& image) {
    ++calls;
    image.SetPixel(1, 1, RGB(30, 20, 10));
    return true;
  });
  EXPECT_FALSE(ApplyMonitorIcmProfile(nullptr, narrow));
  EXPECT_TRUE(ApplyMonitorIcmProfile(nullptr, wide));
  EXPECT_EQ(1, calls);
  EXPECT_EQ(RGB(30, 20, 10), wide.GetPixel(1, 1));
  SetMonitorIcmConverter(nullptr);
  unsetenv("QMV_DISPLAY_ICC_PROFILE");
}

}  // namespace
