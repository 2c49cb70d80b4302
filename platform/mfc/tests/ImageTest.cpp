// CImage: pixels written through GetPixelAddress come back from PNG, BMP and
// JPEG files (the alpha channel too for PNG), from a stream, rows are
// addressed top first in either orientation, and drawing blends by alpha.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/fs/fileapi.h"
#include "platform/mfc/atlimage.h"
#include "platform/shell/shlwapi.h"
#include "platform/testing/TestEnvironment.h"

namespace {

// BGRA of pixel (x, y) in the test picture: four quadrants of colour, the
// bottom-right one half transparent.
void TestPixel(int x, int y, int w, int h, BYTE out[4]) {
  bool right = x >= w / 2, bottom = y >= h / 2;
  out[0] = right ? 200 : 20;
  out[1] = bottom ? 180 : 40;
  out[2] = (right && !bottom) ? 250 : 60;
  out[3] = (right && bottom) ? 128 : 255;
}

void Fill(CImage& image) {
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) {
      BYTE px[4];
      TestPixel(x, y, image.GetWidth(), image.GetHeight(), px);
      std::memcpy(static_cast<BYTE*>(image.GetPixelAddress(x, y)), px, static_cast<size_t>(image.GetBPP() / 8));
    }
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

TEST(Image, PixelsComeBackFromTheFormatsGdiplusWrites) {
  struct Case {
    const char* name;
    int bpp;
    bool alpha;
    int loadedBpp;
    int tolerance;  // JPEG is lossy
  } cases[] = {
      {"a.png", 32, true, 32, 0},
      {"b.png", 24, false, 24, 0},
      {"c.bmp", 24, false, 24, 0},
      {"d.jpg", 24, false, 24, 24},
  };
  auto dir = qmv::testing::MakeTestDir("images");
  for (const Case& c : cases) {
    CImage image;
    ASSERT_TRUE(image.Create(16, 12, c.bpp, c.alpha ? CImage::createAlphaChannel : 0)) << c.name;
    Fill(image);
    std::wstring path = Wide((dir / c.name).string());
    ASSERT_EQ(image.Save(path.c_str()), S_OK) << c.name;
    CImage loaded;
    ASSERT_EQ(loaded.Load(path.c_str()), S_OK) << c.name;
    EXPECT_EQ(loaded.GetWidth(), 16) << c.name;
    EXPECT_EQ(loaded.GetHeight(), 12) << c.name;
    EXPECT_EQ(loaded.GetBPP(), c.loadedBpp) << c.name;
    EXPECT_EQ(loaded.HasAlphaChannel(), c.alpha) << c.name;
    int worst = 0;
    // Away from the quadrant edges, where JPEG blurs.
    for (int y : {1, 10})
      for (int x : {1, 14}) {
        BYTE want[4];
        TestPixel(x, y, 16, 12, want);
        auto* got = static_cast<BYTE*>(loaded.GetPixelAddress(x, y));
        for (int k = 0; k < loaded.GetBPP() / 8; ++k) worst = std::max(worst, std::abs(got[k] - want[k]));
      }
    EXPECT_LE(worst, c.tolerance) << c.name;
  }
  CImage none;
  EXPECT_NE(none.Load(Wide((dir / "missing.png").string()).c_str()), S_OK);
  EXPECT_TRUE(none.IsNull());
}

// An 8-bit image draws through the colour table it is given, a 16-bit one
// packs 5-6-5 when made with those masks; both are written in full colour,
// the colours they show.
TEST(Image, IndexedAndSixteenBitImagesKeepTheirColoursThroughAFile) {
  auto dir = qmv::testing::MakeTestDir("images");
  CImage indexed;
  ASSERT_TRUE(indexed.Create(4, 2, 8));
  EXPECT_TRUE(indexed.IsIndexed());
  EXPECT_EQ(indexed.GetMaxColorTableEntries(), 256);
  const RGBQUAD table[3] = {{0, 0, 0, 0}, {0x10, 0x80, 0xF0, 0}, {0xFF, 0x40, 0x00, 0}};
  indexed.SetColorTable(0, 3, table);
  RGBQUAD back[3]{};
  indexed.GetColorTable(0, 3, back);
  EXPECT_EQ(back[2].rgbBlue, 0xFF);
  // Indices written straight into the rows show the table's colours.
  *static_cast<BYTE*>(indexed.GetPixelAddress(0, 0)) = 1;
  *static_cast<BYTE*>(indexed.GetPixelAddress(3, 1)) = 2;
  EXPECT_EQ(indexed.GetPixel(0, 0), RGB(0xF0, 0x80, 0x10));
  EXPECT_EQ(indexed.GetPixel(3, 1), RGB(0x00, 0x40, 0xFF));
  indexed.SetPixel(1, 0, RGB(0xEE, 0x7F, 0x11));  // nearest: entry 1
  EXPECT_EQ(*static_cast<BYTE*>(indexed.GetPixelAddress(1, 0)), 1);

  const DWORD masks565[3] = {0xF800, 0x07E0, 0x001F};
  CImage packed;
  ASSERT_TRUE(packed.CreateEx(4, 2, 16, BI_BITFIELDS, masks565));
  EXPECT_FALSE(packed.IsIndexed());
  packed.SetPixel(0, 0, RGB(0, 255, 0));
  std::uint16_t green = 0;
  std::memcpy(&green, packed.GetPixelAddress(0, 0), 2);
  EXPECT_EQ(green, 0x07E0);
  packed.SetPixel(2, 1, RGB(255, 0, 255));

  for (CImage* image : {&indexed, &packed}) {
    const std::wstring path = Wide((dir / (image == &indexed ? "indexed.png" : "packed.bmp")).string());
    ASSERT_EQ(image->Save(path.c_str()), S_OK);
    CImage loaded;
    ASSERT_EQ(loaded.Load(path.c_str()), S_OK);
    EXPECT_EQ(loaded.GetWidth(), 4);
    EXPECT_EQ(loaded.GetBPP(), 24);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(loaded.GetPixel(x, y), image->GetPixel(x, y)) << x << "," << y;
  }
  // Masks that are not 5-6-5, 5-5-5 or 8-8-8 make no image.
  const DWORD odd[3] = {0x0F00, 0x00F0, 0x000F};
  CImage refused;
  EXPECT_FALSE(refused.CreateEx(4, 2, 16, BI_BITFIELDS, odd));
  EXPECT_TRUE(refused.IsNull());
}

TEST(Image, AnImageLoadsFromAStream) {
  auto dir = qmv::testing::MakeTestDir("images");
  CImage image;
  ASSERT_TRUE(image.Create(8, 8, 32, CImage::createAlphaChannel));
  Fill(image);
  std::string path = (dir / "stream.png").string();
  ASSERT_EQ(image.Save(Wide(path).c_str()), S_OK);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<BYTE> bytes;
  for (int ch; (ch = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<BYTE>(ch));
  std::fclose(f);
  CComPtr<IStream> stream;
  stream.Attach(SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
  ASSERT_NE(stream, nullptr);
  CImage loaded;
  ASSERT_EQ(loaded.Load(stream), S_OK);
  ASSERT_EQ(loaded.GetBPP(), 32);
  EXPECT_EQ(std::memcmp(loaded.GetPixelAddress(7, 7), image.GetPixelAddress(7, 7), 4), 0);
  CComPtr<IStream> empty;
  empty.Attach(SHCreateMemStream(nullptr, 0));
  ASSERT_NE(empty, nullptr);
  CImage none;
  EXPECT_NE(none.Load(empty), S_OK);
}

TEST(Image, RowsAreAddressedTopFirstInEitherOrientation) {
  struct Case {
    int height;
    bool positivePitch;
  } cases[] = {{4, false}, {-4, true}};
  for (const Case& c : cases) {
    CImage image;
    ASSERT_TRUE(image.Create(4, c.height, 24));
    EXPECT_EQ(image.GetHeight(), 4);
    EXPECT_EQ(image.GetPitch() > 0, c.positivePitch);
    std::memset(image.GetBits(), 0, 12);  // the top row black
    for (int y = 1; y < 4; ++y) std::memset(image.GetPixelAddress(0, y), 0xFF, 12);
    // What GDI sees agrees: the top row is the black one.
    EXPECT_EQ(image.GetPixel(2, 0), RGB(0, 0, 0)) << c.height;
    EXPECT_EQ(image.GetPixel(2, 3), RGB(255, 255, 255)) << c.height;
    image.SetPixel(1, 2, RGB(10, 20, 30));
    auto* px = static_cast<BYTE*>(image.GetPixelAddress(1, 2));
    EXPECT_EQ(px[0], 30);  // blue first
    EXPECT_EQ(px[2], 10);
  }
}

TEST(Image, DrawingBlendsByAlphaOrCopies) {
  CImage target;
  ASSERT_TRUE(target.Create(4, 1, 32));
  auto reset = [&] {
    for (int x = 0; x < 4; ++x) std::memcpy(target.GetPixelAddress(x, 0), "\xFF\xFF\xFF\x00", 4);
  };
  CImage source;
  ASSERT_TRUE(source.Create(4, 1, 32, CImage::createAlphaChannel));
  // Opaque red, transparent (premultiplied zero), opaque blue, half black.
  const BYTE pixels[4][4] = {{0, 0, 255, 255}, {0, 0, 0, 0}, {255, 0, 0, 255}, {0, 0, 0, 128}};
  for (int x = 0; x < 4; ++x) std::memcpy(source.GetPixelAddress(x, 0), pixels[x], 4);

  reset();
  HDC dc = target.GetDC();
  ASSERT_TRUE(source.Draw(dc, 0, 0));
  target.ReleaseDC();
  auto bgr = [&](int x) {
    auto* p = static_cast<BYTE*>(target.GetPixelAddress(x, 0));
    return RGB(p[2], p[1], p[0]);
  };
  EXPECT_EQ(bgr(0), RGB(255, 0, 0));
  EXPECT_EQ(bgr(1), RGB(255, 255, 255));  // nothing shows through a transparent pixel
  EXPECT_EQ(bgr(2), RGB(0, 0, 255));
  EXPECT_NEAR(GetRValue(bgr(3)), 127, 2);  // half black over white

  // Without its alpha channel the image is copied as it is.
  source.SetHasAlphaChannel(false);
  reset();
  dc = target.GetDC();
  ASSERT_TRUE(source.Draw(dc, 0, 0));
  target.ReleaseDC();
  EXPECT_EQ(bgr(1), RGB(0, 0, 0));
  EXPECT_EQ(bgr(3), RGB(0, 0, 0));
}

}  // namespace
