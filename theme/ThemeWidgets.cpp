/*
 * Implements small MFC controls: key-filtering number edits, a colour swatch button, clickable
 * link text, a status label, a drag outline window and a volume slider. Themed and classic looks
 * share the same classes, so many handlers test the theme first and pass the message to Default()
 * when the standard control should deal with it. Links share one process-wide opener, which
 * SetLinkOpener must fill before a click can open anything. The drag outline copies the screen
 * before its window is first shown and paints inverted border pixels from that copy until
 * HideDragRect discards it. The slider routes its own position changes through SetPosAndNotify,
 * whose posted WM_HSCROLL is reflected back to HScroll, where the volume is stored.
 */
#include "theme/ThemeWidgets.h"

#include <cwchar>
#include <cwctype>

#include "common/WindowHelpers.h"
#include "platform/base/winbase.h"
#include "app/AppProfile.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeDraw.h"
#include "theme/ThemeStatic.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CQMVThemeFloatEdit, CQMVThemeEdit)
IMPLEMENT_DYNAMIC(CQMVThemeIntEdit, CQMVThemeEdit)
IMPLEMENT_DYNAMIC(CQMVThemeHexEdit, CQMVThemeEdit)
IMPLEMENT_DYNAMIC(CQMVThemeDynamicEdit, CQMVThemeEdit)
IMPLEMENT_DYNAMIC(CColorButton, CButton)
IMPLEMENT_DYNAMIC(CStaticLink, CStatic)
IMPLEMENT_DYNAMIC(CStatusLabel, CStatic)
IMPLEMENT_DYNAMIC(CVolumeCtrl, CSliderCtrl)
IMPLEMENT_DYNAMIC(CQMVThemeStaticLink, CStaticLink)
IMPLEMENT_DYNAMIC(CQMVThemeLinkCtrl, CLinkCtrl)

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
BEGIN_MESSAGE_MAP(CVolumeCtrl, CSliderCtrl)
ON_REGISTERED_MESSAGE(ThemeChangedMessage, &CVolumeCtrl::OnThemeChanged)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CVolumeCtrl::OnCustomDraw)
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_MOUSELEAVE()
ON_WM_MOUSEWHEEL()
ON_WM_SETFOCUS()
ON_WM_HSCROLL_REFLECT()
ON_WM_SETCURSOR()
ON_NOTIFY_EX(TTN_NEEDTEXTW, 0, &CVolumeCtrl::OnNeedText)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQMVThemeStaticLink, CStaticLink)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR_REFLECT()
ON_WM_ENABLE()
END_MESSAGE_MAP()
BEGIN_MESSAGE_MAP(CQMVThemeLinkCtrl, CLinkCtrl)
ON_WM_CTLCOLOR_REFLECT()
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
  // Any selection that starts at 0 passes, not just the whole text, because the typed sign
  // replaces it. With only a caret at 0, "5" may become "-5", but "-5" may not become "--5".
  return end != 0 || TextOf(edit).Left(1) != L"-";
}

// The function-local static is built on first use, so it exists however early SetLinkOpener or a
// click reaches it.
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

// Text that does not parse counts as 0, and the limits are applied after that: with a minimum of
// 1, an empty box returns 1, not 0.
double CQMVThemeFloatEdit::GetValue() {
  float value = 0;
  if (swscanf(TextOf(this).GetString(), L"%f", &value) != 1) value = 0;
  if (value > m_maximum) return m_maximum;
  if (value < m_minimum) return m_minimum;
  return value;
}

// A key reaches the edit control only through Default(); without that call it is dropped. Each
// later test overrides the digit result for its own character.
void CQMVThemeFloatEdit::OnChar(UINT ch, UINT, UINT) {
  int start = 0, end = 0;
  Selection(this, start, end);
  const CString text = TextOf(this);
  bool accept = IsDigit(ch);
  if (ch == L'-') accept = m_minimum < 0;
  // A point needs some text before it and may occur once, so ".5" cannot be typed from an empty
  // box, and "1.5" takes no second point.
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
  // Pads to eight digits, the same length OnChar allows: 255 becomes "000000ff".
  text.Format(L"%08lx", static_cast<unsigned long>(value));
  SetWindowText(text);
}

void CQMVThemeHexEdit::OnChar(UINT ch, UINT, UINT) {
  int start = 0, end = 0;
  Selection(this, start, end);
  const bool hexDigit = IsDigit(ch) || (ch >= L'A' && ch <= L'F') || (ch >= L'a' && ch <= L'f');
  bool accept = false;
  // Eight hex digits fill a DWORD. A ninth is refused unless something is selected, since the
  // typed digit then replaces the selection and the text does not grow.
  if (hexDigit) accept = start != end || TextOf(this).GetLength() < 8;
  if (ch == VK_BACK) accept = start > 0;
  if (accept) Default();
}

