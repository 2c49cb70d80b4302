/*
 * Computes window rectangles and sizes from values the caller passes in, and moves no window
 * itself. Move snapping is the part with memory: SnapState carries the anchors from BeginSizeMove
 * and from one SnapMovingRect call to the next. Sizing drags either snap edges directly or snap
 * and then restore the picture's shape through a callback. Zooming works out a wanted size first
 * and then places it with ZoomWindowRect, which cuts it to the work area. Start-up placement picks
 * a monitor, then a size, then a position, with the centre of the work area as the fallback.
 */
#include "mainwindow/WindowGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/base/winbase.h"

namespace mainwindow {

namespace {

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }

void OffsetBy(RECT& r, LONG dx, LONG dy) {
  r.left += dx;
  r.right += dx;
  r.top += dy;
  r.bottom += dy;
}

// An edge close to a work-area edge but not already on it.
bool Near(LONG a, LONG b, LONG distance) { return a != b && std::labs(static_cast<long>(a - b)) < distance; }

bool Intersects(const RECT& a, const RECT& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

}  // namespace

// At 144 DPI a value of 16 becomes 24.
int ScaleX(int value, Dpi dpi) { return MulDiv(value, dpi.x, 96); }
int ScaleY(int value, Dpi dpi) { return MulDiv(value, dpi.y, 96); }

// Each side is positive when the visible frame lies inside the window: a window at left 100 with
// its frame at 107 has a left border of 7. ExtendWorkArea then moves a work area's left edge from
// 0 to -7, where a snapped window shows its frame exactly at 0.
InvisibleBorder InvisibleBorderFrom(const RECT& window, const RECT& frame) {
  return InvisibleBorder{frame.left - window.left, frame.top - window.top, window.right - frame.right,
                         window.bottom - frame.bottom};
}

RECT ExtendWorkArea(const RECT& work, const InvisibleBorder& border) {
  return RECT{work.left - border.left, work.top - border.top, work.right + border.right, work.bottom + border.bottom};
}

// An unsnapped window needs no anchors here, because SnapMovingRect sets them at the moment an
// edge first snaps.
void BeginSizeMove(SnapState& state, POINT cursor, const RECT& window) {
  if (state.snapped) {
    state.anchorCursor = cursor;
    state.anchorRect = window;
  }
}

// Each call first rebuilds where the window would be without snapping, then tests the edges from
// there. At 96 DPI, a window reaching left 10 with the cursor at 500 snaps to 0 and anchors on 10
// and 500. With the cursor at 505 the free position is 15 and it stays snapped; at 506 it is 16,
// no longer below the distance, and the window comes free.
bool SnapMovingRect(RECT& proposed, const RECT& current, POINT cursor, const RECT& work, Dpi dpi, SnapState& state) {
  const LONG dx = ScaleX(16, dpi);
  const LONG dy = ScaleY(16, dpi);
  if (Width(proposed) != Width(current) || Height(proposed) != Height(current)) {
    return false;  // sizing, not moving: the snap state stays as it was
  }
  if (state.snapped) {
    // Follow the cursor from where snapping began, so that a snapped window
    // comes free once the cursor has moved farther than the snap distance.
    const LONG left = cursor.x - state.anchorCursor.x + state.anchorRect.left;
    const LONG top = cursor.y - state.anchorCursor.y + state.anchorRect.top;
    OffsetBy(proposed, left - proposed.left, top - proposed.top);
  }
  // Taken before any edge snaps, so that the anchor pairs the cursor with the free position and
  // not with the snapped one.
  const RECT before = proposed;
  bool snapped = false;
  // The left edge goes before the right and the top before the bottom, so at most one edge per
  // axis moves the window.
  if (std::labs(static_cast<long>(proposed.left - work.left)) < dx) {
    OffsetBy(proposed, work.left - proposed.left, 0);
    snapped = true;
  } else if (std::labs(static_cast<long>(proposed.right - work.right)) < dx) {
    OffsetBy(proposed, work.right - proposed.right, 0);
    snapped = true;
  }
  if (std::labs(static_cast<long>(proposed.top - work.top)) < dy) {
    OffsetBy(proposed, 0, work.top - proposed.top);
    snapped = true;
  } else if (std::labs(static_cast<long>(proposed.bottom - work.bottom)) < dy) {
    OffsetBy(proposed, 0, work.bottom - proposed.bottom);
    snapped = true;
  }
  // The anchors are set on the change from free to snapped. Setting them again while snapped would
  // restart the distance on each message, and a slow drag could not pull the window loose.
  if (!state.snapped && snapped) {
    state.anchorCursor = cursor;
    state.anchorRect = before;
  }
  state.snapped = snapped;
  return snapped;
}

bool ProportionalSizing(bool ctrlDown, bool limitWindowProportions, SIZE videoSize) {
  return ctrlDown != limitWindowProportions && videoSize.cx != 0 && videoSize.cy != 0;
}

void SnapSizingRect(RECT& r, unsigned side, const RECT& w, Dpi dpi, bool proportional) {
  const LONG dx = ScaleX(16, dpi);
  const LONG dy = ScaleY(16, dpi);
  // Free sizing tests all four edges whatever side is dragged. The distance is exclusive: at 96
  // DPI an edge 15 pixels away snaps and one 16 away does not.
  if (!proportional) {
    if (Near(r.left, w.left, dx)) r.left = w.left;
    if (Near(r.right, w.right, dx)) r.right = w.right;
    if (Near(r.top, w.top, dy)) r.top = w.top;
    if (Near(r.bottom, w.bottom, dy)) r.bottom = w.bottom;
    return;
  }
  // With the proportions kept only the edges the drag moves may snap; the
  // second edge snaps only when the first one pushed it past the work area.
  switch (side) {
    case kSizeLeft:
    case kSizeBottomLeft:
      // Near is false for an edge already on the work area, so in that case the other dragged edge
      // gets its turn in the else branch.
      if (Near(r.left, w.left, dx)) {
        r.left = w.left;
        if (r.bottom > w.bottom && Near(r.bottom, w.bottom, dy)) r.bottom = w.bottom;
      } else if (Near(r.bottom, w.bottom, dy)) {
        r.bottom = w.bottom;
        if (r.left < w.left && Near(r.left, w.left, dx)) r.left = w.left;
      }
      break;
    case kSizeRight:
    case kSizeBottom:
    case kSizeBottomRight:
      if (Near(r.right, w.right, dx)) {
        r.right = w.right;
        if (r.bottom > w.bottom && Near(r.bottom, w.bottom, dy)) r.bottom = w.bottom;
      } else if (Near(r.bottom, w.bottom, dy)) {
        r.bottom = w.bottom;
        if (r.right > w.right && Near(r.right, w.right, dx)) r.right = w.right;
      }
      break;
    case kSizeTop:
    case kSizeTopRight:
      if (Near(r.right, w.right, dx)) {
        r.right = w.right;
        if (r.top < w.top && Near(r.top, w.top, dy)) r.top = w.top;
      } else if (Near(r.top, w.top, dy)) {
        r.top = w.top;
        if (r.right > w.right && Near(r.right, w.right, dx)) r.right = w.right;
      }
      break;
    case kSizeTopLeft:
      if (Near(r.left, w.left, dx)) {
        r.left = w.left;
        if (r.top < w.top && Near(r.top, w.top, dy)) r.top = w.top;
      } else if (Near(r.top, w.top, dy)) {
        r.top = w.top;
        if (r.left < w.left && Near(r.left, w.left, dx)) r.left = w.left;
      }
      break;
    default:
      break;
  }
}

void KeepAspectSizingRect(RECT& r, unsigned side, SIZE picture, SIZE decoration) {
  if (side < kSizeLeft || side > kSizeBottomRight || picture.cx <= 0 || picture.cy <= 0) return;
  const LONG aw = Width(r) - decoration.cx;
  const LONG ah = Height(r) - decoration.cy;
  // The products are whole pixels times whole pixels; the ratio rounds to
  // the nearest pixel.
  const auto nearest = [](LONG product, LONG divisor) {
    return static_cast<LONG>(static_cast<double>(product) / divisor + 0.5);
  };
  LONG w = 0, h = 0;
  // One side is derived from the dragged one, then the dragged one is derived again from that
  // rounded result, so both belong to the same whole-pixel size. Dragging the right edge to a 1000
  // wide area with a 1920 by 1080 picture gives h = 563 from 562.5, then w = 1001, one pixel more
  // than the drag asked for.
  if (side == kSizeTop || side == kSizeBottom) {
    w = nearest(ah * picture.cx, picture.cy);
    h = nearest(w * picture.cy, picture.cx);
  } else {
    h = nearest(aw * picture.cy, picture.cx);
    w = nearest(h * picture.cx, picture.cy);
  }
  // The decoration was taken off before the ratio was applied and is added back here, since it
  // does not scale with the picture.
  const LONG width = decoration.cx + w;
  const LONG height = decoration.cy + h;
  switch (side) {
    case kSizeLeft:
    case kSizeBottomLeft:
      r.bottom = r.top + height;
      r.left = r.right - width;
      break;
    case kSizeRight:
    case kSizeBottom:
    case kSizeBottomRight:
      r.right = r.left + width;
      r.bottom = r.top + height;
      break;
    case kSizeTop:
    case kSizeTopRight:
      r.right = r.left + width;
      r.top = r.bottom - height;
      break;
    case kSizeTopLeft:
      r.top = r.bottom - height;
      r.left = r.right - width;
      break;
    default:
      break;
  }
}

void SnapSizingRectKeepingAspect(RECT& r, unsigned side, const RECT& w, Dpi dpi,
                                 const std::function<void(RECT&, unsigned)>& reproportion) {
  const LONG sx = ScaleX(16, dpi);
  const LONG sy = ScaleY(16, dpi);
  // The rectangle before any snapping. The anchor helpers shift back to its edges, because
  // reproportion may resize from a different corner than the one this drag must hold.
  const RECT entry = r;
  // The edge the drag does not move is put back where it was.
  const auto anchorRight = [&] { OffsetBy(r, entry.right - r.right, 0); };
  const auto anchorLeft = [&] { OffsetBy(r, entry.left - r.left, 0); };
  const auto anchorBottom = [&] { OffsetBy(r, 0, entry.bottom - r.bottom); };
  // Left just beyond the work area by less than the snap distance.
  const auto justBeyond = [](LONG outside, LONG distance) { return outside > 0 && outside < distance; };
  switch (side) {
    case kSizeLeft:
    case kSizeBottomLeft:
      // Take a 2:1 picture without decoration and a callback that works as KeepAspectSizingRect,
      // at 96 DPI, with work left 0 and bottom 897. A rectangle of left 10, top 495, right 810,
      // bottom 895 snaps left to 0 and grows to 810 by 405, so its bottom is 900, 3 too low. The
      // bottom goes to 897, the size becomes 804 by 402 with its right edge at 804, and
      // anchorRight shifts it to left 6, right 810.
      if (Near(r.left, w.left, sx)) {
        r.left = w.left;
        reproportion(r, kSizeLeft);
        if (justBeyond(r.bottom - w.bottom, sy)) {
          r.bottom = w.bottom;
          reproportion(r, kSizeBottom);
          anchorRight();
        }
      } else if (Near(r.bottom, w.bottom, sy)) {
        r.bottom = w.bottom;
        reproportion(r, kSizeBottom);
        anchorRight();
        if (justBeyond(w.left - r.left, sx)) {
          r.left = w.left;
          reproportion(r, kSizeLeft);
        }
      }
      break;
    case kSizeTop:
    case kSizeTopRight:
      if (Near(r.right, w.right, sx)) {
        r.right = w.right;
        reproportion(r, kSizeRight);
        // Sizing by the right edge, done as in KeepAspectSizingRect, holds the top and moves the
        // bottom. A drag of the top must hold the bottom, hence the shift; the test of the top
        // edge has to follow it, as the shift moves the top too.
        anchorBottom();
        if (justBeyond(w.top - r.top, sy)) {
          r.top = w.top;
          reproportion(r, kSizeTop);
          anchorLeft();
        }
      } else if (Near(r.top, w.top, sy)) {
        r.top = w.top;
        reproportion(r, kSizeTop);
        anchorLeft();
        if (justBeyond(r.right - w.right, sx)) {
          r.right = w.right;
          reproportion(r, kSizeRight);
          anchorBottom();
        }
      }
      break;
    case kSizeTopLeft:
      if (Near(r.left, w.left, sx)) {
        r.left = w.left;
        reproportion(r, kSizeLeft);
        anchorBottom();
        if (justBeyond(w.top - r.top, sy)) {
          r.top = w.top;
          reproportion(r, kSizeTop);
          anchorRight();
        }
      } else if (Near(r.top, w.top, sy)) {
        r.top = w.top;
        reproportion(r, kSizeTop);
        anchorRight();
        if (justBeyond(w.left - r.left, sx)) {
          r.left = w.left;
          reproportion(r, kSizeLeft);
          anchorBottom();
        }
      }
      break;
    case kSizeRight:
    case kSizeBottom:
    case kSizeBottomRight:
      // No anchor is needed here: a callback that sizes the right and bottom edges as
      // KeepAspectSizingRect does already holds the top-left corner, which is the one this drag
      // keeps.
      if (Near(r.right, w.right, sx)) {
        r.right = w.right;
        reproportion(r, kSizeRight);
        if (justBeyond(r.bottom - w.bottom, sy)) {
          r.bottom = w.bottom;
          reproportion(r, kSizeBottom);
        }
      } else if (Near(r.bottom, w.bottom, sy)) {
        r.bottom = w.bottom;
        reproportion(r, kSizeBottom);
        if (justBeyond(r.right - w.right, sx)) {
          r.right = w.right;
          reproportion(r, kSizeRight);
        }
      }
      break;
    default:
      break;
  }
}

RECT FitWindowRectToWorkArea(const RECT& window, SIZE size, const RECT& work, bool snapped) {
  return ZoomWindowRect(window, size, work, snapped, true);
}

RECT ZoomWindowRect(const RECT& window, SIZE size, const RECT& work, bool snapped, bool recentre) {
  // Cutting the size first guarantees that it fits, so the shifts at the end can bring one edge
  // inside without pushing the opposite one out.
  const LONG width = std::min<LONG>(size.cx, Width(work));
  const LONG height = std::min<LONG>(size.cy, Height(work));
  RECT r{};
  // The flag alone is not enough; the edge must also lie exactly on the work area. A window
  // touching both sides keeps its left or top edge, as those are tested first.
  if (snapped && window.left == work.left) {
    r.left = window.left;
  } else if (snapped && window.right == work.right) {
    r.left = window.right - width;
  } else {
    // Keeps the centre: a window at left 100, 800 wide, that becomes 400 wide moves to left 300.
    r.left = recentre ? window.left + Width(window) / 2 - width / 2 : window.left;
  }
  if (snapped && window.top == work.top) {
    r.top = window.top;
  } else if (snapped && window.bottom == work.bottom) {
    r.top = window.bottom - height;
  } else {
    r.top = recentre ? window.top + Height(window) / 2 - height / 2 : window.top;
  }
  r.right = r.left + width;
  r.bottom = r.top + height;
  if (r.right > work.right) OffsetBy(r, work.right - r.right, 0);
  if (r.left < work.left) OffsetBy(r, work.left - r.left, 0);
  if (r.bottom > work.bottom) OffsetBy(r, 0, work.bottom - r.bottom);
  if (r.top < work.top) OffsetBy(r, 0, work.top - r.top);
  return r;
}

std::optional<RECT> FullScreenMoveTarget(POINT p, const std::vector<RECT>& monitors) {
  for (const RECT& m : monitors) {
    // Right and bottom are exclusive, so a point on the edge shared by two side-by-side monitors
    // belongs to the one that starts there.
    if (p.x >= m.left && p.x < m.right && p.y >= m.top && p.y < m.bottom) return m;
  }
  return std::nullopt;
}

std::optional<std::pair<double, double>> ParsePanScanZoom(const std::wstring& text) {
  double x = 0;
  double y = 0;
  // Both numbers must be read, with a comma directly after the first. Text after the second number
  // is not looked at.
  if (std::swscanf(text.c_str(), L"%lf,%lf", &x, &y) != 2) return std::nullopt;
  const auto valid = [](double v) { return v >= 0.196 && v <= 5.0; };
  if (!valid(x) || !valid(y)) return std::nullopt;
  return std::make_pair(x, y);
}

SIZE DefaultWindowSize(const DefaultSizeInputs& in) {
  // A logo that is the plain background with auto-zoom and no remembered size
  // asks for no video height: the first video sets the height.
  const int minHeight = (in.logoId == 206 && !in.rememberWindowSize && in.autoZoom) ? 0 : ScaleY(150, in.dpi);
  SIZE s;
  // The result is the outer window size. The logo counts in its own pixels while the 360 by 150
  // floor scales with the DPI, so at 144 DPI the floor is 540 by 225.
  s.cx = std::max<LONG>(in.logo.cx, ScaleX(360, in.dpi)) + in.controlsLeft + in.controlsRight + in.nonClient.cx;
  s.cy =
      std::max<LONG>(in.logo.cy, minHeight) + in.controlsTop + in.controlsBottom + in.toolBarsHeight + in.nonClient.cy;
  return s;
}

Placement ChooseDefaultWindowRect(const PlacementInputs& in) {
  Placement placement;
  // With no monitor there is nothing to test or centre against, and the target lookup below needs
  // at least one entry.
  if (in.monitors.empty()) {
    placement.rect = in.lastWindowRect;
    return placement;
  }
  const int count = static_cast<int>(in.monitors.size());
  const bool monitorAsked = in.monitorIndex >= 1 && in.monitorIndex <= count;
  // An index outside the list counts as not asked for. The nearest monitor is clamped so that it,
  // too, stays inside the list.
  const MonitorArea& target =
      monitorAsked ? in.monitors[in.monitorIndex - 1] : in.monitors[std::clamp(in.nearestMonitor, 0, count - 1)];

  bool rememberPos = in.rememberWindowPos;
  POINT topLeft{in.lastWindowRect.left, in.lastWindowRect.top};
  SIZE size;
  // HasSize is true when either side is above 0, and the minimum fills in the other: 800 by 0 with
  // a minimum of 300 by 200 gives 800 by 200.
  if (in.fixed.HasSize()) {
    size.cx = std::max<LONG>(in.fixed.width, in.minimum.cx);
    size.cy = std::max<LONG>(in.fixed.height, in.minimum.cy);
    if (in.fixed.HasPosition()) {
      // A fixed position goes through the same visibility test as a remembered one. It counts from
      // the target monitor's corner, not from the origin of the desktop.
      rememberPos = true;
      topLeft = POINT{target.rect.left + in.fixed.x, target.rect.top + in.fixed.y};
    }
  } else if (in.rememberWindowSize) {
    size = SIZE{Width(in.lastWindowRect), Height(in.lastWindowRect)};
  } else {
    size = DefaultWindowSize(in.defaults);
  }

  if (rememberPos) {
    const RECT r{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy};
    bool usable = false;
    // A monitor asked for by number must itself show part of the window; otherwise one of them
    // showing it is enough. Touching along an edge does not count as showing.
    if (monitorAsked) {
      usable = Intersects(r, target.rect);
    } else {
      usable = std::any_of(in.monitors.begin(), in.monitors.end(),
                           [&](const MonitorArea& m) { return Intersects(r, m.rect); });
    }
    if (usable) {
      placement.rect = r;
      placement.remembered = true;
      return placement;
    }
  }
  // A remembered place no monitor shows any more falls back to the centre.
  const LONG cw = std::max<LONG>(size.cx, in.minimum.cx);
  const LONG ch = std::max<LONG>(size.cy, in.minimum.cy);
  // The centre is worked out for at least the minimum size, while the rectangle carries the size
  // itself. A width of 200 with a minimum of 300 in a 1000 wide work area starting at 0 gives left
  // 350 and right 550.
  const LONG left = target.work.left + (Width(target.work) - cw) / 2;
  const LONG top = target.work.top + (Height(target.work) - ch) / 2;
  placement.rect = RECT{left, top, left + size.cx, top + size.cy};
  return placement;
}

SIZE ResetWindowSize(const FixedSize& fixed, bool rememberWindowSize, const RECT& last,
                     const DefaultSizeInputs& defaults) {
  // A fixed size goes before the remembered one, and the default is computed when neither applies.
  if (fixed.HasSize()) return SIZE{fixed.width, fixed.height};
  if (!rememberWindowSize) return DefaultWindowSize(defaults);
  return SIZE{Width(last), Height(last)};
}

SIZE MinimumTrackSize(const MinTrackInputs& in) {
  LONG w = in.controlsMinimum.cx;
  LONG h = in.controlsMinimum.cy;
  // The menu bar and the tool bar can each widen the minimum but do not add up; the widest need
  // wins. The frame is added after that, and the system minimum is applied last because it is an
  // outer size.
  if (in.menuBarCounts) {
    LONG items = in.menuHeight / 2;
    for (int itemWidth : in.menuItemWidths) items += itemWidth;
    w = std::max(w, items);
  }
  if (in.toolBarVisible) {
    // With 16 pixel buttons, a count of 13 and no extra width this is 24 * 10 + 2 * 5 = 250.
    const LONG bar = (in.toolButtonSize + 8) * (in.toolButtonCount - 3) + 2 * std::max(4, (in.toolButtonSize + 7) / 4) +
                     in.toolBarExtraWidth;
    w = std::max(w, bar);
  }
  w += in.nonClient.cx;
  h += in.nonClient.cy;
  return SIZE{std::max(w, in.systemMinimum.cx), std::max(h, in.systemMinimum.cy)};
}

SIZE MaximumTrackSize(SIZE virtualScreen, int nonClientWidth, bool thickFrame, int frameHeight) {
  return SIZE{virtualScreen.cx + nonClientWidth, virtualScreen.cy + (thickFrame ? frameHeight : 0)};
}

// Together with RememberRectOnSize this keeps full-screen, hidden, minimized and maximized
// rectangles from replacing the ordinary one that the window is to return to.
bool RememberOnMove(bool fullScreen, bool visible, bool maximizedOrMinimized) {
  return !fullScreen && visible && !maximizedOrMinimized;
}

bool RememberRectOnSize(bool fullScreen, bool visible, unsigned sizeType) {
  constexpr unsigned kMinimized = 1;
  constexpr unsigned kMaximized = 2;
  return !fullScreen && visible && sizeType != kMinimized && sizeType != kMaximized;
}

// Writes left, top, right and bottom in that order, lowest byte first whatever the machine's byte
// order: a left of -8 becomes F8 FF FF FF. WindowRectFromBytes reads the same layout, so the two
// must change together or stored settings no longer load correctly.
std::vector<unsigned char> WindowRectToBytes(const RECT& rect) {
  const std::int32_t values[4] = {rect.left, rect.top, rect.right, rect.bottom};
  std::vector<unsigned char> bytes;
  for (std::int32_t v : values) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(u >> (8 * i)));
  }
  return bytes;
}

