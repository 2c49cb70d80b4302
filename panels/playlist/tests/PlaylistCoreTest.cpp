/*
 * Drives CPlaylistCore without a window: the fixture hands it a FakeHost, calls its methods, then
 * compares the resulting list with what the host recorded. Entries go in through the add methods,
 * and tests that address rows after AddItem or AddFileItem call RebuildItemIndex first, because
 * rows are reached through that index. The host is also an input, since its selection, mark,
 * durations and loaded flag are set by tests and read back by the core. The last test runs a
 * second thread that copies the current entry while the list is being changed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "panels/playlist/PlaylistCore.h"

namespace {

// Records what the core asks of the panel window and the main window.
class FakeHost : public IPlaylistCoreHost {
 public:
  // Reads front(), so the item must already hold a file name. The suffix test is exact: "a.mkv"
  // gains "a.mkv.ac3", while a name ending in ".MKV" or in a trailing space gains nothing.
  void FindCompanionFiles(CPlaylistItem& item) override {
    if (item.fileNames.front().Right(4) == L".mkv") item.fileNames.push_back(item.fileNames.front() + L".ac3");
  }
  // Counts the call even when the name is unknown, so tests can check that no lookup was made. An
  // unlisted file yields 0, and count() keeps operator[] from inserting an entry for it.
  int64_t ReadMediaDuration(const CPlaylistItem& item) override {
    ++durationLookups;
    return durations.count(item.fileNames.front()) ? durations[item.fileNames.front()] : 0;
  }
  CString FriendlyDeviceName(const CString& displayName) override {
    return displayName == L"@device:cam" ? L"Camera" : displayName == L"@device:mic" ? L"Microphone" : L"";
  }
  void RowsChanged(int count) override { rows = count; }
  void RedrawRow(int row) override { redrawn.push_back(row); }
  void ShowRow(int row) override { shown.push_back(row); }
  int SelectionMarkRow() override { return mark; }
  int FirstSelectedRow() override { return selected; }
  // Moves the mark along with the selection, so a later SelectionMarkRow or FirstSelectedRow
  // returns the row the core chose last.
  void SelectOnlyRow(int row) override { selected = mark = row; }
  void SaveAutoPlaylist(bool throttled) override { saves.push_back(throttled); }
  bool IsMediaLoadingOrLoaded() override { return loaded; }
  void PostCloseMedia() override { ++closes; }

  std::map<CString, int64_t> durations;
  int durationLookups = 0;
  // Starts at -1, which no real row count can equal, so a missing RowsChanged call is
  // distinguishable from an empty list.
  int rows = -1;
  std::vector<int> redrawn, shown;
  int mark = -1, selected = -1;
  std::vector<bool> saves;
  bool loaded = false;
  int closes = 0;
};

class PlaylistCoreTest : public ::testing::Test {
 protected:
  // Appends the names in order and rebuilds the index once at the end, so row i is the i-th name.
  // A name ending in ".mkv" also gets the companion file from FakeHost.
  void Fill(std::initializer_list<const wchar_t*> names) {
    for (const wchar_t* name : names) core.AddFileItem(name, false);
    core.RebuildItemIndex();
  }
  std::vector<std::wstring> Rows() const {
    std::vector<std::wstring> rows;
    for (int i = 0; i < core.GetCount(); ++i) rows.emplace_back(core.GetRowLabel(i, 0).GetString());
    return rows;
  }
  // Sets the flag directly on the entry, so the row index must be current when this is called.
  void Invalidate(int row) { core.Playlist().GetAt(core.EntryOfRow(row)).invalid = true; }

  // Must stay declared before core: members are constructed in declaration order and core is
  // constructed from this host.
  FakeHost host;
  CPlaylistCore core{host};
};

TEST_F(PlaylistCoreTest, AddItemTrimsNamesAndKeepsWhatItIsGiven) {
  host.durations[L"b.flac"] = 1230000;
  // Names that are blank after trimming leave nothing to play, so no entry is made and the host is
  // not asked for a duration.
  core.AddItem({L"  ", L""}, nullptr, L"x", L"", L"", L"", nullptr);
  EXPECT_EQ(core.GetCount(), 0);
  EXPECT_EQ(host.durationLookups, 0);

  const std::vector<CString> subtitles = {L" a.srt ", L"  "};
  core.AddItem({L" a.mkv ", L"", L"a2.mka"}, &subtitles, L" Label ", L"", L"", L"C:\\a.cue", nullptr);
  const std::vector<StreamSubtitleTrack> tracks = {{L"en", L"vtt", L"https://x/en.vtt", L"", false}};
  core.AddItem({L"b.flac"}, nullptr, L"", L"https://example.org/watch", L"agent", L"", &tracks);
  ASSERT_EQ(core.GetCount(), 2);
  EXPECT_EQ(host.durationLookups, 1) << "an entry alone in the playlist is not looked up";

  const CPlaylistItem& a = core.Playlist().GetHead();
  // The companion name has no leading space and comes last, which shows that trimming and dropping
  // blanks happen before FindCompanionFiles: the raw " a.mkv " would fail its suffix test.
  EXPECT_EQ(a.fileNames, (std::vector<CString>{L"a.mkv", L"a2.mka", L"a.mkv.ac3"}));
  EXPECT_EQ(a.subtitleFiles, (std::vector<CString>{L"a.srt"}));
  // Only file and subtitle names are trimmed; the label keeps its spaces.
  EXPECT_EQ(a.label, L" Label ");
  EXPECT_TRUE(a.hasCue);
  EXPECT_EQ(a.cue_filename, L"C:\\a.cue");
  EXPECT_FALSE(a.isPageEntry);
  const CPlaylistItem& b = core.Playlist().GetTail();
  EXPECT_EQ(b.duration, 1230000);
  EXPECT_TRUE(b.isPageEntry);
  EXPECT_EQ(b.ydlSourceURL, L"https://example.org/watch");
  EXPECT_EQ(b.streamUserAgent, L"agent");
  EXPECT_EQ(b.streamSubtitles, tracks);
}

TEST_F(PlaylistCoreTest, InsertedFilesKeepTheirOrderAfterTheInsertionPoint) {
  Fill({L"a", L"b", L"c"});
  // The insertion point moves on with each inserted file: x goes after a, then y after x. If it
  // stayed at a, the result would be a, y, x. Passing false appends at the tail, so z ends up
  // last, and the empty name adds no entry.
  core.SetInsertAfter(core.EntryOfRow(0));
  core.AddFileItem(L"x", true);
  core.AddFileItem(L"y", true);
  core.AddFileItem(L"z", false);
  core.AddFileItem(L"", true);
  core.RebuildItemIndex();
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"a", L"x", L"y", L"b", L"c", L"z"}));
}

TEST_F(PlaylistCoreTest, AddFileIfNewComparesWithoutCase) {
  Fill({L"C:\\Media\\Movie.mkv"});
  EXPECT_FALSE(core.AddFileIfNew(L"c:\\media\\movie.MKV", false));
  // Matches the second file name of the existing entry, the ".ac3" that FakeHost added during
  // Fill.
  EXPECT_FALSE(core.AddFileIfNew(L"C:\\MEDIA\\MOVIE.MKV.AC3", false)) << "companion files count too";
  EXPECT_TRUE(core.AddFileIfNew(L"C:\\Media\\Other.mkv", false));
  EXPECT_EQ(core.GetCount(), 2);
}

TEST_F(PlaylistCoreTest, DevicesAreLabelledWithTheirFriendlyNames) {
  core.AddDevice(L"@device:cam", L"@device:mic", 1, 2, 3);
  // An empty audio name leaves out both the second half of the label and its " - " separator.
  core.AddDevice(L"@device:cam", L"", -1, -1, -1);
  ASSERT_EQ(core.GetCount(), 2);
  EXPECT_EQ(core.GetRowLabel(0, 0), L"Camera - Microphone");
  EXPECT_EQ(core.GetRowLabel(1, 0), L"Camera");
  const CPlaylistItem& device = core.Playlist().GetHead();
  EXPECT_EQ(device.type, CPlaylistItem::kDevice);
  EXPECT_EQ(device.fileNames, (std::vector<CString>{L"@device:cam", L"@device:mic"}));
  EXPECT_EQ(device.vinput, 1);
  EXPECT_EQ(device.vchannel, 2);
  EXPECT_EQ(device.ainput, 3);
  EXPECT_EQ(host.durationLookups, 0);
  EXPECT_EQ(host.selected, 1);
  // Each added device requests one throttled save.
  EXPECT_EQ(host.saves, (std::vector<bool>{true, true}));
}

TEST_F(PlaylistCoreTest, NavigationSkipsInvalidEntriesAndWraps) {
  Fill({L"1", L"2", L"3", L"4"});
  // Leaves rows 0, 1 and 3 valid. Going forward from 1 gives 3 and then wraps to 0; going back
  // from 0 wraps to 3 and then passes over 2 to reach 1.
  Invalidate(2);
  core.SetCurrentIndex(1);
  EXPECT_TRUE(core.SelectNextItem());
  EXPECT_EQ(core.CurrentRow(), 3);
  EXPECT_TRUE(core.SelectNextItem());
  EXPECT_EQ(core.CurrentRow(), 0);
  EXPECT_TRUE(core.SelectPreviousItem());
  EXPECT_EQ(core.CurrentRow(), 3);
  EXPECT_TRUE(core.SelectPreviousItem());
  EXPECT_EQ(core.CurrentRow(), 1);

  Invalidate(0);
  Invalidate(3);
  // Row 1 is now the only valid entry, so a step in either direction reports false and leaves the
  // current entry where it was.
  EXPECT_FALSE(core.SelectNextItem());
  EXPECT_FALSE(core.SelectPreviousItem());
  EXPECT_EQ(core.CurrentRow(), 1);
  EXPECT_TRUE(core.IsAtEnd()) << "no valid entry follows";
}

TEST_F(PlaylistCoreTest, TheSelectionFollowsOnlyWhenItWasOnTheCurrentEntry) {
  Fill({L"1", L"2", L"3"});
  core.SetCurrentIndex(0);
  host.mark = host.selected = 0;
  core.SelectNextItem();
  EXPECT_EQ(host.selected, 1);
  // The current entry is row 1 by now, so a selection on row 0 counts as the user's own and must
  // survive the next step. The new current row is still scrolled into view.
  host.mark = host.selected = 0;
  core.SelectNextItem();
  EXPECT_EQ(core.CurrentRow(), 2);
  EXPECT_EQ(host.selected, 0) << "a selection the user placed elsewhere stays";
  EXPECT_EQ(host.shown.back(), 2);
}

TEST_F(PlaylistCoreTest, FirstLastAndEnd) {
  Fill({L"1", L"2", L"3", L"4"});
  EXPECT_FALSE(core.IsAtEnd()) << "no current entry";
  Invalidate(0);
  core.SelectFirstItem();
  EXPECT_EQ(core.CurrentRow(), 1);
  Invalidate(3);
  core.SelectLastItem();
  EXPECT_EQ(core.CurrentRow(), 2);
  EXPECT_TRUE(core.IsAtEnd());
  core.SetCurrentIndex(1);
  EXPECT_FALSE(core.IsAtEnd());
  // Row 3 is invalid but can still be made current by index, and it counts as the end because
  // nothing follows it.
  core.SetCurrentIndex(3);
  EXPECT_TRUE(core.IsAtEnd());
  // An index outside the list clears the current entry instead of keeping the old one.
  core.SetCurrentIndex(9);
  EXPECT_EQ(core.CurrentRow(), -1);
}

TEST_F(PlaylistCoreTest, WithShuffleTheEndsAreThoseOfTheShuffleOrder) {
  Fill({L"1", L"2", L"3", L"4", L"5", L"6"});
  core.SetShuffle(true);
  core.SelectLastItem();
  // The shuffle order is random, so the ends are checked against shuffleHead and shuffleTail, not
  // against fixed rows.
  EXPECT_EQ(core.Playlist().current, core.Playlist().shuffleTail);
  EXPECT_TRUE(core.IsAtEnd());
  core.SelectFirstItem();
  EXPECT_EQ(core.Playlist().current, core.Playlist().shuffleHead);
  EXPECT_EQ(core.IsAtEnd(), core.Playlist().shuffleHead == core.Playlist().shuffleTail);
  // Stepping through the whole shuffle order meets every entry once.
  std::vector<int> seen(6, 0);
  for (int i = 0; i < 6; ++i) {
    ++seen[static_cast<size_t>(core.CurrentRow())];
    core.SelectNextItem();
  }
  EXPECT_EQ(seen, std::vector<int>(6, 1));
  EXPECT_EQ(core.Playlist().current, core.Playlist().shuffleHead);
}

TEST_F(PlaylistCoreTest, CurrentFromSelectionOrTheFirstValidEntry) {
  Fill({L"1", L"2", L"3"});
  Invalidate(0);
  // The host reports no selected row (-1) here, so the first valid entry, row 1, is taken and also
  // selected.
  core.SetCurrentFromSelection();
  EXPECT_EQ(core.CurrentRow(), 1);
  EXPECT_EQ(host.selected, 1);
  host.selected = 0;
  core.SetCurrentFromSelection();
  EXPECT_EQ(core.CurrentRow(), 0) << "a selected row is taken even when invalid";
}

TEST_F(PlaylistCoreTest, SelectFileMatchesPathsAndPageAddressesWithoutCase) {
  Fill({L"C:\\a.mp3"});
  const std::vector<CString> none;
  core.AddItem({L"https://cdn/x.mp4"}, nullptr, L"Page", L"https://example.org/Watch", L"", L"", nullptr);
  core.RebuildItemIndex();
  EXPECT_TRUE(core.SelectFile(L"HTTPS://EXAMPLE.ORG/WATCH"));
  EXPECT_EQ(core.CurrentRow(), 1);
  // The flag chooses between the page address and the media file for a page entry.
  EXPECT_EQ(core.GetCurrentFileName(true), L"https://example.org/Watch");
  EXPECT_EQ(core.GetCurrentFileName(false), L"https://cdn/x.mp4");
  EXPECT_EQ(core.GetCurrentDisplayName(), L"Page");
  EXPECT_FALSE(core.SelectFile(L"https://cdn/x.mp4")) << "a page entry is known by its page";
  EXPECT_TRUE(core.SelectFile(L"c:\\A.MP3"));
  EXPECT_EQ(core.GetCurrentDisplayName(), L"C:\\a.mp3");
  EXPECT_FALSE(core.SelectFile(L""));
}

TEST_F(PlaylistCoreTest, RemovingRows) {
  Fill({L"1", L"2", L"3"});
  core.SetCurrentIndex(2);
  host.loaded = true;
  // A row outside a list of several entries removes nothing and requests no save.
  core.RemoveEntryAt(7);
  EXPECT_EQ(core.GetCount(), 3);
  EXPECT_TRUE(host.saves.empty());
  core.RemoveEntryAt(2);
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"1", L"2"}));
  // The removed row was the current one and media was loaded, so closing is posted. The next
  // removal hits a different entry and leaves the count at 1.
  EXPECT_EQ(host.closes, 1);
  EXPECT_EQ(host.selected, 1) << "the new last row";
  EXPECT_EQ(host.rows, 2);
  core.SetCurrentIndex(1);
  core.RemoveEntryAt(0);
  EXPECT_EQ(host.closes, 1);
  EXPECT_EQ(host.selected, 0);
  // The current entry is the same as before; its row dropped from 1 to 0 because the row above it
  // went away.
  EXPECT_EQ(core.CurrentRow(), 0);
  host.loaded = false;
  core.RemoveEntryAt(5);  // the only entry goes whatever the row
  EXPECT_EQ(core.GetCount(), 0);
  EXPECT_EQ(host.closes, 1) << "nothing loaded, nothing to close";
  EXPECT_EQ(host.saves, (std::vector<bool>{true, true, true}));
}

TEST_F(PlaylistCoreTest, ReplaceCurrentItemChangesItInPlace) {
  Fill({L"a.mkv", L"b.mkv"});
  core.SetCurrentIndex(1);
  CPlaylistItem& b = core.Playlist().GetAt(core.EntryOfRow(1));
  b.duration = 99;
  b.subtitleFiles = {L"old.srt"};
  const uint32_t id = b.id;
  core.ReplaceCurrentItem({L"https://cdn/v.mp4", L""}, nullptr, L"Title", L"https://page", L"ua", L"", nullptr);
  EXPECT_EQ(core.GetCount(), 2);
  EXPECT_EQ(b.id, id);
  // Unlike AddItem, replacing keeps the blank name in the list.
  EXPECT_EQ(b.fileNames, (std::vector<CString>{L"https://cdn/v.mp4", L""}));
  EXPECT_TRUE(b.subtitleFiles.empty());
  EXPECT_EQ(b.duration, 99);
  EXPECT_TRUE(b.isPageEntry);
  EXPECT_FALSE(b.hasCue);
  EXPECT_EQ(host.saves, (std::vector<bool>{false}));

  // The reference b points at an entry that is removed here, so it must not be used below this
  // line.
  EXPECT_TRUE(core.Clear());
  core.ReplaceCurrentItem({L"new.mp4"}, nullptr, L"", L"", L"", L"", nullptr);
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"new.mp4"}));
  // The list still holds new.mp4 at this call, so a false result does not mean that it was empty.
  EXPECT_FALSE(core.Clear());
}

TEST_F(PlaylistCoreTest, MovingRowsKeepsTheirOrderAndTheCurrentEntry) {
  struct Case {
    std::vector<int> rows;
    // Counted in the order before the move: taking row 0 to 3 puts a in front of d, giving b, c,
    // a, d, e. A value equal to the row count means the end.
    int before;
    std::vector<std::wstring> order;
  };
  // Moved rows keep their list order, not the order given, so {3, 1} yields b, d. A target inside
  // the moved block, as with {1, 2} before 2, changes nothing, and rows outside the list are
  // ignored.
  const Case cases[] = {
      {{0}, 3, {L"b", L"c", L"a", L"d", L"e"}},
      {{3, 1}, 0, {L"b", L"d", L"a", L"c", L"e"}},
      {{0, 2}, 5, {L"b", L"d", L"e", L"a", L"c"}},
      {{4}, 0, {L"e", L"a", L"b", L"c", L"d"}},
      {{1, 2}, 2, {L"a", L"b", L"c", L"d", L"e"}},
      {{9, -1}, 0, {L"a", L"b", L"c", L"d", L"e"}},
  };
  for (const Case& c : cases) {
    FakeHost fresh;
    CPlaylistCore list(fresh);
    for (const wchar_t* name : {L"a", L"b", L"c", L"d", L"e"}) list.AddFileItem(name, false);
    list.RebuildItemIndex();
    list.SetCurrentIndex(2);
    const POSITION current = list.Playlist().current;
    list.MoveRows(c.rows, c.before);
    std::vector<std::wstring> rows;
    for (int i = 0; i < list.GetCount(); ++i) rows.emplace_back(list.GetRowLabel(i, 0).GetString());
    EXPECT_EQ(rows, c.order) << c.before;
    // The POSITION itself must survive the move, since it identifies the current entry
    // independently of its row.
    EXPECT_EQ(list.Playlist().current, current);
    EXPECT_EQ(list.GetRowLabel(list.CurrentRow(), 0), L"c");
  }
}

TEST_F(PlaylistCoreTest, RandomizeKeepsTheEntriesAndSelectsTheMarkedOne) {
  Fill({L"1", L"2", L"3", L"4", L"5"});
  // Row 3 holds "4" before shuffling, so the selection must land on whichever row holds "4"
  // afterwards.
  host.mark = 3;
  core.Randomize();
  std::vector<std::wstring> rows = Rows();
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::wstring>{L"1", L"2", L"3", L"4", L"5"}));
  EXPECT_EQ(core.GetRowLabel(host.selected, 0), L"4");
  EXPECT_EQ(host.saves, (std::vector<bool>{false}));
}

// The graph thread copies the current entry while the UI thread adds, moves,
// shuffles and removes entries: every copy is a whole entry.
TEST_F(PlaylistCoreTest, CopiesOfTheCurrentEntryAreWholeWhileTheListChanges) {
  for (int i = 0; i < 50; ++i) {
    CString name;
    name.Format(L"file%03d.flac", i);
    // The label repeats the file name, which lets the copier recognise a mix of two entries. The
    // ".flac" ending also keeps FakeHost from adding a second name, so a whole copy has exactly
    // one.
    core.AddItem({name}, nullptr, name, L"", L"", L"", nullptr);
  }
  core.RebuildItemIndex();
  core.SetCurrentIndex(10);
  std::atomic<bool> stop{false};
  std::atomic<int> copies{0};
  std::atomic<int> torn{0};
  // Must be joined before the test returns, because destroying a joinable std::thread ends the
  // process. An ASSERT that returns early between here and the join would cause that.
  std::thread graph([&] {
    CPlaylistItem copy(true);
    while (!stop.load()) {
      if (core.CopyCurrentEntry(copy)) {
        if (copy.fileNames.size() != 1 || copy.fileNames.front() != copy.label) ++torn;
        ++copies;
      }
      core.SetCurrentDuration(10000);
    }
  });
  for (int round = 0; round < 300; ++round) {
    CString name;
    name.Format(L"more%03d.flac", round);
    core.AddItem({name}, nullptr, name, L"", L"", L"", nullptr);
    core.RebuildItemIndex();
    core.MoveRows({0, 5}, core.GetCount());
    core.SetShuffle(round % 2 == 0);
    core.SelectNextItem();
    // Each round adds one entry and removes one, so the list returns to 50 entries.
    core.RemoveEntryAt(core.GetCount() / 2);
    // The removal may have taken the current entry; choosing another gives the copier something to
    // copy again.
    if (core.CurrentRow() < 0) core.SetCurrentIndex(round % core.GetCount());
  }
  // Wait for the copier to have run against the changing list at least once.
  while (copies.load() == 0) std::this_thread::yield();
  stop = true;
  graph.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(copies.load(), 0);
}

}  // namespace
