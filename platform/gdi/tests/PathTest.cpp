/*
 * Exercises GDI paths, glyph outlines and font data against small DIB canvases whose pixels can be
 * read directly. Path tests record figures between BeginPath and EndPath, read the points back or
 * transform them, then stroke, fill or turn them into a region; painting uses a path up, so it is
 * recorded again for the next use. Glyph and font tests select a font, ask for a buffer size first
 * and fetch the data second. They rely on the Liberation and DejaVu families being installed, and
 * put a stock font back before deleting their own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/gdi/tests/FontTestSupport.h"
#include "platform/gdi/tests/GdiTestSupport.h"

namespace {

using qmv::gdi_test::DibCanvas;
using qmv::gdi_test::FontFile;
using qmv::gdi_test::RenamedFont;
using qmv::gdi_test::Rows;

// The two arrays run in parallel: types[i] tells how points[i] is reached, with PT_CLOSEFIGURE
// added on the last point of a closed figure.
struct Path {
  std::vector<POINT> points;
  std::vector<BYTE> types;
};

// A first call with no buffers gives the count, a second fills them. Without a finished path the
// count is -1: the expectation fails and an empty Path comes back, so callers assert the size
// before indexing. Reading leaves the path in the DC.
Path ReadPath(HDC dc) {
  Path p;
  int n = GetPath(dc, nullptr, nullptr, 0);
  EXPECT_GE(n, 0);
  p.points.resize(static_cast<std::size_t>(std::max(n, 0)));
  p.types.resize(p.points.size());
  if (n > 0) {
    EXPECT_EQ(GetPath(dc, p.points.data(), p.types.data(), n), n);
  }
  return p;
}

TEST(PathTest, LinesAreRecordedNotDrawn) {
  DibCanvas canvas(8, 6, 0xFFFFFF);
  EXPECT_EQ(GetPath(canvas.dc, nullptr, nullptr, 0), -1);  // no path yet
  ASSERT_TRUE(BeginPath(canvas.dc));
  MoveToEx(canvas.dc, 1, 1, nullptr);
  LineTo(canvas.dc, 5, 1);
  LineTo(canvas.dc, 5, 4);
  CloseFigure(canvas.dc);
  MoveToEx(canvas.dc, 0, 5, nullptr);
  LineTo(canvas.dc, 2, 5);
  EXPECT_EQ(GetPath(canvas.dc, nullptr, nullptr, 0), -1);  // still open
  ASSERT_TRUE(EndPath(canvas.dc));
  EXPECT_EQ(canvas.Picture(0), Rows({"........", "........", "........", "........", "........", "........"}));
  Path p = ReadPath(canvas.dc);
  ASSERT_EQ(p.points.size(), 5u);
  // Closing a figure adds a flag to its last point, not another point, so two lines plus
  // CloseFigure take three entries and the open line two.
  std::vector<BYTE> types{PT_MOVETO, PT_LINETO, PT_LINETO | PT_CLOSEFIGURE, PT_MOVETO, PT_LINETO};
  EXPECT_EQ(p.types, types);
  EXPECT_EQ(p.points[2].x, 5);
  EXPECT_EQ(p.points[2].y, 4);
  POINT small[2];
  BYTE smallTypes[2];
  // Two slots for five points is an error, not a partial copy.
  EXPECT_EQ(GetPath(canvas.dc, small, smallTypes, 2), -1);
  // Stroking draws the figures and consumes the path.
  EXPECT_TRUE(StrokePath(canvas.dc));
  // The closing edge runs back from (5,4) to (1,1) as the diagonal. The open line from (0,5) to
  // (2,5) inks columns 0 and 1, because a line leaves out its end pixel.
  EXPECT_EQ(canvas.Picture(0), Rows({"........", ".#####..", "..#..#..", "...###..", ".....#..", "##......"}));
  EXPECT_EQ(GetPath(canvas.dc, nullptr, nullptr, 0), -1);
  EXPECT_FALSE(FillPath(canvas.dc));
}

TEST(PathTest, FilledPathMatchesThePolygonFill) {
  POINT triangle[] = {{1, 1}, {9, 2}, {3, 8}};
  DibCanvas direct(10, 10, 0xFFFFFF), viaPath(10, 10, 0xFFFFFF);
  for (auto* c : {&direct, &viaPath}) {
    // Without a pen, Polygon paints its interior alone. Otherwise the direct drawing would have an
    // outline that FillPath does not add.
    SelectObject(c->dc, GetStockObject(NULL_PEN));
    SelectObject(c->dc, GetStockObject(BLACK_BRUSH));
  }
  Polygon(direct.dc, triangle, 3);
  BeginPath(viaPath.dc);
  Polygon(viaPath.dc, triangle, 3);
  EndPath(viaPath.dc);
  EXPECT_TRUE(FillPath(viaPath.dc));
  EXPECT_EQ(viaPath.Picture(0), direct.Picture(0));
  // A path turned into a region covers the same pixels.
  BeginPath(viaPath.dc);
  // FillPath has used up the first path, so the triangle is recorded again for the region.
  Polygon(viaPath.dc, triangle, 3);
  EndPath(viaPath.dc);
  HRGN region = PathToRegion(viaPath.dc);
  ASSERT_NE(region, nullptr);
  DibCanvas fromRegion(10, 10, 0xFFFFFF);
  FillRgn(fromRegion.dc, region, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(fromRegion.Picture(0), direct.Picture(0));
  // PathToRegion creates a region that belongs to the caller.
  DeleteObject(region);
}

// RoundRect records a closed figure into the path instead of drawing: from
// the top end of the right edge counterclockwise, each corner a Bezier
// quarter of the corner ellipse, in both graphics modes (the advanced one
// takes in the right and bottom edges); corners larger than the box meet
// in its middle.
TEST(PathTest, RoundRectIsRecordedAsLinesAndCornerCurves) {
  // The width and height are the full axes of the corner ellipse, so a curve reaches half of each
  // along the edges.
  struct Case {
    const char* name;
    int mode;
    RECT box;
    int width, height;
    std::vector<POINT> points;
  };
  // The same figure in both modes: the advanced one's box is a pixel smaller.
  const std::vector<POINT> tenByTen{{49, 15}, {49, 12}, {46, 10}, {43, 10}, {16, 10}, {13, 10}, {10, 12}, {10, 15},
                                    {10, 34}, {10, 37}, {13, 39}, {16, 39}, {43, 39}, {46, 39}, {49, 37}, {49, 34}};
  // Corners of 40 x 40 are cut down to the box, which spans 0 to 10 and 0 to 6. The quarters then
  // meet at x = 5 and y = 3, and the straight edges shrink to repeated points such as (5,0),
  // (5,0).
  const std::vector<POINT> wholeBox{{10, 3}, {10, 1}, {8, 0}, {5, 0}, {5, 0}, {2, 0}, {0, 1},  {0, 3},
                                    {0, 3},  {0, 5},  {2, 6}, {5, 6}, {5, 6}, {8, 6}, {10, 5}, {10, 3}};
  // For the 12 x 10 corner the half axes are 6 and 5, so the first curve runs from (49, 10 + 5) to
  // (49 - 6, 10). Its control points lie about 0.5523 of a half axis beyond the ends: 15 - 2.76
  // rounds to 12 and 43 + 3.31 to 46.
  const Case cases[] = {
      {"compatible", GM_COMPATIBLE, {10, 10, 50, 40}, 12, 10, tenByTen},
      {"advanced", GM_ADVANCED, {10, 10, 49, 39}, 12, 10, tenByTen},
      {"corners larger than the box", GM_COMPATIBLE, {0, 0, 11, 7}, 40, 40, wholeBox},
  };
  // Sixteen entries: the start, four curves of three points, and three lines. The fourth straight
  // edge, up the right side, is drawn by the close flag alone.
  const std::vector<BYTE> types{PT_MOVETO, PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO,
                                PT_LINETO, PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO,
                                PT_LINETO, PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO,
                                PT_LINETO, PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO | PT_CLOSEFIGURE};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DibCanvas canvas(60, 50, 0xFFFFFF);
    SetGraphicsMode(canvas.dc, c.mode);
    ASSERT_TRUE(BeginPath(canvas.dc));
    EXPECT_TRUE(RoundRect(canvas.dc, c.box.left, c.box.top, c.box.right, c.box.bottom, c.width, c.height));
    ASSERT_TRUE(EndPath(canvas.dc));
    int inked = 0;
    // The top byte carries no colour and is masked off, so that a change there does not count as
    // ink.
    for (int i = 0; i < 60 * 50; ++i) inked += (canvas.bits[i] & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_EQ(inked, 0);
    const Path p = ReadPath(canvas.dc);
    // This has to stop the test, since the loop below uses one index for both lists.
    ASSERT_EQ(p.points.size(), c.points.size());
    EXPECT_EQ(p.types, types);
    for (std::size_t i = 0; i < p.points.size(); ++i) {
      EXPECT_EQ(p.points[i].x, c.points[i].x) << i;
      EXPECT_EQ(p.points[i].y, c.points[i].y) << i;
    }
  }
}

TEST(PathTest, FlattenAndWidenReplaceCurves) {
  DibCanvas canvas(40, 40, 0xFFFFFF);
  BeginPath(canvas.dc);
  // The recorded curve spans x from 5 to 34 and y from 5 to 24, the right and bottom edges being
  // left out.
  Ellipse(canvas.dc, 5, 5, 35, 25);
  EndPath(canvas.dc);
  Path curved = ReadPath(canvas.dc);
  ASSERT_EQ(curved.points.size(), 13u);  // a move-to and four Bezier quarters
  EXPECT_EQ(curved.types[0], PT_MOVETO);
  EXPECT_EQ(curved.types[1], PT_BEZIERTO);
  EXPECT_EQ(curved.types[12], PT_BEZIERTO | PT_CLOSEFIGURE);
  EXPECT_TRUE(FlattenPath(canvas.dc));
  Path flat = ReadPath(canvas.dc);
  EXPECT_GT(flat.points.size(), 13u);
  // Entry 0 is the move-to, so the check starts at 1. The close flag is removed first, because the
  // last point carries it beside its line type.
  for (std::size_t i = 1; i < flat.types.size(); ++i) EXPECT_EQ(flat.types[i] & ~PT_CLOSEFIGURE, PT_LINETO);
  // WidenPath replaces the path by the outline of what the selected pen would stroke, so a pen
  // wider than one pixel has to be selected first.
  HPEN wide = CreatePen(PS_SOLID, 5, 0);
  SelectObject(canvas.dc, wide);
  EXPECT_TRUE(WidenPath(canvas.dc));
  SelectObject(canvas.dc, GetStockObject(BLACK_BRUSH));
  // Selecting the stock pen also releases the wide one, which can then be deleted at the end.
  SelectObject(canvas.dc, GetStockObject(NULL_PEN));
  EXPECT_TRUE(FillPath(canvas.dc));
  // The widened ring is filled; the ellipse's centre stays empty.
  EXPECT_EQ(canvas.At(5, 15), 0u);
  // The pixel (5, 15) sits on the ellipse's leftmost point, under the 5-pixel ring. The centre
  // (20, 15) is enclosed by the ring's inner edge and must stay white.
  EXPECT_EQ(canvas.At(20, 15), 0xFFFFFFu);
  DeleteObject(wide);
}

// A negative height sets the em size, here 64 pixels, rather than the cell height. The caller owns
// the font and has to select another one before deleting it. FontDataTest expects the Arial
// request to end up at Liberation Sans.
HFONT BigFont() {
  return CreateFontW(-64, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_PRECIS, 0, ANTIALIASED_QUALITY, 0,
                     L"Arial");
}

// Sum of a GGO_GRAY8 bitmap's coverage, in pixels.
double GreyArea(HDC dc, UINT ch, GLYPHMETRICS& gm) {
  // A FIXED stores its fraction before its whole part, so {0, 1} is 1.0 and the matrix leaves the
  // glyph as it is.
  MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  DWORD size = GetGlyphOutlineW(dc, ch, GGO_GRAY8_BITMAP | GGO_UNHINTED, &gm, 0, nullptr, &identity);
  std::vector<std::uint8_t> grey(size);
  EXPECT_EQ(GetGlyphOutlineW(dc, ch, GGO_GRAY8_BITMAP | GGO_UNHINTED, &gm, size, grey.data(), &identity), size);
  double area = 0;
  for (auto v : grey) {
    EXPECT_LE(v, 64);
    // Coverage has 65 levels, 0 to 64, so a value of 32 adds half a pixel. Rows are padded to four
    // bytes and the sum runs over the padding too, which therefore has to be zero.
    area += v / 64.0;
  }
  return area;
}

TEST(GlyphTest, TextPathFillsLikeTheRasterisedGlyph) {
  DibCanvas canvas(100, 100, 0xFFFFFF);
  HFONT font = BigFont();
  SelectObject(canvas.dc, font);
  // In opaque mode the text's background box would join the path and the fill would cover the
  // wrong area.
  SetBkMode(canvas.dc, TRANSPARENT);
  for (wchar_t ch : {L'O', L'g', L'&'}) {
    // The previous glyph is wiped out, or its black pixels would be counted with the next.
    for (int i = 0; i < 100 * 100; ++i) canvas.bits[i] = 0xFFFFFF;
    BeginPath(canvas.dc);
    TextOutW(canvas.dc, 10, 5, &ch, 1);
    EndPath(canvas.dc);
    Path p = ReadPath(canvas.dc);
    ASSERT_FALSE(p.points.empty());
    // The close flag is stripped so that each kind appears once. Paths know cubic curves alone, so
    // the font's quadratic ones must arrive as PT_BEZIERTO.
    std::set<BYTE> kinds;
    for (BYTE t : p.types) kinds.insert(t & ~PT_CLOSEFIGURE);
    EXPECT_TRUE(kinds.count(PT_BEZIERTO)) << char(ch);
    EXPECT_EQ(p.types[0], PT_MOVETO);
    EXPECT_TRUE(p.types.back() & PT_CLOSEFIGURE);
    SelectObject(canvas.dc, GetStockObject(NULL_PEN));
    SelectObject(canvas.dc, GetStockObject(BLACK_BRUSH));
    // Winding fill keeps overlapping contours solid, while the holes, which run the opposite way,
    // stay empty.
    SetPolyFillMode(canvas.dc, WINDING);
    FillPath(canvas.dc);
    double filled = 0;
    for (int i = 0; i < 100 * 100; ++i) filled += (canvas.bits[i] & 0xFFFFFF) == 0;
    GLYPHMETRICS gm;
    // The fill counts whole pixels and this sum counts partial ones, so edges differ. The
    // allowance grows with the glyph: for an area of 1000 pixels it is 50 + 20 = 70.
    double grey = GreyArea(canvas.dc, ch, gm);
    // Same outline, two rasterisers: the areas agree to a few percent.
    EXPECT_NEAR(filled, grey, grey * 0.05 + 20) << char(ch);
  }
  SelectObject(canvas.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

TEST(GlyphTest, NativeOutlinesAndMetrics) {
  DibCanvas canvas(4, 4);
  HFONT font = BigFont();
  SelectObject(canvas.dc, font);
  MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  GLYPHMETRICS gm{};
  EXPECT_NE(GetGlyphOutlineW(canvas.dc, 'I', GGO_METRICS, &gm, 0, nullptr, &identity), GDI_ERROR);
  INT advance = 0;
  GetCharWidth32W(canvas.dc, 'I', 'I', &advance);
  EXPECT_EQ(gm.gmCellIncX, advance);
  EXPECT_GT(gm.gmBlackBoxY, 40u);
  // The black box covers the ink and leaves out the space at the sides, so for an 'I' it is
  // narrower than the advance.
  EXPECT_LT(static_cast<int>(gm.gmBlackBoxX), advance);
  TEXTMETRICW tm;
  GetTextMetricsW(canvas.dc, &tm);
  EXPECT_LE(gm.gmptGlyphOrigin.y, tm.tmAscent);

  for (UINT format : {GGO_NATIVE, GGO_BEZIER}) {
    DWORD size = GetGlyphOutlineW(canvas.dc, 'O', format, &gm, 0, nullptr, &identity);
    ASSERT_NE(size, GDI_ERROR);
    std::vector<std::uint8_t> data(size);
    ASSERT_EQ(GetGlyphOutlineW(canvas.dc, 'O', format, &gm, size, data.data(), &identity), size);
    // Walk the records: two contours for 'O', every point inside the black box.
    int contours = 0;
    std::set<WORD> curveTypes;
    // The buffer is a chain of contours without a count: a header, whose cb covers itself and its
    // curves, then curve records of varying length. The loop ends when the offsets reach the
    // buffer's size.
    for (std::size_t at = 0; at < data.size();) {
      auto* header = reinterpret_cast<TTPOLYGONHEADER*>(data.data() + at);
      ASSERT_EQ(header->dwType, static_cast<DWORD>(TT_POLYGON_TYPE));
      // Besides checking the record, this guarantees progress: a cb of zero would keep the outer
      // loop at the same place for ever.
      ASSERT_GT(header->cb, sizeof(TTPOLYGONHEADER));
      ++contours;
      for (std::size_t c = at + sizeof(TTPOLYGONHEADER); c < at + header->cb;) {
        auto* curve = reinterpret_cast<TTPOLYCURVE*>(data.data() + c);
        curveTypes.insert(curve->wType);
        for (WORD i = 0; i < curve->cpfx; ++i) {
          // The fraction is in 1/65536ths and is added to the whole part, also for negatives:
          // value -1 with fract 32768 is -0.5.
          double x = curve->apfx[i].x.value + curve->apfx[i].x.fract / 65536.0;
          double y = curve->apfx[i].y.value + curve->apfx[i].y.fract / 65536.0;
          // The black box is in whole pixels and the points are fractional, hence one pixel of
          // slack. y grows upwards, so gmptGlyphOrigin.y is the top edge.
          EXPECT_GE(x, gm.gmptGlyphOrigin.x - 1);
          EXPECT_LE(x, gm.gmptGlyphOrigin.x + static_cast<int>(gm.gmBlackBoxX) + 1);
          EXPECT_LE(y, gm.gmptGlyphOrigin.y + 1);
        }
        // apfx is declared with one element but holds cpfx, so sizeof(TTPOLYCURVE) would give the
        // wrong step. With two points the record is 4 + 2 * 8 = 20 bytes.
        c += offsetof(TTPOLYCURVE, apfx) + curve->cpfx * sizeof(POINTFX);
      }
      at += header->cb;
    }
    EXPECT_EQ(contours, 2);
    // The native format keeps TrueType's quadratic splines, while GGO_BEZIER must deliver cubic
    // ones.
    EXPECT_TRUE(curveTypes.count(format == GGO_NATIVE ? TT_PRIM_QSPLINE : TT_PRIM_CSPLINE));
  }
  // Four bytes cannot hold even one polygon header, and a null matrix is refused even when just
  // the size is asked for.
  EXPECT_EQ(GetGlyphOutlineW(canvas.dc, 'O', GGO_NATIVE, &gm, 4, std::vector<char>(4).data(), &identity), GDI_ERROR);
  EXPECT_EQ(GetGlyphOutlineW(canvas.dc, 'O', GGO_NATIVE, &gm, 0, nullptr, nullptr), GDI_ERROR);
  // A space has no outline: a 1 x 1 black box and nothing to copy.
  EXPECT_EQ(GetGlyphOutlineW(canvas.dc, ' ', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity), 0u);
  EXPECT_EQ(gm.gmBlackBoxX, 1u);
  SelectObject(canvas.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

TEST(FontDataTest, WholeFileAndTables) {
  DibCanvas canvas(4, 4);
  HFONT font = BigFont();
  SelectObject(canvas.dc, font);
  std::ifstream in(FontFile("Liberation Sans"), std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Table 0 stands for the whole font file, and a null buffer asks for its length. Matching the
  // file fontconfig names shows which font the Arial request was mapped to.
  DWORD size = GetFontData(canvas.dc, 0, 0, nullptr, 0);
  ASSERT_EQ(size, file.size());
  std::vector<char> data(size);
  ASSERT_EQ(GetFontData(canvas.dc, 0, 0, data.data(), size), size);
  EXPECT_EQ(data, file);
  // A read from near the end gives what is left; past the end is an error.
  char tail[16] = {};
  ASSERT_EQ(GetFontData(canvas.dc, 0, size - 4, tail, sizeof tail), 4u);
  EXPECT_EQ(std::vector<char>(tail, tail + 4), std::vector<char>(file.end() - 4, file.end()));
  EXPECT_EQ(GetFontData(canvas.dc, 0, size + 1, tail, sizeof tail), GDI_ERROR);
  // The 'head' table: its magic number sits at offset 12.
  DWORD head = 'h' | ('e' << 8) | ('a' << 16) | (static_cast<DWORD>('d') << 24);
  std::uint8_t magic[4];
  ASSERT_EQ(GetFontData(canvas.dc, head, 12, magic, 4), 4u);
  // Font files are big-endian and GetFontData copies bytes unswapped, so 0x5F0F3CF5 begins with
  // 0x5F and ends with 0xF5.
  EXPECT_EQ(magic[0], 0x5F);
  EXPECT_EQ(magic[3], 0xF5);
  // A tag carries its first letter in the lowest byte, the reverse of the order in which it would
  // be written as a hex number.
  DWORD missing = 'z' | ('z' << 8) | ('z' << 16) | (static_cast<DWORD>('z') << 24);
  EXPECT_EQ(GetFontData(canvas.dc, missing, 0, nullptr, 0), GDI_ERROR);
  OUTLINETEXTMETRICW otm{};
  UINT needed = GetOutlineTextMetricsW(canvas.dc, 0, nullptr);
  // The needed size exceeds the structure because the name strings are stored behind it in the
  // same buffer.
  ASSERT_GT(needed, sizeof otm);
  std::vector<std::uint8_t> buffer(needed);
  auto* full = reinterpret_cast<OUTLINETEXTMETRICW*>(buffer.data());
  ASSERT_EQ(GetOutlineTextMetricsW(canvas.dc, needed, full), needed);
  EXPECT_EQ(full->otmEMSquare, 2048u);
  // otmpFamilyName is typed as a pointer but holds an offset from the start of the buffer, so it
  // has to be added to the base address before use.
  auto family =
      reinterpret_cast<const wchar_t*>(buffer.data() + reinterpret_cast<std::uintptr_t>(full->otmpFamilyName));
  EXPECT_EQ(std::wstring(family), L"Liberation Sans");
  DWORD pairs = GetKerningPairsW(canvas.dc, 0, nullptr);
  std::vector<KERNINGPAIR> kern(pairs);
  EXPECT_EQ(GetKerningPairsW(canvas.dc, pairs, kern.data()), pairs);
  for (const auto& k : kern) EXPECT_NE(k.iKernAmount, 0);
  SelectObject(canvas.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

// Called once for each font found; param carries the address of the caller's vector. Returning 1
// lets the enumeration go on, as 0 would stop it, and the last return value becomes the result of
// EnumFontFamiliesExW.
int CALLBACK Collect(const LOGFONTW* lf, const TEXTMETRICW* tm, DWORD type, LPARAM param) {
  auto* names = reinterpret_cast<std::vector<std::wstring>*>(param);
  EXPECT_EQ(type, static_cast<DWORD>(TRUETYPE_FONTTYPE));
  EXPECT_GT(tm->tmHeight, 0);
  names->push_back(lf->lfFaceName);
  return 1;
}

TEST(FontDataTest, EnumerationListsFamiliesAndStyles) {
  DibCanvas canvas(2, 2);
  LOGFONTW all{};
  all.lfCharSet = DEFAULT_CHARSET;
  std::vector<std::wstring> names;
  // An empty face name lists one entry per family, so a repeated name would make the set smaller
  // than the vector.
  EXPECT_EQ(EnumFontFamiliesExW(canvas.dc, &all, Collect, reinterpret_cast<LPARAM>(&names), 0), 1);
  std::set<std::wstring> unique(names.begin(), names.end());
  EXPECT_EQ(unique.size(), names.size());  // one entry per family
  EXPECT_TRUE(unique.count(L"Liberation Sans"));
  EXPECT_TRUE(unique.count(L"DejaVu Sans"));
  LOGFONTW one{};
  // With a face name given, the callback gets one entry per style of that family, so the same name
  // is expected several times.
  std::wcscpy(one.lfFaceName, L"Liberation Mono");
  names.clear();
  EnumFontFamiliesExW(canvas.dc, &one, Collect, reinterpret_cast<LPARAM>(&names), 0);
  EXPECT_GE(names.size(), 2u);  // regular, bold, italic, ...
  for (const auto& n : names) EXPECT_EQ(n, L"Liberation Mono");
}

TEST(FontDataTest, FontFileRegisteredForTheProcess) {
  // Both names have 15 characters, so the bytes are replaced in place and the offsets inside the
  // font stay valid.
  auto data = RenamedFont("Liberation Mono", u"Liberation Mono", u"Qmvfilefont Mon");
  std::string path = std::string(std::getenv("TMPDIR")) + "/private.ttf";
  // The temporary stream is closed at the end of this statement, so the font is fully written
  // before it is registered.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  std::wstring windowsPath(path.begin(), path.end());
  EXPECT_EQ(AddFontResourceExW(windowsPath.c_str(), FR_PRIVATE, nullptr), 1);
  DibCanvas canvas(2, 2);
  HFONT font = CreateFontW(-12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, L"Qmvfilefont Mon");
  SelectObject(canvas.dc, font);
  wchar_t face[LF_FACESIZE];
  GetTextFaceW(canvas.dc, LF_FACESIZE, face);
  // A request for an unknown face falls back to another font, whose own name would be reported
  // here. The new name therefore proves that the registered file is in use.
  EXPECT_EQ(std::wstring(face), L"Qmvfilefont Mon");
  SelectObject(canvas.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
  EXPECT_TRUE(RemoveFontResourceExW(windowsPath.c_str(), FR_PRIVATE, nullptr));
  // One registration allows one removal, so the second finds nothing to remove.
  EXPECT_FALSE(RemoveFontResourceExW(windowsPath.c_str(), FR_PRIVATE, nullptr));
  EXPECT_EQ(AddFontResourceExW(L"/no/such/font.ttf", FR_PRIVATE, nullptr), 0);
}

}  // namespace
