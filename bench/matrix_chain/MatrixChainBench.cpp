// Speed of the matrix FLAC chain beside ffmpeg, on the same files in the same
// run: 16-bit 44.1 kHz stereo pink noise made by libFLAC in a scratch folder,
// played through Quor-Matrix-FLAC and Quor-Matrix-Renderer (both loaded and
// created through COM) into virtual endpoints that consume as fast as they are
// fed.
//
// Figures:
// - start: the time from the source's Load to the first sample at the
//   endpoint, for every file length, beside `ffmpeg -t 0.01` on the file
//   (which includes starting the program); the chain should start in under
//   50 ms whatever the length;
// - memory: the peak resident memory of a process that loads and plays the
//   longest file through the chain (under 64 MiB);
// - playback: the whole file in bypass into a free-running endpoint, Load
//   included, beside `ffmpeg -threads 1 -f null` (at most twice its time),
//   and in pl2 for scale.
//
// Usage: matrix_chain_bench [minutes ...]   (default 1 10 60)
//        matrix_chain_bench --play FILE     (internal: plays FILE, prints peak memory)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/FilterLibraries.h"
#include "bench/common/MatrixBenchSetup.h"
#include "bench/common/PinkNoise.h"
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

namespace {

namespace fs = std::filesystem;
using qmv::bench::FirstPin;
using Clock = std::chrono::steady_clock;
constexpr unsigned kRate = 44100;
constexpr unsigned kBits = 16;
const wchar_t kFirstSampleEndpoint[] = L"bench-first";
const wchar_t kFreeEndpoint[] = L"bench-free";

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }


void UseEndpoint(const wchar_t* id) {
  RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Quor-Matrix", L"WASAPIEndpointId", REG_SZ, id,
                  static_cast<DWORD>((wcslen(id) + 1) * sizeof(wchar_t)));
}

// A chain with the file loaded and connected, ready to run.
struct Chain {
  CComPtr<IGraphBuilder> graph;
  CComPtr<IMediaControl> control;
  CComPtr<IMediaEventEx> events;

  // Loads and connects; the seconds Load took, or a negative number.
  double Build(const std::wstring& file, const wchar_t* mode) {
    CComPtr<IBaseFilter> source, renderer;
    if (FAILED(CoCreateInstance(CLSID_QuorMatrixFlac, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&source))) ||
        FAILED(CoCreateInstance(CLSID_QuorMatrixRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer))) ||
        FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)))) {
      std::fprintf(stderr, "cannot create the filters or the graph\n");
      return -1;
    }
    CComQIPtr<IQuorMatrixModeControl> modes(source);
    if (modes) modes->SetMode(mode);
    CComQIPtr<IFileSourceFilter> load(source);
    const auto start = Clock::now();
    if (!load || FAILED(load->Load(file.c_str(), nullptr))) {
      std::fprintf(stderr, "Load failed\n");
      return -1;
    }
    const double seconds = SecondsSince(start);
    graph->AddFilter(source, L"Source");
    graph->AddFilter(renderer, L"Renderer");
    CComPtr<IPin> out = FirstPin(source, PINDIR_OUTPUT), in = FirstPin(renderer, PINDIR_INPUT);
    if (!out || !in || FAILED(graph->ConnectDirect(out, in, nullptr))) {
      std::fprintf(stderr, "cannot connect the source to the renderer\n");
      return -1;
    }
    control = CComQIPtr<IMediaControl>(graph);
    events = CComQIPtr<IMediaEventEx>(graph);
    return seconds;
  }

  // Runs to EC_COMPLETE; false on an abort.
  bool RunToEnd() {
    if (FAILED(control->Run())) return false;
    for (;;) {
      LONG code = 0;
      LONG_PTR p1 = 0, p2 = 0;
      if (events->GetEvent(&code, &p1, &p2, 600000) != S_OK) {
        std::fprintf(stderr, "no completion within ten minutes\n");
        return false;
      }
      events->FreeEventParams(code, p1, p2);
      if (code == EC_COMPLETE) return true;
      if (code == EC_ERRORABORT || code == EC_USERABORT) {
        std::fprintf(stderr, "playback aborted (0x%08lX)\n", static_cast<unsigned long>(p1));
        return false;
      }
    }
  }

  ~Chain() {
    if (control) control->Stop();
  }
};

// Seconds from the source's Load to the first frame the endpoint plays.
double FirstSample(const std::wstring& file) {
  UseEndpoint(kFirstSampleEndpoint);
  qmv::platform::audio::ClearVirtualEndpointRecording(kFirstSampleEndpoint);
  const auto start = Clock::now();
  Chain chain;
  if (chain.Build(file, L"bypass") < 0 || FAILED(chain.control->Run())) return -1;
  return qmv::bench::SecondsUntilFirstVirtualFrame(kFirstSampleEndpoint, start);
}

