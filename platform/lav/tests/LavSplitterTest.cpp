// The splitter and splitter source on files made by ffmpeg: what they say of
// the streams, the packets they deliver (byte for byte what ffmpeg copies
// out), seeking, stream switching while running, settings and bad input.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "LavTestMedia.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/qnetwork.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/lav/lavfilters.h"
#include "platform/lav/lavguids.h"
#include "platform/modules/libloaderapi.h"
#include "platform/modules/winver.h"
#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"

namespace qmv::lav::test {
namespace {

// The stream is a temporary, so the file is flushed and closed when the statement ends, and ffmpeg
// or the splitter can read it at once. It also writes the binary test files.
void WriteText(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

// Ten seconds of 320x240 H.264 (a key frame every second, B-frames), two AAC
// tracks (English 48 kHz, Japanese 44.1 kHz), SubRip and ASS subtitles, two
// chapters and a title.
std::filesystem::path MakeMkv() {
  // Later tests count on the layout made here: stream 0 is the video, 1 the English sound, 2 the
  // Japanese sound, 3 the SubRip text and 4 the ASS text. Changing the -map order changes what
  // Enable(2) or entries[4] refers to.
  const auto dir = qmv::testing::MakeTestDir("src");
  WriteText(dir / "a.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n2\n00:00:05,000 --> 00:00:06,000\nWorld\n");
  WriteText(dir / "a.ass",
            "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize\nStyle: "
            "Default,Arial,20\n\n[Events]\nFormat: Layer, Start, End, Style, Text\nDialogue: "
            "0,0:00:01.00,0:00:02.00,Default,Hi\n");
  // Chapter times are in milliseconds through the TIMEBASE line, so START=4000 is the marker
  // expected at 4.0 seconds.
  WriteText(dir / "meta.txt",
            ";FFMETADATA1\ntitle=Test Title\nartist=Test Artist\n\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=4000\n"
            "title=Opening\n\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=4000\nEND=10000\ntitle=Second part\n");
  // Input 5 is the metadata file and gives just the tags and chapters. At 25 frames a second, -g
  // 25 with the same minimum and no scene cuts puts a key frame at each second: 250 pictures and
  // 10 key frames, numbers the tests below rely on.
  return Make("test.mkv",
              "-f lavfi -i testsrc2=size=320x240:rate=25:duration=10 -f lavfi -i sine=f=440:d=10:sample_rate=48000 "
              "-f lavfi -i sine=f=880:d=10:sample_rate=44100 -i " +
                  Quote(dir / "a.srt") + " -i " + Quote(dir / "a.ass") + " -i " + Quote(dir / "meta.txt") +
                  " -map 0 -map 1 -map 2 -map 3 -map 4 -map_metadata 5 -map_chapters 5"
                  " -c:v libx264 -preset ultrafast -g 25 -keyint_min 25 -sc_threshold 0 -bf 2 -pix_fmt yuv420p"
                  " -c:a aac -b:a 96k -c:s:0 srt -c:s:1 ass"
                  " -metadata:s:a:0 language=eng -metadata:s:a:1 language=jpn -metadata:s:a:1 title=Commentary"
                  " -metadata:s:s:0 language=eng -metadata:s:s:1 language=ger");
}

// The reference for the packet tests. The data format writes the payloads one after another with
// no framing, so the result compares directly with the joined bytes of a sink. `map` is an ffmpeg
// stream choice such as "0:a:1".
std::vector<std::uint8_t> CopiedPackets(const std::filesystem::path& file, const std::string& map) {
  return Capture("ffmpeg -nostdin -loglevel error -i " + Quote(file) + " -map " + map + " -c copy -f data -");
}

// Makes a splitter source and opens the file in it, outside any graph. The filter is returned even
// if the load failed: pass `result` and check it where that matters. It is null when the filter
// itself could not be made.
CComPtr<IBaseFilter> LoadSource(const std::filesystem::path& file, HRESULT* result = nullptr) {
  auto source = CreateFromLibrary("LAVSplitter.ax", CLSID_LAVSplitterSource);
  EXPECT_TRUE(source);
  if (!source) return source;
  CComQIPtr<IFileSourceFilter> load(source);
  const HRESULT hr = load->Load(Wide(file).c_str(), nullptr);
  if (result) *result = hr;
  return source;
}

// Key frame times of the video stream in 100-ns units (the file's time base
// is milliseconds).
std::vector<REFERENCE_TIME> KeyFrames(const std::filesystem::path& file) {
  std::istringstream lines(
      CaptureText("ffprobe -v error -select_streams v -show_entries packet=pts,flags -of csv=p=0 " + Quote(file)));
  std::vector<REFERENCE_TIME> out;
  std::string line;
  while (std::getline(lines, line)) {
    // A line reads like "1021,K__", time and then flags. The letter K after the comma marks a key
    // frame, and 1021 ms become 10210000 units of 100 ns.
    const auto comma = line.find(',');
    if (comma != std::string::npos && line.find('K', comma) != std::string::npos)
      out.push_back(std::stoll(line.substr(0, comma)) * 10000);
  }
  // Ascending order is what the binary search in the seek test needs, and what the splitter's own
  // key frame list is compared with.
  std::sort(out.begin(), out.end());
  return out;
}

// A copy of what IAMStreamSelect::Info reports for one stream, so that tests hold nothing that has
// to be freed.
struct StreamEntry {
  DWORD flags = 0, group = 0;
  LCID lcid = 0;
  std::wstring name;
  GUID subtype{};
};

// Lists the selectable streams in the filter's order. The list is empty if the filter has no
// stream selection or cannot count its streams, so callers check the size before they index.
std::vector<StreamEntry> Entries(IBaseFilter* filter) {
  CComQIPtr<IAMStreamSelect> select(filter);
  std::vector<StreamEntry> out;
  DWORD count = 0;
  if (!select || FAILED(select->Count(&count))) return out;
  for (DWORD i = 0; i < count; ++i) {
    StreamEntry e;
    AM_MEDIA_TYPE* mt = nullptr;
    LPWSTR name = nullptr;
    // Info allocates the media type and the name for the caller. Both are copied from and freed
    // here, the type with its format block.
    EXPECT_EQ(S_OK, select->Info(static_cast<LONG>(i), &mt, &e.flags, &e.lcid, &e.group, &name, nullptr, nullptr));
    if (mt) e.subtype = mt->subtype;
    if (mt) DeleteMediaType(mt);
    if (name) e.name = name;
    CoTaskMemFree(name);
    out.push_back(e);
  }
  return out;
}

TEST(LavSplitterSource, DescribesStreamsLanguagesChaptersAndTitle) {
  const auto file = MakeMkv();
  HRESULT hr = E_FAIL;
  auto source = LoadSource(file, &hr);
  ASSERT_EQ(S_OK, hr);

  Graph g;
  IPin* video = g.PinNamed(source, L"Video");
  IPin* audio = g.PinNamed(source, L"Audio");
  IPin* subtitle = g.PinNamed(source, L"Subtitle");
  ASSERT_TRUE(video && audio && subtitle);

  // The video pin: AVC1 with the parameter sets in MPEG2VIDEOINFO.
  CComPtr<IEnumMediaTypes> types;
  AM_MEDIA_TYPE* mt = nullptr;
  ASSERT_EQ(S_OK, video->EnumMediaTypes(&types));
  // The first type offered is the one checked. Each type taken from the enumerator belongs to the
  // caller, hence the DeleteMediaType calls.
  ASSERT_EQ(S_OK, types->Next(1, &mt, nullptr));
  EXPECT_TRUE(IsEqualGUID(mt->subtype, MEDIASUBTYPE_AVC1));
  ASSERT_TRUE(IsEqualGUID(mt->formattype, FORMAT_MPEG2Video));
  const auto* mvi = reinterpret_cast<const MPEG2VIDEOINFO*>(mt->pbFormat);
  EXPECT_EQ(320, mvi->hdr.bmiHeader.biWidth);
  EXPECT_EQ(240, mvi->hdr.bmiHeader.biHeight);
  // 320:240 with square pixels reduces to 4:3.
  EXPECT_EQ(4u, mvi->hdr.dwPictAspectRatioX);
  EXPECT_EQ(3u, mvi->hdr.dwPictAspectRatioY);
  // One frame at 25 per second is 10000000 / 25 units of 100 ns.
  EXPECT_EQ(400000, mvi->hdr.AvgTimePerFrame);
  EXPECT_EQ(4u, mvi->dwFlags);
  ASSERT_GT(mvi->cbSequenceHeader, 4u);
  // The first two bytes hold the length of the parameter set, so the NAL header is at index 2. The
  // mask drops its top bit, which is not part of the type.
  EXPECT_EQ(0x67, MPEG2_SEQUENCE_INFO(mvi)[2] & 0x7F);  // an SPS first
  DeleteMediaType(mt);

  // The subtitle pin: SubRip as UTF-8 text with its language.
  types.Release();
  // The enumerator was released just before, as taking the address of a CComPtr expects it to be
  // empty.
  ASSERT_EQ(S_OK, subtitle->EnumMediaTypes(&types));
  ASSERT_EQ(S_OK, types->Next(1, &mt, nullptr));
  EXPECT_TRUE(IsEqualGUID(mt->majortype, MEDIATYPE_Subtitle));
  EXPECT_TRUE(IsEqualGUID(mt->subtype, MEDIASUBTYPE_UTF8));
  ASSERT_TRUE(IsEqualGUID(mt->formattype, FORMAT_SubtitleInfo));
  EXPECT_STREQ("eng", reinterpret_cast<const SUBTITLEINFO*>(mt->pbFormat)->IsoLang);
  DeleteMediaType(mt);

  // Stream selection: as ffprobe counts them, grouped video 0, audio 1,
  // subtitles 2, the first audio and subtitle tracks enabled.
  const auto streams = CaptureText("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " + Quote(file));
  const auto entries = Entries(source);
  // ffprobe prints one line per stream, so the number of line ends is the number of streams.
  ASSERT_EQ(static_cast<std::size_t>(std::count(streams.begin(), streams.end(), '\n')), entries.size());
  ASSERT_EQ(5u, entries.size());
  const DWORD groups[] = {0, 1, 1, 2, 2};
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(groups[i], entries[i].group) << i;
  // In a group one stream is on at a time, which the exclusive flag says. A stream that is off
  // reports no flags at all.
  const DWORD on = AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE;
  EXPECT_EQ(on, entries[0].flags);
  EXPECT_EQ(on, entries[1].flags);
  EXPECT_EQ(0u, entries[2].flags);
  EXPECT_EQ(on, entries[3].flags);
  EXPECT_NE(std::wstring::npos, entries[1].name.find(L"[eng]"));
  EXPECT_NE(std::wstring::npos, entries[2].name.find(L"Commentary [jpn]"));
  EXPECT_NE(std::wstring::npos, entries[4].name.find(L"[ger]"));
  EXPECT_EQ(0x0409u, entries[1].lcid & 0x3FF ? entries[1].lcid & 0xFFFF : 0x0409u);
  EXPECT_NE(0u, entries[1].lcid);
  EXPECT_TRUE(IsEqualGUID(entries[4].subtype, MEDIASUBTYPE_ASS));

  // Duration as ffprobe reports it (microseconds).
  const double seconds =
      std::stod(CaptureText("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(file)));
  CComQIPtr<IMediaSeeking> seeking(source);
  LONGLONG duration = 0;
  ASSERT_EQ(S_OK, seeking->GetDuration(&duration));
  // ffprobe prints whole microseconds, and one microsecond is ten of the 100-ns units; that is the
  // tolerance.
  EXPECT_NEAR(seconds * 1e7, static_cast<double>(duration), 10.0);

  // Chapters as markers, and the file's title and author.
  CComQIPtr<IAMExtendedSeeking> markers(source);
  LONG count = 0;
  ASSERT_EQ(S_OK, markers->get_MarkerCount(&count));
  // Markers are numbered from 1: number 2 is the second chapter, and number 3, one past the last,
  // is refused.
  ASSERT_EQ(2, count);
  double at = -1;
  ASSERT_EQ(S_OK, markers->GetMarkerTime(2, &at));
  EXPECT_DOUBLE_EQ(4.0, at);
  BSTR name = nullptr;
  ASSERT_EQ(S_OK, markers->GetMarkerName(1, &name));
  EXPECT_STREQ(L"Opening", name);
  SysFreeString(name);
  EXPECT_EQ(E_FAIL, markers->GetMarkerTime(3, &at));

  CComQIPtr<IAMMediaContent> content(source);
  BSTR text = nullptr;
  ASSERT_EQ(S_OK, content->get_Title(&text));
  EXPECT_STREQ(L"Test Title", text);
  SysFreeString(text);
  ASSERT_EQ(S_OK, content->get_AuthorName(&text));
  EXPECT_STREQ(L"Test Artist", text);
  SysFreeString(text);
  EXPECT_EQ(VFW_E_NOT_FOUND, content->get_Copyright(&text));

  // Key frames: one per second.
  CComQIPtr<IKeyFrameInfo> keys(source);
  UINT n = 0;
  // Asked first, because GetKeyFrames fills an array that the caller has sized.
  ASSERT_EQ(S_OK, keys->GetKeyFrameCount(n));
  ASSERT_EQ(10u, n);
  std::vector<REFERENCE_TIME> times(n);
  ASSERT_EQ(S_OK, keys->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times.data(), n));
  EXPECT_EQ(KeyFrames(file), times);
}

// Plays one file's video and audio pins into recording sinks.
struct Played {
  // What the sinks received, as joined bytes for comparing with ffmpeg and as single samples for
  // times and flags. `completed` is false when a run did not reach its end; the rest then shows
  // how far it came.
  std::vector<std::uint8_t> video, audio;
  std::vector<RecordingSink::Sample> videoSamples, audioSamples;
  bool completed = false;
};

// With `replays`, played again from the start that many times after a stop;
// what the last run delivered.
Played PlayPins(IBaseFilter* filter, Graph& g, int replays = 0) {
  // Connects the pins to new sinks, runs the graph and collects the result. The filter must
  // already have its output pins. The sinks stay in the graph afterwards, so use a fresh graph for
  // each call.
  Played out;
  CComPtr<IBaseFilter> videoSinkHolder;
  RecordingSink* videoSink = MakeSink(videoSinkHolder, MEDIATYPE_Video);
  CComPtr<IBaseFilter> audioSinkHolder;
  RecordingSink* audioSink = MakeSink(audioSinkHolder, MEDIATYPE_Audio);
  EXPECT_EQ(S_OK, g.builder->AddFilter(videoSinkHolder, L"video sink"));
  EXPECT_EQ(S_OK, g.builder->AddFilter(audioSinkHolder, L"audio sink"));
  // A file without a video or audio pin is no error here: that sink stays unconnected and its part
  // of the result stays empty.
  if (IPin* v = g.PinNamed(filter, L"Video")) {
    // A direct connection puts no decoder between, so the sink receives the packets as the
    // splitter sends them.
    EXPECT_EQ(S_OK, g.builder->ConnectDirect(v, videoSink->In(), nullptr));
  }
  if (IPin* a = g.PinNamed(filter, L"Audio")) {
    EXPECT_EQ(S_OK, g.builder->ConnectDirect(a, audioSink->In(), nullptr));
  }
  out.completed = g.RunToCompletion();
  g.control->Stop();
  for (int i = 0; i < replays && out.completed; ++i) {
    // Clearing before each replay leaves the last run alone in the result.
    videoSink->Clear();
    audioSink->Clear();
    LONGLONG start = 0;
    // The graph is stopped here. The start goes back to zero while the stop position stays as it
    // was.
    EXPECT_EQ(S_OK, g.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    out.completed = g.RunToCompletion();
    g.control->Stop();
  }
  // Read after the graph has stopped, when no more samples arrive.
  out.video = videoSink->AllBytes();
  out.audio = audioSink->AllBytes();
  out.videoSamples = videoSink->Samples();
  out.audioSamples = audioSink->Samples();
  return out;
}

TEST(LavSplitterSource, DeliversThePacketsFfmpegCopies) {
  const auto file = MakeMkv();
  auto source = LoadSource(file);
  Graph g;
  ASSERT_EQ(S_OK, g.builder->AddFilter(source, L"source"));
  const Played played = PlayPins(source, g);
  ASSERT_TRUE(played.completed);
  EXPECT_EQ(CopiedPackets(file, "0:v"), played.video);
  EXPECT_EQ(CopiedPackets(file, "0:a:0"), played.audio);
  ASSERT_FALSE(played.videoSamples.empty());
  // Decoding can start only at a key frame, so the first sample has to be marked as a sync point.
  EXPECT_TRUE(played.videoSamples[0].sync);
  // Times count from the file's start: the first picture is at its stored
  // time (the muxer shifted video by the audio's priming).
  const auto firstPts = CaptureText(
      "ffprobe -v error -select_streams v -show_entries packet=pts -of csv=p=0 -read_intervals %+#1 " + Quote(file));
  // The stored time is in milliseconds, and one of them is 10000 units of 100 ns.
  EXPECT_EQ(std::stoll(firstPts) * 10000, played.videoSamples[0].start);
  // Ten seconds at 25 pictures each. Samples without data are not pictures and do not count.
  EXPECT_EQ(250, std::count_if(played.videoSamples.begin(), played.videoSamples.end(),
                               [](const auto& s) { return !s.data.empty(); }));
}

// One file of each kind the splitter must open: the audio pin's subtype and
// the packets against ffmpeg's copy.
struct AudioCase {
  // One file to make and open. ffmpeg chooses the container from the extension in `name`, so the
  // name is part of the case and not a label; `args` chooses the encoder.
  const char* name;
  const char* args;
  GUID subtype;
};

class LavSplitterFormats : public ::testing::TestWithParam<AudioCase> {};

TEST_P(LavSplitterFormats, OpensAndDeliversAudioPackets) {
  const AudioCase& c = GetParam();
  const auto file = Make(c.name, std::string("-f lavfi -i sine=f=1000:d=3:sample_rate=48000 ") + c.args);
  auto source = LoadSource(file);
  Graph g;
  ASSERT_EQ(S_OK, g.builder->AddFilter(source, L"source"));
  IPin* audio = g.PinNamed(source, L"Audio");
  ASSERT_TRUE(audio);
  CComPtr<IEnumMediaTypes> types;
  AM_MEDIA_TYPE* mt = nullptr;
  ASSERT_EQ(S_OK, audio->EnumMediaTypes(&types));
  ASSERT_EQ(S_OK, types->Next(1, &mt, nullptr));
  EXPECT_TRUE(IsEqualGUID(c.subtype, mt->subtype)) << c.name;
  DeleteMediaType(mt);
  const Played played = PlayPins(source, g);
  ASSERT_TRUE(played.completed);
  const auto expected = CopiedPackets(file, "0:a:0");
  // The sizes are compared first because two numbers say more about a failure than two long byte
  // lists.
  EXPECT_EQ(expected.size(), played.audio.size()) << c.name;
  EXPECT_EQ(expected, played.audio) << c.name;
}

// The mp3 case carries a title, which puts a tag ahead of the sound. The comparison with ffmpeg's
// copy requires that none of it reaches the audio pin.
INSTANTIATE_TEST_SUITE_P(Files, LavSplitterFormats,
                         ::testing::Values(AudioCase{"a.mp3",
                                                     "-c:a libmp3lame -b:a 128k -id3v2_version 3 -metadata title=Song",
                                                     MEDIASUBTYPE_MP3},
                                           AudioCase{"a.flac", "-c:a flac", MEDIASUBTYPE_FLAC_FRAMED},
                                           AudioCase{"a.ogg", "-c:a libvorbis", MEDIASUBTYPE_Vorbis2},
                                           AudioCase{"a.opus", "-c:a libopus", MEDIASUBTYPE_OPUS},
                                           AudioCase{"a.ac3", "-c:a ac3 -ac 6", MEDIASUBTYPE_DOLBY_AC3},
                                           AudioCase{"a.dts", "-strict -2 -c:a dca -ac 2", MEDIASUBTYPE_DTS},
                                           AudioCase{"a.m4a", "-c:a aac", MEDIASUBTYPE_RAW_AAC1},
                                           AudioCase{"a.wav", "-c:a pcm_s16le", MEDIASUBTYPE_PCM}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           // Test names may hold letters, digits and underscores, so "a.mp3"
                           // becomes "a_mp3".
                           std::replace(n.begin(), n.end(), '.', '_');
                           return n;
                         });

TEST(LavSplitterSource, SeeksLandOnTheKeyFrameAtOrBefore) {
  const auto file = MakeMkv();
  const auto keys = KeyFrames(file);
  ASSERT_EQ(10u, keys.size());
  // The video packets as they are: the sink takes them without a decoder.
  DecoderChain chain(file, L"Video", MEDIATYPE_Video, GUID_NULL);
  ASSERT_EQ(S_OK, chain.connected);
  Graph& g = chain.g;
  RecordingSink* sink = chain.sink;
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));

  for (int i = 0; i < 20; ++i) {
    // The product is formed before the remainder, so the targets climb from 0.12 s at i = 0 to
    // 8.80 s at i = 19, inside the ten seconds. The first one must not lie before the first key
    // frame, or the search below would step in front of the list.
    const REFERENCE_TIME target = 1234567 + i * 4567890LL % 95000000;
    const bool toKeyFrame = i % 2 == 1;
    LONGLONG position = target;
    // Taken before the seek. Samples of a later generation came after the seek's flush, which
    // tells them from those still on their way.
    const int before = sink->Flushes();
    if (toKeyFrame) {
      // Asked of the splitter itself, which answers where it landed.
      CComQIPtr<IMediaSeeking> direct(chain.source);
      // With the return flag the splitter overwrites `position` with the place it chose. As the
      // segment then begins at that key frame, the first sample starts at 0.
      ASSERT_EQ(S_OK, direct->SetPositions(
                          &position, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame | AM_SEEKING_ReturnTime,
                          nullptr, AM_SEEKING_NoPositioning));
    } else {
      ASSERT_EQ(S_OK,
                g.seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    }
    // The last key frame not after the target: upper_bound finds the first one past it, and prev
    // steps back one. For a target of 1.95 s that is the key frame soon after 1 s.
    const REFERENCE_TIME key = *std::prev(std::upper_bound(keys.begin(), keys.end(), target));
    RecordingSink::Sample first;
    ASSERT_TRUE(WaitUntil([&] {
      // Takes the first sample of the new generation and copies it, since the sink goes on
      // recording while the graph runs.
      for (const auto& s : sink->Samples())
        if (s.generation > before) {
          first = s;
          return true;
        }
      return false;
    })) << "no sample after seek "
        << i;
    // Whatever the target, delivery has to begin at a picture that can be decoded on its own.
    EXPECT_TRUE(first.sync) << i;
    if (toKeyFrame) {
      EXPECT_EQ(key, position) << i;
      EXPECT_EQ(0, first.start) << i;
    } else {
      // The segment starts at the target: the key frame lies before it.
      EXPECT_EQ(key - target, first.start) << i;
    }
  }
  g.control->Stop();
}

// How far this process has read `file` through any of its descriptors.
std::uintmax_t ReadOffset(const std::filesystem::path& file) {
  std::uintmax_t furthest = 0;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    if (std::filesystem::read_symlink(fd.path(), linkError) != file) continue;
    std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
    std::string key;
    std::uintmax_t value = 0;
    // The fdinfo file holds pairs such as "pos: 4096". Reading stops at the end or at the first
    // value that is not a number.
    while (info >> key >> value)
      if (key == "pos:") furthest = std::max(furthest, value);
  }
  return furthest;
}

// A new stop position alone, told while the stream already flows (the end
// of an A-B repeat set during playback): the pictures end at it, with the
// one whose key frame starts the group past it left out. Told early, it
// reaches the demuxer before the stop; told late, the demuxer has queued
// the whole file and the stop holds for the queue.
class LavSplitterStopWhileFlowing : public ::testing::TestWithParam<bool> {};

// Sets just the stop while the graph is paused, then lets it run out. The two parameters differ in
// how much the demuxer has read by the time the stop arrives.
TEST_P(LavSplitterStopWhileFlowing, EndsTheStreamThere) {
  const bool late = GetParam();
  const auto file = MakeMkv();
  const auto keys = KeyFrames(file);
  ASSERT_EQ(10u, keys.size());
  DecoderChain chain(file, L"Video", MEDIATYPE_Video, GUID_NULL);
  ASSERT_EQ(S_OK, chain.connected);
  Graph& g = chain.g;
  // Paused, the sink holds the first picture and the reading waits behind it.
  ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
  OAFilterState state = State_Stopped;
  // Pausing may finish after the call returns. GetState waits up to 20 seconds for it, so the stop
  // below is set with a sample already held in the sink.
  ASSERT_EQ(S_OK, g.control->GetState(20000, &state));
  ASSERT_EQ(State_Paused, state);
  if (late) {
    const auto size = std::filesystem::file_size(file);
    // The read position reaching the file's size shows that the demuxer has been through the whole
    // file. A stop set now can act only on packets that are already queued.
    ASSERT_TRUE(WaitUntil([&] { return ReadOffset(file) >= size; })) << ReadOffset(file) << " of " << size;
  }
  // The fourth key frame, about three seconds in. The start is left alone, so this is no seek and
  // the samples keep their times from the start of the file.
  LONGLONG stop = keys[3];
  ASSERT_EQ(S_OK, g.seeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning));
  ASSERT_TRUE(g.RunToCompletion());
  g.control->Stop();
  const auto samples = chain.sink->Samples();
  ASSERT_FALSE(samples.empty());
  // The last sample belongs to the group that begins at keys[2]: nothing at or past the stop was
  // delivered, and the pictures before it were not cut off early.
  EXPECT_LT(samples.back().start, keys[3]);
  EXPECT_GE(samples.back().start, keys[2]);
}

INSTANTIATE_TEST_SUITE_P(Told, LavSplitterStopWhileFlowing, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AfterTheWholeFileWasQueued" : "Early"; });

TEST(LavSplitterSource, SwitchesAudioStreamWhileRunning) {
  const auto file = MakeMkv();
  auto source = LoadSource(file);
  Graph g;
  ASSERT_EQ(S_OK, g.builder->AddFilter(source, L"source"));
  CComPtr<IBaseFilter> sinkHolder;
  RecordingSink* sink = MakeSink(sinkHolder, MEDIATYPE_Audio);
  ASSERT_EQ(S_OK, g.builder->AddFilter(sinkHolder, L"sink"));
  ASSERT_EQ(S_OK, g.builder->ConnectDirect(g.PinNamed(source, L"Audio"), sink->In(), nullptr));
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  // Some sound of the first track has to be through before the switch, so that the change happens
  // in the middle of the stream.
  ASSERT_TRUE(WaitUntil([&] { return sink->Samples().size() > 5; }));

  CComQIPtr<IAMStreamSelect> select(source);
  // Entry 2 is the Japanese track, in the order in which MakeMkv maps the streams.
  ASSERT_EQ(S_OK, select->Enable(2, AMSTREAMSELECTENABLE_ENABLE));
  // The first sample in the new format carries its media type, and that marks the place of the
  // switch.
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& s : sink->Samples())
      if (s.typeChanged) return true;
    return false;
  }));
  const auto second = CopiedPackets(file, "0:a:1");
  std::vector<std::uint8_t> after;
  bool switched = false;
  for (const auto& s : sink->Samples()) {
    // Stays true from the marked sample on, so the bytes before the switch are left out.
    switched = switched || s.typeChanged;
    if (switched) after.insert(after.end(), s.data.begin(), s.data.end());
  }
  ASSERT_FALSE(after.empty());
  // What came after the switch is a run of the second track's packets.
  const auto at = std::search(second.begin(), second.end(), after.begin(),
                              after.begin() + std::min<std::size_t>(after.size(), 200));
  // The first 200 bytes are enough to place the run inside the second track. The search covers the
  // whole track, because the switch may land on any of its packets.
  EXPECT_NE(second.end(), at);
  const auto type = sink->Type();
  ASSERT_TRUE(IsEqualGUID(type.formattype, FORMAT_WaveFormatEx));
  // The tracks differ in their rate, 48000 against 44100, so the rate shows which one the sink was
  // told about.
  EXPECT_EQ(44100u, reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat)->nSamplesPerSec);
  const auto entries = Entries(source);
  // The two sound tracks share an exclusive group: switching one on has to switch the other off.
  EXPECT_EQ(0u, entries[1].flags);
  EXPECT_NE(0u, entries[2].flags);
  g.control->Stop();
}

