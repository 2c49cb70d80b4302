/*
 * Draws the scroll bars of windows whose CWnd object is also a CQMVThemeScrollBarRenderer, and
 * tracks which part is hot or pressed. GetScrollBarRect finds a bar in window coordinates and
 * ComputeScrollBarParts splits it; hit testing and painting both use these, so they agree on where
 * a part lies. Non-client mouse messages update a state per bar, and from a press until the
 * release a mouse hook supplies them through g_current. Painting starts from
 * PaintThemedWindowScrollBars, which is registered during static initialisation. PaintScrollBars
 * cuts the finished bars out of the clip, and its caller has to put back and free the saved
 * region.
 */
#include "theme/ThemeScrollBar.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/base/winbase.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/user/WindowScrollBarPainter.h"
#include "platform/user/winuser.h"
#include "theme/Dpi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeUtil.h"

namespace {

// The renderer that the mouse hook reports to. A hook callback receives no object pointer, so it
// has to find its renderer here. Set on a press and cleared by ReleaseTracking.
CQMVThemeScrollBarRenderer* g_current = nullptr;

// Tries the window's DPI, then that of the screen, then the standard 96, so the result is not 0
// and can be used for scaling.
int DpiOf(HWND window) {
  int dpi = GetWindowDpi(window);
  if (dpi) return dpi;
  HDC screen = GetDC(nullptr);
  dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

int Metric(HWND window, int index) {
  const int dpi = DpiOf(window);
  const int value = GetSystemMetricsForDpi(index, static_cast<UINT>(dpi));
  // A metric of 0 means the DPI-aware call gave nothing, so the value is scaled by hand.
  if (value) return value;
  WindowDpiScale scale = WindowDpiScale::ForWindow(window);
  return scale.ScaledSystemMetric(index);
}

bool BarVisible(HWND window, bool vertical) {
  SCROLLBARINFO info{};
  info.cbSize = sizeof(info);
  if (!GetScrollBarInfo(window, vertical ? OBJID_VSCROLL : OBJID_HSCROLL, &info)) return false;
  // Element 0 of rgstate describes the bar as a whole; the later ones describe its parts. A failed
  // query counts as not visible.
  return !(info.rgstate[0] & STATE_SYSTEM_INVISIBLE);
}

CSize WindowSize(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  return CSize(rect.right - rect.left, rect.bottom - rect.top);
}

// The point of a non-client message (screen, packed) in window coordinates.
POINT ToWindowPoint(HWND window, LPARAM lParam) {
  // Screen coordinates are negative on a monitor left of or above the primary one, so each half is
  // read as signed: 0xFFF6 has to become -10, not 65526.
  POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  ScreenToClient(window, &point);
  // ScreenToClient counts from the client corner. Adding the offset moves the origin to the
  // window's corner, which is what GetScrollBarRect uses.
  const POINT offset = GetNonClientOffset(window);
  point.x += offset.x;
  point.y += offset.y;
  return point;
}

// The parts lie end to end and PtInRect leaves out the right and bottom edges, so a point on a
// boundary belongs to just one of them. An empty part, such as a missing thumb, is not hit.
UINT PartAt(HWND window, bool vertical, const CRect& bar, POINT point) {
  const ScrollBarParts parts = ComputeScrollBarParts(window, vertical, bar);
  const std::pair<const CRect*, UINT> order[] = {{&parts.thumb, kScrollThumb},
                                                 {&parts.firstArrow, kScrollFirstArrow},
                                                 {&parts.secondArrow, kScrollSecondArrow},
                                                 {&parts.pageBefore, kScrollPageBefore},
                                                 {&parts.pageAfter, kScrollPageAfter}};
  for (const auto& [rect, part] : order)
    if (rect->PtInRect(point)) return part;
  return kScrollNone;
}

int CeilHalf(int value) { return static_cast<int>(std::ceil(value / 2.0)); }

}  // namespace

// Works out where a visible bar lies, in window coordinates; rect is left alone when the result is
// false. The offset at the top left is also used for the far sides, so the borders are taken to be
// equal. For a 200 by 100 window with offset 1 and bars 17 wide, the vertical bar is (182, 1, 199,
// 99), and its bottom moves up to 82 when a horizontal bar is present.
bool GetScrollBarRect(HWND window, bool vertical, CRect& rect) {
  if (!CWnd::FromHandlePermanent(window) || !BarVisible(window, vertical)) return false;
  const CSize size = WindowSize(window);
  const POINT offset = GetNonClientOffset(window);
  const int cx = Metric(window, SM_CXVSCROLL), cy = Metric(window, SM_CYHSCROLL);
  if (vertical) {
    rect.SetRect(size.cx - offset.x - cx, offset.y, size.cx - offset.x, size.cy - offset.y);
    if (BarVisible(window, false)) rect.bottom -= cy;
  } else {
    rect.SetRect(offset.x, size.cy - offset.y - cy, size.cx - offset.x, size.cy - offset.y);
    if (BarVisible(window, true)) rect.right -= cx;
  }
  return true;
}

// Finds the corner square between the two bars, which exists only when both are visible. The
// horizontal offset and the vertical bar's width serve for both axes. In a 200 by 100 window with
// offset 1 and width 17 this gives (182, 82, 199, 99).
bool GetSizeBoxRect(HWND window, CRect& rect) {
  if (!CWnd::FromHandlePermanent(window) || !BarVisible(window, true) || !BarVisible(window, false)) return false;
  const CSize size = WindowSize(window);
  const int ox = GetNonClientOffset(window).x;
  const int s = Metric(window, SM_CXVSCROLL);
  // A window too small to hold the square inside its borders has no size box.
  if (!(s < size.cx - 2 * ox) || !(s < size.cy - 2 * ox)) return false;
  rect.SetRect(size.cx - ox - s, size.cy - ox - s, size.cx - ox, size.cy - ox);
  return true;
}

// Splits a bar into arrows, thumb and the page areas on either side, in the same coordinates as
// bar. If the scroll information cannot be read, the parts come back as they were constructed.
ScrollBarParts ComputeScrollBarParts(HWND window, bool vertical, const CRect& bar) {
  ScrollBarParts parts;
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_ALL;
  if (!GetScrollInfo(window, vertical ? SB_VERT : SB_HORZ, &info)) return parts;
  SCROLLBARINFO barInfo{};
  barInfo.cbSize = sizeof(barInfo);
  // A failed query counts as enabled; only a definite unavailable flag disables the bar.
  parts.enabled = !GetScrollBarInfo(window, vertical ? OBJID_VSCROLL : OBJID_HSCROLL, &barInfo) ||
                  !(barInfo.rgstate[0] & STATE_SYSTEM_UNAVAILABLE);
  const int length = vertical ? bar.Height() : bar.Width();
  const int thickness = vertical ? bar.Width() : bar.Height();
  // On a short bar the arrows share the length and may use up the track: length 20 and thickness
  // 17 give two arrows of 10 and a track of 0.
  const int arrow = std::min(length / 2, thickness);
  const int track = length - 2 * arrow;
  // Spans along the bar, turned into rectangles across it.
  auto span = [&](int from, int to) {
    return vertical ? CRect(bar.left, bar.top + from, bar.right, bar.top + to)
                    : CRect(bar.left + from, bar.top, bar.left + to, bar.bottom);
  };
  parts.firstArrow = span(0, arrow);
  parts.secondArrow = span(length - arrow, length);
  // In 64 bits: a range from INT_MIN to INT_MAX does not fit an int. Such a
  // range, like an empty one, has no thumb.
  const long long wideRange = static_cast<long long>(info.nMax) - info.nMin;
  const int minimum = Metric(window, SM_CXVSCROLL);
  // The upper limit also keeps range + 1 below from overflowing. A track no longer than the
  // smallest thumb gets no thumb at all.
  if (wideRange >= 0 && wideRange < INT_MAX && track > minimum) {
    const int range = static_cast<int>(wideRange);
    // The thumb takes the page's share of the range. For 0 to 99, a page of 10 and a track of 200
    // it is 200 * 10 / 100 = 20 long. The limits below keep it inside the track and large enough
    // to grab, also with a page of 0.
    int thumb = MulDiv(track, static_cast<int>(info.nPage), range + 1);
    if (track < thumb)
      thumb = track;
    else if (thumb < minimum)
      thumb = minimum;
    // The divisor is the number of positions the thumb can move through, as the last page cannot
    // scroll further. In the same example it is 90, so position 45 gives 180 * 45 / 90 = 90, and
    // position 90 puts the thumb against the second arrow. When the page covers the whole range it
    // is 0, and the thumb stays at the start.
    const int divisor = range - static_cast<int>(info.nPage) + 1;
    const int offset = divisor > 0 ? MulDiv(track - thumb, info.nPos - info.nMin, divisor) : 0;
    parts.pageBefore = span(arrow, arrow + offset);
    parts.thumb = span(arrow + offset, arrow + offset + thumb);
    parts.pageAfter = span(arrow + offset + thumb, length - arrow);
  } else {
    // Without a thumb the whole track counts as the area before it.
    parts.pageBefore = span(arrow, length - arrow);
  }
  return parts;
}

// Draws a chevron as k one-pixel strokes, each shifted by a pixel along the arrow's axis.
// Directions are 0 left, 1 right, 2 up, and anything else down. d is the depth of one stroke and e
// the depth of the whole glyph. For a right arrow at 96 DPI in a 17 by 17 rectangle, the first
// stroke runs (6, 5), (9, 8), (6, 11) and the others start at x = 7 and 8.
void DrawScrollArrow(HDC dc, COLORREF color, const CRect& rect, int direction, int dpi) {
  const int k = dpi < 144 ? 3 : 4;
  const int d = dpi < 120 ? 3 : dpi < 144 ? 4 : 5;
  const int e = k + d;
  const int w = rect.Width(), h = rect.Height();
  Gdiplus::Graphics graphics(dc);
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeNone);
  Gdiplus::Pen pen(Gdiplus::Color(255, GetRValue(color), GetGValue(color), GetBValue(color)), 1.0f);
  auto lines = [&](float x0, float y0, float x1, float y1, float x2, float y2) {
    const Gdiplus::PointF points[] = {{x0, y0}, {x1, y1}, {x2, y2}};
    graphics.DrawLines(&pen, points, 3);
  };
  for (int i = 0; i < k; ++i) {
    switch (direction) {
      case 0: {
        // Counting from the right edge with the same rounding makes this the exact mirror of the
        // right arrow: in a 17 pixel rectangle they cover 5 to 10 and 6 to 11.
        const float x0 = static_cast<float>(rect.right - CeilHalf(w - e) - 1 - i);
        const float y0 = static_cast<float>(rect.top + (h - 2 * d - 1) / 2);
        lines(x0, y0, x0 - d, y0 + d, x0, y0 + 2 * d);
        break;
      }
      case 1: {
        const float x0 = static_cast<float>(rect.left + CeilHalf(w - e) + i);
        const float y0 = static_cast<float>(rect.top + (h - 2 * d - 1) / 2);
        lines(x0, y0, x0 + d, y0 + d, x0, y0 + 2 * d);
        break;
      }
      case 2: {
        const float x0 = static_cast<float>(rect.left + (w - 2 * d - 1) / 2);
        const float y0 = static_cast<float>(rect.top + CeilHalf(h - e) + e - 1 - i);
        lines(x0, y0, x0 + d, y0 - d, x0 + 2 * d, y0);
        break;
      }
      default: {
        const float x0 = static_cast<float>(rect.left + (w - 2 * d - 1) / 2);
        const float y0 = static_cast<float>(rect.top + CeilHalf(h - e) + i);
        lines(x0, y0, x0 + d, y0 + d, x0 + 2 * d, y0);
        break;
      }
    }
  }
}

