/*
 * Computes where the picture and the lyrics go and which lyric lines show, from sizes, positions
 * and offsets passed in, with no state of its own. The window's size splits into an art box and a
 * lyrics pane, and the art box can then serve as the area a cover is centred in. A playback
 * position gives the current line, or -1, which with the line count and wheel offset gives the
 * first row to draw.
 */
#include "routing/ArtViewLayout.h"

#include <algorithm>
#include <cmath>

namespace {

// To the nearest integer, halves away from zero, within 1..limit.
int RoundWithin(double value, int limit) { return std::max(1, std::min(int(std::lround(value)), limit)); }

}  // namespace

ArtViewLayout ComputeArtViewLayout(int width, int height, bool lyricsShown) {
  ArtViewLayout layout;
  if (width < 1 || height < 1) return layout;
  if (!lyricsShown) {
    layout.art = FitRectKeepingAspect(width, height, 16, 9);
    return layout;
  }
  // The cap of half the height wins in low windows: at height 150 the pane gets 75, not 96. At
  // 1280x720 it reserves 216, leaving 504 for an 896x504 picture at x 192. In narrow windows the
  // width limits the picture, and the pane takes the height left over.
  const int reserve = std::min(std::max(96, 3 * height / 10), height / 2);
  const int area = height - reserve;
  const double unit = std::min(area / 9.0, width / 16.0);
  const int artWidth = RoundWithin(16 * unit, width);
  const int artHeight = RoundWithin(9 * unit, area);
  layout.art = {(width - artWidth) / 2, 0, artWidth, artHeight};
  layout.lyrics = {0, artHeight, width, height - artHeight};
  return layout;
}

int FindLyricLine(const LyricsDocument& lyrics, LONGLONG positionMs) {
  const auto& lines = lyrics.timedLines;
  if (lines.empty()) return -1;
  // The search needs lines sorted by start. Among equal starts the last one wins.
  const auto after =
      std::upper_bound(lines.begin(), lines.end(), positionMs,
                       [](LONGLONG position, const TimedLyricLine& line) { return position < line.start; });
  if (after == lines.begin()) return -1;
  const auto candidate = after - 1;
  if (positionMs >= candidate->end) return -1;
  return int(candidate - lines.begin());
}

int LyricsLineCount(const LyricsDocument& lyrics) {
  return int(lyrics.timedLines.empty() ? lyrics.plainLines.size() : lyrics.timedLines.size());
}

int FirstVisibleLyricLine(int count, int current, int visible, int scrollOffset) {
  int first = (current < 0 ? 0 : current - visible / 2) + scrollOffset;
  first = std::min(first, std::max(0, count - visible));
  return std::max(first, 0);
}

int ScrollLyricsByWheel(int scrollOffset, int delta, int count) {
  const int offset = scrollOffset - (delta / 120) * 3;
  return std::clamp(offset, -count, count);
}

ArtViewRect CoverArtBox(const ArtViewRect& area, int imageWidth, int imageHeight) {
  if (imageWidth < 1 || imageHeight < 1) return {};
  // A 1000x500 image in an 896x504 area gets side 472 and becomes 472x236.
  const int side = std::max(1, std::min(area.width, area.height) - 32);
  const double scale = std::min(double(side) / imageHeight, double(side) / imageWidth);
  const int width = RoundWithin(scale * imageWidth, side);
  const int height = RoundWithin(scale * imageHeight, side);
  return {area.x + (area.width - width) / 2, area.y + (area.height - height) / 2, width, height};
}
