// The ComboBox class: a selection field (an edit, or the chosen item for a
// drop-down list) over a list box, always shown (simple) or dropped down
// from a button; CB_ messages, CBN_ notifications and the drop list's mouse
// and keyboard handling.
#include <algorithm>

#include "platform/user/controls/ControlsInternal.h"
#include "platform/uxtheme/uxtheme.h"

namespace qmv::platform::user::controls {
namespace {
// Apart from the other controls' pieces, which have the same names.
namespace combo_box {

// Runs a combo box by translating its messages into LB_ messages for a ComboLBox window, which
// holds the items and the current selection; a per-window ComboState keeps the rest. ComboProc
// creates the list and, unless the kind is a drop-down list, an edit, then WM_SETFONT works out
// the field height that the geometry helpers build on. User input passes through KeyDown,
// PressWhileDropped or ChooseClosed, and ShowSelection brings the field into line with the list.
// DropDown and CloseUp work as a pair: the first records the selection and takes the mouse
// capture, the second releases it and keeps or restores that selection. The dropped flag decides
// which path an event takes, so its place in the order of steps matters.
constexpr int kEditId = 1001;
constexpr int kListId = 1000;

// Lives from WM_NCCREATE to WM_NCDESTROY in the window's extra bytes. Item text and the current
// selection are not mirrored here; they are asked of the list each time, so there is no second
// copy to keep in step.
struct ComboState : ControlState {
  HWND edit = nullptr;
  HWND list = nullptr;
  // Set once the list is on screen and cleared as the first step of closing. Focus, capture and
  // list notifications test it to tell a user's cancel from a close already under way.
  bool dropped = false;
  // Covers the control as a whole. With an edit it follows EN_SETFOCUS and EN_KILLFOCUS, without
  // one the box's own focus messages, so the parent gets one focus notification per change.
  bool focused = false;
  bool extendedUI = false;
  bool listHScroll = false;  // the box was given WS_HSCROLL: its list has the bar
  // A lower bound in pixels: the list is as wide as the larger of this and the box, so 0 means the
  // box's own width.
  int droppedWidth = 0;
  // Despite the name this is the most rows the dropped list shows, and it also sets the Page Up
  // and Page Down step.
  int minVisible = 30;
  int dropHeight = 0;   // the height the template gave, for the dropped list
  int fieldHeight = 0;  // the selection field
  // The selection when the list opened, -1 for none. CloseUp restores it on cancel and compares
  // against it to decide whether CBN_SELCHANGE is due.
  int selAtDrop = -1;
  bool buttonDown = false;
  std::wstring cue;
};

DWORD Style(HWND hwnd) { return StyleOf(hwnd); }
UINT Kind(HWND hwnd) { return Style(hwnd) & 3; }
bool DropKind(HWND hwnd) { return Kind(hwnd) != CBS_SIMPLE; }

void Notify(HWND hwnd, WORD code) { NotifyParent(hwnd, code); }

// Without a list the answer is CB_ERR, which equals LB_ERR (-1), so callers that test for a
// negative result handle both cases alike.
LRESULT ToList(ComboState* s, UINT msg, WPARAM wParam, LPARAM lParam) {
  return s->list ? SendMessageW(s->list, msg, wParam, lParam) : CB_ERR;
}

// The button is as wide as a vertical scroll bar at the window's DPI; a DPI of 0 falls back to the
// default of 96.
int ButtonWidth(HWND hwnd) {
  UINT dpi = GetDpiForWindow(hwnd);
  return GetSystemMetricsForDpi(SM_CXVSCROLL, dpi ? dpi : USER_DEFAULT_SCREEN_DPI);
}

// The strip at the top of the client area, fieldHeight tall. In a simple combo box the list takes
// what lies below it.
RECT FieldRect(HWND hwnd, ComboState* s) {
  RECT client;
  GetClientRect(hwnd, &client);
  RECT field{client.left, client.top, client.right, client.top + s->fieldHeight};
  return field;
}

// A simple combo box gets an empty rectangle, which no point lies in, so hit tests need no
// separate check of the kind. For a field 200 wide and 24 high with a 17 pixel button, the result
// is 182,1 to 199,23.
RECT ButtonRect(HWND hwnd, ComboState* s) {
  RECT field = FieldRect(hwnd, s);
  if (!DropKind(hwnd)) return RECT{0, 0, 0, 0};
  return RECT{field.right - ButtonWidth(hwnd) - 1, field.top + 1, field.right - 1, field.bottom - 1};
}

// Where the edit sits or the chosen item is painted. With the 200 by 24 field and 17 pixel button
// at 96 DPI it runs from 2,2 to 181,22, one pixel short of the button.
RECT TextRect(HWND hwnd, ComboState* s) {
  RECT field = FieldRect(hwnd, s);
  InflateRect(&field, -Scale(hwnd, 2), -Scale(hwnd, 2));
  if (DropKind(hwnd)) field.right = ButtonRect(hwnd, s).left - Scale(hwnd, 1);
  return field;
}

int CurSel(ComboState* s) { return static_cast<int>(ToList(s, LB_GETCURSEL, 0, 0)); }

// An index the list rejects gives an empty string. The buffer has one character more than the
// length because LB_GETTEXT writes a terminator, which the final resize cuts off again.
std::wstring ItemText(ComboState* s, int index) {
  LRESULT n = ToList(s, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (n < 0) return L"";
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  ToList(s, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(n));
  return text;
}

// The field shows the chosen item: its text in the edit, or painted for a drop-down list.
void ShowSelection(HWND hwnd, ComboState* s) {
  // Sends the parent no CBN_ notification itself, so callers acting for the user must send
  // CBN_SELCHANGE and callers acting for the program can leave it out. With no selection the edit
  // is emptied.
  if (s->edit) {
    int sel = CurSel(s);
    std::wstring text = sel >= 0 ? ItemText(s, sel) : L"";
    SetWindowTextW(s->edit, text.c_str());
    if (s->focused) SendMessageW(s->edit, EM_SETSEL, 0, -1);
  }
  InvalidateRect(hwnd, nullptr, FALSE);
}

int ItemHeight(ComboState* s) { return static_cast<int>(ToList(s, LB_GETITEMHEIGHT, 0, 0)); }

// Must run again whenever the client size or fieldHeight changes. A drop-down's list is left alone
// here because DropDown places it in screen coordinates each time it opens.
void Layout(HWND hwnd, ComboState* s) {
  RECT client;
  GetClientRect(hwnd, &client);
  RECT text = TextRect(hwnd, s);
  if (s->edit) MoveWindow(s->edit, text.left, text.top, text.right - text.left, text.bottom - text.top, TRUE);
  if (!DropKind(hwnd) && s->list)
    MoveWindow(s->list, 0, s->fieldHeight, client.right, std::max<int>(0, client.bottom - s->fieldHeight), TRUE);
}

// Ends a drop by accepting (ok) or cancelling. If the list opened on item 2 and the user moved to
// 5, accepting keeps 5 and sends CBN_SELCHANGE, while cancelling puts 2 back and sends none.
// Accepting the item it opened on sends none either.
void CloseUp(HWND hwnd, ComboState* s, bool ok) {
  if (!s->dropped) return;
  // Comes before the capture is released: ReleaseCapture sends WM_CAPTURECHANGED back to this
  // window, and with the flag still set that would start a second close, as a cancel.
  s->dropped = false;
  ShowWindow(s->list, SW_HIDE);
  if (GetCapture() == hwnd) ReleaseCapture();
  // A selAtDrop of -1 clears the selection, which is right for a list that opened with nothing
  // chosen.
  if (!ok) ToList(s, LB_SETCURSEL, static_cast<WPARAM>(s->selAtDrop), 0);
  Notify(hwnd, ok ? CBN_SELENDOK : CBN_SELENDCANCEL);
  Notify(hwnd, CBN_CLOSEUP);
  if (ok && CurSel(s) != s->selAtDrop) {
    ShowSelection(hwnd, s);
    Notify(hwnd, CBN_SELCHANGE);
  } else {
    InvalidateRect(hwnd, nullptr, FALSE);
  }
}

void DropDown(HWND hwnd, ComboState* s) {
  if (s->dropped || !DropKind(hwnd) || !s->list) return;
  // Sent before anything is read from the list, since a parent may fill or change the items in its
  // handler. The count and selection below then see the new contents.
  Notify(hwnd, CBN_DROPDOWN);
  // The parent's handler may have destroyed the box, and the state with it, so nothing in s may be
  // touched before this check.
  if (!IsWindow(hwnd)) return;
  s->selAtDrop = CurSel(s);
  RECT window;
  GetWindowRect(hwnd, &window);
  int count = static_cast<int>(ToList(s, LB_GETCOUNT, 0, 0));
  // An empty list still opens one row high. With 16 pixel items, 5 items give 5 * 16 + 2 = 82
  // pixels, and 100 items stop at the default 30 rows, 482 pixels.
  int rows = std::clamp(count, 1, std::max(1, s->minVisible));
  int border = 2;
  int height = rows * std::max(1, ItemHeight(s)) + border;
  // With this style the template's height, less the field, is a floor: a short list is still
  // opened to the size the dialog asked for.
  if (Style(hwnd) & CBS_NOINTEGRALHEIGHT) height = std::max(height, s->dropHeight - s->fieldHeight);
  int width = std::max<int>(window.right - window.left, s->droppedWidth);
  SetWindowPos(s->list, HWND_TOPMOST, window.left, window.top + s->fieldHeight, width, height,
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  ToList(s, LB_SETTOPINDEX, static_cast<WPARAM>(std::max(0, s->selAtDrop)), 0);
  // Set before the focus and capture calls, whose messages come back into ComboProc and must find
  // the list open.
  s->dropped = true;
  if (!s->focused) SetFocus(s->edit ? s->edit : hwnd);
  // Capture brings mouse messages from outside the box to ComboProc too, which is how a press
  // elsewhere closes the list and how movement over the list is followed. The coordinates stay
  // relative to the box.
  SetCapture(hwnd);
  InvalidateRect(hwnd, nullptr, FALSE);
}

// A user's choice of an item while the list is closed: the field follows
// and the parent hears of it.
void ChooseClosed(HWND hwnd, ComboState* s, int index) {
  int count = static_cast<int>(ToList(s, LB_GETCOUNT, 0, 0));
  if (!count) return;
  // Callers may pass an index beyond either end. Up on the first item asks for -1, is clamped to
  // 0, equals the current selection and so ends without a notification.
  index = std::clamp(index, 0, count - 1);
  if (index == CurSel(s)) return;
  ToList(s, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  ShowSelection(hwnd, s);
  Notify(hwnd, CBN_SELCHANGE);
}

// Returns true when the key was used up; on false ComboProc passes it to the edit, if there is
// one. A key that moves the selection computes a target first, and the end of the function applies
// it according to whether the list is open.
bool KeyDown(HWND hwnd, ComboState* s, WPARAM vk) {
  bool alt = GetKeyState(VK_MENU) & 0x8000;
  if (vk == VK_F4 || ((vk == VK_DOWN || vk == VK_UP) && alt)) {
    // Toggling the list shut accepts, so the item highlighted at that moment becomes the choice.
    if (s->dropped)
      CloseUp(hwnd, s, true);
    else
      DropDown(hwnd, s);
    return true;
  }
  // Enter accepts and Escape cancels, but just while the list is open; otherwise they fall through
  // to the switch and are reported as unused.
  if (s->dropped && (vk == VK_RETURN || vk == VK_ESCAPE)) {
    CloseUp(hwnd, s, vk == VK_RETURN);
    return true;
  }
  int sel = CurSel(s);
  int count = static_cast<int>(ToList(s, LB_GETCOUNT, 0, 0));
  int target;
  switch (vk) {
    case VK_UP:
      target = sel - 1;
      break;
    case VK_DOWN:
      // In the extended interface Down opens a closed list instead of changing the selection
      // behind it.
      if (s->extendedUI && !s->dropped && DropKind(hwnd)) {
        DropDown(hwnd, s);
        return true;
      }
      target = sel + 1;
      break;
    case VK_PRIOR:
      // Steps one row less than a full page so that a row of context remains: 29 items with the
      // default of 30.
      target = sel - std::max(1, s->minVisible - 1);
      break;
    case VK_NEXT:
      target = sel + std::max(1, s->minVisible - 1);
      break;
    case VK_HOME:
      // With an edit, Home and End belong to its caret and are left to it.
      if (s->edit) return false;
      target = 0;
      break;
    case VK_END:
      if (s->edit) return false;
      target = count - 1;
      break;
    default:
      return false;
  }
  if (sel < 0 && vk == VK_UP) target = 0;
  // While the list is open the keys move its selection without telling the parent; CloseUp
  // compares with selAtDrop later and reports the change once. An edit shows the candidate
  // meanwhile.
  if (s->dropped) {
    target = std::clamp(target, 0, std::max(0, count - 1));
    ToList(s, LB_SETCURSEL, static_cast<WPARAM>(target), 0);
    if (s->edit) ShowSelection(hwnd, s);
    return true;
  }
  ChooseClosed(hwnd, s, target);
  return true;
}

void Paint(HWND hwnd, HDC dc) {
  auto* s = StateOf<ComboState>(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  bool enabled = IsWindowEnabled(hwnd);
  HBRUSH brush = ParentColors(hwnd, dc, s->edit ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
  RECT field = FieldRect(hwnd, s);
  if (Kind(hwnd) == CBS_DROPDOWNLIST) {
    // A drop-down list looks like a button that shows its choice.
    FillRect(dc, &client, brush);
    DrawPushFace(hwnd, dc, field, s->dropped, false, enabled, false);
  } else {
    // The border is drawn around the edit by the box, since the edit itself is created without
    // one.
    FillRect(dc, &field, GetSysColorBrush(COLOR_WINDOW));
    Theme edit(hwnd, L"Edit");
    if (edit) {
      DrawThemeBackground(edit, dc, EP_EDITBORDER_NOSCROLL,
                          enabled ? (s->focused ? EPSN_FOCUSED : EPSN_NORMAL) : EPSN_DISABLED, &field, nullptr);
    } else {
      DrawEdge(dc, &field, EDGE_SUNKEN, BF_RECT);
    }
  }
  if (DropKind(hwnd)) {
    RECT button = ButtonRect(hwnd, s);
    Theme theme(hwnd, L"ComboBox");
    if (theme) {
      int state = !enabled ? CBXS_DISABLED : (s->dropped || s->buttonDown) ? CBXS_PRESSED : CBXS_NORMAL;
      DrawThemeBackground(theme, dc, CP_DROPDOWNBUTTON, state, &button, nullptr);
    } else {
      DrawFrameControl(dc, &button, DFC_SCROLL,
                       DFCS_SCROLLCOMBOBOX | (s->dropped ? DFCS_PUSHED : 0) | (enabled ? 0 : DFCS_INACTIVE));
    }
  }
  // An edit paints its own text. What follows draws the chosen item of a drop-down list, the one
  // kind without an edit.
  if (s->edit) return;
  RECT text = TextRect(hwnd, s);
  int sel = CurSel(s);
  DWORD style = Style(hwnd);
  if (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_COMBOBOX;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
    // With nothing chosen this is -1 as an unsigned value, and itemData is 0, so the owner has to
    // check for it before looking up an item.
    dis.itemID = static_cast<UINT>(sel);
    dis.itemAction = ODA_DRAWENTIRE;
    // ODS_COMBOBOXEDIT tells the owner that it draws the field, not a row of the list. The
    // selected look is dropped while the list is open, as the highlight is in the list then.
    dis.itemState =
        ODS_COMBOBOXEDIT | (s->focused && !s->dropped ? ODS_SELECTED | ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
    dis.hwndItem = hwnd;
    dis.hDC = dc;
    dis.rcItem = text;
    dis.itemData = sel >= 0 ? static_cast<ULONG_PTR>(ToList(s, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0)) : 0;
    // The owner may leave other fonts, colours or clipping in the DC; saving and restoring keeps
    // them out of later drawing.
    int saved = SaveDC(dc);
    SendMessageW(GetParent(hwnd), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    RestoreDC(dc, saved);
    return;
  }
  HGDIOBJ old = SelectObject(dc, ControlFont(s));
  SetBkMode(dc, TRANSPARENT);
  std::wstring shown = sel >= 0 ? ItemText(s, sel) : L"";
  bool highlight = s->focused && !s->dropped;
  if (highlight) {
    FillRect(dc, &text, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  } else {
    SetTextColor(dc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  }
  // The cue stands in for a missing choice while the box lacks the focus, so it cannot meet the
  // highlight colours, which need the focus.
  if (shown.empty() && !s->cue.empty() && !s->focused) {
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    shown = s->cue;
  }
  RECT inner = text;
  inner.left += Scale(hwnd, 2);
  // DT_NOPREFIX keeps an ampersand in an item's text visible instead of turning it into an
  // underline.
  DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &inner,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  if (highlight) DrawFocusAround(dc, text);
  SelectObject(dc, old);
}

// A press while the list is dropped: on an item it chooses and closes, on
// the field or button it closes, anywhere else it cancels.
void PressWhileDropped(HWND hwnd, ComboState* s, POINT client) {
  POINT screen = client;
  ClientToScreen(hwnd, &screen);
  RECT listRect;
  GetWindowRect(s->list, &listRect);
  // The press arrives in the box's coordinates because of the capture, so it goes through screen
  // coordinates to reach the list's.
  if (PtInRect(&listRect, screen)) {
    POINT inList = screen;
    ScreenToClient(s->list, &inList);
    LRESULT hit = ToList(s, LB_ITEMFROMPOINT, 0, MAKELPARAM(inList.x, inList.y));
    // A nonzero high word means that the point is outside the list's client area, for instance on
    // its border or scroll bar. The list then stays open and the selection is left as it was.
    if (!HIWORD(hit)) {
      ToList(s, LB_SETCURSEL, LOWORD(hit), 0);
      CloseUp(hwnd, s, true);
    }
    return;
  }
  RECT field = FieldRect(hwnd, s);
  CloseUp(hwnd, s, PtInRect(&field, client) != FALSE);
}

LRESULT CALLBACK ComboProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* s = StateOf<ComboState>(hwnd);
  // Messages can arrive before WM_NCCREATE has attached the state and after WM_NCDESTROY has
  // deleted it. They get default handling, so the cases below can use s without a check, apart
  // from WM_NCCREATE itself.
  if (!s && msg != WM_NCCREATE) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_NCCREATE: {
      AttachState(hwnd, new ComboState);
      UseClassCursor(hwnd, IDC_ARROW);
      // The scroll bar styles a combo box is given are its list's: the box
      // itself shows no bar beside its field.
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      DWORD own = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
      if (own & (WS_VSCROLL | WS_HSCROLL)) SetWindowLongPtrW(hwnd, GWL_STYLE, own & ~(WS_VSCROLL | WS_HSCROLL));
      // The creation structure still holds the style as requested, although the window's own was
      // just stripped. The state is fetched again because s was read before it was attached and is
      // null here.
      if (cs && (cs->style & WS_HSCROLL)) StateOf<ComboState>(hwnd)->listHScroll = true;
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      DWORD style = static_cast<DWORD>(cs->style);
      DWORD listStyle = LBS_NOTIFY | WS_VSCROLL | LBS_COMBOBOX | (s->listHScroll ? WS_HSCROLL : 0);
      if (style & CBS_SORT) listStyle |= LBS_SORT;
      if (style & CBS_OWNERDRAWFIXED) listStyle |= LBS_OWNERDRAWFIXED;
      if (style & CBS_OWNERDRAWVARIABLE) listStyle |= LBS_OWNERDRAWVARIABLE;
      if (style & CBS_HASSTRINGS) listStyle |= LBS_HASSTRINGS;
      if (style & CBS_DISABLENOSCROLL) listStyle |= LBS_DISABLENOSCROLL;
      if (style & CBS_NOINTEGRALHEIGHT) listStyle |= LBS_NOINTEGRALHEIGHT;
      bool drop = (style & 3) != CBS_SIMPLE;
      // A drop list is a popup, so that it can reach past the box and its dialog; a simple list is
      // a visible child. The menu argument is a child's id but a popup's menu, hence null for the
      // popup. The box's handle goes along as the creation parameter.
      s->list = CreateWindowExW(drop ? WS_EX_TOOLWINDOW : WS_EX_CLIENTEDGE, L"ComboLBox", nullptr,
                                listStyle | (drop ? (WS_POPUP | WS_BORDER) : (WS_CHILD | WS_VISIBLE)), 0, 0, cs->cx,
                                cs->cy, hwnd, drop ? nullptr : reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kListId)),
                                cs->hInstance, hwnd);
      // Returning -1 makes the window's creation fail; WM_NCDESTROY then frees the state.
      if (!s->list) return -1;
      if ((style & 3) != CBS_DROPDOWNLIST) {
        DWORD editStyle = WS_CHILD | WS_VISIBLE | ((style & CBS_AUTOHSCROLL) ? ES_AUTOHSCROLL : 0);
        if (style & CBS_UPPERCASE) editStyle |= ES_UPPERCASE;
        if (style & CBS_LOWERCASE) editStyle |= ES_LOWERCASE;
        // The edit starts with the box's window text, and its 10 by 10 size lasts until Layout
        // places it.
        s->edit = CreateWindowExW(0, L"Edit", cs->lpszName, editStyle, 0, 0, 10, 10, hwnd,
                                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kEditId)), cs->hInstance, nullptr);
        if (!s->edit) return -1;
      }
      // Keeps the full height requested, as the WM_SETFONT below shrinks a drop-down box to its
      // field.
      s->dropHeight = cs->cy;
      // A null font stands for the system font. Sending it here gives fieldHeight its first value
      // and places the children; until then the field has no height.
      SendMessageW(hwnd, WM_SETFONT, 0, FALSE);
      return 0;
    }
    case WM_NCDESTROY:
      // The popup list is not a child and has to be destroyed by hand, unless it has already gone
      // as a window owned by the box. This needs s, so it precedes DetachState.
      if (s->list && IsWindow(s->list) && DropKind(hwnd)) DestroyWindow(s->list);
      DetachState(hwnd);
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_SETFONT: {
      s->font = reinterpret_cast<HFONT>(wParam);
      if (s->edit) SendMessageW(s->edit, WM_SETFONT, wParam, FALSE);
      if (s->list) SendMessageW(s->list, WM_SETFONT, wParam, FALSE);
      HDC dc = GetDC(hwnd);
      HGDIOBJ old = SelectObject(dc, ControlFont(s));
      TEXTMETRICW tm{};
      GetTextMetricsW(dc, &tm);
      SelectObject(dc, old);
      ReleaseDC(hwnd, dc);
      // Adds 8 pixels at 96 DPI: a 16 pixel font gives a 24 pixel field, of which TextRect leaves
      // 20 for the text.
      s->fieldHeight = tm.tmHeight + Scale(hwnd, 8);
      if (Style(hwnd) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
        // The owner measures the field as item -1.
        MEASUREITEMSTRUCT mis{};
        mis.CtlType = ODT_COMBOBOX;
        mis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        mis.itemID = static_cast<UINT>(-1);
        // Filled in beforehand so that a parent that ignores the message leaves the text height in
        // force.
        mis.itemHeight = static_cast<UINT>(tm.tmHeight);
        SendMessageW(GetParent(hwnd), WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
        s->fieldHeight = static_cast<int>(mis.itemHeight) + Scale(hwnd, 8);
      }
      if (DropKind(hwnd)) {
        // A drop-down combo box is as tall as its field; the list drops below.
        RECT window;
        GetWindowRect(hwnd, &window);
        SetWindowPos(hwnd, nullptr, 0, 0, window.right - window.left, s->fieldHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      // Needed even after the resize above: a simple box is not resized, and a drop-down whose
      // size did not change gets no WM_SIZE.
      Layout(hwnd, s);
      if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_SIZE:
      Layout(hwnd, s);
      return 0;
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
      auto* m = reinterpret_cast<const MSG*>(lParam);
      // Claims Enter and Escape from the dialog manager while the list is open; otherwise they
      // would press the dialog's default or cancel button instead of closing the list. lParam may
      // be null, when the dialog asks in general and not about one message.
      if (s->dropped && m && m->message == WM_KEYDOWN && (m->wParam == VK_RETURN || m->wParam == VK_ESCAPE))
        code |= DLGC_WANTMESSAGE;
      return code;
    }
    case WM_ERASEBKGND:
      // Reports the background as erased, since Paint fills the field itself and a separate erase
      // would flicker.
      return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
      return PaintWith(hwnd, msg == WM_PRINTCLIENT ? wParam : 0, [&](HDC dc) { Paint(hwnd, dc); });
    case WM_ENABLE:
      if (s->edit) EnableWindow(s->edit, static_cast<BOOL>(wParam));
      if (s->list && !DropKind(hwnd)) EnableWindow(s->list, static_cast<BOOL>(wParam));
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_SETFOCUS:
      // The focus moves on to the edit, whose EN_SETFOCUS then sets focused and notifies the
      // parent. Doing either here would report it twice.
      if (s->edit) {
        SetFocus(s->edit);
        return 0;
      }
      if (!s->focused) {
        s->focused = true;
        InvalidateRect(hwnd, nullptr, FALSE);
        Notify(hwnd, CBN_SETFOCUS);
      }
      return 0;
    case WM_KILLFOCUS: {
      HWND to = reinterpret_cast<HWND>(wParam);
      // Focus going to the box's own edit or list stays within the control, so the list must
      // remain open and the parent hears nothing.
      if (to && (to == s->edit || to == s->list)) return 0;
      if (s->dropped) CloseUp(hwnd, s, false);
      if (s->focused && !s->edit) {
        s->focused = false;
        InvalidateRect(hwnd, nullptr, FALSE);
        Notify(hwnd, CBN_KILLFOCUS);
      }
      return 0;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
      // The field's colours are the dialog's to choose, as the combo box's
      // own are: a dark dialog gets a dark field.
      HWND parent = GetParent(hwnd);
      if (parent && reinterpret_cast<HWND>(lParam) == s->edit) return SendMessageW(parent, msg, wParam, lParam);
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    case WM_COMMAND: {
      HWND from = reinterpret_cast<HWND>(lParam);
      WORD code = HIWORD(wParam);
      if (from && from == s->edit) {
        switch (code) {
          case EN_SETFOCUS:
            if (!s->focused) {
              s->focused = true;
              SendMessageW(s->edit, EM_SETSEL, 0, -1);
              Notify(hwnd, CBN_SETFOCUS);
            }
            break;
          case EN_KILLFOCUS:
            // The same rule as for WM_KILLFOCUS, from the edit's side: a move to the box or its
            // list does not count as leaving.
            if (GetFocus() != hwnd && GetFocus() != s->list) {
              if (s->dropped) CloseUp(hwnd, s, false);
              s->focused = false;
              Notify(hwnd, CBN_KILLFOCUS);
            }
            break;
          case EN_UPDATE:
            Notify(hwnd, CBN_EDITUPDATE);
            break;
          case EN_CHANGE: {
            Notify(hwnd, CBN_EDITCHANGE);
            if (s->dropped) {
              // The dropped list follows what is typed.
              std::wstring text = WindowText(s->edit);
              // Looks from the top for an item that begins with the typed text and moves just the
              // caret to it. The selection stays, so typing alone does not turn into a choice when
              // the list closes.
              LRESULT found = ToList(s, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
              if (found >= 0) ToList(s, LB_SETCARETINDEX, static_cast<WPARAM>(found), 0);
            }
            break;
          }
          default:
            break;
        }
        return 0;
      }
      if (from && from == s->list) {
        // While the list is dropped its selection follows the mouse and keys, and CloseUp reports
        // the outcome. This branch therefore serves the list that is not dropped, as in a simple
        // combo box.
        if (code == LBN_SELCHANGE && !s->dropped) {
          ShowSelection(hwnd, s);
          Notify(hwnd, CBN_SELCHANGE);
        } else if (code == LBN_DBLCLK && !DropKind(hwnd)) {
          Notify(hwnd, CBN_DBLCLK);
        }
        return 0;
      }
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      if (s->dropped) {
        PressWhileDropped(hwnd, s, p);
        return 0;
      }
      if (GetFocus() != hwnd && GetFocus() != s->edit) SetFocus(hwnd);
      RECT button = ButtonRect(hwnd, s);
      // A drop-down list opens from a press anywhere on it, an editable one just from its button;
      // a simple box has an empty button rectangle and does not open.
      if (Kind(hwnd) == CBS_DROPDOWNLIST || PtInRect(&button, p)) {
        s->buttonDown = true;
        DropDown(hwnd, s);
      }
      return 0;
    }
    case WM_LBUTTONUP:
      s->buttonDown = false;
      return 0;
    case WM_MOUSEMOVE:
      if (s->dropped) {
        // The item under the mouse is the one a release or Enter would choose.
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(hwnd, &p);
        RECT listRect;
        GetWindowRect(s->list, &listRect);
        if (PtInRect(&listRect, p)) {
          ScreenToClient(s->list, &p);
          LRESULT hit = ToList(s, LB_ITEMFROMPOINT, 0, MAKELPARAM(p.x, p.y));
          // Skips points off the items and the item already selected, so that small movements do
          // not set the selection over and over.
          if (!HIWORD(hit) && static_cast<int>(LOWORD(hit)) != CurSel(s)) ToList(s, LB_SETCURSEL, LOWORD(hit), 0);
        }
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Another window took the capture, so presses outside would no longer be seen; the list
      // closes as cancelled.
      if (s->dropped && reinterpret_cast<HWND>(lParam) != hwnd) CloseUp(hwnd, s, false);
      return 0;
    case WM_KEYDOWN:
      if (!KeyDown(hwnd, s, wParam) && s->edit) SendMessageW(s->edit, msg, wParam, lParam);
      return 0;
    case WM_CHAR:
      if (s->edit) return SendMessageW(s->edit, msg, wParam, lParam);
      if (wParam >= 0x20) {
        // A drop-down list chooses the next item that starts with the letter.
        wchar_t prefix[2] = {static_cast<wchar_t>(wParam), 0};
        // The search starts after the current item and wraps round, so repeating a letter cycles.
        // With Bear, Bat and Cat and Bear chosen, b goes to Bat and a second b back to Bear.
        LRESULT found = ToList(s, LB_FINDSTRING, static_cast<WPARAM>(CurSel(s)), reinterpret_cast<LPARAM>(prefix));
        if (found >= 0) {
          if (s->dropped)
            ToList(s, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
          else
            ChooseClosed(hwnd, s, static_cast<int>(found));
        }
      }
      return 0;
    case WM_SETTEXT: {
      if (s->edit) return SendMessageW(s->edit, msg, wParam, lParam);
      // Without an edit, setting the text means choosing the item with exactly that text. A null
      // pointer or no match returns CB_ERR and leaves the selection alone.
      LRESULT found =
          lParam ? ToList(s, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), lParam) : static_cast<LRESULT>(LB_ERR);
      if (found < 0) return CB_ERR;
      ToList(s, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
      ShowSelection(hwnd, s);
      return TRUE;
    }
    case WM_GETTEXT: {
      if (s->edit) return SendMessageW(s->edit, msg, wParam, lParam);
      auto* buffer = reinterpret_cast<LPWSTR>(lParam);
      if (!buffer || !wParam) return 0;
      int sel = CurSel(s);
      std::wstring text = sel >= 0 ? ItemText(s, sel) : L"";
      // wParam counts the terminator and is not 0 here, so the subtraction cannot wrap. For Monday
      // and a count of 5, four characters and a terminator are written and 4 is returned.
      size_t n = std::min(text.size(), static_cast<size_t>(wParam) - 1);
      text.copy(buffer, n);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      if (s->edit) return SendMessageW(s->edit, msg, wParam, lParam);
      int sel = CurSel(s);
      return sel >= 0 ? ToList(s, LB_GETTEXTLEN, static_cast<WPARAM>(sel), 0) : 0;
    }
    case WM_CUT:
    case WM_COPY:
    case WM_PASTE:
    case WM_CLEAR:
    case WM_UNDO:
      return s->edit ? SendMessageW(s->edit, msg, wParam, lParam) : 0;
    case CB_ADDSTRING:
      return ToList(s, LB_ADDSTRING, wParam, lParam);
    case CB_INSERTSTRING:
      return ToList(s, LB_INSERTSTRING, wParam, lParam);
    case CB_DELETESTRING: {
      LRESULT r = ToList(s, LB_DELETESTRING, wParam, lParam);
      // The deleted item may be the one painted in the field.
      InvalidateRect(hwnd, nullptr, FALSE);
      return r;
    }
    case CB_GETCOUNT:
      return ToList(s, LB_GETCOUNT, 0, 0);
    case CB_GETCURSEL:
      return ToList(s, LB_GETCURSEL, 0, 0);
    case CB_SETCURSEL: {
      LRESULT r = ToList(s, LB_SETCURSEL, wParam, 0);
      // A program's change updates the field but sends no CBN_SELCHANGE; an index of -1 clears
      // both selection and field.
      ShowSelection(hwnd, s);
      return r;
    }
    case CB_GETLBTEXT:
      return ToList(s, LB_GETTEXT, wParam, lParam);
    case CB_GETLBTEXTLEN:
      return ToList(s, LB_GETTEXTLEN, wParam, 0);
    case CB_RESETCONTENT:
      ToList(s, LB_RESETCONTENT, 0, 0);
      if (s->edit) SetWindowTextW(s->edit, L"");
      InvalidateRect(hwnd, nullptr, FALSE);
      return CB_OKAY;
    case CB_FINDSTRING:
      return ToList(s, LB_FINDSTRING, wParam, lParam);
    case CB_FINDSTRINGEXACT:
      return ToList(s, LB_FINDSTRINGEXACT, wParam, lParam);
    case CB_SELECTSTRING: {
      // Matches the beginning of an item, not the whole text, and like CB_SETCURSEL sends no
      // notification.
      LRESULT found = ToList(s, LB_FINDSTRING, wParam, lParam);
      if (found < 0) return CB_ERR;
      ToList(s, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
      ShowSelection(hwnd, s);
      return found;
    }
    case CB_GETITEMDATA:
      return ToList(s, LB_GETITEMDATA, wParam, 0);
    case CB_SETITEMDATA:
      return ToList(s, LB_SETITEMDATA, wParam, lParam);
    case CB_GETITEMHEIGHT:
      // Index -1 means the field. The padding is taken off here and added by CB_SETITEMHEIGHT, so
      // at 96 DPI a height of 20 is stored as 28 and read back as 20.
      if (static_cast<int>(wParam) == -1) return s->fieldHeight - Scale(hwnd, 8);
      return ToList(s, LB_GETITEMHEIGHT, wParam, 0);
    case CB_SETITEMHEIGHT:
      if (static_cast<int>(wParam) == -1) {
        s->fieldHeight = static_cast<int>(lParam) + Scale(hwnd, 8);
        if (DropKind(hwnd)) {
          RECT window;
          GetWindowRect(hwnd, &window);
          SetWindowPos(hwnd, nullptr, 0, 0, window.right - window.left, s->fieldHeight,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        Layout(hwnd, s);
        return CB_OKAY;
      }
      return ToList(s, LB_SETITEMHEIGHT, wParam, lParam);
    case CB_GETTOPINDEX:
      return ToList(s, LB_GETTOPINDEX, 0, 0);
    case CB_SETTOPINDEX:
      return ToList(s, LB_SETTOPINDEX, wParam, 0);
    case CB_INITSTORAGE:
      return ToList(s, LB_INITSTORAGE, wParam, lParam);
    case CB_GETHORIZONTALEXTENT:
      return ToList(s, LB_GETHORIZONTALEXTENT, 0, 0);
    case CB_SETHORIZONTALEXTENT:
      return ToList(s, LB_SETHORIZONTALEXTENT, wParam, 0);
    case CB_SHOWDROPDOWN:
      if (wParam)
        DropDown(hwnd, s);
      else
        CloseUp(hwnd, s, true);
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return s->dropped;
    case CB_GETDROPPEDCONTROLRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!r) return CB_ERR;
      RECT window;
      GetWindowRect(hwnd, &window);
      int count = static_cast<int>(ToList(s, LB_GETCOUNT, 0, 0));
      // Repeats DropDown's row count, row height and border of 2, so a change to one belongs in
      // the other. A 24 pixel field over 5 items of 16 pixels ends 24 + 80 + 2 = 106 pixels below
      // the top of the box.
      int rows = std::clamp(count, 1, std::max(1, s->minVisible));
      *r = RECT{window.left, window.top, window.left + std::max<int>(window.right - window.left, s->droppedWidth),
                window.top + s->fieldHeight + rows * std::max(1, ItemHeight(s)) + 2};
      return TRUE;
    }
    case CB_SETDROPPEDWIDTH: {
      RECT window;
      GetWindowRect(hwnd, &window);
      // Takes effect the next time the list opens. The value returned is the width in force, which
      // is the box's own when the request is narrower.
      s->droppedWidth = static_cast<int>(wParam);
      return std::max<int>(s->droppedWidth, window.right - window.left);
    }
    case CB_GETDROPPEDWIDTH: {
      RECT window;
      GetWindowRect(hwnd, &window);
      return std::max<int>(s->droppedWidth, window.right - window.left);
    }
    case CB_SETEXTENDEDUI:
      s->extendedUI = wParam != 0;
      return CB_OKAY;
    case CB_GETEXTENDEDUI:
      return s->extendedUI;
    case CB_LIMITTEXT:
      if (!s->edit) return FALSE;
      SendMessageW(s->edit, EM_LIMITTEXT, wParam, 0);
      return TRUE;
    case CB_GETEDITSEL:
      if (!s->edit) return CB_ERR;
      return SendMessageW(s->edit, EM_GETSEL, wParam, lParam);
    case CB_SETEDITSEL:
      if (!s->edit) return CB_ERR;
      // The two halves are read as signed, so that 0xFFFF becomes the -1 EM_SETSEL gives a special
      // meaning: a low word of 0 and a high word of 0xFFFF select all the text.
      SendMessageW(s->edit, EM_SETSEL, static_cast<WPARAM>(static_cast<short>(LOWORD(lParam))),
                   static_cast<short>(HIWORD(lParam)));
      return TRUE;
    case CB_SETMINVISIBLE:
      // Refusing 0 and below keeps the row limit meaningful for DropDown and the paging keys.
      if (static_cast<int>(wParam) <= 0) return FALSE;
      s->minVisible = static_cast<int>(wParam);
      return TRUE;
    case CB_GETMINVISIBLE:
      return s->minVisible;
    case CB_SETCUEBANNER:
      // The box keeps a copy of its own for painting a drop-down list, so the caller's string need
      // not last; null clears it.
      s->cue = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
      if (s->edit) SendMessageW(s->edit, EM_SETCUEBANNER, 0, lParam);
      InvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    case CB_GETCUEBANNER: {
      auto* buffer = reinterpret_cast<LPWSTR>(wParam);
      if (!buffer || lParam <= 0) return FALSE;
      size_t n = std::min(s->cue.size(), static_cast<size_t>(lParam) - 1);
      s->cue.copy(buffer, n);
      buffer[n] = 0;
      return TRUE;
    }
    case CB_GETCOMBOBOXINFO: {
      auto* info = reinterpret_cast<COMBOBOXINFO*>(lParam);
      // The caller states the structure's size in advance, and any other size is refused before a
      // field is written.
      if (!info || info->cbSize != sizeof(COMBOBOXINFO)) return FALSE;
      info->rcItem = TextRect(hwnd, s);
      info->rcButton = ButtonRect(hwnd, s);
      info->stateButton = DropKind(hwnd) ? (s->dropped ? STATE_SYSTEM_PRESSED : 0) : STATE_SYSTEM_INVISIBLE;
      info->hwndCombo = hwnd;
      // A drop-down list has no edit, so the box itself is given as the item window.
      info->hwndItem = s->edit ? s->edit : hwnd;
      info->hwndList = s->list;
      return TRUE;
    }
    case CB_DIR:
      SetLastError(ERROR_NOT_SUPPORTED);
      return CB_ERR;
    case CB_SETLOCALE:
    case CB_GETLOCALE:
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace combo_box
}  // namespace

// CS_DBLCLKS makes a quick second press arrive as WM_LBUTTONDBLCLK, which ComboProc treats like
// the first. The redraw styles repaint the whole box on resizing, since the button hangs on the
// right edge.
void RegisterComboBoxClass() {
  RegisterControlClass(L"ComboBox", kComboBoxAtom, combo_box::ComboProc,
                       CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW);
}

}  // namespace qmv::platform::user::controls

// Makes the same size check as the message handler, but here a failure also sets the last error.
// The rest is left to the window that receives the message.
BOOL GetComboBoxInfo(HWND combo, PCOMBOBOXINFO info) {
  if (!info || info->cbSize != sizeof(COMBOBOXINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return static_cast<BOOL>(SendMessageW(combo, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(info)));
}
