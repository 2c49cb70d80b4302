// Speed of the matrix chain: a ten-minute 16-bit 44.1 kHz FLAC file of pink
// noise, made by libFLAC in a scratch folder, played through Quor-Matrix-FLAC
// and Quor-Matrix-Renderer (both loaded and created through COM) into a
// virtual endpoint that consumes as fast as it is fed and keeps nothing.
// Figures: the real-time factor from Run to EC_COMPLETE (and with the file's
// Load included), per matrix mode, and the ratio to libFLAC decoding the same
// file alone in the same run.
//
// Usage: matrix_chain_bench [minutes]   (default 10)
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kRate = 44100;
constexpr unsigned kBits = 16;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool EncodeFlac(const std::string& path, const std::vector<std::int32_t>& samples) {
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  if (!encoder) return false;
  FLAC__stream_encoder_set_channels(encoder, 2);
  FLAC__stream_encoder_set_bits_per_sample(encoder, kBits);
  FLAC__stream_encoder_set_sample_rate(encoder, kRate);
  FLAC__stream_encoder_set_compression_level(encoder, 5);
  bool ok =
      FLAC__stream_encoder_init_file(encoder, path.c_str(), nullptr, nullptr) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
  const size_t frames = samples.size() / 2;
  for (size_t at = 0; ok && at < frames; at += 4096) {
    const size_t n = std::min<size_t>(4096, frames - at);
    ok = FLAC__stream_encoder_process_interleaved(encoder, samples.data() + at * 2, static_cast<unsigned>(n));
  }
  ok = FLAC__stream_encoder_finish(encoder) && ok;
  FLAC__stream_encoder_delete(encoder);
  return ok;
}

struct DecodeTally {
  std::uint64_t frames = 0;
  std::int64_t sum = 0;  // keeps the decoded samples observable
};

FLAC__StreamDecoderWriteStatus CountWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* data) {
  auto* tally = static_cast<DecodeTally*>(data);
  for (unsigned c = 0; c < frame->header.channels; ++c) {
    for (unsigned i = 0; i < frame->header.blocksize; ++i) tally->sum += buffer[c][i];
  }
  tally->frames += frame->header.blocksize;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void IgnoreError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// libFLAC alone: seconds to decode the whole file, or a negative number.
double DecodeWithLibFlac(const std::string& path, std::uint64_t* frames) {
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  DecodeTally tally;
  const auto start = Clock::now();
  bool ok = FLAC__stream_decoder_init_file(decoder, path.c_str(), CountWrite, nullptr, IgnoreError, &tally) ==
            FLAC__STREAM_DECODER_INIT_STATUS_OK;
  ok = ok && FLAC__stream_decoder_process_until_end_of_stream(decoder);
  const double seconds = SecondsSince(start);
  FLAC__stream_decoder_finish(decoder);
  FLAC__stream_decoder_delete(decoder);
  *frames = tally.frames;
  std::fprintf(stderr, "%s", tally.sum == 42 ? " " : "");  // so the sum is not optimised away
  return ok ? seconds : -1.0;
}

HRESULT RegisterLibrary(const char* path) {
  HMODULE module = LoadLibraryW(qmv::platform::Utf8ToWide(path).c_str());
  if (!module) return E_FAIL;
  auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
  return reg ? reg() : E_FAIL;
}

CComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted) {
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins))) return nullptr;
  CComPtr<IPin> pin;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION direction;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) return pin;
    pin.Release();
  }
  return nullptr;
}

struct ChainTimes {
  double load = -1, play = -1;
};

