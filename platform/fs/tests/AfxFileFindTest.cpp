/*
 * Tests CFileFind on real folders: walking the matches of a pattern, the names and sizes it
 * reports, the dot entries and a search without matches. The loops follow the order the class
 * needs, FindFile first and then FindNextFile before an entry is read.
 */
#include "platform/fs/afxfilefind.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/fs/tests/FsTestSupport.h"

namespace {

using fstest::Win;
using fstest::WriteBytes;

TEST(CFileFindTest, WalksAFolderTheMfcWay) {
  auto dir = fstest::TestDir();
  WriteBytes(dir / "a.flac", "12345");
  WriteBytes(dir / "b.flac", "1");
  WriteBytes(dir / "c.txt", "");
  std::filesystem::create_directory(dir / "Album.flac");

  CFileFind finder;
  BOOL more = finder.FindFile((Win(dir) + L"\\*.flac").c_str());
  ASSERT_TRUE(more);
  EXPECT_EQ(finder.GetRoot(), CString(Win(dir).c_str()));
  std::map<std::wstring, ULONGLONG> files;
  int folders = 0;
  while (more) {
    // The result tells whether another entry follows, not whether this one is valid. The entry is
    // therefore examined after the call even when it returned FALSE, or the last file would be
    // missed.
    more = finder.FindNextFile();
    if (finder.IsDirectory()) {
      ++folders;
      EXPECT_EQ(finder.GetFileTitle(), CString(L"Album"));
      continue;
    }
    files[std::wstring(finder.GetFileName())] = finder.GetLength();
    EXPECT_EQ(finder.GetFilePath(), CString((Win(dir) + L"\\" + std::wstring(finder.GetFileName())).c_str()));
    EXPECT_TRUE(finder.IsArchived());
    EXPECT_FALSE(finder.IsDots());
  }
  EXPECT_EQ(folders, 1);
  EXPECT_EQ(files, (std::map<std::wstring, ULONGLONG>{{L"a.flac", 5}, {L"b.flac", 1}}));
  // The last entry stays readable after FindNextFile said there is no more.
  EXPECT_FALSE(finder.GetFileName().IsEmpty());
  finder.Close();
  EXPECT_TRUE(finder.GetFileName().IsEmpty());
}

TEST(CFileFindTest, DotsAndMisses) {
  auto dir = fstest::TestDir();
  CFileFind finder;
  ASSERT_TRUE(finder.FindFile((Win(dir) + L"\\*").c_str()));
  int dots = 0;
  BOOL more = TRUE;
  while (more) {
    more = finder.FindNextFile();
    dots += finder.IsDots() ? 1 : 0;
  }
  // An empty folder still lists "." and "..", and both count as dots.
  EXPECT_EQ(dots, 2);
  EXPECT_FALSE(finder.FindFile((Win(dir) + L"\\*.none").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(finder.FindNextFile());
}

}  // namespace
