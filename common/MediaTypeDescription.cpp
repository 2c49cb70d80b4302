/*
 * Turns a DirectShow media type into text, either one line for display or a field-by-field dump.
 * ToText picks a branch by major type and subtype, gathers codec, picture or sample format, and
 * rate, and joins the parts that are not empty. Dump starts with that line, then passes the format
 * block to a section writer chosen by format type; the writer returns how many bytes it decoded,
 * and AddExtraData prints the remainder raw. Fields are read by byte offset, and a field the block
 * does not hold is left out or shown as 0. No state is kept between calls.
 */
#include "common/MediaTypeDescription.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <unordered_map>

#include "common/GraphHelpers.h"
#include "common/MediaTypeNames.h"
#include "platform/base/utf.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"

namespace {

// Byte offsets of the fields the texts read. VIDEOINFOHEADER2 shares its first
// 48 bytes with VIDEOINFOHEADER; the MPEG blocks follow their header.
constexpr size_t kBitRateOffset = 32;
constexpr size_t kBitErrorRateOffset = 36;
constexpr size_t kAvgTimePerFrameOffset = 40;
constexpr size_t kPictAspectXOffset = 56;
constexpr size_t kPictAspectYOffset = 60;
constexpr size_t kControlFlagsOffset = 64;
// Two 16-byte rectangles, two DWORDs and an 8-byte frame time make 48; the second header version
// puts six more DWORDs, 24 bytes, before its bitmap header, which gives 72.
constexpr size_t kBitmapHeaderOffset = 48;
constexpr size_t kBitmapHeader2Offset = 72;
constexpr size_t kMpeg1SequenceLengthOffset = 92;
constexpr size_t kMpeg2SequenceLengthOffset = 116;

// The fixed parts of the blocks the dump decodes. An MPEG1VIDEOINFO's
// sequence header starts right after its fixed part, so the header's bytes
// belong to the raw-byte part of the dump.
constexpr ULONG kVideoInfoSize = 88;
// The bitmap header's offset plus its 40 bytes: 72 + 40 = 112, as 48 + 40 = 88 above. The MPEG-1
// block adds two DWORDs to 88, and the MPEG-2 block five DWORDs to 112.
constexpr ULONG kVideoInfo2Size = 112;
constexpr ULONG kMpeg1VideoInfoSize = 96;
constexpr ULONG kMpeg2VideoInfoSize = 132;
constexpr ULONG kWaveFormatExSize = 18;
// A 4-byte code and the 18-byte wave header make 22; the last two bytes count as decoded though no
// line shows them.
constexpr ULONG kWaveWithCodecIdSize = 24;
constexpr ULONG kWaveFormatExtensibleSize = 40;
constexpr ULONG kDolbyAc3WaveFormatSize = 23;
constexpr ULONG kVorbisFormatSize = 24;
// A 4-byte offset, 4 bytes for the language and 256 two-byte characters: 4 + 4 + 512.
constexpr ULONG kSubtitleInfoSize = 520;
constexpr size_t kSubtitleTrackNameLength = 256;

constexpr size_t kDumpBytesPerRow = 16;
// At most 64 rows of 16, so the row offsets printed run up to 03f0.
constexpr size_t kDumpMaxBytes = 1024;

// A field of the block, or 0 when the block does not hold it.
template <typename T>
T At(const AM_MEDIA_TYPE& mt, size_t offset) {
  // A result of 0 does not tell a missing field from a zero one; ToText calls ReadFormatField
  // itself where it has to know.
  T value{};
  ReadFormatField(mt, offset, value);
  return value;
}

// Without a block pointer cbFormat is ignored, so the section writers see an empty block.
ULONG UsableFormatLength(const AM_MEDIA_TYPE& mt) { return mt.pbFormat ? mt.cbFormat : 0; }

bool IsVideoInfoFamily(const GUID& formattype) {
  return formattype == FORMAT_VideoInfo || formattype == FORMAT_MPEGVideo;
}
// The Dirac type counts here, so ToText reads its picture fields at the version 2 offsets; Dump
// has no section for it and prints its block as raw bytes.
bool IsVideoInfo2Family(const GUID& formattype) {
  return formattype == FORMAT_VideoInfo2 || formattype == FORMAT_MPEG2Video || formattype == kFormatTypeDiracVideo;
}

// The four characters of a code, letters a to z upper-cased.
std::string UpperCode(DWORD code) {
  // The lowest byte is the first character: 0x34363268 holds "h264" and gives "H264". Zero bytes
  // are kept, so the text is always four characters long and a shorter code matches no key of the
  // codec table.
  std::string text(4, '\0');
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((code >> (8 * i)) & 0xFF);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    text[i] = c;
  }
  return text;
}

// Narrow four-character text for "%4.4hs": the printf engine stops at the
// first zero byte, as the CRT does.
struct CodeText {
  char text[5];
};
CodeText CompressionText(DWORD code) {
  CodeText t{};
  const std::string upper = UpperCode(code);
  std::copy(upper.begin(), upper.end(), t.text);
  return t;
}
// Keeps the case of the code, as the dump shows what the block holds, whereas CompressionText
// serves the codec name.
CodeText RawCodeText(DWORD code) {
  CodeText t{};
  for (int i = 0; i < 4; ++i) t.text[i] = static_cast<char>((code >> (8 * i)) & 0xFF);
  return t;
}

// The leading space lets the text follow the sample rate directly: 48000 Hz with 6 channels gives
// "48000Hz 6ch".
CString ChannelsText(DWORD channels) {
  if (channels == 1) return CString(L" mono");
  if (channels == 2) return CString(L" stereo");
  CString text;
  text.Format(L" %uch", channels);
  return text;
}

