/*
 * Pulls single table sections from the tuner's section service, reads them bit by bit and fills
 * channel records or one event record. Request fetches a section and keeps it alive, SectionBits
 * walks its bytes, and ForEachDescriptor hands the descriptors of a loop to a lambda. The channel
 * passes meet in the Channels map: ParseSDT or ParseVCT adds services, while ParsePAT (through
 * ParsePMT) and ParseNIT complete entries already there, so they must run later. ParseMGT yields
 * the table id that ParseVCT needs. ParseEIT stands apart and leaves the map alone.
 */
#include "capture/Mpeg2DataParser.h"

#include <cstdint>
#include <ctime>
#include <vector>

#include "capture/BdaLog.h"
#include "capture/DvbText.h"

namespace {

// Timeouts are in milliseconds. ParsePAT requests one program map per known program, so maps that
// do not arrive can cost it 15 seconds apiece.
constexpr DWORD kTableTimeout = 15000;
constexpr DWORD kEventTimeout = 5000;
// Counts sections received, since a failed request ends the search at once. With 5 seconds allowed
// per request, a search can last up to 22 x 5 = 110 seconds.
constexpr int kEventSectionTries = 22;

// The section's bits, most significant first. A read past the end gives 0.
class SectionBits {
 public:
  SectionBits(const BYTE* data, std::size_t count) : m_data(data), m_count(count) {}

  // Whole bytes are shifted in until n bits are buffered, then the top n are taken and the rest
  // kept. Bits(3) then Bits(13) loads one byte, keeps 5 bits, loads a second byte and uses all 13.
  // At most 7 bits stay over, so a 32-bit read needs no more than 39 of the accumulator's 64.
  ULONG Bits(int n) {
    while (m_buffered < n) {
      if (m_position >= m_count) {
        // A read that crosses the end also drops the bits still buffered. Later reads then give 0
        // too, and BytesLeft is 0, which ends the loops that test it.
        m_buffered = 0;
        m_accumulator = 0;
        return 0;
      }
      m_accumulator = (m_accumulator << 8) | m_data[m_position++];
      m_buffered += 8;
    }
    m_buffered -= n;
    const ULONG value = static_cast<ULONG>((m_accumulator >> m_buffered) & ((std::uint64_t{1} << n) - 1));
    m_accumulator &= (std::uint64_t{1} << m_buffered) - 1;
    return value;
  }

  // A partly read byte no longer counts, so the figure is exact only on a byte boundary.
  std::size_t BytesLeft() const { return (m_count - m_position) + static_cast<std::size_t>(m_buffered / 8); }

  // Moves the byte position alone and leaves buffered bits in place, so the reader must stand on a
  // byte boundary. A count beyond the end is cut to what is left.
  void SkipBytes(std::size_t n) {
    const std::size_t left = m_count - m_position;
    m_position += n < left ? n : left;
  }

  // A length larger than the rest of the section gives a shorter vector; the caller gets no other
  // sign of it.
  std::vector<BYTE> Bytes(std::size_t n) {
    std::vector<BYTE> bytes;
    for (std::size_t i = 0; i < n && BytesLeft() > 0; ++i) bytes.push_back(static_cast<BYTE>(Bits(8)));
    return bytes;
  }

