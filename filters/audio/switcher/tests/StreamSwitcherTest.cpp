// The stream switcher framework through the audio switcher in real graphs:
// its pins and their names, stream selection while running, seeking passed
// upstream and the end of a stream that never began.
#include <gtest/gtest.h>

#include <cstring>

#include "filters/audio/switcher/AudioSwitcher.h"
#include "filters/audio/switcher/BufferFilter.h"
#include "filters/audio/testing/AudioTestFilters.h"
#include "platform/dshow/baseclasses/transfrm.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/testing/PumpUntil.h"
#include "platform/threads/synchapi.h"

using namespace qmv::audiotest;

namespace {

using qmv::testing::kGenerousMs;

// The returned pointer holds the reference. What raw receives is uncounted and stays valid only as
// long as that pointer or a graph holds the filter.
CComPtr<IBaseFilter> NewSwitcher(CAudioSwitcherFilter** raw = nullptr) {
  HRESULT hr = S_OK;
  auto* filter = new CAudioSwitcherFilter(nullptr, &hr);
  EXPECT_EQ(hr, S_OK);
  if (raw) *raw = filter;
  return CComPtr<IBaseFilter>(filter);
}

CMediaType Stereo16() { return AudioType(WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16)); }

// A record too short for one sample gives 0, which matches neither 1000 nor 2000, the values the
// streams here are told apart by. The copy avoids reading an int16_t through a byte pointer.
int16_t FirstSample(const RecordingRenderer::Record& r) {
  int16_t v = 0;
  if (r.data.size() >= 2) std::memcpy(&v, r.data.data(), 2);
  return v;
}

// The switcher keeps one free input beyond the connected ones: one pin at first, two after the
// first connection, three after the second.
TEST(StreamSwitcherTest, NewInputsAppearAsInputsConnect) {
  auto switcher = NewSwitcher();
  CComPtr<IEnumPins> pins;
  ASSERT_EQ(switcher->EnumPins(&pins), S_OK);
  EXPECT_EQ(PinName(PinOf(switcher, PINDIR_OUTPUT)), L"Out");
  EXPECT_EQ(PinName(PinOf(switcher, PINDIR_INPUT, 0)), L"Channel 1");
  EXPECT_FALSE(PinOf(switcher, PINDIR_INPUT, 1));

  TestGraph g;
  CComPtr<ScriptedSource> a(new ScriptedSource), b(new ScriptedSource);
  a->AddStream(L"Out", Stereo16());
  b->AddStream(L"Out", Stereo16());
  g.Add(a, L"A");
  g.Add(b, L"B");
  g.Add(switcher, L"Switcher");
  ASSERT_EQ(g.Connect(a, switcher), S_OK);
  EXPECT_EQ(PinName(PinOf(switcher, PINDIR_INPUT, 1)), L"Channel 2");
  // Connect takes the first input that is still free, so this source lands on Channel 2.
  ASSERT_EQ(g.Connect(b, switcher), S_OK);
  EXPECT_EQ(PinName(PinOf(switcher, PINDIR_INPUT, 2)), L"Channel 3");
  EXPECT_FALSE(PinOf(switcher, PINDIR_INPUT, 3));
}

