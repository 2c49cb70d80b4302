// Threads: start and exit, exit codes, waits on thread handles, names and
// priorities, APCs, and the wake hook for other wait sources.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/tests/TestHandles.h"
#include "platform/threads/threadwake.h"

#if __has_include("platform/process/globalmem.h")
#include "platform/process/globalmem.h"
// GetThreadDescription hands out a string that the caller frees with LocalFree. Without that
// header the part that reads a description back is left out.
#define QMV_TEST_HAVE_LOCALFREE 1
#endif

using qmv::threads_test::Handle;

namespace {

// Exercises threads through the calls a program would make: starting, suspending and ending them,
// opening them by id, priorities, names, APCs and the wake hook. A test typically holds a thread
// at a known point with an unsignalled manual-reset event or an atomic that publishes its id,
// checks the state, then releases the thread and waits for its handle. Short waits are the ones
// meant to time out. The APC tests count through two globals shared by the whole program, so a
// test resets what it is going to read.
constexpr DWORD kObject0 = WAIT_OBJECT_0;
// DWORD copies, so that the checks compare like types with what the waits return.
constexpr DWORD kTimeout = WAIT_TIMEOUT;

// The exit code travels in the pointer value itself, which is not dereferenced: 42 goes in as
// address 42 and comes out as code 42.
DWORD WINAPI ReturnParameter(LPVOID parameter) {
  return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(parameter));
}

// No return follows because ExitThread does not come back. The thread's code is the argument given
// here.
DWORD WINAPI ExitThroughExitThread(LPVOID parameter) {
  ExitThread(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(parameter)));
}

// The parameter is the event handle itself, so the event has to stay open until the thread has
// ended. Tests declare the event before the thread's Handle and wait for the thread before they
// leave.
DWORD WINAPI WaitForEvent(LPVOID parameter) {
  WaitForSingleObject(static_cast<HANDLE>(parameter), INFINITE);
  return 7;
}

// A non-null parameter picks the exit through _endthreadex with 55, null the plain return with 44.
// The pointer is not followed.
unsigned WINAPI CrtThread(void* parameter) {
  if (parameter) _endthreadex(55);
  return 44;
}

TEST(Threads, ExitCodeComesFromReturnOrExitThread) {
  struct Case {
    const char* what;
    LPTHREAD_START_ROUTINE routine;
    ULONG_PTR code;
  };
  const Case cases[] = {
      {"return", ReturnParameter, 42},
      {"return zero", ReturnParameter, 0},
      {"ExitThread", ExitThroughExitThread, 0xC0000005u},
  };
  for (const auto& c : cases) {
    DWORD id = 0;
    Handle thread(CreateThread(nullptr, 0, c.routine, reinterpret_cast<LPVOID>(c.code), 0, &id));
    ASSERT_TRUE(thread) << c.what;
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GetThreadId(thread), id);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), kObject0) << c.what;
    // 1234 is none of the expected codes, so a call that succeeds without writing the code is
    // noticed.
    DWORD code = 1234;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    // 0xC0000005 has its top bit set, so this also shows that all 32 bits survive unchanged.
    EXPECT_EQ(code, static_cast<DWORD>(c.code)) << c.what;
    // An ended thread's handle stays signalled.
    EXPECT_EQ(WaitForSingleObject(thread, 0), kObject0);
  }
}

TEST(Threads, RunningThreadReportsStillActive) {
  Handle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // The event is unsignalled, so the thread stays blocked in its wait until SetEvent below,
  // however slowly this test runs.
  Handle thread(CreateThread(nullptr, 0, WaitForEvent, release.get(), 0, nullptr));
  ASSERT_TRUE(thread);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(thread, 10), kTimeout);
  SetEvent(release);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), kObject0);
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 7u);
}

