// The main window's small steps through the media: frame steps, the jumps of
// three sizes with key-frame snapping, key-frame jumps, the jump to the
// beginning, and the audio and subtitle delays. The arithmetic is
// PlaybackSteps'; this file reads the frame's state and acts on the graph.
#include <algorithm>
#include <cmath>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/GraphHelpers.h"
#include "dialogs/GoToDlg.h"
#include "filters/audio/switcher/AudioSwitcher.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/PlaybackSteps.h"
#include "panels/OSD.h"
#include "panels/PlayerToolBar.h"
#include "platform/dshow/control.h"
#include "platform/dshow/strmif.h"
#include "platform/dshow/uuids.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"

namespace {

// Steps and jumps work on files and DVDs, not on capture or television.
bool CanStepIn(const CMainFrame& frame) {
  return IsLoaded(frame) &&
         (frame.m_playbackMode == PlaybackMode::File || frame.m_playbackMode == PlaybackMode::Dvd);
}

// IsFormatSupported answers S_FALSE, itself a success code, for a format it lacks, so only an
// exact S_OK counts. A null interface counts as unsupported.
bool SupportsFrameFormat(IMediaSeeking* seeking) {
  return seeking && seeking->IsFormatSupported(&TIME_FORMAT_FRAME) == S_OK;
}

}  // namespace

// In seconds, not 100 ns units: callers multiply by 10,000,000 or invert it to get frames per
// second. The result is above zero on both paths, so inverting it is safe from a division by zero.
double CMainFrame::GetAverageFrameTime() const {
  REFTIME perFrame = 0;
  if (m_pBV && SUCCEEDED(m_pBV->get_AvgTimePerFrame(&perFrame)) && perFrame > 0) return perFrame;
  // Without the renderer's figure, a common frame rate.
  return 1.0 / 25.0;
}

// ------------------------------------------------------------ frame step

