// A dialog that the user can resize: a sizing border, a size grip, anchored
// controls, a smallest size (its size when made) and, when asked, its
// placement saved when destroyed and restored when first shown.
#pragma once

#include "platform/mfc/ResizableGrip.h"
#include "platform/mfc/ResizableLayout.h"
#include "platform/mfc/ResizableMinMax.h"
#include "platform/mfc/ResizableState.h"

class CResizableDialog : public CDialog,
                         public CResizableLayout,
                         public CResizableGrip,
                         public CResizableMinMax,
                         public CResizableWndState {
  DECLARE_DYNAMIC(CResizableDialog)
 public:
  CResizableDialog() = default;
  explicit CResizableDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr) : CDialog(nIDTemplate, pParentWnd) {}
  explicit CResizableDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr)
      : CDialog(lpszTemplateName, pParentWnd) {}

  CWnd* GetResizableWnd() const override { return const_cast<CResizableDialog*>(this); }

  // Placement kept under pszSection (see CResizableWndState); restored at
  // once when the window exists, else when it is first shown.
  void EnableSaveRestore(LPCTSTR pszSection, BOOL bRectOnly = FALSE);

  BOOL m_bEnableSaveRestore = FALSE;
  BOOL m_bRectOnly = FALSE;
  CString m_sSection;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
  afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnDestroy();
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  DECLARE_MESSAGE_MAP()

 private:
  BOOL m_bRestored = FALSE;
};
