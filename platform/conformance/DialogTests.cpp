// The dialog manager and the standard controls: templates in memory, dialog
// units, the procedure's answers, IsDialogMessageW navigation, and the
// controls' documented answers to their messages.
#include <cwchar>

#include "platform/conformance/conformance.h"

#ifndef _WIN32
#include "platform/base/winbase.h"
#endif

namespace {

// A DLGTEMPLATEEX built word by word: ASCII text only, so it reads the same
// wherever wchar_t is 16 or 32 bits.
class Template {
 public:
  // Writes the fixed header; the order and widths of these words are the format itself, so none
  // can be moved or dropped. DS_SETFONT is forced on because the point size, weight,
  // italic/charset word and face name are written after the title, and the dialog manager reads
  // them when that style is set.
  Template(DWORD style, short cx, short cy) {
    Word(1);
    Word(0xFFFF);
    Dword(0);
    Dword(0);
    Dword(style | DS_SETFONT);
    // Remembers where the item count goes. Eight words come before it, so the index is 8, and Add
    // raises that word in place.
    m_count = m_words.size();
    Word(0);
    Word(0);
    Word(0);
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    // Two zero words: no menu and the predefined dialog class. The title follows.
    Word(0);
    Word(0);
    Text("Conformance");
    Word(8);
    Word(FW_NORMAL);
    Word(0x0100);  // italic 0, charset 1
    Text("MS Shell Dlg");
  }
  // Appends one control and returns the template, so calls can be chained. Controls end up in the
  // order they are added, which is also their tab and group order.
  Template& Add(WORD cls, const char* text, DWORD id, DWORD style, short x, short y, short cx, short cy) {
    // Each item must start on a 32-bit boundary. Words are 16 bits, so an odd count needs one word
    // of padding; it goes in before the item, because texts of differing length leave either
    // parity behind.
    if (m_words.size() % 2) Word(0);
    Dword(0);
    Dword(0);
    Dword(style | WS_CHILD | WS_VISIBLE);
    Word(static_cast<WORD>(x));
    Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Dword(id);
    // 0xFFFF says that a predefined class number follows instead of a class name: 0x80 is a
    // button, 0x81 an edit, 0x82 a static.
    Word(0xFFFF);
    Word(cls);
    Text(text);
    // No creation data for the control.
    Word(0);
    ++m_words[m_count];
    return *this;
  }
  // The pointer is into the vector's storage: a later Add may move it, and it dies with the
  // Template.
  LPCDLGTEMPLATEW Get() const { return reinterpret_cast<LPCDLGTEMPLATEW>(m_words.data()); }

 private:
  void Word(WORD w) { m_words.push_back(w); }
  // Low word first, as a little-endian DWORD lies in memory: 0x00010002 is stored as 0x0002,
  // 0x0001.
  void Dword(DWORD d) {
    Word(static_cast<WORD>(d & 0xFFFF));
    Word(static_cast<WORD>(d >> 16));
  }
  void Text(const char* s) {
    while (*s) Word(static_cast<WORD>(*s++));
    // The terminator is written for an empty text too, so the reader finds the end of the field.
    Word(0);
  }
  std::vector<WORD> m_words;
  size_t m_count = 0;
};

// Every WM_COMMAND that reaches RecordingDialog, in order of arrival. It is shared by all dialogs
// made here and is not emptied when one is created, so a test clears it just before the input it
// wants to observe.
std::vector<std::pair<WPARAM, LPARAM>> g_dialogCommands;
INT_PTR g_answerForUser5 = 0;

// Dialog procedure of the Settings dialog. It records commands without closing the dialog, so one
// dialog can take both Enter and Escape; FALSE hands a message on to the default handling.
INT_PTR CALLBACK RecordingDialog(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // TRUE lets the dialog manager put the focus on the first tab stop, which the key test starts
  // from.
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND) {
    g_dialogCommands.emplace_back(wParam, lParam);
    return TRUE;
  }
  if (msg == WM_USER + 5) {
    // The return value says merely that the message was handled; the sender's answer is read from
    // DWLP_MSGRESULT. It is set right before returning, since a nested message could overwrite it.
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, g_answerForUser5);
    return TRUE;
  }
  return FALSE;
}

