/*
 * Draws lines, figures, regions and edges into small DibCanvas bitmaps and checks the resulting
 * pixels, mostly by comparing Picture(colour) with rows of text in which '#' marks a pixel of that
 * colour and '.' one of another. Pen, brush, background mode, graphics mode and world transform
 * are state of the canvas's DC, so they are set before the drawing call they should affect and
 * stay in force for the next one. Where a canvas is reused for an independent picture, its bits
 * are refilled first. Pens made by a test are swapped for a stock pen before they are deleted.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/gdi/tests/GdiTestSupport.h"
#include "platform/gdi/userdraw.h"

namespace {

using qmv::gdi_test::DibCanvas;
using qmv::gdi_test::Rows;

constexpr std::uint32_t kInk = 0x000000;

// The second case runs right to left from x = 4 to 0 and inks 1 to 4, so it is the end point that
// is left out, not the rightmost one. A line from a point to itself inks nothing.
TEST(LineTest, LinesLeaveOutTheirEndPoint) {
  struct Case {
    POINT from, to;
    std::string picture;
  } cases[] = {
      {{1, 1}, {5, 1}, Rows({"......", ".####.", "......", "......"})},
      {{4, 3}, {0, 3}, Rows({"......", "......", "......", ".####."})},
      {{0, 0}, {3, 3}, Rows({"#.....", ".#....", "..#...", "......"})},
      {{5, 0}, {5, 3}, Rows({".....#", ".....#", ".....#", "......"})},
      {{2, 2}, {2, 2}, Rows({"......", "......", "......", "......"})},
  };
  for (const auto& c : cases) {
    // No pen is selected, so the cases rely on a new DC drawing in black.
    DibCanvas canvas(6, 4, 0xFFFFFF);
    MoveToEx(canvas.dc, c.from.x, c.from.y, nullptr);
    EXPECT_TRUE(LineTo(canvas.dc, c.to.x, c.to.y));
    EXPECT_EQ(canvas.Picture(kInk), c.picture) << c.from.x << "," << c.from.y;
    POINT now;
    GetCurrentPositionEx(canvas.dc, &now);
    // The current position moves onto the end point although that pixel was not drawn, so a
    // following LineTo would start there and fill it.
    EXPECT_EQ(now.x, c.to.x);
  }
}

TEST(LineTest, DottedPenAlternatesThreeOnThreeOffWithOpaqueGaps) {
  DibCanvas canvas(12, 1, 0x00FF00);
  HPEN dot = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
  SelectObject(canvas.dc, dot);
  SetBkColor(canvas.dc, RGB(255, 255, 255));
  // The background colour is already white here, yet the gaps must ignore it until the mode
  // becomes OPAQUE.
  SetBkMode(canvas.dc, TRANSPARENT);
  MoveToEx(canvas.dc, 0, 0, nullptr);
  LineTo(canvas.dc, 12, 0);
  EXPECT_EQ(canvas.Picture(kInk), Rows({"###...###..."}));
  EXPECT_EQ(canvas.At(4, 0), 0x00FF00u);  // transparent gaps keep the background
  SetBkMode(canvas.dc, OPAQUE);
  // Going back to x = 0 lines the dashes up with the first pass, so the white gaps fall on 3 to 5
  // and 9 to 11.
  MoveToEx(canvas.dc, 0, 0, nullptr);
  LineTo(canvas.dc, 12, 0);
  EXPECT_EQ(canvas.Picture(0xFFFFFF), Rows({"...###...###"}));
  // A pen must not be deleted while a DC has it selected, so a stock pen takes its place first.
  SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
  DeleteObject(dot);
}

TEST(LineTest, WidePenCoversItsWidthAroundTheLine) {
  DibCanvas canvas(12, 7, 0xFFFFFF);
  LOGBRUSH brush{BS_SOLID, RGB(0, 0, 0), 0};
  // Width 3 around y = 3 gives rows 2 to 4. Flat caps add nothing at the ends, so the columns run
  // from 2 to 8, as for a thin line from 2 to 9.
  HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT, 3, &brush, 0, nullptr);
  ASSERT_NE(pen, nullptr);
  SelectObject(canvas.dc, pen);
  MoveToEx(canvas.dc, 2, 3, nullptr);
  LineTo(canvas.dc, 9, 3);
  EXPECT_EQ(canvas.Picture(kInk), Rows({"............", "............", "..#######...", "..#######...", "..#######...",
                                        "............", "............"}));
  SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
  DeleteObject(pen);
}

TEST(ShapeTest, RectangleOutlineOnFirstAndLastPixelsInteriorInBrush) {
  DibCanvas canvas(7, 6, 0x808080);
  SelectObject(canvas.dc, GetStockObject(WHITE_BRUSH));
  // Right 6 and bottom 5 are excluded: the outline runs over columns 1 to 5 and rows 1 to 4,
  // leaving columns 2 to 4 and rows 2 to 3 to the brush.
  EXPECT_TRUE(Rectangle(canvas.dc, 1, 1, 6, 5));
  EXPECT_EQ(canvas.Picture(kInk), Rows({".......", ".#####.", ".#...#.", ".#...#.", ".#####.", "......."}));
  EXPECT_EQ(canvas.Picture(0xFFFFFF), Rows({".......", ".......", "..###..", "..###..", ".......", "......."}));
}

// The graphics mode is the DC's, saved with it; in the advanced mode
// rectangles take in their right and bottom edges, drawn and in a path
// (ellipses keep their box).
// The box of the pixels equal to `ink`: left, top, right, bottom inclusive.
RECT InkBounds(const DibCanvas& canvas, std::uint32_t ink) {
  // Starts inside out, so the first matching pixel sets all four sides. If no pixel matches, left
  // stays greater than right.
  RECT box{canvas.width, canvas.height, -1, -1};
  for (int y = 0; y < canvas.height; ++y)
    for (int x = 0; x < canvas.width; ++x)
      if (canvas.At(x, y) == ink) {
        box.left = std::min<LONG>(box.left, x), box.top = std::min<LONG>(box.top, y);
        box.right = std::max<LONG>(box.right, x), box.bottom = std::max<LONG>(box.bottom, y);
      }
  return box;
}

// A world transform that turns takes figures out of the upright: a turned
// rectangle is the polygon of its turned corners, outline and fill; a
// rounded rectangle and an ellipse cover the box the turn gives them; one
// that only scales and moves keeps drawing upright rectangles.
TEST(ShapeTest, AWorldTransformTurnsFiguresWithTheirOutlineAndFill) {
  DibCanvas canvas(8, 7, 0x808080);
  // World transforms are accepted in the advanced mode only, so this has to come before
  // SetWorldTransform.
  SetGraphicsMode(canvas.dc, GM_ADVANCED);
  // (x, y) -> (6 - y, 1 + x): a quarter turn clockwise on the screen.
  const XFORM quarter{0, 1, -1, 0, 6, 1};
  ASSERT_TRUE(SetWorldTransform(canvas.dc, &quarter));
  SelectObject(canvas.dc, GetStockObject(WHITE_BRUSH));
  // The edges 1 and 4 in x become rows 2 and 5, and 1 and 3 in y become columns 5 and 3; the pen
  // inks both ends of each range.
  EXPECT_TRUE(Rectangle(canvas.dc, 1, 1, 4, 3));
  // Upright it is 4 wide and 3 tall with its edges taken in.
  EXPECT_EQ(canvas.Picture(kInk),
            Rows({"........", "........", "...###..", "...#.#..", "...#.#..", "...###..", "........"}));
  EXPECT_EQ(canvas.At(4, 3), 0xFFFFFFu);

  std::fill(canvas.bits, canvas.bits + canvas.width * canvas.height, 0x808080u);
  // Without the pen only the inside of the turned polygon is filled: columns 3 and 4, rows 2 to 4,
  // one less each way than with the outline.
  SelectObject(canvas.dc, GetStockObject(NULL_PEN));
  SelectObject(canvas.dc, GetStockObject(BLACK_BRUSH));
  EXPECT_TRUE(Rectangle(canvas.dc, 1, 1, 4, 3));
  EXPECT_EQ(canvas.Picture(kInk),
            Rows({"........", "........", "...##...", "...##...", "...##...", "........", "........"}));

  // FillRect and PatBlt cover the same turned rectangle.
  for (int how = 0; how < 2; ++how) {
    SCOPED_TRACE(how ? "PatBlt" : "FillRect");
    std::fill(canvas.bits, canvas.bits + canvas.width * canvas.height, 0x808080u);
    RECT r{1, 1, 4, 3};
    if (how == 0) EXPECT_TRUE(FillRect(canvas.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
    // PatBlt takes a width and height, so 3 by 2 is the same rectangle as r. It paints with the
    // brush selected in the DC, whereas FillRect is handed its own.
    if (how == 1) EXPECT_TRUE(PatBlt(canvas.dc, 1, 1, 3, 2, PATCOPY));
    EXPECT_EQ(canvas.Picture(kInk),
              Rows({"........", "........", "...##...", "...##...", "...##...", "........", "........"}));
  }
  // At an eighth of a turn the square stands on its corner: its box's
  // corners stay as they were.
  DibCanvas diamond(40, 40, 0xFFFFFF);
  SetGraphicsMode(diamond.dc, GM_ADVANCED);
  const FLOAT r = 0.70710678f;
  // Maps (x, y) to (r(x - y) + 20, r(x + y) + 2). The corners of the 20 by 20 square land near
  // (20, 2), (34.1, 16.1), (20, 30.3) and (5.9, 16.1), which gives the bounds checked below; its
  // centre (10, 10) lands near (20, 16).
  const XFORM eighth{r, r, -r, r, 20, 2};
  ASSERT_TRUE(SetWorldTransform(diamond.dc, &eighth));
  for (int how = 0; how < 2; ++how) {
    SCOPED_TRACE(how ? "PatBlt, eighth" : "FillRect, eighth");
    std::fill(diamond.bits, diamond.bits + diamond.width * diamond.height, 0xFFFFFFu);
    RECT square{0, 0, 20, 20};
    if (how == 0) EXPECT_TRUE(FillRect(diamond.dc, &square, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
    if (how == 1) {
      SelectObject(diamond.dc, GetStockObject(BLACK_BRUSH));
      EXPECT_TRUE(PatBlt(diamond.dc, 0, 0, 20, 20, PATCOPY));
    }
    const RECT box = InkBounds(diamond, kInk);
    EXPECT_NEAR(box.left, 6, 1);
    EXPECT_NEAR(box.right, 33, 1);
    EXPECT_NEAR(box.top, 2, 1);
    EXPECT_NEAR(box.bottom, 30, 1);
    EXPECT_EQ(diamond.At(20, 16), kInk);
    // These points lie inside the bounding box but outside the diamond, so they catch a fill that
    // covers the whole box.
    for (POINT corner : {POINT{8, 4}, POINT{31, 4}, POINT{8, 28}, POINT{31, 28}})
      EXPECT_EQ(diamond.At(corner.x, corner.y), 0xFFFFFFu) << corner.x << "," << corner.y;
  }

  DibCanvas big(40, 40, 0xFFFFFF);
  SetGraphicsMode(big.dc, GM_ADVANCED);
  SelectObject(big.dc, GetStockObject(NULL_PEN));
  SelectObject(big.dc, GetStockObject(BLACK_BRUSH));
  const XFORM turn{0, 1, -1, 0, 30, 5};  // (x, y) -> (30 - y, 5 + x)
  // Each figure is drawn upright and then turned, and the two measured boxes are compared, so the
  // check does not depend on the exact upright size.
  for (int figure = 0; figure < 2; ++figure) {
    SCOPED_TRACE(figure);
    std::fill(big.bits, big.bits + big.width * big.height, 0xFFFFFFu);
    // The second pass would otherwise start with the turn left over from the first.
    ModifyWorldTransform(big.dc, nullptr, MWT_IDENTITY);
    if (figure == 0) Ellipse(big.dc, 10, 5, 30, 15);
    if (figure == 1) RoundRect(big.dc, 10, 5, 30, 15, 8, 8);
    const RECT upright = InkBounds(big, kInk);
    std::fill(big.bits, big.bits + big.width * big.height, 0xFFFFFFu);
    SetWorldTransform(big.dc, &turn);
    if (figure == 0) Ellipse(big.dc, 10, 5, 30, 15);
    if (figure == 1) RoundRect(big.dc, 10, 5, 30, 15, 8, 8);
    const RECT turned = InkBounds(big, kInk);
    // The upright box's columns become rows: x -> y + 5, y -> 30 - x.
    EXPECT_NEAR(turned.top, upright.left + 5, 1);
    EXPECT_NEAR(turned.bottom, upright.right + 5, 1);
    // The extra 1 comes from pixels having width: pixel row y spans y to y + 1, which turns into
    // 30 - y - 1 to 30 - y, so row 5 lands in column 24. Columns turn into rows without a flip and
    // need no such step.
    EXPECT_NEAR(turned.left, 30 - upright.bottom - 1, 1);
    EXPECT_NEAR(turned.right, 30 - upright.top - 1, 1);
    EXPECT_EQ(big.At(20, 25), kInk);  // the middle
    // A corner of the turned box stays out of both figures.
    EXPECT_EQ(big.At(turned.left, turned.top), 0xFFFFFFu);
  }

  // A scale that keeps the axes draws an upright rectangle, edges scaled.
  DibCanvas scaled(10, 6, 0x808080);
  SetGraphicsMode(scaled.dc, GM_ADVANCED);
  // Maps x to 2x + 1 and leaves y alone. Taking in the right edge before scaling moves it from 3
  // to 4, hence to 9 on the device; columns 3 to 8 less one for the missing pen leave 3 to 7. In
  // y, rows 1 to 3 become 1 and 2.
  const XFORM twice{2, 0, 0, 1, 1, 0};
  ASSERT_TRUE(SetWorldTransform(scaled.dc, &twice));
  SelectObject(scaled.dc, GetStockObject(NULL_PEN));
  SelectObject(scaled.dc, GetStockObject(BLACK_BRUSH));
  EXPECT_TRUE(Rectangle(scaled.dc, 1, 1, 3, 3));
  EXPECT_EQ(scaled.Picture(kInk),
            Rows({"..........", "...#####..", "...#####..", "..........", "..........", ".........."}));
}

TEST(ShapeTest, TheAdvancedGraphicsModeTakesInTheRectanglesLowerRightEdges) {
  DibCanvas canvas(8, 7, 0x808080);
  // Repaints the canvas so that a picture shows only the figure drawn after it.
  auto clear = [&] { std::fill(canvas.bits, canvas.bits + canvas.width * canvas.height, 0x808080u); };
  EXPECT_EQ(GetGraphicsMode(canvas.dc), GM_COMPATIBLE);
  // The values just outside the two valid modes. Zero is the failure return, and the mode must
  // survive the refusals: the later successful call still reports GM_COMPATIBLE as the previous
  // one.
  for (int bad : {0, 3}) {
    SetLastError(0);
    EXPECT_EQ(SetGraphicsMode(canvas.dc, bad), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  EXPECT_EQ(SetGraphicsMode(nullptr, GM_ADVANCED), 0);
  EXPECT_EQ(GetGraphicsMode(nullptr), 0);
  // Saved before the mode changes, so that RestoreDC at the end has the compatible mode to bring
  // back.
  const int saved = SaveDC(canvas.dc);
  EXPECT_EQ(SetGraphicsMode(canvas.dc, GM_ADVANCED), GM_COMPATIBLE);
  EXPECT_EQ(GetGraphicsMode(canvas.dc), GM_ADVANCED);
  SelectObject(canvas.dc, GetStockObject(WHITE_BRUSH));
  // Now columns 1 to 6 and rows 1 to 5, one more each way than the same call gives in the
  // compatible mode.
  EXPECT_TRUE(Rectangle(canvas.dc, 1, 1, 6, 5));
  EXPECT_EQ(canvas.Picture(kInk),
            Rows({"........", ".######.", ".#....#.", ".#....#.", ".#....#.", ".######.", "........"}));
  clear();
  // With corner sizes of zero this must match the plain rectangle, including the edges taken in.
  EXPECT_TRUE(RoundRect(canvas.dc, 1, 1, 6, 5, 0, 0));
  EXPECT_EQ(canvas.Picture(kInk),
            Rows({"........", ".######.", ".#....#.", ".#....#.", ".#....#.", ".######.", "........"}));
  clear();
  SelectObject(canvas.dc, GetStockObject(NULL_PEN));
  SelectObject(canvas.dc, GetStockObject(BLACK_BRUSH));
  // Still covers pixels 1 to 5, the same as in the compatible mode.
  EXPECT_TRUE(Ellipse(canvas.dc, 1, 1, 7, 7));
  EXPECT_EQ(canvas.Picture(kInk),
            Rows({"........", "..###...", ".#####..", ".#####..", ".#####..", "..###...", "........"}));
  ASSERT_TRUE(BeginPath(canvas.dc));
  Rectangle(canvas.dc, 1, 1, 6, 5);
  ASSERT_TRUE(EndPath(canvas.dc));
  POINT points[8];
  BYTE types[8];
  // Fatal, because the points are uninitialised unless GetPath filled them. Point 0 is on the
  // right edge and point 2 on the bottom, both at their full coordinates 6 and 5.
  ASSERT_EQ(GetPath(canvas.dc, points, types, 8), 4);
  EXPECT_EQ(points[0].x, 6);
  EXPECT_EQ(points[2].y, 5);
  AbortPath(canvas.dc);
  RestoreDC(canvas.dc, saved);
  EXPECT_EQ(GetGraphicsMode(canvas.dc), GM_COMPATIBLE);
}

TEST(ShapeTest, NullPenMakesTheFilledRectangleOnePixelSmaller) {
  DibCanvas canvas(6, 5, 0x808080);
  SelectObject(canvas.dc, GetStockObject(NULL_PEN));
  SelectObject(canvas.dc, GetStockObject(BLACK_BRUSH));
  // A pen would cover columns 1 to 4 and rows 1 to 3. Without one the brush does not spread into
  // the last column and row, so it stops at 3 and 2.
  Rectangle(canvas.dc, 1, 1, 5, 4);
  EXPECT_EQ(canvas.Picture(kInk), Rows({"......", ".###..", ".###..", "......", "......"}));
}

TEST(ShapeTest, InsideFramePenStaysWithinTheBoundingBox) {
  DibCanvas canvas(8, 8, 0x808080);
  // A pen two pixels wide centred on the edge would spill out of the box. This style moves the
  // stroke inward, so it takes columns 1 to 2 and 5 to 6 and leaves a 2 by 2 interior.
  HPEN pen = CreatePen(PS_INSIDEFRAME, 2, RGB(0, 0, 0));
  SelectObject(canvas.dc, pen);
  SelectObject(canvas.dc, GetStockObject(WHITE_BRUSH));
  Rectangle(canvas.dc, 1, 1, 7, 7);
  EXPECT_EQ(canvas.Picture(kInk),
            Rows({"........", ".######.", ".######.", ".##..##.", ".##..##.", ".######.", ".######.", "........"}));
  SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
  DeleteObject(pen);
}

TEST(ShapeTest, EllipseFitsItsBoxSymmetrically) {
  DibCanvas canvas(7, 7, 0x808080);
  SelectObject(canvas.dc, GetStockObject(NULL_PEN));
  SelectObject(canvas.dc, GetStockObject(BLACK_BRUSH));
  Ellipse(canvas.dc, 1, 1, 7, 7);  // without a pen: pixels 1..5
  EXPECT_EQ(canvas.Picture(kInk), Rows({".......", "..###..", ".#####.", ".#####.", ".#####.", "..###..", "......."}));
  DibCanvas outlined(7, 7, 0x808080);
  SelectObject(outlined.dc, GetStockObject(WHITE_BRUSH));
  // With the default pen the figure reaches pixels 0 to 6, the full box without its excluded edge.
  Ellipse(outlined.dc, 0, 0, 7, 7);
  EXPECT_EQ(outlined.Picture(kInk),
            Rows({"..###..", ".#...#.", "#.....#", "#.....#", "#.....#", ".#...#.", "..###.."}));
  EXPECT_EQ(outlined.At(3, 3), 0xFFFFFFu);
}

TEST(ShapeTest, RoundRectCutsItsCorners) {
  DibCanvas canvas(8, 6, 0x808080);
  SelectObject(canvas.dc, GetStockObject(NULL_PEN));
  SelectObject(canvas.dc, GetStockObject(BLACK_BRUSH));
  // The box is one larger than the canvas each way because the missing pen costs a column and a
  // row: 9 by 7 fills 8 by 6. The 4 by 4 corner ellipse has a radius of 2 and removes a single
  // pixel per corner.
  RoundRect(canvas.dc, 0, 0, 9, 7, 4, 4);
  EXPECT_EQ(canvas.Picture(kInk), Rows({".######.", "########", "########", "########", "########", ".######."}));
}

TEST(ShapeTest, PolygonFillModes) {
  // A pentagram: its centre is inside under WINDING and outside under ALTERNATE.
  POINT star[] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
  // The edges go round the centre twice. A ray from there crosses an even number of them, which
  // ALTERNATE counts as outside, while the winding number of 2 is not zero and so counts as
  // inside.
  for (int mode : {ALTERNATE, WINDING}) {
    DibCanvas canvas(21, 20, 0xFFFFFF);
    SelectObject(canvas.dc, GetStockObject(NULL_PEN));
    SelectObject(canvas.dc, GetStockObject(BLACK_BRUSH));
    SetPolyFillMode(canvas.dc, mode);
    EXPECT_TRUE(Polygon(canvas.dc, star, 5));
    EXPECT_EQ(canvas.At(10, 10) == kInk, mode == WINDING) << mode;
    EXPECT_EQ(canvas.At(10, 3), kInk);  // the top point is inside either way
  }
  // A square on integer corners fills the pixels whose centres lie inside.
  DibCanvas square(6, 6, 0xFFFFFF);
  SelectObject(square.dc, GetStockObject(NULL_PEN));
  SelectObject(square.dc, GetStockObject(BLACK_BRUSH));
  POINT box[] = {{1, 1}, {5, 1}, {5, 4}, {1, 4}};
  // Unlike Rectangle, a polygon loses nothing for lacking a pen: x from 1 to 5 fills columns 1 to
  // 4, and y from 1 to 4 fills rows 1 to 3.
  Polygon(square.dc, box, 4);
  EXPECT_EQ(square.Picture(kInk), Rows({"......", ".####.", ".####.", ".####.", "......", "......"}));
  // With the pen, the outline covers the right and bottom edge too.
  SelectObject(square.dc, GetStockObject(BLACK_PEN));
  Polygon(square.dc, box, 4);
  EXPECT_EQ(square.Picture(kInk), Rows({"......", ".#####", ".#####", ".#####", ".#####", "......"}));
  // A single point makes no polygon, so the call fails.
  EXPECT_FALSE(Polygon(square.dc, box, 1));
}

TEST(ShapeRegionTest, EllipticPolygonAndRoundRegions) {
  HRGN ellipse = CreateEllipticRgn(0, 0, 5, 5);
  RECT box;
  GetRgnBox(ellipse, &box);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 5);
  EXPECT_EQ(box.bottom, 5);
  EXPECT_FALSE(PtInRegion(ellipse, 0, 0));
  EXPECT_TRUE(PtInRegion(ellipse, 2, 2));
  // The leftmost pixel of the middle row belongs to the ellipse, so it touches its box even though
  // the corners are cut.
  EXPECT_TRUE(PtInRegion(ellipse, 0, 2));
  POINT tri[] = {{0, 0}, {4, 0}, {0, 4}};
  HRGN triangle = CreatePolygonRgn(tri, 3, ALTERNATE);
  // Row y holds the pixels whose centres lie left of x + y = 4.
  DibCanvas canvas(4, 4, 0xFFFFFF);
  // A pixel's centre adds half each way, so it is inside when x + y + 1 < 4: three pixels in row
  // 0, two in row 1, one in row 2. Centres exactly on the slope are left out.
  FillRgn(canvas.dc, triangle, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(canvas.Picture(kInk), Rows({"###.", "##..", "#...", "...."}));
  HRGN round = CreateRoundRectRgn(0, 0, 10, 10, 4, 4);
  EXPECT_FALSE(PtInRegion(round, 0, 0));
  EXPECT_TRUE(PtInRegion(round, 5, 0));
  EXPECT_TRUE(PtInRegion(round, 1, 1));
  // The fill mode must be ALTERNATE or WINDING; another value yields no region.
  EXPECT_EQ(CreatePolygonRgn(tri, 3, 7), nullptr);
  for (HRGN r : {ellipse, triangle, round}) DeleteObject(r);
}

TEST(EdgeTest, SunkenEdgeColoursAndAdjust) {
  DibCanvas canvas(6, 6, 0x123456);
  RECT r{0, 0, 6, 6};
  // The sunken edge is two rings of one pixel each. BF_ADJUST shrinks r by both, from 0..6 to
  // 2..4, and BF_MIDDLE fills what is left.
  EXPECT_TRUE(DrawEdge(canvas.dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST | BF_MIDDLE));
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.right, 4);
  // A COLORREF keeps red in its low byte while the canvas keeps it in bits 16 to 23, so the system
  // colours are reordered before comparing: RGB(0x12, 0x34, 0x56) becomes 0x123456.
  auto px = [](COLORREF c) {
    return static_cast<std::uint32_t>(GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c));
  };
  EXPECT_EQ(canvas.At(0, 0), px(GetSysColor(COLOR_BTNSHADOW)));     // outer top-left
  EXPECT_EQ(canvas.At(5, 5), px(GetSysColor(COLOR_BTNHIGHLIGHT)));  // outer bottom-right
  EXPECT_EQ(canvas.At(5, 0), px(GetSysColor(COLOR_BTNHIGHLIGHT)));  // dark side wins the corner
  EXPECT_EQ(canvas.At(1, 1), px(GetSysColor(COLOR_3DDKSHADOW)));    // inner top-left
  EXPECT_EQ(canvas.At(4, 4), px(GetSysColor(COLOR_3DLIGHT)));       // inner bottom-right
  EXPECT_EQ(canvas.At(2, 2), px(GetSysColor(COLOR_BTNFACE)));       // middle
}

TEST(EdgeTest, FocusRectangleInvertsAlternatePixelsAndUndoesItself) {
  DibCanvas canvas(6, 4, 0x000000);
  RECT r{0, 0, 6, 4};
  // Border pixels with an even x + y are inverted, such as (0, 0), (5, 1) and (1, 3). On a black
  // canvas they turn white, and inverting the same pixels again restores it.
  EXPECT_TRUE(DrawFocusRect(canvas.dc, &r));
  EXPECT_EQ(canvas.Picture(0xFFFFFF), Rows({"#.#.#.", ".....#", "#.....", ".#.#.#"}));
  DrawFocusRect(canvas.dc, &r);
  EXPECT_EQ(canvas.Picture(0xFFFFFF), Rows({"......", "......", "......", "......"}));
}

}  // namespace
