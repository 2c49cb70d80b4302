// Full screen on a second monitor in a window of its own: the video (red
// over blue, 4:3) leaves the main window, which stays where it is with its
// caption, for a topmost popup over the whole second monitor, fitted with
// black beside it; keys pressed there are the player's, a double click there
// ends full screen, and the picture comes back into the video area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/KeyBindings.h"
#include "mainwindow/FullscreenWnd.h"
#include "video/wrappers/OutsideRenderers.h"
#include "mainwindow/VideoLayout.h"
#include "mainwindow/resource.h"
#include "mainwindow/resource_menus.h"
#include "mainwindow/tests/VideoFrameFixture.h"
#include "panels/OSD.h"
#include "panels/WindowTimers.h"
#include "platform/gdi/surface.h"
#include "platform/user/Monitors.h"
#include "platform/user/WindowCapture.h"
#include "platform/dxva2/dxva2api.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"
#include "video/d3d9/DX9AllocatorPresenter.h"

namespace {

using namespace video_frame_test;
namespace user = qmv::platform::user;

struct SecondMonitorCase {
  const char* name;
  int renderer;  // DSVidRen
  UINT dpi;      // of the second monitor
};

class FullscreenWndTest : public FrameFixture, public ::testing::WithParamInterface<SecondMonitorCase> {
 protected:
  void SetUp() override {
    m_saved = user::Monitors();
    std::vector<user::MonitorDesc> two = m_saved;
    two.resize(1);
    two.front().rect = {0, 0, 1920, 1080};
    two.front().work = {0, 0, 1920, 1040};
    user::MonitorDesc second = two.front();
    second.rect = second.work = kSecond;
    second.primary = false;
    second.dpi = GetParam().dpi;
    second.mode.width = 1280;
    second.mode.height = 720;
    second.modes = {second.mode};
    two.push_back(second);
    user::SetMonitors(two);
    MakeFrame(std::string("fullscreen-wnd-") + GetParam().name, GetParam().renderer);
    // The default keys, as the player loads them.
    m_app.m_pSettings->wmcmds = BuildDefaultCommandList();
    m_app.m_pSettings->hAccel = CreateCommandAccelerators(m_app.m_pSettings->wmcmds);
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(::GetMonitorInfoW(user::MonitorHandle(1), &info));
    m_app.m_pSettings->FullScreenMonitorDevice = info.szDevice;
    // The films here are played to their end and their last picture looked
    // at in full screen, which the player leaves at the end by default.
    m_app.m_pSettings->ExitFullscreenAtTheEnd = false;
    m_frame->SetWindowPos(nullptr, 100, 100, 640, 480, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void TearDown() override {
    FrameFixture::TearDown();
    user::SetMonitors(m_saved);
  }

  void Command(UINT id) {
    m_frame->SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0);
    RunPosted();
  }

  // Red over blue fitted into the window's client area, black beside it;
  // read again while the renderer paints on its own thread.
  bool ShowsThePicture(HWND window) {
    return PumpUntil([&] {
      RECT client{};
      ::GetClientRect(window, &client);
      const RECT fit = mainwindow::FitVideoIntoArea(client, SIZE{320, 240}).rect;
      auto pixels = user::CaptureWindow(window, true);
      if (!pixels) return false;
      const int cx = (fit.left + fit.right) / 2, h = fit.bottom - fit.top, cy = (fit.top + fit.bottom) / 2;
      m_seen =
          Describe(pixels->Pixel(cx, fit.top + h / 4)) + " over " + Describe(pixels->Pixel(cx, fit.top + h * 3 / 4));
      bool ok = Near(pixels->Pixel(cx, fit.top + h / 4), {255, 0, 0}, 24) &&
                Near(pixels->Pixel(cx, fit.top + h * 3 / 4), {0, 0, 255}, 24);
      if (fit.left >= 4) ok = ok && Near(pixels->Pixel(fit.left - 3, cy), {0, 0, 0}, 0);
      if (client.right - fit.right >= 4) ok = ok && Near(pixels->Pixel(fit.right + 2, cy), {0, 0, 0}, 0);
      return ok;
    });
  }
  void Save(HWND window, const std::string& name) {
    if (const char* dir = std::getenv("QMV_PNG_DIR"))
      if (auto shot = user::CaptureWindow(window))
        qmv::platform::gdi::SaveSurfacePng(*shot, std::string(dir) + "/" + name);
  }
  void Mouse(HWND window, UINT message, POINT at, LONG time) {
    MSG msg{window,
            message,
            message == WM_MOUSEMOVE ? 0u : static_cast<WPARAM>(MK_LBUTTON),
            MAKELPARAM(at.x, at.y),
            static_cast<DWORD>(time),
            {}};
    if (!m_app.PreTranslateMessage(&msg)) ::DispatchMessageW(&msg);
    RunPosted();
  }
  std::string WindowRect(HWND window) const {
    RECT r{};
    ::GetWindowRect(window, &r);
    return Text(r);
  }
  static std::string Text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " - " + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  }
  // A presenter that was given a new window makes its device again on the
  // graph thread; it paints again once that is done.
  bool PresenterReady() {
    return PumpUntil([&] {
      ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = m_frame->GetPresenter();
      return !presenter || presenter->Paint(false);
    });
  }
  // Plays the film to its end; its last picture stays.
  void PlayToTheEnd() {
    ASSERT_TRUE(PumpUntil([&] { return m_frame->EndOfStreamReached(); }));
  }

