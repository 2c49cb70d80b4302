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

namespace {

// A memory DC with a bitmap like the screen's selected into it.
struct MemoryDc {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  MemoryDc(int width, int height) {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc, bitmap);
  }
  ~MemoryDc() {
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

bool SameXform(const XFORM& a, const XFORM& b) {
  auto close = [](FLOAT x, FLOAT y) { return x - y < 0.001f && y - x < 0.001f; };
  return close(a.eM11, b.eM11) && close(a.eM12, b.eM12) && close(a.eM21, b.eM21) && close(a.eM22, b.eM22) &&
         close(a.eDx, b.eDx) && close(a.eDy, b.eDy);
}

// The box of the pixels that are not white, as left * 1000000 + top * 10000
// + right * 100 + bottom (inclusive), or -1 when nothing is inked.
long InkBox(HDC dc, int width, int height) {
  int left = width, top = height, right = -1, bottom = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (GetPixel(dc, x, y) != RGB(255, 255, 255)) {
        left = std::min(left, x), top = std::min(top, y);
        right = std::max(right, x), bottom = std::max(bottom, y);
      }
  if (right < 0) return -1;
  return left * 1000000L + top * 10000L + right * 100L + bottom;
}

// The ink box is (left, top, right, bottom) within a pixel each way.
bool InkBoxNear(long box, int left, int top, int right, int bottom) {
  if (box < 0) return false;
  const int got[] = {int(box / 1000000), int(box / 10000 % 100), int(box / 100 % 100), int(box % 100)};
  const int want[] = {left, top, right, bottom};
  for (int i = 0; i < 4; ++i)
    if (got[i] - want[i] > 1 || want[i] - got[i] > 1) return false;
  return true;
}

void Whiten(HDC dc, int width, int height) {
  RECT all{0, 0, width, height};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

}  // namespace

// The world transform's calls: only the advanced mode takes a transform, the
// compatible mode comes back only once it is the identity again, and the
// transforms compose first-then-second as the documentation has it.
CONFORMANCE_TEST(Gdi_TheWorldTransformIsKeptAndComposedAsDocumented) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  const XFORM identity{1, 0, 0, 1, 0, 0}, quarter{0, 1, -1, 0, 50, 10}, scale{2, 0, 0, 1, 0, 0},
      shift{1, 0, 0, 1, 10, 0};
  XFORM now{};
  CHECK(GetWorldTransform(dc, &now));
  CHECK(SameXform(now, identity));
  CHECK(!SetWorldTransform(dc, &quarter));
  CHECK(GetWorldTransform(dc, &now) && SameXform(now, identity));
  // Wine lets ModifyWorldTransform change the transform in the compatible
  // mode; the documentation has both calls fail there.
  if (!UnderWine()) {
    CHECK(!ModifyWorldTransform(dc, &scale, MWT_LEFTMULTIPLY));
    CHECK(!ModifyWorldTransform(dc, nullptr, MWT_IDENTITY));
    CHECK(GetWorldTransform(dc, &now) && SameXform(now, identity));
  }

  CHECK_EQ(SetGraphicsMode(dc, GM_ADVANCED), GM_COMPATIBLE);
  CHECK(SetWorldTransform(dc, &quarter));
  CHECK(GetWorldTransform(dc, &now) && SameXform(now, quarter));
  POINT p[2] = {{20, 5}, {0, 0}};
  CHECK(LPtoDP(dc, p, 2));
  CHECK_EQ(p[0].x, 45);
  CHECK_EQ(p[0].y, 30);
  CHECK_EQ(p[1].x, 50);
  CHECK_EQ(p[1].y, 10);
  CHECK(DPtoLP(dc, p, 1));
  CHECK_EQ(p[0].x, 20);
  CHECK_EQ(p[0].y, 5);
  // Not back to the compatible mode while the transform turns (Wine goes
  // back; the documentation has the transform reset first).
  if (!UnderWine()) {
    CHECK_EQ(SetGraphicsMode(dc, GM_COMPATIBLE), 0);
    CHECK_EQ(GetGraphicsMode(dc), GM_ADVANCED);
  }
  SetGraphicsMode(dc, GM_ADVANCED);
  const int saved = SaveDC(dc);
  CHECK(SetWorldTransform(dc, &scale));
  CHECK(RestoreDC(dc, saved));
  CHECK(GetWorldTransform(dc, &now) && SameXform(now, quarter));
  CHECK(!SetWorldTransform(dc, nullptr));
  // A transform that flattens the plane is refused.
  const XFORM flat{1, 2, 2, 4, 5, 5};
  CHECK(!SetWorldTransform(dc, &flat));
  CHECK(GetWorldTransform(dc, &now) && SameXform(now, quarter));

  // Left: the new transform first, then the current one; right: after it.
  CHECK(SetWorldTransform(dc, &scale));
  CHECK(ModifyWorldTransform(dc, &shift, MWT_LEFTMULTIPLY));
  CHECK(GetWorldTransform(dc, &now) && SameXform(now, XFORM{2, 0, 0, 1, 20, 0}));
  CHECK(SetWorldTransform(dc, &scale));
  CHECK(ModifyWorldTransform(dc, &shift, MWT_RIGHTMULTIPLY));
  CHECK(GetWorldTransform(dc, &now) && SameXform(now, XFORM{2, 0, 0, 1, 10, 0}));
  CHECK(!ModifyWorldTransform(dc, nullptr, MWT_LEFTMULTIPLY));
  CHECK(ModifyWorldTransform(dc, nullptr, MWT_IDENTITY));
  CHECK(GetWorldTransform(dc, &now) && SameXform(now, identity));
  CHECK_EQ(SetGraphicsMode(dc, GM_COMPATIBLE), GM_ADVANCED);

  XFORM combined{};
  CHECK(CombineTransform(&combined, &shift, &scale));
  CHECK(SameXform(combined, XFORM{2, 0, 0, 1, 20, 0}));
  CHECK(CombineTransform(&combined, &scale, &quarter));
  CHECK(SameXform(combined, XFORM{0, 2, -1, 0, 50, 10}));
  // The result may be one of the inputs.
  combined = shift;
  CHECK(CombineTransform(&combined, &combined, &scale));
  CHECK(SameXform(combined, XFORM{2, 0, 0, 1, 20, 0}));
  DeleteDC(dc);
}

// Drawing through a world transform that turns a quarter and moves: lines,
// filled rectangles, text and bitmaps land where the transform takes them.
CONFORMANCE_TEST(Gdi_LinesShapesTextAndBitmapsAreDrawnThroughTheWorldTransform) {
  MemoryDc canvas(100, 100), pair(2, 1);
  HDC dc = canvas.dc, source = pair.dc;
  SetPixel(source, 0, 0, RGB(255, 0, 0));
  SetPixel(source, 1, 0, RGB(0, 0, 255));
  SetGraphicsMode(dc, GM_ADVANCED);
  // (x, y) -> (50 - y, 10 + x): a quarter turn clockwise on the screen.
  const XFORM quarter{0, 1, -1, 0, 50, 10};
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(BLACK_BRUSH));

