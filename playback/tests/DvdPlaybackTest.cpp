// DVDs through the main window's own doors, on the small disc made by
// ffmpeg, spumux and dvdauthor for the DVD Navigator's tests (a menu of two
// buttons, two titles of two chapters with two sound streams and a
// subpicture stream; the first title returns to the menu at its end): a
// disc folder on the command line opens the disc in its menu, a button
// starts its title, whose chapters come from the disc's own files, and a
// saved place opens where it was saved. The graph is paused where a test
// needs the disc to stay at a place: the renderers then hold the
// navigator at the first picture it sends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/KeyBindings.h"
#include "app/MediaHistory.h"
#include "panels/OSD.h"
#include "panels/PlayerStatusBar.h"
#include "platform/com/comclasses.h"
#include "platform/dshow/dvdnav/dvdnav.h"
#include "platform/dshow/evcode.h"
#include "platform/fs/pathmap.h"
#include "platform/shell/NotifyIconArea.h"
#include "platform/threads/sysinfoapi.h"
#include "platform/user/InputInjector.h"
#include "playback/DvdFolder.h"
#include "playback/tests/FrameTestSupport.h"
#include "playback/tests/TestPresenter.h"
#include "routing/ArtView.h"

namespace {

namespace fs = std::filesystem;
using namespace playback_test;

// The disc's root as the player reads paths (a command line's "/..." is a
// switch).
CStringW DiscRoot() { return CStringW(qmv::platform::PosixPathToWindows(QMV_TEST_DVD_DIR).c_str()); }

class DvdPlaybackTest : public FrameTest {
 protected:
  // Runs the window's messages one at a time, asking `done` after each, so
  // that a state the disc passes through is seen before the next event.
  bool PumpEach(const std::function<bool()>& done) {
    return PumpUntil([&] {
      MSG msg;
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
        if (done()) return true;
      }
      return done();
    });
  }
  // The disc opened as a user opens it, from a command line naming `folder`.
  void OpenFromCommandLine(const CStringW& folder) {
    m_frame->QueueCommandLine({CString(folder)}, true);
    ASSERT_TRUE(PumpUntil([&] {
      const MediaLoadState state = m_frame->GetLoadState();
      return state == MediaLoadState::Loaded || !m_frame->GetLastErrorText().IsEmpty();
    }));
    ASSERT_EQ(m_frame->GetLoadState(), MediaLoadState::Loaded) << CStringA(m_frame->GetLastErrorText()).GetString();
  }
  CStringW InfoLine(const CStringW& label) const {
    for (const auto& line : m_frame->GetMediaInfoLines())
      if (line.label == label) return line.value;
    return L"(none)";
  }
  DVD_PLAYBACK_LOCATION2 Location() const {
    DVD_PLAYBACK_LOCATION2 location{};
    if (FAILED(m_frame->GetDvdInfo()->GetCurrentLocation(&location))) location.TitleNum = 0xFFFFFFFF;
    return location;
  }
  // A jump is done when the navigator has read the place it leads to.
  bool ReachesChapter(ULONG title, ULONG chapter) {
    return PumpUntil([&] { return Location().TitleNum == title && Location().ChapterNum == chapter; });
  }
};