  static constexpr RECT kSecond{1920, 0, 1920 + 1280, 720};
  std::vector<user::MonitorDesc> m_saved;
  std::string m_seen;
};

TEST_P(FullscreenWndTest, TheVideoGoesFullScreenOnTheOtherMonitorAndComesBack) {
  const fs::path clip = m_folder / "clip.mkv";
  ASSERT_TRUE(MakeRedOverBlue(clip, 320, 240, "libx264 -preset ultrafast"));
  OpenPaused(clip);
  const HWND view = m_frame->GetVideoView()->GetSafeHwnd();
  ASSERT_TRUE(ShowsThePicture(view)) << m_seen;
  const std::string windowed = WindowRect(m_frame->GetSafeHwnd());

  Command(ID_VIEW_FULLSCREEN);
  EXPECT_TRUE(m_frame->m_fFullScreen);
  CFullscreenWnd* full = m_frame->GetFullscreenWnd();
  ASSERT_TRUE(full && full->GetSafeHwnd());
  const HWND separate = full->GetSafeHwnd();
  // A topmost popup over the whole second monitor; the main window stays
  // where it was, with its caption, and not topmost.
  EXPECT_EQ(Text(kSecond), WindowRect(separate));
  EXPECT_EQ(static_cast<DWORD>(WS_POPUP), full->GetStyle() & (WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_BORDER));
  EXPECT_EQ(static_cast<DWORD>(WS_EX_TOPMOST | WS_EX_TOOLWINDOW),
            full->GetExStyle() & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW));
  EXPECT_TRUE(full->IsWindowVisible());
  EXPECT_TRUE(::GetClassLongPtrW(separate, GCL_STYLE) & CS_NOCLOSE) << "no Close in its system menu";
  EXPECT_FALSE(full->IsD3DFullscreen());
  EXPECT_TRUE(full->IsOnOtherDisplay());
  EXPECT_EQ(windowed, WindowRect(m_frame->GetSafeHwnd()));
  EXPECT_TRUE(m_frame->GetStyle() & WS_CAPTION);
  EXPECT_FALSE(m_frame->GetExStyle() & WS_EX_TOPMOST);
  EXPECT_FALSE(m_app.m_pSettings->LastFullScreen) << "only the main window's own full screen is remembered";
  EXPECT_EQ(static_cast<CWnd*>(full), m_frame->GetCurrentVideoWindow());
  ASSERT_TRUE(PresenterReady());

