// Directory change notifications: the records ReadDirectoryChangesW writes
// for files created, renamed, changed and deleted, in order, waiting,
// through an event or a completion routine, in a folder tree, and how reads
// end when cancelled, closed or overrun.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fs/dirwatch.h"
#include "platform/fs/tests/FsTestSupport.h"
#include "platform/threads/synchapi.h"

namespace {

using fstest::ScopedHandle;
using fstest::Win;
namespace fs = std::filesystem;

// Generous bound for a change to be noticed; reaching it is a failure.
constexpr DWORD kPatience = 30000;

using Changes = std::vector<std::pair<DWORD, std::wstring>>;

// Follows the chain of variable-length records from the start of the buffer and copies out each
// action and name. Zero bytes give an empty list without looking at the buffer, whose old contents
// may still be there. The buffer is made of DWORDs so that the records are aligned.
Changes Parse(const std::vector<DWORD>& buffer, DWORD bytes) {
  Changes changes;
  const auto* base = reinterpret_cast<const std::uint8_t*>(buffer.data());
  for (DWORD at = 0; bytes > 0;) {
    const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + at);
    EXPECT_LE(at + offsetof(FILE_NOTIFY_INFORMATION, FileName) + record->FileNameLength, bytes);
    // FileNameLength counts bytes and the name has no terminator, so the length must be converted:
    // "a.txt" is 10 bytes and 5 characters.
    changes.emplace_back(record->Action, std::wstring(record->FileName, record->FileNameLength / sizeof(WCHAR)));
    // A zero offset marks the last record; following it would read the same record forever.
    if (record->NextEntryOffset == 0) break;
    EXPECT_EQ(record->NextEntryOffset % 4, 0u);
    at += record->NextEntryOffset;
  }
  return changes;
}

// Backup semantics are what let CreateFileW open a directory, and FILE_LIST_DIRECTORY is the
// access a change read needs. Sharing everything leaves the tests free to rename and delete while
// the handle is open. The caller owns the result and must check it against INVALID_HANDLE_VALUE.
HANDLE OpenFolder(const fs::path& folder, bool overlapped) {
  return CreateFileW(Win(folder).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (overlapped ? FILE_FLAG_OVERLAPPED : 0),
                     nullptr);
}

// Asynchronous reads on one folder handle with an event, gathering the
// records until `count` have come.
class EventReader {
 public:
  // The first read is issued here, so a test must construct the reader before making the changes
  // it expects. The folder handle is borrowed and has to outlive the reader; declaring the reader
  // after its ScopedHandle ensures that.
  EventReader(HANDLE folder, BOOL subtree, DWORD filter) : m_folder(folder), m_subtree(subtree), m_filter(filter) {
    // A manual-reset event, initially unsignalled. Collect does not reset it, since starting the
    // next read does.
    m_overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Issue();
  }
  ~EventReader() {
    if (m_pending) CancelIoEx(m_folder, &m_overlapped);
    CloseHandle(m_overlapped.hEvent);
  }
  void Issue() {
    // The size is passed in bytes while the vector counts DWORDs: 1024 elements make 4096 bytes.
    // If this assertion fails, Issue returns at once and m_pending keeps its value.
    ASSERT_TRUE(ReadDirectoryChangesW(m_folder, m_buffer.data(), static_cast<DWORD>(m_buffer.size() * 4), m_subtree,
                                      m_filter, nullptr, &m_overlapped, nullptr));
    // Success here means only that the read was queued; its records come later through the event.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    m_pending = true;
  }
  // Until `count` records have come, or one for `last`.
  Changes Collect(std::size_t count, const std::wstring& last = L"") {
    Changes all;
    // With an empty `last` the loop runs on the count. Otherwise the count is ignored and the loop
    // ends when the final record of a batch names `last`, so that name must belong to the test's
    // final change. Whole batches are appended, so more than `count` records can be returned.
    while (last.empty() ? all.size() < count : all.empty() || all.back().second != last) {
      if (WaitForSingleObject(m_overlapped.hEvent, kPatience) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "only " << all.size() << " of " << count << " changes came";
        // After a timeout the records gathered so far are returned, so the caller's comparison
        // shows what was missing. The result can be empty.
        break;
      }
      DWORD bytes = 0;
      EXPECT_TRUE(GetOverlappedResult(m_folder, &m_overlapped, &bytes, FALSE));
      m_pending = false;
      // The records are copied out before Issue, because the next read writes into the same
      // buffer.
      const Changes some = Parse(m_buffer, bytes);
      all.insert(all.end(), some.begin(), some.end());
      // A new read is started even when enough records have come, so one is already waiting when
      // the test makes its next changes or calls Collect again.
      Issue();
    }
    return all;
  }
  OVERLAPPED& Overlapped() { return m_overlapped; }