TEST(StreamSwitcherTest, RefusesOtherTypesAndMalformedFormatBlocks) {
  auto switcher = NewSwitcher();
  CComPtr<IPin> input = PinOf(switcher, PINDIR_INPUT);
  CMediaType video;
  video.SetType(&MEDIATYPE_Video);
  EXPECT_EQ(input->QueryAccept(&video), S_FALSE);
  // Calls the pin directly, without a graph, so the answer is the pin's own. The switcher's output
  // merely stands in as the other side.
  EXPECT_EQ(input->ReceiveConnection(PinOf(switcher, PINDIR_OUTPUT), &video), VFW_E_TYPE_NOT_ACCEPTED);

  struct Case {
    const char* what;
    WAVEFORMATEXTENSIBLE format;
    // Bytes of the format block to hand over; 0 lets AudioType choose the size from the format
    // tag.
    ULONG size;
  };
  WAVEFORMATEXTENSIBLE noChannels = WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16);
  // Changed after WaveFormat has computed the rest, so the block size still says 4 and only the
  // channel count is wrong.
  noChannels.Format.nChannels = 0;
  WAVEFORMATEXTENSIBLE narrowFrames = WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16);
  // Two channels of 16 bits need 4 bytes a frame; 2 bytes have room for one of them.
  narrowFrames.Format.nBlockAlign = 2;
  // The row cut short passes 18 bytes, a bare WAVEFORMATEX, while its tag and its cbSize of 22
  // announce 18 + 22 = 40. The last row leaves out the mask, so WaveFormat gives it the plain PCM
  // tag.
  const Case refused[] = {
      {"64-bit float", WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 64), 0},
      {"20-bit PCM", WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 20), 0},
      {"extensible cut short", WaveFormat(WAVE_FORMAT_PCM, 6, 48000, 16, 0x3F), 18},
      {"no channels", noChannels, 0},
      {"frames narrower than their samples", narrowFrames, 0},
      {"six channels without a mask", WaveFormat(WAVE_FORMAT_PCM, 6, 48000, 16), 0},
  };
  for (const Case& c : refused) {
    CMediaType mt = AudioType(c.format, c.size);
    EXPECT_EQ(input->QueryAccept(&mt), S_FALSE) << c.what;
  }
  // Six channels pass once a mask comes with them: 0x3F has six bits set, one for each channel.
  CMediaType good = AudioType(WaveFormat(WAVE_FORMAT_PCM, 6, 48000, 24, 0x3F));
  EXPECT_EQ(input->QueryAccept(&good), S_OK);
}

struct NamingCase {
  const char* what;
  std::wstring fileName;
  bool splitter;  // two output pins, the second one feeds the switcher
  std::wstring expected;
};

TEST(StreamSwitcherTest, InputsAreNamedAfterWhatFeedsThem) {
  // The two lengths lie on either side of the limit: 19 characters up to the host's slash, 20 or
  // 21 letters, and 11 for the last part make 50 or 51. At 50 the pin is named after the last part
  // of the URL, at 51 it gets the fixed label.
  const std::wstring url50 = L"http://example.com/" + std::wstring(20, L'a') + L"/stream.mp3";
  const std::wstring url51 = L"http://example.com/" + std::wstring(21, L'a') + L"/stream.mp3";
  ASSERT_EQ(url50.size(), 50u);
  // Two rows use the last part of a path or URL. The splitter row ignores the file name and
  // expects the name of the output pin that feeds the switcher, followed by a space.
  const NamingCase cases[] = {
      {"local file behind a chain", L"C:\\Music\\Album\\song.flac", false, L"song.flac"},
      {"splitter output", L"/home/u/film.mkv", true, L"Audio B "},
      {"long network URL", url51, false, L"Online Audio Stream"},
      {"shorter network URL", url50, false, L"stream.mp3"},
  };
  for (const NamingCase& c : cases) {
    auto switcher = NewSwitcher();
    TestGraph g;
    CComPtr<ScriptedSource> source(new ScriptedSource);
    // Set before connecting, because the source answers for IFileSourceFilter only while its file
    // name is not empty.
    source->fileName = c.fileName;
    source->AddStream(L"Audio A", Stereo16());
    if (c.splitter) source->AddStream(L"Audio B", Stereo16());
    g.Add(source, L"Source");
    g.Add(switcher, L"Switcher");
    if (c.splitter) {
      // Output 1 is the second stream, Audio B.
      ASSERT_EQ(g.Connect(source, switcher, 1), S_OK) << c.what;
    } else {
      // A single-output filter between them: the walk goes on through it.
      HRESULT hr = S_OK;
      CComPtr<IBaseFilter> buffer(new CBufferFilter(nullptr, &hr));
      g.Add(buffer, L"Buffer");
      ASSERT_EQ(g.Connect(source, buffer), S_OK) << c.what;
      ASSERT_EQ(g.Connect(buffer, switcher), S_OK) << c.what;
    }
    EXPECT_EQ(PinName(PinOf(switcher, PINDIR_INPUT, 0)), c.expected) << c.what;
  }
}

