// Tabs, column headers, property sheets, masked edits and status bars in the
// theme.
#pragma once

#include <map>

#include "dialogs/ComPropertyPage.h"
#include "platform/mfc/afxcmn.h"
#include "platform/mfc/afxdlgs.h"
#include "platform/mfc/afxext.h"
#include "theme/ThemeUtil.h"

class CQMVThemeTabCtrl : public CTabCtrl, public CQMVThemeUtil {
  DECLARE_DYNAMIC(CQMVThemeTabCtrl)
 public:
  CQMVThemeTabCtrl() = default;
  ~CQMVThemeTabCtrl() override = default;

  // Paints one tab (owner-draw).
  virtual void DrawItem(LPDRAWITEMSTRUCT item);
  // The tab's face, outline and text.
  void DrawTab(int item, const CRect& rect, bool selected, CDC* dc);

 protected:
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* child, UINT type);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnPaint();
  DECLARE_MESSAGE_MAP()
};

// What a list view that paints its header into its own buffer tells the
// header.
class ThemeHeaderOwner {
 public:
  virtual ~ThemeHeaderOwner() = default;
  // True when the list paints the header (its painting is not custom drawn).
  virtual bool PaintsHeader() const = 0;
  virtual CWnd* OwnerWindow() = 0;
};

class CQMVThemeHeaderCtrl : public CHeaderCtrl {
  DECLARE_DYNAMIC(CQMVThemeHeaderCtrl)
 public:
  CQMVThemeHeaderCtrl() = default;
  ~CQMVThemeHeaderCtrl() override = default;

  void PaintHeader(CDC* dc, CPoint offset, const CRect& update);
  void DrawHeaderItem(int item, CRect rect, CDC* dc);

  int m_hotItem = -2;
  bool m_tracking = false;
  ThemeHeaderOwner* m_owner = nullptr;

 protected:
  afx_msg void OnCustomDraw(tagNMHDR* header, LRESULT* result);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnMouseLeave();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnPaint();
  afx_msg void OnBeginTrack(tagNMHDR* header, LRESULT* result);
  afx_msg void OnEndTrack(tagNMHDR* header, LRESULT* result);
  afx_msg void OnWindowPosChanging(WINDOWPOS* position);
  DECLARE_MESSAGE_MAP()

 private:
  bool OwnerPaints() const { return m_owner && m_owner->PaintsHeader(); }
  int HitTest(CPoint point);
  void RepaintForHot();
};

// The sort chevron hanging from the top of the rectangle.
void DrawSortArrow(HWND window, CDC* dc, const CRect& rect, bool ascending);

// A property sheet's WM_CTLCOLOR answer in the theme: a reflected answer
// first, else the sheet's colours; null while themed drawing is off.
HBRUSH ThemedSheetCtlColor(CDC* dc, CWnd* child);

class CQMVThemePropertySheet : public CPropertySheet, public CQMVThemeUtil {
  DECLARE_DYNAMIC(CQMVThemePropertySheet)
 public:
  explicit CQMVThemePropertySheet(LPCTSTR caption, CWnd* parent = nullptr, UINT selectPage = 0)
      : CPropertySheet(caption, parent, selectPage) {}
  ~CQMVThemePropertySheet() override = default;

  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;
  bool m_modal = false;

 protected:
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* child, UINT type);
  DECLARE_MESSAGE_MAP()
};

// The class of the filter whose property pages are being shown: the main
// window sets it before it shows them; each themed COM page clears it when it
// goes.
void SetThemePageOwnerClsid(const CLSID& clsid);
const CLSID& ThemePageOwnerClsid();

// A filter's COM property page hosted in a themed page: the page's controls
// themed in the way its filter's class asks for.
class CQMVThemeComPropertyPage : public CComPropertyPage, public CQMVThemeUtil {
  DECLARE_DYNAMIC(CQMVThemeComPropertyPage)
 public:
  explicit CQMVThemeComPropertyPage(IPropertyPage* page) : CComPropertyPage(page) {}
  ~CQMVThemeComPropertyPage() override;

  BOOL OnInitDialog() override;

 protected:
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* child, UINT type);
  DECLARE_MESSAGE_MAP()
};

class CQMVThemeMaskedEdit : public CMFCMaskedEdit {
  DECLARE_DYNAMIC(CQMVThemeMaskedEdit)
 public:
  CQMVThemeMaskedEdit() = default;
  ~CQMVThemeMaskedEdit() override = default;
  CFont m_font;

 protected:
  void PreSubclassWindow() override;
  afx_msg void OnNcPaint();
  DECLARE_MESSAGE_MAP()
};

class CQMVThemeStatusBar : public CStatusBar {
 public:
  CQMVThemeStatusBar() = default;
  ~CQMVThemeStatusBar() override = default;

  // The part's text; kept by the bar itself while themed drawing is on.
  void SetPartText(int part, const CString& text);
  // Keeps the window fitted into the part.
  void SetFittedChild(CWnd* child, int part) {
    m_fittedChild = child;
    m_fittedPart = part;
  }
  void FitChildToPart();

  std::map<int, CString> m_partTexts;
  CWnd* m_fittedChild = nullptr;
  int m_fittedPart = -1;

 protected:
  void PreSubclassWindow() override;
  afx_msg void OnNcPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnPaint();
  afx_msg void OnSize(UINT type, int cx, int cy);
  DECLARE_MESSAGE_MAP()
};
