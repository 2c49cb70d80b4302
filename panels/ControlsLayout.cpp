/*
 * Decides which tool bars and docked panels of the main frame are on screen, and applies it. The
 * user's selection comes from the host, is adjusted by EffectiveMask and reaches the windows
 * through ApplyVisibleControls and ShowToolbars. For hiding, UpdateAutoHide fills a Snapshot, lets
 * the core's Pass decide with answers from PassQueries, then shows and hides zones and lays the
 * frame out once. m_selectedMask holds what should show and m_shownMask what does, so bars hidden
 * by a pass can return unchanged. RebuildZoneLists must have run before zones are measured, since
 * thicknesses are read from its lists.
 */
#include "panels/ControlsLayout.h"

#include <algorithm>

#include "app/Edition.h"
#include "panels/PlayerBar.h"
#include "panels/WindowTimers.h"
#include "platform/base/winbase.h"
#include "platform/mfc/afxpriv.h"
#include "platform/text/crt_format.h"
#include "platform/threads/sysinfoapi.h"
#include "platform/user/winuser.h"

using namespace autohide;

ULONGLONG IControlsHost::Now() const { return ::GetTickCount64(); }

bool IControlsHost::CursorPos(CPoint* point) const { return ::GetCursorPos(point) != FALSE; }

namespace {

// True only while the CWnd is attached to a window that still exists, so callers may pass null or
// a bar whose window is already destroyed.
bool HasWindow(const CWnd* wnd) { return wnd && wnd->GetSafeHwnd() && ::IsWindow(wnd->GetSafeHwnd()); }

// The comparison ignores case. A null window gives false, as does one whose class name cannot be
// read.
bool ClassIs(HWND wnd, const wchar_t* name) {
  wchar_t cls[64] = {};
  return wnd && ::GetClassNameW(wnd, cls, 64) > 0 && ::_wcsicmp(cls, name) == 0;
}

// The window is the panel or lies inside it.
bool IsInside(HWND wnd, const CWnd* panel) {
  // IsChild is false for the window itself, hence the separate comparison. A popup owned by the
  // panel does not count as inside it.
  const HWND root = panel->GetSafeHwnd();
  return wnd && (wnd == root || ::IsChild(root, wnd));
}

// Zones are bit flags, so one mask tests for either horizontal edge; left and right stack their
// rows along x instead.
constexpr int kHoriz = kTop | kBottom;

}  // namespace

// The pass's costly questions, answered from the windows. The zone lists are
// rebuilt at most once per pass.
class CMainFrameControls::PassQueries : public Queries {
 public:
  explicit PassQueries(CMainFrameControls& c) : m_c(c) {}

  // Each query that reads the lists calls this first. A pass that asks none of them leaves the
  // lists of the last rebuild, and UpdateAutoHide then walks those.
  void EnsureZoneLists() override {
    if (m_rebuilt) return;
    m_rebuilt = true;
    m_c.RebuildZoneLists();
  }

  // Three kinds of answer: nullopt when nothing or the main window itself holds the mouse, 0 when
  // a window under another top-level window does, otherwise the zones found on the way up from the
  // capturing window.
  std::optional<int> CaptureZones() override {
    const HWND capture = ::GetCapture();
    const HWND main = m_c.m_frame->GetSafeHwnd();
    if (!capture || capture == main) return std::nullopt;
    if (::GetAncestor(capture, GA_ROOT) != main) return 0;
    EnsureZoneLists();
    // Panels are found through the dock bar that is their parent, tool bars directly. A control
    // deep inside a panel docked left therefore yields kLeft once the walk reaches the left dock
    // bar.
    std::map<HWND, int> zoneOf;
    for (const auto& [zone, dockBar] : m_c.m_zoneDockBars)
      if (HasWindow(dockBar)) zoneOf[dockBar->GetSafeHwnd()] = zone;
    for (const auto& [index, bar] : m_c.m_toolbars)
      if (HasWindow(bar)) zoneOf[bar->GetSafeHwnd()] = kBottom;
    int zones = 0;
    for (HWND wnd = capture; wnd && wnd != main; wnd = ::GetParent(wnd))
      if (const auto found = zoneOf.find(wnd); found != zoneOf.end()) zones |= found->second;
    return zones;
  }

