// Frame images as files: a packed DIB (a 40-byte header and its rows)
// converted to top-down 24-bit rows and written as BMP, JPEG or PNG. A file
// is written under a temporary name beside its destination and renamed onto
// it only when complete, so a failed save never leaves half an image behind
// and never spoils the file it was to replace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mainwindow {

struct Rgb24Image {
  int width = 0;
  int height = 0;
  int stride = 0;               // (width x 3 + 3) / 4 x 4
  std::vector<uint8_t> pixels;  // top-down rows of blue, green, red
};

// 16 (5-6-5), 24 and 32 bits per pixel, bottom-up or top-down. False for any
// other depth, a compressed DIB, or a buffer too small for its header's rows.
bool DibToTopDownRgb24(const uint8_t* dib, size_t size, Rgb24Image& out);

// The MIME type of the encoder a path's extension selects: ".jpg" JPEG,
// ".bmp" BMP, anything else PNG (case does not matter).
const wchar_t* ImageMimeTypeForPath(const std::wstring& path);

// Writes the DIB as an image file (JPEG at `jpegQuality` percent). False when
// the DIB cannot be converted or the file cannot be written; the destination
// is then as it was.
bool SaveDibAsImage(const std::wstring& path, const uint8_t* dib, size_t size, int jpegQuality);

// `path` when nothing has that name, else the first free "name (2).ext",
// "name (3).ext", ...; `exists` tells whether a name is taken.
std::wstring UniqueFilePath(const std::wstring& path, bool (*exists)(const std::wstring&));
bool FileExists(const std::wstring& path);

}  // namespace mainwindow
