/*
 * Checks how two subtitle sources are merged into one time line and rendered into one picture.
 * Fake providers with fixed items stand behind the dual provider; the tests walk its positions
 * from a start time and compare the segments found. A second test renders once and asks both fakes
 * whether they were called.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/MediaTimes.h"
#include "subtitles/subpic/DualSubPicProvider.h"
#include "subtitles/subpic/tests/FakeSubPicProvider.h"

namespace {

using qmv::testing::kSecond;

// Compared member by member, so whole vectors of segments can be checked with one EXPECT_EQ.
struct Seg {
  REFERENCE_TIME start, stop;
  bool animated;
  bool operator==(const Seg&) const = default;
};

// The position must be read before GetNext moves on, and null ends the walk. The frame rate of 25
// has no effect on the fakes, which ignore it.
std::vector<Seg> Segments(ISubPicProvider* dual, REFERENCE_TIME t) {
  std::vector<Seg> out;
  for (POSITION pos = dual->GetStartPosition(t, 25.0); pos; pos = dual->GetNext(pos))
    out.push_back({dual->GetStart(pos, 25.0), dual->GetStop(pos, 25.0), dual->IsAnimated(pos)});
  return out;
}

TEST(DualSubPicProvider, MergedTimeLine) {
  struct Case {
    std::vector<Item> primary, secondary;
    REFERENCE_TIME t;
    std::vector<Seg> segments;
  };
  // In the third case the time is one unit past 1 s, while the first item is still running: its
  // segment is kept and begins at 1 s, not at the time asked for.
  const Case cases[] = {
      // Overlap: primary only, both, secondary only; the secondary is animated.
      {{{kSecond, 5 * kSecond, false}},
       {{3 * kSecond, 8 * kSecond, true}},
       0,
       {{kSecond, 3 * kSecond, false}, {3 * kSecond, 5 * kSecond, true}, {5 * kSecond, 8 * kSecond, true}}},
      // Identical items: one segment.
      {{{kSecond, 2 * kSecond, false}}, {{kSecond, 2 * kSecond, false}}, 0, {{kSecond, 2 * kSecond, false}}},
      // A gap makes no segment; what ended before the time is left out.
      {{{kSecond, 2 * kSecond, false}, {3 * kSecond, 4 * kSecond, false}},
       {},
       kSecond + 1,
       {{kSecond, 2 * kSecond, false}, {3 * kSecond, 4 * kSecond, false}}},
      // The walk ends at the first item two minutes ahead, which still counts.
      {{{kSecond, 2 * kSecond, false}, {200 * kSecond, 201 * kSecond, false}, {300 * kSecond, 301 * kSecond, false}},
       {},
       0,
       {{kSecond, 2 * kSecond, false}, {200 * kSecond, 201 * kSecond, false}}},
  };
  for (const Case& c : cases) {
    CComPtr<FakeProvider> primary(new FakeProvider(c.primary)), secondary(new FakeProvider(c.secondary));
    CComPtr<ISubPicProvider> dual(new CDualSubPicProvider(primary, secondary));
    EXPECT_EQ(c.segments, Segments(dual, c.t));
  }
}

TEST(DualSubPicProvider, RendersBothIntoOneBuffer) {
  CComPtr<FakeProvider> primary(new FakeProvider({{kSecond, 5 * kSecond, false}}));
  CComPtr<FakeProvider> secondary(new FakeProvider({{3 * kSecond, 8 * kSecond, false}}));
  CComPtr<ISubPicProvider> dual(new CDualSubPicProvider(primary, secondary));
  ASSERT_EQ(S_OK, dual->Lock());
  // One pixel is enough, since the fake writes a single DWORD.
  DWORD pixel = 0;
  SubPicDesc spd;
  spd.w = spd.h = 1;
  spd.bpp = 32;
  spd.pitch = 4;
  spd.bits = reinterpret_cast<BYTE*>(&pixel);
  RECT bbox{};
  EXPECT_EQ(S_OK, dual->Render(spd, 4 * kSecond, 25.0, bbox));
  EXPECT_EQ((std::vector<REFERENCE_TIME>{4 * kSecond}), primary->Renders());
  EXPECT_EQ((std::vector<REFERENCE_TIME>{4 * kSecond}), secondary->Renders());
  EXPECT_EQ(1, bbox.right);
  EXPECT_EQ(S_OK, dual->Unlock());
  POSITION pos = dual->GetStartPosition(0, 25.0);
  RelativeTo relativeTo = VIDEO;
  EXPECT_EQ(S_OK, dual->GetRelativeTo(pos, relativeTo));
  // The variable began as VIDEO, so WINDOW must come from the call.
  EXPECT_EQ(WINDOW, relativeTo);
  // 99 is not a position of this time line, and its start is reported as 0.
  EXPECT_EQ(0, dual->GetStart(reinterpret_cast<POSITION>(99), 25.0));
}

}  // namespace
