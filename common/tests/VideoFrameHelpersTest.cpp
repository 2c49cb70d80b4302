/*
 * Checks two video frame helpers against results worked out in the tests: the vertical blend of a
 * plane and the resizing of a media type's format block. For the blend, a plain scalar formula
 * says what each written byte must be. The format block cases are rows of a table that one
 * parameterised test runs, comparing size, header and colour masks before and after the call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/VideoFrameHelpers.h"
#include "platform/com/objbase.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/uuids.h"

namespace {

struct Plane {
  DWORD width, rows;
  LONG pitch;
  std::vector<BYTE> bytes;
  // The 0xEE fill marks bytes not yet written, so padding that was left alone can be told from
  // padding that was overwritten.
  Plane(DWORD w, DWORD r, LONG p) : width(w), rows(r), pitch(p), bytes(static_cast<size_t>(p) * r, 0xEE) {}
  BYTE* Row(DWORD y) { return bytes.data() + static_cast<size_t>(y) * pitch; }
};

// The first and last row are averaged with their one neighbour; the rows between weigh above, own
// and below as 1-2-1. Rows 10, 20, 40 give (10+20+1)/2 = 15, (10+40+40+2)/4 = 23 and (20+40+1)/2 =
// 30. Needs at least two rows, as row 0 reads row 1.
BYTE Expected(const Plane& src, DWORD y, DWORD x) {
  auto at = [&](DWORD row) { return static_cast<int>(src.bytes[static_cast<size_t>(row) * src.pitch + x]); };
  if (y == 0) return static_cast<BYTE>((at(0) + at(1) + 1) / 2);
  if (y == src.rows - 1) return static_cast<BYTE>((at(y - 1) + at(y) + 1) / 2);
  return static_cast<BYTE>((at(y - 1) + 2 * at(y) + at(y + 1) + 2) / 4);
}

TEST(BlendDeinterlacePlane, BlendsEveryByteWithEitherPitchAlignment) {
  // Pitches of 32 take the 16-byte path, 36 the word path; a width of 22
  // leaves a last word and a last 16-byte block only partly inside the row.
  for (LONG pitch : {32, 36}) {
    SCOPED_TRACE(pitch);
    Plane src(22, 7, pitch), dst(22, 7, pitch);
    unsigned seed = 12345;
    // The padding is filled too, because blended bytes past the width of 22 are compared as well.
    for (BYTE& b : src.bytes) b = static_cast<BYTE>((seed = seed * 1103515245 + 12345) >> 16);
    BlendDeinterlacePlane(dst.bytes.data(), src.bytes.data(), 22, 7, pitch, pitch);
    // Rows are written in whole units: 22 bytes round up to 32 in 16-byte blocks and to 24 on the
    // word path. The first and last row end at 24 with either pitch.
    DWORD written = pitch % 16 == 0 ? 32 : 24;
    for (DWORD y = 0; y < 7; ++y) {
      DWORD rowWidth = (y == 0 || y == 6) ? 24 : written;
      for (DWORD x = 0; x < static_cast<DWORD>(pitch); ++x) {
        SCOPED_TRACE(testing::Message() << "row " << y << " byte " << x);
        EXPECT_EQ(x < rowWidth ? Expected(src, y, x) : 0xEE, dst.Row(y)[x]);
      }
    }
  }
}

TEST(BlendDeinterlacePlane, StripesBecomeGreyAndFlatStaysFlat) {
  Plane stripes(16, 6, 16), flat(16, 6, 20), out(16, 6, 20);
  for (DWORD y = 0; y < 6; ++y) std::memset(stripes.Row(y), y % 2 ? 255 : 0, 16);
  // The destination pitch, 20, comes before the source pitch, 16. Stripes give (0+255+1)/2 = 128
  // at the edges and (255+0+255+2)/4 or (0+510+0+2)/4 = 128 between.
  BlendDeinterlacePlane(out.bytes.data(), stripes.bytes.data(), 16, 6, 20, 16);
  for (DWORD y = 0; y < 6; ++y) {
    for (DWORD x = 0; x < 16; ++x) EXPECT_EQ(128, out.Row(y)[x]) << y << "," << x;
  }
  std::fill(flat.bytes.begin(), flat.bytes.end(), 77);
  // The output still holds 128 from the call before, so 77 proves a new write; rounding adds
  // nothing, as (4*77+2)/4 = 77.
  BlendDeinterlacePlane(out.bytes.data(), flat.bytes.data(), 16, 6, 20, 20);
  for (DWORD y = 0; y < 6; ++y) {
    for (DWORD x = 0; x < 16; ++x) EXPECT_EQ(77, out.Row(y)[x]);
  }
}

TEST(BlendDeinterlacePlane, OneRowIsCopiedWithoutReadingBeyondIt) {
  std::vector<BYTE> src{1, 2, 3, 4, 5, 6, 7, 8}, dst(8, 0);
  BlendDeinterlacePlane(dst.data(), src.data(), 8, 1, 8, 8);
  EXPECT_EQ(src, dst);
}

struct BlockCase {
  const char* what;
  const GUID* format;
  const GUID* subtype;
  DWORD compression;
  ULONG size;      // of the block given
  ULONG expected;  // of the block afterwards
  bool changed;
  DWORD masks[3];  // after the header, when the block grows to hold them
};

class AdjustVideoFormatBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(AdjustVideoFormatBlockTest, SizesTheBlockAndKeepsTheHeader) {
  const BlockCase& c = GetParam();
  AM_MEDIA_TYPE mt{};
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = *c.subtype;
  mt.formattype = *c.format;
  mt.cbFormat = c.size;
  // Taken from the COM allocator because a block that grows may be replaced; the pointer is read
  // from mt again after the call, and that one is freed.
  mt.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(c.size));
  for (ULONG i = 0; i < c.size; ++i) mt.pbFormat[i] = static_cast<BYTE>(i * 7 + 1);
  bool two = *c.format == FORMAT_VideoInfo2;
  ULONG header = two ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFOHEADER);
  if (c.size >= header) {
    BITMAPINFOHEADER* bmi = two ? &reinterpret_cast<VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader
                                : &reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    bmi->biCompression = c.compression;
  }
  std::vector<BYTE> before(mt.pbFormat, mt.pbFormat + c.size);

  AdjustVideoFormatBlock(&mt);

  // A wrong size ends the test here, since the comparisons below index into the block by the
  // expected one.
  ASSERT_EQ(c.expected, mt.cbFormat);
  std::vector<BYTE> after(mt.pbFormat, mt.pbFormat + mt.cbFormat);
  // A changed block keeps the header; an unchanged one keeps every byte.
  size_t kept = c.changed ? header : c.size;
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + kept, before.begin()));
  if (c.changed && c.expected == header + 12) {
    // Whatever masks the block held, the standard ones of the subtype follow.
    DWORD masks[3];
    std::memcpy(masks, mt.pbFormat + header, 12);
    EXPECT_EQ(c.masks[0], masks[0]);
    EXPECT_EQ(c.masks[1], masks[1]);
    EXPECT_EQ(c.masks[2], masks[2]);
  }
  CoTaskMemFree(mt.pbFormat);
}

const DWORD kYuy2 = 0x32595559;
const DWORD kVyuy = 0x59555956;

// The header takes 88 bytes for VideoInfo and 112 for VideoInfo2. Bit fields end with three DWORD
// masks after it, 88+12 = 100 or 112+12 = 124, whether the block grows from 88, stays at 100 or
// shrinks from 150. The other changed cases are cut to the bare header.
INSTANTIATE_TEST_SUITE_P(
    Blocks, AdjustVideoFormatBlockTest,
    ::testing::Values(
        BlockCase{"565 bit fields grow",
                  &FORMAT_VideoInfo,
                  &MEDIASUBTYPE_RGB565,
                  BI_BITFIELDS,
                  88,
                  100,
                  true,
                  {0xF800, 0x07E0, 0x001F}},
        BlockCase{"555 bit fields, VideoInfo2",
                  &FORMAT_VideoInfo2,
                  &MEDIASUBTYPE_RGB555,
                  BI_BITFIELDS,
                  112,
                  124,
                  true,
                  {0x7C00, 0x03E0, 0x001F}},
        BlockCase{"RGB32 bit fields over wrong masks",
                  &FORMAT_VideoInfo,
                  &MEDIASUBTYPE_RGB32,
                  BI_BITFIELDS,
                  100,
                  100,
                  true,
                  {0x00FF0000, 0x0000FF00, 0x000000FF}},
        BlockCase{"ARGB32 bit fields",
                  &FORMAT_VideoInfo2,
                  &MEDIASUBTYPE_ARGB32,
                  BI_BITFIELDS,
                  150,
                  124,
                  true,
                  {0x00FF0000, 0x0000FF00, 0x000000FF}},
        BlockCase{"palette dropped", &FORMAT_VideoInfo, &MEDIASUBTYPE_RGB32, BI_RGB, 1064, 88, true, {}},
        BlockCase{"YUY2 trailing data dropped", &FORMAT_VideoInfo2, &MEDIASUBTYPE_YUY2, kYuy2, 200, 112, true, {}},
        BlockCase{"VYUY", &FORMAT_VideoInfo, &MEDIASUBTYPE_VYUY, kVyuy, 96, 88, true, {}},
        BlockCase{"FOURCC that does not match", &FORMAT_VideoInfo, &MEDIASUBTYPE_YUY2, kVyuy, 96, 96, false, {}},
        BlockCase{"compressed subtype", &FORMAT_VideoInfo, &MEDIASUBTYPE_AYUV, 0, 96, 96, false, {}},
        BlockCase{"other format type", &FORMAT_WaveFormatEx, &MEDIASUBTYPE_RGB32, BI_RGB, 96, 96, false, {}},
        BlockCase{"shorter than its header", &FORMAT_VideoInfo2, &MEDIASUBTYPE_RGB24, BI_RGB, 100, 100, false, {}},
        BlockCase{"empty block", &FORMAT_VideoInfo, &MEDIASUBTYPE_RGB24, BI_RGB, 0, 0, false, {}}));

}  // namespace
