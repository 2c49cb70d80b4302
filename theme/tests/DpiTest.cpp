// DPI of windows and monitors, scaled metrics, template fonts, dialog font
// metrics, list rows and the Windows text scale factor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/comctl/commctrl.h"
#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/Monitors.h"
#include "platform/user/shellscalingapi.h"
#include "platform/user/winuser.h"
#include "theme/Dpi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"

namespace {

// Registry key, under HKEY_CURRENT_USER, through which the last two tests feed the Windows runtime
// settings: they write TextScaleFactor or Color2 to Color8 here and expect the theme functions to
// answer from them. Both tests first check the answer without those values, so the checks have to
// come before the writes.
const wchar_t kUISettings[] = L"Software\\QMV\\Platform\\WinRT\\Windows.UI.ViewManagement.UISettings";

// Two monitors side by side, the second at 192 DPI.
void UseTwoMonitors() {
  std::vector<qmv::platform::user::MonitorDesc> monitors;
  // A failed ASSERT returns from this helper only, not from the calling test, which then goes on
  // with the monitors set before.
  ASSERT_TRUE(
      qmv::platform::user::ParseMonitorDescription("monitor x=0 y=0 width=1920 height=1080 dpi=96 primary\n"
                                                   "monitor x=1920 y=0 width=3840 height=2160 dpi=192\n",
                                                   monitors, nullptr));
  qmv::platform::user::SetMonitors(monitors);
}

// The x position picks the monitor, as the window is 300 wide and the second monitor starts at
// 1920: 100 puts it wholly on the 96 DPI one, 2200 wholly on the 192 DPI one. The caller destroys
// the window.
HWND TopLevel(int x) {
  return CreateWindowExW(0, L"Static", L"", WS_POPUP, x, 100, 300, 200, nullptr, nullptr, nullptr, nullptr);
}

TEST(Dpi, WindowsAndMonitorsAnswerTheirOwnDpi) {
  UseTwoMonitors();
  HWND left = TopLevel(100);
  HWND right = TopLevel(2200);
  EXPECT_EQ(96, GetSystemDpi());
  EXPECT_EQ(96, GetWindowDpi(left));
  EXPECT_EQ(192, GetWindowDpi(right));
  EXPECT_EQ(192, GetMonitorDpi(MonitorFromWindow(right, MONITOR_DEFAULTTONEAREST)));
  // Without a monitor the answer is 96, not 0, so callers can divide by it.
  EXPECT_EQ(96, GetMonitorDpi(nullptr));

  WindowDpiScale scale = WindowDpiScale::ForWindow(right);
  EXPECT_EQ(192, scale.dpiX);
  EXPECT_EQ(96, scale.systemDpiX);
  EXPECT_EQ(GetSystemMetricsForDpi(SM_CXVSCROLL, 192), scale.ScaledSystemMetric(SM_CXVSCROLL));
  EXPECT_EQ(2 * GetSystemMetrics(SM_CXVSCROLL), scale.ScaledSystemMetric(SM_CXVSCROLL));
  // One pixel scales to 1 * 192 / 96 = 2, hence the 3.
  EXPECT_EQ(3, scale.ScaleX(1) + 1);

  // Both start from the same client rectangle, so a difference in height comes from the caption
  // and borders alone.
  RECT frame96{0, 0, 100, 100}, frame192{0, 0, 100, 100};
  ASSERT_TRUE(DpiAdjustWindowRectEx(&frame96, WS_CAPTION | WS_THICKFRAME, 0, 96));
  ASSERT_TRUE(DpiAdjustWindowRectEx(&frame192, WS_CAPTION | WS_THICKFRAME, 0, 192));
  EXPECT_GT(frame192.bottom - frame192.top, frame96.bottom - frame96.top);
  DestroyWindow(left);
  DestroyWindow(right);
}

TEST(Dpi, MulDivRoundsHalvesAwayFromZero) {
  // A result halfway between two integers moves away from zero on both sides: 1 * 144 / 96 = 1.5
  // gives 2, and -1.5 gives -2. A zero denominator and a result beyond 32 bits both give -1, which
  // a caller can't tell from a true quotient of -1.
  struct Case {
    int value, numerator, denominator, expected;
  } cases[] = {
      {1, 144, 96, 2},                         // 1.5
      {3, 120, 96, 4},                         // 3.75
      {5, 120, 96, 6},                         // 6.25
      {-1, 144, 96, -2},                       // -1.5
      {7, 1, 2, 4},                            // 3.5
      {-7, 1, 2, -4},         {9, 96, 0, -1},  // no denominator
      {0x7FFFFFFF, 4, 1, -1},                  // overflow
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, MulDiv(c.value, c.numerator, c.denominator))
        << c.value << " * " << c.numerator << " / " << c.denominator;
}

TEST(Dpi, StepTablesChangeAtTheirBoundaries) {
  // The five values belong to the steps below 120, from 120, from 144, from 168 and from 192 DPI.
  // The cases take both sides of each boundary, so 119 still gives 7 and 120 gives 9; DPIs beyond
  // the ends, 72 and 480, keep the first and last value.
  const DpiStepTable caption = {7, 9, 11, 12, 14};
  struct Case {
    int dpi, expected;
  } cases[] = {{72, 7}, {119, 7}, {120, 9}, {143, 9}, {144, 11}, {167, 11}, {168, 12}, {191, 12}, {192, 14}, {480, 14}};
  for (const Case& c : cases) EXPECT_EQ(c.expected, DpiStepValueForDpi(c.dpi, caption)) << c.dpi;

  UseTwoMonitors();
  HWND right = TopLevel(2200);
  EXPECT_EQ(14, DpiStepValueForWindow(right, caption));
  EXPECT_EQ(7, DpiStepValueForWindow(nullptr, caption));  // the screen's
  DestroyWindow(right);
}

// Builds a dialog template as the resource compiler lays it out.
class TemplateWriter {
 public:
  void Word(WORD w) { words.push_back(w); }
  // Low word first, the order a DWORD has in little-endian memory.
  void Dword(DWORD d) {
    Word(LOWORD(d));
    Word(HIWORD(d));
  }
  // The terminating zero is written too, so an empty text is a single zero word, the same as the
  // mark for no menu or no class.
  void Text(const wchar_t* text) {
    for (; *text; ++text) Word(static_cast<WORD>(*text));
    Word(0);
  }
  // Points into the vector's storage, so take it only after the last word is written: a later
  // append may move the words.
  const DLGTEMPLATE* Template() const { return reinterpret_cast<const DLGTEMPLATE*>(words.data()); }
  std::vector<WORD> words;
};

TEST(Dpi, TemplateFontOfBothForms) {
  TemplateWriter classic;
  classic.Dword(WS_POPUP | DS_SETFONT);  // style
  classic.Dword(0);                      // extended style
  classic.Word(0);                       // items
  // Position and size: x, y, cx, cy.
  for (int i = 0; i < 4; ++i) classic.Word(10);
  // 0xFFFF says that one ordinal word follows instead of a string. The reader has to skip exactly
  // two words here, or it takes the class name and title from the wrong place.
  classic.Word(0xFFFF);  // menu by ordinal
  classic.Word(101);
  classic.Text(L"MyClass");
  classic.Text(L"Title");
  classic.Word(9);
  classic.Text(L"Segoe UI");
  WCHAR face[32];
  WORD points = 0;
  ASSERT_TRUE(GetDialogTemplateFont(classic.Template(), face, &points));
  EXPECT_STREQ(L"Segoe UI", face);
  EXPECT_EQ(9, points);

  TemplateWriter extended;
  // Version 1 followed by 0xFFFF marks the extended form. Read as a classic style these two words
  // would be nonsense, so the form has to be told apart before the style is read, which here comes
  // after the help id and extended style.
  extended.Word(1);
  extended.Word(0xFFFF);
  extended.Dword(0);  // help id
  extended.Dword(0);  // extended style
  extended.Dword(WS_POPUP | DS_SETFONT);
  extended.Word(0);
  for (int i = 0; i < 4; ++i) extended.Word(10);
  extended.Word(0);  // no menu
  extended.Word(0);  // no class
  extended.Text(L"");
  // The extended form puts weight, italic and character set between the point size and the face
  // name; the classic form has the name right after the size.
  extended.Word(8);
  extended.Word(FW_BOLD);
  extended.Word(0x0101);  // italic, character set
  extended.Text(L"A face name that is far longer than thirty-one");
  ASSERT_TRUE(GetDialogTemplateFont(extended.Template(), face, &points));
  EXPECT_EQ(8, points);
  // The buffer holds 32 characters, so a longer name is cut to 31 and still ends in a zero.
  EXPECT_EQ(std::wstring(L"A face name that is far longer than thirty-one").substr(0, 31), face);

  // Without DS_SETFONT the template ends after the empty menu, class and title, and no font may be
  // read from what follows.
  TemplateWriter noFont;
  noFont.Dword(WS_POPUP);
  noFont.Dword(0);
  noFont.Word(0);
  for (int i = 0; i < 4; ++i) noFont.Word(10);
  for (int i = 0; i < 3; ++i) noFont.Word(0);
  EXPECT_FALSE(GetDialogTemplateFont(noFont.Template(), face, &points));
}

TEST(Dpi, DialogFontMetricsAreTheFontsBaseUnits) {
  int width96 = 0, height96 = 0, width192 = 0, height192 = 0;
  ASSERT_TRUE(GetDialogFontMetrics(96, L"MS Shell Dlg", 8, &width96, &height96));
  ASSERT_TRUE(GetDialogFontMetrics(192, L"MS Shell Dlg", 8, &width192, &height192));
  // The letters' average advance, rounded, for an 11-pixel font: a 6 or so.
  EXPECT_GE(width96, 5);
  EXPECT_LE(width96, 8);
  EXPECT_GE(height96, 11);
  EXPECT_LE(height96, 17);
  // Each size is rounded on its own, so doubling is only near: an average of 6.4 rounds to 6 and
  // doubles to 12, while 12.8 rounds to 13.
  EXPECT_NEAR(2 * width96, width192, 2);
  EXPECT_NEAR(2 * height96, height192, 2);

  // The average of the 52 letters, as the font measures them itself.
  HDC screen = GetDC(nullptr);
  LOGFONTW font{};
  // Negative asks for the character height without internal leading: 8 * 96 / 72 = 10.67, so -11.
  font.lfHeight = -MulDiv(8, 96, 72);
  font.lfWeight = FW_NORMAL;
  wcscpy(font.lfFaceName, L"MS Shell Dlg");
  HFONT handle = CreateFontIndirectW(&font);
  HGDIOBJ old = SelectObject(screen, handle);
  int total = 0;
  // Letters are measured one at a time, so the total is the sum of their single widths.
  for (wchar_t c : std::wstring(L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) {
    SIZE one{};
    GetTextExtentPoint32W(screen, &c, 1, &one);
    total += one.cx;
  }
  // The font has to leave the DC before it is deleted.
  SelectObject(screen, old);
  DeleteObject(handle);
  ReleaseDC(nullptr, screen);
  // Integer rounding of total / 52: a total of 350 gives 350 / 26 = 13, then (13 + 1) / 2 = 7, for
  // an average of 6.73.
  EXPECT_EQ((total / 26 + 1) / 2, width96);
}

TEST(Dpi, ListRowsFollowTheFontAndTheImages) {
  UseTwoMonitors();
  HWND parent = TopLevel(2200);
  HWND list =
      CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | LVS_REPORT, 0, 0, 200, 100, parent, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, list);
  WindowDpiScale scale = WindowDpiScale::ForWindow(list);
  HDC dc = GetDC(list);
  // Measures with the list's own font, since a fresh DC has the system font selected.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(list, dc);
  EXPECT_EQ(metrics.tmHeight + 4, scale.MeasureListRowHeight(list));

  HIMAGELIST images = ImageList_Create(40, 40, ILC_COLOR32, 1, 1);
  SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
  EXPECT_EQ(82, scale.MeasureListRowHeight(list));  // (40 + 1) at 192 DPI
  DestroyWindow(parent);
  ImageList_Destroy(images);
}

TEST(Dpi, TextScaleFactorFromTheWindowsRuntime) {
  EXPECT_DOUBLE_EQ(1.0, GetWindowsTextScaleFactor());  // no runtime class
  const wchar_t scale[] = L"1.5";
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetKeyValueW(HKEY_CURRENT_USER, kUISettings, L"TextScaleFactor", REG_SZ, scale, sizeof(scale)));
  EXPECT_DOUBLE_EQ(1.5, GetWindowsTextScaleFactor());
}

