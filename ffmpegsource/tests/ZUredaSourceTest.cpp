// The ZUreda source filters loaded by path, as the players load them, on
// files that ffmpeg and mkvmerge made: what the pins deliver against
// libavcodec's own decoding converted by libswscale and libswresample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "ffmpegsource/ZUredaSource.h"
#include "filters/internal/testing/AvTestMedia.h"
#include "filters/internal/testing/SampleSink.h"
#include "platform/base/debugapi.h"
#include "platform/base/utf.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/modules/libloaderapi.h"
#include "platform/process/processenv.h"
#include "platform/testing/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using qmvtest::CSampleSinkFilter;
using qmvtest::RecordedSample;
using qmvtest::TestGraph;

// ------------------------------------------------------------ test media

struct Media {
  fs::path av;        // H.264 320x240 25 fps + AAC stereo 48 kHz, 5 s (ffmpeg, Matroska)
  fs::path merged;    // the same streams remuxed by mkvmerge
  fs::path surround;  // FLAC 5.1 48 kHz, 1 s
  fs::path hires;     // PCM 96 kHz stereo in WAV, 1 s
  fs::path cover;     // MP3 with an attached picture
  fs::path picture;   // an MP4 holding only an attached picture
  fs::path text;      // not media
  // Stays false when ffmpeg or mkvmerge fails, which SetUp turns into a failure of each test.
  bool made = false;
};

const Media& TestMedia() {
  // Built once per process, at first use; later calls return the same paths.
  static Media m = [] {
    Media media;
    fs::path dir = qmv::testing::MakeTestDir("zureda-media");
    media.av = dir / "av.mkv";
    media.merged = dir / "merged.mkv";
    media.surround = dir / "surround.flac";
    media.hires = dir / "hires.wav";
    media.cover = dir / "cover.mp3";
    media.picture = dir / "picture.mp4";
    media.text = dir / "notes.txt";
    // With -g 25 at 25 frames per second a key frame comes at least once a second. The seek
    // targets between key frames therefore need decoding forward from an earlier picture.
    bool ok = qmvtest::MakeWithFfmpeg(
        "-f lavfi -i testsrc=size=320x240:rate=25:duration=5 -f lavfi -i "
        "sine=frequency=440:duration=5:sample_rate=48000 "
        "-ac 2 -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -b:a 128k",
        media.av);
    int code = -1;
    // Remuxing changes the container but not the coded data, so both files must give the same
    // pictures and sound.
    qmvtest::RunProgram("mkvmerge -q -o '" + media.merged.string() + "' '" + media.av.string() + "' 2>&1", &code);
    ok = ok && code == 0;
    // The channels get different levels from one sine, giving a real 5.1 layout that has to be
    // mixed down to stereo.
    ok = ok && qmvtest::MakeWithFfmpeg(
                   "-f lavfi -i sine=frequency=300:duration=1:sample_rate=48000 -af "
                   "\"pan=5.1|c0=c0|c1=0.5*c0|c2=0.25*c0|c3=0*c0|c4=0.1*c0|c5=0.2*c0\" -c:a flac",
                   media.surround);
    ok = ok && qmvtest::MakeWithFfmpeg(
                   "-f lavfi -i sine=frequency=1000:duration=1:sample_rate=96000 -ac 2 -c:a pcm_s16le", media.hires);
    fs::path png = dir / "cover.png";
    ok = ok && qmvtest::MakeWithFfmpeg("-f lavfi -i color=c=red:size=64x64 -frames:v 1", png);
    ok = ok && qmvtest::MakeWithFfmpeg("-f lavfi -i sine=duration=1 -i '" + png.string() +
                                           "' -map 0 -map 1 -c:a libmp3lame -c:v png -disposition:v attached_pic",
                                       media.cover);
    // The only stream is marked as an attached picture, so Load finds nothing to put on a pin.
    ok = ok && qmvtest::MakeWithFfmpeg("-i '" + png.string() + "' -map 0 -c:v png -disposition:v attached_pic",
                                       media.picture);
    std::ofstream(media.text) << "no media here\n";
    media.made = ok;
    return media;
  }();
  return m;
}

// Every video frame of a file as libavcodec decodes it, converted to BGRA
// with libswscale (bilinear, same size), top row first; and the timestamps.
struct ReferenceVideo {
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> frames;
  // Counted from the container's start time, as the pin's sample times are when playback starts at
  // 0.
  std::vector<int64_t> pts100ns;
};

