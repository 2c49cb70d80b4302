/*
 * Composes two pages, one monochrome and one colour, for a keyboard's display, with title, status,
 * time, two bars and an animated icon, and draws them through GDI. The manager hands both pages to
 * an LcdConnection once and from then on edits them in place, so calls from the player only change
 * page fields under m_lock. A background thread takes the same lock about every 40 ms, refreshes
 * date and time when the second changes, and passes the tick count to the connection. Without a
 * connection no thread starts. The factories for connection and clock count only for managers
 * built after they are set.
 */
#include "dialogs/LcdDisplay.h"

#include <algorithm>
#include <clocale>
#include <ctime>
#include <cwchar>

#include "app/Edition.h"
#include "platform/base/winbase.h"
#include "platform/gdi/userdraw.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/sysinfoapi.h"

namespace qmv::dialogs {

// ------------------------------------------------------------ the bar

void CLCDMyProgressBar::SetProgressStyle(int sdkStyle) {
  // Values outside the range leave the bar's present style untouched.
  if (sdkStyle < Filled || sdkStyle > DashedCursor) return;
  m_sdkStyle = sdkStyle;
  m_style = static_cast<Style>(sdkStyle);
}

void CLCDMyProgressBar::SetProgressStyleEx(Style style) {
  m_style = style;
  // FilledFromBottom has no SDK counterpart, so it is remembered as Filled while m_style keeps the
  // real way of drawing.
  m_sdkStyle = style == Cursor ? Cursor : style == DashedCursor ? DashedCursor : Filled;
}

// Frame and fill use the brush currently selected into the DC, and the dashed line its current
// pen, so the caller must select both first.
void CLCDMyProgressBar::Draw(HDC dc, const RECT& rect) const {
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  HBRUSH brush = static_cast<HBRUSH>(::GetCurrentObject(dc, OBJ_BRUSH));
  ::FrameRect(dc, &rect, brush);
  const float span = m_maximum - m_minimum;
  // An empty range counts as position 0, which avoids a division by zero.
  const float f = span != 0 ? (m_position - m_minimum) / span : 0;
  // Takes coordinates relative to the bar's top left corner. A bar at its minimum gives left 2 and
  // right 2, and such empty rectangles are skipped.
  auto fill = [&](int left, int top, int right, int bottom) {
    RECT r{rect.left + left, rect.top + top, rect.left + right, rect.top + bottom};
    if (r.right > r.left && r.bottom > r.top) ::FillRect(dc, &r, brush);
  };
  switch (m_style) {
    case Filled:
      // The inset of 2 leaves the one-pixel frame and a one-pixel gap free. A bar 140 wide at half
      // its range fills from 2 to 2 + 68 = 70.
      fill(2, 2, 2 + static_cast<int>(f * static_cast<float>(width - 4)), height - 2);
      break;
    case FilledFromBottom:
      // The bottom edge is fixed and the top moves up. A bar 43 high at half its range has 39
      // usable pixels, 19 of them filled, so it covers 22 to 41.
      fill(2, height - 2 - static_cast<int>(f * static_cast<float>(height - 4)), width - 2, height - 2);
      break;
    case Cursor:
    case DashedCursor: {
      // Keeps the cursor one pixel inside either end: it starts at 1 for the minimum, and its
      // right edge reaches width - 1 for the maximum.
      const int start = static_cast<int>(f * static_cast<float>(width - m_cursorWidth - 2)) + 1;
      fill(start, 0, start + m_cursorWidth, height);
      if (m_style == DashedCursor) {
        ::MoveToEx(dc, rect.left, rect.top + height / 2, nullptr);
        ::LineTo(dc, rect.left + start, rect.top + height / 2);
      }
      break;
    }
  }
}

// ------------------------------------------------------------ the icons

namespace {

constexpr int kIconHeight = 7;
// Frames lie side by side in a strip, so a strip's width divided by this gives its frame count.
constexpr int kFrameWidth = 7;

// Rows of `width` pixels, every group of 8 holding the row's byte.
std::vector<std::uint8_t> Strip(int width, std::initializer_list<std::uint8_t> rowBytes) {
  std::vector<std::uint8_t> bits;
  for (std::uint8_t b : rowBytes)
    for (int i = 0; i < width / 8; ++i) bits.push_back(b);
  return bits;
}

}  // namespace

// The pattern repeats every 8 pixels but a frame is 7 wide, so column x of frame k shows bit (x -
// k) mod 8. Each frame therefore moves the pattern one pixel to the right, and after 8 frames it
// closes without a jump.
std::vector<std::uint8_t> LcdPlayStrip() { return Strip(56, {0x3F, 0x0F, 0x03, 0x01, 0x03, 0x0F, 0x3F}); }

// Two bytes a row hold the 14 pixels of two frames; the last 2 bits are padding that is not drawn.
std::vector<std::uint8_t> LcdPauseStrip() {
  std::vector<std::uint8_t> bits;
  for (int row = 0; row < kIconHeight; ++row) bits.insert(bits.end(), {0x93, 0xFF});
  return bits;
}

std::vector<std::uint8_t> LcdStopIcon() { return std::vector<std::uint8_t>(kIconHeight, 0x00); }

// Time is counted from `started`, which must not lie after `now` because the subtraction is
// unsigned. With 8 frames of 300 ms, 2500 ms give step 8, which wraps to frame 0. A single frame
// or a duration of 0 stays at frame 0.
int LcdAnimatedIcon::FrameAt(ULONGLONG now) const {
  if (frameCount <= 1 || msPerFrame == 0) return 0;
  return static_cast<int>(((now - started) / msPerFrame) % static_cast<ULONGLONG>(frameCount));
}

// ------------------------------------------------------------ the page

namespace {

// The caller owns the returned font and has to delete it.
HFONT MakeFont(HDC dc, const LcdText& text) {
  LOGFONTW log{};
  if (text.face.empty()) {
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof log, &log);
  } else {
    // Copying at most LF_FACESIZE - 1 characters into the zeroed structure keeps the terminator
    // even for a name that is too long.
    std::wcsncpy(log.lfFaceName, text.face.c_str(), LF_FACESIZE - 1);
  }
  // A negative height asks for the character height without internal leading. 8 points at 96 dpi
  // give 8 * 96 / 72, rounded to 11, so -11.
  log.lfHeight = -::MulDiv(text.points, ::GetDeviceCaps(dc, LOGPIXELSY), 72);
  log.lfWidth = 0;
  return ::CreateFontIndirectW(&log);
}

// The title's scroll offset at `now`: still for 5 s, 24 pixels a second to
// its end, still for 2 s, then from the start again.
int ScrollOffset(int overflow, ULONGLONG now) {
  if (overflow <= 0) return 0;
  // An overflow of 48 pixels moves for 2000 ms in a cycle of 9000 ms. At 6000 ms the offset is 24,
  // and from 7000 ms to the end of the cycle it is 48. The phase follows the tick count itself, so
  // a new title does not restart it.
  const ULONGLONG moving = static_cast<ULONGLONG>(overflow) * 1000 / 24;
  const ULONGLONG cycle = 5000 + moving + 2000;
  const ULONGLONG at = now % cycle;
  if (at < 5000) return 0;
  if (at < 5000 + moving) return static_cast<int>((at - 5000) * 24 / 1000);
  return overflow;
}

void DrawPageText(HDC dc, const LcdText& text, ULONGLONG now) {
  if (text.text.empty()) return;
  HFONT font = MakeFont(dc, text);
  // The font has to be selected before measuring, since the extent depends on it, and deselected
  // again before it is deleted.
  HGDIOBJ old = ::SelectObject(dc, font);
  RECT box{text.origin.x, text.origin.y, text.origin.x + text.size.cx, text.origin.y + text.size.cy};
  SIZE extent{};
  ::GetTextExtentPoint32W(dc, text.text.c_str(), static_cast<int>(text.text.size()), &extent);
  UINT format = DT_SINGLELINE | DT_NOPREFIX | (text.centreVertically ? DT_VCENTER : DT_TOP);
  const int overflow = extent.cx - text.size.cx;
  // The saved state brings back the caller's clip region once the text has been limited to its
  // box.
  const int saved = ::SaveDC(dc);
  ::IntersectClipRect(dc, box.left, box.top, box.right, box.bottom);
  if (text.scrolls && overflow > 0) {
    // The rectangle is widened to the whole text and shifted left; the clip region lets only the
    // part inside the box show.
    RECT moved = box;
    moved.left -= ScrollOffset(overflow, now);
    moved.right = moved.left + extent.cx;
    ::DrawTextW(dc, text.text.c_str(), static_cast<int>(text.text.size()), &moved, format | DT_LEFT);
  } else {
    ::DrawTextW(dc, text.text.c_str(), static_cast<int>(text.text.size()), &box, format | DT_CENTER);
  }
  ::RestoreDC(dc, saved);
  ::SelectObject(dc, old);
  ::DeleteObject(font);
}

void DrawPageIcon(HDC dc, const LcdAnimatedIcon& icon, ULONGLONG now) {
  const int frame = icon.FrameAt(now);
  const int rowBytes = (icon.stripWidth + 7) / 8;
  // A bit of 0 is drawn: the icons are drawn in their zero bits.
  for (int y = 0; y < icon.stripHeight; ++y)
    for (int x = 0; x < kFrameWidth; ++x) {
      // Finds the column within the whole strip. Frame 1, x = 3 gives sx = 10, which is byte 1 of
      // the row, mask 0x20, as the highest bit is the leftmost pixel.
      const int sx = frame * kFrameWidth + x;
      if (sx >= icon.stripWidth) continue;
      const std::uint8_t byte = icon.strip[static_cast<std::size_t>(y * rowBytes + sx / 8)];
      if (byte & (0x80 >> (sx % 8))) continue;
      RECT cell{icon.origin.x + x * icon.scale, icon.origin.y + y * icon.scale, icon.origin.x + (x + 1) * icon.scale,
                icon.origin.y + (y + 1) * icon.scale};
      ::FillRect(dc, &cell, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    }
}

}  // namespace

void LcdPage::Draw(HDC dc, ULONGLONG now) const {
  RECT all{0, 0, panelSize.cx, panelSize.cy};
  ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, RGB(255, 255, 255));
  for (const LcdText* text : {&title, &status, &time}) DrawPageText(dc, *text, now);
  // The bars draw with whatever brush and pen are selected, so white ones go in here and the old
  // ones come back afterwards.
  HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(WHITE_BRUSH));
  HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(WHITE_PEN));
  volume.Draw(dc, volumeRect);
  position.Draw(dc, positionRect);
  ::SelectObject(dc, oldPen);
  ::SelectObject(dc, oldBrush);
  DrawPageIcon(dc, icon, now);
}

