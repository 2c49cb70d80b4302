// Sizes and field offsets that files, registry blobs and other processes rely
// on: a format block written here must read back on Windows and the reverse.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dshow/dshow.h"
#include "platform/dshow/mpeg2data.h"
#include "platform/dshow/streamconfig.h"

namespace {

// One row of the layout table; actual holds a sizeof or offsetof result in bytes, and expected the
// fixed number it must equal.
struct LayoutCase {
  const char* name;
  size_t actual;
  size_t expected;
};

TEST(DshowLayout, StructuresHaveDocumentedSizesAndOffsets) {
  const LayoutCase cases[] = {
      {"WAVEFORMATEX", sizeof(WAVEFORMATEX), 18},
      {"WAVEFORMATEXTENSIBLE", sizeof(WAVEFORMATEXTENSIBLE), 40},
      {"WAVEFORMATEXTENSIBLE.dwChannelMask", offsetof(WAVEFORMATEXTENSIBLE, dwChannelMask), 20},
      {"WAVEFORMATEXTENSIBLE.SubFormat", offsetof(WAVEFORMATEXTENSIBLE, SubFormat), 24},
      {"WAVEFORMATEX.cbSize", offsetof(WAVEFORMATEX, cbSize), 16},
      {"DOLBYAC3WAVEFORMAT", sizeof(DOLBYAC3WAVEFORMAT), 23},
      {"BITMAPINFOHEADER", sizeof(BITMAPINFOHEADER), 40},
      {"VIDEOINFOHEADER", sizeof(VIDEOINFOHEADER), 88},
      {"VIDEOINFOHEADER.bmiHeader", offsetof(VIDEOINFOHEADER, bmiHeader), 48},
      {"VIDEOINFOHEADER2", sizeof(VIDEOINFOHEADER2), 112},
      {"VIDEOINFOHEADER2.dwPictAspectRatioX", offsetof(VIDEOINFOHEADER2, dwPictAspectRatioX), 56},
      {"VIDEOINFOHEADER2.dwControlFlags", offsetof(VIDEOINFOHEADER2, dwControlFlags), 64},
      {"VIDEOINFOHEADER2.bmiHeader", offsetof(VIDEOINFOHEADER2, bmiHeader), 72},
      {"MPEG1VIDEOINFO.dwStartTimeCode", offsetof(MPEG1VIDEOINFO, dwStartTimeCode), 88},
      {"MPEG1VIDEOINFO.bSequenceHeader", offsetof(MPEG1VIDEOINFO, bSequenceHeader), 96},
      {"MPEG2VIDEOINFO.dwStartTimeCode", offsetof(MPEG2VIDEOINFO, dwStartTimeCode), 112},
      {"MPEG2VIDEOINFO.dwSequenceHeader", offsetof(MPEG2VIDEOINFO, dwSequenceHeader), 132},
      {"AM_MEDIA_TYPE", sizeof(AM_MEDIA_TYPE), 88},
      {"AM_MEDIA_TYPE.lSampleSize", offsetof(AM_MEDIA_TYPE, lSampleSize), 40},
      {"AM_MEDIA_TYPE.cbFormat", offsetof(AM_MEDIA_TYPE, cbFormat), 72},
      {"ALLOCATOR_PROPERTIES", sizeof(ALLOCATOR_PROPERTIES), 16},
      {"AM_SAMPLE2_PROPERTIES", sizeof(AM_SAMPLE2_PROPERTIES), 64},
      {"AM_SAMPLE2_PROPERTIES.cbBuffer", offsetof(AM_SAMPLE2_PROPERTIES, cbBuffer), 56},
      {"REGPINTYPES", sizeof(REGPINTYPES), 16},
      {"REGFILTERPINS", sizeof(REGFILTERPINS), 56},
      {"REGFILTERPINS.nMediaTypes", offsetof(REGFILTERPINS, nMediaTypes), 40},
      {"REGPINMEDIUM", sizeof(REGPINMEDIUM), 24},
      {"REGFILTERPINS2", sizeof(REGFILTERPINS2), 48},
      {"REGFILTERPINS2.nMediums", offsetof(REGFILTERPINS2, nMediums), 24},
      {"REGFILTER2", sizeof(REGFILTER2), 24},
      {"Quality", sizeof(Quality), 24},
      {"DVD_HMSF_TIMECODE", sizeof(DVD_HMSF_TIMECODE), 4},
      {"MPEG2_FILTER", sizeof(MPEG2_FILTER), MPEG2_FILTER_VERSION_1_SIZE},
      {"MPEG2_FILTER.fSpecifySectionNumber", offsetof(MPEG2_FILTER, fSpecifySectionNumber), 50},
      {"MPEG2_FILTER.SectionNumber", offsetof(MPEG2_FILTER, SectionNumber), 54},
      {"MPEG2_FILTER.Dsmcc", offsetof(MPEG2_FILTER, Dsmcc), 67},
      {"DSMCC_FILTER_OPTIONS", sizeof(DSMCC_FILTER_OPTIONS), 45},
      {"MPEG2_FILTER.Atsc", offsetof(MPEG2_FILTER, Atsc), 116},
      {"VIDEO_STREAM_CONFIG_CAPS", sizeof(VIDEO_STREAM_CONFIG_CAPS), 128},
      {"VIDEO_STREAM_CONFIG_CAPS.MinOutputSize", offsetof(VIDEO_STREAM_CONFIG_CAPS, MinOutputSize), 60},
      {"VIDEO_STREAM_CONFIG_CAPS.MinFrameInterval", offsetof(VIDEO_STREAM_CONFIG_CAPS, MinFrameInterval), 104},
      {"AUDIO_STREAM_CONFIG_CAPS", sizeof(AUDIO_STREAM_CONFIG_CAPS), 52},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// Reads a header from raw bytes and checks each field by value, which catches swapped or mistyped
// fields that a size check alone would miss. Multi-byte values are little-endian: 0x80, 0xBB, 0, 0
// reads as 0x0000BB80, or 48000.
TEST(DshowLayout, PackedWaveFormatReadsFromFileBytes) {
  // The 40 bytes of a 6-channel 24-in-32 extensible header as a WAV file holds them.
  const BYTE bytes[40] = {0xFE, 0xFF, 6, 0, 0x80, 0xBB, 0, 0, 0x00, 0x65, 0x04, 0, 24, 0, 32, 0, 22, 0, 24, 0,
                          0x3F, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  WAVEFORMATEXTENSIBLE wfx;
  // Copying avoids casting a byte array to a struct pointer, with its alignment and aliasing
  // problems. The length comes from the array, so the struct must be exactly 40 bytes, as the
  // layout table expects.
  std::memcpy(&wfx, bytes, sizeof(bytes));
  EXPECT_EQ(wfx.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(wfx.Format.nChannels, 6);
  EXPECT_EQ(wfx.Format.nSamplesPerSec, 48000u);
  EXPECT_EQ(wfx.Format.nAvgBytesPerSec, 288000u);
  // One frame is 6 channels times 4 container bytes, which gives 24. The container is 32 bits
  // wide, while the valid bits checked below are 24.
  EXPECT_EQ(wfx.Format.nBlockAlign, 24);
  EXPECT_EQ(wfx.Format.wBitsPerSample, 32);
  // cbSize counts only the bytes after the 18-byte WAVEFORMATEX, so 40 - 18 = 22.
  EXPECT_EQ(wfx.Format.cbSize, 22);
  EXPECT_EQ(wfx.Samples.wValidBitsPerSample, 24);
  EXPECT_EQ(wfx.dwChannelMask, static_cast<DWORD>(KSAUDIO_SPEAKER_5POINT1));
  EXPECT_TRUE(IsEqualGUID(wfx.SubFormat, KSDATAFORMAT_SUBTYPE_PCM));
}

// The sequence header is a variable-length tail, so its size must be counted from the offset of
// the array and not from sizeof, which already includes the placeholder element and any padding.
TEST(DshowLayout, SequenceHeaderSizeMacrosCountTheTrailingBytes) {
  MPEG2VIDEOINFO m2{};
  m2.cbSequenceHeader = 10;
  // The array starts at offset 132, and 132 + 10 = 142.
  EXPECT_EQ(SIZE_MPEG2VIDEOINFO(&m2), 142u);
  MPEG1VIDEOINFO m1{};
  m1.cbSequenceHeader = 12;
  // Here the array starts at offset 96, and 96 + 12 = 108.
  EXPECT_EQ(SIZE_MPEG1VIDEOINFO(&m1), 108u);
}

// Rows are rounded up to a multiple of 32 bits, and the image size is the row size times the
// absolute height.
TEST(DshowLayout, DibSizeMacrosPadRowsToFourBytes) {
  struct Case {
    LONG width, height;
    WORD bits;
    DWORD rowBytes;
    LONG size;
  };
  // Three pixels of 24 bits take 72 bits, rounded up to 96, so 12 bytes a row and 24 for two rows.
  // The height of -4 marks a top-down image and must still give a positive size: 5 bytes pad to 8,
  // times 4 rows is 32. The 640-pixel row is already aligned and gains nothing.
  const Case cases[] = {{1, 1, 24, 4, 4}, {3, 2, 24, 12, 24}, {5, -4, 8, 8, 32}, {640, 480, 32, 2560, 1228800}};
  for (const auto& c : cases) {
    // Zero filling leaves the other header fields at 0; the expected numbers come from width,
    // height and bit count alone.
    BITMAPINFOHEADER bih{};
    bih.biWidth = c.width;
    bih.biHeight = c.height;
    bih.biBitCount = c.bits;
    EXPECT_EQ(DIBWIDTHBYTES(bih), c.rowBytes) << c.width << "x" << c.height;
    EXPECT_EQ(static_cast<LONG>(DIBSIZE(bih)), c.size) << c.width << "x" << c.height;
  }
}

}  // namespace