  Whiten(dc, 100, 100);
  SetWorldTransform(dc, &quarter);
  MoveToEx(dc, 0, 0, nullptr);
  LineTo(dc, 20, 0);
  ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
  CHECK(InkBoxNear(InkBox(dc, 100, 100), 50, 10, 50, 29));
  CHECK_EQ(GetPixel(dc, 50, 15), RGB(0, 0, 0));
  CHECK_EQ(GetPixel(dc, 50, 25), RGB(0, 0, 0));
  CHECK_EQ(GetPixel(dc, 10, 0), RGB(255, 255, 255));

  Whiten(dc, 100, 100);
  SelectObject(dc, GetStockObject(NULL_PEN));
  SetWorldTransform(dc, &quarter);
  Rectangle(dc, 10, 0, 30, 10);
  ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
  CHECK(InkBoxNear(InkBox(dc, 100, 100), 40, 20, 49, 39));
  CHECK_EQ(GetPixel(dc, 45, 30), RGB(0, 0, 0));
  CHECK_EQ(GetPixel(dc, 20, 5), RGB(255, 255, 255));

  Whiten(dc, 100, 100);
  SetWorldTransform(dc, &quarter);
  Ellipse(dc, 0, 0, 40, 20);
  ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
  CHECK(InkBoxNear(InkBox(dc, 100, 100), 30, 10, 49, 49));
  CHECK_EQ(GetPixel(dc, 40, 30), RGB(0, 0, 0));

