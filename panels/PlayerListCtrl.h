// The player's report list with in-place editors: a second click on the row
// clicked before asks the owner to edit the clicked cell (after the
// double-click time where the owner asks for it, so that a double click stays
// one), and the owner opens a hot-key field, an edit, a number edit or a
// drop-down list over it. When the editor goes the owner hears
// LVN_ENDLABELEDIT with the text (none when the edit was cancelled) and, for
// a drop-down list, the chosen index in the item's lParam.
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
  // `delayStartEdit`: the edit a second click asks for waits the double-click
  // time (the playlist's), else it comes at once.
  explicit CPlayerListCtrl(bool delayStartEdit = false) : m_delayStartEdit(delayStartEdit) {}
  ~CPlayerListCtrl() override;

  // Scrolls the cell into view and gives its rectangle; false when the
  // column is missing or narrower than 5 pixels.
  bool PrepareInPlaceControl(int item, int subItem, CRect& rect);
  CWinHotkeyCtrl* ShowInPlaceWinHotkey(int item, int subItem);
  CEdit* ShowInPlaceEdit(int item, int subItem);
  // An edit that takes a decimal number: digits and one full stop (a comma
  // typed counts as one).
  CEdit* ShowInPlaceFloatEdit(int item, int subItem);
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

  // Inserts a column that the user cannot make narrower than 20 pixels and
  // whose edges snap; its index, or -1.
  int InsertSnappingColumn(int column, LPCWSTR heading, int format, int width);

  // The row under a client point (-1 for none) and its column.
  int HitTestCell(CPoint point, int* column = nullptr) const;
  // The last row that shows at least in part; -1 for an empty list.
  int GetBottomVisibleRow() const;
  // One picture of the selected rows that show, the rows where they are and
  // the mask colour between them; its top-left corner in client coordinates
  // goes to `point`. Null without a selected row in view. The caller owns it.
  CImageList* CreateMultiDragImage(LPPOINT point = nullptr);
  // The row the last left click hit (-1 for none).
  int ClickedRow() const { return m_clickItem; }
  // Each cell is its own tool tip tool, row x 1024 + column + 1; the owner
  // gives its text: it hears TTN_NEEDTEXTW with the list's window in the
  // notification's lParam.
  INT_PTR OnToolHitTest(CPoint point, TOOLINFOW* info) const override;
  static constexpr int RowOfTool(UINT_PTR tool) { return static_cast<int>((tool - 1) / 1024); }
  static constexpr int ColumnOfTool(UINT_PTR tool) { return static_cast<int>((tool - 1) % 1024); }

  // The filter of the number edit: what character goes in for `typed` with
  // `text` in the edit and [selStart, selEnd) selected; 0 drops it.
  static wchar_t FilterFloatChar(wchar_t typed, const CString& text, int selStart, int selEnd);

 protected:
  BOOL PreTranslateMessage(MSG* message) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  void Opened(int item, int subItem);
  CEdit* ShowEdit(int item, int subItem, std::unique_ptr<CEdit> editor, DWORD align);
  // A tip's text request passed on to the owner; false when it names no cell.
  bool AskOwnerForTipText(WPARAM wParam, NMHDR* header, LRESULT* result);
  void OnLeftButtonDown(WPARAM wParam, LPARAM lParam);
  void StopStartEditTimer();
  bool FocusInEditor() const;
  std::unique_ptr<CWnd> m_editor;
  bool m_delayStartEdit = false;
  bool m_editorOpen = false;
  bool m_ending = false;
  UINT_PTR m_startEditTimer = 0;
  CRect m_editorScreenRect;
  int m_editItem = -1, m_editSubItem = -1;
  int m_clickItem = -1, m_clickSubItem = -1;
};
