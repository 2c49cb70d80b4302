// Progress bars, sliders, spin buttons, tooltips and trees: pictures in each
// palette and DPI, the balance slider's wheel, hot and pressed looks, and the
// tooltips' sizes.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/winbase.h"
#include "platform/user/InputInjector.h"
#include "platform/user/WindowCapture.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeDraw.h"
#include "theme/ThemeEdit.h"
#include "theme/ThemeRange.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeToolTip.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;
using qmv::platform::user::ClientPointToScreen;
using qmv::platform::user::MoveMouseTo;

// Adds nothing to ThemeTest. SetUp there resets the settings values and the monitor but does not
// apply any colours, so each test here calls ApplyPalette or ForEachLook before it creates a
// window.
class ThemeRangeTest : public ThemeTest {};

TEST_F(ThemeRangeTest, ProgressBarsFillInProportion) {
  struct Case {
    int low, high, pos;
    // A 200-pixel bar loses one pixel to the frame on each side, which leaves 198. The expected
    // fill is 198 * (pos - low) / (high - low): for 0 to 3 at 1 that is 66, for -50 to 50 at 0 it
    // is 99. The empty range would divide by zero, so it is expected to show no fill.
    int fillWidth;  // of the 198-pixel inset
  } cases[] = {
      {0, 100, 0, 0},      // at the low end: no fill
      {0, 100, 50, 99},    // half
      {0, 100, 100, 198},  // the whole inset
      {10, 10, 10, 0},     // an empty range
      {-50, 50, 0, 99},
      {0, 3, 1, 66},
  };
  ForEachLook([&](int dpi, const Palette& palette) {
    Host host(240, 40 * 6 + 10);
    std::vector<HWND> bars;
    int i = 0;
    for (const Case& c : cases) {
      HWND bar = host.Add(PROGRESS_CLASSW, L"", 0, 10, 10 + 40 * i++, 200, 20);
      // Range and position go to the bare control, before any wrapper is attached. The wrapper
      // therefore has to paint from what the control already holds and not from calls it has seen.
      SendMessageW(bar, PBM_SETRANGE32, c.low, c.high);
      SendMessageW(bar, PBM_SETPOS, c.pos, 0);
      bars.push_back(bar);
    }
    // Held by pointer so that growing the vector does not move a wrapper that is already tied to a
    // window.
    std::vector<std::unique_ptr<CQMVThemeProgressCtrl>> wrappers;
    for (HWND bar : bars) {
      wrappers.push_back(std::make_unique<CQMVThemeProgressCtrl>());
      wrappers.back()->SubclassWindow(bar);
    }
    auto picture = host.Capture();
    SavePng(*picture, std::string("progress-") + palette.name + "-" + std::to_string(dpi) + ".png");
    for (size_t k = 0; k < bars.size(); ++k) {
      SCOPED_TRACE(k);
      const CRect rect = host.ChildRect(bars[k]);
      EXPECT_TRUE(RingIs(*picture, rect, ThemeColors.BlackFrame));
      CRect inside = rect;
      inside.DeflateRect(1, 1);
      const int fill = cases[k].fillWidth;
      // Together the two checks cover the whole inset. With a fill of 0 the first rectangle is
      // empty, with 198 the second one is, and AreaIs accepts an empty rectangle.
      EXPECT_TRUE(AreaIs(*picture, CRect(inside.left, inside.top, inside.left + fill, inside.bottom),
                         ThemeColors.ProgressFill));
      EXPECT_TRUE(AreaIs(*picture, CRect(inside.left + fill, inside.top, inside.right, inside.bottom),
                         ThemeColors.ProgressBackground));
    }
    // A new position repaints without being asked.
    wrappers[0]->SetPos(100);
    Pump();
    UpdateWindow(host.m_hWnd);
    // This captures the bar alone, so the pixel is counted from the bar's own corner. At position
    // 0 the same spot was background; at 100 the fill covers it.
    auto after = qmv::platform::user::CaptureWindow(bars[0], true);
    EXPECT_EQ(Px(ThemeColors.ProgressFill), Pixel(*after, 150, 10));
    // The wrappers are declared after the host and so are destroyed while the bars still exist;
    // they let go of their windows first.
    for (auto& w : wrappers) w->UnsubclassWindow();
  });
}

