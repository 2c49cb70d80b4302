// The workers with a provider of the test's and a host that records what the
// dialog and the main window were sent.
#include <gtest/gtest.h>
#include <zlib.h>

#include <condition_variable>
#include <fstream>

#include "online/SubtitlesTasks.h"
#include "platform/base/utf.h"
#include "platform/testing/TestEnvironment.h"

namespace qmv::online {
namespace {

// One message as the dialog saw it (pointers are valid only during the send).
struct Sent {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::vector<std::string> names;  // result file names, or the searched file's name
};

// Stands in for both the dialog and the main window. The workers call SendToDialog and
// LoadDownloadedSubtitle on their own threads, so these two take the mutex before they touch
// messages or loaded. The remaining fields are set by a test before it starts the work that reads
// them.
class RecordingHost : public ISubtitlesHost {
 public:
  CComPtr<IFileSourceFilter> FileSource() override { return nullptr; }
  std::wstring CurrentFileName() override { return playing; }
  SubtitlesSettings Settings() override { return settings; }
  void ShowError(const std::wstring&) override {}
  bool IsConnected() override { return connected; }
  LRESULT SendToDialog(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The raw lParam is kept next to the copied names. Once the send has returned, it may be
    // compared only as a number, as with WM_SUBDL_SEARCH_DONE, and not followed as a pointer.
    Sent sent{message, wParam, lParam, {}};
    // The message decides what lParam points to: a whole vector for the results, a single record
    // for the searching and downloading messages. A new message carrying a pointer needs its own
    // branch here, with the matching cast.
    if (message == WM_SUBDL_RESULTS)
      for (const auto& r : *reinterpret_cast<std::vector<SubtitlesInfo>*>(lParam)) sent.names.push_back(r.fileName);
    if (message == WM_SUBDL_SEARCHING || message == WM_SUBDL_DOWNLOADING)
      sent.names.push_back(reinterpret_cast<const SubtitlesInfo*>(lParam)->fileName);
    std::lock_guard lock(mutex);
    messages.push_back(sent);
    return 0;
  }
  LRESULT LoadDownloadedSubtitle(DownloadedSubtitle& file, WPARAM activate) override {
    std::lock_guard lock(mutex);
    // An attempt becomes one string, the file's name, "=", its contents, and "!" when activation
    // was asked for, such as "a.srt=one!". It is recorded before the refusal below, so refused
    // files appear in loaded too.
    loaded.push_back(file.fileName + "=" + file.fileContents + (activate ? "!" : ""));
    // A refusal goes by the name in the result's record, not by the name of the file being loaded.
    // The two differ for an archive, where the record says "Pack" and the file "a.srt". Returning
    // 0 reports that the file could not be loaded.
    return refuse.count(file.info->fileName) ? 0 : 1;
  }
  void ProcessSentMessages(DWORD) override {
    // Lets a test act at the moment the list waits for its workers;
    // DestroyingTheListJoinsItsWorkers uses it to free a held search.
    if (onWait) onWait();
  }
  std::vector<UINT> Messages() {
    // Copies under the lock, so a test may call this while a worker is still sending.
    std::lock_guard lock(mutex);
    std::vector<UINT> out;
    for (const auto& m : messages) out.push_back(m.message);
    return out;
  }

