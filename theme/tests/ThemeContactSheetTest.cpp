// One picture of the toolkit's controls in the three palettes it draws, at
// 100% and 200%: the contact sheet looked at when the look changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/winbase.h"
#include "platform/comctl/commctrl.h"
#include "platform/gdi/surface.h"
#include "platform/user/WindowCapture.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeRange.h"
#include "theme/ThemeSettings.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;

// Draws one window of sample controls per palette, captures it, and joins the captures side by
// side into one picture for each scale. The test sets the monitor DPI, then applies a palette,
// then calls Column, in that order, because Column builds its controls and checks its pixels
// against whatever ThemeColors holds at that moment. Column returns only the picture; its windows
// are gone by then. Pixel checks cover the progress bar and the window colour, and the rest of the
// look is left to the eye in the saved files.
class ThemeContactSheetTest : public ThemeTest {};

// The controls of one palette's column.
std::shared_ptr<qmv::platform::gdi::Surface> Column(int scale) {
  // Layout is written in 100% units and multiplied here, so at scale 2 the 260 by 420 host becomes
  // 520 by 840.
  auto S = [scale](int v) { return v * scale; };
  Host host(S(260), S(420));
  host.Add(L"Button", L"Controls", BS_GROUPBOX, S(6), S(4), S(248), S(410), 1);
  host.Add(L"Button", L"Apply", BS_DEFPUSHBUTTON, S(16), S(24), S(100), S(26), 2);
  HWND pushed = host.Add(L"Button", L"Cancel", BS_PUSHBUTTON, S(130), S(24), S(100), S(26), 3);
  HWND check = host.Add(L"Button", L"Loop", BS_AUTOCHECKBOX, S(16), S(58), S(110), S(22), 4);
  host.Add(L"Button", L"Shuffle", BS_AUTOCHECKBOX, S(130), S(58), S(110), S(22), 5);
  HWND radio = host.Add(L"Button", L"Stereo", BS_AUTORADIOBUTTON | WS_GROUP, S(16), S(84), S(110), S(22), 6);
  host.Add(L"Button", L"Mono", BS_AUTORADIOBUTTON, S(130), S(84), S(110), S(22), 7);
  host.Add(L"Static", L"Audio delay (ms)", SS_LEFT, S(16), S(114), S(220), S(18), 8);
  host.Add(L"Edit", L"250", WS_BORDER, S(16), S(136), S(200), S(24), 9);
  HWND spin = host.Add(UPDOWN_CLASSW, L"", 0, S(216), S(136), S(18), S(24), 10);
  HWND combo = host.Add(L"ComboBox", L"", CBS_DROPDOWNLIST, S(16), S(168), S(220), S(200), 11);
  HWND list = host.Add(L"ListBox", L"", WS_BORDER | LBS_NOINTEGRALHEIGHT, S(16), S(202), S(220), S(60), 12);
  HWND slider = host.Add(TRACKBAR_CLASSW, L"", TBS_HORZ | TBS_NOTICKS, S(16), S(270), S(220), S(30), 13);
  HWND progress = host.Add(PROGRESS_CLASSW, L"", 0, S(16), S(308), S(220), S(16), 14);
  host.Add(L"Static", L"", SS_ETCHEDHORZ, S(16), S(334), S(220), 2, 15);
  HWND tabs = host.Add(WC_TABCONTROLW, L"", 0, S(16), S(344), S(220), S(62), 16);
  // The spin control's buddy is an empty, zero-size static, so the arrows are not tied to the edit
  // drawn beside them.
  SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(host.Add(L"Static", L"", 0, 0, 0, 0, 0, 17)), 0);
  for (const wchar_t* t : {L"Surround 5.1", L"Stereo"}) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  for (const wchar_t* t : {L"Track one", L"Track two", L"Track three"})
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  for (const wchar_t* t : {L"Video", L"Audio"}) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<LPWSTR>(t);
    // The current count is the insert index, so each tab is appended: Video goes in at 0 and Audio
    // at 1.
    SendMessageW(tabs, TCM_INSERTITEMW, SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), reinterpret_cast<LPARAM>(&item));
  }
  host.SetChildFont(9);
  // Walks the host's direct children only; FALSE skips a repaint, as the capture comes later.
  for (HWND child = GetWindow(host.m_hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(host.Font()), FALSE);
  host.ThemeChildControls(&host, 0);
  // The mix-in leaves progress bars to their owners, which theme them so.
  CQMVThemeProgressCtrl themedProgress;
  themedProgress.SubclassWindow(progress);
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
  SendMessageW(list, LB_SETCURSEL, 1, 0);
  SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(radio, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(slider, TBM_SETPOS, TRUE, 60);
  SendMessageW(progress, PBM_SETPOS, 40, 0);
  // Shows Cancel pressed without a click, so no command is sent.
  SendMessageW(pushed, BM_SETSTATE, TRUE, 0);
  auto picture = host.Capture();
  // The bar in the palette's colours, a fill of 40 % on its trough.
  const CRect bar = host.ChildRect(progress);
  // One fifth of the width lies well inside the fill. At 100% the bar is 220 wide, so the sample
  // is 44 pixels in and the fill reaches about 88; the next check samples at 176, on the trough.
  EXPECT_EQ(Px(ThemeColors.ProgressFill), Pixel(*picture, bar.left + bar.Width() / 5, bar.CenterPoint().y));
  EXPECT_EQ(Px(ThemeColors.ProgressBackground), Pixel(*picture, bar.right - bar.Width() / 5, bar.CenterPoint().y));
  // Detached by hand because themedProgress is destroyed before host on return, while the progress
  // bar's window still exists.
  themedProgress.UnsubclassWindow();
  return picture;
}

TEST_F(ThemeContactSheetTest, EveryControlInEveryPaletteAt100And200Percent) {
  for (int scale : {1, 2}) {
    UseMonitorDpi(96 * scale);
    std::vector<std::shared_ptr<qmv::platform::gdi::Surface>> columns;
    std::vector<COLORREF> backgrounds;
    for (const Palette& palette : kPalettes) {
      ApplyPalette(palette.mode, palette.style);
      columns.push_back(Column(scale));
      // Kept now, since the next ApplyPalette changes ThemeColors before the sheet is checked.
      backgrounds.push_back(ThemeColors.WindowBackground);
    }
    const int width = columns[0]->Width(), height = columns[0]->Height();
    // Room for exactly three columns, so this factor has to follow the number of entries in
    // kPalettes.
    auto sheet = qmv::platform::gdi::Surface::Create(width * 3, height);
    for (size_t c = 0; c < columns.size(); ++c) {
      ASSERT_EQ(width, columns[c]->Width());
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) sheet->Row(y)[static_cast<int>(c) * width + x] = columns[c]->Row(y)[x];
      // Each column stands on its palette's window colour.
      EXPECT_EQ(Px(backgrounds[c]), Pixel(*sheet, static_cast<int>(c) * width + 2, height - 3));
    }
    SavePng(*sheet, "contact-sheet-" + std::to_string(100 * scale) + ".png");
  }
}

}  // namespace