  // A renderer's hooks see the window's messages first: a subclass hook all
  // but the mouse handling's own, a window hook only moves and display
  // changes; a message a hook handled answers with its result.
  std::vector<UINT> seen;
  const auto record = [&](HWND, UINT message, WPARAM&, LPARAM&, LRESULT* result) {
    seen.push_back(message);
    *result = 42;
    return message == WM_APP + 100;
  };
  full->SetRendererHooks(record, nullptr);
  EXPECT_EQ(42, ::SendMessageW(separate, WM_APP + 100, 0, 0));
  ::SendMessageW(separate, WM_MOUSEMOVE, 0, 0);
  ::SendMessageW(separate, WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(std::vector<UINT>{WM_APP + 100}, seen);
  seen.clear();
  full->SetRendererHooks(nullptr, record);
  ::SendMessageW(separate, WM_APP + 100, 0, 0);
  ::SendMessageW(separate, WM_MOVE, 0, 0);
  EXPECT_EQ(std::vector<UINT>{WM_MOVE}, seen);
  full->SetRendererHooks(nullptr, nullptr);

  // A key pressed there is the main window's: Space plays the film, whose
  // pictures and last picture are drawn there.
  MSG space{separate, WM_KEYDOWN, VK_SPACE, 0, 0, {}};
  EXPECT_TRUE(m_app.PreTranslateMessage(&space));
  RunPosted();
  // On a busy machine the pump above may already have seen the two seconds
  // to their end, and the film paused there.
  EXPECT_TRUE(m_frame->GetMediaState() == State_Running || m_frame->EndOfStreamReached())
      << "state " << m_frame->GetMediaState();
  PlayToTheEnd();
  EXPECT_TRUE(ShowsThePicture(separate)) << m_seen;
  Save(separate, std::string("fullscreen-wnd-") + GetParam().name + ".png");

  // A move over it starts the cursor's hide countdown of this window's own
  // handler; a press there never drags the main window.
  SharedTimer* timer = m_frame->GetSharedTimer();
  ASSERT_NE(timer, nullptr);
  const POINT middle{640, 360};
  ::SetCursorPos(kSecond.left + middle.x, middle.y);
  // Read before anything else runs: the countdown is two seconds of the
  // real clock, and a pump as long as that on a busy machine would see it
  // end and the pointer hidden.
  MSG move{separate, WM_MOUSEMOVE, 0, MAKELPARAM(middle.x, middle.y), 1000, {}};
  if (!m_app.PreTranslateMessage(&move)) ::DispatchMessageW(&move);
  EXPECT_TRUE(timer->IsSubscribed(2)) << "the separate window's hide check";
  EXPECT_FALSE(timer->IsSubscribed(1)) << "not the video area's";
  RunPosted();
  Mouse(separate, WM_LBUTTONDOWN, middle, 1000);
  EXPECT_EQ(0, m_frame->VideoDragState());

  // A double click (default: Play/Pause twice and Fullscreen) ends it: the
  // window goes, the picture is back in the video area.
  Mouse(separate, WM_LBUTTONUP, middle, 1010);
  Mouse(separate, WM_LBUTTONDBLCLK, middle, 1100);
  Mouse(separate, WM_LBUTTONUP, middle, 1110);
  EXPECT_FALSE(m_frame->m_fFullScreen);
  EXPECT_FALSE(::IsWindow(separate));
  EXPECT_FALSE(timer->IsSubscribed(2));
  EXPECT_EQ(m_frame->GetVideoView(), m_frame->GetCurrentVideoWindow());
  EXPECT_EQ(windowed, WindowRect(m_frame->GetSafeHwnd()));
  // Played again from the start, the film is back in the video area.
  ASSERT_TRUE(PresenterReady());
  m_frame->SeekToPosition(0, false);
  if (m_frame->GetMediaState() != State_Running) m_frame->Play();
  PlayToTheEnd();
  EXPECT_TRUE(ShowsThePicture(view)) << m_seen;
  EXPECT_EQ(std::string::npos, BoxesShown().find("failed")) << BoxesShown();
}

// A paused film moved into the separate window shows its picture there at
// once (the presenter's new device started without it); over the EVR custom
// presenter the debug lines go into the picture there; closing the media ends
// that full screen and the window goes.
TEST_P(FullscreenWndTest, APausedFilmShowsThereAndClosingTheMediaEndsIt) {
  const fs::path clip = m_folder / "clip.mkv";
  ASSERT_TRUE(MakeRedOverBlue(clip, 320, 240, "libx264 -preset ultrafast"));
  OpenPaused(clip);
  const HWND view = m_frame->GetVideoView()->GetSafeHwnd();
  ASSERT_TRUE(ShowsThePicture(view)) << m_seen;
  Command(ID_VIEW_FULLSCREEN);
  CFullscreenWnd* full = m_frame->GetFullscreenWnd();
  ASSERT_TRUE(full && full->GetSafeHwnd());
  const HWND separate = full->GetSafeHwnd();
  ASSERT_TRUE(PresenterReady());
  EXPECT_EQ(State_Paused, m_frame->GetMediaState());
  EXPECT_TRUE(ShowsThePicture(separate)) << "still paused: " << m_seen;

  COSD* osd = m_frame->GetOsd();
  ASSERT_NE(osd, nullptr);
  if (GetParam().renderer == 11) {
    // The box is centred in the window, over the blue half of the picture.
    EXPECT_EQ(COSD::kMixerBitmap, osd->GetMode());
    m_app.m_pSettings->OSDFont = L"DejaVu Sans";
    m_app.m_pSettings->OSDSize = 18;
    osd->DebugMessage(L"DVD Title: 1");
    const COLORREF box = osd->DebugBackgroundColor();
    EXPECT_TRUE(PumpUntil([&] {
      auto pixels = user::CaptureWindow(separate, true);
      RECT client{};
      ::GetClientRect(separate, &client);
      if (!pixels) return false;
      const std::uint32_t p = pixels->Pixel(client.right / 2, client.bottom / 2 + 8);
      m_seen = Describe(p);
      return Near(p, {GetRValue(box), GetGValue(box), GetBValue(box)}, 8);
    })) << m_seen;
    Save(separate, std::string("fullscreen-debug-lines-") + GetParam().name + ".png");
  } else {
    // Drawn by a window of its own, the OSD has no place for debug lines.
    EXPECT_EQ(COSD::kWindow, osd->GetMode());
  }

  Command(ID_FILE_CLOSEMEDIA);
  EXPECT_EQ(MediaLoadState::Closed, m_frame->GetLoadState());
  EXPECT_FALSE(::IsWindow(separate));
  EXPECT_FALSE(m_frame->m_fFullScreen);
  EXPECT_EQ(m_frame->GetVideoView(), m_frame->GetCurrentVideoWindow());
  EXPECT_EQ(COSD::kWindow, osd->GetMode());
}

// Full screen stays the main window's own where the separate window is not
// asked for: the controls hidden, the separate-controls setting off, or the
// monitor chosen is the main window's. The window covers the monitor whatever
// its DPI, is never dragged by the video there, and comes back where it was.
TEST_P(FullscreenWndTest, TheMainWindowItselfGoesFullScreenWhereTheSettingsDoNotAskForTheWindow) {
  const fs::path clip = m_folder / "clip.mkv";
  ASSERT_TRUE(MakeRedOverBlue(clip, 320, 240, "libx264 -preset ultrafast"));
  OpenPaused(clip);
  struct Case {
    const char* what;
    bool separateControls;
    int controlState;
    bool sameMonitor;
  } cases[] = {{"separate controls off", false, 19, false},
               {"no seek bar or tool bar shown", true, 16, false},
               {"the window's own monitor", true, 19, true}};
  LONG time = 5000;  // each case's click far from the last: no double click
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    time += 5000;
    m_app.m_pSettings->FullscreenSeparateControls = c.separateControls;
    m_app.m_pSettings->ControlState = c.controlState;
    if (c.sameMonitor) {
      // Moved there, the window takes the size its DPI change suggests: as
      // large to the eye as on the first monitor.
      m_frame->SetWindowPos(nullptr, kSecond.left + 50, 50, 640, 480, SWP_NOZORDER | SWP_NOACTIVATE);
      const int scaled = static_cast<int>(GetParam().dpi);
      EXPECT_EQ(Text(RECT{kSecond.left + 50, 50, kSecond.left + 50 + 640 * scaled / 96, 50 + 480 * scaled / 96}),
                WindowRect(m_frame->GetSafeHwnd()));
    }
    const std::string before = WindowRect(m_frame->GetSafeHwnd());
    Command(ID_VIEW_FULLSCREEN);
    EXPECT_TRUE(m_frame->m_fFullScreen);
    EXPECT_FALSE(m_frame->GetFullscreenWnd() && m_frame->GetFullscreenWnd()->GetSafeHwnd());
    EXPECT_EQ(Text(kSecond), WindowRect(m_frame->GetSafeHwnd()));
    // A press and a long move over the video: no drag of the window.
    const HWND view = m_frame->GetVideoView()->GetSafeHwnd();
    Mouse(view, WM_LBUTTONDOWN, {100, 100}, time);
    EXPECT_EQ(0, m_frame->VideoDragState());
    Mouse(view, WM_MOUSEMOVE, {600, 500}, time + 10);
    EXPECT_EQ(0, m_frame->VideoDragState());
    Mouse(view, WM_LBUTTONUP, {600, 500}, time + 20);
    EXPECT_EQ(Text(kSecond), WindowRect(m_frame->GetSafeHwnd()));
    Command(ID_VIEW_FULLSCREEN);
    EXPECT_FALSE(m_frame->m_fFullScreen);
    EXPECT_EQ(before, WindowRect(m_frame->GetSafeHwnd()));
  }
}

