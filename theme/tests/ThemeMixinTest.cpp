// The mix-in: which wrapper each dialog child gets, nested dialogs and
// containers, the brushes and control colours, system-dialog children in the
// fixed dark colours, and the mirroring sheet callback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/AppProfile.h"
#include "platform/comctl/PropertySheet.h"
#include "platform/comctl/commctrl.h"
#include "platform/user/WindowCapture.h"
#include "platform/uxtheme/uxtheme.h"
#include "theme/ThemeButton.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeStatic.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;

// Creates real controls in a Host window, runs ThemeChildControls over them in a given mode and
// reads back which MFC object has taken each handle. The palette has to be applied first, since it
// decides whether the toolkit draws and so which wrappers and visual styles result. A second path,
// ThemeDialogChildren, hooks a foreign dialog's window procedure and is checked through the
// colours it answers with. Control colours and the sheet callback are tested by calling them
// directly, on a device context and on dialog templates in memory. Theme settings and the stored
// language are shared state, which tests set before use.
class ThemeMixinTest : public ThemeTest {};

// The runtime class name of the child's permanent window object, "" without one.
std::string WrapperOf(HWND child) {
  // FromHandlePermanent does not create a temporary object the way FromHandle does, so a control
  // nobody wrapped gives null.
  CWnd* wrapper = CWnd::FromHandlePermanent(child);
  return wrapper ? wrapper->GetRuntimeClass()->m_lpszClassName : "";
}

// Runs the whole table in three modes, with themed drawing on and off, on a new host each time.
// The captions matter as well: in mode 1 the button Default becomes a property-page button while
// Defaults stays ordinary.
TEST_F(ThemeMixinTest, EachChildGetsTheWrapperOfItsFirstMatchingRow) {
  struct Child {
    LPCWSTR className;
    LPCWSTR text;
    DWORD style;
    int id;
    // Expected wrapper in modes 0, 1 and 2 with themed drawing on.
    const char* wrapper[3];
  } children[] = {
      {L"Button", L"OK", BS_DEFPUSHBUTTON, 1, {"CQMVThemeButton", "CQMVThemeButton", "CQMVThemeButton"}},
      {L"Button", L"Default", BS_PUSHBUTTON, 2, {"CQMVThemeButton", "CQMVThemePropPageButton", "CQMVThemeButton"}},
      {L"Button", L"Defaults", BS_PUSHBUTTON, 3, {"CQMVThemeButton", "CQMVThemeButton", "CQMVThemeButton"}},
      {L"Button", L"Group", BS_GROUPBOX, 4, {"CQMVThemeGroupBox", "CQMVThemeGroupBox", "CQMVThemeGroupBox"}},
      {L"Button", L"Owner", BS_OWNERDRAW, 5, {"CQMVThemeButton", "CQMVThemeButton", "CQMVThemeButton"}},
      {L"Static", L"Label", SS_LEFT, 6, {"CQMVThemeStatic", "CQMVThemeStatic", "CQMVThemeStatic"}},
      {L"Static", L"", SS_ETCHEDHORZ, 7, {"CQMVThemeStatic", "CQMVThemeStatic", "CQMVThemeStatic"}},
      {L"Static", L"", SS_ICON, 8, {"", "", ""}},
      {L"Static", L"", SS_BITMAP, 9, {"", "", ""}},
      {L"Static", L"", SS_OWNERDRAW, 10, {"", "", ""}},
      {L"Static", L"", SS_BLACKRECT, 11, {"CQMVThemeStatic", "CQMVThemeStatic", "CQMVThemeStatic"}},
      {L"Static", L"", SS_ENHMETAFILE, 13, {"", "", ""}},
      {L"ScrollBar", L"", SBS_HORZ, 12, {"", "", ""}},
      {L"Button", L"Check", BS_AUTOCHECKBOX, 14, {"CQMVThemeRadioOrCheck", "CQMVThemeRadioOrCheck", "CQMVThemeRadioOrCheck"}},
      {L"Button", L"Three", BS_3STATE, 15, {"CQMVThemeRadioOrCheck", "CQMVThemeRadioOrCheck", "CQMVThemeRadioOrCheck"}},
      {L"Button", L"Radio", BS_RADIOBUTTON, 16, {"CQMVThemeRadioOrCheck", "CQMVThemeRadioOrCheck", "CQMVThemeRadioOrCheck"}},
      {L"Button", L"User", BS_USERBUTTON, 17, {"", "", ""}},
      {L"Edit", L"", WS_BORDER, 18, {"CQMVThemeEdit", "CQMVThemeEdit", "CQMVThemeEdit"}},
      {L"ComboBox", L"", CBS_DROPDOWNLIST, 19, {"CQMVThemeComboBox", "CQMVThemeComboBox", "CQMVThemeComboBox"}},
      {L"ListBox", L"", 0, 20, {"CQMVThemeListBox", "CQMVThemeListBox", "CQMVThemeListBox"}},
      {L"msctls_updown32", L"", 0, 21, {"CQMVThemeSpinButtonCtrl", "CQMVThemeSpinButtonCtrl", "CQMVThemeSpinButtonCtrl"}},
      {L"msctls_trackbar32", L"", 0, 22, {"CQMVThemeSliderCtrl", "CQMVThemeSliderCtrl", "CQMVThemeSliderCtrl"}},
      {L"SysTabControl32", L"", 0, 23, {"CQMVThemeTabCtrl", "CQMVThemeTabCtrl", "CQMVThemeTabCtrl"}},
      {L"SysListView32", L"", LVS_REPORT, 24,
       {"CQMVThemePlayerListCtrl", "CQMVThemePlayerListCtrl", "CQMVThemePlayerListCtrl"}},
      {L"msctls_progress32", L"", 0, 25, {"", "", ""}},  // progress bars are themed by their owners
  };
  for (int mode : {0, 1, 2}) {
    for (bool themedDrawing : {true, false}) {
      // Style 1 light keeps the native look: the modern theme is applied, yet
      // nothing is drawn by the toolkit.
      ApplyPalette(themedDrawing ? 0 : 1, 1);
      // Confirms that the palette really switched drawing on or off, as the expected wrappers
      // below depend on it.
      ASSERT_EQ(themedDrawing, IsThemedDrawingOn());
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " themed drawing " << themedDrawing);
      Host host(400, 300);
      // Filled in table order, so that made[i] is the control described by children[i].
      std::vector<HWND> made;
      for (const Child& c : children) made.push_back(host.Add(c.className, c.text, c.style, 0, 0, 60, 20, c.id));
      host.ThemeChildControls(&host, mode);
      std::vector<CWnd*> first;
      for (size_t i = 0; i < made.size(); ++i) {
        std::string expected = children[i].wrapper[mode];
        // The property-page button needs themed drawing; otherwise a button.
        if (!themedDrawing && expected == "CQMVThemePropPageButton") expected = "CQMVThemeButton";
        EXPECT_EQ(expected, WrapperOf(made[i])) << "child " << children[i].id;
        // Keeps the objects themselves, not their class names, so that a control wrapped anew by
        // an object of the same class would be noticed.
        first.push_back(CWnd::FromHandlePermanent(made[i]));
      }
      // Trackbars of adjusted pages run with TBS_DOWNISLEFT.
      HWND slider = GetDlgItem(host.m_hWnd, 22);
      // Mode 2 is the one that sets this style bit; in modes 0 and 1 the trackbar must stay
      // without it.
      EXPECT_EQ(mode == 2, (GetWindowLongW(slider, GWL_STYLE) & 0x400) != 0);
      // A second call wraps nothing again.
      host.ThemeChildControls(&host, mode);
      for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(first[i], CWnd::FromHandlePermanent(made[i]));
    }
  }
}

