// The dialog manager's keyboard interface: Tab and arrow navigation, groups,
// Enter and Esc, mnemonics; and the dialog item helpers.
#include <cwctype>
#include <string>
#include <vector>

#include "platform/user/dialogs/DialogInternal.h"

namespace qmv::platform::user::dialogs {
namespace {

DWORD Style(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

// A control's own state counts, not its dialog's: the dialog may still be hidden.
bool Usable(HWND hwnd) { return (Style(hwnd) & (WS_VISIBLE | WS_DISABLED)) == WS_VISIBLE; }

// The dialog's controls in tab order: children in z-order, with the controls
// of child dialogs (WS_EX_CONTROLPARENT) in place of the child dialog itself.
void Flatten(HWND parent, std::vector<HWND>& out) {
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if ((GetWindowLongW(c, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) && Usable(c)) {
      Flatten(c, out);
    } else {
      out.push_back(c);
    }
  }
}

// The control of the dialog that holds `hwnd` (itself, or the ancestor that
// is a direct or flattened child of the dialog).
HWND ControlOf(HWND dialog, HWND hwnd) {
  while (hwnd && hwnd != dialog) {
    HWND parent = GetParent(hwnd);
    if (parent == dialog ||
        (parent && (GetWindowLongW(parent, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) && IsChild(dialog, parent)))
      return hwnd;
    hwnd = parent;
  }
  return nullptr;
}

// A dialog hears WM_NEXTDLGCTL and moves the focus itself (its procedure may
// watch it); any other window that runs the dialog manager's loop would ignore
// the message, so the focus moves here as the dialog's default would move it.
void MoveFocus(HWND dialog, HWND target) {
  if (!target) return;
  if (FindDialog(dialog))
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(target), TRUE);
  else
    FocusControl(dialog, target);
}

void Command(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if (control && !IsWindowEnabled(control)) {
    MessageBeep(0);
    return;
  }
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

WCHAR Mnemonic(const std::wstring& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != L'&') continue;
    if (text[i + 1] == L'&') {
      ++i;
      continue;
    }
    return static_cast<WCHAR>(std::towupper(static_cast<wint_t>(text[i + 1])));
  }
  return 0;
}

std::wstring TextOf(HWND hwnd) {
  wchar_t buffer[256];
  int n = GetWindowTextW(hwnd, buffer, 256);
  return std::wstring(buffer, static_cast<size_t>(n > 0 ? n : 0));
}

bool HasMnemonicText(HWND hwnd, UINT code) {
  if (code & DLGC_HASSETSEL) return false;  // an edit's text is its content
  wchar_t cls[16];
  GetClassNameW(hwnd, cls, 16);
  std::wstring name(cls);
  for (auto& ch : name) ch = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(ch)));
  if (name == L"static") {
    DWORD kind = Style(hwnd) & SS_TYPEMASK;
    return !(Style(hwnd) & SS_NOPREFIX) && kind != SS_ICON && kind != SS_BITMAP && kind != SS_OWNERDRAW;
  }
  if (name == L"button") return (Style(hwnd) & BS_TYPEMASK) != BS_OWNERDRAW;
  return false;
}

// Finds the control whose mnemonic is `ch`, starting after the focus, and acts
// on it: a label moves the focus to the control after it, a button is clicked.
bool DoMnemonic(HWND dialog, HWND focus, WCHAR ch) {
  std::vector<HWND> controls;
  Flatten(dialog, controls);
  if (controls.empty()) return false;
  WCHAR want = static_cast<WCHAR>(std::towupper(static_cast<wint_t>(ch)));
  size_t start = 0;
  for (size_t i = 0; i < controls.size(); ++i) {
    if (controls[i] == focus) start = i + 1;
  }
  for (size_t n = 0; n < controls.size(); ++n) {
    size_t i = (start + n) % controls.size();
    HWND c = controls[i];
    if (!(Style(c) & WS_VISIBLE)) continue;
    UINT code = DialogCode(c);
    if (!HasMnemonicText(c, code) || Mnemonic(TextOf(c)) != want) continue;
    if (!IsWindowEnabled(c)) continue;
    if (code & DLGC_STATIC) {
      // A label or group box gives the focus to the next control that takes it.
      for (size_t k = 1; k < controls.size(); ++k) {
        HWND next = controls[(i + k) % controls.size()];
        if (Usable(next) && !(DialogCode(next) & DLGC_STATIC)) {
          MoveFocus(dialog, next);
          break;
        }
      }
      return true;
    }
    if (code & DLGC_BUTTON) {
      if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) MoveFocus(dialog, c);
      SendMessageW(c, BM_CLICK, 0, 0);
      return true;
    }
    MoveFocus(dialog, c);
    return true;
  }
  return false;
}

}  // namespace
}  // namespace qmv::platform::user::dialogs

using namespace qmv::platform::user::dialogs;

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  if (!IsWindow(dialog)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  std::vector<HWND> controls;
  Flatten(dialog, controls);
  if (controls.empty()) return nullptr;
  auto n = static_cast<long>(controls.size());
  long at = previous ? n : -1;
  for (long i = 0; i < n; ++i) {
    if (controls[static_cast<size_t>(i)] == control) at = i;
  }
  for (long k = 1; k <= n; ++k) {
    long i = ((at + (previous ? -k : k)) % n + n) % n;
    HWND c = controls[static_cast<size_t>(i)];
    if ((Style(c) & WS_TABSTOP) && Usable(c)) return c;
  }
  return control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  if (!IsWindow(dialog)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND parent = control ? GetParent(control) : dialog;
  std::vector<HWND> siblings;
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) siblings.push_back(c);
  if (siblings.empty()) return nullptr;
  size_t at = 0;
  for (size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i] == control) at = i;
  }
  // The group runs from the control with WS_GROUP at or before the control to
  // the one before the next control with WS_GROUP.
  size_t first = at;
  while (first > 0 && !(Style(siblings[first]) & WS_GROUP)) --first;
  size_t last = at;
  while (last + 1 < siblings.size() && !(Style(siblings[last + 1]) & WS_GROUP)) ++last;
  size_t count = last - first + 1;
  for (size_t k = 1; k <= count; ++k) {
    size_t offset = at - first;
    size_t i = first + (previous ? (offset + count - k % count) % count : (offset + k) % count);
    if (Usable(siblings[i])) return siblings[i];
  }
  return control;
}

