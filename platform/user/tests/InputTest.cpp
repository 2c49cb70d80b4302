// Input: routing of injected mouse and keyboard input through a window tree,
// capture, double clicks, focus and activation, hooks, hot keys, tracking.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/threads/processthreadsapi.h"
#include "platform/user/InputInjector.h"
#include "platform/user/tests/Recorder.h"

using namespace qmv::platform::user;
using qmv::testing::PumpMessages;
using qmv::testing::Recorder;
using qmv::testing::Seen;

namespace {

// Copies the recorded messages with one id, in the order they arrived and whatever window received
// them. The result is a copy, so it outlives a later Clear of the recorder. Because windows are
// not filtered, a size of 1 also proves that no other recorded window got the message; callers
// check hwnd themselves.
std::vector<Seen> Of(Recorder& rec, UINT msg) {
  std::vector<Seen> out;
  for (const Seen& s : rec.All()) {
    if (s.msg == msg) out.push_back(s);
  }
  return out;
}

// A top-level window at (100,100) with two children side by side.
struct Tree {
  // The destructor's body runs before the members are destroyed, so the recorder is still alive
  // while DestroyWindow(top) makes the windows send their last messages.
  Recorder rec;
  HWND top, left, right;
  // The popup has no frame, so its client area starts at its own corner. The left child covers
  // screen x 100 to 299 and the right one x 300 to 499, both from y 100 to 399. The tests write
  // points as 100 plus an offset for this reason.
  Tree(DWORD childExStyle = 0, const wchar_t* childClass = Recorder::kClass, DWORD topExStyle = 0) {
    top = rec.Create(WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, topExStyle);
    left = rec.Create(WS_CHILD | WS_VISIBLE, 0, 0, 200, 300, top, childExStyle, childClass, 1);
    right = rec.Create(WS_CHILD | WS_VISIBLE, 200, 0, 200, 300, top, childExStyle, childClass, 2);
    // Showing and activating the windows leaves messages of its own. They are drained first and
    // then cleared, in that order, so that a test starts with an empty queue and an empty log.
    PumpMessages();
    rec.Clear();
  }
  // Destroying the parent destroys both children too, so they need no call of their own.
  ~Tree() { DestroyWindow(top); }
};

TEST(MouseInput, ClicksReachTheWindowUnderThePointInClientCoordinates) {
  Tree t;
  // Screen (350,140) is (250,40) in the top window. The right child starts at x 200 there, so it
  // should hear (50,40).
  ClickAt(POINT{100 + 250, 100 + 40});
  PumpMessages();
  auto downs = Of(t.rec, WM_LBUTTONDOWN);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].hwnd, t.right);
  EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), 50);
  EXPECT_EQ(GET_Y_LPARAM(downs[0].lParam), 40);
  // The key flags in wParam show the state after the event: the press already counts the left
  // button as down, and the release below no longer does, hence 0.
  EXPECT_EQ(downs[0].wParam, static_cast<WPARAM>(MK_LBUTTON));
  auto ups = Of(t.rec, WM_LBUTTONUP);
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0].wParam, 0u);
  // Before a press is delivered, the window under the point is asked what was hit and is told to
  // set the cursor, so both messages must show up besides the click.
  EXPECT_TRUE(t.rec.Has(t.right, WM_NCHITTEST));
  EXPECT_TRUE(t.rec.Has(t.right, WM_SETCURSOR));
  EXPECT_FALSE(t.rec.Has(t.left, WM_LBUTTONDOWN));
  POINT cursor;
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor.x, 350);
}

// In a mirrored window the child made at x 0 stands at its right edge, and
// clicks reach windows in their own mirrored client coordinates, x counted
// leftwards from the client's right edge.
TEST(MouseInput, AMirroredWindowHearsClicksInItsMirroredClientCoordinates) {
  // Only the top window is given the mirrored style; the children are created with no extended
  // style, yet the checks below expect the left child to count mirrored coordinates as well.
  Tree t(0, Recorder::kClass, WS_EX_LAYOUTRTL);
  RECT r{};
  GetWindowRect(t.left, &r);
  // A child 200 wide at x 0 of a 400 wide mirrored client ends at the right edge, so its left side
  // on the screen is 100 + 400 - 200 = 300.
  EXPECT_EQ(r.left, 100 + 200);
  ClickAt(POINT{100 + 350, 100 + 40});
  PumpMessages();
  auto downs = Of(t.rec, WM_LBUTTONDOWN);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].hwnd, t.left);
  // The click is at screen x 450 and the child's right edge at 500, so x counted leftwards is 50.
  EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), 500 - 450);
  EXPECT_EQ(GET_Y_LPARAM(downs[0].lParam), 40);
  // Captured by the top window, the same click counts from its right edge.
  t.rec.Clear();
  SetCapture(t.top);
  ClickAt(POINT{100 + 120, 100 + 40});
  PumpMessages();
  downs = Of(t.rec, WM_LBUTTONDOWN);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].hwnd, t.top);
  // Screen x is 220 and the top window's right edge is 500, which gives 280. The point lies over a
  // child, but with the capture the coordinates belong to the capturing window.
  EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), 400 - 120);
  ReleaseCapture();
  // Checks the way back: ClientToScreen must mirror as well, so client x 280 becomes 500 - 280 =
  // 220, the point that was clicked.
  POINT p{GET_X_LPARAM(downs[0].lParam), 40};
  ClientToScreen(t.top, &p);
  EXPECT_EQ(p.x, 100 + 120);
}

TEST(MouseInput, TransparentHitsPassBelowAndFramesGetNonClientMessages) {
  Tree t;
  // The handler answers a message itself by setting the result and returning true; false leaves
  // the message to its usual handling. Here it makes the left child claim to be transparent to hit
  // tests.
  t.rec.OnMessage([&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (msg == WM_NCHITTEST && h == t.left) {
      *r = HTTRANSPARENT;
      return true;
    }
    return false;
  });
  ClickAt(POINT{100 + 20, 100 + 20});
  PumpMessages();
  auto downs = Of(t.rec, WM_LBUTTONDOWN);
  ASSERT_EQ(downs.size(), 1u);
  // With the left child transparent, the search goes on to the window beneath it, its parent. The
  // point (120,120) is (20,20) there.
  EXPECT_EQ(downs[0].hwnd, t.top);
  EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), 20);

  Recorder& rec = t.rec;
  // The popup of the tree has no caption, so a window with a frame is needed for the non-client
  // half of the test.
  HWND framed = rec.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 100, 300, 200);
  PumpMessages();
  rec.Clear();
  // The window's top edge is at y 100, so y 110 falls 10 pixels into the frame, above the client
  // area.
  ClickAt(POINT{700, 110});  // on the caption
  PumpMessages();
  auto nc = Of(rec, WM_NCLBUTTONDOWN);
  ASSERT_EQ(nc.size(), 1u);
  EXPECT_EQ(nc[0].hwnd, framed);
  EXPECT_EQ(nc[0].wParam, static_cast<WPARAM>(HTCAPTION));
  EXPECT_EQ(GET_X_LPARAM(nc[0].lParam), 700);  // screen coordinates
  DestroyWindow(framed);
}

TEST(MouseInput, CaptureTakesInputOutsideTheWindow) {
  Tree t;
  SetCapture(t.left);
  EXPECT_EQ(GetCapture(), t.left);
  // Screen x 400 lies over the right child. Counted from the left child's origin at 100 it is 300,
  // beyond that child's own width of 200, and it must arrive unclipped.
  ClickAt(POINT{100 + 300, 100 + 10});  // over the right child
  PumpMessages();
  auto downs = Of(t.rec, WM_LBUTTONDOWN);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].hwnd, t.left);
  EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), 300);
  ClickAt(POINT{50, 50});  // outside the top-level window altogether
  PumpMessages();
  downs = Of(t.rec, WM_LBUTTONDOWN);
  // The log was not cleared after the first click, so the second press is entry 1.
  ASSERT_EQ(downs.size(), 2u);
  // Left of the window the coordinate is negative: 50 - 100 = -50. GET_X_LPARAM keeps the sign,
  // where LOWORD would give 65486.
  EXPECT_EQ(GET_X_LPARAM(downs[1].lParam), -50);
  ReleaseCapture();
  // Nothing is pumped after ReleaseCapture, so this holds only if the loss of the capture is sent
  // to the window during that call rather than posted.
  EXPECT_TRUE(t.rec.Has(t.left, WM_CAPTURECHANGED));
  EXPECT_EQ(GetCapture(), nullptr);
}

