// Prints how many times a second the main window opens a file to its loaded
// state and closes it again, through its own doors (the graph thread, the
// LAV filters, the QMV audio renderer on a virtual real-time endpoint), on a
// ten-minute FLAC file and a ten-second 1080p H.264 film made here with
// ffmpeg, with the median and the slowest cycle.
//
//   open_cycles_bench [seconds per file, 5 by default]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/BenchMainFrame.h"
#include "bench/common/PlayerBenchMedia.h"
#include "graph/OpenMediaData.h"
#include "platform/user/winuser.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs the thread's messages until `done` holds; false after a minute.
template <class Done>
bool PumpUntil(Done done) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    if (!done()) ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
  return true;
}

// One open to the loaded state and the close after it; milliseconds, or a
// negative number when the open failed.
double Cycle(CMainFrame& frame, const CStringW& file) {
  const auto start = Clock::now();
  auto request = std::make_unique<OpenFileData>();
  request->fileNames.push_back(file);
  if (!frame.OpenMediaOrPostpone(std::move(request))) return -1;
  if (!PumpUntil([&] {
        const MediaLoadState state = frame.GetLoadState();
        return state == MediaLoadState::Loaded || state == MediaLoadState::Closed;
      }) ||
      frame.GetLoadState() != MediaLoadState::Loaded)
    return -1;
  frame.CloseMediaOrPostpone();
  if (!PumpUntil([&] { return frame.GetLoadState() == MediaLoadState::Closed; })) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 5.0;
  const fs::path root = qmv::bench::PrivatePlayerEnvironment("open-cycles");
  if (root.empty()) return 1;
  const fs::path flac = root / "long.flac", film = root / "film.mkv";
  if (!qmv::bench::MakeLongFlac(flac) || !qmv::bench::MakeFilm(film)) {
    std::printf("ffmpeg could not make the media files\n");
    return 1;
  }

  int failed = 0;
  {
    qmv::bench::BenchMainFrame main;
    if (!main.Create(false)) return 1;
    CMainFrame* frame = &main.Frame();
    std::printf("open -> loaded -> closed cycles through the main window, load before: %s, %u cores\n",
                qmv::bench::LoadText().c_str(), std::thread::hardware_concurrency());
    for (const auto& [label, file] : {std::pair{"10-minute FLAC", flac}, std::pair{"10 s 1080p H.264 MKV", film}}) {
      const CStringW path(file.wstring().c_str());
      Cycle(*frame, path);  // the first open loads the filters' libraries
      std::vector<double> cycles;
      const auto start = Clock::now();
      while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        const double ms = Cycle(*frame, path);
        if (ms < 0) {
          ++failed;
          break;
        }
        cycles.push_back(ms);
      }
      const double total = std::chrono::duration<double>(Clock::now() - start).count();
      if (cycles.empty()) {
        std::printf("  %s: no cycle completed\n", label);
        continue;
      }
      std::sort(cycles.begin(), cycles.end());
      std::printf("  %-22s %6.1f cycles/s (median cycle %6.1f ms, slowest %6.1f ms, %zu cycles)\n", label,
                  static_cast<double>(cycles.size()) / total, cycles[cycles.size() / 2], cycles.back(), cycles.size());
    }
  }
  std::printf("load after: %s\n", qmv::bench::LoadText().c_str());
  fs::remove_all(root);
  return failed ? 1 : 0;
}
