// Windows: handles, the desktop, creation and destruction with Windows'
// message sequences, and the window tree (parents, owners, z-order, look-ups).
#include <unistd.h>

#include <algorithm>
#include <cwctype>
#include <unordered_map>
#include <utility>

#include "platform/base/apihook.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/user/Desktop.h"
#include "platform/user/MenuObjects.h"
#include "platform/user/Monitors.h"
#include "platform/user/SystemClasses.h"
#include "platform/user/UserInternal.h"
#include "platform/user/shellscalingapi.h"

namespace qmv::platform::user {

namespace {

// Keeps the process's windows in one table and one tree, and creates, finds, re-parents and
// destroys them there. The table owns each window through a shared pointer under its handle, while
// parent and child links are raw pointers, so a window has to leave the tree before its table
// entry goes. Both are used under UserLock, but messages, hooks and callbacks run with it
// released, so code that returns from one looks the handle up again or holds the shared pointer.
// CreateWindowExW enters the window first and then sends its messages; DestroyWindow sends its
// messages first and then removes it.
struct HandleTable {
  std::unordered_map<HWND, WindowPtr> windows;
  DWORD block = 0;
  // An index runs from 1 to 0x7FFF inside a block; 0x8000 means the block is used up.
  DWORD nextIndex = 0x8000;  // forces a first block
  WindowPtr desktop;
  WindowPtr messageRoot;
};

// The table is allocated once and not freed, so code that still runs while the process exits finds
// it intact.
HandleTable& Table() {
  static auto* table = new HandleTable;
  return *table;
}

// The desktop window's handle is the same in every process, as on Windows.
constexpr ULONG_PTR kDesktopHandle = 0x10010;
constexpr ULONG_PTR kMessageRootHandle = 0x10012;

// The block number fills the high word and the index, shifted left by one, the low word: block 3
// gives 0x30002, then 0x30004, up to 0x3FFFE. Indexes are not handed out again, so within its
// blocks a destroyed window's handle does not come back for a new one.
HWND AllocateHandleLocked() {
  auto& table = Table();
  if (table.nextIndex >= 0x8000) {
    table.block = NextHandleBlock();
    table.nextIndex = 1;
  }
  auto value = static_cast<ULONG_PTR>((table.block << 16) | (table.nextIndex++ << 1));
  return reinterpret_cast<HWND>(value);
}

// A root has no parent, which is what IsRootLocked tests. It starts alive because no creation
// messages are sent to it, and it carries WS_VISIBLE because IsVisibleLocked climbs up to and
// including the root: without that bit every window below would count as hidden.
WindowPtr MakeRoot(ULONG_PTR handle, const wchar_t* className) {
  auto root = std::make_shared<Window>();
  root->hwnd = reinterpret_cast<HWND>(handle);
  auto cls = std::make_shared<WindowClass>();
  cls->name = className;
  cls->system = true;
  cls->proc = DefWindowProcW;
  root->cls = cls;
  root->proc = DefWindowProcW;
  root->style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  root->state = Window::State::kAlive;
  root->pid = static_cast<DWORD>(getpid());
  return root;
}

// The desktop pointer stands for both roots, which are made together on first use. They are stored
// before FollowPrimaryMonitorLocked runs, so that it finds them and gives them their size and DPI.
void EnsureRootsLocked() {
  auto& table = Table();
  if (table.desktop) return;
  table.desktop = MakeRoot(kDesktopHandle, L"#32769");
  table.messageRoot = MakeRoot(kMessageRootHandle, L"Message");
  table.windows[table.desktop->hwnd] = table.desktop;
  table.windows[table.messageRoot->hwnd] = table.messageRoot;
  FollowPrimaryMonitorLocked();
}

}  // namespace

// The desktop window and GDI's screen are the primary monitor: its place,
// size and DPI. The screen's LOGPIXELSY answers the same DPI as the system
// metrics, so code that scales a metric by the screen's DPI does not scale
// it twice after the primary monitor changes.
void FollowPrimaryMonitorLocked() {
  auto& table = Table();
  const RECT primary = PrimaryMonitorRect();
  const UINT dpi = SystemDpi();
  // Before the roots exist only GDI's screen is updated here; EnsureRootsLocked calls again once
  // it has made them.
  if (table.desktop) {
    table.desktop->window = table.desktop->client = primary;
    table.desktop->dpi = table.messageRoot->dpi = dpi;
  }
  // The current display information is read first and written back, so that the fields not set
  // here keep their values.
  gdi::DisplayInfo display = gdi::GetDisplayInfo();
  display.width = primary.right - primary.left;
  display.height = primary.bottom - primary.top;
  display.dpi = static_cast<int>(dpi);
  gdi::SetDisplayInfo(display);
}

void FollowPrimaryMonitor() {
  Guard guard(UserLock());
  FollowPrimaryMonitorLocked();
}

Window* DesktopLocked() {
  EnsureRootsLocked();
  return Table().desktop.get();
}

Window* MessageRootLocked() {
  EnsureRootsLocked();
  return Table().messageRoot.get();
}

// False for null as well, so a caller that must refuse a missing window needs its own test.
bool IsRootLocked(const Window* w) { return w && !w->parent; }

// A window in the kDestroying state is still found, since its handlers look it up during
// WM_DESTROY and WM_NCDESTROY. The returned shared pointer keeps the object alive after its table
// entry is erased, which a plain pointer from FindWindowLocked does not.
WindowPtr FindWindowPtrLocked(HWND hwnd) {
  EnsureRootsLocked();
  auto& windows = Table().windows;
  auto it = windows.find(hwnd);
  if (it == windows.end() || it->second->state == Window::State::kDestroyed) return nullptr;
  return it->second;
}

Window* FindWindowLocked(HWND hwnd) { return FindWindowPtrLocked(hwnd).get(); }

// For functions that report a bad handle to their caller: same look-up as FindWindowLocked, but a
// miss sets the last error.
Window* GetWindowLocked(HWND hwnd) {
  Window* w = FindWindowLocked(hwnd);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

bool MirroredLocked(const Window* w) {
  // The desktop and the message root are never mirrored.
  return w && w->parent && (w->exStyle & WS_EX_LAYOUTRTL) != 0;
}

// The edges swap roles so that left stays below right. In a client area 200 wide, a rectangle from
// 10 to 60 becomes 140 to 190, and applying the same step again gives 10 to 60 back. The vertical
// edges do not change.
RECT UnmirroredClientRectLocked(const Window* w, const RECT& r) {
  if (!MirroredLocked(w)) return r;
  const LONG width = w->client.right - w->client.left;
  return RECT{width - r.right, r.top, width - r.left, r.bottom};
}

namespace {

// A child's rectangle (in its parent's client coordinates) in the parent's
// unmirrored client coordinates.
RECT InParentUnmirroredLocked(const Window* w, const RECT& r) {
  return w->parent ? UnmirroredClientRectLocked(w->parent, r) : r;
}

}  // namespace

// Each window's client rectangle is stored in its parent's client coordinates, so the screen
// position is the sum over all levels below the root. A top-level client area at (108, 131)
// holding a child's client area at (10, 20) gives (118, 151). Mirroring is undone at each level,
// because each parent flips its children by its own width.
POINT ClientOriginLocked(const Window* w) {
  POINT origin{0, 0};
  for (; w && w->parent; w = w->parent) {
    const RECT client = InParentUnmirroredLocked(w, w->client);
    origin.x += client.left;
    origin.y += client.top;
  }
  return origin;
}

// Only the parent's layout matters here: the window's own mirroring affects what is inside it, not
// where it stands. The result has left before right even below a mirrored parent.
RECT WindowRectScreenLocked(const Window* w) {
  RECT r = InParentUnmirroredLocked(w, w->window);
  if (w->parent) {
    POINT o = ClientOriginLocked(w->parent);
    OffsetRect(&r, o.x, o.y);
  }
  return r;
}

RECT ClientRectScreenLocked(const Window* w) {
  RECT r = InParentUnmirroredLocked(w, w->client);
  if (w->parent) {
    POINT o = ClientOriginLocked(w->parent);
    OffsetRect(&r, o.x, o.y);
  }
  return r;
}

// In a mirrored window x counts leftwards from the right edge. With a client area from 100 to 300
// on the screen, client x 10 is screen x 290; ScreenToClientLocked uses the same subtraction, and
// 300 - 290 gives 10 again.
POINT ClientToScreenLocked(const Window* w, POINT p) {
  const RECT client = ClientRectScreenLocked(w);
  return MirroredLocked(w) ? POINT{client.right - p.x, client.top + p.y} : POINT{client.left + p.x, client.top + p.y};
}

POINT ScreenToClientLocked(const Window* w, POINT p) {
  const RECT client = ClientRectScreenLocked(w);
  return MirroredLocked(w) ? POINT{client.right - p.x, p.y - client.top} : POINT{p.x - client.left, p.y - client.top};
}

// One hidden ancestor hides the window, whatever its own style says. A null window would come out
// as visible, so callers look the window up first.
bool IsVisibleLocked(const Window* w) {
  for (; w; w = w->parent) {
    if (!(w->style & WS_VISIBLE)) return false;
  }
  return true;
}

namespace {

// Only the parent's list changes; the window's own parent pointer stays as it was. The caller sets
// it, through LinkLocked or to null, or drops the window. Unlinking a window that is no longer in
// the list does nothing.
void UnlinkLocked(Window* w) {
  if (!w->parent) return;
  auto& siblings = w->parent->children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), w), siblings.end());
}

