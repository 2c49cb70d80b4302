/*
 * Creates the Flash control's window from its fixed class identifier; the class name and context
 * arguments are ignored.
 */
#include "graph/ShockwaveFlash.h"

IMPLEMENT_DYNCREATE(CShockwaveFlash, CWnd)

BOOL CShockwaveFlash::Create(LPCTSTR, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                             UINT nID, void*) {
  return CreateControl(CLSID_ShockwaveFlash, lpszWindowName, dwStyle, rect, pParentWnd, nID);
}
