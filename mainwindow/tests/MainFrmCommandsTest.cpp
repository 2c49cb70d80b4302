// The main window's open, jump, step and delay commands on the real frame:
// files chosen in the system's open dialog (answered by the answer script)
// are opened, and jumps land where the settings' distances say.
#include <cstdlib>

#include "mainwindow/tests/MenusTestFixture.h"
#include "platform/fs/fileapi.h"
#include "platform/testing/MediaTimes.h"

namespace {

using namespace menus_test;
using qmv::testing::PumpUntil;

using qmv::testing::kSecond;

// Each wide character is cut down to one char with no encoding step, so results compare exactly
// only for plain ASCII paths such as the ones used here.
std::string Narrow(const CStringW& text) {
  const std::wstring wide(text.GetString());
  return std::string(wide.begin(), wide.end());
}

// What the options sheet showed while it was up; it is cancelled at once.
struct SheetSeen {
  // Set before the command is sent: the callbacks tell the sheet from other windows of the thread
  // by comparing GW_OWNER with this handle.
  HWND owner = nullptr;
  std::wstring title;
  bool ownerEnabled = true;
  int nesting = 0;
  CMainFrame* frame = nullptr;
};
// Global because the window callbacks are plain functions or lambdas without captures and have no
// other way to reach the test's data. Each test that shows the sheet assigns it afresh.
SheetSeen g_sheet;

// Returning FALSE ends the enumeration at the first match. With no match the output is not
// written, so the caller has to start it as null.
BOOL CALLBACK FindOwnedWindow(HWND window, LPARAM found) {
  if (::GetWindow(window, GW_OWNER) != g_sheet.owner || !::IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// Notes what the sheet shows and cancels it, once it is up.
void CancelSheetWhenUp() {
  // Has to be called before the command that shows the sheet, because that command does not return
  // until the sheet is gone.
  WhenThreadWindowShows([](HWND window) { return ::GetWindow(window, GW_OWNER) == g_sheet.owner; },
                        [](HWND sheet) {
                          wchar_t title[64] = {};
                          ::GetWindowTextW(sheet, title, 64);
                          g_sheet.title = title;
                          // Read while the sheet is up, since the owner is enabled again once the
                          // modal loop ends.
                          g_sheet.ownerEnabled = ::IsWindowEnabled(g_sheet.owner) != FALSE;
                          g_sheet.nesting = g_sheet.frame->NestingDepth();
                          ::PostMessageW(sheet, WM_COMMAND, IDCANCEL, 0);
                        });
}

// Asks the main window to close while the sheet is up, as another program
// or the web interface may; should the sheet stay up it is cancelled after a
// few more ticks so that the test ends.
int g_closeTicks = 0;
bool g_sheetOutlivedTheClose = false;
// The first tick that finds the sheet posts WM_CLOSE, the second and third only wait, and the
// fourth, with the counter at 4, records that the sheet survived and cancels it.
void CALLBACK CloseUnderTheSheet(HWND, UINT, UINT_PTR id, DWORD) {
  HWND sheet = nullptr;
  ::EnumThreadWindows(::GetCurrentThreadId(), FindOwnedWindow, reinterpret_cast<LPARAM>(&sheet));
  // No sheet means either not yet shown (counter still 0, keep ticking) or already gone, when the
  // timer has done its work and removes itself.
  if (!sheet) {
    if (g_closeTicks > 0) ::KillTimer(nullptr, id);
    return;
  }
  if (g_closeTicks++ == 0) {
    ::PostMessageW(g_sheet.owner, WM_CLOSE, 0, 0);
  } else if (g_closeTicks > 3) {
    g_sheetOutlivedTheClose = true;
    ::PostMessageW(sheet, WM_COMMAND, IDCANCEL, 0);
  }
}

class MainFrmCommandsTest : public MainFrmMenusTest {
 protected:
  void TearDown() override {
    // Done here rather than in the tests so that a failed assertion cannot leave the variable set
    // for the next test in the process.
    unsetenv("QMV_ANSWERS");
    MainFrmMenusTest::TearDown();
  }
  // The Windows form of a path, as the file dialog gives it.
  static CStringW Win(const fs::path& path) {
    // The path must fit this buffer, as n is taken as the number of characters written.
    wchar_t buffer[1024];
    const DWORD n = ::GetFullPathNameW(path.wstring().c_str(), 1024, buffer, nullptr);
    return CStringW(std::wstring(buffer, n).c_str());
  }
  void Answer(const std::wstring& rules) {
    const fs::path script = m_folder / "answers.txt";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the variable names it. A later call overwrites the earlier rules.
    std::wofstream(script) << rules;
    setenv("QMV_ANSWERS", script.c_str(), 1);
  }
  // Paused where it is: the position no longer moves while the test looks.
  void OpenAndPause() {
    // A fatal failure returns only from this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    OpenAndPlay();
    Command(ID_PLAY_PAUSE);
    ASSERT_EQ(m_frame->GetMediaState(), State_Paused);
  }
  // Compares for exact equality, which a running playback could step past; use it while paused.
  bool PositionBecomes(REFERENCE_TIME expected) {
    return PumpUntil([&] { return m_frame->GetPlaybackPosition() == expected; });
  }
  std::vector<std::string> FirstNames() const {
    std::vector<std::string> names;
    for (const FramePlaylistEntry& entry : m_playlist->Entries())
      names.push_back(Narrow(entry.fileNames.front()));
    return names;
  }
};

TEST_F(MainFrmCommandsTest, QuickOpenPlaysTheFileTheDialogChoseAndKeepsItsFolder) {
  const CStringW tone = Win(fs::path(LongTone().GetString()));
  // Gives the playlist something to lose, so that the check below can tell replacing from
  // appending.
  Add(L"Z:\\old-entry.wav");
  Answer(L"open -> " + std::wstring(tone.GetString()) + L"\n");
  Command(ID_FILE_OPENQUICK);
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; }));
  EXPECT_EQ(FirstNames(), std::vector<std::string>{Narrow(tone)}) << "the old playlist is replaced";
  EXPECT_EQ(m_frame->GetMediaState(), State_Running);
  EXPECT_EQ(m_app.m_pSettings->LastQuickOpenPath, Win(m_folder) + L"\\");
  EXPECT_TRUE(m_frame->m_playlistFilePath.IsEmpty());
}