// With the cinema display a monitor of its own, full screen puts the video
// there whatever the controls, and the video area tells where it went.
TEST_P(FullscreenWndTest, TheCinemaDisplayShowsTheVideoAndTheVideoAreaSaysSo) {
  const fs::path clip = m_folder / "clip.mkv";
  ASSERT_TRUE(MakeRedOverBlue(clip, 320, 240, "libx264 -preset ultrafast"));
  OpenPaused(clip);
  m_app.m_pSettings->CinemaOutput = true;
  m_app.m_pSettings->CinemaMonitorID = m_app.m_pSettings->FullScreenMonitorDevice;
  m_app.m_pSettings->FullScreenMonitorDevice.Empty();
  m_app.m_pSettings->FullscreenSeparateControls = false;
  m_app.m_pSettings->ControlState = 0;
  ASSERT_TRUE(m_app.m_pSettings->IsCinemaDisplaySeparate());
  const HWND view = m_frame->GetVideoView()->GetSafeHwnd();
  // The notice: light grey text at the top centre of a black area.
  const auto notice = [&] {
    auto pixels = user::CaptureWindow(view, true);
    RECT client{};
    ::GetClientRect(view, &client);
    if (!pixels) return false;
    int text = 0;
    for (int y = 0; y < 40 && y < client.bottom; ++y)
      for (int x = 0; x < client.right; ++x) text += Near(pixels->Pixel(x, y), {220, 220, 220}, 40) ? 1 : 0;
    return text > 20 && Near(pixels->Pixel(client.right / 2, client.bottom - 4), {0, 0, 0}, 0) &&
           Near(pixels->Pixel(4, client.bottom / 2), {0, 0, 0}, 0);
  };

  Command(ID_VIEW_FULLSCREEN);
  EXPECT_TRUE(m_frame->IsCinemaActive());
  CFullscreenWnd* full = m_frame->GetFullscreenWnd();
  ASSERT_TRUE(full && full->GetSafeHwnd());
  EXPECT_EQ(Text(kSecond), WindowRect(full->GetSafeHwnd()));
  ASSERT_TRUE(PresenterReady());
  m_frame->Play();
  PlayToTheEnd();
  EXPECT_TRUE(ShowsThePicture(full->GetSafeHwnd())) << m_seen;
  m_frame->GetVideoView()->Invalidate();
  EXPECT_TRUE(PumpUntil(notice));
  Save(m_frame->GetSafeHwnd(), std::string("cinema-notice-") + GetParam().name + ".png");

  Command(ID_VIEW_FULLSCREEN);
  EXPECT_FALSE(m_frame->IsCinemaActive());
  EXPECT_FALSE(m_frame->m_fFullScreen);
  EXPECT_FALSE(full->GetSafeHwnd());
  m_frame->GetVideoView()->UpdateWindow();
  EXPECT_FALSE(notice());
}

