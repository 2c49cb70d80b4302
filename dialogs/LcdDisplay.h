// What the player plays, shown on the small display of a gaming keyboard or
// speaker: a monochrome 160 x 43 panel and a colour 320 x 240 one, each with
// a page of the title, a status text, the time, the volume and position
// bars and a play-state icon, refreshed by a thread every 40 ms.
//
// The keyboards' display service is reached through an LcdConnection; the
// system's has no such service here, so the manager stays unconnected (the
// setting off, no service or a refused connection all end the same way:
// nothing is shown, no thread runs, no message is given).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/gdi/wingdi.h"

class CWnd;

namespace qmv::dialogs {

// The connect request handed to the display service.
struct LcdConnectRequest {
  std::wstring appFriendlyName = L"QMV-SENQ";
  bool isPersistent = false;
  bool isAutostartable = false;
  bool hasConfigureCallback = false;
  bool hasNotificationCallback = false;
  int connection = -1;           // none yet
  DWORD appletCapabilities = 3;  // monochrome and colour panels
};

enum class LcdPanel { Monochrome, Colour };

// A bar of the page: SDK styles 0 (filled), 1 (cursor), 2 (cursor with a
// dashed line) and style 3 of the player's own, filled from the bottom up.
class CLCDMyProgressBar {
 public:
  enum Style { Filled = 0, Cursor = 1, DashedCursor = 2, FilledFromBottom = 3 };

  void SetRange(float minimum, float maximum) {
    m_minimum = minimum;
    m_maximum = maximum;
  }
  void SetPos(float position) { m_position = position; }
  float GetPos() const { return m_position; }
  // The SDK's style (0 to 2) sets the bar's own to the same.
  void SetProgressStyle(int sdkStyle);
  // The bar's own style; the SDK's follows (0 for 0 and 3).
  void SetProgressStyleEx(Style style);
  Style GetProgressStyleEx() const { return m_style; }
  int GetProgressStyle() const { return m_sdkStyle; }
  // Draws the bar into `rect` of the DC with the DC's brush and pen.
  void Draw(HDC dc, const RECT& rect) const;

 private:
  float m_minimum = 0, m_maximum = 100, m_position = 0;
  int m_cursorWidth = 5;
  int m_sdkStyle = Cursor;
  Style m_style = Cursor;
};

// A text item of the page.
struct LcdText {
  POINT origin{};
  SIZE size{};
  std::wstring text;
  int points = 8;
  std::wstring face;  // empty: the system's default GUI font
  bool centreVertically = false;
  bool scrolls = false;  // the title: 5000 ms before scrolling, 24 px a second, 2000 ms at the end
};

// The state icon: a strip of 7-pixel frames shown one after another.
struct LcdAnimatedIcon {
  POINT origin{};
  SIZE size{};
  int scale = 1;
  // The strip: rows of monochrome bits (1 bit a pixel, rows of whole bytes).
  int stripWidth = 0, stripHeight = 0;
  std::vector<std::uint8_t> strip;
  int frameCount = 0;
  DWORD msPerFrame = 0;
  ULONGLONG started = 0;  // the tick the animation restarted at

  // The frame shown at `now` (milliseconds).
  int FrameAt(ULONGLONG now) const;
};

// One page: the six items in drawing order.
struct LcdPage {
  LcdPanel panel = LcdPanel::Monochrome;
  SIZE panelSize{};
  LcdText title, status, time;
  CLCDMyProgressBar volume, position;
  RECT volumeRect{}, positionRect{};
  LcdAnimatedIcon icon;

