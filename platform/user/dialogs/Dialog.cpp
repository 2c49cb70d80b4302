// The dialog manager: dialogs from templates, the dialog class and its
// default procedure, the modal loop and EndDialog.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/base/winbase.h"
#include "platform/resources/resourceapi.h"
#include "platform/user/SystemClasses.h"
#include "platform/user/dialogs/DialogInternal.h"
#include "platform/user/dialogs/DialogTemplate.h"

namespace qmv::platform::user::dialogs {
namespace {

// Creates dialogs from parsed templates and runs them, modeless or modal. The create and box calls
// parse a template and hand it to CreateFromTemplate, which leaves the procedure in a thread-local
// for DefDlgProcW to bind at the window's first message; the state then sits in a locked table
// until WM_NCDESTROY removes it. DefDlgProcW asks the program's procedure first and falls back to
// DefaultHandling. A modal call disables the owner, creates the dialog and stays in RunModal until
// EndDialog marks the state as ended; EndDialog itself destroys nothing.
std::mutex& TableLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::map<HWND, std::shared_ptr<DialogInfo>>& Table() {
  // Allocated once and never freed, so a window destroyed while statics are torn down can still
  // look itself up.
  static auto* table = new std::map<HWND, std::shared_ptr<DialogInfo>>;
  return *table;
}

// The dialog being created on this thread: its procedure, bound to the
// window at the first message the dialog class sees, so that the procedure
// hears WM_SETFONT and everything before WM_INITDIALOG.
struct Pending {
  bool active = false;
  DLGPROC proc = nullptr;
  // Set by Bind. Once it is non-null the pending creation is taken, and other windows made
  // meanwhile on this thread are not bound to it.
  HWND hwnd = nullptr;
};
// One per thread, because the messages sent during CreateWindowExW arrive on the thread that
// creates the window.
thread_local Pending t_pending;

// Callers must have filled t_pending, since the procedure is taken from there.
std::shared_ptr<DialogInfo> Bind(HWND hwnd) {
  // The class's cursor waits for its first dialog: cursors are made at the
  // display's size, unknown while the library loads.
  if (GetClassLongPtrW(hwnd, GCW_ATOM) == WC_DIALOG && !GetClassLongPtrW(hwnd, GCLP_HCURSOR))
    SetClassLongPtrW(hwnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(LoadCursorW(nullptr, IDC_ARROW)));
  auto info = std::make_shared<DialogInfo>();
  info->proc = t_pending.proc;
  t_pending.hwnd = hwnd;
  {
    std::lock_guard guard(TableLock());
    Table()[hwnd] = info;
  }
  SetWindowLongPtrW(hwnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(t_pending.proc));
  return info;
}

// DWLP_USER is the last of the three standard slots, so a class with room for it has room for the
// result and the procedure too.
bool HasDialogBytes(HWND hwnd) {
  return GetClassLongPtrW(hwnd, GCL_CBWNDEXTRA) >= static_cast<ULONG_PTR>(DWLP_USER + sizeof(LONG_PTR));
}

// The window's own bytes win over the stored state, so a program that replaces DWLP_DLGPROC is
// heard from the next message on.
DLGPROC ProcOf(HWND hwnd, const DialogInfo* info) {
  if (HasDialogBytes(hwnd)) return reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hwnd, DWLP_DLGPROC));
  return info ? info->proc : nullptr;
}

// Messages whose answer is the procedure's return value itself rather than DWLP_MSGRESULT.
bool AnswersDirectly(UINT msg) {
  switch (msg) {
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
    case WM_INITDIALOG:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return true;
    default:
      return false;
  }
}

HWND FirstTabItem(HWND dialog) { return GetNextDlgTabItem(dialog, nullptr, FALSE); }

void SaveFocus(HWND dialog, DialogInfo* info) {
  HWND focus = GetFocus();
  // Focus outside the dialog leaves the earlier saved control in place.
  if (focus && IsChild(dialog, focus)) info->savedFocus = focus;
}

void RestoreFocus(HWND dialog, DialogInfo* info) {
  HWND target = info->savedFocus;
  // The saved control may have been destroyed or moved to another parent since; the first tab stop
  // then stands in.
  if (!target || !IsWindow(target) || !IsChild(dialog, target)) target = FirstTabItem(dialog);
  if (target) FocusControl(dialog, target);
}

