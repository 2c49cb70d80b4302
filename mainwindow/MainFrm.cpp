// The main window's shell: creation, the message map, closing and
// destruction, the command-line hand-over, deferred actions and scopes, and
// the commands of the matrix button, the equalizer and the lyrics.
#include "mainwindow/MainFrm.h"

#include "app/AppSettings.h"
#include "app/Edition.h"
#include "app/SingleInstance.h"
#include "app/VendrakeApp.h"
#include "graph/GraphThread.h"
#include "mainwindow/ChildView.h"
#include "options/OptionsHost.h"
#include "panels/WindowTimers.h"
#include "platform/base/debugapi.h"
#include "platform/base/winbase.h"
#include "platform/dshow/evcode.h"
#include "platform/mfc/afxdlgs.h"
#include "platform/threads/synchapi.h"
#include "platform/user/session.h"
#include "playback/FramePlaylist.h"
#include "routing/ArtView.h"
#include "routing/EqualizerCommands.h"
#include "routing/EqualizerDialog.h"
#include "routing/LyricsLoader.h"
#include "routing/MatrixCommands.h"

namespace {

// The video view's questions, answered from the frame.
class CFrameArtOwner : public IArtViewOwner {
 public:
  explicit CFrameArtOwner(CMainFrame* frame) : m_frame(frame) {}
  MediaLoadState ArtViewLoadState() const override { return m_frame->GetLoadState(); }
  bool ArtViewAudioOnly() const override { return m_frame->m_fAudioOnly; }
  bool ArtViewFullscreenOpen() const override {
    return m_frame->m_pFullscreenWnd && m_frame->m_pFullscreenWnd->GetSafeHwnd();
  }
  bool ArtViewPlaysFile() const override { return m_frame->m_playbackMode == PlaybackMode::File; }
  // The lyrics pane came or went under the picture.
  void ArtViewLayoutVideo() override { m_frame->MoveVideoWindow(); }

