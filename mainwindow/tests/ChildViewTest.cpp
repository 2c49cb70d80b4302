// The video area on the real frame: without borders its edges are the main
// window's sizing border, a press there starts sizing from that side, and
// over sound alone the mouse over a child window of the view acts as over the
// view itself.
#include <vector>

#include "mainwindow/tests/MenusTestFixture.h"
#include "routing/ArtView.h"

namespace {

using namespace menus_test;

// The frame with the commands and system commands it receives written down;
// sizing is not started for real.
class RecordingFrame : public CMainFrame {
 public:
  std::vector<UINT> commands;
  std::vector<std::pair<WPARAM, LPARAM>> sizing;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_SIZE) {
      sizing.emplace_back(wParam, lParam);
      return 0;
    }
    if (message == WM_COMMAND) commands.push_back(LOWORD(wParam));
    return CMainFrame::WindowProc(message, wParam, lParam);
  }
};

class ChildViewTest : public MainFrmMenusTest {
 protected:
  std::unique_ptr<CMainFrame> MakeFrame() override { return std::make_unique<RecordingFrame>(); }
  RecordingFrame& Frame() { return static_cast<RecordingFrame&>(*m_frame); }
  HWND View() { return m_frame->GetVideoView()->GetSafeHwnd(); }
  LRESULT HitTest(POINT screen) { return ::SendMessageW(View(), WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)); }
};

TEST_F(ChildViewTest, WithoutBordersTheViewsEdgesSizeTheMainWindow) {
  m_frame->SetWindowPos(nullptr, 100, 100, 800, 600, SWP_NOZORDER);
  RECT view{};
  ::GetWindowRect(View(), &view);
  const int fx = ::GetSystemMetrics(SM_CXFRAME), fy = ::GetSystemMetrics(SM_CYFRAME);
  const LONG cx = (view.left + view.right) / 2, cy = (view.top + view.bottom) / 2;
  struct Probe {
    POINT at;
    LRESULT code;
    WPARAM command;
  } probes[] = {
      {{view.right - 1, cy}, HTRIGHT, 0xF002},
      {{view.right - fx, cy}, HTRIGHT, 0xF002},
      {{view.right - fx - 1, cy}, HTCLIENT, 0},
      {{view.left, cy}, HTLEFT, 0xF001},
      {{cx, view.top}, HTTOP, 0xF003},
      {{view.left, view.top + fy - 1}, HTTOPLEFT, 0xF004},
      {{view.right - 1, view.top}, HTTOPRIGHT, 0xF005},
      {{cx, view.bottom - 1}, HTBOTTOM, 0xF006},
      {{view.left, view.bottom - 1}, HTBOTTOMLEFT, 0xF007},
      {{view.right - 1, view.bottom - 1}, HTBOTTOMRIGHT, 0xF008},
      {{cx, cy}, HTCLIENT, 0},
  };
  // With a caption the view is all client area.
  for (const Probe& p : probes) EXPECT_EQ(HTCLIENT, HitTest(p.at)) << p.at.x << "," << p.at.y;

  m_frame->SetCaptionMenuMode(3);
  ::GetWindowRect(View(), &view);
  for (const Probe& p : probes) {
    SCOPED_TRACE(std::to_string(p.at.x) + "," + std::to_string(p.at.y));
    EXPECT_EQ(p.code, HitTest(p.at));
    // A press on it: the main window sizes from that side, from that point.
    Frame().sizing.clear();
    ::SendMessageW(View(), WM_NCLBUTTONDOWN, static_cast<WPARAM>(p.code), MAKELPARAM(p.at.x, p.at.y));
    if (p.command == 0) {
      EXPECT_TRUE(Frame().sizing.empty());
    } else {
      ASSERT_EQ(1u, Frame().sizing.size());
      EXPECT_EQ(p.command, Frame().sizing[0].first);
      EXPECT_EQ(MAKELPARAM(p.at.x, p.at.y), Frame().sizing[0].second);
    }
  }

  // In the main window's own full screen the edges are the picture's.
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  Command(ID_VIEW_FULLSCREEN);
  ASSERT_TRUE(m_frame->m_fFullScreen);
  ::GetWindowRect(View(), &view);
  EXPECT_EQ(HTCLIENT, HitTest({view.right - 1, (view.top + view.bottom) / 2}));
  Command(ID_VIEW_FULLSCREEN);
}

TEST_F(ChildViewTest, OverSoundTheViewsChildrenPassTheWheelToIt) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  ASSERT_TRUE(m_frame->m_fAudioOnly);
  RECT client{};
  ::GetClientRect(View(), &client);
  // A child covering the view, as the art view's panes do.
  HWND child = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom, View(),
                                 nullptr, nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  auto send = [&](UINT message, WPARAM wParam, POINT at) {
    MSG msg{child, message, wParam, MAKELPARAM(at.x, at.y), 0, {}};
    if (!m_app.PreTranslateMessage(&msg)) ::DispatchMessageW(&msg);
    RunPosted();
  };
  RECT onScreen{};
  ::GetWindowRect(child, &onScreen);
  Frame().commands.clear();
  // The wheel over the child (its point is on the screen): Volume Up, as
  // over the view.
  send(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), {onScreen.left + 20, onScreen.top + 20});
  EXPECT_EQ(std::vector<UINT>{ID_VOLUME_UP}, Frame().commands);
  ::DestroyWindow(child);
}

}  // namespace
