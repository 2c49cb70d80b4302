// The main window's timers: the position timer (seek bar, A-B repeat, the
// view's lyrics), the status timer (the live modes' time text), the
// statistics timer (keeping the display awake while
// video plays), the library unloading after a close, the delayed seek and
// the pool of one-shot timers.
#include <algorithm>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/ComModules.h"
#include "common/TimeFormat.h"
#include "mainwindow/MainFrm.h"
#include "panels/OSD.h"
#include "panels/PlayerStatusBar.h"
#include "panels/SubresyncBar.h"
#include "panels/WindowTimers.h"
#include "panels/playlist/PlayerPlaylistBar.h"
#include "platform/dshow/uuids.h"
#include "platform/user/session.h"
#include "platform/user/winuser.h"
#include "routing/ArtView.h"

void CMainFrame::OnTimer(UINT_PTR id) {
  Scope scope(*this);
  switch (id) {
    case kPlaybackTimer:
      OnPlaybackTimer();
      break;
    case kStatusTimer:
      OnStatusTimer();
      break;
    case kStatisticsTimer:
      OnStatisticsTimer();
      break;
    case kUnloadTimer:
      // Only while nothing is open; done once every unloadable library went.
      if (m_playbackMode == PlaybackMode::None && UnloadUnusedComModules()) KillTimer(kUnloadTimer);
      break;
    case kFullscreenCloakTimer:
      EndFullscreenCloak();
      break;
    case kDelayedSeekTimer: {
      KillTimer(kDelayedSeekTimer);
      REFERENCE_TIME target = 0;
      bool osd = false;
      if (m_seekThrottle.TakePending(&target, &osd)) SeekToPositionThrottled(target, osd);
      break;
    }
    case kSharedTimer:
      if (SharedTimer* shared = GetSharedTimer()) shared->Notify();
      break;
    default:
      if (m_pTimerPool && m_pTimerPool->Dispatch(id)) return;
      break;
  }
  CFrameWnd::OnTimer(id);
}

namespace {

// Shown by the controls, whether or not the window itself is on screen yet.
bool ShownByStyle(const CWnd* window) {
  return window && window->GetSafeHwnd() && (::GetWindowLongW(window->GetSafeHwnd(), GWL_STYLE) & WS_VISIBLE) != 0;
}

}  // namespace

UINT CMainFrame::PositionTimerInterval() const {
  constexpr UINT kFast = 40;
  // A disc, a device or a tuner tells its position only by this timer.
  if (m_playbackMode == PlaybackMode::Dvd || m_playbackMode == PlaybackMode::Capture ||
      m_playbackMode == PlaybackMode::DigitalTv)
    return kFast;
  if (CPlayerStatusBar* status = GetStatusBar(); ShownByStyle(status) && ShownByStyle(&status->TimeLabel()))
    return kFast;
  if (ShownByStyle(GetSubresyncBar())) return kFast;
  const CAppSettings* settings = AfxGetAppSettings();
  return settings ? static_cast<UINT>(std::clamp(settings->TimeRefreshInterval, 40, 500)) : kFast;
}

void CMainFrame::UpdatePositionTimerInterval(bool restart) {
  const UINT interval = PositionTimerInterval();
  if (interval == m_positionTimerInterval) return;
  m_positionTimerInterval = interval;
  if (restart && GetSafeHwnd()) {
    KillTimer(kPlaybackTimer);
    SetTimer(kPlaybackTimer, interval, nullptr);
  }
}

void CMainFrame::OnPlaybackTimer() {
  // The mode and what shows change without telling the timer: the next tick
  // takes the period they ask for.
  UpdatePositionTimerInterval(true);
  UpdatePositionDisplay();
  OnSubresyncTimer();
  // The bars follow in every state: they empty themselves when nothing is loaded.
  UpdateBarsOnTick();
  TrackSeekPreviewHover();
  UpdateTransportControlsTimeline(false);
  if (CPlayerStatusBar* status = GetStatusBar(); status && status->GetSafeHwnd()) {
    const CString text(GetStatusLineText());
    if (status->GetStatusMessage() != text) status->SetStatusMessage(text);
  }
}