 private:
  CMainFrame* m_frame;
};

bool IsFileLoaded(const CMainFrame& frame) {
  return frame.GetLoadState() == MediaLoadState::Loaded && frame.m_playbackMode == PlaybackMode::File;
}

}  // namespace

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_TIMER()
ON_WM_COPYDATA()
ON_WM_HSCROLL()
ON_MESSAGE(CMainFrame::WM_RUNDEFERRED, &CMainFrame::OnRunDeferredActions)
ON_MESSAGE(CMainFrame::WM_POSTOPEN, &CMainFrame::OnPostOpenMessage)
ON_MESSAGE(CMainFrame::WM_OPENFAILED, &CMainFrame::OnOpenFailedMessage)
ON_MESSAGE(CMainFrame::WM_GRAPHNOTIFY, &CMainFrame::OnGraphNotifyMessage)
ON_MESSAGE(CMainFrame::WM_REOPEN, &CMainFrame::OnReopenMessage)
ON_MESSAGE(CMainFrame::WM_POWER_STANDBY, &CMainFrame::OnPowerStandby)
ON_MESSAGE(CMainFrame::WM_POWER_HIBERNATE, &CMainFrame::OnPowerHibernate)
ON_MESSAGE(CMainFrame::WM_POWER_SHUTDOWN, &CMainFrame::OnPowerShutdown)
ON_MESSAGE(CMainFrame::WM_POWER_LOGOFF, &CMainFrame::OnPowerLogOff)
ON_MESSAGE(CMainFrame::WM_APPLYCOMMANDLINES, &CMainFrame::OnApplyQueuedCommandLines)
ON_MESSAGE(CMainFrame::WM_SAVESETTINGS, &CMainFrame::OnSaveSettingsMessage)
ON_COMMAND(ID_PLAYER_MATRIX, &CMainFrame::OnMatrixButton)
ON_UPDATE_COMMAND_UI(ID_PLAYER_MATRIX, &CMainFrame::OnUpdateMatrixButton)
ON_COMMAND(ID_VIEW_EQUALIZER, &CMainFrame::OnEqualizer)
ON_COMMAND(ID_VIEW_LYRICS_PANEL, &CMainFrame::OnLyricsPanel)
ON_UPDATE_COMMAND_UI(ID_VIEW_LYRICS_PANEL, &CMainFrame::OnUpdateLyricsPanel)
ON_COMMAND(ID_FILE_LOAD_LYRICS, &CMainFrame::OnLoadLyrics)
ON_COMMAND(ID_FILE_RELOAD_LYRICS, &CMainFrame::OnReloadLyrics)
ON_COMMAND(ID_FILE_CLOSEMEDIA, &CMainFrame::OnFileCloseMedia)
ON_COMMAND(ID_FILE_EXIT, &CMainFrame::OnFileExit)
ON_COMMAND(ID_PLAY_PLAY, &CMainFrame::OnPlayPlay)
ON_COMMAND(ID_PLAY_PAUSE, &CMainFrame::OnPlayPause)
ON_COMMAND(ID_PLAY_PLAYPAUSE, &CMainFrame::OnPlayPlayPause)
ON_COMMAND(ID_PLAY_STOP, &CMainFrame::OnPlayStop)
ON_COMMAND(ID_NAVIGATE_SKIPFORWARDFILE, &CMainFrame::OnNavigateNextFile)
ON_UPDATE_COMMAND_UI(ID_STATUS_TEXT_PANE, &CMainFrame::OnUpdateStatusLine)
ON_MESSAGE(CMainFrame::WM_PRESENTER_RELAYOUT, &CMainFrame::OnPresenterRelayout)
ON_MESSAGE(CMainFrame::WM_PRESENTER_RESET, &CMainFrame::OnPresenterResetRequest)
ON_MESSAGE(CMainFrame::WM_RENDERER_OSD_MODE, &CMainFrame::OnMessageRendererOsdMode)
ON_REGISTERED_MESSAGE(CMainFrame::s_apiIntegerMessage, &CMainFrame::OnApiIntegerMessage)
ON_COMMAND(CMainFrame::kMuteCommand, &CMainFrame::OnVolumeMute)
ON_COMMAND_RANGE(CMainFrame::kRepeatReset, CMainFrame::kRepeatMarkB, &CMainFrame::OnABRepeat)
ON_UPDATE_COMMAND_UI_RANGE(CMainFrame::kRepeatReset, CMainFrame::kRepeatMarkB, &CMainFrame::OnUpdateABRepeat)
ON_COMMAND_RANGE(CMainFrame::kSubtitleDelayDown, CMainFrame::kSubtitleDelayUp, &CMainFrame::OnSubtitleDelayStep)
ON_COMMAND_RANGE(CMainFrame::kMoveSubtitleDown, CMainFrame::kMoveSubtitleUp, &CMainFrame::OnMoveSubtitle)
ON_COMMAND_RANGE(CMainFrame::kSubtitleTextSmaller, CMainFrame::kSubtitleTextLarger, &CMainFrame::OnSubtitleTextSize)
#include "mainwindow/MainFrmMenus.map.inc"
#include "mainwindow/MainFrmWindow.map.inc"
#include "mainwindow/MainFrmSnapshots.map.inc"
#include "mainwindow/MainFrmDvb.map.inc"
ON_MESSAGE(CMainFrame::WM_LOAD_DOWNLOADED_SUBTITLE, &CMainFrame::OnLoadDownloadedSubtitle)
ON_MESSAGE(CMainFrame::WM_GET_SUBTITLE_FOR_UPLOAD, &CMainFrame::OnGetSubtitleForUpload)
ON_MESSAGE(CMainFrame::WM_STREAMS_EXTRACTED, &CMainFrame::OnStreamsExtracted)
ON_COMMAND(ID_FILE_SUBTITLES_DOWNLOAD, &CMainFrame::OnFileSubtitlesDownload)
ON_UPDATE_COMMAND_UI(ID_FILE_SUBTITLES_DOWNLOAD, &CMainFrame::OnUpdateFileSubtitlesDownload)
END_MESSAGE_MAP()

