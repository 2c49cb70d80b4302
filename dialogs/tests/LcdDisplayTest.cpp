// The keyboard display: without the setting or a display service nothing is
// shown and no thread runs; with a recording display the request, the pages'
// texts, bars and icons follow the player on a simulated clock, and the bars
// and icons draw the pixels they stand for.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/Edition.h"
#include "dialogs/LcdDisplay.h"
#include "platform/gdi/tests/GdiTestSupport.h"
#include "platform/gdi/userdraw.h"
#include "platform/gdi/wingdi.h"
#include "platform/threads/synchapi.h"

namespace {

using qmv::dialogs::CLCDMyProgressBar;
using qmv::dialogs::LcdConnection;
using qmv::dialogs::LcdConnectRequest;
using qmv::dialogs::LcdDisplayManager;
using qmv::dialogs::LcdPage;
using qmv::dialogs::LcdPanel;

// The lit columns of a row of a picture, as '#' and '.'.
std::string Row(const qmv::gdi_test::DibCanvas& canvas, int y) {
  std::string row;
  for (int x = 0; x < canvas.width; ++x) row += canvas.At(x, y) == 0xFFFFFF ? '#' : '.';
  return row;
}

using Canvas = qmv::gdi_test::DibCanvas;

// A display service that takes the connection and records what it is
// asked; each update draws both pages as the devices would show them.
struct Recording {
  LcdConnectRequest request;
  int connects = 0, updates = 0;
  bool accept = true;
  std::vector<std::pair<LcdPanel, bool>> foreground;
  const LcdPage* pages[2] = {nullptr, nullptr};
};

class RecordingConnection : public LcdConnection {
 public:
  explicit RecordingConnection(Recording& r) : m_r(r) {}
  bool Connect(const LcdConnectRequest& request) override {
    ++m_r.connects;
    m_r.request = request;
    m_connected = m_r.accept;
    return m_r.accept;
  }
  bool IsConnected() const override { return m_connected; }
  void ShowPage(LcdPanel panel, const LcdPage* page) override { m_r.pages[panel == LcdPanel::Colour] = page; }
  void SetAsForeground(LcdPanel panel, bool on) override { m_r.foreground.emplace_back(panel, on); }
  void Update(ULONGLONG now) override {
    ++m_r.updates;
    for (const LcdPage* page : m_r.pages) {
      if (!page) continue;
      Canvas device(page->panelSize.cx, page->panelSize.cy);
      page->Draw(device.dc, now);
    }
  }
  void Shutdown() override { m_connected = false; }

