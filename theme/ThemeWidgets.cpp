#include "theme/ThemeWidgets.h"

#include <cwchar>
#include <cwctype>

#include "common/WindowHelpers.h"
#include "platform/base/winbase.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CQMVThemeFloatEdit, CQMVThemeEdit)
IMPLEMENT_DYNAMIC(CQMVThemeIntEdit, CQMVThemeEdit)
IMPLEMENT_DYNAMIC(CQMVThemeHexEdit, CQMVThemeEdit)
IMPLEMENT_DYNAMIC(CQMVThemeDynamicEdit, CQMVThemeEdit)
IMPLEMENT_DYNAMIC(CColorButton, CButton)
IMPLEMENT_DYNAMIC(CStaticLink, CStatic)
IMPLEMENT_DYNAMIC(CStatusLabel, CStatic)

BEGIN_MESSAGE_MAP(CQMVThemeFloatEdit, CQMVThemeEdit)
ON_WM_CHAR()
END_MESSAGE_MAP()
BEGIN_MESSAGE_MAP(CQMVThemeIntEdit, CQMVThemeEdit)
ON_WM_CHAR()
END_MESSAGE_MAP()
BEGIN_MESSAGE_MAP(CQMVThemeHexEdit, CQMVThemeEdit)
ON_WM_CHAR()
END_MESSAGE_MAP()
BEGIN_MESSAGE_MAP(CQMVThemeDynamicEdit, CQMVThemeEdit)
ON_WM_CHAR()
END_MESSAGE_MAP()
BEGIN_MESSAGE_MAP(CColorButton, CButton)
ON_WM_SETCURSOR()
ON_WM_DRAWITEM_REFLECT()
END_MESSAGE_MAP()
BEGIN_MESSAGE_MAP(CStaticLink, CStatic)
ON_WM_CTLCOLOR_REFLECT()
ON_WM_LBUTTONDOWN()
ON_WM_SETCURSOR()
ON_WM_NCHITTEST()
END_MESSAGE_MAP()
BEGIN_MESSAGE_MAP(CStatusLabel, CStatic)
ON_WM_ERASEBKGND()
ON_WM_DRAWITEM_REFLECT()
END_MESSAGE_MAP()

namespace {

// The selection when the key arrives.
void Selection(CEdit* edit, int& start, int& end) {
  DWORD s = 0, e = 0;
  edit->SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
  start = static_cast<int>(s);
  end = static_cast<int>(e);
}

CString TextOf(CWnd* window) {
  CString text;
  window->GetWindowText(text);
  return text;
}

bool IsDigit(UINT ch) { return ch >= L'0' && ch <= L'9'; }

// '-' at the start: with the whole text selected from 0, or when the text
// does not begin with one yet.
bool MinusAtStartAllowed(CEdit* edit) {
  int start = 0, end = 0;
  Selection(edit, start, end);
  if (start != 0) return false;
  return end != 0 || TextOf(edit).Left(1) != L"-";
}

LinkOpener& Opener() {
  static LinkOpener opener;
  return opener;
}

}  // namespace

// ---- Numeric edits ----

void CQMVThemeFloatEdit::SetValue(double value) {
  CString text;
  text.Format(L"%.4f", value);
  SetWindowText(text);
}

double CQMVThemeFloatEdit::GetValue() {
  float value = 0;
  if (swscanf(TextOf(this).GetString(), L"%f", &value) != 1) value = 0;
  if (value > m_maximum) return m_maximum;
  if (value < m_minimum) return m_minimum;
  return value;
}

void CQMVThemeFloatEdit::OnChar(UINT ch, UINT, UINT) {
  int start = 0, end = 0;
  Selection(this, start, end);
  const CString text = TextOf(this);
  bool accept = IsDigit(ch);
  if (ch == L'-') accept = m_minimum < 0;
  if (ch == L'.') accept = !text.IsEmpty() && text.Find(L'.') < 0;
  if (ch == VK_BACK) accept = start > 0;
  if (accept) Default();
}

void CQMVThemeIntEdit::OnChar(UINT ch, UINT, UINT) {
  bool accept = IsDigit(ch) || ch == VK_BACK;
  if (ch == L'-') accept = MinusAtStartAllowed(this);
  if (accept) Default();
}

void CQMVThemeHexEdit::SetValue(DWORD value) {
  CString text;
  text.Format(L"%08lx", static_cast<unsigned long>(value));
  SetWindowText(text);
}

