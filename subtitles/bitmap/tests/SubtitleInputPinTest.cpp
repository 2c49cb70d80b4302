// The subtitle input pin: the media types it takes, the provider and name it
// makes of a connection, the samples it decodes into the provider, and the
// worker that decodes queued samples and asks for rendering once per batch.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "subtitles/bitmap/RLECodedSubtitle.h"
#include "subtitles/bitmap/SubtitleInputPin.h"
#include "subtitles/bitmap/VobSubStream.h"
#include "subtitles/bitmap/tests/VobSubSpu.h"
#include "subtitles/render/RTS.h"

namespace {

// Makes the protected decoding and queueing methods callable and records the calls that would go
// to the player. DecodeSample runs in the test's own thread and returns its result directly, while
// QueueSample goes through the worker, whose progress is seen only through WaitForInvalidations.
class TestPin : public CSubtitleInputPin {
 public:
  using CSubtitleInputPin::CSubtitleInputPin;
  using CSubtitleInputPin::DecodeSample;
  using CSubtitleInputPin::QueueSample;
  // Connects without a peer pin. The type has to be set first, because completing the connection
  // chooses and makes the provider from it.
  HRESULT Connect(const CMediaType& mt) {
    SetMediaType(&mt);
    return CompleteConnect(nullptr);
  }
  CRenderedTextSubtitle* Document() const { return m_rts; }
  CVobSubStream* VobSub() const { return m_vobsub; }

  void AddSubStream(ISubStream* provider) override { added.push_back(provider); }
  void RemoveSubStream(ISubStream* provider) override { removed.push_back(provider); }
  // Called from the worker thread, so the list is guarded by `mutex` and the waiting test is
  // woken.
  void InvalidateSubtitle(REFERENCE_TIME rtStart, ISubStream*) override {
    std::lock_guard<std::mutex> lock(mutex);
    invalidations.push_back(rtStart);
    changed.notify_all();
  }
  // Waits for `count` calls of InvalidateSubtitle; false after 20 s.
  bool WaitForInvalidations(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate is tested before sleeping and after each wake-up, so a call that came before
    // the wait still counts.
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return invalidations.size() >= count; });
  }

  std::vector<ISubStream*> added, removed;
  std::vector<REFERENCE_TIME> invalidations;
  std::mutex mutex;
  std::condition_variable changed;
};

// A filter with just the one pin. The pin uses both locks, so it is made in the constructor's
// body, when they exist, and deleted in the destructor's body, before they go.
class TestFilter : public CBaseFilter {
 public:
  TestFilter() : CBaseFilter(L"TestFilter", nullptr, &m_filterLock, GUID_NULL) {
    HRESULT hr = S_OK;
    pin = new TestPin(this, &m_filterLock, &subtitleLock, &hr);
  }
  ~TestFilter() override { delete pin; }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? pin : nullptr; }

  CCritSec m_filterLock, subtitleLock;
  TestPin* pin;
};

// A subtitle media type with a SUBTITLEINFO block and the header after it.
CMediaType SubtitleType(const GUID& subtype, const char* iso, const wchar_t* track, const std::string& header = "",
                        int offsetDelta = 0, size_t blockSize = sizeof(SUBTITLEINFO)) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Subtitle);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_SubtitleInfo);
  // `blockSize` may be smaller than the record, so the buffer is sized from it and the record
  // copied below is cut to fit.
  std::vector<BYTE> block(blockSize + header.size(), 0);
  SUBTITLEINFO info{};
  // The header always lies right after the block; `offsetDelta` makes the record point somewhere
  // else. A delta of 0 gives the true position.
  info.dwOffset = static_cast<DWORD>(static_cast<int>(blockSize) + offsetDelta);
  // At most three letters are copied into the zeroed record, which leaves a shorter or empty code
  // ended by zeros.
  std::memcpy(info.IsoLang, iso, std::min<size_t>(3, std::strlen(iso)));
  for (size_t i = 0; track[i] && i < 255; ++i) info.TrackName[i] = static_cast<WORD>(track[i]);
  std::memcpy(block.data(), &info, std::min(sizeof info, block.size()));
  std::memcpy(block.data() + blockSize, header.data(), header.size());
  mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  return mt;
}

