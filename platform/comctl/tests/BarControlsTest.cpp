// Progress bar, trackbar and up-down: their messages' answers, what the
// parent hears when keys, clicks and drags move them, custom draw, and
// pixels of the themed and the unthemed looks.
#include "platform/comctl/tests/ControlTestSupport.h"

using qmv::comctl_test::Click;
using qmv::comctl_test::Heard;
using qmv::comctl_test::Key;
using qmv::comctl_test::Parent;
using qmv::comctl_test::Pump;

namespace {

// The rows share one bar and build on each other, so their order matters. A setter answers the
// value it replaces: the row that sets 500 expects 40, from the row before it. PBM_STEPIT starts
// at 50 in a range of 0 to 50 with a step of 20; 70 is 20 past the end and comes out as 20.
TEST(Progress, RangePositionAndStepAnswerAsDocumented) {
  Parent parent;
  HWND bar = parent.Child(PROGRESS_CLASSW, 0, 10, 10, 200, 20);
  ASSERT_NE(bar, nullptr);
  struct Step {
    UINT msg;
    WPARAM w;
    LPARAM l;
    LRESULT answer;
    int posAfter;
  } steps[] = {
      {PBM_GETPOS, 0, 0, 0, 0},
      {PBM_SETPOS, 40, 0, 0, 40},
      {PBM_SETPOS, 500, 0, 40, 100},  // clamped to the range
      {PBM_SETRANGE, 0, MAKELPARAM(0, 50), MAKELONG(0, 100), 50},
      {PBM_SETSTEP, 20, 0, 10, 50},
      {PBM_STEPIT, 0, 0, 50, 20},  // past the end it starts over
      {PBM_DELTAPOS, 15, 0, 20, 35},
      {PBM_SETRANGE32, 10, 1000, MAKELONG(0, 50), 35},
      {PBM_GETRANGE, TRUE, 0, 10, 35},
      {PBM_GETRANGE, FALSE, 0, 1000, 35},
      {PBM_SETSTATE, PBST_ERROR, 0, PBST_NORMAL, 35},
      {PBM_GETSTATE, 0, 0, PBST_ERROR, 35},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(SendMessageW(bar, s.msg, s.w, s.l), s.answer) << std::hex << s.msg;
    // Asking for the position after every message also shows which ones must leave it alone, such
    // as the change of state or the wider range.
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), s.posAfter) << std::hex << s.msg;
  }
  PBRANGE range{};
  // The wParam of 0 selects only what is returned; the structure receives both ends either way.
  SendMessageW(bar, PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iLow, 10);
  EXPECT_EQ(range.iHigh, 1000);
}

TEST(Progress, DrawsTheFillOrItsOwnColoursWithoutAStyle) {
  Parent parent;
  HWND themed = parent.Child(PROGRESS_CLASSW, 0, 10, 10, 200, 20);
  HWND plain = parent.Child(PROGRESS_CLASSW, PBS_SMOOTH, 10, 40, 200, 20, 101);
  SendMessageW(themed, PBM_SETPOS, 50, 0);
  SetWindowTheme(plain, L"", L"");
  SendMessageW(plain, PBM_SETPOS, 50, 0);
  // No bar colour was set before, so the answer is CLR_DEFAULT and not a colour.
  EXPECT_EQ(SendMessageW(plain, PBM_SETBARCOLOR, 0, RGB(255, 0, 0)), static_cast<LRESULT>(CLR_DEFAULT));
  SendMessageW(plain, PBM_SETBKCOLOR, 0, RGB(0, 0, 255));
  Pump();
  // Position 50 of the default 0 to 100 fills 100 of the 200 pixels, so an offset of 50 lies in
  // the fill and 150 in the empty part. The bars start at x 10, and rows 20 and 50 run through
  // their middles.
  EXPECT_EQ(parent.Pixel(10 + 50, 20), RGB(0x06, 0xB0, 0x25));
  EXPECT_EQ(parent.Pixel(10 + 150, 20), RGB(0xE6, 0xE6, 0xE6));
  EXPECT_EQ(parent.Pixel(10 + 50, 50), RGB(255, 0, 0));
  EXPECT_EQ(parent.Pixel(10 + 150, 50), RGB(0, 0, 255));
  // The position is unchanged, so the same pixel stays inside the fill and only its colour can
  // differ.
  SendMessageW(themed, PBM_SETSTATE, PBST_PAUSED, 0);
  Pump();
  EXPECT_EQ(parent.Pixel(10 + 50, 20), RGB(0xDA, 0xCB, 0x26));
}

