// Creation and destruction sequences, DefWindowProcW's answers, focus and
// activation.
#include "platform/conformance/conformance.h"

#ifndef _WIN32
#include "platform/gdi/wingdi.h"
#endif

CONFORMANCE_TEST(CreationSendsMinMaxNcCreateNcCalcSizeCreate) {
  HWND hwnd = CreateRecorded(WS_OVERLAPPEDWINDOW, 10, 10, 200, 150);
  CHECK(hwnd != nullptr);
  std::vector<UINT> seen = SeenOf(hwnd, {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE});
  CHECK(seen.size() >= 4);
  if (seen.size() >= 4) {
    CHECK_EQ(seen[0], WM_GETMINMAXINFO);
    CHECK_EQ(seen[1], WM_NCCREATE);
    CHECK_EQ(seen[2], WM_NCCALCSIZE);
    CHECK_EQ(seen[3], WM_CREATE);
  }
  DestroyWindow(hwnd);
}

static LRESULT RefuseNcCreate(HWND, UINT msg, WPARAM, LPARAM, bool* handled) {
  if (msg != WM_NCCREATE) return 0;
  *handled = true;
  return FALSE;
}

CONFORMANCE_TEST(RefusedNcCreateGivesNoWindow) {
  g_answer = RefuseNcCreate;
  HWND hwnd = CreateRecorded(WS_POPUP, 0, 0, 10, 10);
  CHECK(hwnd == nullptr);
  CHECK(SeenOf(nullptr, {WM_CREATE}).empty());
}

CONFORMANCE_TEST(DestructionOrder) {
  HWND top = CreateRecorded(WS_OVERLAPPED, 0, 0, 100, 100);
  HWND child = CreateRecorded(WS_CHILD, 0, 0, 10, 10, top);
  HWND owned = CreateRecorded(WS_POPUP, 0, 0, 10, 10, top);
  g_seen.clear();
  DestroyWindow(top);
  std::vector<HWND> windows;
  std::vector<UINT> messages;
  for (const SeenMessage& s : g_seen) {
    if (s.msg == WM_DESTROY || s.msg == WM_NCDESTROY) {
      windows.push_back(s.hwnd);
      messages.push_back(s.msg);
    }
  }
  CHECK(windows.size() == 6);
  if (windows.size() == 6) {
    CHECK(windows[0] == owned && messages[0] == WM_DESTROY);
    CHECK(windows[1] == owned && messages[1] == WM_NCDESTROY);
    CHECK(windows[2] == top && messages[2] == WM_DESTROY);
    CHECK(windows[3] == child && messages[3] == WM_DESTROY);
    CHECK(windows[4] == child && messages[4] == WM_NCDESTROY);
    CHECK(windows[5] == top && messages[5] == WM_NCDESTROY);
  }
  CHECK(!IsWindow(top) && !IsWindow(child) && !IsWindow(owned));
}

CONFORMANCE_TEST(DefWindowProcAnswers) {
  HWND hwnd = CreateRecorded(WS_OVERLAPPEDWINDOW, 100, 100, 300, 200);
  CHECK(SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Title")));
  CHECK_EQ(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0), 5);
  wchar_t text[4];
  CHECK_EQ(SendMessageW(hwnd, WM_GETTEXT, 4, reinterpret_cast<LPARAM>(text)), 3);
  CHECK(text[0] == L'T' && text[2] == L't' && text[3] == 0);
  RECT client;
  GetClientRect(hwnd, &client);
  POINT inside = {client.right / 2, client.bottom / 2};
  ClientToScreen(hwnd, &inside);
  CHECK_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(inside.x, inside.y)), HTCLIENT);
  CHECK_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(10, 10)), HTNOWHERE);
  RECT window;
  GetWindowRect(hwnd, &window);
  POINT onCaption = {(window.left + window.right) / 2 - 40, inside.y - (inside.y - window.top) + 15};
  CHECK_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(onCaption.x, onCaption.y)), HTCAPTION);
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  CHECK(!IsWindow(hwnd));
}