  Sides Thicknesses(bool shownOnly) override {
    EnsureZoneLists();
    Sides s;
    // The rebuild argument is false because EnsureZoneLists has just taken care of it; true would
    // repeat the work for every question.
    m_c.GetZoneThicknesses(s.top, s.left, s.right, s.bottom, false, shownOnly);
    return s;
  }

  int ZonesWithPanels() override {
    EnsureZoneLists();
    int zones = 0;
    for (const auto& [zone, list] : m_c.m_panelZones)
      if (!list.empty()) zones |= zone;
    return zones;
  }

  // A single panel is enough to set the bit of its whole zone.
  int VetoedZones() override {
    EnsureZoneLists();
    int zones = 0;
    for (const auto& [zone, list] : m_c.m_panelZones)
      for (int index : list)
        // QMV-ZUreda keeps a zone shown only for a panel's open context menu;
        // a busy panel is left shown when its zone hides.
        if (const CPlayerBar* panel = m_c.m_panels.at(index);
            panel->HasOpenMenu() || (!IsSecondEdition() && m_c.IsPanelBusy(panel)))
          zones |= zone;
    return zones;
  }

 private:
  CMainFrameControls& m_c;
  bool m_rebuilt = false;
};

// The timer callbacks and the panels' hooks capture this object, so they are withdrawn here. The
// host and the listed panels must therefore still exist at this point.
CMainFrameControls::~CMainFrameControls() {
  if (m_host && m_delayShow)
    if (TimerPool* pool = m_host->TimerPoolOf()) pool->Unsubscribe(kTimerKind);
  if (m_host && m_subscribed)
    if (SharedTimer* timer = m_host->SharedTimerOf()) timer->Unsubscribe(kTimerKind);
  for (auto& [index, panel] : m_panels)
    if (panel) panel->m_onShownDocked = nullptr;
}

void CMainFrameControls::SetPanels(const std::map<int, CPlayerBar*>& panels) {
  m_panels.clear();
  for (const auto& [index, panel] : panels) {
    if (!panel) continue;
    m_panels[index] = panel;
    // A floating panel has zone 0: the video is laid out again, but no zone is held.
    panel->m_onShownDocked = [this](CPlayerBar& shown) {
      if (m_host) m_host->LayoutVideo();
      if (const int zone = ZoneOfPanel(&shown)) KeepZoneShown(zone);
    };
  }
}

ControlsFrameState CMainFrameControls::State() const { return m_host ? m_host->FrameState() : ControlsFrameState{}; }

Settings CMainFrameControls::Settings() const { return m_host ? m_host->AutoHideSettings() : autohide::Settings{}; }

// A clock given by SetClock wins over the host's. Deadlines are set and checked through this one
// method, so both use the same time base.
ULONGLONG CMainFrameControls::Now() const {
  if (m_clock) return m_clock();
  return m_host ? m_host->Now() : ::GetTickCount64();
}

int CMainFrameControls::EffectiveMask() const {
  const ControlsFrameState st = State();
  // 19 is 1 + 2 + 16: seek bar, controls and status bar. In capture or digital TV playback it
  // becomes 18; a stored 3 with a temporary status message becomes 19. The stored setting itself
  // is not changed.
  int mask = m_host ? m_host->ControlState() : 19;
  if (st.captureOrDigitalTv) mask &= ~(1 << kSeekBar);
  if (st.temporaryStatus) mask |= 1 << kStatus;
  return mask;
}

bool CMainFrameControls::ShowToolbars(int mask) {
  // m_shownMask starts at 0, so asking for no bars before any were shown does nothing.
  if (mask == m_shownMask) return false;
  for (const auto& [index, bar] : m_toolbars) {
    if (!HasWindow(bar)) continue;
    // The last argument asks MFC to delay the change until the next layout, which is why callers
    // recalculate the frame's layout when this returns true.
    m_frame->ShowControlBar(bar, (mask & (1 << index)) != 0, TRUE);
  }
  m_shownMask = mask;
  return true;
}

