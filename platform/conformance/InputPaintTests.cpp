// Input from SendInput, how invalid areas make WM_PAINT, what SetWindowPos
// sends, and drop-target registration.
#include "platform/conformance/conformance.h"

static LPARAM LastParamOf(HWND hwnd, UINT msg) {
  LPARAM last = -1;
  for (const SeenMessage& s : g_seen) {
    if (s.hwnd == hwnd && s.msg == msg) last = s.lParam;
  }
  return last;
}

// Mouse input goes to the window under the pointer, in its client
// coordinates; keys go to the focus window.
CONFORMANCE_TEST(SendInputReachesTheWindowUnderThePointerAndTheFocus) {
  HWND left = CreateRecorded(WS_POPUP | WS_VISIBLE, 100, 100, 200, 200);
  HWND right = CreateRecorded(WS_POPUP | WS_VISIBLE, 300, 100, 200, 200);
  HWND edit = CreateRecorded(WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, left);
  SetForegroundWindow(left);
  SetFocus(edit);
  Pump();
  g_seen.clear();
  SetCursorPos(350, 150);
  INPUT in[4] = {};
  in[0].type = INPUT_MOUSE;
  in[0].mi.dx = 30;
  in[0].mi.dy = 20;
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE;
  in[1].type = INPUT_MOUSE;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[2].type = INPUT_MOUSE;
  in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  CHECK_EQ(SendInput(3, in, sizeof(INPUT)), 3);
  Pump();
  POINT at;
  GetCursorPos(&at);
  POINT client = at;
  ScreenToClient(right, &client);
  CHECK(!SeenOf(right, {WM_LBUTTONDOWN}).empty());
  LPARAM down = LastParamOf(right, WM_LBUTTONDOWN);
  CHECK_EQ(static_cast<short>(LOWORD(down)), client.x);
  CHECK_EQ(static_cast<short>(HIWORD(down)), client.y);
  CHECK(SeenOf(left, {WM_LBUTTONDOWN}).empty());

  // The click activated the other window; focus goes back to the child.
  SetForegroundWindow(left);
  SetFocus(edit);
  Pump();
  g_seen.clear();
  in[0] = INPUT{};
  in[0].type = INPUT_KEYBOARD;
  in[0].ki.wVk = 'Q';
  in[1] = in[0];
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  CHECK_EQ(SendInput(2, in, sizeof(INPUT)), 2);
  Pump();
  std::vector<UINT> keys = SeenOf(edit, {WM_KEYDOWN, WM_CHAR, WM_KEYUP});
  CHECK(keys.size() == 3);
  if (keys.size() == 3) {
    CHECK_EQ(keys[0], WM_KEYDOWN);
    CHECK_EQ(keys[1], WM_CHAR);
    CHECK_EQ(keys[2], WM_KEYUP);
  }
  CHECK(SeenOf(left, {WM_KEYDOWN}).empty());
  DestroyWindow(left);
  DestroyWindow(right);
}

