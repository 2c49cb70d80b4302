// A 100,000-entry playlist: written as the player's own list file, loaded
// into the panel's data side with its row index, one scroll step of rows
// (40 rows, both columns) produced, and sorted by name. Prints milliseconds
// (targets: load below 1000 ms, a scroll step's rows far below 16 ms).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "panels/playlist/PlaylistCore.h"
#include "panels/playlist/PlaylistFiles.h"
#include "platform/base/utf.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Each answer is a constant or the name handed in, so the host adds next to nothing to the times
// measured on the core.
class Host : public IPlaylistCoreHost {
 public:
  void FindCompanionFiles(CPlaylistItem&) override {}
  int64_t ReadMediaDuration(const CPlaylistItem&) override { return 0; }
  CString FriendlyDeviceName(const CString& name) override { return name; }
  void RowsChanged(int) override {}
  void RedrawRow(int) override {}
  void ShowRow(int) override {}
  int SelectionMarkRow() override { return -1; }
  int FirstSelectedRow() override { return -1; }
  void SelectOnlyRow(int) override {}
  void SaveAutoPlaylist(bool) override {}
  bool IsMediaLoadingOrLoaded() override { return false; }
  void PostCloseMedia() override {}
};

}  // namespace

int main() {
  constexpr int kEntries = 100000;
  // The process id keeps two runs at the same time out of each other's folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("playlist_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const CString path(qmv::platform::Utf8ToWide((dir / "big.qmvpl").string()).c_str());
  {
    // This block ends before the load is timed, so the written list is already destroyed and the
    // load works from the file alone.
    CPlaylist playlist;
    for (int i = 0; i < kEntries; ++i) {
      CPlaylistItem item;
      CString name;
      // The last number makes each name unique, and the three remainders scatter neighbours: entry
      // 1000 becomes Artist 3, Album 21, track 00. The list is therefore not in name order when
      // the sort below starts.
      name.Format(L"D:\\Music\\Artist %d\\Album %d\\%02d Track title number %d.flac", i % 997, i % 89, i % 20, i);
      item.fileNames.push_back(name);
      item.duration = 2400000000LL + i;
      playlist.AddTail(item);
    }
    const auto start = Clock::now();
    if (!SaveQmvplPlaylist(playlist, path, 1)) return 1;
    std::printf("save %d entries: %.1f ms\n", kEntries, Ms(start));
  }
  Host host;
  CPlaylistCore core(host);
  // The load time runs on past the reading: it also takes in the copy into the vector, the append
  // and the row index.
  auto start = Clock::now();
  CPlaylist read;
  ReadQmvplPlaylist(read, path);
  std::vector<CPlaylistItem> entries;
  entries.reserve(read.GetCount());
  for (POSITION pos = read.GetHeadPosition(); pos;) entries.push_back(read.GetNext(pos));
  core.AppendEntries(entries);
  core.RebuildItemIndex();
  std::printf("load %d entries (read, append, row index): %.1f ms (target < 1000)\n", core.GetCount(), Ms(start));

  double worst = 0, total = 0;
  constexpr int kSteps = 1000;
  // The sum is printed at the end, so the labels made in the loop have a use.
  size_t characters = 0;
  for (int step = 0; step < kSteps; ++step) {
    const auto stepStart = Clock::now();
    // Steps of 97 rows overlap no earlier block of 40. The last one starts at 999 * 97 = 96903, so
    // the remainder does not wrap with these constants; it would keep a larger step count inside
    // the list.
    const int first = (step * 97) % (kEntries - 40);
    for (int row = first; row < first + 40; ++row)
      characters += static_cast<size_t>(core.GetRowLabel(row, 0).GetLength() + core.GetRowLabel(row, 1).GetLength());
    const double ms = Ms(stepStart);
    worst = std::max(worst, ms);
    total += ms;
  }
  std::printf("scroll step (40 rows, 2 columns): mean %.3f ms, worst %.3f ms (%zu characters)\n", total / kSteps,
              worst, characters);

  start = Clock::now();
  // Sorting moves entries to other rows, so the index is rebuilt within the same timing.
  core.Playlist().SortByName();
  core.RebuildItemIndex();
  std::printf("sort by name and reindex: %.1f ms\n", Ms(start));
  std::filesystem::remove_all(dir);
  return 0;
}
