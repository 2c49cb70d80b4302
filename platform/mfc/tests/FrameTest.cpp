// Frames: command routing through pane, frame and application, accelerators,
// menu items updated when they open, the menu bar's visibility, and control
// bars that dock, float, hide and come back from the profile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mfc/afxpriv.h"
#include "platform/testing/TestText.h"

namespace {

// Handlers append here in call order, so a test can compare a whole routing sequence at once. The
// vector outlives each fixture, which is why SetUp clears it.
std::vector<std::string> g_frameLog;

using qmv::testing::Str;

// The pane handles id 1 alone and id 5 along with the frame and the application, so the entry
// logged for 5 tells who was asked first.
class CView : public CWnd {
 public:
  afx_msg void OnViewCommand() { g_frameLog.push_back("view"); }
  afx_msg void OnShared() { g_frameLog.push_back("view:shared"); }

 protected:
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CView, CWnd)
ON_COMMAND(1, &CView::OnViewCommand)
ON_COMMAND(5, &CView::OnShared)
END_MESSAGE_MAP()

class CMainFrame : public CFrameWnd {
 public:
  CView m_view;
  // Read anew at each update of command 10, so flipping it between two messages is enough to
  // enable or disable Play.
  BOOL m_canPlay = FALSE;
  BOOL m_looping = TRUE;
  int menuShown = 0;
  afx_msg void OnFrameCommand() { g_frameLog.push_back("frame"); }
  afx_msg void OnShared() { g_frameLog.push_back("frame:shared"); }
  afx_msg void OnPlay() { g_frameLog.push_back("play"); }
  afx_msg void OnUpdatePlay(CCmdUI* pCmdUI) { pCmdUI->Enable(m_canPlay); }
  // Sets the check mark and the text but makes no Enable call; the item must still stay enabled,
  // because a handler was found for it.
  afx_msg void OnUpdateLoop(CCmdUI* pCmdUI) {
    pCmdUI->SetCheck(m_looping);
    pCmdUI->SetText(L"Loop &always");
  }
  afx_msg void OnUpdateRepeat(CCmdUI* pCmdUI) { pCmdUI->SetRadio(TRUE); }
  // TRUE permits the hidden menu bar to be shown. The count lets a test see how often the frame
  // asked.
  BOOL OnShowMenuBar() override {
    ++menuShown;
    return TRUE;
  }
  void PostNcDestroy() override {}  // the tests own their frames