// Unlike the native look, where controls still get their wrappers and merely draw natively,
// turning the modern theme off leaves them without any.
TEST_F(ThemeMixinTest, WithoutTheModernThemeNothingIsWrapped) {
  ThemeSettings().qmvTheme = false;
  ApplyThemeMode();
  Host host(200, 100);
  HWND button = host.Add(L"Button", L"OK", BS_PUSHBUTTON, 0, 0, 60, 20, 1);
  HWND label = host.Add(L"Static", L"Text", SS_LEFT, 0, 30, 60, 20, 2);
  host.ThemeChildControls(&host, 0);
  EXPECT_EQ("", WrapperOf(button));
  EXPECT_EQ("", WrapperOf(label));
}

// Buttons captioned Default serve as probes: the wrapper they get tells which mode reached them, a
// property-page button for mode 1 and an ordinary one for mode 0.
TEST_F(ThemeMixinTest, NestedDialogsTakeTheModeAndInternalPagesModeZero) {
  ApplyPalette(0, 2);
  Host host(400, 300);
  // A child of the dialog class, whose own children are themed with the mode passed for the outer
  // window.
  HWND nested = host.Add(L"#32770", L"", WS_CHILD, 0, 0, 200, 100, 100);
  HWND inner = CreateWindowExW(0, L"Button", L"Default", WS_CHILD | BS_PUSHBUTTON, 0, 0, 60, 20, nested,
                               reinterpret_cast<HMENU>(101), nullptr, nullptr);
  // A plain static with this text plays the internal page, so its window text, not its class, is
  // what marks it.
  HWND page = host.Add(L"Static", L"CInternalPropertyPageWnd", SS_LEFT, 0, 110, 200, 100, 102);
  HWND pageButton = CreateWindowExW(0, L"Button", L"Default", WS_CHILD | BS_PUSHBUTTON, 0, 0, 60, 20, page,
                                    reinterpret_cast<HMENU>(103), nullptr, nullptr);
  // A group box with a child of its own, to show that being a parent is not enough to be searched.
  HWND box = host.Add(L"Button", L"Box", BS_GROUPBOX, 210, 0, 180, 100, 104);
  HWND boxed = CreateWindowExW(0, L"Button", L"Default", WS_CHILD | BS_PUSHBUTTON, 5, 20, 60, 20, box,
                               reinterpret_cast<HMENU>(105), nullptr, nullptr);
  host.ThemeChildControls(&host, kThemeDefaultButtonPage);
  EXPECT_EQ("CQMVThemePropPageButton", WrapperOf(inner));  // the outer mode
  EXPECT_EQ("CQMVThemeButton", WrapperOf(pageButton));       // mode 0 inside internal pages
  EXPECT_EQ("", WrapperOf(boxed));                           // other containers are not visited
}