// Gives the dialog manager one key as a focused control would receive it.
bool Key(HWND dialog, UINT vk) {
  MSG msg;
  std::memset(&msg, 0, sizeof msg);
  // The manager works from the control the message is addressed to, so the focus is read afresh
  // for each key.
  msg.hwnd = GetFocus();
  msg.message = WM_KEYDOWN;
  msg.wParam = vk;
  msg.lParam = 1;
  return IsDialogMessageW(dialog, &msg) != FALSE;
}

// Creates and shows the dialog the tests share, or returns null; the caller destroys it. WS_GROUP
// opens a group that runs to the next control with that style: 101 alone, the radio buttons 102
// and 103, the edit 104, then OK and Cancel. 103 has no WS_TABSTOP, so Tab passes over it and the
// arrows reach it.
HWND Settings() {
  Template t(WS_POPUP | WS_CAPTION, 200, 100);
  t.Add(0x82, "&Label", 100, SS_LEFT, 7, 9, 40, 8)
      .Add(0x80, "&Check", 101, BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 7, 22, 60, 10)
      .Add(0x80, "One", 102, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 7, 36, 60, 10)
      .Add(0x80, "Two", 103, BS_AUTORADIOBUTTON, 7, 48, 60, 10)
      .Add(0x81, "text", 104, ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, 80, 22, 60, 12)
      .Add(0x80, "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 80, 80, 50, 14)
      .Add(0x80, "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 140, 80, 50, 14);
  HWND dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, RecordingDialog, 0);
  if (dialog) {
    // The template has no WS_VISIBLE, so the dialog is created hidden.
    ShowWindow(dialog, SW_SHOW);
    SetForegroundWindow(dialog);
    Pump();
  }
  return dialog;
}

}  // namespace

CONFORMANCE_TEST(DialogUnitsComeFromTheTemplateFont) {
  HWND dialog = Settings();
  CHECK(dialog != nullptr);
  if (!dialog) return;
  wchar_t cls[16];
  GetClassNameW(dialog, cls, 16);
  CHECK(std::wcscmp(cls, L"#32770") == 0);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  CHECK(font != nullptr);
  HDC dc = GetDC(dialog);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE letters;
  GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters);
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(dialog, dc);
  // Horizontal units are quarters of the base width and vertical ones eighths of the base height,
  // so 4 by 8 maps to exactly one base unit each way.
  RECT units = {4, 8, 4, 8};
  CHECK(MapDialogRect(dialog, &units));
  // The average letter width, rounded: the extent of 52 letters is divided by 26, then halved with
  // 1 added first. An extent of 316 gives 12, then 13 / 2 = 6.
  CHECK_EQ(units.left, (letters.cx / 26 + 1) / 2);
  CHECK_EQ(units.top, tm.tmHeight);
  // A control sits where its dialog units say.
  RECT item = {80, 22, 140, 34};
  MapDialogRect(dialog, &item);
  RECT edit;
  GetWindowRect(GetDlgItem(dialog, 104), &edit);
  // The window rectangle is in screen coordinates while the mapped one is relative to the client
  // area; both corners are converted as two points.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&edit), 2);
  CHECK_EQ(edit.left, item.left);
  CHECK_EQ(edit.top, item.top);
  CHECK_EQ(edit.right, item.right);
  CHECK_EQ(edit.bottom, item.bottom);
  CHECK(SendDlgItemMessageW(dialog, 104, WM_GETFONT, 0, 0) == reinterpret_cast<LRESULT>(font));
  RECT client;
  GetClientRect(dialog, &client);
  // The template's size is that of the client area; the caption comes on top of it.
  RECT size = {0, 0, 200, 100};
  MapDialogRect(dialog, &size);
  CHECK_EQ(client.right, size.right);
  CHECK_EQ(client.bottom, size.bottom);
  DestroyWindow(dialog);
}

CONFORMANCE_TEST(DialogProcedureAnswersThroughMsgResult) {
  HWND dialog = Settings();
  CHECK(dialog != nullptr);
  if (!dialog) return;
  // A value other than TRUE, so that the procedure's own return value cannot pass for the answer.
  g_answerForUser5 = 0x1234;
  CHECK_EQ(SendMessageW(dialog, WM_USER + 5, 0, 0), 0x1234);
  CHECK(GetWindowLongPtrW(dialog, DWLP_DLGPROC) == reinterpret_cast<LONG_PTR>(RecordingDialog));
  CHECK_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELRESULT(IDOK, DC_HASDEFID));
  DestroyWindow(dialog);
}

