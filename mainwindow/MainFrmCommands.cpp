// The main window's transport and rate commands: Play, Pause, Play/Pause and
// Stop with their shared enable and check rule, and the rate steps, presets
// and reset worked out by the step rules of PlaybackSteps.
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "dialogs/LcdDisplay.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/PlaybackSteps.h"
#include "playback/FramePlaylist.h"

// The on-top modes that follow playback are applied after every change of it.
void CMainFrame::ApplyStoredOnTop() {
  if (const CAppSettings* settings = AfxGetAppSettings()) SetAlwaysOnTop(settings->OnTop);
}

// ------------------------------------------------------------ play, pause, stop

void CMainFrame::OnPlayPlay() {
  const MediaLoadState state = GetLoadState();
  if (state == MediaLoadState::Closed) {
    // Nothing open: the playlist's current entry is opened, and plays.
    if (Playlist().GetCount() > 0) PostMessage(WM_REOPEN);
    return;
  }
  if (state != MediaLoadState::Loaded) return;
  m_pausedForModeChange = false;
  CancelFrameStep();
  if (m_playbackMode == PlaybackMode::File) {
    // At the end of the stream playback starts over from the beginning.
    if (m_bEndOfStream) SendMessage(WM_COMMAND, ID_PLAY_STOP);
    if (m_pMS && FAILED(m_pMS->SetRate(m_playbackRate))) m_playbackRate = 1.0;
  }
  // Television plays on from the stored channel, tuned again.
  if (m_playbackMode == PlaybackMode::DigitalTv)
    if (const CAppSettings* settings = AfxGetAppSettings()) SetChannel(settings->LastChannel);
  Play();
  ShowLcdPlayState(L"Playing", qmv::dialogs::LcdDisplayManager::Playing);
  SendPlayStateToApi(0);
  ApplyStoredOnTop();
  SyncTransportStatus();
  UpdateThumbarButton(0);
}

void CMainFrame::OnPlayPause() {
  if (!IsLoaded(*this)) return;
  if (m_playbackMode == PlaybackMode::DigitalTv) return;  // live television is never paused
  CancelFrameStep();
  Pause();
  ShowLcdPlayState(L"Paused", qmv::dialogs::LcdDisplayManager::Paused);
  SendPlayStateToApi(1);
  ApplyStoredOnTop();
  SyncTransportStatus();
  UpdateThumbarButton(1);
}

void CMainFrame::OnPlayPlayPause() {
  const MediaLoadState state = GetLoadState();
  if (state == MediaLoadState::Loaded) {
    const int graphState = GetMediaState();
    if (graphState == State_Running)
      PostMessage(WM_COMMAND, ID_PLAY_PAUSE);
    else if (graphState == State_Stopped || graphState == State_Paused)
      PostMessage(WM_COMMAND, ID_PLAY_PLAY);
  } else if (state == MediaLoadState::Closed && Playlist().GetCount() > 0) {
    PostMessage(WM_COMMAND, ID_PLAY_PLAY);
  }
}

void CMainFrame::OnPlayStop() { StopPlayback(false); }

void CMainFrame::StopPlayback(bool keepPosition) {
  m_pausedForModeChange = false;
  // A stop the user sees is said on the keyboard display; the stop at the
  // end of the stream, on the way to the next file, is not.
  const bool said = IsLoaded(*this) && !keepPosition && !m_bEndOfStream;
  if (IsLoaded(*this)) {
    CancelFrameStep();
    if (keepPosition) {
      if (m_pMC) m_pMC->Stop();
      m_cachedState = State_Stopped;
    } else {
      Stop();
    }
    // A stop ends a changed rate, except the stop that belongs to the end of
    // the stream, which keeps it for the next file.
    if (!m_bEndOfStream) m_playbackRate = 1.0;
  }
  ShowLcdPlayState(said ? L"Stopped" : nullptr, qmv::dialogs::LcdDisplayManager::Stopped);
  SendPlayStateToApi(2);
  m_nLoops = 0;
  m_bEndOfStream = false;
  ApplyStoredOnTop();
  SyncTransportStatus();
  UpdateThumbarButton(2);
}

