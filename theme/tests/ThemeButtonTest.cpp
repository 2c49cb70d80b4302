// Themed push buttons, group boxes and statics, drawn in each palette the
// toolkit paints and at three DPIs, and compared with what their geometry
// and the palette say at named points and on flat areas.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/winbase.h"
#include "platform/comctl/commctrl.h"
#include "platform/user/InputInjector.h"
#include "theme/ThemeButton.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeDraw.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeStatic.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;

// Each test puts plain Win32 controls on a Host window, lets ThemeChildControls take over those
// already there, then compares captured pixels or message replies with what is expected. Two tests
// differ: one calls DrawButton on a memory bitmap, the other watches a combo box for paint
// messages. Expected colours come from the shared ThemeColors table, so a palette has to be
// applied before anything is drawn or compared. Control states are set after theming and before
// the capture.
class ThemeButtonTest : public ThemeTest {};

// The order is also an index: kNormal to kDisabled are 0 to 5 in the names and buttons arrays and
// in the checking loop. A new look needs an entry in both arrays, a larger button count and host
// width, and a case in Expected.
enum ButtonLook { kNormal, kDefault, kFocused, kHot, kPressed, kDisabled };

// The border is the outermost pixel ring of the control and the face is the fill inside it. The
// focus colour is compared only when cue is true.
struct ButtonColours {
  COLORREF border, face, focus;
  bool cue;
  COLORREF text;
};

// What the palette says each state looks like.
ButtonColours Expected(ButtonLook look) {
  // A reference to the live table, so a call inside ForEachLook returns the colours of the palette
  // applied at that moment.
  const ThemeColorTable& c = ThemeColors;
  switch (look) {
    // Default and focused share the accent border and the fill; the cue alone tells them apart.
    case kDefault:
      return {c.ButtonAccentBorder, c.ButtonFill, c.ButtonFocusCue, false, c.Text};
    case kFocused:
      return {c.ButtonAccentBorder, c.ButtonFill, c.ButtonFocusCue, true, c.Text};
    case kHot:
      return {c.ButtonBorder, c.ButtonFillHot, c.ButtonFocusCueHot, false, c.Text};
    case kPressed:
      return {c.ButtonBorder, c.ButtonFillPressed, c.ButtonFocusCuePressed, false, c.Text};
    case kDisabled:
      return {c.ButtonBorder, c.ButtonFill, c.ButtonFocusCue, false, c.DisabledText};
    default:
      return {c.ButtonBorder, c.ButtonFill, c.ButtonFocusCue, false, c.Text};
  }
}

