// The seek bar and the status bar docked at the bottom of a frame: the time
// texts, the seek bar's geometry, its thumb drawn where the position is, a
// click and a drag asking the frame for seeks, and the status bar's time
// drawn at its right end and switched by a click.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "panels/BarLayout.h"
#include "panels/PlayerSeekBar.h"
#include "panels/PlayerStatusBar.h"
#include "panels/tests/BarTestSupport.h"
#include "platform/testing/MediaTimes.h"
#include "platform/user/WindowCapture.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;
using namespace qmv::panels_test;

using qmv::testing::kSecond;
constexpr REFERENCE_TIME kHour = 3600 * kSecond;

// ------------------------------------------------------------------ texts

TEST(BarTextsTest, StatusTimes) {
  struct Case {
    REFERENCE_TIME position, duration;
    bool precise, remaining, percent;
    bars::TimeFormatKind format;
    const wchar_t* text;
  } cases[] = {
      {kHour + 2 * 60 * kSecond + 3 * kSecond + 4560000, 2 * kHour, false, false, false, bars::TimeFormatKind::Media,
       L"01:02:03 / 02:00:00"},
      // Seconds are cut, not rounded.
      {kHour + 2 * 60 * kSecond + 3 * kSecond + 4560000, 2 * kHour, false, true, false, bars::TimeFormatKind::Media,
       L"- 00:57:56 / 02:00:00"},
      {kHour + 2 * 60 * kSecond + 3 * kSecond + 4560000, 2 * kHour, true, false, false, bars::TimeFormatKind::Media,
       L"01:02:03.456 / 02:00:00.000"},
      // Past the end of a file under an hour: hours for all three, and
      // nothing left rather than a wrapped-around number.
      {kHour + 5 * kSecond, 59 * 60 * kSecond + 59 * kSecond, false, false, false, bars::TimeFormatKind::Media,
       L"01:00:05 / 00:59:59"},
      {kHour + 5 * kSecond, 59 * 60 * kSecond + 59 * kSecond, false, true, false, bars::TimeFormatKind::Media,
       L"- 00:00:00 / 00:59:59"},
      {30 * kSecond, 120 * kSecond, false, false, true, bars::TimeFormatKind::Media, L"00:30 / 02:00 (25.0%)"},
      {30 * kSecond, 120 * kSecond, false, true, true, bars::TimeFormatKind::Media, L"- 01:30 / 02:00 (75.0%)"},
      {1234, 5678, false, false, false, bars::TimeFormatKind::Frame, L"1234 / 5678"},
      // Without a duration only the position shows.
      {75 * kSecond, 0, false, false, false, bars::TimeFormatKind::Media, L"01:15"},
      {2 * kHour, 0, true, false, false, bars::TimeFormatKind::Media, L"02:00:00.000"},
      {42, 0, false, false, false, bars::TimeFormatKind::Frame, L"42"},
      {42, 0, false, false, false, bars::TimeFormatKind::Other, L""},
  };
  for (const Case& c : cases) {
    BarOptions options;
    options.remainingTime = c.remaining;
    options.timerShowPercentage = c.percent;
    EXPECT_EQ(std::wstring(bars::FormatPlaybackTime(c.position, c.duration, c.precise, c.format, options).GetString()),
              c.text);
  }
}

TEST(BarTextsTest, TheWidestTimeText) {
  BarOptions plain;
  EXPECT_EQ(bars::SeekTimeTemplate(true, 10 * kHour, 0, plain), L"00:00:00 / 00:00:00");
  EXPECT_EQ(bars::SeekTimeTemplate(true, 100 * kHour, 0, plain), L"000:00:00 / 000:00:00");
  EXPECT_EQ(bars::SeekTimeTemplate(true, 59 * 60 * kSecond, 0, plain), L"00:00 / 00:00");
  EXPECT_EQ(bars::SeekTimeTemplate(false, 0, 2 * kHour, plain), L"00:00:00");
  BarOptions all;
  all.remainingTime = all.timerShowPercentage = all.highPrecisionTimer = true;
  EXPECT_EQ(bars::SeekTimeTemplate(true, kSecond, 0, all), L"- 00:00.000 / 00:00.000 (100.0%)");
  BarOptions resync;
  resync.resyncPanelVisible = true;
  EXPECT_EQ(bars::SeekTimeTemplate(false, 0, 0, resync), L"00:00.000");
}

