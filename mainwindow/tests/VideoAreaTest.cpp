// Video in the main window: a file made by ffmpeg (red over blue, with a
// tone) opened through the frame's own doors plays through LAV into the
// Video Renderer, whose window lies over the video area, or into the
// player's own VMR-9 or EVR custom presenter, which draws into the area
// itself; the picture is fitted into the area with its aspect, black around
// it, and follows the window when it is resized. Closing hands the area back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "graph/tests/GraphTestSupport.h"
#include "graph/tests/PlayerTestSettings.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/VideoLayout.h"
#include "mainwindow/resource.h"
#include "mainwindow/resource_menus.h"
#include "mainwindow/tests/FrameCursor.h"
#include "mainwindow/tests/VideoFrameFixture.h"
#include "panels/ControlsLayout.h"
#include "panels/OSD.h"
#include "panels/playlist/PlayerPlaylistBar.h"
#include "platform/fs/pathmap.h"
#include "platform/gdi/surface.h"
#include "platform/testing/PumpUntil.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/Monitors.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/winuser.h"
#include "playback/FramePlaylist.h"
#include "routing/ArtView.h"
#include "routing/GraphWiring.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"

namespace {

using namespace video_frame_test;

class VideoAreaTest : public FrameFixture, public ::testing::WithParamInterface<Encoding> {
 protected:
  void SetUp() override { MakeFrame(std::string("video-area-") + GetParam().name, GetParam().renderer); }

  // Two seconds of 320 x 240: the top half red, the bottom half blue; a tone.
  fs::path MakeClip() {
    const Encoding& e = GetParam();
    const fs::path clip = m_folder / (std::string("clip.") + e.container);
    EXPECT_TRUE(MakeRedOverBlue(clip, 320, 240, e.codec));
    return clip;
  }

  HWND View() { return m_frame->GetVideoView()->GetSafeHwnd(); }