TEST(LavSplitter, BehindTheFileSourceDeliversTheSamePackets) {
  const auto file = MakeMkv();
  auto splitter = CreateFromLibrary("LAVSplitter.ax", CLSID_LAVSplitter);
  ASSERT_TRUE(splitter);
  Graph g;
  CComPtr<IBaseFilter> reader;
  ASSERT_EQ(S_OK, g.builder->AddSourceFilter(Wide(file).c_str(), L"file", &reader));
  ASSERT_EQ(S_OK, g.builder->AddFilter(splitter, L"splitter"));
  // The splitter gets its output pins when its input is connected and the file has been read, so
  // this must come before PlayPins asks for them by name.
  ASSERT_EQ(S_OK, g.builder->ConnectDirect(g.Pin(reader, PINDIR_OUTPUT), g.Pin(splitter, PINDIR_INPUT), nullptr));
  const Played played = PlayPins(splitter, g);
  ASSERT_TRUE(played.completed);
  EXPECT_EQ(CopiedPackets(file, "0:a:0"), played.audio);
  EXPECT_EQ(CopiedPackets(file, "0:v"), played.video);
}

// A splitter goes away with its output pins once the last reference to it is
// let go, whether it opened the file itself or read it through the File
// Source (Async), its pins connected or not: nothing of it is left alive in
// the library. Each pin counts its references on the filter, so a pin that
// held one of its own kept the filter alive for ever, and one released
// instead of deleted was lost.
TEST(LavSplitter, IsGoneWithItsPinsOnceLetGo) {
  const auto file = MakeMkv();
  // The module stays loaded for the whole test, so the function pointer taken from it remains
  // valid after the filters are gone.
  HMODULE module = LoadLibraryW(LibraryPath("LAVSplitter.ax").c_str());
  ASSERT_TRUE(module);
  auto canUnload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(module, "DllCanUnloadNow"));
  ASSERT_TRUE(canUnload);
  // The starting point: nothing of the library may be alive before the test makes its first
  // filter, or the later answers would say nothing.
  ASSERT_EQ(S_OK, canUnload());
  {
    auto source = LoadSource(file);
    CComPtr<IEnumPins> pins;
    ASSERT_EQ(S_OK, source->EnumPins(&pins));
    CComPtr<IPin> first;
    ASSERT_EQ(S_OK, pins->Next(1, &first, nullptr));
    // A filter with a pin held from outside keeps the library in use, which shows that the count
    // does follow living objects.
    EXPECT_EQ(S_FALSE, canUnload());
  }
  EXPECT_EQ(S_OK, canUnload());
  {
    // Declared first and so destroyed last in this block: the references in `splitter` and
    // `reader` go before the graph lets its own go.
    Graph g;
    auto splitter = CreateFromLibrary("LAVSplitter.ax", CLSID_LAVSplitter);
    ASSERT_TRUE(splitter);
    CComPtr<IBaseFilter> reader;
    ASSERT_EQ(S_OK, g.builder->AddSourceFilter(Wide(file).c_str(), L"file", &reader));
    ASSERT_EQ(S_OK, g.builder->AddFilter(splitter, L"splitter"));
    ASSERT_EQ(S_OK, g.builder->ConnectDirect(g.Pin(reader, PINDIR_OUTPUT), g.Pin(splitter, PINDIR_INPUT), nullptr));
    ASSERT_TRUE(g.Pin(splitter, PINDIR_OUTPUT));
    // Read again: the first file's pins are put aside, the new ones made.
    ASSERT_EQ(S_OK, g.builder->Disconnect(g.Pin(splitter, PINDIR_INPUT)));
    // Disconnect acts on one pin, so each end of the connection is taken apart by its own call.
    ASSERT_EQ(S_OK, g.builder->Disconnect(g.Pin(reader, PINDIR_OUTPUT)));
    ASSERT_EQ(S_OK, g.builder->ConnectDirect(g.Pin(reader, PINDIR_OUTPUT), g.Pin(splitter, PINDIR_INPUT), nullptr));
    ASSERT_TRUE(g.Pin(splitter, PINDIR_OUTPUT));
  }
  // Covers both sets of pins, those of the first reading and those made when the input was
  // connected again.
  EXPECT_EQ(S_OK, canUnload());
}

