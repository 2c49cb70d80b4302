/*
 * Blends neighbouring rows of a video plane to soften interlacing, and rebuilds the format block
 * of an uncompressed video type at its exact size. The two public functions are independent and
 * keep no state between calls. BlendDeinterlacePlane writes into memory the caller supplies,
 * whereas AdjustVideoFormatBlock looks the type up in kTemplates and replaces its block with a
 * newly allocated one.
 */
#include "common/VideoFrameHelpers.h"

#include <cstring>

#include "platform/com/objbase.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/uuids.h"

namespace {

BYTE RoundedUpAverage(BYTE a, BYTE b) { return static_cast<BYTE>((a + b + 1) >> 1); }

void AverageRows(BYTE* dst, const BYTE* a, const BYTE* b, DWORD width) {
  for (DWORD x = 0; x < width; ++x) dst[x] = RoundedUpAverage(a[x], b[x]);
}

DWORD RoundUp(DWORD value, DWORD multiple) { return (value + multiple - 1) / multiple * multiple; }

// One accepted pair of subtype and compression; the colour values count only when masks is set.
struct FormatTemplate {
  const GUID* subtype;
  DWORD compression;
  bool masks;
  DWORD red, green, blue;
};

// The first character lands in the lowest byte, so 'YUY2' is 0x32595559, the form biCompression
// holds.
constexpr DWORD FourCC(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<BYTE>(a)) | static_cast<DWORD>(static_cast<BYTE>(b)) << 8 |
         static_cast<DWORD>(static_cast<BYTE>(c)) << 16 | static_cast<DWORD>(static_cast<BYTE>(d)) << 24;
}

// Subtype and compression must both match, so the RGB subtypes appear twice, plain and with bit
// fields. No pair is repeated, so the order does not matter.
const FormatTemplate kTemplates[] = {
    {&MEDIASUBTYPE_VYUY, FourCC('V', 'Y', 'U', 'Y'), false, 0, 0, 0},
    {&MEDIASUBTYPE_YVYU, FourCC('Y', 'V', 'Y', 'U'), false, 0, 0, 0},
    {&MEDIASUBTYPE_UYVY, FourCC('U', 'Y', 'V', 'Y'), false, 0, 0, 0},
    {&MEDIASUBTYPE_YUY2, FourCC('Y', 'U', 'Y', '2'), false, 0, 0, 0},
    {&MEDIASUBTYPE_YV12, FourCC('Y', 'V', '1', '2'), false, 0, 0, 0},
    {&MEDIASUBTYPE_I420, FourCC('I', '4', '2', '0'), false, 0, 0, 0},
    {&MEDIASUBTYPE_IYUV, FourCC('I', 'Y', 'U', 'V'), false, 0, 0, 0},
    {&MEDIASUBTYPE_NV12, FourCC('N', 'V', '1', '2'), false, 0, 0, 0},
    {&MEDIASUBTYPE_RGB32, BI_RGB, false, 0, 0, 0},
    {&MEDIASUBTYPE_ARGB32, BI_RGB, false, 0, 0, 0},
    {&MEDIASUBTYPE_RGB32, BI_BITFIELDS, true, 0x00FF0000, 0x0000FF00, 0x000000FF},
    {&MEDIASUBTYPE_ARGB32, BI_BITFIELDS, true, 0x00FF0000, 0x0000FF00, 0x000000FF},
    {&MEDIASUBTYPE_RGB24, BI_RGB, false, 0, 0, 0},
    {&MEDIASUBTYPE_RGB24, BI_BITFIELDS, true, 0x00FF0000, 0x0000FF00, 0x000000FF},
    {&MEDIASUBTYPE_RGB565, BI_RGB, false, 0, 0, 0},
    {&MEDIASUBTYPE_RGB565, BI_BITFIELDS, true, 0xF800, 0x07E0, 0x001F},
    {&MEDIASUBTYPE_RGB555, BI_RGB, false, 0, 0, 0},
    {&MEDIASUBTYPE_RGB555, BI_BITFIELDS, true, 0x7C00, 0x03E0, 0x001F},
};

