// The figures the statistics show of a ring of the last timing values
// (frame intervals, sync offsets): taken over the values written so far, so
// that the first seconds of playback show the real mean rather than one
// diluted by the ring's empty slots.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qmv::video {

struct TimingRingFigures {
  double mean = 0, deviation = 0;
  int64_t lowest = 0, highest = 0;                    // of the values
  int64_t lowestDeviation = 0, highestDeviation = 0;  // from the mean, truncated
};

// `ring` holds `size` slots, the newest value at `newest`; `written` values
// have been written (at most `size` count).
inline TimingRingFigures FiguresOfRing(const int64_t* ring, int size, int newest, int written) {
  TimingRingFigures f;
  const int count = std::clamp(written, 0, size);
  if (count == 0) return f;
  auto at = [&](int i) { return ring[((newest - i) % size + size) % size]; };
  double sum = 0;
  f.lowest = f.highest = at(0);
  for (int i = 0; i < count; ++i) {
    sum += static_cast<double>(at(i));
    f.lowest = std::min(f.lowest, at(i));
    f.highest = std::max(f.highest, at(i));
  }
  f.mean = sum / count;
  double squares = 0;
  f.lowestDeviation = INT64_MAX;
  f.highestDeviation = INT64_MIN;
  for (int i = 0; i < count; ++i) {
    const double deviation = static_cast<double>(at(i)) - f.mean;
    squares += deviation * deviation;
    f.lowestDeviation = std::min(f.lowestDeviation, static_cast<int64_t>(deviation));
    f.highestDeviation = std::max(f.highestDeviation, static_cast<int64_t>(deviation));
  }
  f.deviation = std::sqrt(squares / count);
  return f;
}

}  // namespace qmv::video
