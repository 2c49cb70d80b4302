// Scroll bars: the ScrollBar control and the scroll bars of windows
// (WS_HSCROLL, WS_VSCROLL), with one geometry and one mouse tracking for both.
#include <algorithm>
#include <climits>
#include <map>
#include <mutex>

#include "platform/base/winbase.h"
#include "platform/user/SystemClasses.h"
#include "platform/user/WindowScrollBarPainter.h"
#include "platform/user/controls/ControlsInternal.h"
#include "platform/uxtheme/uxtheme.h"

namespace qmv::platform::user::controls {
namespace {

// The state of one bar, copied whole by Read and Write. SetInfo and the SBM_ setters keep min <=
// max and pos between min and MaxPos.
struct ScrollData {
  int min = 0;
  int max = 100;
  // Zero means no page size: the thumb is then as long as the bar is thick and pos may run up to
  // max itself.
  UINT page = 0;
  int pos = 0;
  // The position under a dragged thumb. It counts only while tracking is set; the drag leaves pos
  // alone, and the window told of the scrolling is expected to set it.
  int trackPos = 0;
  UINT disabled = ESB_ENABLE_BOTH;  // ESB_DISABLE_LTUP, ESB_DISABLE_RTDN
  bool tracking = false;
};

// The bars of windows, by window and bar; a control keeps its own in its state.
std::mutex& BarsLock() {
  // Never deleted, so the lock still works for windows that go away while static objects are being
  // destroyed at exit. The map below is kept the same way.
  static auto* lock = new std::mutex;
  return *lock;
}
// Take BarsLock before calling this and hold it for as long as the map or an iterator into it is
// in use.
std::map<std::pair<HWND, int>, ScrollData>& WindowBars() {
  static auto* bars = new std::map<std::pair<HWND, int>, ScrollData>;
  return *bars;
}

struct ScrollState : ControlState {
  ScrollData data;
  int hotPart = 0;
};

bool IsControl(HWND hwnd, int bar) { return bar == SB_CTL; }

// Returns a copy, so a change takes effect only through Write. The lock covers just the copying,
// which leaves callers free to send messages afterwards. A window bar that was never written reads
// as the defaults without gaining an entry.
ScrollData Read(HWND hwnd, int bar) {
  if (IsControl(hwnd, bar)) {
    auto* s = StateOf<ScrollState>(hwnd);
    return s ? s->data : ScrollData{};
  }
  std::lock_guard guard(BarsLock());
  auto it = WindowBars().find({hwnd, bar});
  if (it != WindowBars().end()) return it->second;
  ScrollData fresh;
  fresh.max = 100;  // Windows' window bars start at 0..100
  return fresh;
}

// Replaces the whole record, and creates the entry on a window bar's first write. For a control
// whose state is gone the data is dropped.
void Write(HWND hwnd, int bar, const ScrollData& data) {
  if (IsControl(hwnd, bar)) {
    if (auto* s = StateOf<ScrollState>(hwnd)) s->data = data;
    return;
  }
  std::lock_guard guard(BarsLock());
  WindowBars()[{hwnd, bar}] = data;
}

// The distance from the range's minimum to its maximum in 64 bits: a range
// from INT_MIN to INT_MAX is wider than an int.
long long Width(const ScrollData& d) { return static_cast<long long>(d.max) - d.min; }

// MulDiv (rounded half away from zero) for values beyond an int; pixel counts
// times positions stay far inside 64 bits.
int MulDivWide(long long a, long long b, long long c) {
  // The same answer MulDiv gives for a zero divisor.
  if (c == 0) return -1;
  long long n = a * b;
  const bool negative = (n < 0) != (c < 0);
  n = n < 0 ? -n : n;
  c = c < 0 ? -c : c;
  // Both operands are positive here, so adding half the divisor rounds halves up, and restoring
  // the sign afterwards makes that away from zero: 7 * 1 / 2 gives (7 + 1) / 2 = 4, and -7 gives
  // -4.
  const long long r = (n + c / 2) / c;
  return static_cast<int>(std::clamp<long long>(negative ? -r : r, INT_MIN, INT_MAX));
}

// The highest position pos can take: the one where the last page ends at max. For 0..100 with a
// page of 10 that is 100 - 10 + 1 = 91. A page larger than the range gives min, so the result
// never falls below it.
int MaxPos(const ScrollData& d) {
  return d.page ? static_cast<int>(std::max<long long>(d.min, static_cast<long long>(d.max) - d.page + 1)) : d.max;
}

// The bar's rectangle in the window's coordinates (window DC for window
// bars, client for a control), and whether it is vertical.
bool BarRect(HWND hwnd, int bar, RECT* rect, bool* vertical) {
  if (bar == SB_CTL) {
    GetClientRect(hwnd, rect);
    *vertical = (StyleOf(hwnd) & SBS_VERT) != 0;
    return true;
  }
  DWORD style = StyleOf(hwnd);
  // Without the style bit the window has no such bar, and both outputs stay unset; callers must
  // check the result before using them.
  if (!(style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL))) return false;
  RECT window, client;
  GetWindowRect(hwnd, &window);
  GetClientRect(hwnd, &client);
  // Takes the client area to screen coordinates and then relative to the window's corner, which is
  // the origin of a window DC. With the window at (100, 50) and its client area at (108, 80) on
  // the screen, the client area starts at (8, 30).
  MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
  OffsetRect(&client, -window.left, -window.top);
  UINT dpi = GetDpiForWindow(hwnd);
  if (!dpi) dpi = USER_DEFAULT_SCREEN_DPI;
  *vertical = bar == SB_VERT;
  // The bars lie just outside the client area, along its right and bottom edges, so they follow
  // from the client rectangle plus the system thickness.
  if (bar == SB_VERT)
    *rect = RECT{client.right, client.top, client.right + GetSystemMetricsForDpi(SM_CXVSCROLL, dpi), client.bottom};
  else
    *rect = RECT{client.left, client.bottom, client.right, client.bottom + GetSystemMetricsForDpi(SM_CYHSCROLL, dpi)};
  return true;
}

// The parts of a bar along its length.
struct Geometry {
  RECT bar{};
  bool vertical = true;
  int arrow = 0;       // the length of each arrow button
  int thumbStart = 0;  // offsets from the bar's start
  int thumbEnd = 0;
  int trackStart = 0;
  int trackEnd = 0;
};

// Turns range, page and position into pixel offsets. For a vertical bar 17 by 200 at 96 dpi with
// 0..100, page 10 and pos 50: the arrows take 17 each, the track is 166, the thumb 166 * 10 / 101
// = 16, and the offset (166 - 16) * 50 / 91 = 82, so the thumb covers 99 to 115.
Geometry Measure(HWND hwnd, const RECT& bar, bool vertical, const ScrollData& d) {
  Geometry g;
  g.bar = bar;
  g.vertical = vertical;
  int length = vertical ? bar.bottom - bar.top : bar.right - bar.left;
  int thickness = vertical ? bar.right - bar.left : bar.bottom - bar.top;
  // On a bar too short for two square arrows each gets half: at length 20 and thickness 17 they
  // are 10 long and no track remains.
  g.arrow = std::min(thickness, length / 2);
  g.trackStart = g.arrow;
  g.trackEnd = length - g.arrow;
  int track = g.trackEnd - g.trackStart;
  // Both ends of the range count, so 0..100 has 101 positions.
  const long long range = Width(d) + 1;
  int thumb = d.page ? MulDivWide(track, d.page, std::max(range, 1LL)) : thickness;
  UINT dpi = GetDpiForWindow(hwnd);
  // Keeps the thumb at least 8 pixels long at 96 dpi, scaled with the dpi. The inner min holds the
  // lower bound at or below the track length, as std::clamp requires.
  thumb = std::clamp(thumb, std::min(track, MulDiv(8, static_cast<int>(dpi ? dpi : 96), 96)), track);
  // Zero when there is nowhere to scroll; the thumb then stays at the start of the track and the
  // division is skipped.
  const long long span = static_cast<long long>(MaxPos(d)) - d.min;
  int offset =
      span > 0 ? MulDivWide(track - thumb, static_cast<long long>(d.tracking ? d.trackPos : d.pos) - d.min, span) : 0;
  g.thumbStart = g.trackStart + std::clamp(offset, 0, std::max(0, track - thumb));
  g.thumbEnd = g.thumbStart + thumb;
  return g;
}

// Converts offsets along the bar into a rectangle across its full thickness, so callers need not
// care about the direction.
RECT Span(const Geometry& g, int from, int to) {
  RECT r = g.bar;
  if (g.vertical) {
    r.top = g.bar.top + from;
    r.bottom = g.bar.top + to;
  } else {
    r.left = g.bar.left + from;
    r.right = g.bar.left + to;
  }
  return r;
}

// A bar works only if there is somewhere to scroll to. For 0..100 a page of 100 still leaves
// positions 0 and 1, while a page of 101 covers the whole range and disables the bar. Disabling
// both arrows disables the bar as a whole.
bool Enabled(HWND hwnd, int bar, const ScrollData& d) {
  if (!IsWindowEnabled(hwnd)) return false;
  return d.max > d.min && (d.page == 0 || static_cast<long long>(d.page) <= Width(d)) && d.disabled != ESB_DISABLE_BOTH;
}

void PaintBar(HWND hwnd, HDC dc, int bar, int pressedPart) {
  RECT rect;
  bool vertical;
  if (!BarRect(hwnd, bar, &rect, &vertical)) return;
  ScrollData d = Read(hwnd, bar);
  Geometry g = Measure(hwnd, rect, vertical, d);
  bool enabled = Enabled(hwnd, bar, d);
  Theme theme(hwnd, L"ScrollBar");
  // The track is painted in full first and the thumb goes over it, so the order of drawing
  // matters.
  RECT track = Span(g, g.trackStart, g.trackEnd);
  if (theme) {
    DrawThemeBackground(theme, dc, vertical ? SBP_UPPERTRACKVERT : SBP_UPPERTRACKHORZ, enabled ? 1 : 4, &track,
                        nullptr);
  } else {
    FillRect(dc, &track, GetSysColorBrush(COLOR_SCROLLBAR));
  }
  DrawScrollArrow(hwnd, dc, Span(g, 0, g.arrow), vertical ? 0 : 2, pressedPart == SB_LINEUP,
                  enabled && !(d.disabled & ESB_DISABLE_LTUP));
  int length = vertical ? rect.bottom - rect.top : rect.right - rect.left;
  DrawScrollArrow(hwnd, dc, Span(g, length - g.arrow, length), vertical ? 1 : 3, pressedPart == SB_LINEDOWN,
                  enabled && !(d.disabled & ESB_DISABLE_RTDN));
  // A disabled bar shows its track and arrows but no thumb.
  if (!enabled || g.thumbEnd <= g.thumbStart) return;
  RECT thumb = Span(g, g.thumbStart, g.thumbEnd);
  if (theme) {
    DrawThemeBackground(theme, dc, vertical ? SBP_THUMBBTNVERT : SBP_THUMBBTNHORZ, pressedPart == SB_THUMBTRACK ? 3 : 1,
                        &thumb, nullptr);
  } else {
    DrawFrameControl(dc, &thumb, DFC_BUTTON, DFCS_BUTTONPUSH);
  }
}

// A control is only invalidated and paints on its next WM_PAINT, while a window's bar is drawn at
// once through the window DC.
void RedrawBar(HWND hwnd, int bar, int pressedPart = -1) {
  if (bar == SB_CTL) {
    InvalidateRect(hwnd, nullptr, FALSE);
    return;
  }
  if (!IsWindowVisible(hwnd)) return;
  HDC dc = GetWindowDC(hwnd);
  // A program that paints the bars itself goes first.
  if (WindowScrollBarPainter painter = CurrentWindowScrollBarPainter(); !painter || !painter(hwnd, dc))
    PaintBar(hwnd, dc, bar, pressedPart);
  ReleaseDC(hwnd, dc);
}

// Which part of the bar a point (window or client coordinates as for BarRect) is on.
int HitPart(const Geometry& g, POINT p) {
  // The parts are returned as scroll codes, which Track passes on unchanged. Ends are exclusive:
  // with arrows of 17 on a length of 200 and a thumb from 99 to 115, offset 98 is SB_PAGEUP, 99
  // the thumb, 115 SB_PAGEDOWN and 183 SB_LINEDOWN.
  int at = g.vertical ? p.y - g.bar.top : p.x - g.bar.left;
  int length = g.vertical ? g.bar.bottom - g.bar.top : g.bar.right - g.bar.left;
  if (at < g.arrow) return SB_LINEUP;
  if (at >= length - g.arrow) return SB_LINEDOWN;
  if (at < g.thumbStart) return SB_PAGEUP;
  if (at >= g.thumbEnd) return SB_PAGEDOWN;
  return SB_THUMBTRACK;
}

// The window told of scrolling: the parent for a control (with the control's
// handle), the window itself for its own bars.
void Tell(HWND hwnd, int bar, bool vertical, WORD code, int pos) {
  // The message carries only the low 16 bits of pos, so 70000 arrives as 4464; the full value of a
  // drag comes from GetScrollInfo with SIF_TRACKPOS. The call is synchronous, and the receiver may
  // change the bar's data before it returns.
  HWND to = bar == SB_CTL ? GetParent(hwnd) : hwnd;
  if (!to) return;
  SendMessageW(to, vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)),
               bar == SB_CTL ? reinterpret_cast<LPARAM>(hwnd) : 0);
}