TEST(SubtitleInputPinTest, MediaTypes) {
  // A subtitle type passes with a known subtype or with the SubtitleInfo format, as the DVB row
  // and the row after it show. With neither it is refused, and a video type is refused even if the
  // rest fits.
  struct Case {
    GUID major, sub, format;
    HRESULT hr;
  } cases[] = {
      {MEDIATYPE_Text, GUID_NULL, GUID_NULL, S_OK},
      {MEDIATYPE_Subtitle, MEDIASUBTYPE_UTF8, FORMAT_SubtitleInfo, S_OK},
      {MEDIATYPE_Subtitle, MEDIASUBTYPE_ASS2, FORMAT_SubtitleInfo, S_OK},
      {MEDIATYPE_Subtitle, MEDIASUBTYPE_VOBSUB, FORMAT_SubtitleInfo, S_OK},
      {MEDIATYPE_Subtitle, MEDIASUBTYPE_DVB_SUBTITLES, GUID_NULL, S_OK},
      {MEDIATYPE_Subtitle, GUID_NULL, FORMAT_SubtitleInfo, S_OK},
      {MEDIATYPE_Subtitle, GUID_NULL, GUID_NULL, E_FAIL},
      {MEDIATYPE_Video, MEDIASUBTYPE_UTF8, FORMAT_SubtitleInfo, E_FAIL},
  };
  TestFilter filter;
  for (const auto& c : cases) {
    CMediaType mt;
    mt.SetType(&c.major);
    mt.SetSubtype(&c.sub);
    mt.SetFormatType(&c.format);
    EXPECT_EQ(c.hr, filter.pin->CheckMediaType(&mt));
  }
}

TEST(SubtitleInputPinTest, ProviderAndName) {
  // A track name that opens with a parenthesis follows the language after a space, while one that
  // begins with a letter is trimmed and follows a comma. With no language and no track name the
  // result is "Unknown", and DVB without either has a name of its own.
  struct Case {
    const char* what;
    CMediaType mt;
    CLSID clsid;
    const wchar_t* name;
  } cases[] = {
      {"parenthesis", SubtitleType(MEDIASUBTYPE_UTF8, "eng", L"(Forced)"), CLSID_RenderedTextSubtitle,
       L"English (Forced)"},
      {"letter", SubtitleType(MEDIASUBTYPE_UTF8, "eng", L" Commentary "), CLSID_RenderedTextSubtitle,
       L"English, Commentary"},
      {"neither", SubtitleType(MEDIASUBTYPE_UTF8, "", L""), CLSID_RenderedTextSubtitle, L"Unknown"},
      {"vobsub", SubtitleType(MEDIASUBTYPE_VOBSUB, "ger", L""), CLSID_VobSubStream, L"German"},
      {"dvb", SubtitleType(MEDIASUBTYPE_DVB_SUBTITLES, "", L""), CLSID_RLECodedSubtitle, L"DVB Embedded Subtitle"},
      {"pgs", SubtitleType(MEDIASUBTYPE_HDMVSUB, "fre", L""), CLSID_RLECodedSubtitle, L"French"},
  };
  for (auto& c : cases) {
    TestFilter filter;
    ASSERT_EQ(S_OK, filter.pin->Connect(c.mt)) << c.what;
    ISubStream* provider = filter.pin->GetSubStream();
    ASSERT_NE(nullptr, provider) << c.what;
    // One call per connection, with the same provider that the pin returns.
    ASSERT_EQ(1u, filter.pin->added.size());
    EXPECT_EQ(provider, filter.pin->added[0]);
    CLSID clsid;
    provider->GetClassID(&clsid);
    EXPECT_EQ(c.clsid, clsid) << c.what;
    WCHAR* name = nullptr;
    ASSERT_EQ(S_OK, provider->GetStreamInfo(0, &name, nullptr));
    std::wstring text = name;
    CoTaskMemFree(name);
    // Drops what follows a tab and then the eight characters of "[Local] ", so that only language
    // and track name are compared. If there is no tab, the whole text stays.
    text = text.substr(0, text.find(L'\t'));
    if (text.rfind(L"[Local] ", 0) == 0) text = text.substr(8);
    EXPECT_EQ(std::wstring(c.name), text) << c.what;
    // Breaking the connection must report the removal once and leave the pin without a provider.
    EXPECT_EQ(S_OK, filter.pin->BreakConnect());
    EXPECT_EQ(1u, filter.pin->removed.size());
    EXPECT_EQ(nullptr, filter.pin->GetSubStream());
  }
}

