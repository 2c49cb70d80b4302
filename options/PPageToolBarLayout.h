// The "Player::Toolbar Layout" options page: the main window's tool-bar
// buttons in their order and the buttons it could carry, with add, remove,
// move and the default layout. Every change is made on the live tool bar at
// once, which stores its button order itself; Apply only asks for the save.
// Play and Pause travel together; fixed buttons are drawn dimmed.
#pragma once

#include "options/PPageBase.h"
#include "theme/ThemeListCtrl.h"

class CPlayerToolBar;

class CPPageToolBarLayout : public CQMVThemePPageBase, public CQMVThemeListCtrlCustomInterface {
  DECLARE_DYNAMIC(CPPageToolBarLayout)
 public:
  CPPageToolBarLayout();
  ~CPPageToolBarLayout() override = default;

  // Gives both lists the tool bar's current 32-pixel images.
  void ReloadImages();
  bool RemoveToolbarButton(UINT id);
  // Whether a button may be put before the current list's row.
  bool IsValidInsertPos(int row) const;

  // CQMVThemeListCtrlCustomInterface
  void GetCustomTextColors(int item, int subItem, COLORREF& text, COLORREF& background,
                           bool& backgroundForSelection) override;
  void DoCustomPrePaint() override {}
  void GetCustomGridColors(int, COLORREF&, COLORREF&) override {}
  bool UseCustomGrid() override { return false; }

  CQMVThemePlayerListCtrl m_current, m_available;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  afx_msg void OnAdd();
  afx_msg void OnRemove();
  afx_msg void OnMoveUp();
  afx_msg void OnMoveDown();
  afx_msg void OnDefault();
  afx_msg void OnUpdateAdd(CCmdUI* ui);
  afx_msg void OnUpdateMovable(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  CPlayerToolBar* ToolBar() const;
  void FillLists();
  void FitColumn(CListCtrl& list);
  int InsertRow(CListCtrl& list, int at, UINT id);
  int RowImage(UINT id) const;
  UINT RowButton(const CListCtrl& list, int row) const;
  bool Movable(int row) const;
  void Move(int step);
};
