// Edits, combo boxes, list boxes and the themed scroll bars they share:
// geometry, hot and pressed parts followed from the mouse, and the pictures
// in each palette and DPI.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/winbase.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/user/InputInjector.h"
#include "platform/user/WindowCapture.h"
#include "platform/uxtheme/uxtheme.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeCombo.h"
#include "theme/ThemeEdit.h"
#include "theme/ThemeScrollBar.h"
#include "theme/ThemeSettings.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;
using qmv::platform::user::ClientPointToScreen;
using qmv::platform::user::MoveMouseTo;

// Builds native edits, combo boxes and list boxes in a Host, has ThemeChildControls wrap them, and
// compares their geometry, state and captured pixels with the active palette. The palette goes in
// before the controls are made, and the wrapping comes after they are added, because the host
// looks for its existing children. ScrollingList supplies the list box for most scroll bar tests;
// its wrapper is also the scroll bar renderer, which takes parts in window coordinates and mouse
// points in screen coordinates. ForEachLook repeats a picture test for the combinations of DPI and
// palette.
class ThemeInputTest : public ThemeTest {};

// A list box with a vertical bar, wrapped by the mix-in.
struct ScrollingList {
  // Declared before the list handle because the constructor adds the list to this window, and the
  // window has to live as long as the list is used.
  Host host{300, 300};
  HWND list;
  // Found through the permanent handle map and not owned here. It stays null when the list was not
  // wrapped.
  CQMVThemeListBox* wrapper = nullptr;
  ScrollingList(DWORD extra = 0) {
    // LBS_NOINTEGRALHEIGHT keeps the height at exactly 200. Without it the list would shrink to a
    // whole number of rows, and the fixed rectangles expected below would no longer fit.
    list = host.Add(L"ListBox", L"", WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | extra, 20, 20, 200, 200, 1);
    // A hundred rows are far more than 200 pixels can show, so the vertical bar has a range to
    // scroll.
    for (int i = 0; i < 100; ++i) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Track"));
    host.ThemeChildControls(&host, 0);
    wrapper = static_cast<CQMVThemeListBox*>(CWnd::FromHandlePermanent(list));
  }
  // A window point of the list as the packed screen point of a message.
  LPARAM At(POINT windowPoint) const {
    // The window rectangle is the base, not the client area, since scroll bar parts are measured
    // from the window's outer corner and include the border.
    RECT rect;
    GetWindowRect(list, &rect);
    return MAKELPARAM(rect.left + windowPoint.x, rect.top + windowPoint.y);
  }
};

TEST_F(ThemeInputTest, ScrollBarRectanglesAndParts) {
  ApplyPalette(0, 2);
  ScrollingList s;
  ASSERT_TRUE(s.wrapper);
  const int cx = GetSystemMetricsForDpi(SM_CXVSCROLL, 96);
  CRect bar;
  ASSERT_TRUE(GetScrollBarRect(s.list, true, bar));
  // A one-pixel border: the bar sits inside it at the right.
  EXPECT_EQ(CRect(200 - 1 - cx, 1, 199, 199), bar);
  // The list has no horizontal bar, so that lookup fails, and so does the size box, which needs
  // both bars to meet in a corner.
  CRect none;
  EXPECT_FALSE(GetScrollBarRect(s.list, false, none));
  EXPECT_FALSE(GetSizeBoxRect(s.list, none));

  struct Case {
    int min, max;
    UINT page;
    int pos;
    // The sign of thumbTop picks the branch below: 0 has the thumb worked out from the scroll
    // information, -1 expects none.
    int thumbTop, thumbLength;  // -1: no thumb
  } cases[] = {
      {0, 99, 10, 0, 0, 0},     // computed below from the track
      {0, 99, 10, 90, 0, 0},    // at the end
      {0, 99, 1, 0, 0, 0},      // the minimum length
      {0, 9, 20, 0, 0, 0},      // a page larger than the range: the whole track
      {-2000000000, 2000000000, 10, 0, -1, -1},  // a range beyond INT_MAX: no thumb
  };
  // The bar is 198 pixels high. If it is 17 wide, each arrow takes min(99, 17) = 17 and the track
  // is 198 - 34 = 164. The half-length limit matters for bars too short to hold two full arrows.
  const int length = bar.Height(), arrow = std::min(length / 2, bar.Width());
  const int track = length - 2 * arrow;
  for (const Case& c : cases) {
    // SIF_DISABLENOSCROLL keeps the bar in place when the page covers the whole range; otherwise
    // the fourth case would hide the bar that it measures.
    SCROLLINFO info{sizeof(info), SIF_ALL | SIF_DISABLENOSCROLL, c.min, c.max, c.page, c.pos, 0};
    SetScrollInfo(s.list, SB_VERT, &info, TRUE);
    // Read back because the system limits what was set: a page of 20 on the range 0 to 9 becomes
    // 10, and the expectations have to use the stored values.
    GetScrollInfo(s.list, SB_VERT, &info);
    SCOPED_TRACE(::testing::Message() << c.min << ".." << c.max << " page " << c.page << " pos " << info.nPos);
    const ScrollBarParts parts = ComputeScrollBarParts(s.list, true, bar);
    EXPECT_EQ(CRect(bar.left, bar.top, bar.right, bar.top + arrow), parts.firstArrow);
    EXPECT_EQ(CRect(bar.left, bar.bottom - arrow, bar.right, bar.bottom), parts.secondArrow);
    // Unsigned, because 2000000000 less -2000000000 is beyond an int and signed subtraction would
    // overflow. That case leaves the loop body before the result is used.
    const int range = static_cast<int>(static_cast<unsigned>(info.nMax) - static_cast<unsigned>(info.nMin));
    if (c.thumbTop < 0) {
      EXPECT_TRUE(parts.thumb.IsRectEmpty());
      // Without a thumb the whole track counts as the page before it.
      EXPECT_EQ(CRect(bar.left, bar.top + arrow, bar.right, bar.bottom - arrow), parts.pageBefore);
      continue;
    }
    int thumb = MulDiv(track, static_cast<int>(info.nPage), range + 1);
    // With a 164-pixel track and a minimum of 17, a page of 10 in 100 gives 16 and is raised to
    // 17, while a page as large as the range gives the full 164.
    thumb = std::min(std::max(thumb, cx), track);
    // This is the number of positions the thumb can travel: 99 - 10 + 1 = 90. Position 90 then
    // moves it by track - thumb, down to the second arrow. When the page fills the range the
    // divisor is 0 and the offset stays 0.
    const int divisor = range - static_cast<int>(info.nPage) + 1;
    const int offset = divisor > 0 ? MulDiv(track - thumb, info.nPos - info.nMin, divisor) : 0;
    EXPECT_EQ(CRect(bar.left, bar.top + arrow + offset, bar.right, bar.top + arrow + offset + thumb), parts.thumb);
    EXPECT_GE(parts.thumb.Height(), cx);
    EXPECT_LE(parts.thumb.Height(), track);
    // The three middle parts have to join without a gap or an overlap, so that each point of the
    // track belongs to one part.
    EXPECT_EQ(parts.thumb.top, parts.pageBefore.bottom);
    EXPECT_EQ(parts.thumb.bottom, parts.pageAfter.top);
    EXPECT_EQ(bar.bottom - arrow, parts.pageAfter.bottom);
  }
}