TEST_F(MainFrmCommandsTest, ChosenFilesBecomeEntriesAndOnlyAPlaylistChosenAloneIsRemembered) {
  // The contents are not real media: the test looks at the playlist entries, not at playback. The
  // capitals in the extension make sure a playlist is recognised whatever its case.
  for (const char* name : {"a.wav", "b.wav", "List.QMVPL"}) std::ofstream(m_folder / name) << "x";
  const std::wstring folder = Win(m_folder).GetString();
  struct Case {
    std::wstring answer;
    std::vector<std::wstring> entries;
    std::wstring playlistFile;
  };
  // A playlist chosen alone is remembered; chosen beside a.wav it is an ordinary entry and the
  // remembered path stays empty. The last case has b before a, so sorting the files would fail it.
  const Case cases[] = {
      {L"List.QMVPL", {L"List.QMVPL"}, L"List.QMVPL"},
      {L"a.wav|List.QMVPL", {L"a.wav", L"List.QMVPL"}, L""},
      {L"b.wav|a.wav", {L"b.wav", L"a.wav"}, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.answer.begin(), c.answer.end()));
    m_frame->SendMessage(WM_COMMAND, ID_FILE_CLOSEMEDIA);
    ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Closed; }));
    Answer(L"open -> " + c.answer + L"\n");
    // The answers are bare names, and the expected paths place them in this folder. It is set
    // again for each case because a quick open changes it.
    m_app.m_pSettings->LastQuickOpenPath = folder.c_str();
    Command(ID_FILE_OPENQUICK);
    std::vector<std::string> expected;
    for (const std::wstring& entry : c.entries) expected.push_back(Narrow((folder + L"\\" + entry).c_str()));
    EXPECT_EQ(FirstNames(), expected);
    EXPECT_EQ(m_frame->m_playlistFilePath,
              c.playlistFile.empty() ? CStringW() : CStringW((folder + L"\\" + c.playlistFile).c_str()));
  }
}