TEST(Trackbar, MessagesAnswerRangePositionTicksAndGeometry) {
  Parent parent;
  HWND tb = parent.Child(TRACKBAR_CLASSW, TBS_AUTOTICKS, 10, 10, 300, 40);
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(SendMessageW(tb, TBM_GETRANGEMAX, 0, 0), 100);
  EXPECT_EQ(SendMessageW(tb, TBM_GETPAGESIZE, 0, 0), 20);
  EXPECT_EQ(SendMessageW(tb, TBM_GETLINESIZE, 0, 0), 1);
  SendMessageW(tb, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
  // 20 lies beyond the new maximum of 10 and is clamped to it. The thumb stays there until atMax
  // has been measured further down.
  SendMessageW(tb, TBM_SETPOS, TRUE, 20);
  EXPECT_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), 10);
  SendMessageW(tb, TBM_SETTICFREQ, 2, 0);
  EXPECT_EQ(SendMessageW(tb, TBM_GETNUMTICS, 0, 0), 6);  // 2, 4, 6, 8 and both ends
  // The index counts only the ticks between the ends: 0 is the tick at 2 and 1 the tick at 4.
  // TBM_GETNUMTICS counts the ends as well.
  EXPECT_EQ(SendMessageW(tb, TBM_GETTIC, 1, 0), 4);
  // The old page size is 2 although nobody set it. Until it is set it follows the range as a fifth
  // of it: 20 for 0 to 100 above, 2 for 0 to 10 here.
  EXPECT_EQ(SendMessageW(tb, TBM_SETPAGESIZE, 0, 3), 2);
  // The thumb moves right with the position, within the channel.
  RECT channel{}, atMax{}, atMin{};
  SendMessageW(tb, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  SendMessageW(tb, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&atMax));
  SendMessageW(tb, TBM_SETPOS, TRUE, 0);
  SendMessageW(tb, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&atMin));
  EXPECT_EQ(atMin.left, channel.left);
  EXPECT_EQ(atMax.right, channel.right);
  EXPECT_GT(channel.right - channel.left, 250);
  // A vertical trackbar's channel comes back lying down, as Windows answers it.
  HWND vertical = parent.Child(TRACKBAR_CLASSW, TBS_VERT, 340, 10, 40, 200, 101);
  RECT v{};
  SendMessageW(vertical, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&v));
  // The control is 40 wide and 200 high, yet the long side is measured between left and right.
  // Code that places something on a vertical channel has to swap the axes first.
  EXPECT_GT(v.right - v.left, 150);
  EXPECT_LT(v.bottom - v.top, 10);
}

TEST(Trackbar, KeysAndMouseMoveItAndTellTheParent) {
  Parent parent;
  HWND tb = parent.Child(TRACKBAR_CLASSW, 0, 10, 10, 300, 40);
  SetFocus(tb);
  struct Case {
    UINT key;
    UINT code;
    int pos;
  } cases[] = {
      {VK_RIGHT, TB_LINEDOWN, 1}, {VK_DOWN, TB_LINEDOWN, 2}, {VK_LEFT, TB_LINEUP, 1}, {VK_NEXT, TB_PAGEDOWN, 21},
      {VK_PRIOR, TB_PAGEUP, 1},   {VK_END, TB_BOTTOM, 100},  {VK_HOME, TB_TOP, 0},
  };
  // Positions carry over from key to key: 0, 1, 2, 1, then a page of 20 up to 21 and back to 1,
  // then the two ends. Clearing what was heard each time ties the two expected codes, the move and
  // TB_ENDTRACK, to a single key.
  for (const auto& c : cases) {
    parent.heard.clear();
    Key(c.key);
    EXPECT_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), c.pos) << c.key;
    EXPECT_EQ(parent.Codes(WM_HSCROLL), (std::vector<UINT>{c.code, TB_ENDTRACK})) << c.key;
  }
  // Down is left with TBS_DOWNISLEFT.
  SetWindowLongPtrW(tb, GWL_STYLE, GetWindowLongPtrW(tb, GWL_STYLE) | TBS_DOWNISLEFT);
  SendMessageW(tb, TBM_SETPOS, TRUE, 50);
  Key(VK_DOWN);
  EXPECT_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), 49);

  // A click on the channel beyond the thumb pages towards it.
  SendMessageW(tb, TBM_SETPOS, TRUE, 0);
  parent.heard.clear();
  // The thumb is at the left end and x 250 is far to its right, but one click moves one page, to
  // 20, and not to the point clicked.
  Click(tb, 250, 15);
  EXPECT_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), 20);
  EXPECT_EQ(parent.Codes(WM_HSCROLL), (std::vector<UINT>{TB_PAGEDOWN, TB_ENDTRACK}));

  // Dragging the thumb to the far end tracks, then reports the position.
  RECT thumb{};
  // Measured after the click has moved the thumb to 20, so that the press lands on the thumb and
  // not on the channel, where it would page.
  SendMessageW(tb, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  int cx = (thumb.left + thumb.right) / 2, cy = (thumb.top + thumb.bottom) / 2;
  using namespace qmv::platform::user;
  parent.heard.clear();
  MoveMouseTo(ClientPointToScreen(tb, cx, cy));
  InjectMouse(0, 0, 0, MOUSEEVENTF_LEFTDOWN, true, 0);
  Pump();
  MoveMouseTo(ClientPointToScreen(tb, cx + 120, cy));
  Pump();
  // 400 is outside the 300-pixel control. The drag has to go on while the mouse is beyond the
  // edge, with the position held at the maximum.
  MoveMouseTo(ClientPointToScreen(tb, 400, cy));
  Pump();
  InjectMouse(0, 0, 0, MOUSEEVENTF_LEFTUP, true, 0);
  Pump();
  EXPECT_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), 100);
  auto scrolls = parent.Of({WM_HSCROLL});
  // At least two tracking messages, then the final position and the end. The exact number of
  // tracking messages is left open. This has to be an ASSERT, because size() - 2 below would wrap
  // around on a shorter list.
  ASSERT_GE(scrolls.size(), 4u);
  EXPECT_EQ(scrolls.front().code, static_cast<UINT>(TB_THUMBTRACK));
  EXPECT_EQ(scrolls[scrolls.size() - 2].code, static_cast<UINT>(TB_THUMBPOSITION));
  EXPECT_EQ(scrolls[scrolls.size() - 2].pos, 100);
  EXPECT_EQ(scrolls.back().code, static_cast<UINT>(TB_ENDTRACK));
  EXPECT_EQ(scrolls.back().from, tb);
}

