// The dedicated renderer's own cost, and the compatibility resampler's speed.
//
// Overhead: minutes of 96 kHz 24-bit 5.1 into a virtual endpoint that takes
// only 24 bits in 32 and consumes as fast as it is fed: through
// Quor-Lossless-Renderer (24-bit PCM, packed into the 32-bit container) and
// through Quor-Matrix-Renderer (the same frames as float, converted), in the
// same run. The source hands out a second of ready frames again and again, so
// the process's CPU time per frame is the renderer's and the endpoint's.
// Target: lossless / matrix at most 1.
//
// Resampler: 5.1 24-bit from 192 and 96 kHz to 44.1 kHz, as a real-time
// factor of one thread's CPU time (target at least 20 from 192 kHz).
//
// Usage: renderer_overhead_bench [minutes]   (default 10)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/base/utf.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/streams.h"
#include "platform/dshow/control.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/graph/FilterGraph.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/uuids.h"
#include "platform/modules/libloaderapi.h"
#include "platform/registry/winreg.h"
#include "renderers/CompatibilityResampler.h"
#include "renderers/QuorMediaTypes.h"

namespace {

namespace fs = std::filesystem;
using ATL::CComPtr;

constexpr DWORD kRate = 96000;
constexpr WORD kChannels = 6;
// The mask has six bits set, one for each of kChannels: front left, right and centre, low
// frequency, and the two side speakers. Change the two constants together, and the endpoint's text
// in main with them.
constexpr DWORD kMask = 0x60F;

// The caller picks the clock: Play counts the whole process with all its threads, ResamplerSpeed
// only its own thread.
double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// A second of 5.1: deterministic 24-bit values.
std::vector<int32_t> SecondOfFrames() {
  std::vector<int32_t> values(static_cast<size_t>(kRate) * kChannels);
  uint32_t state = 12345;
  for (size_t i = 0; i < values.size(); ++i) {
    // Unsigned arithmetic wraps at 32 bits by definition, so the fixed start value gives the same
    // frames on every run.
    state = state * 1664525u + 1013904223u;
    // The shift of the signed value keeps the top 24 bits with their sign, so values run from
    // -8388608 to 8388607; a state of 0xFFFFFF00 gives -1.
    values[i] = static_cast<int32_t>(state) >> 8;
  }
  return values;
}

DEFINE_GUID(CLSID_BenchSource, 0x2C4F9E31, 0x6A0B, 0x4E2D, 0x9C, 0x71, 0x3E, 0x5A, 0x0B, 0x8D, 0x61, 0x27);

// Hands out `total` frames from a ready second of them.
class LoopStream : public CSourceStream {
 public:
  LoopStream(HRESULT* phr, CSource* owner, CMediaType type, std::vector<uint8_t> second, size_t frameBytes,
             uint64_t total)
      : CSourceStream(L"Loop", phr, owner, L"Out"),
        m_type(std::move(type)),
        m_second(std::move(second)),
        m_frameBytes(frameBytes),
        m_total(total) {}
  HRESULT GetMediaType(CMediaType* pmt) override { return pmt->Set(m_type); }
  // Only the exact type given at construction is accepted, so a connection cannot settle on
  // another format.
  HRESULT CheckMediaType(const CMediaType* pmt) override { return *pmt == m_type ? S_OK : E_FAIL; }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    ALLOCATOR_PROPERTIES request = *props, actual{};
    request.cBuffers = 4;
    // One buffer holds one chunk: 4800 frames are 86400 bytes at 18 bytes a frame and 115200 at
    // 24. FillBuffer copies up to that much without asking for the buffer's size.
    request.cbBuffer = static_cast<long>(kChunk * m_frameBytes);
    return alloc->SetProperties(&request, &actual);
  }
  HRESULT OnThreadCreate() override {
    // The count restarts with the streaming thread, so another run would begin at the first frame
    // again.
    m_done = 0;
    return S_OK;
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    // S_FALSE makes the base class send the end of the stream, which leads to the EC_COMPLETE that
    // Play waits for.
    if (m_done >= m_total) return S_FALSE;
    const uint64_t frames = std::min<uint64_t>(kChunk, m_total - m_done);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // The offset goes round the ready second in whole chunks: at m_done = 100800 the remainder is
    // 4800, so the second chunk is copied, at byte 86400 for 18-byte frames. The furthest chunk
    // starts at frame 91200 and ends exactly at the second's end. This holds only while kChunk
    // divides kRate.
    const size_t at = static_cast<size_t>(m_done % kRate) / kChunk * kChunk * m_frameBytes;
    std::memcpy(data, m_second.data() + at, frames * m_frameBytes);
    sample->SetActualDataLength(static_cast<long>(frames * m_frameBytes));
    // Both times come from the running frame count, not from adding up durations, so rounding does
    // not build up. A full chunk lasts 500000 units of 100 ns.
    REFERENCE_TIME start = static_cast<REFERENCE_TIME>(m_done) * UNITS / kRate;
    REFERENCE_TIME stop = static_cast<REFERENCE_TIME>(m_done + frames) * UNITS / kRate;
    sample->SetTime(&start, &stop);
    m_done += frames;
    return S_OK;
  }
  // Quality messages are accepted and ignored, so a late renderer cannot make the source skip
  // frames and change the work measured.
  STDMETHODIMP Notify(IBaseFilter*, Quality) override { return S_OK; }

