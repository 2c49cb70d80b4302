// The themed edit's context menu: Windows' edit menu from comctl32.dll drawn
// by the themed menu, its items greyed by the edit's state and acting on the
// edit; the standard menu when the theme is off.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/process/globalmem.h"
#include "platform/modules/libloaderapi.h"
#include "platform/resources/resourceapi.h"
#include "platform/user/InputInjector.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/session.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeEdit.h"
#include "theme/ThemeMenu.h"
#include "theme/ThemeSettings.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;
using qmv::platform::user::PressKey;

class ThemeEditMenuTest : public ThemeTest {};

void SetClipboardText(const wchar_t* text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  if (text) {
    const size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(block), text, bytes);
    GlobalUnlock(block);
    SetClipboardData(CF_UNICODETEXT, block);
  }
  CloseClipboard();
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

// A themed edit in a host window, with the focus elsewhere.
struct EditInHost {
  Host host{320, 120};
  CQMVThemeEdit edit;
  HWND other = nullptr;
  explicit EditInHost(DWORD style, const wchar_t* text) {
    edit.SubclassWindow(host.Add(L"Edit", text, WS_BORDER | ES_AUTOHSCROLL | style, 10, 10, 200, 24, 1));
    other = host.Add(L"Button", L"OK", BS_PUSHBUTTON, 10, 60, 80, 24, 2);
    ::SetFocus(other);
  }
  ~EditInHost() { edit.UnsubclassWindow(); }
  std::wstring Text() const {
    CString text;
    edit.GetWindowText(text);
    return std::wstring(text.GetString());
  }
  std::pair<int, int> Sel() const {
    int a = 0, b = 0;
    edit.GetSel(a, b);
    return {a, b};
  }
  // The menu opened by the keyboard (-1, -1), worked by the keys typed
  // ahead; Escape closes it when the chosen item could not act.
  void Menu(int downs, bool enter = true) {
    for (int i = 0; i < downs; ++i) PressKey(VK_DOWN);
    if (enter) PressKey(VK_RETURN);
    PressKey(VK_ESCAPE);
    edit.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(edit.m_hWnd), MAKELPARAM(-1, -1));
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
  }
};

// Rows of the menu counted by Down from the top (separators stepped over).
enum Row { kUndo = 1, kCut, kCopy, kPaste, kDelete, kSelectAll, kReading, kShowControls, kInsert };