// ------------------------------------------------------------ the system's connection

namespace {

// Stands in when no factory is set. Because Connect fails, the manager's constructor returns early
// and its thread is not started.
class SystemLcdConnection : public LcdConnection {
 public:
  // No keyboard display service is reachable on this system.
  bool Connect(const LcdConnectRequest&) override { return false; }
  bool IsConnected() const override { return false; }
  void ShowPage(LcdPanel, const LcdPage*) override {}
  void SetAsForeground(LcdPanel, bool) override {}
  void Update(ULONGLONG) override {}
  void Shutdown() override {}
};

LcdPage MakePage(LcdPanel panel) {
  LcdPage page;
  page.panel = panel;
  const bool colour = panel == LcdPanel::Colour;
  const int s = colour ? 2 : 1;  // the colour panel's layout is the monochrome one doubled
  page.panelSize = colour ? SIZE{320, 240} : SIZE{160, 43};
  page.title = LcdText{{10 * s, 0}, {150 * s, 13 * s}, L"", 8 * s, L"", colour, true};
  // Status and time do not follow the doubling exactly: on the colour panel they start at 44 and
  // 66 rather than 42 and 62.
  page.status = LcdText{{10 * s, colour ? 44 : 21}, {150 * s, 25 * s}, L"", 7 * s, L"Microsoft Sans Serif"};
  page.time = LcdText{{10 * s, colour ? 66 : 31}, {150 * s, 25 * s}, L"", 7 * s, L"Microsoft Sans Serif"};
  page.volumeRect = RECT{0, 0, 7 * s, colour ? 86 : 43};
  page.positionRect = RECT{20 * s, 15 * s, 160 * s, 22 * s};
  // Both bars run from 0 to 100 because MoveBars converts values to percent first; the real ranges
  // stay in the manager.
  page.volume.SetRange(0, 100);
  page.volume.SetProgressStyleEx(CLCDMyProgressBar::FilledFromBottom);
  page.position.SetRange(0, 100);
  page.position.SetProgressStyleEx(CLCDMyProgressBar::Filled);
  page.icon.origin = POINT{10 * s, 15 * s};
  page.icon.size = SIZE{7 * s, 7 * s};
  page.icon.scale = s;
  page.icon.strip = LcdPlayStrip();
  page.icon.stripWidth = 56;
  page.icon.stripHeight = kIconHeight;
  page.icon.frameCount = 56 / kFrameWidth;
  page.icon.msPerFrame = 300;
  return page;
}

// Equal bounds give 0 instead of a division by zero. The value 30 in a range of 0 to 120 gives 25.
// Values outside the range are not clamped here.
float Percent(std::int64_t value, std::int64_t minimum, std::int64_t maximum) {
  if (maximum == minimum) return 0;
  return static_cast<float>(value - minimum) * 100.0f / static_cast<float>(maximum - minimum);
}

// A static inside the function is built on first use, so a factory can be set even while other
// globals are still being initialised.
std::function<std::unique_ptr<LcdConnection>()>& ConnectionFactory() {
  static std::function<std::unique_ptr<LcdConnection>()> factory;
  return factory;
}

std::function<LcdDisplayManager::Clock()>& ClockFactory() {
  static std::function<LcdDisplayManager::Clock()> factory;
  return factory;
}

}  // namespace