 private:
  static constexpr uint64_t kChunk = 4800;  // 50 ms; a second holds whole chunks
  CMediaType m_type;
  std::vector<uint8_t> m_second;
  size_t m_frameBytes;
  uint64_t m_total;
  uint64_t m_done = 0;
};

class LoopSource : public CSource {
 public:
  LoopSource(const CMediaType& type, std::vector<uint8_t> second, size_t frameBytes, uint64_t total)
      : CSource(L"Loop source", nullptr, CLSID_BenchSource) {
    HRESULT hr = S_OK;
    // The stream's base constructor adds the pin to this source, which owns it and deletes it, so
    // the pointer is not kept here.
    new LoopStream(&hr, this, type, std::move(second), frameBytes, total);
  }
};

CMediaType TypeOf(WAVEFORMATEXTENSIBLE format, const GUID& subtype, const GUID& formatType) {
  CMediaType type(&MEDIATYPE_Audio);
  type.SetSubtype(&subtype);
  type.SetFormatType(&formatType);
  // SetFormat copies the block, so the address of the by-value parameter need not outlive this
  // call.
  type.SetFormat(reinterpret_cast<BYTE*>(&format), sizeof format);
  return type;
}

// The container size, not the valid bits, sets the frame size: 24 bits give 18 bytes a frame and
// 1728000 a second, 32 bits give 24 and 2304000.
WAVEFORMATEXTENSIBLE Format(WORD bits, WORD valid, const GUID& subFormat) {
  WAVEFORMATEXTENSIBLE f{};
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.nChannels = kChannels;
  f.Format.nSamplesPerSec = kRate;
  f.Format.wBitsPerSample = bits;
  f.Format.nBlockAlign = static_cast<WORD>(bits / 8 * kChannels);
  f.Format.nAvgBytesPerSec = f.Format.nBlockAlign * kRate;
  // 22 is the number of bytes that the extensible format adds after the plain WAVEFORMATEX.
  f.Format.cbSize = 22;
  f.Samples.wValidBitsPerSample = valid;
  f.dwChannelMask = kMask;
  f.SubFormat = subFormat;
  return f;
}