void CMainFrame::UpdatePositionDisplay() {
  if (GetLoadState() != MediaLoadState::Loaded) return;
  ATL::CComQIPtr<IMediaSeeking> seeking(m_pGB);
  if (m_playbackMode == PlaybackMode::File && seeking) {
    const REFERENCE_TIME position = GetPlaybackPosition();
    REFERENCE_TIME duration = 0;
    if (FAILED(seeking->GetDuration(&duration))) duration = 0;
    const bool beforeA = m_abRepeat.positionA != 0 && position < m_abRepeat.positionA;
    const bool pastB = m_abRepeat.positionB != 0 && position >= m_abRepeat.positionB;
    if ((beforeA || pastB) && GetMediaState() != State_Stopped) {
      JumpToRepeatStart();
      return;
    }
    GUID format{};
    if (FAILED(seeking->GetTimeFormat(&format))) format = GUID{};
    m_timeDisplay.position = position;
    m_timeDisplay.duration = duration;
    m_timeDisplay.timeFormat = format;
    if (CPlayerPlaylistBar* bar = m_fAudioOnly ? GetPlaylistBar() : nullptr) bar->UpdateAlbumTrackPosition(position);
  }
  if (m_playbackMode == PlaybackMode::Dvd && m_pDVDI) {
    // The disc tells where it is in its title as a time code.
    DVD_PLAYBACK_LOCATION2 location{};
    if (SUCCEEDED(m_pDVDI->GetCurrentLocation(&location))) {
      const REFERENCE_TIME position = HmsfToReferenceTime(location.TimeCode, DvdTimeCodeRate(location.TimeCodeFlags));
      if (location.TitleNum != m_dvdTimerTitle || location.ChapterNum != m_dvdTimerChapter) {
        // A chapter seen for the first time started about now.
        m_dvdTimerTitle = location.TitleNum;
        m_dvdTimerChapter = location.ChapterNum;
        m_dvdChapterStartSeconds = static_cast<long>(location.TimeCode.bHours) * 3600 +
                                   static_cast<long>(location.TimeCode.bMinutes) * 60 + location.TimeCode.bSeconds;
      }
      if (m_abRepeat.positionB != 0 && position >= m_abRepeat.positionB && GetMediaState() != State_Stopped) {
        JumpToRepeatStart();
        return;
      }
      DVD_HMSF_TIMECODE total{};
      ULONG flags = 0;
      REFERENCE_TIME duration = 0;
      if (SUCCEEDED(m_pDVDI->GetTotalTitleTime(&total, &flags)))
        duration = HmsfToReferenceTime(total, DvdTimeCodeRate(flags));
      GUID format{};
      if (!seeking || FAILED(seeking->GetTimeFormat(&format))) format = GUID{};
      m_timeDisplay.position = position;
      m_timeDisplay.duration = duration;
      m_timeDisplay.timeFormat = format;
    }
  }
  if (m_playbackMode == PlaybackMode::Capture) {
    // Live: the position is how far a recording got; the duration stays as
    // the recording left it (none once one stopped).
    m_timeDisplay.position = CapturePosition();
    m_timeDisplay.timeFormat = TIME_FORMAT_MEDIA_TIME;
  }
  m_timeDisplay.hasDuration = m_timeDisplay.duration >= 1;
  m_statusInputs.duration = m_timeDisplay.duration;
  if (m_pVideoView) m_pVideoView->SetPlaybackPosition(m_timeDisplay.position);
}

void CMainFrame::OnStatusTimer() {
  if (GetLoadState() != MediaLoadState::Loaded) return;
  if (m_playbackMode == PlaybackMode::File || m_playbackMode == PlaybackMode::Dvd) {
    // The time the status bar shows goes on the screen too when the options
    // ask for it ("Display Current Time"), a second at a time, so that it
    // stays while it is told again and goes soon after it is switched off.
    const CAppSettings* settings = AfxGetAppSettings();
    CPlayerStatusBar* status = GetStatusBar();
    if (settings && settings->ShowCurrentTimeInOSD && status && status->GetSafeHwnd())
      if (COSD* osd = GetOsd()) osd->DisplayMessage(COSD::kTopLeft, status->GetTimeText(), 1000);
  }
  if (m_playbackMode == PlaybackMode::Capture) ShowCaptureStatusTime();
  if (m_playbackMode == PlaybackMode::DigitalTv) ShowDvbStatusTime();
}

void CMainFrame::OnStatisticsTimer() {
  UpdateStatisticsLines();
  if (GetLoadState() != MediaLoadState::Loaded) return;
  UpdateDvdInfoLines();
  // A remote-control client sees title and duration changes within a second.
  if (m_playbackMode == PlaybackMode::File) SendNowPlaying(false);
  const CAppSettings* settings = AfxGetAppSettings();
  // Video that plays keeps the display and the system awake.
  if (GetMediaState() != State_Running || m_fAudioOnly || !settings || !settings->PreventDisplaySleep) return;
  BOOL screenSaver = FALSE;
  if (::SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &screenSaver, 0) && screenSaver) {
    // Switching it off and on again starts its wait anew.
    ::SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDCHANGE);
    ::SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, screenSaver, nullptr, SPIF_SENDCHANGE);
  }
  ::SetThreadExecutionState(ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
}
