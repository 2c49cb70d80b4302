// The main window's commands that ask through the player's own dialogs:
// Open File/URL opens or only appends what the open dialog returns, and Go To
// seeks to the time typed into its dialog, Properties shows the sheet about
// the media that plays, About shows the About box. The dialogs are worked as a user
// would, through their controls, once they are up.
#include <functional>

#include "app/MediaHistory.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/FavoriteDlg.h"
#include "dialogs/FavoriteRecord.h"
#include "dialogs/GoToDlg.h"
#include "dialogs/HistoryDlg.h"
#include "dialogs/OpenDlg.h"
#include "dialogs/PPageFileInfoSheet.h"
#include "mainwindow/FullscreenWnd.h"
#include "mainwindow/tests/MenusTestFixture.h"
#include "platform/comctl/commctrl.h"
#include "platform/fs/fileapi.h"
#include "platform/testing/MediaTimes.h"

namespace {

using namespace menus_test;
using qmv::testing::PumpUntil;

using qmv::testing::kSecond;

// What the test does with the dialog once it is up, and what it saw.
struct DialogScript {
  HWND owner = nullptr;
  int control = 0;  // a control the dialog has and other windows lack
  std::function<void(HWND)> steps;
  bool ran = false;
  int nesting = -1;
  CMainFrame* frame = nullptr;
};
DialogScript g_script;

BOOL CALLBACK FindOwnedDialog(HWND window, LPARAM found) {
  if (::GetWindow(window, GW_OWNER) != g_script.owner || !::IsWindowVisible(window)) return TRUE;
  if (!::GetDlgItem(window, g_script.control)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

void CALLBACK WorkDialog(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dialog = nullptr;
  ::EnumThreadWindows(::GetCurrentThreadId(), FindOwnedDialog, reinterpret_cast<LPARAM>(&dialog));
  if (!dialog) return;
  ::KillTimer(nullptr, id);
  g_script.ran = true;
  g_script.nesting = g_script.frame->NestingDepth();
  g_script.steps(dialog);
  // Whatever the steps left open is cancelled.
  if (::IsWindow(dialog) && ::IsWindowVisible(dialog)) ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

void SetItemText(HWND dialog, int id, const std::wstring& text) {
  HWND control = ::GetDlgItem(dialog, id);
  ASSERT_NE(control, nullptr) << id;
  ::SetWindowTextW(control, text.c_str());
}

void ClickItem(HWND dialog, int id) {
  // The dialog's idle update enables its buttons for what was typed.
  ::SendMessageW(dialog, WM_KICKIDLE, 0, 0);
  HWND control = ::GetDlgItem(dialog, id);
  ASSERT_NE(control, nullptr) << id;
  ::SendMessageW(control, BM_CLICK, 0, 0);
}

class MainFrmDialogCommandsTest : public MainFrmMenusTest {
 protected:
  // Sends the command with the steps ready to run in the dialog it shows.
  void CommandWithDialog(UINT id, int control, std::function<void(HWND)> steps) {
    g_script = DialogScript{m_frame->GetSafeHwnd(), control, std::move(steps), false, -1, m_frame.get()};
    ::SetTimer(nullptr, 0, 10, WorkDialog);
    Command(id);
  }
  static CStringW Win(const CStringW& path) {
    wchar_t buffer[1024];
    const DWORD n = ::GetFullPathNameW(path.GetString(), 1024, buffer, nullptr);
    return CStringW(std::wstring(buffer, n).c_str());
  }
  std::vector<CStringW> FirstNames() const {
    std::vector<CStringW> names;
    for (const FramePlaylistEntry& entry : m_playlist->Entries()) names.push_back(entry.fileNames.front());
    return names;
  }
};

TEST_F(MainFrmDialogCommandsTest, OpenFileUrlPlaysTheTypedNameInPlaceOfThePlaylist) {
  const CStringW tone = Win(LongTone());
  Add(L"Z:\\old-entry.wav");
  CommandWithDialog(ID_FILE_OPENMEDIA, IDC_OPEN_COMBO, [&](HWND dialog) {
    SetItemText(dialog, IDC_OPEN_COMBO, tone.GetString());
    ClickItem(dialog, IDOK);
  });
  ASSERT_TRUE(g_script.ran) << "the open dialog was shown";
  EXPECT_EQ(g_script.nesting, 1) << "opens wait while the dialog is up";
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; }));
  EXPECT_EQ(m_frame->GetMediaState(), State_Running);
  EXPECT_EQ(FirstNames(), std::vector<CStringW>{tone}) << "the old playlist is replaced";
  EXPECT_EQ(m_frame->GetCurrentFileName(), tone);
}

TEST_F(MainFrmDialogCommandsTest, OpenFileUrlWithAddOnlyAppendsAndLeavesWhatPlays) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  const CStringW playing = m_frame->GetCurrentFileName();
  CommandWithDialog(ID_FILE_OPENMEDIA, IDC_OPEN_COMBO, [&](HWND dialog) {
    SetItemText(dialog, IDC_OPEN_COMBO, L"Z:\\added.wav");
    ::CheckDlgButton(dialog, IDC_OPEN_APPEND, BST_CHECKED);
    ClickItem(dialog, IDOK);
  });
  ASSERT_TRUE(g_script.ran);
  RunPosted();
  EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Loaded);
  EXPECT_EQ(m_frame->GetMediaState(), State_Running) << "nothing was closed";
  EXPECT_EQ(m_frame->GetCurrentFileName(), playing);
  ASSERT_EQ(m_playlist->GetCount(), 2);
  EXPECT_EQ(FirstNames().back(), CStringW(L"Z:\\added.wav"));
}

