/*
 * Tests turning packed DIBs into top-down 24-bit pixels, saving them as image files and picking
 * file names. MakeDib writes a colour pattern computed from each pixel's position, so a test can
 * work out the expected value again after conversion or after reading a saved file back. The
 * conversion and MIME type tests work in memory. The disk tests share a fixture that starts GDI+
 * and provides a directory, and they compare its whole listing to catch stray files.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "mainwindow/ImageFiles.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using namespace mainwindow;
namespace fs = std::filesystem;

// Writes v lowest byte first, as DIB headers store it; -3 becomes FD FF FF FF. The caller must
// leave four bytes free at the offset, since nothing checks it.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A DIB whose pixel (x, y), counted from the top, is (x * 40, y * 60, 200)
// as blue, green, red.
std::vector<uint8_t> MakeDib(int width, int height, int bits, bool topDown) {
  // Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, which round up to 128, so 16
  // bytes.
  const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  // Header bytes 20 to 39 are never set and keep 0xEE too, so the image size and colour count
  // fields hold nonsense.
  std::vector<uint8_t> dib(40 + stride * height, 0xEE);  // padding bytes are noise
  Put32(dib, 0, 40);
  Put32(dib, 4, static_cast<uint32_t>(width));
  // A negative height is how a DIB says its first stored row is the top one.
  Put32(dib, 8, static_cast<uint32_t>(topDown ? -height : height));
  dib[12] = 1;
  dib[13] = 0;
  dib[14] = static_cast<uint8_t>(bits);
  dib[15] = 0;
  Put32(dib, 16, 0);
  for (int y = 0; y < height; ++y) {
    // Bottom-up storage flips the rows: with height 3, y = 0 lands in stored row 2.
    const int row = topDown ? y : height - 1 - y;
    uint8_t* p = dib.data() + 40 + stride * row;
    for (int x = 0; x < width; ++x) {
      // The tests compare with x * 40 and y * 60 as plain ints, so images must stay within 7 by 5
      // pixels or these casts wrap and the comparison fails.
      const uint8_t b = static_cast<uint8_t>(x * 40), g = static_cast<uint8_t>(y * 60), r = 200;
      if (bits == 16) {
        // Five bits of red, six of green, five of blue. Pixel (4, 2) is 25, 30 and 20, giving
        // 0xCBD4, stored as D4 then CB.
        const uint16_t v = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
        p[x * 2] = static_cast<uint8_t>(v);
        p[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
      } else {
        const int n = bits / 8;
        p[x * n] = b;
        p[x * n + 1] = g;
        p[x * n + 2] = r;
        // The fourth byte is neither 0 nor 255, so it is noticeable if it leaks into a colour.
        if (n == 4) p[x * n + 3] = 0x55;
      }
    }
  }
  return dib;
}

TEST(ImageFiles, DibRowsBecomeTopDownBgr) {
  struct Case {
    int bits;
    bool topDown;
    // Packing to 16 bits drops the low three bits of red and blue, so those values may come back
    // up to 7 off.
    int tolerance;
  } cases[] = {{24, false, 0}, {24, true, 0}, {32, false, 0}, {32, true, 0}, {16, false, 8}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> dib = MakeDib(5, 3, c.bits, c.topDown);  // odd width: padded rows
    Rgb24Image image;
    ASSERT_TRUE(DibToTopDownRgb24(dib.data(), dib.size(), image)) << c.bits;
    EXPECT_EQ(5, image.width);
    EXPECT_EQ(3, image.height);
    // 15 bytes of pixels padded to 16, whatever the source row length was (12, 16 or 20 bytes
    // here).
    EXPECT_EQ(16, image.stride);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        const uint8_t* p = image.pixels.data() + y * image.stride + x * 3;
        EXPECT_NEAR(x * 40, p[0], c.tolerance) << c.bits << " " << x << "," << y;
        EXPECT_NEAR(y * 60, p[1], c.tolerance);
        EXPECT_NEAR(200, p[2], c.tolerance);
      }
    }
  }
}

TEST(ImageFiles, BadDibsAreRefused) {
  Rgb24Image image;
  std::vector<uint8_t> dib = MakeDib(5, 3, 24, false);
  dib[14] = 8;  // palette images are not taken
  EXPECT_FALSE(DibToTopDownRgb24(dib.data(), dib.size(), image));
  dib = MakeDib(5, 3, 24, false);
  // The full buffer is 40 + 3 * 16 = 88 bytes, so this claims 87.
  EXPECT_FALSE(DibToTopDownRgb24(dib.data(), dib.size() - 1, image));  // last row cut short
  // At 24 bits per pixel this width overflows 32-bit arithmetic, so a size check done that
  // narrowly could wrongly pass.
  Put32(dib, 4, 0x7fffffff);                                           // a width its buffer cannot hold
  EXPECT_FALSE(DibToTopDownRgb24(dib.data(), dib.size(), image));
  // One byte short of the 40-byte header.
  EXPECT_FALSE(DibToTopDownRgb24(dib.data(), 39, image));
  EXPECT_FALSE(DibToTopDownRgb24(nullptr, 0, image));
}

TEST(ImageFiles, EncoderFollowsTheExtension) {
  EXPECT_STREQ(L"image/jpeg", ImageMimeTypeForPath(L"/x/shot.JPG"));
  EXPECT_STREQ(L"image/bmp", ImageMimeTypeForPath(L"/x/shot.bmp"));
  // Only some spellings pick another encoder; the rest, .jpeg included, fall back to PNG.
  EXPECT_STREQ(L"image/png", ImageMimeTypeForPath(L"/x/shot.jpeg"));
  // A dot in a directory name must not be taken for the extension.
  EXPECT_STREQ(L"image/png", ImageMimeTypeForPath(L"/x.jpg/shot"));
}

class ImageFilesOnDisk : public ::testing::Test {
 protected:
  // GDI+ must be running before a Bitmap is made, and bitmaps must be gone before TearDown shuts
  // it down. The listing checks also need the directory to start empty.
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&token, &input, nullptr));
    dir = qmv::testing::MakeTestDir("imagefiles");
  }
  void TearDown() override { Gdiplus::GdiplusShutdown(token); }

  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
  }

  ULONG_PTR token = 0;
  fs::path dir;
};

TEST_F(ImageFilesOnDisk, SavedImagesReadBackWithTheirPixels) {
  const std::vector<uint8_t> dib = MakeDib(5, 3, 32, false);
  struct Case {
    const char* name;
    const char* magic;
    int tolerance;
  } cases[] = {{"a.png", "\x89PNG", 0}, {"b.BMP", "BM", 0}, {"c.jpg", "\xff\xd8\xff", 40}, {"d", "\x89PNG", 0}};
  for (const Case& c : cases) {
    const fs::path path = dir / c.name;
    ASSERT_TRUE(SaveDibAsImage(path.wstring(), dib.data(), dib.size(), 90)) << c.name;
    std::ifstream file(path, std::ios::binary);
    char head[4] = {};
    file.read(head, 4);
    // Compares just the signature's own length: four bytes for PNG, two for BMP, three for JPEG.
    // This proves the format really follows the extension, with PNG for a name without one.
    EXPECT_EQ(0, std::memcmp(head, c.magic, std::strlen(c.magic))) << c.name;
    // Owned per iteration, so each bitmap is released before the next file and before GDI+ shuts
    // down.
    std::unique_ptr<Gdiplus::Bitmap> back(Gdiplus::Bitmap::FromFile(path.wstring().c_str()));
    ASSERT_TRUE(back) << c.name;
    ASSERT_EQ(5u, back->GetWidth());
    ASSERT_EQ(3u, back->GetHeight());
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        Gdiplus::Color color;
        ASSERT_EQ(Gdiplus::Ok, back->GetPixel(x, y, &color));
        EXPECT_NEAR(x * 40, color.GetB(), c.tolerance) << c.name << " " << x << "," << y;
        EXPECT_NEAR(y * 60, color.GetG(), c.tolerance) << c.name;
        EXPECT_NEAR(200, color.GetR(), c.tolerance) << c.name;
      }
    }
  }
  EXPECT_EQ((std::set<std::string>{"a.png", "b.BMP", "c.jpg", "d"}), Names());  // nothing partial left
}

TEST_F(ImageFilesOnDisk, FailedSaveLeavesTheOldFileWhole) {
  const fs::path path = dir / "keep.png";
  { std::ofstream(path, std::ios::binary) << "old picture"; }
  std::vector<uint8_t> dib = MakeDib(4, 4, 24, false);
  // An 8-bit depth is refused, so this save fails because of the image and not the path.
  dib[14] = 8;
  EXPECT_FALSE(SaveDibAsImage(path.wstring(), dib.data(), dib.size(), 90));
  EXPECT_FALSE(SaveDibAsImage((dir / "missing" / "x.png").wstring(), dib.data(), dib.size(), 90));
  dib = MakeDib(4, 4, 24, false);
  // Now the image is good and only the missing directory can make the save fail.
  EXPECT_FALSE(SaveDibAsImage((dir / "missing" / "x.png").wstring(), dib.data(), dib.size(), 90));
  std::ifstream file(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ("old picture", text);
  EXPECT_EQ((std::set<std::string>{"keep.png"}), Names());
  // A good save replaces it.
  ASSERT_TRUE(SaveDibAsImage(path.wstring(), dib.data(), dib.size(), 90));
  // "old picture" is 11 bytes long.
  EXPECT_GT(fs::file_size(path), 11u);
  EXPECT_EQ((std::set<std::string>{"keep.png"}), Names());
}

// A free name comes back unchanged; a taken one gets a number from 2 upwards, placed before the
// extension. The test creates each file itself, which moves the next answer on.
TEST_F(ImageFilesOnDisk, UniqueNamesNeverReuseAFile) {
  const std::wstring first = (dir / "shot.png").wstring();
  EXPECT_EQ(first, UniqueFilePath(first, FileExists));
  { std::ofstream(dir / "shot.png") << "1"; }
  const std::wstring second = UniqueFilePath(first, FileExists);
  EXPECT_EQ((dir / "shot (2).png").wstring(), second);
  { std::ofstream(dir / "shot (2).png") << "2"; }
  EXPECT_EQ((dir / "shot (3).png").wstring(), UniqueFilePath(first, FileExists));
  EXPECT_EQ((dir / "noext (2)").wstring(), UniqueFilePath((dir / "noext").wstring(), [](const std::wstring& p) {
              // The length test keeps size() - 5 from wrapping on short paths. "noext (2)" does
              // not end in "noext", so it counts as free.
              return p.size() > 5 && p.compare(p.size() - 5, 5, L"noext") == 0;
            }));
}

}  // namespace
