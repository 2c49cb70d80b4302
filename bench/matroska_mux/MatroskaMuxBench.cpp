// The Matroska muxer against libavformat's matroska muxer on the same
// packets: H.264 and AAC read from a file ffmpeg made, muxed once through a
// graph (scripted source -> Matroska muxer -> File Writer) and once through
// libavformat. Usage: matroska_mux_bench [runs]. Prints the best of the runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "filters/internal/matroska/MatroskaMuxer.h"
#include "filters/internal/testing/ScriptSource.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/control.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qmvtest::ScriptSample;

// Loads the packets of a test film into memory, then writes them to Matroska through a filter
// graph and through libavformat, and compares the best times. ReadPackets fills one Stream per
// track; both muxing functions only borrow these, so every run starts from the same packets and no
// run includes reading the input. MuxThroughGraph first turns packets into script samples and
// connects the filters, and times just the running graph, whereas MuxWithLibavformat times
// everything from creating its context to closing the file. Both return seconds, or -1 on failure,
// and main ignores negative times.
struct Stream {
  AVCodecParameters* parameters = nullptr;
  AVRational timeBase{1, 1000};
  std::vector<AVPacket*> packets;
};

// Gives an empty list if the file can't be opened.
std::vector<Stream> ReadPackets(const fs::path& file) {
  std::vector<Stream> streams;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return streams;
  avformat_find_stream_info(format, nullptr);
  // One entry per track of the file, in its order, so a packet's stream_index can be used directly
  // as the index below.
  streams.resize(format->nb_streams);
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    streams[i].parameters = avcodec_parameters_alloc();
    // A deep copy, because the original goes away when the input is closed.
    avcodec_parameters_copy(streams[i].parameters, format->streams[i]->codecpar);
    streams[i].timeBase = format->streams[i]->time_base;
  }
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(format, pkt) >= 0) {
    // The clone holds its own reference to the payload, which therefore outlives both the unref of
    // the reused packet and the closing of the file.
    streams[static_cast<size_t>(pkt->stream_index)].packets.push_back(av_packet_clone(pkt));
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&format);
  return streams;
}