std::optional<RECT> WindowRectFromBytes(const std::vector<unsigned char>& bytes) {
  if (bytes.size() != 16) return std::nullopt;
  std::int32_t values[4];
  for (int k = 0; k < 4; ++k) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(bytes[k * 4 + i]) << (8 * i);
    values[k] = static_cast<std::int32_t>(u);
  }
  return RECT{values[0], values[1], values[2], values[3]};
}

}  // namespace mainwindow

namespace mainwindow {

namespace {

// Differences within the epsilon count as 0, so rounding noise around equal ratios does not look
// like a side. ZoomArea compares two of these signs to see whether a step reached or crossed the
// video's shape.
int Sign(double value) {
  constexpr double kEpsilon = 2.220446049250313e-16;  // 2^-52
  if (value > kEpsilon) return 1;
  if (value < -kEpsilon) return -1;
  return 0;
}

// The new area size of one step, driven by height or by width.
SIZE ZoomArea(LONG areaWidth, LONG areaHeight, bool heightDriven, int stepX, int stepY, double v, double a,
              bool matched, const ZoomWindowInputs& in) {
  const bool growing = in.direction > 0;
  if (heightDriven) {
    const LONG h = areaHeight + stepY;
    // The ratios are height over width, v the target and a the present one. Growing an 800 by 400
    // area for a 16:9 video gives 416 / 800 = 0.52, still below 0.5625, so the width stays. From
    // 800 by 440 the step gives 456 / 800 = 0.57, which crosses it, and the width follows to 811.
    const bool follows =
        in.limitWindowProportions || matched || Sign(h / static_cast<double>(areaWidth) - v) != Sign(a - v);
    LONG w = areaWidth;
    if (follows) {
      w = std::max<LONG>(static_cast<LONG>(std::ceil(h / v)), in.minimum.cx);
      // A side that follows the shape must not shrink during a growing step.
      if (growing) w = std::max(w, areaWidth);
    }
    return SIZE{w, h};
  }
  const LONG w = std::max<LONG>(areaWidth + stepX, in.minimum.cx);
  const bool follows =
      in.limitWindowProportions || matched || Sign(areaHeight / static_cast<double>(w) - v) != Sign(a - v);
  LONG h = areaHeight;
  if (follows) {
    h = static_cast<LONG>(std::ceil(w * v));
    if (growing) h = std::max(h, areaHeight);
  }
  return SIZE{w, h};
}

}  // namespace

SIZE LimitedCoverSize(SIZE cover, int limit) {
  const LONG longer = std::max(cover.cx, cover.cy);
  if (limit <= 0 || longer <= limit) return cover;
  // A 3000 by 2000 cover with a limit of 600 becomes 600 by 400.
  return {MulDiv(cover.cx, limit, longer), MulDiv(cover.cy, limit, longer)};
}

ZoomWindowResult ZoomWindowStep(const ZoomWindowInputs& in) {
  ZoomWindowResult result;
  result.rect = in.window;
  const LONG aw = Width(in.area);
  const LONG ah = Height(in.area);
  // The ratios below divide by these sides; with an empty one the window stays as it is and is not
  // maximized.
  if (in.video.cx <= 0 || in.video.cy <= 0 || aw <= 0 || ah <= 0) return result;
  double v = static_cast<double>(in.video.cy) / in.video.cx;
  const double a = static_cast<double>(ah) / aw;
  bool matched = std::fabs(a - v) < 0.01;
  // Shrinking does not work towards the video's shape: the area's present shape becomes the
  // target, and marking it as matched makes both sides shrink together.
  if (in.direction < 0 && !matched) {
    v = a;
    matched = true;
  }
  const RECT work = in.workArea;
  const auto fit = [&](SIZE size) { return FitWindowRectToWorkArea(in.window, size, work, in.snapped); };
  // Asking for the greatest possible size makes the fit cut it to the full work area, which gives
  // the limit the result is compared with.
  const RECT largest = fit(SIZE{2147483647, 2147483647});
  // Off the video's shape, the side that is too short for it is the one that grows. Once matched,
  // the longer side takes the step and the other is derived from it.
  const bool heightDriven = (!matched && v > a + 0.01) || (matched && aw < ah);
  const int stepX = in.direction * ScaleX(16, in.dpi);
  const int stepY = in.direction * ScaleY(16, in.dpi);
  const LONG ww = Width(in.window);
  const LONG wh = Height(in.window);

  const SIZE area = ZoomArea(aw, ah, heightDriven, stepX, stepY, v, a, matched, in);
  // Whatever surrounds the video area keeps its size, so the window changes by exactly as much as
  // the area does.
  const SIZE requested{ww + area.cx - aw, wh + area.cy - ah};
  RECT n = fit(requested);

  // Right and bottom are exclusive, so an edge lying exactly on the work area still counts as
  // inside.
  const bool inside = in.workAreaKnown && in.window.left >= work.left && in.window.top >= work.top &&
                      in.window.right - 1 < work.right && in.window.bottom - 1 < work.bottom;
  // If the stepped side did not change, the window is already at its limit and there is no
  // remainder to take up.
  const bool drivenChanged = heightDriven ? Height(n) != wh : Width(n) != ww;
  if (inside && drivenChanged) {
    // Clamped just short of the whole work area: take all of it, the other
    // side following the video's shape.
    if (Width(n) != requested.cx && Width(n) == Width(largest) &&
        std::labs(static_cast<long>(Width(largest) - ww)) <= ScaleX(32, in.dpi)) {
      // The width around the video area comes off before the ratio is applied and is part of the
      // window width again in the fit. The other branch does the same from the height.
      const LONG w = Width(largest) - (ww - aw);
      const LONG h = static_cast<LONG>(std::ceil(w * v));
      n = fit(SIZE{Width(largest), wh + h - ah});
    } else if (Height(n) != requested.cy && Height(n) == Height(largest) &&
               std::labs(static_cast<long>(Height(largest) - wh)) <= ScaleY(32, in.dpi)) {
      const LONG h = Height(largest) - (wh - ah);
      const LONG w = static_cast<LONG>(std::ceil(h / v));
      n = fit(SIZE{ww + w - aw, Height(largest)});
    }
  }
  result.rect = n;
  result.maximize =
      n.left == largest.left && n.top == largest.top && n.right == largest.right && n.bottom == largest.bottom;
  return result;
}

double DefaultZoomScale(int zoom, double autoFit) {
  switch (zoom) {
    case -1:
      return 0.25;
    case 0:
      return 0.5;
    case 2:
      return 2.0;
    case 3:
      return autoFit;
    default:
      return 1.0;
  }
}

double AutoFitScale(const AutoFitInputs& in) {
  const double w = in.video.cx;
  const double h = in.video.cy;
  if (w <= 0 || h <= 0) return 1;
  // The tighter of the two directions decides. A 320 by 180 video in a 1920 by 1040 work area
  // without extras has a 40 percent share of 768 by 416, so the height gives 416 / 180, about
  // 2.31. That is above 1 and becomes the scale, for a picture of 740 by 416.
  const auto factor = [&](int percent) {
    const double s = std::min((Height(in.workArea) * percent / 100.0 - in.extraHeight) / h,
                              (Width(in.workArea) * percent / 100.0 - in.extraWidth) / w);
    // The scaled height is a whole number of pixels.
    return std::floor(std::floor(s * w + 0.5) * h / w + 0.5) / h;
  };
  const double least = factor(in.factorMin);
  const double most = factor(in.factorMax);
  // A negative factor means that the surroundings alone exceed the share, leaving no room for a
  // picture.
  if (least < 0 || most < 0) return 0;
  if (least > 1) return least;
  if (most < 1) return most;
  return 1;
}

SIZE ZoomWindowSize(const ZoomSizeInputs& in) {
  if (in.scale < 0) return SIZE{};
  SIZE minimum = in.minimum;
  SIZE content = in.content;
  // A side below 2 pixels counts as no picture at all.
  if (in.ignoreVideoSize || content.cx < 2 || content.cy < 2) content = SIZE{};
  if (content.cx == 0 || (in.audioOnly && content.cy < 300)) {
    // No picture to size for: the window keeps at least its present size,
    // unless it is larger than a window for a picture would ever be.
    if (Height(in.window) <= 419 && Width(in.window) <= 3799) {
      minimum.cx = std::max<LONG>(Width(in.window), minimum.cx);
      if (in.audioOnly) {
        // A cover less than 300 high does not size the window; clearing it lets the present height
        // stand as the minimum.
        content = SIZE{};
        minimum.cy = std::max<LONG>(Height(in.window), minimum.cy);
      }
    }
  }
  const LONG extraW = in.decoration.cx + in.controls.cx;
  const LONG extraH = in.decoration.cy + in.controls.cy;
  LONG vw = content.cx;
  LONG vh = content.cy;
  if (Width(in.workArea) > 0 && Height(in.workArea) > 0 && content.cx >= 1) {
    const LONG availW = Width(in.workArea) - extraW;
    const LONG availH = Height(in.workArea) - extraH;
    vw = static_cast<LONG>(in.scale * content.cx + 0.5);
    vh = static_cast<LONG>(in.scale * content.cy + 0.5);
    // Each cut recomputes the other side from the content, not from a rounded value. With 1600 by
    // 850 available, 1920 by 1080 at scale 1 is first cut to 1600 by 900 and then to 1511 by 850.
    // The second cut narrows the picture further, so the width still fits.
    if (vw > availW) {
      vw = availW;
      if (in.fittingMode) vh = static_cast<LONG>(std::lround(static_cast<double>(availW) * content.cy / content.cx));
    }
    if (vh > availH) {
      vh = availH;
      if (in.fittingMode) vw = static_cast<LONG>(std::lround(static_cast<double>(availH) * content.cx / content.cy));
    }
  }
  // The minimum is applied last and therefore wins over the cut to the work area.
  return SIZE{std::max<LONG>(vw + extraW, minimum.cx), std::max<LONG>(vh + extraH, minimum.cy)};
}

}  // namespace mainwindow
