// The framework's standard control bars: the tool bar and the status bar
// over their common controls, and the dialog bar made from a dialog
// template. Their items are updated at idle through the frame's
// ON_UPDATE_COMMAND_UI handlers.
#pragma once

#include <vector>

#include "platform/mfc/afxcmn.h"
#include "platform/mfc/afxwin.h"

// Button styles (low word) and states (high word) of a tool bar item.
#define TBBS_BUTTON MAKELONG(TBSTYLE_BUTTON, 0)
#define TBBS_SEPARATOR MAKELONG(TBSTYLE_SEP, 0)
#define TBBS_CHECKBOX MAKELONG(TBSTYLE_CHECK, 0)
#define TBBS_GROUP MAKELONG(TBSTYLE_GROUP, 0)
#define TBBS_CHECKGROUP (TBBS_GROUP | TBBS_CHECKBOX)
#define TBBS_DROPDOWN MAKELONG(TBSTYLE_DROPDOWN, 0)
#define TBBS_AUTOSIZE MAKELONG(TBSTYLE_AUTOSIZE, 0)
#define TBBS_NOPREFIX MAKELONG(TBSTYLE_NOPREFIX, 0)
#define TBBS_CHECKED MAKELONG(0, TBSTATE_CHECKED)
#define TBBS_PRESSED MAKELONG(0, TBSTATE_PRESSED)
#define TBBS_DISABLED MAKELONG(0, TBSTATE_ENABLED)
#define TBBS_INDETERMINATE MAKELONG(0, TBSTATE_INDETERMINATE)
#define TBBS_HIDDEN MAKELONG(0, TBSTATE_HIDDEN)
#define TBBS_WRAPPED MAKELONG(0, TBSTATE_WRAP)

// Status bar pane styles.
#define SBPS_NORMAL 0x0000
#define SBPS_NOBORDERS SBT_NOBORDERS
#define SBPS_POPOUT SBT_POPOUT
#define SBPS_OWNERDRAW SBT_OWNERDRAW
#define SBPS_DISABLED 0x04000000
#define SBPS_STRETCH 0x08000000

#ifndef ID_SEPARATOR
#define ID_SEPARATOR 0
#endif

class CToolBarCtrl : public CWnd {
  DECLARE_DYNAMIC(CToolBarCtrl)
 public:
  int GetButtonCount() const { return static_cast<int>(Send(TB_BUTTONCOUNT)); }
  BOOL GetButton(int nIndex, LPTBBUTTON lpButton) const {
    return static_cast<BOOL>(Send(TB_GETBUTTON, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpButton)));
  }
  BOOL EnableButton(int nID, BOOL bEnable = TRUE) {
    return static_cast<BOOL>(Send(TB_ENABLEBUTTON, static_cast<WPARAM>(nID), MAKELPARAM(bEnable, 0)));
  }
  BOOL CheckButton(int nID, BOOL bCheck = TRUE) {
    return static_cast<BOOL>(Send(TB_CHECKBUTTON, static_cast<WPARAM>(nID), MAKELPARAM(bCheck, 0)));
  }
  BOOL HideButton(int nID, BOOL bHide = TRUE) {
    return static_cast<BOOL>(Send(TB_HIDEBUTTON, static_cast<WPARAM>(nID), MAKELPARAM(bHide, 0)));
  }
  int GetState(int nID) const { return static_cast<int>(Send(TB_GETSTATE, static_cast<WPARAM>(nID))); }
  BOOL SetState(int nID, UINT nState) {
    return static_cast<BOOL>(Send(TB_SETSTATE, static_cast<WPARAM>(nID), MAKELPARAM(nState, 0)));
  }
  BOOL GetItemRect(int nIndex, LPRECT lpRect) const {
    return static_cast<BOOL>(Send(TB_GETITEMRECT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpRect)));
  }
  int CommandToIndex(UINT nID) const { return static_cast<int>(Send(TB_COMMANDTOINDEX, nID)); }
  BOOL GetButtonInfo(int nID, TBBUTTONINFOW* ptbbi) const {
    return static_cast<BOOL>(Send(TB_GETBUTTONINFOW, static_cast<WPARAM>(nID), reinterpret_cast<LPARAM>(ptbbi)));
  }
  BOOL SetButtonInfo(int nID, TBBUTTONINFOW* ptbbi) {
    return static_cast<BOOL>(Send(TB_SETBUTTONINFOW, static_cast<WPARAM>(nID), reinterpret_cast<LPARAM>(ptbbi)));
  }
  BOOL SetButtonSize(CSize size) { return static_cast<BOOL>(Send(TB_SETBUTTONSIZE, 0, MAKELPARAM(size.cx, size.cy))); }
  BOOL SetBitmapSize(CSize size) { return static_cast<BOOL>(Send(TB_SETBITMAPSIZE, 0, MAKELPARAM(size.cx, size.cy))); }
  HIMAGELIST SetImageList(HIMAGELIST hImageList) {
    return reinterpret_cast<HIMAGELIST>(Send(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(hImageList)));
  }
  void AutoSize() { Send(TB_AUTOSIZE); }

 protected:
  LRESULT Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageW(m_hWnd, msg, wParam, lParam);
  }
};

