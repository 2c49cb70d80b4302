// The second player's main window opening files through its one graph
// recipe: the ZUreda source, the system's DirectSound renderer for the
// sound, the Color Space Converter and the VMR-9 renderless renderer with
// the player's presenter for the picture, which is drawn into the video area.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/AppSettings.h"
#include "app/Edition.h"
#include "app/VendrakeApp.h"
#include "dialogs/SaveFileDialogs.h"
#include "graph/tests/GraphTestSupport.h"
#include "mainwindow/FullscreenWnd.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/VideoLayout.h"
#include "mainwindow/resource.h"
#include "mainwindow/tests/FrameCursor.h"
#include "panels/ControlsLayout.h"
#include "panels/PlayerStatusBar.h"
#include "panels/PlayerToolBar.h"
#include "panels/playlist/PlayerPlaylistBar.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/dvdnav/dvdnav.h"
#include "platform/dshow/uuids.h"
#include "platform/fs/pathmap.h"
#include "platform/gdi/surface.h"
#include "platform/process/globalmem.h"
#include "platform/shell/NotifyIconArea.h"
#include "platform/testing/PumpUntil.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/Monitors.h"
#include "platform/user/WindowCapture.h"
#include "playback/FramePlaylist.h"
#include "player2/ZUredaGraph.h"
#include "player2/tests/ZUredaFrameFixture.h"
#include "routing/ArtView.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"
#include "subtitles/subpic/SubRenderIntf.h"
#include "theme/DialogTheming.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeStatic.h"
#include "theme/ThemeTabs.h"
#include "theme/ThemeUtil.h"
#include "webserver/WebServer.h"

namespace {

namespace fs = std::filesystem;
using qmv::testing::PumpUntil;

bool MakeWithFfmpeg(const std::string& arguments, const fs::path& file) {
  const std::string command = "ffmpeg -nostdin -loglevel error -y " + arguments + " '" + file.string() + "'";
  return std::system(command.c_str()) == 0;
}

// A second of green picture of `size` ("640x360") in H.264.
bool MakeGreenFilm(const std::string& size, const fs::path& file) {
  return MakeWithFfmpeg(
      "-f lavfi -i color=c=green:s=" + size + ":r=25:d=1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p", file);
}

bool Near(std::uint32_t pixel, int r, int g, int b, int tolerance) {
  return std::abs(static_cast<int>((pixel >> 16) & 0xFF) - r) <= tolerance &&
         std::abs(static_cast<int>((pixel >> 8) & 0xFF) - g) <= tolerance &&
         std::abs(static_cast<int>(pixel & 0xFF) - b) <= tolerance;
}

using zureda_test::FilterNames;

namespace user = qmv::platform::user;

// A 1920x1080 primary monitor at 96 DPI and another to its right (1280x720
// at the same DPI unless told), while it lives.
struct TwoMonitors {
  explicit TwoMonitors(RECT second = {1920, 0, 3200, 720}, int secondDpi = 0) : saved(user::Monitors()) {
    std::vector<user::MonitorDesc> two = saved;
    two.resize(1);
    two.front().rect = {0, 0, 1920, 1080};
    two.front().work = {0, 0, 1920, 1040};
    if (secondDpi) two.front().dpi = 96;
    user::MonitorDesc right = two.front();
    right.rect = right.work = second;
    right.primary = false;
    if (secondDpi) right.dpi = secondDpi;
    two.push_back(right);
    user::SetMonitors(two);
  }
  ~TwoMonitors() { user::SetMonitors(saved); }
  const std::vector<user::MonitorDesc> saved;
};

class ZUredaFrameTest : public zureda_test::ZUredaFrameFixture {
 protected:
  void TearDown() override {
    qmv::platform::dshow::SetDvdNavigatorClock(nullptr);
    ZUredaFrameFixture::TearDown();
  }

  void OpenPaused(const fs::path& clip) {
    FramePlaylistEntry entry;
    entry.fileNames.push_back(CStringW(clip.wstring().c_str()));
    m_playlist->Append(entry);
    m_playlist->EnsureCurrent();
    m_frame->OpenCurrentEntry();
    ASSERT_TRUE(PumpUntil([&] {
      return m_frame->GetLoadState() == MediaLoadState::Loaded || m_frame->GetLoadState() == MediaLoadState::Closed;
    }));
    ASSERT_EQ(MediaLoadState::Loaded, m_frame->GetLoadState()) << CStringA(m_frame->GetLastErrorText()).GetString();
    OAFilterState state = 0;
    ASSERT_EQ(S_OK, m_frame->m_pMC->GetState(60000, &state));
  }

  // A film open in the window on the first monitor, with full screen set to
  // go to the second one in a window of its own.
  void OpenFilmForTheSecondMonitor() {
    const fs::path clip = m_folder / "monitor.mkv";
    ASSERT_TRUE(MakeGreenFilm("640x360", clip));
    CAppSettings& s = *m_app->m_pSettings;
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(::GetMonitorInfoW(user::MonitorHandle(1), &info));
    s.FullScreenMonitorDevice = info.szDevice;
    s.FullscreenSeparateControls = true;
    s.ControlState = 3;
    s.AutoZoom = false;
    m_frame->ShowWindow(SW_SHOWNORMAL);
    m_frame->MoveWindow(40, 30, 900, 700);
    OpenPaused(clip);
  }
};

// H.264 in Matroska and HEVC in MP4, each with AAC sound: the picture, red
// over blue, reaches the video area through the fixed graph.
TEST_F(ZUredaFrameTest, AFilmPlaysThroughTheFixedGraphAndItsPictureReachesTheVideoArea) {
  const struct {
    const char* file;
    const char* video;
  } films[] = {{"clip.mkv", "-c:v libx264 -preset ultrafast"},
               {"clip.mp4", "-c:v libx265 -preset ultrafast -x265-params log-level=error -tag:v hvc1"}};
  for (const auto& film : films) {
    SCOPED_TRACE(film.file);
    const fs::path clip = m_folder / film.file;
    ASSERT_TRUE(
        MakeWithFfmpeg(std::string("-f lavfi -i color=c=red:s=320x120:r=25:d=2 -f lavfi -i color=c=blue:s=320x120:r=25:d=2 "
                                   "-f lavfi -i sine=f=440:d=2:sample_rate=48000 "
                                   "-filter_complex '[0][1]vstack,format=yuv420p[v]' -map '[v]' -map 2 ") +
                           film.video + " -c:a aac -ac 2",
                       clip));
    OpenPaused(clip);
    ATL::CComQIPtr<IFilterGraph> graph = m_frame->m_pGB.p;
    EXPECT_EQ(FilterNames(graph), (std::vector<std::wstring>{L"Color Space Converter", L"Default Stereo Audio",
                                                             L"QMV-ZUreda Software Source", L"QMV-ZUreda Video"}));
    EXPECT_FALSE(m_frame->m_fAudioOnly);
    EXPECT_TRUE(m_frame->GetPresenter() != nullptr);

    const HWND view = m_frame->GetVideoView()->GetSafeHwnd();
    RECT fit{};
    decltype(qmv::platform::user::CaptureWindow(view, true)) pixels;
    const auto shows = [&] {
      RECT client{};
      ::GetClientRect(view, &client);
      fit = mainwindow::FitVideoIntoArea(client, SIZE{320, 240}).rect;
      pixels = qmv::platform::user::CaptureWindow(view, true);
      const int cx = (fit.left + fit.right) / 2, h = fit.bottom - fit.top;
      return pixels && Near(pixels->Pixel(cx, fit.top + h / 4), 255, 0, 0, 24) &&
             Near(pixels->Pixel(cx, fit.top + h * 3 / 4), 0, 0, 255, 24);
    };
    // The presenter paints on its own thread: read again until it has.
    EXPECT_TRUE(PumpUntil(shows));
    if (const char* dir = std::getenv("QMV_PNG_DIR"))
      if (auto window = qmv::platform::user::CaptureWindow(m_frame->GetSafeHwnd()))
        qmv::platform::gdi::SaveSurfacePng(*window, std::string(dir) + "/zureda-" + film.file + ".png");
    EXPECT_EQ(CStringW(L"320x240"), m_frame->GetVideoSizeText());
    // A size the graph announced and the presenter did not take (a broadcast
    // whose pictures differ from its type) gives way to the presenter's when
    // it asks for the new layout.
    m_frame->OnGraphEvent(EC_VIDEO_SIZE_CHANGED, MAKELPARAM(1024, 576), 0);
    ASSERT_EQ(CStringW(L"1024x576"), m_frame->GetVideoSizeText());
    m_frame->SendMessage(CMainFrame::WM_PRESENTER_RELAYOUT);
    EXPECT_EQ(CStringW(L"320x240"), m_frame->GetVideoSizeText());

    m_frame->Play();
    ASSERT_TRUE(PumpUntil([&] { return m_frame->EndOfStreamReached(); }));
    m_frame->CloseMediaOrPostpone();
    EXPECT_EQ(MediaLoadState::Closed, m_frame->GetLoadState());
    m_playlist->Clear();
  }
}

TEST_F(ZUredaFrameTest, AnAudioFileBuildsOnlyTheSourceAndTheSoundRenderer) {
  const fs::path song = m_folder / "song.mp3";
  ASSERT_TRUE(MakeWithFfmpeg("-f lavfi -i sine=f=440:d=1:sample_rate=44100 -c:a libmp3lame -ac 2", song));
  OpenPaused(song);
  ATL::CComQIPtr<IFilterGraph> graph = m_frame->m_pGB.p;
  EXPECT_EQ(FilterNames(graph), (std::vector<std::wstring>{L"Default Stereo Audio", L"QMV-ZUreda Software Source"}));
  EXPECT_TRUE(m_frame->m_fAudioOnly);
}

// A navigator's clock that stands still.
std::chrono::steady_clock::time_point StandingClock() { return std::chrono::steady_clock::time_point(); }

// A disc has no file for the recipe: its navigator's streams go through the
// player's LAV decoders into the renderers of this edition, the disc's
// menu with its buttons drawn by the presenter.
TEST_F(ZUredaFrameTest, ADiscPlaysThroughTheNavigatorIntoTheEditionsRenderers) {
  auto request = std::make_unique<OpenDVDData>();
  request->path = CStringW(qmv::platform::PosixPathToWindows(QMV_TEST_DVD_DIR).c_str());
  ASSERT_TRUE(m_frame->OpenMediaOrPostpone(std::move(request)));
  ASSERT_TRUE(PumpUntil(
      [&] { return m_frame->GetLoadState() == MediaLoadState::Loaded || !m_frame->GetLastErrorText().IsEmpty(); }));
  ASSERT_EQ(MediaLoadState::Loaded, m_frame->GetLoadState()) << CStringA(m_frame->GetLastErrorText()).GetString();
  EXPECT_EQ(m_frame->m_playbackMode, PlaybackMode::Dvd);
  ATL::CComQIPtr<IFilterGraph> graph = m_frame->m_pGB.p;
  EXPECT_EQ(FilterNames(graph),
            (std::vector<std::wstring>{L"DVD Navigator", L"DVD subpicture sink", L"Default Stereo Audio",
                                       L"LAV Audio Decoder", L"LAV Video Decoder", L"QMV-ZUreda Video"}));
  wchar_t caption[64] = {};
  ::GetWindowTextW(m_frame->GetSafeHwnd(), caption, 64);
  EXPECT_STREQ(caption, L"QMV-ZUreda");

  // The menu waits in its still: navy, the first button selected (red),
  // the second white, where the disc's 720 x 480 picture is shown.
  m_frame->Play();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->IsDvdStill(); }));
  CMouseWndWithArtView* view = m_frame->GetVideoView();
  decltype(qmv::platform::user::CaptureWindow(view->GetSafeHwnd(), true)) pixels;
  const auto at = [&](int x, int y) {
    const CRect shown = view->VideoRect();
    return pixels->Pixel(shown.left + x * shown.Width() / 720, shown.top + y * shown.Height() / 480);
  };
  const auto menuShows = [&] {
    if (view->VideoRect().IsRectEmpty()) return false;
    pixels = qmv::platform::user::CaptureWindow(view->GetSafeHwnd(), true);
    return pixels && Near(at(600, 420), 0, 0, 128, 24) && Near(at(200, 130), 255, 0, 0, 48) &&
           Near(at(200, 330), 255, 255, 255, 32);
  };
  EXPECT_TRUE(PumpUntil(menuShows));
  if (const char* dir = std::getenv("QMV_PNG_DIR"))
    if (auto window = qmv::platform::user::CaptureWindow(m_frame->GetSafeHwnd()))
      qmv::platform::gdi::SaveSurfacePng(*window, std::string(dir) + "/zureda-dvd-menu.png");

  // Pressed, the first button turns lime for the moment of the press (on
  // the navigator's clock, which stands here), then its title plays.
  qmv::platform::dshow::SetDvdNavigatorClock(&StandingClock);
  ASSERT_EQ(S_OK, m_frame->GetDvdControl()->ActivateButton());
  EXPECT_TRUE(PumpUntil([&] {
    pixels = qmv::platform::user::CaptureWindow(view->GetSafeHwnd(), true);
    return pixels && Near(at(200, 130), 0, 255, 0, 48) && Near(at(200, 330), 255, 255, 255, 32);
  }));
  if (const char* dir = std::getenv("QMV_PNG_DIR"))
    if (auto window = qmv::platform::user::CaptureWindow(m_frame->GetSafeHwnd()))
      qmv::platform::gdi::SaveSurfacePng(*window, std::string(dir) + "/zureda-dvd-pressed.png");
  EXPECT_EQ(m_frame->GetDvdDomain(), DVD_DOMAIN_VideoManagerMenu);
  qmv::platform::dshow::SetDvdNavigatorClock(nullptr);
  EXPECT_TRUE(PumpUntil([&] { return m_frame->GetDvdDomain() == DVD_DOMAIN_Title; }));
  m_frame->CloseMediaOrPostpone();
  EXPECT_EQ(MediaLoadState::Closed, m_frame->GetLoadState());
}

