// Classes and windows: creation and destruction sequences, the tree, data kept
// with a window, positions and DefWindowProcW's answers.
#include <gtest/gtest.h>

#include "platform/user/tests/Recorder.h"

using qmv::testing::PumpMessages;
using qmv::testing::Recorder;

namespace {

// Keeps the messages named in keep, in the order they arrived and with repeats, so a test can
// compare a sequence without the messages it does not care about.
std::vector<UINT> Filter(const std::vector<UINT>& all, std::initializer_list<UINT> keep) {
  std::vector<UINT> out;
  for (UINT m : all) {
    if (std::find(keep.begin(), keep.end(), m) != keep.end()) out.push_back(m);
  }
  return out;
}

// One class is carried through its whole life here, so the steps depend on each other: the atom
// from the first registration identifies the class in the lookups, in the window creation and in
// GCW_ATOM.
TEST(Classes, RegistrationLookupAndExtraBytes) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.cbClsExtra = 8;
  wc.cbWndExtra = 12;
  wc.lpszClassName = L"QmvTestClass";
  ATOM atom = RegisterClassExW(&wc);
  ASSERT_NE(atom, 0);
  // The refused second registration leaves the first one in place: the lookup below still answers
  // with the first atom.
  EXPECT_EQ(RegisterClassExW(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  EXPECT_EQ(GetClassInfoExW(nullptr, L"qmvtestclass", &info), atom);  // names ignore case
  EXPECT_EQ(info.cbWndExtra, 12);
  EXPECT_FALSE(GetClassInfoExW(nullptr, L"NoSuchClass", &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));

  HWND hwnd =
      CreateWindowExW(0, MAKEINTATOM(atom), L"t", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(hwnd);
  // Extra bytes start as zero, and each setter returns the former value, hence the 0. The 4-byte
  // value at offset 8 ends exactly at byte 12 and the 8-byte value at offset 0 ends at byte 8, so
  // the two do not overlap.
  EXPECT_EQ(SetWindowLongW(hwnd, 8, 0x12345678), 0);
  EXPECT_EQ(GetWindowLongW(hwnd, 8), 0x12345678);
  EXPECT_EQ(SetWindowLongPtrW(hwnd, 0, 0x1122334455667788), 0);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, 0), 0x1122334455667788);
  // Four bytes from offset 10 would reach byte 14. The 0 alone could also be a stored value, so
  // only the last error tells a refusal from a real zero.
  EXPECT_EQ(GetWindowLongW(hwnd, 10), 0);  // past the 12 bytes
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  // The class's own 8 extra bytes have room for exactly one pointer-sized value, and they are
  // separate from the window's bytes at the same offset.
  EXPECT_EQ(SetClassLongPtrW(hwnd, 0, 77), 0u);
  EXPECT_EQ(GetClassLongPtrW(hwnd, 0), 77u);
  EXPECT_EQ(GetClassLongPtrW(hwnd, GCW_ATOM), atom);
  wchar_t name[8];
  // The count leaves out the terminator: 8 places hold 7 characters of the 12-character name and
  // the closing null.
  EXPECT_EQ(GetClassNameW(hwnd, name, 8), 7);  // cut to the buffer
  EXPECT_STREQ(name, L"QmvTest");

  // A class cannot go while a window of it exists, so the same call fails before DestroyWindow and
  // succeeds after it. From then on the name no longer creates windows.
  EXPECT_FALSE(UnregisterClassW(L"QmvTestClass", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  DestroyWindow(hwnd);
  EXPECT_TRUE(UnregisterClassW(L"QmvTestClass", nullptr));
  EXPECT_EQ(CreateWindowExW(0, L"QmvTestClass", L"t", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST(Creation, OverlappedWindowGetsWindowsSequence) {
  Recorder rec;
  HWND hwnd = rec.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300);
  ASSERT_TRUE(hwnd);
  auto seen =
      Filter(rec.Messages(hwnd), {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE,
                                  WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_ACTIVATE, WM_SETFOCUS});
  // The comparison below takes seven elements from the start, so this has to be an ASSERT: with a
  // shorter list, begin() + 7 would run past the end.
  ASSERT_GE(seen.size(), 9u);
  // Just the first seven are held to an exact order. The position and activation messages are in
  // the filter too, so one arriving ahead of WM_SHOWWINDOW would fail the test.
  EXPECT_EQ(
      std::vector<UINT>(seen.begin(), seen.begin() + 7),
      (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}));
  EXPECT_TRUE(rec.Has(hwnd, WM_ACTIVATE));
  EXPECT_TRUE(rec.Has(hwnd, WM_SETFOCUS));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  // No call activates the window: WS_VISIBLE at creation is enough to make it active and give it
  // the focus.
  EXPECT_EQ(GetActiveWindow(), hwnd);
  EXPECT_EQ(GetFocus(), hwnd);
  // Overlapped windows always get a caption and sibling clipping.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & (WS_CAPTION | WS_CLIPSIBLINGS),
            static_cast<DWORD>(WS_CAPTION | WS_CLIPSIBLINGS));
  RECT client;
  GetClientRect(hwnd, &client);
  // The frame takes 8 pixels on each side, 16 in width. In height it takes 8 at the bottom and 8
  // plus a 23-pixel caption at the top, 39 together.
  EXPECT_EQ(client.right, 400 - 16);
  EXPECT_EQ(client.bottom, 300 - 39);
  DestroyWindow(hwnd);
}

// Refusing at WM_NCCREATE or at WM_CREATE makes creation return null, but the clean-up differs:
// only a window that got as far as WM_CREATE receives WM_DESTROY before WM_NCDESTROY.
TEST(Creation, RefusalsEndTheWindow) {
  struct Case {
    UINT refuse;
    LRESULT answer;
    std::vector<UINT> tail;  // what follows the refused message
  };
  for (const Case& c : {Case{WM_NCCREATE, FALSE, {WM_NCDESTROY}}, Case{WM_CREATE, -1, {WM_DESTROY, WM_NCDESTROY}}}) {
    Recorder rec;
    Recorder::Handler refuse = [c](HWND, UINT msg, WPARAM, LPARAM, LRESULT* result) {
      // Returning false leaves the message to its usual handling; returning true makes *result the
      // answer. Everything but the refused message must pass through, or creation would stop
      // somewhere else.
      if (msg != c.refuse) return false;
      *result = c.answer;
      return true;
    };
    rec.OnMessage(refuse);
    HWND hwnd = rec.Create(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    EXPECT_EQ(hwnd, nullptr);
    // There is no handle to select by, since creation returned null. The recorder is new for each
    // case, so its full list serves instead.
    auto all = rec.Messages();
    auto at = std::find(all.begin(), all.end(), c.refuse);
    ASSERT_NE(at, all.end());
    // Comparing up to the end of the list also proves that nothing else follows the refusal.
    EXPECT_EQ(std::vector<UINT>(at + 1, all.end()), c.tail);
  }
}

TEST(Destruction, OwnedThenSelfThenChildrenWithNcDestroyLast) {
  Recorder rec;
  HWND top = rec.Create(WS_OVERLAPPED, 0, 0, 200, 200);
  HWND child = rec.Create(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top);
  HWND grandchild = rec.Create(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, child);
  HWND owned = rec.Create(WS_POPUP, 0, 0, 20, 20, top);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
  // Forgets the creation messages, so that the list read below holds only what DestroyWindow
  // causes.
  rec.Clear();
  ASSERT_TRUE(DestroyWindow(top));
  std::vector<std::pair<HWND, UINT>> order;
  for (const auto& s : rec.All()) {
    if (s.msg == WM_DESTROY || s.msg == WM_NCDESTROY) order.emplace_back(s.hwnd, s.msg);
  }
  // The owned popup is finished completely before its owner starts. Then WM_DESTROY travels down
  // from top to grandchild while all three windows still exist, and WM_NCDESTROY comes back up, so
  // a parent gets its last message after its children are gone.
  std::vector<std::pair<HWND, UINT>> expected = {
      {owned, WM_DESTROY},      {owned, WM_NCDESTROY},      {top, WM_DESTROY},     {child, WM_DESTROY},
      {grandchild, WM_DESTROY}, {grandchild, WM_NCDESTROY}, {child, WM_NCDESTROY}, {top, WM_NCDESTROY}};
  EXPECT_EQ(order, expected);
  for (HWND h : {top, child, grandchild, owned}) EXPECT_FALSE(IsWindow(h));
  // A child destroyed on its own tells its parent first.
  HWND parent = rec.Create(WS_OVERLAPPED, 0, 0, 100, 100);
  // The last argument is the child's identifier, 55, which comes back in the high word of the
  // parent's WM_PARENTNOTIFY; the low word holds the event, WM_DESTROY.
  HWND alone = rec.Create(WS_CHILD, 0, 0, 10, 10, parent, 0, Recorder::kClass, 55);
  rec.Clear();
  DestroyWindow(alone);
  auto all = rec.All();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front().hwnd, parent);
  EXPECT_EQ(all.front().msg, static_cast<UINT>(WM_PARENTNOTIFY));
  EXPECT_EQ(all.front().wParam, MAKEWPARAM(WM_DESTROY, 55));
  EXPECT_EQ(all.front().lParam, reinterpret_cast<LPARAM>(alone));
  DestroyWindow(parent);
}

TEST(Tree, ParentsOwnersOrderAndLookups) {
  Recorder rec;
  HWND top = rec.Create(WS_OVERLAPPED, 0, 0, 300, 300);
  HWND a = rec.Create(WS_CHILD, 0, 0, 10, 10, top, 0, Recorder::kClass, 101);
  HWND b = rec.Create(WS_CHILD, 0, 0, 10, 10, top, 0, Recorder::kClass, 102);
  HWND inner = rec.Create(WS_CHILD, 0, 0, 5, 5, a);
  SetWindowTextW(b, L"second");
  EXPECT_EQ(GetParent(inner), a);
  EXPECT_EQ(GetAncestor(inner, GA_ROOT), top);
  // The two lookups differ for a top-level window: GA_PARENT answers with the desktop window,
  // GetParent with null.
  EXPECT_EQ(GetAncestor(top, GA_PARENT), GetDesktopWindow());
  EXPECT_EQ(GetParent(top), nullptr);
  EXPECT_EQ(GetWindow(top, GW_CHILD), a);  // children list in creation order
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetWindow(b, GW_HWNDPREV), a);
  EXPECT_TRUE(IsChild(top, inner));
  EXPECT_FALSE(IsChild(a, b));
  EXPECT_EQ(GetDlgItem(top, 102), b);
  EXPECT_EQ(GetDlgCtrlID(a), 101);

  std::vector<HWND> all;
  // The callback has to be a plain function pointer and so cannot capture; the vector travels
  // through the LPARAM instead. Returning TRUE keeps the enumeration going.
  EnumChildWindows(
      top,
      [](HWND h, LPARAM p) {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  // Each child is followed by its own descendants before the next sibling, so inner comes between
  // a and b.
  EXPECT_EQ(all, (std::vector<HWND>{a, inner, b}));

  EXPECT_EQ(FindWindowExW(top, nullptr, Recorder::kClass, L"second"), b);
  // The search starts behind a, and a null title matches any text, so b is found although a has
  // the same class and comes first.
  EXPECT_EQ(FindWindowExW(top, a, Recorder::kClass, nullptr), b);
  EXPECT_EQ(FindWindowExW(top, nullptr, L"NoClass", nullptr), nullptr);
  SetWindowTextW(top, L"Unique Top Title");
  EXPECT_EQ(FindWindowW(Recorder::kClass, L"Unique Top Title"), top);

  // Moving a child under another parent.
  EXPECT_EQ(SetParent(inner, b), a);
  EXPECT_EQ(GetParent(inner), b);
  // At this point inner is below b and b is below top, so the move would close a loop.
  EXPECT_EQ(SetParent(top, inner), nullptr);  // a window cannot go below itself
  DestroyWindow(top);
}

TEST(WindowData, SubclassingPropertiesAndText) {
  Recorder rec;
  HWND hwnd = rec.Create(WS_OVERLAPPED, 0, 0, 100, 100);
  // The replacement procedure is a lambda turned into a plain function pointer, which cannot
  // capture, so what it needs lives in statics. The counter is set to 0 on each run because
  // statics outlive the test body.
  static WNDPROC original;
  static int seenBySubclass;
  seenBySubclass = 0;
  original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_APP) {
          ++seenBySubclass;
          // Adding 1000 to the inner answer makes the path visible: 7 from the recorder's handler
          // becomes 1007, which neither procedure could give alone.
          return CallWindowProcW(original, h, msg, w, l) + 1000;
        }
        return CallWindowProcW(original, h, msg, w, l);
      })));
  ASSERT_TRUE(original);
  rec.OnMessage([](HWND, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (msg != WM_APP) return false;
    *r = 7;
    return true;
  });
  EXPECT_EQ(SendMessageW(hwnd, WM_APP, 0, 0), 1007);
  EXPECT_EQ(seenBySubclass, 1);
  EXPECT_EQ(rec.Count(hwnd, WM_APP), 1u);

  int token = 5;
  EXPECT_TRUE(SetPropW(hwnd, L"Data", &token));
  // Property names ignore case: the value set as "Data" is read as "DATA" and removed as "data".
  // An integer atom works as a key as well, and the stored handle is only compared, not followed.
  EXPECT_EQ(GetPropW(hwnd, L"DATA"), &token);
  EXPECT_TRUE(SetPropW(hwnd, MAKEINTATOM(0x1234), reinterpret_cast<HANDLE>(9)));
  EXPECT_EQ(GetPropW(hwnd, MAKEINTATOM(0x1234)), reinterpret_cast<HANDLE>(9));
  EXPECT_EQ(RemovePropW(hwnd, L"data"), &token);
  EXPECT_EQ(GetPropW(hwnd, L"Data"), nullptr);

  EXPECT_TRUE(SetWindowTextW(hwnd, L"Hello window"));
  EXPECT_EQ(GetWindowTextLengthW(hwnd), 12);
  wchar_t text[6];
  // Six places hold five characters and the terminator, so "Hello window" is cut to "Hello". The
  // full length of 12 comes from GetWindowTextLengthW.
  EXPECT_EQ(GetWindowTextW(hwnd, text, 6), 5);
  EXPECT_STREQ(text, L"Hello");
  EXPECT_TRUE(rec.Has(hwnd, WM_SETTEXT));
  EXPECT_TRUE(rec.Has(hwnd, WM_GETTEXT));
  // Puts the first procedure back, so the destruction messages no longer pass through the lambda
  // and its statics.
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
  DestroyWindow(hwnd);
}

