// The hotkey field: key-combination texts, keys through the low-level hook,
// the reserved combinations, the Apply, Clear and Cancel menu, a hook that
// never holds the keyboard for a field that is not in front, and the frame
// button it is built on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/user/InputInjector.h"
#include "theme/ThemeHotkey.h"
#include "theme/ThemeSettings.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;
using qmv::platform::user::InjectKey;

class ThemeHotkeyTest : public ThemeTest {};

TEST_F(ThemeHotkeyTest, KeyCombinationTexts) {
  struct Case {
    UINT key;
    BYTE flags;
    UINT modifiers;
    const wchar_t* text;
  } cases[] = {
      {'F', FCONTROL, MOD_CONTROL, L"Ctrl + F"},
      {VK_F1, FCONTROL | FALT | FSHIFT, MOD_CONTROL | MOD_ALT | MOD_SHIFT, L"Ctrl + Alt + Shift + F1"},
      {0, FSHIFT, MOD_SHIFT, L"Shift + "},
      {0, 0, 0, L""},
      {220, 0, 0, L"\\"},
      {226, FALT, MOD_ALT, L"Alt + <> or \\|"},
      {189, 0, 0, L"_"},
      {VK_NUMPAD0, 0, 0, L"Num 0"},
      {VK_F24, 0, 0, L"F24"},
      {VK_MEDIA_PLAY_PAUSE, 0, 0, L"Play/Pause Media"},
      {0x1FF, 0, 0, L"Unknown"},  // the low byte names the key
      {VK_SPACE, FCONTROL, MOD_CONTROL, L"Ctrl + Space"},
  };
  for (const Case& c : cases) {
    CString text;
    EXPECT_EQ(c.text[0] != 0, FormatHotkeyText(c.key, c.flags, text));
    EXPECT_STREQ(c.text, text.GetString());
    CString global;
    EXPECT_EQ(c.text[0] != 0, FormatGlobalHotkeyText(c.key, c.modifiers, global));
    EXPECT_STREQ(c.text, global.GetString());
  }
}

// A shown host with a focused hotkey field.
struct Field {
  Host host{300, 80};
  CWinHotkeyCtrl hotkey;
  Field() {
    HWND edit = host.Add(L"Edit", L"", WS_BORDER, 10, 10, 200, 24, 1);
    hotkey.SubclassWindow(edit);
    Pump();
    host.SetForegroundWindow();
    hotkey.SetFocus();
    Pump();
  }
  ~Field() {
    if (hotkey.GetSafeHwnd()) hotkey.UnsubclassWindow();
  }
  // Sends keys as the keyboard does; false when one was swallowed.
  std::vector<bool> Keys(std::initializer_list<std::pair<UINT, bool>> keys) {
    std::vector<bool> passed;
    for (auto [vk, up] : keys) passed.push_back(InjectKey(vk, 0, up, false, true, 0, 0));
    Pump();
    return passed;
  }
  CString Text() {
    CString text;
    hotkey.GetWindowText(text);
    return text;
  }
};

constexpr bool kDown = false, kUp = true;

TEST_F(ThemeHotkeyTest, CombinationsAreBuiltFromTheKeysPressed) {
  Field f;
  ASSERT_EQ(&f.hotkey, CWinHotkeyCtrl::HookOwner());
  f.Keys({{VK_CONTROL, kDown}, {'F', kDown}, {'F', kUp}, {VK_CONTROL, kUp}});
  EXPECT_EQ(CString(L"Ctrl + F"), f.Text());
  f.Keys({{VK_SHIFT, kDown}});
  EXPECT_EQ(CString(L"Shift + "), f.Text());  // a new combination starts
  f.Keys({{VK_SHIFT, kUp}});
  EXPECT_EQ(CString(L""), f.Text());  // a lone modifier goes when released

  struct Reserved {
    std::vector<std::pair<UINT, bool>> keys;
  };
  const std::vector<std::vector<std::pair<UINT, bool>>> reserved = {
      {{VK_MENU, kDown}, {VK_TAB, kDown}},
      {{VK_CONTROL, kDown}, {VK_ESCAPE, kDown}},
      {{VK_MENU, kDown}, {VK_ESCAPE, kDown}},
      {{VK_SNAPSHOT, kDown}},
      {{VK_LWIN, kDown}},
      {{VK_CONTROL, kDown}, {VK_MENU, kDown}, {VK_DELETE, kDown}},
  };
  for (const auto& keys : reserved) {
    f.Keys({{'K', kDown}, {'K', kUp}});
    ASSERT_EQ(CString(L"K"), f.Text());
    for (auto [vk, up] : keys) InjectKey(vk, 0, up, false, true, 0, 0);
    Pump();
    EXPECT_EQ(CString(L""), f.Text()) << keys.back().first;
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) InjectKey(it->first, 0, true, false, true, 0, 0);
    Pump();
  }
}

TEST_F(ThemeHotkeyTest, PlainTabAndEnterKeepTheirDialogMeaning) {
  Field f;
  const std::vector<bool> passed = f.Keys({{VK_TAB, kDown}, {VK_TAB, kUp}, {VK_RETURN, kDown}, {VK_RETURN, kUp},
                                           {VK_SHIFT, kDown}, {VK_TAB, kDown}, {VK_TAB, kUp}, {VK_SHIFT, kUp}});
  EXPECT_EQ((std::vector<bool>{true, true, true, true, false, false, false, false}), passed);
}

