// The main window's bars along its bottom: the seek bar, the tool bar and the
// status bar, top to bottom.
// The frame answers their questions (options, DPI, playback), feeds them the
// position on every playback tick and seeks where the seek bar asks.
#include <algorithm>

#include "app/AppSettings.h"
#include "app/Edition.h"
#include "app/KeyBindings.h"
#include "app/VendrakeApp.h"
#include "mainwindow/FullscreenWnd.h"
#include "mainwindow/MainFrm.h"
#include "panels/ControlsLayout.h"
#include "panels/OSD.h"
#include "panels/PlayerInfoBar.h"
#include "panels/PlayerSeekBar.h"
#include "panels/PlayerStatusBar.h"
#include "panels/PlayerToolBar.h"
#include "panels/WindowTimers.h"
#include "panels/playlist/PlayerPlaylistBar.h"
#include "platform/dshow/uuids.h"
#include "theme/ThemeSettings.h"

namespace {

// Reads its answers from the frame and the settings at the moment of the call and keeps no copies,
// so a changed option counts the next time a bar asks. The frame pointer is borrowed: the frame
// holds this object through m_pBars.
class CFrameBarOwner : public IBarOwner {
 public:
  explicit CFrameBarOwner(CMainFrame* frame) : m_frame(frame) {}

  CWnd* BarMainWindow() override { return m_frame; }

  // Whatever cannot be read keeps the default that BarOptions gives it. The controls are missing
  // until CreateBars has stored the FrameBars object, so the two visibility flags are filled in
  // only after that.
  BarOptions BarSettings() const override {
    BarOptions options;
    options.modernTheme = ThemeApp().modernTheme != 0;
    if (const CAppSettings* s = AfxGetAppSettings()) {
      options.modernSeekbarHeight = s->ModernSeekbarHeight;
      options.timeOnSeekBar = s->TimeOnSeekBar;
      options.timeOnSeekBarLeft = s->TimeOnSeekBarLeft;
      options.remainingTime = s->RemainingTime;
      options.highPrecisionTimer = s->HighPrecisionTimer;
      options.timerShowPercentage = s->TimerShowPercentage;
      options.fastSeek = s->FastSeek;
      options.allowInaccurateFastseek = s->AllowInaccurateFastseek;
      options.pauseWhileDraggingSeekbar = s->PauseWhileDraggingSeekbar;
      options.showAudioFormatInStatusbar = s->ShowAudioFormatInStatusbar;
      options.hideCaptionMenu = s->HideCaptionMenu;
      options.useTimeTooltip = s->UseTimeTooltip;
      options.timeTooltipPosition = s->TimeTooltipPosition;
    }
    if (const CMainFrameControls* controls = m_frame->GetControls()) {
      options.controlsToolBarVisible = controls->IsShown(CMainFrameControls::kControls);
      options.statusBarVisible = controls->IsShown(CMainFrameControls::kStatus);
    }
    return options;
  }

  int BarDpiX() const override { return Dpi(); }
  int BarDpiY() const override { return Dpi(); }

