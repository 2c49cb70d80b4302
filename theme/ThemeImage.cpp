/*
 * Builds the state variants of bitmaps by working on raw pixels. ThemeImage owns a GDI bitmap
 * section, and the helpers read and write its memory directly through Row. A variant is made by
 * creating the destination at the source's size, letting DrawFrom copy the pixels in, and then
 * recolouring them in place. Greying goes through RgbToHsl and HslToRgb with the saturation
 * dropped. LoadPngResource fills an image from decoded resource data instead.
 */
#include "theme/ThemeImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gdi/imagecodecs.h"
#include "platform/mfc/afxwin.h"
#include "platform/modules/libloaderapi.h"
#include "platform/resources/resourceapi.h"
#include "theme/ThemeColors.h"

namespace {

constexpr std::uint32_t kAlpha = 0xFF000000u;

// The channels are shifted in without masking, so callers must keep them in 0..255; a larger value
// would spill into the channel above it.
std::uint32_t Pack(int a, int r, int g, int b) {
  return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(r) << 16) |
         (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
}

// One colour channel at position t on the hue circle, where p is the lowest and q the highest
// level. Callers pass the hue shifted by a third either way, so a single wrap by 1 is enough to
// bring t back into 0..1.
double HueChannel(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 1.0 / 2) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

// The grey of the pixel's lightness, 0..255, truncated.
int GreyOf(std::uint32_t pixel) {
  // Pure red has lightness 0.5, so its grey is 127.5 cut to 127. Alpha plays no part.
  HslColor hsl = RgbToHsl(pixel);
  hsl.saturation = 0;
  return static_cast<int>(HslToRgb(hsl) & 0xFF);
}

}  // namespace

HslColor RgbToHsl(std::uint32_t pixel) {
  const double r = ((pixel >> 16) & 0xFF) / 255.0;
  const double g = ((pixel >> 8) & 0xFF) / 255.0;
  const double b = (pixel & 0xFF) / 255.0;
  const double high = std::max({r, g, b});
  const double low = std::min({r, g, b});
  HslColor out;
  out.lightness = (high + low) / 2;
  // Greys leave here with hue and saturation 0, which also keeps the divisions below from dividing
  // by zero.
  if (high == low) return out;
  const double range = high - low;
  out.saturation = out.lightness < 0.5 ? range / (high + low) : range / (2 - high - low);
  double hue;
  if (high == r)
    hue = (g - b) / range;
  else if (high == g)
    hue = (b - r) / range + 2;
  else
    hue = (r - g) / range + 4;
  hue /= 6;
  // When red is highest and blue exceeds green the hue comes out negative: magenta gives -1/6,
  // which becomes 5/6.
  if (hue < 0) hue += 1;
  out.hue = hue;
  return out;
}

std::uint32_t HslToRgb(const HslColor& color) {
  if (color.saturation == 0) {
    const int level = static_cast<int>(color.lightness * 255);
    return Pack(255, level, level, level);
  }
  const double q = color.lightness < 0.5 ? color.lightness * (1 + color.saturation)
                                         : color.lightness + color.saturation - color.lightness * color.saturation;
  const double p = 2 * color.lightness - q;
  const int r = static_cast<int>(HueChannel(p, q, color.hue + 1.0 / 3) * 255);
  const int g = static_cast<int>(HueChannel(p, q, color.hue) * 255);
  const int b = static_cast<int>(HueChannel(p, q, color.hue - 1.0 / 3) * 255);
  return Pack(255, r, g, b);
}

bool ThemeImage::Create(int width, int height, int bitsPerPixel) {
  // The old bitmap goes first, so a failed call leaves the image empty rather than with its former
  // content.
  Destroy();
  if (width <= 0 || height <= 0 || (bitsPerPixel != 24 && bitsPerPixel != 32)) return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height makes the bitmap top-down, so row 0 in memory is the top row and Row can
  // count from the start of the bits.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(bitsPerPixel);
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!m_bitmap) return false;
  m_bits = static_cast<std::uint8_t*>(bits);
  m_width = width;
  m_height = height;
  m_bpp = bitsPerPixel;
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits need 15 bytes and take 16.
  m_stride = ((width * bitsPerPixel + 31) / 32) * 4;
  std::memset(m_bits, 0, static_cast<size_t>(m_stride) * height);
  return true;
}

void ThemeImage::Destroy() {
  // The pixel memory belongs to the bitmap section and goes with it, so pointers obtained from Row
  // are dead after this.
  if (m_bitmap) DeleteObject(m_bitmap);
  m_bitmap = nullptr;
  m_bits = nullptr;
  m_width = m_height = m_bpp = m_stride = 0;
}

std::uint32_t* ThemeImage::Row(int y) const {
  return reinterpret_cast<std::uint32_t*>(m_bits + static_cast<size_t>(m_stride) * y);
}