TEST(Geometry, AdjustWindowRectMatchesWindowsMetrics) {
  struct Case {
    DWORD style, exStyle;
    BOOL menu;
    UINT dpi;
    RECT expected;  // adjusted {0,0,100,100}
  };
  // With a sizing frame of 8 and a caption of 23, the top moves from 0 to -31; a menu adds 20
  // more, giving -51. At 192 dpi the plain frame doubles to 16 and 62. A caption without a sizing
  // frame has a 3-pixel border, so its top is -26.
  const Case cases[] = {
      {WS_OVERLAPPEDWINDOW, 0, FALSE, 96, {-8, -31, 108, 108}},
      {WS_CAPTION | WS_SYSMENU, 0, FALSE, 96, {-3, -26, 103, 103}},
      {WS_POPUP | WS_BORDER, 0, FALSE, 96, {-1, -1, 101, 101}},
      {WS_POPUP, WS_EX_CLIENTEDGE, FALSE, 96, {-2, -2, 102, 102}},
      {WS_OVERLAPPEDWINDOW, 0, TRUE, 96, {-8, -51, 108, 108}},
      {WS_CHILD, 0, FALSE, 96, {0, 0, 100, 100}},
      {WS_OVERLAPPEDWINDOW, 0, FALSE, 192, {-16, -62, 116, 116}},
  };
  for (const Case& c : cases) {
    RECT r{0, 0, 100, 100};
    // The call takes menu before the extended style, unlike the order of the fields in Case.
    ASSERT_TRUE(AdjustWindowRectExForDpi(&r, c.style, c.menu, c.exStyle, c.dpi));
    EXPECT_TRUE(EqualRect(&r, &c.expected)) << std::hex << c.style << " " << std::dec << c.dpi << ": " << r.left << ","
                                            << r.top << "," << r.right << "," << r.bottom;
  }
}