class CStatusBarCtrl : public CWnd {
  DECLARE_DYNAMIC(CStatusBarCtrl)
 public:
  BOOL SetParts(int nParts, int* pWidths) {
    return static_cast<BOOL>(
        ::SendMessageW(m_hWnd, SB_SETPARTS, static_cast<WPARAM>(nParts), reinterpret_cast<LPARAM>(pWidths)));
  }
  BOOL SetText(LPCTSTR lpszText, int nPane, int nType) {
    return static_cast<BOOL>(
        ::SendMessageW(m_hWnd, SB_SETTEXTW, static_cast<WPARAM>(nPane | nType), reinterpret_cast<LPARAM>(lpszText)));
  }
  BOOL GetRect(int nPane, LPRECT lpRect) const {
    return static_cast<BOOL>(
        ::SendMessageW(m_hWnd, SB_GETRECT, static_cast<WPARAM>(nPane), reinterpret_cast<LPARAM>(lpRect)));
  }
  void SetMinHeight(int nMin) { ::SendMessageW(m_hWnd, SB_SETMINHEIGHT, static_cast<WPARAM>(nMin), 0); }
};

// A bar made from a dialog template (with WS_CHILD): its controls send
// their commands to the frame, and are enabled at idle by its handlers.
class CDialogBar : public CControlBar {
  DECLARE_DYNAMIC(CDialogBar)
 public:
  CDialogBar() = default;
  ~CDialogBar() override;
  virtual BOOL Create(CWnd* pParentWnd, LPCTSTR lpszTemplateName, UINT nStyle, UINT nID);
  virtual BOOL Create(CWnd* pParentWnd, UINT nIDTemplate, UINT nStyle, UINT nID);
  CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
  void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;

  CSize m_sizeDefault;

 protected:
  afx_msg LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};

class CToolBar : public CControlBar {
  DECLARE_DYNAMIC(CToolBar)
 public:
  CToolBar();
  ~CToolBar() override;

  virtual BOOL Create(CWnd* pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT nID = AFX_IDW_TOOLBAR);
  virtual BOOL CreateEx(CWnd* pParentWnd, DWORD dwCtrlStyle = TBSTYLE_FLAT,
                        DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, CRect rcBorders = CRect(0, 0, 0, 0),
                        UINT nID = AFX_IDW_TOOLBAR);

  // Button and image sizes in pixels; the default is 23 x 22 and 16 x 15.
  void SetSizes(SIZE sizeButton, SIZE sizeImage);
  void SetHeight(int cyHeight);
  // A "TOOLBAR" resource (version 1: image width, height, count, then the
  // command ids, 0 for a separator) and the bitmap of the same name.
  BOOL LoadToolBar(LPCTSTR lpszResourceName);
  BOOL LoadToolBar(UINT nIDResource) { return LoadToolBar(MAKEINTRESOURCEW(nIDResource)); }
  BOOL LoadBitmap(LPCTSTR lpszResourceName);
  BOOL LoadBitmap(UINT nIDResource) { return LoadBitmap(MAKEINTRESOURCEW(nIDResource)); }
  // The images side by side in one bitmap, each of the image size.
  BOOL SetBitmap(HBITMAP hbmImageWell);
  // One button per id in order (ID_SEPARATOR makes a separator); images are
  // numbered along the buttons. A null array makes nIDCount empty buttons.
  BOOL SetButtons(const UINT* lpIDArray, int nIDCount);