// Places a window among its siblings: top-level windows go above every
// window that is not topmost (or above all when they are topmost); child
// windows go to the bottom, so that siblings list in creation order.
void LinkLocked(Window* w, Window* parent) {
  // The window must already be out of its old parent's list, or it would stand in two.
  w->parent = parent;
  auto& siblings = parent->children;
  if (parent->parent == nullptr && parent == DesktopLocked()) {
    // The front of the list is the top of the z-order. With T topmost and A, B not, the list T, A,
    // B becomes T, C, A, B for a plain window C, and C, T, A, B when C is topmost. This keeps the
    // topmost windows together at the front.
    auto it = siblings.begin();
    if (!(w->exStyle & WS_EX_TOPMOST)) {
      while (it != siblings.end() && ((*it)->exStyle & WS_EX_TOPMOST)) ++it;
    }
    siblings.insert(it, w);
  } else {
    siblings.push_back(w);
  }
}

// The window edge follows from the other styles, so a WS_EX_WINDOWEDGE passed by the caller is
// dropped when they do not call for it. WS_CAPTION contains WS_DLGFRAME, so a captioned window
// gets the edge unless it has WS_EX_STATICEDGE without WS_EX_DLGMODALFRAME.
DWORD FixExStyle(DWORD style, DWORD exStyle) {
  if ((exStyle & WS_EX_DLGMODALFRAME) || (!(exStyle & WS_EX_STATICEDGE) && (style & (WS_DLGFRAME | WS_THICKFRAME)))) {
    exStyle |= WS_EX_WINDOWEDGE;
  } else {
    exStyle &= ~static_cast<DWORD>(WS_EX_WINDOWEDGE);
  }
  return exStyle;
}

}  // namespace

}  // namespace qmv::platform::user

using namespace qmv::platform::user;