TEST_F(MainFrmCommandsTest, ACancelledDialogLeavesWhatPlaysAlone) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  const std::vector<std::string> before = FirstNames();
  Answer(L"open -> cancel\n");
  Command(ID_FILE_OPENQUICK);
  EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Loaded);
  EXPECT_EQ(m_frame->GetMediaState(), State_Running);
  EXPECT_EQ(FirstNames(), before);
}

TEST_F(MainFrmCommandsTest, ReopenStartsAgainWhereThePlaybackWas) {
  m_app.m_pSettings->RememberFilePos = true;
  // Far enough in that playing from the start could not reach it while the test runs.
  m_app.m_pSettings->JumpDistL = 200000;
  ASSERT_NO_FATAL_FAILURE(OpenAndPause());
  // Pausing leaves the position wherever playback had got to; from 0 the 200000 ms jump lands on
  // exactly 200 s.
  Command(ID_PLAY_SEEKBEGIN);
  Command(ID_PLAY_SEEKFORWARDLARGE);
  ASSERT_TRUE(PositionBecomes(200 * kSecond));
  m_frame->SendMessage(WM_COMMAND, ID_FILE_REOPEN);
  // Waits for the old media to go first; otherwise the next wait could be met by the file that was
  // loaded before the reopen.
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() != MediaLoadState::Loaded; }));
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; }));
  // Not an equality, since the position may already have advanced after the reopen.
  EXPECT_GE(m_frame->GetPlaybackPosition(), 200 * kSecond);
}

TEST_F(MainFrmCommandsTest, JumpsMoveByTheirDistancesAndStopAtTheStart) {
  CAppSettings& settings = *m_app.m_pSettings;
  // Distances are in milliseconds, so the three jumps are 1, 5 and 20 seconds.
  settings.JumpDistS = 1000;
  settings.JumpDistM = 5000;
  settings.JumpDistL = 20000;
  ASSERT_NO_FATAL_FAILURE(OpenAndPause());
  struct Step {
    UINT command;
    REFERENCE_TIME position;
  };
  // Each position builds on the one before: 0, +5 = 5, -1 = 4, +20 = 24, +1 = 25, -20 = 5. The
  // next -20 would give -15 and stops at 0. The list ends at 0, which the check after the loop
  // relies on.
  const Step steps[] = {
      {ID_PLAY_SEEKBEGIN, 0},
      {ID_PLAY_SEEKFORWARDMED, 5 * kSecond},    {ID_PLAY_SEEKBACKWARDSMALL, 4 * kSecond},
      {ID_PLAY_SEEKFORWARDLARGE, 24 * kSecond}, {ID_PLAY_SEEKFORWARDSMALL, 25 * kSecond},
      {ID_PLAY_SEEKBACKWARDLARGE, 5 * kSecond}, {ID_PLAY_SEEKBACKWARDLARGE, 0},
      {ID_PLAY_SEEKFORWARDLARGE, 20 * kSecond}, {ID_PLAY_SEEKBEGIN, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    Command(step.command);
    EXPECT_TRUE(PositionBecomes(step.position)) << m_frame->GetPlaybackPosition();
  }
  EXPECT_EQ(m_frame->GetMediaState(), State_Paused);
  // Without a jump distance the command does nothing.
  settings.JumpDistM = 0;
  Command(ID_PLAY_SEEKFORWARDMED);
  // Lets anything the command may have posted run first, so that a late seek would still be
  // noticed.
  RunPosted();
  EXPECT_EQ(m_frame->GetPlaybackPosition(), 0);
}

TEST_F(MainFrmCommandsTest, StepItemsFollowWhatIsOpen) {
  HMENU play = ::GetSubMenu(Bar(), 2);
  Open(play);
  EXPECT_TRUE(Greyed(play, ID_PLAY_FRAMESTEP)) << "nothing open";
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  // Opened again so that the item is judged with the audio loaded; it is grey both times, but for
  // different reasons.
  Open(play);
  EXPECT_TRUE(Greyed(play, ID_PLAY_FRAMESTEP)) << "no frames to step in audio";
  // Frame steps in audio change nothing.
  Command(ID_PLAY_PAUSE);
  const REFERENCE_TIME paused = m_frame->GetPlaybackPosition();
  Command(ID_PLAY_FRAMESTEP);
  EXPECT_EQ(m_frame->GetPlaybackPosition(), paused);
}

TEST_F(MainFrmCommandsTest, OptionsShowsTheSheetOverTheWindowAndHoldsOpensBackMeanwhile) {
  // ownerEnabled and nesting start at the opposite of what is expected, so the test fails if the
  // sheet never appears.
  g_sheet = SheetSeen{m_frame->GetSafeHwnd(), L"", true, 0, m_frame.get()};
  CancelSheetWhenUp();
  Command(ID_VIEW_OPTIONS);
  EXPECT_EQ(g_sheet.title, L"Options");
  EXPECT_FALSE(g_sheet.ownerEnabled) << "modal over the main window";
  EXPECT_EQ(g_sheet.nesting, 1) << "opens wait until the sheet is gone";
  EXPECT_EQ(m_frame->NestingDepth(), 0);
  EXPECT_TRUE(m_frame->IsWindowEnabled());
}

TEST_F(MainFrmCommandsTest, TheAudioMenusOptionsItemOpensTheAudioSwitcherPage) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  // Starts on a different page from the expected one, so 10029 at the end shows that the command
  // chose the page.
  m_app.m_pSettings->LastUsedPage = 10024;
  g_sheet = SheetSeen{m_frame->GetSafeHwnd(), L"", true, 0, m_frame.get()};
  CancelSheetWhenUp();
  Command(ID_AUDIO_SUBITEM_FIRST);
  EXPECT_EQ(g_sheet.title, L"Options");
  EXPECT_EQ(m_app.m_pSettings->LastUsedPage, 10029) << "the sheet showed Internal Filters::Audio Switcher";
}

