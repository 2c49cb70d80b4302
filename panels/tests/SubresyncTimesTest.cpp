#include <gtest/gtest.h>

#include <vector>

#include "panels/SubresyncTimes.h"

namespace {

using Times = std::vector<std::pair<int64_t, int64_t>>;

Times Previews(const CSubresyncTimes& times) {
  Times out;
  for (const auto& row : times.Rows()) out.emplace_back(row.previewStart, row.previewEnd);
  return out;
}

const Times kFive = {{1000, 1500}, {2000, 2600}, {3000, 3400}, {4000, 4800}, {5000, 5200}};

// Two anchors: rows 1 and 3 moved to 2200 and 5200, a slope of 1.5 through
// them, carried on before the first and after the last. Text entries stretch
// with the slope; VobSub pictures keep their length.
TEST(SubresyncTimesTest, InterpolatesBetweenAnchorsAndExtendsTheLine) {
  struct Case {
    int mode;
    Times preview;
  };
  const Case cases[] = {
      {CSubresyncTimes::kText, {{700, 1450}, {2200, 3100}, {3700, 4300}, {5200, 6400}, {6700, 7000}}},
      {CSubresyncTimes::kVobSub, {{700, 1200}, {2200, 2800}, {3700, 4100}, {5200, 6000}, {6700, 6900}}},
  };
  for (const Case& c : cases) {
    CSubresyncTimes times;
    times.Reset(c.mode, kFive);
    EXPECT_TRUE(times.ModStart(1, 2200, false));
    EXPECT_TRUE(times.ModStart(3, 5200, false));
    EXPECT_FALSE(times.ModStart(3, 5200, false));
    times.UpdatePreview();
    EXPECT_EQ(Previews(times), c.preview) << c.mode;
    EXPECT_EQ(times.Rows()[1].flags, CSubresyncTimes::kStartAnchored | CSubresyncTimes::kEndDiffers);
    EXPECT_EQ(times.Rows()[1].displayStart, 2200);
    EXPECT_EQ(times.Rows()[1].displayEnd, 2600) << "the end is not anchored: the loaded end is shown";
    EXPECT_EQ(times.Rows()[1].newEnd, 2800) << "the row keeps its length";
  }
}

TEST(SubresyncTimesTest, OneAnchorShiftsTheWholeSegmentAndAnchoredEndsStay) {
  CSubresyncTimes times;
  times.Reset(CSubresyncTimes::kText, kFive);
  EXPECT_TRUE(times.ModEnd(4, 5900, false));  // start not anchored: the row moves with its end
  EXPECT_EQ(times.Rows()[4].newStart, 5700);
  EXPECT_EQ(times.Rows()[4].flags, CSubresyncTimes::kStartDiffers | CSubresyncTimes::kEndAnchored);
  times.UpdatePreview();
  // Row 4 is the one anchor (its start differs): every row moves by +700.
  EXPECT_EQ(Previews(times), (Times{{1700, 2200}, {2700, 3300}, {3700, 4100}, {4700, 5500}, {5700, 5900}}));

  // Pinning its start and freeing its end again gives back the row's length.
  times.ModStart(4, 5500, false);
  EXPECT_FALSE(times.ModEnd(4, 5900, true));
  EXPECT_EQ(times.Rows()[4].newEnd, 5700);
  EXPECT_EQ(times.Rows()[4].flags, CSubresyncTimes::kStartAnchored | CSubresyncTimes::kEndDiffers);
  EXPECT_EQ(times.Rows()[4].displayEnd, 5200);

  times.ModStart(4, 5000, true);
  EXPECT_EQ(times.Rows()[4].flags, 0u) << "reset at the loaded times: nothing anchored or changed";
  times.UpdatePreview();
  EXPECT_EQ(Previews(times), kFive);
}

TEST(SubresyncTimesTest, SegmentsAreCorrectedApart) {
  // The fourth entry starts before the third: a second segment begins there.
  const Times loaded = {{1000, 1100}, {2000, 2100}, {3000, 3100}, {500, 600}, {1500, 1600}};
  CSubresyncTimes times;
  times.Reset(CSubresyncTimes::kVobSub, loaded);
  EXPECT_EQ(times.Rows()[3].flags, CSubresyncTimes::kSegmentStart);
  times.ModStart(0, 1000, false);  // anchored where it was
  times.ModStart(2, 4000, false);  // slope 1.5 from row 0
  times.UpdatePreview();
  EXPECT_EQ(Previews(times), (Times{{1000, 1100}, {2500, 2600}, {4000, 4100}, {500, 600}, {1500, 1600}}));
  EXPECT_EQ(times.Rows()[3].flags, CSubresyncTimes::kSegmentStart);
}

TEST(SubresyncTimesTest, AnchorsSharingALoadedStartPinTheRowsToIt) {
  const Times loaded = {{900, 950}, {1000, 1500}, {1000, 1300}, {2000, 2100}};
  CSubresyncTimes times;
  times.Reset(CSubresyncTimes::kText, loaded);
  times.ModStart(1, 1100, false);
  times.ModStart(2, 1200, false);
  times.UpdatePreview();
  // dt = 0 between the anchors: every row from the segment's start takes
  // their loaded start, the rows after them too, each with its own length.
  EXPECT_EQ(Previews(times), (Times{{1000, 1050}, {1000, 1500}, {1000, 1300}, {1000, 1100}}));
}

TEST(SubresyncTimesTest, TruncatesTowardZero) {
  const Times loaded = {{0, 10}, {3, 4}, {10, 20}, {-7, 1}};
  CSubresyncTimes times;
  times.Reset(CSubresyncTimes::kText, loaded);
  EXPECT_EQ(times.Rows()[3].flags, CSubresyncTimes::kSegmentStart);
  times.ModStart(0, 0, false);
  times.ModStart(2, 1, false);  // slope 0.1
  times.UpdatePreview();
  // Row 1: 3 x 0.1 = 0.3 -> 0, its length 1 x 0.1 -> 0.
  EXPECT_EQ(Previews(times)[1], (std::pair<int64_t, int64_t>{0, 0}));
  EXPECT_EQ(Previews(times)[0], (std::pair<int64_t, int64_t>{0, 1}));
  EXPECT_EQ(Previews(times)[2], (std::pair<int64_t, int64_t>{1, 2}));
}

TEST(SubresyncTimesTest, NearestSubtitleStart) {
  CSubresyncTimes times;
  int64_t time = 5;
  EXPECT_EQ(times.FindNearestSub(time, true), -2);
  times.Reset(CSubresyncTimes::kText, {{1000, 1100}, {3000, 3100}, {2000, 2100}});
  struct Case {
    int64_t time;
    bool forward;
    int row;
    int64_t found;
  };
  const Case cases[] = {
      {1500, true, 2, 2000}, {1500, false, 0, 1000}, {999, true, 2, 2000},   {500, false, -1, 1000},
      {500, true, 0, 1000},  {3000, true, -1, 3000}, {5000, false, 1, 3000}, {2000, false, 0, 1000},
  };
  for (const Case& c : cases) {
    int64_t t = c.time;
    EXPECT_EQ(times.FindNearestSub(t, c.forward), c.row) << c.time << " " << c.forward;
    EXPECT_EQ(t, c.found) << c.time << " " << c.forward;
  }
  times.ModStart(0, 2500, false);
  int64_t t = 2200;
  EXPECT_EQ(times.FindNearestSub(t, true), 0) << "the index follows new starts";
  EXPECT_EQ(t, 2500);
}

// Duplicated and deleted rows, a segment start toggled by hand and a shift
// of the later rows: the start index follows every row, so the nearest
// subtitle is still found by its row.
TEST(SubresyncTimesTest, RowsCopiedDeletedSplitAndShiftedKeepTheirIndex) {
  CSubresyncTimes times;
  times.Reset(CSubresyncTimes::kText, kFive);
  times.ModStart(1, 2200, false);
  times.DuplicateRow(1);
  ASSERT_EQ(times.Rows().size(), 6u);
  EXPECT_EQ(times.Rows()[2].newStart, 2200);
  EXPECT_EQ(times.Rows()[2].flags, times.Rows()[1].flags) << "the copy keeps its anchor";
  struct Find {
    int64_t time;
    int row;
    int64_t found;
  };
  auto check = [&](std::initializer_list<Find> finds) {
    for (const Find& f : finds) {
      int64_t t = f.time;
      EXPECT_EQ(times.FindNearestSub(t, true), f.row) << f.time;
      EXPECT_EQ(t, f.found) << f.time;
    }
  };
  check({{1500, 1, 2200}, {2200, 3, 3000}, {4500, 5, 5000}});

  times.DeleteRow(1);
  times.DeleteRow(1);
  ASSERT_EQ(times.Rows().size(), 4u);
  check({{1500, 1, 3000}, {3000, 2, 4000}});

  times.ToggleSegmentStart(2);
  times.ModStart(0, 1100, false);
  times.UpdatePreview();
  EXPECT_EQ(Previews(times), (Times{{1100, 1600}, {3100, 3500}, {4000, 4800}, {5000, 5200}}))
      << "the anchor moves its own segment only";
  times.ToggleSegmentStart(2);
  times.UpdatePreview();
  EXPECT_EQ(Previews(times), (Times{{1100, 1600}, {3100, 3500}, {4100, 4900}, {5100, 5300}}));

  times.ShiftRows(2, -150);
  EXPECT_EQ(times.Rows()[2].loadedStart, 3850);
  EXPECT_EQ(times.Rows()[3].loadedEnd, 5050);
  EXPECT_EQ(times.Rows()[1].loadedStart, 3000) << "rows before are left alone";
  check({{3500, 2, 3850}, {3900, 3, 4850}});
}

TEST(SubresyncTimesTest, TimesAsText) {
  EXPECT_EQ(FormatSubresyncTime(0), L"00:00:00.000");
  EXPECT_EQ(FormatSubresyncTime(50381230000LL), L"01:23:58.123");
  EXPECT_EQ(FormatSubresyncTime(-15009999), L"-00:00:01.500");
  EXPECT_EQ(FormatSubresyncTime(3600000000000LL), L"100:00:00.000");
  struct Case {
    const wchar_t* text;
    bool ok;
    int64_t time;
  };
  const Case cases[] = {
      {L"01:23:45.678", true, 50256780000LL},
      {L" -00:00:01.500 ", true, -15000000},
      {L"23:59:59.999", true, 863999990000LL},
      {L"1:2:3.4", true, 37230040000LL},
      {L"24:00:00.000", false, 7},
      {L"00:60:00.000", false, 7},
      {L"00:00:00.1000", false, 7},
      {L"00:00:00", false, 7},
      {L"00:-1:00.000", false, 7},
      {L"", false, 7},
      {L"ab:cd:ef.ghi", false, 7},
  };
  for (const Case& c : cases) {
    int64_t time = 7;
    EXPECT_EQ(ParseSubresyncTime(c.text, time), c.ok) << c.text;
    EXPECT_EQ(time, c.time) << c.text;
  }
}

}  // namespace
