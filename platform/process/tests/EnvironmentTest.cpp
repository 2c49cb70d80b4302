/*
 * Tests the environment, name and exit functions against the real POSIX environment of the test
 * process. Variables are set through one interface and read through the other, which shows that
 * both see the same store and how names and text are converted. The helpers Get and Expand make
 * the usual pair of calls, one for the size and one for the text. Variables stay set after a test
 * unless it removes them, so the tests use names of their own or set the value they need first.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/fs/pathmap.h"
#include "platform/process/processenv.h"

namespace {

using qmv::platform::PosixPathToWindows;

// The size query returns 0 for a missing variable but 1 for an empty one, which needs room for its
// terminator, so the two cases stay distinct. The second call reports the length without the
// terminator.
std::wstring Get(const wchar_t* name) {
  const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) return L"<missing>";
  std::wstring value(needed, L'\0');
  EXPECT_EQ(needed - 1, GetEnvironmentVariableW(name, value.data(), needed));
  value.resize(needed - 1);
  return value;
}

// The size includes the terminator, so it is at least 1 for non-null text and needed - 1 cannot
// wrap around.
std::wstring Expand(const wchar_t* text) {
  const DWORD needed = ExpandEnvironmentStringsW(text, nullptr, 0);
  std::wstring out(needed, L'\0');
  EXPECT_EQ(needed, ExpandEnvironmentStringsW(text, out.data(), needed));
  out.resize(needed - 1);
  return out;
}

TEST(EnvironmentTest, GetFollowsTheSizeProtocol) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"QMV_ENV_SIZE", L"abcd"));
  struct Case {
    DWORD size;
    DWORD result;
  };
  // "abcd" needs 5 characters. Sizes 0 and 4 are too short and return 5, the size needed; sizes 5
  // and 64 succeed and return 4, the length alone.
  for (const Case& c : {Case{0, 5}, Case{4, 5}, Case{5, 4}, Case{64, 4}}) {
    std::vector<WCHAR> buffer(c.size + 1, L'#');
    EXPECT_EQ(c.result, GetEnvironmentVariableW(L"QMV_ENV_SIZE", c.size ? buffer.data() : nullptr, c.size));
    if (c.result == 4) {
      EXPECT_STREQ(L"abcd", buffer.data());
    }
  }
  SetLastError(0);
  EXPECT_EQ(0u, GetEnvironmentVariableW(L"QMV_ENV_NEVER_SET", nullptr, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND), GetLastError());

  ASSERT_TRUE(SetEnvironmentVariableW(L"QMV_ENV_EMPTY", L""));
  WCHAR buffer[4] = L"xyz";
  // A stale error is planted so that the test can see the successful call clear it; the return
  // value 0 alone would look like a missing variable.
  SetLastError(ERROR_ENVVAR_NOT_FOUND);
  EXPECT_EQ(0u, GetEnvironmentVariableW(L"QMV_ENV_EMPTY", buffer, 4));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
  EXPECT_STREQ(L"", buffer);
}

TEST(EnvironmentTest, NamesMatchExactlyFirstThenIgnoringCase) {
  // Set directly in the POSIX environment so that the stored spelling is known. The capitals used
  // below have no exact match and are found by the scan that ignores case.
  setenv("QmvMixedCase", "mixed", 1);
  EXPECT_EQ(L"mixed", Get(L"QMVMIXEDCASE"));
  setenv("QMV_TWIN", "upper", 1);
  setenv("qmv_twin", "lower", 1);
  EXPECT_EQ(L"lower", Get(L"qmv_twin"));
  EXPECT_EQ(L"upper", Get(L"QMV_TWIN"));

  // Setting through another spelling changes the variable that exists.
  ASSERT_TRUE(SetEnvironmentVariableW(L"QMVMIXEDCASE", L"changed"));
  EXPECT_STREQ("changed", std::getenv("QmvMixedCase"));
  // Had the set created a second variable instead of changing the first, this spelling would
  // exist.
  EXPECT_EQ(nullptr, std::getenv("QMVMIXEDCASE"));
  ASSERT_TRUE(SetEnvironmentVariableW(L"qmvmixedcase", nullptr));
  EXPECT_EQ(nullptr, std::getenv("QmvMixedCase"));
}

TEST(EnvironmentTest, SetRejectsBadNamesAndStoresUnicode) {
  SetLastError(0);
  EXPECT_FALSE(SetEnvironmentVariableW(L"A=B", L"x"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  EXPECT_FALSE(SetEnvironmentVariableW(L"", L"x"));
  ASSERT_TRUE(SetEnvironmentVariableW(L"QMV_ENV_UNICODE", L"\u00e9\u4e2d\U0001F3B5"));
  // The stored bytes are UTF-8: two for U+00E9, three for U+4E2D and four for U+1F3B5.
  EXPECT_STREQ("\xc3\xa9\xe4\xb8\xad\xf0\x9f\x8e\xb5", std::getenv("QMV_ENV_UNICODE"));
  EXPECT_EQ(L"\u00e9\u4e2d\U0001F3B5", Get(L"QMV_ENV_UNICODE"));
}

TEST(EnvironmentTest, ExpandsKnownNamesAndLeavesOthers) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"QMV_X", L"value"));
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  };
  // In "%%QMV_X%" the first sign is plain text and the second opens the name. In "50% of %QMV_X%"
  // the first two signs enclose " of ", an unknown name that is kept as written; the last sign
  // then has no partner, so the text comes back unchanged.
  const Case cases[] = {
      {L"%QMV_X%", L"value"},
      {L"a%qmv_x%b", L"avalueb"},
      {L"%QMV_X%%QMV_X%", L"valuevalue"},
      {L"a%QMV_UNKNOWN%b", L"a%QMV_UNKNOWN%b"},
      {L"100%", L"100%"},
      {L"%%QMV_X%", L"%value"},
      {L"50% of %QMV_X%", L"50% of %QMV_X%"},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, Expand(c.in)) << c.in;
}

TEST(EnvironmentTest, ExpandReportsTheSizeWithTheTerminator) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"QMV_X", L"value"));
  WCHAR small[4] = {L'#', L'#', L'#', L'#'};
  // "<value>" has 7 characters, so 8 are needed with the terminator. The result is the same
  // whether or not the buffer was large enough; callers must compare it with the size they passed.
  EXPECT_EQ(8u, ExpandEnvironmentStringsW(L"<%QMV_X%>", small, 4));
  WCHAR exact[8];
  EXPECT_EQ(8u, ExpandEnvironmentStringsW(L"<%QMV_X%>", exact, 8));
  EXPECT_STREQ(L"<value>", exact);
  SetLastError(0);
  EXPECT_EQ(0u, ExpandEnvironmentStringsW(nullptr, exact, 8));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST(EnvironmentTest, WindowsNamesMapToTheirLinuxCounterparts) {
  struct Case {
    const char* windowsName;
    std::string posixValue;
  };
  const std::string home = std::getenv("HOME");
  // HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and TMPDIR must be set when this runs, since a
  // std::string cannot be built from a null pointer.
  const Case cases[] = {
      {"APPDATA", std::getenv("XDG_CONFIG_HOME")},
      {"LOCALAPPDATA", std::getenv("XDG_DATA_HOME")},
      {"TEMP", std::getenv("TMPDIR")},
      {"TMP", std::getenv("TMPDIR")},
      {"USERPROFILE", home},
      {"ProgramFiles", "/opt"},
      {"SystemRoot", "/usr/share"},
      {"windir", "/usr/share"},
  };
  for (const auto& c : cases) {
    // A mapping applies just while the name is unset, so a value inherited from outside has to go
    // first.
    unsetenv(c.windowsName);
    const std::wstring name = qmv::platform::Utf8ToWide(c.windowsName);
    EXPECT_EQ(PosixPathToWindows(c.posixValue), Get(name.c_str())) << c.windowsName;
    EXPECT_EQ(PosixPathToWindows(c.posixValue), Expand((L"%" + name + L"%").c_str())) << c.windowsName;
  }
  EXPECT_EQ(L"Z:\\usr\\share\\Fonts", Expand(L"%windir%\\Fonts"));
  // A value that is set wins over the mapping.
  ASSERT_TRUE(SetEnvironmentVariableW(L"APPDATA", L"Z:\\elsewhere"));
  EXPECT_EQ(L"Z:\\elsewhere\\QMV", Expand(L"%APPDATA%\\QMV"));
  // Removed again so that later lookups in this process get the mapping back.
  unsetenv("APPDATA");

  WCHAR user[UNLEN + 1];
  DWORD size = UNLEN + 1;
  ASSERT_TRUE(GetUserNameW(user, &size));
  EXPECT_EQ(std::wstring(user), Get(L"USERNAME"));
  WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1];
  size = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(computer, &size));
  // The mapping is spelled "ComputerName" in the code, so this also covers matching a mapped name
  // without regard to case.
  EXPECT_EQ(std::wstring(computer), Get(L"COMPUTERNAME"));
}

TEST(EnvironmentTest, EnvironmentBlockListsVariablesAndMappedNames) {
  setenv("QMV_BLOCK", "1", 1);
  // Makes the block take this entry from the mapping rather than from a real variable.
  unsetenv("LOCALAPPDATA");
  LPWCH block = GetEnvironmentStringsW();
  ASSERT_NE(nullptr, block);
  std::vector<std::wstring> entries;
  const WCHAR* p = block;
  // Entries lie end to end and an empty one ends the block. "QMV_BLOCK=1" has 11 characters, so
  // the pointer moves on by 12 to pass its null.
  while (*p) {
    entries.emplace_back(p);
    p += entries.back().size() + 1;
  }
  EXPECT_NE(entries.end(), std::find(entries.begin(), entries.end(), L"QMV_BLOCK=1"));
  const std::wstring local = L"LOCALAPPDATA=" + PosixPathToWindows(std::getenv("XDG_DATA_HOME"));
  EXPECT_NE(entries.end(), std::find(entries.begin(), entries.end(), local));
  EXPECT_TRUE(FreeEnvironmentStringsW(block));
}

TEST(EnvironmentTest, CrtFunctions) {
  EXPECT_EQ(0, _wputenv(L"QMV_CRT=one"));
  ASSERT_NE(nullptr, _wgetenv(L"qmv_crt"));
  EXPECT_STREQ(L"one", _wgetenv(L"QMV_CRT"));
  EXPECT_EQ(0, _wputenv_s(L"QMV_CRT", L"two"));
  EXPECT_STREQ(L"two", _wgetenv(L"QMV_CRT"));
  // An empty value deletes here, whereas SetEnvironmentVariableW stores an empty variable and
  // deletes on a null value.
  EXPECT_EQ(0, _wputenv(L"QMV_CRT="));  // removes it
  EXPECT_EQ(nullptr, _wgetenv(L"QMV_CRT"));
  EXPECT_EQ(nullptr, std::getenv("QMV_CRT"));
  EXPECT_EQ(-1, _wputenv(L"no equals sign"));
  EXPECT_EQ(EINVAL, _wputenv_s(nullptr, L"x"));
  EXPECT_EQ(EINVAL, _wputenv_s(L"QMV_CRT", nullptr));
}

TEST(EnvironmentTest, ComputerAndUserNamesFollowTheirSizeRules) {
  WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1];
  // Room for the terminator alone, so any non-empty name fails and the size needed is written
  // back.
  DWORD size = 1;
  SetLastError(0);
  EXPECT_FALSE(GetComputerNameW(computer, &size));
  EXPECT_EQ(static_cast<DWORD>(ERROR_BUFFER_OVERFLOW), GetLastError());
  const DWORD needed = size;
  EXPECT_GE(needed, 2u);
  EXPECT_LE(needed, static_cast<DWORD>(MAX_COMPUTERNAME_LENGTH + 1));
  size = needed;
  ASSERT_TRUE(GetComputerNameW(computer, &size));
  // The two functions report success differently: a four-letter name needs 5 in both, after which
  // this one gives 4 and GetUserNameW gives 5.
  EXPECT_EQ(needed - 1, size);  // without the terminator
  for (DWORD i = 0; i < size; ++i) EXPECT_FALSE(computer[i] >= L'a' && computer[i] <= L'z');

  WCHAR user[UNLEN + 1];
  size = 1;
  EXPECT_FALSE(GetUserNameW(user, &size));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  const DWORD userNeeded = size;
  ASSERT_TRUE(GetUserNameW(user, &size));
  EXPECT_EQ(userNeeded, size);  // with the terminator
  EXPECT_EQ(userNeeded - 1, std::wcslen(user));
}

TEST(ProcessTest, IdAndExit) {
  EXPECT_EQ(static_cast<DWORD>(getpid()), GetCurrentProcessId());
  int out[2];
  ASSERT_EQ(0, pipe(out));
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    // There is no newline, so the text reaches the pipe just if ExitProcess flushes stdio before
    // ending the process.
    std::printf("buffered");  // still in stdio's buffer when the process ends
    ExitProcess(7);
  }
  // The parent's copy of the write end must be closed, or the read loop below would never see the
  // end of the data.
  close(out[1]);
  char text[32] = {};
  std::size_t got = 0;
  // A pipe may deliver the text in pieces, so reading goes on until end of file. At most 31 bytes
  // are taken, which leaves the zeroed last byte as terminator.
  for (ssize_t n; (n = read(out[0], text + got, sizeof text - 1 - got)) > 0;) got += static_cast<std::size_t>(n);
  close(out[0]);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(7, WEXITSTATUS(status));
  EXPECT_STREQ("buffered", text);
}

}  // namespace
