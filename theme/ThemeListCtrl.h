// The themed list view: the base of every list of the player. While themed
// it paints rows, cells, grid, check boxes and its own header into one
// off-screen buffer.
#pragma once

#include <map>
#include <vector>

#include "platform/mfc/afxcmn.h"
#include "theme/ThemeScrollBar.h"
#include "theme/ThemeTabs.h"
#include "theme/ThemeToolTip.h"
#include "theme/ThemeUtil.h"

// What owners of a list may colour.
class CQMVThemeListCtrlCustomInterface {
 public:
  virtual ~CQMVThemeListCtrlCustomInterface() = default;
  virtual void GetCustomTextColors(int item, int subItem, COLORREF& text, COLORREF& background,
                                   bool& backgroundForSelection) = 0;
  virtual void DoCustomPrePaint() = 0;
  virtual void GetCustomGridColors(int item, COLORREF& horizontal, COLORREF& vertical) = 0;
  virtual bool UseCustomGrid() = 0;
};

// CListCtrl has to stay the first base: with several bases MFC expects the CWnd part at the start
// of the object, for its message map calls among others.
class CQMVThemePlayerListCtrl : public CListCtrl,
                                public CQMVThemeUtil,
                                public CQMVThemeScrollBarRenderer,
                                public ThemeHeaderOwner {
  DECLARE_DYNAMIC(CQMVThemePlayerListCtrl)
 public:
  CQMVThemePlayerListCtrl() = default;
  ~CQMVThemePlayerListCtrl() override;

  // Only records the flag, without repainting. The key is the row's index, and clearing keeps an
  // entry with false rather than erasing it.
  void SetRowBold(int item, bool bold) { m_boldRows[item] = bold; }
  HFONT GetRowFont(int item);
  void RefreshRowHeight();
  bool IsCustomDrawn();

  // ThemeHeaderOwner: the list paints its header unless its rows are custom drawn.
  bool PaintsHeader() const override { return !const_cast<CQMVThemePlayerListCtrl*>(this)->IsCustomDrawn(); }
  CWnd* OwnerWindow() override { return this; }

  // All bits set is no colour RGB() can give, since that leaves the top byte zero, so it can be
  // told even from white (0x00FFFFFF).
  COLORREF m_checkedBackground = static_cast<COLORREF>(-1);
  COLORREF m_checkedText = static_cast<COLORREF>(-1);
  COLORREF m_uncheckedText = static_cast<COLORREF>(-1);
  bool m_customStateColors = false;
  bool m_checkGlyphImages = false;
  bool m_gridLines = false;
  bool m_fullRowHighlight = false;
  bool m_childWindows = false;
  CQMVThemeListCtrlCustomInterface* m_custom = nullptr;
  CQMVThemeHeaderCtrl m_header;
  CQMVThemeToolTipCtrl m_hitTip;
  CQMVThemeToolTipCtrl m_listTip;
  INT_PTR m_lastTool = -1;

 protected:
  // MFC calls this both for a created window and for one taken over by SubclassWindow, such as a
  // dialog's control; OnCreate comes only for the former.
  void PreSubclassWindow() override;
  BOOL PreTranslateMessage(MSG* message) override;
  // Runs before the message map, so a message answered here without calling the base does not
  // reach the afx_msg handlers.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  afx_msg LRESULT OnThemeChanged(WPARAM wParam, LPARAM lParam);
  afx_msg void OnPaint();
  afx_msg void OnNcPaint();
  afx_msg int OnCreate(LPCREATESTRUCT create);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* child, UINT type);
  // The BOOL is MFC's way for a reflected handler to say whether the notification ends here (TRUE)
  // or goes on to the parent (FALSE).
  afx_msg BOOL OnCustomDraw(tagNMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  struct CachedRow {
    std::vector<CString> texts;
    int image = -1;
  };
  struct Column {
    int left = 0, width = 0, labelLeft = 0, labelRight = 0, iconLeft = 0, iconRight = 0, align = 0;
  };
  void AttachWrappers();
  void EnsureBuffer(CDC* target, CSize size);
  BOOL EraseBackground(CDC* dc, const CRect& update);
  void PaintRows(CDC* dc, const CRect& update);
  void PaintCell(CDC* dc, int item, int subItem, const CRect& row, UINT state, bool checked, UINT glyph);
  void CollectColumnGeometry();
  const CachedRow& CachedItem(int item);
  CWnd* HeaderWindow();
  bool Grid();

  CDC m_bufferDc;
  CBitmap m_bufferBitmap;
  CSize m_bufferSize{0, 0};
  std::map<int, bool> m_boldRows;
  CFont m_boldFont;
  bool m_reflectedCustomDraw = false;
  int m_rowHeightToggle = 1;
  // A std::map keeps references to its rows valid while others are added; erasing a row or
  // clearing the map ends them.
  std::map<int, CachedRow> m_textCache;
  DWORD m_cacheFlushed = 0;
  std::vector<Column> m_columns;
  bool m_hasImages = false;
};