TEST_F(MainFrmDialogCommandsTest, CancellingTheOpenDialogChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  const std::vector<CStringW> before = FirstNames();
  CommandWithDialog(ID_FILE_OPENMEDIA, IDC_OPEN_COMBO, [&](HWND dialog) {
    SetItemText(dialog, IDC_OPEN_COMBO, L"Z:\\never.wav");
    ::SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  ASSERT_TRUE(g_script.ran);
  RunPosted();
  EXPECT_EQ(FirstNames(), before);
  EXPECT_EQ(m_frame->GetMediaState(), State_Running);
}

TEST_F(MainFrmDialogCommandsTest, GoToSeeksToTheTypedTime) {
  HMENU navigate = ::GetSubMenu(Bar(), 3);
  Open(navigate);
  EXPECT_TRUE(Greyed(navigate, ID_NAVIGATE_GOTO)) << "nothing open";
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  Command(ID_PLAY_PAUSE);
  m_frame->SeekToPosition(5 * kSecond, false);
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetPlaybackPosition() == 5 * kSecond; }));
  Open(navigate);
  EXPECT_FALSE(Greyed(navigate, ID_NAVIGATE_GOTO));

  std::wstring shown;
  bool framePartEnabled = true;
  CommandWithDialog(ID_NAVIGATE_GOTO, IDC_GOTO_TIME, [&](HWND dialog) {
    wchar_t text[64] = {};
    ::GetDlgItemTextW(dialog, IDC_GOTO_TIME, text, 64);
    shown = text;
    framePartEnabled = ::IsWindowEnabled(::GetDlgItem(dialog, IDC_GOTO_FRAME)) != FALSE;
    SetItemText(dialog, IDC_GOTO_TIME, L"01:30.000");
    ClickItem(dialog, IDC_GOTO_TIME_GO);
  });
  ASSERT_TRUE(g_script.ran);
  EXPECT_EQ(shown, L"00:05.000") << "the dialog starts at the position";
  EXPECT_FALSE(framePartEnabled) << "audio has no frames to go to";
  EXPECT_TRUE(PumpUntil([&] { return m_frame->GetPlaybackPosition() == 90 * kSecond; }));

  // Cancelled, the position stays.
  CommandWithDialog(ID_NAVIGATE_GOTO, IDC_GOTO_TIME, [&](HWND dialog) {
    // Left with a new time typed: the dialog is cancelled.
    SetItemText(dialog, IDC_GOTO_TIME, L"00:10.000");
  });
  ASSERT_TRUE(g_script.ran);
  RunPosted();
  EXPECT_EQ(m_frame->GetPlaybackPosition(), 90 * kSecond);
}

TEST_F(MainFrmDialogCommandsTest, PropertiesShowsTheSheetAboutTheMediaThatPlays) {
  HMENU file = ::GetSubMenu(Bar(), 0);
  Open(file);
  EXPECT_TRUE(Greyed(file, ID_FILE_PROPERTIES)) << "nothing open";
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  Open(file);
  EXPECT_FALSE(Greyed(file, ID_FILE_PROPERTIES));

  std::wstring topLine, size;
  CommandWithDialog(ID_FILE_PROPERTIES, IDC_FILEINFO_SAVE_AS, [&](HWND sheet) {
    HWND page = reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    wchar_t text[256] = {};
    ::GetDlgItemTextW(page, IDC_FILEINFO_TOPLINE, text, 256);
    topLine = text;
    ::GetDlgItemTextW(page, IDC_FILEINFO_SIZE, text, 256);
    size = text;
  });
  ASSERT_TRUE(g_script.ran);
  const CStringW name = m_frame->GetCurrentFileName();
  EXPECT_EQ(topLine, std::wstring(name.Mid(std::max(name.ReverseFind(L'/'), name.ReverseFind(L'\\')) + 1)));
  EXPECT_NE(size, L"Not known") << "the source's length";
  EXPECT_EQ(m_frame->GetMediaState(), State_Running) << "playback went on";
}

