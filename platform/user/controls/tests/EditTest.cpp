// Edits driven by typed keys, the mouse and their messages: text, selection,
// lines, limits and styles, the clipboard, undo and notifications.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/process/globalmem.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/InputInjector.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/dialogs/tests/DialogTestUtil.h"

using qmv::platform::user::ClickAt;
using qmv::platform::user::ClientPointToScreen;
using qmv::platform::user::InjectKey;
using qmv::platform::user::PressKey;
using qmv::platform::user::TypeText;
using qmv::testing::DialogRecord;
using qmv::testing::PumpDialog;
using qmv::testing::TemplateBuilder;

namespace {

struct EditHost {
  DialogRecord record;
  HWND dialog = nullptr;
  HWND edit = nullptr;
  explicit EditHost(DWORD style, short cx = 150, short cy = 14) {
    TemplateBuilder t(WS_POPUP | WS_VISIBLE, 0, 0, 200, 120);
    t.Add(0x81, L"", 100, style | WS_TABSTOP | WS_BORDER, 5, 5, cx, cy)
        .Add(0x80, L"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 5, 100, 50, 14);
    DialogRecord::current = &record;
    dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, DialogRecord::Proc, 0);
    edit = GetDlgItem(dialog, 100);
    SetForegroundWindow(dialog);
    SetFocus(edit);
    PumpDialog(dialog);
    record.commands.clear();
  }
  ~EditHost() {
    DestroyWindow(dialog);
    DialogRecord::current = nullptr;
  }
  std::wstring Text() const {
    wchar_t buffer[512];
    GetWindowTextW(edit, buffer, 512);
    return buffer;
  }
  std::pair<DWORD, DWORD> Sel() const {
    DWORD a = 0, b = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return {a, b};
  }
  void Type(const std::wstring& text) {
    TypeText(text);
    PumpDialog(dialog);
  }
  void Key(UINT vk, bool shift = false, bool control = false) {
    if (shift) InjectKey(VK_SHIFT, 0, false, false, true, 0, 0);
    if (control) InjectKey(VK_CONTROL, 0, false, false, true, 0, 0);
    PressKey(vk);
    if (control) InjectKey(VK_CONTROL, 0, true, false, true, 0, 0);
    if (shift) InjectKey(VK_SHIFT, 0, true, false, true, 0, 0);
    PumpDialog(dialog);
  }
  int Count(WORD code) const {
    int n = 0;
    for (auto& c : record.commands) n += c.first == MAKEWPARAM(100, code);
    return n;
  }
};

TEST(Edits, TypingEditsTheTextAndKeysMoveAndSelect) {
  EditHost host(ES_AUTOHSCROLL);
  host.Type(L"hello world");
  EXPECT_EQ(host.Text(), L"hello world");
  EXPECT_EQ(host.Count(EN_CHANGE), 11);
  EXPECT_EQ(host.Count(EN_UPDATE), 11);
  EXPECT_TRUE(SendMessageW(host.edit, EM_GETMODIFY, 0, 0));

  struct Step {
    UINT vk;
    bool shift;
    bool control;
    DWORD from, to;
    const wchar_t* text;
  };
  const Step steps[] = {
      {VK_HOME, false, false, 0, 0, L"hello world"},
      {VK_RIGHT, true, true, 0, 6, L"hello world"},  // Ctrl+Shift+Right: the word and its space
      {VK_DELETE, false, false, 0, 0, L"world"},
      {VK_END, false, false, 5, 5, L"world"},
      {VK_LEFT, true, false, 4, 5, L"world"},
      {VK_BACK, false, false, 4, 4, L"worl"},
      {VK_BACK, false, false, 3, 3, L"wor"},
      {VK_LEFT, false, false, 2, 2, L"wor"},
      {VK_DELETE, false, false, 2, 2, L"wo"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text);
    host.Key(s.vk, s.shift, s.control);
    EXPECT_EQ(host.Sel(), std::make_pair(s.from, s.to));
    EXPECT_EQ(host.Text(), s.text);
  }
  host.Key('A', false, true);  // Ctrl+A selects everything
  EXPECT_EQ(host.Sel(), std::make_pair(DWORD{0}, DWORD{2}));
}

TEST(Edits, LinesOfAMultiLineEditAnswerTheLineMessages) {
  EditHost host(ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL, 150, 60);
  SetWindowTextW(host.edit, L"first\r\nsecond line\r\nthird");
  EXPECT_EQ(SendMessageW(host.edit, EM_GETLINECOUNT, 0, 0), 3);
  struct Case {
    UINT msg;
    WPARAM wParam;
    LRESULT answer;
  };
  for (const Case& c : {Case{EM_LINEINDEX, 0, 0}, Case{EM_LINEINDEX, 1, 7}, Case{EM_LINEINDEX, 2, 20},
                        Case{EM_LINEINDEX, 3, -1}, Case{EM_LINELENGTH, 7, 11}, Case{EM_LINELENGTH, 22, 5},
                        Case{EM_LINEFROMCHAR, 10, 1}, Case{EM_LINEFROMCHAR, 24, 2}, Case{EM_LINEFROMCHAR, 0, 0}}) {
    EXPECT_EQ(SendMessageW(host.edit, c.msg, c.wParam, 0), c.answer) << c.msg << " " << c.wParam;
  }
  wchar_t line[16];
  WORD room = 16;
  std::memcpy(line, &room, sizeof room);
  LRESULT n = SendMessageW(host.edit, EM_GETLINE, 1, reinterpret_cast<LPARAM>(line));
  EXPECT_EQ(std::wstring(line, static_cast<size_t>(n)), L"second line");
  // The caret walks the lines with Down, keeping its place across (to a character).
  SendMessageW(host.edit, EM_SETSEL, 2, 2);
  int x0 = static_cast<short>(LOWORD(SendMessageW(host.edit, EM_POSFROMCHAR, 2, 0)));
  for (int line : {1, 2}) {
    host.Key(VK_DOWN);
    DWORD caret = host.Sel().first;
    EXPECT_EQ(SendMessageW(host.edit, EM_LINEFROMCHAR, caret, 0), line);
    int x = static_cast<short>(LOWORD(SendMessageW(host.edit, EM_POSFROMCHAR, caret, 0)));
    EXPECT_NEAR(x, x0, 8);
  }
  host.Key(VK_RETURN);  // ES_WANTRETURN is absent: Enter belongs to the dialog
  EXPECT_EQ(SendMessageW(host.edit, EM_GETLINECOUNT, 0, 0), 3);
  ASSERT_EQ(host.record.commands.size(), 1u);
  EXPECT_EQ(host.record.commands[0].first, MAKEWPARAM(IDOK, BN_CLICKED));
  // Text set by the program gives no EN_CHANGE in a multi-line edit.
  EXPECT_EQ(host.Count(EN_CHANGE), 0);
}

TEST(Edits, WantReturnAndWordWrapMakeLines) {
  EditHost host(ES_MULTILINE | ES_WANTRETURN, 60, 60);
  host.Type(L"one two three four five six seven");
  EXPECT_GT(SendMessageW(host.edit, EM_GETLINECOUNT, 0, 0), 2);  // wrapped to the width
  host.Key(VK_RETURN);
  host.Type(L"x");
  std::wstring text = host.Text();
  EXPECT_EQ(text.substr(text.size() - 3), L"\r\nx");
  EXPECT_TRUE(host.record.commands.empty() || host.Count(EN_CHANGE) > 0);
  for (auto& c : host.record.commands) EXPECT_NE(LOWORD(c.first), IDOK);
  // A wrapped line starts at the left of the formatting rectangle, one line lower.
  RECT format;
  SendMessageW(host.edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  LRESULT second = SendMessageW(host.edit, EM_LINEINDEX, 1, 0);
  LRESULT first = SendMessageW(host.edit, EM_POSFROMCHAR, 0, 0);
  LRESULT pos = SendMessageW(host.edit, EM_POSFROMCHAR, static_cast<WPARAM>(second), 0);
  EXPECT_EQ(static_cast<short>(LOWORD(pos)), format.left);
  EXPECT_GT(static_cast<short>(HIWORD(pos)), static_cast<short>(HIWORD(first)));
}

TEST(Edits, StylesAndLimitsFilterWhatIsTyped) {
  struct Case {
    DWORD style;
    UINT limit;
    const wchar_t* typed;
    const wchar_t* kept;
    bool maxText;
  };
  const Case cases[] = {
      {ES_NUMBER | ES_AUTOHSCROLL, 0, L"a1b2-3", L"123", false},
      {ES_UPPERCASE | ES_AUTOHSCROLL, 0, L"MiXed", L"MIXED", false},
      {ES_LOWERCASE | ES_AUTOHSCROLL, 0, L"MiXed", L"mixed", false},
      {ES_AUTOHSCROLL, 3, L"abcd", L"abc", true},
      {ES_READONLY | ES_AUTOHSCROLL, 0, L"abc", L"", false},
      // Without ES_AUTOHSCROLL a single line takes only what fits its width.
      {0, 0, L"wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EditHost host(c.style);
    if (c.limit) SendMessageW(host.edit, EM_LIMITTEXT, c.limit, 0);
    host.Type(c.typed);
    if (c.kept) {
      EXPECT_EQ(host.Text(), c.kept);
    } else {
      std::wstring kept = host.Text();
      EXPECT_LT(kept.size(), std::wcslen(c.typed));
      EXPECT_GT(kept.size(), 3u);
    }
    EXPECT_EQ(host.Count(EN_MAXTEXT) > 0, c.maxText);
  }
  EditHost host(ES_AUTOHSCROLL);
  EXPECT_EQ(SendMessageW(host.edit, EM_GETLIMITTEXT, 0, 0), 32767);
}

std::wstring ClipboardText() {
  std::wstring text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    text = static_cast<const wchar_t*>(GlobalLock(data));
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text;
}

TEST(Edits, ClipboardCommandsAndUndo) {
  EditHost host(ES_AUTOHSCROLL);
  SetWindowTextW(host.edit, L"copy and paste");
  SendMessageW(host.edit, EM_SETSEL, 0, 5);
  SendMessageW(host.edit, WM_CUT, 0, 0);
  EXPECT_EQ(ClipboardText(), L"copy ");
  EXPECT_EQ(host.Text(), L"and paste");
  EXPECT_TRUE(SendMessageW(host.edit, EM_CANUNDO, 0, 0));
  SendMessageW(host.edit, EM_SETSEL, 9, 9);
  SendMessageW(host.edit, WM_PASTE, 0, 0);
  EXPECT_EQ(host.Text(), L"and pastecopy ");
  EXPECT_TRUE(SendMessageW(host.edit, EM_UNDO, 0, 0));
  EXPECT_EQ(host.Text(), L"and paste");
  EXPECT_TRUE(SendMessageW(host.edit, EM_UNDO, 0, 0));  // undoing the undo
  EXPECT_EQ(host.Text(), L"and pastecopy ");
  SendMessageW(host.edit, EM_EMPTYUNDOBUFFER, 0, 0);
  EXPECT_FALSE(SendMessageW(host.edit, EM_CANUNDO, 0, 0));
  EXPECT_FALSE(SendMessageW(host.edit, EM_UNDO, 0, 0));

  // Typing undoes as one step; EM_REPLACESEL may or may not be undoable.
  SetWindowTextW(host.edit, L"");
  host.Type(L"abc");
  SendMessageW(host.edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"!"));
  EXPECT_EQ(host.Text(), L"abc!");
  SendMessageW(host.edit, EM_UNDO, 0, 0);
  EXPECT_EQ(host.Text(), L"");

  // A password edit shows its character and gives nothing to the clipboard;
  // a single line takes a pasted text up to its first line break.
  EditHost secret(ES_PASSWORD | ES_AUTOHSCROLL);
  EXPECT_EQ(SendMessageW(secret.edit, EM_GETPASSWORDCHAR, 0, 0), 0x25CF);
  SetWindowTextW(secret.edit, L"hunter2");
  SendMessageW(secret.edit, EM_SETSEL, 0, -1);
  SendMessageW(secret.edit, WM_COPY, 0, 0);
  EXPECT_EQ(ClipboardText(), L"copy ");  // unchanged since the cut
  OpenClipboard(nullptr);
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16 * sizeof(wchar_t));
  std::wcscpy(static_cast<wchar_t*>(GlobalLock(block)), L"two\r\nlines");
  GlobalUnlock(block);
  SetClipboardData(CF_UNICODETEXT, block);
  CloseClipboard();
  SetWindowTextW(host.edit, L"");
  SendMessageW(host.edit, WM_PASTE, 0, 0);
  EXPECT_EQ(host.Text(), L"two");
}

TEST(Edits, MouseSetsTheCaretAndDragsASelection) {
  EditHost host(ES_AUTOHSCROLL);
  SetWindowTextW(host.edit, L"pointer text");
  auto at = [&](int index) {
    LRESULT pos = SendMessageW(host.edit, EM_POSFROMCHAR, static_cast<WPARAM>(index), 0);
    return ClientPointToScreen(host.edit, static_cast<short>(LOWORD(pos)) + 1, static_cast<short>(HIWORD(pos)) + 2);
  };
  ClickAt(at(3));
  PumpDialog(host.dialog);
  EXPECT_EQ(host.Sel(), std::make_pair(DWORD{3}, DWORD{3}));
  // A drag from right to left, far enough from the click to be no double click.
  qmv::platform::user::MoveMouseTo(at(10));
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  SendInput(1, &in, sizeof in);
  qmv::platform::user::MoveMouseTo(at(7));
  in.mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(1, &in, sizeof in);
  PumpDialog(host.dialog);
  EXPECT_EQ(host.Sel(), std::make_pair(DWORD{7}, DWORD{10}));
  LRESULT hit = SendMessageW(host.edit, EM_CHARFROMPOS, 0, SendMessageW(host.edit, EM_POSFROMCHAR, 5, 0));
  EXPECT_EQ(LOWORD(hit), 5);
}

TEST(Edits, TabbingInSelectsAllAndColoursFollowReadOnly) {
  EditHost host(ES_AUTOHSCROLL);
  SetWindowTextW(host.edit, L"selected");
  SetFocus(GetDlgItem(host.dialog, IDOK));
  host.Key(VK_TAB);
  EXPECT_EQ(GetFocus(), host.edit);
  EXPECT_EQ(host.Sel(), std::make_pair(DWORD{0}, DWORD{8}));
  EXPECT_EQ(SendMessageW(host.edit, WM_GETDLGCODE, 0, 0), DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS);

  std::vector<UINT> asked;
  host.record.handler = [&](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR {
    if (msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORSTATIC) asked.push_back(msg);
    return FALSE;
  };
  RedrawWindow(host.edit, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  SendMessageW(host.edit, EM_SETREADONLY, TRUE, 0);
  EXPECT_TRUE(GetWindowLongW(host.edit, GWL_STYLE) & ES_READONLY);
  RedrawWindow(host.edit, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked.front(), static_cast<UINT>(WM_CTLCOLOREDIT));
  EXPECT_EQ(asked.back(), static_cast<UINT>(WM_CTLCOLORSTATIC));
  EXPECT_EQ(host.Count(EN_SETFOCUS), 1);
}

// The caret inverts what lies under it, so it shows on a dark background as
// on a light one; without focus there is none.
TEST(Edits, TheCaretInvertsTheBackgroundUnderIt) {
  for (COLORREF background : {RGB(0, 0, 0), RGB(255, 255, 255), RGB(32, 32, 40)}) {
    SCOPED_TRACE(background);
    EditHost host(ES_AUTOHSCROLL);
    HBRUSH brush = CreateSolidBrush(background);
    host.record.handler = [&](HWND, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
      if (msg != WM_CTLCOLOREDIT) return FALSE;
      SetBkColor(reinterpret_cast<HDC>(wParam), background);
      return reinterpret_cast<INT_PTR>(brush);
    };
    const DWORD inverse = (~background) & 0xFFFFFF;
    auto count = [&] {
      RedrawWindow(host.edit, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
      auto pixels = qmv::platform::user::CaptureWindow(host.edit, true);
      int n = 0;
      for (int y = 0; pixels && y < pixels->Height(); ++y) {
        for (int x = 0; x < pixels->Width(); ++x) {
          DWORD p = pixels->Pixel(x, y);
          // Surfaces hold 0xRRGGBB; a COLORREF is 0xBBGGRR.
          DWORD rgb = ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
          n += rgb == inverse;
        }
      }
      return n;
    };
    int withCaret = count();
    EXPECT_GT(withCaret, 4);
    SetFocus(GetDlgItem(host.dialog, IDOK));
    PumpDialog(host.dialog);
    EXPECT_EQ(count(), 0);
    host.record.handler = nullptr;
    DeleteObject(brush);
  }
}

TEST(Edits, AMultiLineEditScrollsWithItsScrollBar) {
  EditHost host(ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | WS_VSCROLL, 150, 60);
  std::wstring text;
  for (int i = 0; i < 50; ++i) text += L"line " + std::to_wstring(i) + L"\r\n";
  SetWindowTextW(host.edit, text.c_str());
  SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(host.edit, SB_VERT, &info));
  EXPECT_EQ(info.nMax, 50);  // 51 lines: the text ends with a line break
  ASSERT_GT(info.nPage, 1u);
  EXPECT_EQ(info.nPos, 0);
  EXPECT_TRUE(SendMessageW(host.edit, EM_LINESCROLL, 0, 10));
  EXPECT_EQ(GetScrollPos(host.edit, SB_VERT), 10);
  host.record.commands.clear();
  SendMessageW(host.edit, WM_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(SendMessageW(host.edit, EM_GETFIRSTVISIBLELINE, 0, 0), 10 + static_cast<LRESULT>(info.nPage));
  EXPECT_EQ(GetScrollPos(host.edit, SB_VERT), 10 + static_cast<int>(info.nPage));
  EXPECT_EQ(host.Count(EN_VSCROLL), 1);
  SendMessageW(host.edit, WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(SendMessageW(host.edit, EM_GETFIRSTVISIBLELINE, 0, 0), 51 - static_cast<LRESULT>(info.nPage));
  // The caret brings its line into view, and the bar follows.
  SendMessageW(host.edit, EM_SETSEL, 0, 0);
  SendMessageW(host.edit, EM_SCROLLCARET, 0, 0);
  EXPECT_EQ(GetScrollPos(host.edit, SB_VERT), 0);
}

// The clipboard holding one text, or nothing.
void SetClipboardText(const wchar_t* text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  if (text) {
    size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(block), text, bytes);
    GlobalUnlock(block);
    SetClipboardData(CF_UNICODETEXT, block);
  }
  CloseClipboard();
}

// Records the commands the context menu sends to the edit.
struct SentRecorder {
  static inline std::vector<UINT>* sent = nullptr;
  static inline WNDPROC original = nullptr;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (sent && (msg == EM_UNDO || msg == WM_CUT || msg == WM_COPY || msg == WM_PASTE || msg == WM_CLEAR ||
                 msg == EM_SETSEL || msg == WM_CHAR))
      sent->push_back(msg);
    return CallWindowProcW(original, hwnd, msg, wParam, lParam);
  }
};

// Opens the edit's context menu with the keys already typed for it; the keys
// the menu left (Escape after an item that could not be chosen) are dropped.
std::vector<UINT> RunContextMenu(HWND edit, std::initializer_list<UINT> keys, LPARAM at = -1) {
  for (UINT key : keys) PressKey(key);
  PressKey(VK_ESCAPE);
  std::vector<UINT> sent;
  SentRecorder::sent = &sent;
  SentRecorder::original = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SentRecorder::Proc)));
  SendMessageW(edit, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(edit), at);
  SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SentRecorder::original));
  SentRecorder::sent = nullptr;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
  return sent;
}

