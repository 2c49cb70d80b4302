/*
 * Turns the GUIDs and format blocks of media types into short display texts, using stateless
 * lookups. Audio subtypes go through a table first, then a check of the codec id in the format
 * block, and last a spelling built from the subtype's own first field. Video subtypes take the
 * opposite route: the code's own letters are the name unless a small rename list replaces them,
 * and explicit GUID comparisons serve the rest. Format blocks are read through ReadFormatField, so
 * a short block leads to a default instead of a read past its end.
 */
#include "common/MediaTypeNames.h"

#include <cstring>
#include <iterator>

#include "platform/com/objbase.h"
#include "platform/dshow/uuids.h"

namespace {

// The codec id that marks AC-4 inside a wave format with a codec id.
constexpr DWORD kAc4CodecId = 86119;

struct AudioShortName {
  LPCWSTR name;
  // Twelve is the length of the longest row, QTPCM; a longer row needs this size and the assertion
  // in Row raised together.
  GUID subtypes[12];
  // Lookups must stop here, because the slots after it stay zero. The AAC row fills 7 of 12, so a
  // search through all the slots would give GUID_NULL the name AAC.
  size_t count;
};

// N is deduced from the braced list, so the stored count can't drift from the GUIDs actually
// written in a row.
template <size_t N>
constexpr AudioShortName Row(LPCWSTR name, const GUID (&subtypes)[N]) {
  static_assert(N <= 12);
  AudioShortName row{name, {}, N};
  for (size_t i = 0; i < N; ++i) row.subtypes[i] = subtypes[i];
  return row;
}

// Rows are tried in order; the first that lists the subtype names it.
const AudioShortName kAudioShortNames[] = {
    Row(L"AAC", {TagGuid(0x00FF), TagGuid(0x01FF), FourCCGuid("ADTS"), TagGuid(0x1600), TagGuid(0x1610),
                 FourCCGuid("MP4A"), FourCCGuid("mp4a")}),
    Row(L"AC3", {MEDIASUBTYPE_DOLBY_AC3, TagGuid(0x2000), TagGuid(0x0092), TagGuid(0x0240), TagGuid(0x0241)}),
    Row(L"E-AC3", {kSubtypeDolbyDigitalPlus}),
    Row(L"DTS", {MEDIASUBTYPE_DTS, TagGuid(0x2001)}),
    Row(L"DTS-HD", {kSubtypeDtsHd}),
    Row(L"LPCM", {MEDIASUBTYPE_DVD_LPCM_AUDIO}),
    Row(L"TrueHD", {kSubtypeTrueHd}),
    Row(L"MLP", {FourCCGuid("MLP ")}),
    Row(L"PCM", {MEDIASUBTYPE_PCM, MEDIASUBTYPE_IEEE_FLOAT}),
    Row(L"MP1", {TagGuid(0x0050), MEDIASUBTYPE_MPEG1Packet, MEDIASUBTYPE_MPEG1Payload}),
    Row(L"MP2", {MEDIASUBTYPE_MPEG2_AUDIO}),
    Row(L"MP3", {TagGuid(0x0055)}),
    Row(L"FLAC", {TagGuid(0xF1AC), kSubtypeFramedFlac}),
    Row(L"Vorbis", {kSubtypeVorbisDeprecated, kSubtypeVorbis}),
    Row(L"Opus", {TagGuid(0x704F), FourCCGuid("OPUS")}),
    Row(L"WMA1", {TagGuid(0x0160)}),
    Row(L"WMA2", {TagGuid(0x0161)}),
    Row(L"WMA3", {TagGuid(0x0162)}),
    Row(L"WMA4", {TagGuid(0x0168)}),
    Row(L"WMA-LL", {TagGuid(0x0163)}),
    Row(L"LPCM", {kSubtypeHdmvLpcm, kSubtypeLpcm}),
    Row(L"ADPCM", {FourCCGuid("AMVA"), TagGuid(0x0002), TagGuid(0x0011), TagGuid(0x5346)}),
    Row(L"TrueSpeech", {TagGuid(0x0022)}),
    Row(L"QTPCM", {FourCCGuid("NONE"), FourCCGuid("raw "), FourCCGuid("twos"), FourCCGuid("sowt"), FourCCGuid("in24"),
                   FourCCGuid("in32"), FourCCGuid("fl32"), FourCCGuid("fl64"),
                   qmv::dshow::SubtypeFromFourCC(0x696E3234), qmv::dshow::SubtypeFromFourCC(0x696E3332),
                   qmv::dshow::SubtypeFromFourCC(0x666C3332), qmv::dshow::SubtypeFromFourCC(0x666C3634)}),
    Row(L"TTA", {TagGuid(0x77A1)}),
    Row(L"SAMR", {FourCCGuid("samr")}),
    Row(L"QDM2", {FourCCGuid("QDM2")}),
    Row(L"GSM610", {TagGuid(0x0031)}),
    Row(L"G711", {TagGuid(0x0006), TagGuid(0x0007)}),
    Row(L"G723", {TagGuid(0x0014), TagGuid(0x0111)}),
    Row(L"G726", {FourCCGuid("g726")}),
    Row(L"G729", {TagGuid(0x0133), TagGuid(0x729A)}),
    Row(L"APE", {FourCCGuid("APE ")}),
    Row(L"TAK", {kSubtypeTak}),
    Row(L"ALS", {FourCCGuid("ALS ")}),
    Row(L"NELLY", {FourCCGuid("NELL")}),
    Row(L"Speex", {TagGuid(0xA109)}),
    Row(L"AES3", {FourCCGuid("AES3")}),
    Row(L"DSD", {FourCCGuid("DSDL"), FourCCGuid("DSDM"), FourCCGuid("DSD1"), FourCCGuid("DSD8")}),
    Row(L"IMC", {TagGuid(0x0401)}),
    Row(L"RT29", {TagGuid(0x0075)}),
    Row(L"LOAS", {TagGuid(0x1602)}),
    Row(L"AC4", {FourCCGuid("AC-4"), FourCCGuid("ac-4")}),
    Row(L"ALAC", {FourCCGuid("alac")}),
};

// Spaces don't count, so a code padded with one is shown in hexadecimal by FourCCFallbackName.
bool IsCodeCharacter(BYTE c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

BYTE UpperAscii(BYTE c) { return (c >= 'a' && c <= 'z') ? static_cast<BYTE>(c - 'a' + 'A') : c; }

// A FourCC subtype no row names: its code when it reads as one, else its
// first field in hexadecimal.
CString FourCCFallbackName(DWORD code) {
  // Lowest byte first, which is the reading order of a four-character code.
  const BYTE b[4] = {static_cast<BYTE>(code), static_cast<BYTE>(code >> 8), static_cast<BYTE>(code >> 16),
                     static_cast<BYTE>(code >> 24)};
  CString name;
  if (IsCodeCharacter(b[0]) && IsCodeCharacter(b[1]) && IsCodeCharacter(b[2]) && IsCodeCharacter(b[3])) {
    name.Format(L"%c%c%c%c", b[0], b[1], b[2], b[3]);
  } else if ((code & 0xFFFF0000u) == 0) {
    // A value that fits in 16 bits reads as a wave format tag and gets four digits, high byte
    // first: 0x1234 has b[1] = 0x12 and b[0] = 0x34 and gives "1234".
    name.Format(L"%02x%02x", b[1], b[0]);
  } else {
    name.Format(L"%02x%02x%02x%02x", b[3], b[2], b[1], b[0]);
  }
  return name;
}

}  // namespace

// Rebuilds the family's GUID from the first field of the argument and compares the whole, so only
// the remaining fields can make the test fail.
bool IsFourCCGuid(const GUID& guid) {
  const GUID family = qmv::dshow::SubtypeFromFourCC(guid.Data1);
  return IsEqualGUID(family, guid);
}

CString GuidToBracedText(const GUID& guid) {
  // The braced form takes 38 characters and a terminator, so 40 is enough.
  WCHAR text[40] = {};
  if (StringFromGUID2(guid, text, static_cast<int>(std::size(text))) == 0) {
    StringFromGUID2(GUID_NULL, text, static_cast<int>(std::size(text)));
  }
  return CString(text);
}

CString DescribeGuid(const GUID& guid) {
  // Tested before the table, so the null GUID gets this wording even if the table has a name for
  // it.
  if (IsEqualGUID(guid, GUID_NULL)) return CString(L"Any type");
  if (LPCSTR name = FindMediaGuidName(guid)) return CString(name);
  return GuidToBracedText(guid);
}

// The choice rests on the count alone, with no look at speaker positions. Counts without a
// customary layout here keep the bare number: 4 gives "4ch".
CString ChannelCountToLayoutText(UINT channels) {
  switch (channels) {
    case 1:
      return CString(L"mono");
    case 2:
      return CString(L"2.0");
    case 6:
      return CString(L"5.1");
    case 7:
      return CString(L"6.1");
    case 8:
      return CString(L"7.1");
    default: {
      CString text;
      text.Format(L"%uch", channels);
      return text;
    }
  }
}

CString GetAudioChannelLayoutText(const AM_MEDIA_TYPE& mt, DWORD& channels) {
  // MIDI has no channel count to read, so it reports the stereo default with no text.
  if (mt.majortype == MEDIATYPE_Midi) {
    channels = 2;
    return CString();
  }
  if (mt.majortype != MEDIATYPE_Audio) return CString();

  bool known = false;
  DWORD count = 0;
  if (mt.formattype == FORMAT_WaveFormatEx || mt.formattype == kFormatTypeVorbis ||
      mt.formattype == kFormatTypeWaveWithCodecId) {
    // All three keep the count in 16 bits; the wave format with a codec id
    // has its WAVEFORMATEX four bytes in.
    const size_t offset = mt.formattype == FORMAT_WaveFormatEx ? 2 : mt.formattype == kFormatTypeVorbis ? 0 : 6;
    // Read as 16 bits and widened afterwards; reading straight into the 32-bit count would also
    // take in the bytes of the field that follows.
    WORD value = 0;
    known = ReadFormatField(mt, offset, value);
    count = value;
  } else if (mt.formattype == kFormatTypeVorbis2) {
    known = ReadFormatField(mt, 0, count);
  }
  // Only a failed or unsupported read lands here. A block that holds a count of zero is taken at
  // its word and gives "0ch" with `channels` set to 0.
  if (!known) {
    channels = 2;
    return CString();
  }
  channels = count;
  return ChannelCountToLayoutText(count);
}

CString GetAudioCodecShortName(const AM_MEDIA_TYPE* pmt) {
  if (!pmt) return CString();
  if (pmt->majortype == MEDIATYPE_Midi) return CString(L"MIDI");
  if (pmt->majortype != MEDIATYPE_Audio) return CString();

  const GUID& subtype = pmt->subtype;
  // The table must come before the fallback at the end, since many rows hold tags of the same GUID
  // family: tag 0x00FF is found here as AAC, but the fallback would spell it "00ff".
  for (const AudioShortName& row : kAudioShortNames) {
    for (size_t i = 0; i < row.count; ++i) {
      if (IsEqualGUID(row.subtypes[i], subtype)) return CString(row.name);
    }
  }
  DWORD codecId = 0;
  // This subtype alone doesn't settle the name; the 32-bit id at the start of the block must match
  // too. The format type is checked before the read, because in another kind of block those four
  // bytes would mean something else.
  if (subtype == kSubtypeAc4 && pmt->formattype == kFormatTypeWaveWithCodecId && ReadFormatField(*pmt, 0, codecId) &&
      codecId == kAc4CodecId) {
    return CString(L"AC4");
  }
  // Unlisted tags and codes still get a distinguishable text; "UNKN" is left for subtypes outside
  // the family.
  if (IsFourCCGuid(subtype)) return FourCCFallbackName(subtype.Data1);
  return CString(L"UNKN");
}

bool GetVideoCodecShortName(const GUID& subtype, CString& name) {
  // A first field above 0xFFFF is taken as a four-character code, and any such code succeeds,
  // listed below or not. Smaller values are tags, whose upper two bytes are zero and can't be
  // spelled as letters, so they go on to the GUID comparisons.
  if (IsFourCCGuid(subtype) && subtype.Data1 > 0xFFFF) {
    const DWORD code = subtype.Data1;
    // Upper case comes before the rename lookup, so one spelling per entry is enough: "avc1" and
    // "AVC1" both become "AVC1" and then "H264".
    name.Format(L"%c%c%c%c", UpperAscii(static_cast<BYTE>(code)), UpperAscii(static_cast<BYTE>(code >> 8)),
                UpperAscii(static_cast<BYTE>(code >> 16)), UpperAscii(static_cast<BYTE>(code >> 24)));
    static const struct {
      LPCWSTR code;
      LPCWSTR name;
    } kRenames[] = {{L"HVC1", L"HEVC"}, {L"AVC1", L"H264"}, {L"VP90", L"VP9"},
                    {L"AV01", L"AV1"},  {L"DAV1", L"AV1"},  {L"VVC1", L"VVC"}};
    for (const auto& rename : kRenames) {
      if (name == rename.code) {
        name = rename.name;
        break;
      }
    }
    return true;
  }
  if (subtype == MEDIASUBTYPE_MPEG1Payload || subtype == MEDIASUBTYPE_MPEG1Video) {
    name = L"MPEG1";
  } else if (subtype == MEDIASUBTYPE_MPEG2_VIDEO) {
    name = L"MPEG2";
  } else if (subtype == MEDIASUBTYPE_ARGB32) {
    name = L"ARGB";
  } else if (subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_RGB24) {
    name = L"RGB";
  } else if (subtype == kSubtypeRawVideo) {
    name = L"RAW";
  } else {
    // The name is filled in on failure too, so a caller that ignores the result still has a text
    // to show.
    name = L"UNKN";
    return false;
  }
  return true;
}