  // True only while the separate full-screen window exists. The frame's own m_fFullScreen flag is
  // not looked at here; FrameState reports the two apart.
  bool IsFullScreenMode() const override {
    return m_frame->m_pFullscreenWnd && m_frame->m_pFullscreenWnd->GetSafeHwnd();
  }
  bool IsMainWindowMaximized() const override { return m_frame->GetSafeHwnd() && m_frame->IsZoomed(); }
  bool IsGraphRunning() override {
    return m_frame->GetLoadState() == MediaLoadState::Loaded && m_frame->GetMediaState() == State_Running;
  }
  void PauseForSeekDrag() override { m_frame->Pause(); }
  void ResumeAfterSeekDrag() override { m_frame->Play(); }
  // Zero tells the caller that there is no loaded media with a length.
  REFERENCE_TIME LoadedDuration() const override {
    return m_frame->GetLoadState() == MediaLoadState::Loaded ? m_frame->GetDuration() : 0;
  }
  bool FindKeyFrame(REFERENCE_TIME target, REFERENCE_TIME low, REFERENCE_TIME high, REFERENCE_TIME* result) override {
    return m_frame->FindKeyFrame(target, low, high, true, result);
  }
  // A position of zero counts as a mark that is not set. With A at 0 and B at 50000000 (5
  // seconds), aSet is false, bSet is true and the result is true. All four outputs are written
  // whatever the result.
  bool GetABMarks(bool* aSet, REFERENCE_TIME* a, bool* bSet, REFERENCE_TIME* b) const override {
    const ABRepeat& ab = m_frame->GetABRepeat();
    *a = ab.positionA;
    *b = ab.positionB;
    *aSet = *a != 0;
    *bSet = *b != 0;
    return *aSet || *bSet;
  }
  CString StatusTimeText() const override {
    CPlayerStatusBar* status = m_frame->GetStatusBar();
    return status ? status->GetTimeText() : CString();
  }
  // Flips one display option in the settings. The bars read their options through this owner, so
  // no new value has to be passed to them.
  void ToggleTimeDisplay(TimeDisplayOption option) override {
    CAppSettings* s = AfxGetAppSettings();
    if (!s) return;
    switch (option) {
      case TimeDisplayOption::RemainingTime:
        s->RemainingTime = !s->RemainingTime;
        break;
      case TimeDisplayOption::HighPrecision:
        s->HighPrecisionTimer = !s->HighPrecisionTimer;
        break;
      case TimeDisplayOption::ShowPercentage:
        s->TimerShowPercentage = !s->TimerShowPercentage;
        break;
    }
    // The time shows in its new form at once rather than at the next tick.
    m_frame->UpdateBarsOnTick();
    // UpdateBarsOnTick returns early when the bars are already cleared, so the repaint is
    // requested here as well.
    if (CPlayerSeekBar* seek = m_frame->GetSeekBar(); seek && seek->GetSafeHwnd()) seek->Invalidate();
  }
  void RefreshViewAfterDrag() override {}

  ToolBarOptions ToolBarSettings() const override {
    ToolBarOptions options;
    if (const CAppSettings* s = AfxGetAppSettings()) {
      options.volume = s->Volume;
      options.mute = s->Mute;
      options.volumeStep = s->VolumeStep;
      options.loop = s->Loop;
      options.shuffle = s->ShufflePlaylistItems;
      options.defaultToolbarSize = s->DefaultToolbarSize;
      options.alignment = s->ToolbarAlignment;
      options.toolbarType = s->ToolbarType;
      // The numbered settings become array slots in order, ToolbarAction1 going to slot 0 and
      // ToolbarAction4 to slot 3. Both target arrays must have room for four entries.
      const int actions[4] = {s->ToolbarAction1, s->ToolbarAction2, s->ToolbarAction3, s->ToolbarAction4};
      const int rights[4] = {s->ToolbarRightAction1, s->ToolbarRightAction2, s->ToolbarRightAction3,
                             s->ToolbarRightAction4};
      std::copy(actions, actions + 4, options.actions);
      std::copy(rights, rights + 4, options.rightActions);
    }
    return options;
  }
  // Only stores the flag. OnVolumeCommand reads it back and brings the graph and the displays into
  // line.
  void SetMuteSetting(bool mute) override {
    if (CAppSettings* s = AfxGetAppSettings()) s->Mute = mute;
  }
  // Only stores the number; OnVolumeCommand takes the volume from the slider, not from this
  // setting.
  void SetVolumeSetting(int volume) override {
    if (CAppSettings* s = AfxGetAppSettings()) s->Volume = volume;
  }
  // Type and name are reset together so that no name of an earlier image set stays behind with
  // type 0.
  void ResetToolbarImageSet() override {
    if (CAppSettings* s = AfxGetAppSettings()) {
      s->ToolbarType = 0;
      s->ToolbarName.Empty();
    }
  }
  bool CanSwitchMatrixRoute() const override {
    return m_frame->GetLoadState() == MediaLoadState::Loaded && m_frame->IsMatrixRouteAvailable();
  }
  void SetMatrixModeForCurrentItem(int mode) override { m_frame->SetMatrixModeForCurrentItem(mode); }
  // With no seeking interface, or when it fails to answer, the format is Other. UpdateBarsOnTick
  // differs: there a failed query counts as media time.
  bars::TimeFormatKind SeekTimeFormat() const override {
    GUID format = TIME_FORMAT_MEDIA_TIME;
    if (!m_frame->m_pMS || FAILED(m_frame->m_pMS->GetTimeFormat(&format))) return bars::TimeFormatKind::Other;
    return format == TIME_FORMAT_MEDIA_TIME ? bars::TimeFormatKind::Media
           : format == TIME_FORMAT_FRAME    ? bars::TimeFormatKind::Frame
                                            : bars::TimeFormatKind::Other;
  }
  CString ToolBarCommandName(UINT command) const override {
    const auto& commands = CommandMap();
    const auto found = commands.find(command);
    CString name;
    // A command that is not in the map, or that has no string of its own, gives an empty name.
    if (found != commands.end() && found->second->nameStringId) name.LoadString(found->second->nameStringId);
    return name;
  }
  // The reference is added while the lock is held, so the graph cannot be released between reading
  // the pointer and counting it. The caller owns that reference and must release it; the result is
  // null when there is no graph.
  IFilterGraph* AcquireGraph() override {
    std::lock_guard lock(m_frame->GraphLock());
    IGraphBuilder* graph = m_frame->m_pGB;
    if (graph) graph->AddRef();
    return graph;
  }
  bool IsPlaylistVisible() const override {
    const CPlayerPlaylistBar* bar = m_frame->GetPlaylistBar();
    return bar && bar->GetSafeHwnd() && bar->IsWindowVisible();
  }

