// Whole windows in the theme: dialogs, resizable property pages and sheets,
// the main window's dock bars, the floating frames of docking panels and the
// frame of the tree-navigated options sheet.
#pragma once

#include "platform/mfc/ResizablePage.h"
#include "platform/mfc/ResizableSheet.h"
#include "platform/mfc/TreePropSheet.h"
#include "platform/mfc/afxpriv.h"
#include "theme/ThemeUtil.h"

class CQMVThemeDialog : public CDialog, public CQMVThemeUtil {
  DECLARE_DYNAMIC(CQMVThemeDialog)
 public:
  CQMVThemeDialog() = default;
  explicit CQMVThemeDialog(UINT templateId, CWnd* parent = nullptr) : CDialog(templateId, parent) {}
  ~CQMVThemeDialog() override = default;

  // An untitled dialog embedded in another window: keyboard navigation
  // stays with the window around it.
  bool m_passThrough = false;
  // The mode the mix-in themed this child dialog with.
  int m_themeMode = kThemeOrdinary;

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* message) override;

 protected:
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* child, UINT type);
  afx_msg void OnHScroll(UINT code, UINT position, CScrollBar* bar);
  DECLARE_MESSAGE_MAP()
};

class CQMVThemeResizablePropertyPage : public CResizablePage, public CQMVThemeUtil {
  DECLARE_DYNCREATE(CQMVThemeResizablePropertyPage)
 public:
  CQMVThemeResizablePropertyPage() = default;
  explicit CQMVThemeResizablePropertyPage(UINT templateId, UINT captionId = 0)
      : CResizablePage(templateId, captionId) {}
  ~CQMVThemeResizablePropertyPage() override = default;

  BOOL OnInitDialog() override;

 protected:
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* child, UINT type);
  DECLARE_MESSAGE_MAP()
};

class CQMVThemeResizablePropertySheet : public CResizableSheet, public CQMVThemeUtil {
  DECLARE_DYNAMIC(CQMVThemeResizablePropertySheet)
 public:
  explicit CQMVThemeResizablePropertySheet(LPCTSTR caption, CWnd* parent = nullptr, UINT selectPage = 0)
      : CResizableSheet(caption, parent, selectPage) {}
  ~CQMVThemeResizablePropertySheet() override = default;

  BOOL OnInitDialog() override;
  // Modal, through the sheet callback that mirrors it for right-to-left
  // languages.
  INT_PTR DoModal() override;

 protected:
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* child, UINT type);
  DECLARE_MESSAGE_MAP()
};

class CQMVThemeDockBar : public CDockBar {
  DECLARE_DYNAMIC(CQMVThemeDockBar)
 public:
  CQMVThemeDockBar() = default;
  ~CQMVThemeDockBar() override = default;

  void DoPaint(CDC* dc) override;

 protected:
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnNcPaint();
  DECLARE_MESSAGE_MAP()
};

class CQMVThemeMiniDockFrameWnd : public CMiniDockFrameWnd {
  DECLARE_DYNCREATE(CQMVThemeMiniDockFrameWnd)
 public:
  CQMVThemeMiniDockFrameWnd() = default;
  ~CQMVThemeMiniDockFrameWnd() override = default;

  void CalcWindowRect(LPRECT clientRect, UINT adjustType = 0) override;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT create);
  afx_msg LRESULT OnDpiChanged(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};

// A frame's docking in the themed look: the sides asked for get themed dock
// bars where the frame has none yet, and bars that float sit in themed
// (dark-captioned) frames. Stands for CFrameWnd::EnableDocking, which would
// make plain ones; calling it again keeps what exists. False when a dock bar
// cannot be made.
bool EnableThemedDocking(CFrameWnd* frame, DWORD dockStyle);

class CQMVThemePropPageFrame : public CPropPageFrameDefault {
 public:
  CQMVThemePropPageFrame() = default;
  ~CQMVThemePropPageFrame() override = default;

  BOOL CreateFrameWindow(DWORD style, const RECT& rect, CWnd* parent, UINT id) override;
  CWnd* FrameWindow() override { return this; }
  void PaintCaption(CDC* dc, CRect rect, LPCTSTR caption, HICON icon) override;

 protected:
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()
};

// The brush the options sheet keeps in `ControlBorder` for the page frame's
// border (made when missing, renewed with the palette).
HBRUSH ThemeControlBorderBrush();
void SetThemeControlBorderBrush(HBRUSH brush);
