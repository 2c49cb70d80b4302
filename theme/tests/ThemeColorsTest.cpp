// The colour table, its palette builders and accent picks, and the settings
// and Windows state that choose the palette.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "app/AppProfile.h"
#include "app/ProfileStore.h"
#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/winuser.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"

namespace {

// COLORREF keeps red in its low byte, so an RRGGBB literal has to be turned round: 0x0078D7
// becomes RGB(0x00, 0x78, 0xD7), stored as 0x00D77800. The top byte is dropped, so kKept or
// kAccent passed through here would come out as plain black; compare with the markers before
// converting.
constexpr COLORREF Rgb(DWORD rrggbb) { return RGB((rrggbb >> 16) & 0xFF, (rrggbb >> 8) & 0xFF, rrggbb & 0xFF); }

// A palette cell that the builder leaves alone, or that comes from the accent.
constexpr DWORD kKept = 0xF0000000;
// Both markers have a non-zero top byte, which an RRGGBB value never has, so neither can be
// mistaken for a real colour such as 0x000000.
constexpr DWORD kAccent = 0xF1000000;

// One role of the table with its value in each palette. The rows below are filled by position, so
// the four columns must stay in this order; swapping two would compile and check the wrong
// palettes.
struct ColorRow {
  // A pointer to member lets a single loop write and read the roles by row, as
  // ThemeColors.*row.entry.
  COLORREF ThemeColorTable::*entry;
  const char* name;
  DWORD windows11Light, windows11Dark, windows10Light, windows10Dark;
};

// Every role with its four palette values, as the design lists them (RRGGBB).
const ColorRow kColorRows[] = {
    {&ThemeColorTable::WindowBackground, "WindowBackground", 0xF3F3F3, 0x202020, 0xFFFFFF, 0x191919},
    {&ThemeColorTable::ContentBackground, "ContentBackground", 0xF9F9F9, 0x282828, 0xFFFFFF, 0x202020},
    {&ThemeColorTable::PropertySheetBackground, "PropertySheetBackground", 0xEEEEEE, 0x1C1C1C, 0xF0F0F0, 0x383838},
    {&ThemeColorTable::MenuBackground, "MenuBackground", 0xF9F9F9, 0x2C2C2C, 0xEEEEEE, 0x2B2B2B},
    {&ThemeColorTable::MenuBarBackground, "MenuBarBackground", 0xF3F3F3, 0x202020, 0xFFFFFF, 0x2B2B2B},
    {&ThemeColorTable::ScrollTrack, "ScrollTrack", 0xF0F0F0, 0x171717, 0xF0F0F0, 0x171717},
    {&ThemeColorTable::Text, "Text", 0x1A1A1A, 0xFFFFFF, 0x000000, 0xFFFFFF},
    {&ThemeColorTable::DisabledText, "DisabledText", 0x9B9B9B, 0x717171, 0xCCCCCC, 0x6D6D6D},
    {&ThemeColorTable::ContentDisabledText, "ContentDisabledText", 0x9F9F9F, 0x767676, 0xB0B0B0, 0x6D6D6D},
    {&ThemeColorTable::InactiveText, "InactiveText", 0xC3C3C3, 0x4A4A4A, 0xE0E0E0, 0x3C3C3C},
    {&ThemeColorTable::ForcedDarkDisabledText, "ForcedDarkDisabledText", 0x9B9B9B, 0x717171, 0xAAAAAA, 0xAAAAAA},
    {&ThemeColorTable::SelectedBackground, "SelectedBackground", 0xDADADA, 0x454545, 0x0078D7, 0x777777},
    {&ThemeColorTable::ControlBorder, "ControlBorder", 0xC1C1C1, 0x424242, 0x828790, 0x636363},
    {&ThemeColorTable::EditBorder, "EditBorder", 0xCCCCCC, 0x585858, 0x6A6A6A, 0x6A6A6A},
    {&ThemeColorTable::InlineEditBorder, "InlineEditBorder", 0x1A1A1A, 0xFFFFFF, 0x000000, 0xFFFFFF},
    {&ThemeColorTable::StaticBorder, "StaticBorder", 0xE5E5E5, 0x323232, 0xFF0000, 0x414141},
    {&ThemeColorTable::GroupBoxBorder, "GroupBoxBorder", 0xE5E5E5, 0x424242, 0x828790, 0x767676},
    {&ThemeColorTable::BlackFrame, "BlackFrame", 0x000000, 0x000000, 0x000000, 0x000000},
    {&ThemeColorTable::LinkText, "LinkText", kAccent, kAccent, 0xFF0000, 0x26A0DA},
    {&ThemeColorTable::PageCaptionText, "PageCaptionText", 0x1A1A1A, 0xFFFFFF, 0xF5F5F5, 0xFFFFFF},
    {&ThemeColorTable::DisabledGlyph, "DisabledGlyph", 0x9B9B9B, 0x717171, 0x808080, 0x6D6D6D},
    {&ThemeColorTable::ButtonFill, "ButtonFill", 0xFBFBFB, 0x2D2D2D, 0xE1E1E1, 0x333333},
    {&ThemeColorTable::ButtonFillHot, "ButtonFillHot", 0xF6F6F6, 0x323232, 0xE5F1FB, 0x454545},
    {&ThemeColorTable::ButtonFillPressed, "ButtonFillPressed", 0xF5F5F5, 0x272727, 0xCCE4F7, 0x666666},
    {&ThemeColorTable::ButtonBorder, "ButtonBorder", 0xE5E5E5, 0x303030, 0xADADAD, 0x9B9B9B},
    {&ThemeColorTable::ButtonOuterBorder, "ButtonOuterBorder", 0xCCCCCC, 0x585858, 0xADADAD, 0xF0F0F0},
    {&ThemeColorTable::ButtonAccentBorder, "ButtonAccentBorder", kAccent, kAccent, 0x0078D7, 0xFFFFFF},
    {&ThemeColorTable::ButtonFocusCue, "ButtonFocusCue", 0x1A1A1A, 0xFFFFFF, 0x111111, 0xC3C3C3},
    {&ThemeColorTable::ButtonFocusCueHot, "ButtonFocusCueHot", 0x1A1A1A, 0xFFFFFF, 0x15010B, 0xB5B5B5},
    {&ThemeColorTable::ButtonFocusCuePressed, "ButtonFocusCuePressed", 0x1A1A1A, 0xFFFFFF, 0x3C1407, 0x969696},
    {&ThemeColorTable::ComboArrow, "ComboArrow", 0x5F5F5F, 0xC8C8C8, 0xC8C8C8, 0xC8C8C8},
    {&ThemeColorTable::ComboArrowDisabled, "ComboArrowDisabled", 0xA0A0A0, 0x646464, 0x646464, 0x646464},
    {&ThemeColorTable::CheckFill, "CheckFill", 0xEDEDED, 0x1D1D1D, 0xFFFFFF, 0x000000},
    {&ThemeColorTable::CheckFillHot, "CheckFillHot", 0xE5E5E5, 0x2A2A2A, 0xFFFFFF, 0x080808},
    {&ThemeColorTable::CheckBorder, "CheckBorder", 0x868686, 0x9A9A9A, 0x6179A0, 0x898989},
    {&ThemeColorTable::CheckBorderHot, "CheckBorderHot", kAccent, kAccent, 0x26A0DA, 0x797979},
    {&ThemeColorTable::CheckBorderDisabled, "CheckBorderDisabled", 0xBFBFBF, 0x434343, kKept, 0x6D6D6D},
    {&ThemeColorTable::CheckMark, "CheckMark", 0x1A1A1A, 0xFFFFFF, 0xFF0000, 0xDEDEDE},
    {&ThemeColorTable::CheckMarkDisabled, "CheckMarkDisabled", 0xFFFFFF, 0xA7A7A7, kKept, 0x6D6D6D},
    {&ThemeColorTable::CheckDisabledFill, "CheckDisabledFill", 0xBFBFBF, 0x434343, kKept, 0x6D6D6D},
    {&ThemeColorTable::CheckAccentFill, "CheckAccentFill", kAccent, kAccent, kKept, kKept},
    {&ThemeColorTable::CheckMarkOnAccent, "CheckMarkOnAccent", kAccent, kAccent, kKept, kKept},
    {&ThemeColorTable::ScrollThumb, "ScrollThumb", 0xA4A4A4, 0x505050, 0xCDCDCD, 0x4D4D4D},
    {&ThemeColorTable::ScrollThumbHot, "ScrollThumbHot", 0x858585, 0x959595, 0xA6A6A6, 0x909090},
    {&ThemeColorTable::ScrollThumbPressed, "ScrollThumbPressed", 0x5B5B5B, 0xCACACA, 0x777777, 0xB7B7B7},
    {&ThemeColorTable::ScrollArrowGlyph, "ScrollArrowGlyph", 0x5B5B5B, 0xCACACA, 0x606060, 0x676767},
    {&ThemeColorTable::ScrollArrowHotBackground, "ScrollArrowHotBackground", 0xE8E8E8, 0x252525, 0xDADADA, 0x373737},
    {&ThemeColorTable::ScrollArrowPressedBackground, "ScrollArrowPressedBackground", 0xEAEAEA, 0x202020, 0x606060,
     0xA6A6A6},
    {&ThemeColorTable::ScrollArrowPressedGlyph, "ScrollArrowPressedGlyph", 0x858585, 0x929292, 0xFFFFFF, 0x676767},
    {&ThemeColorTable::SliderChannel, "SliderChannel", 0x868686, 0x9A9A9A, 0x808080, 0x6D6D6D},
    {&ThemeColorTable::SliderThumbFill, "SliderThumbFill", 0xFFFFFF, 0x454545, kKept, kKept},
    {&ThemeColorTable::SliderThumbBorder, "SliderThumbBorder", 0xCCCCCC, 0x353535, kKept, kKept},
    {&ThemeColorTable::ProgressBackground, "ProgressBackground", 0x868686, 0x9A9A9A, 0xFFFFFF, 0x808080},
    {&ThemeColorTable::ProgressFill, "ProgressFill", kAccent, kAccent, 0x82D792, 0x0F651F},
    {&ThemeColorTable::MenuItemHotBackground, "MenuItemHotBackground", 0xF0F0F0, 0x383838, 0xFFFFFF, 0x414141},
    {&ThemeColorTable::MenuBarItemHotBackground, "MenuBarItemHotBackground", 0xEAEAEA, 0x2D2D2D, 0xEEEEEE, 0x414141},
    {&ThemeColorTable::MenuSeparator, "MenuSeparator", 0xEAEAEA, 0x3D3D3D, 0x919191, 0x808080},
    {&ThemeColorTable::MenuBarBottomLine, "MenuBarBottomLine", 0xEAEAEA, 0x232323, 0xFFFFFF, 0x202020},
    {&ThemeColorTable::MenuBarInactiveText, "MenuBarInactiveText", 0x5C5C5C, 0xCCCCCC, 0x6D6D6D, 0xC8C8C8},
    {&ThemeColorTable::MenuDisabledText, "MenuDisabledText", 0x9F9F9F, 0x797979, 0x6D6D6D, 0x6D6D6D},
    {&ThemeColorTable::MenuSubmenuArrow, "MenuSubmenuArrow", 0x5F5F5F, 0xCFCFCF, 0x000000, 0xBFBFBF},
    {&ThemeColorTable::ToolTipBorder, "ToolTipBorder", 0xC4C4C4, 0x494949, 0x767676, 0x767676},
    {&ThemeColorTable::ListGridLine, "ListGridLine", 0xEAEAEA, 0x3A3A3A, 0xFF0000, 0x2B2B2B},
    {&ThemeColorTable::ListDisabledBackground, "ListDisabledBackground", 0xEEEEEE, 0x313131, 0xFF0000, 0x282828},
    {&ThemeColorTable::HeaderDivider, "HeaderDivider", 0xEAEAEA, 0x3A3A3A, 0xFF0000, 0x636363},
    {&ThemeColorTable::HeaderHotBackground, "HeaderHotBackground", 0xF0F0F0, 0x353535, 0xD9EBEF, 0x434343},
    {&ThemeColorTable::HeaderSortArrow, "HeaderSortArrow", 0x5F5F5F, 0xC8C8C8, 0xC8C8C8, 0xC8C8C8},
    {&ThemeColorTable::TreeFocusBackground, "TreeFocusBackground", 0xDADADA, 0x454545, 0xFF0000, 0x626262},
    {&ThemeColorTable::TreeHotBackground, "TreeHotBackground", 0xF0F0F0, 0x353535, 0xFF0000, 0x4D4D4D},
    {&ThemeColorTable::TreeLine, "TreeLine", 0xC3C3C3, 0x4A4A4A, 0xFF0000, 0x6A6A6A},
    {&ThemeColorTable::TabInactiveBackground, "TabInactiveBackground", 0xFBFBFB, 0x2D2D2D, 0xF6F6F6, 0x282828},
    {&ThemeColorTable::TabBorder, "TabBorder", 0xE5E5E5, 0x323232, 0xE3E3E3, 0x636363},
    {&ThemeColorTable::StatusBarBackground, "StatusBarBackground", 0xEEEEEE, 0x1C1C1C, 0xF0F0F0, 0x333333},
    {&ThemeColorTable::StatusBarSeparator, "StatusBarSeparator", 0xE0E0E0, 0x2F2F2F, 0xFF0000, 0xF7F7F7},
    {&ThemeColorTable::Gripper, "Gripper", 0xBFBFBF, 0x434343, 0x999999, 0x46464A},
    {&ThemeColorTable::CaptionGlyphHot, "CaptionGlyphHot", 0x1A1A1A, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
    {&ThemeColorTable::CaptionCloseBackgroundHot, "CaptionCloseBackgroundHot", 0xC42B1C, 0xC42B1C, 0xE81123, 0xE81123},
    {&ThemeColorTable::CaptionCloseBackgroundPressed, "CaptionCloseBackgroundPressed", 0x761A11, 0xA92518, 0x8B0A14,
     0x8B0A14},
    {&ThemeColorTable::ToolBarBackground, "ToolBarBackground", 0xF9F9F9, 0x282828, 0xFFFFFF, 0x202020},
    {&ThemeColorTable::ToolBarButtonHot, "ToolBarButtonHot", 0xF0F0F0, 0x353535, 0xE8EFF7, 0x2B2B2B},
    {&ThemeColorTable::ToolBarButtonPressed, "ToolBarButtonPressed", 0xF3F3F3, 0x303030, 0xC9E0F7, 0x373737},
    {&ThemeColorTable::ToolBarButtonChecked, "ToolBarButtonChecked", 0xDADADA, 0x0A0A0A, 0xCDE4FC, 0x424242},
    {&ThemeColorTable::ToolBarButtonBorder, "ToolBarButtonBorder", 0xEAEAEA, 0x373737, 0x62A2E4, 0x000000},
    {&ThemeColorTable::SeekBarPlayed, "SeekBarPlayed", 0x82D792, 0x3C3C3C, 0x82D792, 0x3C3C3C},
    {&ThemeColorTable::SeekBarCursor, "SeekBarCursor", 0x26A0DA, 0x26A0DA, 0x26A0DA, 0x26A0DA},
    {&ThemeColorTable::SeekBarABMark, "SeekBarABMark", 0xF20D0D, 0xF20D0D, 0xF20D0D, 0xF20D0D},
    {&ThemeColorTable::SeekBarChapterMark, "SeekBarChapterMark", 0x646464, 0x646464, 0x646464, 0x646464},
    {&ThemeColorTable::PlaylistCurrentBackground, "PlaylistCurrentBackground", 0xF0F0F0, 0x353535, kKept, kKept},
    {&ThemeColorTable::PlaylistCurrentMark, "PlaylistCurrentMark", kAccent, kAccent, kKept, kKept},
    {&ThemeColorTable::PlaylistCurrentText, "PlaylistCurrentText", kAccent, kAccent, 0xFF0000, 0x26A0DA},
    {&ThemeColorTable::PlaylistCurrentTextSelected, "PlaylistCurrentTextSelected", kAccent, kAccent, 0xFF0000,
     0x00286E},
    {&ThemeColorTable::SubresyncText, "SubresyncText", 0x8A8A8A, 0x9A9A9A, 0xFF0000, 0xBEBEBE},
    {&ThemeColorTable::SubresyncTextDimmed, "SubresyncTextDimmed", 0x9F9F9F, 0x767676, 0xFF0000, 0xA0A0A0},
    {&ThemeColorTable::SubresyncCurrentTextDimmed, "SubresyncCurrentTextDimmed", 0x5F5F5F, 0xCECECE, 0xFF0000,
     0xD7D7D7},
    {&ThemeColorTable::SubresyncMarkedBackground, "SubresyncMarkedBackground", 0xAAAAAA, 0x5D5D5D, 0xFF0000, 0x646464},
    {&ThemeColorTable::SubresyncFlaggedBackground, "SubresyncFlaggedBackground", 0xE2E2E2, 0x3A3A3A, 0xFF0000,
     0x505050},
    {&ThemeColorTable::SubresyncSeparatorLine, "SubresyncSeparatorLine", 0x8A8A8A, 0x9D9D9D, 0xFF0000, 0xDCDCDC},
    {&ThemeColorTable::AudioSwitcherGridLine, "AudioSwitcherGridLine", 0xEAEAEA, 0x3A3A3A, 0xFF0000, 0x636363},
    {&ThemeColorTable::KeyConflictBackground, "KeyConflictBackground", 0xFDE7E9, 0x442726, 0xFF0000, 0xF20D0D},
};

// The trace prints the palette as its number in this order, so "in palette 2" means Windows 10
// light.
enum ColorPalette { kWindows11Light, kWindows11Dark, kWindows10Light, kWindows10Dark };

// Picks the column of a row for a palette. The result may be a marker instead of a colour. Windows
// 10 dark is the default branch, so that each path returns; a palette added to the enum without
// its own case would be compared with the Windows 10 dark column.
DWORD Expected(const ColorRow& row, ColorPalette palette) {
  switch (palette) {
    case kWindows11Light:
      return row.windows11Light;
    case kWindows11Dark:
      return row.windows11Dark;
    case kWindows10Light:
      return row.windows10Light;
    default:
      return row.windows10Dark;
  }
}

// The colour table, the settings and the Windows build override are shared by the whole process,
// so the fixture puts them back to a known start before each test. Tests then either call Choose
// and ApplyThemeMode, which work from the settings in memory, or write to the profile and call
// LoadThemeSettings.
class ThemeColorsTest : public ::testing::Test {
 protected:
  // Resets the profile, the registry values and the theme globals. The profile file lives in a
  // directory named after the running test, so values stored by one test do not reach another.
  void SetUp() override {
    // A fresh profile for each test, whatever ran before in the process.
    profile_ = std::make_unique<ProfileStore>(
        (qmv::testing::MakeTestDir(::testing::UnitTest::GetInstance()->current_test_info()->name()) / "qmv-senq.ini")
            .wstring()
            .c_str());
    // Only the raw pointer is handed over; profile_ stays the owner and has to outlive its use.
    SetAppProfileStore(profile_.get());
    // Removes the whole subtree, including an AppsUseLightTheme value that an earlier test wrote
    // under Personalize. The result is not checked because the key may not exist yet.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes");
    // Back to the values of the member initialisers, the ones RolesBeforeTheFirstBuild tests.
    ThemeColors = ThemeColorTable{};
    ThemeSettings() = ThemeSettingsValues{};
    ThemeApp() = ThemeAppState{};
    ThemePaletteActive = false;
    // Zero ends the override, so the build number is that of the running system again until a test
    // sets its own.
    SetThemeWindowsBuildForTesting(0);
  }
  // Runs before the fixture's members are destroyed, so the global store pointer is cleared while
  // the store still exists and never dangles.
  void TearDown() override {
    SetThemeWindowsBuildForTesting(0);
    SetAppProfileStore(nullptr);
  }
  std::unique_ptr<ProfileStore> profile_;

  // Changes only the settings in memory: style 2 is Windows 11 and 1 is Windows 10, mode 0 is dark
  // and 1 is light. The colours stay as they were until ApplyThemeMode or ApplyThemeChange builds
  // the palette. Nothing is stored, so a later LoadThemeSettings would read the profile instead.
  static void Choose(ColorPalette palette) {
    ThemeSettings().modernThemeStyle = palette == kWindows11Light || palette == kWindows11Dark ? 2 : 1;
    ThemeSettings().modernThemeMode = palette == kWindows11Dark || palette == kWindows10Dark ? 0 : 1;
  }
  // Writes the value that Windows keeps for the light or dark choice of apps. The registry call
  // returns its error code directly, hence the comparison with ERROR_SUCCESS. A failed ASSERT
  // leaves just this helper; the calling test carries on, marked as failed.
  static void SetAppsUseLightTheme(DWORD value) {
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                              L"AppsUseLightTheme", REG_DWORD, &value, sizeof(value)));
  }
};

