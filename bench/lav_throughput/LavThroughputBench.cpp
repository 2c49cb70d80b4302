// Throughput of the LAVFilters counterparts against ffmpeg on the same files,
// and the time to the first decoded audio sample. Usage:
//   lav_throughput_bench [threads]
// Makes its media in a temporary folder with ffmpeg (a 1080p H.264 clip, a
// 1080p 10-bit HEVC clip and a FLAC album track), then prints one line per
// figure. The 10-bit clip goes out as 8-bit NV12 in both dithering modes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/base/utf.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/renbase.h"
#include "platform/dshow/control.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/uuids.h"
#include "platform/lav/lavfilters.h"
#include "platform/modules/libloaderapi.h"

namespace {

using Clock = std::chrono::steady_clock;

DEFINE_GUID(CLSID_BenchNullRenderer, 0x4B1E07C2, 0x9D35, 0x4F6A, 0xA2, 0x18, 0x55, 0x0C, 0x7E, 0x93, 0x1D, 0x64);

// Takes decoded audio or video, as fast as it comes; notes the first sample.
class NullSink : public CBaseRenderer {
 public:
  // The wanted major type is fixed at construction, so one class serves both the video and the
  // audio runs; CheckMediaType compares each offer against it.
  explicit NullSink(const GUID& major)
      : CBaseRenderer(CLSID_BenchNullRenderer, L"null", nullptr, nullptr), m_major(major) {}
  // Accepting only uncompressed subtypes is what forces a decoder into the graph. If compressed
  // types passed here, Connect could join the splitter straight to this sink and the run would
  // time demuxing alone.
  HRESULT CheckMediaType(const CMediaType* mt) override {
    if (!IsEqualGUID(*mt->Type(), m_major)) return VFW_E_TYPE_NOT_ACCEPTED;
    const GUID& s = *mt->Subtype();
    const bool decoded = IsEqualGUID(s, MEDIASUBTYPE_PCM) || IsEqualGUID(s, MEDIASUBTYPE_IEEE_FLOAT) ||
                         IsEqualGUID(s, MEDIASUBTYPE_NV12) || IsEqualGUID(s, MEDIASUBTYPE_YV12);
    return decoded ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // S_OK tells the base renderer to draw at once, so no sample is held back for its timestamp or
  // dropped as late.
  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample*) override {
    // A default time_point means "no sample yet", so later samples leave the recorded time alone.
    // The field is atomic because samples arrive on a streaming thread while PlayThrough reads it
    // from its own.
    if (m_first.load() == Clock::time_point{}) m_first = Clock::now();
    return S_OK;
  }
  std::atomic<Clock::time_point> m_first{Clock::time_point{}};

 private:
  GUID m_major;
};

std::wstring Lib(const char* file) { return qmv::platform::Utf8ToWide(std::string(QMV_LAV_DIR) + "/" + file); }

// Runs the module's own registration so that the graph can later find the decoder by media type. A
// module that fails to load or lacks the export is passed over silently; it then shows up as a
// failed connection in PlayThrough.
void Register(const char* file) {
  HMODULE module = LoadLibraryW(Lib(file).c_str());
  auto reg =
      module ? reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(module, "DllRegisterServer")) : nullptr;
  if (reg) reg();
}

// Gets the class object straight from the module, so the splitter needs no registration, unlike
// the decoders. The module is never unloaded, which keeps the filter's code mapped while the
// filter is in use. Returns an empty pointer on failure.
CComPtr<IBaseFilter> SplitterSource() {
  CComPtr<IBaseFilter> filter;
  HMODULE module = LoadLibraryW(Lib("LAVSplitter.ax").c_str());
  using Get = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  auto get = module ? reinterpret_cast<Get>(GetProcAddress(module, "DllGetClassObject")) : nullptr;
  CComPtr<IClassFactory> factory;
  if (get && SUCCEEDED(get(CLSID_LAVSplitterSource, IID_PPV_ARGS(&factory))))
    factory->CreateInstance(nullptr, IID_PPV_ARGS(&filter));
  return filter;
}

// Negative values mean the run did not finish: PlayThrough returns this untouched from each early
// exit.
struct Result {
  double seconds = -1, firstSampleMs = -1;
};