TEST_F(ThemeEditMenuTest, ItemsActOrAreGreyedByTheEditsState) {
  ApplyPalette(0, 2);
  struct Case {
    const char* name;
    DWORD style;
    int selStart, selEnd;
    bool undoable;
    const wchar_t* clipboard;
    Row row;
    const wchar_t* textAfter;
    const wchar_t* clipboardAfter;
    int selAfterStart, selAfterEnd;
  };
  const Case cases[] = {
      {"cut", 0, 0, 6, false, L"old", kCut, L"world", L"hello ", 0, 0},
      {"copy", 0, 6, 11, false, L"old", kCopy, L"hello world", L"world", 6, 11},
      {"paste", 0, 6, 11, false, L"there", kPaste, L"hello there", L"there", 11, 11},
      {"delete", 0, 5, 11, false, L"old", kDelete, L"hello", L"old", 5, 5},
      {"undo", 0, 11, 11, true, L"old", kUndo, L"hello world", L"old", 11, 11},
      {"select all", 0, 1, 2, false, L"old", kSelectAll, L"hello world", L"old", 0, 11},
      {"no undo", 0, 0, 0, false, L"old", kUndo, L"hello world", L"old", 0, 0},
      {"nothing to paste", 0, 0, 0, false, nullptr, kPaste, L"hello world", nullptr, 0, 0},
      {"all selected", 0, 0, 11, false, L"old", kSelectAll, L"hello world", L"old", 0, 11},
      // Read-only with a selection: Copy acts; Cut, Paste, Delete and Undo are grey.
      {"read-only copy", ES_READONLY, 0, 5, false, L"old", kCopy, L"hello world", L"hello", 0, 5},
      {"read-only cut", ES_READONLY, 0, 5, false, L"old", kCut, L"hello world", L"old", 0, 5},
      {"read-only paste", ES_READONLY, 0, 5, false, L"new", kPaste, L"hello world", L"new", 0, 5},
      {"read-only delete", ES_READONLY, 0, 5, false, L"old", kDelete, L"hello world", L"old", 0, 5},
      {"read-only undo", ES_READONLY, 11, 11, true, L"old", kUndo, L"hello world!", L"old", 11, 11},
      // Password with a selection: Cut and Copy grey, Delete acts.
      {"password cut", ES_PASSWORD, 0, 5, false, L"old", kCut, L"hello world", L"old", 0, 5},
      {"password copy", ES_PASSWORD, 0, 5, false, L"old", kCopy, L"hello world", L"old", 0, 5},
      {"password delete", ES_PASSWORD, 0, 6, false, L"old", kDelete, L"world", L"old", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditInHost e(c.style, L"hello world");
    if (c.undoable) {
      // An undoable change: "!" added at the end (undone: the text as it was).
      e.edit.SetReadOnly(FALSE);
      e.edit.SetSel(11, 11);
      e.edit.ReplaceSel(L"!", TRUE);
      if (c.style & ES_READONLY) e.edit.SetReadOnly(TRUE);
    }
    e.edit.SetSel(c.selStart, c.selEnd);
    SetClipboardText(c.clipboard);
    e.Menu(c.row);
    EXPECT_EQ(c.textAfter, e.Text());
    if (c.clipboardAfter)
      EXPECT_EQ(c.clipboardAfter, ClipboardText());
    else
      EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ((std::pair<int, int>(c.selAfterStart, c.selAfterEnd)), e.Sel());
    // The menu took the focus for the edit.
    EXPECT_EQ(e.edit.m_hWnd, ::GetFocus());
  }
}

TEST_F(ThemeEditMenuTest, ReadingOrderAndControlCharacters) {
  ApplyPalette(0, 2);
  EditInHost e(0, L"ab");
  e.edit.SetSel(1, 1);
  e.Menu(kReading);
  EXPECT_EQ(static_cast<DWORD>(WS_EX_RIGHT | WS_EX_RTLREADING), e.edit.GetExStyle() & (WS_EX_RIGHT | WS_EX_RTLREADING));
  e.Menu(kReading);
  EXPECT_EQ(0u, e.edit.GetExStyle() & (WS_EX_RIGHT | WS_EX_RTLREADING));
  // The insert submenu's first entry: the zero width joiner.
  for (int i = 0; i < kInsert; ++i) PressKey(VK_DOWN);
  PressKey(VK_RIGHT);
  PressKey(VK_RETURN);
  PressKey(VK_ESCAPE);
  PressKey(VK_ESCAPE);
  e.edit.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(e.edit.m_hWnd), MAKELPARAM(-1, -1));
  EXPECT_EQ(L"a\u200Db", e.Text());
  // The control-character marks item stays as loaded (grey here): nothing.
  e.Menu(kShowControls);
  EXPECT_EQ(L"a\u200Db", e.Text());
}

// While the menu is open: the slot holds the themed menu, its items are owner
// drawn in the palette; pictures at 100 % and 200 %.
struct OpenMenuLook {
  static inline CQMVThemeMenu* current = nullptr;
  static inline bool ownerDrawn = false;
  static inline bool imeItems = false;
  static inline std::shared_ptr<qmv::platform::gdi::Surface> picture;
  static void CALLBACK Take(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND popup = FindWindowW(L"#32768", nullptr);
    if (!popup || !IsWindowVisible(popup)) return;  // not open yet: the next tick
    KillTimer(nullptr, timer);
    current = CurrentThemedContextMenu();
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE;
    ownerDrawn = current && GetMenuItemInfoW(current->GetSafeHmenu(), 0, TRUE, &info) && (info.fType & MFT_OWNERDRAW);
    imeItems = current && (GetMenuState(current->GetSafeHmenu(), 10001, MF_BYCOMMAND) != static_cast<UINT>(-1) ||
                           GetMenuState(current->GetSafeHmenu(), 10003, MF_BYCOMMAND) != static_cast<UINT>(-1));
    picture = qmv::platform::user::CaptureWindow(popup, true);
    PressKey(VK_ESCAPE);
  }
};