// Gives the point in the same space as BarRect, so that it can be compared with the geometry
// directly.
POINT ToBarSpace(HWND hwnd, int bar, POINT screen) {
  if (bar == SB_CTL) {
    ScreenToClient(hwnd, &screen);
    return screen;
  }
  RECT window;
  GetWindowRect(hwnd, &window);
  return POINT{screen.x - window.left, screen.y - window.top};
}

// Follows the mouse from a press on a bar until the button is released:
// arrows and the track repeat on a timer, the thumb tracks.
void Track(HWND hwnd, int bar, POINT screen) {
  RECT rect;
  bool vertical;
  if (!BarRect(hwnd, bar, &rect, &vertical)) return;
  ScrollData d = Read(hwnd, bar);
  if (!Enabled(hwnd, bar, d)) return;
  Geometry g = Measure(hwnd, rect, vertical, d);
  POINT start = ToBarSpace(hwnd, bar, screen);
  int part = HitPart(g, start);
  // How far into the thumb the press landed. Subtracting it on each move keeps the thumb from
  // jumping so that its start meets the pointer.
  int grab = (vertical ? start.y - g.bar.top : start.x - g.bar.left) - g.thumbStart;
  if ((part == SB_LINEUP && (d.disabled & ESB_DISABLE_LTUP)) ||
      (part == SB_LINEDOWN && (d.disabled & ESB_DISABLE_RTDN)))
    return;
  // Capture brings in mouse moves from outside the window, and losing it to another window ends
  // the loop below.
  SetCapture(hwnd);
  if (part == SB_THUMBTRACK) {
    d.tracking = true;
    d.trackPos = d.pos;
    Write(hwnd, bar, d);
  } else {
    // The first step happens on the press itself; the timer adds the repeats.
    Tell(hwnd, bar, vertical, static_cast<WORD>(part), 0);
  }
  RedrawBar(hwnd, bar, part);
  // Held arrows and track repeat after a pause, then quickly.
  UINT_PTR timer = SetTimer(hwnd, 0xFFFA, 400, nullptr);
  MSG msg;
  bool done = false;
  while (!done && GetCapture() == hwnd) {
    if (!GetMessageW(&msg, nullptr, 0, 0)) {
      // The loop has taken WM_QUIT off the queue, so it is posted again for the program's own
      // message loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    switch (msg.message) {
      case WM_LBUTTONUP:
      case WM_NCLBUTTONUP:
        done = true;
        break;
      case WM_MOUSEMOVE:
        if (part == SB_THUMBTRACK) {
          POINT p = ToBarSpace(hwnd, bar, POINT{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)});
          if (msg.hwnd == hwnd && bar == SB_CTL)
            p = POINT{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
          else if (msg.hwnd == hwnd) {
            // Window bars capture in client coordinates.
            POINT s{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
            ClientToScreen(hwnd, &s);
            p = ToBarSpace(hwnd, bar, s);
          }
          // Read afresh on each move, because the window told of the last one may have changed the
          // range, page or position meanwhile.
          ScrollData now = Read(hwnd, bar);
          Geometry ng = Measure(hwnd, rect, vertical, now);
          int thumb = ng.thumbEnd - ng.thumbStart;
          int track = ng.trackEnd - ng.trackStart - thumb;
          int at = (vertical ? p.y - rect.top : p.x - rect.left) - grab - ng.trackStart;
          int span = MaxPos(now) - now.min;
          // The reverse of the offset in Measure: with 150 pixels of free track and a span of 91,
          // a thumb moved 82 pixels gives 82 * 91 / 150 = 50. Without free track the position is
          // min.
          int pos = now.min + (track > 0 ? MulDiv(std::clamp(at, 0, track), span, track) : 0);
          if (pos != now.trackPos) {
            now.trackPos = pos;
            // Stored before the message goes out, so that a handler asking for SIF_TRACKPOS gets
            // the new position.
            Write(hwnd, bar, now);
            Tell(hwnd, bar, vertical, SB_THUMBTRACK, pos);
            RedrawBar(hwnd, bar, SB_THUMBTRACK);
          }
        }
        break;
      case WM_TIMER:
        if (msg.hwnd == hwnd && msg.wParam == 0xFFFA) {
          // Setting the timer again under the same id replaces it: the first repeat comes after
          // 400 ms, the later ones every 50 ms.
          SetTimer(hwnd, 0xFFFA, 50, nullptr);
          if (part != SB_THUMBTRACK) Tell(hwnd, bar, vertical, static_cast<WORD>(part), 0);
          break;
        }
        DispatchMessageW(&msg);
        break;
      default:
        // Keys go no further while the button is held; Escape ends the tracking through the same
        // closing steps as a release.
        if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) {
          if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) done = true;
          break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        break;
    }
  }
  if (timer) KillTimer(hwnd, 0xFFFA);
  if (GetCapture() == hwnd) ReleaseCapture();
  ScrollData end = Read(hwnd, bar);
  if (part == SB_THUMBTRACK) {
    // Cleared before the final message, so the thumb is measured from pos again. If the receiver
    // does not set a new position, the thumb returns to where the drag began.
    end.tracking = false;
    Write(hwnd, bar, end);
    Tell(hwnd, bar, vertical, SB_THUMBPOSITION, end.trackPos);
  }
  Tell(hwnd, bar, vertical, SB_ENDSCROLL, 0);
  RedrawBar(hwnd, bar);
}