bool ThemeImage::DrawFrom(const ThemeImage& source) {
  if (IsNull() || source.IsNull()) return false;
  // Only the overlapping top-left part is copied, without scaling.
  const int width = std::min(m_width, source.m_width), height = std::min(m_height, source.m_height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* from = source.m_bits + static_cast<size_t>(source.m_stride) * y;
    std::uint8_t* to = m_bits + static_cast<size_t>(m_stride) * y;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* s = from + x * (source.m_bpp / 8);
      std::uint8_t* d = to + x * (m_bpp / 8);
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      // A copy from a picture without alpha is opaque.
      if (m_bpp == 32) d[3] = source.m_bpp == 32 ? s[3] : 0xFF;
    }
  }
  return true;
}

bool MakeGreyedImage(const ThemeImage& source, ThemeImage& destination, double factor) {
  if (source.IsNull() || source.Bpp() != 32) return false;
  // The source must not be the destination itself, because Create wipes the destination before the
  // pixels are copied.
  if (!destination.Create(source.Width(), source.Height(), 32) || !destination.DrawFrom(source)) return false;
  const double e = factor * 1.5;
  for (int y = 0; y < destination.Height(); ++y) {
    std::uint32_t* row = destination.Row(y);
    for (int x = 0; x < destination.Width(); ++x) {
      const int alpha = static_cast<int>(row[x] >> 24);
      const int grey = GreyOf(row[x]);
      // With factor 1.0, e is 1.5: black becomes 127.5, rounded to 128, since multiplying 0 would
      // leave it black. With factor 0.5, e is 0.75, so black stays 0 and grey 200 becomes 150.
      const double level = grey == 0 && e > 1 ? (e - 1) * 255 : grey * e;
      const int rounded = std::min(255, static_cast<int>(std::lround(level)));
      // Premultiplies the grey: 128 at alpha 128 is stored as 64.
      const int value = rounded * alpha / 255;
      row[x] = Pack(alpha, value, value, value);
    }
  }
  return true;
}

bool MakeButtonStateImage(const ThemeImage& source, ThemeImage& destination, bool disabled, int mode) {
  if (mode == 0) return MakeGreyedImage(source, destination, 1.0);
  if (mode == 2) {
    if (disabled) return MakeGreyedImage(source, destination, 0.5);
    return destination.Create(source.Width(), source.Height(), source.Bpp()) && destination.DrawFrom(source);
  }
  if (source.IsNull()) return false;
  if (!destination.Create(source.Width(), source.Height(), 32) || !destination.DrawFrom(source)) return false;
  const COLORREF colour = disabled ? ThemeColors.DisabledGlyph : ThemeColors.MenuBarInactiveText;
  // Alpha is packed as 0 so that each pixel's own alpha can be combined with this colour. Fully
  // transparent pixels are skipped, and a 24-bit source, opaque after DrawFrom, turns into a solid
  // rectangle.
  const std::uint32_t rgb = Pack(0, GetRValue(colour), GetGValue(colour), GetBValue(colour));
  for (int y = 0; y < destination.Height(); ++y) {
    std::uint32_t* row = destination.Row(y);
    for (int x = 0; x < destination.Width(); ++x)
      if (row[x] & kAlpha) row[x] = (row[x] & kAlpha) | rgb;
  }
  return true;
}

bool CreateDisabledImage(const ThemeImage& source, ThemeImage& output) {
  ThemeImage copy;
  if (source.IsNull() || !copy.Create(source.Width(), source.Height(), 32) || !copy.DrawFrom(source)) return false;
  for (int y = 0; y < copy.Height(); ++y) {
    std::uint32_t* row = copy.Row(y);
    // Forcing alpha to 255 here means the multiplication by alpha further down leaves the grey
    // unchanged.
    for (int x = 0; x < copy.Width(); ++x) row[x] |= kAlpha;
  }
  if (!output.Create(copy.Width(), copy.Height(), 32) || !output.DrawFrom(copy)) return false;
  for (int y = 0; y < output.Height(); ++y) {
    std::uint32_t* row = output.Row(y);
    for (int x = 0; x < output.Width(); ++x) {
      const int alpha = static_cast<int>(row[x] >> 24);
      const int grey = std::min(255, static_cast<int>(std::lround(GreyOf(row[x]) * 0.75)));
      const int value = grey * alpha / 255;
      row[x] = Pack(alpha, value, value, value);
    }
  }
  return true;
}

bool LoadPngResource(UINT id, ThemeImage& image) {
  // The resource module is searched first and the program second. Only a missing resource moves
  // the search on; one that is found but can't be decoded ends it with false.
  HMODULE modules[] = {AfxGetResourceHandle(), GetModuleHandleW(nullptr)};
  for (HMODULE module : modules) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG");
    if (!found) continue;
    HGLOBAL data = LoadResource(module, found);
    const auto* bytes = static_cast<const std::uint8_t*>(LockResource(data));
    const DWORD size = SizeofResource(module, found);
    qmv::platform::gdi::DecodedImage decoded;
    if (!bytes || !qmv::platform::gdi::DecodeImage(bytes, size, decoded)) return false;
    if (!image.Create(decoded.width, decoded.height, 32)) return false;
    for (int y = 0; y < decoded.height; ++y)
      std::memcpy(image.Row(y), decoded.pixels.data() + static_cast<size_t>(y) * decoded.width,
                  static_cast<size_t>(decoded.width) * sizeof(std::uint32_t));
    return true;
  }
  return false;
}
