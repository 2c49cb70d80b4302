// The "Open" dialog: the history and dub lists it offers, the list it
// returns for typed entries and for files chosen with Browse..., and what
// it keeps from one use to the next.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "dialogs/OpenDlg.h"
#include "dialogs/tests/DialogTestUtil.h"
#include "platform/fs/pathmap.h"

namespace {

using namespace qmv::dialogs_test;

// Runs the dialog modally with scripted steps and compares what it hands back. Settings such as
// the history, the dub list and the last folder are prepared before the dialog opens, and Answer
// decides beforehand what the file picker behind the Browse buttons returns. Run plays the steps
// inside DoModal and gathers the results once it is over. The icon test creates the dialog without
// a modal loop instead, and the last one saves pictures of it.
class OpenDlgTest : public PlayerDialogTest {
 protected:
  // Adds history entries, the first one the newest.
  void History(const std::vector<CString>& names) {
    CMediaHistoryList& history = settings().m_mediaHistory;
    // Walks from the last name to the first, because the entry just added is at the front of the
    // list. The test i-- > 0 ends the loop without the unsigned index passing below 0.
    for (size_t i = names.size(); i-- > 0;) {
      MediaHistoryEntry entry;
      entry.fileNames = {names[i]};
      history.Add(entry, false);
      // Distinct times, so the order never rests on the clock's resolution.
      CString opened;
      // The first name gets day 28, the second 27 and so on, which leaves room for 28 names before
      // the day reaches 00.
      opened.Format(L"2026-01-%02zuT10:00:00.000Z", 28 - i);
      app->WriteProfileString(L"MediaHistory\\" + history.entries.front().key, L"LastOpened", opened);
    }
  }
  std::filesystem::path MakeFile(const std::string& name) {
    const auto path = folder / name;
    std::ofstream(path) << "media";
    return path;
  }
  static CString Windows(const std::filesystem::path& path) {
    return qmv::platform::PosixPathToWindows(path.string()).c_str();
  }

