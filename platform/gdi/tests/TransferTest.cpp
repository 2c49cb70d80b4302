/*
 * Checks pixel transfers between small in-memory canvases: stretches, alpha and keyed blits,
 * gradients and DIB conversions. Each test writes source pixels straight into `bits`, makes the
 * call under test, then compares single destination pixels through `At(x, y)` or `bits`. `bits` is
 * row by row from the top, so pixel (x, y) is `bits[y * width + x]`. The stretch tests set the
 * mode on the destination DC before the call, since that is where StretchBlt reads it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/tests/GdiTestSupport.h"

namespace {

using qmv::gdi_test::DibCanvas;

TEST(StretchTest, NearestEnlargesAndNegativeWidthMirrors) {
  DibCanvas source(2, 1);
  source.bits[0] = 0x111111;
  source.bits[1] = 0x222222;
  DibCanvas dest(4, 2);
  SetStretchBltMode(dest.dc, COLORONCOLOR);
  // Each source pixel covers a 2 by 2 block: destination columns 0 and 1 take source column 0,
  // columns 2 and 3 take column 1.
  EXPECT_TRUE(StretchBlt(dest.dc, 0, 0, 4, 2, source.dc, 0, 0, 2, 1, SRCCOPY));
  EXPECT_EQ(dest.At(0, 0), 0x111111u);
  EXPECT_EQ(dest.At(1, 1), 0x111111u);
  EXPECT_EQ(dest.At(2, 0), 0x222222u);
  EXPECT_EQ(dest.At(3, 1), 0x222222u);
  // A negative destination width runs from x leftwards and flips the image.
  EXPECT_TRUE(StretchBlt(dest.dc, 4, 0, -4, 1, source.dc, 0, 0, 2, 1, SRCCOPY));
  EXPECT_EQ(dest.At(0, 0), 0x222222u);
  EXPECT_EQ(dest.At(3, 0), 0x111111u);
}

TEST(StretchTest, HalftoneShrinkAveragesTheSourcePixels) {
  DibCanvas source(4, 2);
  // The canvas is four wide, so each 2 by 2 block takes entries from both halves of the list: the
  // left block is entries 0, 1, 4 and 5, the right one 2, 3, 6 and 7.
  std::uint32_t values[] = {0x000000, 0x040404, 0x101010, 0x202020, 0x080808, 0x0C0C0C, 0x303030, 0x404040};
  for (int i = 0; i < 8; ++i) source.bits[i] = values[i];
  DibCanvas dest(2, 1);
  SetStretchBltMode(dest.dc, HALFTONE);
  EXPECT_TRUE(StretchBlt(dest.dc, 0, 0, 2, 1, source.dc, 0, 0, 4, 2, SRCCOPY));
  EXPECT_EQ(dest.At(0, 0), 0x060606u);  // (0 + 4 + 8 + 12) / 4
  EXPECT_EQ(dest.At(1, 0), 0x282828u);  // (16 + 32 + 48 + 64) / 4
}

// A halftone stretch through a clip of separate pieces, shrinking one way
// and enlarging the other, mirrored, draws inside the clip exactly what the
// whole stretch draws there, and nothing outside it.
TEST(StretchTest, HalftoneThroughAClipDrawsWhatTheWholeStretchDraws) {
  DibCanvas source(23, 7);
  // Red follows x and green follows y, so a sample taken from the wrong column or row changes the
  // colour. The largest values, 242, 222 and 132, each fit in their byte.
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 23; ++x)
      source.bits[y * 23 + x] = static_cast<std::uint32_t>((x * 11) << 16 | (y * 37) << 8 | (x * y));
  DibCanvas whole(16, 12), clipped(16, 12);
  for (DibCanvas* dest : {&whole, &clipped}) SetStretchBltMode(dest->dc, HALFTONE);
  // Width -15 from x = 15 covers columns 0 to 14. The 21 source columns shrink to 15 while the 7
  // rows grow to 11; column 15 and row 11 stay undrawn.
  EXPECT_TRUE(StretchBlt(whole.dc, 15, 0, -15, 11, source.dc, 1, 0, 21, 7, SRCCOPY));
  HRGN clip = CreateRectRgn(2, 1, 5, 4);
  HRGN second = CreateRectRgn(9, 6, 14, 10);
  CombineRgn(clip, clip, second, RGN_OR);
  // SelectClipRgn takes a copy, so the test still owns both regions and deletes them at the end.
  SelectClipRgn(clipped.dc, clip);
  EXPECT_TRUE(StretchBlt(clipped.dc, 15, 0, -15, 11, source.dc, 1, 0, 21, 7, SRCCOPY));
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      // Regions leave out their right and bottom edges, hence the strict upper bounds: the first
      // piece is x 2 to 4, y 1 to 3.
      const bool inside = (x >= 2 && x < 5 && y >= 1 && y < 4) || (x >= 9 && x < 14 && y >= 6 && y < 10);
      EXPECT_EQ(clipped.At(x, y) & 0xFFFFFF, inside ? whole.At(x, y) & 0xFFFFFF : 0u) << x << "," << y;
    }
  DeleteObject(clip);
  DeleteObject(second);
}

TEST(AlphaBlendTest, ConstantAndPerPixelAlpha) {
  // With AC_SRC_ALPHA the source colours are already multiplied by the alpha in the top byte, so
  // 0x80808080 is half-transparent white, and it gives white again over white.
  struct Case {
    std::uint32_t src, dst;
    BYTE constant;
    BYTE format;
    std::uint32_t expected;  // colour channels
  } cases[] = {
      {0x00FFFFFF, 0x000000, 128, 0, 0x808080},             // (255 * 128) / 255
      {0x00000000, 0xFFFFFF, 255, 0, 0x000000},             // opaque constant copies
      {0x80808080, 0xFFFFFF, 255, AC_SRC_ALPHA, 0xFFFFFF},  // 128 + 255 * 127 / 255
      {0x80808080, 0x000000, 255, AC_SRC_ALPHA, 0x808080},
      {0x00000000, 0x123456, 255, AC_SRC_ALPHA, 0x123456},  // fully transparent source
      {0xFF402010, 0x000000, 0, AC_SRC_ALPHA, 0x000000},    // constant 0 hides everything
  };
  for (const auto& c : cases) {
    DibCanvas source(1, 1), dest(1, 1);
    source.bits[0] = c.src;
    dest.bits[0] = c.dst;
    BLENDFUNCTION blend{AC_SRC_OVER, 0, c.constant, c.format};
    EXPECT_TRUE(AlphaBlend(dest.dc, 0, 0, 1, 1, source.dc, 0, 0, 1, 1, blend));
    EXPECT_EQ(dest.At(0, 0), c.expected) << std::hex << c.src << " over " << c.dst;
  }
}

TEST(AlphaBlendTest, RefusesSourceOutsideItsBitmapAndNegativeSizes) {
  DibCanvas source(2, 2), dest(2, 2);
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, 0};
  // A 2 by 2 source rectangle starting at (1, 1) would reach column and row 2, past the bitmap's
  // last index of 1.
  EXPECT_FALSE(AlphaBlend(dest.dc, 0, 0, 2, 2, source.dc, 1, 1, 2, 2, blend));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Unlike StretchBlt, a negative width does not mirror here.
  EXPECT_FALSE(AlphaBlend(dest.dc, 0, 0, -2, 2, source.dc, 0, 0, 2, 2, blend));
  // The rectangles are valid again, so only the operation, which is not AC_SRC_OVER, can cause the
  // refusal.
  blend.BlendOp = 1;
  EXPECT_FALSE(AlphaBlend(dest.dc, 0, 0, 2, 2, source.dc, 0, 0, 2, 2, blend));
}

TEST(TransparentBltTest, SkipsTheKeyColour) {
  DibCanvas source(3, 1), dest(3, 1, 0x777777);
  source.bits[0] = 0xFF00FF;
  source.bits[1] = 0x010203;
  source.bits[2] = 0xFF00FF;
  // A COLORREF keeps red in the low byte while the pixels keep it in the third; this key reads
  // 0xFF00FF in both orders.
  EXPECT_TRUE(TransparentBlt(dest.dc, 0, 0, 3, 1, source.dc, 0, 0, 3, 1, RGB(255, 0, 255)));
  EXPECT_EQ(dest.At(0, 0), 0x777777u);
  EXPECT_EQ(dest.At(1, 0), 0x010203u);
  EXPECT_EQ(dest.At(2, 0), 0x777777u);
}

TEST(GradientTest, HorizontalRectangleRunsFromTheFirstColourTowardsTheSecond) {
  DibCanvas canvas(4, 2);
  // Channels are 16-bit and the right edge at x = 4 is excluded, so red never reaches 0xFF: x = 1
  // gives 0x3FC0, stored as 0x3F, and x = 3 gives 0xBF40, stored as 0xBF.
  TRIVERTEX v[2] = {{0, 0, 0x0000, 0, 0, 0xFF00}, {4, 2, 0xFF00, 0, 0, 0xFF00}};
  GRADIENT_RECT rect{0, 1};
  EXPECT_TRUE(GradientFill(canvas.dc, v, 2, &rect, 1, GRADIENT_FILL_RECT_H));
  // red = 0xFF00 * x / 4, high byte
  EXPECT_EQ(canvas.bits[0], 0xFF000000u);
  EXPECT_EQ(canvas.bits[1], 0xFF3F0000u);
  EXPECT_EQ(canvas.bits[2], 0xFF7F0000u);
  EXPECT_EQ(canvas.bits[3], 0xFFBF0000u);
  EXPECT_EQ(canvas.bits[7], 0xFFBF0000u);
  // Index 5 lies beyond the two vertices passed.
  GRADIENT_RECT bad{0, 5};
  EXPECT_FALSE(GradientFill(canvas.dc, v, 2, &bad, 1, GRADIENT_FILL_RECT_V));
}

TEST(DibTransferTest, GetDIBitsDescribesAndConvertsRows) {
  DibCanvas canvas(3, 2);
  canvas.bits[0] = 0x112233;  // top-left
  canvas.bits[5] = 0x445566;  // bottom-right
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(canvas.dc, OBJ_BITMAP));
  // With no buffer and a zero bit count, the call only fills in the header. The positive height it
  // reports makes the next copy bottom-up.
  EXPECT_EQ(GetDIBits(canvas.dc, bitmap, 0, 2, nullptr, &info, DIB_RGB_COLORS), 2);
  EXPECT_EQ(info.bmiHeader.biWidth, 3);
  EXPECT_EQ(info.bmiHeader.biHeight, 2);
  EXPECT_EQ(info.bmiHeader.biBitCount, 32);
  // Ask for a bottom-up 24-bit copy: rows padded to 12 bytes, the bottom row first.
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> bytes(24, 0xEE);
  EXPECT_EQ(GetDIBits(canvas.dc, bitmap, 0, 2, bytes.data(), &info, DIB_RGB_COLORS), 2);
  EXPECT_EQ(info.bmiHeader.biSizeImage, 24u);
  // Pixel 2 of the bottom row starts at byte 2 * 3 = 6, stored blue, green, red. The top row
  // begins at byte 12.
  EXPECT_EQ(bytes[6], 0x66);
  EXPECT_EQ(bytes[7], 0x55);
  EXPECT_EQ(bytes[8], 0x44);
  EXPECT_EQ(bytes[12], 0x33);
  EXPECT_EQ(bytes[13], 0x22);
  EXPECT_EQ(bytes[14], 0x11);
  // And write a one-line monochrome DIB back with its colour table.
  struct {
    // Height -1 marks the rows as top-down. RGBQUAD starts with blue, so entry 0 is red and entry
    // 1 is blue.
    BITMAPINFOHEADER h;
    RGBQUAD colors[2];
  } mono{{sizeof(BITMAPINFOHEADER), 3, -1, 1, 1, BI_RGB, 0, 0, 0, 2, 0}, {{0, 0, 255, 0}, {255, 0, 0, 0}}};
  // The highest bit is the leftmost pixel, and the row is padded to four bytes.
  std::uint8_t row[4] = {0xA0, 0, 0, 0};  // 1 0 1
  EXPECT_EQ(SetDIBits(canvas.dc, bitmap, 0, 1, row, reinterpret_cast<BITMAPINFO*>(&mono), DIB_RGB_COLORS), 1);
  EXPECT_EQ(canvas.At(0, 0), 0x0000FFu);
  EXPECT_EQ(canvas.At(1, 0), 0xFF0000u);
  EXPECT_EQ(canvas.At(2, 0), 0x0000FFu);
}

TEST(DibTransferTest, StretchDIBitsReadsBottomUpSources) {
  DibCanvas canvas(2, 2);
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 2, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::uint32_t pixels[4] = {0xB0, 0xB1, 0xA0, 0xA1};  // bottom row first in memory
  EXPECT_EQ(StretchDIBits(canvas.dc, 0, 0, 2, 2, 0, 0, 2, 2, pixels, &info, DIB_RGB_COLORS, SRCCOPY), 2);
  // The top-left pixel comes from `pixels[2]`, the start of the second row in memory.
  EXPECT_EQ(canvas.bits[0], 0xA0u);
  EXPECT_EQ(canvas.bits[3], 0xB1u);
  // An 8-bit source names its colours through the table after its header.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[2];
  } indexed{{sizeof(BITMAPINFOHEADER), 2, 2, 1, 8, BI_RGB, 0, 0, 0, 2, 0}, {{0x30, 0x20, 0x10, 0}, {0, 0, 0xFF, 0}}};
  // Two one-byte pixels are padded to four bytes a row, so the top row starts at index 4.
  std::uint8_t indices[8] = {1, 0, 0, 0, 0, 1, 0, 0};  // bottom row: 1 0; top row: 0 1
  EXPECT_EQ(StretchDIBits(canvas.dc, 0, 0, 2, 2, 0, 0, 2, 2, indices, reinterpret_cast<BITMAPINFO*>(&indexed),
                          DIB_RGB_COLORS, SRCCOPY),
            2);
  EXPECT_EQ(canvas.At(0, 0), 0x102030u);
  EXPECT_EQ(canvas.At(1, 0), 0xFF0000u);
  EXPECT_EQ(canvas.At(0, 1), 0xFF0000u);
  // A depth the layer does not draw is refused.
  info.bmiHeader.biBitCount = 4;
  EXPECT_EQ(StretchDIBits(canvas.dc, 0, 0, 2, 2, 0, 0, 2, 2, pixels, &info, DIB_RGB_COLORS, SRCCOPY), 0);
}

}  // namespace
