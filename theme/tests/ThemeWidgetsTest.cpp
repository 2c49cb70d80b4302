// Numeric edits, the colour button, the link text, the status label and the
// drag outline of docking panels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppProfile.h"
#include "platform/comctl/commctrl.h"
#include "platform/user/Monitors.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeWidgets.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;

// Each suite in this file derives its own empty class from the shared fixture, so every test gets
// fresh settings and the saved monitors back. The tests follow one pattern: choose a palette, make
// a host, subclass a child with the control under test, drive it with sent messages, then read
// back its text, state or pixels.
class ThemeWidgetsTest : public ThemeTest {};

// Types one character into the edit with the text and selection given.
template <class Edit>
CString Type(Edit& edit, LPCWSTR text, int start, int end, WCHAR ch) {
  // The text goes in before the selection because setting an edit's text resets its caret. The
  // character is sent, not posted, so the edit has dealt with it by the time its text is read
  // back.
  edit.SetWindowText(text);
  edit.SendMessage(EM_SETSEL, start, end);
  edit.SendMessage(WM_CHAR, ch, 1);
  CString after;
  edit.GetWindowText(after);
  return after;
}

// The four controls are declared after the host and so are destroyed before it, which is why each
// is unsubclassed at the end while its window still exists.
TEST_F(ThemeWidgetsTest, NumericEditsTakeOnlyTheCharactersOfANumber) {
  ApplyPalette(0, 2);
  Host host(300, 200);
  CQMVThemeFloatEdit decimal;
  CQMVThemeIntEdit integer;
  CQMVThemeHexEdit hex;
  CQMVThemeDynamicEdit dynamic;
  decimal.SubclassWindow(host.Add(L"Edit", L"", 0, 0, 0, 100, 20, 1));
  integer.SubclassWindow(host.Add(L"Edit", L"", 0, 0, 30, 100, 20, 2));
  hex.SubclassWindow(host.Add(L"Edit", L"", 0, 0, 60, 100, 20, 3));
  dynamic.SubclassWindow(host.Add(L"Edit", L"", 0, 0, 90, 100, 20, 4));
  // The negative minimum is what lets the decimal edit take a minus sign in the table below. Both
  // limits matter again when GetValue clamps.
  decimal.m_minimum = -5;
  decimal.m_maximum = 5;
  // One keystroke: the text before it, the selection from start to end, the character typed and
  // the text expected after. A refused character leaves the text as it was, so there `after`
  // equals `text`. With "-12" and the selection 0 to 1, the typed minus replaces the old one and
  // the result is again "-12".
  struct Case {
    CEdit* edit;
    LPCWSTR text;
    int start, end;
    WCHAR ch;
    LPCWSTR after;
  } cases[] = {
      {&decimal, L"1.5", 3, 3, L'.', L"1.5"},   // a second point
      {&decimal, L"", 0, 0, L'.', L""},         // a point first
      {&decimal, L"15", 1, 1, L'-', L"1-5"},    // anywhere with a negative minimum
      {&decimal, L"1", 1, 1, L'x', L"1"},
      {&decimal, L"12", 0, 0, VK_BACK, L"12"},  // nothing before the caret
      {&decimal, L"12", 2, 2, VK_BACK, L"1"},
      {&integer, L"12", 1, 1, L'-', L"12"},     // only at the start
      {&integer, L"12", 0, 0, L'-', L"-12"},
      {&integer, L"-12", 0, 0, L'-', L"-12"},   // one is enough
      {&integer, L"-12", 0, 1, L'-', L"-12"},   // replacing the selected one
      {&integer, L"12", 2, 2, L'3', L"123"},
      {&hex, L"0000000a", 8, 8, L'b', L"0000000a"},  // a ninth digit
      {&hex, L"0000000a", 0, 8, L'b', L"b"},
      {&hex, L"ab", 2, 2, L'G', L"ab"},
      {&hex, L"ab", 2, 2, L'F', L"abF"},
      {&dynamic, L"7", 1, 1, L'-', L"7"},       // minimum 0: no sign
      {&dynamic, L"7", 1, 1, L'x', L"7"},
  };
  for (const Case& c : cases) {
    c.edit->SetWindowText(c.text);
    c.edit->SendMessage(EM_SETSEL, c.start, c.end);
    c.edit->SendMessage(WM_CHAR, c.ch, 1);
    CString after;
    c.edit->GetWindowText(after);
    // The control id in the message, 1 to 4, tells which of the four edits failed.
    EXPECT_STREQ(c.after, after.GetString()) << "typing " << static_cast<int>(c.ch) << " into " << c.edit->GetDlgCtrlID();
  }
  // The same x was refused in the table. Free text lifts the filter, and once it is off again a
  // minimum of -3 is enough to allow the sign that a minimum of 0 ruled out.
  dynamic.m_freeText = true;
  EXPECT_STREQ(L"7x", Type(dynamic, L"7", 1, 1, L'x').GetString());
  dynamic.m_freeText = false;
  dynamic.m_minimum = -3;
  EXPECT_STREQ(L"-7", Type(dynamic, L"7", 0, 0, L'-').GetString());

  // What GetValue makes of a text with the range -5 to 5: text that is no number counts as 0, and
  // a number outside the range becomes the nearer limit, so 9 reads as 5 and -7 as -5.
  struct Value {
    LPCWSTR text;
    double value;
  } values[] = {{L"abc", 0}, {L"2.5", 2.5}, {L"9", 5}, {L"-7", -5}};
  for (const Value& v : values) {
    decimal.SetWindowText(v.text);
    EXPECT_DOUBLE_EQ(v.value, decimal.GetValue()) << v.text;
  }
  decimal.m_minimum = 1;
  decimal.SetWindowText(L"abc");
  EXPECT_DOUBLE_EQ(1, decimal.GetValue());  // 0 clamped into the range
  // The value lies inside the range 1 to 5, so only the rounding to four decimals shows: 1.23456
  // becomes 1.2346.
  decimal.SetValue(1.23456);
  CString shown;
  decimal.GetWindowText(shown);
  EXPECT_EQ(CString(L"1.2346"), shown);
  // A hex value is written in lower case and padded with zeros to eight digits, the same length at
  // which the table above refuses another digit.
  hex.SetValue(0xBEEF);
  hex.GetWindowText(shown);
  EXPECT_EQ(CString(L"0000beef"), shown);
  for (CEdit* e : std::vector<CEdit*>{&decimal, &integer, &hex, &dynamic}) e->UnsubclassWindow();
}