TEST_F(ThemeInputTest, AShortTrackHasNoThumb) {
  ApplyPalette(0, 2);
  Host host(200, 200);
  // No border here, so the whole height of 45 belongs to the bar.
  HWND list = host.Add(L"ListBox", L"", WS_VSCROLL | LBS_NOINTEGRALHEIGHT, 0, 0, 100, 45, 1);
  for (int i = 0; i < 50; ++i) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"x"));
  host.ThemeChildControls(&host, 0);
  CRect bar;
  ASSERT_TRUE(GetScrollBarRect(list, true, bar));
  const int cx = GetSystemMetricsForDpi(SM_CXVSCROLL, 96);
  // Checks the premise of the test against the real metrics: with a 17-pixel bar the track is 45 -
  // 34 = 11, less than the smallest thumb.
  ASSERT_LE(bar.Height() - 2 * std::min(bar.Height() / 2, bar.Width()), cx);
  const ScrollBarParts parts = ComputeScrollBarParts(list, true, bar);
  EXPECT_TRUE(parts.thumb.IsRectEmpty());
  EXPECT_TRUE(parts.pageAfter.IsRectEmpty());
}

TEST_F(ThemeInputTest, HotAndPressedPartsFollowTheMouse) {
  ApplyPalette(0, 2);
  ScrollingList s;
  // Row 40 puts the thumb away from both ends, so the page parts before and after it have an area
  // whose centre the mouse can hit.
  SendMessageW(s.list, LB_SETTOPINDEX, 40, 0);
  CRect bar;
  ASSERT_TRUE(GetScrollBarRect(s.list, true, bar));
  const ScrollBarParts parts = ComputeScrollBarParts(s.list, true, bar);
  auto centre = [](const CRect& r) { return POINT{r.CenterPoint().x, r.CenterPoint().y}; };
  CQMVThemeScrollBarRenderer& r = *s.wrapper;
  // Goes straight to the renderer. The same press sent to the window could start the system's own
  // scroll loop, which holds the thread until the button is released.
  auto send = [&](UINT message, POINT point) { r.HandleNcMouseMessage(s.list, message, HTVSCROLL, s.At(point)); };

  // The steps are one sequence: each starts from the state the step before it left, so they cannot
  // be reordered or run singly.
  struct Step {
    UINT message;
    const CRect* over;
    UINT hot, pressed;
    // hooked is true from the press to the release, the span in which this renderer has to be the
    // current one.
    bool dragging, hooked;
  } steps[] = {
      {WM_NCMOUSEMOVE, &parts.thumb, kScrollThumb, 0, false, false},
      {WM_NCMOUSEMOVE, &parts.firstArrow, kScrollFirstArrow, 0, false, false},
      {WM_NCMOUSEMOVE, &parts.pageAfter, kScrollPageAfter, 0, false, false},
      // Pressing an arrow: other parts do not become hot while it is held.
      {WM_NCMOUSEMOVE, &parts.secondArrow, kScrollSecondArrow, 0, false, false},
      {WM_NCLBUTTONDOWN, &parts.secondArrow, kScrollSecondArrow, kScrollSecondArrow, false, true},
      {WM_NCMOUSEMOVE, &parts.thumb, kScrollNone, kScrollSecondArrow, false, true},
      {WM_NCMOUSEMOVE, &parts.secondArrow, kScrollSecondArrow, kScrollSecondArrow, false, true},
      {WM_NCLBUTTONUP, &parts.secondArrow, kScrollSecondArrow, 0, false, false},
      // Dragging the thumb: every part under the mouse becomes hot in turn.
      {WM_NCMOUSEMOVE, &parts.thumb, kScrollThumb, 0, false, false},
      {WM_NCLBUTTONDOWN, &parts.thumb, kScrollThumb, kScrollThumb, true, true},
      {WM_NCMOUSEMOVE, &parts.firstArrow, kScrollFirstArrow, kScrollThumb, true, true},
      {WM_NCMOUSEMOVE, &parts.pageBefore, kScrollPageBefore, kScrollThumb, true, true},
      {WM_NCLBUTTONUP, &parts.pageBefore, kScrollPageBefore, 0, false, false},
  };
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << "step " << index++);
    send(step.message, centre(*step.over));
    EXPECT_EQ(step.hot, r.Vertical().hotPart);
    EXPECT_EQ(step.pressed, r.Vertical().pressedPart);
    EXPECT_EQ(step.dragging, r.Vertical().dragging);
    EXPECT_EQ(step.hooked, CQMVThemeScrollBarRenderer::Current() == &r);
  }
  // Outside the bar nothing is hot.
  send(WM_NCMOUSEMOVE, POINT{5, 5});
  // The point (5, 5) lies in the list's content, so the move has to clear the hot part left by the
  // last step.
  EXPECT_EQ(kScrollNone, r.Vertical().hotPart);

  // The leave that the scroll loop sends on entry keeps the hot part; the next clears it.
  send(WM_NCMOUSEMOVE, centre(parts.thumb));
  // A press made with the mouse already over the thumb, so the leave that follows meets a hot part
  // worth keeping.
  send(WM_NCLBUTTONDOWN, centre(parts.thumb));
  send(WM_NCMOUSELEAVE, POINT{0, 0});
  EXPECT_EQ(kScrollThumb, r.Vertical().hotPart);
  send(WM_NCLBUTTONUP, centre(parts.thumb));
  send(WM_NCMOUSELEAVE, POINT{0, 0});
  EXPECT_EQ(kScrollNone, r.Vertical().hotPart);
}

