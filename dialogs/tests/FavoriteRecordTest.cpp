// Favourite records: elements joined and split at ';', read as records have
// always been written, and an element ending in a backslash reads back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/FavoriteRecord.h"

namespace {

// Copies the CString elements into std::wstring so that gtest can compare and print them. A limit
// of 0 splits at every separator.
std::vector<std::wstring> Split(const wchar_t* text, int limit = 0) {
  std::vector<CString> elements;
  SplitBySemicolon(text, elements, limit);
  std::vector<std::wstring> out;
  for (const auto& e : elements) out.emplace_back(e.GetString());
  return out;
}

TEST(FavoriteRecord, ElementsReadBackAsTheyWereWritten) {
  const std::vector<std::vector<CString>> lists = {
      {L"Name", L"0", L"0", L"D:\\Music\\", L"E:\\Other"},
      {L"a;b", L"c\\;d", L"e\\\\", L"\\\\server\\share\\f.mkv"},
      {L"ends in two\\\\", L"x;"},
      {L"only"},
  };
  for (const auto& list : lists) {
    // Two backslashes at the end of an element are the hard case, since the writer changes
    // backslashes that stand right before a separator and the reader has to undo exactly that.
    const CString text = JoinBySemicolon(list);
    std::vector<CString> back;
    SplitBySemicolon(text, back);
    EXPECT_EQ(back, list) << std::wstring(text.GetString());
  }
}

TEST(FavoriteRecord, WritesBackslashesSinglyExceptBeforeASemicolon) {
  const struct {
    std::vector<CString> elements;
    const wchar_t* text;
  } cases[] = {
      {{L"Film", L"0", L"0", L"\\\\server\\share\\f.mkv"}, L"Film;0;0;\\\\server\\share\\f.mkv"},
      {{L"a;b", L"c"}, L"a\\;b;c"},
      {{L"D:\\Music\\", L"x"}, L"D:\\Music\\\\;x"},
      {{L"ends\\"}, L"ends\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::wstring(JoinBySemicolon(c.elements).GetString()), c.text);
}

// Blanks around an element are trimmed, an empty text gives one empty element and a trailing
// semicolon adds one more. With a limit of 3 the third element takes the rest of the text, so its
// plain semicolons stay, while an escaped one still loses its backslash.
TEST(FavoriteRecord, ReadsRecordsWrittenBefore) {
  const struct {
    const wchar_t* text;
    int limit;
    std::vector<std::wstring> elements;
  } cases[] = {
      {L"a\\;b;c", 0, {L"a;b", L"c"}},
      {L"Fav;0;0;C:\\x.mkv", 0, {L"Fav", L"0", L"0", L"C:\\x.mkv"}},
      {L" a ;  b ", 0, {L"a", L"b"}},
      {L"", 0, {L""}},
      {L"x;", 0, {L"x", L""}},
      {L"Disc;0A1B;C:\\dvd;with;semicolons", 3, {L"Disc", L"0A1B", L"C:\\dvd;with;semicolons"}},
      {L"Disc;0;C:\\a\\;b", 3, {L"Disc", L"0", L"C:\\a;b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Split(c.text, c.limit), c.elements) << std::wstring(c.text);
}

TEST(FavoriteRecord, ParsesAFileFavoriteAndDescribesIt) {
  FileFavorite favorite;
  std::vector<CString> files;
  // The second field holds start, mark A and mark B, split at colons. The start counts units of
  // 100 ns: 650000000 is 65 seconds, shown as 00:01:05 below.
  ASSERT_TRUE(FileFavorite::Parse(L"Song;650000000:10:20;1;D:\\Music\\\\;b.mkv", favorite, files));
  EXPECT_EQ(std::wstring(favorite.name.GetString()), L"Song");
  EXPECT_EQ(favorite.start, 650000000);
  EXPECT_EQ(favorite.markA, 10);
  EXPECT_EQ(favorite.markB, 20);
  EXPECT_EQ(favorite.relativeDrive, 1);
  EXPECT_EQ(files, (std::vector<CString>{L"D:\\Music\\", L"b.mkv"}));
  EXPECT_EQ(std::wstring(favorite.ToDescription().GetString()), L"[RD][00:01:05][A-B]");

  // Written and read again, a folder ending in a backslash stays whole.
  const CString record = favorite.ToRecord({L"D:\\Music\\", L"E:\\x.mkv"});
  FileFavorite again;
  std::vector<CString> againFiles;
  FileFavorite::Parse(record, again, againFiles);
  ASSERT_EQ(againFiles.size(), 2u) << std::wstring(record.GetString());
  EXPECT_EQ(againFiles, (std::vector<CString>{L"D:\\Music\\", L"E:\\x.mkv"}));
  EXPECT_EQ(again.start, favorite.start);
  EXPECT_EQ(again.markB, 20);

  // The same objects are parsed into again, so the empty list and empty description also show that
  // Parse clears the earlier files and marks. A negative start becomes 0.
  ASSERT_TRUE(FileFavorite::Parse(L"Neg;-5;0", favorite, files));
  EXPECT_EQ(favorite.start, 0);
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(std::wstring(favorite.ToDescription().GetString()), L"");
  // A mark of 0 counts as not set, so the description names B alone.
  ASSERT_TRUE(FileFavorite::Parse(L"B only;0:0:7;0;f", favorite, files));
  EXPECT_EQ(std::wstring(favorite.ToDescription().GetString()), L"[-B]");
}

}  // namespace