// The wheel scrolls the window under the pointer, not the focus, even in a
// window that is not active; a window with the capture takes it wherever the
// pointer is.
TEST(MouseInput, TheWheelScrollsTheWindowUnderThePointer) {
  Tree t;
  HWND other = t.rec.Create(WS_POPUP | WS_VISIBLE, 600, 100, 200, 200);
  // The window created last may be the active one, so the tree is brought to the front explicitly.
  // That leaves the other window inactive for the third case.
  SetForegroundWindow(t.top);
  PumpMessages();
  // The focus stays on the left child throughout. The cases with the pointer over the right child
  // and over the other window would fail if the wheel followed the focus.
  SetFocus(t.left);
  ASSERT_EQ(GetFocus(), t.left);
  struct Case {
    POINT pointer;
    bool capture;
    HWND want;
  };
  // The first and last rows use the same point over the right child. Only the capture differs, and
  // it alone moves the wheel message to the left child.
  const Case cases[] = {
      {{100 + 250, 100 + 40}, false, t.right},
      {{100 + 50, 100 + 40}, false, t.left},
      {{700, 200}, false, other},
      {{100 + 250, 100 + 40}, true, t.left},
  };
  for (const Case& c : cases) {
    if (c.capture) SetCapture(t.left);
    // The wheel event below carries no move, so the pointer has to be in place beforehand. Pumping
    // and clearing after the move keeps its messages out of the log.
    MoveMouseTo(c.pointer);
    PumpMessages();
    t.rec.Clear();
    // The delta travels in an unsigned field, so -120 is stored as 0xFFFFFF88. The low 16 bits end
    // up in the high word of wParam, where GET_WHEEL_DELTA_WPARAM reads them as a signed short,
    // -120 again.
    InjectMouse(0, 0, static_cast<DWORD>(-120), MOUSEEVENTF_WHEEL, true, 0);
    PumpMessages();
    auto wheels = Of(t.rec, WM_MOUSEWHEEL);
    // More than one record is allowed, since the default handling of a wheel message hands it on
    // to the parent window. The first record is the window the input was routed to, so that is the
    // one compared.
    ASSERT_FALSE(wheels.empty());
    EXPECT_EQ(wheels[0].hwnd, c.want) << c.pointer.x << "," << c.pointer.y;
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheels[0].wParam), -120);
    EXPECT_EQ(GET_X_LPARAM(wheels[0].lParam), c.pointer.x);  // screen coordinates
    if (c.capture) ReleaseCapture();
  }
  // Turning the wheel over other windows must not have moved the focus.
  EXPECT_EQ(GetFocus(), t.left);
  DestroyWindow(other);
}

// Runs the same two clicks against a class with double clicks and one without. With them, the
// second press arrives as WM_LBUTTONDBLCLK in place of WM_LBUTTONDOWN, so the counts are 1 and 1;
// without them, 0 and 2.
TEST(MouseInput, DoubleClicksOnlyForClassesThatAskForThem) {
  for (bool dbl : {false, true}) {
    // A new tree for each pass gives fresh windows of the class under test and an empty log.
    Tree t(0, dbl ? Recorder::kDblClass : Recorder::kClass);
    POINT p{100 + 30, 100 + 30};
    ClickAt(p);
    ClickAt(p);
    PumpMessages();
    EXPECT_EQ(t.rec.Count(t.left, WM_LBUTTONDBLCLK), dbl ? 1u : 0u);
    EXPECT_EQ(t.rec.Count(t.left, WM_LBUTTONDOWN), dbl ? 1u : 2u);
  }
}

// What a display shows of the pointer: the cursor last set, and whether the
// show count keeps it visible.
TEST(MouseInput, CursorInfoFollowsSetCursorAndTheShowCount) {
  CURSORINFO info{};
  // cbSize is still 0 from the initializer, and the call has to refuse a structure whose size it
  // cannot recognize.
  EXPECT_FALSE(GetCursorInfo(&info));  // no size given
  info.cbSize = sizeof info;
  HCURSOR beam = LoadCursorW(nullptr, IDC_IBEAM);
  ASSERT_TRUE(beam);
  SetCursor(beam);
  SetCursorPos(40, 30);
  // No messages are pumped since SetCursor. Handling a mouse move would involve WM_SETCURSOR,
  // which may replace the cursor just set.
  ASSERT_TRUE(GetCursorInfo(&info));
  EXPECT_EQ(info.hCursor, beam);
  EXPECT_EQ(info.flags, static_cast<DWORD>(CURSOR_SHOWING));
  EXPECT_EQ(info.ptScreenPos.x, 40);
  EXPECT_EQ(info.ptScreenPos.y, 30);
  // ShowCursor returns the new count, and the pointer is visible while the count is 0 or more.
  // Starting from 0, hiding gives -1 and showing gives 0 again, which also leaves the count as it
  // was for later tests.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  ASSERT_TRUE(GetCursorInfo(&info));
  EXPECT_EQ(info.flags, 0u);
  EXPECT_EQ(ShowCursor(TRUE), 0);
  ASSERT_TRUE(GetCursorInfo(&info));
  EXPECT_EQ(info.flags, static_cast<DWORD>(CURSOR_SHOWING));
}

TEST(KeyboardInput, FocusWindowGetsKeysCharactersAndKeyState) {
  Tree t;
  SetFocus(t.right);
  PumpMessages();
  t.rec.Clear();
  // The batch is Shift down, A down, A up, Shift up. Zeroed entries mean a press with no scan code
  // given; the last two entries add the key-up flag.
  INPUT in[4]{};
  for (auto& i : in) i.type = INPUT_KEYBOARD;
  in[0].ki.wVk = VK_SHIFT;
  in[1].ki.wVk = 'A';
  in[2].ki.wVk = 'A';
  in[2].ki.dwFlags = KEYEVENTF_KEYUP;
  in[3].ki.wVk = VK_SHIFT;
  in[3].ki.dwFlags = KEYEVENTF_KEYUP;
  EXPECT_EQ(SendInput(4, in, sizeof(INPUT)), 4u);
  // The asynchronous state follows the input itself, not the messages. The whole batch, including
  // the release of Shift, has gone through by now, although no message has been read yet.
  EXPECT_TRUE(GetAsyncKeyState(VK_SHIFT) == 0);
  MSG msg;
  std::vector<SHORT> shiftAtA;
  // The loop is written out instead of calling PumpMessages because GetKeyState has to be read
  // between taking A's message and taking the release of Shift. Its answer changes as messages
  // leave the queue.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_KEYDOWN && msg.wParam == 'A') shiftAtA.push_back(GetKeyState(VK_SHIFT));
    // TranslateMessage makes the WM_CHAR from the key message and the queue's key state. Shift is
    // still down in that state, so the character is a capital A.
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  ASSERT_EQ(shiftAtA.size(), 1u);
  EXPECT_TRUE(shiftAtA[0] & 0x8000);  // the queue's state as of that message
  EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
  auto chars = Of(t.rec, WM_CHAR);
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_EQ(chars[0].hwnd, t.right);
  EXPECT_EQ(chars[0].wParam, static_cast<WPARAM>(L'A'));
  auto downs = Of(t.rec, WM_KEYDOWN);
  ASSERT_EQ(downs.size(), 2u);
  // Entry 0 is Shift and entry 1 is A. Bits 16 to 23 of lParam hold the scan code; the input left
  // it 0, so it must have been worked out from the virtual key.
  EXPECT_EQ((downs[1].lParam >> 16) & 0xFF, 0x1E);  // the scan code of A
  // Alt makes system keys.
  t.rec.Clear();
  // Only the outer pair changes from Shift to Alt; entry 3 keeps its key-up flag and the A in the
  // middle stays. The presses of Alt and A then make two WM_SYSKEYDOWN messages and one
  // WM_SYSCHAR, with no plain WM_KEYDOWN.
  in[0].ki.wVk = VK_MENU;
  in[3].ki.wVk = VK_MENU;
  SendInput(4, in, sizeof(INPUT));
  PumpMessages();
  EXPECT_EQ(t.rec.Count(t.right, WM_SYSKEYDOWN), 2u);
  EXPECT_EQ(t.rec.Count(t.right, WM_SYSCHAR), 1u);
  EXPECT_EQ(t.rec.Count(t.right, WM_KEYDOWN), 0u);
  // Characters typed directly arrive as they are.
  t.rec.Clear();
  TypeText(L"é");
  PumpMessages();
  chars = Of(t.rec, WM_CHAR);
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_EQ(chars[0].wParam, static_cast<WPARAM>(L'é'));
}

