// A property page whose controls follow its size (the sheet gives it the
// tab's area) and whose smallest size the sheet respects.
#pragma once

#include "platform/mfc/ResizableLayout.h"
#include "platform/mfc/ResizableMinMax.h"
#include "platform/mfc/afxdlgs.h"

class CResizablePage : public CPropertyPage, public CResizableLayout, public CResizableMinMax {
  DECLARE_DYNAMIC(CResizablePage)
 public:
  CResizablePage() = default;
  explicit CResizablePage(UINT nIDTemplate, UINT nIDCaption = 0) : CPropertyPage(nIDTemplate, nIDCaption) {}
  explicit CResizablePage(LPCTSTR lpszTemplateName, UINT nIDCaption = 0)
      : CPropertyPage(lpszTemplateName, nIDCaption) {}

  CWnd* GetResizableWnd() const override { return const_cast<CResizablePage*>(this); }

 protected:
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnDestroy();
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  DECLARE_MESSAGE_MAP()
};
