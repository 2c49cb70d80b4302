/*
 * Checks rectangle, point and size arithmetic against the results of the matching Win32 calls. Set
 * operations on rectangles run from a table, where one row gives the expected intersection, union
 * and difference of the same pair. The geometry test instead carries a single rectangle through
 * successive changes, so its later expectations depend on the earlier steps.
 */
#include <gtest/gtest.h>

#include "platform/atl/atltypes.h"

namespace {

struct RectCase {
  const char* name;
  RECT a, b;
  BOOL intersects;
  RECT intersection;
  RECT unionRect;
  RECT difference;  // a less b
};

// Rectangles exclude their right and bottom edges: touching ones do not
// intersect, and a rectangle with no area never counts.
const RectCase kRectCases[] = {
    {"overlap", {0, 0, 10, 10}, {5, 5, 15, 15}, TRUE, {5, 5, 10, 10}, {0, 0, 15, 15}, {0, 0, 10, 10}},
    {"touching", {0, 0, 10, 10}, {10, 0, 20, 10}, FALSE, {0, 0, 0, 0}, {0, 0, 20, 10}, {0, 0, 10, 10}},
    {"inside", {0, 0, 10, 10}, {2, 2, 4, 4}, TRUE, {2, 2, 4, 4}, {0, 0, 10, 10}, {0, 0, 10, 10}},
    {"covers left half", {0, 0, 10, 10}, {-5, -1, 4, 11}, TRUE, {0, 0, 4, 10}, {-5, -1, 10, 11}, {4, 0, 10, 10}},
    {"covers bottom", {0, 0, 10, 10}, {0, 6, 10, 20}, TRUE, {0, 6, 10, 10}, {0, 0, 10, 20}, {0, 0, 10, 6}},
    {"covers all", {0, 0, 10, 10}, {-1, -1, 11, 11}, TRUE, {0, 0, 10, 10}, {-1, -1, 11, 11}, {0, 0, 0, 0}},
    {"empty b", {0, 0, 10, 10}, {3, 3, 3, 8}, FALSE, {0, 0, 0, 0}, {0, 0, 10, 10}, {0, 0, 10, 10}},
};

// A difference must be a rectangle, so b cuts something off a only when it spans a's full width or
// height. In "covers left half" the strip up to x = 4 goes; in "overlap" an L shape would remain,
// so a comes back whole.
TEST(CRectTest, IntersectUnionAndSubtractFollowUser32) {
  for (const auto& c : kRectCases) {
    SCOPED_TRACE(c.name);
    CRect r;
    EXPECT_EQ(r.IntersectRect(&c.a, &c.b), c.intersects);
    EXPECT_EQ(r, CRect(c.intersection));
    EXPECT_EQ(CRect(c.a) & c.b, CRect(c.intersection));
    EXPECT_EQ(CRect(c.a) | c.b, CRect(c.unionRect));
    CRect d;
    d.SubtractRect(&c.a, &c.b);
    EXPECT_EQ(d, CRect(c.difference));
  }
}

TEST(CRectTest, GeometryHelpers) {
  // Left 10 lies beyond right 4, and top 20 beyond bottom 8, so the rectangle counts as empty
  // until NormalizeRect swaps the edges.
  CRect r(10, 20, 4, 8);
  EXPECT_TRUE(r.IsRectEmpty());
  r.NormalizeRect();
  EXPECT_EQ(r, CRect(4, 8, 10, 20));
  EXPECT_EQ(r.Width(), 6);
  EXPECT_EQ(r.Height(), 12);
  EXPECT_EQ(r.CenterPoint(), CPoint(7, 14));
  EXPECT_TRUE(r.PtInRect(CPoint(4, 8)));
  EXPECT_FALSE(r.PtInRect(CPoint(10, 8)));  // right edge excluded
  EXPECT_FALSE(r.PtInRect(CPoint(4, 20)));  // bottom edge excluded
  r.MoveToXY(100, 200);
  EXPECT_EQ(r, CRect(100, 200, 106, 212));
  // The four amounts are for left, top, right and bottom: 100 + 1, 200 + 2, 106 - 3 and 212 - 4.
  r.DeflateRect(1, 2, 3, 4);
  EXPECT_EQ(r, CRect(101, 202, 103, 208));
  // TopLeft and BottomRight return references into the rectangle, so assigning to them moves its
  // corners.
  r.TopLeft() = CPoint(0, 0);
  EXPECT_EQ(r, CRect(0, 0, 103, 208));
  r.BottomRight() -= CSize(3, 8);
  EXPECT_EQ(r.Size(), CSize(100, 200));
  EXPECT_EQ(r + CPoint(5, 5), CRect(5, 5, 105, 205));
}

TEST(CRectTest, MulDivRoundsHalfAwayFromZero) {
  CRect r(1, -1, 3, -3);
  EXPECT_EQ(r.MulDiv(1, 2), CRect(1, -1, 2, -2));
  // 1 * 3 / -2 is -1.5 and becomes -2; 3 * 3 / -2 is -4.5 and becomes -5.
  EXPECT_EQ(r.MulDiv(3, -2), CRect(-2, 2, -5, 5));
  // A zero divisor gives -1 per coordinate, as the Win32 MulDiv does.
  EXPECT_EQ(r.MulDiv(5, 0), CRect(-1, -1, -1, -1));
}

TEST(CPointTest, PackedCoordinatesAreSignedWords) {
  // The low word 0x0005 is x and the high word 0xFFFE, sign-extended, is y = -2.
  EXPECT_EQ(CPoint(static_cast<LPARAM>(0xFFFE0005)), CPoint(5, -2));
  EXPECT_EQ(CSize(static_cast<DWORD>(0x8000FFFF)), CSize(-1, -32768));
  EXPECT_EQ(CPoint(7, 9) - CPoint(2, 3), CSize(5, 6));
}

}  // namespace