CONFORMANCE_TEST(DialogKeysMoveTheFocusAndCommand) {
  HWND dialog = Settings();
  CHECK(dialog != nullptr);
  if (!dialog) return;
  CHECK(GetFocus() == GetDlgItem(dialog, 101));
  CHECK(Key(dialog, VK_TAB));
  CHECK(GetFocus() == GetDlgItem(dialog, 102));
  CHECK(Key(dialog, VK_DOWN));  // within the group, choosing as it goes
  CHECK(GetFocus() == GetDlgItem(dialog, 103));
  CHECK_EQ(IsDlgButtonChecked(dialog, 103), BST_CHECKED);
  CHECK_EQ(IsDlgButtonChecked(dialog, 102), BST_UNCHECKED);
  CHECK(Key(dialog, VK_TAB));  // to the edit, its text selected
  CHECK(GetFocus() == GetDlgItem(dialog, 104));
  // Values the selection cannot have, so an unanswered message shows up.
  DWORD from = 99, to = 99;
  SendDlgItemMessageW(dialog, 104, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  CHECK_EQ(from, 0);
  CHECK_EQ(to, 4);
  // Drops the notifications recorded while the focus moved and the radio button was chosen.
  g_dialogCommands.clear();
  // The focus is in a single-line edit, which leaves Enter to the default button.
  CHECK(Key(dialog, VK_RETURN));
  CHECK(Key(dialog, VK_ESCAPE));
  CHECK_EQ(g_dialogCommands.size(), 2);
  if (g_dialogCommands.size() == 2) {
    CHECK_EQ(g_dialogCommands[0].first, MAKEWPARAM(IDOK, BN_CLICKED));
    CHECK(g_dialogCommands[0].second == reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    CHECK_EQ(g_dialogCommands[1].first, MAKEWPARAM(IDCANCEL, BN_CLICKED));
  }
  // The search wraps past the end and skips the label, which is no tab stop.
  CHECK(GetNextDlgTabItem(dialog, GetDlgItem(dialog, IDCANCEL), FALSE) == GetDlgItem(dialog, 101));
  CHECK(GetNextDlgTabItem(dialog, GetDlgItem(dialog, 101), TRUE) == GetDlgItem(dialog, IDCANCEL));
  // 104 opens a new group, so the step after 103 wraps to 102.
  CHECK(GetNextDlgGroupItem(dialog, GetDlgItem(dialog, 103), FALSE) == GetDlgItem(dialog, 102));
  DestroyWindow(dialog);
}

CONFORMANCE_TEST(DialogItemNumbers) {
  HWND dialog = Settings();
  CHECK(dialog != nullptr);
  if (!dialog) return;
  struct Case {
    const wchar_t* text;
    BOOL isSigned;
    BOOL translated;
    UINT value;
  };
  // Translation stops at the first character that is no digit.
  const Case cases[] = {{L"42", FALSE, TRUE, 42}, {L"-42", TRUE, TRUE, static_cast<UINT>(-42)},
                        {L"x4", FALSE, FALSE, 0}, {L"4x", FALSE, TRUE, 4},
                        {L"", FALSE, FALSE, 0},   {L"4294967295", FALSE, TRUE, 4294967295u}};
  for (const Case& c : cases) {
    SetDlgItemTextW(dialog, 104, c.text);
    // Neither TRUE nor FALSE, so the check proves that the call wrote it.
    BOOL ok = 7;
    CHECK_EQ(GetDlgItemInt(dialog, 104, &ok, c.isSigned), c.value);
    CHECK_EQ(ok, c.translated);
  }
  DestroyWindow(dialog);
}

CONFORMANCE_TEST(ButtonAnswers) {
  struct Case {
    DWORD kind;
    LRESULT code;
    LRESULT afterIndeterminate;
  };
  const Case cases[] = {
      {BS_PUSHBUTTON, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON, 0},
      {BS_DEFPUSHBUTTON, DLGC_BUTTON | DLGC_DEFPUSHBUTTON, 0},
      {BS_AUTO3STATE, DLGC_BUTTON, BST_INDETERMINATE},
      {BS_AUTORADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON, BST_CHECKED},
      {BS_GROUPBOX, DLGC_STATIC, 0},
  };
  for (const Case& c : cases) {
    HWND b = CreateWindowExW(0, L"BUTTON", L"b", WS_POPUP | c.kind, 0, 0, 50, 20, nullptr, nullptr, nullptr, nullptr);
    CHECK(b != nullptr);
    CHECK_EQ(SendMessageW(b, WM_GETDLGCODE, 0, 0), c.code);
    // Push buttons and group boxes keep no check state and answer 0; a three-state button keeps
    // the value, and a radio button, having two states, ends up checked.
    SendMessageW(b, BM_SETCHECK, BST_INDETERMINATE, 0);
    CHECK_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), c.afterIndeterminate);
    DestroyWindow(b);
  }
}