TEST(Activation, FocusAndClicksActivateWithWindowsMessages) {
  Recorder rec;
  HWND first = rec.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 300);
  HWND second = rec.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 500, 50, 300, 300);
  HWND child = rec.Create(WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, first);
  PumpMessages();
  // The window shown last is the active one, so setting the focus below has an activation to
  // change.
  EXPECT_EQ(GetActiveWindow(), second);
  rec.Clear();
  // Giving the focus to a child of an inactive window has to activate the child's top-level window
  // first. Nothing is pumped before the checks, so the messages must be sent during the call.
  SetFocus(child);
  EXPECT_EQ(GetActiveWindow(), first);
  EXPECT_EQ(GetFocus(), child);
  std::vector<std::pair<HWND, UINT>> order;
  for (const Seen& s : rec.All()) {
    if (s.msg == WM_ACTIVATE || s.msg == WM_NCACTIVATE || s.msg == WM_SETFOCUS || s.msg == WM_KILLFOCUS) {
      order.emplace_back(s.hwnd, s.msg);
    }
  }
  // The old window is deactivated before the new one is activated, frame message first in both
  // cases. The focus then moves in two steps: activation gives it to the top-level window, and
  // SetFocus passes it on to the child. Dropping the middle pair would change what applications
  // see.
  std::vector<std::pair<HWND, UINT>> expected = {
      {second, WM_NCACTIVATE}, {second, WM_ACTIVATE}, {first, WM_NCACTIVATE}, {first, WM_ACTIVATE},
      {second, WM_KILLFOCUS},  {first, WM_SETFOCUS},  {first, WM_KILLFOCUS},  {child, WM_SETFOCUS}};
  EXPECT_EQ(order, expected);

  // A click on the inactive window activates it as a click.
  rec.Clear();
  // The second window covers x 500 to 799 and y 50 to 349, so this point is inside it, while the
  // first window is active.
  ClickAt(POINT{600, 200});
  PumpMessages();
  EXPECT_EQ(GetActiveWindow(), second);
  auto activates = Of(rec, WM_ACTIVATE);
  ASSERT_FALSE(activates.empty());
  // The last WM_ACTIVATE is the one for the window gaining activation; the first window's
  // deactivation comes before it. The low word of wParam tells a click from an activation by a
  // call.
  EXPECT_EQ(activates.back().hwnd, second);
  EXPECT_EQ(LOWORD(activates.back().wParam), WA_CLICKACTIVE);
  EXPECT_TRUE(rec.Has(second, WM_MOUSEACTIVATE));
  EXPECT_TRUE(rec.Has(second, WM_LBUTTONDOWN));

  // MA_NOACTIVATEANDEAT: no activation and the click is gone.
  rec.OnMessage([&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (msg != WM_MOUSEACTIVATE || h != first) return false;
    *r = MA_NOACTIVATEANDEAT;
    return true;
  });
  rec.Clear();
  // This point is in the first window, which is inactive at this time, so it is asked with
  // WM_MOUSEACTIVATE and the handler above answers.
  ClickAt(POINT{200, 200});
  PumpMessages();
  EXPECT_EQ(GetActiveWindow(), second);
  EXPECT_FALSE(rec.Has(first, WM_LBUTTONDOWN));
  // Only the press is eaten. The release is an input event of its own and still arrives.
  EXPECT_TRUE(rec.Has(first, WM_LBUTTONUP));

  // Destroying the active window activates another.
  DestroyWindow(second);
  EXPECT_EQ(GetActiveWindow(), first);
  DestroyWindow(first);
}

// A window disabled under its modal box hears no clicks: a press on it
// brings the box forward, active, whether the box or another window was
// active, and the window itself is told HTERROR (the system's refusal).
TEST(Activation, AClickOnAWindowDisabledUnderItsBoxActivatesTheBoxAndReachesNothing) {
  Recorder rec;
  HWND owner = rec.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 500, 400);
  // The last argument makes the popup owned by the owner window, which ties the two together for
  // activation and stacking.
  HWND box = rec.Create(WS_POPUP | WS_CAPTION | WS_VISIBLE, 150, 150, 200, 150, owner);
  HWND other = rec.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700, 50, 300, 300);
  PumpMessages();
  EnableWindow(owner, FALSE);
  // The second pass starts from an unrelated window, so the box has to be activated by the click.
  // In the first it is active already and has to stay so.
  for (HWND activeBefore : {box, other}) {
    SetActiveWindow(activeBefore);
    PumpMessages();
    ASSERT_EQ(GetActiveWindow(), activeBefore);
    rec.Clear();
    // The owner covers x 50 to 549 and y 50 to 449, and the box starts at x 150, so (80,400) hits
    // the owner alone.
    ClickAt(POINT{80, 400});  // on the owner, beside the box
    PumpMessages();
    EXPECT_EQ(GetActiveWindow(), box);
    EXPECT_FALSE(rec.Has(owner, WM_MOUSEACTIVATE));
    EXPECT_FALSE(rec.Has(owner, WM_LBUTTONDOWN));
    EXPECT_FALSE(rec.Has(owner, WM_LBUTTONUP));
    // The refusal shows in WM_SETCURSOR, whose lParam holds the hit code in its low word and the
    // mouse message in its high word. HTERROR is -2, so the low word has to be read as a signed
    // SHORT; unsigned it would be 65534 and never match.
    bool refused = false;
    for (const Seen& s : Of(rec, WM_SETCURSOR))
      refused = refused || (s.hwnd == owner && static_cast<SHORT>(LOWORD(s.lParam)) == HTERROR &&
                            HIWORD(s.lParam) == WM_LBUTTONDOWN);
    EXPECT_TRUE(refused);
    // The box stays above its owner.
    bool ownerBelow = false;
    // GW_HWNDNEXT steps to the next window further down, so meeting the owner on the way from the
    // box proves the owner lies below it.
    for (HWND w = GetWindow(box, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT)) ownerBelow = ownerBelow || w == owner;
    EXPECT_TRUE(ownerBelow);
  }
  // Enabled again, the owner takes its clicks and the activation.
  EnableWindow(owner, TRUE);
  rec.Clear();
  ClickAt(POINT{80, 400});
  PumpMessages();
  EXPECT_EQ(GetActiveWindow(), owner);
  EXPECT_TRUE(rec.Has(owner, WM_LBUTTONDOWN));
  DestroyWindow(other);
  DestroyWindow(box);
  DestroyWindow(owner);
}

