/*
 * Runs searches and downloads on background threads. The list starts one SubtitlesTask per
 * request; the task's thread gathers the facts, starts one SubtitlesThread per usable provider (a
 * single one for a download), joins them and, for a search, tells the dialog it is done. Each
 * SubtitlesThread logs in, then either searches, with the provider feeding AddResult, or downloads
 * and hands the files to the main window. Abort flags are looked at between steps. An ended task
 * stays in the list until Reap joins it.
 */
#include "online/SubtitlesTasks.h"

#include <algorithm>
#include <chrono>

#include "online/OnlineText.h"
#include "online/SubtitlesDownload.h"
#include "platform/base/utf.h"

namespace qmv::online {

namespace {

// Thrown by CheckAbort to leave a worker's steps from whatever depth; SubtitlesThread::Run catches
// it, since an exception that left the thread would end the process.
struct Aborted {};

// Result numbers for the whole process; never -1.
std::atomic<int32_t> g_nextId{0};

int32_t NextId() {
  int32_t id = g_nextId.fetch_add(1);
  // The atomic counter wraps from the largest value to the smallest and climbs back to -1, which
  // in a record means "no number yet"; 0 is given instead and counting goes on from 1.
  if (id == -1) {
    g_nextId = 1;
    id = 0;
  }
  return id;
}

// A fact the search does not know neither adds nor takes points.
int Term(const std::string& searched, const std::string& found, int equal, int different) {
  if (searched.empty()) return 0;
  return EqualsNoCase(searched, found) ? equal : different;
}

}  // namespace

// Packs three ranks into one number, so that a plain comparison sorts by language, then by the
// hearing-impaired preference, then by match points. The priority sits in bits 24 and up, the
// preference in bit 16, the points in the low 16 bits. `r` is the search and `x` the result.
// Example: priority 2, preference met and 24 points give 33554432 + 65536 + 24 = 33619992.
int32_t ScoreResult(const SubtitlesInfo& r, const SubtitlesInfo& x, const std::string& providerTitle,
                    int preferHearingImpaired, uint8_t languagePriority) {
  int sum = 0;
  const std::string searchedTitle = SimplifyTitle(r.title);
  if (!r.title.empty() && EqualsNoCase(searchedTitle, SimplifyTitle(x.title)))
    sum += 3;
  else if (!providerTitle.empty() && EqualsNoCase(searchedTitle, SimplifyTitle(providerTitle)))
    sum += 3;
  else if (!(r.title.empty() && providerTitle.empty()))
    sum -= 3;
  sum += Term(r.country, x.country, 2, -2);
  if (r.year != -1 && r.year == x.year) sum += 1;
  // Equal numbers add 2. A difference takes 2 only when the searched number is above 0, so an
  // unknown (-1) or a 0 costs nothing.
  auto number = [](int searched, int found) { return searched != -1 && searched == found ? 2 : searched > 0 ? -2 : 0; };
  sum += number(r.seasonNumber, x.seasonNumber);
  sum += number(r.episodeNumber, x.episodeNumber);
  // The base of 16 keeps the points positive: the worst case is 16 - 3 - 2 - 2 - 2 = 7, the best
  // 18 + 3 + 2 + 1 + 2 + 2 + 5 = 33. They therefore never spill into the bits above.
  sum += !r.title2.empty() && EqualsNoCase(r.title2, x.title2) ? 18 : 16;
  for (auto member : {&SubtitlesInfo::resolution, &SubtitlesInfo::format, &SubtitlesInfo::audioCodec,
                      &SubtitlesInfo::videoCodec, &SubtitlesInfo::releaseGroup})
    if (!(r.*member).empty() && EqualsNoCase(r.*member, x.*member)) sum += 1;
  uint32_t word = static_cast<uint16_t>(sum);
  if (x.hearingImpaired == preferHearingImpaired) word += 65536;
  word += 16777216u * languagePriority;
  return static_cast<int32_t>(word);
}

// The list passes kind 1 for a search by hand, 3 for an automatic one, 9 for a typed text and 2
// for a download.
SubtitlesTask::SubtitlesTask(SubtitleProviderList& list, uint8_t kind, std::vector<std::string> languages)
    : list(list), kind(kind), automatic((kind & 3) == 3) {
  const size_t n = languages.size();
  // Earlier languages rank higher: three codes get 3, 2 and 1, and 0 is left for a result in an
  // unlisted language.
  for (size_t i = 0; i < n; ++i) languagePriority[languages[i]] = static_cast<uint8_t>(n - i);
  if (automatic)
    for (const std::string& code : languages)
      if (std::none_of(autoLanguages.begin(), autoLanguages.end(), [&](const auto& e) { return e.first == code; }))
        autoLanguages.emplace_back(code, false);
}

SubtitlesTask::~SubtitlesTask() { Join(); }

void SubtitlesTask::Begin() {
  // The done mark is set after Run returns, so joining a task so marked waits only for the
  // thread's exit.
  m_thread = std::thread([this] {
    Run();
    m_done = true;
  });
}

void SubtitlesTask::Join() {
  if (m_thread.joinable()) m_thread.join();
}

// Holding `cs` keeps Run from beginning a thread meanwhile. Threads not yet begun need no flag, as
// Run looks at `abort` under the same lock before each Begin.
void SubtitlesTask::Abort() {
  std::lock_guard guard(cs);
  for (const auto& thread : m_threads) {
    if (!thread->Started()) continue;
    std::lock_guard threadGuard(thread->cs);
    thread->abort = true;
  }
  {
    // The flag changes under the lock Pause waits with; otherwise the notification could fall
    // between Pause's check and its wait, and the full time would pass.
    std::lock_guard wake(m_wakeLock);
    abort = true;
  }
  m_wake.notify_all();
}

void SubtitlesTask::Pause(int milliseconds) {
  std::unique_lock wake(m_wakeLock);
  m_wake.wait_for(wake, std::chrono::milliseconds(milliseconds), [this] { return abort.load(); });
}

void SubtitlesTask::Run() {
  ISubtitlesHost* host = list.Host();
  const SubtitlesSettings settings = host ? host->Settings() : SubtitlesSettings{};
  if (IsSearch()) {
    info = SubtitlesInfo{};
    bool usable = true;
    if (kind & 8) {
      info.searchText = searchText;
    } else {
      std::lock_guard guard(cs);
      usable = SUCCEEDED(info.GetFileInfo("", host));
    }
    // A typed text skips the title and exclusion checks. An empty one does not, and ends the task
    // here because its record has no title.
    if (usable && info.searchText.empty()) {
      usable = !info.title.empty();
      for (const std::string& pattern : SplitAtAnyOf(qmv::platform::WideToUtf8(settings.excludePatterns), "|"))
        if (usable && info.filePath.find(pattern) != std::string::npos) usable = false;
    }
    if (!usable) return;
    for (const auto& provider : list.Providers) {
      if (!provider->enabled || abort) continue;
      // An automatic search asks only providers with a user name; one started by hand also uses
      // those without an account.
      if (automatic && !provider->HasUserName()) continue;
      // Each thread gets its own record, because Hash and Search take it by non-const reference
      // and run at the same time as the other providers'.
      SubtitlesInfo copy = info;
      copy.provider = provider;
      std::lock_guard guard(cs);
      m_threads.push_back(std::make_unique<SubtitlesThread>(*this, std::move(copy)));
    }
  } else if (!abort && info.provider) {
    std::lock_guard guard(cs);
    m_threads.push_back(std::make_unique<SubtitlesThread>(*this, info));
  }
  if (m_threads.empty() || abort) return;
  if (IsSearch() && host) host->SendToDialog(WM_SUBDL_SEARCH_STARTED, m_threads.size(), 0);
  for (size_t i = 0; i < m_threads.size(); ++i) {
    {
      std::lock_guard guard(cs);
      if (!abort) m_threads[i]->Begin();
    }
    // Searches reach the service a little apart.
    if (IsSearch() && i + 1 < m_threads.size()) Pause(100);
  }
  for (const auto& thread : m_threads) thread->Join();
  // An aborted search still reports its end, with 1 as the first value, unless the list is
  // closing. The second value is 1 when an automatic search loaded nothing; with all threads
  // joined, autoLanguages can be read without its lock.
  if (IsSearch() && host && !(abort && list.Closing())) {
    const bool loadedNothing =
        std::none_of(autoLanguages.begin(), autoLanguages.end(), [](const auto& e) { return e.second; });
    host->SendToDialog(WM_SUBDL_SEARCH_DONE, abort ? 1 : 0,
                       (automatic || !autoLanguages.empty()) && loadedNothing ? 1 : 0);
  }
}

SubtitlesThread::SubtitlesThread(SubtitlesTask& task, SubtitlesInfo info) : task(task), info(std::move(info)) {}

void SubtitlesThread::Begin() {
  m_thread = std::thread([this] { Run(); });
}

void SubtitlesThread::Join() {
  if (m_thread.joinable()) m_thread.join();
}

void SubtitlesThread::CheckAbort() const {
  if (abort || task.abort) throw Aborted{};
}

// Drops messages once the list is closing; callers then get 0.
LRESULT SubtitlesThread::Send(UINT message, WPARAM wParam, LPARAM lParam) {
  ISubtitlesHost* host = task.list.Host();
  return host && !task.list.Closing() ? host->SendToDialog(message, wParam, lParam) : 0;
}

void SubtitlesThread::Run() {
  try {
    CheckAbort();
    if (info.provider->LoginWithStoredCredentials()) {
      if (task.IsSearch())
        Search();
      else
        Download(info, task.activate);
    } else if (task.IsSearch()) {
      Send(WM_SUBDL_RESULTS, kFailed, reinterpret_cast<LPARAM>(&results));
    }
  } catch (...) {
    if (task.IsSearch()) Send(WM_SUBDL_RESULTS, kAborted, reinterpret_cast<LPARAM>(&results));
  }
}

void SubtitlesThread::Search() {
  ISubtitlesHost* host = task.list.Host();
  CheckAbort();
  const std::vector<std::string> languages =
      GetPreferredSubtitleLanguages(host ? host->Settings().languageOrder : std::wstring());
  // No preferred languages means no filter; if there are some and the provider supports none, the
  // search ends before hashing.
  if (!languages.empty() && info.provider->GetSupportedLanguages(languages).empty()) return;
  CheckAbort();
  info.provider->Hash(info);
  CheckAbort();
  Send(WM_SUBDL_SEARCHING, 0, reinterpret_cast<LPARAM>(&info));
  CheckAbort();
  const int result = info.provider->Search(info, *this);
  CheckAbort();
  {
    std::lock_guard guard(cs);
    // Stable, so results with equal scores keep the order in which the provider delivered them.
    std::stable_sort(results.begin(), results.end(),
                     [](const SubtitlesInfo& a, const SubtitlesInfo& b) { return a.score > b.score; });
  }
  CheckAbort();
  Send(WM_SUBDL_RESULTS, static_cast<WPARAM>(result), reinterpret_cast<LPARAM>(&results));
  if (!results.empty() && task.automatic && !task.autoLanguages.empty()) AutoDownload();
}

void SubtitlesThread::AddResult(SubtitlesInfo result) {
  if (abort) return;
  ISubtitlesHost* host = task.list.Host();
  const int preferHearingImpaired = host ? host->Settings().preferHearingImpaired : 0;
  std::lock_guard guard(cs);
  // The provider's title is set aside so that GetFileInfo can deduce one from the file name.
  // ScoreResult tries the deduced title first, then the provider's, which is put back afterwards
  // for display.
  const std::string providerTitle = std::move(result.title);
  result.title.clear();
  const std::string name = result.fileName;
  result.GetFileInfo(name);
  const auto priority = task.languagePriority.find(result.languageCode);
  result.score = ScoreResult(info, result, providerTitle, preferHearingImpaired,
                             priority == task.languagePriority.end() ? 0 : priority->second);
  if (!providerTitle.empty()) result.title = providerTitle;
  if (result.id == -1) result.id = NextId();
  result.provider = info.provider;
  results.push_back(std::move(result));
}

void SubtitlesThread::AutoDownload() {
  ISubtitlesHost* host = task.list.Host();
  const SubtitlesSettings settings = host ? host->Settings() : SubtitlesSettings{};
  // Held for the whole pass, so threads of two providers cannot both load a subtitle for the same
  // language.
  std::lock_guard guard(task.autoDownloadLock);
  for (SubtitlesInfo& result : results) {
    CheckAbort();
    for (const auto& [code, loaded] : task.autoLanguages) {
      // The list is in preference order, so meeting a loaded language before the result's own
      // rules the result out. With "en" loaded, a "de" result is skipped when the order is en, de;
      // with only "de" loaded, an "en" result is still tried.
      if (code != result.languageCode) {
        if (loaded) break;
        continue;
      }
      if (loaded) continue;
      const int score = static_cast<int16_t>(result.score & 0xFFFF);
      // Only the low word counts against the threshold. An episode matching in title, year, season
      // and episode gets 16 + 3 + 1 + 2 + 2 = 24, just the default for series. A film matching in
      // title and year gets 20 and needs two more matches to reach 22.
      if (score < (result.episodeNumber == -1 ? settings.scoreMovies : settings.scoreSeries)) break;
      // Download writes to autoLanguages, so the loop over it is left right afterwards.
      Download(result, 1);
      break;
    }
  }
}

// Runs either as a download task's only step or from AutoDownload, which already holds
// autoDownloadLock; taking that lock here would deadlock.
void SubtitlesThread::Download(SubtitlesInfo& result, int activate) {
  ISubtitlesHost* host = task.list.Host();
  CheckAbort();
  Send(WM_SUBDL_DOWNLOADING, 0, reinterpret_cast<LPARAM>(&result));
  CheckAbort();
  if (result.provider->Download(result) != kSucceeded) {
    Send(WM_SUBDL_DOWNLOAD_FAILED, result.provider->lastStatus, 0);
    return;
  }
  CheckAbort();
  for (auto& [name, contents] : ExtractDownloadedSubtitles(result.fileContents, result.fileName)) {
    CheckAbort();
    DownloadedSubtitle file{&result, activate, name, std::move(contents)};
    if (!host || task.list.Closing()) return;
    // Only a file the main window accepted marks its language as loaded. A task made by
    // StartDownload begins with no languages and so records nothing.
    if (host->LoadDownloadedSubtitle(file, static_cast<WPARAM>(activate)) == 1 && !task.autoLanguages.empty()) {
      auto it = std::find_if(task.autoLanguages.begin(), task.autoLanguages.end(),
                             [&](const auto& e) { return e.first == result.languageCode; });
      if (it != task.autoLanguages.end())
        it->second = true;
      else
        task.autoLanguages.emplace_back(result.languageCode, true);
    }
  }
}

// The list's side: starting, aborting, and joining what ended.

void SubtitleProviderList::Start(std::unique_ptr<SubtitlesTask> task) {
  // Begin and push_back share one lock, so AbortAll cannot run between them and miss a task
  // already at work.
  std::lock_guard guard(m_lock);
  task->Begin();
  m_tasks.push_back(std::move(task));
}

void SubtitleProviderList::Adopt(std::thread work, std::function<bool()> ended) {
  Reap();
  std::lock_guard guard(m_lock);
  m_adopted.push_back({std::move(work), std::move(ended)});
}

// Takes ended entries out under the lock but joins them after releasing it, so other list calls
// are not held up. Once the list is closing, it takes running ones too and the joins wait for
// them.
void SubtitleProviderList::Reap() {
  std::vector<std::unique_ptr<SubtitlesTask>> ended;
  std::vector<std::thread> endedWork;
  {
    std::lock_guard guard(m_lock);
    for (auto it = m_tasks.begin(); it != m_tasks.end();) {
      if ((*it)->Done() || m_closing) {
        ended.push_back(std::move(*it));
        it = m_tasks.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = m_adopted.begin(); it != m_adopted.end();) {
      if (m_closing || it->ended()) {
        endedWork.push_back(std::move(it->thread));
        it = m_adopted.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& task : ended) task->Join();
  for (auto& work : endedWork) work.join();
}

size_t SubtitleProviderList::RunningTasks() {
  std::lock_guard guard(m_lock);
  return static_cast<size_t>(
      std::count_if(m_tasks.begin(), m_tasks.end(), [](const auto& t) { return !t->Done(); }) +
      std::count_if(m_adopted.begin(), m_adopted.end(), [](const auto& w) { return !w.ended(); }));
}

// Reaches tasks only; adopted work has no flag here and runs to its own end.
void SubtitleProviderList::AbortAll() {
  std::lock_guard guard(m_lock);
  for (const auto& task : m_tasks) task->Abort();
}

// The previous tasks, downloads included, are told to stop but not waited for; one still running
// stays listed until a later Reap. Being offline is reported only for a search started by hand.
void SubtitleProviderList::StartSearch(bool automatic) {
  AbortAll();
  Reap();
  if (m_host) m_host->SendToDialog(WM_SUBDL_CLEAR, 0, 0);
  if (m_host && !m_host->IsConnected()) {
    if (!automatic) m_host->SendToDialog(WM_SUBDL_SEARCH_FAILED, 0, 0);
    return;
  }
  const auto languages = GetPreferredSubtitleLanguages(m_host ? m_host->Settings().languageOrder : std::wstring());
  Start(std::make_unique<SubtitlesTask>(*this, automatic ? 3 : 1, languages));
}

void SubtitleProviderList::StartTextSearch(const std::wstring& text) {
  AbortAll();
  Reap();
  if (m_host) m_host->SendToDialog(WM_SUBDL_CLEAR, 0, 0);
  if (m_host && !m_host->IsConnected()) {
    m_host->SendToDialog(WM_SUBDL_SEARCH_FAILED, 0, 0);
    return;
  }
  auto task = std::make_unique<SubtitlesTask>(
      *this, 9, GetPreferredSubtitleLanguages(m_host ? m_host->Settings().languageOrder : std::wstring()));
  // Must be set before Start, whose thread may read it at once.
  task->searchText = text;
  Start(std::move(task));
}

// Leaves running tasks alone, so several downloads can go on together. The task keeps its own copy
// of the record and does not depend on the caller's.
void SubtitleProviderList::StartDownload(const SubtitlesInfo& result, int activate) {
  Reap();
  if (m_host && !m_host->IsConnected()) return;
  auto task = std::make_unique<SubtitlesTask>(*this, 2, std::vector<std::string>{});
  task->info = result;
  task->activate = activate;
  Start(std::move(task));
}

}  // namespace qmv::online
