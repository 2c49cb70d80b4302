#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/FontEngine.h"
#include "platform/gdi/tests/FontTestSupport.h"
#include "platform/gdi/tests/GdiTestSupport.h"
#include "platform/gdi/userdraw.h"
#include "platform/modules/libloaderapi.h"

namespace {

using qmv::gdi_test::DibCanvas;
using qmv::gdi_test::FontFile;
using qmv::gdi_test::RenamedFont;

HFONT MakeFont(int height, const wchar_t* face, int weight = FW_NORMAL) {
  return CreateFontW(height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                     ANTIALIASED_QUALITY, 0, face);
}

TEST(FontTest, SubstitutedFaceMetricsAgreeWithFreeType) {
  DibCanvas canvas(4, 4);
  HFONT font = MakeFont(-16, L"Arial");
  SelectObject(canvas.dc, font);
  wchar_t face[LF_FACESIZE];
  ASSERT_GT(GetTextFaceW(canvas.dc, LF_FACESIZE, face), 0);
  EXPECT_EQ(std::wstring(face), L"Liberation Sans");

  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face ft;
  ASSERT_EQ(FT_New_Face(library, FontFile("Liberation Sans").c_str(), 0, &ft), 0);
  FT_Set_Pixel_Sizes(ft, 0, 16);
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  double scale = 16.0 / ft->units_per_EM;
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(canvas.dc, &tm));
  EXPECT_EQ(tm.tmAscent, std::lround(os2->usWinAscent * scale));
  EXPECT_EQ(tm.tmDescent, std::lround(os2->usWinDescent * scale));
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight - 16);
  EXPECT_EQ(tm.tmAveCharWidth, std::lround(os2->xAvgCharWidth * scale));
  EXPECT_EQ(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, TMPF_FIXED_PITCH);  // set means variable pitch

  const std::wstring text = L"Hello, World";
  long expected = 0;
  for (wchar_t c : text) {
    FT_Load_Char(ft, c, FT_LOAD_DEFAULT);
    expected += (ft->glyph->advance.x + 32) >> 6;
  }
  SIZE size{};
  ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc, text.c_str(), static_cast<int>(text.size()), &size));
  EXPECT_EQ(size.cx, expected);
  EXPECT_EQ(size.cy, tm.tmHeight);
  int fit = 0, extents[12] = {};
  GetTextExtentExPointW(canvas.dc, text.c_str(), 12, size.cx / 2, &fit, extents, &size);
  EXPECT_LE(extents[fit - 1], size.cx / 2);
  EXPECT_GT(extents[fit], size.cx / 2);
  FT_Done_Face(ft);
  FT_Done_FreeType(library);
  SelectObject(canvas.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

TEST(FontTest, PositiveHeightIsTheCellAndEachWindowsFaceFindsAFont) {
  DibCanvas canvas(4, 4);
  for (const wchar_t* face : {L"Segoe UI", L"MS Shell Dlg", L"MS Shell Dlg 2", L"Tahoma", L"Arial", L"Calibri",
                              L"Lucida Console", L"Courier New", L"Times New Roman", L"Microsoft Sans Serif"}) {
    HFONT font = MakeFont(20, face);
    HGDIOBJ old = SelectObject(canvas.dc, font);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(canvas.dc, &tm));
    EXPECT_NEAR(tm.tmHeight, 20, 1) << face;
    SIZE size{};
    GetTextExtentPoint32W(canvas.dc, L"x", 1, &size);
    EXPECT_GT(size.cx, 0) << face;
    SelectObject(canvas.dc, old);
    DeleteObject(font);
  }
  // Monospaced faces give every character the same advance.
  HFONT mono = MakeFont(-13, L"Courier New");
  SelectObject(canvas.dc, mono);
  INT widths[2];
  GetCharWidth32W(canvas.dc, 'i', 'j', widths);
  INT w;
  GetCharWidth32W(canvas.dc, 'W', 'W', &w);
  EXPECT_EQ(widths[0], w);
  SelectObject(canvas.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(mono);
}

TEST(FontTest, StockFontsDescribeThemselves) {
  LOGFONTW log{};
  EXPECT_EQ(GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof log, &log), static_cast<int>(sizeof(LOGFONTW)));
  EXPECT_EQ(std::wstring(log.lfFaceName), L"MS Shell Dlg");
  EXPECT_EQ(GetObjectType(GetStockObject(SYSTEM_FONT)), static_cast<DWORD>(OBJ_FONT));
  DibCanvas canvas(2, 2);
  EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
}

// A fixed-pitch request, by its pitch, its family or a monospaced Windows face,
// gets a face whose characters all have one advance and whose metrics say so;
// a proportional request stays proportional.
TEST(FontTest, FixedPitchRequestsGetAMonospacedFace) {
  struct Case {
    const wchar_t* face;
    BYTE pitchAndFamily;
    bool fixed;
  } cases[] = {
      {L"", FIXED_PITCH, true},
      {L"", FF_MODERN | DEFAULT_PITCH, true},
      {L"", FIXED_PITCH | FF_MODERN, true},
      {L"No Such Face Anywhere", FIXED_PITCH, true},
      {L"Courier New", DEFAULT_PITCH, true},
      {L"Consolas", FF_MODERN | DEFAULT_PITCH, true},
      {L"", DEFAULT_PITCH, false},
      {L"", VARIABLE_PITCH | FF_SWISS, false},
      {L"Arial", DEFAULT_PITCH, false},
  };
  DibCanvas canvas(4, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "face '" << std::string(c.face, c.face + std::wcslen(c.face)) << "' pitch "
                                    << int(c.pitchAndFamily));
    LOGFONTW log{};
    log.lfHeight = -16;
    log.lfPitchAndFamily = c.pitchAndFamily;
    std::wcsncpy(log.lfFaceName, c.face, LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectW(&log);
    HGDIOBJ old = SelectObject(canvas.dc, font);
    SIZE narrow{}, wide{};
    ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc, L"iiii", 4, &narrow));
    ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc, L"WWWW", 4, &wide));
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(canvas.dc, &tm));
    if (c.fixed) {
      EXPECT_EQ(narrow.cx, wide.cx);
      EXPECT_EQ(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);  // clear means fixed pitch
    } else {
      EXPECT_LT(narrow.cx, wide.cx);
      EXPECT_EQ(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, TMPF_FIXED_PITCH);
    }
    SelectObject(canvas.dc, old);
    DeleteObject(font);
  }
}

int CALLBACK CollectFaces(const LOGFONTW* lf, const TEXTMETRICW* tm, DWORD, LPARAM param) {
  auto* found = reinterpret_cast<std::vector<std::pair<std::wstring, BYTE>>*>(param);
  found->emplace_back(lf->lfFaceName, tm->tmPitchAndFamily);
  return 1;
}