TEST(Geometry, PositionsMapAcrossNestedWindows) {
  Recorder rec;
  HWND top = rec.Create(WS_POPUP | WS_BORDER, 100, 50, 400, 300);
  HWND child = rec.Create(WS_CHILD | WS_BORDER, 10, 20, 200, 100, top);
  RECT r;
  GetWindowRect(child, &r);
  // A child's position counts from its parent's client area: 100 for the parent, 1 for the
  // parent's border, 10 for the child's offset. The client origin below adds the child's own
  // border.
  EXPECT_EQ(r.left, 100 + 1 + 10);
  EXPECT_EQ(r.top, 50 + 1 + 20);
  POINT p{0, 0};
  ClientToScreen(child, &p);
  EXPECT_EQ(p.x, 100 + 1 + 10 + 1);
  EXPECT_EQ(p.y, 50 + 1 + 20 + 1);
  POINT pts[2] = {{0, 0}, {5, 5}};
  MapWindowPoints(child, top, pts, 2);
  // The child's client origin lies at 10 + 1 across and 20 + 1 down in top's client area, so (0,0)
  // gives x = 11 and (5,5) gives y = 21 + 5 = 26.
  EXPECT_EQ(pts[0].x, 11);
  EXPECT_EQ(pts[1].y, 26);
  ScreenToClient(child, &p);
  EXPECT_EQ(p.x, 0);

  // WM_WINDOWPOSCHANGING may change the move; WM_SIZE and WM_MOVE tell the result.
  rec.OnMessage([](HWND, UINT msg, WPARAM, LPARAM l, LRESULT*) {
    if (msg == WM_WINDOWPOSCHANGING) {
      auto* wp = reinterpret_cast<WINDOWPOS*>(l);
      // The WINDOWPOS belongs to the move in progress, so writing to it changes the outcome: 120
      // was asked for and 150 results. The flag is tested because cx has no meaning in a move that
      // keeps the size.
      if (!(wp->flags & SWP_NOSIZE)) wp->cx = 150;
    }
    return false;
  });
  // Without this the child's creation messages would be part of the sequence below, and the search
  // for WM_SIZE could stop at the one sent at creation.
  rec.Clear();
  ASSERT_TRUE(SetWindowPos(child, nullptr, 30, 40, 120, 60, SWP_NOZORDER | SWP_NOACTIVATE));
  GetWindowRect(child, &r);
  EXPECT_EQ(r.right - r.left, 150);
  EXPECT_EQ(rec.Messages(child, {WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}),
            (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}));
  auto all = rec.All();
  auto size = std::find_if(all.begin(), all.end(),
                           [&](const qmv::testing::Seen& s) { return s.hwnd == child && s.msg == WM_SIZE; });
  ASSERT_NE(size, all.end());
  EXPECT_EQ(LOWORD(size->lParam), 148);  // the client inside a one-pixel border
  DestroyWindow(top);
}

