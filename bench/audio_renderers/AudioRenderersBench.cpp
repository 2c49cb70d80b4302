// Speed of the player's own audio renderers:
//
//  1. Real-time factor (processing time / audio time) of 44.1 -> 48 kHz
//     stereo float at soxr HQ quality followed by tempo 1.25, fed in 10 ms
//     chunks: PlacidAR's rate and tempo stages beside libsoxr and SoundTouch
//     called directly with the same chunks; the QMV renderer's channel mixer
//     and filter chain beside libswresample and libavfilter called directly.
//     Target: each at most 1.15 times its libraries. Processor time of the
//     best of five runs each.
//  2. Cost per sample of each renderer in a graph playing into a virtual
//     endpoint that consumes as fast as it is fed, beside a bare WASAPI loop
//     writing the same samples to the same kind of endpoint. Target: at most
//     3 times the bare loop.
//
// Usage: audio_renderers_bench [seconds] [1|2] [qmv|placid]
//   seconds: audio per measurement (default 60); 1 or 2: only that part;
//   qmv or placid: part 2 for that renderer only (for a profiler).
#include <SoundTouch.h>
#include <soxr.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "bench/common/PinkNoise.h"
#include "filters/audio/placid/Dsp.h"
#include "filters/audio/placid/PlacidFilter.h"
#include "filters/audio/qmvrenderer/QmvAudioRenderer.h"
#include "filters/audio/testing/AudioTestFilters.h"
#include "filters/audio/tools/AudioFilterChain.h"
#include "filters/audio/tools/ChannelMixer.h"
#include "platform/audio/VirtualEndpoints.h"
#include "platform/dshow/evcode.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

using namespace qmv::audiotest;
using Clock = std::chrono::steady_clock;
// A chunk of 441 frames lasts 10 ms at 44.1 kHz and becomes about 480 frames at 48 kHz, so the
// 4096-frame output buffers used below leave ample room for each call.
constexpr int kInRate = 44100, kOutRate = 48000, kChunk = 441;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Processor time of the whole process (every thread of the graph and of the
// endpoint), in seconds.
double ProcessSeconds() {
  // This clock adds up the time of all threads, so with several of them busy the result can exceed
  // the wall time of the same run.
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Wall and processor seconds of one run; negative when it failed.
struct Cost {
  // The negative defaults are the failure mark: a run that fails returns an untouched Cost, and
  // PartTwo skips results whose wall time is below zero.
  double wall = -1;
  double cpu = -1;
};

// The processor time of the fastest of five runs: on a shared machine the
// wall time measures the other programs as much as this one.
double Best(const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < 5; ++i) {
    // Whatever the body sets up and tears down, such as creating a resampler, is inside the
    // measured span, for our stages and for the libraries alike.
    const double start = ProcessSeconds();
    run();
    best = std::min(best, ProcessSeconds() - start);
  }
  return best;
}

// PartOne also resets this to zero and reads it back as a count of output frames, so each stage
// function must add frames here, not bytes or single floats.
size_t g_sink = 0;  // keeps the outputs alive

// ------------------------------------------------------------ PlacidAR stages

void PlacidStages(const std::vector<float>& input) {
  using namespace PlacidAudioRenderer;
  DspRate rate;
  DspTempo tempo;
  rate.Initialize(kInRate, kOutRate, 2, false);
  tempo.Initialize(kOutRate, 2, 1.25);
  const size_t frames = input.size() / 2;
  for (size_t at = 0; at < frames; at += kChunk) {
    const size_t n = std::min<size_t>(kChunk, frames - at);
    // Both stages work in place on the chunk and may change its length, so a new one is filled on
    // each turn and its frames are counted only after the tempo stage. A frame is two floats,
    // hence 8 bytes.
    SampleChunk chunk(SampleFormat::Float, 2, n, kInRate);
    std::memcpy(chunk.Data(), input.data() + 2 * at, n * 8);
    rate.Process(chunk);
    tempo.Process(chunk);
    g_sink += chunk.Frames();
  }
  // The tail takes the same path as the chunks, rate before tempo, and is counted once after both.
  SampleChunk tail;
  rate.Finish(tail);
  tempo.Finish(tail);
  g_sink += tail.Frames();
}

void SoxrAndSoundTouch(const std::vector<float>& input) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_t soxr = soxr_create(kInRate, kOutRate, 2, nullptr, &io, &quality, nullptr);
  soundtouch::SoundTouch st;
  st.setSampleRate(kOutRate);
  st.setChannels(2);
  st.setTempo(1.25f);
  std::vector<float> resampled(4096 * 2), out(65536 * 2);
  const size_t frames = input.size() / 2;
  // SoundTouch counts a sample once for both channels, so the frame count from soxr is passed on
  // unchanged. The read is capped at 65536 frames, the size of the out buffer.
  auto tempo = [&](size_t produced) {
    st.putSamples(resampled.data(), static_cast<uint>(produced));
    g_sink += st.receiveSamples(out.data(), std::min<uint>(st.numSamples(), 65536));
  };
  for (size_t at = 0; at < frames; at += kChunk) {
    const size_t n = std::min<size_t>(kChunk, frames - at);
    size_t produced = 0;
    soxr_process(soxr, input.data() + 2 * at, n, nullptr, resampled.data(), 4096, &produced);
    tempo(produced);
  }
  // Null input tells soxr that the stream has ended. A full block of 4096 frames may have more
  // behind it, so the loop asks again; a shorter block, or an empty one, is the last.
  size_t produced = 0;
  do {
    soxr_process(soxr, nullptr, 0, nullptr, resampled.data(), 4096, &produced);
    tempo(produced);
  } while (produced == 4096);
  // SoundTouch holds back samples until it has enough to process; flush forces them out, so the
  // final read has to come after it.
  st.flush();
  g_sink += st.receiveSamples(out.data(), std::min<uint>(st.numSamples(), 65536));
  soxr_delete(soxr);
}

