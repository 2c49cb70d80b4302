// Time from opening a WAV file to the first sample at a renderer:
//
//  1. The player's way: CFGManagerPlayer::RenderFile with the routing
//     installed as at start-up (source selection, the WAVE parser found
//     through the registry, the equalizer put in by the suite chain, the
//     renderer already in the graph), then Run.
//  2. By hand: File Source (Async) loaded, WAVE Parser added and connected,
//     renderer connected, Run.
//
// The graphs run without a clock, so the renderer takes the first sample as
// soon as it arrives. Figures: median and best of N opens, milliseconds.
//
// Usage: graph_render_bench [opens]   (default 50)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "graph/FGManagerCustom.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/renbase.h"
#include "platform/dshow/control.h"
#include "platform/dshow/uuids.h"
#include "platform/threads/synchapi.h"
#include "routing/GraphWiring.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

DEFINE_GUID(CLSID_BenchFirstSample, 0x6E1B0A02, 0x3C2D, 0x4B7E, 0x9A, 0x11, 0x20, 0x26, 0x12, 0x17, 0x00, 0x01);

// Signals its event at the first sample.
class FirstSampleRenderer : public CBaseRenderer {
 public:
  FirstSampleRenderer() : CBaseRenderer(CLSID_BenchFirstSample, L"First sample", nullptr, nullptr) {
    m_first = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~FirstSampleRenderer() override { CloseHandle(m_first); }
  HRESULT CheckMediaType(const CMediaType* mt) override { return mt->majortype == MEDIATYPE_Audio ? S_OK : E_FAIL; }
  HRESULT DoRenderSample(IMediaSample*) override {
    SetEvent(m_first);
    return S_OK;
  }
  HANDLE m_first;
};

void WriteWav(const fs::path& path, int frames) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4), u32(36 + frames * 4), out.write("WAVE", 4);
  out.write("fmt ", 4), u32(16), u16(1), u16(2), u32(44100), u32(44100 * 4), u16(4), u16(16);
  out.write("data", 4), u32(frames * 4);
  for (int i = 0; i < frames * 2; ++i) u16(static_cast<uint16_t>(i * 37));
}

IPin* FirstPin(IBaseFilter* filter, PIN_DIRECTION dir) {
  ATL::CComPtr<IEnumPins> pins;
  filter->EnumPins(&pins);
  for (ATL::CComPtr<IPin> pin; pins && pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    PIN_DIRECTION d;
    pin->QueryDirection(&d);
    if (d == dir) return pin.p;
  }
  return nullptr;
}

// Runs the graph until the renderer has its first sample; milliseconds from
// `start`, or -1.
double RunToFirstSample(IGraphBuilder* graph, FirstSampleRenderer* renderer, Clock::time_point start) {
  ATL::CComQIPtr<IMediaFilter> filter = graph;
  if (filter) filter->SetSyncSource(nullptr);
  ATL::CComQIPtr<IMediaControl> control = graph;
  if (!control || FAILED(control->Run())) return -1;
  bool got = WaitForSingleObject(renderer->m_first, 30000) == WAIT_OBJECT_0;
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  control->Stop();
  return got ? ms : -1;
}

void RemoveAll(IGraphBuilder* graph) {
  ATL::CComPtr<IEnumFilters> filters;
  std::vector<ATL::CComPtr<IBaseFilter>> all;
  if (SUCCEEDED(graph->EnumFilters(&filters)))
    for (ATL::CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) all.push_back(f);
  for (auto& f : all) graph->RemoveFilter(f);
}

double PlayerOpen(const fs::path& wav) {
  const Clock::time_point start = Clock::now();
  auto* manager = new CFGManagerPlayer(L"CFGManagerPlayer", wav.wstring().c_str());
  manager->NonDelegatingAddRef();
  double ms = -1;
  {
    ATL::CComPtr<IGraphBuilder> graph;
    manager->NonDelegatingQueryInterface(__uuidof(IGraphBuilder), reinterpret_cast<void**>(&graph));
    auto* renderer = new FirstSampleRenderer();
    renderer->NonDelegatingAddRef();
    graph->AddFilter(renderer, L"Renderer");
    if (SUCCEEDED(graph->RenderFile(wav.wstring().c_str(), nullptr))) ms = RunToFirstSample(graph, renderer, start);
    RemoveAll(graph);
    renderer->NonDelegatingRelease();
  }
  manager->NonDelegatingRelease();
  return ms;
}

double HandOpen(const fs::path& wav) {
  const Clock::time_point start = Clock::now();
  ATL::CComPtr<IGraphBuilder> graph;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IGraphBuilder),
                              reinterpret_cast<void**>(&graph))))
    return -1;
  ATL::CComPtr<IBaseFilter> source, parser;
  CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IBaseFilter), reinterpret_cast<void**>(&source));
  CoCreateInstance(CLSID_WAVEParser, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IBaseFilter), reinterpret_cast<void**>(&parser));
  if (!source || !parser) return -1;
  ATL::CComQIPtr<IFileSourceFilter> file = source.p;
  if (!file || FAILED(file->Load(wav.wstring().c_str(), nullptr))) return -1;
  auto* renderer = new FirstSampleRenderer();
  renderer->NonDelegatingAddRef();
  graph->AddFilter(source, L"Source");
  graph->AddFilter(parser, L"Parser");
  graph->AddFilter(renderer, L"Renderer");
  double ms = -1;
  if (SUCCEEDED(graph->ConnectDirect(FirstPin(source, PINDIR_OUTPUT), FirstPin(parser, PINDIR_INPUT), nullptr)) &&
      SUCCEEDED(graph->ConnectDirect(FirstPin(parser, PINDIR_OUTPUT), FirstPin(renderer, PINDIR_INPUT), nullptr)))
    ms = RunToFirstSample(graph, renderer, start);
  RemoveAll(graph);
  renderer->NonDelegatingRelease();
  return ms;
}

double ConstructOnly(const fs::path& wav) {
  const Clock::time_point start = Clock::now();
  auto* manager = new CFGManagerPlayer(L"CFGManagerPlayer", wav.wstring().c_str());
  manager->NonDelegatingAddRef();
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  manager->NonDelegatingRelease();
  return ms;
}

void Report(const char* name, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty() || ms.front() < 0) {
    std::printf("%-44s failed\n", name);
    return;
  }
  std::printf("%-44s median %8.3f ms   best %8.3f ms   (%zu opens)\n", name, ms[ms.size() / 2], ms.front(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int opens = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  InstallRoutingIntoGraph(nullptr);
  const fs::path folder = fs::temp_directory_path() / ("qmv-graph-render-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path wav = folder / "tone.wav";
  WriteWav(wav, 44100);

  // The hand-built chain first: its File Source makes the system register
  // the WAVE parser that source selection finds.
  std::vector<double> hand, player, construct;
  for (int i = 0; i < opens; ++i) hand.push_back(HandOpen(wav));
  for (int i = 0; i < opens; ++i) player.push_back(PlayerOpen(wav));
  for (int i = 0; i < opens; ++i) construct.push_back(ConstructOnly(wav));
  std::printf("WAV (stereo 16-bit 44.1 kHz) open to first sample, no clock:\n");
  Report("File Source -> WAVE Parser -> renderer (hand)", hand);
  Report("CFGManagerPlayer RenderFile + Run (+ equalizer)", player);
  Report("  of which: constructing the manager (tables)", construct);
  RemoveRoutingFromGraph();
  fs::remove_all(folder);
  CoUninitialize();
  return 0;
}