  Whiten(dc, 100, 100);
  SetWorldTransform(dc, &quarter);
  BitBlt(dc, 0, 0, 2, 1, source, 0, 0, SRCCOPY);
  ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
  // Wine draws the turned copy black and a column off; the documentation
  // has the destination rectangle turned as the transform turns it.
  if (!UnderWine()) {
    CHECK(InkBoxNear(InkBox(dc, 100, 100), 49, 10, 49, 11));
    CHECK_EQ(GetPixel(dc, 49, 10), RGB(255, 0, 0));
    CHECK_EQ(GetPixel(dc, 49, 11), RGB(0, 0, 255));
  }
  const XFORM stretch{3, 0, 0, 2, 0, 0};
  Whiten(dc, 100, 100);
  SetWorldTransform(dc, &stretch);
  BitBlt(dc, 1, 1, 2, 1, source, 0, 0, SRCCOPY);
  ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
  CHECK(InkBoxNear(InkBox(dc, 100, 100), 3, 2, 8, 3));
  CHECK_EQ(GetPixel(dc, 3, 2), RGB(255, 0, 0));
  CHECK_EQ(GetPixel(dc, 5, 3), RGB(255, 0, 0));
  CHECK_EQ(GetPixel(dc, 6, 2), RGB(0, 0, 255));
  CHECK_EQ(GetPixel(dc, 8, 3), RGB(0, 0, 255));
  // A source that turns is refused (Wine copies from it).
  SetGraphicsMode(source, GM_ADVANCED);
  SetWorldTransform(source, &quarter);
  if (!UnderWine()) CHECK(!BitBlt(dc, 0, 0, 2, 1, source, 0, 0, SRCCOPY));
  ModifyWorldTransform(source, nullptr, MWT_IDENTITY);

  // Text: the world transform's turn as a font's escapement would turn it.
  HFONT font = CreateFontW(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                           NONANTIALIASED_QUALITY, 0, L"Arial");
  HFONT turned = CreateFontW(-20, 0, 2700, 2700, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_PRECIS,
                             CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, 0, L"Arial");
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_LEFT | TA_BASELINE);
  Whiten(dc, 100, 100);
  SelectObject(dc, turned);
  TextOutW(dc, 50, 10, L"Hx", 2);
  const long byFont = InkBox(dc, 100, 100);
  Whiten(dc, 100, 100);
  SelectObject(dc, font);
  SetWorldTransform(dc, &quarter);
  TextOutW(dc, 0, 0, L"Hx", 2);
  ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
  const long byTransform = InkBox(dc, 100, 100);
  const int fontBox[] = {int(byFont / 1000000), int(byFont / 10000 % 100), int(byFont / 100 % 100), int(byFont % 100)};
  CHECK(byFont > 0);
  CHECK(InkBoxNear(byTransform, fontBox[0], fontBox[1], fontBox[2], fontBox[3]));
  CHECK(fontBox[3] - fontBox[1] > fontBox[2] - fontBox[0]);  // down the screen

  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
  DeleteObject(turned);
}

