// The Direct3D 9 presenter on a headless window: frames handed to its video
// surface reach the window where the video rectangle says, through both
// rendering paths; the current frame as a DIB; resets asked for once; the
// mixer bitmap's checks; desktop composition given back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>
#include <vector>

#include "platform/dwm/dwmapi.h"
#include "platform/gdi/surface.h"
#include "platform/gdi/wingdi.h"
#include "platform/mfc/afxwin.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/winuser.h"
#include "subtitles/subpic/SubPicImpl.h"
#include "subtitles/subpic/tests/SubtitleOverVideo.h"
#include "video/d3d9/DX9AllocatorPresenter.h"
#include "video/d3d9/PresenterSettings.h"
#include "video/tests/VideoTestSupport.h"

using namespace DSObjects;

namespace {

std::vector<bool> g_compositionCalls;

// One subtitle from 0 to 10 s: an opaque white box over (16, 12)-(32, 24)
// of the subpicture, a half-transparent black one over (40, 12)-(56, 24).
class BoxProvider : public CSubPicProviderImpl {
 public:
  BoxProvider() : CSubPicProviderImpl(&m_lock) {}
  STDMETHODIMP_(POSITION) GetStartPosition(REFERENCE_TIME rt, double) override {
    return rt < 100000000 ? reinterpret_cast<POSITION>(1) : nullptr;
  }
  STDMETHODIMP_(POSITION) GetNext(POSITION) override { return nullptr; }
  STDMETHODIMP_(REFERENCE_TIME) GetStart(POSITION, double) override { return 0; }
  STDMETHODIMP_(REFERENCE_TIME) GetStop(POSITION, double) override { return 100000000; }
  STDMETHODIMP_(bool) IsAnimated(POSITION) override { return false; }
  STDMETHODIMP Render(SubPicDesc& spd, REFERENCE_TIME, double, RECT& bbox) override {
    for (int y = 12; y < 24 && y < spd.h; ++y) {
      auto* row = reinterpret_cast<DWORD*>(spd.bits + y * spd.pitch);
      for (int x = 16; x < 32 && x < spd.w; ++x) row[x] = 0x00FFFFFFu;
      for (int x = 40; x < 56 && x < spd.w; ++x) row[x] = 0x80000000u;
    }
    bbox = RECT{16, 12, 56, 24};
    return S_OK;
  }

