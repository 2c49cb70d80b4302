/*
 * Scales a shape to the largest size that fits an area and centres it.
 */
#include "panels/PanelGeometry.h"

#include <algorithm>
#include <cmath>

PanelRect FitRectKeepingAspect(int areaWidth, int areaHeight, int aspectWidth, int aspectHeight) {
  if (areaWidth <= 0 || areaHeight <= 0 || aspectWidth <= 0 || aspectHeight <= 0) return {};
  const double scale = std::min(double(areaWidth) / aspectWidth, double(areaHeight) / aspectHeight);
  // Rounding alone could lose a side: 1000 by 1 in 100 by 100 gives height 0.1, kept at 1.
  auto side = [](double value, int limit) { return std::max(1, std::min(int(std::lround(value)), limit)); };
  const int width = side(scale * aspectWidth, areaWidth);
  const int height = side(scale * aspectHeight, areaHeight);
  // An odd spare pixel falls to the right or bottom.
  return {(areaWidth - width) / 2, (areaHeight - height) / 2, width, height};
}
