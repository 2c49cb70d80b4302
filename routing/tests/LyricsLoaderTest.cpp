// Lyrics: time stamps, LRC and SubRip parsing, file encodings and limits,
// and which side file a media file's lyrics come from.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/baseclasses/streams.h"
#include "platform/dshow/uuids.h"
#include "routing/LyricsLoader.h"
#include "routing/tests/TempFolderTest.h"

namespace {

namespace fs = std::filesystem;

// Each row pairs a text with its milliseconds, or with nullopt where the parser must refuse it.
// Two fields are minutes and seconds, three add hours, so 1:2:3.5 is 3600000 + 120000 + 3000 + 500
// = 3723500. Fraction digits count by place: .5 is 500 ms, .05 is 50 and .125 is 125, while a
// fourth digit is refused. A field that follows a larger unit must stay below 60.
TEST(LyricsTimestamp, AcceptedAndRefusedForms) {
  struct {
    const wchar_t* text;
    std::optional<LONGLONG> ms;
  } const cases[] = {
      {L"01:02.50", 62500},
      {L"1:02", 62000},
      {L"00:01:02,500", 62500},
      {L"1:2:3.5", 3723500},
      {L"0:00.125", 125},
      {L"0:00.05", 50},
      {L"01:02.5000", std::nullopt},
      {L"1:60", std::nullopt},
      {L"-1:00", std::nullopt},
      {L" 1:00", std::nullopt},
      {L"1:00.", std::nullopt},
      {L"100", std::nullopt},
      {L"1:60:00", std::nullopt},
      {L"1234567890:00", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ms, ParseLyricsTimestamp(c.text)) << CStringA(c.text).GetString();
  // Only angle brackets around a time stamp are taken out, so <b> below survives. The blank at the
  // end of the line goes too.
  EXPECT_EQ(CStringW(L"Hello big world"), StripWordTimeTags(L"Hello <00:10.50>big <00:11.00>world "));
  EXPECT_EQ(CStringW(L"a <b> c"), StripWordTimeTags(L"a <b> c"));
}

// An expected timed line, start in milliseconds. The end is left out here and checked once for a
// cue after the table.
struct Line {
  LONGLONG start;
  const wchar_t* text;
};

// The parser's expected return value isn't stored: the loop derives it from the two lists, true as
// soon as either has an entry.
struct TextCase {
  const char* what;
  const wchar_t* text;
  std::vector<Line> timed;
  std::vector<const wchar_t*> plain;
};

// The offset is subtracted from each stamp: +500 turns 1000 into 500, -250 turns it into 1250, and
// 200 - 500 stops at 0 instead of going negative. Timed lines come out sorted by start, not in
// file order. Lines with equal starts are joined with " / ", but an empty one adds no separator,
// which is why 11000 holds just "C".
TEST(LyricsText, LrcAndSubRip) {
  const TextCase cases[] = {
      {"positive offset", L"[offset:+500]\n[00:01.00]One\n[00:00.20]Zero", {{0, L"Zero"}, {500, L"One"}}, {}},
      {"offset without sign", L"[offset:500]\n[00:01.00]One", {{500, L"One"}}, {}},
      {"offset with a space is ignored", L"[offset: 500]\n[00:01.00]One", {{1000, L"One"}}, {}},
      {"negative offset", L"[offset:-250]\n[00:01.00]One", {{1250, L"One"}}, {}},
      {"several tags repeat a line", L"[00:30.00][00:12.00]Chorus", {{12000, L"Chorus"}, {30000, L"Chorus"}}, {}},
      {"tag alone", L"[00:05.00]", {{5000, L""}}, {}},
      {"header tag ignored, bracket text plain", L"[ar:Some Artist]\n[Chorus]\nla la", {}, {L"[Chorus]", L"la la"}},
      {"word tags", L"[00:10.00]Hello <00:10.50>big <00:11.00>world", {{10000, L"Hello big world"}}, {}},
      {"equal starts merge",
       L"[00:10.00]A\n[00:10.00]B\n[00:11.00]\n[00:11.00]C",
       {{10000, L"A / B"}, {11000, L"C"}},
       {}},
      {"subrip wins over lrc",
       L"[00:01.00]lrc\n1\n00:00:01,000 --> 00:00:02,000 X\nFirst\nSecond\n\n[00:03.00]more",
       {{1000, L"First / Second"}},
       {}},
      {"a cue ending before it starts is none",
       L"00:00:05,000 --> 00:00:04,000\nText",
       {},
       {L"00:00:05,000 --> 00:00:04,000", L"Text"}},
      {"byte-order mark and CR LF", L"\xFEFF[00:01.00]One\r\n  two  \r\n", {{1000, L"One"}}, {L"two"}},
  };
  for (const TextCase& c : cases) {
    // A new document for each row keeps lines of an earlier case out of the counts.
    LyricsDocument document;
    EXPECT_EQ(!c.timed.empty() || !c.plain.empty(), ParseLyricsText(c.text, document)) << c.what;
    // The sizes must match before the loop indexes both lists. A failed ASSERT leaves the whole
    // test, so later rows don't run then.
    ASSERT_EQ(c.timed.size(), document.timedLines.size()) << c.what;
    for (size_t i = 0; i < c.timed.size(); ++i) {
      EXPECT_EQ(c.timed[i].start, document.timedLines[i].start) << c.what;
      EXPECT_EQ(CStringW(c.timed[i].text), document.timedLines[i].text) << c.what;
    }
    ASSERT_EQ(c.plain.size(), document.plainLines.size()) << c.what;
    for (size_t i = 0; i < c.plain.size(); ++i) EXPECT_EQ(CStringW(c.plain[i]), document.plainLines[i]) << c.what;
  }
  // A cue's own end; LRC lines last until the next one.
  LyricsDocument cue;
  ASSERT_TRUE(ParseLyricsText(L"00:00:01,000 --> 00:00:02,500\nx", cue));
  // The end comes from the cue's second stamp. The cue also parses without a number line above it.
  EXPECT_EQ(2500, cue.timedLines[0].end);
}

// Two caps: a line is cut to 4096 characters rather than dropped, and a document keeps at most
// 20000 lines.
TEST(LyricsText, LineLimits) {
  CStringW longLine;
  for (int i = 0; i < 4100; ++i) longLine += L'x';
  LyricsDocument document;
  ASSERT_TRUE(ParseLyricsText(longLine, document));
  EXPECT_EQ(4096, document.plainLines[0].GetLength());

  CStringW many;
  for (int i = 0; i < 20001; ++i) many += i == 20000 ? L"last" : L"l\n";
  ASSERT_TRUE(ParseLyricsText(many, document));
  EXPECT_EQ(20000u, document.plainLines.size());
  EXPECT_EQ(CStringW(L"l"), document.plainLines.back());
}

using LyricsFileTest = TempFolderTest;

TEST_F(LyricsFileTest, EncodingsAndSizes) {
  struct {
    const char* what;
    // A std::string with an explicit length in the UTF-16 rows, because their zero bytes would end
    // a plain literal early. The size limit is 2097152 bytes, so the "too big" row is one byte
    // over it.
    std::string bytes;
    bool ok;
    // Null in the rows that must fail, where it is never read.
    const wchar_t* firstPlain;
  } const cases[] = {
      {"utf-8 with mark",
       "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"
       "e",
       true, L"Gr\u00FC\u00DFe"},
      {"utf-16 le", std::string("\xFF\xFEH\0i\0", 6), true, L"Hi"},
      {"utf-16 be", std::string("\xFE\xFF\0H\0i", 6), true, L"Hi"},
      {"utf-16 odd size", std::string("\xFF\xFEH\0i", 5), false, nullptr},
      {"empty", "", false, nullptr},
      {"too big", std::string(2097153, 'a'), false, nullptr},
      {"largest", std::string(2097152, '\n'), false, nullptr},  // read, but no usable line
  };
  for (const auto& c : cases) {
    LyricsDocument document;
    EXPECT_EQ(c.ok, LoadLyricsFile(Write("l.txt", c.bytes), document)) << c.what;
    if (c.ok) {
      ASSERT_FALSE(document.plainLines.empty()) << c.what;
      EXPECT_EQ(CStringW(c.firstPlain), document.plainLines[0]) << c.what;
    }
  }
}

// Every side file exists at first, and each step deletes the one that answered before, so the next
// in order shows itself. song.lrc stays throughout but holds just a header tag, so it is passed
// over. Only the media path is needed; the test writes no song.flac.
TEST_F(LyricsFileTest, SideFilesInOrder) {
  const CStringW media = CStringW((m_dir / "song.flac").wstring().c_str());
  Write("song.txt", "plain words");
  Write("song.lyrics.txt", "lyrics words");
  Write("song.lrc", "[ar:nobody]\n");  // no usable line
  Write("song.srt", "1\n00:00:01,000 --> 00:00:02,000\nsrt words\n");
  struct {
    const char* remove;
    const char* expectedFile;
  } const steps[] = {
      {nullptr, "song.srt"}, {"song.srt", "song.lyrics.txt"}, {"song.lyrics.txt", "song.txt"}, {"song.txt", nullptr}};
  // The removals add up from step to step, so the order of the rows matters.
  for (const auto& step : steps) {
    if (step.remove) fs::remove(m_dir / step.remove);
    LyricsDocument document;
    CStringW source;
    EXPECT_EQ(step.expectedFile != nullptr, LoadLyricsForMedia(media, nullptr, document, source));
    // On success the source is the full path of the side file, on failure it is empty.
    EXPECT_EQ(step.expectedFile ? CStringW((m_dir / step.expectedFile).wstring().c_str()) : CStringW(), source);
    EXPECT_EQ(step.expectedFile == nullptr, document.Empty());
  }
  // The same file name now has a timed line, which is enough to make it answer.
  Write("song.lrc", "[00:01.00]lrc words\n");
  LyricsDocument document;
  CStringW source;
  ASSERT_TRUE(LoadLyricsForMedia(media, nullptr, document, source));
  EXPECT_EQ(CStringW(L"lrc words"), document.timedLines[0].text);
  // An address never looks for side files.
  EXPECT_FALSE(LoadLyricsForMedia(L"http://host/song.flac", nullptr, document, source));
  // The source still held the path of song.lrc from the call before, so a failing call has to
  // clear it.
  EXPECT_TRUE(source.IsEmpty());
}

}  // namespace

namespace {

// A filter without pins whose property bag holds tag values, as a splitter
// exposes a file's tags.
class CTagFilter : public CBaseFilter, public IPropertyBag {
 public:
  // The base receives the address of m_lock before that member is constructed, so it may keep the
  // pointer but not lock it yet.
  explicit CTagFilter(std::map<std::wstring, std::wstring> tags)
      : CBaseFilter(L"Tags", nullptr, &m_lock, GUID_NULL), m_tags(std::move(tags)) {}
  // Supplies one set of IUnknown methods for both bases, forwarding to the filter's owner, so that
  // both interfaces share one reference count.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // The bag has to be offered here, since the base class doesn't know of it. GetInterface adds
    // the reference that the caller must release.
    if (riid == __uuidof(IPropertyBag)) return GetInterface(static_cast<IPropertyBag*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }
  // Names are matched exactly, case included. An unknown name fails and leaves the value
  // untouched.
  STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    const auto found = m_tags.find(name);
    if (found == m_tags.end()) return E_INVALIDARG;
    // Overwrites the variant without clearing it, so the caller must pass one that owns nothing.
    // The string is newly allocated and becomes the caller's to free.
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocString(found->second.c_str());
    return S_OK;
  }
  STDMETHODIMP Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

