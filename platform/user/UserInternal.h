// The window manager's own state: classes, windows, per-thread queues. Not for
// callers above the layer.
//
// One lock (UserLock) guards the window tree, the class table and every queue,
// as Windows' window manager has one. It is never held while a window
// procedure, hook or timer procedure runs, nor while a thread waits.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/surface.h"
#include "platform/user/winuser.h"

struct IDropTarget;

namespace qmv::platform::user {

std::mutex& UserLock();
using Guard = std::lock_guard<std::mutex>;
using Lock = std::unique_lock<std::mutex>;

// Starts reading the system's HID device nodes (HidRaw.cpp), once; called
// without the user lock, since the devices found join the raw-input list.
void StartSystemHidRawDevices();

struct WindowClass {
  ATOM atom = 0;
  std::wstring name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON iconSmall = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::wstring menuName;
  LPCWSTR menuResource = nullptr;  // an integer resource, or points into menuName
  std::vector<BYTE> extra;
  int windows = 0;
  bool system = false;  // built in, never unregistered
  bool ownsAtom = false;  // the atom is held in the session's table for this class
};

class ThreadQueue;

struct Window {
  HWND hwnd = nullptr;
  DWORD tid = 0;
  DWORD pid = 0;
  std::shared_ptr<ThreadQueue> queue;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::wstring text;
  HICON iconBig = nullptr;    // WM_SETICON's; the class's stand in when null
  HICON iconSmall = nullptr;
  Window* parent = nullptr;  // the desktop or message root for top-level windows
  HWND owner = nullptr;
  std::vector<Window*> children;  // z-order, topmost first
  // Both in the parent's client coordinates (screen for top-level windows).
  RECT window{};
  RECT client{};
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  HINSTANCE instance = nullptr;
  std::vector<BYTE> extra;
  std::vector<std::pair<std::wstring, HANDLE>> props;  // integer atoms as "#n"
  enum class State { kCreating, kAlive, kDestroying, kDestroyed } state = State::kCreating;
  bool sentDestroy = false;
  bool needSizeMessages = false;
  UINT dpi = USER_DEFAULT_SCREEN_DPI;
  WINDOWPLACEMENT placement{};  // normal (restored) position and min/max positions
  bool restoreToMaximized = false;
  HWND lastActivePopup = nullptr;
  // Painting bookkeeping, in client coordinates.
  std::vector<RECT> update;
  bool erasePending = false;
  bool frameInvalid = false;
  bool internalPaint = false;
  bool redrawOff = false;
  bool inPaint = false;
  // The pixels of a top-level window (children draw into their top-level's).
  std::shared_ptr<gdi::Surface> surface;
  HRGN windowRegion = nullptr;  // SetWindowRgn's, owned, window coordinates
  struct {
    bool attributesSet = false;
    COLORREF key = 0;
    BYTE alpha = 255;
    DWORD flags = 0;
  } layered;
  bool published = false;             // listed in the desktop directory for other processes
  IDropTarget* dropTarget = nullptr;  // RegisterDragDrop's, counted
  UINT uiState = 0;                   // UISF_HIDEFOCUS, UISF_HIDEACCEL, UISF_ACTIVE
  bool taskbarButton = false;         // told "TaskbarButtonCreated" when first shown
  bool darkCaption = false;           // the window manager's dark frame (DWMWA_USE_IMMERSIVE_DARK_MODE)

  bool Alive() const { return state == State::kCreating || state == State::kAlive; }
  bool IsChild() const { return (style & (WS_CHILD | WS_POPUP)) == WS_CHILD; }
};
using WindowPtr = std::shared_ptr<Window>;

// One message sent to a window of another thread (or running a call there).
struct SentMessage {
  enum class Kind { kSend, kNotify, kCallback, kCall };
  Kind kind = Kind::kSend;
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD senderTid = 0;
  std::weak_ptr<ThreadQueue> sender;
  SENDASYNCPROC callback = nullptr;
  ULONG_PTR callbackData = 0;
  std::function<LRESULT()> call;  // kCall: runs on the receiving thread
  // Set under the lock by the receiver (or by cleanup when it cannot answer).
  bool done = false;
  bool failed = false;
  bool replied = false;
  LRESULT result = 0;
  bool fromOtherProcess = false;
  // The receiver's own copy of what lParam points to (WM_COPYDATA), alive
  // until the record goes, however long after the sender stopped waiting.
  std::shared_ptr<void> payload;
  // What the other process's reply carried back (the text of WM_GETTEXT).
  std::string replyData;
  // Told the answer (or the failure) when the message is done with; used for
  // messages from other processes.
  std::function<void(LRESULT result, bool failed)> onReply;
};
using SentPtr = std::shared_ptr<SentMessage>;

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  TIMERPROC proc = nullptr;
  ULONGLONG due = 0;  // GetTickCount64 time, or the queue's simulated timer time
  bool system = false;
};

