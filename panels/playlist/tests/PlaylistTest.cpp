/*
 * Checks the playlist container by itself: the identity and copying of entries, the text of their
 * columns, the sorts, and the shuffle order. Entries are addressed by POSITION, and sorting or
 * randomizing moves them without making a POSITION invalid, so the current entry survives. The
 * shuffle order is a second chain through the same entries, reached through shuffleHead and
 * shuffleTail. NextInPlayOrder and PrevInPlayOrder follow that chain while shuffle is on and the
 * list order otherwise, and both wrap at the ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "panels/playlist/Playlist.h"

namespace {

CPlaylistItem FileEntry(const wchar_t* name) {
  // Constructing the item draws a new id, and copying it into the playlist keeps that id. Ids
  // therefore rise in the order of the calls.
  CPlaylistItem item;
  item.fileNames.push_back(name);
  return item;
}

std::vector<std::wstring> FirstNames(const CPlaylist& playlist) {
  std::vector<std::wstring> names;
  // GetNext returns the entry at pos and moves pos on; it becomes null after the tail, which ends
  // the loop.
  for (POSITION pos = playlist.GetHeadPosition(); pos;) {
    const CPlaylistItem& item = playlist.GetNext(pos);
    names.emplace_back(item.fileNames.empty() ? L"" : item.fileNames.front().GetString());
  }
  return names;
}

// The entries in play order from `start`, `count` steps forward.
std::vector<uint32_t> ForwardIds(CPlaylist& playlist, POSITION start, size_t count) {
  // Play order wraps, so the count has to end the walk; there is no null to wait for. With count
  // equal to the number of entries, the walk is one full cycle.
  std::vector<uint32_t> ids;
  POSITION pos = start;
  for (size_t i = 0; i < count; ++i) {
    ids.push_back(playlist.GetAt(pos).id);
    pos = playlist.NextInPlayOrder(pos);
  }
  return ids;
}

TEST(PlaylistItemTest, IdsAreDrawnInOrderAndCopiesKeepThem) {
  CPlaylistItem first;
  CPlaylistItem second;
  EXPECT_GT(first.id, 0u);
  // The counter holds the id drawn last, so nothing else may create an entry between these two.
  EXPECT_EQ(second.id, first.id + 1);
  EXPECT_EQ(PlaylistEntryCounterValue(), second.id);
  // This constructor form gives id 0 and leaves the counter alone, so it uses up no number.
  CPlaylistItem withoutId(true);
  EXPECT_EQ(withoutId.id, 0u);
  EXPECT_EQ(PlaylistEntryCounterValue(), second.id);

  first.label = L"Song";
  first.fileNames = {L"C:\\a.mkv", L"C:\\a.ac3"};
  first.duration = 42;
  first.labelWidth = 120;
  first.streamSubtitles.push_back({L"en", L"vtt", L"https://x/en.vtt", L"", true});
  CPlaylistItem copy(first);
  EXPECT_EQ(copy.id, first.id);
  EXPECT_EQ(copy.label, L"Song");
  EXPECT_EQ(copy.fileNames, first.fileNames);
  EXPECT_EQ(copy.streamSubtitles, first.streamSubtitles);
  EXPECT_EQ(copy.labelWidth, 0) << "a copy-constructed entry has not been drawn yet";

  second.labelWidth = 77;
  // Assignment also takes over the id, so two objects now carry the same one. The drawn width is
  // the exception: construction by copy resets it to 0, while assignment leaves the target's 77.
  second = first;
  EXPECT_EQ(second.id, first.id);
  EXPECT_EQ(second.duration, 42);
  EXPECT_EQ(second.labelWidth, 77) << "an assigned entry keeps its own drawn width";
  CPlaylistItem& self = second;
  // Assigning an entry to itself must not empty its vectors before they are copied.
  second = self;
  EXPECT_EQ(second.fileNames.size(), 2u);
}

TEST(PlaylistItemTest, LabelColumns) {
  CPlaylistItem item;
  // An entry without files or label has to give an empty text and not reach for a first name.
  EXPECT_EQ(item.GetLabel(0), L"");
  item.fileNames.push_back(L"C:\\Music\\Album\\01 Intro.flac");
  EXPECT_EQ(item.GetLabel(0), L"01 Intro.flac");
  // For a URL the name is the part after the last slash with its percent codes decoded. A label,
  // once set, takes precedence over both forms.
  item.fileNames.front() = L"https://example.org/media/My%20Song.mp3";
  EXPECT_EQ(item.GetLabel(0), L"My Song.mp3");
  item.label = L"Shown";
  EXPECT_EQ(item.GetLabel(0), L"Shown");
  EXPECT_EQ(item.GetLabel(2), L"");

  struct Case {
    int64_t duration;
    int type;
    bool invalid;
    const wchar_t* text;
  };
  // Durations count units of 100 ns, so 10000000 is one second: 35995000000 is 3599.5 s and shows
  // as one hour. The invalid mark comes before the other rules and shows even for a device entry
  // or a duration of 0.
  const Case cases[] = {
      {35995000000LL, 0, false, L"01:00:00"},   // 3599.5 s rounds up
      {4000000LL, 0, false, L"00:00:00"},       // 0.4 s rounds down
      {0, 0, false, L""},                       // nothing recorded
      {3600000000000LL, 0, false, L"100:00:00"},  // hours keep all their digits
      {754990000LL, 0, false, L"00:01:15"},     // 75.499 s
      {600000000LL, 1, false, L""},             // device entries show no time
      {600000000LL, 0, true, L"Invalid"},
      {0, 1, true, L"Invalid"},
  };
  for (const Case& c : cases) {
    // The same item is reused, so each round has to set all three fields that decide the text.
    item.duration = c.duration;
    item.type = c.type;
    item.invalid = c.invalid;
    EXPECT_EQ(item.GetLabel(1), c.text) << c.duration << " type " << c.type;
  }
}

TEST(PlaylistTest, SortsMoveEntriesWithoutInvalidatingPositions) {
  CPlaylist playlist;
  POSITION b = playlist.AddTail(FileEntry(L"D:\\x\\track10.flac"));
  POSITION a = playlist.AddTail(FileEntry(L"C:\\y\\Track2.flac"));
  POSITION c = playlist.AddTail(FileEntry(L"E:/z/track1.flac"));
  // The POSITION is kept across the sorts below and must still refer to Track2 afterwards.
  playlist.current = a;

  // Compares file names without their folders, ignoring case and reading digits as numbers:
  // track1, Track2, track10. Plain text order would put track10 before Track2. Both kinds of slash
  // end the folder part.
  playlist.SortByName();
  EXPECT_EQ(FirstNames(playlist),
            (std::vector<std::wstring>{L"E:/z/track1.flac", L"C:\\y\\Track2.flac", L"D:\\x\\track10.flac"}));
  EXPECT_EQ(playlist.current, a);
  EXPECT_EQ(playlist.GetAt(b).fileNames.front(), L"D:\\x\\track10.flac");

  // Now the whole path counts, so the drive letters decide.
  playlist.SortByPath(0);
  EXPECT_EQ(FirstNames(playlist),
            (std::vector<std::wstring>{L"C:\\y\\Track2.flac", L"D:\\x\\track10.flac", L"E:/z/track1.flac"}));

  // Brings back the order in which the entries were created, which here is the order of adding.
  playlist.SortById();
  EXPECT_EQ(FirstNames(playlist),
            (std::vector<std::wstring>{L"D:\\x\\track10.flac", L"C:\\y\\Track2.flac", L"E:/z/track1.flac"}));
  EXPECT_EQ(playlist.GetAt(c).fileNames.front(), L"E:/z/track1.flac");
}

TEST(PlaylistTest, SortByPathKeepsTheEntriesBeforeTheFirstIndex) {
  struct Case {
    int firstIndex;
    std::vector<std::wstring> order;
  };
  // The entries start as b, a10, a2, a1. Index 2 leaves b and a10 in place and sorts a2 and a1
  // behind them. A negative index acts like 0, and one past the end changes nothing.
  const Case cases[] = {
      {-5, {L"a1", L"a2", L"a10", L"b"}},
      {0, {L"a1", L"a2", L"a10", L"b"}},
      {1, {L"b", L"a1", L"a2", L"a10"}},
      {2, {L"b", L"a10", L"a1", L"a2"}},
      {3, {L"b", L"a10", L"a2", L"a1"}},  // count - 1: nothing to sort
      {9, {L"b", L"a10", L"a2", L"a1"}},
  };
  for (const Case& c : cases) {
    CPlaylist playlist;
    for (const wchar_t* name : {L"b", L"a10", L"a2", L"a1"}) playlist.AddTail(FileEntry(name));
    playlist.SortByPath(c.firstIndex);
    EXPECT_EQ(FirstNames(playlist), c.order) << c.firstIndex;
  }
}

TEST(PlaylistTest, SortByDatePutsUndatedEntriesLastInTheirOrder) {
  for (bool ascending : {true, false}) {
    CPlaylist playlist;
    // A creation time other than 0 is used as it stands, so the dated entries need no file on
    // disk. 0 means that no time is known yet, and 1 marks a file that was looked for and not
    // found.
    auto add = [&](const wchar_t* name, uint64_t created, int type = 0) {
      CPlaylistItem item = FileEntry(name);
      item.creationTime = created;
      item.type = type;
      playlist.AddTail(item);
    };
    add(L"https://example.org/a.mp4", 0);
    add(L"old.mkv", 100);
    add(L"device", 0, 1);
    add(L"missing.mkv", 1);
    add(L"new.mkv", 300);
    add(L"mid.mkv", 200);
    playlist.SortByDate(ascending);
    // Only the dated part turns round with the direction; the undated entries follow in the order
    // they were added, both times.
    const std::vector<std::wstring> dated =
        ascending ? std::vector<std::wstring>{L"old.mkv", L"mid.mkv", L"new.mkv"}
                  : std::vector<std::wstring>{L"new.mkv", L"mid.mkv", L"old.mkv"};
    std::vector<std::wstring> expected = dated;
    for (const wchar_t* undated : {L"https://example.org/a.mp4", L"device", L"missing.mkv"})
      expected.emplace_back(undated);
    EXPECT_EQ(FirstNames(playlist), expected) << ascending;
    // URL and device entries are never looked up.
    EXPECT_EQ(playlist.GetAt(playlist.FindIndex(3)).creationTime, 0u);
    // After the three dated entries, index 3 is the URL and index 4 the device. Their times are
    // still 0, not the 1 that a failed lookup would leave.
    EXPECT_EQ(playlist.GetAt(playlist.FindIndex(4)).creationTime, 0u);
  }
}

TEST(PlaylistTest, SortByDateReadsAFileOnceAndMarksAMissingOne) {
  CPlaylist playlist;
  // Starts with time 0 and a path that does not exist, so the sort has to look it up and fail.
  POSITION missing = playlist.AddTail(FileEntry(L"/nonexistent/dir/none.mkv"));
  playlist.SortByDate(true);
  EXPECT_EQ(playlist.GetAt(missing).creationTime, 1u);
}

TEST(PlaylistTest, RandomizeKeepsEveryEntryAndTheShuffleOrder) {
  CPlaylist playlist;
  for (int i = 0; i < 20; ++i) playlist.AddTail(FileEntry(std::to_wstring(i).c_str()));
  playlist.SetShuffle(true);
  const POSITION head = playlist.shuffleHead;
  // Taken before Randomize, which may change the list order but not the chain that shuffle play
  // follows.
  const std::vector<uint32_t> before = ForwardIds(playlist, head, 20);
  playlist.current = playlist.FindIndex(7);
  const POSITION current = playlist.current;
  playlist.Randomize();
  // The new list order cannot be predicted. Comparing the sorted ids shows that no entry was lost
  // or doubled.
  std::vector<uint32_t> ids = playlist.GetIdList();
  std::sort(ids.begin(), ids.end());
  std::vector<uint32_t> sortedBefore = before;
  std::sort(sortedBefore.begin(), sortedBefore.end());
  EXPECT_EQ(ids, sortedBefore);
  EXPECT_EQ(playlist.current, current);
  EXPECT_EQ(playlist.shuffleHead, head);
  EXPECT_EQ(ForwardIds(playlist, head, 20), before);
}

TEST(PlaylistTest, PlayOrderWrapsInListOrder) {
  CPlaylist playlist;
  POSITION a = playlist.AddTail(FileEntry(L"a"));
  POSITION b = playlist.AddTail(FileEntry(L"b"));
  POSITION c = playlist.AddTail(FileEntry(L"c"));
  EXPECT_EQ(playlist.NextInPlayOrder(a), b);
  EXPECT_EQ(playlist.NextInPlayOrder(c), a);
  EXPECT_EQ(playlist.PrevInPlayOrder(a), c);
  EXPECT_EQ(playlist.PrevInPlayOrder(c), b);
}

TEST(PlaylistTest, ShuffleOrderVisitsEveryEntryOnceAndIsRedrawnAfterAdding) {
  CPlaylist playlist;
  for (int i = 0; i < 10; ++i) playlist.AddTail(FileEntry(std::to_wstring(i).c_str()));
  playlist.SetShuffle(true);
  EXPECT_EQ(playlist.shuffleCount, 10u);
  // A full cycle from the head meets every entry once and comes back.
  std::vector<uint32_t> cycle = ForwardIds(playlist, playlist.shuffleHead, 10);
  // Ten steps with ten different ids mean that no entry is met twice before the cycle closes.
  EXPECT_EQ(std::set<uint32_t>(cycle.begin(), cycle.end()).size(), 10u);
  EXPECT_EQ(playlist.NextInPlayOrder(playlist.shuffleTail), playlist.shuffleHead);
  EXPECT_EQ(playlist.PrevInPlayOrder(playlist.shuffleHead), playlist.shuffleTail);
  std::vector<uint32_t> backwards;
  POSITION pos = playlist.shuffleTail;
  // Walks back from the tail; once reversed, the ids must equal the forward walk, so the links
  // agree in both directions.
  for (int i = 0; i < 10; ++i, pos = playlist.PrevInPlayOrder(pos)) backwards.push_back(playlist.GetAt(pos).id);
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(backwards, cycle);

  for (int i = 10; i < 13; ++i) playlist.AddTail(FileEntry(std::to_wstring(i).c_str()));
  POSITION start = playlist.GetHeadPosition();
  // Called for its effect: adding entries leaves the shuffle order behind, and the next step in
  // play order redraws it over the whole list. The result is not used, and shuffleCount goes from
  // 10 to 13.
  playlist.NextInPlayOrder(start);
  EXPECT_EQ(playlist.shuffleCount, 13u);
  std::vector<uint32_t> all = ForwardIds(playlist, playlist.shuffleHead, 13);
  EXPECT_EQ(std::set<uint32_t>(all.begin(), all.end()).size(), 13u);
  EXPECT_EQ(playlist.NextInPlayOrder(playlist.shuffleTail), playlist.shuffleHead);

  // Turning shuffle off drops the chain, and the entry after the head is again the second one in
  // the list.
  playlist.SetShuffle(false);
  EXPECT_EQ(playlist.shuffleHead, nullptr);
  EXPECT_EQ(playlist.shuffleCount, 0u);
  EXPECT_EQ(playlist.NextInPlayOrder(start), playlist.FindIndex(1));
}

TEST(PlaylistTest, RemovingEntriesKeepsTheShuffleOrderValid) {
  CPlaylist playlist;
  for (int i = 0; i < 6; ++i) playlist.AddTail(FileEntry(std::to_wstring(i).c_str()));
  playlist.SetShuffle(true);
  std::vector<POSITION> order;
  POSITION pos = playlist.shuffleHead;
  // The positions are noted before anything is removed, so later checks can tell which neighbours
  // should have been joined.
  for (int i = 0; i < 6; ++i, pos = playlist.NextInPlayOrder(pos)) order.push_back(pos);

  playlist.current = order[2];
  // The result says whether the removed entry was the current one, which is true here only for
  // order[2].
  EXPECT_FALSE(playlist.RemoveAt(order[0]));  // the head
  EXPECT_FALSE(playlist.RemoveAt(order[5]));  // the tail
  EXPECT_TRUE(playlist.RemoveAt(order[2]));   // the current entry, in the middle
  EXPECT_EQ(playlist.current, nullptr);
  EXPECT_EQ(playlist.shuffleCount, 3u);
  EXPECT_EQ(playlist.shuffleHead, order[1]);
  EXPECT_EQ(playlist.shuffleTail, order[4]);
  // Entries 1, 3 and 4 of the old order remain and keep their sequence, closing in a circle from 4
  // back to 1. The chain is repaired around each gap; a redraw would not be bound to this order.
  EXPECT_EQ(playlist.NextInPlayOrder(order[1]), order[3]);
  EXPECT_EQ(playlist.NextInPlayOrder(order[3]), order[4]);
  EXPECT_EQ(playlist.NextInPlayOrder(order[4]), order[1]);
  EXPECT_EQ(playlist.PrevInPlayOrder(order[3]), order[1]);
  EXPECT_EQ(playlist.GetCount(), 3u);
}

TEST(PlaylistTest, RemoveAllForgetsTheCurrentEntryAndIdsListInOrder) {
  CPlaylist playlist;
  POSITION a = playlist.AddTail(FileEntry(L"a"));
  POSITION b = playlist.AddTail(FileEntry(L"b"));
  EXPECT_EQ(playlist.GetIdList(), (std::vector<uint32_t>{playlist.GetAt(a).id, playlist.GetAt(b).id}));
  playlist.current = b;
  playlist.SetShuffle(true);
  // Also clears current and the shuffle chain, since both refer to entries that no longer exist.
  playlist.RemoveAll();
  EXPECT_TRUE(playlist.IsEmpty());
  EXPECT_EQ(playlist.current, nullptr);
  EXPECT_EQ(playlist.shuffleHead, nullptr);
  EXPECT_TRUE(playlist.GetIdList().empty());
}

}  // namespace
