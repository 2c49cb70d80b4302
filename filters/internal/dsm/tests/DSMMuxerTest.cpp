/*
 * Tests the DSM muxer in two ways: by playing its output back and by reading its output byte by
 * byte. The round trip builds a source file, sends it through DSM source, muxer and File Writer,
 * then plays both files through the same source and sinks, so that the recorded samples can be
 * compared one to one. The second test needs no DSM reader: scripted samples go in, a stream sink
 * collects what comes out, and a small packet walker splits it. Payload bytes depend on stream and
 * index, so a swapped, lost or damaged sample shows up in either test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "filters/internal/dsm/DSMMuxer.h"
#include "filters/internal/dsm/DSMSplitter.h"
#include "filters/internal/dsm/tests/DsmTestWriter.h"
#include "filters/internal/testing/MemoryStream.h"
#include "filters/internal/testing/SampleSink.h"
#include "filters/internal/testing/ScriptSource.h"
#include "platform/dshow/uuids.h"
#include "platform/threads/synchapi.h"

namespace {

namespace fs = std::filesystem;
using dsmtest::File;
using qmvtest::CSampleSinkFilter;
using qmvtest::RecordedSample;
using qmvtest::TestGraph;

constexpr GUID kMuxedSubtypeA = {0x000000FF, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kMuxedSubtypeV = {0x31435641, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Byte k is stream * 31 + i + k, cut to eight bits. Frame(1, 2, n) therefore starts with 33, and
// Frame(0, i, n) starts with i itself, which the byte-level test uses to tell which sample a
// packet holds.
std::vector<BYTE> Frame(int stream, int i, size_t size) {
  std::vector<BYTE> data(size);
  for (size_t k = 0; k < size; ++k) data[k] = static_cast<BYTE>(stream * 31 + i + k);
  return data;
}

// The stream closes, and so writes out its buffer, when the function returns; the file is complete
// before a caller opens it.
fs::path Write(const File& f, const char* name) {
  fs::path path = fs::temp_directory_path() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
  return path;
}

// The source of the round trip: two streams, properties, chapters and
// resources, in a DSM file made by the tests' own writer.
File SourceFile() {
  File f;
  f << dsmtest::FileInfo({{"TITL", "Round trip"}, {"AUTH", "Tests"}});
  f << dsmtest::MediaType(0, MEDIATYPE_Video, kMuxedSubtypeV, FORMAT_None, {}, false, true, 0);
  f << dsmtest::StreamInfo(0, {{"NAME", "Picture"}, {"LANG", "fre"}});
  f << dsmtest::MediaType(1, MEDIATYPE_Audio, kMuxedSubtypeA, FORMAT_WaveFormatEx,
                          {0xFF, 0, 2, 0, 0x44, 0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  f << dsmtest::Chapters({{0, "Start"}, {20000000, "Middle"}});
  f << dsmtest::Resource("font.ttf", "a font", "application/x-truetype-font", Frame(9, 0, 700));
  f << dsmtest::Resource("cover.jpg", "cover", "image/jpeg", Frame(8, 0, 300));
  // The streams alternate at 400000 units of 100 ns, which is 40 ms. Every tenth video sample is a
  // sync point, while all the audio samples are, so the comparison of syncPoint sees both values.
  // Video payloads grow from 300 to 419 bytes, so no two of them have the same length.
  for (int i = 0; i < 120; ++i) {
    REFERENCE_TIME t = i * 400000LL;
    f << dsmtest::Sample(0, i % 10 == 0, true, t, 400000, Frame(0, i, 300 + i));
    f << dsmtest::Sample(1, true, true, t, 400000, Frame(1, i, 200));
  }
  // The index of the source file is left empty. The key frames found in the remuxed file at the
  // end of the test can therefore not be a copy of it; the muxer has to collect them itself.
  f << dsmtest::SyncPoints({});
  return f;
}

// What one playback leaves behind: the recorded samples in the order of the output pins, and the
// source filter, kept so that a test can still ask it for properties, chapters and resources after
// the graph is gone.
struct Played {
  std::vector<std::vector<RecordedSample>> streams;
  CComPtr<IBaseFilter> source;
};

// Plays a DSM file through the DSM source into recording sinks.
Played Play(const fs::path& path) {
  Played played;
  TestGraph g;
  HRESULT hr = S_OK;
  auto* source = new CDSMSourceFilter(nullptr, &hr);
  played.source = static_cast<IBaseFilter*>(source);
  CComQIPtr<IFileSourceFilter> fs(played.source);
  // A file that does not load gives an empty stream list, which the caller's check for two streams
  // reports. The ASSERT macros can't be used here because they need a function that returns void.
  if (FAILED(fs->Load(path.wstring().c_str(), nullptr))) return played;
  g.graph->AddFilter(source, L"source");
  std::vector<CComPtr<IBaseFilter>> sinks;
  for (int i = 0; i < source->GetPinCount(); ++i) {
    auto* sink = new CSampleSinkFilter;
    sinks.emplace_back(sink);
    CStringW name;
    name.Format(L"sink %d", i);
    g.graph->AddFilter(sink, name);
    g.graph->ConnectDirect(source->GetPin(i), sink->Pin(), nullptr);
  }
  g.control->Run();
  // All the sinks receive at the same time while the graph runs, so waiting for them one after
  // another works whichever stream ends first.
  for (auto& s : sinks) {
    auto* sink = static_cast<CSampleSinkFilter*>(s.p);
    sink->WaitForEndOfStream();
    played.streams.push_back(sink->Samples());
  }
  g.control->Stop();
  // The source outlives this function through played.source, but the graph does not, so the filter
  // is taken out of the graph before g goes.
  g.graph->RemoveFilter(source);
  return played;
}

// Remuxes a DSM file: DSM source -> DSM muxer -> File Writer.
void Remux(const fs::path& in, const fs::path& out) {
  TestGraph g;
  HRESULT hr = S_OK;
  auto* source = new CDSMSourceFilter(nullptr, &hr);
  CComPtr<IBaseFilter> sourceRef(static_cast<IBaseFilter*>(source));
  CComQIPtr<IFileSourceFilter> fs(sourceRef);
  ASSERT_EQ(S_OK, fs->Load(in.wstring().c_str(), nullptr));
  auto* muxer = new CDSMMuxerFilter(nullptr, &hr);
  CComPtr<IBaseFilter> muxerRef(static_cast<IBaseFilter*>(muxer));
  // File-level properties are the muxer's own (a program sets them, as the
  // capture does); the streams' come from upstream at connection.
  CComQIPtr<IDSMPropertyBag> sourceProps(sourceRef), muxerProps(muxerRef);
  // Copies the properties one at a time, by index for the name and then by name for the value.
  // This happens before the graph runs because FileInfo, which carries them, is the first packet
  // the muxer writes.
  ULONG count = 0;
  sourceProps->CountProperties(&count);
  for (ULONG i = 0; i < count; ++i) {
    PROPBAG2 info{};
    ULONG got = 0;
    if (FAILED(sourceProps->GetPropertyInfo(i, 1, &info, &got)) || got == 0) continue;
    CComBSTR value;
    if (SUCCEEDED(sourceProps->GetPropertyText(info.pstrName, &value))) muxerProps->SetPropertyText(info.pstrName, value);
    // The name was allocated for the caller, and it is the key for both calls above, so it is
    // freed only after them.
    CoTaskMemFree(info.pstrName);
  }
  CComPtr<IBaseFilter> writer;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer)));
  CComQIPtr<IFileSinkFilter> sink(writer);
  ASSERT_EQ(S_OK, sink->SetFileName(out.wstring().c_str(), nullptr));
  ASSERT_EQ(S_OK, g.graph->AddFilter(source, L"source"));
  ASSERT_EQ(S_OK, g.graph->AddFilter(muxer, L"muxer"));
  ASSERT_EQ(S_OK, g.graph->AddFilter(writer, L"writer"));
  // Output i goes to muxer pin i, which keeps the streams in the same order in both files; the
  // test compares stream s with stream s. Each muxer pin is asked for only after the one before it
  // has been connected.
  int outputs = source->GetPinCount();
  for (int i = 0; i < outputs; ++i)
    ASSERT_EQ(S_OK, g.graph->ConnectDirect(source->GetPin(i), muxer->GetPin(i), nullptr));
  CComPtr<IPin> mainOut;
  ASSERT_EQ(S_OK, muxer->FindPin(L"Output", &mainOut));
  ASSERT_EQ(S_OK, g.graph->ConnectDirect(mainOut, qmvtest::FindPin(writer, PINDIR_INPUT), nullptr));
  ASSERT_EQ(S_OK, g.control->Run());
  // The writer signals completion once the end of the stream has reached it. A stop before that
  // would cut the output short, and the caller reads the file as soon as this function returns.
  ASSERT_TRUE(g.WaitForEvent(EC_COMPLETE));
  g.control->Stop();
}

TEST(DSMMuxer, ARoundTripKeepsSamplesPropertiesChaptersAndResources) {
  fs::path in = Write(SourceFile(), "source.dsm");
  fs::path out = fs::temp_directory_path() / "remuxed.dsm";
  Remux(in, out);

  Played before = Play(in);
  Played after = Play(out);
  // The loops below index both results by the same s and i, so the stream counts, and then the
  // sample counts, must match before anything is read.
  ASSERT_EQ(2u, before.streams.size());
  ASSERT_EQ(2u, after.streams.size());
  for (size_t s = 0; s < 2; ++s) {
    ASSERT_EQ(before.streams[s].size(), after.streams[s].size()) << s;
    for (size_t i = 0; i < before.streams[s].size(); ++i) {
      const RecordedSample& a = before.streams[s][i];
      const RecordedSample& b = after.streams[s][i];
      EXPECT_EQ(a.data, b.data) << s << "/" << i;
      EXPECT_EQ(a.start, b.start) << s << "/" << i;
      EXPECT_EQ(a.stop, b.stop) << s << "/" << i;
      EXPECT_EQ(a.syncPoint, b.syncPoint) << s << "/" << i;
    }
  }

  CComQIPtr<IDSMPropertyBag> props(after.source);
  // TITL and AUTH come from the source file by way of the copy in Remux. MUXR and DATE are not in
  // the source file, so finding them shows that the muxer adds its own.
  for (const wchar_t* key : {L"TITL", L"AUTH", L"MUXR", L"DATE"}) {
    CComBSTR value;
    EXPECT_EQ(S_OK, props->GetPropertyText(key, &value)) << key;
  }
  CComBSTR title, muxr;
  props->GetPropertyText(L"TITL", &title);
  EXPECT_STREQ(L"Round trip", title);
  props->GetPropertyText(L"MUXR", &muxr);
  // A position of 0 means the value begins with this text; what follows the bracket is left open.
  EXPECT_EQ(0, std::wstring(muxr).find(L"DSM Muxer ("));

  auto* source = static_cast<CDSMSplitterFilter*>(static_cast<CBaseFilter*>(after.source.p));
  // The stream's NAME was never set on the muxer by the test, so it can only have travelled from
  // the source's pin when the pins were connected.
  CComQIPtr<IDSMPropertyBag> pinProps(static_cast<IPin*>(source->GetPin(0)));
  CComBSTR name;
  ASSERT_EQ(S_OK, pinProps->GetPropertyText(L"NAME", &name));
  EXPECT_STREQ(L"Picture", name);

  CComQIPtr<IDSMChapterBag> chapters(after.source);
  ASSERT_EQ(2u, chapters->GetChapterCount());
  REFERENCE_TIME rt = 0;
  CComBSTR chapterName;
  chapters->GetChapter(1, &rt, &chapterName);
  EXPECT_EQ(20000000, rt);
  EXPECT_STREQ(L"Middle", chapterName);

  CComQIPtr<IDSMResourceBag> resources(after.source);
  ASSERT_EQ(2u, resources->GetResourceCount());
  CComBSTR rname, rdesc, rmime;
  BYTE* data = nullptr;
  DWORD len = 0;
  // Index 1 is the second resource of the source file, so this also checks that the order is kept.
  // The data block is a copy for the caller, freed below.
  ASSERT_EQ(S_OK, resources->GetResource(1, &rname, &rdesc, &rmime, &data, &len, nullptr));
  EXPECT_STREQ(L"cover.jpg", rname);
  EXPECT_STREQ(L"image/jpeg", rmime);
  EXPECT_EQ(Frame(8, 0, 300), std::vector<BYTE>(data, data + len));
  CoTaskMemFree(data);

  // The index: entries at least 100 ms apart, the seek finds key frames.
  UINT count = 0;
  ASSERT_EQ(S_OK, source->GetKeyFrameCount(count));
  ASSERT_GE(count, 2u);
  std::vector<REFERENCE_TIME> times(count);
  source->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times.data(), count);
  // The source's sample times are multiples of 400000, so the gap between two of them can be
  // 800000 or 1200000 but not exactly 1000000; a strict comparison loses nothing.
  for (UINT i = 1; i < count; ++i) EXPECT_GT(times[i] - times[i - 1], 1000000) << i;
}

// The packets of a DSM file, as (type, header length, payload length).
struct Packet {
  int type;
  size_t header;
  size_t length;
  // Position of the sync word; the payload starts at offset + header.
  size_t offset;
};
// A packet is the sync word, one byte with the type in its upper five bits and the size of the
// length field minus one in its lower three, the length with its high byte first, and the payload.
// Lower bits of 1 followed by 01 2C give n = 2, len = 300 and a header of 7 bytes. The walk ends
// at the first place without a sync word instead of searching on, so a gap between packets is
// noticed by the caller.
std::vector<Packet> Walk(const std::string& bytes) {
  std::vector<Packet> packets;
  for (size_t pos = 0; pos + 5 <= bytes.size();) {
    if (bytes.compare(pos, 4, "DSMS") != 0) break;
    BYTE b = static_cast<BYTE>(bytes[pos + 4]);
    size_t n = (b & 7) + 1;
    size_t len = 0;
    for (size_t i = 0; i < n; ++i) len = (len << 8) | static_cast<BYTE>(bytes[pos + 5 + i]);
    packets.push_back({b >> 3, 5 + n, len, pos});
    pos += 5 + n + len;
  }
  return packets;
}

TEST(DSMMuxer, AFileOfOneAudioInputAndAText) {
  TestGraph g;
  auto* source = new qmvtest::CScriptSource;
  CComPtr<IBaseFilter> sourceRef(source);
  CMediaType audio;
  audio.majortype = MEDIATYPE_Audio;
  audio.subtype = kMuxedSubtypeA;
  audio.formattype = FORMAT_None;
  std::vector<qmvtest::ScriptSample> samples;
  // Three of the thirty samples are special: 3 has a longer payload, 5 stops before it starts, and
  // 7 has no times. The packet loop below recognises them by their index.
  for (int i = 0; i < 30; ++i) {
    qmvtest::ScriptSample s;
    s.start = i * 400000LL;
    s.stop = i == 5 ? s.start - 10 : s.start + 400000;  // a stop before the start: duration 0
    s.data = Frame(0, i, i == 3 ? 300 : 100);
    if (i == 7) s.times = qmvtest::ScriptSample::kNone;
    samples.push_back(s);
  }
  source->AddStream(audio, samples);
  CMediaType text;
  text.majortype = MEDIATYPE_Text;
  text.subtype = GUID_NULL;
  text.formattype = FORMAT_None;
  auto textSample = [](REFERENCE_TIME t, const std::string& s) {
    qmvtest::ScriptSample x;
    x.start = t;
    x.stop = t + 10000000;
    x.data.assign(s.begin(), s.end());
    return x;
  };
  // The first text mixes spaces, the entity with and without its semicolon, and a 0xFF byte. All
  // of these must count as blank for the sample to be left out.
  source->AddStream(text, {textSample(0, " &nbsp; \xFF&nbsp"), textSample(1000000, "words")});

  HRESULT hr = S_OK;
  auto* muxer = new CDSMMuxerFilter(nullptr, &hr);
  CComPtr<IBaseFilter> muxerRef(static_cast<IBaseFilter*>(muxer));
  CComQIPtr<IDSMPropertyBag> bag(muxerRef);
  bag->SetPropertyText(L"ABC", L"three");
  bag->SetPropertyText(L"ABCDE", L"five");
  bag->SetPropertyText(L"CPYR", L"\u00A9 Someone");
  auto* sink = new qmvtest::CStreamSinkFilter;
  CComPtr<IBaseFilter> sinkRef(sink);
  ASSERT_EQ(S_OK, g.graph->AddFilter(source, L"source"));
  ASSERT_EQ(S_OK, g.graph->AddFilter(muxer, L"muxer"));
  ASSERT_EQ(S_OK, g.graph->AddFilter(sink, L"sink"));
  ASSERT_EQ(S_OK, g.graph->ConnectDirect(source->GetPin(0), muxer->GetPin(0), nullptr));
  ASSERT_EQ(S_OK, g.graph->ConnectDirect(source->GetPin(1), muxer->GetPin(1), nullptr));
  CComPtr<IPin> mainOut;
  ASSERT_EQ(S_OK, muxer->FindPin(L"Output", &mainOut));
  ASSERT_EQ(S_OK, g.graph->ConnectDirect(mainOut, sink->Pin(), nullptr));
  ASSERT_EQ(S_OK, g.control->Run());
  // Waits up to 20 seconds, in steps of 10 ms, for the end of the stream.
  for (int i = 0; i < 2000 && sink->EndOfStreamCount() == 0; ++i) Sleep(10);
  g.control->Stop();

  auto raw = sink->Stream().Bytes();
  std::string bytes(raw.begin(), raw.end());
  auto packets = Walk(bytes);
  ASSERT_GE(packets.size(), 4u);
  // The last packet must end exactly where the stream does. If Walk had stopped early at bytes
  // that are not a packet, the sum would fall short.
  EXPECT_EQ(static_cast<size_t>(raw.size()), packets.back().offset + packets.back().header + packets.back().length);
  EXPECT_EQ(DSMP_FILEINFO, packets[0].type);
  std::string info = bytes.substr(packets[0].offset + packets[0].header, packets[0].length);
  EXPECT_EQ(1, info[0]);
  EXPECT_NE(std::string::npos, info.find("CPYR\xC2\xA9 Someone"));
  EXPECT_NE(std::string::npos, info.find("MUXR"));
  EXPECT_NE(std::string::npos, info.find("DATE"));
  // One search covers both refused keys, since ABCDE contains ABC.
  EXPECT_EQ(std::string::npos, info.find("ABC"));
  EXPECT_EQ(DSMP_MEDIATYPE, packets[1].type);
  // A media type without a format block takes 53 bytes, the smallest such packet.
  EXPECT_EQ(53u, packets[1].length);
  EXPECT_EQ(DSMP_MEDIATYPE, packets[2].type);  // no StreamInfo without properties
  EXPECT_EQ(DSMP_SYNCPOINTS, packets.back().type);

  int audioSamples = 0, textSamples = 0;
  for (const Packet& p : packets) {
    if (p.type != DSMP_SAMPLE) continue;
    size_t off = p.offset + p.header;
    BYTE flags = static_cast<BYTE>(bytes[off + 1]);
    int t = (flags >> 3) & 7, d = flags & 7;
    bool sign = flags & 0x40;
    // Two fixed bytes come first, the second being the flags, then t bytes of time and d bytes of
    // duration. With t = 3 and d = 3, a packet length of 308 leaves 308 - 2 - 6 = 300 bytes of
    // data.
    size_t payload = p.length - 2 - static_cast<size_t>(t + d);
    // Only the text "words" has five bytes; the audio payloads have 100 or 300.
    if (payload == 5) {
      ++textSamples;
      EXPECT_EQ("words", bytes.substr(off + 2 + static_cast<size_t>(t + d), 5));
      continue;
    }
    ++audioSamples;
    int i = static_cast<BYTE>(bytes[off + 2 + static_cast<size_t>(t + d)]);
    // Sample 3 needs a length above 300, so 5 + 2 = 7 header bytes. The others stay at or below
    // 100 + 2 + 14 = 116, which fits in one length byte and gives 6.
    EXPECT_EQ(payload == 300 ? 7u : 6u, p.header) << i;  // a payload length of 256 or more takes two bytes
    // Samples 0 and 7 both come without time bytes. The sign bit alone tells a start of zero from
    // a sample that has no time.
    if (i == 0) {
      EXPECT_EQ(0, t);  // a start of 0 takes no bytes
      EXPECT_FALSE(sign);
    }
    if (i == 5) {
      EXPECT_EQ(0, d);  // a stop before the start: no duration
    }
    if (i == 7) {                 // untimed: the sign set and no time bytes
      EXPECT_TRUE(sign);
      EXPECT_EQ(0, t + d);
    }
  }
  // Whatever is not five bytes long was counted as audio, so a blank text that slipped through
  // would make this 31.
  EXPECT_EQ(30, audioSamples);
  EXPECT_EQ(1, textSamples);  // white space and non-breaking spaces alone are dropped
}

}  // namespace
