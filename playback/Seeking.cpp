// Seeks of the main window: the splitter's key frames, the throttle that
// merges bursts of interactive seeks, the seek itself and the A-B repeat
// jumps.
#include <algorithm>
#include <cmath>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/TimeFormat.h"
#include "mainwindow/MainFrm.h"
#include "platform/dshow/qnetwork.h"
#include "platform/dshow/uuids.h"
#include "platform/threads/sysinfoapi.h"

namespace {

int FastSeekMethod() {
  const CAppSettings* settings = AfxGetAppSettings();
  return settings ? settings->FastSeekMethod : 1;
}

// The first filter of the graph that keeps a key-frame index.
ATL::CComPtr<IKeyFrameInfo> FindKeyFrameInfo(IGraphBuilder* graph) {
  ATL::CComPtr<IEnumFilters> filters;
  if (!graph || FAILED(graph->EnumFilters(&filters)) || !filters) return nullptr;
  ATL::CComPtr<IBaseFilter> filter;
  while (filters->Next(1, &filter, nullptr) == S_OK) {
    ATL::CComQIPtr<IKeyFrameInfo> info(filter);
    filter.Release();
    if (info) return ATL::CComPtr<IKeyFrameInfo>(info);
  }
  return nullptr;
}

}  // namespace

void CMainFrame::ReadKeyFrames() {
  m_keyFrames.clear();
  ATL::CComPtr<IKeyFrameInfo> info = FindKeyFrameInfo(m_pGB);
  UINT count = 0;
  if (!info || info->GetKeyFrameCount(count) != S_OK || count < 2) return;
  m_keyFrames.resize(count);
  UINT read = count;
  if (FAILED(info->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, m_keyFrames.data(), read)) || read != count)
    m_keyFrames.clear();
}

bool CMainFrame::FindKeyFrame(REFERENCE_TIME target, REFERENCE_TIME low, REFERENCE_TIME high, bool nearest,
                              REFERENCE_TIME* result) const {
  int64_t found = target;
  const bool ok = playback::FindKeyFrame(m_keyFrames, target, low, high, nearest, FastSeekMethod(), &found);
  *result = found;
  return ok;
}

REFERENCE_TIME CMainFrame::NearestKeyFrame(REFERENCE_TIME time) const {
  const REFERENCE_TIME duration = GetLoadState() == MediaLoadState::Loaded ? m_timeDisplay.duration : 0;
  return playback::NearestKeyFrame(m_keyFrames, time, duration, FastSeekMethod());
}

void CMainFrame::SeekToPositionThrottled(REFERENCE_TIME target, bool osd) {
  if (!m_pMS) return;
  const playback::SeekThrottle::Decision decision = m_seekThrottle.Request(target, osd, ::GetTickCount64());
  if (!decision.seekNow) {
    SetTimer(kDelayedSeekTimer, decision.timerDelayMs, nullptr);
    return;
  }
  KillTimer(kDelayedSeekTimer);
  m_seekThrottle.SeekStarted(::GetTickCount64());
  SeekToPosition(target, osd);
  m_seekThrottle.SeekEnded(::GetTickCount64());
}

void CMainFrame::SeekToPosition(REFERENCE_TIME target, bool osd) {
  (void)osd;  // the on-screen display shows the time text once it exists
  if (!m_pMS) return;
  const int state =
      GetLoadState() == MediaLoadState::Loaded ? (m_cachedState >= 0 ? m_cachedState : GetMediaState()) : -1;
  if (target < 0) target = 0;
  if ((m_abRepeat.positionA != 0 && target < m_abRepeat.positionA) ||
      (m_abRepeat.positionB != 0 && target > m_abRepeat.positionB))
    ClearRepeat();
  // A seek ends the frame steps.
  CancelFrameStep();
  // Without a duration only the jump back to the beginning makes sense.
  if (!m_timeDisplay.hasDuration && !(target == 0 && m_timeDisplay.position != 0)) return;

  const playback::SeekLanding landing = playback::LandSeek(target, m_timeDisplay.duration, m_timeDisplay.position);
  target = landing.target;
  GUID format{};
  if (FAILED(m_pMS->GetTimeFormat(&format))) format = GUID{};
  m_timeDisplay.position = target;
  m_timeDisplay.timeFormat = format;
  if (landing.alreadyAtEnd) {
    OnEndOfStream();
    return;
  }

  if (m_playbackMode == PlaybackMode::File) {
    REFERENCE_TIME position = target;
    const HRESULT hr =
        m_pMS->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    if (FAILED(hr) && m_abRepeat.positionA != 0 && m_abRepeat.positionA == target) ClearRepeat();
    if (state == State_Stopped) {
      // Paused, the frame at the new position shows.
      SendMessage(WM_COMMAND, ID_PLAY_PAUSE);
      m_bEndOfStream = false;
      OnPlaybackTimer();
      SendCurrentPosition(true);
      return;
    }
  }
  if (m_playbackMode == PlaybackMode::Dvd && m_iDVDDomain == DVD_DOMAIN_Title && m_pDVDC) {
    // A disc seeks to a time code in its title. Paused (or stopped), it
    // goes a frame earlier and steps one frame, so that the frame asked
    // for is the one shown.
    DVD_PLAYBACK_LOCATION2 location{};
    const bool pal =
        m_pDVDI && SUCCEEDED(m_pDVDI->GetCurrentLocation(&location)) && location.TimeCodeFlags == DVD_TC_FLAG_25fps;
    const double rate = pal ? 25.0 : 30000.0 / 1001.0;
    if (state == State_Stopped) SendMessage(WM_COMMAND, ID_PLAY_PAUSE);
    const bool stepping = state != State_Running;
    ATL::CComQIPtr<IVideoFrameStep> step(m_pGB);
    REFERENCE_TIME time = target;
    if (stepping) {
      time = std::max<REFERENCE_TIME>(0, time - std::llround(10000000.0 / rate));
      if (step) step->CancelStep();
    }
    DVD_HMSF_TIMECODE hmsf = ReferenceTimeToHmsf(time, rate);
    m_pDVDC->PlayAtTime(&hmsf, DVD_CMD_FLAG_Flush | DVD_CMD_FLAG_Block, nullptr);
    if (stepping && step) step->Step(1, nullptr);
  }
  m_bEndOfStream = false;
  OnPlaybackTimer();
  SendCurrentPosition(true);
}

void CMainFrame::JumpToRepeatStart() {
  const ULONGLONG now = ::GetTickCount64();
  // Two jumps within half a second: A and B are too close to play between
  // them (or A cannot be reached), so the repeat ends.
  if (m_lastRepeatJump != 0 && now - m_lastRepeatJump <= 500) {
    ClearRepeat();
    return;
  }
  m_lastRepeatJump = now;
  SeekToPosition(m_abRepeat.positionA, false);
  if (GetMediaState() == State_Stopped) SendMessage(WM_COMMAND, ID_PLAY_PLAY);
}

void CMainFrame::ClearRepeat() {
  m_abRepeat = ABRepeat{};
  StoreRepeatInHistory();
}
