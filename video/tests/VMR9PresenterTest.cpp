// The VMR-9 allocator-presenter: made by the factory on a headless window,
// its renderer (the VMR-9 inside the outer object) put into a graph with
// LAV Video; the picture of a clip made by ffmpeg lands in the window where
// the video rectangle says. Also the surfaces it hands the renderer, the
// subtitle time of a frame, the outer object's answers, and that the
// presenter and its renderer go when the graph lets them go.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "graph/FGFilterVideoRenderer.h"
#include "platform/com/ComObject.h"
#include "platform/com/objbase.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vmr9.h"
#include "platform/lav/lavfilters.h"
#include "platform/lav/tests/LavTestMedia.h"
#include "platform/mfc/afxwin.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/winuser.h"
#include "video/d3d9/PresenterFactory.h"
#include "video/tests/TwoSizeWindow.h"
#include "video/tests/VideoTestSupport.h"
#include "video/tests/Vmr9TestSupport.h"
#include "video/vmr9/VMR9AllocatorPresenter.h"

using namespace DSObjects;
using video_test::FakeNotify;
using video_test::MakeWindow;

namespace {

class VMR9PresenterTest : public video_test::PresenterWindowTest {
 protected:
  VMR9PresenterTest() : PresenterWindowTest(400, 300) {}