TEST_F(DvdPlaybackTest, ADiscFolderOpensInItsMenuAndAButtonPlaysItsTitleBackToTheMenu) {
  // The disc's root and its VIDEO_TS folder are both the disc; a folder of
  // something else is none.
  const CStringW ifo = playback::DvdVideoTsIfo(DiscRoot());
  ASSERT_FALSE(ifo.IsEmpty());
  const CStringW inVideoTs = playback::DvdVideoTsIfo(DiscRoot() + L"\\VIDEO_TS");
  ASSERT_FALSE(inVideoTs.IsEmpty());
  EXPECT_TRUE(fs::equivalent(qmv::platform::WindowsPathToPosix(inVideoTs.GetString()),
                             qmv::platform::WindowsPathToPosix(ifo.GetString())));
  EXPECT_TRUE(playback::DvdVideoTsIfo(PathOf("")).IsEmpty());

  OpenFromCommandLine(DiscRoot());
  EXPECT_EQ(m_frame->m_playbackMode, PlaybackMode::Dvd);
  ASSERT_NE(m_frame->GetDvdControl(), nullptr);
  ASSERT_NE(m_frame->GetDvdInfo(), nullptr);
  ASSERT_EQ(m_playlist->Entries().size(), 1u);
  EXPECT_EQ(m_playlist->Entries()[0].fileNames.at(0), ifo) << "the playlist holds the disc alone";
  auto* request = dynamic_cast<const OpenDVDData*>(m_frame->GetLastOpenRequest());
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->title, CStringW(qmv::platform::PosixPathToWindows(QMV_TEST_DVD_DIR "/VIDEO_TS").c_str()))
      << "the title is the disc's folder, without a trailing backslash";

  ASSERT_TRUE(PumpEach([&] { return m_frame->IsDvdStill(); }));
  EXPECT_EQ(m_frame->GetDvdDomain(), DVD_DOMAIN_VideoManagerMenu);
  EXPECT_EQ(InfoLine(L"Domain"), CStringW(L"Video Manager Menu"));
  EXPECT_TRUE(m_frame->GetChapters().empty()) << "a menu has no chapters";

  // The first button plays the first title, whose chapters the seek bar
  // gets from the title set's file; at its end the disc is back in its menu.
  m_frame->Pause();
  ASSERT_EQ(S_OK, m_frame->GetDvdControl()->SelectAndActivateButton(1));
  ASSERT_TRUE(PumpEach([&] { return m_frame->GetDvdDomain() == DVD_DOMAIN_Title && m_frame->GetDvdTitle() == 1; }));
  EXPECT_FALSE(m_frame->IsDvdStill());
  EXPECT_EQ(InfoLine(L"Domain"), CStringW(L"Title 1"));
  const std::vector<playback::Chapter> chapters = m_frame->GetChapters();
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(chapters[0].start, 0);
  EXPECT_EQ(chapters[0].name, L"Chapter 1");
  // The second chapter starts a second in, at a picture of 29.97 a second.
  EXPECT_NEAR(static_cast<double>(chapters[1].start), 10000000.0, 340000.0);
  EXPECT_EQ(chapters[1].name, L"Chapter 2");

  // Chapters and sound streams switch through the window's control.
  EXPECT_EQ(Location().ChapterNum, 1u);
  ASSERT_EQ(S_OK, m_frame->GetDvdControl()->PlayNextChapter(DVD_CMD_FLAG_Block, nullptr));
  EXPECT_TRUE(ReachesChapter(1, 2));
  ASSERT_EQ(S_OK, m_frame->GetDvdControl()->SelectAudioStream(1, DVD_CMD_FLAG_Block, nullptr));
  ULONG streams = 0, current = 0;
  ASSERT_EQ(S_OK, m_frame->GetDvdInfo()->GetCurrentAudio(&streams, &current));
  EXPECT_EQ(streams, 2u);
  EXPECT_EQ(current, 1u);
  // The info panel tells where the disc is and what plays.
  m_frame->SendMessage(WM_TIMER, CMainFrame::kStatisticsTimer, 0);
  EXPECT_EQ(InfoLine(L"Location"), CStringW(L"Volume: 01/01, Title: 01/02, Chapter: 02/02"));
  EXPECT_EQ(InfoLine(L"Video"), CStringW(L"Angle: 01/01, 720x480 60 Hz 4:3 MPG2"));
  EXPECT_EQ(InfoLine(L"Audio"), CStringW(L"French, AC3 48000 Hz 0 bits 1 channel"));
  EXPECT_EQ(InfoLine(L"Subtitles"), CStringW(L"-")) << "the disc starts with its subpictures off";
  ASSERT_EQ(S_OK, m_frame->GetDvdControl()->SetSubpictureState(TRUE, DVD_CMD_FLAG_Block, nullptr));
  m_frame->SendMessage(WM_TIMER, CMainFrame::kStatisticsTimer, 0);
  EXPECT_EQ(InfoLine(L"Subtitles"), CStringW(L"English"));

  // The seek bar knows the title's length, and a seek lands in the title
  // at the time asked for.
  m_frame->SendMessage(WM_TIMER, CMainFrame::kPlaybackTimer, 0);
  EXPECT_TRUE(m_frame->GetPlaybackTimeDisplay().hasDuration);
  EXPECT_NEAR(static_cast<double>(m_frame->GetPlaybackTimeDisplay().duration), 20000000.0, 700000.0);
  ASSERT_EQ(S_OK, m_frame->GetDvdControl()->PlayChapterInTitle(1, 1, DVD_CMD_FLAG_Block, nullptr));
  ASSERT_TRUE(ReachesChapter(1, 1));
  m_frame->SeekToPosition(15000000, false);
  ASSERT_TRUE(PumpUntil([&] {
    const DVD_PLAYBACK_LOCATION2 at = Location();
    return at.ChapterNum == 2 && at.TimeCode.bSeconds >= 1;
  }));
  m_frame->SendMessage(WM_TIMER, CMainFrame::kPlaybackTimer, 0);
  EXPECT_NEAR(static_cast<double>(m_frame->GetPlaybackTimeDisplay().position), 15000000.0, 5000000.0);

  m_frame->Play();
  ASSERT_TRUE(
      PumpEach([&] { return m_frame->GetDvdDomain() == DVD_DOMAIN_VideoManagerMenu && m_frame->IsDvdStill(); }));
  EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Loaded);

  m_frame->CloseMediaOrPostpone();
  EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Closed);
  EXPECT_EQ(m_frame->GetDvdControl(), nullptr);
  EXPECT_EQ(m_frame->GetDvdDomain(), DVD_DOMAIN_Stop);
  EXPECT_EQ(m_frame->m_playbackMode, PlaybackMode::None);
}

TEST_F(DvdPlaybackTest, ASavedPlaceOpensTheDiscWhereItWasSaved) {
  OpenFromCommandLine(DiscRoot());
  ASSERT_TRUE(PumpEach([&] { return m_frame->IsDvdStill(); }));
  m_frame->Pause();
  ASSERT_EQ(S_OK, m_frame->GetDvdControl()->SelectAndActivateButton(2));
  ASSERT_TRUE(PumpEach([&] { return m_frame->GetDvdTitle() == 2; }));
  ASSERT_EQ(S_OK, m_frame->GetDvdControl()->PlayNextChapter(DVD_CMD_FLAG_Block, nullptr));
  ASSERT_TRUE(ReachesChapter(2, 2));
  ASSERT_EQ(S_OK, m_frame->GetDvdControl()->SelectAudioStream(1, DVD_CMD_FLAG_Block, nullptr));
  ATL::CComPtr<IDvdState> saved;
  ASSERT_EQ(S_OK, m_frame->GetDvdInfo()->GetState(&saved));
  m_frame->CloseMediaOrPostpone();
  ASSERT_EQ(m_frame->GetLoadState(), MediaLoadState::Closed);

  // Opened again with the place, the disc skips its menu for the place.
  auto request = std::make_unique<OpenDVDData>();
  request->path = DiscRoot();
  request->savedState = saved;
  ASSERT_TRUE(m_frame->OpenMediaOrPostpone(std::move(request)));
  ASSERT_TRUE(PumpEach([&] { return m_frame->GetDvdDomain() == DVD_DOMAIN_Title && m_frame->GetDvdTitle() == 2; }));
  m_frame->Pause();
  EXPECT_TRUE(ReachesChapter(2, 2));
  ULONG streams = 0, current = 0;
  ASSERT_EQ(S_OK, m_frame->GetDvdInfo()->GetCurrentAudio(&streams, &current));
  EXPECT_EQ(current, 1u);
  auto* kept = dynamic_cast<const OpenDVDData*>(m_frame->GetLastOpenRequest());
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->savedState, nullptr) << "the place is applied once and let go";
}

