#include "theme/ThemeEdit.h"

#include <cwchar>

#include "platform/base/winbase.h"
#include "platform/uxtheme/uxtheme.h"
#include "theme/Dpi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeStatic.h"
#include "theme/ThemeUtil.h"

IMPLEMENT_DYNAMIC(CQMVThemeEdit, CEdit)
IMPLEMENT_DYNAMIC(CQMVThemeInlineEdit, CEdit)

BEGIN_MESSAGE_MAP(CQMVThemeEdit, CEdit)
ON_REGISTERED_MESSAGE(ThemeChangedMessage, &CQMVThemeEdit::OnThemeChanged)
ON_WM_NCPAINT()
ON_WM_ERASEBKGND()
ON_REGISTERED_MESSAGE(ResizeSupportMessage, &CQMVThemeEdit::OnResizeSupport)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQMVThemeInlineEdit, CEdit)
ON_WM_CTLCOLOR_REFLECT()
ON_WM_WINDOWPOSCHANGED()
ON_WM_PAINT()
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kForcedDarkBorder = RGB(0x9B, 0x9B, 0x9B);

bool HasScrollBars(HWND window) { return (GetWindowLongW(window, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL)) != 0; }

}  // namespace

void ApplyExplorerStyleName(HWND window) {
  if (CQMVThemeUtil::CanUseDarkTitleBar())
    SetWindowTheme(window, L"DarkMode_Explorer", nullptr);
  else if (CQMVThemeUtil::CanUseExplorerStyle())
    SetWindowTheme(window, L"Explorer", nullptr);
  else
    SetWindowTheme(window, L"", nullptr);
}

CQMVThemeEdit::~CQMVThemeEdit() { ReleaseTracking(); }

void CQMVThemeEdit::PreSubclassWindow() {
  CEdit::PreSubclassWindow();
  if (!IsThemedDrawingOn()) return;
  CRect format;
  GetClientRect(&format);
  format.DeflateRect(2, 2);
  SendMessage(EM_SETRECT, 0, reinterpret_cast<LPARAM>(static_cast<RECT*>(&format)));
  ApplyExplorerStyleName(m_hWnd);
}

LRESULT CQMVThemeEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsThemedDrawingOn()) HandleNcMouseMessage(m_hWnd, message, wParam, lParam);
  return CEdit::WindowProc(message, wParam, lParam);
}

LRESULT CQMVThemeEdit::OnThemeChanged(WPARAM, LPARAM) {
  CQMVThemeUtil::SetExplorerTheme(m_hWnd);
  return 0;
}

void CQMVThemeEdit::OnNcPaint() {
  if (!IsThemedDrawingOn()) {
    Default();
    return;
  }
  if (HasScrollBars(m_hWnd)) {
    ScrollBarNcPaint(m_hWnd);
  } else if ((GetStyle() & WS_BORDER) || (GetExStyle() & WS_EX_CLIENTEDGE)) {
    CWindowDC dc(this);
    CRect rect;
    GetWindowRect(&rect);
    rect.OffsetRect(-rect.left, -rect.top);
    CBrush border(m_forcedDark ? kForcedDarkBorder : ThemeColors.EditBorder);
    dc.FrameRect(&rect, &border);
  }
  if (m_buddy && m_buddy->GetSafeHwnd()) m_buddy->Invalidate(TRUE);
}

BOOL CQMVThemeEdit::OnEraseBkgnd(CDC* dc) {
  if (!IsThemedDrawingOn() || HasScrollBars(m_hWnd)) return static_cast<BOOL>(Default());
  const BOOL result = static_cast<BOOL>(Default());
  CRect rect;
  GetClientRect(&rect);
  rect.InflateRect(1, 1);
  if (HBRUSH brush = ParentDialogBrush(m_hWnd, dc->GetSafeHdc())) ::FrameRect(dc->GetSafeHdc(), &rect, brush);
  return result;
}

LRESULT CQMVThemeEdit::OnResizeSupport(WPARAM wParam, LPARAM lParam) {
  if (!IsThemedDrawingOn() || !HasScrollBars(m_hWnd) || wParam != kResizeQueryProperties || !lParam) return 0;
  auto* properties = reinterpret_cast<ResizeProperties*>(lParam);
  properties->askClipping = FALSE;
  properties->askRefresh = FALSE;
  return 1;
}

void CreateMonospaceFont(CQMVThemeEdit* edit, CFont* fallback) {
  if (!edit) return;
  const WPARAM fallbackHandle = reinterpret_cast<WPARAM>(fallback ? fallback->GetSafeHandle() : nullptr);
  if (!ThemeApp().modernTheme) {
    edit->SendMessage(WM_SETFONT, fallbackHandle, TRUE);
    return;
  }
  int dpi = GetSystemDpi();
  HWND window = edit->GetSafeHwnd();
  if (!window) {
    CWnd* main = AfxGetMainWnd();
    window = main ? main->GetSafeHwnd() : nullptr;
  }
  if (window) {
    if (int own = GetWindowDpi(window)) dpi = own;
  }
  LOGFONTW font{};
  font.lfHeight = -MulDiv(10, dpi, 72);
  font.lfWeight = FW_NORMAL;
  font.lfQuality = CLEARTYPE_QUALITY;
  wcscpy(font.lfFaceName, L"Consolas");
  edit->m_font.DeleteObject();
  if (edit->m_font.CreateFontIndirect(&font))
    edit->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(edit->m_font.GetSafeHandle()), TRUE);
  else
    edit->SendMessage(WM_SETFONT, fallbackHandle, TRUE);
}

HBRUSH CQMVThemeInlineEdit::CtlColor(CDC* dc, UINT) {
  if (!ThemeApp().modernTheme) return nullptr;
  dc->SetTextColor(ThemeColors.Text);
  dc->SetBkColor(ThemeColors.ContentBackground);
  return static_cast<HBRUSH>(m_background.GetSafeHandle());
}

void CQMVThemeInlineEdit::OnWindowPosChanged(WINDOWPOS* position) {
  if (m_lockPosition && position && position->x != m_lockedLeft) {
    int width = position->cx;
    if (m_maxWidth != -1 && m_maxWidth < width) width = m_maxWidth;
    SetWindowPos(nullptr, m_lockedLeft, position->y, width, position->cy, SWP_NOZORDER);
  }
  Default();
}

void CQMVThemeInlineEdit::OnPaint() {
  Default();
  if (!ThemeApp().modernTheme) return;
  CClientDC dc(this);
  CRect rect;
  GetClientRect(&rect);
  CBrush outer(ThemeColors.InlineEditBorder);
  dc.FrameRect(&rect, &outer);
  rect.DeflateRect(1, 1);
  CBrush inner(ThemeColors.ContentBackground);
  dc.FrameRect(&rect, &inner);
}

BOOL CQMVThemeInlineEdit::OnMouseWheel(UINT, short, CPoint) { return TRUE; }
