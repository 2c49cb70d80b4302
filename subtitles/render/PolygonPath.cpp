/*
 * Turns the text of a drawing into typed points and the size of their bounding box. The parser
 * looks for a command letter, reads the number pairs behind it, and appends them with the point
 * type the command stands for. How many pairs are used depends on the command and on the points
 * already there, and the start of the latest spline is remembered so that a later "c" can close
 * it.
 */
#include "subtitles/render/PolygonPath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cwchar>

namespace {

bool IsCommand(wchar_t c) {
  return c == L'm' || c == L'n' || c == L'l' || c == L'b' || c == L's' || c == L'p' || c == L'c';
}

// One coordinate in path units. Scaled values are clamped first so that the
// multiplication by 64 stays inside 32 bits, whatever the drawing says.
int32_t ToPathUnits(double value, double scale) {
  constexpr double kLimit = static_cast<double>(INT32_MAX / 64);
  const double scaled = std::clamp(value * scale, -kLimit, kLimit);
  // Rounding comes before the multiplication, so a coordinate lands on a whole pixel: 10.4 at
  // scale 1 becomes 10 * 64 = 640.
  return static_cast<int32_t>(std::lround(scaled)) * 64;
}

}  // namespace

std::shared_ptr<CPolygonPath> ParsePolygonPath(const CString& drawing, double scaleX, double scaleY) {
  auto path = std::make_shared<CPolygonPath>();
  auto& types = path->types;
  auto& points = path->points;
  const wchar_t* p = drawing.GetString();
  const wchar_t* const end = p + drawing.GetLength();
  bool sawMove = false;
  ptrdiff_t splineStart = -1;
  while (p < end) {
    if (!IsCommand(*p)) {
      ++p;
      continue;
    }
    // Of several command letters in a row only the first takes effect.
    const wchar_t command = *p++;
    while (p < end && IsCommand(*p)) ++p;
    // The points that follow, as pairs of numbers.
    std::vector<std::pair<int32_t, int32_t>> read;
    for (;;) {
      wchar_t* after = nullptr;
      const double x = std::wcstod(p, &after);
      // The read position moves only after a complete pair, so a single number left over is not
      // stored; the outer loop steps over it while looking for the next command.
      if (after == p || !std::isfinite(x)) break;
      const wchar_t* q = after;
      const double y = std::wcstod(q, &after);
      if (after == q || !std::isfinite(y)) break;
      p = after;
      read.emplace_back(ToPathUnits(x, scaleX), ToPathUnits(y, scaleY));
    }
    auto append = [&](uint8_t type, size_t count) {
      for (size_t i = 0; i < count && i < read.size(); ++i) {
        types.push_back(type);
        points.push_back(read[i]);
      }
    };
    switch (command) {
      case L'm':
        // Points that came from an "n" before the first "m" make the whole drawing invalid.
        if (!sawMove && !points.empty()) return nullptr;
        sawMove = true;
        append(kPathMoveTo, read.size());
        break;
      case L'n':
        append(kPathMoveToNoClose, read.size());
        break;
      case L'l':
        if (!points.empty()) append(kPathLineTo, read.size());
        break;
      case L'b':
        // A Bezier segment takes three points, so of seven points six are used.
        if (!points.empty()) append(kPathBezierTo, read.size() - read.size() % 3);
        break;
      case L's':
        if (points.empty()) break;
        // The first three points open the spline and the others continue it through the "p" case:
        // five points give three of one type and two of the other. With fewer than three, nothing
        // is added and a later "c" has no spline to close.
        if (read.size() >= 3) {
          splineStart = static_cast<ptrdiff_t>(points.size());
          append(kPathBSplineTo, 3);
          read.erase(read.begin(), read.begin() + 3);
        } else {
          splineStart = -1;
          break;
        }
        [[fallthrough]];
      case L'p':
        if (points.size() > 2) append(kPathBSplinePatchTo, read.size());
        break;
      case L'c':
        // Closing repeats the point before the spline and the spline's first two points, so the
        // curve runs back into its beginning. With a start of 1 these are points 0, 1 and 2.
        if (splineStart >= 1 && static_cast<size_t>(splineStart + 1) < points.size()) {
          for (ptrdiff_t i = splineStart - 1; i <= splineStart + 1; ++i) {
            types.push_back(kPathBSplinePatchTo);
            points.push_back(points[static_cast<size_t>(i)]);
          }
        }
        splineStart = -1;
        break;
      default:
        break;
    }
  }
  if (!sawMove) return nullptr;
  if (!points.empty()) {
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (const auto& [x, y] : points) {
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    // The span of clamped coordinates can pass 32 bits; the box keeps to them.
    path->width = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(maxX) - minX, INT32_MAX));
    path->height = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(maxY) - minY, INT32_MAX));
  }
  return path;
}