TEST_F(DvdPlaybackTest, TheDiscGoesIntoTheHistoryAndRecentDocumentsOnlyWhileHistoryIsKept) {
  const CStringW folder(qmv::platform::PosixPathToWindows(QMV_TEST_DVD_DIR "/VIDEO_TS").c_str());
  // The desktop's list is the process's: what an earlier test opened is cleared.
  ::SHAddToRecentDocs(SHARD_PATHW, nullptr);
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "history kept" : "no history");
    m_app.m_pSettings->KeepHistory = keep;
    auto request = std::make_unique<OpenDVDData>();
    request->path = DiscRoot();
    ASSERT_TRUE(m_frame->OpenMediaOrPostpone(std::move(request)));
    ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; }));
    ULONGLONG discId = 0;
    ASSERT_EQ(S_OK, m_frame->GetDvdInfo()->GetDiscID(nullptr, &discId));
    m_frame->CloseMediaOrPostpone();

    const std::vector<std::wstring> recent = qmv::platform::shell::RecentDocuments();
    CMediaHistoryList& history = m_app.m_pSettings->m_mediaHistory;
    if (!keep) {
      EXPECT_TRUE(recent.empty());
      EXPECT_TRUE(history.entries.empty());
      continue;
    }
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(CStringW(recent[0].c_str()), folder);
    ASSERT_EQ(history.entries.size(), 1u);
    EXPECT_EQ(history.entries[0].key, GetHistoryKeyForDvd(discId));
    EXPECT_EQ(history.entries[0].dvdPosition.discId, discId);
    EXPECT_EQ(CStringW(history.entries[0].fileNames.at(0)), folder);
  }
}

// With positions remembered, the disc's history entry follows the title
// and its time as the disc tells them, the close writes it, and the next
// open of the disc starts there instead of in its menu.
TEST_F(DvdPlaybackTest, ARememberedPlaceOpensTheDiscWhereItWasLeft) {
  m_app.m_pSettings->KeepHistory = true;
  m_app.m_pSettings->RememberDVDPos = true;
  OpenFromCommandLine(DiscRoot());
  ASSERT_TRUE(PumpEach([&] { return m_frame->IsDvdStill(); }));
  m_frame->Pause();
  ASSERT_EQ(S_OK, m_frame->GetDvdControl()->PlayChapterInTitle(2, 2, DVD_CMD_FLAG_Block, nullptr));
  CMediaHistoryList& history = m_app.m_pSettings->m_mediaHistory;
  auto remembered = [&] {
    std::lock_guard lock(history.Lock());
    return history.entries.empty() ? DvdResumePoint{} : history.entries[0].dvdPosition;
  };
  ASSERT_TRUE(PumpUntil([&] { return remembered().title == 2 && remembered().timeCode[2] >= 1; }));
  m_frame->CloseMediaOrPostpone();
  ASSERT_EQ(m_frame->GetLoadState(), MediaLoadState::Closed);

  // What the close wrote is what the next process reads.
  ASSERT_EQ(history.entries.size(), 1u);
  MediaHistoryEntry stored;
  ASSERT_TRUE(history.ReadEntry(history.entries[0].key, stored));
  EXPECT_EQ(stored.dvdPosition.title, 2u);
  EXPECT_GE(stored.dvdPosition.timeCode[2], 1);

  auto request = std::make_unique<OpenDVDData>();
  request->path = DiscRoot();
  ASSERT_TRUE(m_frame->OpenMediaOrPostpone(std::move(request)));
  ASSERT_TRUE(PumpEach([&] { return m_frame->GetDvdDomain() == DVD_DOMAIN_Title && m_frame->GetDvdTitle() == 2; }));
  m_frame->Pause();
  EXPECT_TRUE(ReachesChapter(2, 2)) << "at the time it was left, in the second chapter";
}

