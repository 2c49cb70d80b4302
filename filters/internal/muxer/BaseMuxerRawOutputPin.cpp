/*
 * Turns one input's packets into a standalone file whose form follows the input's media type.
 * WriteRawHeader is meant to come first, then WriteRawPacket for each packet, then WriteRawFooter,
 * all with the same media type, because each of them picks the format anew from it. All three get
 * the bit writer from GetBitStream and do nothing without one. What is known only at the end is
 * left to the footer: WAV sizes start as zero and are patched in place, while VobSub positions
 * gather in m_idx and go to a second file.
 */
#include "filters/internal/muxer/BaseMuxerRawOutputPin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/LanguageCodes.h"
#include "common/MediaTypeNames.h"
#include "common/PathUtils.h"
#include "common/SubtitleInfo.h"
#include "common/TimeFormat.h"
#include "platform/base/utf.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"
#include "platform/fs/fileapi.h"

namespace {

constexpr GUID kSubtypeUtf8 = {0x87C0B230, 0x03A8, 0x4FDF, {0x80, 0x10, 0xB2, 0x7A, 0x58, 0x48, 0x20, 0x0D}};
constexpr GUID kSubtypeSsa = {0x3020560F, 0x255A, 0x4DDC, {0x80, 0x6E, 0x6C, 0x5C, 0xC6, 0xDC, 0xD7, 0x0A}};
constexpr GUID kSubtypeAss = {0x326444F7, 0x686F, 0x47FF, {0xA4, 0xB2, 0xC8, 0xC9, 0x63, 0x07, 0xB4, 0xC2}};
// Its packets carry ten fields, one margin more than those of the other two script subtypes, which
// is why WriteRawPacket tells it apart.
constexpr GUID kSubtypeAss2 = {0x370689E7, 0xB226, 0x4F67, {0x97, 0x8D, 0xF1, 0x0B, 0xC1, 0xA9, 0xC6, 0xAE}};
constexpr GUID kSubtypeVobSub = {0xF7239E31, 0x9599, 0x4E43, {0x8D, 0xD5, 0xFB, 0xAF, 0x75, 0xCF, 0x37, 0xF1}};

bool IsAvc(const CMediaType& mt) {
  return (mt.subtype == FourCCGuid("AVC1") || mt.subtype == FourCCGuid("avc1")) &&
         mt.formattype == FORMAT_MPEG2Video;
}
bool IsSsaOrAss(const CMediaType& mt) {
  return mt.subtype == kSubtypeSsa || mt.subtype == kSubtypeAss || mt.subtype == kSubtypeAss2;
}
// The format block may stop just before cbSize, so 16 bytes are enough. DVD LPCM counts as WAV
// too, since WriteRawPacket turns its samples into little-endian ones.
bool IsWav(const CMediaType& mt) {
  return mt.majortype == MEDIATYPE_Audio &&
         (mt.subtype == MEDIASUBTYPE_PCM || mt.subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO ||
          mt.subtype == TagGuid(0xFFFE) || mt.subtype == TagGuid(WAVE_FORMAT_IEEE_FLOAT)) &&
         mt.formattype == FORMAT_WaveFormatEx && mt.pbFormat && mt.cbFormat >= sizeof(WAVEFORMATEX) - 2;
}
bool IsAac(const CMediaType& mt) {
  return mt.subtype == TagGuid(WAVE_FORMAT_RAW_AAC1) && mt.formattype == FORMAT_WaveFormatEx && mt.pbFormat &&
         mt.cbFormat >= 16;
}

// The subtitle header text of a SUBTITLEINFO block: from its offset to the end.
std::string SubtitleHeader(const CMediaType& mt) {
  // Only the offset field has to be present. An offset at or past the end yields an empty header;
  // without that test the unsigned length below would wrap.
  if (!mt.pbFormat || mt.cbFormat < sizeof(DWORD)) return {};
  DWORD offset = reinterpret_cast<const SUBTITLEINFO*>(mt.pbFormat)->dwOffset;
  if (offset >= mt.cbFormat) return {};
  return std::string(reinterpret_cast<const char*>(mt.pbFormat) + offset, mt.cbFormat - offset);
}

std::string Trim(const std::string& s) {
  const char* space = " \t\r\n\v\f";
  size_t a = s.find_first_not_of(space);
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(space);
  return s.substr(a, b - a + 1);
}

std::string PayloadText(const MuxInputPacket* p) {
  std::string text(p->payload.begin(), p->payload.end());
  return Trim(text);
}

// Runs snprintf twice, first to measure and then to fill a buffer with one extra byte for the
// terminator, which the last resize drops. A formatting error gives an empty string. The arguments
// pass through a C variadic call, so strings must be handed over as c_str().
template <class... Args>
std::string Format(const char* format, Args... args) {
  int n = std::snprintf(nullptr, 0, format, args...);
  std::string out(static_cast<size_t>(std::max(n, 0)) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, args...);
  out.resize(static_cast<size_t>(std::max(n, 0)));
  return out;
}

// Both helpers give only the fraction of the second, cut and not rounded. A time of 12345678 units
// of 100 ns gives 234 milliseconds and 23 centiseconds.
int Milliseconds(REFERENCE_TIME t) { return static_cast<int>((t / 10000) % 1000); }
int Centiseconds(REFERENCE_TIME t) { return static_cast<int>((t / 100000) % 100); }

// WriteBits puts the high byte first, so little-endian values are laid out by hand: 0x0102 goes
// out as 02 01 00 00.
void WriteLE32(IBitStream* pBS, DWORD value) {
  BYTE b[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
               static_cast<BYTE>(value >> 24)};
  pBS->WriteBytes(b, 4);
}

}  // namespace