TEST(BarTextsTest, PositionsAndPixels) {
  const CRect channel(10, 3, 110, 18);
  // Clicks outside the channel are clamped to its ends.
  EXPECT_EQ(bars::XToPosition(0, channel, 0, 100 * kSecond), 0);
  EXPECT_EQ(bars::XToPosition(500, channel, 0, 100 * kSecond), 100 * kSecond);
  EXPECT_EQ(bars::XToPosition(60, channel, 0, 100 * kSecond), 50 * kSecond);
  // No duration, or a window too narrow for a channel: no seek.
  EXPECT_EQ(bars::XToPosition(60, channel, 0, 0), -1);
  EXPECT_EQ(bars::XToPosition(5, CRect(10, 3, 10, 18), 0, 100 * kSecond), -1);
  EXPECT_EQ(bars::XToPosition(5, CRect(10, 3, 4, 18), 0, 100 * kSecond), -1);
  EXPECT_EQ(bars::PositionToOffset(50 * kSecond, 0, 100 * kSecond, 100), 50);
  EXPECT_EQ(bars::PositionToOffset(100 * kSecond, 0, 100 * kSecond, 100), 99);
  EXPECT_EQ(bars::PositionToOffset(-kSecond, 0, 100 * kSecond, 100), 0);
  EXPECT_EQ(bars::PositionToOffset(5 * kSecond, 0, 0, 100), 0);
  EXPECT_EQ(bars::PositionToOffset(5 * kSecond, 0, 100 * kSecond, 0), 0);
  // Durations of days do not overflow.
  EXPECT_EQ(bars::PositionToOffset(1000 * kHour, 0, 2000 * kHour, 4000), 2000);
}

TEST(BarTextsTest, TheTimeTakesItsEndOfTheChannel) {
  const CRect channel(2, 3, 402, 20);
  BarOptions options;
  options.modernTheme = true;
  options.timeOnSeekBar = 1;
  EXPECT_EQ(bars::SeekChannelWithTime(channel, options, false, 100, 80), CRect(2, 3, 294, 20));
  EXPECT_EQ(bars::SeekTimeTextRect(channel, options, 100, 80), CRect(302, 3, 402, 20));
  EXPECT_EQ(bars::SeekChannelWithTime(channel, options, true, 100, 80), channel);
  options.timeOnSeekBarLeft = true;
  EXPECT_EQ(bars::SeekChannelWithTime(channel, options, false, 100, 120), CRect(130, 3, 402, 20));
  // "While the status bar is hidden": gone as soon as it shows.
  options.timeOnSeekBar = 2;
  options.statusBarVisible = true;
  EXPECT_FALSE(bars::TimeOnSeekBar(options));
  options.statusBarVisible = false;
  EXPECT_TRUE(bars::TimeOnSeekBar(options));
  options.modernTheme = false;
  EXPECT_FALSE(bars::TimeOnSeekBar(options));
}

// ------------------------------------------------------------------ the bars in a frame

class BottomBarsTest : public ThemeTest {};

TEST_F(BottomBarsTest, TheBarsLieAlongTheBottomAtEveryDpi) {
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    UseMonitorDpi(dpi);
    BarsInFrame f(dpi, false);
    CRect client;
    f.frame->GetClientRect(&client);
    const CRect status = f.InFrame(f.status);
    const CRect seek = f.InFrame(f.seek);
    EXPECT_EQ(status.bottom, client.bottom);
    EXPECT_EQ(status.Width(), client.Width());
    EXPECT_GE(status.Height(), MulDiv(24, dpi, 96));
    EXPECT_EQ(seek.bottom, status.top);
    EXPECT_EQ(seek.Height(), MulDiv(20, dpi, 96));
    CRect view;
    f.view->GetWindowRect(&view);
    f.frame->ScreenToClient(&view);
    EXPECT_EQ(view.bottom, seek.top);
  }
}

