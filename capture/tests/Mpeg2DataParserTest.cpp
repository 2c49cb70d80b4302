/*
 * Feeds CMpeg2DataParser with broadcast tables built bit by bit and checks the channels and event
 * records it makes of them. Helpers such as Sdt, Pmt and Eit use SectionWriter to lay out a
 * section, a test stores it in FakeSections under its PID and table id, and the parser fetches it
 * through GetSection. Results gather in the parser's Channels, keyed by service. ParseSDT puts the
 * services there, and ParsePAT and ParseNIT add to those already known, so a test calls ParseSDT
 * first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "capture/Mpeg2DataParser.h"
#include "capture/tests/SectionListFake.h"

namespace {

// Writes a section's fields most significant bit first.
class SectionWriter {
 public:
  // Appends the low n bits of value, sending out a byte whenever eight have gathered; fields may
  // cross byte borders. Bits(2, 3), Bits(5, 1) and Bits(1, 1) give 11, 00001 and 1, which is the
  // byte 0xC3.
  SectionWriter& Bits(int n, ULONG value) {
    for (int i = n - 1; i >= 0; --i) {
      m_current = static_cast<BYTE>((m_current << 1) | ((value >> i) & 1));
      if (++m_count == 8) {
        m_bytes.push_back(m_current);
        m_current = 0;
        m_count = 0;
      }
    }
    return *this;
  }
  SectionWriter& Text(const std::string& text) {
    for (unsigned char c : text) Bits(8, c);
    return *this;
  }
  // The long section header: table id, length, extension, version, numbers.
  SectionWriter& Header(TID tid, ULONG extension) {
    // 0xB000 sets the flag bits and leaves the 12-bit length at 0; the parser takes sections built
    // this way nonetheless. The 2, 5 and 1 bit fields are reserved bits, version 1 and the current
    // flag, followed by section number and last section number, both 0.
    return Bits(8, tid).Bits(16, 0xB000).Bits(16, extension).Bits(2, 3).Bits(5, 1).Bits(1, 1).Bits(8, 0).Bits(8, 0);
  }
  // Bits short of a full byte stay in m_current and are not returned, so the fields written before
  // must add up to whole bytes. Call it once: it appends the CRC to the section.
  std::vector<BYTE> Done() {
    Bits(32, 0xDEADBEEF);  // CRC, not checked
    return m_bytes;
  }

 private:
  std::vector<BYTE> m_bytes;
  BYTE m_current = 0;
  int m_count = 0;
};

// Serves the sections a test gives, by PID and table id; anything else times
// out as the service would.
// Lives on the test's stack: its first reference is never released.
class FakeSections : public qmv::platform::ComObject<IMpeg2Data> {
 public:
  static constexpr HRESULT kTimedOut = HRESULT_FROM_WIN32(ERROR_TIMEOUT);

  // Logs the request, then looks in series before tables. On a miss it returns the time-out and
  // does not touch *list.
  STDMETHODIMP GetSection(PID pid, TID tid, PMPEG2_FILTER filter, DWORD timeout, ISectionList** list) override {
    requests.push_back({pid, tid, timeout});
    if (filter) {
      std::vector<BYTE> bytes(sizeof(MPEG2_FILTER));
      std::memcpy(bytes.data(), filter, bytes.size());
      filters.push_back(bytes);
    }
    auto next = series.find({pid, tid});
    if (next != series.end() && !next->second.empty()) {
      // Sections in the order given; the last one again and again.
      *list = new SectionListFake(next->second.front());
      // The last section stays in place, so a parser that keeps asking goes on receiving it rather
      // than a time-out.
      if (next->second.size() > 1) next->second.erase(next->second.begin());
      return S_OK;
    }
    auto found = tables.find({pid, tid});
    if (found == tables.end()) return kTimedOut;
    *list = new SectionListFake(found->second);
    return S_OK;
  }
  STDMETHODIMP GetTable(PID, TID, PMPEG2_FILTER, DWORD, ISectionList**) override { return E_NOTIMPL; }
  STDMETHODIMP GetStreamOfSections(PID, TID, PMPEG2_FILTER, HANDLE, IUnknown**) override { return E_NOTIMPL; }

  struct Asked {
    PID pid;
    TID tid;
    DWORD timeout;
  };
  std::map<std::pair<PID, TID>, std::vector<BYTE>> tables;
  // Sections for successive requests; while a list here is not empty it hides the entry in tables.
  std::map<std::pair<PID, TID>, std::vector<std::vector<BYTE>>> series;
  std::vector<Asked> requests;
  std::vector<std::vector<BYTE>> filters;
};

// One SDT service entry with a service descriptor.
void SdtService(SectionWriter& w, ULONG sid, ULONG type, const std::string& name, bool nowNext, bool scrambled) {
  const std::string provider = "ARD";
  // Tag and length take 2 bytes, the type and the two text lengths 3. For "Das Erste" that makes 2
  // + 3 + 3 + 9 = 17, and the descriptor's own length field is 2 less, 15.
  const ULONG descriptor = 2 + 3 + provider.size() + name.size();
  w.Bits(16, sid).Bits(6, 0x3F).Bits(1, 0).Bits(1, nowNext).Bits(3, 4).Bits(1, scrambled).Bits(12, descriptor);
  w.Bits(8, 0x48).Bits(8, 3 + provider.size() + name.size()).Bits(8, type);
  w.Bits(8, provider.size()).Text(provider).Bits(8, name.size()).Text(name);
}

std::vector<BYTE> Sdt(ULONG tsid, ULONG onid, const std::function<void(SectionWriter&)>& services) {
  SectionWriter w;
  w.Header(0x42, tsid).Bits(16, onid).Bits(8, 0xFF);
  services(w);
  return w.Done();
}

TEST(Mpeg2DataParser, TheServiceTableGivesTheSupportedServicesOnce) {
  FakeSections sections;
  sections.tables[{0x11, 0x42}] = Sdt(0x1234, 8468, [](SectionWriter& w) {
    SdtService(w, 28106, 0x01, "Das Erste", true, false);
    SdtService(w, 28106, 0x19, "Later copy", false, false);  // the first entry of a service wins
    SdtService(w, 28107, 0x0C, "Data", false, false);        // data broadcast: not a channel
    SdtService(w, 28108, 0x02,
               "\x05\xDD"
               "ZK",
               false, true);
  });
  CMpeg2DataParser parser(&sections);
  ASSERT_EQ(S_OK, parser.ParseSDT(506000, 8000, 6900));
  ASSERT_EQ(2u, parser.Channels.size());
  const DigitalChannel& tv = parser.Channels.at(28106);
  EXPECT_EQ(tv.name, L"Das Erste");
  // The table id extension is read most significant byte first.
  EXPECT_EQ(tv.tsid, 0x1234u);
  EXPECT_EQ(tv.onid, 8468u);
  EXPECT_EQ(tv.frequency, 506000u);
  EXPECT_EQ(tv.symbolRate, 6900u);
  EXPECT_TRUE(tv.nowNextFlag);
  EXPECT_FALSE(tv.encrypted);
  const DigitalChannel& radio = parser.Channels.at(28108);
  EXPECT_EQ(radio.name, L"\u0130ZK");
  EXPECT_TRUE(radio.encrypted);

  // One section 0 of the table, asked with the parser's filter.
  ASSERT_EQ(1u, sections.requests.size());
  EXPECT_EQ(15000u, sections.requests[0].timeout);
  ASSERT_EQ(1u, sections.filters.size());
  std::vector<BYTE> expected(MPEG2_FILTER_VERSION_1_SIZE, 0);
  expected[0] = 1;    // version
  expected[1] = 124;  // size, low byte first
  expected[50] = 1;   // section number given: 0
  EXPECT_EQ(expected, sections.filters[0]);
}

TEST(Mpeg2DataParser, FailuresAreReturnedAndChangeNothing) {
  // Without a data source each call fails at once instead of using the null pointer.
  CMpeg2DataParser none(nullptr);
  EXPECT_EQ(E_FAIL, none.ParseSDT(1, 2, 3));
  EXPECT_EQ(E_FAIL, none.ParsePAT());

  FakeSections sections;
  CMpeg2DataParser parser(&sections);
  EXPECT_EQ(FakeSections::kTimedOut, parser.ParseSDT(1, 2, 3));
  // A section of another table is refused as a failure, not decoded.
  sections.tables[{0x11, 0x42}] = Sdt(1, 1, [](SectionWriter& w) { SdtService(w, 5, 1, "X", false, false); });
  // The first byte is the table id. 0x46 describes the services of other transport streams, so the
  // answer does not fit the request for 0x42.
  sections.tables[{0x11, 0x42}][0] = 0x46;
  const HRESULT hr = parser.ParseSDT(1, 2, 3);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(CMpeg2DataParser::kInvalidData, hr);
  EXPECT_TRUE(parser.Channels.empty());
  // A section cut anywhere reads what it holds and ends.
  const std::vector<BYTE> whole = Sdt(1, 1, [](SectionWriter& w) { SdtService(w, 5, 1, "Cut", false, false); });
  // Tries each length from 0 up to one byte short of the whole. The return value is left open;
  // what is checked is that the parser comes back with at most one service.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    sections.tables[{0x11, 0x42}] = std::vector<BYTE>(whole.begin(), whole.begin() + static_cast<long>(size));
    CMpeg2DataParser cut(&sections);
    cut.ParseSDT(1, 2, 3);
    EXPECT_LE(cut.Channels.size(), 1u) << size;
  }
}

// One PMT stream entry with its descriptors.
struct Stream {
  ULONG type;
  ULONG pid;
  std::vector<std::vector<BYTE>> descriptors;
};

std::vector<BYTE> Pmt(ULONG program, ULONG pcr, const std::vector<Stream>& streams) {
  SectionWriter w;
  w.Header(0x02, program).Bits(3, 7).Bits(13, pcr).Bits(4, 0xF).Bits(12, 0);
  for (const Stream& s : streams) {
    ULONG info = 0;
    for (const auto& d : s.descriptors) info += static_cast<ULONG>(d.size());
    w.Bits(8, s.type).Bits(3, 7).Bits(13, s.pid).Bits(4, 0xF).Bits(12, info);
    for (const auto& d : s.descriptors)
      for (BYTE b : d) w.Bits(8, b);
  }
  return w.Done();
}

// The array has 10 bytes for either tag. 0x59 has length 8 and fills it; 0x0A has length 4 and
// ends after 6, and the four zeros left over read as two empty descriptors of tag 0.
std::vector<BYTE> Language(BYTE tag, const char* code) {
  return {tag,
          tag == 0x0A ? BYTE{4} : BYTE{8},
          static_cast<BYTE>(code[0]),
          static_cast<BYTE>(code[1]),
          static_cast<BYTE>(code[2]),
          0,
          0,
          0,
          0,
          0};
}

TEST(Mpeg2DataParser, ProgramMapsGiveTheStreamsOfEachKnownProgram) {
  FakeSections sections;
  sections.tables[{0x11, 0x42}] = Sdt(1, 1, [](SectionWriter& w) {
    SdtService(w, 10, 0x01, "MPEG-2", false, false);
    SdtService(w, 20, 0x19, "H.264", false, false);
    SdtService(w, 30, 0x02, "Radio", false, false);
  });
  SectionWriter pat;
  pat.Header(0x00, 1);
  pat.Bits(16, 0).Bits(3, 7).Bits(13, 0x10);  // network PID
  pat.Bits(16, 10).Bits(3, 7).Bits(13, 0x100);
  pat.Bits(16, 20).Bits(3, 7).Bits(13, 0x200);
  pat.Bits(16, 30).Bits(3, 7).Bits(13, 0x300);
  pat.Bits(16, 99).Bits(3, 7).Bits(13, 0x900);  // unknown program: no PMT read
  sections.tables[{0x00, 0x00}] = pat.Done();

  // Stream type 0x06 is private data, so its descriptors decide: 0x6A marks AC-3 and 0x59
  // subtitles. The subtitle stream must not take one of the audio places.
  std::vector<Stream> mpeg2 = {{0x02, 0x101, {}},
                               {0x06, 0x102, {{0x6A, 1, 0x40}, Language(0x0A, "deu")}},
                               {0x06, 0x103, {Language(0x59, "deu")}}};
  // Eleven audio streams: the first ten are kept.
  for (ULONG i = 0; i < 11; ++i) mpeg2.push_back({0x03, 0x110 + i, {Language(0x0A, "eng")}});
  sections.tables[{0x100, 0x02}] = Pmt(10, 0x101, mpeg2);
  sections.tables[{0x200, 0x02}] =
      Pmt(20, 0x201, {{0x1B, 0x201, {}}, {0x11, 0x202, {}}, {0x06, 0x203, {{0x7A, 1, 0}}}});
  sections.tables[{0x300, 0x02}] = Pmt(30, 0x301, {{0x04, 0x301, {Language(0x0A, "fin")}}});

  CMpeg2DataParser parser(&sections);
  ASSERT_EQ(S_OK, parser.ParseSDT(1, 8000, 0));
  ASSERT_EQ(S_OK, parser.ParsePAT());

  const DigitalChannel& a = parser.Channels.at(10);
  EXPECT_EQ(a.pmtPid, 0x100u);
  EXPECT_EQ(a.pcrPid, 0x101u);
  EXPECT_EQ(a.videoPid, 0x101u);
  EXPECT_EQ(a.videoType, 0);
  // MPEG-2 video without a video descriptor: 25 frames and 720 x 576.
  EXPECT_EQ(a.frameRateCode, 3);
  EXPECT_EQ(a.width, 720u);
  EXPECT_EQ(a.height, 576u);
  // One AC-3 stream and eleven MPEG streams compete for ten places. The AC-3 stream comes first,
  // so place 9 holds the ninth of the others, PID 0x110 + 8 = 0x118.
  ASSERT_EQ(a.audioCount, 10);
  // AC-3 carried as private data with its descriptor.
  EXPECT_EQ(a.audio[0].pid, 0x102u);
  EXPECT_EQ(a.audio[0].type, 3);
  EXPECT_EQ(a.audio[0].pesType, 0x81);
  EXPECT_EQ(a.audio[0].language, L"deu");
  EXPECT_EQ(a.audio[9].pid, 0x118u);
  ASSERT_EQ(a.subtitleCount, 1);
  EXPECT_EQ(a.subtitles[0].pid, 0x103u);
  EXPECT_EQ(a.subtitles[0].type, 254);
  EXPECT_EQ(a.subtitles[0].pesType, 0x92);

  const DigitalChannel& b = parser.Channels.at(20);
  // Stream type 0x1B is H.264: it gets the default frame rate code but no default size.
  EXPECT_EQ(b.videoType, 1);
  EXPECT_EQ(b.frameRateCode, 3);
  EXPECT_EQ(b.width, 0u);
  ASSERT_EQ(b.audioCount, 2);
  EXPECT_EQ(b.audio[0].type, 17);
  EXPECT_EQ(b.audio[1].type, 4);
  EXPECT_EQ(b.audio[1].pesType, 0x84);

  // A radio service has no video and no picture defaults.
  const DigitalChannel& r = parser.Channels.at(30);
  EXPECT_EQ(r.videoPid, 0u);
  EXPECT_EQ(r.frameRateCode, 0);
  EXPECT_EQ(r.width, 0u);
  EXPECT_EQ(r.audio[0].language, L"fin");

  for (const auto& asked : sections.requests) EXPECT_NE(asked.pid, 0x900) << "a program not in the map";
}

TEST(Mpeg2DataParser, VideoDescriptorsGiveFrameRateChromaAndSize) {
  FakeSections sections;
  // Video descriptor: multiple 0, frame rate 6 (50), MPEG-1 only 0, two
  // flags, profile, chroma 2 (4:2:2), extension flag, reserved.
  const std::vector<BYTE> video = {0x02, 3, 0x30, 0x48, 0x9F};
  // Grid: 1920 (14 bits), 1080 (14 bits), aspect 3 (4 bits).
  const ULONG grid = (1920u << 18) | (1080u << 4) | 3u;
  // The grid's 32 bits are written high byte first. 1920 fits its 14 bits and moves up by 14 + 4 =
  // 18, 1080 by 4.
  const std::vector<BYTE> background = {0x07,
                                        4,
                                        static_cast<BYTE>(grid >> 24),
                                        static_cast<BYTE>(grid >> 16),
                                        static_cast<BYTE>(grid >> 8),
                                        static_cast<BYTE>(grid)};
  sections.tables[{0x400, 0x02}] = Pmt(40, 0x401, {{0x02, 0x401, {video, background}}});
  CMpeg2DataParser parser(&sections);
  DigitalChannel channel;
  // ParsePMT needs no more than the PID of the map, so a bare channel will do without a service
  // table.
  channel.pmtPid = 0x400;
  ASSERT_EQ(S_OK, parser.ParsePMT(channel));
  EXPECT_EQ(channel.frameRateCode, 6);
  EXPECT_EQ(channel.chromaCode, 2);
  EXPECT_EQ(channel.width, 1920u);
  EXPECT_EQ(channel.height, 1080u);
  EXPECT_EQ(channel.aspectCode, 3);
}

std::vector<BYTE> Vct(TID tid, const std::function<void(SectionWriter&)>& channels, ULONG count) {
  SectionWriter w;
  w.Header(tid, 1).Bits(8, 0).Bits(8, count);
  channels(w);
  return w.Done();
}

void VctChannel(SectionWriter& w, const std::u16string& name, ULONG major, ULONG minor, ULONG program, bool hidden,
                ULONG type) {
  // The name field is seven 16-bit units: shorter names are padded with zeros, longer ones cut.
  for (int k = 0; k < 7; ++k) w.Bits(16, k < static_cast<int>(name.size()) ? name[static_cast<std::size_t>(k)] : 0);
  w.Bits(4, 0xF).Bits(10, major).Bits(10, minor).Bits(8, 4).Bits(32, 57000000).Bits(16, 0x0815).Bits(16, program);
  // The third bit is access control, set for each channel here, which is why the channel below
  // counts as encrypted. The hidden flag follows it.
  w.Bits(2, 0).Bits(1, 1).Bits(1, hidden).Bits(2, 3).Bits(1, 0).Bits(3, 7).Bits(6, type).Bits(16, 1).Bits(6, 0x3F);
  w.Bits(10, 0);
}

TEST(Mpeg2DataParser, AtscTablesNameTheChannelsByTheirNumbers) {
  FakeSections sections;
  SectionWriter mgt;
  mgt.Header(0xC7, 0).Bits(8, 0).Bits(16, 2);
  // Type 0x0004 comes first so the parser has to step over an entry that is not a channel table.
  // 0x0002 is the cable channel table, which leads to table id 0xC9.
  for (ULONG type : {0x0004u, 0x0002u}) {
    mgt.Bits(16, type).Bits(3, 7).Bits(13, type == 2 ? 0x1FFB : 0x1D00).Bits(3, 7).Bits(5, 1).Bits(32, 100);
    mgt.Bits(4, 0xF).Bits(12, 0);
  }
  sections.tables[{0x1FFB, 0xC7}] = mgt.Done();
  sections.tables[{0x1FFB, 0xC9}] = Vct(
      0xC9,
      [](SectionWriter& w) {
        VctChannel(w, u"KQED", 7, 2, 3, false, 0x02);
        VctChannel(w, u"HIDDEN", 7, 3, 4, true, 0x02);
        VctChannel(w, u"AUDIO", 7, 4, 5, false, 0x03);
      },
      3);
  CMpeg2DataParser parser(&sections);
  int vct = 0;
  ASSERT_EQ(S_OK, parser.ParseMGT(vct));
  EXPECT_EQ(vct, 0xC9);
  ASSERT_EQ(S_OK, parser.ParseVCT(57000, 6000, 0, static_cast<TID>(vct)));
  // The hidden channel and the one of service type 0x03, audio only, are left out.
  ASSERT_EQ(1u, parser.Channels.size());
  const DigitalChannel& c = parser.Channels.at(3);
  EXPECT_EQ(c.name, L"7.2 - KQED");
  // Major and minor number are joined as 7 * 1000 + 2.
  EXPECT_EQ(c.originNumber, 7002);
  EXPECT_EQ(c.onid, 0u);
  EXPECT_EQ(c.tsid, 0x0815u);
  EXPECT_EQ(c.atscMajor, 7);
  EXPECT_EQ(c.atscMinor, 2);
  EXPECT_TRUE(c.encrypted);

  // No table at all leaves the answer at -1.
  FakeSections empty;
  CMpeg2DataParser nothing(&empty);
  vct = 0;
  EXPECT_EQ(FakeSections::kTimedOut, nothing.ParseMGT(vct));
  EXPECT_EQ(vct, -1);
}

TEST(Mpeg2DataParser, LogicalChannelNumbersReachKnownServicesOnly) {
  FakeSections sections;
  sections.tables[{0x11, 0x42}] = Sdt(1, 1, [](SectionWriter& w) { SdtService(w, 10, 0x01, "One", false, false); });
  SectionWriter nit;
  // Lengths from the inside out: two entries of 4 bytes make 8, tag and length make it 10, and the
  // 6 bytes of stream id, network id and length make it 14.
  nit.Header(0x40, 1).Bits(4, 0xF).Bits(12, 0).Bits(4, 0xF).Bits(12, 14);
  nit.Bits(16, 1).Bits(16, 1).Bits(4, 0xF).Bits(12, 10);
  nit.Bits(8, 0x83).Bits(8, 8);
  nit.Bits(16, 10).Bits(6, 0x3F).Bits(10, 101);
  nit.Bits(16, 77).Bits(6, 0x3F).Bits(10, 177);  // not in the map
  sections.tables[{0x10, 0x40}] = nit.Done();
  CMpeg2DataParser parser(&sections);
  ASSERT_EQ(S_OK, parser.ParseSDT(1, 8000, 0));
  ASSERT_EQ(S_OK, parser.ParseNIT());
  ASSERT_EQ(1u, parser.Channels.size());
  EXPECT_EQ(parser.Channels.at(10).originNumber, 101);
}

// A present/following section whose first event starts at hh:mm:ss UTC.
struct Event {
  // The defaults match the service id the tests ask for and an event that is running: status 4,
  // where 1 means not running.
  ULONG sid = 28106;
  ULONG onid = 8468;
  bool current = true;
  ULONG running = 4;
  int start[3] = {20, 15, 0};
  int duration[3] = {1, 30, 0};
  std::vector<std::vector<BYTE>> descriptors;
};

std::vector<BYTE> Eit(const Event& e) {
  // Times are sent as decimal digits of four bits each: 20:15:00 becomes the bytes 0x20 0x15 0x00.
  auto bcd = [](SectionWriter& w, const int(&t)[3]) {
    for (int v : t) w.Bits(4, static_cast<ULONG>(v / 10)).Bits(4, static_cast<ULONG>(v % 10));
  };
  SectionWriter w;
  w.Bits(8, 0x4E).Bits(16, 0xF000).Bits(16, e.sid).Bits(2, 3).Bits(5, 1).Bits(1, e.current);
  w.Bits(8, 0).Bits(8, 1).Bits(16, 0x0401).Bits(16, e.onid).Bits(8, 1).Bits(8, 0x4E);
  // The date field is the same for each event, yet the tests expect days that follow m_Clock: the
  // parser takes only the time of day from the section.
  w.Bits(16, 0x1111).Bits(16, 0xE5A2);
  bcd(w, e.start);
  bcd(w, e.duration);
  ULONG loop = 0;
  for (const auto& d : e.descriptors) loop += static_cast<ULONG>(d.size());
  w.Bits(3, e.running).Bits(1, 0).Bits(12, loop);
  for (const auto& d : e.descriptors)
    for (BYTE b : d) w.Bits(8, b);
  return w.Done();
}

std::vector<BYTE> ShortEvent(const std::string& name, const std::string& text) {
  // The 5 covers the three letters of the language and the two length bytes. Lengths are one byte,
  // so name and text together must stay within 250 characters.
  std::vector<BYTE> d = {
      0x4D, static_cast<BYTE>(5 + name.size() + text.size()), 'd', 'e', 'u', static_cast<BYTE>(name.size())};
  d.insert(d.end(), name.begin(), name.end());
  d.push_back(static_cast<BYTE>(text.size()));
  d.insert(d.end(), text.begin(), text.end());
  return d;
}

std::vector<BYTE> ExtendedEvent(const std::vector<std::pair<std::string, std::string>>& items,
                                const std::string& text) {
  std::vector<BYTE> body = {0x01, 'd', 'e', 'u'};
  std::vector<BYTE> itemBytes;
  for (const auto& [what, value] : items) {
    itemBytes.push_back(static_cast<BYTE>(what.size()));
    itemBytes.insert(itemBytes.end(), what.begin(), what.end());
    itemBytes.push_back(static_cast<BYTE>(value.size()));
    itemBytes.insert(itemBytes.end(), value.begin(), value.end());
  }
  body.push_back(static_cast<BYTE>(itemBytes.size()));
  body.insert(body.end(), itemBytes.begin(), itemBytes.end());
  body.push_back(static_cast<BYTE>(text.size()));
  body.insert(body.end(), text.begin(), text.end());
  // The tag and length go in last, as the length is known only now; body.size() is read before the
  // insertion changes it.
  body.insert(body.begin(), {0x4E, static_cast<BYTE>(body.size())});
  return body;
}

// 2026-12-19 00:10:00 UTC.
time_t JustAfterMidnight() { return 1797639000; }
// 2026-12-19 21:00:00 UTC.
time_t Evening() { return 1797714000; }

class ParseEitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Central European time, one hour ahead of UTC in winter.
    setenv("TZ", "CET-1", 1);
    // The C library takes up the changed TZ here. In the POSIX form the sign is reversed, so CET-1
    // lies one hour ahead of UTC.
    tzset();
  }
};

TEST_F(ParseEitTest, TheRunningEventOfTheServiceFillsTheRecord) {
  FakeSections sections;
  Event other;
  other.sid = 11;
  Event notRunning;
  notRunning.running = 1;
  notRunning.descriptors = {ShortEvent("Next", "later")};
  Event now;
  now.descriptors = {
      ShortEvent("Tagesschau", "Nachrichten"),
      ExtendedEvent({{"Moderation", "Jens"}, {"Regie", "Anna"}}, "Teil eins, "),
      ExtendedEvent({}, "Teil zwei"),
      {0x54, 6, 0x10, 0x00, 0xB0, 0x00, 0x42, 0x00},   // drama, nibble 11, sports
      {0x55, 8, 'D', 'E', 'U', 3, 'A', 'U', 'T', 12},  // the last entry's rating counts
      {0x5F, 4, 0, 0, 0, 5},                           // private data: skipped
  };
  // Three requests get three answers: another service, an event not yet running, then the wanted
  // one. The parser has to pass over the first two and ask again.
  sections.series[{0x12, 0x4E}] = {Eit(other), Eit(notRunning), Eit(now)};
  CMpeg2DataParser parser(&sections);
  parser.m_Clock = Evening;
  EITData record;
  ASSERT_EQ(S_OK, parser.ParseEIT(28106, record));
  EXPECT_EQ(record.eventName, L"Tagesschau");
  EXPECT_EQ(record.eventDescription, L"Nachrichten");
  // 21:00 less 45 minutes is 20:15 UTC, the event's start, shown below as 21:15 local time. The
  // duration of 1:30:00 is 5400 seconds and puts the end at 22:45.
  EXPECT_EQ(record.startTime, Evening() - 45 * 60);
  EXPECT_EQ(record.duration, 5400);
  EXPECT_EQ(record.strStartTime, L"21:15");
  EXPECT_EQ(record.strEndTime, L"22:45");
  ASSERT_EQ(record.extendedDescriptorsItems.size(), 2u);
  EXPECT_EQ(record.extendedDescriptorsItems[1].first, L"Regie");
  EXPECT_EQ(record.extendedDescriptorsItems[1].second, L"Anna");
  EXPECT_EQ(record.extendedDescriptorsText, L"Teil eins, Teil zwei");
  // Each content entry is two bytes, with the kind in the upper half of the first: 1 is drama, 4
  // sports, and 11 has no name and is left out.
  EXPECT_EQ(record.content, L"Movie/Drama, Sports");
  // The rating byte counts from 3 years: 12 + 3 = 15.
  EXPECT_EQ(record.parentalRating, 15);
  // No filter for the event table, and its own time-out.
  ASSERT_EQ(sections.requests.size(), 3u);
  EXPECT_EQ(sections.requests[2].timeout, 5000u);
  EXPECT_TRUE(sections.filters.empty());
}

TEST_F(ParseEitTest, AnEventThatBeganBeforeMidnightIsOnThePreviousDay) {
  FakeSections sections;
  Event late;
  // At 00:10 a start of 23:30 on the same day would lie ahead, so it belongs to the day before, 40
  // minutes ago. In local time the event runs from 00:30 to 01:30.
  late.start[0] = 23;
  late.start[1] = 30;
  late.duration[0] = 1;
  late.duration[1] = 0;
  sections.tables[{0x12, 0x4E}] = Eit(late);
  CMpeg2DataParser parser(&sections);
  parser.m_Clock = JustAfterMidnight;
  EITData record;
  ASSERT_EQ(S_OK, parser.ParseEIT(28106, record));
  EXPECT_EQ(record.startTime, JustAfterMidnight() - 40 * 60);
  EXPECT_EQ(record.strStartTime, L"00:30");
  EXPECT_EQ(record.strEndTime, L"01:30");
}

TEST_F(ParseEitTest, RatingsAndCompressedTextsFollowTheirRules) {
  struct Case {
    // Ratings 1 to 15 mean the value plus 3 years, so 1 gives 4 and 15 gives 18. 0 stays 0, and 16
    // lies outside the range and gives -1.
    BYTE rating;
    int expected;
  } cases[] = {{0, 0}, {1, 4}, {15, 18}, {16, -1}};
  for (const auto& c : cases) {
    FakeSections sections;
    Event e;
    e.descriptors = {{0x55, 4, 'F', 'R', 'A', c.rating}};
    sections.tables[{0x12, 0x4E}] = Eit(e);
    CMpeg2DataParser parser(&sections);
    EITData record;
    ASSERT_EQ(S_OK, parser.ParseEIT(28106, record));
    EXPECT_EQ(record.parentalRating, c.expected) << int(c.rating);
  }
  // A text starting 0x1F is compressed only on the UK networks; elsewhere the
  // byte is a character table selector.
  for (ULONG onid : {0x233Au, 0x3Bu, 8468u}) {
    FakeSections sections;
    Event e;
    e.onid = onid;
    e.descriptors = {
        ShortEvent("\x1F\x01"
                   "Film",
                   "")};
    sections.tables[{0x12, 0x4E}] = Eit(e);
    CMpeg2DataParser parser(&sections);
    EITData record;
    ASSERT_EQ(S_OK, parser.ParseEIT(28106, record));
    // Here 0x1F is taken off as the selector and the 0x01 after it stays in the name as a
    // character.
    if (onid == 8468u)
      EXPECT_EQ(record.eventName, L"\u0001Film");
    else
      EXPECT_EQ(record.eventName, L"") << "the published tables are not shipped";
  }
}

TEST_F(ParseEitTest, NoRunningEventOrAFailedRequestLeavesAnEmptyRecord) {
  FakeSections sections;
  Event other;
  other.sid = 11;
  other.descriptors = {ShortEvent("Other", "")};
  sections.tables[{0x12, 0x4E}] = Eit(other);
  CMpeg2DataParser parser(&sections);
  EITData record;
  record.eventName = L"stale";
  EXPECT_EQ(E_FAIL, parser.ParseEIT(28106, record));
  // A section for another service is passed over and asked for again, and the parser gives up
  // after 22 requests.
  EXPECT_EQ(sections.requests.size(), 22u);
  EXPECT_EQ(record.eventName, L"");
  EXPECT_EQ(record.parentalRating, -1);

  // With no section at all the time-out itself is returned, in place of the E_FAIL for an event
  // not found.
  FakeSections silent;
  CMpeg2DataParser waiting(&silent);
  record.eventName = L"stale";
  EXPECT_EQ(FakeSections::kTimedOut, waiting.ParseEIT(28106, record));
  EXPECT_EQ(record.eventName, L"");
}

}  // namespace