// Enumerating a Windows face that stands substituted answers it under its own
// name, fixed pitch as the font CreateFontIndirectW makes for it; a name that
// nothing stands for finds nothing.
TEST(FontTest, EnumerationAnswersSubstitutedFacesByTheirName) {
  DibCanvas canvas(2, 2);
  for (const wchar_t* face : {L"Consolas", L"Lucida Console", L"Courier New"}) {
    LOGFONTW query{};
    query.lfCharSet = DEFAULT_CHARSET;
    std::wcsncpy(query.lfFaceName, face, LF_FACESIZE - 1);
    std::vector<std::pair<std::wstring, BYTE>> found;
    EnumFontFamiliesExW(canvas.dc, &query, CollectFaces, reinterpret_cast<LPARAM>(&found), 0);
    ASSERT_FALSE(found.empty()) << std::string(face, face + std::wcslen(face));
    for (const auto& [name, pitch] : found) {
      EXPECT_EQ(name, face);
      EXPECT_EQ(pitch & TMPF_FIXED_PITCH, 0);
    }
  }
  LOGFONTW none{};
  none.lfCharSet = DEFAULT_CHARSET;
  std::wcscpy(none.lfFaceName, L"No Such Face Anywhere");
  std::vector<std::pair<std::wstring, BYTE>> found;
  EnumFontFamiliesExW(canvas.dc, &none, CollectFaces, reinterpret_cast<LPARAM>(&found), 0);
  EXPECT_TRUE(found.empty());
}

struct TextBox {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

TextBox InkBox(const DibCanvas& canvas, std::uint32_t background) {
  TextBox box;
  for (int y = 0; y < canvas.height; ++y) {
    for (int x = 0; x < canvas.width; ++x) {
      if (canvas.At(x, y) == background) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x + 1);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y + 1);
    }
  }
  return box;
}

