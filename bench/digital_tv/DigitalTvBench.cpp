// Digital TV figures on the platform's virtual DVB adapter, with streams made
// by ffmpeg:
//  - channel switch time: the BDA graph manager changes between two channels
//    of different frequencies, in place, with the adapter delivering at the
//    streams' own rate; measured from SetChannel to the first sound bytes at
//    the audio decoder's input after its flush, the new channel's (target
//    < 500 ms);
//  - PSI/SI parsing: a generated transport stream of the size asked for
//    (default 256 MB; the 1 GB is `digital_tv_bench 1024`) pushed
//    through the demultiplexer with the PAT, PMT, SDT, NIT and EIT PIDs
//    mapped as sections, beside `ffprobe
//    -show_programs` on the same file.
// Usage: digital_tv_bench [MB of the parsing stream] [switches]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "capture/FGManagerBDA.h"
#include "graph/FGFilter.h"
#include "platform/bda/bda.h"
#include "platform/bda/tests/TsTestSupport.h"
#include "platform/com/objbase.h"
#include "platform/dshow/control.h"
#include "platform/dshow/uuids.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qmv::bdatest::RecordingSink;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Wraps a ready-made sink as a descriptor the graph manager can hold, so the manager's own way of
// building a graph ends in the bench's sinks instead of real decoders.
class GivenFilter : public CFGFilter {
 public:
  GivenFilter(IBaseFilter* filter, const GUID& major, const GUID& subtype)
      : CFGFilter(GUID_NULL, L"stand-in", MERIT64_ABOVE_DSHOW + 0x1000), m_filter(filter) {
    AddMediaTypePair(major, subtype);
  }
  // Hands out the same instance on each call, with a reference added for the caller while m_filter
  // keeps its own. SwitchTimes relies on this: the sink it keeps a raw pointer to is the one
  // placed in the graph.
  HRESULT Create(IBaseFilter** ppBF, ExtraInterfaces&) override {
    *ppBF = m_filter;
    (*ppBF)->AddRef();
    return S_OK;
  }

 private:
  CComPtr<IBaseFilter> m_filter;
};

// Both channels share the video and audio PIDs and differ in index, frequency and sid, so a switch
// has to retune. audioCount must agree with the number of audio entries filled in.
DigitalChannel Channel(int index, ULONG frequency, ULONG sid) {
  DigitalChannel c;
  c.name = L"channel";
  c.index = index;
  c.frequency = frequency;
  c.bandwidth = 8000;
  c.sid = sid;
  c.videoPid = 0x100;
  c.audioCount = 1;
  c.audio[0] = {0x101, kBdaMpegAudio, 3, L"eng"};
  return c;
}

