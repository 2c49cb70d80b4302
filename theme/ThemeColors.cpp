/*
 * Fills the one global colour table that themed drawing reads, for light or dark mode in a Windows
 * 11 or a Windows 10 palette. The Windows 11 path writes a base palette, mostly translucent black
 * or white blended over a few solid backgrounds, and then derives the accent entries from the
 * seven accent shades of Windows. That second step measures contrast against backgrounds the first
 * has stored, so it has to come after it. The Windows 10 path writes fixed colours, accent entries
 * included, and reads no shades. The blending and contrast arithmetic behind this is here too,
 * with the caption's close glyph and the registered theme-change message.
 */
#include "theme/ThemeColors.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <string>

#include "app/Edition.h"
#include "platform/gdi/userdraw.h"
#include "platform/user/winuser.h"
#include "platform/uxtheme/uxtheme.h"
#include "platform/winrt/windows.ui.viewmanagement.h"
#include "theme/ThemeSettings.h"

// Written in place by the fill functions and by ApplyAccentShades without any lock, so a reader on
// another thread could see a half-filled table.
ThemeColorTable ThemeColors;
// Turned on by InitColorTable in both modes, but by InitWin10ColorTable in dark mode only; its
// light branch leaves the flag as it was.
bool ThemePaletteActive = false;
bool ThemeStyleWindows11 = false;

// Runs during static initialisation, so CurrentEdition() has to work before the program's entry
// point is reached.
UINT ThemeChangedMessage = RegisterThemeChangedMessage();

// Windows gives the same number to every process that registers the same string, so processes with
// the same serviceName share the message and others do not receive it as theirs. The function
// stores the number as well as returning it; another call registers the name of the edition
// current at that time. RegisterWindowMessageW returns 0 on failure.
UINT RegisterThemeChangedMessage() {
  const std::wstring name = std::wstring(CurrentEdition().serviceName) + L" Theme Changed";
  ThemeChangedMessage = RegisterWindowMessageW(name.c_str());
  return ThemeChangedMessage;
}
// Sampled once at start-up; a later change of the Windows theme does not show here.
const BOOL ThemeActiveCache = IsThemeActive();