template <typename... Args>
void AddLine(std::vector<CString>& lines, LPCWSTR format, const Args&... args) {
  CString line;
  line.Format(format, args...);
  lines.push_back(line);
}
void AddText(std::vector<CString>& lines, LPCWSTR text) { lines.emplace_back(text); }

// The extended-format fields of a VIDEOINFOHEADER2's control flags.
struct ValueName {
  DWORD value;
  LPCSTR name;
};
// One bit field of the flags: `shift` is its lowest bit and `bits` its width. The entries of
// kExtendedFormatFields adjoin without gaps from bit 8 to bit 31, above the AMCONTROL flags in the
// low byte.
struct ExtendedFormatField {
  LPCWSTR label;
  int shift;
  int bits;
  // Values at or above this have no name; 0 means any value may have one.
  DWORD namedBelow;
  const ValueName* names;
  size_t nameCount;
};

const ValueName kChromaSubsampling[] = {{1, "MPEG-1"}, {5, "MPEG-2"}, {6, "PAL DV"}, {7, "Co-sited"}};
const ValueName kNominalRange[] = {{1, "0-255"}, {2, "16-235"}, {3, "48-208"}};
// Values 0 and 5 have no entry and are printed as bare numbers.
const ValueName kTransferMatrix[] = {{1, "BT.709"},  {2, "BT.601"}, {3, "SMPTE 240M"},
                                     {4, "BT.2020"}, {6, "FCC"},    {7, "YCgCo"}};
const ValueName kLighting[] = {{1, "bright"}, {2, "office"}, {3, "dim"}, {4, "dark"}};
const ValueName kPrimaries[] = {
    {1, "Reserved"},   {2, "BT.709"},     {3, "BT.470-4 System M"}, {4, "BT.470-4 System B,G"},
    {5, "SMPTE 170M"}, {6, "SMPTE 240M"}, {7, "EBU Tech. 3213"},    {8, "SMPTE C"},
    {9, "BT.2020"}};
const ValueName kTransferFunction[] = {{1, "Linear RGB"},
                                       {2, "1.8 gamma"},
                                       {3, "2.0 gamma"},
                                       {4, "2.2 gamma"},
                                       {5, "BT.709"},
                                       {6, "SMPTE 240M"},
                                       {7, "sRGB"},
                                       {8, "2.8 gamma"},
                                       {9, "Log100"},
                                       {10, "Log316"},
                                       {11, "Symmetric BT.709"},
                                       {12, "Constant luminance BT.2020"},
                                       {13, "Non-constant luminance BT.2020"},
                                       {14, "2.6 gamma"},
                                       {15, "SMPTE ST 2084 (PQ)"},
                                       {16, "ARIB STD-B67 (HLG)"}};

// The chroma and range fields name their value only while their top bit is
// clear: a set top bit marks a value outside the standard list.
const ExtendedFormatField kExtendedFormatFields[] = {
    {L"- VideoChromaSubsampling: %u", 8, 4, 8, kChromaSubsampling, std::size(kChromaSubsampling)},
    {L"- NominalRange          : %u", 12, 3, 4, kNominalRange, std::size(kNominalRange)},
    {L"- VideoTransferMatrix   : %u", 15, 3, 0, kTransferMatrix, std::size(kTransferMatrix)},
    {L"- VideoLighting         : %u", 18, 4, 5, kLighting, std::size(kLighting)},
    {L"- VideoPrimaries        : %u", 22, 5, 10, kPrimaries, std::size(kPrimaries)},
    {L"- VideoTransferFunction : %u", 27, 5, 17, kTransferFunction, std::size(kTransferFunction)},
};

// Each field is cut out by shifting and masking. With flags 0x0000A000, NominalRange is (0xA000 >>
// 12) & 7 = 2, shown as "2 (16-235)", and VideoTransferMatrix is (0xA000 >> 15) & 7 = 1, shown as
// "1 (BT.709)".
void AddExtendedFormatLines(std::vector<CString>& lines, DWORD controlFlags) {
  for (const ExtendedFormatField& field : kExtendedFormatFields) {
    const DWORD value = (controlFlags >> field.shift) & ((1u << field.bits) - 1);
    CString line;
    line.Format(field.label, value);
    if (field.namedBelow == 0 || value < field.namedBelow) {
      for (size_t i = 0; i < field.nameCount; ++i) {
        if (field.names[i].value == value) {
          line.AppendFormat(L" (%hs)", field.names[i].name);
          break;
        }
      }
    }
    lines.push_back(line);
  }
}

void AddBitmapHeaderLines(std::vector<CString>& lines, const AM_MEDIA_TYPE& mt, size_t offset) {
  BITMAPINFOHEADER bih{};
  ReadFormatField(mt, offset, bih);
  AddText(lines, L"BITMAPINFOHEADER:");
  AddLine(lines, L"biSize: %u", bih.biSize);
  AddLine(lines, L"biWidth: %ld", bih.biWidth);
  AddLine(lines, L"biHeight: %ld", bih.biHeight);
  AddLine(lines, L"biPlanes: %u", bih.biPlanes);
  AddLine(lines, L"biBitCount: %u", bih.biBitCount);
  // Small values such as BI_RGB (0) and BI_BITFIELDS (3) are numbers; larger ones are taken as
  // four characters.
  if (bih.biCompression > 255) {
    AddLine(lines, L"biCompression: %4.4hs", RawCodeText(bih.biCompression).text);
  } else {
    AddLine(lines, L"biCompression: %u", bih.biCompression);
  }
  AddLine(lines, L"biSizeImage: %u", bih.biSizeImage);
  AddLine(lines, L"biXPelsPerMeter: %ld", bih.biXPelsPerMeter);
  AddLine(lines, L"biYPelsPerMeter: %ld", bih.biYPelsPerMeter);
  AddLine(lines, L"biClrUsed: %u", bih.biClrUsed);
  AddLine(lines, L"biClrImportant: %u", bih.biClrImportant);
  AddText(lines, L"");
}