int CMainFrameControls::GetToolbarsHeight(int mask) const {
  int height = 0;
  // Counts by the mask and not by visibility, so the height of bars that are hidden now, or about
  // to show, can be measured too.
  for (const auto& [index, bar] : m_toolbars)
    if (HasWindow(bar) && (mask & (1 << index))) height += bar->CalcFixedLayout(TRUE, TRUE).cy;
  return height;
}

bool CMainFrameControls::ApplyVisibleControls() {
  const int mask = EffectiveMask();
  const ControlsFrameState st = State();
  const autohide::Settings set = Settings();
  // In full screen with the bars set never to show, only the selection is recorded; the windows
  // stay as they are and the caller has nothing to lay out.
  if (st.fullScreen && !st.separateWindow && set.hideFullscreenControls && set.policy == kNeverShow) {
    m_selectedMask = mask;
    return false;
  }
  // No resizing when the selection is unchanged, when none was applied yet (-1, so there is no old
  // height to give up), when the bars lie over the video, or when the window is maximized.
  // ShowToolbars still runs, because a pass may have hidden the bars without touching the
  // selection.
  if (mask == m_selectedMask || m_selectedMask < 0 || BarsOverlayVideo() || !HasWindow(m_frame) ||
      m_frame->IsZoomed()) {
    const bool changed = ShowToolbars(mask);
    m_selectedMask = mask;
    return changed;
  }
  // The video area keeps its size: the window gives up the old bars' height
  // and takes the new ones'.
  CRect window;
  m_frame->GetWindowRect(&window);
  // With old bars 40 pixels high and new ones 64, the bottom edge moves up 40 and then down 64, so
  // the window grows by 24. The old height must be taken before m_selectedMask is overwritten.
  window.bottom -= GetToolbarsHeight(m_selectedMask);
  const bool changed = ShowToolbars(mask);
  m_selectedMask = mask;
  window.bottom += GetToolbarsHeight(mask);
  m_frame->MoveWindow(&window, TRUE);
  return changed;
}

void CMainFrameControls::ToggleToolbar(int index) {
  const int state = m_host ? m_host->ControlState() : 19;
  const int selected = m_selectedMask < 0 ? 0 : m_selectedMask;
  StopDelayShow();
  KeepZoneShown(kBottom);
  // The selection is merged in so that the toggle acts on what the user sees. With 3 stored and
  // the status bar present for a message, the selection is 19; toggling index 4 gives 19 ^ 16 = 3
  // and turns it off. In capture playback, 19 stored and 18 selected still merge to 19, so the
  // seek bar's bit survives other toggles.
  if (m_host) m_host->SetControlState((selected | state) ^ (1 << index));
  if (ApplyVisibleControls()) m_frame->RecalcLayout();
}

void CMainFrameControls::SetVisibleControls(int mask) {
  StopDelayShow();
  KeepZoneShown(kBottom);
  // Stored before ApplyVisibleControls, which reads the mask back from the host.
  if (m_host) m_host->SetControlState(mask);
  if (ApplyVisibleControls()) m_frame->RecalcLayout();
}

void CMainFrameControls::TogglePanel(int index) {
  const auto found = m_panels.find(index);
  if (found == m_panels.end() || !HasWindow(found->second)) return;
  CPlayerBar* panel = found->second;
  if (panel->IsWindowVisible()) {
    // The auto-hide mark is not set here, so passes leave a panel closed by the user closed.
    m_frame->ShowControlBar(panel, FALSE, FALSE);
    return;
  }
  // A panel hidden by a pass counts as switched on, so the toggle switches it off: dropping the
  // mark is enough to keep later passes from bringing it back.
  if (panel->IsHiddenByAutoHide()) {
    panel->SetHiddenByAutoHide(false);
    return;
  }
  const int zone = ZoneOfPanel(panel);
  const ControlsFrameState st = State();
  const autohide::Settings set = Settings();
  // The panel may not appear in this state, so it is only marked as auto-hidden; a later pass that
  // restores such panels will show it. Floating panels (zone 0) are shown regardless.
  if (st.fullScreen && !st.separateWindow && set.hideFullscreenControls && set.hideFullscreenDockedPanels &&
      set.policy == kNeverShow && zone != 0) {
    panel->SetHiddenByAutoHide(true);
    return;
  }
  m_frame->ShowControlBar(panel, TRUE, FALSE);
  if (zone) KeepZoneShown(zone);
}