// The hook must not outlive the renderer, or the callback would use a dead object through
// g_current.
CQMVThemeScrollBarRenderer::~CQMVThemeScrollBarRenderer() { ReleaseTracking(); }

CQMVThemeScrollBarRenderer* CQMVThemeScrollBarRenderer::Current() { return g_current; }

void CQMVThemeScrollBarRenderer::ReleaseTracking() {
  if (m_hook) UnhookWindowsHookEx(m_hook);
  m_hook = nullptr;
  // Another renderer may have started tracking since, so g_current is cleared only if it still
  // points here. Calling this with nothing tracked does no harm.
  if (g_current == this) g_current = nullptr;
  m_trackedWindow = nullptr;
  m_hookThread = 0;
}

// While a scroll bar is held, the system's own loop takes the mouse messages, so the window does
// not see them. This hook passes moves and the release on as the matching non-client messages.
// Negative codes go straight to the next hook, as the hook contract demands.
LRESULT CALLBACK CQMVThemeScrollBarRenderer::MouseHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code >= 0 && g_current && g_current->m_trackedWindow && IsWindow(g_current->m_trackedWindow)) {
    const auto* mouse = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lParam);
    // The hook delivers a full screen point, but ToWindowPoint expects the packed form, so each
    // coordinate is cut to 16 bits and gets its sign back there.
    const LPARAM point = MAKELPARAM(mouse->pt.x & 0xFFFF, mouse->pt.y & 0xFFFF);
    CQMVThemeScrollBarRenderer* renderer = g_current;
    HWND window = renderer->m_trackedWindow;
    if (wParam == WM_MOUSEMOVE)
      renderer->HandleNcMouseMessage(window, WM_NCMOUSEMOVE, HTNOWHERE, point);
    else if (wParam == WM_LBUTTONUP)
      renderer->HandleNcMouseMessage(window, WM_NCLBUTTONUP, HTNOWHERE, point);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Recomputes the hot part of both bars from one point in window coordinates; a bar that is hidden