// The dialogs of the main window open over the window the user looks at:
// the main window, or the Direct3D full-screen window while it is open and
// the renderer lets dialogs show over full screen. Each is cancelled. The
// options do not open while that window covers the main window's monitor.
TEST_F(MainFrmDialogCommandsTest, TheDialogsAreOwnedByTheWindowTheyShowOver) {
  setenv("QMV_ANSWERS", "open -> show; save -> show; folder -> show", 1);
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  const HWND frame = m_frame->GetSafeHwnd();
  HWND separate = nullptr;
  // The owner of the dialog the command shows; null when none shows.
  static HWND s_owners[2];
  static HWND s_owner;
  s_owners[0] = frame;
  const auto ownerOfTheDialogShownBy = [&](UINT command) {
    s_owners[1] = separate;
    s_owner = nullptr;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) {
      ::EnumThreadWindows(
          ::GetCurrentThreadId(),
          [](HWND window, LPARAM) -> BOOL {
            wchar_t name[16] = {};
            ::GetClassNameW(window, name, 16);
            const HWND by = ::GetWindow(window, GW_OWNER);
            if (!::IsWindowVisible(window) || std::wstring(name) != L"#32770" || !by ||
                (by != s_owners[0] && by != s_owners[1]))
              return TRUE;
            s_owner = by;
            ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
            return FALSE;
          },
          0);
    });
    Command(command);
    ::KillTimer(nullptr, timer);
    return s_owner;
  };
  struct Shown {
    UINT command;
    const char* name;
    bool notOverFullScreenOnItsMonitor;
  };
  const Shown dialogs[] = {{ID_FILE_OPENQUICK, "Quick Open", false},
                           {ID_FILE_OPENDIRECTORY, "Open Directory", false},
                           {ID_FILE_SAVE_COPY, "Save a Copy", false},
                           {ID_FILE_PROPERTIES, "Properties", false},
                           {ID_VIEW_OPTIONS, "Options", true}};
  CAppSettings& s = *m_app.m_pSettings;
  for (const bool fullScreen : {false, true}) {
    if (fullScreen) {
      ASSERT_TRUE(m_frame->CreateFullscreenWindow(true));
      separate = m_frame->GetFullscreenWnd()->GetSafeHwnd();
    }
    for (const bool overFullScreen : {true, false}) {
      s.m_rendererSettings.VMRFullscreenGUISupport = overFullScreen;
      for (const Shown& d : dialogs) {
        SCOPED_TRACE(std::string(d.name) + (fullScreen ? ", Direct3D window open" : "") +
                     (overFullScreen ? ", dialogs over full screen" : ""));
        const HWND expected = !fullScreen ? frame
                              : d.notOverFullScreenOnItsMonitor ? nullptr
                              : overFullScreen                  ? separate
                                                                : frame;
        EXPECT_EQ(ownerOfTheDialogShownBy(d.command), expected);
      }
    }
  }
  m_frame->DestroyFullscreenWindow();
  unsetenv("QMV_ANSWERS");
  EXPECT_EQ(m_frame->GetMediaState(), State_Running) << "every dialog was cancelled";
}