void CQMVThemeHexEdit::OnChar(UINT ch, UINT, UINT) {
  int start = 0, end = 0;
  Selection(this, start, end);
  const bool hexDigit = IsDigit(ch) || (ch >= L'A' && ch <= L'F') || (ch >= L'a' && ch <= L'f');
  bool accept = false;
  if (hexDigit) accept = start != end || TextOf(this).GetLength() < 8;
  if (ch == VK_BACK) accept = start > 0;
  if (accept) Default();
}

void CQMVThemeDynamicEdit::OnChar(UINT ch, UINT, UINT) {
  if (m_freeText) {
    Default();
    return;
  }
  int start = 0, end = 0;
  Selection(this, start, end);
  bool accept = IsDigit(ch);
  if (ch == L'-') accept = m_minimum < 0 && MinusAtStartAllowed(this);
  if (ch == VK_BACK) accept = start > 0;
  if (accept) Default();
}

// ---- Colour button ----

CColorButton::CColorButton() {
  m_cursor = ::LoadCursorW(nullptr, IDC_HAND);
  const bool themed = ThemeApp().modernTheme != 0;
  m_innerPen.CreatePen(PS_INSIDEFRAME, 1, themed ? ThemeColors.BlackFrame : ::GetSysColor(COLOR_BTNFACE));
  m_outerPen.CreatePen(PS_INSIDEFRAME, 1, themed ? ThemeColors.ButtonOuterBorder : ::GetSysColor(COLOR_BTNSHADOW));
  m_focusPen.CreatePen(PS_INSIDEFRAME, 1, themed ? ThemeColors.ButtonAccentBorder : ::GetSysColor(COLOR_HIGHLIGHT));
  m_pensCreated = true;
}

void CColorButton::DrawItem(LPDRAWITEMSTRUCT item) {
  CDC* dc = CDC::FromHandle(item->hDC);
  CRect rect;
  GetClientRect(&rect);
  CBrush* oldBrush = static_cast<CBrush*>(dc->SelectStockObject(NULL_BRUSH));
  CPen* oldPen = dc->SelectObject((item->itemState & ODS_FOCUS) ? &m_focusPen : &m_outerPen);
  dc->Rectangle(&rect);
  rect.DeflateRect(1, 1);
  dc->SelectObject(&m_innerPen);
  dc->Rectangle(&rect);
  rect.DeflateRect(1, 1);
  dc->FillSolidRect(&rect, m_color);
  dc->SelectObject(oldPen);
  dc->SelectObject(oldBrush);
}

BOOL CColorButton::OnSetCursor(CWnd*, UINT, UINT) {
  if (!IsWindowEnabled()) return FALSE;
  ::SetCursor(m_cursor);
  return TRUE;
}

// ---- Link text ----

void SetLinkOpener(LinkOpener opener) { Opener() = std::move(opener); }

CStaticLink::CStaticLink(LPCTSTR target, bool deleteOnDestroy)
    : m_target(target ? target : L""), m_deleteOnDestroy(deleteOnDestroy) {}

bool CStaticLink::IsOpenableTarget(const CString& target) {
  CString lower = target;
  lower.MakeLower();
  return lower.Find(L"http://") == 0 || lower.Find(L"https://") == 0;
}

void CStaticLink::PostNcDestroy() {
  if (m_deleteOnDestroy) delete this;
}

HBRUSH CStaticLink::CtlColor(CDC* dc, UINT) {
  const DWORD type = GetStyle() & SS_TYPEMASK;
  if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT) return nullptr;
  if (!m_underlined.GetSafeHandle()) {
    LOGFONTW font{};
    if (CFont* own = GetFont()) own->GetLogFont(&font);
    font.lfUnderline = TRUE;
    m_underlined.CreateFontIndirect(&font);
  }
  dc->SelectObject(&m_underlined);
  dc->SetTextColor(m_linkColor);
  dc->SetBkMode(TRANSPARENT);
  return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

void CStaticLink::OnLButtonDown(UINT, CPoint) {
  if (m_target.IsEmpty()) {
    if (!m_target.LoadString(static_cast<UINT>(GetDlgCtrlID()))) GetWindowText(m_target);
  }
  if (m_target.IsEmpty()) return;
  // Only web addresses are opened: a target from the window text or the
  // string table must not start programs or open files.
  const bool opened = IsOpenableTarget(m_target) && Opener() && Opener()(m_target);
  if (opened) {
    m_linkColor = RGB(0x80, 0, 0x80);
    Invalidate();
  } else {
    ::MessageBeep(MB_OK);
  }
}