// or not under the point loses its hot part.
void CQMVThemeScrollBarRenderer::TrackMove(HWND window, POINT point) {
  for (bool vertical : {true, false}) {
    ScrollBarState& state = vertical ? m_vertical : m_horizontal;
    CRect bar;
    if (GetScrollBarRect(window, vertical, bar) && bar.PtInRect(point)) {
      UINT part = PartAt(window, vertical, bar, point);
      // While an arrow or page area is held, no other part may become hot. After a press on the
      // first arrow, moving onto the track gives kScrollNone, and moving back makes the arrow hot
      // again. A thumb drag is exempt from this.
      if (!state.dragging && state.pressedPart != kScrollNone && part != state.pressedPart) part = kScrollNone;
      if (part != state.hotPart) state.ignoreNextMouseLeave = false;
      state.hotPart = part;
    } else {
      state.hotPart = kScrollNone;
      state.ignoreNextMouseLeave = false;
    }
  }
}

void CQMVThemeScrollBarRenderer::HandleNcMouseMessage(HWND window, UINT message, WPARAM, LPARAM lParam) {
  if (!ThemeActiveCache) return;
  switch (message) {
    case WM_NCMOUSEMOVE:
      TrackMove(window, ToWindowPoint(window, lParam));
      break;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK: {
      const POINT point = ToWindowPoint(window, lParam);
      for (bool vertical : {true, false}) {
        ScrollBarState& state = vertical ? m_vertical : m_horizontal;
        CRect bar;
        if (!GetScrollBarRect(window, vertical, bar) || !bar.PtInRect(point)) continue;
        // The press uses the part that the last move found, so a WM_NCMOUSEMOVE has to come before
        // it for a part to be pressed.
        state.pressedPart = state.hotPart;
        state.dragging = state.hotPart == kScrollThumb;
        // The next leave message is then dropped and the part stays hot, unless TrackMove finds a
        // different part first.
        state.ignoreNextMouseLeave = true;
        // One hook lasts from press to release; a second press, such as that of a double click,
        // must not install another, as the first handle would be lost. The hook covers only the
        // window's own thread, and so needs no module handle.
        if (!m_hook) {
          m_trackedWindow = window;
          g_current = this;
          m_hookThread = GetWindowThreadProcessId(window, nullptr);
          m_hook = SetWindowsHookExW(WH_MOUSE, MouseHook, nullptr, m_hookThread);
        }
      }
      break;
    }
    case WM_NCLBUTTONUP:
      // The pressed state goes before TrackMove runs. Otherwise its check against pressedPart
      // would keep the part now under the mouse from becoming hot.
      for (ScrollBarState* state : {&m_vertical, &m_horizontal}) {
        state->pressedPart = kScrollNone;
        state->dragging = false;
      }
      ReleaseTracking();
      TrackMove(window, ToWindowPoint(window, lParam));
      break;
    case WM_NCMOUSELEAVE:
      // One leave message uses up one flag, the vertical bar's first; only when neither is set do
      // the hot parts go cold.
      if (m_vertical.ignoreNextMouseLeave) {
        m_vertical.ignoreNextMouseLeave = false;
      } else if (m_horizontal.ignoreNextMouseLeave) {
        m_horizontal.ignoreNextMouseLeave = false;
      } else {
        m_vertical.hotPart = kScrollNone;
        m_horizontal.hotPart = kScrollNone;
      }
      break;
    default:
      break;
  }
}