// ffmpeg's AAC encoder primes the sound with a frame ahead of the first
// picture, and the index of a Matroska file lists only the pictures' key
// frames: reading the index at the open must not skip that frame, which the
// decoder needs to decode the next one; nor must a replay from the start.
// Read from the file and through the File Source (Async) reader.
TEST(LavSplitter, TheSoundStartsWithItsPrimingFrameAheadOfTheFirstPicture) {
  const auto file = Make("primed.mkv",
                         "-f lavfi -i testsrc=size=160x120:rate=25:d=2 -f lavfi -i sine=f=997:d=2:sample_rate=44100 "
                         "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -b:a 96k");
  // Gives the time of a stream's first packet in 100-ns units. The interval at the end of the
  // command makes ffprobe stop after one packet.
  const auto firstPts = [&](const char* stream) {
    return std::stoll(CaptureText("ffprobe -v error -select_streams " + std::string(stream) +
                                  " -show_entries packet=pts -of csv=p=0 -read_intervals %+#1 " + Quote(file))) *
           10000;
  };
  // The file as made: the sound's first frame comes before the first picture.
  ASSERT_EQ(0, firstPts("a"));
  // Makes sure that the file really has sound ahead of the picture; without that the test would
  // pass without testing anything.
  ASSERT_GT(firstPts("v"), 0);
  const auto audio = CopiedPackets(file, "0:a:0");
  const auto video = CopiedPackets(file, "0:v");
  // Four runs: the file opened by the splitter itself or read through another filter, each played
  // once and played again from the start.
  for (const bool behindReader : {false, true})
    for (const int replays : {0, 1}) {
      SCOPED_TRACE(behindReader ? "behind the file source" : "source filter");
      SCOPED_TRACE(replays ? "played again" : "first play");
      Graph g;
      CComPtr<IBaseFilter> splitter;
      if (behindReader) {
        splitter = CreateFromLibrary("LAVSplitter.ax", CLSID_LAVSplitter);
        ASSERT_TRUE(splitter);
        CComPtr<IBaseFilter> reader;
        ASSERT_EQ(S_OK, g.builder->AddSourceFilter(Wide(file).c_str(), L"file", &reader));
        ASSERT_EQ(S_OK, g.builder->AddFilter(splitter, L"splitter"));
        ASSERT_EQ(S_OK, g.builder->ConnectDirect(g.Pin(reader, PINDIR_OUTPUT), g.Pin(splitter, PINDIR_INPUT), nullptr));
      } else {
        splitter = LoadSource(file);
        ASSERT_EQ(S_OK, g.builder->AddFilter(splitter, L"source"));
      }
      // The index was read: the key frames are known before playback.
      CComQIPtr<IKeyFrameInfo> keys(splitter);
      UINT n = 0;
      ASSERT_EQ(S_OK, keys->GetKeyFrameCount(n));
      // Two seconds with a key frame every 25 pictures at 25 per second.
      EXPECT_EQ(2u, n);
      // With a replay the result is that of the second run, which has to begin with the same first
      // frame.
      const Played played = PlayPins(splitter, g, replays);
      ASSERT_TRUE(played.completed);
      // Comparing the whole track catches a lost first frame, and the start time below catches one
      // that was delivered late.
      EXPECT_EQ(audio, played.audio);
      EXPECT_EQ(video, played.video);
      ASSERT_FALSE(played.audioSamples.empty());
      EXPECT_EQ(0, played.audioSamples[0].start);
      ASSERT_FALSE(played.videoSamples.empty());
      EXPECT_EQ(firstPts("v"), played.videoSamples[0].start);
    }
}

