// Child processes with standard handles on pipes, as programs that run a
// helper and read what it prints use them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/utf.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/namedpipeapi.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"

namespace {

// Owns both ends of an anonymous pipe. A null member marks an end already closed, which keeps the
// destructor from closing it twice.
struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  Pipe() { EXPECT_TRUE(CreatePipe(&read, &write, nullptr, 0)); }
  ~Pipe() {
    if (read) CloseHandle(read);
    if (write) CloseHandle(write);
  }
  void CloseWrite() {
    CloseHandle(write);
    write = nullptr;
  }
  // Reads until ReadFile fails or returns nothing. It blocks while a write end is open anywhere,
  // so callers close theirs with CloseWrite first.
  std::string ReadAll() {
    std::string text;
    char buffer[256];
    DWORD n = 0;
    while (ReadFile(read, buffer, sizeof(buffer), &n, nullptr) && n > 0) text.append(buffer, n);
    return text;
  }
};

// Runs `command`; the process handle is closed by the caller.
PROCESS_INFORMATION Start(const wchar_t* application, std::wstring command, STARTUPINFOW& startup,
                          LPVOID environment = nullptr, DWORD flags = CREATE_NO_WINDOW,
                          const wchar_t* folder = nullptr) {
  // The command is taken by value because CreateProcessW needs a command line buffer it may write
  // to. Handles are inherited (TRUE), which the redirected standard handles depend on.
  PROCESS_INFORMATION info{};
  EXPECT_TRUE(
      CreateProcessW(application, command.data(), nullptr, nullptr, TRUE, flags, environment, folder, &startup, &info))
      << GetLastError();
  return info;
}

// Uses up both handles: the exit code is read before they are closed, and info must not be waited
// on afterwards.
DWORD Finish(PROCESS_INFORMATION& info) {
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(info.hThread, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  return code;
}

// Whether `pid` is still a child of this process nobody has reaped (running
// or a zombie).
bool Unreaped(DWORD pid) {
  siginfo_t info = {};
  // WNOWAIT leaves a zombie in place, so asking does not reap it, and WNOHANG makes the call
  // succeed for a child still running. Once the child has been reaped waitid fails and the answer
  // is false.
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

}  // namespace

// A child is reaped once it has ended and its last handle is closed, whichever
// comes first; while any handle is open its exit code stays readable.
TEST(CreateProcessTest, AChildIsReapedOnceItHasEndedAndItsLastHandleIsClosed) {
  struct Case {
    const char* name;
    bool closeBeforeTheEnd;  // the handles go while the child still runs
    bool anotherHandle;      // an OpenProcess handle outlives CreateProcessW's
  };
  // The remaining combination, a second handle opened after the end, is exercised inside the first
  // case by `late`.
  const Case cases[] = {
      {"ended, then closed", false, false},
      {"closed, then ended", true, false},
      {"closed, ended, then the other handle closed", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe in;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.read;
    // The shell blocks in read until in.CloseWrite() ends its input, so the test decides when the
    // child ends, and the code 5 can't be mistaken for a default of 0.
    PROCESS_INFORMATION info = Start(nullptr, L"sh -c \"read line; exit 5\"", startup);
    ASSERT_TRUE(info.hProcess);
    // Opened while the child still runs and before CreateProcessW's handles are closed, so at
    // least one handle exists throughout this case.
    HANDLE other = c.anotherHandle
                       ? OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, info.dwProcessId)
                       : nullptr;
    if (c.anotherHandle) ASSERT_TRUE(other);
    if (c.closeBeforeTheEnd) {
      CloseHandle(info.hThread);
      CloseHandle(info.hProcess);
      EXPECT_TRUE(Unreaped(info.dwProcessId));
    }
    in.CloseWrite();
    if (!c.closeBeforeTheEnd) {
      ASSERT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
      // The thread handle goes first, leaving the process handle as the only one whose closing can
      // trigger the reaping.
      CloseHandle(info.hThread);
      // Ended, one handle left: the zombie keeps the exit code.
      EXPECT_TRUE(Unreaped(info.dwProcessId));
      DWORD code = 0;
      EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
      EXPECT_EQ(code, 5u);
      // A handle opened by its id now is signalled at once, and reads the code.
      HANDLE late = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, info.dwProcessId);
      ASSERT_TRUE(late);
      EXPECT_EQ(WaitForSingleObject(late, 0), WAIT_OBJECT_0);
      code = 0;
      EXPECT_TRUE(GetExitCodeProcess(late, &code));
      EXPECT_EQ(code, 5u);
      CloseHandle(late);
      CloseHandle(info.hProcess);
      // No polling here: closing the last handle of an ended child must have reaped it by the time
      // CloseHandle returns.
      EXPECT_FALSE(Unreaped(info.dwProcessId));
    } else if (other) {
      ASSERT_EQ(WaitForSingleObject(other, 60000), WAIT_OBJECT_0);
      DWORD code = 0;
      EXPECT_TRUE(GetExitCodeProcess(other, &code));
      EXPECT_EQ(code, 5u);
      EXPECT_TRUE(Unreaped(info.dwProcessId));
      CloseHandle(other);
      EXPECT_FALSE(Unreaped(info.dwProcessId));
    } else {
      // Nothing holds it: it is reaped when it ends, without anyone asking.
      for (int i = 0; i < 6000 && Unreaped(info.dwProcessId); ++i) Sleep(10);
      // The loop sleeps at most 6000 times 10 ms, so a child that is never reaped fails the test
      // after about a minute instead of hanging it.
      EXPECT_FALSE(Unreaped(info.dwProcessId));
    }
  }
}

