// The main window's digital TV: the stored channel it tunes on the device
// opened through the digital TV graph manager (MainFrmTuner.cpp), the running programme read on
// a worker and shown on the information panel and the on-screen display, and
// the channel scans: from the scan dialog (command 974) and from the command
// line (/dvbscan), both walked on the graph thread.
//
// Everything here runs on the window's thread except the graph building and
// the scan's walk (graph thread) and the programme read (its own worker,
// which touches nothing of the frame). The frame's digital TV state is made
// by the graph thread before the open is reported and goes with the close;
// the window's thread reads it only while the media is loaded.
#include <algorithm>
#include <climits>
#include <ctime>
#include <map>

#include "app/AppSettings.h"
#include "app/Edition.h"
#include "app/VendrakeApp.h"
#include "capture/DvbChannelInfo.h"
#include "capture/DvbScanCollector.h"
#include "capture/FGManagerBDA.h"
#include "capture/PlayerNavigationBar.h"
#include "capture/TunerScan.h"
#include "capture/TunerScanDlg.h"
#include "graph/GraphThread.h"
#include "mainwindow/MainFrm.h"
#include "panels/ControlsLayout.h"
#include "panels/OSD.h"
#include "panels/PlayerInfoBar.h"
#include "panels/PlayerStatusBar.h"
#include "panels/WindowTimers.h"
#include "platform/user/winuser.h"
#include "playback/CloseWait.h"
#include "theme/ThemeDialogs.h"

struct CMainFrame::DvbFrameState {
  DVBState state;
  // The current channel by its number: the stored list may change (a scan
  // saved, the navigation panel's edits), so a pointer into it is looked up
  // again whenever it is used.
  int channel = -1;
};

void CMainFrame::DvbFrameStateDelete::operator()(DvbFrameState* state) const { delete state; }

struct CMainFrame::DvbCommandLineScan {
  DvbScanCollector collector;
};

struct CMainFrame::DvbScanSync {
  DvbScanSync() : finished(::CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}
  ~DvbScanSync() {
    if (finished) ::CloseHandle(finished);
  }
  DvbScanSync(const DvbScanSync&) = delete;
  DvbScanSync& operator=(const DvbScanSync&) = delete;
  HANDLE finished;
};

namespace {

const DigitalChannel* FindStoredChannel(const CAppSettings& settings, int number) {
  const auto& list = settings.m_DVBChannels;
  const auto found =
      std::find_if(list.begin(), list.end(), [number](const DigitalChannel& c) { return c.index == number; });
  return found == list.end() ? nullptr : &*found;
}

CStringW DvbText(UINT id) {
  CStringW text;
  if (!text.LoadString(id)) text.Empty();
  return text;
}

// What the scan dialog asks of the main window. Its Cancel tunes back while
// the graph thread may still walk: the tuning waits for the walk to end (the
// stop flag is set first, so that is the frequency in hand), dispatching the
// messages the walk sends meanwhile, so that the manager is never driven
// from two threads at once.
class FrameScanHost : public ITunerScanHost {
 public:
  explicit FrameScanHost(CMainFrame& frame) : m_frame(frame) {}
  void StartTunerScan(std::unique_ptr<TunerScanRequest> request) override {
    m_frame.StartTunerScan(std::move(request));
  }
  void SetChannel(int index) override {
    m_frame.WaitForTunerScanEnd();
    m_frame.SetChannel(index);
  }
  void RequestScanStop() override { m_frame.RequestTunerScanStop(); }

 private:
  CMainFrame& m_frame;
};

}  // namespace

// ------------------------------------------------------------ the device

void CMainFrame::NewDigitalTvState() { m_pDvb.reset(new DvbFrameState); }

void CMainFrame::ForgetDigitalTv() {
  // The destructor marks the running task's result as unwanted.
  m_pDvb.reset();
}