TEST(TextOutTest, InkStaysInTheCellAndFollowsTheAlignment) {
  DibCanvas canvas(120, 40, 0xFFFFFF);
  HFONT font = MakeFont(-16, L"Arial");
  SelectObject(canvas.dc, font);
  SetBkMode(canvas.dc, TRANSPARENT);
  TEXTMETRICW tm;
  GetTextMetricsW(canvas.dc, &tm);
  SIZE size;
  GetTextExtentPoint32W(canvas.dc, L"Hxg", 3, &size);
  ASSERT_TRUE(TextOutW(canvas.dc, 10, 5, L"Hxg", 3));
  TextBox box = InkBox(canvas, 0xFFFFFF);
  EXPECT_GE(box.left, 10);
  EXPECT_LE(box.right, 10 + size.cx + 1);
  EXPECT_GE(box.top, 5);
  EXPECT_LE(box.bottom, 5 + tm.tmHeight);
  EXPECT_LT(box.top, 5 + tm.tmAscent);     // H reaches above the baseline
  EXPECT_GT(box.bottom, 5 + tm.tmAscent);  // g descends below it

  // The same text right-aligned on its baseline ends at the reference point.
  DibCanvas second(120, 40, 0xFFFFFF);
  SelectObject(second.dc, font);
  SetBkMode(second.dc, TRANSPARENT);
  SetTextAlign(second.dc, TA_RIGHT | TA_BASELINE);
  TextOutW(second.dc, 100, 5 + tm.tmAscent, L"Hxg", 3);
  TextBox right = InkBox(second, 0xFFFFFF);
  EXPECT_EQ(right.top, box.top);
  EXPECT_EQ(right.left - (100 - size.cx), box.left - 10);

  // Opaque mode paints the whole cell in the background colour.
  DibCanvas third(60, 30, 0xFFFFFF);
  SelectObject(third.dc, font);
  SetBkColor(third.dc, RGB(0, 0, 255));
  TextOutW(third.dc, 0, 0, L"Hxg", 3);
  EXPECT_EQ(third.At(0, 0), 0x0000FFu);
  EXPECT_EQ(third.At(size.cx - 1, tm.tmHeight - 1), 0x0000FFu);
  EXPECT_EQ(third.At(size.cx, 0), 0xFFFFFFu);
  EXPECT_EQ(third.At(0, tm.tmHeight), 0xFFFFFFu);
  for (auto* c : {&canvas, &second, &third}) SelectObject(c->dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

HFONT MakeTurnedFont(int escapement) {
  return CreateFontW(-16, 0, escapement, escapement, FW_NORMAL, 0, TRUE, 0, DEFAULT_CHARSET, OUT_TT_PRECIS,
                     CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, 0, L"Arial");
}

// With TA_UPDATECP, text at a quarter turn from (10, 100) moves the current
// position its width up the baseline, drawn or recorded into a path.
void ExpectThePositionUpTheTurnedBaseline(HDC dc, bool inPath) {
  HFONT font = MakeTurnedFont(900);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, L"Hxg", 3, &size);
  SetTextAlign(dc, TA_UPDATECP);
  MoveToEx(dc, 10, 100, nullptr);
  if (inPath) BeginPath(dc);
  TextOutW(dc, 0, 0, L"Hxg", 3);
  if (inPath) EndPath(dc);
  POINT now{};
  GetCurrentPositionEx(dc, &now);
  EXPECT_EQ(now.x, 10);
  EXPECT_EQ(now.y, 100 - size.cx);
  SelectObject(dc, old);
  DeleteObject(font);
}

// Text recorded into a path at an escapement turns as drawn text does: the
// filled path at quarter turns is the level path's fill turned about the
// reference point (glyph outlines and underline alike), and the current
// position moves while the path records.
TEST(TextOutTest, EscapementTurnsTheTextRecordedInAPath) {
  constexpr int kPivotX = 60, kPivotY = 60;
  auto fill = [](DibCanvas& canvas, int escapement) {
    HFONT font = MakeTurnedFont(escapement);
    HGDIOBJ old = SelectObject(canvas.dc, font);
    SetBkMode(canvas.dc, TRANSPARENT);
    SetTextAlign(canvas.dc, TA_LEFT | TA_BASELINE);
    ASSERT_TRUE(BeginPath(canvas.dc));
    EXPECT_TRUE(TextOutW(canvas.dc, kPivotX, kPivotY, L"Hxg", 3));
    ASSERT_TRUE(EndPath(canvas.dc));
    HGDIOBJ brush = SelectObject(canvas.dc, GetStockObject(BLACK_BRUSH));
    EXPECT_TRUE(FillPath(canvas.dc));
    SelectObject(canvas.dc, brush);
    SelectObject(canvas.dc, old);
    DeleteObject(font);
  };
  struct Case {
    int escapement;
    int cos, sin;  // as in the drawn text's test
  };
  for (const Case& c : {Case{900, 0, 1}, Case{1800, -1, 0}, Case{2700, 0, -1}}) {
    SCOPED_TRACE(c.escapement);
    DibCanvas level(120, 120, 0xFFFFFF), turned(120, 120, 0xFFFFFF);
    fill(level, 0);
    fill(turned, c.escapement);
    // The level pixel a turned pixel comes from.
    auto levelAt = [&](int x, int y) {
      const double dx = x + 0.5 - kPivotX, dy = y + 0.5 - kPivotY;
      const int lx = static_cast<int>(std::floor(kPivotX + dx * c.cos - dy * c.sin));
      const int ly = static_cast<int>(std::floor(kPivotY + dx * c.sin + dy * c.cos));
      return lx >= 0 && ly >= 0 && lx < 120 && ly < 120 ? level.At(lx, ly) : 0xFFFFFFu;
    };
    int differing = 0, astray = 0, inked = 0;
    for (int y = 1; y < 119; ++y)
      for (int x = 1; x < 119; ++x) {
        const std::uint32_t here = turned.At(x, y);
        inked += here != 0xFFFFFFu;
        if (here == levelAt(x, y)) continue;
        ++differing;
        // Outline points are whole pixels, rounded before or after the turn:
        // an edge pixel may fall to its neighbour, no further.
        bool near = false;
        for (int ny = y - 1; ny <= y + 1; ++ny)
          for (int nx = x - 1; nx <= x + 1; ++nx) near = near || levelAt(nx, ny) == here;
        astray += !near;
      }
    EXPECT_GT(inked, 80);
    EXPECT_EQ(astray, 0);
    EXPECT_LE(differing, inked / 10) << inked;
  }
  DibCanvas canvas(120, 120, 0xFFFFFF);
  ExpectThePositionUpTheTurnedBaseline(canvas.dc, true);
}

// In the advanced graphics mode a font's glyphs turn by its orientation while
// its baseline keeps the escapement: each glyph is the glyph drawn alone at
// that orientation, at its place on the baseline. The compatible mode turns
// them with the escapement only (an orientation of its own is not used); a
// path records a glyph at its orientation too.
TEST(TextOutTest, TheAdvancedModeTurnsGlyphsByTheirOrientationApartFromTheBaseline) {
  constexpr int kX = 20, kY = 60;
  auto font = [](int escapement, int orientation) {
    return CreateFontW(-16, 0, escapement, orientation, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_PRECIS,
                       CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, 0, L"Arial");
  };
  auto draw = [](HDC dc, HFONT f, int x, int y, const wchar_t* text, int mode) {
    HGDIOBJ old = SelectObject(dc, f);
    SetGraphicsMode(dc, mode);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(200, 0, 0));
    SetTextAlign(dc, TA_LEFT | TA_BASELINE);
    EXPECT_TRUE(TextOutW(dc, x, y, text, static_cast<int>(std::wcslen(text))));
    SelectObject(dc, old);
  };
  auto same = [](const DibCanvas& a, const DibCanvas& b) {
    int differing = 0;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) differing += a.At(x, y) != b.At(x, y);
    return differing;
  };
  struct Case {
    int escapement, orientation;
  };
  for (const Case& c : {Case{0, 900}, Case{900, 0}, Case{1800, 900}}) {
    SCOPED_TRACE(c.escapement * 10000 + c.orientation);
    HFONT oriented = font(c.escapement, c.orientation), alone = font(c.orientation, c.orientation);
    DibCanvas advanced(120, 120, 0xFFFFFF), glyphs(120, 120, 0xFFFFFF);
    draw(advanced.dc, oriented, kX + 40, kY, L"Hxg", GM_ADVANCED);
    // Each glyph at its pen position on the turned baseline, drawn alone.
    HGDIOBJ old = SelectObject(glyphs.dc, alone);
    int pen = 0;
    for (const wchar_t* g : {L"H", L"x", L"g"}) {
      const double radians = c.escapement * 3.14159265358979323846 / 1800.0;
      const int x = kX + 40 + static_cast<int>(std::lround(pen * std::cos(radians)));
      const int y = kY - static_cast<int>(std::lround(pen * std::sin(radians)));
      draw(glyphs.dc, alone, x, y, g, GM_COMPATIBLE);
      SIZE size{};
      GetTextExtentPoint32W(glyphs.dc, g, 1, &size);
      pen += size.cx;
    }
    SelectObject(glyphs.dc, old);
    EXPECT_EQ(same(advanced, glyphs), 0);
    int inked = 0;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 120; ++x) inked += advanced.At(x, y) != 0xFFFFFFu;
    EXPECT_GT(inked, 40);
    // The compatible mode: the orientation is not the glyphs'.
    DibCanvas compatible(120, 120, 0xFFFFFF), escaped(120, 120, 0xFFFFFF);
    draw(compatible.dc, oriented, kX + 40, kY, L"Hxg", GM_COMPATIBLE);
    HFONT withEscapement = font(c.escapement, c.escapement);
    draw(escaped.dc, withEscapement, kX + 40, kY, L"Hxg", GM_COMPATIBLE);
    EXPECT_EQ(same(compatible, escaped), 0);
    if (c.orientation != c.escapement) EXPECT_GT(same(compatible, advanced), 40);
    DeleteObject(withEscapement);
    DeleteObject(oriented);
    DeleteObject(alone);
  }
  // A path records one glyph at its orientation whatever the baseline's angle.
  auto recorded = [&](int escapement, int orientation) {
    DibCanvas canvas(120, 120, 0xFFFFFF);
    HFONT f = font(escapement, orientation);
    HGDIOBJ old = SelectObject(canvas.dc, f);
    SetGraphicsMode(canvas.dc, GM_ADVANCED);
    SetTextAlign(canvas.dc, TA_LEFT | TA_BASELINE);
    BeginPath(canvas.dc);
    TextOutW(canvas.dc, kX + 40, kY, L"H", 1);
    EndPath(canvas.dc);
    std::vector<POINT> points(static_cast<size_t>(std::max(GetPath(canvas.dc, nullptr, nullptr, 0), 0)));
    std::vector<BYTE> types(points.size());
    GetPath(canvas.dc, points.data(), types.data(), static_cast<int>(points.size()));
    SelectObject(canvas.dc, old);
    DeleteObject(f);
    std::vector<std::pair<LONG, LONG>> out;
    for (const POINT& p : points) out.emplace_back(p.x, p.y);
    return out;
  };
  const auto turnedGlyph = recorded(900, 900);
  EXPECT_GT(turnedGlyph.size(), 4u);
  EXPECT_EQ(recorded(0, 900), turnedGlyph);
  EXPECT_NE(recorded(0, 0), turnedGlyph);
}

