/*
 * Paints a combo box and a list box in the colours of ThemeColors while IsThemedDrawingOn holds,
 * and leaves the painting to the standard controls otherwise. For the combo box, the mouse
 * handlers feed UpdateHotState, whose m_hot OnPaint combines with the live COMBOBOXINFO to choose
 * the fill. Its drop-down list is themed once, at subclassing, creation or a later theme change,
 * and m_listThemed records that this has succeeded. The list box draws its own items and keeps a
 * tooltip that follows the item under the cursor.
 */
#include "theme/ThemeCombo.h"

#include "platform/gdiplus/gdiplus.h"
#include "platform/user/winuser.h"
#include "platform/uxtheme/uxtheme.h"
#include "theme/Dpi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeDraw.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeStatic.h"
#include "theme/ThemeUtil.h"

IMPLEMENT_DYNAMIC(CQMVThemeComboBox, CComboBox)
IMPLEMENT_DYNAMIC(CQMVThemeListBox, CListBox)

BEGIN_MESSAGE_MAP(CQMVThemeComboBox, CComboBox)
ON_REGISTERED_MESSAGE(ThemeChangedMessage, &CQMVThemeComboBox::OnThemeChanged)
ON_WM_PAINT()
ON_WM_SETFOCUS()
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDOWN()
ON_WM_CREATE()
ON_WM_ERASEBKGND()
ON_MESSAGE(CB_SETCURSEL, &CQMVThemeComboBox::OnSetCurSel)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQMVThemeListBox, CListBox)
ON_REGISTERED_MESSAGE(ThemeChangedMessage, &CQMVThemeListBox::OnThemeChanged)
ON_WM_NCPAINT()
ON_WM_MOUSEWHEEL()
ON_WM_MOUSEMOVE()
ON_WM_DRAWITEM_REFLECT()
END_MESSAGE_MAP()

namespace {

// The ID Windows gives the edit child of a combo box. A drop-down list has no such child, so
// looking it up tells the two layouts apart.
constexpr int kComboEditId = 1001;

// cbSize must be set before the call or GetComboBoxInfo fails. The structure is cleared first, so
// no values from an earlier call survive.
bool ComboInfo(HWND combo, COMBOBOXINFO& info) {
  info = COMBOBOXINFO{};
  info.cbSize = sizeof(info);
  return GetComboBoxInfo(combo, &info) != FALSE;
}

void RepaintNow(HWND window) { RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW); }

}  // namespace

// Draws a chevron 2s wide and s high, centred in rect; without a window the DPI comes from the
// device context. At 96 DPI s is 3.5, so a 17 by 20 rect at the origin gives x0 = int(4.5) = 4 and
// y0 = int(7.75) = 7, and the points (4,7), (7.5,10.5), (11,7).
void DrawComboArrow(HWND window, CDC* dc, COLORREF color, const CRect& rect) {
  int dpi = window ? GetWindowDpi(window) : 0;
  if (!dpi) dpi = dc->GetDeviceCaps(LOGPIXELSX);
  const float s = dpi < 120 ? 3.5f : dpi < 144 ? 4.0f : dpi < 192 ? 5.0f : 6.0f;
  const float y0 = static_cast<float>(static_cast<int>((rect.Height() - (s + 1)) / 2) + rect.top);
  const float x0 = static_cast<float>(static_cast<int>((rect.Width() - (2 * s + 1)) / 2) + rect.left);
  Gdiplus::Graphics graphics(dc->GetSafeHdc());
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  Gdiplus::Pen pen(Gdiplus::Color(255, GetRValue(color), GetGValue(color), GetBValue(color)), 1.0f);
  const Gdiplus::PointF points[] = {{x0, y0}, {x0 + s, y0 + s}, {x0 + 2 * s, y0}};
  // The second stroke darkens the anti-aliased edges.
  graphics.DrawLines(&pen, points, 3);
  graphics.DrawLines(&pen, points, 3);
}

// Selecting the current index again sends nothing and does not repaint. Otherwise the message also
// passes through OnSetCurSel; the repaint here covers the unthemed case, where that handler does
// none.
int CQMVThemeComboBox::SetCurSel(int index) {
  if (index == static_cast<int>(SendMessage(CB_GETCURSEL))) return index;
  const int result = static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index)));
  RepaintNow(m_hWnd);
  return result;
}

