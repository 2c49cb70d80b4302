// The graph thread runs the main window's steps on its own stack, one at a
// time, and always signals the poster.
#include "graph/GraphThread.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "platform/com/objbase.h"
#include "platform/process/globalmem.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"

namespace {

// Thirty seconds: a signal that does not come ends in a failed assertion instead of a test that
// hangs.
constexpr DWORD kWaitMs = 30000;

// What a step looked like from inside the thread that ran it. firstFile stays empty and scanStart
// stays 0 for steps that carry no such data.
struct StepRecord {
  std::string step;
  DWORD threadId = 0;
  std::wstring threadName;
  CStringW firstFile;
  ULONG scanStart = 0;
};

// The overrides do no media work; they note which step was called and on which thread. Records are
// added on the graph thread and read on the test thread, so both sides go through m_mutex.
class CRecordingFrame : public CMainFrame {
 public:
  void OpenMediaPrivate(std::unique_ptr<OpenMediaData> request) override {
    StepRecord r = Here("open");
    // The request arrives as its base type, and firstFile is filled in just for a file request
    // that has a name. Taking the unique_ptr by value makes this call the owner, so the request
    // dies with it.
    if (auto* file = dynamic_cast<OpenFileData*>(request.get()); file && !file->fileNames.empty())
      r.firstFile = file->fileNames.front();
    Add(r);
  }
  void CloseMediaPrivate() override { Add(Here("close")); }
  void ResetDevice() override { Add(Here("reset")); }
  void DisplayChange() override { Add(Here("display")); }
  void RunTunerScan(TunerScanRequest* request) override {
    StepRecord r = Here("scan");
    // The pointer is not owned here: freeing the request is left to the caller, and the tests
    // check that it happens.
    r.scanStart = request ? request->start : 0;
    Add(r);
  }

  std::vector<StepRecord> Steps() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_steps;
  }

 private:
  static StepRecord Here(const char* step) {
    StepRecord r;
    r.step = step;
    r.threadId = ::GetCurrentThreadId();
    PWSTR name = nullptr;
    // The system allocates the name and hands it over, hence the LocalFree. If the call fails, the
    // name stays empty.
    if (SUCCEEDED(::GetThreadDescription(::GetCurrentThread(), &name)) && name) {
      r.threadName = name;
      ::LocalFree(name);
    }
    return r;
  }
  void Add(const StepRecord& r) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_steps.push_back(r);
  }
  std::mutex m_mutex;
  std::vector<StepRecord> m_steps;
};

// Requests that say when they are freed.
struct TrackedOpen : OpenFileData {
  explicit TrackedOpen(bool* freed) : m_freed(freed) { fileNames.push_back(L"C:\\Music\\a.flac"); }
  ~TrackedOpen() override { *m_freed = true; }
  bool* m_freed;
};

struct TrackedScan : TunerScanRequest {
  explicit TrackedScan(bool* freed) : m_freed(freed) { start = 474000; }
  ~TrackedScan() override { *m_freed = true; }
  bool* m_freed;
};

// The thread is stopped in TearDown, while the frame it calls into still exists.
class GraphThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(m_frame.StartGraphThread(), nullptr);
    m_threadId = m_frame.m_pGraphThread->m_nThreadID;
  }
  void TearDown() override { EXPECT_TRUE(m_frame.StopGraphThread(kWaitMs)); }

  CRecordingFrame m_frame;
  DWORD m_threadId = 0;
};