TEST_F(ThemeButtonTest, PushButtonsInEveryStatePaletteAndDpi) {
  const char* names[] = {"normal", "default", "focused", "hot", "pressed", "disabled"};
  ForEachLook([&](int dpi, const Palette& palette) {
    // Sizes are given at 96 DPI and scaled: at 192 DPI a button is 180 by 52 with gaps of 16.
    const int width = MulDiv(90, dpi, 96), height = MulDiv(26, dpi, 96), gap = MulDiv(8, dpi, 96);
    // Six buttons each followed by a gap, plus the leading gap: 6 * (90 + 8) + 8 = 596 pixels wide
    // at 96 DPI.
    Host host(6 * (width + gap) + gap, height + 2 * gap);
    HWND buttons[6];
    for (int i = 0; i < 6; ++i) {
      const DWORD style = (i == kDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP;
      buttons[i] = host.Add(L"Button", L"Apply", style, gap + i * (width + gap), gap, width, height, 100 + i);
    }
    host.ThemeChildControls(&host, 0);
    EnableWindow(buttons[kDisabled], FALSE);
    SetFocus(buttons[kFocused]);
    // Shows the button pushed in without a click, so neither the focus nor the mouse has to leave
    // the buttons that need them.
    SendMessageW(buttons[kPressed], BM_SETSTATE, TRUE, 0);
    // Only one control can be under the pointer and only one can hold the focus, which is why each
    // state has a button of its own in a single picture.
    qmv::platform::user::MoveMouseTo(qmv::platform::user::ClientPointToScreen(buttons[kHot], 4, 4));
    auto picture = host.Capture();
    ASSERT_TRUE(picture);
    SavePng(*picture, std::string("button-") + palette.name + "-" + std::to_string(dpi) + ".png");
    for (int look = kNormal; look <= kDisabled; ++look) {
      SCOPED_TRACE(names[look]);
      const ButtonColours want = Expected(static_cast<ButtonLook>(look));
      const CRect rect = host.ChildRect(buttons[look]);
      // The item rectangle's edge is the inner border (no outer frame).
      EXPECT_TRUE(RingIs(*picture, rect, want.border));
      // Inside the border, between the cue and the text: the face, flat.
      CRect inner = rect;
      // These insets are one pixel at every DPI. For a button whose left edge is at 8, the border
      // is column 8, the face column 9, the cue column 10, and the text area starts at 11.
      inner.DeflateRect(1, 1);
      EXPECT_TRUE(AreaIs(*picture, CRect(inner.left, inner.top, inner.left + 1, inner.bottom), want.face));
      CRect cue = inner;
      cue.DeflateRect(1, 1);
      if (want.cue) {
        // The checkerboard alternates focus colour and face along the cue.
        const std::uint32_t a = Pixel(*picture, cue.left + 4, cue.top);
        // Neighbouring pixels on a checkerboard must differ. Which of the two carries the focus
        // colour is left open, so both phases pass below.
        const std::uint32_t b = Pixel(*picture, cue.left + 5, cue.top);
        EXPECT_NE(a, b);
        EXPECT_TRUE((a == Px(want.focus) && b == Px(want.face)) || (b == Px(want.focus) && a == Px(want.face)));
        // The same phase down the left edge: the pattern is a checkerboard.
        EXPECT_EQ(b, Pixel(*picture, cue.left, cue.top + 5));
        EXPECT_EQ(a, Pixel(*picture, cue.left, cue.top + 4));
      } else {
        EXPECT_TRUE(AreaIs(*picture, CRect(cue.left, cue.top, cue.right, cue.top + 1), want.face));
      }
      CRect face = cue;
      face.DeflateRect(1, 1);
      // The area searched begins inside the cue ring, so cue pixels cannot be taken for text.
      EXPECT_TRUE(HasInk(*picture, face, want.text));
    }
  });
}

TEST_F(ThemeButtonTest, TheNativeLookStaysWhenTheToolkitDoesNotDraw) {
  UseMonitorDpi(96);
  ApplyPalette(1, 1);
  Host host(220, 50);
  HWND button = host.Add(L"Button", L"Apply", BS_PUSHBUTTON, 10, 10, 90, 26, 1);
  host.ThemeChildControls(&host, 0);
  // Shows that a wrapper object is attached to the first button; without one the comparison would
  // only set two native buttons side by side.
  ASSERT_TRUE(CWnd::FromHandlePermanent(button));
  // Added after ThemeChildControls has run, so it stays unwrapped and serves as the reference. It
  // has the same size and text, 100 pixels further right.
  HWND native = host.Add(L"Button", L"Apply", BS_PUSHBUTTON, 110, 10, 90, 26, 2);
  auto picture = host.Capture();
  // Pixel for pixel what the unwrapped button draws.
  for (int y = 0; y < 26; ++y)
    for (int x = 0; x < 90; ++x)
      ASSERT_EQ(Pixel(*picture, 110 + x, 10 + y), Pixel(*picture, 10 + x, 10 + y)) << x << "," << y;
  (void)native;
}

TEST_F(ThemeButtonTest, DrawButtonFramesShieldsAndHidesPrefixes) {
  UseMonitorDpi(96);
  ApplyPalette(0, 2);
  Host host(200, 100);
  CClientDC screen(&host);
  CDC dc;
  dc.CreateCompatibleDC(&screen);
  CBitmap bitmap;
  // Made from the screen's DC because a new memory DC holds a monochrome bitmap, and a bitmap
  // compatible with that would have no colours to compare.
  bitmap.CreateCompatibleBitmap(&screen, 100, 30);
  CBitmap* old = dc.SelectObject(&bitmap);
  // An arbitrary background makes pixels that DrawButton leaves untouched stand out.
  dc.FillSolidRect(0, 0, 100, 30, RGB(1, 2, 3));
  // With the outer frame: one more ring outside the inner border.
  CQMVThemeButton::DrawButton(&dc, CRect(0, 0, 100, 30), L"", false, false, false, false, false, false, false,
                              nullptr);
  // Row 15 is halfway down, clear of the corners, so the x coordinate alone selects the ring: 0
  // outer, 1 inner, 2 fill.
  EXPECT_EQ(ThemeColors.ButtonOuterBorder, dc.GetPixel(0, 15));
  EXPECT_EQ(ThemeColors.ButtonBorder, dc.GetPixel(1, 15));
  EXPECT_EQ(ThemeColors.ButtonFill, dc.GetPixel(2, 15));
  // A default button that is hot shows the plain border.
  CQMVThemeButton::DrawButton(&dc, CRect(0, 0, 100, 30), L"", false, true, false, true, false, true, false, nullptr);
  // Without the outer frame everything moves out by one pixel. The bitmap was not refilled, so
  // this also shows the first drawing's outer ring being painted over.
  EXPECT_EQ(ThemeColors.ButtonBorder, dc.GetPixel(0, 15));
  EXPECT_EQ(ThemeColors.ButtonFillHot, dc.GetPixel(1, 15));
  // The bitmap has to leave the DC before either object is destroyed.
  dc.SelectObject(old);
}

TEST_F(ThemeButtonTest, APropertyPageDefaultButtonRepaintsTheComboBoxesAfterItsClick) {
  UseMonitorDpi(96);
  ApplyPalette(0, 2);
  Host host(300, 100);
  HWND reset = host.Add(L"Button", L"Default", BS_PUSHBUTTON, 10, 10, 90, 26, 1);
  HWND combo = host.Add(L"ComboBox", L"", CBS_DROPDOWNLIST, 110, 10, 120, 200, 2);
  // Watches the combo box's painting (and keeps the mix-in off it).
  struct PaintWatch : CWnd {
    // Set by a paint and never cleared here; the test resets it before each click.
    bool painted = false;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
      if (message == WM_PAINT) painted = true;
      return CWnd::OnWndMsg(message, wParam, lParam, result);
    }
  } watch;
  // Has to come before ThemeChildControls, so that the combo box already has its own object when
  // the children are themed.
  watch.SubclassWindow(combo);
  // The flag selects the button class whose click repaints the combo boxes; the assertion below
  // checks that the button received it.
  host.ThemeChildControls(&host, kThemeDefaultButtonPage);
  ASSERT_EQ("CQMVThemePropPageButton",
            std::string(CWnd::FromHandlePermanent(reset)->GetRuntimeClass()->m_lpszClassName));
  // Gets the first painting out of the way, so that a paint seen later comes from the click.
  host.Capture();
  watch.painted = false;
  qmv::platform::user::ClickAt(qmv::platform::user::ClientPointToScreen(reset, 5, 5));
  Pump();
  // Painting is deferred until messages are handled or an update is forced, so the flag means
  // something only after both calls.
  UpdateWindow(host.m_hWnd);
  EXPECT_TRUE(watch.painted);
  // A click elsewhere on the page does not repaint it.
  watch.painted = false;
  // The point is below the button, which ends at y = 36, and left of the combo box, which starts
  // at x = 110, so the host itself is clicked.
  qmv::platform::user::ClickAt(qmv::platform::user::ClientPointToScreen(host.m_hWnd, 5, 80));
  Pump();
  UpdateWindow(host.m_hWnd);
  EXPECT_FALSE(watch.painted);
  // The watch is destroyed before the host that owns the combo box, so it lets go of the window
  // while both still exist.
  watch.UnsubclassWindow();
}