TEST(Hooks, SeeAndSwallowInput) {
  Tree t;
  SetFocus(t.left);
  PumpMessages();
  t.rec.Clear();
  // A hook procedure is a plain function pointer, so its lambda cannot capture and shares data
  // with the test through statics. They are cleared before use because statics keep their contents
  // if the test runs again in the same process.
  static std::vector<DWORD> llKeys;
  static DWORD llFlags = 0;
  llKeys.clear();
  HHOOK keyboard = SetWindowsHookExW(
      WH_KEYBOARD_LL,
      [](int code, WPARAM w, LPARAM l) -> LRESULT {
        auto* k = reinterpret_cast<KBDLLHOOKSTRUCT*>(l);
        llKeys.push_back(k->vkCode);
        llFlags = k->flags;
        // A nonzero result without calling the next hook drops the event before it becomes a
        // message. This applies to the press and the release of X alike.
        if (k->vkCode == 'X') return 1;  // swallowed
        return CallNextHookEx(nullptr, code, w, l);
      },
      nullptr, 0);
  ASSERT_TRUE(keyboard);
  PressKey('X');
  PressKey('Y');
  PumpMessages();
  // The hook hears a press and a release for each key, the swallowed one included, while the
  // window below hears of Y alone.
  EXPECT_EQ(llKeys, (std::vector<DWORD>{'X', 'X', 'Y', 'Y'}));
  EXPECT_TRUE(llFlags & LLKHF_INJECTED);
  // llFlags keeps the flags of the latest event, which is the release of Y.
  EXPECT_TRUE(llFlags & LLKHF_UP);
  auto downs = Of(t.rec, WM_KEYDOWN);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].wParam, static_cast<WPARAM>('Y'));
  EXPECT_TRUE(UnhookWindowsHookEx(keyboard));
  // The handle ended with the first call, so removing the hook a second time must fail.
  EXPECT_FALSE(UnhookWindowsHookEx(keyboard));

  // WH_MOUSE sees the message as it leaves the queue and can eat it; hooks
  // chain newest first through CallNextHookEx.
  static std::vector<int> chain;
  // The handles are static so that each procedure can pass its own to CallNextHookEx.
  static HHOOK first = nullptr;
  static HHOOK second = nullptr;
  chain.clear();
  first = SetWindowsHookExW(
      WH_MOUSE,
      [](int code, WPARAM w, LPARAM l) -> LRESULT {
        chain.push_back(1);
        return w == WM_LBUTTONDOWN ? 1 : CallNextHookEx(first, code, w, l);
      },
      nullptr, GetCurrentThreadId());
  second = SetWindowsHookExW(
      WH_MOUSE,
      [](int code, WPARAM w, LPARAM l) -> LRESULT {
        chain.push_back(2);
        return CallNextHookEx(second, code, w, l);
      },
      nullptr, GetCurrentThreadId());
  t.rec.Clear();
  ClickAt(POINT{150, 150});
  PumpMessages();
  EXPECT_FALSE(t.rec.Has(t.left, WM_LBUTTONDOWN));
  EXPECT_TRUE(t.rec.Has(t.left, WM_LBUTTONUP));
  // Other mouse messages may pass the hooks too, so only a minimum is asked for. The first message
  // must go through the newer hook, 2, and then by CallNextHookEx to the older one, 1.
  ASSERT_GE(chain.size(), 2u);
  EXPECT_EQ(chain[0], 2);
  EXPECT_EQ(chain[1], 1);
  UnhookWindowsHookEx(first);
  UnhookWindowsHookEx(second);

  // A CBT hook can refuse a window.
  HHOOK cbt = SetWindowsHookExW(
      WH_CBT, [](int code, WPARAM, LPARAM) -> LRESULT { return code == HCBT_CREATEWND ? 1 : 0; }, nullptr,
      GetCurrentThreadId());
  // Refused by the hook, the creation returns no window. The hook has to go right afterwards,
  // since it would refuse every later window of this thread.
  EXPECT_EQ(t.rec.Create(WS_POPUP, 0, 0, 10, 10), nullptr);
  UnhookWindowsHookEx(cbt);
  // A global hook other than the low-level ones needs a module.
  EXPECT_EQ(SetWindowsHookExW(
                WH_GETMESSAGE, [](int, WPARAM, LPARAM) -> LRESULT { return 0; }, nullptr, 0),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HOOK_NEEDS_HMOD));
}

TEST(Hooks, GetMessageAndCallWndProcHooksSeeMessages) {
  Recorder rec;
  HWND hwnd = rec.Create(WS_OVERLAPPED, 0, 0, 10, 10);
  static std::vector<UINT> sent;
  sent.clear();
  HHOOK getMessage = SetWindowsHookExW(
      WH_GETMESSAGE,
      [](int code, WPARAM w, LPARAM l) -> LRESULT {
        // For this hook lParam points to the message about to be returned, so a change made here
        // is what the reader and then the window procedure see. The posted wParam 1 therefore
        // arrives as 99.
        auto* m = reinterpret_cast<MSG*>(l);
        if (m->message == WM_APP + 5) m->wParam = 99;  // the hook may change it
        return CallNextHookEx(nullptr, code, w, l);
      },
      nullptr, GetCurrentThreadId());
  // This hook hears messages sent to a window procedure. It records ids alone, and the checks
  // below look for the sent message and the absence of the posted one.
  HHOOK callWnd = SetWindowsHookExW(
      WH_CALLWNDPROC,
      [](int code, WPARAM w, LPARAM l) -> LRESULT {
        sent.push_back(reinterpret_cast<CWPSTRUCT*>(l)->message);
        return CallNextHookEx(nullptr, code, w, l);
      },
      nullptr, GetCurrentThreadId());
  PostMessageW(hwnd, WM_APP + 5, 1, 0);
  SendMessageW(hwnd, WM_APP + 6, 0, 0);
  PumpMessages();
  auto posted = Of(rec, WM_APP + 5);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].wParam, 99u);
  EXPECT_NE(std::find(sent.begin(), sent.end(), WM_APP + 6), sent.end());
  EXPECT_EQ(std::find(sent.begin(), sent.end(), WM_APP + 5), sent.end());  // posted messages are not sends
  UnhookWindowsHookEx(getMessage);
  UnhookWindowsHookEx(callWnd);
  DestroyWindow(hwnd);
}

TEST(HotKeys, ReplaceTheKeyWhileAWindowIsInFront) {
  Tree t;
  SetFocus(t.left);
  PumpMessages();
  // The hot key belongs to the top window while the focus is on its left child, so the test can
  // tell a WM_HOTKEY sent to the registered window from a key sent to the focus.
  ASSERT_TRUE(RegisterHotKey(t.top, 7, MOD_CONTROL | MOD_ALT, 'K'));
  // A different id and a different target do not help: the combination of modifiers and key is
  // what may be taken only once.
  EXPECT_FALSE(RegisterHotKey(nullptr, 8, MOD_CONTROL | MOD_ALT, 'K'));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HOTKEY_ALREADY_REGISTERED));
  t.rec.Clear();
  INPUT in[6]{};
  // Three presses, then the releases in reverse order. Entries from index 3 on get the key-up
  // flag, so both modifiers are held when K goes down.
  WORD keys[] = {VK_CONTROL, VK_MENU, 'K', 'K', VK_MENU, VK_CONTROL};
  for (int i = 0; i < 6; ++i) {
    in[i].type = INPUT_KEYBOARD;
    in[i].ki.wVk = keys[i];
    if (i >= 3) in[i].ki.dwFlags = KEYEVENTF_KEYUP;
  }
  SendInput(6, in, sizeof(INPUT));
  PumpMessages();
  auto hot = Of(t.rec, WM_HOTKEY);
  ASSERT_EQ(hot.size(), 1u);
  EXPECT_EQ(hot[0].hwnd, t.top);
  EXPECT_EQ(hot[0].wParam, 7u);
  // The low word holds the modifiers and the high word the virtual key.
  EXPECT_EQ(hot[0].lParam, MAKELPARAM(MOD_CONTROL | MOD_ALT, 'K'));
  for (const Seen& s : Of(t.rec, WM_KEYDOWN)) EXPECT_NE(s.wParam, static_cast<WPARAM>('K'));
  EXPECT_TRUE(UnregisterHotKey(t.top, 7));
  EXPECT_FALSE(UnregisterHotKey(t.top, 7));
}