TEST_F(ThemeInputTest, TheMouseHookFollowsTheLoopWhileABarIsPressed) {
  ApplyPalette(0, 2);
  {
  // The inner block ends the list's life before the last check, which asks what remains after the
  // wrappers have been destroyed.
  ScrollingList s;
  SendMessageW(s.list, LB_SETTOPINDEX, 40, 0);
  CRect bar;
  ASSERT_TRUE(GetScrollBarRect(s.list, true, bar));
  const ScrollBarParts parts = ComputeScrollBarParts(s.list, true, bar);
  // This reference is read again after the list window is gone, so the wrapper object has to
  // survive its window until the host goes.
  CQMVThemeScrollBarRenderer& r = *s.wrapper;
  const POINT thumb{parts.thumb.CenterPoint().x, parts.thumb.CenterPoint().y};
  r.HandleNcMouseMessage(s.list, WM_NCMOUSEMOVE, HTVSCROLL, s.At(thumb));
  r.HandleNcMouseMessage(s.list, WM_NCLBUTTONDOWN, HTVSCROLL, s.At(thumb));
  ASSERT_EQ(&r, CQMVThemeScrollBarRenderer::Current());
  // Plain mouse moves on the thread reach the renderer through the hook.
  RECT window;
  // Taken while the window exists; the later move uses the same coordinates after it has been
  // destroyed.
  GetWindowRect(s.list, &window);
  MoveMouseTo(POINT{window.left + parts.firstArrow.CenterPoint().x, window.top + parts.firstArrow.CenterPoint().y});
  Pump();
  EXPECT_EQ(kScrollFirstArrow, r.Vertical().hotPart);
  // The press is still in force. The move changes the hot part, but must not end the drag.
  EXPECT_TRUE(r.Vertical().dragging);
  // A tracked window that is gone is ignored by the hook.
  DestroyWindow(s.list);
  MoveMouseTo(POINT{window.left + 5, window.top + 5});
  Pump();
  // (5, 5) lies outside the bar, so a hook that still handled the move would have set the hot part
  // to none.
  EXPECT_EQ(kScrollFirstArrow, r.Vertical().hotPart);
  }
  // The dialog's wrappers went with it: no current renderer is left behind.
  EXPECT_EQ(nullptr, CQMVThemeScrollBarRenderer::Current());
}

