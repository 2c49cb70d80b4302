/*
 * Shared helpers for item controls: selection colours and backgrounds, check boxes and scroll
 * steps. Drawing uses the visual theme where there is one and system colours otherwise.
 */
#include "platform/comctl/ItemViews.h"

#include <algorithm>

namespace qmv::platform::comctl {

SelectionColours ClassicSelection(bool focused) {
  return {GetSysColor(focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT),
          GetSysColor(focused ? COLOR_HIGHLIGHT : COLOR_3DFACE)};
}

void DrawSelected(const Control& control, HDC hdc, const RECT& area, int part, int themeState, bool focused) {
  if (control.ExplorerLook())
    DrawThemeBackground(control.Theme(), hdc, part, themeState, &area, nullptr);
  else
    FillSolid(hdc, area, ClassicSelection(focused).back);
}

UINT ToggledCheck(UINT state) {
  // The state image index sits in bits 12 to 15, 1 being unchecked and 2 checked. 0x2000 gives 1;
  // index 0 gives 2.
  UINT image = (state & LVIS_STATEIMAGEMASK) >> 12;
  return INDEXTOSTATEIMAGEMASK(image == 2 ? 1 : 2);
}

// Drops the handle, so the next Draw opens the owner's current theme.
void CheckBoxTheme::Reset() {
  if (m_theme) CloseThemeData(m_theme);
  m_theme = nullptr;
}

void CheckBoxTheme::Draw(HDC hdc, RECT box, bool checked) {
  if (!m_theme && m_owner.Theme()) m_theme = OpenThemeData(m_owner.Hwnd(), L"Button");
  if (m_theme) {
    DrawThemeBackground(m_theme, hdc, BP_CHECKBOX, checked ? CBS_CHECKEDNORMAL : CBS_UNCHECKEDNORMAL, &box, nullptr);
    return;
  }
  RECT edge = box;
  FillSolid(hdc, box, GetSysColor(COLOR_WINDOW));
  DrawEdge(hdc, &edge, EDGE_SUNKEN, BF_RECT);
  if (checked) {
    InflateRect(&box, -m_owner.Scale(3), -m_owner.Scale(3));
    FillSolid(hdc, box, GetSysColor(COLOR_WINDOWTEXT));
  }
}

// Returns the distance to move, not the new position, and does not clamp it.
int ScrollDelta(HWND hwnd, int bar, int code, int pos, int line, int page, int total) {
  switch (code) {
    case SB_LINEUP:
      return -line;
    case SB_LINEDOWN:
      return line;
    case SB_PAGEUP:
      // A page of 0 still moves by one.
      return -std::max(1, page);
    case SB_PAGEDOWN:
      return std::max(1, page);
    case SB_TOP:
      return -pos;
    case SB_BOTTOM:
      return total - pos;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO si{};
      si.cbSize = sizeof(si);
      // The tracked position is read here in 32 bits, since the scroll message carries only 16.
      si.fMask = SIF_TRACKPOS;
      GetScrollInfo(hwnd, bar, &si);
      return si.nTrackPos - pos;
    }
    default:
      return 0;
  }
}

}  // namespace qmv::platform::comctl