 protected:
  // The base class goes first, as the pane is then created as a child of the finished frame.
  // Returning -1 makes the frame's own creation fail, which the ASSERT on CreateEx in SetUp
  // reports.
  afx_msg int OnCreate(LPCREATESTRUCT lpcs) {
    if (CFrameWnd::OnCreate(lpcs) == -1) return -1;
    // The id matters: the frame's layout gives the area left over by the bars to the child with
    // AFX_IDW_PANE_FIRST. The 1 by 1 size is just a start that the layout replaces.
    if (!m_view.CreateEx(0, nullptr, L"view", WS_CHILD | WS_VISIBLE, CRect(0, 0, 1, 1), this, AFX_IDW_PANE_FIRST)) {
      return -1;
    }
    // Makes the pane the first stop for commands sent to the frame.
    SetActiveView(&m_view, FALSE);
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

// Command 10 has both a handler and an update handler. Ids 11 and 12 have an update handler and no
// command handler, so their menu state can come from nowhere else.
BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_CREATE()
ON_COMMAND(2, &CMainFrame::OnFrameCommand)
ON_COMMAND(5, &CMainFrame::OnShared)
ON_COMMAND(10, &CMainFrame::OnPlay)
ON_UPDATE_COMMAND_UI(10, &CMainFrame::OnUpdatePlay)
ON_UPDATE_COMMAND_UI(11, &CMainFrame::OnUpdateLoop)
ON_UPDATE_COMMAND_UI(12, &CMainFrame::OnUpdateRepeat)
END_MESSAGE_MAP()

class CRoutingApp : public CWinApp {
 public:
  CRoutingApp() : CWinApp(L"QmvFrameTest") {}
  afx_msg void OnAppCommand3() { g_frameLog.push_back("app"); }
  afx_msg void OnShared() { g_frameLog.push_back("app:shared"); }
  afx_msg void OnAppOnly13() { g_frameLog.push_back("app:13"); }

 protected:
  DECLARE_MESSAGE_MAP()
};

// Id 13 has a command handler here and no update handler in any of the maps, so its menu item is
// enabled merely because somebody handles it.
BEGIN_MESSAGE_MAP(CRoutingApp, CWinApp)
ON_COMMAND(3, &CRoutingApp::OnAppCommand3)
ON_COMMAND(5, &CRoutingApp::OnShared)
ON_COMMAND(13, &CRoutingApp::OnAppOnly13)
END_MESSAGE_MAP()

// A bar 30 pixels thick along top and bottom, 40 along the sides.
class CTestBar : public CControlBar {
 public:
  int updates = 0;
  // Starts at -1, which is neither TRUE nor FALSE, so a bar that was never updated can be told
  // from one updated with either value.
  BOOL lastDisable = -1;
  CFrameWnd* lastTarget = nullptr;
  BOOL Create(CWnd* pParent, UINT nID, DWORD dwStyle) {
    // The mask keeps just the CBRS bits. They are stored before the window is created, so code
    // that runs during creation already finds the bar's side.
    m_dwStyle = dwStyle & CBRS_ALL;
    return CWnd::CreateEx(0, nullptr, L"bar", WS_CHILD | WS_VISIBLE, CRect(0, 0, 1, 1), pParent, nID);
  }
  CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override {
    // Unstretched, a horizontal bar is 100 by 30 and a vertical one 40 by 100; the rectangles
    // expected below are built from these numbers. 32767 stands for as long as the side allows.
    return bHorz ? CSize(bStretch ? 32767 : 100, 30) : CSize(40, bStretch ? 32767 : 100);
  }
  void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override {
    ++updates;
    lastTarget = pTarget;
    lastDisable = bDisableIfNoHndler;
  }
};

// Every test gets a new application, frame and menu. The application is declared before the frame,
// so it already exists when the frame's constructor runs.
struct FrameFixture : ::testing::Test {
  CRoutingApp app;
  CMainFrame* frame = new CMainFrame;
  HMENU menu = nullptr;
  HMENU popup = nullptr;
  void SetUp() override {
    g_frameLog.clear();
    popup = ::CreatePopupMenu();
    ::AppendMenuW(popup, MF_STRING, 10, L"&Play");
    ::AppendMenuW(popup, MF_STRING, 11, L"&Loop");
    ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(popup, MF_STRING, 12, L"&Repeat");
    ::AppendMenuW(popup, MF_STRING, 13, L"&Handled by the application");
    ::AppendMenuW(popup, MF_STRING, 14, L"&Nobody's");
    // The popup belongs to this menu once appended, and the menu to the window once CreateEx
    // succeeds. Destroying the frame destroys both, so TearDown frees neither.
    menu = ::CreateMenu();
    ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), L"&File");
    ASSERT_TRUE(frame->CreateEx(0, nullptr, L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, menu));
    app.m_pMainWnd = frame;
  }
  void TearDown() override {
    // Cleared before the frame goes, since MFC treats the destruction of the application's main
    // window as the end of the program and posts a quit message.
    app.m_pMainWnd = nullptr;
    frame->DestroyWindow();
    delete frame;
  }
  // Goes through screen coordinates into the parent's client area, so the result does not depend
  // on where the frame stands on the screen.
  CRect RectIn(CWnd* pWnd, CWnd* pParent) {
    CRect rect;
    pWnd->GetWindowRect(&rect);
    pParent->ScreenToClient(&rect);
    return rect;
  }
};

TEST_F(FrameFixture, CommandsGoToThePaneThenTheFrameThenTheApplication) {
  // Five messages leave four entries: 5 stops at the pane although all three handle it, and 4 has
  // no handler and logs nothing.
  for (UINT id : {1u, 2u, 3u, 5u, 4u}) frame->SendMessage(WM_COMMAND, id);
  EXPECT_EQ(g_frameLog, (std::vector<std::string>{"view", "frame", "app", "view:shared"}));
  // Without an active pane the frame comes first.
  g_frameLog.clear();
  // Now 5 stops at the frame, and 1, which the pane alone handles, finds nobody. That leaves a
  // single entry.
  frame->SetActiveView(nullptr, FALSE);
  frame->SendMessage(WM_COMMAND, 5);
  frame->SendMessage(WM_COMMAND, 1);
  EXPECT_EQ(g_frameLog, std::vector<std::string>{"frame:shared"});
}

TEST_F(FrameFixture, AcceleratorsBecomeCommandsUnlessDisabled) {
  ACCEL accels[] = {{FVIRTKEY, VK_F5, 2}, {FVIRTKEY, VK_F6, 10}};
  frame->m_hAccelTable = ::CreateAcceleratorTableW(accels, 2);
  // The message is built by hand and given straight to PreTranslateMessage, so no queue or
  // keyboard focus is involved.
  MSG msg{frame->m_hWnd, WM_KEYDOWN, VK_F5, 0, 0, {0, 0}};
  EXPECT_TRUE(frame->PreTranslateMessage(&msg));
  EXPECT_EQ(g_frameLog, std::vector<std::string>{"frame"});
  // Play is disabled by its update handler: its accelerator does nothing.
  g_frameLog.clear();
  msg.wParam = VK_F6;
  frame->PreTranslateMessage(&msg);
  EXPECT_TRUE(g_frameLog.empty());
  // The same F6 message now gets through without a menu being opened: the update handler is asked
  // again at each key press.
  frame->m_canPlay = TRUE;
  frame->PreTranslateMessage(&msg);
  EXPECT_EQ(g_frameLog, std::vector<std::string>{"play"});
  ::DestroyAcceleratorTable(frame->m_hAccelTable);
  // The table was destroyed just above, so the frame must not keep its handle into TearDown.
  frame->m_hAccelTable = nullptr;
}

TEST_F(FrameFixture, MenuItemsAreUpdatedWhenTheirMenuOpens) {
  frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(0, FALSE));
  // Asks the menu afresh at each call, so the same lambda serves after the second opening too.
  auto state = [&](UINT id) { return ::GetMenuState(popup, id, MF_BYCOMMAND); };
  EXPECT_TRUE(state(10) & MF_GRAYED);   // its update handler disables it
  EXPECT_TRUE(state(11) & MF_CHECKED);  // checked by its handler
  EXPECT_FALSE(state(11) & MF_GRAYED);  // an update handler decides alone
  EXPECT_FALSE(state(13) & MF_GRAYED);  // the application handles it
  EXPECT_TRUE(state(14) & MF_GRAYED);   // nobody does
  wchar_t text[32];
  ::GetMenuStringW(popup, 11, text, 32, MF_BYCOMMAND);
  EXPECT_STREQ(text, L"Loop &always");
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  // The radio mark is part of an item's type while the check is part of its state, so both have to
  // be requested.
  info.fMask = MIIM_FTYPE | MIIM_STATE;
  ASSERT_TRUE(::GetMenuItemInfoW(popup, 12, FALSE, &info));
  EXPECT_TRUE(info.fType & MFT_RADIOCHECK);
  EXPECT_TRUE(info.fState & MFS_CHECKED);

