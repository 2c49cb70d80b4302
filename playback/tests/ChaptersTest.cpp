// Chapter files and CUE sheets read as chapters.
#include <gtest/gtest.h>

#include "platform/testing/MediaTimes.h"
#include "playback/Chapters.h"

namespace {

using namespace playback;
using qmv::testing::kMs;

// The chapters come back ordered by start although the lines are not: the 0 s line stands second
// in the file and first in the result. The malformed line stops the reading but keeps what came
// before it, so the valid 5:00 line after it is lost.
TEST(Chapters, ChapterFileLinesUntilTheFirstMalformedOne) {
  const std::vector<Chapter> chapters = ParseChapterFile({
      L"00:01:30,500 Intro",
      L"00:00:00,000",
      L"01:02:03,004   Long  name  ",
      L"garbage line here",
      L"00:05:00,000 Never read",
  });
  // 01:02:03,004 is 3723 s and 4 ms. Spaces around a name are trimmed, those inside it stay.
  const std::vector<Chapter> expected = {
      {0, L""}, {90500 * kMs, L"Intro"}, {(3723 * 1000 + 4) * kMs, L"Long  name"}};
  EXPECT_EQ(chapters, expected);
  EXPECT_TRUE(ParseChapterFile({L"00:00:01"}).empty()) << "a short line ends the file";
  EXPECT_TRUE(ParseChapterFile({}).empty());
}

// The PERFORMER above the first TRACK serves the tracks without their own; the album's TITLE does
// not stand in for a missing track title, so the third name starts with " - ".
TEST(Chapters, CueSheetTracksBecomeChapters) {
  const std::vector<std::wstring> sheet = {
      L"PERFORMER \"The Band\"",
      L"TITLE \"The Album\"",
      L"FILE \"album.flac\" WAVE",
      L"  TRACK 01 AUDIO",
      L"    TITLE \"One\"",
      L"    INDEX 01 00:00:00",
      L"  TRACK 02 AUDIO",
      L"    TITLE \"Two\"",
      L"    PERFORMER \"Guest\"",
      L"    INDEX 00 03:10:00",
      L"    INDEX 01 03:12:37",
      L"  TRACK 03 AUDIO",
      L"    INDEX 01 07:00:74",
  };
  // INDEX times are minutes, seconds and frames of 1/75 s, cut to whole milliseconds: 03:12:37 is
  // 192 s + 493 ms. INDEX 00 is passed over for INDEX 01.
  const std::vector<Chapter> expected = {
      {0, L"One - The Band"},
      {(192 * 1000 + 37 * 1000 / 75) * kMs, L"Two - Guest"},
      {(420 * 1000 + 74 * 1000 / 75) * kMs, L" - The Band"},
  };
  EXPECT_EQ(ParseCueSheetChapters(sheet, 5), expected) << "one FILE section: every track, whatever the index";
  EXPECT_TRUE(ParseCueSheetChapters({L"FILE \"a.wav\" WAVE", L"TRACK 01 AUDIO", L"INDEX 01 00:00:00"}, 0).empty())
      << "a single track gives none";
}

// Each FILE line starts a section, picked by its zero-based place in the sheet, with times counted
// within that file. Without any PERFORMER the name is the title alone.
TEST(Chapters, ACueSheetWithSeveralFilesGivesTheEntrysSection) {
  const std::vector<std::wstring> sheet = {
      L"FILE \"a.wav\" WAVE", L"TRACK 01 AUDIO", L"TITLE A1",         L"INDEX 01 00:00:00",
      L"TRACK 02 AUDIO",      L"TITLE A2",       L"INDEX 01 01:00:00", L"FILE \"b.wav\" WAVE",
      L"TRACK 03 AUDIO",      L"TITLE B1",       L"INDEX 01 00:00:00", L"TRACK 04 AUDIO",
      L"TITLE B2",            L"INDEX 01 00:30:00",
  };
  EXPECT_EQ(ParseCueSheetChapters(sheet, 1), (std::vector<Chapter>{{0, L"B1"}, {30000 * kMs, L"B2"}}));
  EXPECT_EQ(ParseCueSheetChapters(sheet, 0), (std::vector<Chapter>{{0, L"A1"}, {60000 * kMs, L"A2"}}));
  // Unlike a sheet with one FILE, an index past the last section gives nothing.
  EXPECT_TRUE(ParseCueSheetChapters(sheet, 2).empty());
}

// The chapter playing is the last one that starts at or before the time, so 499 ms is still in the
// first and 5000 ms stays in the third.
TEST(Chapters, TheChapterLineNamesTheChapterPlaying) {
  const std::vector<Chapter> chapters = {{10 * kMs, L"Intro"}, {500 * kMs, L""}, {900 * kMs, L"End"}};
  struct Case {
    int64_t time;
    int index;
    const wchar_t* line;
  };
  const Case cases[] = {
      {0, -1, L"0/3"},              // before the first chapter: no name
      {10 * kMs, 0, L"Intro (1/3)"},  // a chapter starts where it is
      {499 * kMs, 0, L"Intro (1/3)"},
      {500 * kMs, 1, L"2/3"},       // an unnamed chapter
      {5000 * kMs, 2, L"End (3/3)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChapterAt(chapters, c.time), c.index) << c.time;
    EXPECT_EQ(ChapterLineText(chapters, c.time), c.line) << c.time;
  }
  EXPECT_EQ(ChapterLineText({}, 0), L"") << "no chapters, no line";
}

}  // namespace
