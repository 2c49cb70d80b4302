// Graph events on the window thread, the end of playback and what follows
// it, and the play, pause and stop commands.
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "mainwindow/MainFrm.h"
#include "platform/base/debugapi.h"
#include "platform/dshow/evcode.h"
#include "platform/user/session.h"
#include "playback/FramePlaylist.h"

LRESULT CMainFrame::OnGraphNotifyMessage(WPARAM wParam, LPARAM lParam) { return OnGraphNotify(wParam, lParam); }

LRESULT CMainFrame::OnGraphNotify(WPARAM wParam, LPARAM lParam) {
  Scope scope(*this);
  if (wParam != 0) return 0;
  const MediaLoadState state = GetLoadState();
  // A message of an earlier graph, or one that came while the media is not
  // open, leaves its event where it is.
  if (m_bAbortRequested || !m_pME || lParam != reinterpret_cast<LPARAM>(static_cast<IMediaEventEx*>(m_pME)) ||
      (state != MediaLoadState::Loading && state != MediaLoadState::Loaded))
    return 0;
  LONG code = 0;
  LONG_PTR param1 = 0, param2 = 0;
  if (FAILED(m_pME->GetEvent(&code, &param1, &param2, 0))) return 0;
  m_nCurrentEventCode = code;
  const LRESULT result = m_pME->FreeEventParams(code, param1, param2);
  switch (code) {
    case EC_COMPLETE:
      m_cachedState = GetMediaState();
      OnEndOfStream();
      break;
    case EC_VIDEO_SIZE_CHANGED:
      OnGraphEvent(code, param1, param2);
      break;
    case EC_LENGTH_CHANGED:
      if (REFERENCE_TIME duration = GetDuration(); duration > 0) Playlist().SetCurrentDuration(duration);
      m_cachedState = GetMediaState();
      OnPlaybackTimer();
      ReadKeyFrames();
      if (m_bSeekPreview) SyncPreviewVideoStream();
      break;
    case EC_DVD_DOMAIN_CHANGE:
    case EC_DVD_TITLE_CHANGE:
    case EC_DVD_STILL_ON:
    case EC_DVD_STILL_OFF:
    case EC_DVD_BUTTON_CHANGE:
    case EC_DVD_CURRENT_HMSF_TIME:
    case EC_DVD_ERROR:
      OnDvdEvent(code, param1, param2);
      m_cachedState = GetMediaState();
      break;
    case EC_STREAM_ERROR_STOPPED:
    case EC_STREAM_ERROR_STILLPLAYING:
    case EC_CLOCK_CHANGED:
      break;
    default:
      m_cachedState = GetMediaState();
      break;
  }
  m_nCurrentEventCode = 0;
  return result;
}

void CMainFrame::OnEndOfStream() {
  CAppSettings* settings = AfxGetAppSettings();
  const ULONGLONG afterSwitches = settings ? settings->commandLineFlags & CLF_AFTERPLAYBACK_MASK : 0;
  const bool loop = settings && settings->Loop;
  const int loopNum = settings ? settings->LoopNum : 1;
  const int loopMode = settings ? settings->LoopMode : 1;
  bool switchNoted = false;
  if (Playlist().GetCount() <= 1 || Playlist().IsAtLastEntry() || loopMode == 0) {
    ++m_nLoops;
    switchNoted = afterSwitches != 0;
  }
  if (m_abRepeat.IsSet() && m_pMS) {
    JumpToRepeatStart();
    return;
  }
  if ((!loop && m_nLoops >= loopNum) || switchNoted) {
    DoAfterPlaybackActions();
    return;
  }
  if (Playlist().GetCount() > 1 && loopMode == 1) {
    PostMessage(WM_COMMAND, ID_NAVIGATE_SKIPFORWARDFILE);
    return;
  }
  // The one file again from its start.
  if (!m_pMS) return;
  REFERENCE_TIME zero = 0;
  m_pMS->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  Play();
}

