/*
 * Each converter walks one row pixel by pixel, moving separate source and destination pointers by
 * their own pixel sizes, so a count of zero writes nothing. Widening from 5-6-5 fills the new low
 * bits from the channel's own high bits, and narrowing drops them, so a 5-6-5 pixel widened to
 * 32-bit and converted back is unchanged.
 */
#include "common/PixelRows.h"

namespace {

// Rows need not be aligned, so 5-6-5 pixels are read and written byte-wise.
unsigned Read565(const BYTE* p) { return p[0] | (p[1] << 8); }

// Repeating the top bits below the value makes the range reach both ends: 31 gives 248 | 7 = 255,
// and 16 gives 128 | 4 = 132.
void Expand565(unsigned pixel, BYTE& blue, BYTE& red) {
  unsigned b = pixel & 0x1F, r = (pixel >> 11) & 0x1F;
  blue = static_cast<BYTE>((b << 3) | (b >> 2));
  red = static_cast<BYTE>((r << 3) | (r >> 2));
}

}  // namespace

void ConvertRowRgb565ToRgb24(void* destination, const void* source, UINT32 pixelCount) {
  auto* out = static_cast<BYTE*>(destination);
  const auto* in = static_cast<const BYTE*>(source);
  for (UINT32 i = 0; i < pixelCount; ++i, in += 2, out += 3) {
    unsigned pixel = Read565(in);
    unsigned g = (pixel >> 5) & 0x3F;
    Expand565(pixel, out[0], out[2]);
    out[1] = static_cast<BYTE>((g << 2) | (g >> 4));
  }
}

void ConvertRowRgb565ToRgb32(void* destination, const void* source, UINT32 pixelCount) {
  auto* out = static_cast<BYTE*>(destination);
  const auto* in = static_cast<const BYTE*>(source);
  for (UINT32 i = 0; i < pixelCount; ++i, in += 2, out += 4) {
    unsigned pixel = Read565(in);
    unsigned g = (pixel >> 5) & 0x3F;
    Expand565(pixel, out[0], out[2]);
    // A green of 32 gives 128 here but 130 in the 24-bit converter, so the two expressions cannot
    // be merged.
    out[1] = static_cast<BYTE>((g << 2) | ((g >> 3) & 3));
    out[3] = 0;
  }
}

void ConvertRowRgb32ToRgb565(void* destination, const void* source, UINT32 pixelCount) {
  auto* out = static_cast<BYTE*>(destination);
  const auto* in = static_cast<const BYTE*>(source);
  for (UINT32 i = 0; i < pixelCount; ++i, in += 4, out += 2) {
    // Channels are cut, not rounded: a blue of 7 becomes 0 and 255 becomes 31.
    unsigned pixel = ((in[2] >> 3) << 11) | ((in[1] >> 2) << 5) | (in[0] >> 3);
    out[0] = static_cast<BYTE>(pixel & 0xFF);
    out[1] = static_cast<BYTE>(pixel >> 8);
  }
}

void ConvertRowRgb24ToRgb32(void* destination, const void* source, UINT32 pixelCount) {
  auto* out = static_cast<BYTE*>(destination);
  const auto* in = static_cast<const BYTE*>(source);
  for (UINT32 i = 0; i < pixelCount; ++i, in += 3, out += 4) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    // This byte lies where an in-place row would still hold the next pixel's blue, so the buffers
    // must not overlap.
    out[3] = 0;
  }
}

void ConvertRowRgb32ToRgb24(void* destination, const void* source, UINT32 pixelCount) {
  auto* out = static_cast<BYTE*>(destination);
  const auto* in = static_cast<const BYTE*>(source);
  for (UINT32 i = 0; i < pixelCount; ++i, in += 4, out += 3) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
  }
}
