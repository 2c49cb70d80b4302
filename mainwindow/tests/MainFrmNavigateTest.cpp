// The main window's Navigate commands on the real frame: the chapters of a
// file (from a chapter file beside it) and the playlist's entries appear
// after "&Go To..." and their items jump there, Previous and Next move by
// chapter, the repeat and after-playback choices are stored and shown, and
// Recent Files lists the media history and opens its entries.
#include <cstdlib>

#include "app/MediaHistory.h"
#include "mainwindow/tests/MenusTestFixture.h"
#include "platform/testing/MediaTimes.h"

namespace {

using namespace menus_test;
using qmv::testing::PumpUntil;

using qmv::testing::kSecond;

// Adds what navigation needs to the menu fixture: files with chapters, a paused start, exact
// seeks, history entries and scripted dialog answers. The helpers that contain ASSERTs are called
// through ASSERT_NO_FATAL_FAILURE, since a failure in them would otherwise not stop the test.
class MainFrmNavigateTest : public MainFrmMenusTest {
 protected:
  void TearDown() override {
    // The variable belongs to the whole process and would carry this test's answers into the next
    // one.
    unsetenv("QMV_ANSWERS");
    MainFrmMenusTest::TearDown();
  }
  // The long tone with chapters at 0 s, 10 s and 60 s beside it.
  CStringW ToneWithChapters() {
    const CStringW tone = LongTone();
    // The chapter file shares the tone's base name and must exist before the tone is opened. The
    // stream is a temporary, so the text is written out and the file closed when the statement
    // ends.
    std::ofstream(m_folder / "long.xchp") << "00:00:00,000 Opening\n00:00:10,000 Middle\n00:01:00,000 Close\n";
    return tone;
  }
  void OpenPaused(const CStringW& file) {
    Add(file);
    m_playlist->EnsureCurrent();
    m_frame->OpenCurrentEntry();
    ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; }));
    // Paused, the position stands still, which SeekTo and the tests need because they compare
    // positions for equality.
    Command(ID_PLAY_PAUSE);
    ASSERT_EQ(m_frame->GetMediaState(), State_Paused);
  }
  void SeekTo(REFERENCE_TIME time) {
    m_frame->SeekToPosition(time, false);
    // The seek may take effect later, so messages are pumped until the exact time is reported.
    ASSERT_TRUE(PumpUntil([&] { return m_frame->GetPlaybackPosition() == time; }));
  }
  HMENU Navigate() {
    HMENU navigate = ::GetSubMenu(Bar(), 3);
    // Opening rebuilds the popups, so submenu handles taken from an earlier opening should be
    // fetched again.
    Open(navigate);
    return navigate;
  }
  // The texts of the items with a submenu, in order.
  static std::vector<std::wstring> Submenus(HMENU menu) {
    std::vector<std::wstring> names;
    // GetSubMenu gives null for plain commands and separators, which drops them from the list.
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i)
      if (::GetSubMenu(menu, i)) names.push_back(ItemText(menu, i));
    return names;
  }
  void Answer(const std::wstring& rules) {
    const fs::path script = m_folder / "answers.txt";
    // A later call replaces the earlier rules, because the stream truncates the file. It is closed
    // before the variable points to it.
    std::wofstream(script) << rules;
    setenv("QMV_ANSWERS", script.c_str(), 1);
  }
  void AddHistory(const CString& file, const CString& title) {
    MediaHistoryEntry entry;
    entry.fileNames = {file};
    entry.title = title;
    Settings().m_mediaHistory.Add(entry, false);
  }
  CAppSettings& Settings() { return *m_app.m_pSettings; }
};

