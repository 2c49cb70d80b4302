// Graph events on the window thread, the end of playback and what follows
// it, and the play, pause and stop commands.
#include <utility>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/SystemHelpers.h"
#include "mainwindow/MainFrm.h"
#include "platform/base/debugapi.h"
#include "platform/dshow/control.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/strmif.h"
#include "platform/power/power.h"
#include "platform/user/session.h"
#include "playback/FramePlaylist.h"

LRESULT CMainFrame::OnGraphNotifyMessage(WPARAM wParam, LPARAM lParam) { return OnGraphNotify(wParam, lParam); }

// Takes at most one event from the graph for each message. The zero timeout keeps GetEvent from
// waiting, so the window thread is not held up when the queue is empty.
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
  // Holds the event's code while it is handled and goes back to 0 after the switch, so each case
  // has to leave by break and not by return.
  m_nCurrentEventCode = code;
  // This releases any string or interface the parameters carry, so the cases below may use them
  // only as plain numbers. That holds for the video size and DVD events; a new case that needs an
  // object from its event must read it before this call.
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
      // GetDuration gives 0 when the length is unknown, and the test keeps that from overwriting a
      // duration the entry already has.
      if (REFERENCE_TIME duration = GetDuration(); duration > 0) Playlist().SetCurrentDuration(duration);
      m_cachedState = GetMediaState();
      OnPlaybackTimer();
      ReadKeyFrames();
      // A length learnt late (a growing file, a stream) brings its chapters.
      if (m_playbackMode == PlaybackMode::File) {
        SetupChapters();
        if (m_bSeekPreview) SyncPreviewVideoStream();
      } else if (m_playbackMode == PlaybackMode::Dvd) {
        SetupDVDChapters();
      }
      break;
    // While the media is still loading, only the cached state is refreshed.
    case EC_PAUSED:
      m_cachedState = GetMediaState();
      if (state == MediaLoadState::Loaded) UpdateAudioTrackInfo();
      break;
    case EC_STEP_COMPLETE:
      // The step shows its frame; the step back counts from the steps done.
      if (m_fFrameSteppingActive) ++m_nStepForwardCount;
      m_cachedState = GetMediaState();
      break;
    // param2 is 0 when the device is lost and 1 when it is back. The close command is posted, so
    // this handler finishes with the graph before the graph is taken down.
    case EC_DEVICE_LOST:
      m_cachedState = GetMediaState();
      // A tuner gone away ends its media.
      if (param2 == 0 && m_playbackMode == PlaybackMode::DigitalTv) PostMessage(WM_COMMAND, ID_FILE_CLOSE_AND_RESTORE);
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
    // These events leave the cached state as it was, unlike the default case.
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

// Decides what follows the end, and the first match wins: a finished frame step, the A-B repeat,
// the after-playback action, the next playlist entry, then the same file again. Without settings
// it acts as for one play with no looping.
void CMainFrame::OnEndOfStream() {
  CAppSettings* settings = AfxGetAppSettings();
  const ULONGLONG afterSwitches = settings ? settings->commandLineFlags & CLF_AFTERPLAYBACK_MASK : 0;
  const bool loop = settings && settings->Loop;
  const int loopNum = settings ? settings->LoopNum : 1;
  const int loopMode = settings ? settings->LoopMode : 1;
  bool switchNoted = false;
  // Played to its end, it starts from its beginning next time.
  StoreFilePosition(true);
  // Stepped to the end: the steps are over, the last frame stays.
  if (m_fFrameSteppingActive) {
    m_fFrameSteppingActive = false;
    m_nStepForwardCount = 0;
    if (m_pMC) m_pMC->Pause();
    m_cachedState = State_Paused;
    if (ATL::CComQIPtr<IBasicAudio> audio = m_pGB) audio->put_Volume(m_nVolumeBeforeFrameStepping);
    m_bEndOfStream = true;
    return;
  }
  // A loop counts when the whole list is through, or at the end of each entry when loopMode is 0.
  // With three entries, loopMode 1 and LoopNum 2, m_nLoops starting at 0 stays there for two
  // entries and becomes 1 after the third. That is still below 2, so playback goes on to the next
  // file.
  if (Playlist().GetCount() <= 1 || Playlist().IsAtLastEntry() || loopMode == 0) {
    ++m_nLoops;
    switchNoted = afterSwitches != 0;
  }
  // Tested before the after-playback actions, so a set repeat range goes on even when the loops
  // are used up or a switch asks for an action.
  if (m_abRepeat.IsSet() && m_pMS) {
    JumpToRepeatStart();
    return;
  }
  // A command line switch ends playback here even with Loop on, since switchNoted does not depend
  // on it.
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
  // m_bEndOfStream is not set on this path, so Play would not rewind by itself. The stop position
  // is left as it is.
  REFERENCE_TIME zero = 0;
  m_pMS->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  Play();
}