namespace {

// The palettes below are written as RRGGBB, the order designers read colours in.
constexpr COLORREF Rgb(DWORD rrggbb) { return RGB((rrggbb >> 16) & 0xFF, (rrggbb >> 8) & 0xFF, rrggbb & 0xFF); }
// The alpha must fit in one byte, as it is shifted into the top byte of the overlay. Black(15,
// F3F3F3) gives 229 per channel, a faint line on the window background.
COLORREF Black(DWORD alpha, COLORREF base) { return BlendArgbOver(alpha << 24, base); }
// White(128, F3F3F3) lifts 243 to 249, about halfway to 255.
COLORREF White(DWORD alpha, COLORREF base) { return BlendArgbOver((alpha << 24) | 0xFFFFFF, base); }
// The overlay is RRGGBB while the base is a COLORREF, with red in the low byte; BlendArgbOver
// takes this into account.
COLORREF Over(DWORD rrggbb, DWORD alpha, COLORREF base) { return BlendArgbOver((alpha << 24) | rrggbb, base); }

// The spread between the strongest and weakest channel, a cheap measure of how colourful a shade
// is: 0 for any grey, 215 for 0078D7.
int Chroma(COLORREF c) {
  int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  return std::max({r, g, b}) - std::min({r, g, b});
}

// Takes the background as a luminance, so that loops over many candidates compute it once.
bool Reaches(COLORREF color, double backgroundLuminance, double minimumRatio) {
  return ContrastRatio(RelativeLuminance(color), backgroundLuminance) >= minimumRatio;
}

// The order of the assignments matters: many entries are blended over one assigned further up, and
// moving a line above its base would blend with whatever the table held before. ProgressFill,
// CheckBorderHot, ButtonAccentBorder, LinkText and the playlist's current text colours are not set
// here; ApplyAccentShades supplies them.
void FillWindows11Light() {
  ThemeColorTable& t = ThemeColors;
  t.WindowBackground = Rgb(0xF3F3F3);
  t.ContentBackground = White(128, t.WindowBackground);
  t.PropertySheetBackground = Rgb(0xEEEEEE);
  t.MenuBackground = Rgb(0xF9F9F9);
  t.MenuBarBackground = Rgb(0xF3F3F3);
  t.ScrollTrack = Rgb(0xF0F0F0);
  // Comes out as 26 per channel, the value InitColorTable writes for DialogChildText in light
  // mode.
  t.Text = Black(228, t.WindowBackground);
  t.DisabledText = Black(92, t.WindowBackground);
  t.ContentDisabledText = Black(92, t.ContentBackground);
  t.InactiveText = Black(55, t.ContentBackground);
  t.ForcedDarkDisabledText = Black(92, t.WindowBackground);
  t.SelectedBackground = Rgb(0xDADADA);
  // An alpha of 102 is 40 percent: 117 over 243 becomes 193.
  t.ControlBorder = Over(0x757575, 102, t.WindowBackground);
  t.EditBorder = Black(41, t.WindowBackground);
  t.InlineEditBorder = Black(228, t.ContentBackground);
  t.StaticBorder = Black(15, t.WindowBackground);
  t.GroupBoxBorder = Black(15, t.WindowBackground);
  t.BlackFrame = Rgb(0x000000);
  t.PageCaptionText = Black(228, t.WindowBackground);
  t.DisabledGlyph = Black(92, t.WindowBackground);
  t.ButtonFill = White(179, t.WindowBackground);
  t.ButtonFillHot = Over(0xF9F9F9, 128, t.WindowBackground);
  t.ButtonFillPressed = Over(0xF9F9F9, 77, t.WindowBackground);
  t.ButtonBorder = Black(15, t.WindowBackground);
  t.ButtonOuterBorder = Black(41, t.WindowBackground);
  t.ButtonFocusCue = Black(228, t.WindowBackground);
  t.ButtonFocusCueHot = Black(228, t.WindowBackground);
  t.ButtonFocusCuePressed = Black(228, t.WindowBackground);
  // Blended over ButtonFill instead of the window background, so ButtonFill has to be assigned
  // first. The fill is 251 per channel and the arrow 95.
  t.ComboArrow = Black(158, t.ButtonFill);
  t.ComboArrowDisabled = Black(92, t.ButtonFill);
  t.CheckFill = Black(6, t.WindowBackground);
  t.CheckFillHot = Black(15, t.WindowBackground);
  t.CheckBorder = Black(114, t.WindowBackground);
  t.CheckBorderDisabled = Black(55, t.WindowBackground);
  t.CheckMark = Black(228, t.WindowBackground);
  t.CheckDisabledFill = Black(55, t.WindowBackground);
  t.ScrollThumb = Black(81, t.ScrollTrack);
  t.ScrollThumbHot = Black(114, t.ScrollTrack);
  t.ScrollThumbPressed = Black(158, t.ScrollTrack);
  t.ScrollArrowGlyph = Black(158, t.ScrollTrack);
  t.ScrollArrowHotBackground = Black(9, t.ScrollTrack);
  t.ScrollArrowPressedBackground = Black(6, t.ScrollTrack);
  t.ScrollArrowPressedGlyph = Black(114, t.ScrollTrack);
  t.SliderChannel = Black(114, t.WindowBackground);
  t.SliderThumbFill = Rgb(0xFFFFFF);
  t.SliderThumbBorder = Black(41, t.WindowBackground);
  t.ProgressBackground = Black(114, t.WindowBackground);
  t.MenuItemHotBackground = Black(9, t.MenuBackground);
  // The base is WindowBackground, which has the same value as MenuBarBackground here; if one of
  // the two changes, this blend has to be looked at again.
  t.MenuBarItemHotBackground = Black(9, t.WindowBackground);
  t.MenuSeparator = Black(15, t.MenuBackground);
  t.MenuBarBottomLine = Black(15, t.MenuBackground);
  t.MenuBarInactiveText = Black(158, t.WindowBackground);
  t.MenuDisabledText = Black(92, t.MenuBackground);
  t.MenuSubmenuArrow = Black(158, t.MenuBackground);
  t.ToolTipBorder = Over(0x757575, 102, t.MenuBackground);
  t.ListGridLine = Black(15, t.ContentBackground);
  t.ListDisabledBackground = Rgb(0xEEEEEE);
  t.HeaderDivider = Black(15, t.ContentBackground);
  t.HeaderHotBackground = Black(9, t.ContentBackground);
  t.HeaderSortArrow = Black(158, t.ContentBackground);
  t.TreeFocusBackground = Rgb(0xDADADA);
  t.TreeHotBackground = Black(9, t.ContentBackground);
  t.TreeLine = Black(55, t.ContentBackground);
  t.TabInactiveBackground = White(179, t.WindowBackground);
  t.TabBorder = Black(15, t.WindowBackground);
  t.StatusBarBackground = Rgb(0xEEEEEE);
  // PropertySheetBackground and StatusBarBackground are both EEEEEE, so the separator, 224 per
  // channel, fits the status bar as well. Changing only one of them would break that match.
  t.StatusBarSeparator = Black(15, t.PropertySheetBackground);
  t.Gripper = Black(55, t.WindowBackground);
  t.CaptionGlyphHot = Black(228, t.WindowBackground);
  t.CaptionCloseBackgroundHot = Rgb(0xC42B1C);
  // Keeps 60 percent of the hot colour: C42B1C darkens to 761A11.
  t.CaptionCloseBackgroundPressed = Black(102, t.CaptionCloseBackgroundHot);
  t.ToolBarBackground = White(128, t.WindowBackground);
  t.ToolBarButtonHot = Black(9, t.ContentBackground);
  t.ToolBarButtonPressed = Black(6, t.ContentBackground);
  t.ToolBarButtonChecked = Rgb(0xDADADA);
  t.ToolBarButtonBorder = Black(15, t.ContentBackground);
  t.SeekBarPlayed = Rgb(0x82D792);
  t.SeekBarCursor = Rgb(0x26A0DA);
  t.SeekBarABMark = Rgb(0xF20D0D);
  t.SeekBarChapterMark = Rgb(0x646464);
  t.PlaylistCurrentBackground = Black(9, t.ContentBackground);
  t.SubresyncText = Black(114, t.ContentBackground);
  t.SubresyncTextDimmed = Black(92, t.ContentBackground);
  t.SubresyncCurrentTextDimmed = Black(158, t.ContentBackground);
  t.SubresyncMarkedBackground = Black(81, t.ContentBackground);
  t.SubresyncFlaggedBackground = Black(24, t.ContentBackground);
  t.SubresyncSeparatorLine = Black(114, t.ContentBackground);
  t.AudioSwitcherGridLine = Black(15, t.ContentBackground);
  t.KeyConflictBackground = Rgb(0xFDE7E9);
  // At alpha 255 the base no longer counts, so the result is plain white whatever Gripper is.
  t.CheckMarkDisabled = White(255, t.Gripper);
}

// Follows the same rule of order as the light palette and leaves the same accent entries to
// ApplyAccentShades. Most overlays are white here, since on a dark base it is light that sets an
// element apart.
void FillWindows11Dark() {
  ThemeColorTable& t = ThemeColors;
  t.WindowBackground = Rgb(0x202020);
  // 58 over 32 at alpha 76 gives 40 per channel, slightly lighter than the window. The list,
  // header, tree and playlist blends below start from this value.
  t.ContentBackground = Over(0x3A3A3A, 76, t.WindowBackground);
  t.PropertySheetBackground = Rgb(0x1C1C1C);
  t.MenuBackground = Rgb(0x2C2C2C);
  t.MenuBarBackground = Rgb(0x202020);
  t.ScrollTrack = Rgb(0x171717);
  t.Text = Rgb(0xFFFFFF);
  t.DisabledText = White(93, t.WindowBackground);
  t.ContentDisabledText = White(93, t.ContentBackground);
  t.InactiveText = White(40, t.ContentBackground);
  t.ForcedDarkDisabledText = White(93, t.WindowBackground);
  t.SelectedBackground = Rgb(0x454545);
  t.ControlBorder = Over(0x757575, 102, t.WindowBackground);
  t.EditBorder = White(64, t.WindowBackground);
  t.InlineEditBorder = Rgb(0xFFFFFF);
  t.StaticBorder = White(21, t.WindowBackground);
  t.GroupBoxBorder = Over(0x757575, 102, t.WindowBackground);
  t.BlackFrame = Rgb(0x000000);
  t.PageCaptionText = Rgb(0xFFFFFF);
  t.DisabledGlyph = White(93, t.WindowBackground);
  t.ButtonFill = White(15, t.WindowBackground);
  t.ButtonFillHot = White(21, t.WindowBackground);
  t.ButtonFillPressed = White(8, t.WindowBackground);
  t.ButtonBorder = White(18, t.WindowBackground);
  t.ButtonOuterBorder = White(64, t.WindowBackground);
  t.ButtonFocusCue = Rgb(0xFFFFFF);
  t.ButtonFocusCueHot = Rgb(0xFFFFFF);
  t.ButtonFocusCuePressed = Rgb(0xFFFFFF);
  t.ComboArrow = Rgb(0xC8C8C8);
  t.ComboArrowDisabled = Rgb(0x646464);
  // The resting fill is darker than the window, 29 against 32, and the hot fill lighter, 42, so
  // hovering visibly raises the box.
  t.CheckFill = Black(25, t.WindowBackground);
  t.CheckFillHot = White(11, t.WindowBackground);
  t.CheckBorder = White(139, t.WindowBackground);
  t.CheckBorderDisabled = White(40, t.WindowBackground);
  t.CheckMark = Rgb(0xFFFFFF);
  t.CheckDisabledFill = White(40, t.WindowBackground);
  t.ScrollThumb = White(63, t.ScrollTrack);
  t.ScrollThumbHot = White(139, t.ScrollTrack);
  t.ScrollThumbPressed = White(197, t.ScrollTrack);
  t.ScrollArrowGlyph = White(197, t.ScrollTrack);
  t.ScrollArrowHotBackground = White(15, t.ScrollTrack);
  t.ScrollArrowPressedBackground = White(10, t.ScrollTrack);
  t.ScrollArrowPressedGlyph = White(135, t.ScrollTrack);
  t.SliderChannel = White(139, t.WindowBackground);
  t.SliderThumbFill = Rgb(0x454545);
  t.SliderThumbBorder = White(24, t.WindowBackground);
  t.ProgressBackground = White(139, t.WindowBackground);
  t.MenuItemHotBackground = White(15, t.MenuBackground);
  t.MenuBarItemHotBackground = White(15, t.WindowBackground);
  t.MenuSeparator = White(21, t.MenuBackground);
  t.MenuBarBottomLine = Black(51, t.MenuBackground);
  t.MenuBarInactiveText = White(197, t.WindowBackground);
  t.MenuDisabledText = White(93, t.MenuBackground);
  t.MenuSubmenuArrow = White(197, t.MenuBackground);
  t.ToolTipBorder = Over(0x757575, 102, t.MenuBackground);
  t.ListGridLine = White(21, t.ContentBackground);
  t.ListDisabledBackground = White(11, t.ContentBackground);
  t.HeaderDivider = White(21, t.ContentBackground);
  t.HeaderHotBackground = White(15, t.ContentBackground);
  t.HeaderSortArrow = Rgb(0xC8C8C8);
  t.TreeFocusBackground = Rgb(0x454545);
  t.TreeHotBackground = White(15, t.ContentBackground);
  t.TreeLine = White(40, t.ContentBackground);
  t.TabInactiveBackground = White(15, t.WindowBackground);
  t.TabBorder = White(21, t.WindowBackground);
  t.StatusBarBackground = Rgb(0x1C1C1C);
  t.StatusBarSeparator = White(21, t.PropertySheetBackground);
  t.Gripper = White(40, t.WindowBackground);
  t.CaptionGlyphHot = Rgb(0xFFFFFF);
  t.CaptionCloseBackgroundHot = Rgb(0xC42B1C);
  // Uses a weaker black than the light palette, 35 instead of 102, so the red channel falls from
  // 196 to 169 and not to 118.
  t.CaptionCloseBackgroundPressed = Black(35, t.CaptionCloseBackgroundHot);
  t.ToolBarBackground = Over(0x3A3A3A, 76, t.WindowBackground);
  t.ToolBarButtonHot = White(15, t.ContentBackground);
  t.ToolBarButtonPressed = White(10, t.ContentBackground);
  t.ToolBarButtonChecked = Rgb(0x0A0A0A);
  t.ToolBarButtonBorder = White(18, t.ContentBackground);
  t.SeekBarPlayed = Rgb(0x3C3C3C);
  t.SeekBarCursor = Rgb(0x26A0DA);
  t.SeekBarABMark = Rgb(0xF20D0D);
  t.SeekBarChapterMark = Rgb(0x646464);
  t.PlaylistCurrentBackground = White(15, t.ContentBackground);
  t.SubresyncText = White(135, t.ContentBackground);
  t.SubresyncTextDimmed = White(93, t.ContentBackground);
  t.SubresyncCurrentTextDimmed = White(197, t.ContentBackground);
  t.SubresyncMarkedBackground = White(63, t.ContentBackground);
  t.SubresyncFlaggedBackground = White(21, t.ContentBackground);
  t.SubresyncSeparatorLine = White(139, t.ContentBackground);
  t.AudioSwitcherGridLine = White(21, t.ContentBackground);
  t.KeyConflictBackground = Rgb(0x442726);
  // Gripper is the same blend as CheckDisabledFill, so the mark is computed over that fill's
  // colour: 67 becomes 167 per channel.
  t.CheckMarkDisabled = White(135, t.Gripper);
}

// The Windows 10 light palette is never drawn with by the gated controls; its
// values serve the few drawers that read the table without the gate.
void FillWindows10Light() {
  // Fixed colours only, so the order of the lines does not matter. The accent entries, such as
  // LinkText and ProgressFill, are set here because InitWin10ColorTable does not call
  // UpdateAccentColors. Entries not assigned keep the value they had.
  ThemeColorTable& t = ThemeColors;
  t.WindowBackground = Rgb(0xFFFFFF);
  t.ContentBackground = Rgb(0xFFFFFF);
  t.PropertySheetBackground = Rgb(0xF0F0F0);
  t.MenuBackground = Rgb(0xEEEEEE);
  t.MenuBarBackground = Rgb(0xFFFFFF);
  t.ScrollTrack = Rgb(0xF0F0F0);
  t.Text = Rgb(0x000000);
  t.DisabledText = Rgb(0xCCCCCC);
  t.ContentDisabledText = Rgb(0xB0B0B0);
  t.InactiveText = Rgb(0xE0E0E0);
  t.ForcedDarkDisabledText = Rgb(0xAAAAAA);
  t.SelectedBackground = Rgb(0x0078D7);
  t.ControlBorder = Rgb(0x828790);
  t.EditBorder = Rgb(0x6A6A6A);
  t.InlineEditBorder = Rgb(0x000000);
  t.StaticBorder = Rgb(0xFF0000);
  t.GroupBoxBorder = Rgb(0x828790);
  t.BlackFrame = Rgb(0x000000);
  t.LinkText = Rgb(0xFF0000);
  t.PageCaptionText = Rgb(0xF5F5F5);
  t.DisabledGlyph = Rgb(0x808080);
  t.ButtonFill = Rgb(0xE1E1E1);
  t.ButtonFillHot = Rgb(0xE5F1FB);
  t.ButtonFillPressed = Rgb(0xCCE4F7);
  t.ButtonBorder = Rgb(0xADADAD);
  t.ButtonOuterBorder = Rgb(0xADADAD);
  t.ButtonAccentBorder = Rgb(0x0078D7);
  t.ButtonFocusCue = Rgb(0x111111);
  t.ButtonFocusCueHot = Rgb(0x15010B);
  t.ButtonFocusCuePressed = Rgb(0x3C1407);
  t.ComboArrow = Rgb(0xC8C8C8);
  t.ComboArrowDisabled = Rgb(0x646464);
  t.CheckFill = Rgb(0xFFFFFF);
  t.CheckFillHot = Rgb(0xFFFFFF);
  t.CheckBorder = Rgb(0x6179A0);
  t.CheckBorderHot = Rgb(0x26A0DA);
  t.CheckMark = Rgb(0xFF0000);
  t.ScrollThumb = Rgb(0xCDCDCD);
  t.ScrollThumbHot = Rgb(0xA6A6A6);
  t.ScrollThumbPressed = Rgb(0x777777);
  t.ScrollArrowGlyph = Rgb(0x606060);
  t.ScrollArrowHotBackground = Rgb(0xDADADA);
  t.ScrollArrowPressedBackground = Rgb(0x606060);
  t.ScrollArrowPressedGlyph = Rgb(0xFFFFFF);
  t.SliderChannel = Rgb(0x808080);
  t.ProgressBackground = Rgb(0xFFFFFF);
  t.ProgressFill = Rgb(0x82D792);
  t.MenuItemHotBackground = Rgb(0xFFFFFF);
  t.MenuBarItemHotBackground = Rgb(0xEEEEEE);
  t.MenuSeparator = Rgb(0x919191);
  t.MenuBarBottomLine = Rgb(0xFFFFFF);
  t.MenuBarInactiveText = Rgb(0x6D6D6D);
  t.MenuDisabledText = Rgb(0x6D6D6D);
  t.MenuSubmenuArrow = Rgb(0x000000);
  t.ToolTipBorder = Rgb(0x767676);
  t.ListGridLine = Rgb(0xFF0000);
  t.ListDisabledBackground = Rgb(0xFF0000);
  t.HeaderDivider = Rgb(0xFF0000);
  t.HeaderHotBackground = Rgb(0xD9EBEF);
  t.HeaderSortArrow = Rgb(0xC8C8C8);
  t.TreeFocusBackground = Rgb(0xFF0000);
  t.TreeHotBackground = Rgb(0xFF0000);
  t.TreeLine = Rgb(0xFF0000);
  t.TabInactiveBackground = Rgb(0xF6F6F6);
  t.TabBorder = Rgb(0xE3E3E3);
  t.StatusBarBackground = Rgb(0xF0F0F0);
  t.StatusBarSeparator = Rgb(0xFF0000);
  t.Gripper = Rgb(0x999999);
  t.CaptionGlyphHot = Rgb(0xFFFFFF);
  t.CaptionCloseBackgroundHot = Rgb(0xE81123);
  t.CaptionCloseBackgroundPressed = Rgb(0x8B0A14);
  t.ToolBarBackground = Rgb(0xFFFFFF);
  t.ToolBarButtonHot = Rgb(0xE8EFF7);
  t.ToolBarButtonPressed = Rgb(0xC9E0F7);
  t.ToolBarButtonChecked = Rgb(0xCDE4FC);
  t.ToolBarButtonBorder = Rgb(0x62A2E4);
  t.SeekBarPlayed = Rgb(0x82D792);
  t.SeekBarCursor = Rgb(0x26A0DA);
  t.SeekBarABMark = Rgb(0xF20D0D);
  t.SeekBarChapterMark = Rgb(0x646464);
  t.PlaylistCurrentText = Rgb(0xFF0000);
  t.PlaylistCurrentTextSelected = Rgb(0xFF0000);
  t.SubresyncText = Rgb(0xFF0000);
  t.SubresyncTextDimmed = Rgb(0xFF0000);
  t.SubresyncCurrentTextDimmed = Rgb(0xFF0000);
  t.SubresyncMarkedBackground = Rgb(0xFF0000);
  t.SubresyncFlaggedBackground = Rgb(0xFF0000);
  t.SubresyncSeparatorLine = Rgb(0xFF0000);
  t.AudioSwitcherGridLine = Rgb(0xFF0000);
  t.KeyConflictBackground = Rgb(0xFF0000);
}

// Like the light Windows 10 palette it holds fixed colours in any order and sets its own accent
// entries, so the user's accent colour has no influence on it.
void FillWindows10Dark() {
  ThemeColorTable& t = ThemeColors;
  t.WindowBackground = Rgb(0x191919);
  t.ContentBackground = Rgb(0x202020);
  t.PropertySheetBackground = Rgb(0x383838);
  t.MenuBackground = Rgb(0x2B2B2B);
  t.MenuBarBackground = Rgb(0x2B2B2B);
  t.ScrollTrack = Rgb(0x171717);
  t.Text = Rgb(0xFFFFFF);
  t.DisabledText = Rgb(0x6D6D6D);
  t.ContentDisabledText = Rgb(0x6D6D6D);
  t.InactiveText = Rgb(0x3C3C3C);
  t.ForcedDarkDisabledText = Rgb(0xAAAAAA);
  t.SelectedBackground = Rgb(0x777777);
  t.ControlBorder = Rgb(0x636363);
  t.EditBorder = Rgb(0x6A6A6A);
  t.InlineEditBorder = Rgb(0xFFFFFF);
  t.StaticBorder = Rgb(0x414141);
  t.GroupBoxBorder = Rgb(0x767676);
  t.BlackFrame = Rgb(0x000000);
  t.LinkText = Rgb(0x26A0DA);
  t.PageCaptionText = Rgb(0xFFFFFF);
  t.DisabledGlyph = Rgb(0x6D6D6D);
  t.ButtonFill = Rgb(0x333333);
  t.ButtonFillHot = Rgb(0x454545);
  t.ButtonFillPressed = Rgb(0x666666);
  t.ButtonBorder = Rgb(0x9B9B9B);
  t.ButtonOuterBorder = Rgb(0xF0F0F0);
  t.ButtonAccentBorder = Rgb(0xFFFFFF);
  t.ButtonFocusCue = Rgb(0xC3C3C3);
  t.ButtonFocusCueHot = Rgb(0xB5B5B5);
  t.ButtonFocusCuePressed = Rgb(0x969696);
  t.ComboArrow = Rgb(0xC8C8C8);
  t.ComboArrowDisabled = Rgb(0x646464);
  t.CheckFill = Rgb(0x000000);
  t.CheckFillHot = Rgb(0x080808);
  t.CheckBorder = Rgb(0x898989);
  t.CheckBorderHot = Rgb(0x797979);
  t.CheckBorderDisabled = Rgb(0x6D6D6D);
  t.CheckMark = Rgb(0xDEDEDE);
  t.CheckMarkDisabled = Rgb(0x6D6D6D);
  t.CheckDisabledFill = Rgb(0x6D6D6D);
  t.ScrollThumb = Rgb(0x4D4D4D);
  t.ScrollThumbHot = Rgb(0x909090);
  t.ScrollThumbPressed = Rgb(0xB7B7B7);
  t.ScrollArrowGlyph = Rgb(0x676767);
  t.ScrollArrowHotBackground = Rgb(0x373737);
  t.ScrollArrowPressedBackground = Rgb(0xA6A6A6);
  t.ScrollArrowPressedGlyph = Rgb(0x676767);
  t.SliderChannel = Rgb(0x6D6D6D);
  t.ProgressBackground = Rgb(0x808080);
  t.ProgressFill = Rgb(0x0F651F);
  t.MenuItemHotBackground = Rgb(0x414141);
  t.MenuBarItemHotBackground = Rgb(0x414141);
  t.MenuSeparator = Rgb(0x808080);
  t.MenuBarBottomLine = Rgb(0x202020);
  t.MenuBarInactiveText = Rgb(0xC8C8C8);
  t.MenuDisabledText = Rgb(0x6D6D6D);
  t.MenuSubmenuArrow = Rgb(0xBFBFBF);
  t.ToolTipBorder = Rgb(0x767676);
  t.ListGridLine = Rgb(0x2B2B2B);
  t.ListDisabledBackground = Rgb(0x282828);
  t.HeaderDivider = Rgb(0x636363);
  t.HeaderHotBackground = Rgb(0x434343);
  t.HeaderSortArrow = Rgb(0xC8C8C8);
  t.TreeFocusBackground = Rgb(0x626262);
  t.TreeHotBackground = Rgb(0x4D4D4D);
  t.TreeLine = Rgb(0x6A6A6A);
  t.TabInactiveBackground = Rgb(0x282828);
  t.TabBorder = Rgb(0x636363);
  t.StatusBarBackground = Rgb(0x333333);
  t.StatusBarSeparator = Rgb(0xF7F7F7);
  t.Gripper = Rgb(0x46464A);
  t.CaptionGlyphHot = Rgb(0xFFFFFF);
  t.CaptionCloseBackgroundHot = Rgb(0xE81123);
  t.CaptionCloseBackgroundPressed = Rgb(0x8B0A14);
  t.ToolBarBackground = Rgb(0x202020);
  t.ToolBarButtonHot = Rgb(0x2B2B2B);
  t.ToolBarButtonPressed = Rgb(0x373737);
  t.ToolBarButtonChecked = Rgb(0x424242);
  t.ToolBarButtonBorder = Rgb(0x000000);
  t.SeekBarPlayed = Rgb(0x3C3C3C);
  t.SeekBarCursor = Rgb(0x26A0DA);
  t.SeekBarABMark = Rgb(0xF20D0D);
  t.SeekBarChapterMark = Rgb(0x646464);
  t.PlaylistCurrentText = Rgb(0x26A0DA);
  t.PlaylistCurrentTextSelected = Rgb(0x00286E);
  t.SubresyncText = Rgb(0xBEBEBE);
  t.SubresyncTextDimmed = Rgb(0xA0A0A0);
  t.SubresyncCurrentTextDimmed = Rgb(0xD7D7D7);
  t.SubresyncMarkedBackground = Rgb(0x646464);
  t.SubresyncFlaggedBackground = Rgb(0x505050);
  t.SubresyncSeparatorLine = Rgb(0xDCDCDC);
  t.AudioSwitcherGridLine = Rgb(0x636363);
  t.KeyConflictBackground = Rgb(0xF20D0D);
}

// Two diagonals, each given by two points; the third number is 1 on the point that begins a
// diagonal and 0 on the one that ends it.
constexpr GlyphPoint kClose96[] = {{0, 0, 1}, {6, 6, 0}, {0, 6, 1}, {6, 0, 0}};
constexpr GlyphPoint kClose120[] = {{0, 0, 1}, {8, 8, 0}, {0, 8, 1}, {8, 0, 0}};
// The sizes are not a plain scaling of the first table: 6 at 96 DPI would give 9 at 144 and 12 at
// 192, but the tables have 10 and 13. That is why each step has its own points.
constexpr GlyphPoint kClose144[] = {{0, 0, 1}, {10, 10, 0}, {0, 10, 1}, {10, 0, 0}};
constexpr GlyphPoint kClose168[] = {{0, 0, 1}, {11, 11, 0}, {0, 11, 1}, {11, 0, 0}};
constexpr GlyphPoint kClose192[] = {{0, 0, 1}, {13, 13, 0}, {0, 13, 1}, {13, 0, 0}};

}  // namespace

