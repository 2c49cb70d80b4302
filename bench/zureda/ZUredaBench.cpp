// QMV-ZUreda-Source against the same libraries doing the same work directly:
// a 1080p H.264 file decoded and converted to RGB32, and a FLAC file decoded,
// mixed to stereo float, dialogue-boosted and converted to 16 bits. The filter
// plays into a null renderer without a clock. Usage: zureda_bench [runs]
// Makes its media in a temporary folder with ffmpeg; prints one line per
// figure (the best of the runs).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "ffmpegsource/DialogueBoost.h"
#include "ffmpegsource/Variant.h"
#include "platform/base/utf.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/renbase.h"
#include "platform/dshow/control.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/uuids.h"
#include "platform/modules/libloaderapi.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

DEFINE_GUID(CLSID_ZUredaBenchSink, 0x6C0D7E51, 0x2B8A, 0x4F1E, 0x93, 0x0D, 0x1A, 0x52, 0x7C, 0x44, 0x0E, 0x19);

// Takes what a pin delivers as fast as it comes.
class NullSink : public CBaseRenderer {
 public:
  NullSink() : CBaseRenderer(CLSID_ZUredaBenchSink, L"null", nullptr, nullptr) {}
  // Accepts whatever is offered, so the source's pin alone decides the format that gets measured.
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  // S_OK means draw at once; the sample's times are ignored and nothing waits for them.
  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
};

// Loads the filter from its library, plays one pin into the null sink.
double ThroughFilter(const fs::path& file, const wchar_t* pinName) {
  HMODULE module = LoadLibraryW(qmv::platform::Utf8ToWide(QMV_ZUREDA_AX).c_str());
  using Get = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  // The class factory comes straight from the library's export, so the filter need not be
  // registered. A failure here or further down returns -1, which main's best() skips.
  auto get = module ? reinterpret_cast<Get>(GetProcAddress(module, "DllGetClassObject")) : nullptr;
  CComPtr<IClassFactory> factory;
  CComPtr<IBaseFilter> source;
  if (!get || FAILED(get(CLSID_QmvZUredaSource, IID_PPV_ARGS(&factory))) ||
      FAILED(factory->CreateInstance(nullptr, IID_PPV_ARGS(&source))))
    return -1;
  CComPtr<IGraphBuilder> graph;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)))) return -1;
  // Loading the library and creating the graph stay outside the figure. Opening the file and
  // connecting the pins count, as opening the file and the decoder does in VideoDirect and
  // AudioDirect.
  const auto begin = Clock::now();
  if (FAILED(CComQIPtr<IFileSourceFilter>(source)->Load(qmv::platform::Utf8ToWide(file.string()).c_str(), nullptr)))
    return -1;
  graph->AddFilter(source, L"source");
  auto* sink = new NullSink;
  CComPtr<IBaseFilter> sinkFilter;
  // This query takes the first counted reference to the new sink. The plain pointer is used below
  // only while sinkFilter holds that reference.
  sink->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&sinkFilter));
  graph->AddFilter(sinkFilter, L"sink");
  CComPtr<IPin> pin;
  if (FAILED(source->FindPin(pinName, &pin)) || FAILED(graph->ConnectDirect(pin, sink->GetPin(0), nullptr))) return -1;
  if (CComQIPtr<IMediaFilter> timing(graph); timing) timing->SetSyncSource(nullptr);
  CComQIPtr<IMediaControl> control(graph);
  CComQIPtr<IMediaEvent> events(graph);
  LONG code = 0;
  // Waits at most 600000 ms, ten minutes. The event code is checked too, because a graph that
  // stops on an error also ends the wait with S_OK.
  if (FAILED(control->Run()) || events->WaitForCompletion(600000, &code) != S_OK || code != EC_COMPLETE) return -1;
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  control->Stop();
  return seconds;
}

