/*
 * Paints push buttons by answering the button's custom-draw notification, so that input, focus and
 * clicks stay with the native control. The state in the notification, the button's style and the
 * remembered shield flag go into DrawButton, a static painter that depends on no button object and
 * so serves other controls too. While themed drawing is off, the notification is handed back and
 * the native look remains. The property page variant adds a repaint of the combo boxes beside it
 * after a click.
 */
#include "theme/ThemeButton.h"

#include "platform/base/winbase.h"
#include "platform/comctl/commctrl.h"
#include "platform/gdi/userdraw.h"
#include "platform/gdi/wingdi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeDraw.h"
#include "theme/ThemeSettings.h"

// The second class names CQMVThemeButton as its base here and in its message map, so messages it
// does not handle itself reach the handlers of the first.
IMPLEMENT_DYNAMIC(CQMVThemeButton, CButton)
IMPLEMENT_DYNAMIC(CQMVThemePropPageButton, CQMVThemeButton)

BEGIN_MESSAGE_MAP(CQMVThemeButton, CButton)
ON_MESSAGE(WM_SETFONT, &CQMVThemeButton::OnPassFont)
ON_MESSAGE(WM_GETFONT, &CQMVThemeButton::OnPassFont)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CQMVThemeButton::OnCustomDraw)
ON_MESSAGE(BCM_SETSHIELD, &CQMVThemeButton::OnSetShield)
ON_WM_UPDATEUISTATE()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQMVThemePropPageButton, CQMVThemeButton)
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

namespace {

// A button's image list as BCM_GETIMAGELIST gives it.
struct ButtonImageList {
  // The order and types must match what BCM_GETIMAGELIST writes through the pointer: list, margin,
  // alignment.
  HIMAGELIST list;
  RECT margin;
  UINT align;
};

}  // namespace

LRESULT CQMVThemeButton::OnPassFont(WPARAM, LPARAM) { return Default(); }

// The flag is kept because the themed face replaces the native one and has to draw the shield
// itself; the control still gets the message.
LRESULT CQMVThemeButton::OnSetShield(WPARAM, LPARAM lParam) {
  m_shield = lParam != 0;
  return Default();
}

void CQMVThemeButton::OnUpdateUIState(UINT, UINT elements) {
  // Invalidating only queues a repaint, so by the time it runs Default has already updated the cue
  // state.
  if (elements & (UISF_HIDEFOCUS | UISF_HIDEACCEL)) Invalidate(TRUE);
  Default();
}

void CQMVThemeButton::OnCustomDraw(tagNMHDR* header, LRESULT* result) {
  *result = 0;
  auto* draw = reinterpret_cast<NMCUSTOMDRAW*>(header);
  // A zero result lets the native button go on. The face is painted once, at the pre-erase stage,
  // and CDRF_SKIPDEFAULT then keeps the native drawing off it.
  if (!IsThemedDrawingOn() || draw->dwDrawStage != CDDS_PREERASE) return;
  const bool focusCue = (draw->uItemState & CDIS_FOCUS) && !FocusCuesHidden(m_hWnd);
  const DWORD style = GetStyle();
  ButtonImageList images{};
  const bool hasImages = SendMessage(BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&images)) && images.list;
  CString text;
  GetWindowText(text);
  CDC* dc = CDC::FromHandle(draw->hdc);
  const CRect item(draw->rc);
  const bool disabled = (draw->uItemState & CDIS_DISABLED) != 0;
  DrawButton(dc, item, text, (draw->uItemState & CDIS_SELECTED) != 0, (draw->uItemState & CDIS_HOT) != 0, focusCue,
             (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON, disabled, true, m_shield, this);
  if (hasImages) {
    // Image 1 serves the disabled state if the list has at least two images; otherwise image 0 is
    // used.
    const int index = disabled && ImageList_GetImageCount(images.list) >= 2 ? 1 : 0;
    int width = 0, height = 0;
    ImageList_GetIconSize(images.list, &width, &height);
    const int x = item.left + (item.Width() - width) / 2;
    // An image taller than the button is aligned to the top instead of starting above it.
    const int y = height <= item.Height() ? item.top + (item.Height() - height) / 2 : item.top;
    ImageList_Draw(images.list, index, draw->hdc, x, y, ILD_NORMAL);
  }
  *result = CDRF_SKIPDEFAULT;
}