CBaseMuxerRawOutputPin::CBaseMuxerRawOutputPin(LPCWSTR pName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBaseMuxerOutputPin(pName, pFilter, pLock, phr) {}

STDMETHODIMP CBaseMuxerRawOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == __uuidof(IBaseMuxerRelatedPin)) return GetInterface(static_cast<IBaseMuxerRelatedPin*>(this), ppv);
  return CBaseMuxerOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

void CBaseMuxerRawOutputPin::WriteRawHeader(const CMediaType& mt) {
  IBitStream* pBS = GetBitStream();
  if (!pBS) return;

  if (IsAvc(mt)) {
    // IsAvc does not look at the format block, so its presence is tested here. The fixed part must
    // be complete before cbSequenceHeader is read, and that count is then limited to the bytes
    // that are really there.
    if (!mt.pbFormat || mt.cbFormat < offsetof(MPEG2VIDEOINFO, dwSequenceHeader)) return;
    const auto* vih = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
    size_t available = mt.cbFormat - offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
    size_t size = std::min<size_t>(vih->cbSequenceHeader, available);
    const BYTE* seq = reinterpret_cast<const BYTE*>(vih->dwSequenceHeader);
    // Parameter sets: a 16-bit big-endian length, then the set; a length
    // running past the header is cut to what is there.
    for (size_t pos = 0; size - pos > 2;) {
      // With the eight bytes 00 03 aa bb cc 00 01 dd, the first set moves pos from 0 to 5 and the
      // second moves it to 8. The cut length keeps pos from passing size, so the unsigned
      // difference in the loop test cannot wrap.
      size_t len = (static_cast<size_t>(seq[pos]) << 8) | seq[pos + 1];
      pos += 2;
      len = std::min(len, size - pos);
      static const BYTE startCode[4] = {0, 0, 0, 1};
      pBS->WriteBytes(startCode, 4);
      pBS->WriteBytes(seq + pos, static_cast<int>(len));
      pos += len;
    }
  } else if (mt.subtype == kSubtypeUtf8) {
    static const BYTE bom[3] = {0xEF, 0xBB, 0xBF};
    pBS->WriteBytes(bom, 3);
  } else if (IsSsaOrAss(mt)) {
    std::string header = SubtitleHeader(mt);
    // The header may already begin with a byte order mark; a second one would end up as text
    // inside the script.
    if (header.compare(0, 3, "\xEF\xBB\xBF") != 0) {
      static const BYTE bom[3] = {0xEF, 0xBB, 0xBF};
      pBS->WriteBytes(bom, 3);
    }
    // Written as one text, which ends at its first zero byte.
    std::string text = header + "\n";
    pBS->WriteText(std::string(text.c_str()).c_str(), true);
    // The Dialogue lines of WriteRawPacket belong in the events section, so it is opened here when
    // the header does not do so itself.
    if (std::string(header.c_str()).find("[Events]") == std::string::npos) pBS->WriteText("\n\n[Events]\n", true);
  } else if (mt.subtype == kSubtypeVobSub) {
    // Entries of an earlier run would point into a file that is being written anew.
    m_idx.clear();
  } else if (IsWav(mt)) {
    pBS->WriteBytes("RIFF", 4);
    // This size and the one after "data" stay zero until WriteRawFooter fills them in at offsets 4
    // and cbFormat + 24. A change to this layout has to be made there as well.
    WriteLE32(pBS, 0);
    pBS->WriteBytes("WAVEfmt ", 8);
    WriteLE32(pBS, mt.cbFormat);
    pBS->WriteBytes(mt.pbFormat, static_cast<int>(mt.cbFormat));
    pBS->WriteBytes("data", 4);
    WriteLE32(pBS, 0);
  }
}

