// The main window's display modes: in full screen the display can switch to
// the mode the user's rules give for the film's frame rate (a 24 Hz mode for
// a 23.976 fps film), with the sound delayed by the rule's amount while the
// display settles; when full screen ends the first rule's mode can come back.
// A mode set with the restore setting on is temporary: the system puts the
// display back when the player ends, however it ends.
#include <cstring>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/EventRouter.h"
#include "filters/audio/switcher/AudioSwitcher.h"
#include "mainwindow/DisplayModeRules.h"
#include "mainwindow/MainFrm.h"
#include "panels/WindowTimers.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/dvdif.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/uuids.h"
#include "platform/user/winuser.h"
#include "playback/GraphWalk.h"

namespace mainwindow {

std::optional<DisplayModeChoice> ChooseDisplayModeRule(const std::vector<AutoChangeMode>& rules, double frameRate,
                                                       int defaultAudioDelayMs) {
  if (rules.empty()) return std::nullopt;
  for (const AutoChangeMode& rule : rules)
    if (rule.bChecked && frameRate >= rule.dFrameRateStart && frameRate <= rule.dFrameRateStop)
      return DisplayModeChoice{rule.dm, rule.msAudioDelay};
  return DisplayModeChoice{rules.front().dm, defaultAudioDelayMs};
}

double FrameRateOfFrameDuration(REFERENCE_TIME perFrame) {
  return 10000000.0 / static_cast<double>(perFrame ? perFrame : 1);
}

double FrameRateOfDvdTimeCode(ULONG timeCodeFlags) {
  if (timeCodeFlags & DVD_TC_FLAG_30fps) return 30.0;
  if (timeCodeFlags & DVD_TC_FLAG_DropFrame) return 29.97;
  return 25.0;
}

}  // namespace mainwindow

namespace {

constexpr int kResumeAfterModeChangeTimerKind = 4;

int DefaultAudioDelayMs(const CAppSettings& settings) {
  return settings.EnableAudioTimeShift ? settings.AudioTimeShift : 0;
}

CMainFrame::DisplayMode FromRule(const AutoChangeMode::DisplayMode& rule) {
  CMainFrame::DisplayMode mode;
  mode.valid = rule.bValid;
  mode.width = rule.width;
  mode.height = rule.height;
  mode.bpp = rule.bpp;
  mode.freq = rule.freq;
  mode.displayFlags = rule.dwDisplayFlags;
  return mode;
}

// The frame duration of a connected video pin's media type, when it has one.
bool VideoFrameDuration(IPin* pin, REFERENCE_TIME& perFrame) {
  AM_MEDIA_TYPE type{};
  if (FAILED(pin->ConnectionMediaType(&type))) return false;
  // The four video formats begin alike: the frame duration sits at the same
  // place in each.
  bool found = false;
  if (type.pbFormat) {
    if ((type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) ||
        (type.formattype == FORMAT_MPEGVideo && type.cbFormat >= sizeof(MPEG1VIDEOINFO))) {
      perFrame = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame;
      found = true;
    } else if ((type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) ||
               (type.formattype == FORMAT_MPEG2Video && type.cbFormat >= sizeof(MPEG2VIDEOINFO))) {
      perFrame = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->AvgTimePerFrame;
      found = true;
    }
  }
  ::CoTaskMemFree(type.pbFormat);
  if (type.pUnk) type.pUnk->Release();
  return found;
}

// A device name as given, or for none and "Current" the device of the
// monitor `window` is on (empty when that cannot be told).
CString DisplayDeviceOf(const CString& device, HWND window) {
  if (!device.IsEmpty() && device != L"Current") return device;
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) return CString();
  return info.szDevice;
}

}  // namespace

struct CMainFrame::FrameDisplayModes {
  EventSubscriber events;
};

void CMainFrame::FrameDisplayModesDelete::operator()(FrameDisplayModes* modes) const { delete modes; }

bool CMainFrame::GetDisplayMode(const CString& device, DWORD number, DisplayMode& mode) const {
  mode = DisplayMode{};
  const CString name = DisplayDeviceOf(device, GetSafeHwnd());
  if (name.IsEmpty()) return false;
  DEVMODEW devMode{};
  devMode.dmSize = sizeof devMode;
  if (!::EnumDisplaySettingsExW(name, number, &devMode, EDS_RAWMODE)) return false;
  mode.valid = true;
  mode.width = static_cast<int>(devMode.dmPelsWidth);
  mode.height = static_cast<int>(devMode.dmPelsHeight);
  mode.bpp = static_cast<int>(devMode.dmBitsPerPel);
  mode.freq = static_cast<int>(devMode.dmDisplayFrequency);
  mode.displayFlags = devMode.dmDisplayFlags;
  return true;
}

