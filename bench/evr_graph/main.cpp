// A film through LAV Splitter and LAV Video into the EVR with the player's
// custom presenter, into a 2560 x 1440 window, untimed: the samples reach
// the renderer without their times (an interposer on its pin takes them
// off, after handing each time to the subtitles), so the presenter shows
// every frame as soon as it has it, as a player's "untimed" mode does. One
// run a call, to be timed whole beside another player on the same file.
//
//   evr_graph_bench make FILE [SECONDS]   writes the 1080p H.264 film (and FILE.ass)
//   evr_graph_bench play FILE [--resizer N] [--subtitle FILE.ass]
//
// The resizer is the presenter's DX9Resizer (1 bilinear, the default; 4
// bicubic A=-0.75). `play` prints the frames shown and the seconds the
// graph took from Run to its end; the whole process (start-up, decoding,
// presenting) is what an outside timer sees.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/VendrakeApp.h"
#include "bench/common/FilterLibraries.h"
#include "bench/common/WindowTimings.h"
#include "platform/base/utf.h"
#include "platform/com/ComObject.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/control.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/pininterposition.h"
#include "platform/dshow/uuids.h"
#include "platform/lav/lavfilters.h"
#include "platform/modules/libloaderapi.h"
#include "platform/user/winuser.h"
#include "subtitles/subpic/tests/SubtitleOverVideo.h"
#include "video/d3d9/PresenterFactory.h"

using namespace DSObjects;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWindowWidth = 2560, kWindowHeight = 1440;

std::string Lib(const char* file) { return std::string(QMV_LAV_DIR) + "/" + file; }

CComPtr<IBaseFilter> FromLibrary(const char* file, REFCLSID clsid) {
  CComPtr<IBaseFilter> filter;
  HMODULE module = LoadLibraryW(qmv::platform::Utf8ToWide(Lib(file)).c_str());
  using Get = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  auto get = module ? reinterpret_cast<Get>(GetProcAddress(module, "DllGetClassObject")) : nullptr;
  CComPtr<IClassFactory> factory;
  if (get && SUCCEEDED(get(clsid, IID_PPV_ARGS(&factory)))) factory->CreateInstance(nullptr, IID_PPV_ARGS(&filter));
  return filter;
}

// Hands each sample's time to the presenter's subtitles, then takes the
// time off the sample.
class Untimed final : public qmv::platform::ComObject<IRendererPinInterposer> {
 public:
  explicit Untimed(ISubPicAllocatorPresenter3* presenter) : m_presenter(presenter) {}
  STDMETHODIMP OnReceiveConnection(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return S_OK; }
  STDMETHODIMP OnNewSegment(IPin*, REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }
  STDMETHODIMP OnReceive(IPin*, IMediaSample* sample) override {
    REFERENCE_TIME start = 0, stop = 0;
    if (SUCCEEDED(sample->GetTime(&start, &stop))) m_presenter->SetTime(start);
    sample->SetTime(nullptr, nullptr);
    ++samples;
    return S_OK;
  }
  std::atomic<int> samples{0};

 private:
  ISubPicAllocatorPresenter3* m_presenter;
};

int Make(const std::string& file, int seconds) {
  const std::string command =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=" +
      std::to_string(seconds) + " -c:v libx264 -preset veryfast -pix_fmt yuv420p '" + file + "'";
  if (std::system(command.c_str()) != 0) return 1;
  std::ofstream(file + ".ass", std::ios::binary) << subtitle_over_video::kMovingScript;
  return 0;
}

