// The advanced page: the rows show the settings, each kind is edited through
// its own editor, out-of-range input is refused, Default restores, and only
// Apply writes the settings, which then reach the profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/EventRouter.h"
#include "online/SealedText.h"
#include "online/SubtitlesProvider.h"
#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "options/PPageAdvanced.h"
#include "options/tests/OptionsTestUtil.h"
#include "platform/comctl/commctrl.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::options_test;

// Drives the advanced page through its list and the one set of editors that its rows share. A test
// seeds settings and main-window hooks before `Open`, selects a row to bring up its editor,
// changes the value and then compares the list, the settings and often a reloaded profile. Edits
// wait in the page until `Apply`; a row whose value differs from its default is bold. `Open` must
// come before the other helpers, because it creates the window and stores the list handle they
// use.
class PPageAdvancedTest : public OptionsTest {
 protected:
  void Open() {
    sheet.AddPage(&page);
    ASSERT_TRUE(sheet.Create());
    Pump();
    list = page.m_list.m_hWnd;
    ASSERT_NE(list, nullptr);
  }
  // The sheet goes first, while the hooks and the application object that its page may use still
  // exist.
  void TearDown() override {
    if (sheet.m_hWnd) sheet.DestroyWindow();
    // The main window's hooks a test set go with it.
    GetOptionsFrameHooks() = {};
    OptionsTest::TearDown();
  }
  // A missing row is recorded as a failure and gives -1 without selecting anything, so the test
  // carries on with the old selection.
  int Select(const wchar_t* name) {
    const int item = FindListItem(list, name);
    EXPECT_GE(item, 0) << name;
    if (item >= 0) SelectListItem(list, item);
    return item;
  }
  // Inside this class the name hides the shared function of the same name; `Enabled` and `Idle` do
  // likewise. The control counts as shown only when its parent windows are visible too.
  bool Shown(int id) { return ::IsWindowVisible(::GetDlgItem(page.m_hWnd, id)) != FALSE; }
  bool Enabled(int id) { return ::IsWindowEnabled(::GetDlgItem(page.m_hWnd, id)) != FALSE; }
  // Holds at most 63 characters; a longer text would come back cut short.
  std::wstring EditText() {
    wchar_t text[64] = {};
    ::GetDlgItemTextW(page.m_hWnd, IDC_ADV_EDIT, text, 64);
    return text;
  }
  // Only rows that are drawn differently have a font of their own: headings and changed values.
  bool Bold(int item) { return page.m_list.GetRowFont(item) != nullptr; }
  void Idle() { page.SendMessage(WM_KICKIDLE, 0, 0); }
  // Pumping lets the messages that Apply leaves waiting, such as save requests, arrive before the
  // checks.
  void Apply() {
    sheet.PressButton(PSBTN_APPLYNOW);
    Pump();
  }

  // Declared before the sheet so that it is destroyed after it; the sheet holds a pointer to the
  // page.
  CPPageAdvanced page;
  ButtonSheet sheet;
  HWND list = nullptr;
};