void CQMVThemeDynamicEdit::OnChar(UINT ch, UINT, UINT) {
  // In free text mode each character goes through unfiltered; the numeric rules below apply only
  // when the flag is off.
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
  // The theme is read once here, and the pens keep these colours for the life of the button.
  // DrawItem takes only m_color fresh each time.
  const bool themed = ThemeApp().modernTheme != 0;
  m_innerPen.CreatePen(PS_INSIDEFRAME, 1, themed ? ThemeColors.BlackFrame : ::GetSysColor(COLOR_BTNFACE));
  m_outerPen.CreatePen(PS_INSIDEFRAME, 1, themed ? ThemeColors.ButtonOuterBorder : ::GetSysColor(COLOR_BTNSHADOW));
  m_focusPen.CreatePen(PS_INSIDEFRAME, 1, themed ? ThemeColors.ButtonAccentBorder : ::GetSysColor(COLOR_HIGHLIGHT));
  m_pensCreated = true;
}

// Draws from the outside in: a one-pixel outer frame that shows focus, a one-pixel inner frame,
// then the colour. A 20 by 20 button therefore leaves a 16 by 16 swatch.
void CColorButton::DrawItem(LPDRAWITEMSTRUCT item) {
  CDC* dc = CDC::FromHandle(item->hDC);
  CRect rect;
  GetClientRect(&rect);
  // With the null brush selected, Rectangle draws just the outline.
  CBrush* oldBrush = static_cast<CBrush*>(dc->SelectStockObject(NULL_BRUSH));
  CPen* oldPen = dc->SelectObject((item->itemState & ODS_FOCUS) ? &m_focusPen : &m_outerPen);
  dc->Rectangle(&rect);
  rect.DeflateRect(1, 1);
  dc->SelectObject(&m_innerPen);
  dc->Rectangle(&rect);
  rect.DeflateRect(1, 1);
  dc->FillSolidRect(&rect, m_color);
  // The DC belongs to the caller, so its own pen and brush go back before returning; the member
  // pens must not stay selected in it.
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

// Compares a lower-case copy, so the scheme may be written in any case, but it must stand at the
// very start: a leading space makes the target unopenable.
bool CStaticLink::IsOpenableTarget(const CString& target) {
  CString lower = target;
  lower.MakeLower();
  return lower.Find(L"http://") == 0 || lower.Find(L"https://") == 0;
}

void CStaticLink::PostNcDestroy() {
  // This is the last call a window object receives, so deleting here is possible. The flag may be
  // set only for objects created with new, and nobody may use the pointer after the window is
  // gone.
  if (m_deleteOnDestroy) delete this;
}

HBRUSH CStaticLink::CtlColor(CDC* dc, UINT) {
  const DWORD type = GetStyle() & SS_TYPEMASK;
  // Only the plain left, centred and right text styles are coloured as links; icons, bitmaps and
  // other static types keep the default handling.
  if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT) return nullptr;
  // The underlined copy of the control's font is made on the first paint and then kept. It has to
  // be a member because it stays selected in the DC after this handler returns.
  if (!m_underlined.GetSafeHandle()) {
    LOGFONTW font{};
    if (CFont* own = GetFont()) own->GetLogFont(&font);
    font.lfUnderline = TRUE;
    m_underlined.CreateFontIndirect(&font);
  }
  dc->SelectObject(&m_underlined);
  dc->SetTextColor(m_linkColor);
  dc->SetBkMode(TRANSPARENT);
  // The null brush leaves the background unpainted, which together with the transparent mode lets
  // the parent show through behind the text.
  return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

// Finds the target on the first click, in this order: the constructor's text, the string table
// entry with the control's ID, the window text. The result is kept in m_target, so changing the
// window text later does not change the link. If all three are empty the click does nothing,
// without even a beep.
void CStaticLink::OnLButtonDown(UINT, CPoint) {
  if (m_target.IsEmpty()) {
    if (!m_target.LoadString(static_cast<UINT>(GetDlgCtrlID()))) GetWindowText(m_target);
  }
  if (m_target.IsEmpty()) return;
  // Only web addresses are opened: a target from the window text or the
  // string table must not start programs or open files.
  const bool opened = IsOpenableTarget(m_target) && Opener() && Opener()(m_target);
  if (opened) {
    // Purple marks the link as visited. It is set only when the opener reports success; a refused
    // target, an unset opener or a failure beeps instead.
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

// A static control without SS_NOTIFY normally reports itself as transparent to the mouse, and
// clicks would go to the parent. Claiming the client area brings them to OnLButtonDown.
LRESULT CStaticLink::OnNcHitTest(CPoint) { return HTCLIENT; }

// ---- Themed links ----

void CQMVThemeStaticLink::OnPaint() {
  if (!IsThemedDrawingOn()) {
    Default();
    return;
  }
  CPaintDC dc(this);
  dc.SetBkMode(TRANSPARENT);
  UINT format = 0;
  if (AcceleratorCuesHidden(m_hWnd)) format |= DT_HIDEPREFIX;
  dc.SetTextColor(IsWindowEnabled() ? ThemeColors.LinkText : ThemeColors.ContentDisabledText);
  CFont* font = GetFont();
  CFont* old = font ? dc.SelectObject(font) : nullptr;
  CString text;
  GetWindowText(text);
  CRect measured(0, 0, 0, 0);
  // DT_CALCRECT only grows the rectangle to the size of the text and draws nothing. The fill and
  // the drawing below then touch just that box, not the whole control.
  dc.DrawText(text, &measured, format | DT_CALCRECT);
  if (HBRUSH brush = ParentDialogBrush(m_hWnd, dc.GetSafeHdc())) ::FillRect(dc.GetSafeHdc(), &measured, brush);
  // ParentDialogBrush was handed this DC, so colour and mode are set again and the text does not
  // depend on the state it leaves behind.
  dc.SetTextColor(IsWindowEnabled() ? ThemeColors.LinkText : ThemeColors.ContentDisabledText);
  dc.SetBkMode(TRANSPARENT);
  dc.DrawText(text, &measured, format);
  if (old) dc.SelectObject(old);
}

BOOL CQMVThemeStaticLink::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }

HBRUSH CQMVThemeStaticLink::CtlColor(CDC* dc, UINT type) {
  // With theming on, OnPaint chooses font, colour and background itself, so the underlined font
  // and link colour of the base class are not applied.
  if (IsThemedDrawingOn()) return nullptr;
  return CStaticLink::CtlColor(dc, type);
}

void CQMVThemeStaticLink::OnEnable(BOOL enable) {
  if (!IsThemedDrawingOn()) {
    Default();
    return;
  }
  EnableWithoutRedraw(this, enable);
  // RDW_UPDATENOW paints before returning, so OnPaint picks the link or disabled colour for the
  // new state at once.
  RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CQMVThemeLinkCtrl::PreSubclassWindow() {
  CLinkCtrl::PreSubclassWindow();
  LITEM item{};
  item.mask = LIF_ITEMINDEX | LIF_STATE;
  item.iLink = 0;
  // Lets the first link take its text colour from the DC, which CtlColor sets, instead of the
  // system link colour. Only link index 0 is changed.
  item.state = item.stateMask = LIS_DEFAULTCOLORS;
  SetItem(&item);
}

HBRUSH CQMVThemeLinkCtrl::CtlColor(CDC* dc, UINT) {
  dc->SetTextColor(ThemeColors.Text);
  return nullptr;
}

// ---- Status label ----

CStatusLabel::CStatusLabel(const WindowDpiScale& scale, bool rightAligned, bool ellipsis)
    : m_rightAligned(rightAligned), m_ellipsis(ellipsis) {
  ScaleFont(scale);
}

void CStatusLabel::ScaleFont(const WindowDpiScale& scale) {
  // The old font must be released first, because CreateFontIndirect needs an empty CFont. That is
  // what makes this callable again after a DPI change.
  m_font.DeleteObject();
  LOGFONTW font{};
  GetStatusFont(&font);
  // Rescales from the system DPI to the window's DPI: a height of -12 at 96 becomes -18 at 144.
  // The sign survives, so character height stays character height.
  font.lfHeight = MulDiv(font.lfHeight, scale.dpiY, scale.systemDpiY);
  m_font.CreateFontIndirect(&font);
}

// DrawItem covers the whole client area, text box and surroundings, so erasing first would only
// add flicker.
BOOL CStatusLabel::OnEraseBkgnd(CDC*) { return TRUE; }

BOOL CStatusLabel::PreTranslateMessage(MSG* message) {
  if (message->message == WM_LBUTTONDOWN && message->hwnd == m_hWnd) {
    if (CWnd* parent = GetParent()) {
      // The coordinates are signed 16-bit values, hence the casts through short; they are then
      // mapped so that the parent sees the press as if it had happened on itself.
      CPoint point(static_cast<short>(LOWORD(message->lParam)), static_cast<short>(HIWORD(message->lParam)));
      MapWindowPoints(parent, &point, 1);
      parent->SendMessage(WM_LBUTTONDOWN, message->wParam, MAKELPARAM(point.x, point.y));
    }
  }
  return CStatic::PreTranslateMessage(message);
}

// Measures the text, places its box, draws it, then fills the rest in black. Excluding the box
// from the clip region before the fill means no pixel is painted twice, which avoids flicker.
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
  // The measured box starts at the left edge, so moving it by the free width aligns it right: a 40
  // pixel text in a 100 pixel label shifts by 60.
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
  // The pixels live inside the bitmap, so this pointer is dead once the bitmap is deleted and must
  // be cleared with it.
  m_snapshotBits = nullptr;
  m_snapshotRect.SetRectEmpty();
}

void CDragRectWnd::FreeOutline() {
  if (m_outlineDc) {
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    // The null checks let ShowDragRect call this on a half-built outline too.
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
  // A negative height makes the rows run from top to bottom, so pixel (x, y) is at y * width + x.
  // At 32 bits per pixel the rows have no padding.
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
  // Returning TRUE keeps the enumeration going, so a monitor that cannot be read leaves only its
  // own part of the snapshot uncopied.
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  HDC display = CreateDCW(L"DISPLAY", info.szDevice, nullptr, nullptr);
  if (!display) return TRUE;
  const RECT& r = info.rcMonitor;
  // Monitor positions can be negative, so they are taken relative to the virtual screen: a monitor
  // at -1920 on a virtual screen starting at -1920 lands in column 0.
  BitBlt(target->memory, r.left - target->virtualScreen.left, r.top - target->virtualScreen.top, r.right - r.left,
         r.bottom - r.top, display, 0, 0, SRCCOPY);
  DeleteDC(display);
  return TRUE;
}

}  // namespace

// Creates the window if there is none and takes a new screen snapshot. It fails only when the
// window cannot be created; without a snapshot it still returns true, because ShowDragRect can
// paint plain black and white instead.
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
  // The bitmap must leave the temporary DC before that DC is deleted; it lives on as m_snapshot
  // and is read through m_snapshotBits.
  SelectObject(memory, old);
  DeleteDC(memory);
  m_snapshotRect = screen;
  return true;
}

// Shows or moves the outline. The snapshot is taken only when no window exists yet, so it never
// contains the outline itself, and later calls in the same drag reuse it. An empty rectangle hides
// the window but keeps the snapshot.
void CDragRectWnd::ShowDragRect(const CRect& rect, CSize thickness, bool solid) {
  if (!m_hWnd && !CreateWindowIfNeeded()) return;
  if (rect.Width() <= 0 || rect.Height() <= 0) {
    ShowWindow(SW_HIDE);
    return;
  }
  if (m_outline && m_outlineSize == rect.Size()) {
    if (m_outlineThickness != thickness) {
      // With an unchanged size the bitmap is reused. A new thickness needs a clear first, since a
      // thinner border would leave pixels of the thicker one behind; an unchanged thickness
      // repaints exactly the same positions.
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
    // The checkerboard follows screen coordinates, not the rectangle, so the pattern stays still
    // while the outline moves. At (3, 4), 3 ^ 4 is 7, which is odd, so the pixel is inverted; at
    // (3, 5) the result is 6 and it is not.
    const bool invert = solid || ((sx ^ sy) & 1);
    std::uint32_t pixel;
    if (m_snapshotBits && m_snapshotRect.PtInRect(CPoint(sx, sy))) {
      pixel = m_snapshotBits[static_cast<size_t>(sy - m_snapshotRect.top) * m_snapshotRect.Width() +
                             (sx - m_snapshotRect.left)];
      if (invert) pixel ^= 0xFFFFFFu;
      // The XOR flips the three colour bytes only. Alpha is then forced to 255, because the window
      // is blended by per-pixel alpha and the border has to be opaque.
      pixel = (pixel & 0xFFFFFFu) | 0xFF000000u;
    } else {
      pixel = invert ? 0xFFFFFFFFu : 0xFF000000u;
    }
    m_outlineBits[static_cast<size_t>(y) * width + x] = pixel;
  };
  for (int y = 0; y < height; ++y) {
    // A row is painted whole in the top and bottom bands, or when the side bands meet. The last
    // test also keeps the side loops in range: with width 3 and cx 5, the right-hand loop would
    // start at -2.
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
  // The constant alpha of 255 adds no fading, so the alpha stored in each pixel alone decides what
  // is visible.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ::UpdateLayeredWindow(m_hWnd, nullptr, &position, &size, m_outlineDc, &source, 0, &blend, ULW_ALPHA);
  // Shown only after the content has been set, so the previous outline does not flash up, and
  // without activation, so focus stays where the drag began.
  SetWindowPos(&wndTopMost, rect.left, rect.top, width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

// Destroying the window, rather than hiding it, is what makes the next ShowDragRect take a fresh
// snapshot.
void CDragRectWnd::HideDragRect() {
  FreeOutline();
  FreeSnapshot();
  if (m_hWnd) DestroyWindow();
}

std::uint32_t CDragRectWnd::OutlinePixel(int x, int y) const {
  // Returns 0 outside the bitmap and when there is no outline. Border pixels always carry alpha
  // 255, so they cannot be mistaken for it.
  if (!m_outlineBits || x < 0 || y < 0 || x >= m_outlineSize.cx || y >= m_outlineSize.cy) return 0;
  return m_outlineBits[static_cast<size_t>(y) * m_outlineSize.cx + x];
}

// ---- Volume slider ----

namespace {

int MainDpiX() {
  CWnd* main = AfxGetMainWnd();
  const int dpi = main && main->GetSafeHwnd() ? GetWindowDpi(main->GetSafeHwnd()) : 0;
  return dpi ? dpi : GetSystemDpi();
}

int RoundHalfAway(double value) { return static_cast<int>(value < 0 ? value - 0.5 : value + 0.5); }

}  // namespace

CVolumeCtrl::CVolumeCtrl(bool customDrawing) : m_customDrawing(customDrawing) {
  m_themed = ThemeApp().modernTheme != 0;
  m_showPercentage = AppGetProfileInt(L"Settings", L"ShowVolumePercentage", 1) != 0;
}

// The area that stands for the volume range, shared by painting and mouse handling so both agree
// on where a value lies. The classic version takes its width from the trackbar's channel and its
// height from the thumb.
CRect CVolumeCtrl::GetChannelRect() {
  if (m_themed) {
    CRect client;
    GetClientRect(&client);
    // The right margin is 2 pixels at 96 DPI and grows with the main window's DPI: 3 at 144.
    client.right -= 2 * MainDpiX() / 96;
    return client;
  }
  CRect channel, thumb;
  SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(static_cast<RECT*>(&channel)));
  SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(static_cast<RECT*>(&thumb)));
  return CRect(channel.left, thumb.top + 2, channel.right - 2, thumb.bottom - 2);
}

void CVolumeCtrl::SetPosAndNotify(int position) {
  SendMessage(TBM_SETPOS, TRUE, position);
  // Read back because the trackbar limits the position to its range; the parent is told the value
  // really set.
  const int now = static_cast<int>(SendMessage(TBM_GETPOS));
  if (CWnd* parent = GetParent())
    parent->PostMessage(WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, now), reinterpret_cast<LPARAM>(m_hWnd));
  CPoint cursor;
  ::GetCursorPos(&cursor);
  ScreenToClient(&cursor);
  // The thumb may have moved under a resting mouse, so the hot state is worked out again from the
  // current cursor.
  UpdateHot(cursor);
}

void CVolumeCtrl::PageUp() {
  const int page = static_cast<int>(SendMessage(TBM_GETPAGESIZE));
  const int position = GetPos();
  // Goes to the next multiple of the page size: with a page of 5, 52 becomes 55 and 55 becomes 60.
  // The test for a positive page also prevents a division by zero.
  if (page > 0) SetPosAndNotify(position + page - position % page);
}

void CVolumeCtrl::PageDown() {
  const int page = static_cast<int>(SendMessage(TBM_GETPAGESIZE));
  const int position = GetPos();
  if (page <= 0) return;
  // On an exact multiple the remainder is 0, so a full page is taken instead: with a page of 5, 52
  // goes to 50 and 50 goes to 45.
  const int rest = position % page ? position % page : page;
  SetPosAndNotify(position - rest);
}

LRESULT CVolumeCtrl::OnThemeChanged(WPARAM, LPARAM) {
  m_themed = ThemeApp().modernTheme != 0;
  HWND tip = reinterpret_cast<HWND>(SendMessage(TBM_GETTOOLTIPS));
  if (m_themed) {
    // The handle test prevents subclassing twice when the theme message arrives again while the
    // themed look is already on.
    if (tip && !m_toolTip.GetSafeHwnd()) m_toolTip.SubclassWindow(tip);
  } else if (m_toolTip.GetSafeHwnd()) {
    m_toolTip.UnsubclassWindow();
  }
  Invalidate();
  return 0;
}

void CVolumeCtrl::UpdateHot(CPoint point) {
  CRect thumb;
  SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(static_cast<RECT*>(&thumb)));
  const bool hot = thumb.PtInRect(point) != FALSE;
  if (hot == m_hot) return;
  m_hot = hot;
  // The TRUE flag makes the trackbar redraw, which is how the classic look shows the new hot
  // state. It also sets the upper end of the range to 100 each time.
  if (!m_themed) SendMessage(TBM_SETRANGEMAX, TRUE, 100);
}

void CVolumeCtrl::OnCustomDraw(tagNMHDR* header, LRESULT* result) {
  *result = CDRF_DODEFAULT;
  if (!m_customDrawing) return;
  auto* draw = reinterpret_cast<NMCUSTOMDRAW*>(header);
  draw->uItemState &= ~static_cast<UINT>(CDIS_FOCUS);
  if (draw->dwDrawStage == CDDS_PREPAINT) {
    *result = CDRF_NOTIFYITEMDRAW;
    return;
  }
  if (draw->dwDrawStage != CDDS_ITEMPREPAINT) return;
  CDC* dc = CDC::FromHandle(draw->hdc);
  if (draw->dwItemSpec == TBCD_CHANNEL) {
    if (m_themed) {
      CRect client;
      GetClientRect(&client);
      dc->FillSolidRect(&client, ThemeColors.ToolBarBackground);
      int dpi = GetWindowDpi(m_hWnd);
      if (!dpi) dpi = GetSystemDpi();
      CRect channel = GetChannelRect();
      channel.DeflateRect(0, 6 * dpi / 96);
      dc->FillSolidRect(&channel, ThemeColors.ScrollTrack);
      DrawFrameRect(dc, channel, ThemeColors.BlackFrame);
    } else {
      const CRect channel = GetChannelRect();
      CPen light(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
      CPen shadow(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
      CPen* old = dc->SelectObject(&light);
      // Classic wedge: highlight lines run down the right side and along the bottom, then a shadow
      // line climbs from the bottom left to the top right.
      dc->MoveTo(channel.right, channel.top);
      dc->LineTo(channel.right, channel.bottom);
      dc->LineTo(channel.left, channel.bottom);
      dc->SelectObject(&shadow);
      dc->LineTo(channel.right, channel.top);
      dc->SelectObject(old);
    }
    *result = CDRF_SKIPDEFAULT;
  } else if (draw->dwItemSpec == TBCD_THUMB) {
    CRect rect(draw->rc);
    rect.bottom -= 1;
    CRect face = rect;
    face.right -= 1;
    if (m_themed) {
      dc->FillSolidRect(&face, m_dragging ? ThemeColors.ScrollThumbPressed
                               : m_hot     ? ThemeColors.ScrollThumbHot
                                           : ThemeColors.ScrollThumb);
      DrawFrameRect(dc, face, ThemeColors.BlackFrame);
    } else {
      dc->Draw3dRect(&face, ::GetSysColor(COLOR_BTNHIGHLIGHT), RGB(0, 0, 0));
      face.DeflateRect(1, 1);
      dc->Draw3dRect(&face, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
      face.DeflateRect(1, 1);
      dc->FillSolidRect(&face, ::GetSysColor(COLOR_BTNFACE));
      dc->SetPixel(rect.left + 7, rect.top - 1, ::GetSysColor(COLOR_BTNFACE));
    }
    *result = CDRF_SKIPDEFAULT;
  }
}

// Draws the themed slider in a memory bitmap and copies it over in one step, so no half-drawn
// state shows.
void CVolumeCtrl::OnPaint() {
  if (!ThemedPainting()) {
    Default();
    return;
  }
  CPaintDC paint(this);
  CRect client;
  GetClientRect(&client);
  CDC dc;
  CBitmap bitmap;
  dc.CreateCompatibleDC(&paint);
  bitmap.CreateCompatibleBitmap(&paint, client.Width(), client.Height());
  CBitmap* oldBitmap = dc.SelectObject(&bitmap);
  dc.FillSolidRect(&client, ThemeColors.ToolBarBackground);
  const CRect channel = GetChannelRect();
  // The played part as a share of 100: position 25 on a 198 pixel channel gives 49.5, rounded to
  // 50.
  const int played = RoundHalfAway(GetPos() * channel.Width() / 100.0);
  dc.FillSolidRect(channel.left, channel.top, played, channel.Height(), ThemeColors.SeekBarPlayed);
  if (channel.left + played < channel.right)
    dc.FillSolidRect(channel.left + played, channel.top, channel.Width() - played, channel.Height(), ThemeColors.ScrollTrack);
  DrawFrameRect(&dc, channel, ThemeColors.BlackFrame);
  if (m_showPercentage) {
    CString text;
    text.Format(L"%d%%", GetPos());
    LOGFONTW logFont{};
    logFont.lfHeight = channel.Height();
    logFont.lfQuality = CLEARTYPE_QUALITY;
    wcscpy(logFont.lfFaceName, L"Calibri");
    CFont font;
    font.CreateFontIndirect(&logFont);
    CFont* oldFont = dc.SelectObject(&font);
    dc.SetTextColor(ThemeColors.Text);
    dc.SetBkMode(TRANSPARENT);
    int ascent = 0, descent = 0;
    // Each FIXED holds its fraction before its whole part, so {0, 1} is 1.0 and this is the
    // identity matrix.
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    for (int i = 0; i < text.GetLength(); ++i) {
      GLYPHMETRICS metrics{};
      if (::GetGlyphOutlineW(dc.GetSafeHdc(), text[i], GGO_METRICS, &metrics, 0, nullptr, &identity) == GDI_ERROR)
        continue;
      // Collects the highest and lowest ink of the characters actually shown. Centring by font
      // height would include empty space above and below the digits.
      ascent = std::max<int>(ascent, metrics.gmptGlyphOrigin.y);
      descent = std::max<int>(descent, static_cast<int>(metrics.gmBlackBoxY) - metrics.gmptGlyphOrigin.y);
    }
    const int ink = ascent + descent;
    CRect textRect = channel;
    // If no glyph could be measured, or the ink is taller than the channel, normal vertical
    // centring is used.
    if (ink < 1 || ink > channel.Height()) {
      dc.DrawText(text, &textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    } else {
      TEXTMETRICW tm{};
      dc.GetTextMetrics(&tm);
      // DrawText puts the baseline tmAscent below the top of the rectangle, so that is subtracted
      // to centre the ink. With a channel of 20, an ascent of 14 and no descent, the baseline
      // lands 17 pixels below the channel top.
      textRect.top = channel.top + (channel.Height() - ink) / 2 + ascent - tm.tmAscent;
      textRect.bottom = textRect.top + tm.tmHeight;
      dc.DrawText(text, &textRect, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    dc.SelectObject(oldFont);
  }
  paint.BitBlt(0, 0, client.Width(), client.Height(), &dc, 0, 0, SRCCOPY);
  // The bitmap is declared after the DC and so is destroyed first; it must be out of the DC by
  // then.
  dc.SelectObject(oldBitmap);
}

BOOL CVolumeCtrl::OnEraseBkgnd(CDC*) {
  if (ThemedPainting()) return TRUE;
  return static_cast<BOOL>(Default());
}

// Maps the mouse to a position, with the ends of the range outside the channel. On a 200 pixel
// channel with range 0 to 100, offset 51 gives 25.5, rounded to 26. The point is clamped as well,
// so the tooltip stops at the channel's ends.
void CVolumeCtrl::UpdateDrag(CPoint point) {
  const CRect channel = GetChannelRect();
  const int low = GetRangeMin(), high = GetRangeMax();
  int position;
  if (point.x < channel.left) {
    position = low;
    point.x = channel.left;
  } else if (point.x >= channel.right) {
    position = high;
    point.x = channel.right;
  } else {
    position = low + RoundHalfAway(static_cast<double>(point.x - channel.left) * (high - low) / channel.Width());
  }
  SetPosAndNotify(position);
  if (m_toolTip.GetSafeHwnd()) {
    CPoint screen(point.x, channel.top);
    ClientToScreen(&screen);
    CRect tip;
    m_toolTip.GetWindowRect(&tip);
    // Placed its own height above the channel, so it does not cover the bar.
    m_toolTip.SendMessage(TTM_TRACKPOSITION, 0, MAKELPARAM(screen.x, screen.y - tip.Height()));
  }
  RedrawWindow(nullptr, nullptr, RDW_INVALIDATE);
}

void CVolumeCtrl::OnLButtonDown(UINT, CPoint point) {
  const CRect channel = GetChannelRect();
  if (channel.IsRectEmpty()) return;
  // The classic look measures from slightly inside the channel, 3 pixels on the left and 4 on the
  // right, so the ends are reached before its edges.
  const int left = m_themed ? channel.left : channel.left + 3;
  const int right = m_themed ? channel.right : channel.right - 4;
  const int width = right - left;
  const int low = GetRangeMin(), high = GetRangeMax();
  if (low < high && width > 0) {
    int position;
    if (point.x < left)
      position = low;
    else if (point.x >= right)
      position = high;
    else if (m_themed)
      position = low + RoundHalfAway(static_cast<double>(high - low) * (point.x - left) / width);
    else
      position = low + ((width / 2) + (high - low) * (point.x - left)) / width;
    SetPosAndNotify(position);
  }
  m_dragging = true;
  if (m_themed) {
    if (m_toolTip.GetSafeHwnd()) {
      TTTOOLINFOW info{};
      info.cbSize = sizeof(info);
      info.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE;
      info.hwnd = m_hWnd;
      info.uId = reinterpret_cast<UINT_PTR>(m_hWnd);
      // The callback value makes the tooltip ask for its text, which OnNeedText answers with the
      // current position.
      info.lpszText = LPSTR_TEXTCALLBACKW;
      m_toolTip.SendMessage(TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&info));
    }
    UpdateDrag(point);
    // With the capture held, moves and the button release still arrive when the mouse leaves the
    // slider.
    SetCapture();
    return;
  }
  // Forces the classic redraw with the dragging state set, then leaves the rest of the press to
  // the trackbar.
  SendMessage(TBM_SETRANGEMAX, TRUE, 100);
  Default();
}

void CVolumeCtrl::OnMouseMove(UINT, CPoint point) {
  // A leave request works only once, so it is renewed on each move; OnMouseLeave depends on it to
  // clear the hot state.
  TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, 0};
  ::TrackMouseEvent(&track);
  UpdateHot(point);
  if (m_themed && m_dragging) {
    UpdateDrag(point);
    return;
  }
  Default();
}

void CVolumeCtrl::OnLButtonUp(UINT, CPoint point) {
  if (m_themed) {
    if (m_dragging) ReleaseCapture();
    m_dragging = false;
    if (m_toolTip.GetSafeHwnd()) {
      TTTOOLINFOW info{};
      info.cbSize = sizeof(info);
      // Window and ID must match those used in OnLButtonDown, since they tell the tooltip which
      // tool to stop tracking.
      info.hwnd = m_hWnd;
      info.uId = reinterpret_cast<UINT_PTR>(m_hWnd);
      m_toolTip.SendMessage(TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&info));
    }
    return;
  }
  m_dragging = false;
  SendMessage(TBM_SETRANGEMAX, TRUE, 100);
  UpdateHot(point);
  Default();
}

void CVolumeCtrl::OnMouseLeave() {
  // A point with negative coordinates lies outside the thumb, so this switches the hot state off.
  UpdateHot(CPoint(-2, -1));
  Default();
}

// Only the direction counts: one message moves one page step, however large the delta.
BOOL CVolumeCtrl::OnMouseWheel(UINT, short delta, CPoint) {
  if (delta > 0)
    PageUp();
  else if (delta < 0)
    PageDown();
  else
    return FALSE;
  return TRUE;
}

void CVolumeCtrl::OnSetFocus(CWnd*) {
  Default();
  // Hands the focus on to the main window after the trackbar has handled the message, so key
  // presses go there and not to the slider.
  if (CWnd* main = AfxGetMainWnd()) main->SetFocus();
}

// Receives the WM_HSCROLL the parent reflects back, both from SetPosAndNotify and from the
// trackbar itself, and saves the volume. An owner other than the parent gets a copy of the
// message, as it would not see it otherwise.
void CVolumeCtrl::HScroll(UINT code, UINT position) {
  const int volume = static_cast<int>(SendMessage(TBM_GETPOS));
  const int before = AppGetProfileInt(L"Settings", L"Volume", 100);
  AppWriteProfileInt(L"Settings", L"Volume", volume);
  CWnd* owner = GetOwner();
  if (owner && owner != GetParent())
    owner->PostMessage(WM_HSCROLL, MAKEWPARAM(code, position), reinterpret_cast<LPARAM>(m_hWnd));
  // Compared with the stored setting, not an earlier slider position, so messages that repeat the
  // saved volume cause no repaint.
  if (volume != before) {
    const CRect channel = GetChannelRect();
    InvalidateRect(&channel);
  }
}

BOOL CVolumeCtrl::OnSetCursor(CWnd*, UINT, UINT) {
  ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
  return TRUE;
}

BOOL CVolumeCtrl::OnNeedText(UINT, tagNMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
  // The limit of 80 is the size of szText in characters, including the terminating null.
  std::swprintf(info->szText, 80, L"%d%%", GetPos());
  *result = 0;
  return TRUE;
}