// Builds the four palettes one after the other and compares each role in kColorRows with its
// column. A role missing from the rows is not tested, so a new role needs a row too.
TEST_F(ThemeColorsTest, EachPaletteWritesEveryRoleWithItsValue) {
  const ColorPalette palettes[] = {kWindows11Light, kWindows11Dark, kWindows10Light, kWindows10Dark};
  for (ColorPalette palette : palettes) {
    // A marker in every role shows which roles the builder leaves alone.
    const COLORREF marker = RGB(1, 2, 3);
    // The marker is written again for each palette; otherwise a value left by the previous one
    // could pass for one the builder wrote. 0x010203 is not among the values in the rows, so it
    // cannot match by chance.
    for (const ColorRow& row : kColorRows) ThemeColors.*row.entry = marker;
    Choose(palette);
    ApplyThemeMode();
    for (const ColorRow& row : kColorRows) {
      const DWORD expected = Expected(row, palette);
      SCOPED_TRACE(::testing::Message() << row.name << " in palette " << palette);
      // The markers are sorted out first, since Rgb would turn them into black.
      if (expected == kKept) {
        EXPECT_EQ(marker, ThemeColors.*row.entry);
      } else if (expected != kAccent) {
        EXPECT_EQ(Rgb(expected), ThemeColors.*row.entry) << std::hex << ThemeColors.*row.entry;
      } else {
        // Accent colours depend on the system the test runs on, so here it is only checked that
        // they were written. AccentRolesOfTheWindows11Palettes tests exact values with fixed
        // shades.
        EXPECT_NE(marker, ThemeColors.*row.entry);
      }
    }
    // Only the Windows 10 light palette leaves the controls native.
    EXPECT_EQ(palette != kWindows10Light, ThemePaletteActive);
    EXPECT_EQ(palette != kWindows10Light, IsThemedDrawingOn());
    EXPECT_EQ(palette == kWindows11Light || palette == kWindows11Dark, ThemeStyleWindows11);
  }
}

