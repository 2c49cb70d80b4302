// Window state kept in the application's profile (its registry key or INI
// file). The state store names the section; a window's placement is kept as
// "%ld,%ld,%ld,%ld,%u,%u,%ld,%ld": the normal rectangle (workspace
// coordinates), the show command, the placement flags and the minimized
// position.
#pragma once

#include "platform/mfc/afxwin.h"

class CResizableState {
 public:
  virtual ~CResizableState() = default;
  void SetStateStore(LPCTSTR szPath) { m_sStore = szPath ? szPath : L""; }
  virtual CString GetStateStore() const { return m_sStore; }
  BOOL WriteState(LPCTSTR szId, LPCTSTR szState);
  BOOL ReadState(LPCTSTR szId, CString& rsState);

 private:
  CString m_sStore;
};

class CResizableWndState : public CResizableState {
 public:
  virtual CWnd* GetResizableWnd() const = 0;

  // The value is "<pszName>WindowPlacement" in the state store's section;
  // with no state store set, pszName is the section and the value is
  // "WindowPlacement".
  BOOL SaveWindowRect(LPCTSTR pszName, BOOL bRectOnly);
  // Restores what SaveWindowRect kept; without horizontal (vertical)
  // resizing the window keeps its width (height). Rect-only keeps the
  // window's own show state.
  BOOL LoadWindowRect(LPCTSTR pszName, BOOL bRectOnly, BOOL bHorzResize = TRUE, BOOL bVertResize = TRUE);

 private:
  void Locate(LPCTSTR pszName, CString& section, CString& entry) const;
};