// The caption holds the buttons its style asks for: a maximize or minimize box
// beside the other brings both buttons (the one left out disabled), neither
// only the close button.
CONFORMANCE_TEST(CaptionButtonsFollowTheStyle) {
  struct Case {
    DWORD boxes;
    bool minAndMax;
  };
  const Case cases[] = {
      {WS_MINIMIZEBOX | WS_MAXIMIZEBOX, true}, {WS_MINIMIZEBOX, true}, {WS_MAXIMIZEBOX, true}, {0, false}};
  for (const Case& c : cases) {
    HWND hwnd = CreateRecorded(WS_CAPTION | WS_SYSMENU | c.boxes, 100, 100, 300, 200);
    RECT window;
    GetWindowRect(hwnd, &window);
    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);
    // Along a line through the middle of the caption, from right to left.
    int y = (window.top + origin.y) / 2;
    bool close = false, max = false, min = false;
    for (int x = window.right - 1; x > window.left; --x) {
      LRESULT hit = SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y));
      close = close || hit == HTCLOSE;
      max = max || hit == HTMAXBUTTON;
      min = min || hit == HTMINBUTTON;
    }
    CHECK(close);
    CHECK_EQ(max, c.minAndMax);
    CHECK_EQ(min, c.minAndMax);
    DestroyWindow(hwnd);
  }
}

CONFORMANCE_TEST(FocusOnAChildActivatesItsWindow) {
  HWND first = CreateRecorded(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200);
  HWND child = CreateRecorded(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, first);
  HWND second = CreateRecorded(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 0, 200, 200);
  Pump();
  CHECK(GetActiveWindow() == second);
  g_seen.clear();
  SetFocus(child);
  CHECK(GetActiveWindow() == first);
  CHECK(GetFocus() == child);
  std::vector<UINT> order = SeenOf(first, {WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS});
  CHECK(!order.empty() && order[0] == WM_ACTIVATE);
  CHECK(!SeenOf(second, {WM_ACTIVATE}).empty());
  CHECK(!SeenOf(child, {WM_SETFOCUS}).empty());
  DestroyWindow(second);
  DestroyWindow(first);
}

// Hiding the active popup: ShowWindow(SW_HIDE) hands the activation to the
// owner when it can take it; SetWindowPos with SWP_NOACTIVATE leaves it with
// the hidden popup. That is how a modal dialog ends: hidden without
// activation while its owner is still disabled, the owner enabled, and
// activated when the hidden dialog is still the active window.
CONFORMANCE_TEST(AnActivePopupHiddenWithoutActivationStaysActiveUntilItsOwnerTakesOver) {
  for (int c = 0; c < 4; ++c) {
    const bool ownerEnabled = c & 1, showWindow = c & 2;
    HWND owner = CreateRecorded(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
    Pump();
    HWND popup = CreateWindowExW(0, L"STATIC", L"dialog", WS_POPUP | WS_CAPTION | WS_VISIBLE, 50, 50, 150, 100, owner,
                                 nullptr, nullptr, nullptr);
    SetActiveWindow(popup);
    Pump();
    CHECK(GetActiveWindow() == popup);
    EnableWindow(owner, ownerEnabled);
    if (showWindow)
      ShowWindow(popup, SW_HIDE);
    else
      SetWindowPos(popup, nullptr, 0, 0, 0, 0,
                   SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    const HWND active = GetActiveWindow();
    if (!showWindow)
      CHECK(active == popup);
    else if (ownerEnabled)
      CHECK(active == owner);
    else
      CHECK(active != popup);
    EnableWindow(owner, TRUE);
    if (GetActiveWindow() == popup) SetActiveWindow(owner);
    DestroyWindow(popup);
    Pump();
    if (!showWindow || ownerEnabled) CHECK(GetActiveWindow() == owner);
    DestroyWindow(owner);
  }
}

// DefWindowProcW leaves a window where it is on WM_DPICHANGED: the rectangle
// the message suggests is for the window to apply if it wants to.
CONFORMANCE_TEST(DefWindowProcLeavesTheRectangleADpiChangeSuggests) {
  HWND hwnd = CreateRecorded(WS_OVERLAPPEDWINDOW, 100, 100, 300, 200);
  CHECK(hwnd != nullptr);
  if (!hwnd) return;
  RECT before{}, after{};
  GetWindowRect(hwnd, &before);
  RECT suggested = {before.left + 50, before.top + 40, before.left + 650, before.top + 440};
  g_seen.clear();
  CHECK_EQ(SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested)), 0);
  Pump();
  GetWindowRect(hwnd, &after);
  CHECK(EqualRect(&before, &after));
  CHECK(SeenOf(hwnd, {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE}).empty());
  DestroyWindow(hwnd);
}

