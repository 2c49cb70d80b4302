// The main window's menus in the dark look: the menu bar, its popups and the
// context menu are drawn by the theme (dark rows, light text) at the
// monitor's DPI, as a user sees them.
#include <cstdlib>

#include "mainwindow/tests/MenusTestFixture.h"
#include "platform/gdi/surface.h"
#include "platform/testing/OpenMenu.h"
#include "platform/user/Monitors.h"
#include "platform/user/WindowCapture.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeMenu.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeUtil.h"

namespace {

using namespace menus_test;
namespace user = qmv::platform::user;

int Brightness(std::uint32_t pixel) { return ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF); }

// How many pixels of the rectangle are brighter than `above` (of 765).
int BrightPixels(const qmv::platform::gdi::Surface& picture, const CRect& rect, int above) {
  int bright = 0;
  for (int y = std::max<int>(rect.top, 0); y < std::min<int>(rect.bottom, picture.Height()); ++y)
    for (int x = std::max<int>(rect.left, 0); x < std::min<int>(rect.right, picture.Width()); ++x)
      if (Brightness(picture.Pixel(x, y)) > above) ++bright;
  return bright;
}

// How many rows, from the first one holding a bright pixel on, follow each
// other with one: the height of the first line of text.
int FirstTextLineHeight(const qmv::platform::gdi::Surface& picture, const CRect& rect) {
  int run = 0;
  for (int y = std::max<int>(rect.top, 0); y < std::min<int>(rect.bottom, picture.Height()); ++y) {
    const bool lit = BrightPixels(picture, CRect(rect.left, y, rect.right, y + 1), 3 * 0xA0) > 0;
    if (lit)
      ++run;
    else if (run)
      break;
  }
  return run;
}

void SaveLook(const qmv::platform::gdi::Surface& picture, const std::string& name) {
  if (const char* dir = std::getenv("QMV_PNG_DIR"))
    qmv::platform::gdi::SaveSurfacePng(picture, std::string(dir) + "/" + name);
}

class MainFrmThemedMenusTest : public MainFrmMenusTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    // The system's monitor at 96 DPI, and the window on one at the DPI.
    m_monitors = user::Monitors();
    std::vector<user::MonitorDesc> two = m_monitors;
    two.resize(1);
    two.front().rect = {0, 0, 1920, 1080};
    two.front().work = {0, 0, 1920, 1040};
    two.front().dpi = 96;
    user::MonitorDesc right = two.front();
    right.rect = right.work = {1920, 0, 1920 + 2560, 1440};
    right.primary = false;
    right.dpi = GetParam();
    two.push_back(right);
    user::SetMonitors(two);
    m_savedTheme = ThemeSettings();
    MainFrmMenusTest::SetUp();
    // The user picks the dark look on the options page: the window changes
    // its theme, menus included.
    m_app.m_pSettings->QMVTheme = true;
    m_app.m_pSettings->ModernThemeMode = 0;
    m_app.m_pSettings->ModernThemeStyle = 2;
    m_app.m_pSettings->Win11NativeMenus = false;
    m_frame->SetWindowPos(nullptr, 1920 + 100, 100, 900, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    RunPosted();
    // The toolkit's metrics are the process's: read again for this window.
    CQMVThemeUtil::LoadNonClientMetrics(true);
    m_frame->ApplyThemeChange();
    m_frame->ShowWindow(SW_SHOWNA);
    RunPosted();
  }
  void TearDown() override {
    MainFrmMenusTest::TearDown();
    ThemeSettings() = m_savedTheme;
    ApplyThemeMode();
    ResetThemeMenuMetrics();
    ResetThemeMenuBrushes();
    user::SetMonitors(m_monitors);
    CQMVThemeUtil::LoadNonClientMetrics(true);
  }

  // Tracks the popup owned by the frame and pictures it while it is open.
  std::shared_ptr<qmv::platform::gdi::Surface> PictureOf(HMENU popup) {
    return qmv::testing::NoteOpenMenu([&] {
             ::TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_NOANIMATION, 1920 + 200, 200, 0, m_frame->GetSafeHwnd(),
                              nullptr);
           })
        .picture;
  }

  // A popup as drawn in the dark look: dark rows (the theme's menu colour
  // where nothing is written) with light writing on them, about one line
  // of text per item at the DPI.
  void ExpectDarkWithLightText(const qmv::platform::gdi::Surface& picture, int items) {
    const int dpi = GetParam();
    EXPECT_GT(picture.Height(), items * 14 * dpi / 96) << "each item about a line of text high";
    const CRect inside(4, 4, picture.Width() - 4, picture.Height() - 4);
    const int all = inside.Width() * inside.Height();
    // Dark: most of the popup is the menu background.
    EXPECT_LT(BrightPixels(picture, inside, 3 * 0x70), all / 4);
    const std::uint32_t back = picture.Pixel(picture.Width() - 6, picture.Height() / 2);
    EXPECT_EQ(back & 0xFFFFFF, (GetRValue(ThemeColors.MenuBackground) << 16 |
                                GetGValue(ThemeColors.MenuBackground) << 8 | GetBValue(ThemeColors.MenuBackground)))
        << std::hex << back;
    // Written: the labels put light pixels on it, row after row, in letters
    // of the monitor's size.
    EXPECT_GT(BrightPixels(picture, inside, 3 * 0xA0), items * dpi / 16) << "no light text on the rows";
    EXPECT_GT(FirstTextLineHeight(picture, CRect(8, 4, picture.Width() - 8, picture.Height() - 4)), 8 * dpi / 96);
  }

  std::vector<user::MonitorDesc> m_monitors;
  ThemeSettingsValues m_savedTheme;
};

