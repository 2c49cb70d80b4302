// Edit controls in the theme: the general themed edit (flat border, inset
// text, themed scroll bars), the in-place editor of list rows, and the
// monospace font some edits use.
#pragma once

#include <vector>

#include "platform/mfc/afxwin.h"
#include "theme/ThemeScrollBar.h"

class CQMVThemeEdit : public CEdit, public CQMVThemeScrollBarRenderer {
  DECLARE_DYNAMIC(CQMVThemeEdit)
 public:
  CQMVThemeEdit() = default;
  ~CQMVThemeEdit() override;

  // The themed spin control joined to this edit (it sets itself here).
  CWnd* m_buddy = nullptr;
  // The edit's own font (CreateMonospaceFont).
  CFont m_font;
  // The border of Windows' own dialogs, whatever the palette.
  bool m_forcedDark = false;

 protected:
  void PreSubclassWindow() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  afx_msg LRESULT OnThemeChanged(WPARAM wParam, LPARAM lParam);
  afx_msg void OnNcPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg LRESULT OnResizeSupport(WPARAM wParam, LPARAM lParam);
  afx_msg void OnContextMenu(CWnd* window, CPoint point);
  afx_msg void OnMeasureItem(int controlId, LPMEASUREITEMSTRUCT item);
  DECLARE_MESSAGE_MAP()
};

// The RECONVERTSTRING record handed to the input method for the characters
// [start, end) of a text: header, characters, terminating null. Empty when
// the range does not lie within the text.
std::vector<BYTE> ReconvertRecord(const CString& text, DWORD start, DWORD end);

class CQMVThemeMenu;
// The themed context menu of an edit while it is open (null otherwise).
CQMVThemeMenu* CurrentThemedContextMenu();

// The small in-place editor of list rows.
class CQMVThemeInlineEdit : public CEdit {
  DECLARE_DYNAMIC(CQMVThemeInlineEdit)
 public:
  CQMVThemeInlineEdit() = default;
  ~CQMVThemeInlineEdit() override = default;

  // Made by the owner (in the content colour).
  CBrush m_background;
  // Keeps the editor at this left edge, at most this wide (-1: any width).
  int m_lockedLeft = 0;
  int m_maxWidth = -1;
  bool m_lockPosition = false;

 protected:
  afx_msg HBRUSH CtlColor(CDC* dc, UINT type);
  afx_msg void OnWindowPosChanged(WINDOWPOS* position);
  afx_msg void OnPaint();
  afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  DECLARE_MESSAGE_MAP()
};

// A 10-point "Consolas" font at the edit's DPI (the fallback when the theme
// is off or the font cannot be made).
void CreateMonospaceFont(CQMVThemeEdit* edit, CFont* fallback);
// The visual style that goes with the palette: "DarkMode_Explorer",
// "Explorer" or none.
void ApplyExplorerStyleName(HWND window);