TEST_F(ThemeHotkeyTest, TheHookLetsKeysThroughOnceTheFieldIsNotInFront) {
  Field f;
  EXPECT_FALSE(f.Keys({{'A', kDown}, {'A', kUp}})[0]);  // taken while in front
  Host other(100, 50);
  other.SetForegroundWindow();
  Pump();
  EXPECT_EQ((std::vector<bool>{true, true}), f.Keys({{'B', kDown}, {'B', kUp}}));
  EXPECT_EQ(CString(L"A"), f.Text());
  // Without an owner nothing is swallowed either.
  f.hotkey.DestroyWindow();
  EXPECT_EQ(nullptr, CWinHotkeyCtrl::HookOwner());
  EXPECT_EQ((std::vector<bool>{true, true}), f.Keys({{'C', kDown}, {'C', kUp}}));
}

// A field whose hook stays in when it loses the focus, as a missed unhook
// would leave it.
struct Stubborn : CWinHotkeyCtrl {
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (message == WM_KILLFOCUS) {
      *result = 0;
      return TRUE;
    }
    return CWinHotkeyCtrl::OnWndMsg(message, wParam, lParam, result);
  }
};

TEST_F(ThemeHotkeyTest, AHookLeftBehindDoesNotHoldTheKeyboard) {
  Host host(300, 80);
  Stubborn hotkey;
  hotkey.SubclassWindow(host.Add(L"Edit", L"", WS_BORDER, 10, 10, 200, 24, 1));
  host.SetForegroundWindow();
  hotkey.SetFocus();
  Pump();
  EXPECT_FALSE(InjectKey('A', 0, false, false, true, 0, 0));
  InjectKey('A', 0, true, false, true, 0, 0);
  Host other(100, 50);
  other.SetForegroundWindow();
  other.SetFocus();
  Pump();
  ASSERT_EQ(&hotkey, CWinHotkeyCtrl::HookOwner());  // still hooked
  EXPECT_TRUE(InjectKey('B', 0, false, false, true, 0, 0));
  EXPECT_TRUE(InjectKey('B', 0, true, false, true, 0, 0));
  Pump();
  CString text;
  hotkey.GetWindowText(text);
  EXPECT_EQ(CString(L"A"), text);
  hotkey.DestroyWindow();
}

TEST_F(ThemeHotkeyTest, ApplyClearAndCancel) {
  Field f;
  // Keys for the menu go in while the field has no hook.
  auto choose = [&](int downs) {
    f.host.SetFocus();
    Pump();
    for (int i = 0; i < downs; ++i) qmv::platform::user::PressKey(VK_DOWN);
    qmv::platform::user::PressKey(VK_RETURN);
    f.hotkey.ShowHotkeyMenu(CPoint(50, 50));
  };
  f.Keys({{VK_CONTROL, kDown}, {'P', kDown}, {'P', kUp}, {VK_CONTROL, kUp}});
  choose(1);  // Apply
  EXPECT_EQ('P', f.hotkey.m_savedKey);
  EXPECT_EQ(kHotkeyCtrl, f.hotkey.m_savedModifiers);
  choose(2);  // Clear
  EXPECT_EQ(CString(L""), f.Text());
  EXPECT_EQ('P', f.hotkey.m_savedKey);
  choose(3);  // Cancel: the last Apply comes back
  EXPECT_EQ(CString(L"Ctrl + P"), f.Text());
  // Apply with nothing but modifiers stores nothing.
  f.hotkey.m_key = 0;
  f.hotkey.m_modifiers = kHotkeyShift;
  choose(1);
  EXPECT_EQ(0, f.hotkey.m_savedKey);
  EXPECT_EQ(0, f.hotkey.m_savedModifiers);
  EXPECT_EQ(CString(L""), f.Text());
}

// Counts the clicks of the frame button.
struct CountingEdit : CEditWithButton {
  int clicks = 0;
  void OnLeftClick() override { ++clicks; }
};

TEST_F(ThemeHotkeyTest, TheFrameButtonIsPressedAndClickedByTheEdit) {
  ApplyPalette(0, 2);
  Host host(300, 80);
  CountingEdit edit;
  edit.m_buttonText = L"...";
  edit.SubclassWindow(host.Add(L"Edit", L"text", WS_BORDER, 10, 10, 200, 24, 1));
  Pump();
  CRect window, client;
  edit.GetWindowRect(&window);
  edit.GetClientRect(&client);
  EXPECT_GT(edit.m_buttonWidth, 0);
  EXPECT_EQ(window.Width() - edit.m_leftBorder - edit.m_rightBorder - edit.m_buttonWidth, client.Width());
  const CRect button = edit.ButtonRect();
  EXPECT_EQ(window.right - edit.m_leftBorder, button.right);
  EXPECT_EQ(HTBORDER, edit.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(button.CenterPoint().x, button.CenterPoint().y)));
  // A press released over the button clicks it; one released elsewhere does not.
  struct Case {
    bool readOnly;
    bool releaseInside;
    int clicks;
  } cases[] = {{false, true, 1}, {false, false, 0}, {true, true, 0}};
  for (const Case& c : cases) {
    edit.SendMessage(EM_SETREADONLY, c.readOnly);
    edit.clicks = 0;
    edit.SendMessage(WM_NCLBUTTONDOWN, HTBORDER, MAKELPARAM(button.CenterPoint().x, button.CenterPoint().y));
    EXPECT_EQ(!c.readOnly, edit.m_pressed);
    CPoint release = c.releaseInside ? button.CenterPoint() : CPoint(window.left + 2, window.top + 2);
    edit.ScreenToClient(&release);
    edit.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(release.x, release.y));
    edit.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(release.x, release.y));
    EXPECT_EQ(c.clicks, edit.clicks);
    EXPECT_FALSE(edit.m_pressed);
  }
  edit.UnsubclassWindow();
}

}  // namespace
