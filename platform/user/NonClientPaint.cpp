// Drawing of the non-client area: a flat frame in the manner of Windows 10,
// with the caption text and the caption buttons.
#include <algorithm>
#include <atomic>

#include "platform/user/CaptionLook.h"
#include "platform/user/MenuObjects.h"
#include "platform/user/SystemClasses.h"
#include "platform/user/UserInternal.h"
#include "platform/user/WindowScrollBarPainter.h"

namespace qmv::platform::user {

namespace {

// LineTo leaves out the end point, so callers pass a point one step past the last pixel they want
// drawn. The colour and width come from the pen selected into the DC.
void Line(HDC dc, int x0, int y0, int x1, int y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

}  // namespace

namespace {
// The hooks are allocated once and never deleted, so the reference stays valid even while static
// objects are destroyed at exit.
WindowScrollBars& ScrollBarHooks() {
  static auto* hooks = new WindowScrollBars;
  return *hooks;
}
}  // namespace

void SetWindowScrollBars(const WindowScrollBars& bars) { ScrollBarHooks() = bars; }
const WindowScrollBars& CurrentWindowScrollBars() { return ScrollBarHooks(); }

namespace {
std::atomic<WindowScrollBarPainter> g_scrollBarPainter{nullptr};
}  // namespace

// The swap is atomic and hands back the painter that was set before, so a caller can put it back
// later.
WindowScrollBarPainter SetWindowScrollBarPainter(WindowScrollBarPainter painter) {
  return g_scrollBarPainter.exchange(painter);
}

WindowScrollBarPainter CurrentWindowScrollBarPainter() { return g_scrollBarPainter.load(); }

// Everything needed from the window is copied under the user lock, and the drawing then works on
// the copies alone. The Window pointer must not be used past that block, since the window may
// change or go once the lock is released.
void PaintNonClient(HWND hwnd, bool active) {
  DWORD style, exStyle;
  UINT dpi;
  RECT window, client;
  std::wstring text;
  bool menu;
  bool dark;
  {
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    if (!w || !IsVisibleLocked(w)) return;
    dark = w->darkCaption;
    style = w->style;
    exStyle = w->exStyle;
    dpi = w->dpi;
    window = WindowRectScreenLocked(w);
    client = ClientRectScreenLocked(w);
    text = w->text;
    // Only a window that is not a child keeps a menu in its id; a child's id is its control
    // number.
    menu = !w->IsChild() && w->id != 0;
  }
  // The client rectangle has to be shifted first, because the next call sets the window's own left
  // and top to 0. A window at (100, 50) with its client at (108, 81) gives a client origin of (8,
  // 31).
  OffsetRect(&client, -window.left, -window.top);
  OffsetRect(&window, -window.left, -window.top);
  if (EqualRect(&window, &client)) return;
  HDC dc = GetDCEx(hwnd, nullptr, DCX_WINDOW | DCX_USESTYLE);
  if (!dc) return;
  // The fill below covers the whole window rectangle; without this exclusion it would wipe out the
  // client's pixels.
  ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
  // Windows 10's light frame, or its dark one.
  const COLORREF face = dark ? (active ? RGB(32, 32, 32) : RGB(43, 43, 43))
                             : (active ? RGB(255, 255, 255) : RGB(243, 243, 243));
  HBRUSH faceBrush = CreateSolidBrush(face);
  FillRect(dc, &window, faceBrush);
  DeleteObject(faceBrush);
  HBRUSH border = CreateSolidBrush(active ? RGB(0, 120, 215) : dark ? RGB(72, 72, 72) : RGB(170, 170, 170));
  FrameRect(dc, &window, border);
  DeleteObject(border);
  if (exStyle & WS_EX_CLIENTEDGE) {
    int edge = MetricForDpi(SM_CXEDGE, dpi);
    RECT around = client;
    InflateRect(&around, edge, edge);
    DrawEdge(dc, &around, EDGE_SUNKEN, BF_RECT);
  }
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so both must be set; a window with
  // only a border gets no caption.
  if ((style & WS_CAPTION) == WS_CAPTION) {
    // The client edge styles are masked out so that the left inset is the outer frame alone; the
    // caption would otherwise be pushed inwards by the sunken edge.
    RECT insets =
        NonClientInsets(style, exStyle & ~static_cast<DWORD>(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE), false, dpi);
    const bool tool = (exStyle & WS_EX_TOOLWINDOW) != 0;
    int height = tool ? MetricForDpi(SM_CYSMCAPTION, dpi) : MetricForDpi(SM_CYCAPTION, dpi);
    int edge = insets.left;
    RECT caption{edge, edge, window.right - edge, edge + height};
    int button = tool ? MetricForDpi(SM_CXSMSIZE, dpi) : MetricForDpi(SM_CXSIZE, dpi);
    int buttons = 0;
    if (style & WS_SYSMENU) buttons = (!tool && (style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX))) ? 3 : 1;
    const COLORREF ink = dark ? (active ? RGB(255, 255, 255) : RGB(128, 128, 128))
                              : (active ? RGB(0, 0, 0) : RGB(153, 153, 153));
    HPEN pen = CreatePen(PS_SOLID, std::max(1, Scale(1, dpi)), ink);
    // The maximize or minimize button that the style leaves out beside the
    // other is shown, but disabled.
    HPEN disabledPen = CreatePen(PS_SOLID, std::max(1, Scale(1, dpi)), dark ? RGB(92, 92, 92) : RGB(204, 204, 204));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    int glyph = Scale(10, dpi);
    for (int i = 0; i < buttons; ++i) {
      // Buttons count from the right: 0 is close, 1 maximize, 2 minimize. Close is enabled
      // whenever it is drawn.
      bool enabled = i == 0 || (style & (i == 1 ? WS_MAXIMIZEBOX : WS_MINIMIZEBOX));
      SelectObject(dc, enabled ? pen : disabledPen);
      RECT cell{caption.right - (i + 1) * button, caption.top, caption.right - i * button, caption.bottom};
      int cx = (cell.left + cell.right) / 2, cy = (cell.top + cell.bottom) / 2;
      int g0x = cx - glyph / 2, g0y = cy - glyph / 2;
      if (i == 0) {
        Line(dc, g0x, g0y, g0x + glyph, g0y + glyph);
        // With a glyph of 10 at x 0, this stroke runs from pixel 9 down to pixel 0, mirroring the
        // first one; the end of -1 allows for the point LineTo omits.
        Line(dc, g0x + glyph - 1, g0y, g0x - 1, g0y + glyph);
      } else if (i == 1) {
        // Rectangle also fills its inside, so the null brush keeps the caption colour showing
        // through the outline.
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, g0x, g0y, g0x + glyph, g0y + glyph);
        if (style & WS_MAXIMIZE)
          Rectangle(dc, g0x + Scale(2, dpi), g0y - Scale(2, dpi), g0x + glyph + Scale(2, dpi),
                    g0y + glyph - Scale(2, dpi));
        SelectObject(dc, oldBrush);
      } else {
        Line(dc, g0x, cy, g0x + glyph, cy);
      }
    }
    // A pen still selected into a DC cannot be deleted, so the old one goes back first.
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    DeleteObject(disabledPen);
    if (!text.empty()) {
      LOGFONTW font{};
      // Nine points in pixels, negative to ask for character height rather than cell height: at 96
      // DPI (864 + 36) / 72 gives 12, at 144 DPI 18.
      font.lfHeight = -static_cast<LONG>((9LL * dpi + 36) / 72);
      font.lfWeight = FW_NORMAL;
      wcsncpy(font.lfFaceName, L"Segoe UI", LF_FACESIZE - 1);
      HFONT hfont = CreateFontIndirectW(&font);
      HGDIOBJ oldFont = SelectObject(dc, hfont);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, ink);
      RECT title{caption.left + Scale(8, dpi), caption.top, caption.right - buttons * button - Scale(4, dpi),
                 caption.bottom};
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &title,
                DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
      SelectObject(dc, oldFont);
      DeleteObject(hfont);
    }
  }
  // The menu bar and scroll bars come after the face fill, which would otherwise paint over them.
  if (menu) DrawMenuBarBand(hwnd, dc, active);
  if ((style & (WS_VSCROLL | WS_HSCROLL)) && ScrollBarHooks().paint) ScrollBarHooks().paint(hwnd, dc);
  ReleaseDC(hwnd, dc);
}

// Returns false only when the window is not found; setting the value it already has succeeds
// without a repaint.
bool SetDarkCaption(HWND hwnd, bool dark) {
  bool shown;
  {
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    if (!w) return false;
    if (w->darkCaption == dark) return true;
    w->darkCaption = dark;
    shown = IsVisibleLocked(w);
  }
  // The window manager draws the frame again at once, as the program sees it
  // when its window is next on screen.
  if (shown) SendMessageW(hwnd, WM_NCPAINT, 1, 0);
  return true;
}

}  // namespace qmv::platform::user
