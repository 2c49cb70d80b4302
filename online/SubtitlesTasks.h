// The online subtitles' workers: a task per request (search for the playing
// file, search for a text, download of a result) on a thread of its own, and
// per provider a thread that logs in, searches, scores and collects the
// results, and downloads. They report to the results dialog with the
// WM_SUBDL_ messages, sent, and hand each downloaded file to the main window.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "online/SubtitlesProvider.h"

namespace qmv::online {

constexpr UINT kWmUser = 0x0400;
constexpr UINT WM_SUBDL_SEARCH_STARTED = kWmUser + 100;
constexpr UINT WM_SUBDL_SEARCHING = kWmUser + 101;
constexpr UINT WM_SUBDL_DOWNLOADING = kWmUser + 102;
constexpr UINT WM_SUBDL_DOWNLOADED = kWmUser + 103;
constexpr UINT WM_SUBDL_RESULTS = kWmUser + 104;
constexpr UINT WM_SUBDL_SEARCH_DONE = kWmUser + 105;
constexpr UINT WM_SUBDL_SEARCH_FAILED = kWmUser + 106;
constexpr UINT WM_SUBDL_DOWNLOAD_FAILED = kWmUser + 107;
constexpr UINT WM_SUBDL_CLEAR = kWmUser + 108;
// To the main window, with a DownloadedSubtitle.
constexpr UINT WM_LOAD_DOWNLOADED_SUBTITLE = 0x8000 + 12;

// Lives on the sending thread for the length of the send.
struct DownloadedSubtitle {
  const SubtitlesInfo* info;
  int activate;
  std::string fileName;
  std::string fileContents;
};

class SubtitlesThread;

class SubtitlesTask {
 public:
  // Kind bits: 1 search, 8 a typed text, 2 automatic (with 1) or download (without).
  SubtitlesTask(SubtitleProviderList& list, uint8_t kind, std::vector<std::string> languages);
  ~SubtitlesTask();

  void Begin();
  bool Done() const { return m_done; }
  void Join();
  void Abort();

  SubtitleProviderList& list;
  const uint8_t kind;
  const bool automatic;
  SubtitlesInfo info;
  int activate = 0;
  std::wstring searchText;
  // Filled for automatic searches, in preference order: whether a subtitle
  // of the language was loaded.
  std::vector<std::pair<std::string, bool>> autoLanguages;
  std::map<std::string, uint8_t> languagePriority;
  std::mutex cs;
  std::mutex autoDownloadLock;
  std::atomic<bool> abort{false};

  bool IsSearch() const { return (kind & 1) != 0; }
  // Waits up to `milliseconds` unless the task is aborted first.
  void Pause(int milliseconds);

 private:
  void Run();

  std::vector<std::unique_ptr<SubtitlesThread>> m_threads;
  std::thread m_thread;
  std::atomic<bool> m_done{false};
  std::mutex m_wakeLock;
  std::condition_variable m_wake;
};

class SubtitlesThread : public ISubtitlesResults {
 public:
  SubtitlesThread(SubtitlesTask& task, SubtitlesInfo info);
  void Begin();
  void Join();
  bool Started() const { return m_thread.joinable(); }
  void AddResult(SubtitlesInfo result) override;

  SubtitlesTask& task;
  SubtitlesInfo info;
  std::vector<SubtitlesInfo> results;
  std::mutex cs;
  std::atomic<bool> abort{false};

 private:
  void Run();
  void Search();
  void Download(SubtitlesInfo& result, int activate);
  void AutoDownload();
  void CheckAbort() const;
  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam);

  std::thread m_thread;
};

// The score word of a result against the searched file; `providerTitle` is
// the title the service gave the result.
int32_t ScoreResult(const SubtitlesInfo& searched, const SubtitlesInfo& result, const std::string& providerTitle,
                    int preferHearingImpaired, uint8_t languagePriority);

}  // namespace qmv::online
