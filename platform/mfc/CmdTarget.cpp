// Command targets: message-map lookup through the base maps, command
// dispatch by handler kind, and CCmdUI's update of the objects it stands for.
#include "platform/mfc/afxstate_.h"

// Handlers are stored as one member-pointer type and cast back to their own.
#pragma GCC diagnostic ignored "-Wcast-function-type"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP* PASCAL CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_MSGMAP_ENTRY* AFXAPI AfxFindMessageEntry(const AFX_MSGMAP_ENTRY* lpEntry, UINT nMsg, UINT nCode, UINT nID) {
  for (; lpEntry->nSig != AfxSig_end; ++lpEntry) {
    if (lpEntry->nMessage == nMsg && lpEntry->nCode == nCode && nID >= lpEntry->nID && nID <= lpEntry->nLastID) {
      return lpEntry;
    }
  }
  return nullptr;
}

BOOL AFXAPI AfxDispatchCmdMsg(CCmdTarget* pTarget, UINT nID, int nCode, AFX_PMSG pfn, void* pExtra, UINT_PTR nSig,
                              AFX_CMDHANDLERINFO* pHandlerInfo) {
  (void)nCode;
  (void)pHandlerInfo;
  auto* notify = static_cast<AFX_NOTIFY*>(pExtra);
  switch (nSig) {
    case AfxSigCmd_v:
      (pTarget->*pfn)();
      return TRUE;
    case AfxSigCmd_b:
      return (pTarget->*reinterpret_cast<BOOL (CCmdTarget::*)()>(pfn))();
    case AfxSigCmd_RANGE:
      (pTarget->*reinterpret_cast<void (CCmdTarget::*)(UINT)>(pfn))(nID);
      return TRUE;
    case AfxSigCmd_EX:
      return (pTarget->*reinterpret_cast<BOOL (CCmdTarget::*)(UINT)>(pfn))(nID);
    case AfxSigCmdUI: {
      // A handler that calls ContinueRouting lets the next target see the
      // request as well.
      auto* pCmdUI = static_cast<CCmdUI*>(pExtra);
      pCmdUI->m_bContinueRouting = FALSE;
      (pTarget->*reinterpret_cast<void (CCmdTarget::*)(CCmdUI*)>(pfn))(pCmdUI);
      return !pCmdUI->m_bContinueRouting;
    }
    case AfxSigNotify_v:
      (pTarget->*reinterpret_cast<void (CCmdTarget::*)(NMHDR*, LRESULT*)>(pfn))(notify->pNMHDR, notify->pResult);
      return TRUE;
    case AfxSigNotify_b:
      return (pTarget->*reinterpret_cast<BOOL (CCmdTarget::*)(NMHDR*, LRESULT*)>(pfn))(notify->pNMHDR, notify->pResult);
    case AfxSigNotify_RANGE:
      (pTarget->*reinterpret_cast<void (CCmdTarget::*)(UINT, NMHDR*, LRESULT*)>(pfn))(nID, notify->pNMHDR,
                                                                                      notify->pResult);
      return TRUE;
    case AfxSigNotify_EX:
      return (pTarget->*reinterpret_cast<BOOL (CCmdTarget::*)(UINT, NMHDR*, LRESULT*)>(pfn))(nID, notify->pNMHDR,
                                                                                             notify->pResult);
    default:
      return FALSE;
  }
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  // nCode carries the message in its high word (WM_NOTIFY, a reflected
  // message) and the control's code in its low word; plain commands and
  // update requests come through WM_COMMAND.
  UINT nMsg = 0;
  UINT code = static_cast<UINT>(nCode);
  if (code != CN_UPDATE_COMMAND_UI) {
    nMsg = HIWORD(code);
    code = LOWORD(code);
  }
  if (nMsg == 0) nMsg = WM_COMMAND;

  for (const AFX_MSGMAP* pMap = GetMessageMap(); pMap; pMap = pMap->pfnGetBaseMap ? pMap->pfnGetBaseMap() : nullptr) {
    const AFX_MSGMAP_ENTRY* lpEntry = AfxFindMessageEntry(pMap->lpEntries, nMsg, code, nID);
    if (!lpEntry) continue;
    if (pHandlerInfo) {
      // Only asked whether there is a handler.
      pHandlerInfo->pTarget = this;
      pHandlerInfo->pmf = lpEntry->pfn;
      return TRUE;
    }
    return AfxDispatchCmdMsg(this, nID, static_cast<int>(code), lpEntry->pfn, pExtra, lpEntry->nSig, nullptr);
  }
  return FALSE;
}

void CCmdTarget::BeginWaitCursor() {
  auto& state = qmv::mfc::GetThreadState();
  HCURSOR previous = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
  if (state.nWaitCursorCount++ == 0) state.hcurWaitCursorRestore = previous;
}

void CCmdTarget::EndWaitCursor() {
  auto& state = qmv::mfc::GetThreadState();
  if (state.nWaitCursorCount == 0) return;
  if (--state.nWaitCursorCount == 0) ::SetCursor(state.hcurWaitCursorRestore);
}