  // Checks the picture in the view: red over blue inside the fitted
  // rectangle, black beside it; returns the rectangle.
  // The renderer's window paints on its own thread after a move or a new
  // picture, so the view is read again until it shows the picture and the
  // black beside it (or 20 s have passed, which fails below).
  RECT CheckPicture(const RECT* within = nullptr) {
    RECT client{}, fit{};
    decltype(qmv::platform::user::CaptureWindow(View(), true)) pixels;
    struct Probe {
      int x, y;
      Rgb want;
      int tolerance;
    };
    std::vector<Probe> probes;
    const auto read = [&] {
      ::GetClientRect(View(), &client);
      fit = mainwindow::FitVideoIntoArea(within ? *within : client, SIZE{320, 240}).rect;
      pixels = qmv::platform::user::CaptureWindow(View(), true);
      const int cx = (fit.left + fit.right) / 2, cy = (fit.top + fit.bottom) / 2, h = fit.bottom - fit.top;
      probes = {{cx, fit.top + h / 4, {255, 0, 0}, 24},
                {cx, fit.top + h * 3 / 4, {0, 0, 255}, 24},
                // The edges of the picture: the rows just inside its top and bottom.
                {fit.left + 2, fit.top + 2, {255, 0, 0}, 40},
                {fit.right - 3, fit.bottom - 3, {0, 0, 255}, 40}};
      if (fit.left >= 4) probes.push_back({fit.left - 3, cy, {0, 0, 0}, 0});
      if (client.right - fit.right >= 4) probes.push_back({fit.right + 2, cy, {0, 0, 0}, 0});
      if (fit.top >= 4) probes.push_back({cx, fit.top - 3, {0, 0, 0}, 0});
    };
    const auto shown = [&] {
      return pixels && std::all_of(probes.begin(), probes.end(),
                                   [&](const Probe& p) { return Near(pixels->Pixel(p.x, p.y), p.want, p.tolerance); });
    };
    // The renderer paints on its own thread: read again until it has, for
    // as long as a loaded machine may need; the checks below say what is wrong.
    PumpUntil([&] {
      read();
      return shown();
    });
    EXPECT_TRUE(pixels);
    if (!pixels) return fit;
    for (const Probe& p : probes) {
      const std::uint32_t pixel = pixels->Pixel(p.x, p.y);
      EXPECT_TRUE(Near(pixel, p.want, p.tolerance)) << "at " << p.x << "," << p.y << ": " << Describe(pixel);
    }
    return fit;
  }
};

TEST_P(VideoAreaTest, ThePictureFillsTheVideoAreaWithItsAspectAndFollowsAResize) {
  const fs::path clip = MakeClip();
  OpenPaused(clip);
  EXPECT_FALSE(m_frame->m_fAudioOnly);
  EXPECT_EQ(CStringW(L"320x240"), m_frame->GetVideoSizeText());
  // The chosen renderer loaded: no box offered another one.
  EXPECT_EQ(std::string::npos, BoxesShown().find("failed to load")) << BoxesShown();
  EXPECT_EQ(GetParam().renderer == 6 || GetParam().renderer == 11 || GetParam().renderer == 13,
            m_frame->GetPresenter() != nullptr);
  const RECT first = CheckPicture();
  EXPECT_GT(first.right - first.left, 0);
  if (GetParam().renderer == 13) {
    // The sync renderer's trimmable clock runs the graph.
    CComPtr<IBaseFilter> clockFilter;
    ASSERT_EQ(S_OK, m_frame->m_pGB->FindFilterByName(L"SyncClock Filter", &clockFilter));
    CComQIPtr<IReferenceClock> own(clockFilter);
    CComQIPtr<IMediaFilter> graph(m_frame->m_pGB);
    CComPtr<IReferenceClock> source;
    ASSERT_TRUE(graph);
    graph->GetSyncSource(&source);
    EXPECT_TRUE(own && own.p == source.p);
  }
  // The whole window, to be looked at.
  if (const char* dir = std::getenv("QMV_PNG_DIR"))
    if (auto window = qmv::platform::user::CaptureWindow(m_frame->GetSafeHwnd()))
      qmv::platform::gdi::SaveSurfacePng(*window, std::string(dir) + "/video-area-" + GetParam().name + ".png");

  // Wider than the picture: black columns left and right.
  m_frame->SetWindowPos(nullptr, 0, 0, 900, 420, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const RECT wide = CheckPicture();
  RECT client{};
  ::GetClientRect(View(), &client);
  EXPECT_EQ(client.bottom, wide.bottom - wide.top) << "touches top and bottom";
  EXPECT_GT(wide.left, 4);

  // Taller than the picture: black bands above and below.
  m_frame->SetWindowPos(nullptr, 0, 0, 500, 760, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const RECT tall = CheckPicture();
  ::GetClientRect(View(), &client);
  EXPECT_EQ(client.right, tall.right - tall.left) << "touches left and right";
  EXPECT_GT(tall.top, 4);

  // Playing on to the end; the close takes the renderer's window out of the area.
  m_frame->Play();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->EndOfStreamReached(); }));
  CheckPicture();  // the last picture stays
  m_frame->CloseMediaOrPostpone();
  EXPECT_EQ(MediaLoadState::Closed, m_frame->GetLoadState());
  EXPECT_FALSE(m_frame->GetPresenter());
  // Only the on-screen display's own window stays over the view.
  const HWND osd = m_frame->GetOsd() ? m_frame->GetOsd()->GetSafeHwnd() : nullptr;
  for (HWND child = ::GetWindow(View(), GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
    EXPECT_EQ(osd, child);

  // The next file shows its picture as the first did.
  m_playlist->Clear();
  m_app.m_pSettings->commandLineFlags |= CLF_OPEN;
  OpenPaused(clip);
  EXPECT_FALSE(m_frame->m_fAudioOnly);
  CheckPicture();
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoAreaTest,
                         ::testing::Values(Encoding{"H264", "mkv", "libx264 -preset ultrafast"},
                                           Encoding{"Mpeg2", "mkv", "mpeg2video -q:v 2"},
                                           Encoding{"H264ThroughVmr9Presenter", "mkv", "libx264 -preset ultrafast", 6},
                                           Encoding{"H264ThroughEvrCustomPresenter", "mkv", "libx264 -preset ultrafast",
                                                    11},
                                           Encoding{"H264ThroughSyncRenderer", "mkv", "libx264 -preset ultrafast", 13}),
                         [](const ::testing::TestParamInfo<Encoding>& info) { return std::string(info.param.name); });

// With the lyrics pane under the picture, the picture fits the 16:9 box above
// the pane, which stays painted below it; without the pane the picture takes
// the whole view again.
class LyricsPaneVideoTest : public VideoAreaTest {
 protected:
  void SetUp() override { MakeFrame(std::string("lyrics-pane-") + GetParam().name, GetParam().renderer, true); }
};

TEST_P(LyricsPaneVideoTest, ThePictureFitsTheBoxAboveTheLyricsPane) {
  const fs::path clip = MakeClip();
  m_frame->SetWindowPos(nullptr, 0, 0, 640, 640, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  OpenPaused(clip);
  CMouseWndWithArtView* view = m_frame->GetVideoView();
  const CRect pane = view->LyricsPaneRect(), box = view->VideoArea();
  CRect client;
  view->GetClientRect(&client);
  ASSERT_FALSE(pane.IsRectEmpty());
  EXPECT_EQ(box.bottom, pane.top) << "the box ends where the pane begins";
  EXPECT_EQ(box.Width() * 9, box.Height() * 16) << "16:9";
  const RECT above = CheckPicture(&box);
  EXPECT_EQ(CRect(above), view->VideoRect());
  EXPECT_EQ(above.bottom, box.bottom) << "the 4:3 picture is as tall as the box";
  // The pane is the view's, not the renderer's: its colour shows at its left edge.
  PumpUntil([&] {
    auto pixels = qmv::platform::user::CaptureWindow(View(), true);
    return pixels && Near(pixels->Pixel(pane.left + 4, pane.CenterPoint().y), {24, 24, 28}, 0);
  });
  auto pixels = qmv::platform::user::CaptureWindow(View(), true);
  ASSERT_TRUE(pixels);
  EXPECT_TRUE(Near(pixels->Pixel(pane.left + 4, pane.CenterPoint().y), {24, 24, 28}, 0))
      << Describe(pixels->Pixel(pane.left + 4, pane.CenterPoint().y));
  if (const char* dir = std::getenv("QMV_PNG_DIR"))
    if (auto window = qmv::platform::user::CaptureWindow(m_frame->GetSafeHwnd()))
      qmv::platform::gdi::SaveSurfacePng(*window, std::string(dir) + "/lyrics-pane-" + GetParam().name + ".png");

  // The pane switched off: the picture takes the whole view.
  view->SetLyricsVisible();
  EXPECT_TRUE(view->LyricsPaneRect().IsRectEmpty());
  EXPECT_EQ(client, view->VideoArea());
  const RECT whole = CheckPicture();
  EXPECT_GT(whole.bottom - whole.top, above.bottom - above.top);
  view->SetLyricsVisible();
  CheckPicture(&box);
}

INSTANTIATE_TEST_SUITE_P(Renderers, LyricsPaneVideoTest,
                         ::testing::Values(Encoding{"VideoRenderer", "mkv", "libx264 -preset ultrafast"},
                                           Encoding{"EvrCustomPresenter", "mkv", "libx264 -preset ultrafast", 11}),
                         [](const ::testing::TestParamInfo<Encoding>& info) { return std::string(info.param.name); });

// The graph thread attaches the renderer's window to the video area and
// takes it back, sending to the window's thread on the way; the window's
// thread takes the graph lock to lay the video out (a graph event can come
// at any moment). Every message the window's thread receives from those
// steps finds the lock free, so neither thread can wait for the other.
class GraphLockTest : public VideoAreaTest {
 protected:
  static LRESULT CALLBACK WatchProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (s_frame && s_graphStepRunning.load() && InSendMessage()) {
      ++s_sent;
      std::recursive_mutex& lock = s_frame->GraphLock();
      if (lock.try_lock())
        lock.unlock();
      else
        ++s_sentUnderLock;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  // A window over the video area that the setup disables, as it does every
  // window there; it reports what reaches it.
  HWND MakeWatcher() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &WatchProc;
    wc.lpszClassName = L"QmvGraphLockWatcher";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, 8, 8, View(), nullptr, nullptr,
                           nullptr);
  }
  // Runs `step` on a thread of its own, as the graph thread does, while this
  // thread answers the messages it sends.
  template <class Step>
  void OnGraphThread(Step step) {
    std::atomic<bool> done{false};
    s_graphStepRunning = true;
    std::thread graph([&] {
      step();
      done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    graph.join();
    s_graphStepRunning = false;
  }
  static inline CMainFrame* s_frame = nullptr;
  static inline std::atomic<bool> s_graphStepRunning{false};
  static inline std::atomic<int> s_sent{0}, s_sentUnderLock{0};
};

TEST_P(GraphLockTest, TheGraphThreadSendsToTheWindowsOnlyWithTheGraphLockFree) {
  const fs::path clip = MakeClip();
  OpenPaused(clip);
  CheckPicture();
  s_frame = m_frame.get();
  s_sent = 0;
  s_sentUnderLock = 0;
  OnGraphThread([&] { m_frame->ReleaseVideoWindow(); });
  const HWND watcher = MakeWatcher();
  ASSERT_TRUE(watcher);
  OnGraphThread([&] { m_frame->SetupVideoWindow(); });
  s_frame = nullptr;
  EXPECT_FALSE(::IsWindowEnabled(watcher)) << "the setup disabled the windows over the video area";
  EXPECT_GT(s_sent.load(), 0) << "the setup sent to the window's thread";
  EXPECT_EQ(0, s_sentUnderLock.load()) << "of " << s_sent.load() << " messages";
  // The renderer's window is over the area again and shows the picture.
  m_frame->MoveVideoWindow();
  CheckPicture();
  ::DestroyWindow(watcher);
  m_frame->CloseMediaOrPostpone();
  EXPECT_EQ(MediaLoadState::Closed, m_frame->GetLoadState());
}

INSTANTIATE_TEST_SUITE_P(VideoRenderer, GraphLockTest,
                         ::testing::Values(Encoding{"H264", "mkv", "libx264 -preset ultrafast"}),
                         [](const ::testing::TestParamInfo<Encoding>& info) { return std::string(info.param.name); });

// The user's shader chains through the player's own presenter, in files of
// the test's folder named by the settings: the pre-resize chain runs before
// the post-resize one, a saved file is applied again, and a shader that does
// not compile is told on the status line while the video plays on without it.
class VideoShaderTest : public VideoAreaTest {
 protected:
  // Messages and the thread's queued completions (the folder watch's), as
  // the player's own message loop runs them.
  template <class Done>
  bool PumpAlertable(Done done) {
    return PumpUntil([&] {
      ::MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, MWMO_ALERTABLE);
      return done();
    });
  }
  void WriteShader(const std::string& name, const std::string& body) {
    std::ofstream(m_folder / name, std::ios::binary | std::ios::trunc)
        << "sampler s0 : register(s0);\n"
           "float4 main(float2 tex : TEXCOORD0) : COLOR\n{\n  float4 c = tex2D(s0, tex);\n"
        << body << "\n}\n";
  }
  CString WindowsPath(const std::string& name) {
    return CString(qmv::platform::PosixPathToWindows((m_folder / name).string()).c_str());
  }
  // Whether the fitted picture's top and bottom halves show these colours.
  bool Shows(Rgb top, Rgb bottom) {
    RECT client{};
    ::GetClientRect(View(), &client);
    const RECT fit = mainwindow::FitVideoIntoArea(client, SIZE{320, 240}).rect;
    auto pixels = qmv::platform::user::CaptureWindow(View(), true);
    const int cx = (fit.left + fit.right) / 2, h = fit.bottom - fit.top;
    m_seen = pixels ? Describe(pixels->Pixel(cx, fit.top + h / 4)) + " over " +
                          Describe(pixels->Pixel(cx, fit.top + h * 3 / 4))
                    : "nothing";
    return pixels && Near(pixels->Pixel(cx, fit.top + h / 4), top, 24) &&
           Near(pixels->Pixel(cx, fit.top + h * 3 / 4), bottom, 24);
  }
  std::string m_seen;
};

TEST_P(VideoShaderTest, ShaderChainsApplyInOrderFollowTheirFilesAndABrokenOneIsToldAndLeftOut) {
  WriteShader("invert.hlsl", "  return float4(1 - c.rgb, 1);");
  WriteShader("red-only.hlsl", "  return float4(c.r, 0, 0, 1);");
  m_app.m_pSettings->PreResize = WindowsPath("invert.hlsl");
  m_app.m_pSettings->PostResize = WindowsPath("red-only.hlsl");
  m_frame->LoadShaderChains();
  OpenPaused(MakeClip());
  ASSERT_NE(m_frame->GetPresenter(), nullptr);
  // Red over blue inverted is cyan over yellow; red of that is black over red.
  EXPECT_TRUE(PumpAlertable([&] { return Shows({0, 0, 0}, {255, 0, 0}); })) << m_seen;

  // The pre-resize file saved anew: applied again, without an open.
  WriteShader("invert.hlsl", "  return c;");
  EXPECT_TRUE(PumpAlertable([&] { return Shows({255, 0, 0}, {0, 0, 0}); })) << m_seen;

  // A post-resize shader that does not compile: the status line says which
  // and why, the picture goes on through the rest of the chain.
  WriteShader("red-only.hlsl", "  return float4(c.r, 0, 0 1);");
  EXPECT_TRUE(PumpAlertable([&] { return Shows({255, 0, 0}, {0, 0, 255}); })) << m_seen;
  const std::wstring message = m_frame->GetStatusMessage().text;
  EXPECT_NE(message.find(L"Shader red-only.hlsl not used: "), std::wstring::npos) << CStringA(message.c_str());
  EXPECT_NE(message.find(L"error X"), std::wstring::npos) << CStringA(message.c_str());
  m_frame->Play();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->EndOfStreamReached(); }));
  EXPECT_TRUE(Shows({255, 0, 0}, {0, 0, 255})) << m_seen;
  m_frame->CloseMediaOrPostpone();
}

