/*
 * Checks the text mapping between Windows and POSIX paths in both directions, and the normalising
 * of Windows paths. The fixture fixes everything the mapping depends on: the working directory for
 * relative names, QMV_DRIVE_ variables for drive letters and QMV_UNC_ROOT for network shares.
 * Tables of input and expected output then run through each function. Failures must leave an empty
 * result and a specific last error, which the refusal tests check after resetting that error.
 */
#include "platform/fs/pathmap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/errors.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using qmv::platform::CurrentDirectoryWindows;
using qmv::platform::GetFullWindowsPath;
using qmv::platform::PosixPathToWindows;
using qmv::platform::WindowsPathToPosix;

// Runs a test body with a chosen working directory and restores the old one.
class PathMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    // The folder's name matters: the row "..\pathmap\x" climbs out and comes back in by it.
    dir_ = qmv::testing::MakeTestDir("pathmap");
    std::filesystem::current_path(dir_);
    // The trailing slash is deliberate input: "D:\Album" must still map to /srv/media/Album with a
    // single slash.
    setenv("QMV_DRIVE_D", "/srv/media/", 1);
    // Cleared so that "Q:\x" in the refusal table has no folder to map to.
    unsetenv("QMV_DRIVE_Q");
    setenv("QMV_UNC_ROOT", "/mnt/unc", 1);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    unsetenv("QMV_DRIVE_D");
    unsetenv("QMV_UNC_ROOT");
  }
  std::filesystem::path old_;
  std::filesystem::path dir_;
};

struct MapCase {
  const wchar_t* windows;
  const char* posix;  // relative entries are below the working directory
};

TEST_F(PathMapTest, MapsWindowsPathsToPosix) {
  // The rows fix several rules. ".." stops at the root of the drive or share, so
  // "D:\..\..\etc\passwd" stays below /srv/media. Trailing dots and blanks are dropped, except
  // after the "\\?\" prefix, which keeps "y. " as it is. A drive-relative "d:Album" starts at the
  // mapped folder, whereas "Z:sub" starts at the working directory.
  const MapCase cases[] = {
      {L"Z:\\home\\u\\a.flac", "/home/u/a.flac"},
      {L"z:/home/u/a.flac", "/home/u/a.flac"},
      {L"/home/u/a.flac", "/home/u/a.flac"},
      {L"\\home\\\\u\\.\\x\\..\\a.flac", "/home/u/a.flac"},
      {L"Z:\\", "/"},
      {L"Z:\\..\\..\\etc", "/etc"},
      {L"\\\\?\\Z:\\x\\y", "/x/y"},
      {L"\\\\?\\Z:\\x\\y. ", "/x/y. "},
      {L"Z:\\Music\\Track.", "/Music/Track"},
      {L"Z:\\Music\\Dir.\\Track", "/Music/Dir/Track"},
      {L"Z:\\Music\\Case\\ABC", "/Music/Case/ABC"},
      {L"D:\\Album\\01.flac", "/srv/media/Album/01.flac"},
      {L"d:Album", "/srv/media/Album"},
      {L"D:\\..\\..\\etc\\passwd", "/srv/media/etc/passwd"},
      {L"\\\\server\\share\\dir\\f.wav", "/mnt/unc/server/share/dir/f.wav"},
      {L"\\\\server\\share\\..\\..\\x", "/mnt/unc/server/share/x"},
      {L"\\\\?\\UNC\\server\\share\\x", "/mnt/unc/server/share/x"},
      {L"Z:\\dir\\", "/dir/"},
      {L"\u00e9t\u00e9\\\u266b.mp3", "\xc3\xa9t\xc3\xa9/\xe2\x99\xab.mp3"},
      {L"sub\\file.txt", "sub/file.txt"},
      {L"Z:sub", "sub"},
      {L"..\\pathmap\\x", "x"},
  };
  for (const auto& c : cases) {
    std::string expected = c.posix;
    // A relative expectation is joined to the scratch folder, whose location is known only at run
    // time.
    if (expected[0] != '/') expected = (dir_ / expected).string();
    std::string out;
    EXPECT_TRUE(WindowsPathToPosix(c.windows, out)) << c.windows;
    EXPECT_EQ(out, expected) << c.windows;
  }
}