void SwitchTimes(const fs::path& folder, int switches) {
  const fs::path mux1 = folder / "mux1.ts", mux2 = folder / "mux2.ts";
  qmv::bdatest::MakeMultiplexes(mux1, mux2, 20);
  const fs::path description = folder / "dvb.txt";
  // The temporary stream closes at the end of this statement, so the description is complete on
  // disk before the variable below names it. The two frequencies must equal those given to
  // Channel() further down.
  std::ofstream(description) << "frequency=506000 file=mux1.ts strength=80 quality=90\n"
                                "frequency=514000 file=mux2.ts strength=60 quality=70\n";
  setenv("QMV_VIRTUAL_DVB", description.c_str(), 1);
  qmv::platform::bda::RegisterBdaFilters();

  CVendrakeApp app;
  app.m_pSettings = std::make_unique<CAppSettings>();
  CAppSettings& s = *app.m_pSettings;
  s.RebuildFilterGraph = 0;
  s.StopFilterGraph = 0;
  CComPtr<ICreateDevEnum> devices;
  CComPtr<IEnumMoniker> list;
  CComPtr<IMoniker> moniker;
  CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devices));
  // Takes the first tuner of the category. The display name is allocated by the moniker, so it is
  // freed with CoTaskMemFree once the setting has been assigned.
  devices->CreateClassEnumerator(KSCATEGORY_BDA_NETWORK_TUNER, &list, 0);
  list->Next(1, &moniker, nullptr);
  LPOLESTR name = nullptr;
  moniker->GetDisplayName(nullptr, nullptr, &name);
  s.BDATuner = name;
  CoTaskMemFree(name);
  // Positions and indexes are 0 and 1, the two values that i % 2 passes to SetChannel in the loop
  // below.
  s.m_DVBChannels = {Channel(0, 506000, 0x1234), Channel(1, 514000, 0x2222)};
  s.LastChannel = 0;

  auto* manager = new CFGManagerBDA(nullptr);
  manager->NonDelegatingAddRef();
  manager->m_videoReturnWait = 0;
  // Keeps a reference on each sink for the whole run, so the raw audio pointer stays valid
  // whatever the manager does with its descriptors.
  std::vector<CComPtr<IBaseFilter>> holders;
  RecordingSink* audio = nullptr;
  // Rebuild mode 0 builds every sound kind.
  const GUID kinds[][2] = {
      {MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO},
      {MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO},
      {MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3},
      {MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_DDPLUS},
      {MEDIATYPE_Audio, {0x00001600, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}},
      {MEDIATYPE_Audio, {0x000001FF, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}}};
  // One sink and one descriptor per sound or picture kind. The MPEG-2 audio sink is remembered,
  // because both channels declare their sound as kBdaMpegAudio and its bytes end the measurement.
  for (const auto& kind : kinds) {
    auto* sink = new RecordingSink(kind[0], kind[1]);
    holders.emplace_back(sink);
    manager->KeepDescriptor(std::make_unique<GivenFilter>(sink, kind[0], kind[1]));
    if (kind[1] == MEDIASUBTYPE_MPEG2_AUDIO) audio = sink;
  }
  const GUID subtitles = {0xE487EB08, 0x6B26, 0x4BE9, {0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD}};
  auto* subtitleSink = new RecordingSink(subtitles, MEDIASUBTYPE_DVB_SUBTITLES);
  holders.emplace_back(subtitleSink);
  manager->KeepDescriptor(std::make_unique<GivenFilter>(subtitleSink, subtitles, MEDIASUBTYPE_DVB_SUBTITLES));
  // The descriptors have to be in place before this call, since the graph is built here.
  if (FAILED(manager->RenderFile(L"", nullptr))) {
    std::printf("the reception graph could not be built\n");
    return;
  }
  CComQIPtr<IMediaControl> control(static_cast<IGraphBuilder2*>(manager));
  control->Run();
  // Reception settles on channel 0 and its sound arrives before timing begins, so the first
  // measured switch, i = 1 to channel 1, starts from a running graph.
  manager->SetChannel(0);
  audio->WaitForBytes(1);
  std::vector<double> times;
  for (int i = 1; i <= switches; ++i) {
    // The first sound after the decoders' flush is the new channel's.
    const int flushes = audio->Flushes();
    audio->Clear();
    const auto start = Clock::now();
    // SetChannel runs on a thread of its own so that this one can watch for the flush while the
    // call is still at work. The lambda captures i by reference, which holds because the thread is
    // joined before i changes.
    std::thread change([&] { manager->SetChannel(i % 2); });
    // Polls every 200 microseconds, for 5 seconds at most, until the flush count moves on from the
    // value noted before the switch.
    while (audio->Flushes() == flushes && Clock::now() - start < std::chrono::seconds(5))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    // Sound of the old channel may have arrived between the first Clear and the flush. Without
    // this second Clear those bytes would satisfy the wait at once and the figure would be too
    // short.
    audio->Clear();
    const bool came = audio->WaitForBytes(1, 5000);
    // Joined before the break as well: destroying a thread that is still joinable ends the
    // program.
    change.join();
    if (!came) break;
    times.push_back(Ms(Clock::now() - start));
  }
  control->Stop();
  manager->NonDelegatingRelease();
  // Guards the median, front and back below, which need at least one element. The list is empty
  // when the first switch brings no sound or when zero switches were asked for.
  if (times.empty()) {
    std::printf("channel switch: no switch completed\n");
    return;
  }
  std::sort(times.begin(), times.end());
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf(
      "channel switch (in place, other frequency, %zu switches): median %.1f ms, min %.1f, max %.1f (target < 500)\n",
      times.size(), times[times.size() / 2], times.front(), times.back());
}

// Pushes a file once, then ends the stream.
class FilePusher : public CSource {
 public:
  explicit FilePusher(const fs::path& file) : CSource(L"file pusher", nullptr, GUID_NULL, &m_hr) {
    // Not deleted here: the CSource base keeps the pins built on it and deletes them with itself.
    m_stream = new Stream(&m_hr, this, file);
  }
  HRESULT m_hr = S_OK;

 private:
  class Stream : public CSourceStream {
   public:
    Stream(HRESULT* phr, FilePusher* parent, const fs::path& file)
        : CSourceStream(L"push", phr, parent, L"Out"), m_file(file, std::ios::binary) {}
    HRESULT GetMediaType(CMediaType* mt) override {
      mt->InitMediaType();
      mt->SetType(&MEDIATYPE_Stream);
      mt->SetSubtype(&MEDIASUBTYPE_MPEG2_TRANSPORT);
      return S_OK;
    }
    // Each buffer holds 1024 transport packets of 188 bytes, 192,512 bytes in all, so a full
    // buffer ends on a packet boundary.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
      request->cBuffers = 8;
      request->cbBuffer = 188 * 1024;
      ALLOCATOR_PROPERTIES actual{};
      return allocator->SetProperties(request, &actual);
    }
    // A short read at the end of the file still has a positive gcount and goes out with its true
    // length. The next call reads nothing and returns S_FALSE, which makes CSourceStream end the
    // stream.
    HRESULT FillBuffer(IMediaSample* sample) override {
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      m_file.read(reinterpret_cast<char*>(data), sample->GetSize());
      if (m_file.gcount() <= 0) return S_FALSE;
      sample->SetActualDataLength(static_cast<long>(m_file.gcount()));
      return S_OK;
    }

   private:
    std::ifstream m_file;
  };
  Stream* m_stream;
};