TEST_F(ThemeInputTest, ScrollBarsPaintFlatInThePaletteAndStayOutOfTheClip) {
  for (const Palette& palette : kPalettes) {
    ApplyPalette(palette.mode, palette.style);
    SCOPED_TRACE(palette.name);
    ScrollingList s;
    SendMessageW(s.list, LB_SETTOPINDEX, 40, 0);
    CRect bar;
    ASSERT_TRUE(GetScrollBarRect(s.list, true, bar));
    const ScrollBarParts parts = ComputeScrollBarParts(s.list, true, bar);
    CQMVThemeScrollBarRenderer& r = *s.wrapper;
    // Makes the first arrow hot, so that one picture shows a hot arrow, a normal arrow and a
    // normal thumb together.
    r.HandleNcMouseMessage(s.list, WM_NCMOUSEMOVE, HTVSCROLL,
                           s.At(POINT{parts.firstArrow.CenterPoint().x, parts.firstArrow.CenterPoint().y}));
    // Lets the host paint itself first, before the list's device context is drawn on by hand
    // below.
    s.host.Capture();
    // A window context covers the border and the bar and has its origin at the outer corner, the
    // same coordinates as the parts.
    HDC dc = GetWindowDC(s.list);
    const CRect all(0, 0, 200, 200);
    ScrollBarPaintResult result = r.PaintScrollBars(dc, s.list, all, true);
    EXPECT_TRUE(result.painted);
    EXPECT_FALSE(result.clipFailed);
    // The bar is out of the clip now: a fill over everything leaves it.
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    DeleteObject(red);
    // Puts back the clip that PaintScrollBars changed; a null region removes the clip altogether.
    // The context keeps a copy, so the caller can and must delete the saved region.
    SelectClipRgn(dc, result.savedClip);
    if (result.savedClip) DeleteObject(result.savedClip);
    ReleaseDC(s.list, dc);
    auto picture = qmv::platform::user::CaptureWindow(s.list, false);
    ASSERT_TRUE(picture);
    SavePng(*picture, std::string("scrollbar-") + palette.name + ".png");
    const ThemeColorTable& t = ThemeColors;
    EXPECT_EQ(Px(t.ScrollThumb), Pixel(*picture, parts.thumb.CenterPoint().x, parts.thumb.CenterPoint().y));
    // The thumb is drawn narrower than the rectangle that takes the mouse, so its leftmost column
    // still shows the track.
    EXPECT_EQ(Px(t.ScrollTrack), Pixel(*picture, parts.thumb.left, parts.thumb.CenterPoint().y));  // inset
    EXPECT_EQ(Px(t.ScrollArrowHotBackground), Pixel(*picture, parts.firstArrow.left + 1, parts.firstArrow.top + 1));
    EXPECT_TRUE(HasInk(*picture, parts.firstArrow, t.ScrollArrowGlyph));
    EXPECT_EQ(Px(t.ScrollTrack), Pixel(*picture, parts.secondArrow.left + 1, parts.secondArrow.top + 1));
    // Pixel gives red in the high byte, unlike a COLORREF, so RGB(255, 0, 0) reads as 0xFF0000
    // here. Px turns the table colours into the same order.
    EXPECT_EQ(0xFF0000u, Pixel(*picture, 50, 50));  // the rest took the fill

  }
}

