// Mutexes: ownership, recursion, abandonment, and named mutexes shared between
// processes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/base/utf.h"
#include "platform/threads/SharedMutexFile.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/tests/ChildProcess.h"
#include "platform/threads/tests/TestHandles.h"

using qmv::threads_test::ChildProcess;
using qmv::threads_test::Handle;

namespace {

// Tells who owns a mutex by waiting on it: a wait by the owner nests, a short wait by another
// party times out, and a wait after the owner has ended without releasing reports abandonment. The
// other party is a helper thread inside the process, or a ChildProcess that answers text commands,
// and the commands follow the order in which ownership passes. Ownership belongs to a thread, so a
// release has to run on the thread whose wait succeeded. The named tests build their names with
// UniqueMutexName, and one of them also follows the lock file behind a name.
constexpr DWORD kMutexObject0 = WAIT_OBJECT_0;
constexpr DWORD kMutexTimeout = WAIT_TIMEOUT;
constexpr DWORD kMutexAbandoned = WAIT_ABANDONED;

// Runs `body` on a thread of its own and waits for it.
template <class Body>
void RunOnOtherThread(Body body) {
  // The callers' lambdas write to locals by reference; the join makes those values ready to read
  // on return.
  std::thread thread(body);
  thread.join();
}

// A name no other test process uses at the same time.
std::string UniqueMutexName(const char* what) {
  // The process id separates test runs going on side by side, and the text passed in separates the
  // tests of one run.
  return std::string("qmv-test-") + what + "-" + std::to_string(getpid()) + "-" +
         std::to_string(GetCurrentThreadId());
}

TEST(Mutexes, OwnerMayEnterRecursivelyAndMustReleaseAsOften) {
  Handle mutex(CreateMutexW(nullptr, TRUE, nullptr));
  ASSERT_TRUE(mutex);
  // Creating with TRUE already counted as the first acquisition, so these two waits bring the
  // depth to 3.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), kMutexObject0);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), kMutexObject0);
  // Owned three times now.
  for (int released = 0; released < 3; ++released) {
    // The probe runs before each release, at depths 3, 2 and 1, and must time out at all of them;
    // the third release is the one that frees the mutex.
    DWORD seen = 0;
    RunOnOtherThread([&] { seen = WaitForSingleObject(mutex, 0); });
    EXPECT_EQ(seen, kMutexTimeout) << "after " << released << " releases";
    ASSERT_TRUE(ReleaseMutex(mutex));
  }
  DWORD seen = 0;
  RunOnOtherThread([&] {
    seen = WaitForSingleObject(mutex, 0);
    ReleaseMutex(mutex);
  });
  EXPECT_EQ(seen, kMutexObject0);
  // One release more than the acquisitions is refused as not owned.
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
}

TEST(Mutexes, ReleaseByANonOwnerFailsAndChangesNothing) {
  Handle mutex(CreateMutexW(nullptr, TRUE, nullptr));
  BOOL released = TRUE;
  DWORD error = 0;
  RunOnOtherThread([&] {
    released = ReleaseMutex(mutex);
    // The last error is kept per thread, so it has to be read on the thread whose release failed.
    error = GetLastError();
  });
  EXPECT_FALSE(released);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_OWNER));
  DWORD seen = 0;
  RunOnOtherThread([&] { seen = WaitForSingleObject(mutex, 0); });
  EXPECT_EQ(seen, kMutexTimeout) << "still owned by this thread";
  EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST(Mutexes, AMutexLeftOwnedByAnEndedThreadIsAbandonedOnce) {
  // Unnamed mutexes keep the state in the process, named ones in their lock file.
  std::wstring named = qmv::platform::Utf8ToWide(UniqueMutexName("abandoned-here"));
  for (LPCWSTR name : {static_cast<LPCWSTR>(nullptr), named.c_str()}) {
    Handle mutex(CreateMutexW(nullptr, FALSE, name));
    ASSERT_TRUE(mutex);
    // The thread ends without releasing, which is what abandons the mutex.
    RunOnOtherThread([&] { ASSERT_EQ(WaitForSingleObject(mutex, 0), kMutexObject0); });
    EXPECT_EQ(WaitForSingleObject(mutex, 1000), kMutexAbandoned) << (name ? "named" : "unnamed");
    ASSERT_TRUE(ReleaseMutex(mutex)) << "an abandoned wait still grants ownership";
    EXPECT_EQ(WaitForSingleObject(mutex, 0), kMutexObject0) << "abandonment is reported once";
    ReleaseMutex(mutex);
  }
}

