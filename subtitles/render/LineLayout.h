// Breaking a subtitle's words into lines and placing the block of lines on
// the screen. Words are described by their metrics in layout units (1/8
// pixel); the renderer's words supply them.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/atl/atltypes.h"

struct LayoutWord {
  int width = 0, ascent = 0, descent = 0;
  double outlineWidthX = 0, outlineWidthY = 0;
  int borderStyle = 0;
  bool whiteSpace = false;
  bool lineBreak = false;
};

struct LayoutLine {
  std::vector<size_t> words;  // indices into the subtitle's words
  int width = 0, ascent = 0, descent = 0;
  int borderX = 0, borderY = 0, topOffset = 0;
};

// The next line from `pos` (moved past the words used) within maxWidth, by
// the wrap style: 0 and 3 balance the lines, 1 breaks at the width, 2 only at
// line breaks. False when pos is past the last word.
bool TakeNextLine(const std::vector<LayoutWord>& words, size_t& pos, int maxWidth, int wrapStyle, bool separateBoxLines,
                  LayoutLine& line);
// Drops white space at both ends of the line and takes its metrics anew.
void TidyLine(const std::vector<LayoutWord>& words, LayoutLine& line);

struct LaidOutBlock {
  std::vector<LayoutLine> lines;
  CRect rect{0, 0, 0, 0};
  int topBorder = 0, bottomBorder = 0;
};

// All lines of the words, and their block placed in a size x margins area by
// the numeric-keypad alignment.
LaidOutBlock LayOutLines(const std::vector<LayoutWord>& words, CSize size, const CRect& margins, int alignment,
                         int wrapStyle, bool separateBoxLines);
