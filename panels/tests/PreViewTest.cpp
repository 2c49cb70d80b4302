// The seek preview window: its size for the video and the monitor, its
// caption, the logo once after each showing, and its look at 100 and 200 %.
#include <gtest/gtest.h>

#include <string>

#include "panels/PreView.h"
#include "platform/base/winbase.h"
#include "platform/user/WindowCapture.h"
#include "theme/ThemeColors.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;

class Owner : public IPreviewOwner {
 public:
  SIZE video{0, 0};
  int dpi = 96;
  int layouts = 0;
  SIZE PreviewVideoSize() const override { return video; }
  int PreviewDpiY() const override { return dpi; }
  bool PreviewModernTheme() const override { return true; }
  void LayOutPreview() override { ++layouts; }
  int repaints = 0;
  void RepaintPreview(HWND, HDC) override { ++repaints; }
};

class PreViewTest : public ThemeTest {
 protected:
  // A main window of that client size and a preview over it.
  void Make(int width, int height, int dpi = 96) {
    owner.dpi = dpi;
    UseMonitorDpi(dpi);
    parent = std::make_unique<Host>(width, height);
    // The host stands in for the main window, whose DPI the fonts follow.
    app.m_pMainWnd = parent.get();
    CQMVThemeUtil::LoadNonClientMetrics(true);
    preview = std::make_unique<CPreView>(owner);
    ASSERT_TRUE(preview->CreatePreview(parent.get()));
  }
  CSize ClientSize() const {
    CRect client;
    preview->GetClientRect(&client);
    return client.Size();
  }
  void TearDown() override { app.m_pMainWnd = nullptr; }
  Owner owner;
  std::unique_ptr<Host> parent;
  std::unique_ptr<CPreView> preview;
};

TEST_F(PreViewTest, TheVideoAreaFollowsTheVideoTheMainWindowAndTheMonitor) {
  Make(1280, 720);
  EXPECT_FALSE(preview->IsWindowVisible()) << "made hidden";
  EXPECT_EQ(preview->CaptionHeight(), 23);
  struct Case {
    SIZE video;
    CSize parentClient;
    CSize area;  // the video area wanted
  } const cases[] = {
      // No picture yet: 160 x 90.
      {{0, 0}, {1280, 720}, {160, 90}},
      // 15 % of a 1920-pixel monitor, under half the window.
      {{1920, 1080}, {1280, 720}, {288, 162}},
      // Half a small window, but never under 160 pixels wide.
      {{1920, 1080}, {200, 150}, {160, 90}},
      // Portrait 9:16 in a small window: at least 100 pixels high.
      {{1080, 1920}, {200, 150}, {56, 100}},
  };
  for (const Case& c : cases) {
    parent->SetWindowPos(nullptr, 0, 0, c.parentClient.cx, c.parentClient.cy,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CRect parentClient;
    parent->GetClientRect(&parentClient);
    ASSERT_EQ(parentClient.Size(), c.parentClient);
    owner.video = c.video;
    preview->UpdateWindowSize();
    const CSize area(c.area.cx, c.area.cy);
    EXPECT_EQ(ClientSize(), CSize(area.cx + 2, area.cy + 1 + preview->CaptionHeight())) << c.video.cx;
    EXPECT_EQ(preview->VideoRect().Size(), area);
    CRect view;
    preview->View().GetClientRect(&view);
    EXPECT_EQ(view.Size(), area);
  }
}

TEST_F(PreViewTest, TheCaptionIsDrawnAgainAndTheLogoOnlyAfterEachShowing) {
  Make(640, 480);
  preview->UpdateWindowSize();
  preview->ShowWindow(SW_SHOWNOACTIVATE);
  EXPECT_EQ(owner.layouts, 1) << "a showing lays the preview out";
  EXPECT_TRUE(preview->View().m_showLogo);
  preview->View().UpdateWindow();
  EXPECT_FALSE(preview->View().m_showLogo) << "once";
  EXPECT_EQ(owner.repaints, 1) << "the renderer's picture over it, when there is one";
  preview->View().Invalidate();
  preview->View().UpdateWindow();
  EXPECT_EQ(owner.repaints, 2) << "no logo: the renderer paints";

  preview->SetTimeText(L"0:42");
  preview->UpdateWindow();
  preview->SetTimeText(L"0:42");
  CRect dirty;
  EXPECT_TRUE(::GetUpdateRect(preview->GetSafeHwnd(), &dirty, FALSE));
  EXPECT_EQ(dirty, preview->CaptionRect()) << "the same text, the caption again";
  CString title;
  preview->GetWindowText(title);
  EXPECT_EQ(title, CString(L"0:42"));

  preview->ShowWindow(SW_HIDE);
  preview->ShowWindow(SW_SHOWNOACTIVATE);
  EXPECT_TRUE(preview->View().m_showLogo);
}

// One DPI per test program run: the screen's DPI is taken once per process.
class PreViewLookTest : public PreViewTest, public ::testing::WithParamInterface<int> {};

TEST_P(PreViewLookTest, TheCaptionFollowsTheDpiAndTheTimeIsWritten) {
  const int dpi = GetParam();
  ApplyPalette(0, 2);
  ASSERT_NE(ThemeColors.Text, ThemeColors.WindowBackground);
  Make(1280, 720, dpi);
  EXPECT_EQ(preview->CaptionHeight(), ::MulDiv(20, dpi, 96) + 3);
  owner.video = SIZE{1920, 1080};
  preview->UpdateWindowSize();
  preview->SetTimeText(L"1:02:03 - Chapter 4");
  preview->ShowWindow(SW_SHOWNOACTIVATE);
  Pump();
  auto shot = qmv::platform::user::CaptureWindow(preview->GetSafeHwnd(), true);
  ASSERT_TRUE(shot);
  const CRect caption = preview->CaptionRect();
  EXPECT_TRUE(HasInkNear(*shot, caption, ThemeColors.Text, 40)) << "the time is written";
  EXPECT_TRUE(HasInk(*shot, CRect(0, caption.top, 2, caption.bottom), ThemeColors.WindowBackground));
  SavePng(*shot, "seek-preview-" + std::to_string(dpi) + ".png");
}

INSTANTIATE_TEST_SUITE_P(Dpi, PreViewLookTest, ::testing::Values(96, 192));

}  // namespace
