// Buttons and statics driven by the mouse, the keyboard and their messages:
// the states and notifications they give, owner drawing, the colours the
// parent chooses, and how they look.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/comctl/commctrl.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/InputInjector.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/dialogs/tests/DialogTestUtil.h"

using qmv::platform::user::ClickAt;
using qmv::platform::user::ClientPointToScreen;
using qmv::platform::user::PressKey;
using qmv::testing::DialogRecord;
using qmv::testing::PumpDialog;
using qmv::testing::TemplateBuilder;

namespace {

// A 32x32 icon of one colour.
HICON SolidIcon(COLORREF color) {
  HDC screen = GetDC(nullptr);
  HBITMAP image = CreateCompatibleBitmap(screen, 32, 32);
  // The mask has one bit per pixel and, with no initial bits given, undefined contents until it is
  // cleared below.
  HBITMAP mask = CreateBitmap(32, 32, 1, 1, nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(dc, image);
  HBRUSH brush = CreateSolidBrush(color);
  RECT all{0, 0, 32, 32};
  FillRect(dc, &all, brush);
  SelectObject(dc, mask);
  // Zero bits in an icon mask mean opaque, so blackness makes all 32x32 pixels show the colour.
  PatBlt(dc, 0, 0, 32, 32, BLACKNESS);
  // Takes the mask out of the DC before CreateIconIndirect reads it. The colour bitmap already
  // left when the mask was selected.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(brush);
  ReleaseDC(nullptr, screen);
  ICONINFO info{TRUE, 0, 0, mask, image};
  HICON icon = CreateIconIndirect(&info);
  // CreateIconIndirect makes its own copies, so both bitmaps can go. The icon belongs to the
  // caller, to be freed with DestroyIcon.
  DeleteObject(image);
  DeleteObject(mask);
  return icon;
}

// Shows a modeless dialog for the length of a test and records what it receives.
// DialogRecord::current is shared and points to this record, so one Host may live at a time; tests
// that loop over cases build a fresh one in each turn.
struct Host {
  DialogRecord record;
  HWND dialog = nullptr;
  explicit Host(TemplateBuilder& t) {
    // Set before the dialog is created, because the dialog procedure already gets messages during
    // creation.
    DialogRecord::current = &record;
    dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, DialogRecord::Proc, 0);
    ShowWindow(dialog, SW_SHOW);
    SetForegroundWindow(dialog);
    PumpDialog(dialog);
  }
  ~Host() {
    // The window goes first, while current still points to the record, since destroying it sends
    // more messages. The record is a member and outlives this body.
    DestroyWindow(dialog);
    DialogRecord::current = nullptr;
  }
  HWND Item(int id) const { return GetDlgItem(dialog, id); }
  // Clicks with real mouse input near the item's top left corner, so hit testing decides who gets
  // it. The pump lets the messages be handled before the caller checks anything.
  void Click(int id) {
    ClickAt(ClientPointToScreen(Item(id), 3, 3));
    PumpDialog(dialog);
  }
  int Notifications(int id, WORD code) const {
    int n = 0;
    // A WM_COMMAND wParam has the id in its low word and the code in its high word; each exact
    // match adds one.
    for (auto& c : record.commands) n += c.first == MAKEWPARAM(id, code);
    return n;
  }
};

// Clicks each kind three times, enough to take a three-state box round its cycle: checked,
// indeterminate, unchecked. The automatic kinds change themselves; the plain ones stay as they
// were.
TEST(Buttons, ClicksChangeTheStateEachKindDocuments) {
  struct Case {
    DWORD kind;
    UINT afterOne;
    UINT afterTwo;
    UINT afterThree;
  };
  const Case cases[] = {
      {BS_PUSHBUTTON, 0, 0, 0},
      {BS_CHECKBOX, BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED},  // the program checks it
      {BS_AUTOCHECKBOX, BST_CHECKED, BST_UNCHECKED, BST_CHECKED},
      {BS_AUTO3STATE, BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED},
      {BS_RADIOBUTTON, BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED},
      {BS_AUTORADIOBUTTON, BST_CHECKED, BST_CHECKED, BST_CHECKED},
      {BS_AUTOCHECKBOX | BS_PUSHLIKE, BST_CHECKED, BST_UNCHECKED, BST_CHECKED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    TemplateBuilder t(WS_POPUP | WS_VISIBLE, 0, 0, 120, 60);
    t.Add(0x80, L"Button", 10, c.kind | WS_TABSTOP, 5, 5, 80, 14);
    // A new dialog for each kind, so no check or notification carries over.
    Host host(t);
    const UINT expected[] = {c.afterOne, c.afterTwo, c.afterThree};
    for (int i = 0; i < 3; ++i) {
      host.Click(10);
      EXPECT_EQ(SendMessageW(host.Item(10), BM_GETCHECK, 0, 0), static_cast<LRESULT>(expected[i])) << i;
      // The pushed look must be gone once the button is up, whatever the check state became.
      EXPECT_FALSE(SendMessageW(host.Item(10), BM_GETSTATE, 0, 0) & BST_PUSHED);
    }
    // A click is reported even by the kinds that do not change their own check.
    EXPECT_EQ(host.Notifications(10, BN_CLICKED), 3);
    EXPECT_EQ(GetFocus(), host.Item(10));
  }
}

// Press and release are sent separately here, with a mouse move between them, which Click cannot
// do.
TEST(Buttons, ReleasingOutsideIsNoClickAndSpaceClicks) {
  TemplateBuilder t(WS_POPUP | WS_VISIBLE, 0, 0, 160, 60);
  t.Add(0x80, L"Check", 10, BS_AUTOCHECKBOX | WS_TABSTOP, 5, 5, 80, 14);
  Host host(t);
  HWND check = host.Item(10);
  POINT inside = ClientPointToScreen(check, 3, 3);
  POINT outside = ClientPointToScreen(host.dialog, 150, 50);
  // The button events carry no position of their own and act where the pointer is, so the move
  // comes first.
  qmv::platform::user::MoveMouseTo(inside);
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  SendInput(1, &in, sizeof in);
  PumpDialog(host.dialog);
  EXPECT_TRUE(SendMessageW(check, BM_GETSTATE, 0, 0) & BST_PUSHED);
  qmv::platform::user::MoveMouseTo(outside);
  PumpDialog(host.dialog);
  // Dragging off the button while it is held lifts the pushed look, before any release.
  EXPECT_FALSE(SendMessageW(check, BM_GETSTATE, 0, 0) & BST_PUSHED);
  in.mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(1, &in, sizeof in);
  PumpDialog(host.dialog);
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // The release outside gives neither a check nor a notification, so the count of 1 after the
  // space key below comes from that key alone.
  EXPECT_EQ(host.Notifications(10, BN_CLICKED), 0);

  SetFocus(check);
  PressKey(VK_SPACE);
  PumpDialog(host.dialog);
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(host.Notifications(10, BN_CLICKED), 1);
}

// WS_GROUP on 1 and 3 makes the groups {1, 2} and {3, 4}. Clicking 1, 3 and then 2 unchecks 1 but
// leaves 3 alone, which gives off, on, on, off.
TEST(Buttons, AutomaticRadioButtonsUncheckTheirGroupOnly) {
  TemplateBuilder t(WS_POPUP | WS_VISIBLE, 0, 0, 160, 100);
  t.Add(0x80, L"a", 1, BS_AUTORADIOBUTTON | WS_GROUP, 5, 5, 60, 10)
      .Add(0x80, L"b", 2, BS_AUTORADIOBUTTON, 5, 20, 60, 10)
      .Add(0x80, L"c", 3, BS_AUTORADIOBUTTON | WS_GROUP, 5, 40, 60, 10)
      .Add(0x80, L"d", 4, BS_AUTORADIOBUTTON, 5, 55, 60, 10);
  Host host(t);
  host.Click(1);
  host.Click(3);
  host.Click(2);
  const UINT expected[] = {BST_UNCHECKED, BST_CHECKED, BST_CHECKED, BST_UNCHECKED};
  for (int id = 1; id <= 4; ++id) EXPECT_EQ(IsDlgButtonChecked(host.dialog, id), expected[id - 1]) << id;
  // The checked button of a group is its tab stop.
  EXPECT_TRUE(GetWindowLongW(host.Item(2), GWL_STYLE) & WS_TABSTOP);
  // The tab stop moved along with the check: 1 had it after the first click and lost it to 2.
  EXPECT_FALSE(GetWindowLongW(host.Item(1), GWL_STYLE) & WS_TABSTOP);
}

// Works on bare popup windows without a dialog, sending the messages directly, so the answers
// depend on the button kind alone.
TEST(Buttons, DialogCodesAndStateMessagesFollowTheKind) {
  struct Case {
    DWORD kind;
    LRESULT code;
  };
  const Case cases[] = {
      {BS_PUSHBUTTON, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
      {BS_DEFPUSHBUTTON, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
      {BS_AUTOCHECKBOX, DLGC_BUTTON},
      {BS_3STATE, DLGC_BUTTON},
      {BS_RADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
      {BS_AUTORADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
      {BS_GROUPBOX, DLGC_STATIC},
      {BS_OWNERDRAW, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The class name is in capitals here and in mixed case further down; window class names ignore
    // case.
    HWND b = CreateWindowExW(0, L"BUTTON", L"x", WS_POPUP | c.kind, 0, 0, 50, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(b);
    EXPECT_EQ(SendMessageW(b, WM_GETDLGCODE, 0, 0), c.code);
    // Only check boxes and radio buttons keep a check; two-state ones read
    // the indeterminate state as checked.
    SendMessageW(b, BM_SETCHECK, BST_INDETERMINATE, 0);
    LRESULT check = SendMessageW(b, BM_GETCHECK, 0, 0);
    if (c.kind == BS_3STATE)
      EXPECT_EQ(check, BST_INDETERMINATE);
    else if (c.kind == BS_AUTOCHECKBOX || c.kind == BS_RADIOBUTTON || c.kind == BS_AUTORADIOBUTTON)
      EXPECT_EQ(check, BST_CHECKED);
    else
      EXPECT_EQ(check, 0);
    // BM_SETSTATE sets the pushed look without a click, and the table expects it to work for each
    // kind, group boxes included.
    SendMessageW(b, BM_SETSTATE, TRUE, 0);
    EXPECT_TRUE(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED);
    DestroyWindow(b);
  }
  HWND b =
      CreateWindowExW(0, L"Button", L"x", WS_POPUP | BS_PUSHBUTTON, 0, 0, 50, 20, nullptr, nullptr, nullptr, nullptr);
  // Changes the kind of a living button; the FALSE asks for no redraw.
  SendMessageW(b, BM_SETSTYLE, BS_DEFPUSHBUTTON, FALSE);
  EXPECT_EQ(GetWindowLongW(b, GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  HBITMAP bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
  // Returns the previous image, and there was none.
  EXPECT_EQ(SendMessageW(b, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)), 0);
  EXPECT_EQ(SendMessageW(b, BM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(bitmap));
  // Asking for another type than the stored one gives 0 and not the bitmap's handle.
  EXPECT_EQ(SendMessageW(b, BM_GETIMAGE, IMAGE_ICON, 0), 0);
  DestroyWindow(b);
  // The button only borrowed the bitmap, so the test deletes it once the window is gone.
  DeleteObject(bitmap);
}

TEST(Buttons, NotifyStyleReportsFocusAndOwnerDrawGetsItsStates) {
  // Declared before the Host, so it is still alive if the handler runs while the dialog is being
  // destroyed.
  std::vector<UINT> states;
  TemplateBuilder t(WS_POPUP | WS_VISIBLE, 0, 0, 160, 60);
  t.Add(0x80, L"Notify", 10, BS_PUSHBUTTON | BS_NOTIFY | WS_TABSTOP, 5, 5, 60, 14)
      .Add(0x80, L"Drawn", 11, BS_OWNERDRAW | WS_TABSTOP, 70, 5, 60, 14);
  DialogRecord* recording = nullptr;
  Host host(t);
  recording = &host.record;
  host.record.handler = [&](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> INT_PTR {
    if (msg != WM_DRAWITEM) return FALSE;
    auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    EXPECT_EQ(wParam, 11u);
    EXPECT_EQ(dis->CtlType, static_cast<UINT>(ODT_BUTTON));
    EXPECT_EQ(dis->hwndItem, host.Item(11));
    RECT client;
    GetClientRect(dis->hwndItem, &client);
    EXPECT_TRUE(EqualRect(&dis->rcItem, &client));
    // Keeps just the three flags under test, so others in itemState cannot upset the exact
    // comparison below.
    states.push_back(dis->itemState & (ODS_SELECTED | ODS_FOCUS | ODS_DISABLED));
    return TRUE;
  };
  SetFocus(host.Item(10));
  SetFocus(host.Item(11));
  // The totals count from the dialog's creation. If 10 already had the focus, the first SetFocus
  // changes nothing, so one gain and one loss are expected either way.
  EXPECT_EQ(host.Notifications(10, BN_SETFOCUS), 1);
  EXPECT_EQ(host.Notifications(10, BN_KILLFOCUS), 1);
  // Drops the drawings caused by the focus changes, so front() is the first one after the press.
  states.clear();
  SendMessageW(host.Item(11), BM_SETSTATE, TRUE, 0);
  UpdateWindow(host.dialog);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), static_cast<UINT>(ODS_SELECTED | ODS_FOCUS));
  SendMessageW(host.Item(11), BM_SETSTATE, FALSE, 0);
  EnableWindow(host.Item(11), FALSE);
  // Cleared after EnableWindow, so what is recorded next comes from the forced redraw.
  states.clear();
  RedrawWindow(host.Item(11), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  ASSERT_FALSE(states.empty());
  EXPECT_TRUE(states.back() & ODS_DISABLED);
  EXPECT_FALSE(states.back() & ODS_SELECTED);
  // The dialog manager's default look passes owner-drawn buttons by.
  EnableWindow(host.Item(11), TRUE);
  // TRUE says that wParam is a window handle and not a direction. Giving a push button the focus
  // this way also makes it the default, which would overwrite the kind bits if owner-drawn buttons
  // were treated alike.
  SendMessageW(host.dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(host.Item(11)), TRUE);
  EXPECT_EQ(GetWindowLongW(host.Item(11), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
  (void)recording;
}

// The handler notes each custom draw notification and, once skip is set, paints in the button's
// place. The test redraws after each change of state and compares what was noted.
TEST(Buttons, TheParentCustomDrawsWithTheStateAndMaySkipThePainting) {
  struct Seen {
    WPARAM id;
    DWORD stage;
    UINT state;
    HFONT font;
  };
  std::vector<Seen> seen;
  bool skip = false;
  TemplateBuilder t(WS_POPUP | WS_VISIBLE, 0, 0, 200, 60);
  t.Add(0x80, L"Push", 10, BS_DEFPUSHBUTTON | WS_TABSTOP, 5, 5, 60, 14)
      .Add(0x80, L"Check", 11, BS_AUTOCHECKBOX | WS_TABSTOP, 70, 5, 60, 14)
      .Add(0x80, L"Group", 12, BS_GROUPBOX, 135, 5, 60, 40);
  Host host(t);
  host.record.handler = [&](HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) -> INT_PTR {
    if (msg != WM_NOTIFY) return FALSE;
    auto* draw = reinterpret_cast<NMCUSTOMDRAW*>(lParam);
    if (draw->hdr.code != NM_CUSTOMDRAW) return FALSE;
    // The font is read while the notification is being handled, as the DC is valid only until the
    // painting ends.
    seen.push_back({wParam, draw->dwDrawStage, draw->uItemState,
                    static_cast<HFONT>(GetCurrentObject(draw->hdc, OBJ_FONT))});
    if (skip && draw->dwDrawStage == CDDS_PREERASE) {
      // Paints the whole button in one colour instead.
      HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
      FillRect(draw->hdc, &draw->rc, brush);
      DeleteObject(brush);
      // A dialog procedure cannot return this result directly: it goes into DWLP_MSGRESULT, and
      // TRUE says it is there. The FALSE below leaves the result at the default, which is to paint
      // as usual.
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, CDRF_SKIPDEFAULT);
      return TRUE;
    }
    return FALSE;
  };
  auto redraw = [&] {
    seen.clear();
    // RDW_UPDATENOW paints before the call returns, so seen is full when redraw ends.
    RedrawWindow(host.dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  };
  redraw();
  // Both stages for push buttons and check boxes; none for group boxes.
  std::vector<std::pair<WPARAM, DWORD>> stages;
  for (const Seen& s : seen) stages.emplace_back(s.id, s.stage);
  // Sorting makes the comparison independent of the order in which the children paint.
  // CDDS_PREPAINT is the smaller value and so comes first for each id.
  std::sort(stages.begin(), stages.end());
  EXPECT_EQ((std::vector<std::pair<WPARAM, DWORD>>{{10, CDDS_PREPAINT}, {10, CDDS_PREERASE},
                                                    {11, CDDS_PREPAINT}, {11, CDDS_PREERASE}}),
            stages);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(host.Item(10), WM_GETFONT, 0, 0));
  for (const Seen& s : seen) {
    // The control's font must already be selected when the parent is asked, so that a parent
    // drawing the text itself gets the right one.
    EXPECT_EQ(font, s.font);
    if (s.id == 10) {
      EXPECT_TRUE(s.state & CDIS_DEFAULT);
    }
  }
  // Pressed, focused, disabled and hot reach the parent.
  SetFocus(host.Item(10));
  SendMessageW(host.Item(10), BM_SETSTATE, TRUE, 0);
  redraw();
  ASSERT_FALSE(seen.empty());
  // Holds only if button 10 paints first, as it is the first in the template; 11 is neither
  // pressed nor focused.
  EXPECT_EQ(static_cast<UINT>(CDIS_SELECTED | CDIS_FOCUS), seen.front().state & (CDIS_SELECTED | CDIS_FOCUS));
  SendMessageW(host.Item(10), BM_SETSTATE, FALSE, 0);
  EnableWindow(host.Item(11), FALSE);
  redraw();
  // Checks both directions: 11 must carry the flag and 10 must not.
  for (const Seen& s : seen) EXPECT_EQ(s.id == 11, (s.state & CDIS_DISABLED) != 0);
  EnableWindow(host.Item(11), TRUE);
  qmv::platform::user::MoveMouseTo(ClientPointToScreen(host.Item(11), 3, 3));
  // The hot state follows from mouse messages, so they have to be handled before the redraw.
  PumpDialog(host.dialog);
  redraw();
  for (const Seen& s : seen) EXPECT_EQ(s.id == 11, (s.state & CDIS_HOT) != 0);
  qmv::platform::user::MoveMouseTo(ClientPointToScreen(host.dialog, 195, 55));
  PumpDialog(host.dialog);
  redraw();
  for (const Seen& s : seen) EXPECT_FALSE(s.state & CDIS_HOT);
  // Skipping the default painting leaves only what the parent drew.
  skip = true;
  redraw();
  auto picture = qmv::platform::user::CaptureWindow(host.Item(11), true);
  ASSERT_TRUE(picture);
  // The picture's pixels read as 0xRRGGBB, so RGB(0x12, 0x34, 0x56) is expected as 0x123456; the
  // mask drops the top byte. Any text, border or check mark left by the default painting would
  // fail here.
  for (int y = 0; y < picture->Height(); ++y)
    for (int x = 0; x < picture->Width(); ++x) ASSERT_EQ(0x123456u, picture->Row(y)[x] & 0xFFFFFF) << x << "," << y;
}

// Both statics get a real click. The quiet one answers the hit test with HTTRANSPARENT, so the
// press lands on the dialog; the loud one keeps it and sends STN_CLICKED.
TEST(Statics, NotifyStyleDecidesWhoHearsTheMouse) {
  TemplateBuilder t(WS_POPUP | WS_VISIBLE, 0, 0, 160, 60);
  t.Add(0x82, L"Quiet", 20, SS_LEFT, 5, 5, 60, 10).Add(0x82, L"Loud", 21, SS_LEFT | SS_NOTIFY, 5, 20, 60, 10);
  Host host(t);
  host.Click(20);
  host.Click(21);
  EXPECT_EQ(host.Notifications(20, STN_CLICKED), 0);
  EXPECT_EQ(host.Notifications(21, STN_CLICKED), 1);
  // Without SS_NOTIFY the click went through to the dialog.
  EXPECT_EQ(std::count(host.record.messages.begin(), host.record.messages.end(), WM_LBUTTONDOWN), 1);
  EXPECT_EQ(SendMessageW(host.Item(20), WM_GETDLGCODE, 0, 0), DLGC_STATIC);
}

// Starts at 5x5 so that growing to the icon's 32x32 shows. Each set message must return the handle
// it replaced: 0 first, then the first icon.
TEST(Statics, ImagesAreKeptAndSizeTheControl) {
  HWND icon =
      CreateWindowExW(0, L"Static", nullptr, WS_POPUP | SS_ICON, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(icon);
  HICON first = SolidIcon(RGB(0, 0, 255));
  HICON second = SolidIcon(RGB(255, 0, 0));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(first), 0), 0);
  EXPECT_EQ(SendMessageW(icon, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(second)),
            reinterpret_cast<LRESULT>(first));
  EXPECT_EQ(SendMessageW(icon, STM_GETICON, 0, 0), reinterpret_cast<LRESULT>(second));
  EXPECT_EQ(SendMessageW(icon, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  RECT r;
  // The popup has no border, so its client area equals the window size that was set.
  GetClientRect(icon, &r);
  EXPECT_EQ(r.right, 32);
  EXPECT_EQ(r.bottom, 32);
  // A text static takes no image.
  HWND text = CreateWindowExW(0, L"Static", L"t", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(SendMessageW(text, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(first)), 0);
  // The refused icon was not stored either; a return of 0 alone could also mean that there was no
  // earlier image.
  EXPECT_EQ(SendMessageW(text, STM_GETIMAGE, IMAGE_ICON, 0), 0);
  DestroyWindow(icon);
  DestroyWindow(text);
  // The statics never owned the icons, so the test frees them after the windows are gone.
  DestroyIcon(first);
  DestroyIcon(second);
}

TEST(Statics, TheParentChoosesTheColours) {
  TemplateBuilder t(WS_POPUP | WS_VISIBLE, 0, 0, 160, 60);
  t.Add(0x82, L"", 20, SS_LEFT, 5, 5, 60, 10).Add(0x80, L"", 21, BS_AUTOCHECKBOX, 5, 20, 60, 10);
  HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
  Host host(t);
  host.record.handler = [&](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR {
    // Colour messages are an exception among dialog messages: the brush is returned directly and
    // not through DWLP_MSGRESULT. The check box is expected to ask with WM_CTLCOLORSTATIC too, so
    // one answer serves both controls.
    return msg == WM_CTLCOLORSTATIC ? reinterpret_cast<INT_PTR>(green) : FALSE;
  };
  RedrawWindow(host.dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  auto pixels = qmv::platform::user::CaptureWindow(host.dialog, true);
  ASSERT_TRUE(pixels);
  for (int id : {20, 21}) {
    RECT r;
    GetWindowRect(host.Item(id), &r);
    // Mapping two points converts the whole rectangle from screen to dialog coordinates.
    MapWindowPoints(nullptr, host.dialog, reinterpret_cast<POINT*>(&r), 2);
    // Samples the bottom right corner, away from the check mark, and both texts are empty, so bare
    // background is read. Green 200 is 0xC8, hence 0x00C800.
    EXPECT_EQ(pixels->Pixel(r.right - 2, r.bottom - 2) & 0xFFFFFF, 0x00C800u) << id;
  }
  DeleteObject(green);
}

// Every button and static kind in one dialog, drawn at 100% and 200%: saved
// beside the test's files (and to /tmp/qmv-buttons-<dpi>.png with
// QMV_LOOK_DPI) to be looked at.
class ButtonLook : public testing::TestWithParam<int> {};

TEST_P(ButtonLook, EveryKindDraws) {
  // The monitor's DPI is set before the dialog exists, so its layout and fonts are made for it.
  qmv::testing::UseOneMonitor(GetParam());
  TemplateBuilder t(DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 10, 230, 130, L"Buttons and statics");
  t.Add(0x80, L"Default", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 7, 7, 50, 14)
      .Add(0x80, L"Push", 2, BS_PUSHBUTTON | WS_TABSTOP, 62, 7, 50, 14)
      .Add(0x80, L"Disabled", 3, BS_PUSHBUTTON | WS_DISABLED, 117, 7, 50, 14)
      .Add(0x80, L"&Check box", 4, BS_AUTOCHECKBOX | WS_TABSTOP, 7, 28, 70, 10)
      .Add(0x80, L"Three state", 5, BS_AUTO3STATE | WS_TABSTOP, 7, 42, 70, 10)
      .Add(0x80, L"Push-like", 6, BS_AUTOCHECKBOX | BS_PUSHLIKE | WS_TABSTOP, 117, 28, 50, 14)
      .Add(0x80, L"Group", 7, BS_GROUPBOX, 7, 56, 100, 44)
      .Add(0x80, L"Radio one", 8, BS_AUTORADIOBUTTON | WS_GROUP, 14, 68, 80, 10)
      .Add(0x80, L"Radio two", 9, BS_AUTORADIOBUTTON, 14, 82, 80, 10)
      .Add(0x82, L"Left text that wraps onto a second line", 10, SS_LEFT, 117, 48, 100, 18)
      .Add(0x82, L"C:\\Music\\Albums\\A long folder name\\track.flac", 11, SS_LEFT | SS_PATHELLIPSIS, 117, 70, 100, 10)
      .Add(0x82, L"", 12, SS_ETCHEDHORZ, 117, 84, 100, 2)
      .Add(0x82, L"", 13, SS_ICON, 117, 90, 20, 20)
      .Add(0x82, L"Right", 14, SS_RIGHT, 150, 96, 60, 10);
  Host host(t);
  // The control was created with empty text and so loaded nothing; it gets its icon here and grows
  // from its template size to the icon's.
  SendMessageW(host.Item(13), STM_SETICON, reinterpret_cast<WPARAM>(SolidIcon(RGB(0, 120, 215))), 0);
  CheckDlgButton(host.dialog, 4, BST_CHECKED);
  CheckDlgButton(host.dialog, 5, BST_INDETERMINATE);
  CheckDlgButton(host.dialog, 6, BST_CHECKED);
  CheckDlgButton(host.dialog, 9, BST_CHECKED);
  // Everything is painted before the call returns, the caption and frame included through
  // RDW_FRAME, so the pixels can be read at once.
  RedrawWindow(host.dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
  // Each labelled control drew its text.
  for (int id : {IDOK, 2, 4, 5, 6, 7, 8, 9, 10, 11, 14}) {
    RECT r;
    GetWindowRect(host.Item(id), &r);
    MapWindowPoints(nullptr, host.dialog, reinterpret_cast<POINT*>(&r), 2);
    // Counts dark pixels inside each control's own rectangle. The list leaves out 3, which is
    // disabled and draws grey, and 12 and 13, which have no text.
    EXPECT_GT(qmv::testing::DarkPixels(host.dialog, r), 5) << id;
  }
  auto path = qmv::testing::MakeTestDir("look") / "buttons.png";
  EXPECT_TRUE(qmv::platform::user::SaveWindowPng(host.dialog, path.string()));
  // It is enough that the variable is set; its value is not read. The DPI in the name keeps the
  // two runs from overwriting each other.
  if (std::getenv("QMV_LOOK_DPI"))
    qmv::platform::user::SaveWindowPng(host.dialog, "/tmp/qmv-buttons-" + std::to_string(GetParam()) + ".png");
}

// 96 DPI is 100% and 192 is 200%.
INSTANTIATE_TEST_SUITE_P(Dpi, ButtonLook, testing::Values(96, 192));

}  // namespace