TEST_F(ThemeInputTest, TheWindowManagersOwnBarPaintingComesOutFlatForThemedControls) {
  struct Case {
    const char* what;
    bool themedDrawing;
    bool wrapped;
    bool flat;
  } cases[] = {
      {"a themed list", true, true, true},
      {"a plain list beside it", true, false, false},
      {"a themed list with themed drawing off", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ApplyPalette(0, 2);
    Host host(300, 300);
    HWND list = host.Add(L"ListBox", L"", WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT, 20, 20, 200, 200, 1);
    for (int i = 0; i < 100; ++i) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Track"));
    if (c.wrapped) host.ThemeChildControls(&host, 0);
    // Switched off after the wrapping, so the list still has its wrapper and the setting alone has
    // to keep the flat painting away.
    if (!c.themedDrawing) ThemeApp().modernTheme = 0;
    // The owner lookup decides which painting is used, so it has to agree with the colour found in
    // the picture further down.
    EXPECT_EQ(ScrollBarOwner(list) != nullptr, c.flat);
    CRect bar;
    // The lookup may fail for the unwrapped list, whose bar is worked out below; for a wrapped one
    // a failure ends the test.
    ASSERT_TRUE(GetScrollBarRect(list, true, bar) || !c.wrapped);
    if (!c.wrapped) {
      // The bar's place as the window manager lays it out: the right edge
      // inside the border.
      CRect window;
      GetWindowRect(list, &window);
      // With a one-pixel border and a 17-pixel bar in the 200-pixel list, the bar runs from 200 -
      // 1 - 17 = 182 to 199.
      const int inset = GetNonClientOffset(list).x;
      bar = CRect(window.Width() - inset - GetSystemMetrics(SM_CXVSCROLL), inset, window.Width() - inset,
                  window.Height() - inset);
    }
    // A scroll-information change repaints the bar through the window
    // manager, the way the system redraws it after scrolling.
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    // With SIF_POS alone the range and the page keep the values the list box gave them.
    info.fMask = SIF_POS;
    info.nPos = 30;
    SetScrollInfo(list, SB_VERT, &info, TRUE);
    auto picture = qmv::platform::user::CaptureWindow(list, false);
    ASSERT_TRUE(picture);
    const ScrollBarParts parts = ComputeScrollBarParts(list, true, bar);
    // The thumb in the palette's colour, not the visual style's dark one.
    const CPoint thumb = parts.thumb.CenterPoint();
    // Compared with the flag in both directions: the two lists that are not flat fail if the
    // palette's colour turns up on their thumb.
    EXPECT_EQ(Pixel(*picture, thumb.x, thumb.y) == Px(ThemeColors.ScrollThumb), c.flat)
        << std::hex << Pixel(*picture, thumb.x, thumb.y);
    if (c.flat) SavePng(*picture, "scrollbar-window-manager.png");
  }
}

TEST_F(ThemeInputTest, ScrollArrowsAreChevronsOfTheirDpiSize) {
  struct Case {
    int dpi, lines, half;
  } cases[] = {{96, 3, 3}, {120, 3, 4}, {144, 4, 5}, {192, 4, 5}};
  // The expected sizes follow from half and lines: at 96 DPI the chevron is 2 * 3 + 1 = 7 pixels
  // across and 3 + 3 = 6 along, at 192 DPI it is 11 and 9.
  for (const Case& c : cases) {
    for (int direction = 0; direction < 4; ++direction) {
      SCOPED_TRACE(::testing::Message() << c.dpi << " direction " << direction);
      CClientDC screen(nullptr);
      CDC dc;
      dc.CreateCompatibleDC(&screen);
      CBitmap bitmap;
      // Made compatible with the screen and not with the memory context, which starts with a
      // monochrome bitmap and would give one as well.
      bitmap.CreateCompatibleBitmap(&screen, 40, 40);
      CBitmap* old = dc.SelectObject(&bitmap);
      dc.FillSolidRect(0, 0, 40, 40, RGB(0, 0, 0));
      DrawScrollArrow(dc.GetSafeHdc(), RGB(255, 255, 255), CRect(0, 0, 40, 40), direction, c.dpi);
      // The ink's bounding box: the chevron's depth plus its repetitions, and twice its half-size across.
      CRect ink(40, 40, -1, -1);
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
          if (dc.GetPixel(x, y) == RGB(255, 255, 255)) ink.UnionRect(&ink, CRect(x, y, x + 1, y + 1));
      // The bitmap has to leave the context before either is destroyed, and after the pixels have
      // been read through it.
      dc.SelectObject(old);
      // Directions 0 and 1 point sideways, so their depth is the width of the box; for 2 and 3 it
      // is the height.
      const bool horizontal = direction < 2;
      const int across = horizontal ? ink.Height() : ink.Width();
      const int along = horizontal ? ink.Width() : ink.Height();
      // Within the pixel the line ends may keep or drop.
      EXPECT_NEAR(2 * c.half + 1, across, 2);
      EXPECT_NEAR(c.half + c.lines, along, 1);
      // Centred: equal margins within two pixels.
      EXPECT_LE(std::abs(ink.left - (40 - ink.right)), 2);
      // The right and bottom edges lie one past the last ink pixel, so 40 less the edge is the
      // free margin: ink from 17 to 23 leaves 17 on both sides.
      EXPECT_LE(std::abs(ink.top - (40 - ink.bottom)), 2);
    }
  }
}

TEST_F(ThemeInputTest, EditsInEveryPaletteAndDpi) {
  ForEachLook([&](int dpi, const Palette& palette) {
    // Scales the layout for 96 DPI to the current one: a height of 24 becomes 36 at 144 and 48 at
    // 192.
    auto S = [dpi](int v) { return MulDiv(v, dpi, 96); };
    Host host(S(260), S(160));
    HWND edit = host.Add(L"Edit", L"Subtitle delay", WS_BORDER | ES_AUTOHSCROLL, S(10), S(10), S(200), S(24), 1);
    HWND plain = host.Add(L"Edit", L"No border", ES_AUTOHSCROLL, S(10), S(50), S(200), S(24), 2);
    HWND lines = host.Add(L"Edit", L"One\r\nTwo\r\nThree\r\nFour\r\nFive\r\nSix\r\nSeven\r\nEight",
                          WS_BORDER | WS_VSCROLL | ES_MULTILINE, S(10), S(84), S(200), S(60), 3);
    host.ThemeChildControls(&host, 0);
    auto picture = host.Capture();
    ASSERT_TRUE(picture);
    SavePng(*picture, std::string("edit-") + palette.name + "-" + std::to_string(dpi) + ".png");
    const ThemeColorTable& t = ThemeColors;
    const CRect box = host.ChildRect(edit);
    EXPECT_TRUE(RingIs(*picture, box, t.EditBorder));
    // The formatting rectangle is inset by 2: the text starts clear of the border.
    RECT format{};
    SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    RECT client;
    GetClientRect(edit, &client);
    // Compared with the client area and not with the window, so the inset of 2 comes on top of
    // whatever the border takes.
    EXPECT_EQ(client.left + 2, format.left);
    EXPECT_EQ(client.top + 2, format.top);
    EXPECT_TRUE(HasInk(*picture, box, t.Text));
    // The wrapper also sets the visual style's name, which has to follow the palette between the
    // dark and the light Explorer style.
    auto names = qmv::platform::uxtheme::GetWindowThemeNames(edit);
    ASSERT_TRUE(names.set);
    EXPECT_EQ(std::wstring(IsThemeModeDark() ? L"DarkMode_Explorer" : L"Explorer"), names.appName);
    // No border style: no frame.
    const CRect open = host.ChildRect(plain);
    EXPECT_FALSE(RingIs(*picture, open, t.EditBorder));
    // With a scroll bar: the control border left of the bar (the bar
    // itself is drawn by the system until the drawing hooks paint it).
    const CRect scrolling = host.ChildRect(lines);
    CRect bar;
    ASSERT_TRUE(GetScrollBarRect(lines, true, bar));
    EXPECT_TRUE(AreaIs(*picture, CRect(scrolling.left, scrolling.top, scrolling.left + 1, scrolling.bottom),
                       t.ControlBorder));
    // The bar is measured from the edit's own corner, so the edit's left is added to get picture
    // coordinates. The top line is checked as far as the bar and no further.
    EXPECT_TRUE(AreaIs(*picture, CRect(scrolling.left, scrolling.top, scrolling.left + bar.left, scrolling.top + 1),
                       t.ControlBorder));
  });
}

TEST_F(ThemeInputTest, MonospaceFontsAndInlineEdits) {
  struct Case {
    int dpi;
    // The heights are those of a 10-point font: 10 * 96 / 72 = 13.3 gives 13, 144 DPI gives 20,
    // and 192 DPI gives 26.7, rounded to 27.
    LONG height;
  } cases[] = {{96, -13}, {144, -20}, {192, -27}};
  for (const Case& c : cases) {
    UseMonitorDpi(c.dpi);
    ApplyPalette(0, 2);
    Host host(200, 100);
    CQMVThemeEdit edit;
    edit.SubclassWindow(host.Add(L"Edit", L"", WS_BORDER, 0, 0, 100, 20, 1));
    CreateMonospaceFont(&edit, nullptr);
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(edit.SendMessage(WM_GETFONT)), sizeof(font), &font);
    EXPECT_EQ(c.height, font.lfHeight) << c.dpi;
    EXPECT_STREQ(L"Consolas", font.lfFaceName);
    EXPECT_EQ(CLEARTYPE_QUALITY, font.lfQuality);
    // Without the modern theme the fallback is set.
    ThemeApp().modernTheme = 0;
    CFont fallback;
    fallback.CreatePointFont(90, L"DejaVu Sans");
    CreateMonospaceFont(&edit, &fallback);
    // The edit holds the very handle of the fallback and no copy, so a caller has to keep that
    // font alive for as long as the edit uses it.
    EXPECT_EQ(reinterpret_cast<LRESULT>(fallback.GetSafeHandle()), edit.SendMessage(WM_GETFONT));
    // The wrapper is destroyed before the host, so the window gets its own procedure back while
    // both still exist.
    edit.UnsubclassWindow();
  }

  UseMonitorDpi(96);
  ApplyPalette(0, 2);
  Host host(400, 100);
  CQMVThemeInlineEdit inline_;
  // The brush is made before the edit is wrapped and painted, because it fills the ring inside the
  // border that is checked below.
  inline_.m_background.CreateSolidBrush(ThemeColors.ContentBackground);
  inline_.SubclassWindow(host.Add(L"Edit", L"Row", 0, 30, 10, 200, 22, 1));
  inline_.m_lockPosition = true;
  inline_.m_lockedLeft = 30;
  inline_.m_maxWidth = 120;
  // The request is corrected in two places: left goes from 60 back to the locked 30 and the width
  // from 200 to the limit of 120, so right is 150. The top of 40 and the height of 22 pass
  // unchanged.
  inline_.MoveWindow(60, 40, 200, 22);
  EXPECT_EQ(CRect(30, 40, 150, 62), host.ChildRect(inline_.m_hWnd));
  auto picture = host.Capture();
  const CRect rect = host.ChildRect(inline_.m_hWnd);
  EXPECT_TRUE(RingIs(*picture, rect, ThemeColors.InlineEditBorder));
  // The frame has two rings: the border colour outside and one pixel of background inside it,
  // which keeps the text off the border.
  CRect inner = rect;
  inner.DeflateRect(1, 1);
  EXPECT_TRUE(RingIs(*picture, inner, ThemeColors.ContentBackground));
  EXPECT_TRUE(HasInk(*picture, rect, ThemeColors.Text));
  // The wheel scrolls nothing.
  EXPECT_EQ(TRUE, inline_.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0));
  inline_.UnsubclassWindow();
}