void CMainFrame::OnUpdatePlayPauseStop(CCmdUI* pCmdUI) {
  const UINT id = pCmdUI->m_nID;
  const MediaLoadState state = GetLoadState();
  if (state == MediaLoadState::Loaded) {
    const int graphState = GetMediaState();
    bool check = false;
    switch (id) {
      case ID_PLAY_PLAY:
        check = graphState == State_Running;
        break;
      case ID_PLAY_PAUSE:
        check = graphState == State_Paused;
        break;
      case ID_PLAY_STOP:
        check = graphState == State_Stopped;
        break;
      case ID_PLAY_PLAYPAUSE:
        check = graphState == State_Paused || graphState == State_Running;
        break;
      default:
        break;
    }
    pCmdUI->SetCheck(check);
    bool enable = graphState != -1;
    if (id == ID_PLAY_PAUSE && m_playbackMode == PlaybackMode::DigitalTv) enable = false;
    pCmdUI->Enable(enable);
    return;
  }
  pCmdUI->SetCheck(false);
  const bool canStart = state == MediaLoadState::Closed && Playlist().GetCount() > 0;
  pCmdUI->Enable(canStart && (id == ID_PLAY_PLAY || id == ID_PLAY_PLAYPAUSE));
}

// ------------------------------------------------------------ rate

void CMainFrame::SetPlaybackRate(double rate) {
  if (!IsLoaded(*this) || m_playbackMode != PlaybackMode::File) return;
  if (GetMediaState() != State_Running) SendMessage(WM_COMMAND, ID_PLAY_PLAY);
  if (!m_pMS || FAILED(m_pMS->SetRate(rate))) return;
  m_playbackRate = rate;
}

void CMainFrame::OnPlayChangeRate(UINT nID) {
  // An analogue tuner steps its channel instead.
  if (IsLoaded(*this) && m_playbackMode == PlaybackMode::Capture) {
    StepTunerChannel(nID == ID_PLAY_INCRATE);
    return;
  }
  if (!IsLoaded(*this) || m_playbackMode != PlaybackMode::File) return;
  CAppSettings* settings = AfxGetAppSettings();
  const int speedStep = settings ? settings->SpeedStep : 0;
  SetPlaybackRate(mainwindow::NextFileRate(m_playbackRate, speedStep, nID == ID_PLAY_INCRATE));
}

void CMainFrame::OnUpdatePlayChangeRate(CCmdUI* pCmdUI) {
  if (IsLoaded(*this) && m_playbackMode == PlaybackMode::Capture) {
    pCmdUI->Enable(CanStepTunerChannel());
    return;
  }
  bool enable = IsLoaded(*this) && m_playbackMode == PlaybackMode::File;
  if (pCmdUI->m_nID == ID_PLAY_DECRATE)
    enable = enable && mainwindow::CanDecreaseRate(m_playbackRate, false);
  else
    enable = enable && mainwindow::CanIncreaseRate(m_playbackRate);
  pCmdUI->Enable(enable);
}

void CMainFrame::OnPlayResetRate() {
  if (!IsLoaded(*this)) return;
  if (GetMediaState() != State_Running) SendMessage(WM_COMMAND, ID_PLAY_PLAY);
  if (m_playbackMode != PlaybackMode::File || !m_pMS || FAILED(m_pMS->SetRate(1.0))) return;
  m_playbackRate = 1.0;
}

void CMainFrame::OnUpdatePlayResetRate(CCmdUI* pCmdUI) { pCmdUI->Enable(IsLoaded(*this)); }

void CMainFrame::OnPlayRatePreset(UINT nID) {
  if (!IsLoaded(*this) || m_playbackMode != PlaybackMode::File) return;
  if (const auto rate = mainwindow::PresetRate(static_cast<int>(nID), false, 0.0)) SetPlaybackRate(*rate);
}

void CMainFrame::OnUpdatePlayRatePreset(CCmdUI* pCmdUI) {
  const int id = static_cast<int>(pCmdUI->m_nID);
  const bool file = IsLoaded(*this) && m_playbackMode == PlaybackMode::File;
  const bool known = mainwindow::PresetRate(id, false, 0.0).has_value();
  pCmdUI->Enable(file && known);
  pCmdUI->SetRadio(file && mainwindow::PresetChecked(id, false, m_playbackRate, 0.0));
}
