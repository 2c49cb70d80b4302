/*
 * Gives edit controls their themed frame, context menu and font, and gives the in-place list
 * editor its colours and fixed left edge. The context menu is the longest path: the edit loads
 * Windows' own menu, sets its items from the current selection and style, tracks it, then carries
 * out the chosen command itself. While it is tracked, the menu object sits in one process-wide
 * slot, where the edit's draw and measure messages find it. Selected text goes back to an input
 * method through ReconvertRecord, which builds the record, and Reconvert, which sends it.
 */
#include "theme/ThemeEdit.h"

#include <cwchar>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/winbase.h"
#include "platform/modules/libloaderapi.h"
#include "platform/resources/resourceapi.h"
#include "platform/text/nls.h"
#include "platform/user/session.h"
#include "platform/user/controls/EditMenu.h"
#include "platform/uxtheme/uxtheme.h"
#include "theme/Dpi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeMenu.h"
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
ON_WM_CONTEXTMENU()
ON_WM_MEASUREITEM()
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

// The standard edit menu's items (comctl32.dll menu 1).
enum : UINT {
  kSelectAll = IDM_EDIT_SELECTALL,
  kUndo = IDM_EDIT_UNDO,
  kCut = IDM_EDIT_CUT,
  kCopy = IDM_EDIT_COPY,
  kPaste = IDM_EDIT_PASTE,
  kDelete = IDM_EDIT_DELETE,
  kReadingOrder = IDM_EDIT_RTLREADING,
  kInsertFirst = IDM_EDIT_INSERTFIRST,
  kInsertLast = IDM_EDIT_INSERTLAST,
  kInsertMenuLast = IDM_EDIT_INSERTLAST + 1,
  kImeOpenClose = 10001,
  kImeReconvert = 10003,
};
// Both bits are set and cleared together, but either one alone counts as right-to-left reading
// when the menu item is checked.
constexpr LONG kReadingBits = WS_EX_RIGHT | WS_EX_RTLREADING;

// One themed context menu at a time; measuring during tracking finds it here.
std::unique_ptr<CQMVThemeMenu>& ContextMenuSlot() {
  // Filled before TrackPopupMenu and emptied right after it, so a non-empty slot means that a menu
  // is open or about to open.
  static std::unique_ptr<CQMVThemeMenu> slot;
  return slot;
}

CString Comctl32String(HMODULE comctl, UINT id) {
  // The zeroed buffer yields an empty string when the resource cannot be loaded; longer texts are
  // cut to 127 characters.
  WCHAR text[128] = {};
  LoadStringW(comctl, id, text, 128);
  return CString(text);
}

}  // namespace

std::vector<BYTE> ReconvertRecord(const CString& text, DWORD start, DWORD end) {
  const DWORD available = static_cast<DWORD>(text.GetLength());
  // The values are unsigned, so this test must come before the subtraction: an end below start
  // would wrap to a huge length. An empty range passes and gives a record holding only the
  // terminating null.
  if (end < start || end > available) return {};
  const DWORD length = end - start;
  // The header, the characters and their terminating null, in WCHARs of
  // whatever size they are here.
  const DWORD size = static_cast<DWORD>(sizeof(RECONVERTSTRING) + (length + 1) * sizeof(WCHAR));
  // Zero filling supplies the terminating null and leaves the composition and target offsets at 0,
  // so both cover the whole string. For the range 2 to 5 the length is 3, and the buffer is the
  // header plus 4 WCHARs.
  std::vector<BYTE> record(size, 0);
  auto* header = reinterpret_cast<RECONVERTSTRING*>(record.data());
  header->dwSize = size;
  // The lengths count characters, while dwSize and dwStrOffset count bytes.
  header->dwStrLen = length;
  header->dwStrOffset = sizeof(RECONVERTSTRING);
  header->dwCompStrLen = length;
  header->dwTargetStrLen = length;
  std::memcpy(record.data() + sizeof(RECONVERTSTRING), text.GetString() + start, length * sizeof(WCHAR));
  return record;
}

