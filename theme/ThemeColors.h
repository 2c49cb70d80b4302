// The toolkit's colour table and the palette builders that fill it.
//
// Every themed drawer reads its colours from ThemeColors when it paints; only
// the builders below write the table. Whether a drawer themes itself at all is
// the gate in ThemeSettings.h (IsThemedDrawingOn), not the table's content.
#pragma once

#include <array>
#include <span>

#include "platform/base/types.h"
#include "platform/gdi/wingdi.h"

// One COLORREF per role. Before the first build every role is black except a
// few that dark drawers may read before a palette exists.
struct ThemeColorTable {
  COLORREF WindowBackground = 0;
  COLORREF ContentBackground = 0;
  COLORREF PropertySheetBackground = 0;
  COLORREF MenuBackground = 0;
  COLORREF MenuBarBackground = 0;
  COLORREF ScrollTrack = 0;
  COLORREF Text = 0;
  COLORREF DisabledText = 0;
  COLORREF ContentDisabledText = 0;
  COLORREF InactiveText = 0;
  COLORREF ForcedDarkDisabledText = RGB(0xAA, 0xAA, 0xAA);
  // The controls the player puts into the system's dialogs; QMV-ZUreda
  // takes them from its scheme (InitColorTable), the main player keeps these.
  COLORREF DialogChildText = RGB(0xFF, 0xFF, 0xFF);
  COLORREF DialogChildBackground = RGB(0x38, 0x38, 0x38);
  COLORREF SelectedBackground = 0;
  COLORREF ControlBorder = 0;
  COLORREF EditBorder = 0;
  COLORREF InlineEditBorder = 0;
  COLORREF StaticBorder = 0;
  COLORREF GroupBoxBorder = 0;
  COLORREF BlackFrame = 0;
  COLORREF LinkText = 0;
  COLORREF PageCaptionText = 0;
  COLORREF DisabledGlyph = 0;
  COLORREF ButtonFill = 0;
  COLORREF ButtonFillHot = 0;
  COLORREF ButtonFillPressed = 0;
  COLORREF ButtonBorder = 0;
  COLORREF ButtonOuterBorder = 0;
  COLORREF ButtonAccentBorder = 0;
  COLORREF ButtonFocusCue = 0;
  COLORREF ButtonFocusCueHot = 0;
  COLORREF ButtonFocusCuePressed = 0;
  COLORREF ComboArrow = RGB(0xC8, 0xC8, 0xC8);
  COLORREF ComboArrowDisabled = RGB(0x64, 0x64, 0x64);
  COLORREF CheckFill = 0;
  COLORREF CheckFillHot = RGB(0x08, 0x08, 0x08);
  COLORREF CheckBorder = RGB(0x89, 0x89, 0x89);
  COLORREF CheckBorderHot = RGB(0x79, 0x79, 0x79);
  COLORREF CheckBorderDisabled = RGB(0x6D, 0x6D, 0x6D);
  COLORREF CheckMark = 0;
  COLORREF CheckMarkDisabled = 0;
  COLORREF CheckDisabledFill = 0;
  COLORREF CheckAccentFill = 0;
  COLORREF CheckMarkOnAccent = 0;
  COLORREF ScrollThumb = 0;
  COLORREF ScrollThumbHot = 0;
  COLORREF ScrollThumbPressed = 0;
  COLORREF ScrollArrowGlyph = 0;
  COLORREF ScrollArrowHotBackground = 0;
  COLORREF ScrollArrowPressedBackground = 0;
  COLORREF ScrollArrowPressedGlyph = 0;
  COLORREF SliderChannel = 0;
  COLORREF SliderThumbFill = 0;
  COLORREF SliderThumbBorder = 0;
  COLORREF ProgressBackground = 0;
  COLORREF ProgressFill = 0;
  COLORREF MenuItemHotBackground = 0;
  COLORREF MenuBarItemHotBackground = 0;
  COLORREF MenuSeparator = 0;
  COLORREF MenuBarBottomLine = 0;
  COLORREF MenuBarInactiveText = 0;
  COLORREF MenuDisabledText = 0;
  COLORREF MenuSubmenuArrow = 0;
  COLORREF ToolTipBorder = 0;
  COLORREF ListGridLine = 0;
  COLORREF ListDisabledBackground = 0;
  COLORREF HeaderDivider = 0;
  COLORREF HeaderHotBackground = 0;
  COLORREF HeaderSortArrow = RGB(0xC8, 0xC8, 0xC8);
  COLORREF TreeFocusBackground = 0;
  COLORREF TreeHotBackground = 0;
  COLORREF TreeLine = 0;
  COLORREF TabInactiveBackground = 0;
  COLORREF TabBorder = 0;
  COLORREF StatusBarBackground = 0;
  COLORREF StatusBarSeparator = 0;
  COLORREF Gripper = 0;
  COLORREF CaptionGlyphHot = RGB(0xFF, 0xFF, 0xFF);
  COLORREF CaptionCloseBackgroundHot = RGB(0xE8, 0x11, 0x23);
  COLORREF CaptionCloseBackgroundPressed = RGB(0x8B, 0x0A, 0x14);
  COLORREF ToolBarBackground = 0;
  COLORREF ToolBarButtonHot = 0;
  COLORREF ToolBarButtonPressed = 0;
  COLORREF ToolBarButtonChecked = 0;
  COLORREF ToolBarButtonBorder = 0;
  COLORREF SeekBarPlayed = 0;
  COLORREF SeekBarCursor = 0;
  COLORREF SeekBarABMark = 0;
  COLORREF SeekBarChapterMark = 0;
  COLORREF PlaylistCurrentBackground = 0;
  COLORREF PlaylistCurrentMark = 0;
  COLORREF PlaylistCurrentText = 0;
  COLORREF PlaylistCurrentTextSelected = 0;
  COLORREF SubresyncText = 0;
  COLORREF SubresyncTextDimmed = 0;
  COLORREF SubresyncCurrentTextDimmed = 0;
  COLORREF SubresyncMarkedBackground = 0;
  COLORREF SubresyncFlaggedBackground = 0;
  COLORREF SubresyncSeparatorLine = 0;
  COLORREF AudioSwitcherGridLine = 0;
  COLORREF KeyConflictBackground = 0;
  COLORREF AccentDark3 = 0;
  COLORREF AccentDark2 = 0;
  COLORREF AccentDark1 = 0;
  COLORREF Accent = 0;
  COLORREF AccentLight1 = 0;
  COLORREF AccentLight2 = 0;
  COLORREF AccentLight3 = 0;
};