void CBaseMuxerRawOutputPin::WriteRawPacket(const CMediaType& mt, const MuxInputPacket* pPacket) {
  IBitStream* pBS = GetBitStream();
  if (!pBS) return;
  const std::vector<BYTE>& data = pPacket->payload;
  const int size = static_cast<int>(data.size());

  if (IsAac(mt)) {
    // The end of the stream carries no frame: it gets no header either.
    if (pPacket->IsEndOfStream()) return;
    const auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    int profile = 0;
    int channels = wfe->nChannels;
    int index = 11;
    // Each entry is the lowest rate that still maps to its index: 44100 is below 46009 but not
    // below 37566, so it gets index 4. Rates under the last entry keep 11.
    static const DWORD limits[] = {92017, 75132, 55426, 46009, 37566, 27713, 23004, 18783, 13856, 11502, 9391};
    for (int i = 0; i < 11; ++i) {
      if (wfe->nSamplesPerSec >= limits[i]) {
        index = i;
        break;
      }
    }
    // An AudioSpecificConfig behind the format block overrides the values guessed from the wave
    // format. The bytes 12 10 give profile 1, index 4 and 2 channels.
    if (wfe->cbSize >= 2 && mt.cbFormat >= sizeof(WAVEFORMATEX) + 2) {
      const BYTE* extra = mt.pbFormat + sizeof(WAVEFORMATEX);
      profile = (extra[0] >> 3) - 1;
      index = ((extra[0] & 7) << 1) | (extra[1] >> 7);
      channels = (extra[1] >> 3) & 15;
    }
    // The length counts the 7 header bytes and is spread over three of them. A payload of 505
    // bytes makes 512, stored as 0, 64 and 0 in the top 2, middle 8 and low 3 bits.
    int frameLength = (size + 7) & 0x1FFF;
    BYTE adts[7] = {0xFF,
                    0xF9,
                    static_cast<BYTE>(((profile << 4 | index) << 2) | ((channels >> 2) & 1)),
                    static_cast<BYTE>((channels << 6) | (frameLength >> 11)),
                    static_cast<BYTE>((frameLength >> 3) & 0xFF),
                    static_cast<BYTE>(((frameLength << 5) | 0x1F) & 0xFF),
                    0xFC};
    pBS->WriteBytes(adts, 7);
    pBS->WriteBytes(data.data(), size);
  } else if (IsAvc(mt)) {
    auto be32 = [&](int pos) {
      return (static_cast<UINT32>(data[pos]) << 24) | (static_cast<UINT32>(data[pos + 1]) << 16) |
             (static_cast<UINT32>(data[pos + 2]) << 8) | data[pos + 3];
    };
    // The packet counts as length-prefixed only if the lengths lead exactly to its end: units of 5
    // and 3 bytes in a 16-byte packet step from 0 to 9 to 16. Comparing unsigned also rejects
    // lengths that would turn negative as an int. Anything else is written unchanged.
    bool lengthPrefixed = true;
    for (int pos = 0; pos < size;) {
      if (size - pos < 4 || be32(pos) > static_cast<UINT32>(size - pos - 4)) {
        lengthPrefixed = false;
        break;
      }
      pos += 4 + static_cast<int>(be32(pos));
    }
    if (!lengthPrefixed) {
      pBS->WriteBytes(data.data(), size);
      return;
    }
    static const BYTE startCode[4] = {0, 0, 0, 1};
    for (int pos = 0; pos < size;) {
      int len = static_cast<int>(be32(pos));
      pos += 4;
      // A length of 1 has the same four bytes as a start code, so all that follows it is taken as
      // a single unit.
      if (len == 1 || len > size - pos) len = size - pos;
      pBS->WriteBytes(startCode, 4);
      pBS->WriteBytes(data.data() + pos, len);
      pos += len;
    }
  } else if (mt.subtype == kSubtypeUtf8 || mt.majortype == MEDIATYPE_Text) {
    // Blank cues are dropped. The cue number comes from the packet and not from a count of cues
    // written, so a dropped cue does not renumber the later ones.
    std::string text = PayloadText(pPacket);
    if (text.empty()) return;
    DVD_HMSF_TIMECODE start = ReferenceTimeToHmsf(pPacket->startTime, 25);
    DVD_HMSF_TIMECODE stop = ReferenceTimeToHmsf(pPacket->stopTime, 25);
    pBS->WriteText(Format("%d\n%02u:%02u:%02u,%03d --> %02u:%02u:%02u,%03d\n%s\n\n", pPacket->packetIndex + 1,
                          start.bHours, start.bMinutes, start.bSeconds, Milliseconds(pPacket->startTime),
                          stop.bHours, stop.bMinutes, stop.bSeconds, Milliseconds(pPacket->stopTime), text.c_str())
                       .c_str(),
                   true);
  } else if (IsSsaOrAss(mt)) {
    std::string text = PayloadText(pPacket);
    if (text.empty()) return;
    // Only the first fieldCount - 1 commas split, so the dialogue text keeps its own.
    // "5,0,Default,,0,0,0,,Hello, world" gives nine fields, the last being "Hello, world". Field 0
    // is not written out, the times come from the packet, and a line with too few fields is
    // dropped.
    const size_t fieldCount = mt.subtype == kSubtypeAss2 ? 10 : 9;
    std::vector<std::string> fields;
    size_t pos = 0;
    while (fields.size() + 1 < fieldCount) {
      size_t comma = text.find(',', pos);
      if (comma == std::string::npos) break;
      fields.push_back(Trim(text.substr(pos, comma - pos)));
      pos = comma + 1;
    }
    fields.push_back(Trim(text.substr(pos)));
    if (fields.size() < fieldCount) return;
    std::string layer = mt.subtype == kSubtypeSsa ? "Marked=0" : fields[1];
    std::string marginV = fields[6];
    size_t next = 7;
    // The tenth field is a second vertical margin value here; joining the two with a comma lets
    // one format string serve both layouts.
    if (fieldCount == 10) marginV += "," + fields[next++];
    const std::string& effect = fields[next++];
    const std::string& body = fields[next];
    DVD_HMSF_TIMECODE start = ReferenceTimeToHmsf(pPacket->startTime, 25);
    DVD_HMSF_TIMECODE stop = ReferenceTimeToHmsf(pPacket->stopTime, 25);
    pBS->WriteText(Format("Dialogue: %s,%u:%02u:%02u.%02d,%u:%02u:%02u.%02d,%s,%s,%s,%s,%s,%s,%s\n", layer.c_str(),
                          start.bHours, start.bMinutes, start.bSeconds, Centiseconds(pPacket->startTime),
                          stop.bHours, stop.bMinutes, stop.bSeconds, Centiseconds(pPacket->stopTime),
                          fields[2].c_str(), fields[3].c_str(), fields[4].c_str(), fields[5].c_str(),
                          marginV.c_str(), effect.c_str(), body.c_str())
                       .c_str(),
                   true);
  } else if (mt.subtype == kSubtypeVobSub) {
    // The position must be taken before the packs are written, so that the entry points at the
    // first of them. Packets without a valid time get packs but no entry.
    if (pPacket->IsTimeValid()) m_idx.push_back({pPacket->startTime, pBS->GetPosition()});
    WriteVobSubPacks(pBS, pPacket);
  } else if (mt.subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO) {
    // Big-endian samples become little-endian ones; a partial sample at the
    // end goes out as it is.
    int width = mt.pbFormat && mt.cbFormat >= 16
                    ? reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->wBitsPerSample / 8
                    : 0;
    if (width < 1) {
      pBS->WriteBytes(data.data(), size);
      return;
    }
    std::vector<BYTE> swapped(data);
    // With 16-bit samples the bytes 12 34 become 34 12.
    for (int i = 0; i + width <= size; i += width) std::reverse(swapped.begin() + i, swapped.begin() + i + width);
    pBS->WriteBytes(swapped.data(), size);
  } else {
    pBS->WriteBytes(data.data(), size);
  }
}

