// The notification area: icons added, changed and removed by their window
// and id or GUID, and the user's clicks reaching the window in the form of
// the icon's version.
#include <gtest/gtest.h>

#include <cwchar>
#include <vector>

#include "platform/base/errors.h"
#include "platform/shell/NotifyIconArea.h"
#include "platform/shell/shellapi.h"
#include "platform/shell/tests/ShellTestWindows.h"
#include "platform/user/winuser.h"

using qmv::platform::shell::NotifyIconRecord;
using qmv::platform::shell::NotifyIcons;

namespace {

constexpr UINT kCallback = WM_APP + 7;

struct Heard {
  WPARAM wParam;
  LPARAM lParam;
};
// Proc appends here while messages are dispatched. The click test empties it before each click, so
// a size of one means that click alone was delivered.
std::vector<Heard> g_heard;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kCallback) g_heard.push_back({wParam, lParam});
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND MakeWindow() { return qmv::shell_test::MakeWindow(L"QmvTrayOwner", Proc); }

// Starts from a zeroed block, so fields a test leaves alone, such as the version and the tip, are
// zero or empty. cbSize has to be the real size: RefuseBadBlocksAndWindows shows a block of 8
// being refused.
NOTIFYICONDATAW Data(HWND hwnd, UINT id, UINT flags) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = hwnd;
  data.uID = id;
  data.uFlags = flags;
  return data;
}

// Empties the thread's queue without waiting, so a callback that was posted rather than sent
// reaches Proc before a test looks at g_heard.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// The result points into the vector passed in and is good only until that vector is reassigned or
// destroyed. Icons added by GUID are passed over, and null means no match.
const NotifyIconRecord* Find(const std::vector<NotifyIconRecord>& icons, HWND hwnd, UINT id) {
  for (const auto& icon : icons)
    if (!icon.byGuid && icon.hwnd == hwnd && icon.id == id) return &icon;
  return nullptr;
}

TEST(NotifyIcons, AreAddedChangedAndRemovedByWindowAndId) {
  HWND hwnd = MakeWindow();
  HICON icon = qmv::shell_test::MakeIcon();
  NOTIFYICONDATAW add = Data(hwnd, 128, NIF_MESSAGE | NIF_ICON | NIF_TIP);
  add.uCallbackMessage = kCallback;
  add.hIcon = icon;
  wcscpy(add.szTip, L"QMV-SENQ");
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &add));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &add));  // the same window and id twice
  add.uVersion = NOTIFYICON_VERSION_4;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_SETVERSION, &add));

  auto icons = NotifyIcons();
  const NotifyIconRecord* kept = Find(icons, hwnd, 128);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->callbackMessage, kCallback);
  EXPECT_EQ(kept->tip, L"QMV-SENQ");
  EXPECT_EQ(kept->version, static_cast<UINT>(NOTIFYICON_VERSION_4));
  EXPECT_FALSE(kept->showTip);  // version 4 shows the tip only with NIF_SHOWTIP
  EXPECT_NE(kept->icon, nullptr);
  EXPECT_NE(kept->icon, icon);  // the area keeps its own copy
  // The record's handle differs from this one, so the caller's icon can go now. The changes below
  // leave out NIF_ICON and never hand it over again.
  DestroyIcon(icon);

  struct Change {
    const char* name;
    UINT flags;
    const wchar_t* tip;
    // Only the bits in mask are taken from state. With the icon hidden, state 0 and mask 0 leave
    // it hidden, while state 0 and mask NIS_HIDDEN show it again.
    DWORD state, mask;
    const wchar_t* expectedTip;
    bool expectedShowTip;
    DWORD expectedState;
  };
  // The rows run in order on one icon and build on each other: the tip from the first lasts
  // through the rest, and the hidden state from the second lasts until the fourth clears it.
  // NIF_SHOWTIP does not last, so each later change without it turns showTip off.
  const Change changes[] = {
      {"tip shown", NIF_TIP | NIF_SHOWTIP, L"Film.mkv - QMV-SENQ", 0, 0, L"Film.mkv - QMV-SENQ", true, 0},
      {"state hidden", NIF_STATE, L"ignored", NIS_HIDDEN, NIS_HIDDEN, L"Film.mkv - QMV-SENQ", false, NIS_HIDDEN},
      {"state outside the mask", NIF_STATE, L"", 0, 0, L"Film.mkv - QMV-SENQ", false, NIS_HIDDEN},
      {"state shown", NIF_STATE, L"", 0, NIS_HIDDEN, L"Film.mkv - QMV-SENQ", false, 0},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    NOTIFYICONDATAW modify = Data(hwnd, 128, c.flags);
    wcscpy(modify.szTip, c.tip);
    modify.dwState = c.state;
    modify.dwStateMask = c.mask;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &modify));
    // Assigning a new list ends the old records, so the pointer has to be looked up again before
    // it is read.
    icons = NotifyIcons();
    kept = Find(icons, hwnd, 128);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->tip, c.expectedTip);
    EXPECT_EQ(kept->showTip, c.expectedShowTip);
    EXPECT_EQ(kept->state, c.expectedState);
  }

  // The window has an icon, but not under 129, so the window alone is not enough to find one.
  NOTIFYICONDATAW other = Data(hwnd, 129, 0);
  EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &other));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &other));
  NOTIFYICONDATAW badVersion = Data(hwnd, 128, 0);
  badVersion.uVersion = 9;
  EXPECT_FALSE(Shell_NotifyIconW(NIM_SETVERSION, &badVersion));

  NOTIFYICONDATAW remove = Data(hwnd, 128, 0);
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &remove));
  // The list is a temporary here, so the pointer is only compared with null, never followed.
  EXPECT_EQ(Find(NotifyIcons(), hwnd, 128), nullptr);
  EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &remove));
  DestroyWindow(hwnd);
}