TEST(Geometry, MaximizeRestoreAndPlacement) {
  Recorder rec;
  HWND hwnd = rec.Create(WS_OVERLAPPEDWINDOW, 100, 100, 400, 300);
  ShowWindow(hwnd, SW_SHOWMAXIMIZED);
  EXPECT_TRUE(IsZoomed(hwnd));
  RECT r;
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, -8);  // the work area plus the frame
  EXPECT_EQ(r.right, 1920 + 8);
  EXPECT_EQ(r.bottom, 1040 + 8);
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  ASSERT_TRUE(GetWindowPlacement(hwnd, &wp));
  EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  // While the window is maximised, the placement still reports the normal rectangle, 100 to 100 +
  // 400, which the later restore goes back to.
  EXPECT_EQ(wp.rcNormalPosition.left, 100);
  EXPECT_EQ(wp.rcNormalPosition.right, 500);
  ShowWindow(hwnd, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(hwnd));
  ShowWindow(hwnd, SW_RESTORE);  // back to maximised, where it was before
  EXPECT_TRUE(IsZoomed(hwnd));
  // The first restore only undid the minimising; this second one leaves the maximised state, and
  // the bottom is again 100 + 300.
  ShowWindow(hwnd, SW_RESTORE);
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.bottom, 400);
  wp.rcNormalPosition = RECT{10, 20, 210, 220};
  wp.showCmd = SW_SHOWNORMAL;
  // With SW_SHOWNORMAL the new normal rectangle takes effect at once, as GetWindowRect shows. The
  // structure is the one filled above, so its length is still set.
  ASSERT_TRUE(SetWindowPlacement(hwnd, &wp));
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom, 220);
  DestroyWindow(hwnd);
}