TEST_F(ThemeRangeTest, SlidersInEveryPaletteAndDpi) {
  ForEachLook([&](int dpi, const Palette& palette) {
    // Scales a 96 dpi length to the current DPI, rounding to the nearest pixel: 30 becomes 45 at
    // 144 dpi.
    auto S = [dpi](int v) { return MulDiv(v, dpi, 96); };
    Host host(S(260), S(160));
    HWND plain = host.Add(TRACKBAR_CLASSW, L"", TBS_HORZ | TBS_NOTICKS, S(10), S(10), S(200), S(30), 1);
    HWND balance = host.Add(TRACKBAR_CLASSW, L"", TBS_HORZ | TBS_NOTICKS, S(10), S(50), S(200), S(30), 2);
    HWND upright = host.Add(TRACKBAR_CLASSW, L"", TBS_VERT | TBS_NOTICKS, S(220), S(10), S(30), S(140), 3);
    for (HWND s : {plain, balance, upright}) {
      // FALSE holds back the redraw until the other end of the range is set too. Position 50 in
      // -100 to 100 puts the thumb three quarters of the way along, which leaves track on both
      // sides of it to look at.
      SendMessageW(s, TBM_SETRANGEMIN, FALSE, -100);
      SendMessageW(s, TBM_SETRANGEMAX, TRUE, 100);
      SendMessageW(s, TBM_SETPOS, TRUE, 50);
    }
    host.ThemeChildControls(&host, 0);
    // The cast relies on ThemeChildControls having attached a slider wrapper. The flag is set
    // after that and before the capture, so the picture already shows the balance look.
    static_cast<CQMVThemeSliderCtrl*>(CWnd::FromHandlePermanent(balance))->m_centred = true;
    auto picture = host.Capture();
    SavePng(*picture, std::string("slider-") + palette.name + "-" + std::to_string(dpi) + ".png");
    const ThemeColorTable& t = ThemeColors;
    for (HWND s : {plain, balance, upright}) {
      const CRect origin = host.ChildRect(s);
      CRect thumb, channel;
      SendMessageW(s, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
      SendMessageW(s, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
      // The trackbar reports both rectangles in its own client coordinates. Only the thumb is
      // moved into the host's coordinates here; the channel is not, which is why origin.left is
      // added to it below.
      thumb.OffsetRect(origin.TopLeft());
      const bool vertical = s == upright;
      EXPECT_EQ(Px(t.WindowBackground), Pixel(*picture, origin.left + 1, origin.top + 1));
      if (ThemeStyleWindows11) {
        // The thumb's dot in the accent colour; the track's fill before the
        // thumb only on a plain horizontal slider.
        EXPECT_EQ(Px(t.CheckAccentFill), Pixel(*picture, thumb.CenterPoint().x, thumb.CenterPoint().y));
        const int y = thumb.CenterPoint().y;
        // Six pixels into the channel is far to the left of the thumb, so a plain slider shows its
        // fill there and the balance slider the bare track.
        const int before = origin.left + channel.left + 6;
        if (!vertical) {
          EXPECT_EQ(Px(s == plain ? t.CheckAccentFill : t.SliderChannel), Pixel(*picture, before, y));
        }
        // Nothing to the right of the thumb may carry the accent. This says something about the
        // horizontal sliders only, as the upright one runs the other way.
        EXPECT_FALSE(HasInk(*picture, CRect(thumb.right + 2, origin.top, origin.right - 4, origin.bottom),
                            t.CheckAccentFill) && !vertical);
      } else {
        // The flat thumb framed in black, filled with the thumb colour.
        CRect face = thumb;
        // The painted face is one pixel narrower and shorter than the rectangle the trackbar
        // reports, so the black ring is looked for on the reduced one.
        face.right -= 1;
        face.bottom -= 1;
        EXPECT_TRUE(RingIs(*picture, face, t.BlackFrame));
        EXPECT_EQ(Px(t.ScrollThumb), Pixel(*picture, face.CenterPoint().x, face.CenterPoint().y));
        EXPECT_TRUE(HasInk(*picture, origin, t.SliderChannel));
      }
    }
  });
}

TEST_F(ThemeRangeTest, TheThumbLightsUnderTheMouse) {
  // The two styles show the hot state differently: style 1 changes the thumb's colour, style 2
  // enlarges its dot.
  for (int style : {1, 2}) {
    ApplyPalette(0, style);
    Host host(260, 60);
    HWND slider = host.Add(TRACKBAR_CLASSW, L"", TBS_HORZ | TBS_NOTICKS, 10, 10, 200, 30, 1);
    host.ThemeChildControls(&host, 0);
    auto* wrapper = static_cast<CQMVThemeSliderCtrl*>(CWnd::FromHandlePermanent(slider));
    CRect thumb;
    SendMessageW(slider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    // The mouse is placed in screen coordinates. Capture pumps the queue before it paints, so the
    // move has reached the slider by the time m_thumbHot is read.
    MoveMouseTo(ClientPointToScreen(slider, thumb.CenterPoint().x, thumb.CenterPoint().y));
    auto hot = host.Capture();
    EXPECT_TRUE(wrapper->m_thumbHot);
    // The slider covers 10 to 210 by 10 to 40 in the host, so this point is off the slider
    // altogether and the thumb has to notice that the mouse has left.
    MoveMouseTo(ClientPointToScreen(host.m_hWnd, 250, 55));
    auto cold = host.Capture();
    EXPECT_FALSE(wrapper->m_thumbHot);
    // The slider sits at (10, 10) in the host, so its client coordinates are shifted by that much
    // to address the host's picture.
    const int x = 10 + thumb.CenterPoint().x, y = 10 + thumb.CenterPoint().y;
    if (style == 1) {
      EXPECT_EQ(Px(ThemeColors.ScrollThumbPressed), Pixel(*hot, x, y));
      EXPECT_EQ(Px(ThemeColors.ScrollThumb), Pixel(*cold, x, y));
    } else {
      // The dot grows from 0.52 to 0.62 of the thumb: more accent pixels.
      auto accent = [&](const qmv::platform::gdi::Surface& s) {
        int n = 0;
        // Both pictures are counted over the same thumb rectangle and only exact accent pixels
        // count, so the comparison does not depend on how the dot's edge is blended.
        for (int yy = 10 + thumb.top; yy < 10 + thumb.bottom; ++yy)
          for (int xx = 10 + thumb.left; xx < 10 + thumb.right; ++xx) n += Pixel(s, xx, yy) == Px(ThemeColors.CheckAccentFill);
        return n;
      };
      EXPECT_GT(accent(*hot), accent(*cold));
    }
  }
}

TEST_F(ThemeRangeTest, TheBalanceWheelStepsThroughZero) {
  ApplyPalette(0, 2);
  Host host(260, 60);
  HWND slider = host.Add(TRACKBAR_CLASSW, L"", TBS_HORZ, 10, 10, 200, 30, 1);
  SendMessageW(slider, TBM_SETRANGEMIN, FALSE, -100);
  SendMessageW(slider, TBM_SETRANGEMAX, TRUE, 100);
  host.ThemeChildControls(&host, 0);
  auto* wrapper = static_cast<CQMVThemeSliderCtrl*>(CWnd::FromHandlePermanent(slider));
  // This flag makes it a balance slider; the steps and the stop at zero below are tested with it
  // on.
  wrapper->m_centred = true;
  struct Case {
    // One notch is a delta of 120 and moves the position by 4, and a part of a notch is dropped.
    // From 3 a notch down would give -1, so it stops at 0; from -2 it moves away from zero and
    // gives -6. Two notches from 10 give 18. From 98 a notch up would give 102, which the range
    // cuts to 100.
    int from;
    short delta;
    int to;
  } cases[] = {
      {3, -120, 0},   // would cross zero by less than a step: zero
      {0, -120, -4},  // from zero a whole step
      {-3, 120, 0},
      {3, -60, 3},    // half a notch does nothing
      {3, 119, 3},
      {10, 240, 18},  // two notches
      {-2, -120, -6},
      {98, 120, 100},  // the trackbar keeps the range
  };
  for (const Case& c : cases) {
    // Setting the position anew makes each case independent of where the one before it ended.
    wrapper->SetPos(c.from);
    // The signed delta travels in the high word of wParam. The message has to report TRUE even in
    // the cases where the position stays put.
    EXPECT_EQ(TRUE, wrapper->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, c.delta), 0));
    EXPECT_EQ(c.to, wrapper->GetPos()) << c.from << " by " << c.delta;
  }
}

TEST_F(ThemeRangeTest, SpinButtonsJoinTheirThemedEdit) {
  ForEachLook([&](int dpi, const Palette& palette) {
    auto S = [dpi](int v) { return MulDiv(v, dpi, 96); };
    Host host(S(200), S(100));
    HWND edit = host.Add(L"Edit", L"42", WS_BORDER, S(10), S(10), S(80), S(24), 1);
    HWND spin = host.Add(UPDOWN_CLASSW, L"", 0, S(90), S(10), S(18), S(24), 2);
    HWND wide = host.Add(UPDOWN_CLASSW, L"", UDS_HORZ, S(10), S(50), S(40), S(20), 3);
    // The pair is joined before the theme pass, and the check on m_buddy below shows that the
    // edit's wrapper then knows the spin button's wrapper.
    SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
    host.ThemeChildControls(&host, 0);
    auto* editWrapper = static_cast<CQMVThemeEdit*>(CWnd::FromHandlePermanent(edit));
    // Disabled only after it was themed, so the grey arrows have to come from the window's state
    // at paint time.
    EnableWindow(wide, FALSE);
    auto picture = host.Capture();
    SavePng(*picture, std::string("spin-") + palette.name + "-" + std::to_string(dpi) + ".png");
    EXPECT_EQ(CWnd::FromHandlePermanent(spin), editWrapper->m_buddy);
    const ThemeColorTable& t = ThemeColors;
    // The spin button starts where the edit ends, at S(90), so its left edge is the side that
    // joins the edit.
    const CRect r = host.ChildRect(spin);
    // The joining (left) edge stays open except its ends; the rest is the edit's border.
    EXPECT_EQ(Px(t.EditBorder), Pixel(*picture, r.right - 1, r.CenterPoint().y));
    EXPECT_EQ(Px(t.EditBorder), Pixel(*picture, r.left + 3, r.top));
    // Two buttons framed in the button border, arrows in the text colour.
    const int half = (r.Height() - 2) / 2;
    const CRect up(r.left + 1, r.top + 2, r.right - 2, r.bottom - half - 2);
    EXPECT_TRUE(RingIs(*picture, up, t.ButtonBorder));
    // The tolerance lets arrow pixels that are blended with the button's face count as text
    // colour.
    EXPECT_TRUE(HasInkNear(*picture, up, t.Text, 40));
    // The horizontal one is disabled: its arrows in the disabled colour.
    const CRect w = host.ChildRect(wide);
    EXPECT_TRUE(HasInkNear(*picture, w, t.DisabledText, 40));
    // An exact match is wanted here: not one pixel may keep the colour of an enabled arrow.
    EXPECT_FALSE(HasInk(*picture, w, t.Text));
  });
}

TEST_F(ThemeRangeTest, APressedSpinButtonShowsThePressedFace) {
  ApplyPalette(0, 2);
  Host host(200, 100);
  HWND spin = host.Add(UPDOWN_CLASSW, L"", 0, 90, 10, 18, 40, 2);
  SendMessageW(spin, UDM_SETRANGE32, 0, 100);
  host.ThemeChildControls(&host, 0);
  auto* wrapper = static_cast<CQMVThemeSpinButtonCtrl*>(CWnd::FromHandlePermanent(spin));
  // The point (8, 5) lies in the upper half of the 18 by 40 control. No release is sent before the
  // capture, so the picture shows the button held down.
  wrapper->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 5));
  EXPECT_EQ(CPoint(8, 5), wrapper->m_pressedPoint);
  auto pressed = host.Capture();
  EXPECT_EQ(Px(ThemeColors.ButtonFillPressed), Pixel(*pressed, 90 + 3, 10 + 3));
  // Row 36 belongs to the lower button, which must keep its normal face while the upper one is
  // pressed.
  EXPECT_EQ(Px(ThemeColors.ButtonFill), Pixel(*pressed, 90 + 3, 10 + 36));
  wrapper->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(8, 5));
  // The point (-1, -1) stands for no press. It lies outside the client area, so neither button can
  // contain it.
  EXPECT_EQ(CPoint(-1, -1), wrapper->m_pressedPoint);
}