  CComPtr<ISubPicAllocatorPresenter3> Make() {
    CComPtr<ISubPicAllocatorPresenter3> presenter;
    EXPECT_EQ(S_OK, CreateAllocatorPresenter(CLSID_VMR9AllocatorPresenter, m_window, false, &presenter));
    return presenter;
  }
  static CVMR9AllocatorPresenter* Of(ISubPicAllocatorPresenter3* presenter) {
    return static_cast<CVMR9AllocatorPresenter*>(presenter);
  }
};

TEST_F(VMR9PresenterTest, TheFactoryMakesOnlyTheVmr9PresenterAndRefusesAMissingOutPointer) {
  struct Case {
    const CLSID* clsid;
    HRESULT want, wantThroughVideoFactory;  // the EVR presenter has a factory of its own
  };
  const Case cases[] = {{&CLSID_VMR9AllocatorPresenter, S_OK, S_OK},
                        {&CLSID_EVRAllocatorPresenter, E_FAIL, S_OK},
                        {&CLSID_VideoMixingRenderer9, E_FAIL, E_FAIL},
                        {&GUID_NULL, E_FAIL, E_FAIL}};
  for (const Case& c : cases) {
    CComPtr<ISubPicAllocatorPresenter3> presenter;
    EXPECT_EQ(c.want, CreateAllocatorPresenter(*c.clsid, m_window, false, &presenter));
    EXPECT_EQ(c.want == S_OK, presenter != nullptr);
    CComPtr<IUnknown> through;
    EXPECT_EQ(c.wantThroughVideoFactory, CreateVideoPresenter(*c.clsid, m_window, false, false, &through));
    EXPECT_EQ(c.wantThroughVideoFactory == S_OK, through != nullptr);
  }
  EXPECT_EQ(E_POINTER, CreateAllocatorPresenter(CLSID_VMR9AllocatorPresenter, m_window, false, nullptr));
  EXPECT_EQ(E_POINTER, CreateVideoPresenter(CLSID_VMR9AllocatorPresenter, m_window, false, false, nullptr));
}

TEST_F(VMR9PresenterTest, ASingleBufferRequestGetsFourSurfacesHandedOutInTurn) {
  CComPtr<ISubPicAllocatorPresenter3> presenter = Make();
  ASSERT_TRUE(presenter);
  CComQIPtr<IVMRSurfaceAllocator9> allocator(presenter);
  ASSERT_TRUE(allocator);
  CComPtr<FakeNotify> notify;
  notify.Attach(new FakeNotify);
  ASSERT_EQ(S_OK, allocator->AdviseNotify(notify));
  ASSERT_NE(notify->m_device, nullptr) << "the presenter names its device";

  struct Case {
    DWORD asked, told;
    size_t made;
    std::vector<DWORD> indices;  // asked for in turn
    std::vector<int> handed;     // of the surfaces made
  };
  const Case cases[] = {{1, 1, 4, {0, 0, 0, 0, 0}, {1, 2, 3, 0, 1}}, {3, 3, 3, {2, 0, 1, 1}, {2, 0, 1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    notify->m_made.clear();
    VMR9AllocationInfo info{};
    info.dwFlags = VMR9AllocFlag_OffscreenSurface;
    info.dwWidth = 64;
    info.dwHeight = 48;
    info.Format = D3DFMT_X8R8G8B8;
    info.Pool = D3DPOOL_DEFAULT;
    info.MinBuffers = c.asked;
    info.szAspectRatio = {4, 3};
    DWORD count = c.asked;
    ASSERT_EQ(S_OK, allocator->InitializeDevice(CVMR9AllocatorPresenter::kUserId, &info, &count));
    EXPECT_EQ(c.told, count);
    ASSERT_EQ(c.made, notify->m_made.size());
    for (size_t i = 0; i < c.indices.size(); ++i) {
      CComPtr<IDirect3DSurface9> surface;
      ASSERT_EQ(S_OK, allocator->GetSurface(CVMR9AllocatorPresenter::kUserId, c.indices[i], 0, &surface));
      EXPECT_EQ(notify->m_made[c.handed[i]], surface.p) << "call " << i;
    }
    CComPtr<IDirect3DSurface9> none;
    EXPECT_EQ(E_FAIL, allocator->GetSurface(CVMR9AllocatorPresenter::kUserId, DWORD(c.made), 0, &none));
    EXPECT_EQ(E_POINTER, allocator->GetSurface(CVMR9AllocatorPresenter::kUserId, 0, 0, nullptr));
    EXPECT_EQ(S_OK, allocator->TerminateDevice(CVMR9AllocatorPresenter::kUserId));
  }
  // After TerminateDevice nothing is handed out.
  CComPtr<IDirect3DSurface9> gone;
  EXPECT_EQ(E_FAIL, allocator->GetSurface(CVMR9AllocatorPresenter::kUserId, 0, 0, &gone));
  VMR9AllocationInfo info{};
  DWORD count = 1;
  EXPECT_EQ(E_POINTER, allocator->InitializeDevice(CVMR9AllocatorPresenter::kUserId, nullptr, &count));
  EXPECT_EQ(E_POINTER, allocator->InitializeDevice(CVMR9AllocatorPresenter::kUserId, &info, nullptr));
  // A device reset hands the renderer the new device.
  ASSERT_TRUE(presenter->ResetDevice());
  EXPECT_EQ(1, notify->m_changes);
  allocator->AdviseNotify(nullptr);
  EXPECT_EQ(E_FAIL, allocator->InitializeDevice(CVMR9AllocatorPresenter::kUserId, &info, &count))
      << "without the renderer's notification";
}

TEST_F(VMR9PresenterTest, TheSubtitleTimeOfAFrameComesFromItsStartOrItsEnd) {
  struct Case {
    REFERENCE_TIME start, end, frame, want;
  };
  const Case cases[] = {
      {0, 417083, 417083, 0},               // a whole frame: its start
      {0, 450000, 417083, 32917},           // an end that does not fit the frame time: end - frame
      {5000000, 5000000, 400000, 4600000},  // no length
      {0, 300000, 400000, 0},               // an end before one frame time
      {1000000, 2000000, 400000, 1000000},  // long enough: its start
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, CVMR9AllocatorPresenter::SubtitleTimeOfFrame(c.start, c.end, c.frame))
        << c.start << " " << c.end << " " << c.frame;
}

TEST_F(VMR9PresenterTest, TheRendererItMakesAnswersSizesThroughThePresenterAndGoesWithIt) {
  CComPtr<ISubPicAllocatorPresenter3> presenter = Make();
  ASSERT_TRUE(presenter);
  CComPtr<IUnknown> renderer;
  ASSERT_EQ(E_POINTER, presenter->CreateRenderer(nullptr));
  ASSERT_EQ(S_OK, presenter->CreateRenderer(&renderer));
  CComQIPtr<IBaseFilter> filter(renderer);
  ASSERT_TRUE(filter);
  CLSID clsid{};
  filter->GetClassID(&clsid);
  EXPECT_EQ(CLSID_VideoMixingRenderer9, clsid);
  CComQIPtr<IVMRFilterConfig9> config(renderer);
  ASSERT_TRUE(config);
  DWORD mode = 0;
  config->GetRenderingMode(&mode);
  EXPECT_EQ(DWORD(VMR9Mode_Renderless), mode);
  // The presenter is found through the renderer.
  CComQIPtr<ISubPicAllocatorPresenter3> found(renderer);
  EXPECT_EQ(presenter.p, found.p);
  found.Release();

  // A 720 x 576 picture shown at 16:9, as the renderer would ask for it.
  CComQIPtr<IVMRSurfaceAllocator9> allocator(presenter);
  VMR9AllocationInfo info{};
  info.dwFlags = VMR9AllocFlag_OffscreenSurface;
  info.dwWidth = 720;
  info.dwHeight = 576;
  info.Format = D3DFMT_X8R8G8B8;
  info.Pool = D3DPOOL_DEFAULT;
  info.MinBuffers = 1;
  info.szAspectRatio = {16, 9};
  DWORD count = 1;
  ASSERT_EQ(S_OK, allocator->InitializeDevice(CVMR9AllocatorPresenter::kUserId, &info, &count));
  CComQIPtr<IBasicVideo2> video(renderer);
  ASSERT_TRUE(video);
  LONG w = 0, h = 0, l = -1, t = -1;
  EXPECT_EQ(S_OK, video->GetVideoSize(&w, &h));
  EXPECT_EQ(1024, w);
  EXPECT_EQ(576, h);
  EXPECT_EQ(S_OK, video->GetSourcePosition(&l, &t, &w, &h));
  EXPECT_EQ((std::vector<LONG>{0, 0, 1024, 576}), (std::vector<LONG>{l, t, w, h}));
  LONG ax = 0, ay = 0;
  EXPECT_EQ(S_OK, video->GetPreferredAspectRatio(&ax, &ay));
  EXPECT_EQ(16, ax);
  EXPECT_EQ(9, ay);
  presenter->SetPosition(RECT{0, 0, 400, 300}, RECT{10, 20, 390, 234});
  EXPECT_EQ(S_OK, video->GetDestinationPosition(&l, &t, &w, &h));
  EXPECT_EQ((std::vector<LONG>{10, 20, 380, 214}), (std::vector<LONG>{l, t, w, h}));
  // A picture whose aspect is not known is shown at its own size (no
  // division by a zero aspect).
  info.szAspectRatio = {0, 0};
  count = 1;
  ASSERT_EQ(S_OK, allocator->InitializeDevice(CVMR9AllocatorPresenter::kUserId, &info, &count));
  EXPECT_EQ(S_OK, video->GetVideoSize(&w, &h));
  EXPECT_EQ(720, w);
  EXPECT_EQ(576, h);
  CComQIPtr<IVideoWindow> window(renderer);
  ASSERT_TRUE(window);
  EXPECT_EQ(S_OK, window->get_Width(&w));
  EXPECT_EQ(380, w);
  EXPECT_EQ(S_OK, window->get_Height(&h));
  EXPECT_EQ(214, h);
  EXPECT_EQ(E_NOTIMPL, window->put_Left(5));
  EXPECT_EQ(E_NOTIMPL, window->put_Owner(0));
  EXPECT_EQ(E_NOTIMPL, video->SetDestinationPosition(0, 0, 1, 1));

  // The mixer bitmap is the presenter's: the record comes back as set,
  // marked for a rebuild; a DC without a 32-bit DIB section is refused.
  CComQIPtr<IVMRMixerBitmap9> bitmap(renderer);
  ASSERT_TRUE(bitmap);
  VMR9AlphaBitmap in{};
  in.dwFlags = VMR9AlphaBitmap_Disable;
  in.fAlpha = 0.5f;
  in.rDest = {0.25f, 0.25f, 0.75f, 0.75f};
  EXPECT_EQ(S_OK, bitmap->SetAlphaBitmap(&in));
  VMR9AlphaBitmap out{};
  EXPECT_EQ(S_OK, bitmap->GetAlphaBitmapParameters(&out));
  EXPECT_EQ(in.dwFlags | kAlphaBitmapRebuild, out.dwFlags);
  EXPECT_FLOAT_EQ(0.75f, out.rDest.right);
  EXPECT_FLOAT_EQ(0.5f, out.fAlpha);
  HDC dc = CreateCompatibleDC(nullptr);
  in.dwFlags = VMR9AlphaBitmap_hDC;
  in.hdc = dc;
  EXPECT_EQ(E_INVALIDARG, bitmap->SetAlphaBitmap(&in)) << "a memory DC's stock bitmap has no bits";
  DeleteDC(dc);
  EXPECT_EQ(E_POINTER, bitmap->SetAlphaBitmap(nullptr));
  EXPECT_EQ(E_POINTER, bitmap->GetAlphaBitmapParameters(nullptr));

  // With the graph's references gone the renderer lets the presenter go:
  // the last reference is the test's.
  ISubPicAllocatorPresenter3* raw = presenter.Detach();
  video.Release();
  window.Release();
  bitmap.Release();
  allocator.Release();
  config.Release();
  filter.Release();
  renderer.Release();
  EXPECT_EQ(0u, raw->Release());
}

TEST_F(VMR9PresenterTest, TheSegmentOfTheHookedPinAloneIsRecordedUntilItsRendererGoes) {
  CComPtr<IBaseFilter> first, second;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&first)));
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&second)));
  CComPtr<IPin> hooked, other;
  ASSERT_EQ(S_OK, first->FindPin(L"VMR Input0", &hooked));
  ASSERT_EQ(S_OK, second->FindPin(L"VMR Input0", &other));
  g_rtSegmentStart = 123;
  g_dSegmentRate = 3.0;

  EXPECT_FALSE(HookNewSegment(nullptr));
  ASSERT_TRUE(HookNewSegment(hooked));
  EXPECT_EQ(0, g_rtSegmentStart.load()) << "installing starts from nothing";
  EXPECT_EQ(1.0, g_dSegmentRate.load());
  EXPECT_FALSE(HookNewSegment(other)) << "one pin of the process is hooked";

  EXPECT_EQ(S_OK, hooked->NewSegment(100000000, 200000000, 2.0));
  EXPECT_EQ(100000000, g_rtSegmentStart.load());
  EXPECT_EQ(2.0, g_dSegmentRate.load());
  EXPECT_EQ(S_OK, other->NewSegment(50000000, 200000000, 0.5)) << "the other pin's segment still reaches it";
  EXPECT_EQ(100000000, g_rtSegmentStart.load());
  EXPECT_EQ(2.0, g_dSegmentRate.load());

  // Removed: segments are no longer recorded, and the values stay.
  UnhookNewSegment();
  EXPECT_EQ(S_OK, hooked->NewSegment(70000000, 200000000, 1.5));
  EXPECT_EQ(100000000, g_rtSegmentStart.load());
  UnhookNewSegment();  // nothing to remove

  // A renderer that goes takes its hook with it: another pin can be hooked.
  ASSERT_TRUE(HookNewSegment(hooked));
  hooked.Release();
  first.Release();
  ASSERT_TRUE(HookNewSegment(other));
  EXPECT_EQ(S_OK, other->NewSegment(40000000, 200000000, 1.25));
  EXPECT_EQ(40000000, g_rtSegmentStart.load());
  EXPECT_EQ(1.25, g_dSegmentRate.load());
  UnhookNewSegment();
}