  frame->m_canPlay = TRUE;
  frame->m_looping = FALSE;
  // The new field values reach the menu through this second opening, which runs the update
  // handlers again.
  frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(0, FALSE));
  EXPECT_FALSE(state(10) & MF_GRAYED);
  EXPECT_FALSE(state(11) & MF_CHECKED);
  // And the menu's commands reach their handlers.
  frame->SendMessage(WM_COMMAND, 10);
  frame->SendMessage(WM_COMMAND, 13);
  EXPECT_EQ(g_frameLog, (std::vector<std::string>{"play", "app:13"}));
}

TEST_F(FrameFixture, TheMenuBarHidesAndComesBack) {
  EXPECT_EQ(::GetMenu(frame->m_hWnd), menu);
  EXPECT_EQ(frame->GetMenuBarState(), static_cast<DWORD>(AFX_MBS_VISIBLE));
  EXPECT_FALSE(frame->SetMenuBarState(AFX_MBS_HIDDEN));  // kept visible
  // Changing the mode hides the bar at once by taking the menu off the window. The frame keeps the
  // handle, so the same menu can be put back below.
  frame->SetMenuBarVisibility(AFX_MBV_DISPLAYONFOCUS);
  EXPECT_EQ(::GetMenu(frame->m_hWnd), nullptr);
  EXPECT_EQ(frame->GetMenuBarState(), static_cast<DWORD>(AFX_MBS_HIDDEN));
  EXPECT_TRUE(frame->SetMenuBarState(AFX_MBS_VISIBLE));
  EXPECT_EQ(::GetMenu(frame->m_hWnd), menu);
  // One call in total for all the steps above.
  EXPECT_EQ(frame->menuShown, 1);
  frame->SetMenuBarVisibility(AFX_MBV_KEEPVISIBLE);
  EXPECT_EQ(::GetMenu(frame->m_hWnd), menu);
}