TEST(MouseTracking, LeavingATrackedWindowPostsMouseLeave) {
  Tree t;
  // The pointer has to be inside the window before tracking is asked for, since a request for a
  // window the pointer is not over counts as a leave at once.
  MoveMouseTo(POINT{150, 150});
  PumpMessages();
  TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, t.left, 0};
  ASSERT_TRUE(TrackMouseEvent(&track));
  MoveMouseTo(POINT{160, 150});  // still inside
  PumpMessages();
  EXPECT_FALSE(t.rec.Has(t.left, WM_MOUSELEAVE));
  // Moving onto a sibling counts as leaving, even though the pointer is still inside the common
  // parent.
  MoveMouseTo(POINT{350, 150});  // into the right child
  PumpMessages();
  EXPECT_EQ(t.rec.Count(t.left, WM_MOUSELEAVE), 1u);
  // Coming back posts no leave message, so the count stays at 1.
  MoveMouseTo(POINT{150, 150});
  PumpMessages();
  EXPECT_EQ(t.rec.Count(t.left, WM_MOUSELEAVE), 1u);  // tracking ended with the leave
}

TEST(RawInput, DevicesReportsAndTheSizeProtocol) {
  Recorder rec;
  // Both windows cover the same place, so only their order and activation tell them apart. Raw
  // input goes by the foreground window, which is set below.
  HWND front = rec.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
  HWND back = rec.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
  SetForegroundWindow(front);
  HANDLE device = AddVirtualHidDevice(0x0471, 0x0617, 0xFFBC, 0x88);

  UINT count = 0;
  // With no buffer the call returns 0 and writes the number of devices, which then sizes the
  // array.
  ASSERT_EQ(GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)), 0u);
  ASSERT_GE(count, 1u);
  std::vector<RAWINPUTDEVICELIST> list(count);
  // A buffer with a stated room of 0 is an error, not a size query: the result is -1, and the
  // needed count is still written back.
  UINT small = 0;
  EXPECT_EQ(GetRawInputDeviceList(list.data(), &small, sizeof(RAWINPUTDEVICELIST)), static_cast<UINT>(-1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(small, count);
  ASSERT_EQ(GetRawInputDeviceList(list.data(), &count, sizeof(RAWINPUTDEVICELIST)), count);
  // A device added later is listed after those already there.
  EXPECT_EQ(list.back().hDevice, device);
  EXPECT_EQ(list.back().dwType, static_cast<DWORD>(RIM_TYPEHID));

  RID_DEVICE_INFO info{};
  info.cbSize = sizeof info;
  UINT size = sizeof info;
  ASSERT_EQ(GetRawInputDeviceInfoW(device, RIDI_DEVICEINFO, &info, &size), static_cast<UINT>(sizeof info));
  EXPECT_EQ(info.dwType, static_cast<DWORD>(RIM_TYPEHID));
  EXPECT_EQ(info.hid.dwVendorId, 0x0471u);
  EXPECT_EQ(info.hid.dwProductId, 0x0617u);
  EXPECT_EQ(info.hid.usUsagePage, 0xFFBC);
  EXPECT_EQ(info.hid.usUsage, 0x88);
  // For the name the size counts characters, not bytes, and includes the ending zero.
  UINT chars = 0;
  ASSERT_EQ(GetRawInputDeviceInfoW(device, RIDI_DEVICENAME, nullptr, &chars), 0u);
  std::wstring name(chars, L'\0');
  ASSERT_EQ(GetRawInputDeviceInfoW(device, RIDI_DEVICENAME, name.data(), &chars), chars);
  // The path starts with \\?\HID#, which is 8 characters, so the vendor and product ids follow at
  // index 8.
  EXPECT_EQ(name.find(L"VID_0471&PID_0617"), 8u);

  // Nobody registered: the report goes nowhere. Then only the window in
  // front takes it, unless the registration asks for input in the background.
  const BYTE report[] = {0x01, 0x02, 0x03, 0x04};
  EXPECT_FALSE(SendHidReport(device, report, sizeof report));
  // The fields are usage page, usage, flags and target window. With flags 0 the target gets input
  // only while it is in front, and this one is behind, so the next report is not taken.
  RAWINPUTDEVICE toBack{0xFFBC, 0x88, 0, back};
  ASSERT_TRUE(RegisterRawInputDevices(&toBack, 1, sizeof toBack));
  EXPECT_FALSE(SendHidReport(device, report, sizeof report));
  // Registering the same page and usage again replaces the earlier registration, here to add input
  // in the background.
  toBack.dwFlags = RIDEV_INPUTSINK;
  ASSERT_TRUE(RegisterRawInputDevices(&toBack, 1, sizeof toBack));
  rec.Clear();
  ASSERT_TRUE(SendHidReport(device, report, sizeof report));
  PumpMessages();
  std::vector<Seen> inputs;
  for (const Seen& seen : rec.All()) {
    if (seen.msg == WM_INPUT) inputs.push_back(seen);
  }
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].hwnd, back);
  // The code in wParam tells the window that the input came while it was not in front.
  EXPECT_EQ(GET_RAWINPUT_CODE_WPARAM(inputs[0].wParam), static_cast<WPARAM>(RIM_INPUTSINK));

  // lParam is a handle to the report, not the data. The calls below read it several times, so
  // reading must not use it up.
  HRAWINPUT handle = reinterpret_cast<HRAWINPUT>(inputs[0].lParam);
  UINT needed = 0;
  ASSERT_EQ(GetRawInputData(handle, RID_INPUT, nullptr, &needed, sizeof(RAWINPUTHEADER)), 0u);
  // The size is the fixed part up to bRawData plus the 4 report bytes. It is not sizeof(RAWINPUT),
  // whose union also has to hold the keyboard and mouse forms.
  EXPECT_EQ(needed, offsetof(RAWINPUT, data.hid.bRawData) + sizeof report);
  std::vector<BYTE> data(needed);
  // A separate variable holds the short size so that needed keeps the right value for the calls
  // that follow. One byte too few must fail outright rather than cut the report short.
  UINT tooSmall = needed - 1;
  EXPECT_EQ(GetRawInputData(handle, RID_INPUT, data.data(), &tooSmall, sizeof(RAWINPUTHEADER)), static_cast<UINT>(-1));
  // The buffer is large enough here; the wrong header size alone makes the call fail.
  EXPECT_EQ(GetRawInputData(handle, RID_INPUT, data.data(), &needed, sizeof(RAWINPUTHEADER) - 1),
            static_cast<UINT>(-1));
  ASSERT_EQ(GetRawInputData(handle, RID_INPUT, data.data(), &needed, sizeof(RAWINPUTHEADER)), needed);
  const auto* raw = reinterpret_cast<const RAWINPUT*>(data.data());
  EXPECT_EQ(raw->header.dwType, static_cast<DWORD>(RIM_TYPEHID));
  EXPECT_EQ(raw->header.dwSize, needed);
  EXPECT_EQ(raw->header.hDevice, device);
  EXPECT_EQ(raw->header.wParam, static_cast<WPARAM>(RIM_INPUTSINK));
  EXPECT_EQ(raw->data.hid.dwSizeHid, sizeof report);
  EXPECT_EQ(raw->data.hid.dwCount, 1u);
  EXPECT_EQ(std::vector<BYTE>(raw->data.hid.bRawData, raw->data.hid.bRawData + sizeof report),
            std::vector<BYTE>(report, report + sizeof report));
  RAWINPUTHEADER header{};
  UINT headerSize = sizeof header;
  ASSERT_EQ(GetRawInputData(handle, RID_HEADER, &header, &headerSize, sizeof header), static_cast<UINT>(sizeof header));
  // Even when only the header is read, its size field gives the length of the whole input.
  EXPECT_EQ(header.dwSize, needed);

  RemoveVirtualHidDevice(device);
  EXPECT_EQ(GetRawInputDeviceInfoW(device, RIDI_DEVICEINFO, &info, &size), static_cast<UINT>(-1));
  EXPECT_FALSE(SendHidReport(device, report, sizeof report));
  // The registration outlives the device and belongs to the process, so it is taken back for the
  // sake of later tests. Removal requires a null target window.
  toBack.dwFlags = RIDEV_REMOVE;
  toBack.hwndTarget = nullptr;
  RegisterRawInputDevices(&toBack, 1, sizeof toBack);
}