TEST_F(ThemeWidgetsTest, ColourButtonsShowTheirColourInADoubleFrame) {
  for (int theme : {1, 0}) {
    ApplyPalette(0, 2);
    // Set after the palette, so that this choice holds whatever the palette call did to the
    // setting. The host and the button are made afterwards and find it in place.
    ThemeApp().modernTheme = static_cast<BYTE>(theme);
    Host host(100, 60);
    CColorButton button;
    button.SubclassWindow(host.Add(L"Button", L"", BS_OWNERDRAW, 10, 10, 40, 20, 1));
    button.m_color = RGB(0x12, 0x34, 0x56);
    auto picture = host.Capture();
    // With the modern theme the frame takes its colours from the theme table, otherwise from the
    // system colours. The fill is the button's own colour in both cases.
    const COLORREF outer = theme ? ThemeColors.ButtonOuterBorder : ::GetSysColor(COLOR_BTNSHADOW);
    const COLORREF inner = theme ? ThemeColors.BlackFrame : ::GetSysColor(COLOR_BTNFACE);
    // The button covers 10,10 to 50,30 in the host. Each ring is one pixel thick, so the second
    // starts at 11,11 and the plain fill is left with 12,12 to 48,28.
    EXPECT_TRUE(RingIs(*picture, CRect(10, 10, 50, 30), outer));
    EXPECT_TRUE(RingIs(*picture, CRect(11, 11, 49, 29), inner));
    EXPECT_TRUE(AreaIs(*picture, CRect(12, 12, 48, 28), RGB(0x12, 0x34, 0x56)));
    // The hand only while enabled.
    EXPECT_TRUE(button.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(button.m_hWnd), HTCLIENT));
    // A disabled window gets no mouse input from the system but still receives sent messages, so
    // the FALSE below comes from the button's own handling.
    button.EnableWindow(FALSE);
    EXPECT_FALSE(button.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(button.m_hWnd), HTCLIENT));
    button.UnsubclassWindow();
  }
}

