// Message boxes: dialogs built from the message, its buttons and its icon,
// answered by the answer script when nobody could answer them.
#include <algorithm>
#include <vector>

#include "platform/base/winbase.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/user/dialogs/DialogInternal.h"
#include "platform/user/dialogs/DialogTemplateWriter.h"
#include "platform/user/dialogs/answers.h"

using qmv::platform::user::AnswerKind;
using qmv::platform::user::AnswerQuery;

namespace {

struct ButtonSpec {
  int id;
  const wchar_t* label;
  const wchar_t* name;  // as the answer script names it
};

constexpr ButtonSpec kOk{IDOK, L"OK", L"ok"};
constexpr ButtonSpec kCancel{IDCANCEL, L"Cancel", L"cancel"};
constexpr ButtonSpec kAbort{IDABORT, L"&Abort", L"abort"};
constexpr ButtonSpec kRetry{IDRETRY, L"&Retry", L"retry"};
constexpr ButtonSpec kIgnore{IDIGNORE, L"&Ignore", L"ignore"};
constexpr ButtonSpec kYes{IDYES, L"&Yes", L"yes"};
constexpr ButtonSpec kNo{IDNO, L"&No", L"no"};
constexpr ButtonSpec kTryAgain{IDTRYAGAIN, L"&Try Again", L"tryagain"};
constexpr ButtonSpec kContinue{IDCONTINUE, L"&Continue", L"continue"};
constexpr ButtonSpec kHelp{IDHELP, L"Help", L"help"};

constexpr int kTextId = 0xFFFF;
constexpr int kIconId = 20;

// Replaces `out` with the buttons in display order, which is also the order the default index
// counts in. An unknown type returns false and leaves `out` as it was.
bool ButtonsFor(UINT type, std::vector<ButtonSpec>& out) {
  switch (type & MB_TYPEMASK) {
    case MB_OK:
      out = {kOk};
      break;
    case MB_OKCANCEL:
      out = {kOk, kCancel};
      break;
    case MB_ABORTRETRYIGNORE:
      out = {kAbort, kRetry, kIgnore};
      break;
    case MB_YESNOCANCEL:
      out = {kYes, kNo, kCancel};
      break;
    case MB_YESNO:
      out = {kYes, kNo};
      break;
    case MB_RETRYCANCEL:
      out = {kRetry, kCancel};
      break;
    case MB_CANCELTRYCONTINUE:
      out = {kCancel, kTryAgain, kContinue};
      break;
    default:
      return false;
  }
  // Help goes last, so it does not shift the index of the other buttons.
  if (type & MB_HELP) out.push_back(kHelp);
  return true;
}

// Gives the ordinal of a predefined icon, to be loaded with a null instance, or null when the
// style asks for none of the four.
LPCWSTR IconFor(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      return MAKEINTRESOURCEW(32513);
    case MB_ICONQUESTION:
      return MAKEINTRESOURCEW(32514);
    case MB_ICONEXCLAMATION:
      return MAKEINTRESOURCEW(32515);
    case MB_ICONASTERISK:
      return MAKEINTRESOURCEW(32516);
    default:
      return nullptr;
  }
}

// The state of one box, owned by the caller's stack frame. The dialog keeps only a pointer to it,
// which holds because the modal loop ends before that frame does. PrepareBox keeps defaultIndex
// within `buttons`.
struct Box {
  MSGBOXPARAMSW params{};
  std::wstring text;
  std::wstring caption;
  std::vector<ButtonSpec> buttons;
  int defaultIndex = 0;
  HBRUSH white = nullptr;
  int bandTop = 0;  // where the button band starts, client pixels
};

// Esc and the close box answer Cancel when the box has it, OK for a box with OK alone.
int CancelAnswer(const Box& box) {
  for (const auto& b : box.buttons) {
    if (b.id == IDCANCEL) return IDCANCEL;
  }
  // The mask ignores MB_HELP, so OK with Help still answers OK. Zero, as for Yes/No, means that
  // Esc has no answer.
  return (box.params.dwStyle & MB_TYPEMASK) == MB_OK ? IDOK : 0;
}

// Converts a length given at 96 DPI, rounding to nearest: 12 at 144 DPI gives 18.
int Scale(int v, UINT dpi) { return MulDiv(v, static_cast<int>(dpi), 96); }