// Mode 2 changes two kinds of static: the one with id 1046 loses the blanks around its line
// breaks, and the output label grows to the right.
TEST_F(ThemeMixinTest, PageStaticsAreAdjustedAndOutputLabelsWidened) {
  ApplyPalette(0, 2);
  Host host(400, 300);
  HWND adjusted = host.Add(L"Static", L"First \r\n second \r\n third", SS_LEFT, 0, 0, 100, 40, 1046);
  HWND output = host.Add(L"Static", L"Select which output to use", SS_LEFT, 10, 50, 100, 20, 7);
  // Nearly the same caption as the output label, yet it must keep its size, so the match on the
  // text is a narrow one.
  HWND other = host.Add(L"Static", L"Select which outputs", SS_LEFT, 10, 80, 100, 20, 8);
  host.ThemeChildControls(&host, kThemeAdjustedPage);
  WCHAR text[64] = {};
  GetWindowTextW(adjusted, text, 64);
  EXPECT_STREQ(L"First\r\nsecond\r\nthird", text);
  EXPECT_TRUE(GetWindowLongW(adjusted, GWL_STYLE) & 0x400);
  // Left, top and bottom stay put and the right edge moves from 110 to 115, making the label 5
  // pixels wider.
  EXPECT_EQ(CRect(10, 50, 115, 70), host.ChildRect(output));
  EXPECT_EQ(CRect(10, 80, 110, 100), host.ChildRect(other));

  // Mode 0 leaves the static 1046 as it is.
  Host plain(400, 300);
  HWND kept = plain.Add(L"Static", L"A \r\n B", SS_LEFT, 0, 0, 100, 40, 1046);
  plain.ThemeChildControls(&plain, kThemeOrdinary);
  GetWindowTextW(kept, text, 64);
  EXPECT_STREQ(L"A \r\n B", text);
}

// Both runs use style 1: mode 0 is drawn by the toolkit, while mode 1 keeps the native look and
// must leave the box's theme names unset.
TEST_F(ThemeMixinTest, GroupBoxesLoseTheirVisualStyleOnlyWhileThemedDrawingIsOn) {
  for (int mode : {0, 1}) {
    ApplyPalette(mode, 1);
    Host host(200, 100);
    HWND box = host.Add(L"Button", L"Box", BS_GROUPBOX, 0, 0, 100, 60, 1);
    host.ThemeChildControls(&host, 0);
    auto names = qmv::platform::uxtheme::GetWindowThemeNames(box);
    EXPECT_EQ(mode == 0, names.set) << "mode " << mode;
    if (names.set) {
      EXPECT_EQ(std::wstring(), names.appName);
      EXPECT_EQ(std::wstring(), names.idList);
    }
  }
}

// Meant for solid brushes, whose colour is in lbColor. A handle GetObject rejects leaves the
// structure zeroed and reads as black.
COLORREF BrushColor(HBRUSH brush) {
  LOGBRUSH logical{};
  GetObjectW(brush, sizeof(logical), &logical);
  return logical.lbColor;
}

