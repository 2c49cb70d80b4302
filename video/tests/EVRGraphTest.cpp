// The EVR custom presenter and the sync renderer's presenter made by the
// factory, each one's renderer (the EVR inside the outer object) in a graph
// with LAV Video and an H.264 clip made by ffmpeg: the paused first picture,
// a seek and playing to the end land in a headless window as ffmpeg decodes
// and scales the clip, and the outer object answers as the EVR with the
// presenter behind it. HEVC of 8 and 10 bits, interlaced MPEG-2 and
// anamorphic PAL go through these two and the VMR-9 presenter too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "graph/FGFilterVideoRenderer.h"
#include "platform/com/objbase.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/uuids.h"
#include "platform/gdi/surface.h"
#include "platform/lav/lavfilters.h"
#include "platform/lav/tests/LavTestMedia.h"
#include "platform/mfc/afxwin.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/winuser.h"
#include "video/d3d9/PresenterFactory.h"
#include "video/evr/EVRAllocatorPresenter.h"
#include "video/sync/SyncAllocatorPresenter.h"
#include "video/tests/TwoSizeWindow.h"
#include "video/tests/VideoTestSupport.h"
#include "video/tests/Vmr9TestSupport.h"

using namespace DSObjects;
namespace lavtest = qmv::lav::test;