 private:
  CCritSec m_lock;
};

class TestPresenter : public CDX9AllocatorPresenter {
 public:
  TestPresenter(HWND window, HRESULT& hr, CString& error, bool evr = false)
      : CDX9AllocatorPresenter(window, false, hr, evr, error) {}
  void SetVideo(SIZE size, SIZE aspect) {
    m_nativeVideoSize = size;
    m_aspectRatio = aspect;
  }
  // Fills the current video surface: the left half `left`, the right half `right`.
  HRESULT Fill(D3DCOLOR left, D3DCOLOR right) {
    IDirect3DSurface9* surface = m_pVideoSurface[m_nCurSurface];
    if (!surface) return E_FAIL;
    const RECT l{0, 0, m_nativeVideoSize.cx / 2, m_nativeVideoSize.cy};
    const RECT r{m_nativeVideoSize.cx / 2, 0, m_nativeVideoSize.cx, m_nativeVideoSize.cy};
    HRESULT hr = m_pD3DDev->ColorFill(surface, &l, left);
    if (SUCCEEDED(hr)) hr = m_pD3DDev->ColorFill(surface, &r, right);
    return hr;
  }
  // Fills the current video surface by quarters: top left, top right,
  // bottom left, bottom right.
  HRESULT FillQuarters(const D3DCOLOR (&colours)[4]) {
    IDirect3DSurface9* surface = m_pVideoSurface[m_nCurSurface];
    if (!surface) return E_FAIL;
    const LONG w = m_nativeVideoSize.cx, h = m_nativeVideoSize.cy;
    const RECT quarters[4] = {{0, 0, w / 2, h / 2}, {w / 2, 0, w, h / 2}, {0, h / 2, w / 2, h}, {w / 2, h / 2, w, h}};
    HRESULT hr = S_OK;
    for (int i = 0; i < 4 && SUCCEEDED(hr); ++i) hr = m_pD3DDev->ColorFill(surface, &quarters[i], colours[i]);
    return hr;
  }
  void SetFrameTime(LONGLONG time) { m_rtTimePerFrame = time; }
  double AverageFps() const { return m_fAvrFps; }
  double JitterDeviation() const { return m_fJitterStdDev; }
  int RenderingPath() const { return m_RenderingPath; }
  bool PendingReset() const { return m_bPendingResetDevice; }
  bool FullscreenChanged() const { return m_FullscreenChanged; }
  AlphaBitmapRecord& Bitmap() { return m_VMR9AlphaBitmap; }
  size_t BitmapBytes() const { return m_VMR9AlphaBitmapData.size(); }
};

HWND MakeWindow(int width, int height) {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"QmvPresenterTest";
    return RegisterClassExW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowExW(0, L"QmvPresenterTest", L"", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                         nullptr, nullptr);
}

class AllocatorPresenterTest : public ::testing::Test {
 protected:
  // Without D3DX (the platform has none yet) the engine builds no shaders,
  // which keeps these tests to the presenter's own work.
  void SetUp() override {
    m_window = MakeWindow(64, 48);
    ASSERT_NE(m_window, nullptr);
    m_main = MakeWindow(8, 8);
    m_mainWnd.Attach(m_main);
    m_app.App().m_pMainWnd = &m_mainWnd;
  }
  void TearDown() override {
    Release();
    m_app.App().m_pMainWnd = nullptr;
    m_mainWnd.Detach();
    DestroyWindow(m_main);
    DestroyWindow(m_window);
  }
  HRESULT Create(bool evr = false) {
    HRESULT hr = E_FAIL;
    m_error.Empty();
    m_presenter = new TestPresenter(m_window, hr, m_error, evr);
    m_presenter->NonDelegatingAddRef();
    return hr;
  }
  void Release() {
    if (m_presenter) m_presenter->NonDelegatingRelease();
    m_presenter = nullptr;
  }
  // Reset requests posted to the main window since the last call.
  int ResetRequests() {
    int count = 0;
    MSG msg;
    while (PeekMessageW(&msg, m_main, WM_APP + 2, WM_APP + 2, PM_REMOVE)) ++count;
    return count;
  }
  uint32_t WindowPixel(int x, int y) {
    auto pixels = qmv::platform::user::CaptureWindow(m_window, true);
    if (!pixels) return 0xDEADBEEF;
    return pixels->Row(y)[x] & 0xFFFFFF;
  }

