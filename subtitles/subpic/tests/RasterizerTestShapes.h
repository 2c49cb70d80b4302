// Paths and measurements shared by the rasterizer's tests. Path coordinates
// are 1/64 pixel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "subtitles/subpic/Rasterizer.h"

namespace rastertest {

struct Pt {
  double x, y;
};

// Needs at least one point, as the first is read unconditionally. Each call starts with its own
// move, so several figures can go into one path.
inline void AddPolygon(Rasterizer& r, const std::vector<Pt>& points, bool close = true) {
  r.AppendPathPoint(PT_MOVETO, std::lround(points[0].x), std::lround(points[0].y));
  for (std::size_t i = 1; i < points.size(); ++i)
    r.AppendPathPoint(PT_LINETO, std::lround(points[i].x), std::lround(points[i].y));
  if (close) r.AppendPathPoint(PT_LINETO, std::lround(points[0].x), std::lround(points[0].y));
}

// Clockwise is meant with y pointing down. The other direction visits the same corners in reverse,
// which gives the opposite winding and lets a rectangle cut a hole in another.
inline void AddRect(Rasterizer& r, double x0, double y0, double x1, double y1, bool clockwise = true) {
  if (clockwise)
    AddPolygon(r, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
  else
    AddPolygon(r, {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
}

// A circle of four cubic arcs.
inline void AddCircle(Rasterizer& r, double cx, double cy, double radius, bool clockwise = true) {
  // The usual distance of the control points for a quarter circle as one cubic curve; a radius of
  // 1280 gives about 707.
  const double k = 0.5522847498 * radius;
  // Mirrors the y coordinates, which reverses the direction of travel but keeps the start at the
  // rightmost point.
  const double s = clockwise ? 1 : -1;
  r.AppendPathPoint(PT_MOVETO, std::lround(cx + radius), std::lround(cy));
  // Two control points and an end point for each quarter. The last arc ends where the move began,
  // so no closing line is needed.
  const double arcs[4][6] = {
      {cx + radius, cy + s * k, cx + k, cy + s * radius, cx, cy + s * radius},
      {cx - k, cy + s * radius, cx - radius, cy + s * k, cx - radius, cy},
      {cx - radius, cy - s * k, cx - k, cy - s * radius, cx, cy - s * radius},
      {cx + k, cy - s * radius, cx + radius, cy - s * k, cx + radius, cy},
  };
  for (const auto& a : arcs)
    for (int i = 0; i < 3; ++i) r.AppendPathPoint(PT_BEZIERTO, std::lround(a[2 * i]), std::lround(a[2 * i + 1]));
}

// Adds up overlayWidth columns only; the padding up to overlayPitch is left out.
inline std::int64_t PlaneSum(const BYTE* plane, const COverlayData& o) {
  std::int64_t sum = 0;
  for (int y = 0; y < o.overlayHeight; ++y)
    for (int x = 0; x < o.overlayWidth; ++x) sum += plane[y * o.overlayPitch + x];
  return sum;
}

// (row, x1, x2) in outline units, unbiased.
struct SpanRun {
  std::int64_t row, x1, x2;
  bool operator==(const SpanRun& o) const { return row == o.row && x1 == o.x1 && x2 == o.x2; }
};

// The upper half of left holds the row and the lower halves of left and right the two x values,
// each stored with kSpanBias added. Converting to signed 64 bits before subtracting is what allows
// negative rows and columns.
inline std::vector<SpanRun> Runs(const std::vector<Span>& spans) {
  std::vector<SpanRun> out;
  for (const Span& s : spans)
    out.push_back({static_cast<std::int64_t>(s.left >> 32) - kSpanBias,
                   static_cast<std::int64_t>(s.left & 0xFFFFFFFFu) - kSpanBias,
                   static_cast<std::int64_t>(s.right & 0xFFFFFFFFu) - kSpanBias});
  return out;
}

// The outline dilated by the ellipse, row by row, touching runs merged.
inline std::vector<SpanRun> BruteForceDilation(const std::vector<Span>& outline, const CEllipse& e) {
  // The ordered map returns the rows from top to bottom, including those above the outline.
  std::map<std::int64_t, std::vector<std::pair<std::int64_t, std::int64_t>>> rows;
  for (const SpanRun& run : Runs(outline))
    for (int d = -e.Ry(); d <= e.Ry(); ++d) {
      const int hw = e.HalfWidth(d);
      rows[run.row + d].push_back({run.x1 - hw, run.x2 + hw});
    }
  std::vector<SpanRun> out;
  for (auto& [row, list] : rows) {
    std::sort(list.begin(), list.end());
    std::pair<std::int64_t, std::int64_t> current = list.front();
    for (std::size_t i = 1; i < list.size(); ++i) {
      // The comparison includes equality, so 0..40 and 40..80 become 0..80.
      if (list[i].first <= current.second) {
        current.second = std::max(current.second, list[i].second);
      } else {
        out.push_back({row, current.first, current.second});
        current = list[i];
      }
    }
    // The last run has no successor to push it out. Lists are never empty, since a row exists only
    // once a run was added.
    out.push_back({row, current.first, current.second});
  }
  return out;
}

}  // namespace rastertest