// Takes any audio and gives 16-bit stereo PCM: what a decoder's pins look
// like to the filters around it (nothing streams through it here).
class FakeDecoder : public CTransformFilter {
 public:
  FakeDecoder() : CTransformFilter(L"Fake decoder", nullptr, GUID_NULL) {}
  // Any audio subtype passes, so the MP3 type as well as PCM can be connected to the input.
  HRESULT CheckInputType(const CMediaType* in) override {
    return *in->Type() == MEDIATYPE_Audio ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT CheckTransform(const CMediaType*, const CMediaType*) override { return S_OK; }
  // No data flows here, so one buffer of 4096 bytes is enough. The sizes still have to be set for
  // the output pin to finish connecting.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override {
    props->cBuffers = 1;
    props->cbBuffer = 4096;
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(props, &actual);
  }
  // Offers exactly one type, at position 0. The success code for later positions ends the
  // enumeration without reporting an error.
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = Stereo16();
    return S_OK;
  }
};

// With 0 bits per sample WaveFormat computes a block size and byte rate of 0, so both are filled
// in by hand; 16000 bytes per second are 128 kbit/s. AudioType labels whatever is not float as
// PCM, hence the subtype set afterwards.
CMediaType Mp3Type() {
  WAVEFORMATEXTENSIBLE format = WaveFormat(0x0055 /* MPEG layer 3 */, 2, 44100, 0);
  format.Format.nBlockAlign = 1;
  format.Format.nAvgBytesPerSec = 16000;
  CMediaType type = AudioType(format);
  type.SetSubtype(&MEDIASUBTYPE_MP3);
  return type;
}