// Measures the text and labels in the dialog's font, derives the client size from them, creates
// the controls and then sizes and places the window. It also sets bandTop, which the background
// painting needs.
void Layout(HWND dialog, Box& box) {
  UINT dpi = GetDpiForWindow(dialog);
  if (!dpi) dpi = 96;
  auto font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  DWORD style = box.params.dwStyle;
  const int margin = Scale(12, dpi);
  const int gap = Scale(8, dpi);
  HICON icon = nullptr;
  // The caller's own icon is tested first, since IconFor has no answer for that style.
  if (style & MB_USERICON)
    icon = LoadIconW(box.params.hInstance, box.params.lpszIcon);
  else if (LPCWSTR id = IconFor(style))
    icon = LoadIconW(nullptr, id);
  // Without an icon, whether not asked for or not loaded, the size is zero and the text starts at
  // the margin.
  const int iconSize = icon ? Scale(32, dpi) : 0;

  HDC dc = GetDC(dialog);
  HGDIOBJ old = SelectObject(dc, font);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // The text may take two thirds of the work area, but at most 520 and at least 200 scaled pixels.
  // At 96 DPI a work area 1920 wide gives 520, one 600 wide gives 400 and one 240 wide gives 200.
  int maxWidth = std::max(Scale(200, dpi), std::min<int>((work.right - work.left) * 2 / 3, Scale(520, dpi)));
  RECT textRect{0, 0, maxWidth, 0};
  // Only measures: the rectangle comes back with the height and width the wrapped text needs. The
  // no-prefix and edit-control flags match the styles of the static below, so that it breaks lines
  // as measured here.
  DrawTextW(dc, box.text.c_str(), static_cast<int>(box.text.size()), &textRect,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS | DT_EDITCONTROL);
  int buttonWidth = Scale(75, dpi);
  // All buttons share one width, that of the widest label plus padding, but no less than 75 scaled
  // pixels.
  for (const auto& b : box.buttons) {
    RECT r{0, 0, 0, 0};
    DrawTextW(dc, b.label, -1, &r, DT_CALCRECT | DT_SINGLELINE);
    buttonWidth = std::max<int>(buttonWidth, r.right + Scale(16, dpi));
  }
  // The old font goes back before the DC is released, so the DC does not keep the dialog's font
  // selected.
  SelectObject(dc, old);
  ReleaseDC(dialog, dc);

  const int buttonHeight = Scale(23, dpi);
  const int count = static_cast<int>(box.buttons.size());
  // Three buttons of 75 with gaps of 8 take 3 * 75 + 2 * 8 = 241 pixels.
  int rowWidth = count * buttonWidth + (count - 1) * gap;
  int textLeft = margin + (icon ? iconSize + margin : 0);
  int contentHeight = std::max<int>(textRect.bottom, iconSize);
  int width = std::max(textLeft + static_cast<int>(textRect.right) + margin, rowWidth + 2 * margin);
  // At 96 DPI a 32-pixel icon beside a single line of text gives a band at 2 * 12 + 32 = 56 and a
  // client height of 56 + 23 + 16 + 4 = 99.
  box.bandTop = margin * 2 + contentHeight;
  int height = box.bandTop + buttonHeight + 2 * gap + Scale(4, dpi);

  if (icon) {
    HWND iconStatic = CreateWindowExW(0, L"Static", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON | SS_REALSIZECONTROL,
                                      margin, margin, iconSize, iconSize, dialog,
                                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kIconId)), nullptr, nullptr);
    SendMessageW(iconStatic, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  }
  // Text shorter than the icon is centred beside it; taller text starts at the margin.
  int textTop = margin + (contentHeight - textRect.bottom) / 2;
  DWORD textStyle = WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_EDITCONTROL | ((style & MB_RIGHT) ? SS_RIGHT : SS_LEFT);
  HWND label = CreateWindowExW((style & MB_RTLREADING) ? WS_EX_RTLREADING : 0, L"Static", box.text.c_str(), textStyle,
                               textLeft, textTop, width - textLeft - margin, textRect.bottom, dialog,
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kTextId)), nullptr, nullptr);
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // The row is aligned to the right margin.
  int x = width - margin - rowWidth;
  // At 96 DPI the button starts 10 pixels into a band of 43, which leaves 10 below its 23.
  int y = box.bandTop + gap + Scale(2, dpi);
  for (int i = 0; i < count; ++i) {
    const ButtonSpec& b = box.buttons[static_cast<size_t>(i)];
    DWORD kind = i == box.defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    // Only the first button has WS_GROUP, so the whole row is one group for the arrow keys.
    HWND button = CreateWindowExW(0, L"Button", b.label, WS_CHILD | WS_VISIBLE | WS_TABSTOP | kind | (i ? 0 : WS_GROUP),
                                  x, y, buttonWidth, buttonHeight, dialog,
                                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(b.id)), nullptr, nullptr);
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    x += buttonWidth + gap;
  }

  // The window around the client area, in the middle of the owner or the work area.
  RECT frame{0, 0, width, height};
  AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE)), dpi);
  int w = frame.right - frame.left, h = frame.bottom - frame.top;
  RECT around = work;
  HWND owner = GetWindow(dialog, GW_OWNER);
  // A hidden or minimised owner has no useful place on screen, so the box is then centred in the
  // work area.
  if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &around);
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires. A box wider than the work area is placed at its left edge.
  int left = std::clamp<int>((around.left + around.right - w) / 2, work.left, std::max<int>(work.left, work.right - w));
  int top = std::clamp<int>((around.top + around.bottom - h) / 2, work.top, std::max<int>(work.top, work.bottom - h));
  SetWindowPos(dialog, nullptr, left, top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Messages can arrive before WM_INITDIALOG has stored the box, so the cases that read it later
// check for null.
INT_PTR CALLBACK BoxProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* box = reinterpret_cast<Box*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      box = reinterpret_cast<Box*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      Layout(dialog, *box);
      // The default button is made known to the dialog manager, for Enter, and given the focus.
      // Returning FALSE then stops the manager from choosing a focus of its own.
      HWND def = GetDlgItem(dialog, box->buttons[static_cast<size_t>(box->defaultIndex)].id);
      SendMessageW(dialog, DM_SETDEFID, static_cast<WPARAM>(GetDlgCtrlID(def)), 0);
      if (box->params.dwStyle & (MB_SETFOREGROUND | MB_SYSTEMMODAL)) SetForegroundWindow(dialog);
      SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(def), TRUE);
      return FALSE;
    }
    case WM_ERASEBKGND: {
      if (!box) return FALSE;
      // The message on the window colour, the buttons on a band of the face colour.
      auto dc = reinterpret_cast<HDC>(wParam);
      RECT client;
      GetClientRect(dialog, &client);
      RECT top = client, band = client;
      top.bottom = band.top = box->bandTop;
      FillRect(dc, &top, GetSysColorBrush(COLOR_WINDOW));
      FillRect(dc, &band, GetSysColorBrush(COLOR_3DFACE));
      // A dialog procedure passes its result through DWLP_MSGRESULT; non-zero says that the
      // background is already erased.
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1);
      return TRUE;
    }
    case WM_CTLCOLORSTATIC:
      // The text and the icon lie on the upper part, so they get the window colour instead of the
      // dialog's face colour.
      if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == kTextId ||
          GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == kIconId) {
        SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
        SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
      }
      return FALSE;
    case WM_COMMAND: {
      // Enter and Esc come from the dialog manager as BN_CLICKED too, so keys and clicks share
      // this path.
      if (!box || HIWORD(wParam) != BN_CLICKED) return FALSE;
      int id = LOWORD(wParam);
      if (id == IDHELP) {
        // Help leaves the box open and asks its owner.
        HWND owner = box->params.hwndOwner;
        if (owner) SendMessageW(owner, WM_HELP, 0, 0);
        return TRUE;
      }
      // Esc or the close box without a Cancel button: an OK box ends with IDOK, while a Yes/No box
      // swallows the command and stays open.
      if (id == IDCANCEL && !GetDlgItem(dialog, IDCANCEL)) {
        int answer = CancelAnswer(*box);
        if (answer) EndDialog(dialog, answer);
        return TRUE;
      }
      // Only an id that the box offers can end it.
      for (const auto& b : box->buttons) {
        if (b.id == id) {
          EndDialog(dialog, id);
          return TRUE;
        }
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// A message box as a dialog: a template with the caption and the font; the
// controls are laid out in pixels when the dialog knows its font and DPI.
int ShowBox(Box& box) {
  // The size in the template is a placeholder that Layout replaces during WM_INITDIALOG.
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  DWORD exStyle = WS_EX_DLGMODALFRAME;
  if (box.params.dwStyle & (MB_TOPMOST | MB_SYSTEMMODAL)) exStyle |= WS_EX_TOPMOST;
  if (box.params.dwStyle & MB_RTLREADING) exStyle |= WS_EX_RTLREADING;
  // The message font (no face, point size 0x7FFF), as the shell's own boxes use.
  qmv::platform::user::dialogs::DialogTemplateWriter writer(style, 0, 0, 100, 50, box.caption, L"", 0x7FFF, true,
                                                            exStyle);
  // Without an owner a task-modal box disables the thread's other windows.
  std::vector<HWND> disabled;
  HWND owner = box.params.hwndOwner;
  if (!owner && (box.params.dwStyle & MB_TASKMODAL)) {
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM list) -> BOOL {
          // Only windows that are enabled now are listed, so one that was already disabled is not
          // enabled by mistake afterwards.
          if (IsWindowVisible(hwnd) && IsWindowEnabled(hwnd))
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&disabled));
    for (HWND h : disabled) EnableWindow(h, FALSE);
  }
  INT_PTR result =
      DialogBoxIndirectParamW(box.params.hInstance, writer.Get(), owner, BoxProc, reinterpret_cast<LPARAM>(&box));
  for (HWND h : disabled) {
    // A listed window may have been destroyed while the box was open.
    if (IsWindow(h)) EnableWindow(h, TRUE);
  }
  // Both failure results of the dialog call, 0 and -1, become 0.
  return result > 0 ? static_cast<int>(result) : 0;
}

