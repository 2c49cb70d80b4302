/*
 * Checks wildcard matching on its own, then folder listings through FindFirstFileW, FindNextFileW
 * and FindClose. The listing tests fill a folder and compare names, attributes, sizes and times
 * with what was put there, mostly through List, which runs a whole search and closes it. A search
 * starts with a first entry already in hand, so the loops use an entry before asking for the next.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cwchar>
#include <map>
#include <set>
#include <vector>

#include "platform/fs/fileapi.h"
#include "platform/fs/findfile.h"
#include "platform/fs/tests/FsTestSupport.h"

namespace {

using fstest::Win;
using fstest::WriteBytes;
using qmv::platform::MatchesWildcard;

struct WildcardCase {
  const wchar_t* pattern;
  const wchar_t* name;
  bool matches;
};

TEST(Wildcards, MatchAsWindowsDoes) {
  const WildcardCase cases[] = {
      {L"*", L"anything.at.all", true},
      {L"*.*", L"noext", true},
      {L"*.*", L"a.b", true},
      {L"*.flac", L"01 Intro.flac", true},
      {L"*.flac", L"a.b.flac", true},
      {L"*.flac", L"song.flac.bak", false},
      {L"*.flac", L"flac", false},
      {L"*.flac", L"Song.FLAC", false},  // names keep their case here
      {L"*.", L"README", true},
      {L"*.", L"notes.txt", false},
      {L"a.*", L"a", true},
      {L"a.*", L"a.txt", true},
      {L"a.*", L"ab", false},
      {L"a?c", L"abc", true},
      {L"a?c", L"ac", false},
      {L"file??", L"file", true},
      {L"file??", L"file1", true},
      {L"file??", L"file12", true},
      {L"file??", L"file123", false},
      {L"track?.mp3", L"track.mp3", true},
      {L"track?.mp3", L"track7.mp3", true},
      {L"track?.mp3", L"track77.mp3", false},
      {L"*a*b*", L"xxaxxbxx", true},
      {L"*a*b*", L"xxbxxaxx", false},
      {L"exact.txt", L"exact.txt", true},
      {L"exact.txt", L"exact.txt2", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << L" vs " << c.name;
}

// Returns names in the order the search gives them. On a failed start it returns an empty list and
// stores the last error if asked; otherwise error is left untouched.
std::vector<std::wstring> List(const std::wstring& pattern, DWORD* error = nullptr) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(pattern.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) *error = GetLastError();
    return names;
  }
  do names.push_back(data.cFileName);
  while (FindNextFileW(h, &data));
  // Tells a normal end from a failure midway, and must be read before FindClose.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(h));
  return names;
}

TEST(FindFile, ListsAFolderWithDotEntries) {
  auto dir = fstest::TestDir();
  WriteBytes(dir / "b.flac", "12345");
  WriteBytes(dir / "a.mp3", "1");
  WriteBytes(dir / "README", "");
  std::filesystem::create_directory(dir / "Sub");
  auto base = Win(dir);
  // The dot entries come first and the rest follow by character value, so capitals sort ahead of
  // small letters: README and Sub before a.mp3.
  EXPECT_EQ(List(base + L"\\*"), (std::vector<std::wstring>{L".", L"..", L"README", L"Sub", L"a.mp3", L"b.flac"}));
  EXPECT_EQ(List(base + L"\\*.*").size(), 6u);
  EXPECT_EQ(List(base + L"\\*.flac"), (std::vector<std::wstring>{L"b.flac"}));
  // A forward slash works as separator too. The pattern keeps names without an extension, which
  // includes the folder and both dot entries.
  EXPECT_EQ(List(base + L"/*."), (std::vector<std::wstring>{L".", L"..", L"README", L"Sub"}));
  EXPECT_EQ(List(base + L"\\b.flac"), (std::vector<std::wstring>{L"b.flac"}));

  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW((base + L"\\b.flac").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(data.cAlternateFileName[0], L'\0');
  FindClose(h);
  h = FindFirstFileW((base + L"\\Sub").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  FindClose(h);
}

// What a listing says of each entry is what a look at that one name says:
// size, write time, hidden dot-files, read-only files, and links marked as
// reparse points (a link whose target is gone is listed as the link).
TEST(FindFile, EachEntryCarriesItsAttributesSizeAndTime) {
  auto dir = fstest::TestDir();
  WriteBytes(dir / "clip.mkv", "12345");
  WriteBytes(dir / ".hidden", "1");
  WriteBytes(dir / "locked.mkv", "123");
  std::filesystem::permissions(dir / "locked.mkv", std::filesystem::perms::owner_read);
  std::filesystem::create_directory(dir / "Sub");
  std::filesystem::create_symlink(dir / "clip.mkv", dir / "link.mkv");
  std::filesystem::create_symlink(dir / "nothing", dir / "gone.mkv");
  std::filesystem::create_directory_symlink(dir / "Sub", dir / "SubLink");
  struct timespec times[2] = {{1577934245, 0}, {1577934245, 0}};  // 2020-01-02 03:04:05 UTC
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "clip.mkv").c_str(), times, 0), 0);
  constexpr ULONGLONG kWritten = (1577934245ULL + 11644473600ULL) * 10000000ULL;
  // Expected values for one name. A link reports its target's size, so link.mkv shows the 5 bytes
  // of clip.mkv, while gone.mkv has no target to measure and shows 0.
  struct Case {
    const wchar_t* name;
    DWORD attributes;
    DWORD size;
  } cases[] = {
      {L"clip.mkv", FILE_ATTRIBUTE_ARCHIVE, 5},
      {L".hidden", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN, 1},
      {L"locked.mkv", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, 3},
      {L"Sub", FILE_ATTRIBUTE_DIRECTORY, 0},
      {L"link.mkv", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT, 5},
      {L"gone.mkv", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT, 0},
      {L"SubLink", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 0},
  };
  // Keyed by name, so the checks do not depend on listing order.
  std::map<std::wstring, WIN32_FIND_DATAW> listed;
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW((Win(dir) + L"\\*").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  do listed[data.cFileName] = data;
  while (FindNextFileW(h, &data));
  FindClose(h);
  // Seven cases and two dot entries make nine.
  EXPECT_EQ(listed.size(), std::size(cases) + 2);  // and "." and ".."
  for (const Case& c : cases) {
    // Narrows the name one character at a time, which is enough because these names are plain
    // ASCII.
    SCOPED_TRACE(std::string(c.name, c.name + std::wcslen(c.name)));
    ASSERT_EQ(listed.count(c.name), 1u);
    WIN32_FIND_DATAW alone;
    // A pattern without wildcards looks up the single name, and its data must agree with the entry
    // from the full listing.
    h = FindFirstFileW((Win(dir) + L"\\" + c.name).c_str(), &alone);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    for (const WIN32_FIND_DATAW* d : {&listed[c.name], &alone}) {
      EXPECT_EQ(d->dwFileAttributes, c.attributes);
      EXPECT_EQ(d->nFileSizeLow, c.size);
      EXPECT_EQ(d->nFileSizeHigh, 0u);
      // The creation time cannot be chosen by the test, so it only has to be filled in.
      EXPECT_NE(d->ftCreationTime.dwHighDateTime, 0u);
    }
  }
  const FILETIME& written = listed[L"clip.mkv"].ftLastWriteTime;
  EXPECT_EQ((static_cast<ULONGLONG>(written.dwHighDateTime) << 32) | written.dwLowDateTime, kWritten);
}

TEST(FindFile, ReportsWhatIsMissing) {
  auto dir = fstest::TestDir();
  DWORD error = 0;
  // An existing folder with no match gives ERROR_FILE_NOT_FOUND, while a missing folder gives
  // ERROR_PATH_NOT_FOUND.
  EXPECT_TRUE(List(Win(dir) + L"\\*.none", &error).empty());
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(List(Win(dir) + L"\\absent\\*", &error).empty());
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(FindNextFileW(nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(FindFile, RootHasNoDotEntries) {
  auto names = List(L"Z:\\*");
  std::set<std::wstring> set(names.begin(), names.end());
  EXPECT_EQ(set.count(L"."), 0u);
  EXPECT_EQ(set.count(L".."), 0u);
  // Guards the two checks above: a failed listing would be empty and satisfy them, so a name
  // expected at the root must also be present.
  EXPECT_EQ(set.count(L"tmp"), 1u);
}

}  // namespace