 private:
  // Falls back to 96, the DPI of unscaled Windows, while the frame has no window yet or when the
  // system returns 0.
  int Dpi() const {
    const UINT dpi = m_frame->GetSafeHwnd() ? ::GetDpiForWindow(m_frame->GetSafeHwnd()) : 0;
    return dpi ? static_cast<int>(dpi) : 96;
  }

  CMainFrame* m_frame;
};

// What the controls layout reads of the main window and its settings.
class CFrameControlsHost : public IControlsHost {
 public:
  explicit CFrameControlsHost(CMainFrame* frame) : m_frame(frame) {}

  // Builds a fresh snapshot at each call, so the layout works on one set of values and needs no
  // access to the frame's members.
  ControlsFrameState FrameState() const override {
    ControlsFrameState st;
    st.fullScreen = m_frame->m_fFullScreen;
    st.separateWindow = m_frame->m_pFullscreenWnd && m_frame->m_pFullscreenWnd->GetSafeHwnd();
    // Asked only once the separate window is known to exist; otherwise it stays false.
    st.separateForD3D = st.separateWindow && m_frame->GetFullscreenWnd() && m_frame->GetFullscreenWnd()->IsD3DFullscreen();
    st.cinemaActive = m_frame->IsCinemaActive();
    st.loaded = m_frame->GetLoadState() == MediaLoadState::Loaded;
    st.captureOrDigitalTv =
        m_frame->m_playbackMode == PlaybackMode::Capture || m_frame->m_playbackMode == PlaybackMode::DigitalTv;
    const CPlayerSeekBar* seek = m_frame->GetSeekBar();
    st.seekBarDragging = seek && seek->IsDraggingThumb();
    // Only drag state 2 counts as moving the window; any other value leaves the flag false.
    st.movingWindow = m_frame->VideoDragState() == 2;
    const UINT dpi = m_frame->GetSafeHwnd() ? ::GetDpiForWindow(m_frame->GetSafeHwnd()) : 0;
    st.dpi = dpi ? static_cast<int>(dpi) : 96;
    return st;
  }
  // Without application settings the defaults of autohide::Settings stand.
  autohide::Settings AutoHideSettings() const override {
    autohide::Settings set;
    if (const CAppSettings* s = AfxGetAppSettings()) {
      set.hideFullscreenControls = s->HideFullscreenControls;
      set.policy = s->HideFullscreenControlsPolicy;
      set.delayMs = s->HideFullscreenControlsDelay;
      set.hideFullscreenDockedPanels = s->HideFullscreenDockedPanels;
      set.hideWindowedControls = s->HideWindowedControls;
    }
    return set;
  }
  // One bit for each bar. Without settings the fallback 19 is 1 + 2 + 16, so bits 0, 1 and 4 are
  // set.
  int ControlState() const override {
    const CAppSettings* s = AfxGetAppSettings();
    return s ? s->ControlState : 19;
  }
  void SetControlState(int mask) override {
    if (CAppSettings* s = AfxGetAppSettings()) s->ControlState = mask;
  }
  SharedTimer* SharedTimerOf() override { return m_frame->GetSharedTimer(); }
  TimerPool* TimerPoolOf() override { return m_frame->GetTimerPool(); }
  void LayoutVideo() override { m_frame->MoveVideoWindow(); }

 private:
  CMainFrame* m_frame;
};

}  // namespace