TEST(DefWindowProc, HitTestsTheFrameAndCaption) {
  Recorder rec;
  HWND hwnd = rec.Create(WS_OVERLAPPEDWINDOW, 100, 100, 400, 300);
  struct Case {
    int x, y;
    LRESULT hit;
  };
  // Window 100..500 x 100..400; frame 8, caption 23 (100+8 .. 131), buttons 36 wide.
  const Case cases[] = {
      {300, 250, HTCLIENT},    {300, 115, HTCAPTION},     {487, 115, HTCLOSE}, {451, 115, HTMAXBUTTON},
      {415, 115, HTMINBUTTON}, {103, 250, HTLEFT},        {497, 250, HTRIGHT}, {300, 397, HTBOTTOM},
      {102, 102, HTTOPLEFT},   {498, 398, HTBOTTOMRIGHT}, {50, 50, HTNOWHERE}, {300, 103, HTTOP},
  };
  // The points are screen coordinates. The buttons run leftwards from 500 - 8 = 492: close 456 to
  // 492, maximise 420 to 456, minimise 384 to 420. So 487, 451 and 415 each lie 5 pixels inside
  // one. The frame wins over the caption: y = 103 is still within its 8 pixels and gives HTTOP.
  for (const Case& c : cases) {
    EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(c.x, c.y)), c.hit) << c.x << "," << c.y;
  }
  DestroyWindow(hwnd);
}