TEST_F(ThemeInputTest, ComboBoxesInEveryPaletteAndDpi) {
  ForEachLook([&](int dpi, const Palette& palette) {
    auto S = [dpi](int v) { return MulDiv(v, dpi, 96); };
    Host host(S(260), S(160));
    // For a combo box the height given here includes the dropped list; the closed field, which
    // ChildRect returns, is much lower.
    HWND list = host.Add(L"ComboBox", L"", CBS_DROPDOWNLIST, S(10), S(10), S(200), S(200), 1);
    HWND editable = host.Add(L"ComboBox", L"", CBS_DROPDOWN, S(10), S(50), S(200), S(200), 2);
    HWND dimmed = host.Add(L"ComboBox", L"", CBS_DROPDOWNLIST, S(10), S(90), S(200), S(200), 3);
    for (HWND combo : {list, editable, dimmed}) {
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Stereo"));
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Surround"));
    }
    host.ThemeChildControls(&host, 0);
    SendMessageW(list, CB_SETCURSEL, 0, 0);
    SendMessageW(editable, CB_SETCURSEL, 1, 0);
    SendMessageW(dimmed, CB_SETCURSEL, 0, 0);
    EnableWindow(dimmed, FALSE);
    auto picture = host.Capture();
    ASSERT_TRUE(picture);
    SavePng(*picture, std::string("combo-") + palette.name + "-" + std::to_string(dpi) + ".png");
    const ThemeColorTable& t = ThemeColors;
    // The two styles take the outline from different entries of the colour table, so the expected
    // border has to be chosen by style.
    const COLORREF border = ThemeStyleWindows11 ? t.ButtonOuterBorder : t.ButtonBorder;
    for (HWND combo : {list, dimmed}) {
      const CRect rect = host.ChildRect(combo);
      EXPECT_TRUE(RingIs(*picture, rect, border));
      EXPECT_EQ(Px(t.ButtonFill), Pixel(*picture, rect.left + 1, rect.top + 1));
      COMBOBOXINFO info{};
      info.cbSize = sizeof(info);
      GetComboBoxInfo(combo, &info);
      CRect button(info.rcButton);
      // rcButton counts from the combo's own corner; adding the field's corner turns it into
      // picture coordinates.
      button.OffsetRect(rect.TopLeft());
      const bool enabled = combo == list;
      // The search stops at the button, so that the arrow cannot pass for text of the selected
      // item.
      EXPECT_TRUE(HasInk(*picture, CRect(rect.left, rect.top, button.left, rect.bottom),
                         enabled ? t.Text : t.DisabledText));
      EXPECT_TRUE(HasInkNear(*picture, button, enabled ? t.ComboArrow : t.ComboArrowDisabled, 16));
    }
    // The editable one: its button on the face colour, a line before it,
    // the edit part themed.
    const CRect rect = host.ChildRect(editable);
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    GetComboBoxInfo(editable, &info);
    CRect button(info.rcButton);
    button.OffsetRect(rect.TopLeft());
    EXPECT_EQ(Px(t.ButtonFill), Pixel(*picture, button.left + 1, button.top + 1));
    // One pixel left of the button is the dividing line, in the same colour as the outline.
    EXPECT_EQ(Px(border), Pixel(*picture, button.left - 1, button.CenterPoint().y));
    // The inner edit was made by the combo box and not added by the test, so a wrapper on it shows
    // that theming reaches the combo's own parts.
    EXPECT_EQ("CQMVThemeEdit",
              std::string(CWnd::FromHandlePermanent(info.hwndItem)->GetRuntimeClass()->m_lpszClassName));
    // The dropped list is a separate window, so its style name has to be set apart from that of
    // the field.
    auto names = qmv::platform::uxtheme::GetWindowThemeNames(info.hwndList);
    ASSERT_TRUE(names.set);
    EXPECT_EQ(std::wstring(IsThemeModeDark() ? L"DarkMode_Explorer" : L"Explorer"), names.appName);
  });
}