// In the separate window the zoom mode and the vertical alignment place the
// picture: the 4:3 film in the 16:9 window over the second monitor, as its
// commands choose them; back in the main window it fits the view again.
TEST_P(FullscreenWndTest, TheZoomModeAndTheAlignmentPlaceThePictureThere) {
  const fs::path clip = m_folder / "clip.mkv";
  ASSERT_TRUE(MakeRedOverBlue(clip, 320, 240, "libx264 -preset ultrafast"));
  OpenPaused(clip);
  Command(ID_VIEW_FULLSCREEN);
  CFullscreenWnd* full = m_frame->GetFullscreenWnd();
  ASSERT_TRUE(full && full->GetSafeHwnd());
  const HWND separate = full->GetSafeHwnd();
  ASSERT_TRUE(PresenterReady());
  struct Row {
    const char* what;
    int mode;
    int align;
    RECT want;
  } rows[] = {{"half size", 0, 0, {560, 300, 720, 420}},
              {"normal size at the top", 1, 1, {480, 0, 800, 240}},
              {"normal size at the bottom", 1, 2, {480, 480, 800, 720}},
              {"double size", 2, 0, {320, 120, 960, 600}},
              {"stretched", 3, 0, {0, 0, 1280, 720}},
              {"touching from outside", 5, 1, {0, -120, 1280, 840}},
              {"touching from inside", 4, 0, {160, 0, 1120, 720}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    m_app.m_pSettings->VerticalAlignVideo = row.align;
    Command(ID_VIEW_VF_HALF + static_cast<UINT>(row.mode));
    EXPECT_EQ(row.mode, m_app.m_pSettings->DefaultVideoFrame);
    EXPECT_EQ(Text(row.want), Text(full->VideoRect()));
    // Drawn there: red in the upper half, blue in the lower, black beside.
    const RECT& r = row.want;
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2, h = r.bottom - r.top;
    std::vector<std::pair<POINT, Rgb>> probes = {{{cx, r.top + h / 4}, {255, 0, 0}},
                                                 {{cx, r.top + h * 3 / 4}, {0, 0, 255}}};
    if (r.left >= 4) probes.push_back({{r.left - 3, cy}, {0, 0, 0}});
    if (r.top >= 4) probes.push_back({{cx, r.top - 3}, {0, 0, 0}});
    if (r.bottom <= 716) probes.push_back({{cx, r.bottom + 2}, {0, 0, 0}});
    EXPECT_TRUE(PumpUntil([&] {
      auto pixels = user::CaptureWindow(separate, true);
      if (!pixels) return false;
      m_seen.clear();
      bool all = true;
      for (const auto& [at, want] : probes) {
        m_seen += Describe(pixels->Pixel(at.x, at.y)) + " ";
        all = all && Near(pixels->Pixel(at.x, at.y), want, want.r + want.b ? 40 : 0);
      }
      return all;
    })) << m_seen;
    if (row.mode == 1 && row.align == 1) Save(separate, std::string("fullscreen-top-") + GetParam().name + ".png");
  }
  // The last mode and alignment act in the separate window only.
  Command(ID_VIEW_VF_HALF + 1);
  Command(ID_VIEW_FULLSCREEN);
  ASSERT_FALSE(m_frame->m_fFullScreen);
  RECT view{};
  ::GetClientRect(m_frame->GetVideoView()->GetSafeHwnd(), &view);
  EXPECT_EQ(Text(mainwindow::FitVideoIntoArea(view, SIZE{320, 240}).rect),
            Text(m_frame->GetVideoView()->VideoRect()));
}

INSTANTIATE_TEST_SUITE_P(Renderers, FullscreenWndTest,
                         ::testing::Values(SecondMonitorCase{"VideoRenderer", 0, 96},
                                           SecondMonitorCase{"EvrCustomPresenter", 11, 96},
                                           SecondMonitorCase{"EvrCustomPresenterAt200Percent", 11, 192}),
                         [](const ::testing::TestParamInfo<SecondMonitorCase>& info) {
                           return std::string(info.param.name);
                         });

// An outside renderer's own exclusive full screen, as its control answers.
class FakeRendererFullscreen : public IRendererFullscreenControl {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IRendererFullscreenControl)) {
      *ppv = static_cast<IRendererFullscreenControl*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --m_refs;
    if (!left) delete this;
    return left;
  }
  STDMETHODIMP GetFullscreen(BOOL* on) override {
    *on = m_on;
    return S_OK;
  }
  STDMETHODIMP SetFullscreen(BOOL on) override {
    m_on = on;
    return S_OK;
  }
  BOOL m_on = FALSE;

 private:
  ULONG m_refs = 1;
};