// The overlay is 0xAARRGGBB and the base a COLORREF with the opposite channel order, so the
// channels are taken out one by one and put together again by RGB. The result is opaque. Alpha 0
// returns the base and alpha 255 the overlay's colour exactly.
COLORREF BlendArgbOver(DWORD overlayArgb, COLORREF base) {
  const int alpha = static_cast<int>(overlayArgb >> 24);
  auto channel = [alpha](int over, int under) {
    // The sum equals under * (255 - alpha) + over * alpha and so is never negative, even when the
    // overlay is darker; adding 127 makes the integer division round to the nearest value.
    return static_cast<BYTE>((under * 255 + (over - under) * alpha + 127) / 255);
  };
  return RGB(channel((overlayArgb >> 16) & 0xFF, GetRValue(base)), channel((overlayArgb >> 8) & 0xFF, GetGValue(base)),
             channel(overlayArgb & 0xFF, GetBValue(base)));
}

// Returns 0 for black up to 1 for white. Each channel is first turned from its stored, gamma-coded
// value into linear light, as only linear values may be added; the weights sum to 1 and reflect
// how bright the eye finds each primary.
double RelativeLuminance(COLORREF color) {
  auto linear = [](int channel) {
    double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(GetRValue(color)) + 0.7152 * linear(GetGValue(color)) + 0.0722 * linear(GetBValue(color));
}

// The order of the arguments does not matter. The result runs from 1 for equal luminances to 21
// for black against white, and the added 0.05 keeps the divisor above zero.
double ContrastRatio(double luminanceA, double luminanceB) {
  return (std::max(luminanceA, luminanceB) + 0.05) / (std::min(luminanceA, luminanceB) + 0.05);
}

// Moves the colour in steps of a twentieth towards white on a dark background or black on a light
// one, and returns the first candidate that reaches the ratio. Step 0 is the colour itself, so one
// that already stands out comes back unchanged.
COLORREF AdjustForContrast(COLORREF color, COLORREF background, double minimumRatio) {
  const double backgroundLuminance = RelativeLuminance(background);
  // Near a luminance of 0.18 black and white contrast equally with the background; below it white
  // offers more room, above it black.
  const bool darkBackground = backgroundLuminance < 0.18;
  const int target = darkBackground ? 255 : 0;
  for (int step = 0; step <= 20; ++step) {
    // At step 4 a channel of 100 becomes 131 on the way to 255, or 80 on the way to 0. Step 20
    // lands exactly on the target.
    auto move = [&](int c) { return c + (target - c) * step / 20; };
    COLORREF candidate = RGB(move(GetRValue(color)), move(GetGValue(color)), move(GetBValue(color)));
    if (Reaches(candidate, backgroundLuminance, minimumRatio)) return candidate;
  }
  // Reached only if even the pure target misses the ratio; it is still the best that direction can
  // give.
  return darkBackground ? RGB(255, 255, 255) : RGB(0, 0, 0);
}

// Chooses the most colourful shade among those that reach the ratio, not the one with the highest
// contrast, so the accent stays recognisable. On a tie the earlier shade is kept.
COLORREF PickAccentShade(const AccentShades& shades, COLORREF background, double minimumRatio) {
  const double backgroundLuminance = RelativeLuminance(background);
  const COLORREF* candidate = nullptr;
  for (const COLORREF& shade : shades) {
    if (!Reaches(shade, backgroundLuminance, minimumRatio)) continue;
    if (!candidate || Chroma(shade) > Chroma(*candidate)) candidate = &shade;
  }
  if (candidate) return *candidate;
  // No shade is sufficient, so the search starts from the end of the range nearest the goal, index
  // 6 on a dark background and index 0 on a light one, and moves on from there.
  return AdjustForContrast(backgroundLuminance < 0.18 ? shades[6] : shades[0], background, minimumRatio);
}

// Builds the whole Windows 11 table for the current mode. It can be called again after a mode
// change, as each fill overwrites the entries it is responsible for.
void InitColorTable() {
  const bool dark = IsThemeModeDark();
  if (dark) {
    FillWindows11Dark();
  } else {
    FillWindows11Light();
  }
  // Only the second edition gets these two entries. The values repeat Text and
  // PropertySheetBackground of the palette just filled, 1A1A1A on EEEEEE or FFFFFF on 1C1C1C, and
  // have to be kept in step with them by hand.
  if (IsSecondEdition()) {
    ThemeColors.DialogChildText = dark ? RGB(255, 255, 255) : RGB(26, 26, 26);
    ThemeColors.DialogChildBackground = dark ? RGB(28, 28, 28) : RGB(238, 238, 238);
  }
  ThemePaletteActive = true;
  // Has to be last: the accent entries are judged against the backgrounds filled above.
  UpdateAccentColors();
}

// Does not read the accent shades, so the fixed accent entries of the two palettes stand. A later
// call of UpdateAccentColors would replace them.
void InitWin10ColorTable() {
  if (IsThemeModeDark()) {
    FillWindows10Dark();
    ThemePaletteActive = true;
  } else {
    FillWindows10Light();
  }
}

// Enough on its own when only the accent colour of Windows has changed, provided the table has
// been filled for the current mode.
void UpdateAccentColors() { ApplyAccentShades(ReadWindowsAccentShades()); }

// Takes the shades as an argument instead of reading them, so the derivation works for any set of
// seven. They are expected from darkest to lightest, with the plain accent at index 3.
void ApplyAccentShades(const AccentShades& shades) {
  ThemeColorTable& t = ThemeColors;
  t.AccentDark3 = shades[0];
  t.AccentDark2 = shades[1];
  t.AccentDark1 = shades[2];
  t.Accent = shades[3];
  t.AccentLight1 = shades[4];
  t.AccentLight2 = shades[5];
  t.AccentLight3 = shades[6];

  // The mode is asked for again here, so it must still be the one the table was filled for.
  // Otherwise a shade meant for dark surfaces would be measured against light ones.
  const COLORREF modeAccent = IsThemeModeDark() ? t.AccentLight2 : t.AccentDark1;
  t.ProgressFill = modeAccent;
  // Borders, marks and fills have to reach a ratio of 3, text 4.5. ProgressFill above takes the
  // shade unadjusted.
  t.CheckBorderHot = AdjustForContrast(modeAccent, t.WindowBackground, 3.0);
  t.ButtonAccentBorder = t.CheckBorderHot;

  t.PlaylistCurrentText = PickAccentShade(shades, t.ContentBackground, 4.5);
  // Measured against the highlighted row instead of the plain content background, so it may turn
  // out a different shade from PlaylistCurrentText.
  t.PlaylistCurrentTextSelected = PickAccentShade(shades, t.PlaylistCurrentBackground, 4.5);
  t.LinkText = PickAccentShade(shades, t.WindowBackground, 4.5);
  t.PlaylistCurrentMark = PickAccentShade(shades, t.PlaylistCurrentBackground, 3.0);
  t.CheckAccentFill = PickAccentShade(shades, t.WindowBackground, 3.0);

  // Black or white, whichever stands out more from the fill.
  const double fill = RelativeLuminance(t.CheckAccentFill);
  // The left side is the contrast with black, the right side that with white; a tie goes to black.
  // A fill of luminance 0.5 gives 11 against 1.9 and a black mark, one of 0.1 gives 3 against 7
  // and a white mark.
  t.CheckMarkOnAccent = (fill + 0.05) / 0.05 >= 1.05 / (fill + 0.05) ? RGB(0, 0, 0) : RGB(255, 255, 255);
}

// Picks the largest table that does not exceed the DPI: 130 uses the one for 120, anything under
// 120 the smallest, and 240 still the one for 192. The span points into constants with static
// lifetime, so callers may keep it.
std::span<const GlyphPoint> CaptionCloseGlyphPoints(UINT dpi) {
  if (dpi < 120) return kClose96;
  if (dpi < 144) return kClose120;
  if (dpi < 168) return kClose144;
  if (dpi < 192) return kClose168;
  return kClose192;
}

// Asks the Windows Runtime for the shades and falls back to the system highlight colour if any
// step fails, so the caller always gets seven usable values. Activation needs the runtime to be
// initialised on the calling thread; without that it fails and the fallback applies.
AccentShades ReadWindowsAccentShades() {
  using namespace ABI::Windows::UI::ViewManagement;
  AccentShades shades;
  bool read = false;
  if (ThemeWindowsVersionAtLeast(10, 0, 0)) {
    // The string reference does not copy the class name. It lives in this header, which must stay
    // in scope as long as the name is used, and needs no deletion.
    HSTRING_HEADER header;
    HSTRING name = nullptr;
    const WCHAR* className = RuntimeClass_Windows_UI_ViewManagement_UISettings;
    IInspectable* instance = nullptr;
    if (SUCCEEDED(WindowsCreateStringReference(className, static_cast<UINT32>(wcslen(className)), &header, &name)) &&
        SUCCEEDED(RoActivateInstance(name, &instance)) && instance) {
      IUISettings3* settings = nullptr;
      if (SUCCEEDED(instance->QueryInterface(&settings)) && settings) {
        read = true;
        // Stops at the first colour that cannot be read. Shades stored up to then do not survive,
        // as the fallback overwrites all seven.
        for (int i = 0; i < 7 && read; ++i) {
          ABI::Windows::UI::Color color{};
          // The enumeration runs without gaps from AccentDark3 to AccentLight3, so adding the
          // index gives the order ApplyAccentShades expects. The alpha of the returned colour is
          // dropped.
          read = SUCCEEDED(settings->GetColorValue(static_cast<UIColorType>(UIColorType_AccentDark3 + i), &color));
          shades[i] = RGB(color.R, color.G, color.B);
        }
        settings->Release();
      }
      instance->Release();
    }
  }
  // With seven equal shades PickAccentShade has no real choice: it returns the highlight itself or
  // a version moved towards black or white.
  if (!read) {
    // Without the Windows Runtime's colours every shade is the highlight.
    shades.fill(GetSysColor(COLOR_HIGHLIGHT) & 0xFFFFFF);
  }
  return shades;
}