// Source -> (decoder found by the graph) -> null sink, for one pin.
Result PlayThrough(const std::filesystem::path& file, const wchar_t* pinName, const GUID& major, unsigned threads,
                   LAVDitherMode dither = LAVDither_Random) {
  Result r;
  CComPtr<IGraphBuilder> graph;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)))) return r;
  // The clock starts after the graph exists but before the splitter is created, so both figures
  // include creating it, opening the file and connecting the pins.
  const auto begin = Clock::now();
  auto source = SplitterSource();
  CComQIPtr<IFileSourceFilter> load(source);
  if (!load || FAILED(load->Load(qmv::platform::Utf8ToWide(file.string()).c_str(), nullptr))) return r;
  graph->AddFilter(source, L"source");
  auto* sink = new NullSink(major);
  CComPtr<IBaseFilter> sinkFilter;
  // This query takes the reference that keeps the sink alive. The raw pointer stays usable until
  // the end of the function because sinkFilter holds on to it.
  sink->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&sinkFilter));
  graph->AddFilter(sinkFilter, L"sink");
  IPin* pin = nullptr;
  if (FAILED(source->FindPin(pinName, &pin)) || !pin) return r;
  // Connect, unlike ConnectDirect, may insert filters between the pins, and this is where the
  // decoder enters the graph. FindPin returned an owned reference, so the pin is released before
  // the result is checked.
  const HRESULT connected = graph->Connect(pin, sink->GetPin(0));
  pin->Release();
  if (FAILED(connected)) return r;
  // The decoder the graph chose takes the thread count asked for.
  CComPtr<IEnumFilters> filters;
  graph->EnumFilters(&filters);
  // Only filters offering the video settings interface are touched, so in audio runs the thread
  // count and dithering mode go unused. The loop has to follow Connect, since the decoder is not
  // in the graph earlier.
  for (CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release())
    if (CComQIPtr<ILAVVideoSettings> video(f); video) {
      video->SetNumThreads(threads);
      video->SetDitherMode(dither);
    }
  // Without a clock the stream runs as fast as it decodes; with one, the 20-second clip would take
  // about 20 seconds.
  if (CComQIPtr<IMediaFilter> timing(graph); timing) timing->SetSyncSource(nullptr);
  CComQIPtr<IMediaControl> control(graph);
  CComQIPtr<IMediaEvent> events(graph);
  LONG code = 0;
  // Waits up to ten minutes. Completion codes other than EC_COMPLETE, such as an abort, count as
  // failure.
  if (FAILED(control->Run()) || events->WaitForCompletion(600000, &code) != S_OK || code != EC_COMPLETE) return r;
  const auto end = Clock::now();
  control->Stop();
  r.seconds = std::chrono::duration<double>(end - begin).count();
  r.firstSampleMs = std::chrono::duration<double, std::milli>(sink->m_first.load() - begin).count();
  return r;
}

// The null muxer discards the output, leaving decoding and any requested conversion. The time also
// covers starting the process.
double Ffmpeg(const std::string& args) {
  const auto begin = Clock::now();
  if (std::system(("ffmpeg -nostdin -loglevel error " + args + " -f null - >/dev/null 2>&1").c_str()) != 0) return -1;
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned threads =
      argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::max(1u, std::thread::hardware_concurrency());
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const auto dir = std::filesystem::temp_directory_path() / "qmv-lav-bench";
  std::filesystem::create_directories(dir);
  const auto video = dir / "1080p.mkv", deep = dir / "1080p10.mkv", flac = dir / "album.flac", mkv = dir / "first.mkv";
  auto make = [](const std::string& args, const std::filesystem::path& out) {
    // Existing clips are reused, so only the first run pays for encoding; changing the arguments
    // below has no effect until the old file is deleted.
    if (!std::filesystem::exists(out))
      std::system(("ffmpeg -nostdin -loglevel error -y " + args + " '" + out.string() + "'").c_str());
  };
  make("-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=20 -c:v libx264 -preset veryfast -pix_fmt yuv420p", video);
  make(
      "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=10 -c:v libx265 -preset ultrafast -x265-params "
      "log-level=none -pix_fmt yuv420p10le",
      deep);
  make("-f lavfi -i sine=f=440:d=240:sample_rate=44100 -ac 2 -c:a flac", flac);
  make("-f lavfi -i testsrc2=size=320x240:rate=25:duration=5 -f lavfi -i sine=d=5 -c:v libx264 -c:a aac", mkv);
  Register("LAVVideo.ax");
  Register("LAVAudio.ax");

  const Result v = PlayThrough(video, L"Video", MEDIATYPE_Video, threads);
  // Asking for NV12 makes ffmpeg pay for a pixel conversion too. A ratio of 1.15 means 2.30 s here
  // against 2.00 s for ffmpeg.
  const double fv =
      Ffmpeg("-threads " + std::to_string(threads) + " -i '" + video.string() + "' -map 0:v -pix_fmt nv12");
  std::printf("1080p H.264, %u threads: splitter+decoder %.3f s, ffmpeg %.3f s, ratio %.3f (target <= 1.15)\n", threads,
              v.seconds, fv, fv > 0 ? v.seconds / fv : -1);
  // Measured once, so both dithering modes are compared with the same ffmpeg time.
  const double fd =
      Ffmpeg("-threads " + std::to_string(threads) + " -i '" + deep.string() + "' -map 0:v -pix_fmt nv12");
  for (const LAVDitherMode mode : {LAVDither_Ordered, LAVDither_Random}) {
    const Result d = PlayThrough(deep, L"Video", MEDIATYPE_Video, threads, mode);
    std::printf(
        "1080p 10-bit HEVC to NV12, %s dithering, %u threads: splitter+decoder %.3f s, ffmpeg %.3f s, ratio %.3f\n",
        mode == LAVDither_Ordered ? "ordered" : "random", threads, d.seconds, fd, fd > 0 ? d.seconds / fd : -1);
  }
  const Result a = PlayThrough(flac, L"Audio", MEDIATYPE_Audio, threads);
  const double fa = Ffmpeg("-i '" + flac.string() + "' -map 0:a");
  std::printf("FLAC album track: splitter+decoder %.3f s, ffmpeg %.3f s, ratio %.3f (target <= 1.3)\n", a.seconds, fa,
              fa > 0 ? a.seconds / fa : -1);
  // Only the audio pin is connected although the file also has video. The whole file still plays,
  // but only the first-sample time is reported.
  const Result first = PlayThrough(mkv, L"Audio", MEDIATYPE_Audio, threads);
  std::printf("Local MKV: load to first decoded audio sample %.1f ms (target < 50 ms)\n", first.firstSampleMs);
  return 0;
}
