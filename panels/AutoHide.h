// The rules that hide the main window's tool bars and docked panels on
// their own (in full screen, or in a window when the settings ask for it)
// and show them again while the cursor hovers the edge they live on, moves,
// or works inside them. A pass reads a snapshot of the window and the
// cursor, asks its queries for what costs a look at the windows, and answers
// with the zones to show and to hide; the hide deadlines and holds it keeps
// run on the tick it is given, so the rules run on any clock.
#pragma once

#include <map>
#include <optional>
#include <set>

#include "platform/atl/atltypes.h"
#include "platform/base/types.h"

namespace autohide {

// The four sides of the main window; the tool bars always count as bottom.
enum Zone : int { kTop = 1, kBottom = 2, kLeft = 4, kRight = 8, kAllZones = 15 };
// The order in which zones are shown, vetoed and hidden.
inline constexpr int kZoneOrder[4] = {kBottom, kTop, kLeft, kRight};

// "HideFullscreenControlsPolicy".
enum Policy : int { kNeverShow = 0, kShowOnHover = 1, kShowOnMove = 2 };

struct Settings {
  bool hideFullscreenControls = true;      // "HideFullscreenControls"
  int policy = kShowOnHover;               // "HideFullscreenControlsPolicy"
  int delayMs = 0;                         // "HideFullscreenControlsDelay"
  bool hideFullscreenDockedPanels = true;  // "HideFullscreenDockedPanels"
  bool hideWindowedControls = false;       // "HideWindowedControls"
};

// What a pass reads of the main window and the cursor.
struct Snapshot {
  Settings settings;
  bool fullScreen = false;      // the main window is in full screen
  bool separateWindow = false;  // the separate full-screen window exists
  bool separateForD3D = false;  // ... and was made for exclusive Direct3D
  bool loaded = false;          // the load state is loaded
  bool delayShowWhileNotLoaded = false;
  bool seekBarDragging = false;
  bool toolbarMenuOpen = false;
  bool movingWindow = false;                 // the video area is moving the window
  bool rendererSettings = false;             // the outside renderer's settings interface exists
  bool rendererSeekbar = false;              // ... and its exclusive mode and own seek bar are both on
  bool rendererExclusive = false;            // the outside QMV renderer reported its exclusive mode
  CPoint cursor{100, 100};                   // screen
  CPoint client;                             // the cursor in the main window's client coordinates
  CSize clientSize;                          // the main window's client area
  bool overMainWindow = false;               // the window under the cursor belongs to the main window
  std::optional<CRect> rendererSeekbarRect;  // the renderer's "seekbarRect", client coordinates
};

struct Sides {
  int top = 0, left = 0, right = 0, bottom = 0;
};

// What a pass asks only when it needs it; the answers come from the zone
// lists, which the asker rebuilds at most once per pass.
class Queries {
 public:
  virtual ~Queries() = default;
  // The zone lists are brought up to date (once per pass).
  virtual void EnsureZoneLists() = 0;
  // Some window other than the main window has the mouse capture: nullopt
  // when none does (or the main window has it); otherwise the zones whose
  // bars hold the capturing window (0 for none, e.g. a window of another
  // root).
  virtual std::optional<int> CaptureZones() = 0;
  // The space each side takes: every listed panel and the selected tool
  // bars, or only the visible panels and the shown tool bars.
  virtual Sides Thicknesses(bool shownOnly) = 0;
  // The zones that hold docked panels.
  virtual int ZonesWithPanels() = 0;
  // The zones with a panel whose menu is open or which is busy (capture or
  // an edit box with the focus inside it).
  virtual int VetoedZones() = 0;
};

// What a pass decided.
struct Decision {
  int show = 0;                    // zones to show, in kZoneOrder
  int hide = 0;                    // zones to hide, in kZoneOrder, after the vetoes
  bool possible = false;           // auto-hide may hide anything now
  bool dockedMayHide = false;      // docked panels may be hidden
  bool restoreAutoHidden = false;  // panels hidden by auto-hide come back
  bool rendererSeekbar = false;    // the renderer draws its own seek bar
};

class Core {
 public:
  Decision Pass(const Snapshot& snapshot, Queries& queries, ULONGLONG now);
  // Holds a zone shown for at least a second from now.
  void KeepZoneShown(int zone, ULONGLONG now);

  bool HasDeadlines() const { return !m_deadlines.empty(); }
  const std::map<int, ULONGLONG>& Deadlines() const { return m_deadlines; }
  bool IsHeld(int zone) const { return m_held.count(zone) != 0; }
  bool RendererSeekbarWasOn() const { return m_rendererSeekbarWasOn; }
  CPoint LastCursor() const { return m_lastCursor; }

 private:
  // The capture and hover steps: true when they settled the pass.
  bool CaptureStep(const Snapshot& s, Queries& q, int& show, int& hide) const;
  bool HoverStep(const Snapshot& s, Queries& q, bool rendererSeekbar, bool dockedMayHide, int& show, int& hide) const;

  CPoint m_lastCursor;
  bool m_autoHideWasOn = false;
  bool m_dockedWasOn = false;
  bool m_rendererSeekbarWasOn = false;
  std::map<int, ULONGLONG> m_deadlines;
  std::set<int> m_held;
};

}  // namespace autohide