// A disc whose title table gives the first title one chapter more than
// its title set's program chain holds: neither count is trusted, and the
// title has no chapters.
TEST_F(DvdPlaybackTest, ATitleWhoseChapterCountsDisagreeHasNoChapters) {
  const fs::path disc = m_folder / "disagreeing";
  fs::copy(QMV_TEST_DVD_DIR, disc, fs::copy_options::recursive);
  {
    std::fstream ifo(disc / "VIDEO_TS" / "VIDEO_TS.IFO", std::ios::in | std::ios::out | std::ios::binary);
    unsigned char sector[4] = {};
    ifo.seekg(0xC4);
    ifo.read(reinterpret_cast<char*>(sector), 4);
    const std::streamoff table = ((sector[0] << 24) | (sector[1] << 16) | (sector[2] << 8) | sector[3]) * 2048LL;
    // The first entry's count of chapters (big-endian, after the table's
    // 8-byte header and the entry's type and angle count).
    ifo.seekp(table + 8 + 2);
    const char three[2] = {0, 3};
    ifo.write(three, 2);
    ASSERT_TRUE(ifo.good());
  }
  OpenFromCommandLine(CStringW(qmv::platform::PosixPathToWindows(disc.string()).c_str()));
  ASSERT_TRUE(PumpEach([&] { return m_frame->IsDvdStill(); }));
  m_frame->Pause();
  ASSERT_EQ(S_OK, m_frame->GetDvdControl()->SelectAndActivateButton(1));
  ASSERT_TRUE(PumpEach([&] { return m_frame->GetDvdDomain() == DVD_DOMAIN_Title && m_frame->GetDvdTitle() == 1; }));
  ULONG chapters = 0;
  ASSERT_EQ(S_OK, m_frame->GetDvdInfo()->GetNumberOfChapters(1, &chapters));
  EXPECT_EQ(chapters, 3u);
  EXPECT_TRUE(m_frame->GetChapters().empty());
}

// A title's time is where the disc is in the title: the status bar shows
// it, and so does the on-screen display with "Display Current Time".
TEST_F(DvdPlaybackTest, TheTitlesTimeShowsOnTheStatusBarAndOnTheScreenWhenAsked) {
  m_app.m_pSettings->ShowCurrentTimeInOSD = true;
  OpenFromCommandLine(DiscRoot());
  ASSERT_TRUE(PumpEach([&] { return m_frame->IsDvdStill(); }));
  m_frame->Pause();
  ASSERT_EQ(S_OK, m_frame->GetDvdControl()->PlayChapterInTitle(2, 2, DVD_CMD_FLAG_Block, nullptr));
  ASSERT_TRUE(ReachesChapter(2, 2));
  m_frame->SendMessage(WM_TIMER, CMainFrame::kPlaybackTimer, 0);
  const std::wstring time(m_frame->GetStatusBar()->GetTimeText().GetString());
  EXPECT_EQ(time, L"00:01 / 00:02");
  m_frame->GetOsd()->DisplayMessage(COSD::kTopLeft, L"before", 5000);
  m_frame->SendMessage(WM_TIMER, CMainFrame::kStatusTimer, 0);
  EXPECT_EQ(std::wstring(m_frame->GetOsd()->GetMessageText().GetString()), time);
}

TEST_F(DvdPlaybackTest, DiscsThatCannotOpenFailWithTheirReason) {
  struct Case {
    const char* name;
    bool navigator;
    CStringW path;
    const wchar_t* error;
  };
  const Case cases[] = {
      {"a folder that holds no disc", true, PathOf(""), L"Cannot find DVD directory"},
      {"a machine without a navigator", false, DiscRoot(), L"Failed to query the needed interfaces for DVD playback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.navigator) qmv::platform::UnregisterBuiltinClass(CLSID_DVDNavigator);
    auto request = std::make_unique<OpenDVDData>();
    request->path = c.path;
    ASSERT_TRUE(m_frame->OpenMediaOrPostpone(std::move(request)));
    ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Closed; }));
    EXPECT_EQ(m_frame->GetLastErrorText(), CStringW(c.error));
    EXPECT_EQ(m_frame->GetDvdControl(), nullptr);
    EXPECT_EQ(m_frame->m_playbackMode, PlaybackMode::None);
  }
}