// A registration without a window of its own: its input and device changes
// go to the window with the keyboard focus at the time.
TEST(RawInput, WithoutATargetInputFollowsTheKeyboardFocus) {
  Tree t;
  SetForegroundWindow(t.top);
  SetFocus(t.left);
  HANDLE device = AddVirtualHidDevice(0x1209, 0x0AB1, 0xFF00, 0x21);
  PumpMessages();
  t.rec.Clear();
  // The device was added and the log cleared before this registration, so the arrival checked
  // below is an announcement of a device already present, made because of RIDEV_DEVNOTIFY.
  RAWINPUTDEVICE r{0xFF00, 0x21, RIDEV_DEVNOTIFY, nullptr};
  ASSERT_TRUE(RegisterRawInputDevices(&r, 1, sizeof r));
  PumpMessages();
  const auto arrivals = Of(t.rec, WM_INPUT_DEVICE_CHANGE);
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(arrivals[0].hwnd, t.left);
  EXPECT_EQ(arrivals[0].wParam, static_cast<WPARAM>(GIDC_ARRIVAL));
  EXPECT_EQ(arrivals[0].lParam, reinterpret_cast<LPARAM>(device));

  const BYTE report[] = {0x00, 0x42};
  // The focus starts on the left child, so this order changes it in both rounds. The registration
  // is not touched in between, which shows that the target is looked up when the report comes.
  for (HWND focus : {t.right, t.left}) {
    SetFocus(focus);
    PumpMessages();
    t.rec.Clear();
    ASSERT_TRUE(SendHidReport(device, report, sizeof report));
    PumpMessages();
    const auto inputs = Of(t.rec, WM_INPUT);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].hwnd, focus);
    EXPECT_EQ(GET_RAWINPUT_CODE_WPARAM(inputs[0].wParam), static_cast<WPARAM>(RIM_INPUT));
  }
  // The right child now has the focus, while the arrival went to the left one, so the removal
  // notice proves that device changes follow the focus as well.
  SetFocus(t.right);
  PumpMessages();
  t.rec.Clear();
  RemoveVirtualHidDevice(device);
  PumpMessages();
  const auto removals = Of(t.rec, WM_INPUT_DEVICE_CHANGE);
  ASSERT_EQ(removals.size(), 1u);
  EXPECT_EQ(removals[0].hwnd, t.right);
  EXPECT_EQ(removals[0].wParam, static_cast<WPARAM>(GIDC_REMOVAL));
  r.dwFlags = RIDEV_REMOVE;
  RegisterRawInputDevices(&r, 1, sizeof r);
}

// The desktop's keyboard and mouse, listed as every Windows desktop lists at
// least one of each, with their documented device information.
TEST(RawInput, TheDesktopHasAKeyboardAndAMouse) {
  // Asks for the count, then for the entries. It uses EXPECT rather than ASSERT because the fatal
  // checks need a function returning void, and this one returns the list.
  auto list = [] {
    UINT count = 0;
    EXPECT_EQ(GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)), 0u);
    std::vector<RAWINPUTDEVICELIST> devices(count);
    EXPECT_EQ(GetRawInputDeviceList(devices.data(), &count, sizeof(RAWINPUTDEVICELIST)), count);
    return devices;
  };
  const std::vector<RAWINPUTDEVICELIST> devices = list();
  HANDLE keyboard = nullptr, mouse = nullptr;
  for (const RAWINPUTDEVICELIST& d : devices) {
    if (d.dwType == RIM_TYPEKEYBOARD) {
      EXPECT_EQ(keyboard, nullptr) << "one keyboard";
      keyboard = d.hDevice;
    }
    if (d.dwType == RIM_TYPEMOUSE) {
      EXPECT_EQ(mouse, nullptr) << "one mouse";
      mouse = d.hDevice;
    }
  }
  ASSERT_NE(keyboard, nullptr);
  ASSERT_NE(mouse, nullptr);
  EXPECT_NE(keyboard, mouse);

  const struct {
    const char* what;
    HANDLE device;
    DWORD type;
    // For a keyboard these are type, subtype, mode, function keys, indicators and total keys. For
    // a mouse they are id, buttons, sample rate and the horizontal wheel flag. The mouse form is
    // two DWORDs shorter, so its last two zeros are the rest of the union.
    std::vector<DWORD> info;  // the six DWORDs after cbSize and dwType
    std::wstring name;
  } cases[] = {
      {"keyboard",
       keyboard,
       RIM_TYPEKEYBOARD,
       {4, 0, 1, 12, 3, 101},
       L"\\\\?\\Root#KEYBOARD#0000#{884b96c3-56ef-11d1-bc8c-00a0c91405dd}"},
      {"mouse",
       mouse,
       RIM_TYPEMOUSE,
       {WHEELMOUSE_HID_HARDWARE | HORIZONTAL_WHEEL_PRESENT, 5, 0, TRUE, 0, 0},
       L"\\\\?\\Root#MOUSE#0000#{378de44c-56ef-11d1-bc8c-00a0c91405dd}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RID_DEVICE_INFO info;
    // Filling the structure with a pattern first shows that the call writes the unused rest of the
    // union: bytes it left alone would read 0xCCCCCCCC, not 0.
    std::memset(&info, 0xCC, sizeof info);
    info.cbSize = sizeof info;
    UINT size = sizeof info;
    ASSERT_EQ(GetRawInputDeviceInfoW(c.device, RIDI_DEVICEINFO, &info, &size), static_cast<UINT>(sizeof info));
    EXPECT_EQ(info.cbSize, sizeof info);
    EXPECT_EQ(info.dwType, c.type);
    DWORD fields[6];
    // Skips cbSize and dwType, 4 bytes each, and copies the 24 bytes of the union.
    std::memcpy(fields, reinterpret_cast<const BYTE*>(&info) + 8, sizeof fields);
    EXPECT_EQ(std::vector<DWORD>(fields, fields + 6), c.info);
    UINT chars = 0;
    ASSERT_EQ(GetRawInputDeviceInfoW(c.device, RIDI_DEVICENAME, nullptr, &chars), 0u);
    EXPECT_EQ(chars, c.name.size() + 1);
    // Filled with x rather than zeros, so the ending zero compared below must have been written by
    // the call.
    std::wstring name(chars, L'x');
    ASSERT_EQ(GetRawInputDeviceInfoW(c.device, RIDI_DEVICENAME, name.data(), &chars), chars);
    EXPECT_EQ(name, c.name + L'\0');
    // They never go, and send no HID reports.
    RemoveVirtualHidDevice(c.device);
    const BYTE report[] = {0x01, 0x02};
    EXPECT_FALSE(SendHidReport(c.device, report, sizeof report));
  }
  // The same handles every time.
  HANDLE added = AddVirtualHidDevice(0x1209, 0x0001, 0x0C, 0x01);
  const std::vector<RAWINPUTDEVICELIST> again = list();
  // Removed before the checks, because a failing ASSERT returns at once and would leave the device
  // behind for other tests.
  RemoveVirtualHidDevice(added);
  ASSERT_EQ(again.size(), devices.size() + 1);
  // The added device may only lengthen the list. The earlier entries keep their places and
  // handles, also after the attempts above to remove the keyboard and mouse.
  for (size_t i = 0; i < devices.size(); ++i) {
    EXPECT_EQ(again[i].hDevice, devices[i].hDevice);
    EXPECT_EQ(again[i].dwType, devices[i].dwType);
  }
}