 private:
  HANDLE m_folder;
  BOOL m_subtree;
  DWORD m_filter;
  OVERLAPPED m_overlapped{};
  // DWORD elements give the buffer the 4-byte alignment that change records need.
  std::vector<DWORD> m_buffer = std::vector<DWORD>(1024);
  // True from a successful Issue until Collect has fetched the result; the destructor cancels only
  // in that state.
  bool m_pending = false;
};

TEST(DirWatchTest, CreatedRenamedAndDeletedFilesAreReportedInOrder) {
  const fs::path dir = fstest::TestDir();
  ScopedHandle folder(OpenFolder(dir, true));
  ASSERT_TRUE(folder.valid());
  EventReader reader(folder.get(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  fstest::WriteBytes(dir / "a.txt", "one");
  fs::rename(dir / "a.txt", dir / "b.txt");
  fs::remove(dir / "b.txt");
  fs::create_directory(dir / "folder");  // not a file name: not reported
  // This final file acts as a marker. The folder was created before it, so a wrongly reported
  // folder would take the fifth place and break the comparison.
  fstest::WriteBytes(dir / "last.txt", "");
  // Five records from four reported steps: the rename gives two, one for the old name and one for
  // the new.
  const Changes changes = reader.Collect(5);
  const Changes expected = {{FILE_ACTION_ADDED, L"a.txt"},
                            {FILE_ACTION_RENAMED_OLD_NAME, L"a.txt"},
                            {FILE_ACTION_RENAMED_NEW_NAME, L"b.txt"},
                            {FILE_ACTION_REMOVED, L"b.txt"},
                            {FILE_ACTION_ADDED, L"last.txt"}};
  EXPECT_EQ(changes, expected);
}

TEST(DirWatchTest, WritesAreReportedAsModificationsWithTheLastWriteFilter) {
  const fs::path dir = fstest::TestDir();
  fstest::WriteBytes(dir / "shader.hlsl", "old");
  ScopedHandle folder(OpenFolder(dir, true));
  ASSERT_TRUE(folder.valid());
  EventReader reader(folder.get(), FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE);
  fstest::WriteBytes(dir / "shader.hlsl", "new text");
  fstest::WriteBytes(dir / "end.txt", "x");  // its creation is no write; its text is
  // A rewrite may come as one modification or several.
  Changes changes = reader.Collect(0, L"end.txt");
  // Collect can come back empty after a timeout, and front() and back() need at least one element.
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.front(), std::make_pair(static_cast<DWORD>(FILE_ACTION_MODIFIED), std::wstring(L"shader.hlsl")));
  EXPECT_EQ(changes.back(), std::make_pair(static_cast<DWORD>(FILE_ACTION_MODIFIED), std::wstring(L"end.txt")));
}

TEST(DirWatchTest, ASubtreeWatchReportsNamesBelowTheFolder) {
  const fs::path dir = fstest::TestDir();
  fs::create_directories(dir / "sub" / "deeper");
  // Two handles on the same folder, so that the tree watch and the flat watch are independent and
  // see the same changes.
  ScopedHandle tree(OpenFolder(dir, true)), top(OpenFolder(dir, true));
  ASSERT_TRUE(tree.valid() && top.valid());
  const DWORD names = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;
  EventReader treeReader(tree.get(), TRUE, names), topReader(top.get(), FALSE, names);
  fstest::WriteBytes(dir / "sub" / "deeper" / "x.hlsl", "");
  fs::create_directory(dir / "new");
  // Once the new folder is reported it is watched too.
  EXPECT_EQ(treeReader.Collect(2), (Changes{{FILE_ACTION_ADDED, L"sub\\deeper\\x.hlsl"}, {FILE_ACTION_ADDED, L"new"}}));
  fstest::WriteBytes(dir / "new" / "y.hlsl", "");
  // Renaming a parent changes the path of what lies below it: the file written next must be
  // reported under "moved", though the folder "deeper" was there under "sub" from the start.
  fs::rename(dir / "sub", dir / "moved");
  fstest::WriteBytes(dir / "moved" / "deeper" / "z.hlsl", "");
  EXPECT_EQ(treeReader.Collect(4), (Changes{{FILE_ACTION_ADDED, L"new\\y.hlsl"},
                                            {FILE_ACTION_RENAMED_OLD_NAME, L"sub"},
                                            {FILE_ACTION_RENAMED_NEW_NAME, L"moved"},
                                            {FILE_ACTION_ADDED, L"moved\\deeper\\z.hlsl"}}));
  // The folder alone sees only its own names.
  EXPECT_EQ(topReader.Collect(3), (Changes{{FILE_ACTION_ADDED, L"new"},
                                           {FILE_ACTION_RENAMED_OLD_NAME, L"sub"},
                                           {FILE_ACTION_RENAMED_NEW_NAME, L"moved"}}));
}

TEST(DirWatchTest, AWaitingReadReturnsWithTheChangesAndKeepsWatching) {
  const fs::path dir = fstest::TestDir();
  // Without the overlapped flag the read blocks its caller, so the first one runs on a second
  // thread.
  ScopedHandle folder(OpenFolder(dir, false));
  ASSERT_TRUE(folder.valid());
  std::vector<DWORD> buffer(1024);
  std::atomic<bool> returned{false};
  DWORD bytes = 0;
  BOOL ok = FALSE;
  std::thread reader([&] {
    ok = ReadDirectoryChangesW(folder.get(), buffer.data(), 4096, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, &bytes, nullptr,
                               nullptr);
    returned = true;
  });
  // The read starts watching when it is made: make changes until it sees one.
  HANDLE wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (int i = 0; !returned; ++i) {
    fstest::WriteBytes(dir / ("probe" + std::to_string(i)), "");
    // Nobody signals this event, so the wait is just a pause of 10 ms between probe files.
    WaitForSingleObject(wake, 10);
  }
  // Joining comes before ok, bytes and the buffer are read: these are plain variables written by
  // the other thread.
  reader.join();
  CloseHandle(wake);
  ASSERT_TRUE(ok);
  const Changes first = Parse(buffer, bytes);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front().first, static_cast<DWORD>(FILE_ACTION_ADDED));
  // rfind with position 0 tests for a prefix. The probe's number stays open, since it depends on
  // when the read began watching.
  EXPECT_EQ(first.front().second.rfind(L"probe", 0), 0u);
  // What changes between two reads is kept for the next.
  fs::remove(dir / "probe0");
  fstest::WriteBytes(dir / "after.txt", "");
  Changes later;
  // Additions of further probe files may still be queued ahead of the deletion, so reads go on
  // until the marker file arrives. The deletion must then stand directly before it.
  while (later.empty() || later.back().second != L"after.txt") {
    ASSERT_TRUE(ReadDirectoryChangesW(folder.get(), buffer.data(), 4096, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, &bytes,
                                      nullptr, nullptr));
    const Changes some = Parse(buffer, bytes);
    later.insert(later.end(), some.begin(), some.end());
  }
  // Guards the index below, where size() - 2 would wrap around for a shorter list.
  ASSERT_GE(later.size(), 2u);
  EXPECT_EQ(later[later.size() - 2], std::make_pair(static_cast<DWORD>(FILE_ACTION_REMOVED), std::wstring(L"probe0")));
}