// Save a Copy writes the playing file byte for byte where the save dialog
// says, playback paused meanwhile and running again after; the playing file
// itself named as the destination is left as it is.
TEST_F(MainFrmDialogCommandsTest, SaveACopyWritesThePlayingFileWhereTheUserSays) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  const CStringW source = m_frame->GetCurrentFileName();
  const auto bytes = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const fs::path sourcePath = m_folder / "long.wav", copy = m_folder / "copy.wav";
  const std::string original = bytes(sourcePath);
  HMENU file = ::GetSubMenu(Bar(), 0);
  Open(file);
  EXPECT_FALSE(Greyed(file, ID_FILE_SAVE_COPY));
  const std::wstring rule = L"messagebox -> yes; save -> ";
  setenv("QMV_ANSWERS", CStringA((rule + Win(copy.wstring().c_str()).GetString()).c_str()).GetString(), 1);
  Command(ID_FILE_SAVE_COPY);
  EXPECT_EQ(bytes(copy), original);
  EXPECT_EQ(m_frame->GetMediaState(), State_Running) << "playback goes on after the copy";
  EXPECT_EQ(CStringW(m_app.m_pSettings->LastFileSaveCopyPath), Win(m_folder.wstring().c_str()) + L"\\")
      << "the next copy starts in this folder";

  setenv("QMV_ANSWERS", CStringA((rule + source.GetString()).c_str()).GetString(), 1);
  Command(ID_FILE_SAVE_COPY);
  unsetenv("QMV_ANSWERS");
  EXPECT_EQ(bytes(sourcePath), original);
  EXPECT_FALSE(fs::exists(m_folder / "long.wav.part"));
}

// The desktop's opener is a script here that writes down what it was given;
// `heard` waits for that and takes it.
class DesktopOpenerTest : public MainFrmDialogCommandsTest {
 protected:
  void SetUp() override {
    MainFrmDialogCommandsTest::SetUp();
    const fs::path script = m_folder / "opener.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" \"" << Heard().string()
                          << "\"\n";
    fs::permissions(script, fs::perms::owner_all);
    setenv("QMV_SHELL_OPENER", script.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QMV_SHELL_OPENER");
    MainFrmDialogCommandsTest::TearDown();
  }
  fs::path Heard() const { return m_folder / "opener.out"; }
  std::string HeardAfter(UINT command) {
    Command(command);
    EXPECT_TRUE(PumpUntil([&] { return fs::exists(Heard()); })) << "the opener was started";
    std::ifstream in(Heard());
    std::string text(std::istreambuf_iterator<char>(in), {});
    in.close();
    fs::remove(Heard());
    return text;
  }
};

// Open File Location hands the playing file's folder to the desktop's opener.
TEST_F(DesktopOpenerTest, OpenFileLocationShowsThePlayingFilesFolder) {
  HMENU file = ::GetSubMenu(Bar(), 0);
  Open(file);
  EXPECT_TRUE(Greyed(file, ID_FILE_OPEN_LOCATION)) << "nothing open";
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  Open(file);
  EXPECT_FALSE(Greyed(file, ID_FILE_OPEN_LOCATION));
  EXPECT_EQ(HeardAfter(ID_FILE_OPEN_LOCATION), m_folder.string());
  EXPECT_EQ(m_frame->GetMediaState(), State_Running) << "playback went on";
}

// The Help menu's home page and the two pages of the program's issue tracker
// open in the browser, each its own page on the program's site.
TEST_F(DesktopOpenerTest, TheHelpLinksOpenThePagesOfTheProgramsSite) {
  const std::string home = CStringA(ProgramHomepage()).GetString();
  EXPECT_EQ(HeardAfter(ID_HELP_HOMEPAGE), home);
  const std::string report = HeardAfter(ID_HELP_REPORT_ISSUE), known = HeardAfter(ID_HELP_KNOWN_ISSUES);
  for (const std::string& page : {report, known}) EXPECT_EQ(page.rfind(home + "/", 0), 0u) << page;
  EXPECT_NE(report, known);
}

TEST_F(MainFrmDialogCommandsTest, AboutShowsTheAboutBox) {
  HMENU help = ::GetSubMenu(Bar(), 4);
  Open(help);
  EXPECT_FALSE(Greyed(help, ID_APP_ABOUT));
  std::wstring name;
  CommandWithDialog(ID_APP_ABOUT, IDC_ABOUT_COPY, [&](HWND dialog) {
    wchar_t text[64] = {};
    ::GetDlgItemTextW(dialog, IDC_ABOUT_NAME, text, 64);
    name = text;
  });
  ASSERT_TRUE(g_script.ran);
  EXPECT_EQ(name, L"QMV-SENQ (64-bit)");
}

}  // namespace