// The class factory is asked for straight from the module, so the filter needs no registration. A
// failed step leaves the pointer null, which main checks. The module is not unloaded here, since
// the filter's code lives in it.
CComPtr<IBaseFilter> CreateFromLibrary(const char* path, REFCLSID clsid) {
  CComPtr<IBaseFilter> filter;
  HMODULE module = LoadLibraryW(qmv::platform::Utf8ToWide(path).c_str());
  auto getClassObject =
      module ? reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject")) : nullptr;
  CComPtr<IClassFactory> factory;
  if (getClassObject && SUCCEEDED(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
    factory->CreateInstance(nullptr, IID_PPV_ARGS(&filter));
  }
  return filter;
}

// Plays `frames` through `renderer`; the process's CPU seconds, or -1.
double Play(IBaseFilter* renderer, IBaseFilter* source) {
  CComPtr<IGraphBuilder> graph;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)))) return -1;
  CComQIPtr<IMediaControl> control(graph);
  CComQIPtr<IMediaEventEx> events(graph);
  graph->AddFilter(source, L"Source");
  graph->AddFilter(renderer, L"Renderer");
  CComPtr<IEnumPins> pins;
  CComPtr<IPin> out, in;
  source->FindPin(L"Out", &out);
  renderer->FindPin(L"In", &in);
  // A direct connection puts no converter between the pins, so the renderer itself has to take the
  // source's format and no other filter's work enters the figure.
  if (!out || !in || FAILED(graph->ConnectDirect(out, in, nullptr))) return -1;
  // The clock starts after the graph is built and connected, so that setup is not counted.
  const double start = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  if (FAILED(control->Run())) return -1;
  for (;;) {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // The ten-minute limit applies to each wait for an event, not to the whole playback; running
    // out of it answers -1.
    if (events->GetEvent(&code, &p1, &p2, 600000) != S_OK) return -1;
    // Event parameters may hold allocated data, so each event is released, whatever its code. The
    // p1 printed below for an abort is a plain HRESULT and stays readable.
    events->FreeEventParams(code, p1, p2);
    if (code == EC_COMPLETE) break;
    if (code == EC_ERRORABORT) {
      std::fprintf(stderr, "playback failed: 0x%08X\n", static_cast<unsigned>(p1));
      return -1;
    }
  }
  // Read before Stop, so that taking the graph down is not counted.
  const double seconds = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start;
  control->Stop();
  return seconds;
}

void SetString(const wchar_t* key, const wchar_t* name, const wchar_t* value) {
  // The registry wants the size in bytes with the closing null: "bench" counts as 6 characters.
  RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_SZ, value, static_cast<DWORD>((wcslen(value) + 1) * sizeof(WCHAR)));
}

void SetDword(const wchar_t* key, const wchar_t* name, DWORD value) {
  RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_DWORD, &value, sizeof value);
}

