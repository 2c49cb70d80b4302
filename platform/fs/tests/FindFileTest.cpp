#include <gtest/gtest.h>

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
  EXPECT_EQ(List(base + L"\\*"), (std::vector<std::wstring>{L".", L"..", L"README", L"Sub", L"a.mp3", L"b.flac"}));
  EXPECT_EQ(List(base + L"\\*.*").size(), 6u);
  EXPECT_EQ(List(base + L"\\*.flac"), (std::vector<std::wstring>{L"b.flac"}));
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

TEST(FindFile, ReportsWhatIsMissing) {
  auto dir = fstest::TestDir();
  DWORD error = 0;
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
  EXPECT_EQ(set.count(L"tmp"), 1u);
}

}  // namespace