TEST_F(ThemeWidgetsTest, LinksOpenOnlyWebAddresses) {
  ApplyPalette(0, 2);
  std::vector<CString> opened;
  // The opener stays set beyond this call and refers to the local vector, so it has to be replaced
  // before the test returns. It only records the target and reports success, so no browser starts.
  SetLinkOpener([&](const CString& target) {
    opened.push_back(target);
    return true;
  });
  struct Case {
    LPCWSTR target;
    LPCWSTR windowText;
    bool opens;
  } cases[] = {
      {L"https://example.org/help", L"Help", true},
      {L"HTTP://example.org", L"", true},
      {nullptr, L"https://example.org/from-text", true},  // no target, no string: the window text
      {L"/usr/bin/xterm", L"", false},
      {L"file:///etc/passwd", L"", false},
      {nullptr, L"calc.exe", false},
      {nullptr, L"", false},  // nothing at all: a click does nothing
  };
  for (const Case& c : cases) {
    Host host(200, 60);
    CStaticLink link(c.target);
    link.SubclassWindow(host.Add(L"Static", c.windowText, SS_LEFT, 10, 10, 150, 20, 0x7F01));
    // Cleared for each case, so the count afterwards is 0 or 1 for this click alone.
    opened.clear();
    // The press alone opens the link; no release is sent.
    link.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    EXPECT_EQ(c.opens ? 1u : 0u, opened.size()) << (c.target ? c.target : c.windowText);
    // Purple marks a link that was opened, blue one that was not, so a refused target must leave
    // the colour blue.
    EXPECT_EQ(c.opens ? RGB(0x80, 0, 0x80) : RGB(0, 0, 0xFF), link.m_linkColor);
    // A plain static control answers HTTRANSPARENT, which would pass the mouse on to the parent.
    // The link has to answer HTCLIENT to get its clicks.
    EXPECT_EQ(HTCLIENT, link.SendMessage(WM_NCHITTEST, 0, 0));
    link.UnsubclassWindow();
  }
  // A web address that fails to open keeps the colour.
  SetLinkOpener([](const CString&) { return false; });
  Host host(200, 60);
  CStaticLink link(L"https://example.org");
  link.SubclassWindow(host.Add(L"Static", L"x", SS_LEFT, 10, 10, 150, 20, 1));
  link.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, 0);
  EXPECT_EQ(RGB(0, 0, 0xFF), link.m_linkColor);
  link.UnsubclassWindow();
  // Takes the test's opener away so that later tests do not inherit it.
  SetLinkOpener(nullptr);
}

TEST_F(ThemeWidgetsTest, StatusLabelsAlignAndCutTheirText) {
  ApplyPalette(0, 2);
  // The short text is checked at both alignments. The long one is wider than the 120-pixel label,
  // so it has to reach the right end as well as the left.
  struct Case {
    LPCWSTR text;
    bool right, ellipsis;
  } cases[] = {{L"Paused", false, false}, {L"Paused", true, false},
               {L"A status text much wider than the label can show", false, true}};
  for (const Case& c : cases) {
    Host host(200, 40);
    CStatusLabel label(WindowDpiScale::ForWindow(host.m_hWnd), c.right, c.ellipsis);
    label.SubclassWindow(host.Add(L"Static", c.text, SS_OWNERDRAW, 10, 10, 120, 20, 1));
    auto picture = host.Capture();
    const CRect rect = host.ChildRect(label.m_hWnd);
    // Only the outer 30 pixels on each side are searched. A short text leaves the far side empty,
    // so ink there shows the alignment: "Paused" on the left gives ink in the left part and none
    // in the right.
    const CRect leftPart(rect.left, rect.top, rect.left + 30, rect.bottom);
    const CRect rightPart(rect.right - 30, rect.top, rect.right, rect.bottom);
    // The text is anti-aliased, so white is looked for with a tolerance of 60 in each channel.
    EXPECT_EQ(!c.right, HasInkNear(*picture, leftPart, RGB(0xFF, 0xFF, 0xFF), 60)) << c.text;
    EXPECT_EQ(c.right || c.ellipsis, HasInkNear(*picture, rightPart, RGB(0xFF, 0xFF, 0xFF), 60)) << c.text;
    EXPECT_EQ(0x000000u, Pixel(*picture, rect.left, rect.top));
    label.UnsubclassWindow();
  }
}