namespace {

constexpr int kWidth = 160, kHeight = 120;     // the clip
constexpr int kWindowW = 320, kWindowH = 240;  // shown at twice its size
constexpr REFERENCE_TIME kFrameTime = 400000;  // 25 frames a second
constexpr int kFrames = 50;

// Smooth moving colours, so that scaling compares well.
std::filesystem::path Clip() {
  return lavtest::Make("evr-presenter.mkv",
                       "-f lavfi -i gradients=s=160x120:r=25:d=2:speed=0.05,format=yuv420p "
                       "-c:v libx264 -preset ultrafast -qp 10");
}

// ffmpeg's decode of frame `index`, scaled to the window (or turned and
// placed by `filters`), as 0x00RRGGBB.
std::vector<std::uint32_t> Reference(const std::filesystem::path& clip, int index, const std::string& filters = "") {
  const std::string scale = "scale=" + std::to_string(kWindowW) + ":" + std::to_string(kWindowH) + ":flags=bilinear";
  const auto bytes = lavtest::Capture(
      "ffmpeg -nostdin -loglevel error -i " + lavtest::Quote(clip) + " -vf 'select=eq(n\\," + std::to_string(index) +
      ")," + (filters.empty() ? scale : filters) + "' -frames:v 1 -f rawvideo -pix_fmt bgr0 -");
  std::vector<std::uint32_t> pixels(bytes.size() / 4);
  std::memcpy(pixels.data(), bytes.data(), pixels.size() * 4);
  return pixels;
}

double Psnr(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  // Pixels 0x00RRGGBB, laid out as B, G, R, 0 bytes.
  return lavtest::Psnr(reinterpret_cast<const std::uint8_t*>(a.data()), reinterpret_cast<const std::uint8_t*>(b.data()),
                       a.size() * 4);
}

// The Direct3D device a presenter draws with, from its device manager.
CComPtr<IDirect3DDevice9> PresenterDevice(IUnknown* presenter) {
  CComPtr<IDirect3DDevice9> device;
  CComQIPtr<IDirect3DDeviceManager9> manager(presenter);
  HANDLE handle = nullptr;
  if (!manager || FAILED(manager->OpenDeviceHandle(&handle))) return device;
  if (SUCCEEDED(manager->LockDevice(handle, &device, TRUE))) manager->UnlockDevice(handle, FALSE);
  manager->CloseDeviceHandle(handle);
  return device;
}

// Lets go of the last count on `device`: zero when nothing else (a surface,
// a sample, a queue) still holds it once its presenter has gone.
ULONG LetGo(CComPtr<IDirect3DDevice9>& device) {
  IDirect3DDevice9* raw = device.Detach();
  return raw ? raw->Release() : 1;
}

// A presenter's headless window, read back as 0x00RRGGBB.
class GraphWindowTest : public video_test::PresenterWindowTest {
 protected:
  GraphWindowTest() : PresenterWindowTest(kWindowW, kWindowH) {}
  std::vector<std::uint32_t> Window() {
    std::vector<std::uint32_t> out;
    auto pixels = qmv::platform::user::CaptureWindow(m_window, true);
    if (!pixels) return out;
    for (int y = 0; y < kWindowH; ++y)
      for (int x = 0; x < kWindowW; ++x) out.push_back(pixels->Row(y)[x] & 0xFFFFFF);
    return out;
  }
  // Waits until the window shows frame `index` of the clip as ffmpeg has it.
  double WaitForFrame(const std::filesystem::path& clip, int index) {
    return WaitForPicture(Reference(clip, index), "evr-frame-" + std::to_string(index));
  }
  double WaitForPicture(const std::vector<std::uint32_t>& reference, const std::string& name) {
    double best = 0;
    lavtest::WaitUntil([&] {
      best = Psnr(Window(), reference);
      return best >= 38;
    });
    if (const char* dir = std::getenv("QMV_PNG_DIR"))
      if (auto pixels = qmv::platform::user::CaptureWindow(m_window, true))
        qmv::platform::gdi::SaveSurfacePng(*pixels, std::string(dir) + "/" + name + ".png");
    return best;
  }
};

class EVRGraphTest : public GraphWindowTest, public ::testing::WithParamInterface<CLSID> {};

TEST_P(EVRGraphTest, LavVideoThroughTheEvrPlaysPausesSeeksAndEndsInTheWindowAsFfmpegDecodesIt) {
  ASSERT_TRUE(lavtest::RegisterLibrary("LAVVideo.ax"));
  const std::filesystem::path clip = Clip();
  CComPtr<IUnknown> made;
  ASSERT_EQ(S_OK, CreateVideoPresenter(GetParam(), m_window, false, false, &made));
  CComQIPtr<ISubPicAllocatorPresenter3> presenter(made);
  ASSERT_TRUE(presenter);
  auto* evr = static_cast<CEVRAllocatorPresenter*>(presenter.p);
  CComPtr<IUnknown> renderer;
  ASSERT_EQ(S_OK, presenter->CreateRenderer(&renderer));
  CComQIPtr<IBaseFilter> filter(renderer);
  ASSERT_TRUE(filter);
  CLSID clsid{};
  filter->GetClassID(&clsid);
  EXPECT_EQ(CLSID_EnhancedVideoRenderer, clsid);
  // The presenter's interfaces are found through the renderer.
  CComQIPtr<ISubPicAllocatorPresenter3> found(renderer);
  EXPECT_EQ(presenter.p, found.p);
  found.Release();
  if (GetParam() == CLSID_SyncAllocatorPresenter) {
    CComQIPtr<ISyncClockAdviser> adviser(renderer);
    EXPECT_TRUE(adviser) << "the sync presenter's own interface through the renderer";
  }
  CComQIPtr<IVMRMixerBitmap9> bitmap(renderer);
  EXPECT_TRUE(bitmap);
  bitmap.Release();
  EXPECT_EQ(EvrRenderState_Stopped, evr->RenderState()) << "the EVR handed over its services";
  CComPtr<IDirect3DDevice9> device = PresenterDevice(presenter);
  ASSERT_TRUE(device);
  {
    lavtest::Graph graph;
    CComPtr<IBaseFilter> source = lavtest::LoadedSource(clip);
    ASSERT_TRUE(source);
    CComPtr<IBaseFilter> decoder = lavtest::CreateFromLibrary("LAVVideo.ax", CLSID_LAVVideo);
    ASSERT_TRUE(decoder);
    ASSERT_EQ(S_OK, graph.builder->AddFilter(source, L"source"));
    ASSERT_EQ(S_OK, graph.builder->AddFilter(decoder, L"decoder"));
    ASSERT_EQ(S_OK, graph.builder->AddFilter(filter, L"EVR (custom presenter)"));
    ASSERT_EQ(S_OK, graph.builder->ConnectDirect(graph.PinNamed(source, L"Video"), graph.Pin(decoder, PINDIR_INPUT),
                                                 nullptr));
    ASSERT_EQ(S_OK, graph.builder->Connect(graph.Pin(decoder, PINDIR_OUTPUT), graph.Pin(filter, PINDIR_INPUT)));
    presenter->SetPosition(RECT{0, 0, kWindowW, kWindowH}, RECT{0, 0, kWindowW, kWindowH});

    // Paused: the first picture.
    ASSERT_TRUE(SUCCEEDED(graph.control->Pause()));
    OAFilterState state = 0;
    ASSERT_EQ(S_OK, graph.control->GetState(60000, &state));
    ASSERT_EQ(State_Paused, state);
    EXPECT_EQ(kWidth, presenter->GetVideoSize(false).cx);
    EXPECT_EQ(kHeight, presenter->GetVideoSize(false).cy);
    {
      CComPtr<IMFVideoMediaType> type;
      EXPECT_EQ(S_OK, evr->GetCurrentMediaType(&type)) << "a mixer output type was negotiated";
    }
    EXPECT_GE(WaitForFrame(clip, 0), 38) << "the first frame"
                                         << " free " << evr->FreeSampleCount() << " queued "
                                         << evr->ScheduledSampleCount() << " state " << evr->RenderState() << " resets "
                                         << Posted(WM_APP + 2) << " drawn " << evr->FramesDrawn() << " surf "
                                         << evr->CurrentSurfaceIndex();
    // The sync presenter counts the picture it shows at once after a start
    // or a seek; the EVR presenter counts only frames shown playing.
    const int prerolled = GetParam() == CLSID_SyncAllocatorPresenter ? 1 : 0;
    EXPECT_EQ(prerolled, evr->FramesDrawn());

    // A seek while paused shows the frame sought.
    LONGLONG at = 25 * kFrameTime;
    ASSERT_EQ(S_OK,
              graph.seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    ASSERT_EQ(S_OK, graph.control->GetState(60000, &state));
    EXPECT_GE(WaitForFrame(clip, 25), 38) << "the frame at 1 s";

    // Turned and flipped while paused: the picture is drawn again at once,
    // a quarter turn in the upright rectangle its swapped size gives, as
    // ffmpeg turns and flips it.
    struct Turn {
      const char* name;
      float quarterTurn, x, y;
      const char* filters;
    };
    constexpr float kPi = 3.1415927f;
    const Turn turns[] = {
        {"counter-clockwise", kPi / 2, 0, 0, "transpose=2,scale=180:240:flags=bilinear,pad=320:240:70:0"},
        {"half-turn", kPi, 0, 0, "hflip,vflip,scale=320:240:flags=bilinear"},
        {"clockwise", 3 * kPi / 2, 0, 0, "transpose=1,scale=180:240:flags=bilinear,pad=320:240:70:0"},
        {"mirrored", 0, 0, kPi, "hflip,scale=320:240:flags=bilinear"},
        {"upside-down", 0, kPi, 0, "vflip,scale=320:240:flags=bilinear"},
    };
    for (const Turn& turn : turns) {
      presenter->SetDefaultVideoAngle(0, 0, turn.quarterTurn);
      presenter->SetVideoAngle(turn.x, turn.y, 0);
      const SIZE size = presenter->GetVideoSize(true);
      const bool quarter = size.cx == kHeight;
      EXPECT_EQ(quarter ? kWidth : kHeight, size.cy) << turn.name;
      presenter->SetPosition(RECT{0, 0, kWindowW, kWindowH},
                             quarter ? RECT{70, 0, 250, kWindowH} : RECT{0, 0, kWindowW, kWindowH});
      EXPECT_GE(WaitForPicture(Reference(clip, 25, turn.filters), std::string("evr-turn-") + turn.name), 38)
          << turn.name;
    }
    presenter->SetDefaultVideoAngle(0, 0, 0);
    presenter->SetVideoAngle(0, 0, 0);
    presenter->SetPosition(RECT{0, 0, kWindowW, kWindowH}, RECT{0, 0, kWindowW, kWindowH});

    // Played to the end: the last frame stays, and the end reaches the graph.
    ASSERT_TRUE(graph.RunToCompletion(60000));
    EXPECT_GE(WaitForFrame(clip, kFrames - 1), 38) << "the last frame";
    EXPECT_GT(evr->FramesDrawn() + evr->FramesDropped(), 0);
    EXPECT_LE(evr->FramesDrawn() + evr->FramesDropped(), kFrames - 25 + prerolled);
    if (GetParam() == CLSID_SyncAllocatorPresenter) {
      // Every paint measured where it landed: frames 40 ms apart by their
      // time stamps, on the 60 Hz display two cycles come closest. A frame
      // the machine's load made late is skipped, which lengthens the cycle
      // between the frames painted; the mismatch is then that of the cycle
      // measured.
      auto* sync = static_cast<PelkSync::CSyncAP*>(evr);
      if (evr->FramesDropped() == 0) {
        EXPECT_NEAR(40.0, sync->FrameCycle(), 0.5);
        EXPECT_NEAR(-1.0 / 6, sync->Mismatch(), 0.01);
      } else {
        EXPECT_GE(sync->FrameCycle(), 39.5) << evr->FramesDropped() << " skipped";
        EXPECT_NEAR(PelkSync::CycleMismatch(sync->DisplayCycle(), sync->FrameCycle()).mismatch, sync->Mismatch(), 0.01);
      }
      EXPECT_GT(sync->Timings().frameRate, 0);
      EXPECT_LE(sync->Genlock().minSyncOffset, sync->Genlock().maxSyncOffset) << "sync offsets were measured";
      // The short screens: frames drawn, sync offset and sync status only.
      const std::vector<CString> brief = sync->StatisticsLines(2);
      ASSERT_EQ(3u, brief.size());
      EXPECT_EQ(0, brief[0].Find(L"Frames drawn from stream start: "));
      EXPECT_EQ(0, brief[1].Find(L"Sync offset  : Average "));
      EXPECT_EQ(0, brief[2].Find(L"Sync status  : glitches "));
      EXPECT_EQ(brief.size(), sync->StatisticsLines(3).size());
      // Display synchronisation asked for without the timing utility.
      m_app.Settings().m_rendererSettings.SynchronizeDisplay = true;
      const std::vector<CString> full = sync->StatisticsLines(1);
      m_app.Settings().m_rendererSettings.SynchronizeDisplay = false;
      EXPECT_NE(full.end(),
                std::find(full.begin(), full.end(),
                          CString(L"Sync error   : PowerStrip is not running. No display sync is possible.")));
    }
    EXPECT_TRUE(presenter->IsRendering());

    // The statistics screen over the last picture, in a window large enough
    // to read: red text with its shadow at the top left, the graph's middle
    // line at the bottom right.
    ::SetWindowPos(m_window, nullptr, 0, 0, 960, 540, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    presenter->SetPosition(RECT{0, 0, 960, 540}, RECT{0, 0, 960, 540});
    const StatisticsLayout layout = ComputeStatisticsLayout(CRect(0, 0, 960, 540));
    SetStatisticsLevel(1);
    ASSERT_TRUE(presenter->Paint(true));
    SetStatisticsLevel(0);
    {
      auto pixels = qmv::platform::user::CaptureWindow(m_window, true);
      ASSERT_TRUE(pixels);
      int red = 0;
      for (int y = layout.lineStep; y < layout.lineStep * 3; ++y)
        for (int x = layout.lineStep; x < 400; ++x) {
          const uint32_t p = pixels->Row(y)[x];
          if (video_test::Channel(p, 16) > 160 && video_test::Channel(p, 8) < 90 && video_test::Channel(p, 0) < 90)
            ++red;
        }
      EXPECT_GT(red, 20) << "the text";
      // The fourth grid line runs nearly the box's width (a curve crosses it
      // here and there; the middle one is where a curve of zeros lies).
      const uint32_t* grid = pixels->Row(layout.graph.top + 4 * layout.graph.Height() / 24);
      int blue = 0;
      for (int x = layout.graph.left; x < layout.graph.right; ++x)
        if (video_test::Channel(grid[x], 0) > 150 && video_test::Channel(grid[x], 16) < 140 &&
            video_test::Channel(grid[x], 8) < 140)
          ++blue;
      EXPECT_GT(blue, layout.graph.Width() * 3 / 4) << "the graph's grid line";
      // The mixer's output type is named, not shown as its GUID.
      for (const CString& text : evr->StatisticsLines(1))
        if (text.Find(L"Mixer output") == 0) EXPECT_EQ(-1, text.Find(L'{')) << CStringA(text).GetString();
      if (const char* dir = std::getenv("QMV_PNG_DIR"))
        qmv::platform::gdi::SaveSurfacePng(
            *pixels,
            std::string(dir) + "/statistics-" + (GetParam() == CLSID_SyncAllocatorPresenter ? "sync" : "evr") + ".png");
    }
    graph.control->Stop();
    EXPECT_FALSE(presenter->IsRendering());
    graph.builder->RemoveFilter(filter);
    graph.builder->RemoveFilter(decoder);
    graph.builder->RemoveFilter(source);
  }
  // The renderer lets the presenter go with the graph, and the device goes
  // with the presenter.
  ISubPicAllocatorPresenter3* raw = presenter.Detach();
  made.Release();
  filter.Release();
  renderer.Release();
  EXPECT_EQ(0u, raw->Release());
  EXPECT_EQ(0u, LetGo(device)) << "the presenter's device outlives it";
}

// A stream whose pictures change size part way: LAV Video tells the new
// size with the first picture of it, the EVR's mixer takes it and the
// presenter takes a new output type, and the window shows each part whole
// (both are 4:3, so each fills the 4:3 window), growing and shrinking again
// at paused seeks, and growing while it plays through to its end.
TEST_P(EVRGraphTest, APictureSizeChangedMidStreamIsShownAtItsNewSize) {
  ASSERT_TRUE(lavtest::RegisterLibrary("LAVVideo.ax"));
  const std::filesystem::path clip = lavtest::MakeTwoSizeStream("mkv");
  CComPtr<IUnknown> made;
  ASSERT_EQ(S_OK, CreateVideoPresenter(GetParam(), m_window, false, false, &made));
  CComQIPtr<ISubPicAllocatorPresenter3> presenter(made);
  ASSERT_TRUE(presenter);
  CComPtr<IUnknown> renderer;
  ASSERT_EQ(S_OK, presenter->CreateRenderer(&renderer));
  CComQIPtr<IBaseFilter> filter(renderer);
  ASSERT_TRUE(filter);
  CComPtr<IDirect3DDevice9> device = PresenterDevice(presenter);
  ASSERT_TRUE(device);
  {
    lavtest::Graph graph;
    CComPtr<IBaseFilter> source = lavtest::LoadedSource(clip);
    CComPtr<IBaseFilter> decoder = lavtest::CreateFromLibrary("LAVVideo.ax", CLSID_LAVVideo);
    ASSERT_TRUE(source && decoder);
    ASSERT_EQ(S_OK, graph.builder->AddFilter(source, L"source"));
    ASSERT_EQ(S_OK, graph.builder->AddFilter(decoder, L"decoder"));
    ASSERT_EQ(S_OK, graph.builder->AddFilter(filter, L"EVR (custom presenter)"));
    ASSERT_EQ(S_OK, graph.builder->ConnectDirect(graph.PinNamed(source, L"Video"), graph.Pin(decoder, PINDIR_INPUT),
                                                 nullptr));
    ASSERT_EQ(S_OK, graph.builder->Connect(graph.Pin(decoder, PINDIR_OUTPUT), graph.Pin(filter, PINDIR_INPUT)));
    presenter->SetPosition(RECT{0, 0, kWindowW, kWindowH}, RECT{0, 0, kWindowW, kWindowH});
    ASSERT_TRUE(SUCCEEDED(graph.control->Pause()));
    OAFilterState state = 0;
    ASSERT_EQ(S_OK, graph.control->GetState(60000, &state));
    for (const auto& [at, width] :
         std::vector<std::pair<LONGLONG, int>>{{3000000, 160}, {15000000, 320}, {7000000, 160}}) {
      LONGLONG position = at;
      ASSERT_EQ(S_OK, graph.seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                                  AM_SEEKING_NoPositioning));
      EXPECT_EQ("", video_test::WaitForTwoSizePart(presenter.p, m_window, kWindowW, kWindowH, width, false))
          << width << " wide at " << at;
      if (const char* dir = std::getenv("QMV_PNG_DIR"))
        if (auto pixels = qmv::platform::user::CaptureWindow(m_window, true))
          qmv::platform::gdi::SaveSurfacePng(*pixels, std::string(dir) + "/evr-size-" + std::to_string(width) + ".png");
    }
    // From the small part, played through the change to the end: the end
    // reaches the graph and the last picture stays, at its size.
    ASSERT_TRUE(graph.RunToCompletion(60000)) << "played to the end";
    EXPECT_EQ("", video_test::WaitForTwoSizePart(presenter.p, m_window, kWindowW, kWindowH, 320, false))
        << "at the end";
    graph.control->Stop();
    graph.builder->RemoveFilter(filter);
    graph.builder->RemoveFilter(decoder);
    graph.builder->RemoveFilter(source);
  }
  // The samples and surfaces of both sizes go with the presenter, and its
  // device with them.
  ISubPicAllocatorPresenter3* raw = presenter.Detach();
  made.Release();
  filter.Release();
  renderer.Release();
  EXPECT_EQ(0u, raw->Release());
  EXPECT_EQ(0u, LetGo(device)) << "the presenter's device outlives it";
}

INSTANTIATE_TEST_SUITE_P(Presenters, EVRGraphTest,
                         ::testing::Values(CLSID_EVRAllocatorPresenter, CLSID_SyncAllocatorPresenter),
                         [](const ::testing::TestParamInfo<CLSID>& info) {
                           return info.param == CLSID_SyncAllocatorPresenter ? std::string("Sync")
                                                                             : std::string("EvrCustom");
                         });

}  // namespace

namespace {

// The kinds of video the player meets, each through every presenter of its
// own: HEVC of 8 and 10 bits, interlaced MPEG-2, and PAL's anamorphic
// 720 x 576 stored for a 16:9 picture. The paused first picture lands in the
// window as ffmpeg decodes it and scales it into the rectangle the aspect
// gives.
struct FormatCase {
  const char* name;
  const char* file;
  const char* args;             // ffmpeg's, after the input
  int width, height;            // stored
  int shownWidth, shownHeight;  // with the pixel aspect
};
const FormatCase kFormats[] = {
    {"Hevc8", "hevc8.mkv", "-pix_fmt yuv420p -c:v libx265 -preset ultrafast -x265-params log-level=none:qp=8", 160, 120,
     160, 120},
    {"Hevc10", "hevc10.mkv", "-pix_fmt yuv420p10le -c:v libx265 -preset ultrafast -x265-params log-level=none:qp=8",
     160, 120, 160, 120},
    {"InterlacedMpeg2", "interlaced.mpg",
     "-pix_fmt yuv420p -c:v mpeg2video -q:v 2 -flags +ilme+ildct -top 1 -field_order tt", 320, 240, 320, 240},
    {"Anamorphic576", "anamorphic.mkv", "-pix_fmt yuv420p -c:v libx264 -preset ultrafast -qp 10 -aspect 16:9", 720, 576,
     1024, 576},
};

class FormatGraphTest : public GraphWindowTest, public ::testing::WithParamInterface<std::tuple<int, CLSID>> {};

TEST_P(FormatGraphTest, ThePausedFirstPictureIsFfmpegsDecodeScaledByItsAspect) {
  const FormatCase& f = kFormats[std::get<0>(GetParam())];
  ASSERT_TRUE(lavtest::RegisterLibrary("LAVVideo.ax"));
  const std::filesystem::path clip =
      lavtest::Make(f.file, "-f lavfi -i gradients=s=" + std::to_string(f.width) + "x" + std::to_string(f.height) +
                                ":r=25:d=0.2:speed=0.01 " + f.args);
  CComPtr<IUnknown> made;
  ASSERT_EQ(S_OK, CreateVideoPresenter(std::get<1>(GetParam()), m_window, false, false, &made));
  CComQIPtr<ISubPicAllocatorPresenter3> presenter(made);
  ASSERT_TRUE(presenter);
  CComPtr<IUnknown> renderer;
  ASSERT_EQ(S_OK, presenter->CreateRenderer(&renderer));
  CComQIPtr<IBaseFilter> filter(renderer);
  ASSERT_TRUE(filter);
  {
    lavtest::Graph graph;
    CComPtr<IBaseFilter> source = lavtest::LoadedSource(clip);
    CComPtr<IBaseFilter> decoder = lavtest::CreateFromLibrary("LAVVideo.ax", CLSID_LAVVideo);
    ASSERT_TRUE(source && decoder);
    ASSERT_EQ(S_OK, graph.builder->AddFilter(source, L"source"));
    ASSERT_EQ(S_OK, graph.builder->AddFilter(decoder, L"decoder"));
    ASSERT_EQ(S_OK, graph.builder->AddFilter(filter, L"renderer"));
    ASSERT_EQ(S_OK, graph.builder->ConnectDirect(graph.PinNamed(source, L"Video"), graph.Pin(decoder, PINDIR_INPUT),
                                                 nullptr));
    ASSERT_EQ(S_OK, graph.builder->Connect(graph.Pin(decoder, PINDIR_OUTPUT), graph.Pin(filter, PINDIR_INPUT)));
    // The rectangle the shown shape fits into the window, centred.
    const double shape = static_cast<double>(f.shownWidth) / f.shownHeight;
    const int w = shape >= double(kWindowW) / kWindowH ? kWindowW : static_cast<int>(kWindowH * shape + 0.5);
    const int h = shape >= double(kWindowW) / kWindowH ? static_cast<int>(kWindowW / shape + 0.5) : kWindowH;
    const int x = (kWindowW - w) / 2, y = (kWindowH - h) / 2;
    presenter->SetPosition(RECT{0, 0, kWindowW, kWindowH}, RECT{x, y, x + w, y + h});
    ASSERT_TRUE(SUCCEEDED(graph.control->Pause()));
    OAFilterState state = 0;
    ASSERT_EQ(S_OK, graph.control->GetState(60000, &state));
    ASSERT_EQ(State_Paused, state);
    EXPECT_EQ(f.width, presenter->GetVideoSize(false).cx);
    EXPECT_EQ(f.height, presenter->GetVideoSize(false).cy);
    const SIZE shown = presenter->GetVideoSize(true);
    ASSERT_GT(shown.cy, 0);
    EXPECT_NEAR(shape, static_cast<double>(shown.cx) / shown.cy, 0.01) << shown.cx << " x " << shown.cy;
    const std::string filters = "scale=" + std::to_string(w) + ":" + std::to_string(h) +
                                ":flags=bilinear,setsar=1,pad=" + std::to_string(kWindowW) + ":" +
                                std::to_string(kWindowH) + ":" + std::to_string(x) + ":" + std::to_string(y);
    EXPECT_GE(WaitForPicture(Reference(clip, 0, filters), std::string("format-") + f.name), 38);
    graph.control->Stop();
    graph.builder->RemoveFilter(filter);
    graph.builder->RemoveFilter(decoder);
    graph.builder->RemoveFilter(source);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatGraphTest,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kFormats))),
                                            ::testing::Values(CLSID_EVRAllocatorPresenter, CLSID_VMR9AllocatorPresenter,
                                                              CLSID_SyncAllocatorPresenter)),
                         [](const ::testing::TestParamInfo<std::tuple<int, CLSID>>& info) {
                           const CLSID& c = std::get<1>(info.param);
                           return std::string(kFormats[std::get<0>(info.param)].name) +
                                  (c == CLSID_SyncAllocatorPresenter   ? "Sync"
                                   : c == CLSID_VMR9AllocatorPresenter ? "Vmr9"
                                                                       : "EvrCustom");
                         });

}  // namespace