// The preset commands make the next or previous stored preset the chains in
// use, in name order, show its name and keep it in the settings.
TEST_P(VideoShaderTest, ThePresetCommandsStepThroughTheStoredPresets) {
  WriteShader("invert.hlsl", "  return float4(1 - c.rgb, 1);");
  WriteShader("red-only.hlsl", "  return float4(c.r, 0, 0, 1);");
  m_app.m_pSettings->m_Shaders[L"dark"] = {L"", WindowsPath("red-only.hlsl")};
  m_app.m_pSettings->m_Shaders[L"bright"] = {WindowsPath("invert.hlsl"), L""};
  m_frame->LoadShaderChains();
  OpenPaused(MakeClip());
  EXPECT_TRUE(PumpAlertable([&] { return Shows({255, 0, 0}, {0, 0, 255}); })) << m_seen;

  struct Step {
    UINT command;
    const wchar_t* preset;
    Rgb top, bottom;
  } steps[] = {{ID_SHADERS_PRESET_NEXT, L"bright", {0, 255, 255}, {255, 255, 0}},
               {ID_SHADERS_PRESET_NEXT, L"dark", {255, 0, 0}, {0, 0, 0}},
               {ID_SHADERS_PRESET_NEXT, L"bright", {0, 255, 255}, {255, 255, 0}},
               {ID_SHADERS_PRESET_PREV, L"dark", {255, 0, 0}, {0, 0, 0}}};
  for (const Step& step : steps) {
    SCOPED_TRACE(CStringA(step.preset).GetString());
    m_frame->SendMessageW(WM_COMMAND, MAKEWPARAM(step.command, 0), 0);
    EXPECT_TRUE(PumpAlertable([&] { return Shows(step.top, step.bottom); })) << m_seen;
    EXPECT_EQ(std::wstring(m_app.m_pSettings->LastPreset.GetString()), step.preset);
    EXPECT_EQ(std::wstring(m_frame->GetOsd()->GetMessageText().GetString()),
              std::wstring(L"Shader preset: ") + step.preset);
  }
  EXPECT_EQ(std::wstring(m_app.m_pSettings->PostResize.GetString()),
            std::wstring(WindowsPath("red-only.hlsl").GetString()));
  EXPECT_TRUE(m_app.m_pSettings->PreResize.IsEmpty());
  m_frame->CloseMediaOrPostpone();
}

