// CMainFrameControls: which of the main window's tool bars and docking
// panels show. The user's selection is a mask with one bit per tool bar (1
// seek bar, 2 controls, 4 information, 8 statistics, 16 status); applying it
// in a normal window keeps the video area's size, the window growing or
// shrinking by the bars. In full screen (and in a window when the settings
// ask) the bars and docked panels hide on their own and come back while the
// cursor hovers the edge they live on; the rules are autohide::Core's, this
// class only looks at the windows and applies what a pass decided.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "panels/AutoHide.h"
#include "platform/mfc/afxwin.h"

class CPlayerBar;
class CDockBar;
class SharedTimer;
class TimerPool;

// What the controls layout reads of the main window, once per use.
struct ControlsFrameState {
  bool fullScreen = false;
  bool separateWindow = false;  // the separate full-screen window exists
  bool separateForD3D = false;  // ... made for exclusive Direct3D
  bool cinemaActive = false;
  bool loaded = false;
  bool captureOrDigitalTv = false;  // playback mode 3 or 4: no seek bar
  bool temporaryStatus = false;     // a status message shows with the status bar off
  bool seekBarDragging = false;
  bool toolbarMenuOpen = false;
  bool movingWindow = false;       // the video area is moving the window
  bool rendererExclusive = false;  // the outside QMV renderer's exclusive mode
  bool rendererSettings = false;   // the outside renderer's settings interface exists
  bool rendererSeekbar = false;    // ... exclusive mode and own seek bar both on
  std::optional<CRect> rendererSeekbarRect;
  int dpi = 96;
};

class IControlsHost {
 public:
  virtual ~IControlsHost() = default;
  virtual ControlsFrameState FrameState() const = 0;
  virtual autohide::Settings AutoHideSettings() const = 0;
  // "ControlState".
  virtual int ControlState() const = 0;
  virtual void SetControlState(int mask) = 0;
  // The main window's shared periodic timer and its pool; null before the
  // window exists.
  virtual SharedTimer* SharedTimerOf() = 0;
  virtual TimerPool* TimerPoolOf() = 0;
  // The clock of the hide deadlines (GetTickCount64).
  virtual ULONGLONG Now() const;
  // The cursor's screen position; false when it cannot be read.
  virtual bool CursorPos(CPoint* point) const;
  // The main window's video is laid out again (a docked panel was shown).
  virtual void LayoutVideo() {}
};

class CMainFrameControls {
 public:
  enum Toolbar : int { kSeekBar = 0, kControls = 1, kInformation = 2, kStatistics = 3, kStatus = 4 };
  enum Panel : int { kSubresync = 0, kPlaylist = 1, kCapture = 2, kNavigation = 3, kEditList = 4 };
  // The timer kind of the auto-hide pass on the shared timer and of the
  // delayed show in the pool.
  static constexpr int kTimerKind = 0;

  CMainFrameControls(CFrameWnd* frame, IControlsHost* host = nullptr) : m_frame(frame), m_host(host) {}
  ~CMainFrameControls();
  CMainFrameControls(const CMainFrameControls&) = delete;
  CMainFrameControls& operator=(const CMainFrameControls&) = delete;

  void SetHost(IControlsHost* host) { m_host = host; }
  // Replaces the host's clock (tests run the deadlines on their own).
  void SetClock(std::function<ULONGLONG()> clock) { m_clock = std::move(clock); }

  // The tool bars and panels by index, made by the main window.
  std::map<int, CControlBar*> m_toolbars;
  // Lists the panels; each tells the layout when it is shown docked.
  void SetPanels(const std::map<int, CPlayerBar*>& panels);
  const std::map<int, CPlayerBar*>& Panels() const { return m_panels; }

  // The selection that applies now: "ControlState" without the seek bar in
  // capture or digital TV playback, with the status bar while a status
  // message needs it.
  int EffectiveMask() const;
  // Applies the effective selection; true when something changed.
  bool ApplyVisibleControls();
  // Shows exactly the tool bars of the mask; false when it already did.
  bool ShowToolbars(int mask);
  // The height the existing tool bars of the mask take.
  int GetToolbarsHeight(int mask) const;
  // The View menu's toggle of one tool bar, and the presets.
  void ToggleToolbar(int index);
  void SetVisibleControls(int mask);
  // The View menu's toggle of one panel.
  void TogglePanel(int index);

  static int ZoneOfPanel(const CPlayerBar* panel);
  // Holds a zone shown for at least a second.
  void KeepZoneShown(int zone);
  void RebuildZoneLists();
  void GetZoneThicknesses(int& top, int& left, int& right, int& bottom, bool rebuild, bool shownOnly);
  CSize GetMinSize();
  bool BarsOverlayVideo() const;
  bool PanelsOverlayVideo() const;

  // One auto-hide pass.
  void UpdateAutoHide();
  // Hidden bars stay hidden while one media gives way to the next.
  void StartDelayShow();
  void StopDelayShow();
  bool DelayShowWhileNotLoaded() const { return m_delayShow; }
  void OnDelayShowExpired();

  int ShownMask() const { return m_shownMask; }
  int SelectedMask() const { return m_selectedMask; }
  bool IsShown(int index) const { return (m_shownMask & (1 << index)) != 0; }
  const autohide::Core& AutoHideCore() const { return m_core; }

 private:
  class PassQueries;
  friend class PassQueries;

  ControlsFrameState State() const;
  autohide::Settings Settings() const;
  ULONGLONG Now() const;
  int ZoneThickness(int zone, bool shownOnly) const;
  // The zone's panels keep the pass from hiding it.
  bool IsPanelBusy(const CPlayerBar* panel) const;
  void SyncTimerSubscription();
  void ShowPanel(CPlayerBar* panel);

  CFrameWnd* m_frame;
  IControlsHost* m_host;
  std::map<int, CPlayerBar*> m_panels;
  std::map<int, std::vector<int>> m_panelZones;
  std::map<int, CDockBar*> m_zoneDockBars;
  int m_shownMask = 0;
  int m_selectedMask = -1;
  bool m_delayShow = false;
  bool m_subscribed = false;
  autohide::Core m_core;
  std::function<ULONGLONG()> m_clock;
};

// Whether the window under the screen point belongs to the given top-level
// window (a tool tip counts as its owner's).
bool IsPointOverWindow(CPoint screen, const CWnd* window);