// Applies the fields named in fMask to a copy, stores it, and returns the position that results,
// which may differ from the one asked for.
int SetInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) {
  ScrollData d = Read(hwnd, bar);
  bool wasEnabled = Enabled(hwnd, bar, d);
  if (info->fMask & SIF_RANGE) {
    d.min = info->nMin;
    // A maximum below the minimum collapses the range to the minimum alone.
    d.max = std::max(info->nMin, info->nMax);
  }
  if (info->fMask & SIF_PAGE)
    d.page = static_cast<UINT>(std::min<long long>(info->nPage, Width(d) + 1));
  if (info->fMask & SIF_POS) d.pos = info->nPos;
  // Done even without SIF_POS, since a new range or page can leave the old position out of bounds:
  // with 0..100, setting a page of 10 moves pos 95 to 91. It must follow the range and page
  // updates.
  d.pos = std::clamp(d.pos, d.min, MaxPos(d));
  // Stored before ShowScrollBar, whose frame change can cause painting that reads this data.
  Write(hwnd, bar, d);
  if (bar != SB_CTL && (info->fMask & (SIF_RANGE | SIF_PAGE))) {
    // A window's bar shows while there is something to scroll, or stays,
    // disabled, with SIF_DISABLENOSCROLL.
    bool needed = d.max > d.min && (d.page == 0 || static_cast<long long>(d.page) <= Width(d));
    if (!(info->fMask & SIF_DISABLENOSCROLL) || needed) ShowScrollBar(hwnd, bar, needed);
  }
  // A change between enabled and disabled is drawn even when the caller asked for no redraw.
  if (redraw || wasEnabled != Enabled(hwnd, bar, d)) RedrawBar(hwnd, bar);
  return d.pos;
}