INSTANTIATE_TEST_SUITE_P(Presenters, VideoShaderTest,
                         ::testing::Values(Encoding{"Vmr9Presenter", "mkv", "libx264 -preset ultrafast", 6},
                                           Encoding{"EvrCustomPresenter", "mkv", "libx264 -preset ultrafast", 11}),
                         [](const ::testing::TestParamInfo<Encoding>& info) { return std::string(info.param.name); });
// Opening a film fits the window to it: at the film's own size, cut to the
// work area keeping its shape when it is larger; a size the profile
// remembered is kept. Monitor: 1920 x 1080 with a 1040-pixel work area.
struct ZoomCase {
  const char* name;
  int width, height;  // the film's size
  UINT dpi;
  bool remembered;  // the profile held the window's rectangle
};

class AutoZoomTest : public FrameFixture, public ::testing::WithParamInterface<ZoomCase> {
 protected:
  void SetUp() override {
    m_savedMonitors = UseOneFullHdMonitor(GetParam().dpi);
    MakeFrame(std::string("auto-zoom-") + GetParam().name, 0);
  }
  void TearDown() override {
    FrameFixture::TearDown();
    qmv::platform::user::SetMonitors(m_savedMonitors);
  }
  CRect WindowRect() const {
    CRect r;
    m_frame->GetWindowRect(&r);
    return r;
  }
  CRect ViewClient() const {
    CRect r;
    m_frame->GetVideoView()->GetClientRect(&r);
    return r;
  }
  std::vector<qmv::platform::user::MonitorDesc> m_savedMonitors;
};

TEST_P(AutoZoomTest, OpeningAFilmFitsTheWindowToItUnlessTheProfileRememberedTheSize) {
  const ZoomCase& c = GetParam();
  const fs::path film = m_folder / "film.mkv";
  ASSERT_TRUE(MakeRedOverBlue(film, c.width, c.height, "libx264 -preset ultrafast"));
  // The start-up placement, as the application makes it: a new profile
  // loads 100, 100, 900, 820 without marking it stored.
  m_app.m_pSettings->LastWindowRect = c.remembered ? CRect(200, 150, 1000, 750) : CRect(100, 100, 900, 820);
  m_app.m_pSettings->LastWindowRectStored = c.remembered;
  m_frame->SetDefaultWindowRect(0);
  const CRect before = WindowRect();
  EXPECT_EQ(c.remembered ? CRect(200, 150, 1000, 750) : CRect(100, 100, 900, 820), before);

  OpenPaused(film);
  const CRect window = WindowRect();
  const CRect view = ViewClient();
  if (const char* dir = std::getenv("QMV_PNG_DIR"))
    if (auto shot = qmv::platform::user::CaptureWindow(m_frame->GetSafeHwnd()))
      qmv::platform::gdi::SaveSurfacePng(*shot, std::string(dir) + "/auto-zoom-" + c.name + ".png");
  if (c.remembered) {
    EXPECT_EQ(before, window);
    return;
  }
  const CRect work(0, 0, 1920, 1040);
  CRect inside;
  inside.IntersectRect(&window, &work);
  EXPECT_EQ(window, inside) << "the window stays in the work area";
  if (c.width <= 1280) {
    // The film's own size (a window no narrower than its bars allow); the
    // top-left corner stays where it was.
    EXPECT_EQ(c.height, view.Height());
    EXPECT_TRUE(view.Width() == c.width || (view.Width() > c.width && window.Width() == m_frame->GetMinTrackSize().cx))
        << view.Width() << " x " << view.Height() << " in a window " << window.Width() << " wide";
    EXPECT_EQ(before.TopLeft(), window.TopLeft());
  } else {
    // Cut to the work area, one side touching it, keeping the shape.
    EXPECT_TRUE(window.Width() == work.Width() || window.Height() == work.Height())
        << window.Width() << " x " << window.Height();
    EXPECT_NEAR(static_cast<double>(c.width) / c.height, static_cast<double>(view.Width()) / view.Height(), 0.01);
  }
  // The picture touches the top and the bottom of the video area.
  const RECT picture = mainwindow::FitVideoIntoArea(view, SIZE{c.width, c.height}).rect;
  EXPECT_EQ(view.Height(), picture.bottom - picture.top);
}

INSTANTIATE_TEST_SUITE_P(Films, AutoZoomTest,
                         ::testing::Values(ZoomCase{"Small", 320, 240, 96, false},
                                           ZoomCase{"SmallAt200Percent", 320, 240, 192, false},
                                           ZoomCase{"LargerThanTheScreen", 2560, 1440, 96, false},
                                           ZoomCase{"Remembered", 320, 240, 96, true}),
                         [](const ::testing::TestParamInfo<ZoomCase>& info) { return std::string(info.param.name); });

// Zoom Window + and - step the window so that the video area grows or
// shrinks by 16 pixels across, its height following the film's shape.
class ZoomWindowTest : public AutoZoomTest {
 protected:
  // The case's film, and the window placed as a new profile starts it.
  fs::path MakeFilmInANewProfile() {
    const fs::path film = m_folder / "film.mkv";
    EXPECT_TRUE(MakeRedOverBlue(film, GetParam().width, GetParam().height, "libx264 -preset ultrafast"));
    m_app.m_pSettings->LastWindowRect = CRect(100, 100, 900, 820);
    m_app.m_pSettings->LastWindowRectStored = false;
    m_frame->SetDefaultWindowRect(0);
    return film;
  }
};