TEST_F(MainFrmNavigateTest, TheFilesChaptersFollowGoToAndTheirItemsJump) {
  ASSERT_NO_FATAL_FAILURE(OpenPaused(ToneWithChapters()));
  // 12 s lies between the chapters at 10 s and 60 s, so the item at index 1 must carry the radio
  // mark.
  ASSERT_NO_FATAL_FAILURE(SeekTo(12 * kSecond));
  HMENU navigate = Navigate();
  const int goTo = FindItem(navigate, L"&Go To...");
  ASSERT_GE(goTo, 0);
  EXPECT_EQ(ItemText(navigate, goTo + 1), L"&Chapters");
  HMENU chapters = ::GetSubMenu(navigate, goTo + 1);
  ASSERT_NE(chapters, nullptr);
  ASSERT_EQ(::GetMenuItemCount(chapters), 3);
  // A tab separates the name from the start time, which the menu shows in its right-hand column.
  EXPECT_EQ(ItemText(chapters, 0), L"Opening\t[00:00:00]");
  EXPECT_EQ(ItemText(chapters, 2), L"Close\t[00:01:00]");
  EXPECT_TRUE(RadioAt(chapters, 1)) << "12 s is in the middle chapter";
  EXPECT_EQ(::GetMenuItemID(chapters, 0), ID_NAVIGATE_SUBITEM_START);

  // Opening the menu again replaces the popup rather than adding another.
  navigate = Navigate();
  EXPECT_EQ(Submenus(navigate), (std::vector<std::wstring>{L"&Chapters", L"F&avorites"}));

  // Item IDs count up from ID_NAVIGATE_SUBITEM_START in chapter order, so + 2 is the third
  // chapter, Close, at 60 s.
  Command(ID_NAVIGATE_SUBITEM_START + 2);
  EXPECT_TRUE(PumpUntil([&] { return m_frame->GetPlaybackPosition() == 60 * kSecond; }));
  EXPECT_EQ(m_frame->GetStatusMessage().text, L"Chapter: Close");
}

TEST_F(MainFrmNavigateTest, PreviousAndNextMoveByChapter) {
  ASSERT_NO_FATAL_FAILURE(OpenPaused(ToneWithChapters()));
  struct Case {
    REFERENCE_TIME from;
    UINT command;
    REFERENCE_TIME to;
  } cases[] = {
      {5 * kSecond, ID_NAVIGATE_SKIPFORWARD, 10 * kSecond},
      {11 * kSecond, ID_NAVIGATE_SKIPBACK, 0},             // within 2 s of its start: the one before
      {30 * kSecond, ID_NAVIGATE_SKIPBACK, 10 * kSecond},  // back to the start of its own
      {61 * kSecond, ID_NAVIGATE_SKIPBACK, 10 * kSecond},
  };
  // A seek comes first in every case, so the rows do not depend on one another. The last follows
  // the two-second rule too: 61 s is 1 s into Close, so Previous skips its start at 60 s and goes
  // to 10 s.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from / kSecond);
    ASSERT_NO_FATAL_FAILURE(SeekTo(c.from));
    Command(c.command);
    // Positions count units of 100 ns, so dividing by 10000 gives milliseconds for the failure
    // message.
    EXPECT_TRUE(PumpUntil([&] { return m_frame->GetPlaybackPosition() == c.to; }))
        << m_frame->GetPlaybackPosition() / 10000 << " ms";
  }
  HMENU navigate = Navigate();
  EXPECT_FALSE(Greyed(navigate, ID_NAVIGATE_SKIPBACK));
}

