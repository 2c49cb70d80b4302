/*
 * Exercises the Win32 file calls of fileapi.h against real files on a POSIX file system: opening,
 * reading, writing, seeking, attributes, times, handle lifetime and wrapped descriptors. A typical
 * test takes a folder from TestDir, turns a native path into a Windows one with Win, acts through
 * a handle, then looks at the disk with ReadBytes or std::filesystem, so the result is confirmed
 * by a second route. The thread's last error is shared state between calls, so GetLastError is
 * read right after the call it belongs to, before another one can replace it.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/fs/fileapi.h"
#include "platform/fs/tests/FsTestSupport.h"

namespace {

using fstest::ReadBytes;
using fstest::ScopedHandle;
using fstest::Win;
using fstest::WriteBytes;

// Sharing everything lets one test hold two handles on the same file, as AccessIsCheckedPerHandle
// does with its reader and writer. Tests that need a narrower share mode call CreateFileW
// themselves.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Returns a raw handle that the caller must close, either through ScopedHandle or with
// CloseHandle. The flags argument carries attributes such as FILE_ATTRIBUTE_READONLY as well as
// FILE_FLAG_ values, since CreateFileW takes both in one parameter.
HANDLE Open(const std::filesystem::path& path, DWORD access, DWORD disposition, DWORD flags = 0) {
  return CreateFileW(Win(path).c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
}

// One row of the disposition table. A null contents means the file must not exist afterwards,
// while an empty string means it must exist with no bytes in it.
struct DispositionCase {
  const char* name;
  DWORD disposition;
  bool exists;
  bool succeeds;
  DWORD lastError;       // on failure, or after a success
  const char* contents;  // on disk afterwards
};

// Pairs the dispositions with a free and a taken name, plus one value outside the valid set.
// CREATE_ALWAYS and OPEN_ALWAYS succeed on a taken name yet still report ERROR_ALREADY_EXISTS,
// which is how a caller learns that the file was there before.
TEST(CreateFileTest, DispositionsFollowTheDocumentedTable) {
  const DispositionCase cases[] = {
      {"create-new-free", CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {"create-new-taken", CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {"create-always-free", CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {"create-always-taken", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {"open-existing-free", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"open-existing-taken", OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {"open-always-free", OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {"open-always-taken", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {"truncate-free", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"truncate-taken", TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
      {"bad-disposition", 9, true, false, ERROR_INVALID_PARAMETER, "old"},
  };
  auto dir = fstest::TestDir();
  for (const auto& c : cases) {
    // Each row has its own file name, so what one case leaves on disk cannot change the next.
    auto path = dir / c.name;
    if (c.exists) WriteBytes(path, "old");
    // The odd starting value proves that a successful open writes the last error too. In
    // create-new-free, a call that left it alone would show 12345 instead of ERROR_SUCCESS.
    SetLastError(12345);
    ScopedHandle h(Open(path, GENERIC_READ | GENERIC_WRITE, c.disposition));
    EXPECT_EQ(h.valid(), c.succeeds) << c.name;
    EXPECT_EQ(GetLastError(), c.lastError) << c.name;
    // Closes the handle only after the error has been read, and before the disk is inspected.
    h.reset();
    if (c.contents) EXPECT_EQ(ReadBytes(path), c.contents) << c.name;
    else EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
  }
}

TEST(CreateFileTest, ReportsMissingFoldersAndFolderOpens) {
  auto dir = fstest::TestDir();
  SetLastError(0);
  // A missing parent folder gives ERROR_PATH_NOT_FOUND, distinct from the ERROR_FILE_NOT_FOUND of
  // a missing last component. CREATE_ALWAYS below gets the same answer, because it creates files
  // but not the folders leading to them.
  EXPECT_EQ(Open(dir / "nowhere" / "x.bin", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(Open(dir / "nowhere" / "x.bin", GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // A folder opens only with backup semantics.
  EXPECT_EQ(Open(dir, GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ScopedHandle folder(Open(dir, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  EXPECT_TRUE(folder.valid());
  // TRUNCATE_EXISTING needs write access; OVERLAPPED handles are not offered.
  WriteBytes(dir / "f", "data");
  EXPECT_EQ(Open(dir / "f", GENERIC_READ, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Open(dir / "f", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OVERLAPPED), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  // The refused TRUNCATE_EXISTING must fail before touching the file, so all four bytes are still
  // there.
  EXPECT_EQ(ReadBytes(dir / "f"), "data");
}

TEST(CreateFileTest, ReadOnlyFilesRefuseWriters) {
  auto dir = fstest::TestDir();
  auto path = dir / "ro.txt";
  // The handle that creates a read-only file may still write it.
  ScopedHandle creator(Open(path, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(creator.valid());
  DWORD done;
  EXPECT_TRUE(WriteFile(creator.get(), "v1", 2, &done, nullptr));
  // Closing the creator gives up the only handle with write access; from here on the read-only
  // attribute decides, and new writers are turned away.
  creator.reset();
  EXPECT_NE(GetFileAttributesW(Win(path).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  // CREATE_ALWAYS matters most here, since it would empty the file if the attribute were checked
  // too late. The "v1" read at the end shows that it did not.
  for (DWORD disposition : {OPEN_EXISTING, CREATE_ALWAYS, OPEN_ALWAYS}) {
    EXPECT_EQ(Open(path, GENERIC_WRITE, disposition), INVALID_HANDLE_VALUE) << disposition;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << disposition;
  }
  ScopedHandle reader(Open(path, GENERIC_READ, OPEN_EXISTING));
  EXPECT_TRUE(reader.valid());
  EXPECT_EQ(ReadBytes(path), "v1");
}

TEST(ReadWrite, BytesAndPositions) {
  auto dir = fstest::TestDir();
  auto path = dir / "data.bin";
  ScopedHandle h(Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
  ASSERT_TRUE(h.valid());
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(h.get(), "0123456789", 10, &done, nullptr));
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(SetFilePointer(h.get(), 2, nullptr, FILE_BEGIN), 2u);
  char buf[16] = {};
  ASSERT_TRUE(ReadFile(h.get(), buf, 3, &done, nullptr));
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(std::string(buf, 3), "234");
  // The read of three bytes from 2 left the pointer at 5, so moving back two gives 3. Writing "xy"
  // there replaces "34" and makes the file "012xy56789".
  EXPECT_EQ(SetFilePointer(h.get(), -2, nullptr, FILE_CURRENT), 3u);
  ASSERT_TRUE(WriteFile(h.get(), "xy", 2, &done, nullptr));
  // One before the end of ten bytes is 9, so the next read asks for 16 bytes and gets one, and the
  // read after that gets none.
  EXPECT_EQ(SetFilePointer(h.get(), -1, nullptr, FILE_END), 9u);
  // Reading at the end succeeds with zero bytes.
  ASSERT_TRUE(ReadFile(h.get(), buf, 16, &done, nullptr));
  EXPECT_EQ(done, 1u);
  ASSERT_TRUE(ReadFile(h.get(), buf, 16, &done, nullptr));
  EXPECT_EQ(done, 0u);
  // Truncate at the pointer, then grow past the end.
  LARGE_INTEGER to, now;
  to.QuadPart = 5;
  ASSERT_TRUE(SetFilePointerEx(h.get(), to, &now, FILE_BEGIN));
  EXPECT_EQ(now.QuadPart, 5);
  // The cut falls at the current pointer, not at a size passed in: with the pointer at 5 only
  // "012xy" remains.
  ASSERT_TRUE(SetEndOfFile(h.get()));
  EXPECT_TRUE(FlushFileBuffers(h.get()));
  EXPECT_EQ(ReadBytes(path), "012xy");
  // Position 8 lies three bytes past the end at 5. Moving there changes nothing on disk; the write
  // of "!" then fills 5 to 7 with zeros and brings the size to 9.
  to.QuadPart = 8;
  ASSERT_TRUE(SetFilePointerEx(h.get(), to, nullptr, FILE_BEGIN));
  ASSERT_TRUE(WriteFile(h.get(), "!", 1, &done, nullptr));
  // The length of 9 has to be given, because building the string from the literal alone would stop
  // at the first zero byte.
  EXPECT_EQ(ReadBytes(path), std::string("012xy\0\0\0!", 9));
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(h.get(), &size));
  EXPECT_EQ(size.QuadPart, 9);
  // Starts nonzero so the check below proves that GetFileSize stores the high half even when it is
  // zero.
  DWORD high = 77;
  EXPECT_EQ(GetFileSize(h.get(), &high), 9u);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(GetFileType(h.get()), static_cast<DWORD>(FILE_TYPE_DISK));
}

TEST(ReadWrite, PointerErrorsAndLargeOffsets) {
  auto dir = fstest::TestDir();
  ScopedHandle h(Open(dir / "p.bin", GENERIC_READ | GENERIC_WRITE, CREATE_NEW));
  ASSERT_TRUE(h.valid());
  EXPECT_EQ(SetFilePointer(h.get(), -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  EXPECT_EQ(SetFilePointer(h.get(), 0, nullptr, 7), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // 4 GiB + 16 through the high half, and a success whose low half is all ones.
  LONG high = 1;
  // The high half is read as input and overwritten with the result: 1 * 2^32 + 16 goes in, and the
  // same position comes back split as 16 and 1.
  EXPECT_EQ(SetFilePointer(h.get(), 16, &high, FILE_BEGIN), 16u);
  EXPECT_EQ(high, 1);
  high = 0;
  // With a high half supplied, -1 is only the low 32 bits, so this is the position 4294967295 and
  // not a backward move. The return value equals INVALID_SET_FILE_POINTER, so the last error is
  // the only sign that the call succeeded.
  EXPECT_EQ(SetFilePointer(h.get(), -1, &high, FILE_BEGIN), 0xFFFFFFFFu);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(high, 0);
  LARGE_INTEGER where;
  LARGE_INTEGER zero{};
  // A move of zero from the current position is the way to ask where the pointer is.
  ASSERT_TRUE(SetFilePointerEx(h.get(), zero, &where, FILE_CURRENT));
  EXPECT_EQ(where.QuadPart, 0xFFFFFFFFLL);
  // Without a high half the new position must fit in 32 bits.
  EXPECT_EQ(SetFilePointer(h.get(), 1, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // A sparse file past 4 GiB reports its size in both halves.
  where.QuadPart = (1LL << 32) + 16;
  ASSERT_TRUE(SetFilePointerEx(h.get(), where, nullptr, FILE_BEGIN));
  // Extends the file to 4294967312 bytes without writing any data. That splits into a high half of
  // 1 and a low half of 16, which the handle query and the path query below must both report.
  ASSERT_TRUE(SetEndOfFile(h.get()));
  DWORD sizeHigh = 0;
  EXPECT_EQ(GetFileSize(h.get(), &sizeHigh), 16u);
  EXPECT_EQ(sizeHigh, 1u);
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(Win(dir / "p.bin").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeHigh, 1u);
  EXPECT_EQ(data.nFileSizeLow, 16u);
}

TEST(ReadWrite, AccessIsCheckedPerHandle) {
  auto dir = fstest::TestDir();
  WriteBytes(dir / "r.bin", "abc");
  ScopedHandle reader(Open(dir / "r.bin", GENERIC_READ, OPEN_EXISTING));
  // Seeded with 99 to show that a refused write still sets the count to 0.
  DWORD done = 99;
  EXPECT_FALSE(WriteFile(reader.get(), "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(SetEndOfFile(reader.get()));
  // Opened while the reader is still alive, so the two handles differ in access on the same file:
  // the first may not write and the second may not read.
  ScopedHandle writer(Open(dir / "r.bin", GENERIC_WRITE, OPEN_EXISTING));
  char c;
  EXPECT_FALSE(ReadFile(writer.get(), &c, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // An OVERLAPPED is refused per call as well, even on a handle that was opened without
  // FILE_FLAG_OVERLAPPED.
  OVERLAPPED ov{};
  EXPECT_FALSE(ReadFile(reader.get(), &c, 1, &done, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, &c, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(ReadBytes(dir / "r.bin"), "abc");
}

TEST(ReadWrite, AppendOnlyWritesLandAtTheEnd) {
  auto dir = fstest::TestDir();
  WriteBytes(dir / "log.txt", "one\n");
  ScopedHandle h(Open(dir / "log.txt", FILE_APPEND_DATA, OPEN_ALWAYS));
  ASSERT_TRUE(h.valid());
  // Must come before the next file call, because it is the successful OPEN_ALWAYS that left this
  // value.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // The rewind must not affect an append-only handle. If the pointer were honoured, the four bytes
  // of "two\n" would replace "one\n" exactly and the file would hold one line.
  SetFilePointer(h.get(), 0, nullptr, FILE_BEGIN);
  DWORD done;
  ASSERT_TRUE(WriteFile(h.get(), "two\n", 4, &done, nullptr));
  EXPECT_EQ(ReadBytes(dir / "log.txt"), "one\ntwo\n");
}

TEST(CreateFileTest, DeleteOnCloseRemovesTheFile) {
  auto dir = fstest::TestDir();
  auto path = dir / "scratch.tmp";
  // A raw handle is used because the close is the step under test: the file is visible until
  // CloseHandle and gone right after it.
  HANDLE h = CreateFileW(Win(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(FileTimes, ConvertToTicksSince1601) {
  auto dir = fstest::TestDir();
  auto path = dir / "t.bin";
  WriteBytes(path, "x");
  // 2001-09-09 01:46:40 UTC, Unix time 1e9.
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 5000000}};
  // The first entry sets the access time and the second the write time, so the two differ by 5 ms
  // and a mix-up would show.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  ScopedHandle h(Open(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING));
  ASSERT_TRUE(h.valid());
  FILETIME access, write;
  ASSERT_TRUE(GetFileTime(h.get(), nullptr, &access, &write));
  // Shifts Unix seconds to the 1601 epoch, then scales to ticks of 100 ns. The extra 5000000 ns on
  // the write time are 50000 such ticks.
  ULONGLONG expected = (1000000000ULL + 11644473600ULL) * 10000000ULL;
  // The cast comes before the shift because shifting a 32-bit value by 32 is undefined.
  auto ticks = [](const FILETIME& ft) { return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; };
  EXPECT_EQ(ticks(access), expected);
  EXPECT_EQ(ticks(write), expected + 50000);
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(Win(path).c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(ticks(data.ftLastWriteTime), expected + 50000);
  EXPECT_EQ(data.nFileSizeLow, 1u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  // GetFileExMaxInfoLevel only marks the end of the enumeration, so it is refused as a level.
  EXPECT_FALSE(GetFileAttributesExW(Win(path).c_str(), GetFileExMaxInfoLevel, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Attributes, ReflectTheFileSystem) {
  auto dir = fstest::TestDir();
  WriteBytes(dir / "plain.txt", "x");
  WriteBytes(dir / ".hidden", "x");
  std::filesystem::create_directory(dir / "sub");
  EXPECT_EQ(GetFileAttributesW(Win(dir / "plain.txt").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  // Hidden comes from the leading dot of the name, not from a stored attribute.
  EXPECT_EQ(GetFileAttributesW(Win(dir / ".hidden").c_str()),
            static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetFileAttributesW(Win(dir / "sub").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW(Win(dir / "none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(Win(dir / "none" / "x").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  auto plain = Win(dir / "plain.txt");
  ASSERT_TRUE(SetFileAttributesW(plain.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(plain.c_str()) & FILE_ATTRIBUTE_READONLY, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  // FILE_ATTRIBUTE_READONLY is kept as the missing owner write permission, so setting it here must
  // clear that bit on disk.
  EXPECT_EQ(std::filesystem::status(dir / "plain.txt").permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::none);
  ASSERT_TRUE(SetFileAttributesW(plain.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(plain.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  // A name without a leading dot cannot be made hidden, and the call says so instead of ignoring
  // the request. Asking the same of ".hidden" succeeds because it already holds.
  EXPECT_FALSE(SetFileAttributesW(plain.c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_TRUE(SetFileAttributesW(Win(dir / ".hidden").c_str(), FILE_ATTRIBUTE_HIDDEN));
}

TEST(Handles, CloseHandleAndWrappedDescriptors) {
  auto dir = fstest::TestDir();
  HANDLE h = Open(dir / "c.bin", GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(h));
  DWORD done;
  // Uses the closed value on purpose: a stale handle must be recognised and refused.
  EXPECT_FALSE(WriteFile(h, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetFileType(h), static_cast<DWORD>(FILE_TYPE_UNKNOWN));

  // Drive Z: stands for the root of the file system, so this opens /dev/null, a character device.
  ScopedHandle null(CreateFileW(L"Z:\\dev\\null", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(null.valid());
  EXPECT_EQ(GetFileType(null.get()), static_cast<DWORD>(FILE_TYPE_CHAR));

  // A duplicated handle keeps the file open after the first one closes.
  HANDLE original = Open(dir / "dup.bin", GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(original, INVALID_HANDLE_VALUE);
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  EXPECT_TRUE(CloseHandle(original));
  ASSERT_TRUE(WriteFile(copy, "kept", 4, &done, nullptr));
  EXPECT_EQ(ReadBytes(dir / "dup.bin"), "kept");
  EXPECT_TRUE(CloseHandle(copy));
  // Deletion waits for the last duplicate: the file was still readable after the original closed,
  // and goes only with the copy.
  EXPECT_FALSE(std::filesystem::exists(dir / "dup.bin"));

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The ScopedHandles take over both pipe ends here; the test does not close the descriptors
  // itself.
  ScopedHandle readEnd(qmv::platform::WrapDescriptor(fds[0], GENERIC_READ));
  ScopedHandle writeEnd(qmv::platform::WrapDescriptor(fds[1], GENERIC_WRITE));
  EXPECT_EQ(GetFileType(readEnd.get()), static_cast<DWORD>(FILE_TYPE_PIPE));
  ASSERT_TRUE(WriteFile(writeEnd.get(), "ping", 4, &done, nullptr));
  char buf[16];
  // Asks for 16 bytes while only 4 are waiting and the write end is still open. The read must
  // return with what is there, since waiting for a full buffer would hang.
  ASSERT_TRUE(ReadFile(readEnd.get(), buf, sizeof(buf), &done, nullptr));
  EXPECT_EQ(std::string(buf, done), "ping");
}

}  // namespace
