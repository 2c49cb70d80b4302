/*
 * Checks the text that CMediaTypeDescription makes from a media type: the one-line summary of
 * ToText, the codec names, and the line list of Dump. The helpers fill a format structure, flatten
 * it to bytes and attach it to a media type, so a test can lengthen, cut or patch the block before
 * it is read. Dump results are then compared whole, by section or by single line. Many cases set
 * the block length against what the format type or a count inside the block promises, since the
 * reader must stay within the bytes present.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "common/MediaTypeDescription.h"
#include "common/MediaTypeNames.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"

// Failures show the text, not the object's bytes.
void PrintTo(const CString& text, std::ostream* os) { *os << ::testing::PrintToString(std::wstring(text.GetString())); }

namespace {

// Copies the object's memory as it is, padding included, and appends `extra` zero bytes for
// formats whose data runs on past the structure.
template <typename T>
std::vector<BYTE> Bytes(const T& value, size_t extra = 0) {
  std::vector<BYTE> bytes(sizeof(T) + extra, 0);
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// An empty block allocates nothing, so the type keeps no format buffer and a cbFormat of 0.
// Otherwise the buffer is allocated at the block's exact size, which becomes the length the reader
// has to respect.
CMediaTypeDescription MakeDescribedType(const GUID& major, const GUID& sub, const GUID& format, const std::vector<BYTE>& block) {
  CMediaTypeDescription mt;
  mt.SetType(&major);
  mt.SetSubtype(&sub);
  mt.SetFormatType(&format);
  if (!block.empty()) {
    std::memcpy(mt.AllocFormatBuffer(static_cast<ULONG>(block.size())), block.data(), block.size());
  }
  return mt;
}

// `atpf` is the frame duration in units of 100 ns, so 400000 is 40 ms or 25 fps. Fields not set
// here stay zero, and a negative height means a top-down picture.
VIDEOINFOHEADER VideoInfo(LONG width, LONG height, DWORD compression, REFERENCE_TIME atpf, DWORD bitRate = 0) {
  VIDEOINFOHEADER vih{};
  vih.AvgTimePerFrame = atpf;
  vih.dwBitRate = bitRate;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = width;
  vih.bmiHeader.biHeight = height;
  vih.bmiHeader.biCompression = compression;
  return vih;
}

// Leaves the frame duration, bit rate and compression at zero, so summaries built from it show no
// frame rate and no codec taken from a FourCC unless the test sets those fields afterwards.
VIDEOINFOHEADER2 VideoInfo2(LONG width, LONG height, DWORD ax, DWORD ay, DWORD controlFlags = 0) {
  VIDEOINFOHEADER2 vih{};
  vih.dwPictAspectRatioX = ax;
  vih.dwPictAspectRatioY = ay;
  vih.dwControlFlags = controlFlags;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = width;
  vih.bmiHeader.biHeight = height;
  return vih;
}

// The block alignment follows from the other values, 2 channels of 16 bits giving 4 bytes, but the
// byte rate is passed in separately so that a case can leave it at zero and expect no bit rate in
// the text.
WAVEFORMATEX Wave(WORD tag, WORD channels, DWORD rate, DWORD avgBytes, WORD bits = 16, WORD cbSize = 0) {
  WAVEFORMATEX wfe{};
  wfe.wFormatTag = tag;
  wfe.nChannels = channels;
  wfe.nSamplesPerSec = rate;
  wfe.nAvgBytesPerSec = avgBytes;
  wfe.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  wfe.wBitsPerSample = bits;
  wfe.cbSize = cbSize;
  return wfe;
}

// The list starts with a stale line, so Dump has to clear what it is given: the tests that compare
// the first line or the whole list would fail if it only appended.
std::vector<std::wstring> DumpOf(const CMediaTypeDescription& mt) {
  std::vector<CString> lines{CString(L"left over")};
  mt.Dump(lines);
  std::vector<std::wstring> out;
  for (const CString& line : lines) out.emplace_back(line.GetString());
  return out;
}

// The lines that follow `heading`, up to the next empty line.
std::vector<std::wstring> Section(const std::vector<std::wstring>& dump, const std::wstring& heading) {
  auto it = std::find(dump.begin(), dump.end(), heading);
  // A missing heading gives the same empty result as a heading with nothing under it, so a test
  // that expects an empty section accepts both.
  if (it == dump.end()) return {};
  auto end = std::find(it, dump.end(), std::wstring());
  return {it + 1, end};
}

// Matches whole lines. A negative check such as the one for "Extradata: 4" rules out just that
// count, not extra data of another size.
bool Contains(const std::vector<std::wstring>& dump, const std::wstring& line) {
  return std::find(dump.begin(), dump.end(), line) != dump.end();
}

TEST(MediaTypeDescriptionToText, VideoFrameRates) {
  // The rate is 10,000,000 divided by the duration: 417083 gives 23.976 and 333667 gives 29.97,
  // while 25 prints without decimals. The bit rate is divided by 1000. A zero in either field
  // drops that part of the text.
  const struct {
    REFERENCE_TIME atpf;
    DWORD bitRate;
    const wchar_t* text;
  } cases[] = {
      {400000, 0, L"Video: MPEG4 Video (H264) 1920x1080 25fps"},
      {417083, 0, L"Video: MPEG4 Video (H264) 1920x1080 23.976fps"},
      {333667, 0, L"Video: MPEG4 Video (H264) 1920x1080 29.97fps"},
      {400000, 8000000, L"Video: MPEG4 Video (H264) 1920x1080 25fps 8000kbps"},
      {0, 5000000, L"Video: MPEG4 Video (H264) 1920x1080 5000kbps"},
      {0, 0, L"Video: MPEG4 Video (H264) 1920x1080"},
  };
  for (const auto& c : cases) {
    auto mt = MakeDescribedType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo,
                       Bytes(VideoInfo(1920, 1080, MAKEFOURCC('H', '2', '6', '4'), c.atpf, c.bitRate)));
    EXPECT_EQ(mt.ToText(), c.text);
  }
}

TEST(MediaTypeDescriptionToText, AspectRatioOnlyWhenItDiffersFromThePicture) {
  auto anamorphic =
      MakeDescribedType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo2, Bytes(VideoInfo2(1440, 1080, 16, 9)));
  // 1440x1080 is 4:3 by its pixels, so 16:9 is news and is shown; 1920x1080 already reduces to
  // 16:9 and the ratio is left out. The codec is missing because biCompression is zero and the
  // H264 subtype does not stand in for it.
  EXPECT_EQ(anamorphic.ToText(), L"Video: 1440x1080 (16:9)");
  auto square = MakeDescribedType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo2, Bytes(VideoInfo2(1920, 1080, 16, 9)));
  EXPECT_EQ(square.ToText(), L"Video: 1920x1080");
  // A bottom-up picture has a positive height like any other.
  auto topDown = MakeDescribedType(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, Bytes(VideoInfo(640, -480, 0, 0)));
  // The sign of the height only tells the row order, so -480 prints as 480.
  EXPECT_EQ(topDown.ToText(), L"Video: RGB32 640x480");
}

TEST(MediaTypeDescriptionToText, MpegFormatsWithoutACodeNameTheirFormat) {
  // biCompression stays zero here, so the name has to come from the format type. The picture is
  // 5:4 by its pixels, which is why 4:3 is printed.
  MPEG2VIDEOINFO m2{};
  m2.hdr = VideoInfo2(720, 576, 4, 3);
  auto mpeg2 = MakeDescribedType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, Bytes(m2));
  EXPECT_EQ(mpeg2.ToText(), L"Video: MPEG2 Video 720x576 (4:3)");

  // An MPEG-1 block whose header has no pel ratios takes the aspect ratio
  // from its sequence header: 352x288, pel code 12 (1.0950).
  MPEG1VIDEOINFO m1{};
  m1.hdr = VideoInfo(352, 288, 0, 400000);
  m1.cbSequenceHeader = 8;
  // The structure already declares one byte of bSequenceHeader, so seven more make room for the
  // eight that cbSequenceHeader announces.
  std::vector<BYTE> block = Bytes(m1, 7);
  const BYTE seq[8] = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x01, 0x20, 0xC3};
  std::memcpy(block.data() + offsetof(MPEG1VIDEOINFO, bSequenceHeader), seq, sizeof(seq));
  auto mpeg1 = MakeDescribedType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, FORMAT_MPEGVideo, block);
  // 352/288 divided by 1.0950 is about 1.116, which the text gives as the nearby ratio 107:96.
  EXPECT_EQ(mpeg1.ToText(), L"Video: MPEG1 Video 352x288 (107:96) 25fps");
}

TEST(MediaTypeDescriptionToText, SubtitlesTextAndKindAlone) {
  // The major type changes the wording for one and the same subtype: DVD_SUBPICTURE reads "DVD
  // Subpicture" under video and "DVD Subtitles" under the subtitle type. Without a format block,
  // video and audio show their kind alone even when the subtype is known.
  const struct {
    GUID major;
    GUID sub;
    const wchar_t* text;
  } cases[] = {
      {MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE, L"Subtitle: DVD Subpicture"},
      {kMediaTypeSubtitle, MEDIASUBTYPE_DVD_SUBPICTURE, L"Subtitle: DVD Subtitles"},
      {kMediaTypeSubtitle,
       {0x87C0B230, 0x03A8, 0x4FDF, {0x80, 0x10, 0xB2, 0x7A, 0x58, 0x48, 0x20, 0x0D}},
       L"Subtitle: UTF-8"},
      {kMediaTypeSubtitle,
       {0xC886D215, 0xF485, 0x40BB, {0x8D, 0xB6, 0xFA, 0xDB, 0xC6, 0x19, 0xA4, 0x5D}},
       L"Subtitle: WebVTT"},
      {kMediaTypeSubtitle, GUID_NULL, L"Subtitle"},
      {MEDIATYPE_Text, GUID_NULL, L"Text"},
      {MEDIATYPE_Video, MEDIASUBTYPE_YUY2, L"Video"},
      {MEDIATYPE_Audio, MEDIASUBTYPE_PCM, L"Audio"},
      {MEDIATYPE_Stream, MEDIASUBTYPE_Avi, L"Unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeDescribedType(c.major, c.sub, FORMAT_None, {}).ToText(), c.text);
}

TEST(MediaTypeDescriptionToText, Audio) {
  // The bit rate is the byte rate times 8, so 192000 gives 1536 kbps, and a zero rate is left out.
  // Tag 0x0092 overrides the PCM subtype, an unlisted tag is shown in hex, and tag 0 without a
  // subtype reduces the text to "Audio" although rate and channels are set. The Vorbis blocks are
  // written as raw little-endian bytes: 0x44, 0xAC is 44100.
  const struct {
    GUID sub;
    GUID format;
    std::vector<BYTE> block;
    const wchar_t* text;
  } cases[] = {
      {MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, Bytes(Wave(1, 2, 48000, 192000)), L"Audio: PCM 48000Hz stereo 1536kbps"},
      {MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, Bytes(Wave(0xFFFE, 6, 44100, 0)), L"Audio: PCM 44100Hz 6ch"},
      {MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, Bytes(Wave(0x0092, 1, 48000, 0)), L"Audio: S/PDIF 48000Hz mono"},
      {GUID_NULL, FORMAT_WaveFormatEx, Bytes(Wave(0x0055, 2, 44100, 16000)), L"Audio: MP3 44100Hz stereo 128kbps"},
      {GUID_NULL, FORMAT_WaveFormatEx, Bytes(Wave(0x1234, 2, 8000, 0)), L"Audio: 0x1234 8000Hz stereo"},
      {GUID_NULL, FORMAT_WaveFormatEx, Bytes(Wave(0, 2, 48000, 192000)), L"Audio"},
      {kSubtypeVorbis,
       kFormatTypeVorbis,
       {2, 0, 0, 0, 0x44, 0xAC, 0, 0, 0, 0, 0, 0, 0x00, 0xE2, 0x04, 0x00, 0, 0, 0, 0, 0, 0, 0, 0},
       L"Audio: Vorbis 44100Hz stereo 320kbps"},
      {kSubtypeVorbis,
       kFormatTypeVorbis2,
       {6, 0, 0, 0, 0x80, 0xBB, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       L"Audio: Vorbis 48000Hz 6ch"},
      // A wave block too short for its rate still names the codec.
      {MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, {0x01, 0x00, 0x02}, L"Audio: PCM"},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeDescribedType(MEDIATYPE_Audio, c.sub, c.format, c.block).ToText(), c.text);
}

TEST(MediaTypeDescriptionToText, ShortVideoBlocksAreReadOnlyWithinTheirLength) {
  VIDEOINFOHEADER vih = VideoInfo(1920, 1080, MAKEFOURCC('X', 'V', 'I', 'D'), 400000);
  std::vector<BYTE> block = Bytes(vih);
  // Each part appears once its bytes are present. The frame duration occupies bytes 40 to 47, so
  // 48 bytes give the frame rate; biCompression ends at byte 68 and adds the codec. Width and
  // height lie before that, yet the size is shown only with the complete 88-byte header, as the
  // 87-byte case proves.
  const struct {
    size_t length;
    const wchar_t* text;
  } cases[] = {
      {20, L"Video"},
      {48, L"Video: 25fps"},
      {68, L"Video: Xvid 25fps"},
      {87, L"Video: Xvid 25fps"},
      {88, L"Video: Xvid 1920x1080 25fps"},
  };
  for (const auto& c : cases) {
    auto mt =
        MakeDescribedType(MEDIATYPE_Video, FourCCGuid("XVID"), FORMAT_VideoInfo, {block.begin(), block.begin() + c.length});
    EXPECT_EQ(mt.ToText(), c.text) << c.length;
  }
}

TEST(MediaTypeDescriptionCodecNames, Video) {
  // FourCCs match in lower case too. Codes as small as 3 and 255 are not letters and print as
  // decimal numbers. With code 0 the RGB subtypes still supply a name, while YUY2 gives an empty
  // one.
  const struct {
    GUID sub;
    DWORD code;
    const wchar_t* name;
  } cases[] = {
      {GUID_NULL, MAKEFOURCC('x', 'v', 'i', 'd'), L"Xvid"},
      {GUID_NULL, MAKEFOURCC('W', 'M', 'V', '3'), L"Windows Media Video 9"},
      {GUID_NULL, MAKEFOURCC('a', 'v', 'c', '1'), L"MPEG4 Video (H264)"},
      {GUID_NULL, MAKEFOURCC('r', 'v', '4', '0'), L"RealVideo 4"},
      {GUID_NULL, MAKEFOURCC('h', 'e', 'v', 'c'), L"HEVC"},
      {FourCCGuid("vcrd"), MAKEFOURCC('d', 'r', 'a', 'c'), L"Dirac Video"},
      {GUID_NULL, 3, L"3"},
      {GUID_NULL, 255, L"255"},
      {MEDIASUBTYPE_RGB32, 0, L"RGB32"},
      {MEDIASUBTYPE_RGB24, 0, L"RGB24"},
      {MEDIASUBTYPE_RGB555, 0, L"RGB555"},
      {MEDIASUBTYPE_RGB565, 0, L"RGB565"},
      {MEDIASUBTYPE_YUY2, 0, L""},
  };
  for (const auto& c : cases) EXPECT_EQ(CMediaTypeDescription::GetVideoCodecName(c.sub, c.code), c.name) << c.name;
}

TEST(MediaTypeDescriptionCodecNames, Audio) {
  // Tag 0x0092 wins even over the AC3 subtype, whereas 0xFFFE leaves the name to the subtype. A
  // tag without a name falls back to four lowercase hex digits; 0x0001 is such a tag when no PCM
  // subtype comes with it.
  const struct {
    GUID sub;
    WORD tag;
    const wchar_t* name;
  } cases[] = {
      {MEDIASUBTYPE_DOLBY_AC3, 0x0092, L"S/PDIF"},
      {MEDIASUBTYPE_PCM, 0xFFFE, L"PCM"},
      {MEDIASUBTYPE_IEEE_FLOAT, 0, L"IEEE Float"},
      {{0x949F97FD, 0x56F6, 0x4527, {0xB4, 0xAE, 0xDD, 0xEB, 0x37, 0x5A, 0xB8, 0x0F}}, 0, L"LPCM"},
      {kSubtypeVorbisDeprecated, 0, L"Vorbis (deprecated)"},
      {FourCCGuid("MP4A"), 0x00FF, L"MPEG4 Audio"},
      {kSubtypeDolbyDigitalPlus, 0, L"DD+"},
      {FourCCGuid("raw "), 0, L"QT PCM"},
      {TagGuid(MAKEFOURCC('F', 'S', 0, 0)), 0, L"ADPCM"},
      {TagGuid(0x00FE), 0, L"AMR"},
      {FourCCGuid("sawb"), 0, L"AMR"},
      {TagGuid(0x704F), 0, L"Opus"},
      {GUID_NULL, 0x000B, L"WMA Voice"},
      {GUID_NULL, 0x0055, L"MP3"},
      {GUID_NULL, 0x01FF, L"AAC(LATM)"},
      {GUID_NULL, 0x4441, L"AAC"},
      {GUID_NULL, 0xF1AC, L"FLAC"},
      {GUID_NULL, 0xF522, L"PS2 ADPCM"},
      {GUID_NULL, 0x0001, L"0x0001"},
      {GUID_NULL, 0xABCD, L"0xabcd"},
  };
  for (const auto& c : cases) EXPECT_EQ(CMediaTypeDescription::GetAudioCodecName(c.sub, c.tag), c.name) << c.name;
}

TEST(MediaTypeDescriptionDump, HeaderLines) {
  auto mt = MakeDescribedType(MEDIATYPE_Text, GUID_NULL, FORMAT_None, {});
  // Set explicitly so that the expected lines don't depend on what the constructor puts in these
  // fields.
  mt.bFixedSizeSamples = TRUE;
  mt.lSampleSize = 1;
  // The first line is the ToText summary with a newline character of its own. An empty block
  // produces no "Extradata" line, and a blank line closes the dump.
  const std::vector<std::wstring> expected = {
      L"Text\n",
      L"AM_MEDIA_TYPE: ",
      L"majortype: MEDIATYPE_Text {73747874-0000-0010-8000-00AA00389B71}",
      L"subtype: GUID_NULL {00000000-0000-0000-0000-000000000000}",
      L"formattype: FORMAT_None {0F6417D6-C318-11D0-A43F-00A0C9223196}",
      L"bFixedSizeSamples: 1",
      L"bTemporalCompression: 0",
      L"lSampleSize: 1",
      L"cbFormat: 0",
      L"",
  };
  EXPECT_EQ(DumpOf(mt), expected);
  auto unlisted = MakeDescribedType(MEDIATYPE_Text, {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}}, FORMAT_None, {});
  // A GUID without a known name still prints in full, in upper case, with the first two bytes of
  // its last field set apart as 0102.
  EXPECT_TRUE(Contains(DumpOf(unlisted), L"subtype: Unknown GUID Name {12345678-9ABC-DEF0-0102-030405060708}"));
}

TEST(MediaTypeDescriptionDump, ExtraDataRows) {
  std::vector<BYTE> block(20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<BYTE>(0x2C + i);
  // Byte 1 becomes a control character, which must show as a dot, and byte 2 a code above 127,
  // which must show as the character é.
  block[1] = 0x07;
  block[2] = 0xE9;
  auto mt = MakeDescribedType(MEDIATYPE_Stream, GUID_NULL, FORMAT_None, block);
  const std::vector<std::wstring> dump = DumpOf(mt);
  // The heading, two rows for 20 bytes at 16 per row, and the closing blank line.
  const std::vector<std::wstring> tail(dump.end() - 4, dump.end());
  const std::vector<std::wstring> expected = {
      L"Extradata: 20",
      L"0000: 2c 07 e9 2f 30 31 32 33 34 35 36 37 38 39 3a 3b "
      L",.\u00e9/0123456789:;",
      L"0010: 3c 3d 3e 3f" + std::wstring(12 * 3 + 1, L' ') + L"<=>?",
      L"",
  };
  EXPECT_EQ(tail, expected);
}

TEST(MediaTypeDescriptionDump, ExtraDataStopsAfter1024Bytes) {
  auto mt = MakeDescribedType(MEDIATYPE_Stream, GUID_NULL, FORMAT_None, std::vector<BYTE>(2000, 0x41));
  const std::vector<std::wstring> dump = DumpOf(mt);
  const auto start = std::find(dump.begin(), dump.end(), L"Extradata: 2000");
  ASSERT_NE(start, dump.end());
  const std::vector<std::wstring> rows(start + 1, std::find(start, dump.end(), std::wstring()));
  // 1024 bytes at 16 per row make 64 rows, the last at offset 1008 or 0x3f0. The heading keeps the
  // true length of 2000.
  ASSERT_EQ(rows.size(), 64u);
  EXPECT_EQ(rows.back().substr(0, 5), L"03f0:");
  EXPECT_EQ(dump.back(), L"");
}

TEST(MediaTypeDescriptionDump, VideoInfo2WithColourInfo) {
  // Chroma 6, range 2, matrix 1, lighting 2, primaries 2, transfer 15.
  const DWORD flags = AMCONTROL_USED | AMCONTROL_COLORINFO_PRESENT | (6u << 8) | (2u << 12) | (1u << 15) | (2u << 18) |
                      (2u << 22) | (15u << 27);
  // The fields are packed from bit 8 upwards with widths of 4, 3, 3, 4, 5 and 5 bits. Together
  // with the two flag bits they add up to the 0x7888a681 expected below.
  VIDEOINFOHEADER2 vih = VideoInfo2(3840, 2160, 16, 9, flags);
  vih.rcSource = {0, 0, 3840, 2160};
  vih.AvgTimePerFrame = 400000;
  vih.bmiHeader.biCompression = MAKEFOURCC('H', 'E', 'V', 'C');
  const std::vector<std::wstring> dump = DumpOf(MakeDescribedType(MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo2, Bytes(vih)));
  EXPECT_TRUE(Contains(dump, L"rcSource: (0,0)-(3840,2160)"));
  EXPECT_TRUE(Contains(dump, L"AvgTimePerFrame: 400000 (25.000 fps)"));
  const std::vector<std::wstring> expected = {
      L"dwInterlaceFlags: 0x00000000",
      L"dwCopyProtectFlags: 0x00000000",
      L"dwPictAspectRatioX: 16",
      L"dwPictAspectRatioY: 9",
      L"dwControlFlags: 0x7888a681",
      L"- VideoChromaSubsampling: 6 (PAL DV)",
      L"- NominalRange          : 2 (16-235)",
      L"- VideoTransferMatrix   : 1 (BT.709)",
      L"- VideoLighting         : 2 (office)",
      L"- VideoPrimaries        : 2 (BT.709)",
      L"- VideoTransferFunction : 15 (SMPTE ST 2084 (PQ))",
      L"dwReserved2: 0x00000000",
  };
  EXPECT_EQ(Section(dump, L"VIDEOINFOHEADER2:"), expected);
  EXPECT_TRUE(Contains(dump, L"biCompression: HEVC"));
  // The structure accounts for the whole block, so not even an empty extra data heading may
  // appear.
  EXPECT_FALSE(Contains(dump, L"Extradata: 0"));
}

TEST(MediaTypeDescriptionDump, ExtendedFieldNamesOnlyWithinTheirRange) {
  // A value without a name prints as a bare number. The cases with high bits set prove that a
  // field is read at its full width: a chroma field cut to three bits would turn 13 into 5.
  // AMCONTROL_USED alone is enough to have the fields decoded.
  const struct {
    DWORD flags;
    const wchar_t* line;
  } cases[] = {
      {(13u << 8), L"- VideoChromaSubsampling: 13"},  // bit 11 set
      {(5u << 12), L"- NominalRange          : 5"},   // bit 14 set
      {(5u << 15), L"- VideoTransferMatrix   : 5"},   // not listed
      {(7u << 15), L"- VideoTransferMatrix   : 7 (YCgCo)"},
      {(5u << 18), L"- VideoLighting         : 5"},
      {(9u << 22), L"- VideoPrimaries        : 9 (BT.2020)"},
      {(16u << 27), L"- VideoTransferFunction : 16 (ARIB STD-B67 (HLG))"},
      {(17u << 27), L"- VideoTransferFunction : 17"},
      {0, L"- VideoLighting         : 0"},
  };
  for (const auto& c : cases) {
    VIDEOINFOHEADER2 vih = VideoInfo2(16, 16, 1, 1, c.flags | AMCONTROL_USED);
    EXPECT_TRUE(Contains(DumpOf(MakeDescribedType(MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo2, Bytes(vih))), c.line))
        << c.line;
  }
  // Without either flag bit the fields are not decoded.
  VIDEOINFOHEADER2 plain = VideoInfo2(16, 16, 1, 1, 7u << 15);
  const auto dump = DumpOf(MakeDescribedType(MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo2, Bytes(plain)));
  // Six lines remain of the twelve in a decoded section: interlace, copy protection, two aspect
  // values, the control flags and dwReserved2.
  EXPECT_EQ(Section(dump, L"VIDEOINFOHEADER2:").size(), 6u);
}

TEST(MediaTypeDescriptionDump, Mpeg1SequenceHeaderIsShownAsExtraData) {
  MPEG1VIDEOINFO m1{};
  m1.hdr = VideoInfo(352, 288, 0, 0);
  m1.dwStartTimeCode = 7;
  m1.cbSequenceHeader = 12;
  // Sized from the offset of bSequenceHeader and not from sizeof, which includes padding. The
  // block thus ends exactly with the 12 header bytes, and the extra data count equals
  // cbSequenceHeader.
  std::vector<BYTE> block(offsetof(MPEG1VIDEOINFO, bSequenceHeader) + 12, 0);
  std::memcpy(block.data(), &m1, offsetof(MPEG1VIDEOINFO, bSequenceHeader));
  const BYTE seq[12] = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x01, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
  std::memcpy(block.data() + offsetof(MPEG1VIDEOINFO, bSequenceHeader), seq, sizeof(seq));
  const auto dump = DumpOf(MakeDescribedType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, FORMAT_MPEGVideo, block));
  EXPECT_EQ(Section(dump, L"MPEG1VIDEOINFO:"),
            (std::vector<std::wstring>{L"dwStartTimeCode: 7", L"cbSequenceHeader: 12"}));
  EXPECT_TRUE(Contains(dump, L"Extradata: 12"));
  // Bytes below 32 show as dots, the others as the character of that code.
  EXPECT_TRUE(Contains(dump, L"0000: 00 00 01 b3 16 01 20 13 ff ff e0 18" + std::wstring(4 * 3 + 1, L' ') +
                                 L"...\u00b3.. .\u00ff\u00ff\u00e0."));
}

TEST(MediaTypeDescriptionDump, Mpeg2VideoInfo) {
  MPEG2VIDEOINFO m2{};
  m2.hdr = VideoInfo2(720, 576, 4, 3);
  m2.dwProfile = 4;
  m2.dwLevel = 8;
  m2.dwFlags = AMMPEG2_DoPanScan;
  // 132 bytes end right after dwFlags and leave out the first element of the sequence header
  // array. Passing the whole structure would leave bytes over although cbSequenceHeader is 0.
  const auto dump = DumpOf(MakeDescribedType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video,
                                    {reinterpret_cast<BYTE*>(&m2), reinterpret_cast<BYTE*>(&m2) + 132}));
  const std::vector<std::wstring> expected = {L"dwStartTimeCode: 0", L"cbSequenceHeader: 0", L"dwProfile: 0x00000004",
                                              L"dwLevel: 0x00000008", L"dwFlags: 0x00000001"};
  EXPECT_EQ(Section(dump, L"MPEG2VIDEOINFO:"), expected);
  EXPECT_TRUE(Contains(dump, L"biWidth: 720"));
  EXPECT_EQ(dump.back(), L"");
  EXPECT_FALSE(Contains(dump, L"Extradata: 4"));
}

TEST(MediaTypeDescriptionDump, WaveFormatExtensibleOnlyWithItsFullExtraBytes) {
  WAVEFORMATEXTENSIBLE wfex{};
  // 22 is the size of what WAVEFORMATEXTENSIBLE adds to the 18 bytes of WAVEFORMATEX: valid bits,
  // channel mask and SubFormat.
  wfex.Format = Wave(WAVE_FORMAT_EXTENSIBLE, 6, 48000, 576000, 16, 22);
  wfex.Samples.wValidBitsPerSample = 16;
  wfex.dwChannelMask = KSAUDIO_SPEAKER_5POINT1;
  wfex.SubFormat = MEDIASUBTYPE_PCM;
  const auto full = DumpOf(MakeDescribedType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, Bytes(wfex)));
  const std::vector<std::wstring> expected = {L"wValidBitsPerSample: 16", L"dwChannelMask: 0x0000003f",
                                              L"SubFormat: {00000001-0000-0010-8000-00AA00389B71}"};
  EXPECT_EQ(Section(full, L"WAVEFORMATEXTENSIBLE:"), expected);
  EXPECT_TRUE(Contains(full, L"cbSize: 22 (extra bytes)"));
  // Bytes shown as fields are not repeated as a hex dump.
  EXPECT_FALSE(Contains(full, L"Extradata: 22"));

  // Another extra-byte count: the bytes stay raw.
  wfex.Format.cbSize = 20;
  const auto other = DumpOf(MakeDescribedType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, Bytes(wfex)));
  EXPECT_TRUE(Section(other, L"WAVEFORMATEXTENSIBLE:").empty());
  // The count comes from the bytes left in the block, 22, and not from the cbSize of 20.
  EXPECT_TRUE(Contains(other, L"Extradata: 22"));

  // A count of 22 on a block that stops after the WAVEFORMATEX is not read.
  wfex.Format.cbSize = 22;
  std::vector<BYTE> cut = Bytes(wfex);
  cut.resize(sizeof(WAVEFORMATEX));
  const auto truncated = DumpOf(MakeDescribedType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, cut));
  EXPECT_TRUE(Section(truncated, L"WAVEFORMATEXTENSIBLE:").empty());
  EXPECT_EQ(truncated.back(), L"");
  // With 18 bytes in the block, cbSize is the last thing read, so its line directly precedes the
  // closing blank one.
  EXPECT_EQ(truncated[truncated.size() - 2], L"cbSize: 22 (extra bytes)");
}

TEST(MediaTypeDescriptionDump, DolbyAc3AndCodecIdWave) {
  DOLBYAC3WAVEFORMAT ac3{};
  // The byte rate of 56000 gives the 448 kbps in the summary. The cbSize of 5 matches the five
  // one-byte fields set next.
  ac3.wfx = Wave(WAVE_FORMAT_DVM, 6, 48000, 56000, 0, 5);
  ac3.bBigEndian = 1;
  ac3.bsid = 8;
  ac3.lfeon = 1;
  ac3.copyrightbit = 0;
  ac3.nAuxBitsCode = 3;
  const auto dump = DumpOf(MakeDescribedType(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, FORMAT_WaveFormatEx, Bytes(ac3)));
  const std::vector<std::wstring> expected = {L"bBigEndian: 1", L"bsid: 8", L"lfeon: 1", L"copyrightb: 0",
                                              L"nAuxBitsCode: 3"};
  EXPECT_EQ(Section(dump, L"DOLBYAC3WAVEFORMAT:"), expected);
  EXPECT_EQ(dump.front(), L"Audio: Dolby AC3 48000Hz 6ch 448kbps\n");

  // The codec id takes 4 bytes and the wave format the next 18, ending at 22, but the extra bytes
  // start at 24. The two bytes between them are padding, and "Extradata: 2" confirms that they are
  // not shown.
  std::vector<BYTE> zureda(24 + 2, 0);
  const DWORD codecId = 0x15002;
  std::memcpy(zureda.data(), &codecId, 4);
  const WAVEFORMATEX wfe = Wave(0x00FF, 2, 44100, 16000, 16, 2);
  std::memcpy(zureda.data() + 4, &wfe, sizeof(wfe));
  zureda[24] = 0x12;
  zureda[25] = 0x10;
  const auto z = DumpOf(MakeDescribedType(MEDIATYPE_Audio, GUID_NULL, kFormatTypeWaveWithCodecId, zureda));
  EXPECT_EQ(Section(z, L"WAVEFORMATEXZUREDA:"), (std::vector<std::wstring>{L"nCodecId: 0x15002"}));
  EXPECT_TRUE(Contains(z, L"wFormatTag: 0x00ff"));
  EXPECT_TRUE(Contains(z, L"Extradata: 2"));
}

TEST(MediaTypeDescriptionDump, VorbisLayouts) {
  // The channel count is a WORD at offset 0 and the rate starts at offset 4, so bytes 2 and 3 stay
  // unused.
  std::vector<BYTE> first(24, 0);
  const WORD channels = 2;
  const DWORD rate = 44100, minRate = 1000, avg = 128000, maxRate = 300000;
  const float quality = 0.5f;
  std::memcpy(first.data(), &channels, 2);
  std::memcpy(first.data() + 4, &rate, 4);
  std::memcpy(first.data() + 8, &minRate, 4);
  std::memcpy(first.data() + 12, &avg, 4);
  std::memcpy(first.data() + 16, &maxRate, 4);
  std::memcpy(first.data() + 20, &quality, 4);
  const std::vector<std::wstring> expected1 = {L"nChannels: 2",           L"nSamplesPerSec: 44100",
                                               L"nMinBitsPerSec: 1000",   L"nAvgBitsPerSec: 128000",
                                               L"nMaxBitsPerSec: 300000", L"fQuality: 0.500"};
  EXPECT_EQ(Section(DumpOf(MakeDescribedType(MEDIATYPE_Audio, kSubtypeVorbis, kFormatTypeVorbis, first)), L"VORBISFORMAT:"),
            expected1);

  // Six DWORDs, also 24 bytes long. Both layouts print under the same heading, so the format type
  // alone tells the reader which one it has; the last three numbers share a line as the header
  // sizes.
  const DWORD second[6] = {6, 48000, 16, 30, 3000, 4000};
  std::vector<BYTE> block(reinterpret_cast<const BYTE*>(second), reinterpret_cast<const BYTE*>(second) + 24);
  const std::vector<std::wstring> expected2 = {L"Channels: 6", L"SamplesPerSec: 48000", L"BitsPerSample: 16",
                                               L"HeaderSize: {30, 3000, 4000}"};
  EXPECT_EQ(Section(DumpOf(MakeDescribedType(MEDIATYPE_Audio, kSubtypeVorbis, kFormatTypeVorbis2, block)), L"VORBISFORMAT:"),
            expected2);
}

TEST(MediaTypeDescriptionDump, SubtitleInfo) {
  // 4 bytes of offset, 4 of language code and 256 UTF-16 units of track name make 520.
  std::vector<BYTE> block(520, 0);
  block[0] = 0x10;
  std::memcpy(block.data() + 4, "engX",
              4);  // no terminator: only three letters count
  const char16_t name[] = u"Comment\u00e9";
  // sizeof takes in the terminating zero, so the name ends inside its field.
  std::memcpy(block.data() + 8, name, sizeof(name));
  const auto dump = DumpOf(MakeDescribedType(kMediaTypeSubtitle, GUID_NULL, kFormatTypeSubtitleInfo, block));
  const std::vector<std::wstring> expected = {L"dwOffset: 16", L"IsoLang: eng", L"TrackName: Comment\u00e9"};
  EXPECT_EQ(Section(dump, L"SUBTITLEINFO:"), expected);

  // A name that fills its field without a terminator stops at the field's end.
  std::vector<BYTE> full(520 + 4, 0);
  for (size_t i = 8; i < 520; i += 2) full[i] = 'a';
  // Sits right behind the name field: a reader that looked for a terminator past byte 520 would
  // add a "b" to the 256 letters. These last four bytes must turn up as extra data instead.
  full[520] = 'b';
  const auto fullDump = DumpOf(MakeDescribedType(kMediaTypeSubtitle, GUID_NULL, kFormatTypeSubtitleInfo, full));
  EXPECT_TRUE(Contains(fullDump, L"TrackName: " + std::wstring(256, L'a')));
  EXPECT_TRUE(Contains(fullDump, L"Extradata: 4"));
}

TEST(MediaTypeDescriptionDump, BlocksShorterThanTheirFormatAreShownRaw) {
  // Most lengths are one byte short of the fixed part of their format, for example 87 of 88 or 519
  // of 520. The reader then has to drop the section altogether and show the whole block as raw
  // bytes, not a partly filled structure.
  const struct {
    GUID format;
    size_t length;
    const wchar_t* heading;
  } cases[] = {
      {FORMAT_VideoInfo, 87, L"VIDEOINFOHEADER:"}, {FORMAT_VideoInfo2, 100, L"VIDEOINFOHEADER2:"},
      {FORMAT_MPEGVideo, 95, L"MPEG1VIDEOINFO:"},  {FORMAT_MPEG2Video, 131, L"MPEG2VIDEOINFO:"},
      {FORMAT_WaveFormatEx, 17, L"WAVEFORMATEX:"}, {kFormatTypeWaveWithCodecId, 23, L"WAVEFORMATEXZUREDA:"},
      {kFormatTypeVorbis, 23, L"VORBISFORMAT:"},   {kFormatTypeSubtitleInfo, 519, L"SUBTITLEINFO:"},
  };
  for (const auto& c : cases) {
    auto mt = MakeDescribedType(MEDIATYPE_Video, GUID_NULL, c.format, std::vector<BYTE>(c.length, 0x55));
    const auto dump = DumpOf(mt);
    EXPECT_FALSE(Contains(dump, c.heading)) << c.length;
    EXPECT_TRUE(Contains(dump, L"Extradata: " + std::to_wstring(c.length))) << c.length;
  }
  // A length without a block reads nothing at all.
  CMediaTypeDescription lying = MakeDescribedType(MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo, {});
  // The length now claims a full VIDEOINFOHEADER while there is no buffer behind it, so a reader
  // that trusted cbFormat alone would follow a null pointer.
  lying.cbFormat = 88;
  const auto dump = DumpOf(lying);
  EXPECT_EQ(dump.front(), L"Video\n");
  EXPECT_TRUE(Contains(dump, L"cbFormat: 88"));
  EXPECT_EQ(dump.back(), L"");
  EXPECT_FALSE(Contains(dump, L"VIDEOINFOHEADER:"));
  // Brings the length back in line with the missing buffer before the object is destroyed.
  lying.cbFormat = 0;
}

}  // namespace