// Goes through the palettes in one process, so a brush cached for an earlier palette would show up
// as a wrong colour in the next round.
TEST_F(ThemeMixinTest, ControlColoursComeFromThePaletteAndFollowItsChanges) {
  for (const Palette& palette : kPalettes) {
    ApplyPalette(palette.mode, palette.style);
    SCOPED_TRACE(palette.name);
    Host host(200, 100);
    HWND edit = host.Add(L"Edit", L"", 0, 0, 0, 60, 20, 1);
    CClientDC dc(&host);
    // List boxes are filled with the content background; edits, statics and dialogs share the
    // window background.
    struct Case {
      UINT type;
      COLORREF back;
    } cases[] = {{CTLCOLOR_LISTBOX, ThemeColors.ContentBackground},
                 {CTLCOLOR_EDIT, ThemeColors.WindowBackground},
                 {CTLCOLOR_STATIC, ThemeColors.WindowBackground},
                 {CTLCOLOR_DLG, ThemeColors.WindowBackground}};
    for (const Case& c : cases) {
      // Presets colours that are not expected back, so that reading the palette's values proves
      // this call set them and not the previous round.
      dc.SetTextColor(RGB(1, 2, 3));
      dc.SetBkColor(RGB(1, 2, 3));
      // The same edit is passed for every type, so it is the type argument that selects the
      // colour.
      HBRUSH brush = CQMVThemeUtil::GetControlColorBrush(&dc, CWnd::FromHandle(edit), c.type);
      ASSERT_NE(nullptr, brush);
      EXPECT_EQ(c.back, BrushColor(brush)) << "type " << c.type;
      EXPECT_EQ(c.back, dc.GetBkColor());
      EXPECT_EQ(ThemeColors.Text, dc.GetTextColor());
    }
    EXPECT_EQ(ThemeColors.PropertySheetBackground, BrushColor(ThemeSheetBrush()));
    // The forced dark brush is compared with a constant because it must stay the same under every
    // palette.
    EXPECT_EQ(kForcedDarkBackground, BrushColor(ThemeForcedDarkBrush()));
  }
  // Native look: no answer, the caller's base answers.
  ApplyPalette(1, 1);
  Host host(200, 100);
  CClientDC dc(&host);
  // A null brush tells the caller to use its own default handling, and a false result from the
  // erase function means the same for the background.
  EXPECT_EQ(nullptr, CQMVThemeUtil::GetControlColorBrush(&dc, nullptr, CTLCOLOR_STATIC));
  EXPECT_FALSE(CQMVThemeUtil::EraseThemedBackground(&dc, &host));
}

TEST_F(ThemeMixinTest, SystemDialogChildrenArePaintedInTheFixedDarkColours) {
  // The player's own palette is light and native: the dialog's colours do
  // not depend on it.
  ApplyPalette(1, 1);
  Host owner(10, 10);
  // Built from the system's dialog class without a dialog object of the toolkit, like a dialog
  // that belongs to the system.
  HWND dialog = CreateWindowExW(0, L"#32770", L"Open", WS_POPUP | WS_VISIBLE, 40, 40, 300, 120, nullptr, nullptr,
                                nullptr, nullptr);
  auto add = [&](LPCWSTR className, LPCWSTR text, DWORD style, int y) {
    return CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, 10, y, 200, 24, dialog, nullptr,
                           nullptr, nullptr);
  };
  HWND label = add(L"Static", L"File name:", SS_LEFT, 10);
  HWND edit = add(L"Edit", L"a.mkv", 0, 40);
  HWND push = add(L"Button", L"Open", BS_PUSHBUTTON, 70);
  // Read before theming, because the sink takes this procedure's place.
  const auto previous = GetWindowLongPtrW(dialog, GWLP_WNDPROC);
  CQMVThemeUtil util;
  util.ThemeDialogChildren(dialog);
  EXPECT_EQ("CQMVThemeStatic", WrapperOf(label));
  EXPECT_EQ("CQMVThemeEdit", WrapperOf(edit));
  // Push buttons of such a dialog are left as they are; the static and the edit are wrapped.
  EXPECT_EQ("", WrapperOf(push));
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(DialogSinkWindowProc), GetWindowLongPtrW(dialog, GWLP_WNDPROC));
  // The replaced procedure is kept in a window property, where the sink finds it to pass on the
  // messages it does not answer.
  EXPECT_EQ(previous, reinterpret_cast<LONG_PTR>(GetPropW(dialog, L"WNDPROC_SINK")));
  // A second pass does not chain the sink to itself.
  util.ThemeDialogChildren(dialog);
  // Had the second pass stored the sink's own address, it would forward messages to itself without
  // end.
  EXPECT_EQ(previous, reinterpret_cast<LONG_PTR>(GetPropW(dialog, L"WNDPROC_SINK")));

  HDC dc = GetDC(edit);
  // Sent by hand as an edit does before painting. The dialog returns the brush and sets text and
  // background colour on the device context passed along.
  auto brush = reinterpret_cast<HBRUSH>(
      SendMessageW(dialog, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(edit)));
  EXPECT_EQ(ThemeForcedDarkBrush(), brush);
  EXPECT_EQ(RGB(0xFF, 0xFF, 0xFF), GetTextColor(dc));
  EXPECT_EQ(RGB(0x38, 0x38, 0x38), GetBkColor(dc));
  ReleaseDC(edit, dc);
  // Other messages still reach the dialog's own procedure.
  SetWindowTextW(dialog, L"Save");
  WCHAR title[16] = {};
  GetWindowTextW(dialog, title, 16);
  EXPECT_STREQ(L"Save", title);

  // The static paints white text on the dark grey.
  UpdateWindow(dialog);
  Pump();
  auto picture = qmv::platform::user::CaptureWindow(label, true);
  ASSERT_TRUE(picture);
  // A point near the bottom right corner, clear of the short left-aligned text. All three channels
  // are 0x38, so their byte order makes no difference.
  EXPECT_EQ(0x383838u, Pixel(*picture, picture->Width() - 2, picture->Height() - 2));
  EXPECT_TRUE(HasInk(*picture, CRect(0, 0, picture->Width(), picture->Height()), RGB(0xFF, 0xFF, 0xFF)));
  // The dialog has no wrapper object to close it, and it goes while util, which themed its
  // children, still exists.
  DestroyWindow(dialog);
}