// A rounded rectangle recorded into a path: closed figure of lines and
// Bezier corners within the box a drawn one covers, and filling the path
// covers what RoundRect itself fills.
CONFORMANCE_TEST(Gdi_RoundRectIsRecordedIntoAPath) {
  MemoryDc canvas(60, 60);
  HDC dc = canvas.dc;
  CHECK(BeginPath(dc));
  CHECK(RoundRect(dc, 10, 10, 50, 40, 12, 10));
  CHECK(EndPath(dc));
  const int n = GetPath(dc, nullptr, nullptr, 0);
  std::vector<POINT> points(n > 0 ? static_cast<size_t>(n) : 1);
  std::vector<BYTE> types(points.size());
  CHECK_EQ(GetPath(dc, points.data(), types.data(), n), n);
  // From the top end of the right edge, counterclockwise: each corner a
  // Bezier quarter, straight edges between, the right edge closing it.
  const POINT expected[] = {{49, 15}, {49, 12}, {46, 10}, {43, 10}, {16, 10}, {13, 10}, {10, 12}, {10, 15},
                            {10, 34}, {10, 37}, {13, 39}, {16, 39}, {43, 39}, {46, 39}, {49, 37}, {49, 34}};
  const BYTE kinds[] = {PT_MOVETO, PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO,
                        PT_LINETO, PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO,
                        PT_LINETO, PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO,
                        PT_LINETO, PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO | PT_CLOSEFIGURE};
  CHECK_EQ(n, 16);
  for (int i = 0; i < n && i < 16; ++i) {
    CHECK_EQ(points[i].x, expected[i].x);
    CHECK_EQ(points[i].y, expected[i].y);
    CHECK_EQ(types[i], kinds[i]);
  }
  // Filled: the pixels the drawn figure fills without a pen, within one.
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  SelectObject(dc, GetStockObject(NULL_PEN));
  Whiten(dc, 60, 60);
  RoundRect(dc, 10, 10, 50, 40, 12, 10);
  const long drawn = InkBox(dc, 60, 60);
  Whiten(dc, 60, 60);
  BeginPath(dc);
  RoundRect(dc, 10, 10, 50, 40, 12, 10);
  EndPath(dc);
  FillPath(dc);
  const long filled = InkBox(dc, 60, 60);
  CHECK(InkBoxNear(drawn, 10, 10, 49, 39));
  const int drawnBox[] = {int(drawn / 1000000), int(drawn / 10000 % 100), int(drawn / 100 % 100), int(drawn % 100)};
  CHECK(InkBoxNear(filled, drawnBox[0], drawnBox[1], drawnBox[2], drawnBox[3]));
  CHECK_EQ(GetPixel(dc, 10, 10), RGB(255, 255, 255));  // a rounded corner
  CHECK_EQ(GetPixel(dc, 30, 25), RGB(0, 0, 0));
}

// A mirrored DC copies bitmaps mirrored, so that a picture drawn for the
// left-to-right layout reads the other way; LAYOUT_BITMAPORIENTATIONPRESERVED
// (and NOMIRRORBITMAP on one copy) keeps their own orientation.
CONFORMANCE_TEST(Gdi_AMirroredDcCopiesBitmapsMirroredUnlessTheirOrientationIsKept) {
  MemoryDc canvas(10, 1), pair(2, 1);
  SetPixel(pair.dc, 0, 0, RGB(255, 0, 0));
  SetPixel(pair.dc, 1, 0, RGB(0, 0, 255));
  struct Case {
    DWORD layout;
    DWORD rop;
    COLORREF at8, at9;  // device pixels 8 and 9 after copying to logical 0
  } cases[] = {
      {LAYOUT_RTL, SRCCOPY, RGB(0, 0, 255), RGB(255, 0, 0)},
      {LAYOUT_RTL | LAYOUT_BITMAPORIENTATIONPRESERVED, SRCCOPY, RGB(255, 0, 0), RGB(0, 0, 255)},
      {LAYOUT_RTL, SRCCOPY | NOMIRRORBITMAP, RGB(255, 0, 0), RGB(0, 0, 255)},
  };
  for (const Case& c : cases) {
    for (int how = 0; how < 2; ++how) {
      SetLayout(canvas.dc, 0);
      Whiten(canvas.dc, 10, 1);
      CHECK_EQ(SetLayout(canvas.dc, c.layout), 0);
      CHECK_EQ(GetLayout(canvas.dc), c.layout);
      if (how == 0) CHECK(BitBlt(canvas.dc, 0, 0, 2, 1, pair.dc, 0, 0, c.rop));
      if (how == 1) CHECK(StretchBlt(canvas.dc, 0, 0, 2, 1, pair.dc, 0, 0, 2, 1, c.rop));
      SetLayout(canvas.dc, 0);
      // Wine puts a copy that keeps its orientation one pixel further left
      // (7 and 8) than the mirrored one; the mirrored rectangle is the same
      // pixels either way.
      const int shift = UnderWine() && c.at8 == RGB(255, 0, 0) ? 1 : 0;
      CHECK_EQ(GetPixel(canvas.dc, 8 - shift, 0), c.at8);
      CHECK_EQ(GetPixel(canvas.dc, 9 - shift, 0), c.at9);
      CHECK_EQ(GetPixel(canvas.dc, shift ? 9 : 7, 0), RGB(255, 255, 255));
    }
  }
}