namespace {

// Keyboard use shows the cues the dialog hid (the focus rectangle, the
// mnemonics' underlines) in every window of it.
void ShowKeyboardCues(HWND dialog, UINT elements) {
  if (SendMessageW(dialog, WM_QUERYUISTATE, 0, 0) & elements)
    SendMessageW(dialog, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, elements), 0);
}

}  // namespace

BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
  if (!dialog || !msg || !IsWindow(dialog)) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  HWND focus = GetFocus();
  if (!focus || (focus != dialog && !IsChild(dialog, focus))) focus = msg->hwnd;

  auto dispatch = [&] {
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
  };

  switch (msg->message) {
    case WM_KEYDOWN: {
      UINT code = DialogCode(msg->hwnd, msg);
      if (code & DLGC_WANTMESSAGE) return dispatch();
      switch (msg->wParam) {
        case VK_TAB:
          if (code & DLGC_WANTTAB) return dispatch();
          ShowKeyboardCues(dialog, UISF_HIDEFOCUS);
          MoveFocus(dialog, GetNextDlgTabItem(dialog, ControlOf(dialog, focus), (GetKeyState(VK_SHIFT) & 0x8000) != 0));
          return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) return dispatch();
          ShowKeyboardCues(dialog, UISF_HIDEFOCUS);
          HWND from = ControlOf(dialog, focus);
          HWND next = GetNextDlgGroupItem(dialog, from, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
          if (next && next != from) {
            MoveFocus(dialog, next);
            // Moving onto an automatic radio button chooses it.
            UINT nextCode = DialogCode(next);
            if ((nextCode & DLGC_RADIOBUTTON) && (Style(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
              SendMessageW(next, BM_CLICK, 0, 0);
          }
          return TRUE;
        }
        case VK_RETURN:
        case VK_EXECUTE: {
          if (code & DLGC_WANTALLKEYS) return dispatch();
          UINT focusCode = DialogCode(focus);
          if ((focusCode & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) && IsWindowEnabled(focus)) {
            Command(dialog, GetDlgCtrlID(focus));
          } else {
            LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
            Command(dialog, HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK);
          }
          return TRUE;
        }
        case VK_ESCAPE:
        case VK_CANCEL:
          if (code & DLGC_WANTALLKEYS) return dispatch();
          Command(dialog, IDCANCEL);
          return TRUE;
        default:
          return dispatch();
      }
    }
    case WM_CHAR: {
      UINT code = DialogCode(msg->hwnd, msg);
      if (code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE)) return dispatch();
      if (msg->wParam == L'\t' || msg->wParam == L'\r' || msg->wParam == 27) return TRUE;
      if (DoMnemonic(dialog, ControlOf(dialog, focus), static_cast<WCHAR>(msg->wParam))) return TRUE;
      return dispatch();
    }
    case WM_SYSKEYDOWN:
      // Alt shows the mnemonics' underlines.
      if (msg->wParam == VK_MENU) ShowKeyboardCues(dialog, UISF_HIDEACCEL);
      return dispatch();
    case WM_SYSCHAR:
      ShowKeyboardCues(dialog, UISF_HIDEACCEL);
      if (DoMnemonic(dialog, ControlOf(dialog, focus), static_cast<WCHAR>(msg->wParam))) return TRUE;
      return dispatch();
    default:
      return dispatch();
  }
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int maxCount) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) {
    if (text && maxCount > 0) text[0] = 0;
    return 0;
  }
  return static_cast<UINT>(
      SendMessageW(item, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(text)));
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<BOOL>(SendMessageW(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text))) : FALSE;
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  wchar_t buffer[64];
  if (!GetDlgItemTextW(dialog, id, buffer, 64) && !GetDlgItem(dialog, id)) return 0;
  const wchar_t* p = buffer;
  while (*p == L' ' || *p == L'\t') ++p;
  bool negative = false;
  if (*p == L'-' && isSigned) {
    negative = true;
    ++p;
  } else if (*p == L'+') {
    ++p;
  }
  if (*p < L'0' || *p > L'9') return 0;
  // Translation stops at the first character that is no digit.
  unsigned long long value = 0;
  for (; *p >= L'0' && *p <= L'9'; ++p) {
    value = value * 10 + static_cast<unsigned>(*p - L'0');
    if (value > 0xFFFFFFFFull) return 0;
  }
  if (isSigned && value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
  if (translated) *translated = TRUE;
  return negative ? static_cast<UINT>(-static_cast<long long>(value)) : static_cast<UINT>(value);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  std::wstring text = isSigned ? std::to_wstring(static_cast<int>(value)) : std::to_wstring(value);
  return SetDlgItemTextW(dialog, id, text.c_str());
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) return FALSE;
  SendMessageW(item, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<UINT>(SendMessageW(item, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  bool any = false;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    int id = GetDlgCtrlID(c);
    if (id < first || id > last) continue;
    SendMessageW(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    any = true;
  }
  return any ? TRUE : FALSE;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessageW(item, msg, wParam, lParam) : 0;
}