// Returns one zone flag, or 0 for a panel that floats, has no window or sits in an unknown dock
// bar.
int CMainFrameControls::ZoneOfPanel(const CPlayerBar* panel) {
  if (!HasWindow(panel) || panel->IsFloating()) return 0;
  switch (panel->DockBarId()) {
    case AFX_IDW_DOCKBAR_TOP:
      return kTop;
    case AFX_IDW_DOCKBAR_BOTTOM:
      return kBottom;
    case AFX_IDW_DOCKBAR_LEFT:
      return kLeft;
    case AFX_IDW_DOCKBAR_RIGHT:
      return kRight;
    default:
      return 0;
  }
}

void CMainFrameControls::KeepZoneShown(int zone) {
  m_core.KeepZoneShown(zone, Now());
  SyncTimerSubscription();
}

void CMainFrameControls::SyncTimerSubscription() {
  if (!m_host) return;
  SharedTimer* timer = m_host->SharedTimerOf();
  if (!timer) return;
  // The periodic pass runs only while the core has a deadline waiting. m_subscribed keeps the
  // calls paired, so this can be called after any change to the core.
  const bool want = m_core.HasDeadlines();
  if (want && !m_subscribed) {
    timer->Subscribe(kTimerKind, [this] { UpdateAutoHide(); });
    m_subscribed = true;
  } else if (!want && m_subscribed) {
    timer->Unsubscribe(kTimerKind);
    m_subscribed = false;
  }
}

void CMainFrameControls::RebuildZoneLists() {
  m_panelZones.clear();
  m_zoneDockBars.clear();
  for (const auto& [index, panel] : m_panels) {
    // Auto-hidden panels stay listed, otherwise a pass could not find them to show them again.
    // Panels closed by the user are left out.
    if (!HasWindow(panel) || !(panel->IsWindowVisible() || panel->IsHiddenByAutoHide())) continue;
    if (const int zone = ZoneOfPanel(panel)) {
      m_panelZones[zone].push_back(index);
      m_zoneDockBars[zone] = panel->m_pDockBar;
    }
  }
  // This also moves the selection to the current effective mask. An ApplyVisibleControls call that
  // follows sees no change and shows the bars without resizing the window.
  m_selectedMask = EffectiveMask();
}

int CMainFrameControls::ZoneThickness(int zone, bool shownOnly) const {
  const auto dock = m_zoneDockBars.find(zone);
  const auto list = m_panelZones.find(zone);
  if (dock == m_zoneDockBars.end() || !dock->second || list == m_panelZones.end()) return 0;
  const bool horizontal = (zone & kHoriz) != 0;
  // With shownOnly a hidden panel does not match, so the next visible panel of the same row is
  // measured instead.
  auto isZonePanel = [&](const void* bar) {
    for (int index : list->second)
      if (m_panels.at(index) == bar) return !shownOnly || m_panels.at(index)->IsWindowVisible();
    return false;
  };
  int thickness = 0;
  bool rowCounted = false, firstRow = true;
  // MFC separates the rows of a dock bar with null entries and may also keep bar ids as
  // placeholders. Only entries equal to a listed panel are cast and used.
  const CPtrArray& bars = dock->second->m_arrBars;
  for (INT_PTR i = 0; i <= bars.GetSize(); ++i) {
    void* entry = i < bars.GetSize() ? bars[i] : nullptr;
    if (!entry) {
      rowCounted = false;
      continue;
    }
    // The first matching panel stands for its whole row, since panels in one row lie side by side
    // and do not add thickness.
    if (rowCounted || !isZonePanel(entry)) continue;
    auto* bar = static_cast<CControlBar*>(entry);
    const CSize size = bar->CalcFixedLayout(TRUE, horizontal ? TRUE : FALSE);
    if (horizontal) {
      thickness += size.cy - 2;
    } else {
      // Two rows at the left edge, 200 and 150 wide, give 196 + 148 = 344. Top and bottom rows
      // lose 2 pixels each, the first one included.
      thickness += size.cx - (firstRow ? 4 : 2);
      firstRow = false;
    }
    rowCounted = true;
  }
  return thickness;
}