// Command line switches go before the AfterPlayback setting, and the first one that matches in the
// order below is the only one carried out. Actions that close or replace the media are posted, so
// they run after the graph event that led here has been handled.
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
    // Set before FinishAfterPlayback, which pauses only when it sees this flag, and kept so that
    // the next Play starts from the beginning. The bare ES_CONTINUOUS below drops this thread's
    // earlier request to keep the display on.
    m_bEndOfStream = true;
    ::SetThreadExecutionState(ES_CONTINUOUS);
    SendMessage(WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    FinishAfterPlayback(true, false);
    return;
  }
  constexpr std::pair<ULONGLONG, UINT> kPowerActions[] = {
      {CLF_STANDBY, WM_POWER_STANDBY}, {CLF_HIBERNATE, WM_POWER_HIBERNATE},
      {CLF_SHUTDOWN, WM_POWER_SHUTDOWN}, {CLF_LOGOFF, WM_POWER_LOGOFF}};
  // With several power switches set, the order of the table decides. PowerAction does the work
  // later.
  for (const auto& [flag, message] : kPowerActions) {
    if (!(flags & flag)) continue;
    PostMessage(message);
    return;
  }
  if (flags & CLF_LOCK) {
    m_bEndOfStream = true;
    ::LockWorkStation();
    FinishAfterPlayback(true, false);
    return;
  }
  if (flags & CLF_PLAYNEXT) {
    // settings cannot be null here, since flags would then be 0. The search may wrap round the
    // folder while loops remain: with m_nLoops 1 and LoopNum 3 it does, even if both options are
    // off.
    const bool wrap = settings->Loop || m_nLoops < settings->LoopNum || settings->LoopFolderOnPlayNextFile;
    if (OpenNextFileInFolder(true, wrap)) {
      PostMessage(WM_REOPEN);
      return;
    }
    m_bEndOfStream = true;
    FinishAfterPlayback(true, true);
    return;
  }
  // Null settings give action 0 and so the default case, which is why the cases below use settings
  // without a test.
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
        // With no further entry the media is stopped, and Stop also takes it back to its start.
        Stop();
        return;
      }
      // The next entry opens, and waits paused at its start.
      settings->commandLineFlags |= CLF_OPEN;
      PostMessage(WM_COMMAND, ID_NAVIGATE_SKIPFORWARD);
      // m_bEndOfStream is not set on this path, so this call is here for leaving full screen, not
      // for pausing the old media.
      FinishAfterPlayback(true, false);
      return;
    case 3:
      m_bEndOfStream = true;
      ::SetThreadExecutionState(ES_CONTINUOUS);
      PostMessage(WM_SYSCOMMAND, SC_MONITORPOWER, 2);
      FinishAfterPlayback(true, false);
      return;
    case 4:
      PostMessage(WM_COMMAND, ID_FILE_CLOSE_AND_RESTORE);
      return;
    case 5:
      // Exits only if the media is still open by now.
      if (GetLoadState() == MediaLoadState::Loaded) PostMessage(WM_COMMAND, ID_FILE_EXIT);
      return;
    default:
      break;
  }
  // The media stays open, paused at its end.
  m_bEndOfStream = true;
  FinishAfterPlayback(true, false);
}

// Pauses the media and shows the notice only if the caller has set m_bEndOfStream first;
// noMoreMedia alone does nothing. Leaving full screen does not depend on that flag.
void CMainFrame::FinishAfterPlayback(bool mayLeaveFullScreen, bool noMoreMedia) {
  if (m_bExitPending || m_bFrameClosing) return;
  if (m_bEndOfStream) {
    if (GetLoadState() == MediaLoadState::Loaded) Pause();
    if (noMoreMedia) ShowOsdMessage(L"No more media in the current folder.", 5000);
  }
  const CAppSettings* settings = AfxGetAppSettings();
  // Full screen can be the main window itself or a separate window, and either one counts.
  const bool fullScreen = m_fFullScreen || (m_pFullscreenWnd && m_pFullscreenWnd->GetSafeHwnd());
  if (mayLeaveFullScreen && fullScreen && settings && settings->ExitFullscreenAtTheEnd)
    SendMessage(WM_COMMAND, ID_VIEW_FULLSCREEN);
}