// Goes through three palettes without a reset, so a role that a builder forgot would still show
// the colour of the palette before. Windows 11 dark comes before Windows 10 dark for a reason:
// 0xE81123 is also the initial value of the close button's hot background, and only after 0xC42B1C
// has replaced it does finding it prove that the builder wrote it.
TEST_F(ThemeColorsTest, SwitchingPalettesRewritesTheRolesDarkDrawersShare) {
  Choose(kWindows11Light);
  ApplyThemeMode();
  EXPECT_EQ(Rgb(0x5F5F5F), ThemeColors.ComboArrow);
  Choose(kWindows11Dark);
  ApplyThemeMode();
  EXPECT_EQ(Rgb(0xC8C8C8), ThemeColors.ComboArrow);
  EXPECT_EQ(Rgb(0x646464), ThemeColors.ComboArrowDisabled);
  EXPECT_EQ(Rgb(0xC8C8C8), ThemeColors.HeaderSortArrow);
  EXPECT_EQ(Rgb(0xC42B1C), ThemeColors.CaptionCloseBackgroundHot);
  Choose(kWindows10Dark);
  ApplyThemeMode();
  EXPECT_EQ(Rgb(0xE81123), ThemeColors.CaptionCloseBackgroundHot);
  EXPECT_EQ(Rgb(0x8B0A14), ThemeColors.CaptionCloseBackgroundPressed);
  EXPECT_EQ(Rgb(0xAAAAAA), ThemeColors.ForcedDarkDisabledText);
}

