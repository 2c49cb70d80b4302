// Figures for the EVR custom presenter on the Vulkan device: the time one
// present takes (the video texture drawn through the rendering engine with
// the default resizer into the back buffer and presented into a 2560 x 1440
// window) for a 1920 x 1080 frame, upright and turned a quarter: each
// present waited for (median and 95th percentile), and presents queued back
// to back, in milliseconds a frame and the frames a second they allow. The
// device runs the work it is given later, so every figure waits for it. The
// presenter gets its frame from a mixer of the tests' own, as the EVR hands
// it over. Headless, the window's surface is memory, as in the tests. Then
// the same upright with an ASS subtitle that moves every frame, and a minute
// of 25 frames a second in real time with it: the clock follows the steady
// clock, frames are handed over as the mixer would, and the frames the
// presenter drew and dropped are counted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/objbase.h"
#include "platform/user/winuser.h"
#include "subtitles/subpic/tests/SubtitleOverVideo.h"
#include "video/evr/EVRAllocatorPresenter.h"
#include "video/tests/EvrTestDoubles.h"

using namespace DSObjects;
using namespace evr_test;

namespace {

using Clock = std::chrono::steady_clock;

// The presenter with its device in reach, to wait for what was asked of it.
class BenchPresenter : public CEVRAllocatorPresenter {
 public:
  using CEVRAllocatorPresenter::CEVRAllocatorPresenter;
  // Returns once the device has done everything asked before.
  void Finish() {
    CComPtr<IDirect3DQuery9> query;
    if (!m_pD3DDev || FAILED(m_pD3DDev->CreateQuery(D3DQUERYTYPE_EVENT, &query))) return;
    query->Issue(D3DISSUE_END);
    BOOL done = FALSE;
    while (query->GetData(&done, sizeof done, D3DGETDATA_FLUSH) == S_FALSE) {
    }
  }
};

struct Figures {
  double median, p95;  // one present, waited for, ms
  double backToBack;   // ms a frame, presents queued one after another
  int painted;
};

// `before` runs ahead of each present (not timed), with the frame's number.
Figures Measure(BenchPresenter* presenter, int frames, const std::function<void(int)>& before = {}) {
  if (before) before(0);
  presenter->Paint(true);  // warm up
  presenter->Finish();
  std::vector<double> each;
  int painted = 0;
  for (int i = 0; i < frames; ++i) {
    if (before) before(i + 1);
    const auto start = Clock::now();
    painted += presenter->Paint(true) ? 1 : 0;
    presenter->Finish();
    each.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(each.begin(), each.end());
  const auto start = Clock::now();
  for (int i = 0; i < frames; ++i) {
    if (before) before(frames + i + 1);
    presenter->Paint(true);
  }
  presenter->Finish();
  const double total = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return {each[each.size() / 2], each[each.size() * 95 / 100], total / frames, painted};
}

void Print(const char* name, const Figures& f, int frames) {
  std::printf(
      "%-13s one present median %6.2f ms, p95 %6.2f ms; back to back %6.2f ms a frame = %5.1f frames/s"
      " (%d of %d presented)\n",
      name, f.median, f.p95, f.backToBack, 1000.0 / f.backToBack, f.painted, frames);
}


// `seconds` of 25 frames a second in real time: the presenter's clock
// follows the steady clock and frames are handed over ahead of their time,
// as the mixer keeps a few ready.
void RealTime(BenchPresenter* evr, TestMixer* mixer, TestClock* clock, int seconds) {
  constexpr LONGLONG kFrame = 400000;
  const int frames = seconds * 25;
  const int drawnBefore = evr->FramesDrawn(), droppedBefore = evr->FramesDropped();
  const LONGLONG base = clock->time + kFrame;
  const auto start = Clock::now();
  int queued = 0;
  for (;;) {
    const LONGLONG elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count() / 100;
    clock->time = base + elapsed;
    for (; queued < frames && mixer->Waiting() < 2; ++queued)
      mixer->Queue(base + kFrame * queued, queued % 2 ? kBlue : kGreen);
    if (elapsed > kFrame * frames + 10000000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::printf("real time:    %d s of %d frames: %d drawn, %d dropped\n", seconds, frames,
              evr->FramesDrawn() - drawnBefore, evr->FramesDropped() - droppedBefore);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  constexpr UINT kFrameWidth = 1920, kFrameHeight = 1080;
  constexpr int kWindowWidth = 2560, kWindowHeight = 1440, kFrames = 120;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"QmvEvrPresenterBench";
  RegisterClassExW(&wc);
  HWND window = CreateWindowExW(0, L"QmvEvrPresenterBench", L"", WS_POPUP | WS_VISIBLE, 0, 0, kWindowWidth,
                                kWindowHeight, nullptr, nullptr, nullptr, nullptr);
  HRESULT hr = E_FAIL;
  CString error;
  auto* evr = new BenchPresenter(window, false, hr, error, false);
  evr->NonDelegatingAddRef();
  CComPtr<ISubPicAllocatorPresenter3> presenter;
  presenter.Attach(static_cast<ISubPicAllocatorPresenter3*>(evr));
  if (!window || FAILED(hr)) {
    std::fprintf(stderr, "no presenter: %ls\n", error.GetString());
    return 1;
  }
  CComPtr<TestMixer> mixer;
  mixer.Attach(new TestMixer);
  CComPtr<TestSink> sink;
  sink.Attach(new TestSink);
  CComPtr<TestClock> clock;
  clock.Attach(new TestClock);
  mixer->offered = {VideoType(MFVideoFormat_RGB32, kFrameWidth, kFrameHeight, MFVideoInterlace_Progressive)};
  mixer->input = VideoType(MFVideoFormat_NV12, kFrameWidth, kFrameHeight, MFVideoInterlace_Progressive);
  CComPtr<TestLookup> lookup;
  lookup.Attach(new TestLookup(mixer, sink, clock));
  if (FAILED(evr->InitServicePointers(lookup)) || FAILED(evr->ProcessMessage(MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0))) {
    std::fprintf(stderr, "the presenter took no 1080p output type\n");
    return 1;
  }
  presenter->SetPosition(RECT{0, 0, kWindowWidth, kWindowHeight}, RECT{0, 0, kWindowWidth, kWindowHeight});
  evr->ProcessMessage(MFVP_MESSAGE_BEGINSTREAMING, 0);
  evr->OnClockStart(0, 0);
  clock->time = 400000 + 1000;
  mixer->Queue(400000, kBlue);
  for (int i = 0; i < 500 && evr->FramesDrawn() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (evr->FramesDrawn() < 1) {
    std::fprintf(stderr, "the first frame was never shown\n");
    return 1;
  }

  std::printf("EVR custom presenter, %ux%u frame into a %dx%d window, default resizer, %d presents\n", kFrameWidth,
              kFrameHeight, kWindowWidth, kWindowHeight, kFrames);
  Print("upright:", Measure(evr, kFrames), kFrames);
  presenter->SetDefaultVideoAngle(0, 0, 1.5707964f);
  const LONG turnedWidth = kWindowHeight * 9 / 16;
  presenter->SetPosition(RECT{0, 0, kWindowWidth, kWindowHeight},
                         RECT{(kWindowWidth - turnedWidth) / 2, 0, (kWindowWidth + turnedWidth) / 2, kWindowHeight});
  Print("quarter turn:", Measure(evr, kFrames), kFrames);

  // Upright again, with the moving subtitle at each frame's time.
  presenter->SetDefaultVideoAngle(0, 0, 0);
  presenter->SetPosition(RECT{0, 0, kWindowWidth, kWindowHeight}, RECT{0, 0, kWindowWidth, kWindowHeight});
  subtitle_over_video::ScriptFile script;
  if (!script.Open(std::filesystem::temp_directory_path(), "evr-presenter-bench.ass",
                   subtitle_over_video::kMovingScript)) {
    std::fprintf(stderr, "the subtitle did not open\n");
    return 1;
  }
  presenter->SetSubPicProvider(script.provider);
  Print("ASS subtitle:", Measure(evr, kFrames, [&](int frame) { presenter->SetTime(frame * 400000LL); }), kFrames);
  if (seconds > 0) RealTime(evr, mixer, clock, seconds);
  presenter->SetSubPicProvider(nullptr);

  evr->ProcessMessage(MFVP_MESSAGE_ENDSTREAMING, 0);
  evr->ReleaseServicePointers();
  presenter.Release();
  DestroyWindow(window);
  return 0;
}