// The answer script's button for the box, or 0 when the box is to be shown.
int ScriptedAnswer(const AnswerQuery& query, const Box& box) {
  const qmv::platform::user::Answer answer = qmv::platform::user::FindAnswer(query);
  const ButtonSpec& fallback = box.buttons[static_cast<size_t>(box.defaultIndex)];
  if (answer.found && !answer.show) {
    // The word "default" is tried before the button names, so a value that fits both picks the
    // default button.
    if (qmv::platform::user::MatchesPattern(L"default", answer.value)) {
      qmv::platform::user::RecordAnswer(query, fallback.name, "rule");
      return fallback.id;
    }
    for (const auto& b : box.buttons) {
      // Help is skipped because it answers nothing: in a shown box it leaves the dialog open.
      if (b.id != IDHELP && qmv::platform::user::MatchesPattern(b.name, answer.value)) {
        qmv::platform::user::RecordAnswer(query, b.name, "rule");
        return b.id;
      }
    }
    // An answer the box does not offer: the default button, and say so.
    qmv::platform::user::RecordAnswer(query, std::wstring(fallback.name) + L" (not " + answer.value + L")", "default");
    return fallback.id;
  }
  // A rule that says to show the box passes both tests and reaches the 0 below, even when nobody
  // is there to ask.
  if (!answer.found && qmv::platform::user::NobodyToAsk()) {
    qmv::platform::user::RecordAnswer(query, fallback.name, "default");
    return fallback.id;
  }
  return 0;
}

