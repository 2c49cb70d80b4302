// A whole framework program, run headless through AfxWinMain: a frame with
// a menu, accelerators, a tool bar, a status bar and two sizing bars.
// Commands from the menu, an accelerator and the tool bar reach their
// handlers through the routing; idle updates enable, check and set texts;
// a floated bar comes back floating from the saved bar state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "platform/mfc/afxext.h"
#include "platform/mfc/sizecbar.h"
#include "platform/modules/libloaderapi.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/WindowCapture.h"

namespace {

constexpr UINT ID_PLAY = 100, ID_LOOP = 101, ID_ABOUT = 102, ID_TIME = 300;
constexpr UINT ID_PLAYLIST_BAR = 824, ID_NAVIGATION_BAR = 825;

struct Outcome {
  std::vector<std::string> log;
  BOOL playEnabledAtIdle = FALSE;
  BOOL loopCheckedAtIdle = FALSE;
  CString paneText;
  BOOL floatedAfterLoad = FALSE;
  BOOL playlistLeftAfterLoad = FALSE;
  bool pictureSaved = false;
};
Outcome g_out;

class CPanel : public CSizingControlBarG {};

class CPlayerFrame : public CFrameWnd {
 public:
  CToolBar m_tool;
  CStatusBar m_status;
  CPanel m_playlist, m_navigation;
  CWnd m_pane;
  BOOL m_canPlay = FALSE;
  int m_step = 0;
  bool m_waiting = true;  // the next step comes once the program is idle

  afx_msg void OnPlay() { g_out.log.push_back("frame:play"); }
  afx_msg void OnUpdatePlay(CCmdUI* pCmdUI) { pCmdUI->Enable(m_canPlay); }
  afx_msg void OnUpdateLoop(CCmdUI* pCmdUI) { pCmdUI->SetCheck(1); }
  afx_msg void OnUpdateTime(CCmdUI* pCmdUI) { pCmdUI->SetText(L"00:42"); }
  afx_msg LRESULT OnScript(WPARAM, LPARAM);

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT lpcs);
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPlayerFrame, CFrameWnd)
ON_WM_CREATE()
ON_COMMAND(ID_PLAY, &CPlayerFrame::OnPlay)
ON_UPDATE_COMMAND_UI(ID_PLAY, &CPlayerFrame::OnUpdatePlay)
ON_UPDATE_COMMAND_UI(ID_LOOP, &CPlayerFrame::OnUpdateLoop)
ON_UPDATE_COMMAND_UI(ID_TIME, &CPlayerFrame::OnUpdateTime)
ON_MESSAGE(WM_APP, &CPlayerFrame::OnScript)
END_MESSAGE_MAP()

int CPlayerFrame::OnCreate(LPCREATESTRUCT lpcs) {
  if (CFrameWnd::OnCreate(lpcs) == -1) return -1;
  if (!m_pane.Create(AfxRegisterWndClass(0, nullptr, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH))), L"",
                     WS_CHILD | WS_VISIBLE, CRect(0, 0, 1, 1), this, AFX_IDW_PANE_FIRST))
    return -1;
  if (!m_tool.CreateEx(this)) return -1;
  const UINT buttons[] = {ID_PLAY, ID_LOOP, ID_SEPARATOR, ID_ABOUT};
  m_tool.SetButtons(buttons, 4);
  HBITMAP well = ::CreateBitmap(48, 15, 1, 32, nullptr);
  m_tool.SetBitmap(well);
  ::DeleteObject(well);
  if (!m_status.Create(this)) return -1;
  const UINT indicators[] = {ID_SEPARATOR, ID_TIME};
  m_status.SetIndicators(indicators, 2);
  m_status.SetPaneInfo(1, ID_TIME, SBPS_NORMAL, 60);
  // The dock bars come after the tool and status bars: they lie inside them.
  EnableDocking(CBRS_ALIGN_ANY);
  m_pFloatingFrameClass = RUNTIME_CLASS(CSCBMiniDockFrameWnd);
  for (auto [bar, title, id] : {std::tuple{&m_playlist, L"Playlist", ID_PLAYLIST_BAR},
                                std::tuple{&m_navigation, L"Navigation", ID_NAVIGATION_BAR}}) {
    if (!bar->Create(title, this, id, WS_CHILD | WS_VISIBLE | CBRS_TOP)) return -1;
    bar->SetBarStyle(bar->GetBarStyle() | CBRS_SIZE_DYNAMIC);
    bar->EnableDocking(CBRS_ALIGN_ANY);
  }
  DockControlBar(&m_playlist, AFX_IDW_DOCKBAR_LEFT);
  DockControlBar(&m_navigation, AFX_IDW_DOCKBAR_RIGHT);
  return 0;
}

