// "Add Favorite" and "Organize Favorites" over the player's settings: what
// they show, what reaches the stored lists and options, and when.
#include <gtest/gtest.h>

#include "dialogs/FavoriteDlg.h"
#include "dialogs/FavoriteRecord.h"
#include "dialogs/tests/DialogTestUtil.h"
#include "platform/comctl/commctrl.h"
#include "platform/process/globalmem.h"
#include "platform/user/WindowCapture.h"

namespace {

using namespace qmv::dialogs_test;

// Drives the add and organize dialogs with the messages that clicks and keys would produce, and
// compares what they show with the lists and options in the settings. A test writes records for a
// kind (0 files, 1 discs, 2 devices) before it opens the organizer, works on the list and reads
// the records back. Edits stay in the dialog until Apply, OK or a "yes" to the closing question
// stores them. The organizer is a modeless member window that Open creates, while the add dialog
// runs modally with its checks scripted inside its loop.
class FavoriteDlgTest : public PlayerDialogTest {
 protected:
  // The window goes before the base class takes down the application and settings it works on. The
  // tests of the add dialog do not create it, hence the check.
  void TearDown() override {
    if (organize.m_hWnd) organize.DestroyWindow();
    PlayerDialogTest::TearDown();
  }
  // Reads the settings afresh on each call, so edits still pending in the open dialog do not
  // appear here.
  std::vector<CString> Stored(int kind) {
    std::vector<CString> list;
    settings().ReadFavorites(kind, list);
    return list;
  }
  // Favorites must be written before this call for the list to show them. A failed assertion
  // leaves just this helper, not the test that called it.
  void Open() {
    ASSERT_TRUE(organize.Create(IDD_FAVORGANIZE, nullptr));
    organize.ShowWindow(SW_SHOW);
    Pump();
  }
  std::wstring Cell(int row, int column) { return std::wstring(organize.m_list.GetItemText(row, column)); }
  std::vector<std::wstring> Names() {
    std::vector<std::wstring> names;
    for (int row = 0; row < organize.m_list.GetItemCount(); ++row) names.push_back(Cell(row, 0));
    return names;
  }
  // Row -1 addresses every row, so the old selection is cleared before the given rows are added to
  // it.
  void Select(std::initializer_list<int> rows) {
    organize.m_list.SetItemState(-1, 0, LVIS_SELECTED);
    for (int row : rows) organize.m_list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
  }
  // Renames through the list's in-place editor: the button starts the edit, and Return sent to the
  // edit control commits it. That control exists only while a label is being edited, so a null
  // handle means the button started nothing.
  void Rename(int row, const wchar_t* text) {
    Select({row});
    Click(organize, IDC_FAVORG_RENAME);
    HWND edit = reinterpret_cast<HWND>(organize.m_list.SendMessage(LVM_GETEDITCONTROL));
    ASSERT_NE(edit, nullptr);
    ::SetWindowTextW(edit, text);
    ::SendMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
  }
  CFavoriteOrganizeDlg organize;
};

// Each round resets both the profile values and the settings in memory, so an option stored by one
// round cannot pass for the result of the next.
TEST_F(FavoriteDlgTest, AddOffersBothNamesAndStoresTheOptionsOnlyOnOk) {
  struct Case {
    bool marksPossible;
    bool ok;
  } cases[] = {{true, true}, {false, true}, {true, false}};
  for (const Case& c : cases) {
    settings().WriteFavorites(0, {});
    AfxGetApp()->WriteProfileInt(L"Favorites", L"RememberPosition", 1);
    AfxGetApp()->WriteProfileInt(L"Favorites", L"RelativeDrive", 0);
    AfxGetApp()->WriteProfileInt(L"Favorites", L"RememberABMarks", 0);
    settings().RememberPosition = true;
    settings().RelativeDrive = false;
    // True here but 0 in the profile: the two copies differ, so the check box is seen to follow
    // the value in memory.
    settings().RememberABMarks = true;
    Scripted<CFavoriteAddDlg> dialog(L"film.mkv", L"/media/film.mkv", c.marksPossible);
    CString chosen;
    dialog.script = [&](CFavoriteAddDlg& shown) {
      EXPECT_EQ(shown.m_nameBox.GetCount(), 2);
      EXPECT_EQ(Text(shown, IDC_FAVADD_NAME), L"film.mkv");
      EXPECT_EQ(shown.IsDlgButtonChecked(IDC_FAVADD_REMEMBERPOS), 1u);
      // Without possible marks the box is clear and disabled even though the setting is on.
      EXPECT_EQ(shown.IsDlgButtonChecked(IDC_FAVADD_REMEMBERAB), c.marksPossible ? 1u : 0u);
      EXPECT_EQ(Enabled(shown, IDC_FAVADD_REMEMBERAB), c.marksPossible);
      shown.CheckDlgButton(IDC_FAVADD_REMEMBERPOS, 0);
      shown.CheckDlgButton(IDC_FAVADD_RELATIVEDRIVE, 1);
      shown.CheckDlgButton(IDC_FAVADD_REMEMBERAB, 0);
      shown.m_nameBox.SetCurSel(1);
      // The script runs inside a message handler, where the modal loop cannot become idle, so the
      // idle update is sent by hand before the click.
      shown.SendMessage(WM_KICKIDLE);
      Click(shown, c.ok ? IDOK : IDCANCEL);
    };
    const INT_PTR result = dialog.DoModal();
    EXPECT_EQ(result, c.ok ? IDOK : IDCANCEL);
    if (c.ok) EXPECT_EQ(dialog.m_name, L"/media/film.mkv");
    EXPECT_EQ(AfxGetApp()->GetProfileInt(L"Favorites", L"RememberPosition", -1), c.ok ? 0 : 1);
    EXPECT_EQ(AfxGetApp()->GetProfileInt(L"Favorites", L"RelativeDrive", -1), c.ok ? 1 : 0);
    // The A-B option is written only when marks could be remembered.
    EXPECT_EQ(AfxGetApp()->GetProfileInt(L"Favorites", L"RememberABMarks", -1), 0);
    // Since the profile ends at 0 in all three rounds, the value in memory tells them apart: it
    // turns false in the first round and stays true for OK without marks and for Cancel.
    EXPECT_EQ(settings().RememberABMarks, !(c.ok && c.marksPossible));
  }
}

TEST_F(FavoriteDlgTest, AddRefusesOkWithoutAName) {
  Scripted<CFavoriteAddDlg> dialog(L"", L"", false);
  dialog.script = [&](CFavoriteAddDlg& shown) {
    Pump();
    EXPECT_FALSE(Enabled(shown, IDOK));
    // Text set from code enables OK only once the idle update has looked at the name again.
    shown.m_nameBox.SetWindowText(L"Mine");
    shown.SendMessage(WM_KICKIDLE);
    EXPECT_TRUE(Enabled(shown, IDOK));
    Click(shown, IDOK);
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_name, L"Mine");
}

TEST_F(FavoriteDlgTest, RowsShowNamesDescriptionsAndTips) {
  // The second record's position counts 100-nanosecond units: 650000000 is 65 seconds, shown as
  // 00:01:05. The two numbers after it give [A-B] and the 1 gives [RD]. In the third name the
  // backslash keeps the semicolon from ending the field.
  settings().WriteFavorites(
      0, {L"Movie;0;0;C:\\a.mkv;C:\\b.mkv", L"Song;650000000:100000000:200000000;1;E:\\Music\\x.flac",
          L"Semi\\;colon;0;0;C:\\c.mkv", L""});
  settings().WriteFavorites(1, {L"Disc;0;D:\\Films;Odd\\VIDEO_TS"});
  Open();
  // Reading stops at the first empty record.
  EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Movie", L"Song", L"Semi;colon"}));
  EXPECT_EQ(Cell(0, 1), L"");
  EXPECT_EQ(Cell(1, 1), L"[RD][00:01:05][A-B]");

  // With two paths the tip is the last one; with the relative-drive mark the path loses its drive.
  struct Tip {
    int row;
    const wchar_t* text;
  } tips[] = {{0, L"C:\\b.mkv"}, {1, L"Music\\x.flac"}};
  for (const Tip& t : tips) {
    // The starting text makes a notification that nobody answers fail the comparison.
    wchar_t buffer[80] = L"unchanged";
    NMLVGETINFOTIPW tip{};
    tip.hdr.hwndFrom = organize.m_list.m_hWnd;
    tip.hdr.idFrom = IDC_FAVORG_LIST;
    tip.hdr.code = LVN_GETINFOTIPW;
    tip.pszText = buffer;
    tip.cchTextMax = 80;
    tip.iItem = t.row;
    organize.SendMessage(WM_NOTIFY, IDC_FAVORG_LIST, reinterpret_cast<LPARAM>(&tip));
    EXPECT_STREQ(buffer, t.text) << t.row;
  }

  // The DVD tab: the folder keeps its ';'.
  NMHDR change{organize.m_tab.m_hWnd, IDC_FAVORG_TAB, static_cast<UINT>(TCN_SELCHANGING)};
  // Selecting a tab from code sends no notifications, so both are sent by hand in the control's
  // own order: one before the switch, one after it.
  organize.SendMessage(WM_NOTIFY, IDC_FAVORG_TAB, reinterpret_cast<LPARAM>(&change));
  organize.m_tab.SetCurSel(1);
  change.code = TCN_SELCHANGE;
  organize.SendMessage(WM_NOTIFY, IDC_FAVORG_TAB, reinterpret_cast<LPARAM>(&change));
  ASSERT_EQ(Names(), (std::vector<std::wstring>{L"Disc"}));
  Rename(0, L"My Disc");
  Click(organize, IDOK);
  EXPECT_FALSE(organize.IsWindowVisible());
  ASSERT_EQ(Stored(1).size(), 1u);
  std::vector<CString> fields;
  SplitBySemicolon(Stored(1)[0], fields, 3);
  EXPECT_EQ(fields, (std::vector<CString>{L"My Disc", L"0", L"D:\\Films;Odd\\VIDEO_TS"}));
  // The files came back as they were.
  EXPECT_EQ(Stored(0).size(), 3u);
  // The name was shown as "Semi;colon" and is escaped again when stored.
  EXPECT_EQ(Stored(0)[2], L"Semi\\;colon;0;0;C:\\c.mkv");
}

TEST_F(FavoriteDlgTest, CancelAsksWhetherToKeepARename) {
  struct Case {
    const char* answer;
    const wchar_t* stored;
    bool hidden;
  } cases[] = {{"no", L"Movie", true}, {"yes", L"Renamed", true}, {"cancel", L"Movie", false}};
  // The organizer object is reused, so each round destroys its window before the next one creates
  // it again.
  for (const Case& c : cases) {
    settings().WriteFavorites(0, {L"Movie;0;0;C:\\a.mkv"});
    // The answer must be in place before Cancel is sent, because the question is asked and
    // answered within that call.
    Answer(std::string("messagebox -> ") + c.answer);
    Open();
    Rename(0, L"Renamed");
    EXPECT_TRUE(Enabled(organize, IDC_FAVORG_APPLY));
    organize.SendMessage(WM_COMMAND, IDCANCEL);
    // The log keeps growing over the rounds; its last entry belongs to this one.
    EXPECT_EQ(MessageBoxes().back(), L"Do you want to save changes to your favorites?");
    EXPECT_EQ(std::wstring(Stored(0)[0]), std::wstring(c.stored) + L";0;0;C:\\a.mkv") << c.answer;
    EXPECT_EQ(!organize.IsWindowVisible(), c.hidden) << c.answer;
    // No reloads the list: the old name shows again.
    if (std::string(c.answer) == "no") EXPECT_EQ(Cell(0, 0), L"Movie");
    organize.DestroyWindow();
  }
}

TEST_F(FavoriteDlgTest, MovesKeepTheSelectionInsideTheList) {
  settings().WriteFavorites(0, {L"A;0;0;a", L"B;0;0;b", L"C;0;0;c", L"D;0;0;d"});
  Open();
  // A selection moves as a whole or not at all: row 0 cannot go up, so row 3 stays too, and
  // likewise row 3 holds back row 1 on the way down.
  Select({0, 3});
  organize.SendMessage(WM_COMMAND, IDC_FAVORG_UP);
  Select({1, 3});
  organize.SendMessage(WM_COMMAND, IDC_FAVORG_DOWN);
  EXPECT_EQ(Names(), (std::vector<std::wstring>{L"A", L"B", L"C", L"D"}));
  EXPECT_FALSE(Enabled(organize, IDC_FAVORG_DOWN));
  Select({1, 2});
  EXPECT_TRUE(Enabled(organize, IDC_FAVORG_UP));
  // B and C pass A together, giving B, C, A, D. Moving B down then gives C, B, A, D, and deleting
  // the last row leaves C, B, A.
  organize.SendMessage(WM_COMMAND, IDC_FAVORG_UP);
  EXPECT_EQ(Names(), (std::vector<std::wstring>{L"B", L"C", L"A", L"D"}));
  Select({0});
  organize.SendMessage(WM_COMMAND, IDC_FAVORG_DOWN);
  Select({3});
  organize.SendMessage(WM_COMMAND, IDC_FAVORG_DELETE);
  EXPECT_EQ(Names(), (std::vector<std::wstring>{L"C", L"B", L"A"}));
  // After the last row is deleted, the selection falls on the new last row.
  EXPECT_EQ(organize.m_list.GetNextItem(-1, LVNI_SELECTED), 2);
  EXPECT_EQ(Stored(0).size(), 4u);
  Click(organize, IDC_FAVORG_APPLY);
  EXPECT_EQ(Stored(0), (std::vector<CString>{L"C;0;0;c", L"B;0;0;b", L"A;0;0;a"}));
  EXPECT_FALSE(Enabled(organize, IDC_FAVORG_APPLY));
}

TEST_F(FavoriteDlgTest, APendingFavoriteWaitsForApplyAndKeepsUnsavedRenames) {
  settings().WriteFavorites(0, {L"A;0;0;a"});
  settings().WriteFavorites(2, {L"Camera;device"});
  Open();
  Rename(0, L"Renamed");
  // The new record joins the list on screen without a reload, which would have lost the rename.
  organize.AddPendingFavorite(0, L"New;0;0;n");
  EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Renamed", L"New"}));
  EXPECT_EQ(organize.m_list.GetNextItem(-1, LVNI_SELECTED), 1);
  EXPECT_TRUE(Enabled(organize, IDC_FAVORG_APPLY));
  EXPECT_EQ(Stored(0), (std::vector<CString>{L"A;0;0;a"}));
  Click(organize, IDC_FAVORG_APPLY);
  EXPECT_EQ(Stored(0), (std::vector<CString>{L"Renamed;0;0;a", L"New;0;0;n"}));
  // The devices have no tab and come back unchanged.
  EXPECT_EQ(Stored(2), (std::vector<CString>{L"Camera;device"}));
}

TEST_F(FavoriteDlgTest, KeysPlayCopyAndInvert) {
  // The first record has blanks around its path and a second path after it; the third has no path
  // at all.
  settings().WriteFavorites(0, {L"A;0;0; /media/a.mkv ;x", L"B;0;0;/media/b.mkv", L"C;0;0"});
  Open();
  std::vector<std::pair<int, CString>> played;
  organize.playFavorite = [&](int kind, const CString& record) { played.emplace_back(kind, record); };
  auto key = [&](WORD vk) {
    NMLVKEYDOWN down{};
    down.hdr = {organize.m_list.m_hWnd, IDC_FAVORG_LIST, static_cast<UINT>(LVN_KEYDOWN)};
    down.wVKey = vk;
    return organize.SendMessage(WM_NOTIFY, IDC_FAVORG_LIST, reinterpret_cast<LPARAM>(&down));
  };
  Select({1});
  key(VK_RETURN);
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].first, 0);
  EXPECT_EQ(played[0].second, L"B;0;0;/media/b.mkv");

  Select({0, 2});
  organize.CopyToClipboard();
  std::wstring clipboard;
  ASSERT_TRUE(::OpenClipboard(organize.m_hWnd));
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    clipboard = static_cast<const wchar_t*>(::GlobalLock(data));
    ::GlobalUnlock(data);
  }
  ::CloseClipboard();
  // One line for two selected rows: the first path without its blanks, and nothing for the record
  // that has no path.
  EXPECT_EQ(clipboard, L"/media/a.mkv\r\n");

  // Ctrl+I inverts the selection.
  BYTE keys[256] = {};
  ::GetKeyboardState(keys);
  // The high bit marks the key as held in this thread's keyboard state. It is cleared again after
  // the key press, or later keys would still count as Ctrl combinations.
  keys[VK_CONTROL] = 0x80;
  ::SetKeyboardState(keys);
  key('I');
  keys[VK_CONTROL] = 0;
  ::SetKeyboardState(keys);
  // Rows 0 and 2 of three were selected, so the inverted selection is row 1 alone.
  EXPECT_EQ(organize.m_list.GetSelectedCount(), 1u);
  EXPECT_EQ(organize.m_list.GetNextItem(-1, LVNI_SELECTED), 1);
}