// Holds the arguments of the latest completion call and a running count. It lives in a global
// because the routine's signature has no parameter for a test object.
struct Completion {
  std::atomic<int> calls{0};
  DWORD error = 0;
  DWORD bytes = 0;
  LPOVERLAPPED overlapped = nullptr;
};
Completion g_completion;

VOID WINAPI Completed(DWORD error, DWORD bytes, LPOVERLAPPED overlapped) {
  g_completion.error = error;
  g_completion.bytes = bytes;
  g_completion.overlapped = overlapped;
  // Counted last, after the arguments have been stored.
  ++g_completion.calls;
}

TEST(DirWatchTest, ACompletionRoutineRunsOnTheReadingThreadInAnAlertableWait) {
  const fs::path dir = fstest::TestDir();
  ScopedHandle folder(OpenFolder(dir, true));
  ASSERT_TRUE(folder.valid());
  std::vector<DWORD> buffer(1024);
  OVERLAPPED overlapped{};
  int owner = 0;
  // With a completion routine the system leaves hEvent alone, so it can carry any pointer. The
  // check after completion confirms that it is unchanged.
  overlapped.hEvent = reinterpret_cast<HANDLE>(&owner);  // the caller's own, with a routine
  g_completion.calls = 0;
  ASSERT_TRUE(ReadDirectoryChangesW(folder.get(), buffer.data(), 4096, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, nullptr,
                                    &overlapped, &Completed));
  DWORD bytes = 0;
  // Asked without waiting and before any change, the read must report itself as incomplete.
  EXPECT_FALSE(GetOverlappedResult(folder.get(), &overlapped, &bytes, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  fstest::WriteBytes(dir / "changed.hlsl", "");
  // The alertable sleep is where the routine gets to run, on this thread. It returns
  // WAIT_IO_COMPLETION instead of sleeping out the full time.
  EXPECT_EQ(SleepEx(kPatience, TRUE), static_cast<DWORD>(WAIT_IO_COMPLETION));
  ASSERT_EQ(g_completion.calls, 1);
  EXPECT_EQ(g_completion.error, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(g_completion.overlapped, &overlapped);
  EXPECT_EQ(overlapped.hEvent, reinterpret_cast<HANDLE>(&owner));
  ASSERT_TRUE(GetOverlappedResult(folder.get(), &overlapped, &bytes, FALSE));
  EXPECT_EQ(bytes, g_completion.bytes);
  EXPECT_EQ(Parse(buffer, bytes), (Changes{{FILE_ACTION_ADDED, L"changed.hlsl"}}));

  // A cancelled read ends with ERROR_OPERATION_ABORTED, also through the routine.
  ASSERT_TRUE(ReadDirectoryChangesW(folder.get(), buffer.data(), 4096, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, nullptr,
                                    &overlapped, &Completed));
  EXPECT_TRUE(CancelIo(folder.get()));
  // Cancelling does not call the routine directly; another alertable wait is needed to deliver it.
  // The count then reaches 2 because it is not reset between the two reads.
  EXPECT_EQ(SleepEx(kPatience, TRUE), static_cast<DWORD>(WAIT_IO_COMPLETION));
  EXPECT_EQ(g_completion.calls, 2);
  EXPECT_EQ(g_completion.error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  // Waiting is allowed here because the read has already ended, so the call returns its error at
  // once.
  EXPECT_FALSE(GetOverlappedResult(folder.get(), &overlapped, &bytes, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  // No read is left on this OVERLAPPED, so there is nothing to cancel.
  EXPECT_FALSE(CancelIoEx(folder.get(), &overlapped));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
}

TEST(DirWatchTest, ClosingTheFolderEndsItsPendingRead) {
  const fs::path dir = fstest::TestDir();
  // A raw handle, not a ScopedHandle, because closing it is the step under test.
  HANDLE folder = OpenFolder(dir, true);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  std::vector<DWORD> buffer(256);
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(ReadDirectoryChangesW(folder, buffer.data(), 1024, TRUE, FILE_NOTIFY_CHANGE_FILE_NAME, nullptr,
                                    &overlapped, nullptr));
  ASSERT_TRUE(CloseHandle(folder));
  ASSERT_EQ(WaitForSingleObject(overlapped.hEvent, kPatience), static_cast<DWORD>(WAIT_OBJECT_0));
  // The OVERLAPPED is inspected directly, since the folder handle that GetOverlappedResult would
  // take is closed. A non-zero Internal is a status other than plain success, and InternalHigh is
  // the number of bytes delivered.
  EXPECT_NE(overlapped.Internal, 0u);
  EXPECT_EQ(overlapped.InternalHigh, 0u);
  CloseHandle(overlapped.hEvent);
}

TEST(DirWatchTest, ChangesBeyondTheBufferAskForTheFolderToBeReadAgain) {
  const fs::path dir = fstest::TestDir();
  ScopedHandle folder(OpenFolder(dir, true));
  ASSERT_TRUE(folder.valid());
  std::vector<DWORD> buffer(256);
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Room for one record with a short name only.
  ASSERT_TRUE(ReadDirectoryChangesW(folder.get(), buffer.data(), 24, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, nullptr,
                                    &overlapped, nullptr));
  // The record needs 12 bytes ahead of the name and 56 for its 28 characters, 68 in all, against
  // the 24 offered.
  fstest::WriteBytes(dir / "a-rather-long-file-name.hlsl", "");
  ASSERT_EQ(WaitForSingleObject(overlapped.hEvent, kPatience), static_cast<DWORD>(WAIT_OBJECT_0));
  // Starts at a non-zero value so that the zero checked below must have been stored by the call.
  DWORD bytes = 99;
  EXPECT_TRUE(GetOverlappedResult(folder.get(), &overlapped, &bytes, FALSE));
  // An overrun counts as a success with no data: the call returns TRUE, and only the last error
  // and the zero byte count tell the caller to list the folder afresh.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOTIFY_ENUM_DIR));
  EXPECT_EQ(bytes, 0u);
  CloseHandle(overlapped.hEvent);
}

TEST(DirWatchTest, WhatCannotBeWatchedIsRefused) {
  const fs::path dir = fstest::TestDir();
  fstest::WriteBytes(dir / "file.txt", "x");
  std::vector<DWORD> buffer(64);
  DWORD bytes = 0;
  // Opened with the same backup flag as a folder, so the refusal below is due to the handle being
  // a file.
  ScopedHandle file(CreateFileW(Win(dir / "file.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(file.valid());
  EXPECT_FALSE(ReadDirectoryChangesW(file.get(), buffer.data(), 256, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, &bytes,
                                     nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Files are not opened for asynchronous I/O.
  EXPECT_EQ(CreateFileW(Win(dir / "file.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  ScopedHandle folder(OpenFolder(dir, true));
  ASSERT_TRUE(folder.valid());
  OVERLAPPED overlapped{};
  // A filter of 0 selects no kind of change, and is refused even though the handle and OVERLAPPED
  // are valid.
  EXPECT_FALSE(ReadDirectoryChangesW(folder.get(), buffer.data(), 256, FALSE, 0, nullptr, &overlapped, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(ReadDirectoryChangesW(folder.get(), buffer.data(), 256, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, &bytes,
                                     nullptr, nullptr));  // asynchronous handle without an OVERLAPPED
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(ReadDirectoryChangesW(nullptr, buffer.data(), 256, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, &bytes, nullptr,
                                     nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
