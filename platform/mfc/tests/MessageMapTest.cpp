// Message maps and command routing: lookup through base maps, every command
// handler kind, update requests and CCmdUI, commands and notifications from
// windows, reflection to the control that sent them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mfc/afxwin.h"

namespace {

// This log outlives the single tests, so it is cleared right before each call whose entries are
// compared.
std::vector<std::string> g_log;

class CBaseTarget : public CCmdTarget {
 public:
  afx_msg void OnBaseOnly() { g_log.push_back("base:only"); }
  afx_msg void OnShared() { g_log.push_back("base:shared"); }

 protected:
  DECLARE_MESSAGE_MAP()
};

// Id 100 appears only in this map, while 101 appears here and in the derived map. The pair
// therefore separates a fallback to the base map from a derived entry that wins.
BEGIN_MESSAGE_MAP(CBaseTarget, CCmdTarget)
ON_COMMAND(100, &CBaseTarget::OnBaseOnly)
ON_COMMAND(101, &CBaseTarget::OnShared)
END_MESSAGE_MAP()

class CDerivedTarget : public CBaseTarget {
 public:
  BOOL m_exResult = TRUE;
  BOOL m_canSave = TRUE;
  // This hides the base function and does not override it, since neither is virtual. Only the
  // derived map's own entry for 101 makes it run.
  afx_msg void OnShared() { g_log.push_back("derived:shared"); }
  afx_msg void OnRange(UINT id) { g_log.push_back("range:" + std::to_string(id)); }
  afx_msg BOOL OnEx(UINT id) {
    // The entry is logged before the answer is given, so a refused command (FALSE) can be told
    // from a handler that never ran.
    g_log.push_back("ex:" + std::to_string(id));
    return m_exResult;
  }
  afx_msg void OnUpdateSave(CCmdUI* pCmdUI) {
    g_log.push_back("update:" + std::to_string(pCmdUI->m_nID));
    pCmdUI->Enable(m_canSave);
  }
  afx_msg void OnUpdatePass(CCmdUI* pCmdUI) {
    g_log.push_back("update-pass");
    pCmdUI->ContinueRouting();
  }
  afx_msg void OnSave() { g_log.push_back("save"); }

