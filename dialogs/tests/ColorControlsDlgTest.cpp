// "Color controls": the sliders and labels show the settings, a moved slider
// stores its value and has the main window's step apply that one value (and
// shows what the step made of it), Reset gives the renderer's defaults in one
// apply of all four, the window widens to twice its template and keeps its
// height, and Close destroys it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dialogs/ColorControlsDlg.h"
#include "dialogs/tests/DialogTestUtil.h"

namespace {

using namespace qmv::dialogs_test;

struct ApplyCall {
  DWORD flags;
  int b, c, h, s;
  bool operator==(const ApplyCall&) const = default;
};

class ColorControlsDlgTest : public PlayerDialogTest {
 protected:
  void TearDown() override {
    dialog.reset();
    PlayerDialogTest::TearDown();
  }
  void Open() {
    dialog = std::make_unique<CColorControlsDlg>(nullptr, [this](DWORD flags, int& b, int& c, int& h, int& s) {
      // The renderer's step clamps brightness to 50.
      if (flags & CColorControlsDlg::kBrightness) b = std::min(b, 50);
      calls.push_back({flags, b, c, h, s});
    });
    ASSERT_NE(dialog->GetSafeHwnd(), nullptr);
    dialog->ShowWindow(SW_SHOW);
    Pump();
  }
  // The slider moved to `position` as a drag ending there tells its window.
  void Move(int index, int position) {
    CSliderCtrl& slider = dialog->m_sliders[index];
    slider.SetPos(position);
    dialog->SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position), reinterpret_cast<LPARAM>(slider.m_hWnd));
    dialog->SendMessage(WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider.m_hWnd));
  }
  std::vector<std::wstring> Labels() {
    return {Text(*dialog, IDC_COLOR_BRIGHTNESS_VALUE), Text(*dialog, IDC_COLOR_CONTRAST_VALUE),
            Text(*dialog, IDC_COLOR_HUE_VALUE), Text(*dialog, IDC_COLOR_SATURATION_VALUE)};
  }
  std::vector<int> Positions() {
    std::vector<int> positions;
    for (CSliderCtrl& slider : dialog->m_sliders) positions.push_back(slider.GetPos());
    return positions;
  }

  std::unique_ptr<CColorControlsDlg> dialog;
  std::vector<ApplyCall> calls;
};

TEST_F(ColorControlsDlgTest, TheSlidersAndLabelsShowTheSettingsWithTheirRanges) {
  settings().VideoBrightness = 15;
  settings().VideoContrast = -30;
  settings().VideoHue = 0;
  settings().VideoSaturation = 100;
  Open();
  EXPECT_EQ(Positions(), (std::vector<int>{15, -30, 0, 100}));
  EXPECT_EQ(Labels(), (std::vector<std::wstring>{L"+15", L"-30", L"0", L"+100"}));
  const struct {
    int minimum, maximum, page;
  } ranges[] = {{-100, 100, 5}, {-100, 100, 5}, {-180, 180, 10}, {-100, 100, 5}};
  for (int i = 0; i < 4; ++i) {
    CSliderCtrl& slider = dialog->m_sliders[i];
    EXPECT_EQ(slider.GetRangeMin(), ranges[i].minimum) << i;
    EXPECT_EQ(slider.GetRangeMax(), ranges[i].maximum) << i;
    EXPECT_EQ(slider.SendMessage(TBM_GETPAGESIZE), ranges[i].page) << i;
    // One tick of its own besides the ends: at 0.
    ASSERT_EQ(slider.SendMessage(TBM_GETNUMTICS), 3) << i;
    EXPECT_EQ(slider.SendMessage(TBM_GETTIC, 0), 0) << i;
    EXPECT_TRUE(slider.IsWindowEnabled()) << i;
  }
  EXPECT_TRUE(calls.empty());

  // Shown again after the values changed elsewhere: the new values.
  dialog->ShowWindow(SW_HIDE);
  settings().VideoHue = -45;
  dialog->ShowWindow(SW_SHOW);
  EXPECT_EQ(Labels()[2], L"-45");
  EXPECT_EQ(Positions()[2], -45);
}