// Each item of the menu chosen by its key in edits of each kind: what it did
// to the text and the clipboard, or nothing when the item is greyed.
TEST(EditContextMenu, ItemsActOrAreGreyedByTheEditsState) {
  struct Case {
    const char* name;
    DWORD style;
    const wchar_t* text;
    int selStart, selEnd;
    bool undoable;  // an undoable change made before
    const wchar_t* clipboard;
    UINT key;
    UINT sent;  // 0: the item was greyed
    const wchar_t* textAfter;
    const wchar_t* clipboardAfter;
    int selAfterStart, selAfterEnd;
  };
  const Case cases[] = {
      {"cut", 0, L"hello world", 0, 6, false, L"old", 'T', WM_CUT, L"world", L"hello ", 0, 0},
      {"copy", 0, L"hello world", 6, 11, false, L"old", 'C', WM_COPY, L"hello world", L"world", 6, 11},
      {"paste", 0, L"hello world", 6, 11, false, L"there", 'P', WM_PASTE, L"hello there", L"there", 11, 11},
      {"delete", 0, L"hello world", 5, 11, false, L"old", 'D', WM_CLEAR, L"hello", L"old", 5, 5},
      {"undo", 0, L"hello", 5, 5, true, L"old", 'U', EM_UNDO, L"hello", L"old", 5, 5},
      {"select all", 0, L"hello", 1, 2, false, L"old", 'A', EM_SETSEL, L"hello", L"old", 0, 5},
      {"nothing to cut", 0, L"hello", 2, 2, false, L"old", 'T', 0, L"hello", L"old", 2, 2},
      {"nothing to copy", 0, L"hello", 2, 2, false, L"old", 'C', 0, L"hello", L"old", 2, 2},
      {"nothing to delete", 0, L"hello", 2, 2, false, L"old", 'D', 0, L"hello", L"old", 2, 2},
      {"nothing to undo", 0, L"hello", 0, 5, false, L"old", 'U', 0, L"hello", L"old", 0, 5},
      {"nothing to paste", 0, L"hello", 0, 5, false, nullptr, 'P', 0, L"hello", nullptr, 0, 5},
      {"all selected", 0, L"hello", 0, 5, false, L"old", 'A', 0, L"hello", L"old", 0, 5},
      {"empty counts as all", 0, L"", 0, 0, false, L"old", 'A', 0, L"", L"old", 0, 0},
      {"read-only copies", ES_READONLY, L"hello world", 0, 5, false, L"old", 'C', WM_COPY, L"hello world", L"hello", 0,
       5},
      {"read-only cut", ES_READONLY, L"hello world", 0, 5, false, L"old", 'T', 0, L"hello world", L"old", 0, 5},
      {"read-only paste", ES_READONLY, L"hello world", 0, 5, false, L"new", 'P', 0, L"hello world", L"new", 0, 5},
      {"read-only delete", ES_READONLY, L"hello world", 0, 5, false, L"old", 'D', 0, L"hello world", L"old", 0, 5},
      {"read-only undo", ES_READONLY, L"hello", 5, 5, true, L"old", 'U', 0, L"hello!", L"old", 5, 5},
      {"read-only selects all", ES_READONLY, L"hello", 0, 0, false, L"old", 'A', EM_SETSEL, L"hello", L"old", 0, 5},
      {"password copy", ES_PASSWORD, L"secret", 0, 6, false, L"old", 'C', 0, L"secret", L"old", 0, 6},
      {"password cut", ES_PASSWORD, L"secret", 0, 6, false, L"old", 'T', 0, L"secret", L"old", 0, 6},
      {"password delete", ES_PASSWORD, L"secret", 0, 6, false, L"old", 'D', WM_CLEAR, L"", L"old", 0, 0},
      {"password paste", ES_PASSWORD, L"secret", 6, 6, false, L"!", 'P', WM_PASTE, L"secret!", L"!", 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditHost host(ES_AUTOHSCROLL | c.style);
    SetWindowTextW(host.edit, c.text);
    if (c.undoable) {
      // The change an undo takes back: a "!" added (undone, "hello" again).
      SendMessageW(host.edit, EM_SETSEL, 5, 5);
      SendMessageW(host.edit, EM_SETREADONLY, FALSE, 0);
      SendMessageW(host.edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"!"));
      if (c.style & ES_READONLY) SendMessageW(host.edit, EM_SETREADONLY, TRUE, 0);
    }
    SendMessageW(host.edit, EM_SETSEL, c.selStart, c.selEnd);
    SetClipboardText(c.clipboard);
    std::vector<UINT> sent = RunContextMenu(host.edit, {c.key});
    if (c.sent)
      EXPECT_EQ(sent, std::vector<UINT>{c.sent});
    else
      EXPECT_TRUE(sent.empty());
    EXPECT_EQ(host.Text(), c.textAfter);
    if (c.clipboardAfter)
      EXPECT_EQ(ClipboardText(), c.clipboardAfter);
    else
      EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(host.Sel(), (std::pair<DWORD, DWORD>(c.selAfterStart, c.selAfterEnd)));
  }
}