TEST_F(BottomBarsTest, TheThumbIsDrawnWherePlaybackIs) {
  for (const Palette& palette : {kPalettes[1], kPalettes[2]})
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(palette.name);
    SCOPED_TRACE(dpi);
    UseMonitorDpi(dpi);
    ApplyPalette(palette.mode, palette.style);
    for (bool modern : {false, true}) {
      SCOPED_TRACE(modern);
      BarsInFrame f(dpi, modern);
      f.seek.SetEnabled(true);
      f.seek.SetRange(0, 100 * kSecond);
      const CRect bar = f.InFrame(f.seek);
      const CRect channel = f.seek.GetChannelWithTime();
      const int y = bar.top + channel.CenterPoint().y;
      // The played part reaches the thumb; the rest of the channel does not
      // show the played colour.
      const COLORREF played = modern ? ThemeColors.SeekBarPlayed : ::GetSysColor(COLOR_WINDOW);
      for (REFERENCE_TIME at : {25 * kSecond, 75 * kSecond}) {
        f.seek.SetPosition(at);
        auto picture = f.Capture();
        ASSERT_TRUE(picture);
        const CRect thumb = f.seek.GetThumbRect() + bar.TopLeft();
        const int x = bar.left + channel.left + bars::PositionToOffset(at, 0, 100 * kSecond, channel.Width());
        if (modern) {
          EXPECT_TRUE(HasInk(*picture, CRect(bar.left + channel.left, y, x - 2, y + 1), played));
          EXPECT_TRUE(HasInk(*picture, CRect(x - 1, y, x + 1, y + 1), ThemeColors.SeekBarCursor));
          EXPECT_FALSE(HasInk(*picture, CRect(x + 3, y, bar.left + channel.right, y + 1), played));
        } else {
          // The raised thumb's white edge at its left, the channel beside it.
          EXPECT_EQ(Pixel(*picture, thumb.left, thumb.top + thumb.Height() / 2), Px(::GetSysColor(COLOR_BTNHIGHLIGHT)));
          EXPECT_EQ(Pixel(*picture, thumb.right - 1, thumb.top + thumb.Height() / 2), Px(RGB(0, 0, 0)));
          EXPECT_EQ(Pixel(*picture, thumb.left - 2, y), Px(played));
        }
        if (at == 75 * kSecond) SavePng(*picture, "seekbar-" + std::string(modern ? "modern-" : "classic-") + palette.name + "-" +
                              std::to_string(dpi) + "-" + std::to_string(at / kSecond) + ".png");
      }
    }
  }
}

TEST_F(BottomBarsTest, AClickSeeksAndADragSeeksPausedThenPlaysOn) {
  BarsInFrame f(96, true);
  f.owner.duration = 100 * kSecond;
  f.seek.SetEnabled(true);
  f.seek.SetRange(0, 100 * kSecond);
  const CRect channel = f.seek.GetChannelWithTime();
  const int y = channel.CenterPoint().y;
  // A press on the channel seeks there at once.
  const int quarter = channel.left + channel.Width() / 4;
  f.Press(quarter, y);
  EXPECT_TRUE(f.seek.IsDraggingThumb());
  EXPECT_EQ(f.TakeSeekRequests(), 1);
  EXPECT_EQ(f.seek.GetPos(), bars::XToPosition(quarter, channel, 0, 100 * kSecond));
  EXPECT_EQ(f.owner.pauses, 0);
  // A move within the throttle's 150 ms asks for nothing yet.
  const int half = channel.left + channel.Width() / 2;
  f.now += 100;
  f.Move(half, y);
  EXPECT_EQ(f.TakeSeekRequests(), 0);
  EXPECT_EQ(f.seek.GetPos(), bars::XToPosition(half, channel, 0, 100 * kSecond));
  // Later, the first drag seek pauses playback.
  f.now += 100;
  f.Move(half + 1, y);
  EXPECT_EQ(f.TakeSeekRequests(), 1);
  EXPECT_EQ(f.owner.pauses, 1);
  EXPECT_FALSE(f.owner.running);
  // A move past the end soon after is held back; letting go seeks there
  // and plays on.
  const int end = channel.right + 50;
  f.now += 10;
  f.Move(end, y);
  EXPECT_EQ(f.TakeSeekRequests(), 0);
  f.Release(end, y);
  EXPECT_FALSE(f.seek.IsDraggingThumb());
  EXPECT_EQ(f.TakeSeekRequests(), 1);
  EXPECT_EQ(f.seek.GetPos(), 100 * kSecond);
  EXPECT_EQ(f.owner.resumes, 1);
  EXPECT_TRUE(f.owner.running);
}