// The "Sign" style with size 33 shows whether the header was read; the test below looks for both
// values.
const char* const kAssHeader =
    "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, "
    "SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
    "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\nStyle: Sign,Arial,33,&H00FFFFFF,"
    "&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,8,10,10,10,1\n\n[Events]\nFormat: Layer, Start, End, "
    "Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

TEST(SubtitleInputPinTest, StreamHeaderOnlyInsideTheBlock) {
  // A bad offset or a short block doesn't refuse the connection; the header is just not used. The
  // last row announces offset 16, where the header really starts, yet the block is too short to
  // hold the record.
  struct Case {
    const char* what;
    int offsetDelta;
    size_t blockSize;
    bool styleLoaded;
  } cases[] = {
      {"header after the record", 0, sizeof(SUBTITLEINFO), true},
      {"offset past the block", 4000, sizeof(SUBTITLEINFO), false},
      {"offset inside the record", -400, sizeof(SUBTITLEINFO), false},
      {"block shorter than the record", 0, 16, false},
  };
  for (const auto& c : cases) {
    TestFilter filter;
    ASSERT_EQ(S_OK,
              filter.pin->Connect(SubtitleType(MEDIASUBTYPE_ASS, "eng", L"", kAssHeader, c.offsetDelta, c.blockSize)))
        << c.what;
    STSStyle style;
    EXPECT_EQ(c.styleLoaded, filter.pin->Document()->GetStyleByName(L"Sign", style)) << c.what;
    if (c.styleLoaded) {
      EXPECT_EQ(33, style.fontSize);
    }
    filter.pin->BreakConnect();
  }
}

// The default times are 1 s and 2 s in units of 100 ns, so 10000000 is the start that successful
// plain, UTF-8 and ASS samples return below.
SubtitleSample Sample(const std::string& bytes, REFERENCE_TIME start = 10000000, REFERENCE_TIME stop = 20000000) {
  SubtitleSample s;
  s.rtStart = start;
  s.rtStop = stop;
  s.data.assign(bytes.begin(), bytes.end());
  return s;
}

std::string Txb1(const std::vector<std::pair<uint16_t, std::string>>& records) {
  // The explicit length keeps the zero byte after the signature, which a plain literal would lose.
  std::string out("TXB1\0", 5);
  for (const auto& [tag, payload] : records) {
    // Tag and length are 16-bit little-endian values, so a payload may have up to 65535 bytes.
    out += static_cast<char>(tag & 0xFF);
    out += static_cast<char>(tag >> 8);
    out += static_cast<char>(payload.size() & 0xFF);
    out += static_cast<char>(payload.size() >> 8);
    out += payload;
  }
  return out;
}

// Start and stop in milliseconds, copied in the machine's byte order, then the text without a
// terminating zero.
std::string Entry8(int32_t startMs, int32_t stopMs, const std::string& text) {
  std::string out(8, '\0');
  std::memcpy(out.data(), &startMs, 4);
  std::memcpy(out.data() + 4, &stopMs, 4);
  return out + text;
}

