// Opening a FLAC file whose companion INI asks for the matrix route, to the
// first frame at a fast virtual endpoint:
//  1. the player's way: CFGManagerPlayer with the routing installed (its
//     tables, the set-up step's rows, the equalizer put in by the suite
//     chain), RenderFile, Run;
//  2. a bare graph manager with only the set-up step's rows;
//  3. the same source and renderer created and connected by hand.
// Target: under 50 ms.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/FilterLibraries.h"
#include "bench/common/MatrixBenchSetup.h"
#include "bench/common/PinkNoise.h"
#include "graph/FGManagerCustom.h"
#include "matrix/filters/common/MatrixClasses.h"
#include "matrix/filters/common/MatrixInterfaces.h"
#include "platform/audio/VirtualEndpoints.h"
#include "platform/base/utf.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/control.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/graph/FilterGraph.h"
#include "platform/dshow/uuids.h"
#include "platform/modules/libloaderapi.h"
#include "platform/registry/winreg.h"
#include "routing/GraphWiring.h"
#include "routing/SourceRows.h"

namespace {

namespace fs = std::filesystem;
using qmv::bench::FirstPin;
using Clock = std::chrono::steady_clock;
constexpr unsigned kRate = 44100;
// The same name is written as a narrow string where main makes the fast endpoint. The two must
// stay equal, because the registry value, the clearing of the recording and the wait for the first
// frame all use this one.
const wchar_t kEndpoint[] = L"bench-first";


// The graph manager with the rows the set-up step adds for the file.
class RoutedManager : public CFGManager {
 public:
  // The rows are added to the manager's own source and transform lists during construction, so
  // they are in place before RenderFile is called.
  explicit RoutedManager(const CStringW& media) : CFGManager(L"Routed", media) {
    RoutedSourceInputs in;
    in.mediaPath = media;
    BuildRoutedSourceRows(in, m_source, m_transform);
  }
};

// The player's graph manager for the file, as the graph thread makes it.
class PlayerManager : public CFGManagerPlayer {
 public:
  explicit PlayerManager(const CStringW& media) : CFGManagerPlayer(L"CFGManagerPlayer", media) {}
};

double UntilFirstFrame(Clock::time_point start) { return qmv::bench::SecondsUntilFirstVirtualFrame(kEndpoint, start); }

// Times one open through a manager of the given type, its construction included. A failed step
// leaves the result at -1.
template <class Manager>
double Routed(const std::wstring& file) {
  // All runs share one endpoint, so the recording is cleared first; otherwise a frame left by the
  // run before could be taken for this one's.
  qmv::platform::audio::ClearVirtualEndpointRecording(kEndpoint);
  const auto start = Clock::now();
  auto* manager = new Manager(file.c_str());
  // This reference is counted by hand and given back at the end, so the manager outlives the smart
  // pointers of the inner block.
  manager->NonDelegatingAddRef();
  double seconds = -1;
  {
    CComPtr<IGraphBuilder> graph;
    manager->NonDelegatingQueryInterface(__uuidof(IGraphBuilder), reinterpret_cast<void**>(&graph));
    CComQIPtr<IMediaControl> control(graph);
    if (graph && SUCCEEDED(graph->RenderFile(file.c_str(), nullptr)) && SUCCEEDED(control->Run()))
      seconds = UntilFirstFrame(start);
    // Stop also follows a failed render, and comes after the time is taken, so its cost is not
    // counted.
    if (control) control->Stop();
  }
  manager->NonDelegatingRelease();
  return seconds;
}

double ByHand(const std::wstring& file) {
  qmv::platform::audio::ClearVirtualEndpointRecording(kEndpoint);
  const auto start = Clock::now();
  // Locals are destroyed in reverse order, so the graph is let go before these two filter
  // references, on the early returns too.
  CComPtr<IBaseFilter> source, renderer;
  CComPtr<IGraphBuilder> graph;
  if (FAILED(CoCreateInstance(CLSID_QuorMatrixFlac, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&source))) ||
      FAILED(CoCreateInstance(CLSID_QuorMatrixRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer))) ||
      FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph))))
    return -1;
  // No set-up rows are built on this path, so the mode is given directly, the same pl2 as in the
  // companion INI. A source without this interface is used as it is.
  if (CComQIPtr<IQuorMatrixModeControl> modes(source); modes) modes->SetMode(L"pl2");
  CComQIPtr<IFileSourceFilter> load(source);
  if (!load || FAILED(load->Load(file.c_str(), nullptr))) return -1;
  graph->AddFilter(source, L"Source");
  graph->AddFilter(renderer, L"Renderer");
  // ConnectDirect puts no other filter between the two pins, and both filters must already be in
  // the graph. The null media type leaves the format to the pins.
  if (FAILED(graph->ConnectDirect(FirstPin(source, PINDIR_OUTPUT), FirstPin(renderer, PINDIR_INPUT), nullptr)))
    return -1;
  CComQIPtr<IMediaControl> control(graph);
  if (FAILED(control->Run())) return -1;
  const double seconds = UntilFirstFrame(start);
  control->Stop();
  return seconds;
}

