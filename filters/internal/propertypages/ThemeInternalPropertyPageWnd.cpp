/*
 * Answers the control colour messages and the background erase of a page from the theme, and
 * leaves everything else to the caller. ThemePageMessage returns true only when the theme supplied
 * a brush or erased the background, with the answer in pResult. On false the themed window passes
 * the message to its base, where the usual colours and the dirty marking apply.
 */
#include "filters/internal/propertypages/ThemeInternalPropertyPageWnd.h"

bool ThemePageMessage(CWnd* page, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  UINT type = 0;
  switch (message) {
    // Each WM_CTLCOLOR message is turned into the CTLCOLOR_ type that the theme lookup takes.
    // These messages carry the DC in wParam and the control's window in lParam.
    case WM_CTLCOLORMSGBOX:
      type = CTLCOLOR_MSGBOX;
      break;
    case WM_CTLCOLOREDIT:
      type = CTLCOLOR_EDIT;
      break;
    case WM_CTLCOLORLISTBOX:
      type = CTLCOLOR_LISTBOX;
      break;
    case WM_CTLCOLORBTN:
      type = CTLCOLOR_BTN;
      break;
    case WM_CTLCOLORDLG:
      type = CTLCOLOR_DLG;
      break;
    case WM_CTLCOLORSCROLLBAR:
      type = CTLCOLOR_SCROLLBAR;
      break;
    case WM_CTLCOLORSTATIC:
      type = CTLCOLOR_STATIC;
      break;
    case WM_ERASEBKGND:
      if (!CQMVThemeUtil::EraseThemedBackground(CDC::FromHandle(reinterpret_cast<HDC>(wParam)), page)) return false;
      // A nonzero answer tells Windows that the background is already erased.
      if (pResult) *pResult = TRUE;
      return true;
    default:
      return false;
  }
  HBRUSH brush = CQMVThemeUtil::GetControlColorBrush(CDC::FromHandle(reinterpret_cast<HDC>(wParam)),
                                                     CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), type);
  if (!brush) return false;
  if (pResult) *pResult = reinterpret_cast<LRESULT>(brush);
  return true;
}

BOOL CQMVThemeInternalPropertyPageWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (ThemePageMessage(this, message, wParam, lParam, pResult)) return TRUE;
  return CInternalPropertyPageWnd::OnWndMsg(message, wParam, lParam, pResult);
}