 private:
  const BYTE* m_data;
  std::size_t m_count;
  std::size_t m_position = 0;
  int m_buffered = 0;
  std::uint64_t m_accumulator = 0;
};

std::wstring DvbText(const std::vector<BYTE>& bytes) { return ConvertDvbText(bytes.data(), bytes.size()); }

// One requested section, held until the operation ends.
struct Section {
  // The data pointer refers to memory owned by this list, so the reference must be held for as
  // long as the bytes are read.
  CComPtr<ISectionList> list;
  const BYTE* data = nullptr;
  DWORD length = 0;
};

// Success means a non-null data pointer: a null service, a missing list or missing section data
// becomes E_FAIL, and other failures keep the service's own code. Callers therefore check the
// result alone before building SectionBits.
HRESULT Request(IMpeg2Data* sections, PID pid, TID tid, MPEG2_FILTER* filter, DWORD timeout, Section& out) {
  if (!sections) return E_FAIL;
  HRESULT hr = sections->GetSection(pid, tid, filter, timeout, &out.list);
  if (FAILED(hr)) return hr;
  if (!out.list) return E_FAIL;
  PSECTION section = nullptr;
  hr = out.list->GetSectionData(0, &out.length, &section);
  if (FAILED(hr)) return hr;
  if (!section) return E_FAIL;
  out.data = reinterpret_cast<const BYTE*>(section);
  return S_OK;
}

// The long header every table but the event table starts with; false when
// the table id is not the one asked for. The table id extension is a 16-bit
// field like any other, most significant byte first.
bool ReadSectionHeader(SectionBits& bits, TID tid, ULONG* extension = nullptr) {
  // The fields read here add up to 8 bytes, so the table's own fields start on a byte boundary. On
  // a mismatch only the first byte is consumed and the extension is not written.
  if (bits.Bits(8) != tid) return false;
  bits.Bits(16);  // section syntax indicator and length
  const ULONG ext = bits.Bits(16);
  if (extension) *extension = ext;
  bits.Bits(2);  // reserved
  bits.Bits(5);  // version
  bits.Bits(1);  // current/next
  bits.Bits(8);  // section number
  bits.Bits(8);  // last section number
  return true;
}

// Runs `decode(tag, length)` for each descriptor of a loop of `length` bytes;
// `decode` returns false for a tag it does not read, which is then skipped.
// A decoded descriptor's unread rest is passed over too, so a longer
// descriptor than the fields read cannot shift what follows.
template <typename Decode>
void ForEachDescriptor(SectionBits& bits, std::size_t length, const char* source, Decode&& decode) {
  // Progress is the fall of BytesLeft, which covers tag, size and payload together. A 7-byte loop
  // holding one descriptor of size 5 falls by 2 + 5 = 7 and ends.
  const std::size_t start = bits.BytesLeft();
  while (start - bits.BytesLeft() < length && bits.BytesLeft() > 0) {
    const ULONG tag = bits.Bits(8);
    const std::size_t size = bits.Bits(8);
    const std::size_t before = bits.BytesLeft();
    // A lambda has to return false before it reads any payload, because the full size is skipped
    // from the current position.
    if (!decode(tag, size)) {
      BdaLog(source, L"Skipped descriptor : 0x%02x", tag);
      bits.SkipBytes(size);
      continue;
    }
    const std::size_t read = before - bits.BytesLeft();
    if (read < size) bits.SkipBytes(size - read);
  }
}

void SkipDescriptors(SectionBits& bits, std::size_t length, const char* source) {
  ForEachDescriptor(bits, length, source, [](ULONG, std::size_t) { return false; });
}

// Decides which services ParseSDT keeps. Type 0, its value for an entry without a service
// descriptor, falls to the default and is dropped.
bool IsSupportedDvbService(ULONG type) {
  switch (type) {
    case 0x01:
    case 0x02:
    case 0x0A:
    case 0x11:
    case 0x16:
    case 0x19:
    case 0x1F:
      return true;
    default:
      return false;
  }
}

}  // namespace

CMpeg2DataParser::CMpeg2DataParser(IMpeg2Data* sections) : m_sections(sections) {
  // The section number itself stays 0 from the member's zero initialisation; the flag below makes
  // the filter apply it.
  m_Filter.bVersionNumber = 1;
  m_Filter.wFilterSize = MPEG2_FILTER_VERSION_1_SIZE;
  m_Filter.fSpecifySectionNumber = TRUE;
}