// Uses a local table, so no builder and no setting has touched it. The initial values are a
// mixture: the text is black as in Windows 10 light, while the combo arrow, the hot check fill and
// the forced dark text have their Windows 10 dark values. Code that draws before the first build
// gets these.
TEST_F(ThemeColorsTest, RolesBeforeTheFirstBuild) {
  ThemeColorTable fresh;
  EXPECT_EQ(Rgb(0x000000), fresh.Text);
  EXPECT_EQ(Rgb(0xE81123), fresh.CaptionCloseBackgroundHot);
  EXPECT_EQ(Rgb(0xC8C8C8), fresh.ComboArrow);
  EXPECT_EQ(Rgb(0x080808), fresh.CheckFillHot);
  EXPECT_EQ(Rgb(0xAAAAAA), fresh.ForcedDarkDisabledText);
}

// Each channel is (overlay x alpha + base x (255 - alpha)) / 255, rounded. For 0x4C3A3A3A on
// 0x202020, alpha is 76: 32 + (58 - 32) x 76 / 255 = 39.75, which gives 40 or 0x28; cutting off
// the fraction would give 0x27.
TEST_F(ThemeColorsTest, BlendLaysAnOverlayOverItsBase) {
  struct Case {
    DWORD overlay;
    DWORD base, expected;
  } cases[] = {
      {0x00FFFFFF, 0x202020, 0x202020},                                    // transparent
      {0xFFFFFFFF, 0x202020, 0xFFFFFF},                                    // opaque
      {0x80FFFFFF, 0x000000, 0x808080},                                    // 255 * 128 / 255, rounded
      {0x4C3A3A3A, 0x202020, 0x282828}, {0x80FF0000, 0x0000FF, 0x80007F},  // red is the overlay's third byte
  };
  // The overlay is passed as it stands, in ARGB order with alpha on top, while base and result are
  // COLORREFs and go through Rgb. The red on blue case would show the channels being mixed up.
  for (const Case& c : cases)
    EXPECT_EQ(Rgb(c.expected), BlendArgbOver(c.overlay, Rgb(c.base))) << std::hex << c.overlay << " on " << c.base;
}