// The push button that is the default now: the one DM_SETDEFID named, or the
// first that answers as a default push button.
LRESULT DefaultId(HWND dialog, DialogInfo* info) {
  // The low word carries the id and the high word DC_HASDEFID, so a plain 0 means there is no
  // default button.
  if (info->defId) return MAKELRESULT(info->defId, DC_HASDEFID);
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (DialogCode(c) & DLGC_DEFPUSHBUTTON) return MAKELRESULT(static_cast<WORD>(GetDlgCtrlID(c)), DC_HASDEFID);
  }
  return 0;
}

// The default look follows the focus: a focused push button is the default,
// otherwise the dialog's default button is.
void UpdateDefaultLook(HWND dialog, DialogInfo* info) {
  HWND focus = GetFocus();
  bool focusIsPush =
      focus && IsChild(dialog, focus) && (DialogCode(focus) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON));
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    UINT code = DialogCode(c);
    if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) continue;
    // With the focus in an edit and defId 1, button 1 gets the default look and the others lose
    // it; with defId 0 none has it.
    bool wantDefault = focusIsPush ? c == focus : (info->defId && GetDlgCtrlID(c) == info->defId);
    // The style is sent only where it differs from the present one, which spares needless
    // redrawing.
    if (wantDefault && (code & DLGC_UNDEFPUSHBUTTON)) SendMessageW(c, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    if (!wantDefault && (code & DLGC_DEFPUSHBUTTON)) SendMessageW(c, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  }
}