  std::mutex mutex;
  std::wstring playing;
  SubtitlesSettings settings;
  bool connected = true;
  std::vector<Sent> messages;
  std::vector<std::string> loaded;
  std::set<std::string> refuse;
  std::function<void()> onWait;
};

// A provider whose results, downloads and pauses the test sets.
class FakeProvider : public SubtitlesProvider {
 public:
  using SubtitlesProvider::SubtitlesProvider;
  std::string Name() const override { return "Fake"; }
  std::string DisplayName() const override { return "fake.example"; }
  std::string Url() const override { return "https://fake.example"; }
  const std::set<std::string>& Languages() const override {
    static const std::set<std::string> codes = {"de", "en", "fr"};
    return codes;
  }
  // True for masks 0 and 1 only. A mask of 3 leaves 2 after the lowest bit is cleared, so it gives
  // false.
  bool Flags(int mask) const override { return (mask & ~1) == 0; }
  int Icon() const override { return 0; }
  int Search(SubtitlesInfo& info, ISubtitlesResults& out) override {
    {
      std::unique_lock lock(mutex);
      // Set before the wait below, so that WaitUntilSearched can return while the worker is still
      // inside Search.
      searched = true;
      searchedHash = info.fileHash;
      changed.notify_all();
      // Waiting gives up the mutex, which is what lets Release take it and clear hold. With hold
      // false from the start the predicate is already true and the search passes straight through.
      changed.wait(lock, [this] { return !hold; });
    }
    // Read without the mutex, so a test must fill results before it starts the search.
    for (const auto& r : results) out.AddResult(r);
    return kSucceeded;
  }
  int Download(SubtitlesInfo& result) override {
    std::lock_guard lock(mutex);
    // The request is noted before the lookup, so downloads also lists the files that failed.
    downloads.push_back(result.fileName);
    auto it = files.find(result.fileName);
    if (it == files.end()) {
      // This status is the 404 that ADownloadGivesEveryFileOfItsArchive expects in the wParam of
      // the failure message.
      lastStatus = 404;
      return kFailed;
    }
    result.fileContents = it->second;
    return kSucceeded;
  }
  int Login(const std::string&, const std::string&) override { return kNothingDone; }
  int LogOut() override { return kFailed; }
  int Hash(SubtitlesInfo& info) override {
    // The hash is made from the file's name, so a test can tell from searchedHash that Hash ran on
    // the right record before Search did.
    info.fileHash = "hash-of-" + info.fileName;
    return kSucceeded;
  }
  std::string UserAgent() const override { return "test"; }

  void WaitUntilSearched() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return searched; });
  }
  void Release() {
    std::lock_guard lock(mutex);
    // Changed under the mutex, so the change cannot fall between the worker's test of hold and its
    // sleep, where the notification would be lost.
    hold = false;
    changed.notify_all();
  }

  std::mutex mutex;
  // Serves both directions, a test waiting for searched and a worker waiting for hold to clear.
  // Each side therefore waits with its own predicate, and both notify all.
  std::condition_variable changed;
  bool hold = false, searched = false;
  std::string searchedHash;
  std::vector<SubtitlesInfo> results;
  std::map<std::string, std::string> files;
  std::vector<std::string> downloads;
};

// A result as the service names it: `name` and ".srt" (the record keeps the
// name without its extension once the thread took it).
SubtitlesInfo Result(const std::string& name, const std::string& language, int episode = -1) {
  SubtitlesInfo r;
  r.fileName = name + ".srt";
  r.languageCode = language;
  r.fileId = name;
  r.episodeNumber = episode;
  return r;
}

class Tasks : public ::testing::Test {
 protected:
  // Also called by hand in SearchesThatCannotRunSendOnlyTheirClear to start each case afresh. It
  // resets the settings, the connection and the messages and replaces list and provider, but it
  // leaves loaded, refuse and onWait as they are.
  void SetUp() override {
    const auto dir = qmv::testing::MakeTestDir("tasks");
    // The name carries a title, year, resolution, format, codec and group, so a result with the
    // same stem matches on each of them and scores above the others.
    film = dir / "The.Title.2019.1080p.WEB-DL.x264-GRP.mkv";
    std::ofstream(film, std::ios::binary) << std::string(100000, 'f');
    host.playing = qmv::platform::Utf8ToWide(film.string());
    host.connected = true;
    host.settings = {};
    host.messages.clear();
    list = std::make_unique<SubtitleProviderList>(&host);
    provider = std::make_shared<FakeProvider>(list.get());
    provider->enabled = 1;
    // An automatic search needs a provider with a user name; without one it ends after its clear
    // message.
    provider->userName = "ann";
    list->Providers.push_back(provider);
  }
  // Polls without a time limit. A test that set hold must call Release first, or this never
  // returns. Afterwards the tests read host.messages and host.loaded directly, without the lock.
  void WaitForTasks() {
    while (list->RunningTasks()) std::this_thread::yield();
  }

  std::filesystem::path film;
  // Declared before list, so it is destroyed after it: the list keeps working with the host's
  // address until its own destructor has ended.
  RecordingHost host;
  std::unique_ptr<SubtitleProviderList> list;
  std::shared_ptr<FakeProvider> provider;
};