TEST_P(ZoomWindowTest, ZoomWindowStepsTheVideoAreaKeepingTheFilmsShape) {
  const ZoomCase& c = GetParam();
  const fs::path film = MakeFilmInANewProfile();
  OpenPaused(film);
  ASSERT_EQ(CSize(c.width, c.height), ViewClient().Size()) << "fitted to the film at the open";
  const CRect opened = WindowRect();

  m_frame->SendMessage(WM_COMMAND, ID_VIEW_ZOOM_ADD);
  EXPECT_EQ(CSize(c.width + 16, (c.width + 16) * c.height / c.width), ViewClient().Size());
  EXPECT_EQ(opened.CenterPoint(), WindowRect().CenterPoint()) << "grown about its centre";
  EXPECT_EQ(opened.Width() + 16, WindowRect().Width());
  // The picture fills the larger area.
  const RECT picture = mainwindow::FitVideoIntoArea(ViewClient(), SIZE{c.width, c.height}).rect;
  EXPECT_EQ(ViewClient().Width(), picture.right - picture.left);

  m_frame->SendMessage(WM_COMMAND, ID_VIEW_ZOOM_SUB);
  m_frame->SendMessage(WM_COMMAND, ID_VIEW_ZOOM_SUB);
  EXPECT_EQ(CSize(c.width - 16, (c.width - 16) * c.height / c.width), ViewClient().Size());

  // Nothing to step once the media is closed.
  m_frame->CloseMediaOrPostpone();
  const CRect closed = WindowRect();
  m_frame->SendMessage(WM_COMMAND, ID_VIEW_ZOOM_ADD);
  EXPECT_EQ(closed, WindowRect());
}

// Sound has no picture to step by: Zoom Window leaves the window alone while
// the logo shows, and steps it by the cover's shape once a cover is shown.
TEST_P(ZoomWindowTest, SoundIsSteppedOnlyWithItsCover) {
  const fs::path tone = m_folder / "tone.flac";
  ASSERT_EQ(
      std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=duration=5 '" + tone.string() + "'").c_str()),
      0);
  m_app.m_pSettings->LastWindowRect = CRect(100, 100, 900, 820);
  m_app.m_pSettings->LastWindowRectStored = false;
  m_frame->SetDefaultWindowRect(0);
  OpenPaused(tone);
  ASSERT_TRUE(m_frame->m_fAudioOnly);
  ASSERT_FALSE(m_frame->GetVideoView()->HasArt());
  const CRect logo = WindowRect();
  m_frame->SendMessage(WM_COMMAND, ID_VIEW_ZOOM_ADD);
  EXPECT_EQ(logo, WindowRect()) << "the logo is not stepped";

  // A square cover: growing brings the view to its shape step by step; then
  // it grows and shrinks square.
  HBITMAP cover = ::CreateBitmap(400, 400, 1, 32, nullptr);
  ASSERT_NE(cover, nullptr);
  m_frame->GetVideoView()->SetArtBitmap(cover);
  ASSERT_TRUE(m_frame->GetVideoView()->HasArt());
  for (int i = 0; i < 80 && ViewClient().Width() != ViewClient().Height(); ++i)
    m_frame->SendMessage(WM_COMMAND, ID_VIEW_ZOOM_ADD);
  const CSize square = ViewClient().Size();
  ASSERT_EQ(square.cx, square.cy) << "grown to the cover's shape";
  EXPECT_NE(logo, WindowRect());
  m_frame->SendMessage(WM_COMMAND, ID_VIEW_ZOOM_ADD);
  EXPECT_EQ(CSize(square.cx + 16, square.cy + 16), ViewClient().Size());
  m_frame->SendMessage(WM_COMMAND, ID_VIEW_ZOOM_SUB);
  EXPECT_EQ(square, ViewClient().Size());
}

// With the playlist docked beside it, the open fits the video area (not the
// whole client area) to the film: the playlist keeps its width beside it.
TEST_P(ZoomWindowTest, TheOpenFitsTheVideoAreaBesideADockedPlaylist) {
  const ZoomCase& c = GetParam();
  const fs::path film = MakeFilmInANewProfile();
  CControlBar* playlist = m_frame->GetPlaylistBar();
  ASSERT_NE(playlist, nullptr);
  m_frame->ShowControlBar(playlist, TRUE, FALSE);
  m_frame->RecalcLayout();
  CRect before;
  playlist->GetWindowRect(&before);
  ASSERT_GT(before.Width(), 0);

  OpenPaused(film);
  if (const char* dir = std::getenv("QMV_PNG_DIR"))
    if (auto shot = qmv::platform::user::CaptureWindow(m_frame->GetSafeHwnd()))
      qmv::platform::gdi::SaveSurfacePng(*shot, std::string(dir) + "/auto-zoom-docked-playlist.png");
  EXPECT_TRUE(playlist->IsWindowVisible());
  EXPECT_EQ(CSize(c.width, c.height), ViewClient().Size());
  CRect after, view;
  playlist->GetWindowRect(&after);
  m_frame->GetVideoView()->GetWindowRect(&view);
  EXPECT_EQ(before.Width(), after.Width()) << "the playlist keeps its width";
  EXPECT_GE(after.left, view.right) << "beside the video area, not over it";
}

INSTANTIATE_TEST_SUITE_P(Films, ZoomWindowTest, ::testing::Values(ZoomCase{"FourByThree", 480, 360, 96, false}),
                         [](const ::testing::TestParamInfo<ZoomCase>& info) { return std::string(info.param.name); });

// Pan and scan on the real frame: the picture is scaled and moved inside the
// video area. The film is red over blue, 320 x 240, in a view of that size.
class PanScanTest : public FrameFixture {
 protected:
  void SetUp() override {
    MakeFrame("pan-scan", 0);
    m_app.m_pSettings->m_pnspresets = {L"Scale to 16:9 TV,0.500,0.500,1.000,1.333",
                                       L"Zoom to Widescreen,0.500,0.500,1.333,1.333",
                                       L"Zoom to Ultra-Widescreen,0.500,0.500,1.763,1.763",
                                       L"3D SBS > 2D,1.0,0.5,2.0,1.0", L"3D TB  > 2D,0.5,1.0,1.0,2.0"};
  }
  HWND View() { return m_frame->GetVideoView()->GetSafeHwnd(); }
  // Whether the view shows the colour at each point, read again while the
  // renderer paints on its own thread.
  bool Shows(std::vector<std::pair<POINT, Rgb>> probes) {
    return PumpUntil([&] {
      auto pixels = qmv::platform::user::CaptureWindow(View(), true);
      return pixels && std::all_of(probes.begin(), probes.end(), [&](const auto& p) {
               return Near(pixels->Pixel(p.first.x, p.first.y), p.second, 40);
             });
    });
  }
};