// The rectangle is a copy, shrunk step by step from frame to border to face. Pressed wins over
// hot, and only the resting state shows the accent border for focus or default.
void CQMVThemeButton::DrawButton(CDC* dc, CRect rect, const CString& text, bool pressed, bool hot, bool focusCue,
                                 bool defaultButton, bool disabled, bool skipOuterFrame, bool shield, CWnd* button) {
  if (!skipOuterFrame) {
    DrawFrameRect(dc, rect, ThemeColors.ButtonOuterBorder);
    rect.DeflateRect(1, 1);
  }
  COLORREF border, face, focus;
  if (pressed) {
    border = ThemeColors.ButtonBorder;
    face = ThemeColors.ButtonFillPressed;
    focus = ThemeColors.ButtonFocusCuePressed;
  } else if (hot) {
    border = ThemeColors.ButtonBorder;
    face = ThemeColors.ButtonFillHot;
    focus = ThemeColors.ButtonFocusCueHot;
  } else {
    border = focusCue || defaultButton ? ThemeColors.ButtonAccentBorder : ThemeColors.ButtonBorder;
    face = ThemeColors.ButtonFill;
    focus = ThemeColors.ButtonFocusCue;
  }
  DrawFrameRect(dc, rect, border);
  rect.DeflateRect(1, 1);
  dc->FillSolidRect(&rect, face);
  if (focusCue) {
    CRect cue = rect;
    cue.DeflateRect(1, 1);
    DrawCheckerFrame(dc, cue, focus, face);
  }
  // Without text nothing more is drawn, the shield included.
  if (text.IsEmpty()) return;
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  const COLORREF oldText = dc->SetTextColor(disabled ? ThemeColors.DisabledText : ThemeColors.Text);
  UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  if (button && AcceleratorCuesHidden(button->GetSafeHwnd())) format |= DT_HIDEPREFIX;
  CRect textRect = rect;
  if (shield) {
    // A sixth of an inch: 16 pixels at 96 DPI, 24 at 144.
    const int size = MulDiv(dc->GetDeviceCaps(LOGPIXELSX), 1, 6);
    CRect measured = rect;
    dc->DrawText(text, &measured, DT_CALCRECT | DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // Centres icon and text as one group. In a face 100 wide with text of 40 and an icon of 16,
    // the text runs from 38 to 78 and the icon starts at 21.
    textRect.left = rect.left + (rect.Width() - measured.Width() + size) / 2;
    textRect.right = textRect.left + measured.Width();
    // A shared icon belongs to the system and must not be destroyed here.
    auto icon = static_cast<HICON>(LoadImageW(nullptr, IDI_SHIELD, IMAGE_ICON, size, size, LR_SHARED));
    if (icon)
      DrawIconEx(dc->GetSafeHdc(), textRect.left - size - 1, rect.top + (rect.Height() - size) / 2 + 1, icon, size,
                 size, 0, nullptr, DI_NORMAL);
  }
  dc->DrawText(text, &textRect, format);
  // The DC is the caller's, so its text colour and background mode are put back.
  dc->SetTextColor(oldText);
  dc->SetBkMode(oldMode);
}

void CQMVThemePropPageButton::OnLButtonUp(UINT, CPoint) {
  // The click is handled inside Default, so the parent has reacted to it before the combo boxes
  // are invalidated.
  Default();
  if (!IsThemedDrawingOn()) return;
  HWND parent = ::GetParent(m_hWnd);
  if (!parent) return;
  for (HWND sibling = ::GetWindow(parent, GW_CHILD); sibling; sibling = ::GetWindow(sibling, GW_HWNDNEXT)) {
    WCHAR className[32] = {};
    ::GetClassNameW(sibling, className, 32);
    if (wcscmp(className, L"ComboBox") == 0) ::InvalidateRect(sibling, nullptr, TRUE);
  }
}