void CMainFrame::DoAfterPlaybackActions() {
  CAppSettings* settings = AfxGetAppSettings();
  const ULONGLONG flags = settings ? settings->commandLineFlags : 0;
  if (flags & 0x400) return;
  // From here on the screen may go dark whatever is still running.
  m_afterPlaybackActionRun = true;
  if (flags & CLF_CLOSE) {
    PostMessage(WM_COMMAND, ID_FILE_EXIT);
    return;
  }
  if (flags & CLF_MONITOROFF) {
    m_bEndOfStream = true;
    ::SetThreadExecutionState(ES_CONTINUOUS);
    SendMessage(WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    if (GetLoadState() == MediaLoadState::Loaded) Pause();
    return;
  }
  if (flags & CLF_PLAYNEXT) {
    const bool wrap = settings->Loop || m_nLoops < settings->LoopNum || settings->LoopFolderOnPlayNextFile;
    if (OpenNextFileInFolder(true, wrap)) {
      PostMessage(WM_REOPEN);
      return;
    }
    m_bEndOfStream = true;
    if (GetLoadState() == MediaLoadState::Loaded) Pause();
    ShowStatusMessage(L"No more media in the current folder.", 5000);
    return;
  }
  const int action = settings ? settings->AfterPlayback : 0;
  switch (action) {
    case 1:
      // The next file of the folder, when the playlist holds only this one.
      if (Playlist().GetCount() <= 1 && OpenNextFileInFolder(true, settings->LoopFolderOnPlayNextFile))
        PostMessage(WM_REOPEN);
      else
        PostMessage(WM_COMMAND, ID_FILE_CLOSE_AND_RESTORE);
      return;
    case 2:
      if (Playlist().GetCount() < 2) {
        Stop();
        return;
      }
      break;
    case 3:
      m_bEndOfStream = true;
      ::SetThreadExecutionState(ES_CONTINUOUS);
      PostMessage(WM_SYSCOMMAND, SC_MONITORPOWER, 2);
      if (GetLoadState() == MediaLoadState::Loaded) Pause();
      return;
    case 4:
      PostMessage(WM_COMMAND, ID_FILE_CLOSE_AND_RESTORE);
      return;
    case 5:
      if (GetLoadState() == MediaLoadState::Loaded) PostMessage(WM_COMMAND, ID_FILE_EXIT);
      return;
    default:
      break;
  }
  // The media stays open, paused at its end.
  m_bEndOfStream = true;
  if (GetLoadState() == MediaLoadState::Loaded) Pause();
}

// ------------------------------------------------------------ playback

int CMainFrame::GetMediaState() const {
  if (!m_pMC) return -1;
  OAFilterState state = -1;
  if (FAILED(m_pMC->GetState(0, &state))) return -1;
  return static_cast<int>(state);
}

REFERENCE_TIME CMainFrame::GetDuration() const {
  REFERENCE_TIME duration = 0;
  if (!m_pMS || FAILED(m_pMS->GetDuration(&duration))) return 0;
  return duration;
}

void CMainFrame::Play() {
  if (GetLoadState() != MediaLoadState::Loaded || !m_pMC) return;
  if (m_bEndOfStream && m_pMS) {
    REFERENCE_TIME zero = 0;
    m_pMS->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  }
  m_bEndOfStream = false;
  m_pMC->Run();
  m_cachedState = State_Running;
}

void CMainFrame::Pause() {
  if (GetLoadState() != MediaLoadState::Loaded || !m_pMC) return;
  m_pMC->Pause();
  m_cachedState = State_Paused;
}

void CMainFrame::Stop() {
  if (GetLoadState() != MediaLoadState::Loaded || !m_pMC) return;
  m_pMC->Stop();
  if (m_pMS) {
    REFERENCE_TIME zero = 0;
    m_pMS->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  }
  m_cachedState = State_Stopped;
}

void CMainFrame::OnFileCloseMedia() { CloseMediaOrPostpone(false, false); }

void CMainFrame::OnFileExit() { PostMessage(WM_CLOSE); }

void CMainFrame::OnNavigateNextFile() {
  if (NavigateFileInFolder(true)) return;
  if (!Playlist().MoveNext()) return;
  if (!CloseMediaBeforeOpen()) return;
  OpenCurrentEntry(0);
}