TEST(Dpi, AccentShadesFromTheWindowsRuntimeOrTheHighlight) {
  // Clears the top byte, leaving the plain colour to compare the shades with.
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT) & 0xFFFFFF;
  AccentShades shades = ReadWindowsAccentShades();
  for (COLORREF shade : shades) EXPECT_EQ(highlight, shade);

  for (DWORD type = 2; type <= 8; ++type) {
    // Each type gets its own grey, 0x10 times its number in every channel. Color2 lands in
    // shades[0], so shades[3] is Color5 with 0x50. Equal channels read the same in ARGB and
    // COLORREF.
    DWORD argb = 0xFF000000 | (type * 0x101010);
    std::wstring name = L"Color" + std::to_wstring(type);
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetKeyValueW(HKEY_CURRENT_USER, kUISettings, name.c_str(), REG_DWORD, &argb, sizeof(argb)));
  }
  shades = ReadWindowsAccentShades();
  EXPECT_EQ(RGB(0x20, 0x20, 0x20), shades[0]);
  EXPECT_EQ(RGB(0x50, 0x50, 0x50), shades[3]);
  EXPECT_EQ(RGB(0x80, 0x80, 0x80), shades[6]);

  // One colour missing: all seven fall back.
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, kUISettings, 0, KEY_SET_VALUE, &key));
  // Six valid colours remain, yet none of them may show up in the result.
  RegDeleteValueW(key, L"Color8");
  RegCloseKey(key);
  shades = ReadWindowsAccentShades();
  for (COLORREF shade : shades) EXPECT_EQ(highlight, shade);
}

}  // namespace