TEST_F(PanScanTest, PresetsMovesAndTheCommandLineValuePlaceThePictureInTheArea) {
  const fs::path film = m_folder / "film.mkv";
  ASSERT_TRUE(MakeRedOverBlue(film, 320, 240, "libx264 -preset ultrafast"));
  // The command line's four numbers: the bottom half, twice as high, fills the view.
  m_app.m_pSettings->commandLinePnSPreset = L"0.5,0.0,1.0,2.0";
  OpenPaused(film);
  CRect view;
  ::GetClientRect(View(), &view);
  const Rgb red{255, 0, 0}, blue{0, 0, 255}, black{0, 0, 0};
  const LONG w = view.Width(), h = view.Height();
  EXPECT_TRUE(Shows({{{w / 2, 4}, blue}, {{w / 2, h - 4}, blue}})) << "the lower, blue half";
  EXPECT_TRUE(m_app.m_pSettings->commandLinePnSPreset.IsEmpty()) << "applied once";

  // "3D TB  > 2D": the upper half fills it.
  m_frame->SendMessage(WM_COMMAND, 4104);
  EXPECT_TRUE(Shows({{{w / 2, 4}, red}, {{w / 2, h - 4}, red}})) << "the upper, red half";
  // Down/Right moves the centre down by a hundredth (0.005 x 2) per step:
  // after ten, a fifth of the height, the picture leaves black above it.
  for (int i = 0; i < 10; ++i) m_frame->SendMessage(WM_COMMAND, 875);
  EXPECT_NEAR(1.1, m_frame->m_panPosY, 1e-9);
  EXPECT_NEAR(0.55, m_frame->m_panPosX, 1e-9);
  EXPECT_TRUE(Shows({{{w / 2, 4}, black}, {{w / 2, h - 4}, red}}));

  // "Scale to 16:9 TV" on this 4:3 film: taller than the view, centred,
  // the middle row where red meets blue stays in the middle.
  m_frame->SendMessage(WM_COMMAND, 4100);
  EXPECT_TRUE(Shows({{{w / 2, h / 2 - 8}, red}, {{w / 2, h / 2 + 8}, blue}, {{w / 2, 2}, red}}));

  if (const char* dir = std::getenv("QMV_PNG_DIR"))
    if (auto shot = qmv::platform::user::CaptureWindow(m_frame->GetSafeHwnd()))
      qmv::platform::gdi::SaveSurfacePng(*shot, std::string(dir) + "/pan-scan.png");

  // The next film starts without it.
  m_frame->CloseMediaOrPostpone();
  EXPECT_EQ(1.0, m_frame->m_zoomY);
  EXPECT_EQ(0.5, m_frame->m_panPosY);
}

}  // namespace

