/*
 * Checks glyph outlines from their path points to the finished coverage plane. AddGlyphOutline or
 * EndPath fills the path, BuildOutline turns it into spans and Rasterize into a plane, in that
 * order. The plane's sum is then compared with FreeType's own rendering, or the GDI route's sum
 * with the font route's. Other tests look at the path itself: its point types, offsets and
 * direction, and what spaces and unknown names leave behind. Path coordinates are in 1/64 pixel
 * with y growing downwards.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cwchar>

#include "subtitles/subpic/tests/RasterizerTestFonts.h"
#include "subtitles/subpic/tests/RasterizerTestShapes.h"

using namespace rastertest;

namespace {

// FreeType's own anti-aliased rendering of `ch` at `pixels` per em, as
// coverage in 1/64 of a pixel.
double FreeTypeCoverage(wchar_t ch, int pixels) {
  FT_Library library;
  FT_Init_FreeType(&library);
  FT_Face face;
  FT_New_Face(library, kDejaVuSans, 0, &face);
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
  // Hinting would move the outline onto the pixel grid and an embedded bitmap would replace it,
  // and either would change the area being compared.
  FT_Load_Char(face, ch, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER);
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  double sum = 0;
  // Rows are pitch bytes apart, which can be more than width. The bitmap belongs to the face's
  // glyph slot, so it has to be summed before FT_Done_Face.
  for (unsigned y = 0; y < bitmap.rows; ++y)
    for (unsigned x = 0; x < bitmap.width; ++x) sum += bitmap.buffer[y * bitmap.pitch + x];
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  // FreeType gives a full pixel 255 and the planes give it 64, hence the scale.
  return sum * 64 / 255;
}

}  // namespace

TEST(RasterizerGlyph, DejaVuGlyphsCoverWhatFreeTypeRenders) {
  for (int pixels : {24, 64, 108}) {
    CGlyphFontMap fonts;
    ASSERT_TRUE(AddDejaVu(fonts, L"DejaVu Sans", pixels));
    for (wchar_t ch : std::wstring(L"AgW&@ßé")) {
      Rasterizer r;
      ASSERT_TRUE(r.AddGlyphOutline(true, L"DejaVu Sans", static_cast<std::uint16_t>(ch), 0, fonts));
      ASSERT_TRUE(r.BuildOutline());
      ASSERT_TRUE(r.Rasterize(0, 0, 0, 0));
      const double ours = static_cast<double>(PlaneSum(r.overlayData->bodyPlane, *r.overlayData));
      const double reference = FreeTypeCoverage(ch, pixels);
      // The sums compare total area, not position, and the two rasterizers round edge pixels
      // differently, so one percent is allowed.
      EXPECT_NEAR(ours, reference, reference * 0.01) << static_cast<int>(ch) << " at " << pixels;
    }
  }
}

TEST(RasterizerGlyph, SpacesSucceedEmptyAndUnknownFacesFail) {
  CGlyphFontMap fonts;
  ASSERT_TRUE(AddDejaVu(fonts, L"DejaVu Sans", 32));
  Rasterizer r;
  // A space is a success without points, so text can go on past it, while the calls below fail and
  // must also leave the path empty.
  EXPECT_TRUE(r.AddGlyphOutline(true, L"DejaVu Sans", L' ', 0, fonts));
  EXPECT_EQ(r.pathPointCount, 0);
  // A visible character whose glyph has no outline.
  EXPECT_FALSE(r.AddGlyphOutline(true, L"DejaVu Sans", 0x200B, 0, fonts));
  // Names are compared exactly.
  EXPECT_FALSE(r.AddGlyphOutline(true, L"dejavu sans", L'A', 0, fonts));
  EXPECT_EQ(r.pathPointCount, 0);
}

TEST(RasterizerGlyph, TwoCallsPutTwoCharactersSideBySide) {
  CGlyphFontMap fonts;
  ASSERT_TRUE(AddDejaVu(fonts, L"DejaVu Sans", 32));
  Rasterizer one;
  ASSERT_TRUE(one.AddGlyphOutline(true, L"DejaVu Sans", L'l', 0, fonts));
  const int single = one.pathPointCount;
  LONG maxX = 0;
  for (const POINT& p : one.pathPoints) maxX = std::max(maxX, p.x);

  Rasterizer two;
  const int advance = 32 * 64;  // one em to the right, in path units
  ASSERT_TRUE(two.AddGlyphOutline(true, L"DejaVu Sans", L'l', 0, fonts));
  // true starts a new path and false appends to it. The last number shifts the new points to the
  // right, here by 32 * 64 = 2048.
  ASSERT_TRUE(two.AddGlyphOutline(false, L"DejaVu Sans", L'l', advance, fonts));
  ASSERT_EQ(two.pathPointCount, 2 * single);
  for (int i = 0; i < single; ++i) {
    EXPECT_EQ(two.pathPoints[single + i].x, two.pathPoints[i].x + advance);
    EXPECT_EQ(two.pathPoints[single + i].y, two.pathPoints[i].y);
  }
  ASSERT_TRUE(two.BuildOutline());
  // Two separate strokes on each row through them.
  int rowsWithTwo = 0;
  std::map<std::int64_t, int> perRow;
  for (const SpanRun& run : Runs(two.outlineData->outline)) ++perRow[run.row];
  for (auto& [row, count] : perRow) rowsWithTwo += count == 2;
  // Outline rows are 1/8 pixel high, so 100 rows are 12.5 pixels of the letter's height. The
  // strokes stay apart because the glyph's rightmost point lies left of advance.
  EXPECT_GT(rowsWithTwo, 100);
  EXPECT_LT(maxX, advance);
}

TEST(RasterizerGlyph, QuadraticGlyphsBecomeCubicGroupsFlippedAboutTheAscent) {
  CGlyphFontMap fonts;
  ASSERT_TRUE(AddDejaVu(fonts, L"DejaVu Sans", 32));
  Rasterizer r;
  ASSERT_TRUE(r.AddGlyphOutline(true, L"DejaVu Sans", L'o', 0, fonts));
  int beziers = 0, moves = 0;
  for (BYTE type : r.pathTypes) {
    // Comparing the whole byte also rules out PT_CLOSEFIGURE flags and straight lines in this
    // glyph.
    EXPECT_TRUE(type == PT_MOVETO || type == PT_BEZIERTO) << static_cast<int>(type);
    beziers += type == PT_BEZIERTO;
    moves += type == PT_MOVETO;
  }
  EXPECT_EQ(moves, 2) << "the outer and the inner contour";
  // A cubic segment takes three points: two controls and its end.
  EXPECT_EQ(beziers % 3, 0);
  // y grows downwards from the top of the cell: an 'o' lies in its lower half.
  const int ascent = fonts.Find(L"DejaVu Sans")->ascent;
  for (const POINT& p : r.pathPoints) {
    EXPECT_GT(p.y, ascent / 4);
    // The baseline is at y = ascent, and a round letter dips slightly below it, so one pixel (64
    // units) is allowed.
    EXPECT_LE(p.y, ascent + 64);
  }
}

TEST(RasterizerGlyph, TheNameHashIsFnv1aOverUtf16LittleEndianBytes) {
  // FNV-1a of the bytes 'A' 0x00: offset basis, xor 0x41, multiply, xor 0, multiply.
  std::uint64_t h = 0xcbf29ce484222325ull;
  h = (h ^ 0x41) * 0x100000001b3ull;
  // The zero high byte leaves h unchanged in the xor, but its multiplication still counts. The
  // products wrap modulo 2^64.
  h = (h ^ 0x00) * 0x100000001b3ull;
  EXPECT_EQ(GlyphNameHash()(L"A"), static_cast<std::size_t>(h));
  EXPECT_EQ(GlyphCodeHash()(0x0041), static_cast<std::size_t>(h));
}

TEST(RasterizerGlyph, EndPathTakesGdiTextPathsThatMatchTheGlyphOutlines) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  LOGFONTW lf{};
  // A negative height asks GDI for the em size. A positive one would set the cell height and give
  // smaller glyphs than AddDejaVu does.
  lf.lfHeight = -32 * 64;  // 32 pixels per em, in path units of 1/64 pixel
  lf.lfWeight = FW_NORMAL;
  wcscpy(lf.lfFaceName, L"DejaVu Sans");
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, font);

  Rasterizer gdi;
  // An empty path appends nothing and succeeds.
  ASSERT_TRUE(BeginPath(dc));
  EXPECT_TRUE(gdi.EndPath(dc, 0));
  EXPECT_EQ(gdi.pathPointCount, 0);
  ASSERT_TRUE(BeginPath(dc));
  ASSERT_TRUE(TextOutW(dc, 0, 0, L"&", 1));
  ASSERT_TRUE(gdi.EndPath(dc, 1000));
  // Makes sure that the loop below has points to test; with none, minX would stay INT_MAX and
  // pass.
  ASSERT_GT(gdi.pathPointCount, 10);
  LONG minX = INT_MAX;
  for (const POINT& p : gdi.pathPoints) minX = std::min(minX, p.x);
  EXPECT_GE(minX, 1000) << "the offset moves every point";
  ASSERT_TRUE(gdi.BuildOutline());
  ASSERT_TRUE(gdi.Rasterize(0, 0, 0, 0));
  const double fromGdi = static_cast<double>(PlaneSum(gdi.overlayData->bodyPlane, *gdi.overlayData));

  CGlyphFontMap fonts;
  ASSERT_TRUE(AddDejaVu(fonts, L"DejaVu Sans", 32));
  Rasterizer glyph;
  ASSERT_TRUE(glyph.AddGlyphOutline(true, L"DejaVu Sans", L'&', 0, fonts));
  ASSERT_TRUE(glyph.BuildOutline());
  ASSERT_TRUE(glyph.Rasterize(0, 0, 0, 0));
  const double fromFont = static_cast<double>(PlaneSum(glyph.overlayData->bodyPlane, *glyph.overlayData));
  EXPECT_NEAR(fromGdi, fromFont, fromFont * 0.01);

  // Without an open path GDI fails, and so does EndPath.
  EXPECT_FALSE(gdi.EndPath(dc, 0));
  // A font must not be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
}