// A disc that does not open leaves the window with this edition's caption.
TEST_F(ZUredaFrameTest, AFailedDiscLeavesTheWindowWithTheEditionsCaption) {
  ::SetWindowTextW(m_frame->GetSafeHwnd(), L"something else");
  auto request = std::make_unique<OpenDVDData>();
  request->path = CStringW(qmv::platform::PosixPathToWindows(m_folder.string()).c_str());
  ASSERT_TRUE(m_frame->OpenMediaOrPostpone(std::move(request)));
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Closed; }));
  EXPECT_EQ(m_frame->GetLastErrorText(), CStringW(L"Cannot find DVD directory"));
  wchar_t caption[64] = {};
  ::GetWindowTextW(m_frame->GetSafeHwnd(), caption, 64);
  EXPECT_STREQ(caption, L"QMV-ZUreda");
}

TEST_F(ZUredaFrameTest, TheDialogueBoostButtonReachesTheSourceAfterAnOpenAndStaysUsableAfterTheClose) {
  CPlayerToolBar* tools = m_frame->GetToolBar();
  ASSERT_TRUE(tools && tools->GetSafeHwnd());
  CDialogueBoostButton& button = tools->DialogueBoostButton();
  ASSERT_TRUE(button.GetSafeHwnd());
  EXPECT_TRUE(tools->CommandToIndex(5037) < 0) << "no Matrix button";
  // Switched off before anything is open.
  button.SendMessage(BM_CLICK);
  EXPECT_EQ(m_app->GetProfileInt(L"Audio", L"DialogueBoost", 7), 0);
  const fs::path song = m_folder / "song.flac";
  ASSERT_TRUE(MakeWithFfmpeg("-f lavfi -i sine=f=440:d=1:sample_rate=44100 -ac 2", song));
  OpenPaused(song);
  // The source answers the switch: the button stays enabled and shows the
  // state the graph was given.
  EXPECT_TRUE(button.IsWindowEnabled());
  CString text;
  button.GetWindowText(text);
  EXPECT_EQ(text, L"DB Off");
  m_frame->CloseMediaOrPostpone();
  EXPECT_EQ(MediaLoadState::Closed, m_frame->GetLoadState());
  EXPECT_TRUE(button.IsWindowEnabled());
  button.SendMessage(BM_CLICK);
  EXPECT_EQ(m_app->GetProfileInt(L"Audio", L"DialogueBoost", 7), 1);
}

// The ids of a menu's items in order (0 for a separator, kPopup for a
// submenu), and their texts.
constexpr UINT kPopup = 1;
std::vector<UINT> ItemIds(HMENU menu) {
  std::vector<UINT> ids;
  for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_SUBMENU;
    ::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    ids.push_back((info.fType & MFT_SEPARATOR) ? 0 : info.hSubMenu ? kPopup : info.wID);
  }
  return ids;
}

// The text an item shows (a themed item keeps its own).
std::wstring ItemText(HMENU menu, int position) {
  return CQMVThemeMenu::ItemText(menu, static_cast<UINT>(position)).GetString();
}

std::wstring ClipboardText() {
  std::wstring text;
  if (!::OpenClipboard(nullptr)) return L"<clipboard closed>";
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(::GlobalLock(data))) {
      text = chars;
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return text;
}

TEST_F(ZUredaFrameTest, TheMenuBarAndBothContextMenusHoldTheFourSmallSubmenus) {
  struct Submenu {
    const wchar_t* title;
    std::vector<UINT> ids;
  };
  const std::vector<Submenu> tree = {
      {L"&File", {969, 33208, 33281, 804, 0, 809, 814, 0, 816}},
      {L"&Play", {889, 890, 921, 922, 893, 0, 979, 0, 907, 908, 909}},
      {L"&View", {830, 824, kPopup, kPopup, 0, 815}},
      {L"&Help", {943}},
  };
  auto check = [&](HMENU menu, const char* which) {
    SCOPED_TRACE(which);
    ASSERT_EQ(::GetMenuItemCount(menu), 4);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(ItemText(menu, i), tree[i].title);
      HMENU sub = ::GetSubMenu(menu, i);
      ASSERT_TRUE(sub);
      EXPECT_EQ(ItemIds(sub), tree[i].ids) << i;
    }
    HMENU view = ::GetSubMenu(menu, 2);
    EXPECT_EQ(ItemIds(::GetSubMenu(view, 2)), (std::vector<UINT>{832, 833, 834, 968}));
    EXPECT_EQ(ItemIds(::GetSubMenu(view, 3)), (std::vector<UINT>{883, 884, 885}));
    EXPECT_EQ(ItemText(::GetSubMenu(menu, 3), 0), L"&About QMV-ZUreda...");
  };
  check(::GetMenu(m_frame->GetSafeHwnd()), "menu bar");
  CMenu* context = m_frame->GetPlayerContextMenu();
  ASSERT_TRUE(context && context->GetSafeHmenu());
  check(context->GetSafeHmenu(), "context menu");
}