// Splits the payload into packs of exactly 2048 bytes: 20 bytes up to and including the length
// field, then 2028 shared by the h header bytes, the payload and the padding. Only the first pack
// of a timed packet has the longer header, so it holds 2019 payload bytes and the others hold
// 2024.
void CBaseMuxerRawOutputPin::WriteVobSubPacks(IBitStream* pBS, const MuxInputPacket* pPacket) {
  const std::vector<BYTE>& data = pPacket->payload;
  size_t left = data.size();
  const BYTE* src = data.data();
  bool first = pPacket->IsTimeValid();
  while (left > 0) {
    int h = first ? 9 : 4;
    size_t room = static_cast<size_t>(2028 - h);
    size_t chunk = std::min(left, room);
    // A padding packet needs six bytes: a pack with 1 to 5 bytes to spare
    // carries a little less payload and pads six.
    size_t spare = room - chunk;
    // A timed payload of 2015 bytes would leave 4 spare, so 2013 go into this pack with 6 bytes of
    // padding, and the last 2 move to the next pack.
    if (spare > 0 && spare < 6) chunk -= 6 - spare;
    static const BYTE packHeader[14] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04,
                                        0x00, 0x04, 0x01, 0x00, 0x00, 0x03, 0xF8};
    pBS->WriteBytes(packHeader, 14);
    static const BYTE pes[4] = {0x00, 0x00, 0x01, 0xBD};
    pBS->WriteBytes(pes, 4);
    pBS->WriteBits(chunk + static_cast<size_t>(h), 16);
    if (first) {
      static const BYTE timed[8] = {0x81, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};
      pBS->WriteBytes(timed, 8);
    } else {
      static const BYTE untimed[3] = {0x81, 0x00, 0x00};
      pBS->WriteBytes(untimed, 3);
    }
    BYTE substream = 0x20;
    pBS->WriteBytes(&substream, 1);
    pBS->WriteBytes(src, static_cast<int>(chunk));
    size_t padding = room - chunk;
    if (padding > 0) {
      static const BYTE pad[4] = {0x00, 0x00, 0x01, 0xBE};
      pBS->WriteBytes(pad, 4);
      // The start code and this length field take six of the padding bytes themselves, and the
      // length counts only the fill after them.
      pBS->WriteBits(padding - 6, 16);
      std::vector<BYTE> ff(padding - 6, 0xFF);
      pBS->WriteBytes(ff.data(), static_cast<int>(ff.size()));
    }
    src += chunk;
    left -= chunk;
    first = false;
  }
}