TEST(EditContextMenu, TheMenuTakesTheFocusAndItsOtherItemsTypeAndTurnTheReading) {
  EditHost host(ES_AUTOHSCROLL);
  SetWindowTextW(host.edit, L"ab");
  SendMessageW(host.edit, EM_SETSEL, 1, 1);
  SetFocus(GetDlgItem(host.dialog, IDOK));
  // The insert submenu: its first item (zero width joiner) and its last two,
  // the separators an edit takes as text.
  RunContextMenu(host.edit, {'I', VK_RETURN});
  EXPECT_EQ(GetFocus(), host.edit);
  EXPECT_EQ(host.Text(), L"a\u200Db");
  RunContextMenu(host.edit, {'I', VK_UP, VK_RETURN});
  EXPECT_EQ(host.Text(), L"a\u200D\u001Fb");
  // Right to left reading sets both reading bits, and clears them again.
  RunContextMenu(host.edit, {'R'});
  EXPECT_EQ(GetWindowLongW(host.edit, GWL_EXSTYLE) & (WS_EX_RIGHT | WS_EX_RTLREADING),
            WS_EX_RIGHT | WS_EX_RTLREADING);
  RunContextMenu(host.edit, {'R'});
  EXPECT_EQ(GetWindowLongW(host.edit, GWL_EXSTYLE) & (WS_EX_RIGHT | WS_EX_RTLREADING), 0);
  // The control characters' marks are not drawn, so that item stays grey.
  EXPECT_TRUE(RunContextMenu(host.edit, {'S'}).empty());
}