// DrawText's prefix with a turned font: the underline it adds marks the
// prefixed character of the turned line, turned with it. Wine draws it level,
// where the character would be on an unturned line; DrawText's documentation
// leaves turned fonts to TextOut, whose underline turns with the text.
CONFORMANCE_TEST(Gdi_DrawTextTurnsThePrefixUnderlineWithItsLine) {
  MemoryDc prefixed(160, 160), plain(160, 160);
  for (int escapement : {0, 900}) {
    HFONT font = CreateFontW(-20, 0, escapement, escapement, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_PRECIS,
                             CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, 0, L"Arial");
    for (HDC dc : {prefixed.dc, plain.dc}) {
      Whiten(dc, 160, 160);
      SelectObject(dc, font);
      SetBkMode(dc, TRANSPARENT);
    }
    RECT area{60, 80, 150, 150};
    DrawTextW(prefixed.dc, L"H&xg", -1, &area, DT_LEFT | DT_TOP | DT_NOCLIP);
    area = RECT{60, 80, 150, 150};
    DrawTextW(plain.dc, L"Hxg", -1, &area, DT_LEFT | DT_TOP | DT_NOCLIP);
    int left = 999, top = 999, right = -1, bottom = -1;
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 160; ++x)
        if (GetPixel(prefixed.dc, x, y) != GetPixel(plain.dc, x, y))
          left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
    SIZE before{}, through{};
    GetTextExtentPoint32W(plain.dc, L"H", 1, &before);
    GetTextExtentPoint32W(plain.dc, L"Hx", 2, &through);
    CHECK(right >= 0);
    if (escapement == 0 || UnderWine()) {
      // Under the x of the level line, below its baseline.
      CHECK(left >= 60 + before.cx - 1 && right <= 60 + through.cx);
      CHECK(top > 80 && bottom - top < 3);
    } else {
      // Beside the x of the line going up from (60, 80), right of its baseline.
      CHECK(top >= 80 - through.cx - 1 && bottom <= 80 - before.cx);
      CHECK(left > 60 && right - left < 3);
    }
    for (HDC dc : {prefixed.dc, plain.dc}) SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
  }
}

// A region's rectangles are logical units: filling, painting and framing it
// map them through the DC's mapping mode, its world transform and its
// mirrored layout, as every other drawing call does. The frame's strokes are
// logical widths too. The region (10, 5)-(20, 15) on a 100 x 100 canvas.
CONFORMANCE_TEST(Gdi_RegionsAreFilledWhereTheDcsMappingTakesThem) {
  MemoryDc canvas(100, 100);
  HDC dc = canvas.dc;
  struct Case {
    const char* name;
    int mapping;  // 0 none, 1 doubled across and tripled down and moved, 2 a quarter turn, 3 mirrored
    int left, top, right, bottom;  // the ink's box, inclusive
    int strokeX, strokeY;          // a device pixel of the frame's left stroke, inside the first one
  } cases[] = {
      {"plain", 0, 10, 5, 19, 14, 10, 10},
      {"scaled", 1, 24, 15, 43, 44, 25, 30},
      {"turned", 2, 35, 20, 44, 29, 40, 20},
      {"mirrored", 3, 80, 5, 89, 14, 89, 10},
  };
  // Mirrored, a region covers the pixels FillRect covers for its rectangle.
  // Wine puts the region a pixel left of FillRect's rectangle (79-88).
  SetLayout(dc, LAYOUT_RTL);
  Whiten(dc, 100, 100);
  const RECT rect{10, 5, 20, 15};
  FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SetLayout(dc, 0);
  CHECK_EQ(InkBox(dc, 100, 100), 80058914);
  HRGN region = CreateRectRgn(10, 5, 20, 15);
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  for (const Case& c : cases) {
    for (int call = 0; call < 3; ++call) {
      SetLayout(dc, 0);
      Whiten(dc, 100, 100);
      if (c.mapping == 1) {
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowExtEx(dc, 1, 1, nullptr);
        SetViewportExtEx(dc, 2, 3, nullptr);
        SetViewportOrgEx(dc, 4, 0, nullptr);
      } else if (c.mapping == 2) {
        SetGraphicsMode(dc, GM_ADVANCED);
        const XFORM quarter{0, 1, -1, 0, 50, 10};  // (x, y) -> (50 - y, 10 + x)
        SetWorldTransform(dc, &quarter);
      } else if (c.mapping == 3) {
        SetLayout(dc, LAYOUT_RTL);
      }
      SelectObject(dc, black);
      if (call == 0) CHECK(FillRgn(dc, region, black));
      if (call == 1) CHECK(PaintRgn(dc, region));
      if (call == 2) CHECK(FrameRgn(dc, region, black, 1, 1));
      ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
      SetGraphicsMode(dc, GM_COMPATIBLE);
      SetMapMode(dc, MM_TEXT);
      SetViewportOrgEx(dc, 0, 0, nullptr);
      SetLayout(dc, 0);
      SelectObject(dc, GetStockObject(WHITE_BRUSH));
      const int shift = UnderWine() && c.mapping == 3 ? 1 : 0;
      const long box = InkBox(dc, 100, 100);
      if (!InkBoxNear(box, c.left - shift, c.top, c.right - shift, c.bottom))
        std::printf("  %s, call %d: ink box %ld\n", c.name, call, box);
      CHECK(InkBoxNear(box, c.left - shift, c.top, c.right - shift, c.bottom));
      const COLORREF middle = GetPixel(dc, (c.left + c.right) / 2, (c.top + c.bottom) / 2);
      CHECK_EQ(middle, call == 2 ? RGB(255, 255, 255) : RGB(0, 0, 0));
      CHECK_EQ(GetPixel(dc, c.strokeX - shift, c.strokeY), RGB(0, 0, 0));
    }
  }
  DeleteObject(region);
}