// The disc driven as a user drives it: the keys of the command table, the
// Navigate menu's commands and the mouse over the menu's buttons.
class DvdCommandsTest : public DvdPlaybackTest {
 protected:
  void BeforeWindow() override {
    // The disc plays in real time: between a jump and the pause after it
    // the disc stays in the chapter the jump reached.
    std::ofstream(m_folder / "endpoints.ini") << "[endpoint]\nid = {0.0.0.00000000}.{dvd}\ndefault = 1\n"
                                                 "mix = float32 48000\nclock = realtime\nrecord = 0\n";
    m_app.m_pSettings->wmcmds = BuildDefaultCommandList();
    m_app.m_pSettings->hAccel = CreateCommandAccelerators(m_app.m_pSettings->wmcmds);
    m_visible = true;  // the keys reach the window that has the focus
  }
  // Runs what is queued as the application's loop runs it, the window's
  // own translation (keys, the video's mouse) first.
  void RunQueued() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (m_frame->PreTranslateMessage(&msg)) continue;
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  void Command(UINT id) {
    m_frame->SendMessage(WM_COMMAND, id);
    RunQueued();
  }
  // A key pressed with Ctrl and Shift held.
  void PressWithCtrlShift(UINT vk) {
    using namespace qmv::platform::user;
    InjectKey(VK_CONTROL, 0, false, false, true, 0, 0);
    InjectKey(VK_SHIFT, 0, false, false, true, 0, 0);
    InjectKey(vk, 0, false, true, true, 0, 0);
    InjectKey(vk, 0, true, true, true, 0, 0);
    InjectKey(VK_SHIFT, 0, true, false, true, 0, 0);
    InjectKey(VK_CONTROL, 0, true, false, true, 0, 0);
    RunQueued();
  }
  // A mouse message to the video at a point of the disc's 720 x 480
  // picture, wherever the window shows it.
  void MouseOnPicture(UINT message, int x, int y) {
    CMouseWndWithArtView* view = m_frame->GetVideoView();
    const CRect shown = view->VideoRect();
    ASSERT_FALSE(shown.IsRectEmpty());
    MSG msg{};
    msg.hwnd = view->GetSafeHwnd();
    msg.message = message;
    msg.wParam = message == WM_LBUTTONDOWN ? MK_LBUTTON : 0;
    msg.lParam = MAKELPARAM(shown.left + x * shown.Width() / 720, shown.top + y * shown.Height() / 480);
    msg.time = ::GetTickCount();
    EXPECT_TRUE(m_frame->PreTranslateMessage(&msg) || message == WM_MOUSEMOVE);
    RunQueued();
  }
  ULONG CurrentButton() {
    ULONG buttons = 0, current = 0;
    if (FAILED(m_frame->GetDvdInfo()->GetCurrentButton(&buttons, &current))) return 0;
    return current;
  }
  bool ReachesTitle(ULONG title) {
    return PumpEach([&] { return m_frame->GetDvdDomain() == DVD_DOMAIN_Title && m_frame->GetDvdTitle() == title; });
  }
  bool ReachesMenu() {
    return PumpEach([&] { return m_frame->GetDvdDomain() == DVD_DOMAIN_VideoManagerMenu && m_frame->IsDvdStill(); });
  }
  CStringW Osd() const { return m_frame->GetOsd() ? CStringW(m_frame->GetOsd()->GetMessageText()) : CStringW(); }
  // The Navigate menu as it shows when it opens.
  HMENU Navigate() {
    HMENU bar = ::GetMenu(m_frame->GetSafeHwnd());
    for (int i = 0; i < ::GetMenuItemCount(bar); ++i) {
      wchar_t text[64] = {};
      ::GetMenuStringW(bar, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
      if (std::wstring(text) == L"&Navigate") {
        HMENU navigate = ::GetSubMenu(bar, i);
        m_frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(navigate), 0);
        return navigate;
      }
    }
    return nullptr;
  }
  static bool Greyed(HMENU menu, UINT id) { return (::GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) != 0; }
};

TEST_F(DvdCommandsTest, TheMenusButtonsArePickedWithKeysAndTheMouseAndPlayTheirTitles) {
  OpenFromCommandLine(DiscRoot());
  ASSERT_TRUE(ReachesMenu());
  EXPECT_EQ(CurrentButton(), 1u);
  HMENU navigate = Navigate();
  ASSERT_NE(navigate, nullptr);
  for (UINT id = ID_NAVIGATE_TITLEMENU; id <= ID_NAVIGATE_CHAPTERMENU; ++id)
    EXPECT_FALSE(Greyed(navigate, id)) << id << ": the disc forbids no menu";
  EXPECT_TRUE(Greyed(navigate, ID_NAVIGATE_SKIPFORWARD)) << "no chapters in a menu";

  // Ctrl+Shift and the arrows move between the buttons; Activate presses
  // the one selected.
  PressWithCtrlShift(VK_DOWN);
  EXPECT_EQ(CurrentButton(), 2u);
  PressWithCtrlShift(VK_UP);
  EXPECT_EQ(CurrentButton(), 1u);
  m_frame->Pause();  // the title stays at its first picture
  Command(ID_NAVIGATE_MENU_ACTIVATE);
  ASSERT_TRUE(ReachesTitle(1));
  EXPECT_FALSE(Greyed(Navigate(), ID_NAVIGATE_SKIPFORWARD));

  // The title menu from the title; over the second button the pointer
  // selects it, a click presses it.
  Command(ID_NAVIGATE_TITLEMENU);
  EXPECT_EQ(m_frame->GetDvdDomain(), DVD_DOMAIN_VideoManagerMenu);
  ASSERT_TRUE(ReachesMenu());
  m_frame->Pause();
  MouseOnPicture(WM_MOUSEMOVE, 200, 330);
  EXPECT_EQ(CurrentButton(), 2u);
  EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_HAND));
  MouseOnPicture(WM_MOUSEMOVE, 600, 20);
  EXPECT_EQ(CurrentButton(), 2u) << "away from the buttons the selection stays";
  EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_ARROW));
  MouseOnPicture(WM_LBUTTONDOWN, 200, 330);
  MouseOnPicture(WM_LBUTTONUP, 200, 330);
  ASSERT_TRUE(ReachesTitle(2));
  EXPECT_EQ(m_frame->GetMediaState(), State_Paused) << "the click is the button's, not Play/Pause";
}