CMainFrame::CMainFrame() : m_pPlaylist(std::make_unique<CHeadlessPlaylist>()) {
  m_evOpenPrivateFinished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_evClosePrivateFinished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CMainFrame::~CMainFrame() {
  if (m_pGraphThread) StopGraphThread();
  // The on-screen display keeps a timer on the video view: it goes first.
  m_pOsd.reset();
  m_pFullscreenObject.reset();  // its window reports its end to the mouse handling
  if (m_pVideoView && m_pVideoView->GetSafeHwnd()) m_pVideoView->DestroyWindow();
  m_pVideoView.reset();
  ::CloseHandle(m_evOpenPrivateFinished);
  ::CloseHandle(m_evClosePrivateFinished);
}

bool CMainFrame::CreateMainWindow(bool visible) {
  if (!RegisterMainWindowClass()) return false;
  const DWORD style = WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0);
  if (!CreateEx(0, MainWindowClass(), CurrentEdition().programName, style, CW_USEDEFAULT, CW_USEDEFAULT, 640, 480,
                nullptr, nullptr))
    return false;
  // The first size is 640 x 480 at 96 DPI: as large to the eye on a monitor
  // of any DPI, until the remembered placement takes over.
  if (const UINT dpi = ::GetDpiForWindow(GetSafeHwnd()); dpi > 96) {
    const int width = ::MulDiv(640, static_cast<int>(dpi), 96);
    const int height = ::MulDiv(480, static_cast<int>(dpi), 96);
    SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return StartGraphThread() != nullptr;
}

int CMainFrame::OnCreate(LPCREATESTRUCT lpcs) {
  if (CFrameWnd::OnCreate(lpcs) == -1) return -1;
  InstallVideoPresenters();
  RegisterAsDropTarget();
  m_pArtOwner = std::make_unique<CFrameArtOwner>(this);
  m_pVideoView = std::make_unique<CChildView>(m_pArtOwner.get(), this);
  CRect client;
  GetClientRect(&client);
  if (!m_pVideoView->CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, client, this, AFX_IDW_PANE_FIRST)) return -1;
  CreateOsd();
  if (!CreateBars()) return -1;
  CreatePreviewWindow();
  if (!CreateSubresyncPanel()) return -1;
  if (!CreatePlaylistPanel()) return -1;
  if (!CreateEditListPanel()) return -1;
  // A program without the capture dialog's template has no capture panel;
  // capture still opens and previews without it.
  if (!CreateCapturePanel()) ::OutputDebugStringW(L"CMainFrame::OnCreate - no capture panel\n");
  if (!CreateNavigationPanel()) ::OutputDebugStringW(L"CMainFrame::OnCreate - no navigation panel\n");
  m_pTimerPool = std::make_unique<TimerPool>(this, kFirstPoolTimer, kPoolTimerCount);
  LoadShaderChains();
  m_positionTimerInterval = PositionTimerInterval();
  SetTimer(kPlaybackTimer, m_positionTimerInterval, nullptr);
  SetTimer(kStatusTimer, 500, nullptr);
  SetTimer(kStatisticsTimer, 1000, nullptr);
  CreateMenusAndCommands();
  InstallOptionsFrameHooks();
  CreateOnlineSubtitles();
  if (const CAppSettings* settings = AfxGetAppSettings(); settings && settings->TrayIcon) ShowTrayIcon(true);
  StartWebServerFromCommandLine();
  // Locking the workstation pauses a film.
  ::WTSRegisterSessionNotification(GetSafeHwnd(), NOTIFY_FOR_THIS_SESSION);
  if (IsSecondEdition()) SetDialogThemingSlot(&m_dialogThemingSlot);
  return 0;
}

