/*
 * Runs fills, blits, pixel writes and region fills on bitmaps a few pixels across and checks the
 * exact pixels they leave. A test draws through a canvas's dc, then reads the same canvas with At,
 * bits, Picture or Letters; the last two give rows of text, so a wrong pixel shows by its place.
 * Colours come in two orders: RGB(r, g, b) keeps red in the low byte, while canvas values read
 * 0xRRGGBB.
 */
#include <gtest/gtest.h>

#include "platform/gdi/tests/GdiTestSupport.h"
#include "platform/gdi/userdraw.h"

namespace {

using qmv::gdi_test::DibCanvas;
using qmv::gdi_test::Rows;

TEST(FillTest, RectanglesExcludeTheirRightAndBottomEdges) {
  DibCanvas canvas(6, 5, 0xFFFFFF);
  // Right and bottom lie outside: (1,1)-(4,3) fills columns 1 to 3 of rows 1 and 2, six pixels.
  RECT r{1, 1, 4, 3};
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  EXPECT_EQ(FillRect(canvas.dc, &r, black), 1);
  RECT frame{0, 0, 6, 5};
  HBRUSH grey = CreateSolidBrush(RGB(0x80, 0x80, 0x80));
  FrameRect(canvas.dc, &frame, grey);
  EXPECT_EQ(canvas.Picture(0x000000), Rows({"......", ".###..", ".###..", "......", "......"}));
  EXPECT_EQ(canvas.Picture(0x808080), Rows({"######", "#....#", "#....#", "#....#", "######"}));
  // An empty rectangle draws nothing; an inverted one fills its normalised extent.
  RECT empty{3, 3, 3, 4}, inverted{4, 4, 2, 2};
  FillRect(canvas.dc, &empty, grey);
  EXPECT_EQ(canvas.At(3, 3), 0xFFFFFFu);
  // (4,4)-(2,2) is taken as (2,2)-(4,4): columns 2 and 3 of rows 2 and 3 turn grey, two of those
  // pixels having been black.
  FillRect(canvas.dc, &inverted, grey);
  EXPECT_EQ(canvas.Picture(0x808080), Rows({"######", "#....#", "#.##.#", "#.##.#", "######"}));
  DeleteObject(grey);
}

TEST(FillTest, SystemColourIndexWorksAsABrush) {
  DibCanvas canvas(2, 1);
  RECT r{0, 0, 2, 1};
  // A system colour can stand in for a brush handle as its index plus one; the one keeps index 0
  // apart from a null handle.
  FillRect(canvas.dc, &r, reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_HIGHLIGHT + 1)));
  EXPECT_EQ(canvas.At(0, 0), 0x0078D7u);
  HBRUSH brush = GetSysColorBrush(COLOR_BTNFACE);
  EXPECT_TRUE(DeleteObject(brush));  // a no-op: the brush stays usable
  FillRect(canvas.dc, &r, brush);
  EXPECT_EQ(canvas.At(1, 0), 0xF0F0F0u);
}

TEST(FillTest, HatchBrushLeavesGapsInTransparentMode) {
  DibCanvas canvas(8, 8, 0x123456);
  HBRUSH hatch = CreateHatchBrush(HS_HORIZONTAL, RGB(255, 0, 0));
  SetBkColor(canvas.dc, RGB(0, 0, 255));
  RECT r{0, 0, 8, 8};
  SetBkMode(canvas.dc, TRANSPARENT);
  FillRect(canvas.dc, &r, hatch);
  int red = 0, untouched = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      red += canvas.At(x, y) == 0xFF0000;
      untouched += canvas.At(x, y) == 0x123456;
    }
  }
  EXPECT_EQ(red, 8);  // one line of the 8 x 8 cell
  EXPECT_EQ(untouched, 56);
  SetBkMode(canvas.dc, OPAQUE);
  // OPAQUE fills the gaps with the background colour, while the line's 8 pixels are painted red
  // again, hence 56 blue and not 64.
  FillRect(canvas.dc, &r, hatch);
  int blue = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) blue += canvas.At(x, y) == 0x0000FF;
  EXPECT_EQ(blue, 56);
  DeleteObject(hatch);
}