// With such a renderer, Full Screen hands it the separate window and turns
// its full screen on, the picture showing there while the frame's own full
// screen waits; Full Screen again turns it off and brings the picture back.
using RendererFullscreenTest = FullscreenWndTest;

TEST_P(RendererFullscreenTest, TheRenderersOwnFullScreenRunsInTheSeparateWindow) {
  const fs::path clip = m_folder / "clip.mkv";
  ASSERT_TRUE(MakeRedOverBlue(clip, 320, 240, "libx264 -preset ultrafast"));
  OpenPaused(clip);
  ATL::CComPtr<FakeRendererFullscreen> renderer;
  renderer.Attach(new FakeRendererFullscreen);
  m_frame->m_rendererFullscreen = renderer.p;
  CAppSettings& settings = *m_app.m_pSettings;

  Command(ID_VIEW_FULLSCREEN);
  EXPECT_TRUE(renderer->m_on);
  CFullscreenWnd* separate = m_frame->GetFullscreenWnd();
  ASSERT_TRUE(separate && separate->GetSafeHwnd());
  EXPECT_TRUE(m_frame->IsRendererFullscreenOn());
  EXPECT_EQ(m_frame->GetCurrentVideoWindow(), separate);
  EXPECT_TRUE(ShowsThePicture(separate->GetSafeHwnd())) << m_seen;
  Save(separate->GetSafeHwnd(), std::string("renderer-fullscreen-") + GetParam().name + ".png");
  EXPECT_TRUE(settings.LastFullScreen);
  m_frame->ToggleFullscreen(true, false);
  EXPECT_FALSE(m_frame->m_fFullScreen) << "the frame's own full screen waits";

  Command(ID_VIEW_FULLSCREEN);
  EXPECT_FALSE(renderer->m_on);
  EXPECT_FALSE(m_frame->IsRendererFullscreenOn());
  EXPECT_FALSE(separate->GetSafeHwnd()) << "the window went";
  EXPECT_EQ(m_frame->GetCurrentVideoWindow(), m_frame->GetVideoView());
  EXPECT_TRUE(ShowsThePicture(m_frame->GetVideoView()->GetSafeHwnd())) << m_seen;
  EXPECT_FALSE(settings.LastFullScreen);
  m_frame->m_rendererFullscreen.Release();
}

INSTANTIATE_TEST_SUITE_P(Renderers, RendererFullscreenTest,
                         ::testing::Values(SecondMonitorCase{"EvrCustomPresenter", 11, 96},
                                           SecondMonitorCase{"EvrCustomPresenterAt200Percent", 11, 192}),
                         [](const ::testing::TestParamInfo<SecondMonitorCase>& info) {
                           return std::string(info.param.name);
                         });