CONFORMANCE_TEST(EditAnswers) {
  // ES_AUTOHSCROLL turns word wrap off, so the three lines come from the line breaks alone,
  // whatever the font.
  HWND edit = CreateWindowExW(0, L"EDIT", L"first\r\nsecond line\r\nthird", WS_POPUP | ES_MULTILINE | ES_AUTOHSCROLL, 0,
                              0, 300, 100, nullptr, nullptr, nullptr, nullptr);
  CHECK(edit != nullptr);
  CHECK_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 3);
  CHECK_EQ(SendMessageW(edit, EM_LINEINDEX, 1, 0), 7);
  CHECK_EQ(SendMessageW(edit, EM_LINEINDEX, 5, 0), -1);
  // The parameter is a character index, not a line number: 8 lies in "second line".
  CHECK_EQ(SendMessageW(edit, EM_LINELENGTH, 8, 0), 11);
  CHECK_EQ(SendMessageW(edit, EM_LINEFROMCHAR, 21, 0), 2);
  // Selects 7 up to but not including 13, the word "second".
  SendMessageW(edit, EM_SETSEL, 7, 13);
  // TRUE makes the replacement undoable, which EM_UNDO below depends on.
  SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"2nd"));
  wchar_t text[64];
  GetWindowTextW(edit, text, 64);
  CHECK(std::wcscmp(text, L"first\r\n2nd line\r\nthird") == 0);
  CHECK(SendMessageW(edit, EM_CANUNDO, 0, 0));
  CHECK(SendMessageW(edit, EM_UNDO, 0, 0));
  GetWindowTextW(edit, text, 64);
  CHECK(std::wcscmp(text, L"first\r\nsecond line\r\nthird") == 0);
  SendMessageW(edit, EM_SETSEL, 3, 1);  // reversed: EM_GETSEL gives the ends in order
  DWORD from = 0, to = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  CHECK_EQ(from, 1);
  CHECK_EQ(to, 3);
  SendMessageW(edit, EM_LIMITTEXT, 5, 0);
  CHECK_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 5);
  DestroyWindow(edit);
}

