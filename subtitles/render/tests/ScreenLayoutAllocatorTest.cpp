// Collision placement: blocks of one layer stack away from each other by
// their alignment, other layers overlap, and an entry keeps its place.
#include <gtest/gtest.h>

#include "subtitles/render/ScreenLayoutAllocator.h"

namespace {

TEST(ScreenLayoutAllocatorTest, Stacking) {
  struct Case {
    const char* what;
    int alignment, secondLayer;
    CRect second;
  } cases[] = {
      {"bottom alignment stacks upwards", 2, 0, CRect(100, 700, 500, 800)},
      {"top alignment stacks downwards", 8, 0, CRect(100, 900, 500, 1000)},
      {"another layer overlaps", 2, 1, CRect(100, 800, 500, 900)},
  };
  for (const auto& c : cases) {
    ScreenLayoutAllocator allocator;
    const CRect block(100, 800, 500, 900);
    EXPECT_EQ(block, allocator.AllocateRect(block, c.alignment, 0, 0, 3, 0, 0)) << c.what;
    EXPECT_EQ(c.second, allocator.AllocateRect(block, c.alignment, 0, 0, 3, 1, c.secondLayer)) << c.what;
  }
}

TEST(ScreenLayoutAllocatorTest, BordersAndRepeats) {
  ScreenLayoutAllocator allocator;
  // The outline reaches 8 above and 16 below the lines; blocks keep their
  // outlines apart.
  const CRect first = allocator.AllocateRect(CRect(0, 100, 50, 200), 2, 8, 16, 0, 0, 0);
  EXPECT_EQ(CRect(0, 100, 50, 200), first);
  const CRect second = allocator.AllocateRect(CRect(0, 100, 50, 200), 2, 8, 16, 0, 1, 0);
  EXPECT_EQ(CRect(0, 100 - 124, 50, 200 - 124), second);
  // The same entry in the same segment gets the same rectangle again.
  EXPECT_EQ(second, allocator.AllocateRect(CRect(0, 0, 10, 10), 2, 8, 16, 0, 1, 0));
  // Three blocks chained: the third passes both.
  const CRect third = allocator.AllocateRect(CRect(0, 100, 50, 200), 2, 8, 16, 0, 2, 0);
  EXPECT_EQ(CRect(0, 100 - 248, 50, 200 - 248), third);
}

TEST(ScreenLayoutAllocatorTest, AdvanceKeepsShowingNeighbours) {
  ScreenLayoutAllocator allocator;
  allocator.AllocateRect(CRect(0, 0, 10, 10), 2, 0, 0, 4, 7, 0);
  allocator.AllocateRect(CRect(0, 0, 10, 10), 2, 0, 0, 4, 8, 0);
  allocator.AllocateRect(CRect(0, 0, 10, 10), 2, 0, 0, 1, 9, 0);
  allocator.Advance(5, {7, 9});
  ASSERT_EQ(1u, allocator.PlacedRects().size());
  EXPECT_EQ(7, allocator.PlacedRects().front().entry);
  EXPECT_EQ(5, allocator.PlacedRects().front().segment);
  // The kept entry keeps its rectangle in the new segment.
  EXPECT_EQ(CRect(0, 0, 10, 10), allocator.AllocateRect(CRect(50, 50, 60, 60), 2, 0, 0, 5, 7, 0));
}

}  // namespace