TEST_F(DvdCommandsTest, NextAndPreviousGoByChapterAcrossTitlesAndTheMenuResumesTheTitle) {
  OpenFromCommandLine(DiscRoot());
  ASSERT_TRUE(ReachesMenu());
  m_frame->Pause();
  ASSERT_EQ(S_OK, m_frame->GetDvdControl()->SelectAndActivateButton(1));
  ASSERT_TRUE(ReachesTitle(1));

  // Each jump pauses again, so that the disc stays where it went.
  using Place = std::pair<ULONG, ULONG>;  // title, chapter
  const auto skip = [&](UINT id) {
    Command(id);
    m_frame->Pause();
    const DVD_PLAYBACK_LOCATION2 at = Location();
    return Place(at.TitleNum, at.ChapterNum);
  };
  EXPECT_EQ(skip(ID_NAVIGATE_SKIPFORWARD), Place(1, 2));
  EXPECT_TRUE(Osd().Right(28) == L"Title: 01/02, Chapter: 02/02") << CStringA(Osd()).GetString();
  EXPECT_EQ(skip(ID_NAVIGATE_SKIPFORWARD), Place(2, 1)) << "on from a title's last chapter";
  m_frame->SendMessage(WM_TIMER, CMainFrame::kPlaybackTimer, 0);
  EXPECT_EQ(skip(ID_NAVIGATE_SKIPFORWARD), Place(2, 2));
  EXPECT_EQ(Osd(), CStringW(L"00:01/00:02 Title: 02/02, Chapter: 02/02"));
  EXPECT_EQ(skip(ID_NAVIGATE_SKIPFORWARD), Place(2, 2)) << "the disc's last chapter stays";
  EXPECT_EQ(skip(ID_NAVIGATE_SKIPBACK), Place(2, 1));
  EXPECT_EQ(Osd(), CStringW(L"00:00/00:02 Title: 02/02, Chapter: 01/02"));
  EXPECT_EQ(skip(ID_NAVIGATE_SKIPBACK), Place(1, 2)) << "back from a title's first chapter";
  m_app.m_pSettings->RemainingTime = true;
  EXPECT_EQ(skip(ID_NAVIGATE_SKIPBACK), Place(1, 1));
  EXPECT_EQ(Osd(), CStringW(L"- 00:02/00:02 Title: 01/02, Chapter: 01/02"));
  EXPECT_EQ(skip(ID_NAVIGATE_SKIPBACK), Place(1, 1)) << "nothing before the first";

  // The navigation items: titles first, then the chapters of this title.
  EXPECT_EQ(skip(ID_NAVIGATE_SUBITEM_START + 1), Place(2, 1));
  EXPECT_EQ(skip(ID_NAVIGATE_SUBITEM_START + 3), Place(2, 2));

  // The title menu, then back to where the title was.
  Command(ID_NAVIGATE_TITLEMENU);
  ASSERT_TRUE(ReachesMenu());
  m_frame->Pause();
  Command(ID_NAVIGATE_MENU_LEAVE);
  ASSERT_TRUE(ReachesTitle(2));
  EXPECT_EQ(Location().ChapterNum, 2u);
}

// Navigate shows the disc's titles and the chapters of the title it is in
// after "&Go To...", the current ones marked, and their items go there.
TEST_F(DvdCommandsTest, TheNavigateMenuListsTheDiscsTitlesAndTheChaptersOfTheTitleShown) {
  OpenFromCommandLine(DiscRoot());
  ASSERT_TRUE(ReachesMenu());
  m_frame->Pause();
  ASSERT_EQ(S_OK, m_frame->GetDvdControl()->SelectAndActivateButton(1));
  ASSERT_TRUE(ReachesTitle(1));
  m_frame->Pause();

  struct Item {
    std::wstring text;
    UINT id;
    bool checked, greyed;
    bool operator==(const Item&) const = default;
  };
  // The popup titled `title` of the Navigate menu as it opens, with its
  // items as their own opening leaves them.
  const auto popup = [&](const std::wstring& title, int* copies) {
    HMENU navigate = Navigate();
    std::vector<Item> items;
    *copies = 0;
    for (int i = 0; navigate && i < ::GetMenuItemCount(navigate); ++i) {
      wchar_t text[64] = {};
      ::GetMenuStringW(navigate, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
      HMENU sub = ::GetSubMenu(navigate, i);
      if (title != text || !sub) continue;
      ++*copies;
      m_frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), i);
      for (int k = 0; k < ::GetMenuItemCount(sub); ++k) {
        ::GetMenuStringW(sub, static_cast<UINT>(k), text, 64, MF_BYPOSITION);
        const UINT state = ::GetMenuState(sub, static_cast<UINT>(k), MF_BYPOSITION);
        items.push_back({text, ::GetMenuItemID(sub, k), (state & MF_CHECKED) != 0, (state & MF_GRAYED) != 0});
      }
    }
    return items;
  };
  int copies = 0;
  const UINT first = ID_NAVIGATE_SUBITEM_START;
  EXPECT_EQ(popup(L"&Titles", &copies),
            (std::vector<Item>{{L"Title 1", first, true, false}, {L"Title 2", first + 1, false, false}}));
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(popup(L"&Chapters", &copies),
            (std::vector<Item>{{L"Chapter 1", first + 2, true, false}, {L"Chapter 2", first + 3, false, false}}));
  EXPECT_EQ(copies, 1);

  // The second title's second chapter from the items; opened again, the
  // menu marks them and still holds each popup once.
  Command(popup(L"&Titles", &copies).at(1).id);
  ASSERT_TRUE(ReachesTitle(2));
  m_frame->Pause();
  Command(popup(L"&Chapters", &copies).at(1).id);
  m_frame->Pause();
  EXPECT_TRUE(ReachesChapter(2, 2));
  const std::vector<Item> titles = popup(L"&Titles", &copies);
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_FALSE(titles[0].checked);
  EXPECT_TRUE(titles[1].checked);
  EXPECT_EQ(copies, 1);
  const std::vector<Item> chapters = popup(L"&Chapters", &copies);
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_TRUE(chapters[1].checked) << "the chapter it is in";
  EXPECT_EQ(copies, 1);

  // Closed, Navigate has neither.
  m_frame->CloseMediaOrPostpone();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Closed; }));
  EXPECT_TRUE(popup(L"&Titles", &copies).empty());
  EXPECT_EQ(copies, 0);
}