// Checks its input and fills in the window under the lock, then sends the creation messages
// without it. The window is in the table and tree before the first message, so handlers can use
// its handle. They can also destroy it, hence the IsWindow tests between the steps; the local
// shared pointer keeps the object readable until the function returns.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parentHandle, HMENU menu, HINSTANCE instance, LPVOID param) {
  ProvideClasses();
  auto queue = CurrentQueue();
  WindowPtr window = std::make_shared<Window>();
  Window* w = window.get();
  HWND parentForCreate = nullptr;
  // A class's menu is loaded for the window; it goes again if the window is not made.
  struct LoadedMenu {
    // The guard lives outside the locked block, so on an early return the lock is released before
    // DestroyMenu runs. Setting its menu to null hands the menu over to the window.
    HMENU menu;
    ~LoadedMenu() {
      if (menu) DestroyMenu(menu);
    }
  } loaded{menu ? nullptr : MenuForNewWindow(className, instance, style, nullptr)};
  if (loaded.menu) menu = loaded.menu;
  {
    Guard guard(UserLock());
    auto cls = FindClassLocked(className, instance);
    if (!cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    Window* parent = nullptr;
    HWND owner = nullptr;
    if (parentHandle == HWND_MESSAGE) {
      parent = MessageRootLocked();
    } else if (parentHandle) {
      Window* given = GetWindowLocked(parentHandle);
      if (!given) return nullptr;
      // With both WS_CHILD and WS_POPUP set the window counts as a popup, so the handle given
      // becomes its owner and not its parent. The same masked test is used for this throughout the
      // function.
      if ((style & (WS_CHILD | WS_POPUP)) == WS_CHILD) {
        parent = given;
      } else {
        // The owner of a top-level window is always a top-level window.
        Window* root = given;
        while (root->parent && root->IsChild()) root = root->parent;
        // For a popup given a button inside a dialog, the climb passes the button and ends at the
        // dialog, which becomes the owner.
        owner = root->hwnd;
      }
    } else if ((style & (WS_CHILD | WS_POPUP)) == WS_CHILD) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    if (!parent) parent = DesktopLocked();
    // Neither bit set means an overlapped window, which gets a caption. This has to come before
    // FixExStyle, which derives the window edge from the caption's frame bits.
    if ((style & (WS_CHILD | WS_POPUP)) == 0) style |= WS_CLIPSIBLINGS | WS_CAPTION;
    exStyle = FixExStyle(style, exStyle);
    // The process's default layout is that of the windows made without a
    // parent or an owner.
    DWORD layout = 0;
    if (parent == DesktopLocked() && !owner && GetProcessDefaultLayout(&layout) && (layout & LAYOUT_RTL))
      exStyle |= WS_EX_LAYOUTRTL;
    // A child takes its parent's layout unless the parent keeps it to itself.
    if (MirroredLocked(parent) && !(parent->exStyle & WS_EX_NOINHERITLAYOUT) &&
        (style & (WS_CHILD | WS_POPUP)) == WS_CHILD)
      exStyle |= WS_EX_LAYOUTRTL;

    w->hwnd = AllocateHandleLocked();
    w->tid = queue->tid;
    w->pid = static_cast<DWORD>(getpid());
    w->queue = queue;
    w->cls = cls;
    w->proc = cls->proc;
    // The show, minimize and maximize bits are held back, so the window stays hidden while its
    // creation messages run. The local style keeps them: handlers see them in the CREATESTRUCT,
    // and the ShowWindow calls at the end apply them.
    w->style = style & ~static_cast<DWORD>(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    w->exStyle = exStyle;
    w->instance = instance;
    w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
    w->owner = owner;
    w->dpi = parent->dpi ? parent->dpi : USER_DEFAULT_SCREEN_DPI;
    // A child shows or hides keyboard cues as the window it is made in.
    if ((style & (WS_CHILD | WS_POPUP)) == WS_CHILD) w->uiState = parent->uiState & (UISF_HIDEFOCUS | UISF_HIDEACCEL);
    if ((style & (WS_CHILD | WS_POPUP)) == WS_CHILD) {
      // For a child the menu argument is its control id, not a menu. The same field holds the menu
      // bar's handle in other windows, so code that reads it asks IsChild first.
      w->id = reinterpret_cast<LONG_PTR>(menu);
      loaded.menu = nullptr;
    } else if (menu) {
      // A refused menu can simply return: the window is not yet counted, listed or linked, so
      // nothing has to be undone.
      if (!AttachMenuBarLocked(menu, w->hwnd)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return nullptr;
      }
      w->id = reinterpret_cast<LONG_PTR>(menu);
      loaded.menu = nullptr;
    }
    if (windowName && !IS_INTRESOURCE(windowName)) w->text = windowName;

    // Default positions and sizes exist for overlapped windows only.
    const bool overlapped = (style & (WS_CHILD | WS_POPUP)) == 0;
    RECT work = PrimaryWorkArea();
    // A default x decides y too, and the y passed in is ignored. With a work area at (0, 0), a
    // step of 30 and slot 2, the window starts at (60, 60).
    if (x == CW_USEDEFAULT) {
      if (overlapped) {
        int step = MetricForDpi(SM_CYCAPTION, w->dpi) + MetricForDpi(SM_CYSIZEFRAME, w->dpi);
        const int slot = NextCascadeSlot();
        x = work.left + step * slot;
        y = work.top + step * slot;
      } else {
        x = y = 0;
      }
    }
    // A default width replaces the height in the same way: three quarters of the work area, so
    // 1920 by 1040 gives 1440 by 780.
    if (width == CW_USEDEFAULT) {
      if (overlapped) {
        width = (work.right - work.left) * 3 / 4;
        height = (work.bottom - work.top) * 3 / 4;
      } else {
        width = height = 0;
      }
    }
    // Until WM_NCCALCSIZE has been answered the client area is taken to be the whole window.
    w->window = RECT{x, y, x + width, y + height};
    w->client = w->window;
    // A top-level window is made at the DPI of the monitor it starts on, not
    // the desktop's: the monitors may have changed since the desktop was made,
    // and a window made at another DPI would measure its frame at that one.
    if (parent == DesktopLocked()) {
      UINT dpiX = 0, dpiY = 0;
      // If the monitor gives no DPI, the value taken from the parent stays.
      if (GetDpiForMonitor(MonitorFromRect(&w->window, MONITOR_DEFAULTTONEAREST), MDT_EFFECTIVE_DPI, &dpiX, &dpiY) ==
              S_OK &&
          dpiX)
        w->dpi = dpiX;
    }
    w->placement.length = sizeof(WINDOWPLACEMENT);
    w->placement.rcNormalPosition = w->window;
    w->placement.ptMinPosition = POINT{-1, -1};
    w->placement.ptMaxPosition = POINT{-1, -1};
    // The two counts, the table entry and the place in the tree are taken together here and must
    // be given back together; the failure path below and SendNcDestroyAndFree both do so.
    ++cls->windows;
    ++queue->windowCount;
    Table().windows[w->hwnd] = window;
    LinkLocked(w, parent);
    // A top-level window reports no parent here, so the CREATESTRUCT names its owner instead. A
    // message-only window reports HWND_MESSAGE, not the handle of the internal root.
    parentForCreate = IsRootLocked(parent) ? nullptr : parent->hwnd;
    if (parent == MessageRootLocked()) parentForCreate = HWND_MESSAGE;
  }
  HWND hwnd = w->hwnd;

  CREATESTRUCTW cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parentForCreate ? parentForCreate : w->owner;
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;

  // The argument tells how far creation came. Before WM_CREATE the application has set nothing up,
  // so the window gets only WM_NCDESTROY and is unlinked here; a window that refused WM_CREATE
  // goes through the whole of DestroyWindow. The kDestroying state set first makes a DestroyWindow
  // call from the WM_NCDESTROY handler return at once.
  auto fail = [&](bool sendDestroy) -> HWND {
    if (sendDestroy) {
      DestroyWindow(hwnd);
    } else {
      // Nothing was created yet for the application; it only learns of the end.
      {
        Guard guard(UserLock());
        w->state = Window::State::kDestroying;
      }
      CallWindow(hwnd, WM_NCDESTROY, 0, 0);
      Guard guard(UserLock());
      if (w->state != Window::State::kDestroyed) {
        UnlinkLocked(w);
        w->state = Window::State::kDestroyed;
        --w->cls->windows;
        --queue->windowCount;
        Table().windows.erase(hwnd);
      }
    }
    return nullptr;
  };

  // A hook that returns nonzero vetoes the window before it has had any creation message.
  if (HasHooks(WH_CBT)) {
    CBT_CREATEWNDW cbt{&cs, HWND_TOP};
    if (CallHooks(WH_CBT, HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&cbt))) {
      return fail(false);
    }
  }

  // Only windows with a sizing frame, and overlapped ones, are asked for their size limits; others
  // keep the size they were given.
  if ((style & WS_THICKFRAME) || !(style & (WS_POPUP | WS_CHILD))) {
    MINMAXINFO info{};
    RECT work = PrimaryWorkArea();
    int frame = MetricForDpi(SM_CXSIZEFRAME, w->dpi) + MetricForDpi(SM_CXPADDEDBORDER, w->dpi);
    // A maximized window reaches past the work area by its frame on each side, so that the frame
    // lies outside it. With a work area of 1920 by 1040 at (0, 0) and a frame of 8, that is 1936
    // by 1056 at (-8, -8).
    info.ptMaxSize = POINT{work.right - work.left + 2 * frame, work.bottom - work.top + 2 * frame};
    info.ptMaxPosition = POINT{work.left - frame, work.top - frame};
    info.ptMinTrackSize = POINT{MetricForDpi(SM_CXMINTRACK, w->dpi), MetricForDpi(SM_CYMINTRACK, w->dpi)};
    info.ptMaxTrackSize = POINT{MetricForDpi(SM_CXMAXTRACK, w->dpi), MetricForDpi(SM_CYMAXTRACK, w->dpi)};
    CallWindow(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // The handler may have set a maximum below the minimum, and std::clamp needs its bounds in
    // order. The inner max lets the minimum win: limits of 300 and 200 give 300.
    cs.cx = std::clamp<int>(cs.cx, info.ptMinTrackSize.x, std::max(info.ptMinTrackSize.x, info.ptMaxTrackSize.x));
    cs.cy = std::clamp<int>(cs.cy, info.ptMinTrackSize.y, std::max(info.ptMinTrackSize.y, info.ptMaxTrackSize.y));
    Guard guard(UserLock());
    // The limited size is stored before WM_NCCALCSIZE, which works out the client area from this
    // rectangle.
    w->window.right = w->window.left + cs.cx;
    w->window.bottom = w->window.top + cs.cy;
    w->client = w->window;
    w->placement.rcNormalPosition = w->window;
  }

  // A zero answer stops creation. After any other answer the handle is tested too, since the
  // handler may have destroyed the window itself.
  if (!CallWindow(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) return fail(false);
  if (!IsWindow(hwnd)) return nullptr;

  {
    NCCALCSIZE_PARAMS params{};
    {
      Guard guard(UserLock());
      params.rgrc[0] = w->window;
    }
    // With FALSE the message carries a single rectangle: the window's on the way in, the client
    // area's on the way out, both in the parent's client coordinates.
    CallWindow(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&params.rgrc[0]));
    Guard guard(UserLock());
    RECT client = params.rgrc[0];
    // A window smaller than its frame would get a client area of negative size. With a window from
    // 0 to 10 and a frame of 8 on each side, left is 8 and right 2; right is raised to 8 and the
    // width is 0.
    if (client.right < client.left) client.right = client.left;
    if (client.bottom < client.top) client.bottom = client.top;
    w->client = client;
  }

  if (CallWindow(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) return fail(true);
  if (!IsWindow(hwnd)) return nullptr;
  {
    Guard guard(UserLock());
    // Only a window still being created moves on to alive; one whose destruction has begun must
    // not be brought back.
    if (w->state == Window::State::kCreating) w->state = Window::State::kAlive;
  }

  RECT client;
  {
    Guard guard(UserLock());
    client = w->client;
  }
  // Both are sent by hand because no position change has happened yet that would send them. They
  // carry the client area's size and its top left corner in the parent's coordinates, not the
  // window's.
  CallWindow(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right - client.left, client.bottom - client.top));
  CallWindow(hwnd, WM_MOVE, 0, MAKELPARAM(client.left, client.top));

  // A child tells its ancestors it was created, unless it asked not to.
  if ((style & (WS_CHILD | WS_POPUP)) == WS_CHILD && !(exStyle & WS_EX_NOPARENTNOTIFY)) {
    HWND child = hwnd;
    // The climb ends with the first ancestor that is not a child or that has WS_EX_NOPARENTNOTIFY,
    // and that one is still told. For a button in a panel in a dialog, the panel and then the
    // dialog get the message, each with the button's handle.
    for (HWND up = GetParent(hwnd); up; up = GetParent(up)) {
      SendMessageW(up, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, static_cast<WORD>(w->id)),
                   reinterpret_cast<LPARAM>(child));
      DWORD upStyle = static_cast<DWORD>(GetWindowLongW(up, GWL_STYLE));
      DWORD upEx = static_cast<DWORD>(GetWindowLongW(up, GWL_EXSTYLE));
      if ((upStyle & (WS_CHILD | WS_POPUP)) != WS_CHILD || (upEx & WS_EX_NOPARENTNOTIFY)) break;
    }
  }

  bool topLevel;
  {
    Guard guard(UserLock());
    topLevel = w->parent == DesktopLocked();
  }
  // Publishing waits until the creation messages have succeeded and is done without the lock.
  // Windows below the message root are not published.
  if (topLevel) PublishWindow(hwnd);

  // Maximize wins when both size bits are set. Without WS_VISIBLE the window still gets its
  // maximized or minimized state, through the other show command.
  if (style & WS_MAXIMIZE) {
    ShowWindow(hwnd, (style & WS_VISIBLE) ? SW_SHOWMAXIMIZED : SW_MAXIMIZE);
  } else if (style & WS_MINIMIZE) {
    ShowWindow(hwnd, (style & WS_VISIBLE) ? SW_SHOWMINIMIZED : SW_MINIMIZE);
  } else if (style & WS_VISIBLE) {
    ShowWindow(hwnd, SW_SHOW);
  }
  // Showing the window sends messages as well, so it may be gone by now.
  return IsWindow(hwnd) ? hwnd : nullptr;
}

