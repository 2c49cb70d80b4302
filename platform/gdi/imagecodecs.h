// Image files for the layer: PNG (libpng), JPEG (libjpeg-turbo) and BMP read and
// written, SVG rendered through librsvg. GDI+ and LoadImageW build on these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qmv::platform::gdi {

enum class ImageFormat { Unknown, Png, Jpeg, Bmp, Ico, Gif, Svg };

// Decoded pixels: 32-bit 0xAARRGGBB, straight (not premultiplied) alpha, top-down.
struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  bool hasAlpha = false;  // the file carried an alpha channel
  int bitsPerPixel = 32;  // of the file (BMP: 1, 4, 8, 24 or 32)
  double dpiX = 96;
  double dpiY = 96;
};

// Images larger than this many pixels are refused before any allocation.
constexpr std::uint64_t kMaxImagePixels = 1ull << 28;

ImageFormat SniffImageFormat(const std::uint8_t* data, std::size_t size);
// False with an error word in `error` ("truncated", "too large", ...) on bad data.
bool DecodeImage(const std::uint8_t* data, std::size_t size, DecodedImage& image, std::string* error = nullptr);
bool DecodeImageFile(const std::string& path, DecodedImage& image, std::string* error = nullptr);
// An SVG document's own size in pixels at 96 DPI; false when it does not parse
// or has no size.
bool SvgDocumentSize(const std::uint8_t* data, std::size_t size, double& width, double& height);
// SVG rendered to width x height (0: the document's own size).
bool RenderSvg(const std::uint8_t* data, std::size_t size, int width, int height, DecodedImage& image);

// Encoders. `quality` is 0..100 for JPEG; PNG keeps alpha when the image has it;
// BMP is 32-bit with alpha, otherwise 24-bit.
bool EncodePng(const DecodedImage& image, std::vector<std::uint8_t>& out);
bool EncodeJpeg(const DecodedImage& image, int quality, std::vector<std::uint8_t>& out);
bool EncodeBmp(const DecodedImage& image, std::vector<std::uint8_t>& out);
bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace qmv::platform::gdi