TEST_F(PPageAdvancedTest, RowsShowTheSettingsUnderTheirHeadings) {
  settings().OSDBorder = 7;  // outside 0..3
  settings().LockNoPause = true;
  settings().YDLExePath = L"/opt/yt-dlp";
  Open();
  // A value outside its range is taken back to the default at once, live too.
  const int border = FindListItem(list, L"OSDBorder");
  ASSERT_GE(border, 0);
  EXPECT_EQ(ListText(list, border, 1), L"1");
  // The 7 becomes the default 1, not the nearest limit 3. This correction reaches the live
  // settings without Apply.
  EXPECT_EQ(settings().OSDBorder, 1);
  EXPECT_FALSE(Bold(border));

  // The two bold options are those seeded above with other values than their defaults. A heading
  // is bold as well, but has no value.
  struct Row {
    const wchar_t* name;
    const wchar_t* value;
    bool bold;
  } rows[] = {
      {L"User Interface", L"", true},
      {L"FullscreenDelay", L"0", false},
      {L"LockNoPause", L"True", true},
      {L"StartupPreset", L"Remember last", false},
      {L"YDLExePath", L"/opt/yt-dlp", true},
      {L"UseLibassForSRT", L"False", false},
      {L"YDLCommandLineForDownloadOnly", L"", false},
      {L"DebugLogMask", L"0", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::wstring(r.name));
    const int item = FindListItem(list, r.name);
    ASSERT_GE(item, 0);
    EXPECT_EQ(ListText(list, item, 1), r.value);
    EXPECT_EQ(Bold(item), r.bold);
  }
  // The first row is the first heading, the last the debug mask; Windows 11
  // menus are offered only from Windows 11 on.
  EXPECT_EQ(ListText(list, 0, 0), L"User Interface");
  // Headings carry -1 in place of an option, which is how code can tell them from rows with a
  // value.
  EXPECT_EQ(page.m_list.GetItemData(0), static_cast<DWORD_PTR>(-1));
  EXPECT_EQ(ListText(list, page.m_list.GetItemCount() - 1, 0), L"DebugLogMask");
  EXPECT_EQ(FindListItem(list, L"Win11NativeMenus"), -1);
  // An exact count, to be changed whenever an option is added or removed.
  EXPECT_EQ(page.m_hiddenOptions.size(), 59u);
}

TEST_F(PPageAdvancedTest, EachKindShowsItsOwnEditor) {
  Open();
  const int editors[] = {IDC_ADV_EDIT, IDC_ADV_SPIN, IDC_ADV_COMBO, IDC_ADV_TRUE, IDC_ADV_FALSE, IDC_ADV_DEFAULT};
  struct Case {
    const wchar_t* row;
    std::vector<int> shown;
  } cases[] = {
      {L"LockNoPause", {IDC_ADV_TRUE, IDC_ADV_FALSE, IDC_ADV_DEFAULT}},
      {L"StartupPreset", {IDC_ADV_COMBO, IDC_ADV_DEFAULT}},
      {L"TimeRefreshInterval", {IDC_ADV_EDIT, IDC_ADV_SPIN, IDC_ADV_DEFAULT}},
      {L"HistoryExcludeFilter", {IDC_ADV_EDIT}},
      {L"Playback", {}},  // a heading hides them all
  };
  // The cases run in one open page, and all six controls are checked each time, so an editor left
  // over from the row before is caught.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.row));
    Select(c.row);
    for (int id : editors) EXPECT_EQ(Shown(id), std::find(c.shown.begin(), c.shown.end(), id) != c.shown.end()) << id;
  }
  Select(L"StartupPreset");
  EXPECT_EQ(page.m_comboBox.GetCount(), 5);
  EXPECT_EQ(page.m_comboBox.GetCurSel(), 0);
  Select(L"TimeRefreshInterval");
  EXPECT_EQ(EditText(), L"100");
  int lo = 0, hi = 0;
  // The spin button takes the limits of the selected option, here 40 to 500.
  page.m_spinButton.GetRange32(lo, hi);
  EXPECT_EQ(lo, 40);
  EXPECT_EQ(hi, 500);
}

TEST_F(PPageAdvancedTest, TypedNumbersOutsideTheRangeAreRefused) {
  Open();
  const int item = Select(L"FullscreenDelay");
  // Typed one digit at a time: the last one would leave the range.
  for (const wchar_t* typed : {L"5", L"50", L"500", L"5000"}) SetText(page, IDC_ADV_EDIT, typed);
  EXPECT_EQ(EditText(), L"500");
  EXPECT_EQ(ListText(list, item, 1), L"500");
  EXPECT_TRUE(Bold(item));
  EXPECT_EQ(settings().FullscreenDelay, 0);  // not before Apply

  const int reload = Select(L"ReloadAfterLongPause");
  // A lone minus is not yet a number, so the edit returns to the stored 0. The -1 then has to
  // arrive as a single change.
  SetText(page, IDC_ADV_EDIT, L"-");
  EXPECT_EQ(EditText(), L"0");
  SetText(page, IDC_ADV_EDIT, L"-1");
  EXPECT_EQ(ListText(list, reload, 1), L"-1");
  EXPECT_TRUE(Bold(reload));
  // Text that is not wholly a number is refused outright; it is not cut down to 12.
  SetText(page, IDC_ADV_EDIT, L"12x");
  EXPECT_EQ(EditText(), L"-1");

  Apply();
  EXPECT_EQ(settings().FullscreenDelay, 500);
  EXPECT_EQ(settings().ReloadAfterLongPause, -1);
}