TEST_F(ThemeInputTest, ComboHotAreasAndArrowSizes) {
  ApplyPalette(0, 2);
  Host host(300, 120);
  HWND list = host.Add(L"ComboBox", L"", CBS_DROPDOWNLIST, 10, 10, 200, 200, 1);
  HWND editable = host.Add(L"ComboBox", L"", CBS_DROPDOWN, 10, 60, 200, 200, 2);
  host.ThemeChildControls(&host, 0);
  auto* listWrapper = static_cast<CQMVThemeComboBox*>(CWnd::FromHandlePermanent(list));
  auto* editWrapper = static_cast<CQMVThemeComboBox*>(CWnd::FromHandlePermanent(editable));
  COMBOBOXINFO info{};
  info.cbSize = sizeof(info);
  GetComboBoxInfo(editable, &info);
  struct Case {
    HWND combo;
    // Client coordinates of the window named in combo; the last case uses the host itself to place
    // the mouse away from both boxes.
    POINT at;
    bool listHot, editHot;
  } cases[] = {
      {list, {20, 5}, true, false},  // anywhere on a drop-down list
      {editable, {info.rcButton.left + 2, 5}, false, true},
      {editable, {info.rcItem.left + 2, 5}, false, false},  // over the edit part
      {host.m_hWnd, {250, 110}, false, false},
  };
  for (const Case& c : cases) {
    MoveMouseTo(ClientPointToScreen(c.combo, c.at.x, c.at.y));
    // The wrappers learn of the move from messages, so these have to be handled before the hot
    // flags are read. Both flags are checked in each case, which also shows that the box just left
    // has cooled down.
    Pump();
    EXPECT_EQ(c.listHot, listWrapper->m_hot);
    EXPECT_EQ(c.editHot, editWrapper->m_hot);
  }
  // The hot face while the mouse is over the list.
  MoveMouseTo(ClientPointToScreen(list, 20, 5));
  auto picture = host.Capture();
  const CRect rect = host.ChildRect(list);
  EXPECT_EQ(Px(ThemeColors.ButtonFillHot), Pixel(*picture, rect.left + 1, rect.top + 1));

  // The chevron: 2s + 1 wide and s + 1 high in whole pixels of ink.
  struct Arrow {
    int dpi, width, height;
  } arrows[] = {{96, 8, 5}, {120, 9, 5}, {144, 11, 6}, {192, 13, 7}};
  for (const Arrow& a : arrows) {
    UseMonitorDpi(a.dpi);
    // Created after the DPI was changed, because DrawComboArrow gets a window and no DPI value.
    Host canvasHost(60, 60);
    CClientDC screen(&canvasHost);
    CDC dc;
    dc.CreateCompatibleDC(&screen);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(&screen, 40, 40);
    CBitmap* old = dc.SelectObject(&bitmap);
    dc.FillSolidRect(0, 0, 40, 40, RGB(0, 0, 0));
    DrawComboArrow(canvasHost.m_hWnd, &dc, RGB(255, 255, 255), CRect(0, 0, 40, 40));
    CRect ink(40, 40, -1, -1);
    // Here a pixel counts as soon as it is not black, so half-covered edge pixels widen the box.
    // The scroll arrow test counts pure white alone.
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x)
        if (dc.GetPixel(x, y) != RGB(0, 0, 0)) ink.UnionRect(&ink, CRect(x, y, x + 1, y + 1));
    dc.SelectObject(old);
    EXPECT_NEAR(a.width, ink.Width(), 1) << a.dpi;
    EXPECT_NEAR(a.height, ink.Height(), 1) << a.dpi;
  }
}

TEST_F(ThemeInputTest, ComboSelectionRepaintsAtOnce) {
  for (int mode : {0, 1}) {
    ApplyPalette(mode, 1);  // style 1 light is the native combo
    SCOPED_TRACE(mode);
    Host host(300, 120);
    HWND combo = host.Add(L"ComboBox", L"", CBS_DROPDOWNLIST, 10, 10, 200, 200, 1);
    const wchar_t* items[] = {L"A", L"B", L"C"};
    // Two entries share the value 9, so the search further down has to decide between them. The
    // list is not sorted, so the indices used for setting the data match the order of adding.
    const DWORD_PTR data[] = {7, 9, 9};
    for (int i = 0; i < 3; ++i) {
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(items[i]));
      SendMessageW(combo, CB_SETITEMDATA, i, static_cast<LPARAM>(data[i]));
    }
    host.ThemeChildControls(&host, 0);
    auto* wrapper = static_cast<CQMVThemeComboBox*>(CWnd::FromHandlePermanent(combo));
    ASSERT_TRUE(wrapper);
    // Paints whatever is still pending, so that the update region read below can come from
    // SetCurSel alone.
    host.Capture();
    EXPECT_EQ(0, wrapper->SetCurSel(0));
    RECT update;
    EXPECT_FALSE(GetUpdateRect(combo, &update, FALSE));  // painted at once
    InvalidateRect(combo, nullptr, FALSE);
    UpdateWindow(combo);
    // The same index again: returned, nothing repainted.
    InvalidateRect(combo, nullptr, FALSE);
    EXPECT_EQ(0, wrapper->SetCurSel(0));
    // The invalid area is a marker: a repaint by SetCurSel would have validated it, so finding it
    // still there proves that nothing was painted.
    EXPECT_TRUE(GetUpdateRect(combo, &update, FALSE));
    UpdateWindow(combo);
    wrapper->SelectByItemData(9);
    EXPECT_EQ(1, SendMessageW(combo, CB_GETCURSEL, 0, 0));  // the first of two
    wrapper->SelectByItemData(42);
    // No entry holds 42, so the selection stays at 1 and is not cleared.
    EXPECT_EQ(1, SendMessageW(combo, CB_GETCURSEL, 0, 0));
  }
}