TEST_F(MainFrmNavigateTest, ThePlaylistPopupOpensTheEntryChosen) {
  const CStringW tone = LongTone();
  const fs::path second = m_folder / "second.wav";
  // A copy under another name gives the playlist two files that can be told apart by path. Neither
  // has a chapter file beside it.
  fs::copy_file(fs::path(tone.GetString()), second);
  Add(tone);
  Add(CStringW(second.wstring().c_str()));
  m_playlist->EnsureCurrent();
  m_frame->OpenCurrentEntry();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; }));

  HMENU navigate = Navigate();
  // The Playlist popup appears here with two entries; the chapter test, with one entry, has none.
  EXPECT_EQ(Submenus(navigate), (std::vector<std::wstring>{L"&Playlist", L"F&avorites"})) << "no chapters";
  HMENU playlist = SubMenuAt(navigate, {L"&Playlist"});
  ASSERT_NE(playlist, nullptr);
  ASSERT_EQ(::GetMenuItemCount(playlist), 2);
  EXPECT_EQ(ItemText(playlist, 1), L"second.wav");
  EXPECT_TRUE(RadioAt(playlist, 0));

  // The ID is read from the menu just opened, so the test does not rely on how the numbers are
  // shared out among the popups.
  Command(::GetMenuItemID(playlist, 1));
  // The first file is already loaded, so the load state alone would be satisfied at once; the file
  // name shows that the second has taken its place.
  ASSERT_TRUE(PumpUntil([&] {
    return m_frame->GetLoadState() == MediaLoadState::Loaded &&
           m_frame->GetCurrentFileName() == CStringW(second.wstring().c_str());
  }));
  EXPECT_EQ(m_playlist->CurrentIndex(), 1);
}

TEST_F(MainFrmNavigateTest, RepeatChoicesAreStoredAndMarked) {
  // The starting values are the opposite of what the first two commands choose, so a command that
  // did nothing would be noticed.
  Settings().Loop = false;
  Settings().LoopMode = 1;
  Command(ID_PLAY_REPEAT_ONEFILE);
  EXPECT_EQ(Settings().LoopMode, 0);
  EXPECT_EQ(m_frame->GetStatusMessage().text, L"Repeat Mode: File");
  // Forever is a switch of its own: it turns on here and off when sent again below. File and
  // Playlist, in contrast, replace each other, and neither touches it.
  Command(ID_PLAY_REPEAT_FOREVER);
  EXPECT_TRUE(Settings().Loop);
  EXPECT_EQ(m_frame->GetStatusMessage().text, L"Repeat Forever: On");
  HMENU repeat = SubMenuAt(Bar(), {L"&Play", L"&Repeat"});
  ASSERT_NE(repeat, nullptr);
  Open(repeat);
  EXPECT_TRUE(Checked(repeat, ID_PLAY_REPEAT_ONEFILE));
  EXPECT_FALSE(Checked(repeat, ID_PLAY_REPEAT_WHOLEPLAYLIST));
  EXPECT_TRUE(Checked(repeat, ID_PLAY_REPEAT_FOREVER));
  Command(ID_PLAY_REPEAT_WHOLEPLAYLIST);
  Command(ID_PLAY_REPEAT_FOREVER);
  Open(repeat);
  EXPECT_TRUE(Checked(repeat, ID_PLAY_REPEAT_WHOLEPLAYLIST));
  EXPECT_FALSE(Checked(repeat, ID_PLAY_REPEAT_ONEFILE));
  EXPECT_FALSE(Checked(repeat, ID_PLAY_REPEAT_FOREVER));
  EXPECT_EQ(m_frame->GetStatusMessage().text, L"Repeat Forever: Off");
}

TEST_F(MainFrmNavigateTest, OneShotAfterPlaybackChoicesExcludeEachOther) {
  Settings().AfterPlayback = 0;
  Settings().commandLineFlags = 0;
  Command(ID_AFTERPLAYBACK_EXIT);
  // The mask keeps bits 2 to 10. Comparing them as a whole shows that the chosen flag is set and
  // that no other in that range is left over.
  EXPECT_EQ(Settings().commandLineFlags & 0x7FC, static_cast<ULONGLONG>(CLF_CLOSE));
  EXPECT_EQ(m_frame->GetStatusMessage().text, L"After Playback: Exit");
  Command(ID_AFTERPLAYBACK_STANDBY);
  EXPECT_EQ(Settings().commandLineFlags & 0x7FC, static_cast<ULONGLONG>(CLF_STANDBY)) << "Exit is taken back";
  // The same choice again withdraws it, so the lasting setting, 0 here, applies once more and is
  // what the message names.
  Command(ID_AFTERPLAYBACK_STANDBY);
  EXPECT_EQ(Settings().commandLineFlags & 0x7FC, 0u);
  EXPECT_EQ(m_frame->GetStatusMessage().text, L"After Playback: Do nothing") << "the lasting choice is said";

  Command(ID_AFTERPLAYBACK_LOCK);
  HMENU after = SubMenuAt(Bar(), {L"&Play", L"Af&ter Playback"});
  ASSERT_NE(after, nullptr);
  Open(after);
  // A one-shot choice does not hide the lasting one: Lock and Do nothing are checked together, but
  // just the one-shot item can be chosen.
  EXPECT_TRUE(Checked(after, ID_AFTERPLAYBACK_LOCK));
  EXPECT_FALSE(Greyed(after, ID_AFTERPLAYBACK_LOCK));
  // The lasting choice is shown checked and cannot be chosen once.
  EXPECT_TRUE(Checked(after, ID_AFTERPLAYBACK_DONOTHING));
  EXPECT_TRUE(Greyed(after, ID_AFTERPLAYBACK_DONOTHING));
  EXPECT_FALSE(Checked(after, ID_AFTERPLAYBACK_EXIT));
}