// /dvdpos starts the disc at a title's chapter or time instead of its menu,
// once; /dvd names the disc's folder, and a folder that is none fails as a
// disc.
TEST_F(DvdCommandsTest, TheCommandLineStartsTheDiscAtATitlesChapterOrTime) {
  m_frame->QueueCommandLine({CString(L"/dvdpos"), CString(L"2#2"), CString(DiscRoot())}, true);
  ASSERT_TRUE(ReachesTitle(2));
  m_frame->Pause();
  EXPECT_TRUE(ReachesChapter(2, 2));
  EXPECT_EQ(m_app.m_pSettings->commandLineDvdTitle, 0u) << "used once";

  m_frame->CloseMediaOrPostpone();

  // The second chapter of the first title starts at one second.
  m_frame->QueueCommandLine(
      {CString(L"/dvd"), CString(DiscRoot() + L"\\VIDEO_TS"), CString(L"/dvdpos"), CString(L"1#00:00:01.00")}, true);
  ASSERT_TRUE(ReachesTitle(1));
  m_frame->Pause();
  EXPECT_TRUE(ReachesChapter(1, 2));
  m_frame->CloseMediaOrPostpone();

  m_frame->QueueCommandLine({CString(L"/dvd"), CString(qmv::platform::PosixPathToWindows(m_folder.string()).c_str())},
                            true);
  EXPECT_TRUE(PumpUntil([&] {
    return m_frame->GetLastErrorText() == L"Cannot find DVD directory" &&
           m_frame->GetLoadState() == MediaLoadState::Closed;
  })) << CStringA(m_frame->GetLastErrorText()).GetString();
}

// A DVD favourite added while a title plays opens the disc there again from
// the Favorites menu; one without a place, or with bytes that are not a DVD
// navigator's, opens the disc at its start.
TEST_F(DvdCommandsTest, ADvdFavouriteOpensTheDiscWhereItWasAdded) {
  CAppSettings& settings = *m_app.m_pSettings;
  settings.RememberPosition = true;
  OpenFromCommandLine(DiscRoot());
  ASSERT_TRUE(ReachesMenu());
  m_frame->Pause();
  ASSERT_EQ(S_OK, m_frame->GetDvdControl()->SelectAndActivateButton(2));
  ASSERT_TRUE(ReachesTitle(2));
  ASSERT_EQ(S_OK, m_frame->GetDvdControl()->PlayNextChapter(DVD_CMD_FLAG_Block, nullptr));
  ASSERT_TRUE(ReachesChapter(2, 2));
  Command(ID_FAVORITES_QUICKADD);
  std::vector<CString> dvds;
  settings.ReadFavorites(1, dvds);
  ASSERT_EQ(dvds.size(), 1u);
  const CStringW folder(qmv::platform::PosixPathToWindows(QMV_TEST_DVD_DIR "/VIDEO_TS").c_str());
  EXPECT_EQ(dvds[0].Find(L" - T02 C02 - "), folder.GetLength()) << CStringA(dvds[0]).GetString();
  m_frame->CloseMediaOrPostpone();

  Command(ID_FAVORITES_DVD_START);
  ASSERT_TRUE(ReachesTitle(2));
  m_frame->Pause();
  EXPECT_TRUE(ReachesChapter(2, 2));
  m_frame->CloseMediaOrPostpone();

  // The bytes of some other class, in the form a saved place takes.
  const CStringW forged = L"00112233445566778899AABBCCDDEEFF01020304";
  for (const CStringW& state : {CStringW(L"0"), forged}) {
    SCOPED_TRACE(CStringA(state).GetString());
    settings.WriteFavorites(1, {CString(L"Start;" + state + L";" + folder)});
    Command(ID_FAVORITES_DVD_START);
    ASSERT_TRUE(ReachesMenu());
    m_frame->CloseMediaOrPostpone();
  }
}

// The disc's subpictures reach the frame's presenter: a menu's buttons with
// the highlight on the selected one, a title's subtitle while subpictures
// are on. What the presenter is given is drawn over a transparent picture
// of the disc's size and read back.
class DvdSubpicturesTest : public DvdCommandsTest {
 protected:
  void BeforeWindow() override {
    DvdCommandsTest::BeforeWindow();
    UseTestPresenter(*m_app.m_pSettings);
  }
  void TearDown() override {
    DvdCommandsTest::TearDown();
    SetVideoPresenterFactory(nullptr);
    qmv::platform::dshow::SetDvdNavigatorClock(nullptr);
  }
  CComPtr<ISubPicProvider> Drawn() const {
    auto* presenter = static_cast<TestPresenter*>(m_frame->GetPresenter().p);
    return presenter ? presenter->Provider() : nullptr;
  }
  // The picture drawn at a time: 720 x 480, premultiplied, alpha inverted
  // (0xFF000000 where nothing is drawn).
  std::vector<DWORD> DrawAt(REFERENCE_TIME at) const {
    CComPtr<ISubPicProvider> provider = Drawn();
    if (provider) provider->Lock();
    std::vector<DWORD> pixels = RenderedPixels(provider, at, 720, 480, 29.97);
    if (provider) provider->Unlock();
    if (pixels.empty()) pixels.assign(720 * 480, 0xFF000000u);
    return pixels;
  }
  // The time of the unit the menu shows.
  REFERENCE_TIME MenuTime() const {
    CComPtr<ISubPicProvider> provider = Drawn();
    if (!provider) return -1;
    const POSITION pos = provider->GetStartPosition(0, 29.97);
    return pos ? provider->GetStart(pos, 29.97) : -1;
  }
  enum class Seen { Nothing, White, Red, Yellow, Lime, Other };
  static Seen Colour(const std::vector<DWORD>& pixels, int x, int y) {
    const DWORD p = pixels[static_cast<size_t>(y) * 720 + x];
    if (p == 0xFF000000u) return Seen::Nothing;
    const unsigned r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    if ((p >> 24) > 0x40) return Seen::Other;  // not opaque
    if (r > 200 && g > 200 && b > 200) return Seen::White;
    if (r > 200 && g < 60 && b < 60) return Seen::Red;
    if (r > 200 && g > 200 && b < 60) return Seen::Yellow;
    if (r < 60 && g > 200 && b < 60) return Seen::Lime;
    return Seen::Other;
  }
};