TEST_F(ZUredaFrameTest, TheMainPlayersExtraCommandsAreAbsentAndTheRestAreRoutedWithoutABlockingList) {
  // No handler for them: the routing reports none.
  for (UINT absent : {33470u, 33471u, 33472u, 33473u, 57280u})
    EXPECT_FALSE(m_frame->OnCmdMsg(absent, CN_COMMAND, nullptr, nullptr)) << absent;
  m_frame->SendMessage(WM_COMMAND, 33473);
  // The zoom commands, switched off in the main player, have handlers here.
  for (UINT zoom : {813u, 832u, 833u, 834u, 968u}) {
    AFX_CMDHANDLERINFO info{};
    EXPECT_TRUE(m_frame->OnCmdMsg(zoom, CN_COMMAND, nullptr, &info)) << zoom;
  }
  // Before anything is open the filter list is its first line alone.
  ::OpenClipboard(nullptr);
  ::EmptyClipboard();
  ::CloseClipboard();
  m_frame->SendMessage(WM_COMMAND, 1999);
  EXPECT_EQ(ClipboardText(), L"Filters currently loaded:\r\n");
}

TEST_F(ZUredaFrameTest, TheFilterListComesFromTheFiltersSubmenuAndTheZoomCommandsSizeTheWindow) {
  // Wider at 100 % than the narrowest window the tool bar allows.
  const fs::path clip = m_folder / "small.mkv";
  ASSERT_TRUE(MakeGreenFilm("640x360", clip));
  OpenPaused(clip);
  m_frame->BuildDynamicMenu(CMainFrame::kMenuFilters);
  HMENU filters = m_frame->m_dynamicMenus[CMainFrame::kMenuFilters].GetSafeHmenu();
  ASSERT_TRUE(filters);
  ::AppendMenuW(filters, MF_STRING, 2098, L"Odd && Filter");
  m_frame->SendMessage(WM_COMMAND, 1999);
  const std::wstring text = ClipboardText();
  EXPECT_EQ(text.rfind(L"Filters currently loaded:\r\n", 0), 0u) << text;
  EXPECT_NE(text.find(L"\r\n  - QMV-ZUreda Software Source\r\n"), std::wstring::npos) << text;
  EXPECT_NE(text.find(L"\r\n  - QMV-ZUreda Video\r\n"), std::wstring::npos) << text;
  const std::wstring tail = L"  - Odd & Filter\r\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

  // 200 % and 100 %: the video area is the picture at that scale.
  const HWND view = m_frame->GetVideoView()->GetSafeHwnd();
  for (const auto& [command, width, height] : {std::tuple{834u, 1280, 720}, std::tuple{833u, 640, 360}}) {
    SCOPED_TRACE(command);
    m_frame->SendMessage(WM_COMMAND, command);
    RECT client{};
    ::GetClientRect(view, &client);
    EXPECT_EQ(client.right - client.left, width);
    EXPECT_EQ(client.bottom - client.top, height);
  }
}

// A song's cover: the image named after the file before the folder's cover,
// shown in the middle of the whole video view (there is no lyrics pane) while
// the song is open; none after the close, and none when cover art is
// switched off.
TEST_F(ZUredaFrameTest, ASongShowsTheImageNamedAfterItBeforeTheFoldersCover) {
  const fs::path song = m_folder / "song.flac";
  ASSERT_TRUE(MakeWithFfmpeg("-f lavfi -i sine=f=440:d=1:sample_rate=44100 -ac 2", song));
  ASSERT_TRUE(MakeWithFfmpeg("-f lavfi -i color=c=red:s=64x48:d=1 -frames:v 1", m_folder / "song.jpg"));
  ASSERT_TRUE(MakeWithFfmpeg("-f lavfi -i color=c=blue:s=32x32:d=1 -frames:v 1", m_folder / "cover.png"));
  m_app->m_pSettings->AutoZoom = false;
  m_frame->ShowWindow(SW_SHOWNORMAL);
  m_frame->MoveWindow(40, 30, 900, 700);
  CMouseWndWithArtView* view = m_frame->GetVideoView();
  OpenPaused(song);
  EXPECT_TRUE(m_frame->m_fAudioOnly);
  ASSERT_TRUE(view->HasArt());
  EXPECT_EQ(view->ArtSize(), CSize(64, 48));
  view->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  RECT client{};
  view->GetClientRect(&client);
  auto pixels = qmv::platform::user::CaptureWindow(view->GetSafeHwnd(), true);
  ASSERT_TRUE(pixels) << client.right << "x" << client.bottom << " visible " << view->IsWindowVisible();
  if (const char* dir = std::getenv("QMV_PNG_DIR"))
    if (auto window = qmv::platform::user::CaptureWindow(m_frame->GetSafeHwnd()))
      qmv::platform::gdi::SaveSurfacePng(*window, std::string(dir) + "/zureda-frame-cover.png");
  EXPECT_TRUE(view->LyricsPaneRect().IsRectEmpty());
  // The cover sits in the middle of the whole view, from its upper to its
  // lower quarter, on the dark background.
  EXPECT_FALSE(Near(pixels->Pixel(2, 2), 255, 0, 0, 40));
  for (const int y : {client.bottom / 4, client.bottom / 2, client.bottom * 3 / 4})
    EXPECT_TRUE(Near(pixels->Pixel(client.right / 2, y), 255, 0, 0, 40))
        << "red at " << y << ": " << std::hex << pixels->Pixel(client.right / 2, y);
  m_frame->CloseMediaOrPostpone();
  EXPECT_FALSE(view->HasArt());

  // Without the image named after it: the folder's cover.
  fs::remove(m_folder / "song.jpg");
  OpenPaused(song);
  ASSERT_TRUE(view->HasArt());
  EXPECT_EQ(view->ArtSize(), CSize(32, 32));
  m_frame->CloseMediaOrPostpone();

  m_app->m_pSettings->EnableCoverArt = false;
  OpenPaused(song);
  EXPECT_FALSE(view->HasArt());
}

// Without a cover the view shows the logo the user chose, else the logo of
// the look: the dark one (24050) while the toolkit draws themed, the classic
// navy one (209) otherwise; a chosen logo the program lacks falls back to
// the classic one and the choice is forgotten.
TEST_F(ZUredaFrameTest, TheLogoIsTheChosenOneOrThatOfTheLook) {
  m_frame->ShowWindow(SW_SHOWNORMAL);
  m_frame->MoveWindow(40, 30, 640, 480);
  CMouseWndWithArtView* view = m_frame->GetVideoView();
  const HWND window = view->GetSafeHwnd();
  CAppSettings& s = *m_app->m_pSettings;
  s.LogoExt = false;
  const int savedModern = ThemeApp().modernTheme;
  const bool savedPalette = ThemePaletteActive;
  struct Row {
    bool themed;
    int chosen;
    bool dark;  // the dark logo's grey shows, else the classic navy
    int chosenAfter;
  } const rows[] = {{true, -1, true, -1}, {false, -1, false, -1}, {true, 209, false, 209}, {true, 4711, false, -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.themed << " " << row.chosen);
    ThemeApp().modernTheme = row.themed ? 1 : 0;
    ThemePaletteActive = row.themed;
    s.LogoID2 = row.chosen;
    view->SetArtBitmap(nullptr);
    ::UpdateWindow(window);
    auto pixels = qmv::platform::user::CaptureWindow(window, true);
    ASSERT_TRUE(pixels);
    RECT client{};
    ::GetClientRect(window, &client);
    int grey = 0, navy = 0;
    for (int y = 0; y < client.bottom; y += 2)
      for (int x = 0; x < client.right; x += 2) {
        grey += Near(pixels->Pixel(x, y), 0x20, 0x20, 0x20, 3) ? 1 : 0;
        navy += Near(pixels->Pixel(x, y), 0x1C, 0x2C, 0x54, 3) ? 1 : 0;
      }
    EXPECT_GT(row.dark ? grey : navy, 1000) << grey << " grey, " << navy << " navy";
    EXPECT_EQ(row.dark ? navy : grey, 0) << grey << " grey, " << navy << " navy";
    EXPECT_EQ(s.LogoID2, row.chosenAfter);
    if (row.themed && row.chosen == -1)
      if (const char* dir = std::getenv("QMV_PNG_DIR"))
        if (auto shot = qmv::platform::user::CaptureWindow(m_frame->GetSafeHwnd()))
          qmv::platform::gdi::SaveSurfacePng(*shot, std::string(dir) + "/zureda-frame-logo.png");
  }
  ThemeApp().modernTheme = savedModern;
  ThemePaletteActive = savedPalette;
  view->SetArtBitmap(nullptr);
}

// An outside subtitle renderer asking the film's presenter for "version"
// is told this edition's version.
TEST_F(ZUredaFrameTest, TheVideoPresenterTellsSubtitleRenderersThisEditionsVersion) {
  const fs::path clip = m_folder / "version.mkv";
  ASSERT_TRUE(MakeGreenFilm("320x180", clip));
  OpenPaused(clip);
  ATL::CComQIPtr<ISubRenderOptions> options(m_frame->GetPresenter());
  ASSERT_TRUE(options);
  LPWSTR value = nullptr;
  int chars = 0;
  ASSERT_EQ(S_OK, options->GetString("version", &value, &chars));
  EXPECT_STREQ(value, L"9.1.0.0");
  EXPECT_EQ(chars, 7);
  ::LocalFree(value);
}

// A filter that tells the graph's name of it as empty.
class CNamelessFilter : public CBaseFilter {
 public:
  CNamelessFilter()
      : CBaseFilter(L"Nameless", nullptr, &m_lock,
                    CLSID{0x5D47B9A1, 0x5A07, 0x477A, {0x9E, 0x78, 0x70, 0xE8, 0xC9, 0xA9, 0x6B, 0x10}}) {}
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override {
    const HRESULT hr = CBaseFilter::QueryFilterInfo(info);
    if (SUCCEEDED(hr)) info->achName[0] = L'\0';
    return hr;
  }

