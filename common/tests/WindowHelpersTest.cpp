#include <gtest/gtest.h>

#include <cstring>

#include "common/WindowHelpers.h"
#include "platform/process/globalmem.h"
#include "platform/user/winuser_controls.h"

namespace {

bool FontInstalled(const wchar_t* face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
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
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<LPPOINT>(&r), 2);
    return r;
  };
  RECT s = placeOf(shortBox), l = placeOf(longBox), r = placeOf(radio);
  for (const RECT& rect : {s, l, r}) {
    EXPECT_EQ(7, rect.left);
    EXPECT_EQ(9, rect.top);
    EXPECT_EQ(21, rect.bottom - rect.top);
  }
  int box = GetSystemMetrics(SM_CXMENUCHECK) + GetSystemMetrics(SM_CXEDGE);
  EXPECT_GT(s.right - s.left, box + 10);
  EXPECT_LT(s.right - s.left, 300);
  EXPECT_GT(l.right - l.left, s.right - s.left + 100);
  EXPECT_EQ(s.right - s.left, r.right - r.left);
  DestroyWindow(parent);
}

}  // namespace