// The registrations for the keyboard and mouse collections (page 1, usages
// 6 and 2) get WM_INPUT for the keyboard and mouse input, before the low
// level of the window manager turns it into messages: as SendInput's caller
// gave it (from no device), or from the display (from the desktop's keyboard
// or mouse).
TEST(RawInput, KeyboardAndMouseInputReachesTheRegistrations) {
  Recorder rec;
  HWND front = rec.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 300);
  SetForegroundWindow(front);
  SetFocus(front);
  RAWINPUTDEVICE both[2] = {{0x01, 0x06, 0, front}, {0x01, 0x02, 0, front}};
  ASSERT_TRUE(RegisterRawInputDevices(both, 2, sizeof(RAWINPUTDEVICE)));
  MoveMouseTo(POINT{100, 100});
  PumpMessages();
  HANDLE keyboard = nullptr, mouse = nullptr;
  {
    // A fixed array serves here; with more than 16 devices the call would return -1 and the check
    // below would stop the test.
    RAWINPUTDEVICELIST devices[16];
    UINT count = 16;
    const UINT listed = GetRawInputDeviceList(devices, &count, sizeof(RAWINPUTDEVICELIST));
    ASSERT_NE(listed, static_cast<UINT>(-1));
    for (UINT i = 0; i < listed; ++i) {
      if (devices[i].dwType == RIM_TYPEKEYBOARD) keyboard = devices[i].hDevice;
      if (devices[i].dwType == RIM_TYPEMOUSE) mouse = devices[i].hDevice;
    }
  }

  auto key = [](WORD vk, WORD scan, DWORD flags, ULONG_PTR extra = 0) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki = KEYBDINPUT{vk, scan, flags, 0, extra};
    return in;
  };
  auto mouseInput = [](LONG dx, LONG dy, DWORD data, DWORD flags, ULONG_PTR extra = 0) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi = MOUSEINPUT{dx, dy, data, flags, 0, extra};
    return in;
  };
  auto kb = [](USHORT make, USHORT flags, USHORT vk, UINT message, ULONG extra = 0) {
    RAWKEYBOARD k{};
    k.MakeCode = make;
    k.Flags = flags;
    k.VKey = vk;
    k.Message = message;
    k.ExtraInformation = extra;
    return k;
  };
  auto ms = [](USHORT flags, USHORT buttons, USHORT data, LONG x, LONG y, ULONG extra = 0) {
    RAWMOUSE m{};
    m.usFlags = flags;
    m.usButtonFlags = buttons;
    m.usButtonData = data;
    m.lLastX = x;
    m.lLastY = y;
    m.ulExtraInformation = extra;
    return m;
  };
  // One expected input. Only the member that matches the type is compared; the other stays zeroed.
  struct Expected {
    DWORD type;
    RAWKEYBOARD keyboard;
    RAWMOUSE mouse;
  };
  auto K = [](RAWKEYBOARD k) { return Expected{RIM_TYPEKEYBOARD, k, {}}; };
  auto M = [](RAWMOUSE m) { return Expected{RIM_TYPEMOUSE, {}, m}; };
  const struct {
    const char* what;
    bool display;  // from the display rather than SendInput
    // One INPUT gives one WM_INPUT, even when it joins a move with several buttons, so this list
    // and the next have equal length and order.
    std::vector<INPUT> inputs;
    // Values are mostly as the caller gave them: A by virtual key keeps make code 0, while scan
    // code 0x1E is resolved to A. Left and right keys are reported as the general one, VK_LMENU as
    // VK_MENU. A wheel delta of -120 is 0xFF88 in 16 bits, and the X button numbers become button
    // 4 and 5 flags with button data 0.
    std::vector<Expected> raw;
  } cases[] = {
      {"a key by its virtual key",
       false,
       {key('A', 0, 0, 0x55), key('A', 0, KEYEVENTF_KEYUP)},
       {K(kb(0, RI_KEY_MAKE, 'A', WM_KEYDOWN, 0x55)), K(kb(0, RI_KEY_BREAK, 'A', WM_KEYUP))}},
      {"a key by its scan code",
       false,
       {key(0, 0x1E, KEYEVENTF_SCANCODE), key(0, 0x1E, KEYEVENTF_SCANCODE | KEYEVENTF_KEYUP)},
       {K(kb(0x1E, RI_KEY_MAKE, 'A', WM_KEYDOWN)), K(kb(0x1E, RI_KEY_BREAK, 'A', WM_KEYUP))}},
      {"an extended key as given",
       false,
       {key(VK_RIGHT, 0x4D, KEYEVENTF_EXTENDEDKEY), key(VK_RIGHT, 0x4D, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP)},
       {K(kb(0x4D, RI_KEY_E0, VK_RIGHT, WM_KEYDOWN)), K(kb(0x4D, RI_KEY_E0 | RI_KEY_BREAK, VK_RIGHT, WM_KEYUP))}},
      {"alt with a key makes system keys",
       false,
       {key(VK_LMENU, 0, 0), key('B', 0, 0), key('B', 0, KEYEVENTF_KEYUP), key(VK_LMENU, 0, KEYEVENTF_KEYUP)},
       {K(kb(0, RI_KEY_MAKE, VK_MENU, WM_SYSKEYDOWN)), K(kb(0, RI_KEY_MAKE, 'B', WM_SYSKEYDOWN)),
        K(kb(0, RI_KEY_BREAK, 'B', WM_SYSKEYUP)), K(kb(0, RI_KEY_BREAK, VK_MENU, WM_SYSKEYUP))}},
      {"the display's keys carry their scan codes",
       true,
       {key(VK_RSHIFT, 0, 0), key(VK_RSHIFT, 0, KEYEVENTF_KEYUP), key(VK_HOME, 0, 0), key(VK_HOME, 0, KEYEVENTF_KEYUP)},
       {K(kb(0x36, RI_KEY_MAKE, VK_SHIFT, WM_KEYDOWN)), K(kb(0x36, RI_KEY_BREAK, VK_SHIFT, WM_KEYUP)),
        K(kb(0x47, RI_KEY_E0, VK_HOME, WM_KEYDOWN)), K(kb(0x47, RI_KEY_E0 | RI_KEY_BREAK, VK_HOME, WM_KEYUP))}},
      {"a move with a press, then the release",
       false,
       {mouseInput(5, -3, 0, MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN, 0x77), mouseInput(0, 0, 0, MOUSEEVENTF_LEFTUP)},
       {M(ms(MOUSE_MOVE_RELATIVE, RI_MOUSE_LEFT_BUTTON_DOWN, 0, 5, -3, 0x77)),
        M(ms(MOUSE_MOVE_RELATIVE, RI_MOUSE_LEFT_BUTTON_UP, 0, 0, 0))}},
      {"wheels",
       false,
       {mouseInput(0, 0, static_cast<DWORD>(-120), MOUSEEVENTF_WHEEL), mouseInput(0, 0, 240, MOUSEEVENTF_HWHEEL)},
       {M(ms(MOUSE_MOVE_RELATIVE, RI_MOUSE_WHEEL, 0xFF88, 0, 0)),
        M(ms(MOUSE_MOVE_RELATIVE, RI_MOUSE_HWHEEL, 240, 0, 0))}},
      {"an absolute move with the other buttons",
       false,
       {mouseInput(65535, 0, XBUTTON2,
                   MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK | MOUSEEVENTF_RIGHTDOWN |
                       MOUSEEVENTF_XDOWN),
        mouseInput(0, 0, XBUTTON1, MOUSEEVENTF_RIGHTUP | MOUSEEVENTF_XDOWN | MOUSEEVENTF_MIDDLEDOWN),
        mouseInput(0, 0, XBUTTON2, MOUSEEVENTF_XUP | MOUSEEVENTF_MIDDLEUP)},
       {M(ms(MOUSE_MOVE_ABSOLUTE | MOUSE_VIRTUAL_DESKTOP, RI_MOUSE_RIGHT_BUTTON_DOWN | RI_MOUSE_BUTTON_5_DOWN, 0, 65535,
             0)),
        M(ms(MOUSE_MOVE_RELATIVE, RI_MOUSE_RIGHT_BUTTON_UP | RI_MOUSE_BUTTON_4_DOWN | RI_MOUSE_MIDDLE_BUTTON_DOWN, 0, 0,
             0)),
        M(ms(MOUSE_MOVE_RELATIVE, RI_MOUSE_BUTTON_5_UP | RI_MOUSE_MIDDLE_BUTTON_UP, 0, 0, 0))}},
      {"the display's mouse",
       true,
       {mouseInput(-2, 4, 0, MOUSEEVENTF_MOVE)},
       {M(ms(MOUSE_MOVE_RELATIVE, 0, 0, -2, 4))}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the same place. The registration covers the mouse too, so what this
    // move causes is drained and cleared before the case's own input.
    MoveMouseTo(POINT{100, 100});
    PumpMessages();
    rec.Clear();
    // Copied by value, since SendInput takes a pointer to non-const data and the table is const.
    for (INPUT in : c.inputs) {
      if (!c.display) {
        ASSERT_EQ(SendInput(1, &in, sizeof in), 1u);
      } else if (in.type == INPUT_KEYBOARD) {
        // Neither the extended flag nor a scan code other than the table's 0 is handed over. The
        // 0x47 and RI_KEY_E0 expected for Home must therefore be derived from the virtual key.
        InjectKey(in.ki.wVk, in.ki.wScan, (in.ki.dwFlags & KEYEVENTF_KEYUP) != 0, false, false, 0, 0);
      } else {
        InjectMouse(in.mi.dx, in.mi.dy, in.mi.mouseData, in.mi.dwFlags, false, 0);
      }
    }
    PumpMessages();
    const auto inputs = Of(rec, WM_INPUT);
    ASSERT_EQ(inputs.size(), c.raw.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
      SCOPED_TRACE(i);
      const Expected& want = c.raw[i];
      EXPECT_EQ(inputs[i].hwnd, front);
      EXPECT_EQ(GET_RAWINPUT_CODE_WPARAM(inputs[i].wParam), static_cast<WPARAM>(RIM_INPUT));
      // The length covers the header and the one member in use, so keyboard and mouse input differ
      // in size.
      const size_t size =
          sizeof(RAWINPUTHEADER) + (want.type == RIM_TYPEKEYBOARD ? sizeof(RAWKEYBOARD) : sizeof(RAWMOUSE));
      UINT needed = 0;
      HRAWINPUT handle = reinterpret_cast<HRAWINPUT>(inputs[i].lParam);
      ASSERT_EQ(GetRawInputData(handle, RID_INPUT, nullptr, &needed, sizeof(RAWINPUTHEADER)), 0u);
      ASSERT_EQ(needed, size);
      // A full RAWINPUT has room for either form; needed still holds the exact length from the
      // query before.
      RAWINPUT raw;
      ASSERT_EQ(GetRawInputData(handle, RID_INPUT, &raw, &needed, sizeof(RAWINPUTHEADER)), size);
      EXPECT_EQ(raw.header.dwType, want.type);
      EXPECT_EQ(raw.header.dwSize, size);
      // Input from SendInput names no device. Input from the display names the desktop's keyboard
      // or mouse found at the start.
      EXPECT_EQ(raw.header.hDevice, !c.display ? nullptr : want.type == RIM_TYPEKEYBOARD ? keyboard : mouse);
      EXPECT_EQ(raw.header.wParam, static_cast<WPARAM>(RIM_INPUT));
      if (want.type == RIM_TYPEKEYBOARD) {
        EXPECT_EQ(raw.data.keyboard.MakeCode, want.keyboard.MakeCode);
        EXPECT_EQ(raw.data.keyboard.Flags, want.keyboard.Flags);
        EXPECT_EQ(raw.data.keyboard.Reserved, 0);
        EXPECT_EQ(raw.data.keyboard.VKey, want.keyboard.VKey);
        EXPECT_EQ(raw.data.keyboard.Message, want.keyboard.Message);
        EXPECT_EQ(raw.data.keyboard.ExtraInformation, want.keyboard.ExtraInformation);
      } else {
        EXPECT_EQ(raw.data.mouse.usFlags, want.mouse.usFlags);
        EXPECT_EQ(raw.data.mouse.usButtonFlags, want.mouse.usButtonFlags);
        EXPECT_EQ(raw.data.mouse.usButtonData, want.mouse.usButtonData);
        EXPECT_EQ(raw.data.mouse.ulRawButtons, 0u);
        EXPECT_EQ(raw.data.mouse.lLastX, want.mouse.lLastX);
        EXPECT_EQ(raw.data.mouse.lLastY, want.mouse.lLastY);
        EXPECT_EQ(raw.data.mouse.ulExtraInformation, want.mouse.ulExtraInformation);
      }
    }
  }
  RAWINPUTDEVICE removal[2] = {{0x01, 0x06, RIDEV_REMOVE, nullptr}, {0x01, 0x02, RIDEV_REMOVE, nullptr}};
  RegisterRawInputDevices(removal, 2, sizeof(RAWINPUTDEVICE));
  DestroyWindow(front);
}

