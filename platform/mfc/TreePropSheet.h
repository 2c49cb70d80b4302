// A property sheet whose pages are chosen in a tree on the left instead of
// tabs. A page caption "Group::Page" puts the page under a group node (item
// data -1); the current page sits in a frame with a caption line.
#pragma once

#include <memory>

#include "platform/mfc/afxcmn.h"
#include "platform/mfc/afxdlgs.h"

// The page tree's control id and window name.
#define AFX_IDC_PAGE_TREE 32494

// The frame around the current page: a caption line at its top, the page
// (or a message when there is none) below.
class CPropPageFrame {
 public:
  CPropPageFrame() = default;
  virtual ~CPropPageFrame() = default;

  virtual BOOL CreateFrameWindow(DWORD dwWindowStyle, const RECT& rect, CWnd* pwndParent, UINT nID) = 0;
  virtual CWnd* FrameWindow() = 0;

  virtual void SetShowCaption(BOOL bEnable);
  BOOL GetShowCaption() const { return m_bShowCaption; }
  virtual void SetCaptionHeight(int nCaptionHeight);
  int GetCaptionHeight() const { return m_nCaptionHeight; }
  virtual void SetCaption(LPCTSTR lpszCaption, HICON hIcon = nullptr);
  CString GetCaption(HICON* pIcon = nullptr) const;
  virtual void SetMsgText(LPCTSTR lpszMsg);
  CString GetMsgText() const { return m_strMsg; }
  virtual void SetMsgFormat(DWORD dwFormat);
  DWORD GetMsgFormat() const { return m_dwMsgFormat; }

  // Where the caption and the page go, in the frame's client coordinates.
  virtual CRect CalcMsgArea();
  virtual CRect CalcCaptionArea();
  virtual void DrawMsg(CDC* pDc, CRect rect, LPCTSTR lpszMsg, DWORD dwFormat);
  // The caption text may be a string resource id (MAKEINTRESOURCE).
  virtual void PaintCaption(CDC* pDc, CRect rect, LPCTSTR lpszCaption, HICON hIcon) = 0;

 protected:
  void SafeUpdateWindow(const RECT* pRect = nullptr);

 private:
  BOOL m_bShowCaption = FALSE;
  int m_nCaptionHeight = 0;
  CString m_strCaption;
  HICON m_hCaptionIcon = nullptr;
  CString m_strMsg;
  DWORD m_dwMsgFormat = DT_CENTER | DT_VCENTER | DT_NOPREFIX | DT_SINGLELINE;
};

// The standard frame: a border, a caption line with a horizontal gradient,
// the message centred in the page's area.
class CPropPageFrameDefault : public CWnd, public CPropPageFrame {
 public:
  CPropPageFrameDefault() = default;
  ~CPropPageFrameDefault() override;

  BOOL CreateFrameWindow(DWORD dwWindowStyle, const RECT& rect, CWnd* pwndParent, UINT nID) override;
  CWnd* FrameWindow() override { return this; }
  CRect CalcMsgArea() override;
  CRect CalcCaptionArea() override;
  void PaintCaption(CDC* pDc, CRect rect, LPCTSTR lpszCaption, HICON hIcon) override;

  // The whole frame: border, caption (through PaintCaption) and message.
  void DrawFrame(CDC* pDc);
  // A left-to-right gradient, one vertical line per pixel column.
  static void FillGradientRectH(CDC* pDc, const RECT& rect, COLORREF clrLeft, COLORREF clrRight);

 protected:
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  DECLARE_MESSAGE_MAP()
};

class CTreePropSheet : public CPropertySheet {
  DECLARE_DYNAMIC(CTreePropSheet)
 public:
  CTreePropSheet();
  explicit CTreePropSheet(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
  explicit CTreePropSheet(LPCTSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
  ~CTreePropSheet() override;

  // Before the sheet has a window: the tree instead of tabs, a caption line
  // above each page, images in the tree (kept, but no program here asks for
  // them: the tree shows text only).
  BOOL SetTreeViewMode(BOOL bTreeViewMode = TRUE, BOOL bPageCaption = FALSE, BOOL bTreeImages = FALSE);
  BOOL IsTreeViewMode() const { return m_bTreeViewMode; }
  // In pixels at 96 DPI; the sheet scales it by its parent's DPI (the
  // system's without a parent). 150 unless set.
  BOOL SetTreeWidth(int nWidth);
  int GetTreeWidth() const { return m_nPageTreeWidth; }
  // Shown in the frame when the selected node has no page: %s is its text.
  void SetEmptyPageText(LPCTSTR lpszEmptyPageText) { m_strEmptyPageMessage = lpszEmptyPageText; }

  CTreeCtrl* GetPageTreeControl() { return m_pwndPageTree; }
  CPropPageFrame* GetFrameControl() { return m_pFrame; }

  BOOL OnInitDialog() override;

  // The tree's node text of a page caption ("A::B::C" gives "C").
  static CString GetPageItemText(const CString& strCaption);

 protected:
  // What the sheet builds its tree and frame from; the sheet owns both.
  virtual CTreeCtrl* CreatePageTree();
  virtual void SetTreeCtrlTheme(CTreeCtrl* pCtrl);
  virtual CPropPageFrame* CreatePageFrame();

  // Called when the tree's selection changes: shows the selected node's
  // page (a group's first page) and its caption.
  afx_msg void OnPageTreeSelChanged(NMHDR* pNotifyStruct, LRESULT* plResult);
  afx_msg void OnPageTreeSelChanging(NMHDR* pNotifyStruct, LRESULT* plResult);
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  DECLARE_MESSAGE_MAP()

  void RefillPageTree();
  HTREEITEM FindPageItem(int nPage, HTREEITEM hParent = TVI_ROOT);
  // The tree and the frame where the tab control was; the page in the frame.
  void LayoutTreeMode();
  void PlaceActivePage();
  void SelectCurrentPageItem();
  CString GetPageCaption(int nPage) const;

  BOOL m_bTreeViewMode = FALSE;
  BOOL m_bPageCaption = FALSE;
  BOOL m_bTreeImages = FALSE;
  int m_nPageTreeWidth = 150;
  CString m_strEmptyPageMessage = L"Please select a child item of '%s'.";
  CTreeCtrl* m_pwndPageTree = nullptr;
  CPropPageFrame* m_pFrame = nullptr;

 private:
  bool m_bSyncing = false;
  bool m_bInSync = false;
  bool m_bTreeReady = false;
  int m_nShownPage = -1;
};