// The four video blocks; returns the number of bytes decoded, 0 when the block
// is too short for its fixed part.
ULONG AddVideoSection(std::vector<CString>& lines, const AM_MEDIA_TYPE& mt) {
  const GUID& ft = mt.formattype;
  const bool v2 = ft == FORMAT_VideoInfo2 || ft == FORMAT_MPEG2Video;
  const ULONG known = ft == FORMAT_VideoInfo    ? kVideoInfoSize
                      : ft == FORMAT_VideoInfo2 ? kVideoInfo2Size
                      : ft == FORMAT_MPEGVideo  ? kMpeg1VideoInfoSize
                                                : kMpeg2VideoInfoSize;
  // With 0 returned, AddExtraData prints the whole block as raw bytes, so a truncated block can
  // still be inspected.
  if (UsableFormatLength(mt) < known) return 0;

  AddText(lines, L"VIDEOINFOHEADER:");
  AddLine(lines, L"rcSource: (%ld,%ld)-(%ld,%ld)", At<LONG>(mt, 0), At<LONG>(mt, 4), At<LONG>(mt, 8), At<LONG>(mt, 12));
  AddLine(lines, L"rcTarget: (%ld,%ld)-(%ld,%ld)", At<LONG>(mt, 16), At<LONG>(mt, 20), At<LONG>(mt, 24),
          At<LONG>(mt, 28));
  AddLine(lines, L"dwBitRate: %u", At<DWORD>(mt, kBitRateOffset));
  AddLine(lines, L"dwBitErrorRate: %u", At<DWORD>(mt, kBitErrorRateOffset));
  const LONGLONG atpf = At<LONGLONG>(mt, kAvgTimePerFrameOffset);
  CString time;
  time.Format(L"AvgTimePerFrame: %I64d", atpf);
  // The frame time is in 100 ns units, so 400000 gives 25.000 fps. Zero cannot be a divisor, and a
  // negative time would give no meaningful rate.
  if (atpf > 0) time.AppendFormat(L" (%.3f fps)", 10000000.0 / static_cast<double>(atpf));
  lines.push_back(time);
  AddText(lines, L"");

  if (v2) {
    const DWORD controlFlags = At<DWORD>(mt, kControlFlagsOffset);
    AddText(lines, L"VIDEOINFOHEADER2:");
    AddLine(lines, L"dwInterlaceFlags: 0x%08x", At<DWORD>(mt, 48));
    AddLine(lines, L"dwCopyProtectFlags: 0x%08x", At<DWORD>(mt, 52));
    AddLine(lines, L"dwPictAspectRatioX: %u", At<DWORD>(mt, kPictAspectXOffset));
    AddLine(lines, L"dwPictAspectRatioY: %u", At<DWORD>(mt, kPictAspectYOffset));
    AddLine(lines, L"dwControlFlags: 0x%08x", controlFlags);
    // The upper bits are taken as colour information when one of these flags is set; otherwise
    // just the hexadecimal value above is shown.
    if (controlFlags & (AMCONTROL_USED | AMCONTROL_COLORINFO_PRESENT)) AddExtendedFormatLines(lines, controlFlags);
    AddLine(lines, L"dwReserved2: 0x%08x", At<DWORD>(mt, 68));
    AddText(lines, L"");
  }
  if (ft == FORMAT_MPEGVideo) {
    AddText(lines, L"MPEG1VIDEOINFO:");
    AddLine(lines, L"dwStartTimeCode: %u", At<DWORD>(mt, 88));
    AddLine(lines, L"cbSequenceHeader: %u", At<DWORD>(mt, kMpeg1SequenceLengthOffset));
    AddText(lines, L"");
  } else if (ft == FORMAT_MPEG2Video) {
    AddText(lines, L"MPEG2VIDEOINFO:");
    AddLine(lines, L"dwStartTimeCode: %u", At<DWORD>(mt, 112));
    AddLine(lines, L"cbSequenceHeader: %u", At<DWORD>(mt, kMpeg2SequenceLengthOffset));
    AddLine(lines, L"dwProfile: 0x%08x", At<DWORD>(mt, 120));
    AddLine(lines, L"dwLevel: 0x%08x", At<DWORD>(mt, 124));
    AddLine(lines, L"dwFlags: 0x%08x", At<DWORD>(mt, 128));
    AddText(lines, L"");
  }
  // Printed last although the bitmap header lies before the MPEG fields in the block; the reads go
  // by offset, so the order of the lines is free.
  AddBitmapHeaderLines(lines, mt, v2 ? kBitmapHeader2Offset : kBitmapHeaderOffset);
  return known;
}