// A one-file HTTP server on the loopback interface that keeps every request
// it is sent, answering byte ranges as servers of media do.
class LoopbackHttpServer {
 public:
  // No port is given, so the system picks a free one and getsockname reads it back. If any step
  // fails the constructor returns with port 0 and without a thread; callers check Port() before
  // they connect. The thread starts last, when the members it uses are ready.
  explicit LoopbackHttpServer(std::string body) : m_body(std::move(body)) {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_listener, 8) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  // The order matters. The accept thread is joined first, so no connection or answer is added
  // afterwards; then the open connections are shut down, so blocked answers return; then the
  // answers are joined.
  ~LoopbackHttpServer() {
    shutdown(m_listener, SHUT_RDWR);  // wakes the accept
    if (m_thread.joinable()) m_thread.join();
    {
      // Wakes answers still sending to a reader that has moved on.
      std::lock_guard lock(m_mutex);
      for (int connection : m_open) shutdown(connection, SHUT_RDWR);
    }
    // Joined without the mutex, because each answer takes it to remove its connection. Holding it
    // here would leave both sides waiting for ever.
    for (std::thread& answer : m_answers) answer.join();
    // Closed when no thread uses it any more, so that its number cannot be given to another file
    // while accept still waits on it.
    close(m_listener);
  }
  int Port() const { return m_port; }
  // Returns a copy made under the lock, since answers may still be adding requests.
  std::vector<std::string> Requests() {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }

 private:
  // Each connection is answered on its own thread: a reader that seeks opens
  // the next connection before it closes the one still being sent.
  void Serve() {
    for (;;) {
      const int connection = accept(m_listener, nullptr, nullptr);
      // The destructor's shutdown makes accept fail, and that ends the loop.
      if (connection < 0) return;
      // The lock covers both steps, and the connection is listed before its thread starts. An
      // answer that finishes at once therefore waits for the lock and finds its entry.
      std::lock_guard lock(m_mutex);
      m_open.push_back(connection);
      m_answers.emplace_back([this, connection] { Answer(connection); });
    }
  }

  // Reads one request, records it and sends the body from the place asked for, then closes. The
  // headers announce the close, so there is one request per connection.
  void Answer(int connection) {
    {
      std::string request;
      char buffer[1024];
      // Headers end with an empty line and may arrive in pieces, so the text is collected until
      // that line is there. If the peer closes early, what has come is used as it is.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
      }
      {
        // Recorded before the answer goes out, so a client that has its data can rely on the
        // request being in the list.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
      }
      size_t from = 0;
      const size_t range = request.find("Range: bytes=");
      // "Range: bytes=" has 13 characters, and the number behind it ends at the dash: "bytes=500-"
      // gives 500. An end position in the range is not used, and a start past the end is held to
      // the body's size.
      if (range != std::string::npos) from = std::min<size_t>(std::stoull(request.substr(range + 13)), m_body.size());
      std::string head = range == std::string::npos ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 206 Partial Content\r\n";
      if (range != std::string::npos)
        head += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(m_body.size() - 1) + "/" +
                std::to_string(m_body.size()) + "\r\n";
      // The length is that of the rest. For a body of 1000 bytes read from 400, the range line
      // says 400-999/1000 and the length is 600.
      head += "Content-Type: video/x-matroska\r\nAccept-Ranges: bytes\r\nConnection: close\r\nContent-Length: " +
              std::to_string(m_body.size() - from) + "\r\n\r\n";
      const std::string reply = head + m_body.substr(from);
      for (size_t sent = 0; sent < reply.size();) {
        // May take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a reader that has
        // gone away into an error return; otherwise SIGPIPE would end the test process.
        const ssize_t n = send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
    }
    // Removing and closing happen under one lock. The destructor shuts down what is in the list,
    // so it must not meet a descriptor already closed, whose number may belong to something else
    // by then.
    std::lock_guard lock(m_mutex);
    m_open.erase(std::find(m_open.begin(), m_open.end(), connection));
    close(connection);
  }

  std::string m_body;
  int m_listener = -1;
  int m_port = 0;
  std::thread m_thread;
  std::mutex m_mutex;  // guards the lists below
  std::vector<std::string> m_requests;
  std::vector<int> m_open;
  std::vector<std::thread> m_answers;
};

