// CFrameWnd: a top-level window with a menu, accelerators, control bars and
// a pane; it routes commands to its active pane, itself and the application,
// and updates its menus' items when they open.
#include "platform/mfc/afxpriv.h"
#include "platform/mfc/afxstate_.h"

// Handlers are stored as one member-pointer type and cast back to their own.
#pragma GCC diagnostic ignored "-Wcast-function-type"

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)
IMPLEMENT_DYNCREATE(CMiniFrameWnd, CFrameWnd)

const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_CLOSE()
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_SETFOCUS()
ON_WM_INITMENUPOPUP()
ON_WM_MENUSELECT()
ON_MESSAGE(WM_IDLEUPDATECMDUI, &CFrameWnd::OnIdleUpdateCmdUI)
ON_MESSAGE(WM_SETMESSAGESTRING, &CFrameWnd::OnSetMessageString)
ON_COMMAND_EX(ID_VIEW_STATUS_BAR, &CFrameWnd::OnBarCheck)
ON_COMMAND_EX(ID_VIEW_TOOLBAR, &CFrameWnd::OnBarCheck)
ON_UPDATE_COMMAND_UI(ID_VIEW_STATUS_BAR, &CFrameWnd::OnUpdateControlBarMenu)
ON_UPDATE_COMMAND_UI(ID_VIEW_TOOLBAR, &CFrameWnd::OnUpdateControlBarMenu)
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() {
  if (m_hMenuDefault && !::IsWindow(m_hWnd)) ::DestroyMenu(m_hMenuDefault);
  m_hMenuDefault = nullptr;
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
  if (!cs.lpszClass) {
    qmv::mfc::RegisterClassOnce(AFX_WNDFRAMEORVIEW);
    cs.lpszClass = AFX_WNDFRAMEORVIEW;
  }
  // The title comes from the frame, not the document name here.
  cs.style &= ~static_cast<LONG>(FWS_ADDTOTITLE);
  return TRUE;
}

BOOL CFrameWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                       LPCTSTR lpszMenuName, DWORD dwExStyle, void* pContext) {
  HMENU hMenu = nullptr;
  if (lpszMenuName) {
    hMenu = ::LoadMenuW(AfxGetResourceHandle(), lpszMenuName);
    if (!hMenu) {
      PostNcDestroy();
      return FALSE;
    }
  }
  m_strTitle = lpszWindowName ? lpszWindowName : L"";
  if (!CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, rect.right - rect.left,
                rect.bottom - rect.top, qmv::mfc::Hwnd(pParentWnd), hMenu, pContext)) {
    if (hMenu) ::DestroyMenu(hMenu);
    return FALSE;
  }
  return TRUE;
}

BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, void* pContext) {
  m_nIDHelp = nIDResource;
  HINSTANCE hInst = AfxGetResourceHandle();
  // The title is the string's first line ("Title\n...").
  std::wstring title;
  qmv::platform::LoadStringResource(hInst, nIDResource, title);
  size_t newline = title.find(L'\n');
  if (newline != std::wstring::npos) title.resize(newline);
  m_strTitle = title.c_str();

  HICON hIcon = ::LoadIconW(hInst, MAKEINTRESOURCEW(nIDResource));
  LPCTSTR lpszClass = hIcon
                          ? AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW),
                                                reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1)), hIcon)
                          : nullptr;
  HMENU hMenu = ::LoadMenuW(hInst, MAKEINTRESOURCEW(nIDResource));
  if (!CreateEx(0, lpszClass, m_strTitle, dwDefaultStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                qmv::mfc::Hwnd(pParentWnd), hMenu, pContext)) {
    if (hMenu) ::DestroyMenu(hMenu);
    return FALSE;
  }
  if (!m_hAccelTable) m_hAccelTable = ::LoadAcceleratorsW(hInst, MAKEINTRESOURCEW(nIDResource));
  return TRUE;
}

int CFrameWnd::OnCreate(LPCREATESTRUCT lpcs) {
  if (CWnd::OnCreate(lpcs) == -1) return -1;
  m_hMenuDefault = ::GetMenu(m_hWnd);
  if (!OnCreateClient(lpcs, lpcs->lpCreateParams)) return -1;
  RecalcLayout();
  return 0;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, void*) { return TRUE; }