// The View menu's tool-bar toggles: seek bar, controls, information,
// statistics, status.
constexpr UINT kViewToolbarFirst = 818;
// The range must stay unbroken and in the bars' order, because OnCmdMsg subtracts the first id to
// get the bar's index, which serves as map key and as bit number.
constexpr UINT kViewToolbarLast = 822;

// Members are built in the order declared and destroyed in reverse, so that order matters. The
// owner comes before the bars that keep its address, and the host and the timer come before the
// controls, which are destroyed first. As the bars point into this object, it must not be copied
// or moved.
struct FrameBars {
  explicit FrameBars(CMainFrame* frame)
      : owner(frame),
        seek(&owner),
        status(&owner),
        tools(&owner),
        info(&owner),
        statistics(&owner),
        controlsHost(frame),
        sharedTimer(frame, CMainFrame::kSharedTimer, 200),
        controls(frame, &controlsHost) {}
  CFrameBarOwner owner;
  CPlayerSeekBar seek;
  CPlayerStatusBar status;
  CPlayerToolBar tools;
  CPlayerInfoBar info;
  CPlayerInfoBar statistics;
  // The media's lines as the information bar shows them.
  std::vector<CMainFrame::MediaInfoLine> shownInfo;
  CFrameControlsHost controlsHost;
  SharedTimer sharedTimer;
  CMainFrameControls controls;
  // True while the bars show the empty state. It starts true, so ticks before the first media have
  // nothing to reset.
  bool cleared = true;
};

// Defined where FrameBars is a complete type. Code that sees only its declaration can then hold
// the pointer, and the destructors of the bars still run.
void FrameBarsDelete::operator()(FrameBars* bars) const { delete bars; }

// Null before CreateBars and after it failed, as with the other getters here, so callers must
// check. The bar stays the frame's property and must not be deleted or kept beyond m_pBars.
CPlayerSeekBar* CMainFrame::GetSeekBar() const { return m_pBars ? &m_pBars->seek : nullptr; }

CPlayerStatusBar* CMainFrame::GetStatusBar() const { return m_pBars ? &m_pBars->status : nullptr; }

CPlayerToolBar* CMainFrame::GetToolBar() const { return m_pBars ? &m_pBars->tools : nullptr; }

CPlayerInfoBar* CMainFrame::GetInfoBar() const { return m_pBars ? &m_pBars->info : nullptr; }

CPlayerInfoBar* CMainFrame::GetStatisticsBar() const { return m_pBars ? &m_pBars->statistics : nullptr; }

// Brings the information bar from the lines last shown to the current ones, matching them by
// label. If Title and Artist were shown and now Title and Album come, Artist is removed, Title is
// set again and Album is added.
void CMainFrame::ShowMediaInfoLines() {
  if (!m_pBars || !m_pBars->info.GetSafeHwnd()) return;
  const std::vector<MediaInfoLine> lines = GetMediaInfoLines();
  // Runs on every tick, so an unchanged list must cost no more than this comparison.
  if (lines == m_pBars->shownInfo) return;
  CPlayerInfoBar& info = m_pBars->info;
  bool relayout = false;
  // Lines the media no longer has go; the others are set in their order.
  for (const MediaInfoLine& shown : m_pBars->shownInfo)
    if (std::none_of(lines.begin(), lines.end(), [&](const MediaInfoLine& l) { return l.label == shown.label; }))
      relayout |= info.RemoveLine(shown.label);
  // The |= operator does not short-circuit, so every line is set even after one has already asked
  // for a new layout.
  for (const MediaInfoLine& line : lines) relayout |= info.SetLine(line.label, line.value);
  m_pBars->shownInfo = lines;
  // A hidden bar takes no space, so its changes need no new layout.
  if (relayout && info.IsWindowVisible()) RecalcLayout();
}

CMainFrameControls* CMainFrame::GetControls() const { return m_pBars ? &m_pBars->controls : nullptr; }

SharedTimer* CMainFrame::GetSharedTimer() const { return m_pBars ? &m_pBars->sharedTimer : nullptr; }

void CMainFrame::UpdateAutoHide() {
  if (m_pBars) m_pBars->controls.UpdateAutoHide();
}

void CMainFrame::ToggleToolbar(int index) {
  if (m_pBars) m_pBars->controls.ToggleToolbar(index);
}

