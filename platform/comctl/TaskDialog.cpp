// Task dialogs: the title, the main instruction over the content beside the
// main icon, and a band of buttons, with the callback told of the dialog's
// life and its clicks. Answered by the answer script when nobody can answer.
#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/base/winbase.h"
#include "platform/comctl/commctrl.h"
#include "platform/modules/libloaderapi.h"
#include "platform/resources/resourceapi.h"
#include "platform/user/dialogs/DialogTemplateWriter.h"
#include "platform/user/dialogs/answers.h"

namespace {

using qmv::platform::user::AnswerKind;
using qmv::platform::user::AnswerQuery;

// Builds and runs a task dialog from a TASKDIALOGCONFIG. TaskDialogIndirect rejects the features
// it does not build, then gathers texts and buttons into a Task and queries the answer script. The
// dialog is shown when the script says so, or when it has no answer and somebody can be asked.
// TaskProc gets the Task through WM_INITDIALOG, where Layout creates the controls and sizes the
// window, and later turns clicks into a callback and EndDialog. The chosen button's id comes back
// through pnButton.
constexpr int kInstructionId = 0xFFF0;
constexpr int kContentId = 0xFFF1;
constexpr int kIconId = 0xFFF2;

struct TaskButton {
  int id;
  std::wstring label;
  std::wstring name;  // as the answer script names it
};

// Lives on TaskDialogIndirect's stack for the whole modal call, so the window can hold a plain
// pointer to it. config stays the caller's; icon, instructionFont and bandTop are filled in only
// when the dialog is shown.
struct Task {
  const TASKDIALOGCONFIG* config = nullptr;
  std::wstring title, instruction, content;
  std::vector<TaskButton> buttons;
  int defaultId = 0;
  bool cancellable = false;
  HICON icon = nullptr;
  HFONT instructionFont = nullptr;
  int bandTop = 0;
};

// A string of the configuration: text, or a string resource of its instance.
std::wstring Text(const Task& task, PCWSTR text) {
  if (!text) return {};
  if (!IS_INTRESOURCE(text)) return text;
  const wchar_t* resource = nullptr;
  // With a buffer length of 0, LoadStringW stores a pointer to the resource itself and returns its
  // length. That text need not end in a null, so the string is built from the length.
  const int length = LoadStringW(task.config->hInstance, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text)),
                                 reinterpret_cast<LPWSTR>(&resource), 0);
  return length > 0 && resource ? std::wstring(resource, static_cast<size_t>(length)) : std::wstring();
}

// Turns a label into the form that answers are matched against: "&Save As" becomes "save as".
std::wstring NameOf(const std::wstring& label) {
  std::wstring name;
  for (wchar_t c : label)
    if (c != L'&') name += static_cast<wchar_t>(towlower(c));
  return name;
}

HICON MainIcon(const TASKDIALOGCONFIG& config) {
  // hMainIcon and pszMainIcon share storage in the structure, so the flag has to be tested before
  // either is read.
  if (config.dwFlags & TDF_USE_HICON_MAIN) return config.hMainIcon;
  const PCWSTR icon = config.pszMainIcon;
  if (!icon) return nullptr;
  if (icon == TD_WARNING_ICON) return LoadIconW(nullptr, IDI_WARNING);
  if (icon == TD_ERROR_ICON) return LoadIconW(nullptr, IDI_ERROR);
  if (icon == TD_INFORMATION_ICON) return LoadIconW(nullptr, IDI_INFORMATION);
  if (icon == TD_SHIELD_ICON) return LoadIconW(nullptr, IDI_SHIELD);
  return LoadIconW(config.hInstance, icon);
}

// With no callback the answer is S_OK, which lets Click close the dialog.
HRESULT Notify(HWND dialog, const Task& task, UINT notification, WPARAM wParam = 0, LPARAM lParam = 0) {
  if (!task.config->pfCallback) return S_OK;
  return task.config->pfCallback(dialog, notification, wParam, lParam, task.config->lpCallbackData);
}

int Scale(int v, UINT dpi) { return MulDiv(v, static_cast<int>(dpi), 96); }