// A clip of ffmpeg's: the top half red, the bottom half blue, 320 x 240.
std::filesystem::path RedOverBlue() {
  return qmv::lav::test::Make("vmr9-presenter.mkv",
                              "-f lavfi -i color=c=red:s=320x120:r=25:d=1 -f lavfi -i color=c=blue:s=320x120:r=25:d=1 "
                              "-filter_complex '[0][1]vstack,format=yuv420p' -c:v libx264 -preset ultrafast");
}

bool Near(uint32_t pixel, int r, int g, int b, int tolerance) {
  return std::abs(video_test::Channel(pixel, 16) - r) <= tolerance &&
         std::abs(video_test::Channel(pixel, 8) - g) <= tolerance &&
         std::abs(video_test::Channel(pixel, 0) - b) <= tolerance;
}

TEST_F(VMR9PresenterTest, APictureFromLavVideoLandsInTheVideoRectangleOfTheWindow) {
  ASSERT_TRUE(qmv::lav::test::RegisterLibrary("LAVVideo.ax"));
  const std::filesystem::path clip = RedOverBlue();
  CComPtr<ISubPicAllocatorPresenter3> presenter = Make();
  ASSERT_TRUE(presenter);
  CComPtr<IUnknown> renderer;
  ASSERT_EQ(S_OK, presenter->CreateRenderer(&renderer));
  CComQIPtr<IBaseFilter> filter(renderer);
  ASSERT_TRUE(filter);
  {
    qmv::lav::test::Graph graph;
    CComPtr<IBaseFilter> source = qmv::lav::test::LoadedSource(clip);
    ASSERT_TRUE(source);
    CComPtr<IBaseFilter> decoder = qmv::lav::test::CreateFromLibrary("LAVVideo.ax", CLSID_LAVVideo);
    ASSERT_TRUE(decoder);
    ASSERT_EQ(S_OK, graph.builder->AddFilter(source, L"source"));
    ASSERT_EQ(S_OK, graph.builder->AddFilter(decoder, L"decoder"));
    ASSERT_EQ(S_OK, graph.builder->AddFilter(filter, L"VMR-9 (renderless)"));
    ASSERT_EQ(S_OK, graph.builder->ConnectDirect(graph.PinNamed(source, L"Video"), graph.Pin(decoder, PINDIR_INPUT),
                                                 nullptr));
    ASSERT_EQ(S_OK, graph.builder->Connect(graph.Pin(decoder, PINDIR_OUTPUT), graph.Pin(filter, PINDIR_INPUT)));
    EXPECT_EQ(320, presenter->GetVideoSize(false).cx);
    EXPECT_EQ(240, presenter->GetVideoSize(false).cy);

    // The picture 200 x 150 at (100, 75) of the 400 x 300 window.
    const RECT video{100, 75, 300, 225};
    presenter->SetPosition(RECT{0, 0, 400, 300}, video);
    ASSERT_TRUE(SUCCEEDED(graph.control->Pause()));
    OAFilterState state = 0;
    ASSERT_EQ(S_OK, graph.control->GetState(60000, &state));
    ASSERT_EQ(State_Paused, state);
    EXPECT_TRUE(presenter->IsRendering());
    // Painting again draws the frame the renderer handed over.
    ASSERT_TRUE(presenter->Paint(false));
    auto pixels = qmv::platform::user::CaptureWindow(m_window, true);
    ASSERT_TRUE(pixels);
    struct Probe {
      int x, y, r, g, b, tolerance;
    };
    const Probe probes[] = {{200, 110, 255, 0, 0, 24}, {200, 190, 0, 0, 255, 24}, {103, 78, 255, 0, 0, 40},
                            {296, 221, 0, 0, 255, 40}, {96, 150, 0, 0, 0, 0},     {304, 150, 0, 0, 0, 0},
                            {200, 71, 0, 0, 0, 0},     {200, 229, 0, 0, 0, 0}};
    for (const Probe& p : probes) {
      const uint32_t pixel = pixels->Row(p.y)[p.x] & 0xFFFFFF;
      EXPECT_TRUE(Near(pixel, p.r, p.g, p.b, p.tolerance)) << "at " << p.x << "," << p.y << ": " << std::hex << pixel;
    }

    // A quarter turn counter-clockwise, drawn at once in the upright
    // rectangle of the swapped size: red on the left, blue on the right.
    presenter->SetDefaultVideoAngle(0, 0, 1.5707964f);
    EXPECT_EQ(240, presenter->GetVideoSize(false).cx);
    EXPECT_EQ(320, presenter->GetVideoSize(false).cy);
    presenter->SetPosition(RECT{0, 0, 400, 300}, RECT{125, 50, 275, 250});
    // Then back upright and upside down: blue over red.
    auto turned = qmv::platform::user::CaptureWindow(m_window, true);
    ASSERT_TRUE(turned);
    presenter->SetDefaultVideoAngle(0, 0, 0);
    presenter->SetVideoAngle(3.1415927f, 0, 0);
    presenter->SetPosition(RECT{0, 0, 400, 300}, video);
    auto flipped = qmv::platform::user::CaptureWindow(m_window, true);
    ASSERT_TRUE(flipped);
    struct TurnProbe {
      bool flipped;
      int x, y, r, g, b, tolerance;
    };
    const TurnProbe turnProbes[] = {
        {false, 150, 150, 255, 0, 0, 24}, {false, 250, 150, 0, 0, 255, 24}, {false, 130, 56, 255, 0, 0, 40},
        {false, 121, 150, 0, 0, 0, 0},    {false, 279, 150, 0, 0, 0, 0},    {false, 200, 46, 0, 0, 0, 0},
        {true, 200, 110, 0, 0, 255, 24},  {true, 200, 190, 255, 0, 0, 24},  {true, 96, 150, 0, 0, 0, 0}};
    for (const TurnProbe& p : turnProbes) {
      const uint32_t pixel = (p.flipped ? flipped : turned)->Row(p.y)[p.x] & 0xFFFFFF;
      EXPECT_TRUE(Near(pixel, p.r, p.g, p.b, p.tolerance))
          << (p.flipped ? "upside down" : "turned") << " at " << p.x << "," << p.y << ": " << std::hex << pixel;
    }
    presenter->SetVideoAngle(0, 0, 0);
    graph.control->Stop();
    EXPECT_FALSE(presenter->IsRendering());
    EXPECT_EQ(0, Posted(WM_APP + 2)) << "no device reset was needed";
    graph.builder->RemoveFilter(filter);
    graph.builder->RemoveFilter(decoder);
    graph.builder->RemoveFilter(source);
  }
  ISubPicAllocatorPresenter3* raw = presenter.Detach();
  filter.Release();
  renderer.Release();
  EXPECT_EQ(0u, raw->Release()) << "the renderer lets the presenter go with the graph";
}