namespace {

// WM_DESTROY goes to the window before its children.
void SendDestroy(HWND hwnd) {
  // The children are listed only after WM_DESTROY has been handled, so those the handler destroyed
  // are left out and those it added are included. The sentDestroy mark keeps a window from getting
  // the message twice. Handles are kept, not pointers, because each call may free windows.
  std::vector<HWND> children;
  {
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    if (!w || w->sentDestroy) return;
    w->sentDestroy = true;
    w->state = Window::State::kDestroying;
    auto* queue = w->queue.get();
    if (queue) {
      if (queue->capture == hwnd) queue->capture = nullptr;
    }
  }
  CallWindow(hwnd, WM_DESTROY, 0, 0);
  {
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    if (!w) return;
    for (Window* c : w->children) children.push_back(c->hwnd);
  }
  for (HWND c : children) SendDestroy(c);
}

// WM_NCDESTROY goes to the children first; then the window is freed.
void SendNcDestroyAndFree(HWND hwnd) {
  // Called after SendDestroy. The window stays in the table while WM_NCDESTROY is handled, so the
  // handler can still look it up; afterwards one locked block takes it out of the tree, its queue
  // and the table, so that no other thread sees it half removed.
  std::vector<HWND> children;
  {
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    if (!w) return;
    for (Window* c : w->children) children.push_back(c->hwnd);
  }
  for (HWND c : children) SendNcDestroyAndFree(c);
  CallWindow(hwnd, WM_NCDESTROY, 0, 0);
  WindowPtr keep;
  bool unpublish = false;
  HMENU bar = nullptr;
  IDropTarget* dropTarget = nullptr;
  {
    Guard guard(UserLock());
    // This reference keeps the object alive past the erase below, which drops the table's own.
    keep = FindWindowPtrLocked(hwnd);
    if (!keep) return;
    Window* w = keep.get();
    unpublish = w->published;
    if (!w->IsChild()) bar = reinterpret_cast<HMENU>(w->id);
    // The drop target is taken out under the lock but released after it, since releasing a COM
    // object can run application code.
    dropTarget = std::exchange(w->dropTarget, nullptr);
    // Children that were re-parented away during the messages are freed too.
    while (!w->children.empty()) {
      Window* c = w->children.front();
      UnlinkLocked(c);
      c->parent = nullptr;
    }
    UnlinkLocked(w);
    w->state = Window::State::kDestroyed;
    w->props.clear();
    // This is also the end of a CS_OWNDC window's DC, which ReleaseDC leaves in place.
    ReleaseWindowDCsLocked(hwnd);
    if (w->windowRegion) DeleteObject(w->windowRegion);
    w->windowRegion = nullptr;
    --w->cls->windows;
    if (w->queue) {
      --w->queue->windowCount;
      // Nothing that names this handle may stay in the queue: a later message, timer or focus
      // change would go to a window that no longer exists.
      RemoveWindowMessagesLocked(*w->queue, hwnd);
      KillWindowTimersLocked(*w->queue, hwnd);
      if (w->queue->focus == hwnd) w->queue->focus = nullptr;
      if (w->queue->active == hwnd) w->queue->active = nullptr;
      if (w->queue->capture == hwnd) w->queue->capture = nullptr;
    }
    Table().windows.erase(hwnd);
  }
  if (unpublish) UnpublishWindow(hwnd);
  ReleaseWindowMenus(hwnd, bar);
  ReleaseDropTarget(dropTarget);
}

}  // namespace