TEST_F(PPageAdvancedTest, ApplyWritesTheEditedRowsAndTheProfileKeepsThem) {
  Open();
  // Filling the list and the editors on opening must not count as a change.
  EXPECT_FALSE(ApplyEnabled(sheet));
  const int lock = Select(L"LockNoPause");
  Click(page, IDC_ADV_TRUE);
  EXPECT_TRUE(Checked(page, IDC_ADV_TRUE));
  EXPECT_FALSE(Checked(page, IDC_ADV_FALSE));
  EXPECT_EQ(ListText(list, lock, 1), L"True");
  EXPECT_TRUE(ApplyEnabled(sheet));
  // A double click flips a bool row.
  const int sleep = FindListItem(list, L"PreventDisplaySleep");
  NMITEMACTIVATE activate{};
  activate.hdr.hwndFrom = list;
  activate.hdr.idFrom = IDC_ADV_LIST;
  activate.hdr.code = NM_DBLCLK;
  // LockNoPause is still the selected row, so the flip has to go by the item named in the notice.
  activate.iItem = sleep;
  page.SendMessage(WM_NOTIFY, IDC_ADV_LIST, reinterpret_cast<LPARAM>(&activate));
  EXPECT_EQ(ListText(list, sleep, 1), L"False");
  Select(L"StartupPreset");
  page.m_comboBox.SetCurSel(3);
  // Setting the selection from code sends no notice, so the page would not learn of the choice
  // without this message.
  page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_ADV_COMBO, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(page.m_comboBox.m_hWnd));
  Select(L"YDLCommandLineForDownloadOnly");
  SetText(page, IDC_ADV_EDIT, L"-f best");
  EXPECT_FALSE(settings().LockNoPause);

  Apply();
  EXPECT_FALSE(ApplyEnabled(sheet));
  EXPECT_TRUE(settings().LockNoPause);
  EXPECT_FALSE(settings().PreventDisplaySleep);
  EXPECT_EQ(settings().StartupPreset, 3);
  // The row's name is longer than the setting it edits, `YDLCommandLine`.
  EXPECT_EQ(settings().YDLCommandLine, L"-f best");
  EXPECT_GE(mainWindow->saveRequests, 1);
  EXPECT_GE(mainWindow->saves, 1);
  auto next = Reloaded();
  EXPECT_TRUE(next->LockNoPause);
  EXPECT_FALSE(next->PreventDisplaySleep);
  EXPECT_EQ(next->StartupPreset, 3);
  EXPECT_EQ(next->YDLCommandLine, L"-f best");
}

TEST_F(PPageAdvancedTest, DefaultRestoresTheRowAndThenTurnsItselfOff) {
  // Within 40 to 500, so opening the page leaves it alone; a value outside would already be back
  // at 100.
  settings().TimeRefreshInterval = 250;
  Open();
  const int item = Select(L"TimeRefreshInterval");
  EXPECT_TRUE(Bold(item));
  // The button's state is brought up to date only by the idle message, so each check of it needs
  // one first.
  Idle();
  EXPECT_TRUE(Enabled(IDC_ADV_DEFAULT));
  Click(page, IDC_ADV_DEFAULT);
  EXPECT_EQ(EditText(), L"100");
  EXPECT_EQ(ListText(list, item, 1), L"100");
  EXPECT_FALSE(Bold(item));
  Idle();
  EXPECT_FALSE(Enabled(IDC_ADV_DEFAULT));
  EXPECT_EQ(settings().TimeRefreshInterval, 250);
  Apply();
  EXPECT_EQ(settings().TimeRefreshInterval, 100);
}