TEST_F(FrameFixture, BarsDockOnTheirSidesAndThePaneTakesWhatIsLeft) {
  // Must come before the bars are docked: it creates the dock bars along the frame's sides that
  // take them in.
  frame->EnableDocking(CBRS_ALIGN_ANY);
  // These are locals of the test body, so they are gone before TearDown destroys the frame.
  CTestBar top, left;
  ASSERT_TRUE(top.Create(frame, 100, CBRS_TOP));
  ASSERT_TRUE(left.Create(frame, 101, CBRS_LEFT));
  top.EnableDocking(CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM);
  left.EnableDocking(CBRS_ALIGN_ANY);
  // No side is named, so the bar's own CBRS_TOP picks the top dock bar.
  frame->DockControlBar(&top);
  frame->DockControlBar(&left, AFX_IDW_DOCKBAR_LEFT);
  frame->RecalcLayout();

  CRect client;
  frame->GetClientRect(&client);
  CDockBar* topDock = DYNAMIC_DOWNCAST(CDockBar, frame->GetControlBar(AFX_IDW_DOCKBAR_TOP));
  CDockBar* leftDock = DYNAMIC_DOWNCAST(CDockBar, frame->GetControlBar(AFX_IDW_DOCKBAR_LEFT));
  ASSERT_TRUE(topDock && leftDock);
  EXPECT_EQ(top.GetParent(), topDock);
  EXPECT_EQ(left.GetParent(), leftDock);
  EXPECT_EQ(Str(RectIn(topDock, frame)), Str(CRect(0, 0, client.Width(), 30)));
  // The top dock bar spans the full width, so the left one starts below it at 30. The pane then
  // starts at (40, 30) and runs to the far corner.
  EXPECT_EQ(Str(RectIn(leftDock, frame)), Str(CRect(0, 30, 40, client.bottom)));
  EXPECT_EQ(Str(RectIn(&top, topDock)), Str(CRect(0, 0, 100, 30)));
  EXPECT_EQ(Str(RectIn(&frame->m_view, frame)), Str(CRect(40, 30, client.right, client.bottom)));
  EXPECT_TRUE(top.GetBarStyle() & CBRS_ALIGN_TOP);
  EXPECT_FALSE(top.IsFloating());

  // A second bar on the same side goes into a new row below.
  CTestBar second;
  ASSERT_TRUE(second.Create(frame, 102, CBRS_TOP));
  second.EnableDocking(CBRS_ALIGN_ANY);
  frame->DockControlBar(&second, AFX_IDW_DOCKBAR_TOP);
  frame->RecalcLayout();
  EXPECT_EQ(Str(RectIn(&second, topDock)), Str(CRect(0, 30, 100, 60)));
  EXPECT_EQ(RectIn(&frame->m_view, frame).top, 60);

  // Hidden, a bar gives its room back.
  frame->ShowControlBar(&second, FALSE, FALSE);
  EXPECT_FALSE(second.IsWindowVisible());
  // No RecalcLayout call is needed: with the delay argument FALSE, ShowControlBar lays the frame
  // out itself. The top falls from 60 back to 30.
  EXPECT_EQ(RectIn(&frame->m_view, frame).top, 30);
  // The view menu's bar commands toggle bars by id.
  EXPECT_EQ(frame->GetControlBar(102), &second);
}