TEST(Mutexes, AThreadBlockedOnTheMutexGetsItWhenTheOwnerEnds) {
  Handle mutex(CreateMutexW(nullptr, FALSE, nullptr));
  // Two manual-reset events fix the order: owned is set once the thread has the mutex, and finish
  // lets it end while it still holds it.
  Handle owned(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Handle finish(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread owner([&] {
    WaitForSingleObject(mutex, INFINITE);
    SetEvent(owned);
    WaitForSingleObject(finish, INFINITE);
  });
  // Without this wait the waiter could take the mutex first and see a plain success.
  ASSERT_EQ(WaitForSingleObject(owned, 5000), kMutexObject0);
  // WAIT_FAILED stands for no answer yet, since neither success nor abandonment has that value.
  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] {
    result = WaitForSingleObject(mutex, 5000);
    if (result == WAIT_ABANDONED) ReleaseMutex(mutex);
  });
  // The waiter may or may not be blocked by now; abandonment is the expected answer in both
  // orders.
  SetEvent(finish);
  owner.join();
  waiter.join();
  EXPECT_EQ(result.load(), kMutexAbandoned);
}

TEST(Mutexes, WaitAllReportsTheAbandonedMutexIndex) {
  // Already signalled, so the mutex alone decides the outcome of the wait for both.
  Handle event(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  Handle mutex(CreateMutexW(nullptr, FALSE, nullptr));
  RunOnOtherThread([&] { WaitForSingleObject(mutex, 0); });
  HANDLE both[2] = {event, mutex};
  // The mutex sits at index 1, and that index is added to WAIT_ABANDONED_0. The wait grants
  // ownership all the same, so the release below must succeed.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 1000), WAIT_ABANDONED_0 + 1);
  EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST(Mutexes, NamedMutexWithinTheProcess) {
  std::wstring name = qmv::platform::Utf8ToWide(UniqueMutexName("local"));
  Handle first(CreateMutexW(nullptr, TRUE, name.c_str()));
  ASSERT_TRUE(first);
  // Creating succeeds for a new and for an existing name alike; the last error alone tells them
  // apart, so it is read before another call can change it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  Handle second(CreateMutexW(nullptr, TRUE, name.c_str()));
  ASSERT_TRUE(second);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  Handle opened(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
  ASSERT_TRUE(opened);
  DWORD seen = 0;
  // The probe uses the third handle, which shows that it leads to the mutex owned through the
  // first.
  RunOnOtherThread([&] { seen = WaitForSingleObject(opened, 0); });
  EXPECT_EQ(seen, kMutexTimeout);
  // The second CreateMutexW did not take ownership again: one release frees it.
  ASSERT_TRUE(ReleaseMutex(second));
  RunOnOtherThread([&] {
    seen = WaitForSingleObject(opened, 0);
    ReleaseMutex(opened);
  });
  EXPECT_EQ(seen, kMutexObject0);
}

TEST(Mutexes, OpenMutexOfAnUnknownNameFails) {
  std::wstring name = qmv::platform::Utf8ToWide(UniqueMutexName("missing"));
  // Opening does not create, unlike CreateMutexW, so an unknown name gives null.
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(NamedMutexAcrossProcesses, SecondProcessSeesTheMutexAndWaitsForItsRelease) {
  std::string name = UniqueMutexName("single-instance");
  ChildProcess child("mutex", name);
  // The answer carries the outcome and then the child's last error: 0 for a new mutex,
  // ERROR_ALREADY_EXISTS for one that was there.
  ASSERT_EQ(child.Ask("create 1"), "ok 0") << "the child creates it first and owns it";

  std::wstring wide = qmv::platform::Utf8ToWide(name);
  Handle mutex(CreateMutexW(nullptr, TRUE, wide.c_str()));
  ASSERT_TRUE(mutex);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), kMutexTimeout) << "the child owns it, not us";

  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] {
    result = WaitForSingleObject(mutex, 10000);
    // The release must happen on this thread, which owns the mutex after its wait. Ending without
    // it would make the child's next wait report abandonment and not WAIT_OBJECT_0.
    if (result == WAIT_OBJECT_0) ReleaseMutex(mutex);
  });
  Sleep(30);
  // After 30 ms the starting value must still be there, which shows that the wait has not
  // returned.
  EXPECT_EQ(result.load(), WAIT_FAILED) << "still waiting while the child owns it";
  EXPECT_EQ(child.Ask("release"), "1 0");
  waiter.join();
  EXPECT_EQ(result.load(), kMutexObject0);

  // Now that we released it, the child can take it again.
  EXPECT_EQ(child.Ask("wait 5000"), std::to_string(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), kMutexTimeout);
  EXPECT_EQ(child.Ask("release"), "1 0");
  EXPECT_EQ(child.Ask("close"), "1");
  // The child has closed its handle, but the one held here keeps the mutex usable.
  EXPECT_EQ(WaitForSingleObject(mutex, 1000), kMutexObject0);
  ReleaseMutex(mutex);
}