int Play(const std::string& file, int resizer, const std::string& subtitle) {
  CVendrakeApp app;
  app.m_pSettings = std::make_unique<CAppSettings>();
  app.m_pSettings->DX9Resizer = resizer;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  qmv::bench::RegisterLibrary(Lib("LAVVideo.ax").c_str());
  HWND window = qmv::bench::PopupWindow(L"QmvEvrGraphBench", kWindowWidth, kWindowHeight);
  int frames = -1;
  double seconds = -1;
  {
    CComPtr<IUnknown> made;
    if (!window || FAILED(CreateVideoPresenter(CLSID_EVRAllocatorPresenter, window, false, false, &made))) {
      std::fprintf(stderr, "no presenter\n");
      return 1;
    }
    CComQIPtr<ISubPicAllocatorPresenter3> presenter(made);
    CComPtr<IUnknown> renderer;
    if (!presenter || FAILED(presenter->CreateRenderer(&renderer))) {
      std::fprintf(stderr, "no renderer\n");
      return 1;
    }
    CComQIPtr<IBaseFilter> evrFilter(renderer);
    subtitle_over_video::ScriptFile script;
    if (!subtitle.empty()) {
      const std::filesystem::path path(subtitle);
      std::ifstream in(path, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (text.empty() || !script.Open(std::filesystem::temp_directory_path(), "evr-graph-bench.ass", text.c_str())) {
        std::fprintf(stderr, "the subtitle did not open\n");
        return 1;
      }
      presenter->SetSubPicProvider(script.provider);
    }
    CComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
    CComPtr<IBaseFilter> source = FromLibrary("LAVSplitter.ax", CLSID_LAVSplitterSource);
    CComPtr<IBaseFilter> decoder = FromLibrary("LAVVideo.ax", CLSID_LAVVideo);
    CComQIPtr<IFileSourceFilter> load(source);
    if (!graph || !evrFilter || !decoder || !load ||
        FAILED(load->Load(qmv::platform::Utf8ToWide(file).c_str(), nullptr))) {
      std::fprintf(stderr, "the graph could not be made\n");
      return 1;
    }
    graph->AddFilter(source, L"source");
    graph->AddFilter(decoder, L"decoder");
    graph->AddFilter(evrFilter, L"EVR (custom presenter)");
    CComPtr<IPin> out;
    source->FindPin(L"Video", &out);
    CComPtr<IPin> in = qmv::bench::FirstPin(decoder, PINDIR_INPUT);
    CComPtr<IPin> decoded = qmv::bench::FirstPin(decoder, PINDIR_OUTPUT);
    CComPtr<IPin> input = qmv::bench::FirstPin(evrFilter, PINDIR_INPUT);
    CComQIPtr<IRendererPinInterposition> interposition(input);
    CComPtr<Untimed> untimed;
    untimed.Attach(new Untimed(presenter));
    DWORD cookie = 0;
    if (!out || !in || !decoded || !interposition || FAILED(interposition->AddInterposer(untimed, &cookie)) ||
        FAILED(graph->ConnectDirect(out, in, nullptr)) || FAILED(graph->Connect(decoded, input))) {
      std::fprintf(stderr, "the graph could not be connected\n");
      return 1;
    }
    presenter->SetPosition(RECT{0, 0, kWindowWidth, kWindowHeight}, RECT{0, 0, kWindowWidth, kWindowHeight});
    if (CComQIPtr<IMediaFilter> timing(graph); timing) timing->SetSyncSource(nullptr);
    CComQIPtr<IMediaControl> control(graph);
    CComQIPtr<IMediaEvent> events(graph);
    const auto begin = Clock::now();
    LONG code = 0;
    if (FAILED(control->Run()) || events->WaitForCompletion(3600000, &code) != S_OK || code != EC_COMPLETE) {
      std::fprintf(stderr, "the film did not play to its end\n");
      return 1;
    }
    seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    // Untimed frames are never dropped: each one the renderer took was shown
    // before the end was.
    frames = untimed->samples.load();
    control->Stop();
    std::printf("%d frames shown in %.2f s: %.2f frames a second\n", frames, seconds, frames / seconds);
    interposition->RemoveInterposer(cookie);
    presenter->SetSubPicProvider(nullptr);
  }
  DestroyWindow(window);
  return frames > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "make") == 0) return Make(argv[2], argc > 3 ? std::atoi(argv[3]) : 30);
  if (argc >= 3 && std::strcmp(argv[1], "play") == 0) {
    int resizer = 1;
    std::string subtitle;
    for (int i = 3; i + 1 < argc; i += 2) {
      if (std::strcmp(argv[i], "--resizer") == 0) resizer = std::atoi(argv[i + 1]);
      if (std::strcmp(argv[i], "--subtitle") == 0) subtitle = argv[i + 1];
    }
    return Play(argv[2], resizer, subtitle);
  }
  std::fprintf(stderr, "usage: evr_graph_bench make FILE [SECONDS] | play FILE [--resizer N] [--subtitle FILE.ass]\n");
  return 2;
}