TEST_F(BottomBarsTest, LongFilesSeekToKeyFramesWhileTheThumbFollowsTheMouse) {
  BarsInFrame f(96, true);
  f.owner.duration = 600 * kSecond;
  f.owner.keyFrames = {290 * kSecond, 312 * kSecond};
  f.seek.SetEnabled(true);
  f.seek.SetRange(0, 600 * kSecond);
  const CRect channel = f.seek.GetChannelWithTime();
  const int x = channel.left + channel.Width() / 2;
  f.Press(x, channel.CenterPoint().y);
  const REFERENCE_TIME under = bars::XToPosition(x, channel, 0, 600 * kSecond);
  EXPECT_EQ(f.seek.GetDrawnPos(), under);
  // The window is the smaller of 1/30 of the range and 10 s.
  EXPECT_EQ(f.seek.GetPos(), std::llabs(under - 290 * kSecond) <= std::llabs(under - 312 * kSecond)
                                 ? 290 * kSecond
                                 : 312 * kSecond);
  f.Release(x, channel.CenterPoint().y);
  // Short files never snap.
  f.owner.duration = 50 * kSecond;
  f.owner.keyFrames = {20 * kSecond};
  f.seek.SetRange(0, 50 * kSecond);
  f.Press(x, channel.CenterPoint().y);
  EXPECT_EQ(f.seek.GetPos(), bars::XToPosition(x, f.seek.GetChannelWithTime(), 0, 50 * kSecond));
  f.Release(x, channel.CenterPoint().y);
}

TEST_F(BottomBarsTest, WithoutADurationClicksMoveTheWindowAndADragEnds) {
  BarsInFrame f(96, true);
  f.seek.SetEnabled(true);
  const CRect channel = f.seek.GetChannelWithTime();
  f.Press(channel.CenterPoint().x, channel.CenterPoint().y);
  EXPECT_FALSE(f.seek.IsDraggingThumb());
  EXPECT_EQ(f.TakeSeekRequests(), 0);
  MSG msg;
  EXPECT_TRUE(::PeekMessageW(&msg, f.frame->GetSafeHwnd(), WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE));
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>(HTCAPTION));
  // Losing the duration during a drag ends it and lets the mouse go.
  f.seek.SetRange(0, 100 * kSecond);
  f.Press(channel.CenterPoint().x, channel.CenterPoint().y);
  EXPECT_TRUE(f.seek.IsDraggingThumb());
  EXPECT_EQ(::GetCapture(), f.seek.GetSafeHwnd());
  f.seek.SetRange(0, 0);
  EXPECT_FALSE(f.seek.IsDraggingThumb());
  EXPECT_NE(::GetCapture(), f.seek.GetSafeHwnd());
  EXPECT_FALSE(f.seek.HasDuration());
}

TEST_F(BottomBarsTest, TheTimeShowsOnTheSeekBarWhenAsked) {
  BarsInFrame f(96, true);
  f.owner.options.timeOnSeekBar = 1;
  f.owner.statusTime = L"00:30 / 02:00";
  f.seek.SetEnabled(true);
  f.seek.SetRange(0, 120 * kSecond);
  f.seek.SetPosition(30 * kSecond);
  f.seek.UpdateTimeText();
  EXPECT_EQ(f.seek.GetTimeText(), L"00:30 / 02:00");
  const CRect channel = f.seek.GetChannelRect();
  const CRect withTime = f.seek.GetChannelWithTime();
  EXPECT_LT(withTime.right, channel.right - 8);
  auto picture = f.Capture();
  ASSERT_TRUE(picture);
  const CRect bar = f.InFrame(f.seek);
  EXPECT_TRUE(HasInkNear(*picture, CRect(withTime.right, channel.top, channel.right, channel.bottom) + bar.TopLeft(),
                         ThemeColors.Text, 40));
  SavePng(*picture, "seekbar-time.png");
  // A click right of the shortened channel does not seek.
  f.Press(withTime.right + 4, channel.CenterPoint().y);
  EXPECT_EQ(f.TakeSeekRequests(), 0);
}

// The first and last rows of the rectangle holding ink near the colour
// (-1, -1 when none does).
std::pair<int, int> InkRows(const qmv::platform::gdi::Surface& picture, const CRect& rect, COLORREF color) {
  std::pair<int, int> rows(-1, -1);
  for (int y = rect.top; y < rect.bottom; ++y) {
    if (!HasInkNear(picture, CRect(rect.left, y, rect.right, y + 1), color, 40)) continue;
    if (rows.first < 0) rows.first = y;
    rows.second = y;
  }
  return rows;
}

