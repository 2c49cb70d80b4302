// The main window among the desktop's media controls: what plays, its
// status, rate, shuffle and repeat mode and its timeline go out through the
// transport-controls binding; the desktop's seek, repeat, shuffle and rate
// requests come back as messages. The keyboard display hears the title, the
// play state and the position at the same moments.
#include <algorithm>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "dialogs/LcdDisplay.h"
#include "dialogs/MediaTransportControls.h"
#include "mainwindow/MainFrm.h"
#include "platform/threads/sysinfoapi.h"

namespace {

MediaPlaybackAutoRepeatMode RepeatModeOf(const CAppSettings& settings) {
  // Loop overrides LoopMode: when it is off the mode is None whatever LoopMode holds.
  if (!settings.Loop) return MediaPlaybackAutoRepeatMode::None;
  return settings.LoopMode == 0 ? MediaPlaybackAutoRepeatMode::Track : MediaPlaybackAutoRepeatMode::List;
}

bool IsCapture(PlaybackMode mode) { return mode == PlaybackMode::Capture || mode == PlaybackMode::DigitalTv; }

// The name a file is shown by: its name without the folders.
CStringW DisplayNameOf(const CStringW& path) {
  // With no separator both searches give -1, so Mid(0) returns the whole string. With mixed ones
  // the later counts: "C:\a/b.mkv" gives "b.mkv".
  const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
  return path.Mid(slash + 1);
}

}  // namespace

// Deleting needs the complete type, which the include above supplies.
void CMainFrame::TransportControlsDelete::operator()(MediaTransportControls* controls) const { delete controls; }

MediaTransportControls* CMainFrame::TransportControls() {
  const CAppSettings* settings = AfxGetAppSettings();
  // Created on first use, once the window exists to receive the requests. Later calls do not look
  // at the setting again; they return the object for as long as it is active.
  if (!m_transportControls && settings && settings->UseSMTC && GetSafeHwnd()) {
    m_transportControls.reset(new MediaTransportControls());
    m_transportControls->Initialize(GetSafeHwnd());
  }
  // An inactive object is reported as null, so callers need just one test.
  return m_transportControls && m_transportControls->IsActive() ? m_transportControls.get() : nullptr;
}

void CMainFrame::LcdDelete::operator()(qmv::dialogs::LcdDisplayManager* lcd) const { delete lcd; }

qmv::dialogs::LcdDisplayManager* CMainFrame::Lcd() {
  const CAppSettings* settings = AfxGetAppSettings();
  // LcdSupport is read only at creation; a later change does not reach an existing display from
  // here.
  if (!m_lcd && settings && GetSafeHwnd()) m_lcd.reset(new qmv::dialogs::LcdDisplayManager(this, settings->LcdSupport));
  return m_lcd.get();
}

void CMainFrame::UpdateTransportControls() {
  const CStringW title = DisplayNameOf(GetCurrentFileName());
  // The keyboard display is served first, because the return below ends the function when the
  // desktop controls are not in use.
  if (qmv::dialogs::LcdDisplayManager* lcd = Lcd()) {
    lcd->SetMediaRange(0, std::max<REFERENCE_TIME>(GetDuration(), 0));
    lcd->SetMediaTitle(std::wstring(title.GetString()));
    // Opened media plays, as the desktop is told below.
    lcd->SetPlayState(qmv::dialogs::LcdDisplayManager::Playing);
  }
  MediaTransportControls* controls = TransportControls();
  const CAppSettings* settings = AfxGetAppSettings();
  if (!controls || !settings) return;
  controls->SetDisplay(m_fAudioOnly ? MediaPlaybackType::Music : MediaPlaybackType::Video, title, CStringW());
  controls->SetPlaybackStatus(MediaPlaybackStatus::Playing);
  controls->Update();
  controls->SetEnabled(true);
  controls->SetPlaybackRate(m_playbackRate);
  controls->SetShuffle(settings->ShufflePlaylistItems);
  controls->SetRepeatMode(RepeatModeOf(*settings));
  // Forced, so a newly opened file's timeline does not wait for the two-second limit.
  UpdateTransportControlsTimeline(true);
}

void CMainFrame::ReportRepeatToTransportControls() {
  const CAppSettings* settings = AfxGetAppSettings();
  // The member is tested directly, so reporting a change does not create the controls.
  if (settings && m_transportControls && m_transportControls->IsActive())
    m_transportControls->SetRepeatMode(RepeatModeOf(*settings));
}