// The online service's key: shown only as a mask, never put into the edit,
// masked while typed, stored sealed on Apply, forgotten by Default.
TEST_F(PPageAdvancedTest, TheServiceKeyIsNeverShownAndIsStoredSealed) {
  // Seeded sealed, as Apply would have stored it.
  settings().OpenSubtitlesApiKey = CString(qmv::online::SealServiceKey("OldKey0123456789").c_str());
  Open();
  const int item = Select(L"OpenSubtitlesApiKey");
  EXPECT_EQ(ListText(list, item, 1), L"********");
  EXPECT_TRUE(Bold(item));
  EXPECT_TRUE(Shown(IDC_ADV_EDIT));
  EXPECT_TRUE(Shown(IDC_ADV_DEFAULT));
  EXPECT_EQ(EditText(), L"") << "the stored key is not put back";
  EXPECT_EQ(::SendDlgItemMessageW(page.m_hWnd, IDC_ADV_EDIT, EM_GETPASSWORDCHAR, 0, 0), L'*');

  SetText(page, IDC_ADV_EDIT, L"NewKey0123456789");
  // The mask is always eight stars: the key typed here has 16 characters, so the row does not give
  // away its length.
  EXPECT_EQ(ListText(list, item, 1), L"********");
  SaveWindowPng(sheet.m_hWnd, "advanced-service-key.png");
  EXPECT_EQ(qmv::online::ServiceKeyFromSetting(settings().OpenSubtitlesApiKey.GetString()), "OldKey0123456789")
      << "not before Apply";
  Apply();
  // Checked from both sides: the stored text does not contain the typed key, yet unsealing it
  // gives the key back.
  const CString stored = settings().OpenSubtitlesApiKey;
  EXPECT_EQ(stored.Find(L"NewKey"), -1) << "sealed, not in the clear";
  EXPECT_EQ(qmv::online::ServiceKeyFromSetting(stored.GetString()), "NewKey0123456789");

  // Another row's edit shows its text plainly.
  Select(L"YDLExePath");
  // All rows share one edit control, so the password character set for the key must be taken off
  // again.
  EXPECT_EQ(::SendDlgItemMessageW(page.m_hWnd, IDC_ADV_EDIT, EM_GETPASSWORDCHAR, 0, 0), 0);

  Select(L"OpenSubtitlesApiKey");
  Idle();
  EXPECT_TRUE(Enabled(IDC_ADV_DEFAULT));
  Click(page, IDC_ADV_DEFAULT);
  EXPECT_EQ(ListText(list, item, 1), L"");
  EXPECT_FALSE(Bold(item));
  Apply();
  EXPECT_EQ(settings().OpenSubtitlesApiKey, L"");
}

// The web interface's secret is sealed like the service's key; it and the
// browser's folders reach a running server on Apply.
TEST_F(PPageAdvancedTest, TheWebSecretAndFoldersAreStoredAndReachTheRunningServer) {
  int refreshes = 0;
  GetOptionsFrameHooks().refreshWebServer = [&] { ++refreshes; };
  Open();
  const int item = Select(L"WebServerSecret");
  EXPECT_EQ(ListText(list, item, 1), L"");
  // The edit hides its text even though no secret is stored yet, so the first one typed is hidden
  // too.
  EXPECT_EQ(::SendDlgItemMessageW(page.m_hWnd, IDC_ADV_EDIT, EM_GETPASSWORDCHAR, 0, 0), L'*');
  SetText(page, IDC_ADV_EDIT, L"open sesame");
  EXPECT_EQ(ListText(list, item, 1), L"********");
  // Moving to another row must not lose the secret typed before; both edits wait for the same
  // Apply.
  Select(L"WebBrowseRoots");
  SetText(page, IDC_ADV_EDIT, L"Z:\\media;Z:\\films");
  Apply();
  const CString stored = settings().WebServerSecret;
  EXPECT_FALSE(stored.IsEmpty());
  EXPECT_EQ(stored.Find(L"sesame"), -1) << "sealed, not in the clear";
  EXPECT_EQ(qmv::online::WebSecretFromSetting(stored.GetString()), L"open sesame");
  EXPECT_EQ(settings().WebBrowseRoots, L"Z:\\media;Z:\\films");
  // Two changed rows still cause a single refresh.
  EXPECT_EQ(refreshes, 1);
}

