/*
 * Fades a mask in place with fixed-point factors, where 16384 leaves a byte as it is and 0 clears
 * it.
 */
#include "subtitles/render/MaskFade.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

void ScaleRow(uint8_t* row, int width, int factor) {
  for (int x = 0; x < width; ++x) row[x] = static_cast<uint8_t>((row[x] * factor) >> 14);
}

}  // namespace

void ApplyScrollFade(uint8_t* mask, int width, int height, int top8, int bottom8, int fade) {
  if (fade <= 0 || width <= 0 || height <= 0) return;
  const int top = top8 >> 3, bottom = bottom8 >> 3;
  // A fade of 4 gives steps of 4096, so the rows get 0, 4096, 8192 and 12288; a coverage of 64 at
  // 8192 becomes 32.
  const int step = 16384 / fade;
  auto row = [&](int y) { return mask + static_cast<ptrdiff_t>(y) * width; };
  const int first = std::clamp(top, 0, height);
  for (int y = 0; y < first; ++y) std::memset(row(y), 0, static_cast<size_t>(width));
  // A band that starts above the mask enters it partway up the ramp: a top of -2 starts two steps
  // in.
  int factor = top8 < 0 ? -step * top : 0;
  for (int y = first; y < std::min(height, fade + top); ++y, factor += step) ScaleRow(row(y), width, factor);
  factor = bottom - fade < 0 ? 16384 - step * (fade - bottom) : 16384;
  const int fadeStart = std::max(bottom - fade, 0), end = std::clamp(bottom, 0, height);
  for (int y = fadeStart; y < end; ++y, factor -= step) ScaleRow(row(y), width, std::max(factor, 0));
  for (int y = end; y < height; ++y) std::memset(row(y), 0, static_cast<size_t>(width));
}

void ApplyBannerFade(uint8_t* mask, int width, int height, int fade) {
  if (fade <= 0 || width <= 0 || height <= 0) return;
  const int step = 16384 / fade;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = mask + static_cast<ptrdiff_t>(y) * width;
    int factor = 0;
    for (int x = 0; x < std::min(width, fade); ++x, factor += step)
      row[x] = static_cast<uint8_t>((row[x] * factor) >> 14);
    // When the fade is longer than the row, the ramp starts lower, as if its first part lay left
    // of the row. Where the two ends overlap, the shared bytes are scaled twice.
    factor = width - fade < 0 ? 16384 + step * (width - fade) : 16384;
    for (int x = std::max(width - fade, 0); x < width; ++x, factor -= step)
      row[x] = static_cast<uint8_t>((row[x] * std::max(factor, 0)) >> 14);
  }
}