void CCmdTarget::RestoreWaitCursor() {
  if (qmv::mfc::GetThreadState().nWaitCursorCount > 0) ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
}

CWaitCursor::CWaitCursor() { AfxGetApp() ? AfxGetApp()->BeginWaitCursor() : CCmdTarget().BeginWaitCursor(); }
CWaitCursor::~CWaitCursor() { AfxGetApp() ? AfxGetApp()->EndWaitCursor() : CCmdTarget().EndWaitCursor(); }
void CWaitCursor::Restore() { CCmdTarget().RestoreWaitCursor(); }

// CCmdUI.

void CCmdUI::Enable(BOOL bOn) {
  if (m_pMenu) {
    if (m_pSubMenu) return;  // a pop-up's own item follows its contents
    qmv::mfc::EnableMenuItemForCmdUI(this, bOn);
  } else if (m_pOther) {
    HWND hWnd = m_pOther->m_hWnd;
    // The focus must not stay on a control that goes dark: it moves on as
    // Tab would move it.
    if (!bOn && ::GetFocus() == hWnd) {
      if (HWND hParent = ::GetParent(hWnd)) ::SendMessageW(hParent, WM_NEXTDLGCTL, 0, FALSE);
    }
    ::EnableWindow(hWnd, bOn);
  }
  m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int nCheck) {
  if (m_pMenu) {
    if (m_pSubMenu) return;
    qmv::mfc::CheckMenuItemForCmdUI(this, nCheck, FALSE);
  } else if (m_pOther) {
    if (::SendMessageW(m_pOther->m_hWnd, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON) {
      ::SendMessageW(m_pOther->m_hWnd, BM_SETCHECK, static_cast<WPARAM>(nCheck), 0);
    }
  }
}

void CCmdUI::SetRadio(BOOL bOn) {
  if (m_pMenu) {
    if (m_pSubMenu) return;
    qmv::mfc::CheckMenuItemForCmdUI(this, bOn ? 1 : 0, TRUE);
    return;
  }
  SetCheck(bOn ? 1 : 0);
}

void CCmdUI::SetText(LPCTSTR lpszText) {
  if (m_pMenu) {
    if (m_pSubMenu) return;
    qmv::mfc::SetMenuItemTextForCmdUI(this, lpszText);
  } else if (m_pOther) {
    // Unchanged text is not set again: that would repaint every idle pass.
    CString current;
    m_pOther->GetWindowText(current);
    if (current != (lpszText ? lpszText : L"")) m_pOther->SetWindowText(lpszText);
  }
}

BOOL CCmdUI::DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler) {
  if (m_nID == 0 || LOWORD(m_nID) == 0xFFFF) return TRUE;  // separators and static items
  m_bEnableChanged = FALSE;
  BOOL bResult = pTarget->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
  if (!bResult && bDisableIfNoHndler && !m_bEnableChanged) {
    // No update handler: the item is usable exactly when a command handler
    // would take it.
    AFX_CMDHANDLERINFO info{};
    BOOL bHandler = pTarget->OnCmdMsg(m_nID, CN_COMMAND, this, &info);
    Enable(bHandler);
  }
  return bResult;
}

// Dialog-control updates.

void CWnd::UpdateDialogControls(CCmdTarget* pTarget, BOOL bDisableIfNoHndler) {
  CCmdUI state;
  CWnd wndTemp;
  for (HWND hWndChild = ::GetTopWindow(m_hWnd); hWndChild; hWndChild = ::GetWindow(hWndChild, GW_HWNDNEXT)) {
    state.m_nID = static_cast<UINT>(::GetDlgCtrlID(hWndChild));
    CWnd* pCtrl = FromHandlePermanent(hWndChild);
    if (pCtrl) {
      // A control that updates itself (ON_UPDATE_COMMAND_UI_REFLECT) is
      // left alone by its parent.
      state.m_pOther = pCtrl;
      if (pCtrl->OnCmdMsg(0, static_cast<int>(MAKELONG(0xFFFF, WM_COMMAND + WM_REFLECT_BASE)), &state, nullptr)) {
        continue;
      }
    } else {
      wndTemp.m_hWnd = hWndChild;
      pCtrl = &wndTemp;
    }
    state.m_pOther = pCtrl;
    // Check boxes, radio buttons and group boxes that work by themselves
    // stay usable without a handler.
    BOOL bDisableTemp = bDisableIfNoHndler;
    if (::SendMessageW(hWndChild, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON) {
      UINT type = static_cast<UINT>(::GetWindowLongW(hWndChild, GWL_STYLE)) & BS_TYPEMASK;
      if (type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE || type == BS_GROUPBOX || type == BS_AUTORADIOBUTTON) {
        bDisableTemp = FALSE;
      }
    }
    state.DoUpdate(pTarget, bDisableTemp);
  }
  wndTemp.m_hWnd = nullptr;
}
