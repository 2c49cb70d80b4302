// Where the video is drawn: the displayed video size with its aspect
// corrected, the video rectangle for each zoom mode and pan position, the
// values handed to a renderer that zooms by itself, and the seek preview's
// video size. The frame reads the renderer and settings, calls these, and
// applies the rectangles.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/base/types.h"

namespace mainwindow {

// The renderer ids of the DSVidRen setting that matter to the layout.
constexpr int kRendererEvr = 10;
constexpr int kRendererMadVr = 12;

struct VideoSizeInputs {
  SIZE native{};           // native video size
  SIZE nativeAspect{};     // the renderer's aspect; not above 0 means square pixels
  SIZE presenterNative{};  // the presenter's native size after an accepted aspect override
  bool keepAspectRatio = true;
  int aspectRatioX = 0;  // AspectRatioX:AspectRatioY override, 0 for none
  int aspectRatioY = 0;
  SIZE dvdAspect{};              // the DVD's current video attributes; 0 x 0 when no DVD
  SIZE originalVideoSize{0, 1};  // the outside renderer's "originalVideoSize"
  // "setArOverride" to an outside renderer: the ratio, or none for no
  // override. Returns whether the renderer took it; empty when there is no
  // such renderer.
  std::function<bool(std::optional<double>)> setArOverride;
  bool compMonDeskARDiff = false;
  int renderer = 0;  // DSVidRen
  int horzSize = 0;  // the screen's HORZSIZE, VERTSIZE, HORZRES, VERTRES
  int vertSize = 0;
  int horzRes = 0;
  int vertRes = 0;
};

// The displayed size of the video; (0, 0) when there is no usable native size.
SIZE ComputeVideoSize(const VideoSizeInputs& in);

// The size of the video in a W x H area for zoom mode `mode` (DefaultVideoFrame
// 0 to 7), before pan-and-scan zoom; `factor` is what modes 6 and 7 zoom beyond
// touching from inside (1 elsewhere).
struct FrameSize {
  double width = 0;
  double height = 0;
  double factor = 1;
};
FrameSize VideoFrameSize(int mode, double areaWidth, double areaHeight, SIZE video);

// The name of a zoom mode as a renderer that zooms by itself knows it.
const char* ZoomModeName(int mode);

// How far the window area reaches under the controls that hide, so that the
// video does not jump when they appear.
struct AreaExtension {
  bool controlsOverVideo = false;
  bool toolBarsOnlyHide = false;
  bool toolBarsHide = false;
  int topHeight = 0;
  int leftWidth = 0;
  int rightWidth = 0;
  int bottomHeight = 0;
  int toolBarsHeight = 0;
  bool menuBarPopped = false;  // shown on demand
  bool inFullScreenWindow = false;
  int menuHeight = 0;  // SM_CYMENU
};
RECT ExtendVideoArea(const RECT& area, const AreaExtension& ext);

struct LayoutInputs {
  LONG areaWidth = 0;
  LONG areaHeight = 0;
  SIZE video{};
  int mode = 1;
  double zoomX = 1;
  double zoomY = 1;
  double panX = 0.5;
  double panY = 0.5;
  int verticalAlign = 0;  // 0 centre, 1 top, 2 bottom
  int userRotation = 0;
  int fileRotation = 0;
};

// What an outside renderer that zooms by itself is told.
struct RendererZoom {
  std::string mode;
  double factorX = 1;
  double factorY = 1;
  double offsetX = 0;
  double offsetY = 0;
};

struct LayoutResult {
  RECT rect{};  // relative to the area's origin
  double scale = 0;
  RendererZoom zoom;
  std::wstring statusText;  // "Pos ..., Zoom ..., AR ..."
};
LayoutResult LayoutVideoRect(const LayoutInputs& in);

// In the main window the video always fits the view's video area, keeping its
// aspect, centred; zoom modes and pan-and-scan act only in full screen.
struct FittedVideo {
  RECT rect{};
  double scale = 0;
};
FittedVideo FitVideoIntoArea(const RECT& area, SIZE video);

// Whether width and height exchange for the rotated video size.
struct RotationInputs {
  bool useFileRotation = false;
  bool previewPresenter = false;  // the preview's presenter exists
  bool previewRotatesItself = false;
  int fileRotation = 0;
  bool allocatorPresenter = false;
  bool presenterExtension = false;
  int userRotation = 0;
};
bool RotationSwapsSize(const RotationInputs& in);
SIZE RotatedVideoSize(SIZE video, const RotationInputs& in);

// The preview video's size in a W x H preview window: a third of the way from
// touching inside to touching outside.
SIZE SeekPreviewVideoSize(LONG width, LONG height, SIZE video);

}  // namespace mainwindow