// Succeeds as a whole or not at all. The first bar that cannot be created ends the chain, and all
// of them are then thrown away.
bool CMainFrame::CreateBars() {
  // Stored before any window is made, so the getters already answer if a bar asks its owner
  // something while it is being created.
  m_pBars.reset(new FrameBars(this));
  // Docked from the bottom up in the order made: the status bar lowest, the
  // statistics and information bars above it, then the tool bar, the seek
  // bar on top.
  if (!m_pBars->status.Create(this) || !m_pBars->statistics.Create(this) || !m_pBars->info.Create(this) ||
      !m_pBars->tools.Create(this) || !m_pBars->seek.Create(this)) {
    // Puts the getters back to null, so the rest of the frame acts as if there were no bars rather
    // than meeting half of them.
    m_pBars.reset();
    return false;
  }
  // Registers each bar under its index, and does so before the visible ones are applied. OnCmdMsg
  // looks in the same map to decide whether a menu item is enabled. The pointers are borrowed from
  // FrameBars.
  m_pBars->controls.m_toolbars = {{CMainFrameControls::kSeekBar, &m_pBars->seek},
                                  {CMainFrameControls::kControls, &m_pBars->tools},
                                  {CMainFrameControls::kInformation, &m_pBars->info},
                                  {CMainFrameControls::kStatistics, &m_pBars->statistics},
                                  {CMainFrameControls::kStatus, &m_pBars->status}};
  m_pBars->controls.ApplyVisibleControls();
  RecalcLayout();
  return true;
}

// Moves the bars between two states. Without media they are emptied once; with media each tick
// sends length, position and play state to the seek bar, the tool bar, the on-screen display and
// the status bar. ToggleTimeDisplay calls it too, so it must not rely on being run at regular
// intervals.
void CMainFrame::UpdateBarsOnTick() {
  if (!m_pBars || !m_pBars->seek.GetSafeHwnd()) return;
  // Placed before the check for media so that the information lines are compared in both states,
  // also after the media has closed.
  ShowMediaInfoLines();
  CPlayerSeekBar& seek = m_pBars->seek;
  CPlayerStatusBar& status = m_pBars->status;
  if (GetLoadState() != MediaLoadState::Loaded || !m_pMS) {
    // Only the first tick after closing does the reset. Later ones leave here and do not repaint
    // empty bars over and over.
    if (m_pBars->cleared) return;
    m_pBars->cleared = true;
    seek.SetEnabled(false);
    seek.SetRange(0, 0);
    seek.SetPosition(0);
    seek.RemoveChapters();
    seek.UpdateTimeText();
    status.Clear();
    m_pBars->tools.ShowPlayOrPause(toolbar::kPlay);
    return;
  }
  // Arms the reset again for when this media closes.
  m_pBars->cleared = false;
  // The button shows what a click would do: pause while the graph runs, play when it is paused or
  // stopped.
  m_pBars->tools.ShowPlayOrPause(GetMediaState() == State_Running ? toolbar::kPause : toolbar::kPlay);
  REFERENCE_TIME duration = GetDuration();
  REFERENCE_TIME position = GetPlaybackPosition();
  const bool capture = m_playbackMode == PlaybackMode::Capture;
  if (capture || m_playbackMode == PlaybackMode::Dvd) {
    // What the position timer read: a recording's progress, or where the
    // disc is in its title (the graph's own position runs on through menus
    // and titles alike).
    position = m_timeDisplay.position;
    // A negative length is turned into zero, which disables the seek bar below.
    duration = std::max<REFERENCE_TIME>(0, m_timeDisplay.duration);
  }
  // Without a known length there is nowhere to seek to, so the bar is disabled and its range
  // becomes 0 to 0.
  seek.SetEnabled(duration > 0);
  seek.SetRange(0, duration);
  // During a drag the thumb belongs to the user; setting the position would pull it back to the
  // playing spot on every tick. The on-screen bar and the time texts keep following playback.
  if (!seek.IsDraggingThumb()) seek.SetPosition(position);
  // The seek bar the on-screen display draws into the picture follows too.
  if (COSD* osd = GetOsd()) {
    osd->SetSeekRange(duration);
    osd->SetSeekPosition(position);
  }
  // Starts as media time so that a failed query below still leaves a usable format.
  GUID format = TIME_FORMAT_MEDIA_TIME;
  m_pMS->GetTimeFormat(&format);
  const bars::TimeFormatKind kind = format == TIME_FORMAT_MEDIA_TIME ? bars::TimeFormatKind::Media
                                    : format == TIME_FORMAT_FRAME    ? bars::TimeFormatKind::Frame
                                                                     : bars::TimeFormatKind::Other;
  // Live capture says so (the status timer's text) until it records; a
  // broadcast's time is the status timer's too.
  if ((!capture || m_bRecording) && m_playbackMode != PlaybackMode::DigitalTv)
    status.SetPlaybackTime(position, duration, false, kind);
  // Comes after the status bar's update because the owner's StatusTimeText returns that bar's
  // text; asked earlier, it would still give the time of the previous tick.
  seek.UpdateTimeText();
}