LRESULT DefaultHandling(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, const std::shared_ptr<DialogInfo>& info) {
  switch (msg) {
    case WM_ERASEBKGND: {
      auto dc = reinterpret_cast<HDC>(wParam);
      // The dialog asks itself for the brush, so its procedure can colour the background by
      // answering WM_CTLCOLORDLG.
      auto brush = reinterpret_cast<HBRUSH>(SendMessageW(hwnd, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hwnd)));
      if (!brush) brush = GetSysColorBrush(COLOR_3DFACE);
      RECT client;
      GetClientRect(hwnd, &client);
      FillRect(dc, &client, brush);
      return 1;
    }
    case WM_SETFONT:
      if (info) info->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_DPICHANGED:
      // The dialog manager scales a dialog for its new monitor: it takes the
      // suggested rectangle, as large to the eye as before.
      if (const auto* suggested = reinterpret_cast<const RECT*>(lParam))
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    case WM_GETFONT:
      return info ? reinterpret_cast<LRESULT>(info->font) : 0;
    case WM_SHOWWINDOW:
      // A wParam of 0 means the window is being hidden, the last chance to note which control had
      // the focus.
      if (!wParam && info) SaveFocus(hwnd, info.get());
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_ACTIVATE:
      if (!info) return DefWindowProcW(hwnd, msg, wParam, lParam);
      // A nonzero high word means the window is minimized, and then the focus is left alone on
      // activation.
      if (LOWORD(wParam) == WA_INACTIVE)
        SaveFocus(hwnd, info.get());
      else if (!HIWORD(wParam))
        RestoreFocus(hwnd, info.get());
      return 0;
    case WM_SETFOCUS:
      if (info) RestoreFocus(hwnd, info.get());
      return 0;
    case WM_CLOSE: {
      // Closing is turned into a click on Cancel, which the procedure must act on. A disabled
      // Cancel button blocks it; with no such button the command is still posted, with a null
      // control.
      HWND cancel = GetDlgItem(hwnd, IDCANCEL);
      if (!cancel || IsWindowEnabled(cancel))
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case DM_GETDEFID:
      return info ? DefaultId(hwnd, info.get()) : 0;
    case DM_SETDEFID:
      if (info) {
        info->defId = static_cast<WORD>(wParam);
        UpdateDefaultLook(hwnd, info.get());
      }
      return TRUE;
    case DM_REPOSITION:
      return 0;
    case WM_NEXTDLGCTL: {
      HWND target;
      // A nonzero low word makes wParam the control itself; otherwise wParam only gives the
      // direction, nonzero for the previous tab stop.
      if (LOWORD(lParam))
        target = reinterpret_cast<HWND>(wParam);
      else
        target = GetNextDlgTabItem(hwnd, GetFocus(), wParam != 0);
      if (target && IsChild(hwnd, target)) FocusControl(hwnd, target);
      return 0;
    }
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
      // Tells the list box to carry out its own default action for the key.
      return -1;
    case WM_COMPAREITEM:
    case WM_QUERYDRAGICON:
    case WM_INITDIALOG:
      return 0;
    case WM_NCDESTROY: {
      // Keeps the state alive after it leaves the table, so that the font can be deleted with the
      // lock already released.
      std::shared_ptr<DialogInfo> gone;
      {
        std::lock_guard guard(TableLock());
        auto it = Table().find(hwnd);
        if (it != Table().end()) {
          gone = it->second;
          Table().erase(it);
        }
      }
      if (gone && gone->ownsFont && gone->font) DeleteObject(gone->font);
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// The global object below registers the class while statics are initialised, before the program
// can ask for a dialog.
struct DialogClassRegistration {
  DialogClassRegistration() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS | CS_SAVEBITS;
    wc.lpfnWndProc = DefDlgProcW;
    // Reserves the slots that HasDialogBytes looks for.
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.lpszClassName = L"#32770";
    RegisterSystemClass(wc, WC_DIALOG);
  }
} g_dialogClass;

HFONT CreateTemplateFont(const DialogTemplate& t, UINT dpi) {
  LOGFONTW lf{};
  if (t.pointSize == 0x7FFF) {
    // The message box font, as the shell's own dialogs ask for it.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi);
    return CreateFontIndirectW(&metrics.lfMessageFont);
  }
  // A negative height asks for the character height without internal leading. At 96 dpi, 8 points
  // give 8 * 96 / 72 = 10.67, so -11.
  lf.lfHeight = -MulDiv(t.pointSize, static_cast<int>(dpi), 72);
  lf.lfWeight = t.weight;
  lf.lfItalic = t.italic;
  lf.lfCharSet = t.charset;
  // Longer face names are cut to leave room for the terminator.
  size_t n = std::min(t.face.size(), static_cast<size_t>(LF_FACESIZE - 1));
  t.face.copy(lf.lfFaceName, n);
  lf.lfFaceName[n] = 0;
  return CreateFontIndirectW(&lf);
}

// Keeps a new top-level dialog on its monitor's work area.
void KeepOnScreen(RECT& window) {
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (!GetMonitorInfoW(MonitorFromRect(&window, MONITOR_DEFAULTTONEAREST), &mi)) return;
  const RECT& work = mi.rcWork;
  int w = window.right - window.left, h = window.bottom - window.top;
  // Left and top are corrected last, so a dialog larger than the work area keeps its top left
  // corner in view. With a right limit of 1000, a window from 900 to 1200 moves to 700.
  if (window.right > work.right) window.left = work.right - w;
  if (window.bottom > work.bottom) window.top = work.bottom - h;
  if (window.left < work.left) window.left = work.left;
  if (window.top < work.top) window.top = work.top;
  window.right = window.left + w;
  window.bottom = window.top + h;
}

// Returns null if the window or a required control cannot be made, or if the dialog is destroyed
// during its own creation.
HWND CreateFromTemplate(HINSTANCE instance, const DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM param) {
  DWORD style = t.style;
  DWORD exStyle = t.exStyle;
  if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
  if (style & DS_CONTEXTHELP) exStyle |= WS_EX_CONTEXTHELP;
  if (style & DS_CONTROL) {
    // A page inside another dialog: no caption of its own, and Tab walks into it.
    style &= ~(WS_CAPTION | WS_SYSMENU);
    exStyle |= WS_EX_CONTROLPARENT;
  }
  // WS_POPUP outweighs WS_CHILD: with both set the dialog counts as top-level.
  bool child = (style & (WS_CHILD | WS_POPUP)) == WS_CHILD;
  HWND owner = parent;
  if (!child && owner) {
    HWND root = GetAncestor(owner, GA_ROOT);
    if (root) owner = root;
  }
  bool visible = (style & WS_VISIBLE) != 0;
  // The window stays hidden until its controls exist and WM_INITDIALOG has run, so the user does
  // not watch it being filled.
  style &= ~WS_VISIBLE;

  // The font and base units.
  UINT dpi = child && parent ? GetDpiForWindow(parent) : GetDpiForSystem();
  if (!dpi) dpi = USER_DEFAULT_SCREEN_DPI;
  HFONT font = nullptr;
  bool ownsFont = false;
  if (t.hasFont) {
    font = CreateTemplateFont(t, dpi);
    ownsFont = font != nullptr;
  }
  int baseX = 0, baseY = 0;
  if (font) {
    FontBaseUnits(font, &baseX, &baseY);
  } else {
    LONG units = GetDialogBaseUnits();
    baseX = LOWORD(units);
    baseY = HIWORD(units);
  }

  // A horizontal unit is a quarter of baseX and a vertical one an eighth of baseY: with baseY 13,
  // y 14 becomes 22.75, rounded to 23. Edges are converted rather than sizes, so items that touch
  // in the template still touch in pixels.
  RECT rect{MulDiv(t.x, baseX, 4), MulDiv(t.y, baseY, 8), MulDiv(t.x + t.cx, baseX, 4), MulDiv(t.y + t.cy, baseY, 8)};
  RECT client = rect;
  // The template gives the client area; this grows it by frame, caption and menu to the window's
  // size.
  AdjustWindowRectExForDpi(&rect, style, t.menu.present, exStyle, dpi);
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  int x = rect.left, y = rect.top;
  if (!child) {
    if (style & (DS_CENTER | DS_CENTERMOUSE)) {
      RECT around{};
      if (owner && IsWindowVisible(owner) && !IsIconic(owner)) {
        GetWindowRect(owner, &around);
      } else {
        // An owner that is absent, hidden or minimized gives no useful place, so the work area is
        // used for centring.
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
      }
      x = (around.left + around.right - width) / 2;
      y = (around.top + around.bottom - height) / 2;
    } else if (owner && !(style & DS_ABSALIGN)) {
      // The template places the client area relative to the owner's.
      POINT origin{0, 0};
      ClientToScreen(owner, &origin);
      // The frame's offset is kept so that the client area lands on the template's point: origin
      // 100, client 10 and frame 2 put the window at 102 and its client area at 110.
      x = origin.x + client.left + (rect.left - client.left);
      y = origin.y + client.top + (rect.top - client.top);
    }
    RECT window{x, y, x + width, y + height};
    KeepOnScreen(window);
    x = window.left;
    y = window.top;
  }

  LPCWSTR cls = t.cls.present ? t.cls.AsParam() : MAKEINTATOM(WC_DIALOG);
  HMENU menu = t.menu.present && !child ? LoadMenuW(instance, t.menu.AsParam()) : nullptr;
  // Must be set before CreateWindowExW, which sends the first messages before it returns.
  t_pending = Pending{true, proc, nullptr};
  HWND hwnd = CreateWindowExW(exStyle, cls, t.title.c_str(), style, x, y, width, height, child ? parent : owner, menu,
                              instance, reinterpret_cast<LPVOID>(param));
  HWND bound = t_pending.hwnd;
  // Cleared at once, so that the controls and other windows created later are not taken for this
  // dialog.
  t_pending = Pending{};
  if (!hwnd) {
    // The state does not own the font yet, so WM_NCDESTROY has not deleted it and it must go here.
    if (ownsFont) DeleteObject(font);
    if (menu) DestroyMenu(menu);
    return nullptr;
  }
  // This reference keeps the state readable even if a message below destroys the window.
  std::shared_ptr<DialogInfo> info = FindDialog(hwnd);
  if (!info || bound != hwnd) {
    // A dialog class of the program's own that never called DefDlgProcW
    // while being created: the dialog manager adopts it now.
    t_pending = Pending{true, proc, nullptr};
    info = Bind(hwnd);
    t_pending = Pending{};
  }
  info->baseX = baseX;
  info->baseY = baseY;
  info->ownsFont = ownsFont;
  if (font) {
    // Stored here as well, because a procedure that handles WM_SETFONT keeps it from reaching
    // DefaultHandling.
    info->font = font;
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }

  for (const DialogItem& item : t.items) {
    RECT r{MulDiv(item.x, baseX, 4), MulDiv(item.y, baseY, 8), MulDiv(item.x + item.cx, baseX, 4),
           MulDiv(item.y + item.cy, baseY, 8)};
    LPCWSTR itemClass = item.cls.ordinal ? PredefinedClassName(item.cls.ordinal) : item.cls.text.c_str();
    if (!itemClass) itemClass = L"";
    // Controls get their creation data as Windows hands it: its size first.
    std::vector<BYTE> data;
    if (!item.data.empty()) {
      // The size counts its own two bytes: 6 bytes of data give a size of 8.
      WORD size = static_cast<WORD>(item.data.size() + sizeof(WORD));
      data.resize(sizeof(WORD));
      std::memcpy(data.data(), &size, sizeof size);
      data.insert(data.end(), item.data.begin(), item.data.end());
    }
    HWND control = CreateWindowExW(item.exStyle | WS_EX_NOPARENTNOTIFY, itemClass, item.text.AsParam(),
                                   (item.style | WS_CHILD) & ~WS_POPUP, r.left, r.top, r.right - r.left,
                                   r.bottom - r.top, hwnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id)),
                                   instance, data.empty() ? nullptr : data.data());
    if (!control) {
      // With DS_NOFAILCREATE a missing control is skipped; otherwise the dialog goes, along with
      // the controls already made.
      if (t.style & DS_NOFAILCREATE) continue;
      DestroyWindow(hwnd);
      return nullptr;
    }
    if (font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  if (!IsWindow(hwnd)) return nullptr;

  // The dialog's default button is the first the template made a default one.
  for (HWND c = GetWindow(hwnd, GW_CHILD); c && !info->defId; c = GetWindow(c, GW_HWNDNEXT)) {
    // Skipped when the procedure has already chosen a button through DM_SETDEFID.
    if (DialogCode(c) & DLGC_DEFPUSHBUTTON) info->defId = static_cast<WORD>(GetDlgCtrlID(c));
  }
  HWND first = FirstTabItem(hwnd);
  // A nonzero answer lets the dialog manager set the focus; zero means the procedure has placed it
  // itself.
  if (SendMessageW(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param)) {
    if (!IsWindow(hwnd)) return nullptr;
    // Looked up again, as the procedure may have disabled, hidden or removed the control found
    // before.
    first = FirstTabItem(hwnd);
    if (first) FocusControl(hwnd, first);
  }
  if (!IsWindow(hwnd)) return nullptr;
  // A dialog that called EndDialog during WM_INITDIALOG never appears.
  if (visible && !info->ended) {
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
  }
  return hwnd;
}

bool LoadTemplate(HINSTANCE instance, LPCWSTR name, DialogTemplate& t) {
  HRSRC res = FindResourceW(instance, name, RT_DIALOG);
  if (!res) return false;
  HGLOBAL data = LoadResource(instance, res);
  void* bytes = data ? LockResource(data) : nullptr;
  if (!bytes) return false;
  if (!ParseDialogTemplate(bytes, SizeofResource(instance, res), t)) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  return true;
}

// Gives the value passed to EndDialog, or -1 when the dialog disappears or the program quits
// without one.
INT_PTR RunModal(HWND dialog, HWND owner, bool disabledOwner) {
  std::shared_ptr<DialogInfo> info = FindDialog(dialog);
  if (!info) return -1;
  // A modal dialog is shown even if its template lacks WS_VISIBLE, since the owner is already
  // disabled.
  if (!info->ended && !IsWindowVisible(dialog)) {
    ShowWindow(dialog, SW_SHOWNORMAL);
    UpdateWindow(dialog);
  }
  bool idleSent = false;
  bool sendIdle = owner && !(GetWindowLongW(dialog, GWL_STYLE) & DS_NOIDLEMSG);
  MSG msg;
  while (!info->ended && IsWindow(dialog)) {
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (sendIdle && !idleSent) {
        // The owner may work while the dialog waits for the user.
        idleSent = true;
        SendMessageW(owner, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(dialog));
        // Looks at the queue again before waiting, as the owner may have posted something.
        // idleSent allows one WM_ENTERIDLE until a further message has been handled.
        continue;
      }
      WaitMessage();
      continue;
    }
    if (msg.message == WM_QUIT) {
      // The program is ending: the dialog goes and the quit stays queued for the outer loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    // Keys such as Tab, Enter and Escape are dealt with here and must not be dispatched a second
    // time.
    if (!IsDialogMessageW(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    idleSent = false;
  }
  INT_PTR result = info->ended ? info->result : -1;
  // The owner must be enabled before the dialog is destroyed; a disabled window cannot take the
  // activation, which would pass to some other window.
  if (disabledOwner) EnableWindow(owner, TRUE);
  if (owner && IsWindow(dialog) && GetActiveWindow() == dialog) SetActiveWindow(owner);
  if (IsWindow(dialog)) DestroyWindow(dialog);
  return result;
}

INT_PTR DialogBoxFromTemplate(HINSTANCE instance, const DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM param) {
  HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
  if (!owner) owner = parent;
  // The owner is disabled before the dialog exists, so that WM_INITDIALOG
  // already sees it disabled, as on Windows.
  bool disabledOwner = false;
  // Only an owner disabled here is enabled again; one that was already disabled stays so
  // afterwards.
  if (owner && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    disabledOwner = true;
  }
  HWND dialog = CreateFromTemplate(instance, t, owner, proc, param);
  if (!dialog) {
    if (disabledOwner) EnableWindow(owner, TRUE);
    return -1;
  }
  return RunModal(dialog, owner, disabledOwner);
}

}  // namespace

std::shared_ptr<DialogInfo> FindDialog(HWND hwnd) {
  // The lock covers the lookup alone. It is not recursive, so holding it while a procedure runs
  // would block the next lookup on the same thread.
  std::lock_guard guard(TableLock());
  auto it = Table().find(hwnd);
  return it == Table().end() ? nullptr : it->second;
}

void FontBaseUnits(HFONT font, int* cx, int* cy) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SIZE size{};
  static const wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // Dividing by 26 gives twice the average width, and adding 1 before halving rounds it: 338
  // pixels give 13, then 7.
  GetTextExtentPoint32W(dc, kLetters, 52, &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  *cx = (size.cx / 26 + 1) / 2;
  *cy = tm.tmHeight;
}

UINT DialogCode(HWND control, const MSG* msg) {
  return static_cast<UINT>(SendMessageW(control, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg)));
}

void FocusControl(HWND dialog, HWND control) {
  UINT code = DialogCode(control);
  // Controls that take EM_SETSEL get their whole text selected, so typing replaces it.
  if (code & DLGC_HASSETSEL) SendMessageW(control, EM_SETSEL, 0, -1);
  SetFocus(control);
  if (auto info = FindDialog(dialog)) UpdateDefaultLook(dialog, info.get());
}

}  // namespace qmv::platform::user::dialogs

using namespace qmv::platform::user::dialogs;

LRESULT DefDlgProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<DialogInfo> info = FindDialog(hwnd);
  // Only the first window to get here during a pending creation is bound.
  if (!info && t_pending.active && !t_pending.hwnd) info = Bind(hwnd);
  DLGPROC proc = ProcOf(hwnd, info.get());
  if (proc) {
    bool bytes = HasDialogBytes(hwnd);
    // Cleared for each message, so that a procedure that returns TRUE without setting a result
    // answers 0 and not a leftover from an earlier message.
    if (bytes) SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
    INT_PTR handled = proc(hwnd, msg, wParam, lParam);
    // The state has to be released whatever the procedure answered.
    if (msg == WM_NCDESTROY) return DefaultHandling(hwnd, msg, wParam, lParam, info);
    if (handled) {
      if (AnswersDirectly(msg)) return handled;
      // The procedure may have destroyed the window, whose bytes can then no longer be read.
      return bytes && IsWindow(hwnd) ? GetWindowLongPtrW(hwnd, DWLP_MSGRESULT) : 0;
    }
    if (!IsWindow(hwnd)) return 0;
  }
  return DefaultHandling(hwnd, msg, wParam, lParam, info);
}

HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc, LPARAM param) {
  DialogTemplate t;
  // A template in memory comes without a length, so the caller must pass a complete one.
  if (!ParseDialogTemplate(tmpl, SIZE_MAX, t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateFromTemplate(instance, t, parent, proc, param);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
  DialogTemplate t;
  if (!LoadTemplate(instance, templateName, t)) return nullptr;
  return CreateFromTemplate(instance, t, parent, proc, param);
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc, LPARAM param) {
  DialogTemplate t;
  if (!ParseDialogTemplate(tmpl, SIZE_MAX, t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  return DialogBoxFromTemplate(instance, t, parent, proc, param);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
  DialogTemplate t;
  if (!LoadTemplate(instance, templateName, t)) return -1;
  return DialogBoxFromTemplate(instance, t, parent, proc, param);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  auto info = FindDialog(dialog);
  if (!info) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Stored before ended is set, as RunModal reads the result once it sees the flag.
  info->result = result;
  info->ended = true;
  // Wakes a modal loop that waits for messages.
  PostMessageW(dialog, WM_NULL, 0, 0);
  return TRUE;
}

LONG GetDialogBaseUnits() {
  // Measured on first use and kept, with the width in the low word and the height in the high
  // word.
  static LONG units = [] {
    int cx = 0, cy = 0;
    FontBaseUnits(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)), &cx, &cy);
    return static_cast<LONG>(MAKELONG(cx, cy));
  }();
  return units;
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
  auto info = FindDialog(dialog);
  if (!info || !rect) {
    SetLastError(info ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Uses the units stored at creation: with baseX 6 and baseY 13, a left of 10 becomes 15 and a
  // top of 16 becomes 26.
  rect->left = MulDiv(rect->left, info->baseX, 4);
  rect->right = MulDiv(rect->right, info->baseX, 4);
  rect->top = MulDiv(rect->top, info->baseY, 8);
  rect->bottom = MulDiv(rect->bottom, info->baseY, 8);
  return TRUE;
}