// An independent decode of the stream that av_find_best_stream picks, which is also how Load
// chooses. A file that cannot be opened gives an empty result.
ReferenceVideo DecodeVideo(const fs::path& path) {
  ReferenceVideo ref;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return ref;
  avformat_find_stream_info(format, nullptr);
  int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVStream* st = format->streams[index];
  const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
  AVCodecContext* codec = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(codec, st->codecpar);
  // Tells the decoder the unit of the packet timestamps.
  codec->pkt_timebase = st->time_base;
  avcodec_open2(codec, decoder, nullptr);
  ref.width = codec->width;
  ref.height = codec->height;
  // A container may start at a time other than 0. The offset is converted to 100 ns units once and
  // then taken from each frame.
  int64_t start =
      format->start_time == AV_NOPTS_VALUE ? 0 : av_rescale_q(format->start_time, AV_TIME_BASE_Q, {1, 10000000});
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  // One packet can yield no frame or several, so frames are fetched until the decoder has no more
  // to give.
  auto drain = [&] {
    while (avcodec_receive_frame(codec, frame) == 0) {
      // The scaler is reused as long as size and format stay the same, and rebuilt when they
      // change.
      sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                 frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
      std::vector<uint8_t> image(static_cast<size_t>(frame->width) * frame->height * 4);
      uint8_t* planes[4] = {image.data()};
      int strides[4] = {frame->width * 4};
      sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
      ref.frames.push_back(std::move(image));
      // From a millisecond time base, a timestamp of 40 becomes 400,000.
      ref.pts100ns.push_back(av_rescale_q(frame->best_effort_timestamp, st->time_base, {1, 10000000}) - start);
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
  // A null packet puts the decoder into draining. Without it the frames it still holds back would
  // be missing and the counts would differ.
  avcodec_send_packet(codec, nullptr);
  drain();
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  return ref;
}

// The audio of a file as libavcodec decodes it, made stereo float by
// libswresample and converted to 16 bits as the pin does with the boost off.
std::vector<int16_t> DecodeAudio(const fs::path& path, int* rate) {
  // `rate` is written only once the file has been opened, so callers give it a value first.
  std::vector<int16_t> out;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
  avformat_find_stream_info(format, nullptr);
  int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  const AVStream* st = format->streams[index];
  const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
  AVCodecContext* codec = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(codec, st->codecpar);
  codec->pkt_timebase = st->time_base;
  avcodec_open2(codec, decoder, nullptr);
  *rate = codec->sample_rate;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwrContext* swr = nullptr;
  std::vector<float> buffer;
  auto drain = [&] {
    while (avcodec_receive_frame(codec, frame) == 0) {
      // Built from the first decoded frame, whose layout and format are then certain. Input and
      // output rates are equal, so channels and sample format are converted but the timing is not.
      if (!swr) {
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, frame->sample_rate, &frame->ch_layout,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        swr_init(swr);
      }
      // An upper bound for the output per channel; the buffer holds twice as many floats for
      // interleaved stereo, and n tells how many frames were really written.
      int capacity = swr_get_out_samples(swr, frame->nb_samples);
      buffer.resize(static_cast<size_t>(capacity) * 2);
      uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(buffer.data())};
      int n = swr_convert(swr, planes, capacity, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
      for (int i = 0; i < 2 * n; ++i) {
        // NaN and infinity become silence, as lrintf has no useful result for them.
        float x = std::isfinite(buffer[static_cast<size_t>(i)]) ? buffer[static_cast<size_t>(i)] : 0.0f;
        // The upper limit keeps full scale inside 16 bits: 1.0 is cut to 0.999969, which rounds to
        // 32767 instead of 32768, while -1.0 gives -32768.
        out.push_back(static_cast<int16_t>(std::lrintf(std::max(std::min(x, 0.999969f), -1.0f) * 32768.0f)));
      }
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
  avcodec_send_packet(codec, nullptr);
  drain();
  swr_free(&swr);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  return out;
}

// ------------------------------------------------------------ the filter

// Loads a deliverable by path and creates its filter, as the players do.
CComPtr<IBaseFilter> CreateByPath(const char* library, const CLSID& clsid) {
  // The handle is not freed, so the code of the returned filter stays loaded as long as the
  // process runs.
  HMODULE module = LoadLibraryW(qmv::platform::Utf8ToWide(library).c_str());
  if (!module) return nullptr;
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  // Asking the library itself for the class object means that the filter needs no registration.
  auto get = reinterpret_cast<GetClassObject>(GetProcAddress(module, "DllGetClassObject"));
  if (!get) return nullptr;
  CComPtr<IClassFactory> factory;
  if (FAILED(get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) return nullptr;
  CComPtr<IBaseFilter> filter;
  factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  return filter;
}

struct Played {
  HRESULT load = E_FAIL;
  std::vector<std::wstring> pins;
  std::vector<std::vector<RecordedSample>> samples;
  std::vector<CMediaType> types;
};

// Plays `file` through a filter into recording sinks until every pin has
// ended; `before` runs on the loaded filter before the graph runs.
struct Player {
  // Members are released in reverse order: the sinks, then the filter, then the graph. The
  // destructor stops the graph before that, so no worker is delivering into a sink that goes away.
  TestGraph g;
  CComPtr<IBaseFilter> filter;
  std::vector<CComPtr<IBaseFilter>> sinks;

  // Returns the first failing result. Sinks are added in pin order, so sink 0 records video and
  // sink 1 audio for a file that has both.
  HRESULT Load(const fs::path& file, bool zureda = true) {
    filter = CreateByPath(zureda ? QMV_ZUREDA_AX : QMV_TESSAROUTE_AX,
                          zureda ? CLSID_QmvZUredaSource : CLSID_QuorTessarouteSource);
    if (!filter) return E_FAIL;
    g.graph->AddFilter(filter, L"source");
    HRESULT hr = CComQIPtr<IFileSourceFilter>(filter)->Load(file.wstring().c_str(), nullptr);
    if (FAILED(hr)) return hr;
    // Enumerated after Load, since the filter has no pins before it.
    CComPtr<IEnumPins> pins;
    filter->EnumPins(&pins);
    // Release empties the pointer before Next writes the following pin into it.
    for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
      auto* sink = new CSampleSinkFilter;
      // Owned by a smart pointer at once, so an early return does not leak the sink.
      sinks.emplace_back(sink);
      g.graph->AddFilter(sink, nullptr);
      // Connects without intermediate filters, so the sink records the very format and bytes the
      // pin offers.
      hr = g.graph->ConnectDirect(pin, sink->Pin(), nullptr);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  CSampleSinkFilter* Sink(size_t i) { return static_cast<CSampleSinkFilter*>(sinks[i].p); }
  CComQIPtr<IMediaSeeking> Seeking() { return CComQIPtr<IMediaSeeking>(filter); }
  // The sinks are waited for in turn; their order does not matter, since every one has to finish.
  bool RunToEnd() {
    if (FAILED(g.control->Run())) return false;
    for (size_t i = 0; i < sinks.size(); ++i)
      if (!Sink(i)->WaitForEndOfStream()) return false;
    return true;
  }
  ~Player() {
    if (g.control) g.control->Stop();
  }
};

std::wstring PinName(IBaseFilter* filter, int index) {
  CComPtr<IPin> pin = qmvtest::FindPin(filter, PINDIR_OUTPUT, index);
  PIN_INFO info{};
  pin->QueryPinInfo(&info);
  // QueryPinInfo adds a reference to the filter it returns, which the caller has to give back.
  if (info.pFilter) info.pFilter->Release();
  return info.achName;
}

// The picture of a sample (bottom-up rows) turned top row first.
std::vector<uint8_t> TopDown(const std::vector<BYTE>& data, int width, int height) {
  std::vector<uint8_t> image(data.size());
  size_t row = static_cast<size_t>(width) * 4;
  // With 240 rows, output row 0 is copied from data row 239. The rows have no padding, as each
  // pixel takes four bytes.
  for (int y = 0; y < height; ++y)
    std::memcpy(image.data() + static_cast<size_t>(y) * row, data.data() + static_cast<size_t>(height - 1 - y) * row,
                row);
  return image;
}

class ZUredaTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body, so no test runs on incomplete media.
  void SetUp() override { ASSERT_TRUE(TestMedia().made); }
  void TearDown() override {
    // Clears what a test may have left in the environment, even after a failed assertion, so the
    // next test starts with unset variables.
    for (const wchar_t* v : {L"QMVZUREDA_SOFTWARE_ONLY", L"QMVZUREDA_SCALE_THREADS", L"QMVZUREDA_PROFILE"})
      SetEnvironmentVariableW(v, nullptr);
    // The hooks capture a vector local to the test and must not remain installed after it.
    qmv::platform::SetDebugOutputHook(nullptr);
  }
};

TEST_F(ZUredaTest, FramesAndSamplesEqualLibavcodecsDecoding) {
  for (const fs::path* file : {&TestMedia().av, &TestMedia().merged}) {
    SCOPED_TRACE(file->string());
    Player p;
    ASSERT_EQ(p.Load(*file), S_OK);
    ASSERT_EQ(p.sinks.size(), 2u);
    EXPECT_EQ(PinName(p.filter, 0), L"Video");
    EXPECT_EQ(PinName(p.filter, 1), L"Audio");
    // With the boost off the pin does the plain conversion that DecodeAudio repeats; with it on,
    // the samples could differ.
    CComQIPtr<IQmvZUredaDialogueBoost>(p.filter)->SetEnabled(FALSE);
    ASSERT_TRUE(p.RunToEnd());

    ReferenceVideo ref = DecodeVideo(*file);
    auto video = p.Sink(0)->Samples();
    ASSERT_EQ(video.size(), ref.frames.size());
    const CMediaType& vt = p.Sink(0)->ConnectedType();
    EXPECT_EQ(vt.subtype, MEDIASUBTYPE_RGB32);
    auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(vt.pbFormat);
    EXPECT_EQ(vih->bmiHeader.biWidth, 320);
    EXPECT_EQ(vih->bmiHeader.biHeight, 240);
    // 1/25 s in 100 ns units.
    EXPECT_EQ(vih->AvgTimePerFrame, 400000);
    for (size_t i = 0; i < video.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(video[i].data.size(), 320u * 240 * 4);
      // Compared as one truth value, since a mismatch would otherwise print whole pictures.
      EXPECT_TRUE(TopDown(video[i].data, 320, 240) == ref.frames[i]);
      EXPECT_EQ(video[i].start, ref.pts100ns[i]);
      // Each RGB frame is complete in itself, so each sample can be a sync point; only the first
      // one follows a break.
      EXPECT_TRUE(video[i].syncPoint);
      EXPECT_EQ(video[i].discontinuity, i == 0);
    }

    int rate = 0;
    std::vector<int16_t> pcm = DecodeAudio(*file, &rate);
    EXPECT_EQ(rate, 48000);
    std::vector<int16_t> got;
    for (const RecordedSample& s : p.Sink(1)->Samples()) {
      // The recorded bytes are 16-bit samples with left and right alternating, hence half as many
      // values as bytes.
      const auto* p16 = reinterpret_cast<const int16_t*>(s.data.data());
      got.insert(got.end(), p16, p16 + s.data.size() / 2);
    }
    // The pin stops at the container's duration (the segment's stop); up to
    // there it is libavcodec's decoding sample for sample.
    LONGLONG duration = 0;
    ASSERT_EQ(p.Seeking()->GetDuration(&duration), S_OK);
    // got.size() / 2 counts stereo frames. A duration of 50,000,000 calls for 240,000 of them; the
    // tolerance of 48 frames is 1 ms.
    EXPECT_NEAR(static_cast<double>(got.size() / 2), static_cast<double>(duration) * 48000 / 1e7, 48.0);
    // Has to hold before std::equal, which reads as many values from pcm as `got` contains.
    ASSERT_LE(got.size(), pcm.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), pcm.begin()));
  }
}

TEST_F(ZUredaTest, SurroundIsMixedToStereoAndRatesAreKept) {
  struct Case {
    const fs::path* file;
    DWORD rate;
  } cases[] = {{&TestMedia().surround, 48000}, {&TestMedia().hires, 96000}};
  for (const Case& c : cases) {
    Player p;
    ASSERT_EQ(p.Load(*c.file), S_OK);
    // An audio-only file gives a single pin, so sink 0 is the audio here.
    ASSERT_EQ(p.sinks.size(), 1u);
    EXPECT_EQ(PinName(p.filter, 0), L"Audio");
    CComQIPtr<IQmvZUredaDialogueBoost>(p.filter)->SetEnabled(FALSE);
    ASSERT_TRUE(p.RunToEnd());
    auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(p.Sink(0)->ConnectedType().pbFormat);
    EXPECT_EQ(wfx->nChannels, 2);
    EXPECT_EQ(wfx->nSamplesPerSec, c.rate);
    EXPECT_EQ(wfx->wBitsPerSample, 16);
    int rate = 0;
    std::vector<int16_t> pcm = DecodeAudio(*c.file, &rate);
    size_t bytes = 0;
    for (const RecordedSample& s : p.Sink(0)->Samples()) bytes += s.data.size();
    // Two bytes per value: one second of stereo at 48 kHz makes 192,000 bytes, at 96 kHz 384,000.
    // The expected size comes from the reference, not from these figures.
    EXPECT_EQ(bytes, pcm.size() * 2);
  }
}

TEST_F(ZUredaTest, LoadRefusesWhatItCannotPlay) {
  // The cases stop at different stages of Load: the probe, the file attributes, the choice of
  // streams and the check of the file type.
  struct Case {
    fs::path file;
    HRESULT hr;
  } cases[] = {
      {TestMedia().text, VFW_E_CANNOT_LOAD_SOURCE_FILTER},
      {TestMedia().av.parent_path(), VFW_E_NOT_FOUND},
      {TestMedia().av.parent_path() / "missing.mkv", VFW_E_NOT_FOUND},
      {TestMedia().picture, VFW_E_CANNOT_RENDER},
      {"/dev/null", E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    CComPtr<IBaseFilter> filter = CreateByPath(QMV_ZUREDA_AX, CLSID_QmvZUredaSource);
    ASSERT_TRUE(filter);
    EXPECT_EQ(CComQIPtr<IFileSourceFilter>(filter)->Load(c.file.wstring().c_str(), nullptr), c.hr);
    CComPtr<IEnumPins> pins;
    filter->EnumPins(&pins);
    CComPtr<IPin> pin;
    // A refused file must leave no pin behind, also when Load fails late.
    EXPECT_NE(pins->Next(1, &pin, nullptr), S_OK);
  }
  // Cover art does not count as video.
  CComPtr<IBaseFilter> filter = CreateByPath(QMV_ZUREDA_AX, CLSID_QmvZUredaSource);
  CComQIPtr<IFileSourceFilter> source(filter);
  // Starts as a non-null value to show that GetCurFile clears it when no file is loaded.
  LPOLESTR name = reinterpret_cast<LPOLESTR>(1);
  ASSERT_EQ(source->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(name, nullptr);
  ASSERT_EQ(source->Load(TestMedia().cover.wstring().c_str(), nullptr), S_OK);
  EXPECT_EQ(PinName(filter, 0), L"Audio");
  EXPECT_EQ(qmvtest::FindPin(filter, PINDIR_OUTPUT, 1), nullptr);
  // The pins of the first file already exist, so the second Load is refused.
  EXPECT_EQ(source->Load(TestMedia().av.wstring().c_str(), nullptr), VFW_E_WRONG_STATE);
  AM_MEDIA_TYPE mt;
  // Filled with a pattern, so that the GUID_NULL seen below proves the structure was cleared.
  std::memset(&mt, 0xAB, sizeof(mt));
  ASSERT_EQ(source->GetCurFile(&name, &mt), S_OK);
  EXPECT_EQ(std::wstring(name), TestMedia().cover.wstring());
  EXPECT_EQ(mt.majortype, GUID_NULL);
  CoTaskMemFree(name);
}

TEST_F(ZUredaTest, SeekingFlagsRatesAndCapabilities) {
  Player p;
  ASSERT_EQ(p.Load(TestMedia().av), S_OK);
  auto seeking = p.Seeking();
  DWORD caps = 0;
  ASSERT_EQ(seeking->GetCapabilities(&caps), S_OK);
  // All six capability bits, since this file has both a duration and a seekable input.
  EXPECT_EQ(caps, 0x3Fu);
  LONGLONG duration = 0;
  ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_NEAR(static_cast<double>(duration), 5e7, 1e6);
  LONGLONG pos = 10000000;
  // Refused for its flag, although the position itself would be valid.
  EXPECT_EQ(seeking->SetPositions(&pos, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, nullptr, 0),
            E_INVALIDARG);
  // A start of 3 s behind a stop of 2 s describes no segment.
  LONGLONG current = 30000000, stop = 20000000;
  EXPECT_EQ(seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning),
            E_INVALIDARG);
  // Five seconds past the end: the request succeeds, and AM_SEEKING_ReturnTime shows that the
  // start was moved to the end.
  current = duration + 50000000;
  ASSERT_EQ(seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, nullptr, 0), S_OK);
  EXPECT_EQ(current, duration);
  current = 0;
  ASSERT_EQ(seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  EXPECT_EQ(seeking->SetRate(0.5), E_INVALIDARG);
  // NaN equals nothing, not even itself, so the comparison with 1.0 fails as wanted.
  EXPECT_EQ(seeking->SetRate(std::nan("")), E_INVALIDARG);
  EXPECT_EQ(seeking->SetRate(1.0), S_OK);
  EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_FRAME), E_INVALIDARG);
  // Both pins connected: only the audio pin answers for seeking.
  CComPtr<IPin> video = qmvtest::FindPin(p.filter, PINDIR_OUTPUT, 0);
  CComPtr<IPin> audio = qmvtest::FindPin(p.filter, PINDIR_OUTPUT, 1);
  EXPECT_FALSE(CComQIPtr<IMediaSeeking>(video));
  EXPECT_TRUE(CComQIPtr<IMediaSeeking>(audio));
  // SeekingPin decides at each query, so the video pin starts to answer as soon as it is the only
  // connected one.
  p.g.graph->Disconnect(audio);
  EXPECT_TRUE(CComQIPtr<IMediaSeeking>(video));
}

// After a seek each pin starts at the target: the first sample is a
// discontinuity at 0 (the segment's start), video from the frame at the
// target, audio cut to the target.
TEST_F(ZUredaTest, SeeksStartEachPinAtTheTarget) {
  Player p;
  ASSERT_EQ(p.Load(TestMedia().av), S_OK);
  CComQIPtr<IQmvZUredaDialogueBoost>(p.filter)->SetEnabled(FALSE);
  // The seek flushes both sinks; dropping earlier records at that point leaves the new segment
  // alone.
  for (size_t i = 0; i < 2; ++i) p.Sink(i)->ClearOnFlush(true);
  LONGLONG target = 21000000, stop = 33000000;  // 2.1 s to 3.3 s
  ASSERT_EQ(p.Seeking()->SetPositions(&target, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning),
            S_OK);
  ASSERT_TRUE(p.RunToEnd());
  ReferenceVideo ref = DecodeVideo(TestMedia().av);
  auto video = p.Sink(0)->Samples();
  ASSERT_FALSE(video.empty());
  EXPECT_TRUE(video[0].discontinuity);
  // The first frame at or after 2.1 s is the one at 2.12 s.
  size_t first = 0;
  while (ref.pts100ns[first] < target) ++first;
  // Sample times count from the seek target, so the frame at 2.12 s starts about 200,000 after 2.1
  // s.
  EXPECT_EQ(video[0].start, ref.pts100ns[first] - target);
  EXPECT_TRUE(TopDown(video[0].data, 320, 240) == ref.frames[first]);
  // The last frame, at 3.28 s, would last until 3.32 s; its end has to be cut to the stop,
  // 12,000,000 after the target.
  EXPECT_LE(video.back().stop, stop - target);
  EXPECT_EQ(video.size(), 30u);  // 2.12 s to 3.28 s
  auto audio = p.Sink(1)->Samples();
  ASSERT_FALSE(audio.empty());
  EXPECT_TRUE(audio[0].discontinuity);
  // One sample at 48 kHz lasts about 208.3 units of 100 ns, which is why 209 is the limit.
  EXPECT_NEAR(static_cast<double>(audio[0].start), 0.0, 209.0);  // within one sample
  EXPECT_LE(audio.back().stop, stop - target);
  // Four bytes make one stereo frame, and 1.2 s at 48 kHz are 57,600 frames.
  size_t bytes = 0;
  for (const auto& s : audio) bytes += s.data.size();
  // Matroska keeps times to the millisecond: within 48 samples.
  EXPECT_NEAR(static_cast<double>(bytes / 4), 1.2 * 48000, 48.0);
}

// Pause, stop and pause again restart both pins at the last seek target.
TEST_F(ZUredaTest, StopRestartsAtTheLastSeekTarget) {
  Player p;
  ASSERT_EQ(p.Load(TestMedia().av), S_OK);
  LONGLONG target = 30000000;
  // A null stop without a positioning flag keeps the old stop, here the end of the file.
  ASSERT_EQ(p.Seeking()->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  ASSERT_EQ(p.g.control->Pause(), S_OK);
  // Waits until the worker has really delivered, so that Stop interrupts a started stream.
  ASSERT_TRUE(p.Sink(0)->WaitForSamples(1));
  ASSERT_EQ(p.g.control->Stop(), S_OK);
  LONGLONG current = -1;
  ASSERT_EQ(p.Seeking()->GetCurrentPosition(&current), S_OK);
  // Stop returns to the segment's start, which is the seek target and not the beginning of the
  // file.
  EXPECT_EQ(current, target);
  // Removes the records of the first pause, so sample 0 below can come only from the second one.
  for (size_t i = 0; i < 2; ++i) p.Sink(i)->ClearRecords();
  ASSERT_EQ(p.g.control->Pause(), S_OK);
  ASSERT_TRUE(p.Sink(0)->WaitForSamples(1));
  ReferenceVideo ref = DecodeVideo(TestMedia().av);
  size_t first = 0;
  while (ref.pts100ns[first] < target) ++first;
  auto video = p.Sink(0)->Samples();
  EXPECT_EQ(video[0].start, ref.pts100ns[first] - target);
  EXPECT_TRUE(TopDown(video[0].data, 320, 240) == ref.frames[first]);
}

TEST_F(ZUredaTest, DebugLinesAndVariables) {
  std::vector<std::string> lines;
  qmv::platform::SetDebugOutputHook([&](const wchar_t* text) { lines.push_back(qmv::platform::WideToUtf8(text)); });
  auto count = [&](const std::string& text) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l == text; });
  };
  SetEnvironmentVariableW(L"QMVZUREDA_PROFILE", L"1");
  {
    // The inner scope ends the player, and with it the streaming, before the lines are examined.
    Player p;
    ASSERT_EQ(p.Load(TestMedia().av), S_OK);
    ASSERT_TRUE(p.RunToEnd());
  }
  EXPECT_EQ(count("QMV-ZUreda-Source: single-thread RGB32 conversion\n"), 1);
  auto report = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    // rfind with position 0 tests for a prefix, since the measured times that follow vary from run
    // to run.
    return l.rfind("QMV-ZUreda-Source: 120-frame mean decode/read/copyback ", 0) == 0;
  });
  ASSERT_NE(report, lines.end());
  EXPECT_NE(report->find(" ms; decoder=software\n"), std::string::npos);
  // Five seconds at 25 frames per second are 125 frames; the 5 left over after the first 120 do
  // not fill a second report.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("120-frame") != std::string::npos; }),
            1);  // 125 frames: one report

  // Only the exact value counts: "10" asks for no report.
  lines.clear();
  // SwitchOn sees a length of 2 here and therefore stays off.
  SetEnvironmentVariableW(L"QMVZUREDA_PROFILE", L"10");
  {
    Player p;
    ASSERT_EQ(p.Load(TestMedia().av), S_OK);
    ASSERT_TRUE(p.RunToEnd());
  }
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("120-frame") != std::string::npos; }),
            0);
  // Quor-Tessaroute writes with its own prefix and has no timing report.
  lines.clear();
  // The variable is on, but the Quor-Tessaroute record names no profile variable, so it must have
  // no effect.
  SetEnvironmentVariableW(L"QMVZUREDA_PROFILE", L"1");
  {
    Player p;
    ASSERT_EQ(p.Load(TestMedia().av, false), S_OK);
    // The same class answers here, but its variant has no dialogue boost and hides the interface.
    EXPECT_FALSE(CComQIPtr<IQmvZUredaDialogueBoost>(p.filter));
    ASSERT_TRUE(p.RunToEnd());
  }
  EXPECT_EQ(count("Quor-Tessaroute: single-thread RGB32 conversion\n"), 1);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("120-frame") != std::string::npos; }),
            0);
}

