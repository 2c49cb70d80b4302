/*
 * Builds small pictures and raw file bytes in memory, passes them through the image codecs and the
 * Win32-style loading and icon calls, and compares pixels with values worked out by hand. Encoded
 * files are decoded by the project's own decoder and, for PNG, BMP and JPEG, also by an ffmpeg
 * process, so that an encoder and decoder sharing one mistake do not agree unnoticed. Malformed
 * headers and truncated data must be refused instead of yielding an image or icon. Files pass
 * between steps through the directory named by TMPDIR, and a display-profile test works through an
 * environment variable.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi/imagecodecs.h"
#include "platform/gdi/tests/GdiTestSupport.h"
#include "platform/gdi/userdraw.h"

namespace {

using namespace qmv::platform::gdi;
using qmv::gdi_test::DibCanvas;

// TMPDIR must be set, since a null pointer cannot be made into a std::string. Names are used as
// given, so a second write under one name replaces the first file.
std::string TempPath(const char* name) { return std::string(std::getenv("TMPDIR")) + "/" + name; }

// Pixels are 0xAARRGGBB with red 16 * x, green 16 * y and blue 0x40. With alpha, opacity climbs
// from 0 in the left column to 255 in the right one, so w must be at least 2 to avoid dividing by
// zero.
DecodedImage Gradient(int w, int h, bool alpha) {
  DecodedImage image;
  image.width = w;
  image.height = h;
  image.hasAlpha = alpha;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint32_t a = alpha ? static_cast<std::uint32_t>((x * 255) / (w - 1)) : 255;
      // The masks make the ramps wrap instead of spilling into the next channel: at x = 16, 256 &
      // 0xFF gives red 0. In a 17-wide image, x = 8 has alpha 8 * 255 / 16 = 127.
      image.pixels.push_back((a << 24) | ((x * 16) & 0xFF) << 16 | ((y * 16) & 0xFF) << 8 | 0x40);
    }
  }
  return image;
}

// Decodes a file with ffmpeg into BGRA bytes: a second opinion on what we wrote.
std::vector<std::uint8_t> DecodeWithFfmpeg(const std::string& path) {
  // The single quotes keep spaces in the path together. Messages are discarded, so a failed or
  // absent ffmpeg shows up as too few bytes, which the callers catch by comparing sizes.
  std::string command = "ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt bgra - 2>/dev/null";
  std::vector<std::uint8_t> out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::uint8_t buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + n);
    pclose(pipe);
  }
  return out;
}

// Exact equality includes the left column, where alpha is 0 but green and blue are not. A codec
// that multiplied colour by alpha, or cleared invisible pixels, would lose those values.
TEST(ImageCodecTest, PngAndBmpRoundTripExactlyWithAlpha) {
  DecodedImage original = Gradient(17, 5, true);
  for (const char* name : {"round.png", "round.bmp"}) {
    std::vector<std::uint8_t> bytes;
    bool png = std::string(name).find(".png") != std::string::npos;
    ASSERT_TRUE(png ? EncodePng(original, bytes) : EncodeBmp(original, bytes));
    DecodedImage back;
    ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), back)) << name;
    EXPECT_EQ(back.width, 17);
    EXPECT_TRUE(back.hasAlpha);
    EXPECT_EQ(back.pixels, original.pixels) << name;
    ASSERT_TRUE(WriteFileBytes(TempPath(name), bytes));
    auto other = DecodeWithFfmpeg(TempPath(name));
    // The size is asserted before the memcmp because the comparison reads other.size() bytes from
    // both buffers. On a little-endian machine an 0xAARRGGBB integer lies in memory as B, G, R, A,
    // the order ffmpeg was asked for.
    ASSERT_EQ(other.size(), original.pixels.size() * 4) << name;
    EXPECT_EQ(0, std::memcmp(other.data(), original.pixels.data(), other.size())) << name;
  }
}

TEST(ImageCodecTest, JpegKeepsColoursWithinItsLossAndHonoursQuality) {
  DecodedImage original;  // a smooth picture, as photographs are
  original.width = original.height = 32;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) original.pixels.push_back(0xFF000040u | (x * 8) << 16 | (y * 8) << 8);
  std::vector<std::uint8_t> low, high;
  ASSERT_TRUE(EncodeJpeg(original, 20, low));
  ASSERT_TRUE(EncodeJpeg(original, 95, high));
  // Both files hold the same picture, so a smaller file at quality 20 than at 95 shows that the
  // quality argument reaches the encoder.
  EXPECT_LT(low.size(), high.size());
  DecodedImage back;
  ASSERT_TRUE(DecodeImage(high.data(), high.size(), back));
  ASSERT_EQ(back.pixels.size(), original.pixels.size());
  int worst = 0;
  for (std::size_t i = 0; i < back.pixels.size(); ++i) {
    // Shifts 0, 8 and 16 pick blue, green and red; alpha is left out. The single largest
    // difference is kept, so one bad pixel is not hidden by an average.
    for (int s = 0; s < 24; s += 8) {
      worst = std::max(worst, std::abs(static_cast<int>((back.pixels[i] >> s) & 0xFF) -
                                       static_cast<int>((original.pixels[i] >> s) & 0xFF)));
    }
  }
  // A channel written as 128 may come back anywhere from 120 to 136 at quality 95.
  EXPECT_LE(worst, 8);
  WriteFileBytes(TempPath("q.jpg"), high);
  auto other = DecodeWithFfmpeg(TempPath("q.jpg"));
  // JPEG is lossy and decoders round differently, so ffmpeg's result is compared by size alone: 32
  // * 32 * 4 = 4096 bytes.
  EXPECT_EQ(other.size(), original.pixels.size() * 4);
}

TEST(ImageCodecTest, MalformedAndAbsurdFilesFailCleanly) {
  DecodedImage image;
  std::string error;
  const std::uint8_t junk[] = {1, 2, 3, 4, 5};
  EXPECT_FALSE(DecodeImage(junk, sizeof junk, image, &error));
  std::vector<std::uint8_t> png;
  ASSERT_TRUE(EncodePng(Gradient(8, 8, false), png));
  // The signature and header at the front survive, so the decoder starts on a plausible PNG and
  // has to notice that the data runs out.
  png.resize(png.size() / 2);  // truncated
  EXPECT_FALSE(DecodeImage(png.data(), png.size(), image, &error));
  // A BMP header that claims 100000 x 100000 pixels.
  std::vector<std::uint8_t> bmp;
  ASSERT_TRUE(EncodeBmp(Gradient(2, 2, false), bmp));
  std::int32_t huge = 100000;
  // Width sits at byte 18 and height at 22: the 14-byte file header, then 4 and 8 bytes into the
  // info header. The claimed 10,000,000,000 pixels do not fit in 32 bits, so a product taken in
  // that width would wrap to a smaller number.
  std::memcpy(bmp.data() + 18, &huge, 4);
  std::memcpy(bmp.data() + 22, &huge, 4);
  EXPECT_FALSE(DecodeImage(bmp.data(), bmp.size(), image, &error));
  // The message pins down the reason: the size limit must refuse the file before the missing pixel
  // data does.
  EXPECT_EQ(error, "too large");
  std::vector<std::uint8_t> jpeg;
  ASSERT_TRUE(EncodeJpeg(Gradient(8, 8, false), 80, jpeg));
  // Forty bytes keep the start marker but cannot hold even one full quantisation table, which has
  // 64 entries.
  jpeg.resize(40);
  EXPECT_FALSE(DecodeImage(jpeg.data(), jpeg.size(), image, &error));
  EXPECT_FALSE(DecodeImageFile(TempPath("missing.png"), image, &error));
}

// 16-bit BMPs: 5-5-5 without masks, 5-6-5 (or any masks) with BI_BITFIELDS;
// full scale reads as full scale.
TEST(ImageCodecTest, SixteenBitBmpsReadTheirChannels) {
  // Grey shows how a channel is widened to eight bits. A 5-bit 16 becomes 16 * 255 / 31, about 132
  // or 0x84; a 6-bit 32 becomes 32 * 255 / 63, about 130 or 0x82. That is why green differs in the
  // 5-6-5 row.
  struct Case {
    const char* name;
    std::uint32_t compression;
    std::uint32_t masks[3];
    std::uint16_t red, white, grey;  // pixels written
    std::uint32_t greyRead;
  } cases[] = {
      {"5-5-5", 0, {0, 0, 0}, 0x7C00, 0x7FFF, 0x4210, 0xFF848484u},
      {"5-6-5", 3, {0xF800, 0x07E0, 0x001F}, 0xF800, 0xFFFF, 0x8410, 0xFF848284u},
  };
  for (const Case& c : cases) {
    const bool masked = c.compression == 3;
    // Pixels start after the 14-byte file header and 40-byte info header, at 54, or at 66 when
    // three 4-byte masks come between.
    const std::uint32_t offBits = 14 + 40 + (masked ? 12 : 0);
    std::vector<std::uint8_t> bmp(offBits + 8, 0);  // one row of 3 pixels, padded to 8 bytes
    // Fields are copied with memcpy because some 32-bit ones, such as those at offsets 2 and 10,
    // are not aligned to four bytes. The file format is little-endian, so the host must be too.
    auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(bmp.data() + at, &v, 2); };
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(bmp.data() + at, &v, 4); };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bmp.size()));
    put32(10, offBits);
    put32(14, 40);
    put32(18, 3);
    // With a height of one row, bottom-up order does not matter and the three pixels are read back
    // in the order written.
    put32(22, 1);
    put16(26, 1);
    put16(28, 16);
    put32(30, c.compression);
    if (masked)
      for (int i = 0; i < 3; ++i) put32(54 + i * 4, c.masks[i]);
    put16(offBits, c.red);
    put16(offBits + 2, c.white);
    put16(offBits + 4, c.grey);
    DecodedImage image;
    std::string error;
    ASSERT_TRUE(DecodeImage(bmp.data(), bmp.size(), image, &error)) << c.name << " " << error;
    ASSERT_EQ(image.width, 3) << c.name;
    EXPECT_EQ(image.pixels[0], 0xFFFF0000u) << c.name;
    EXPECT_EQ(image.pixels[1], 0xFFFFFFFFu) << c.name;
    EXPECT_EQ(image.pixels[2], c.greyRead) << c.name;
    // Decoded pixels carry alpha 0xFF, yet the flag stays false because neither layout has alpha
    // bits.
    EXPECT_FALSE(image.hasAlpha) << c.name;
  }
}

TEST(ImageCodecTest, SvgRendersAtTheRequestedSize) {
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
      "<rect x='0' y='0' width='5' height='10' fill='#ff0000'/></svg>";
  DecodedImage image;
  // Asking for 20 x 20 doubles the 10 x 10 document, so the red half covers columns 0 to 9.
  ASSERT_TRUE(RenderSvg(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size(), 20, 20, image));
  EXPECT_EQ(image.width, 20);
  // The index is row * width + column. Column 2 of row 5 must be opaque red, while column 15 lies
  // where nothing is drawn and must have zero alpha.
  EXPECT_EQ(image.pixels[5 * 20 + 2], 0xFFFF0000u);
  EXPECT_EQ(image.pixels[5 * 20 + 15] >> 24, 0u);
}

// Documents asked for again are read from their first parse; each way of
// reading keeps its own DPI: the size at 96 DPI, the drawing at librsvg's.
TEST(ImageCodecTest, SvgAskedForAgainGivesTheSameSizeAndPixels) {
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='1in' height='0.5in' viewBox='0 0 4 2'>"
      "<rect x='0' y='0' width='1' height='2' fill='#00ff00'/></svg>";
  const auto* data = reinterpret_cast<const std::uint8_t*>(svg.data());
  std::vector<std::uint32_t> first;
  // Size and drawing are asked for by turns on the same bytes, so a DPI left behind by one call
  // would change the other's answer in a later round.
  for (int round = 0; round < 3; ++round) {
    double width = 0, height = 0;
    ASSERT_TRUE(SvgDocumentSize(data, svg.size(), width, height)) << round;
    EXPECT_DOUBLE_EQ(width, 96.0) << round;
    EXPECT_DOUBLE_EQ(height, 48.0) << round;
    DecodedImage image;
    // A requested size of 0 x 0 means the document's own: 1 in x 0.5 in at 90 DPI is 90 x 45. The
    // rectangle fills one of the four viewBox units, so green ends at 22.5; column 5 is inside and
    // column 60 outside.
    ASSERT_TRUE(RenderSvg(data, svg.size(), 0, 0, image)) << round;
    // Drawn at its own size at librsvg's 90 DPI.
    EXPECT_EQ(image.width, 90) << round;
    EXPECT_EQ(image.height, 45) << round;
    EXPECT_EQ(image.pixels[10 * 90 + 5], 0xFF00FF00u) << round;
    EXPECT_EQ(image.pixels[10 * 90 + 60] >> 24, 0u) << round;
    if (round == 0)
      first = image.pixels;
    else
      EXPECT_EQ(image.pixels, first) << round;
  }
  // A copy of the text elsewhere in memory is the same document.
  const std::string copy = svg;
  DecodedImage image;
  ASSERT_TRUE(RenderSvg(reinterpret_cast<const std::uint8_t*>(copy.data()), copy.size(), 0, 0, image));
  EXPECT_EQ(image.pixels, first);
  // The start tag is never closed. Both ways of reading must refuse it, even after a good document
  // has been parsed.
  const std::string broken = "<svg xmlns='http://www.w3.org/2000/svg'";
  double width = 0, height = 0;
  EXPECT_FALSE(SvgDocumentSize(reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size(), width, height));
  EXPECT_FALSE(RenderSvg(reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size(), 0, 0, image));
}

TEST(LoadImageTest, BitmapFileAsDibSectionAndAsDeviceBitmap) {
  DecodedImage original = Gradient(6, 3, false);
  std::vector<std::uint8_t> bytes;
  EncodeBmp(original, bytes);
  WriteFileBytes(TempPath("load.bmp"), bytes);
  std::string path = TempPath("load.bmp");
  // Widening char by char keeps the path intact while it is plain ASCII.
  std::wstring wpath(path.begin(), path.end());
  HBITMAP dib = static_cast<HBITMAP>(
      LoadImageW(nullptr, wpath.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  ASSERT_NE(dib, nullptr);
  DIBSECTION ds{};
  // Passing a DIBSECTION-sized buffer tells the two kinds of bitmap apart: the full size comes
  // back for a DIB section, while a device bitmap fills just a BITMAP.
  EXPECT_EQ(GetObjectW(dib, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmWidth, 6);
  EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, dib);
  // The corner pixel (5, 2) has red 80, green 32 and blue 64. Had the bottom-up rows been read the
  // wrong way round, green would be 0.
  EXPECT_EQ(GetPixel(dc, 5, 2), RGB((5 * 16), (2 * 16), 0x40));
  // The DC goes first because a bitmap still selected into a DC cannot be deleted.
  DeleteDC(dc);
  DeleteObject(dib);
  // A nonzero size asks for scaling, here 6 x 3 to 12 x 6. Without LR_CREATEDIBSECTION the result
  // is a device bitmap, whose bmBits is null.
  HBITMAP scaled = static_cast<HBITMAP>(LoadImageW(nullptr, wpath.c_str(), IMAGE_BITMAP, 12, 6, LR_LOADFROMFILE));
  BITMAP bm{};
  GetObjectW(scaled, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 12);
  EXPECT_EQ(bm.bmBits, nullptr);
  DeleteObject(scaled);
  EXPECT_EQ(LoadImageW(nullptr, L"/no/such.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(LoadImageW(nullptr, wpath.c_str(), IMAGE_BITMAP, 0, 0, 0), nullptr);  // resources: not here
}

TEST(IconTest, IconFromBitmapsDrawsThroughItsMaskAndAlpha) {
  // A 2 x 1 icon: left pixel opaque red, right pixel transparent.
  BITMAPINFO info{};
  // The negative height makes the rows top-down, and BI_RGB with 32 bits gives one 0xAARRGGBB
  // integer per pixel.
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 2, -1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP color = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  static_cast<std::uint32_t*>(bits)[0] = 0xFFFF0000u;
  static_cast<std::uint32_t*>(bits)[1] = 0x00000000u;
  std::uint16_t maskRow = 0x4000;  // WORD-aligned row: bits 0 1
  // The top bit is the leftmost pixel: 0x40 is binary 01000000, so the left pixel is 0, drawn, and
  // the right one is 1, masked out. CreateBitmap wants rows padded to 16 bits, hence two bytes for
  // two pixels.
  std::uint8_t maskBytes[2] = {0x40, 0x00};
  (void)maskRow;
  HBITMAP mask = CreateBitmap(2, 1, 1, 1, maskBytes);
  ICONINFO ii{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&ii);
  ASSERT_NE(icon, nullptr);
  // CreateIconIndirect copies both bitmaps, so they can go before the icon is drawn. An icon that
  // kept these handles would fail below.
  DeleteObject(color);
  DeleteObject(mask);
  DibCanvas canvas(4, 2, 0x0000FF);
  // Zero width and height without DI_DEFAULTSIZE mean the icon's own size, so its two pixels land
  // at (1, 0) and (2, 0).
  EXPECT_TRUE(DrawIconEx(canvas.dc, 1, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(canvas.At(1, 0), 0xFF0000u);
  EXPECT_EQ(canvas.At(2, 0), 0x0000FFu);  // transparent keeps the background
  ICONINFO back{};
  ASSERT_TRUE(GetIconInfo(icon, &back));
  BITMAP bm{};
  GetObjectW(back.hbmColor, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 2);
  // GetIconInfo hands out fresh bitmaps that the caller owns and must delete.
  DeleteObject(back.hbmColor);
  DeleteObject(back.hbmMask);
  EXPECT_TRUE(DestroyIcon(icon));
  // A destroyed handle must be refused by a second destroy and by drawing.
  EXPECT_FALSE(DestroyIcon(icon));
  EXPECT_FALSE(DrawIconEx(canvas.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
}

TEST(IconTest, IcoFileLoadsTheNearestSize) {
  // An .ico with one 32-bit 2 x 2 DIB image.
  std::vector<std::uint8_t> ico{0, 0, 1, 0, 1, 0, 2, 2, 0, 0, 1, 0, 32, 0};
  // The image takes a 40-byte header, 4 pixels of 4 bytes and 2 mask rows of 4 bytes, 64 in total.
  // It starts at 22, after the 6-byte directory header and one 16-byte entry.
  std::uint32_t size = 40 + 16 + 8, offset = 22;
  for (int i = 0; i < 4; ++i) ico.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  for (int i = 0; i < 4; ++i) ico.push_back(static_cast<std::uint8_t>(offset >> (8 * i)));
  // An icon's DIB height counts colour and mask rows together, so 4 stands for a 2-pixel-high
  // image.
  BITMAPINFOHEADER h{sizeof(BITMAPINFOHEADER), 2, 4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  auto* hb = reinterpret_cast<std::uint8_t*>(&h);
  ico.insert(ico.end(), hb, hb + sizeof h);
  std::uint32_t pixels[4] = {0xFF00FF00u, 0xFF00FF00u, 0xFF0000FFu, 0x00000000u};  // bottom row first
  auto* pb = reinterpret_cast<std::uint8_t*>(pixels);
  ico.insert(ico.end(), pb, pb + sizeof pixels);
  // One-bit rows are padded to four bytes. With the mask all zero, the transparent pixel at the
  // top right can come from its alpha alone.
  ico.insert(ico.end(), 8, 0);  // AND mask rows
  std::string path = TempPath("test.ico");
  WriteFileBytes(path, ico);
  std::wstring wpath(path.begin(), path.end());
  HICON icon = static_cast<HICON>(LoadImageW(nullptr, wpath.c_str(), IMAGE_ICON, 2, 2, LR_LOADFROMFILE));
  ASSERT_NE(icon, nullptr);
  DibCanvas canvas(2, 2, 0xFFFFFF);
  DrawIconEx(canvas.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
  EXPECT_EQ(canvas.At(0, 0), 0x0000FFu);  // top row: blue, then transparent
  EXPECT_EQ(canvas.At(1, 0), 0xFFFFFFu);
  EXPECT_EQ(canvas.At(0, 1), 0x00FF00u);
  DestroyIcon(icon);
  // Byte 2 is the low byte of the directory's type field, where 1 means icon and 2 cursor.
  ico[2] = 7;  // not an icon file
  WriteFileBytes(path, ico);
  EXPECT_EQ(LoadImageW(nullptr, wpath.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE), nullptr);
}

// An icon resource's image (header, palette, colour rows, mask rows) whose
// header says what it likes: counts and sizes past what its bytes hold make
// no icon, the honest ones draw.
TEST(IconTest, AnImageWhoseHeaderOverstatesItsDataMakesNoIcon) {
  struct Case {
    const char* what;
    std::int32_t width, height;
    std::uint16_t bpp;
    std::uint32_t colorsUsed;
    bool made;
  } cases[] = {
      {"two colours of one bit", 4, 4, 1, 2, true},
      {"the palette its depth names", 4, 4, 8, 0, true},
      {"a palette count past any palette", 4, 4, 1, 0xFF0000FFu, false},
      {"more colours than eight bits name", 4, 4, 8, 300, false},
      {"a depth no bitmap has", 0x7FFFFFFF, 0x20000000, 65535, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The height is doubled for the mask rows. For the largest case 0x20000000 * 2 is 0x40000000,
    // which still fits a signed 32-bit integer.
    BITMAPINFOHEADER h{sizeof(BITMAPINFOHEADER), c.width, c.height * 2, 1, c.bpp, BI_RGB, 0, 0, 0, c.colorsUsed, 0};
    std::vector<std::uint8_t> image(reinterpret_cast<std::uint8_t*>(&h),
                                    reinterpret_cast<std::uint8_t*>(&h) + sizeof h);
    // The palette the header claims while that fits in a test, and the rows
    // of a 4 x 4 image of its depth.
    const std::size_t palette = c.bpp > 8             ? 0
                                : c.colorsUsed > 1024 ? 1u << c.bpp
                                : c.colorsUsed        ? c.colorsUsed
                                                      : 1u << c.bpp;
    // Entries are blue, green, red, reserved. The 300-colour case really gets its 300 entries, so
    // it must be refused for the count itself and not for missing bytes.
    for (std::size_t i = 0; i < palette; ++i) image.insert(image.end(), {0, 0, static_cast<std::uint8_t>(i), 0});
    // Colour rows are rounded up to 32 bits: at 1 or 8 bits, 4 pixels take 4 bytes, so 16 bytes of
    // colour plus 16 of mask. The clamp to 32 keeps the 65535-bit case from asking for huge rows.
    const std::size_t rows = 4 * ((4 * std::min<std::uint16_t>(c.bpp, 32) + 31) / 32 * 4) + 4 * 4;
    image.insert(image.end(), rows, 0x01);
    // 0x00030000 is the resource version the call expects, and the zero sizes and flags keep the
    // image's own size.
    HICON icon = CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), TRUE, 0x00030000, 0, 0, 0);
    EXPECT_EQ(icon != nullptr, c.made);
    if (!icon) continue;
    DibCanvas canvas(4, 4, 0xFFFFFF);
    EXPECT_TRUE(DrawIconEx(canvas.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    DestroyIcon(icon);
  }
}

TEST(IcmTest, DisplayProfileComesFromTheSetting) {
  HDC screen = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
  DWORD size = MAX_PATH;
  wchar_t name[MAX_PATH];
  // An inherited value would make the first call succeed, so the variable is cleared before the
  // no-profile case.
  unsetenv("QMV_DISPLAY_ICC_PROFILE");
  EXPECT_FALSE(GetICMProfileW(screen, &size, name));
  std::string profile = TempPath("display.icc");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // lookup. The answer is a path, so the content need not be a real profile.
  std::ofstream(profile) << "profile";
  setenv("QMV_DISPLAY_ICC_PROFILE", profile.c_str(), 1);
  // Two characters cannot hold the path. The failing call stores the needed length in size, and
  // the next call passes that value straight back.
  size = 2;
  EXPECT_FALSE(GetICMProfileW(screen, &size, name));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_GT(size, 2u);
  ASSERT_TRUE(GetICMProfileW(screen, &size, name));
  EXPECT_NE(std::wstring(name).find(L"display.icc"), std::wstring::npos);
  DeleteDC(screen);
}

}  // namespace
