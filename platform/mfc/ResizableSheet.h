// A property sheet the user can resize: the tab control stretches, the
// buttons follow the bottom-right corner, the active page fills the tab's
// area, and the sheet is never smaller than its first size or than the
// active page's smallest size allows.
#pragma once

#include "platform/mfc/ResizableGrip.h"
#include "platform/mfc/ResizableLayout.h"
#include "platform/mfc/ResizableMinMax.h"
#include "platform/mfc/ResizableState.h"
#include "platform/mfc/afxdlgs.h"

class CResizableSheet : public CPropertySheet,
                        public CResizableLayout,
                        public CResizableGrip,
                        public CResizableMinMax,
                        public CResizableWndState {
  DECLARE_DYNAMIC(CResizableSheet)
 public:
  CResizableSheet() = default;
  explicit CResizableSheet(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0)
      : CPropertySheet(nIDCaption, pParentWnd, iSelectPage) {}
  explicit CResizableSheet(LPCTSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0)
      : CPropertySheet(pszCaption, pParentWnd, iSelectPage) {}

  CWnd* GetResizableWnd() const override { return const_cast<CResizableSheet*>(this); }

  // The sheet's own initialisation, then PresetLayout; the layout counts
  // as made from then on.
  BOOL OnInitDialog() override;
  // Anchors the tab control, the standard buttons and the page slot; takes
  // the sheet's current size as its smallest.
  void PresetLayout();
  // The page's area for a sheet rectangle: the tab's display area.
  void GetPageRect(const CRect& rectParent, CRect& rectPage) const;

  BOOL m_bLayoutDone = FALSE;

 protected:
  BOOL ArrangeLayoutCallback(LAYOUTINFO& layout) const override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnDestroy();
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  DECLARE_MESSAGE_MAP()

 private:
  UINT_PTR m_nPageSlot = 0;
};