TEST(NamedMutexAcrossProcesses, ALaterProcessFindsTheMutexThisOneCreated) {
  std::string name = UniqueMutexName("created-here");
  std::wstring wide = qmv::platform::Utf8ToWide(name);
  Handle mutex(CreateMutexW(nullptr, TRUE, wide.c_str()));
  ASSERT_TRUE(mutex);
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  {
    ChildProcess child("mutex", name);
    EXPECT_EQ(child.Ask("open"), "ok 0");
    EXPECT_EQ(child.Ask("wait 0"), std::to_string(WAIT_TIMEOUT));
    // Asking for ownership has no effect on an existing mutex, so the release that follows is
    // refused as not owned.
    EXPECT_EQ(child.Ask("create 1"), "ok " + std::to_string(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(child.Ask("release"), "0 " + std::to_string(ERROR_NOT_OWNER));
  }
  // Once it is released and every handle is closed, the name is gone for other
  // processes.
  ASSERT_TRUE(ReleaseMutex(mutex));
  mutex.Reset();
  // A second child is started so that the answer comes from a process that has not opened this
  // name before.
  ChildProcess child("mutex", name);
  EXPECT_EQ(child.Ask("open"), "fail " + std::to_string(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(child.Ask("create 0"), "ok 0");
  EXPECT_EQ(child.Ask("close"), "1");
}

TEST(NamedMutexAcrossProcesses, TheLastProcessToCloseRemovesTheLockFile) {
  std::string name = UniqueMutexName("cleanup");
  std::wstring wide = qmv::platform::Utf8ToWide(name);
  std::string folder = qmv::platform::SharedSyncFolder();
  ASSERT_FALSE(folder.empty());
  std::string path = folder + "/mutex-" + name;
  ChildProcess child("mutex", name);
  ASSERT_EQ(child.Ask("create 0"), "ok 0");
  // Finding the file now proves that the path is built correctly, so its absence at the end means
  // removal and not a wrong path.
  EXPECT_EQ(access(path.c_str(), F_OK), 0);
  Handle mutex(CreateMutexW(nullptr, FALSE, wide.c_str()));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // This process closes first while the child still has its handle, so the file must stay until
  // the child closes too.
  mutex.Reset();
  EXPECT_EQ(access(path.c_str(), F_OK), 0) << "the child still has it";
  EXPECT_EQ(child.Ask("close"), "1");
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  // A new generation starts cleanly under the same name.
  Handle again(CreateMutexW(nullptr, FALSE, wide.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
}

// Another process creates and owns the named mutex; this one opens it.
class ChildOwnedMutex : public ::testing::Test {
 protected:
  // The child must create the mutex before this process opens it, because opening finds existing
  // names only. The running test's name becomes part of the mutex name, so the tests of this
  // fixture do not share one. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    std::string name = UniqueMutexName(::testing::UnitTest::GetInstance()->current_test_info()->name());
    m_child = std::make_unique<ChildProcess>("mutex", name);
    ASSERT_EQ(m_child->Ask("create 1"), "ok 0");
    mutex = Handle(OpenMutexW(SYNCHRONIZE, FALSE, qmv::platform::Utf8ToWide(name).c_str()));
    ASSERT_TRUE(mutex);
  }

  ChildProcess& child() { return *m_child; }

  // Held by pointer because the child needs a name that is first known in SetUp.
  std::unique_ptr<ChildProcess> m_child;
  // Declared after the child and so destroyed before it: this handle closes first.
  Handle mutex;
};

TEST_F(ChildOwnedMutex, AWaitThatTimedOutKeepsNoHoldOnTheMutex) {
  Handle event(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  HANDLE both[2] = {event, mutex};
  EXPECT_EQ(WaitForSingleObject(mutex, 30), kMutexTimeout);
  // The event is signalled and the mutex is not free, so the wait for both must time out without
  // keeping any claim on the mutex.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 30), kMutexTimeout);
  // The child can release and take it again and again: nothing here holds on.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(child().Ask("release"), "1 0") << i;
    EXPECT_EQ(child().Ask("wait 5000"), std::to_string(WAIT_OBJECT_0)) << i;
  }
  EXPECT_EQ(child().Ask("release"), "1 0");
  // With the child's release both objects are available. This thread now owns the mutex, so the
  // child's wait of 0 ms times out.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 5000), kMutexObject0);
  EXPECT_EQ(child().Ask("wait 0"), std::to_string(WAIT_TIMEOUT));
  ReleaseMutex(mutex);
  EXPECT_EQ(child().Ask("close"), "1");
}

TEST_F(ChildOwnedMutex, AProcessThatDiesOwningTheMutexAbandonsIt) {
  EXPECT_EQ(WaitForSingleObject(mutex, 0), kMutexTimeout);
  // The child ends while it still owns the mutex from SetUp. The next wait reports that and grants
  // ownership, so one release succeeds and the wait after it is an ordinary one.
  child().Send("exit");
  child().Reap();
  EXPECT_EQ(WaitForSingleObject(mutex, 5000), kMutexAbandoned);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), kMutexObject0);
  ReleaseMutex(mutex);
}

}  // namespace