// A pane's frame is the frame it sits in; a frame at the top has none above
// it and is its own top-level frame; a window outside any frame has neither.
TEST_F(FrameFixture, PanesFindTheirFrameAndTheTopLevelFrame) {
  EXPECT_EQ(frame->m_view.GetParentFrame(), frame);
  EXPECT_EQ(frame->m_view.GetTopLevelFrame(), frame);
  EXPECT_EQ(frame->GetParentFrame(), nullptr);
  EXPECT_EQ(frame->GetTopLevelFrame(), frame);
  CWnd loose;
  ASSERT_TRUE(loose.CreateEx(0, AfxRegisterWndClass(0), L"loose", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  EXPECT_EQ(loose.GetParentFrame(), nullptr);
  EXPECT_EQ(loose.GetTopLevelFrame(), nullptr);
  loose.DestroyWindow();
  // This object never gets a window, and both lookups must still answer null.
  CWnd empty;
  EXPECT_EQ(empty.GetParentFrame(), nullptr);
  EXPECT_EQ(empty.GetTopLevelFrame(), nullptr);
}

TEST_F(FrameFixture, BarsFloatInAMiniFrameAndToggleBackToTheirSide) {
  frame->EnableDocking(CBRS_ALIGN_ANY);
  frame->ShowWindow(SW_SHOW);
  CTestBar bar;
  ASSERT_TRUE(bar.Create(frame, 100, CBRS_TOP));
  bar.EnableDocking(CBRS_ALIGN_ANY);
  // The named side wins over the CBRS_TOP the bar was created with.
  frame->DockControlBar(&bar, AFX_IDW_DOCKBAR_RIGHT);
  frame->RecalcLayout();
  CRect client;
  frame->GetClientRect(&client);
  EXPECT_EQ(Str(RectIn(&frame->m_view, frame)), Str(CRect(0, 0, client.right - 40, client.bottom)));

  frame->FloatControlBar(&bar, CPoint(250, 180));
  EXPECT_TRUE(bar.IsFloating());
  // Two steps up: a floating bar sits in a dock bar, and that dock bar sits in the mini frame.
  auto* mini = DYNAMIC_DOWNCAST(CMiniDockFrameWnd, bar.GetParent()->GetParent());
  ASSERT_NE(mini, nullptr);
  CRect miniRect;
  mini->GetWindowRect(&miniRect);
  EXPECT_EQ(miniRect.TopLeft(), CPoint(250, 180));
  CRect miniClient;
  mini->GetClientRect(&miniClient);
  EXPECT_EQ(miniClient.Size(), CSize(100, 30));  // sized to the bar
  EXPECT_TRUE(mini->IsWindowVisible());
  EXPECT_EQ(Str(RectIn(&frame->m_view, frame)), Str(client));  // the side gave its room back
  EXPECT_TRUE(bar.GetBarStyle() & CBRS_FLOATING);
  // A floating bar's frame is its mini frame; above it, through the mini
  // frame's owner, the main frame.
  EXPECT_EQ(bar.GetParentFrame(), mini);
  EXPECT_EQ(bar.GetTopLevelFrame(), frame);
  EXPECT_EQ(mini->GetTopLevelFrame(), frame);

  bar.m_pDockContext->ToggleDocking();
  EXPECT_FALSE(bar.IsFloating());
  // Back to the right, where it was last docked, not to the top from its creation style.
  EXPECT_EQ(bar.GetParent(), frame->GetControlBar(AFX_IDW_DOCKBAR_RIGHT));
  EXPECT_EQ(RectIn(&frame->m_view, frame).right, client.right - 40);
  // And out again, to where it floated.
  bar.m_pDockContext->ToggleDocking();
  ASSERT_TRUE(bar.IsFloating());
  // The mini frame is looked up again, because the earlier one need not survive the bar's docking.
  bar.GetParent()->GetParent()->GetWindowRect(&miniRect);
  EXPECT_EQ(miniRect.TopLeft(), CPoint(250, 180));
}

TEST_F(FrameFixture, BarStateComesBackFromTheProfile) {
  // Comes before the first profile access, since it decides where the saved state is written and
  // read.
  app.SetRegistryKey(L"Qmv Test Vendor");
  frame->EnableDocking(CBRS_ALIGN_ANY);
  CTestBar a, b, c;
  ASSERT_TRUE(a.Create(frame, 100, CBRS_TOP));
  ASSERT_TRUE(b.Create(frame, 101, CBRS_TOP));
  ASSERT_TRUE(c.Create(frame, 102, CBRS_TOP));
  for (CTestBar* bar : {&a, &b, &c}) bar->EnableDocking(CBRS_ALIGN_ANY);
  // Each bar gets a different state to restore: docked away from its creation side, floating at a
  // known point, and docked but hidden.
  frame->DockControlBar(&a, AFX_IDW_DOCKBAR_LEFT);
  frame->FloatControlBar(&b, CPoint(300, 200));
  frame->DockControlBar(&c, AFX_IDW_DOCKBAR_TOP);
  frame->ShowControlBar(&c, FALSE, FALSE);
  frame->SaveBarState(L"Bars");
  EXPECT_EQ(app.GetProfileInt(L"Bars-Summary", L"Bars", 0), 7u);  // three bars, four sides

  // Everything moves.
  frame->DockControlBar(&a, AFX_IDW_DOCKBAR_TOP);
  frame->DockControlBar(&b, AFX_IDW_DOCKBAR_TOP);
  frame->ShowControlBar(&c, TRUE, FALSE);
  ASSERT_FALSE(b.IsFloating());

  // Saved entries are matched to bars by control id, so the bars must already exist with the ids
  // they were saved under.
  frame->LoadBarState(L"Bars");
  EXPECT_EQ(a.GetParent(), frame->GetControlBar(AFX_IDW_DOCKBAR_LEFT));
  ASSERT_TRUE(b.IsFloating());
  CRect miniRect;
  b.GetParent()->GetParent()->GetWindowRect(&miniRect);
  EXPECT_EQ(miniRect.TopLeft(), CPoint(300, 200));
  EXPECT_EQ(c.GetParent(), frame->GetControlBar(AFX_IDW_DOCKBAR_TOP));
  EXPECT_FALSE(c.IsWindowVisible());
  // The left bar takes its 40 pixels again, while the hidden one at the top takes none, so the
  // pane starts at (40, 0).
  EXPECT_EQ(RectIn(&frame->m_view, frame).left, 40);
  EXPECT_EQ(RectIn(&frame->m_view, frame).top, 0);
}

TEST_F(FrameFixture, IdleUpdatesReachVisibleBarsWithTheFrameAsTarget) {
  frame->EnableDocking(CBRS_ALIGN_ANY);
  // A child window does not count as visible while its parent is hidden, so the frame has to be
  // shown first.
  frame->ShowWindow(SW_SHOW);
  CTestBar shown, hidden;
  ASSERT_TRUE(shown.Create(frame, 100, CBRS_TOP));
  ASSERT_TRUE(hidden.Create(frame, 101, CBRS_TOP));
  shown.EnableDocking(CBRS_ALIGN_ANY);
  hidden.EnableDocking(CBRS_ALIGN_ANY);
  frame->DockControlBar(&shown);
  frame->DockControlBar(&hidden);
  frame->ShowControlBar(&hidden, FALSE, FALSE);
  // A single idle pass, called directly, so exactly one update is expected; TRUE asks for further
  // idle time.
  EXPECT_TRUE(app.OnIdle(0));
  EXPECT_EQ(shown.updates, 1);
  EXPECT_EQ(shown.lastTarget, frame);
  // TRUE tells the bar to disable commands that nobody handles.
  EXPECT_EQ(shown.lastDisable, TRUE);
  EXPECT_EQ(hidden.updates, 0);
}

}  // namespace