void CMainFrame::OnClose() {
  // Inside an open, a close or a graph event the window stays until the
  // scope is left; the close then comes again.
  if (m_nestingDepth > 0) {
    m_bCloseRequested = true;
    // An options sheet up over the window is cancelled: the close goes on
    // once its loop is left.
    CancelOptionsSheet();
    return;
  }
  m_bExitPending = true;
  SendApiNotification(0x5000000B, CStringW());  // the client hears the player goes
  const MediaLoadState state = GetLoadState();
  if (state == MediaLoadState::Loaded || state == MediaLoadState::Loading || state == MediaLoadState::Failing)
    CloseMedia(false, false);
  SavePlaylistPanelState();
  if (CAppSettings* settings = AfxGetAppSettings()) settings->SaveSettings(false);
  // From here on the window only goes: nothing reopens, activates or resizes it.
  if (CVendrakeApp* app = AfxGetVendrakeApp()) app->m_bClosing = true;
  CFrameWnd::OnClose();
}

void CMainFrame::OnDestroy() {
  m_bFrameClosing = true;
  if (IsSecondEdition()) SetDialogThemingSlot(nullptr);
  RemoveOptionsFrameHooks();
  StopWebServer();
  // The subtitle workers send to this window and the results window: they
  // end while both still take messages.
  DestroyOnlineSubtitles();
  ShowTrayIcon(false);
  ::WTSUnRegisterSessionNotification(GetSafeHwnd());
  m_dropTarget.Revoke();
  KillTimer(kPlaybackTimer);
  KillTimer(kStatusTimer);
  KillTimer(kStatisticsTimer);
  KillTimer(kUnloadTimer);
  KillTimer(kDelayedSeekTimer);
  m_pShaders.reset();  // its pending report is the pool's
  m_pTimerPool.reset();
  if (GetLoadState() != MediaLoadState::Closed) {
    // Destroyed without OnClose (the application ends): nothing plays on.
    m_bExitPending = true;
    CloseMedia(false, true);
  }
  DestroyFullscreenWindow();
  if (m_pGraphThread) StopGraphThread();
  ReleaseFrameMenus();
  // The window destroys its menu bar: the themed object only lets go of it.
  if (m_mainMenu && m_mainMenu->GetSafeHmenu() == ::GetMenu(GetSafeHwnd())) m_mainMenu->Detach();
  CFrameWnd::OnDestroy();
}

// ------------------------------------------------------------ deferred actions and scopes

CMainFrame::Scope::Scope(CMainFrame& frame) : m_frame(frame) { ++m_frame.m_nestingDepth; }

CMainFrame::Scope::~Scope() { m_frame.LeaveScope(); }

void CMainFrame::LeaveScope() {
  if (--m_nestingDepth <= 0) {
    m_nestingDepth = 0;
    PostDeferredIfAny();
  }
}

void CMainFrame::PostDeferredIfAny() {
  if (m_nestingDepth > 0 || m_bFrameClosing || !GetSafeHwnd()) return;
  if (!m_deferred.empty() || m_bCloseRequested) PostMessage(WM_RUNDEFERRED);
}

void CMainFrame::DeferAction(DeferredKind kind, std::function<void()> action) {
  m_deferred.emplace_back(kind, std::move(action));
}

LRESULT CMainFrame::OnRunDeferredActions(WPARAM, LPARAM) {
  if (m_nestingDepth > 0) return 0;  // the scope's end posts again
  auto queue = std::move(m_deferred);
  m_deferred.clear();
  // Of the opens and closes only the last one counts: it is what the user
  // asked for most recently. Other actions run in their order.
  size_t lastMedia = queue.size();
  for (size_t i = 0; i < queue.size(); ++i)
    if (queue[i].first != DeferredKind::Other) lastMedia = i;
  for (size_t i = 0; i < queue.size(); ++i) {
    if (queue[i].first != DeferredKind::Other && i != lastMedia) continue;
    queue[i].second();
  }
  if (m_bCloseRequested && m_nestingDepth == 0) {
    m_bCloseRequested = false;
    PostMessage(WM_CLOSE);
  }
  return 0;
}

