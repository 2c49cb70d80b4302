/*
 * Joins window classes to C++ objects and supplies the behaviour that controls fall back on.
 * RegisterControlClass files a factory under the class name; on WM_NCCREATE the window procedure
 * looks it up, stores the new object in the window's extra bytes and then routes messages to its
 * virtual Proc until WM_NCDESTROY deletes it. A derived Proc can pass what it does not handle to
 * Control::Proc, which wraps Paint in a cached DPI and style. LabelEdit subclasses a child Edit
 * and hands its text to a callback. The factory table and the font cache are shared between
 * threads, each under its own mutex.
 */
#include "platform/comctl/ControlBase.h"

#include <cwctype>
#include <map>
#include <mutex>

#include "platform/base/winbase.h"
#include "platform/user/winuser_dialogs.h"

namespace qmv::platform::comctl {

namespace {

struct ClassRecord {
  ControlFactory make;
};

// Allocated once and not deleted, so the table stays usable while other statics are being
// destroyed. Hold FactoryLock around each use.
std::map<std::wstring, ClassRecord>& Factories() {
  static auto* table = new std::map<std::wstring, ClassRecord>;
  return *table;
}
std::mutex& FactoryLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

LRESULT CALLBACK ControlWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<Control*>(GetWindowLongPtrW(hwnd, 0));
  if (msg == WM_NCCREATE && !self) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    ControlFactory make = nullptr;
    {
      // The lock covers just the lookup. The mutex is not recursive, so a constructor that
      // registered or created another control would deadlock if `make` ran under it.
      std::lock_guard guard(FactoryLock());
      auto it = Factories().find(name);
      if (it != Factories().end()) make = it->second.make;
    }
    // FALSE in answer to WM_NCCREATE makes the window's creation fail.
    if (!make) return FALSE;
    self = make(hwnd, reinterpret_cast<const CREATESTRUCTW*>(lParam));
    SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(self));
  }
  // Messages that arrive before WM_NCCREATE, or while the constructor is still running, find no
  // object and get the default handling.
  if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
  LRESULT result = self->Proc(msg, wParam, lParam);
  if (msg == WM_NCDESTROY) {
    // Cleared before the delete, so a message sent from the destructor goes to DefWindowProcW and
    // not to a half-destroyed object.
    SetWindowLongPtrW(hwnd, 0, 0);
    delete self;
  }
  return result;
}

}  // namespace

Control::Control(HWND hwnd, const wchar_t* themeClass) : m_hwnd(hwnd), m_themeClass(themeClass ? themeClass : L"") {
  ReopenTheme();
}

Control::~Control() {
  if (m_theme) CloseThemeData(m_theme);
}

void Control::ReopenTheme() {
  if (m_theme) CloseThemeData(m_theme);
  // A control without a theme class keeps a null handle, which drawing code tests through Theme()
  // to choose the classic look.
  m_theme = m_themeClass.empty() ? nullptr : OpenThemeData(m_hwnd, m_themeClass.c_str());
}

HWND Control::Parent() const {
  HWND parent = GetParent(m_hwnd);
  return parent ? parent : GetWindow(m_hwnd, GW_OWNER);
}

HFONT Control::Font() const { return m_font ? m_font : DefaultFont(Dpi()); }

UINT Control::Dpi() const {
  if (m_paintDpi) return m_paintDpi;
  UINT dpi = GetDpiForWindow(m_hwnd);
  return dpi ? dpi : 96;
}

// MulDiv rounds to the nearest pixel: 5 becomes 6 at 120 DPI (6.25) and 8 at 144 DPI (7.5).
int Control::Scale(int value) const { return MulDiv(value, static_cast<int>(Dpi()), 96); }