HRESULT CMpeg2DataParser::ParseSDT(ULONG frequency, ULONG bandwidth, ULONG symbolRate) {
  static const char* const kSource = "CMpeg2DataParser::ParseSDT";
  Section section;
  HRESULT hr = Request(m_sections, 0x0011, 0x42, &m_Filter, kTableTimeout, section);
  if (FAILED(hr)) return hr;
  SectionBits bits(section.data, section.length);
  ULONG tsid = 0;
  if (!ReadSectionHeader(bits, 0x42, &tsid)) return kInvalidData;
  const ULONG onid = bits.Bits(16);
  bits.Bits(8);
  // The section ends with a 4-byte CRC, so 4 bytes or fewer left means there are no more entries.
  while (bits.BytesLeft() > 4) {
    DigitalChannel channel;
    channel.frequency = frequency;
    channel.bandwidth = bandwidth;
    channel.symbolRate = symbolRate;
    channel.onid = onid;
    channel.tsid = tsid;
    channel.sid = bits.Bits(16);
    bits.Bits(6);
    bits.Bits(1);  // EIT schedule
    channel.nowNextFlag = bits.Bits(1) != 0;
    bits.Bits(3);  // running status
    channel.encrypted = bits.Bits(1) != 0;
    const std::size_t loop = bits.Bits(12);
    // An entry without a service descriptor has no type of its own: it is
    // not taken for a kind of service it may not be.
    ULONG serviceType = 0;
    ForEachDescriptor(bits, loop, kSource, [&](ULONG tag, std::size_t) {
      if (tag != 0x48) return false;
      serviceType = bits.Bits(8);
      // The inner read takes the length byte first, then Bytes takes that many. The provider name
      // is not kept but must be consumed to reach the service name.
      bits.Bytes(bits.Bits(8));  // provider name
      channel.name = DvbText(bits.Bytes(bits.Bits(8))).c_str();
      BdaLog(kSource, L"%-20s %lu", channel.name.GetString(), channel.sid);
      return true;
    });
    // The duplicate test stands after the descriptor loop because the entry's bits must be
    // consumed before the next entry can be read.
    if (Channels.count(channel.sid)) continue;  // the first entry of a service wins
    if (IsSupportedDvbService(serviceType)) {
      Channels[channel.sid] = channel;
    } else {
      BdaLog(kSource, L"DVB: Skipping not supported service: %-20s %lu", channel.name.GetString(), channel.sid);
    }
  }
  return S_OK;
}

// S_OK does not mean a channel table was found: the id stays -1 when no entry matches, so a caller
// must test it before calling ParseVCT.
HRESULT CMpeg2DataParser::ParseMGT(int& vctTableId) {
  static const char* const kSource = "CMpeg2DataParser::ParseMGT";
  vctTableId = -1;
  Section section;
  HRESULT hr = Request(m_sections, 0x1FFB, 0xC7, &m_Filter, kTableTimeout, section);
  if (FAILED(hr)) return hr;
  SectionBits bits(section.data, section.length);
  if (!ReadSectionHeader(bits, 0xC7)) return kInvalidData;
  bits.Bits(8);  // protocol version
  const ULONG tables = bits.Bits(16);
  for (ULONG i = 0; i < tables && bits.BytesLeft() > 0; ++i) {
    const ULONG type = bits.Bits(16);
    bits.Bits(3);
    const ULONG pid = bits.Bits(13);
    bits.Bits(3);
    bits.Bits(5);   // version
    bits.Bits(32);  // number of bytes
    bits.Bits(4);
    SkipDescriptors(bits, bits.Bits(12), kSource);
    // Types 0 and 1 select the terrestrial table, 2 and 3 the cable one. If both kinds are listed,
    // the later entry wins.
    if (pid == 0x1FFB) {
      if (type == 0 || type == 1) vctTableId = 0xC8;
      if (type == 2 || type == 3) vctTableId = 0xC9;
    }
  }
  return S_OK;
}