bool CMainFrame::ApplyDeviceCommandLine(bool ownStartUp) {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return false;
  ULONGLONG& flags = settings->commandLineFlags;
  // Only the program's own start-up names the file a scan writes: a command
  // line handed over by another start never chooses a path written here.
  if (ownStartUp) m_dvbStartupScanOut = CStringW(settings->commandLineDvbScanOut);
  if (!(flags & (CLF_DEVICE | CLF_DVBSCAN))) return false;
  if ((flags & CLF_DVBSCAN) && settings->DefaultCapture == 0 && settings->VidDispName == L"dummy" &&
      settings->AudDispName == L"dummy") {
    flags &= ~static_cast<ULONGLONG>(CLF_DVBSCAN);
    if (CVendrakeApp* app = AfxGetVendrakeApp()) app->m_exitCode = 1;
    PostMessage(WM_CLOSE);
    return true;
  }
  flags &= ~static_cast<ULONGLONG>(CLF_DEVICE);
  PostMessage(WM_COMMAND, kOpenDeviceCommand);
  return true;
}

void CMainFrame::AfterDeviceOpen(bool opened) {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return;
  ULONGLONG& flags = settings->commandLineFlags;
  if (opened && m_playbackMode == PlaybackMode::DigitalTv) {
    if (GetMediaState() == State_Running) SetChannel(settings->LastChannel);
    ShowNavigationAfterOpen();
  }
  if (!(flags & CLF_DVBSCAN)) return;
  flags &= ~static_cast<ULONGLONG>(CLF_DVBSCAN);
  if (!opened || m_playbackMode != PlaybackMode::DigitalTv) {
    if (CVendrakeApp* app = AfxGetVendrakeApp()) app->m_exitCode = 1;
    PostMessage(WM_CLOSE);
    return;
  }
  m_pDvbCommandLineScan = std::make_shared<DvbCommandLineScan>(DvbCommandLineScan{
      DvbScanCollector(m_dvbStartupScanOut, settings->commandLineDvbScanSave, settings->BDAIgnoreEncryptedChannels)});
  auto request = std::make_unique<TunerScanRequest>();
  request->window = GetSafeHwnd();
  request->start = settings->commandLineDvbScanStart;
  request->end = settings->commandLineDvbScanEnd;
  request->bandwidth = settings->commandLineDvbBandwidth ? settings->commandLineDvbBandwidth
                                                         : static_cast<ULONG>(settings->BDABandWidth) * 1000;
  request->symbolRate = settings->commandLineDvbSymbolRate ? settings->commandLineDvbSymbolRate
                                                           : static_cast<ULONG>(settings->BDASymbolRate);
  request->offset = settings->BDAUseOffset ? settings->BDAOffset : 0;
  StartTunerScan(std::move(request));
}

// ------------------------------------------------------------ channels

bool CMainFrame::DigitalTvChannelHasNoVideo() const {
  if (m_playbackMode != PlaybackMode::DigitalTv) return false;
  ATL::CComQIPtr<IBDATuner> tuner;
  {
    std::lock_guard lock(m_graphLock);
    tuner = m_pGB;
  }
  const auto* manager = dynamic_cast<const CFGManagerBDA*>(tuner.p);
  return manager && manager->NoVideo();
}

CStringW CMainFrame::GetDvbChannelName() const {
  if (!m_pDvb || GetLoadState() != MediaLoadState::Loaded) return CStringW();
  return CStringW(m_pDvb->state.sChannelName);
}

bool CMainFrame::IsDvbInfoReading() const { return m_pDvb && m_pDvb->state.bInfoActive; }

void CMainFrame::ClearDvbInfoLines() {
  {
    std::lock_guard lock(m_mediaInfoLock);
    m_infoLines.clear();
  }
  ShowMediaInfoLines();
}