// ------------------------------------------------------------ QMV tools

void QmvTools(const std::vector<float>& input) {
  CChannelMixer mixer;
  mixer.inputFormat = mixer.outputFormat = SAMPLE_FMT_FLT;
  // The mask 0x3 is front left plus front right. Layout and sample format are equal on both sides,
  // which leaves the mixer only the change of rate.
  mixer.inputLayout = mixer.outputLayout = 0x3;
  mixer.inputRate = kInRate;
  mixer.outputRate = kOutRate;
  mixer.Prepare();
  CAudioFilterChain chain;
  // The chain starts at the output rate because it is fed by the mixer; its two ends have the same
  // format, so the tempo filters are the only change asked of it.
  chain.Build(SAMPLE_FMT_FLT, 0x3, kOutRate, SAMPLE_FMT_FLT, 0x3, kOutRate, TempoFilters(1.25));
  std::vector<float> resampled(4096 * 2);
  std::unique_ptr<AudioPacket> packet;
  REFERENCE_TIME at100ns = 0;
  auto push = [&](int produced) {
    if (produced <= 0) return;
    chain.PushSamples(at100ns, reinterpret_cast<const BYTE*>(resampled.data()), static_cast<size_t>(produced) * 8);
    // Timestamps count units of 100 ns: 480 frames at 48 kHz advance the time by 480 * 10000000 /
    // 48000 = 100000, which is 10 ms.
    at100ns += static_cast<REFERENCE_TIME>(produced) * 10000000 / kOutRate;
    while (chain.PullPacket(&packet) == S_OK) {
      g_sink += packet->data.size() / 8;
      packet.reset();
    }
  };
  const size_t frames = input.size() / 2;
  for (size_t at = 0; at < frames; at += kChunk) {
    const int n = static_cast<int>(std::min<size_t>(kChunk, frames - at));
    push(mixer.Convert(resampled.data(), 4096, input.data() + 2 * at, n));
  }
  // The mixer's remainder has to enter the chain before PushEnd closes its input.
  push(mixer.Drain(resampled.data(), 4096));
  chain.PushEnd();
  push(0);
  // Push returns before pulling when it is given no frames, so this separate loop collects the
  // packets that the chain releases after its end.
  while (chain.PullPacket(&packet) == S_OK) {
    g_sink += packet->data.size() / 8;
    packet.reset();
  }
}