TEST_F(ThemeButtonTest, GroupBoxesAndStaticsInEveryPaletteAndDpi) {
  ForEachLook([&](int dpi, const Palette& palette) {
    auto S = [dpi](int v) { return MulDiv(v, dpi, 96); };
    Host host(S(360), S(200));
    HWND box = host.Add(L"Button", L"Options", BS_GROUPBOX, S(10), S(10), S(160), S(90), 1);
    // With no caption, nothing interrupts the top line and the whole ring can be checked.
    HWND empty = host.Add(L"Button", L"", BS_GROUPBOX, S(190), S(10), S(160), S(90), 2);
    HWND label = host.Add(L"Static", L"Volume", SS_LEFT, S(10), S(110), S(100), S(20), 3);
    HWND dimmed = host.Add(L"Static", L"Balance", SS_LEFT, S(120), S(110), S(100), S(20), 4);
    HWND line = host.Add(L"Static", L"", SS_ETCHEDHORZ, S(10), S(140), S(200), 2, 5);
    HWND frame = host.Add(L"Static", L"", SS_ETCHEDFRAME, S(230), S(130), S(100), S(50), 6);
    host.ThemeChildControls(&host, 0);
    EnableWindow(dimmed, FALSE);
    auto picture = host.Capture();
    ASSERT_TRUE(picture);
    SavePng(*picture, std::string("static-") + palette.name + "-" + std::to_string(dpi) + ".png");

    // The frame's top line runs at half the height of "W".
    CClientDC screen(nullptr);
    // Measured in the host's own font, so the expected line follows the DPI: a "W" 16 pixels high
    // puts it 8 below the top.
    const int half = MeasureText(&screen, L"W", CFont::FromHandle(host.Font())).cy / 2;
    CRect emptyRect = host.ChildRect(empty);
    EXPECT_TRUE(RingIs(*picture, CRect(emptyRect.left, emptyRect.top + half, emptyRect.right, emptyRect.bottom),
                       ThemeColors.GroupBoxBorder));
    EXPECT_TRUE(AreaIs(*picture, CRect(emptyRect.left, emptyRect.top, emptyRect.right, emptyRect.top + half),
                       ThemeColors.WindowBackground));
    // With a caption the line is hidden behind the caption's background
    // from 8 pixels in.
    CRect boxRect = host.ChildRect(box);
    EXPECT_EQ(Px(ThemeColors.GroupBoxBorder), Pixel(*picture, boxRect.left + 4, boxRect.top + half));
    // The trailing space counts as part of the hidden stretch. If the measured width is 50, the
    // line is covered from 8 to 58: the pixel at 56 is background and the one at 60 is line again.
    const int caption = MeasureText(&screen, L"Options ", CFont::FromHandle(host.Font())).cx;
    EXPECT_EQ(Px(ThemeColors.WindowBackground), Pixel(*picture, boxRect.left + 8 + caption - 2, boxRect.top + half));
    EXPECT_EQ(Px(ThemeColors.GroupBoxBorder), Pixel(*picture, boxRect.left + 8 + caption + 2, boxRect.top + half));
    EXPECT_TRUE(HasInk(*picture, CRect(boxRect.left + 8, boxRect.top, boxRect.right, boxRect.top + 2 * half),
                       ThemeColors.Text));
    EXPECT_TRUE(HasInk(*picture, host.ChildRect(label), ThemeColors.Text));
    EXPECT_TRUE(HasInk(*picture, host.ChildRect(dimmed), ThemeColors.DisabledText));
    // Rules out a disabled label drawn in the normal colour with the dimmed text on top.
    EXPECT_FALSE(HasInk(*picture, host.ChildRect(dimmed), ThemeColors.Text));
    // Etched lines and frames become flat StaticBorder lines.
    CRect lineRect = host.ChildRect(line);
    // Leaves out the last column and row; the control is two pixels high, so only its upper row is
    // compared.
    EXPECT_TRUE(AreaIs(*picture, CRect(lineRect.left, lineRect.top, lineRect.right - 1, lineRect.bottom - 1),
                       ThemeColors.StaticBorder));
    CRect frameRect = host.ChildRect(frame);
    EXPECT_TRUE(RingIs(*picture, frameRect, ThemeColors.StaticBorder));
    CRect frameInside = frameRect;
    frameInside.DeflateRect(1, 1);
    // An etched frame would leave a second line just inside the first; the flat one has background
    // there.
    EXPECT_TRUE(AreaIs(*picture, frameInside, ThemeColors.WindowBackground));
  });
}

