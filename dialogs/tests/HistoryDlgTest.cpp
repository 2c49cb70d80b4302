// "History" over the player's media history: the rows and their texts, the
// search, the removals and resets as they reach the stored history and the
// recent documents, and the remembered column widths.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "dialogs/HistoryDlg.h"
#include "dialogs/tests/DialogTestUtil.h"
#include "platform/com/objbase.h"
#include "platform/comctl/commctrl.h"
#include "platform/process/globalmem.h"
#include "platform/shell/NotifyIconArea.h"
#include "platform/shell/shellapi.h"
#include "platform/testing/PumpUntil.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using namespace qmv::dialogs_test;

// 86'400'000 ms. The 64-bit type matters once days are multiplied: 40 days are 3'456'000'000 ms,
// more than a signed 32-bit value holds.
constexpr LONGLONG kDay = 24LL * 3600 * 1000;
// 2026-12-19 12:00 UTC: the dialog's clock in these tests.
constexpr LONGLONG kNow = 1797681600000LL;

// Tests fill the player's history first and then open the dialog over it, with the newest entry in
// row 0. Changes are checked twice where it matters: in the rows, and in the stored history read
// back by a separate list.
class HistoryDlgTest : public PlayerDialogTest {
 protected:
  void TearDown() override {
    // The dialog is modeless and most tests leave its window open. It goes before the base's
    // teardown; the check is for tests that never opened it or destroyed it themselves.
    if (dialog.m_hWnd) dialog.DestroyWindow();
    PlayerDialogTest::TearDown();
  }
  // Adds an entry as the player does, then gives it its last-opened time.
  MediaHistoryEntry& Add(const wchar_t* path, const wchar_t* title = L"", LONGLONG openedDaysAgo = 0) {
    MediaHistoryEntry entry;
    entry.fileNames = {path};
    entry.title = title;
    CMediaHistoryList& history = settings().m_mediaHistory;
    history.Add(entry, false);
    // The new entry is at the front, so the entry added last is the first row. The reference
    // returned points into the history's own list: callers finish with it before the next Add,
    // which puts another entry in front and may move this one.
    MediaHistoryEntry& added = history.entries.front();
    added.lastOpened = FormatIsoTimestamp(kNow - openedDaysAgo * kDay);
    // The changed time is written out too, or a list read afresh would not have it.
    history.WriteEntry(added, false);
    return added;
  }
  void Open() {
    // The clock is replaced before Create, so the dialog never works with the real time and the
    // ages in days stay fixed.
    dialog.now = [] { return kNow; };
    ASSERT_TRUE(dialog.Create(IDD_HISTORY, nullptr));
    dialog.ShowWindow(SW_SHOW);
    Pump();
  }
  std::vector<std::wstring> Paths() {
    std::vector<std::wstring> paths;
    for (int row = 0; row < dialog.m_list.GetItemCount(); ++row)
      paths.push_back(std::wstring(dialog.m_list.GetItemText(row, 0)));
    return paths;
  }
  // The stored history's paths as another instance reads them, sorted.
  std::vector<std::wstring> StoredPaths() {
    // A second list reads from storage, so a removal made only in the dialog's memory would not
    // pass.
    CMediaHistoryList fresh(&settings());
    fresh.ReadMediaHistory();
    std::vector<std::wstring> paths;
    for (const MediaHistoryEntry& entry : fresh.entries)
      paths.push_back(entry.fileNames.empty() ? L"(none)" : std::wstring(entry.fileNames.front()));
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  void Select(std::initializer_list<int> rows) {
    // Index -1 addresses every row, which clears an earlier selection before the new one is made.
    dialog.m_list.SetItemState(-1, 0, LVIS_SELECTED);
    for (int row : rows) dialog.m_list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
  }
  void Search(const wchar_t* text) {
    SetText(dialog, IDC_HISTORY_SEARCH, text);
    // The filter runs from a timer after the text changes. Until m_searchTimer is back at 0 the
    // rows may still be the old ones.
    ASSERT_TRUE(qmv::testing::PumpUntil([&] { return dialog.m_searchTimer == 0; }));
  }
  CHistoryDlg dialog;
};

TEST(HistoryTexts, PositionsAndTimesAsTheRowsShowThem) {
  // File positions are in 100-ns units: exactly 1 s shows nothing, 1.5 s is cut to 00:00:01, and
  // 3723 s is 01:02:03. With a disc id the title and the time code are shown instead, and title 0
  // shows nothing.
  struct Case {
    ULONGLONG disc;
    ULONG title;
    BYTE h, m, s;
    LONGLONG position;
    const wchar_t* shown;
  } cases[] = {
      {0, 0, 0, 0, 0, 10000000, L""},
      {0, 0, 0, 0, 0, 15000000, L"00:00:01"},
      {0, 0, 0, 0, 0, 37230000000, L"01:02:03"},
      {7, 2, 1, 5, 9, 0, L"02,01:05:09"},
      {7, 0, 1, 5, 9, 0, L""},
  };
  for (const Case& c : cases) {
    MediaHistoryEntry entry;
    entry.dvdPosition.discId = c.disc;
    entry.dvdPosition.title = c.title;
    entry.dvdPosition.timeCode[0] = c.h;
    entry.dvdPosition.timeCode[1] = c.m;
    entry.dvdPosition.timeCode[2] = c.s;
    entry.filePosition = c.position;
    EXPECT_EQ(std::wstring(CHistoryDlg::PositionText(entry)), c.shown) << c.position << " " << c.title;
  }
  // The seconds are cut and the T becomes a space; text too short for that comes back as it is.
  EXPECT_EQ(CHistoryDlg::LastOpenedText(L"2024-05-01T18:30:12.345Z"), L"2024-05-01 18:30");
  EXPECT_EQ(CHistoryDlg::LastOpenedText(L"2024-05-01"), L"2024-05-01");
}

TEST_F(HistoryDlgTest, TheSearchMatchesPathsAndTitlesIgnoringCase) {
  Add(L"C:\\music\\abc.flac");
  Add(L"C:\\films\\other.mkv", L"Abc the film");
  Add(L"C:\\films\\third.mkv", L"Nothing");
  // An entry without file names gets no row, so the four entries make three rows.
  MediaHistoryEntry none;
  settings().m_mediaHistory.entries.push_back(none);
  Open();
  EXPECT_EQ(Paths(),
            (std::vector<std::wstring>{L"C:\\films\\third.mkv", L"C:\\films\\other.mkv", L"C:\\music\\abc.flac"}));
  EXPECT_EQ(std::wstring(dialog.m_list.GetItemText(1, 1)), L"Abc the film");
  // One match comes from the title and one from the path. other.mkv moves from row 1 to row 0 but
  // is still entry 1 of the history, so row numbers can't serve as entry indexes.
  Search(L"ABC");
  EXPECT_EQ(Paths(), (std::vector<std::wstring>{L"C:\\films\\other.mkv", L"C:\\music\\abc.flac"}));
  // The rows still point into the whole list.
  EXPECT_EQ(dialog.m_list.GetItemData(0), 1u);
}

TEST_F(HistoryDlgTest, RemovalsReachTheHistoryAndTheRecentDocuments) {
  const auto& folder = this->folder;
  const CString kept = CString((folder / "kept.mkv").wstring().c_str());
  // Only kept.mkv is created on disk; gone.mkv is the missing file.
  std::ofstream(folder / "kept.mkv") << "x";
  const CString missing = CString((folder / "gone.mkv").wstring().c_str());
  Add(L"https://example.com/stream");
  MediaHistoryEntry& dvd = Add(L"E:\\VIDEO_TS\\VIDEO_TS.IFO");
  dvd.dvdPosition.discId = 42;
  // Add wrote the entry before it had a disc id, so it is written again. The id marks it as a
  // disc, and neither it nor the URL may count as a missing file.
  settings().m_mediaHistory.WriteEntry(dvd, false);
  Add(missing, L"", 40);
  Add(kept, L"", 10);
  // The player's thread is a COM apartment, as the jump list needs.
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  // The destructor also runs when a failed ASSERT leaves the test early, which keeps
  // CoInitializeEx and CoUninitialize paired.
  struct Com {
    ~Com() { ::CoUninitialize(); }
  } com;
  ::SHAddToRecentDocs(SHARD_PATHW, nullptr);
  ::SHAddToRecentDocs(SHARD_PATHW, missing.GetString());
  ::SHAddToRecentDocs(SHARD_PATHW, kept.GetString());
  Open();

  dialog.RunMenuCommand(CHistoryDlg::kRemoveMissing);
  EXPECT_EQ(StoredPaths(), (std::vector<std::wstring>{std::wstring(kept), L"E:\\VIDEO_TS\\VIDEO_TS.IFO",
                                                      L"https://example.com/stream"}));
  // The null call before Open emptied the recent documents, so one of the two added must be left.
  // ASSERT stops here because the next line reads element 0.
  ASSERT_EQ(qmv::platform::shell::RecentDocuments().size(), 1u) << "the missing file left the recent documents";
  EXPECT_NE(qmv::platform::shell::RecentDocuments()[0].find(L"kept.mkv"), std::wstring::npos);

  // kept.mkv was opened 10 days ago and goes although the file exists; the other two were opened
  // today.
  dialog.RunMenuCommand(CHistoryDlg::kRemoveWeek);
  EXPECT_EQ(StoredPaths(), (std::vector<std::wstring>{L"E:\\VIDEO_TS\\VIDEO_TS.IFO", L"https://example.com/stream"}));
  dialog.RunMenuCommand(CHistoryDlg::kRemoveUrls);
  EXPECT_EQ(StoredPaths(), (std::vector<std::wstring>{L"E:\\VIDEO_TS\\VIDEO_TS.IFO"}));

  // Removing the chosen rows asks first.
  Answer("messagebox -> no");
  Select({0});
  Click(dialog, IDC_HISTORY_REMOVE);
  EXPECT_EQ(MessageBoxes().back(), L"Are you sure you want to remove 1 selected entries from the history?");
  EXPECT_EQ(StoredPaths().size(), 1u);
  Answer("messagebox -> yes");
  // The refused removal left the entry in place, so the same row is chosen again.
  Select({0});
  Click(dialog, IDC_HISTORY_REMOVE);
  EXPECT_TRUE(StoredPaths().empty());
  EXPECT_EQ(dialog.m_list.GetItemCount(), 0);
}

TEST_F(HistoryDlgTest, ResetsChangeTheStoredEntryAndTheMenuFollowsTheSelection) {
  MediaHistoryEntry& entry = Add(L"C:\\a.mkv");
  entry.filePosition = 50000000;
  entry.audioTrackIndex = 2;
  // Both writes use the reference before the next Add puts b.mkv in front.
  settings().m_mediaHistory.WriteEntry(entry, false);
  settings().m_mediaHistory.WriteAudioTrackIndex(entry);
  Add(L"C:\\b.mkv");
  Open();
  // The menu is built anew for each question, since BuildMenu greys commands by the selection of
  // that moment.
  auto state = [&](UINT command) {
    CMenu menu;
    menu.CreatePopupMenu();
    dialog.BuildMenu(menu);
    return (menu.GetMenuState(command, MF_BYCOMMAND) & MF_GRAYED) ? L"grey" : L"on";
  };
  Select({0});  // b: nothing saved
  EXPECT_STREQ(state(CHistoryDlg::kResetPosition), L"grey");
  EXPECT_STREQ(state(CHistoryDlg::kResetTracks), L"grey");
  Select({1});
  EXPECT_STREQ(state(CHistoryDlg::kResetPosition), L"on");
  EXPECT_STREQ(state(CHistoryDlg::kResetTracks), L"on");
  EXPECT_EQ(std::wstring(dialog.m_list.GetItemText(1, 2)), L"00:00:05");
  dialog.RunMenuCommand(CHistoryDlg::kResetPosition);
  dialog.RunMenuCommand(CHistoryDlg::kResetTracks);
  // b.mkv was added later, so a.mkv is entry 1 here as it is row 1 in the list. A track index of
  // -1 stands for none saved.
  CMediaHistoryList fresh(&settings());
  fresh.ReadMediaHistory();
  ASSERT_EQ(fresh.entries.size(), 2u);
  EXPECT_EQ(fresh.entries[1].filePosition, 0);
  EXPECT_EQ(fresh.entries[1].audioTrackIndex, -1);
  EXPECT_EQ(std::wstring(dialog.m_list.GetItemText(1, 2)), L"");
}

TEST_F(HistoryDlgTest, CopiesPathsAndOpensAnEntry) {
  Add(L"C:\\a.mkv");
  Add(L"C:\\b.mkv");
  Open();
  std::vector<CString> opened;
  dialog.openEntry = [&](const MediaHistoryEntry& entry) { opened.push_back(entry.fileNames.front()); };
  Select({0, 1});
  dialog.RunMenuCommand(CHistoryDlg::kCopyPaths);
  std::wstring clipboard;
  ASSERT_TRUE(::OpenClipboard(dialog.m_hWnd));
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    // The clipboard keeps ownership of the handle: the text is copied while locked, and the handle
    // is not freed.
    clipboard = static_cast<const wchar_t*>(::GlobalLock(data));
    ::GlobalUnlock(data);
  }
  ::CloseClipboard();
  // Paths follow the order of the rows, and the last one ends in a line break too.
  EXPECT_EQ(clipboard, L"C:\\b.mkv\r\nC:\\a.mkv\r\n");
  Select({1});
  // The key goes straight to PreTranslateMessage, where the dialog has to take it before the usual
  // handling of Enter. TRUE says it did.
  MSG enter{dialog.m_list.m_hWnd, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  EXPECT_TRUE(dialog.PreTranslateMessage(&enter));
  EXPECT_EQ(opened, (std::vector<CString>{L"C:\\a.mkv"}));
  EXPECT_TRUE(dialog.IsWindowVisible()) << "Enter in the list does not close the dialog";
}

TEST_F(HistoryDlgTest, ColumnWidthsAreRememberedAndOddOnesSizedToFit) {
  Add(L"C:\\a.mkv");
  // 0 and 3000 are not accepted as widths and the column is sized to fit, while 10 is raised to
  // 25. After an unreadable width the later ones are dropped as well, even the valid 90s. Fitted
  // widths depend on the font, so they are not compared.
  struct Case {
    const wchar_t* stored;
    int fixed[4];  // -1: sized to fit
  } cases[] = {{L"300,120,80,110,", {300, 120, 80, 110}},
               {L"0,3000,10,50", {-1, -1, 25, 50}},
               {L"200,x,90,90", {200, -1, -1, -1}}};
  for (const Case& c : cases) {
    AfxGetApp()->WriteProfileString(L"Dialogs\\History", L"ColWidth", c.stored);
    Open();
    for (int column = 0; column < 4; ++column)
      if (c.fixed[column] >= 0) EXPECT_EQ(dialog.m_list.GetColumnWidth(column), c.fixed[column]) << c.stored;
    dialog.m_list.SetColumnWidth(0, 123);
    // Closing saves the widths and only hides the window, so it is destroyed at the end of the row
    // to let the next Open create it and read the stored text again.
    dialog.SendMessage(WM_COMMAND, IDCANCEL);
    EXPECT_FALSE(dialog.IsWindowVisible());
    const CString saved = AfxGetApp()->GetProfileString(L"Dialogs\\History", L"ColWidth", L"");
    EXPECT_EQ(saved.Left(4), L"123,") << c.stored;
    EXPECT_EQ(saved.Right(1), L",");
    dialog.DestroyWindow();
  }
}

TEST_F(HistoryDlgTest, Looks) {
  Add(L"C:\\films\\a film with a long name.mkv", L"A Film");
  MediaHistoryEntry& entry = Add(L"C:\\music\\song.flac", L"Song");
  // 65 s, so that the position column shows 00:01:05.
  entry.filePosition = 650000000;
  settings().m_mediaHistory.WriteEntry(entry, false);
  // Each look sizes its columns afresh: the widths kept are pixels of one DPI.
  SaveDialogLooks("history", IDD_HISTORY, [] {
    AfxGetApp()->WriteProfileString(L"Dialogs\\History", L"ColWidth", L"");
    return std::unique_ptr<CDialog>(std::make_unique<CHistoryDlg>());
  });
}

}  // namespace