 private:
  CCritSec m_lock;
};

// The Filters submenu lists each filter as the graph names it: one without a
// name has an empty entry, even of the class the main player names itself.
TEST_F(ZUredaFrameTest, AFilterWithoutANameHasAnEmptyEntryInTheFiltersSubmenu) {
  const fs::path song = m_folder / "named.flac";
  ASSERT_TRUE(MakeWithFfmpeg("-f lavfi -i sine=f=440:d=1:sample_rate=44100 -ac 2", song));
  OpenPaused(song);
  auto* nameless = new CNamelessFilter;
  ATL::CComPtr<IBaseFilter> filter;
  nameless->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  ASSERT_TRUE(filter);
  ASSERT_TRUE(SUCCEEDED(m_frame->m_pGB->AddFilter(filter, L"nameless")));
  m_frame->BuildDynamicMenu(CMainFrame::kMenuFilters);
  HMENU filters = m_frame->m_dynamicMenus[CMainFrame::kMenuFilters].GetSafeHmenu();
  ASSERT_TRUE(filters);
  std::vector<std::wstring> labels;
  for (int i = 2; i < ::GetMenuItemCount(filters); ++i) labels.push_back(ItemText(filters, i));
  EXPECT_EQ(std::count(labels.begin(), labels.end(), std::wstring()), 1) << labels.size();
  EXPECT_EQ(std::count(labels.begin(), labels.end(), L"QMV-ZUreda Software Source"), 1);
  for (const std::wstring& label : labels) {
    EXPECT_EQ(label.find(L"Unnamed"), std::wstring::npos);
    EXPECT_EQ(label.find(L"Quor-CDDA"), std::wstring::npos);
  }
  m_frame->m_pGB->RemoveFilter(filter);
}

// Full screen at launch: the open zooms the window without the picture and
// goes full screen; leaving it zooms the window to the video, not back to
// its size before the open. Without AutoZoom the window comes back as it was.
TEST_F(ZUredaFrameTest, FullScreenAtLaunchZoomsFirstAndLeavingItZoomsToTheVideo) {
  const fs::path clip = m_folder / "launch.mkv";
  ASSERT_TRUE(MakeGreenFilm("640x360", clip));
  CAppSettings& s = *m_app->m_pSettings;
  s.LaunchFullScreen = true;
  s.Zoom = 1;
  s.RememberWindowSize = false;
  const HWND view = m_frame->GetVideoView()->GetSafeHwnd();
  for (const bool autoZoom : {true, false}) {
    SCOPED_TRACE(autoZoom);
    s.AutoZoom = autoZoom;
    s.commandLineFlags |= CLF_OPEN;
    m_frame->ShowWindow(SW_SHOWNORMAL);
    m_frame->MoveWindow(40, 30, 900, 700);
    OpenPaused(clip);
    EXPECT_TRUE(m_frame->m_fFullScreen);
    EXPECT_EQ(m_frame->m_bZoomedAtFullScreenEntry, autoZoom);
    m_frame->SendMessage(WM_COMMAND, 830);
    EXPECT_FALSE(m_frame->m_fFullScreen);
    EXPECT_FALSE(m_frame->m_bZoomedAtFullScreenEntry);
    RECT window{}, client{};
    m_frame->GetWindowRect(&window);
    ::GetClientRect(view, &client);
    if (autoZoom) {
      EXPECT_EQ(client.right - client.left, 640);
      EXPECT_EQ(client.bottom - client.top, 360);
    } else {
      EXPECT_EQ(window.right - window.left, 900);
      EXPECT_EQ(window.bottom - window.top, 700);
    }
    m_frame->CloseMediaOrPostpone();
    ASSERT_EQ(MediaLoadState::Closed, m_frame->GetLoadState());
  }
}

// Full screen goes to the monitor the settings name, in a window of its own
// captioned with this edition's name, unless the command line chose the
// monitor to start on: then it covers the main window's own monitor.
TEST_F(ZUredaFrameTest, FullScreenTakesTheNamedMonitorUnlessTheCommandLineChoseOne) {
  TwoMonitors monitors;
  ASSERT_NO_FATAL_FAILURE(OpenFilmForTheSecondMonitor());
  CAppSettings& s = *m_app->m_pSettings;

  struct Row {
    int commandLineMonitor;
    bool separate;
    RECT covered;
  } const rows[] = {{0, true, {1920, 0, 3200, 720}}, {1, false, {0, 0, 1920, 1080}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.commandLineMonitor);
    s.commandLineMonitor = row.commandLineMonitor;
    m_frame->SendMessage(WM_COMMAND, 830);
    ASSERT_TRUE(m_frame->m_fFullScreen);
    CFullscreenWnd* separate = m_frame->GetFullscreenWnd();
    const bool separateShown = separate && separate->GetSafeHwnd();
    EXPECT_EQ(separateShown, row.separate);
    RECT covered{};
    ::GetWindowRect(separateShown ? separate->GetSafeHwnd() : m_frame->GetSafeHwnd(), &covered);
    EXPECT_TRUE(::EqualRect(&covered, &row.covered))
        << covered.left << "," << covered.top << "," << covered.right << "," << covered.bottom;
    if (separateShown) {
      wchar_t caption[64] = {};
      ::GetWindowTextW(separate->GetSafeHwnd(), caption, 64);
      EXPECT_STREQ(caption, L"QMV-ZUreda D3D Fullscreen");
    }
    m_frame->SendMessage(WM_COMMAND, 830);
    EXPECT_FALSE(m_frame->m_fFullScreen);
    EXPECT_FALSE(m_frame->GetFullscreenWnd() && m_frame->GetFullscreenWnd()->GetSafeHwnd());
  }
}

// A display change while the film is full screen on the second monitor:
// full screen goes on, its window covering that monitor at its new size.
TEST_F(ZUredaFrameTest, ADisplayChangeKeepsTheFullScreenWindowOverItsMonitor) {
  TwoMonitors monitors;
  ASSERT_NO_FATAL_FAILURE(OpenFilmForTheSecondMonitor());
  m_frame->SendMessage(WM_COMMAND, 830);
  ASSERT_TRUE(m_frame->m_fFullScreen);
  CFullscreenWnd* separate = m_frame->GetFullscreenWnd();
  ASSERT_TRUE(separate && separate->GetSafeHwnd());
  std::vector<user::MonitorDesc> changed = user::Monitors();
  ASSERT_EQ(changed.size(), 2u);
  changed[1].rect = changed[1].work = {1920, 0, 3840, 1080};
  user::SetMonitors(changed);
  m_frame->SendMessage(WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
  EXPECT_TRUE(m_frame->m_fFullScreen);
  ASSERT_TRUE(separate->GetSafeHwnd());
  RECT covered{};
  ::GetWindowRect(separate->GetSafeHwnd(), &covered);
  const RECT expected{1920, 0, 3840, 1080};
  EXPECT_TRUE(::EqualRect(&covered, &expected))
      << covered.left << "," << covered.top << "," << covered.right << "," << covered.bottom;
  m_frame->SendMessage(WM_COMMAND, 830);
  EXPECT_FALSE(m_frame->m_fFullScreen);
}

// Zoom requests still to skip (a channel switch that restarts a madVR graph
// sets three) leave the window alone, each counted off; the next one sizes
// it, and a zoom asked for in full screen leaves full screen first.
TEST_F(ZUredaFrameTest, SkippedZoomRequestsLeaveTheWindowAndAZoomLeavesFullScreenFirst) {
  const fs::path clip = m_folder / "skip.mkv";
  ASSERT_TRUE(MakeGreenFilm("640x360", clip));
  m_app->m_pSettings->AutoZoom = false;
  m_frame->ShowWindow(SW_SHOWNORMAL);
  m_frame->MoveWindow(40, 30, 900, 700);
  OpenPaused(clip);
  const HWND view = m_frame->GetVideoView()->GetSafeHwnd();
  m_frame->m_zoomRequestsToSkip = 3;
  for (int left = 2; left >= 0; --left) {
    m_frame->SendMessage(WM_COMMAND, 834);
    RECT window{};
    m_frame->GetWindowRect(&window);
    EXPECT_EQ(window.right - window.left, 900);
    EXPECT_EQ(window.bottom - window.top, 700);
    EXPECT_EQ(m_frame->m_zoomRequestsToSkip, left);
  }
  m_frame->SendMessage(WM_COMMAND, 830);
  ASSERT_TRUE(m_frame->m_fFullScreen);
  m_frame->SetVideoWindowZoom(1, false);
  EXPECT_FALSE(m_frame->m_fFullScreen);
  RECT client{};
  ::GetClientRect(view, &client);
  EXPECT_EQ(client.right - client.left, 640);
  EXPECT_EQ(client.bottom - client.top, 360);
}

// A video area of 16:9 to the pixel.
bool Is16By9(SIZE area) { return std::abs(area.cx * 9 - area.cy * 16) <= 16; }

// Dragging an edge keeps the film's 16:9 video area when exactly one of Ctrl
// and LimitWindowProportions is on, never for a stretched picture; a near
// work-area edge snaps and the shape follows.
TEST_F(ZUredaFrameTest, ADraggedEdgeKeepsTheFilmsProportionsAsCtrlAndTheSettingSay) {
  const fs::path clip = m_folder / "wide.mkv";
  ASSERT_TRUE(MakeGreenFilm("320x180", clip));
  CAppSettings& s = *m_app->m_pSettings;
  s.AutoZoom = false;
  m_frame->ShowWindow(SW_SHOWNORMAL);
  m_frame->MoveWindow(40, 30, 900, 700);
  OpenPaused(clip);
  RECT window{}, view{};
  m_frame->GetWindowRect(&window);
  ::GetWindowRect(m_frame->GetVideoView()->GetSafeHwnd(), &view);
  const LONG dw = (window.right - window.left) - (view.right - view.left);
  const LONG dh = (window.bottom - window.top) - (view.bottom - view.top);
  const auto areaOf = [&](const RECT& r) { return SIZE{r.right - r.left - dw, r.bottom - r.top - dh}; };
  struct Row {
    bool limit;
    bool ctrl;
    int videoFrame;
    UINT side;
    bool kept;
  } rows[] = {
      {false, false, 4, WMSZ_RIGHT, false}, {false, true, 4, WMSZ_RIGHT, true},  {true, false, 4, WMSZ_BOTTOM, true},
      {true, true, 4, WMSZ_BOTTOM, false},  {true, false, 3, WMSZ_RIGHT, false},  // stretched to the window
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "limit " << row.limit << " ctrl " << row.ctrl << " frame " << row.videoFrame
                                      << " side " << row.side);
    s.LimitWindowProportions = row.limit;
    s.DefaultVideoFrame = row.videoFrame;
    RECT r{40, 30, 1040, 730};
    if (row.side == WMSZ_BOTTOM) r.bottom = 780;
    const RECT dragged = r;
    if (row.ctrl)
      m_frame->KeepAspectOnSizing(row.side, r, true);
    else
      m_frame->SendMessage(WM_SIZING, row.side, reinterpret_cast<LPARAM>(&r));
    if (!row.kept) {
      EXPECT_TRUE(r.left == dragged.left && r.top == dragged.top && r.right == dragged.right &&
                  r.bottom == dragged.bottom);
      continue;
    }
    // The corner opposite the drag stands, the dragged side stays within a
    // pixel (both sides are rounded), and the other side follows.
    EXPECT_EQ(r.left, dragged.left);
    EXPECT_EQ(r.top, dragged.top);
    if (row.side == WMSZ_RIGHT) {
      EXPECT_NEAR(r.right, dragged.right, 1);
      EXPECT_NE(r.bottom, dragged.bottom);
    } else {
      EXPECT_NEAR(r.bottom, dragged.bottom, 1);
      EXPECT_NE(r.right, dragged.right);
    }
    EXPECT_TRUE(Is16By9(areaOf(r))) << areaOf(r).cx << "x" << areaOf(r).cy;
  }

  // With snapping: a right edge 10 pixels short of the work area's goes onto
  // it and the height follows.
  s.LimitWindowProportions = true;
  s.DefaultVideoFrame = 4;
  s.SnapToDesktopEdges = true;
  CRect work;
  ASSERT_TRUE(m_frame->GetWorkAreaRect(&work));
  RECT r{work.right - 700, 40, work.right - 10, 500};
  m_frame->SendMessage(WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&r));
  EXPECT_NEAR(r.right, work.right, 1);
  EXPECT_TRUE(Is16By9(areaOf(r))) << areaOf(r).cx << "x" << areaOf(r).cy;
}