TEST_F(ThemeWidgetsTest, DragOutlinesInvertTheDesktop) {
  // This local list hides the fixture's member of the same name. That member still puts back the
  // former monitors when the test ends.
  std::vector<qmv::platform::user::MonitorDesc> monitors;
  ASSERT_TRUE(qmv::platform::user::ParseMonitorDescription(
      "monitor x=0 y=0 width=800 height=600 dpi=96 primary\n"
      "monitor x=800 y=100 width=640 height=480 dpi=144\n",
      monitors, nullptr));
  qmv::platform::user::SetMonitors(monitors);
  CDragRectWnd outline;
  ASSERT_TRUE(outline.CreateWindowIfNeeded());
  // A known colour on the display where the outline goes, then a new
  // snapshot (the window is there already: only the snapshot is renewed).
  HDC display = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_TRUE(display);
  // The fill covers 600,100 to 800,300, and the outline used below lies wholly within it, so every
  // desktop pixel under the outline is known.
  CDC::FromHandle(display)->FillSolidRect(600, 100, 200, 200, RGB(0x20, 0x40, 0x60));
  ASSERT_TRUE(outline.CreateWindowIfNeeded());
  DeleteDC(display);
  const CRect rect(620, 160, 780, 240);  // on the painted part of the first monitor
  // The size gives the thickness of the vertical and horizontal bands, here 4 and 3 pixels. The
  // last argument chooses a solid outline; false gives a checkerboard.
  outline.ShowDragRect(rect, CSize(4, 3), false);
  EXPECT_TRUE(outline.IsWindowVisible());
  // Inverting flips every colour bit and keeps the pixel opaque: 0x204060 becomes 0xDFBF9F under
  // an alpha of 0xFF.
  const std::uint32_t inverted = 0xFF000000u | (0x204060u ^ 0xFFFFFFu);
  const std::uint32_t plain = 0xFF204060u;
  // Points inside the outline's 160 by 80 pixels, on all four bands: x 3 is the last column of the
  // left band, x 158 lies in the right one (156 to 159) and y 78 in the bottom one (77 to 79).
  struct Point {
    int x, y;
  } points[] = {{0, 0}, {1, 0}, {100, 1}, {3, 40}, {158, 40}, {60, 78}};
  for (const Point& p : points) {
    // A pixel is inverted when its desktop x and y differ in parity. Point 1,0 is 621,160 on the
    // desktop, odd against even, so it is inverted; point 0,0 is 620,160 and stays plain.
    const bool odd = ((rect.left + p.x) ^ (rect.top + p.y)) & 1;
    EXPECT_EQ(odd ? inverted : plain, outline.OutlinePixel(p.x, p.y)) << p.x << "," << p.y;
  }
  EXPECT_EQ(0u, outline.OutlinePixel(80, 40));  // inside: transparent
  outline.ShowDragRect(rect, CSize(4, 3), true);
  // These two points differed in the checkerboard; in a solid outline both are inverted.
  EXPECT_EQ(inverted, outline.OutlinePixel(1, 0));
  EXPECT_EQ(inverted, outline.OutlinePixel(0, 0));
  // Thicker than half the width: every row painted across.
  outline.ShowDragRect(rect, CSize(90, 3), true);
  EXPECT_EQ(inverted, outline.OutlinePixel(80, 40));
  // Beyond the virtual screen (1440 x 600): white where inverted, else black.
  const CRect offDesktop(1420, 580, 1480, 640);
  outline.ShowDragRect(offDesktop, CSize(2, 2), false);
  // Point 58,59 is 1478,639 on the desktop, of mixed parity and so white; 59,59 is 1479,639, both
  // odd and so black.
  for (const Point& p : {Point{59, 59}, Point{58, 59}}) {
    const bool odd = ((1420 + p.x) ^ (580 + p.y)) & 1;
    EXPECT_EQ(odd ? 0xFFFFFFFFu : 0xFF000000u, outline.OutlinePixel(p.x, p.y));
  }
  // An empty rectangle hides the outline.
  outline.ShowDragRect(CRect(10, 10, 10, 50), CSize(2, 2), true);
  EXPECT_FALSE(outline.IsWindowVisible());
  // Hiding goes further than an empty rectangle has to: afterwards the object holds no window
  // handle.
  outline.HideDragRect();
  EXPECT_EQ(nullptr, outline.GetSafeHwnd());
}

}  // namespace