TEST_F(FavoriteDlgTest, Looks) {
  settings().WriteFavorites(
      0, {L"Movie;0;0;C:\\a.mkv", L"Song with a long name;650000000:100000000:200000000;1;E:\\x.flac",
          L"Clip;0;0;C:\\c.mkv"});
  SaveDialogLooks("favorites-organize", IDD_FAVORGANIZE, [] {
    auto dialog = std::make_unique<CFavoriteOrganizeDlg>();
    return std::unique_ptr<CDialog>(std::move(dialog));
  });
  SaveModalLooks("favorites-add", [&](const std::function<void(HWND)>& shoot) {
    Scripted<CFavoriteAddDlg> dialog(L"film.mkv", L"/media/films/film.mkv", true);
    dialog.script = [&](CFavoriteAddDlg& shown) {
      shown.ShowWindow(SW_SHOW);
      shown.SendMessage(WM_KICKIDLE);
      shoot(shown.m_hWnd);
      // Ends the dialog directly instead of clicking OK, so the OK handler does not run for a
      // picture.
      shown.EndDialog(IDOK);
    };
    dialog.DoModal();
  });
}

TEST_F(FavoriteDlgTest, SelectedRowsAreHighlighted) {
  settings().WriteFavorites(0, {L"Movie;0;0;a", L"Song;0;0;b"});
  Open();
  Select({1});
  // A list without the focus may draw its selection differently or not at all.
  organize.m_list.SetFocus();
  CRect row;
  organize.m_list.GetItemRect(1, &row, LVIR_BOUNDS);
  auto surface = qmv::platform::user::CaptureWindow(organize.m_list.m_hWnd, true);
  ASSERT_TRUE(surface);
  // The light look's highlight inside the row, the window colour outside.
  using qmv::theme_test::Pixel;
  using qmv::theme_test::Px;
  EXPECT_EQ(Pixel(*surface, row.left + 40, row.top + row.Height() / 2), Px(0xF1DACC));
  // Half a row above the selected row lies in row 0, which is not selected.
  EXPECT_EQ(Pixel(*surface, row.left + 40, row.top - row.Height() / 2), Px(::GetSysColor(COLOR_WINDOW)));
  // Its frame.
  EXPECT_EQ(Pixel(*surface, row.left + 40, row.top), Px(0xC56A31));
}

}  // namespace
