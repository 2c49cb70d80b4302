// Geometry the panels and views share: fitting a picture's aspect into an area.
#pragma once

// A rectangle by its top-left corner and its size, in pixels.
struct PanelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PanelRect&) const = default;
};

// The largest rectangle of the aspect that fits the area, centred, each side
// rounded to the nearest pixel and kept within 1..the area's side; empty when
// any size is not positive.
PanelRect FitRectKeepingAspect(int areaWidth, int areaHeight, int aspectWidth, int aspectHeight);