TEST_F(ThemeEditMenuTest, TheOpenMenuIsThemedAtEachDpiAndTheStandardOneWithoutTheTheme) {
  struct Case {
    int dpi;
    bool modern, nativeMenus;
  } cases[] = {{96, true, false}, {192, true, false}, {96, false, false}, {96, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dpi << (c.modern ? " modern" : "") << (c.nativeMenus ? " native menus" : ""));
    UseMonitorDpi(c.dpi);
    ApplyPalette(0, 2);
    ResetThemeMenuMetrics();
    ThemeApp().modernTheme = c.modern;
    ThemeApp().nativeMenus = c.nativeMenus;
    EditInHost e(0, L"hello world");
    e.edit.SetSel(0, 5);
    OpenMenuLook::current = nullptr;
    OpenMenuLook::picture.reset();
    SetTimer(nullptr, 0, 10, &OpenMenuLook::Take);
    e.edit.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(e.edit.m_hWnd), MAKELPARAM(-1, -1));
    ASSERT_TRUE(OpenMenuLook::picture);
    EXPECT_EQ(nullptr, CurrentThemedContextMenu());  // emptied after tracking
    const auto& p = *OpenMenuLook::picture;
    const CRect all(0, 0, p.Width(), p.Height());
    if (c.modern && !c.nativeMenus) {
      EXPECT_NE(nullptr, OpenMenuLook::current);
      EXPECT_TRUE(OpenMenuLook::ownerDrawn);
      // The input locale has no input method: no items to open it or reconvert.
      EXPECT_FALSE(OpenMenuLook::imeItems);
      EXPECT_EQ(Px(ThemeColors.MenuBackground), Pixel(p, p.Width() / 2, 2));
      EXPECT_TRUE(HasInkNear(p, all, ThemeColors.Text, 0x30));
      // Undo (nothing to undo) and the control-character marks item are grey.
      EXPECT_TRUE(HasInkNear(p, all, ThemeColors.MenuDisabledText, 0x10));
      SavePng(p, "edit-menu-w11dark-" + std::to_string(c.dpi) + ".png");
    } else {
      EXPECT_EQ(nullptr, OpenMenuLook::current);
      EXPECT_NE(Px(ThemeColors.MenuBackground), Pixel(p, p.Width() / 2, 2));
      if (!c.modern) SavePng(p, "edit-menu-standard-96.png");
    }
  }
}

TEST_F(ThemeEditMenuTest, TheInputMethodTextsAreComctl32s) {
  HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
  ASSERT_NE(nullptr, comctl);
  struct Case {
    UINT id;
    const wchar_t* text;
  } cases[] = {{0x1052, L"&Open IME"}, {0x1053, L"&Close IME"}, {0x1056, L"&Reconversion"}};
  for (const Case& c : cases) {
    wchar_t text[64] = {};
    EXPECT_GT(LoadStringW(comctl, c.id, text, 64), 0);
    EXPECT_STREQ(c.text, text);
  }
}

// The record for the input method holds the whole selection and its null
// in characters of this platform's size, inside the size it declares.
TEST(ThemeEditReconvert, TheRecordHoldsTheSelectionAndItsNull) {
  CString text(L"ab\u4E2D\u6587\U0001F600yz");
  struct Case {
    DWORD start, end;
  } cases[] = {{0, 0}, {2, 5}, {0, 7}, {6, 7}};
  for (const Case& c : cases) {
    std::vector<BYTE> record = ReconvertRecord(text, c.start, c.end);
    ASSERT_FALSE(record.empty());
    RECONVERTSTRING header;
    std::memcpy(&header, record.data(), sizeof header);
    EXPECT_EQ(header.dwSize, record.size());
    EXPECT_EQ(header.dwStrLen, c.end - c.start);
    ASSERT_GE(record.size(), header.dwStrOffset + (header.dwStrLen + 1) * sizeof(WCHAR));
    std::wstring inside(reinterpret_cast<const WCHAR*>(record.data() + header.dwStrOffset), header.dwStrLen);
    EXPECT_EQ(inside, std::wstring(text.GetString() + c.start, c.end - c.start));
    WCHAR terminator = 1;
    std::memcpy(&terminator, record.data() + header.dwStrOffset + header.dwStrLen * sizeof(WCHAR), sizeof terminator);
    EXPECT_EQ(terminator, 0);
  }
  // A range past the text or backwards gives nothing to hand over.
  EXPECT_TRUE(ReconvertRecord(text, 3, 9).empty());
  EXPECT_TRUE(ReconvertRecord(text, 5, 2).empty());
}

}  // namespace