// Three lists side by side, one disabled: the focus cue and the field's
// highlight go with the focus, and the one left looks as it did before it
// had the focus.
TEST_F(ThemeInputTest, AComboLosingTheFocusDropsItsCue) {
  for (const auto& [style, kind] : {std::pair{1, CBS_DROPDOWNLIST}, std::pair{2, CBS_DROPDOWNLIST},
                                    std::pair{1, CBS_DROPDOWN}, std::pair{2, CBS_DROPDOWN}}) {
    ApplyPalette(0, style);
    SCOPED_TRACE(style);
    SCOPED_TRACE(kind == CBS_DROPDOWN ? "editable" : "list");
    Host host(400, 60);
    HWND combos[3];
    for (int i = 0; i < 3; ++i) {
      // A step of 130 with a width of 120 leaves a gap of 10, so the areas compared for the three
      // boxes do not overlap.
      combos[i] = host.Add(L"ComboBox", L"", kind | WS_TABSTOP, 10 + 130 * i, 10, 120, 200, 1 + i);
      for (const wchar_t* t : {L"Stereo", L"Mono"}) SendMessageW(combos[i], CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
      SendMessageW(combos[i], CB_SETCURSEL, 0, 0);
    }
    EnableWindow(combos[2], FALSE);
    host.ThemeChildControls(&host, 0);
    // The reference picture, taken before any of the boxes has had the focus.
    const auto before = host.Capture();
    // Exact comparison within the closed field of one box: a single differing pixel is enough to
    // return false.
    const auto same = [&](const qmv::platform::gdi::Surface& a, const qmv::platform::gdi::Surface& b, HWND combo) {
      const CRect r = host.ChildRect(combo);
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
          if (Pixel(a, x, y) != Pixel(b, x, y)) return false;
      return true;
    };
    ::SetFocus(combos[0]);
    const auto focused = host.Capture();
    EXPECT_FALSE(same(*before, *focused, combos[0]));  // the cue shows
    ::SetFocus(combos[1]);
    const auto moved = host.Capture();
    EXPECT_TRUE(same(*before, *moved, combos[0]));
    EXPECT_FALSE(same(*before, *moved, combos[1]));
    // The disabled box takes no part in the moves of the focus, so its picture has to stay the
    // same throughout.
    EXPECT_TRUE(same(*before, *moved, combos[2]));
    ::SetFocus(host.m_hWnd);
    // The focus now rests on the host, so all three boxes have to match the reference again,
    // including the one that held it last.
    const auto left = host.Capture();
    for (HWND combo : combos) EXPECT_TRUE(same(*before, *left, combo));
  }
}

TEST_F(ThemeInputTest, OwnerDrawnListItemsAreFlat) {
  for (const Palette& palette : kPalettes) {
    ApplyPalette(palette.mode, palette.style);
    SCOPED_TRACE(palette.name);
    Host host(240, 120);
    // With LBS_HASSTRINGS the owner-drawn list stores the texts itself, so the drawing code can
    // ask for them by index.
    HWND list = host.Add(L"ListBox", L"", LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT, 10, 10, 200,
                         100, 1);
    for (const wchar_t* text : {L"&First", L"Second", L"Third"})
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    host.ThemeChildControls(&host, 0);
    SendMessageW(list, LB_SETCURSEL, 1, 0);
    auto picture = host.Capture();
    SavePng(*picture, std::string("listbox-") + palette.name + ".png");
    RECT item0, item1;
    SendMessageW(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item0));
    SendMessageW(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item1));
    const CRect origin = host.ChildRect(list);
    CRect first(item0), second(item1);
    // Item rectangles count from the client corner. The list has no border, so that is also its
    // window corner, and its place in the host is all that has to be added.
    first.OffsetRect(origin.TopLeft());
    second.OffsetRect(origin.TopLeft());
    EXPECT_EQ(Px(ThemeColors.ContentBackground), Pixel(*picture, first.left, first.top));
    // The corner pixel lies left of the text, so it shows the plain fill of the selected row.
    EXPECT_EQ(Px(ThemeColors.SelectedBackground), Pixel(*picture, second.left, second.top));
    // Text 3 pixels in, in the text colour on both.
    EXPECT_FALSE(HasInk(*picture, CRect(first.left, first.top, first.left + 3, first.bottom), ThemeColors.Text));
    EXPECT_TRUE(HasInk(*picture, first, ThemeColors.Text));
    EXPECT_TRUE(HasInk(*picture, second, ThemeColors.Text));
  }
}

}  // namespace
