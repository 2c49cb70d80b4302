// Line breaking by wrap style and the placement of the block of lines.
#include <gtest/gtest.h>

#include "subtitles/render/LineLayout.h"

namespace {

LayoutWord Word(int width) { return LayoutWord{width, 20, 5, 2.0, 2.0, 0, false, false}; }
LayoutWord Space(int width) { return LayoutWord{width, 20, 5, 2.0, 2.0, 0, true, false}; }
LayoutWord Break() { return LayoutWord{0, 20, 6, 2.0, 2.0, 0, false, true}; }

// Four words of 30 with spaces of 10 between them.
std::vector<LayoutWord> FourWords() {
  return {Word(30), Space(10), Word(30), Space(10), Word(30), Space(10), Word(30)};
}

std::vector<std::vector<size_t>> Lines(const std::vector<LayoutWord>& words, int maxWidth, int wrapStyle,
                                       std::vector<int>* widths = nullptr) {
  std::vector<std::vector<size_t>> lines;
  size_t pos = 0;
  LayoutLine line;
  while (TakeNextLine(words, pos, maxWidth, wrapStyle, false, line)) {
    lines.push_back(line.words);
    if (widths) widths->push_back(line.width);
  }
  return lines;
}

TEST(LineLayoutTest, WrapStyles) {
  struct Case {
    const char* what;
    std::vector<LayoutWord> words;
    int maxWidth, wrapStyle;
    std::vector<std::vector<size_t>> lines;
    std::vector<int> widths;
  } cases[] = {
      // full 150, goal 75: the walk stops at 80, two words a line.
      {"balanced", FourWords(), 100, 0, {{0, 1, 2}, {4, 5, 6}}, {70, 70}},
      // The last space comes off the first target (70); the rest fits one line.
      {"balanced, last space off", FourWords(), 100, 3, {{0, 1, 2}, {4, 5, 6}}, {70, 70}},
      {"at the width", FourWords(), 120, 1, {{0, 1, 2, 3, 4}, {6}}, {110, 30}},
      {"balanced at the same width", FourWords(), 120, 0, {{0, 1, 2}, {4, 5, 6}}, {70, 70}},
      {"only at breaks", FourWords(), 100, 2, {{0, 1, 2, 3, 4, 5, 6}}, {150}},
      {"a group wider than the line stays", {Word(300), Space(10), Word(20)}, 100, 1, {{0}, {2}}, {300, 20}},
      {"break", {Word(30), Break(), Word(40)}, 100, 2, {{0}, {2}}, {30, 40}},
  };
  for (const auto& c : cases) {
    std::vector<int> widths;
    EXPECT_EQ(c.lines, Lines(c.words, c.maxWidth, c.wrapStyle, &widths)) << c.what;
    EXPECT_EQ(c.widths, widths) << c.what;
  }
}

TEST(LineLayoutTest, LineBreakAtTheStartGivesAHalfLine) {
  const std::vector<LayoutWord> words = {Break(), Break(), Word(10)};
  size_t pos = 0;
  LayoutLine line;
  ASSERT_TRUE(TakeNextLine(words, pos, 100, 2, false, line));
  EXPECT_TRUE(line.words.empty());
  EXPECT_EQ(10, line.ascent);
  EXPECT_EQ(3, line.descent);
  EXPECT_EQ(0, line.borderX);
  EXPECT_EQ(1u, pos);
}

TEST(LineLayoutTest, Placement) {
  const std::vector<LayoutWord> words = {Word(100)};
  struct Case {
    int alignment;
    CRect rect;
  } cases[] = {
      // The block is the line's width plus its border (102) by 25.
      {2, CRect(449, 1015, 551, 1040)},  // left (10 + 1000 - 10 - 102 + 1) / 2
      {5, CRect(449, 518, 551, 543)},    // top (1080 + 20 - 40 - 25 + 1) / 2
      {9, CRect(888, 20, 990, 45)},      // right edge at W - right
      {7, CRect(10, 20, 112, 45)},
  };
  for (const auto& c : cases) {
    const LaidOutBlock block = LayOutLines(words, CSize(1000, 1080), CRect(10, 20, 10, 40), c.alignment, 0, false);
    EXPECT_EQ(c.rect, block.rect) << c.alignment;
    EXPECT_EQ(2, block.topBorder);
    EXPECT_EQ(2, block.bottomBorder);
  }
}

}  // namespace