CONFORMANCE_TEST(ListAndComboAnswers) {
  HWND list = CreateWindowExW(0, L"LISTBOX", nullptr, WS_POPUP | LBS_SORT | LBS_HASSTRINGS, 0, 0, 100, 100, nullptr,
                              nullptr, nullptr, nullptr);
  CHECK(list != nullptr);
  CHECK_EQ(SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"pear")), 0);
  // Sorting ignores case, so "Apple" goes before "pear" and takes index 0; "banana" then lands
  // between them.
  CHECK_EQ(SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Apple")), 0);
  CHECK_EQ(SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"banana")), 1);
  // -1 starts the search at the top. This message matches a prefix, the exact one the whole
  // string, both ignoring case.
  CHECK_EQ(SendMessageW(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"BAN")), 1);
  CHECK_EQ(SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"ban")), LB_ERR);
  CHECK_EQ(SendMessageW(list, LB_SETCURSEL, 7, 0), LB_ERR);
  // The count is for multiple-selection lists; a single-selection one answers with an error.
  CHECK_EQ(SendMessageW(list, LB_GETSELCOUNT, 0, 0), LB_ERR);
  DestroyWindow(list);
  HWND combo = CreateWindowExW(0, L"COMBOBOX", nullptr, WS_POPUP | CBS_DROPDOWNLIST, 0, 0, 100, 100, nullptr, nullptr,
                               nullptr, nullptr);
  CHECK(combo != nullptr);
  CHECK_EQ(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"one")), 0);
  CHECK_EQ(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"two")), 1);
  CHECK_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
  CHECK_EQ(SendMessageW(combo, CB_SETCURSEL, 1, 0), 1);
  wchar_t text[16];
  GetWindowTextW(combo, text, 16);
  CHECK(std::wcscmp(text, L"two") == 0);
  COMBOBOXINFO info;
  std::memset(&info, 0, sizeof info);
  // The size must be filled in before the call, which rejects a structure without it.
  info.cbSize = sizeof info;
  CHECK(GetComboBoxInfo(combo, &info));
  CHECK(info.hwndCombo == combo);
  CHECK(info.hwndList != nullptr);
  DestroyWindow(combo);
}

CONFORMANCE_TEST(ScrollBarAnswers) {
  HWND bar =
      CreateWindowExW(0, L"SCROLLBAR", nullptr, WS_POPUP | SBS_HORZ, 0, 0, 200, 17, nullptr, nullptr, nullptr, nullptr);
  CHECK(bar != nullptr);
  SCROLLINFO info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  info.nMax = 99;
  info.nPage = 10;
  info.nPos = 95;
  // The last position is nMax - nPage + 1 = 99 - 10 + 1 = 90, so 95 is pulled back to 90.
  CHECK_EQ(SetScrollInfo(bar, SB_CTL, &info, FALSE), 90);
  CHECK_EQ(SendMessageW(bar, SBM_GETPOS, 0, 0), 90);
  // The answer is the previous position; the new one, 200, is limited to 90 as well.
  CHECK_EQ(SendMessageW(bar, SBM_SETPOS, 200, FALSE), 90);
  CHECK_EQ(GetScrollPos(bar, SB_CTL), 90);
  DestroyWindow(bar);
}

// Any window can run the dialog manager's keys over its controls, not only a
// dialog: Tab and Shift+Tab walk the tab stops, the arrows the group, and the
// edit reached by Tab has its text selected.
CONFORMANCE_TEST(DialogKeysMoveTheFocusInAPlainWindow) {
  HWND frame = CreateWindowExW(0, RecordingClass(), L"plain", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 320, 200,
                               nullptr, nullptr, nullptr, nullptr);
  CHECK(frame != nullptr);
  if (!frame) return;
  // For a child window the menu parameter carries the control's identifier.
  auto make = [&](const wchar_t* cls, const wchar_t* text, int id, DWORD style, int y) {
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, y, 120, 22, frame,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  };
  HWND check = make(L"BUTTON", L"Check", 201, BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 10);
  HWND one = make(L"BUTTON", L"One", 202, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 35);
  HWND two = make(L"BUTTON", L"Two", 203, BS_AUTORADIOBUTTON, 60);
  HWND edit = make(L"EDIT", L"words", 204, ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, 85);
  HWND push = make(L"BUTTON", L"Push", 205, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 110);
  SetForegroundWindow(frame);
  Pump();
  // No dialog manager chose an initial focus here, so the walk needs its starting point set.
  SetFocus(check);
  CHECK(GetFocus() == check);
  CHECK(Key(frame, VK_TAB));
  CHECK(GetFocus() == one);
  CHECK(Key(frame, VK_DOWN));
  CHECK(GetFocus() == two);
  CHECK_EQ(SendMessageW(two, BM_GETCHECK, 0, 0), BST_CHECKED);
  CHECK(Key(frame, VK_TAB));
  CHECK(GetFocus() == edit);
  DWORD from = 99, to = 99;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  CHECK_EQ(from, 0);
  CHECK_EQ(to, 5);
  CHECK(Key(frame, VK_TAB));
  CHECK(GetFocus() == push);
  CHECK(Key(frame, VK_TAB));  // round to the first tab stop
  CHECK(GetFocus() == check);
  DestroyWindow(frame);
}