TEST(LavSplitterSource, UrlsAreFetchedWithTheGivenUserAgentAndReferrer) {
  // The server sends the file from memory, so it is read whole and as binary.
  std::ifstream in(MakeMkv(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  struct Case {
    const wchar_t* userAgent;
    const wchar_t* referrer;
    const char* agentLine;     // expected in every request
    const char* referrerLine;  // expected in every request, or null: no Referer header at all
  } cases[] = {
      {L"QMV-Test-Agent/2.5", L"http://referrer.invalid/page", "\r\nUser-Agent: QMV-Test-Agent/2.5\r\n",
       "\r\nReferer: http://referrer.invalid/page\r\n"},
      {nullptr, nullptr, "\r\nUser-Agent: ", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.agentLine);
    LoopbackHttpServer server(bytes);
    ASSERT_NE(0, server.Port());
    auto source = CreateFromLibrary("LAVSplitter.ax", CLSID_LAVSplitterSource);
    CComQIPtr<ILAVSplitterURLSource> url(source);
    ASSERT_TRUE(url);
    const std::wstring address = L"http://127.0.0.1:" + std::to_wstring(server.Port()) + L"/movie.mkv";
    // The port differs for each server, so the address is put together at run time. The call has
    // to return with the streams already read.
    ASSERT_EQ(S_OK, url->LoadURL(address.c_str(), c.userAgent, c.referrer));
    Graph g;
    EXPECT_NE(nullptr, g.Pin(source, PINDIR_OUTPUT)) << "the streams were read over HTTP";
    const auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    // Reading a file over HTTP can take several requests, for instance after a seek, and each one
    // has to carry the headers and not just the first.
    for (const std::string& request : requests) {
      EXPECT_EQ(0u, request.find("GET /movie.mkv HTTP/1.1\r\n")) << request;
      // Without a given agent the expected text stops after the header's name: some agent must be
      // sent, and which one is left open.
      EXPECT_NE(std::string::npos, request.find(c.agentLine)) << request;
      if (c.referrerLine)
        EXPECT_NE(std::string::npos, request.find(c.referrerLine)) << request;
      else
        EXPECT_EQ(std::string::npos, request.find("\r\nReferer:")) << request;
    }
  }
}

TEST(LavSplitterSource, BadInputFailsCleanly) {
  const auto dir = qmv::testing::MakeTestDir("bad");
  WriteText(dir / "empty.mkv", "");
  std::string garbage(65536, '\0');
  // Bytes that look random but come from a fixed formula, so each run tests the same file.
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 2654435761u) >> 13);
  WriteText(dir / "garbage.bin", garbage);
  auto source = CreateFromLibrary("LAVSplitter.ax", CLSID_LAVSplitterSource);
  // One filter takes all the bad files in turn, so a failed load must leave it ready for the next.
  CComQIPtr<IFileSourceFilter> load(source);
  EXPECT_TRUE(FAILED(load->Load(Wide(dir / "empty.mkv").c_str(), nullptr)));
  EXPECT_TRUE(FAILED(load->Load(Wide(dir / "garbage.bin").c_str(), nullptr)));
  // A header with no sound or picture after it is an empty file too.
  for (const char* header : {"header.mp4", "header.wav"}) {
    // A length of zero makes ffmpeg write the container's header with no packets behind it.
    const auto file = Make(header, "-f lavfi -i sine=d=1 -t 0");
    ASSERT_TRUE(std::filesystem::exists(file)) << header;
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, load->Load(Wide(file).c_str(), nullptr)) << header;
  }
  // A missing file has its own error and is not reported as a bad format.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), load->Load(Wide(dir / "missing.mkv").c_str(), nullptr));
  EXPECT_TRUE(FAILED(load->Load(L"http://127.0.0.1:9/missing.mkv", nullptr)));
  // After the failed loads the filter must have no output pins left over.
  Graph g;
  IPin* none = g.Pin(source, PINDIR_OUTPUT);
  EXPECT_EQ(nullptr, none);

  // A file cut short opens and plays up to where it breaks.
  const auto whole = MakeMkv();
  std::ifstream in(whole, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The first third of the file, so the cluster data breaks off at an arbitrary byte.
  WriteText(dir / "cut.mkv", bytes.substr(0, bytes.size() / 3));
  HRESULT hr = E_FAIL;
  auto cut = LoadSource(dir / "cut.mkv", &hr);
  // If the shortened file opens, playing it has to come to a regular end with fewer video bytes
  // than the whole file has.
  if (SUCCEEDED(hr)) {
    Graph g2;
    ASSERT_EQ(S_OK, g2.builder->AddFilter(cut, L"source"));
    const Played played = PlayPins(cut, g2);
    EXPECT_TRUE(played.completed);
    EXPECT_LT(played.video.size(), CopiedPackets(whole, "0:v").size());
  }
}

TEST(LavSplitterSource, RefusesAFormatSwitchedOff) {
  const auto mkv = MakeMkv();
  const auto mp4 = Make("v.mp4", "-f lavfi -i testsrc2=size=160x120:rate=10:duration=2 -c:v libx264 -preset ultrafast");
  auto source = CreateFromLibrary("LAVSplitter.ax", CLSID_LAVSplitterSource);
  CComQIPtr<ILAVFSettings> settings(source);
  ASSERT_TRUE(settings);
  LPSTR* formats = nullptr;
  UINT count = 0;
  // The array and each string in it are allocated for the caller. The strings are freed in the
  // loop, the array after it.
  ASSERT_EQ(S_OK, settings->GetFormats(&formats, &count));
  std::vector<std::string> names;
  for (UINT i = 0; i < count; ++i) {
    names.emplace_back(formats[i]);
    CoTaskMemFree(formats[i]);
  }
  CoTaskMemFree(formats);
  // These names have to be among the formats; the list may hold more.
  for (const char* expected : {"matroska", "mp4", "avi", "mpegts", "flac", "mp3", "ogg", "ac3", "dts", "wav", "srt"})
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), expected)) << expected;

  EXPECT_TRUE(settings->IsFormatEnabled("matroska"));
  ASSERT_EQ(S_OK, settings->SetFormatEnabled("matroska", FALSE));
  EXPECT_FALSE(settings->IsFormatEnabled("matroska"));
  // A name that is not in the list is refused and not stored as a new setting.
  EXPECT_EQ(E_FAIL, settings->SetFormatEnabled("no-such-format", TRUE));
  CComQIPtr<IFileSourceFilter> load(source);
  // The file itself is good: the refusal comes from the setting alone. The same filter then opens
  // the mp4 file, whose format is still on.
  EXPECT_EQ(VFW_E_UNSUPPORTED_STREAM, load->Load(Wide(mkv).c_str(), nullptr));
  EXPECT_EQ(S_OK, load->Load(Wide(mp4).c_str(), nullptr));
}

TEST(LavSplitterSettings, EveryOperationRoundTrips) {
  auto source = CreateFromLibrary("LAVSplitter.ax", CLSID_LAVSplitter);
  CComQIPtr<ILAVFSettings> s(source);
  ASSERT_TRUE(s);
  ASSERT_EQ(S_OK, s->SetRuntimeConfig(TRUE));
  // Member function pointers let one loop check each pair of setter and getter. A new setting of
  // this kind needs just a row in the table.
  struct Flag {
    HRESULT (STDMETHODCALLTYPE ILAVFSettings::*set)(BOOL);
    BOOL (STDMETHODCALLTYPE ILAVFSettings::*get)();
  };
  const Flag flags[] = {
      {&ILAVFSettings::SetTrayIcon, &ILAVFSettings::GetTrayIcon},
      {&ILAVFSettings::SetPGSForcedStream, &ILAVFSettings::GetPGSForcedStream},
      {&ILAVFSettings::SetPGSOnlyForced, &ILAVFSettings::GetPGSOnlyForced},
      {&ILAVFSettings::SetSubstreamsEnabled, &ILAVFSettings::GetSubstreamsEnabled},
      {&ILAVFSettings::SetLoadMatroskaExternalSegments, &ILAVFSettings::GetLoadMatroskaExternalSegments},
      {&ILAVFSettings::SetStreamSwitchReselectSubtitles, &ILAVFSettings::GetStreamSwitchReselectSubtitles},
      {&ILAVFSettings::SetStreamSwitchRemoveAudio, &ILAVFSettings::GetStreamSwitchRemoveAudio},
      {&ILAVFSettings::SetPreferHighQualityAudioStreams, &ILAVFSettings::GetPreferHighQualityAudioStreams},
      {&ILAVFSettings::SetUseAudioForHearingVisuallyImpaired, &ILAVFSettings::GetUseAudioForHearingVisuallyImpaired},
  };
  for (const auto& f : flags)
    for (BOOL v : {TRUE, FALSE, TRUE}) {
      // With the values TRUE, FALSE, TRUE the setting is changed in both directions whatever it
      // was at the start. The raw pointer `s.p` is needed because the smart pointer has no ->*
      // operator.
      ASSERT_EQ(S_OK, (s.p->*f.set)(v));
      EXPECT_EQ(v, (s.p->*f.get)());
    }
  struct Text {
    HRESULT (STDMETHODCALLTYPE ILAVFSettings::*set)(LPCWSTR);
    HRESULT (STDMETHODCALLTYPE ILAVFSettings::*get)(LPWSTR*);
  };
  const Text texts[] = {
      {&ILAVFSettings::SetPreferredLanguages, &ILAVFSettings::GetPreferredLanguages},
      {&ILAVFSettings::SetPreferredSubtitleLanguages, &ILAVFSettings::GetPreferredSubtitleLanguages},
      {&ILAVFSettings::SetAdvancedSubtitleConfig, &ILAVFSettings::GetAdvancedSubtitleConfig},
  };
  // The getters hand out a string that the caller frees.
  for (const auto& t : texts) {
    ASSERT_EQ(S_OK, (s.p->*t.set)(L"jpn,eng"));
    LPWSTR out = nullptr;
    ASSERT_EQ(S_OK, (s.p->*t.get)(&out));
    EXPECT_STREQ(L"jpn,eng", out);
    CoTaskMemFree(out);
  }
  ASSERT_EQ(S_OK, s->SetSubtitleMode(LAVSubtitleMode_Advanced));
  EXPECT_EQ(LAVSubtitleMode_Advanced, s->GetSubtitleMode());
  // A value outside the enumeration is refused, and the mode set before stays in force.
  EXPECT_EQ(E_INVALIDARG, s->SetSubtitleMode(static_cast<LAVSubtitleMode>(7)));
  EXPECT_EQ(LAVSubtitleMode_Advanced, s->GetSubtitleMode());
  ASSERT_EQ(S_OK, s->SetVC1TimestampMode(1));
  EXPECT_EQ(1, s->GetVC1TimestampMode());
  ASSERT_EQ(S_OK, s->SetMaxQueueMemSize(20));
  EXPECT_EQ(20u, s->GetMaxQueueMemSize());
  ASSERT_EQ(S_OK, s->SetMaxQueueSize(50));
  EXPECT_EQ(50u, s->GetMaxQueueSize());
  // A queue for no packets is refused.
  EXPECT_EQ(E_INVALIDARG, s->SetMaxQueueSize(0));
  ASSERT_EQ(S_OK, s->SetNetworkStreamAnalysisDuration(2500));
  EXPECT_EQ(2500u, s->GetNetworkStreamAnalysisDuration());
  CComQIPtr<ILAVSplitterHostCallback> host(source);
  EXPECT_TRUE(host);
}