// A queue of one thread, created when the thread first calls a function that
// needs it, and cleaned up (windows destroyed, senders released) when the
// thread ends.
class ThreadQueue {
 public:
  DWORD tid = 0;
  std::deque<MSG> posted;
  std::deque<MSG> input;
  std::deque<SentPtr> sent;             // waiting to be received
  std::deque<SentPtr> callbacks;        // replies of SendMessageCallbackW to run here
  std::vector<SentMessage*> receiving;  // messages this thread is handling now, innermost last
  bool quit = false;
  int quitCode = 0;
  DWORD changed = 0;  // QS_ bits that arrived since the thread last looked
  ULONGLONG lastCheck = 0;
  // The same moment on the clock the timers run on (lastCheck unless a test
  // moves the timers' clock by hand).
  ULONGLONG timerLastCheck = 0;
  bool simulatedTimers = false;
  ULONGLONG simulatedNow = 0;
  int waitingForMessages = 0;
  bool dead = false;
  std::vector<Timer> timers;
  UINT_PTR nextThreadTimerId = 0x7FF0;  // Windows hands out ids of thread timers in this neighbourhood
  MSG last{};
  LPARAM extraInfo = 0;
  // Input state of the queue.
  BYTE keyState[256]{};
  UINT lastKeyDown = 0;  // the key of the last key-down message taken from the queue
  bool lastInputKeyboard = false;  // the last key or button press taken was a key
  HWND active = nullptr;
  HWND focus = nullptr;
  HWND capture = nullptr;
  int windowCount = 0;
};
using QueuePtr = std::shared_ptr<ThreadQueue>;

// The calling thread's queue, created on first use.
QueuePtr CurrentQueue();
// The calling thread's queue when it has one (lock held or not).
ThreadQueue* CurrentQueueIfAny();
// A thread's queue by id, or null (lock held).
QueuePtr FindQueueLocked(DWORD tid);
// The time a queue's timers fall due by: GetTickCount64, or the simulated
// clock a test turned on for that thread (lock held).
ULONGLONG TimerNowLocked(const ThreadQueue& queue);
// The thread has looked at its queue now (lock held).
void NoteQueueCheckedLocked(ThreadQueue& queue);
// Wakes the owner of a queue after something was added for it (lock held).
void WakeQueueLocked(ThreadQueue& queue, DWORD bits);

// Windows by handle (lock held); null for a handle that is not a live window
// of this process.
Window* FindWindowLocked(HWND hwnd);
WindowPtr FindWindowPtrLocked(HWND hwnd);
// The same with ERROR_INVALID_WINDOW_HANDLE set when absent.
Window* GetWindowLocked(HWND hwnd);
Window* DesktopLocked();
// The desktop window and GDI's screen take the primary monitor's place, size
// and DPI (after the monitor list changed).
void FollowPrimaryMonitorLocked();
void FollowPrimaryMonitor();
Window* MessageRootLocked();
bool IsRootLocked(const Window* w);
// The top-level window a window belongs to (itself for a top-level one), lock held.
inline Window* RootOf(Window* w) {
  while (w->parent && !IsRootLocked(w->parent)) w = w->parent;
  return w;
}

// Geometry, lock held: the screen origin of a window's client area and of its
// window rectangle.
POINT ClientOriginLocked(const Window* w);
RECT WindowRectScreenLocked(const Window* w);
RECT ClientRectScreenLocked(const Window* w);
// A window with WS_EX_LAYOUTRTL has mirrored client coordinates: x runs
// leftwards from the client area's right edge, for its own drawing, input and
// points, and for its children's places (so they keep their distance from
// its right edge as it is sized). Children's rectangles are kept in their
// parent's own (mirrored) client coordinates.
bool MirroredLocked(const Window* w);
// A rectangle in `w`'s client coordinates in unmirrored ones (origin at the
// client area's left edge), and back: the same flip either way.
RECT UnmirroredClientRectLocked(const Window* w, const RECT& r);
// A point of `w`'s client area on the screen, and back.
POINT ClientToScreenLocked(const Window* w, POINT p);
POINT ScreenToClientLocked(const Window* w, POINT p);
bool IsVisibleLocked(const Window* w);  // visible itself and every ancestor

// Calls a window procedure with the hooks around it; no lock held. Messages
// to a window of another thread go through SendMessageW.
LRESULT CallWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs a call on the thread that owns `queue` (directly when that is the
// calling thread), serving sent messages while it waits. False when the
// thread is gone or did not answer within `timeout` ms.
bool RunOnQueueThread(const QueuePtr& queue, std::function<LRESULT()> call, DWORD timeout, LRESULT* result);

// Classes (lock held): the table and a look-up by name or atom, preferring the
// class of `instance`.
std::vector<std::shared_ptr<WindowClass>>& ClassTableLocked();
std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name, HINSTANCE instance);