// Seconds of 5.1 24-bit from `source` Hz to 44.1 kHz per CPU second.
double ResamplerSpeed(uint32_t source, double seconds) {
  quor::CompatibilityResampler resampler;
  resampler.Configure(source, 44100, kChannels, 3, 3, 24);
  const size_t frames = source;  // a second, given in 50 ms blocks
  std::vector<uint8_t> input(frames * kChannels * 3);
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < kChannels; ++c) {
      // The peak of 3000000 stays well inside the 24-bit limit of 8388607. Channels run from 440
      // to 940 Hz in whole hertz, so the second ends where it began and can be repeated with
      // practically no jump.
      const int32_t v =
          static_cast<int32_t>(std::lround(3000000 * std::sin(2 * 3.14159265 * (440 + 100 * c) * i / source)));
      // The lowest byte goes first, three to a sample: -2 is stored as FE FF FF.
      for (int b = 0; b < 3; ++b) input[(i * kChannels + c) * 3 + b] = static_cast<uint8_t>(v >> (8 * b));
    }
  }
  std::vector<uint8_t> out;
  // At 192000 Hz a block is 9600 frames or 172800 bytes, and 20 of them make the second. The
  // std::min below covers a rate that does not divide by 20.
  const size_t block = source / 20 * kChannels * 3;
  // The input is ready by now, so making the sines is not counted.
  const double start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  for (double done = 0; done < seconds; done += 1) {
    for (size_t at = 0; at < input.size(); at += block) {
      resampler.Process(input.data() + at, std::min(block, input.size() - at), out);
      // Emptied after each block, so the results of the whole run do not pile up in memory.
      out.clear();
    }
  }
  resampler.Flush(out, true);
  // For example, 10 seconds of sound in 0.4 CPU seconds give 25.
  return seconds / (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start);
}

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
  // Ten minutes make 57600000 frames; a fraction such as 0.5 works too and gives 2880000.
  const uint64_t frames = static_cast<uint64_t>(minutes * 60 * kRate);

  // This must be a writable array, because mkdtemp puts the folder's real name over the X
  // characters.
  char pattern[] = "/tmp/renderer-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path scratch = pattern;
  // The environment is set before the first registry and COM calls below, so that the settings
  // written for this run go to the scratch folder.
  setenv("QMV_REGISTRY_DIR", (scratch / "registry").c_str(), 1);
  setenv("TMPDIR", scratch.c_str(), 1);
  // The temporary stream closes at the end of this statement, so the file is complete before
  // anything reads it.
  std::ofstream(scratch / "endpoints.ini") << "[endpoint]\nid = bench\nname = Bench\ndefault = 1\nchannels = 6\n"
                                              "mask = 0x60F\nexclusive = pcm24in32\nrates = 96000\nclock = fast\n"
                                              "record = 0\n";
  setenv("QMV_AUDIO_ENDPOINTS", (scratch / "endpoints.ini").c_str(), 1);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  qmv::platform::RegisterFilterGraphClasses();
  // "bench" is the id given in endpoints.ini, and both renderers are pointed at it so that they
  // feed the same endpoint.
  SetString(L"Software\\Quor-Lossless", L"MultichannelDeviceId", L"bench");
  SetDword(L"Software\\Quor-Lossless", L"MultichannelBitPerfect", 1);
  SetString(L"Software\\Quor-Matrix", L"WASAPIEndpointId", L"bench");

  const std::vector<int32_t> second = SecondOfFrames();
  std::vector<uint8_t> pcm(second.size() * 3);
  std::vector<uint8_t> floats(second.size() * 4);
  for (size_t i = 0; i < second.size(); ++i) {
    for (int b = 0; b < 3; ++b) pcm[i * 3 + b] = static_cast<uint8_t>(second[i] >> (8 * b));
    // Dividing by 2^23 gives values from -1 to just under 1, 4194304 becoming 0.5. A float holds
    // 24-bit integers exactly, so both renderers get the same sound.
    const float f = static_cast<float>(second[i]) / 8388608.0f;
    std::memcpy(&floats[i * 4], &f, 4);
  }

  // {F9E9C463-58BF-4F70-B2C7-1108BDA643B1}, {B0534192-19D4-47B9-AF6B-9E9143E48D67}
  const CLSID lossless = {0xF9E9C463, 0x58BF, 0x4F70, {0xB2, 0xC7, 0x11, 0x08, 0xBD, 0xA6, 0x43, 0xB1}};
  const CLSID matrix = {0xB0534192, 0x19D4, 0x47B9, {0xAF, 0x6B, 0x9E, 0x91, 0x43, 0xE4, 0x8D, 0x67}};
  CComPtr<IBaseFilter> losslessRenderer = CreateFromLibrary(QUOR_LOSSLESS_AX, lossless);
  CComPtr<IBaseFilter> matrixRenderer = CreateFromLibrary(QMV_MATRIX_RENDERER_AX, matrix);
  if (!losslessRenderer || !matrixRenderer) {
    std::fprintf(stderr, "cannot create the renderers\n");
    return 1;
  }
  // The frame size passed must match the format: 6 channels of 3 bytes are 18 here, and of 4 bytes
  // are 24 for the float source.
  CComPtr<IBaseFilter> pcmSource(new LoopSource(
      TypeOf(Format(24, 24, KSDATAFORMAT_SUBTYPE_PCM), MEDIASUBTYPE_QuorLosslessPcm, FORMAT_QuorLosslessPcm), pcm, 18,
      frames));
  CComPtr<IBaseFilter> floatSource(new LoopSource(
      TypeOf(Format(32, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT), MEDIASUBTYPE_IEEE_FLOAT, FORMAT_WaveFormatEx), floats, 24,
      frames));

  std::printf("%.1f minutes of 96 kHz 24-bit 5.1 into an endpoint taking 24 bits in 32, as fast as fed\n", minutes);
  // The two playbacks run one after the other, since the process clock would count both if they
  // overlapped.
  const double losslessSeconds = Play(losslessRenderer, pcmSource);
  const double matrixSeconds = Play(matrixRenderer, floatSource);
  if (losslessSeconds < 0 || matrixSeconds < 0) return 1;
  std::printf("Quor-Lossless-Renderer: %.2f CPU ns per frame\n", losslessSeconds * 1e9 / frames);
  std::printf("Quor-Matrix-Renderer:   %.2f CPU ns per frame\n", matrixSeconds * 1e9 / frames);
  // Both played the same number of frames, so the seconds can be divided directly; below 1 the
  // lossless path is the cheaper one.
  std::printf("ratio lossless / matrix: %.2f (target <= 1)\n", losslessSeconds / matrixSeconds);

  std::printf("compatibility resampler, 5.1 24-bit to 44.1 kHz, one thread:\n");
  for (uint32_t source : {192000u, 96000u}) {
    std::printf("  from %u Hz: %.1f x real time%s\n", source, ResamplerSpeed(source, 10),
                source == 192000 ? " (target >= 20)" : "");
  }
  fs::remove_all(scratch);
  return 0;
}