TEST(Threads, SuspendedThreadRunsOnlyAfterResume) {
  std::atomic<int> ran{0};
  // A lambda without captures converts to the plain function pointer CreateThread takes, so the
  // counter has to come in through the parameter.
  auto routine = [](LPVOID parameter) -> DWORD {
    static_cast<std::atomic<int>*>(parameter)->fetch_add(1);
    return 0;
  };
  Handle thread(CreateThread(nullptr, 64 * 1024, routine, &ran, CREATE_SUSPENDED, nullptr));
  ASSERT_TRUE(thread);
  // A thread that had started would add to the counter and end well within this time, so both the
  // timeout and the zero count speak for the suspension.
  EXPECT_EQ(WaitForSingleObject(thread, 30), kTimeout);
  EXPECT_EQ(ran.load(), 0);
  // ResumeThread returns the suspend count from before the call: 1 here, which drops to 0 and lets
  // the thread run. A second call finds 0.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), kObject0);
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(ResumeThread(thread), 0u) << "not suspended any more";
}

TEST(Threads, CrtThreadFunctionsReturnAHandleAndExitCode) {
  for (bool viaEnd : {false, true}) {
    unsigned id = 0;
    // The address of id serves as any non-null parameter when viaEnd is true. It is also where the
    // new thread's id is stored.
    uintptr_t raw = _beginthreadex(nullptr, 0, CrtThread, viaEnd ? &id : nullptr, 0, &id);
    ASSERT_NE(raw, 0u);
    Handle thread(reinterpret_cast<HANDLE>(raw));
    EXPECT_NE(id, 0u);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), kObject0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, viaEnd ? 55u : 44u);
  }
  // This function reports failure as 0 with errno, where CreateThread returns null and sets the
  // last error.
  errno = 0;
  EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, nullptr), 0u);
  EXPECT_EQ(errno, EINVAL);
}

TEST(Threads, CreateThreadWithoutARoutineFails) {
  SetLastError(0);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Threads, CurrentThreadPseudoHandle) {
  // The pseudo handle is a constant that stands for whichever thread uses it. It needs no closing
  // and so isn't put in a Handle.
  EXPECT_EQ(GetCurrentThread(), reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)));
  EXPECT_EQ(GetThreadId(GetCurrentThread()), GetCurrentThreadId());
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  // The caller can't have ended while it is asking, so its own handle is unsignalled.
  EXPECT_EQ(WaitForSingleObject(GetCurrentThread(), 0), kTimeout);
  DWORD other = 0;
  // The join orders the write to other before the reads below, so a plain DWORD is enough.
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other, GetCurrentThreadId());
  EXPECT_NE(other, 0u);
}

TEST(Threads, ThreadsNotStartedHereCanBeOpenedAndWaitedOn) {
  Handle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::atomic<DWORD> id{0};
  std::thread foreign([&] {
    // Published before the wait, so the loop below sees a non-zero id while the thread is still
    // alive to be opened.
    id = GetCurrentThreadId();
    WaitForSingleObject(release, INFINITE);
  });
  while (id.load() == 0) SwitchToThread();
  Handle opened(OpenThread(SYNCHRONIZE, FALSE, id.load()));
  ASSERT_TRUE(opened);
  // The id can be read although the handle was opened with SYNCHRONIZE alone.
  EXPECT_EQ(GetThreadId(opened), id.load());
  EXPECT_EQ(WaitForSingleObject(opened, 0), kTimeout);
  SetEvent(release);
  foreign.join();
  EXPECT_EQ(WaitForSingleObject(opened, 5000), kObject0);
  SetLastError(0);
  EXPECT_EQ(OpenThread(SYNCHRONIZE, FALSE, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A thread that never calls into the layer (it waits on the standard
// library alone) still signals the handle opened on it when it ends.
TEST(Threads, AThreadThatNeverUsesTheLayerSignalsItsOpenedHandleWhenItEnds) {
  std::atomic<DWORD> id{0};
  std::promise<void> release;
  // The future is moved into the lambda, so the thread blocks on the standard library alone and
  // not on one of the layer's events.
  std::thread foreign([&, released = release.get_future()] {
    // Asks the kernel directly, because GetCurrentThreadId would already be a call into the layer.
    // OpenThread accepts this number as it is.
    id = static_cast<DWORD>(syscall(SYS_gettid));
    released.wait();
  });
  while (id.load() == 0) std::this_thread::yield();
  Handle opened(OpenThread(SYNCHRONIZE, FALSE, id.load()));
  ASSERT_TRUE(opened);
  EXPECT_EQ(WaitForSingleObject(opened, 0), kTimeout);
  release.set_value();
  foreign.join();
  // Bounded only so that a fault fails instead of hanging.
  EXPECT_EQ(WaitForSingleObject(opened, 120000), kObject0);
  // Starts as STILL_ACTIVE, so a call that leaves it untouched fails the last check. Which code
  // such a thread reports is left open.
  DWORD code = STILL_ACTIVE;
  EXPECT_TRUE(GetExitCodeThread(opened, &code));
  EXPECT_NE(code, static_cast<DWORD>(STILL_ACTIVE));
}

TEST(Threads, PriorityIsRecordedForValidLevelsOnly) {
  const int valid[] = {THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST,  THREAD_PRIORITY_BELOW_NORMAL,
                       THREAD_PRIORITY_NORMAL,       THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_ABOVE_NORMAL,
                       THREAD_PRIORITY_TIME_CRITICAL};
  // Runs in a thread of its own, which starts at normal priority and takes its changes with it
  // when it ends.
  std::thread([&] {
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    for (int priority : valid) {
      ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), priority)) << priority;
      EXPECT_EQ(GetThreadPriority(GetCurrentThread()), priority);
    }
    // Values next to valid ones: 3 and -3 lie just past HIGHEST (2) and LOWEST (-2), and 14 just
    // below TIME_CRITICAL (15).
    for (int priority : {3, -3, 14, 100}) {
      SetLastError(0);
      EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), priority)) << priority;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // The refused calls changed nothing: this is still the last entry of valid.
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_TIME_CRITICAL);
  }).join();
  EXPECT_EQ(GetThreadPriority(reinterpret_cast<HANDLE>(0x7ff0)), THREAD_PRIORITY_ERROR_RETURN);
}

