// The main window moved onto a monitor of twice the DPI: its bars and the
// playlist panel hear of it and draw at the new size (fonts, the Time column,
// the tool bar's buttons), as they would have had they been made there.
#include <algorithm>
#include <cstdlib>

#include "mainwindow/tests/MenusTestFixture.h"
#include "panels/PlayerInfoBar.h"
#include "panels/PlayerStatusBar.h"
#include "panels/PlayerToolBar.h"
#include "panels/playlist/PlayerPlaylistBar.h"
#include "platform/gdi/surface.h"
#include "platform/user/Monitors.h"
#include "platform/user/WindowCapture.h"

namespace {

using namespace menus_test;
namespace user = qmv::platform::user;

class DpiChangeFrameTest : public MainFrmMenusTest {
 protected:
  void SetUp() override {
    m_monitors = user::Monitors();
    std::vector<user::MonitorDesc> two = m_monitors;
    two.resize(1);
    two.front().rect = {0, 0, 1920, 1080};
    two.front().work = {0, 0, 1920, 1040};
    two.front().dpi = 96;
    user::MonitorDesc right = two.front();
    right.rect = right.work = {1920, 0, 1920 + 2560, 1440};
    right.primary = false;
    right.dpi = 192;
    two.push_back(right);
    user::SetMonitors(two);
    MainFrmMenusTest::SetUp();
  }
  void TearDown() override {
    MainFrmMenusTest::TearDown();
    user::SetMonitors(m_monitors);
  }

  static int FontHeight(CFont& font) {
    LOGFONTW log{};
    return font.GetSafeHandle() && font.GetLogFont(&log) ? std::abs(log.lfHeight) : 0;
  }
  static int FontHeight(CWnd& window) {
    CFont* font = window.GetFont();
    return font ? FontHeight(*font) : 0;
  }
  // The first label of the information bar (its lines are labels and values).
  static CStatusLabel* FirstLabel(CPlayerInfoBar& bar) {
    for (CWnd* child = bar.GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT))
      if (auto* label = dynamic_cast<CStatusLabel*>(CWnd::FromHandlePermanent(child->GetSafeHwnd()))) return label;
    return nullptr;
  }

  struct Sizes {
    int statusFont, timeFont, infoFont, playlistFont, timeColumn, buttonHeight;
  };
  Sizes Measure() {
    CPlayerStatusBar* status = m_frame->GetStatusBar();
    CPlayerInfoBar* info = m_frame->GetInfoBar();
    CPlayerPlaylistBar* playlist = m_frame->GetPlaylistBar();
    CPlayerToolBar* tools = m_frame->GetToolBar();
    Sizes s{};
    if (!status || !info || !playlist || !tools) return s;
    s.statusFont = FontHeight(status->StatusLabel().m_font);
    s.timeFont = FontHeight(status->TimeLabel().m_font);
    if (CStatusLabel* label = FirstLabel(*info)) s.infoFont = FontHeight(label->m_font);
    s.playlistFont = FontHeight(playlist->List());
    s.timeColumn = playlist->m_timeColumnWidth;  // the column takes it once the panel is wide enough
    s.buttonHeight = HIWORD(tools->SendMessage(TB_GETBUTTONSIZE));
    return s;
  }

  void Save(const std::string& name) {
    m_frame->UpdateWindow();
    if (const char* dir = std::getenv("QMV_PNG_DIR"))
      if (auto shot = user::CaptureWindow(m_frame->GetSafeHwnd()))
        qmv::platform::gdi::SaveSurfacePng(*shot, std::string(dir) + "/" + name);
  }

  std::vector<user::MonitorDesc> m_monitors;
};

TEST_F(DpiChangeFrameTest, MovedOntoAMonitorOfTwiceTheDpiTheBarsAndThePlaylistPanelGrowWithIt) {
  m_frame->SetWindowPos(nullptr, 100, 100, 800, 600, SWP_NOZORDER | SWP_NOACTIVATE);
  m_frame->ShowWindow(SW_SHOWNA);
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  Command(CPlayerPlaylistBar::kPanelId);  // View > Playlist
  ASSERT_NE(m_frame->GetInfoBar(), nullptr);
  m_frame->GetInfoBar()->SetLine(L"Title", L"Red over blue");
  RunPosted();
  const Sizes before = Measure();
  Save("frame-at-96dpi.png");
  for (int value : {before.statusFont, before.timeFont, before.infoFont, before.playlistFont, before.timeColumn,
                    before.buttonHeight})
    ASSERT_GT(value, 0);

  m_frame->SetWindowPos(nullptr, 1920 + 200, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  RunPosted();
  const Sizes after = Measure();
  // Twice as large, give or take the rounding of each size.
  EXPECT_NEAR(after.statusFont, 2 * before.statusFont, 2) << "status text";
  EXPECT_NEAR(after.timeFont, 2 * before.timeFont, 2) << "playback time";
  EXPECT_NEAR(after.infoFont, 2 * before.infoFont, 2) << "information bar";
  EXPECT_NEAR(after.playlistFont, 2 * before.playlistFont, 2) << "playlist rows";
  EXPECT_NEAR(after.timeColumn, 2 * before.timeColumn, 8) << "playlist Time column (glyph widths round)";
  EXPECT_NEAR(after.buttonHeight, 2 * before.buttonHeight, 8) << "tool bar buttons";
  Save("frame-moved-to-192dpi.png");

  // And back: the sizes they started with.
  m_frame->SetWindowPos(nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  RunPosted();
  const Sizes back = Measure();
  EXPECT_EQ(before.statusFont, back.statusFont);
  EXPECT_EQ(before.playlistFont, back.playlistFont);
  EXPECT_EQ(before.buttonHeight, back.buttonHeight);
}

}  // namespace