void CMainFrameControls::GetZoneThicknesses(int& top, int& left, int& right, int& bottom, bool rebuild,
                                            bool shownOnly) {
  if (rebuild) RebuildZoneLists();
  top = ZoneThickness(kTop, shownOnly);
  left = ZoneThickness(kLeft, shownOnly);
  right = ZoneThickness(kRight, shownOnly);
  bottom = ZoneThickness(kBottom, shownOnly);
  // The selection may still be -1, which as a mask has every bit set and would count all the bars;
  // max turns it into none.
  const int mask = shownOnly ? m_shownMask : std::max(m_selectedMask, 0);
  bottom += GetToolbarsHeight(mask);
}

CSize CMainFrameControls::GetMinSize() {
  RebuildZoneLists();
  const int dpi = State().dpi > 0 ? State().dpi : 96;
  // Every panel counts for at least 110 pixels along its row at 96 DPI, which is 165 at 144 DPI.
  const int w = ::MulDiv(110, dpi, 96);
  const int h = ::MulDiv(110, dpi, 96);
  std::map<int, CSize> sizes;
  for (const auto& [zone, list] : m_panelZones) {
    const auto dock = m_zoneDockBars.find(zone);
    if (list.empty() || dock == m_zoneDockBars.end() || !dock->second) continue;
    const bool horizontal = (zone & kHoriz) != 0;
    int longest = 0, row = 0, inRow = 0;
    const CPtrArray& bars = dock->second->m_arrBars;
    // Runs one step past the end, so the last row is closed by a null entry as well and enters the
    // maximum.
    for (INT_PTR i = 0; i <= bars.GetSize(); ++i) {
      void* entry = i < bars.GetSize() ? bars[i] : nullptr;
      if (!entry) {
        longest = std::max(longest, row);
        row = inRow = 0;
        continue;
      }
      const CPlayerBar* panel = nullptr;
      for (int index : list)
        if (m_panels.at(index) == entry) panel = m_panels.at(index);
      if (!panel) continue;
      const CSize least = horizontal ? panel->m_szMinHorz : panel->m_szMinVert;
      // Two panels at the 110 minimum need 6 + 5 + 110 = 121 and 8 + 5 + 110 = 123, so the row
      // asks for 244.
      row += (inRow == 0 ? 6 : 8) + 5 + (horizontal ? std::max<int>(w, least.cx) : std::max<int>(h, least.cy));
      ++inRow;
    }
    const int thickness = ZoneThickness(zone, false);
    sizes[zone] = horizontal ? CSize(longest, thickness) : CSize(thickness, longest);
  }
  auto at = [&](int zone) { return sizes.count(zone) ? sizes[zone] : CSize(0, 0); };
  // Left and right zones stand next to each other, so their widths add and the larger height
  // counts; top and bottom add their heights, and the wider one counts.
  int width = std::max({at(kTop).cx, at(kBottom).cx, at(kLeft).cx + at(kRight).cx});
  int height = std::max(at(kLeft).cy, at(kRight).cy) + at(kTop).cy + at(kBottom).cy;
  if (const int t = GetToolbarsHeight(std::max(m_selectedMask, 0))) {
    width = std::max(width, w);
    height += t;
  }
  return CSize(width, height);
}

