/*
 * Puts a notification-area icon on a thread of its own and opens the filter's property pages on a
 * double click. The constructor starts the thread and waits until Run has tried to add the icon;
 * Run then pumps messages, which Proc handles, until the window is destroyed. Destroying the
 * window is the one way out: it removes the icon and posts the quit message that ends the loop.
 * The holder creates and drops the icon under its own lock, as the settings change.
 */
#include "platform/lav/LavTrayIcon.h"

#include <condition_variable>
#include <thread>

#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/olectl.h"
#include "platform/shell/shellapi.h"
#include "platform/user/winuser.h"

namespace qmv::lav {
namespace {

constexpr UINT kCallbackMessage = WM_APP + 1;

}  // namespace

struct LavTrayIcon::State {
  IBaseFilter* filter = nullptr;
  std::wstring tip;
  std::thread thread;
  HWND window = nullptr;
  WNDPROC staticProc = nullptr;
  // Touched only on the icon's thread, so it needs no lock; `ready` and `shown` are shared with
  // other threads and are guarded by `lock`.
  bool framing = false;
  std::mutex lock;
  std::condition_variable changed;
  bool ready = false, shown = false;

  void Run();
  void ShowProperties();
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};

LRESULT CALLBACK LavTrayIcon::State::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case kCallbackMessage:
      if (LOWORD(lParam) == WM_LBUTTONDBLCLK) self->ShowProperties();
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY: {
      NOTIFYICONDATAW data{};
      data.cbSize = sizeof(data);
      data.hWnd = hwnd;
      data.uID = kIconId;
      Shell_NotifyIconW(NIM_DELETE, &data);
      // Also ends a property frame this thread shows.
      PostQuitMessage(0);
      break;
    }
    default:
      break;
  }
  return CallWindowProcW(self->staticProc, hwnd, message, wParam, lParam);
}

void LavTrayIcon::State::ShowProperties() {
  // The property frame pumps messages while it is open, so another double click can arrive here
  // before the first call returns; it is ignored.
  if (framing) return;
  CComQIPtr<ISpecifyPropertyPages> specify(filter);
  CAUUID pages{};
  if (!specify || FAILED(specify->GetPages(&pages))) return;
  framing = true;
  IUnknown* objects[] = {filter};
  OleCreatePropertyFrame(nullptr, 0, 0, tip.c_str(), 1, objects, pages.cElems, pages.pElems, 0, 0, nullptr);
  // GetPages allocates the array, and the caller has to free it.
  CoTaskMemFree(pages.pElems);
  framing = false;
}

void LavTrayIcon::State::Run() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // A system class with this thread's procedure: nothing registered that a
  // library going away could leave behind.
  window = CreateWindowExW(0, L"STATIC", tip.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  bool added = false;
  if (window) {
    // The state pointer goes in before the procedure is swapped, because Proc reads it on every
    // message.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    staticProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&State::Proc)));
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = kIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kCallbackMessage;
    data.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wcsncpy(data.szTip, tip.c_str(), std::size(data.szTip) - 1);
    added = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  }
  {
    // Set on failure too: the constructor waits for `ready` and would otherwise hang when the
    // window or the icon could not be made.
    std::lock_guard guard(lock);
    ready = true;
    shown = added;
  }
  changed.notify_all();
  if (added) {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // Still there when the icon was refused and the loop never ran; after a normal close the window
  // is already gone.
  if (window && IsWindow(window)) DestroyWindow(window);
  CoUninitialize();
}

LavTrayIcon::LavTrayIcon(IBaseFilter* filter, std::wstring tip) : m_state(std::make_shared<State>()) {
  m_state->filter = filter;
  m_state->tip = std::move(tip);
  // The thread keeps the state while it runs, should it outlive this object.
  m_state->thread = std::thread([state = m_state] { state->Run(); });
  std::unique_lock guard(m_state->lock);
  m_state->changed.wait(guard, [&] { return m_state->ready; });
}

LavTrayIcon::~LavTrayIcon() {
  if (std::this_thread::get_id() == m_state->thread.get_id()) {
    // Ended from its own thread (its property frame switched it off): the
    // window goes now, the thread once the frame has closed.
    DestroyWindow(m_state->window);
    // A thread cannot join itself, and destroying a std::thread that is still joinable ends the
    // process.
    m_state->thread.detach();
    return;
  }
  if (m_state->window) PostMessageW(m_state->window, WM_CLOSE, 0, 0);
  m_state->thread.join();
}

bool LavTrayIcon::Shown() const {
  std::lock_guard guard(m_state->lock);
  return m_state->shown;
}

void LavTrayIconHolder::Update(bool wanted, IBaseFilter* filter, const wchar_t* tip) {
  std::unique_ptr<LavTrayIcon> gone;
  std::lock_guard guard(m_lock);
  if (wanted && !m_icon) {
    m_icon = std::make_unique<LavTrayIcon>(filter, tip);
    // A refused icon is not kept, so the next Update that wants one tries again.
    if (!m_icon->Shown()) m_icon.reset();
  } else if (!wanted) {
    gone = std::move(m_icon);
  }
  // `gone` ends here, after the lock: its thread may be calling the filter.
}

}  // namespace qmv::lav