 protected:
  DECLARE_MESSAGE_MAP()
};

// The second argument names the class whose map is searched when this one has no match. Id 400 has
// both a command and an update handler, while 401 has only an update handler.
BEGIN_MESSAGE_MAP(CDerivedTarget, CBaseTarget)
ON_COMMAND(101, &CDerivedTarget::OnShared)
ON_COMMAND_RANGE(200, 209, &CDerivedTarget::OnRange)
ON_COMMAND_EX(300, &CDerivedTarget::OnEx)
ON_COMMAND_EX_RANGE(310, 312, &CDerivedTarget::OnEx)
ON_COMMAND(400, &CDerivedTarget::OnSave)
ON_UPDATE_COMMAND_UI(400, &CDerivedTarget::OnUpdateSave)
ON_UPDATE_COMMAND_UI(401, &CDerivedTarget::OnUpdatePass)
END_MESSAGE_MAP()

// A CCmdUI that records what its handler did.
class CRecordingCmdUI : public CCmdUI {
 public:
  // A value of -1 means that no call came, which keeps "never set" apart from an explicit FALSE
  // (0) or TRUE (1).
  int enabled = -1;
  int checked = -1;
  void Enable(BOOL bOn) override {
    enabled = bOn;
    // DoUpdate reads this flag to see whether a handler has already chosen the state. This
    // override does not call the base, so it must set the flag itself. Without it, id 400 would be
    // enabled again by default because it has a command handler, and the FALSE from OnUpdateSave
    // would be lost.
    m_bEnableChanged = TRUE;
  }
  void SetCheck(int nCheck) override { checked = nCheck; }
};

TEST(MessageMap, CommandsFindTheMostDerivedHandlerThenTheBase) {
  CDerivedTarget target;
  // The ids sit on the edges of the range: 200 and 209 are its inclusive ends and 210 is the first
  // id outside. Id 311 lies inside 310 to 312. A null log means that no handler may run.
  struct Case {
    UINT id;
    BOOL handled;
    const char* log;
  } cases[] = {
      {100, TRUE, "base:only"}, {101, TRUE, "derived:shared"}, {200, TRUE, "range:200"}, {209, TRUE, "range:209"},
      {210, FALSE, nullptr},    {300, TRUE, "ex:300"},         {311, TRUE, "ex:311"},    {999, FALSE, nullptr},
  };
  for (const Case& c : cases) {
    g_log.clear();
    // With a null last argument the handler is run; HandlerInfoOnlyReportsTheHandler passes a
    // structure there instead.
    EXPECT_EQ(target.OnCmdMsg(c.id, CN_COMMAND, nullptr, nullptr), c.handled) << c.id;
    if (c.log) {
      EXPECT_EQ(g_log, std::vector<std::string>{c.log}) << c.id;
    } else {
      EXPECT_TRUE(g_log.empty()) << c.id;
    }
  }
  // An _EX handler that answers FALSE leaves the command unhandled.
  target.m_exResult = FALSE;
  g_log.clear();
  EXPECT_FALSE(target.OnCmdMsg(300, CN_COMMAND, nullptr, nullptr));
  EXPECT_EQ(g_log, std::vector<std::string>{"ex:300"});
}

TEST(MessageMap, HandlerInfoOnlyReportsTheHandler) {
  CDerivedTarget target;
  g_log.clear();
  // A non-null info turns the call into a query: the map is searched as usual, but the match is
  // written to info and the handler is not called. The log must therefore stay empty although 101
  // has a handler.
  AFX_CMDHANDLERINFO info{};
  EXPECT_TRUE(target.OnCmdMsg(101, CN_COMMAND, nullptr, &info));
  EXPECT_EQ(info.pTarget, &target);
  EXPECT_TRUE(g_log.empty());
}

TEST(CmdUI, UpdateHandlersAndCommandHandlersDecideTheState) {
  CDerivedTarget target;
  // An update handler decides.
  CRecordingCmdUI save;
  save.m_nID = 400;
  target.m_canSave = FALSE;
  g_log.clear();
  // TRUE asks for a default state when no update handler sets one. Here OnUpdateSave calls
  // Enable(FALSE), so the default step must leave that choice alone.
  EXPECT_TRUE(save.DoUpdate(&target, TRUE));
  EXPECT_EQ(save.enabled, FALSE);
  EXPECT_EQ(g_log, std::vector<std::string>{"update:400"});

  // No update handler: enabled exactly when a command handler exists, and
  // the command handler is not run.
  CRecordingCmdUI withCommand;
  withCommand.m_nID = 100;
  g_log.clear();
  // The result says whether an update handler took the request, not whether the state changed: it
  // is FALSE here although Enable(TRUE) was called. The handler for 100 sits in the base map, so
  // the search for a command handler has to follow the base maps too.
  EXPECT_FALSE(withCommand.DoUpdate(&target, TRUE));
  EXPECT_EQ(withCommand.enabled, TRUE);
  EXPECT_TRUE(g_log.empty());

  CRecordingCmdUI orphan;
  orphan.m_nID = 555;
  // Id 555 has neither kind of handler, so the default step calls Enable(FALSE) and enabled goes
  // from -1 to 0.
  orphan.DoUpdate(&target, TRUE);
  EXPECT_EQ(orphan.enabled, FALSE);
  CRecordingCmdUI untouched;
  untouched.m_nID = 555;
  // With FALSE there is no default step, so the same unknown id leaves enabled at -1.
  untouched.DoUpdate(&target, FALSE);
  EXPECT_EQ(untouched.enabled, -1);

  // ContinueRouting: the handler ran but the request counts as not handled.
  CRecordingCmdUI pass;
  pass.m_nID = 401;
  g_log.clear();
  EXPECT_FALSE(pass.DoUpdate(&target, FALSE));
  EXPECT_EQ(g_log, std::vector<std::string>{"update-pass"});
}

// Windows: commands from menus and accelerators, notifications, reflection.

class CControl : public CWnd {
 public:
  // TRUE keeps EN_CHANGE at the control; FALSE lets it go on to the parent's own handler.
  BOOL m_reflectResult = TRUE;
  std::vector<std::string> seen;
  afx_msg void OnClickedReflect() { seen.push_back("clicked"); }
  afx_msg BOOL OnChangeReflectEx() {
    seen.push_back("change");
    return m_reflectResult;
  }
  afx_msg void OnNotifyReflect(NMHDR* pNMHDR, LRESULT* pResult) {
    // The code is unsigned in NMHDR. Without the cast, -12 would be logged as 4294967284.
    seen.push_back("notify:" + std::to_string(static_cast<int>(pNMHDR->code)));
    *pResult = 77;
  }
  afx_msg HBRUSH CtlColor(CDC*, UINT nCtlColor) {
    seen.push_back("color:" + std::to_string(nCtlColor));
    // A stock brush needs no deletion, and its handle is the same on each request, so the test can
    // compare it with the value SendMessage returns.
    return reinterpret_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH));
  }

 protected:
  DECLARE_MESSAGE_MAP()
};