// The player's own subtitle switch leaves the disc's subpictures drawn: a
// menu keeps its buttons and the selected one's highlight.
TEST_F(DvdSubpicturesTest, TheMenusHighlightStaysWhenThePlayersSubtitlesAreSwitchedOff) {
  OpenFromCommandLine(DiscRoot());
  ASSERT_TRUE(ReachesMenu());
  ASSERT_TRUE(PumpUntil([&] { return MenuTime() >= 0; }));
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "subtitles on again" : "subtitles off");
    m_frame->ToggleSubtitles(true);
    EXPECT_EQ(m_app.m_pSettings->EnableSubtitles, on);
    ASSERT_NE(Drawn(), nullptr);
    const std::vector<DWORD> menu = DrawAt(MenuTime());
    EXPECT_EQ(Colour(menu, 200, 130), Seen::Red) << "the selected button";
    EXPECT_EQ(Colour(menu, 200, 330), Seen::White);
  }
}

TEST_F(DvdSubpicturesTest, TheMenusHighlightFollowsTheSelectedButtonAndATitlesSubtitleShows) {
  OpenFromCommandLine(DiscRoot());
  ASSERT_TRUE(ReachesMenu());
  ASSERT_NE(Drawn(), nullptr) << "the presenter draws the disc's subpictures";
  ASSERT_TRUE(PumpUntil([&] { return MenuTime() >= 0; }));
  std::vector<DWORD> menu = DrawAt(MenuTime());
  EXPECT_EQ(Colour(menu, 200, 130), Seen::Red) << "the first button, selected";
  EXPECT_EQ(Colour(menu, 200, 330), Seen::White) << "the second button";
  EXPECT_EQ(Colour(menu, 600, 20), Seen::Nothing);
  EXPECT_EQ(Colour(menu, 200, 200), Seen::Nothing) << "between the buttons";

  PressWithCtrlShift(VK_DOWN);
  ASSERT_EQ(CurrentButton(), 2u);
  menu = DrawAt(MenuTime());
  EXPECT_EQ(Colour(menu, 200, 130), Seen::White);
  EXPECT_EQ(Colour(menu, 200, 330), Seen::Red);

  // The second title, held at its first picture while the subpictures are
  // turned on: its subtitle shows from 0.2 s to 1.5 s, with nothing of the
  // menu left.
  m_frame->Pause();
  Command(ID_NAVIGATE_MENU_ACTIVATE);
  ASSERT_TRUE(ReachesTitle(2));
  ASSERT_EQ(S_OK, m_frame->GetDvdControl()->SetSubpictureState(TRUE, DVD_CMD_FLAG_None, nullptr));
  m_frame->Play();
  ASSERT_TRUE(PumpUntil([&] { return Colour(DrawAt(500 * kMs), 360, 420) == Seen::Yellow; }));
  const std::vector<DWORD> shown = DrawAt(500 * kMs);
  EXPECT_EQ(Colour(shown, 270, 405), Seen::Yellow);
  EXPECT_EQ(Colour(shown, 200, 130), Seen::Nothing) << "the menu's buttons are gone";
  EXPECT_EQ(Colour(shown, 360, 300), Seen::Nothing);
  EXPECT_EQ(Colour(DrawAt(1800 * kMs), 360, 420), Seen::Nothing) << "after its end";
}

// The navigator's clock in a test: it stands until the test moves it.
std::atomic<int64_t> g_navigatorMs{0};
std::chrono::steady_clock::time_point NavigatorTestClock() {
  return std::chrono::steady_clock::time_point(std::chrono::milliseconds(g_navigatorMs.load()));
}

// A pressed button shows its pressed colours (lime) on the menu for the
// moment of the press, measured on the navigator's clock; then its title
// plays.
TEST_F(DvdSubpicturesTest, APressedButtonShowsItsPressedColoursForTheMomentOfThePress) {
  OpenFromCommandLine(DiscRoot());
  ASSERT_TRUE(ReachesMenu());
  ASSERT_TRUE(PumpUntil([&] { return MenuTime() >= 0; }));
  PressWithCtrlShift(VK_DOWN);
  ASSERT_EQ(CurrentButton(), 2u);
  qmv::platform::dshow::SetDvdNavigatorClock(&NavigatorTestClock);
  Command(ID_NAVIGATE_MENU_ACTIVATE);
  const REFERENCE_TIME menu = MenuTime();
  EXPECT_TRUE(PumpUntil([&] { return Colour(DrawAt(menu), 200, 330) == Seen::Lime; }));
  EXPECT_EQ(Colour(DrawAt(menu), 200, 130), Seen::White) << "the other button as it was";
  EXPECT_EQ(m_frame->GetDvdDomain(), DVD_DOMAIN_VideoManagerMenu);
  g_navigatorMs += 200;
  EXPECT_TRUE(ReachesTitle(2));
}

}  // namespace