void CFrameWnd::OnDestroy() {
  // The menu bar's menu belongs to the frame: the window leaves it alone.
  if (m_hMenuDefault && ::GetMenu(m_hWnd) != m_hMenuDefault) ::DestroyMenu(m_hMenuDefault);
  m_hMenuDefault = nullptr;
  CWnd::OnDestroy();
}

void CFrameWnd::OnClose() {
  // Closing the application's main window asks the application first.
  CWinApp* pApp = AfxGetApp();
  if (pApp && pApp->m_pMainWnd == this && !pApp->SaveAllModified()) return;
  DestroyWindow();
}

void CFrameWnd::PostNcDestroy() {
  // Frames are made with new and go with their window.
  delete this;
}

void CFrameWnd::OnSize(UINT nType, int cx, int cy) {
  CWnd::OnSize(nType, cx, cy);
  if (nType != SIZE_MINIMIZED) RecalcLayout();
}

BOOL CFrameWnd::OnEraseBkgnd(CDC* pDC) {
  // The pane covers the client area: nothing to erase below it.
  if (GetDlgItem(AFX_IDW_PANE_FIRST)) return TRUE;
  return CWnd::OnEraseBkgnd(pDC);
}

void CFrameWnd::OnSetFocus(CWnd* pOldWnd) {
  if (m_pViewActive && m_pViewActive->m_hWnd) {
    m_pViewActive->SetFocus();
  } else if (CWnd* pPane = GetDlgItem(AFX_IDW_PANE_FIRST)) {
    pPane->SetFocus();
  } else {
    CWnd::OnSetFocus(pOldWnd);
  }
}

void CFrameWnd::SetActiveView(CWnd* pViewNew, BOOL bNotify) {
  m_pViewActive = pViewNew;
  if (bNotify && pViewNew && pViewNew->m_hWnd && ::GetFocus() != pViewNew->m_hWnd && IsChild(pViewNew)) {
    pViewNew->SetFocus();
  }
}

void CFrameWnd::RecalcLayout(BOOL bNotify) {
  (void)bNotify;
  if (m_bInRecalcLayout) return;
  m_bInRecalcLayout = TRUE;
  if (GetStyle() & FWS_SNAPTOBARS) {
    // A floating frame takes the size of its bars.
    CRect rect(0, 0, 32767, 32767);
    RepositionBars(0, 0xFFFF, AFX_IDW_PANE_FIRST, reposQuery, &rect, &rect, FALSE);
    rect.OffsetRect(-rect.left, -rect.top);
    CalcWindowRect(&rect, 1);
    SetWindowPos(nullptr, 0, 0, rect.Width(), rect.Height(), SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOZORDER);
    RepositionBars(0, 0xFFFF, AFX_IDW_PANE_FIRST, reposDefault, nullptr, nullptr, FALSE);
  } else {
    RepositionBars(0, 0xFFFF, AFX_IDW_PANE_FIRST, reposExtra, &m_rectBorder);
  }
  m_nIdleFlags &= ~idleLayout;
  m_bInRecalcLayout = FALSE;
}

void CFrameWnd::DelayRecalcLayout(BOOL bNotify) {
  (void)bNotify;
  m_nIdleFlags |= idleLayout;
}