TEST_F(ColorControlsDlgTest, AMovedSliderStoresAndAppliesItsValueAndShowsWhatTheRendererTook) {
  Open();
  const struct {
    int index, position;
    DWORD flag;
    const wchar_t* label;
    int stored;
  } moves[] = {
      {0, 20, 1, L"+20", 20},   {0, -20, 1, L"-20", -20},  {0, 0, 1, L"0", 0},          {0, 80, 1, L"+50", 50},
      {1, -35, 2, L"-35", -35}, {2, 180, 4, L"+180", 180}, {3, -100, 8, L"-100", -100},
  };
  for (const auto& move : moves) {
    SCOPED_TRACE(move.index * 1000 + move.position);
    calls.clear();
    Move(move.index, move.position);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().flags, move.flag);
    EXPECT_EQ(Labels()[move.index], move.label);
    const int stored[4] = {settings().VideoBrightness, settings().VideoContrast, settings().VideoHue,
                           settings().VideoSaturation};
    EXPECT_EQ(stored[move.index], move.stored);
    // Every call carries the four settings values.
    EXPECT_EQ(calls.back(), (ApplyCall{move.flag, settings().VideoBrightness, settings().VideoContrast,
                                       settings().VideoHue, settings().VideoSaturation}));
  }
  // A scroll message of another window only brings the labels up to date.
  calls.clear();
  settings().VideoContrast = 7;
  dialog->SendMessage(WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), 0);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(Labels()[1], L"-35");
}

TEST_F(ColorControlsDlgTest, ResetGivesTheRenderersDefaultsInOneApplyOfAllFour) {
  settings().VideoBrightness = 30;
  settings().VideoContrast = 40;
  settings().VideoHue = 50;
  settings().VideoSaturation = 60;
  // The defaults the renderer reported, in player units.
  const int defaults[4] = {3, -10, 0, 12};
  for (int i = 0; i < 4; ++i) app->m_colorControl[i].defaultValue = defaults[i];
  Open();
  Click(*dialog, IDC_COLOR_RESET);
  EXPECT_EQ(calls, (std::vector<ApplyCall>{{15, 3, -10, 0, 12}}));
  EXPECT_EQ(Positions(), (std::vector<int>{3, -10, 0, 12}));
  EXPECT_EQ(Labels(), (std::vector<std::wstring>{L"+3", L"-10", L"0", L"+12"}));
  EXPECT_EQ(settings().VideoSaturation, 12);
}

TEST_F(ColorControlsDlgTest, TheWindowWidensToTwiceItsTemplateButKeepsItsHeight) {
  Open();
  CRect start;
  dialog->GetWindowRect(&start);
  MINMAXINFO limits{};
  dialog->SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, start.Width());
  EXPECT_EQ(limits.ptMinTrackSize.y, start.Height());
  EXPECT_EQ(limits.ptMaxTrackSize.x, start.Width() * 2);
  EXPECT_EQ(limits.ptMaxTrackSize.y, start.Height());

  // Widened: the sliders stretch, the labels stay, the buttons follow the corner.
  CRect slider, label, close;
  const auto read = [&] {
    dialog->m_sliders[0].GetWindowRect(&slider);
    dialog->GetDlgItem(IDC_COLOR_BRIGHTNESS_VALUE)->GetWindowRect(&label);
    dialog->GetDlgItem(IDCANCEL)->GetWindowRect(&close);
  };
  read();
  const CRect slider0 = slider, label0 = label, close0 = close;
  dialog->SetWindowPos(nullptr, 0, 0, start.Width() + 100, start.Height(), SWP_NOMOVE | SWP_NOZORDER);
  read();
  EXPECT_EQ(slider.Width(), slider0.Width() + 100);
  EXPECT_EQ(label.left - start.left, label0.left - start.left);
  EXPECT_EQ(close.left - close0.left, 100);
}

TEST_F(ColorControlsDlgTest, CloseDestroysTheWindow) {
  Open();
  Click(*dialog, IDCANCEL);
  EXPECT_EQ(dialog->GetSafeHwnd(), nullptr);
}

TEST_F(ColorControlsDlgTest, Looks) {
  settings().VideoBrightness = 15;
  settings().VideoContrast = -30;
  settings().VideoHue = 90;
  std::unique_ptr<CColorControlsDlg> shown;
  SaveLooks(
      "colorcontrols",
      [&] {
        shown = std::make_unique<CColorControlsDlg>(nullptr);
        shown->ShowWindow(SW_SHOW);
        return shown->GetSafeHwnd();
      },
      [&] { shown.reset(); });
}

}  // namespace
