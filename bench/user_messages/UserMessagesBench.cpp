// Message throughput of the window manager:
// - PostMessageW + GetMessageW + DispatchMessageW on one thread;
// - SendMessageW round trips to a window of another thread;
// - SendMessageW round trips to a window of another process.
// Written in plain Win32 so that the same program, built with mingw-w64,
// gives Wine's figures beside ours.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>

#include "platform/process/processenv.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/user/winuser.h"
extern char** environ;
#endif

namespace {

constexpr UINT kWork = WM_APP + 1;
constexpr UINT kQuitPeer = WM_APP + 2;
// Volatile keeps the compiler from dropping the handler's work. The addition isn't atomic: it
// relies on one thread at a time handling kWork in a process, which holds because SameThread
// finishes before CrossThread starts.
volatile LONG_PTR g_sum = 0;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kWork) {
    g_sum = g_sum + static_cast<LONG_PTR>(wParam);
    return static_cast<LRESULT>(wParam + 1);
  }
  if (msg == kQuitPeer) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The class is registered at the first call in each process, the peer included. The flag has no
// lock, so first calls must not overlap; SameThread sets it before CrossThread's receiver thread
// gets here.
HWND MakeWindow(const wchar_t* title) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"QmvBenchWindow";
    RegisterClassExW(&wc);
    registered = true;
  }
  return CreateWindowExW(0, L"QmvBenchWindow", title, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Ends on WM_QUIT, for which GetMessageW returns 0, and on an error, for which it returns -1.
void Loop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
}

void SameThread() {
  HWND hwnd = MakeWindow(L"bench");
  // The queue is filled and emptied in 400 rounds of 5000, below the 10000 posted messages Windows
  // allows a queue by default. Keep total a multiple of batch, or the last round overshoots the
  // count used for the rate.
  const int total = 2000000, batch = 5000;
  MSG msg;
  auto start = std::chrono::steady_clock::now();
  for (int done = 0; done < total; done += batch) {
    for (int i = 0; i < batch; ++i) PostMessageW(hwnd, kWork, 1, 0);
    for (int i = 0; i < batch; ++i) {
      GetMessageW(&msg, nullptr, 0, 0);
      DispatchMessageW(&msg);
    }
  }
  double s = Seconds(start);
  std::printf("post+get+dispatch, one thread: %.0f messages/s (%d in %.3f s)\n", total / s, total, s);
  DestroyWindow(hwnd);
}

void CrossThread() {
  HWND target = nullptr;
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD tid = 0;
  std::thread receiver([&] {
    // target and tid live in the waiting thread's stack frame: they are written before SetEvent
    // and read only after the wait.
    target = MakeWindow(L"bench receiver");
    tid = GetCurrentThreadId();
    SetEvent(ready);
    Loop();
    DestroyWindow(target);
  });
  WaitForSingleObject(ready, INFINITE);
  const int total = 200000;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < total; ++i) SendMessageW(target, kWork, 1, 0);
  double s = Seconds(start);
  std::printf("SendMessageW across threads: %.0f round trips/s (%d in %.3f s)\n", total / s, total, s);
  // The receiver answers sent messages inside GetMessageW; this WM_QUIT makes that call return 0,
  // so the receiver leaves Loop and destroys the window on the thread that made it, as Windows
  // demands.
  PostThreadMessageW(tid, WM_QUIT, 0, 0);
  receiver.join();
  CloseHandle(ready);
}

void CrossProcess(const char* self) {
  // The process id keeps two benchmarks running at once from finding each other's peer.
  std::string title = "bench peer " + std::to_string(GetCurrentProcessId());
  std::wstring wtitle(title.begin(), title.end());
#ifdef _WIN32
  std::string command = std::string("\"") + self + "\" --peer \"" + title + "\"";
  STARTUPINFOA si{sizeof si};
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return;
#else
  pid_t pid = 0;
  char peer[] = "--peer";
  std::string t = title;
  char* argv[] = {const_cast<char*>(self), peer, t.data(), nullptr};
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0) return;
#endif
  HWND target = nullptr;
  // Nothing sets this event, so each wait is a 10 ms pause: 1000 tries give the peer about 10 s to
  // show its window.
  HANDLE tick = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (int i = 0; i < 1000 && !target; ++i) {
    target = FindWindowW(L"QmvBenchWindow", wtitle.c_str());
    if (!target) WaitForSingleObject(tick, 10);
  }
  if (!target) {
    std::printf("SendMessageW across processes: the peer did not appear\n");
    return;
  }
  const int total = 20000;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < total; ++i) SendMessageW(target, kWork, 1, 0);
  double s = Seconds(start);
  std::printf("SendMessageW across processes: %.0f round trips/s (%d in %.3f s)\n", total / s, total, s);
  // Proc in the peer turns this into WM_QUIT, which ends the peer's Loop and so its process.
  PostMessageW(target, kQuitPeer, 0, 0);
#ifdef _WIN32
  WaitForSingleObject(pi.hProcess, 5000);
#else
  waitpid(pid, nullptr, 0);
#endif
  CloseHandle(tick);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peer") == 0) {
    std::string title = argv[2];
    std::wstring wtitle(title.begin(), title.end());
    HWND hwnd = MakeWindow(wtitle.c_str());
    Loop();
    DestroyWindow(hwnd);
    return 0;
  }
  SameThread();
  CrossThread();
  CrossProcess(argv[0]);
  return 0;
}