  // Draws the page into a DC of the panel's size at `now` (milliseconds):
  // texts in white, bars and icon in white on black.
  void Draw(HDC dc, ULONGLONG now) const;
};

// The three icon strips, 7 pixels high.
std::vector<std::uint8_t> LcdPlayStrip();   // 56 wide: 8 frames of the arrow moving
std::vector<std::uint8_t> LcdPauseStrip();  // 14 wide: the bars, then blank
std::vector<std::uint8_t> LcdStopIcon();    // 8 wide, one frame: a filled square

// The display service's side of the connection.
class LcdConnection {
 public:
  virtual ~LcdConnection() = default;
  // True when the service took the request.
  virtual bool Connect(const LcdConnectRequest& request) = 0;
  virtual bool IsConnected() const = 0;
  // Which page each panel shows.
  virtual void ShowPage(LcdPanel panel, const LcdPage* page) = 0;
  virtual void SetAsForeground(LcdPanel panel, bool foreground) = 0;
  // Draws the pages shown and hands them to the devices.
  virtual void Update(ULONGLONG now) = 0;
  virtual void Shutdown() = 0;
};

// The system's connection: no keyboard display service is reachable here,
// so it never connects, unless a stand-in display (a recording one in tests)
// was set with SetLcdConnectionFactory.
std::unique_ptr<LcdConnection> MakeSystemLcdConnection();
void SetLcdConnectionFactory(std::function<std::unique_ptr<LcdConnection>()> factory);

class LcdDisplayManager {
 public:
  enum PlayState { Playing = 0, Paused = 1, Stopped = 2 };
  struct Clock {
    std::function<ULONGLONG()> ticks;     // milliseconds
    std::function<std::int64_t()> epoch;  // seconds since 1970
    std::function<void(DWORD)> sleep;
  };

  // With the main window; `enabled` is the "LcdSupport" setting. The
  // connection and the clock are the system's unless given.
  LcdDisplayManager(CWnd* mainWindow, bool enabled, std::unique_ptr<LcdConnection> connection = nullptr,
                    Clock clock = {});
  ~LcdDisplayManager();
  LcdDisplayManager(const LcdDisplayManager&) = delete;
  LcdDisplayManager& operator=(const LcdDisplayManager&) = delete;

  void SetStatusMessage(const std::wstring& text, int milliseconds);
  void SetPlayState(int state);
  void SetMediaRange(std::int64_t minimum, std::int64_t maximum);
  void SetMediaPos(std::int64_t position);
  void SetVolumeRange(std::int64_t minimum, std::int64_t maximum);
  void SetVolume(std::int64_t volume);
  void SetMediaTitle(const std::wstring& title);

  bool IsConnected() const { return m_connected; }
  bool ThreadRunning() const { return m_threadStarted; }
  // One cycle of the update thread (the thread runs it every 40 ms).
  void UpdateOnce();
  // The two pages, for drawing and for tests; hold Lock() while reading.
  const LcdPage& MonoPage() const { return m_mono; }
  const LcdPage& ColourPage() const { return m_colour; }
  std::mutex& Lock() { return m_lock; }

 private:
  struct Range {
    std::int64_t minimum = 0, maximum = 0;
  };
  void ShowIcon(const std::vector<std::uint8_t>& strip, int width, DWORD msPerFrame);
  void SetRange(Range& range, std::int64_t minimum, std::int64_t maximum);
  // Both pages' bars at the value's place in its range.
  void MoveBars(const Range& range, CLCDMyProgressBar LcdPage::*bar, std::int64_t value);
  static DWORD WINAPI ThreadMain(void* self);

  LcdConnectRequest m_request;
  HANDLE m_thread = nullptr;
  Range m_position{0, 0}, m_volume{0, 100};
  std::unique_ptr<LcdConnection> m_connection;
  LcdPage m_mono, m_colour;
  std::atomic<bool> m_run{false};
  std::int64_t m_statusExpiry = 0;
  std::int64_t m_lastSecond = -1;
  std::wstring m_date, m_time;
  std::mutex m_lock;
  Clock m_clock;
  bool m_connected = false;
  bool m_threadStarted = false;
};

// The clock of the managers made without one afterwards (a simulated one
// in tests); an empty factory gives back the system's.
void SetLcdClockFactory(std::function<LcdDisplayManager::Clock()> factory);

}  // namespace qmv::dialogs