TEST(SubtitleInputPinTest, TextSamples) {
  // `result` is what DecodeSample returns: the start of the earliest text it added, or -1 when it
  // added none. A TXB1 entry needs its 8 bytes of times, so the one of 7 is skipped and the next
  // still gives 1000 ms = 10000000. In the nine-field ASS line the last field keeps its comma,
  // while eight fields are too few and add nothing.
  struct Case {
    const char* what;
    GUID subtype;  // GUID_NULL: MEDIATYPE_Text
    std::string data;
    REFERENCE_TIME result;
    std::vector<std::wstring> texts;
  } cases[] = {
      {"TXB1 of 8 bytes", GUID_NULL, std::string("TXB1\0\1\0\0", 8), -1, {}},
      {"TXB1 short entry skipped",
       GUID_NULL,
       Txb1({{1, std::string(7, 'x')}, {1, Entry8(1000, 2000, "kept")}}),
       10000000,
       {L"kept"}},
      {"TXB1 record past the end", GUID_NULL, Txb1({{1, Entry8(1000, 2000, "a")}}) + "\1\0\x40\0zz", 10000000, {L"a"}},
      {"plain text", GUID_NULL, "\r\n  word \r\n", 10000000, {L"word"}},
      {"plain starting with NUL", GUID_NULL, std::string("\0abc", 4), -1, {}},
      {"UTF-8", MEDIASUBTYPE_UTF8, "  caf\xC3\xA9  ", 10000000, {L"caf\u00E9"}},
      {"ASS nine fields", MEDIASUBTYPE_ASS, "5,0,Default,,0,0,0,,Hello, world", 10000000, {L"Hello, world"}},
      {"ASS eight fields", MEDIASUBTYPE_ASS, "5,0,Default,,0,0,0,Hello", -1, {}},
      {"ASS2 ten fields", MEDIASUBTYPE_ASS2, "1,2,Sign,Actor,10,20,30,40,fx,Text", 10000000, {L"Text"}},
  };
  for (const auto& c : cases) {
    TestFilter filter;
    CMediaType mt;
    // This major type is connected without a SUBTITLEINFO block, so neither language nor header is
    // given.
    if (c.subtype == GUID_NULL) {
      mt.SetType(&MEDIATYPE_Text);
      mt.SetSubtype(&GUID_NULL);
    } else {
      mt = SubtitleType(c.subtype, "eng", L"");
    }
    ASSERT_EQ(S_OK, filter.pin->Connect(mt)) << c.what;
    CRenderedTextSubtitle* doc = filter.pin->Document();
    EXPECT_EQ(c.result, filter.pin->DecodeSample(Sample(c.data))) << c.what;
    // Stops here on a wrong count, because the next line uses the index in both lists.
    ASSERT_EQ(c.texts.size(), doc->GetCount()) << c.what;
    for (size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(CString(c.texts[i].c_str()), doc->GetAt(i).text) << c.what;
    filter.pin->BreakConnect();
  }
}

// The libass bridge of a text stream remembers the graph of the pin's filter
// when libass renders it; the player may keep the stream after a disconnect
// (a reload) and render it after that graph is gone, so the link goes with
// the connection.
TEST(SubtitleInputPinTest, ADisconnectedTextStreamForgetsTheGraph) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CComPtr<IGraphBuilder> graph;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
  // On the heap, unlike in the other tests, because the graph counts references to it and the last
  // release deletes it.
  auto* filter = new TestFilter;
  CComPtr<IBaseFilter> filterRef(filter);
  ASSERT_EQ(S_OK, graph->AddFilter(filter, L"subtitles"));
  ASSERT_EQ(S_OK, filter->pin->Connect(SubtitleType(MEDIASUBTYPE_UTF8, "eng", L"")));
  CRenderedTextSubtitle* doc = filter->pin->Document();
  // This reference keeps the provider alive after BreakConnect. `doc` points at the same object,
  // so it can still be read at the end.
  CComPtr<ISubStream> kept(filter->pin->GetSubStream());
  // Sends the text stream through libass; the cue loaded next gives the bridge something to hold
  // before the sample is decoded.
  doc->rendererSettings.renderSRTUsingLibass = true;
  const std::string cue = "1\n00:00:01,000 --> 00:00:02,000\nfirst\n";
  ASSERT_TRUE(doc->libass.LoadData(reinterpret_cast<const BYTE*>(cue.data()), cue.size(), 0));
  filter->pin->DecodeSample(Sample("second"));
  EXPECT_EQ(static_cast<IFilterGraph*>(graph.p), doc->libass.FilterGraph());
  EXPECT_EQ(S_OK, filter->pin->BreakConnect());
  // The filter is still in the graph at this point, so it is the disconnect that clears both
  // links, not the removal below.
  EXPECT_EQ(nullptr, doc->libass.FilterGraph());
  EXPECT_EQ(nullptr, doc->libass.SearchPin());
  graph->RemoveFilter(filter);
}

