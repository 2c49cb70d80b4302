// The main window's geometry rules, apart from the window itself: edge
// snapping while moving and sizing, fitting a size into the work area, the
// start-up placement, the default size and the remembered rectangle. The frame
// gathers the window's state (rectangles, monitors, settings) and applies what
// these functions decide, so each rule can be checked by the rectangles it
// produces.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace mainwindow {

// The frame's current x and y DPI.
struct Dpi {
  int x = 96;
  int y = 96;
};

// A distance given at 96 DPI, scaled to the current DPI (rounded as MulDiv).
int ScaleX(int value, Dpi dpi);
int ScaleY(int value, Dpi dpi);

// The transparent resize border Windows 10 and later put around a sizable
// window: how far the visible frame lies inside the window rectangle.
struct InvisibleBorder {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};
InvisibleBorder InvisibleBorderFrom(const RECT& window, const RECT& extendedFrame);
// The work area enlarged by the invisible border, so that the visible frame,
// not the resize border, lies on its edges.
RECT ExtendWorkArea(const RECT& workArea, const InvisibleBorder& border);

// Move snapping state, kept by the frame between WM_MOVING messages.
struct SnapState {
  bool snapped = false;
  POINT anchorCursor{};
  RECT anchorRect{};
};

// At the start of a move or size: a snapped window anchors on the cursor.
void BeginSizeMove(SnapState& state, POINT cursor, const RECT& window);

// WM_MOVING with SnapToDesktopEdges on. `proposed` is changed in place;
// `current` is the window rectangle before the move. A size change leaves
// everything untouched and returns false; otherwise returns whether an edge
// snapped (the new `state.snapped`).
bool SnapMovingRect(RECT& proposed, const RECT& current, POINT cursor, const RECT& workArea, Dpi dpi, SnapState& state);

// The sides of a sizing drag, numbered as WM_SIZING's wParam numbers them.
enum SizingSide : unsigned {
  kSizeLeft = 1,
  kSizeRight = 2,
  kSizeTop = 3,
  kSizeTopLeft = 4,
  kSizeTopRight = 5,
  kSizeBottom = 6,
  kSizeBottomLeft = 7,
  kSizeBottomRight = 8,
};

// WM_SIZING with SnapToDesktopEdges on. Proportional sizing snaps only the
// edges the drag moves and shifts the rectangle where snapping would break
// its proportions; free sizing snaps each near edge on its own.
void SnapSizingRect(RECT& proposed, unsigned side, const RECT& workArea, Dpi dpi, bool proportional);

// The second player's proportional sizing: the dragged rectangle becomes one
// whose video area (the rectangle less `decoration`) has the picture's
// proportions, the corner opposite the dragged edge staying where it is.
// The top and bottom edges drive by the height, every other edge by the
// width. Nothing changes for an edge outside 1..8 or an empty picture.
void KeepAspectSizingRect(RECT& r, unsigned side, SIZE picture, SIZE decoration);

// The second player's edge snapping while the proportions are kept: a near
// edge goes onto the work area, `reproportion` gives the rectangle the
// picture's shape again for the edge it is told, and the edge that must
// stand is put back by moving the whole rectangle. A second edge snaps only
// when the first one's new shape left it just beyond the work area.
void SnapSizingRectKeepingAspect(RECT& r, unsigned side, const RECT& workArea, Dpi dpi,
                                 const std::function<void(RECT&, unsigned)>& reproportion);

// Whether sizing keeps the video's proportions: Ctrl inverts the setting, and
// there must be a video.
bool ProportionalSizing(bool ctrlDown, bool limitWindowProportions, SIZE videoSize);

// A rectangle of `size` placed relative to `window` and kept inside the work
// area; a window snapped to an edge keeps that edge.
RECT FitWindowRectToWorkArea(const RECT& window, SIZE size, const RECT& workArea, bool snapped);
// Where a window zoomed to `size` goes: as FitWindowRectToWorkArea, except
// that without `recentre` a window that is not snapped keeps its top-left
// corner instead of its centre.
RECT ZoomWindowRect(const RECT& window, SIZE size, const RECT& workArea, bool snapped, bool recentre);

// The full-screen frame moved onto another monitor fills it: the monitor
// rectangle containing `topLeft`, none when no monitor does.
std::optional<RECT> FullScreenMoveTarget(POINT topLeft, const std::vector<RECT>& monitorRects);

// PanScanZoom "x,y": both kept only when each lies within 0.196 to 5.
std::optional<std::pair<double, double>> ParsePanScanZoom(const std::wstring& text);

// The command line's /fixedsize w,h[,x,y]; a missing position is 0x80000000.
struct FixedSize {
  int width = 0;
  int height = 0;
  int x = static_cast<int>(0x80000000u);
  int y = static_cast<int>(0x80000000u);
  bool HasSize() const { return width > 0 || height > 0; }
  bool HasPosition() const { return x != static_cast<int>(0x80000000u) && y != static_cast<int>(0x80000000u); }
};

// Everything the default window size is made of.
struct DefaultSizeInputs {
  Dpi dpi;
  SIZE logo{};  // the video view's logo bitmap; 0 x 0 without one
  int logoId = 0;
  bool rememberWindowSize = true;
  bool autoZoom = false;
  int controlsLeft = 0;  // widths of the visible side controls
  int controlsRight = 0;
  int controlsTop = 0;  // heights of the visible top and bottom controls
  int controlsBottom = 0;
  int toolBarsHeight = 0;
  SIZE nonClient{};  // window rectangle minus client rectangle
};
SIZE DefaultWindowSize(const DefaultSizeInputs& in);