TEST_F(MainFrmCommandsTest, AClosingWindowCancelsTheOptionsSheetAndThenCloses) {
  g_sheet = SheetSeen{m_frame->GetSafeHwnd(), L"", true, 0, m_frame.get()};
  g_closeTicks = 0;
  g_sheetOutlivedTheClose = false;
  ::SetTimer(nullptr, 0, 10, CloseUnderTheSheet);
  m_frame->SendMessage(WM_COMMAND, ID_VIEW_OPTIONS);
  // Had the sheet never been seen, the flag checked next would be false without proving anything.
  EXPECT_GT(g_closeTicks, 0) << "the sheet was up";
  EXPECT_FALSE(g_sheetOutlivedTheClose) << "the close request ended the sheet";
  ASSERT_TRUE(::IsWindow(m_frame->GetSafeHwnd()));
  // The close waited for the sheet's loop and comes again now: the deferred
  // run posts it (taken off the queue here so that the test's window stays).
  MSG msg;
  ASSERT_TRUE(
      ::PeekMessageW(&msg, m_frame->GetSafeHwnd(), CMainFrame::WM_RUNDEFERRED, CMainFrame::WM_RUNDEFERRED, PM_REMOVE));
  ::DispatchMessageW(&msg);
  EXPECT_TRUE(::PeekMessageW(&msg, m_frame->GetSafeHwnd(), WM_CLOSE, WM_CLOSE, PM_REMOVE));
}

TEST_F(MainFrmCommandsTest, AudioDelayMovesInTenMillisecondSteps) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  ASSERT_NE(m_frame->FindAudioSwitcher(), nullptr) << "the audio switcher sits in the graph";
  Command(ID_PLAY_AUDIODELAY_PLUS);
  Command(ID_PLAY_AUDIODELAY_PLUS);
  // Delays are in 100 ns units: two steps of 10 ms make 200000, or 20 ms. Three steps back give
  // 200000 - 300000 = -100000, or -10 ms, so the delay passes through zero and may be negative.
  EXPECT_EQ(m_frame->GetAudioDelay(), 200000);
  EXPECT_EQ(m_frame->GetStatusMessage().text, L"Audio delay: 20 ms");
  Command(ID_PLAY_AUDIODELAY_MINUS);
  Command(ID_PLAY_AUDIODELAY_MINUS);
  Command(ID_PLAY_AUDIODELAY_MINUS);
  EXPECT_EQ(m_frame->GetAudioDelay(), -100000);
  EXPECT_EQ(m_frame->GetStatusMessage().text, L"Audio delay: -10 ms");
}

}  // namespace