// Seconds a command line takes, or a negative number when it fails.
double TimeCommand(const std::string& command) {
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  return status == 0 ? SecondsSince(start) : -1;
}

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// The child of the memory figure: plays the file in bypass and prints the
// peak resident memory and the time.
int PlayAndReport(const char* file) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  qmv::platform::RegisterFilterGraphClasses();
  UseEndpoint(kFreeEndpoint);
  const auto start = Clock::now();
  int status = 1;
  {
    Chain chain;
    if (chain.Build(qmv::platform::Utf8ToWide(file), L"bypass") >= 0 && chain.RunToEnd()) status = 0;
  }
  const double seconds = SecondsSince(start);
  std::printf("%ld %.3f\n", PeakResidentKiB(), seconds);
  CoUninitialize();
  return status;
}

// Runs this program with --play on the file; its peak memory and time.
bool MeasureInChild(const fs::path& file, long* kib, double* seconds) {
  const fs::path output = file.string() + ".child";
  const std::string command =
      "'" + fs::read_symlink("/proc/self/exe").string() + "' --play " + Quoted(file) + " > " + Quoted(output);
  if (std::system(command.c_str()) != 0) return false;
  std::ifstream in(output);
  return static_cast<bool>(in >> *kib >> *seconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--play") return PlayAndReport(argv[2]);
  std::vector<double> lengths;
  for (int i = 1; i < argc; ++i) lengths.push_back(std::atof(argv[i]));
  if (lengths.empty()) lengths = {1, 10, 60};
  for (double minutes : lengths) {
    if (!(minutes > 0)) {
      std::fprintf(stderr, "usage: matrix_chain_bench [minutes ...]\n");
      return 2;
    }
  }
  // A scratch folder for the files, the registry, the logs and the endpoints.
  const fs::path scratch = qmv::bench::MakeMatrixScratch("qmv-matrix-chain");
  if (scratch.empty()) return 1;
  if (!qmv::bench::StartMatrixBench(scratch,
                                    qmv::bench::FastMatrixEndpoint("bench-first") +
                                        qmv::bench::FastMatrixEndpoint("bench-free", false, false),
                                    QMV_MATRIX_FLAC_AX, QMV_MATRIX_RENDERER_AX))
    return 1;

  const std::vector<std::int32_t> minute = qmv::bench::PinkNoiseStereoInt(60 * kRate, kBits);
  std::vector<fs::path> files;
  std::printf("matrix FLAC chain beside ffmpeg: 16-bit 44.1 kHz stereo pink noise\n");
  int status = 0;
  for (double minutes : lengths) {
    const fs::path path = scratch / ("noise-" + std::to_string(static_cast<int>(minutes * 60)) + "s.flac");
    const auto start = Clock::now();
    if (!qmv::bench::EncodeStereoFlac(path.string(), kBits, kRate, minute,
                                       static_cast<std::size_t>(minutes * 60 * kRate))) {
      std::fprintf(stderr, "libFLAC could not encode the file\n");
      return 1;
    }
    std::printf("  %6.1f min file: %7.1f MB of FLAC (made in %.1f s)\n", minutes, fs::file_size(path) / 1e6,
                SecondsSince(start));
    files.push_back(path);
  }

  std::printf("start: Load to the first sample at the endpoint (target under 50 ms, flat in length)\n");
  for (std::size_t i = 0; i < files.size(); ++i) {
    const double chain = FirstSample(qmv::platform::Utf8ToWide(files[i].string()));
    const double ffmpeg =
        TimeCommand("ffmpeg -nostdin -v error -threads 1 -i " + Quoted(files[i]) + " -t 0.01 -f null -");
    if (chain < 0) status = 1;
    std::printf("  %6.1f min   chain %8.1f ms   ffmpeg -t 0.01 %8.1f ms\n", lengths[i], chain * 1e3, ffmpeg * 1e3);
  }

  const fs::path longest = files.back();
  long kib = 0;
  double childSeconds = 0;
  if (MeasureInChild(longest, &kib, &childSeconds)) {
    std::printf(
        "memory: peak of a process playing the %.1f min file through the chain: %.1f MiB "
        "(target under 64 MiB; played in %.2f s)\n",
        lengths.back(), kib / 1024.0, childSeconds);
  } else {
    std::printf("memory: the playing process failed\n");
    status = 1;
  }

  std::printf("playback: whole file into a free-running endpoint, Load included (bypass target: at most 2x ffmpeg)\n");
  UseEndpoint(kFreeEndpoint);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const double ffmpeg = TimeCommand("ffmpeg -nostdin -v error -threads 1 -i " + Quoted(files[i]) + " -f null -");
    std::printf("  %6.1f min   ffmpeg -threads 1 -f null %8.3f s\n", lengths[i], ffmpeg);
    for (const wchar_t* mode : {L"bypass", L"pl2"}) {
      const auto start = Clock::now();
      Chain chain;
      if (chain.Build(qmv::platform::Utf8ToWide(files[i].string()), mode) < 0 || !chain.RunToEnd()) {
        status = 1;
        continue;
      }
      const double seconds = SecondsSince(start);
      std::printf("                chain, %-6ls          %8.3f s   %6.2f x ffmpeg's time   %7.1f x real time\n", mode,
                  seconds, seconds / ffmpeg, lengths[i] * 60 / seconds);
    }
  }
  CoUninitialize();
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return status;
}
