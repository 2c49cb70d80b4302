/*
 * Turns polygons and ellipses into regions one pixel row at a time, by working out which pixel
 * centres lie inside. For polygons, each row's edge crossings are sorted by x, paired into spans
 * under the fill mode, merged and appended to the region; ellipse rows come straight from the
 * circle equation. Rows go in from top to bottom, as AppendRow requires. Ellipses can also be had
 * as polygons, for callers that combine them with other outlines.
 */
#include "platform/gdi/Scan.h"

#include <algorithm>
#include <cmath>

namespace qmv::platform::gdi {
namespace {

// Where an edge meets a row's centre line; winding is 1 for an edge going down and -1 for one
// going up.
struct Crossing {
  double x;
  int winding;
};

// Sorts and joins spans that overlap or touch, since a region's band may hold neither: [2, 5) and
// [5, 8) become [2, 8).
void MergeInto(std::vector<Span>& spans) {
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.left < b.left; });
  std::vector<Span> merged;
  for (const auto& s : spans) {
    if (!merged.empty() && s.left <= merged.back().right) {
      merged.back().right = std::max(merged.back().right, s.right);
    } else {
      merged.push_back(s);
    }
  }
  spans.swap(merged);
}

}  // namespace

Region ScanPolygons(const std::vector<PointList>& polygons, int fillMode, const RECT& limit) {
  double minY = 1e300, maxY = -1e300;
  for (const auto& poly : polygons) {
    for (const auto& p : poly) {
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
  }
  if (minY > maxY) return Region();
  // The first row whose centre is not above minY. For y from 2 to 5, ceil(1.5) = 2 and ceil(4.5) =
  // 5 give rows 2, 3 and 4.
  int top = std::max(static_cast<int>(std::ceil(minY - 0.5)), static_cast<int>(limit.top));
  int bottom = std::min(static_cast<int>(std::ceil(maxY - 0.5)), static_cast<int>(limit.bottom));
  if (top >= bottom) return Region();
  Region out;
  std::vector<Span> spans;
  std::vector<Crossing> crossings;
  for (int y = top; y < bottom; ++y) {
    double yc = y + 0.5;
    crossings.clear();
    for (const auto& poly : polygons) {
      std::size_t n = poly.size();
      for (std::size_t i = 0; i < n; ++i) {
        const PointF& a = poly[i];
        const PointF& b = poly[(i + 1) % n];
        if (a.y == b.y) continue;
        double y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
        // Half-open, so a vertex shared by two edges in the same direction counts once.
        if (yc < y0 || yc >= y1) continue;
        double x = a.x + (yc - a.y) * (b.x - a.x) / (b.y - a.y);
        crossings.push_back(Crossing{x, b.y > a.y ? 1 : -1});
      }
    }
    std::sort(crossings.begin(), crossings.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
    spans.clear();
    int winding = 0;
    for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
      winding += crossings[i].winding;
      // ALTERNATE fills between every other pair of crossings; WINDING fills wherever the running
      // sum is not zero.
      bool inside = fillMode == WINDING ? winding != 0 : (i % 2) == 0;
      if (!inside) continue;
      double xs = crossings[i].x, xe = crossings[i + 1].x;
      int left = static_cast<int>(std::ceil(xs - 0.5)), right = static_cast<int>(std::ceil(xe - 0.5));
      left = std::max(left, static_cast<int>(limit.left));
      right = std::min(right, static_cast<int>(limit.right));
      if (left < right) spans.push_back(Span{left, right});
    }
    MergeInto(spans);
    out.AppendRow(y, spans);
  }
  return out;
}

Region EllipseRegion(double left, double top, double right, double bottom, const RECT& limit) {
  double cx = (left + right) / 2, cy = (top + bottom) / 2;
  double rx = (right - left) / 2, ry = (bottom - top) / 2;
  if (rx <= 0 || ry <= 0) return Region();
  int y0 = std::max(static_cast<int>(std::floor(top)), static_cast<int>(limit.top));
  int y1 = std::min(static_cast<int>(std::ceil(bottom)), static_cast<int>(limit.bottom));
  if (y0 >= y1) return Region();
  Region out;
  std::vector<Span> spans;
  for (int y = y0; y < y1; ++y) {
    spans.clear();
    double dy = (y + 0.5 - cy) / ry;
    double t = 1 - dy * dy;
    if (t < 0) continue;
    // Pixel centres within the ellipse; a hair of tolerance keeps symmetric rows
    // from losing a pixel to rounding.
    double half = rx * std::sqrt(t) + 1e-9;
    int a = static_cast<int>(std::ceil(cx - half - 0.5));
    // One past the last covered pixel. In a box from 0 to 10, row 4 has half of about 4.975,
    // giving a = 0 and b = 9 + 1 = 10.
    int b = static_cast<int>(std::floor(cx + half - 0.5)) + 1;
    a = std::max(a, static_cast<int>(limit.left));
    b = std::min(b, static_cast<int>(limit.right));
    if (a < b) spans.push_back(Span{a, b});
    out.AppendRow(y, spans);
  }
  return out;
}

PointList EllipsePolygon(double left, double top, double right, double bottom) {
  double cx = (left + right) / 2, cy = (top + bottom) / 2;
  double rx = (right - left) / 2, ry = (bottom - top) / 2;
  // Four points per pixel of the larger radius, within bounds: radius 10 gives 40 points, radius 2
  // gives 16 instead of 8.
  int n = std::clamp(static_cast<int>(std::max(std::fabs(rx), std::fabs(ry)) * 4), 16, 720);
  PointList poly;
  poly.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    double a = 2 * M_PI * i / n;
    poly.push_back(PointF{cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
  return poly;
}

}  // namespace qmv::platform::gdi
