// Prints how soon the main window answers a user while a film plays: a
// resize of the frame until it is laid out and painted and its queue is
// idle, the context menu from the call until its loop waits for the user
// (the owner's WM_ENTERIDLE), and full screen entered and left until the
// window covers the monitor or has its old place again and is idle. Each
// figure is the median and the slowest of `rounds` tries, on the ten-second
// 1080p H.264 film of the player benchmarks, headless.
//
//   frame_latency_bench [rounds, 40 by default]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/BenchMainFrame.h"
#include "bench/common/PlayerBenchMedia.h"
#include "graph/OpenMediaData.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/resource.h"
#include "platform/user/winuser.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void PumpWaiting() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

// Runs the thread's messages until `done` holds and none is waiting; false
// after a minute.
bool PumpUntil(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  for (;;) {
    PumpWaiting();
    if (done()) return true;
    if (Clock::now() > deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
}

// The menu loop tells its owner it waits for the user: the menu is made,
// placed and painted. The time is taken there and the menu ended.
Clock::time_point g_menuWaiting;
bool g_menuSeen = false;
LRESULT CALLBACK WatchMenuIdle(int code, WPARAM wParam, LPARAM lParam) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && sent && sent->message == WM_ENTERIDLE && sent->wParam == MSGF_MENU && !g_menuSeen) {
    g_menuWaiting = Clock::now();
    g_menuSeen = true;
    ::EndMenu();
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

struct Figures {
  const char* what;
  std::vector<double> ms;
  void Print() {
    if (ms.empty()) {
      std::printf("  %-34s no try completed\n", what);
      return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("  %-34s median %7.2f ms, slowest %7.2f ms (%zu tries)\n", what, ms[ms.size() / 2], ms.back(),
                ms.size());
  }
};

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  const fs::path root = qmv::bench::PrivatePlayerEnvironment("frame-latency");
  if (root.empty()) return 1;
  const fs::path film = root / "film.mkv";
  if (!qmv::bench::MakeFilm(film)) {
    std::printf("ffmpeg could not make the film\n");
    return 1;
  }
  int failed = 0;
  {
    qmv::bench::BenchMainFrame main;
    if (!main.Create(true)) return 1;
    CMainFrame* frame = &main.Frame();
    const HWND window = frame->GetSafeHwnd();
    std::printf("main window latencies while a 10 s 1080p H.264 film plays, load before: %s, %u cores\n",
                qmv::bench::LoadText().c_str(), std::thread::hardware_concurrency());

    auto request = std::make_unique<OpenFileData>();
    request->fileNames.push_back(CStringW(film.wstring().c_str()));
    if (!frame->OpenMediaOrPostpone(std::move(request)) ||
        !PumpUntil([&] { return frame->GetLoadState() != MediaLoadState::Loading; }) ||
        frame->GetLoadState() != MediaLoadState::Loaded) {
      std::printf("the film did not open\n");
      return 1;
    }
    // Past the first pictures, so that every try meets a playing film.
    const auto playing = Clock::now();
    PumpUntil([&] { return MsSince(playing) > 500; });

    Figures resize{"resize, laid out and painted"}, menu{"context menu, shown and waiting"},
        enter{"full screen entered"}, leave{"full screen left"};
    const SIZE sizes[2] = {{960, 600}, {1280, 800}};
    for (int i = 0; i < rounds; ++i) {
      const SIZE size = sizes[i % 2];
      const auto start = Clock::now();
      ::SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      ::UpdateWindow(window);
      PumpWaiting();
      resize.ms.push_back(MsSince(start));
    }
    const HHOOK hook = ::SetWindowsHookExW(WH_CALLWNDPROC, WatchMenuIdle, nullptr, ::GetCurrentThreadId());
    for (int i = 0; hook && i < rounds; ++i) {
      g_menuSeen = false;
      const auto start = Clock::now();
      if (!frame->TrackContextMenu(frame->GetPlayerContextMenu()) || !g_menuSeen) {
        ++failed;
        break;
      }
      menu.ms.push_back(std::chrono::duration<double, std::milli>(g_menuWaiting - start).count());
      PumpWaiting();
    }
    if (hook) ::UnhookWindowsHookEx(hook);
    for (int i = 0; i < rounds; ++i) {
      RECT before{};
      ::GetWindowRect(window, &before);
      MONITORINFO monitor{sizeof monitor};
      ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
      auto start = Clock::now();
      ::SendMessageW(window, WM_COMMAND, ID_VIEW_FULLSCREEN, 0);
      if (!PumpUntil([&] {
            RECT now{};
            ::GetWindowRect(window, &now);
            return SameRect(now, monitor.rcMonitor);
          })) {
        ++failed;
        break;
      }
      enter.ms.push_back(MsSince(start));
      start = Clock::now();
      ::SendMessageW(window, WM_COMMAND, ID_VIEW_FULLSCREEN, 0);
      if (!PumpUntil([&] {
            RECT now{};
            ::GetWindowRect(window, &now);
            return SameRect(now, before);
          })) {
        ++failed;
        break;
      }
      leave.ms.push_back(MsSince(start));
    }
    for (Figures* f : {&resize, &menu, &enter, &leave}) f->Print();

    frame->CloseMediaOrPostpone();
    PumpUntil([&] { return frame->GetLoadState() == MediaLoadState::Closed; });
  }
  std::printf("load after: %s\n", qmv::bench::LoadText().c_str());
  fs::remove_all(root);
  return failed ? 1 : 0;
}
