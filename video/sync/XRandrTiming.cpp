/*
 * Finds the CRTC behind a monitor, then switches it among variants of its original mode over an X
 * connection of its own. Open reads the original timing and hands a filled State to the object;
 * Show makes a variant on first use, caches it and lets State::Set switch the CRTC. State's
 * destructor undoes this, also when Open gives up halfway, so the early returns there need no
 * display cleanup of their own.
 */
#include "video/sync/XRandrTiming.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "platform/user/X11ErrorTrap.h"

namespace PelkSync {

namespace {

// 148500000 Hz over 2200 x 1125 gives 60 Hz; a zero total gives 0 instead of dividing by zero.
ModeTiming TimingOf(const XRRModeInfo& mode) {
  ModeTiming t;
  t.pixelClock = mode.dotClock;
  t.totalColumns = mode.hTotal;
  t.totalLines = mode.vTotal;
  const double product = static_cast<double>(mode.hTotal) * static_cast<double>(mode.vTotal);
  t.refreshRate = product > 0 ? static_cast<double>(mode.dotClock) / product : 0.0;
  return t;
}

}  // namespace

struct XRandrTiming::State {
  Display* display = nullptr;
  Window root = 0;
  RRCrtc crtc = 0;
  RROutput output = 0;
  XRRModeInfo nominalMode{};
  RRMode shown = 0;
  ModeTiming nominal;
  std::map<std::pair<int, int>, RRMode> made;  // (columns, lines) -> the mode made for them

  // Order matters: the nominal mode comes back first because the server refuses to destroy a mode
  // still in use, and each mode leaves the output before it is destroyed for the same reason. If
  // Open found no CRTC, both ids are 0 and nothing is switched.
  ~State() {
    if (!display) return;
    if (shown != nominalMode.id) Set(nominalMode.id);
    for (const auto& [delta, mode] : made) {
      XRRDeleteOutputMode(display, output, mode);
      XRRDestroyMode(display, mode);
    }
    qmv::platform::user::X11RequestsTaken(display);
    qmv::platform::user::X11StopTrappingErrorsOf(display);
    XCloseDisplay(display);
  }

  // Reads the CRTC afresh so that position, rotation and outputs pass through unchanged and just
  // the mode differs. The shown id moves only on success, since Show compares against it to decide
  // whether to switch.
  bool Set(RRMode mode) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources) return false;
    XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, crtc);
    bool ok = false;
    if (info) {
      ok = XRRSetCrtcConfig(display, resources, crtc, CurrentTime, info->x, info->y, mode, info->rotation,
                            info->outputs, info->noutput) == RRSetConfigSuccess;
      XRRFreeCrtcInfo(info);
    }
    XRRFreeScreenResources(resources);
    // The call stands left of && so that it runs even after a failed switch.
    ok = qmv::platform::user::X11RequestsTaken(display) && ok;
    if (ok) shown = mode;
    return ok;
  }
};

XRandrTiming::XRandrTiming(std::unique_ptr<State> state) : m_state(std::move(state)) {}

XRandrTiming::~XRandrTiming() = default;

std::unique_ptr<XRandrTiming> XRandrTiming::Open(const char* name, unsigned monitor) {
  auto state = std::make_unique<State>();
  state->display = XOpenDisplay(name);
  if (!state->display) return nullptr;
  qmv::platform::user::X11TrapErrorsOf(state->display);
  int events = 0, errors = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(state->display, &events, &errors) || !XRRQueryVersion(state->display, &major, &minor) ||
      major * 100 + minor < 102)
    return nullptr;  // the state closes the display
  state->root = DefaultRootWindow(state->display);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(state->display, state->root);
  if (!resources) return nullptr;
  unsigned active = 0;
  for (int i = 0; i < resources->ncrtc && !state->crtc; ++i) {
    XRRCrtcInfo* info = XRRGetCrtcInfo(state->display, resources, resources->crtcs[i]);
    if (!info) continue;
    // The count advances just for CRTCs with a mode and an output: with the second of three
    // switched off, monitor 1 picks the third.
    if (info->mode && info->noutput > 0 && active++ == monitor) {
      for (int m = 0; m < resources->nmode; ++m)
        if (resources->modes[m].id == info->mode) {
          state->crtc = resources->crtcs[i];
          state->output = info->outputs[0];
          state->nominalMode = resources->modes[m];
          state->nominalMode.name = nullptr;  // the resources' own, freed below
          state->nominalMode.nameLength = 0;
          state->shown = info->mode;
        }
    }
    XRRFreeCrtcInfo(info);
  }
  XRRFreeScreenResources(resources);
  if (!state->crtc) return nullptr;
  state->nominal = TimingOf(state->nominalMode);
  // A mode without a pixel clock has no refresh to steer.
  if (state->nominal.refreshRate <= 0) return nullptr;
  return std::unique_ptr<XRandrTiming>(new XRandrTiming(std::move(state)));
}

const ModeTiming& XRandrTiming::Nominal() const { return m_state->nominal; }

bool XRandrTiming::Show(int columns, int lines) {
  State& s = *m_state;
  RRMode mode = s.nominalMode.id;
  if (columns != 0 || lines != 0) {
    const auto key = std::make_pair(columns, lines);
    auto found = s.made.find(key);
    if (found == s.made.end()) {
      XRRModeInfo info = s.nominalMode;
      // Signed arithmetic keeps negative deltas from wrapping: 2200 columns and -8 give 2192. A
      // total at or before the end of the sync pulse is refused without asking the server.
      const long hTotal = static_cast<long>(info.hTotal) + columns, vTotal = static_cast<long>(info.vTotal) + lines;
      if (hTotal <= static_cast<long>(info.hSyncEnd) || vTotal <= static_cast<long>(info.vSyncEnd)) return false;
      info.hTotal = static_cast<unsigned>(hTotal);
      info.vTotal = static_cast<unsigned>(vTotal);
      char name[64];
      std::snprintf(name, sizeof name, "%ux%u genlock %+d %+d", info.width, info.height, columns, lines);
      info.name = name;
      info.nameLength = static_cast<unsigned>(std::strlen(name));
      info.id = 0;
      const RRMode made = XRRCreateMode(s.display, s.root, &info);
      // A failed creation is not cached, so the next call with the same deltas tries again.
      if (!qmv::platform::user::X11RequestsTaken(s.display) || !made) return false;
      XRRAddOutputMode(s.display, s.output, made);
      found = s.made.emplace(key, made).first;  // removed at the end, even if the output refused it
      if (!qmv::platform::user::X11RequestsTaken(s.display)) return false;
    }
    mode = found->second;
  }
  // Repeating the deltas already on screen sends the server nothing.
  if (mode == s.shown) return true;
  return s.Set(mode);
}

}  // namespace PelkSync