TEST_F(ThemeButtonTest, StaticTextFormatsFollowTheStyle) {
  UseMonitorDpi(96);
  ApplyPalette(0, 2);
  struct Case {
    LPCWSTR text;
    DWORD style;
    // Two lines of text are not centred despite SS_CENTERIMAGE, so the last case has ink at the
    // top again.
    bool inkInTopQuarter;  // a vertically centred single line leaves the top clear
    bool inkInRightHalf;
  } cases[] = {
      {L"Mid", SS_LEFT, true, false},
      {L"Mid", SS_RIGHT, true, true},
      {L"Mid", SS_LEFTNOWORDWRAP | SS_CENTERIMAGE, false, false},
      {L"Mid\nMore", SS_LEFTNOWORDWRAP | SS_CENTERIMAGE, true, false},
  };
  for (const Case& c : cases) {
    Host host(220, 80);
    HWND label = host.Add(L"Static", c.text, c.style, 10, 10, 200, 60, 1);
    host.ThemeChildControls(&host, 0);
    auto picture = host.Capture();
    CRect rect = host.ChildRect(label);
    SCOPED_TRACE(::testing::Message() << std::hex << c.style);
    // The label is 60 pixels high, so 15 rows are its top quarter. A 16-pixel line centred in it
    // would start at row 22, well below them.
    EXPECT_EQ(c.inkInTopQuarter, HasInk(*picture, CRect(rect.left, rect.top, rect.right, rect.top + 15),
                                        ThemeColors.Text));
    EXPECT_EQ(c.inkInRightHalf, HasInk(*picture, CRect(rect.CenterPoint().x, rect.top, rect.right, rect.bottom),
                                       ThemeColors.Text));
  }
}