// GetICMProfileW answers for the screen's DC and for each monitor's own DC:
// a null name asks for the size, a buffer one character short is refused
// with ERROR_INSUFFICIENT_BUFFER and the size, a buffer of that size gets the
// path. A display without any profile fails as a whole instead. The size
// query is said to succeed; Wine answers it as a short buffer (FALSE,
// ERROR_INSUFFICIENT_BUFFER), and so does this layer: either is taken.
static void CheckProfileOf(HDC dc) {
  DWORD size = 0;
  SetLastError(0);
  const BOOL asked = GetICMProfileW(dc, &size, nullptr);
  if (!asked && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    std::printf("  (no colour profile for this display: error %lu)\n", static_cast<unsigned long>(GetLastError()));
    CHECK_EQ(size, 0);
    return;
  }
  CHECK(size > 1);
  if (size <= 1 || size > 4096) return;
  std::vector<wchar_t> name(size, L'#');
  DWORD shorter = size - 1;
  SetLastError(0);
  CHECK(!GetICMProfileW(dc, &shorter, name.data()));
  CHECK_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  CHECK_EQ(shorter, size);
  DWORD whole = size;
  CHECK(GetICMProfileW(dc, &whole, name.data()));
  CHECK_EQ(std::wcslen(name.data()) + 1, size);
  CHECK(name[1] == L':' && name[2] == L'\\');  // a full path
}

static BOOL CALLBACK CheckMonitorProfile(HMONITOR monitor, HDC, LPRECT, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  CHECK(GetMonitorInfoW(monitor, &info));
  HDC dc = CreateDCW(info.szDevice, nullptr, nullptr, nullptr);
  CHECK(dc != nullptr);
  if (dc) {
    CheckProfileOf(dc);
    DeleteDC(dc);
  }
  return TRUE;
}

CONFORMANCE_TEST(Display_TheScreenAndEachMonitorAnswerForTheirColourProfile) {
  HDC screen = GetDC(nullptr);
  CHECK(screen != nullptr);
  CheckProfileOf(screen);
  ReleaseDC(nullptr, screen);
  int monitors = 0;
  CHECK(EnumDisplayMonitors(nullptr, nullptr, CheckMonitorProfile, reinterpret_cast<LPARAM>(&monitors)));
  CHECK(monitors >= 1);
  DWORD size = 100;
  CHECK(!GetICMProfileW(nullptr, &size, nullptr));
}