TEST_F(Tasks, ASearchReportsItsStepsAndScoredResultsBestFirst) {
  // Given worst first, so the expected order can only come from sorting by score.
  provider->results = {Result("Other.Film.2001.720p.HDTV.XviD-ABC", "en"),
                       Result("The.Title.2019.1080p.WEB-DL.x264-GRP", "en")};
  list->StartSearch(false);
  WaitForTasks();
  EXPECT_EQ(host.Messages(), (std::vector<UINT>{WM_SUBDL_CLEAR, WM_SUBDL_SEARCH_STARTED, WM_SUBDL_SEARCHING,
                                                WM_SUBDL_RESULTS, WM_SUBDL_SEARCH_DONE}));
  EXPECT_EQ(host.messages[1].wParam, 1u);
  EXPECT_EQ(host.messages[2].names, (std::vector<std::string>{"The.Title.2019.1080p.WEB-DL.x264-GRP"}));
  EXPECT_EQ(host.messages[2].names, (std::vector<std::string>{film.stem().string()}));
  EXPECT_EQ(provider->searchedHash, "hash-of-The.Title.2019.1080p.WEB-DL.x264-GRP");
  EXPECT_EQ(host.messages[3].wParam, static_cast<WPARAM>(kSucceeded));
  EXPECT_EQ(host.messages[3].names,
            (std::vector<std::string>{"The.Title.2019.1080p.WEB-DL.x264-GRP", "Other.Film.2001.720p.HDTV.XviD-ABC"}));
  // wParam is 0 for a search that ran to its end and 1 for an aborted one. lParam is 0 here and 1
  // after an automatic search that loaded nothing.
  EXPECT_EQ(host.messages[4].wParam, 0u);
  EXPECT_EQ(host.messages[4].lParam, 0);
  EXPECT_TRUE(host.loaded.empty());
}

TEST_F(Tasks, TheScoreCountsEveryMatchingFact) {
  SubtitlesInfo searched;
  ASSERT_EQ(searched.GetFileInfo("The.Title.2019.1080p.WEB-DL.x264-GRP.mkv"), S_OK);
  SubtitlesInfo same;
  ASSERT_EQ(same.GetFileInfo("The.Title.2019.1080p.WEB-DL.x264-GRP.srt"), S_OK);
  same.hearingImpaired = 0;
  // title 3, year 1, second title 16, resolution, format, video codec, group 1 each.
  EXPECT_EQ(ScoreResult(searched, same, "", 0, 2), 3 + 1 + 16 + 4 + 65536 + 2 * 16777216);
  SubtitlesInfo other;
  ASSERT_EQ(other.GetFileInfo("Another.Film.1999.srt"), S_OK);
  // A differing title costs 3, and the years 1999 and 2019 add nothing, so the low part is -3 + 16
  // = 13. With the service's title matching, the same 3 is added instead and gives 19.
  EXPECT_EQ(ScoreResult(searched, other, "", 1, 0), static_cast<uint16_t>(-3 + 16));
  // The service's own title counts when the name gives another.
  EXPECT_EQ(ScoreResult(searched, other, "The Title", 1, 0), 3 + 16);
}

TEST_F(Tasks, AResultWithoutTitleTakesItFromItsNameAndKeepsTheServicesTitle) {
  SubtitlesInfo named = Result("Some.Name.2010.720p.HDTV.x264-ZZ", "en");
  SubtitlesInfo titled = Result("Some.Name.2010.720p.HDTV.x264-ZZ", "en");
  titled.title = "Service Title";
  provider->results = {named, titled};
  list->StartSearch(false);
  WaitForTasks();
  // The results as the thread kept them (the host copied only names); ask again through a text search.
  SubtitlesTask task(*list, 1, {});
  SubtitlesInfo searched;
  // Result leaves the provider unset in both records, so the provider checked at the end must have
  // been filled in by the thread.
  searched.provider = provider;
  // The thread object is used directly on the test's own thread: AddResult is called by hand and
  // its results are read without any waiting.
  SubtitlesThread thread(task, searched);
  thread.AddResult(named);
  thread.AddResult(titled);
  ASSERT_EQ(thread.results.size(), 2u);
  EXPECT_EQ(thread.results[0].title, "Some Name");
  EXPECT_EQ(thread.results[0].year, 2010);
  EXPECT_EQ(thread.results[1].title, "Service Title");
  // Both results have the same file name and fileId, yet each must get an id of its own.
  EXPECT_NE(thread.results[0].id, thread.results[1].id);
  EXPECT_EQ(thread.results[1].provider, provider);
}

