/*
 * Exercises the path, temporary file and volume calls against real folders on disk. The tests
 * built on the fixture run inside a fresh scratch folder, so relative names have a known base, and
 * they compare each result with the Windows form of that folder. The remaining tests use absolute
 * paths and the TMPDIR and QMV_DRIVE_M variables. Much of the checking concerns return values: a
 * successful call counts characters without the terminator, while a call with too little room
 * returns the size needed with it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/fs/fileapi.h"
#include "platform/fs/tests/FsTestSupport.h"

namespace {

using fstest::Win;
using fstest::WriteBytes;

// Gives each test its own working directory. That directory belongs to the whole process, so
// TearDown must put the old one back or later tests would resolve relative names elsewhere.
class CwdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    dir_ = fstest::TestDir();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override { std::filesystem::current_path(old_); }
  std::filesystem::path old_, dir_;
};

TEST_F(CwdTest, FullPathNames) {
  std::wstring cwd = Win(dir_);
  const std::pair<const wchar_t*, std::wstring> cases[] = {
      {L"Z:\\a\\..\\b", L"Z:\\b"},
      {L"/x/./y", L"Z:\\x\\y"},
      {L"song.flac", cwd + L"\\song.flac"},
      {L"..\\up.txt", Win(dir_.parent_path()) + L"\\up.txt"},
      {L"\\rooted", L"Z:\\rooted"},
      {L"C:\\Music\\", L"C:\\Music\\"},
  };
  for (const auto& [in, expected] : cases) {
    wchar_t buffer[MAX_PATH];
    LPWSTR part = nullptr;
    DWORD n = GetFullPathNameW(in, MAX_PATH, buffer, &part);
    EXPECT_EQ(n, expected.size()) << in;
    EXPECT_EQ(std::wstring(buffer), expected) << in;
    // A path that ends in a backslash has no file name, so the part pointer must be null;
    // otherwise it points just past the last backslash inside the buffer.
    if (expected.back() == L'\\') {
      EXPECT_EQ(part, nullptr) << in;
    } else {
      ASSERT_NE(part, nullptr) << in;
      EXPECT_EQ(std::wstring(part), expected.substr(expected.rfind(L'\\') + 1)) << in;
    }
  }
  // A short buffer gets the size needed, terminator included.
  wchar_t small[4] = {L'k', 0, 0, 0};
  // "Z:\abcdef" has 9 characters, so 10 are needed with the terminator. The 'k' must still be
  // there because a buffer that is too short is left alone.
  EXPECT_EQ(GetFullPathNameW(L"Z:\\abcdef", 4, small, nullptr), 10u);
  EXPECT_EQ(small[0], L'k');
}

TEST_F(CwdTest, CurrentDirectoryRoundTrip) {
  wchar_t buffer[MAX_PATH * 4];
  DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, buffer);
  EXPECT_EQ(std::wstring(buffer, n), Win(dir_));
  // Asking with size 0 returns room for the terminator too, hence one more than the n of the
  // successful call.
  EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), n + 1);
  std::filesystem::create_directory(dir_ / "inner");
  ASSERT_TRUE(SetCurrentDirectoryW(L"inner"));
  // current_path() reports the resolved folder, so this comparison needs a scratch path without
  // symbolic links.
  EXPECT_EQ(std::filesystem::current_path(), dir_ / "inner");
  ASSERT_TRUE(SetCurrentDirectoryW(L".."));
  EXPECT_EQ(std::filesystem::current_path(), dir_);
  EXPECT_FALSE(SetCurrentDirectoryW(L"absent"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  WriteBytes(dir_ / "file", "");
  // An existing file is told apart from a missing name: ERROR_DIRECTORY here, ERROR_FILE_NOT_FOUND
  // above.
  EXPECT_FALSE(SetCurrentDirectoryW(L"file"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST_F(CwdTest, LongAndShortNamesNeedAnExistingPath) {
  WriteBytes(dir_ / "Long Name.flac", "");
  wchar_t buffer[MAX_PATH];
  std::wstring path = Win(dir_ / "Long Name.flac");
  EXPECT_EQ(GetLongPathNameW(path.c_str(), buffer, MAX_PATH), path.size());
  EXPECT_EQ(std::wstring(buffer), path);
  // There is no shortened alias: the relative name comes back as given, all 14 characters of it.
  EXPECT_EQ(GetShortPathNameW(L"Long Name.flac", buffer, MAX_PATH), 14u);
  EXPECT_EQ(std::wstring(buffer), L"Long Name.flac");
  EXPECT_EQ(GetLongPathNameW(L"missing", buffer, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(TempFiles, TempPathAndNames) {
  wchar_t buffer[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, buffer);
  // TMPDIR must be set and have no trailing slash, because exactly one backslash is added here.
  std::wstring expected = Win(std::getenv("TMPDIR")) + L"\\";
  EXPECT_EQ(std::wstring(buffer, n), expected);
  EXPECT_EQ(GetTempPathW(0, nullptr), n + 1);

  auto dir = fstest::TestDir();
  std::wstring base = Win(dir);
  wchar_t name[MAX_PATH];
  // Three characters of the prefix are used and the number is written in hexadecimal, so "qmvx"
  // with 0x1A2B gives qmv1A2B.TMP.
  EXPECT_EQ(GetTempFileNameW(base.c_str(), L"qmvx", 0x1A2B, name), 0x1A2Bu);
  EXPECT_EQ(std::wstring(name), base + L"\\qmv1A2B.TMP");
  EXPECT_FALSE(std::filesystem::exists(dir / "qmv1A2B.TMP"));  // a given number creates nothing

  // Zero asks the call to pick a number itself. It then creates the file, which is what keeps the
  // second call from returning the same name.
  UINT unique = GetTempFileNameW(base.c_str(), L"ab", 0, name);
  ASSERT_NE(unique, 0u);
  std::string posix = qmv::platform::WindowsPathToPosix(name);
  EXPECT_TRUE(std::filesystem::is_regular_file(posix));
  EXPECT_EQ(std::filesystem::path(posix).filename().string().substr(0, 2), "ab");
  wchar_t second[MAX_PATH];
  ASSERT_NE(GetTempFileNameW(base.c_str(), L"ab", 0, second), 0u);
  EXPECT_NE(std::wstring(name), std::wstring(second));

  EXPECT_EQ(GetTempFileNameW(Win(dir / "absent").c_str(), L"x", 0, name), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST(Volumes, DriveTypesAndInformation) {
  setenv("QMV_DRIVE_M", qmv::testing::TestRoot().c_str(), 1);
  const std::pair<const wchar_t*, UINT> cases[] = {
      {L"Z:\\", DRIVE_FIXED},   {L"z:", DRIVE_FIXED},         {nullptr, DRIVE_FIXED},
      {L"M:\\", DRIVE_FIXED},   {L"Q:\\", DRIVE_NO_ROOT_DIR}, {L"Z:\\tmp\\", DRIVE_NO_ROOT_DIR},
  };
  // Only a drive's root has a type: "Z:\tmp\" names a folder below it and counts as no root, while
  // "z:" passes without its backslash.
  for (const auto& [root, type] : cases) EXPECT_EQ(GetDriveTypeW(root), type) << (root ? root : L"(null)");
  unsetenv("QMV_DRIVE_M");

  wchar_t label[64], fsName[64];
  DWORD serial = 0, maxComponent = 0, flags = 0;
  ASSERT_TRUE(GetVolumeInformationW(L"Z:\\", label, 64, &serial, &maxComponent, &flags, fsName, 64));
  EXPECT_EQ(maxComponent, 255u);
  EXPECT_NE(flags & FILE_CASE_SENSITIVE_SEARCH, 0u);
  EXPECT_NE(flags & FILE_UNICODE_ON_DISK, 0u);
  EXPECT_GT(std::wcslen(fsName), 0u);
  EXPECT_FALSE(GetVolumeInformationW(L"Z:\\tmp\\", label, 64, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_ROOT));
  // One character of room holds just the terminator, so a file system name that is not empty
  // cannot fit.
  EXPECT_FALSE(GetVolumeInformationW(L"Z:\\", label, 64, nullptr, nullptr, nullptr, fsName, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  ULARGE_INTEGER avail, total, free;
  ASSERT_TRUE(GetDiskFreeSpaceExW(Win(qmv::testing::TestRoot()).c_str(), &avail, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  // The space available to the caller may be less than the free space, for instance under a quota,
  // so both are compared with the total and not with each other.
  EXPECT_LE(avail.QuadPart, total.QuadPart);
  EXPECT_LE(free.QuadPart, total.QuadPart);
  EXPECT_FALSE(GetDiskFreeSpaceExW(L"Z:\\no\\such\\folder", &avail, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

}  // namespace