HRESULT CMpeg2DataParser::ParseVCT(ULONG frequency, ULONG bandwidth, ULONG symbolRate, TID tableId) {
  static const char* const kSource = "CMpeg2DataParser::ParseVCT";
  Section section;
  HRESULT hr = Request(m_sections, 0x1FFB, tableId, &m_Filter, kTableTimeout, section);
  if (FAILED(hr)) return hr;
  SectionBits bits(section.data, section.length);
  if (!ReadSectionHeader(bits, tableId)) return kInvalidData;
  bits.Bits(8);  // protocol version
  const ULONG count = bits.Bits(8);
  // The loop trusts the count, not the bytes left. If the section ends before an entry's service
  // type, that type reads as 0 and the entry is not added.
  for (ULONG i = 0; i < count; ++i) {
    std::wstring shortName;
    bool ended = false;
    // The name is a fixed field of seven 16-bit units. The units after the first zero are still
    // read, or the fields behind them would shift.
    for (int k = 0; k < 7; ++k) {
      const wchar_t unit = static_cast<wchar_t>(bits.Bits(16));
      if (unit == 0) ended = true;
      if (!ended) shortName += unit;
    }
    bits.Bits(4);
    const int major = static_cast<int>(bits.Bits(10));
    const int minor = static_cast<int>(bits.Bits(10));
    bits.Bits(8);   // modulation
    bits.Bits(32);  // carrier frequency
    DigitalChannel channel;
    channel.tsid = bits.Bits(16);
    channel.sid = bits.Bits(16);
    bits.Bits(2);  // ETM location
    channel.encrypted = bits.Bits(1) != 0;
    const bool hidden = bits.Bits(1) != 0;
    bits.Bits(2);
    bits.Bits(1);  // hide guide
    bits.Bits(3);
    const ULONG serviceType = bits.Bits(6);
    bits.Bits(16);  // source id
    bits.Bits(6);
    SkipDescriptors(bits, bits.Bits(10), kSource);

    channel.name.Format(L"%d.%d - %s", major, minor, shortName.c_str());
    channel.frequency = frequency;
    channel.bandwidth = bandwidth;
    channel.symbolRate = symbolRate;
    channel.onid = 0;
    channel.atscMajor = major;
    channel.atscMinor = minor;
    // Joins both parts into one sortable number: channel 7.1 becomes 7 * 1000 + 1 = 7001.
    channel.originNumber = major * 1000 + minor;
    if (Channels.count(channel.sid)) continue;
    if (hidden) {
      BdaLog(kSource, L"ATSC: Skipping hidden service: %-20s %lu", channel.name.GetString(), channel.sid);
    } else if (serviceType == 0x02) {
      Channels[channel.sid] = channel;
    } else {
      BdaLog(kSource, L"ATSC: Skipping not supported service: %-20s %lu", channel.name.GetString(), channel.sid);
    }
  }
  return S_OK;
}

// Programs not yet in Channels are passed over, so with an empty map this succeeds without
// requesting a single program map.
HRESULT CMpeg2DataParser::ParsePAT() {
  Section section;
  HRESULT hr = Request(m_sections, 0x0000, 0x00, &m_Filter, kTableTimeout, section);
  if (FAILED(hr)) return hr;
  SectionBits bits(section.data, section.length);
  if (!ReadSectionHeader(bits, 0x00)) return kInvalidData;
  while (bits.BytesLeft() > 4) {
    const ULONG program = bits.Bits(16);
    bits.Bits(3);
    const ULONG pid = bits.Bits(13);
    if (program == 0) continue;  // the network PID
    auto found = Channels.find(program);
    if (found == Channels.end()) continue;
    found->second.pmtPid = pid;
    // The result is not looked at: a map that fails or times out leaves its channel without stream
    // details, and the remaining programs are still read.
    ParsePMT(found->second);
  }
  return S_OK;
}