bool GetInfo(HWND hwnd, int bar, SCROLLINFO* info) {
  ScrollData d = Read(hwnd, bar);
  if (info->fMask & SIF_RANGE) {
    info->nMin = d.min;
    info->nMax = d.max;
  }
  if (info->fMask & SIF_PAGE) info->nPage = d.page;
  if (info->fMask & SIF_POS) info->nPos = d.pos;
  // Outside a drag the track position is simply the current one.
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = d.tracking ? d.trackPos : d.pos;
  return (info->fMask & SIF_ALL) != 0;
}

// A bar the window does not have still counts as success; it is reported as invisible and the
// rectangle and thumb fields are left alone.
bool BarInfo(HWND hwnd, int bar, SCROLLBARINFO* info) {
  RECT rect;
  bool vertical;
  bool present = BarRect(hwnd, bar, &rect, &vertical);
  ScrollData d = Read(hwnd, bar);
  std::fill(std::begin(info->rgstate), std::end(info->rgstate), 0);
  if (!present) {
    info->rgstate[0] = STATE_SYSTEM_INVISIBLE;
    return true;
  }
  Geometry g = Measure(hwnd, rect, vertical, d);
  // Screen coordinates, as GetScrollBarInfo gives them.
  RECT origin{0, 0, 0, 0};
  if (bar == SB_CTL) {
    POINT p{0, 0};
    ClientToScreen(hwnd, &p);
    origin.left = p.x;
    origin.top = p.y;
  } else {
    GetWindowRect(hwnd, &origin);
  }
  info->rcScrollBar = rect;
  OffsetRect(&info->rcScrollBar, origin.left, origin.top);
  info->dxyLineButton = g.arrow;
  // The thumb offsets stay relative to the bar's start; only the rectangle is in screen
  // coordinates.
  info->xyThumbTop = g.thumbStart;
  info->xyThumbBottom = g.thumbEnd;
  if (!Enabled(hwnd, bar, d)) info->rgstate[0] = STATE_SYSTEM_UNAVAILABLE;
  return true;
}

