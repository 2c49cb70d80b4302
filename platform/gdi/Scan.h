// Scan conversion of polygons into regions, sampling pixel centres, so that a
// polygon on integer vertices covers the pixels whose centres lie inside: its
// right and bottom edges stay outside, as Windows draws them.
#pragma once

#include <vector>

#include "platform/gdi/Region.h"

namespace qmv::platform::gdi {

struct PointF {
  double x;
  double y;
};
using PointList = std::vector<PointF>;

// The interior of the polygons under ALTERNATE or WINDING, limited to the rows and
// columns of `limit` so that absurd coordinates cost nothing.
Region ScanPolygons(const std::vector<PointList>& polygons, int fillMode, const RECT& limit);

// The pixels of an ellipse inscribed in [left, right) x [top, bottom).
Region EllipseRegion(double left, double top, double right, double bottom, const RECT& limit);

// A polygon approximating the ellipse inscribed in the box, in pixel-edge coordinates.
PointList EllipsePolygon(double left, double top, double right, double bottom);

}  // namespace qmv::platform::gdi
