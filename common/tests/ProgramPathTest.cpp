/*
 * Checks that a program can find its own full path, and that an extension is taken correctly from
 * paths and URLs. The path test for long names runs in two processes: the parent copies its own
 * binary into a deep folder and starts it with a filter for one disabled test. That child writes
 * its answer to a report file named by an environment variable, and the parent compares the report
 * with the path it built.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/ProgramPath.h"
#include "platform/fs/pathmap.h"
#include "platform/testing/TestEnvironment.h"

namespace {

std::wstring OwnPathAsWindows() {
  return qmv::platform::PosixPathToWindows(std::filesystem::read_symlink("/proc/self/exe").string());
}

TEST(QueryProgramFilePath, IsTheRunningProgram) {
  CString path = QueryProgramFilePath();
  EXPECT_EQ(std::wstring(path.GetString()), OwnPathAsWindows());
  // A POSIX path outside the mapped drives appears under Z:, so the program's path must start
  // there.
  EXPECT_EQ(path.Left(3), L"Z:\\");
}

// Run only by the test below, in a copy of this program placed under a long
// folder: writes what QueryProgramFilePath answered to the file the variable names.
TEST(QueryProgramFilePath, DISABLED_ReportsForLongPathCopy) {
  // Without the variable there is nowhere to report to, so a run that enables disabled tests by
  // hand fails here.
  const char* out = std::getenv("QMV_PROGRAM_PATH_REPORT");
  ASSERT_NE(out, nullptr);
  std::ofstream(out) << qmv::platform::WideToUtf8(QueryProgramFilePath().GetString());
}

TEST(QueryProgramFilePath, LongerThanMaxPathComesBackWhole) {
  auto folder = qmv::testing::MakeTestDir("program-path");
  // Four names of 80 letters, each with a separator, add 324 characters, well past MAX_PATH, while
  // each name stays within the file system's limit.
  for (int i = 0; i < 4; ++i) folder /= std::string(80, static_cast<char>('a' + i));
  std::filesystem::create_directories(folder);
  auto copy = folder / "program";
  std::filesystem::copy_file("/proc/self/exe", copy, std::filesystem::copy_options::overwrite_existing);
  auto report = folder / "report.txt";
  std::string command = "QMV_PROGRAM_PATH_REPORT='" + report.string() + "' '" + copy.string() +
                        "' --gtest_also_run_disabled_tests --gtest_filter=QueryProgramFilePath.DISABLED_ReportsForLongPathCopy"
                        " > /dev/null 2>&1";
  // The command yields zero when the child's test run succeeded, so a report that could not be
  // made stops the test before it is read.
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(report);
  std::string reported((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::wstring expected = qmv::platform::PosixPathToWindows(copy.string());
  EXPECT_GT(expected.size(), 300u);
  EXPECT_EQ(qmv::platform::Utf8ToWide(reported), expected);
}

// For a URL the query is cut off first, so a.mp3?file=b.ogg gives .mp3 and not .ogg, and the
// search for a dot stays in the last path component. In a file path the dot of a folder such as
// music.d is ignored in the same way.
TEST(ExtensionOfPathOrUrl, IgnoresTheQueryOfUrlsOnly) {
  struct Case {
    const wchar_t* in;
    const wchar_t* ext;
  } cases[] = {
      {L"http://host/music/a.mp3?file=b.ogg", L".mp3"},
      {L"http://host/music/a.mp3", L".mp3"},
      {L"https://host/stream?x=1", L""},
      {L"http://www.host.com/live?id=a.b", L""},  // the dot of the host is not an extension
      {L"C:\\music.d\\readme", L""},
      {L"C:\\music\\a.flac", L".flac"},
      {L"C:\\music\\what?.flac", L".flac"},  // not a URL: '?' is part of the name
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtensionOfPathOrUrl(c.in), c.ext) << c.in;
}

}  // namespace