bool CMainFrameControls::BarsOverlayVideo() const {
  const ControlsFrameState st = State();
  const autohide::Settings set = Settings();
  // The order of the tests matters: full screen in the main window overlays whatever the settings
  // say, the separate-window cases rule it out, and only what remains is decided by the settings.
  if (st.fullScreen && !st.separateWindow && !st.rendererExclusive) return true;
  if (st.cinemaActive && st.fullScreen && st.separateWindow && !st.separateForD3D) return false;
  if (st.separateWindow && st.separateForD3D) return false;
  return set.hideWindowedControls && set.hideFullscreenControls && set.policy != kNeverShow;
}

bool CMainFrameControls::PanelsOverlayVideo() const {
  const ControlsFrameState st = State();
  const autohide::Settings set = Settings();
  if (st.fullScreen && !st.separateWindow && !st.rendererExclusive) return true;
  if (st.cinemaActive && st.fullScreen && st.separateWindow && !st.separateForD3D) return false;
  if (st.separateWindow && st.separateForD3D) return false;
  // Differs from BarsOverlayVideo only here: docked panels must also be allowed to hide, or they
  // keep their own room beside the video.
  return set.hideWindowedControls && set.hideFullscreenControls && set.policy != kNeverShow &&
         set.hideFullscreenDockedPanels;
}