namespace {

// In full screen the bars and the menu bar shown on demand lie over the
// picture instead of taking its room: the Video Renderer's window reaches
// under them and the picture stays where it was as they come and go.
class ControlsOverVideoTest : public FrameFixture, public ::testing::WithParamInterface<UINT> {
 protected:
  void SetUp() override {
    m_savedMonitors = UseOneFullHdMonitor(GetParam());
    MakeFrame("controls-over-video-" + std::to_string(GetParam()), 0);
    // The auto-hide's times run on a clock of the test's: a loaded machine
    // takes no zone past its time.
    if (CMainFrameControls* controls = m_frame->GetControls()) controls->SetClock([] { return 1'000'000ULL; });
  }
  void TearDown() override {
    FrameFixture::TearDown();
    qmv::platform::user::SetMonitors(m_savedMonitors);
  }
  std::vector<qmv::platform::user::MonitorDesc> m_savedMonitors;
  HWND View() { return m_frame->GetVideoView()->GetSafeHwnd(); }
  BOOL Key(UINT message, UINT key) {
    MSG msg{m_frame->GetSafeHwnd(), message, key, 0, 0, {}};
    const BOOL taken = m_frame->PreTranslateMessage(&msg);
    RunPosted();
    return taken;
  }
  // The renderer's own window over the view (the OSD's is not it).
  HWND RendererWindow() {
    const HWND osd = m_frame->GetOsd() ? m_frame->GetOsd()->GetSafeHwnd() : nullptr;
    for (HWND child = ::GetWindow(View(), GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
      if (child != osd) return child;
    return nullptr;
  }
  static CRect OnScreen(HWND window) {
    CRect r;
    ::GetWindowRect(window, &r);
    return r;
  }
  // The pointer moved as the system moves it: the window under it hears of
  // the move and a window it left hears that it left.
  void MovePointer(CPoint to) {
    ::SetCursorPos(to.x - 1, to.y);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = 1;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    ::SendInput(1, &input, sizeof input);
    RunPosted();
  }
  CRect ViewClientOnScreen() {
    CRect r;
    ::GetClientRect(View(), &r);
    ::MapWindowPoints(View(), HWND_DESKTOP, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  CRect PictureOnScreen() {
    CRect r = m_frame->GetVideoView()->VideoRect();
    ::MapWindowPoints(View(), HWND_DESKTOP, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  // Red just above the picture's middle line and blue just below it, where
  // the view shows them; read again while the renderer paints.
  bool MiddleLineAt(const CRect& picture) {
    return PumpUntil([&] {
      CPoint above(picture.CenterPoint().x, picture.CenterPoint().y - 6);
      CPoint below(above.x, picture.CenterPoint().y + 6);
      ::ScreenToClient(View(), &above);
      ::ScreenToClient(View(), &below);
      auto pixels = qmv::platform::user::CaptureWindow(View(), true);
      if (!pixels) return false;
      m_seen = Describe(pixels->Pixel(above.x, above.y)) + " over " + Describe(pixels->Pixel(below.x, below.y));
      return Near(pixels->Pixel(above.x, above.y), {255, 0, 0}, 40) &&
             Near(pixels->Pixel(below.x, below.y), {0, 0, 255}, 40);
    });
  }
  std::string m_seen;
};

TEST_P(ControlsOverVideoTest, InFullScreenTheBarsAndTheMenuBarLieOverAPictureThatStaysWhereItWas) {
  const fs::path film = m_folder / "film.mkv";
  ASSERT_TRUE(MakeRedOverBlue(film, 320, 240, "libx264 -preset ultrafast"));
  OpenPaused(film);
  m_frame->ShowWindow(SW_SHOW);
  CMainFrameControls* controls = m_frame->GetControls();
  ASSERT_NE(controls, nullptr);
  const CRect monitor = qmv::platform::user::Monitors().front().rect;
  ::SetCursorPos(monitor.CenterPoint().x, monitor.CenterPoint().y);
  m_frame->SendMessage(WM_COMMAND, ID_VIEW_FULLSCREEN);
  RunPosted();
  ASSERT_TRUE(m_frame->m_fFullScreen);
  ASSERT_EQ(0, controls->ShownMask());
  // The whole screen is the view's with the bars away.
  const CRect whole = ViewClientOnScreen();
  EXPECT_LE(monitor.Height() - whole.Height(), 2);
  const CRect picture = PictureOnScreen();
  EXPECT_EQ(CRect(mainwindow::FitVideoIntoArea(whole, SIZE{320, 240}).rect), picture);
  const HWND renderer = RendererWindow();
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(whole, OnScreen(renderer));
  EXPECT_TRUE(MiddleLineAt(picture)) << m_seen;

  // The cursor over the bottom band brings the bars up: they take the
  // view's room, and the picture and the renderer's window stay.
  const int barsHeight = controls->GetToolbarsHeight(19);
  ASSERT_GT(barsHeight, 0);
  frame_test::MoveCursorOverVideo(*m_frame, CPoint(monitor.CenterPoint().x, monitor.bottom - barsHeight));
  ASSERT_EQ(19, controls->ShownMask());
  EXPECT_LT(ViewClientOnScreen().bottom, whole.bottom - barsHeight / 2) << "the bars take the view's room";
  EXPECT_EQ(picture, PictureOnScreen());
  EXPECT_EQ(whole, OnScreen(renderer)) << "under the bars too";
  EXPECT_TRUE(MiddleLineAt(picture)) << m_seen;
  if (const char* dir = std::getenv("QMV_PNG_DIR"))
    if (auto shot = qmv::platform::user::CaptureWindow(m_frame->GetSafeHwnd()))
      qmv::platform::gdi::SaveSurfacePng(*shot, std::string(dir) + "/controls-over-video-" +
                                                    std::to_string(GetParam()) + ".png");

  // Away from the band they go; Alt alone shows the menu bar over the top.
  frame_test::MoveCursorOverVideo(*m_frame, monitor.CenterPoint());
  ASSERT_EQ(0, controls->ShownMask());
  Key(WM_SYSKEYDOWN, VK_MENU);
  Key(WM_SYSKEYUP, VK_MENU);
  ASSERT_TRUE(m_frame->IsMenuBarPopped());
  EXPECT_GT(ViewClientOnScreen().top, whole.top);
  EXPECT_EQ(picture, PictureOnScreen());
  EXPECT_EQ(whole, OnScreen(renderer)) << "under the menu bar too";
  EXPECT_TRUE(MiddleLineAt(picture)) << m_seen;

  // Out of full screen the bars take room again and the picture fits the view.
  Key(WM_SYSKEYUP, VK_F10);
  m_frame->SendMessage(WM_COMMAND, ID_VIEW_FULLSCREEN);
  RunPosted();
  ASSERT_FALSE(m_frame->m_fFullScreen);
  RECT view{};
  ::GetClientRect(View(), &view);
  EXPECT_EQ(CRect(mainwindow::FitVideoIntoArea(view, SIZE{320, 240}).rect), m_frame->GetVideoView()->VideoRect());
  EXPECT_EQ(ViewClientOnScreen(), OnScreen(renderer));
}

// The pointer that leaves the picture for the bars in full screen is no
// longer counted down to hiding: over the bars it stays.
TEST_P(ControlsOverVideoTest, ThePointerThatLeavesThePictureForTheBarsIsNotHidden) {
  const fs::path film = m_folder / "film.mkv";
  ASSERT_TRUE(MakeRedOverBlue(film, 320, 240, "libx264 -preset ultrafast"));
  OpenPaused(film);
  m_frame->ShowWindow(SW_SHOW);
  m_frame->SendMessage(WM_COMMAND, ID_VIEW_FULLSCREEN);
  RunPosted();
  ASSERT_TRUE(m_frame->m_fFullScreen);
  const CRect whole = ViewClientOnScreen();
  MovePointer(whole.CenterPoint());
  MovePointer(whole.CenterPoint() + CPoint(0, 20));
  EXPECT_TRUE(m_frame->VideoCursorCountingDown()) << "over the picture";
  // Down to the bottom band: the bars come up under the pointer.
  CMainFrameControls* controls = m_frame->GetControls();
  ASSERT_NE(controls, nullptr);
  const CPoint band(whole.CenterPoint().x, whole.bottom - controls->GetToolbarsHeight(19) / 2);
  MovePointer(band);
  ASSERT_EQ(19, controls->ShownMask());
  MovePointer(band + CPoint(10, 0));
  ASSERT_NE(View(), ::WindowFromPoint(band + CPoint(10, 0))) << "over a bar";
  EXPECT_FALSE(m_frame->VideoCursorCountingDown()) << "the bars keep their pointer";
  // Back over the picture the countdown runs again.
  MovePointer(whole.CenterPoint());
  MovePointer(whole.CenterPoint() + CPoint(0, 20));
  EXPECT_TRUE(m_frame->VideoCursorCountingDown());
}

INSTANTIATE_TEST_SUITE_P(Dpi, ControlsOverVideoTest, ::testing::Values(96u, 192u),
                         [](const ::testing::TestParamInfo<UINT>& info) { return "At" + std::to_string(info.param); });

// The Aspect Ratio commands give the picture its shape: an override, the
// film's own display aspect (an anamorphic PAL frame shown 16:9), or its
// pixels taken as square; the status bar and the OSD say which.
class AspectRatioFrameTest : public FrameFixture, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override { MakeFrame("aspect-" + std::to_string(GetParam()), GetParam()); }
  HWND View() { return m_frame->GetVideoView()->GetSafeHwnd(); }
  double Shape() {
    const CRect r = m_frame->GetVideoView()->VideoRect();
    return r.Height() > 0 ? static_cast<double>(r.Width()) / r.Height() : 0;
  }
  // Red in the upper half of the picture's rectangle, blue in the lower one
  // and black beside it, where the renderer painted.
  bool PaintedInItsRectangle() {
    return PumpUntil([&] {
      const CRect r = m_frame->GetVideoView()->VideoRect();
      auto pixels = qmv::platform::user::CaptureWindow(View(), true);
      if (!pixels || r.IsRectEmpty()) return false;
      const int cx = r.CenterPoint().x;
      bool ok = Near(pixels->Pixel(cx, r.top + r.Height() / 4), {255, 0, 0}, 40) &&
                Near(pixels->Pixel(cx, r.top + r.Height() * 3 / 4), {0, 0, 255}, 40) &&
                Near(pixels->Pixel(r.left + 3, r.top + r.Height() / 4), {255, 0, 0}, 48);
      if (r.left >= 4) ok = ok && Near(pixels->Pixel(r.left - 3, r.CenterPoint().y), {0, 0, 0}, 0);
      return ok;
    });
  }
};

TEST_P(AspectRatioFrameTest, TheChoiceShapesThePictureAndIsSaid) {
  // 360 x 288 with pixels 64:45 wide: 16:9 as shown.
  const fs::path film = m_folder / "anamorphic.mkv";
  ASSERT_TRUE(MakeWithFfmpeg("-f lavfi -i color=c=red:s=360x144:r=25:d=2 -f lavfi -i color=c=blue:s=360x144:r=25:d=2 "
                             "-filter_complex '[0][1]vstack,setsar=64/45,format=yuv420p[v]' -map '[v]' "
                             "-c:v libx264 -preset ultrafast",
                             film));
  m_frame->SetWindowPos(nullptr, 0, 0, 900, 600, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  m_app.m_pSettings->AutoZoom = false;  // the window keeps its size: the picture's shape is what changes
  OpenPaused(film);
  EXPECT_NEAR(16.0 / 9.0, Shape(), 0.02) << "the film's own shape";
  EXPECT_TRUE(PaintedInItsRectangle());
  struct Row {
    UINT command;
    double shape;
    const wchar_t* said;
  } rows[] = {{ID_ASPECTRATIO_START + 1, 4.0 / 3.0, L"Aspect Ratio: 4:3"},
              {ID_ASPECTRATIO_START + 4, 2.35, L"Aspect Ratio: 235:100"},
              {ID_ASPECTRATIO_SAR, 360.0 / 288.0, L"Aspect Ratio: Assume square pixels (SAR)"},
              {ID_ASPECTRATIO_START, 16.0 / 9.0, L"Aspect Ratio: Default (DAR)"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(CStringA(row.said).GetString());
    m_frame->SendMessage(WM_COMMAND, row.command);
    EXPECT_NEAR(row.shape, Shape(), 0.02);
    EXPECT_TRUE(PaintedInItsRectangle());
    ASSERT_NE(m_frame->GetOsd(), nullptr);
    EXPECT_EQ(CString(row.said), m_frame->GetOsd()->GetMessageText());
    if (row.command == ID_ASPECTRATIO_START + 4)
      if (const char* dir = std::getenv("QMV_PNG_DIR"))
        if (auto shot = qmv::platform::user::CaptureWindow(m_frame->GetSafeHwnd()))
          qmv::platform::gdi::SaveSurfacePng(*shot, std::string(dir) + "/aspect-235-" + std::to_string(GetParam()) +
                                                        ".png");
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, AspectRatioFrameTest, ::testing::Values(0, 11),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0 ? "VideoRenderer" : "EvrCustomPresenter");
                         });

}  // namespace

namespace {

// The rotation commands through the player's own presenters with each way
// of holding the video: the textures the engine draws (the default) and the
// plain surface and 2D texture that are stretched onto the screen, which
// cannot be turned by stretching. A film red above blue, turned a quarter
// clockwise (blue left, red right, upright in the area) and then half round
// (blue above red).
struct RotationCase {
  const char* name;
  int renderer;  // 6 the VMR-9 presenter, 11 the EVR custom presenter, 13 the sync renderer
  int surfaceUsage;
};

class RotationFrameTest : public FrameFixture, public ::testing::WithParamInterface<RotationCase> {
 protected:
  void SetUp() override {
    MakeFrame(std::string("rotation-") + GetParam().name, GetParam().renderer);
    m_app.m_pSettings->APSurfaceUsage = GetParam().surfaceUsage;
  }
  HWND View() { return m_frame->GetVideoView()->GetSafeHwnd(); }
  // Whether the picture fitted by its turned shape shows `first` in its
  // first half (left or top) and `second` in the other, black beside it.
  bool Shows(SIZE shape, bool sideBySide, Rgb first, Rgb second) {
    const Rgb black{0, 0, 0};
    return PumpUntil([&] {
      RECT client{};
      ::GetClientRect(View(), &client);
      const RECT fit = mainwindow::FitVideoIntoArea(client, shape).rect;
      auto pixels = qmv::platform::user::CaptureWindow(View(), true);
      if (!pixels) return false;
      const int cx = (fit.left + fit.right) / 2, cy = (fit.top + fit.bottom) / 2;
      const int w = fit.right - fit.left, h = fit.bottom - fit.top;
      const POINT a = sideBySide ? POINT{fit.left + w / 4, cy} : POINT{cx, fit.top + h / 4};
      const POINT b = sideBySide ? POINT{fit.left + w * 3 / 4, cy} : POINT{cx, fit.top + h * 3 / 4};
      m_seen = Describe(pixels->Pixel(a.x, a.y)) + " then " + Describe(pixels->Pixel(b.x, b.y));
      bool ok = Near(pixels->Pixel(a.x, a.y), first, 32) && Near(pixels->Pixel(b.x, b.y), second, 32);
      if (fit.left >= 4) ok = ok && Near(pixels->Pixel(fit.left - 3, cy), black, 0);
      if (client.right - fit.right >= 4) ok = ok && Near(pixels->Pixel(fit.right + 2, cy), black, 0);
      return ok;
    });
  }
  std::string m_seen;
};

TEST_P(RotationFrameTest, QuarterAndHalfTurnsAreDrawnWhateverHoldsTheVideo) {
  const fs::path film = m_folder / "film.mkv";
  ASSERT_TRUE(MakeRedOverBlue(film, 320, 240, "libx264 -preset ultrafast"));
  OpenPaused(film);
  ASSERT_NE(m_frame->GetPresenter(), nullptr);
  const Rgb red{255, 0, 0}, blue{0, 0, 255};
  EXPECT_TRUE(Shows(SIZE{320, 240}, false, red, blue)) << "upright: " << m_seen;
  m_frame->SendMessage(WM_COMMAND, ID_PANSCAN_ROTATEZ);
  EXPECT_TRUE(Shows(SIZE{240, 320}, true, blue, red)) << "a quarter turn clockwise: " << m_seen;
  if (const char* dir = std::getenv("QMV_PNG_DIR"))
    if (auto shot = qmv::platform::user::CaptureWindow(m_frame->GetSafeHwnd()))
      qmv::platform::gdi::SaveSurfacePng(*shot, std::string(dir) + "/rotation-" + GetParam().name + ".png");
  m_frame->SendMessage(WM_COMMAND, ID_PANSCAN_ROTATEZ);
  EXPECT_TRUE(Shows(SIZE{320, 240}, false, blue, red)) << "a half turn: " << m_seen;
  m_frame->CloseMediaOrPostpone();
  EXPECT_EQ(MediaLoadState::Closed, m_frame->GetLoadState());
}

INSTANTIATE_TEST_SUITE_P(Presenters, RotationFrameTest,
                         ::testing::Values(RotationCase{"EvrCustomPlainSurface", 11, 0},
                                           RotationCase{"EvrCustom2DTexture", 11, 1},
                                           RotationCase{"Vmr9PlainSurface", 6, 0}, RotationCase{"SyncTextures", 13, 2}),
                         [](const ::testing::TestParamInfo<RotationCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