namespace {

std::vector<CString> StoredFavorites(int kind) {
  std::vector<CString> list;
  AfxGetAppSettings()->ReadFavorites(kind, list);
  return list;
}

// The labels of a popup's items, separators as "-".
std::vector<std::wstring> Labels(HMENU popup) {
  std::vector<std::wstring> labels;
  for (int i = 0; i < ::GetMenuItemCount(popup); ++i) {
    wchar_t text[300] = {};
    ::GetMenuStringW(popup, static_cast<UINT>(i), text, 300, MF_BYPOSITION);
    labels.push_back(::GetMenuItemID(popup, i) == 0 ? L"-" : text);
  }
  return labels;
}

TEST_F(MainFrmDialogCommandsTest, FavoritesAddWhatPlaysListItAndPlayIt) {
  CAppSettings& settings = *AfxGetAppSettings();
  settings.RememberPosition = true;
  settings.RememberABMarks = true;
  settings.RelativeDrive = false;
  EXPECT_FALSE(m_frame->AddFavorite(true, false)) << "nothing plays";
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  const CStringW file = m_frame->GetCurrentFileName();
  ABRepeat marks;
  marks.positionA = 10 * kSecond;
  marks.positionB = 20 * kSecond;
  m_frame->SetABRepeat(marks);
  Command(ID_FAVORITES_QUICKADD);
  std::vector<CString> stored = StoredFavorites(0);
  ASSERT_EQ(stored.size(), 1u);
  FileFavorite favorite;
  std::vector<CString> files;
  FileFavorite::Parse(stored[0], favorite, files);
  EXPECT_EQ(favorite.name, m_frame->GetCurrentFileDisplayName());
  EXPECT_EQ(favorite.markA, 10 * kSecond);
  EXPECT_EQ(favorite.markB, 20 * kSecond);
  EXPECT_EQ(files, (std::vector<CString>{file}));

  // The Favorites menu lists it after its two commands.
  m_frame->BuildDynamicMenu(CMainFrame::kMenuFavorites);
  const std::vector<std::wstring> labels = Labels(m_frame->m_dynamicMenus[CMainFrame::kMenuFavorites].GetSafeHmenu());
  ASSERT_EQ(labels.size(), 4u);
  EXPECT_EQ(labels[0], L"&Add to Favorites...");
  EXPECT_EQ(labels[2], L"-");
  EXPECT_EQ(labels[3], std::wstring(favorite.name + L"\t" + favorite.ToDescription()));

  // With the organise dialog shown a new favourite waits in it.
  Command(ID_FAVORITES_ORGANIZE);
  CFavoriteOrganizeDlg* organizer = m_frame->FavoriteOrganizer();
  ASSERT_TRUE(organizer && organizer->IsWindowVisible());
  m_frame->SetABRepeat({});
  Command(ID_FAVORITES_QUICKADD);
  EXPECT_EQ(StoredFavorites(0).size(), 1u);
  EXPECT_EQ(organizer->m_list.GetItemCount(), 2);
  organizer->SendMessage(WM_COMMAND, IDOK);
  EXPECT_EQ(StoredFavorites(0).size(), 2u) << "a second record: its position differs";

  // Playing the favourite of what plays only seeks to its A mark.
  m_frame->PlayFavoriteFile(stored[0]);
  EXPECT_EQ(m_frame->GetABRepeat().positionA, 10 * kSecond);
  EXPECT_TRUE(PumpUntil([&] { return m_frame->GetPlaybackPosition() >= 10 * kSecond; }));
}

}  // namespace

namespace {

TEST_F(MainFrmDialogCommandsTest, ShowHistoryListsWhatWasPlayedAndOpensIt) {
  const CStringW tone = LongTone();
  for (const CStringW& path : {CStringW(tone), CStringW(L"Z:\\music\\older.wav")}) {
    MediaHistoryEntry entry;
    entry.fileNames = {CString(path)};
    AfxGetAppSettings()->m_mediaHistory.Add(entry, false);
  }
  Command(ID_RECENT_FILES_SHOW);
  CHistoryDlg* dialog = m_frame->m_historyDlg.get();
  ASSERT_TRUE(dialog && dialog->IsWindowVisible());
  ASSERT_EQ(dialog->m_list.GetItemCount(), 2);
  EXPECT_EQ(dialog->m_list.GetItemText(0, 0), L"Z:\\music\\older.wav");
  // Enter on a row opens it as the recent files do.
  dialog->m_list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  MSG enter{dialog->m_list.m_hWnd, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  EXPECT_TRUE(dialog->PreTranslateMessage(&enter));
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; }));
  EXPECT_EQ(m_frame->GetCurrentFileName(), tone);
  // Hidden and shown again: the same window.
  const HWND window = dialog->m_hWnd;
  dialog->SendMessage(WM_COMMAND, IDCANCEL);
  EXPECT_FALSE(dialog->IsWindowVisible());
  Command(ID_RECENT_FILES_SHOW);
  EXPECT_EQ(m_frame->m_historyDlg->m_hWnd, window);
  EXPECT_TRUE(m_frame->m_historyDlg->IsWindowVisible());
}

}  // namespace