void CBaseMuxerRawOutputPin::WriteRawFooter(const CMediaType& mt) {
  IBitStream* pBS = GetBitStream();
  if (!pBS) return;
  if (IsWav(mt)) {
    // GetPosition does not count pending bits, so they are flushed before the end is measured.
    // With an 18-byte format block and a file of 1046 bytes, the RIFF size is 1038 and the data
    // size 1000. The stream is left just behind the data size field, so nothing may be appended
    // afterwards.
    pBS->FlushBits();
    UINT64 end = pBS->GetPosition();
    DWORD riffSize = static_cast<DWORD>(end - 8);
    pBS->SeekTo(4);
    WriteLE32(pBS, riffSize);
    pBS->SeekTo(mt.cbFormat + 24);
    WriteLE32(pBS, riffSize - (mt.cbFormat + 20));
  } else if (mt.subtype == kSubtypeVobSub) {
    WriteVobSubIndex(mt);
  }
}

// Needs the pin still connected, because the name comes from the downstream filter's
// IFileSinkFilter. If that filter offers no file name, or the file can't be created, the index is
// silently left out.
void CBaseMuxerRawOutputPin::WriteVobSubIndex(const CMediaType& mt) {
  IPin* connected = GetConnected();
  if (!connected) return;
  PIN_INFO info{};
  if (FAILED(connected->QueryPinInfo(&info)) || !info.pFilter) return;
  CComQIPtr<IFileSinkFilter> sink(info.pFilter);
  // QueryPinInfo returned a counted reference to the filter; sink holds its own.
  info.pFilter->Release();
  LPOLESTR name = nullptr;
  if (!sink || FAILED(sink->GetCurFile(&name, nullptr)) || !name) return;
  CString path(name);
  CoTaskMemFree(name);
  ReplaceFileExtension(path, L".idx");

  std::string text = "# VobSub index file, v7 (do not modify this line!)\n";
  text += SubtitleHeader(mt);
  std::string lang = "--";
  std::wstring track;
  if (mt.pbFormat && mt.cbFormat >= sizeof(SUBTITLEINFO)) {
    const auto* si = reinterpret_cast<const SUBTITLEINFO*>(mt.pbFormat);
    // The language code is copied because it needs a terminating zero for the lookup. Without a
    // two-letter equivalent "--" remains.
    char iso[4] = {si->IsoLang[0], si->IsoLang[1], si->IsoLang[2], 0};
    CStringA two = Iso6392ToIso6391(iso);
    if (!two.IsEmpty()) lang = two.GetString();
    for (int i = 0; i < 256 && si->TrackName[i]; ++i) track += static_cast<wchar_t>(si->TrackName[i]);
  }
  text += Format("\nlangidx: 0\n\nid: %s, index: 0\n", lang.c_str());
  if (!track.empty()) text += Format("alt: %s\n", qmv::platform::WideToUtf8(track).c_str());
  // Entries keep the order in which the packets were written. If the first subtitle fits in one
  // pack, the second entry's filepos is 000000800.
  for (const VobSubIndexEntry& e : m_idx) {
    DVD_HMSF_TIMECODE t = ReferenceTimeToHmsf(e.rt, 25);
    text += Format("timestamp: %02u:%02u:%02u:%03d, filepos: %09llx\n", t.bHours, t.bMinutes, t.bSeconds,
                   Milliseconds(e.rt), static_cast<unsigned long long>(e.fp));
  }
  // The index is a text-mode file: every line feed becomes CR LF.
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
  CloseHandle(file);
}