// Decodes the wave header and, where tag, cbSize and block length agree, one known extension. The
// result grows from 18 to 40 or 23 with the extension, so its bytes are not repeated in the raw
// part.
ULONG AddWaveSection(std::vector<CString>& lines, const AM_MEDIA_TYPE& mt) {
  const bool withCodecId = mt.formattype == kFormatTypeWaveWithCodecId;
  ULONG known = withCodecId ? kWaveWithCodecIdSize : kWaveFormatExSize;
  const ULONG length = UsableFormatLength(mt);
  if (length < known) return 0;

  // The codec id occupies the first four bytes, so the wave header starts at 4 in that layout.
  const size_t w = withCodecId ? 4 : 0;
  if (withCodecId) {
    AddText(lines, L"WAVEFORMATEXZUREDA:");
    AddLine(lines, L"nCodecId: 0x%04x", At<DWORD>(mt, 0));
    AddText(lines, L"");
  }
  WAVEFORMATEX wfe{};
  ReadFormatField(mt, w, wfe);
  AddText(lines, L"WAVEFORMATEX:");
  AddLine(lines, L"wFormatTag: 0x%04x", wfe.wFormatTag);
  AddLine(lines, L"nChannels: %u", wfe.nChannels);
  AddLine(lines, L"nSamplesPerSec: %u", wfe.nSamplesPerSec);
  AddLine(lines, L"nAvgBytesPerSec: %u", wfe.nAvgBytesPerSec);
  AddLine(lines, L"nBlockAlign: %u", wfe.nBlockAlign);
  AddLine(lines, L"wBitsPerSample: %u", wfe.wBitsPerSample);
  AddLine(lines, L"cbSize: %u (extra bytes)", wfe.cbSize);
  AddText(lines, L"");

  // No extension is decoded in these cases; bytes beyond `known` still reach the raw part of the
  // dump.
  if (withCodecId || wfe.wFormatTag == WAVE_FORMAT_PCM || wfe.cbSize == 0) return known;
  // cbSize only claims the extra bytes; the block's length decides whether
  // they are really there.
  if (wfe.wFormatTag == WAVE_FORMAT_EXTENSIBLE && wfe.cbSize == kWaveFormatExtensibleSize - kWaveFormatExSize &&
      length >= kWaveFormatExtensibleSize) {
    // The extension adds 40 - 18 = 22 bytes, which cbSize has to state exactly. It is read from
    // offset 0 because the structure begins with the wave header itself.
    WAVEFORMATEXTENSIBLE wfex{};
    ReadFormatField(mt, 0, wfex);
    AddText(lines, L"WAVEFORMATEXTENSIBLE:");
    // Both names are members of one union: a stream with a bit depth states its valid bits there,
    // one without states its samples per block.
    if (wfe.wBitsPerSample != 0) {
      AddLine(lines, L"wValidBitsPerSample: %u", wfex.Samples.wValidBitsPerSample);
    } else {
      AddLine(lines, L"wSamplesPerBlock: %u", wfex.Samples.wSamplesPerBlock);
    }
    AddLine(lines, L"dwChannelMask: 0x%08x", wfex.dwChannelMask);
    AddLine(lines, L"SubFormat: %s", GuidToBracedText(wfex.SubFormat));
    AddText(lines, L"");
    known = kWaveFormatExtensibleSize;
  } else if (wfe.wFormatTag == WAVE_FORMAT_DVM && wfe.cbSize == kDolbyAc3WaveFormatSize - kWaveFormatExSize &&
             length >= kDolbyAc3WaveFormatSize) {
    DOLBYAC3WAVEFORMAT ac3{};
    ReadFormatField(mt, 0, ac3);
    AddText(lines, L"DOLBYAC3WAVEFORMAT:");
    AddLine(lines, L"bBigEndian: %u", ac3.bBigEndian);
    AddLine(lines, L"bsid: %u", ac3.bsid);
    AddLine(lines, L"lfeon: %u", ac3.lfeon);
    AddLine(lines, L"copyrightb: %u", ac3.copyrightbit);
    AddLine(lines, L"nAuxBitsCode: %u", ac3.nAuxBitsCode);
    AddText(lines, L"");
    known = kDolbyAc3WaveFormatSize;
  }
  return known;
}

ULONG AddVorbisSection(std::vector<CString>& lines, const AM_MEDIA_TYPE& mt) {
  if (UsableFormatLength(mt) < kVorbisFormatSize) return 0;
  AddText(lines, L"VORBISFORMAT:");
  if (mt.formattype == kFormatTypeVorbis) {
    // The channel count is two bytes wide while the next field starts at 4, so bytes 2 and 3 are
    // skipped.
    AddLine(lines, L"nChannels: %u", At<WORD>(mt, 0));
    AddLine(lines, L"nSamplesPerSec: %lu", At<DWORD>(mt, 4));
    AddLine(lines, L"nMinBitsPerSec: %lu", At<DWORD>(mt, 8));
    AddLine(lines, L"nAvgBitsPerSec: %lu", At<DWORD>(mt, 12));
    AddLine(lines, L"nMaxBitsPerSec: %lu", At<DWORD>(mt, 16));
    AddLine(lines, L"fQuality: %.3f", static_cast<double>(At<float>(mt, 20)));
  } else {
    AddLine(lines, L"Channels: %lu", At<DWORD>(mt, 0));
    AddLine(lines, L"SamplesPerSec: %lu", At<DWORD>(mt, 4));
    AddLine(lines, L"BitsPerSample: %lu", At<DWORD>(mt, 8));
    AddLine(lines, L"HeaderSize: {%lu, %lu, %lu}", At<DWORD>(mt, 12), At<DWORD>(mt, 16), At<DWORD>(mt, 20));
  }
  AddText(lines, L"");
  return kVorbisFormatSize;
}