// With duplicate item data the lowest index wins. If nothing matches, the selection stays as it
// was.
void CQMVThemeComboBox::SelectByItemData(DWORD_PTR data) {
  for (int i = 0; i < static_cast<int>(SendMessage(CB_GETCOUNT)); ++i) {
    if (static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(i))) != data) continue;
    if (i != static_cast<int>(SendMessage(CB_GETCURSEL))) {
      SendMessage(CB_SETCURSEL, static_cast<WPARAM>(i));
      RepaintNow(m_hWnd);
    }
    return;
  }
}

// Returning early leaves m_listThemed false, so a later call can try again.
void CQMVThemeComboBox::ThemeDropDownList() {
  if (!IsThemedDrawingOn() || !CQMVThemeUtil::CanUseExplorerStyle() || m_listThemed) return;
  COMBOBOXINFO info;
  if (!ComboInfo(m_hWnd, info)) return;
  ApplyExplorerStyleName(info.hwndList);
  // The low two style bits hold the combo type. Only the two types with an edit field have a child
  // to subclass, and a CWnd that is already attached must not be attached again.
  const DWORD kind = GetStyle() & 3;
  if ((kind == CBS_DROPDOWN || kind == CBS_SIMPLE) && info.hwndItem && !m_edit.GetSafeHwnd())
    m_edit.SubclassWindow(info.hwndItem);
  m_listThemed = true;
}

void CQMVThemeComboBox::PreSubclassWindow() {
  CComboBox::PreSubclassWindow();
  ThemeDropDownList();
}

int CQMVThemeComboBox::OnCreate(LPCREATESTRUCT) {
  // The standard handling creates the list and edit children, so it has to run before they can be
  // themed. A result of -1 means creation failed.
  const int result = static_cast<int>(Default());
  if (result != -1) ThemeDropDownList();
  return result;
}

// A list not themed so far gets its first attempt here. One already themed is switched between the
// Explorer style and, through the null names, the default theme; the edit child stays subclassed
// either way.
LRESULT CQMVThemeComboBox::OnThemeChanged(WPARAM, LPARAM) {
  if (!m_listThemed) {
    ThemeDropDownList();
    return 0;
  }
  COMBOBOXINFO info;
  if (!ComboInfo(m_hWnd, info)) return 0;
  if (IsThemedDrawingOn() && CQMVThemeUtil::CanUseExplorerStyle())
    ApplyExplorerStyleName(info.hwndList);
  else
    SetWindowTheme(info.hwndList, nullptr, nullptr);
  return 0;
}

void CQMVThemeComboBox::UpdateHotState(CPoint point, bool repaint) {
  CRect area;
  COMBOBOXINFO info;
  if (::GetDlgItem(m_hWnd, kComboEditId) && ComboInfo(m_hWnd, info))
    area = info.rcButton;
  else
    GetClientRect(&area);
  CPoint screen = point;
  ClientToScreen(&screen);
  // The window test rejects a point inside the area that another window covers. With an edit field
  // the area is the button alone.
  const bool hot = area.PtInRect(point) && ::WindowFromPoint(screen) == m_hWnd;
  const bool changed = hot != m_hot;
  m_hot = hot;
  // While the list is dropped, OnPaint uses the pressed fill whatever m_hot says, so a repaint
  // would change nothing.
  if (changed && repaint && !SendMessage(CB_GETDROPPEDSTATE)) Invalidate(TRUE);
}

void CQMVThemeComboBox::OnMouseMove(UINT, CPoint point) {
  // The hot state ends when the mouse leaves: ask to be told.
  TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, 0};
  ::TrackMouseEvent(&track);
  UpdateHotState(point, true);
  Default();
}

void CQMVThemeComboBox::OnLButtonDown(UINT, CPoint point) {
  UpdateHotState(point, true);
  Default();
}

void CQMVThemeComboBox::OnMouseLeave() {
  // This point lies outside the client area, so the hot state always ends.
  UpdateHotState(CPoint(-1, -1), true);
  Default();
}

void CQMVThemeComboBox::OnLButtonUp(UINT, CPoint point) {
  UpdateHotState(point, false);
  Default();
}