// ContrastRatio takes two luminances, not colours, and in either order: (1.0 + 0.05) / (0.0 +
// 0.05) = 21, the largest ratio there is. Pure red gives exactly its weight, 0.2126, and middle
// grey shows that channels are made linear first, as 128 / 255 is about 0.50 but its luminance
// only 0.216.
TEST_F(ThemeColorsTest, LuminanceAndContrastFollowWcag) {
  EXPECT_DOUBLE_EQ(1.0, RelativeLuminance(Rgb(0xFFFFFF)));
  EXPECT_DOUBLE_EQ(0.0, RelativeLuminance(Rgb(0x000000)));
  EXPECT_NEAR(0.2158605, RelativeLuminance(Rgb(0x808080)), 1e-6);
  EXPECT_NEAR(0.2126, RelativeLuminance(Rgb(0xFF0000)), 1e-9);
  EXPECT_DOUBLE_EQ(21.0, ContrastRatio(0.0, 1.0));
  EXPECT_DOUBLE_EQ(21.0, ContrastRatio(1.0, 0.0));
}

// A colour that already reaches the minimum comes back unchanged. Otherwise it moves away from the
// background, toward white on a dark one and black on a light one, until it reaches the minimum or
// arrives at that end.
TEST_F(ThemeColorsTest, AdjustingMovesTowardTheFarEnd) {
  struct Case {
    DWORD color, background;
    double minimum;
    DWORD expected;
  } cases[] = {
      {0x0063DE, 0xF3F3F3, 3.0, 0x0063DE},  // already enough
      {0x000000, 0x202020, 4.5, 0x8C8C8C},  // seven twentieths toward white
      {0x000000, 0x202020, 3.0, 0x727272},  {0x0063DE, 0x202020, 3.0, 0x0C6ADF},
      {0x99EBFF, 0xF3F3F3, 3.0, 0x5C8D99},   // toward black on a light background
      {0x808080, 0x404040, 30.0, 0xFFFFFF},  // unreachable on a dark background
      {0x808080, 0xFFFFFF, 30.0, 0x000000},  // and on a light one
  };
  // The expected values lie on steps of a twentieth of the way, with each channel's movement cut
  // to a whole number. 0x0063DE on 0x202020 has a ratio of about 2.98, just under 3, so one step
  // is enough: 0 + 12.75, 99 + 7.8 and 222 + 1.65 give 0x0C6ADF. Black needs 11 steps to reach
  // 4.5: 255 x 11 / 20 = 140.25, or 0x8C.
  for (const Case& c : cases)
    EXPECT_EQ(Rgb(c.expected), AdjustForContrast(Rgb(c.color), Rgb(c.background), c.minimum))
        << std::hex << c.color << " on " << c.background;
}