namespace {

// Hands the selected text back to the input method, its window at the
// selection's start.
void Reconvert(HWND edit, HIMC context, const CString& text, DWORD start, DWORD end) {
  std::vector<BYTE> record = ReconvertRecord(text, start, end);
  if (record.empty()) return;
  const DWORD size = static_cast<DWORD>(record.size());
  const LRESULT at = ::SendMessageW(edit, EM_POSFROMCHAR, start, 0);
  COMPOSITIONFORM form{};
  form.dwStyle = CFS_POINT;
  // The message packs two signed 16-bit coordinates. Going through short keeps a character
  // scrolled off to the left or top negative instead of turning it into a large positive position.
  form.ptCurrentPos = {static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
  ImmSetCompositionWindow(context, &form);
  // The query lets the input method adjust the record in place, so the second call must pass the
  // same buffer.
  ImmSetCompositionStringW(context, SCS_QUERYRECONVERTSTRING, record.data(), size, nullptr, 0);
  ImmSetCompositionStringW(context, SCS_SETRECONVERTSTRING, record.data(), size, nullptr, 0);
}

bool UserReadsRightToLeft() {
  DWORD layout = 0;
  // LOCALE_RETURN_NUMBER writes a DWORD into the buffer, whose size is still counted in WCHARs,
  // hence the division. A failed call returns 0 and counts as left to right.
  return GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_IREADINGLAYOUT | LOCALE_RETURN_NUMBER,
                         reinterpret_cast<LPWSTR>(&layout), sizeof(layout) / sizeof(WCHAR)) > 0 &&
         layout == 1;
}

}  // namespace

CQMVThemeMenu* CurrentThemedContextMenu() { return ContextMenuSlot().get(); }

void ApplyExplorerStyleName(HWND window) {
  // The dark test must come first, because CanUseExplorerStyle is also true whenever the dark
  // title bar can be used.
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
  // Insets the text by two pixels on each side, which leaves room for the flat border. Only
  // multiline edits act on EM_SETRECT; single-line ones ignore it.
  format.DeflateRect(2, 2);
  SendMessage(EM_SETRECT, 0, reinterpret_cast<LPARAM>(static_cast<RECT*>(&format)));
  ApplyExplorerStyleName(m_hWnd);
}

LRESULT CQMVThemeEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The scroll bar code sees each message first, and the message still goes on to the edit
  // afterwards.
  if (IsThemedDrawingOn()) HandleNcMouseMessage(m_hWnd, message, wParam, lParam);
  // The framework draws an owner-drawn menu item through its menu object.
  if (message == WM_DRAWITEM && ContextMenuSlot() && ThemeMenuDrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)))
    return TRUE;
  return CEdit::WindowProc(message, wParam, lParam);
}

LRESULT CQMVThemeEdit::OnThemeChanged(WPARAM, LPARAM) {
  CQMVThemeUtil::SetExplorerTheme(m_hWnd);
  return 0;
}

// An edit with scroll bars leaves its non-client area to the scroll bar renderer. Without them a
// one-pixel frame is drawn, and only if the window has a border style.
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
    // A window DC has its origin at the window's corner, so the screen rectangle is moved there:
    // 300..500 across becomes 0..200.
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

// Returns 1 only after filling in the record. Another request, a null record, an edit without
// scroll bars or theming turned off gets 0.
LRESULT CQMVThemeEdit::OnResizeSupport(WPARAM wParam, LPARAM lParam) {
  if (!IsThemedDrawingOn() || !HasScrollBars(m_hWnd) || wParam != kResizeQueryProperties || !lParam) return 0;
  auto* properties = reinterpret_cast<ResizeProperties*>(lParam);
  properties->askClipping = FALSE;
  properties->askRefresh = FALSE;
  return 1;
}