// Owns the demuxer and decoder contexts. Open comes first and must succeed before Run, which reads
// the file to its end and so serves once. The destructor also cleans up after an Open that failed
// halfway, since both free functions accept a null context.
struct Decoder {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  int index = -1;
  bool Open(const fs::path& file, AVMediaType type) {
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return false;
    avformat_find_stream_info(format, nullptr);
    index = av_find_best_stream(format, type, -1, -1, nullptr, 0);
    if (index < 0) return false;
    const AVCodec* decoder = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[index]->codecpar);
    codec->pkt_timebase = format->streams[index]->time_base;
    if (type == AVMEDIA_TYPE_VIDEO) {
      // Zero lets libavcodec choose the thread count from the processors. Both fields must be set
      // before avcodec_open2, which starts the threads.
      codec->thread_count = 0;
      codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    return avcodec_open2(codec, decoder, nullptr) >= 0;
  }
  // Calls `use` for every decoded frame.
  template <class Use>
  void Run(Use&& use) {
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // One packet can give no frame or several, so frames are taken until the decoder reports that
    // it has none. Doing this after each packet also leaves the decoder room to accept the next
    // one.
    auto drain = [&] {
      while (avcodec_receive_frame(codec, frame) == 0) {
        use(frame);
        av_frame_unref(frame);
      }
    };
    while (av_read_frame(format, pkt) >= 0) {
      if (pkt->stream_index == index) {
        avcodec_send_packet(codec, pkt);
        drain();
      }
      av_packet_unref(pkt);
    }
    // A null packet tells the decoder that the input has ended. Without it the frames still held
    // back for reordering or by frame threads would be lost from the work measured.
    avcodec_send_packet(codec, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
  }
  ~Decoder() {
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

// Decoding and the RGB32 conversion of the pin: a threaded scaler (two
// threads at 1080p) into an aligned frame, copied bottom-up into a buffer.
double VideoDirect(const fs::path& file) {
  const auto begin = Clock::now();
  Decoder d;
  if (!d.Open(file, AVMEDIA_TYPE_VIDEO)) return -1;
  const int w = d.codec->width, h = d.codec->height;
  std::vector<uint8_t> sample(static_cast<size_t>(w) * h * 4);
  SwsContext* sws = nullptr;
  AVFrame* scaled = av_frame_alloc();
  const int threads = std::min(2, qmv::zureda::ProcessorCount());
  d.Run([&](AVFrame* frame) {
    // The scaler is set up at the first frame, because the source pixel format is taken from the
    // frame itself. The options, the thread count among them, have to be set before
    // sws_init_context.
    if (!sws) {
      sws = sws_alloc_context();
      av_opt_set_int(sws, "srcw", w, 0);
      av_opt_set_int(sws, "srch", h, 0);
      av_opt_set_int(sws, "dstw", w, 0);
      av_opt_set_int(sws, "dsth", h, 0);
      av_opt_set_int(sws, "src_format", frame->format, 0);
      av_opt_set_int(sws, "dst_format", AV_PIX_FMT_BGRA, 0);
      av_opt_set_int(sws, "sws_flags", SWS_BILINEAR, 0);
      av_opt_set_int(sws, "threads", threads, 0);
      if (sws_init_context(sws, nullptr, nullptr) < 0) return;
      scaled->format = AV_PIX_FMT_BGRA;
      scaled->width = w;
      scaled->height = h;
      av_frame_get_buffer(scaled, 32);
    }
    // One destination frame serves every picture; its buffer is replaced only if something else
    // still holds a reference to it.
    av_frame_make_writable(scaled);
    sws_scale_frame(sws, scaled, frame);
    // Row y lands in row h - 1 - y: at 1920 x 1080 the top row goes to byte 1079 * 7680 = 8286720.
    // Rows are copied singly because linesize may include padding, which the packed sample buffer
    // doesn't have.
    for (int y = 0; y < h; ++y)
      std::memcpy(sample.data() + static_cast<size_t>(h - 1 - y) * w * 4, scaled->data[0] + y * scaled->linesize[0],
                  static_cast<size_t>(w) * 4);
  });
  sws_freeContext(sws);
  av_frame_free(&scaled);
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

// Decoding, the stereo float mix and the dialogue boost to 16 bits.
double AudioDirect(const fs::path& file) {
  const auto begin = Clock::now();
  Decoder d;
  if (!d.Open(file, AVMEDIA_TYPE_AUDIO)) return -1;
  SwrContext* swr = nullptr;
  std::vector<float> floats;
  std::vector<int16_t> out;
  qmv::zureda::DialogueBoost boost;
  d.Run([&](AVFrame* frame) {
    // Input and output rates are equal, so swresample only mixes the channels and changes the
    // sample format.
    if (!swr) {
      AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
      swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, frame->sample_rate, &frame->ch_layout,
                          static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
      swr_init(swr);
    }
    // The capacity is an upper bound in samples per channel, hence twice as many floats for
    // interleaved stereo: 4096 gives 8192. Process gets n, the number really converted.
    int capacity = swr_get_out_samples(swr, frame->nb_samples);
    floats.resize(static_cast<size_t>(capacity) * 2);
    out.resize(floats.size());
    uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(floats.data())};
    int n = swr_convert(swr, planes, capacity, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    boost.Process(floats.data(), out.data(), n, frame->sample_rate, true);
  });
  swr_free(&swr);
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
  // Text that isn't a number reads as 0 and is raised to one run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const fs::path dir = fs::temp_directory_path() / "qmv-zureda-bench";
  fs::create_directories(dir);
  const fs::path video = dir / "1080p.mkv", flac = dir / "track.flac";
  auto make = [](const std::string& args, const fs::path& out) {
    // The folder's name is fixed and existing files are kept, so later runs reuse them. After a
    // change to the arguments below, the old files must be deleted by hand.
    if (!fs::exists(out))
      std::system(("ffmpeg -nostdin -loglevel error -y " + args + " '" + out.string() + "'").c_str());
  };
  make("-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=20 -c:v libx264 -preset veryfast -pix_fmt yuv420p", video);
  make("-f lavfi -i sine=f=440:d=240:sample_rate=44100 -ac 2 -c:a flac", flac);

  // Keeps the shortest time and passes over failed runs; -1 comes back only when all of them
  // failed.
  auto best = [runs](auto&& run) {
    double b = -1;
    for (int i = 0; i < runs; ++i) {
      double t = run();
      if (t >= 0 && (b < 0 || t < b)) b = t;
    }
    return b;
  };
  const double fv = best([&] { return ThroughFilter(video, L"Video"); });
  const double dv = best([&] { return VideoDirect(video); });
  // A negative ratio marks a failure: it is -1 when the direct run failed, and fv / dv turns
  // negative when only the filter did. With 2.2 s against 2.0 s it is 1.100.
  std::printf(
      "1080p H.264 to RGB32: QMV-ZUreda-Source %.3f s, libraries directly %.3f s, ratio %.3f (target <= 1.15)\n", fv,
      dv, dv > 0 ? fv / dv : -1);
  const double fa = best([&] { return ThroughFilter(flac, L"Audio"); });
  const double da = best([&] { return AudioDirect(flac); });
  std::printf(
      "FLAC to 16-bit stereo: QMV-ZUreda-Source %.3f s, libraries directly %.3f s, ratio %.3f (target <= 1.15)\n", fa,
      da, da > 0 ? fa / da : -1);
  return 0;
}