// Reflection entries name a notification code but no control id, because a control receives only
// the notifications it sent itself.
BEGIN_MESSAGE_MAP(CControl, CWnd)
ON_CONTROL_REFLECT(BN_CLICKED, &CControl::OnClickedReflect)
ON_CONTROL_REFLECT_EX(EN_CHANGE, &CControl::OnChangeReflectEx)
ON_NOTIFY_REFLECT(-12, &CControl::OnNotifyReflect)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class CParent : public CWnd {
 public:
  std::vector<std::string> seen;
  BOOL m_enableMenuCommand = TRUE;
  afx_msg void OnMenuCommand() { seen.push_back("menu"); }
  afx_msg void OnUpdateMenuCommand(CCmdUI* pCmdUI) { pCmdUI->Enable(m_enableMenuCommand); }
  afx_msg void OnChildClicked() { seen.push_back("parent-clicked"); }
  afx_msg void OnChildChange() { seen.push_back("parent-change"); }
  afx_msg void OnChildNotify(NMHDR* pNMHDR, LRESULT* pResult) {
    seen.push_back("parent-notify:" + std::to_string(pNMHDR->idFrom));
    *pResult = 5;
  }
  afx_msg void OnNotifyRange(UINT id, NMHDR*, LRESULT*) { seen.push_back("range-notify:" + std::to_string(id)); }
  afx_msg LRESULT OnPrivate(WPARAM wParam, LPARAM lParam) { return static_cast<LRESULT>(wParam + lParam); }
  afx_msg LRESULT OnRegistered(WPARAM wParam, LPARAM) { return static_cast<LRESULT>(wParam * 2); }
  afx_msg void OnSize(UINT nType, int cx, int cy) {
    seen.push_back("size:" + std::to_string(nType) + ":" + std::to_string(cx) + "x" + std::to_string(cy));
    // The base handler still gets the message, so the window's normal size handling is kept.
    CWnd::OnSize(nType, cx, cy);
  }
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point) {
    seen.push_back("down:" + std::to_string(nFlags) + ":" + std::to_string(point.x) + "," + std::to_string(point.y));
  }
  afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    // The base call offers the message to the control and returns the brush it chose. The parent
    // is thus entered first but logs only after the control has answered.
    HBRUSH hbr = CWnd::OnCtlColor(pDC, pWnd, nCtlColor);
    seen.push_back("parent-color");
    return hbr;
  }

  // ON_REGISTERED_MESSAGE stores the address of this variable and not its value. That lets the map
  // be built while the id is still 0, as long as the id is filled in before the message is sent.
  static UINT s_registered;

 protected:
  DECLARE_MESSAGE_MAP()
};

// Registered when the first windows are made, not while the program loads,
// so the test process's own desktop session holds the name.
UINT CParent::s_registered = 0;

// The entries for id 10 repeat codes that CControl reflects, so a test can see which side gets a
// notification first. Id 11 has no reflecting control and reaches OnChildNotify directly.
BEGIN_MESSAGE_MAP(CParent, CWnd)
ON_COMMAND(1000, &CParent::OnMenuCommand)
ON_UPDATE_COMMAND_UI(1000, &CParent::OnUpdateMenuCommand)
ON_BN_CLICKED(10, &CParent::OnChildClicked)
ON_EN_CHANGE(10, &CParent::OnChildChange)
ON_NOTIFY(-12, 11, &CParent::OnChildNotify)
ON_NOTIFY_RANGE(-2, 20, 29, &CParent::OnNotifyRange)
ON_MESSAGE(WM_APP + 1, &CParent::OnPrivate)
ON_REGISTERED_MESSAGE(CParent::s_registered, &CParent::OnRegistered)
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