// The two codes reset here come from descriptors that may be absent. Audio and subtitle streams
// are appended after those the record already holds.
HRESULT CMpeg2DataParser::ParsePMT(DigitalChannel& channel) {
  static const char* const kSource = "CMpeg2DataParser::ParsePMT";
  channel.frameRateCode = 0;
  channel.chromaCode = 0;
  Section section;
  HRESULT hr = Request(m_sections, static_cast<PID>(channel.pmtPid), 0x02, &m_Filter, kTableTimeout, section);
  if (FAILED(hr)) return hr;
  SectionBits bits(section.data, section.length);
  if (!ReadSectionHeader(bits, 0x02)) return kInvalidData;
  bits.Bits(3);
  channel.pcrPid = bits.Bits(13);
  bits.Bits(4);
  SkipDescriptors(bits, bits.Bits(12), kSource);
  while (bits.BytesLeft() > 4) {
    CString language;
    // Not const, because a descriptor can replace it. A stream of private type 0x06 carrying
    // descriptor 0x6A becomes 0x81 and ends up as audio code 3; with no such descriptor it matches
    // no case and is dropped.
    ULONG type = bits.Bits(8);
    bits.Bits(3);
    const ULONG pid = bits.Bits(13);
    bits.Bits(4);
    const std::size_t infoLength = bits.Bits(12);
    ForEachDescriptor(bits, infoLength, kSource, [&](ULONG tag, std::size_t) {
      switch (tag) {
        case 0x02: {  // video stream
          bits.Bits(1);
          channel.frameRateCode = static_cast<int>(bits.Bits(4));
          const bool mpeg1Only = bits.Bits(1) != 0;
          bits.Bits(1);
          bits.Bits(1);
          // The chroma field belongs to the longer form of the descriptor. With the MPEG-1 flag
          // set, the payload ends after the first byte and chromaCode stays 0.
          if (!mpeg1Only) {
            bits.Bits(8);
            channel.chromaCode = static_cast<int>(bits.Bits(2));
            bits.Bits(1);
            bits.Bits(5);
          }
          return true;
        }
        case 0x07:  // target background grid
          channel.width = bits.Bits(14);
          channel.height = bits.Bits(14);
          channel.aspectCode = static_cast<int>(bits.Bits(4));
          return true;
        case 0x0A:  // ISO 639 language
          // Takes the first language code alone. In a 4-byte descriptor the remaining byte is
          // passed over by ForEachDescriptor, as are further language entries.
          language = DvbText(bits.Bytes(3)).c_str();
          return true;
        case 0x59:  // subtitling
          language = DvbText(bits.Bytes(3)).c_str();
          type = 0x92;
          return true;
        case 0x6A:  // AC-3, enhanced AC-3 and AAC name the codec; their fields are not read
          type = 0x81;
          return false;
        case 0x7A:
          type = 0x84;
          return false;
        case 0x7C:
          type = 0x11;
          return false;
        default:
          return false;
      }
    });

    // Apart from 254 for subtitles, the codes equal the BdaStreamCode values of the graph manager,
    // so the two must change together. A code of -1 drops the stream.
    int code = -1;
    enum { kVideo, kAudio, kSubtitle } kind = kVideo;
    switch (type) {
      case 0x01:
      case 0x02:
        code = 0;
        break;
      case 0x1B:
        code = 1;
        break;
      case 0x24:
        code = 5;
        break;
      case 0x03:
      case 0x04:
        code = 2, kind = kAudio;
        break;
      case 0x0F:
        code = 16, kind = kAudio;
        break;
      case 0x11:
        code = 17, kind = kAudio;
        break;
      case 0x81:
        code = 3, kind = kAudio;
        break;
      case 0x84:
      case 0x87:
        code = 4, kind = kAudio;
        break;
      case 0x92:
        code = 254, kind = kSubtitle;
        break;
      default:
        break;
    }
    if (code < 0) continue;
    if (kind == kVideo) {
      // With several video streams in the map, the last one wins.
      channel.videoPid = pid;
      channel.videoType = code;
    } else if (kind == kAudio && channel.audioCount < DigitalChannel::kMaxStreams) {
      // The count is both the next free index and the number stored, so streams beyond kMaxStreams
      // are left out. The type kept is the one after descriptors replaced it.
      channel.audio[static_cast<std::size_t>(channel.audioCount++)] = {pid, code, static_cast<int>(type), language};
    } else if (kind == kSubtitle && channel.subtitleCount < DigitalChannel::kMaxStreams) {
      channel.subtitles[static_cast<std::size_t>(channel.subtitleCount++)] = {pid, 254, 0x92, language};
    }
  }
  // Fills in what the descriptors did not give. The 720 x 576 default applies to video code 0 and
  // only when both sizes are 0; codes 1 and 5 get a frame rate code but no size.
  if (channel.videoPid != 0) {
    if (channel.videoType == 0) {
      if (channel.frameRateCode == 0) channel.frameRateCode = 3;
      if (channel.width == 0 && channel.height == 0) {
        channel.width = 720;
        channel.height = 576;
      }
    } else if ((channel.videoType == 1 || channel.videoType == 5) && channel.frameRateCode == 0) {
      channel.frameRateCode = 3;
    }
  }
  return S_OK;
}

HRESULT CMpeg2DataParser::ParseNIT() {
  static const char* const kSource = "CMpeg2DataParser::ParseNIT";
  Section section;
  HRESULT hr = Request(m_sections, 0x0010, 0x40, &m_Filter, kTableTimeout, section);
  if (FAILED(hr)) return hr;
  SectionBits bits(section.data, section.length);
  if (!ReadSectionHeader(bits, 0x40)) return kInvalidData;
  bits.Bits(4);
  SkipDescriptors(bits, bits.Bits(12), kSource);
  bits.Bits(4);
  bits.Bits(12);  // transport stream loop length: the data bounds it
  while (bits.BytesLeft() > 4) {
    bits.Bits(16);  // transport stream id
    bits.Bits(16);  // original network id
    bits.Bits(4);
    ForEachDescriptor(bits, bits.Bits(12), kSource, [&](ULONG tag, std::size_t size) {
      if (tag != 0x83 || size < 4) return false;
      // Entries are 4 bytes long (16 + 6 + 10 bits). A size of 10 gives two entries, and
      // ForEachDescriptor skips the 2 bytes left over.
      for (std::size_t k = 0; k < size / 4; ++k) {
        const ULONG sid = bits.Bits(16);
        bits.Bits(6);  // visible service flag and reserved
        const int number = static_cast<int>(bits.Bits(10));
        auto found = Channels.find(sid);
        // An unknown service is skipped after its number has been read, which keeps the following
        // entries aligned.
        if (found == Channels.end()) continue;
        found->second.originNumber = number;
        BdaLog(kSource, L"NIT association : %d -> %s", number, found->second.ToString().GetString());
      }
      return true;
    });
  }
  return S_OK;
}

