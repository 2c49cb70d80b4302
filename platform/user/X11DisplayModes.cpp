/*
 * Finds the CRTC whose rectangle equals the monitor's, picks a matching mode of its first output,
 * and switches to it over a connection opened and closed within the call. Find does the search,
 * and X11ShowDisplayMode resizes the screen around the switch. Since X errors arrive late,
 * X11RequestsTaken is asked after each stage.
 */
#include "platform/user/X11DisplayModes.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>

#include "platform/user/X11ErrorTrap.h"

namespace qmv::platform::user {
namespace {

DWORD RefreshOf(const XRRModeInfo& mode) {
  const double product = double(mode.hTotal) * double(mode.vTotal);
  // A 148,352,000 Hz clock over totals of 2200 x 1125 gives 59.94, which rounds to 60 and so
  // matches a wanted 60.
  return product > 0 && mode.dotClock > 0 ? DWORD(std::lround(double(mode.dotClock) / product)) : 60;
}

// The CRTC, its output and the mode to show; false when there is none.
bool Find(Display* display, XRRScreenResources* resources, const RECT& monitor, const DisplayMode& wanted,
          RRCrtc* crtc, XRRCrtcInfo** info, RRMode* mode, int* active) {
  *active = 0;
  for (int i = 0; i < resources->ncrtc; ++i) {
    XRRCrtcInfo* c = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
    if (!c) continue;
    if (c->mode && c->noutput > 0) {
      ++*active;
      // The first match wins; a later CRTC with the same rectangle is still counted in `active`
      // but freed.
      if (!*info && c->x == monitor.left && c->y == monitor.top &&
          LONG(c->width) == monitor.right - monitor.left && LONG(c->height) == monitor.bottom - monitor.top) {
        *crtc = resources->crtcs[i];
        *info = c;
        // Skips the free below: the caller now owns this info, even if the search fails later.
        continue;
      }
    }
    XRRFreeCrtcInfo(c);
  }
  if (!*info) return false;
  XRROutputInfo* output = XRRGetOutputInfo(display, resources, (*info)->outputs[0]);
  if (!output) return false;
  *mode = 0;
  // The output lists only mode ids, so size and timing are looked up in the shared resources.
  for (int m = 0; m < output->nmode && !*mode; ++m)
    for (int k = 0; k < resources->nmode; ++k) {
      const XRRModeInfo& candidate = resources->modes[k];
      if (candidate.id == output->modes[m] && candidate.width == wanted.width && candidate.height == wanted.height &&
          !(candidate.modeFlags & RR_Interlace) && RefreshOf(candidate) == wanted.refresh) {
        *mode = candidate.id;
        break;
      }
    }
  XRRFreeOutputInfo(output);
  return *mode != 0;
}

}  // namespace

bool X11ShowDisplayMode(const RECT& monitor, const DisplayMode& wanted) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  X11TrapErrorsOf(display);
  bool shown = false;
  int events = 0, errors = 0, major = 0, minor = 0;
  const Window root = DefaultRootWindow(display);
  XRRScreenResources* resources = nullptr;
  if (XRRQueryExtension(display, &events, &errors) && XRRQueryVersion(display, &major, &minor) &&
      major * 100 + minor >= 102)
    resources = XRRGetScreenResourcesCurrent(display, root);
  RRCrtc crtc = 0;
  XRRCrtcInfo* info = nullptr;
  RRMode mode = 0;
  int active = 0;
  if (resources && Find(display, resources, monitor, wanted, &crtc, &info, &mode, &active)) {
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    const int mmWidth = DisplayWidthMM(display, screen), mmHeight = DisplayHeightMM(display, screen);
    // The screen keeps its pixels' size; alone, the CRTC makes the screen's
    // size, which grows before a larger mode and shrinks after a smaller one.
    const int newWidth = active == 1 ? int(wanted.width) : std::max(width, info->x + int(wanted.width));
    const int newHeight = active == 1 ? int(wanted.height) : std::max(height, info->y + int(wanted.height));
    auto resize = [&](int w, int h) {
      XRRSetScreenSize(display, root, w, h, width > 0 ? mmWidth * w / width : mmWidth,
                       height > 0 ? mmHeight * h / height : mmHeight);
    };
    // The CRTC must fit the screen throughout. Alone, going from 1920x1080 to 1280x1440 passes
    // through 1920x1440, and the width shrinks only after the switch.
    if (newWidth > width || newHeight > height) resize(std::max(width, newWidth), std::max(height, newHeight));
    // A refused growth stops here, before the CRTC is touched.
    shown = X11RequestsTaken(display) &&
            XRRSetCrtcConfig(display, resources, crtc, CurrentTime, info->x, info->y, mode, info->rotation,
                             info->outputs, info->noutput) == RRSetConfigSuccess;
    shown = X11RequestsTaken(display) && shown;
    if (shown && (newWidth != std::max(width, newWidth) || newHeight != std::max(height, newHeight))) {
      resize(newWidth, newHeight);
      // Collects a late error while the trap still holds; the mode is already showing, so the
      // result stays true.
      X11RequestsTaken(display);
    }
  }
  if (info) XRRFreeCrtcInfo(info);
  if (resources) XRRFreeScreenResources(resources);
  // The trap is keyed by pointer, which a later connection could reuse once this one is closed.
  X11StopTrappingErrorsOf(display);
  XCloseDisplay(display);
  return shown;
}

}  // namespace qmv::platform::user