ULONG AddSubtitleInfoSection(std::vector<CString>& lines, const AM_MEDIA_TYPE& mt) {
  if (UsableFormatLength(mt) < kSubtitleInfoSize) return 0;
  // Neither the language nor the track name need be terminated: stop at
  // their fields' ends.
  char language[4] = {};
  // The language field starts at offset 4. At most three characters are taken, so the array's
  // fourth stays 0 and ends the text.
  for (size_t i = 0; i < 3; ++i) {
    language[i] = At<char>(mt, 4 + i);
    if (language[i] == '\0') break;
  }
  std::u16string trackName;
  for (size_t i = 0; i < kSubtitleTrackNameLength; ++i) {
    // The last character is at 8 + 2 * 255 = 518 and ends exactly at the 520 bytes checked above.
    const char16_t c = At<char16_t>(mt, 8 + 2 * i);
    if (c == u'\0') break;
    trackName.push_back(c);
  }
  const std::wstring name = qmv::platform::Utf16ToWide(trackName);
  AddText(lines, L"SUBTITLEINFO:");
  AddLine(lines, L"dwOffset: %lu", At<DWORD>(mt, 0));
  AddLine(lines, L"IsoLang: %S", language);
  AddLine(lines, L"TrackName: %s", name.c_str());
  AddText(lines, L"");
  return kSubtitleInfoSize;
}

// Bytes past the decoded part, sixteen to a row, the first 1024 at most.
void AddExtraData(std::vector<CString>& lines, const AM_MEDIA_TYPE& mt, ULONG known) {
  const ULONG length = UsableFormatLength(mt);
  if (length <= known) return;
  const ULONG extra = length - known;
  const BYTE* bytes = mt.pbFormat + known;
  AddLine(lines, L"Extradata: %u", extra);
  // The heading gives the full count while the rows stop at the limit: 2000 extra bytes print
  // "Extradata: 2000" and 64 rows.
  const size_t shown = std::min<size_t>(extra, kDumpMaxBytes);
  for (size_t row = 0; row < shown; row += kDumpBytesPerRow) {
    // The last row may be short: 20 bytes give a row of 16 at 0000 and one of 4 at 0010.
    const size_t count = std::min(kDumpBytesPerRow, shown - row);
    CString line;
    line.Format(L"%04x:", static_cast<unsigned>(row));
    for (size_t i = 0; i < kDumpBytesPerRow; ++i) {
      if (i < count) {
        line.AppendFormat(L" %02x", bytes[row + i]);
      } else {
        // Three spaces, the width of one printed byte, keep the character column aligned in a
        // short row.
        line += L"   ";
      }
    }
    line += L" ";
    for (size_t i = 0; i < count; ++i) {
      const BYTE b = bytes[row + i];
      // Control characters become dots, so a zero or a line break among the bytes does not upset
      // the row; other bytes become the character with the same number.
      line += static_cast<WCHAR>(b > 31 ? b : '.');
    }
    lines.push_back(line);
  }
  AddText(lines, L"");
}

}  // namespace