BOOL CStaticLink::OnSetCursor(CWnd*, UINT, UINT) {
  ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
  return TRUE;
}

LRESULT CStaticLink::OnNcHitTest(CPoint) { return HTCLIENT; }

// ---- Status label ----

CStatusLabel::CStatusLabel(const WindowDpiScale& scale, bool rightAligned, bool ellipsis)
    : m_rightAligned(rightAligned), m_ellipsis(ellipsis) {
  ScaleFont(scale);
}

void CStatusLabel::ScaleFont(const WindowDpiScale& scale) {
  m_font.DeleteObject();
  LOGFONTW font{};
  GetStatusFont(&font);
  font.lfHeight = MulDiv(font.lfHeight, scale.dpiY, scale.systemDpiY);
  m_font.CreateFontIndirect(&font);
}

BOOL CStatusLabel::OnEraseBkgnd(CDC*) { return TRUE; }

BOOL CStatusLabel::PreTranslateMessage(MSG* message) {
  if (message->message == WM_LBUTTONDOWN && message->hwnd == m_hWnd) {
    if (CWnd* parent = GetParent()) {
      CPoint point(static_cast<short>(LOWORD(message->lParam)), static_cast<short>(HIWORD(message->lParam)));
      MapWindowPoints(parent, &point, 1);
      parent->SendMessage(WM_LBUTTONDOWN, message->wParam, MAKELPARAM(point.x, point.y));
    }
  }
  return CStatic::PreTranslateMessage(message);
}

void CStatusLabel::DrawItem(LPDRAWITEMSTRUCT item) {
  CDC* dc = CDC::FromHandle(item->hDC);
  CString text;
  GetWindowText(text);
  CRect client;
  GetClientRect(&client);
  dc->SetTextColor(RGB(0xFF, 0xFF, 0xFF));
  dc->SetBkColor(RGB(0, 0, 0));
  CFont* old = dc->SelectObject(&m_font);
  const UINT format = DT_SINGLELINE | DT_NOPREFIX | (m_ellipsis ? DT_END_ELLIPSIS : 0);
  CRect measured = client;
  dc->DrawText(text, &measured, format | DT_CALCRECT);
  if (m_rightAligned) measured.OffsetRect(client.Width() - measured.right, 0);
  const int height = measured.Height();
  measured.top = (client.Height() - height) / 2;
  measured.bottom = measured.top + height;
  dc->DrawText(text, &measured, format);
  dc->ExcludeClipRect(&measured);
  dc->FillSolidRect(&client, RGB(0, 0, 0));
  dc->SelectObject(old);
}

// ---- Drag outline ----

CDragRectWnd::~CDragRectWnd() { HideDragRect(); }

void CDragRectWnd::FreeSnapshot() {
  if (m_snapshot) DeleteObject(m_snapshot);
  m_snapshot = nullptr;
  m_snapshotBits = nullptr;
  m_snapshotRect.SetRectEmpty();
}

void CDragRectWnd::FreeOutline() {
  if (m_outlineDc) {
    if (m_outlineOld) SelectObject(m_outlineDc, m_outlineOld);
    DeleteDC(m_outlineDc);
  }
  if (m_outline) DeleteObject(m_outline);
  m_outlineDc = nullptr;
  m_outline = nullptr;
  m_outlineOld = nullptr;
  m_outlineBits = nullptr;
  m_outlineSize = CSize(0, 0);
  m_outlineThickness = CSize(0, 0);
}

namespace {

HBITMAP MakeDib(int width, int height, std::uint32_t** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  *bits = static_cast<std::uint32_t*>(pixels);
  return bitmap;
}

struct SnapshotTarget {
  HDC memory;
  CRect virtualScreen;
};

BOOL CALLBACK CopyMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto* target = reinterpret_cast<SnapshotTarget*>(data);
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  HDC display = CreateDCW(L"DISPLAY", info.szDevice, nullptr, nullptr);
  if (!display) return TRUE;
  const RECT& r = info.rcMonitor;
  BitBlt(target->memory, r.left - target->virtualScreen.left, r.top - target->virtualScreen.top, r.right - r.left,
         r.bottom - r.top, display, 0, 0, SRCCOPY);
  DeleteDC(display);
  return TRUE;
}

}  // namespace