// The narrowest window still holds the tool bar's buttons, the Dialogue
// Boost button's slot and the volume slider side by side.
TEST_F(ZUredaFrameTest, TheNarrowestWindowKeepsTheDialogueBoostButtonBesideTheVolume) {
  m_frame->ShowWindow(SW_SHOWNORMAL);
  m_frame->MoveWindow(40, 30, 900, 700);
  CPlayerToolBar* tools = m_frame->GetToolBar();
  ASSERT_TRUE(tools && tools->GetSafeHwnd() && tools->IsWindowVisible());
  MINMAXINFO info{};
  m_frame->SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  m_frame->MoveWindow(40, 30, 100, 700);
  RECT window{};
  m_frame->GetWindowRect(&window);
  EXPECT_EQ(window.right - window.left, info.ptMinTrackSize.x);
  tools->ArrangeControls();
  RECT bar{}, boost{}, volume{};
  tools->GetWindowRect(&bar);
  tools->DialogueBoostButton().GetWindowRect(&boost);
  tools->m_volume.GetWindowRect(&volume);
  EXPECT_GT(boost.right, boost.left);
  EXPECT_LE(boost.right, volume.left);
  EXPECT_LE(volume.right, bar.right);
  EXPECT_GE(boost.left, bar.left);
}

// The rows of the Dialogue Boost button that hold its light text, from the
// first to the last, in the window as a user sees it.
int BoostTextHeight(CMainFrame& frame) {
  CPlayerToolBar* tools = frame.GetToolBar();
  if (!tools || !tools->DialogueBoostButton().GetSafeHwnd()) return 0;
  frame.UpdateWindow();
  const auto shot = user::CaptureWindow(frame.GetSafeHwnd());
  if (!shot) return 0;
  RECT window{}, button{};
  frame.GetWindowRect(&window);
  tools->DialogueBoostButton().GetWindowRect(&button);
  ::OffsetRect(&button, -window.left, -window.top);
  int first = -1, last = -1;
  for (int y = std::max<int>(button.top + 2, 0); y < std::min<int>(button.bottom - 2, shot->Height()); ++y)
    for (int x = std::max<int>(button.left + 2, 0); x < std::min<int>(button.right - 2, shot->Width()); ++x)
      if (Near(shot->Pixel(x, y), 225, 225, 225, 60)) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  return first < 0 ? 0 : last - first + 1;
}