struct FailCase {
  const wchar_t* windows;
  DWORD error;
};

TEST_F(PathMapTest, RefusesWhatCannotBeMapped) {
  // Dots are refused as server and share names, since "\\..\..\etc" would otherwise climb above
  // the UNC root.
  const FailCase cases[] = {
      {L"", ERROR_INVALID_NAME},
      {L"Q:\\x", ERROR_PATH_NOT_FOUND},
      {L"\\\\server", ERROR_BAD_NETPATH},
      {L"\\\\..\\..\\etc", ERROR_BAD_NETPATH},
      {L"\\\\.\\pipe\\x", ERROR_NOT_SUPPORTED},
      {L"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\x", ERROR_NOT_SUPPORTED},
  };
  for (const auto& c : cases) {
    // The old text shows that a failure clears the output, and the zeroed error below keeps a
    // stale code from passing the check.
    std::string out = "unchanged";
    SetLastError(0);
    EXPECT_FALSE(WindowsPathToPosix(c.windows, out)) << c.windows;
    EXPECT_EQ(out, "") << c.windows;
    EXPECT_EQ(GetLastError(), c.error) << c.windows;
  }
  // The length of 6 is given because a string built from the bare literal would end at the
  // embedded null.
  std::wstring withNul(L"Z:\\a\0b", 6);
  std::string out;
  EXPECT_FALSE(WindowsPathToPosix(withNul, out));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

TEST_F(PathMapTest, UncNeedsARoot) {
  unsetenv("QMV_UNC_ROOT");
  SetLastError(0);
  // This form returns the path itself, so an empty string is its sign of failure.
  EXPECT_EQ(WindowsPathToPosix(L"\\\\server\\share\\x"), "");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_NETPATH));
  // A drive folder that is not absolute is treated like an unmapped letter.
  setenv("QMV_DRIVE_Q", "relative/folder", 1);
  EXPECT_EQ(WindowsPathToPosix(L"Q:\\x"), "");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(PathMap, PosixToWindows) {
  // Repeated slashes collapse to one but a trailing one survives, and a relative path gets no
  // drive letter.
  const std::pair<const char*, const wchar_t*> cases[] = {
      {"/home/u/a.flac", L"Z:\\home\\u\\a.flac"},
      {"/", L"Z:\\"},
      {"//a//b/", L"Z:\\a\\b\\"},
      {"rel/x", L"rel\\x"},
      {"/m\xc3\xbasica", L"Z:\\m\u00fasica"},
  };
  for (const auto& [posix, windows] : cases) EXPECT_EQ(PosixPathToWindows(posix), windows) << posix;
  // A path survives the round trip.
  EXPECT_EQ(WindowsPathToPosix(PosixPathToWindows("/home/u/Mixed Case.FLAC")), "/home/u/Mixed Case.FLAC");
}

TEST_F(PathMapTest, FullPathsAreNormalisedText) {
  std::wstring cwd = CurrentDirectoryWindows();
  ASSERT_EQ(cwd, PosixPathToWindows(dir_.string()));
  // The results stay Windows text: "c:x" becomes "C:\x" with the letter raised to upper case,
  // "Z:\.." stays at the root, and the "\\?\" row keeps its trailing dot and blank.
  const std::pair<const wchar_t*, std::wstring> cases[] = {
      {L"Z:\\a\\..\\b", L"Z:\\b"},
      {L"/x/./y", L"Z:\\x\\y"},
      {L"name.txt", cwd + L"\\name.txt"},
      {L".", cwd},
      {L"C:\\Windows\\..\\Temp\\", L"C:\\Temp\\"},
      {L"c:x", L"C:\\x"},
      {L"\\\\srv\\sh\\a\\..\\b", L"\\\\srv\\sh\\b"},
      {L"\\\\srv\\sh", L"\\\\srv\\sh"},
      {L"\\\\?\\Z:\\keep. ", L"\\\\?\\Z:\\keep. "},
      {L"Z:\\a\\b...", L"Z:\\a\\b"},
      {L"Z:\\..", L"Z:\\"},
  };
  for (const auto& [in, expected] : cases) {
    std::wstring out;
    EXPECT_TRUE(GetFullWindowsPath(in, out)) << in;
    EXPECT_EQ(out, expected) << in;
  }
}

}  // namespace