HRESULT CMainFrame::SetChannel(int channel) {
  ATL::CComQIPtr<IBDATuner> tuner;
  {
    std::lock_guard lock(m_graphLock);
    tuner = m_pGB;
  }
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return E_FAIL;
  if (settings->m_DVBChannels.empty() && channel == -1) return S_FALSE;
  const DigitalChannel* found = FindStoredChannel(*settings, channel);
  if (!tuner || !found || !m_pDvb || m_pDvb->state.bSetChannelActive) return E_FAIL;
  DVBState& state = m_pDvb->state;
  state.Reset();
  m_pDvb->channel = -1;
  if (CPlayerNavigationBar* bar = GetNavigationBar()) bar->m_navdlg.SetChannelInfoAvailable(false);
  ClearDvbInfoLines();
  m_bDvbInfoScheduled = false;
  RecalcLayout();
  state.bSetChannelActive = true;
  const HRESULT hr = tuner->SetChannel(channel);
  if (FAILED(hr)) {
    state.bSetChannelActive = false;
    return hr;
  }
  if (hr == S_FALSE) {
    // The manager cannot switch in place: the device is opened again, and
    // the new graph is built for the channel it stored.
    state.bSetChannelActive = false;
    PostMessage(WM_COMMAND, kOpenDeviceCommand);
    return S_FALSE;
  }
  state.bActive = true;
  m_pDvb->channel = channel;
  state.pChannel = found;
  state.sChannelName = found->name;
  // A madVR graph stopped for the switch reports passing sizes as it starts
  // again: QMV-ZUreda leaves the window alone for the next three zooms.
  m_zoomRequestsToSkip = settings->DSVidRen == playback::kMadVrRenderer && settings->StopFilterGraph == 2 ? 3 : 0;
  bool changed = false;
  SetInfoLine(DvbText(14192), CStringW(found->name), &changed);
  ShowMediaInfoLines();
  RecalcLayout();
  if (IsSecondEdition() && settings->AutoZoom && !m_fFullScreen && !IsZoomed() && !IsIconic())
    SetVideoWindowZoom(0, false);
  MoveVideoWindow();
  m_bJustOpened = true;
  if (m_pTimerPool)
    m_pTimerPool->Subscribe(
        kJustOpenedTimerKind, [this] { m_bJustOpened = false; }, 5000);
  ShowCurrentChannelInfo(true, false);
  state.bSetChannelActive = false;
  return S_OK;
}

LRESULT CMainFrame::ShowCurrentChannelInfo(bool osd, bool panel) {
  ATL::CComQIPtr<IBDATuner> tuner;
  {
    std::lock_guard lock(m_graphLock);
    tuner = m_pGB;
  }
  const CAppSettings* settings = AfxGetAppSettings();
  if (!m_pDvb || !tuner || !settings) return 0;
  // The task takes a copy of the channel as it is now.
  m_pDvb->state.pChannel = FindStoredChannel(*settings, m_pDvb->channel);
  m_pDvb->state.StartInfoTask(tuner, GetSafeHwnd(), osd, panel);
  return 0;
}

LRESULT CMainFrame::OnDvbInfoReady(WPARAM, LPARAM) {
  if (GetLoadState() != MediaLoadState::Loaded || !m_pDvb) return 0;
  DVBState& state = m_pDvb->state;
  DvbInfoResult result;
  if (!state.CollectInfo(result)) {
    state.bInfoActive = false;
    return 0;
  }
  state.NowNext = result.eit;
  if (result.hr != S_FALSE) {
    // Read again when the programme has ended.
    const time_t seconds = SecondsToNextInfo(result.eit, m_dvbWallClock());
    const UINT ms = seconds >= static_cast<time_t>(UINT_MAX / 1000) ? UINT_MAX : static_cast<UINT>(seconds * 1000);
    if (m_pTimerPool)
      m_pTimerPool->Subscribe(
          kDvbInfoTimerKind, [this] { ShowCurrentChannelInfo(false, false); }, ms);
    m_bDvbInfoScheduled = true;
  } else {
    m_bDvbInfoScheduled = false;
  }
  const DvbInfoLines shown = DescribeProgramme(state.sChannelName, result);
  {
    std::lock_guard lock(m_mediaInfoLock);
    m_infoLines.clear();
  }
  bool changed = false;
  for (const auto& [label, text] : shown.lines) SetInfoLine(DvbText(label), CStringW(text), &changed);
  for (const auto& [label, text] : shown.itemLines) SetInfoLine(CStringW(label), CStringW(text), &changed);
  ShowMediaInfoLines();
  if (result.hr == S_OK && result.showPanel)
    if (CPlayerInfoBar* info = GetInfoBar(); info && info->GetSafeHwnd() && !info->IsWindowVisible())
      ToggleToolbar(CMainFrameControls::kInformation);
  RecalcLayout();
  if (!shown.osd.IsEmpty())
    if (COSD* osd = GetOsd()) osd->DisplayMessage(COSD::kTopLeft, shown.osd, 3500);
  SetupWindowTitle();
  if (CPlayerNavigationBar* bar = GetNavigationBar()) bar->m_navdlg.SetChannelInfoAvailable(true);
  state.bInfoActive = false;
  return 0;
}