// ExtTextOut's rectangle is logical too: under a world transform that turns,
// the opaque background and the clipping rectangle turn with the text.
CONFORMANCE_TEST(Gdi_ExtTextOutsRectangleTurnsWithTheWorldTransform) {
  MemoryDc canvas(100, 100);
  HDC dc = canvas.dc;
  Whiten(dc, 100, 100);
  SetGraphicsMode(dc, GM_ADVANCED);
  const XFORM quarter{0, 1, -1, 0, 50, 10};  // (x, y) -> (50 - y, 10 + x)
  SetWorldTransform(dc, &quarter);
  SetBkColor(dc, RGB(0, 0, 0));
  const RECT opaque{10, 0, 30, 10};
  CHECK(ExtTextOutW(dc, 10, 0, ETO_OPAQUE, &opaque, L"", 0, nullptr));
  ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
  CHECK(InkBoxNear(InkBox(dc, 100, 100), 40, 20, 49, 39));
  CHECK_EQ(GetPixel(dc, 45, 30), RGB(0, 0, 0));
  CHECK_EQ(GetPixel(dc, 25, 5), RGB(255, 255, 255));

  // Text clipped to a turned rectangle: what the text draws inside the
  // turned rectangle, and nothing outside it. The clip (0, 0)-(20, 20) covers
  // device columns 30-49 and rows 10-29; their edge pixels are not compared.
  MemoryDc whole(100, 100);
  HFONT font = CreateFontW(-40, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                           NONANTIALIASED_QUALITY, 0, L"Arial");
  const RECT clip{0, 0, 20, 20};
  for (int clipped = 0; clipped < 2; ++clipped) {
    HDC on = clipped ? dc : whole.dc;
    SelectObject(on, font);
    SetTextColor(on, RGB(0, 0, 0));
    SetBkMode(on, TRANSPARENT);
    Whiten(on, 100, 100);
    SetGraphicsMode(on, GM_ADVANCED);
    SetWorldTransform(on, &quarter);
    CHECK(ExtTextOutW(on, 0, 0, clipped ? ETO_CLIPPED : 0, &clip, L"WWW", 3, nullptr));
    ModifyWorldTransform(on, nullptr, MWT_IDENTITY);
    SetGraphicsMode(on, GM_COMPATIBLE);
  }
  int inside = 0, wrong = 0;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      const bool edge = x == 29 || x == 30 || x == 49 || x == 50 || y == 9 || y == 10 || y == 29 || y == 30;
      if (edge) continue;
      const bool in = x > 30 && x < 49 && y > 10 && y < 29;
      const COLORREF want = in ? GetPixel(whole.dc, x, y) : RGB(255, 255, 255);
      if (in && want != RGB(255, 255, 255)) ++inside;
      if (GetPixel(dc, x, y) != want) ++wrong;
    }
  }
  CHECK_EQ(wrong, 0);
  // Wine draws text turned by the world transform on the far side of its
  // reference point, outside this clip; the documentation turns the text
  // with everything else, into it.
  if (!UnderWine()) CHECK(inside > 20);
  for (HDC on : {dc, whole.dc}) SelectObject(on, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}