bool CMainFrameControls::IsPanelBusy(const CPlayerBar* panel) const {
  const HWND capture = ::GetCapture();
  if (IsSecondEdition()) {
    // QMV-ZUreda: the panel's own window holds the mouse, or one of the
    // controls of its first child is in use: a combo box's open list holds
    // the mouse, or an edit box has the keyboard.
    const HWND focus = ::GetFocus();
    if (!capture && !focus) return false;
    if (capture && capture == panel->GetSafeHwnd()) return true;
    if (const HWND first = ::GetWindow(panel->GetSafeHwnd(), GW_CHILD))
      for (HWND child = ::GetWindow(first, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        COMBOBOXINFO info{};
        // GetComboBoxInfo fails unless the structure's size is filled in.
        info.cbSize = sizeof info;
        if (ClassIs(child, L"ComboBox")) {
          if (capture && ::GetComboBoxInfo(child, &info) && info.hwndList == capture) return true;
        } else if (child == focus && ClassIs(child, L"Edit")) {
          return true;
        }
      }
    return false;
  }
  if (capture && IsInside(capture, panel)) return true;
  const HWND focus = ::GetFocus();
  if (focus && IsInside(focus, panel) && ClassIs(focus, L"Edit")) return true;
  if (capture) {
    // An open drop-down list of one of the panel's combo boxes.
    if (const HWND first = ::GetWindow(panel->GetSafeHwnd(), GW_CHILD))
      for (HWND child = ::GetWindow(first, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        if (ClassIs(child, L"ComboBox") && ::SendMessageW(child, CB_GETDROPPEDSTATE, 0, 0)) return true;
  }
  return false;
}

// Panels show and hide at once rather than at the next idle time: the pass
// that decided it lays the frame out with them.
void CMainFrameControls::ShowPanel(CPlayerBar* panel) {
  // The mark goes first, so the panel no longer counts as auto-hidden by the time it is shown.
  panel->SetHiddenByAutoHide(false);
  m_frame->ShowControlBar(panel, TRUE, FALSE);
}

void CMainFrameControls::StartDelayShow() {
  // Without a host there is no timer to end the delay, and the flag then stays until StopDelayShow
  // or OnDelayShowExpired clears it.
  m_delayShow = true;
  if (!m_host) return;
  if (TimerPool* pool = m_host->TimerPoolOf())
    pool->Subscribe(
        kTimerKind, [this] { OnDelayShowExpired(); }, 3000);
}

void CMainFrameControls::StopDelayShow() {
  if (!m_delayShow) return;
  m_delayShow = false;
  if (m_host)
    if (TimerPool* pool = m_host->TimerPoolOf()) pool->Unsubscribe(kTimerKind);
}

void CMainFrameControls::OnDelayShowExpired() {
  // Cleared before the pass, because the snapshot copies this flag.
  m_delayShow = false;
  UpdateAutoHide();
}

void CMainFrameControls::UpdateAutoHide() {
  if (!HasWindow(m_frame)) return;
  const ControlsFrameState st = State();
  Snapshot s;
  s.settings = Settings();
  s.fullScreen = st.fullScreen;
  s.separateWindow = st.separateWindow;
  s.separateForD3D = st.separateForD3D;
  s.loaded = st.loaded;
  s.delayShowWhileNotLoaded = m_delayShow;
  s.seekBarDragging = st.seekBarDragging;
  s.toolbarMenuOpen = st.toolbarMenuOpen;
  s.movingWindow = st.movingWindow;
  s.rendererSettings = st.rendererSettings;
  s.rendererSeekbar = st.rendererSeekbar;
  s.rendererExclusive = st.rendererExclusive;
  s.rendererSeekbarRect = st.rendererSeekbarRect;
  CPoint cursor(100, 100);
  // The position is set again after a failed read, so a partly written point is not used. The core
  // then sees the fixed screen point 100, 100.
  if (!m_host || !m_host->CursorPos(&cursor)) cursor = CPoint(100, 100);
  s.cursor = cursor;
  s.client = cursor;
  m_frame->ScreenToClient(&s.client);
  CRect client;
  m_frame->GetClientRect(&client);
  s.clientSize = client.Size();
  s.overMainWindow = IsPointOverWindow(cursor, m_frame);

  PassQueries queries(*this);
  const Decision d = m_core.Pass(s, queries, Now());
  bool relayout = false;

  if (d.restoreAutoHidden)
    for (auto& [index, panel] : m_panels)
      if (HasWindow(panel) && panel->IsHiddenByAutoHide()) {
        ShowPanel(panel);
        relayout = true;
      }
  for (int zone : kZoneOrder) {
    if (!(d.show & zone)) continue;
    // The tool bars belong to the bottom zone and return with it, using the current effective
    // mask.
    if (zone == kBottom && ApplyVisibleControls()) relayout = true;
    if (const auto list = m_panelZones.find(zone); list != m_panelZones.end())
      for (int index : list->second)
        if (CPlayerBar* panel = m_panels.at(index); panel->IsHiddenByAutoHide()) {
          ShowPanel(panel);
          relayout = true;
        }
  }
  for (int zone : kZoneOrder) {
    if (!(d.hide & zone)) continue;
    // When docked panels may not hide, only the bottom zone's tool bars go.
    if (d.dockedMayHide)
      if (const auto list = m_panelZones.find(zone); list != m_panelZones.end())
        for (int index : list->second) {
          CPlayerBar* panel = m_panels.at(index);
          // A busy panel stays while the rest of its zone hides; having no mark, it needs no
          // restoring later.
          if (panel->IsHiddenByAutoHide() || IsPanelBusy(panel) || panel->HasOpenMenu()) continue;
          // The keyboard focus does not stay in a window that goes.
          if (const HWND focus = ::GetFocus(); focus && focus != m_frame->GetSafeHwnd()) m_frame->SetFocus();
          m_frame->ShowControlBar(panel, FALSE, FALSE);
          panel->SetHiddenByAutoHide(true);
          relayout = true;
        }
    // Hides all tool bars but leaves m_selectedMask alone, so the next show restores the same
    // selection without resizing the window.
    if (zone == kBottom && ShowToolbars(0)) relayout = true;
  }
  SyncTimerSubscription();
  // Laid out once at the end, however many panels and bars changed.
  if (relayout) m_frame->RecalcLayout();
}

bool IsPointOverWindow(CPoint screen, const CWnd* window) {
  const HWND under = ::WindowFromPoint(screen);
  if (!under || !window) return false;
  HWND root = ::GetAncestor(under, GA_ROOT);
  // A tool tip is a top-level window of its own, and for it GetParent returns the owner. Without
  // this step, a tip appearing under the cursor would look as if the mouse had left the window.
  if (root == under && ClassIs(under, L"tooltips_class32"))
    if (const HWND parent = ::GetParent(under)) root = ::GetAncestor(parent, GA_ROOT);
  return root == window->GetSafeHwnd();
}