TEST(EditContextMenu, TheContextKeyAndARightClickOpenIt) {
  EditHost host(ES_AUTOHSCROLL);
  SetWindowTextW(host.edit, L"hello world");
  SendMessageW(host.edit, EM_SETSEL, 0, 6);
  SetClipboardText(L"old");
  // Escape after each: a menu that did not take the key closes, and the test
  // goes on to fail instead of waiting.
  PressKey(VK_APPS);
  PressKey('C');
  PressKey(VK_ESCAPE);
  PumpDialog(host.dialog);
  EXPECT_EQ(ClipboardText(), L"hello ");
  // A right click: the menu at the mouse, Delete chosen.
  qmv::platform::user::ClickAt(ClientPointToScreen(host.edit, 5, 5), 1);
  PressKey('D');
  PressKey(VK_ESCAPE);
  PumpDialog(host.dialog);
  EXPECT_EQ(host.Text(), L"world");
}

// Edits of each kind drawn at 100% and 200%, saved to look at (and to
// /tmp/qmv-edits-<dpi>.png with QMV_LOOK_DPI).
class EditLook : public testing::TestWithParam<int> {};

TEST_P(EditLook, EveryKindDraws) {
  qmv::testing::UseOneMonitor(GetParam());
  TemplateBuilder t(DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 10, 200, 110, L"Edits");
  t.Add(0x82, L"&Name:", -1, SS_LEFT, 7, 9, 30, 8)
      .Add(0x81, L"Selected text", 1, ES_AUTOHSCROLL | WS_TABSTOP, 40, 7, 150, 12, WS_EX_CLIENTEDGE)
      .Add(0x81, L"secret", 2, ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP, 40, 23, 70, 12, WS_EX_CLIENTEDGE)
      .Add(0x81, L"Read-only", 3, ES_READONLY | ES_AUTOHSCROLL, 115, 23, 75, 12, WS_EX_CLIENTEDGE)
      .Add(0x81, L"A multi-line edit whose words wrap at its right edge.\r\nA second paragraph.", 4,
           ES_MULTILINE | WS_VSCROLL | WS_TABSTOP, 7, 40, 183, 40, WS_EX_CLIENTEDGE)
      .Add(0x81, L"12345", 5, ES_NUMBER | ES_RIGHT | WS_TABSTOP, 7, 86, 60, 12, WS_EX_CLIENTEDGE)
      .Add(0x81, L"", 6, ES_AUTOHSCROLL | WS_TABSTOP | WS_DISABLED, 75, 86, 115, 12, WS_EX_CLIENTEDGE);
  HWND dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, nullptr, 0);
  ASSERT_TRUE(dialog);
  SendDlgItemMessageW(dialog, 6, EM_SETCUEBANNER, 0, reinterpret_cast<LPARAM>(L"Cue banner"));
  SetForegroundWindow(dialog);
  SetFocus(GetDlgItem(dialog, 1));
  SendDlgItemMessageW(dialog, 1, EM_SETSEL, 0, 8);
  PumpDialog(dialog);
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
  for (int id : {1, 2, 3, 4, 5}) {
    RECT r;
    GetWindowRect(GetDlgItem(dialog, id), &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_GT(qmv::testing::DarkPixels(dialog, r), 5) << id;
  }
  auto path = qmv::testing::MakeTestDir("look") / "edits.png";
  EXPECT_TRUE(qmv::platform::user::SaveWindowPng(dialog, path.string()));
  if (std::getenv("QMV_LOOK_DPI"))
    qmv::platform::user::SaveWindowPng(dialog, "/tmp/qmv-edits-" + std::to_string(GetParam()) + ".png");
  DestroyWindow(dialog);
}

