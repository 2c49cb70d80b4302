// Where window painting meets the drawing layer: device contexts on a
// window's surface, brushes and regions.
#pragma once

#include <vector>

#include "platform/user/winuser.h"

namespace qmv::platform::user {

// A DC for painting `hwnd`, clipped to `area` (client coordinates); null when
// the window has no surface.
HDC GetPaintDC(HWND hwnd, const std::vector<RECT>& area);
// Fills a rectangle of a DC with a brush (or a COLOR_ index + 1); false when
// nothing was drawn.
bool FillWithBrush(HDC hdc, const RECT& rect, HBRUSH brush);
// Region helpers: the rectangles of a region, and a region set to rectangles
// (its complexity, 0 on failure).
std::vector<RECT> RegionRects(HRGN region);
int SetRegionRects(HRGN region, const std::vector<RECT>& rects);

}  // namespace qmv::platform::user