TEST_F(Tasks, AutomaticDownloadsTakeTheBestOfEachLanguageInPreferenceOrder) {
  host.settings.languageOrder = L"en,de";
  // With 0 here a weak match is not held back by its score, so only the order of languages and
  // scores decides what is fetched.
  host.settings.scoreMovies = 0;
  // Best first after scoring: the two English ones, then German.
  provider->results = {Result("The.Title.2019.1080p.WEB-DL.x264-GRP", "en"), Result("The.Title.2019", "en"),
                       Result("The.Title.2019.1080p.WEB-DL.x264-GRP", "de")};
  provider->files = {{"The.Title.2019.1080p.WEB-DL.x264-GRP", "best"}, {"The.Title.2019", "second"}};
  list->StartSearch(true);
  WaitForTasks();
  // The German one is not fetched once an English one was loaded: first language first.
  EXPECT_EQ(provider->downloads, (std::vector<std::string>{"The.Title.2019.1080p.WEB-DL.x264-GRP"}));
  ASSERT_EQ(host.loaded.size(), 1u);
  EXPECT_EQ(host.loaded[0], "The.Title.2019.1080p.WEB-DL.x264-GRP=best!");
  EXPECT_EQ(host.messages.back().message, WM_SUBDL_SEARCH_DONE);
  EXPECT_EQ(host.messages.back().lParam, 0);
}

TEST_F(Tasks, AFileTheMainWindowCouldNotLoadIsFollowedByTheNextOfItsLanguage) {
  host.settings.languageOrder = L"en";
  host.settings.scoreMovies = 0;
  host.refuse = {"The.Title.2019.1080p.WEB-DL.x264-GRP"};
  provider->results = {Result("The.Title.2019.1080p.WEB-DL.x264-GRP", "en"), Result("The.Title.2019", "en")};
  provider->files = {{"The.Title.2019.1080p.WEB-DL.x264-GRP", "broken"}, {"The.Title.2019", "good"}};
  list->StartSearch(true);
  WaitForTasks();
  EXPECT_EQ(provider->downloads, (std::vector<std::string>{"The.Title.2019.1080p.WEB-DL.x264-GRP", "The.Title.2019"}));
  // Only the last entry is compared, because the host has also recorded the refused "broken" file
  // before it.
  EXPECT_EQ(host.loaded.back(), "The.Title.2019=good!");
}

TEST_F(Tasks, AResultBelowTheThresholdIsNotFetched) {
  host.settings.languageOrder = L"en";
  provider->results = {Result("Unrelated.Thing", "en")};
  list->StartSearch(true);
  WaitForTasks();
  EXPECT_TRUE(provider->downloads.empty());
  // An automatic search that loaded nothing asks for the dialog.
  EXPECT_EQ(host.messages.back().message, WM_SUBDL_SEARCH_DONE);
  EXPECT_EQ(host.messages.back().lParam, 1);
}

