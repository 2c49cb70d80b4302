// Saving a surface as PNG, for looking at what was drawn.
#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/gdi/surface.h"

namespace qmv::platform::gdi {

bool SaveSurfacePng(const Surface& surface, const std::string& path, bool withAlpha) {
  // The unique_ptr closes the file on each return path. Opening with "wb" empties an existing
  // file, so a later failure can leave a partial one behind.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // libpng's default error handler jumps back here, so a failure in a later png_ call also ends in
  // this branch. The info test comes first so that cleanup knows whether there is an info struct
  // to free.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(surface.Width()), static_cast<png_uint_32>(surface.Height()), 8,
               withAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  int channels = withAlpha ? 4 : 3;
  std::vector<png_byte> row(static_cast<std::size_t>(surface.Width()) * channels);
  for (int y = 0; y < surface.Height(); ++y) {
    const std::uint32_t* pixels = surface.Row(y);
    for (int x = 0; x < surface.Width(); ++x) {
      // Pixels hold alpha in the top byte, then red, green and blue: 0x80FF4010 is written as 255,
      // 64, 16 and, if wanted, alpha 128.
      std::uint32_t p = pixels[x];
      png_byte* out = &row[static_cast<std::size_t>(x) * channels];
      out[0] = static_cast<png_byte>(p >> 16);
      out[1] = static_cast<png_byte>(p >> 8);
      out[2] = static_cast<png_byte>(p);
      if (withAlpha) out[3] = static_cast<png_byte>(p >> 24);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Flushing brings out errors of buffered writes, which the unique_ptr's fclose would drop.
  return std::fflush(file.get()) == 0;
}

}  // namespace qmv::platform::gdi