// DrawText with a turned font turns each line about the line's top left, as
// TextOut with that font draws there: one line and the second of two lines
// are the same pixels as TextOut at their places.
TEST(TextOutTest, DrawTextTurnsEachLineAboutItsTopLeft) {
  HFONT font = MakeTurnedFont(900);
  auto prepare = [&](DibCanvas& canvas) {
    SelectObject(canvas.dc, font);
    SetBkMode(canvas.dc, TRANSPARENT);
    SetTextColor(canvas.dc, RGB(200, 0, 0));
  };
  auto differing = [](const DibCanvas& a, const DibCanvas& b) {
    int n = 0;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) n += a.At(x, y) != b.At(x, y);
    return n;
  };
  DibCanvas drawn(120, 160, 0xFFFFFF), out(120, 160, 0xFFFFFF);
  prepare(drawn);
  prepare(out);
  RECT area{40, 80, 110, 150};
  const int lineHeight = DrawTextW(drawn.dc, L"Hx", -1, &area, DT_LEFT | DT_TOP | DT_NOCLIP);
  SetTextAlign(out.dc, TA_LEFT | TA_TOP);
  TextOutW(out.dc, 40, 80, L"Hx", 2);
  EXPECT_EQ(differing(drawn, out), 0);
  int inked = 0;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 120; ++x) inked += drawn.At(x, y) != 0xFFFFFFu;
  EXPECT_GT(inked, 30);
  // Ink above the top: the line went up from its top left.
  bool above = false;
  for (int y = 0; y < 80; ++y)
    for (int x = 40; x < 60; ++x) above = above || drawn.At(x, y) != 0xFFFFFFu;
  EXPECT_TRUE(above);

  DibCanvas two(120, 160, 0xFFFFFF), lines(120, 160, 0xFFFFFF);
  prepare(two);
  prepare(lines);
  area = RECT{40, 80, 110, 150};
  DrawTextW(two.dc, L"H\nx", -1, &area, DT_LEFT | DT_TOP | DT_NOCLIP);
  SetTextAlign(lines.dc, TA_LEFT | TA_TOP);
  TextOutW(lines.dc, 40, 80, L"H", 1);
  TextOutW(lines.dc, 40, 80 + lineHeight, L"x", 1);
  EXPECT_EQ(differing(two, lines), 0);
  for (auto* c : {&drawn, &out, &two, &lines}) SelectObject(c->dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

// With a turned font the prefix's underline turns with its line: the pixels
// the prefix adds are those it adds to the level line, turned a quarter
// about the line's top left.
TEST(TextOutTest, DrawTextTurnsThePrefixUnderlineWithItsLine) {
  constexpr int kLeft = 60, kTop = 80;
  // The pixels "H&xg" has and "Hxg" has not, drawn at `escapement`.
  auto underline = [](int escapement) {
    HFONT font = CreateFontW(-16, 0, escapement, escapement, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_PRECIS,
                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, 0, L"Arial");
    DibCanvas prefixed(160, 160, 0xFFFFFF), plain(160, 160, 0xFFFFFF);
    for (auto* c : {&prefixed, &plain}) {
      SelectObject(c->dc, font);
      SetBkMode(c->dc, TRANSPARENT);
    }
    RECT area{kLeft, kTop, 150, 150};
    DrawTextW(prefixed.dc, L"H&xg", -1, &area, DT_LEFT | DT_TOP | DT_NOCLIP);
    area = RECT{kLeft, kTop, 150, 150};
    DrawTextW(plain.dc, L"Hxg", -1, &area, DT_LEFT | DT_TOP | DT_NOCLIP);
    std::set<std::pair<int, int>> added;
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 160; ++x)
        if (prefixed.At(x, y) != plain.At(x, y)) added.insert({x, y});
    for (auto* c : {&prefixed, &plain}) SelectObject(c->dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
    return added;
  };
  const auto level = underline(0);
  ASSERT_GT(level.size(), 4u);
  struct Case {
    int escapement;
    std::pair<int, int> (*turn)(int x, int y);
  } cases[] = {
      {900,
       [](int x, int y) {
         return std::pair{kLeft + (y - kTop), kTop - (x - kLeft) - 1};
       }},
      {2700,
       [](int x, int y) {
         return std::pair{kLeft - (y - kTop) - 1, kTop + (x - kLeft)};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escapement);
    std::set<std::pair<int, int>> expected;
    for (auto [x, y] : level) expected.insert(c.turn(x, y));
    EXPECT_EQ(underline(c.escapement), expected);
  }
}

// Text drawn at an escapement turns about its reference point, counterclockwise
// on the screen, glyphs, underline and opaque cell alike: at quarter turns it
// is the level drawing's pixels turned exactly; at 45 degrees its ink sits
// where the level ink turns to. The current position moves along the turned
// baseline.
TEST(TextOutTest, EscapementTurnsTheTextAboutItsReferencePoint) {
  constexpr int kPivotX = 60, kPivotY = 60;
  auto draw = [](DibCanvas& canvas, int escapement, int mode) {
    HFONT font = MakeTurnedFont(escapement);
    HGDIOBJ old = SelectObject(canvas.dc, font);
    SetBkMode(canvas.dc, mode);
    SetBkColor(canvas.dc, RGB(0, 0, 255));
    SetTextColor(canvas.dc, RGB(200, 0, 0));
    SetTextAlign(canvas.dc, TA_LEFT | TA_BASELINE);
    EXPECT_TRUE(TextOutW(canvas.dc, kPivotX, kPivotY, L"Hxg", 3));
    SelectObject(canvas.dc, old);
    DeleteObject(font);
  };
  struct Case {
    int escapement;
    int mode;
    // Where the level drawing's pixel of a turned pixel lies, in pixels of
    // the pivot: (x, y) of (X, Y) relative to it.
    int cos, sin;
  };
  const Case cases[] = {
      {900, TRANSPARENT, 0, 1}, {1800, OPAQUE, -1, 0}, {2700, TRANSPARENT, 0, -1}, {-900, OPAQUE, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escapement);
    DibCanvas level(120, 120, 0xFFFFFF), turned(120, 120, 0xFFFFFF);
    draw(level, 0, c.mode);
    draw(turned, c.escapement, c.mode);
    int differing = 0, inked = 0;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 120; ++x) {
        // The pixel centre turned back by the escapement.
        const double dx = x + 0.5 - kPivotX, dy = y + 0.5 - kPivotY;
        const int lx = static_cast<int>(std::floor(kPivotX + dx * c.cos - dy * c.sin));
        const int ly = static_cast<int>(std::floor(kPivotY + dx * c.sin + dy * c.cos));
        const std::uint32_t expected = lx >= 0 && ly >= 0 && lx < 120 && ly < 120 ? level.At(lx, ly) : 0xFFFFFFu;
        differing += turned.At(x, y) != expected;
        inked += turned.At(x, y) != 0xFFFFFFu;
      }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(inked, 40);
  }

  // At 45 degrees the ink's centre of mass is the level one's, turned.
  auto centre = [](const DibCanvas& canvas) {
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < canvas.height; ++y)
      for (int x = 0; x < canvas.width; ++x)
        if (canvas.At(x, y) != 0xFFFFFFu) sx += x + 0.5, sy += y + 0.5, ++n;
    return std::pair<double, double>{sx / n, sy / n};
  };
  DibCanvas level(120, 120, 0xFFFFFF), turned(120, 120, 0xFFFFFF);
  draw(level, 0, TRANSPARENT);
  draw(turned, 450, TRANSPARENT);
  const auto [levelX, levelY] = centre(level);
  const auto [turnedX, turnedY] = centre(turned);
  const double r = std::sqrt(0.5);
  EXPECT_NEAR(turnedX, kPivotX + (levelX - kPivotX) * r + (levelY - kPivotY) * r, 1.0);
  EXPECT_NEAR(turnedY, kPivotY - (levelX - kPivotX) * r + (levelY - kPivotY) * r, 1.0);

  // The current position follows the baseline upwards.
  ExpectThePositionUpTheTurnedBaseline(turned.dc, false);
}