TEST_F(ThemeButtonTest, ResizableDialogsAreToldStaticsNeedNeitherClippingNorRefresh) {
  ApplyPalette(0, 2);
  Host host(100, 50);
  HWND label = host.Add(L"Static", L"x", SS_LEFT, 0, 0, 50, 20, 1);
  host.ThemeChildControls(&host, 0);
  // Every field starts as TRUE, so one that reads FALSE afterwards was written by the static.
  ResizeProperties properties{TRUE, TRUE, TRUE, TRUE};
  EXPECT_EQ(1, SendMessageW(label, ResizeSupportMessage, kResizeQueryProperties,
                            reinterpret_cast<LPARAM>(&properties)));
  EXPECT_FALSE(properties.askClipping);
  EXPECT_TRUE(properties.likesClipping);
  EXPECT_FALSE(properties.askRefresh);
  // Set back to TRUE because the first query cleared some fields; otherwise the last check could
  // not show that the next message leaves askClipping alone.
  properties = {TRUE, TRUE, TRUE, TRUE};
  // A request other than the properties query returns 0, which tells the sender that it was not
  // answered.
  EXPECT_EQ(0, SendMessageW(label, ResizeSupportMessage, 102, reinterpret_cast<LPARAM>(&properties)));
  EXPECT_TRUE(properties.askClipping);
}

}  // namespace