TEST(LavSplitterSource, PrefersTheConfiguredAudioLanguage) {
  const auto file = MakeMkv();
  auto source = CreateFromLibrary("LAVSplitter.ax", CLSID_LAVSplitterSource);
  CComQIPtr<ILAVFSettings> settings(source);
  // Set before the load, because the streams are chosen when the file is opened.
  ASSERT_EQ(S_OK, settings->SetPreferredLanguages(L"jpn,eng"));
  ASSERT_EQ(S_OK, settings->SetSubtitleMode(LAVSubtitleMode_NoSubs));
  CComQIPtr<IFileSourceFilter> load(source);
  ASSERT_EQ(S_OK, load->Load(Wide(file).c_str(), nullptr));
  const auto entries = Entries(source);
  ASSERT_EQ(5u, entries.size());
  // Without the setting the first sound track is chosen. Here the second wins because "jpn" comes
  // first in the list, and the NoSubs mode leaves both subtitle entries off.
  EXPECT_EQ(0u, entries[1].flags);
  EXPECT_NE(0u, entries[2].flags);
  EXPECT_EQ(0u, entries[3].flags);
  EXPECT_EQ(0u, entries[4].flags);
}

// The advanced subtitle rules choose by the sound's language: the first
// rule for it that finds a subtitle of its language and flags wins ("off"
// none, nothing matching none). The file's sound is English and Japanese,
// its subtitles English (the default) and German.
TEST(LavSplitterSource, AdvancedSubtitleRulesChooseByTheSoundsLanguage) {
  const auto file = MakeMkv();
  // The language preferred for the sound, the rules, and the subtitle they must lead to.
  struct Case {
    const wchar_t* audio;
    const wchar_t* rules;
    int subtitle;  // the entry chosen: 3 English, 4 German, -1 none
  };
  // A rule pairs the sound's language with a subtitle's, and * fits any. For Japanese sound
  // "eng:off *:*" passes over its first rule and takes the first subtitle, entry 3. "*:fre *:ger"
  // finds no French and goes on to German, entry 4. After the bar, d picks the default track, n
  // the other one, and f finds nothing in this file. Empty rules choose nothing.
  const Case cases[] = {
      {L"eng", L"jpn:ger eng:eng", 3}, {L"jpn", L"jpn:ger eng:eng", 4}, {L"eng", L"eng:off *:*", -1},
      {L"jpn", L"eng:off *:*", 3},     {L"eng", L"*:fre *:ger", 4},      {L"eng", L"*:*|f", -1},
      {L"eng", L"*:*|n", 4},           {L"eng", L"*:*|d", 3},            {L"eng", L"", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.audio << " / " << c.rules);
    // A new filter for each case, so no choice or setting is carried over.
    auto source = CreateFromLibrary("LAVSplitter.ax", CLSID_LAVSplitterSource);
    CComQIPtr<ILAVFSettings> settings(source);
    ASSERT_EQ(S_OK, settings->SetPreferredLanguages(c.audio));
    ASSERT_EQ(S_OK, settings->SetSubtitleMode(LAVSubtitleMode_Advanced));
    ASSERT_EQ(S_OK, settings->SetAdvancedSubtitleConfig(c.rules));
    CComQIPtr<IFileSourceFilter> load(source);
    ASSERT_EQ(S_OK, load->Load(Wide(file).c_str(), nullptr));
    const auto entries = Entries(source);
    ASSERT_EQ(5u, entries.size());
    // Both entries are compared, so a case with -1 demands that both are off.
    EXPECT_EQ(c.subtitle == 3, entries[3].flags != 0);
    EXPECT_EQ(c.subtitle == 4, entries[4].flags != 0);
  }
}

// Switching the sound chooses the subtitle again for it when the settings
// ask, and leaves it otherwise.
TEST(LavSplitterSource, ASwitchOfTheSoundChoosesTheSubtitleAgainWhenAsked) {
  const auto file = MakeMkv();
  for (BOOL reselect : {TRUE, FALSE}) {
    SCOPED_TRACE(reselect);
    auto source = CreateFromLibrary("LAVSplitter.ax", CLSID_LAVSplitterSource);
    CComQIPtr<ILAVFSettings> settings(source);
    ASSERT_EQ(S_OK, settings->SetPreferredLanguages(L"eng"));
    ASSERT_EQ(S_OK, settings->SetSubtitleMode(LAVSubtitleMode_Advanced));
    ASSERT_EQ(S_OK, settings->SetAdvancedSubtitleConfig(L"jpn:ger eng:eng"));
    ASSERT_EQ(S_OK, settings->SetStreamSwitchReselectSubtitles(reselect));
    CComQIPtr<IFileSourceFilter> load(source);
    ASSERT_EQ(S_OK, load->Load(Wide(file).c_str(), nullptr));
    // The starting point: English sound has led to the English subtitle, entry 3.
    ASSERT_NE(0u, Entries(source)[3].flags);
    CComQIPtr<IAMStreamSelect> select(source);
    // Changes to the Japanese sound, for which the rules name German. With reselection on, entry 4
    // takes over; with it off, entry 3 stays.
    ASSERT_EQ(S_OK, select->Enable(2, AMSTREAMSELECTENABLE_ENABLE));
    const auto entries = Entries(source);
    EXPECT_NE(0u, entries[2].flags);
    EXPECT_EQ(!reselect, entries[3].flags != 0);
    EXPECT_EQ(reselect != FALSE, entries[4].flags != 0);
  }
}