// Text through a world transform: a turn turns it as the font's escapement
// would at the point the transform takes the reference to, and a scale
// draws it in the font that size, at the scaled point. The current position
// stays logical.
TEST(TextOutTest, AWorldTransformTurnsAndScalesTheTextItDraws) {
  auto draw = [](DibCanvas& canvas, HFONT font, const XFORM* world, int x, int y) {
    HGDIOBJ old = SelectObject(canvas.dc, font);
    SetBkMode(canvas.dc, TRANSPARENT);
    SetTextColor(canvas.dc, RGB(200, 0, 0));
    SetTextAlign(canvas.dc, TA_LEFT | TA_BASELINE);
    SetGraphicsMode(canvas.dc, GM_ADVANCED);
    if (world) EXPECT_TRUE(SetWorldTransform(canvas.dc, world));
    EXPECT_TRUE(TextOutW(canvas.dc, x, y, L"Hxg", 3));
    ModifyWorldTransform(canvas.dc, nullptr, MWT_IDENTITY);
    SelectObject(canvas.dc, old);
  };
  auto inked = [](const DibCanvas& canvas) {
    int n = 0;
    for (int i = 0; i < canvas.width * canvas.height; ++i) n += (canvas.bits[i] & 0xFFFFFF) != 0xFFFFFF;
    return n;
  };
  HFONT level = MakeTurnedFont(0), down = MakeTurnedFont(2700), up = MakeTurnedFont(900);
  struct Case {
    const char* name;
    XFORM world;
    HFONT same;  // the font that draws it without the transform
  };
  // (x, y) -> (60 - y, 20 + x) turns clockwise; (60 + y, 100 - x) the other way.
  const Case cases[] = {{"clockwise", {0, 1, -1, 0, 60, 20}, down}, {"counterclockwise", {0, -1, 1, 0, 60, 100}, up}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DibCanvas byWorld(120, 120, 0xFFFFFF), byFont(120, 120, 0xFFFFFF);
    draw(byWorld, level, &c.world, 0, 0);
    draw(byFont, c.same, nullptr, static_cast<int>(c.world.eDx), static_cast<int>(c.world.eDy));
    EXPECT_GT(inked(byFont), 40);
    EXPECT_EQ(byWorld.Picture(0xC80000), byFont.Picture(0xC80000));
    int differing = 0;
    for (int i = 0; i < 120 * 120; ++i) differing += byWorld.bits[i] != byFont.bits[i];
    EXPECT_EQ(differing, 0);
  }

  // Twice the size: the 32-pixel font at twice the point.
  HFONT small = MakeFont(-16, L"Arial"), large = MakeFont(-32, L"Arial");
  DibCanvas byWorld(160, 80, 0xFFFFFF), byFont(160, 80, 0xFFFFFF);
  const XFORM twice{2, 0, 0, 2, 0, 0};
  draw(byWorld, small, &twice, 10, 30);
  draw(byFont, large, nullptr, 20, 60);
  EXPECT_GT(inked(byFont), 100);
  int differing = 0;
  for (int i = 0; i < 160 * 80; ++i) differing += byWorld.bits[i] != byFont.bits[i];
  EXPECT_EQ(differing, 0);

  // The position moves by the logical width along the logical baseline.
  SIZE extent{};
  SelectObject(byWorld.dc, small);
  ASSERT_TRUE(GetTextExtentPoint32W(byWorld.dc, L"Hxg", 3, &extent));
  SetGraphicsMode(byWorld.dc, GM_ADVANCED);
  ASSERT_TRUE(SetWorldTransform(byWorld.dc, &twice));
  SetTextAlign(byWorld.dc, TA_UPDATECP);
  MoveToEx(byWorld.dc, 5, 7, nullptr);
  EXPECT_TRUE(TextOutW(byWorld.dc, 0, 0, L"Hxg", 3));
  POINT now{};
  GetCurrentPositionEx(byWorld.dc, &now);
  EXPECT_NEAR(now.x, 5 + extent.cx, 1);
  EXPECT_EQ(now.y, 7);
  SelectObject(byWorld.dc, GetStockObject(SYSTEM_FONT));
  for (HFONT font : {level, down, up, small, large}) DeleteObject(font);
}

// Each character drawn alone, white on black, is FreeType's own rendering of
// the glyph at the pen and baseline; its advance is the hinted advance, the
// ABC widths add up to it and bound the ink.
TEST(TextOutTest, GlyphPixelsAndWidthsAreFreeTypes) {
  struct Case {
    const char* family;
    const wchar_t* face;
    int ppem;
    bool antialiased;
  } cases[] = {
      {"DejaVu Sans", L"DejaVu Sans", 13, true},     {"DejaVu Sans", L"DejaVu Sans", 37, true},
      {"Liberation Sans", L"Arial", 20, true},       {"Liberation Serif", L"Times New Roman", 24, true},
      {"DejaVu Sans", L"DejaVu Sans", 18, false},
  };
  const std::wstring text = L"AWgjf.%Q";
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.ppem) + (c.antialiased ? "" : " mono"));
    FT_Face ft;
    ASSERT_EQ(FT_New_Face(library, FontFile(c.family).c_str(), 0, &ft), 0);
    FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(c.ppem));
    const int width = 4 * c.ppem, height = 3 * c.ppem, penX = c.ppem, baseline = 2 * c.ppem;
    HFONT font = CreateFontW(-c.ppem, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                             c.antialiased ? ANTIALIASED_QUALITY : NONANTIALIASED_QUALITY, 0, c.face);
    SIZE whole{};
    int sum = 0;
    for (wchar_t ch : text) {
      SCOPED_TRACE(std::string(1, static_cast<char>(ch)));
      DibCanvas canvas(width, height, 0);
      SelectObject(canvas.dc, font);
      SetBkMode(canvas.dc, TRANSPARENT);
      SetTextColor(canvas.dc, RGB(255, 255, 255));
      SetTextAlign(canvas.dc, TA_LEFT | TA_BASELINE);
      INT advance = 0;
      ABC abc{};
      ASSERT_TRUE(GetCharWidth32W(canvas.dc, ch, ch, &advance));
      ASSERT_TRUE(GetCharABCWidthsW(canvas.dc, ch, ch, &abc));
      ASSERT_TRUE(TextOutW(canvas.dc, penX, baseline, &ch, 1));
      sum += advance;

      FT_Int32 load = c.antialiased ? FT_LOAD_DEFAULT : (FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO);
      ASSERT_EQ(FT_Load_Char(ft, ch, load), 0);
      EXPECT_EQ(advance, (ft->glyph->advance.x + 32) >> 6);
      ASSERT_EQ(FT_Render_Glyph(ft->glyph, c.antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO), 0);
      const FT_Bitmap& b = ft->glyph->bitmap;
      EXPECT_EQ(abc.abcA, ft->glyph->bitmap_left);
      EXPECT_EQ(abc.abcB, b.width);
      EXPECT_EQ(abc.abcA + static_cast<int>(abc.abcB) + abc.abcC, advance);
      std::vector<std::uint8_t> expected(static_cast<std::size_t>(width) * height, 0);
      for (int y = 0; y < static_cast<int>(b.rows); ++y) {
        for (int x = 0; x < static_cast<int>(b.width); ++x) {
          const unsigned char* row = b.buffer + static_cast<std::ptrdiff_t>(y) * b.pitch;
          int v = b.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255 : row[x];
          int px = penX + ft->glyph->bitmap_left + x, py = baseline - ft->glyph->bitmap_top + y;
          ASSERT_TRUE(px >= 0 && px < width && py >= 0 && py < height);
          expected[static_cast<std::size_t>(py) * width + px] = static_cast<std::uint8_t>(v);
        }
      }
      int wrong = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          std::uint32_t want = expected[static_cast<std::size_t>(y) * width + x] * 0x010101u;
          if (canvas.At(x, y) != want) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0);
      SelectObject(canvas.dc, GetStockObject(SYSTEM_FONT));
    }
    DibCanvas measure(4, 4);
    SelectObject(measure.dc, font);
    ASSERT_TRUE(GetTextExtentPoint32W(measure.dc, text.c_str(), static_cast<int>(text.size()), &whole));
    EXPECT_EQ(whole.cx, sum);
    SelectObject(measure.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
    FT_Done_Face(ft);
  }
  FT_Done_FreeType(library);
}

