#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fs/fileapi.h"
#include "platform/fs/tests/FsTestSupport.h"

namespace {

using fstest::ReadBytes;
using fstest::ScopedHandle;
using fstest::Win;
using fstest::WriteBytes;

constexpr DWORD R = FILE_SHARE_READ;
constexpr DWORD W = FILE_SHARE_WRITE;
constexpr DWORD D = FILE_SHARE_DELETE;
constexpr DWORD GR = GENERIC_READ;
constexpr DWORD GW = GENERIC_WRITE;

struct ShareCase {
  DWORD firstAccess, firstShare;
  DWORD secondAccess, secondShare;
  bool secondOpens;
};

// The documented rule: a later open fails when it asks for an access that an
// earlier open does not share, or refuses to share an access an earlier open
// holds. Opens with attribute access only take no part.
const ShareCase kMatrix[] = {
    {GR, R, GR, R, true},
    {GR, R, GW, R | W, false},           // a reader that denies writers
    {GR, R | W, GW, R | W, true},
    {GW, 0, GR, R | W | D, false},       // an exclusive writer refuses everyone
    {GW, 0, GW, R | W | D, false},
    {GR, R | W, GR, R, true},            // denies writing, and nobody writes
    {GW, R | W, GR, R, false},           // denies writing, but somebody writes
    {GR | GW, R, GR, R, false},
    {GR | GW, R | W, GR | GW, R | W, true},
    {FILE_READ_ATTRIBUTES, 0, GR, 0, true},
    {GR, 0, FILE_READ_ATTRIBUTES, 0, true},
    {GR, R | W, DELETE, R | W | D, false},  // delete needs FILE_SHARE_DELETE
    {GR, R | W | D, DELETE, R | W | D, true},
    {GW, R | W, FILE_APPEND_DATA, R | W, true},
    {FILE_APPEND_DATA, R, GW, R | W, false},
    {GR, R, GR, 0, false},                 // would deny the reader already there
};

HANDLE OpenShared(const std::filesystem::path& path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) {
  return CreateFileW(Win(path).c_str(), access, share, nullptr, disposition, 0, nullptr);
}

// Runs `body` in a child process and returns its exit status.
template <class F>
int InChild(F body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The second open of each row: 0 when it opened, 1 for a sharing violation,
// 2 for any other failure.
int SecondOpen(const std::filesystem::path& path, const ShareCase& c) {
  HANDLE h = OpenShared(path, c.secondAccess, c.secondShare);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return 0;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION ? 1 : 2;
}

TEST(ShareModes, MatrixWithinAndAcrossProcesses) {
  auto dir = fstest::TestDir();
  auto path = dir / "shared.bin";
  WriteBytes(path, "payload");
  for (bool acrossProcesses : {false, true}) {
    int row = 0;
    for (const auto& c : kMatrix) {
      ScopedHandle first(OpenShared(path, c.firstAccess, c.firstShare));
      ASSERT_TRUE(first.valid()) << "row " << row;
      int result = acrossProcesses ? InChild([&] { return SecondOpen(path, c); }) : SecondOpen(path, c);
      EXPECT_EQ(result, c.secondOpens ? 0 : 1) << "row " << row << (acrossProcesses ? " across" : " within");
      ++row;
    }
  }
  // Every lock went with its handle: an exclusive open works again.
  ScopedHandle again(OpenShared(path, GR | GW, 0));
  EXPECT_TRUE(again.valid());
}

TEST(ShareModes, ChildHoldsTheFileExclusively) {
  auto dir = fstest::TestDir();
  auto path = dir / "held.bin";
  WriteBytes(path, "keep me");
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t pid = fork();
  if (pid == 0) {
    HANDLE h = OpenShared(path, GR | GW, 0);
    char c = h != INVALID_HANDLE_VALUE ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  // Neither a reader nor a truncating writer gets in, and the contents survive
  // the refused CREATE_ALWAYS.
  EXPECT_EQ(OpenShared(path, GR, R | W | D), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(OpenShared(path, GW, R | W | D, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(ReadBytes(path), "keep me");
  c = 'x';
  ASSERT_EQ(write(release[1], &c, 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  ScopedHandle after(OpenShared(path, GR, R));
  EXPECT_TRUE(after.valid());
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

TEST(ShareModes, NamedOperationsRespectDeleteSharing) {
  auto dir = fstest::TestDir();
  auto path = dir / "busy.bin";
  WriteBytes(path, "x");
  {
    ScopedHandle reader(OpenShared(path, GR, R | W));
    EXPECT_FALSE(DeleteFileW(Win(path).c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileExW(Win(path).c_str(), Win(dir / "moved.bin").c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  {
    ScopedHandle reader(OpenShared(path, GR, R | W | D));
    EXPECT_TRUE(DeleteFileW(Win(path).c_str()));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ShareModes, AnsiNamesOpenTheSameFileUnderTheSameRules) {
  auto dir = fstest::TestDir();
  auto path = dir / "s\xC3\xA9" "ance.bin";  // UTF-8, the ANSI code page here
  WriteBytes(path, "xyz");
  const std::string name = path.string();
  ScopedHandle writer(OpenShared(path, GW, R | W));
  HANDLE denied = CreateFileA(name.c_str(), GR, R, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(denied, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  ScopedHandle reader(CreateFileA(name.c_str(), GR, R | W, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_NE(reader.get(), INVALID_HANDLE_VALUE);
  char data[3] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(reader.get(), data, 3, &read, nullptr));
  EXPECT_EQ(std::string(data, read), "xyz");
}

}  // namespace
