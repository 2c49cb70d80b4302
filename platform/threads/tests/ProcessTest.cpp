// Other processes as waitable handles.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/tests/ChildProcess.h"
#include "platform/threads/tests/TestHandles.h"

using qmv::threads_test::Handle;

namespace {

// Checks that another process, opened by its id, can be waited on, queried for its exit code and
// terminated, each within the rights the handle was opened with. Most tests fork a child that
// blocks on a pipe, so the test picks the moment and the code of its exit by writing one byte.
// Reaping stays with the test, and an exit code read before the reap must remain readable after
// it. The last test drives a separate helper program by text commands and checks how that helper
// itself ends.
constexpr DWORD kAccess = SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION;

// A forked child that waits for one byte on a pipe and exits with it as its
// status. Only async-signal-safe calls run in the child.
class Child {
 public:
  Child() {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    m_pid = fork();
    if (m_pid == 0) {
      // The child drops its copy of the write end. While it held one, its own read could not see
      // end of file when the parent closes the pipe, and the destructor's waitpid would hang.
      close(fds[1]);
      unsigned char code = 0;
      ssize_t got = read(fds[0], &code, 1);
      // End of file without a byte gives status 0. _exit skips the exit handlers and the stdio
      // buffers that the fork copied from the test program.
      _exit(got == 1 ? code : 0);
    }
    close(fds[0]);
    m_pipe = fds[1];
  }
  ~Child() {
    // The close must come before waitpid: a child still blocked in read gets end of file from it
    // and exits. In the other order the wait would have nothing to end it.
    if (m_pipe >= 0) close(m_pipe);
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
  }
  pid_t Pid() const { return m_pid; }
  void ExitWith(unsigned char code) {
    ssize_t written = write(m_pipe, &code, 1);
    (void)written;
  }
  void Reap() {
    waitpid(m_pid, nullptr, 0);
    // Keeps the destructor from waiting a second time for an id the system may have given away.
    // Pid() returns -1 from here on, so a test that needs the id reads it earlier.
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
  int m_pipe = -1;
};

TEST(Processes, HandleIsSignalledWhenTheChildExitsAndReportsItsCode) {
  Child child;
  Handle process(OpenProcess(kAccess, FALSE, static_cast<DWORD>(child.Pid())));
  ASSERT_TRUE(process);
  EXPECT_EQ(GetProcessId(process), static_cast<DWORD>(child.Pid()));
  // No byte has been written yet, so the child is still blocked in its read.
  EXPECT_EQ(WaitForSingleObject(process, 20), static_cast<DWORD>(WAIT_TIMEOUT));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process, &code));
  // STILL_ACTIVE is 259, which a one-byte exit status cannot reach, so a running child and an
  // ended one can't be confused here.
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));

  child.ExitWith(7);
  EXPECT_EQ(WaitForSingleObject(process, 5000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, 7u);
  // Still known after the child was reaped, once it had been read.
  child.Reap();
  ASSERT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, 7u);
}

TEST(Processes, TerminateEndsTheProcessWithTheGivenCode) {
  Child child;
  Handle process(OpenProcess(kAccess, FALSE, static_cast<DWORD>(child.Pid())));
  ASSERT_TRUE(process);
  ASSERT_TRUE(TerminateProcess(process, 99));
  EXPECT_EQ(WaitForSingleObject(process, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process, &code));
  // Nothing was written to the pipe, so 99 can have come from TerminateProcess alone.
  EXPECT_EQ(code, 99u);
  SetLastError(0);
  EXPECT_FALSE(TerminateProcess(process, 1)) << "already ended";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Processes, MissingAccessRightsAreRefused) {
  Child child;
  Handle queryOnly(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(child.Pid())));
  ASSERT_TRUE(queryOnly);
  SetLastError(0);
  // Even a wait with a zero timeout needs SYNCHRONIZE, so this fails instead of reporting a
  // timeout.
  EXPECT_EQ(WaitForSingleObject(queryOnly, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SetLastError(0);
  EXPECT_FALSE(TerminateProcess(queryOnly, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The reverse case: a handle that may be waited on but not queried.
  Handle syncOnly(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(child.Pid())));
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeProcess(syncOnly, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  child.ExitWith(0);
}

TEST(Processes, OpeningAProcessThatDoesNotExistFails) {
  pid_t gone;
  {
    Child child;
    gone = child.Pid();
    child.ExitWith(0);
    // Until it is reaped, an ended child remains as a zombie and its id still names a process.
    child.Reap();
  }
  // Id 0 takes the same path as the id of a process that is gone.
  for (DWORD pid : {static_cast<DWORD>(gone), 0u}) {
    SetLastError(0);
    EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, pid), nullptr) << pid;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST(Processes, TheCurrentProcessIsNeverSignalled) {
  EXPECT_EQ(GetProcessId(GetCurrentProcess()), static_cast<DWORD>(getpid()));
  EXPECT_EQ(WaitForSingleObject(GetCurrentProcess(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  Handle self(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(getpid())));
  ASSERT_TRUE(self);
  EXPECT_EQ(WaitForSingleObject(self, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(Processes, AProcessHandleMixesWithOtherObjectsInOneWait) {
  Child child;
  Handle process(OpenProcess(kAccess, FALSE, static_cast<DWORD>(child.Pid())));
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // The event at index 0 stays unsignalled, so a result of WAIT_OBJECT_0 + 1 names the process.
  HANDLE both[2] = {event, process};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  child.ExitWith(3);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 5000), WAIT_OBJECT_0 + 1);
}

}  // namespace

namespace {

// A program may end with handles to processes it started still open; it ends
// as cleanly as any other (no thread of the layer is left behind unjoined).
TEST(Processes, AProgramEndsCleanlyWithAHandleToAnEndedProcessStillOpen) {
  qmv::threads_test::ChildProcess holder("process", "sh -c \"exit 5\"");
  EXPECT_EQ(holder.Ask("start"), "ok");
  EXPECT_EQ(holder.Ask("wait"), std::to_string(WAIT_OBJECT_0));
  holder.Send("exit");
  const int status = holder.Reap();
  // False if a signal ended the helper, as happens when std::terminate aborts over a thread that
  // was never joined.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