TEST(CreateProcessTest, StandardHandlesOnPipesAndTheExitCode) {
  Pipe in, out, err;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read;
  startup.hStdOutput = out.write;
  startup.hStdError = err.write;
  PROCESS_INFORMATION info =
      Start(nullptr, L"sh -c \"printf out; printf err >&2; read line; printf \\\"[$line]\\\"; exit 7\"", startup);
  ASSERT_TRUE(info.hProcess);
  EXPECT_NE(info.dwProcessId, 0u);
  DWORD written = 0;
  // The newline completes the shell's read, and the brackets in its reply show that `line` holds
  // just "in".
  ASSERT_TRUE(WriteFile(in.write, "in\n", 3, &written, nullptr));
  in.CloseWrite();
  // Waiting before reading works because the child writes only 7 bytes to stdout and 3 to stderr,
  // which the pipes can hold. A child with much more output would block on a full pipe and never
  // end.
  EXPECT_EQ(Finish(info), 7u);
  // The child has ended and this process holds the only write ends.
  out.CloseWrite();
  err.CloseWrite();
  char peeked[16] = {};
  // `left` starts at 1 so that the 0 expected below proves that the call wrote it.
  DWORD copied = 0, waiting = 0, left = 1;
  ASSERT_TRUE(PeekNamedPipe(out.read, peeked, 3, &copied, &waiting, &left));
  EXPECT_EQ(copied, 3u);
  EXPECT_EQ(std::string(peeked, 3), "out");
  // The whole content is counted, not just the 3 bytes copied: "out" and "[in]" make 3 + 4 = 7.
  EXPECT_EQ(waiting, 7u);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(out.ReadAll(), "out[in]");  // peeking took nothing
  EXPECT_EQ(err.ReadAll(), "err");
  // The pipe is now empty and has no writer, which is reported as broken and not as 0 bytes
  // waiting.
  EXPECT_FALSE(PeekNamedPipe(out.read, nullptr, 0, nullptr, &waiting, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

TEST(CreateProcessTest, EnvironmentBlockFolderAndWindowsPathOfTheProgram) {
  Pipe out;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out.write;
  const std::filesystem::path folder = std::filesystem::path(std::getenv("TMPDIR")) / "child folder";
  std::filesystem::create_directories(folder);
  // Each entry ends with a NUL and one more NUL ends the block. The pieces are joined at run time
  // because a wstring built from a single literal would stop at its first NUL.
  const std::wstring block = std::wstring(L"GREETING=h\u00e9llo") + L'\0' + L"PATH=/usr/bin:/bin" + L'\0' + L'\0';
  PROCESS_INFORMATION info =
      Start(L"Z:\\bin\\sh", L"sh -c \"printf '%s|%s' \\\"$GREETING\\\" \\\"$(pwd)\\\"\"", startup,
            const_cast<wchar_t*>(block.data()), CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
            qmv::platform::Utf8ToWide(folder.string()).c_str());
  ASSERT_TRUE(info.hProcess);
  EXPECT_EQ(Finish(info), 0u);
  out.CloseWrite();
  EXPECT_EQ(out.ReadAll(), "h\xC3\xA9llo|" + folder.string());
}

TEST(CreateProcessTest, Failures) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  std::wstring missing = L"/no/such/program --x";
  EXPECT_FALSE(CreateProcessW(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A command that would run by itself, so the next two failures come from the suspended flag and
  // from the missing folder.
  std::wstring shell = L"sh -c true";
  EXPECT_FALSE(CreateProcessW(nullptr, shell.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                              &startup, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_FALSE(
      CreateProcessW(nullptr, shell.data(), nullptr, nullptr, FALSE, 0, nullptr, L"/no/such/folder", &startup, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  // Neither an application nor a command line names a program.
  EXPECT_FALSE(CreateProcessW(nullptr, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}
