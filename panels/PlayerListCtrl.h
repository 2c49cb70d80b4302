// The player's report list with in-place editors: a click on a cell of the
// row that already has the focus asks the owner (after the double-click time,
// so that a double click stays one) to edit the cell, and the owner opens a
// hot-key field, an edit or a drop-down list over it. When the editor goes the
// owner hears LVN_ENDLABELEDIT with the text (none when the edit was
// cancelled) and, for a drop-down list, the chosen index in the item's lParam.
#pragma once

#include <memory>
#include <vector>

#include "platform/comctl/commctrl.h"
#include "theme/ThemeHotkey.h"
#include "theme/ThemeListCtrl.h"

// The list's request to its owner to open an editor for the row and column
// of the LV_DISPINFO item.
#define LVN_DOLABELEDIT (LVN_FIRST + 1)

// Control ids of the in-place editors.
constexpr UINT kInPlaceEditId = 11060;
constexpr UINT kInPlaceComboId = 11000;
constexpr UINT kInPlaceHotkeyId = 11070;

class CPlayerListCtrl : public CQMVThemePlayerListCtrl {
  DECLARE_DYNAMIC(CPlayerListCtrl)
 public:
  CPlayerListCtrl() = default;
  ~CPlayerListCtrl() override;

  // Scrolls the cell into view and gives its rectangle; false when the
  // column is missing or narrower than 5 pixels.
  bool PrepareInPlaceControl(int item, int subItem, CRect& rect);
  CWinHotkeyCtrl* ShowInPlaceWinHotkey(int item, int subItem);
  CEdit* ShowInPlaceEdit(int item, int subItem);
  CComboBox* ShowInPlaceComboBox(int item, int subItem, const std::vector<CString>& texts, int select, bool dropDown);
  // Asks the owner to edit the cell, as a click on it does.
  void SendDoLabelEdit(int item, int subItem);
  // Ends the open edit: the owner hears of it (without text when cancelled)
  // and the editor goes.
  void EndInPlaceEdit(bool cancel);
  // The open editor (also while its end is told to the owner), or null.
  CWnd* InPlaceEditor() const { return m_editorOpen || m_ending ? m_editor.get() : nullptr; }

  // The editor's content changed since it opened.
  bool m_fInPlaceDirty = false;

  // The row under a client point (-1 for none) and its column.
  int HitTestCell(CPoint point, int* column = nullptr) const;
  // Each cell is its own tool tip tool, row x 1024 + column + 1; the owner
  // gives its text: it hears TTN_NEEDTEXTW with the list's window in the
  // notification's lParam.
  INT_PTR OnToolHitTest(CPoint point, TOOLINFOW* info) const override;
  static constexpr int RowOfTool(UINT_PTR tool) { return static_cast<int>((tool - 1) / 1024); }
  static constexpr int ColumnOfTool(UINT_PTR tool) { return static_cast<int>((tool - 1) % 1024); }

 protected:
  BOOL PreTranslateMessage(MSG* message) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void Opened(int item, int subItem);
  // A tip's text request passed on to the owner; false when it names no cell.
  bool AskOwnerForTipText(WPARAM wParam, NMHDR* header, LRESULT* result);
  std::unique_ptr<CWnd> m_editor;
  bool m_editorOpen = false;
  bool m_ending = false;
  int m_editItem = -1, m_editSubItem = -1;
  int m_clickItem = -1, m_clickSubItem = -1;
};