// One display monitor, as the frame enumerated it.
struct MonitorArea {
  RECT rect{};
  RECT work{};
};

// The start-up placement's inputs.
struct PlacementInputs {
  std::vector<MonitorArea> monitors;  // enumeration order
  int monitorIndex = 0;               // /monitor, counted from 1; 0 for none
  int nearestMonitor = 0;             // index into `monitors` of the monitor nearest the window
  SIZE minimum{};                     // minimum tracking size
  bool rememberWindowPos = false;
  bool rememberWindowSize = true;
  FixedSize fixed;
  RECT lastWindowRect{};
  DefaultSizeInputs defaults;
};

struct Placement {
  RECT rect{};
  // true: moved as remembered (MoveWindow, repainting, internal positioning
  // set meanwhile); false: centred in the work area without activation.
  bool remembered = false;
};
Placement ChooseDefaultWindowRect(const PlacementInputs& in);

// After Close: the size the window returns to. The frame moves it to the
// remembered top-left with RememberWindowPos, else centres it on its owner.
SIZE ResetWindowSize(const FixedSize& fixed, bool rememberWindowSize, const RECT& lastWindowRect,
                     const DefaultSizeInputs& defaults);

// The minimum tracking size of WM_GETMINMAXINFO.
struct MinTrackInputs {
  SIZE controlsMinimum{};  // the visible controls around a 110 x 110 scaled video area
  bool menuBarCounts = false;
  int menuHeight = 0;  // SM_CYMENU
  std::vector<int> menuItemWidths;
  bool toolBarVisible = false;
  int toolButtonSize = 0;
  int toolButtonCount = 0;
  int toolBarExtraWidth = 0;
  SIZE nonClient{};      // AdjustWindowRectEx of an empty rectangle
  SIZE systemMinimum{};  // SM_CXMIN, SM_CYMIN
};
SIZE MinimumTrackSize(const MinTrackInputs& in);

// The maximum tracking size: the virtual screen plus the frame.
SIZE MaximumTrackSize(SIZE virtualScreen, int nonClientWidth, bool thickFrame, int frameHeight);

// WM_MOVE and WM_SIZE remember the rectangle only in an ordinary window.
bool RememberOnMove(bool fullScreen, bool visible, bool maximizedOrMinimized);
bool RememberRectOnSize(bool fullScreen, bool visible, unsigned sizeType);

// The 16-byte form of LastWindowRect in the settings, and back; a blob of any
// other size is no rectangle.
std::vector<unsigned char> WindowRectToBytes(const RECT& rect);
std::optional<RECT> WindowRectFromBytes(const std::vector<unsigned char>& bytes);

}  // namespace mainwindow

namespace mainwindow {

// Zoom Window + and -: the window grows or shrinks by a scaled step of 16
// pixels so that the video area approaches, then keeps, the video's shape.
struct ZoomWindowInputs {
  SIZE minimum{};  // minimum tracking size
  SIZE video{};    // video size (cover art for audio)
  int direction = 1;
  RECT window{};
  RECT area{};  // the current video area
  Dpi dpi;
  bool limitWindowProportions = false;
  bool workAreaKnown = true;
  RECT workArea{};
  bool snapped = false;
};
struct ZoomWindowResult {
  RECT rect{};
  bool maximize = false;  // the step reached the largest window the work area allows
};
ZoomWindowResult ZoomWindowStep(const ZoomWindowInputs& in);
// A cover's size with its longer side brought down to `limit` (its shape
// kept); as it is when within the limit or when the limit is not above 0.
SIZE LimitedCoverSize(SIZE cover, int limit);

}  // namespace mainwindow

namespace mainwindow {

// The window zoomed to the video. The scale of the Zoom setting: -1 a
// quarter, 0 half, 1 the video's own size, 2 double, 3 the automatic fit.
double DefaultZoomScale(int zoom, double autoFit);

// The automatic fit: the scale that keeps the window between the smallest
// and the largest share (percent) of the work area; 1 when the video's own
// size lies between them.
struct AutoFitInputs {
  SIZE video{};
  RECT workArea{};
  int extraWidth = 0;  // the window's decoration and docked controls around the video
  int extraHeight = 0;
  int factorMin = 40;
  int factorMax = 80;
};
double AutoFitScale(const AutoFitInputs& in);

// The outer size of the window that shows the content at `scale`, cut to the
// work area (keeping the content's shape in the fitting frame modes).
struct ZoomSizeInputs {
  double scale = 1;
  bool ignoreVideoSize = false;
  bool audioOnly = false;
  SIZE content{};     // the video size, or the cover art for audio
  RECT window{};      // the window rectangle now
  SIZE minimum{};     // minimum tracking size
  SIZE decoration{};  // frame, caption and menu bar around the client area
  SIZE controls{};    // docked panels and tool bars around the video area
  RECT workArea{};
  bool fittingMode = true;  // DefaultVideoFrame 3 or above
};
SIZE ZoomWindowSize(const ZoomSizeInputs& in);

}  // namespace mainwindow