TEST_P(MainFrmThemedMenusTest, TheMenuBarItsPopupsAndTheContextMenuAreDarkWithLightText) {
  const int dpi = GetParam();
  const std::string at = std::to_string(dpi);
  // The menu bar: dark, the titles written in light text.
  ::RedrawWindow(m_frame->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
  auto window = user::CaptureWindow(m_frame->GetSafeHwnd());
  ASSERT_TRUE(window);
  SaveLook(*window, "frame-dark-menubar-" + at + ".png");
  CRect frameRect, client;
  m_frame->GetWindowRect(&frameRect);
  m_frame->GetClientRect(&client);
  m_frame->ClientToScreen(&client);
  const int barBottom = client.top - frameRect.top;
  const int barHeight = ::GetSystemMetricsForDpi(SM_CYMENU, dpi);
  const CRect bar(0, barBottom - barHeight, frameRect.Width() / 2, barBottom - 1);
  EXPECT_LT(Brightness(window->Pixel(frameRect.Width() - 40, barBottom - barHeight / 2)), 3 * 0x60) << "dark bar";
  EXPECT_GT(BrightPixels(*window, bar, 3 * 0xA0), 5 * dpi / 8) << "light titles";

  // The File menu, opened from the bar.
  HMENU file = ::GetSubMenu(Bar(), 0);
  auto fileMenu = PictureOf(file);
  ASSERT_TRUE(fileMenu);
  SaveLook(*fileMenu, "frame-dark-file-menu-" + at + ".png");
  ExpectDarkWithLightText(*fileMenu, ::GetMenuItemCount(file) / 2);

  // The context menu, as a right click shows it.
  auto context = PictureOf(m_frame->GetPlayerContextMenu()->GetSafeHmenu());
  ASSERT_TRUE(context);
  SaveLook(*context, "frame-dark-context-menu-" + at + ".png");
  ExpectDarkWithLightText(*context, ::GetMenuItemCount(m_frame->GetPlayerContextMenu()->GetSafeHmenu()) / 2);
}

INSTANTIATE_TEST_SUITE_P(Dpi, MainFrmThemedMenusTest, ::testing::Values(96, 192));

}  // namespace