TEST(Trackbar, CustomDrawReachesTicsChannelAndThumbInOrder) {
  Parent parent;
  HWND tb = parent.Child(TRACKBAR_CLASSW, TBS_AUTOTICKS, 10, 10, 300, 40);
  RECT thumb{};
  SendMessageW(tb, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  // The owner paints the channel itself in red and leaves the thumb out.
  parent.onNotify = [](NMHDR* hdr) -> LRESULT {
    if (hdr->code != NM_CUSTOMDRAW) return 0;
    auto* cd = reinterpret_cast<NMCUSTOMDRAW*>(hdr);
    // Item stages are sent only because this answer asks for them, and the final CDDS_POSTPAINT
    // only because of the second flag. The items do not ask for a stage of their own after
    // painting, so none is expected in the list below.
    if (cd->dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    if (cd->dwDrawStage == CDDS_ITEMPREPAINT && cd->dwItemSpec == TBCD_CHANNEL) {
      HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
      FillRect(cd->hdc, &cd->rc, red);
      DeleteObject(red);
      // Without this the control would paint its own channel over the red.
      return CDRF_SKIPDEFAULT;
    }
    if (cd->dwDrawStage == CDDS_ITEMPREPAINT && cd->dwItemSpec == TBCD_THUMB) return CDRF_SKIPDEFAULT;
    return CDRF_DODEFAULT;
  };
  // The first painting is got out of the way before the record is cleared. RDW_UPDATENOW then
  // paints before RedrawWindow returns, so the record holds exactly one round of stages.
  Pump();
  parent.heard.clear();
  RedrawWindow(tb, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  std::vector<std::pair<DWORD, DWORD_PTR>> stages;
  for (const auto& h : parent.Of({WM_NOTIFY}))
    if (h.code == NM_CUSTOMDRAW) stages.emplace_back(h.stage, h.item);
  EXPECT_EQ(stages, (std::vector<std::pair<DWORD, DWORD_PTR>>{{CDDS_PREPAINT, 0},
                                                              {CDDS_ITEMPREPAINT, TBCD_TICS},
                                                              {CDDS_ITEMPREPAINT, TBCD_CHANNEL},
                                                              {CDDS_ITEMPREPAINT, TBCD_THUMB},
                                                              {CDDS_POSTPAINT, 0}}));
  RECT channel{};
  SendMessageW(tb, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  // The channel is given in the trackbar's coordinates; adding 10 to each axis, where the trackbar
  // was placed, turns them into the parent's.
  EXPECT_EQ(parent.Pixel(10 + channel.left + 150, 10 + channel.top + 1), RGB(255, 0, 0));
  // No thumb was drawn over the red channel.
  EXPECT_EQ(parent.Pixel(10 + (thumb.left + thumb.right) / 2, 10 + channel.top + 1), RGB(255, 0, 0));
}

class BuddyText {
 public:
  BuddyText() {
    // A function-local static, so the class is registered once however many objects are made; a
    // second registration under the same name would fail.
    static const bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      // The default procedure already stores and returns window text, which is all a buddy needs
      // here, so no edit control is involved.
      wc.lpfnWndProc = DefWindowProcW;
      wc.lpszClassName = L"QmvBuddy";
      return RegisterClassExW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
  }
  static std::wstring Text(HWND hwnd) {
    wchar_t text[64] = {};
    GetWindowTextW(hwnd, text, 64);
    return text;
  }
};

TEST(UpDown, StepsAskTheParentAndKeepTheBuddysTextInStep) {
  Parent parent;
  BuddyText buddyClass;
  HWND buddy = parent.Child(L"QmvBuddy", 0, 10, 10, 100, 24, 200);
  // UDS_AUTOBUDDY takes the window just before it in the z-order, so the buddy must be created
  // first. The position of 0, 0 does not matter, as the alignment moves the control.
  HWND ud = parent.Child(UPDOWN_CLASSW, UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS, 0, 0, 18, 24);
  ASSERT_NE(ud, nullptr);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(ud, UDM_GETBUDDY, 0, 0)), buddy);
  // The control sits on the buddy's right edge, the buddy narrower by its width.
  RECT buddyRect{}, udRect{};
  GetWindowRect(buddy, &buddyRect);
  GetWindowRect(ud, &udRect);
  // 100 less the 18 of the up-down control.
  EXPECT_EQ(buddyRect.right - buddyRect.left, 82);
  EXPECT_EQ(udRect.left, buddyRect.right);

  // Windows' default range runs from 100 down to 0.
  EXPECT_EQ(SendMessageW(ud, UDM_GETRANGE, 0, 0), MAKELONG(0, 100));
  SendMessageW(ud, UDM_SETRANGE32, 0, 2000);
  SendMessageW(ud, UDM_SETPOS32, 0, 999);
  EXPECT_EQ(BuddyText::Text(buddy), L"999");

  parent.heard.clear();
  Click(ud, 9, 4);  // the upper half steps towards the maximum
  // The step from 999 to 1000 crosses into four digits, and UDS_NOTHOUSANDS is not set, so the
  // text gains a separator.
  EXPECT_EQ(BuddyText::Text(buddy), L"1,000");
  EXPECT_EQ(SendMessageW(ud, UDM_GETPOS32, 0, 0), 1000);
  auto heard = parent.Of();
  // One click gives the request before the step, then the new position, then the end of scrolling.
  // A vertical control reports through WM_VSCROLL.
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0].code, static_cast<UINT>(UDN_DELTAPOS));
  EXPECT_EQ(heard[1].msg, static_cast<UINT>(WM_VSCROLL));
  EXPECT_EQ(heard[1].code, static_cast<UINT>(SB_THUMBPOSITION));
  EXPECT_EQ(heard[1].pos, 1000);
  EXPECT_EQ(heard[2].code, static_cast<UINT>(SB_ENDSCROLL));

  // The parent may refuse a step.
  parent.onNotify = [](NMHDR* hdr) -> LRESULT { return hdr->code == UDN_DELTAPOS; };
  Click(ud, 9, 20);
  EXPECT_EQ(SendMessageW(ud, UDM_GETPOS32, 0, 0), 1000);
  // Has to go before the arrow key below, or that step would be refused as well.
  parent.onNotify = nullptr;

  // The buddy's arrow keys step it too.
  SetFocus(buddy);
  Key(VK_DOWN);
  EXPECT_EQ(BuddyText::Text(buddy), L"999");

  // Text that is not a number in range is an error, and the last good position stays.
  SetWindowTextW(buddy, L"abc");
  BOOL error = FALSE;
  // The position is read back from the buddy's text, so changing the text alone is enough to cause
  // the error; 999 is what the last step left.
  EXPECT_EQ(SendMessageW(ud, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)), 999);
  EXPECT_TRUE(error);
  EXPECT_NE(HIWORD(SendMessageW(ud, UDM_GETPOS, 0, 0)), 0);
}

