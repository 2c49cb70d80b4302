// What the list view and the tree view share about their items: the text
// asked of the parent, labels edited in place, the selection's look, the
// check-box state image and the vertical scroll bar by rows.
#pragma once

#include <string>
#include <utility>

#include "platform/comctl/ControlBase.h"

namespace qmv::platform::comctl {

// Asks the parent for an item's text with a GETDISPINFO notification; `info`
// comes with the item's own fields filled and is left as the parent answered.
template <class DispInfo>
std::wstring AskItemText(const Control& control, UINT code, DispInfo& info) {
  wchar_t buffer[512] = {};
  info.item.mask |= LVIF_TEXT;  // TVIF_TEXT has the same value
  info.item.pszText = buffer;
  info.item.cchTextMax = 512;
  control.Notify(code, &info.hdr);
  return info.item.pszText && info.item.pszText != LPSTR_TEXTCALLBACKW ? info.item.pszText : L"";
}

// Edits an item's label in place. `describe(info)` fills the item's fields of
// a notification and answers false once the item is gone; the parent may
// forbid the edit (the begin notification answered nonzero); `place()` gives
// the edit's rectangle once allowed; the end is told with the text (null when
// cancelled) and `keep(text)` stores it when the parent answers TRUE.
template <class DispInfo, class Describe, class Place, class Keep>
HWND EditItemLabel(const Control& control, LabelEdit& edit, UINT beginCode, UINT endCode, std::wstring text,
                   Describe describe, Place place, Keep keep) {
  DispInfo info{};
  if (!describe(info)) return nullptr;
  info.item.mask |= LVIF_TEXT;
  info.item.pszText = text.data();
  if (control.Notify(beginCode, &info.hdr)) return nullptr;
  RECT rect = place();
  return edit.Begin(rect, text, [&control, endCode, describe, keep](const wchar_t* edited) {
    DispInfo end{};
    if (!describe(end)) return;
    end.item.mask |= LVIF_TEXT;
    end.item.pszText = const_cast<LPWSTR>(edited);
    end.item.cchTextMax = 1024;
    if (control.Notify(endCode, &end.hdr) && edited) keep(edited);
  });
}

// The classic selection: the highlight while the control has the focus, the
// face colour when it has not.
struct SelectionColours {
  COLORREF text;
  COLORREF back;
};
SelectionColours ClassicSelection(bool focused);

// Fills an item's selected area: in the visual style's part and state for
// the Explorer look, else in the classic colours.
void DrawSelected(const Control& control, HDC hdc, const RECT& area, int part, int themeState, bool focused);

// The state image bits after the user toggles a check box (unchecked 1, checked 2).
UINT ToggledCheck(UINT state);

// The "Button" visual style for check boxes drawn in items, opened when first
// asked for and again after a theme change.
class CheckBoxTheme {
 public:
  explicit CheckBoxTheme(const Control& owner) : m_owner(owner) {}
  ~CheckBoxTheme() { Reset(); }
  CheckBoxTheme(const CheckBoxTheme&) = delete;
  CheckBoxTheme& operator=(const CheckBoxTheme&) = delete;
  void Reset();
  // Draws a check box in `box`: the style's glyph, or a classic sunken box.
  void Draw(HDC hdc, RECT box, bool checked);

 private:
  const Control& m_owner;
  HTHEME m_theme = nullptr;
};

// How far a scroll-bar request (SB_ code) moves the view on the bar (SB_VERT
// or SB_HORZ), from position `pos`, with `line` and `page` steps and `total`
// the end position.
int ScrollDelta(HWND hwnd, int bar, int code, int pos, int line, int page, int total);

}  // namespace qmv::platform::comctl