namespace {

using namespace qmv::theme_test;

// Tests of the volume slider, each of which makes its own Volume after the palette is set.
class VolumeTest : public ThemeTest {};

// A volume slider on a host, 0 to 100 with a page of 10.
struct Volume {
  // The host comes before the slider so that it is destroyed after it. The destructor's body
  // detaches the slider first, while the host's child window still exists.
  Host host{300, 60};
  CVolumeCtrl slider;
  Volume() {
    slider.SubclassWindow(host.Add(TRACKBAR_CLASSW, L"", TBS_HORZ | TBS_NOTICKS, 10, 10, 200, 30, 1));
    slider.SetRange(0, 100, TRUE);
    slider.SendMessage(TBM_SETPAGESIZE, 0, 10);
  }
  ~Volume() { slider.UnsubclassWindow(); }
};

// A page goes to the next multiple of 10 in its direction, not by a fixed 10: from 37, up gives 40
// and down gives 30, while from 40 it is a full step to 50 or 30. At 0 a page down stays at 0.
TEST_F(VolumeTest, PagesStepToMultiplesAndClicksJumpToTheirPlace) {
  ApplyPalette(0, 2);
  Volume v;
  struct Page {
    int from;
    bool up;
    int to;
  } pages[] = {{37, true, 40}, {40, true, 50}, {40, false, 30}, {37, false, 30}, {0, false, 0}, {95, true, 100}};
  for (const Page& p : pages) {
    v.slider.SetPos(p.from);
    if (p.up)
      v.slider.PageUp();
    else
      v.slider.PageDown();
    EXPECT_EQ(p.to, v.slider.GetPos()) << p.from << (p.up ? " up" : " down");
  }
  // The wheel pages; a zero delta is not handled.
  v.slider.SetPos(37);
  // The wheel's delta travels in the high word of wParam. A positive one pages up, from 37 to 40;
  // the negative one, cut to 16 bits, pages down from 40 to 30.
  EXPECT_TRUE(v.slider.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0));
  EXPECT_EQ(40, v.slider.GetPos());
  EXPECT_TRUE(v.slider.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0));
  EXPECT_EQ(30, v.slider.GetPos());
  // Clicks: left of the channel the minimum, at its right end the maximum.
  const CRect channel = v.slider.GetChannelRect();
  // The x values are in the slider's own client area, like the channel. A quarter of the way along
  // the channel gives 25 of 100, and places beyond its ends give the limits.
  struct Click {
    int x, position;
  } clicks[] = {{-5, 0}, {channel.right + 3, 100}, {channel.left + channel.Width() / 4, 25}};
  for (const Click& c : clicks) {
    v.slider.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, 15));
    // Every press gets its release, so that no click carries over into the next one.
    v.slider.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(c.x, 15));
    EXPECT_EQ(c.position, v.slider.GetPos()) << c.x;
  }
}