TEST(BlitTest, RasterOperationsCombineSourcePatternAndDestination) {
  // Source 0x0F0F0F, destination 0x333333, brush 0x550055 (as pixel values).
  struct Case {
    // The operation combines the values bit by bit. SRCERASE is source AND NOT destination: 0x0F &
    // ~0x33 = 0x0C. PATINVERT is brush XOR destination: 0x55 ^ 0x33 = 0x66 and 0x00 ^ 0x33 = 0x33,
    // so 0x663366. MERGECOPY is brush AND source.
    DWORD rop;
    std::uint32_t expected;
  } cases[] = {
      {SRCCOPY, 0x0F0F0F},    {SRCPAINT, 0x3F3F3F},  {SRCAND, 0x030303},    {SRCINVERT, 0x3C3C3C},
      {NOTSRCCOPY, 0xF0F0F0}, {DSTINVERT, 0xCCCCCC}, {PATCOPY, 0x550055},   {PATINVERT, 0x663366},
      {BLACKNESS, 0x000000},  {WHITENESS, 0xFFFFFF}, {MERGECOPY, 0x050005}, {SRCERASE, 0x0C0C0C},
  };
  for (const auto& c : cases) {
    DibCanvas source(2, 2, 0x0F0F0F), dest(2, 2, 0x333333);
    HBRUSH brush = CreateSolidBrush(RGB(0x55, 0x00, 0x55));
    HGDIOBJ old = SelectObject(dest.dc, brush);
    EXPECT_TRUE(BitBlt(dest.dc, 0, 0, 2, 2, source.dc, 0, 0, c.rop)) << std::hex << c.rop;
    EXPECT_EQ(dest.At(1, 1), c.expected) << std::hex << c.rop;
    SelectObject(dest.dc, old);
    DeleteObject(brush);
  }
}

