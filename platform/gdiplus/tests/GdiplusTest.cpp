/*
 * Draws into small bitmaps in memory and checks the resulting pixels and covered areas against
 * values worked out by geometry. The fixture starts GDI+ before each test and shuts it down
 * afterwards, so a test's bitmaps and graphics live only in between. AlphaArea turns a whole
 * bitmap into one number, which lets anti-aliased shapes be compared without fixing single edge
 * pixels. The remaining tests cover caller-owned pixels, rotation, the encoders with saving, and
 * drawing through a GDI device context.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi/imagecodecs.h"
#include "platform/gdiplus/gdiplus.h"

namespace {

using namespace Gdiplus;

class GdiplusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GdiplusStartupInput input;
    // A fatal failure in SetUp makes googletest skip the test body, so nothing draws without a
    // started GDI+.
    ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
  }
  void TearDown() override { GdiplusShutdown(token); }
  ULONG_PTR token = 0;
};

// Adds up coverage in pixels: an edge pixel with alpha 128 counts as about 0.5. This equals the
// drawn area only for an opaque brush on a bitmap that began fully transparent.
double AlphaArea(Bitmap& bitmap) {
  double area = 0;
  for (UINT y = 0; y < bitmap.GetHeight(); ++y) {
    for (UINT x = 0; x < bitmap.GetWidth(); ++x) {
      Color c;
      bitmap.GetPixel(static_cast<INT>(x), static_cast<INT>(y), &c);
      area += c.GetA() / 255.0;
    }
  }
  return area;
}

TEST_F(GdiplusTest, AntiAliasedShapesCoverTheirArea) {
  // The modes get different tolerances because finer sampling follows the edge more closely;
  // without smoothing, whole pixels are in or out, so 4 percent is allowed.
  struct Case {
    SmoothingMode mode;
    double tolerance;
  } cases[] = {{SmoothingModeAntiAlias, 0.01}, {SmoothingModeAntiAlias8x8, 0.005}, {SmoothingModeNone, 0.04}};
  for (const auto& c : cases) {
    // A fresh bitmap for each mode, since coverage left over from the previous one would add to
    // the sum.
    Bitmap bitmap(64, 64, PixelFormat32bppARGB);
    Graphics g(&bitmap);
    g.SetSmoothingMode(c.mode);
    g.SetPixelOffsetMode(PixelOffsetModeHalf);
    SolidBrush brush(Color(255, 10, 20, 30));
    ASSERT_EQ(g.FillEllipse(&brush, 7.3f, 5.6f, 40.0f, 30.0f), Ok);
    // The 40 x 30 box gives radii 20 and 15, so about 942.5 pixels; at 1 percent the result may be
    // off by some 9.4.
    double expected = M_PI * 20.0 * 15.0;
    EXPECT_NEAR(AlphaArea(bitmap), expected, expected * c.tolerance) << c.mode;
  }
  Bitmap bitmap(40, 40, PixelFormat32bppARGB);
  Graphics g(&bitmap);
  g.SetSmoothingMode(SmoothingModeAntiAlias);
  g.SetPixelOffsetMode(PixelOffsetModeHalf);
  SolidBrush brush(Color(255, 0, 0, 0));
  PointF triangle[] = {{2.5f, 3.25f}, {35.75f, 8.5f}, {12.0f, 30.5f}};
  g.FillPolygon(&brush, triangle, 3);
  // Half the cross product of two edges: (33.25 * 27.25 - 9.5 * 5.25) / 2 is about 428.1. The
  // absolute value makes the order of the corners irrelevant.
  double area = std::fabs((triangle[1].X - triangle[0].X) * (triangle[2].Y - triangle[0].Y) -
                          (triangle[2].X - triangle[0].X) * (triangle[1].Y - triangle[0].Y)) /
                2;
  EXPECT_NEAR(AlphaArea(bitmap), area, area * 0.01);
}

TEST_F(GdiplusTest, WithoutSmoothingPixelsAreWhole) {
  Bitmap bitmap(20, 20, PixelFormat32bppARGB);
  Graphics g(&bitmap);
  g.SetSmoothingMode(SmoothingModeNone);
  Pen pen(Color(255, 255, 0, 0), 1.0f);
  g.DrawLine(&pen, 2, 5, 15, 5);
  Color c;
  bitmap.GetPixel(8, 5, &c);
  EXPECT_EQ(c.GetValue(), 0xFFFF0000u);
  // Rows 4 and 6 must stay empty: a one-pixel line on row 5 may not spread into its neighbours.
  bitmap.GetPixel(8, 4, &c);
  EXPECT_EQ(c.GetA(), 0);
  bitmap.GetPixel(8, 6, &c);
  EXPECT_EQ(c.GetA(), 0);
}

TEST_F(GdiplusTest, RoundCapsAndPathsWithArcs) {
  Bitmap bitmap(60, 60, PixelFormat32bppARGB);
  Graphics g(&bitmap);
  g.SetSmoothingMode(SmoothingModeAntiAlias);
  g.SetPixelOffsetMode(PixelOffsetModeHalf);
  Pen pen(Color(255, 0, 0, 255), 10.0f);
  pen.SetStartCap(LineCapRound);
  pen.SetEndCap(LineCapRound);
  pen.SetLineJoin(LineJoinRound);
  g.DrawLine(&pen, 15.0f, 30.0f, 45.0f, 30.0f);
  // A 30 x 10 band plus two half discs of radius 5.
  double expected = 30.0 * 10.0 + M_PI * 25.0;
  EXPECT_NEAR(AlphaArea(bitmap), expected, expected * 0.01);
  Bitmap second(60, 60, PixelFormat32bppARGB);
  Graphics g2(&second);
  g2.SetSmoothingMode(SmoothingModeAntiAlias);
  g2.SetPixelOffsetMode(PixelOffsetModeHalf);
  GraphicsPath path;
  path.AddArc(10.0f, 10.0f, 40.0f, 40.0f, 180.0f, 180.0f);  // the upper half circle
  // The arc ends at (50, 30), the right end of the diameter, so this line runs back along the
  // diameter to where the arc began.
  path.AddLine(50.0f, 30.0f, 10.0f, 30.0f);
  path.CloseFigure();
  SolidBrush brush(Color(255, 0, 0, 0));
  g2.FillPath(&brush, &path);
  EXPECT_NEAR(AlphaArea(second), M_PI * 400 / 2, M_PI * 400 / 2 * 0.01);
  Color c;
  // The circle's centre is (30, 30). Ten pixels above it is inside the half disc; ten below,
  // checked next, is outside.
  second.GetPixel(30, 20, &c);
  EXPECT_EQ(c.GetA(), 255);
  second.GetPixel(30, 40, &c);
  EXPECT_EQ(c.GetA(), 0);
}

TEST_F(GdiplusTest, ScanBufferBitmapDrawsIntoTheCallersPixels) {
  std::vector<std::uint32_t> pixels(8 * 4, 0);
  // The stride is in bytes, 8 pixels of 4 bytes each. The vector must outlive the bitmap, which
  // draws straight into it.
  Bitmap bitmap(8, 4, 8 * 4, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(pixels.data()));
  Graphics g(&bitmap);
  SolidBrush brush(Color(255, 1, 2, 3));
  g.FillRectangle(&brush, 0, 0, 8, 4);
  // Index 13 is row 1, column 5 in rows of 8. Reading the vector rather than the bitmap proves
  // that the drawing reached the caller's memory.
  EXPECT_EQ(pixels[13], 0xFF010203u);
  // Rotation by 90 degrees clockwise: (x, y) goes to (h - 1 - y, x).
  bitmap.SetPixel(1, 0, Color(255, 200, 0, 0));
  ASSERT_EQ(bitmap.RotateFlip(Rotate90FlipNone), Ok);
  EXPECT_EQ(bitmap.GetWidth(), 4u);
  EXPECT_EQ(bitmap.GetHeight(), 8u);
  Color c;
  // With the old height of 4, the pixel at (1, 0) moves to (4 - 1 - 0, 1), that is (3, 1).
  bitmap.GetPixel(3, 1, &c);
  EXPECT_EQ(c.GetR(), 200);
  ASSERT_EQ(bitmap.RotateFlip(RotateNoneFlipX), Ok);
  // Mirroring a row of width 4 takes column 3 to column 0.
  bitmap.GetPixel(0, 1, &c);
  EXPECT_EQ(c.GetR(), 200);
  ASSERT_EQ(bitmap.RotateFlip(Rotate270FlipNone), Ok);
  EXPECT_EQ(bitmap.GetWidth(), 8u);
}

// Returns a pointer into storage, so the result is valid only until storage is resized or filled
// again by another call. Gives null if the list cannot be read or no encoder has that type.
const ImageCodecInfo* FindEncoder(std::vector<std::uint8_t>& storage, const wchar_t* mime) {
  UINT count = 0, size = 0;
  GetImageEncodersSize(&count, &size);
  storage.resize(size);
  auto* codecs = reinterpret_cast<ImageCodecInfo*>(storage.data());
  if (GetImageEncoders(count, size, codecs) != Ok) return nullptr;
  for (UINT i = 0; i < count; ++i) {
    // Building a wstring compares the text; comparing the two pointers would only compare
    // addresses.
    if (std::wstring(codecs[i].MimeType) == mime) return &codecs[i];
  }
  return nullptr;
}

TEST_F(GdiplusTest, EncodersByMimeTypeAndSaveWithQuality) {
  std::vector<std::uint8_t> storage;
  for (const wchar_t* mime : {L"image/png", L"image/jpeg", L"image/bmp"}) {
    EXPECT_NE(FindEncoder(storage, mime), nullptr);
  }
  EXPECT_EQ(FindEncoder(storage, L"image/x-none"), nullptr);
  Bitmap bitmap(32, 16, PixelFormat32bppARGB);
  Graphics g(&bitmap);
  g.Clear(Color(128, 40, 80, 120));
  std::string dir = std::getenv("TMPDIR");
  std::wstring png(dir.begin(), dir.end()), jpgLow = png + L"/low.jpg", jpgHigh = png + L"/high.jpg";
  png += L"/saved.png";
  ASSERT_EQ(bitmap.Save(png.c_str(), &FindEncoder(storage, L"image/png")->Clsid), Ok);
  Bitmap reread(png.c_str());
  ASSERT_EQ(reread.GetLastStatus(), Ok);
  Color c;
  reread.GetPixel(5, 5, &c);
  EXPECT_EQ(c.GetValue(), Color(128, 40, 80, 120).GetValue());  // alpha kept
  // Copied out by value, so that it no longer depends on what happens to storage.
  CLSID jpeg = FindEncoder(storage, L"image/jpeg")->Clsid;
  ULONG quality = 10;
  // The parameter holds the address of quality, so assigning to quality below changes what the
  // next Save uses without rebuilding this structure.
  EncoderParameters params{1, {{EncoderQuality, 1, EncoderParameterValueTypeLong, &quality}}};
  ASSERT_EQ(bitmap.Save(jpgLow.c_str(), &jpeg, &params), Ok);
  quality = 100;
  ASSERT_EQ(bitmap.Save(jpgHigh.c_str(), &jpeg, &params), Ok);
  qmv::platform::gdi::DecodedImage low, high;
  ASSERT_TRUE(qmv::platform::gdi::DecodeImageFile(dir + "/low.jpg", low));
  ASSERT_TRUE(qmv::platform::gdi::DecodeImageFile(dir + "/high.jpg", high));
  EXPECT_EQ(high.width, 32);
  quality = 101;
  EXPECT_EQ(bitmap.Save(jpgHigh.c_str(), &jpeg, &params), InvalidParameter);
  CLSID unknown{};
  EXPECT_NE(bitmap.Save(png.c_str(), &unknown), Ok);
  std::wstring missing = std::wstring(dir.begin(), dir.end()) + L"/nothing.png";
  // The constructor cannot return an error, so a missing file must show in the status and as a
  // width of 0.
  Bitmap none(missing.c_str());
  EXPECT_NE(none.GetLastStatus(), Ok);
  EXPECT_EQ(none.GetWidth(), 0u);
}

TEST_F(GdiplusTest, GraphicsOnAnHdcDrawsThroughTheDcClip) {
  BITMAPINFO info{};
  // The negative height makes the bitmap top-down, so pixel (x, y) is simply at y * 10 + x. Rows
  // of 32-bit pixels need no padding.
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 10, -10, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, dib);
  IntersectClipRect(dc, 0, 0, 5, 10);
  {
    // The inner block destroys the Graphics before the bits are read, so no drawing can still be
    // pending.
    Graphics g(dc);
    SolidBrush brush(Color(255, 255, 0, 0));
    g.FillRectangle(&brush, 0, 0, 10, 10);
  }
  auto* px = static_cast<std::uint32_t*>(bits);
  // Row 3, column 2 lies inside the clip and column 7 outside it. The mask leaves the top byte out
  // of the comparison.
  EXPECT_EQ(px[3 * 10 + 2] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(px[3 * 10 + 7] & 0xFFFFFF, 0u);
  // The bitmap must leave the device context first, since GDI does not delete one that is still
  // selected.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(dib);
}

}  // namespace
