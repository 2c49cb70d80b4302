/*
 * Checks the helpers that turn media type GUIDs and format blocks into display text: GUID names,
 * channel layouts, and short names for audio and video codecs. The larger tests walk a table of
 * inputs and expected texts, so covering a new case usually means adding a row. Format blocks are
 * raw bytes from LittleEndian, wrapped in a media type by MakeType, which lets a row place a count
 * or codec id at a chosen offset or cut the block short.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/MediaTypeNames.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/uuids.h"

namespace {

// The digits differ from field to field, so the text expected of DescribeGuid would reveal swapped
// fields or bytes.
DEFINE_GUID(kUnlisted, 0x12345678, 0x9ABC, 0xDEF0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88);

// A media type whose format block holds exactly `bytes`.
CMediaType MakeType(const GUID& major, const GUID& sub, const GUID& format, const std::vector<BYTE>& bytes) {
  CMediaType mt(&major);
  mt.SetSubtype(&sub);
  mt.SetFormatType(&format);
  // With no bytes the type is left without a format block, which is what the `{}` rows rely on.
  if (!bytes.empty()) {
    BYTE* block = mt.AllocFormatBuffer(static_cast<ULONG>(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
  }
  return mt;
}

// Returns `total` zero bytes with the low `width` bytes of `value` stored from offset `at`, lowest
// first: (6, 2, 2, 18) gives 06 00 at offsets 2 and 3 of 18. Callers keep `at + width` within
// `total`, and `width` at 4 or less because `value` has 32 bits.
std::vector<BYTE> LittleEndian(DWORD value, size_t width, size_t at, size_t total) {
  std::vector<BYTE> bytes(total, 0);
  for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<BYTE>(value >> (8 * i));
  return bytes;
}

// Labels can't be derived from the code alone: "dvhd" keeps its lower case, while "rpza" is listed
// as QTRpza.
TEST(MediaGuidTable, NamesDocumentedGuids) {
  const struct {
    GUID guid;
    const char* name;
  } cases[] = {
      {MEDIATYPE_Video, "MEDIATYPE_Video"},
      {MEDIATYPE_Audio, "MEDIATYPE_Audio"},
      {MEDIASUBTYPE_None, "MEDIASUBTYPE_None"},
      {MEDIASUBTYPE_PCM, "MEDIASUBTYPE_PCM"},
      {MEDIASUBTYPE_RGB24, "MEDIASUBTYPE_RGB24"},
      {FORMAT_VideoInfo2, "FORMAT_VideoInfo2"},
      {FORMAT_WaveFormatEx, "FORMAT_WaveFormatEx"},
      {TIME_FORMAT_MEDIA_TIME, "TIME_FORMAT_MEDIA_TIME"},
      {CLSID_FilterGraph, "CLSID_FilterGraph"},
      {FourCCGuid("CLJR"), "MEDIASUBTYPE_CLJR"},
      {FourCCGuid("dvhd"), "MEDIASUBTYPE_dvhd"},
      {FourCCGuid("rpza"), "MEDIASUBTYPE_QTRpza"},
      {TagGuid(0x0009), "MEDIASUBTYPE_DRM_Audio"},
      {TagGuid(0x1602), "MEDIASUBTYPE_MPEG_LOAS"},
      {{0x6E8D4A22, 0x310C, 0x11D0, {0xB7, 0x9A, 0x00, 0xAA, 0x00, 0x37, 0x67, 0xA7}}, "MEDIASUBTYPE_Line21_BytePair"},
  };
  for (const auto& c : cases) {
    const char* name = FindMediaGuidName(c.guid);
    // A missing name ends the whole test here, so later rows go unchecked until it is fixed.
    ASSERT_NE(name, nullptr) << c.name;
    EXPECT_STREQ(name, c.name);
  }
}

TEST(MediaGuidTable, UnlistedGuidsHaveNoName) {
  EXPECT_EQ(FindMediaGuidName(kUnlisted), nullptr);
  EXPECT_EQ(FindMediaGuidName(GUID_NULL), nullptr);
  // A near miss in the last byte must not match.
  GUID almostVideo = MEDIATYPE_Video;
  // Turns the final 0x71 into 0x70, a one-bit difference that only a comparison of all 16 bytes
  // notices.
  almostVideo.Data4[7] ^= 1;
  EXPECT_EQ(FindMediaGuidName(almostVideo), nullptr);
}

// GUID_NULL has no entry in the name table, yet gets its own wording instead of the braced hex
// used for other unlisted GUIDs.
TEST(DescribeGuid, NullNamedAndUnlisted) {
  EXPECT_EQ(DescribeGuid(GUID_NULL), L"Any type");
  EXPECT_EQ(DescribeGuid(MEDIASUBTYPE_MPEG2_VIDEO), L"MEDIASUBTYPE_MPEG2_VIDEO");
  EXPECT_EQ(DescribeGuid(kUnlisted), L"{12345678-9ABC-DEF0-1122-334455667788}");
}

// Family members share everything but the leading 32 bits, which hold the code with its first
// character in the lowest byte, or a wave tag.
TEST(FourCCGuid, FamilyAndByteOrder) {
  EXPECT_EQ(FourCCGuid("YUY2"), MEDIASUBTYPE_YUY2);
  EXPECT_EQ(TagGuid(0x0001), MEDIASUBTYPE_PCM);
  EXPECT_TRUE(IsFourCCGuid(MEDIATYPE_Audio));
  EXPECT_TRUE(IsFourCCGuid(TagGuid(0x2000)));
  EXPECT_FALSE(IsFourCCGuid(MEDIASUBTYPE_RGB32));
  EXPECT_FALSE(IsFourCCGuid(GUID_NULL));
}

// Only 1, 2, 6, 7 and 8 channels have layout names here; other counts, zero included, become the
// number plus "ch".
TEST(ChannelCountToLayoutText, KnownLayoutsAndCounts) {
  const struct {
    UINT channels;
    const wchar_t* text;
  } cases[] = {{1, L"mono"}, {2, L"2.0"}, {3, L"3ch"}, {4, L"4ch"},  {6, L"5.1"},
               {7, L"6.1"},  {8, L"7.1"}, {0, L"0ch"}, {16, L"16ch"}};
  for (const auto& c : cases) EXPECT_EQ(ChannelCountToLayoutText(c.channels), c.text) << c.channels;
}

// The offsets follow each structure: the count is at 2 in a wave format, and at 6 when a four-byte
// codec id precedes it. The AC3 row reuses the bytes of the first 5.1 row, proving that the format
// GUID decides whether they are read. The three-byte block ends one byte before the count does.
TEST(GetAudioChannelLayoutText, ReadsTheCountWhereEachFormatKeepsIt) {
  const struct {
    GUID major;
    GUID format;
    std::vector<BYTE> block;
    const wchar_t* text;
    DWORD channels;
  } cases[] = {
      {MEDIATYPE_Audio, FORMAT_WaveFormatEx, LittleEndian(6, 2, 2, 18), L"5.1", 6},
      {MEDIATYPE_Audio, FORMAT_WaveFormatEx, LittleEndian(4, 2, 2, 18), L"4ch", 4},
      {MEDIATYPE_Audio, kFormatTypeVorbis, LittleEndian(1, 2, 0, 24), L"mono", 1},
      {MEDIATYPE_Audio, kFormatTypeVorbis2, LittleEndian(8, 4, 0, 24), L"7.1", 8},
      {MEDIATYPE_Audio, kFormatTypeWaveWithCodecId, LittleEndian(7, 2, 6, 24), L"6.1", 7},
      // Another audio format, or a block too short for its count: stereo
      // default.
      {MEDIATYPE_Audio, FORMAT_DolbyAC3, LittleEndian(6, 2, 2, 18), L"", 2},
      {MEDIATYPE_Audio, FORMAT_WaveFormatEx, LittleEndian(6, 1, 0, 3), L"", 2},
      {MEDIATYPE_Audio, FORMAT_WaveFormatEx, {}, L"", 2},
      {MEDIATYPE_Midi, FORMAT_None, {}, L"", 2},
  };
  for (const auto& c : cases) {
    CMediaType mt = MakeType(c.major, GUID_NULL, c.format, c.block);
    // No row expects 99, so a result of 2 proves the function stored the default itself.
    DWORD channels = 99;
    EXPECT_EQ(GetAudioChannelLayoutText(mt, channels), c.text) << c.channels;
    EXPECT_EQ(channels, c.channels);
  }
}

// The block would read as six channels in an audio type, so the major type must be tested first.
// Callers have to initialise the count, since it may come back untouched.
TEST(GetAudioChannelLayoutText, LeavesTheCountAloneForOtherTypes) {
  CMediaType mt = MakeType(MEDIATYPE_Video, GUID_NULL, FORMAT_WaveFormatEx, LittleEndian(6, 2, 2, 18));
  DWORD channels = 99;
  EXPECT_EQ(GetAudioChannelLayoutText(mt, channels), L"");
  EXPECT_EQ(channels, 99u);
}

// Unnamed codes print as one number, so their characters appear reversed: "ab c" is 61 62 20 63 in
// memory and gives 63206261. The space rules out printing it as text, whereas the hyphen in "x-9Z"
// does not.
TEST(GetAudioCodecShortName, RowsInOrderAndFallbacks) {
  const struct {
    GUID subtype;
    const wchar_t* name;
  } cases[] = {
      {TagGuid(0x00FF), L"AAC"},
      {FourCCGuid("mp4a"), L"AAC"},
      {TagGuid(0x2000), L"AC3"},  // the AC3 row comes before DTS's
      {TagGuid(0x0092), L"AC3"},
      {kSubtypeDolbyDigitalPlus, L"E-AC3"},
      {TagGuid(0x2001), L"DTS"},
      {kSubtypeDtsHd, L"DTS-HD"},
      {MEDIASUBTYPE_DVD_LPCM_AUDIO, L"LPCM"},
      {kSubtypeHdmvLpcm, L"LPCM"},
      {kSubtypeTrueHd, L"TrueHD"},
      {qmv::dshow::SubtypeFromFourCC(0x20504C4D), L"MLP"},
      {MEDIASUBTYPE_IEEE_FLOAT, L"PCM"},
      {MEDIASUBTYPE_MPEG1Payload, L"MP1"},
      {MEDIASUBTYPE_MPEG2_AUDIO, L"MP2"},
      {TagGuid(0x0055), L"MP3"},
      {kSubtypeFramedFlac, L"FLAC"},
      {kSubtypeVorbis, L"Vorbis"},
      {FourCCGuid("OPUS"), L"Opus"},
      {TagGuid(0x0161), L"WMA2"},
      {TagGuid(0x0168), L"WMA4"},
      {TagGuid(0x0163), L"WMA-LL"},
      {TagGuid(0x5346), L"ADPCM"},
      {qmv::dshow::SubtypeFromFourCC(0x666C3634), L"QTPCM"},
      {FourCCGuid("sowt"), L"QTPCM"},
      {FourCCGuid("g726"), L"G726"},
      {kSubtypeTak, L"TAK"},
      {FourCCGuid("DSD8"), L"DSD"},
      {FourCCGuid("ac-4"), L"AC4"},
      {FourCCGuid("alac"), L"ALAC"},
      // No row: a readable code as it stands, a tag as four hex digits, any
      // other code as eight, and anything outside the family as UNKN.
      {FourCCGuid("abcd"), L"abcd"},
      {FourCCGuid("x-9Z"), L"x-9Z"},
      {TagGuid(0x1234), L"1234"},
      {FourCCGuid("ab c"), L"63206261"},
      {FourCCGuid("a.bc"), L"63622e61"},
      {kUnlisted, L"UNKN"},
      {kSubtypeAc4, L"UNKN"},
  };
  for (const auto& c : cases) {
    CMediaType mt = MakeType(MEDIATYPE_Audio, c.subtype, FORMAT_None, {});
    // Many rows share an expected name, so the failure message identifies the row by its subtype.
    EXPECT_EQ(GetAudioCodecShortName(&mt), c.name) << DescribeGuid(c.subtype).GetString();
  }
}

TEST(GetAudioCodecShortName, Ac4NeedsItsCodecId) {
  CMediaType ac4 = MakeType(MEDIATYPE_Audio, kSubtypeAc4, kFormatTypeWaveWithCodecId, LittleEndian(86119, 4, 0, 24));
  EXPECT_EQ(GetAudioCodecShortName(&ac4), L"AC4");
  CMediaType other = MakeType(MEDIATYPE_Audio, kSubtypeAc4, kFormatTypeWaveWithCodecId, LittleEndian(86118, 4, 0, 24));
  EXPECT_EQ(GetAudioCodecShortName(&other), L"UNKN");
  // The id must be wholly inside the block.
  CMediaType shortBlock = MakeType(MEDIATYPE_Audio, kSubtypeAc4, kFormatTypeWaveWithCodecId, {0x67, 0x50, 0x01});
  // These bytes are 86119 (0x15067) without its zero top byte, so padding the short block with
  // zeros would wrongly produce AC4.
  EXPECT_EQ(GetAudioCodecShortName(&shortBlock), L"UNKN");
}

// MIDI is named from its major type alone, and the video type stays empty even though its 0x0055
// tag means MP3 in an audio type.
TEST(GetAudioCodecShortName, NonAudioTypes) {
  EXPECT_EQ(GetAudioCodecShortName(nullptr), L"");
  CMediaType midi = MakeType(MEDIATYPE_Midi, GUID_NULL, FORMAT_None, {});
  EXPECT_EQ(GetAudioCodecShortName(&midi), L"MIDI");
  CMediaType video = MakeType(MEDIATYPE_Video, TagGuid(0x0055), FORMAT_None, {});
  EXPECT_EQ(GetAudioCodecShortName(&video), L"");
}

// MPEG1Payload yields MPEG1 here but MP1 from the audio function, so the two lookups must stay
// separate.
TEST(GetVideoCodecShortName, NamesAndRenames) {
  const struct {
    GUID subtype;
    bool found;
    const wchar_t* name;
  } cases[] = {
      {FourCCGuid("avc1"), true, L"H264"},
      {FourCCGuid("hvc1"), true, L"HEVC"},
      {FourCCGuid("h264"), true, L"H264"},
      {FourCCGuid("vp90"), true, L"VP9"},
      {FourCCGuid("av01"), true, L"AV1"},
      {FourCCGuid("dav1"), true, L"AV1"},
      {FourCCGuid("vvc1"), true, L"VVC"},
      {FourCCGuid("xvid"), true, L"XVID"},
      {MEDIASUBTYPE_MPEG1Video, true, L"MPEG1"},
      {MEDIASUBTYPE_MPEG1Payload, true, L"MPEG1"},
      {MEDIASUBTYPE_MPEG2_VIDEO, true, L"MPEG2"},
      {MEDIASUBTYPE_ARGB32, true, L"ARGB"},
      {MEDIASUBTYPE_RGB24, true, L"RGB"},
      {kSubtypeRawVideo, true, L"RAW"},
      // A wave tag is not a picture code.
      {TagGuid(0x0055), false, L"UNKN"},
      {MEDIASUBTYPE_RGB565, false, L"UNKN"},
  };
  for (const auto& c : cases) {
    // The starting text shows that the name is overwritten even when the function returns false,
    // with UNKN.
    CString name = L"unchanged";
    EXPECT_EQ(GetVideoCodecShortName(c.subtype, name), c.found) << c.name;
    EXPECT_EQ(name, c.name);
  }
}

}  // namespace
