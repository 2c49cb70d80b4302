// The art view's geometry: the art box and the lyrics pane, the current
// lyric line, the rows the pane lists and the wheel.
#include <gtest/gtest.h>

#include "routing/ArtViewLayout.h"

namespace {

// The art box is 16:9 and centred, with the pane below it. At 1000 x 600 the pane takes 180,
// leaving 420 for the art; 420 * 16 / 9 rounds to 747, and (1000 - 747) / 2 gives the left edge
// 126. At a height of 200 the pane gets 96, not three tenths. In a narrow view the width limits
// the art and the pane takes the rest.
TEST(ArtViewLayout, ArtAndLyricsRectangles) {
  struct {
    const char* what;
    int width, height;
    bool lyrics;
    ArtViewRect art, pane;
  } const cases[] = {
      {"1000 x 600 with lyrics", 1000, 600, true, {126, 0, 747, 420}, {0, 420, 1000, 180}},
      {"1000 x 200 with lyrics", 1000, 200, true, {407, 0, 185, 104}, {0, 104, 1000, 96}},
      {"narrow: the width decides", 320, 900, true, {0, 0, 320, 180}, {0, 180, 320, 720}},
      {"lyrics hidden", 1000, 600, false, {0, 18, 1000, 563}, {}},
      {"lyrics hidden, wide", 1920, 600, false, {426, 0, 1067, 600}, {}},
      {"tiny: at most half for the pane", 40, 100, true, {0, 0, 40, 23}, {0, 23, 40, 77}},
      {"no height", 1000, 0, true, {}, {}},
      {"no width", 0, 600, false, {}, {}},
  };
  for (const auto& c : cases) {
    const ArtViewLayout layout = ComputeArtViewLayout(c.width, c.height, c.lyrics);
    EXPECT_EQ(c.art, layout.art) << c.what;
    EXPECT_EQ(c.pane, layout.lyrics) << c.what;
  }
}

// The text is the same in each line because the search depends on the times alone.
LyricsDocument Timed(std::initializer_list<std::pair<LONGLONG, LONGLONG>> spans) {
  LyricsDocument d;
  for (const auto& [start, end] : spans) d.timedLines.push_back({start, end, L"x"});
  return d;
}

TEST(ArtViewLayout, CurrentLyricLine) {
  constexpr LONGLONG kOpen = std::numeric_limits<LONGLONG>::max();
  const LyricsDocument lrc = Timed({{1000, kOpen}, {5000, kOpen}, {9000, kOpen}});
  const LyricsDocument srt = Timed({{1000, 2000}, {5000, 6000}});
  struct {
    const char* what;
    const LyricsDocument* lyrics;
    LONGLONG position;
    int line;
  } const cases[] = {
      {"before the first stamp", &lrc, 999, -1}, {"at the first stamp", &lrc, 1000, 0},
      {"until the next starts", &lrc, 4999, 0},  {"the last line stays", &lrc, 99999999, 2},
      {"inside a cue", &srt, 1500, 0},           {"in the gap between cues", &srt, 2000, -1},
      {"the second cue", &srt, 5999, 1},         {"after the last cue", &srt, 6000, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.line, FindLyricLine(*c.lyrics, c.position)) << c.what;
  LyricsDocument plain;
  plain.plainLines = {L"a", L"b"};
  EXPECT_EQ(-1, FindLyricLine(plain, 5000)) << "plain lines are never current";
  EXPECT_EQ(2, LyricsLineCount(plain));
  EXPECT_EQ(3, LyricsLineCount(lrc));
}

// The expected values follow current - visible / 2 + scroll, held within 0 and count - visible: 40
// - 5 + 3 = 38, while 98 - 5 = 93 is cut to 90. No current line, or a list shorter than the pane,
// starts at 0.
TEST(ArtViewLayout, VisibleRowsAndTheWheel) {
  struct {
    int count, current, visible, scroll, first;
  } const rows[] = {
      {100, 40, 10, 0, 35}, {100, 98, 10, 0, 90}, {100, -1, 10, 0, 0},   {100, 40, 10, 3, 38},
      {100, 2, 10, -9, 0},  {5, 3, 10, 0, 0},     {100, 99, 10, 50, 90},
  };
  for (const auto& r : rows)
    EXPECT_EQ(r.first, FirstVisibleLyricLine(r.count, r.current, r.visible, r.scroll))
        << r.count << " " << r.current << " " << r.scroll;

  // A full notch of 120 moves three lines against its sign, and -119 still counts as none. The
  // result stays within -count and count: 5 + 3 = 8 becomes 6.
  struct {
    int offset, delta, count, expected;
  } const wheel[] = {
      {0, -120, 100, 3}, {0, 120, 100, -3}, {0, 60, 100, 0},   {0, -240, 100, 6},
      {5, -120, 6, 6},   {-5, 360, 6, -6},  {0, -119, 100, 0},
  };
  for (const auto& w : wheel)
    EXPECT_EQ(w.expected, ScrollLyricsByWheel(w.offset, w.delta, w.count)) << w.offset << " " << w.delta;
}

TEST(ArtViewLayout, CoverBox) {
  // Audio only at 1000 x 600 with lyrics: the art area is the upper three
  // fifths; the cover is 32 pixels smaller than its smaller side.
  EXPECT_EQ((ArtViewRect{336, 98, 328, 164}), CoverArtBox({0, 0, 1000, 360}, 1200, 600));
  // A square picture fills the 360 - 32 = 328 pixels both ways, so its top is (360 - 328) / 2 =
  // 16.
  EXPECT_EQ((ArtViewRect{336, 16, 328, 328}), CoverArtBox({0, 0, 1000, 360}, 500, 500));
  // Here 20 - 32 would be negative; the cover keeps one pixel, at (20 - 1) / 2 = 9.
  EXPECT_EQ((ArtViewRect{9, 9, 1, 1}), CoverArtBox({0, 0, 20, 20}, 500, 500));
  // A picture without width gives an empty box.
  EXPECT_EQ((ArtViewRect{}), CoverArtBox({0, 0, 100, 100}, 0, 500));
}

}  // namespace