// The context menu while it is open: kept as a picture (and in
// /tmp/qmv-edit-menu-<dpi>.png with QMV_LOOK_DPI), its items' texts drawn.
struct MenuPicture {
  static inline int dpi = 0;
  static inline bool taken = false;
  static inline int inked = 0;
  static inline SIZE size{};
  static void CALLBACK Take(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND popup = FindWindowW(L"#32768", nullptr);
    if (!popup || !IsWindowVisible(popup)) return;  // not open yet: the next tick
    KillTimer(nullptr, timer);
    RECT r;
    GetClientRect(popup, &r);
    size = {r.right, r.bottom};
    inked = qmv::testing::DarkPixels(popup, r);
    auto path = qmv::testing::MakeTestDir("look") / "edit-menu.png";
    taken = qmv::platform::user::SaveWindowPng(popup, path.string());
    if (std::getenv("QMV_LOOK_DPI"))
      qmv::platform::user::SaveWindowPng(popup, "/tmp/qmv-edit-menu-" + std::to_string(dpi) + ".png");
    PressKey(VK_ESCAPE);
  }
};

TEST_P(EditLook, TheContextMenuOpens) {
  qmv::testing::UseOneMonitor(GetParam());
  EditHost host(ES_AUTOHSCROLL);
  SetWindowTextW(host.edit, L"hello world");
  SendMessageW(host.edit, EM_SETSEL, 0, 5);
  MenuPicture::dpi = GetParam();
  MenuPicture::taken = false;
  SetTimer(nullptr, 0, 10, &MenuPicture::Take);
  SendMessageW(host.edit, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(host.edit), -1);
  EXPECT_TRUE(MenuPicture::taken);
  EXPECT_GT(MenuPicture::inked, 50);
  // Eleven rows of text: at least a line's height each, at the window's DPI
  // (the display is made once a process: the 200% case shows 200% alone).
  EXPECT_GT(MenuPicture::size.cy, 11 * 12 * static_cast<int>(GetDpiForWindow(host.edit)) / 96);
}