void SwrAndAvfilter(const std::vector<float>& input) {
  // The context starts without settings; they are set by name and take effect in swr_init, so they
  // must all come before it.
  SwrContext* swr = swr_alloc();
  AVChannelLayout stereo{};
  av_channel_layout_from_mask(&stereo, 0x3);
  av_opt_set_chlayout(swr, "in_chlayout", &stereo, 0);
  av_opt_set_chlayout(swr, "out_chlayout", &stereo, 0);
  av_opt_set_int(swr, "in_sample_fmt", AV_SAMPLE_FMT_FLT, 0);
  av_opt_set_int(swr, "out_sample_fmt", AV_SAMPLE_FMT_FLT, 0);
  av_opt_set_int(swr, "in_sample_rate", kInRate, 0);
  av_opt_set_int(swr, "out_sample_rate", kOutRate, 0);
  // This makes libswresample hand the rate conversion to libsoxr. The precision stays at its
  // default, which corresponds to soxr's HQ quality, so both sides resample alike.
  av_opt_set(swr, "resampler", "soxr", 0);
  swr_init(swr);

  AVFilterGraph* graph = avfilter_graph_alloc();
  AVFilterContext *source = nullptr, *sink = nullptr;
  // With a time base of 1/48000 a timestamp is simply a frame number, which is why pts below grows
  // by the number of frames produced.
  avfilter_graph_create_filter(&source, avfilter_get_by_name("abuffer"), "src",
                               "sample_rate=48000:sample_fmt=flt:channel_layout=stereo:time_base=1/48000", nullptr,
                               graph);
  avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "sink", nullptr, nullptr, graph);
  // The names are seen from outside the parsed text: the source's open output feeds the text's
  // input, labelled "in", and the sink's open input takes its output, labelled "out". The labels
  // are duplicated because avfilter_inout_free frees them.
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  outputs->name = av_strdup("in");
  outputs->filter_ctx = source;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = sink;
  avfilter_graph_parse_ptr(graph, "atempo=tempo=1.25,aformat=sample_fmts=flt", &inputs, &outputs, nullptr);
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  // Formats and links are settled here, so this must follow the parsing and precede the first
  // frame.
  avfilter_graph_config(graph, nullptr);

  AVFrame* out = av_frame_alloc();
  std::vector<float> resampled(4096 * 2);
  int64_t pts = 0;
  // Zero or a negative count adds no frame but still empties the sink, and the final push(0)
  // relies on that.
  auto push = [&](int produced) {
    if (produced > 0) {
      AVFrame* frame = av_frame_alloc();
      frame->nb_samples = produced;
      frame->format = AV_SAMPLE_FMT_FLT;
      av_channel_layout_from_mask(&frame->ch_layout, 0x3);
      frame->sample_rate = kOutRate;
      frame->pts = pts;
      pts += produced;
      // The buffer's size is worked out from the sample count, format and layout, so these must be
      // set first.
      av_frame_get_buffer(frame, 0);
      std::memcpy(frame->data[0], resampled.data(), static_cast<size_t>(produced) * 8);
      // On success the source takes over the frame's data and leaves the frame empty; on failure
      // the data stays with the frame. Freeing it afterwards is right in both cases.
      const int added = av_buffersrc_add_frame(source, frame);
      av_frame_free(&frame);
      if (added < 0) return;
    }
    // A negative result means that the sink needs more input or has reached the end; either way
    // there is nothing more to read now.
    while (av_buffersink_get_frame(sink, out) >= 0) {
      g_sink += static_cast<size_t>(out->nb_samples);
      av_frame_unref(out);
    }
  };
  const size_t frames = input.size() / 2;
  for (size_t at = 0; at < frames; at += kChunk) {
    const int n = static_cast<int>(std::min<size_t>(kChunk, frames - at));
    const uint8_t* in = reinterpret_cast<const uint8_t*>(input.data() + 2 * at);
    uint8_t* target = reinterpret_cast<uint8_t*>(resampled.data());
    push(swr_convert(swr, &target, 4096, &in, n));
  }
  uint8_t* target = reinterpret_cast<uint8_t*>(resampled.data());
  // Null input makes the resampler give out the frames it still holds back.
  push(swr_convert(swr, &target, 4096, nullptr, 0));
  // A null frame marks the end of the stream, upon which atempo releases its last samples for
  // push(0) to collect.
  if (av_buffersrc_add_frame(source, nullptr) < 0) std::fprintf(stderr, "libavfilter refused the end\n");
  push(0);
  av_frame_free(&out);
  // Freeing the graph also frees the source and sink contexts, so they are not freed one by one.
  avfilter_graph_free(&graph);
  swr_free(&swr);
}

// ------------------------------------------------------------ renderers

const wchar_t kEndpoint[] = L"{bench}";

// The id written here must match kEndpoint, by which BareWasapi looks the device up. The temporary
// stream closes at the end of its statement, so the file is complete before the endpoints are
// reloaded, and the variable must be set before that too.
void UseFastEndpoint() {
  const auto path = std::filesystem::temp_directory_path() / "audio_renderers_bench_endpoints.ini";
  std::ofstream(path) << "[endpoint]\nid = {bench}\nname = Bench\ndefault = 1\nchannels = 2\n"
                         "mix = float32 48000\nclock = fast\nrecord = 0\n";
  setenv("QMV_AUDIO_ENDPOINTS", path.c_str(), 1);
  qmv::platform::audio::ReloadAudioEndpoints();
}

