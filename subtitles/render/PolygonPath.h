// The vector drawing of a drawing run or a clip ("m 0 0 l 10 0 10 10"),
// parsed into points in path units (1/64 pixel) with one point type each.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/text/atlstr.h"

// Point types: GDI's move-to, line-to and Bezier point, and the
// rasterizer's own move-to without closing, B-spline point and B-spline
// continuation.
enum : uint8_t {
  kPathMoveTo = 6,
  kPathLineTo = 2,
  kPathBezierTo = 4,
  kPathMoveToNoClose = 0xFE,
  kPathBSplineTo = 0xFC,
  kPathBSplinePatchTo = 0xFA,
};

struct CPolygonPath {
  std::vector<uint8_t> types;
  std::vector<std::pair<int32_t, int32_t>> points;
  int32_t width = 0, height = 0;  // of the bounding box of all points, path units
};

// The drawing scaled by scaleX and scaleY; null when it has no "m" or has
// points before its first "m".
std::shared_ptr<CPolygonPath> ParsePolygonPath(const CString& drawing, double scaleX, double scaleY);