TEST(UpDown, WrapAndAccelerationAndHexBase) {
  Parent parent;
  HWND ud = parent.Child(UPDOWN_CLASSW, UDS_WRAP, 10, 10, 18, 30);
  SendMessageW(ud, UDM_SETRANGE32, 0, 5);
  SendMessageW(ud, UDM_SETPOS32, 0, 5);
  Click(ud, 9, 4);
  // One step up from the maximum of 5.
  EXPECT_EQ(SendMessageW(ud, UDM_GETPOS32, 0, 0), 0);  // wrapped to the minimum
  UDACCEL accel[2] = {{0, 2}, {2, 5}};
  EXPECT_TRUE(SendMessageW(ud, UDM_SETACCEL, 2, reinterpret_cast<LPARAM>(accel)));
  // The entry for 2 seconds applies only while the button is held, so a short click uses the first
  // one and goes from 0 to 2.
  Click(ud, 9, 4);
  EXPECT_EQ(SendMessageW(ud, UDM_GETPOS32, 0, 0), 2);
  UDACCEL out[2] = {};
  WPARAM count = 2;
  EXPECT_EQ(SendMessageW(ud, UDM_GETACCEL, reinterpret_cast<WPARAM>(&count), reinterpret_cast<LPARAM>(out)), 2);
  EXPECT_EQ(out[1].nInc, 5u);
  EXPECT_EQ(SendMessageW(ud, UDM_SETBASE, 16, 0), 10);
  // 7 is not a base the control takes: it answers 0 and keeps 16, as the next line checks. A
  // successful change answers the old base, 10 above.
  EXPECT_EQ(SendMessageW(ud, UDM_SETBASE, 7, 0), 0);
  EXPECT_EQ(SendMessageW(ud, UDM_GETBASE, 0, 0), 16);
}

