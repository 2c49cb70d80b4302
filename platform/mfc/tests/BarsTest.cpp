// The standard bars in a frame: the tool bar above the pane, the status and
// dialog bars below it; button clicks reach the frame's handlers; at idle
// the handlers enable and check buttons, set pane texts and enable the
// dialog bar's controls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/mfc/afxext.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/WindowCapture.h"

namespace {

// The four buttons cover the combinations of handlers: ID_PLAY has a command and an update
// handler, ID_LOOP only an update handler, ID_STOP only a command handler, and ID_NOBODY neither.
constexpr UINT ID_PLAY = 100, ID_LOOP = 101, ID_STOP = 102, ID_NOBODY = 103;
constexpr UINT ID_TIME = 300, ID_NUM = 301;
constexpr UINT IDD_BAR = 701, IDC_GO = 400;

class CBarFrame : public CFrameWnd {
 public:
  CToolBar m_tool;
  CStatusBar m_status;
  CDialogBar m_dialogBar;
  // The update handlers read these fields at idle, so a test changes them and calls OnIdle to see
  // the bars follow.
  BOOL m_canPlay = FALSE;
  int m_loop = 1;
  BOOL m_canGo = FALSE;
  CString m_time = L"00:01:02";
  std::vector<std::string> m_log;
  afx_msg void OnPlay() { m_log.push_back("play"); }
  afx_msg void OnStop() { m_log.push_back("stop"); }
  afx_msg void OnGo() { m_log.push_back("go"); }
  afx_msg void OnUpdatePlay(CCmdUI* pCmdUI) { pCmdUI->Enable(m_canPlay); }
  afx_msg void OnUpdateLoop(CCmdUI* pCmdUI) { pCmdUI->SetCheck(m_loop); }
  afx_msg void OnUpdateTime(CCmdUI* pCmdUI) { pCmdUI->SetText(m_time); }
  afx_msg void OnUpdateGo(CCmdUI* pCmdUI) { pCmdUI->Enable(m_canGo); }
  // Empty so that the frame does not delete itself when its window is destroyed; the fixture does
  // that in TearDown.
  void PostNcDestroy() override {}

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT lpcs) {
    // The base must finish first, as the bars are created as children of this frame. Returning -1
    // here or below makes the creation of the window fail, which SetUp catches.
    if (CFrameWnd::OnCreate(lpcs) == -1) return -1;
    if (!m_tool.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP)) return -1;
    // Indexes count the separator: play 0, separator 1, loop 2, stop 3, nobody 4.
    const UINT buttons[] = {ID_PLAY, ID_SEPARATOR, ID_LOOP, ID_STOP, ID_NOBODY};
    m_tool.SetButtons(buttons, 5);
    // Four 16 x 15 images side by side.
    HBITMAP well = ::CreateBitmap(64, 15, 1, 32, nullptr);
    m_tool.SetBitmap(well);
    ::DeleteObject(well);
    if (!m_status.Create(this)) return -1;
    const UINT indicators[] = {ID_SEPARATOR, ID_TIME, ID_NUM};
    m_status.SetIndicators(indicators, 3);
    if (!m_dialogBar.Create(this, IDD_BAR, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, AFX_IDW_DIALOGBAR)) return -1;
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBarFrame, CFrameWnd)
ON_WM_CREATE()
ON_COMMAND(ID_PLAY, &CBarFrame::OnPlay)
ON_COMMAND(ID_STOP, &CBarFrame::OnStop)
ON_COMMAND(IDC_GO, &CBarFrame::OnGo)
ON_UPDATE_COMMAND_UI(ID_PLAY, &CBarFrame::OnUpdatePlay)
ON_UPDATE_COMMAND_UI(ID_LOOP, &CBarFrame::OnUpdateLoop)
ON_UPDATE_COMMAND_UI(ID_TIME, &CBarFrame::OnUpdateTime)
ON_UPDATE_COMMAND_UI(IDC_GO, &CBarFrame::OnUpdateGo)
END_MESSAGE_MAP()

