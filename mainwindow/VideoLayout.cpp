/*
 * Computes video sizes and rectangles from plain inputs, without touching a window. For full
 * layout, the aspect-corrected size is fitted to the area by zoom mode, scaled by the pan-and-scan
 * zoom, then placed by the pan position; the same numbers are also expressed as mode, factors and
 * offsets for a renderer that zooms by itself. Simpler paths fit a video centred into an area or
 * size the seek preview. The one outward effect is the aspect override callback, called while the
 * video size is computed.
 */
#include "mainwindow/VideoLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>

#include "platform/base/winbase.h"

namespace mainwindow {

SIZE ComputeVideoSize(const VideoSizeInputs& in) {
  if (in.native.cx <= 0 || in.native.cy <= 0) return SIZE{0, 0};
  SIZE aspect = in.nativeAspect;
  if (aspect.cx <= 0 || aspect.cy <= 0) aspect = in.native;
  // False both when the renderer refuses and when there is no callback. Once the native size is
  // known to be usable, exactly one branch below sends a ratio or its absence, so an earlier
  // override does not linger unnoticed by the renderer.
  const auto send = [&](std::optional<double> ratio) { return in.setArOverride && in.setArOverride(ratio); };

  SIZE size = in.native;
  if (!in.keepAspectRatio) {
    const SIZE original = in.originalVideoSize;
    const double ratio = original.cy != 0 ? static_cast<double>(original.cx) / original.cy : 0.0;
    size = send(ratio) ? in.presenterNative : in.native;
  } else {
    SIZE override{};
    if (in.aspectRatioX > 0 && in.aspectRatioY > 0) {
      override = SIZE{in.aspectRatioX, in.aspectRatioY};
    } else if (in.dvdAspect.cx > 0 && in.dvdAspect.cy > 0) {
      override = in.dvdAspect;
    }
    if (override.cx > 0) {
      if (send(static_cast<double>(override.cx) / override.cy)) {
        size = in.presenterNative;
      } else {
        // Height stays and width follows the ratio: 720 x 480 at 4:3 becomes 640 x 480.
        size = SIZE{MulDiv(in.native.cy, override.cx, override.cy), in.native.cy};
      }
    } else if (send(std::nullopt)) {
      size = in.presenterNative;
    } else {
      size = SIZE{MulDiv(in.native.cy, aspect.cx, aspect.cy), in.native.cy};
    }
  }

  // Screens whose pixels are not square: madVR and the plain EVR correct
  // for that themselves.
  if (in.compMonDeskARDiff && in.renderer != kRendererEvr && in.renderer != kRendererMadVr && in.horzSize > 0 &&
      in.vertSize > 0 && in.horzRes > 0 && in.vertRes > 0) {
    // p is the screen's physical shape, q its shape in pixels. The correction only enlarges one
    // side: on a 400 x 300 mm screen with 1280 x 1024 pixels p is 1.333 and q 1.25, so a height of
    // 480 grows to 512.
    const double p = static_cast<double>(in.horzSize) / in.vertSize;
    const double q = static_cast<double>(in.horzRes) / in.vertRes;
    if (p > q) {
      size.cy = static_cast<LONG>(size.cy * p / q);
    } else if (p < q) {
      size.cx = static_cast<LONG>(size.cx * q / p);
    }
  }
  return size;
}

FrameSize VideoFrameSize(int mode, double W, double H, SIZE video) {
  FrameSize f;
  const double vw = video.cx;
  const double vh = video.cy;
  // The video's height must not be 0; LayoutVideoRect returns before the call when it is.
  const double ar = vw / vh;
  switch (mode) {
    case 0:
      f.width = vw / 2;
      f.height = vh / 2;
      break;
    case 1:
      f.width = vw;
      f.height = vh;
      break;
    case 2:
      f.width = vw * 2;
      f.height = vh * 2;
      break;
    case 3:
      f.width = W;
      f.height = H;
      break;
    case 4:
    case 5: {
      // Touching from inside fits the width when the full-height video is too
      // wide; touching from outside when it is too narrow.
      const bool fitWidth = mode == 4 ? H * ar > W : H * ar < W;
      f.width = fitWidth ? W : H * ar;
      f.height = fitWidth ? W / ar : H;
      break;
    }
    case 6:
    case 7: {
      // For a 640 x 480 video in a 1920 x 1080 area, lo is 1440 and hi 1920. Mode 6 gives 1600 x
      // 1200 with factor 1.111, mode 7 gives 1760 x 1320 with 1.222.
      const double lo = std::min(W, H * ar);
      const double hi = std::max(W, H * ar);
      f.width = lo + (hi - lo) * (mode == 6 ? 1.0 / 3.0 : 2.0 / 3.0);
      f.height = f.width / ar;
      f.factor = lo > 0 ? f.width / lo : 1.0;
      break;
    }
    default:
      f.width = vw;
      f.height = vh;
      break;
  }
  return f;
}

const char* ZoomModeName(int mode) {
  switch (mode) {
    case 0:
      return "50%";
    case 1:
      return "100%";
    case 2:
      return "200%";
    case 3:
      return "stretch";
    case 5:
      return "touchOutside";
    default:
      // Modes 6 and 7 also get this name; the zoom they add travels in FrameSize::factor.
      return "touchInside";
  }
}

RECT ExtendVideoArea(const RECT& area, const AreaExtension& ext) {
  RECT a = area;
  if (ext.controlsOverVideo) {
    a.top -= ext.topHeight;
    a.left -= ext.leftWidth;
    a.right += ext.rightWidth;
    a.bottom += ext.bottomHeight + (ext.toolBarsHide ? ext.toolBarsHeight : 0);
  } else if (ext.toolBarsOnlyHide) {
    a.bottom += ext.toolBarsHeight;
  }
  if (ext.menuBarPopped && !ext.inFullScreenWindow) a.top -= ext.menuHeight;
  return a;
}

namespace {

// Pan position 0.5 centres; a video much larger than the window pans on a
// gentler scale so that its middle stays reachable.
double PanOffset(double window, double video, double pan) {
  // The ordinary formula moves the video by 3 * window - video over the pan range, which falls to
  // 0 at three windows and then reverses. Here a window of 1000 and a video of 3000 go from -1500
  // at pan 0 through -1000 at 0.5 to -500 at 1.
  if (video > 2.5 * window) return (1.5 - pan) * (window - video) * 0.5;
  return (3 * window - video) * pan - window;
}

}  // namespace

LayoutResult LayoutVideoRect(const LayoutInputs& in) {
  LayoutResult r;
  const double W = in.areaWidth;
  const double H = in.areaHeight;
  if (in.video.cx < 1 || in.video.cy < 1) return r;
  r.scale = std::min(H / in.video.cy, W / in.video.cx);
  const FrameSize f = VideoFrameSize(in.mode, W, H, in.video);
  const double w = f.width * in.zoomX;
  const double h = f.height * in.zoomY;

  double offset = 0;
  if (h < H) {
    // Added to the panned position: with H 1080 and h 800 a centred video starts at 140, and -140
    // or +140 takes it to the top or bottom edge.
    if (in.verticalAlign == 1) offset = -(H - h) / 2;
    if (in.verticalAlign == 2) offset = (H - h) / 2;
  }
  const double x = std::round(PanOffset(W, w, in.panX));
  const double y = std::round(PanOffset(H, h, in.panY) + offset);
  r.rect = RECT{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(std::round(x + w)),
                static_cast<LONG>(std::round(y + h))};

  r.zoom.mode = ZoomModeName(in.mode);
  r.zoom.factorX = in.zoomX * f.factor;
  r.zoom.factorY = in.zoomY * f.factor;
  r.zoom.offsetX = 2 * in.panX - 1;
  r.zoom.offsetY = 2 * in.panY - 1;
  // A quarter turn exchanges the axes. Comparing with 0 rather than 1 also covers negative angles,
  // since -90 / 90 % 2 is -1.
  if (((in.userRotation + in.fileRotation) / 90) % 2 != 0) {
    std::swap(r.zoom.factorX, r.zoom.factorY);
    std::swap(r.zoom.offsetX, r.zoom.offsetY);
  }
  const LONG rw = r.rect.right - r.rect.left;
  const LONG rh = r.rect.bottom - r.rect.top;
  wchar_t text[160];
  std::swprintf(text, 160, L"Pos %.3f %.3f, Zoom %.3f %.3f, AR %.3f", in.panX, in.panY, in.zoomX, in.zoomY,
                rh != 0 ? static_cast<double>(rw) / rh : 0.0);
  r.statusText = text;
  return r;
}

FittedVideo FitVideoIntoArea(const RECT& area, SIZE video) {
  FittedVideo fit;
  const LONG aw = area.right - area.left;
  const LONG ah = area.bottom - area.top;
  if (video.cx < 1 || video.cy < 1 || aw < 1 || ah < 1) return fit;
  fit.scale = std::min(static_cast<double>(ah) / video.cy, static_cast<double>(aw) / video.cx);
  const auto limit = [](double v, LONG most) {
    LONG n = static_cast<LONG>(std::round(v));
    n = std::min(n, most);
    // Keeps a very flat or narrow video visible: 4000 x 1 in an 800 x 600 area scales to a height
    // of 0.2, which rounds to 0 and is raised to 1.
    return n < 2 ? 1 : n;
  };
  const LONG w = limit(fit.scale * video.cx, aw);
  const LONG h = limit(fit.scale * video.cy, ah);
  const LONG left = area.left + (aw - w) / 2;
  const LONG top = area.top + (ah - h) / 2;
  fit.rect = RECT{left, top, left + w, top + h};
  return fit;
}

namespace {

// The remainder of a negative number is negative in C++, so -90 needs the added 360 to become 270.
int Wrap360(int angle) { return ((angle % 360) + 360) % 360; }

}  // namespace

bool RotationSwapsSize(const RotationInputs& in) {
  if (in.useFileRotation && in.previewPresenter && !in.previewRotatesItself) {
    const int angle = Wrap360(360 - in.fileRotation);
    // The preview case returns here, so the user's rotation is not consulted. File angles need not
    // be whole quarters, hence the ranges; the branch below rounds to the nearest quarter and can
    // compare exactly.
    return (angle >= 90 && angle < 180) || angle >= 270;
  }
  if (in.allocatorPresenter && !in.presenterExtension) {
    const int quarters = static_cast<int>(std::lround(in.userRotation / 90.0));
    const int angle = Wrap360(360 - quarters * 90);
    return angle == 90 || angle == 270;
  }
  return false;
}

SIZE RotatedVideoSize(SIZE video, const RotationInputs& in) {
  return RotationSwapsSize(in) ? SIZE{video.cy, video.cx} : video;
}

SIZE SeekPreviewVideoSize(LONG W, LONG H, SIZE video) {
  if (video.cx < 1 || video.cy < 1) return SIZE{0, 0};
  const LONG full = MulDiv(H, video.cx, video.cy);
  const double lo = std::min(W, full);
  const double hi = std::max(W, full);
  // A 640 x 480 video in a 320 x 180 window lies between widths 240 and 320 and gets 266 x 200
  // after truncation, so it may be taller than the window.
  const double width = lo + (hi - lo) * 0.33333334;
  const double height = width * video.cy / video.cx;
  return SIZE{static_cast<LONG>(width), static_cast<LONG>(height)};
}

}  // namespace mainwindow