LRESULT CALLBACK ScrollBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* s = StateOf<ScrollState>(hwnd);
  // Messages can arrive before WM_NCCREATE attaches the state and after WM_NCDESTROY detaches it;
  // they get default handling, so the cases below may use s freely.
  if (!s && msg != WM_NCCREATE) return DefWindowProcW(hwnd, msg, wParam, lParam);
  bool vertical = (StyleOf(hwnd) & SBS_VERT) != 0;
  switch (msg) {
    case WM_NCCREATE:
      AttachState(hwnd, new ScrollState);
      StateOf<ScrollState>(hwnd)->data.max = 0;  // a control starts with an empty range
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_NCDESTROY:
      DetachState(hwnd);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_ERASEBKGND:
      // Claims the background as erased, since PaintBar covers the bar itself; this avoids
      // flicker.
      return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
      return PaintWith(hwnd, msg == WM_PRINTCLIENT ? wParam : 0, [&](HDC dc) {
        ParentColors(hwnd, dc, WM_CTLCOLORSCROLLBAR);
        PaintBar(hwnd, dc, SB_CTL, -1);
      });
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // Track takes screen coordinates because it also serves the bars of windows.
      ClientToScreen(hwnd, &p);
      Track(hwnd, SB_CTL, p);
      return 0;
    }
    // Keys do not move the thumb themselves: the parent gets the scroll code and sets the
    // position. Both arrow pairs work whatever the bar's direction, and SB_ENDSCROLL follows as
    // after a mouse press.
    case WM_KEYDOWN: {
      WORD code;
      switch (wParam) {
        case VK_UP:
        case VK_LEFT:
          code = SB_LINEUP;
          break;
        case VK_DOWN:
        case VK_RIGHT:
          code = SB_LINEDOWN;
          break;
        case VK_PRIOR:
          code = SB_PAGEUP;
          break;
        case VK_NEXT:
          code = SB_PAGEDOWN;
          break;
        case VK_HOME:
          code = SB_TOP;
          break;
        case VK_END:
          code = SB_BOTTOM;
          break;
        default:
          return 0;
      }
      Tell(hwnd, SB_CTL, vertical, code, 0);
      Tell(hwnd, SB_CTL, vertical, SB_ENDSCROLL, 0);
      return 0;
    }
    case SBM_SETPOS: {
      int old = s->data.pos;
      s->data.pos = std::clamp(static_cast<int>(wParam), s->data.min, MaxPos(s->data));
      if (lParam) InvalidateRect(hwnd, nullptr, FALSE);
      return old;
    }
    case SBM_GETPOS:
      return s->data.pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
      // The result is the position before the change, which the clamp below may move into the new
      // range.
      int old = s->data.pos;
      s->data.min = static_cast<int>(wParam);
      s->data.max = std::max(s->data.min, static_cast<int>(lParam));
      s->data.pos = std::clamp(s->data.pos, s->data.min, MaxPos(s->data));
      if (msg == SBM_SETRANGEREDRAW) InvalidateRect(hwnd, nullptr, FALSE);
      return old;
    }
    case SBM_GETRANGE:
      if (wParam) *reinterpret_cast<LPINT>(wParam) = s->data.min;
      if (lParam) *reinterpret_cast<LPINT>(lParam) = s->data.max;
      return 0;
    case SBM_ENABLE_ARROWS:
      s->data.disabled = static_cast<UINT>(wParam) & ESB_DISABLE_BOTH;
      InvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    case SBM_SETSCROLLINFO:
      if (!lParam) return 0;
      return SetInfo(hwnd, SB_CTL, reinterpret_cast<const SCROLLINFO*>(lParam), static_cast<BOOL>(wParam));
    case SBM_GETSCROLLINFO:
      if (!lParam) return FALSE;
      return GetInfo(hwnd, SB_CTL, reinterpret_cast<SCROLLINFO*>(lParam));
    case SBM_GETSCROLLBARINFO:
      if (!lParam) return FALSE;
      return BarInfo(hwnd, SB_CTL, reinterpret_cast<SCROLLBARINFO*>(lParam));
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