  video_test::AppWithSettings m_app;
  HWND m_window = nullptr;
  HWND m_main = nullptr;
  CWnd m_mainWnd;
  CString m_error;
  TestPresenter* m_presenter = nullptr;
};

// Surface usage "APSurfaceUsage" and the rendering path it gives.
struct SurfaceCase {
  int surfaceUsage;
  int path;
};
class AllocatorPresenterPathTest : public AllocatorPresenterTest, public ::testing::WithParamInterface<SurfaceCase> {};

TEST_P(AllocatorPresenterPathTest, FramesReachTheWindowInTheVideoRectangle) {
  const SurfaceCase c = GetParam();
  m_app.Settings().APSurfaceUsage = c.surfaceUsage;
  m_app.Settings().DX9Resizer = 1;
  ASSERT_EQ(Create(), S_OK) << m_error.GetString();
  m_presenter->SetVideo(SIZE{16, 12}, SIZE{4, 3});
  ASSERT_EQ(m_presenter->AllocSurfaces(), S_OK);
  EXPECT_EQ(m_presenter->RenderingPath(), c.path);
  ASSERT_EQ(m_presenter->Fill(D3DCOLOR_XRGB(255, 0, 0), D3DCOLOR_XRGB(0, 0, 255)), S_OK);
  m_presenter->SetPosition(CRect(0, 0, 64, 48), CRect(8, 6, 56, 42));
  ASSERT_TRUE(m_presenter->Paint(true));
  EXPECT_EQ(WindowPixel(2, 2), 0x000000u) << "border";
  EXPECT_EQ(WindowPixel(60, 45), 0x000000u);
  EXPECT_EQ(WindowPixel(12, 20), 0xFF0000u) << "left half";
  EXPECT_EQ(WindowPixel(50, 30), 0x0000FFu) << "right half";
}

INSTANTIATE_TEST_SUITE_P(SurfaceUsage, AllocatorPresenterPathTest,
                         ::testing::Values(SurfaceCase{2, 1}, SurfaceCase{0, 0}, SurfaceCase{1, 0}),
                         [](const ::testing::TestParamInfo<SurfaceCase>& info) {
                           return "Usage" + std::to_string(info.param.surfaceUsage);
                         });

// The picture in four colours (top left, top right, bottom left, bottom
// right) turned and flipped: which colour lands in each quarter of the video
// rectangle on screen.
constexpr D3DCOLOR kQuarterColours[4] = {D3DCOLOR_XRGB(255, 0, 0), D3DCOLOR_XRGB(0, 255, 0), D3DCOLOR_XRGB(0, 0, 255),
                                         D3DCOLOR_XRGB(255, 255, 255)};
struct TurnCase {
  const char* name;
  float quarterTurn;  // the default angle about z, radians
  float x, y;         // the video angle: flips
  int seen[4];        // the picture's quarter shown top left, top right, bottom left, bottom right
};
constexpr float kPi = 3.1415927f;
const TurnCase kTurns[] = {
    {"None", 0, 0, 0, {0, 1, 2, 3}},
    {"QuarterTurnCounterClockwise", kPi / 2, 0, 0, {1, 3, 0, 2}},
    {"HalfTurn", kPi, 0, 0, {3, 2, 1, 0}},
    {"QuarterTurnClockwise", 3 * kPi / 2, 0, 0, {2, 0, 3, 1}},
    {"Mirrored", 0, 0, kPi, {1, 0, 3, 2}},
    {"UpsideDown", 0, kPi, 0, {2, 3, 0, 1}},
    {"BothFlipsAreAHalfTurn", 0, kPi, kPi, {3, 2, 1, 0}},
    {"QuarterTurnThenMirrored", kPi / 2, 0, kPi, {3, 1, 2, 0}},
};

// Each turn with each surface usage: the texture the engine draws (2) and
// the plain surface and 2D texture stretched onto the back buffer (0, 1),
// which are drawn through a texture copy when turned.
class AllocatorPresenterTurnTest : public AllocatorPresenterTest,
                                   public ::testing::WithParamInterface<std::tuple<TurnCase, int>> {
 protected:
  // The colour at the middle of each quarter of `rect`.
  std::vector<uint32_t> Quarters(const CRect& rect) {
    std::vector<uint32_t> seen;
    for (int row = 0; row < 2; ++row)
      for (int column = 0; column < 2; ++column)
        seen.push_back(
            WindowPixel(rect.left + rect.Width() * (1 + 2 * column) / 4, rect.top + rect.Height() * (1 + 2 * row) / 4));
    return seen;
  }
};

TEST_P(AllocatorPresenterTurnTest, TheTurnedPictureFillsTheVideoRectangleTheTurnedSizeGives) {
  const TurnCase c = std::get<0>(GetParam());
  m_app.Settings().APSurfaceUsage = std::get<1>(GetParam());
  m_app.Settings().DX9Resizer = 1;
  ASSERT_EQ(Create(), S_OK) << m_error.GetString();
  m_presenter->SetVideo(SIZE{16, 12}, SIZE{4, 3});
  ASSERT_EQ(m_presenter->AllocSurfaces(), S_OK);
  ASSERT_EQ(m_presenter->FillQuarters(kQuarterColours), S_OK);
  m_presenter->SetPosition(CRect(0, 0, 64, 48), CRect(8, 6, 56, 42));
  ASSERT_TRUE(m_presenter->Paint(true));
  m_presenter->SetDefaultVideoAngle(0, 0, c.quarterTurn);
  m_presenter->SetVideoAngle(c.x, c.y, 0);
  // A quarter turn swaps the size the window lays the video out by.
  const SIZE size = m_presenter->GetVideoSize(true);
  const bool quarter = c.quarterTurn == kPi / 2 || c.quarterTurn == 3 * kPi / 2;
  EXPECT_EQ(size.cx, quarter ? 12 : 16);
  EXPECT_EQ(size.cy, quarter ? 16 : 12);
  const CRect video = quarter ? CRect(14, 0, 50, 48) : CRect(8, 6, 56, 42);
  // Turning repaints by itself; so does the new rectangle.
  m_presenter->SetPosition(CRect(0, 0, 64, 48), video);
  const std::vector<uint32_t> seen = Quarters(video);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(seen[i], kQuarterColours[c.seen[i]] & 0xFFFFFF) << "quarter " << i << std::hex << " " << seen[i];
  // Nothing spills out of the rectangle.
  EXPECT_EQ(WindowPixel(video.left - 2, video.CenterPoint().y), 0u);
  EXPECT_EQ(WindowPixel(video.right + 1, video.CenterPoint().y), 0u);
  if (video.top > 0) EXPECT_EQ(WindowPixel(video.CenterPoint().x, video.top - 2), 0u);
}

INSTANTIATE_TEST_SUITE_P(Turns, AllocatorPresenterTurnTest,
                         ::testing::Combine(::testing::ValuesIn(kTurns), ::testing::Values(2, 0, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<TurnCase, int>>& info) {
                           return std::string(std::get<0>(info.param).name) + "Usage" +
                                  std::to_string(std::get<1>(info.param));
                         });

TEST_F(AllocatorPresenterTest, AQuarterTurnGivenBeforeTheVideoSizeKeepsThePictureInItsRectangle) {
  m_app.Settings().DX9Resizer = 1;
  ASSERT_EQ(Create(), S_OK) << m_error.GetString();
  // The file's rotation is known before the first frame tells the size.
  m_presenter->SetDefaultVideoAngle(0, 0, kPi / 2);
  m_presenter->SetVideo(SIZE{16, 12}, SIZE{4, 3});
  ASSERT_EQ(m_presenter->AllocSurfaces(), S_OK);
  ASSERT_EQ(m_presenter->FillQuarters(kQuarterColours), S_OK);
  const CRect video(14, 0, 50, 48);
  m_presenter->SetPosition(CRect(0, 0, 64, 48), video);
  ASSERT_TRUE(m_presenter->Paint(true));
  EXPECT_EQ(WindowPixel(10, 24), 0u) << "left of the rectangle";
  EXPECT_EQ(WindowPixel(53, 24), 0u) << "right of it";
  EXPECT_EQ(WindowPixel(20, 4), kQuarterColours[1] & 0xFFFFFF) << "its top left shows the picture's top right";
  EXPECT_EQ(WindowPixel(44, 44), kQuarterColours[2] & 0xFFFFFF);
  // A new shape of the video (another aspect) is followed as well.
  m_presenter->SetVideo(SIZE{16, 12}, SIZE{16, 9});
  const CRect wider(11, 0, 38, 48);  // 9:16 in 48 rows
  m_presenter->SetPosition(CRect(0, 0, 64, 48), wider);
  EXPECT_EQ(WindowPixel(9, 24), 0u);
  EXPECT_EQ(WindowPixel(40, 24), 0u);
  EXPECT_EQ(WindowPixel(14, 4), kQuarterColours[1] & 0xFFFFFF);
  EXPECT_EQ(WindowPixel(35, 44), kQuarterColours[2] & 0xFFFFFF);
}

TEST_F(AllocatorPresenterTest, TheFirstPaintsGiveTheirOwnFrameRateNotOneDilutedByTheEmptyRing) {
  ASSERT_EQ(Create(), S_OK) << m_error.GetString();
  m_presenter->SetFrameTime(400000);
  LONGLONG now = 100000000;  // the first paint only starts an interval
  m_presenter->CalculateJitter(now);
  for (int i = 0; i < 20; ++i) m_presenter->CalculateJitter(now += 400000);
  EXPECT_DOUBLE_EQ(25.0, m_presenter->AverageFps()) << "20 paints 40 ms apart";
  EXPECT_DOUBLE_EQ(0.0, m_presenter->JitterDeviation());
  // One paint 10 ms late moves the figures by that one interval only.
  m_presenter->CalculateJitter(now += 500000);
  EXPECT_NEAR(10000000.0 / ((20 * 400000.0 + 500000) / 21), m_presenter->AverageFps(), 1e-9);
}

TEST_F(AllocatorPresenterTest, SubtitlesAreBlendedOverTheVideo) {
  ASSERT_EQ(Create(), S_OK) << m_error.GetString();
  m_presenter->SetVideo(SIZE{16, 12}, SIZE{4, 3});
  ASSERT_EQ(m_presenter->AllocSurfaces(), S_OK);
  ASSERT_EQ(m_presenter->Fill(D3DCOLOR_XRGB(0, 0, 200), D3DCOLOR_XRGB(0, 0, 200)), S_OK);
  m_presenter->SetPosition(CRect(0, 0, 64, 48), CRect(0, 0, 64, 48));
  CComPtr<ISubPicProvider> provider = new BoxProvider();
  m_presenter->SetSubPicProvider(provider);
  m_presenter->SetTime(10000000);
  ASSERT_TRUE(m_presenter->Paint(true));
  EXPECT_EQ(WindowPixel(20, 16), 0xFFFFFFu) << "opaque subtitle";
  const uint32_t half = WindowPixel(48, 16);
  EXPECT_NEAR(static_cast<int>(half & 0xFF), 100, 2) << std::hex << half;  // half of the video's blue
  EXPECT_EQ(WindowPixel(8, 40), 0x0000C8u) << "video without subtitle";
  // After its end nothing is drawn.
  m_presenter->SetTime(200000000);
  ASSERT_TRUE(m_presenter->Paint(true));
  EXPECT_EQ(WindowPixel(20, 16), 0x0000C8u);
}

TEST_F(AllocatorPresenterTest, NothingIsPaintedWithoutAFrameOrAWindowRectangle) {
  ASSERT_EQ(Create(), S_OK) << m_error.GetString();
  m_presenter->SetPosition(CRect(0, 0, 64, 48), CRect(0, 0, 64, 48));
  EXPECT_FALSE(m_presenter->Paint(true));  // no video size, no surface
  m_presenter->SetVideo(SIZE{16, 12}, SIZE{4, 3});
  ASSERT_EQ(m_presenter->AllocSurfaces(), S_OK);
  m_presenter->SetPosition(CRect(0, 0, 0, 0), CRect(0, 0, 0, 0));
  EXPECT_FALSE(m_presenter->Paint(true));
}

TEST_F(AllocatorPresenterTest, TheCurrentFrameComesOutAsABottomUpDib) {
  ASSERT_EQ(Create(), S_OK) << m_error.GetString();
  m_presenter->SetVideo(SIZE{16, 12}, SIZE{4, 3});
  ASSERT_EQ(m_presenter->AllocSurfaces(), S_OK);
  ASSERT_EQ(m_presenter->Fill(D3DCOLOR_XRGB(255, 0, 0), D3DCOLOR_XRGB(0, 0, 255)), S_OK);
  DWORD size = 0;
  EXPECT_EQ(m_presenter->GetDIB(nullptr, nullptr), E_POINTER);
  ASSERT_EQ(m_presenter->GetDIB(nullptr, &size), S_OK);
  ASSERT_EQ(size, 16u * 12u * 4u + 40u);
  std::vector<BYTE> dib(size);
  DWORD shortSize = size - 1;
  EXPECT_EQ(m_presenter->GetDIB(dib.data(), &shortSize), E_OUTOFMEMORY);
  ASSERT_EQ(m_presenter->GetDIB(dib.data(), &size), S_OK);
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
  EXPECT_EQ(header->biWidth, 16);
  EXPECT_EQ(header->biHeight, 12);
  EXPECT_EQ(header->biBitCount, 32);
  const auto* pixels = reinterpret_cast<const uint32_t*>(dib.data() + 40);
  EXPECT_EQ(pixels[0] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(pixels[15] & 0xFFFFFF, 0x0000FFu);

  // A 720 x 576 frame shown at 16:9 comes out 1024 x 576.
  m_presenter->SetVideo(SIZE{720, 576}, SIZE{16, 9});
  ASSERT_EQ(m_presenter->AllocSurfaces(), S_OK);
  ASSERT_EQ(m_presenter->Fill(D3DCOLOR_XRGB(255, 0, 0), D3DCOLOR_XRGB(0, 0, 255)), S_OK);
  ASSERT_EQ(m_presenter->GetDIB(nullptr, &size), S_OK);
  EXPECT_EQ(size, 1024u * 576u * 4u + 40u);
  dib.assign(size, 0);
  ASSERT_EQ(m_presenter->GetDIB(dib.data(), &size), S_OK);
  EXPECT_EQ(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data())->biWidth, 1024);
  const auto* wide = reinterpret_cast<const uint32_t*>(dib.data() + 40);
  EXPECT_EQ(wide[100] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(wide[900] & 0xFFFFFF, 0x0000FFu);
}

TEST_F(AllocatorPresenterTest, AResetIsAskedForOnceUntilItIsDone) {
  ASSERT_EQ(Create(), S_OK) << m_error.GetString();
  m_presenter->SetVideo(SIZE{16, 12}, SIZE{4, 3});
  ASSERT_EQ(m_presenter->AllocSurfaces(), S_OK);
  m_presenter->SetPosition(CRect(0, 0, 64, 48), CRect(0, 0, 64, 48));
  ASSERT_TRUE(m_presenter->Paint(true));
  EXPECT_EQ(ResetRequests(), 0);

  EXPECT_TRUE(m_presenter->DisplayChange());
  EXPECT_FALSE(m_presenter->Paint(true));
  EXPECT_FALSE(m_presenter->Paint(true));
  EXPECT_EQ(ResetRequests(), 1);
  ASSERT_TRUE(m_presenter->ResetDevice());
  EXPECT_FALSE(m_presenter->PendingReset());
  ASSERT_EQ(m_presenter->Fill(D3DCOLOR_XRGB(0, 255, 0), D3DCOLOR_XRGB(0, 255, 0)), S_OK);
  EXPECT_TRUE(m_presenter->Paint(true));
  EXPECT_EQ(WindowPixel(30, 20), 0x00FF00u);
  EXPECT_EQ(ResetRequests(), 0);

  // A changed v-sync setting while playing asks for one reset.
  m_app.Settings().m_rendererSettings.VMRAlternateVSync = true;
  EXPECT_TRUE(m_presenter->Paint(true));
  EXPECT_FALSE(m_presenter->Paint(true));
  EXPECT_EQ(ResetRequests(), 1);
  ASSERT_TRUE(m_presenter->ResetDevice());
  EXPECT_TRUE(m_presenter->Paint(true));
  EXPECT_EQ(ResetRequests(), 0);
}

TEST_F(AllocatorPresenterTest, FullScreenSwitchIsRecordedForTheNextDevice) {
  ASSERT_EQ(Create(), S_OK) << m_error.GetString();
  bool fullscreen = true;
  EXPECT_EQ(m_presenter->GetD3DFullscreen(nullptr), E_POINTER);
  ASSERT_EQ(m_presenter->GetD3DFullscreen(&fullscreen), S_OK);
  EXPECT_FALSE(fullscreen);
  ASSERT_EQ(m_presenter->SetD3DFullscreen(false), S_OK);
  EXPECT_FALSE(m_presenter->FullscreenChanged());
  ASSERT_EQ(m_presenter->SetD3DFullscreen(true), S_OK);
  EXPECT_TRUE(m_presenter->FullscreenChanged());
  ASSERT_EQ(m_presenter->GetD3DFullscreen(&fullscreen), S_OK);
  EXPECT_TRUE(fullscreen);
}

TEST_F(AllocatorPresenterTest, TheMixerBitmapMustBeA32BitDibSection) {
  ASSERT_EQ(Create(), S_OK) << m_error.GetString();
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // A device bitmap has no bits to copy: refused instead of read.
  HBITMAP device = CreateCompatibleBitmap(screen, 8, 8);
  HGDIOBJ old = SelectObject(dc, device);
  {
    CAutoLock lock(&m_presenter->m_VMR9AlphaBitmapLock);
    m_presenter->Bitmap().hdc = dc;
    m_presenter->Bitmap().dwFlags = kAlphaBitmapRebuild;
    EXPECT_EQ(m_presenter->UpdateAlphaBitmap(), E_INVALIDARG);
    EXPECT_EQ(m_presenter->BitmapBytes(), 0u);
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 8;
  info.bmiHeader.biHeight = 6;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(section, nullptr);
  SelectObject(dc, section);
  {
    CAutoLock lock(&m_presenter->m_VMR9AlphaBitmapLock);
    EXPECT_EQ(m_presenter->UpdateAlphaBitmap(), S_OK);
    EXPECT_EQ(m_presenter->BitmapBytes(), 8u * 6u * 4u);
    m_presenter->Bitmap().dwFlags = VMRBITMAP_DISABLE;
    EXPECT_EQ(m_presenter->UpdateAlphaBitmap(), S_OK);
    EXPECT_EQ(m_presenter->BitmapBytes(), 0u);
  }
  SelectObject(dc, old);
  DeleteObject(section);
  DeleteObject(device);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

TEST_F(AllocatorPresenterTest, DesktopCompositionComesBackWhenThePresenterGoesOrFails) {
  m_app.Settings().m_rendererSettings.VMRDisableDesktopComposition = true;
  std::vector<bool>& calls = g_compositionCalls;
  SetCompositionObserver([](bool enabled) { g_compositionCalls.push_back(enabled); });
  ASSERT_EQ(Create(), S_OK) << m_error.GetString();
  EXPECT_EQ(calls, std::vector<bool>{false});
  Release();
  EXPECT_EQ(calls, (std::vector<bool>{false, true}));

  // A presenter that cannot start (no Direct3D device here) gives it back
  // at once, before it is released, and only once.
  calls.clear();
  setenv("QMV_VULKAN_DEVICE", "no such device", 1);
  EXPECT_TRUE(FAILED(Create()));
  unsetenv("QMV_VULKAN_DEVICE");
  EXPECT_NE(m_error.Find(L"Failed to create D3D9\n"), -1) << m_error.GetString();
  EXPECT_EQ(calls, (std::vector<bool>{false, true}));
  Release();
  EXPECT_EQ(calls, (std::vector<bool>{false, true}));

  // Without the setting it is never touched.
  m_app.Settings().m_rendererSettings.VMRDisableDesktopComposition = false;
  calls.clear();
  ASSERT_EQ(Create(), S_OK);
  Release();
  EXPECT_TRUE(calls.empty());
  SetCompositionObserver(nullptr);
}

TEST(SubtitleTextureLimitTest, TheSettingsSizeHoldsOnlyWhenItIsLargeEnoughAndFitsTheLargestMonitor) {
  struct Case {
    int x, y;
    SIZE monitor, expected;
  };
  const Case cases[] = {
      {1920, 1080, {3840, 2160}, {1920, 1080}},  // smaller than the monitor
      {4096, 2160, {1920, 1080}, {1920, 1080}},  // larger than it
      {320, 240, {1920, 1080}, {1920, 1080}},    // below 384 x 288
      {383, 2160, {3840, 2160}, {3840, 2160}},   // width below 384 whatever the height
      {2160, 3840, {3840, 2160}, {2160, 3840}},  // as large in area as the monitor
  };
  for (const Case& c : cases) {
    PresenterSettings settings;
    settings.SPCMaxResX = c.x;
    settings.SPCMaxResY = c.y;
    const SIZE limit = SubtitleTextureLimit(settings, c.monitor);
    EXPECT_EQ(c.expected.cx, limit.cx) << c.x << "x" << c.y;
    EXPECT_EQ(c.expected.cy, limit.cy) << c.x << "x" << c.y;
  }
}

TEST(ClipRectsTest, RectanglesAreCutToTheSurfaceWithTheSourceInProportion) {
  // A plain surface description is all the function reads.
  struct {
    CRect source, dest;
    CRect wantSource, wantDest;
  } cases[] = {
      {{0, 0, 100, 100}, {0, 0, 50, 50}, {0, 0, 100, 100}, {0, 0, 50, 50}},        // inside
      {{0, 0, 100, 100}, {-50, 0, 150, 100}, {25, 0, 75, 100}, {0, 0, 100, 100}},  // both sides out
      {{0, 0, 100, 100}, {200, 0, 300, 100}, {0, 0, 0, 0}, {0, 0, 0, 0}},          // beside it
      {{0, 0, 0, 100}, {0, 0, 50, 50}, {0, 0, 0, 0}, {0, 0, 0, 0}},                // no source area
      {{10, 20, 110, 220}, {0, -100, 100, 100}, {10, 120, 110, 220}, {0, 0, 100, 100}},
  };
  HWND window = MakeWindow(16, 16);
  IDirect3D9Ex* d3d = nullptr;
  ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d), D3D_OK);
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.hDeviceWindow = window;
  IDirect3DDevice9Ex* device = nullptr;
  ASSERT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, nullptr, &device),
            D3D_OK);
  IDirect3DSurface9* surface = nullptr;
  ASSERT_EQ(device->CreateOffscreenPlainSurface(100, 100, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &surface, nullptr), D3D_OK);
  for (const auto& c : cases) {
    CRect source = c.source, dest = c.dest;
    EXPECT_TRUE(ClipRectsToSurface(surface, source, dest));
    EXPECT_EQ(source, c.wantSource) << c.dest.left << "," << c.dest.top;
    EXPECT_EQ(dest, c.wantDest) << c.dest.left << "," << c.dest.top;
  }
  CRect a(0, 0, 1, 1), b(0, 0, 1, 1);
  EXPECT_FALSE(ClipRectsToSurface(nullptr, a, b));
  surface->Release();
  device->Release();
  d3d->Release();
  DestroyWindow(window);
}

TEST(FlipRowsTest, RowsComeLastFirstAndAShortPitchIsRefused) {
  const uint32_t source[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};  // pitch 12, width 2 used
  uint32_t out[6] = {};
  ASSERT_TRUE(FlipRowsToBuffer(2, 3, reinterpret_cast<BYTE*>(out), reinterpret_cast<const BYTE*>(source), 12));
  const uint32_t expected[6] = {7, 8, 4, 5, 1, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]);
  uint32_t untouched[6] = {};
  EXPECT_FALSE(FlipRowsToBuffer(4, 3, reinterpret_cast<BYTE*>(untouched), reinterpret_cast<const BYTE*>(source), 12));
  for (uint32_t value : untouched) EXPECT_EQ(value, 0u);
}

}  // namespace