TEST(NotifyIcons, RefuseBadBlocksAndWindows) {
  HWND hwnd = MakeWindow();
  NOTIFYICONDATAW small = Data(hwnd, 1, 0);
  small.cbSize = 8;
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &small));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, nullptr));
  // The owner has to be an existing window; a nonzero handle value is not enough.
  NOTIFYICONDATAW noWindow = Data(reinterpret_cast<HWND>(0x7777), 1, 0);
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &noWindow));
  NOTIFYICONDATAW unknown = Data(hwnd, 1, 0);
  EXPECT_FALSE(Shell_NotifyIconW(99, &unknown));
  EXPECT_EQ(Find(NotifyIcons(), hwnd, 1), nullptr);
  DestroyWindow(hwnd);
}

// Up to NOTIFYICON_VERSION the window gets the icon's id in wParam and the mouse message in
// lParam. Version 4 puts the position in wParam, here 1050 * 65536 + 1200 = 68814000, and in
// lParam the message in the low word with the id, 5, in the high word.
TEST(NotifyIcons, TheUsersClicksComeInTheFormOfTheIconsVersion) {
  struct Case {
    UINT version;
    WPARAM wParam;
    LPARAM lParam;
  };
  const POINT at{1200, 1050};
  const Case cases[] = {
      {0, 5, WM_LBUTTONDBLCLK},
      {NOTIFYICON_VERSION, 5, WM_LBUTTONDBLCLK},
      {NOTIFYICON_VERSION_4, MAKEWPARAM(1200, 1050), MAKELPARAM(WM_LBUTTONDBLCLK, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    HWND hwnd = MakeWindow();
    NOTIFYICONDATAW add = Data(hwnd, 5, NIF_MESSAGE);
    add.uCallbackMessage = kCallback;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &add));
    add.uVersion = c.version;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_SETVERSION, &add));
    g_heard.clear();
    ASSERT_TRUE(qmv::platform::shell::ActOnNotifyIcon(hwnd, 5, WM_LBUTTONDBLCLK, at));
    Pump();
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0].wParam, c.wParam);
    EXPECT_EQ(g_heard[0].lParam, c.lParam);
    EXPECT_FALSE(qmv::platform::shell::ActOnNotifyIcon(hwnd, 6, WM_LBUTTONDBLCLK, at));
    Shell_NotifyIconW(NIM_DELETE, &add);
    DestroyWindow(hwnd);
  }
}

TEST(NotifyIcons, AnIconByGuidIsFoundByItsGuid) {
  HWND hwnd = MakeWindow();
  const GUID id{0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  NOTIFYICONDATAW add = Data(hwnd, 0, NIF_GUID | NIF_TIP);
  add.guidItem = id;
  wcscpy(add.szTip, L"by guid");
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &add));
  // The window is null and the id 77, neither matching the add, so only guidItem can lead to the
  // icon. The delete below reuses this block and relies on the same.
  NOTIFYICONDATAW modify = Data(nullptr, 77, NIF_GUID | NIF_TIP);
  modify.guidItem = id;
  wcscpy(modify.szTip, L"changed");
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &modify));
  bool found = false;
  for (const auto& icon : NotifyIcons())
    if (icon.byGuid && icon.tip == L"changed") found = true;
  EXPECT_TRUE(found);
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &modify));
  // Looks at the whole area, not just this window, so it also depends on no earlier test leaving
  // an icon with a GUID behind.
  for (const auto& icon : NotifyIcons()) EXPECT_FALSE(icon.byGuid);
  DestroyWindow(hwnd);
}

}  // namespace