TEST_F(MainFrmNavigateTest, RecentFilesListsTheHistoryAndOpensAnEntry) {
  const CStringW tone = LongTone();
  const CString longTitle(std::wstring(120, L'T').c_str());
  AddHistory(L"Z:\\music\\older.wav", L"");
  AddHistory(CString(tone), longTitle);
  HMENU file = ::GetSubMenu(Bar(), 0);
  Open(file);
  HMENU recent = SubMenuAt(file, {L"Recent &Files"});
  ASSERT_NE(recent, nullptr);
  // Five items: the two commands, one item after them, and the two history entries at positions 3
  // and 4.
  ASSERT_EQ(::GetMenuItemCount(recent), 5);
  EXPECT_EQ(ItemText(recent, 0), L"&Show history...");
  EXPECT_EQ(ItemText(recent, 1), L"&Clear list");
  // The 120-letter title is cut to 100 characters: the first 40, three tildes and the last 57. The
  // file name follows in brackets and is not counted in that.
  const std::wstring abridged = std::wstring(40, L'T') + L"~~~" + std::wstring(57, L'T') + L" (long.wav)";
  EXPECT_EQ(ItemText(recent, 3), abridged) << "the newest first, by its title";
  // Without a title, the entry is listed by its full path.
  EXPECT_EQ(ItemText(recent, 4), L"Z:\\music\\older.wav");

  Command(::GetMenuItemID(recent, 3));
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; }));
  EXPECT_EQ(m_frame->GetCurrentFileName(), tone);
  // Choosing the entry also put it in the playlist, which was empty before.
  ASSERT_EQ(m_playlist->GetCount(), 1u);
}

TEST_F(MainFrmNavigateTest, ClearingRecentFilesAsksFirst) {
  AddHistory(L"Z:\\music\\a.wav", L"");
  Answer(L"messagebox text=\"Are you sure*\" -> no\n");
  // The scripted No answers the question while the command runs, so the list can be checked
  // straight afterwards.
  Command(ID_RECENT_FILES_CLEAR);
  EXPECT_EQ(Settings().m_mediaHistory.entries.size(), 1u) << "No keeps the list";
  Answer(L"messagebox text=\"Are you sure*\" -> yes\n");
  Command(ID_RECENT_FILES_CLEAR);
  EXPECT_TRUE(Settings().m_mediaHistory.entries.empty());
  HMENU file = ::GetSubMenu(Bar(), 0);
  Open(file);
  HMENU recent = SubMenuAt(file, {L"Recent &Files"});
  ASSERT_NE(recent, nullptr);
  // With no entries left, Clear list goes too.
  EXPECT_EQ(::GetMenuItemCount(recent), 1) << "only Show history...";

  // Without a kept history the popup is empty and greyed.
  Settings().KeepHistory = false;
  AddHistory(L"Z:\\music\\b.wav", L"");
  Open(file);
  EXPECT_TRUE(Greyed(file, ID_RECENT_FILES));
}

}  // namespace