class BarsFixture : public ::testing::Test {
 protected:
  // Declared before frame, so the application object exists when the frame and its bars are
  // constructed.
  CWinApp app{L"QmvBarsTest"};
  CBarFrame* frame = new CBarFrame;
  void SetUp() override {
    ASSERT_TRUE(frame->CreateEx(0, nullptr, L"Player", WS_OVERLAPPEDWINDOW, 0, 0, 480, 320, nullptr, nullptr));
    // Idle updates start from the main window, so without this app.OnIdle would not reach the
    // bars.
    app.m_pMainWnd = frame;
    frame->ShowWindow(SW_SHOW);
    frame->RecalcLayout();
  }
  void TearDown() override {
    // Cleared first so that destroying the frame does not count as the main window closing, which
    // would post a quit message into a later test's queue.
    app.m_pMainWnd = nullptr;
    frame->DestroyWindow();
    delete frame;
  }
  // Converts from screen to frame client coordinates, so rectangles of different bars can be
  // compared with each other and with the client area.
  CRect RectIn(CWnd& wnd) {
    CRect rect;
    wnd.GetWindowRect(&rect);
    frame->ScreenToClient(&rect);
    return rect;
  }
};

TEST_F(BarsFixture, TheBarsTakeTheirSidesOfTheFrame) {
  CRect client;
  frame->GetClientRect(&client);
  CRect tool = RectIn(frame->m_tool), status = RectIn(frame->m_status), dialog = RectIn(frame->m_dialogBar);
  EXPECT_EQ(tool.top, 0);
  EXPECT_EQ(tool.Width(), client.Width());
  EXPECT_GE(tool.Height(), frame->m_tool.m_sizeButton.cy);
  // The status bar was made first, so it lies along the very bottom, the
  // dialog bar above it at its template's height.
  EXPECT_EQ(status.bottom, client.bottom);
  EXPECT_EQ(status.Width(), client.Width());
  EXPECT_EQ(dialog.bottom, status.top);
  EXPECT_EQ(dialog.Height(), frame->m_dialogBar.m_sizeDefault.cy);
  EXPECT_EQ(frame->m_dialogBar.GetDlgCtrlID(), AFX_IDW_DIALOGBAR);
  EXPECT_EQ(frame->GetControlBar(AFX_IDW_STATUS_BAR), &frame->m_status);
}

TEST_F(BarsFixture, IdleUpdatesEnableAndCheckButtonsAndSetPaneTexts) {
  struct Case {
    BOOL canPlay;
    int loop;
    BOOL canGo;
    LPCWSTR time;
  } cases[] = {{FALSE, 1, FALSE, L"00:01:02"}, {TRUE, 0, TRUE, L"01:00:00"}};
  // The second case flips each value of the first, so a state that was set once and never updated
  // would be noticed.
  for (const Case& c : cases) {
    frame->m_canPlay = c.canPlay;
    frame->m_loop = c.loop;
    frame->m_canGo = c.canGo;
    frame->m_time = c.time;
    // No message loop runs in these tests; this call does the update pass by hand.
    app.OnIdle(0);
    CToolBar& tool = frame->m_tool;
    EXPECT_EQ((tool.GetButtonStyle(tool.CommandToIndex(ID_PLAY)) & TBBS_DISABLED) == 0, c.canPlay);
    EXPECT_EQ((tool.GetButtonStyle(tool.CommandToIndex(ID_LOOP)) & TBBS_CHECKED) != 0, c.loop == 1);
    // The control itself agrees.
    EXPECT_EQ(tool.GetToolBarCtrl().GetState(ID_PLAY) & TBSTATE_ENABLED ? TRUE : FALSE, c.canPlay);
    // A handler for the button, no handler disables.
    EXPECT_EQ(tool.GetButtonStyle(tool.CommandToIndex(ID_STOP)) & TBBS_DISABLED, 0u);
    EXPECT_NE(tool.GetButtonStyle(tool.CommandToIndex(ID_NOBODY)) & TBBS_DISABLED, 0u);
    EXPECT_EQ(frame->m_status.GetPaneText(frame->m_status.CommandToIndex(ID_TIME)), c.time);
    wchar_t shown[64] = {};
    // Asks the status bar control itself, not the class's own record. Pane 1 is ID_TIME, the
    // second entry of the indicators.
    frame->m_status.SendMessage(SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(shown));
    EXPECT_STREQ(shown, c.time);
    EXPECT_EQ(frame->m_dialogBar.GetDlgItem(IDC_GO)->IsWindowEnabled(), c.canGo);
  }
  // The pane without a handler keeps its resource text but is disabled.
  int num = frame->m_status.CommandToIndex(ID_NUM);
  EXPECT_EQ(frame->m_status.GetPaneText(num), L"NUM");
  EXPECT_NE(frame->m_status.GetPaneStyle(num) & SBPS_DISABLED, 0u);
}