// Runs in a fixed order: take the popup out of the comctl32 menu, read the selection and styles,
// set up the items, track, then act on the returned command. If the menu cannot be loaded or is
// empty, the edit shows its default one.
void CQMVThemeEdit::OnContextMenu(CWnd*, CPoint point) {
  if (!ThemeApp().modernTheme || ThemeApp().nativeMenus) {
    Default();
    return;
  }
  // Focus moves before the selection is read, so whatever the focus change does to the selection
  // is already in start and end.
  if (::GetFocus() != m_hWnd) SetFocus();
  // Windows' own edit menu, from the comctl32.dll the process has loaded.
  HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
  HMENU loaded = comctl ? LoadMenuW(comctl, MAKEINTRESOURCEW(1)) : nullptr;
  HMENU popup = loaded ? ::GetSubMenu(loaded, 0) : nullptr;
  if (!popup || ::GetMenuItemCount(popup) <= 0) {
    if (loaded) ::DestroyMenu(loaded);
    Default();
    return;
  }
  // The themed menu owns the popup from here; the loaded bar goes.
  ::RemoveMenu(loaded, 0, MF_BYPOSITION);
  ::DestroyMenu(loaded);
  // The point (-1, -1) means that the menu was asked for from the keyboard; it then opens at the
  // centre of the client area.
  if (point.x == -1 && point.y == -1) {
    CRect client;
    GetClientRect(&client);
    point = client.CenterPoint();
    ClientToScreen(&point);
  }
  DWORD start = 0, end = 0;
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  if (start > end) std::swap(start, end);
  const DWORD style = GetStyle();
  const bool readOnly = (style & ES_READONLY) != 0, password = (style & ES_PASSWORD) != 0;
  const bool empty = start == end;
  const auto length = static_cast<DWORD>(GetWindowTextLength());
  const LONG reading = static_cast<LONG>(GetExStyle()) & kReadingBits;

  auto& slot = ContextMenuSlot();
  slot = std::make_unique<CQMVThemeMenu>();
  CQMVThemeMenu* menu = slot.get();
  menu->Attach(popup);
  menu->m_noShortcutTexts = true;
  auto enable = [menu](UINT id, bool on) { menu->EnableMenuItem(id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); };
  enable(kUndo, SendMessage(EM_CANUNDO) && !readOnly);
  // A password field offers neither cut nor copy, which would expose its text, but still allows
  // paste and delete.
  enable(kCut, !empty && !password && !readOnly);
  enable(kCopy, !empty && !password);
  enable(kPaste, ::IsClipboardFormatAvailable(CF_UNICODETEXT) && !readOnly);
  enable(kDelete, !empty && !readOnly);
  // Grey when the whole text is selected already. An empty edit falls under the same test, since
  // start, end and length are all 0.
  enable(kSelectAll, !(start == 0 && end == length));
  enable(kReadingOrder, true);
  menu->CheckMenuItem(kReadingOrder, MF_BYCOMMAND | (reading ? MF_CHECKED : MF_UNCHECKED));
  // The item that shows control characters reads the edit's private record,
  // which is not ours to touch: it stays as loaded.
  for (UINT id = kInsertFirst; id <= kInsertMenuLast; ++id) ::EnableMenuItem(popup, id, MF_BYCOMMAND | MF_ENABLED);
  // With an input method: open or close it, and reconvert the selection.
  const HKL layout = GetKeyboardLayout(0);
  // Null without an input method, which also leaves out the two extra items. When set, the context
  // stays held through tracking and must be released on each way out.
  HIMC context = ImmIsIME(layout) ? ImmGetContext(m_hWnd) : nullptr;
  if (context) {
    menu->AppendMenu(MF_STRING, kImeOpenClose,
                     Comctl32String(comctl, ImmGetOpenStatus(context) ? IDS_EDIT_CLOSEIME : IDS_EDIT_OPENIME));
    const DWORD both = SCS_CAP_MAKEREAD | SCS_CAP_SETRECONVERTSTRING;
    const bool reconvert = (ImmGetProperty(layout, IGP_SETCOMPSTR) & both) == both && !empty && !password;
    menu->AppendMenu(MF_STRING | (reconvert ? MF_ENABLED : MF_GRAYED), kImeReconvert,
                     Comctl32String(comctl, IDS_EDIT_RECONVERT));
  }

  // Comes after the last AppendMenu so that the input method items are in the menu when it is
  // themed.
  menu->ThemeMenuItems(false);
  // The choice comes back as the return value and no WM_COMMAND is sent, so the switch below is
  // what carries it out. Dismissing the menu returns 0, which matches no case.
  UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON;
  if (UserReadsRightToLeft()) flags |= TPM_LAYOUTRTL;
  const UINT command = static_cast<UINT>(::TrackPopupMenu(popup, flags, point.x, point.y, 0, m_hWnd, nullptr));
  slot.reset();
  // Tracking runs a message loop, so the window can be destroyed while the menu is open; the
  // command is then dropped.
  if (!::IsWindow(m_hWnd)) {
    if (context) ImmReleaseContext(m_hWnd, context);
    return;
  }

  switch (command) {
    case kSelectAll:
      SendMessage(EM_SETSEL, 0, -1);
      break;
    case kUndo:
    case kCut:
    case kCopy:
    case kPaste:
    case kDelete:
      // These menu ids double as the window messages for the same actions, so the command is sent
      // as it is.
      SendMessage(command, 0, 0);
      break;
    case kReadingOrder: {
      const LONG exStyle = static_cast<LONG>(GetExStyle());
      // The direction follows the state read before the menu opened, which is what the check mark
      // showed; the other style bits are read afresh.
      SetWindowLongW(m_hWnd, GWL_EXSTYLE, reading ? (exStyle & ~kReadingBits) : (exStyle | kReadingBits));
      break;
    }
    case kImeOpenClose:
      if (context) ImmSetOpenStatus(context, !ImmGetOpenStatus(context));
      break;
    case kImeReconvert:
      if (context) {
        CString text;
        GetWindowText(text);
        // The text is read again after the menu closed and may be shorter, so end is clamped. With
        // a selection of 8 to 10 and a new length of 5, end becomes 5, below start;
        // ReconvertRecord returns nothing and no reconversion is sent.
        Reconvert(m_hWnd, context, text, start, std::min<DWORD>(end, static_cast<DWORD>(text.GetLength())));
      }
      break;
    default:
      // The table is indexed by distance from the first id, so kInsertFirst + 3 sends entry 3.
      if (command >= kInsertFirst && command <= kInsertLast)
        SendMessage(WM_CHAR, kEditControlCharacters[command - kInsertFirst]);
      break;
  }
  if (context) ImmReleaseContext(m_hWnd, context);
}