// The bar controls at 100% and 200%, saved to look at.
TEST(BarControls, ContactSheet) {
  struct Restore {
    // Runs however the test ends, so that 192 DPI does not leak into the tests that follow.
    ~Restore() { qmv::comctl_test::UseDpi(96); }
  } restore;
  for (int scale : {1, 2}) {
    // Set before the parent and its controls are created, so that they are made at this scale.
    qmv::comctl_test::UseDpi(96 * scale);
    Parent parent(260 * scale, 200 * scale);
    // Only places and sizes are scaled; positions and ranges stay in the controls' own units.
    auto S = [scale](int v) { return v * scale; };
    HWND p1 = parent.Child(PROGRESS_CLASSW, 0, S(10), S(10), S(200), S(18));
    SendMessageW(p1, PBM_SETPOS, 60, 0);
    HWND p2 = parent.Child(PROGRESS_CLASSW, 0, S(10), S(34), S(200), S(18), 101);
    SendMessageW(p2, PBM_SETPOS, 30, 0);
    SendMessageW(p2, PBM_SETSTATE, PBST_ERROR, 0);
    HWND p3 = parent.Child(PROGRESS_CLASSW, 0, S(10), S(58), S(200), S(18), 102);
    SetWindowTheme(p3, L"", L"");
    SendMessageW(p3, PBM_SETPOS, 45, 0);
    HWND t1 = parent.Child(TRACKBAR_CLASSW, TBS_AUTOTICKS, S(10), S(84), S(200), S(32), 103);
    SendMessageW(t1, TBM_SETTICFREQ, 10, 0);
    SendMessageW(t1, TBM_SETPOS, TRUE, 30);
    HWND t2 =
        parent.Child(TRACKBAR_CLASSW, TBS_BOTH | TBS_AUTOTICKS | TBS_ENABLESELRANGE, S(10), S(120), S(200), S(40), 104);
    SendMessageW(t2, TBM_SETTICFREQ, 20, 0);
    SendMessageW(t2, TBM_SETSEL, TRUE, MAKELPARAM(20, 60));
    SendMessageW(t2, TBM_SETPOS, TRUE, 70);
    parent.Child(TRACKBAR_CLASSW, TBS_VERT | TBS_AUTOTICKS, S(220), S(10), S(32), S(150), 105);
    HWND ud = parent.Child(UPDOWN_CLASSW, 0, S(10), S(165), S(18), S(26), 106);
    parent.Child(UPDOWN_CLASSW, UDS_HORZ, S(40), S(170), S(34), S(18), 107);
    Pump();
    if (scale == 1) {
      // At 60 of 100 the fill is 120 of 200 pixels wide, and offset 60 is in its middle. The sheet
      // at 200% is only saved and has no pixel check.
      EXPECT_EQ(parent.Pixel(S(10) + S(60), S(10) + S(9)), RGB(0x06, 0xB0, 0x25));
      (void)ud;
    }
    parent.Save("bars-" + std::to_string(96 * scale) + ".png");
  }
}

}  // namespace