  int CommandToIndex(UINT nIDFind) const;
  UINT GetItemID(int nIndex) const;
  virtual void GetItemRect(int nIndex, LPRECT lpRect) const;
  UINT GetButtonStyle(int nIndex) const;
  void SetButtonStyle(int nIndex, UINT nStyle);
  void GetButtonInfo(int nIndex, UINT& nID, UINT& nStyle, int& iImage) const;
  // For a separator iImage is its width.
  void SetButtonInfo(int nIndex, UINT nID, UINT nStyle, int iImage);
  BOOL SetButtonText(int nIndex, LPCTSTR lpszText);
  CString GetButtonText(int nIndex) const;
  // The control's calls on this bar's window, through a wrapper of the
  // control's class (this object is not one).
  CToolBarCtrl& GetToolBarCtrl() const {
    m_toolBarCtrl.m_hWnd = m_hWnd;
    return m_toolBarCtrl;
  }
  int GetCount() const;

  CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
  CSize CalcDynamicLayout(int nLength, DWORD nMode) override;
  void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;

  CSize m_sizeButton{23, 22};
  CSize m_sizeImage{16, 15};
  HIMAGELIST m_hImageList = nullptr;

 protected:
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  DECLARE_MESSAGE_MAP()
  CSize CalcSize() const;
  std::vector<CString> m_texts;
  // Never in the handle maps; its handle is cleared before it goes.
  mutable CToolBarCtrl m_toolBarCtrl;
};

class CStatusBar : public CControlBar {
  DECLARE_DYNAMIC(CStatusBar)
 public:
  CStatusBar() = default;
  ~CStatusBar() override;

  virtual BOOL Create(CWnd* pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
                      UINT nID = AFX_IDW_STATUS_BAR);
  virtual BOOL CreateEx(CWnd* pParentWnd, DWORD dwCtrlStyle = 0, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
                        UINT nID = AFX_IDW_STATUS_BAR);
  // One pane per id; a pane's text is the string resource of its id, its
  // width that text's. An ID_SEPARATOR first pane stretches.
  BOOL SetIndicators(const UINT* lpIDArray, int nIDCount);

  int CommandToIndex(UINT nIDFind) const;
  UINT GetItemID(int nIndex) const;
  void GetItemRect(int nIndex, LPRECT lpRect) const;
  void GetPaneInfo(int nIndex, UINT& nID, UINT& nStyle, int& cxWidth) const;
  void SetPaneInfo(int nIndex, UINT nID, UINT nStyle, int cxWidth);
  UINT GetPaneStyle(int nIndex) const;
  void SetPaneStyle(int nIndex, UINT nStyle);
  CString GetPaneText(int nIndex) const;
  void GetPaneText(int nIndex, CString& rString) const { rString = GetPaneText(nIndex); }
  BOOL SetPaneText(int nIndex, LPCTSTR lpszNewText, BOOL bUpdate = TRUE);
  CStatusBarCtrl& GetStatusBarCtrl() const {
    return *const_cast<CStatusBarCtrl*>(reinterpret_cast<const CStatusBarCtrl*>(this));
  }
  int GetCount() const { return static_cast<int>(m_panes.size()); }

  CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
  void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;

 protected:
  struct Pane {
    UINT nID = 0;
    UINT nStyle = 0;
    int cxText = 0;
    CString strText;
  };
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  afx_msg void OnSize(UINT nType, int cx, int cy);
  DECLARE_MESSAGE_MAP()
  void UpdateAllPanes(BOOL bUpdateRects, BOOL bUpdateText);
  int TextWidth(const CString& text) const;
  std::vector<Pane> m_panes;
};
