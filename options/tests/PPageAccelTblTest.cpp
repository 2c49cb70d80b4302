// The Keys page: the whole command table with its keys, app commands and
// remote buttons, bindings edited in place, clashes marked over the whole
// table, the filter, sorting, resetting rows, the menu texts of keys, and
// Apply giving the player the table and its accelerators.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/OptionsIds.h"
#include "options/PPageAccelTbl.h"
#include "options/tests/OptionsTestUtil.h"
#include "platform/comctl/commctrl.h"
#include "theme/ThemeHotkey.h"

namespace {

using namespace qmv::options_test;

// Drives a live Keys page in a sheet of its own and checks what its edits do to the page's
// records, the settings and the profile. A test seeds `settings().wmcmds` before `Open`, since the
// page takes its rows from there, then edits cells through the list's in-place editors or uses the
// controls. Changes stay in the page's own records until Apply or OK carries them to the settings.
// The helpers find a row by command id each time, because sorting and filtering move rows. Two
// tests need no open page and call the page's static text functions directly.
class PPageAccelTblTest : public PageTest<CPPageAccelTbl> {
 protected:
  // The base set-up goes first, because `settings()` reaches through `app`, which is null until
  // then. Both switches start off, so a test that expects one on has turned it on itself.
  void SetUp() override {
    PageTest::SetUp();
    settings().UseWinLirc = false;
    settings().UseGlobalMedia = false;
  }
  // Gives the live entry in the settings, not a copy, so a test can seed it before Open or read it
  // after Apply. An unknown id fails the test but still returns the first entry, as a reference
  // has to refer to something.
  wmcmd& Binding(WORD command) {
    for (wmcmd& binding : settings().wmcmds)
      if (binding.cmd == command) return binding;
    ADD_FAILURE() << "no command " << command;
    return settings().wmcmds.front();
  }
  // Searches the rows as they stand now; an index kept across a sort or a filter change may name
  // another command. A command the filter has hidden gives -1.
  int Row(WORD command) {
    for (int item = 0; item < page.m_list.GetItemCount(); ++item)
      if (page.RecordOfItem(item)->cmd == command) return item;
    return -1;
  }
  // The item data of each row is a pointer to its `KeyRowData`. A command without a row also reads
  // as 0, so a check for no clash relies on the row being listed.
  DWORD Flags(WORD command) {
    const int item = Row(command);
    return item < 0 ? 0 : reinterpret_cast<KeyRowData*>(page.m_list.GetItemData(item))->flags;
  }
  std::wstring Cell(WORD command, int column) { return ListText(page.m_list.m_hWnd, Row(command), column); }
  // Opens the cell's editor as a click on it does, lets `edit` change it and
  // ends the edit (kept, or cancelled as Esc does).
  template <class Editor, class Edit>
  void EditCell(WORD command, int column, Edit edit, bool cancel = false) {
    page.m_list.SendDoLabelEdit(Row(command), column);
    // The cast checks two things at once: that an editor opened, and that the column opened the
    // expected kind. A failed assert leaves only this helper; the calling test goes on.
    auto* editor = dynamic_cast<Editor*>(page.m_list.InPlaceEditor());
    ASSERT_NE(editor, nullptr);
    edit(*editor);
    page.m_list.EndInPlaceEdit(cancel);
    EXPECT_EQ(page.m_list.InPlaceEditor(), nullptr);
  }
  void TypeInCell(WORD command, int column, const wchar_t* text, bool cancel = false) {
    EditCell<CEdit>(
        command, column, [&](CEdit& edit) { edit.SetWindowText(text); }, cancel);
  }
};

// The modifiers come out as Ctrl, Alt, Shift, and key 0 gives no text even with modifiers set.
// Numpad digits count from 0x60, so 0x63 is Numpad 3; function keys count from 0x70 for F1, so
// 0x7B is F12.
TEST(KeysMenuText, NamesKeysAsTheMenusShowThem) {
  struct Case {
    BYTE fVirt;
    WORD key;
    const wchar_t* text;
  } cases[] = {
      {FVIRTKEY | FCONTROL | FALT | FSHIFT, 0x41, L"Ctrl+Alt+Shift+A"},
      {FVIRTKEY | FCONTROL | FSHIFT, VK_LEFT, L"Ctrl+Shift+Left"},
      {FVIRTKEY, 0x07, L"Undefined (0x07)"},
      {FVIRTKEY, 0xC1, L"Reserved (0xc1)"},
      {FVIRTKEY, 0x8A, L"Unassigned (0x8a)"},
      {FVIRTKEY, 0x35, L"5"},
      {FVIRTKEY, 0x63, L"Numpad 3"},
      {FVIRTKEY | FALT, 0x7B, L"Alt+F12"},
      {FVIRTKEY | FCONTROL | FALT, 0, L""},
  };
  for (const Case& c : cases) {
    wmcmd_base command;
    command.fVirt = c.fVirt;
    command.key = c.key;
    EXPECT_EQ(std::wstring(CPPageAccelTbl::MakeAccelShortcutText(command).GetString()), c.text) << c.key;
  }
  // Code 0 means no app command and has an empty name, while a code that the table lacks, such as
  // 77, reads as Invalid.
  EXPECT_EQ(std::wstring(CPPageAccelTbl::GetAppCommandName(0).GetString()), L"");
  EXPECT_EQ(std::wstring(CPPageAccelTbl::GetAppCommandName(0x1005E).GetString()), L"MCE_BLUE");
  EXPECT_EQ(std::wstring(CPPageAccelTbl::GetAppCommandName(77).GetString()), L"Invalid");
}

// No page is opened here: the text is looked up in the settings at the time of the call, so a
// changed binding shows at once. A command that is not in the table gives an empty text.
TEST_F(PPageAccelTblTest, CommandKeyTextComesFromTheSettingsTable) {
  Binding(889).key = VK_SPACE;
  Binding(889).fVirt = FVIRTKEY | FCONTROL;
  EXPECT_EQ(std::wstring(CPPageAccelTbl::GetCommandKeyText(889).GetString()), L"Ctrl+Space");
  EXPECT_EQ(std::wstring(CPPageAccelTbl::GetCommandKeyText(65000).GetString()), L"");
}

TEST_F(PPageAccelTblTest, ThePageListsEveryCommandWithItsBindings) {
  Binding(889).remoteName = "play";
  Binding(889).remoteRepeatCount = 3;
  settings().UseGlobalMedia = true;
  settings().WinLircAddr = L"192.168.1.9:8765";
  Open();
  // The exact size of the command table. A new command changes this number here and in the filter
  // and reset tests.
  ASSERT_EQ(page.m_list.GetItemCount(), 206);
  CString key;
  // The cell is compared with `FormatHotkeyText`, not with the menu text, which another function
  // makes.
  FormatHotkeyText(Binding(889).key, Binding(889).fVirt, key);
  EXPECT_EQ(Cell(889, 0), L"Play/Pause");
  EXPECT_EQ(Cell(889, 1), std::wstring(key.GetString()));
  EXPECT_EQ(Cell(889, 2), L"889");
  EXPECT_EQ(Cell(889, 3), L"MEDIA_PLAY_PAUSE");
  EXPECT_EQ(Cell(889, 4), L"play");
  EXPECT_EQ(Cell(889, 5), L"3");
  EXPECT_EQ(Cell(800, 0), L"Open File/URL");
  EXPECT_TRUE(Checked(page, IDC_KEYS_GLOBAL_MEDIA));
  EXPECT_FALSE(Checked(page, IDC_KEYS_WINLIRC));
  EXPECT_EQ(Text(page, IDC_KEYS_WINLIRC_ADDR), L"192.168.1.9:8765");
  EXPECT_EQ(Text(page, IDC_KEYS_WINLIRC_LINK), L"WinLIRC:");
  // The built-in table has no clashes.
  for (int item = 0; item < page.m_list.GetItemCount(); ++item)
    EXPECT_EQ(reinterpret_cast<KeyRowData*>(page.m_list.GetItemData(item))->flags, 0u) << item;
}

TEST_F(PPageAccelTblTest, ClashesAreMarkedOverTheWholeTable) {
  // Same key and modifiers: a clash; FVIRTKEY alone makes no difference.
  Binding(800).key = 'K';
  Binding(800).fVirt = FVIRTKEY | FCONTROL;
  Binding(801).key = 'K';
  Binding(801).fVirt = FCONTROL;
  // Same key, other modifiers: none.
  Binding(802).key = 'K';
  Binding(802).fVirt = FVIRTKEY | FSHIFT;
  // No key never clashes, whatever the modifiers.
  Binding(804).key = 0;
  Binding(804).fVirt = FVIRTKEY | FALT;
  Binding(806).key = 0;
  Binding(806).fVirt = FVIRTKEY | FALT;
  Binding(810).appCommand = 14;  // Play/Pause has it too
  // Two commands share "ok" and clash; "OK" on a third does not, so button names are compared with
  // their case.
  Binding(812).remoteName = "ok";
  Binding(814).remoteName = "ok";
  Binding(809).remoteName = "OK";
  Open();
  // The whole flags value is compared, so a mark of another kind on the same row would fail too.
  EXPECT_EQ(Flags(800), kKeyConflict);
  EXPECT_EQ(Flags(801), kKeyConflict);
  EXPECT_EQ(Flags(802), 0u);
  EXPECT_EQ(Flags(804), 0u);
  EXPECT_EQ(Flags(806), 0u);
  EXPECT_EQ(Flags(810), kAppCommandConflict);
  // The test never touched this command, yet it is marked: a clash marks both sides.
  EXPECT_EQ(Flags(889), kAppCommandConflict);
  EXPECT_EQ(Flags(812), kRemoteConflict);
  EXPECT_EQ(Flags(809), 0u);

  // The clash shows in the name and the clashing cell only.
  const int item = Row(800);
  COLORREF text = 0, normal = 0, marked = 0;
  bool keep = false;
  // Column 2 holds the command id, which cannot clash, so its color serves as the unmarked one for
  // this row.
  page.GetCustomTextColors(item, 2, text, normal, keep);
  page.GetCustomTextColors(item, 1, text, marked, keep);
  EXPECT_NE(marked, normal);
  COLORREF name = 0;
  page.GetCustomTextColors(item, 0, text, name, keep);
  EXPECT_EQ(name, marked);
  COLORREF appCell = 0;
  page.GetCustomTextColors(item, 3, text, appCell, keep);
  EXPECT_EQ(appCell, normal);

  // Hidden rows still count.
  SetText(page, IDC_KEYS_FILTER, L"Open File/URL");
  page.FilterTable();
  // Command 801, the other side of the clash, is now filtered out, so the mark checked next cannot
  // come from the visible rows alone.
  ASSERT_EQ(page.m_list.GetItemCount(), 1);
  EXPECT_EQ(Flags(800), kKeyConflict);
}

TEST_F(PPageAccelTblTest, EditingAKeyBindsItAndApplyGivesThePlayerTheTable) {
  Open();
  // The hotkey editor has modifier flags of its own. Ending the edit turns `kHotkeyCtrl` into the
  // accelerator's FCONTROL and adds FVIRTKEY, as the record shows below.
  EditCell<CWinHotkeyCtrl>(969, 1, [](CWinHotkeyCtrl& editor) {
    editor.m_key = 'O';
    editor.m_modifiers = kHotkeyCtrl;
    editor.UpdateText();
  });
  const wmcmd* record = page.RecordOfItem(Row(969));
  EXPECT_EQ(record->key, 'O');
  EXPECT_EQ(record->fVirt, FVIRTKEY | FCONTROL);
  CString shown;
  FormatHotkeyText('O', FVIRTKEY | FCONTROL, shown);
  EXPECT_EQ(Cell(969, 1), std::wstring(shown.GetString()));
  // Open File/URL has Ctrl+O already.
  EXPECT_EQ(Flags(969), kKeyConflict);
  EXPECT_EQ(Flags(800), kKeyConflict);
  EXPECT_TRUE(ApplyEnabled(sheet));
  // Nothing reaches the settings before Apply.
  EXPECT_NE(Binding(969).key, 'O');

  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(Binding(969).key, 'O');
  EXPECT_EQ(Binding(969).fVirt, FVIRTKEY | FCONTROL);
  ASSERT_NE(settings().hAccel, nullptr);
  // Room for 300 entries is more than the 206 commands listed. The call returns how many it
  // copied, and the loop stops there.
  std::vector<ACCEL> accels(300);
  const int count = CopyAcceleratorTableW(settings().hAccel, accels.data(), 300);
  bool found = false;
  for (int i = 0; i < count; ++i) found |= accels[i].cmd == 969 && accels[i].key == 'O';
  EXPECT_TRUE(found);
  EXPECT_GE(mainWindow->saves, 1);
  auto next = Reloaded();
  bool stored = false;
  // `Binding` reads the running player's settings, so the reloaded copy has to be searched
  // separately.
  for (const wmcmd& binding : next->wmcmds) stored |= binding.cmd == 969 && binding.key == 'O';
  EXPECT_TRUE(stored);
}

TEST_F(PPageAccelTblTest, RemoteButtonsAndRepeatCountsAreCleanedAsTyped) {
  Open();
  // The outer spaces are trimmed and each inner space becomes an underscore, so the two in the
  // middle give two underscores.
  TypeInCell(889, 4, L"  my  button ");
  EXPECT_EQ(page.RecordOfItem(Row(889))->remoteName, CStringA("my__button"));
  EXPECT_EQ(Cell(889, 4), L"my__button");
  // Leading blanks are skipped and reading stops at the first character that is no digit: " 12abc"
  // gives 12, and no text gives 0. The 7 must stay last, as the checks after the loop expect it.
  struct Case {
    const wchar_t* typed;
    int stored;
  } counts[] = {{L" 12abc", 12}, {L"", 0}, {L"7", 7}};
  for (const Case& c : counts) {
    TypeInCell(889, 5, c.typed);
    EXPECT_EQ(page.RecordOfItem(Row(889))->remoteRepeatCount, c.stored) << c.stored;
  }
  EXPECT_EQ(Cell(889, 5), L"7");
  // Esc leaves cell and record alone.
  TypeInCell(889, 4, L"other", true);
  TypeInCell(889, 5, L"99", true);
  EXPECT_EQ(page.RecordOfItem(Row(889))->remoteName, CStringA("my__button"));
  EXPECT_EQ(page.RecordOfItem(Row(889))->remoteRepeatCount, 7);
  EXPECT_EQ(Cell(889, 5), L"7");
  // An edit that changed nothing changes nothing.
  page.m_list.SendDoLabelEdit(Row(889), 4);
  page.m_list.EndInPlaceEdit(false);
  EXPECT_EQ(page.RecordOfItem(Row(889))->remoteName, CStringA("my__button"));

  // The app command list offers the names; the code is stored.
  EditCell<CComboBox>(800, 3, [](CComboBox& combo) {
    EXPECT_EQ(combo.GetCount(), 42);
    EXPECT_EQ(combo.GetCurSel(), 0);
    combo.SetCurSel(40);
    // `SetCurSel` sends no notice of its own, so the selection change a user would cause is sent
    // to the parent by hand.
    combo.GetParent()->SendMessage(WM_COMMAND, MAKEWPARAM(kInPlaceComboId, CBN_SELCHANGE),
                                   reinterpret_cast<LPARAM>(combo.m_hWnd));
  });
  EXPECT_EQ(page.RecordOfItem(Row(800))->appCommand, 0x100B5u);
  EXPECT_EQ(Cell(800, 3), L"MCE_MEDIA_NEXTTRACK");
  // OK stores the edits as Apply does; the checks after it read the settings, not the page.
  Press(sheet, PSBTN_OK);
  EXPECT_EQ(Binding(889).remoteName, CStringA("my__button"));
  EXPECT_EQ(Binding(800).appCommand, 0x100B5u);
}

TEST_F(PPageAccelTblTest, TheFilterMatchesNamesKeysAndIds) {
  Open();
  SetText(page, IDC_KEYS_FILTER, L"cTrL");
  // Filtering only changes the view, so it must not offer anything to apply.
  EXPECT_FALSE(ApplyEnabled(sheet));
  // The test runs the filter itself and does not count on the text change alone to narrow the
  // list.
  page.FilterTable();
  const int shown = page.m_list.GetItemCount();
  EXPECT_GT(shown, 10);
  EXPECT_LT(shown, 206);
  for (int item = 0; item < shown; ++item) {
    // A row may stay for either reason: Ctrl among its modifiers, or "ctrl" in its name in any
    // case.
    const wmcmd* record = page.RecordOfItem(item);
    CString name = LoadPageString(record->nameStringId);
    name.MakeLower();
    EXPECT_TRUE((record->fVirt & FCONTROL) || name.Find(L"ctrl") >= 0) << record->cmd;
  }
  SetText(page, IDC_KEYS_FILTER, L"24044");
  page.FilterTable();
  ASSERT_EQ(page.m_list.GetItemCount(), 1);
  EXPECT_EQ(page.RecordOfItem(0)->cmd, 24044);
  SetText(page, IDC_KEYS_FILTER, L"");
  page.FilterTable();
  EXPECT_EQ(page.m_list.GetItemCount(), 206);
}

TEST_F(PPageAccelTblTest, ResetSelectedRestoresOnlyTheSelectedRows) {
  // Seeded before Open so that the page loads these values as its own. 801 gets the same values
  // but is never selected, which makes it the control.
  for (WORD command : {800, 801, 802}) {
    Binding(command).key = VK_F9;
    Binding(command).fVirt = FVIRTKEY | FALT;
    Binding(command).remoteName = "x";
    Binding(command).remoteRepeatCount = 9;
  }
  Open();
  page.m_list.SetItemState(Row(800), LVIS_SELECTED, LVIS_SELECTED);
  page.m_list.SetItemState(Row(802), LVIS_SELECTED, LVIS_SELECTED);
  Click(page, IDC_KEYS_RESET);
  for (WORD command : {800, 802}) {
    const wmcmd* record = page.RecordOfItem(Row(command));
    EXPECT_EQ(record->key, record->defaultCmd->key);
    EXPECT_EQ(record->fVirt, record->defaultCmd->fVirt);
    EXPECT_TRUE(record->remoteName.IsEmpty());
    // Reset gives the repeat count 5, not the 0 that an emptied cell stores.
    EXPECT_EQ(record->remoteRepeatCount, 5);
  }
  EXPECT_EQ(page.RecordOfItem(Row(801))->key, VK_F9);
  EXPECT_EQ(page.RecordOfItem(Row(801))->remoteRepeatCount, 9);
  EXPECT_TRUE(ApplyEnabled(sheet));
  // Select All comes after the reset; pressed earlier, it would have put 801 among the rows to
  // restore.
  Click(page, IDC_KEYS_SELECT_ALL);
  EXPECT_EQ(page.m_list.GetSelectedCount(), 206u);
}

TEST_F(PPageAccelTblTest, SortingTwiceByAColumnReversesIt) {
  Open();
  // Sends the notice a list view gives for a click on a column heading; it concerns no item, hence
  // the -1.
  auto click = [&](int column) {
    NMLISTVIEW info{};
    info.hdr.hwndFrom = page.m_list.m_hWnd;
    info.hdr.idFrom = IDC_KEYS_LIST;
    info.hdr.code = LVN_COLUMNCLICK;
    info.iItem = -1;
    info.iSubItem = column;
    page.SendMessage(WM_NOTIFY, IDC_KEYS_LIST, reinterpret_cast<LPARAM>(&info));
  };
  auto ids = [&] {
    std::vector<WORD> order;
    for (int item = 0; item < page.m_list.GetItemCount(); ++item) order.push_back(page.RecordOfItem(item)->cmd);
    return order;
  };
  // Keeps only the two arrow bits of the heading's format; 0 means the column shows no arrow.
  auto sortFlags = [&](int column) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    page.m_list.GetHeaderCtrl()->GetItem(column, &item);
    return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
  };
  click(2);
  const auto ascending = ids();
  EXPECT_TRUE(std::is_sorted(ascending.begin(), ascending.end()));
  EXPECT_EQ(sortFlags(2), HDF_SORTUP);
  click(2);
  auto descending = ids();
  std::reverse(descending.begin(), descending.end());
  EXPECT_EQ(descending, ascending);
  EXPECT_EQ(sortFlags(2), HDF_SORTDOWN);
  // Another column starts ascending again and takes the arrow from the old one, even though that
  // one was last sorted downwards.
  click(0);
  EXPECT_EQ(sortFlags(2), 0);
  EXPECT_EQ(sortFlags(0), HDF_SORTUP);
  EXPECT_EQ(ListText(page.m_list.m_hWnd, 0, 0) <= ListText(page.m_list.m_hWnd, 1, 0), true);
}