// Invalid areas add up to one WM_PAINT whose paint rectangle bounds them
// all; painting (or validating) takes the message away.
CONFORMANCE_TEST(InvalidAreasCoalesceIntoOnePaint) {
  HWND hwnd = CreateRecorded(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
  Pump();
  g_seen.clear();
  RECT a = {10, 10, 30, 30};
  RECT b = {100, 50, 120, 140};
  InvalidateRect(hwnd, &a, FALSE);
  InvalidateRect(hwnd, &b, FALSE);
  RECT update;
  CHECK(GetUpdateRect(hwnd, &update, FALSE));
  CHECK_EQ(update.left, 10);
  CHECK_EQ(update.top, 10);
  CHECK_EQ(update.right, 120);
  CHECK_EQ(update.bottom, 140);
  MSG msg;
  int paints = 0;
  while (PeekMessageW(&msg, hwnd, WM_PAINT, WM_PAINT, PM_REMOVE)) {
    ++paints;
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    CHECK_EQ(ps.rcPaint.left, 10);
    CHECK_EQ(ps.rcPaint.bottom, 140);
    EndPaint(hwnd, &ps);
    if (paints > 3) break;
  }
  CHECK_EQ(paints, 1);
  CHECK(!GetUpdateRect(hwnd, nullptr, FALSE));

  InvalidateRect(hwnd, nullptr, FALSE);
  ValidateRect(hwnd, nullptr);
  CHECK(!PeekMessageW(&msg, hwnd, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  // A WM_PAINT that does not validate comes again.
  InvalidateRect(hwnd, &a, FALSE);
  CHECK(PeekMessageW(&msg, hwnd, WM_PAINT, WM_PAINT, PM_REMOVE));
  CHECK(PeekMessageW(&msg, hwnd, WM_PAINT, WM_PAINT, PM_REMOVE));
  ValidateRect(hwnd, nullptr);
  DestroyWindow(hwnd);
}

// The pixels of a window's caption band (the rows above its client area),
// read through its window DC as they stand, not painted afresh.
static std::vector<COLORREF> CaptionPixels(HWND hwnd) {
  RECT window;
  GetWindowRect(hwnd, &window);
  POINT origin = {0, 0};
  ClientToScreen(hwnd, &origin);
  const int width = window.right - window.left, rows = origin.y - window.top;
  std::vector<COLORREF> pixels;
  HDC dc = GetWindowDC(hwnd);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < width; ++x) pixels.push_back(GetPixel(dc, x, y));
  ReleaseDC(hwnd, dc);
  return pixels;
}

// A new title is drawn in the caption at once, also on a window whose client
// area is all covered by a child, which gets no WM_PAINT that could bring
// the caption along.
CONFORMANCE_TEST(SetWindowTextRedrawsTheCaptionOfACoveredWindow) {
  HWND frame = CreateRecorded(WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 100, 100, 400, 200);
  RECT client;
  GetClientRect(frame, &client);
  CreateRecorded(WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom, frame);
  UpdateWindow(frame);
  Pump();
  const std::vector<COLORREF> before = CaptionPixels(frame);
  CHECK(!before.empty());
  SetWindowTextW(frame, L"WWW MMM a much longer title");
  Pump();
  const std::vector<COLORREF> after = CaptionPixels(frame);
  CHECK_EQ(after.size(), before.size());
  int changed = 0;
  for (size_t i = 0; i < before.size() && i < after.size(); ++i) changed += before[i] != after[i];
  CHECK(changed > 50);
  DestroyWindow(frame);
}

static int g_forcedX = -1;
static LRESULT ForceX(HWND, UINT msg, WPARAM, LPARAM lParam, bool*) {
  if (msg == WM_WINDOWPOSCHANGING && g_forcedX >= 0) {
    reinterpret_cast<WINDOWPOS*>(lParam)->x = g_forcedX;
  }
  return 0;
}

// SetWindowPos: WM_WINDOWPOSCHANGING (whose WINDOWPOS the window may change),
// WM_NCCALCSIZE for a new size, WM_WINDOWPOSCHANGED, then WM_MOVE and WM_SIZE
// from DefWindowProc for what changed.
CONFORMANCE_TEST(SetWindowPosSendsChangingCalcChangedThenMoveAndSize) {
  HWND hwnd = CreateRecorded(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 150);
  Pump();
  const std::vector<UINT> watched = {WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE};
  g_seen.clear();
  SetWindowPos(hwnd, nullptr, 40, 50, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
  std::vector<UINT> seen = SeenOf(hwnd, watched);
  CHECK(seen.size() == 5);
  if (seen.size() == 5) {
    CHECK_EQ(seen[0], WM_WINDOWPOSCHANGING);
    CHECK_EQ(seen[1], WM_NCCALCSIZE);
    CHECK_EQ(seen[2], WM_WINDOWPOSCHANGED);
    CHECK((seen[3] == WM_MOVE && seen[4] == WM_SIZE) || (seen[3] == WM_SIZE && seen[4] == WM_MOVE));
  }

  // A move alone: no WM_SIZE, and the window's answer to WM_WINDOWPOSCHANGING
  // decides where it goes.
  g_seen.clear();
  g_forcedX = 77;
  g_answer = ForceX;
  SetWindowPos(hwnd, nullptr, 60, 70, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  g_answer = nullptr;
  g_forcedX = -1;
  seen = SeenOf(hwnd, watched);
  CHECK(std::find(seen.begin(), seen.end(), WM_SIZE) == seen.end());
  CHECK(std::find(seen.begin(), seen.end(), WM_MOVE) != seen.end());
  RECT r;
  GetWindowRect(hwnd, &r);
  CHECK_EQ(r.left, 77);
  CHECK_EQ(r.top, 70);
  CHECK_EQ(r.right - r.left, 300);
  DestroyWindow(hwnd);
}

// Drop targets belong to OLE: registration needs OleInitialize, and each
// misuse has its documented answer.
class NullTarget : public IDropTarget {
 public:
  ULONG refs = 0;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
};

CONFORMANCE_TEST(DropTargetRegistration) {
  HWND hwnd = CreateRecorded(WS_POPUP, 0, 0, 10, 10);
  NullTarget target;
  CHECK_EQ(RegisterDragDrop(hwnd, &target), E_OUTOFMEMORY);  // "RegisterDragDrop will always fail" without OLE
  CHECK_EQ(OleInitialize(nullptr), S_OK);
  CHECK_EQ(RevokeDragDrop(hwnd), DRAGDROP_E_NOTREGISTERED);
  CHECK_EQ(RegisterDragDrop(hwnd, &target), S_OK);
  CHECK(target.refs > 0);
  CHECK_EQ(RegisterDragDrop(hwnd, &target), DRAGDROP_E_ALREADYREGISTERED);
  CHECK_EQ(RevokeDragDrop(hwnd), S_OK);
  CHECK_EQ(target.refs, 0);
  DestroyWindow(hwnd);
  CHECK_EQ(RegisterDragDrop(hwnd, &target), DRAGDROP_E_INVALIDHWND);
  OleUninitialize();
}

// The cursor is shown while the show count of the thread in front is not
// negative, and GetCursorInfo says so.
CONFORMANCE_TEST(CursorInfoFollowsTheShowCount) {
  HWND hwnd = CreateRecorded(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  SetForegroundWindow(hwnd);
  Pump();
  CURSORINFO info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  CHECK(GetCursorInfo(&info));
  CHECK((info.flags & CURSOR_SHOWING) != 0);
  int count = ShowCursor(FALSE);
  CHECK(GetCursorInfo(&info));
  CHECK_EQ(info.flags & CURSOR_SHOWING, count >= 0 ? CURSOR_SHOWING : 0);
  CHECK_EQ(ShowCursor(TRUE), count + 1);
  CHECK(GetCursorInfo(&info));
  CHECK((info.flags & CURSOR_SHOWING) != 0);
  DestroyWindow(hwnd);
}

// A key combination belongs to one hot key at a time, and each misuse has
// its own error.
CONFORMANCE_TEST(HotKeyRegistration) {
  HWND hwnd = CreateRecorded(WS_POPUP, 0, 0, 10, 10);
  CHECK(RegisterHotKey(hwnd, 1, MOD_CONTROL | MOD_ALT, 'Q'));
  SetLastError(0);
  CHECK(!RegisterHotKey(hwnd, 2, MOD_CONTROL | MOD_ALT, 'Q'));
  CHECK_EQ(GetLastError(), ERROR_HOTKEY_ALREADY_REGISTERED);
  // The same id again takes the new combination.
  CHECK(RegisterHotKey(hwnd, 1, MOD_CONTROL | MOD_ALT, 'W'));
  CHECK(RegisterHotKey(hwnd, 2, MOD_CONTROL | MOD_ALT, 'Q'));
  CHECK(UnregisterHotKey(hwnd, 1));
  CHECK(UnregisterHotKey(hwnd, 2));
  SetLastError(0);
  CHECK(!UnregisterHotKey(hwnd, 2));
  CHECK_EQ(GetLastError(), ERROR_HOTKEY_NOT_REGISTERED);
  DestroyWindow(hwnd);
}