bool CMainFrame::SetDisplayMode(const CString& device, const DisplayMode& mode, int audioDelayMs) {
  DisplayMode current;
  if (!GetDisplayMode(device, ENUM_CURRENT_SETTINGS, current)) return false;
  const CAppSettings* settings = AfxGetAppSettings();
  ATL::CComQIPtr<IAudioSwitcherFilter> switcher(FindAudioSwitcher());
  auto shiftSound = [&](int delayMs) {
    if (switcher) switcher->SetTimeShift(10000LL * delayMs);
  };
  if (current.width == mode.width && current.height == mode.height && current.bpp == mode.bpp &&
      current.freq == mode.freq) {
    shiftSound(audioDelayMs);
    return false;
  }

  DEVMODEW devMode{};
  devMode.dmSize = sizeof devMode;
  devMode.dmBitsPerPel = static_cast<DWORD>(mode.bpp);
  devMode.dmPelsWidth = static_cast<DWORD>(mode.width);
  devMode.dmPelsHeight = static_cast<DWORD>(mode.height);
  devMode.dmDisplayFlags = mode.displayFlags;
  devMode.dmDisplayFrequency = static_cast<DWORD>(mode.freq);
  devMode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
  const CString name = DisplayDeviceOf(device, GetSafeHwnd());

  if (!m_pDisplayModes) {
    m_pDisplayModes.reset(new FrameDisplayModes);
    GetAppEventRouter().SubscribeSenderReceiver(m_pDisplayModes->events,
                                                {QmvEvent::DisplayModeChanging, QmvEvent::DisplayModeChanged},
                                                [this](QmvEvent event) { OnDisplayModeEvent(static_cast<int>(event)); },
                                                {QmvEvent::DisplayModeChanging, QmvEvent::DisplayModeChanged});
  }
  // A temporary mode is the system's to undo when the player ends, a crash
  // included; without it the display keeps the mode after the player.
  const DWORD flags = settings && settings->autoChangeFSMode.bRestoreResAfterProgExit ? CDS_FULLSCREEN : 0;
  m_pDisplayModes->events.Fire(QmvEvent::DisplayModeChanging);
  const LONG result = ::ChangeDisplaySettingsExW(name, &devMode, nullptr, flags, nullptr);
  m_pDisplayModes->events.Fire(QmvEvent::DisplayModeChanged);
  const bool changed = result == DISP_CHANGE_SUCCESSFUL;
  shiftSound(changed ? audioDelayMs : (settings ? DefaultAudioDelayMs(*settings) : 0));
  return changed;
}

void CMainFrame::OnDisplayModeEvent(int event) {
  if (GetLoadState() != MediaLoadState::Loaded) return;
  const CAppSettings* settings = AfxGetAppSettings();
  const int delaySeconds = settings ? settings->autoChangeFSMode.uDelay : 0;
  if (event == static_cast<int>(QmvEvent::DisplayModeChanging)) {
    // The picture would stall while the display switches: playback waits.
    if (delaySeconds != 0 && GetMediaState() == State_Running) {
      OnPlayPause();
      m_pausedForModeChange = true;
    }
    return;
  }
  if (m_pausedForModeChange && delaySeconds > 0 && m_pTimerPool) {
    m_pTimerPool->Subscribe(
        kResumeAfterModeChangeTimerKind,
        [this] {
          // Play or Stop meanwhile is the user's choice and stands.
          if (!m_pausedForModeChange) return;
          m_pausedForModeChange = false;
          OnPlayPlay();
        },
        static_cast<UINT>(delaySeconds) * 1000u);
  }
}

double CMainFrame::FrameRateForDisplayModes() const {
  if (m_playbackMode == PlaybackMode::Dvd) {
    DVD_PLAYBACK_LOCATION2 location{};
    if (!m_pDVDI || FAILED(m_pDVDI->GetCurrentLocation(&location))) return 0;
    return mainwindow::FrameRateOfDvdTimeCode(location.TimeCodeFlags);
  }
  if (m_playbackMode != PlaybackMode::File) return 0;
  std::vector<ATL::CComPtr<IBaseFilter>> filters;
  {
    std::lock_guard lock(m_graphLock);
    filters = playback::GraphFilters(m_pGB);
  }
  // The last video pin found tells.
  bool found = false;
  REFERENCE_TIME perFrame = 0;
  for (const ATL::CComPtr<IBaseFilter>& filter : filters)
    for (const ATL::CComPtr<IPin>& pin : playback::FilterPins(filter)) {
      REFERENCE_TIME duration = 0;
      if (VideoFrameDuration(pin, duration)) {
        perFrame = duration;
        found = true;
      }
    }
  return found ? mainwindow::FrameRateOfFrameDuration(perFrame) : 0;
}

bool CMainFrame::MatchDisplayModeToVideo() {
  const CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return false;
  const auto choice = mainwindow::ChooseDisplayModeRule(settings->autoChangeFSMode.modes, FrameRateForDisplayModes(),
                                                        DefaultAudioDelayMs(*settings));
  if (!choice) return false;
  return SetDisplayMode(settings->FullScreenMonitor, FromRule(choice->mode), choice->audioDelayMs);
}

void CMainFrame::ApplyDefaultDisplayMode() {
  const CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return;
  const AutoChangeFullscreenMode& rules = settings->autoChangeFSMode;
  if (!rules.bEnabled || !rules.bApplyDefaultModeAtFSExit || rules.modes.empty() || !rules.modes.front().bChecked)
    return;
  SetDisplayMode(settings->FullScreenMonitor, FromRule(rules.modes.front().dm), DefaultAudioDelayMs(*settings));
}