TEST_F(PPageAccelTblTest, CancelDropsAConnectionTheStatusOpened) {
  settings().WinLircAddr = L"127.0.0.1:1";
  Open();
  Click(page, IDC_KEYS_WINLIRC);
  // The timer message is sent directly, so the status check runs now. It gives the address to the
  // client in the settings, which outlives the page, before anything is applied; Cancel therefore
  // has to undo it.
  page.SendMessage(WM_TIMER, 1);
  EXPECT_EQ(settings().WinLircClient.GetAddress(), CString(L"127.0.0.1:1"));
  Press(sheet, PSBTN_CANCEL);
  EXPECT_EQ(settings().WinLircClient.GetStatus(), CRemoteCtrlClient::kDisconnected);
  EXPECT_EQ(static_cast<SOCKET>(settings().WinLircClient), INVALID_SOCKET);
  EXPECT_FALSE(settings().UseWinLirc);
}

TEST_F(PPageAccelTblTest, ApplyStoresTheWinLircAndMediaKeySettings) {
  Open();
  // WinLIRC itself stays off here; its address is stored all the same.
  SetText(page, IDC_KEYS_WINLIRC_ADDR, L"10.0.0.2:8765");
  Click(page, IDC_KEYS_GLOBAL_MEDIA);
  EXPECT_TRUE(ApplyEnabled(sheet));
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(settings().WinLircAddr, CString(L"10.0.0.2:8765"));
  EXPECT_TRUE(settings().UseGlobalMedia);
  auto next = Reloaded();
  EXPECT_EQ(next->WinLircAddr, CString(L"10.0.0.2:8765"));
  EXPECT_TRUE(next->UseGlobalMedia);
}

TEST_F(PPageAccelTblTest, PicturesOfThePage) {
  // Each look gets a page of its own from this function. The fixture's page and sheet stay
  // unopened, which its clean-up allows for by checking the window handle.
  PicturesOfPage([] { return std::make_unique<CPPageAccelTbl>(); }, "keys");
}

}  // namespace
