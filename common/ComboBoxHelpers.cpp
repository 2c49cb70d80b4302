/*
 * Sizes a combo box's drop-down list by measuring its items in its own font, and picks an item by
 * the data attached to it, all through window messages.
 */
#include "common/ComboBoxHelpers.h"

#include <algorithm>
#include <vector>

#include "platform/gdi/wingdi.h"
#include "platform/user/winuser_controls.h"

int FitComboDropDownWidth(HWND combo) {
  int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  if (count < 1) return -1;

  HDC dc = GetDC(combo);
  // A new DC starts with the system font, so the combo box's own font goes in before measuring,
  // and the old one goes back before the DC is released.
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(combo, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  int widest = 0;
  std::vector<wchar_t> text;
  for (int i = 0; i < count; ++i) {
    LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    if (length < 0) continue;
    // CB_GETLBTEXTLEN leaves out the ending zero that CB_GETLBTEXT writes: a 5-character item
    // needs 6 places.
    text.assign(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data(), static_cast<int>(length), &size);
    widest = std::max(widest, static_cast<int>(size.cx));
  }
  SelectObject(dc, oldFont);
  ReleaseDC(combo, dc);

  int width = widest + metrics.tmAveCharWidth;
  int visible = static_cast<int>(SendMessageW(combo, CB_GETMINVISIBLE, 0, 0));
  // With 40 items and 30 visible the list scrolls; CBS_DISABLENOSCROLL shows the bar even when
  // every item fits.
  if (visible < count || (GetWindowLongW(combo, GWL_STYLE) & CBS_DISABLENOSCROLL))
    width += GetSystemMetrics(SM_CXVSCROLL);
  width += 2 * GetSystemMetrics(SM_CXEDGE);
  SendMessageW(combo, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(width), 0);
  return width;
}

void SelectComboItemByData(HWND combo, DWORD_PTR data) {
  int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    if (static_cast<DWORD_PTR>(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == data) {
      SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return;
    }
  }
}