void CFrameWnd::ActivateFrame(int nCmdShow) {
  if (nCmdShow == -1) nCmdShow = IsIconic() ? SW_RESTORE : (IsWindowVisible() ? SW_SHOWNORMAL : SW_SHOW);
  ShowWindow(nCmdShow);
  if (IsWindowVisible()) BringWindowToTop();
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  // The active pane first, then the frame itself, then the application.
  if (m_pViewActive && m_pViewActive->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  CWinApp* pApp = AfxGetApp();
  return pApp && pApp->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CFrameWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  // A command from a control bar's control comes as if from the menu.
  return CWnd::OnCommand(wParam, lParam);
}

BOOL CFrameWnd::PreTranslateMessage(MSG* pMsg) {
  if (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST) {
    // The menu bar, hidden until Alt or F10 when asked to.
    if (!(m_dwMenuBarVisibility & AFX_MBV_KEEPVISIBLE) && m_hMenuDefault) {
      bool alt = pMsg->message == WM_SYSKEYUP && pMsg->wParam == VK_MENU;
      bool f10 =
          (m_dwMenuBarVisibility & AFX_MBV_DISPLAYONF10) && pMsg->message == WM_SYSKEYDOWN && pMsg->wParam == VK_F10;
      if (alt || f10) SetMenuBarState(m_dwMenuBarState == AFX_MBS_VISIBLE ? AFX_MBS_HIDDEN : AFX_MBS_VISIBLE);
    }
    HACCEL hAccel = GetDefaultAccelerator();
    if (hAccel && ::TranslateAcceleratorW(m_hWnd, hAccel, pMsg)) return TRUE;
  }
  return CWnd::PreTranslateMessage(pMsg);
}

// Menus: their items' state is asked for when they open.

void AFXAPI AfxUpdatePopupMenu(CCmdTarget* pTarget, CMenu* pMenu, CMenu* pParentMenu, BOOL bDisableSubmenus,
                               BOOL bDisableItems) {
  CCmdUI state;
  state.m_pMenu = pMenu;
  state.m_pParentMenu = pParentMenu;
  state.m_nIndexMax = pMenu->GetMenuItemCount();
  for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
    state.m_nID = pMenu->GetMenuItemID(static_cast<int>(state.m_nIndex));
    if (state.m_nID == 0) continue;  // a separator
    if (state.m_nID == static_cast<UINT>(-1)) {
      // A pop-up: it is enabled when its first item is (it gets its own
      // update when it opens).
      state.m_pSubMenu = pMenu->GetSubMenu(static_cast<int>(state.m_nIndex));
      if (!state.m_pSubMenu || state.m_pSubMenu->GetMenuItemCount() == 0) continue;
      state.m_nID = state.m_pSubMenu->GetMenuItemID(0);
      if (state.m_nID == 0 || state.m_nID == static_cast<UINT>(-1)) continue;
      state.DoUpdate(pTarget, bDisableSubmenus);
    } else {
      state.m_pSubMenu = nullptr;
      // System commands are never disabled for want of a handler.
      state.DoUpdate(pTarget, bDisableItems && state.m_nID < 0xF000);
    }
    // The handler may have removed or added items.
    UINT nCount = pMenu->GetMenuItemCount();
    if (nCount < state.m_nIndexMax) {
      state.m_nIndex -= (state.m_nIndexMax - nCount);
      while (state.m_nIndex < nCount && pMenu->GetMenuItemID(static_cast<int>(state.m_nIndex)) == state.m_nID) {
        ++state.m_nIndex;
      }
    }
    state.m_nIndexMax = nCount;
  }
}

void CFrameWnd::OnInitMenuPopup(CMenu* pMenu, UINT nIndex, BOOL bSysMenu) {
  (void)nIndex;
  if (bSysMenu) return;
  AfxUpdatePopupMenu(this, pMenu, nullptr, FALSE, m_bAutoMenuEnable);
}

void CFrameWnd::OnMenuSelect(UINT nItemID, UINT nFlags, HMENU hSysMenu) {
  (void)hSysMenu;
  if (nFlags == 0xFFFF) {
    SendMessage(WM_SETMESSAGESTRING, AFX_IDS_IDLEMESSAGE);
  } else if (!(nFlags & (MF_POPUP | MF_SEPARATOR)) && nItemID) {
    SendMessage(WM_SETMESSAGESTRING, nItemID);
  }
}

CWnd* CFrameWnd::GetMessageBar() { return GetDescendantWindow(AFX_IDW_STATUS_BAR); }

CWnd* CFrameWnd::GetDescendantWindow(UINT nID) const {
  HWND hWnd = ::GetDlgItem(m_hWnd, static_cast<int>(nID));
  return hWnd ? FromHandle(hWnd) : nullptr;
}

void CFrameWnd::SetMessageText(LPCTSTR lpszText) {
  SendMessage(WM_SETMESSAGESTRING, 0, reinterpret_cast<LPARAM>(lpszText));
}
void CFrameWnd::SetMessageText(UINT nID) { SendMessage(WM_SETMESSAGESTRING, nID); }

LRESULT CFrameWnd::OnSetMessageString(WPARAM wParam, LPARAM lParam) {
  CWnd* pMessageBar = GetMessageBar();
  if (!pMessageBar) return 0;
  CString text;
  if (lParam) {
    text = reinterpret_cast<LPCTSTR>(lParam);
  } else if (wParam) {
    // A command's prompt is the first line of its string.
    std::wstring prompt;
    qmv::platform::LoadStringResource(AfxGetResourceHandle(), static_cast<UINT>(wParam), prompt);
    size_t newline = prompt.find(L'\n');
    if (newline != std::wstring::npos) prompt.resize(newline);
    text = prompt.c_str();
  }
  pMessageBar->SetWindowText(text);
  return 0;
}

