/*
 * Paints an owner-drawn push button: the draw request that Windows sends to the parent is
 * reflected back to the button, and DrawItem fills, frames and labels it from the item's state
 * flags and m_on.
 */
#include "panels/DialogueBoostButton.h"

IMPLEMENT_DYNAMIC(CDialogueBoostButton, CButton)

BEGIN_MESSAGE_MAP(CDialogueBoostButton, CButton)
ON_WM_DRAWITEM_REFLECT()
END_MESSAGE_MAP()

void CDialogueBoostButton::DrawItem(LPDRAWITEMSTRUCT item) {
  CDC* dc = CDC::FromHandle(item->hDC);
  const bool disabled = (item->itemState & ODS_DISABLED) != 0;
  CRect rect(item->rcItem);
  dc->FillSolidRect(&rect, disabled ? RGB(45, 45, 45) : RGB(48, 48, 48));
  dc->Draw3dRect(&rect, RGB(100, 100, 100), RGB(25, 25, 25));
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(disabled ? RGB(130, 130, 130) : RGB(225, 225, 225));
  HGDIOBJ oldFont = nullptr;
  if (HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT))) oldFont = ::SelectObject(item->hDC, font);
  CRect text = rect;
  // A pressed button shifts its text one pixel right and down.
  if (item->itemState & ODS_SELECTED) text.OffsetRect(1, 1);
  dc->DrawText(StateText(m_on), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // The DC is borrowed, so its previous font goes back in.
  if (oldFont) ::SelectObject(item->hDC, oldFont);
  if (item->itemState & ODS_FOCUS) {
    CRect focus = rect;
    focus.DeflateRect(3, 3);
    dc->DrawFocusRect(&focus);
  }
}