TEST_F(ZUredaTest, TheBoostChangesNothingBeforeTheDetectorCanAct) {
  Player off, on;
  ASSERT_EQ(off.Load(TestMedia().av), S_OK);
  ASSERT_EQ(on.Load(TestMedia().av), S_OK);
  CComQIPtr<IQmvZUredaDialogueBoost>(off.filter)->SetEnabled(FALSE);
  // A BOOL of 2 must count as on, as SetEnabled compares with 0 and not with TRUE.
  EXPECT_EQ(CComQIPtr<IQmvZUredaDialogueBoost>(on.filter)->SetEnabled(2), S_OK);
  ASSERT_TRUE(off.RunToEnd());
  ASSERT_TRUE(on.RunToEnd());
  // Joins the samples first, so the comparison does not depend on where one sample ends and the
  // next begins.
  auto pcm = [](CSampleSinkFilter* sink) {
    std::vector<BYTE> all;
    for (const auto& s : sink->Samples()) all.insert(all.end(), s.data.begin(), s.data.end());
    return all;
  };
  // The detector needs five 10 ms blocks before its score can rise, so the
  // first 10 ms are the plain conversion whether the boost is on or off.
  std::vector<BYTE> a = pcm(off.Sink(1)), b = pcm(on.Sink(1));
  ASSERT_EQ(a.size(), b.size());
  // 480 stereo frames of four bytes, 1,920 bytes or 10 ms at 48 kHz.
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + 480 * 4, b.begin()));
}