void SetLcdClockFactory(std::function<LcdDisplayManager::Clock()> factory) { ClockFactory() = std::move(factory); }

std::unique_ptr<LcdConnection> MakeSystemLcdConnection() {
  if (const auto& factory = ConnectionFactory()) return factory();
  return std::make_unique<SystemLcdConnection>();
}

// An empty function brings back the system connection. A factory must return a real object, as the
// manager calls it without checking for null.
void SetLcdConnectionFactory(std::function<std::unique_ptr<LcdConnection>()> factory) {
  ConnectionFactory() = std::move(factory);
}

// ------------------------------------------------------------ the manager

LcdDisplayManager::LcdDisplayManager(CWnd*, bool enabled, std::unique_ptr<LcdConnection> connection, Clock clock)
    : m_connection(connection ? std::move(connection) : MakeSystemLcdConnection()),
      m_mono(MakePage(LcdPanel::Monochrome)),
      m_colour(MakePage(LcdPanel::Colour)),
      m_clock(std::move(clock)) {
  // The clock factory is asked only if the caller gave none of the three functions; a partly
  // filled clock keeps its own and gets the system's for the rest.
  if (!m_clock.ticks && !m_clock.epoch && !m_clock.sleep)
    if (const auto& factory = ClockFactory()) m_clock = factory();
  if (!m_clock.ticks) m_clock.ticks = [] { return ::GetTickCount64(); };
  if (!m_clock.epoch) m_clock.epoch = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  if (!m_clock.sleep) m_clock.sleep = [](DWORD ms) { ::Sleep(ms); };
  // The keyboard's display lists the player under the core's name.
  m_request.appFriendlyName = CurrentEdition().serviceName;
  if (!enabled || !m_connection->Connect(m_request)) return;
  m_connection->ShowPage(LcdPanel::Monochrome, &m_mono);
  m_connection->ShowPage(LcdPanel::Colour, &m_colour);
  m_connection->SetAsForeground(LcdPanel::Monochrome, true);
  m_connection->SetAsForeground(LcdPanel::Colour, true);
  m_connection->Update(m_clock.ticks());
  // Connect succeeding is not enough: the pages are shown and updated once before the connection
  // is asked whether it is really there.
  if (!m_connection->IsConnected()) return;
  m_connected = true;
  // Must be set before the thread is created, or its loop would end at once.
  m_run = true;
  {
    std::lock_guard guard(m_lock);
    m_connection->SetAsForeground(LcdPanel::Monochrome, false);
    m_connection->SetAsForeground(LcdPanel::Colour, false);
    m_mono.position.SetPos(0);
    m_colour.position.SetPos(0);
    ShowIcon(LcdStopIcon(), 8, 5000);
  }
  // The default stack: the small size asked for on Windows is only what the
  // thread commits at first, its reservation stays the program's.
  m_thread = ::CreateThread(nullptr, 0, &LcdDisplayManager::ThreadMain, this, 0, nullptr);
  m_threadStarted = m_thread != nullptr;
}