TEST_F(VolumeTest, TheThemedSliderFillsUpToItsPosition) {
  for (int position : {0, 60, 100}) {
    ApplyPalette(0, 2);
    Volume v;
    v.slider.SetPos(position);
    auto picture = v.host.Capture();
    CRect channel = v.slider.GetChannelRect();
    // The channel is given in the slider's coordinates and the picture in the host's, so it is
    // moved by the slider's place, 10,10.
    channel.OffsetRect(10, 10);
    const ThemeColorTable& t = ThemeColors;
    EXPECT_TRUE(RingIs(*picture, channel, t.BlackFrame)) << position;
    // The two columns just inside the frame's left edge have the played colour for any position
    // above 0, and the two at the right edge keep the track colour for any below 100. At 60 both
    // are present.
    EXPECT_EQ(position > 0, HasInk(*picture, CRect(channel.left + 1, channel.top + 1, channel.left + 3, channel.bottom - 1),
                                   t.SeekBarPlayed))
        << position;
    EXPECT_EQ(position < 100, HasInk(*picture, CRect(channel.right - 3, channel.top + 1, channel.right - 1,
                                                     channel.bottom - 1),
                                     t.ScrollTrack))
        << position;
    EXPECT_TRUE(HasInkNear(*picture, channel, t.Text, 60)) << position;  // the percentage
  }
}

// Setting the position from code sends no notification, so the test sends the host the WM_HSCROLL
// a trackbar would send its parent. The stored 42 differs from the default of 100, so a value
// never written would fail.
TEST_F(VolumeTest, ChangesReachTheSettings) {
  ApplyPalette(0, 2);
  Volume v;
  v.slider.SetPos(42);
  v.host.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 42), reinterpret_cast<LPARAM>(v.slider.m_hWnd));
  EXPECT_EQ(42, AppGetProfileInt(L"Settings", L"Volume", 100));
  // The focus goes back to the main window.
  CWnd* main = CWnd::FromHandle(v.host.m_hWnd);
  // The slider hands the focus it receives to the application's main window, so the host has to be
  // in that role before SetFocus.
  app.m_pMainWnd = main;
  v.slider.SetFocus();
  EXPECT_EQ(v.host.m_hWnd, ::GetFocus());
  // The application object outlives the host, so the pointer is cleared before the host is
  // destroyed.
  app.m_pMainWnd = nullptr;
}

}  // namespace

namespace {

using namespace qmv::theme_test;

// Tests of the two themed link controls, the static one and the SysLink one.
class ThemeLinkTest : public ThemeTest {};

// SS_RIGHT would put the text at the right end of the 250-pixel control. Finding ink at the left
// and none from 200 to 260 shows that the link ignores it, enabled or disabled.
TEST_F(ThemeLinkTest, ThemedLinksDrawFromTheTopLeftInTheirColour) {
  for (const Palette& palette : kPalettes) {
    ApplyPalette(palette.mode, palette.style);
    SCOPED_TRACE(palette.name);
    for (bool enabled : {true, false}) {
      Host host(300, 60);
      CQMVThemeStaticLink link(L"https://example.org");
      link.SubclassWindow(host.Add(L"Static", L"Visit the site", SS_RIGHT, 10, 10, 250, 30, 1));
      link.EnableWindow(enabled);
      auto picture = host.Capture();
      const COLORREF ink = enabled ? ThemeColors.LinkText : ThemeColors.ContentDisabledText;
      // The text starts at the control's top-left, whatever its alignment.
      EXPECT_TRUE(HasInkNear(*picture, CRect(10, 10, 60, 30), ink, 40)) << enabled;
      EXPECT_FALSE(HasInkNear(*picture, CRect(200, 10, 260, 40), ink, 40)) << enabled;
      link.UnsubclassWindow();
    }
  }
}

// LIS_DEFAULTCOLORS makes a SysLink item use the text colour of the device context instead of the
// system's link colour. The flag is read back from item 0, the only link in the text, and the
// state mask limits the answer to that bit.
TEST_F(ThemeLinkTest, LinkControlsTakeTheColoursOfTheirDc) {
  ApplyPalette(0, 2);
  Host host(300, 60);
  HWND syslink = host.Add(WC_LINK, L"Read the <a href=\"https://example.org\">manual</a>", 0, 10, 10, 250, 20, 1);
  CQMVThemeLinkCtrl link;
  link.SubclassWindow(syslink);
  LITEM item{};
  item.mask = LIF_ITEMINDEX | LIF_STATE;
  item.iLink = 0;
  item.stateMask = LIS_DEFAULTCOLORS;
  ASSERT_TRUE(link.GetItem(&item));
  EXPECT_EQ(static_cast<UINT>(LIS_DEFAULTCOLORS), item.state);
  link.UnsubclassWindow();
}

}  // namespace
