/*
 * Checks against real files what PathFileExistsW and PathIsDirectoryW answer for a file, a folder
 * with and without a trailing backslash, a missing name, and empty or null text.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/fs/pathmap.h"
#include "platform/shell/shlwapi.h"
#include "platform/testing/TestEnvironment.h"

namespace {

TEST(PathDiskFunctions, SeeFilesAndFolders) {
  auto dir = qmv::testing::MakeTestDir("shell-disk");
  std::ofstream(dir / "a.flac") << "x";
  std::filesystem::create_directories(dir / "sub");
  std::wstring folder = qmv::platform::PosixPathToWindows(dir.string());
  struct Case {
    std::wstring path;
    BOOL exists;
    // A folder answers FILE_ATTRIBUTE_DIRECTORY, not TRUE, so EXPECT_EQ pins the exact number and
    // not merely a nonzero one.
    BOOL directory;
  } cases[] = {
      {folder + L"\\a.flac", TRUE, FALSE},
      {folder + L"\\sub", TRUE, FILE_ATTRIBUTE_DIRECTORY},
      {folder + L"\\sub\\", TRUE, FILE_ATTRIBUTE_DIRECTORY},
      {folder + L"\\missing.flac", FALSE, FALSE},
      {L"", FALSE, FALSE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathFileExistsW(c.path.c_str()), c.exists) << c.path;
    EXPECT_EQ(PathIsDirectoryW(c.path.c_str()), c.directory) << c.path;
  }
  EXPECT_FALSE(PathFileExistsW(nullptr));
}

}  // namespace