extern ThemeColorTable ThemeColors;
// Set by the builders when the palette is one the toolkit draws with (every
// palette but the Windows 10 light one, which keeps the native look).
extern bool ThemePaletteActive;
// The Windows 11 look: rounded, anti-aliased glyphs and Windows accent colours.
extern bool ThemeStyleWindows11;

// The seven Windows accent shades, darkest first (AccentDark3 .. AccentLight3).
using AccentShades = std::array<COLORREF, 7>;

// An overlay colour 0xAARRGGBB laid over an opaque base COLORREF.
COLORREF BlendArgbOver(DWORD overlayArgb, COLORREF base);
// WCAG 2.0 relative luminance, 0..1.
double RelativeLuminance(COLORREF color);
// (lighter + 0.05) / (darker + 0.05) of two luminances.
double ContrastRatio(double luminanceA, double luminanceB);
// The colour moved toward white (dark background) or black (light background)
// in twentieths until it reaches the minimum contrast; white or black when no
// step does.
COLORREF AdjustForContrast(COLORREF color, COLORREF background, double minimumRatio);
// The most colourful shade that reaches the minimum contrast (the darker of
// equally colourful ones); an adjusted extreme shade when none does.
COLORREF PickAccentShade(const AccentShades& shades, COLORREF background, double minimumRatio);

// Fills the Windows 11 palette of the current mode and its accent colours.
void InitColorTable();
// Fills the Windows 10 palette of the current mode.
void InitWin10ColorTable();
// Re-reads the Windows accent shades and re-derives the accent colours.
void UpdateAccentColors();
// The second half of UpdateAccentColors: stores the shades and derives the
// accent-dependent roles of the current palette from them.
void ApplyAccentShades(const AccentShades& shades);
// The shades as Windows reports them, or the highlight colour seven times
// (black seven times when the highlight is black).
AccentShades ReadWindowsAccentShades();

// The registered theme-change message, sent to every child window when the
// theme changes so that controls refresh cached colours and brushes. It is
// named after the player core ("QMV-SENQ Theme Changed", QMV-ZUreda's
// "QMV-KX Theme Changed"); the program chooses its edition after this
// library has started, so the message is registered again under the
// edition's name before windows are told (message maps read it then).
extern UINT ThemeChangedMessage;
UINT RegisterThemeChangedMessage();
// IsThemeActive as it was at start-up.
extern const BOOL ThemeActiveCache;

// A point of a caption glyph: kind 1 starts a figure, kind 0 draws a line from
// the previous point.
struct GlyphPoint {
  float x;
  float y;
  int32_t kind;
};
// The close glyph (an X) of docking-panel captions for a DPI.
std::span<const GlyphPoint> CaptionCloseGlyphPoints(UINT dpi);