// A key taken as a hot key is still seen by raw input; one a low-level hook
// swallows is not; without a registration for the background, a window
// that is not in front gets nothing.
TEST(RawInput, HotKeysHooksAndTheWindowInFront) {
  Recorder rec;
  HWND front = rec.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
  HWND back = rec.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
  SetForegroundWindow(front);
  PumpMessages();
  // The modifiers are 0, so the key alone is the hot key.
  ASSERT_TRUE(RegisterHotKey(front, 14, 0, VK_MEDIA_PLAY_PAUSE));
  // Installed for the whole test, this hook swallows Q and passes other keys on, so the rows with
  // other keys are not affected by it.
  HHOOK hook = SetWindowsHookExW(
      WH_KEYBOARD_LL,
      [](int code, WPARAM w, LPARAM l) -> LRESULT {
        if (reinterpret_cast<KBDLLHOOKSTRUCT*>(l)->vkCode == 'Q') return 1;
        return CallNextHookEx(nullptr, code, w, l);
      },
      nullptr, 0);
  ASSERT_TRUE(hook);
  const struct {
    const char* what;
    HWND registered;
    DWORD flags;
    UINT vk;
    HWND gets;  // nullptr: nobody
    WPARAM code;
  } cases[] = {
      {"a hot key", front, 0, VK_MEDIA_PLAY_PAUSE, front, RIM_INPUT},
      {"a swallowed key", front, 0, 'Q', nullptr, 0},
      {"a window behind", back, 0, 'W', nullptr, 0},
      {"a window behind that asked for the background", back, RIDEV_INPUTSINK, 'W', back, RIM_INPUTSINK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Page 1, usage 6 is the same in each row, so registering replaces the row before and nothing
    // carries over.
    RAWINPUTDEVICE r{0x01, 0x06, c.flags, c.registered};
    ASSERT_TRUE(RegisterRawInputDevices(&r, 1, sizeof r));
    PumpMessages();
    rec.Clear();
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = static_cast<WORD>(c.vk);
    ASSERT_EQ(SendInput(1, &in, sizeof in), 1u);
    // The same structure is sent again with the key-up flag, giving one press and one release per
    // row.
    in.ki.dwFlags = KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(1, &in, sizeof in), 1u);
    PumpMessages();
    const auto inputs = Of(rec, WM_INPUT);
    std::vector<HWND> got;
    for (const Seen& s : inputs) {
      got.push_back(s.hwnd);
      EXPECT_EQ(GET_RAWINPUT_CODE_WPARAM(s.wParam), c.code);
      RAWINPUT raw;
      UINT size = sizeof raw;
      ASSERT_NE(GetRawInputData(reinterpret_cast<HRAWINPUT>(s.lParam), RID_INPUT, &raw, &size, sizeof(RAWINPUTHEADER)),
                static_cast<UINT>(-1));
      EXPECT_EQ(raw.data.keyboard.VKey, c.vk);
    }
    // A window that gets the key must appear twice, for the press and for the release; otherwise
    // the list must be empty.
    const std::vector<HWND> expected = c.gets ? std::vector<HWND>{c.gets, c.gets} : std::vector<HWND>{};
    EXPECT_EQ(got, expected);
    // The hot key fires on the press alone, so there is one WM_HOTKEY against two raw inputs.
    if (c.vk == VK_MEDIA_PLAY_PAUSE) {
      EXPECT_EQ(Of(rec, WM_HOTKEY).size(), 1u);
    }
  }
  // The hook, the hot key and the registration would otherwise reach into later tests, so they are
  // taken back before the windows go.
  UnhookWindowsHookEx(hook);
  UnregisterHotKey(front, 14);
  RAWINPUTDEVICE removal{0x01, 0x06, RIDEV_REMOVE, nullptr};
  RegisterRawInputDevices(&removal, 1, sizeof removal);
  DestroyWindow(front);
  DestroyWindow(back);
}

}  // namespace