TEST_F(PPageAdvancedTest, AThemeStyleChangeAnnouncesItselfOnApply) {
  EventSubscriber listener;
  std::vector<QmvEvent> heard;
  GetAppEventRouter().Subscribe(listener, {QmvEvent::ThemeChanged}, [&](QmvEvent e) { heard.push_back(e); });
  Open();
  Apply();  // nothing changed: nothing announced
  EXPECT_TRUE(heard.empty());
  Select(L"ModernThemeStyle");
  page.m_comboBox.SetCurSel(2);
  page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_ADV_COMBO, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(page.m_comboBox.m_hWnd));
  Apply();
  EXPECT_EQ(settings().ModernThemeStyle, 2);
  // Compares the whole list, so a second announcement for the same Apply would fail.
  EXPECT_EQ(heard, std::vector<QmvEvent>{QmvEvent::ThemeChanged});
}

// Apply has the main window hide or show its controls and lay its bars
// out again, as the rows of both may have changed.
TEST_F(PPageAdvancedTest, ApplyRefreshesTheMainWindowsControlsAndBars) {
  std::vector<int> codes;
  int barRefreshes = 0;
  GetOptionsFrameHooks().updateControlState = [&](int code) { codes.push_back(code); };
  GetOptionsFrameHooks().refreshBars = [&] { ++barRefreshes; };
  // The position timer is told once the new period is in the settings.
  std::vector<int> timerPeriods;
  // The period is read when the hook runs. Were the timer told before the setting was written,
  // this would record the old 100 and not 200.
  GetOptionsFrameHooks().updatePositionTimer = [&] { timerPeriods.push_back(settings().TimeRefreshInterval); };
  Open();
  Select(L"TimeRefreshInterval");
  SetText(page, IDC_ADV_EDIT, L"200");
  Apply();
  EXPECT_EQ(settings().TimeRefreshInterval, 200);
  // One Apply makes one call, with this code alone.
  EXPECT_EQ(codes, std::vector<int>{6});
  EXPECT_EQ(barRefreshes, 1);
  EXPECT_EQ(timerPeriods, std::vector<int>{200});
}

TEST_F(PPageAdvancedTest, LoweringTheRecentFilesLimitCutsTheHistory) {
  // Five entries, k0 to k4, are put in before the page opens; with the limit lowered to 2, the
  // first two stay.
  auto& history = settings().m_mediaHistory;
  for (int i = 0; i < 5; ++i) {
    MediaHistoryEntry entry;
    entry.key.Format(L"k%d", i);
    entry.fileNames = {CString(L"/media/file") + CString(std::to_wstring(i).c_str()) + L".mkv"};
    history.entries.push_back(entry);
  }
  Open();
  Select(L"RecentFilesNumber");
  SetText(page, IDC_ADV_EDIT, L"2");
  Apply();
  EXPECT_EQ(settings().RecentFilesNumber, 2);
  // An assert, because the next line indexes the entries.
  ASSERT_EQ(history.entries.size(), 2u);
  EXPECT_EQ(history.entries[0].fileNames[0], L"/media/file0.mkv");
  // The history has a limit of its own, which must follow the setting.
  EXPECT_EQ(history.maxSize, 2u);
}

TEST_F(PPageAdvancedTest, PicturesOfThePage) {
  // Page and sheet are made anew for each look, after it has been applied. A failed assert leaves
  // only this look's run.
  ForEachLook([&](const std::string& look) {
    CPPageAdvanced advanced;
    ButtonSheet s;
    s.AddPage(&advanced);
    ASSERT_TRUE(s.Create());
    Pump();
    // This row brings up the edit, the spin button and Default, so the picture shows them all.
    SelectListItem(advanced.m_list.m_hWnd, FindListItem(advanced.m_list.m_hWnd, L"TimeRefreshInterval"));
    Pump();
    // The value column is wide enough for the widest value it can show.
    EXPECT_GT(advanced.m_list.GetColumnWidth(1), 0);
    SaveWindowPng(s.m_hWnd, "options-advanced-" + look + ".png");
    // Closes the window while its page and sheet objects still exist, before the next look is
    // applied.
    s.DestroyWindow();
  });
}

}  // namespace
