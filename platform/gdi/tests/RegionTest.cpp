/*
 * Checks region handles by building them from rectangles, combining them and reading the outcome
 * back as rectangle lists, bounding boxes or point hits. RectsOf turns a region into a vector of
 * RECT, which the combine test compares entry by entry, so the order of rectangles matters there:
 * top to bottom in bands, left to right within a band. The other tests work through GetRgnBox,
 * PtInRegion, RectInRegion and EqualRgn, or look at failure returns. Handles are plain values
 * without owners, so the tests end by deleting what they created.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/wingdi.h"

namespace {

// Asks twice: the call with a null buffer returns the byte count, the second fills a buffer of
// that size. The region must be a live handle, since a zero count would leave no header to read.
std::vector<RECT> RectsOf(HRGN region) {
  DWORD size = GetRegionData(region, 0, nullptr);
  std::vector<std::uint8_t> buffer(size);
  auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
  EXPECT_EQ(GetRegionData(region, size, data), size);
  EXPECT_EQ(data->rdh.dwSize, sizeof(RGNDATAHEADER));
  EXPECT_EQ(data->rdh.iType, static_cast<DWORD>(RDH_RECTANGLES));
  EXPECT_EQ(data->rdh.nRgnSize, data->rdh.nCount * sizeof(RECT));
  auto* rects = reinterpret_cast<RECT*>(data->Buffer);
  return std::vector<RECT>(rects, rects + data->rdh.nCount);
}

// gtest's own templates cannot find an operator in this unnamed namespace, so the tests write
// EXPECT_TRUE(a == b) instead of EXPECT_EQ on two RECTs.
bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(RegionTest, CombineModesGiveBandedRectangles) {
  // Two overlapping squares: A = (0,0)-(10,10), B = (5,5)-(15,15).
  struct Case {
    // Traced for RGN_XOR: rows 5 to 10 hold both squares, A over x 0 to 10 and B over 5 to 15, so
    // the shared 5 to 10 drops out and two rectangles remain in that band.
    int mode;
    int complexity;
    std::vector<RECT> rects;
  } cases[] = {
      {RGN_AND, SIMPLEREGION, {{5, 5, 10, 10}}},
      {RGN_OR, COMPLEXREGION, {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
      {RGN_XOR, COMPLEXREGION, {{0, 0, 10, 5}, {0, 5, 5, 10}, {10, 5, 15, 10}, {5, 10, 15, 15}}},
      {RGN_DIFF, COMPLEXREGION, {{0, 0, 10, 5}, {0, 5, 5, 10}}},
      {RGN_COPY, SIMPLEREGION, {{0, 0, 10, 10}}},
  };
  for (const auto& c : cases) {
    HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), out = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(out, a, b, c.mode), c.complexity) << c.mode;
    auto rects = RectsOf(out);
    // Has to be the fatal check, because the loop below indexes both lists by the size of one.
    ASSERT_EQ(rects.size(), c.rects.size()) << c.mode;
    for (std::size_t i = 0; i < rects.size(); ++i) EXPECT_TRUE(rects[i] == c.rects[i]) << c.mode << " #" << i;
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(out);
  }
}

TEST(RegionTest, AdjacentBandsWithSameSpansMerge) {
  HRGN a = CreateRectRgn(0, 0, 10, 5), b = CreateRectRgn(0, 5, 10, 9), out = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(out, a, b, RGN_OR), SIMPLEREGION);
  RECT box;
  EXPECT_EQ(GetRgnBox(out, &box), SIMPLEREGION);
  EXPECT_TRUE(box == (RECT{0, 0, 10, 9}));
  // Touching side by side: one rectangle too.
  HRGN c = CreateRectRgn(10, 0, 20, 9);
  // The destination is also a source here, so the result must not overwrite input still being
  // read.
  EXPECT_EQ(CombineRgn(out, out, c, RGN_OR), SIMPLEREGION);
  EXPECT_EQ(CombineRgn(out, out, out, RGN_DIFF), NULLREGION);
  EXPECT_EQ(GetRgnBox(out, &box), NULLREGION);
  EXPECT_TRUE(box == (RECT{0, 0, 0, 0}));
  for (HRGN r : {a, b, c, out}) DeleteObject(r);
}

TEST(RegionTest, PointsAndRectanglesExcludeRightAndBottomEdges) {
  HRGN r = CreateRectRgn(10, 20, 5, 8);  // corners given in any order
  RECT box;
  GetRgnBox(r, &box);
  EXPECT_TRUE(box == (RECT{5, 8, 10, 20}));
  EXPECT_TRUE(PtInRegion(r, 5, 8));
  EXPECT_TRUE(PtInRegion(r, 9, 19));
  EXPECT_FALSE(PtInRegion(r, 10, 19));
  EXPECT_FALSE(PtInRegion(r, 9, 20));
  // The first starts at x = 10, the region's excluded right edge; the second shares just the pixel
  // (9, 19).
  RECT touching{10, 8, 20, 20}, overlapping{9, 19, 30, 30};
  EXPECT_FALSE(RectInRegion(r, &touching));
  EXPECT_TRUE(RectInRegion(r, &overlapping));
  EXPECT_EQ(OffsetRgn(r, -5, -8), SIMPLEREGION);
  EXPECT_TRUE(PtInRegion(r, 0, 0));
  DeleteObject(r);
}

TEST(RegionTest, ExtCreateRegionAcceptsOverlappingRectanglesInAnyOrder) {
  // Places the rectangles straight after the header, where RGNDATA has its Buffer. The third is
  // zero wide and adds nothing to the region.
  struct {
    RGNDATAHEADER rdh;
    RECT rects[3];
  } data{{sizeof(RGNDATAHEADER), RDH_RECTANGLES, 3, 0, {}}, {{5, 5, 15, 15}, {0, 0, 10, 10}, {20, 0, 20, 5}}};
  HRGN built = ExtCreateRegion(nullptr, sizeof data, reinterpret_cast<RGNDATA*>(&data));
  ASSERT_NE(built, nullptr);
  HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), expected = CreateRectRgn(0, 0, 0, 0);
  CombineRgn(expected, a, b, RGN_OR);
  EXPECT_TRUE(EqualRgn(built, expected));
  // A count that runs past the buffer is refused.
  data.rdh.nCount = 1000;
  EXPECT_EQ(ExtCreateRegion(nullptr, sizeof data, reinterpret_cast<RGNDATA*>(&data)), nullptr);
  for (HRGN r : {built, a, b, expected}) DeleteObject(r);
}

TEST(RegionTest, DeletedAndForeignHandlesFail) {
  HRGN r = CreateRectRgn(0, 0, 1, 1);
  ASSERT_TRUE(DeleteObject(r));
  // Clears the error first, so the code read below can only come from CombineRgn.
  SetLastError(0);
  EXPECT_EQ(CombineRgn(r, r, r, RGN_OR), ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HRGN fresh = CreateRectRgn(0, 0, 2, 2);  // may reuse the slot, never the handle
  EXPECT_NE(fresh, r);
  EXPECT_EQ(GetObjectType(r), 0u);
  HBRUSH brush = CreateSolidBrush(0);
  // A live handle of the wrong kind fails just like a dead one.
  EXPECT_EQ(OffsetRgn(reinterpret_cast<HRGN>(brush), 1, 1), ERROR);
  EXPECT_EQ(GetRegionData(reinterpret_cast<HRGN>(0x1234), 0, nullptr), 0u);
  DeleteObject(fresh);
  DeleteObject(brush);
}

}  // namespace