void CQMVThemeEdit::OnMeasureItem(int controlId, LPMEASUREITEMSTRUCT item) {
  // Only menu items are measured here, and only while the slot holds a menu; other requests go to
  // the base class.
  if (item && item->CtlType == ODT_MENU && ContextMenuSlot()) {
    ContextMenuSlot()->MeasureItem(item);
    return;
  }
  CEdit::OnMeasureItem(controlId, item);
}

void CreateMonospaceFont(CQMVThemeEdit* edit, CFont* fallback) {
  if (!edit) return;
  const WPARAM fallbackHandle = reinterpret_cast<WPARAM>(fallback ? fallback->GetSafeHandle() : nullptr);
  if (!ThemeApp().modernTheme) {
    edit->SendMessage(WM_SETFONT, fallbackHandle, TRUE);
    return;
  }
  // The DPI is taken from the edit's own window, else the main window, else the system. A window
  // DPI of 0 leaves the system value.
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
  // A negative height asks for character height rather than cell height. Ten points give -13 at 96
  // DPI and -20 at 144.
  font.lfHeight = -MulDiv(10, dpi, 72);
  font.lfWeight = FW_NORMAL;
  font.lfQuality = CLEARTYPE_QUALITY;
  wcscpy(font.lfFaceName, L"Consolas");
  edit->m_font.DeleteObject();
  // The edit uses the font without owning it, so the CFont is a member and has to outlive that
  // use.
  if (edit->m_font.CreateFontIndirect(&font))
    edit->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(edit->m_font.GetSafeHandle()), TRUE);
  else
    edit->SendMessage(WM_SETFONT, fallbackHandle, TRUE);
}

HBRUSH CQMVThemeInlineEdit::CtlColor(CDC* dc, UINT) {
  if (!ThemeApp().modernTheme) return nullptr;
  dc->SetTextColor(ThemeColors.Text);
  // The background colour fills behind the characters and the returned brush fills the rest, so
  // both need the same colour or the text shows in a box.
  dc->SetBkColor(ThemeColors.ContentBackground);
  return static_cast<HBRUSH>(m_background.GetSafeHandle());
}

void CQMVThemeInlineEdit::OnWindowPosChanged(WINDOWPOS* position) {
  if (m_lockPosition && position && position->x != m_lockedLeft) {
    int width = position->cx;
    if (m_maxWidth != -1 && m_maxWidth < width) width = m_maxWidth;
    // This call raises the same message again, but the nested one finds x at the locked edge and
    // stops there. With a locked left of 40 and a maximum width of 120, a move to 0 with width 300
    // ends at 40, 120 wide.
    SetWindowPos(nullptr, m_lockedLeft, position->y, width, position->cy, SWP_NOZORDER);
  }
  Default();
}

void CQMVThemeInlineEdit::OnPaint() {
  // The edit paints first, since the two one-pixel rings lie inside its client area and would
  // otherwise be painted over.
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

// Swallows the wheel. Default handling would pass it on to the parent, which could scroll while a
// row is being edited.
BOOL CQMVThemeInlineEdit::OnMouseWheel(UINT, short, CPoint) { return TRUE; }