// Started with /fullscreen and /d3dfs, the player's own presenter takes the
// screen in the Direct3D window over the full-screen monitor from the first
// picture on, the main window staying as it is; Full Screen gives the screen
// back to the video area and, with the Direct3D option on, takes it again;
// sound alone has the window go, and the next film brings it back.
class D3DFullscreenTest : public FullscreenWndTest {
 protected:
  // The presenter's wish, and what its device shows through: a swap chain
  // that is not windowed holds the screen (the sync renderer lends no device).
  bool Exclusive(bool* deviceWindowed) {
    ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = m_frame->GetPresenter();
    ATL::CComQIPtr<DSObjects::ID3DFullscreenControl> control = presenter.p;
    bool on = false;
    if (!control || FAILED(control->GetD3DFullscreen(&on))) return false;
    *deviceWindowed = true;
    ATL::CComQIPtr<IDirect3DDeviceManager9> manager = presenter.p;
    HANDLE handle = nullptr;
    if (manager && SUCCEEDED(manager->OpenDeviceHandle(&handle))) {
      ATL::CComPtr<IDirect3DDevice9> device;
      if (SUCCEEDED(manager->LockDevice(handle, &device, TRUE))) {
        ATL::CComPtr<IDirect3DSwapChain9> chain;
        D3DPRESENT_PARAMETERS parameters{};
        if (SUCCEEDED(device->GetSwapChain(0, &chain)) && SUCCEEDED(chain->GetPresentParameters(&parameters)))
          *deviceWindowed = parameters.Windowed != FALSE;
        manager->UnlockDevice(handle, FALSE);
      }
      manager->CloseDeviceHandle(handle);
    } else {
      *deviceWindowed = !on;
    }
    return on;
  }
  // The seek bar drawn into the picture shows under the pointer at the
  // window's bottom, and a press on its slider seeks there.
  void SeekWithTheBarInThePicture(COSD& shown) {
    COSD* osd = &shown;
    const HWND separate = m_frame->GetFullscreenWnd()->GetSafeHwnd();
    const CRect bar = osd->SeekBarRect();
    ASSERT_FALSE(bar.IsRectEmpty());
    EXPECT_FALSE(osd->IsSeekBarVisible());
    ASSERT_TRUE(PumpUntil([&] {
      LONGLONG end = 0;
      return m_frame->m_pMS && SUCCEEDED(m_frame->m_pMS->GetDuration(&end)) && end > 0 && osd->SeekRangeEnd() == end;
    })) << "the position timer hands the OSD the film's length";
    const CRect slider = osd->SliderRect();
    const CPoint onBar(slider.left + slider.Width() * 3 / 4, slider.CenterPoint().y);
    ::SetCursorPos(kSecond.left + onBar.x, kSecond.top + onBar.y);
    Mouse(separate, WM_MOUSEMOVE, onBar, 20000);
    EXPECT_TRUE(osd->IsSeekBarVisible());
    PresenterReady();
    Save(separate, std::string("d3d-osd-seekbar-") + GetParam().name + ".png");
    Mouse(separate, WM_LBUTTONDOWN, onBar, 20010);
    Mouse(separate, WM_LBUTTONUP, onBar, 20020);
    EXPECT_TRUE(PumpUntil([&] {
      LONGLONG now = 0;
      return SUCCEEDED(m_frame->m_pMS->GetCurrentPosition(&now)) && now > 12'000'000 && now < 17'000'000;
    })) << "seeked three quarters into the two seconds";
    EXPECT_TRUE(m_frame->GetFullscreenWnd() && m_frame->GetFullscreenWnd()->GetSafeHwnd()) << "a press there is no click";
    const CPoint above(onBar.x, bar.top - 40);
    Mouse(separate, WM_MOUSEMOVE, above, 20100);
    EXPECT_FALSE(osd->IsSeekBarVisible()) << "gone when the pointer leaves it";
  }
  // Whether the command shows a dialog: one that comes up is cancelled.
  bool DialogShownBy(UINT command) {
    s_dialogShown = false;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 10, &CancelDialogs);
    Command(command);
    ::KillTimer(nullptr, timer);
    return s_dialogShown;
  }
  static void CALLBACK CancelDialogs(HWND, UINT, UINT_PTR, DWORD) {
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM) -> BOOL {
          wchar_t name[16] = {};
          ::GetClassNameW(window, name, 16);
          if (std::wstring(name) == L"#32770" && ::IsWindowVisible(window)) {
            s_dialogShown = true;
            ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
          }
          return TRUE;
        },
        0);
  }
  static inline bool s_dialogShown = false;
  void Reopen(const fs::path& file) {
    m_playlist->Clear();
    m_app.m_pSettings->commandLineFlags |= CLF_OPEN;
    OpenPaused(file);
  }
  // The Direct3D window over the second monitor with the presenter holding
  // the screen and the picture drawn there.
  void ExpectTheScreenTaken(const char* when) {
    SCOPED_TRACE(when);
    CFullscreenWnd* full = m_frame->GetFullscreenWnd();
    ASSERT_TRUE(full && full->GetSafeHwnd());
    EXPECT_TRUE(full->IsD3DFullscreen());
    EXPECT_TRUE(m_frame->IsD3DFullscreenActive());
    EXPECT_EQ(Text(kSecond), WindowRect(full->GetSafeHwnd()));
    EXPECT_EQ(static_cast<CWnd*>(full), m_frame->GetCurrentVideoWindow());
    EXPECT_FALSE(m_frame->m_fFullScreen) << "the main window stays as it is";
    ASSERT_TRUE(PresenterReady());
    bool windowed = true;
    EXPECT_TRUE(Exclusive(&windowed));
    EXPECT_FALSE(windowed);
    EXPECT_TRUE(ShowsThePicture(full->GetSafeHwnd())) << m_seen;
  }
  void ExpectTheScreenGivenBack(const char* when) {
    SCOPED_TRACE(when);
    EXPECT_FALSE(m_frame->IsD3DFullscreenActive());
    EXPECT_FALSE(m_frame->GetFullscreenWnd() && m_frame->GetFullscreenWnd()->GetSafeHwnd());
    EXPECT_EQ(m_frame->GetVideoView(), m_frame->GetCurrentVideoWindow());
    ASSERT_TRUE(PresenterReady());
    bool windowed = false;
    EXPECT_FALSE(Exclusive(&windowed));
    EXPECT_TRUE(windowed);
    EXPECT_TRUE(ShowsThePicture(m_frame->GetVideoView()->GetSafeHwnd())) << m_seen;
  }
};

