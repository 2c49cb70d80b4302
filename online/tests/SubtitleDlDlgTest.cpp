// The "Download subtitles" window: its ordering rules, and the window itself
// driven by the workers' messages, checked rows downloaded, its context
// menu, its saved state and its pictures.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dialogs/tests/DialogTestUtil.h"
#include "online/SubtitleDlDlg.h"
#include "platform/base/utf.h"
#include "platform/process/globalmem.h"
#include "platform/testing/OpenMenu.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/threads/synchapi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeMenu.h"

namespace qmv::online {
namespace {

using namespace qmv::dialogs_test;

// Tests the window's sorting, cell and width functions directly, then the dialog itself over a
// fake host. The dialog tests hand search results to Report, which sends the workers' messages in
// their order, and then read back the rows, the status text and what FakeDlHost noted. Menu tests
// go through RightClickRow, which presses keys in the open menu and returns what it held, while
// RecordingOpener and the clipboard helpers catch what the chosen item did. The dialog keeps a
// reference to the host, and its widths and sort go to the application's profile, which outlives a
// dialog.
SubtitlesInfo Row(const std::string& name, int score, int downloads, int hearingImpaired = -1) {
  SubtitlesInfo r;
  r.fileName = name;
  r.score = score;
  r.downloadCount = downloads;
  r.hearingImpaired = hearingImpaired;
  r.languageCode = "en";
  r.title = "The Title";
  r.year = 2019;
  r.frameRate = 23.976;
  // The counter is shared by all calls, so two rows made with the same values still differ in
  // their id.
  static int32_t next = 1000;
  r.id = next++;
  return r;
}

// The sort returned by one click is the input of the next. Downloads start descending and run -1,
// 1, 0; the title column starts ascending and runs 1, -1, 0. Order 0 means no column sort, which
// is why the second loop can go on from the first one's result.
TEST(SubtitleDlText, HeaderClicksCycleTheirOrder) {
  SubtitleSort sort;
  std::vector<int> downloads, title;
  for (int i = 0; i < 3; ++i) downloads.push_back((sort = NextSubtitleSort(sort, kDownloadsColumn)).order);
  EXPECT_EQ(downloads, (std::vector<int>{-1, 1, 0}));
  for (int i = 0; i < 3; ++i) title.push_back((sort = NextSubtitleSort(sort, 6)).order);
  EXPECT_EQ(title, (std::vector<int>{1, -1, 0}));
  // A click on another column starts that column's own cycle: the -1 held for column 6 does not
  // carry over to column 1.
  EXPECT_EQ(NextSubtitleSort({6, -1}, 1).order, 1);
}

TEST(SubtitleDlText, UnknownsStayLastInBothDirections) {
  // The unknown row has the higher score, 9 against 5, so a fallback to the score would put it
  // first. That it still comes last shows that the missing value decides before the score is
  // looked at.
  const SubtitlesInfo known = Row("a", 5, 10, 1), unknown = Row("b", 9, -1, -1);
  for (int order : {1, -1}) {
    EXPECT_LT(CompareSubtitleRows(known, unknown, L"10", L"-", {kDownloadsColumn, order}), 0) << order;
    EXPECT_GT(CompareSubtitleRows(unknown, known, L"-", L"10", {kDownloadsColumn, order}), 0) << order;
    // Column 4 takes its unknown from hearingImpaired, where -1 means not known, 0 gives "No" and
    // 1 is a known value too.
    EXPECT_LT(CompareSubtitleRows(known, unknown, SubtitleCellText(known, 4), SubtitleCellText(unknown, 4), {4, order}),
              0);
  }
  // Known counts follow the direction; equal ones fall to the score.
  EXPECT_LT(CompareSubtitleRows(Row("a", 0, 5), Row("b", 0, 50), L"", L"", {kDownloadsColumn, 1}), 0);
  // With order -1 the row with 50 downloads goes ahead of the one with 5, so comparing 5 to 50
  // gives a positive result.
  EXPECT_GT(CompareSubtitleRows(Row("a", 0, 5), Row("b", 0, 50), L"", L"", {kDownloadsColumn, -1}), 0);
  // Both rows have 5 downloads, so the score decides, and the higher one goes first even though
  // the column itself is sorted ascending.
  EXPECT_LT(CompareSubtitleRows(Row("a", 9, 5), Row("b", 1, 5), L"", L"", {kDownloadsColumn, 1}), 0);
  // The default ranking: the whole score word, then downloads.
  EXPECT_LT(CompareSubtitleRows(Row("a", 65536, 1), Row("b", 100, 99), L"", L"", {0, 0}), 0);
  // Texts compare as the shell does, numbers by value.
  EXPECT_LT(CompareSubtitleRows(Row("a", 0, 0), Row("b", 0, 0), L"file2", L"file10", {1, 1}), 0);
}

TEST(SubtitleDlText, CellsAndTexts) {
  // The score 0x01010005 carries bits above its low word, and the score cell is expected to leave
  // them out and show 5.
  SubtitlesInfo r = Row("Film.srt", 0x01010005, 1234567, 0);
  r.title2 = "Pilot";
  r.discNumber = 1;
  r.discCount = 2;
  EXPECT_EQ(SubtitleCellText(r, 1), L"Film.srt");
  EXPECT_EQ(SubtitleCellText(r, 2), L"English");
  EXPECT_EQ(SubtitleCellText(r, 3), L"23.976");
  EXPECT_EQ(SubtitleCellText(r, 4), L"No");
  // The second title follows a colon and the year stands in brackets; without a second title the
  // text is "The Title (2019)".
  EXPECT_EQ(SubtitleCellText(r, 6), L"The Title: Pilot (2019)");
  EXPECT_EQ(SubtitleCellText(r, 7), L"5");
  EXPECT_EQ(SubtitleCellText(r, 8), L"1/2");
  // A frame rate this close to zero counts as unknown and leaves the cell empty rather than
  // showing 0.05.
  r.frameRate = 0.05;
  r.score = 0xFFFE;
  EXPECT_EQ(SubtitleCellText(r, 3), L"");
  // The low word is read as a signed 16-bit number: 0xFFFE is 65534 unsigned, and 65534 - 65536 =
  // -2.
  EXPECT_EQ(SubtitleCellText(r, 7), L"-2");
  // Error 406 gets an explanation after its number, while 404 shows the bare number.
  EXPECT_EQ(DownloadFailedText(406), L"Subtitle download failed. (error 406) (global daily download quota exceeded)");
  EXPECT_EQ(DownloadFailedText(404), L"Subtitle download failed. (error 404)");
}

TEST(SubtitleDlText, SavedWidthsAreNineNumbersEachWithAComma) {
  // The widths start at zero, so the 9 found in the last place must come from the parsed text.
  std::array<int, kSubtitleColumns> widths{};
  EXPECT_TRUE(ParseColumnWidths(L"1,2,3,4,5,6,7,8,9,", widths));
  EXPECT_EQ(widths[8], 9);
  EXPECT_EQ(FormatColumnWidths(widths), L"1,2,3,4,5,6,7,8,9,");
  // In turn: eight numbers, ten numbers, a letter, no comma after the ninth number, nothing at
  // all, and an empty second field. The parser has to refuse the whole text in each case, so a
  // damaged setting is not taken in part.
  for (const wchar_t* bad : {L"1,2,3,4,5,6,7,8,", L"1,2,3,4,5,6,7,8,9,10,", L"1,2,3,x,5,6,7,8,9,", L"1,2,3,4,5,6,7,8,9",
                             L"", L"1,,3,4,5,6,7,8,9,"})
    EXPECT_FALSE(ParseColumnWidths(bad, widths)) << bad;
}

// What a user met in the context menu a right click on the row opened, and
// chose: Down pressed `downs` times, then Enter (none when `downs` is 0).
struct MenuVisit {
  std::vector<std::wstring> items;  // "-" for a separator
  // Separators have no entry here, so the indexes differ from those of items: for "Download &&
  // Open", "-", "Open URL", "Copy URL", enabled[1] belongs to items[2].
  std::vector<bool> enabled;        // of the items that are no separator
  std::shared_ptr<qmv::platform::gdi::Surface> picture;
};

// Sends the dialog the notification its list would send for a right click, and collects the menu's
// items through the look callback while the menu is up. The callback writes into visit by
// reference, so the menu has to be closed before this returns.
MenuVisit RightClickRow(CSubtitleDlDlg& dialog, int row, int downs) {
  MenuVisit visit;
  qmv::testing::OpenMenuVisit keys;
  // The first Down lands on the first item and separators are passed over, so in the row menu 1 is
  // the download, 2 opens the address and 3 copies it.
  keys.keys.assign(static_cast<size_t>(downs), VK_DOWN);
  if (downs) keys.keys.push_back(VK_RETURN);
  keys.look = [&](HMENU menu) {
    // With no menu handle the loop does not run, and the visit comes back with empty lists instead
    // of failing here.
    for (int i = 0; menu && i < ::GetMenuItemCount(menu); ++i) {
      const UINT state = ::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
      if (state & MF_SEPARATOR) {
        visit.items.push_back(L"-");
        continue;
      }
      visit.items.push_back(CQMVThemeMenu::ItemText(menu, i).GetString());
      // Either flag makes an item unusable, so an item counts as enabled when it has neither.
      visit.enabled.push_back(!(state & (MF_GRAYED | MF_DISABLED)));
    }
  };
  NMITEMACTIVATE click{};
  click.hdr.hwndFrom = dialog.List().m_hWnd;
  click.hdr.idFrom = CSubtitleDlDlg::IDC_LIST;
  click.hdr.code = NM_RCLICK;
  click.iItem = row;
  click.ptAction = {20, 30};
  // SendMessage returns after the handler has run, so the click structure on this stack stays
  // valid for as long as the menu is open.
  visit.picture =
      qmv::testing::NoteOpenMenu(
          [&] { dialog.SendMessage(WM_NOTIFY, CSubtitleDlDlg::IDC_LIST, reinterpret_cast<LPARAM>(&click)); }, &keys)
          .picture;
  return visit;
}

// Gives a marker text when the clipboard can't be opened and an empty string when it holds no
// Unicode text, so a failed comparison shows which of the two happened.
std::wstring ClipboardText() {
  std::wstring text;
  if (!::OpenClipboard(nullptr)) return L"<clipboard busy>";
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      // The characters are copied while the block is locked. The handle stays the clipboard's own,
      // so it is unlocked but not freed.
      text = chars;
      GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return text;
}

void PutOnClipboard(const std::wstring& text) {
  ASSERT_TRUE(::OpenClipboard(nullptr));
  ::EmptyClipboard();
  // The clipboard wants a movable block, which has to be locked to get a pointer to it. The extra
  // character is the terminating null that readers of CF_UNICODETEXT rely on.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  std::copy(text.c_str(), text.c_str() + text.size() + 1, static_cast<wchar_t*>(GlobalLock(block)));
  GlobalUnlock(block);
  // Once this succeeds the block belongs to the system, which is why nothing here frees it.
  ASSERT_TRUE(::SetClipboardData(CF_UNICODETEXT, block));
  ::CloseClipboard();
}

// The desktop's opener as the shell starts it: each address it is handed
// becomes a line of its log.
struct RecordingOpener {
  // Writes the script, makes it executable and then points the environment variable at it, so the
  // variable names a script that is ready to run. The running test's name is part of the directory
  // name, which keeps the logs of different tests apart.
  RecordingOpener() {
    dir = qmv::testing::MakeTestDir(std::string("subdl-opener-") +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    script = dir / "opener.sh";
    // The stream is a temporary that closes at the end of the statement, so the script is complete
    // before it can be started. The address is quoted and passed to printf as an argument, so
    // spaces and percent signs in it reach the log unchanged. "$0.log" is the script's own path
    // with ".log" added, the name that Log reads.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.log\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    setenv("QMV_SHELL_OPENER", script.c_str(), 1);
  }
  ~RecordingOpener() { unsetenv("QMV_SHELL_OPENER"); }
  // Before the opener has run there is no log file; the read then fails quietly and gives an empty
  // string.
  std::string Log() const {
    std::ifstream in(script.string() + ".log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The log once it holds the line: the opener is a process of its own that
  // nothing hands back to wait for.
  std::string LogWith(const std::string& line) const {
    std::string log = Log();
    // Waits up to 3000 times 10 ms, about 30 seconds, and then returns whatever is there so that
    // the caller's comparison fails with the text shown. Searching for the line with its newline
    // keeps a half-written line from matching.
    for (int i = 0; i < 3000 && log.find(line + "\n") == std::string::npos; ++i) {
      Sleep(10);
      log = Log();
    }
    return log;
  }
  std::filesystem::path dir, script;
};

// Stands in for the main window: it counts or notes the dialog's requests and starts no real
// search or download. The tests set searchOnShow and images to choose what the dialog is told.
class FakeDlHost : public ISubtitleDlHost {
 public:
  void StartSearch() override { ++searches; }
  void StartTextSearch(const std::wstring& text) override { texts.push_back(text); }
  void StartDownload(const SubtitlesInfo& result, int activate) override {
    // The "!" marks a download that was asked for with activate set, so one string comparison
    // checks both the file and the flag.
    downloads.push_back(result.fileName + (activate ? "!" : ""));
  }
  void AbortAll() override { ++aborts; }
  void OpenOptions(UINT page) override { options = page; }
  void ShowStatusMessage(const std::wstring& text) override { status = text; }
  void RemoveLoadedSubtitles() override { ++removed; }
  bool CanSearchOnShow() override { return searchOnShow; }
  HIMAGELIST ProviderImages() override { return images; }
  int searches = 0, aborts = 0, removed = 0;
  UINT options = 0;
  bool searchOnShow = true;
  HIMAGELIST images = nullptr;
  std::vector<std::wstring> texts;
  std::vector<std::string> downloads;
  std::wstring status;
};

class SubtitleDlDlgTest : public DialogTest {
 protected:
  // A search of one provider with these results, as the workers report it.
  void Report(CSubtitleDlDlg& dialog, std::vector<SubtitlesInfo> results, WPARAM code = kSucceeded) {
    // The order is that of a real search: clear, started with the number of providers, results,
    // done. The results are passed by address, which is valid because SendMessage comes back
    // before this parameter goes away.
    dialog.SendMessage(WM_SUBDL_CLEAR);
    dialog.SendMessage(WM_SUBDL_SEARCH_STARTED, 1);
    dialog.SendMessage(WM_SUBDL_RESULTS, code, reinterpret_cast<LPARAM>(&results));
    dialog.SendMessage(WM_SUBDL_SEARCH_DONE, 0, 0);
  }
  // Reads the rows in the order the dialog holds them, so a comparison with this list checks the
  // sorting too.
  std::vector<std::string> Names(CSubtitleDlDlg& dialog) {
    std::vector<std::string> names;
    for (const SubtitlesInfo* r : dialog.Rows()) names.push_back(r->fileName);
    return names;
  }
  FakeDlHost host;
};

TEST_F(SubtitleDlDlgTest, ResultsAreListedRankedAndTheCheckedOnesDownloaded) {
  CSubtitleDlDlg dialog(host, nullptr);
  ASSERT_TRUE(dialog.Create());
  // The rows are given out of order with scores 3, 40 and 20. The unknown download count of the
  // middle one must not push it down, because the default ranking looks at the score first.
  Report(dialog, {Row("low.srt", 3, 10), Row("best.srt", 40, 5), Row("middle.srt", 20, -1)});
  EXPECT_EQ(Names(dialog), (std::vector<std::string>{"best.srt", "middle.srt", "low.srt"}));
  EXPECT_EQ(dialog.StatusText(), L"Online subtitles search completed, 3 subtitles found.");
  EXPECT_EQ(host.status, dialog.StatusText());
  // 1 is the value of IDOK, so this reads the caption of the same button that is clicked below.
  EXPECT_EQ(Text(dialog, 1 + 0), L"Download");
  EXPECT_FALSE(Enabled(dialog, IDOK));
  EXPECT_EQ(std::wstring(dialog.List().GetItemText(0, 6).GetString()), L"The Title (2019)");

  dialog.SetChecked(0, true);
  dialog.SetChecked(2, true);
  EXPECT_TRUE(Enabled(dialog, IDOK));
  Click(dialog, IDOK);
  // Of the two checked rows just the first, in list order, is downloaded with activate set; the
  // second follows without it.
  EXPECT_EQ(host.downloads, (std::vector<std::string>{"best.srt!", "low.srt"}));
  // The subtitles already loaded are removed once for the whole batch, not once for each file.
  EXPECT_EQ(host.removed, 1);
  EXPECT_FALSE(dialog.HasCheckBox(0));
  EXPECT_TRUE(dialog.HasCheckBox(1));
  EXPECT_FALSE(dialog.IsWindowVisible());
  // A row whose box went does not get it back.
  dialog.SetChecked(0, false);
  EXPECT_FALSE(dialog.HasCheckBox(0));
  // The main window loaded a file of the middle row: its box goes too.
  SubtitlesInfo loaded = *dialog.Rows()[1];
  // The message carries a copy of the row, not the dialog's own object, so the dialog has to
  // recognise the result by its contents rather than by its address.
  dialog.SendMessage(WM_SUBDL_DOWNLOADED, 0, reinterpret_cast<LPARAM>(&loaded));
  EXPECT_FALSE(dialog.HasCheckBox(1));
  EXPECT_EQ(dialog.StatusText(), L"Downloaded [] \"middle.srt\"");
  dialog.SendMessage(WM_SUBDL_DOWNLOAD_FAILED, 406);
  EXPECT_EQ(dialog.StatusText(), DownloadFailedText(406));
  dialog.DestroyWindow();
}

// The dialog lives in an inner block so that it is destroyed before the profile is read and a
// second dialog is built from it.
TEST_F(SubtitleDlDlgTest, HeaderClicksSortAndTheSortIsKept) {
  {
    CSubtitleDlDlg dialog(host, nullptr);
    ASSERT_TRUE(dialog.Create());
    Report(dialog, {Row("a.srt", 1, 10), Row("b.srt", 2, -1), Row("c.srt", 3, 50)});
    NMLISTVIEW click{};
    click.hdr.hwndFrom = dialog.List().m_hWnd;
    click.hdr.idFrom = CSubtitleDlDlg::IDC_LIST;
    click.hdr.code = LVN_COLUMNCLICK;
    click.iSubItem = kDownloadsColumn;
    // The download counts are 10, unknown and 50. Descending gives c, a, b and ascending gives a,
    // c, b, with b last both times. The third click drops the column sort, and the scores 3, 2, 1
    // give c, b, a.
    const std::vector<std::vector<std::string>> orders = {
        {"c.srt", "a.srt", "b.srt"}, {"a.srt", "c.srt", "b.srt"}, {"c.srt", "b.srt", "a.srt"}};
    for (const auto& expected : orders) {
      dialog.SendMessage(WM_NOTIFY, CSubtitleDlDlg::IDC_LIST, reinterpret_cast<LPARAM>(&click));
      EXPECT_EQ(Names(dialog), expected);
    }
    click.iSubItem = 1;
    dialog.SendMessage(WM_NOTIFY, CSubtitleDlDlg::IDC_LIST, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(dialog.Sort().order, 1);
    dialog.List().SetColumnWidth(1, 123);
    // The widths and the sort are expected in the profile once the window is destroyed, so this
    // has to come before the reads below.
    dialog.DestroyWindow();
  }
  const std::wstring saved = AfxGetApp()->GetProfileString(L"Dialogs\\SubtitleDl", L"ColWidth", L"").GetString();
  // 150 is the untouched width of column 0, and 123 is the one set on column 1 above.
  EXPECT_EQ(saved.substr(0, 8), L"150,123,");
  EXPECT_EQ(saved.back(), L',');
  EXPECT_EQ(AfxGetApp()->GetProfileInt(L"Dialogs\\SubtitleDl", L"SortColumn", -1), 1u);
  CSubtitleDlDlg again(host, nullptr);
  ASSERT_TRUE(again.Create());
  EXPECT_EQ(again.Sort().column, 1);
  EXPECT_EQ(again.List().GetColumnWidth(1), 123);
  again.DestroyWindow();
}

TEST_F(SubtitleDlDlgTest, AbortedResultsAddNoRowsAndButtonsFollowTheSearch) {
  CSubtitleDlDlg dialog(host, nullptr);
  ASSERT_TRUE(dialog.Create());
  dialog.SendMessage(WM_SUBDL_CLEAR);
  dialog.SendMessage(WM_SUBDL_SEARCH_STARTED, 2);
  // The dialog has not been shown, and IsWindowVisible is false for a child of a hidden window.
  // The WS_VISIBLE style bit tells what the dialog chose for the button itself.
  EXPECT_TRUE(dialog.GetDlgItem(CSubtitleDlDlg::IDC_ABORT)->IsWindowVisible() ||
              (dialog.GetDlgItem(CSubtitleDlDlg::IDC_ABORT)->GetStyle() & WS_VISIBLE));
  EXPECT_FALSE(dialog.GetDlgItem(CSubtitleDlDlg::IDC_REFRESH)->GetStyle() & WS_VISIBLE);
  std::vector<SubtitlesInfo> results = {Row("x.srt", 1, 1)};
  // The code decides, not the list: a valid row comes with kAborted and must still be left out.
  dialog.SendMessage(WM_SUBDL_RESULTS, kAborted, reinterpret_cast<LPARAM>(&results));
  EXPECT_TRUE(dialog.Rows().empty());
  EXPECT_EQ(dialog.StatusText(), L"Online subtitles search aborting...");
  // A first parameter of 1 ends the search as aborted; Report sends 0 and gets the "completed"
  // text instead.
  dialog.SendMessage(WM_SUBDL_SEARCH_DONE, 1, 0);
  EXPECT_EQ(dialog.StatusText(), L"Online subtitles search aborted.");
  EXPECT_TRUE(dialog.GetDlgItem(CSubtitleDlDlg::IDC_REFRESH)->GetStyle() & WS_VISIBLE);
  EXPECT_FALSE(dialog.GetDlgItem(CSubtitleDlDlg::IDC_ABORT)->GetStyle() & WS_VISIBLE);
  Click(dialog, CSubtitleDlDlg::IDC_ABORT);
  EXPECT_EQ(host.aborts, 1);
  Click(dialog, CSubtitleDlDlg::IDC_OPTIONS);
  EXPECT_EQ(host.options, 20006u);
  SetText(dialog, CSubtitleDlDlg::IDC_TEXT, L"typed words");
  Click(dialog, CSubtitleDlDlg::IDC_SEARCH);
  EXPECT_EQ(host.texts, (std::vector<std::wstring>{L"typed words"}));
  dialog.SendMessage(WM_SUBDL_SEARCH_FAILED);
  EXPECT_EQ(dialog.StatusText(), L"Online subtitles search failed.");
  dialog.DestroyWindow();
}

TEST_F(SubtitleDlDlgTest, ShowingTheWindowSearchesOnceWhenItMay) {
  for (bool may : {false, true}) {
    // A fresh host sets the counters back to zero. It is replaced before the dialog of this round
    // is built, as that dialog refers to the same object.
    host = FakeDlHost{};
    host.searchOnShow = may;
    CSubtitleDlDlg dialog(host, nullptr);
    ASSERT_TRUE(dialog.Create());
    dialog.ShowWindow(SW_SHOW);
    // Hiding and showing again must not start a second search, so the count stays at 1 when
    // searching is allowed and at 0 when it isn't.
    dialog.ShowWindow(SW_HIDE);
    dialog.ShowWindow(SW_SHOW);
    EXPECT_EQ(host.searches, may ? 1 : 0);
    dialog.DestroyWindow();
  }
}

TEST_F(SubtitleDlDlgTest, TheContextMenuOpensTheResultsPageAndCopiesItsAddress) {
  qmv::theme_test::ApplyPalette(0, 2);
  ResetThemeMenuMetrics();
  RecordingOpener opener;
  CSubtitleDlDlg dialog(host, nullptr);
  ASSERT_TRUE(dialog.Create());
  // The query has an ampersand, quotes and a space, characters that a shell would split or
  // interpret. The address has to reach the opener as one unchanged argument.
  const std::string page = "https://subtitles.example/en/subtitles/7311?from=search&x='a b'";
  SubtitlesInfo withPage = Row("page.srt", 30, 5);
  withPage.url = page;
  SubtitlesInfo otherScheme = Row("scheme.srt", 20, 5);
  otherScheme.url = "file:///etc/passwd";
  SubtitlesInfo noPage = Row("none.srt", 10, 5);
  // The scores 30, 20 and 10 fix the order of the rows, so the indexes 0, 1 and 2 below mean the
  // page, the other scheme and no address.
  Report(dialog, {withPage, otherScheme, noPage});
  ASSERT_EQ(Names(dialog), (std::vector<std::string>{"page.srt", "scheme.srt", "none.srt"}));

  // Down to "Open URL" (the separator is passed over), Enter.
  MenuVisit open = RightClickRow(dialog, 0, 2);
  // The doubled ampersand is the menu's way of writing a plain "&"; a single one would mark the
  // next letter as the access key.
  EXPECT_EQ(open.items, (std::vector<std::wstring>{L"Download && Open", L"-", L"Open URL", L"Copy URL"}));
  EXPECT_EQ(open.enabled, (std::vector<bool>{true, true, true}));
  // An address that is no web page is never handed to the opener: only the
  // page's address reaches its log.
  RightClickRow(dialog, 1, 2);
  // LogWith waits for the page's line, and the exact comparison then fails if another address was
  // logged beside it.
  EXPECT_EQ(opener.LogWith(page), page + "\n");

  // A known text goes in first, so the check below can't pass on something left over from earlier.
  PutOnClipboard(L"before");
  RightClickRow(dialog, 0, 3);
  EXPECT_EQ(ClipboardText(), qmv::platform::Utf8ToWide(page));
  EXPECT_TRUE(host.downloads.empty());

  // No address: the two items are greyed, and Enter on the last of them does
  // nothing; the first item downloads.
  PutOnClipboard(L"before");
  MenuVisit none = RightClickRow(dialog, 2, 3);
  EXPECT_EQ(none.enabled, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(ClipboardText(), L"before");
  EXPECT_TRUE(host.downloads.empty());
  RightClickRow(dialog, 2, 1);
  EXPECT_EQ(host.downloads, (std::vector<std::string>{"none.srt!"}));
  // Its check box went with the download: nothing in the menu is left.
  MenuVisit after = RightClickRow(dialog, 2, 1);
  // A row without a check box can't be downloaded again, so the first item is greyed as well, and
  // the Enter pressed here leaves the host's list at one entry.
  EXPECT_EQ(after.enabled, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(host.downloads.size(), 1u);
  dialog.DestroyWindow();
}

TEST_F(SubtitleDlDlgTest, TheContextMenuIsDrawnInTheThemesColours) {
  ForEachDialogLook([&](int dpi, const char* look) {
    SCOPED_TRACE(std::string(look) + " at " + std::to_string(dpi));
    ResetThemeMenuMetrics();
    ResetThemeMenuBrushes();
    CSubtitleDlDlg dialog(host, nullptr);
    ASSERT_TRUE(dialog.Create());
    SubtitlesInfo row = Row("page.srt", 30, 5);
    row.url = "https://subtitles.example/7311";
    Report(dialog, {row});
    // With no keys to press, the visit is just for the picture of the open menu.
    const MenuVisit visit = RightClickRow(dialog, 0, 0);
    ASSERT_TRUE(visit.picture);
    // The height limit below grows with the DPI: 3 * 16 * 96 / 96 is 48 pixels at 96 DPI and 72 at
    // 144.
    const qmv::platform::gdi::Surface& menu = *visit.picture;
    // Three rows of text and a separator at the DPI's size.
    EXPECT_GT(menu.Height(), 3 * 16 * dpi / 96);
    // The background must cover more than half of the menu, which shows that the theme's colour
    // was used and still leaves room for text and borders.
    EXPECT_GT(qmv::theme_test::PixelsNear(menu, ThemeColors.MenuBackground), menu.Width() * menu.Height() / 2);
    // A low limit, 18 pixels at 96 DPI, is enough to tell drawn labels from an empty menu.
    EXPECT_GT(qmv::theme_test::PixelsNear(menu, ThemeColors.Text), 3 * dpi / 16) << "no labels on the rows";
    qmv::theme_test::SavePng(menu, "subtitle-download-menu-" + std::to_string(dpi) + "-" + look + ".png");
    dialog.DestroyWindow();
  });
  // Resets the menu metrics once more, so those of the last look are not left for the next test.
  ResetThemeMenuMetrics();
}

TEST_F(SubtitleDlDlgTest, EachProviderGetsItsIconsPlace) {
  SubtitleProviderList providers(nullptr);
  providers.CreateProviders();
  // The call does two things: it returns an image list that the caller must destroy, and it writes
  // each provider's place in that list to iconIndex.
  HIMAGELIST images = CreateProviderImages(providers, AfxGetResourceHandle());
  ASSERT_NE(images, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(images), 1);
  EXPECT_EQ(providers.Providers[0]->iconIndex, 0);
  ImageList_Destroy(images);
  // Without the icon the list gives no place.
  images = CreateProviderImages(providers, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(images), 0);
  // The first call had set this to 0, so -1 shows that a missing icon overwrites the old index
  // instead of leaving it to point into an empty list.
  EXPECT_EQ(providers.Providers[0]->iconIndex, -1);
  ImageList_Destroy(images);
}

TEST_F(SubtitleDlDlgTest, Pictures) {
  host.searchOnShow = false;
  SubtitleProviderList providers(nullptr);
  providers.CreateProviders();
  HIMAGELIST images = CreateProviderImages(providers, AfxGetResourceHandle());
  host.images = images;
  auto row = [&](const char* name, int score, int downloads, int hearingImpaired) {
    SubtitlesInfo r = Row(name, score, downloads, hearingImpaired);
    r.provider = providers.Providers[0];
    return r;
  };
  // Declared outside the two callbacks because the first builds the dialog and the second takes it
  // down after its picture is made.
  std::unique_ptr<CSubtitleDlDlg> dialog;
  SaveLooks(
      "subtitle-download",
      [&] {
        // Each look from the template's own size and the default sort.
        AfxGetApp()->WriteProfileString(L"Dialogs\\SubtitleDl", nullptr, nullptr);
        // Built after the saved section is removed, since closing the previous look's window has
        // written the widths and sort again.
        dialog = std::make_unique<CSubtitleDlDlg>(host, nullptr);
        dialog->Create();
        Report(*dialog, {row("The.Title.2019.1080p.WEB-DL.x264-GRP.srt", 0x02010017, 15234, 0),
                         row("The.Title.2019.720p.srt", 0x0101000c, -1, 1), row("Other.srt", 3, 12, -1)});
        dialog->SetChecked(0, true);
        dialog->ShowWindow(SW_SHOW);
        return dialog->GetSafeHwnd();
      },
      [&] {
        // The window is destroyed while its object still exists, and the object is released
        // afterwards.
        dialog->DestroyWindow();
        dialog.reset();
      });
  // The host hands this list to the dialogs, so it is destroyed after the last of them is gone.
  ImageList_Destroy(images);
}

}  // namespace
}  // namespace qmv::online