// A stream whose pictures change size part way: the VMR-9 takes the type
// the first picture of the new size carries, asks the presenter for
// surfaces of that size, and the window shows each part whole, growing and
// shrinking again at paused seeks, and growing while it plays to its end.
TEST_F(VMR9PresenterTest, APictureSizeChangedMidStreamIsShownAtItsNewSize) {
  ASSERT_TRUE(qmv::lav::test::RegisterLibrary("LAVVideo.ax"));
  const std::filesystem::path clip = qmv::lav::test::MakeTwoSizeStream("mkv");
  CComPtr<ISubPicAllocatorPresenter3> presenter = Make();
  ASSERT_TRUE(presenter);
  CComPtr<IUnknown> renderer;
  ASSERT_EQ(S_OK, presenter->CreateRenderer(&renderer));
  CComQIPtr<IBaseFilter> filter(renderer);
  ASSERT_TRUE(filter);
  {
    qmv::lav::test::Graph graph;
    CComPtr<IBaseFilter> source = qmv::lav::test::LoadedSource(clip);
    CComPtr<IBaseFilter> decoder = qmv::lav::test::CreateFromLibrary("LAVVideo.ax", CLSID_LAVVideo);
    ASSERT_TRUE(source && decoder);
    ASSERT_EQ(S_OK, graph.builder->AddFilter(source, L"source"));
    ASSERT_EQ(S_OK, graph.builder->AddFilter(decoder, L"decoder"));
    ASSERT_EQ(S_OK, graph.builder->AddFilter(filter, L"VMR-9 (renderless)"));
    ASSERT_EQ(S_OK, graph.builder->ConnectDirect(graph.PinNamed(source, L"Video"), graph.Pin(decoder, PINDIR_INPUT),
                                                 nullptr));
    ASSERT_EQ(S_OK, graph.builder->Connect(graph.Pin(decoder, PINDIR_OUTPUT), graph.Pin(filter, PINDIR_INPUT)));
    presenter->SetPosition(RECT{0, 0, 400, 300}, RECT{0, 0, 400, 300});
    ASSERT_TRUE(SUCCEEDED(graph.control->Pause()));
    OAFilterState state = 0;
    ASSERT_EQ(S_OK, graph.control->GetState(60000, &state));
    for (const auto& [at, width] :
         std::vector<std::pair<LONGLONG, int>>{{3000000, 160}, {15000000, 320}, {7000000, 160}}) {
      LONGLONG position = at;
      ASSERT_EQ(S_OK, graph.seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                                  AM_SEEKING_NoPositioning));
      EXPECT_EQ("", video_test::WaitForTwoSizePart(presenter.p, m_window, 400, 300, width, true))
          << width << " wide at " << at;
    }
    ASSERT_TRUE(graph.RunToCompletion(60000)) << "played to the end";
    EXPECT_EQ("", video_test::WaitForTwoSizePart(presenter.p, m_window, 400, 300, 320, true)) << "at the end";
    graph.control->Stop();
    graph.builder->RemoveFilter(filter);
    graph.builder->RemoveFilter(decoder);
    graph.builder->RemoveFilter(source);
  }
}

}  // namespace