// "DB On" is written in a font of the monitor's DPI: moved onto a monitor of
// twice the DPI, the text is twice as tall and still fits in the button.
TEST_F(ZUredaFrameTest, TheDialogueBoostTextGrowsWithTheMonitorsDpi) {
  const TwoMonitors monitors(RECT{1920, 0, 1920 + 2560, 1440}, 192);
  auto pump = [] {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  };
  m_frame->SetWindowPos(nullptr, 100, 100, 900, 600, SWP_NOZORDER | SWP_NOACTIVATE);
  m_frame->ShowWindow(SW_SHOWNA);
  pump();
  const auto save = [&](const char* name) {
    if (const char* dir = std::getenv("QMV_PNG_DIR"))
      user::SaveWindowPng(m_frame->GetSafeHwnd(), std::string(dir) + "/" + name);
  };
  const int at96 = BoostTextHeight(*m_frame);
  save("zureda-boost-96dpi.png");
  ASSERT_GE(at96, 6);

  m_frame->SetWindowPos(nullptr, 1920 + 200, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  pump();
  const int at192 = BoostTextHeight(*m_frame);
  save("zureda-boost-192dpi.png");
  EXPECT_NEAR(at192, 2 * at96, 3);
  RECT button{};
  m_frame->GetToolBar()->DialogueBoostButton().GetClientRect(&button);
  EXPECT_LT(at192, button.bottom - 4);

  m_frame->SetWindowPos(nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  pump();
  EXPECT_EQ(at96, BoostTextHeight(*m_frame));
}

// A tool bar toggled from the View menu: a normal window grows or shrinks by
// exactly its height so that the video keeps its size, a maximised one keeps
// its height, and in full screen with the bars never shown the choice is
// only stored.
TEST_F(ZUredaFrameTest, AToggledToolBarChangesANormalWindowByItsHeightOnly) {
  CAppSettings& s = *m_app->m_pSettings;
  s.HideWindowedControls = false;
  s.AutoZoom = false;
  const fs::path clip = m_folder / "bars.mkv";
  ASSERT_TRUE(MakeGreenFilm("320x180", clip));
  m_frame->ShowWindow(SW_SHOWNORMAL);
  m_frame->MoveWindow(40, 30, 900, 700);
  OpenPaused(clip);
  CMainFrameControls* controls = m_frame->GetControls();
  ASSERT_TRUE(controls);
  constexpr int kStatus = CMainFrameControls::kStatus;
  CControlBar* status = controls->m_toolbars[kStatus];
  ASSERT_TRUE(status && status->GetSafeHwnd());
  ASSERT_TRUE(controls->IsShown(kStatus));
  const int bar = status->CalcFixedLayout(TRUE, TRUE).cy;
  ASSERT_GT(bar, 0);
  auto height = [&] {
    RECT window{};
    m_frame->GetWindowRect(&window);
    return static_cast<int>(window.bottom - window.top);
  };
  const int before = height();
  m_frame->ToggleToolbar(kStatus);
  ASSERT_FALSE(controls->IsShown(kStatus));
  EXPECT_EQ(height(), before - bar);
  m_frame->ToggleToolbar(kStatus);
  ASSERT_TRUE(controls->IsShown(kStatus));
  EXPECT_EQ(height(), before);

  // In full screen with the bars never shown, the choice is only stored.
  s.HideFullscreenControls = true;
  s.HideFullscreenControlsPolicy = 0;
  m_frame->SendMessage(WM_COMMAND, 830);
  ASSERT_TRUE(m_frame->m_fFullScreen);
  const int shown = controls->ShownMask();
  m_frame->ToggleToolbar(kStatus);
  EXPECT_EQ(controls->ShownMask(), shown);
  EXPECT_EQ(controls->SelectedMask() & (1 << kStatus), 0);
  EXPECT_EQ(s.ControlState & (1 << kStatus), 0);
  m_frame->SendMessage(WM_COMMAND, 830);
  EXPECT_FALSE(m_frame->m_fFullScreen);
  m_frame->ToggleToolbar(kStatus);
  s.HideFullscreenControlsPolicy = 1;

  m_frame->ShowWindow(SW_MAXIMIZE);
  const int maximised = height();
  m_frame->ToggleToolbar(kStatus);
  EXPECT_FALSE(controls->IsShown(kStatus));
  EXPECT_EQ(height(), maximised);
  m_frame->ToggleToolbar(kStatus);
}

// A file dialog queued for theming is themed once the main window hands its
// window over (its deactivation, then WM_GETICON), in the light scheme's
// dialog colours. The queue ends with the dialog's modal loop, and a window
// the main window does not own is never handed over.
TEST_F(ZUredaFrameTest, AQueuedFileDialogIsThemedWhenItActivatesAndTheQueueEndsWithIt) {
  ThemeApp().darkApps = true;
  const HWND main = m_frame->GetSafeHwnd();
  WNDCLASSW plain{};
  plain.lpfnWndProc = ::DefWindowProcW;
  plain.lpszClassName = L"QmvTestDialogPart";
  ::RegisterClassW(&plain);
  // The Explorer view's window tree of a file dialog, with an edit field.
  const auto makeDialog = [&](HWND owner, HWND* edit) {
    const HWND dialog =
        ::CreateWindowExW(0, L"QmvTestDialogPart", L"Open", WS_POPUP, 0, 0, 400, 300, owner, nullptr, nullptr, nullptr);
    HWND parent = dialog;
    for (const wchar_t* name : {L"DUIViewWndClassName", L"DirectUIHWND", L"FloatNotifySink"}) {
      WNDCLASSW part = plain;
      part.lpszClassName = name;
      ::RegisterClassW(&part);
      parent =
          ::CreateWindowExW(0, name, L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, parent, nullptr, nullptr, nullptr);
    }
    *edit = ::CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 20, parent, nullptr, nullptr, nullptr);
    return dialog;
  };
  // Themed: its parent answers WM_CTLCOLOREDIT through the dialog sink.
  const auto themed = [](HWND edit) { return ::GetPropW(::GetParent(edit), L"WNDPROC_SINK") != nullptr; };
  HWND edit = nullptr, foreignEdit = nullptr, laterEdit = nullptr;
  const HWND dialog = makeDialog(main, &edit);
  const HWND foreign = makeDialog(nullptr, &foreignEdit);
  CQMVThemeUtil themer;  // the dialog object's part: it outlives the dialog's window
  {
    CQueuedDialogTheming queued(themer);
    // A window the main window does not own is not the dialog.
    m_frame->SendMessage(WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(foreign));
    m_frame->SendMessage(WM_GETICON, ICON_SMALL, 0);
    EXPECT_FALSE(themed(foreignEdit));
    m_frame->SendMessage(WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(dialog));
    EXPECT_FALSE(themed(edit)) << "not before WM_GETICON";
    m_frame->SendMessage(WM_GETICON, ICON_SMALL, 0);
    ASSERT_TRUE(themed(edit));
    EXPECT_EQ(themer.DialogWindow(), nullptr);
  }
  // The edit field is drawn in the scheme's dialog colours.
  HDC dc = ::CreateCompatibleDC(nullptr);
  const HWND sink = ::GetParent(edit);
  const LRESULT brush =
      ::SendMessageW(sink, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(edit));
  EXPECT_NE(brush, 0);
  EXPECT_EQ(::GetTextColor(dc), ThemeColors.DialogChildText);
  EXPECT_EQ(::GetBkColor(dc), ThemeColors.DialogChildBackground);
  ::DeleteDC(dc);

  // A queue whose dialog never activated ends with its modal loop: a later
  // deactivation hands nothing over (the themer is gone).
  const HWND later = makeDialog(main, &laterEdit);
  {
    CQMVThemeUtil gone;
    CQueuedDialogTheming queued(gone);
  }
  m_frame->SendMessage(WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(later));
  m_frame->SendMessage(WM_GETICON, ICON_SMALL, 0);
  EXPECT_FALSE(themed(laterEdit));
  for (HWND window : {dialog, foreign, later}) ::DestroyWindow(window);
  ThemeApp().darkApps = false;

  // The scheme gives the colours: dark white on RGB(28, 28, 28), light
  // RGB(26, 26, 26) on RGB(238, 238, 238).
  InitColorTable();
  const bool dark = IsThemeModeDark();
  EXPECT_EQ(ThemeColors.DialogChildText, dark ? RGB(255, 255, 255) : RGB(26, 26, 26));
  EXPECT_EQ(ThemeColors.DialogChildBackground, dark ? RGB(28, 28, 28) : RGB(238, 238, 238));
}

// A check box of a system dialog, themed, writes its label in the theme's
// text colours: disabled in the theme's disabled-text colour, not in the
// fixed grey of the dialog's other controls.
TEST_F(ZUredaFrameTest, ASystemDialogsCheckBoxWritesItsLabelInTheThemesColours) {
  const ThemeSettingsValues saved = ThemeSettings();
  ThemeSettings().qmvTheme = true;
  ThemeSettings().modernThemeStyle = 1;  // the Windows 10 dark palette: its grey differs from the dialog's
  ThemeSettings().modernThemeMode = 0;
  ApplyThemeMode();
  ASSERT_TRUE(IsThemedDrawingOn());
  ASSERT_NE(ThemeColors.DisabledText, ThemeColors.ForcedDarkDisabledText);
  WNDCLASSW plain{};
  plain.lpfnWndProc = ::DefWindowProcW;
  plain.lpszClassName = L"QmvTestDialogPart";
  ::RegisterClassW(&plain);
  const HWND dialog = ::CreateWindowExW(0, L"QmvTestDialogPart", L"Save", WS_POPUP | WS_VISIBLE, 0, 0, 320, 60,
                                        m_frame->GetSafeHwnd(), nullptr, nullptr, nullptr);
  const HWND check = ::CreateWindowExW(0, L"Button", L"Remember this folder", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX,
                                       10, 10, 280, 28, dialog, nullptr, nullptr, nullptr);
  ASSERT_TRUE(check);
  CQMVThemeUtil themer;
  themer.SubclassDialogChild(check, dialog, L"Button");
  ASSERT_TRUE(dynamic_cast<CQMVThemeRadioOrCheck*>(CWnd::FromHandlePermanent(check)));
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    ::EnableWindow(check, enabled);
    ::RedrawWindow(check, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    auto pixels = qmv::platform::user::CaptureWindow(check, true);
    ASSERT_TRUE(pixels);
    const COLORREF wanted = enabled ? ThemeColors.Text : ThemeColors.DisabledText;
    // The dialog's brush keeps the colour it was made with, whatever the
    // scheme has become since.
    InitThemeBrushes();
    LOGBRUSH dialogBrush{};
    ASSERT_TRUE(::GetObjectW(ThemeForcedDarkBrush(), sizeof dialogBrush, &dialogBrush));
    const COLORREF back = dialogBrush.lbColor;
    int label = 0, dialogGrey = 0, background = 0;
    // Right of the box: the label on the dialog's background.
    for (int y = 0; y < 28; ++y)
      for (int x = 30; x < 280; ++x) {
        const DWORD p = pixels->Pixel(x, y);
        label += Near(p, GetRValue(wanted), GetGValue(wanted), GetBValue(wanted), 0) ? 1 : 0;
        dialogGrey += Near(p, 0xAA, 0xAA, 0xAA, 0) ? 1 : 0;
        background += Near(p, GetRValue(back), GetGValue(back), GetBValue(back), 0) ? 1 : 0;
      }
    EXPECT_GT(label, 20);
    EXPECT_EQ(dialogGrey, 0);
    EXPECT_GT(background, 280 * 28 / 2);
  }
  ::DestroyWindow(dialog);
  ThemeSettings() = saved;
  ApplyThemeMode();
}

// The dialog that holds a themed tab control answers WM_CTLCOLORDLG with
// this green.
LRESULT CALLBACK GreenDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  static HBRUSH green = ::CreateSolidBrush(RGB(10, 200, 30));
  if (message == WM_CTLCOLORDLG) return reinterpret_cast<LRESULT>(green);
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// QMV-ZUreda's themed tab control erases with the brush of the dialog that
// holds it while the toolkit draws themed, and erases nothing otherwise.
TEST_F(ZUredaFrameTest, TheThemedTabControlErasesWithItsDialogsBrush) {
  WNDCLASSW green{};
  green.lpfnWndProc = GreenDialogProc;
  green.lpszClassName = L"QmvTestGreenDialog";
  ::RegisterClassW(&green);
  const HWND dialog = ::CreateWindowExW(0, L"QmvTestGreenDialog", L"Options", WS_POPUP, 0, 0, 200, 100,
                                        m_frame->GetSafeHwnd(), nullptr, nullptr, nullptr);
  CQMVThemeTabCtrl tabs;
  ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 120, 40), CWnd::FromHandle(dialog), 1));
  const int savedModern = ThemeApp().modernTheme;
  const bool savedPalette = ThemePaletteActive;
  for (const bool themed : {true, false}) {
    SCOPED_TRACE(themed ? "themed" : "plain");
    ThemeApp().modernTheme = themed ? 1 : 0;
    ThemePaletteActive = themed;
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 120, 40);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    HBRUSH magenta = ::CreateSolidBrush(RGB(255, 0, 255));
    RECT all{0, 0, 120, 40};
    ::FillRect(dc, &all, magenta);
    EXPECT_EQ(tabs.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc)), TRUE);
    EXPECT_EQ(::GetPixel(dc, 5, 5), themed ? RGB(10, 200, 30) : RGB(255, 0, 255));
    EXPECT_EQ(::GetPixel(dc, 115, 35), themed ? RGB(10, 200, 30) : RGB(255, 0, 255));
    ::SelectObject(dc, old);
    ::DeleteObject(magenta);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
  }
  ThemeApp().modernTheme = savedModern;
  ThemePaletteActive = savedPalette;
  tabs.DestroyWindow();
  ::DestroyWindow(dialog);
}

