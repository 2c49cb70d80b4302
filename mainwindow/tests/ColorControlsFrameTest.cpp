// The video's colour controls in the real main window: the stored values
// reach the EVR mixer after an open (clamped to its ranges), the colour
// commands step one value and say it on the screen, Reset restores the
// renderer's defaults, and the "Color controls" window's sliders change the
// picture; the VMR-9's mixer does the same; a renderer without colour
// controls is said to have none.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dialogs/ColorControlsDlg.h"
#include "mainwindow/VideoLayout.h"
#include "mainwindow/resource_menus.h"
#include "mainwindow/tests/VideoFrameFixture.h"
#include "panels/OSD.h"
#include "platform/user/WindowCapture.h"
#include "routing/ArtView.h"

namespace {

using namespace video_frame_test;

class ColorControlsFrameTest : public FrameFixture {
 protected:
  fs::path MakeClip() {
    const fs::path clip = m_folder / "clip.mkv";
    EXPECT_TRUE(MakeRedOverBlue(clip, 320, 240, "libx264 -preset ultrafast"));
    return clip;
  }
  void Command(UINT id) { m_frame->SendMessageW(WM_COMMAND, MAKEWPARAM(id, 0), 0); }
  std::wstring Osd() { return std::wstring(m_frame->GetOsd()->GetMessageText().GetString()); }
  // Plays the film to its end and reads the middle of its top and bottom halves.
  void PlayToTheEnd(std::uint32_t& top, std::uint32_t& bottom) {
    m_frame->Play();
    ASSERT_TRUE(PumpUntil([&] {
      ::MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, MWMO_ALERTABLE);
      return m_frame->EndOfStreamReached();
    }));
    HWND view = m_frame->GetVideoView()->GetSafeHwnd();
    RECT client{};
    ::GetClientRect(view, &client);
    const RECT fit = mainwindow::FitVideoIntoArea(client, SIZE{320, 240}).rect;
    // The last picture is painted once the presenter has it.
    for (int i = 0; i < 20; ++i) {
      ::MsgWaitForMultipleObjectsEx(0, nullptr, 50, QS_ALLINPUT, MWMO_ALERTABLE);
      auto pixels = qmv::platform::user::CaptureWindow(view, true);
      ASSERT_TRUE(pixels);
      const int cx = (fit.left + fit.right) / 2, h = fit.bottom - fit.top;
      top = pixels->Pixel(cx, fit.top + h / 4);
      bottom = pixels->Pixel(cx, fit.top + h * 3 / 4);
    }
  }
  static int R(std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
  static int G(std::uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
  static int B(std::uint32_t p) { return static_cast<int>(p & 0xFF); }
  static bool Grey(std::uint32_t p) { return std::max({R(p), G(p), B(p)}) - std::min({R(p), G(p), B(p)}) <= 12; }
};

TEST_F(ColorControlsFrameTest, TheEvrMixerTakesTheStoredValuesTheCommandsAndTheWindowsSliders) {
  MakeFrame("color-controls-evr", 11);
  CAppSettings& settings = *m_app.m_pSettings;
  // Stored values, one of them beyond the renderer's range.
  settings.VideoBrightness = 150;
  settings.VideoContrast = 0;
  settings.VideoHue = 0;
  settings.VideoSaturation = -100;
  OpenPaused(MakeClip());
  // The EVR mixer's ranges in player units: contrast and saturation 0..10
  // become -100..900, cut to 100.
  const int ranges[4][3] = {{-100, 100, 0}, {-100, 100, 0}, {-180, 180, 0}, {-100, 100, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m_app.m_colorControl[i].minimum, ranges[i][0]) << i;
    EXPECT_EQ(m_app.m_colorControl[i].maximum, ranges[i][1]) << i;
    EXPECT_EQ(m_app.m_colorControl[i].defaultValue, ranges[i][2]) << i;
  }
  EXPECT_EQ(settings.VideoBrightness, 100);
  settings.VideoBrightness = 0;
  Command(ID_COLOR_BRIGHTNESS_INC + 1);
  EXPECT_EQ(settings.VideoBrightness, -1);
  EXPECT_EQ(Osd(), L"Brightness: -1");
  Command(ID_COLOR_BRIGHTNESS_INC);
  EXPECT_EQ(Osd(), L"Brightness: 0");

  // Without saturation the red over blue is grey over a darker grey.
  std::uint32_t top = 0, bottom = 0;
  PlayToTheEnd(top, bottom);
  EXPECT_TRUE(Grey(top) && Grey(bottom) && R(top) > R(bottom) + 20) << Describe(top) << " over " << Describe(bottom);

  // The window's sliders: saturation back, hue turned half round. Red
  // becomes cyan, blue an olive.
  Command(CMainFrame::kColorControlsCommand);
  CColorControlsDlg* dialog = m_frame->m_colorControlsDlg.get();
  ASSERT_TRUE(dialog && dialog->IsWindowVisible());
  CString label;
  dialog->GetDlgItemText(IDC_COLOR_SATURATION_VALUE, label);
  EXPECT_EQ(std::wstring(label.GetString()), L"-100");
  const auto move = [&](int index, int position) {
    CSliderCtrl& slider = dialog->m_sliders[index];
    slider.SetPos(position);
    dialog->SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position), reinterpret_cast<LPARAM>(slider.m_hWnd));
  };
  move(3, 0);
  move(2, 180);
  EXPECT_EQ(settings.VideoSaturation, 0);
  EXPECT_EQ(settings.VideoHue, 180);
  PlayToTheEnd(top, bottom);
  EXPECT_TRUE(R(top) < 40 && G(top) > 110 && B(top) > 110) << Describe(top);
  EXPECT_TRUE(B(bottom) < 30 && R(bottom) > 30 && G(bottom) > 30) << Describe(bottom);