 private:
  Recording& m_r;
  bool m_connected = false;
};

// The simulated clock the manager reads.
struct FakeClock {
  std::atomic<ULONGLONG> ticks{100000};
  std::atomic<std::int64_t> epoch{1'800'000'000};
  LcdDisplayManager::Clock Make() {
    return {[this] { return ticks.load(); }, [this] { return epoch.load(); }, [](DWORD) { ::Sleep(5); }};
  }
};

TEST(LcdDisplay, WithoutTheSettingOrADisplayServiceNothingIsShown) {
  Recording recording;
  FakeClock clock;
  {
    LcdDisplayManager off(nullptr, false, std::make_unique<RecordingConnection>(recording), clock.Make());
    EXPECT_EQ(recording.connects, 0) << "the setting off asks for no connection";
    EXPECT_FALSE(off.IsConnected());
    EXPECT_FALSE(off.ThreadRunning());
    off.SetStatusMessage(L"Playing", 3000);
    off.SetPlayState(LcdDisplayManager::Paused);
    // Titles and bars still change on the pages.
    off.SetMediaRange(0, 1000);
    off.SetMediaPos(250);
    off.SetMediaTitle(L"Song");
    std::lock_guard guard(off.Lock());
    EXPECT_TRUE(off.MonoPage().status.text.empty());
    EXPECT_EQ(off.MonoPage().icon.stripWidth, 56) << "the icon stays as made";
    EXPECT_EQ(off.ColourPage().title.text, L"Song");
    EXPECT_EQ(off.ColourPage().position.GetPos(), 0.0f) << "a new title starts at 0";
  }
  // The system's connection: no service to reach.
  LcdDisplayManager system(nullptr, true);
  EXPECT_FALSE(system.IsConnected());
  EXPECT_FALSE(system.ThreadRunning());
  // A service that refuses the connection.
  recording.accept = false;
  LcdDisplayManager refused(nullptr, true, std::make_unique<RecordingConnection>(recording), clock.Make());
  EXPECT_EQ(recording.connects, 1);
  EXPECT_FALSE(refused.ThreadRunning());
}

// The display service lists the player under its core's name: QMV-ZUreda
// is known there as "QMV-KX".
TEST(LcdDisplay, TheServiceKnowsThePlayerByItsEditionsCoreName) {
  struct EditionBack {
    ~EditionBack() { SelectEdition(MainEdition()); }
  } back;
  struct Row {
    const Edition& edition;
    const wchar_t* name;
  } const rows[] = {{MainEdition(), L"QMV-SENQ"}, {SecondEdition(), L"QMV-KX"}};
  for (const Row& row : rows) {
    SelectEdition(row.edition);
    Recording recording;
    FakeClock clock;
    LcdDisplayManager lcd(nullptr, true, std::make_unique<RecordingConnection>(recording), clock.Make());
    ASSERT_TRUE(lcd.IsConnected());
    EXPECT_EQ(recording.request.appFriendlyName, row.name);
  }
}

TEST(LcdDisplay, TheConnectedPagesFollowThePlayerOnTheClock) {
  Recording recording;
  FakeClock clock;
  LcdDisplayManager lcd(nullptr, true, std::make_unique<RecordingConnection>(recording), clock.Make());
  ASSERT_TRUE(lcd.IsConnected());
  EXPECT_TRUE(lcd.ThreadRunning());
  EXPECT_EQ(recording.request.appFriendlyName, L"QMV-SENQ");
  EXPECT_FALSE(recording.request.isPersistent);
  EXPECT_FALSE(recording.request.isAutostartable);
  EXPECT_EQ(recording.request.connection, -1);
  EXPECT_EQ(recording.request.appletCapabilities, 3u);
  // Both ask for the foreground, then give it up: stopped.
  ASSERT_EQ(recording.foreground.size(), 4u);
  EXPECT_TRUE(recording.foreground[0].second && recording.foreground[1].second);
  EXPECT_FALSE(recording.foreground[2].second || recording.foreground[3].second);
  {
    std::lock_guard guard(lcd.Lock());
    EXPECT_EQ(lcd.MonoPage().icon.stripWidth, 8);
    EXPECT_EQ(lcd.MonoPage().icon.msPerFrame, 5000u);
    EXPECT_EQ(lcd.MonoPage().icon.frameCount, 1);
  }

  // "Playing" for 3000 ms stays until the clock has passed now + 3 s.
  lcd.SetStatusMessage(L"Playing", 3000);
  for (int second = 1; second <= 3; ++second) {
    clock.epoch += 1;
    lcd.UpdateOnce();
    std::lock_guard guard(lcd.Lock());
    EXPECT_EQ(lcd.ColourPage().status.text, L"Playing") << second;
    EXPECT_FALSE(lcd.ColourPage().time.text.empty()) << second;
  }
  clock.epoch += 1;
  lcd.UpdateOnce();
  {
    std::lock_guard guard(lcd.Lock());
    EXPECT_NE(lcd.MonoPage().status.text, L"Playing") << "the date is back";
    EXPECT_EQ(lcd.MonoPage().status.text.size(), 10u) << "YYYY-MM-DD";
  }
  // Half a second counts as one.
  lcd.SetStatusMessage(L"Paused", 500);
  clock.epoch += 1;
  lcd.UpdateOnce();
  {
    std::lock_guard guard(lcd.Lock());
    EXPECT_EQ(lcd.MonoPage().status.text, L"Paused");
  }
  clock.epoch += 1;
  lcd.UpdateOnce();
  {
    std::lock_guard guard(lcd.Lock());
    EXPECT_NE(lcd.MonoPage().status.text, L"Paused");
  }

  // Bars: a volume range of nothing puts the bars at 0.
  lcd.SetVolumeRange(0, 0);
  lcd.SetVolume(40);
  {
    std::lock_guard guard(lcd.Lock());
    EXPECT_EQ(lcd.MonoPage().volume.GetPos(), 0.0f);
  }
  lcd.SetVolumeRange(0, 100);
  lcd.SetVolume(40);
  lcd.SetMediaRange(0, 2000);
  lcd.SetMediaPos(500);
  {
    std::lock_guard guard(lcd.Lock());
    EXPECT_EQ(lcd.ColourPage().volume.GetPos(), 40.0f);
    EXPECT_EQ(lcd.ColourPage().position.GetPos(), 25.0f);
  }

  // Playing: the arrow's eight frames at 300 ms; paused: the bars blink at
  // 800 ms; stopped: the square, and the position at 0.
  recording.foreground.clear();
  lcd.SetPlayState(LcdDisplayManager::Playing);
  EXPECT_EQ(recording.foreground.size(), 2u);
  {
    std::lock_guard guard(lcd.Lock());
    const auto& icon = lcd.MonoPage().icon;
    EXPECT_EQ(icon.frameCount, 8);
    EXPECT_EQ(icon.FrameAt(icon.started + 300 * 9), 1);
  }
  lcd.SetPlayState(LcdDisplayManager::Paused);
  {
    std::lock_guard guard(lcd.Lock());
    const auto& icon = lcd.ColourPage().icon;
    EXPECT_EQ(icon.frameCount, 2);
    EXPECT_EQ(icon.FrameAt(icon.started + 799), 0);
    EXPECT_EQ(icon.FrameAt(icon.started + 800), 1);
    EXPECT_EQ(icon.FrameAt(icon.started + 1600), 0);
  }
  lcd.SetPlayState(7);  // no such state: nothing changes
  {
    std::lock_guard guard(lcd.Lock());
    EXPECT_EQ(lcd.ColourPage().icon.frameCount, 2);
  }
  lcd.SetPlayState(LcdDisplayManager::Stopped);
  {
    std::lock_guard guard(lcd.Lock());
    EXPECT_EQ(lcd.ColourPage().position.GetPos(), 0.0f);
    EXPECT_EQ(lcd.MonoPage().position.GetPos(), 0.0f);
    EXPECT_EQ(lcd.MonoPage().icon.frameCount, 1);
  }
  EXPECT_GT(recording.updates, 0);
}

TEST(LcdDisplay, BarsDrawTheirFillOrCursor) {
  struct Case {
    CLCDMyProgressBar::Style style;
    int sdkStyle;
    int row;  // the row read
    const char* lit;
  } cases[] = {
      // 20 x 9 at 50 %: the frame, then x = 2 .. 2 + 8 filled.
      {CLCDMyProgressBar::Filled, 0, 4, "#.########.........#"},
      // The cursor from x = 0.5 * 13 + 1 = 7, 5 wide, full height.
      {CLCDMyProgressBar::Cursor, 1, 4, "#......#####.......#"},
      // The cursor and a line to it along the middle row.
      {CLCDMyProgressBar::DashedCursor, 2, 4, "############.......#"},
      // From the bottom up: the rows below the middle.
      {CLCDMyProgressBar::FilledFromBottom, 0, 6, "#.################.#"},
  };
  for (const Case& c : cases) {
    CLCDMyProgressBar bar;
    bar.SetProgressStyleEx(c.style);
    EXPECT_EQ(bar.GetProgressStyle(), c.sdkStyle);
    bar.SetPos(50);
    Canvas canvas(20, 9);
    ::SelectObject(canvas.dc, ::GetStockObject(WHITE_BRUSH));
    ::SelectObject(canvas.dc, ::GetStockObject(WHITE_PEN));
    bar.Draw(canvas.dc, RECT{0, 0, 20, 9});
    EXPECT_EQ(Row(canvas, c.row), c.lit) << c.style;
  }
  // The top of a bar filled from the bottom at 50 % is clear inside.
  CLCDMyProgressBar up;
  up.SetProgressStyleEx(CLCDMyProgressBar::FilledFromBottom);
  up.SetPos(50);
  Canvas canvas(20, 9);
  ::SelectObject(canvas.dc, ::GetStockObject(WHITE_BRUSH));
  up.Draw(canvas.dc, RECT{0, 0, 20, 9});
  EXPECT_EQ(Row(canvas, 2), "#..................#");
  // The SDK's style sets the bar's own.
  up.SetProgressStyle(2);
  EXPECT_EQ(up.GetProgressStyleEx(), CLCDMyProgressBar::DashedCursor);
}

TEST(LcdDisplay, TheIconsAreDrawnInTheirZeroBits) {
  EXPECT_EQ(qmv::dialogs::LcdPlayStrip().size(), 7u * 7u);
  EXPECT_EQ(qmv::dialogs::LcdPauseStrip().size(), 7u * 2u);
  Recording recording;
  FakeClock clock;
  LcdDisplayManager lcd(nullptr, true, std::make_unique<RecordingConnection>(recording), clock.Make());
  lcd.SetPlayState(LcdDisplayManager::Paused);
  Canvas mono(160, 43), colour(320, 240);
  {
    std::lock_guard guard(lcd.Lock());
    const ULONGLONG start = lcd.MonoPage().icon.started;
    lcd.MonoPage().Draw(mono.dc, start);
    lcd.ColourPage().Draw(colour.dc, start);
  }
  // Two bars (0x93 = 1001 0011: pixels 1, 2, 4 and 5) at (10, 15) on the
  // monochrome page, twice as large at (20, 30) on the colour one.
  EXPECT_EQ(Row(mono, 18).substr(10, 7), ".##.##.");
  EXPECT_EQ(Row(colour, 37).substr(20, 14), "..####..####..");
  // The second frame of the pause strip is blank.
  Canvas blank(160, 43);
  {
    std::lock_guard guard(lcd.Lock());
    lcd.MonoPage().Draw(blank.dc, lcd.MonoPage().icon.started + 800);
  }
  EXPECT_EQ(Row(blank, 18).substr(10, 7), ".......");
  // Stopped: a filled square.
  lcd.SetPlayState(LcdDisplayManager::Stopped);
  Canvas square(160, 43);
  {
    std::lock_guard guard(lcd.Lock());
    lcd.MonoPage().Draw(square.dc, lcd.MonoPage().icon.started);
  }
  EXPECT_EQ(Row(square, 15).substr(10, 7), "#######");
  EXPECT_EQ(Row(square, 20).substr(10, 7), "#######");
}

}  // namespace