bool CDragRectWnd::CreateWindowIfNeeded() {
  if (!m_hWnd) {
    if (!CreateEx(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE,
                  AfxRegisterWndClass(0), L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr))
      return false;
  }
  FreeSnapshot();
  const CRect screen(CPoint(GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN)),
                     CSize(GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)));
  if (screen.IsRectEmpty()) return true;
  m_snapshot = MakeDib(screen.Width(), screen.Height(), &m_snapshotBits);
  if (!m_snapshot) return true;
  HDC memory = CreateCompatibleDC(nullptr);
  if (!memory) {
    FreeSnapshot();
    return true;
  }
  HGDIOBJ old = SelectObject(memory, m_snapshot);
  SnapshotTarget target{memory, screen};
  EnumDisplayMonitors(nullptr, nullptr, CopyMonitor, reinterpret_cast<LPARAM>(&target));
  SelectObject(memory, old);
  DeleteDC(memory);
  m_snapshotRect = screen;
  return true;
}

void CDragRectWnd::ShowDragRect(const CRect& rect, CSize thickness, bool solid) {
  if (!m_hWnd && !CreateWindowIfNeeded()) return;
  if (rect.Width() <= 0 || rect.Height() <= 0) {
    ShowWindow(SW_HIDE);
    return;
  }
  if (m_outline && m_outlineSize == rect.Size()) {
    if (m_outlineThickness != thickness) {
      std::fill(m_outlineBits, m_outlineBits + static_cast<size_t>(rect.Width()) * rect.Height(), 0u);
      m_outlineThickness = thickness;
    }
  } else {
    FreeOutline();
    m_outline = MakeDib(rect.Width(), rect.Height(), &m_outlineBits);
    m_outlineDc = m_outline ? CreateCompatibleDC(nullptr) : nullptr;
    if (!m_outline || !m_outlineDc) {
      FreeOutline();
      ShowWindow(SW_HIDE);
      return;
    }
    m_outlineOld = SelectObject(m_outlineDc, m_outline);
    m_outlineSize = rect.Size();
    m_outlineThickness = thickness;
  }
  const int width = rect.Width(), height = rect.Height();
  const int cx = std::max<LONG>(thickness.cx, 0), cy = std::max<LONG>(thickness.cy, 0);
  auto paint = [&](int x, int y) {
    const int sx = rect.left + x, sy = rect.top + y;
    const bool invert = solid || ((sx ^ sy) & 1);
    std::uint32_t pixel;
    if (m_snapshotBits && m_snapshotRect.PtInRect(CPoint(sx, sy))) {
      pixel = m_snapshotBits[static_cast<size_t>(sy - m_snapshotRect.top) * m_snapshotRect.Width() +
                             (sx - m_snapshotRect.left)];
      if (invert) pixel ^= 0xFFFFFFu;
      pixel = (pixel & 0xFFFFFFu) | 0xFF000000u;
    } else {
      pixel = invert ? 0xFFFFFFFFu : 0xFF000000u;
    }
    m_outlineBits[static_cast<size_t>(y) * width + x] = pixel;
  };
  for (int y = 0; y < height; ++y) {
    const bool fullRow = y < cy || y >= height - cy || 2 * cx >= width;
    if (fullRow) {
      for (int x = 0; x < width; ++x) paint(x, y);
    } else {
      for (int x = 0; x < cx; ++x) paint(x, y);
      for (int x = width - cx; x < width; ++x) paint(x, y);
    }
  }
  POINT position{rect.left, rect.top};
  SIZE size{width, height};
  POINT source{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ::UpdateLayeredWindow(m_hWnd, nullptr, &position, &size, m_outlineDc, &source, 0, &blend, ULW_ALPHA);
  SetWindowPos(&wndTopMost, rect.left, rect.top, width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void CDragRectWnd::HideDragRect() {
  FreeOutline();
  FreeSnapshot();
  if (m_hWnd) DestroyWindow();
}

std::uint32_t CDragRectWnd::OutlinePixel(int x, int y) const {
  if (!m_outlineBits || x < 0 || y < 0 || x >= m_outlineSize.cx || y >= m_outlineSize.cy) return 0;
  return m_outlineBits[static_cast<size_t>(y) * m_outlineSize.cx + x];
}
