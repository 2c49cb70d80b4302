// CMenu over user32's menus, and CCmdUI's updates of menu items.
#include "platform/mfc/afxstate_.h"

IMPLEMENT_DYNCREATE(CMenu, CObject)

using qmv::mfc::GetThreadState;

CMenu::~CMenu() { DestroyMenu(); }

CMenu* PASCAL CMenu::FromHandle(HMENU hMenu) {
  return GetThreadState().menus.FromHandle(hMenu, [](HMENU h) {
    // The wrapper takes the handle directly instead of through Attach, which would enter it as
    // permanent.
    auto* p = new CMenu;
    p->m_hMenu = h;
    return p;
  });
}

void PASCAL CMenu::DeleteTempMap() {
  // With the handle cleared, DestroyMenu in ~CMenu returns at once, so the menu outlives its
  // temporary wrapper.
  GetThreadState().menus.DeleteTemp([](CMenu* p) { p->m_hMenu = nullptr; });
}

BOOL CMenu::Attach(HMENU hMenu) {
  // An object holds one menu at a time. The null test also turns a failed LoadMenuW into FALSE.
  if (!hMenu || m_hMenu) return FALSE;
  GetThreadState().menus.SetPermanent(hMenu, this);
  m_hMenu = hMenu;
  return TRUE;
}

HMENU CMenu::Detach() {
  HMENU hMenu = m_hMenu;
  if (hMenu) GetThreadState().menus.RemoveHandle(hMenu, this);
  m_hMenu = nullptr;
  return hMenu;
}

BOOL CMenu::LoadMenu(LPCTSTR lpszResourceName) { return Attach(::LoadMenuW(AfxGetResourceHandle(), lpszResourceName)); }

BOOL CMenu::DestroyMenu() {
  if (!m_hMenu) return FALSE;
  // Detach takes the handle out of the thread's map before the menu is destroyed, so no entry
  // remains for a dead handle.
  return ::DestroyMenu(Detach());
}

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const {
  // Called without a buffer, this returns the length without the terminator, hence nLen + 1 below.
  int nLen = ::GetMenuStringW(m_hMenu, nIDItem, nullptr, 0, nFlags);
  if (nLen <= 0) {
    rString.Empty();
    return 0;
  }
  LPWSTR buffer = rString.GetBufferSetLength(nLen);
  ::GetMenuStringW(m_hMenu, nIDItem, buffer, nLen + 1, nFlags);
  rString.ReleaseBuffer();
  return rString.GetLength();
}

// Menu items of a CCmdUI: m_pMenu holds the item at m_nIndex.

namespace qmv::mfc {

void EnableMenuItemForCmdUI(CCmdUI* pCmdUI, BOOL bOn) {
  pCmdUI->m_pMenu->EnableMenuItem(pCmdUI->m_nIndex, MF_BYPOSITION | (bOn ? MF_ENABLED : (MF_DISABLED | MF_GRAYED)));
}

void CheckMenuItemForCmdUI(CCmdUI* pCmdUI, int nCheck, BOOL bRadio) {
  HMENU hMenu = pCmdUI->m_pMenu->m_hMenu;
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  // Type and state are read first and written back, so other bits, such as greying, survive.
  info.fMask = MIIM_FTYPE | MIIM_STATE;
  ::GetMenuItemInfoW(hMenu, pCmdUI->m_nIndex, TRUE, &info);
  if (bRadio) {
    info.fType |= MFT_RADIOCHECK;
  } else {
    info.fType &= ~static_cast<UINT>(MFT_RADIOCHECK);
  }
  info.fState = (info.fState & ~static_cast<UINT>(MFS_CHECKED)) | (nCheck ? MFS_CHECKED : 0);
  ::SetMenuItemInfoW(hMenu, pCmdUI->m_nIndex, TRUE, &info);
}

void SetMenuItemTextForCmdUI(CCmdUI* pCmdUI, LPCTSTR lpszText) {
  HMENU hMenu = pCmdUI->m_pMenu->m_hMenu;
  // ModifyMenuW replaces the item's state along with its text, so a greyed or checked item would
  // lose that unless it is carried over.
  UINT nState = ::GetMenuState(hMenu, pCmdUI->m_nIndex, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
  ::ModifyMenuW(hMenu, pCmdUI->m_nIndex, MF_BYPOSITION | MF_STRING | nState, pCmdUI->m_nID, lpszText);
}

}  // namespace qmv::mfc