TEST_F(BottomBarsTest, TheStatusBarDrawsItsTimeAndAClickSwitchesIt) {
  std::map<int, int> inkHeights;
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    UseMonitorDpi(dpi);
    BarsInFrame f(dpi, true);
    f.status.SetStatusMessage(L"Playing");
    f.status.SetPlaybackTime(30 * kSecond, 120 * kSecond, false, bars::TimeFormatKind::Media);
    EXPECT_EQ(f.status.GetTimeText(), L"00:30 / 02:00");
    EXPECT_EQ(f.status.GetLastPosition(), 30 * kSecond);
    const CRect time = f.status.GetTimeRect();
    CRect client;
    f.status.GetClientRect(&client);
    EXPECT_EQ(time.right, client.right - 8);
    EXPECT_GT(time.Width(), 0);
    auto picture = f.Capture();
    ASSERT_TRUE(picture);
    const CRect bar = f.InFrame(f.status);
    // White text on black: the time at the right, the status at the left.
    EXPECT_TRUE(HasInkNear(*picture, time + bar.TopLeft(), RGB(0xFF, 0xFF, 0xFF), 40));
    EXPECT_FALSE(HasInkNear(*picture, CRect(time.right, 2, client.right, client.bottom) + bar.TopLeft(),
                            RGB(0xFF, 0xFF, 0xFF), 100));
    EXPECT_TRUE(HasInkNear(*picture, CRect(8, 4, time.left - 8, client.bottom - 4) + bar.TopLeft(),
                           RGB(0xFF, 0xFF, 0xFF), 40));
    EXPECT_TRUE(HasInk(*picture, CRect(0, 1, 8, client.bottom) + bar.TopLeft(), RGB(0, 0, 0)));
    // Both texts fit their labels whole: no ink on a label's top or bottom
    // row, where a text too tall for the bar would be cut.
    for (UINT id : {CPlayerStatusBar::kStatusLabelId, CPlayerStatusBar::kTimeLabelId}) {
      SCOPED_TRACE(id);
      CRect label;
      f.status.GetDlgItem(id)->GetWindowRect(&label);
      f.frame->ScreenToClient(&label);
      const auto rows = InkRows(*picture, label, RGB(0xFF, 0xFF, 0xFF));
      ASSERT_GE(rows.first, 0);
      EXPECT_GT(rows.first, label.top);
      EXPECT_LT(rows.second, label.bottom - 1);
      if (id == CPlayerStatusBar::kStatusLabelId) inkHeights[dpi] = rows.second - rows.first + 1;
    }
    SavePng(*picture, "statusbar-" + std::to_string(dpi) + ".png");
    // A click on the time switches to the remaining time.
    f.status.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(time.CenterPoint().x, time.CenterPoint().y));
    ASSERT_EQ(f.owner.toggled.size(), 1u);
    EXPECT_EQ(f.owner.toggled[0], TimeDisplayOption::RemainingTime);
    f.status.SetPlaybackTime(30 * kSecond, 120 * kSecond, false, bars::TimeFormatKind::Media);
    EXPECT_EQ(f.status.GetTimeText(), L"- 01:30 / 02:00");
    // Elsewhere the press drags the window by its bar.
    f.status.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, client.CenterPoint().y));
    EXPECT_EQ(f.owner.toggled.size(), 1u);
    MSG msg;
    EXPECT_TRUE(::PeekMessageW(&msg, f.frame->GetSafeHwnd(), WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(HTCAPTION));
    // Closing media empties the bar.
    f.status.Clear();
    EXPECT_EQ(f.status.GetTimeText(), L"");
    EXPECT_EQ(f.status.GetAudioChannels(), -1);
  }
  // "Playing" at twice the DPI is about twice as tall.
  ASSERT_GT(inkHeights[96], 0);
  EXPECT_NEAR(inkHeights[192], 2 * inkHeights[96], 3);
}

}  // namespace

namespace {

std::wstring TipText(HWND tip, HWND bar) {
  wchar_t text[80] = {};
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = bar;
  tool.uId = reinterpret_cast<UINT_PTR>(bar);
  tool.lpszText = text;
  ::SendMessageW(tip, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&tool));
  return text;
}

}  // namespace