// A window with WS_EX_LAYOUTRTL counts its client x from the right edge:
// points map through it mirrored, a rectangle of two points stays well
// ordered, its children take the layout and their places from the right
// (keeping them as it grows), and its client DCs draw mirrored; update
// rectangles stay in its own coordinates.
CONFORMANCE_TEST(MirroredWindowsCountTheirClientCoordinatesFromTheRight) {
  HWND parent = CreateRecorded(WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, WS_EX_LAYOUTRTL);
  POINT p{0, 0};
  ClientToScreen(parent, &p);
  CHECK_EQ(p.x, 400);
  CHECK_EQ(p.y, 100);
  p = POINT{10, 5};
  ClientToScreen(parent, &p);
  CHECK_EQ(p.x, 390);
  CHECK_EQ(p.y, 105);
  p = POINT{150, 150};
  ScreenToClient(parent, &p);
  CHECK_EQ(p.x, 250);
  CHECK_EQ(p.y, 50);

  HWND child = CreateRecorded(WS_CHILD | WS_VISIBLE, 10, 20, 50, 30, parent);
  CHECK((GetWindowLongW(child, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0);
  RECT r{};
  GetWindowRect(child, &r);
  CHECK_EQ(r.left, 340);
  CHECK_EQ(r.right, 390);
  CHECK_EQ(r.top, 120);
  RECT mapped = r;
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&mapped), 2);
  CHECK_EQ(mapped.left, 10);
  CHECK_EQ(mapped.right, 60);
  CHECK_EQ(mapped.top, 20);
  POINT three[3] = {{r.left, r.top}, {r.right, r.bottom}, {r.left, r.top}};
  MapWindowPoints(nullptr, parent, three, 3);
  CHECK_EQ(three[0].x, 60);
  CHECK_EQ(three[1].x, 10);
  p = POINT{0, 0};
  MapWindowPoints(child, parent, &p, 1);
  CHECK_EQ(p.x, 10);
  CHECK_EQ(p.y, 20);
  CHECK(ChildWindowFromPoint(parent, POINT{40, 30}) == child);
  // A child that keeps its layout to itself is mirrored still, but its own
  // children are not.
  HWND own = CreateRecorded(WS_CHILD | WS_VISIBLE, 100, 20, 50, 30, parent, WS_EX_NOINHERITLAYOUT);
  CHECK((GetWindowLongW(own, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0);
  HWND inside = CreateRecorded(WS_CHILD | WS_VISIBLE, 5, 5, 20, 10, own);
  CHECK((GetWindowLongW(inside, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) == 0);
  GetWindowRect(own, &r);
  CHECK_EQ(r.left, 250);
  GetWindowRect(inside, &r);
  CHECK_EQ(r.left, 275);  // from the right of its still mirrored parent
  HDC dc = GetDC(parent);
  CHECK_EQ(GetLayout(dc), LAYOUT_RTL);
  ReleaseDC(parent, dc);

  g_seen.clear();
  SetWindowPos(parent, nullptr, 0, 0, 400, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  GetWindowRect(child, &r);
  CHECK_EQ(r.left, 440);
  MoveWindow(child, 30, 20, 50, 30, TRUE);
  GetWindowRect(child, &r);
  CHECK_EQ(r.left, 420);
  std::vector<LPARAM> moves;
  for (const SeenMessage& s : g_seen)
    if (s.hwnd == child && s.msg == WM_MOVE) moves.push_back(s.lParam);
  CHECK(!moves.empty() && LOWORD(moves.back()) == 30 && HIWORD(moves.back()) == 20);

  Pump();
  ValidateRect(parent, nullptr);
  RECT part{0, 0, 10, 10};
  InvalidateRect(parent, &part, FALSE);
  RECT update{};
  GetUpdateRect(parent, &update, FALSE);
  CHECK_EQ(update.left, 0);
  CHECK_EQ(update.right, 10);
  PAINTSTRUCT ps;
  HDC paint = BeginPaint(parent, &ps);
  CHECK_EQ(ps.rcPaint.left, 0);
  CHECK_EQ(ps.rcPaint.right, 10);
  CHECK_EQ(GetLayout(paint), LAYOUT_RTL);
  EndPaint(parent, &ps);
  DestroyWindow(parent);
}

// Scrolling a mirrored window moves its children along its own client
// coordinates, counted from the right: a scroll of +30 takes a child 30
// further from the right edge, leftwards on the screen, where an unmirrored
// window's child goes right. The update rectangle is in client coordinates.
CONFORMANCE_TEST(ScrollingAMirroredWindowMovesItsChildrenInItsOwnCoordinates) {
  for (DWORD layout : {DWORD{0}, DWORD{WS_EX_LAYOUTRTL}}) {
    HWND parent = CreateRecorded(WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, layout);
    HWND child = CreateRecorded(WS_CHILD | WS_VISIBLE, 10, 20, 50, 30, parent);
    RECT before{}, after{};
    GetWindowRect(child, &before);
    RECT update{};
    const int kind =
        ScrollWindowEx(parent, 30, 5, nullptr, nullptr, nullptr, &update, SW_SCROLLCHILDREN | SW_INVALIDATE);
    CHECK(kind == SIMPLEREGION || kind == COMPLEXREGION);
    GetWindowRect(child, &after);
    CHECK_EQ(after.left - before.left, layout ? -30 : 30);
    CHECK_EQ(after.top - before.top, 5);
    RECT mapped = after;
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&mapped), 2);
    CHECK_EQ(mapped.left, 40);
    CHECK_EQ(mapped.right, 90);
    CHECK_EQ(mapped.top, 25);
    // The strip the scroll uncovers is on the leading side, in client units:
    // at x 0-30 in both layouts.
    CHECK_EQ(update.left, 0);
    CHECK(update.right >= 30);
    CHECK_EQ(update.top, 0);
    RECT pending{};
    GetUpdateRect(parent, &pending, FALSE);
    CHECK_EQ(pending.left, 0);
    CHECK(pending.right >= 30);
    DestroyWindow(parent);
  }
}