// Measuring text in a very large font makes no glyph pixels, nor do its ABC
// widths: a glyph is rendered the first time it is drawn, and then once.
TEST(FontTest, MeasuringMakesNoGlyphPixels) {
  using namespace qmv::platform::gdi;
  FaceSource source = MatchFace(L"DejaVu Sans", FW_NORMAL, false);
  auto face = OpenSizedFace(source, 8192, 8192, false, false, true);
  ASSERT_TRUE(face);
  const GlyphImage& w = face->Glyph(U'W');
  EXPECT_EQ(w.bitmap.load(), nullptr);
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face ft;
  ASSERT_EQ(FT_New_Face(library, FontFile("DejaVu Sans").c_str(), 0, &ft), 0);
  FT_Set_Pixel_Sizes(ft, 0, 8192);
  ASSERT_EQ(FT_Load_Char(ft, 'W', FT_LOAD_DEFAULT), 0);
  EXPECT_EQ(w.advance, (ft->glyph->advance.x + 32) >> 6);
  // Nor do the ABC widths of a font that size.
  DibCanvas canvas(4, 4);
  HFONT font = MakeFont(-8192, L"DejaVu Sans");
  SelectObject(canvas.dc, font);
  ABC abc{};
  ASSERT_TRUE(GetCharABCWidthsW(canvas.dc, 'W', 'W', &abc));
  EXPECT_EQ(w.bitmap.load(), nullptr);
  // Drawing it (with the same face) renders it.
  ASSERT_TRUE(TextOutW(canvas.dc, 0, 0, L"W", 1));
  ASSERT_NE(w.bitmap.load(), nullptr);
  const GlyphBitmap& drawn = SizedFace::Bitmap(w);
  EXPECT_EQ(w.bitmap.load(), &drawn);
  EXPECT_EQ(&SizedFace::Bitmap(w), &drawn);
  ASSERT_EQ(FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL), 0);
  EXPECT_EQ(drawn.width, static_cast<int>(ft->glyph->bitmap.width));
  EXPECT_EQ(drawn.height, static_cast<int>(ft->glyph->bitmap.rows));
  EXPECT_EQ(drawn.left, ft->glyph->bitmap_left);
  EXPECT_EQ(drawn.top, ft->glyph->bitmap_top);
  EXPECT_EQ(abc.abcA, drawn.left);
  EXPECT_EQ(abc.abcB, static_cast<UINT>(drawn.width));
  EXPECT_EQ(abc.abcA + static_cast<int>(abc.abcB) + abc.abcC, w.advance);
  SelectObject(canvas.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
  FT_Done_Face(ft);
  FT_Done_FreeType(library);
}