// ------------------------------------------------------------ channel scans

void CMainFrame::StartTunerScan(std::unique_ptr<TunerScanRequest> request) {
  if (!request) return;
  if (m_pDvb) {
    m_pDvb->state.Reset();
    m_pDvb->channel = -1;
  }
  if (CPlayerNavigationBar* bar = GetNavigationBar()) bar->m_navdlg.SetChannelInfoAvailable(false);
  ClearDvbInfoLines();
  m_bDvbInfoScheduled = false;
  RecalcLayout();
  SetupWindowTitle();
  if (!m_pDvbScanSync) m_pDvbScanSync = std::make_shared<DvbScanSync>();
  // Marked before it is posted: a Cancel right after the Start waits for it.
  ::ResetEvent(m_pDvbScanSync->finished);
  m_bTunerScanRunning = true;
  if (m_pGraphThread && m_bOpenedThroughThread) {
    TunerScanRequest* posted = request.release();
    if (m_pGraphThread->PostThreadMessage(CGraphThread::TM_TUNER_SCAN, 0, reinterpret_cast<LPARAM>(posted))) return;
    request.reset(posted);
  }
  RunTunerScan(request.get());
}

void CMainFrame::RunTunerScan(TunerScanRequest* request) {
  ATL::CComQIPtr<IBDATuner> tuner;
  ATL::CComQIPtr<IMediaControl> control;
  {
    std::lock_guard lock(m_graphLock);
    tuner = m_pGB;
    control = m_pGB;
  }
  std::shared_ptr<DvbScanSync> sync = m_pDvbScanSync;
  if (request && tuner && control && m_playbackMode == PlaybackMode::DigitalTv) {
    const HWND window = GetSafeHwnd();
    TunerScanFrame hooks;
    hooks.graphStopped = [&control] {
      OAFilterState state = State_Stopped;
      return SUCCEEDED(control->GetState(0, &state)) && state == State_Stopped;
    };
    // Tunings are the window thread's, as every channel change.
    hooks.setChannel = [window](int channel) {
      ::SendMessageW(window, WM_DVB_SET_CHANNEL, static_cast<WPARAM>(channel), 0);
    };
    hooks.run = [&control] { control->Run(); };
    hooks.stop = [&control] { control->Stop(); };
    hooks.lastChannel = [] {
      const CAppSettings* settings = AfxGetAppSettings();
      return settings ? settings->LastChannel : -1;
    };
    m_tunerScanStopRequested = false;
    ::RunTunerScan(tuner, *request, m_tunerScanStopRequested, hooks);
  }
  m_bTunerScanRunning = false;
  if (sync) ::SetEvent(sync->finished);
}