LRESULT CFrameWnd::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
  if (m_nIdleFlags & idleLayout) RecalcLayout(m_nIdleFlags & idleNotify);
  m_nIdleFlags = 0;
  return 0;
}

BOOL CFrameWnd::OnBarCheck(UINT nID) {
  CControlBar* pBar = GetControlBar(nID);
  if (!pBar) return FALSE;
  ShowControlBar(pBar, (pBar->GetStyle() & WS_VISIBLE) == 0, FALSE);
  return TRUE;
}

void CFrameWnd::OnUpdateControlBarMenu(CCmdUI* pCmdUI) {
  CControlBar* pBar = GetControlBar(pCmdUI->m_nID);
  if (!pBar) {
    pCmdUI->ContinueRouting();
    return;
  }
  pCmdUI->SetCheck((pBar->GetStyle() & WS_VISIBLE) != 0);
}

// The menu bar's visibility.

void CFrameWnd::SetMenuBarVisibility(DWORD dwStyle) {
  m_dwMenuBarVisibility = dwStyle;
  SetMenuBarState((dwStyle & AFX_MBV_KEEPVISIBLE) ? AFX_MBS_VISIBLE : AFX_MBS_HIDDEN);
}

BOOL CFrameWnd::SetMenuBarState(DWORD dwState) {
  if (dwState != AFX_MBS_VISIBLE && dwState != AFX_MBS_HIDDEN) return FALSE;
  if (dwState == m_dwMenuBarState) return FALSE;
  if (dwState == AFX_MBS_VISIBLE) {
    // A notification: what the frame answers does not keep the bar hidden
    // (a frame whose bar is kept visible answers that it did not pop up).
    OnShowMenuBar();
    ::SetMenu(m_hWnd, m_hMenuDefault);
  } else {
    // Hidden while kept visible: not allowed.
    if (m_dwMenuBarVisibility & AFX_MBV_KEEPVISIBLE) return FALSE;
    OnHideMenuBar();
    ::SetMenu(m_hWnd, nullptr);
  }
  m_dwMenuBarState = dwState;
  return TRUE;
}

// The mini frame.

BEGIN_MESSAGE_MAP(CMiniFrameWnd, CFrameWnd)
ON_WM_GETMINMAXINFO()
END_MESSAGE_MAP()

void CMiniFrameWnd::OnGetMinMaxInfo(MINMAXINFO* lpMMI) {
  CFrameWnd::OnGetMinMaxInfo(lpMMI);
  // As small as its frame: a floating bar decides the size.
  CRect rect(0, 0, 0, 0);
  ::AdjustWindowRectEx(&rect, GetStyle(), FALSE, GetExStyle());
  lpMMI->ptMinTrackSize.x = rect.Width();
  lpMMI->ptMinTrackSize.y = rect.Height();
}

BOOL CMiniFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
  // The framework's mini-frame styles become a thick frame and a tool
  // window's caption.
  DWORD style = static_cast<DWORD>(cs.style);
  if (style & (MFS_THICKFRAME | MFS_4THICKFRAME)) style |= WS_THICKFRAME;
  style &= ~static_cast<DWORD>(MFS_SYNCACTIVE | MFS_4THICKFRAME | MFS_THICKFRAME | MFS_MOVEFRAME | MFS_BLOCKSYSMENU);
  cs.style = static_cast<LONG>(style);
  cs.dwExStyle |= WS_EX_TOOLWINDOW;
  return CFrameWnd::PreCreateWindow(cs);
}

BOOL CMiniFrameWnd::Create(LPCTSTR lpClassName, LPCTSTR lpWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                           UINT nID) {
  return CreateEx(0, lpClassName, lpWindowName, dwStyle, rect, pParentWnd, nID);
}

BOOL CMiniFrameWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpClassName, LPCTSTR lpWindowName, DWORD dwStyle,
                             const RECT& rect, CWnd* pParentWnd, UINT nID) {
  (void)nID;
  m_strTitle = lpWindowName ? lpWindowName : L"";
  return CWnd::CreateEx(dwExStyle, lpClassName, lpWindowName, dwStyle, rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top, qmv::mfc::Hwnd(pParentWnd), nullptr);
}