// The branches are tried in a fixed order: video, audio, text, subtitle. The subtype is tested
// beside the major type, so an MPEG-2 video or AC-3 stream can be recognised under a different
// major type too. Fields that cannot be read leave their part empty, and with all parts empty the
// kind stands alone.
CString CMediaTypeDescription::ToText() const {
  CString kind, codec, size, rate;
  const bool videoFormat = pbFormat && (IsVideoInfoFamily(formattype) || IsVideoInfo2Family(formattype));

  if (majortype == MEDIATYPE_Video || subtype == MEDIASUBTYPE_MPEG2_VIDEO) {
    kind = L"Video";
    DWORD compression = 0;
    const size_t bmi = IsVideoInfoFamily(formattype) ? kBitmapHeaderOffset : kBitmapHeader2Offset;
    if (videoFormat && ReadFormatField(*this, bmi + offsetof(BITMAPINFOHEADER, biCompression), compression)) {
      codec = GetVideoCodecName(subtype, compression);
    }
    LONG width = 0, height = 0;
    DWORD aspectX = 0, aspectY = 0;
    const bool haveDimensions = ExtractVideoDimensions(*this, width, height, aspectX, aspectY);
    // The name is still empty when the block could not be read, or when biCompression is 0 and the
    // subtype is no listed RGB type; the format type may then tell the codec.
    if (codec.IsEmpty()) {
      if (formattype == FORMAT_MPEGVideo) {
        codec = L"MPEG1 Video";
      } else if (formattype == FORMAT_MPEG2Video) {
        codec = L"MPEG2 Video";
      } else if (formattype == kFormatTypeDiracVideo) {
        codec = L"Dirac Video";
      }
    }
    if (haveDimensions) {
      size.Format(L"%dx%d", width, height);
      // Cross-multiplying compares the ratios without division: 1920x1080 at 16:9 gives 17280 on
      // both sides and no addition, while 720x576 at 16:9 gives 6480 against 9216 and adds
      // "(16:9)". The 64-bit type leaves room for products beyond 32 bits.
      if (static_cast<LONGLONG>(width) * aspectY != static_cast<LONGLONG>(height) * aspectX) {
        size.AppendFormat(L" (%d:%d)", aspectX, aspectY);
      }
    }
    if (videoFormat) {
      LONGLONG atpf = 0;
      if (ReadFormatField(*this, kAvgTimePerFrameOffset, atpf) && atpf != 0) {
        const float fps = 10000000.0f / static_cast<float>(atpf);
        rate.Format(L"%0.3f", static_cast<double>(fps));
        // Strips padding zeros, then a bare point: a frame time of 400000 goes from "25.000"
        // through "25." to "25", and 333667 from "29.970" to "29.97".
        rate.TrimRight(L'0');
        if (rate.Right(1) == L".") rate.Truncate(rate.GetLength() - 1);
        rate += L"fps ";
      }
      DWORD bitRate = 0;
      if (ReadFormatField(*this, kBitRateOffset, bitRate) && bitRate != 0) rate.AppendFormat(L"%ukbps", bitRate / 1000);
      // Removes the space after "fps" when no bit rate follows.
      rate.TrimRight();
    }
    // A DVD subpicture can carry the video major type; it is relabelled here, and a size or rate
    // found above is kept.
    if (subtype == MEDIASUBTYPE_DVD_SUBPICTURE) {
      kind = L"Subtitle";
      codec = L"DVD Subpicture";
    }
  } else if (majortype == MEDIATYPE_Audio || subtype == MEDIASUBTYPE_DOLBY_AC3) {
    kind = L"Audio";
    if (pbFormat && formattype == FORMAT_WaveFormatEx) {
      WORD tag = 0;
      // Tag 0 without a subtype identifies nothing, so the text stays at "Audio".
      if (ReadFormatField(*this, 0, tag) && !(tag == 0 && subtype == GUID_NULL)) {
        codec = GetAudioCodecName(subtype, tag);
        WORD channels = 0;
        DWORD samplesPerSec = 0;
        if (ReadFormatField(*this, 2, channels) && ReadFormatField(*this, 4, samplesPerSec)) {
          size.Format(L"%uHz", samplesPerSec);
          size += ChannelsText(channels);
        }
        DWORD avgBytesPerSec = 0;
        if (ReadFormatField(*this, 8, avgBytesPerSec) && avgBytesPerSec != 0) {
          // Bytes to kilobits: 16000 bytes a second times 8 over 1000 gives "128kbps".
          rate.Format(L"%ukbps", avgBytesPerSec * 8 / 1000);
        }
      }
    } else if (pbFormat && formattype == kFormatTypeVorbis) {
      codec = GetAudioCodecName(subtype, 0);
      WORD channels = 0;
      DWORD samplesPerSec = 0;
      if (ReadFormatField(*this, 0, channels) && ReadFormatField(*this, 4, samplesPerSec)) {
        size.Format(L"%luHz", samplesPerSec);
        size += ChannelsText(channels);
      }
      DWORD avgBitsPerSec = 0;
      if (ReadFormatField(*this, 12, avgBitsPerSec) && avgBitsPerSec != 0) {
        // This layout states its rate in bits, so no factor of 8 is applied.
        rate.Format(L"%lukbps", avgBitsPerSec / 1000);
      }
    } else if (pbFormat && formattype == kFormatTypeVorbis2) {
      // For the second Vorbis layout no rate is read, and its channel count takes four bytes
      // instead of two.
      codec = GetAudioCodecName(subtype, 0);
      DWORD channels = 0, samplesPerSec = 0;
      if (ReadFormatField(*this, 0, channels) && ReadFormatField(*this, 4, samplesPerSec)) {
        size.Format(L"%luHz", samplesPerSec);
        size += ChannelsText(channels);
      }
    }
  } else if (majortype == MEDIATYPE_Text) {
    kind = L"Text";
  } else if (majortype == kMediaTypeSubtitle || subtype == MEDIASUBTYPE_DVD_SUBPICTURE) {
    // Subpictures under the video major type were handled above; this branch takes those whose
    // major type is neither video, audio nor text.
    kind = L"Subtitle";
    codec = GetSubtitleCodecName(subtype);
  } else {
    kind = L"Unknown";
  }

  CString details;
  // The order is fixed, so an MP3 stream may read "Audio: MP3 44100Hz stereo 128kbps". Each part
  // brings a trailing space, and Trim removes the last one.
  for (const CString* part : {&codec, &size, &rate}) {
    if (!part->IsEmpty()) details += *part + L" ";
  }
  details.Trim(L" ,");
  return details.IsEmpty() ? kind : kind + L": " + details;
}

// Replaces the previous content of `lines`. The first entry ends in a line break of its own, which
// sets the summary apart from the fields.
void CMediaTypeDescription::Dump(std::vector<CString>& lines) const {
  lines.clear();
  lines.push_back(ToText() + L"\n");
  AddText(lines, L"AM_MEDIA_TYPE: ");
  const struct {
    LPCWSTR format;
    const GUID* guid;
  } kGuidLines[] = {
      {L"majortype: %S %s", &majortype}, {L"subtype: %S %s", &subtype}, {L"formattype: %S %s", &formattype}};
  for (const auto& entry : kGuidLines) {
    // The null GUID is named here without asking the lookup; a null answer from the lookup is
    // replaced by the fixed text below.
    LPCSTR name = IsEqualGUID(*entry.guid, GUID_NULL) ? "GUID_NULL" : FindMediaGuidName(*entry.guid);
    AddLine(lines, entry.format, name ? name : "Unknown GUID Name", GuidToBracedText(*entry.guid));
  }
  AddLine(lines, L"bFixedSizeSamples: %d", bFixedSizeSamples);
  AddLine(lines, L"bTemporalCompression: %d", bTemporalCompression);
  AddLine(lines, L"lSampleSize: %lu", lSampleSize);
  AddLine(lines, L"cbFormat: %lu", cbFormat);
  AddText(lines, L"");

  // Stays 0 for a format type without a section or a block too short for its section, and the
  // whole block is then dumped as raw bytes.
  ULONG known = 0;
  if (formattype == FORMAT_VideoInfo || formattype == FORMAT_VideoInfo2 || formattype == FORMAT_MPEGVideo ||
      formattype == FORMAT_MPEG2Video) {
    known = AddVideoSection(lines, *this);
  } else if (formattype == FORMAT_WaveFormatEx || formattype == kFormatTypeWaveWithCodecId) {
    known = AddWaveSection(lines, *this);
  } else if (formattype == kFormatTypeVorbis || formattype == kFormatTypeVorbis2) {
    known = AddVorbisSection(lines, *this);
  } else if (formattype == kFormatTypeSubtitleInfo) {
    known = AddSubtitleInfoSection(lines, *this);
  }
  AddExtraData(lines, *this, known);
}