// Closes the media before the system call, then suspends, hibernates, shuts down or logs off
// according to the message.
void CMainFrame::PowerAction(UINT message) {
  // The media is closed first, its place kept.
  if (GetLoadState() != MediaLoadState::Closed) CloseMediaOrPostpone(false, false);
  CAppSettings* settings = AfxGetAppSettings();
  // The standby bit is known to be set, so the XOR clears it, and it sets CLF_CLOSE if that was
  // clear. After waking, the next end of playback then exits the program in place of sleeping
  // again. Hibernation is treated the same way below.
  if (settings && message == WM_POWER_STANDBY && (settings->commandLineFlags & CLF_STANDBY))
    settings->commandLineFlags ^= CLF_STANDBY | CLF_CLOSE;
  if (settings && message == WM_POWER_HIBERNATE && (settings->commandLineFlags & CLF_HIBERNATE))
    settings->commandLineFlags ^= CLF_HIBERNATE | CLF_CLOSE;
  // Windows refuses to suspend or shut down for a process that has not enabled this privilege, so
  // it has to come before the switch.
  EnableProcessPrivilege(L"SeShutdownPrivilege");
  switch (message) {
    case WM_POWER_STANDBY:
      ::SetSystemPowerState(TRUE, FALSE);
      break;
    case WM_POWER_HIBERNATE:
      ::SetSystemPowerState(FALSE, FALSE);
      break;
    case WM_POWER_SHUTDOWN:
      // Other programs are asked to close, never closed by force: their
      // unsaved work stays theirs to keep.
      ::InitiateSystemShutdownExW(nullptr, nullptr, 0, FALSE, FALSE,
                                  SHTDN_REASON_FLAG_PLANNED | SHTDN_REASON_MAJOR_APPLICATION |
                                      SHTDN_REASON_MINOR_MAINTENANCE);
      break;
    // Only programs that no longer respond are ended by force; the others can still object to the
    // logoff.
    case WM_POWER_LOGOFF:
      ::ExitWindowsEx(EWX_LOGOFF | EWX_FORCEIFHUNG, 0);
      break;
    default:
      break;
  }
}

// ------------------------------------------------------------ playback

int CMainFrame::GetMediaState() const {
  // Returns -1 when there is no graph control or the call fails, else 0 for stopped, 1 for paused
  // and 2 for running. The zero timeout means no waiting: during a change the graph reports the
  // state it is moving to.
  if (!m_pMC) return -1;
  OAFilterState state = -1;
  if (FAILED(m_pMC->GetState(0, &state))) return -1;
  return static_cast<int>(state);
}

REFERENCE_TIME CMainFrame::GetDuration() const {
  // In units of 100 ns, so one second is 10000000. 0 stands for no seeking interface or a failed
  // call.
  REFERENCE_TIME duration = 0;
  if (!m_pMS || FAILED(m_pMS->GetDuration(&duration))) return 0;
  return duration;
}

// Ends a frame step under way and puts back the volume saved before stepping. The step count is
// cleared even when no step is active.
void CMainFrame::CancelFrameStep() {
  if (m_fFrameSteppingActive) {
    m_fFrameSteppingActive = false;
    ATL::CComQIPtr<IVideoFrameStep> step;
    ATL::CComQIPtr<IBasicAudio> audio;
    {
      // Only the two interface queries need the lock; the calls on them run after it is released,
      // on references of their own.
      std::lock_guard lock(m_graphLock);
      step = m_pGB;
      audio = m_pGB;
    }
    if (step) step->CancelStep();
    if (audio) audio->put_Volume(m_nVolumeBeforeFrameStepping);
  }
  m_nStepForwardCount = 0;
}

// Does nothing until the media is loaded. After an end of playback it seeks to the start first,
// since running from the end would have nothing left to play; after an ordinary pause it goes on
// from where it was.
void CMainFrame::Play() {
  if (GetLoadState() != MediaLoadState::Loaded || !m_pMC) return;
  if (m_bEndOfStream && m_pMS) {
    REFERENCE_TIME zero = 0;
    m_pMS->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  }
  m_bEndOfStream = false;
  m_pMC->Run();
  // The cached state is the one asked for, set at once without waiting for the graph to reach it.
  // Pause and Stop do the same.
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
  // Stopping alone leaves the position where it was, so the seek is what makes the next Play start
  // from the beginning.
  if (m_pMS) {
    REFERENCE_TIME zero = 0;
    m_pMS->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  }
  m_cachedState = State_Stopped;
}

void CMainFrame::OnFileCloseMedia() { CloseMediaOrPostpone(false, false); }

// Posted, so the command handler returns before the window begins to close.
void CMainFrame::OnFileExit() { PostMessage(WM_CLOSE); }

// The folder is tried first, and the playlist moves only when that gives nothing. MoveNext comes
// before the close, so at the last entry the open media is left alone.
void CMainFrame::OnNavigateNextFile() {
  if (NavigateFileInFolder(true)) return;
  if (!Playlist().MoveNext()) return;
  if (!CloseMediaBeforeOpen()) return;
  OpenCurrentEntry(0);
}