// Builds the bar in a memory bitmap and copies it over in one step, so that no half-drawn bar
// shows. Part rectangles are in window coordinates and are shifted by the bar's corner to fit the
// bitmap.
void CQMVThemeScrollBarRenderer::PaintScrollBar(HDC dc, HWND window, bool vertical, const CRect& bar) {
  HDC memory = CreateCompatibleDC(dc);
  // A mirrored layout would flip the drawing inside the bitmap, so the memory context is set back
  // to left-to-right.
  if (GetLayout(memory) & LAYOUT_RTL) SetLayout(memory, GetLayout(memory) & ~LAYOUT_RTL);
  // The bitmap is made from dc because a new memory context holds only a monochrome one, which
  // would lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(dc, bar.Width(), bar.Height());
  HGDIOBJ old = SelectObject(memory, bitmap);
  CDC* mem = CDC::FromHandle(memory);
  mem->FillSolidRect(0, 0, bar.Width(), bar.Height(), ThemeColors.ScrollTrack);
  const ScrollBarParts parts = ComputeScrollBarParts(window, vertical, bar);
  const ScrollBarState& state = vertical ? m_vertical : m_horizontal;
  const int dpi = DpiOf(window);
  const std::pair<const CRect*, UINT> order[] = {{&parts.firstArrow, kScrollFirstArrow},
                                                 {&parts.secondArrow, kScrollSecondArrow},
                                                 {&parts.pageBefore, kScrollPageBefore},
                                                 {&parts.pageAfter, kScrollPageAfter},
                                                 {&parts.thumb, kScrollThumb}};
  for (const auto& [partRect, part] : order) {
    if (partRect->IsRectEmpty()) continue;
    // The looks are 1 disabled, 2 normal, 3 pressed and 4 hot. A dragged thumb stays pressed
    // wherever the mouse goes, and meanwhile the other parts do not light up.
    int look;
    if (!parts.enabled)
      look = 1;
    else if (part == kScrollThumb && state.dragging)
      look = 3;
    else if (part != state.hotPart)
      look = 2;
    else if (part == state.pressedPart)
      look = 3;
    else if (state.dragging)
      look = 2;
    else
      look = 4;
    CRect rect = *partRect;
    rect.OffsetRect(-bar.left, -bar.top);
    // Leaves one pixel of track colour along both long sides of the bar.
    if (vertical)
      rect.DeflateRect(1, 0);
    else
      rect.DeflateRect(0, 1);
    if (part == kScrollFirstArrow || part == kScrollSecondArrow) {
      const COLORREF back = look == 3   ? ThemeColors.ScrollArrowPressedBackground
                            : look == 4 ? ThemeColors.ScrollArrowHotBackground
                                        : ThemeColors.ScrollTrack;
      mem->FillSolidRect(&rect, back);
      const int direction = vertical ? (part == kScrollFirstArrow ? 2 : 3) : (part == kScrollFirstArrow ? 0 : 1);
      DrawScrollArrow(memory, look == 3 ? ThemeColors.ScrollArrowPressedGlyph : ThemeColors.ScrollArrowGlyph, rect,
                      direction, dpi);
    } else if (part == kScrollThumb) {
      // A disabled thumb takes the track's colour and so disappears.
      const COLORREF thumb = look == 1   ? ThemeColors.ScrollTrack
                             : look == 2 ? ThemeColors.ScrollThumb
                             : look == 3 ? ThemeColors.ScrollThumbPressed
                                         : ThemeColors.ScrollThumbHot;
      mem->FillSolidRect(&rect, thumb);
    } else {
      mem->FillSolidRect(&rect, ThemeColors.ScrollTrack);
    }
  }
  BitBlt(dc, bar.left, bar.top, bar.Width(), bar.Height(), memory, 0, 0, SRCCOPY);
  // A bitmap cannot be deleted while it is selected, so the old one goes back first.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

// Paints the bars that touch the update area, if paintNow is set, and then takes them out of the
// clip so that later drawing on dc leaves them alone. painted becomes true as soon as the window
// has a bar, even if none lies in the area. A non-null savedClip belongs to the caller, who must
// delete it.
ScrollBarPaintResult CQMVThemeScrollBarRenderer::PaintScrollBars(HDC dc, HWND window, const RECT& update,
                                                                 bool paintNow) {
  ScrollBarPaintResult result;
  // Painting can lead back here for the same window; the inner call then does nothing.
  if (m_painting) return result;
  CRect vertical, horizontal;
  const bool hasVertical = GetScrollBarRect(window, true, vertical);
  const bool hasHorizontal = GetScrollBarRect(window, false, horizontal);
  if (!hasVertical && !hasHorizontal) return result;
  CRect area(update), clip;
  if (GetClipBox(dc, &clip) != ERROR) area.IntersectRect(&area, &clip);
  CRect overlap;
  const bool paintVertical = hasVertical && overlap.IntersectRect(&vertical, &area);
  const bool paintHorizontal = hasHorizontal && overlap.IntersectRect(&horizontal, &area);
  if (paintNow) {
    m_painting = true;
    if (paintVertical && !vertical.IsRectEmpty()) PaintScrollBar(dc, window, true, vertical);
    if (paintHorizontal && !horizontal.IsRectEmpty()) PaintScrollBar(dc, window, false, horizontal);
    CRect box;
    if (hasVertical && hasHorizontal && GetSizeBoxRect(window, box))
      CDC::FromHandle(dc)->FillSolidRect(&box, ThemeColors.ContentBackground);
    m_painting = false;
  }
  result.painted = true;
  // GetClipRgn copies into a region that must already exist. It returns 1 only if a clip was set;
  // a null savedClip therefore means there was none, and SelectClipRgn takes null as no clipping.
  result.savedClip = CreateRectRgn(0, 0, 0, 0);
  if (GetClipRgn(dc, result.savedClip) != 1) {
    DeleteObject(result.savedClip);
    result.savedClip = nullptr;
  }
  for (const auto& [takesPart, rect] : {std::pair{paintVertical, vertical}, std::pair{paintHorizontal, horizontal}}) {
    if (!takesPart) continue;
    const int answer = ExcludeClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
    // Either the call failed or nothing is left to draw on. The saved region is freed here and set
    // to null, so that neither the second pass nor the caller deletes it again.
    if (answer == ERROR || answer == NULLREGION) {
      if (result.savedClip) DeleteObject(result.savedClip);
      result.savedClip = nullptr;
      result.clipFailed = true;
    }
  }
  return result;
}

CQMVThemeScrollBarRenderer* ScrollBarOwner(HWND window) {
  if (!window || !ThemeActiveCache || !IsThemedDrawingOn()) return nullptr;
  // Only the themed list view, edit, list box and tree carry a renderer.
  return dynamic_cast<CQMVThemeScrollBarRenderer*>(CWnd::FromHandlePermanent(window));
}

bool PaintThemedWindowScrollBars(HWND window, HDC windowDC) {
  CQMVThemeScrollBarRenderer* owner = ScrollBarOwner(window);
  if (!owner) return false;
  RECT whole{};
  GetWindowRect(window, &whole);
  // Moved to the origin, the rectangle is the whole window in window coordinates, so both bars
  // fall inside the update area.
  OffsetRect(&whole, -whole.left, -whole.top);
  const ScrollBarPaintResult result = owner->PaintScrollBars(windowDC, window, whole, true);
  // The clip goes back as it was; the system draws nothing of the bars.
  if (result.painted) {
    SelectClipRgn(windowDC, result.savedClip);
    if (result.savedClip) DeleteObject(result.savedClip);
  }
  return result.painted;
}

namespace {
// The initialiser runs before the program's main function and registers the painter; the variable
// exists only to trigger it.
[[maybe_unused]] const bool g_painterInstalled = [] {
  qmv::platform::user::SetWindowScrollBarPainter(&PaintThemedWindowScrollBars);
  return true;
}();
}  // namespace

// Paints the window's border area and then has the bars drawn again: by a redraw request, and by
// the system's own painting when the theme is inactive.
void ScrollBarNcPaint(HWND window) {
  HDC dc = GetWindowDC(window);
  if (!dc) return;
  const int saved = SaveDC(dc);
  const CSize size = WindowSize(window);
  const int inset = GetNonClientOffset(window).x;
  // With the inside cut out, the fill below reaches only a ring as wide as the inset. The bars are
  // cut out as well, and RestoreDC later undoes all of this.
  ExcludeClipRect(dc, inset, inset, size.cx - inset, size.cy - inset);
  CRect vertical, horizontal;
  const bool hasVertical = GetScrollBarRect(window, true, vertical);
  const bool hasHorizontal = GetScrollBarRect(window, false, horizontal);
  if (hasVertical) ExcludeClipRect(dc, vertical.left, vertical.top, vertical.right, vertical.bottom);
  if (hasHorizontal) ExcludeClipRect(dc, horizontal.left, horizontal.top, horizontal.right, horizontal.bottom);
  const CRect all(0, 0, size.cx, size.cy);
  CDC::FromHandle(dc)->FillSolidRect(&all, ThemeColors.ContentBackground);
  HBRUSH border = CreateSolidBrush(ThemeColors.ControlBorder);
  FrameRect(dc, &all, border);
  DeleteObject(border);
  RestoreDC(dc, saved);
  ReleaseDC(window, dc);
  // The mask is 0, so SetScrollInfo changes no value; the call serves only for its redraw flag.
  SCROLLINFO nothing{};
  nothing.cbSize = sizeof(nothing);
  if (hasVertical) SetScrollInfo(window, SB_VERT, &nothing, TRUE);
  if (hasHorizontal) SetScrollInfo(window, SB_HORZ, &nothing, TRUE);
  if (!ThemeActiveCache) {
    for (const auto& [has, rect] : {std::pair{hasVertical, vertical}, std::pair{hasHorizontal, horizontal}}) {
      if (!has) continue;
      RECT windowRect;
      GetWindowRect(window, &windowRect);
      // WM_NCPAINT expects its region in screen coordinates, so the window's position is added.
      // Limiting it to the bar keeps the system from painting over the border drawn above.
      HRGN region =
          CreateRectRgn(windowRect.left + rect.left, windowRect.top + rect.top, windowRect.left + rect.right,
                        windowRect.top + rect.bottom);
      DefWindowProcW(window, WM_NCPAINT, reinterpret_cast<WPARAM>(region), 0);
      DeleteObject(region);
    }
    CRect box;
    // The corner belongs to neither bar's region, so it is filled separately.
    if (hasVertical && hasHorizontal && GetSizeBoxRect(window, box)) {
      HDC boxDc = GetWindowDC(window);
      CDC::FromHandle(boxDc)->FillSolidRect(&box, ThemeColors.ContentBackground);
      ReleaseDC(window, boxDc);
    }
  }
}