void CMainFrame::OnPlayFrameStep(UINT nID) {
  if (!m_pMS || m_fAudioOnly || !CanStepIn(*this)) return;
  const bool forward = nID == ID_PLAY_FRAMESTEP;
  // A delayed seek still waiting would fire after the step and move the picture away from it. Both
  // the timer and the pending target are dropped; the two values taken out are not used.
  KillTimer(kDelayedSeekTimer);
  int64_t ignoredTarget = 0;
  bool ignoredOsd = false;
  m_seekThrottle.TakePending(&ignoredTarget, &ignoredOsd);

  // A step shows one still frame: the graph pauses first (the steps under
  // way go on).
  if (m_cachedState == State_Paused) {
    // The cached state may lag behind the graph, so the graph is asked, with no wait. On E_FAIL
    // the cached value stands; otherwise a state left unfilled reads as running and leads to a
    // pause.
    OAFilterState state = State_Running;
    if (m_pMC && m_pMC->GetState(0, &state) != E_FAIL) m_cachedState = static_cast<int>(state);
    if (m_cachedState != State_Paused) Pause();
  } else {
    KillTimer(kStatisticsTimer);
    Pause();
  }

  // A renderer that steps shows the next frame itself, silent meanwhile; the
  // graph tells each step done (OnGraphNotify counts them).
  ATL::CComQIPtr<IVideoFrameStep> stepper;
  {
    std::lock_guard lock(m_graphLock);
    stepper = m_pGB;
  }
  // Releasing the pointer makes it null, so the tests of `stepper` below also mean that the
  // renderer can step.
  if (stepper && stepper->CanStep(0, nullptr) != S_OK) stepper.Release();
  if (forward && stepper) {
    // Only the first step of a series records where it began. A later step back works out its
    // target from this start and the count of steps.
    if (m_nStepForwardCount == 0) {
      if (m_playbackMode == PlaybackMode::Dvd) {
        OnPlaybackTimer();
        m_rtStepForwardStart = m_timeDisplay.position;
      } else {
        m_pMS->GetCurrentPosition(&m_rtStepForwardStart);
      }
    }
    ATL::CComQIPtr<IBasicAudio> audio;
    {
      std::lock_guard lock(m_graphLock);
      audio = m_pGB;
    }
    // Volume is saved and muted once per series, at its first step. -10000 is silence on
    // IBasicAudio's scale of hundredths of a decibel; with no toolbar the saved value is 0, full
    // volume.
    if (!m_fFrameSteppingActive) {
      m_fFrameSteppingActive = true;
      CPlayerToolBar* tools = GetToolBar();
      m_nVolumeBeforeFrameStepping = tools ? tools->GetVolume() : 0;
      if (audio) audio->put_Volume(-10000);
    }
    // A step that fails to start ends the series here: the flag and count are cleared and the
    // volume comes back. No seek is tried in its place.
    if (FAILED(stepper->Step(1, nullptr))) {
      m_fFrameSteppingActive = false;
      m_nStepForwardCount = 0;
      if (audio) audio->put_Volume(m_nVolumeBeforeFrameStepping);
    }
    return;
  }

  // Reached by steps back, and by steps forward when the renderer can't step. With steps under way
  // it is passed over, as their target is reckoned in time from the recorded start.
  if (SupportsFrameFormat(m_pMS) && m_nStepForwardCount == 0) {
    // Frame-accurate: the splitter counts frames itself.
    if (FAILED(m_pMS->SetTimeFormat(&TIME_FORMAT_FRAME))) return;
    // Holds a frame number while the frame format is set, despite its type. A step back from frame
    // 0 stays at 0.
    REFERENCE_TIME frame = 0;
    if (SUCCEEDED(m_pMS->GetCurrentPosition(&frame))) {
      frame = std::max<REFERENCE_TIME>(0, frame + (forward ? 1 : -1));
      m_pMS->SetPositions(&frame, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    }
    // Restored even when the position could not be read, because the other seeks here give their
    // positions in 100 ns units.
    m_pMS->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
    OnPlaybackTimer();
    return;
  }
  // By time: one average frame either way; back from steps under way, one
  // frame before the last of them.
  const auto frameTime = static_cast<REFERENCE_TIME>(std::llround(GetAverageFrameTime() * 10000000.0));
  REFERENCE_TIME target = 0;
  if (m_nStepForwardCount > 0) {
    if (stepper) stepper->CancelStep();
    // With a start of 100,000,000, three steps and frames of 400,000, the picture is at
    // 101,200,000 and the target is 100,800,000, one frame earlier. Clearing the count lets the
    // next step forward record a new start.
    target = m_rtStepForwardStart + (m_nStepForwardCount - 1) * frameTime;
    m_nStepForwardCount = 0;
  } else if (m_playbackMode == PlaybackMode::Dvd && !forward) {
    OnPlaybackTimer();
    // On a DVD a step back is half a second, not one frame, taken from the position just
    // refreshed.
    target = m_timeDisplay.position - 5000000;
  } else {
    REFERENCE_TIME position = 0;
    if (FAILED(m_pMS->GetCurrentPosition(&position))) return;
    target = forward ? position + frameTime : position - frameTime;
  }
  SeekToPosition(std::max<REFERENCE_TIME>(0, target), false);
}

void CMainFrame::OnUpdatePlayFrameStep(CCmdUI* pCmdUI) {
  pCmdUI->Enable(!m_fAudioOnly && CanStepIn(*this) && m_pMS != nullptr);
}

// ------------------------------------------------------------ jumps

void CMainFrame::OnPlaySeek(UINT nID) {
  const CAppSettings* settings = AfxGetAppSettings();
  if (!settings || !CanStepIn(*this)) return;
  mainwindow::SeekJump jump;
  // The direction is settled after the switch, so each pair of commands shares a distance; both
  // large jumps fall to the default.
  switch (nID) {
    case ID_PLAY_SEEKBACKWARDSMALL:
    case ID_PLAY_SEEKFORWARDSMALL:
      jump.jumpMs = settings->JumpDistS;
      jump.small = true;
      break;
    case ID_PLAY_SEEKBACKWARDMED:
    case ID_PLAY_SEEKFORWARDMED:
      jump.jumpMs = settings->JumpDistM;
      break;
    default:
      jump.jumpMs = settings->JumpDistL;
      break;
  }
  jump.backward = nID == ID_PLAY_SEEKBACKWARDSMALL || nID == ID_PLAY_SEEKBACKWARDMED || nID == ID_PLAY_SEEKBACKWARDLARGE;
  jump.fastSeek = settings->FastSeek;
  jump.allowInaccurateFastSeek = settings->AllowInaccurateFastseek;
  jump.jumpDistS = settings->JumpDistS;
  const std::vector<int64_t> keyFrames(m_keyFrames.begin(), m_keyFrames.end());
  // An empty result means there is nowhere to jump, and the position stays as it is.
  const auto target = mainwindow::SeekJumpTarget(jump, m_timeDisplay.position, m_timeDisplay.duration, keyFrames);
  if (target) SeekToPositionThrottled(*target, true);
}

void CMainFrame::OnPlaySeekKeyFrame(UINT nID) {
  if (!CanStepIn(*this) || m_keyFrames.empty()) return;
  const std::vector<int64_t> keyFrames(m_keyFrames.begin(), m_keyFrames.end());
  const bool paused = GetMediaState() == State_Paused;
  const auto target = mainwindow::KeyFrameJumpTarget(keyFrames, m_timeDisplay.position, m_timeDisplay.duration,
                                                     nID == ID_PLAY_SEEKKEYFORWARD, paused);
  if (target) SeekToPositionThrottled(*target, true);
}

void CMainFrame::OnPlaySeekBegin() {
  if (!CanStepIn(*this)) return;
  const auto target =
      mainwindow::JumpToBeginningTarget(0, m_abRepeat.positionA, m_timeDisplay.duration, m_timeDisplay.position);
  if (target) SeekToPositionThrottled(*target, true);
}

void CMainFrame::OnUpdatePlaySeek(CCmdUI* pCmdUI) { pCmdUI->Enable(CanStepIn(*this)); }

void CMainFrame::OnNavigateGoto() {
  if (!IsLoaded(*this)) return;
  // The separate full-screen window has no room for dialogs.
  if (m_pFullscreenWnd && m_pFullscreenWnd->GetSafeHwnd()) return;
  // Refreshes the stored position so that the dialog opens on the current time.
  OnPlaybackTimer();
  // Audio alone has no frames: the dialog then gets a rate of 0.
  const double frameTime = m_fAudioOnly ? 0.0 : GetAverageFrameTime();
  const double fps = frameTime > 0 ? 1.0 / frameTime : 0.0;
  CGoToDlg dialog(m_timeDisplay.position, m_timeDisplay.duration, fps, m_fAudioOnly, this);
  INT_PTR result;
  {
    // The scope covers only the dialog and has ended by the time the seek below runs.
    Scope modal(*this);
    result = dialog.DoModal();
  }
  if (result == IDOK && dialog.m_time >= 0) SeekToPosition(dialog.m_time, true);
}

// ------------------------------------------------------------ delays

void CMainFrame::SetAudioDelay(REFERENCE_TIME shift) {
  ATL::CComQIPtr<IAudioSwitcherFilter> switcher(FindAudioSwitcher());
  if (!switcher) return;
  if (FAILED(switcher->SetTimeShift(shift))) return;
  if (IsLoaded(*this)) ShowStatusMessage(mainwindow::AudioDelayText(shift).c_str(), 3000);
}

IBaseFilter* CMainFrame::FindAudioSwitcher() const {
  if (!m_pGB) return nullptr;
  return FindFilterByClsid(CLSID_AudioSwitcher, m_pGB);
}

// Gives 0 both for no delay and for no switcher in the graph.
REFERENCE_TIME CMainFrame::GetAudioDelay() const {
  ATL::CComQIPtr<IAudioSwitcherFilter> switcher(FindAudioSwitcher());
  return switcher ? switcher->GetTimeShift() : 0;
}

void CMainFrame::OnPlayAudioDelay(UINT nID) {
  ATL::CComQIPtr<IAudioSwitcherFilter> switcher(FindAudioSwitcher());
  if (!switcher) return;
  // 100,000 units are 10 ms, so three presses of plus from 0 give 300,000, or 30 ms.
  const REFERENCE_TIME step = nID == ID_PLAY_AUDIODELAY_PLUS ? 100000 : -100000;
  SetAudioDelay(switcher->GetTimeShift() + step);
}

void CMainFrame::OnUpdatePlayAudioDelay(CCmdUI* pCmdUI) { pCmdUI->Enable(m_pGB != nullptr); }

// Works in milliseconds, unlike the audio delay. From a delay of 200, a `delayMs` of -50 gives 150
// when relative and -50 when not.
void CMainFrame::SetSubtitleDelay(long delayMs, bool relative) {
  ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter();
  if (!presenter) {
    if (IsLoaded(*this)) ShowStatusMessage(L"Delay is not supported by current subtitle renderer", 3000, true);
    return;
  }
  if (GetSelectedSubtitleIndex() < 0) {
    ShowStatusMessage(L"Subtitles are not loaded or unsupported renderer.", 3000, true);
    return;
  }
  const long delay = relative ? presenter->GetSubtitleDelay() + delayMs : delayMs;
  presenter->SetSubtitleDelay(static_cast<int>(delay));
  CStringW text;
  text.Format(L"Sub delay: %ld ms", delay);
  ShowStatusMessage(text, 3000);
  if (COSD* osd = GetOsd()) osd->DisplayMessage(COSD::kTopLeft, text, 5000);
}