// ------------------------------------------------------------ hardware seam

// A "hardware" decoder (the test seam stands in for D3D11VA, which Debian's
// libavcodec lacks) that fails after 20 frames: the video goes on in
// software from the last delivered frame without repeating it, and the first
// software sample is a discontinuity.
TEST_F(ZUredaTest, AFailingHardwareDecoderResumesInSoftware) {
  std::vector<std::string> lines;
  qmv::platform::SetDebugOutputHook([&](const wchar_t* text) { lines.push_back(qmv::platform::WideToUtf8(text)); });
  // Set before Load, because that is where the pins open their first contexts.
  qmv::zureda::testing::SetHardwareSeam(20);
  TestGraph g;
  HRESULT hr = S_OK;
  // Made through the factory linked into this test and not by CreateByPath, so the filter runs the
  // code in which the seam was just set. The detour over Universal lets the compiler adjust the
  // pointer to the IBaseFilter base.
  CComPtr<IBaseFilter> filter(static_cast<IBaseFilter*>(
      static_cast<qmv::zureda::Universal*>(qmv::zureda::Universal::CreateZUreda(nullptr, &hr))));
  ASSERT_EQ(CComQIPtr<IFileSourceFilter>(filter)->Load(TestMedia().av.wstring().c_str(), nullptr), S_OK);
  g.graph->AddFilter(filter, L"source");
  auto* sink = new CSampleSinkFilter;
  CComPtr<IBaseFilter> sinkRef(sink);
  g.graph->AddFilter(sink, L"sink");
  // Only the video pin is connected, so the end of this one sink is the end of playback.
  ASSERT_EQ(g.graph->ConnectDirect(qmvtest::FindPin(filter, PINDIR_OUTPUT, 0), sink->Pin(), nullptr), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(sink->WaitForEndOfStream());
  g.control->Stop();
  // Switches the seam off again for the tests that follow.
  qmv::zureda::testing::SetHardwareSeam(-1);

  ReferenceVideo ref = DecodeVideo(TestMedia().av);
  auto video = sink->Samples();
  // An equal count, with the start times below, shows that no frame was lost or repeated at the
  // change of decoder.
  ASSERT_EQ(video.size(), ref.frames.size());
  for (size_t i = 0; i < video.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(video[i].start, ref.pts100ns[i]);
    // Frames 0 to 19 come from the first decoder, so index 20 is the first one after the change.
    EXPECT_EQ(video[i].discontinuity, i == 0 || i == 20);
  }
  // The pixels of the first software frame must match as well, not just its time.
  EXPECT_TRUE(TopDown(video[20].data, 320, 240) == ref.frames[20]);
  auto has = [&](const std::string& text) { return std::find(lines.begin(), lines.end(), text) != lines.end(); };
  EXPECT_TRUE(has("QMV-ZUreda-Source: trying D3D11VA copy-back\n"));
  EXPECT_TRUE(has("QMV-ZUreda-Source: D3D11VA copy-back active\n"));
  EXPECT_TRUE(has("QMV-ZUreda-Source: resumed using software decoder\n"));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("QMV-ZUreda-Source: hardware playback failed; retrying in software: ", 0) == 0;
  }));
}