TEST_F(ThemeRangeTest, TooltipsFitTheirTextAndPaintFlat) {
  for (const Palette& palette : kPalettes) {
    ApplyPalette(palette.mode, palette.style);
    SCOPED_TRACE(palette.name);
    Host host(300, 100);
    CQMVThemeToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&host, TTS_ALWAYSTIP | TTS_NOPREFIX));
    TTTOOLINFOW info{};
    info.cbSize = sizeof(info);
    // A tracking tooltip appears on TTM_TRACKACTIVATE at the position given, so the test needs
    // neither a hovering mouse nor a delay.
    info.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    info.hwnd = host.m_hWnd;
    info.uId = 1;
    // The ampersand is there on purpose: TTS_NOPREFIX must keep it as text, and DT_NOPREFIX below
    // must measure it the same way, or the two widths would differ.
    info.lpszText = const_cast<LPWSTR>(L"Volume & balance");
    tip.SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    tip.SendMessage(TTM_TRACKPOSITION, 0, MAKELPARAM(40, 40));
    tip.SendMessage(TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&info));
    Pump();
    CString text;
    tip.GetWindowText(text);
    ASSERT_EQ(CString(L"Volume & balance"), text);
    CRect window;
    tip.GetWindowRect(&window);
    CClientDC dc(&tip);
    // The text is measured in the tooltip's own font, and the old font goes back into the device
    // context before that is released.
    HGDIOBJ old = dc.SelectObject(reinterpret_cast<HFONT>(tip.SendMessage(WM_GETFONT)));
    CRect measured(0, 0, 0, 0);
    dc.DrawText(text, &measured, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    dc.SelectObject(old);
    // The window is the measured text plus 6 pixels on the left and right and 2 above and below.
    // The ink check further down looks inside those same margins.
    EXPECT_EQ(measured.Width() + 12, window.Width());
    EXPECT_EQ(measured.Height() + 4, window.Height());
    tip.UpdateWindow();
    auto picture = qmv::platform::user::CaptureWindow(tip.m_hWnd, true);
    ASSERT_TRUE(picture);
    SavePng(*picture, std::string("tooltip-") + palette.name + ".png");
    EXPECT_TRUE(RingIs(*picture, CRect(0, 0, picture->Width(), picture->Height()), ThemeColors.ToolTipBorder));
    EXPECT_EQ(Px(ThemeColors.MenuBackground), Pixel(*picture, 2, 2));
    EXPECT_TRUE(HasInk(*picture, CRect(6, 2, picture->Width() - 6, picture->Height() - 2), ThemeColors.Text));
    EXPECT_EQ(CRect(0, 0, window.Width(), window.Height()), tip.m_textRect);
    tip.DestroyWindow();
  }
}

