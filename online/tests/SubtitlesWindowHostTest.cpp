// The workers' reports reach real windows across threads, and destroying the
// provider list while a worker sends to the waiting thread ends.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "online/SubtitlesWindowHost.h"
#include "platform/user/winuser.h"

namespace qmv::online {
namespace {

// Checks that messages sent from a worker thread are answered by windows of the test thread, both
// in normal work and while the provider list is being destroyed. Two plain windows share the
// procedure Record, which notes what arrives through this pointer to the fixture's vector. A send
// from another thread blocks until the owning thread takes it, so the test thread has to keep
// processing sent messages while a worker is busy. The vector is written on the test thread alone
// and needs no lock.
std::vector<UINT>* g_seen = nullptr;

LRESULT CALLBACK Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The range test relies on the report messages being numbered in one run from the first to the
  // last. They are noted and still go on to the default procedure.
  if (message >= WM_SUBDL_SEARCH_STARTED && message <= WM_SUBDL_CLEAR) g_seen->push_back(message);
  if (message == WM_LOAD_DOWNLOADED_SUBTITLE) {
    g_seen->push_back(message);
    // The structure lies on the worker's stack and is valid here because the sender waits for this
    // answer. 1 accepts the file and 0 refuses it.
    return reinterpret_cast<DownloadedSubtitle*>(lParam)->fileContents == "good" ? 1 : 0;
  }
  if (message == WM_APP + 99) {
    g_seen->push_back(message);
    // 7 can't be mistaken for the 0 that a failed or unhandled send would give.
    return 7;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

class Host : public CWindowSubtitlesHost {
 public:
  CComPtr<IFileSourceFilter> FileSource() override { return nullptr; }
  std::wstring CurrentFileName() override { return L""; }
  SubtitlesSettings Settings() override { return {}; }
  void ShowError(const std::wstring&) override {}
};

// Searches by sending to the waiting window itself once the list is going.
class SendingProvider : public SubtitlesProvider {
 public:
  using SubtitlesProvider::SubtitlesProvider;
  std::string Name() const override { return "Sending"; }
  std::string DisplayName() const override { return "sending"; }
  std::string Url() const override { return {}; }
  const std::set<std::string>& Languages() const override {
    static const std::set<std::string> none;
    return none;
  }
  bool Flags(int) const override { return false; }
  int Icon() const override { return 0; }
  int Search(SubtitlesInfo&, ISubtitlesResults&) override {
    // Set before the wait, so the test knows that the search is running and destroys the list at
    // that point, not earlier.
    searching = true;
    while (!list->Closing()) std::this_thread::yield();
    // Blocks until the window's thread answers. That thread is inside the list's destructor by
    // now, so the destructor has to keep taking sent messages while it waits.
    answer = SendMessageW(window, WM_APP + 99, 0, 0);
    return kSucceeded;
  }
  int Download(SubtitlesInfo&) override { return kFailed; }
  int Login(const std::string&, const std::string&) override { return kNothingDone; }
  int LogOut() override { return kFailed; }
  int Hash(SubtitlesInfo&) override { return kSucceeded; }
  std::string UserAgent() const override { return {}; }
  HWND window = nullptr;
  // Both atomics are written on the worker thread and read on the test thread.
  std::atomic<bool> searching{false};
  std::atomic<LRESULT> answer{0};
};

class WindowHost : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = &seen;
    WNDCLASSW type{};
    type.lpfnWndProc = Record;
    type.lpszClassName = L"QmvSubtitlesHostTest";
    // The second test registers the same class name again; the result is not checked, as the first
    // registration still serves.
    RegisterClassW(&type);
    // Both windows belong to the thread that runs the test, which makes it the one that must take
    // the worker's sends.
    dialog =
        CreateWindowExW(0, L"QmvSubtitlesHostTest", L"dialog", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    main = CreateWindowExW(0, L"QmvSubtitlesHostTest", L"main", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    host.SetWindows(dialog, main);
  }
  void TearDown() override {
    DestroyWindow(dialog);
    DestroyWindow(main);
  }
  std::vector<UINT> seen;
  HWND dialog = nullptr, main = nullptr;
  Host host;
};

TEST_F(WindowHost, ReportsAndFilesReachTheirWindowsFromAnotherThread) {
  SubtitlesInfo result;
  // -1 is neither answer, so a 0 in refused shows that the window really replied.
  LRESULT loaded = -1, refused = -1;
  std::thread worker([&] {
    host.SendToDialog(WM_SUBDL_SEARCH_STARTED, 1, 0);
    DownloadedSubtitle good{&result, 1, "a.srt", "good"}, bad{&result, 0, "b.srt", "bad"};
    loaded = host.LoadDownloadedSubtitle(good, 1);
    refused = host.LoadDownloadedSubtitle(bad, 0);
  });
  // The sends wait for this thread to take them.
  while (seen.size() < 3) host.ProcessSentMessages(20);
  // Joining before the loop above would hang: the worker waits for this thread to take its
  // messages, and this thread would wait for the worker.
  worker.join();
  EXPECT_EQ(seen,
            (std::vector<UINT>{WM_SUBDL_SEARCH_STARTED, WM_LOAD_DOWNLOADED_SUBTITLE, WM_LOAD_DOWNLOADED_SUBTITLE}));
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(refused, 0);
}

TEST_F(WindowHost, TheListGoesWhileAWorkerSendsToItsThread) {
  auto list = std::make_unique<SubtitleProviderList>(&host);
  auto provider = std::make_shared<SendingProvider>(list.get());
  provider->enabled = 1;
  provider->window = main;
  // The test keeps its own shared pointer, so the provider and its answer can still be read once
  // the list is gone.
  list->Providers.push_back(provider);
  list->StartTextSearch(L"words");
  while (!provider->searching) host.ProcessSentMessages(5);
  // Drops the reports made while the search was starting, so what is seen from here on comes from
  // the destruction.
  seen.clear();
  // The destructor makes Closing() true, which frees the provider to send. If it waited without
  // taking messages, the two threads would block each other and this line would not return.
  list.reset();
  EXPECT_EQ(provider->answer.load(), 7);
  // The provider's own message is the only one expected: a list that is closing sends no more
  // search reports to the windows.
  EXPECT_EQ(seen, (std::vector<UINT>{WM_APP + 99}));
}

}  // namespace
}  // namespace qmv::online