TEST(DefWindowProc, CloseCommandsEndTheWindow) {
  Recorder rec;
  HWND hwnd = rec.Create(WS_OVERLAPPEDWINDOW, 0, 0, 200, 200);
  // The default handling turns SC_CLOSE into WM_CLOSE, and that into destruction, all before
  // SendMessageW returns. That is why the checks follow without a message pump.
  SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(rec.Has(hwnd, WM_CLOSE));
  EXPECT_FALSE(IsWindow(hwnd));
  // A window that handles WM_CLOSE itself stays.
  rec.OnMessage([](HWND, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (msg != WM_CLOSE) return false;
    *r = 0;
    return true;
  });
  hwnd = rec.Create(WS_OVERLAPPEDWINDOW, 0, 0, 200, 200);
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(hwnd));
  DestroyWindow(hwnd);
}

TEST(Painting, OnlyTheInvalidAreaIsReportedAndValidated) {
  Recorder rec;
  HWND hwnd = rec.Create(WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
  // Lets the first paint happen, so the update area is empty before the test adds its own
  // rectangles.
  PumpMessages();
  RECT r;
  EXPECT_FALSE(GetUpdateRect(hwnd, &r, FALSE));
  RECT a{10, 10, 30, 30}, b{50, 20, 60, 90};
  InvalidateRect(hwnd, &a, TRUE);
  InvalidateRect(hwnd, &b, FALSE);
  ASSERT_TRUE(GetUpdateRect(hwnd, &r, FALSE));
  // GetUpdateRect gives the bounding box of what is invalid: a and b together span 10 to 60 across
  // and 10 to 90 down. Validating a then leaves only b, so the left edge moves to 50.
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right, 60);
  EXPECT_EQ(r.bottom, 90);
  ValidateRect(hwnd, &a);
  GetUpdateRect(hwnd, &r, FALSE);
  EXPECT_EQ(r.left, 50);
  RECT painted{};
  rec.OnMessage([&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT* result) {
    if (msg != WM_PAINT) return false;
    PAINTSTRUCT ps;
    // BeginPaint reports the invalid area in rcPaint and validates it. A handler that claimed
    // WM_PAINT without this pair would leave the area invalid, and WM_PAINT would keep coming.
    BeginPaint(h, &ps);
    painted = ps.rcPaint;
    EndPaint(h, &ps);
    *result = 0;
    return true;
  });
  // Sends WM_PAINT directly to the window procedure, so painted is filled in when the call
  // returns.
  UpdateWindow(hwnd);
  EXPECT_TRUE(EqualRect(&painted, &b));
  EXPECT_FALSE(GetUpdateRect(hwnd, &r, FALSE));
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, hwnd, WM_PAINT, WM_PAINT, PM_REMOVE));
  // Hidden windows collect nothing.
  ShowWindow(hwnd, SW_HIDE);
  InvalidateRect(hwnd, nullptr, TRUE);
  EXPECT_FALSE(GetUpdateRect(hwnd, &r, FALSE));
  DestroyWindow(hwnd);
}