// Each case sets a load state, posts its request, waits for the signal and then looks at the
// records added since. An open runs in Loading and a close in Closing; in the other states listed
// for them nothing runs, yet the signal must still come.
TEST_F(GraphThreadTest, EachStepRunsOnTheThreadOnlyInItsStateAndAlwaysSignals) {
  enum class Kind { Open, Close, Reset, Display, Scan };
  struct Case {
    const char* name;
    Kind kind;
    MediaLoadState state;
    const char* expectedStep;  // null: nothing runs
  };
  const Case cases[] = {
      {"open while loading", Kind::Open, MediaLoadState::Loading, "open"},
      {"open after the user closed", Kind::Open, MediaLoadState::Closing, nullptr},
      {"open after the open failed", Kind::Open, MediaLoadState::Failing, nullptr},
      {"close while closing", Kind::Close, MediaLoadState::Closing, "close"},
      {"close while loaded", Kind::Close, MediaLoadState::Loaded, nullptr},
      {"device reset in any state", Kind::Reset, MediaLoadState::Loaded, "reset"},
      {"display change in any state", Kind::Display, MediaLoadState::Closed, "display"},
      {"channel scan", Kind::Scan, MediaLoadState::Closed, "scan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Records pile up in one frame over the loop, so this count marks where the case begins: the
    // second case starts at 1 and must add nothing.
    size_t before = m_frame.Steps().size();
    m_frame.SetLoadState(c.state);
    bool freed = false;
    HANDLE posterEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE waitOn = posterEvent;
    CGraphThread* thread = m_frame.m_pGraphThread;
    switch (c.kind) {
      // The frame's event may still be set from an earlier case, so it is cleared before the post;
      // otherwise the wait could end too soon.
      case Kind::Open:
        ::ResetEvent(m_frame.m_evOpenPrivateFinished);
        waitOn = m_frame.m_evOpenPrivateFinished;
        // LPARAM drops the type, so the cast to the base comes first: the address sent is that of
        // an OpenMediaData. The request goes with the message and is not deleted here.
        ASSERT_TRUE(thread->PostThreadMessage(CGraphThread::TM_OPEN, 0, reinterpret_cast<LPARAM>(
                                                                            static_cast<OpenMediaData*>(new TrackedOpen(&freed)))));
        break;
      case Kind::Close:
        ::ResetEvent(m_frame.m_evClosePrivateFinished);
        waitOn = m_frame.m_evClosePrivateFinished;
        ASSERT_TRUE(thread->PostThreadMessage(CGraphThread::TM_CLOSE, 0, 0));
        break;
      case Kind::Reset:
        // The address of the handle variable is sent, not the handle itself, so posterEvent has to
        // stay in scope until the wait below returns.
        ASSERT_TRUE(thread->PostThreadMessage(CGraphThread::TM_RESET, 0, reinterpret_cast<LPARAM>(&posterEvent)));
        break;
      case Kind::Display:
        ASSERT_TRUE(thread->PostThreadMessage(CGraphThread::TM_DISPLAY_CHANGE, 0, reinterpret_cast<LPARAM>(&posterEvent)));
        break;
      case Kind::Scan:
        ASSERT_TRUE(thread->PostThreadMessage(CGraphThread::TM_TUNER_SCAN, 0,
                                              reinterpret_cast<LPARAM>(static_cast<TunerScanRequest*>(new TrackedScan(&freed)))));
        // The scan signals nobody: a display change behind it shows when it is done.
        ASSERT_TRUE(thread->PostThreadMessage(CGraphThread::TM_DISPLAY_CHANGE, 0, reinterpret_cast<LPARAM>(&posterEvent)));
        break;
    }
    ASSERT_EQ(::WaitForSingleObject(waitOn, kWaitMs), WAIT_OBJECT_0);
    ::CloseHandle(posterEvent);

    std::vector<StepRecord> steps = m_frame.Steps();
    std::vector<StepRecord> added(steps.begin() + static_cast<std::ptrdiff_t>(before), steps.end());
    if (c.kind == Kind::Scan) {
      ASSERT_EQ(added.size(), 2u);
      EXPECT_EQ(added[1].step, "display");
    }
    if (!c.expectedStep) {
      EXPECT_TRUE(added.empty());
    } else {
      ASSERT_FALSE(added.empty());
      EXPECT_EQ(added[0].step, c.expectedStep);
      EXPECT_EQ(added[0].threadId, m_threadId);
      EXPECT_NE(added[0].threadId, ::GetCurrentThreadId());
      EXPECT_EQ(added[0].threadName, L"GraphThread");
    }
    if (c.kind == Kind::Open) {
      // Opened or not, the request is freed once the step is done.
      EXPECT_TRUE(freed);
      if (c.expectedStep) {
        EXPECT_EQ(added[0].firstFile, L"C:\\Music\\a.flac");
      }
    }
    if (c.kind == Kind::Scan) {
      EXPECT_EQ(added[0].scanStart, 474000u);
      EXPECT_TRUE(freed);
    }
  }
  EXPECT_EQ(m_frame.m_pGraphThread->m_hrComInit, S_OK);
}

TEST(GraphThread, StepsBeforeTheMainWindowIsSetAreSkippedButSignalled) {
  auto* thread = static_cast<CGraphThread*>(AfxBeginThread(RUNTIME_CLASS(CGraphThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED));
  ASSERT_NE(thread, nullptr);
  // Cleared while the thread is still suspended: MFC would otherwise delete the object when the
  // thread ends, and its handle and fields are read after that.
  thread->m_bAutoDelete = FALSE;
  thread->ResumeThread();
  for (UINT message : {UINT(CGraphThread::TM_RESET), UINT(CGraphThread::TM_DISPLAY_CHANGE)}) {
    HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(thread->PostThreadMessage(message, 0, reinterpret_cast<LPARAM>(&event)));
    EXPECT_EQ(::WaitForSingleObject(event, kWaitMs), WAIT_OBJECT_0);
    ::CloseHandle(event);
  }
  // Posted messages are taken in order, so the scan request has been dealt with by the time the
  // exit message ends the thread.
  bool freed = false;
  ASSERT_TRUE(thread->PostThreadMessage(CGraphThread::TM_TUNER_SCAN, 0,
                                        reinterpret_cast<LPARAM>(static_cast<TunerScanRequest*>(new TrackedScan(&freed)))));
  // Quitting with no event: the thread ends and nothing is signalled.
  ASSERT_TRUE(thread->PostThreadMessage(CGraphThread::TM_EXIT, 0, 0));
  ASSERT_EQ(::WaitForSingleObject(thread->m_hThread, kWaitMs), WAIT_OBJECT_0);
  EXPECT_TRUE(freed);
  // Starts at 1 so that the 0 checked below has to come from the thread.
  DWORD code = 1;
  ASSERT_TRUE(::GetExitCodeThread(thread->m_hThread, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(thread->m_hrComInit, S_OK);
  delete thread;
}

TEST(GraphThread, StoppingTwiceOrWithoutAThreadSucceeds) {
  CMainFrame frame;
  // No thread exists yet. After a stop the pointer is null again, so the last call meets the same
  // situation.
  EXPECT_TRUE(frame.StopGraphThread());
  ASSERT_NE(frame.StartGraphThread(), nullptr);
  EXPECT_TRUE(frame.StopGraphThread(kWaitMs));
  EXPECT_EQ(frame.m_pGraphThread, nullptr);
  EXPECT_TRUE(frame.StopGraphThread());
}

}  // namespace