// Colourfulness here agrees with the distance between the largest and the smallest channel: 222
// for 0x0063DE, 212 for 0x0078D4, 179 for 0x4CC2FF. The shades run from dark to light, and their
// order matters because it settles ties.
TEST_F(ThemeColorsTest, PickingTakesTheMostColourfulShadeThatReaches) {
  const AccentShades blue = {Rgb(0x003E92), Rgb(0x004FB8), Rgb(0x0063DE), Rgb(0x0078D4),
                             Rgb(0x4CC2FF), Rgb(0x99EBFF), Rgb(0xC7F4FF)};
  EXPECT_EQ(Rgb(0x0063DE), PickAccentShade(blue, Rgb(0xF3F3F3), 4.5));
  // 0x0063DE is more colourful but reaches only about 2.98 on this background, so the next one, at
  // about 3.6, is taken. At 4.5 that one fails as well and 0x4CC2FF follows.
  EXPECT_EQ(Rgb(0x0078D4), PickAccentShade(blue, Rgb(0x202020), 3.0));
  EXPECT_EQ(Rgb(0x4CC2FF), PickAccentShade(blue, Rgb(0x202020), 4.5));

  // Equally colourful shades that both reach: the darker, earlier one wins;
  // the yellow is more colourful but does not reach.
  const AccentShades tie = {Rgb(0x800000), Rgb(0x008000), Rgb(0x404040), Rgb(0x505050),
                            Rgb(0x606060), Rgb(0xFFFF00), Rgb(0xFFFFFF)};
  // 0x800000 and 0x008000 both have a distance of 128 and both reach 3.0, so their place in the
  // list decides.
  EXPECT_EQ(Rgb(0x800000), PickAccentShade(tie, Rgb(0xF3F3F3), 3.0));

  // Nothing reaches: the lightest shade is adjusted on a dark background.
  const AccentShades black{};
  EXPECT_EQ(Rgb(0x8C8C8C), PickAccentShade(black, Rgb(0x202020), 4.5));
  // Black on this light background is at about 18.9 to 1, so it is picked as it stands and nothing
  // is adjusted.
  EXPECT_EQ(Rgb(0x000000), PickAccentShade(black, Rgb(0xF3F3F3), 4.5));
}