// The value 0x10401 has 0x0401 in its low word and is mirrored as well, so the higher bits do not
// matter, whereas 0x0402, one number away from Arabic, is not mirrored.
TEST_F(ThemeMixinTest, SheetsAreMirroredForArabicAndHebrew) {
  struct Case {
    int language;
    bool mirrored;
  } cases[] = {{0x0401, true}, {0x040D, true}, {0x0409, false}, {0x10401, true}, {0x0402, false}};
  for (const Case& c : cases) {
    // Stored for every row just before the callback runs, which takes the language from the
    // profile.
    AppWriteProfileInt(L"Settings", L"InterfaceLanguage", c.language);
    // Starts zeroed, so a mirroring bit found afterwards was set by the callback.
    DLGTEMPLATE plain{};
    ThemedSheetCallback(nullptr, PSCB_PRECREATE, reinterpret_cast<LPARAM>(&plain));
    EXPECT_EQ(c.mirrored, (plain.dwExtendedStyle & WS_EX_LAYOUTRTL) != 0) << std::hex << c.language;
    // The extended form keeps its extended style after the help id.
    WORD extended[16] = {1, 0xFFFF, 0, 0, 0, 0, 0, 0};
    ThemedSheetCallback(nullptr, PSCB_PRECREATE, reinterpret_cast<LPARAM>(extended));
    DWORD exStyle = 0;
    // The extended template begins with version, signature and a help id, 8 bytes in all, so the
    // extended style starts at the fourth WORD. It is copied out because an array of WORDs need
    // not be aligned for a DWORD.
    std::memcpy(&exStyle, extended + 4, sizeof(exStyle));
    EXPECT_EQ(c.mirrored, (exStyle & WS_EX_LAYOUTRTL) != 0);
    // Other stages change nothing.
    DLGTEMPLATE untouched{};
    // The same kind of template at another stage, so it is the stage that holds the callback back,
    // in the mirrored languages too.
    EXPECT_EQ(0, ThemedSheetCallback(nullptr, PSCB_INITIALIZED, reinterpret_cast<LPARAM>(&untouched)));
    EXPECT_EQ(0u, untouched.dwExtendedStyle);
  }
  // Puts the language back to 0, so that later tests do not run with the last row's value.
  AppWriteProfileInt(L"Settings", L"InterfaceLanguage", 0);
}

TEST_F(ThemeMixinTest, CollectingWindowsListsEachOne) {
  Host host(200, 100);
  HWND a = host.Add(L"Static", L"a", 0, 0, 0, 10, 10);
  HWND b = host.Add(L"Static", L"b", 0, 0, 20, 10, 10);
  std::vector<HWND> windows;
  // The vector travels through lParam. The enumeration stops as soon as a callback returns FALSE,
  // so finding b as well shows that the callback asks for more.
  EnumChildWindows(host.m_hWnd, CollectWindowsCallback, reinterpret_cast<LPARAM>(&windows));
  // Vectors compare in order, so the handles must be appended as they are enumerated, without
  // duplicates.
  EXPECT_EQ((std::vector<HWND>{a, b}), windows);
}

}  // namespace