void CMainFrame::WaitForTunerScanEnd() {
  std::shared_ptr<DvbScanSync> sync = m_pDvbScanSync;
  if (!sync || !m_bTunerScanRunning) return;
  m_tunerScanStopRequested = true;
  for (;;) {
    const DWORD woke = ::MsgWaitForMultipleObjects(1, &sync->finished, FALSE, INFINITE, QS_SENDMESSAGE);
    if (woke != WAIT_OBJECT_0 + 1) return;
    MSG msg;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

LRESULT CMainFrame::OnDvbSetChannel(WPARAM channel, LPARAM) {
  return static_cast<LRESULT>(SetChannel(static_cast<int>(channel)));
}

void CMainFrame::OnTunerScan() {
  if (GetLoadState() != MediaLoadState::Loaded || m_playbackMode != PlaybackMode::DigitalTv) return;
  m_bTunerScanDialogOpen = true;
  FrameScanHost host(*this);
  CTunerScanDlg dialog(&host, this);
  dialog.DoModal();
  WaitForTunerScanEnd();
  m_bTunerScanDialogOpen = false;
}

CStringW CMainFrame::GetDvbLiveDescription() const {
  if (!m_pDvb || !m_pDvb->state.bActive) return CStringW();
  CStringW text(m_pDvb->state.sChannelName);
  if (!m_pDvb->state.NowNext.eventName.IsEmpty()) text += L" - " + CStringW(m_pDvb->state.NowNext.eventName);
  return text;
}

void CMainFrame::ShowDvbStatusTime() {
  CPlayerStatusBar* status = GetStatusBar();
  if (!status || !status->GetSafeHwnd()) return;
  // A broadcast has no position of its own.
  REFERENCE_TIME elapsed = 0, total = 0;
  if (!m_pDvb || !ProgrammeProgress(m_pDvb->state.NowNext, m_dvbWallClock(), &elapsed, &total)) {
    status->SetTimeText(LiveText());
    return;
  }
  status->SetPlaybackTime(elapsed, total, false, bars::TimeFormatKind::Media);
  // The programme's time on the screen too, as a file's position is.
  const CAppSettings* settings = AfxGetAppSettings();
  if (settings && settings->ShowCurrentTimeInOSD)
    if (COSD* osd = GetOsd()) osd->DisplayMessage(COSD::kTopLeft, status->GetTimeText(), 1000);
}

CStringW CMainFrame::GetDvbSignalText() const {
  ATL::CComQIPtr<IBDATuner> tuner;
  {
    std::lock_guard lock(m_graphLock);
    tuner = m_pGB;
  }
  BOOLEAN present = FALSE, locked = FALSE;
  LONG strength = 0, quality = 0;
  if (!m_pDvb || !m_pDvb->state.bActive || !tuner || FAILED(tuner->GetStats(present, locked, strength, quality)) ||
      !present)
    return L"-";
  CStringW text;
  text.Format(DvbText(14200), static_cast<int>(strength), static_cast<long>(quality));
  return text;
}

CStringW CMainFrame::DvbSignalLabel() { return DvbText(14199); }

CStringW CMainFrame::LiveText() { return DvbText(41378); }

// What the navigation panel asks of the main window.
class CFrameNavigationHost : public INavigationHost {
 public:
  explicit CFrameNavigationHost(CMainFrame& frame) : m_frame(frame) {}
  bool IsDigitalTvPlaying() const override { return m_frame.m_playbackMode == PlaybackMode::DigitalTv; }
  void JumpToChannel(int number) override { m_frame.JumpToDvbChannel(number); }
  void SetChannel(int number) override { m_frame.SetChannel(number); }
  void ShowChannelInfo() override { m_frame.ShowCurrentChannelInfo(true, true); }
  void RunTunerScan() override { m_frame.SendMessage(WM_COMMAND, ID_TUNER_SCAN); }
  std::vector<DigitalChannel>& Channels() override { return Settings().m_DVBChannels; }
  int& CurrentChannel() override { return Settings().LastChannel; }

 private:
  static CAppSettings& Settings() {
    // The frame lives inside the application, whose settings outlive it.
    static CAppSettings none;
    CAppSettings* settings = AfxGetAppSettings();
    return settings ? *settings : none;
  }
  CMainFrame& m_frame;
};

struct CMainFrame::NavigationPanel {
  explicit NavigationPanel(CMainFrame& frame) : host(frame), bar(&frame, &host) {}
  CFrameNavigationHost host;
  CPlayerNavigationBar bar;
};

void CMainFrame::NavigationPanelDelete::operator()(NavigationPanel* panel) const {
  if (panel && panel->bar.GetSafeHwnd()) panel->bar.DestroyWindow();
  delete panel;
}

CPlayerNavigationBar* CMainFrame::GetNavigationBar() const { return m_pNavigation ? &m_pNavigation->bar : nullptr; }

bool CMainFrame::CreateNavigationPanel() {
  auto panel = std::unique_ptr<NavigationPanel, NavigationPanelDelete>(new NavigationPanel(*this));
  if (!EnableThemedDocking(this, CBRS_ALIGN_ANY)) return false;
  if (!panel->bar.Create(this)) return false;
  panel->bar.EnableDocking(CBRS_ALIGN_ANY);
  DockControlBar(&panel->bar, AFX_IDW_DOCKBAR_LEFT);
  ShowControlBar(&panel->bar, FALSE, FALSE);
  m_pNavigation = std::move(panel);
  // Panel 3 of the controls layout, beside the ones listed before.
  if (CMainFrameControls* controls = GetControls()) {
    std::map<int, CPlayerBar*> panels = controls->Panels();
    panels[CMainFrameControls::kNavigation] = &m_pNavigation->bar;
    controls->SetPanels(panels);
  }
  return true;
}

void CMainFrame::SelectNavigationChannel(int channel) {
  CPlayerNavigationBar* bar = GetNavigationBar();
  if (bar && bar->GetSafeHwnd() && bar->IsWindowVisible() && bar->m_navdlg.m_channelList.GetSafeHwnd())
    SelectListBoxItemByData(bar->m_navdlg.m_channelList, channel);
}

void CMainFrame::ShowNavigationAfterOpen() {
  CPlayerNavigationBar* bar = GetNavigationBar();
  if (!bar || !bar->GetSafeHwnd()) return;
  bar->m_navdlg.FillChannelList();
  const CAppSettings* settings = AfxGetAppSettings();
  if (settings && settings->OpenRecordingPanelWhenOpeningDevice && !settings->HideNavigation)
    ShowControlBar(bar, TRUE, FALSE);
}

void CMainFrame::OnViewNavigation() {
  CPlayerNavigationBar* bar = GetNavigationBar();
  CMainFrameControls* controls = GetControls();
  CAppSettings* settings = AfxGetAppSettings();
  if (!bar || !bar->GetSafeHwnd() || !controls) return;
  const bool shown = bar->IsWindowVisible();
  controls->TogglePanel(CMainFrameControls::kNavigation);
  if (!shown) bar->m_navdlg.FillChannelList();
  if (settings) settings->HideNavigation = shown;
}

void CMainFrame::OnUpdateViewNavigation(CCmdUI* pCmdUI) {
  CPlayerNavigationBar* bar = GetNavigationBar();
  pCmdUI->SetCheck(bar && bar->GetSafeHwnd() && bar->IsWindowVisible());
  pCmdUI->Enable(GetLoadState() == MediaLoadState::Loaded && m_playbackMode == PlaybackMode::DigitalTv);
}

bool CMainFrame::CanSwitchDvbChannel() const {
  return GetLoadState() == MediaLoadState::Loaded && m_playbackMode == PlaybackMode::DigitalTv && m_pDvb &&
         !m_pDvb->state.bSetChannelActive;
}

void CMainFrame::TuneDvbChannelFromCommand(int channel) {
  if (GetLoadState() != MediaLoadState::Loaded || m_playbackMode != PlaybackMode::DigitalTv) return;
  if (SetChannel(channel) == S_OK) SelectNavigationChannel(channel);
}

void CMainFrame::StepDvbChannel(int step) {
  const CAppSettings* settings = AfxGetAppSettings();
  if (settings) TuneDvbChannelFromCommand(settings->LastChannel + step);
}

void CMainFrame::JumpToDvbChannel(int channel) {
  const CAppSettings* settings = AfxGetAppSettings();
  if (settings && settings->LastChannel != channel) TuneDvbChannelFromCommand(channel);
}

void CMainFrame::OnUpdateTunerScan(CCmdUI* pCmdUI) {
  pCmdUI->Enable(GetLoadState() == MediaLoadState::Loaded && m_playbackMode == PlaybackMode::DigitalTv);
}

LRESULT CMainFrame::OnDvbChannelFound(WPARAM, LPARAM line) {
  if (!m_pDvbCommandLineScan || !line) return 0;
  m_pDvbCommandLineScan->collector.ChannelFound(reinterpret_cast<LPCWSTR>(line));
  return 1;
}

LRESULT CMainFrame::OnDvbScanDone(WPARAM, LPARAM) {
  std::shared_ptr<DvbCommandLineScan> scan = std::move(m_pDvbCommandLineScan);
  if (!scan) return 0;
  CAppSettings* settings = AfxGetAppSettings();
  if (settings) scan->collector.Done(settings->m_DVBChannels, settings->LastChannel);
  PostMessage(WM_CLOSE);
  return 1;
}