// Threads measuring and drawing with one font at once, each glyph met for the
// first time by all of them together, draw what one thread alone draws.
TEST(TextOutTest, ThreadsDrawOneFontAtOnce) {
  const std::wstring text = L"Quartz glyph jinx: VWXY 0123456789";
  constexpr int kThreads = 4, kWidth = 420, kHeight = 40;
  HFONT font = MakeFont(-23, L"DejaVu Serif");
  std::vector<std::vector<std::uint32_t>> pictures(kThreads);
  std::vector<LONG> widths(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      DibCanvas canvas(kWidth, kHeight, 0);
      SelectObject(canvas.dc, font);
      SetBkMode(canvas.dc, TRANSPARENT);
      SetTextColor(canvas.dc, RGB(255, 255, 255));
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      SIZE size{};
      if (t % 2) GetTextExtentPoint32W(canvas.dc, text.c_str(), static_cast<int>(text.size()), &size);
      TextOutW(canvas.dc, 2, 4, text.c_str(), static_cast<int>(text.size()));
      if (!(t % 2)) GetTextExtentPoint32W(canvas.dc, text.c_str(), static_cast<int>(text.size()), &size);
      widths[t] = size.cx;
      pictures[t].assign(canvas.bits, canvas.bits + kWidth * kHeight);
      SelectObject(canvas.dc, GetStockObject(SYSTEM_FONT));
    });
  }
  for (auto& th : threads) th.join();
  DibCanvas alone(kWidth, kHeight, 0);
  SelectObject(alone.dc, font);
  SetBkMode(alone.dc, TRANSPARENT);
  SetTextColor(alone.dc, RGB(255, 255, 255));
  ASSERT_TRUE(TextOutW(alone.dc, 2, 4, text.c_str(), static_cast<int>(text.size())));
  SIZE size{};
  GetTextExtentPoint32W(alone.dc, text.c_str(), static_cast<int>(text.size()), &size);
  const std::vector<std::uint32_t> expected(alone.bits, alone.bits + kWidth * kHeight);
  EXPECT_GT(std::count_if(expected.begin(), expected.end(), [](std::uint32_t p) { return (p & 0xFFFFFF) != 0; }),
            200);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(widths[t], size.cx) << t;
    EXPECT_TRUE(pictures[t] == expected) << t;
  }
  SelectObject(alone.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

TEST(TextOutTest, ExtTextOutClipsAndFillsItsRectangle) {
  DibCanvas canvas(80, 30, 0xFFFFFF);
  HFONT font = MakeFont(-20, L"Arial");
  SelectObject(canvas.dc, font);
  SetBkMode(canvas.dc, TRANSPARENT);
  SetBkColor(canvas.dc, RGB(255, 255, 0));
  RECT r{0, 0, 12, 30};
  ASSERT_TRUE(ExtTextOutW(canvas.dc, 2, 2, ETO_CLIPPED | ETO_OPAQUE, &r, L"WWWW", 4, nullptr));
  TextBox box = InkBox(canvas, 0xFFFFFF);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 12);  // nothing beyond the clip rectangle
  EXPECT_EQ(canvas.At(0, 29), 0xFFFF00u);
  // lpDx places each character.
  DibCanvas spaced(80, 30, 0xFFFFFF);
  SelectObject(spaced.dc, font);
  SetBkMode(spaced.dc, TRANSPARENT);
  INT dx[2] = {40, 10};
  ExtTextOutW(spaced.dc, 0, 0, 0, nullptr, L"ll", 2, dx);
  TextBox two = InkBox(spaced, 0xFFFFFF);
  EXPECT_GE(two.right - two.left, 40);
  for (auto* c : {&canvas, &spaced}) SelectObject(c->dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

// Ink is the glyph's coverage a blended over what was there, each channel
// rounded to (ink * a + old * (255 - a) + 127) / 255; untouched pixels keep
// their alpha byte, inked ones have it cleared. The coverage is read back by
// drawing white on black; the run starts at several offsets so that every
// pixel position of a span is blended.
TEST(TextOutTest, InkBlendsWithTheBackgroundByItsCoverage) {
  HFONT font = MakeFont(-15, L"Arial");
  const wchar_t* text = L"Wag&fly%";
  for (int offset = 0; offset < 4; ++offset) {
    DibCanvas coverage(90, 24, 0);
    SelectObject(coverage.dc, font);
    SetBkMode(coverage.dc, TRANSPARENT);
    SetTextColor(coverage.dc, RGB(255, 255, 255));
    ASSERT_TRUE(TextOutW(coverage.dc, 3 + offset, 2, text, 8));

    DibCanvas canvas(90, 24);
    for (int i = 0; i < canvas.width * canvas.height; ++i)
      canvas.bits[i] = 0x80000000u | ((static_cast<std::uint32_t>(i) * 2654435761u) >> 8);
    std::vector<std::uint32_t> before(canvas.bits, canvas.bits + canvas.width * canvas.height);
    SelectObject(canvas.dc, font);
    SetBkMode(canvas.dc, TRANSPARENT);
    const COLORREF ink = RGB(0x20, 0xC0, 0x71);
    SetTextColor(canvas.dc, ink);
    // The last round clips through a region with a hole: no ink inside it.
    const RECT hole{30, 0, 41, 13};
    if (offset == 3) ExcludeClipRect(canvas.dc, hole.left, hole.top, hole.right, hole.bottom);
    ASSERT_TRUE(TextOutW(canvas.dc, 3 + offset, 2, text, 8));

    int partial = 0, full = 0;
    for (int i = 0; i < canvas.width * canvas.height; ++i) {
      std::uint32_t a = coverage.bits[i] & 0xFF, old = before[i];
      ASSERT_EQ(coverage.bits[i] & 0xFFFFFF, a * 0x010101u) << "grey-scale coverage at " << i;
      int x = i % canvas.width, y = i / canvas.width;
      if (offset == 3 && x >= hole.left && x < hole.right && y >= hole.top && y < hole.bottom) a = 0;
      if (a == 0) {
        EXPECT_EQ(canvas.bits[i], old) << i;
        continue;
      }
      (a == 255 ? full : partial)++;
      std::uint32_t want = 0;
      const std::uint32_t inkPixel = (GetRValue(ink) << 16) | (GetGValue(ink) << 8) | GetBValue(ink);
      for (int c = 0; c < 24; c += 8)
        want |= ((((inkPixel >> c) & 0xFF) * a + ((old >> c) & 0xFF) * (255 - a) + 127) / 255) << c;
      EXPECT_EQ(canvas.bits[i], want) << "pixel " << i << " coverage " << a;
    }
    EXPECT_GT(full, 10);
    EXPECT_GT(partial, 10);
    for (auto* c : {&coverage, &canvas}) SelectObject(c->dc, GetStockObject(SYSTEM_FONT));
  }
  DeleteObject(font);
}

class DrawTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    font = MakeFont(-14, L"Arial");
    SelectObject(canvas.dc, font);
    SetBkMode(canvas.dc, TRANSPARENT);
    GetTextMetricsW(canvas.dc, &tm);
  }
  void TearDown() override {
    SelectObject(canvas.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
  }
  int Extent(const std::wstring& s) {
    SIZE size;
    GetTextExtentPoint32W(canvas.dc, s.c_str(), static_cast<int>(s.size()), &size);
    return size.cx;
  }
  DibCanvas canvas{200, 100, 0xFFFFFF};
  HFONT font = nullptr;
  TEXTMETRICW tm{};
};

TEST_F(DrawTextTest, CalcRectMeasuresLinesAndWordBreaks) {
  RECT r{5, 5, 5, 5};
  EXPECT_EQ(DrawTextW(canvas.dc, L"aaa bbb ccc", -1, &r, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
  EXPECT_EQ(r.right - r.left, Extent(L"aaa bbb ccc"));
  EXPECT_EQ(r.bottom - r.top, tm.tmHeight);
  struct Case {
    int width;
    int lines;
  } cases[] = {{Extent(L"aaa bbb ccc") + 1, 1}, {Extent(L"aaa bbb") + 1, 2}, {Extent(L"aaa"), 3}, {3, 3}};
  for (const auto& c : cases) {
    RECT wrap{0, 0, c.width, 0};
    EXPECT_EQ(DrawTextW(canvas.dc, L"aaa bbb ccc", -1, &wrap, DT_CALCRECT | DT_WORDBREAK), c.lines * tm.tmHeight)
        << c.width;
    EXPECT_LE(wrap.right, std::max(c.width, Extent(L"aaa")));
  }
  // Explicit line breaks, with or without CR.
  RECT lines{0, 0, 200, 0};
  EXPECT_EQ(DrawTextW(canvas.dc, L"one\r\ntwo\nthree", -1, &lines, DT_CALCRECT), 3 * tm.tmHeight);
  // DT_EDITCONTROL breaks a word that is wider than the line.
  RECT narrow{0, 0, Extent(L"abcd"), 0};
  EXPECT_EQ(DrawTextW(canvas.dc, L"abcdefgh", -1, &narrow, DT_CALCRECT | DT_WORDBREAK), tm.tmHeight);
  narrow = RECT{0, 0, Extent(L"abcd"), 0};
  EXPECT_EQ(DrawTextW(canvas.dc, L"abcdefgh", -1, &narrow, DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL),
            2 * tm.tmHeight);
}

TEST_F(DrawTextTest, EllipsesKeepWhatTheyPromise) {
  const int width = Extent(L"The quick brown");
  wchar_t end[64] = L"The quick brown fox jumps";
  RECT r{0, 0, width, 20};
  DrawTextW(canvas.dc, end, -1, &r, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING);
  std::wstring shown = end;
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown.substr(shown.size() - 3), L"...");
  EXPECT_LE(Extent(shown), width);
  std::wstring kept = shown.substr(0, shown.size() - 3);
  EXPECT_GT(Extent(kept + L"b..."), width);  // not one character more would fit
  EXPECT_EQ(std::wstring(L"The quick brown fox jumps").rfind(kept, 0), 0u);

  wchar_t word[64] = L"The quick brown fox jumps";
  DrawTextW(canvas.dc, word, -1, &r, DT_SINGLELINE | DT_WORD_ELLIPSIS | DT_MODIFYSTRING);
  EXPECT_EQ(std::wstring(word), L"The quick...");

  wchar_t path[96] = L"C:\\Music\\Albums\\Artist Name\\track01.flac";
  RECT p{0, 0, Extent(L"C:\\Music\\...\\track01.flac") + 2, 20};
  DrawTextW(canvas.dc, path, -1, &p, DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_MODIFYSTRING);
  std::wstring shortened = path;
  EXPECT_NE(shortened.find(L"...\\track01.flac"), std::wstring::npos);
  EXPECT_EQ(shortened.rfind(L"C:\\Music", 0), 0u);
  EXPECT_LE(Extent(shortened), p.right);
  // A text that fits is left alone.
  wchar_t fits[16] = L"short";
  RECT wide{0, 0, 200, 20};
  DrawTextW(canvas.dc, fits, -1, &wide, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING);
  EXPECT_EQ(std::wstring(fits), L"short");
}

TEST_F(DrawTextTest, PrefixUnderlinesOneCharacterUnlessHidden) {
  RECT r{0, 0, 200, 40};
  auto underlineRow = [&](UINT extra) {
    DibCanvas c(200, 40, 0xFFFFFF);
    SelectObject(c.dc, font);
    SetBkMode(c.dc, TRANSPARENT);
    DrawTextW(c.dc, L"&File", -1, &r, DT_SINGLELINE | extra);
    // The row below the baseline that has ink: under 'F' only.
    int row = tm.tmAscent + 1;
    std::string ink;
    for (int x = 0; x < Extent(L"File"); ++x) ink += c.At(x, row) != 0xFFFFFF ? '#' : '.';
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    return ink;
  };
  std::string shown = underlineRow(0);
  int fWidth = Extent(L"F");
  EXPECT_EQ(shown.substr(0, static_cast<std::size_t>(fWidth)), std::string(static_cast<std::size_t>(fWidth), '#'));
  EXPECT_EQ(shown.find('#', static_cast<std::size_t>(fWidth) + 1), std::string::npos);
  EXPECT_EQ(underlineRow(DT_HIDEPREFIX).find('#'), std::string::npos);
  RECT calc{0, 0, 0, 0};
  DrawTextW(canvas.dc, L"&File", -1, &calc, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(calc.right, Extent(L"&File"));
}

TEST_F(DrawTextTest, AlignmentAndVerticalCentre) {
  RECT r{0, 0, 200, 100};
  int offset = DrawTextW(canvas.dc, L"I", 1, &r, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
  EXPECT_EQ(offset, (100 - tm.tmHeight) / 2 + tm.tmHeight);
  TextBox box = InkBox(canvas, 0xFFFFFF);
  EXPECT_LE(box.right, 200);
  EXPECT_GE(box.left, 200 - Extent(L"I") - 1);
  EXPECT_GE(box.top, (100 - tm.tmHeight) / 2);
  EXPECT_LE(box.bottom, (100 - tm.tmHeight) / 2 + tm.tmHeight);
  EXPECT_EQ(DrawTextW(canvas.dc, nullptr, 3, &r, 0), 0);
  EXPECT_EQ(DrawTextW(canvas.dc, L"x", 1, nullptr, 0), 0);
}

TEST(PrivateFontTest, MemoryFontIsFoundByItsNameAndRemovedAgain) {
  // A copy of an installed font renamed in its name table.
  auto data = RenamedFont("Liberation Serif", u"Liberation Serif", u"Qmvtestface Serf");
  ASSERT_FALSE(data.empty());
  DWORD fonts = 0;
  HANDLE handle = AddFontMemResourceEx(data.data(), static_cast<DWORD>(data.size()), nullptr, &fonts);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(fonts, 1u);
  DibCanvas canvas(2, 2);
  HFONT font = MakeFont(-12, L"Qmvtestface Serf");
  SelectObject(canvas.dc, font);
  wchar_t face[LF_FACESIZE];
  GetTextFaceW(canvas.dc, LF_FACESIZE, face);
  EXPECT_EQ(std::wstring(face), L"Qmvtestface Serf");
  SelectObject(canvas.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
  EXPECT_TRUE(RemoveFontMemResourceEx(handle));
  EXPECT_FALSE(RemoveFontMemResourceEx(handle));
  HFONT after = MakeFont(-12, L"Qmvtestface Serf");
  SelectObject(canvas.dc, after);
  GetTextFaceW(canvas.dc, LF_FACESIZE, face);
  EXPECT_NE(std::wstring(face), L"Qmvtestface Serf");
  SelectObject(canvas.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(after);
  EXPECT_EQ(AddFontMemResourceEx(data.data(), 10, nullptr, &fonts), nullptr);  // not a font
}

TEST(PrivateFontTest, Gdi32ExportsTheMemoryFontFunctionsByName) {
  HMODULE gdi32 = LoadLibraryW(L"gdi32.dll");
  ASSERT_NE(gdi32, nullptr);
  using AddFn = HANDLE (*)(PVOID, DWORD, PVOID, DWORD*);
  using RemoveFn = BOOL (*)(HANDLE);
  auto add = reinterpret_cast<AddFn>(GetProcAddress(gdi32, "AddFontMemResourceEx"));
  auto remove = reinterpret_cast<RemoveFn>(GetProcAddress(gdi32, "RemoveFontMemResourceEx"));
  ASSERT_NE(add, nullptr);
  ASSERT_NE(remove, nullptr);
  auto data = RenamedFont("Liberation Serif", u"Liberation Serif", u"Qmvtestface Name");
  DWORD fonts = 0;
  HANDLE handle = add(data.data(), static_cast<DWORD>(data.size()), nullptr, &fonts);
  ASSERT_NE(handle, nullptr);
  DibCanvas canvas(2, 2);
  HFONT font = MakeFont(-12, L"Qmvtestface Name");
  SelectObject(canvas.dc, font);
  wchar_t face[LF_FACESIZE];
  GetTextFaceW(canvas.dc, LF_FACESIZE, face);
  EXPECT_EQ(std::wstring(face), L"Qmvtestface Name");
  SelectObject(canvas.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
  EXPECT_TRUE(remove(handle));
  EXPECT_EQ(GetProcAddress(gdi32, "NoSuchFunction"), nullptr);
  EXPECT_TRUE(FreeLibrary(gdi32));
}

}  // namespace