void PutLittleEndian(BYTE* at, DWORD value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}

}  // namespace

// Source and destination must not overlap: each middle row reads the source row above it, which an
// in-place blend would already have overwritten.
void BlendDeinterlacePlane(BYTE* dst, const BYTE* src, DWORD widthBytes, DWORD rows, LONG dstPitch, LONG srcPitch) {
  if (rows == 0) return;
  DWORD width = RoundUp(widthBytes, 4);
  if (rows == 1) {
    // No neighbour to blend with: a two-row blend would read past the plane.
    std::memcpy(dst, src, width);
    return;
  }
  // Casting y to a signed type first lets a negative pitch step backwards through memory instead
  // of wrapping.
  auto srcRow = [&](DWORD y) { return src + static_cast<ptrdiff_t>(y) * srcPitch; };
  auto dstRow = [&](DWORD y) { return dst + static_cast<ptrdiff_t>(y) * dstPitch; };

  AverageRows(dstRow(0), srcRow(0), srcRow(1), width);
  // With widthBytes 50 and a source pitch of 64, the edge rows cover 52 bytes and the middle rows
  // 64.
  DWORD middleWidth = srcPitch % 16 == 0 ? RoundUp(widthBytes, 16) : width;
  for (DWORD y = 1; y + 1 < rows; ++y) {
    const BYTE* above = srcRow(y - 1);
    const BYTE* centre = srcRow(y);
    const BYTE* below = srcRow(y + 1);
    BYTE* out = dstRow(y);
    // Bytes 10, 20 and 40 give (10 + 40 + 40 + 2) >> 2 = 23.
    for (DWORD x = 0; x < middleWidth; ++x) out[x] = static_cast<BYTE>((above[x] + 2 * centre[x] + below[x] + 2) >> 2);
  }
  AverageRows(dstRow(rows - 1), srcRow(rows - 2), srcRow(rows - 1), width);
}

void AdjustVideoFormatBlock(AM_MEDIA_TYPE* mediaType) {
  if (!mediaType || !mediaType->pbFormat) return;
  ULONG header;
  const BITMAPINFOHEADER* bitmap;
  if (mediaType->formattype == FORMAT_VideoInfo) {
    header = sizeof(VIDEOINFOHEADER);
    bitmap = &reinterpret_cast<const VIDEOINFOHEADER*>(mediaType->pbFormat)->bmiHeader;
  } else if (mediaType->formattype == FORMAT_VideoInfo2) {
    header = sizeof(VIDEOINFOHEADER2);
    bitmap = &reinterpret_cast<const VIDEOINFOHEADER2*>(mediaType->pbFormat)->bmiHeader;
  } else {
    return;
  }
  // The header is all we copy from: a shorter block has no header to copy.
  if (mediaType->cbFormat < header) return;

  const FormatTemplate* match = nullptr;
  for (const FormatTemplate& t : kTemplates) {
    if (mediaType->subtype == *t.subtype && bitmap->biCompression == t.compression) {
      match = &t;
      break;
    }
  }
  if (!match) return;

  // Whatever followed the header in the old block is dropped; bit-field formats get room for three
  // 4-byte masks.
  ULONG size = header + (match->masks ? 12 : 0);
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(size));
  if (!block) return;
  std::memcpy(block, mediaType->pbFormat, header);
  if (match->masks) {
    PutLittleEndian(block + header, match->red);
    PutLittleEndian(block + header + 4, match->green);
    PutLittleEndian(block + header + 8, match->blue);
  }
  // The old block is released only after its header has been copied, and a failed allocation
  // returns before this with the media type unchanged. The media type owns the new block.
  CoTaskMemFree(mediaType->pbFormat);
  mediaType->pbFormat = block;
  mediaType->cbFormat = size;
}