// Works in a fixed order: hook, notice to the parents, hiding, owned windows, WM_DESTROY from the
// top down, WM_NCDESTROY from the bottom up. Only the thread that made the window may call it, and
// the roots are refused. A hook can still stop it with FALSE; after that the code goes on to the
// end unless a handler has already destroyed the window.
BOOL DestroyWindow(HWND hwnd) {
  HWND parent = nullptr;
  bool child = false;
  bool visible = false;
  LONG_PTR id = 0;
  {
    Guard guard(UserLock());
    Window* w = GetWindowLocked(hwnd);
    if (!w) return FALSE;
    if (IsRootLocked(w)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (w->tid != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A handler that calls DestroyWindow again during WM_DESTROY or WM_NCDESTROY gets success, and
    // the outer call finishes the work.
    if (w->state == Window::State::kDestroying) return TRUE;
    child = w->IsChild();
    visible = (w->style & WS_VISIBLE) != 0;
    id = w->id;
    // Parent and id are copied now, because the notices go out without the lock.
    parent = (w->parent && !IsRootLocked(w->parent)) ? w->parent->hwnd : nullptr;
    if (child && (w->exStyle & WS_EX_NOPARENTNOTIFY)) parent = nullptr;
  }
  if (HasHooks(WH_CBT) && CallHooks(WH_CBT, HCBT_DESTROYWND, reinterpret_cast<WPARAM>(hwnd), 0)) return FALSE;

  if (child && parent) {
    for (HWND up = parent; up; up = GetParent(up)) {
      SendMessageW(up, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, static_cast<WORD>(id)), reinterpret_cast<LPARAM>(hwnd));
      DWORD upStyle = static_cast<DWORD>(GetWindowLongW(up, GWL_STYLE));
      DWORD upEx = static_cast<DWORD>(GetWindowLongW(up, GWL_EXSTYLE));
      if ((upStyle & (WS_CHILD | WS_POPUP)) != WS_CHILD || (upEx & WS_EX_NOPARENTNOTIFY)) break;
    }
  }
  if (!IsWindow(hwnd)) return TRUE;

  if (visible) {
    SetWindowPosInternal(hwnd, nullptr, 0, 0, 0, 0,
                         SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (child ? 0u : 0u));
  }
  OnWindowHiddenOrDestroyed(hwnd);

  // Owned top-level windows of this thread go first.
  std::vector<HWND> owned;
  {
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    if (!w) return TRUE;
    if (!child) {
      // Handles are collected first, as destroying an owned window changes the very list walked
      // here. A child is skipped, since owners are not child windows.
      for (Window* top : DesktopLocked()->children) {
        if (top->owner == hwnd && top->tid == w->tid && top->Alive()) owned.push_back(top->hwnd);
      }
      // DestroyWindow would refuse a window of another thread, so such a window lives on without
      // an owner.
      for (Window* top : DesktopLocked()->children) {
        if (top->owner == hwnd && top->tid != w->tid) top->owner = nullptr;
      }
    }
  }
  for (HWND o : owned) DestroyWindow(o);

  SendDestroy(hwnd);
  SendNcDestroyAndFree(hwnd);
  return TRUE;
}

namespace qmv::platform::user {

// Windows of an ending thread go without messages: the thread that would
// receive them is gone.
void DestroyThreadWindows(ThreadQueue& queue) {
  // Works in separate passes because each needs the one before. The doomed windows are collected
  // first, as erasing during the walk would break the iteration. Their children from other threads
  // are then cut loose while the queue pointers can still be compared. Only then are the windows
  // removed; the list keeps them alive, so a child can unlink from a parent already handled.
  std::vector<HWND> unpublish;
  std::vector<IDropTarget*> dropTargets;
  Guard guard(UserLock());
  std::vector<WindowPtr> doomed;
  for (auto& [handle, window] : Table().windows) {
    if (window->queue.get() == &queue && window->state != Window::State::kDestroyed) doomed.push_back(window);
  }
  for (auto& window : doomed) {
    Window* w = window.get();
    for (Window* c : std::vector<Window*>(w->children)) {
      if (c->queue.get() != &queue) {
        UnlinkLocked(c);
        c->parent = nullptr;
      }
    }
  }
  for (auto& window : doomed) {
    Window* w = window.get();
    if (w->published) unpublish.push_back(w->hwnd);
    if (w->dropTarget) dropTargets.push_back(std::exchange(w->dropTarget, nullptr));
    ReleaseWindowDCsLocked(w->hwnd);
    UnlinkLocked(w);
    w->state = Window::State::kDestroyed;
    w->props.clear();
    w->children.clear();
    --w->cls->windows;
    w->queue.reset();
    Table().windows.erase(w->hwnd);
  }
  for (auto& [handle, window] : Table().windows) {
    for (auto& d : doomed) {
      if (window->owner == d->hwnd) window->owner = nullptr;
    }
  }
  // Unpublishing and releasing drop targets are done without the lock. It is taken again
  // afterwards because the guard will unlock it when the function ends.
  UserLock().unlock();
  for (HWND h : unpublish) UnpublishWindow(h);
  for (IDropTarget* target : dropTargets) ReleaseDropTarget(target);
  UserLock().lock();
}

// Every live window of the process, top-level first in z-order, for the
// functions that walk the tree (lock held).
std::vector<Window*> TopLevelWindowsLocked() { return DesktopLocked()->children; }

}  // namespace qmv::platform::user

// Windows of other processes count too. So does a window in the middle of its destruction, until
// it is taken out of the table.
BOOL IsWindow(HWND hwnd) {
  {
    Guard guard(UserLock());
    if (FindWindowLocked(hwnd)) return TRUE;
  }
  return IsForeignWindow(hwnd) ? TRUE : FALSE;
}

HWND GetDesktopWindow() {
  Guard guard(UserLock());
  return DesktopLocked()->hwnd;
}

HWND GetShellWindow() { return nullptr; }

namespace {

// The one window whose drawing is held back by LockWindowUpdate.
HWND g_updateLockedWindow = nullptr;

// A handle locks that window, null unlocks. A second lock is refused, even for the same window,
// until the first is lifted; unlocking when nothing is locked succeeds.
BOOL UnhookedLockWindowUpdate(HWND hwnd) {
  HWND unlocked = nullptr;
  {
    Guard guard(UserLock());
    if (hwnd) {
      if (!FindWindowLocked(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
      }
      // Only one window at a time can be locked.
      if (g_updateLockedWindow) return FALSE;
      g_updateLockedWindow = hwnd;
      return TRUE;
    }
    // The handle is taken and cleared under the lock, and the redraw runs after it is released.
    unlocked = g_updateLockedWindow;
    g_updateLockedWindow = nullptr;
  }
  // What was held back is drawn now.
  if (unlocked && IsWindow(unlocked))
    RedrawWindow(unlocked, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  return TRUE;
}

QMV_API_HOOK_SLOT(g_lockWindowUpdateSlot, LockWindowUpdate, UnhookedLockWindowUpdate);

}  // namespace

BOOL LockWindowUpdate(HWND hwnd) { return g_lockWindowUpdateSlot(hwnd); }

// The climb ends at the first window that is not a child, so a popup is not a child of its owner.
// A window is not its own child either, since the comparison comes after the step up.
BOOL IsChild(HWND parent, HWND hwnd) {
  Guard guard(UserLock());
  Window* w = FindWindowLocked(hwnd);
  if (!w) return FALSE;
  while (w->IsChild() && w->parent) {
    w = w->parent;
    if (w->hwnd == parent) return TRUE;
  }
  return FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  Guard guard(UserLock());
  Window* w = FindWindowLocked(hwnd);
  return w && IsVisibleLocked(w);
}

BOOL IsWindowEnabled(HWND hwnd) {
  Guard guard(UserLock());
  Window* w = FindWindowLocked(hwnd);
  return w && !(w->style & WS_DISABLED);
}

// Returns whether the window was disabled before, not whether the call worked. When enabling, the
// style changes first; when disabling, WM_CANCELMODE is handled while the window is still enabled.
// WM_ENABLE comes last in both cases, so its handler already reads the new style.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled = false;
  {
    Guard guard(UserLock());
    Window* w = GetWindowLocked(hwnd);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable == !wasDisabled) return wasDisabled;
    if (enable) w->style &= ~static_cast<DWORD>(WS_DISABLED);
  }
  if (!enable) {
    // The window learns first, then loses focus and capture.
    SendMessageW(hwnd, WM_CANCELMODE, 0, 0);
    {
      Guard guard(UserLock());
      // The WM_CANCELMODE handler may have destroyed the window, so the earlier pointer is not
      // used again.
      Window* w = FindWindowLocked(hwnd);
      if (!w) return wasDisabled;
      w->style |= WS_DISABLED;
    }
    HWND focus = GetFocus();
    // Focus is also taken from a descendant, which could otherwise go on receiving keys inside a
    // disabled window.
    if (focus == hwnd || IsChild(hwnd, focus)) SetFocus(nullptr);
    if (GetCapture() == hwnd) ReleaseCapture();
  }
  SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL IsIconic(HWND hwnd) {
  Guard guard(UserLock());
  Window* w = FindWindowLocked(hwnd);
  return w && (w->style & WS_MINIMIZE);
}

BOOL IsZoomed(HWND hwnd) {
  Guard guard(UserLock());
  Window* w = FindWindowLocked(hwnd);
  return w && (w->style & WS_MAXIMIZE);
}

BOOL IsWindowUnicode(HWND hwnd) { return IsWindow(hwnd); }

// Gives the parent for a child and the owner for a popup. An overlapped window gets null even when
// it has an owner, which GetWindow with GW_OWNER does return. The desktop and the message root are
// not reported as parents.
HWND GetParent(HWND hwnd) {
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w) return nullptr;
  if (w->IsChild()) return (w->parent && !IsRootLocked(w->parent)) ? w->parent->hwnd : nullptr;
  if (w->style & WS_POPUP) return w->owner;
  return nullptr;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w || IsRootLocked(w)) return nullptr;
  switch (flags) {
    case GA_PARENT:
      // Unlike GetParent this is the real place in the tree: the desktop for a top-level window,
      // and not the owner for a popup.
      return w->parent ? w->parent->hwnd : nullptr;
    case GA_ROOT:
      while (w->parent && !IsRootLocked(w->parent)) w = w->parent;
      return w->hwnd;
    case GA_ROOTOWNER: {
      while (w->parent && !IsRootLocked(w->parent)) w = w->parent;
      // Goes on from owner to owner and stops at the last one that still exists. For a message box
      // owned by a dialog owned by a main window, the result is the main window.
      for (Window* o; w->owner && (o = FindWindowLocked(w->owner));) w = o;
      return w->hwnd;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

// Returns the former parent, which is the desktop for a top-level window. Only the place in the
// tree changes: WS_CHILD and WS_POPUP stay as they are.
HWND SetParent(HWND child, HWND newParent) {
  HWND old = nullptr;
  bool visible = false;
  {
    Guard guard(UserLock());
    Window* w = GetWindowLocked(child);
    if (!w || IsRootLocked(w)) return nullptr;
    Window* target = nullptr;
    if (newParent == HWND_MESSAGE) {
      target = MessageRootLocked();
    } else if (newParent) {
      target = GetWindowLocked(newParent);
      if (!target) return nullptr;
    } else {
      target = DesktopLocked();
    }
    // A window cannot become its own descendant.
    for (Window* up = target; up; up = up->parent) {
      // Linking a window below itself would close a loop, and the walks up the parent pointers
      // would not end.
      if (up == w) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
    }
    old = w->parent ? w->parent->hwnd : nullptr;
    visible = (w->style & WS_VISIBLE) != 0;
    // Keep the window's place on the screen relative to the new parent's client
    // area, as Windows keeps its position in the old parent's coordinates.
    UnlinkLocked(w);
    // The stored rectangle is not converted: a window at (10, 20) in its old parent is at (10, 20)
    // in the new one.
    LinkLocked(w, target);
    if (target->parent == nullptr && target == DesktopLocked() && !w->published) {
      // A window that reaches the desktop for the first time is published, as a new top-level
      // window is. The window pointer is not used once the lock has been dropped here, since the
      // window may have gone in between.
      UserLock().unlock();
      PublishWindow(child);
      UserLock().lock();
    }
  }
  if (visible)
    SetWindowPosInternal(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return old;
}

// Sibling lists run from the top of the z-order to the bottom, so GW_HWNDNEXT gives the window
// below and GW_HWNDPREV the one above. Both ends answer null, as do the roots, which have no
// siblings.
HWND GetWindow(HWND hwnd, UINT cmd) {
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w) return nullptr;
  auto siblingsOf = [](Window* x) -> std::vector<Window*>* { return x->parent ? &x->parent->children : nullptr; };
  switch (cmd) {
    case GW_HWNDFIRST:
    case GW_HWNDLAST: {
      auto* s = siblingsOf(w);
      if (!s || s->empty()) return nullptr;
      return cmd == GW_HWNDFIRST ? s->front()->hwnd : s->back()->hwnd;
    }
    case GW_HWNDNEXT:
    case GW_HWNDPREV: {
      auto* s = siblingsOf(w);
      if (!s) return nullptr;
      auto it = std::find(s->begin(), s->end(), w);
      if (it == s->end()) return nullptr;
      if (cmd == GW_HWNDNEXT) return (it + 1) == s->end() ? nullptr : (*(it + 1))->hwnd;
      return it == s->begin() ? nullptr : (*(it - 1))->hwnd;
    }
    case GW_OWNER:
      return w->IsChild() ? nullptr : w->owner;
    case GW_CHILD:
      return w->children.empty() ? nullptr : w->children.front()->hwnd;
    case GW_ENABLEDPOPUP:
      // The first match is the highest in the z-order. The owner has to be this window itself;
      // popups owned by its popups are not looked at.
      for (Window* top : DesktopLocked()->children) {
        if (top->owner == hwnd && (top->style & WS_VISIBLE) && !(top->style & WS_DISABLED)) return top->hwnd;
      }
      return nullptr;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

HWND GetTopWindow(HWND hwnd) {
  if (!hwnd) hwnd = GetDesktopWindow();
  return GetWindow(hwnd, GW_CHILD);
}

HWND GetNextWindow(HWND hwnd, UINT cmd) { return GetWindow(hwnd, cmd); }

// Falls back to the window itself when no popup is recorded, or when the recorded one is gone,
// hidden or disabled.
HWND GetLastActivePopup(HWND hwnd) {
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w) return nullptr;
  if (w->lastActivePopup) {
    Window* popup = FindWindowLocked(w->lastActivePopup);
    if (popup && (popup->style & WS_VISIBLE) && !(popup->style & WS_DISABLED)) return popup->hwnd;
  }
  return hwnd;
}

namespace {

// Each window comes before its own children: A with children A1 and A2, followed by B, gives A,
// A1, A2, B. Handles are stored because the list is used after the lock is released.
void CollectDescendants(Window* w, std::vector<HWND>& out) {
  for (Window* c : w->children) {
    out.push_back(c->hwnd);
    CollectDescendants(c, out);
  }
}

}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  std::vector<HWND> list;
  {
    Guard guard(UserLock());
    // A null parent means the desktop, so the walk then covers the child windows of each top-level
    // window as well.
    Window* w = parent ? GetWindowLocked(parent) : DesktopLocked();
    if (!w) return FALSE;
    CollectDescendants(w, list);
  }
  // The list is taken first: windows created during the walk are not visited,
  // destroyed ones are skipped.
  for (HWND h : list) {
    if (!IsWindow(h)) continue;
    if (!proc(h, lParam)) return FALSE;
  }
  return TRUE;
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam) {
  std::vector<HWND> list;
  {
    Guard guard(UserLock());
    for (Window* top : DesktopLocked()->children) {
      if (top->tid == threadId) list.push_back(top->hwnd);
    }
  }
  for (HWND h : list) {
    if (!IsWindow(h)) continue;
    if (!proc(h, lParam)) return FALSE;
  }
  return TRUE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  std::vector<HWND> list;
  {
    Guard guard(UserLock());
    for (Window* top : DesktopLocked()->children) list.push_back(top->hwnd);
  }
  // This process's windows come first in z-order; those of other processes are added behind them.
  AppendForeignTopLevel(list);
  for (HWND h : list) {
    if (!IsWindow(h)) continue;
    if (!proc(h, lParam)) return FALSE;
  }
  return TRUE;
}

namespace {

// Ignores case, and both strings must end together: "Edit" equals "EDIT", but against "EditBox"
// the loop stops after four characters with text left over, and the result is false.
bool TextEquals(const std::wstring& a, LPCWSTR b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  }
  return i == a.size() && !b[i];
}

// No name matches every class. A name that is really an atom is compared by number, and is not
// read as a string.
bool ClassMatches(const WindowClass& cls, LPCWSTR name) {
  if (!name) return true;
  if (IS_INTRESOURCE(name)) return cls.atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
  return TextEquals(cls.name, name);
}

}  // namespace

// Searches direct children only, from the top down. Class names are compared without regard to
// case, window text exactly. Other processes are searched only when the whole desktop was asked
// for from its start and nothing here matched.
HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
  {
    Guard guard(UserLock());
    Window* p = nullptr;
    if (parent == HWND_MESSAGE) {
      p = MessageRootLocked();
    } else if (parent) {
      p = GetWindowLocked(parent);
      if (!p) return nullptr;
    } else {
      p = DesktopLocked();
    }
    auto& list = p->children;
    auto it = list.begin();
    if (childAfter) {
      Window* after = FindWindowLocked(childAfter);
      if (!after || after->parent != p) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      // The search starts just below the given window, so passing each result back in walks
      // through all the matches.
      it = std::find(list.begin(), list.end(), after) + 1;
    }
    for (; it != list.end(); ++it) {
      Window* w = *it;
      if (!w->Alive()) continue;
      if (!ClassMatches(*w->cls, className)) continue;
      if (windowName && w->text != windowName) continue;
      return w->hwnd;
    }
    if (p != DesktopLocked() || childAfter) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
  }
  // Top-level windows of the user's other processes.
  HWND found = FindForeignTopLevel(className, windowName);
  if (!found) SetLastError(ERROR_FILE_NOT_FOUND);
  return found;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  return FindWindowExW(nullptr, nullptr, className, windowName);
}

namespace {

// The window region is stored relative to the window's top left corner, so the screen point is
// shifted before the test: for a window at (100, 50), the point (110, 70) is tested as (10, 20).
bool HitsWindow(Window* w, POINT screen) {
  RECT r = WindowRectScreenLocked(w);
  if (!PtInRect(&r, screen)) return false;
  // A shaped window is hit only inside its region.
  return !w->windowRegion || PtInRegion(w->windowRegion, screen.x - r.left, screen.y - r.top);
}

// The deepest visible, enabled-or-not window under a screen point, below `w`.
Window* DeepestAt(Window* w, POINT screen) {
  RECT client = ClientRectScreenLocked(w);
  // A point on the frame belongs to the window itself, because children show only inside the
  // client area.
  if (!PtInRect(&client, screen)) return w;
  for (Window* c : w->children) {
    if (!(c->style & WS_VISIBLE) || !c->Alive()) continue;
    if (HitsWindow(c, screen)) return DeepestAt(c, screen);
  }
  return w;
}

}  // namespace

HWND WindowFromPoint(POINT point) {
  Guard guard(UserLock());
  for (Window* top : DesktopLocked()->children) {
    // The first top-level window hit decides the answer; those below it are not tried, even if it
    // is disabled.
    if (!(top->style & WS_VISIBLE) || !top->Alive()) continue;
    if (!HitsWindow(top, point)) continue;
    Window* found = DeepestAt(top, point);
    // Disabled children pass the point to their parent, as on Windows.
    while (found != top && (found->style & WS_DISABLED)) found = found->parent;
    return found->hwnd;
  }
  return nullptr;
}

HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags) {
  Guard guard(UserLock());
  Window* p = GetWindowLocked(parent);
  if (!p) return nullptr;
  // The point is in the parent's client coordinates, so the client rectangle is moved to start at
  // (0, 0). The children's rectangles are stored in those coordinates and need no conversion.
  RECT client = p->client;
  OffsetRect(&client, -client.left, -client.top);
  if (!PtInRect(&client, point)) return nullptr;
  for (Window* c : p->children) {
    if (!c->Alive()) continue;
    if ((flags & CWP_SKIPINVISIBLE) && !(c->style & WS_VISIBLE)) continue;
    if ((flags & CWP_SKIPDISABLED) && (c->style & WS_DISABLED)) continue;
    if ((flags & CWP_SKIPTRANSPARENT) && (c->exStyle & WS_EX_TRANSPARENT)) continue;
    if (PtInRect(&c->window, point)) return c->hwnd;
  }
  // Inside the client area but on no matching child, the answer is the parent; only a point
  // outside it, or a bad handle, gives null.
  return parent;
}