TEST_F(Tasks, SearchesThatCannotRunSendOnlyTheirClear) {
  const struct {
    // The lambdas capture the fixture by reference and run after SetUp, so they change the list
    // and provider made for their own case.
    std::function<void()> setUp;
    bool automatic;
    std::vector<UINT> messages;
  } cases[] = {
      // No provider has a user name for an automatic search.
      {[&] { provider->userName.clear(); }, true, {WM_SUBDL_CLEAR}},
      // The file's path holds an excluded part (a part of spaces excludes all).
      {[&] { host.settings.excludePatterns = L"nothing|" + qmv::platform::Utf8ToWide(film.parent_path().string()); },
       false,
       {WM_SUBDL_CLEAR}},
      {[&] { host.settings.excludePatterns = L"x|  |y"; }, false, {WM_SUBDL_CLEAR}},
      {[&] { host.playing = L"https://example.invalid/film.mkv"; }, false, {WM_SUBDL_CLEAR}},
      {[&] { provider->enabled = 0; }, false, {WM_SUBDL_CLEAR}},
      // Offline: a manual search says it failed, an automatic one nothing more.
      {[&] { host.connected = false; }, false, {WM_SUBDL_CLEAR, WM_SUBDL_SEARCH_FAILED}},
      {[&] { host.connected = false; }, true, {WM_SUBDL_CLEAR}},
      // No preferred language the provider has: the thread ends without results.
      {[&] { host.settings.languageOrder = L"ja"; },
       false,
       {WM_SUBDL_CLEAR, WM_SUBDL_SEARCH_STARTED, WM_SUBDL_SEARCH_DONE}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Without a fresh start the changes would pile up, and a provider disabled by one case would
    // stop the later ones for the wrong reason.
    SetUp();
    cases[i].setUp();
    list->StartSearch(cases[i].automatic);
    WaitForTasks();
    EXPECT_EQ(host.Messages(), cases[i].messages) << i;
    // Holds for the unknown language as well: its thread starts and ends, but the provider is not
    // asked.
    EXPECT_FALSE(provider->searched) << i;
    host.messages.clear();
  }
  // A text search runs whatever the file.
  SetUp();
  // As a part of spaces, this would stop a search by file, so reaching the provider shows that a
  // text search does not apply the exclusions.
  host.settings.excludePatterns = L"  ";
  list->StartTextSearch(L"typed text");
  WaitForTasks();
  EXPECT_TRUE(provider->searched);
}

TEST_F(Tasks, AbortingASearchReportsItAborted) {
  provider->hold = true;
  provider->results = {Result("The.Title.2019", "en")};
  list->StartSearch(false);
  // Makes sure the abort comes while the worker is inside Search. Earlier or later, the sequence
  // of messages could differ.
  provider->WaitUntilSearched();
  // Must return without joining the worker, which stays blocked until the Release on the next
  // line.
  list->AbortAll();
  provider->Release();
  WaitForTasks();
  EXPECT_EQ(host.Messages(), (std::vector<UINT>{WM_SUBDL_CLEAR, WM_SUBDL_SEARCH_STARTED, WM_SUBDL_SEARCHING,
                                                WM_SUBDL_RESULTS, WM_SUBDL_SEARCH_DONE}));
  // The provider itself returned kSucceeded; the abort takes precedence in what is reported.
  EXPECT_EQ(host.messages[3].wParam, static_cast<WPARAM>(kAborted));
  EXPECT_EQ(host.messages[4].wParam, 1u);
}

TEST_F(Tasks, ADownloadGivesEveryFileOfItsArchive) {
  // Two members of one ZIP archive, made by Python's zipfile.
  const auto dir = qmv::testing::MakeTestDir("zip2");
  int status = 0;
  qmv::testing::RunAndCapture("cd " + dir.string() +
                                  " && python3 -c \"import zipfile; z=zipfile.ZipFile('a.zip','w'); "
                                  "z.writestr('a.srt','one'); z.writestr('sub/b.srt','two'); z.close()\"",
                              &status);
  std::ifstream in(dir / "a.zip", std::ios::binary);
  provider->files = {{"Pack", std::string(std::istreambuf_iterator<char>(in), {})}};
  SubtitlesInfo result = Result("Pack", "en");
  // Takes off the ".srt" that Result added, because the fake provider looks its files up by the
  // exact name in the record.
  result.fileName = "Pack";
  result.provider = provider;
  list->StartDownload(result, 1);
  WaitForTasks();
  // The folder of "sub/b.srt" is dropped from the name, and the 1 given to StartDownload activates
  // both files. The archive as a whole sends one downloading message, not one for each member.
  EXPECT_EQ(host.loaded, (std::vector<std::string>{"a.srt=one!", "b.srt=two!"}));
  EXPECT_EQ(host.Messages(), (std::vector<UINT>{WM_SUBDL_DOWNLOADING}));
  // A failed download says why.
  SubtitlesInfo missing = Result("Missing", "en");
  missing.fileName = "Missing";
  missing.provider = provider;
  list->StartDownload(missing, 0);
  WaitForTasks();
  EXPECT_EQ(host.messages.back().message, WM_SUBDL_DOWNLOAD_FAILED);
  EXPECT_EQ(host.messages.back().wParam, 404u);
}

// The list never leaves a worker behind: destroying it stops and joins them,
// taking what they send meanwhile, and nothing more is reported.
TEST_F(Tasks, DestroyingTheListJoinsItsWorkers) {
  provider->hold = true;
  list->StartSearch(false);
  provider->WaitUntilSearched();
  bool waited = false;
  // Runs inside list.reset(), while the list waits for its worker. Without the Release the worker
  // would stay in Search and the join would not end.
  host.onWait = [&] {
    waited = true;
    provider->Release();
  };
  // Counted while the worker is held in Search, so any results or done message sent during the
  // destruction would raise it.
  const size_t before = host.Messages().size();
  list.reset();
  EXPECT_TRUE(waited);
  EXPECT_EQ(host.Messages().size(), before);
  // Only the fixture's own pointer is left, so neither the list nor a worker's record still holds
  // the provider.
  EXPECT_EQ(provider.use_count(), 1);
}

}  // namespace
}  // namespace qmv::online
