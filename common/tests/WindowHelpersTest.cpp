/*
 * Runs helpers for fonts, the clipboard, button widths and showing a file against live windows,
 * the clipboard and a small opener script. Effects are read back through platform calls or the
 * script's output, not just from return values. The clipboard test and its reader each open the
 * clipboard, so the test closes it before reading.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/WindowHelpers.h"
#include "platform/com/objbase.h"
#include "platform/fs/pathmap.h"
#include "platform/process/globalmem.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/threads/synchapi.h"
#include "platform/user/winuser_controls.h"

namespace {

// The enumeration passes the address of found to the callback, and a value other than 0 afterwards
// means the face exists. DEFAULT_CHARSET keeps the search from being limited to one character set.
bool FontInstalled(const wchar_t* face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  // The zeroed structure supplies the terminator when a name fills all the characters copied.
  wcsncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
  HDC dc = GetDC(nullptr);
  LPARAM found = 0;
  EnumFontFamiliesExW(dc, &wanted, FontExistsEnumProc, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  return found != 0;
}

TEST(SystemFonts, PresenceAndTheSystemFaces) {
  EXPECT_TRUE(FontInstalled(L"DejaVu Sans"));
  EXPECT_FALSE(FontInstalled(L"No Such Face Anywhere"));

  LOGFONTW message, status;
  std::memset(&message, 0x55, sizeof message);
  std::memset(&status, 0x55, sizeof status);
  GetMessageFont(&message);
  GetStatusFont(&status);
  for (const LOGFONTW* font : {&message, &status}) {
    EXPECT_NE(0, font->lfHeight);
    EXPECT_NE(L'\0', font->lfFaceName[0]);
  }
}

CString ClipboardText() {
  CString text;
  if (!OpenClipboard(nullptr)) return L"(not opened)";
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    // The text is copied while the block is locked and the clipboard open. The handle belongs to
    // the clipboard, so it is unlocked but not freed.
    text = static_cast<const wchar_t*>(GlobalLock(data));
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text;
}

TEST(Clipboard, CopiesTextOnlyIntoAnOpenClipboard) {
  const CString text = L"Caf\u00e9 \U0001F3B5 01:02:03";
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(CopyTextToClipboard(true, text));
  CloseClipboard();
  EXPECT_EQ(text, ClipboardText());

  // A refused copy must leave the earlier text in place.
  EXPECT_FALSE(CopyTextToClipboard(false, L"not this"));
  EXPECT_EQ(text, ClipboardText());
}

TEST(CheckBoxes, FitTheirCaptionAndKeepTheirPlace) {
  HWND parent = CreateWindowExW(0, L"Static", L"", WS_POPUP, 100, 50, 400, 300, nullptr, nullptr, nullptr, nullptr);
  auto make = [&](const wchar_t* caption, DWORD style) {
    return CreateWindowExW(0, L"Button", caption, WS_CHILD | style, 7, 9, 300, 21, parent, nullptr, nullptr, nullptr);
  };
  HWND shortBox = make(L"Loop", BS_AUTOCHECKBOX);
  HWND longBox = make(L"Loop the whole playlist forever", BS_AUTOCHECKBOX);
  HWND radio = make(L"Loop", BS_AUTORADIOBUTTON);
  for (HWND button : {shortBox, longBox, radio}) FitCheckBoxWidthToText(button);
  FitCheckBoxWidthToText(nullptr);

  auto placeOf = [&](HWND button) {
    RECT r{};
    GetWindowRect(button, &r);
    // Turns both corners from screen to parent coordinates: with the parent at 100,50, a button at
    // 107,59 maps back to 7,9, where it was created.
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<LPPOINT>(&r), 2);
    return r;
  };
  RECT s = placeOf(shortBox), l = placeOf(longBox), r = placeOf(radio);
  for (const RECT& rect : {s, l, r}) {
    EXPECT_EQ(7, rect.left);
    EXPECT_EQ(9, rect.top);
    EXPECT_EQ(21, rect.bottom - rect.top);
  }
  // Approximates the button without its caption; the short one must be wider than this by its
  // text, yet narrower than the 300 it started with.
  int box = GetSystemMetrics(SM_CXMENUCHECK) + GetSystemMetrics(SM_CXEDGE);
  EXPECT_GT(s.right - s.left, box + 10);
  EXPECT_LT(s.right - s.left, 300);
  EXPECT_GT(l.right - l.left, s.right - s.left + 100);
  EXPECT_EQ(s.right - s.left, r.right - r.left);
  DestroyWindow(parent);
}

}  // namespace

// Without a file manager on a bus the desktop's opener shows the file's
// folder; nothing is opened for a path that is not there or is empty. A thread
// that already runs COM in another mode is served as well.
TEST(ShowingFiles, AFileIsShownInItsFolderAndAMissingOneIsNot) {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const std::filesystem::path dir = qmv::testing::MakeTestDir("show-file");
  const std::filesystem::path script = dir / "opener.sh", heard = dir / "opener.out";
  // The script writes under a temporary name and then renames, so the waiting reader does not pick
  // up a half-written file.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" \"" << heard.string() << "\"\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  setenv("QMV_SHELL_OPENER", script.c_str(), 1);
  std::ofstream(dir / "film.mkv") << "x";
  auto heardText = [&] {
    // Waits up to 3000 * 10 ms, about 30 s, for the script's output; after a timeout the text is
    // empty and the comparison fails.
    for (int i = 0; i < 3000 && !std::filesystem::exists(heard); ++i) Sleep(10);
    std::ifstream in(heard);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_FALSE(ShowFileInExplorer(CString(qmv::platform::PosixPathToWindows((dir / "gone.mkv").string()).c_str())));
  EXPECT_FALSE(ShowFileInExplorer(CString()));
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  EXPECT_TRUE(ShowFileInExplorer(CString(qmv::platform::PosixPathToWindows((dir / "film.mkv").string()).c_str())));
  CoUninitialize();
  EXPECT_EQ(heardText(), dir.string());
  unsetenv("QMV_SHELL_OPENER");
}