TEST_F(ThemeRangeTest, DialogTooltipsCoverEveryChildAndSitBelowTheirControl) {
  ApplyPalette(0, 2);
  CDialog dialog;
  CQMVThemeUtil util;
  // The dialog itself: a framework window over a plain "#32770".
  HWND window = CreateWindowExW(0, L"#32770", L"Options", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr,
                                nullptr, nullptr, nullptr);
  dialog.SubclassWindow(window);
  // The control's id is passed in the menu parameter, as for any child window.
  // CenterToolTipBelowControl finds the button by this 11.
  HWND a = CreateWindowExW(0, L"Button", L"A", WS_CHILD | WS_VISIBLE, 10, 10, 60, 24, window,
                           reinterpret_cast<HMENU>(11), nullptr, nullptr);
  CreateWindowExW(0, L"Static", L"B", WS_CHILD | WS_VISIBLE, 10, 50, 60, 24, window, reinterpret_cast<HMENU>(12),
                  nullptr, nullptr);
  util.CreateDialogToolTips(&dialog);
  CQMVThemeToolTipCtrl& tip = util.DialogToolTip();
  ASSERT_TRUE(tip.GetSafeHwnd());
  // One tool for the button and one for the static text, though the text is not a control the user
  // can operate.
  EXPECT_EQ(2, tip.GetToolCount());
  EXPECT_TRUE(tip.GetStyle() & TTS_NOPREFIX);
  EXPECT_EQ(10000, tip.SendMessage(TTM_GETDELAYTIME, TTDT_AUTOPOP));
  // A known size makes the result easy to check: moving the tooltip must leave it 40 pixels wide.
  tip.SetWindowPos(nullptr, 0, 0, 40, 18, SWP_NOZORDER | SWP_NOACTIVATE);
  util.CenterToolTipBelowControl(11);
  CRect control, placed;
  ::GetWindowRect(a, &control);
  tip.GetWindowRect(&placed);
  EXPECT_EQ(control.bottom, placed.top);
  EXPECT_EQ(40, placed.Width());
  // The button spans 110 to 170 on the screen, so its middle is 140 and the tooltip should run
  // from 120 to 160, with its top at 134, the button's bottom.
  EXPECT_EQ((control.left + control.right) / 2, (placed.left + placed.right) / 2);
  util.CenterToolTipBelowControl(99);  // no such control: nothing moves
  CRect still;
  tip.GetWindowRect(&still);
  EXPECT_EQ(placed, still);
  // The wrapper lets go before the window is destroyed, since both the dialog and the window were
  // made separately here.
  dialog.UnsubclassWindow();
  DestroyWindow(window);
}