// A dialog that notes, when the name it was given is confirmed, whether its
// own themer waits in the main window's slot.
template <class Dialog>
class QueueSeenDialog : public Dialog {
 public:
  using Dialog::Dialog;
  CDialogThemingSlot* slot = nullptr;
  bool queuedWhenConfirmed = false;

 protected:
  BOOL OnFileNameOK() override {
    queuedWhenConfirmed =
        queuedWhenConfirmed || (slot && slot->queued && slot->themer == static_cast<CQMVThemeUtil*>(this));
    return Dialog::OnFileNameOK();
  }
};

// The player's five file dialogs queue their own theming in the main window
// while their modal loop runs, and the queue ends with it.
TEST_F(ZUredaFrameTest, EveryFileDialogOfThePlayerQueuesItsThemingForItsModalLoop) {
  ThemeApp().darkApps = true;
  CDialogThemingSlot* slot = &m_frame->m_dialogThemingSlot;
  const std::string folder = m_folder.string();
  const CString initialFolder(m_folder.wstring().c_str());
  const auto run = [&](auto& dialog, const char* answer) {
    SCOPED_TRACE(answer);
    dialog.slot = slot;
    dialog.m_ofn.lpstrInitialDir = initialFolder.GetString();
    setenv("QMV_ANSWERS", (std::string(answer) + folder + "\nmessagebox -> ok").c_str(), 1);
    dialog.DoModal();
    unsetenv("QMV_ANSWERS");
    EXPECT_TRUE(dialog.queuedWhenConfirmed);
    EXPECT_FALSE(slot->queued);
    EXPECT_EQ(slot->themer, nullptr);
  };
  QueueSeenDialog<CSaveImageDialog> image(90, L"png", nullptr);
  run(image, "save -> shot.png\nfolder -> ");
  QueueSeenDialog<CSaveThumbnailsDialog> thumbnails(90, 4, 4, 1024, L"png", nullptr);
  run(thumbnails, "save -> sheet.png\nfolder -> ");
  QueueSeenDialog<CSaveTextFileDialog> text(0, L"txt", nullptr, L"Text (*.txt)|*.txt||");
  run(text, "save -> notes.txt\nfolder -> ");
  QueueSeenDialog<CSaveSubtitlesFileDialog> subtitles(300, L"idx", nullptr, L"VobSub (*.idx, *.sub)|*.idx;*.sub||");
  run(subtitles, "save -> subs.idx\nfolder -> ");
  QueueSeenDialog<QMVFolderPickerDialog> picker;
  run(picker, "folder -> ");
  ThemeApp().darkApps = false;
}

// Its automatic playlist is its own file in its own folder.
TEST_F(ZUredaFrameTest, TheAutomaticPlaylistIsQMVZUredasOwnFile) {
  const std::wstring path(CMainFrame::DefaultAutoPlaylistPath().GetString());
  const std::wstring tail = L"\\QMV-ZUreda\\QMV-ZUreda.qmvpl";
  ASSERT_GT(path.size(), tail.size());
  EXPECT_EQ(path.substr(path.size() - tail.size()), tail) << path;
}

TEST_F(ZUredaFrameTest, TheStatusBarShowsThePictureOfTheAudiosChannelsAtItsRightEnd) {
  m_app->m_pSettings->ShowAudioFormatInStatusbar = false;
  CPlayerStatusBar* status = m_frame->GetStatusBar();
  ASSERT_TRUE(status && status->GetSafeHwnd());
  // The source gives every file's sound as two channels, a mono file's too.
  const fs::path mono = m_folder / "mono.flac";
  ASSERT_TRUE(MakeWithFfmpeg("-f lavfi -i sine=f=440:d=1:sample_rate=44100 -ac 1", mono));
  OpenPaused(mono);
  m_frame->UpdateAudioTrackInfo();
  EXPECT_EQ(status->GetStatusBitmapId(), CPlayerStatusBar::kChannelsBitmap);
  // Drawn unscaled (24 x 16) with its right edge a pixel inside the bar;
  // the time keeps clear of it.
  status->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  auto picture = qmv::platform::user::CaptureWindow(status->GetSafeHwnd(), true);
  ASSERT_TRUE(picture);
  CRect client;
  status->GetClientRect(&client);
  auto lightStrokesIn = [&](int left, int right) {
    for (int x = left; x < right; ++x)
      for (int y = 0; y < client.bottom; ++y)
        if (Near(picture->Pixel(x, y), 200, 200, 200, 8)) return true;
    return false;
  };
  EXPECT_TRUE(lightStrokesIn(client.right - 25, client.right - 1)) << "the picture's strokes";
  EXPECT_EQ(status->GetTimeRect().right, client.right - 24 - 8);
  if (const char* dir = std::getenv("QMV_PNG_DIR"))
    if (auto window = qmv::platform::user::CaptureWindow(m_frame->GetSafeHwnd()))
      qmv::platform::gdi::SaveSurfacePng(*window, std::string(dir) + "/zureda-frame-audio.png");
  // The same picture again loads nothing; one channel and none have theirs.
  const int loads = status->StatusBitmapLoads();
  status->SetStatusBitmap(CPlayerStatusBar::kChannelsBitmap);
  EXPECT_EQ(status->StatusBitmapLoads(), loads);
  const struct {
    int channels;
    UINT bitmap;
    int width;
  } kinds[] = {{1, CPlayerStatusBar::kMonoBitmap, 16},
               {0, CPlayerStatusBar::kNoAudioBitmap, 16},
               {6, CPlayerStatusBar::kChannelsBitmap, 24}};
  for (const auto& kind : kinds) {
    status->SetAudioChannels(kind.channels);
    EXPECT_EQ(status->GetStatusBitmapId(), kind.bitmap) << kind.channels;
    EXPECT_EQ(status->GetTimeRect().right, client.right - kind.width - 8) << kind.channels;
  }
  // With the audio format shown in the text no room is kept for it.
  m_app->m_pSettings->ShowAudioFormatInStatusbar = true;
  status->Relayout();
  EXPECT_EQ(status->GetTimeRect().right, client.right - 8);
  m_app->m_pSettings->ShowAudioFormatInStatusbar = false;
  // Closing takes the picture away.
  m_frame->CloseMediaOrPostpone();
  m_frame->UpdateBarsOnTick();
  EXPECT_EQ(status->GetStatusBitmapId(), 0u);
  EXPECT_EQ(status->GetTimeRect().right, client.right - 8);
}

// A port on the loopback nobody listens on at the moment.
int UnusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  if (fd >= 0) ::close(fd);
  return ok ? ntohs(address.sin_port) : 0;
}

TEST_F(ZUredaFrameTest, TheWebServerNamesThePlayerCoreAndItsVersion) {
  const int port = UnusedPort();
  ASSERT_GT(port, 0);
  m_frame->StartWebServer(port);
  CWebServer* server = m_frame->GetWebServer();
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->Settings().serverName, L"QMV-KX");
  EXPECT_EQ(server->Settings().version, L"9.1.0.0");
  m_frame->StopWebServer();
}

INT_PTR CALLBACK QuietDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

TEST_F(ZUredaFrameTest, TheAboutBoxNamesTheTeamOfThisEdition) {
  HWND about = ::CreateDialogParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(10019), m_frame->GetSafeHwnd(),
                                    &QuietDialogProc, 0);
  ASSERT_TRUE(about);
  std::vector<std::wstring> texts;
  for (HWND child = ::GetWindow(about, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    wchar_t text[256] = {};
    ::GetWindowTextW(child, text, 256);
    texts.emplace_back(text);
  }
  ::DestroyWindow(about);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), L"English translation made by the QMV-ZUreda team"), 1);
  for (const std::wstring& text : texts) EXPECT_EQ(text.find(L"QMV-SENQ"), std::wstring::npos) << text;
}

// The program's own texts of its shell registration name this edition and
// its icon library.
TEST_F(ZUredaFrameTest, TheShellRegistrationTextsNameThisEdition) {
  const struct {
    UINT id;
    const wchar_t* text;
  } rows[] = {
      {128, L"QMV-ZUreda"},
      {33161, L"Add to QMV-ZUreda Playlist"},
      {33162, L"Play with QMV-ZUreda"},
      {41386,
       L"The icons library \"qmv-ffmpeg-icons.dll\" is missing.\nThe player's default icon will be used for file "
       L"associations.\nPlease, reinstall QMV-ZUreda to get \"qmv-ffmpeg-icons.dll\"."},
  };
  for (const auto& row : rows) {
    CStringW text;
    EXPECT_TRUE(text.LoadString(row.id)) << row.id;
    EXPECT_STREQ(text.GetString(), row.text) << row.id;
  }
}

