// Small drawing routines the themed controls share.
#pragma once

#include "platform/base/types.h"
#include "platform/mfc/afxwin.h"

// The four one-pixel edges of the rectangle in the colour.
void DrawFrameRect(CDC* dc, const CRect& rect, COLORREF color);
// The 8x8 checkerboard brush of focus cues (one pixel on, one off); it takes
// the DC's text colour for set pixels and its background colour for the rest.
HBRUSH ThemeHalftoneBrush();
// Frames the rectangle with the checkerboard in the two colours, restoring
// the DC's colours.
void DrawCheckerFrame(CDC* dc, const CRect& rect, COLORREF ink, COLORREF paper);
// The size of the single-line text in the font.
CSize MeasureText(CDC* dc, const CString& text, CFont* font);
// Single-line, vertically centred text with an end ellipsis, drawn through a
// memory bitmap so that the control does not flicker.
void DrawTextBuffered(CDC* dc, const CString& text, const CRect& rect);
// The keyboard cues the window hides (WM_QUERYUISTATE).
bool FocusCuesHidden(HWND window);
bool AcceleratorCuesHidden(HWND window);