TEST(BarTextsTest, TheSeekTipShowsHoursOnlyWhenThereAreSome) {
  struct Case {
    REFERENCE_TIME time;
    bars::TimeFormatKind format;
    const wchar_t* text;
  } cases[] = {
      {0, bars::TimeFormatKind::Media, L"00:00"},
      {65 * kSecond + 4999999, bars::TimeFormatKind::Media, L"01:05"},
      {65 * kSecond + 5000000, bars::TimeFormatKind::Media, L"01:06"},  // to the nearest second
      {3599 * kSecond + 5000000, bars::TimeFormatKind::Media, L"01:00:00"},
      {125 * 3600 * kSecond, bars::TimeFormatKind::Media, L"125:00:00"},
      {1234, bars::TimeFormatKind::Frame, L"1234"},
      {1234, bars::TimeFormatKind::Other, L""},
  };
  for (const Case& c : cases) EXPECT_EQ(CPlayerSeekBar::TipTextFor(c.time, c.format), CString(c.text)) << c.time;
}

// The timer is fired by hand and nothing else is pumped meanwhile, so that
// the real one never decides what the test sees.
TEST_F(BottomBarsTest, TheTimeUnderTheMouseShowsInATipThatFollowsItAndGoesAway) {
  BarsInFrame f(96, false);
  f.owner.duration = 100 * kSecond;
  f.seek.SetEnabled(true);
  f.seek.SetRange(0, 100 * kSecond);
  const HWND tip = f.seek.GetTipWindow();
  ASSERT_TRUE(tip);
  const CRect channel = f.seek.GetChannelWithTime();
  const int y = channel.CenterPoint().y;
  const int quarter = channel.left + channel.Width() / 4;
  auto fireTimer = [&] { f.seek.SendMessage(WM_TIMER, CPlayerSeekBar::kTipTimer, 0); };
  auto hover = [&](int x) { f.seek.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(x, y)); };
  auto timeAt = [&](int x) {
    return CString(CPlayerSeekBar::TipTextFor(bars::XToPosition(x, channel, 0, 100 * kSecond),
                                              bars::TimeFormatKind::Media));
  };

  hover(quarter);
  EXPECT_EQ(f.seek.GetTipState(), CPlayerSeekBar::kTipTriggered);
  EXPECT_FALSE(::IsWindowVisible(tip)) << "not before the timer";
  fireTimer();
  EXPECT_EQ(f.seek.GetTipState(), CPlayerSeekBar::kTipVisible);
  EXPECT_TRUE(::IsWindowVisible(tip));
  EXPECT_EQ(f.seek.GetTipText(), timeAt(quarter));
  EXPECT_EQ(CString(TipText(tip, f.seek.GetSafeHwnd()).c_str()), timeAt(quarter));
  // Above the channel, centred on the mouse.
  CRect bubble, bar;
  ::GetWindowRect(tip, &bubble);
  f.seek.GetWindowRect(&bar);
  EXPECT_LT(bubble.bottom, bar.top + channel.top);
  EXPECT_NEAR(bubble.CenterPoint().x, bar.left + quarter, 3);

  // Moving on: the text follows at once.
  const int half = channel.left + channel.Width() / 2;
  hover(half);
  EXPECT_EQ(f.seek.GetTipText(), timeAt(half));
  EXPECT_NE(timeAt(half), timeAt(quarter));
  // Resting: the next timer hides it.
  fireTimer();
  EXPECT_EQ(f.seek.GetTipState(), CPlayerSeekBar::kTipHidden);
  EXPECT_FALSE(::IsWindowVisible(tip));

  // Leaving the bar hides it; coming back to the same point shows it again.
  hover(half + 1);
  fireTimer();
  ASSERT_EQ(f.seek.GetTipState(), CPlayerSeekBar::kTipVisible);
  f.seek.SendMessage(WM_MOUSELEAVE);
  EXPECT_EQ(f.seek.GetTipState(), CPlayerSeekBar::kTipHidden);
  EXPECT_FALSE(::IsWindowVisible(tip));
  hover(half + 1);
  EXPECT_EQ(f.seek.GetTipState(), CPlayerSeekBar::kTipTriggered);
  fireTimer();
  EXPECT_TRUE(::IsWindowVisible(tip));
  // Losing the duration hides it and later moves show none.
  f.seek.SetRange(0, 0);
  EXPECT_EQ(f.seek.GetTipState(), CPlayerSeekBar::kTipHidden);
  EXPECT_FALSE(::IsWindowVisible(tip));
  hover(quarter);
  EXPECT_EQ(f.seek.GetTipState(), CPlayerSeekBar::kTipHidden);

  // Switched off, the bar shows no tip.
  f.seek.SetRange(0, 100 * kSecond);
  f.owner.options.useTimeTooltip = false;
  hover(quarter + 5);
  EXPECT_EQ(f.seek.GetTipState(), CPlayerSeekBar::kTipHidden);
}