// Keeps the sections that come and notes the end.
class SectionCounter : public RecordingSink {
 public:
  SectionCounter() : RecordingSink(MEDIATYPE_MPEG2_SECTIONS) {}
};

void ParsingRate(const fs::path& folder, int megabytes) {
  const fs::path one = folder / "one.ts", unused = folder / "unused.ts", big = folder / "big.ts";
  qmv::bdatest::MakeMultiplexes(one, unused, 10);
  {
    std::ifstream in(one, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream out(big, std::ios::binary);
    // Appends whole copies until the requested size is reached, so the file may overshoot by part
    // of a copy. The rate is therefore worked out from the size on disk, not from the argument.
    for (size_t written = 0; written < size_t(megabytes) << 20; written += bytes.size())
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const double size = double(fs::file_size(big)) / (1 << 20);
  CComPtr<IGraphBuilder> graph;
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
  // The raw pointers give access to members outside IBaseFilter, such as the sink's In() and
  // Bytes(), while the smart pointers beside them hold the references.
  auto* pusher = new FilePusher(big);
  CComPtr<IBaseFilter> pusherRef(pusher);
  CComPtr<IBaseFilter> demux;
  CoCreateInstance(CLSID_MPEG2Demultiplexer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&demux));
  auto* sink = new SectionCounter;
  CComPtr<IBaseFilter> sinkRef(sink);
  graph->AddFilter(pusher, L"push");
  graph->AddFilter(demux, L"demux");
  graph->AddFilter(sink, L"sections");
  CComQIPtr<IMpeg2Demultiplexer> pins(demux);
  CMediaType mt;
  mt.SetType(&MEDIATYPE_MPEG2_SECTIONS);
  mt.SetSubtype(&MEDIASUBTYPE_MPEG2DATA);
  CComPtr<IPin> psi;
  pins->CreateOutputPin(&mt, const_cast<LPWSTR>(L"psi"), &psi);
  CComPtr<IEnumPins> e;
  pusher->EnumPins(&e);
  CComPtr<IPin> out;
  e->Next(1, &out, nullptr);
  CComPtr<IEnumPins> d;
  demux->EnumPins(&d);
  CComPtr<IPin> in;
  // Relies on the demultiplexer listing its input pin first, ahead of the psi pin created above.
  d->Next(1, &in, nullptr);
  graph->ConnectDirect(out, in, nullptr);
  graph->ConnectDirect(psi, sink->In(), nullptr);
  ULONG pids[] = {0x00, 0x10, 0x11, 0x12, 0x1000, 0x1001};
  // The count must match the length of pids. The mapping is made before Run, so sections from the
  // start of the file are delivered too.
  CComQIPtr<IMPEG2PIDMap>(psi)->MapPID(6, pids, MEDIA_MPEG2_PSI);
  CComQIPtr<IMediaControl> control(graph);
  const auto start = Clock::now();
  control->Run();
  sink->WaitForEnd(600000);
  const double seconds = Ms(Clock::now() - start) / 1000;
  control->Stop();
  const size_t bytes = sink->Bytes().size();
  std::fflush(stdout);
  std::printf("PSI/SI sections out of %.0f MB of transport stream: %.2f s, %.0f MB/s (%zu section bytes)\n", size,
              seconds, size / seconds, bytes);
  const auto probeStart = Clock::now();
  const std::string probe = "ffprobe -v error -show_programs '" + big.string() + "' > /dev/null";
  // The line is printed only if the command succeeds, so a machine without ffprobe simply lacks
  // it. The time includes starting the shell and the process.
  if (std::system(probe.c_str()) == 0)
    std::printf("ffprobe -show_programs on the same file: %.2f s\n", Ms(Clock::now() - probeStart) / 1000);
}

}  // namespace

int main(int argc, char** argv) {
  // A registry and folders of its own, before anything reads them.
  if (!std::getenv("QMV_REGISTRY_DIR")) {
    const fs::path root = fs::temp_directory_path() / ("digital-tv-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "registry");
    setenv("QMV_REGISTRY_DIR", (root / "registry").c_str(), 1);
    setenv("QMV_BENCH_ROOT", root.c_str(), 1);
    // Starts the same program again with the variables already in its environment, where the test
    // above fails and the run goes on. execv returns only on failure, hence the error code after
    // it.
    execv("/proc/self/exe", argv);
    return 1;
  }
  // When the caller sets QMV_REGISTRY_DIR alone, the files go straight into the temporary folder,
  // and the removal at the end is skipped so that this shared folder is not deleted.
  const fs::path root = std::getenv("QMV_BENCH_ROOT") ? std::getenv("QMV_BENCH_ROOT") : fs::temp_directory_path();
  const int megabytes = argc > 1 ? std::atoi(argv[1]) : 256;
  const int switches = argc > 2 ? std::atoi(argv[2]) : 20;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Both measurements keep their COM pointers in local variables, which are gone before
  // CoUninitialize runs.
  SwitchTimes(root, switches);
  ParsingRate(root, megabytes);
  CoUninitialize();
  std::error_code ec;
  if (std::getenv("QMV_BENCH_ROOT")) fs::remove_all(root, ec);
  return 0;
}