// The theme-change notice is registered under the player core's name, and
// the playlist panel hears it: in the dark look its list takes the dark
// background.
TEST_F(ZUredaFrameTest, TheThemeChangeNoticeNamesThePlayerCoreAndReachesThePlaylist) {
  const ThemeSettingsValues saved = ThemeSettings();
  CPlayerPlaylistBar* playlist = m_frame->GetPlaylistBar();
  // The list sits in the panel's list frame.
  const HWND list = ::GetDlgItem(::GetWindow(playlist->GetSafeHwnd(), GW_CHILD), CPlayerPlaylistBar::kListId);
  ASSERT_TRUE(list);
  ::SendMessageW(list, LVM_SETBKCOLOR, 0, RGB(1, 2, 3));
  ThemeSettings().qmvTheme = true;
  ThemeSettings().modernThemeStyle = 2;
  ThemeSettings().modernThemeMode = 0;
  ApplyThemeChange();
  EXPECT_EQ(ThemeChangedMessage, ::RegisterWindowMessageW(L"QMV-KX Theme Changed"));
  EXPECT_NE(ThemeChangedMessage, ::RegisterWindowMessageW(L"QMV-SENQ Theme Changed"));
  EXPECT_EQ(static_cast<COLORREF>(::SendMessageW(list, LVM_GETBKCOLOR, 0, 0)), ThemeColors.ContentBackground);
  EXPECT_NE(ThemeColors.ContentBackground, RGB(1, 2, 3));
  ThemeSettings() = saved;
  ApplyThemeChange();
}

// An entry that a CUE sheet lists opens as a plain file: the request names
// no sheet and no track, and playback starts where it was asked to.
TEST_F(ZUredaFrameTest, AnEntryOfACueSheetOpensWithoutTheSheet) {
  const fs::path song = m_folder / "album.flac";
  ASSERT_TRUE(MakeWithFfmpeg("-f lavfi -i sine=f=440:d=4:sample_rate=44100 -c:a flac", song));
  const fs::path sheet = m_folder / "album.cue";
  std::ofstream(sheet) << "FILE \"album.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                          "  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n";
  FramePlaylistEntry entry;
  entry.fileNames.push_back(CStringW(song.wstring().c_str()));
  entry.cueSheet = CStringW(sheet.wstring().c_str());
  entry.albumTrack = 2;
  m_playlist->Append(entry);
  m_playlist->EnsureCurrent();
  m_frame->OpenCurrentEntry(10000000);
  ASSERT_TRUE(PumpUntil([&] {
    return m_frame->GetLoadState() == MediaLoadState::Loaded || m_frame->GetLoadState() == MediaLoadState::Closed;
  }));
  ASSERT_EQ(MediaLoadState::Loaded, m_frame->GetLoadState()) << CStringA(m_frame->GetLastErrorText()).GetString();
  const auto* request = dynamic_cast<const OpenFileData*>(m_frame->GetLastOpenRequest());
  ASSERT_TRUE(request);
  EXPECT_TRUE(request->companionPath.IsEmpty()) << CStringA(request->companionPath).GetString();
  EXPECT_EQ(request->cueTrack, 0);
  EXPECT_EQ(request->startPosition, 10000000);
  ATL::CComQIPtr<IMediaSeeking> seeking(m_frame->m_pGB.p);
  ASSERT_TRUE(seeking);
  LONGLONG position = -1;
  ASSERT_EQ(S_OK, seeking->GetCurrentPosition(&position));
  EXPECT_NEAR(static_cast<double>(position), 10000000.0, 2000000.0);
}

// QMV-ZUreda spares a docked panel from auto-hide only while an edit box
// among the controls of its first child has the keyboard (or the panel holds
// the mouse, or a combo box's list does): an edit box elsewhere in the panel
// does not keep it, and the keyboard goes back to the main window.
TEST_F(ZUredaFrameTest, AutoHideSparesAPanelOnlyForAnEditBoxOfItsFirstChild) {
  const fs::path clip = m_folder / "hide.mkv";
  ASSERT_TRUE(MakeGreenFilm("320x240", clip));
  m_app->m_pSettings->AutoZoom = false;
  m_frame->ShowWindow(SW_SHOWNORMAL);
  OpenPaused(clip);
  ULONGLONG now = 500000;
  m_frame->GetControls()->SetClock([&] { return now; });
  auto moveTo = [&](CPoint screen) { frame_test::MoveCursorOverVideo(*m_frame, screen); };
  CPlayerPlaylistBar* playlist = m_frame->GetPlaylistBar();
  m_frame->SendMessage(WM_COMMAND, CPlayerPlaylistBar::kPanelId);
  ASSERT_TRUE(playlist->IsWindowVisible());
  ASSERT_EQ(CMainFrameControls::ZoneOfPanel(playlist), autohide::kRight);
  CRect panel;
  playlist->GetWindowRect(&panel);
  now += 1000;
  m_frame->SendMessage(WM_COMMAND, ID_VIEW_FULLSCREEN);
  CRect client;
  m_frame->GetClientRect(&client);
  m_frame->ClientToScreen(&client);
  moveTo(client.CenterPoint());
  ASSERT_FALSE(playlist->IsWindowVisible());

  const HWND first = ::GetWindow(playlist->GetSafeHwnd(), GW_CHILD);
  ASSERT_TRUE(first);
  const struct {
    const char* name;
    HWND parent;
    bool keepsThePanel;
  } rows[] = {
      {"an edit box among the first child's controls", first, true},
      {"an edit box of the panel itself", playlist->GetSafeHwnd(), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The cursor over the right side brings the panel back.
    moveTo(CPoint(client.right - panel.Width() + 4, client.CenterPoint().y));
    ASSERT_TRUE(playlist->IsWindowVisible());
    now += 1000;
    HWND edit =
        ::CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE, 0, 0, 40, 16, row.parent, nullptr, nullptr, nullptr);
    ASSERT_TRUE(edit);
    ::SetFocus(edit);
    ASSERT_EQ(::GetFocus(), edit);
    moveTo(client.CenterPoint() + CPoint(5, 5));
    EXPECT_EQ(playlist->IsWindowVisible() != FALSE, row.keepsThePanel);
    // The keyboard left the hidden panel for the main window (which hands
    // it on to its view).
    if (!row.keepsThePanel) {
      const HWND focus = ::GetFocus();
      EXPECT_TRUE(focus == m_frame->GetSafeHwnd() || ::IsChild(m_frame->GetSafeHwnd(), focus));
      EXPECT_FALSE(::IsChild(playlist->GetSafeHwnd(), focus));
    }
    ::DestroyWindow(edit);
    moveTo(client.CenterPoint());
    EXPECT_FALSE(playlist->IsWindowVisible());
  }
}

// The edition's string table is the main player's read with this edition's
// names: no text names the main player or its files, the usage line names the
// player core's program, and the cinema page's title is not there.
TEST_F(ZUredaFrameTest, NoTextOfTheStringTableNamesTheMainPlayer) {
  size_t strings = 0;
  for (UINT id = 1; id < 0x10000; ++id) {
    CStringW text;
    if (!text.LoadString(id)) continue;
    ++strings;
    EXPECT_EQ(text.Find(L"QMV-SENQ"), -1) << id << ": " << CStringA(text).GetString();
    EXPECT_EQ(text.Find(L"qmv-senq"), -1) << id << ": " << CStringA(text).GetString();
  }
  EXPECT_GT(strings, 500u);
  const struct {
    UINT id;
    const wchar_t* text;
  } rows[] = {
      {33133, L"Usage: qmv-kx.exe \"pathname\" [switches]"},
      {57522, L"/nofocus\t\tOpen QMV-ZUreda in background"},
      {57526, L"/slave \"hWnd\"\tUse QMV-ZUreda as slave"},
      {33163,
       L"QMV-ZUreda does not have sufficient privileges to change file associations. Please click on the \"Run as "
       L"administrator\" button."},
  };
  for (const auto& row : rows) {
    CStringW text;
    EXPECT_TRUE(text.LoadString(row.id)) << row.id;
    EXPECT_STREQ(text.GetString(), row.text) << row.id;
  }
  CStringW cinema;
  EXPECT_FALSE(cinema.LoadString(6500)) << CStringA(cinema).GetString();
}

// The dialogs that name the player: the wait for a running instance and the
// report of pins no filter took.
TEST_F(ZUredaFrameTest, TheDialogsThatNameThePlayerNameThisEdition) {
  const struct {
    UINT dialog;
    const wchar_t* caption;
    const wchar_t* text;
  } rows[] = {
      {20079, L"QMV-ZUreda",
       L"Opening files is taking some time. Waiting for the first QMV-ZUreda instance to respond."},
      {10002, L"Warning",
       L"QMV-ZUreda could not render some of the pins in the graph, you may not have the needed codecs or filters "
       L"installed on the system."},
  };
  for (const auto& row : rows) {
    HWND dialog = ::CreateDialogParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(row.dialog), m_frame->GetSafeHwnd(),
                                       &QuietDialogProc, 0);
    ASSERT_TRUE(dialog) << row.dialog;
    wchar_t caption[128] = {};
    ::GetWindowTextW(dialog, caption, 128);
    EXPECT_STREQ(caption, row.caption) << row.dialog;
    std::vector<std::wstring> texts;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
      wchar_t text[512] = {};
      ::GetWindowTextW(child, text, 512);
      texts.emplace_back(text);
    }
    ::DestroyWindow(dialog);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), row.text), 1) << row.dialog;
    for (const std::wstring& text : texts) EXPECT_EQ(text.find(L"QMV-SENQ"), std::wstring::npos) << row.dialog;
  }
}

TEST_F(ZUredaFrameTest, TheNotificationAreaTipNamesThePlayerCore) {
  m_frame->ShowTrayIcon(true);
  std::wstring tip = L"<no icon>";
  for (const auto& icon : qmv::platform::shell::NotifyIcons())
    if (icon.hwnd == m_frame->GetSafeHwnd()) tip = icon.tip;
  m_frame->ShowTrayIcon(false);
  EXPECT_EQ(tip, L"QMV-KX");
}

}  // namespace