// ApplyThemeMode must come first: it writes the backgrounds that the shades are measured against,
// and it fills the accent roles from the system. ApplyAccentShades then replaces those with picks
// from fixed shades, which makes exact values possible on any machine.
TEST_F(ThemeColorsTest, AccentRolesOfTheWindows11Palettes) {
  const AccentShades blue = {Rgb(0x003E92), Rgb(0x004FB8), Rgb(0x0063DE), Rgb(0x0078D4),
                             Rgb(0x4CC2FF), Rgb(0x99EBFF), Rgb(0xC7F4FF)};
  Choose(kWindows11Light);
  ApplyThemeMode();
  ApplyAccentShades(blue);
  // The fourth shade is the accent itself; the three before it are darker and the three after it
  // lighter.
  EXPECT_EQ(Rgb(0x0078D4), ThemeColors.Accent);
  EXPECT_EQ(Rgb(0x0063DE), ThemeColors.ProgressFill);  // the light palette's accent is AccentDark1
  EXPECT_EQ(Rgb(0x0063DE), ThemeColors.CheckBorderHot);
  EXPECT_EQ(Rgb(0x0063DE), ThemeColors.ButtonAccentBorder);
  EXPECT_EQ(Rgb(0x0063DE), ThemeColors.LinkText);
  EXPECT_EQ(Rgb(0x0063DE), ThemeColors.CheckAccentFill);
  // White on 0x0063DE has a ratio of about 5.5 and black about 3.8, so the mark is white.
  EXPECT_EQ(Rgb(0xFFFFFF), ThemeColors.CheckMarkOnAccent);

  Choose(kWindows11Dark);
  ApplyThemeMode();
  ApplyAccentShades(blue);
  EXPECT_EQ(Rgb(0x99EBFF), ThemeColors.ProgressFill);  // AccentLight2
  EXPECT_EQ(Rgb(0x99EBFF), ThemeColors.CheckBorderHot);
  EXPECT_EQ(Rgb(0x4CC2FF), ThemeColors.PlaylistCurrentText);
  EXPECT_EQ(Rgb(0x4CC2FF), ThemeColors.LinkText);
  // The fill needs a ratio of only 3.0 and can take the accent itself, while the link text above
  // needs 4.5 and moves on to the lighter 0x4CC2FF.
  EXPECT_EQ(Rgb(0x0078D4), ThemeColors.CheckAccentFill);
  EXPECT_EQ(Rgb(0x4CC2FF), ThemeColors.PlaylistCurrentMark);  // on 353535 blue no longer reaches

  // Without any colour (the highlight black): the light palette takes black as
  // it is, the dark one moves it toward white.
  const AccentShades black{};
  Choose(kWindows11Light);
  ApplyThemeMode();
  ApplyAccentShades(black);
  EXPECT_EQ(Rgb(0x000000), ThemeColors.LinkText);
  EXPECT_EQ(Rgb(0x000000), ThemeColors.CheckAccentFill);
  EXPECT_EQ(Rgb(0xFFFFFF), ThemeColors.CheckMarkOnAccent);
  Choose(kWindows11Dark);
  ApplyThemeMode();
  ApplyAccentShades(black);
  EXPECT_EQ(Rgb(0x8C8C8C), ThemeColors.LinkText);
  EXPECT_EQ(Rgb(0x727272), ThemeColors.CheckAccentFill);
  // This background is lighter than 0x202020, so the 0x8C8C8C of the link text reaches only about
  // 4.4 here. One more twentieth is needed: 255 x 12 / 20 = 153, or 0x99.
  EXPECT_EQ(Rgb(0x999999), ThemeColors.PlaylistCurrentText);  // on the content background 282828
}

// The mark is black or white, whichever has the higher contrast with the fill. The two greys lie
// on either side of the turning point: on 0x757575 white has about 4.61 and black 4.56, on
// 0x767676 white has 4.54 and black 4.62. Blue looks bright but has a luminance of only 0.07, so
// its mark is white.
TEST_F(ThemeColorsTest, CheckMarkTurnsBlackWhereBlackStandsOutMore) {
  Choose(kWindows11Light);
  ApplyThemeMode();
  // Against F3F3F3 at 3.0 only these reach; the fill is the shade itself.
  struct Case {
    DWORD fill, mark;
  } cases[] = {{0x757575, 0xFFFFFF}, {0x767676, 0x000000}, {0x0000FF, 0xFFFFFF}};
  for (const Case& c : cases) {
    AccentShades shades;
    // With the same colour in each place it does not matter which shade is picked.
    shades.fill(Rgb(c.fill));
    ApplyAccentShades(shades);
    // Stops the test if the fill was adjusted, since the mark would then have been chosen for
    // another colour than the one in the case.
    ASSERT_EQ(Rgb(c.fill), ThemeColors.CheckAccentFill);
    EXPECT_EQ(Rgb(c.mark), ThemeColors.CheckMarkOnAccent) << std::hex << c.fill;
  }
}

// Follows the whole path from the stored settings, the Windows build and the registry to the
// colours. Styles 1 and 2 are fixed choices; with 0 and 3 the build decides, and 22000 is the
// first that gets the Windows 11 style.
TEST_F(ThemeColorsTest, SettingsAndWindowsChooseThePalette) {
  struct Case {
    int storedStyle;  // -1: not stored
    DWORD build;
    int effectiveStyle;
  } styles[] = {{-1, 19045, 1}, {0, 22000, 2}, {0, 21999, 1}, {1, 22621, 1},
                {2, 19045, 2},  {3, 22000, 2}, {3, 19045, 1}};
  for (const Case& c : styles) {
    if (c.storedStyle >= 0) AppWriteProfileInt(L"Settings", L"ModernThemeStyle", c.storedStyle);
    // The build has to be set before the settings are loaded, because loading works out the style
    // and builds the palette from it.
    SetThemeWindowsBuildForTesting(c.build);
    LoadThemeSettings();
    EXPECT_EQ(c.effectiveStyle, GetEffectiveThemeStyle()) << c.storedStyle << " on " << c.build;
    EXPECT_EQ(c.effectiveStyle == 2, ThemeStyleWindows11);
    EXPECT_EQ(1, ThemeApp().modernTheme);
  }

  // Mode 2 follows the apps' light-theme value: 0 is dark, anything else light.
  AppWriteProfileInt(L"Settings", L"ModernThemeStyle", 2);
  LoadThemeSettings();
  // Neither a mode nor the registry value has been stored so far, and the result is light. The
  // dark palette below then shows that an unset mode follows Windows as mode 2 does.
  EXPECT_EQ(Rgb(0xF3F3F3), ThemeColors.WindowBackground);
  SetAppsUseLightTheme(0);
  LoadThemeSettings();
  EXPECT_TRUE(ThemeApp().darkApps);
  EXPECT_EQ(Rgb(0x202020), ThemeColors.WindowBackground);
  SetAppsUseLightTheme(1);
  LoadThemeSettings();
  EXPECT_EQ(Rgb(0xF3F3F3), ThemeColors.WindowBackground);
  // Any other stored mode is light even with Windows dark.
  SetAppsUseLightTheme(0);
  AppWriteProfileInt(L"Settings", L"ModernThemeMode", 7);
  LoadThemeSettings();
  EXPECT_EQ(Rgb(0xF3F3F3), ThemeColors.WindowBackground);

  // Switching the theme off wins over the style: the Windows 11 palette is still chosen, yet
  // nothing is drawn themed.
  AppWriteProfileInt(L"Settings", L"QMVTheme", 0);
  LoadThemeSettings();
  EXPECT_EQ(0, ThemeApp().modernTheme);
  EXPECT_FALSE(IsThemedDrawingOn());
}

