// capture_record_bench [seconds] [file.mkv]: records the test-pattern camera
// at 1920x1080, 30 frames a second (YUY2), through the MJPEG compressor into
// Matroska for the given time (10 s by default) on the graph's own clock, and
// prints the frames the camera delivered and dropped. The process records at
// high priority, as the player does while it records (refused without the
// privilege: the line says which).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "capture/CaptureRecording.h"
#include "platform/capture/CaptureDevices.h"
#include "platform/capture/MjpegCompressor.h"
#include "platform/capture/VirtualCapture.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/captureif.h"
#include "platform/dshow/control.h"
#include "platform/threads/processthreadsapi.h"

using ATL::CComPtr;
using namespace qmv::platform::capture;

namespace {

// Walks the pins in the filter's own order and returns the first of the wanted direction, or null
// when there is none or no enumerator was given. The loop's step releases pin before the next
// call, since Next writes over the raw pointer and would lose a reference still held there.
CComPtr<IPin> FirstPinOf(IBaseFilter* filter, PIN_DIRECTION wanted) {
  CComPtr<IEnumPins> pins;
  filter->EnumPins(&pins);
  for (CComPtr<IPin> pin; pins && pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == wanted) return pin;
  }
  return nullptr;
}

// Returns 1 so that main can print the error and leave with a failing exit code in one statement.
// The cast to unsigned makes a failure print as its usual hexadecimal code, E_FAIL as 0x80004005.
int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "%s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number becomes 0, and the sleep further down then returns at once.
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const std::filesystem::path file =
      argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path() / "capture_record_bench.mkv";
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  EnsureCaptureFilters();
  HRESULT hr = S_OK;
  {
    // The interface pointers live in this inner block so that they are released before
    // CoUninitialize runs below.
    CComPtr<IGraphBuilder> graph;
    CComPtr<ICaptureGraphBuilder2> builder;
    if (FAILED(hr = graph.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER))) return Fail("graph", hr);
    if (FAILED(hr = builder.CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER)))
      return Fail("builder", hr);
    // The builder has to be given this graph before RenderStream; without one it would build in a
    // graph of its own.
    builder->SetFiltergraph(graph);
    CameraDescription description;
    ParseCameraDescription(L"sizes=1920x1080;rates=30;formats=YUY2", description);
    CComPtr<IBaseFilter> camera, encoder, mux, sink;
    if (FAILED(hr = CreateTestPatternCamera(description, &camera))) return Fail("camera", hr);
    if (FAILED(hr = CreateMjpegCompressor(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&encoder))))
      return Fail("compressor", hr);
    graph->AddFilter(camera, L"Camera");
    if (FAILED(hr = CreateCaptureMultiplexer(2, mux))) return Fail("muxer", hr);
    if (FAILED(hr = OpenCaptureSink(mux, CString(file.wstring().c_str()), sink))) return Fail("sink", hr);
    graph->AddFilter(mux, L"Multiplexer");
    if (FAILED(hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, encoder, mux)))
      return Fail("render", hr);
    graph->AddFilter(sink, L"File Writer V/A");
    // RenderStream ends at the multiplexer, so the link to the file writer is made here.
    // ConnectDirect puts no other filter between the two pins, and both filters must already be in
    // the graph.
    if (FAILED(hr = graph->ConnectDirect(FirstPinOf(mux, PINDIR_OUTPUT), FirstPinOf(sink, PINDIR_INPUT), nullptr)))
      return Fail("writer", hr);
    CComPtr<IMediaControl> control;
    graph->QueryInterface(&control);
    CComPtr<IAMDroppedFrames> frames;
    camera->QueryInterface(&frames);
    const bool high = SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
    const auto start = std::chrono::steady_clock::now();
    if (FAILED(hr = control->Run())) return Fail("run", hr);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // The counters are read after the stop, so delivered and dropped frames cover the same
    // stretch. The elapsed time includes starting and stopping: 300 frames over 10.1 s print as
    // 29.7 fps, not 30.
    control->Stop();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long delivered = 0, dropped = 0, average = 0;
    frames->GetNumNotDropped(&delivered);
    frames->GetNumDropped(&dropped);
    frames->GetAverageFrameSize(&average);
    std::printf("1080p30 YUY2 -> MJPEG -> Matroska, %.1f s at %s priority: %ld frames delivered, %ld dropped "
                "(%.1f fps), %ld bytes a raw frame, file %ju bytes (%s)\n",
                elapsed, high ? "high" : "normal", delivered, dropped, delivered / elapsed, average,
                static_cast<uintmax_t>(std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0),
                file.string().c_str());
    // Room for 16 frame numbers; copied says how many were filled in, so after 40 drops at most 16
    // are listed.
    long which[16] = {}, copied = 0;
    frames->GetDroppedInfo(16, which, &copied);
    if (copied > 0) {
      std::printf("dropped frames:");
      for (long i = 0; i < copied; ++i) std::printf(" %ld", which[i]);
      std::printf("\n");
    }
  }
  CoUninitialize();
  return 0;
}