// Takes a copy, so sorting leaves the caller's order alone. Seven values give index 3, the middle
// one; an even count gives the upper of the two middle values, and none gives -1.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main() {
  const fs::path scratch = qmv::bench::MakeMatrixScratch("qmv-routed-open");
  if (scratch.empty()) return 1;
  if (!qmv::bench::StartMatrixBench(scratch, qmv::bench::FastMatrixEndpoint("bench-first"), QMV_MATRIX_FLAC_AX,
                                    QMV_MATRIX_RENDERER_AX))
    return 1;
  InstallRoutingIntoGraph(nullptr);
  // The size is in bytes and includes the closing zero: 11 characters and one more, times
  // sizeof(wchar_t). For the mode below, sizeof of the literal already counts it.
  RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Quor-Matrix", L"WASAPIEndpointId", REG_SZ, kEndpoint,
                  DWORD((wcslen(kEndpoint) + 1) * sizeof(wchar_t)));
  RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Quor-Matrix", L"Mode", REG_SZ, L"pl2", sizeof(L"pl2"));

  const fs::path file = scratch / "song.flac";
  const std::vector<std::int32_t> noise = qmv::bench::PinkNoiseStereoInt(30 * kRate, 16);
  // The noise holds two samples per frame, so half its size is the frame count: 30 * 44100 =
  // 1323000.
  if (!qmv::bench::EncodeStereoFlac(file.string(), 16, kRate, noise, noise.size() / 2)) return 1;
  // The unnamed stream closes at the end of this statement, so the INI is fully written before the
  // first open.
  std::ofstream(scratch / "song.flac.ini") << "[quor-matrix]\nenabled=1\nmode=pl2\n";
  const std::wstring path = qmv::platform::Utf8ToWide(file.string());

  std::vector<double> player, routed, hand;
  // The three ways take turns within each round, so a slow spell of the machine does not fall on
  // one of them alone.
  for (int i = 0; i < 7; ++i) {
    player.push_back(Routed<PlayerManager>(path));
    routed.push_back(Routed<RoutedManager>(path));
    hand.push_back(ByHand(path));
  }
  std::printf("Open on the matrix route to the first frame at a fast virtual endpoint (median of 7, target < 50 ms)\n");
  std::printf("  player's graph manager (tables, rows, equalizer): RenderFile, Run  %8.2f ms\n", Median(player) * 1000);
  std::printf("  bare graph manager with the set-up step's rows: RenderFile, Run    %8.2f ms\n", Median(routed) * 1000);
  std::printf("  the same chain built by hand: Load, ConnectDirect, Run             %8.2f ms\n", Median(hand) * 1000);
  RemoveRoutingFromGraph();
  // With an error code, a failed removal does not throw after the results are printed.
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return 0;
}