TEST_F(ThemeRangeTest, TreeItemsTakeThePalettesColours) {
  for (const Palette& palette : kPalettes) {
    ApplyPalette(palette.mode, palette.style);
    SCOPED_TRACE(palette.name);
    Host host(260, 200);
    CQMVThemeTreeCtrl tree;
    ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT,
                            CRect(10, 10, 210, 190), &host, 1));
    // Create was given no extended style, so the edge has to come from the tree class itself.
    EXPECT_TRUE(tree.GetExStyle() & WS_EX_CLIENTEDGE);
    // The tree is not made through Host::Add, which would have sent the font, so it is set here.
    tree.SetFont(CFont::FromHandle(host.Font()), FALSE);
    tree.ApplyTheme();
    HTREEITEM player = tree.InsertItem(L"Player");
    HTREEITEM keys = tree.InsertItem(L"Keys", player);
    tree.InsertItem(L"Playback");
    tree.Expand(player, TVE_EXPAND);
    EXPECT_EQ(static_cast<LRESULT>(ThemeColors.TreeLine), tree.SendMessage(TVM_GETLINECOLOR));
    EXPECT_TRUE(tree.SendMessage(TVM_GETEXTENDEDSTYLE) & TVS_EX_DOUBLEBUFFER);
    // The selected and focused item is the one examined below, so its text too must be in the
    // palette's text colour. Its parent was expanded above to make it visible.
    tree.SelectItem(keys);
    tree.SetFocus();
    auto picture = host.Capture();
    SavePng(*picture, std::string("tree-") + palette.name + ".png");
    // TVM_GETITEMRECT reads the item's handle from the start of the rectangle that it then
    // overwrites, so the handle is stored there first. TRUE asks for the text's rectangle, not the
    // whole row.
    CRect item;
    *reinterpret_cast<HTREEITEM*>(&item) = keys;
    tree.SendMessage(TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&item));
    const CRect origin = host.ChildRect(tree.m_hWnd);
    CRect client;
    tree.GetClientRect(&client);
    // Finds the client area's corner in the host by halving the difference between window and
    // client size. That holds while the border is equally thick on all sides and no scroll bar
    // shows, as with these three items.
    const POINT offset{origin.left + (origin.Width() - client.Width()) / 2,
                       origin.top + (origin.Height() - client.Height()) / 2};
    item.OffsetRect(offset);
    EXPECT_TRUE(HasInk(*picture, item, ThemeColors.Text));
    // This corner lies well away from the three items, so it shows the tree's bare background.
    EXPECT_EQ(Px(ThemeColors.ContentBackground), Pixel(*picture, offset.x + client.Width() - 3, offset.y + client.Height() - 3));
  }
  // With themed drawing off: double buffering and the default line colour.
  ApplyPalette(1, 1);
  Host host(260, 200);
  CQMVThemeTreeCtrl tree;
  ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 210, 190), &host, 1));
  tree.ApplyTheme();
  EXPECT_FALSE(tree.GetExStyle() & WS_EX_CLIENTEDGE);
  // A plain tree that was never themed supplies the default line colour, so the test need not know
  // its value.
  CTreeCtrl fresh;
  ASSERT_TRUE(fresh.Create(WS_CHILD, CRect(0, 0, 10, 10), &host, 2));
  EXPECT_EQ(fresh.SendMessage(TVM_GETLINECOLOR), tree.SendMessage(TVM_GETLINECOLOR));  // the default again
  EXPECT_TRUE(tree.SendMessage(TVM_GETEXTENDEDSTYLE) & TVS_EX_DOUBLEBUFFER);
}

}  // namespace