// Native menus need both the setting and build 22000 or later. The stored 1 is left in place while
// only the build changes, and then the build stays while the setting goes to 0, so each condition
// is seen to block on its own.
TEST_F(ThemeColorsTest, NativeMenusOnlyFromWindows11) {
  AppWriteProfileInt(L"Settings", L"Win11NativeMenus", 1);
  LoadThemeSettings();
  EXPECT_EQ(0, ThemeApp().nativeMenus);  // this system is 10.0.19045
  SetThemeWindowsBuildForTesting(22000);
  LoadThemeSettings();
  EXPECT_EQ(1, ThemeApp().nativeMenus);
  AppWriteProfileInt(L"Settings", L"Win11NativeMenus", 0);
  LoadThemeSettings();
  EXPECT_EQ(0, ThemeApp().nativeMenus);
}

// The size stays the same up to the next step, so 119 DPI still gives 6 and 120 gives 8; above 192
// it no longer grows. Sizes are the largest coordinate, so 6 means a box 7 pixels wide.
TEST_F(ThemeColorsTest, CloseGlyphGrowsByDpiStep) {
  struct Case {
    UINT dpi;
    float size;
  } cases[] = {{96, 6}, {119, 6}, {120, 8}, {143, 8}, {144, 10}, {168, 11}, {191, 11}, {192, 13}, {288, 13}};
  for (const Case& c : cases) {
    auto points = CaptionCloseGlyphPoints(c.dpi);
    ASSERT_EQ(4u, points.size());
    // Kind 1 starts a new stroke and kind 0 draws on to the point. The four points form two
    // separate strokes, the first ending in the bottom right corner.
    EXPECT_EQ(1, points[0].kind);
    EXPECT_EQ(c.size, points[1].x) << c.dpi;
    EXPECT_EQ(c.size, points[1].y);
    EXPECT_EQ(0, points[1].kind);
    EXPECT_EQ(c.size, points[2].y);
    EXPECT_EQ(c.size, points[3].x);
  }
}

// Counts the theme-change messages each window receives.
std::map<HWND, int> g_received;
// Indexing the map creates a count of zero for a window it has not met. The message is passed on
// in any case, as the default handling is also what lets the windows be created.
LRESULT CALLBACK CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == ThemeChangedMessage) ++g_received[hwnd];
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Two separate top-level windows and two levels of children show that the change is passed down
// the whole tree, and to each window just once. None of the windows is visible, so hidden ones
// have to be reached too.
TEST_F(ThemeColorsTest, ThemeChangeReachesEveryChildOfEveryTopLevelWindow) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = CountingProc;
  wc.lpszClassName = L"ThemeChangeCounter";
  ASSERT_NE(0, RegisterClassW(&wc));
  HWND first = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                               nullptr);
  HWND second = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExW(0, wc.lpszClassName, L"", WS_CHILD, 0, 0, 10, 10, first, nullptr, nullptr, nullptr);
  // A walk over direct children alone would miss this window.
  HWND grandchild = CreateWindowExW(0, wc.lpszClassName, L"", WS_CHILD, 0, 0, 5, 5, child, nullptr, nullptr, nullptr);
  HWND other = CreateWindowExW(0, wc.lpszClassName, L"", WS_CHILD, 0, 0, 10, 10, second, nullptr, nullptr, nullptr);
  // Static, so that the lambda can count without capturing anything.
  static int rebuilds = 0;
  SetThemeBrushRebuild([] { ++rebuilds; });
  Choose(kWindows11Dark);
  // Builds the chosen palette and tells the windows. No message loop runs before the counts are
  // read, so the messages must have been delivered by the time this returns.
  ApplyThemeChange();
  // Takes the test's hook out again before the checks, so later theme changes in the process do
  // not call it.
  SetThemeBrushRebuild(nullptr);
  EXPECT_EQ(1, rebuilds);
  EXPECT_EQ(1, g_received[child]);
  EXPECT_EQ(1, g_received[grandchild]);
  EXPECT_EQ(1, g_received[other]);
  EXPECT_EQ(0, g_received[first]);  // the top-level windows themselves are repainted, not told
  EXPECT_EQ(Rgb(0x202020), ThemeColors.WindowBackground);
  // Destroying a top-level window destroys its children with it, so these two calls remove all
  // five windows.
  DestroyWindow(first);
  DestroyWindow(second);
}

}  // namespace