  struct Outcome {
    INT_PTR result = 0;
    std::vector<CString> files;
    bool multiple = false;
    BOOL append = FALSE;
  };
  Outcome Run(COpenDlg& dialog, const std::function<void(COpenDlg&)>& steps) {
    // The cast isn't checked: the dialog passed in must be a Scripted<COpenDlg>.
    auto& scripted = static_cast<Scripted<COpenDlg>&>(dialog);
    // Holds the steps by reference, which is enough while DoModal runs; each Run sets the script
    // anew.
    scripted.script = [&](Scripted<COpenDlg>& d) {
      steps(d);
      // Steps that leave the dialog open would keep DoModal from returning. A result of IDCANCEL
      // can therefore simply mean that nothing closed it.
      if (d.ContinueModal()) d.EndDialog(IDCANCEL);
    };
    Outcome outcome;
    outcome.result = dialog.DoModal();
    outcome.files = dialog.GetFileNames();
    outcome.multiple = dialog.HasMultipleFiles();
    outcome.append = dialog.GetAppendToPlaylist();
    return outcome;
  }
  static std::vector<std::wstring> Items(CWnd& dialog, int id) {
    std::vector<std::wstring> items;
    HWND box = ::GetDlgItem(dialog.m_hWnd, id);
    const int count = static_cast<int>(::SendMessageW(box, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      // CB_GETLBTEXT takes no buffer size, so an entry may have at most 511 characters.
      wchar_t text[512] = {};
      ::SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      items.emplace_back(text);
    }
    return items;
  }
  // MFC refreshes the enabled state of controls when idle. The script gives the modal loop no idle
  // time between steps, so it sends the message itself.
  static void Idle(CWnd& dialog) { dialog.SendMessage(WM_KICKIDLE, 0, 0); }
};

TEST_F(OpenDlgTest, OffersTheHistoryNewestFirstAndTheRecentDubs) {
  History({L"/media/b.mkv", L"/media/a.mkv"});
  settings().MRUDub.Add(L"/media/dub.mka");
  settings().MRUDub.WriteList();
  Scripted<COpenDlg> dialog;
  Run(dialog, [&](COpenDlg& d) {
    EXPECT_EQ(Items(d, IDC_OPEN_COMBO), (std::vector<std::wstring>{L"/media/b.mkv", L"/media/a.mkv"}));
    // The newest entry is filled in at once, while the dub box below stays empty in spite of its
    // list.
    EXPECT_EQ(Text(d, IDC_OPEN_COMBO), L"/media/b.mkv");
    // The list keeps names in the system's form.
    EXPECT_EQ(Items(d, IDC_OPEN_DUB_COMBO), std::vector<std::wstring>{L"Z:\\media\\dub.mka"});
    EXPECT_EQ(Text(d, IDC_OPEN_DUB_COMBO), L"");
  });
}

TEST_F(OpenDlgTest, WithoutHistoryTheBoxesStartEmpty) {
  Scripted<COpenDlg> dialog;
  Run(dialog, [&](COpenDlg& d) {
    EXPECT_TRUE(Items(d, IDC_OPEN_COMBO).empty());
    EXPECT_EQ(::SendDlgItemMessageW(d.m_hWnd, IDC_OPEN_COMBO, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(Text(d, IDC_OPEN_COMBO), L"");
    // Nothing to open yet.
    Idle(d);
    EXPECT_FALSE(Enabled(d, IDOK));
  });
}

TEST_F(OpenDlgTest, OkReturnsTheTypedEntryAndItsDub) {
  // Quotes around a name are removed. A dub without a main file keeps an empty first entry, so the
  // dub stays second. The upper-case SWF shows that the extension's case doesn't matter, and the
  // dub typed beside it is dropped.
  struct Case {
    const wchar_t* open;
    const wchar_t* dub;
    bool dubEnabled;
    std::vector<CString> files;
  } cases[] = {
      {L"/media/film.mkv", L"", true, {L"/media/film.mkv"}},
      {L"\"/media/my film.mkv\"", L"\"/media/my dub.mka\"", true, {L"/media/my film.mkv", L"/media/my dub.mka"}},
      {L"", L"/media/dub.mka", true, {L"", L"/media/dub.mka"}},
      {L"http://example.com/stream", L"/media/dub.mka", true, {L"http://example.com/stream", L"/media/dub.mka"}},
      // A Flash movie takes no dub.
      {L"/media/clip.SWF", L"/media/dub.mka", false, {L"/media/clip.SWF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CStringA(c.open).GetString());
    Scripted<COpenDlg> dialog;
    const Outcome outcome = Run(dialog, [&](COpenDlg& d) {
      SetText(d, IDC_OPEN_COMBO, c.open);
      SetText(d, IDC_OPEN_DUB_COMBO, c.dub);
      // Needed before the checks, as setting the text alone doesn't refresh the enabled states.
      Idle(d);
      EXPECT_EQ(Enabled(d, IDC_OPEN_DUB_COMBO), c.dubEnabled);
      EXPECT_EQ(Enabled(d, IDC_OPEN_DUB_BROWSE), c.dubEnabled);
      EXPECT_EQ(Enabled(d, IDC_OPEN_DUB_LABEL), c.dubEnabled);
      EXPECT_TRUE(Enabled(d, IDOK));
      Click(d, IDOK);
    });
    EXPECT_EQ(outcome.result, IDOK);
    EXPECT_EQ(outcome.files, c.files);
    // A film with its dub makes two entries but doesn't count as several files.
    EXPECT_FALSE(outcome.multiple);
  }
}

TEST_F(OpenDlgTest, BrowsingForOneFileFillsTheBoxAndSeveralEndTheDialog) {
  const auto first = MakeFile("one.mkv"), second = MakeFile("two.mkv");
  settings().LastQuickOpenPath = L"";
  {
    SCOPED_TRACE("one file");
    Answer("open -> " + first.string());
    Scripted<COpenDlg> dialog;
    const Outcome outcome = Run(dialog, [&](COpenDlg& d) {
      Click(d, IDC_OPEN_BROWSE);
      EXPECT_TRUE(d.ContinueModal());
      EXPECT_EQ(Text(d, IDC_OPEN_COMBO), std::wstring(Windows(first)));
    });
    // One file leaves the dialog open for a dub to be added, so it is Run that cancels it.
    EXPECT_EQ(outcome.result, IDCANCEL);
    // The folder is kept as soon as a file is picked, although the dialog is then cancelled.
    EXPECT_EQ(settings().LastQuickOpenPath, Windows(folder));
  }
  {
    SCOPED_TRACE("two files");
    // The bar separates the files the picker returns.
    Answer("open -> " + first.string() + "|" + second.string());
    Scripted<COpenDlg> dialog;
    const Outcome outcome = Run(dialog, [&](COpenDlg& d) { Click(d, IDC_OPEN_BROWSE); });
    // The dialog ends with OK by itself; the steps don't click it.
    EXPECT_EQ(outcome.result, IDOK);
    EXPECT_EQ(outcome.files, (std::vector<CString>{Windows(first), Windows(second)}));
    EXPECT_TRUE(outcome.multiple);
  }
  {
    SCOPED_TRACE("cancelled");
    Answer("open -> cancel");
    Scripted<COpenDlg> dialog;
    const Outcome outcome = Run(dialog, [&](COpenDlg& d) {
      SetText(d, IDC_OPEN_COMBO, L"/media/typed.mkv");
      Click(d, IDC_OPEN_BROWSE);
      EXPECT_EQ(Text(d, IDC_OPEN_COMBO), L"/media/typed.mkv");
      Click(d, IDOK);
    });
    EXPECT_EQ(outcome.files, std::vector<CString>{L"/media/typed.mkv"});
  }
}

TEST_F(OpenDlgTest, WithoutHistoryTheLastFolderIsNeitherUsedNorKept) {
  const auto chosen = MakeFile("chosen.mka");
  // With the history off, picking files with either Browse button must leave the stored folder
  // alone.
  settings().KeepHistory = false;
  settings().LastQuickOpenPath = L"Z:\\elsewhere";
  Answer("open -> " + chosen.string());
  Scripted<COpenDlg> dialog;
  Run(dialog, [&](COpenDlg& d) {
    Click(d, IDC_OPEN_DUB_BROWSE);
    EXPECT_EQ(Text(d, IDC_OPEN_DUB_COMBO), std::wstring(Windows(chosen)));
    Click(d, IDC_OPEN_BROWSE);
  });
  EXPECT_EQ(settings().LastQuickOpenPath, L"Z:\\elsewhere");
}

TEST_F(OpenDlgTest, OnlyTheAppendBoxCarriesOverToTheNextUse) {
  History({L"/media/a.mkv"});
  // One dialog object serves both runs, since the test is about what it carries from the first to
  // the second.
  Scripted<COpenDlg> dialog;
  Outcome outcome = Run(dialog, [&](COpenDlg& d) {
    SetText(d, IDC_OPEN_DUB_COMBO, L"/media/dub.mka");
    Click(d, IDC_OPEN_APPEND);
    Click(d, IDOK);
  });
  EXPECT_TRUE(outcome.append);
  // The main file was not typed: it is the history entry filled in at the start.
  EXPECT_EQ(outcome.files, (std::vector<CString>{L"/media/a.mkv", L"/media/dub.mka"}));
  outcome = Run(dialog, [&](COpenDlg& d) {
    EXPECT_EQ(::IsDlgButtonChecked(d.m_hWnd, IDC_OPEN_APPEND), BST_CHECKED);
    EXPECT_EQ(Text(d, IDC_OPEN_DUB_COMBO), L"");
    EXPECT_EQ(Text(d, IDC_OPEN_COMBO), L"/media/a.mkv");
  });
  EXPECT_EQ(outcome.result, IDCANCEL);
  // The cancelled run returns no files, so the first run's list doesn't linger.
  EXPECT_TRUE(outcome.files.empty());
}

TEST_F(OpenDlgTest, TheProgramsIconFillsItsControlAtEveryDpi) {
  // Keyed by DPI alone, so the looks of one DPI overwrite each other's height.
  std::map<int, int> sides;
  ForEachDialogLook([&](int dpi, const char* look) {
    SCOPED_TRACE(testing::Message() << dpi << " " << look);
    COpenDlg dialog;
    // Created modeless, so the icon can be measured without a script.
    ASSERT_TRUE(dialog.Create(IDD_OPEN_DLG));
    dialog.ShowWindow(SW_SHOW);
    const ShownProgramIcon icon = ProgramIconIn(::GetDlgItem(dialog.m_hWnd, IDC_OPEN_ICON));
    // Scaled to the control's shorter side and centred in it.
    const int side = std::min(icon.control.cx, icon.control.cy);
    // The blue part is to span 92 % of the side: for a side of 32 that is 29.44, so heights from
    // 27 to 31 pass.
    EXPECT_NEAR(icon.blue.Height(), side * 0.92, 2.5);
    EXPECT_NEAR(icon.blue.Width(), side * 0.92, 2.5);
    EXPECT_NEAR(icon.blue.CenterPoint().x, icon.control.cx / 2, 1.5);
    EXPECT_NEAR(icon.blue.CenterPoint().y, icon.control.cy / 2, 1.5);
    EXPECT_TRUE(icon.white);
    sides[dpi] = icon.blue.Height();
    dialog.DestroyWindow();
  });
  // Twice the DPI should double the icon. A DPI that was not visited would read as 0 here.
  EXPECT_NEAR(sides[192], 2 * sides[96], 3);
}

TEST_F(OpenDlgTest, Looks) {
  History({L"/home/user/Videos/Holiday 2026/beach.mkv"});
  // The function builds a new dialog each time it is called, so no state passes from one picture
  // to the next.
  SaveDialogLooks("open", IDD_OPEN_DLG, [&] { return std::make_unique<COpenDlg>(); });
}

}  // namespace