 private:
  CCritSec m_lock;
  std::map<std::wstring, std::wstring> m_tags;
};

TEST(EmbeddedLyrics, TagsOfTheGraphsFiltersInNameOrder) {
  // COM has to be running before the graph is created. The inner block makes the smart pointers
  // release their objects before CoUninitialize at the end.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  {
    ATL::CComPtr<IFilterGraph> graph;
    ASSERT_EQ(S_OK, graph.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER));
    // An unusable LYRICS value lets a later name answer.
    auto* tags = new CTagFilter({{L"LYRICS", L"[ar:x]"}, {L"SYNCEDLYRICS", L"[00:02.00]sung"}});
    // The filter starts with a reference count of zero. This pointer takes the first reference, so
    // the raw one must not be deleted.
    ATL::CComPtr<IBaseFilter> filter(tags);
    ASSERT_EQ(S_OK, graph->AddFilter(filter, L"Tags"));

    LyricsDocument document;
    CStringW source;
    // An address reads the tags all the same.
    ASSERT_TRUE(LoadLyricsForMedia(L"http://host/song.flac", graph, document, source));
    // For tags the source is a fixed label, not a path.
    EXPECT_EQ(CStringW(L"Embedded lyrics"), source);
    ASSERT_EQ(1u, document.timedLines.size());
    EXPECT_EQ(2000, document.timedLines[0].start);
    EXPECT_EQ(CStringW(L"sung"), document.timedLines[0].text);
    graph->RemoveFilter(filter);
  }
  CoUninitialize();
}

}  // namespace