// What the status line shows as the track's format: the type the stream
// holds, however many filters of decoded sound stand between its decoder and
// the switcher.
TEST(StreamSwitcherTest, ATrackNamesTheTypeTheDecoderWasGivenPastFiltersOfDecodedSound) {
  struct Case {
    const char* what;
    bool decoder;
    // Counts only the buffer filters put in between; the fake decoder is not one of them.
    int soundFilters;  // PCM-to-PCM filters between the decoder (or source) and the switcher
    GUID subtype;
  };
  const Case cases[] = {
      {"decoder feeds the switcher", true, 0, MEDIASUBTYPE_MP3},
      {"one filter of decoded sound after the decoder", true, 1, MEDIASUBTYPE_MP3},
      {"two of them", true, 2, MEDIASUBTYPE_MP3},
      {"a PCM stream through a filter", false, 1, MEDIASUBTYPE_PCM},
  };
  for (const Case& c : cases) {
    auto switcher = NewSwitcher();
    TestGraph g;
    CComPtr<ScriptedSource> source(new ScriptedSource);
    source->AddStream(L"Out", c.decoder ? Mp3Type() : Stereo16());
    g.Add(source, L"Source");
    g.Add(switcher, L"Switcher");
    // The end of the chain built so far. Each filter added is connected to it and then takes its
    // place, so the loop works the same with or without a decoder.
    CComPtr<IBaseFilter> last(source);
    if (c.decoder) {
      CComPtr<IBaseFilter> decoder(new FakeDecoder);
      g.Add(decoder, L"Decoder");
      ASSERT_EQ(g.Connect(last, decoder), S_OK) << c.what;
      last = decoder;
    }
    for (int i = 0; i < c.soundFilters; ++i) {
      HRESULT hr = S_OK;
      CComPtr<IBaseFilter> buffer(new CBufferFilter(nullptr, &hr));
      g.Add(buffer, i ? L"Buffer 2" : L"Buffer 1");
      ASSERT_EQ(g.Connect(last, buffer), S_OK) << c.what;
      last = buffer;
    }
    ASSERT_EQ(g.Connect(last, switcher), S_OK) << c.what;
    CComQIPtr<IAMStreamSelect> select(switcher);
    AM_MEDIA_TYPE* type = nullptr;
    // Index 0 is the only connected input. Null is passed for the values this test does not need.
    ASSERT_EQ(select->Info(0, &type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK) << c.what;
    ASSERT_NE(type, nullptr) << c.what;
    EXPECT_EQ(type->majortype, MEDIATYPE_Audio) << c.what;
    EXPECT_EQ(type->subtype, c.subtype) << c.what;
    // Info allocates the type for its caller, who has to free it.
    DeleteMediaType(type);
  }
}

// Two endless sources feed one switcher. A plays the constant 1000 and B the constant 2000, so the
// value of a recorded sample tells which input it came through.
class SwitchingGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    switcher = NewSwitcher(&raw);
    recorder = new RecordingRenderer;
    recorder->immediate = false;  // paced by the graph's clock
    for (int16_t value : {1000, 2000}) {
      CComPtr<ScriptedSource> source(new ScriptedSource);
      ScriptedStream* stream = source->AddStream(L"Out", Stereo16());
      // There are no scripted samples, so the whole stream is the endless constant and does not
      // end during a test.
      stream->endless = true;
      stream->endlessValue = value;
      sources.push_back(source);
      g.Add(source, value == 1000 ? L"A" : L"B");
    }
    g.Add(switcher, L"Switcher");
    g.Add(recorder, L"Recorder");
    // The order sets the stream indexes: A is stream 0 and plays first, B is stream 1.
    ASSERT_EQ(g.Connect(sources[0], switcher), S_OK);
    ASSERT_EQ(g.Connect(sources[1], switcher), S_OK);
    ASSERT_EQ(g.Connect(switcher, recorder), S_OK);
  }
  // Stops the streaming threads while the filters and the recorder are still alive.
  void TearDown() override { g.control->Stop(); }

  // Looks through the records from the first one on, so a value that arrived before the call
  // counts too.
  bool Saw(int16_t value) {
    return recorder->WaitFor([&](const RecordingRenderer::Record& r) { return FirstSample(r) == value; }, kGenerousMs);
  }

  TestGraph g;
  CAudioSwitcherFilter* raw = nullptr;
  CComPtr<IBaseFilter> switcher;
  CComPtr<RecordingRenderer> recorder;
  std::vector<CComPtr<ScriptedSource>> sources;
};