struct Windows {
  // Members are destroyed in reverse order, so control goes before its parent.
  CParent parent;
  CControl control;      // id 10, a permanent CWnd with reflection handlers
  HWND plain = nullptr;  // id 11, no CWnd
  Windows() {
    if (!CParent::s_registered) CParent::s_registered = ::RegisterWindowMessageW(L"QmvMfcTestRegistered");
    EXPECT_TRUE(parent.CreateEx(0, nullptr, L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr));
    EXPECT_TRUE(control.Create(nullptr, L"c", WS_VISIBLE, CRect(0, 0, 20, 20), &parent, 10));
    // Creating this window with the plain API leaves it without a permanent CWnd, so nothing can
    // be reflected to it. For a child window the menu argument carries the control id, here 11.
    plain = ::CreateWindowExW(0, L"AfxWnd", L"p", WS_CHILD, 0, 0, 5, 5, parent.m_hWnd,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(11)), nullptr, nullptr);
    parent.seen.clear();  // the WM_SIZE of its creation
  }
};

TEST(WndRouting, MenuCommandsRunUnlessTheirUpdateHandlerDisablesThem) {
  Windows w;
  // An lParam of 0 says that no control sent the command. The high word then tells a menu (0) from
  // an accelerator (1), and both must reach the same handler.
  w.parent.SendMessage(WM_COMMAND, MAKEWPARAM(1000, 0), 0);
  w.parent.SendMessage(WM_COMMAND, MAKEWPARAM(1000, 1), 0);  // from an accelerator
  EXPECT_EQ(w.parent.seen, (std::vector<std::string>{"menu", "menu"}));
  w.parent.m_enableMenuCommand = FALSE;
  w.parent.seen.clear();
  // The update handler is asked before the command is run. It disables id 1000, so OnMenuCommand
  // is never reached.
  w.parent.SendMessage(WM_COMMAND, MAKEWPARAM(1000, 0), 0);
  EXPECT_TRUE(w.parent.seen.empty());
}

TEST(WndRouting, ControlNotificationsAreReflectedFirst) {
  Windows w;
  // ON_CONTROL_REFLECT takes BN_CLICKED: the parent's handler does not run.
  w.parent.SendMessage(WM_COMMAND, MAKEWPARAM(10, BN_CLICKED), reinterpret_cast<LPARAM>(w.control.m_hWnd));
  EXPECT_EQ(w.control.seen, std::vector<std::string>{"clicked"});
  EXPECT_TRUE(w.parent.seen.empty());
  // ON_CONTROL_REFLECT_EX: FALSE lets the parent handle it too.
  w.control.seen.clear();
  w.control.m_reflectResult = FALSE;
  w.parent.SendMessage(WM_COMMAND, MAKEWPARAM(10, EN_CHANGE), reinterpret_cast<LPARAM>(w.control.m_hWnd));
  EXPECT_EQ(w.control.seen, std::vector<std::string>{"change"});
  EXPECT_EQ(w.parent.seen, std::vector<std::string>{"parent-change"});
  w.control.seen.clear();
  w.parent.seen.clear();
  w.control.m_reflectResult = TRUE;
  w.parent.SendMessage(WM_COMMAND, MAKEWPARAM(10, EN_CHANGE), reinterpret_cast<LPARAM>(w.control.m_hWnd));
  EXPECT_EQ(w.control.seen, std::vector<std::string>{"change"});
  EXPECT_TRUE(w.parent.seen.empty());
}

TEST(WndRouting, NotificationsReachReflectionOrParentWithTheirResult) {
  Windows w;
  // The window handle in the header leads the parent back to the control that sent the
  // notification. The result 77 can only come from the control, since the parent's handler answers
  // 5.
  NMHDR fromControl{w.control.m_hWnd, 10, static_cast<UINT>(-12)};
  EXPECT_EQ(w.parent.SendMessage(WM_NOTIFY, 10, reinterpret_cast<LPARAM>(&fromControl)), 77);
  EXPECT_EQ(w.control.seen, std::vector<std::string>{"notify:-12"});

  NMHDR fromPlain{w.plain, 11, static_cast<UINT>(-12)};
  EXPECT_EQ(w.parent.SendMessage(WM_NOTIFY, 11, reinterpret_cast<LPARAM>(&fromPlain)), 5);
  NMHDR ranged{w.plain, 23, static_cast<UINT>(-2)};
  w.parent.SendMessage(WM_NOTIFY, 23, reinterpret_cast<LPARAM>(&ranged));
  // Id 30 is one past the range 20 to 29, so no handler runs, the result stays 0 and nothing is
  // logged.
  NMHDR outside{w.plain, 30, static_cast<UINT>(-2)};
  EXPECT_EQ(w.parent.SendMessage(WM_NOTIFY, 30, reinterpret_cast<LPARAM>(&outside)), 0);
  EXPECT_EQ(w.parent.seen, (std::vector<std::string>{"parent-notify:11", "range-notify:23"}));
}

