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

class WatchingHost : public ISubtitleInputHost {
 public:
  CCritSec* SubtitleLock() override { return &lock; }
  std::list<SubtitleInput>& SubtitleInputs() override { return inputs; }
  const SubtitleInput* CurrentSubtitle() override { return inputs.empty() ? nullptr : &inputs.front(); }
  const SubtitleInput* CurrentSecondarySubtitle() override { return nullptr; }
  void SelectSubtitle(const SubtitleInput&, bool) override {}
  void SwitchSubtitle(const SubtitleInput&) override {}
  bool HasSubtitlePresenter() override { return true; }
  void InvalidateSubtitles(REFERENCE_TIME) override {
    std::lock_guard<std::mutex> guard(mutex);
    ++invalidations;
    changed.notify_all();
  }
  // Waits until `done` holds under the subtitle lock, checking after each
  // invalidation; false after 20 s.
  template <typename Done>
  bool WaitFor(Done done) {
    std::unique_lock<std::mutex> guard(mutex);
    return changed.wait_for(guard, std::chrono::seconds(20), [&] {
      CAutoLock subtitles(&lock);
      return done();
    });
  }

  CCritSec lock;
  std::list<SubtitleInput> inputs;
  std::mutex mutex;
  std::condition_variable changed;
  int invalidations = 0;
};

// The text without its markup: override blocks from the file's reader, the
// HTML-like tags a stream carries as they are (the renderer reads both).
std::string Plain(const CString& text) {
  std::wstring out;
  const std::wstring in = text.GetString();
  for (size_t i = 0; i < in.size(); ++i) {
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

struct Packet {
  std::vector<BYTE> data;
  REFERENCE_TIME start, stop;
};

std::vector<Packet> Demux(const std::string& path) {
  std::vector<Packet> packets;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return packets;
  avformat_find_stream_info(format, nullptr);
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    const AVRational tb = format->streams[packet->stream_index]->time_base;
    const REFERENCE_TIME start = av_rescale_q(packet->pts, tb, AVRational{1, 10000000});
    const REFERENCE_TIME length = av_rescale_q(packet->duration, tb, AVRational{1, 10000000});
    packets.push_back({std::vector<BYTE>(packet->data, packet->data + packet->size), start, start + length});
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return packets;
}

class SubtitleInputGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    av_log_set_level(AV_LOG_QUIET);
    dir = std::filesystem::temp_directory_path() / ("input_graph_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(SubtitleInputGraphTest, SubRipFromMatroskaEqualsTheFile) {
  const std::string srt =
      "1\n00:00:01,000 --> 00:00:02,500\n<i>Hello</i> there\n\n2\n00:00:03,000 --> 00:00:04,000\nSecond line\n"
      "and more\n\n3\n00:00:05,250 --> 00:00:07,000\nThird\n\n";
  std::ofstream(dir / "s.srt") << srt;
  const std::string command =
      "ffmpeg -loglevel error -y -i '" + (dir / "s.srt").string() + "' -c:s srt '" + (dir / "s.mkv").string() + "'";
  ASSERT_EQ(0, std::system(command.c_str()));
  const std::vector<Packet> packets = Demux((dir / "s.mkv").string());
  ASSERT_EQ(3u, packets.size());

  WatchingHost host;
  CComPtr<IGraphBuilder> graph;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
  auto* source = new BagSource(SubtitleInfoType(MEDIASUBTYPE_UTF8, "eng"));
  CComPtr<IBaseFilter> sourceRef(source);
  auto* passThru = new CTextPassThruFilter(&host);
  CComPtr<IBaseFilter> passThruRef(passThru);
  graph->AddFilter(source, L"Source");
  graph->AddFilter(passThru, L"TextPassThru");
  const CMediaType mt = SubtitleInfoType(MEDIASUBTYPE_UTF8, "eng");
  ASSERT_EQ(S_OK, graph->ConnectDirect(source->Out(), passThru->Input(), &mt));
  ISubStream* provider = passThru->Input()->GetSubStream();
  ASSERT_NE(nullptr, provider);
  host.inputs.push_back({provider, source});
  CComQIPtr<IMediaControl> control(graph);
  ASSERT_TRUE(control);
  ASSERT_TRUE(SUCCEEDED(control->Pause()));

  for (const Packet& p : packets) {
    IMediaSample* sample = nullptr;
    ASSERT_EQ(S_OK, source->Out()->GetDeliveryBuffer(&sample, nullptr, nullptr, 0));
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::memcpy(data, p.data.data(), p.data.size());
    sample->SetActualDataLength(static_cast<long>(p.data.size()));
    REFERENCE_TIME start = p.start, stop = p.stop;
    sample->SetTime(&start, &stop);
    // Nothing is downstream of the pass-through: the sample is queued all the same.
    source->Out()->Deliver(sample);
    sample->Release();
  }
  auto* rts = dynamic_cast<CRenderedTextSubtitle*>(provider);
  ASSERT_NE(nullptr, rts);
  ASSERT_TRUE(host.WaitFor([&] { return rts->GetCount() == 3; }));

  CSimpleTextSubtitle file;
  ASSERT_TRUE(file.Open(CString(qmv::platform::Utf8ToWide((dir / "s.srt").string()).c_str()), L"s"));
  ASSERT_EQ(file.GetCount(), rts->GetCount());
  {
    CAutoLock subtitles(&host.lock);
    for (size_t i = 0; i < file.GetCount(); ++i) {
      EXPECT_EQ(file.GetAt(i).start, rts->GetAt(i).start) << i;
      EXPECT_EQ(file.GetAt(i).end, rts->GetAt(i).end) << i;
      EXPECT_EQ(Plain(file.GetEntryText(static_cast<int>(i), true)),
                Plain(rts->GetEntryText(static_cast<int>(i), true)))
          << i;
    }
  }
  WCHAR* name = nullptr;
  ASSERT_EQ(S_OK, provider->GetStreamInfo(0, &name, nullptr));
  EXPECT_EQ(0, std::wcsncmp(name, L"[Local] English", 15)) << name;
  CoTaskMemFree(name);

  // A new segment (a seek) empties the document.
  passThru->Input()->NewSegment(0, 100000000, 1.0);
  {
    CAutoLock subtitles(&host.lock);
    EXPECT_EQ(0u, rts->GetCount());
  }
  control->Stop();
  graph->RemoveFilter(passThru);
  graph->RemoveFilter(source);
}

}  // namespace