  // Reset: the defaults in the settings, on the screen and in the window.
  Command(ID_COLOR_RESET);
  EXPECT_EQ(Osd(), L"Color settings restored");
  EXPECT_EQ(settings.VideoHue, 0);
  EXPECT_EQ(dialog->m_sliders[2].GetPos(), 0);
  PlayToTheEnd(top, bottom);
  EXPECT_TRUE(Near(top, {255, 0, 0}, 24) && Near(bottom, {0, 0, 255}, 24))
      << Describe(top) << " over " << Describe(bottom);

  // The command again closes the window.
  Command(CMainFrame::kColorControlsCommand);
  EXPECT_EQ(m_frame->m_colorControlsDlg, nullptr);
  m_frame->CloseMediaOrPostpone();
}

// The VMR-9 renderless presenter with the mixer: its ProcAmp's ranges are
// the player's, the stored values and the commands reach the picture.
TEST_F(ColorControlsFrameTest, TheVmr9MixersColourControlsChangeThePicture) {
  MakeFrame("color-controls-vmr9-mixer", 6);
  CAppSettings& settings = *m_app.m_pSettings;
  settings.VMR9MixerMode = true;
  settings.VideoSaturation = -100;
  OpenPaused(MakeClip());
  const int ranges[4][3] = {{-100, 100, 0}, {-100, 100, 0}, {-180, 180, 0}, {-100, 100, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m_app.m_colorControl[i].minimum, ranges[i][0]) << i;
    EXPECT_EQ(m_app.m_colorControl[i].maximum, ranges[i][1]) << i;
    EXPECT_EQ(m_app.m_colorControl[i].defaultValue, ranges[i][2]) << i;
  }
  Command(ID_COLOR_BRIGHTNESS_INC + 2);
  EXPECT_EQ(Osd(), L"Contrast: +1");
  EXPECT_EQ(settings.VideoContrast, 1);
  // Without saturation the red over blue is grey over a darker grey.
  std::uint32_t top = 0, bottom = 0;
  PlayToTheEnd(top, bottom);
  EXPECT_TRUE(Grey(top) && Grey(bottom) && R(top) > R(bottom) + 20) << Describe(top) << " over " << Describe(bottom);
  // Reset gives the colours back.
  Command(ID_COLOR_RESET);
  EXPECT_EQ(settings.VideoSaturation, 0);
  PlayToTheEnd(top, bottom);
  EXPECT_TRUE(Near(top, {255, 0, 0}, 24) && Near(bottom, {0, 0, 255}, 24))
      << Describe(top) << " over " << Describe(bottom);
  m_frame->CloseMediaOrPostpone();
}

TEST_F(ColorControlsFrameTest, ARendererWithoutColourControlsIsSaidToHaveNone) {
  // The VMR-9 without its mixer has no ProcAmp.
  MakeFrame("color-controls-vmr9", 6);
  m_app.m_pSettings->VMR9MixerMode = false;
  m_app.m_pSettings->VideoContrast = 5;
  OpenPaused(MakeClip());
  Command(ID_COLOR_BRIGHTNESS_INC + 2);
  EXPECT_EQ(Osd(), L"Color control is not supported");
  EXPECT_EQ(m_app.m_pSettings->VideoContrast, 5);
  m_frame->CloseMediaOrPostpone();
}

}  // namespace