void PaintWindowBars(HWND hwnd, HDC windowDC) {
  // A program that paints the bars itself goes first.
  if (WindowScrollBarPainter painter = CurrentWindowScrollBarPainter(); painter && painter(hwnd, windowDC)) return;
  DWORD style = StyleOf(hwnd);
  if (style & WS_VSCROLL) PaintBar(hwnd, windowDC, SB_VERT, -1);
  if (style & WS_HSCROLL) PaintBar(hwnd, windowDC, SB_HORZ, -1);
  if ((style & WS_VSCROLL) && (style & WS_HSCROLL)) {
    // The corner between the two bars.
    RECT v, h;
    bool vertical;
    BarRect(hwnd, SB_VERT, &v, &vertical);
    BarRect(hwnd, SB_HORZ, &h, &vertical);
    // The columns of the vertical bar crossed with the rows of the horizontal one, an area neither
    // bar paints.
    RECT corner{v.left, h.top, v.right, h.bottom};
    FillRect(windowDC, &corner, GetSysColorBrush(COLOR_3DFACE));
  }
}

void TrackWindowBar(HWND hwnd, int hit, POINT screen) { Track(hwnd, hit == HTVSCROLL ? SB_VERT : SB_HORZ, screen); }

// The system can reuse a window handle, so entries left behind would give a later window the old
// one's range and position.
void ForgetWindowBars(HWND hwnd) {
  std::lock_guard guard(BarsLock());
  WindowBars().erase({hwnd, SB_HORZ});
  WindowBars().erase({hwnd, SB_VERT});
}

}  // namespace