void CQMVThemeComboBox::OnSetFocus(CWnd*) { Default(); }

// Reports the background as erased, so nothing is cleared before WM_PAINT and there is no flash
// between erasing and filling.
BOOL CQMVThemeComboBox::OnEraseBkgnd(CDC*) { return TRUE; }

LRESULT CQMVThemeComboBox::OnSetCurSel(WPARAM, LPARAM) {
  // The selection must change first, because the immediate repaint reads the window text.
  const LRESULT result = Default();
  if (IsThemedDrawingOn()) RepaintNow(m_hWnd);
  return result;
}

void CQMVThemeComboBox::OnPaint() {
  if (!IsThemedDrawingOn()) {
    Default();
    return;
  }
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  CString text;
  GetWindowText(text);
  COMBOBOXINFO info;
  const bool haveInfo = ComboInfo(m_hWnd, info);
  HWND edit = ::GetDlgItem(m_hWnd, kComboEditId);
  const COLORREF border = ThemeStyleWindows11 ? ThemeColors.ButtonOuterBorder : ThemeColors.ButtonBorder;
  COLORREF frame = border;
  bool focusCue = false;
  if (edit) {
    CRect editRect;
    ::GetWindowRect(edit, &editRect);
    ScreenToClient(&editRect);
    // The edit child paints itself; without the exclusion the field fill below would cover it.
    dc.ExcludeClipRect(&editRect);
    if (haveInfo && ::GetFocus() == info.hwndItem) frame = ThemeColors.ButtonAccentBorder;
  } else {
    focusCue = ::GetFocus() == m_hWnd;
  }
  COLORREF textColor = ThemeColors.Text;
  COLORREF arrow = ThemeColors.ComboArrow;
  COLORREF fill;
  const bool listShown = haveInfo && info.hwndList && ::IsWindowVisible(info.hwndList);
  // Pressed takes precedence over hot, and hot over normal. A visible list counts as pressed even
  // after the button is released, and the focus rectangle is dropped in that state.
  if (listShown || (haveInfo && info.stateButton == STATE_SYSTEM_PRESSED)) {
    fill = ThemeColors.ButtonFillPressed;
    focusCue = false;
  } else if (m_hot && haveInfo && info.stateButton == 0) {
    fill = ThemeColors.ButtonFillHot;
  } else {
    fill = ThemeColors.ButtonFill;
    if (!IsWindowEnabled()) {
      textColor = ThemeColors.DisabledText;
      arrow = ThemeColors.ComboArrowDisabled;
    }
  }
  CRect inner = client;
  inner.DeflateRect(1, 1);
  const CRect button = haveInfo ? CRect(info.rcButton) : CRect();
  if (edit) {
    dc.FillSolidRect(&button, fill);
    // The right edge is exclusive: with button.left at 100 the field ends at column 98, and column
    // 99 takes the divider.
    CRect left(inner.left, inner.top, button.left - 1, inner.bottom);
    if (HBRUSH brush = ParentDialogBrush(m_hWnd, dc.GetSafeHdc())) ::FillRect(dc.GetSafeHdc(), &left, brush);
    dc.FillSolidRect(button.left - 1, inner.top, 1, inner.Height(), border);
  } else {
    dc.FillSolidRect(&inner, fill);
    CRect textRect(client.left + 3, client.top + 3, (haveInfo ? info.rcItem.right : client.right) - 3,
                   client.bottom - 3);
    const COLORREF oldText = dc.SetTextColor(textColor);
    const COLORREF oldBack = dc.SetBkColor(fill);
    CFont* font = GetFont();
    CFont* oldFont = font ? dc.SelectObject(font) : nullptr;
    dc.DrawText(text, &textRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (oldFont) dc.SelectObject(oldFont);
    if (focusCue) {
      // Inverts the 24 colour bits, so a fill of 0x333333 gives 0xCCCCCC. This comes after
      // DrawText so that the text keeps its own colour.
      dc.SetTextColor(fill ^ 0xFFFFFF);
      ::FrameRect(dc.GetSafeHdc(), &textRect, ThemeHalftoneBrush());
    }
    dc.SetTextColor(oldText);
    dc.SetBkColor(oldBack);
  }
  DrawComboArrow(m_hWnd, &dc, arrow, button);
  // The frame goes last, on the one-pixel edge that inner left free.
  CBrush frameBrush(frame);
  dc.FrameRect(&client, &frameBrush);
}

CQMVThemeListBox::~CQMVThemeListBox() {
  if (m_toolTip.GetSafeHwnd()) m_toolTip.DestroyWindow();
  ReleaseTracking();
}

void CQMVThemeListBox::PreSubclassWindow() {
  CListBox::PreSubclassWindow();
  if (!IsThemedDrawingOn()) return;
  ApplyExplorerStyleName(m_hWnd);
  if (!m_toolTip.GetSafeHwnd()) m_toolTip.Create(this, TTS_ALWAYSTIP);
}

BOOL CQMVThemeListBox::PreTranslateMessage(MSG* message) {
  // The tooltip has to see mouse messages before they are dispatched, and the base class may
  // consume them.
  if (IsThemedDrawingOn() && m_toolTip.GetSafeHwnd()) m_toolTip.RelayEvent(message);
  return CListBox::PreTranslateMessage(message);
}

void CQMVThemeListBox::OnMouseMove(UINT, CPoint point) {
  Default();
  UpdateHitTestToolTip(this, m_toolTip, m_lastTool, point);
}

BOOL CQMVThemeListBox::OnMouseWheel(UINT, short, CPoint) {
  Default();
  // Scrolling moves items under a resting cursor, so the tooltip is updated after the default
  // handling, from the current cursor position in client coordinates.
  CPoint cursor;
  ::GetCursorPos(&cursor);
  ScreenToClient(&cursor);
  UpdateHitTestToolTip(this, m_toolTip, m_lastTool, cursor);
  return TRUE;
}

LRESULT CQMVThemeListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The result is not used: the message goes on to the base class in either case.
  if (IsThemedDrawingOn()) HandleNcMouseMessage(m_hWnd, message, wParam, lParam);
  return CListBox::WindowProc(message, wParam, lParam);
}