// Cuts the input into timed samples of 480 frames, or 10 ms. Times are computed from the frame
// position rather than summed, so rounding does not build up and each stop equals the next start:
// the second sample runs from 100000 to 200000.
std::vector<ScriptedSample> Samples(const std::vector<float>& input) {
  std::vector<ScriptedSample> samples;
  const size_t frames = input.size() / 2, chunk = 480;
  for (size_t at = 0; at < frames; at += chunk) {
    ScriptedSample s;
    const size_t n = std::min(chunk, frames - at);
    s.data.resize(n * 8);
    std::memcpy(s.data.data(), input.data() + 2 * at, n * 8);
    s.start = static_cast<REFERENCE_TIME>(at) * 10000000 / kOutRate;
    s.stop = static_cast<REFERENCE_TIME>(at + n) * 10000000 / kOutRate;
    samples.push_back(std::move(s));
  }
  return samples;
}

// From Run to EC_COMPLETE with `renderer` behind a scripted source.
Cost PlayThrough(IBaseFilter* renderer, const std::vector<ScriptedSample>& samples) {
  TestGraph g;
  CComPtr<ScriptedSource> source(new ScriptedSource);
  source->AddStream(L"Out", AudioType(WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, kOutRate, 32)))->samples = samples;
  g.Add(source, L"Source");
  g.Add(renderer, L"Renderer");
  if (FAILED(g.Connect(source, renderer))) return {};
  // Building and connecting the graph stay outside the measurement, and the cost is taken before
  // Stop, so stopping is not counted either.
  const auto start = Clock::now();
  const double cpu = ProcessSeconds();
  g.control->Run();
  const bool done = g.WaitFor(EC_COMPLETE, 600000);
  const Cost cost{SecondsSince(start), ProcessSeconds() - cpu};
  g.control->Stop();
  return done ? cost : Cost{};
}

Cost QmvRenderer(const std::vector<ScriptedSample>& samples) {
  HRESULT hr = S_OK;
  // The cast goes to the concrete class first, so that the compiler can find the right IBaseFilter
  // base from there.
  CComPtr<IBaseFilter> filter(static_cast<CQmvAudioRenderer*>(CQmvAudioRenderer::CreateInstance(nullptr, &hr)));
  return PlayThrough(filter, samples);
}

Cost PlacidRenderer(const std::vector<ScriptedSample>& samples) {
  using namespace PlacidAudioRenderer;
  CComPtr<IUnknown> unknown, settingsUnknown;
  NewSettings(&settingsUnknown);
  CComQIPtr<ISettings> settings = settingsUnknown.p;
  NewFilter(CLSID_PlacidAudioRenderer, settings, &unknown);
  CComQIPtr<IBaseFilter> filter = unknown.p;
  return PlayThrough(filter, samples);
}

Cost BareWasapi(const std::vector<float>& input) {
  CComPtr<IMMDeviceEnumerator> enumerator;
  CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&enumerator));
  CComPtr<IMMDevice> device;
  enumerator->GetDevice(kEndpoint, &device);
  CComPtr<IAudioClient> client;
  device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client));
  WAVEFORMATEXTENSIBLE format = WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, kOutRate, 32);
  const auto start = Clock::now();
  const double cpu = ProcessSeconds();
  // The duration is in units of 100 ns, so 2000000 asks for a 200 ms buffer. No event flag is set,
  // so the loop below polls for free space.
  if (FAILED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 2000000, 0, &format.Format, nullptr))) return {};
  CComPtr<IAudioRenderClient> render;
  client->GetService(IID_PPV_ARGS(&render));
  UINT32 bufferFrames = 0;
  client->GetBufferSize(&bufferFrames);
  client->Start();
  const size_t frames = input.size() / 2;
  for (size_t at = 0; at < frames;) {
    UINT32 padding = 0;
    client->GetCurrentPadding(&padding);
    // Padding is what is queued but not yet consumed. With a buffer of 9600 frames and 9300
    // queued, 300 are written; otherwise the limit is 480 frames or what is left of the input.
    const UINT32 n = static_cast<UINT32>(std::min<size_t>({bufferFrames - padding, frames - at, 480}));
    // When the buffer is full the position stays put and the loop polls again at once, so no input
    // is skipped.
    if (!n) continue;
    BYTE* data = nullptr;
    render->GetBuffer(n, &data);
    std::memcpy(data, input.data() + 2 * at, static_cast<size_t>(n) * 8);
    render->ReleaseBuffer(n, 0);
    at += n;
  }
  client->Stop();
  return {SecondsSince(start), ProcessSeconds() - cpu};
}

