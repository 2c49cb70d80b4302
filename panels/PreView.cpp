/*
 * Shows a small frame preview with a caption below it. Showing the pop-up arms the logo flag in
 * the view and asks the owner to place the window. The view's next paint draws the logo, clears
 * the flag and hands the drawing to the owner, as later paints do at once. The pop-up itself
 * paints its frame and caption and leaves out the video rectangle. Its size follows the video's
 * shape, the parent's client area and the monitor, and the view is resized along with it.
 */
#include "panels/PreView.h"

#include <algorithm>

#include "platform/base/winbase.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/winuser.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeUtil.h"

BEGIN_MESSAGE_MAP(CPreviewView, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void CPreviewView::OnPaint() {
  CPaintDC dc(this);
  if (!m_showLogo) {
    if (m_owner) m_owner->RepaintPreview(GetSafeHwnd(), dc.GetSafeHdc());
    return;
  }
  CRect client;
  GetClientRect(&client);
  // Loaded at the first logo paint and then kept; after a failed load the image stays null and the
  // next logo paint tries again.
  if (m_logo.IsNull()) m_logo.LoadFromResource(kLogoResource);
  dc.FillSolidRect(client, RGB(0, 0, 0));
  if (!m_logo.IsNull()) {
    // A logo wider than the view gives a negative x, which crops it evenly on both sides.
    const int x = (client.Width() - m_logo.GetWidth()) / 2;
    const int y = (client.Height() - m_logo.GetHeight()) / 2;
    m_logo.Draw(dc.GetSafeHdc(), x, y);
  }
  // From now on the preview's renderer draws here: over the logo at once
  // when it has a picture already.
  m_showLogo = false;
  if (m_owner) m_owner->RepaintPreview(GetSafeHwnd(), dc.GetSafeHdc());
}

BOOL CPreviewView::OnEraseBkgnd(CDC*) { return TRUE; }

BEGIN_MESSAGE_MAP(CPreView, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

CPreView::CPreView(IPreviewOwner& owner) : m_owner(owner) { m_view.m_owner = &owner; }

CPreView::~CPreView() {
  if (GetSafeHwnd()) DestroyWindow();
}

bool CPreView::CreatePreview(CWnd* parent) {
  m_parent = parent;
  const LPCWSTR className = AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW));
  if (!CreateEx(0, className, L"", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, CRect(0, 0, 160, 109), parent, 0))
    return false;
  ShowWindow(SW_HIDE);
  return true;
}

int CPreView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  // 20 pixels at 96 DPI, scaled, plus 3 fixed ones: 23 at 96 DPI, 33 at 144. It must be known
  // before the video rectangle is worked out.
  m_captionHeight = ::MulDiv(20, m_owner.PreviewDpiY(), 96) + 3;
  CRect client;
  GetClientRect(&client);
  m_videoRect = CRect(kBorder, kBorder, client.right - kBorder, client.bottom - m_captionHeight);
  const LPCWSTR viewClass = AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW));
  if (!m_view.CreateEx(0, viewClass, L"", WS_CHILD | WS_VISIBLE, m_videoRect, this, 0)) return -1;
  return 0;
}

CRect CPreView::CaptionRect() const {
  CRect client;
  GetClientRect(&client);
  return CRect(client.left + kBorder + 2, client.bottom - kBorder - m_captionHeight + 2, client.right - kBorder - 2,
               client.bottom - kBorder - 1);
}

void CPreView::SetTimeText(const CStringW& text) {
  m_caption = text;
  if (!GetSafeHwnd()) return;
  const CRect caption = CaptionRect();
  InvalidateRect(&caption, TRUE);
  SetWindowText(text);
}

void CPreView::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  const bool modern = m_owner.PreviewModernTheme();
  const COLORREF background = modern ? ThemeColors.WindowBackground : ::GetSysColor(COLOR_BTNFACE);
  const COLORREF text = modern ? ThemeColors.Text : ::GetSysColor(COLOR_BTNTEXT);
  CDC memory;
  memory.CreateCompatibleDC(&dc);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(&dc, client.Width(), client.Height());
  CBitmap* old = memory.SelectObject(&bitmap);
  memory.SetBkMode(TRANSPARENT);
  memory.FillSolidRect(client, background);
  // Made at the first paint and kept. If that fails, the caption is drawn in the font the DC
  // already has.
  if (!m_font.GetSafeHandle()) CQMVThemeUtil::GetMetricFont(m_font, m_parent, kMessageFont);
  CFont* oldFont = m_font.GetSafeHandle() ? memory.SelectObject(&m_font) : nullptr;
  memory.SetTextColor(text);
  CRect caption = CaptionRect();
  memory.DrawText(m_caption, caption, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  if (oldFont) memory.SelectObject(oldFont);
  // The view's picture is never painted over.
  dc.ExcludeClipRect(m_videoRect);
  dc.BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
  // The bitmap has to leave the DC before both are destroyed at the end of the method.
  memory.SelectObject(old);
}

void CPreView::OnShowWindow(BOOL show, UINT status) {
  if (show) {
    m_view.m_showLogo = true;
    UpdateWindow();
    m_owner.LayOutPreview();
  }
  CWnd::OnShowWindow(show, status);
}

void CPreView::UpdateWindowSize() {
  if (!GetSafeHwnd()) return;
  const SIZE video = m_owner.PreviewVideoSize();
  CRect parentClient(0, 0, 0, 0);
  const HWND parent = m_parent ? m_parent->GetSafeHwnd() : nullptr;
  if (parent) ::GetClientRect(parent, &parentClient);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(parent ? parent : GetSafeHwnd(), MONITOR_DEFAULTTONEAREST), &monitor);
  const LONG monitorWidth = monitor.rcMonitor.right - monitor.rcMonitor.left;
  const LONG monitorHeight = monitor.rcMonitor.bottom - monitor.rcMonitor.top;
  LONG width = 160, height = 90;  // without a picture
  if (video.cx <= 0 || video.cy <= 0) {
  } else if (video.cx >= video.cy) {
    // Landscape: at most half the main window's width and the share of the
    // monitor's, never under 160 pixels.
    width = std::max<LONG>(160, std::min<LONG>(parentClient.Width() / 2, monitorWidth * m_relativeSize / 100));
    // The other side follows the video's shape. With 1920 by 1080 video, a 1920 pixel wide
    // monitor, a share of 15 percent and a parent 1000 wide, the width is min(500, 288) = 288 and
    // the height 162.
    height = video.cy * width / video.cx;
  } else {
    height = std::max<LONG>(100, std::min<LONG>(parentClient.Height() / 2, monitorHeight * m_relativeSize / 100));
    width = video.cx * height / video.cy;
  }
  // The width has a border on both sides; the height adds only the top one, since the caption
  // height takes in the bottom border.
  const CSize wanted(width + 2 * kBorder, height + kBorder + m_captionHeight);
  CRect client;
  GetClientRect(&client);
  if (client.Size() == wanted) return;
  SetWindowPos(nullptr, 0, 0, wanted.cx, wanted.cy, SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE);
  // The video area is taken from the client size the window really got, not from the one asked
  // for.
  GetClientRect(&client);
  m_videoRect.right = client.right - kBorder;
  m_videoRect.bottom = client.bottom - m_captionHeight;
  m_view.SetWindowPos(nullptr, 0, 0, m_videoRect.Width(), m_videoRect.Height(),
                      SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE);
}
