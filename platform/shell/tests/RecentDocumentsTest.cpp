// Recent documents: newest first, one entry per document, cleared by a null
// pointer, and only so many kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs/pathmap.h"
#include "platform/shell/NotifyIconArea.h"
#include "platform/shell/shellapi.h"

using qmv::platform::shell::RecentDocuments;

namespace {

// Drives SHAddToRecentDocs and compares the whole list that RecentDocuments returns, so order,
// duplicates and ignored calls all show in one comparison. The list outlives a single test, so
// each test first clears it with a null pointer. The steps of the first test build on one another
// and work only in the order given.
TEST(RecentDocuments, NewestFirstOncePerDocument) {
  SHAddToRecentDocs(SHARD_PATHW, nullptr);
  std::wstring here;
  // The full path depends on the folder the test runs in, so the expected entry for the relative
  // step is worked out here.
  ASSERT_TRUE(qmv::platform::GetFullWindowsPath(L"clip.mkv", here));
  struct Step {
    const char* name;
    UINT flags;
    const void* pv;
    std::vector<std::wstring> after;
  };
  // Entries are listed in Windows form, so /media/b.flac is expected back as Z:\media\b.flac.
  const Step steps[] = {
      {"first", SHARD_PATHW, L"Z:\\media\\a.flac", {L"Z:\\media\\a.flac"}},
      {"second", SHARD_PATHW, L"/media/b.flac", {L"Z:\\media\\b.flac", L"Z:\\media\\a.flac"}},
      {"again moves to the top", SHARD_PATHW, L"Z:\\media\\a.flac", {L"Z:\\media\\a.flac", L"Z:\\media\\b.flac"}},
      {"another case is another file", SHARD_PATHW, L"Z:\\media\\A.flac",
       {L"Z:\\media\\A.flac", L"Z:\\media\\a.flac", L"Z:\\media\\b.flac"}},
      {"narrow", SHARD_PATHA, "Z:\\media\\c.flac",
       {L"Z:\\media\\c.flac", L"Z:\\media\\A.flac", L"Z:\\media\\a.flac", L"Z:\\media\\b.flac"}},
      {"relative made full", SHARD_PATHW, L"clip.mkv",
       {here, L"Z:\\media\\c.flac", L"Z:\\media\\A.flac", L"Z:\\media\\a.flac", L"Z:\\media\\b.flac"}},
      {"item ids ignored", SHARD_PIDL, "\x04\x00",
       {here, L"Z:\\media\\c.flac", L"Z:\\media\\A.flac", L"Z:\\media\\a.flac", L"Z:\\media\\b.flac"}},
      {"cleared", SHARD_PATHW, nullptr, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    SHAddToRecentDocs(s.flags, s.pv);
    EXPECT_EQ(RecentDocuments(), s.after);
  }
}

TEST(RecentDocuments, TheOldestFallOffTheEnd) {
  SHAddToRecentDocs(SHARD_PATHW, nullptr);
  for (int i = 0; i < 200; ++i) SHAddToRecentDocs(SHARD_PATHW, (L"Z:\\m\\" + std::to_wstring(i) + L".mka").c_str());
  auto kept = RecentDocuments();
  // Paths 0 to 199 go in and 150 stay, so the oldest one left is 200 - 150 = 50.
  ASSERT_EQ(kept.size(), 150u);
  EXPECT_EQ(kept.front(), L"Z:\\m\\199.mka");
  EXPECT_EQ(kept.back(), L"Z:\\m\\50.mka");
  SHAddToRecentDocs(SHARD_PATHW, nullptr);
}

}  // namespace
