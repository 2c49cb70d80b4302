// Small drawing routines the themed controls share.
#pragma once

#include "platform/base/types.h"
#include "platform/mfc/afxwin.h"
#include <span>

#include "theme/Dpi.h"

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

class ThemeImage;

// Check states of the glyph painters.
enum ThemeCheckState { kUnchecked = 0, kChecked = 1, kIndeterminate = 2 };

// What a control keeps for its glyph: the image strip it uses (0 until the
// first paint picks one for its DPI) and whether it looks disabled.
struct CheckGlyphRecord {
  UINT imageId = 0;
  bool disabled = false;
};

// The strip resources by DPI step.
extern const DpiStepTable kCheckBoxImages;
extern const DpiStepTable kRadioImages;

// A check box or radio button glyph in the rectangle for the window's DPI:
// the style 2 vector glyph, or the style 1 glyph from the image strip.
void DrawCheckOrRadio(HWND window, int state, bool hot, bool useImages, const CRect& rect, CDC* dc, bool radio,
                      CheckGlyphRecord& record);
void DrawCheckGlyph(int state, bool hot, bool useImages, const CRect& rect, CDC* dc, bool radio,
                    const ThemeImage* image, int frameSize, bool disabled);
// The anti-aliased style 2 glyph; a size limit of 0 or less sets none.
void DrawCheckGlyphModern(int state, bool hot, const CRect& rect, CDC* dc, bool radio, int sizeLimit, bool disabled);

struct GlyphPoint;
// The DPI-step tables of the docking panels' caption glyph box and gripper tiles.
extern const DpiStepTable kCaptionGlyphBox;
extern const DpiStepTable kGripperTiles;
// Strokes a caption glyph's point list centred in the rectangle, in
// `CaptionGlyphHot` when hot, else `Text`; the window gives the DPI.
void DrawGlyphPath(CDC* dc, HWND window, const CRect& rect, std::span<const GlyphPoint> points, bool hot);
// Fills the rectangle with gripper tiles in the gripper colour over the
// window colour, one column of tiles (vertical) or one row.
void DrawGripper(HWND window, const CRect& rect, CDC* dc, bool vertical);