// Reads the name the kernel holds for the calling thread, so it has to run inside the thread whose
// name is being checked.
std::string KernelName() {
  char name[64] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(Threads, LongNamesAreCutForTheKernelButKeptWhole) {
  struct Case {
    const wchar_t* description;
    const char* kernel;
  };
  // Linux keeps 15 bytes of a thread name plus the ending zero, and "QMV audio rende" is exactly
  // 15. In the last case the two-byte character would take bytes 15 and 16, so the name stops at
  // 14.
  const Case cases[] = {
      {L"decoder", "decoder"},
      {L"QMV audio renderer thread", "QMV audio rende"},
      // 14 ASCII bytes and then a two-byte character: cut before it, never inside.
      {L"abcdefghijklmn\u00e9xyz", "abcdefghijklmn"},
  };
  for (const auto& c : cases) {
    std::thread([&] {
      // Inside the lambda a failed ASSERT leaves the lambda alone, and the loop goes on with the
      // next case.
      ASSERT_EQ(SetThreadDescription(GetCurrentThread(), c.description), S_OK);
      EXPECT_EQ(KernelName(), c.kernel);
#ifdef QMV_TEST_HAVE_LOCALFREE
      PWSTR description = nullptr;
      ASSERT_EQ(GetThreadDescription(GetCurrentThread(), &description), S_OK);
      EXPECT_STREQ(description, c.description);
      LocalFree(description);
#endif
    }).join();
  }
}

TEST(Threads, SetThreadNameNamesTheCallerOrAnotherThread) {
  std::thread([] {
    // An id of -1 means the calling thread.
    SetThreadName(static_cast<DWORD>(-1), "self-named");
    EXPECT_EQ(KernelName(), "self-named");
  }).join();
  Handle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  DWORD id = 0;
  Handle thread(CreateThread(nullptr, 0, WaitForEvent, release.get(), 0, &id));
  ASSERT_TRUE(thread);
  SetThreadName(id, "named-from-out");
  char name[64] = {};
  // The name of another thread is read through /proc, where each thread of the process has a
  // directory named by its kernel id. CreateThread's id is that number.
  std::string path = "/proc/self/task/" + std::to_string(id) + "/comm";
  FILE* comm = fopen(path.c_str(), "r");
  ASSERT_NE(comm, nullptr);
  ASSERT_NE(fgets(name, sizeof name, comm), nullptr);
  fclose(comm);
  // The kernel ends comm with a newline. The name has 14 bytes, so it is not cut.
  EXPECT_STREQ(name, "named-from-out\n");
  SetEvent(release);
  // The thread must be done with the event before the Handle closes it.
  WaitForSingleObject(thread, 5000);
}

// ---- APCs -------------------------------------------------------------------

std::atomic<int> g_apcRuns{0};
// Adding up the data shows that each APC got its own argument, which the run count alone would
// not.
std::atomic<ULONG_PTR> g_apcSum{0};

void CALLBACK CountingApc(ULONG_PTR data) {
  ++g_apcRuns;
  g_apcSum += data;
}

TEST(Apcs, RunOnlyInAnAlertableWaitOfTheTargetThread) {
  g_apcRuns = 0;
  g_apcSum = 0;
  ASSERT_NE(QueueUserAPC(CountingApc, GetCurrentThread(), 1), 0u);
  ASSERT_NE(QueueUserAPC(CountingApc, GetCurrentThread(), 2), 0u);
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // Non-alertable waits and sleeps leave them queued.
  EXPECT_EQ(WaitForSingleObject(event, 10), kTimeout);
  // 0 means the time ran out. An alertable sleep ended by an APC returns WAIT_IO_COMPLETION
  // instead.
  EXPECT_EQ(SleepEx(10, FALSE), 0u);
  Sleep(1);
  EXPECT_EQ(g_apcRuns.load(), 0);
  // Another thread's alertable wait does not run them either.
  std::thread([] { EXPECT_EQ(SleepEx(0, TRUE), 0u); }).join();
  EXPECT_EQ(g_apcRuns.load(), 0);

  // An infinite sleep returns here because both APCs are already queued.
  EXPECT_EQ(SleepEx(INFINITE, TRUE), static_cast<DWORD>(WAIT_IO_COMPLETION));
  EXPECT_EQ(g_apcRuns.load(), 2) << "all queued APCs run in one alertable wait";
  EXPECT_EQ(g_apcSum.load(), 3u);
  EXPECT_EQ(SleepEx(0, TRUE), 0u) << "none left";
}

TEST(Apcs, EachAlertableWaitFormDeliversThem) {
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE handles[1] = {event};
  struct Case {
    const char* what;
    // Gives the four wait calls one shape, so the same steps can check each of them.
    DWORD (*wait)(HANDLE*);
  };
  const Case cases[] = {
      {"SleepEx", [](HANDLE*) { return SleepEx(5000, TRUE); }},
      {"WaitForSingleObjectEx", [](HANDLE* h) { return WaitForSingleObjectEx(h[0], 5000, TRUE); }},
      {"WaitForMultipleObjectsEx", [](HANDLE* h) { return WaitForMultipleObjectsEx(1, h, FALSE, 5000, TRUE); }},
      {"WaitForObjectsOrWake", [](HANDLE* h) { return qmv::platform::WaitForObjectsOrWake(1, h, FALSE, 5000, TRUE); }},
  };
  for (const auto& c : cases) {
    g_apcRuns = 0;
    DWORD result = 0;
    Handle waiting(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    DWORD id = 0;
    std::thread waiter([&] {
      // A plain variable is enough: it is written before SetEvent and read after the wait on that
      // event. The result is likewise read after the join.
      id = GetCurrentThreadId();
      SetEvent(waiting);
      result = c.wait(handles);
    });
    ASSERT_EQ(WaitForSingleObject(waiting, 5000), kObject0);
    Sleep(10);  // most likely asleep in the wait by now; queued before is fine too
    // THREAD_SET_CONTEXT is the right that QueueUserAPC asks for.
    Handle target(OpenThread(THREAD_SET_CONTEXT, FALSE, id));
    ASSERT_TRUE(target);
    ASSERT_NE(QueueUserAPC(CountingApc, target, 5), 0u);
    waiter.join();
    // The event in handles is never set, so the wait can't have ended through an object.
    EXPECT_EQ(result, static_cast<DWORD>(WAIT_IO_COMPLETION)) << c.what;
    EXPECT_EQ(g_apcRuns.load(), 1) << c.what;
  }
}

TEST(Apcs, ASignalledObjectIsReportedWithoutRunningQueuedApcs) {
  g_apcRuns = 0;
  Handle event(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  ASSERT_NE(QueueUserAPC(CountingApc, GetCurrentThread(), 1), 0u);
  // The object is ready at once, so the wait reports it and the APC stays queued for the SleepEx
  // below.
  EXPECT_EQ(WaitForSingleObjectEx(event, 0, TRUE), kObject0);
  // Collects the APC, which also leaves none behind for a later test on this same thread.
  EXPECT_EQ(SleepEx(0, TRUE), static_cast<DWORD>(WAIT_IO_COMPLETION));
  EXPECT_EQ(g_apcRuns.load(), 1);
}

TEST(Apcs, QueueingToAnEndedThreadOrWithoutARoutineFails) {
  Handle thread(CreateThread(nullptr, 0, ReturnParameter, nullptr, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(thread, 5000), kObject0);
  SetLastError(0);
  // The handle is still open, but the thread behind it can no longer reach an alertable wait.
  EXPECT_EQ(QueueUserAPC(CountingApc, thread, 1), 0u);
  // Which error it is stays open; the check asks for some error to be set.
  EXPECT_NE(GetLastError(), 0u);
  SetLastError(0);
  EXPECT_EQ(QueueUserAPC(nullptr, GetCurrentThread(), 1), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// ---- the wake hook --------------------------------------------------------------

TEST(WakeHook, AWakeRaisedBeforeTheWaitIsNotLost) {
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE handles[1] = {event};
  // Drops a wake that an earlier test on this thread may have left pending.
  qmv::platform::ResetThreadWake();
  ASSERT_TRUE(qmv::platform::WakeThreadWait(GetCurrentThreadId()));
  // A wake is reported as the index after the last handle: with one handle, kObject0 + 1.
  EXPECT_EQ(qmv::platform::WaitForObjectsOrWake(1, handles, FALSE, 5000, FALSE), kObject0 + 1);
  // The wake was used up by that wait.
  EXPECT_EQ(qmv::platform::WaitForObjectsOrWake(1, handles, FALSE, 0, FALSE), kTimeout);
  // Objects come first when both are ready.
  SetEvent(event);
  // The event is manual-reset and still set, so the next wait finds both an object and a wake
  // ready.
  qmv::platform::WakeThreadWait(GetCurrentThreadId());
  EXPECT_EQ(qmv::platform::WaitForObjectsOrWake(1, handles, FALSE, 0, FALSE), kObject0);
  // Clears any wake still pending after the object was reported. Otherwise the wait without
  // handles below could return it instead of timing out.
  qmv::platform::ResetThreadWake();
  EXPECT_EQ(qmv::platform::WaitForObjectsOrWake(0, nullptr, FALSE, 0, FALSE), kTimeout);
}

TEST(WakeHook, AnotherThreadWakesAWaitWithNoHandles) {
  std::atomic<DWORD> id{0};
  // WAIT_FAILED to begin with, so a result that was never stored can't pass the check.
  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] {
    // The reset has to come before the id is published. Once the id is visible the other thread
    // may raise the wake, and a later reset would throw it away and leave the infinite wait
    // hanging.
    qmv::platform::ResetThreadWake();
    id = GetCurrentThreadId();
    result = qmv::platform::WaitForObjectsOrWake(0, nullptr, FALSE, INFINITE, FALSE);
  });
  while (id.load() == 0) SwitchToThread();
  ASSERT_TRUE(qmv::platform::WakeThreadWait(id.load()));
  waiter.join();
  EXPECT_EQ(result.load(), kObject0);  // WAIT_OBJECT_0 + 0 handles
}

TEST(WakeHook, WaitAllNeedsEveryHandleAndTheWake) {
  Handle event(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  HANDLE handles[1] = {event};
  qmv::platform::ResetThreadWake();
  // The event is ready but no wake was raised, so a wait for all has to time out.
  EXPECT_EQ(qmv::platform::WaitForObjectsOrWake(1, handles, TRUE, 0, FALSE), kTimeout);
  qmv::platform::WakeThreadWait(GetCurrentThreadId());
  // With wait-all the result is plain kObject0, not the index of the wake as in the wait-any
  // tests.
  EXPECT_EQ(qmv::platform::WaitForObjectsOrWake(1, handles, TRUE, 0, FALSE), kObject0);
  SetLastError(0);
  EXPECT_FALSE(qmv::platform::WakeThreadWait(0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
