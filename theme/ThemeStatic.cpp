#include "theme/ThemeStatic.h"

#include "platform/gdi/wingdi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeDraw.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeUtil.h"

IMPLEMENT_DYNAMIC(CQMVThemeGroupBox, CButton)
IMPLEMENT_DYNAMIC(CQMVThemeStatic, CStatic)

const UINT ResizeSupportMessage = RegisterWindowMessageW(L"WMU_RESIZESUPPORT");

BEGIN_MESSAGE_MAP(CQMVThemeGroupBox, CButton)
ON_WM_PAINT()
ON_WM_ENABLE()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQMVThemeStatic, CStatic)
ON_WM_PAINT()
ON_WM_NCPAINT()
ON_WM_ENABLE()
ON_WM_ERASEBKGND()
ON_REGISTERED_MESSAGE(ResizeSupportMessage, &CQMVThemeStatic::OnResizeSupport)
END_MESSAGE_MAP()

HBRUSH ParentDialogBrush(HWND control, HDC dc) {
  HWND parent = ::GetParent(control);
  HWND asked = parent ? parent : control;
  return reinterpret_cast<HBRUSH>(
      ::SendMessageW(asked, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
}

void EnableWithoutRedraw(CWnd* control, BOOL) {
  const bool visible = (control->GetStyle() & WS_VISIBLE) != 0;
  if (visible) control->SendMessage(WM_SETREDRAW, FALSE);
  control->Default();
  if (visible) control->SendMessage(WM_SETREDRAW, TRUE);
}

void CQMVThemeGroupBox::OnEnable(BOOL enable) {
  if (!IsThemedDrawingOn()) {
    Default();
    return;
  }
  EnableWithoutRedraw(this, enable);
  RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CQMVThemeGroupBox::OnPaint() {
  if (!IsThemedDrawingOn()) {
    Default();
    return;
  }
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  CString text;
  GetWindowText(text);
  CFont* font = GetFont();
  int lineHeight = 0;
  {
    CClientDC screen(nullptr);
    lineHeight = MeasureText(&screen, L"W", font).cy;
  }
  DrawFrameRect(&dc, CRect(client.left, client.top + lineHeight / 2, client.right, client.bottom),
                ThemeColors.GroupBoxBorder);
  if (text.IsEmpty()) return;
  dc.SetTextColor(IsWindowEnabled() ? ThemeColors.Text : ThemeColors.ContentDisabledText);
  dc.SetBkMode(OPAQUE);
  dc.SetBkColor(ThemeColors.WindowBackground);
  CFont* old = font ? dc.SelectObject(font) : nullptr;
  CRect textRect = client;
  textRect.left += 8;
  dc.DrawText(text + L" ", &textRect, DT_SINGLELINE | DT_EDITCONTROL);
  if (old) dc.SelectObject(old);
}

namespace {

bool IsEtched(DWORD type) { return type == SS_ETCHEDHORZ || type == SS_ETCHEDVERT || type == SS_ETCHEDFRAME; }

// An etched line becomes a flat line, an etched frame a flat frame, over the
// window's rectangle (origin at the DC's origin).
void DrawFlatEtch(CDC* dc, DWORD type, const CRect& rect) {
  if (type == SS_ETCHEDFRAME) {
    DrawFrameRect(dc, rect, ThemeColors.StaticBorder);
  } else {
    dc->FillSolidRect(rect.left, rect.top, rect.Width() - 1, rect.Height() - 1, ThemeColors.StaticBorder);
  }
}

CRect WindowBox(CWnd* window) {
  CRect rect;
  window->GetWindowRect(&rect);
  rect.OffsetRect(-rect.left, -rect.top);
  return rect;
}

}  // namespace

bool CQMVThemeStatic::Painted() const { return m_forcedDark || IsThemedDrawingOn(); }

void CQMVThemeStatic::OnEnable(BOOL enable) {
  if (!Painted()) {
    Default();
    return;
  }
  EnableWithoutRedraw(this, enable);
  CWnd* parent = GetParent();
  if (!parent) {
    Invalidate(TRUE);
    return;
  }
  CRect rect;
  GetWindowRect(&rect);
  parent->ScreenToClient(&rect);
  parent->InvalidateRect(&rect, TRUE);
}

BOOL CQMVThemeStatic::OnEraseBkgnd(CDC* dc) {
  if (!Painted()) return static_cast<BOOL>(Default());
  CRect client;
  GetClientRect(&client);
  if (m_forcedDark) {
    InitThemeBrushes();
    dc->SetTextColor(kForcedDarkText);
    dc->SetBkColor(kForcedDarkBackground);
    ::FillRect(dc->GetSafeHdc(), &client, ThemeForcedDarkBrush());
  } else {
    HBRUSH brush = ParentDialogBrush(m_hWnd, dc->GetSafeHdc());
    if (brush) ::FillRect(dc->GetSafeHdc(), &client, brush);
  }
  return TRUE;
}

void CQMVThemeStatic::OnPaint() {
  if (!Painted()) {
    Default();
    return;
  }
  CPaintDC dc(this);
  const DWORD style = GetStyle();
  // Where the etched edge has no frame of its own to live in, the client
  // area is the whole window and would hide it: draw it there too.
  CRect client;
  GetClientRect(&client);
  const CRect box = WindowBox(this);
  if (IsEtched(style & SS_TYPEMASK) && client.Size() == box.Size()) DrawFlatEtch(&dc, style & SS_TYPEMASK, box);
  CString text;
  GetWindowText(text);
  if (text.IsEmpty()) return;
  const bool oneLine = text.Find(L'\n') < 0;
  UINT format = 0;
  if ((style & 0x0C) == 0) {
    format = DT_WORDBREAK;
  } else if (oneLine) {
    format = DT_SINGLELINE;
  }
  if ((style & SS_CENTERIMAGE) && oneLine) format |= DT_SINGLELINE | DT_VCENTER;
  const DWORD type = style & SS_TYPEMASK;
  if (type == SS_CENTER) format |= DT_CENTER;
  if (type == SS_RIGHT) format |= DT_RIGHT;
  switch (style & SS_ELLIPSISMASK) {
    case SS_PATHELLIPSIS:
      format |= DT_PATH_ELLIPSIS;
      break;
    case SS_ENDELLIPSIS:
      format |= DT_END_ELLIPSIS;
      break;
    case SS_WORDELLIPSIS:
      format |= DT_WORD_ELLIPSIS;
      break;
    default:
      break;
  }
  if (AcceleratorCuesHidden(m_hWnd)) format |= DT_HIDEPREFIX;
  dc.SetBkMode(TRANSPARENT);
  const bool enabled = IsWindowEnabled();
  if (m_forcedDark)
    dc.SetTextColor(enabled ? kForcedDarkText : ThemeColors.ForcedDarkDisabledText);
  else
    dc.SetTextColor(enabled ? ThemeColors.Text : ThemeColors.DisabledText);
  CFont* font = GetFont();
  CFont* old = font ? dc.SelectObject(font) : nullptr;
  dc.DrawText(text, &client, format);
  if (old) dc.SelectObject(old);
}


void CQMVThemeStatic::OnNcPaint() {
  if (!Painted()) {
    Default();
    return;
  }
  const DWORD type = GetStyle() & SS_TYPEMASK;
  if (!IsEtched(type)) return;
  CWindowDC dc(this);
  DrawFlatEtch(&dc, type, WindowBox(this));
}

LRESULT CQMVThemeStatic::OnResizeSupport(WPARAM wParam, LPARAM lParam) {
  if (!IsThemedDrawingOn() || wParam != kResizeQueryProperties || !lParam) return 0;
  auto* properties = reinterpret_cast<ResizeProperties*>(lParam);
  properties->askClipping = FALSE;
  properties->askRefresh = FALSE;
  return 1;
}