// Fills the box's buttons and default from its style; false for a style
// that names no button set.
bool PrepareBox(Box& box, UINT style) {
  if (!ButtonsFor(style, box.buttons)) return false;
  // The default button is a number in bits 8 to 11: MB_DEFBUTTON3 is 0x200, which gives index 2. A
  // Yes/No box has only indexes 0 and 1, so it falls back to the first button.
  const size_t def = (style & MB_DEFMASK) >> 8;
  box.defaultIndex = def < box.buttons.size() ? static_cast<int>(def) : 0;
  return true;
}

}  // namespace

// Validates, then asks the answer script, and only then creates a window. Returns the id of the
// chosen button, or 0 on failure, with the last error set here for bad parameters or an unknown
// style.
int MessageBoxIndirectW(LPCMSGBOXPARAMSW params) {
  if (!params || params->cbSize != sizeof(MSGBOXPARAMSW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Box box;
  box.params = *params;
  if (!PrepareBox(box, params->dwStyle)) {
    SetLastError(ERROR_INVALID_MSGBOX_STYLE);
    return 0;
  }
  box.text = params->lpszText ? params->lpszText : L"";
  box.caption = params->lpszCaption ? params->lpszCaption : L"Error";

  const AnswerQuery query{AnswerKind::kMessageBox, box.caption, box.text};
  // A non-zero id settles the box without a window; ScriptedAnswer has recorded it already.
  if (const int scripted = ScriptedAnswer(query, box)) return scripted;
  int result = ShowBox(box);
  // A failed box returns 0, which is no button's id, so nothing is recorded for it.
  for (const auto& b : box.buttons) {
    if (b.id == result) qmv::platform::user::RecordAnswer(query, b.name, "user");
  }
  return result;
}

int MessageBoxExW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, WORD languageId) {
  // Zeroed first, so the instance and icon name stay null.
  MSGBOXPARAMSW params{};
  params.cbSize = sizeof params;
  params.hwndOwner = owner;
  params.lpszText = text;
  params.lpszCaption = caption;
  params.dwStyle = type;
  params.dwLanguageId = languageId;
  return MessageBoxIndirectW(&params);
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  return MessageBoxExW(owner, text, caption, type, 0);
}

BOOL MessageBeep(UINT) {
  // The beep is heard by no one: sound is the audio layer's and a beep is not worth a device.
  return TRUE;
}

namespace qmv::platform::user {

// Runs the script's decision for a box without showing one, and records it as MessageBoxIndirectW
// would. Zero means either an unknown button set or a box that is to be shown. Null strings count
// as empty.
int ScriptedMessageBoxAnswer(const wchar_t* caption, const wchar_t* text, unsigned int style) {
  Box box;
  if (!PrepareBox(box, style)) return 0;
  return ScriptedAnswer(AnswerQuery{AnswerKind::kMessageBox, caption ? caption : L"", text ? text : L""}, box);
}

}  // namespace qmv::platform::user