// Load, connect, run to completion; the times of the load and of the play.
ChainTimes PlayChain(const std::wstring& file, const wchar_t* mode) {
  ChainTimes times;
  CComPtr<IBaseFilter> source, renderer;
  CComPtr<IGraphBuilder> graph;
  if (FAILED(CoCreateInstance(CLSID_QuorMatrixFlac, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&source))) ||
      FAILED(CoCreateInstance(CLSID_QuorMatrixRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer))) ||
      FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)))) {
    std::fprintf(stderr, "cannot create the filters or the graph\n");
    return times;
  }
  CComQIPtr<IQuorMatrixModeControl> modes(source);
  if (modes) modes->SetMode(mode);
  CComQIPtr<IFileSourceFilter> load(source);
  auto start = Clock::now();
  if (!load || FAILED(load->Load(file.c_str(), nullptr))) {
    std::fprintf(stderr, "Load failed\n");
    return times;
  }
  times.load = SecondsSince(start);
  graph->AddFilter(source, L"Source");
  graph->AddFilter(renderer, L"Renderer");
  CComPtr<IPin> out = FirstPin(source, PINDIR_OUTPUT), in = FirstPin(renderer, PINDIR_INPUT);
  if (!out || !in || FAILED(graph->ConnectDirect(out, in, nullptr))) {
    std::fprintf(stderr, "cannot connect the source to the renderer\n");
    return times;
  }
  CComQIPtr<IMediaControl> control(graph);
  CComQIPtr<IMediaEventEx> events(graph);
  start = Clock::now();
  if (FAILED(control->Run())) return times;
  for (;;) {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (events->GetEvent(&code, &p1, &p2, 600000) != S_OK) {
      std::fprintf(stderr, "no completion within ten minutes\n");
      break;
    }
    events->FreeEventParams(code, p1, p2);
    if (code == EC_COMPLETE) {
      times.play = SecondsSince(start);
      break;
    }
    if (code == EC_ERRORABORT || code == EC_USERABORT) {
      std::fprintf(stderr, "playback aborted (0x%08lX)\n", static_cast<unsigned long>(p1));
      break;
    }
  }
  control->Stop();
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (!(minutes > 0)) {
    std::fprintf(stderr, "usage: matrix_chain_bench [minutes]\n");
    return 2;
  }
  // A scratch folder for the file, the registry, the logs and the endpoint.
  char pattern[] = "/tmp/qmv-matrix-chain-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::filesystem::path scratch = pattern;
  setenv("QMV_REGISTRY_DIR", (scratch / "registry").c_str(), 1);
  setenv("TMPDIR", scratch.c_str(), 1);
  std::ofstream(scratch / "endpoints.ini") << "[endpoint]\nid = bench\nname = Bench Speakers\ndefault = 1\n"
                                              "channels = 6\nmask = 0x60F\nexclusive = float32\nrates = 44100\n"
                                              "clock = fast\nrecord = 0\n";
  setenv("QMV_AUDIO_ENDPOINTS", (scratch / "endpoints.ini").c_str(), 1);

  const size_t frames = static_cast<size_t>(minutes * 60 * kRate);
  const double audioSeconds = static_cast<double>(frames) / kRate;
  const std::string flacPath = (scratch / "noise.flac").string();
  auto start = Clock::now();
  if (!EncodeFlac(flacPath, qmv::bench::PinkNoiseStereoInt(frames, kBits))) {
    std::fprintf(stderr, "libFLAC could not encode the file\n");
    return 1;
  }
  std::printf("matrix chain: %.1f min of 16-bit 44.1 kHz stereo pink noise, %.1f MB of FLAC (made in %.2f s)\n",
              minutes, std::filesystem::file_size(flacPath) / 1e6, SecondsSince(start));

  std::uint64_t decoded = 0;
  const double libflac = DecodeWithLibFlac(flacPath, &decoded);
  if (libflac < 0 || decoded != frames) {
    std::fprintf(stderr, "libFLAC could not decode the file\n");
    return 1;
  }
  std::printf("  libFLAC alone            %8.3f s   %8.1f x real time\n", libflac, audioSeconds / libflac);

  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  qmv::platform::RegisterFilterGraphClasses();
  if (FAILED(RegisterLibrary(QMV_MATRIX_FLAC_AX)) || FAILED(RegisterLibrary(QMV_MATRIX_RENDERER_AX))) {
    std::fprintf(stderr, "cannot register the filter libraries\n");
    return 1;
  }
  const std::wstring file = qmv::platform::Utf8ToWide(flacPath);
  int status = 0;
  for (const wchar_t* mode : {L"bypass", L"PL2"}) {
    const ChainTimes t = PlayChain(file, mode);
    if (t.play < 0) {
      status = 1;
      continue;
    }
    std::printf(
        "  chain, mode %-6ls      %8.3f s   %8.1f x real time   %6.2f x libFLAC's time"
        "   (with Load %.3f s: %.1f x real time)\n",
        mode, t.play, audioSeconds / t.play, t.play / libflac, t.load + t.play, audioSeconds / (t.load + t.play));
  }
  CoUninitialize();
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return status;
}
