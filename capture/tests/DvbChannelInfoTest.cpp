// The programme information task of the digital TV state: its result reaches
// the window, a state destroyed while the task runs gets no message and the
// task works on its own copy of the channel; and what is shown of a programme.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "capture/DvbChannelInfo.h"
#include "platform/user/winuser.h"

namespace {

// A tuner whose programme read waits until the test lets it go.
class GatedTuner : public IBDATuner {
 public:
  STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP SetChannel(int) override { return E_NOTIMPL; }
  STDMETHODIMP NotImplemented() override { return E_NOTIMPL; }
  STDMETHODIMP SetFrequency(ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  STDMETHODIMP Scan(ULONG, ULONG, ULONG, HWND) override { return E_NOTIMPL; }
  STDMETHODIMP GetStats(BOOLEAN&, BOOLEAN&, LONG&, LONG&) override { return E_NOTIMPL; }
  STDMETHODIMP UpdatePSI(const DigitalChannel* channel, EITData& eit) override {
    std::unique_lock lock(mutex);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
    // Reads the channel after the wait: a task on the window's record would
    // read freed memory here.
    eit.eventName = channel->name;
    eit.startTime = 1000;
    eit.duration = 600;
    return S_OK;
  }
  STDMETHODIMP IsATSC(bool&) override { return E_NOTIMPL; }
  void WaitEntered() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return entered; });
  }
  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
  std::atomic<ULONG> refs{1};
  std::mutex mutex;
  std::condition_variable cv;
  bool entered = false, open = false;
};

bool WaitForReady(HWND window, int ms) {
  for (int i = 0; i < ms / 5; ++i) {
    MSG msg;
    if (PeekMessageW(&msg, window, WM_APP_EIT_READY, WM_APP_EIT_READY, PM_REMOVE)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

HWND Window() { return CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr); }

TEST(DvbChannelInfo, TheTasksProgrammeReachesTheWindowAndIsCollectedOnce) {
  HWND window = Window();
  ASSERT_TRUE(window);
  GatedTuner tuner;
  DVBState state;
  auto channel = std::make_unique<DigitalChannel>();
  channel->name = L"Alpha One";
  state.pChannel = channel.get();
  ASSERT_TRUE(state.StartInfoTask(&tuner, window, true, false));
  EXPECT_FALSE(state.StartInfoTask(&tuner, window, true, false));  // one at a time
  tuner.Open();
  ASSERT_TRUE(WaitForReady(window, 5000));
  DvbInfoResult result;
  ASSERT_TRUE(state.CollectInfo(result));
  EXPECT_EQ(S_OK, result.hr);
  EXPECT_EQ(CString(L"Alpha One"), result.eit.eventName);
  EXPECT_TRUE(result.showOsd);
  EXPECT_FALSE(state.CollectInfo(result));
  EXPECT_EQ(1u, tuner.refs.load());  // the task's reference went with it
  DestroyWindow(window);
}

TEST(DvbChannelInfo, AStateDestroyedWhileItsTaskRunsGetsNoMessageAndItsChannelMayGo) {
  HWND window = Window();
  ASSERT_TRUE(window);
  GatedTuner tuner;
  auto state = std::make_unique<DVBState>();
  auto channel = std::make_unique<DigitalChannel>();
  channel->name = L"Gone";
  state->pChannel = channel.get();
  ASSERT_TRUE(state->StartInfoTask(&tuner, window, true, true));
  tuner.WaitEntered();
  // The window closes the device: the result is no longer wanted, and the
  // channel list and the state go while the worker still reads.
  state->AbortInfo();
  channel.reset();
  std::thread close([&] { state.reset(); });
  tuner.Open();
  close.join();
  EXPECT_FALSE(WaitForReady(window, 200));
  DestroyWindow(window);
}

TEST(DvbChannelInfo, AProgrammeShowsItsTitleTimesRatingAndDescription) {
  DvbInfoResult r;
  r.hr = S_OK;
  r.showOsd = true;
  r.eit.eventName = L"Evening News";
  r.eit.strStartTime = L"20:00";
  r.eit.strEndTime = L"20:30";
  r.eit.eventDescription = L"Headlines";
  r.eit.extendedDescriptorsText = L"More";
  r.eit.extendedDescriptorsItems = {{L"Director", L"Someone"}};
  r.eit.content = L"News/Current affairs";
  struct Case {
    int rating;
    const wchar_t* shown;  // null: no rating line
  } cases[] = {{0, L"Not rated"}, {12, L"12+"}, {-1, nullptr}};
  for (const Case& c : cases) {
    r.eit.parentalRating = c.rating;
    const DvbInfoLines d = DescribeProgramme(L"Alpha One", r);
    EXPECT_EQ(CString(L"Alpha One | Evening News (20:00 - 20:30)"), d.osd);
    std::vector<std::pair<UINT, CString>> expected = {
        {14192, L"Alpha One"}, {14170, L"Evening News"}, {14193, L"20:00 - 20:30"}};
    if (c.shown) expected.push_back({57354, c.shown});
    expected.push_back({57357, L"News/Current affairs"});
    expected.push_back({14174, L"Headlines; More"});
    EXPECT_EQ(expected, d.lines) << c.rating;
    EXPECT_EQ(r.eit.extendedDescriptorsItems, d.itemLines);
  }
  // No information: the channel line alone, nothing on screen.
  r.hr = S_FALSE;
  const DvbInfoLines none = DescribeProgramme(L"Alpha One", r);
  EXPECT_TRUE(none.osd.IsEmpty());
  EXPECT_EQ(1u, none.lines.size());
}

TEST(DvbChannelInfo, TheNextReadIsFifteenSecondsAfterTheEndOrFromNowWhenItEnded) {
  EITData e;
  e.startTime = 1000;
  e.duration = 600;
  EXPECT_EQ(115, SecondsToNextInfo(e, 1500));
  EXPECT_EQ(15, SecondsToNextInfo(e, 1600));
  EXPECT_EQ(15, SecondsToNextInfo(e, 5000));
}

TEST(DvbChannelInfo, TheStatusTimeIsTheProgrammesOwnWhileItRuns) {
  struct Case {
    time_t start, duration, now;
    bool shown;
    REFERENCE_TIME elapsed, total;
  };
  const Case cases[] = {
      {1000, 600, 1000, true, 0, 6000000000},           // its first second
      {1000, 600, 1250, true, 2500000000, 6000000000},  // part way
      {1000, 600, 1600, true, 6000000000, 6000000000},  // its last second
      {1000, 600, 1601, false, 0, 0},                   // ended: "Live"
      {1000, 600, 999, false, 0, 0},                    // not begun
      {0, 600, 300, false, 0, 0},                       // no start known
      {1000, 0, 1000, false, 0, 0},                     // no length known
  };
  for (const Case& c : cases) {
    EITData e;
    e.startTime = c.start;
    e.duration = c.duration;
    REFERENCE_TIME elapsed = -1, total = -1;
    EXPECT_EQ(c.shown, ProgrammeProgress(e, c.now, &elapsed, &total)) << c.start << " " << c.duration << " " << c.now;
    if (!c.shown) continue;
    EXPECT_EQ(c.elapsed, elapsed) << c.now;
    EXPECT_EQ(c.total, total) << c.now;
  }
}

}  // namespace
