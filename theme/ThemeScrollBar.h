// Flat themed scroll bars for the standard controls that draw their own in
// the non-client area (edits, list boxes, trees, list views): the geometry of
// the bars, the hot and pressed parts followed from the mouse, and the
// painting the drawing hooks ask for.
#pragma once

#include "platform/base/types.h"
#include "platform/mfc/afxwin.h"

enum ScrollBarPart : UINT {
  kScrollNone = 0,
  kScrollFirstArrow = 1,
  kScrollSecondArrow = 2,
  kScrollPageBefore = 3,
  kScrollPageAfter = 4,
  kScrollThumb = 5,
};

struct ScrollBarState {
  UINT hotPart = kScrollNone;
  UINT pressedPart = kScrollNone;
  bool dragging = false;
  bool ignoreNextMouseLeave = false;
};

struct ScrollBarPaintResult {
  HRGN savedClip = nullptr;
  bool painted = false;
  bool clipFailed = false;
};

struct ScrollBarParts {
  CRect firstArrow, secondArrow, thumb, pageBefore, pageAfter;
  bool enabled = false;
};

class CQMVThemeScrollBarRenderer {
 public:
  CQMVThemeScrollBarRenderer() = default;
  CQMVThemeScrollBarRenderer(const CQMVThemeScrollBarRenderer&) = delete;
  CQMVThemeScrollBarRenderer& operator=(const CQMVThemeScrollBarRenderer&) = delete;
  // Removes the mouse hook and stops being the current renderer.
  virtual ~CQMVThemeScrollBarRenderer();

  // Paints the window's bars (when paintNow) and excludes them from the DC's
  // clip, so that the system's drawing of the rest cannot cover them.
  ScrollBarPaintResult PaintScrollBars(HDC dc, HWND window, const RECT& update, bool paintNow);
  // Follows the non-client mouse messages of the host control (lParam holds
  // the screen point).
  void HandleNcMouseMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // Stops tracking a pressed bar (the host's destructor calls it too).
  void ReleaseTracking();

  const ScrollBarState& Vertical() const { return m_vertical; }
  const ScrollBarState& Horizontal() const { return m_horizontal; }
  static CQMVThemeScrollBarRenderer* Current();

 private:
  static LRESULT CALLBACK MouseHook(int code, WPARAM wParam, LPARAM lParam);
  void PaintScrollBar(HDC dc, HWND window, bool vertical, const CRect& bar);
  void TrackMove(HWND window, POINT windowPoint);

  ScrollBarState m_vertical;
  ScrollBarState m_horizontal;
  bool m_painting = false;
  HHOOK m_hook = nullptr;
  HWND m_trackedWindow = nullptr;
  DWORD m_hookThread = 0;
};

// The themed renderer that paints the window's own scroll bars: the window's
// permanent object when it is one of the themed controls with bars, while the
// visual style is active and themed drawing is on; null otherwise.
CQMVThemeScrollBarRenderer* ScrollBarOwner(HWND window);
// The window manager's scroll-bar painter of the toolkit (installed when the
// toolkit loads): an owner paints the bars flat; true when it did.
bool PaintThemedWindowScrollBars(HWND window, HDC windowDC);

// Border and bars of a themed control with scroll bars, from WM_NCPAINT.
void ScrollBarNcPaint(HWND window);
// The bar's rectangle in window coordinates; false when the window has no
// permanent window object or the bar is not shown.
bool GetScrollBarRect(HWND window, bool vertical, CRect& rect);
bool GetSizeBoxRect(HWND window, CRect& rect);
// The parts of the bar (window coordinates) from the scroll information.
ScrollBarParts ComputeScrollBarParts(HWND window, bool vertical, const CRect& bar);
// A chevron of lines one pixel apart: direction 0 left, 1 right, 2 up, 3 down.
void DrawScrollArrow(HDC dc, COLORREF color, const CRect& rect, int direction, int dpi);