namespace {

// An ASS file drawn over the video through the Direct3D 9 subpicture
// allocator: the window shows what the memory subpicture path gives, with
// its half-transparent line blended, and at twice the window size the text
// sits at twice its place.
using namespace subtitle_over_video;

TEST_F(AllocatorPresenterTest, AnAssFileIsDrawnThroughTheSubpictureAllocatorAsTheMemoryPathDrawsIt) {
  ScriptFile script;
  ASSERT_TRUE(script.Open(::testing::TempDir(), "over-video.ass"));
  ISubPicProvider* provider = script.provider;
  CRect boxes[2];
  for (int scale = 1; scale <= 2; ++scale) {
    const int width = 320 * scale, height = 180 * scale;
    ::SetWindowPos(m_window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_EQ(Create(), S_OK) << m_error.GetString();
    m_presenter->SetVideo(SIZE{320, 180}, SIZE{16, 9});
    ASSERT_EQ(m_presenter->AllocSurfaces(), S_OK);
    ASSERT_EQ(m_presenter->Fill(D3DCOLOR_XRGB(0x30, 0x40, 0x50), D3DCOLOR_XRGB(0x30, 0x40, 0x50)), S_OK);
    m_presenter->SetPosition(CRect(0, 0, width, height), CRect(0, 0, width, height));
    m_presenter->SetSubPicProvider(provider);
    m_presenter->SetTime(kShownAt);
    ASSERT_TRUE(m_presenter->Paint(true));
    auto shot = qmv::platform::user::CaptureWindow(m_window, true);
    ASSERT_TRUE(shot);
    Picture shown{width, height, {}};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) shown.pixels.push_back(shot->Row(y)[x] & 0xFFFFFF);
    if (const char* dir = std::getenv("QMV_PNG_DIR"))
      qmv::platform::gdi::SaveSurfacePng(*shot, std::string(dir) + "/ass-dx9-" + std::to_string(scale * 100) + ".png");
    EXPECT_GE(Psnr(shown, MemoryPath(provider, width, height)), 40) << "at " << scale * 100 << "%";
    boxes[scale - 1] = InkBox(shown);
    EXPECT_GT(HalfYellowPixels(shown, scale), 20 * scale * scale)
        << "the half-transparent line at " << scale * 100 << "%";
    Release();
  }
  // Twice the window: the ink twice as far from the top left and twice as large.
  EXPECT_NEAR(boxes[1].left, 2 * boxes[0].left, 3);
  EXPECT_NEAR(boxes[1].top, 2 * boxes[0].top, 3);
  EXPECT_NEAR(boxes[1].right, 2 * boxes[0].right, 4);
  EXPECT_NEAR(boxes[1].bottom, 2 * boxes[0].bottom, 4);
  EXPECT_GT(boxes[0].Height(), 30) << "two lines of text";
}

}  // namespace