HWND ChildWindowFromPoint(HWND parent, POINT point) { return ChildWindowFromPointEx(parent, point, CWP_ALL); }

HWND RealChildWindowFromPoint(HWND parent, POINT point) {
  return ChildWindowFromPointEx(parent, point, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
}

// Asks this process's table first, then the other processes. On failure the caller's process id is
// left untouched.
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  {
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    if (w) {
      if (processId) *processId = w->pid;
      return w->tid;
    }
  }
  DWORD pid = 0, tid = 0;
  if (ForeignWindowIds(hwnd, &pid, &tid)) {
    if (processId) *processId = pid;
    return tid;
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return 0;
}

int GetDlgCtrlID(HWND hwnd) {
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  // A window that is not a child keeps its menu handle in the id field, so it reports 0 instead.
  if (!w || !w->IsChild()) return 0;
  return static_cast<int>(w->id);
}

HWND GetDlgItem(HWND dialog, int id) {
  Guard guard(UserLock());
  Window* p = GetWindowLocked(dialog);
  if (!p) return nullptr;
  // Looks at direct children only. When two share an id the higher in the z-order is found, which
  // is the one created first as long as the order has not been changed.
  for (Window* c : p->children) {
    if (static_cast<int>(c->id) == id) return c->hwnd;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}