// Declared ahead because main comes before the definitions; the anonymous namespace reopened below
// is the same one.
void PartOne(double seconds);
void PartTwo(double seconds, const char* only);

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to one second, which also keeps the later
  // divisions by the duration valid.
  const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;
  const int only = argc > 2 ? std::atoi(argv[2]) : 0;
  // COM must be ready on this thread before BareWasapi creates the device enumerator.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (only != 2) PartOne(seconds);
  if (only != 1) PartTwo(seconds, argc > 3 ? argv[3] : nullptr);
  std::printf("(%zu)\n", g_sink % 10);
  return 0;
}

namespace {

void PartOne(double seconds) {
  std::printf("1. Real-time factor, %.0f s of 44.1 kHz stereo float -> 48 kHz, tempo 1.25\n", seconds);
  const std::vector<float> at44 = qmv::bench::PinkNoiseStereo(static_cast<size_t>(seconds * kInRate));
  struct Pair {
    const char* ours;
    const char* theirs;
    void (*a)(const std::vector<float>&);
    void (*b)(const std::vector<float>&);
  } pairs[] = {{"PlacidAR rate + tempo stages", "libsoxr + SoundTouch", PlacidStages, SoxrAndSoundTouch},
               {"QMV mixer + filter chain", "libswresample + libavfilter", QmvTools, SwrAndAvfilter}};
  for (const Pair& p : pairs) {
    g_sink = 0;
    // An untimed pass on each side first shows whether both do the same amount of work. For 60 s,
    // 2646000 input frames become 2880000 at 48 kHz and about 2304000 after tempo 1.25.
    p.a(at44);
    const size_t oursFrames = g_sink;
    g_sink = 0;
    p.b(at44);
    const size_t theirsFrames = g_sink;
    std::printf("   frames out: %zu | %zu\n", oursFrames, theirsFrames);
    // Processor seconds divided by audio seconds: 0.3 s spent on 60 s of audio gives 0.005.
    const double ours = Best([&] { p.a(at44); }) / seconds;
    const double theirs = Best([&] { p.b(at44); }) / seconds;
    std::printf("   %-30s RTF %.5f | %-28s RTF %.5f | ratio %.3f (target <= 1.15)\n", p.ours, ours, p.theirs, theirs,
                ours / theirs);
  }
}

void PartTwo(double seconds, const char* only) {
  std::printf("2. Cost per sample into a virtual endpoint consuming as fed, %.0f s of 48 kHz stereo float\n", seconds);
  UseFastEndpoint();
  const std::vector<float> at48 = qmv::bench::PinkNoiseStereo(static_cast<size_t>(seconds * kOutRate), 2);
  const std::vector<ScriptedSample> samples = Samples(at48);
  // The vector holds single floats, two per frame, so the costs are per channel sample: 60 s gives
  // 5760000 of them, and 0.0576 s of work is then 10 ns each.
  const double samplesTotal = static_cast<double>(at48.size());
  // The best of three runs, wall and processor time apart.
  auto best = [](const std::function<Cost()>& run) {
    // The two minima are kept independently and may come from different runs.
    Cost b{1e30, 1e30};
    for (int i = 0; i < 3; ++i) {
      const Cost c = run();
      if (c.wall < 0) continue;
      b.wall = std::min(b.wall, c.wall);
      b.cpu = std::min(b.cpu, c.cpu);
    }
    return b;
  };
  // A renderer alone (for a profiler) is timed without the bare loop.
  const Cost bare = only ? Cost{} : best([&] { return BareWasapi(at48); });
  if (!only)
    std::printf("   %-30s wall %6.2f ns/sample, processor %6.2f ns/sample\n", "bare WASAPI loop",
                bare.wall / samplesTotal * 1e9, bare.cpu / samplesTotal * 1e9);
  struct Renderer {
    const char* key;
    const char* name;
    Cost (*play)(const std::vector<ScriptedSample>&);
  } renderers[] = {{"qmv", "QMV audio renderer", QmvRenderer}, {"placid", "PlacidAR renderer", PlacidRenderer}};
  for (const Renderer& r : renderers) {
    if (only && std::strcmp(only, r.key) != 0) continue;
    const Cost c = best([&] { return r.play(samples); });
    std::printf("   %-30s wall %6.2f ns/sample, processor %6.2f ns/sample", r.name, c.wall / samplesTotal * 1e9,
                c.cpu / samplesTotal * 1e9);
    // Without the bare loop its cost keeps the default of -1, and the ratios are left out.
    if (bare.cpu > 0)
      std::printf(" | ratio wall %.2f, processor %.2f (target <= 3)", c.wall / bare.wall, c.cpu / bare.cpu);
    std::printf("\n");
  }
}

}  // namespace