void PaintOwnScrollBars(HWND hwnd) {
  if (!(StyleOf(hwnd) & (WS_VSCROLL | WS_HSCROLL))) return;
  HDC dc = GetWindowDC(hwnd);
  PaintWindowBars(hwnd, dc);
  ReleaseDC(hwnd, dc);
}

void RegisterScrollBarClass() {
  // With CS_DBLCLKS a quick second press arrives as WM_LBUTTONDBLCLK, which the procedure treats
  // like any other press; fast clicking therefore loses no steps.
  RegisterControlClass(L"ScrollBar", kScrollBarAtom, ScrollBarProc, CS_DBLCLKS | CS_PARENTDC);
  SetWindowScrollBars(WindowScrollBars{PaintWindowBars, TrackWindowBar, ForgetWindowBars});
}

}  // namespace qmv::platform::user::controls

using namespace qmv::platform::user::controls;

namespace {

// Accepts a single bar, not SB_BOTH, and for SB_CTL requires the ScrollBar class, since the SBM_
// messages mean nothing to other windows. Sets the last error on failure.
bool ValidBar(HWND hwnd, int bar) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (bar == SB_CTL ? !ClassIs(hwnd, L"ScrollBar") : (bar != SB_HORZ && bar != SB_VERT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

}  // namespace

int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
  // The shorter size is the structure without its last field, nTrackPos, which setting never
  // reads.
  if (!info || (info->cbSize != sizeof(SCROLLINFO) && info->cbSize != sizeof(SCROLLINFO) - sizeof(int)) ||
      !ValidBar(hwnd, bar))
    return 0;
  // Controls are reached by message rather than directly, so a program that subclasses one sees
  // the call.
  if (bar == SB_CTL)
    return static_cast<int>(SendMessageW(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
  return SetInfo(hwnd, bar, info, redraw);
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
  if (!info || !ValidBar(hwnd, bar)) return FALSE;
  if (bar == SB_CTL) return static_cast<BOOL>(SendMessageW(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
  return GetInfo(hwnd, bar, info);
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, 0, 0};
  // Zero is returned on failure as well as for an old position of zero.
  if (!GetScrollInfo(hwnd, bar, &info)) return 0;
  int old = info.nPos;
  info.nPos = pos;
  info.fMask = SIF_POS;
  SetScrollInfo(hwnd, bar, &info, redraw);
  return old;
}

int GetScrollPos(HWND hwnd, int bar) {
  SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, 0, 0};
  return GetScrollInfo(hwnd, bar, &info) ? info.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
  SCROLLINFO info{sizeof info, SIF_RANGE, minPos, maxPos, 0, 0, 0};
  // Checked here because SetScrollInfo returns a position, and a zero from it cannot be told from
  // failure.
  if (!ValidBar(hwnd, bar)) return FALSE;
  SetScrollInfo(hwnd, bar, &info, redraw);
  return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, LPINT minPos, LPINT maxPos) {
  SCROLLINFO info{sizeof info, SIF_RANGE, 0, 0, 0, 0, 0};
  if (!minPos || !maxPos || !GetScrollInfo(hwnd, bar, &info)) return FALSE;
  *minPos = info.nMin;
  *maxPos = info.nMax;
  return TRUE;
}

// Unlike the functions that go through ValidBar, this one takes SB_BOTH too.
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (bar == SB_CTL) {
    ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
    return TRUE;
  }
  DWORD bits = bar == SB_VERT   ? WS_VSCROLL
               : bar == SB_HORZ ? WS_HSCROLL
               : bar == SB_BOTH ? (WS_VSCROLL | WS_HSCROLL)
                                : 0;
  if (!bits) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
  DWORD next = show ? (style | bits) : (style & ~bits);
  // SetInfo calls this on range and page changes, so an unchanged style skips the frame update.
  // When it does change, SWP_FRAMECHANGED makes the window recompute its client area to give or
  // take back the bar's room.
  if (next != style) {
    SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(next));
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
  if (bar == SB_CTL) return static_cast<BOOL>(SendMessageW(hwnd, SBM_ENABLE_ARROWS, arrows, 0));
  for (int b : {SB_HORZ, SB_VERT}) {
    if (bar != SB_BOTH && static_cast<int>(bar) != b) continue;
    if (!ValidBar(hwnd, b)) return FALSE;
    ScrollData d = Read(hwnd, b);
    // Replaces the earlier setting, so ESB_ENABLE_BOTH turns both arrows on again. One bit greys a
    // single arrow; both bits disable the whole bar through Enabled.
    d.disabled = arrows & ESB_DISABLE_BOTH;
    Write(hwnd, b, d);
    RedrawBar(hwnd, b);
  }
  return TRUE;
}

BOOL GetScrollBarInfo(HWND hwnd, LONG object, PSCROLLBARINFO info) {
  if (!info || info->cbSize != sizeof(SCROLLBARINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int bar = object == OBJID_VSCROLL   ? SB_VERT
            : object == OBJID_HSCROLL ? SB_HORZ
            : object == OBJID_CLIENT  ? SB_CTL
                                      : -1;
  if (bar < 0 || !ValidBar(hwnd, bar)) {
    // Overwrites the error ValidBar has set, so a bad window handle also ends up as
    // ERROR_INVALID_PARAMETER here.
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (bar == SB_CTL)
    return static_cast<BOOL>(SendMessageW(hwnd, SBM_GETSCROLLBARINFO, 0, reinterpret_cast<LPARAM>(info)));
  return BarInfo(hwnd, bar, info);
}