// A nonzero compression code decides the name, with the subtype consulted just for one Dirac case.
// With code 0 the subtype decides, and an empty result lets ToText go by the format type.
CString CMediaTypeDescription::GetVideoCodecName(const GUID& subtype, DWORD biCompression) {
  if (biCompression != 0) {
    // Keys are in upper case because the lookup key comes from UpperCode; an entry with lowercase
    // letters would never match.
    static const std::unordered_map<std::string, LPCWSTR> kNames = {
        {"WMV1", L"Windows Media Video 7"},
        {"RV10", L"RealVideo 1"},
        {"WMV2", L"Windows Media Video 8"},
        {"RV20", L"RealVideo 2"},
        {"WMV3", L"Windows Media Video 9"},
        {"RV30", L"RealVideo 3"},
        {"DIV3", L"DivX 3"},
        {"RV40", L"RealVideo 4"},
        {"MP43", L"MSMPEG4v3"},
        {"FLV1", L"Flash Video 1"},
        {"MP42", L"MSMPEG4v2"},
        {"FLV4", L"Flash Video 4"},
        {"MP41", L"MSMPEG4v1"},
        {"VP50", L"On2 VP5"},
        {"DX50", L"DivX 5"},
        {"VP60", L"On2 VP6"},
        {"DIVX", L"DivX 6"},
        {"SVQ3", L"SVQ3"},
        {"XVID", L"Xvid"},
        {"SVQ1", L"SVQ1"},
        {"MP4V", L"MPEG4 Video"},
        {"H263", L"H263"},
        {"AVC1", L"MPEG4 Video (H264)"},
        {"H264", L"MPEG4 Video (H264)"},
    };
    const std::string code = UpperCode(biCompression);
    if (auto it = kNames.find(code); it != kNames.end()) return CString(it->second);
    if (subtype == FourCCGuid("vcrd")) return CString(L"Dirac Video");
    CString name;
    // An unlisted code is shown as itself: "abcd" becomes "ABCD", and a value up to 255 is shown
    // as a decimal number.
    if (biCompression > 255) {
      name.Format(L"%4.4hs", CompressionText(biCompression).text);
    } else {
      name.Format(L"%lu", biCompression);
    }
    return name;
  }
  // Code 0 is BI_RGB, uncompressed, where the subtype tells the pixel format.
  if (subtype == MEDIASUBTYPE_RGB32) return CString(L"RGB32");
  if (subtype == MEDIASUBTYPE_RGB24) return CString(L"RGB24");
  if (subtype == MEDIASUBTYPE_RGB555) return CString(L"RGB555");
  if (subtype == MEDIASUBTYPE_RGB565) return CString(L"RGB565");
  return CString();
}