TEST(WndRouting, WindowMessagesUnpackTheirParameters) {
  Windows w;
  EXPECT_EQ(w.parent.SendMessage(WM_APP + 1, 40, 2), 42);
  EXPECT_EQ(w.parent.SendMessage(CParent::s_registered, 21, 0), 42);
  w.parent.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(-3), 7));
  w.parent.seen.clear();
  // WM_SIZE carries the client size, which is smaller than 300x150 by the window's frame and
  // caption. The expected text is therefore built from GetClientRect.
  w.parent.MoveWindow(0, 0, 300, 150);
  CRect client;
  w.parent.GetClientRect(&client);
  // This is an ASSERT because back() on an empty vector is undefined.
  ASSERT_FALSE(w.parent.seen.empty());
  EXPECT_EQ(w.parent.seen.back(), "size:0:" + std::to_string(client.Width()) + "x" + std::to_string(client.Height()));
  w.parent.seen.clear();
  // The x value -3 travels as the 16-bit word 0xFFFD. Unpacking must extend the sign, or the
  // handler would see 65533. MK_LBUTTON is the 1 in the log.
  w.parent.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(-3), 7));
  EXPECT_EQ(w.parent.seen, std::vector<std::string>{"down:1:-3,7"});
}

TEST(WndRouting, ControlColoursGoToTheParentThenTheControl) {
  Windows w;
  HDC hdc = ::GetDC(w.control.m_hWnd);
  // The parent receives this message for its control. The brush travels back from
  // CControl::CtlColor through the parent's OnCtlColor to this result.
  LRESULT brush = w.parent.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(hdc),
                                       reinterpret_cast<LPARAM>(w.control.m_hWnd));
  ::ReleaseDC(w.control.m_hWnd, hdc);
  EXPECT_EQ(brush, reinterpret_cast<LRESULT>(::GetStockObject(GRAY_BRUSH)));
  EXPECT_EQ(w.control.seen, std::vector<std::string>{"color:" + std::to_string(CTLCOLOR_STATIC)});
  EXPECT_EQ(w.parent.seen, std::vector<std::string>{"parent-color"});
}

class CUpdateTarget : public CCmdTarget {
 public:
  afx_msg void OnUpdate10(CCmdUI* pCmdUI) {
    pCmdUI->Enable(FALSE);
    pCmdUI->SetText(L"ten");
  }
  afx_msg void On11() {}

 protected:
  DECLARE_MESSAGE_MAP()
};

// Id 10 has an update handler, 11 only a command handler and 12 neither, which gives the three
// outcomes UpdateDialogControls can have for a child.
BEGIN_MESSAGE_MAP(CUpdateTarget, CCmdTarget)
ON_UPDATE_COMMAND_UI(10, &CUpdateTarget::OnUpdate10)
ON_COMMAND(11, &CUpdateTarget::On11)
END_MESSAGE_MAP()

TEST(CmdUI, UpdateDialogControlsEnablesAndNamesChildrenById) {
  Windows w;
  HWND orphan = ::CreateWindowExW(0, L"AfxWnd", L"o", WS_CHILD, 0, 0, 5, 5, w.parent.m_hWnd,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(12)), nullptr, nullptr);
  ::EnableWindow(w.plain, FALSE);
  CUpdateTarget target;
  // Each child's id is used as a command id. The plain window was disabled beforehand, so finding
  // it enabled proves that the default step ran for 11.
  w.parent.UpdateDialogControls(&target, TRUE);
  EXPECT_FALSE(::IsWindowEnabled(w.control.m_hWnd));
  wchar_t text[8];
  ::GetWindowTextW(w.control.m_hWnd, text, 8);
  EXPECT_STREQ(text, L"ten");
  EXPECT_TRUE(::IsWindowEnabled(w.plain));  // a command handler exists for 11
  EXPECT_FALSE(::IsWindowEnabled(orphan));  // none for 12
}

}  // namespace
