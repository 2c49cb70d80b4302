// MediaTransportControls: the main window's place among the desktop's media
// controls (media keys, the sound menu's player, lock-screen controls). The
// player shows itself there as an MPRIS2 media player on the session bus
// ("org.mpris.MediaPlayer2.qmvsenq.instance<pid>", object
// "/org/mpris/MediaPlayer2"): its status, rate, shuffle and repeat, timeline
// and the playing title with its cover picture; the desktop's buttons come
// back to the main window as its commands, and its requests (seek, rate,
// shuffle, repeat) as messages that the main window answers.
//
// The main window owns one, made when it is created while "UseSMTC" is on:
//   Initialize(frame)                   false: inactive, every call does nothing
//   SetDisplay(type, title, artist) and a SetThumbnailFrom...() call, then
//   SetPlaybackStatus(Playing), Update(), SetEnabled(true), SetPlaybackRate,
//   SetShuffle, SetRepeatMode, UpdateTimeline     when media opens
//   SetPlaybackStatus(Playing/Paused/Stopped), SetPlaybackRate, UpdateTimeline
//                                       as playback changes
//   SetPlaybackStatus(Closed), SetEnabled(false), ClearAll()   on close
// What reaches the frame:
//   WM_COMMAND 887 play, 888 pause, 890 stop, 922 next, 921 previous (lParam 0)
//   WM_APP + 900: seek to GetRequestedPosition() (100-ns units)
//   WM_APP + 901: repeat mode in wParam (0 none, 1 track, 2 list)
//   WM_APP + 902: shuffle in wParam (1 on, 0 off)
//   WM_APP + 903: play at GetRequestedRate()
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/text/atlstr.h"
#include "platform/user/winuser.h"

enum class MediaPlaybackStatus { Closed = 0, Changing = 1, Stopped = 2, Playing = 3, Paused = 4 };
enum class MediaPlaybackType { Unknown = 0, Music = 1, Video = 2, Image = 3 };
enum class MediaPlaybackAutoRepeatMode { None = 0, Track = 1, List = 2 };

constexpr UINT WM_SMTC_POSITION_REQUESTED = WM_APP + 900;
constexpr UINT WM_SMTC_REPEAT_REQUESTED = WM_APP + 901;
constexpr UINT WM_SMTC_SHUFFLE_REQUESTED = WM_APP + 902;
constexpr UINT WM_SMTC_RATE_REQUESTED = WM_APP + 903;

class MediaTransportControls {
 public:
  MediaTransportControls();
  ~MediaTransportControls();
  MediaTransportControls(const MediaTransportControls&) = delete;
  MediaTransportControls& operator=(const MediaTransportControls&) = delete;

  // Joins the session bus named by DBUS_SESSION_BUS_ADDRESS (no bus is looked
  // for otherwise); false when there is none or the name cannot be had.
  bool Initialize(HWND mainWindow);
  bool IsActive() const { return m_active; }

  void SetPlaybackStatus(MediaPlaybackStatus status);
  void SetPlaybackRate(double rate);
  void SetShuffle(bool shuffle);
  void SetRepeatMode(MediaPlaybackAutoRepeatMode mode);
  // Both in 100-ns units.
  void UpdateTimeline(int64_t duration, int64_t position);
  void SetEnabled(bool enabled);

  // The display: staged by these, shown by Update, taken down by ClearAll.
  void SetDisplay(MediaPlaybackType type, const CString& title, const CString& artistOrSubtitle);
  void SetThumbnailFromPath(const CString& pathOrUrl);
  void SetThumbnailFromUrl(const CString& url);
  void SetThumbnailFromMemory(const BYTE* bytes, size_t count);
  void Update();
  void ClearAll();

  int64_t GetRequestedPosition() const { return m_requestedPosition.load(); }
  double GetRequestedRate() const { return m_requestedRate.load(); }

  struct Bus;

 private:
  std::atomic<int64_t> m_requestedPosition{0};
  std::atomic<double> m_requestedRate{1.0};
  bool m_active = false;
  HWND m_mainWindow = nullptr;
  std::unique_ptr<Bus> m_bus;
};