// Measures first, then creates the controls and sizes the window to fit them, once, from
// WM_INITDIALOG. It leaves bandTop for the background painting and instructionFont for
// TaskDialogIndirect to delete after the dialog has gone, since the label uses it until then.
void Layout(HWND dialog, Task& task) {
  UINT dpi = GetDpiForWindow(dialog);
  if (!dpi) dpi = 96;
  auto font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  LOGFONTW big{};
  GetObjectW(font, sizeof big, &big);
  // The factor works for either sign that lfHeight may have: -12 becomes -16.
  big.lfHeight = big.lfHeight * 4 / 3;
  big.lfWeight = FW_BOLD;
  task.instructionFont = CreateFontIndirectW(&big);
  const int margin = Scale(12, dpi), gap = Scale(8, dpi);
  const int iconSize = task.icon ? Scale(32, dpi) : 0;
  const int textLeft = margin + (task.icon ? iconSize + margin : 0);
  // This is where lines wrap, not the final width of the dialog. At 96 dpi a cxWidth of 200 gives
  // 300 pixels, and zero gives 360.
  const int textWidth = task.config->cxWidth
                            ? MulDiv(static_cast<int>(task.config->cxWidth), static_cast<int>(dpi), 96) * 3 / 2
                            : Scale(360, dpi);

  HDC dc = GetDC(dialog);
  auto measure = [&](HFONT f, const std::wstring& text) {
    RECT r{0, 0, textWidth, 0};
    if (text.empty()) return r;
    HGDIOBJ old = SelectObject(dc, f);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    return r;
  };
  const RECT instruction = measure(task.instructionFont, task.instruction);
  const RECT content = measure(font, task.content);
  int buttonWidth = Scale(66, dpi);
  HGDIOBJ old = SelectObject(dc, font);
  // The widest label sets one width for all the buttons. An ampersand marks the access key here
  // and takes no room.
  for (const TaskButton& b : task.buttons) {
    RECT r{0, 0, 0, 0};
    DrawTextW(dc, b.label.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE);
    buttonWidth = std::max<int>(buttonWidth, r.right + Scale(20, dpi));
  }
  SelectObject(dc, old);
  ReleaseDC(dialog, dc);

  const int between = !task.instruction.empty() && !task.content.empty() ? gap : 0;
  const int textHeight = instruction.bottom + between + content.bottom;
  const int count = static_cast<int>(task.buttons.size());
  // count is at least 1, as the caller adds an OK button to an empty list. Three buttons 66 wide
  // with gaps of 8 need 214.
  const int rowWidth = count * buttonWidth + (count - 1) * gap;
  const int width =
      std::max<int>(textLeft + std::max(instruction.right, content.right) + margin, rowWidth + 2 * margin);
  // With a margin of 12, text 50 high and an icon of 32, the band starts at 74. The erase handler
  // splits the background at the same value.
  task.bandTop = 2 * margin + std::max(textHeight, iconSize);
  const int buttonHeight = Scale(23, dpi);
  const int height = task.bandTop + buttonHeight + 2 * gap + Scale(4, dpi);

  if (task.icon) {
    HWND icon = CreateWindowExW(0, L"Static", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON | SS_REALSIZECONTROL, margin,
                                margin, iconSize, iconSize, dialog,
                                reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kIconId)), nullptr, nullptr);
    SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(task.icon), 0);
  }
  int y = margin;
  if (!task.instruction.empty()) {
    HWND label = CreateWindowExW(0, L"Static", task.instruction.c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX, textLeft,
                                 y, width - textLeft - margin, instruction.bottom, dialog,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kInstructionId)), nullptr, nullptr);
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(task.instructionFont), FALSE);
    y += instruction.bottom + between;
  }
  if (!task.content.empty()) {
    HWND label = CreateWindowExW(0, L"Static", task.content.c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX, textLeft, y,
                                 width - textLeft - margin, content.bottom, dialog,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kContentId)), nullptr, nullptr);
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  int x = width - margin - rowWidth;
  const int buttonTop = task.bandTop + gap + Scale(2, dpi);
  for (int i = 0; i < count; ++i) {
    const TaskButton& b = task.buttons[static_cast<size_t>(i)];
    const DWORD kind = b.id == task.defaultId ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    // WS_GROUP on the first button alone puts the row in one group, so the arrow keys move among
    // the buttons.
    HWND button = CreateWindowExW(
        0, L"Button", b.label.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | kind | (i ? 0 : WS_GROUP), x, buttonTop,
        buttonWidth, buttonHeight, dialog, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(b.id)), nullptr, nullptr);
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    x += buttonWidth + gap;
  }

  // width and height describe the client area; caption and borders are added here for the dialog's
  // actual styles and dpi.
  RECT frame{0, 0, width, height};
  AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE)), dpi);
  const int w = frame.right - frame.left, h = frame.bottom - frame.top;
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  RECT around = work;
  HWND owner = GetWindow(dialog, GW_OWNER);
  if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &around);
  // std::clamp needs an upper bound that is not below the lower one. With a work area from 0 to
  // 1000 and a w of 1200 the bare bound would be -200; std::max raises it to 0, so the dialog
  // starts at the left edge.
  const int left =
      std::clamp<int>((around.left + around.right - w) / 2, work.left, std::max<int>(work.left, work.right - w));
  const int top =
      std::clamp<int>((around.top + around.bottom - h) / 2, work.top, std::max<int>(work.top, work.bottom - h));
  SetWindowPos(dialog, nullptr, left, top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool HasButton(const Task& task, int id) {
  return std::any_of(task.buttons.begin(), task.buttons.end(), [&](const TaskButton& b) { return b.id == id; });
}

// A click, from the user or TDM_CLICK_BUTTON: the callback may keep the
// dialog open by answering S_FALSE.
void Click(HWND dialog, const Task& task, int id) {
  if (Notify(dialog, task, TDN_BUTTON_CLICKED, static_cast<WPARAM>(id)) == S_FALSE) return;
  EndDialog(dialog, id);
}

INT_PTR CALLBACK TaskProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG has stored it, and messages do arrive before that, hence the tests
  // below.
  auto* task = reinterpret_cast<Task*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      task = reinterpret_cast<Task*>(lParam);
      // Stored before Layout and the callback run, since both can cause messages that come back
      // here and need the Task.
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      Layout(dialog, *task);
      HWND def = GetDlgItem(dialog, task->defaultId);
      SendMessageW(dialog, DM_SETDEFID, static_cast<WPARAM>(task->defaultId), 0);
      // Moves the focus to the default button; returning FALSE below keeps the dialog manager from
      // choosing another control.
      SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(def), TRUE);
      // The controls exist by now, so the callback can already enable or click buttons by id.
      Notify(dialog, *task, TDN_DIALOG_CONSTRUCTED);
      Notify(dialog, *task, TDN_CREATED);
      return FALSE;
    }
    case WM_DESTROY:
      if (task) Notify(dialog, *task, TDN_DESTROYED);
      return FALSE;
    case WM_ERASEBKGND: {
      if (!task) return FALSE;
      auto dc = reinterpret_cast<HDC>(wParam);
      RECT client, top, band;
      GetClientRect(dialog, &client);
      top = band = client;
      top.bottom = band.top = task->bandTop;
      FillRect(dc, &top, GetSysColorBrush(COLOR_WINDOW));
      FillRect(dc, &band, GetSysColorBrush(COLOR_3DFACE));
      // A dialog procedure hands over its result in DWLP_MSGRESULT; the 1 tells the system that
      // the background is done.
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1);
      return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
      if (id != kInstructionId && id != kContentId && id != kIconId) return FALSE;
      auto dc = reinterpret_cast<HDC>(wParam);
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      // The main instruction in the dark blue of the system's own task dialogs.
      SetTextColor(dc, id == kInstructionId ? RGB(0x00, 0x33, 0x99) : GetSysColor(COLOR_WINDOWTEXT));
      // This message is an exception: the brush is returned directly, not through DWLP_MSGRESULT.
      // System colour brushes are not to be deleted.
      return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_COMMAND: {
      if (!task || HIWORD(wParam) != BN_CLICKED) return FALSE;
      // Esc and the caption's close box come in as IDCANCEL even when there is no such button.
      // They then close the dialog only if the configuration allows cancelling.
      const int id = LOWORD(wParam);
      if (HasButton(*task, id)) {
        Click(dialog, *task, id);
      } else if (id == IDCANCEL && task->cancellable) {
        Click(dialog, *task, IDCANCEL);
      }
      return TRUE;
    }
    case TDM_CLICK_BUTTON:
      // The same test as for real clicks, so an id that the dialog does not have cannot become its
      // result.
      if (task && (HasButton(*task, static_cast<int>(wParam)) || (wParam == IDCANCEL && task->cancellable)))
        Click(dialog, *task, static_cast<int>(wParam));
      return TRUE;
    case TDM_ENABLE_BUTTON:
      if (HWND button = GetDlgItem(dialog, static_cast<int>(wParam))) EnableWindow(button, lParam != 0);
      return TRUE;
    case TDM_SET_BUTTON_ELEVATION_REQUIRED_STATE:
      if (HWND button = GetDlgItem(dialog, static_cast<int>(wParam))) SendMessageW(button, BCM_SETSHIELD, 0, lParam);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