// One step each time the program has gone idle.
LRESULT CPlayerFrame::OnScript(WPARAM, LPARAM) {
  switch (m_step++) {
    case 0:
      // Disabled: the menu's command is dropped, as its item would be grey.
      PostMessage(WM_COMMAND, ID_PLAY);
      break;
    case 1:
      m_canPlay = TRUE;
      PostMessage(WM_COMMAND, ID_PLAY);   // from the menu
      PostMessage(WM_KEYDOWN, VK_F5, 0);  // the accelerator
      break;
    case 2: {
      // A click on the tool bar's About button: the application handles it.
      CRect rect;
      m_tool.GetItemRect(m_tool.CommandToIndex(ID_ABOUT), &rect);
      m_tool.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rect.CenterPoint().x, rect.CenterPoint().y));
      m_tool.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(rect.CenterPoint().x, rect.CenterPoint().y));
      break;
    }
    case 3: {
      // What the last idle pass set.
      g_out.playEnabledAtIdle = !(m_tool.GetButtonStyle(m_tool.CommandToIndex(ID_PLAY)) & TBBS_DISABLED);
      g_out.loopCheckedAtIdle = (m_tool.GetButtonStyle(m_tool.CommandToIndex(ID_LOOP)) & TBBS_CHECKED) != 0;
      g_out.paneText = m_status.GetPaneText(1);
      std::string path = (qmv::testing::MakeTestDir("player") / "player.png").string();
      g_out.pictureSaved = qmv::platform::user::SaveWindowPng(m_hWnd, path);
      if (const char* keep = std::getenv("QMV_KEEP_PNG")) qmv::platform::user::SaveWindowPng(m_hWnd, keep);
      // The navigation bar floats; the state is kept; then all is put back.
      FloatControlBar(&m_navigation, CPoint(400, 300));
      SaveBarState(L"Player");
      m_navigation.SaveState(L"Player");
      DockControlBar(&m_navigation, AFX_IDW_DOCKBAR_RIGHT);
      DockControlBar(&m_playlist, AFX_IDW_DOCKBAR_TOP);
      LoadBarState(L"Player");
      g_out.floatedAfterLoad = m_navigation.IsFloating();
      g_out.playlistLeftAfterLoad = m_playlist.GetParent() == GetControlBar(AFX_IDW_DOCKBAR_LEFT);
      PostMessage(WM_CLOSE);
      return 0;
    }
  }
  m_waiting = true;
  return 0;
}

class CPlayerApp : public CWinApp {
 public:
  CPlayerApp() : CWinApp(L"QmvPlayerApp") {}
  BOOL InitInstance() override {
    SetRegistryKey(L"Qmv Test Vendor");
    HMENU popup = ::CreatePopupMenu();
    ::AppendMenuW(popup, MF_STRING, ID_PLAY, L"&Play\tF5");
    ::AppendMenuW(popup, MF_STRING, ID_LOOP, L"&Loop");
    ::AppendMenuW(popup, MF_STRING, ID_ABOUT, L"&About...");
    HMENU menu = ::CreateMenu();
    ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), L"&Play");
    auto* frame = new CPlayerFrame;
    if (!frame->CreateEx(0, nullptr, L"Player", WS_OVERLAPPEDWINDOW, 0, 0, 720, 480, nullptr, menu)) return FALSE;
    ACCEL accels[] = {{FVIRTKEY, VK_F5, static_cast<WORD>(ID_PLAY)}};
    frame->m_hAccelTable = ::CreateAcceleratorTableW(accels, 1);
    m_pMainWnd = frame;
    frame->ShowWindow(SW_SHOW);
    frame->RecalcLayout();
    return TRUE;
  }
  BOOL OnIdle(LONG lCount) override {
    BOOL bMore = CWinApp::OnIdle(lCount);
    // The first idle pass has updated the bars: the script goes on.
    auto* frame = static_cast<CPlayerFrame*>(m_pMainWnd);
    if (lCount == 0 && frame && frame->m_waiting) {
      frame->m_waiting = false;
      frame->PostMessage(WM_APP);
    }
    return bMore;
  }
  afx_msg void OnAbout() { g_out.log.push_back("app:about"); }

 protected:
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPlayerApp, CWinApp)
ON_COMMAND(ID_ABOUT, &CPlayerApp::OnAbout)
END_MESSAGE_MAP()

TEST(PlayerApp, CommandsIdleUpdatesAndBarStateInAWholeProgram) {
  g_out = Outcome();
  CPlayerApp app;
  wchar_t cmdLine[] = L"";
  EXPECT_EQ(AfxWinMain(::GetModuleHandleW(nullptr), nullptr, cmdLine, SW_SHOW), 0);
  EXPECT_EQ(g_out.log, (std::vector<std::string>{"frame:play", "frame:play", "app:about"}));
  EXPECT_TRUE(g_out.playEnabledAtIdle);
  EXPECT_TRUE(g_out.loopCheckedAtIdle);
  EXPECT_EQ(g_out.paneText, L"00:42");
  EXPECT_TRUE(g_out.floatedAfterLoad);
  EXPECT_TRUE(g_out.playlistLeftAfterLoad);
  EXPECT_TRUE(g_out.pictureSaved);
  EXPECT_EQ(app.m_pMainWnd, nullptr);  // the frame went with WM_CLOSE
}

}  // namespace