namespace {

// Networks whose programme guide may compress its texts.
bool MayCompress(ULONG onid) { return onid == 0x233A || onid == 0x003B; }

CString EventText(const std::vector<BYTE>& bytes, ULONG onid) {
  // Both conditions are needed: a text starting with 0x1F on another network goes through the
  // ordinary DVB conversion.
  if (bytes.size() >= 2 && bytes[0] == 0x1F && MayCompress(onid))
    return DecodeFreeviewEPG(bytes.data(), bytes.size()).c_str();
  return DvbText(bytes).c_str();
}

struct Genre {
  UINT id;
  const wchar_t* name;
};
// By the first content nibble, 1 to 10; the names stand in the program's
// string table under these ids.
constexpr Genre kGenres[] = {
    {57358, L"Movie/Drama"},
    {57359, L"News/Current affairs"},
    {57360, L"Show/Game show"},
    {57361, L"Sports"},
    {57362, L"Children's/Youth programmes"},
    {57363, L"Music/Ballet/Dance"},
    {57364, L"Arts/Culture"},
    {57365, L"Social/Political issues/Economics"},
    {57402, L"Education/Science/Factual topics"},
    {57366, L"Leisure hobbies"},
};

CString GenreName(ULONG nibble) {
  // The nibble must be 1 to 10, which the caller checks; 4 gives index 3, Sports. The built-in
  // name serves when the string table lacks the id.
  const Genre& genre = kGenres[nibble - 1];
  CString name;
  if (!name.LoadString(genre.id)) name = genre.name;
  return name;
}

int Bcd(SectionBits& bits) {
  // The high nibble is the tens digit: the byte 0x23 gives 2 * 10 + 3 = 23.
  const int tens = static_cast<int>(bits.Bits(4));
  return tens * 10 + static_cast<int>(bits.Bits(4));
}

CString LocalClock(time_t instant) {
  std::tm local{};
  localtime_r(&instant, &local);
  wchar_t text[16] = {};
  std::wcsftime(text, 16, L"%H:%M", &local);
  return text;
}

// The start time (UTC, hh mm ss in BCD) on today's UTC date, stepped back a
// day at a time while it lies ahead of now, and the duration after it.
void ReadEventTimes(SectionBits& bits, EITData& record, time_t now) {
  std::tm utc{};
  gmtime_r(&now, &utc);
  utc.tm_hour = Bcd(bits);
  utc.tm_min = Bcd(bits);
  utc.tm_sec = Bcd(bits);
  // At 00:10 UTC an event that began at 23:50 first lands on tonight, ahead of now; taking off
  // 86400 seconds moves it to yesterday, when it really started.
  time_t start = timegm(&utc);
  while (start > now) start -= 86400;
  record.startTime = start;
  record.strStartTime = LocalClock(start);
  const int hours = Bcd(bits);
  const int minutes = Bcd(bits);
  const int seconds = Bcd(bits);
  // The digits 01 30 00 give 3600 + 30 * 60 = 5400 seconds.
  record.duration = hours * 3600 + minutes * 60 + seconds;
  record.strEndTime = LocalClock(start + record.duration);
}

}  // namespace

