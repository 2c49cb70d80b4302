/*
 * Decides which sides of the main window show or hide their bars and panels, with the zones held
 * as bits in two masks. A pass first settles whether hiding is possible at all, then lets the
 * mouse capture or else the cursor pick zones to show, and finally applies deadlines, holds and
 * vetoes. Deadlines, holds and the previous pass's state carry over, so an expired deadline takes
 * effect only when another pass runs, and all ticks must come from the same clock.
 */
#include "panels/AutoHide.h"

#include <cstdlib>

namespace autohide {

namespace {

// A zone is shown or hidden by the pass; the last word counts.
void Show(int zones, int& show, int& hide) {
  show |= zones;
  hide &= ~zones;
}
void Hide(int zones, int& show, int& hide) {
  hide |= zones;
  show &= ~zones;
}

// The first edge test that the cursor meets, top, bottom, left, right.
int EdgeZone(CPoint p, CSize client, const Sides& t) {
  // With a thickness of 0, y = 0 still counts as top and x = 0 as left, while bottom and right are
  // then never met inside the client area. In a corner the earlier test wins.
  if (p.y <= t.top) return kTop;
  if (p.y + t.bottom >= client.cy) return kBottom;
  if (p.x <= t.left) return kLeft;
  if (p.x + t.right >= client.cx) return kRight;
  return 0;
}

constexpr ULONGLONG kHoldMs = 1000;

}  // namespace

void Core::KeepZoneShown(int zone, ULONGLONG now) {
  m_held.insert(zone);
  ULONGLONG& deadline = m_deadlines[zone];
  // A hold only ever lengthens a deadline: at tick 5000 a missing one becomes 6000, while one at
  // 8000 stays.
  if (deadline < now + kHoldMs) deadline = now + kHoldMs;
}

bool Core::CaptureStep(const Snapshot& s, Queries& q, int& show, int& hide) const {
  const std::optional<int> zones = q.CaptureZones();
  if (!zones) return false;
  // Zero zones still settle the step: while a window outside the bars has the capture, nothing is
  // shown and the hover test is skipped.
  if (*zones) Show(s.settings.policy == kShowOnMove ? kAllZones : *zones, show, hide);
  return true;
}

// Returns true once the cursor's place has settled the matter, even if nothing is shown; false
// lets the caller go on to its test for movement.
bool Core::HoverStep(const Snapshot& s, Queries& q, bool rendererSeekbar, bool dockedMayHide, int& show,
                     int& hide) const {
  if (!s.overMainWindow) return false;
  Sides full = q.Thicknesses(false);
  const CRect client(CPoint(0, 0), s.clientSize);
  CRect seekbar;
  if (rendererSeekbar) {
    if (s.rendererSeekbarRect) {
      seekbar = *s.rendererSeekbarRect;
    } else {
      seekbar = client;
      seekbar.top = 56;
    }
    full.bottom = 0;
  }
  // Panels that may not hide need no edge to call them back, so their sides take no part in the
  // hover test.
  if (!dockedMayHide) full.top = full.left = full.right = 0;
  const CPoint p = s.client;
  if (!client.PtInRect(p)) return true;
  const bool overSeekbar = rendererSeekbar && seekbar.PtInRect(p);
  if (s.settings.policy == kShowOnMove) {
    if (overSeekbar) return true;
    const CRect inner(client.left + full.left, client.top + full.top, client.right - full.right,
                      client.bottom - full.bottom);
    if (inner.PtInRect(p)) return false;
    Show(kAllZones, show, hide);
    return true;
  }
  // The bars now visible are tried first, so one that the cursor is on stays; only then does the
  // space of the hidden ones count.
  if (const int zone = EdgeZone(p, s.clientSize, q.Thicknesses(true))) {
    Show(zone, show, hide);
    return true;
  }
  if (overSeekbar) return true;
  if (const int zone = EdgeZone(p, s.clientSize, full)) {
    Show(zone, show, hide);
    return true;
  }
  return false;
}

Decision Core::Pass(const Snapshot& s, Queries& q, ULONGLONG now) {
  const Settings& set = s.settings;
  const int delay = set.delayMs > 0 ? set.delayMs : 0;
  int show = 0, hide = 0;

  // Whether anything may hide, and whether the renderer draws its own seek
  // bar over the video (then the player's tool bars stay away).
  const bool fullNoSeparate = s.fullScreen && !s.separateWindow;
  // Full screen needs only the first setting and a policy that shows; a plain window, or a
  // separate window made for Direct3D, also needs hideWindowedControls.
  const bool possible =
      set.hideFullscreenControls && (s.loaded || s.delayShowWhileNotLoaded) && set.policy != kNeverShow &&
      (fullNoSeparate || (set.hideWindowedControls && (!s.fullScreen || (s.separateWindow && s.separateForD3D))));
  const bool dockedMayHide = possible && set.hideFullscreenDockedPanels;
  bool rendererSeekbar;
  if (fullNoSeparate && s.loaded && s.rendererSettings)
    rendererSeekbar = s.rendererSeekbar;
  else
    rendererSeekbar = (s.delayShowWhileNotLoaded && m_rendererSeekbarWasOn) || (fullNoSeparate && s.rendererExclusive);

  // Never-show makes possible false, so this case has to come before the final branch, which would
  // show everything.
  if (fullNoSeparate && set.hideFullscreenControls && set.policy == kNeverShow) {
    Hide(kAllZones, show, hide);
  } else if (possible) {
    if (s.seekBarDragging || s.toolbarMenuOpen) {
      Show(kBottom, show, hide);
    } else {
      if (delay == 0) {
        // Without a delay every pass starts from hidden, and the steps below take back the zones
        // in use; held zones are spared.
        Hide(kAllZones, show, hide);
        for (int zone : m_held) hide &= ~zone;
      }
      if (!CaptureStep(s, q, show, hide) && !HoverStep(s, q, rendererSeekbar, dockedMayHide, show, hide)) {
        // The last position is stored only when something is shown, so slow movement adds up: one
        // pixel per pass counts as moved on the second pass.
        const bool moved = std::abs(s.cursor.x - m_lastCursor.x) > 1 || std::abs(s.cursor.y - m_lastCursor.y) > 1;
        if (set.policy == kShowOnMove && s.overMainWindow && moved && !s.movingWindow && delay > 0)
          Show(kAllZones, show, hide);
      }
    }
  } else {
    Show(kAllZones, show, hide);
  }
  if (!possible) m_held.clear();

  if (rendererSeekbar && !IsHeld(kBottom)) Hide(kBottom, show, hide);
  if (show || hide) q.EnsureZoneLists();

  // Zones whose time is up go, unless this pass shows them.
  for (const auto& [zone, deadline] : m_deadlines)
    if (deadline <= now && !(show & zone)) Hide(zone, show, hide);

  // Auto-hide just became possible: the zones start their countdown.
  const bool wasOff = !m_autoHideWasOn;
  // -1 means not asked yet, so the panels are looked up at most once per pass and only when
  // needed.
  int withPanels = -1;
  auto holdsPanels = [&](int zone) {
    if (withPanels < 0) withPanels = q.ZonesWithPanels();
    return (withPanels & zone) != 0;
  };
  auto arm = [&](int zone) {
    if ((show | hide) & zone || m_deadlines.count(zone) || IsHeld(zone)) return;
    if (zone != kBottom && !(dockedMayHide && holdsPanels(zone))) return;
    m_deadlines[zone] = now + static_cast<ULONGLONG>(delay);
  };
  if (!m_dockedWasOn && dockedMayHide) {
    for (int zone : kZoneOrder) arm(zone);
  } else if (wasOff && possible) {
    arm(kBottom);
  }
  if (!possible && (m_autoHideWasOn || m_dockedWasOn)) m_deadlines.clear();

  for (int zone : kZoneOrder) {
    if (!(show & zone)) continue;
    if ((zone == kBottom || (holdsPanels(zone) && dockedMayHide)) && possible) {
      const auto found = m_deadlines.find(zone);
      const ULONGLONG until = now + static_cast<ULONGLONG>(delay);
      if (IsHeld(zone)) {
        // A hold outlasts a shorter delay. Held until 6000 with a delay of 200, a pass at 5100
        // would give 5300 and changes nothing; one at 5900 gives 6100, ends the hold and takes
        // over.
        if (found != m_deadlines.end() && found->second > until) continue;
        m_held.erase(zone);
      }
      m_deadlines[zone] = until;
    } else {
      m_deadlines.erase(zone);
    }
  }
  if (show) m_lastCursor = s.cursor;
  // Vetoed zones leave the mask before the deadlines are erased, so their expired deadline stays
  // and the next pass tries to hide them again.
  if (hide) hide &= ~q.VetoedZones();
  for (int zone : kZoneOrder) {
    if (!(hide & zone)) continue;
    m_deadlines.erase(zone);
    m_held.erase(zone);
  }

  m_autoHideWasOn = possible;
  m_dockedWasOn = dockedMayHide;
  m_rendererSeekbarWasOn = rendererSeekbar;

  Decision d;
  d.show = show;
  d.hide = hide;
  d.possible = possible;
  d.dockedMayHide = dockedMayHide;
  d.restoreAutoHidden = !dockedMayHide;
  d.rendererSeekbar = rendererSeekbar;
  return d;
}

}  // namespace autohide