TEST_P(D3DFullscreenTest, ThePresentersExclusiveScreenFromStartUpAndTheFullScreenCommand) {
  const fs::path clip = m_folder / "clip.mkv";
  // Every frame a key frame: the seek bar's seek lands where it was asked.
  ASSERT_TRUE(MakeRedOverBlue(clip, 320, 240, "libx264 -preset ultrafast -g 1"));
  m_app.m_pSettings->ShowOSD = true;
  const fs::path tone = m_folder / "tone.wav";
  ASSERT_TRUE(MakeWithFfmpeg("-f lavfi -i sine=f=440:d=1:sample_rate=48000", tone));
  CAppSettings& settings = *m_app.m_pSettings;
  settings.commandLineFlags |= CLF_FULLSCREEN | CLF_D3DFULLSCREEN;
  settings.commandLineFiles = {CString(clip.wstring().c_str())};
  m_frame->ApplyStartupFullscreen();
  EXPECT_FALSE(settings.commandLineFlags & CLF_FULLSCREEN) << "taken by the start-up";
  EXPECT_FALSE(m_frame->GetFullscreenWnd() && m_frame->GetFullscreenWnd()->GetSafeHwnd()) << "made by the open";
  OpenPaused(clip);
  ExpectTheScreenTaken("opened after /d3dfs");
  Save(m_frame->GetFullscreenWnd()->GetSafeHwnd(), std::string("d3d-fullscreen-") + GetParam().name + ".png");

  // The messages go into the picture, and the seek bar with them.
  COSD* osd = m_frame->GetOsd();
  ASSERT_NE(osd, nullptr);
  // The sync renderer lends no mixer bitmap: its messages keep a window of
  // their own, over the Direct3D window where the picture is, and its picture
  // has no seek bar.
  EXPECT_EQ(GetParam().renderer == 13 ? COSD::kWindow : COSD::kMixerBitmap, osd->GetMode());
  if (GetParam().renderer != 13) SeekWithTheBarInThePicture(*osd);
  if (GetParam().renderer == 13) {
    const HWND separate = m_frame->GetFullscreenWnd()->GetSafeHwnd();
    EXPECT_EQ(::GetParent(osd->GetSafeHwnd()), separate);
    osd->DisplayMessage(COSD::kTopLeft, L"Over the picture", 5000);
    EXPECT_TRUE(::IsWindowVisible(osd->GetSafeHwnd()));
    CRect message, screen;
    ::GetWindowRect(osd->GetSafeHwnd(), &message);
    ::GetWindowRect(separate, &screen);
    EXPECT_FALSE(message.IsRectEmpty());
    EXPECT_EQ(message, message & screen) << "the message lies on the Direct3D window";
    Save(separate, std::string("d3d-osd-window-") + GetParam().name + ".png");
  }

  // Open File/URL waits for the screen to be given back: its dialog could
  // not be seen over it (one shown would be cancelled at once and noted).
  EXPECT_FALSE(DialogShownBy(ID_FILE_OPENMEDIA));

  Command(ID_VIEW_FULLSCREEN);
  ExpectTheScreenGivenBack("after Full Screen");
  EXPECT_FALSE(settings.LastFullScreen);
  EXPECT_EQ(::GetParent(osd->GetSafeHwnd()), m_frame->GetVideoView()->GetSafeHwnd()) << "back over the view";

  // Without /d3dfs the option asks for it.
  settings.commandLineFlags &= ~static_cast<ULONGLONG>(CLF_D3DFULLSCREEN);
  settings.D3DFullScreen = true;
  Command(ID_VIEW_FULLSCREEN);
  ExpectTheScreenTaken("after Full Screen with the option on");
  EXPECT_TRUE(settings.LastFullScreen);

  // The next media opens in it; sound alone has nothing to show there.
  Reopen(tone);
  EXPECT_TRUE(m_frame->m_fAudioOnly);
  EXPECT_FALSE(m_frame->IsD3DFullscreenActive());
  EXPECT_EQ(m_frame->GetVideoView(), m_frame->GetCurrentVideoWindow());
  Reopen(clip);
  ExpectTheScreenTaken("the film after the sound");

  // Escape gives the screen back too.
  MSG escape{m_frame->GetSafeHwnd(), WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
  EXPECT_TRUE(m_frame->PreTranslateMessage(&escape));
  RunPosted();
  ExpectTheScreenGivenBack("after Escape");
  EXPECT_EQ(std::string::npos, BoxesShown().find("rror")) << BoxesShown();
}

INSTANTIATE_TEST_SUITE_P(Presenters, D3DFullscreenTest,
                         ::testing::Values(SecondMonitorCase{"EvrCustomPresenter", 11, 96},
                                           SecondMonitorCase{"SyncRendererAt200Percent", 13, 192}),
                         [](const ::testing::TestParamInfo<SecondMonitorCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