// With the software-only switch no pin asks for hardware; "1 " and "10" do
// not count.
TEST_F(ZUredaTest, SoftwareOnlyCountsOnlyTheExactValue) {
  struct Case {
    // A null value removes the variable, which covers the unset case.
    const wchar_t* value;
    bool hardwareTried;
  } cases[] = {{L"1", false}, {L"1 ", true}, {L"10", true}, {nullptr, true}};
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    // Installed anew in each round, because `lines` belongs to the round.
    qmv::platform::SetDebugOutputHook([&](const wchar_t* text) { lines.push_back(qmv::platform::WideToUtf8(text)); });
    SetEnvironmentVariableW(L"QMVZUREDA_SOFTWARE_ONLY", c.value);
    // More frames than the file has, so the seam's failure point is out of reach.
    qmv::zureda::testing::SetHardwareSeam(1000);
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> filter(static_cast<IBaseFilter*>(
        static_cast<qmv::zureda::Universal*>(qmv::zureda::Universal::CreateZUreda(nullptr, &hr))));
    // Load alone is enough: it prepares a context for each pin, and the choice of decoder is
    // logged there without the graph running.
    ASSERT_EQ(CComQIPtr<IFileSourceFilter>(filter)->Load(TestMedia().av.wstring().c_str(), nullptr), S_OK);
    qmv::zureda::testing::SetHardwareSeam(-1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("QMV-ZUreda-Source: trying D3D11VA copy-back\n")) > 0,
              c.hardwareTried);
  }
}

}  // namespace
