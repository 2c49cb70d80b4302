/*
 * Tests how a command line is split into arguments and how the process's own command line is
 * rebuilt. Fixed strings go through Split and are compared with the expected arguments. For the
 * rebuilt line, ChildArguments runs this same executable again with chosen arguments; the child
 * recognises its role from an environment variable, writes its split arguments to a file and
 * exits, and the parent reads the file back.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/process/processenv.h"
#include "platform/testing/TestEnvironment.h"

namespace {

// Besides splitting, this checks the block's contract: a null pointer follows the last argument,
// and LocalFree returns null for success. The strings are copied out first because they live in
// the block being freed.
std::vector<std::wstring> Split(const wchar_t* line) {
  int count = -1;
  LPWSTR* argv = CommandLineToArgvW(line, &count);
  EXPECT_NE(nullptr, argv);
  if (!argv) return {};
  std::vector<std::wstring> args(argv, argv + count);
  EXPECT_EQ(nullptr, argv[count]);
  EXPECT_EQ(nullptr, LocalFree(argv));
  return args;
}

struct SplitCase {
  const wchar_t* line;
  std::vector<std::wstring> args;
};

class CommandLineSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CommandLineSplitTest, FollowsTheQuotingRules) { EXPECT_EQ(GetParam().args, Split(GetParam().line)); }

// Backslashes are special just before a quote. Three and a quote give one backslash and a literal
// quote; four and a quote give two backslashes, and the quote opens a quoted part. A doubled quote
// inside a quoted part gives one literal quote and quoting goes on, so the rest of that line is
// one argument. A leading blank means an empty program name.
INSTANTIATE_TEST_SUITE_P(
    Rules, CommandLineSplitTest,
    ::testing::Values(
        SplitCase{L"prog a b", {L"prog", L"a", L"b"}}, SplitCase{L"prog   a\t b  ", {L"prog", L"a", L"b"}},
        SplitCase{L"\"C:\\Program Files\\qmv.exe\" /play", {L"C:\\Program Files\\qmv.exe", L"/play"}},
        // The program name ends at its closing quote; backslashes do not escape it.
        SplitCase{L"\"C:\\dir\\\\\" x", {L"C:\\dir\\\\", L"x"}}, SplitCase{L"prog \"a b\" c", {L"prog", L"a b", L"c"}},
        SplitCase{L"prog \"ab\\\"c\" \"\\\\\" d", {L"prog", L"ab\"c", L"\\", L"d"}},
        SplitCase{L"prog a\\\\\\b d\"e f\"g h", {L"prog", L"a\\\\\\b", L"de fg", L"h"}},
        SplitCase{L"prog a\\\\\\\"b c d", {L"prog", L"a\\\"b", L"c", L"d"}},
        SplitCase{L"prog a\\\\\\\\\"b c\" d e", {L"prog", L"a\\\\b c", L"d", L"e"}},
        SplitCase{L"prog a\"b\"\" c d", {L"prog", L"ab\" c d"}}, SplitCase{L"prog \"\" x", {L"prog", L"", L"x"}},
        SplitCase{L"prog \\\\server\\share\\", {L"prog", L"\\\\server\\share\\"}}, SplitCase{L" a", {L"", L"a"}}));

TEST(CommandLineTest, AnEmptyLineGivesTheProgramPath) {
  const auto args = Split(L"");
  ASSERT_EQ(1u, args.size());
  EXPECT_EQ(L"Z:\\", args[0].substr(0, 3));
  EXPECT_NE(std::wstring::npos, args[0].find(L"qmv_platform_process_tests"));
}

TEST(CommandLineTest, RejectsAMissingCount) {
  SetLastError(0);
  EXPECT_EQ(nullptr, CommandLineToArgvW(L"a b", nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

// Reads the arguments as the kernel keeps them, each followed by a null: for "a", "", "b" the
// bytes are a, null, null, b, null, and the empty argument survives as an empty range.
std::vector<std::wstring> OwnArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::wstring> args;
  std::size_t start = 0;
  while (start < raw.size()) {
    const std::size_t end = raw.find('\0', start);
    args.push_back(qmv::platform::Utf8ToWide(raw.substr(start, end - start)));
    start = end + 1;
  }
  return args;
}

// Started again with awkward arguments by GetCommandLineRoundTrips, this
// program writes what its own command line splits into and ends before any
// test runs.
const bool kRanAsChild = [] {
  // Without the variable this is an ordinary test run and start-up goes on to main.
  const char* out = std::getenv("QMV_CMDLINE_OUT");
  if (!out) return false;
  std::ofstream file(out);
  for (const auto& arg : Split(GetCommandLineW())) file << qmv::platform::WideToUtf8(arg) << '\n';
  file.close();
  // The stream is closed first because _Exit runs no destructors, and its state then tells whether
  // the writes succeeded. A failure becomes a nonzero status, which the parent turns into an empty
  // result.
  std::_Exit(file ? 0 : 1);
}();

// Starts this program again with `given` as its arguments and returns what its
// command line split into (program name first).
std::vector<std::string> ChildArguments(const std::vector<std::string>& given, const std::string& out) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Set after the fork, so the parent's environment does not change.
    setenv("QMV_CMDLINE_OUT", out.c_str(), 1);
    std::vector<std::string> copies = given;
    std::vector<char*> argv;
    std::string self = "/proc/self/exe";
    argv.push_back(self.data());
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    // Reached when execv fails; the nonzero status makes the parent return no lines.
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  std::ifstream in(out);
  std::vector<std::string> lines;
  // One line is one argument, so an empty argument comes back as an empty line, while one
  // containing a newline would come back as two.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CommandLineTest, GetCommandLineRoundTrips) {
  EXPECT_EQ(OwnArguments(), Split(GetCommandLineW()));
  EXPECT_EQ(GetCommandLineW(), GetCommandLineW());  // one line for the life of the process

  const std::string out = (qmv::testing::MakeTestDir("cmdline") / "args.txt").string();
  const std::vector<std::string> awkward = {"a b",         "x\"y",  "tail\\", "",
                                            "back\\\\\"q", "plain", "\t",     "\xc3\xa9t\xc3\xa9"};
  const std::vector<std::string> lines = ChildArguments(awkward, out);
  // A failed child gives no lines, and the check must stop the test here because the next line
  // skips the first entry, the program name.
  ASSERT_EQ(awkward.size() + 1, lines.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), awkward);
}

// Launchers on this desktop give files as POSIX paths: the program sees the
// Windows path of an existing one, and its switches stay switches.
TEST(CommandLineTest, PosixPathsOfExistingFilesReachTheProgramAsWindowsPaths) {
  const auto dir = qmv::testing::MakeTestDir("cmdline-posix");
  const std::string film = (dir / "my film.mkv").string();
  // The temporary stream is closed at the end of this statement, so the file exists before the
  // child starts.
  std::ofstream(film) << "x";
  const std::string out = (dir / "args.txt").string();
  // The film and its folder are expected to change; the switch, the missing file, the double-slash
  // path and the relative name are not. "/tmp" also stays as given, although it normally exists.
  const std::vector<std::string> given = {film,   "/close",         dir.string(),  (dir / "missing.mkv").string(),
                                          "/tmp", "//server/share", "relative.mkv"};
  const std::vector<std::string> lines = ChildArguments(given, out);
  // Turns "/a/b" into "Z:\a\b".
  auto windows = [](std::string posix) {
    for (char& c : posix) c = c == '/' ? '\\' : c;
    return "Z:" + posix;
  };
  const std::vector<std::string> expected = {
      windows(film), "/close",         windows(dir.string()), (dir / "missing.mkv").string(),
      "/tmp",        "//server/share", "relative.mkv"};
  ASSERT_EQ(given.size() + 1, lines.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
}

}  // namespace