TEST(SubtitleInputPinTest, TenFieldLineKeepsItsValues) {
  TestFilter filter;
  ASSERT_EQ(S_OK, filter.pin->Connect(SubtitleType(MEDIASUBTYPE_ASS2, "eng", L"")));
  // The spaces around "Actor" and "fx" are there to show that these fields are trimmed.
  filter.pin->DecodeSample(Sample("7,2,Sign, Actor ,10,20,30,40, fx ,Text"));
  const STSEntry& e = filter.pin->Document()->GetAt(0);
  EXPECT_EQ(7, e.readOrder);
  EXPECT_EQ(2, e.layer);
  EXPECT_EQ(CString(L"Sign"), e.style);
  EXPECT_EQ(CString(L"Actor"), e.actor);
  EXPECT_EQ(CString(L"fx"), e.effect);
  // The line gives the margins as left, right, top, bottom, but CRect takes left, top, right,
  // bottom, so 10,20,30,40 turns into (10, 30, 20, 40).
  EXPECT_EQ(CRect(10, 30, 20, 40), e.marginRect);
  filter.pin->BreakConnect();
}

TEST(SubtitleInputPinTest, WorkerInvalidatesOncePerBatch) {
  TestFilter filter;
  ASSERT_EQ(S_OK, filter.pin->Connect(SubtitleType(MEDIASUBTYPE_UTF8, "eng", L"")));
  {
    // Both samples are queued before the worker may take the batch.
    CAutoLock hold(&filter.subtitleLock);
    // The later sample goes in first, so the expected time must be the earliest start of the batch
    // and not that of its first sample. QueueSample takes ownership of each one.
    filter.pin->QueueSample(std::make_unique<SubtitleSample>(Sample("later", 200000000, 210000000)));
    filter.pin->QueueSample(std::make_unique<SubtitleSample>(Sample("earlier", 100000000, 110000000)));
  }
  // Must come after the lock is released: the worker needs it to take the batch, and holding it
  // here would only run into the time limit.
  ASSERT_TRUE(filter.pin->WaitForInvalidations(1));
  {
    std::lock_guard<std::mutex> lock(filter.pin->mutex);
    ASSERT_EQ(1u, filter.pin->invalidations.size());
    EXPECT_EQ(100000000, filter.pin->invalidations[0]);
  }
  // The worker fills the document under this lock, so it is taken before the entries are counted.
  CAutoLock hold(&filter.subtitleLock);
  EXPECT_EQ(2u, filter.pin->Document()->GetCount());
  filter.pin->BreakConnect();
}

TEST(SubtitleInputPinTest, VobSubSamplesReachTheProvider) {
  TestFilter filter;
  // The header is the text of an .idx file; its "org" line has to arrive as the origin checked
  // below.
  ASSERT_EQ(S_OK, filter.pin->Connect(SubtitleType(MEDIASUBTYPE_VOBSUB, "eng", L"", "size: 720x480\norg: 5, 6\n")));
  CVobSubStream* vobsub = filter.pin->VobSub();
  ASSERT_NE(nullptr, vobsub);
  EXPECT_EQ(CPoint(5, 6), vobsub->org);
  SpuPicture picture = MakePicture(10, 10, 20, 10);
  for (auto& s : picture.slots) s = 1;
  const Bytes unit = EncodeSpu(picture);
  SubtitleSample sample;
  sample.rtStart = 10000000;
  sample.rtStop = 20000000;
  sample.data = unit;
  // The result is -1 although the packet was stored, so for this provider success shows in the
  // packet count and not in a returned time.
  EXPECT_EQ(-1, filter.pin->DecodeSample(sample));
  EXPECT_EQ(1u, vobsub->PacketCount());
  // A new segment empties it.
  EXPECT_EQ(S_OK, filter.pin->NewSegment(0, 100000000, 1.0));
  EXPECT_EQ(0u, vobsub->PacketCount());
  filter.pin->BreakConnect();
}

}  // namespace