TEST(BlitTest, OverlappingCopyWithinOneBitmapMovesPixelsIntact) {
  DibCanvas canvas(5, 1);
  for (int x = 0; x < 5; ++x) canvas.bits[x] = static_cast<std::uint32_t>(x + 1);
  // 1 2 3 4 5 becomes 1 1 2 3 4. Copying left to right in place would read pixels already
  // overwritten and spread the first 1 along the row, which the check of bits[2] catches.
  EXPECT_TRUE(BitBlt(canvas.dc, 1, 0, 4, 1, canvas.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(canvas.bits[0], 1u);
  EXPECT_EQ(canvas.bits[1], 1u);
  EXPECT_EQ(canvas.bits[2], 2u);
  EXPECT_EQ(canvas.bits[4], 4u);
}

TEST(BlitTest, CopyIsClippedToSourceAndDestination) {
  DibCanvas source(3, 3, 0xAAAAAA), dest(4, 4, 0);
  // The copy below asks for 4 x 4 pixels from source (0, 1), where 3 x 2 exist. They would land on
  // columns 1 to 3 of rows 2 and 3; this clip takes away column 3.
  IntersectClipRect(dest.dc, 0, 0, 3, 4);
  // Source rows beyond its bottom are not drawn.
  BitBlt(dest.dc, 1, 2, 4, 4, source.dc, 0, 1, SRCCOPY);
  EXPECT_EQ(dest.Picture(0xAAAAAA), Rows({"....", "....", ".##.", ".##."}));
}

TEST(BlitTest, MonochromeConvertsThroughTextAndBackgroundColours) {
  // Colour to monochrome: the source's background colour becomes 1 (white).
  DibCanvas colour(3, 1, 0x00FF00);
  colour.bits[1] = 0xFF0000;
  HDC monoDc = CreateCompatibleDC(nullptr);
  HBITMAP mono = CreateBitmap(3, 1, 1, 1, nullptr);
  SelectObject(monoDc, mono);
  SetBkColor(colour.dc, RGB(0, 255, 0));
  BitBlt(monoDc, 0, 0, 3, 1, colour.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(monoDc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(monoDc, 1, 0), RGB(0, 0, 0));
  // Monochrome to colour: 0 takes the text colour, 1 the background colour.
  DibCanvas back(3, 1);
  // In this direction the destination DC supplies both colours, whereas the copy to monochrome
  // above took the background colour from its source DC.
  SetTextColor(back.dc, RGB(0x11, 0x22, 0x33));
  SetBkColor(back.dc, RGB(0x44, 0x55, 0x66));
  BitBlt(back.dc, 0, 0, 3, 1, monoDc, 0, 0, SRCCOPY);
  EXPECT_EQ(back.At(0, 0), 0x445566u);
  EXPECT_EQ(back.At(1, 0), 0x112233u);
  // The bitmap is still selected, and a selected bitmap cannot be deleted, so the DC goes first.
  DeleteDC(monoDc);
  DeleteObject(mono);
}

TEST(BlitTest, PatBltUsesTheBrushAndRejectsSourceOperations) {
  DibCanvas canvas(4, 2, 0x0000FF);
  HBRUSH brush = CreateSolidBrush(RGB(0xFF, 0, 0));
  SelectObject(canvas.dc, brush);
  // From x = 3 a width of -2 covers columns 1 and 2, not column 3 itself. Blue 0x0000FF XOR red
  // 0xFF0000 gives 0xFF00FF.
  EXPECT_TRUE(PatBlt(canvas.dc, 3, 0, -2, 2, PATINVERT));  // negative width runs left
  EXPECT_EQ(canvas.Picture(0xFF00FF), Rows({".##.", ".##."}));
  EXPECT_FALSE(PatBlt(canvas.dc, 0, 0, 1, 1, SRCCOPY));
  // A null brush paints nothing, yet the call succeeds. Selecting it also releases the red brush
  // for DeleteObject below.
  SelectObject(canvas.dc, GetStockObject(NULL_BRUSH));
  EXPECT_TRUE(PatBlt(canvas.dc, 0, 0, 4, 2, PATCOPY));
  EXPECT_EQ(canvas.At(0, 0), 0x0000FFu);
  DeleteObject(brush);
}

TEST(PixelTest, SetPixelObeysClipAndRop2) {
  DibCanvas canvas(3, 1, 0x0F0F0F);
  EXPECT_EQ(SetPixel(canvas.dc, 0, 0, RGB(0x12, 0x34, 0x56)), RGB(0x12, 0x34, 0x56));
  EXPECT_EQ(canvas.At(0, 0), 0x123456u);
  SetROP2(canvas.dc, R2_XORPEN);
  SetPixel(canvas.dc, 1, 0, RGB(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(canvas.At(1, 0), 0xF0F0F0u);
  ExcludeClipRect(canvas.dc, 2, 0, 3, 1);
  EXPECT_EQ(SetPixel(canvas.dc, 2, 0, 0), static_cast<COLORREF>(-1));
  EXPECT_EQ(GetPixel(canvas.dc, 2, 0), CLR_INVALID);
  EXPECT_EQ(GetPixel(canvas.dc, 5, 0), CLR_INVALID);
}

TEST(RegionFillTest, FillAndInvertRegions) {
  DibCanvas canvas(5, 3, 0);
  HRGN a = CreateRectRgn(0, 0, 3, 2), b = CreateRectRgn(2, 1, 5, 3);
  // The rectangles share one pixel, (2, 1), and XOR drops it, which makes the hole in the second
  // row. Inverting b later fills that hole and blackens b's other five pixels.
  CombineRgn(a, a, b, RGN_XOR);
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  EXPECT_TRUE(FillRgn(canvas.dc, a, white));
  EXPECT_EQ(canvas.Picture(0xFFFFFF), Rows({"###..", "##.##", "..###"}));
  EXPECT_TRUE(InvertRgn(canvas.dc, b));
  EXPECT_EQ(canvas.Picture(0xFFFFFF), Rows({"###..", "###..", "....."}));
  DeleteObject(a);
  DeleteObject(b);
}

}  // namespace

namespace {

// Each pixel as a letter: its colour's place in `palette`, '.' for others.
std::string Letters(const DibCanvas& canvas, std::initializer_list<std::uint32_t> palette) {
  std::string out;
  for (int y = 0; y < canvas.height; ++y) {
    for (int x = 0; x < canvas.width; ++x) {
      char c = '.';
      int i = 0;
      for (std::uint32_t p : palette) {
        // The loop runs on after a match, so a colour listed twice takes the letter of its last
        // place.
        if (canvas.At(x, y) == p) c = static_cast<char>('a' + i);
        ++i;
      }
      out += c;
    }
    out += '\n';
  }
  return out;
}

}  // namespace

// Copies through a world transform: a turn takes each source pixel where the
// transform takes its square, a scale stretches the copy as StretchBlt
// would, and a source that turns has no rectangle to give.
TEST(BlitTest, CopiesGoThroughTheDestinationsWorldTransform) {
  DibCanvas source(3, 2);
  const std::uint32_t a = 0xFF0000, b = 0x00FF00, c = 0x0000FF, d = 0xFFFF00, e = 0x00FFFF, f = 0xFF00FF;
  const std::uint32_t pixels[] = {a, b, c, d, e, f};
  std::copy(std::begin(pixels), std::end(pixels), source.bits);
  // On a black destination SRCPAINT, an OR, must give the same picture as SRCCOPY, so one
  // expectation serves both.
  for (DWORD rop : {SRCCOPY, SRCPAINT}) {
    SCOPED_TRACE(rop);
    DibCanvas dest(6, 5, 0);
    SetGraphicsMode(dest.dc, GM_ADVANCED);
    // A pixel is a unit square, so pixel (x, y) lands on pixel (3 - y, 1 + x): the square of a,
    // (0,0)-(1,1), maps to x 3 to 4 and y 1 to 2.
    const XFORM quarter{0, 1, -1, 0, 4, 1};  // (x, y) -> (4 - y, 1 + x)
    ASSERT_TRUE(SetWorldTransform(dest.dc, &quarter));
    EXPECT_TRUE(BitBlt(dest.dc, 0, 0, 3, 2, source.dc, 0, 0, rop));
    // Source row 0 becomes column 3, row 1 column 2, top to bottom.
    EXPECT_EQ(Letters(dest, {a, b, c, d, e, f}), Rows({"......", "..da..", "..eb..", "..fc..", "......"}));
  }

  DibCanvas stretched(8, 4, 0), plain(8, 4, 0);
  SetGraphicsMode(stretched.dc, GM_ADVANCED);
  // (x, y) -> (2x + 1, 2y) takes the 3 x 2 copy to device (1,0)-(7,4), the rectangle that the
  // plain StretchBlt below names outright.
  const XFORM twice{2, 0, 0, 2, 1, 0};
  ASSERT_TRUE(SetWorldTransform(stretched.dc, &twice));
  EXPECT_TRUE(BitBlt(stretched.dc, 0, 0, 3, 2, source.dc, 0, 0, SRCCOPY));
  EXPECT_TRUE(StretchBlt(plain.dc, 1, 0, 6, 4, source.dc, 0, 0, 3, 2, SRCCOPY));
  EXPECT_EQ(Letters(stretched, {a, b, c, d, e, f}), Rows({".aabbcc.", ".aabbcc.", ".ddeeff.", ".ddeeff."}));
  EXPECT_EQ(Letters(stretched, {a, b, c, d, e, f}), Letters(plain, {a, b, c, d, e, f}));

  // A turned StretchBlt: the 3 x 2 source over a 3 x 4 logical area.
  DibCanvas turnedStretch(7, 5, 0);
  SetGraphicsMode(turnedStretch.dc, GM_ADVANCED);
  const XFORM quarter{0, 1, -1, 0, 5, 1};  // (x, y) -> (5 - y, 1 + x)
  ASSERT_TRUE(SetWorldTransform(turnedStretch.dc, &quarter));
  // Four logical rows for two source rows make each source row two high. Row 0 covers y 0 to 2,
  // which turns into x 3 to 5; row 1 covers y 2 to 4, which turns into x 1 to 3.
  EXPECT_TRUE(StretchBlt(turnedStretch.dc, 0, 0, 3, 4, source.dc, 0, 0, 3, 2, SRCCOPY));
  EXPECT_EQ(Letters(turnedStretch, {a, b, c, d, e, f}), Rows({".......", ".ddaa..", ".eebb..", ".ffcc..", "......."}));

  DibCanvas untouched(4, 4, 0);
  SetGraphicsMode(source.dc, GM_ADVANCED);
  ASSERT_TRUE(SetWorldTransform(source.dc, &quarter));
  EXPECT_FALSE(BitBlt(untouched.dc, 0, 0, 3, 2, source.dc, 0, 0, SRCCOPY));
  EXPECT_FALSE(StretchBlt(untouched.dc, 0, 0, 3, 2, source.dc, 0, 0, 3, 2, SRCCOPY));
  EXPECT_EQ(untouched.Picture(0), Rows({"####", "####", "####", "####"}));
}

// A mirrored DC copies a bitmap turned round into the mirrored rectangle,
// unless the layout keeps bitmaps' orientation or the copy says
// NOMIRRORBITMAP; two mirrored sides copy it as it is.
TEST(BlitTest, AMirroredLayoutTurnsBitmapsRoundUnlessTheirOrientationIsKept) {
  DibCanvas source(2, 1);
  source.bits[0] = 0xFF0000;
  source.bits[1] = 0x0000FF;
  struct Case {
    // On a 10 pixel wide bitmap LAYOUT_RTL puts logical columns 0 and 1 at device columns 9 and 8.
    // Turned round, red from source column 0 ends at 9 and blue at 8, read as "br"; with
    // orientation kept the same place reads "rb".
    DWORD layout, sourceLayout, rop;
    const char* picture;  // r red, b blue
  } cases[] = {
      {LAYOUT_RTL, 0, SRCCOPY, "........br"},
      {LAYOUT_RTL | LAYOUT_BITMAPORIENTATIONPRESERVED, 0, SRCCOPY, "........rb"},
      {LAYOUT_RTL, 0, SRCCOPY | NOMIRRORBITMAP, "........rb"},
      {LAYOUT_RTL, LAYOUT_RTL, SRCCOPY, "........rb"},
      {0, 0, SRCCOPY, "rb........"},
  };
  for (const Case& c : cases) {
    for (bool stretch : {false, true}) {
      SCOPED_TRACE(std::string(c.picture) + (stretch ? " stretched" : ""));
      DibCanvas dest(10, 1, 0);
      SetLayout(dest.dc, c.layout);
      SetLayout(source.dc, c.sourceLayout);
      // A mirrored source of its own width reads its two pixels turned round.
      if (stretch) {
        EXPECT_TRUE(StretchBlt(dest.dc, 0, 0, 2, 1, source.dc, 0, 0, 2, 1, c.rop));
      } else {
        EXPECT_TRUE(BitBlt(dest.dc, 0, 0, 2, 1, source.dc, 0, 0, c.rop));
      }
      std::string got;
      for (int x = 0; x < 10; ++x) got += dest.At(x, 0) == 0xFF0000 ? 'r' : dest.At(x, 0) == 0x0000FF ? 'b' : '.';
      EXPECT_EQ(got, c.picture);
    }
  }
  SetLayout(source.dc, 0);
}