HRESULT TaskDialogIndirect(const TASKDIALOGCONFIG* config, int* pnButton, int* pnRadioButton,
                           BOOL* pfVerificationFlagChecked) {
  // Cleared before the first check, so a rejected call leaves zeros. The last two stay that way,
  // as radio buttons and the verification box are refused below.
  if (pnButton) *pnButton = 0;
  if (pnRadioButton) *pnRadioButton = 0;
  if (pfVerificationFlagChecked) *pfVerificationFlagChecked = FALSE;
  if (!config || config->cbSize != sizeof(TASKDIALOGCONFIG)) return E_INVALIDARG;
  if (config->cButtons && !config->pButtons) return E_INVALIDARG;
  // Asking for one of these fails with E_NOTIMPL before anything is shown, so the caller can fall
  // back to another dialog instead of getting one with pieces left out.
  constexpr TASKDIALOG_FLAGS kNotBuilt = TDF_USE_COMMAND_LINKS | TDF_USE_COMMAND_LINKS_NO_ICON | TDF_SHOW_PROGRESS_BAR |
                                         TDF_SHOW_MARQUEE_PROGRESS_BAR | TDF_CALLBACK_TIMER | TDF_EXPAND_FOOTER_AREA |
                                         TDF_EXPANDED_BY_DEFAULT;
  if ((config->dwFlags & kNotBuilt) || config->cRadioButtons || config->pszVerificationText ||
      config->pszExpandedInformation || config->pszFooter)
    return E_NOTIMPL;
  Task task;
  task.config = config;
  task.title = Text(task, config->pszWindowTitle);
  if (task.title.empty()) {
    wchar_t program[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring path(program, length);
    // Keeps what follows the last separator: C:\App\tool.exe gives tool.exe. With no separator
    // find_last_of returns npos, npos + 1 wraps to 0 and the whole string is kept.
    task.title = path.substr(path.find_last_of(L"\\/") + 1);
  }
  task.instruction = Text(task, config->pszMainInstruction);
  task.content = Text(task, config->pszContent);
  if ((config->dwFlags & TDF_ENABLE_HYPERLINKS) && task.content.find(L"<a") != std::wstring::npos) return E_NOTIMPL;
  for (UINT i = 0; i < config->cButtons; ++i) {
    const std::wstring label = Text(task, config->pButtons[i].pszButtonText);
    task.buttons.push_back({config->pButtons[i].nButtonID, label, NameOf(label)});
  }
  // The common buttons follow the program's own, in the system's order.
  struct Common {
    TASKDIALOG_COMMON_BUTTON_FLAGS flag;
    int id;
    const wchar_t* label;
    const wchar_t* name;
  };
  const Common common[] = {{TDCBF_OK_BUTTON, IDOK, L"OK", L"ok"},
                           {TDCBF_YES_BUTTON, IDYES, L"&Yes", L"yes"},
                           {TDCBF_NO_BUTTON, IDNO, L"&No", L"no"},
                           {TDCBF_RETRY_BUTTON, IDRETRY, L"&Retry", L"retry"},
                           {TDCBF_CANCEL_BUTTON, IDCANCEL, L"Cancel", L"cancel"},
                           {TDCBF_CLOSE_BUTTON, IDCLOSE, L"&Close", L"close"}};
  for (const Common& c : common)
    if (config->dwCommonButtons & c.flag) task.buttons.push_back({c.id, c.label, c.name});
  // Guarantees a button, which front(), the search for the fallback and Layout's row width rely
  // on.
  if (task.buttons.empty()) task.buttons.push_back({IDOK, L"OK", L"ok"});
  // A default id that no button has gives way to the first button.
  task.defaultId = HasButton(task, config->nDefaultButton) ? config->nDefaultButton : task.buttons.front().id;
  task.cancellable = HasButton(task, IDCANCEL) || (config->dwFlags & TDF_ALLOW_DIALOG_CANCELLATION);

  AnswerQuery query{AnswerKind::kMessageBox, task.title,
                    task.instruction + (task.instruction.empty() || task.content.empty() ? L"" : L"\n") + task.content};
  const qmv::platform::user::Answer answer = qmv::platform::user::FindAnswer(query);
  // defaultId was taken from this list, so the search finds it. The list must not grow from here
  // on, or the reference would dangle.
  const TaskButton& fallback = *std::find_if(task.buttons.begin(), task.buttons.end(),
                                             [&](const TaskButton& b) { return b.id == task.defaultId; });
  int result = 0;
  if (answer.found && !answer.show) {
    result = fallback.id;
    // Starts from the assumption that nothing matches. With a default of "ok" and an answer
    // "retry" that fits no button, "ok (not retry)" is recorded as "default"; an answer that fits
    // just "cancel" is recorded as "cancel" by "rule".
    std::wstring how = fallback.name + L" (not " + answer.value + L")";
    for (const TaskButton& b : task.buttons) {
      if (qmv::platform::user::MatchesPattern(b.name, answer.value)) {
        result = b.id;
        how = b.name;
      }
    }
    if (qmv::platform::user::MatchesPattern(L"default", answer.value)) how = fallback.name;
    qmv::platform::user::RecordAnswer(query, how, result == fallback.id && how != fallback.name ? "default" : "rule");
  } else if (!answer.found && qmv::platform::user::NobodyToAsk()) {
    // Nobody can click, so the default button is taken without creating a window.
    qmv::platform::user::RecordAnswer(query, fallback.name, "default");
    result = fallback.id;
  } else {
    task.icon = MainIcon(*config);
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    if (config->dwFlags & TDF_CAN_BE_MINIMIZED) style |= WS_MINIMIZEBOX;
    const DWORD exStyle = WS_EX_DLGMODALFRAME | ((config->dwFlags & TDF_RTL_LAYOUT) ? WS_EX_LAYOUTRTL : 0);
    // Layout replaces this size and position and creates the controls, so the template carries
    // none of its own.
    qmv::platform::user::dialogs::DialogTemplateWriter writer(style, 0, 0, 100, 50, task.title, L"", 0x7FFF, true,
                                                              exStyle);
    // Returns once EndDialog has closed the window, so the Task outlives the dialog that points to
    // it. Both 0 and -1 mean that the dialog could not be run.
    const INT_PTR shown = DialogBoxIndirectParamW(config->hInstance, writer.Get(), config->hwndParent, TaskProc,
                                                  reinterpret_cast<LPARAM>(&task));
    if (task.instructionFont) DeleteObject(task.instructionFont);
    if (shown <= 0) return E_FAIL;
    result = static_cast<int>(shown);
    for (const TaskButton& b : task.buttons)
      if (b.id == result) qmv::platform::user::RecordAnswer(query, b.name, "user");
  }
  if (pnButton) *pnButton = result;
  return S_OK;
}

namespace {

// Programs find it in comctl32.dll at run time.
const bool kExported = [] {
  // Runs during static initialisation; the bool exists to give the lambda a variable to
  // initialise.
  qmv::platform::RegisterBuiltinModule(L"comctl32.dll",
                                       {{"TaskDialogIndirect", reinterpret_cast<FARPROC>(&TaskDialogIndirect)}});
  return true;
}();

}  // namespace
