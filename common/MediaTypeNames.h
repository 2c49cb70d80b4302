// Short, stable names for media GUIDs, codecs and channel layouts, as the
// player shows them in its title bar, status bar, menus and statistics.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/base/guid.h"
#include "platform/base/types.h"
#include "platform/dshow/strmif.h"
#include "platform/dshow/uuids.h"
#include "platform/text/atlstr.h"

// The GUID of a four-character code written as text ("MP4A", "raw "): the
// first character goes to the low byte, as MAKEFOURCC places it.
constexpr GUID FourCCGuid(const char (&code)[5]) {
  return qmv::dshow::SubtypeFromFourCC(MAKEFOURCC(code[0], code[1], code[2], code[3]));
}
// The GUID of a wave format tag: the same family, the tag in the first field.
constexpr GUID TagGuid(WORD tag) { return qmv::dshow::SubtypeFromFourCC(tag); }
// True for any GUID of that family, whatever its first field.
bool IsFourCCGuid(const GUID& guid);

// Media GUIDs the player's filters use that have no SDK name.
DEFINE_GUID(kSubtypeDolbyDigitalPlus, 0xA7FB87AF, 0x2D02, 0x42FB, 0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD);
DEFINE_GUID(kSubtypeDtsHd, 0xA2E58EB7, 0x0FA9, 0x48BB, 0xA4, 0x0C, 0xFA, 0x0E, 0x15, 0x6D, 0x06, 0x45);
DEFINE_GUID(kSubtypeTrueHd, 0xEB27CEC4, 0x163E, 0x4CA3, 0x8B, 0x74, 0x8E, 0x25, 0xF9, 0x1B, 0x51, 0x7E);
DEFINE_GUID(kSubtypeFramedFlac, 0x1541C5C0, 0xCDDF, 0x477D, 0xBC, 0x0A, 0x86, 0xF8, 0xAE, 0x7F, 0x83, 0x54);
DEFINE_GUID(kSubtypeVorbisDeprecated, 0xCDDCA2D5, 0x6D75, 0x4F98, 0x84, 0x0E, 0x73, 0x7B, 0xED, 0xD5, 0xC6, 0x3B);
DEFINE_GUID(kSubtypeVorbis, 0x8D2FD10B, 0x5841, 0x4A6B, 0x89, 0x05, 0x58, 0x8F, 0xEC, 0x1A, 0xDE, 0xD9);
DEFINE_GUID(kSubtypeHdmvLpcm, 0xA23EB7FC, 0x510B, 0x466F, 0x9F, 0xBF, 0x5F, 0x87, 0x8F, 0x69, 0x34, 0x7C);
DEFINE_GUID(kSubtypeLpcm, 0x949F97FD, 0x56F6, 0x4527, 0xB4, 0xAE, 0xDD, 0xEB, 0x37, 0x5A, 0xB8, 0x0F);
DEFINE_GUID(kSubtypeTak, 0xB82196E9, 0x1B3F, 0x4796, 0xA6, 0x36, 0x46, 0x23, 0x90, 0x87, 0xB3, 0x8E);
DEFINE_GUID(kSubtypeAc4, 0xAFBC2343, 0x3DCB, 0x4047, 0x96, 0x55, 0xE1, 0xE6, 0x2A, 0x61, 0xB1, 0xC5);
DEFINE_GUID(kSubtypeRawVideo, 0xD80FA03C, 0x35C1, 0x4FA1, 0x8C, 0x8E, 0x37, 0x5C, 0x86, 0x67, 0x16, 0x6E);
DEFINE_GUID(kMediaTypeSubtitle, 0xE487EB08, 0x6B26, 0x4BE9, 0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD);

// Format blocks: Vorbis as channels (16-bit), rate, three bit rates and a
// quality; Vorbis as six 32-bit fields (channels, rate, bits, three header
// sizes); a 32-bit codec id before a WAVEFORMATEX; the Dirac video block,
// which starts as a VIDEOINFOHEADER2; and subtitle information (offset,
// language, UTF-16 track name).
DEFINE_GUID(kFormatTypeVorbis, 0x6BDDFA7E, 0x9F22, 0x46A9, 0xAB, 0x5E, 0x88, 0x4E, 0xFF, 0x29, 0x4D, 0x9F);
DEFINE_GUID(kFormatTypeVorbis2, 0xB36E107F, 0xA938, 0x4387, 0x93, 0xC7, 0x55, 0xE9, 0x66, 0x75, 0x74, 0x73);
DEFINE_GUID(kFormatTypeWaveWithCodecId, 0x35189950, 0xCAC9, 0x4C8D, 0x81, 0x9D, 0xB6, 0xFA, 0xEE, 0x15, 0xDD, 0x9D);
DEFINE_GUID(kFormatTypeDiracVideo, 0xD2667A7E, 0x4055, 0x4244, 0xA6, 0x5F, 0xDD, 0xDD, 0xF2, 0xB7, 0x4B, 0xD7);
DEFINE_GUID(kFormatTypeSubtitleInfo, 0xA33D2F7D, 0x96BC, 0x4337, 0xB2, 0x3B, 0xA8, 0xB9, 0xFB, 0xC2, 0x95, 0xE9);

// A little-endian field of a format block, read only when the block holds
// all of it: format blocks come from other filters and files, and their
// length need not match what their format type promises.
template <typename T>
bool ReadFormatField(const AM_MEDIA_TYPE& mt, size_t offset, T& value) {
  if (!mt.pbFormat || mt.cbFormat < offset || mt.cbFormat - offset < sizeof(T)) return false;
  std::memcpy(&value, mt.pbFormat + offset, sizeof(T));
  return true;
}

// The DirectShow base classes' name of a media GUID ("MEDIATYPE_Video",
// "MEDIASUBTYPE_None", ...), or null when the table does not list it.
LPCSTR FindMediaGuidName(const GUID& guid);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; the null GUID's text should the
// conversion fail.
CString GuidToBracedText(const GUID& guid);

// "Any type" for GUID_NULL, the table's name, else the braced GUID text.
CString DescribeGuid(const GUID& guid);

// "mono", "2.0", "5.1", "6.1", "7.1", else "<n>ch".
CString ChannelCountToLayoutText(UINT channels);

// The layout of an audio type's channels. An audio format block that does not
// say (another format type, or a block too short to hold the count) gives the
// stereo default in `channels` and an empty text; a type that is neither audio
// nor MIDI leaves `channels` as it was.
CString GetAudioChannelLayoutText(const AM_MEDIA_TYPE& mt, DWORD& channels);

// "AAC", "AC3", "FLAC", ... for audio types, "MIDI" for MIDI, empty for
// anything else (a null type included).
CString GetAudioCodecShortName(const AM_MEDIA_TYPE* pmt);

// "H264", "HEVC", "MPEG2", "RGB", ...; false with "UNKN" when the subtype has
// no name.
bool GetVideoCodecShortName(const GUID& subtype, CString& name);