// The thread works on this object and its connection, so it has to end before Shutdown and before
// the members go. The wait is unlimited after the first 80 ms. Shutdown is called even if no
// connection was made.
LcdDisplayManager::~LcdDisplayManager() {
  if (m_threadStarted) {
    m_run = false;
    // The thread sees the flag within one cycle.
    if (::WaitForSingleObject(m_thread, 80) == WAIT_TIMEOUT) ::WaitForSingleObject(m_thread, INFINITE);
    ::CloseHandle(m_thread);
  }
  m_connection->Shutdown();
}

DWORD WINAPI LcdDisplayManager::ThreadMain(void* self) {
  auto* manager = static_cast<LcdDisplayManager*>(self);
  while (manager->m_run) {
    manager->UpdateOnce();
    // Sleeps after UpdateOnce has released the lock, so callers can change the pages in between.
    manager->m_clock.sleep(40);
  }
  return 0;
}

void LcdDisplayManager::UpdateOnce() {
  std::lock_guard guard(m_lock);
  const std::int64_t now = m_clock.epoch();
  // Comparing for inequality also catches a clock that was set back.
  if (now != m_lastSecond) {
    m_lastSecond = now;
    // The user's own date and time forms, formatted once a second.
    static locale_t userLocale = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    const std::time_t seconds = static_cast<std::time_t>(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    wchar_t date[41] = {}, time[41] = {};
    if (userLocale) {
      wcsftime_l(date, 40, L"%F", &local, userLocale);
      wcsftime_l(time, 40, L"%X", &local, userLocale);
    } else {
      std::wcsftime(date, 40, L"%F", &local);
      std::wcsftime(time, 40, L"%X", &local);
    }
    m_date = date;
    m_time = time;
    // A status message stays through its expiry second; only after that does the date take its
    // place again.
    if (m_statusExpiry < now) {
      m_mono.status.text = m_date;
      m_colour.status.text = m_date;
    }
    m_mono.time.text = m_time;
    m_colour.time.text = m_time;
  }
  // Runs in every cycle, not just on a new second, because scrolling and icon frames depend on a
  // fresh tick count.
  m_connection->Update(m_clock.ticks());
}

void LcdDisplayManager::SetStatusMessage(const std::wstring& text, int milliseconds) {
  if (!m_connected) return;
  std::lock_guard guard(m_lock);
  // Whole seconds, at least one. 2500 ms set at second 1000 expire at 1002, so the date returns at
  // 1003; 400 ms count as one second.
  m_statusExpiry = m_clock.epoch() + std::max(1, milliseconds / 1000);
  m_mono.status.text = text;
  m_colour.status.text = text;
}

// Callers hold m_lock, as no lock is taken here. Height, origin and scale stay as MakePage set
// them, so a strip needs 7 rows. Width is in pixels: 56 gives 8 frames, 14 gives 2, 8 gives 1. The
// new start time begins the animation at frame 0.
void LcdDisplayManager::ShowIcon(const std::vector<std::uint8_t>& strip, int width, DWORD msPerFrame) {
  for (LcdPage* page : {&m_mono, &m_colour}) {
    page->icon.strip = strip;
    page->icon.stripWidth = width;
    page->icon.frameCount = width / kFrameWidth;
    page->icon.msPerFrame = msPerFrame;
    page->icon.started = m_clock.ticks();
  }
}

void LcdDisplayManager::SetPlayState(int state) {
  if (!m_connected) return;
  std::lock_guard guard(m_lock);
  switch (state) {
    case Playing:
      m_connection->SetAsForeground(LcdPanel::Monochrome, true);
      m_connection->SetAsForeground(LcdPanel::Colour, true);
      ShowIcon(LcdPlayStrip(), 56, 300);
      break;
    // Pausing leaves the foreground state and the position bar as they were.
    case Paused:
      ShowIcon(LcdPauseStrip(), 14, 800);
      break;
    case Stopped:
      m_connection->SetAsForeground(LcdPanel::Monochrome, false);
      m_connection->SetAsForeground(LcdPanel::Colour, false);
      m_mono.position.SetPos(0);
      m_colour.position.SetPos(0);
      ShowIcon(LcdStopIcon(), 8, 5000);
      break;
    default:
      break;
  }
}

void LcdDisplayManager::SetMediaRange(std::int64_t minimum, std::int64_t maximum) {
  SetRange(m_position, minimum, maximum);
}
void LcdDisplayManager::SetVolumeRange(std::int64_t minimum, std::int64_t maximum) {
  SetRange(m_volume, minimum, maximum);
}
void LcdDisplayManager::SetMediaPos(std::int64_t position) { MoveBars(m_position, &LcdPage::position, position); }
void LcdDisplayManager::SetVolume(std::int64_t volume) { MoveBars(m_volume, &LcdPage::volume, volume); }

// Stores the range only; the bars keep their place until the next value arrives.
void LcdDisplayManager::SetRange(Range& range, std::int64_t minimum, std::int64_t maximum) {
  std::lock_guard guard(m_lock);
  range = Range{minimum, maximum};
}

// The member pointer picks the volume or position bar on both pages. The range comes by reference
// so that it is read under the lock.
void LcdDisplayManager::MoveBars(const Range& range, CLCDMyProgressBar LcdPage::*bar, std::int64_t value) {
  std::lock_guard guard(m_lock);
  const float percent = Percent(value, range.minimum, range.maximum);
  (m_mono.*bar).SetPos(percent);
  (m_colour.*bar).SetPos(percent);
}

// A new title also sets the position bars back to the start, so a position has to be sent after
// the title.
void LcdDisplayManager::SetMediaTitle(const std::wstring& title) {
  std::lock_guard guard(m_lock);
  m_mono.title.text = title;
  m_colour.title.text = title;
  m_mono.position.SetPos(0);
  m_colour.position.SetPos(0);
}

}  // namespace qmv::dialogs