// Blu-ray (PGS) subtitles with only the forced captions when the settings
// ask, or through the "Forced Subtitles" choice the settings offer beside
// the streams: each display set's composition keeps the objects marked
// forced, so the others clear the screen instead of showing; otherwise the
// packets are the file's own. Three display sets of two objects: none
// forced, one of two forced (cropped), both forced; the last starts at the
// file's end (a subtitle file's length is its last packet's start), and
// still goes out.
TEST(LavSplitterSource, PgsSubtitlesCarryOnlyTheForcedCaptionsWhenAskedOrChosen) {
  const auto dir = qmv::testing::MakeTestDir("pgs");
  std::string sup;
  // Appends one segment in the form of a .sup file: the mark "PG", a 32-bit time, four zero bytes,
  // the type, a 16-bit size and the payload. Numbers are written high byte first.
  auto segment = [&](std::uint32_t pts, std::uint8_t type, const std::string& payload) {
    sup += "PG";
    for (int shift : {24, 16, 8, 0}) sup += static_cast<char>(pts >> shift);
    sup += std::string(4, '\0');
    sup += static_cast<char>(type);
    sup += static_cast<char>(payload.size() >> 8);
    sup += static_cast<char>(payload.size());
    sup += payload;
  };
  // Builds a composition: eleven bytes, the last of which is the object count, then eight bytes
  // per object with the flags in the fourth. An object whose flags have 0x80 set is followed by
  // eight bytes of cropping.
  auto composition = [](int number, std::initializer_list<std::uint8_t> flags) {
    std::string p = {'\x07', '\x80', '\x04', '\x38', '\x10', '\0', static_cast<char>(number), '\x80', '\0', '\0',
                     static_cast<char>(flags.size())};
    int id = 0;
    for (std::uint8_t f : flags) {
      p += {'\0', static_cast<char>(id++), '\0', static_cast<char>(f), '\0', '\x64', '\0', '\x64'};
      // The length is given because the text contains zero bytes, at which a plain string
      // constructor would stop.
      if (f & 0x80) p += std::string("\0\0\0\0\0\x10\0\x10", 8);  // the crop
    }
    return p;
  };
  // Flags of the two objects in each set: 0x40 marks a forced one and 0x80 a cropped one, so 0xC0
  // is both.
  const std::vector<std::vector<std::uint8_t>> flags = {{0x00, 0x00}, {0x00, 0xC0}, {0x40, 0x40}};
  for (int i = 0; i < 3; ++i) {
    // Times run at 90000 ticks a second, so the sets are at 1, 2 and 3 seconds. Each set is a
    // composition (0x16) closed by an empty end segment (0x80).
    segment(90000 * (i + 1), 0x16,
            composition(i, {flags[static_cast<std::size_t>(i)][0], flags[static_cast<std::size_t>(i)][1]}));
    segment(90000 * (i + 1), 0x80, "");
  }
  std::ofstream(dir / "t.sup", std::ios::binary) << sup;
  const auto file = Make("pgs.mkv", "-f sup -i " + Quote(dir / "t.sup") + " -map 0 -c copy");
  const auto own = Capture("ffmpeg -nostdin -loglevel quiet -i " + Quote(file) + " -map 0 -c copy -f data -");
  ASSERT_FALSE(own.empty());
  struct Case {
    BOOL onlyForcedSetting, forcedChoiceOffered;
    int entry;  // chosen: 0 the stream, 1 the "Forced Subtitles" choice
  };
  // The plain stream, the setting, the extra choice taken, and the extra choice offered but not
  // taken. The last one shows that the offer alone changes nothing in the plain stream.
  for (const Case& c : {Case{FALSE, FALSE, 0}, Case{TRUE, FALSE, 0}, Case{FALSE, TRUE, 1}, Case{FALSE, TRUE, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.onlyForcedSetting << c.forcedChoiceOffered << c.entry);
    const bool onlyForced = c.onlyForcedSetting || c.entry == 1;
    auto source = CreateFromLibrary("LAVSplitter.ax", CLSID_LAVSplitterSource);
    CComQIPtr<ILAVFSettings> settings(source);
    ASSERT_EQ(S_OK, settings->SetPGSOnlyForced(c.onlyForcedSetting));
    ASSERT_EQ(S_OK, settings->SetPGSForcedStream(c.forcedChoiceOffered));
    CComQIPtr<IFileSourceFilter> load(source);
    ASSERT_EQ(S_OK, load->Load(Wide(file).c_str(), nullptr));
    CComQIPtr<IAMStreamSelect> select(source);
    // Selected explicitly, so the case does not depend on which entry is on by default.
    ASSERT_EQ(S_OK, select->Enable(c.entry, AMSTREAMSELECTENABLE_ENABLE));
    auto entries = Entries(source);
    // The extra choice adds one entry to the file's single stream, in the same group as the
    // subtitles.
    ASSERT_EQ(c.forcedChoiceOffered ? 2u : 1u, entries.size());
    EXPECT_EQ(c.entry == 0, entries[0].flags != 0);
    if (c.forcedChoiceOffered) {
      EXPECT_EQ(c.entry == 1, entries[1].flags != 0);
      EXPECT_EQ(L"Forced Subtitles (auto)", entries[1].name);
      EXPECT_EQ(2u, entries[1].group);
    }
    Graph g;
    ASSERT_EQ(S_OK, g.builder->AddFilter(source, L"source"));
    CComPtr<IBaseFilter> holder;
    RecordingSink* sink = MakeSink(holder, MEDIATYPE_Subtitle);
    ASSERT_EQ(S_OK, g.builder->AddFilter(holder, L"sink"));
    ASSERT_EQ(S_OK, g.builder->ConnectDirect(g.PinNamed(source, L"Subtitle"), sink->In(), nullptr));
    ASSERT_TRUE(g.RunToCompletion());
    g.control->Stop();
    const auto samples = sink->Samples();
    // One sample for each display set, including the first, in which no object is forced: it still
    // has to go out, to clear the screen.
    ASSERT_EQ(3u, samples.size());
    // The third set was written at 3 s and the first at 1 s; counted from the first, it starts at
    // 2 s.
    EXPECT_EQ(20000000, samples[2].start);
    if (!onlyForced) {
      EXPECT_TRUE(own == sink->AllBytes());
      continue;
    }
    // What each composition kept: its object count and each object's flags.
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const auto& d = samples[i].data;
      // Three bytes of type and size and the eleven fixed bytes of the composition are there even
      // when no object was kept.
      ASSERT_GE(d.size(), 14u);
      ASSERT_EQ(0x16, d[0]);
      std::vector<std::uint8_t> kept;
      std::size_t at = 3 + 11;
      // Walks the objects by the count in the packet, with the bound on the data's size keeping a
      // wrong count from reading past the end. An object takes 16 bytes with its cropping and 8
      // without.
      for (int n = 0; n < d[3 + 10] && at + 8 <= d.size(); ++n) {
        kept.push_back(d[at + 3]);
        at += (d[at + 3] & 0x80) ? 16 : 8;
      }
      std::vector<std::uint8_t> forced;
      // Expected are the forced objects alone, in their order and with their flags unchanged:
      // none, then {0xC0}, then {0x40, 0x40}.
      for (std::uint8_t f : flags[i])
        if (f & 0x40) forced.push_back(f);
      EXPECT_EQ(forced, kept);
      // The size field must shrink with the objects. In the second set one cropped object stays,
      // so the size is 11 + 16 = 27, and `at` stands at 30.
      EXPECT_EQ(std::size_t{d[1]} << 8 | d[2], at - 3);  // the segment's size follows
      // The end segment stays.
      ASSERT_EQ(at + 3, d.size());
      EXPECT_EQ(0x80, d[at]);
    }
  }
}

TEST(LavLibraries, RegisterAndCarryAVersionThePlayerAccepts) {
  const std::wstring path = LibraryPath("LAVSplitter.ax");
  HMODULE module = LoadLibraryW(path.c_str());
  ASSERT_TRUE(module);
  auto reg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(module, "DllRegisterServer"));
  ASSERT_TRUE(reg);
  // Writes the library's registry entries, which the query below reads back.
  ASSERT_EQ(S_OK, reg());
  WCHAR value[1024] = {};
  // In bytes and not characters, as the registry call expects.
  DWORD size = sizeof(value);
  ASSERT_EQ(ERROR_SUCCESS,
            RegGetValueW(HKEY_CLASSES_ROOT, L"CLSID\\{B98D13E7-55DB-4385-A33D-09FD1BA26338}\\InprocServer32", nullptr,
                         RRF_RT_REG_SZ, nullptr, value, &size));
  EXPECT_NE(std::wstring::npos, std::wstring(value).find(L"LAVSplitter.ax"));

  DWORD handle = 0;
  // Asked first for the size of the buffer; zero would mean that the library has no version data.
  const DWORD infoSize = GetFileVersionInfoSizeW(path.c_str(), &handle);
  ASSERT_GT(infoSize, 0u);
  std::vector<BYTE> info(infoSize);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, infoSize, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  // The backslash names the fixed part of the version data. The pointer received points into
  // `info`, so that buffer must stay alive while it is used.
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  // Four 16-bit parts joined into one number, so that versions compare as integers.
  const std::uint64_t version = static_cast<std::uint64_t>(fixed->dwFileVersionMS) << 32 | fixed->dwFileVersionLS;
  // The upper half of the bound is 0x4C, which is 0.76, and the lower half is at its largest. The
  // version must therefore be 0.77 or later.
  EXPECT_GT(version, 0x0000004CFFFFFFFFull);
}

}  // namespace
}  // namespace qmv::lav::test