// Passes a command along a chain in which the first taker ends the search, so the order decides
// who wins. MFC calls it in two ways: without handler info the command or update is to be carried
// out, and with it the caller only wants to know whether there is a handler.
BOOL CMainFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  // The return value says whether the search ends here, and the last argument holds the answer to
  // give. They are separate so that a handler can end the search with FALSE, which skips
  // everything below. The next two checks work the same way.
  if (BOOL edition = FALSE; EditionCmdMsg(nID, nCode, pExtra, pHandlerInfo, &edition)) return edition;
  if (BOOL device = FALSE; DeviceCmdMsg(nID, nCode, pExtra, pHandlerInfo, &device)) return device;
  // The second player routes every command it has: no list of switched-off ones.
  if (BOOL switchedOff = FALSE; !IsSecondEdition() && SwitchedOffCmdMsg(nID, nCode, pExtra, pHandlerInfo, &switchedOff))
    return switchedOff;
  if (PlaylistCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  if (SubresyncCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  // The View menu's tool-bar toggles, ticked while the bar is selected.
  if (m_pBars && !pHandlerInfo && nID >= kViewToolbarFirst && nID <= kViewToolbarLast) {
    // Turns the id into the bar's index: 820 gives 2, whose bit in the mask is 1 << 2, or 4.
    const int index = static_cast<int>(nID - kViewToolbarFirst);
    if (nCode == static_cast<int>(CN_COMMAND)) {
      ToggleToolbar(index);
      return TRUE;
    }
    if (nCode == static_cast<int>(CN_UPDATE_COMMAND_UI) && pExtra) {
      auto* ui = static_cast<CCmdUI*>(pExtra);
      // A bar that is not registered gets a greyed item without a tick.
      const bool exists = m_pBars->controls.m_toolbars.count(index) != 0;
      ui->Enable(exists);
      // The tick follows the user's selection, not what is on screen, so a selected bar that is
      // hidden for the moment keeps its tick.
      ui->SetCheck(exists && (m_pBars->controls.SelectedMask() & (1 << index)) ? 1 : 0);
      return TRUE;
    }
  }
  // MFC probes for a handler this way and by default greys out items that have none. These ids are
  // dealt with above, so the probe is answered with yes and nothing is toggled.
  if (m_pBars && pHandlerInfo && nCode == static_cast<int>(CN_COMMAND) && nID >= kViewToolbarFirst &&
      nID <= kViewToolbarLast)
    return TRUE;
  // The bars take commands and update requests first; what they leave goes
  // on to the main window's own handlers.
  if (CPlayerToolBar* tools = GetToolBar();
      tools && tools->GetSafeHwnd() && tools->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
    return TRUE;
  return CFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Slider and seek bar both report through this message, so the sender is told apart by window
// handle. Anything else, including a scroll without a control, goes to the base class.
void CMainFrame::OnHScroll(UINT code, UINT position, CScrollBar* scrollBar) {
  CPlayerToolBar* tools = GetToolBar();
  if (tools && scrollBar && tools->m_volume.GetSafeHwnd() == scrollBar->GetSafeHwnd()) {
    // The volume slider moved: the graph plays at its volume.
    OnVolumeCommand();
    return;
  }
  CPlayerSeekBar* seek = GetSeekBar();
  if (!seek || !scrollBar || scrollBar->GetSafeHwnd() != seek->GetSafeHwnd()) {
    CFrameWnd::OnHScroll(code, position, scrollBar);
    return;
  }
  // Without loaded media or a seeking interface the movement is dropped.
  if (GetLoadState() != MediaLoadState::Loaded || !m_pMS) return;
  // The position is read from the bar, not from the message, where it has just 16 bits: 65535
  // units of 100 ns are less than 7 ms. Negative values become 0, the start of the media. A drag
  // sends many of these messages, hence the throttled seek.
  SeekToPositionThrottled(std::max<REFERENCE_TIME>(seek->GetPos(), 0), true);
}
