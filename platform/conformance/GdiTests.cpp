// Drawing: text recorded into a path at an angle.
#include "platform/conformance/conformance.h"

#include <initializer_list>

#ifndef _WIN32
#include "platform/gdi/userdraw.h"
#include "platform/gdi/wingdi.h"
#endif

namespace {

// The bounding box of the path of "Hxg" recorded at (100, 100) on its
// baseline with the font at `escapement`, and its number of points.
struct PathBox {
  RECT box{};
  int points = 0;
};

PathBox RecordedText(HDC dc, int escapement) {
  HFONT font = CreateFontW(-32, 0, escapement, escapement, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_PRECIS,
                           CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, 0, L"Arial");
  HGDIOBJ old = SelectObject(dc, font);
  SetTextAlign(dc, TA_LEFT | TA_BASELINE);
  SetBkMode(dc, TRANSPARENT);
  PathBox out;
  if (BeginPath(dc)) {
    TextOutW(dc, 100, 100, L"Hxg", 3);
    EndPath(dc);
    out.points = GetPath(dc, nullptr, nullptr, 0);
    if (out.points > 0) {
      std::vector<POINT> points(static_cast<size_t>(out.points));
      std::vector<BYTE> types(static_cast<size_t>(out.points));
      GetPath(dc, points.data(), types.data(), out.points);
      out.box = RECT{points[0].x, points[0].y, points[0].x, points[0].y};
      for (const POINT& p : points) {
        out.box.left = std::min(out.box.left, p.x);
        out.box.top = std::min(out.box.top, p.y);
        out.box.right = std::max(out.box.right, p.x);
        out.box.bottom = std::max(out.box.bottom, p.y);
      }
    }
    AbortPath(dc);
  }
  SelectObject(dc, old);
  DeleteObject(font);
  return out;
}

}  // namespace

// A quarter turn counterclockwise about the reference point takes the level
// text's outline box (l, t, r, b) to (100 + t - 100, 100 - (r - 100), ...):
// the path's points turn with the font's escapement, within a unit of
// rounding. The current position moves up the turned baseline even while a
// path records.
CONFORMANCE_TEST(Gdi_TextInAPathTurnsWithTheEscapement) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 200, 200);
  ReleaseDC(nullptr, screen);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  const PathBox level = RecordedText(dc, 0);
  const PathBox turned = RecordedText(dc, 900);
  CHECK(level.points > 8);
  CHECK_EQ(turned.points, level.points);
  auto WithinOne = [](long a, long b) { return a - b <= 1 && b - a <= 1; };
  CHECK(WithinOne(turned.box.left, 100 + (level.box.top - 100)));
  CHECK(WithinOne(turned.box.right, 100 + (level.box.bottom - 100)));
  CHECK(WithinOne(turned.box.top, 100 - (level.box.right - 100)));
  CHECK(WithinOne(turned.box.bottom, 100 - (level.box.left - 100)));

  HFONT font = CreateFontW(-32, 0, 900, 900, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                           ANTIALIASED_QUALITY, 0, L"Arial");
  HGDIOBJ oldFont = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, L"Hxg", 3, &size);
  SetTextAlign(dc, TA_UPDATECP);
  MoveToEx(dc, 20, 150, nullptr);
  BeginPath(dc);
  TextOutW(dc, 0, 0, L"Hxg", 3);
  EndPath(dc);
  POINT now{};
  GetCurrentPositionEx(dc, &now);
  CHECK_EQ(now.x, 20);
  CHECK_EQ(now.y, 150 - size.cx);
  AbortPath(dc);
  SelectObject(dc, oldFont);
  DeleteObject(font);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// The graphics mode: compatible at first, only the two modes accepted, and