// The window manager's parts that other parts call.
void DestroyThreadWindows(ThreadQueue& queue);
void RemoveWindowMessagesLocked(ThreadQueue& queue, HWND hwnd);
void KillWindowTimersLocked(ThreadQueue& queue, HWND hwnd);
ULONGLONG NextTimerDueLocked(const ThreadQueue& queue);
// Hook calls, no lock held; each returns the chain's answer (0 when none).
bool HasHooks(int idHook);
LRESULT CallHooks(int idHook, int code, WPARAM wParam, LPARAM lParam);
// The display back end (SdlDisplay.cpp): some window may have new pixels (no
// lock needed); the process's clipboard has new text for the desktop, and the
// desktop's clipboard text for the process's clipboard (no lock held).
void NoteWindowPixelsChanged();
void NoteClipboardText(const std::wstring& text);
void TakeDesktopClipboardText(const std::wstring& text);
// Hot keys for a display that can grab keys for the whole desktop: those
// registered (modifiers without MOD_NOREPEAT, virtual key), and one pressed
// while another program may be in front (no lock held).
std::vector<std::pair<UINT, UINT>> RegisteredHotKeys();
void PressGlobalHotKey(UINT modifiers, UINT vk, bool repeat);
// Releases the drop target of a destroyed window that was never revoked (no
// lock held).
void ReleaseDropTarget(IDropTarget* target);
// Activation and focus for a window that goes away (lock not held).
void OnWindowHiddenOrDestroyed(HWND hwnd);
// Painting: whether a window of the queue needs WM_PAINT, and which (lock held).
HWND FindPaintWindowLocked(ThreadQueue& queue, HWND filter);
void InvalidateNewAreaLocked(Window* w, const RECT& oldClient, bool redrawAll);
// A child that moved or shrank: moved, it is painted again whole; what it
// uncovered of its parent (and of siblings below it) is erased and painted.
void InvalidateMovedChildLocked(Window* w, const RECT& oldWindow);
// The common work of SetWindowPos, also used for the moves the manager makes
// itself (no lock held).
BOOL SetWindowPosInternal(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
// Top-level windows of this process in z-order (lock held).
std::vector<Window*> TopLevelWindowsLocked();
// Top-level windows of the user's other processes (CrossProcess.cpp; no lock
// held): publishing ours, and finding, listing and identifying theirs.
void PublishWindow(HWND hwnd);
void UnpublishWindow(HWND hwnd);
bool IsForeignWindow(HWND hwnd);
bool ForeignWindowIds(HWND hwnd, DWORD* pid, DWORD* tid);
HWND FindForeignTopLevel(LPCWSTR className, LPCWSTR windowName);
void AppendForeignTopLevel(std::vector<HWND>& list);
// The foreground window (lock held); null when none.
HWND ForegroundLocked();
// Tracked-mouse hover: the hover timer's id, and the WM_MOUSEHOVER its expiry
// gives (lock held; false when the mouse left).
UINT_PTR HoverTimerId();
bool MakeHoverMessageLocked(HWND hwnd, MSG& out);
// Window DCs (WindowSurface.cpp; lock held): bring the DCs of a window's
// top-level tree up to date after it moved or changed, drop a window's DCs,
// and the surface of a window's top-level window.
void RefreshWindowDCsLocked(Window* changed);
void ReleaseWindowDCsLocked(HWND hwnd);
std::shared_ptr<gdi::Surface> WindowSurfaceLocked(Window* w);
// Keeps every DC of the window's top-level window from drawing until released
// (lock held), so that its pixels can be read whole.
std::shared_ptr<void> HoldWindowDCsLocked(Window* w);
// Draws the frame and caption (no lock held).
void PaintNonClient(HWND hwnd, bool active);
// Hung queues: not looked at for HungMs() (5 s, or QMV_USER_HUNG_MS) while not
// waiting for messages (lock held).
DWORD HungMs();
bool IsQueueHung(const ThreadQueue& queue);
// Waits for a send to another process to be answered, serving what is sent
// to the waiting thread (no lock held).
bool WaitForForeignReply(const SentPtr& record, UINT flags, DWORD timeout, LRESULT* result);
bool ForeignWindowText(HWND hwnd, std::wstring* cls, std::wstring* title);
// Screen cursor position and the tick of the last input.
POINT CursorPosLocked();
ULONGLONG TickNow();
// System metrics used by the non-client model at a DPI.
int MetricForDpi(int index, UINT dpi);
// Display description: the primary monitor's rectangles.
RECT PrimaryMonitorRect();
RECT PrimaryWorkArea();
// WM_GETMINMAXINFO asked of a window, starting from the system's defaults.
MINMAXINFO AskMinMaxInfo(HWND hwnd);
// The modal move or size loop of SC_MOVE and SC_SIZE (MoveSizeLoop.cpp).
void MoveSizeLoop(HWND hwnd, WPARAM command);

// Mouse messages of the client and of the non-client area.
inline bool IsMouseMessage(UINT m) {
  return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCXBUTTONDBLCLK);
}

// A length of 96 DPI in pixels at `dpi`, rounded to the nearest.
inline int Scale(int value, UINT dpi) { return static_cast<int>((static_cast<long long>(value) * dpi + 48) / 96); }

}  // namespace qmv::platform::user