LRESULT CQMVThemeListBox::OnThemeChanged(WPARAM, LPARAM) {
  CQMVThemeUtil::SetExplorerTheme(m_hWnd);
  // Covers a list box subclassed while theming was off. When theming is switched off, an existing
  // tooltip is kept, but PreTranslateMessage stops relaying to it.
  if (IsThemedDrawingOn() && !m_toolTip.GetSafeHwnd()) m_toolTip.Create(this, TTS_ALWAYSTIP);
  return 0;
}

void CQMVThemeListBox::OnNcPaint() {
  if (IsThemedDrawingOn())
    ScrollBarNcPaint(m_hWnd);
  else
    Default();
}

void CQMVThemeListBox::DrawItem(LPDRAWITEMSTRUCT item) {
  // An item ID of -1 means the list is empty and there is no item to draw.
  if (!item || item->itemID == static_cast<UINT>(-1)) return;
  CDC* dc = CDC::FromHandle(item->hDC);
  const COLORREF back = (item->itemState & ODS_SELECTED) ? ThemeColors.SelectedBackground : ThemeColors.ContentBackground;
  const COLORREF oldText = dc->SetTextColor(ThemeColors.Text);
  const COLORREF oldBack = dc->SetBkColor(back);
  CFont* font = GetFont();
  CFont* oldFont = font ? dc->SelectObject(font) : nullptr;
  CRect rect(item->rcItem);
  dc->FillSolidRect(&rect, back);
  rect.left += 3;
  // LB_GETTEXTLEN excludes the terminator, hence the extra character: a length of 4 needs a buffer
  // of 5. An error (-1) or an empty item skips the copy, leaving just the background.
  const int length = static_cast<int>(SendMessage(LB_GETTEXTLEN, item->itemID));
  CString text;
  if (length > 0) {
    SendMessage(LB_GETTEXT, item->itemID, reinterpret_cast<LPARAM>(text.GetBuffer(length + 1)));
    text.ReleaseBuffer(length);
  }
  dc->DrawText(text, &rect, DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER);
  // The device context belongs to the sender of the draw request, so its font and colours are put
  // back.
  if (oldFont) dc->SelectObject(oldFont);
  dc->SetTextColor(oldText);
  dc->SetBkColor(oldBack);
}
