// Image state helpers: pixels to hue, lightness and saturation and back, greyed
// copies of images, the normal and disabled images of themed buttons, and the
// toolkit's PNG resources loaded as 32-bit images.
#pragma once

#include <cstdint>

#include "platform/base/types.h"
#include "platform/gdi/wingdi.h"

struct HslColor {
  double hue = 0;
  double lightness = 0;
  double saturation = 0;
};

// A pixel is 0xAARRGGBB (blue in the first byte, alpha in the fourth).
HslColor RgbToHsl(std::uint32_t pixel);
// Alpha 255.
std::uint32_t HslToRgb(const HslColor& color);

// A top-down device-independent bitmap of 24 or 32 bits per pixel that GDI
// can select and draw; 32-bit pixels are 0xAARRGGBB.
class ThemeImage {
 public:
  ThemeImage() = default;
  ~ThemeImage() { Destroy(); }
  ThemeImage(const ThemeImage&) = delete;
  ThemeImage& operator=(const ThemeImage&) = delete;

  bool Create(int width, int height, int bitsPerPixel);
  void Destroy();
  bool IsNull() const { return m_bitmap == nullptr; }
  HBITMAP Handle() const { return m_bitmap; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int Bpp() const { return m_bpp; }
  // 32-bit images only.
  std::uint32_t* Row(int y) const;
  // A copy of the other image's pixels (any depth) drawn into this one.
  bool DrawFrom(const ThemeImage& source);

 private:
  HBITMAP m_bitmap = nullptr;
  std::uint8_t* m_bits = nullptr;
  int m_width = 0;
  int m_height = 0;
  int m_bpp = 0;
  int m_stride = 0;
};

// A greyed, premultiplied copy: grey level L×255 of each pixel times factor×1.5
// (a black pixel becomes (e−1)×255 when that is brighter), rounded, capped at
// 255 and multiplied by alpha/255. False unless the source is 32-bit.
bool MakeGreyedImage(const ThemeImage& source, ThemeImage& destination, double factor);
// The normal or disabled image of a themed button: mode 0 greyed, mode 2
// greyed only when disabled, other modes a one-colour silhouette.
bool MakeButtonStateImage(const ThemeImage& source, ThemeImage& destination, bool disabled, int mode);
// The disabled look of a glyph strip: opaque, grey of its lightness at 75%.
bool CreateDisabledImage(const ThemeImage& source, ThemeImage& output);
// A "PNG" resource of the program (or of the module) as a 32-bit image with
// straight alpha.
bool LoadPngResource(UINT id, ThemeImage& image);