TEST(Windows, TheTaskbarTellsAnApplicationWindowOfItsButtonWhenItFirstShows) {
  Recorder recorder;
  HWND owner = recorder.Create(WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
  struct Case {
    const char* name;
    DWORD style, exStyle;
    // Passes the owner window to Create. For a popup it becomes the owner, for WS_CHILD the
    // parent.
    bool owned;
    bool told;
  };
  // A window without an owner gets a button unless it is a tool window. An owned one gets none
  // unless WS_EX_APPWINDOW asks for it, and a child gets none.
  const Case cases[] = {
      {"main window", WS_OVERLAPPEDWINDOW, 0, false, true},
      {"unowned popup", WS_POPUP, 0, false, true},
      {"tool window", WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW, false, false},
      {"owned popup", WS_POPUP, 0, true, false},
      {"owned application window", WS_POPUP, WS_EX_APPWINDOW, true, true},
      {"child", WS_CHILD, 0, true, false},
  };
  // The message number is handed out at run time for this string, so it cannot be a constant in
  // the table.
  UINT created = RegisterWindowMessageW(L"TaskbarButtonCreated");
  ASSERT_NE(created, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND hwnd = recorder.Create(c.style, 0, 0, 50, 50, c.owned ? owner : nullptr, c.exStyle);
    ASSERT_NE(hwnd, nullptr);
    // Shown, hidden and shown again: told once.
    ShowWindow(hwnd, SW_SHOW);
    ShowWindow(hwnd, SW_HIDE);
    ShowWindow(hwnd, SW_SHOW);
    // The messages are pumped before counting, so one that waits in the queue is counted too.
    PumpMessages();
    EXPECT_EQ(recorder.Count(hwnd, created), c.told ? 1u : 0u);
    DestroyWindow(hwnd);
  }
  DestroyWindow(owner);
}

TEST(Drawing, OneWindowAtATimeIsLockedAgainstRedraw) {
  Recorder r;
  HWND a = r.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 50, 50);
  HWND b = r.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 50, 50);
  ASSERT_TRUE(a && b);
  PumpMessages();
  // Clears the update area of a, so the one found after unlocking must come from the end of the
  // lock.
  ValidateRect(a, nullptr);
  EXPECT_TRUE(LockWindowUpdate(a));
  EXPECT_FALSE(LockWindowUpdate(b));  // another window is locked
  // Locking the window that already holds the lock fails too; only the call with null frees it for
  // the next one.
  EXPECT_FALSE(LockWindowUpdate(a));
  EXPECT_FALSE(GetUpdateRect(a, nullptr, FALSE));
  EXPECT_TRUE(LockWindowUpdate(nullptr));
  // What was held back is drawn once the lock goes.
  EXPECT_TRUE(GetUpdateRect(a, nullptr, FALSE));
  EXPECT_TRUE(LockWindowUpdate(b));
  EXPECT_TRUE(LockWindowUpdate(nullptr));
  EXPECT_TRUE(LockWindowUpdate(nullptr));  // nothing locked: still fine
  DestroyWindow(a);
  EXPECT_FALSE(LockWindowUpdate(a));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  DestroyWindow(b);
}

TEST(Creation, TheProcessDefaultLayoutMirrorsWindowsWithoutParentOrOwner) {
  Recorder r;
  // The setting applies to the whole process, so it is reset right after the windows are made;
  // otherwise windows in later tests would be mirrored as well. Windows created in between keep
  // their layout after the reset.
  ASSERT_TRUE(SetProcessDefaultLayout(LAYOUT_RTL));
  HWND free = r.Create(WS_OVERLAPPEDWINDOW, 0, 0, 50, 50);
  HWND popup = r.Create(WS_POPUP, 0, 0, 50, 50);
  HWND owned = r.Create(WS_POPUP, 0, 0, 50, 50, free);
  HWND child = r.Create(WS_CHILD, 0, 0, 10, 10, free);
  HWND messageOnly = r.Create(0, 0, 0, 0, 0, HWND_MESSAGE);
  ASSERT_TRUE(SetProcessDefaultLayout(0));
  HWND later = r.Create(WS_OVERLAPPEDWINDOW, 0, 0, 50, 50);
  const struct {
    const char* what;
    HWND window;
    bool mirrored;
  } cases[] = {
      {"overlapped", free, true},
      {"popup", popup, true},
      // The child is mirrored as its parent is: it takes the parent's layout.
      {"owned popup", owned, false},
      {"child", child, true},
      {"message-only", messageOnly, false},
      {"after the reset", later, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.window);
    EXPECT_EQ((GetWindowLongW(c.window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0, c.mirrored);
  }
  // The child is left out because it goes with its parent, free. The owned popup has to come
  // before free, whose destruction would take it along and leave a dead handle in the list.
  for (HWND w : {later, messageOnly, owned, popup, free}) DestroyWindow(w);
}

}  // namespace