// in the advanced one Rectangle and RoundRect take in their right and bottom
// edges, drawn and in a path, while Ellipse keeps its box.
CONFORMANCE_TEST(Gdi_TheAdvancedModeTakesInTheRectanglesLowerRightEdges) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 40, 40);
  ReleaseDC(nullptr, screen);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  CHECK_EQ(GetGraphicsMode(dc), GM_COMPATIBLE);
  CHECK_EQ(SetGraphicsMode(dc, 0), 0);
  CHECK_EQ(SetGraphicsMode(dc, 3), 0);
  CHECK_EQ(GetGraphicsMode(dc), GM_COMPATIBLE);
  // The lowest-right inked pixel of each shape drawn in (2, 2, 10, 10).
  auto corner = [&](int shape) {
    RECT all{0, 0, 40, 40};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (shape == 0) Rectangle(dc, 2, 2, 10, 10);
    if (shape == 1) RoundRect(dc, 2, 2, 10, 10, 2, 2);
    if (shape == 2) Ellipse(dc, 2, 2, 10, 10);
    int right = -1, bottom = -1;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x)
        if (GetPixel(dc, x, y) == RGB(0, 0, 0)) right = std::max(right, x), bottom = std::max(bottom, y);
    return right * 100 + bottom;
  };
  auto pathCorner = [&] {
    BeginPath(dc);
    Rectangle(dc, 2, 2, 10, 10);
    EndPath(dc);
    POINT points[8];
    BYTE types[8];
    const int n = GetPath(dc, points, types, 8);
    int right = -1, bottom = -1;
    for (int i = 0; i < n; ++i) right = std::max<int>(right, points[i].x), bottom = std::max<int>(bottom, points[i].y);
    AbortPath(dc);
    return right * 100 + bottom;
  };
  CHECK_EQ(corner(0), 909);
  CHECK_EQ(corner(1), 909);
  CHECK_EQ(corner(2), 909);
  CHECK_EQ(pathCorner(), 909);
  CHECK_EQ(SetGraphicsMode(dc, GM_ADVANCED), GM_COMPATIBLE);
  CHECK_EQ(GetGraphicsMode(dc), GM_ADVANCED);
  CHECK_EQ(corner(0), 1010);
  CHECK_EQ(corner(1), 1010);
  CHECK_EQ(corner(2), 909);
  CHECK_EQ(pathCorner(), 1010);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// DrawText with a turned font draws each line as TextOut with that font does
// at the line's top left: the same pixels, the second line a line lower.
CONFORMANCE_TEST(Gdi_DrawTextTurnsEachLineAboutItsTopLeft) {
  HDC screen = GetDC(nullptr);
  HDC drawn = CreateCompatibleDC(screen), out = CreateCompatibleDC(screen);
  HBITMAP drawnBitmap = CreateCompatibleBitmap(screen, 160, 160), outBitmap = CreateCompatibleBitmap(screen, 160, 160);
  ReleaseDC(nullptr, screen);
  HGDIOBJ oldDrawn = SelectObject(drawn, drawnBitmap), oldOut = SelectObject(out, outBitmap);
  HFONT font = CreateFontW(-20, 0, 900, 900, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                           NONANTIALIASED_QUALITY, 0, L"Arial");
  for (HDC dc : {drawn, out}) {
    RECT all{0, 0, 160, 160};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
  }
  RECT area{60, 100, 150, 150};
  const int lineHeight = DrawTextW(drawn, L"H\nx", -1, &area, DT_LEFT | DT_TOP | DT_NOCLIP);
  TEXTMETRICW tm{};
  GetTextMetricsW(out, &tm);
  SetTextAlign(out, TA_LEFT | TA_TOP);
  TextOutW(out, 60, 100, L"H", 1);
  TextOutW(out, 60, 100 + tm.tmHeight, L"x", 1);
  CHECK_EQ(lineHeight, 2 * tm.tmHeight);
  int differing = 0, inked = 0, above = 0;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 160; ++x) {
      const COLORREF here = GetPixel(drawn, x, y);
      differing += here != GetPixel(out, x, y);
      inked += here != RGB(255, 255, 255);
      above += here != RGB(255, 255, 255) && y < 100;
    }
  CHECK_EQ(differing, 0);
  CHECK(inked > 30);
  CHECK(above > 10);  // the first line went up from its top left
  for (HDC dc : {drawn, out}) SelectObject(dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
  SelectObject(drawn, oldDrawn);
  SelectObject(out, oldOut);
  DeleteObject(drawnBitmap);
  DeleteObject(outBitmap);
  DeleteDC(drawn);
  DeleteDC(out);
}