double MuxWithLibavformat(const std::vector<Stream>& streams, const fs::path& out) {
  const auto begin = Clock::now();
  AVFormatContext* format = nullptr;
  avformat_alloc_output_context2(&format, nullptr, "matroska", out.c_str());
  for (const Stream& s : streams) {
    AVStream* st = avformat_new_stream(format, nullptr);
    avcodec_parameters_copy(st->codecpar, s.parameters);
    // Only a suggestion: writing the header may replace it with the muxer's own time base, which
    // is why packets are rescaled later against the stream's actual value.
    st->time_base = s.timeBase;
  }
  if (avio_open(&format->pb, out.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(format, nullptr) < 0) return -1;
  // Interleaved by time as the muxer would take them.
  std::vector<size_t> next(streams.size(), 0);
  AVPacket* pkt = av_packet_alloc();
  for (;;) {
    int pick = -1;
    int64_t best = INT64_MAX;
    // Finds the track whose next packet has the earliest decoding time, compared in microseconds
    // since time bases can differ. With a next dts of 40 and 23, both in milliseconds, 23,000
    // beats 40,000 and the second track goes first; on a tie the lower index wins.
    for (size_t i = 0; i < streams.size(); ++i) {
      if (next[i] >= streams[i].packets.size()) continue;
      int64_t t = av_rescale_q(streams[i].packets[next[i]]->dts, streams[i].timeBase, AV_TIME_BASE_Q);
      if (t < best) best = t, pick = static_cast<int>(i);
    }
    // Nothing was picked, so all tracks have run out.
    if (pick < 0) break;
    // Takes a new reference and moves that track's cursor on. The stored packet stays unchanged
    // for the next run; the stream index and times are altered only in pkt.
    av_packet_ref(pkt, streams[static_cast<size_t>(pick)].packets[next[static_cast<size_t>(pick)]++]);
    pkt->stream_index = pick;
    av_packet_rescale_ts(pkt, streams[static_cast<size_t>(pick)].timeBase, format->streams[pick]->time_base);
    // Takes over the reference and leaves pkt blank, so it can be filled again without an unref.
    av_interleaved_write_frame(format, pkt);
  }
  // Writes out packets still queued and finishes the file, so it must come before the output is
  // closed.
  av_write_trailer(format);
  av_packet_free(&pkt);
  avio_closep(&format->pb);
  avformat_free_context(format);
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

// Describes a track to the graph. Whatever isn't video is described as AAC, which fits the input
// main makes, with one H.264 and one AAC track.
CMediaType TypeOf(const Stream& s) {
  CMediaType mt;
  const AVCodecParameters* p = s.parameters;
  if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = qmv::dshow::SubtypeFromFourCC(MAKEFOURCC('H', '2', '6', '4'));
    mt.formattype = FORMAT_VideoInfo;
    VIDEOINFOHEADER vih{};
    // In units of 100 ns: 400,000 is 40 ms, the 25 frames a second of the generated film.
    vih.AvgTimePerFrame = 400000;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = p->width;
    vih.bmiHeader.biHeight = p->height;
    vih.bmiHeader.biCompression = MAKEFOURCC('H', '2', '6', '4');
    mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
  } else {
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = qmv::dshow::SubtypeFromFourCC(WAVE_FORMAT_RAW_AAC1);
    mt.formattype = FORMAT_WaveFormatEx;
    // The decoder configuration has to follow the WAVEFORMATEX in the same block. The structure's
    // last field holds its length, so a reader knows how many extra bytes there are.
    std::vector<BYTE> block(sizeof(WAVEFORMATEX) + static_cast<size_t>(p->extradata_size));
    auto* wfe = reinterpret_cast<WAVEFORMATEX*>(block.data());
    *wfe = {WAVE_FORMAT_RAW_AAC1,
            static_cast<WORD>(p->ch_layout.nb_channels),
            static_cast<DWORD>(p->sample_rate),
            0,
            0,
            0,
            static_cast<WORD>(p->extradata_size)};
    std::memcpy(block.data() + sizeof(WAVEFORMATEX), p->extradata, static_cast<size_t>(p->extradata_size));
    mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  }
  return mt;
}

double MuxThroughGraph(const std::vector<Stream>& streams, const fs::path& out) {
  std::vector<std::vector<ScriptSample>> scripts;
  for (const Stream& s : streams) {
    std::vector<ScriptSample> script;
    for (const AVPacket* p : s.packets) {
      ScriptSample x;
      // A packet without a presentation time falls back on its decoding time.
      int64_t pts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
      // Graph times count 100 ns units: a pts of 40 in milliseconds becomes 400,000.
      x.start = av_rescale_q(pts, s.timeBase, AVRational{1, 10000000});
      // At least one unit long, so a packet with no duration still ends after it starts.
      x.stop = x.start + std::max<int64_t>(av_rescale_q(p->duration, s.timeBase, AVRational{1, 10000000}), 1);
      x.syncPoint = p->flags & AV_PKT_FLAG_KEY;
      x.data.assign(p->data, p->data + p->size);
      script.push_back(std::move(x));
    }
    scripts.push_back(std::move(script));
  }
  CComPtr<IGraphBuilder> graph;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)))) return -1;
  auto* source = new qmvtest::CScriptSource;
  // Holds a reference for the whole function, so the raw pointer used below stays valid. The muxer
  // gets the same treatment.
  CComPtr<IBaseFilter> sourceRef(static_cast<IBaseFilter*>(source));
  // The scripts are moved out, not copied; they are rebuilt on each call, before the clock starts.
  for (size_t i = 0; i < streams.size(); ++i) source->AddStream(TypeOf(streams[i]), std::move(scripts[i]));
  HRESULT hr = S_OK;
  auto* muxer = new CMatroskaMuxerFilter(nullptr, &hr);
  CComPtr<IBaseFilter> muxerRef(static_cast<IBaseFilter*>(muxer));
  CComPtr<IBaseFilter> writer;
  if (FAILED(CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer)))) return -1;
  CComQIPtr<IFileSinkFilter>(writer)->SetFileName(out.wstring().c_str(), nullptr);
  graph->AddFilter(source, L"source");
  graph->AddFilter(muxer, L"muxer");
  graph->AddFilter(writer, L"writer");
  // Pairs pins by index, which relies on the source's pins following the order of the AddStream
  // calls above.
  for (size_t i = 0; i < streams.size(); ++i)
    graph->ConnectDirect(source->GetPin(static_cast<int>(i)), muxer->GetPin(static_cast<int>(i)), nullptr);
  CComPtr<IPin> output, input;
  muxer->FindPin(L"Output", &output);
  CComPtr<IEnumPins> pins;
  writer->EnumPins(&pins);
  // The writer's first pin is taken as its input.
  pins->Next(1, &input, nullptr);
  if (FAILED(graph->ConnectDirect(output, input, nullptr))) return -1;
  // Without a reference clock the graph runs as fast as the filters allow; with one, the
  // two-minute film could be held to its own pace and the time would say nothing about the muxer.
  if (CComQIPtr<IMediaFilter> timing(graph); timing) timing->SetSyncSource(nullptr);
  CComQIPtr<IMediaControl> control(graph);
  CComQIPtr<IMediaEvent> events(graph);
  const auto begin = Clock::now();
  LONG code = 0;
  // Waits up to ten minutes. A timeout, or an end event other than normal completion, counts as a
  // failed run.
  if (FAILED(control->Run()) || events->WaitForCompletion(600000, &code) != S_OK || code != EC_COMPLETE) return -1;
  // Inside the timed span, so the cost of stopping the filters is included.
  control->Stop();
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
  // Text that isn't a number reads as 0 and is raised to one run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const fs::path dir = fs::temp_directory_path() / "qmv-matroska-bench";
  fs::create_directories(dir);
  const fs::path input = dir / "input.mkv";
  // Made on first use and kept in the temporary folder for later launches; after a change to the
  // command, the old file must be deleted to take effect.
  if (!fs::exists(input))
    std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=120 -f lavfi "
                 "-i sine=f=440:d=120 -c:v libx264 -preset ultrafast -g 50 -c:a aac '" +
                 input.string() + "'")
                    .c_str());
  std::vector<Stream> streams = ReadPackets(input);
  size_t packets = 0;
  for (const Stream& s : streams) packets += s.packets.size();
  double ours = -1, theirs = -1;
  for (int i = 0; i < runs; ++i) {
    double t = MuxThroughGraph(streams, dir / "ours.mkv");
    // A negative best means no run has succeeded yet, so the first valid time is taken whatever
    // its size.
    if (t >= 0 && (ours < 0 || t < ours)) ours = t;
    t = MuxWithLibavformat(streams, dir / "lavf.mkv");
    if (t >= 0 && (theirs < 0 || t < theirs)) theirs = t;
  }
  std::printf(
      "Matroska muxing of %zu packets (%.1f MB): muxer %.3f s, libavformat %.3f s, ratio %.3f (target <= 1.5)\n",
      packets, static_cast<double>(fs::file_size(dir / "lavf.mkv")) / 1e6, ours, theirs,
      theirs > 0 ? ours / theirs : -1);
  return 0;
}
