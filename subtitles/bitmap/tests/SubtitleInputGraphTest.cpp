// Embedded subtitles end to end: Matroska files made by ffmpeg are demuxed
// with libavformat by a source in a filter graph, whose samples go through
// the text pass-through into the provider its input pin made. The entries
// equal those of the same subtitles opened as a file.
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/dshow/control.h"
#include "platform/dshow/uuids.h"
#include "subtitles/bitmap/TextPassThruFilter.h"
#include "subtitles/bitmap/tests/GraphSource.h"
#include "subtitles/render/RTS.h"

namespace {

// The text without its markup: override blocks from the file's reader, the
// HTML-like tags a stream carries as they are (the renderer reads both).
std::string Plain(const CString& text) {
  std::wstring out;
  const std::wstring in = text.GetString();
  for (size_t i = 0; i < in.size(); ++i) {
    // An opening bracket without its closing one is ordinary text, so "a < b" is kept whole, while
    // "{\i1}Hello" becomes "Hello".
    const wchar_t close = in[i] == L'{' ? L'}' : in[i] == L'<' ? L'>' : 0;
    const size_t end = close ? in.find(close, i) : std::wstring::npos;
    if (end != std::wstring::npos) {
      i = end;
      continue;
    }
    out += in[i];
  }
  return qmv::platform::WideToUtf8(out);
}

// Each pixel starts as 0xFF000000, black with an inverted alpha of 0xFF, which means fully
// transparent. DrawAt counts the pixels that differ from this value, so the two must change
// together. The result starts as a failure and only a call of Render can turn it into success.
struct Drawn {
  std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(640 * 360, 0xFF000000u);
  HRESULT hr = E_FAIL;
  size_t painted = 0;
};

// The provider's picture of a time in a 640 x 360 subpicture.
Drawn DrawAt(CRenderedTextSubtitle& rts, REFERENCE_TIME t) {
  Drawn out;
  SubPicDesc spd;
  spd.w = 640;
  spd.h = 360;
  spd.bpp = 32;
  spd.pitch = 640 * 4;
  // The renderer draws straight into the vector, whose 640 x 360 elements match the width, height
  // and pitch set here.
  spd.bits = reinterpret_cast<BYTE*>(out.pixels.data());
  spd.videoRect = CRect(0, 0, 640, 360);
  RECT box{};
  out.hr = rts.Render(spd, t, 25.0, box);
  for (std::uint32_t p : out.pixels) out.painted += p != 0xFF000000u;
  return out;
}

struct Packet {
  std::vector<BYTE> data;
  REFERENCE_TIME start, stop;
};

// Returns the packets in file order and the codec's private data of the first stream as `header`.
// If the file can't be opened, the list is empty and `header` keeps its old value.
std::vector<Packet> Demux(const std::string& path, std::string& header) {
  std::vector<Packet> packets;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return packets;
  avformat_find_stream_info(format, nullptr);
  const AVCodecParameters* par = format->streams[0]->codecpar;
  // A stream may have no private data; the header is then empty. The explicit size keeps any zero
  // bytes inside the data.
  header.assign(par->extradata ? reinterpret_cast<const char*>(par->extradata) : "",
                par->extradata ? static_cast<size_t>(par->extradata_size) : 0);
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    const AVRational tb = format->streams[packet->stream_index]->time_base;
    // Converts from the stream's time base to units of 100 ns: with a base of 1/1000, a pts of
    // 1000 becomes 10000000.
    const REFERENCE_TIME start = av_rescale_q(packet->pts, tb, AVRational{1, 10000000});
    const REFERENCE_TIME length = av_rescale_q(packet->duration, tb, AVRational{1, 10000000});
    // The bytes are copied because the unref below releases the packet's buffer before the next
    // read.
    packets.push_back({std::vector<BYTE>(packet->data, packet->data + packet->size), start, start + length});
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return packets;
}

// Gives each test a directory of its own and initializes COM, which the filter graph needs before
// CoCreateInstance is called.
class SubtitleInputGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    av_log_set_level(AV_LOG_QUIET);
    // Process id and test name together keep parallel runs and different tests out of each other's
    // files.
    dir = std::filesystem::temp_directory_path() / ("input_graph_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

// One row of the format table: `extension` names the file, `codec` is what ffmpeg writes into the
// Matroska file, and `subtype` is what the source pin announces for it.
struct FormatCase {
  const char* name;
  const char* extension;
  const char* codec;
  GUID subtype;
  std::string text;
};

// The formats carry the same three cues, at 1 to 2.5 s, 3 to 4 s and 5.25 to 7 s, so one set of
// expectations serves them all. Only the ASS script adds a second style, an actor, a layer and
// margins. A change in the number of cues must be matched by the counts of 3 in the test.
std::vector<FormatCase> Formats() {
  const std::string ass =
      "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 360\n\n[V4+ Styles]\nFormat: Name, Fontname, "
      "Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, "
      "ScaleX, "
      "ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
      "Style: Default,DejaVu Sans,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,2,10,10,"
      "10,1\nStyle: Sign,DejaVu Sans,30,&H0000FFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,8,10,"
      "10,10,1\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
      "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,{\\i1}Hello{\\i0}, there\n"
      "Dialogue: 1,0:00:03.00,0:00:04.00,Sign,Actor,5,6,7,,Second line\\Nand more\n"
      "Dialogue: 0,0:00:05.25,0:00:07.00,Default,,0,0,0,,Third\n";
  return {
      {"SubRip", "srt", "srt", MEDIASUBTYPE_UTF8,
       "1\n00:00:01,000 --> 00:00:02,500\n<i>Hello</i> there\n\n2\n00:00:03,000 --> 00:00:04,000\nSecond line\n"
       "and more\n\n3\n00:00:05,250 --> 00:00:07,000\nThird\n\n"},
      {"Advanced SubStation Alpha", "ass", "ass", MEDIASUBTYPE_ASS, ass},
      {"WebVTT", "vtt", "webvtt", MEDIASUBTYPE_WEBVTT,
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\n<i>Hello</i> there\n\n00:00:03.000 --> 00:00:04.000\nSecond line\n"
       "and more\n\n00:00:05.250 --> 00:00:07.000\nThird\n\n"},
  };
}

TEST_F(SubtitleInputGraphTest, MatroskaStreamsEqualTheirFiles) {
  for (const FormatCase& c : Formats()) {
    const std::string file = std::string("s.") + c.extension;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before ffmpeg reads it.
    std::ofstream(dir / file) << c.text;
    // The cases share one directory and one output name, so -y is needed to overwrite the previous
    // case's s.mkv. The track is converted to the case's own codec rather than to ffmpeg's default
    // for Matroska.
    const std::string command = "ffmpeg -loglevel error -y -i '" + (dir / file).string() + "' -c:s " + c.codec + " '" +
                                (dir / "s.mkv").string() + "'";
    // Needs an ffmpeg program that the shell can find; without it the test fails here.
    ASSERT_EQ(0, std::system(command.c_str())) << c.name;
    std::string header;
    const std::vector<Packet> packets = Demux((dir / "s.mkv").string(), header);
    ASSERT_EQ(3u, packets.size()) << c.name;

    PassThroughGraph g;
    // The stream's private data travels in the media type, as it would from a splitter, so the
    // provider can read styles before the first sample comes.
    ASSERT_EQ(S_OK, g.Build(SubtitleInfoType(c.subtype, "eng", header))) << c.name;
    WatchingHost& host = g.host;
    ISubStream* provider = g.provider;
    // Samples have to go in with the demuxed times, since the Matroska packets hold the text of a
    // cue but not its start and end.
    for (const Packet& p : packets) ASSERT_EQ(S_OK, g.Deliver(p.data.data(), p.data.size(), p.start, &p.stop));
    auto* rts = dynamic_cast<CRenderedTextSubtitle*>(provider);
    ASSERT_NE(nullptr, rts);
    // Delivery only queues a sample and a worker decodes it later, so the count has to be awaited
    // before entries are compared.
    ASSERT_TRUE(host.WaitFor([&] { return rts->GetCount() == 3; })) << c.name;

    // Declared before the document that uses it, so the lock is destroyed after it.
    CCritSec openedLock;
    CRenderedTextSubtitle opened(&openedLock);
    ASSERT_TRUE(opened.Open(CString(qmv::platform::Utf8ToWide((dir / file).string()).c_str()), L"s")) << c.name;
    // Stops the test on different counts, because the loops below use one index for both
    // documents.
    ASSERT_EQ(opened.GetCount(), rts->GetCount()) << c.name;
    {
      // The worker changes the same document under this lock, so it is held while entries are read
      // and drawn. The scope gives it back before the new segment below.
      CAutoLock subtitles(&host.lock);
      for (size_t i = 0; i < opened.GetCount(); ++i) {
        const STSEntry &a = opened.GetAt(i), &b = rts->GetAt(i);
        EXPECT_EQ(a.start, b.start) << c.name << " " << i;
        EXPECT_EQ(a.end, b.end) << c.name << " " << i;
        // The markup is removed because the two paths keep it in different forms; only the visible
        // text has to agree.
        EXPECT_EQ(Plain(opened.GetEntryText(static_cast<int>(i), true)),
                  Plain(rts->GetEntryText(static_cast<int>(i), true)))
            << c.name << " " << i;
        EXPECT_EQ(a.style, b.style) << c.name << " " << i;
        EXPECT_EQ(a.layer, b.layer) << c.name << " " << i;
        EXPECT_EQ(a.actor, b.actor) << c.name << " " << i;
      }
      // The stream header brought the script's styles.
      STSStyle sign;
      // Compares whether both know the style, not its values. The SubRip and WebVTT texts don't
      // define "Sign", so for them it only matters that both give the same answer.
      EXPECT_EQ(opened.GetStyleByName(L"Sign", sign), rts->GetStyleByName(L"Sign", sign)) << c.name;
      // Both draw the same pixels in the middle of each entry.
      for (size_t i = 0; i < opened.GetCount(); ++i) {
        // The middle stays clear of the edges of the entry: for the first cue, (10000000 +
        // 25000000) / 2 = 17500000, or 1.75 s.
        const REFERENCE_TIME t = (opened.GetAt(i).start + opened.GetAt(i).end) / 2;
        const Drawn a = DrawAt(opened, t), b = DrawAt(*rts, t);
        EXPECT_EQ(S_OK, a.hr) << c.name << " " << i;
        // Without this check two empty pictures would count as equal.
        EXPECT_GT(a.painted, 100u) << c.name << " " << i;
        EXPECT_TRUE(a.pixels == b.pixels) << c.name << " " << i;
      }
    }
    WCHAR* name = nullptr;
    ASSERT_EQ(S_OK, provider->GetStreamInfo(0, &name, nullptr));
    // Only the first 15 characters are compared, the length of "[Local] English", so whatever
    // follows the language doesn't matter.
    EXPECT_EQ(0, std::wcsncmp(name, L"[Local] English", 15)) << c.name;
    // GetStreamInfo hands over a string that the caller has to free.
    CoTaskMemFree(name);

    // A new segment (a seek) empties the document, except WebVTT cues that came
    // with the header only.
    g.passThru->Input()->NewSegment(0, 100000000, 1.0);
    {
      // Taken again, since the count belongs to the document shared with the worker.
      CAutoLock subtitles(&host.lock);
      EXPECT_EQ(0u, rts->GetCount()) << c.name;
    }
  }
}

// Follows one connection through a change of header in mid-stream, then through a disconnect and a
// second connect. The host must end with one input that points at the new provider.
TEST_F(SubtitleInputGraphTest, HeaderChangesAndReconnection) {
  const std::string styles =
      "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, "
      "SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
      "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n";
  // Builds a style line that differs only in name and font size, the two values checked later.
  auto style = [](const char* name, int size) {
    return std::string("Style: ") + name + ",DejaVu Sans," + std::to_string(size) +
           ",&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,2,10,10,10,1\n";
  };
  const std::string events =
      "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  const std::string first = styles + style("Default", 20) + events;
  // "Late" is missing from the first header, so finding it afterwards proves that the header
  // attached to the sample was read.
  const std::string second = styles + style("Default", 20) + style("Late", 44) + events;

  // Declared first so that it is destroyed last: the pass-through filter keeps a pointer to it.
  WatchingHost host;
  CComPtr<IGraphBuilder> graph;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
  const CMediaType mt = SubtitleInfoType(MEDIASUBTYPE_ASS, "eng", first);
  // The raw pointer gives access to the class's own methods, while the CComPtr below holds the
  // reference that keeps the filter alive.
  auto* source = new BagSource(mt);
  CComPtr<IBaseFilter> sourceRef(source);
  auto* passThru = new CTextPassThruFilter(&host);
  CComPtr<IBaseFilter> passThruRef(passThru);
  graph->AddFilter(source, L"Source");
  graph->AddFilter(passThru, L"TextPassThru");
  ASSERT_EQ(S_OK, graph->ConnectDirect(source->Out(), passThru->Input(), &mt));
  // The provider comes into being with the connection, so it can't be fetched before
  // ConnectDirect.
  ISubStream* provider = passThru->Input()->GetSubStream();
  // The host's entry is added by hand here. It is the place that the reconnection below has to
  // reuse.
  host.inputs.push_back({provider, source});
  CComQIPtr<IMediaControl> control(graph);
  // Delivery buffers are only handed out once the graph has left the stopped state. SUCCEEDED also
  // accepts S_FALSE, the answer while the change of state is still under way.
  ASSERT_TRUE(SUCCEEDED(control->Pause()));

  // A sample carries a new header: its style arrives before the sample's line.
  IMediaSample* sample = nullptr;
  ASSERT_EQ(S_OK, source->Out()->GetDeliveryBuffer(&sample, nullptr, nullptr, 0));
  // Nine fields, from read order to text, with no times in them; SetTime supplies 1 s and 2 s
  // instead.
  const std::string line = "1,0,Late,,0,0,0,,Styled late";
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  std::memcpy(data, line.data(), line.size());
  // Limits the sample to the line itself; the buffer may be longer.
  sample->SetActualDataLength(static_cast<long>(line.size()));
  REFERENCE_TIME start = 10000000, stop = 20000000;
  sample->SetTime(&start, &stop);
  CMediaType changed = SubtitleInfoType(MEDIASUBTYPE_ASS, "eng", second);
  sample->SetMediaType(&changed);
  source->Out()->Deliver(sample);
  sample->Release();
  auto* rts = dynamic_cast<CRenderedTextSubtitle*>(provider);
  ASSERT_TRUE(host.WaitFor([&] { return rts->GetCount() == 1; }));
  {
    CAutoLock subtitles(&host.lock);
    STSStyle late;
    ASSERT_TRUE(rts->GetStyleByName(L"Late", late));
    EXPECT_EQ(44, late.fontSize);
    EXPECT_EQ(CString(L"Late"), rts->GetAt(0).style);
  }
  // Connected pins refuse to disconnect while the graph runs or is paused.
  control->Stop();

  // The splitter reconnects its pin: the main window's input keeps its place
  // and holds the new provider.
  ASSERT_EQ(S_OK, graph->Disconnect(source->Out()));
  ASSERT_EQ(S_OK, graph->Disconnect(passThru->Input()));
  ASSERT_EQ(S_OK, graph->ConnectDirect(source->Out(), passThru->Input(), &mt));
  ISubStream* fresh = passThru->Input()->GetSubStream();
  ASSERT_NE(nullptr, fresh);
  // A second entry would mean that the new provider was added beside the old one instead of taking
  // its place.
  ASSERT_EQ(1u, host.inputs.size());
  EXPECT_EQ(fresh, host.inputs.front().provider);
  graph->RemoveFilter(passThru);
  graph->RemoveFilter(source);
}

TEST_F(SubtitleInputGraphTest, TextSampleWithoutStopIsDropped) {
  PassThroughGraph g;
  ASSERT_EQ(S_OK, g.Build(SubtitleInfoType(MEDIASUBTYPE_UTF8, "eng")));
  WatchingHost& host = g.host;
  ISubStream* provider = g.provider;
  // An ASSERT inside the lambda only leaves the lambda; the test itself goes on. Delivery must
  // report S_OK even for the sample that is dropped.
  auto deliver = [&](const std::string& text, REFERENCE_TIME start, const REFERENCE_TIME* stop) {
    ASSERT_EQ(S_OK, g.Deliver(text.data(), text.size(), start, stop));
  };
  const REFERENCE_TIME stop = 30000000;
  deliver("start only", 10000000, nullptr);  // dropped by the pin: text needs both times
  deliver("both times", 20000000, &stop);
  auto* rts = dynamic_cast<CRenderedTextSubtitle*>(provider);
  // Samples are decoded in order, so the second one's arrival shows what
  // became of the first.
  ASSERT_TRUE(host.WaitFor([&] { return rts->GetCount() >= 1; }));
  {
    // The wait accepts one or more entries, so the exact count is checked here, under the lock.
    CAutoLock subtitles(&host.lock);
    ASSERT_EQ(1u, rts->GetCount());
    EXPECT_EQ(CString(L"both times"), rts->GetAt(0).text);
  }
}

}  // namespace