LRESULT CMainFrame::OnSaveSettingsMessage(WPARAM, LPARAM) {
  MSG queued;
  // One save for a burst of requests.
  if (::PeekMessageW(&queued, GetSafeHwnd(), WM_SAVESETTINGS, WM_SAVESETTINGS, PM_NOREMOVE)) return 0;
  if (CAppSettings* settings = AfxGetAppSettings()) settings->SaveSettings(false);
  return 0;
}

// ------------------------------------------------------------ graph thread

CGraphThread* CMainFrame::StartGraphThread() {
  auto* thread = static_cast<CGraphThread*>(AfxBeginThread(RUNTIME_CLASS(CGraphThread), THREAD_PRIORITY_NORMAL, 0, 0));
  if (thread) thread->m_pMainFrame = this;
  m_pGraphThread = thread;
  return thread;
}

bool CMainFrame::StopGraphThread(DWORD waitMs) {
  CGraphThread* thread = m_pGraphThread;
  if (!thread) return true;
  m_pGraphThread = nullptr;
  // The thread sets the event through this address; it lives on the heap so
  // that a thread answering after the wait has given up finds it still there.
  auto* done = new HANDLE(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  bool posted = *done && thread->PostThreadMessage(CGraphThread::TM_EXIT, 0, reinterpret_cast<LPARAM>(done));
  bool ok = posted && ::WaitForSingleObject(*done, waitMs) == WAIT_OBJECT_0;
  if (!ok) ::OutputDebugStringW(L"CMainFrame::OnDestroy - graph thread did not end in time\n");
  // Threads cannot be ended from outside here; a thread still busy keeps
  // the event (and its address) for whenever it answers.
  if (ok || !posted) {
    if (*done) ::CloseHandle(*done);
    delete done;
  }
  return ok;
}

// ------------------------------------------------------------ playlist

IFramePlaylist& CMainFrame::Playlist() { return *m_pPlaylist; }

void CMainFrame::SetPlaylist(std::unique_ptr<IFramePlaylist> playlist) {
  m_pPlaylist = playlist ? std::move(playlist) : std::make_unique<CHeadlessPlaylist>();
}

CStringW CMainFrame::GetCurrentFileName() const {
  if (!m_pCurrentEntry || m_pCurrentEntry->fileNames.empty()) return CStringW();
  return m_pCurrentEntry->fileNames.front();
}

REFERENCE_TIME CMainFrame::GetPlaybackPosition() const {
  ATL::CComQIPtr<IMediaSeeking> seeking(m_pGB);
  REFERENCE_TIME position = 0;
  if (!seeking || FAILED(seeking->GetCurrentPosition(&position))) return 0;
  return position;
}

void CMainFrame::OnMediaOpened() {
  m_lastOpenedFile = GetCurrentFileName();
  ApplyEqualizerSettings();
  if (m_pVideoView) m_pVideoView->LookUpLyrics(GetCurrentFileName(), m_pGB);
  UpdateTransportControls();
  // Loaded: bars hidden in full screen stay hidden until asked for.
  UpdateAutoHide();
  SearchSubtitlesAfterOpen();
}

void CMainFrame::OnGraphEvent(long code, LONG_PTR param1, LONG_PTR) {
  if (code != EC_VIDEO_SIZE_CHANGED) return;
  const bool wasAudioOnly = m_fAudioOnly;
  const int width = LOWORD(param1), height = HIWORD(param1);
  m_fAudioOnly = width == 0 || height == 0;
  ApplyEqualizerSettings();
  AutoZoomVideoWindow(wasAudioOnly);
  {
    // The pictures' size as the renderer now shows them (a broadcast's
    // change mid-stream, or the first picture differing from the type).
    std::lock_guard lock(m_graphLock);
    m_videoSizeText.Format(L"%dx%d", width, height);
  }
  if (GetLoadState() == MediaLoadState::Loaded) {
    UpdateHardwareDecoderInfo();
    DetectVideoFormatName();
  }
}

// ------------------------------------------------------------ matrix

bool CMainFrame::IsMatrixRouteAvailable() const { return IsMatrixRouteAvailableForItem(GetCurrentFileName()); }

void CMainFrame::SetMatrixModeForCurrentItem(int code) {
  if (!IsMatrixRouteAvailable()) return;
  const CStringW fileName = GetCurrentFileName();
  const bool loaded = GetLoadState() == MediaLoadState::Loaded;
  if (fileName.GetLength() >= 4 && fileName.Right(4).CompareNoCase(L".cda") == 0) {
    if (ApplyCdMatrixChoice(fileName, code)) OpenCurrentEntry(loaded ? GetPlaybackPosition() : 0, {}, false);
    return;
  }
  // The playlist's part: only while the entry plays, for the album track
  // that is playing.
  if (!loaded) return;
  if (ApplyTrackMatrixChoice(m_pCurrentEntry->cueSheet, fileName, m_pCurrentEntry->albumTrack, code))
    OpenCurrentEntry(GetPlaybackPosition(), {}, false);
}

void CMainFrame::OnMatrixButton() { SetMatrixModeForCurrentItem(0); }

void CMainFrame::OnUpdateMatrixButton(CCmdUI* pCmdUI) {
  pCmdUI->Enable(GetLoadState() == MediaLoadState::Loaded && IsMatrixRouteAvailable());
}

// ------------------------------------------------------------ equalizer

void CMainFrame::ApplyEqualizerSettings() { ::ApplyEqualizerSettings(m_pGB, m_fAudioOnly); }

CStringW CMainFrame::GetEqualizerStatusText() const {
  return EqualizerStatusText(m_pGB, GetLoadState() == MediaLoadState::Loaded);
}

void CMainFrame::OnEqualizer() {
  Scope modal(*this);
  CQmvSenqEqualizerDlg dialog(
      this, [this] { ApplyEqualizerSettings(); }, [this] { return GetEqualizerStatusText(); });
  dialog.DoModal();
}

// ------------------------------------------------------------ lyrics

void CMainFrame::OnLyricsPanel() {
  if (m_pVideoView) m_pVideoView->SetLyricsVisible();
}

void CMainFrame::OnUpdateLyricsPanel(CCmdUI* pCmdUI) {
  pCmdUI->Enable(TRUE);
  pCmdUI->SetCheck(m_pVideoView && m_pVideoView->IsLyricsVisible());
}

void CMainFrame::OnLoadLyrics() {
  if (!IsFileLoaded(*this) || !m_pVideoView) return;
  CFileDialog dialog(TRUE, L"lrc", nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR,
                     L"Lyrics (*.lrc;*.srt;*.txt)|*.lrc;*.srt;*.txt|All files (*.*)|*.*||", this);
  Scope modal(*this);
  if (dialog.DoModal() != IDOK) return;
  const CStringW path(dialog.GetPathName());
  LyricsDocument lyrics;
  if (!LoadLyricsFile(path, lyrics)) {
    AfxMessageBox(L"No readable lyrics were found in this file.", MB_ICONINFORMATION);
    return;
  }
  m_pVideoView->SetLyrics(lyrics, path);
}

void CMainFrame::OnReloadLyrics() {
  if (!IsFileLoaded(*this) || !m_pVideoView) return;
  m_pVideoView->LookUpLyrics(GetCurrentFileName(), m_pGB);
}