TEST_F(SwitchingGraph, EnableSwitchesWhileRunning) {
  CComQIPtr<IAMStreamSelect> select = switcher.p;
  DWORD count = 0;
  ASSERT_EQ(select->Count(&count), S_OK);
  EXPECT_EQ(count, 2u);
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  ASSERT_TRUE(Saw(1000));

  ASSERT_EQ(select->Enable(1, AMSTREAMSELECTENABLE_ENABLE), S_OK);
  ASSERT_TRUE(Saw(2000));
  // Taken after B was first seen. The ten further records give the check below a stretch of
  // playback in which a late sample of A would show up.
  const size_t switched = recorder->Count();
  ASSERT_TRUE(recorder->WaitForCount(switched + 10, kGenerousMs));
  // Once the second stream plays, the first never comes back.
  auto records = recorder->Records();
  // The search needs no bound, because Saw(2000) has already found such a record.
  size_t firstOfB = 0;
  while (FirstSample(records[firstOfB]) != 2000) ++firstOfB;
  for (size_t i = firstOfB; i < records.size(); ++i) ASSERT_EQ(FirstSample(records[i]), 2000) << i;
  OAFilterState state;
  // Switching must leave the graph running, not stop it.
  EXPECT_EQ(g.control->GetState(kGenerousMs, &state), S_OK);
  EXPECT_EQ(state, State_Running);

  // Starts with a value that is neither of the expected ones, so Info has to write the flags for
  // the checks to pass.
  DWORD flags = 99;
  WCHAR* name = nullptr;
  ASSERT_EQ(select->Info(1, nullptr, &flags, nullptr, nullptr, &name, nullptr, nullptr), S_OK);
  EXPECT_EQ(flags, static_cast<DWORD>(AMSTREAMSELECTINFO_EXCLUSIVE));
  EXPECT_STREQ(name, L"Channel 2");
  // The name was allocated for the caller.
  CoTaskMemFree(name);
  ASSERT_EQ(select->Info(0, nullptr, &flags, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(flags, 0u);
}

TEST_F(SwitchingGraph, EnableRefusesOtherFlagsAndUnknownStreams) {
  CComQIPtr<IAMStreamSelect> select = switcher.p;
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  ASSERT_TRUE(Saw(1000));
  // Zero asks for everything to be disabled, which the switcher does not offer; only the plain
  // enable flag is used with success here.
  EXPECT_EQ(select->Enable(1, 0), E_NOTIMPL);
  // The streams have the indexes 0 and 1, so 5 is out of range for Enable as well as for Info.
  EXPECT_EQ(select->Enable(5, AMSTREAMSELECTENABLE_ENABLE), E_INVALIDARG);
  EXPECT_EQ(select->Info(5, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
  OAFilterState state;
  EXPECT_EQ(g.control->GetState(kGenerousMs, &state), S_OK);
  EXPECT_EQ(state, State_Running);
  // Five more records show that the refused calls did not halt playback.
  const size_t before = recorder->Count();
  EXPECT_TRUE(recorder->WaitForCount(before + 5, kGenerousMs));
}

TEST_F(SwitchingGraph, SeekingGoesUpstreamAndARateOfZeroNowhere) {
  CComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(PinOf(switcher, PINDIR_OUTPUT)->QueryInterface(__uuidof(IMediaSeeking), reinterpret_cast<void**>(&seeking)),
            S_OK);
  EXPECT_EQ(seeking->SetRate(0.0), E_INVALIDARG);
  // The same pin also offers the older position interface, and a rate of zero must be refused on
  // that way too.
  CComQIPtr<IMediaPosition> position = seeking.p;
  ASSERT_TRUE(position);
  EXPECT_EQ(position->put_Rate(0.0), E_INVALIDARG);
  // A scripted stream logs each SetRate it gets, so empty lists prove that the refused rate went
  // no further than the switcher.
  for (auto& source : sources) EXPECT_TRUE(source->Stream(0)->rates.empty());

  EXPECT_EQ(seeking->SetRate(1.5), S_OK);
  // 20000000 units of 100 ns are 2 s.
  LONGLONG at = 20000000;
  EXPECT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  // Both inputs get the rate and the position, not just the active one. Comparing whole lists also
  // shows that each call arrived exactly once.
  for (auto& source : sources) {
    EXPECT_EQ(source->Stream(0)->rates, std::vector<double>({1.5}));
    EXPECT_EQ(source->Stream(0)->positions, std::vector<LONGLONG>({20000000}));
  }
  // Queries go to the active input's upstream only.
  sources[1]->Stream(0)->rates.push_back(3.0);
  double rate = 0;
  EXPECT_EQ(seeking->GetRate(&rate), S_OK);
  // B would answer 3.0, since GetRate returns the last entry of its list; 1.5 therefore came from
  // A.
  EXPECT_EQ(rate, 1.5);
}

TEST(StreamSwitcherTest, UpstreamSelectorStreamsAreListedAndEnabledThroughIt) {
  auto switcher = NewSwitcher();
  TestGraph g;
  CComPtr<ScriptedSource> splitter(new ScriptedSource);
  splitter->AddStream(L"Audio", Stereo16());
  // A list that is not empty makes the source offer IAMStreamSelect. The video entry stands
  // between the two audio ones, so the switcher's indexes differ from the splitter's.
  splitter->selectable = {
      {L"English", MEDIATYPE_Audio, 1033}, {L"Video", MEDIATYPE_Video, 0}, {L"French", MEDIATYPE_Audio, 1036}};
  CComPtr<ScriptedSource> other(new ScriptedSource);
  other->AddStream(L"Out", Stereo16());
  g.Add(splitter, L"Splitter");
  g.Add(other, L"Other");
  g.Add(switcher, L"Switcher");
  ASSERT_EQ(g.Connect(splitter, switcher), S_OK);
  ASSERT_EQ(g.Connect(other, switcher), S_OK);
  CComQIPtr<IAMStreamSelect> select = switcher.p;
  DWORD count = 0;
  ASSERT_EQ(select->Count(&count), S_OK);
  EXPECT_EQ(count, 3u);  // two audio streams behind the first input, one plain input
  WCHAR* name = nullptr;
  DWORD group = 0;
  LCID lcid = 0;
  CComPtr<IUnknown> object;
  // The switcher's streams are English, French and the plain input, so index 1 is entry 2 of the
  // splitter's list.
  ASSERT_EQ(select->Info(1, nullptr, nullptr, &lcid, &group, &name, &object, nullptr), S_OK);
  EXPECT_STREQ(name, L"French");
  EXPECT_EQ(group, 1u);
  EXPECT_EQ(lcid, 1036u);
  // The scripted Info returns a null object, so this pointer to the upstream selector is supplied
  // by the switcher itself. IsEqualObject compares COM identity, not the interface pointers.
  EXPECT_TRUE(object.IsEqualObject(static_cast<IAMStreamSelect*>(splitter.p)));
  CoTaskMemFree(name);
  ASSERT_EQ(select->Enable(1, AMSTREAMSELECTENABLE_ENABLE), S_OK);
  // Stream 1 of the switcher has to reach the splitter as its own index 2.
  EXPECT_EQ(splitter->enableCalls, std::vector<LONG>({2}));
}

TEST(StreamSwitcherTest, AnInputEndingBeforeItsFirstSampleStopsTheSwitcher) {
  CAudioSwitcherFilter* raw = nullptr;
  auto switcher = NewSwitcher(&raw);
  CComPtr<RecordingRenderer> recorder(new RecordingRenderer);
  TestGraph g;
  CComPtr<ScriptedSource> empty(new ScriptedSource);
  // No samples: the end of the stream as soon as the gate opens.
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The source waits on the gate before it reports its end, so the stream cannot end while the
  // graph is still starting.
  empty->AddStream(L"Out", Stereo16())->gate = gate;
  g.Add(empty, L"Empty");
  g.Add(switcher, L"Switcher");
  g.Add(recorder, L"Recorder");
  ASSERT_EQ(g.Connect(empty, switcher), S_OK);
  ASSERT_EQ(g.Connect(switcher, recorder), S_OK);
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  OAFilterState graphState;
  // Waits for the change of state to finish, so that the end of the stream meets a running graph.
  ASSERT_EQ(g.control->GetState(kGenerousMs, &graphState), S_OK);
  SetEvent(gate);
  FILTER_STATE state = State_Running;
  // Polls the filter's own state, not the graph's, for up to 2000 * 5 ms = 10 s.
  for (int i = 0; i < 2000 && state != State_Stopped; ++i) {
    switcher->GetState(0, &state);
    if (state != State_Stopped) Sleep(5);
  }
  EXPECT_EQ(state, State_Stopped);
  // The graph stops before the handle goes away, because the source's worker uses it.
  g.control->Stop();
  CloseHandle(gate);
}

}  // namespace