TEST_F(BarsFixture, ButtonsAndDialogBarControlsSendTheirCommandsToTheFrame) {
  frame->m_canPlay = TRUE;
  frame->m_canGo = TRUE;
  // The buttons must be enabled before the clicks, since a disabled button sends no command.
  app.OnIdle(0);
  CToolBar& tool = frame->m_tool;
  // A click in the middle of each button.
  for (UINT id : {ID_PLAY, ID_STOP}) {
    CRect rect;
    tool.GetItemRect(tool.CommandToIndex(id), &rect);
    // Press and release at the same point make a click; the coordinates are relative to the tool
    // bar's client area, as GetItemRect gives them.
    tool.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rect.CenterPoint().x, rect.CenterPoint().y));
    tool.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(rect.CenterPoint().x, rect.CenterPoint().y));
  }
  frame->m_dialogBar.GetDlgItem(IDC_GO)->SendMessage(BM_CLICK);
  // Dispatches whatever is still queued, so that posted messages are handled before the log is
  // read.
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  EXPECT_EQ(frame->m_log, (std::vector<std::string>{"play", "stop", "go"}));
}

TEST_F(BarsFixture, ButtonInfoAndSeparatorWidths) {
  CToolBar& tool = frame->m_tool;
  UINT id = 0, style = 0;
  int image = 0;
  tool.GetButtonInfo(1, id, style, image);
  EXPECT_EQ(id, ID_SEPARATOR);
  EXPECT_EQ(LOWORD(style), TBSTYLE_SEP);
  tool.GetButtonInfo(3, id, style, image);
  EXPECT_EQ(id, ID_STOP);
  // Index 3 gives image 2 because the separator at index 1 has no image: play 0, loop 1, stop 2.
  EXPECT_EQ(image, 2);  // images count buttons, not separators
  CRect before;
  tool.GetItemRect(2, &before);
  tool.SetButtonInfo(1, ID_SEPARATOR, TBBS_SEPARATOR, 40);
  CRect sep, after;
  tool.GetItemRect(1, &sep);
  tool.GetItemRect(2, &after);
  EXPECT_EQ(sep.Width(), 40);
  // For a separator the image argument is its width. It grows from 6 to 40, so the button after it
  // moves right by 34.
  EXPECT_EQ(after.left - before.left, 40 - 6);
  // Replaces the command id at index 3, after which ID_STOP belongs to no button and
  // CommandToIndex gives -1.
  tool.SetButtonInfo(3, 200, TBBS_BUTTON, 0);
  EXPECT_EQ(tool.GetItemID(3), 200u);
  EXPECT_EQ(tool.CommandToIndex(ID_STOP), -1);
}

TEST_F(BarsFixture, PictureOfTheFrameWithItsBars) {
  frame->m_canPlay = TRUE;
  app.OnIdle(0);
  std::string path = (qmv::testing::MakeTestDir("bars") / "bars.png").string();
  // Checks that a picture can be written, not what it shows. With QMV_KEEP_PNG set, a second copy
  // goes to that path for viewing.
  EXPECT_TRUE(qmv::platform::user::SaveWindowPng(frame->m_hWnd, path));
  if (const char* keep = std::getenv("QMV_KEEP_PNG")) qmv::platform::user::SaveWindowPng(frame->m_hWnd, keep);
}

}  // namespace