LRESULT Control::Notify(UINT code, NMHDR* header) const {
  header->hwndFrom = m_hwnd;
  header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(m_hwnd));
  header->code = code;
  HWND parent = Parent();
  // Without a parent the answer is 0, the same as from a parent that raises no objection or wants
  // default drawing.
  if (!parent) return 0;
  return SendMessageW(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

LRESULT Control::Notify(UINT code) const {
  NMHDR header{};
  return Notify(code, &header);
}

LRESULT Control::CustomDraw(NMCUSTOMDRAW& draw, DWORD stage, HDC hdc, const RECT& rect, DWORD_PTR item, UINT state,
                            LPARAM itemParam) const {
  draw.dwDrawStage = stage;
  draw.hdc = hdc;
  draw.rc = rect;
  draw.dwItemSpec = item;
  draw.uItemState = state;
  draw.lItemlParam = itemParam;
  return Notify(NM_CUSTOMDRAW, &draw.hdr);
}

int Control::TextHeight() const {
  // Asked for every row drawn and every hit test: measured once per font.
  HFONT font = Font();
  // The cache is keyed by the font handle, so a WM_SETFONT or DPI change that makes Font() return
  // another handle leads to a new measurement.
  if (font == m_heightFont) return m_textHeight;
  HDC dc = GetDC(m_hwnd);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(m_hwnd, dc);
  m_heightFont = font;
  m_textHeight = tm.tmHeight;
  return tm.tmHeight;
}

void Control::SendDrawItem(UINT type, UINT item, UINT state, HDC hdc, const RECT& rect, ULONG_PTR data) const {
  DRAWITEMSTRUCT dis{};
  dis.CtlType = type;
  dis.CtlID = static_cast<UINT>(GetDlgCtrlID(m_hwnd));
  dis.itemID = item;
  dis.itemAction = ODA_DRAWENTIRE;
  dis.itemState = state;
  dis.hwndItem = m_hwnd;
  dis.hDC = hdc;
  dis.rcItem = rect;
  dis.itemData = data;
  SendMessageW(Parent(), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

bool Control::ExplorerLook() const {
  auto names = qmv::platform::uxtheme::GetWindowThemeNames(m_hwnd);
  return Theme() && names.set && !names.appNameNull && !names.appName.empty();
}

HWND LabelEdit::Begin(const RECT& rect, const std::wstring& text, Ended ended) {
  // An edit still open is committed first, so its callback runs before the new one is stored.
  End(true);
  m_edit = CreateWindowExW(0, L"Edit", text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, rect.left,
                           rect.top, std::max<LONG>(rect.right - rect.left, m_owner.Scale(60)), rect.bottom - rect.top,
                           m_owner.Hwnd(), nullptr, nullptr, nullptr);
  if (!m_edit) return nullptr;
  m_ended = std::move(ended);
  SendMessageW(m_edit, WM_SETFONT, reinterpret_cast<WPARAM>(m_owner.Font()), FALSE);
  SendMessageW(m_edit, EM_SETSEL, 0, -1);
  SetWindowSubclass(m_edit, &LabelEdit::Proc, 1, reinterpret_cast<DWORD_PTR>(this));
  SetFocus(m_edit);
  return m_edit;
}

void LabelEdit::End(bool commit) {
  if (!m_edit || m_ending) return;
  m_ending = true;
  HWND edit = m_edit;
  wchar_t buffer[1024] = {};
  GetWindowTextW(edit, buffer, 1024);
  // Destroying a focused Edit sends WM_KILLFOCUS, which would call End again. The cleared handle,
  // the m_ending flag and the removed subclass keep the callback from running twice.
  m_edit = nullptr;
  RemoveWindowSubclass(edit, &LabelEdit::Proc, 1);
  DestroyWindow(edit);
  Ended ended = std::move(m_ended);
  m_ended = nullptr;
  // The text lives in the local buffer, so the callback must copy what it keeps. It must not
  // destroy this LabelEdit either, because m_ending is written afterwards.
  if (ended) ended(commit ? buffer : nullptr);
  m_ending = false;
}

LRESULT CALLBACK LabelEdit::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR ref) {
  auto* self = reinterpret_cast<LabelEdit*>(ref);
  // Without this a dialog would take Enter and Esc for its default and cancel buttons.
  if (msg == WM_GETDLGCODE) return DLGC_WANTALLKEYS | DefSubclassProc(hwnd, msg, wParam, lParam);
  if (msg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
    self->End(wParam == VK_RETURN);
    return 0;
  }
  if (msg == WM_CHAR && (wParam == L'\r' || wParam == 27)) return 0;
  if (msg == WM_KILLFOCUS) {
    // The Edit finishes its own focus handling first, since End destroys the window.
    LRESULT result = DefSubclassProc(hwnd, msg, wParam, lParam);
    self->End(true);
    return result;
  }
  return DefSubclassProc(hwnd, msg, wParam, lParam);
}

// Compares lower-cased characters by code, not by locale rules; a text that is a prefix of the
// other sorts first, so "ab" against "ABC" gives -1.
int CompareNoCase(const std::wstring& a, const std::wstring& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    wint_t x = std::towlower(a[i]), y = std::towlower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

LRESULT Control::Proc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
    case WM_PRINTCLIENT: {
      PAINTSTRUCT ps{};
      HDC hdc = msg == WM_PAINT && !wParam ? BeginPaint(m_hwnd, &ps) : reinterpret_cast<HDC>(wParam);
      UINT outerDpi = m_paintDpi;
      DWORD outerStyle = m_paintStyle;
      // Zero makes Style() and Dpi() ask the window afresh. The style must be read before
      // m_paintDpi is set, because a nonzero DPI makes Style() return the cached value. The outer
      // values are put back afterwards in case paints nest.
      m_paintDpi = 0;
      m_paintStyle = Style();
      m_paintDpi = Dpi();
      HGDIOBJ oldFont = SelectObject(hdc, Font());
      Paint(hdc);
      SelectObject(hdc, oldFont);
      m_paintDpi = outerDpi;
      m_paintStyle = outerStyle;
      if (msg == WM_PAINT && !wParam) EndPaint(m_hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // Paint covers the whole client area
    case WM_SETFONT:
      m_font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam)) Redraw();
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(m_font);
    case WM_SETREDRAW:
      m_redraw = wParam != 0;
      if (m_redraw) Redraw();
      return 0;
    case WM_THEMECHANGED:
      ReopenTheme();
      Redraw();
      return 0;
    case WM_ENABLE:
      Redraw();
      return 0;
    case WM_NOTIFYFORMAT:
      return NFR_UNICODE;
    case CCM_GETVERSION:
      return COMCTL32_VERSION;
    case CCM_SETVERSION:
      return COMCTL32_VERSION;
    case CCM_GETUNICODEFORMAT:
      return TRUE;
    case CCM_SETUNICODEFORMAT:
      return TRUE;
    case CCM_SETWINDOWTHEME:
      // SetWindowTheme sends WM_THEMECHANGED, and that case reopens the handle and redraws.
      SetWindowTheme(m_hwnd, reinterpret_cast<LPCWSTR>(lParam), nullptr);
      return 0;
  }
  return DefWindowProcW(m_hwnd, msg, wParam, lParam);
}

HFONT DefaultFont(UINT dpi) {
  static std::mutex lock;
  static std::map<UINT, HFONT> fonts;
  std::lock_guard guard(lock);
  HFONT& font = fonts[dpi];
  // A DPI seen for the first time gets a null entry here, and a failed creation leaves it null, so
  // the next call tries again.
  if (!font) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi);
    font = CreateFontIndirectW(&metrics.lfMessageFont);
  }
  return font;
}

void RegisterControlClass(const wchar_t* name, ControlFactory make, UINT classStyle, LPCWSTR cursor) {
  {
    std::lock_guard guard(FactoryLock());
    // The first registration of a name wins. The factory is stored before the class exists, so no
    // window of the class can be created without one.
    if (Factories().count(name)) return;
    Factories()[name] = {make};
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = classStyle | CS_GLOBALCLASS;
  wc.lpfnWndProc = ControlWindowProc;
  // Room for the object pointer that ControlWindowProc keeps at offset 0.
  wc.cbWndExtra = sizeof(void*);
  wc.hCursor = LoadCursorW(nullptr, cursor ? cursor : IDC_ARROW);
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
}

void FillSolid(HDC hdc, const RECT& rect, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(hdc, &rect, brush);
  DeleteObject(brush);
}

}  // namespace qmv::platform::comctl
