/*
 * Checks the calls that work on whole names, not open handles: creating and removing folders,
 * deleting, moving and copying. Each test builds its files in a TestDir folder, makes the call
 * with paths converted by Win, and then checks both the result or last error and what is left on
 * disk. Refusals get as much attention as successes, because a refused move or copy must leave the
 * source, and an existing destination, as they were.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/fs/fileapi.h"
#include "platform/fs/tests/FsTestSupport.h"

namespace {

using fstest::ReadBytes;
using fstest::ScopedHandle;
using fstest::Win;
using fstest::WriteBytes;
namespace sfs = std::filesystem;

TEST(Folders, CreateAndRemove) {
  auto dir = fstest::TestDir();
  auto sub = Win(dir / "sub");
  EXPECT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
  EXPECT_TRUE(sfs::is_directory(dir / "sub"));
  EXPECT_FALSE(CreateDirectoryW(sub.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Only the last component is created, so a missing parent is an error.
  EXPECT_FALSE(CreateDirectoryW(Win(dir / "a" / "b").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  WriteBytes(dir / "sub" / "f", "x");
  // The folder still holds "f", which gives three refusals in a row: removing a folder that is not
  // empty, removing a file as a folder, and deleting a folder as a file. Only after the file is
  // deleted can the folder go.
  EXPECT_FALSE(RemoveDirectoryW(sub.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_FALSE(RemoveDirectoryW(Win(dir / "sub" / "f").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_FALSE(DeleteFileW(sub.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(DeleteFileW(Win(dir / "sub" / "f").c_str()));
  EXPECT_TRUE(RemoveDirectoryW(sub.c_str()));
  EXPECT_FALSE(sfs::exists(dir / "sub"));
  EXPECT_FALSE(DeleteFileW(Win(dir / "gone").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(DeleteFileTest, ReadOnlyFilesStay) {
  auto dir = fstest::TestDir();
  WriteBytes(dir / "ro", "x");
  // Leaves the owner read permission alone, which is how the read-only attribute appears on disk.
  sfs::permissions(dir / "ro", sfs::perms::owner_read);
  EXPECT_FALSE(DeleteFileW(Win(dir / "ro").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(sfs::exists(dir / "ro"));
}

// The error is compared only for rows that fail, so the 0 in the succeeding rows is just a filler.
struct MoveCase {
  const char* name;
  bool targetExists;
  DWORD flags;
  bool succeeds;
  DWORD error;
};

TEST(MoveFileTest, ReplaceRules) {
  const MoveCase cases[] = {
      {"free", false, 0, true, 0},
      {"taken", true, 0, false, ERROR_ALREADY_EXISTS},
      {"taken-replace", true, MOVEFILE_REPLACE_EXISTING, true, 0},
      {"reboot", false, MOVEFILE_DELAY_UNTIL_REBOOT, false, ERROR_NOT_SUPPORTED},
  };
  auto dir = fstest::TestDir();
  for (const auto& c : cases) {
    // Source and target names come from the case name, so the rows can share one folder.
    auto from = dir / (std::string(c.name) + ".src");
    auto to = dir / (std::string(c.name) + ".dst");
    WriteBytes(from, "new");
    if (c.targetExists) WriteBytes(to, "old");
    EXPECT_EQ(MoveFileExW(Win(from).c_str(), Win(to).c_str(), c.flags), c.succeeds ? TRUE : FALSE) << c.name;
    if (c.succeeds) {
      EXPECT_EQ(ReadBytes(to), "new") << c.name;
      EXPECT_FALSE(sfs::exists(from)) << c.name;
    } else {
      // Read before ReadBytes does its own file work, which could replace the last error.
      EXPECT_EQ(GetLastError(), c.error) << c.name;
      EXPECT_EQ(ReadBytes(from), "new") << c.name;
    }
  }
  // Folders move too, but never over an existing folder.
  sfs::create_directory(dir / "d1");
  sfs::create_directory(dir / "d2");
  // MOVEFILE_REPLACE_EXISTING applies to files only; even an empty target folder is refused.
  EXPECT_FALSE(MoveFileExW(Win(dir / "d1").c_str(), Win(dir / "d2").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(MoveFileW(Win(dir / "d1").c_str(), Win(dir / "d3").c_str()));
  EXPECT_TRUE(sfs::is_directory(dir / "d3"));
  EXPECT_FALSE(MoveFileW(Win(dir / "missing").c_str(), Win(dir / "x").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// A second file system, when the machine has one (tmpfs under /dev/shm).
sfs::path OtherFileSystemDir(const sfs::path& here) {
  struct stat a, b;
  // Different st_dev values mean different file systems. An empty path is returned when /dev/shm
  // is absent or is the same file system, and the caller then skips its test.
  if (stat(here.c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev) return {};
  // The process id keeps runs at the same time out of each other's folder.
  auto dir = sfs::path("/dev/shm") / ("qmv-fs-" + std::to_string(getpid()));
  sfs::create_directories(dir);
  return dir;
}

TEST(MoveFileTest, AcrossFileSystemsOnlyWithCopyAllowed) {
  auto dir = fstest::TestDir();
  auto other = OtherFileSystemDir(dir);
  if (other.empty()) GTEST_SKIP() << "no second file system";
  WriteBytes(dir / "a.bin", "cross");
  // A plain rename cannot cross file systems, so without MOVEFILE_COPY_ALLOWED the move fails.
  // With it, the bytes are copied and the source is removed.
  EXPECT_FALSE(MoveFileExW(Win(dir / "a.bin").c_str(), Win(other / "a.bin").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SAME_DEVICE));
  EXPECT_TRUE(MoveFileExW(Win(dir / "a.bin").c_str(), Win(other / "a.bin").c_str(),
                          MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(ReadBytes(other / "a.bin"), "cross");
  EXPECT_FALSE(sfs::exists(dir / "a.bin"));
  // This folder lies outside the test's own one, so it is removed here. The checks above use
  // EXPECT, which carries on after a failure, so this line is still reached.
  sfs::remove_all(other);
}

TEST(CopyFileTest, OverwriteOnOrOff) {
  auto dir = fstest::TestDir();
  WriteBytes(dir / "src", "source bytes");
  WriteBytes(dir / "dst", "old");
  auto src = Win(dir / "src");
  auto dst = Win(dir / "dst");
  // TRUE means fail if the destination exists; FALSE below allows it to be overwritten.
  EXPECT_FALSE(CopyFileW(src.c_str(), dst.c_str(), TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(ReadBytes(dir / "dst"), "old");
  EXPECT_TRUE(CopyFileW(src.c_str(), dst.c_str(), FALSE));
  EXPECT_EQ(ReadBytes(dir / "dst"), "source bytes");
  EXPECT_TRUE(CopyFileW(src.c_str(), Win(dir / "fresh").c_str(), TRUE));
  EXPECT_EQ(ReadBytes(dir / "fresh"), "source bytes");
  // A copy carries the write time of its source, not the time of copying.
  EXPECT_EQ(sfs::last_write_time(dir / "fresh"), sfs::last_write_time(dir / "src"));
  EXPECT_FALSE(CopyFileW(Win(dir / "nothing").c_str(), dst.c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(CopyFileW(Win(dir).c_str(), Win(dir / "copy-of-dir").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // No stray temporary files are left beside the destination.
  int count = 0;
  // The iterator does not yield "." or "..", so a name starting with a dot can only be a leftover.
  for (auto& entry : sfs::directory_iterator(dir)) count += entry.path().filename().string().starts_with(".") ? 1 : 0;
  EXPECT_EQ(count, 0);
}

TEST(CopyFileTest, RefusesReadOnlyOrBusyDestinations) {
  auto dir = fstest::TestDir();
  WriteBytes(dir / "src", "new");
  WriteBytes(dir / "ro", "old");
  sfs::permissions(dir / "ro", sfs::perms::owner_read);
  EXPECT_FALSE(CopyFileW(Win(dir / "src").c_str(), Win(dir / "ro").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(ReadBytes(dir / "ro"), "old");

  WriteBytes(dir / "busy", "old");
  // The holder shares reading only. Replacing the contents would need write access, so the copy is
  // refused even though the holder never writes.
  ScopedHandle holder(CreateFileW(Win(dir / "busy").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  0, nullptr));
  ASSERT_TRUE(holder.valid());
  EXPECT_FALSE(CopyFileW(Win(dir / "src").c_str(), Win(dir / "busy").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(ReadBytes(dir / "busy"), "old");

  // A source whose holder denies reading cannot be copied.
  ScopedHandle exclusive(CreateFileW(Win(dir / "src").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(exclusive.valid());
  EXPECT_FALSE(CopyFileW(Win(dir / "src").c_str(), Win(dir / "other").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // The source is refused before a destination appears, so no empty "other" is left behind.
  EXPECT_FALSE(sfs::exists(dir / "other"));
}

}  // namespace