INSTANTIATE_TEST_SUITE_P(Dpi, EditLook, testing::Values(96, 192));

}  // namespace

// Arabic, Hebrew, Hindi and Thai in single-line edits and a list box, at
// 100% and 200%: each line is drawn shaped, as GDI draws the string (joined
// letters, points and tone marks over their letters, vowel signs reordered,
// conjuncts), so its ink spans what the string measures in the control's
// font; drawn letter by letter, the isolated forms, the visible viramas and
// marks beside their letters would spread it wider. Saved to look at
// (and to /tmp/qmv-scripts-<dpi>.png with QMV_LOOK_DPI).
TEST_P(EditLook, ComplexScriptsAreDrawnShaped) {
  qmv::testing::UseOneMonitor(GetParam());
  const wchar_t* scripts[] = {L"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
                              L"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD \u05E2\u05D5\u05B9\u05DC\u05B8\u05DD",
                              L"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E",
                              L"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35 \u0E19\u0E49\u0E33\u0E43\u0E08"};
  TemplateBuilder t(DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 10, 200, 148, L"Scripts");
  for (int i = 0; i < 4; ++i) t.Add(0x81, scripts[i], 1 + i, ES_AUTOHSCROLL, 7, 7 + 18 * i, 180, 14, WS_EX_CLIENTEDGE);
  t.Add(0x83, L"", 5, LBS_NOINTEGRALHEIGHT | WS_BORDER, 7, 79, 180, 60);
  HWND dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, nullptr, 0);
  ASSERT_TRUE(dialog);
  HWND list = GetDlgItem(dialog, 5);
  for (const wchar_t* s : scripts) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  PumpDialog(dialog);
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
  auto picture = qmv::platform::user::CaptureWindow(dialog, true);
  ASSERT_TRUE(picture);
  const auto measured = [](HWND control, const wchar_t* text) {
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text, static_cast<int>(std::wcslen(text)), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return static_cast<int>(size.cx);
  };
  // The columns holding dark ink in a rectangle of the dialog's client area.
  const auto inkWidth = [&](RECT r) {
    int left = r.right, right = r.left - 1;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (const DWORD p = picture->Pixel(x, y); (p & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80 && ((p >> 16) & 0xFF) < 0x80)
          left = std::min(left, x), right = std::max(right, x);
    return right >= left ? right - left + 1 : 0;
  };
  const int slack = 4 * GetParam() / 96;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    HWND edit = GetDlgItem(dialog, 1 + i);
    RECT r;
    GetClientRect(edit, &r);
    MapWindowPoints(edit, dialog, reinterpret_cast<POINT*>(&r), 2);
    const int want = measured(edit, scripts[i]);
    EXPECT_GT(want, 20);
    EXPECT_NEAR(inkWidth(r), want, slack);
  }
  for (int item = 0; item < 4; ++item) {
    SCOPED_TRACE(item);
    RECT r;
    SendMessageW(list, LB_GETITEMRECT, item, reinterpret_cast<LPARAM>(&r));
    MapWindowPoints(list, dialog, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_NEAR(inkWidth(r), measured(list, scripts[item]), slack);
  }
  auto path = qmv::testing::MakeTestDir("look") / "scripts.png";
  EXPECT_TRUE(qmv::platform::user::SaveWindowPng(dialog, path.string()));
  if (std::getenv("QMV_LOOK_DPI"))
    qmv::platform::user::SaveWindowPng(dialog, "/tmp/qmv-scripts-" + std::to_string(GetParam()) + ".png");
  DestroyWindow(dialog);
}