// Consults three sources in order: the S/PDIF tag, the subtype table, the format tag table. The
// Vorbis branches of ToText pass tag 0, so for them the subtype table has to supply the name.
CString CMediaTypeDescription::GetAudioCodecName(const GUID& subtype, WORD formatTag) {
  // Comes first, since a passed-through stream can carry the subtype of the codec inside it, such
  // as Dolby AC3, which would match below.
  if (formatTag == WAVE_FORMAT_DOLBY_AC3_SPDIF) return CString(L"S/PDIF");

  static const struct {
    GUID subtype;
    LPCWSTR name;
  } kBySubtype[] = {
      {MEDIASUBTYPE_PCM, L"PCM"},
      {MEDIASUBTYPE_IEEE_FLOAT, L"IEEE Float"},
      {MEDIASUBTYPE_DVD_LPCM_AUDIO, L"LPCM"},
      {kSubtypeLpcm, L"LPCM"},
      {kSubtypeVorbisDeprecated, L"Vorbis (deprecated)"},
      {kSubtypeVorbis, L"Vorbis"},
      {FourCCGuid("MP4A"), L"MPEG4 Audio"},
      {kSubtypeFramedFlac, L"FLAC (framed)"},
      {MEDIASUBTYPE_DOLBY_AC3, L"Dolby AC3"},
      {kSubtypeDolbyDigitalPlus, L"DD+"},
      {kSubtypeTrueHd, L"TrueHD"},
      {MEDIASUBTYPE_DTS, L"DTS"},
      {FourCCGuid("MLP "), L"MLP"},
      {FourCCGuid("NONE"), L"QT PCM"},
      {FourCCGuid("raw "), L"QT PCM"},
      {FourCCGuid("twos"), L"QT PCM"},
      {FourCCGuid("sowt"), L"QT PCM"},
      {FourCCGuid("in24"), L"QT PCM"},
      {FourCCGuid("in32"), L"QT PCM"},
      {FourCCGuid("fl32"), L"QT PCM"},
      {FourCCGuid("fl64"), L"QT PCM"},
      {FourCCGuid("ima4"), L"ADPCM"},
      {TagGuid(MAKEFOURCC('F', 'S', 0, 0)), L"ADPCM"},
      {FourCCGuid("AMVA"), L"ADPCM"},
      {FourCCGuid("alac"), L"ALAC"},
      {FourCCGuid("ALS "), L"ALS"},
      {FourCCGuid("QDM2"), L"QDM2"},
      {TagGuid(0x00FE), L"AMR"},
      {FourCCGuid("samr"), L"AMR"},
      {FourCCGuid("sawb"), L"AMR"},
      {TagGuid(0x704F), L"Opus"},
  };
  for (const auto& entry : kBySubtype) {
    if (IsEqualGUID(entry.subtype, subtype)) return CString(entry.name);
  }

  static const std::unordered_map<WORD, LPCWSTR> kByTag = {
      {0x0002, L"MS ADPCM"},
      {0x0003, L"IEEE Float"},
      {0x0006, L"aLaw"},
      {0x0007, L"muLaw"},
      {0x0008, L"DTS"},
      {0x0009, L"DRM"},
      {0x000A, L"WMA Voice"},
      {0x000B, L"WMA Voice"},
      {0x0010, L"OKI ADPCM"},
      {0x0011, L"IMA ADPCM"},
      {0x0012, L"Mediaspace ADPCM"},
      {0x0013, L"Sierra ADPCM"},
      {0x0014, L"G723 ADPCM"},
      {0x0017, L"Dialogic OKI ADPCM"},
      {0x0018, L"Media Vision ADPCM"},
      {0x0020, L"Yamaha ADPCM"},
      {0x0022, L"DSP Group Truespeech"},
      {0x0030, L"Dolby AC2"},
      {0x0031, L"GSM610"},
      {0x0032, L"MSN Audio"},
      {0x0033, L"Antex ADPCME"},
      {0x0039, L"Crystal Semiconductor IMA ADPCM"},
      {0x003B, L"Rockwell ADPCM"},
      {0x003C, L"Rockwell Digitalk"},
      {0x0040, L"G721"},
      {0x0041, L"G728"},
      {0x0042, L"MSG723"},
      {0x0050, L"MPEG Audio"},
      {0x0055, L"MP3"},
      {0x0059, L"Lucent G723"},
      {0x0062, L"Voxware"},
      {0x0064, L"G726"},
      {0x0065, L"G722"},
      {0x0083, L"G729A"},
      {0x0093, L"MediaSonic G723"},
      {0x0097, L"ZyXEL ADPCM"},
      {0x00FF, L"AAC"},
      {0x0100, L"Rhetorex ADPCM"},
      {0x0111, L"Vivo G723"},
      {0x0112, L"Vivo Siren"},
      {0x0123, L"Digital G723"},
      {0x0125, L"Sanyo LD ADPCM"},
      {0x0130, L"RealAudio SIPR"},
      {0x0160, L"WMA 1"},
      {0x0161, L"WMA 2"},
      {0x0162, L"WMA Pro"},
      {0x0163, L"WMA Lossless"},
      {0x01FF, L"AAC(LATM)"},
      {0x0200, L"Creative ADPCM"},
      {0x0202, L"Creative Fastspeech 8"},
      {0x0203, L"Creative Fastspeech 10"},
      {0x0210, L"UHER ADPCM"},
      {0x0270, L"RealAudio ATRC"},
      {0x2000, L"Dolby AC3"},
      {0x2001, L"DTS"},
      {0x2002, L"RealAudio 14.4"},
      {0x2003, L"RealAudio 28.8"},
      {0x2004, L"RealAudio COOK"},
      {0x2005, L"RealAudio DNET"},
      {0x2006, L"RealAudio RAAC"},
      {0x2007, L"RealAudio RACP"},
      {0x4441, L"AAC"},
      {0x5756, L"WavPack"},
      {0x77A1, L"TTA"},
      {0xF1AC, L"FLAC"},
      {0xF521, L"PS2 PCM"},
      {0xF522, L"PS2 ADPCM"},
  };
  // An unlisted tag is shown in hexadecimal, "0x1234" for example, so the stream can still be
  // identified.
  if (auto it = kByTag.find(formatTag); it != kByTag.end()) return CString(it->second);
  CString name;
  name.Format(L"0x%04x", formatTag);
  return name;
}

CString CMediaTypeDescription::GetSubtitleCodecName(const GUID& subtype) {
  static const std::map<GUID, LPCWSTR> kNames = {
      {{0x87C0B230, 0x03A8, 0x4FDF, {0x80, 0x10, 0xB2, 0x7A, 0x58, 0x48, 0x20, 0x0D}}, L"UTF-8"},
      {{0x3020560F, 0x255A, 0x4DDC, {0x80, 0x6E, 0x6C, 0x5C, 0xC6, 0xDC, 0xD7, 0x0A}}, L"SubStation Alpha"},
      {{0x326444F7, 0x686F, 0x47FF, {0xA4, 0xB2, 0xC8, 0xC9, 0x63, 0x07, 0xB4, 0xC2}}, L"Advanced SubStation Alpha"},
      {{0x370689E7, 0xB226, 0x4F67, {0x97, 0x8D, 0xF1, 0x0B, 0xC1, 0xA9, 0xC6, 0xAE}}, L"Advanced SubStation Alpha"},
      {{0xB753B29A, 0x0A96, 0x45BE, {0x98, 0x5F, 0x68, 0x35, 0x1D, 0x9C, 0xAB, 0x90}}, L"Universal Subtitle Format"},
      {{0xF7239E31, 0x9599, 0x4E43, {0x8D, 0xD5, 0xFB, 0xAF, 0x75, 0xCF, 0x37, 0xF1}}, L"VobSub"},
      {{0x34FFCBC3, 0xD5B3, 0x4171, {0x90, 0x02, 0xD4, 0xC6, 0x03, 0x01, 0x69, 0x7F}}, L"DVB Subtitles"},
      {MEDIASUBTYPE_DVD_SUBPICTURE, L"DVD Subtitles"},
      {{0xC886D215, 0xF485, 0x40BB, {0x8D, 0xB6, 0xFA, 0xDB, 0xC6, 0x19, 0xA4, 0x5D}}, L"WebVTT"},
  };
  // An unlisted subtype gives an empty name, which leaves the bare "Subtitle" in ToText.
  if (auto it = kNames.find(subtype); it != kNames.end()) return CString(it->second);
  return CString();
}