void CMainFrame::UpdateTransportControlsTimeline(bool force) {
  // This stands ahead of the time limit, so the keyboard display gets the position on every call
  // while media is loaded.
  if (m_lcd && GetLoadState() == MediaLoadState::Loaded) m_lcd->SetMediaPos(m_timeDisplay.position);
  MediaTransportControls* controls =
      m_transportControls && m_transportControls->IsActive() ? m_transportControls.get() : nullptr;
  if (!controls) return;
  const ULONGLONG now = ::GetTickCount64();
  // Unforced updates need two seconds since the last one, loaded media and no capture: 1500 ms
  // after an update the call ends here. A forced call skips all three tests.
  if (!force &&
      (now - m_lastTimelineUpdate < 2000 || GetLoadState() != MediaLoadState::Loaded || IsCapture(m_playbackMode)))
    return;
  m_lastTimelineUpdate = now;
  // Straight after an open the bars have not been filled yet: the graph says.
  const REFERENCE_TIME duration = m_timeDisplay.duration > 0 ? m_timeDisplay.duration : GetDuration();
  // A stream without a duration has no timeline.
  if (duration > 0) controls->UpdateTimeline(duration, m_timeDisplay.position);
}

void CMainFrame::ShowLcdPlayState(const wchar_t* text, int state) {
  qmv::dialogs::LcdDisplayManager* lcd = Lcd();
  if (!lcd) return;
  if (text && *text) lcd->SetStatusMessage(text, 3000);
  lcd->SetPlayState(state);
}

void CMainFrame::SyncTransportStatus() {
  if (GetLoadState() != MediaLoadState::Loaded) return;
  const int state = GetMediaState();
  if (!m_transportControls || !m_transportControls->IsActive()) return;
  // Any state other than running or paused is reported as stopped.
  m_transportControls->SetPlaybackStatus(state == State_Running  ? MediaPlaybackStatus::Playing
                                         : state == State_Paused ? MediaPlaybackStatus::Paused
                                                                 : MediaPlaybackStatus::Stopped);
}

void CMainFrame::ClearTransportControls() {
  // Members are used instead of the creating getters, so closing a file does not bring up a
  // display or controls that were never needed.
  if (m_lcd) {
    m_lcd->SetMediaRange(0, 0);
    m_lcd->SetMediaPos(0);
    m_lcd->SetPlayState(qmv::dialogs::LcdDisplayManager::Stopped);
  }
  if (!m_transportControls || !m_transportControls->IsActive()) return;
  m_transportControls->SetPlaybackStatus(MediaPlaybackStatus::Closed);
  m_transportControls->SetEnabled(false);
  m_transportControls->ClearAll();
}

LRESULT CMainFrame::OnTransportSeekRequested(WPARAM, LPARAM) {
  // The message carries no position; it is read from the controls, and capture sources are left
  // out.
  if (m_transportControls && GetLoadState() == MediaLoadState::Loaded && !IsCapture(m_playbackMode))
    SeekToPositionThrottled(m_transportControls->GetRequestedPosition(), true);
  return 0;
}

LRESULT CMainFrame::OnTransportRepeatModeChanged(WPARAM mode, LPARAM) {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return 0;
  // The reverse of RepeatModeOf: 1 repeats the track (LoopMode 0) and 2 the list (LoopMode 1). Any
  // other value switches Loop off and leaves LoopMode as it was.
  if (mode == 1 || mode == 2) {
    settings->Loop = true;
    settings->LoopMode = mode == 2 ? 1 : 0;
  } else {
    settings->Loop = false;
  }
  // The loop count starts again, so repeats made under the former mode do not carry over.
  m_nLoops = 0;
  // The mode is sent back so that the desktop shows what the settings now hold.
  if (MediaTransportControls* controls = TransportControls()) controls->SetRepeatMode(RepeatModeOf(*settings));
  return 0;
}

LRESULT CMainFrame::OnTransportShuffleChanged(WPARAM requested, LPARAM) {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return 0;
  // Shuffling the playlist belongs to the playlist panel; the desktop is
  // told the state the player keeps.
  if (MediaTransportControls* controls = TransportControls()) controls->SetShuffle(settings->ShufflePlaylistItems);
  (void)requested;
  return 0;
}

LRESULT CMainFrame::OnTransportRateChanged(WPARAM, LPARAM) {
  if (m_transportControls && GetLoadState() == MediaLoadState::Loaded) {
    const double rate = m_transportControls->GetRequestedRate();
    // A rate of zero or below is ignored and the current rate stays.
    if (rate > 0) SetPlaybackRate(rate);
  }
  return 0;
}
