/*
 * Checks that the shell folder calls answer with the user's XDG folders, written as Windows paths.
 * The first test prepares a user-dirs.dirs file and environment variables, then asks for each
 * folder through both the CSIDL call and the GUID call and compares the answers. The second covers
 * missing folders, creation flags and refused arguments, and the third the creation of nested
 * directories. All folders hang off HOME and the process environment, so the tests change state
 * that they share with whatever runs later in the process.
 */
#include "platform/fs/knownfolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/fs/tests/FsTestSupport.h"

namespace {

using fstest::Win;
namespace sfs = std::filesystem;

// HOME must be set, since a path cannot be built from a null pointer.
sfs::path Home() { return std::getenv("HOME"); }

struct FolderCase {
  int csidl;
  const GUID* id;
  sfs::path expected;
};

TEST(KnownFolders, MapToXdgFolders) {
  // Cleared so that the Music row can be answered by the file written below.
  unsetenv("XDG_MUSIC_DIR");
  sfs::create_directories(Home() / ".config");
  {
    // The stream lives in a block of its own so that the file is flushed and closed before the
    // folder calls read it.
    std::ofstream dirs(Home() / ".config" / "user-dirs.dirs");
    // One entry needs $HOME expanded, the other is already absolute.
    dirs << "# written by xdg-user-dirs-update\n"
         << "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n"
         << "XDG_PICTURES_DIR=\"" << (Home() / "Photos").string() << "\"\n";
  }
  // Videos has no entry in the file, so its row depends on this variable.
  setenv("XDG_VIDEOS_DIR", (Home() / "Clips").c_str(), 1);
  const FolderCase cases[] = {
      {CSIDL_APPDATA, &FOLDERID_RoamingAppData, std::getenv("XDG_CONFIG_HOME")},
      {CSIDL_LOCAL_APPDATA, &FOLDERID_LocalAppData, std::getenv("XDG_DATA_HOME")},
      {CSIDL_PERSONAL, &FOLDERID_Documents, Home() / "Documents"},
      {CSIDL_MYMUSIC, &FOLDERID_Music, Home() / "Tunes"},
      {CSIDL_MYPICTURES, &FOLDERID_Pictures, Home() / "Photos"},
      {CSIDL_MYVIDEO, &FOLDERID_Videos, Home() / "Clips"},
      {CSIDL_PROFILE, &FOLDERID_Profile, Home()},
  };
  for (const auto& c : cases) {
    wchar_t path[MAX_PATH];
    // CSIDL_FLAG_CREATE has to come first: the known-folder call below passes no flags, and
    // without a folder on disk it would fail as it does for Templates in the next test.
    EXPECT_EQ(SHGetFolderPathW(nullptr, c.csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path), S_OK)
        << c.csidl;
    EXPECT_EQ(std::wstring(path), Win(c.expected)) << c.csidl;
    EXPECT_TRUE(sfs::is_directory(c.expected)) << c.csidl;
    PWSTR known = nullptr;
    EXPECT_EQ(SHGetKnownFolderPath(*c.id, 0, nullptr, &known), S_OK) << c.csidl;
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(std::wstring(known), Win(c.expected)) << c.csidl;
    // The returned string belongs to the caller and is released with free.
    std::free(known);
  }
  unsetenv("XDG_VIDEOS_DIR");
  sfs::remove(Home() / ".config" / "user-dirs.dirs");
}

TEST(KnownFolders, MissingFoldersAndUnknownIds) {
  sfs::remove_all(Home() / "Templates");
  // The junk text shows that a failing call empties the buffer.
  wchar_t path[MAX_PATH] = L"junk";
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_TEMPLATES, nullptr, 0, path), E_FAIL);
  EXPECT_EQ(path[0], L'\0');
  // With DONT_VERIFY the path is returned although the folder is absent, and the call does not
  // create it either.
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_TEMPLATES | CSIDL_FLAG_DONT_VERIFY, nullptr, 0, path), S_OK);
  EXPECT_EQ(std::wstring(path), Win(Home() / "Templates"));
  EXPECT_FALSE(sfs::exists(Home() / "Templates"));
  // A non-null start value proves that the failing call stores null.
  PWSTR known = reinterpret_cast<PWSTR>(1);
  EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_Templates, 0, nullptr, &known), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(known, nullptr);
  EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_Templates, KF_FLAG_CREATE, nullptr, &known), S_OK);
  std::free(known);
  EXPECT_TRUE(sfs::is_directory(Home() / "Templates"));

  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x00ff, nullptr, 0, path), E_INVALIDARG);
  EXPECT_EQ(SHGetKnownFolderPath(GUID_NULL, 0, nullptr, &known), E_INVALIDARG);
  // The token is refused for being non-null; the handle value 8 is arbitrary.
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, reinterpret_cast<HANDLE>(8), 0, path), E_NOTIMPL);
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_FONTS | CSIDL_FLAG_DONT_VERIFY, nullptr, 0, path), S_OK);
  EXPECT_EQ(std::wstring(path), L"Z:\\usr\\share\\fonts");
}

TEST(KnownFolders, CreateDirectoryTree) {
  auto dir = fstest::TestDir();
  auto deep = Win(dir / "a" / "b" / "c");
  EXPECT_EQ(SHCreateDirectoryExW(nullptr, deep.c_str(), nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(sfs::is_directory(dir / "a" / "b" / "c"));
  EXPECT_EQ(SHCreateDirectoryExW(nullptr, deep.c_str(), nullptr), ERROR_ALREADY_EXISTS);
  fstest::WriteBytes(dir / "file", "x");
  EXPECT_EQ(SHCreateDirectoryExW(nullptr, Win(dir / "file").c_str(), nullptr), ERROR_FILE_EXISTS);
  // Here a regular file stands where a parent folder is needed, which gives a different error from
  // a file at the final name.
  EXPECT_EQ(SHCreateDirectoryExW(nullptr, Win(dir / "file" / "sub").c_str(), nullptr), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(SHCreateDirectoryExW(nullptr, L"relative\\dir", nullptr), ERROR_BAD_PATHNAME);
  // The relative path must be refused before anything is made in the working directory.
  EXPECT_FALSE(sfs::exists("relative"));
}

}  // namespace
