// Options pages: label/control pairs lined up in two columns, and the list
// box style patched into copies of page templates.
#include <gtest/gtest.h>

#include "platform/base/winbase.h"
#include "platform/mfc/afxdlgs.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeUtil.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;

class ThemeAlignTest : public ThemeTest {};

int TextRight(HWND label, bool check) {
  CRect rect;
  ::GetWindowRect(label, &rect);
  ::MapWindowPoints(nullptr, ::GetParent(label), reinterpret_cast<POINT*>(&rect), 2);
  HDC dc = ::GetDC(label);
  HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0)));
  WCHAR text[128] = {};
  const int length = ::GetWindowTextW(label, text, 128);
  SIZE extent{};
  ::GetTextExtentPoint32W(dc, text, length, &extent);
  TEXTMETRICW tm{};
  ::GetTextMetricsW(dc, &tm);
  ::SelectObject(dc, old);
  ::ReleaseDC(label, dc);
  return rect.left + (check ? GetSystemMetricsForDpi(SM_CXMENUCHECK, 96) + 2 : 0) + extent.cx + tm.tmAveCharWidth;
}

TEST_F(ThemeAlignTest, LabelsAndControlsLineUpInTwoColumns) {
  ApplyPalette(0, 2);
  Host host(500, 200);
  HWND shortLabel = host.Add(L"Static", L"Rate", SS_LEFT, 10, 10, 40, 16, 1);
  HWND shortEdit = host.Add(L"Edit", L"1", WS_BORDER, 300, 8, 100, 24, 2);
  HWND longLabel = host.Add(L"Static", L"Audio renderer", SS_LEFT, 10, 40, 40, 16, 3);
  HWND longEdit = host.Add(L"Edit", L"2", WS_BORDER, 320, 38, 100, 24, 4);
  HWND check = host.Add(L"Button", L"Loop", BS_AUTOCHECKBOX, 10, 70, 40, 16, 5);
  HWND checkEdit = host.Add(L"Edit", L"3", WS_BORDER, 310, 68, 100, 24, 6);
  HWND right = host.Add(L"Static", L"Right", SS_RIGHT, 10, 100, 60, 16, 7);
  HWND rightEdit = host.Add(L"Edit", L"4", WS_BORDER, 300, 98, 100, 24, 8);
  const int B = std::max({TextRight(shortLabel, false), TextRight(longLabel, false), TextRight(check, true),
                          TextRight(right, false)});
  CQMVThemeUtil::AlignPageControls(&host, {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {90, 91}}, false);
  // Every label ends at the widest text; the controls keep their lefts
  // (each is already right of the column), the column starting at the
  // leftmost control.
  EXPECT_EQ(CRect(10, 8, B, 32), host.ChildRect(shortLabel));
  EXPECT_EQ(CRect(10, 38, B, 62), host.ChildRect(longLabel));
  EXPECT_EQ(CRect(10, 68, B, 92), host.ChildRect(check));
  EXPECT_EQ(300, host.ChildRect(shortEdit).left);
  EXPECT_EQ(300, host.ChildRect(longEdit).left);  // min(max(B + gap, 320), C = 300)
  EXPECT_EQ(300, host.ChildRect(checkEdit).left);
  // A right-aligned static keeps its width but takes its control's height.
  EXPECT_EQ(CRect(10, 98, 70, 122), host.ChildRect(right));
  EXPECT_EQ(300, host.ChildRect(rightEdit).left);
  // Static labels are centred vertically; check boxes are not statics.
  EXPECT_TRUE(GetWindowLongW(shortLabel, GWL_STYLE) & SS_CENTERIMAGE);
  EXPECT_FALSE(GetWindowLongW(check, GWL_STYLE) & SS_CENTERIMAGE);
}

TEST_F(ThemeAlignTest, WideModeKeepsAControlItsShare) {
  ApplyPalette(0, 2);
  Host host(500, 100);
  HWND label = host.Add(L"Static", L"A very long label that wants most of the row", SS_LEFT, 10, 10, 40, 16, 1);
  HWND combo = host.Add(L"Edit", L"", WS_BORDER, 150, 8, 200, 24, 2);
  CQMVThemeUtil::AlignPageControls(&host, {{1, 2}}, true);
  const int s = GetSystemMetricsForDpi(SM_CXVSCROLL, 96);
  const int w = std::min(200, std::max(40 + s, 100));
  const int R = std::min(350 - w - 5, TextRight(label, false));
  EXPECT_EQ(R, host.ChildRect(label).right);
  EXPECT_EQ(std::max(R + 5, 150), host.ChildRect(combo).left);
}

TEST_F(ThemeAlignTest, PagesGetTheirListBoxOwnerDrawnWhileThemed) {
  struct Case {
    bool themed;
    bool ownerDrawn;
  } cases[] = {{true, true}, {false, false}};
  for (const Case& c : cases) {
    CPropertyPage page(30020);
    CPropertyPage other(30001);
    CPropertySheet sheet(L"Options");
    sheet.AddPage(&page);
    sheet.AddPage(&other);
    // Patched while themed (twice: the bits once), then, for the second
    // case, again with the theme off: the bits go.
    ApplyPalette(0, 2);
    ASSERT_TRUE(PatchPageControlStyle(&sheet, RUNTIME_CLASS(CPropertyPage), 30021));
    ASSERT_TRUE(PatchPageControlStyle(&sheet, RUNTIME_CLASS(CPropertyPage), 30021));
    if (!c.themed) {
      ApplyPalette(1, 1);
      ASSERT_TRUE(PatchPageControlStyle(&sheet, RUNTIME_CLASS(CPropertyPage), 30021));
    }
    ASSERT_TRUE(sheet.Create(nullptr, WS_POPUP | WS_CAPTION));
    Pump();
    ASSERT_TRUE(page.GetSafeHwnd());
    const DWORD style = static_cast<DWORD>(::GetWindowLongW(::GetDlgItem(page.m_hWnd, 30021), GWL_STYLE));
    EXPECT_EQ(c.ownerDrawn, (style & LBS_OWNERDRAWFIXED) != 0) << c.themed;
    EXPECT_EQ(c.ownerDrawn, (style & LBS_HASSTRINGS) != 0) << c.themed;
    sheet.DestroyWindow();
  }
}

}  // namespace