HRESULT CMpeg2DataParser::ParseEIT(ULONG sid, EITData& record) {
  static const char* const kSource = "CMpeg2DataParser::ParseEIT";
  record = EITData();
  for (int tries = 0; tries < kEventSectionTries; ++tries) {
    Section section;
    // No filter is passed, so the request is not tied to section 0. Sections of other services
    // share this PID and table id, and those that do not match use up a try.
    HRESULT hr = Request(m_sections, 0x0012, 0x4E, nullptr, kEventTimeout, section);
    if (FAILED(hr)) {
      record = EITData();
      return hr;
    }
    SectionBits bits(section.data, section.length);
    bits.Bits(8);   // table id
    bits.Bits(16);  // syntax indicator and length
    // The service id is a 16-bit field like any other: most significant byte first.
    if (bits.Bits(16) != sid) continue;
    bits.Bits(2);
    bits.Bits(5);  // version
    // A section marked as not yet current is passed over.
    if (bits.Bits(1) != 1) continue;
    bits.Bits(8);   // section number
    bits.Bits(8);   // last section number
    bits.Bits(16);  // transport stream id
    const ULONG onid = bits.Bits(16);
    bits.Bits(8);   // segment last section number
    bits.Bits(8);   // last table id
    bits.Bits(16);  // event id
    bits.Bits(16);  // start date (MJD): today's date is taken
    // This consumes 6 bytes, three for the start and three for the duration; the running status
    // follows directly.
    ReadEventTimes(bits, record, m_Clock());
    const ULONG running = bits.Bits(3);
    bits.Bits(1);  // free CA mode
    // The record already holds this event's times when it is rejected. The next event read
    // overwrites them, or a reset clears them before a failure is returned.
    if (running != 4) continue;
    ForEachDescriptor(bits, bits.Bits(12), kSource, [&](ULONG tag, std::size_t size) {
      switch (tag) {
        case 0x4D: {  // short event
          bits.Bits(24);
          record.eventName = EventText(bits.Bytes(bits.Bits(8)), onid);
          record.eventDescription = EventText(bits.Bytes(bits.Bits(8)), onid);
          return true;
        }
        case 0x4E: {  // extended event
          bits.Bits(4);
          bits.Bits(4);
          bits.Bits(24);
          const std::size_t items = bits.Bits(8);
          std::size_t used = 0;
          while (used < items && bits.BytesLeft() > 0) {
            const std::size_t descriptionLength = bits.Bits(8);
            const std::vector<BYTE> description = bits.Bytes(descriptionLength);
            const std::size_t textLength = bits.Bits(8);
            const std::vector<BYTE> text = bits.Bytes(textLength);
            // Counts both texts and their two length bytes. With 12 bytes of items, a description
            // of 4 and a text of 6 make 4 + 1 + 6 + 1 = 12 and end the loop; a pair that overruns
            // the block is not stored.
            used += descriptionLength + 1 + textLength + 1;
            if (used > items) break;
            record.extendedDescriptorsItems.emplace_back(DvbText(description).c_str(), DvbText(text).c_str());
          }
          const std::size_t textLength = bits.Bits(8);
          // Appended rather than assigned, because a long text can be spread over several extended
          // event descriptors.
          if (textLength != 0) record.extendedDescriptorsText += DvbText(bits.Bytes(textLength)).c_str();
          return true;
        }
        case 0x54:  // content
          if (size < 2) return false;
          // Entries are 2 bytes, of which the first nibble is used. Nibbles 1 and 4 give
          // "Movie/Drama, Sports"; values outside 1 to 10 add nothing.
          for (std::size_t k = 0; k < size / 2; ++k) {
            const ULONG level1 = bits.Bits(4);
            bits.Bits(4);
            bits.Bits(8);
            if (level1 < 1 || level1 > 10) continue;
            if (!record.content.IsEmpty()) record.content += L", ";
            record.content += GenreName(level1);
          }
          return true;
        case 0x55:  // parental rating
          if (size < 4) return false;
          for (std::size_t k = 0; k < size / 4; ++k) {
            bits.Bits(24);
            const int rating = static_cast<int>(bits.Bits(8));
            // Earlier entries are read but not used, so the last country's rating counts. A value
            // of 9 means 9 + 3 = 12 years; above 15 the field keeps its former value.
            if (k + 1 < size / 4) continue;
            if (rating == 0)
              record.parentalRating = 0;
            else if (rating <= 15)
              record.parentalRating = rating + 3;
          }
          return true;
        default:
          return false;
      }
    });
    // An event without descriptors still counts as found; the record then holds its times and no
    // texts.
    return S_OK;
  }
  record = EITData();
  return E_FAIL;
}
