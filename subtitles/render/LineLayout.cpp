/*
 * Splits a subtitle's words into lines and places the block they form within the margins.
 * LayOutLines calls TakeNextLine with one running position until the words are used up. Every line
 * passes through TidyLine before it comes back, and then its height and width go into the size of
 * the block. Lines hold indices into the caller's vector, so they make sense only together with
 * that same vector.
 */
#include "subtitles/render/LineLayout.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

void RaiseMetrics(const LayoutWord& word, LayoutLine& line) {
  line.ascent = std::max(line.ascent, word.ascent);
  line.descent = std::max(line.descent, word.descent);
  line.borderX = std::max(line.borderX, static_cast<int>(word.outlineWidthX + 0.5));
  line.borderY = std::max(line.borderY, static_cast<int>(word.outlineWidthY + 0.5));
}

}  // namespace

bool TakeNextLine(const std::vector<LayoutWord>& words, size_t& pos, int maxWidth, int wrapStyle, bool separateBoxLines,
                  LayoutLine& line) {
  if (pos >= words.size()) return false;
  line = LayoutLine();
  int m = maxWidth;
  if (wrapStyle == 2) {
    m = INT_MAX;
  } else if ((wrapStyle == 0 || wrapStyle == 3) && m > 0) {
    int full = 0;
    for (size_t i = pos; i < words.size() && !words[i].lineBreak; ++i) full += words[i].width;
    // The quotient plus one estimates how many lines are needed, and the goal is an even share for
    // each: a full width of 1000 with a limit of 400 gives 1000 / 3 = 333. The test for m > 0
    // keeps the divisor from being zero.
    const int goal = full / (std::abs(full) / m + 1);
    int w = 0, last = 0;
    for (size_t i = pos; w < goal && i < words.size(); ++i) {
      last = words[i].width;
      if (w + last < m) w += last;
    }
    // Style 3 takes the last word looked at off the limit if the rest plus that word still stays
    // below it, which leaves more for the following line.
    if (wrapStyle == 3 && w < full && full - w + last < m) w -= last;
    m = w;
  }
  while (pos < words.size()) {
    const size_t first = pos;
    const LayoutWord& word = words[pos++];
    RaiseMetrics(word, line);
    if (word.borderStyle == 1 && separateBoxLines) line.topOffset = std::max(line.topOffset, 2 * line.borderY);
    if (word.lineBreak) {
      // A break with nothing before it makes a blank line of half the break word's height.
      if (line.words.empty()) {
        line.ascent /= 2;
        line.descent /= 2;
        line.borderX = line.borderY = 0;
      }
      break;
    }
    // Adjacent words of the same kind form one group, so text split into several runs is not
    // broken in the middle.
    size_t end = pos;
    int groupWidth = word.width;
    while (end < words.size() && words[end].whiteSpace == word.whiteSpace && !words[end].lineBreak)
      groupWidth += words[end++].width;
    line.width += groupWidth;
    // The first group is taken even when it is too wide, so pos moves on with each call and the
    // loop in LayOutLines ends.
    if (line.width > m && !line.words.empty()) {
      line.width -= groupWidth;
      pos = first;
      break;
    }
    for (size_t i = first; i < end; ++i) line.words.push_back(i);
    pos = end;
  }
  TidyLine(words, line);
  return true;
}

void TidyLine(const std::vector<LayoutWord>& words, LayoutLine& line) {
  while (!line.words.empty() && words[line.words.front()].whiteSpace) {
    line.width -= words[line.words.front()].width;
    line.words.erase(line.words.begin());
  }
  while (!line.words.empty() && words[line.words.back()].whiteSpace) {
    line.width -= words[line.words.back()].width;
    line.words.pop_back();
  }
  if (line.words.empty()) return;
  line.ascent = line.descent = line.borderX = line.borderY = 0;
  for (size_t i : line.words) RaiseMetrics(words[i], line);
}

LaidOutBlock LayOutLines(const std::vector<LayoutWord>& words, CSize size, const CRect& margins, int alignment,
                         int wrapStyle, bool separateBoxLines) {
  LaidOutBlock block;
  int bw = 0, bh = 0;
  size_t pos = 0;
  LayoutLine line;
  while (TakeNextLine(words, pos, size.cx - margins.left - margins.right, wrapStyle, separateBoxLines, line)) {
    if (block.lines.empty()) {
      block.topBorder = line.borderY;
      line.topOffset = 0;
    }
    bw = std::max(bw, line.width + line.borderX);
    bh += line.ascent + line.descent + line.topOffset;
    block.lines.push_back(line);
  }
  if (!block.lines.empty()) block.bottomBorder = block.lines.back().borderY;
  int top, left;
  // With a height of 288, margins of 10 above and 20 below and a block of 40, the middle row gives
  // (288 + 10 - 20 - 40 + 1) / 2 = 119.
  if (alignment >= 1 && alignment <= 3)
    top = size.cy - margins.bottom - bh;
  else if (alignment >= 4 && alignment <= 6)
    top = (size.cy + margins.top - margins.bottom - bh + 1) / 2;
  else
    top = margins.top;
  if (alignment == 1 || alignment == 4 || alignment == 7)
    left = margins.left;
  else if (alignment == 2 || alignment == 5 || alignment == 8)
    left = (margins.left + size.cx - margins.right - bw + 1) / 2;
  else
    left = size.cx - margins.right - bw;
  block.rect = CRect(left, top, left + bw, top + bh);
  return block;
}
