/*
 * Runs the DSM source and splitter on files built in memory by the tests' own writer, and checks
 * pins, properties, sample times, seeking, the key frame index and failures. Most tests load a
 * temporary file, connect a recording sink to each output, run the graph and compare what the
 * sinks received. Loading comes first because the output pins exist only once the headers are
 * parsed. For seeking, each payload carries its frame number, so the first sample after a seek
 * tells where reading resumed. The last test replaces the file with a memory reader that starts
 * failing halfway.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "filters/internal/dsm/DSMSplitter.h"
#include "filters/internal/dsm/tests/DsmTestWriter.h"
#include "filters/internal/testing/MemoryReader.h"
#include "filters/internal/testing/SampleSink.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/modules/libloaderapi.h"

namespace {

using dsmtest::File;
using qmvtest::CSampleSinkFilter;
using qmvtest::TestGraph;

constexpr GUID kSubtypeA = {0x000000FF, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kSubtypeV = {0x31435641, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Counts up from seed and wraps at 256, so payloads with different seeds differ from their first
// byte on.
std::vector<BYTE> Bytes(size_t n, BYTE seed) {
  std::vector<BYTE> data(n);
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<BYTE>(seed + i);
  return data;
}

// Calls without a name all write the same file, and truncation removes the rest of a longer
// earlier one. The stream closes on return, so the data is on disk before the path is used.
std::wstring WriteFile(const File& f, const char* name = "test.dsm") {
  std::filesystem::path path = std::filesystem::temp_directory_path() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
  return path.wstring();
}

// The 18 format bytes simply count up from 1. The tests pass them along and never play them as
// sound.
std::vector<BYTE> AudioType(int id) {
  return dsmtest::MediaType(id, MEDIATYPE_Audio, kSubtypeA, FORMAT_WaveFormatEx, Bytes(18, 1));
}
std::vector<BYTE> VideoType(int id) {
  return dsmtest::MediaType(id, MEDIATYPE_Video, kSubtypeV, FORMAT_None, {}, false, true, 0);
}

CStringW PinName(IPin* pin) {
  PIN_INFO info{};
  pin->QueryPinInfo(&info);
  // QueryPinInfo adds a reference to the filter it returns. If it were kept, the filter would
  // outlive its last Release, and the test that counts removed fonts would fail.
  if (info.pFilter) info.pFilter->Release();
  return info.achName;
}

// Memory fonts the splitter installs through gdi32.
std::vector<std::vector<BYTE>> g_installedFonts;
int g_removedFonts = 0;
// Copies the font because the buffer belongs to the caller. The handle is the number of fonts so
// far, starting at 1, since a null handle would mean that the installation failed.
HANDLE WINAPI FakeAddFontMem(PVOID data, DWORD size, PVOID, DWORD* count) {
  auto* p = static_cast<BYTE*>(data);
  g_installedFonts.emplace_back(p, p + size);
  *count = 1;
  return reinterpret_cast<HANDLE>(g_installedFonts.size());
}
BOOL WINAPI FakeRemoveFontMem(HANDLE) {
  ++g_removedFonts;
  return TRUE;
}

// Holds one graph, one source and the sinks of a test. The order is Load, ConnectAll, then Run;
// sinks[i] belongs to output pin i.
class DSMSplitterTest : public ::testing::Test {
 protected:
  HRESULT Load(const File& f) {
    HRESULT hr = S_OK;
    source = new CDSMSourceFilter(nullptr, &hr);
    // A new filter starts without references. The fixture takes its own here, or the release of
    // the interface pointer below would delete the filter on return. The source also stays set
    // when loading fails, so that a test can look at it.
    source->AddRef();
    CComQIPtr<IFileSourceFilter> fs(static_cast<IBaseFilter*>(source));
    return fs->Load(WriteFile(f).c_str(), nullptr);
  }
  void ConnectAll() {
    ASSERT_EQ(S_OK, g.graph->AddFilter(source, L"source"));
    for (int i = 0; i < source->GetPinCount(); ++i) {
      auto* sink = new CSampleSinkFilter;
      // The extra reference keeps the sink and its recorded samples within the test's reach,
      // whatever the graph does with it.
      sink->AddRef();
      sinks.push_back(sink);
      CStringW name;
      name.Format(L"sink %d", i);
      ASSERT_EQ(S_OK, g.graph->AddFilter(sink, name));
      ASSERT_EQ(S_OK, g.graph->ConnectDirect(source->GetPin(i), sink->Pin(), nullptr));
    }
  }
  void TearDown() override {
    // Stopping comes first so that no thread is still delivering while the filters are let go. The
    // null checks allow for tests that have already released the source, and one test calls this
    // function itself between two rounds.
    if (g.control) g.control->Stop();
    g.graph.Release();
    for (auto* sink : sinks) sink->Release();
    if (source) source->Release();
  }

  TestGraph g;
  CDSMSplitterFilter* source = nullptr;
  std::vector<CSampleSinkFilter*> sinks;
};

TEST_F(DSMSplitterTest, PinsAreOrderedByStreamAndNamedByTheirProperties) {
  File f;
  f << dsmtest::FileInfo({{"TITL", "Film"}, {"AUTH", "Someone"}, {"XTRA", "kept"}});
  // The ids are written out of order. The pins must come out as 1, 3, 5, 7, 9, so index 2 is
  // stream 5.
  f << AudioType(3) << AudioType(1) << AudioType(5) << AudioType(7) << AudioType(9);
  f << dsmtest::StreamInfo(5, {{"NAME", "Commentary"}, {"LANG", "eng"}});
  f << dsmtest::StreamInfo(7, {{"LANG", "xyz"}});
  f << dsmtest::StreamInfo(9, {{"NAME", "Director"}});
  f << dsmtest::Sample(1, true, true, 0, 100, Bytes(4, 0));
  ASSERT_EQ(S_OK, Load(f));
  ASSERT_EQ(5, source->GetPinCount());
  // The four ways to a name: neither property gives the stream number in two digits, both give the
  // name with the language in brackets, a language code that isn't known stands as it is, and a
  // name alone stands alone.
  const wchar_t* expected[] = {L"Output 01", L"Output 03", L"Commentary (English)", L"xyz", L"Director"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(expected[i], PinName(source->GetPin(i))) << i;

  CComQIPtr<IDSMPropertyBag> pinBag(static_cast<IPin*>(source->GetPin(2)));
  CComBSTR lang;
  ASSERT_EQ(S_OK, pinBag->GetPropertyText(L"LANG", &lang));
  EXPECT_STREQ(L"eng", lang);
  // TITL and AUTH are also offered through the media content interface. XTRA has no method there
  // and is read from the property bag.
  CComQIPtr<IAMMediaContent> content(static_cast<IBaseFilter*>(source));
  CComBSTR title, author, extra;
  EXPECT_EQ(S_OK, content->get_Title(&title));
  EXPECT_STREQ(L"Film", title);
  EXPECT_EQ(S_OK, content->get_AuthorName(&author));
  EXPECT_STREQ(L"Someone", author);
  CComQIPtr<IDSMPropertyBag> bag(static_cast<IBaseFilter*>(source));
  EXPECT_EQ(S_OK, bag->GetPropertyText(L"XTRA", &extra));

  FILTER_INFO info{};
  // The source was not added to a graph in this test, so the returned info holds no graph
  // reference to release.
  source->QueryFilterInfo(&info);
  EXPECT_STREQ(L"QMV-KX DSM Source", info.achName);
}

TEST_F(DSMSplitterTest, SamplesPlayFromTheFirstTimestampWithTheirFlags) {
  File f;
  f << dsmtest::FileInfo({});
  f << AudioType(0) << VideoType(1);
  f << dsmtest::Sample(0, false, false, 0, 0, Bytes(10, 0x30));  // untimed, in the header area
  // The first timestamp is 5 seconds into the clock of the file. Everything the sinks see, and the
  // duration, must be counted from there.
  const REFERENCE_TIME first = 50000000;
  for (int i = 0; i < 40; ++i) {
    f << dsmtest::Sample(0, true, true, first + i * 400000, 400000, Bytes(1000, static_cast<BYTE>(i)));
    f << dsmtest::Sample(1, i % 10 == 0, true, first + i * 400000, 0, Bytes(700, static_cast<BYTE>(100 + i)));
    // The value 0x44 is the letter D, with which the sync word DSMS begins, so the search for the
    // next packet meets a false start at every one of these bytes.
    if (i == 20) f << std::vector<BYTE>(3000, 0x44);  // damage between packets, skipped during playback
  }
  f << dsmtest::Sample(1, false, false, 0, 0, Bytes(5, 0x77));
  f << std::vector<BYTE>{0x01, 0x02};  // stray bytes after the last packet
  ASSERT_EQ(S_OK, Load(f));
  LONGLONG duration = 0;
  source->GetDuration(&duration);
  // The last stop is first + 39 * 400000 + 400000; taking off the first timestamp leaves 16000000.
  EXPECT_EQ(40 * 400000, duration);
  ConnectAll();
  ASSERT_EQ(S_OK, g.control->Run());
  ASSERT_TRUE(sinks[0]->WaitForEndOfStream());
  ASSERT_TRUE(sinks[1]->WaitForEndOfStream());

  auto audio = sinks[0]->Samples();
  ASSERT_EQ(41u, audio.size());  // the untimed header sample, then every timed one
  EXPECT_FALSE(audio[0].hasTime);
  EXPECT_EQ(Bytes(10, 0x30), audio[0].data);
  for (int i = 0; i < 40; ++i) {
    // The untimed sample sits at index 0, so timed sample i is at i + 1. The video stream has no
    // such sample in front, and there the index is i.
    const auto& s = audio[static_cast<size_t>(i + 1)];
    EXPECT_EQ(i * 400000, s.start);
    EXPECT_EQ(i * 400000 + 400000, s.stop);
    EXPECT_TRUE(s.syncPoint);
    EXPECT_EQ(Bytes(1000, static_cast<BYTE>(i)), s.data);
  }
  auto video = sinks[1]->Samples();
  ASSERT_EQ(41u, video.size());
  EXPECT_TRUE(video[0].discontinuity);
  // Frame 10 was written as a key frame and frame 11 was not, so the flag must follow each packet.
  // Frame 10 also has a duration of 0, which gives a stop equal to its start.
  EXPECT_TRUE(video[10].syncPoint);
  EXPECT_FALSE(video[11].syncPoint);
  EXPECT_EQ(video[10].start, video[10].stop);
  // Index 40 is the untimed packet written after the loop: a packet without a time still has to be
  // delivered at the end.
  EXPECT_FALSE(video[40].hasTime);
}

TEST_F(DSMSplitterTest, ANegativeFirstTimestampLeavesTimesUnshifted) {
  File f;
  f << dsmtest::FileInfo({}) << AudioType(0);
  for (int i = 0; i < 40; ++i)
    f << dsmtest::Sample(0, true, true, -20000000 + i * 1000000, 1000000, Bytes(1000, static_cast<BYTE>(i)));
  ASSERT_EQ(S_OK, Load(f));
  LONGLONG duration = 0;
  source->GetDuration(&duration);
  // That is 20000000. If the first timestamp were taken off as in the test above, the result would
  // be 40000000 and the first sample would start at 0.
  EXPECT_EQ(-20000000 + 40 * 1000000, duration);  // the last stop time
  ConnectAll();
  ASSERT_EQ(S_OK, g.control->Run());
  ASSERT_TRUE(sinks[0]->WaitForEndOfStream());
  auto samples = sinks[0]->Samples();
  ASSERT_EQ(40u, samples.size());
  EXPECT_EQ(-20000000, samples[0].start);
  // The sample lies before time zero, so it is marked as preroll.
  EXPECT_TRUE(samples[0].preroll);
  EXPECT_EQ(19000000, samples[39].start);
}

TEST_F(DSMSplitterTest, HeaderPacketsOfEveryShape) {
  std::vector<BYTE> font = Bytes(300, 9);
  File f;
  f << dsmtest::FileInfo({{"DESC", std::string(300, 'd')}});            // a 2-byte length
  f << dsmtest::MediaType(0, MEDIATYPE_Audio, kSubtypeA, FORMAT_None);  // exactly 53 bytes
  f << dsmtest::Packet(9, Bytes(20, 0));                                // an unknown type is skipped
  f << dsmtest::StreamInfo(0, {{"NAME", "Main"}, {"LANG", "ger"}}, false);
  // Stored as third, first, second. The check of index 0 below expects the earliest one, so the
  // bag must be in order of time, not of storage.
  f << dsmtest::Chapters({{30000000, "Third"}, {10000000, "First"}, {20000000, "Second"}});
  // Three resources for three outcomes: the first is kept and installed as a font, the second is
  // kept only, and the third is dropped.
  f << dsmtest::Resource("a.ttf", "font", "application/x-font-ttf", font);
  f << dsmtest::Resource("b.ttf", "font", "font/ttf", Bytes(10, 1));
  f << dsmtest::Resource("c.bin", "packed", "application/octet-stream", Bytes(10, 2), 1);
  f << dsmtest::Sample(0, true, true, 0, 0, Bytes(4, 0));

  // The replacements must be in place before Load, because the fonts are installed while the
  // headers are parsed; the checks below run without the graph ever being started.
  qmv::platform::RegisterBuiltinModule(L"gdi32.dll",
                                       {{"AddFontMemResourceEx", reinterpret_cast<FARPROC>(&FakeAddFontMem)},
                                        {"RemoveFontMemResourceEx", reinterpret_cast<FARPROC>(&FakeRemoveFontMem)}});
  ASSERT_EQ(S_OK, Load(f));
  ASSERT_EQ(1, source->GetPinCount());
  // The name's terminator is missing: the value runs to the end of the packet.
  EXPECT_STREQ(L"Main (German)", PinName(source->GetPin(0)));
  CComPtr<IEnumMediaTypes> types;
  source->GetPin(0)->EnumMediaTypes(&types);
  AM_MEDIA_TYPE* first = nullptr;
  ASSERT_EQ(S_OK, types->Next(1, &first, nullptr));
  EXPECT_EQ(0u, first->cbFormat);
  EXPECT_EQ(FORMAT_None, first->formattype);
  // The enumerator hands over an allocated media type, which the caller has to delete.
  DeleteMediaType(first);

  CComQIPtr<IDSMChapterBag> chapters(static_cast<IBaseFilter*>(source));
  ASSERT_EQ(3u, chapters->GetChapterCount());
  CComBSTR name;
  REFERENCE_TIME rt = 0;
  chapters->GetChapter(0, &rt, &name);
  EXPECT_EQ(10000000, rt);
  EXPECT_STREQ(L"First", name);

  CComQIPtr<IDSMResourceBag> resources(static_cast<IBaseFilter*>(source));
  EXPECT_EQ(2u, resources->GetResourceCount());  // the compressed one is dropped
  ASSERT_EQ(1u, g_installedFonts.size());        // "font/ttf" is not a font type here
  EXPECT_EQ(font, g_installedFonts[0]);
  CComQIPtr<IAMMediaContent> content(static_cast<IBaseFilter*>(source));
  CComBSTR desc;
  ASSERT_EQ(S_OK, content->get_Description(&desc));
  EXPECT_EQ(300u, desc.Length());
  // Each of these pointers keeps the filter alive, the enumerator by way of its pin. They go first
  // so that the Release below is the last one and destroys the filter, which then removes its
  // font.
  chapters.Release();
  resources.Release();
  content.Release();
  types.Release();
  source->Release();
  // Tells TearDown that there is nothing left to release.
  source = nullptr;
  EXPECT_EQ(1, g_removedFonts);
}

TEST_F(DSMSplitterTest, FilesTheReaderRefuses) {
  struct Case {
    const char* what;
    File file;
  };
  std::vector<Case> cases;
  {
    File f;
    f << dsmtest::FileInfo({}, 2) << AudioType(0) << dsmtest::Sample(0, true, true, 0, 0, Bytes(4, 0));
    cases.push_back({"version 2", f});
  }
  {
    File f;
    // The same kind of damage is skipped between samples during playback, but between header
    // packets it makes the file invalid.
    f << dsmtest::FileInfo({}) << std::vector<BYTE>(100, 0x55) << AudioType(0)
      << dsmtest::Sample(0, true, true, 0, 0, Bytes(4, 0));
    cases.push_back({"garbage between header packets", f});
  }
  {
    File f;
    f << dsmtest::FileInfo({}) << dsmtest::Sample(0, true, true, 0, 0, Bytes(4, 0));
    cases.push_back({"no media type", f});
  }
  {
    File f;
    f << AudioType(0) << dsmtest::FileInfo({});
    cases.push_back({"no FileInfo first", f});
  }
  for (auto& c : cases) {
    // Load overwrites the pointer, so the source of the previous case is released first. The last
    // one is left to TearDown.
    if (source) source->Release();
    source = nullptr;
    EXPECT_EQ(E_FAIL, Load(c.file)) << c.what;
    EXPECT_EQ(0, source->GetPinCount()) << c.what;
  }
}

// 400 video frames 40 ms apart (10 KB each, a key frame every 10th), each with
// an audio packet of the same time.
File SeekFile(bool withIndex, std::vector<std::pair<REFERENCE_TIME, LONGLONG>>* keys = nullptr) {
  File f;
  f << dsmtest::FileInfo({}) << VideoType(0) << AudioType(1);
  std::vector<std::pair<REFERENCE_TIME, LONGLONG>> points;
  for (int i = 0; i < 400; ++i) {
    // Times in the file start at 1 second, so a time counted from the first timestamp and the
    // stored time of the same frame differ by 10000000.
    REFERENCE_TIME t = 10000000 + i * 400000LL;
    // The offset is taken before the packet is appended, so it is the position of the key frame's
    // sync word. Every tenth of 400 frames gives 40 points.
    if (i % 10 == 0) points.push_back({t, f.Offset()});
    std::vector<BYTE> data(10000, 0);
    // The frame number goes into the first four bytes, from where FrameOf reads it back.
    std::memcpy(data.data(), &i, 4);
    f << dsmtest::Sample(0, i % 10 == 0, true, t, 400000, data);
    f << dsmtest::Sample(1, true, true, t, 400000, data);
  }
  // Without an index the packet is still written, only empty. The caller gets the key frames in
  // both cases.
  f << dsmtest::SyncPoints(withIndex ? points : std::vector<std::pair<REFERENCE_TIME, LONGLONG>>{});
  if (keys) *keys = points;
  return f;
}

int FrameOf(const qmvtest::RecordedSample& s) {
  int i = -1;
  std::memcpy(&i, s.data.data(), 4);
  return i;
}

TEST_F(DSMSplitterTest, SeeksLandOnTheKeyFrameAtOrBeforeTheTarget) {
  for (bool withIndex : {true, false}) {
    SCOPED_TRACE(withIndex ? "index" : "bisection");
    // Both rounds run in one test, so the fixture is reset by hand: TearDown releases everything,
    // and the members are then cleared and the graph replaced before the next Load.
    TearDown();
    source = nullptr;
    sinks.clear();
    g = TestGraph();
    std::vector<std::pair<REFERENCE_TIME, LONGLONG>> keys;
    ASSERT_EQ(S_OK, Load(SeekFile(withIndex, &keys)));
    UINT count = 0;
    ASSERT_EQ(S_OK, source->GetKeyFrameCount(count));
    // A file without stored points reports no key frames, which shows that the second round really
    // seeks without an index.
    EXPECT_EQ(withIndex ? 40u : 0u, count);
    ConnectAll();
    // With the list emptied at each flush, Samples()[0] is the first sample after the latest seek
    // and not one from the segment before.
    sinks[0]->ClearOnFlush(true);
    CComQIPtr<IMediaSeeking> seeking(static_cast<IBaseFilter*>(source));
    // The splitter's current position is where its reading stands, and a
    // seek to it does nothing. Each target therefore lies before the key
    // frame the previous segment began at, where reading never goes; the
    // first is set while stopped, before anything was read.
    bool first = true;
    for (int target : {399, 250, 137, 3}) {
      LONGLONG t = target * 400000LL;
      // Read before the seek, so that the check below can tell this seek's flush from earlier
      // ones.
      const int flushes = sinks[0]->BeginFlushCount();
      ASSERT_EQ(S_OK, seeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
      if (first) {
        ASSERT_EQ(S_OK, g.control->Run());
        first = false;
      } else {
        EXPECT_LT(flushes, sinks[0]->BeginFlushCount()) << target;
      }
      ASSERT_TRUE(sinks[0]->WaitForSamples(1));
      // The index finds a key frame at the target itself; the search by
      // time looks for key frames before the first sample at the target.
      int key = withIndex ? target / 10 * 10 : (target - 1) / 10 * 10;
      const auto firstAfter = sinks[0]->Samples()[0];
      // For target 250 the index gives 250 and the search by time gives 249 / 10 * 10 = 240. The
      // other targets have the same key both ways: 390, 130 and 0.
      EXPECT_EQ(key, FrameOf(firstAfter)) << target;
      EXPECT_TRUE(firstAfter.syncPoint);
      EXPECT_TRUE(firstAfter.discontinuity);
      // Times are counted from the target, so a key frame before it starts below zero: 240 for
      // target 250 gives -4000000.
      EXPECT_EQ((key - target) * 400000LL, firstAfter.start);
    }
  }
}

// A packet of the old segment that the demultiplexer queues just as a seek's
// flush begins, while the delivery thread is still inside the downstream
// Receive, must not be delivered once the flush has ended.
TEST_F(DSMSplitterTest, APacketQueuedAsTheSeekFlushBeginsIsNotDeliveredAfterIt) {
  ASSERT_EQ(S_OK, Load(SeekFile(true)));
  ConnectAll();
  CSampleSinkFilter* video = sinks[0];
  video->ClearOnFlush(true);
  // Set before the graph runs, so that the very first delivery is already caught inside the sink.
  video->Hold(true);
  auto* pin = static_cast<CBaseSplitterOutputPin*>(source->GetPin(0));
  // Atomic because the probe counts on the demultiplexer's thread.
  std::atomic<int> queued{0};
  CAMEvent probeReached(TRUE);
  // The probe below uses these locals from the demultiplexer's thread, which
  // runs until the graph stops: stop it before they go, however the test ends.
  struct StopFirst {
    TestGraph& g;
    // Locals are destroyed in reverse order, and stopFirst is declared after queued and
    // probeReached, so the graph has stopped before either of them goes.
    ~StopFirst() {
      if (g.control) g.control->Stop();
    }
  } stopFirst{g};
  // The first video packet goes through and is held downstream; the second
  // waits between its admission and its queueing until the seek's flush has
  // reached the sink (its delivery thread flushed the sink once at start).
  pin->SetQueueingProbe([&] {
    // The count before the increment is 0 for the first packet and 1 for the second. Only the
    // second one waits here; later packets pass straight through.
    if (queued++ != 1) return;
    probeReached.Set();
    video->WaitForBeginFlush(2);
  });
  ASSERT_EQ(S_OK, g.control->Run());
  ASSERT_TRUE(video->WaitForSamples(1));
  // The seek must not start until the second packet is at the probe, or the flush could be over
  // before that packet is in the critical place.
  ASSERT_TRUE(probeReached.Wait(20000));
  LONGLONG t = 250 * 400000LL;
  CComQIPtr<IMediaSeeking> seeking(static_cast<IBaseFilter*>(source));
  ASSERT_EQ(S_OK, seeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  ASSERT_TRUE(video->WaitForSamples(1));
  // A leftover packet would show up here as frame 1. Frame 250 is a key frame in the index, so the
  // new segment starts exactly at its target and the time is 0.
  EXPECT_EQ(250, FrameOf(video->Samples()[0]));
  EXPECT_EQ(0, video->Samples()[0].start);
  // Lets the delivery thread out of the sink before stopFirst stops the graph.
  video->Hold(false);
}

TEST_F(DSMSplitterTest, KeyFrameTimesAreTheIndexAsStored) {
  std::vector<std::pair<REFERENCE_TIME, LONGLONG>> keys;
  ASSERT_EQ(S_OK, Load(SeekFile(true, &keys)));
  UINT count = 0;
  ASSERT_EQ(S_OK, source->GetKeyFrameCount(count));
  std::vector<REFERENCE_TIME> times(count);
  // Only media time is accepted as the format, and a missing format is reported with a different
  // error.
  EXPECT_EQ(E_INVALIDARG, source->GetKeyFrames(&TIME_FORMAT_FRAME, times.data(), count));
  EXPECT_EQ(E_POINTER, source->GetKeyFrames(nullptr, times.data(), count));
  ASSERT_EQ(S_OK, source->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times.data(), count));
  ASSERT_EQ(40u, count);
  // These are the times as written in the file, the first being 10000000. Unlike sample times,
  // they are not counted from the first timestamp.
  for (UINT i = 0; i < count; ++i) EXPECT_EQ(keys[i].first, times[i]);

  // A buffer for fewer gets the first ones, and nothing is written past it.
  constexpr REFERENCE_TIME kUntouched = -12345;
  std::vector<REFERENCE_TIME> few(16, kUntouched);
  // The buffer has 16 entries but the call is told of 10, so the last six would reveal a write
  // past the given count.
  count = 10;
  ASSERT_EQ(S_OK, source->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, few.data(), count));
  EXPECT_EQ(10u, count);
  for (UINT i = 0; i < 10; ++i) EXPECT_EQ(keys[i].first, few[i]);
  for (size_t i = 10; i < few.size(); ++i) EXPECT_EQ(kUntouched, few[i]) << i;

  HRESULT hr = S_OK;
  CDSMSplitterFilter* empty = new CDSMSplitterFilter(nullptr, &hr);
  empty->AddRef();
  // This filter has never been given a file, so it has no index to report on.
  EXPECT_EQ(E_UNEXPECTED, empty->GetKeyFrameCount(count));
  empty->Release();
}

TEST_F(DSMSplitterTest, AReaderThatStopsReadingEndsTheStreamWithAnError) {
  File f = SeekFile(true);
  auto* reader = new qmvtest::CMemoryAsyncReader(f.bytes, MEDIASUBTYPE_DirectShowMedia);
  reader->AddRef();
  HRESULT hr = S_OK;
  source = new CDSMSplitterFilter(nullptr, &hr);
  source->AddRef();
  ASSERT_EQ(S_OK, g.graph->AddFilter(reader, L"reader"));
  ASSERT_EQ(S_OK, g.graph->AddFilter(source, L"splitter"));
  // Before this connection the input is the splitter's only pin and has index 0. Connecting parses
  // the headers and puts the outputs in front of it.
  ASSERT_EQ(S_OK, g.graph->ConnectDirect(reader->GetPin(0), source->GetPin(0), nullptr));
  ASSERT_EQ(3, source->GetPinCount());  // two outputs, then the input
  // ConnectAll can't be used here: it goes through all the pins, and the last one is now the
  // input.
  for (int i = 0; i < 2; ++i) {
    auto* sink = new CSampleSinkFilter;
    sink->AddRef();
    sinks.push_back(sink);
    CStringW name;
    name.Format(L"sink %d", i);
    g.graph->AddFilter(sink, name);
    ASSERT_EQ(S_OK, g.graph->ConnectDirect(source->GetPin(i), sink->Pin(), nullptr));
  }
  // Set only after the connection, since parsing also reads the end of the file, where the index
  // is. From here on, reads in the second half fail.
  reader->Stream().failFrom = static_cast<LONGLONG>(f.bytes.size() / 2);
  ASSERT_EQ(S_OK, g.control->Run());
  LONG_PTR code = 0;
  // The first parameter of this event is the error code, which must be a failure.
  EXPECT_TRUE(g.WaitForEvent(EC_ERRORABORT, 20000, &code));
  EXPECT_TRUE(FAILED(static_cast<HRESULT>(code)));
  // The sinks must still be told that the stream has ended, and the samples read before the
  // failure must have arrived.
  EXPECT_TRUE(sinks[0]->WaitForEndOfStream());
  EXPECT_GT(sinks[0]->Samples().size(), 10u);
  g.control->Stop();
  g.graph->RemoveFilter(reader);
  // The reader is not a member of the fixture, so TearDown doesn't know of it and the test gives
  // back its own reference.
  reader->Release();
}

}  // namespace
