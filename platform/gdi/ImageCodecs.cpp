/*
 * Turns encoded image bytes into 32-bit pixels and back. DecodeImage picks a decoder from the
 * leading bytes, and each decoder checks the size before it allocates, then fills a top-down array
 * of 0xAARRGGBB values with straight alpha and no padding between rows. The encoders read that
 * same layout. Errors inside libpng and libjpeg come back by longjmp to a setjmp in the calling
 * function, which frees the library's state and returns false. SVG sizes and drawings both go
 * through one locked cache of parsed documents, shared by the whole process.
 */
#include "platform/gdi/imagecodecs.h"

#include <jpeglib.h>
#include <librsvg/rsvg.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

namespace qmv::platform::gdi {
namespace {

// The error string is optional: with a null pointer the caller learns of the failure from the
// return value alone.
void Fail(std::string* error, const char* word) {
  if (error) *error = word;
}

// The sides come in as 64-bit signed values so that a negative BMP width is refused here rather
// than wrapped. Two 32-bit sides can't overflow the 64-bit product, so the pixel limit holds for
// extreme headers too.
bool SizeOk(std::int64_t w, std::int64_t h) {
  return w > 0 && h > 0 && static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) <= kMaxImagePixels;
}

std::uint32_t Le32(const std::uint8_t* p) {
  // The top byte is widened to unsigned before its shift, since a byte promotes to int and a value
  // of 128 or more would run into the sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// ---- PNG ----

// Errors end the decode quietly through the jump buffer; the caller reports them.
[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Passing an empty handler keeps libpng from printing its warnings to stderr; decoding goes on
// after a warning.
void PngWarning(png_structp, png_const_charp) {}

// The read position over a caller's buffer. It owns nothing, so the buffer must outlive the
// decode.
struct PngReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
};

void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
  // libpng expects exactly n bytes or an error, so a short buffer can't be reported by a partial
  // copy. png_error doesn't return: it ends in PngError and jumps back to DecodePng.
  if (r->at + n > r->size) png_error(png, "truncated");
  std::memcpy(out, r->data + r->at, n);
  r->at += n;
}

bool DecodePng(const std::uint8_t* data, std::size_t size, DecodedImage& image, std::string* error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  PngReader reader{data, size, 0};
  // Declared ahead of setjmp, so that a later jump back doesn't skip the construction or
  // destruction of the vector.
  std::vector<png_bytep> rows;
  // A libpng error raised further down resumes here with a non-zero setjmp result. By then image
  // may already have its size and some rows, so its contents count only when the function returns
  // true.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    Fail(error, "corrupt");
    return false;
  }
  png_set_read_fn(png, &reader, PngRead);
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (!SizeOk(w, h)) {
    png_destroy_read_struct(&png, &info, nullptr);
    Fail(error, "too large");
    return false;
  }
  int colorType = png_get_color_type(png, info);
  // Read before the transforms are set up, because it describes the file: alpha comes either from
  // an alpha channel or from a tRNS chunk, which palette and plain RGB images can carry.
  image.hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  // These transforms bring every PNG colour type to four bytes a pixel: palettes, low-bit grey and
  // tRNS are expanded, 16-bit samples cut to 8, grey spread to RGB. The order B, G, R, A in memory
  // reads as 0xAARRGGBB on a little-endian machine. The filler is added only where there is no
  // alpha, which makes those pixels opaque.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // Must follow the transform calls and precede the reading of rows: it fixes the row layout that
  // libpng will write, here w * 4 bytes, which is what the row pointers assume.
  png_read_update_info(png, info);
  image.width = static_cast<int>(w);
  image.height = static_cast<int>(h);
  image.pixels.assign(static_cast<std::size_t>(w) * h, 0);
  rows.resize(h);
  // libpng writes straight into the pixel array. The pointers stay good because pixels isn't
  // resized again before the read ends.
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = reinterpret_cast<png_bytep>(image.pixels.data() + y * w);
  png_read_image(png, rows.data());
  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  // pHYs counts pixels per metre, and 0.0254 metres make an inch: 3780 gives 96.012 DPI. Without a
  // usable chunk the DPI keep the values that image came in with.
  if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER && resX && resY) {
    image.dpiX = resX * 0.0254;
    image.dpiY = resY * 0.0254;
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  image.bitsPerPixel = image.hasAlpha ? 32 : 24;
  return true;
}

void PngWrite(png_structp png, png_bytep in, png_size_t n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), in, in + n);
}

// There is nothing to flush in a vector, but the function is needed: given a null one, libpng
// falls back on a default that treats the io pointer as a FILE.
void PngFlush(png_structp) {}

// ---- JPEG ----

struct JpegError {
  // Must stay the first member: libjpeg hands back a pointer to base, and JpegExit casts it to the
  // whole JpegError to reach the jump buffer.
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit not return, so control leaves by the jump to the setjmp of
// DecodeJpeg or EncodeJpeg.
void JpegExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void JpegSilence(j_common_ptr, int) {}

bool DecodeJpeg(const std::uint8_t* data, std::size_t size, DecodedImage& image, std::string* error) {
  // Zeroed so that jpeg_destroy_decompress finds no memory manager to free if creation itself
  // fails and jumps.
  jpeg_decompress_struct info{};
  JpegError err{};
  info.err = jpeg_std_error(&err.base);
  err.base.error_exit = JpegExit;
  err.base.emit_message = JpegSilence;
  // Set before the first libjpeg call that can fail, since an earlier error would jump through an
  // unset buffer.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    Fail(error, "corrupt");
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  if (!SizeOk(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    Fail(error, "too large");
    return false;
  }
  // Has to be set between jpeg_read_header, which chooses a default, and jpeg_start_decompress,
  // which uses it. This libjpeg-turbo colour space gives the same byte order as the PNG path.
  info.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&info);
  image.width = static_cast<int>(info.output_width);
  image.height = static_cast<int>(info.output_height);
  image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 0);
  while (info.output_scanline < info.output_height) {
    // The target row is worked out afresh each time from output_scanline, which
    // jpeg_read_scanlines moves on as it delivers lines.
    JSAMPROW row =
        reinterpret_cast<JSAMPROW>(image.pixels.data() + static_cast<std::size_t>(info.output_scanline) * image.width);
    jpeg_read_scanlines(&info, &row, 1);
  }
  // Unit 1 means dots per inch, so the densities are taken without conversion.
  if (info.density_unit == 1 && info.X_density && info.Y_density) {
    image.dpiX = info.X_density;
    image.dpiY = info.Y_density;
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  for (auto& p : image.pixels) p |= 0xFF000000u;
  image.hasAlpha = false;
  image.bitsPerPixel = 24;
  return true;
}

// ---- BMP ----

bool DecodeBmp(const std::uint8_t* data, std::size_t size, DecodedImage& image, std::string* error) {
  // A 14-byte file header and the 40-byte info header are read without further checks, so 54 bytes
  // are the least accepted.
  if (size < 14 + 40) {
    Fail(error, "truncated");
    return false;
  }
  std::uint32_t offBits = Le32(data + 10);
  const std::uint8_t* h = data + 14;
  std::uint32_t headerSize = Le32(h);
  // The header's length is added in 64 bits so that a huge value can't wrap round and pass. After
  // this test the whole header is known to lie inside the buffer.
  if (headerSize < 40 || 14 + static_cast<std::uint64_t>(headerSize) > size) {
    Fail(error, "corrupt");
    return false;
  }
  auto width = static_cast<std::int32_t>(Le32(h + 4));
  auto height = static_cast<std::int32_t>(Le32(h + 8));
  int bpp = Le16(h + 14);
  std::uint32_t compression = Le32(h + 16);
  std::uint32_t colorsUsed = Le32(h + 32);
  bool topDown = height < 0;
  // A negative height marks rows stored top first. It is widened before the sign changes, as
  // -2147483648 has no positive counterpart in 32 bits.
  std::int64_t absHeight = height < 0 ? -static_cast<std::int64_t>(height) : height;
  if (!SizeOk(width, absHeight)) {
    Fail(error, "too large");
    return false;
  }
  if ((bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) ||
      (compression != 0 && compression != 3)) {
    Fail(error, "unsupported");
    return false;
  }
  // 16 bits without masks are 5-5-5.
  std::uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0};
  if (bpp == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }
  if (compression == 3) {
    if ((bpp != 32 && bpp != 16) || 14 + 40 + 12 > size) {
      Fail(error, "unsupported");
      return false;
    }
    // Both branches arrive at byte 54: a header of 52 bytes or more holds the masks itself, and a
    // shorter one is followed by them. The size test above covers the three colour masks, and the
    // header length test covers the fourth.
    const std::uint8_t* m = headerSize >= 52 ? h + 40 : data + 14 + 40;
    masks[0] = Le32(m);
    masks[1] = Le32(m + 4);
    masks[2] = Le32(m + 8);
    if (headerSize >= 56) masks[3] = Le32(m + 12);
  }
  std::vector<std::uint32_t> palette;
  if (bpp <= 8) {
    // A count of 0 stands for a full palette, so 4 bits a pixel gives 16 entries. Larger counts
    // are capped at 256, the most that an 8-bit index can reach.
    std::size_t count = colorsUsed ? colorsUsed : (1u << bpp);
    if (count > 256) count = 256;
    std::size_t at = 14 + headerSize;
    if (at + count * 4 > size) {
      Fail(error, "truncated");
      return false;
    }
    for (std::size_t i = 0; i < count; ++i) palette.push_back(0xFF000000u | (Le32(data + at + i * 4) & 0xFFFFFF));
  }
  // Rows are padded to whole 4-byte units. Five pixels of 24 bits are 120 bits: (120 + 31) / 32 is
  // 4 units, so 16 bytes hold the 15 used.
  std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bpp + 31) / 32) * 4;
  // offBits is tested first so that the subtraction can't go below zero. Together the tests keep
  // every row read below inside the buffer.
  if (offBits > size || stride * absHeight > size - offBits) {
    Fail(error, "truncated");
    return false;
  }
  image.width = width;
  image.height = static_cast<int>(absHeight);
  image.pixels.assign(static_cast<std::size_t>(width) * absHeight, 0);
  image.bitsPerPixel = bpp;
  // Counts the zero bits under a mask, so 0x7C00 gives 10. An empty mask gives 0 instead of
  // looping for ever.
  auto shiftOf = [](std::uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++s;
    }
    return s;
  };
  // A channel of a 16-bit pixel widened to 8 bits, full scale kept full.
  auto channel16 = [&](std::uint32_t v, std::uint32_t mask) -> std::uint32_t {
    if (!mask) return 0;
    const std::uint32_t top = mask >> shiftOf(mask);
    const std::uint32_t value = (v & mask) >> shiftOf(mask);
    // Adding half of top rounds to the nearest value. For five bits top is 31: 16 becomes (4080 +
    // 15) / 31 = 132, and 31 becomes 255.
    return top ? (value * 255 + top / 2) / top : 0;
  };
  bool alphaSeen = false;
  for (int y = 0; y < image.height; ++y) {
    // Output rows run from the top, so a bottom-up file is read from its last stored row
    // backwards.
    const std::uint8_t* row = data + offBits + stride * static_cast<std::uint64_t>(topDown ? y : image.height - 1 - y);
    std::uint32_t* out = image.pixels.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      std::uint32_t p = 0;
      switch (bpp) {
        case 1:
        case 4:
        case 8: {
          int perByte = 8 / bpp;
          // The leftmost pixel sits in the highest bits of a byte. With 4 bits a pixel, x = 0
          // shifts by 4 and x = 1 by 0.
          int index = (row[x / perByte] >> ((perByte - 1 - x % perByte) * bpp)) & ((1 << bpp) - 1);
          // A palette may be shorter than the index range, so an index past its end gives opaque
          // black.
          p = static_cast<std::size_t>(index) < palette.size() ? palette[static_cast<std::size_t>(index)] : 0xFF000000u;
          break;
        }
        case 16: {
          const std::uint32_t v = row[x * 2] | (row[x * 2 + 1] << 8);
          p = 0xFF000000u | (channel16(v, masks[0]) << 16) | (channel16(v, masks[1]) << 8) | channel16(v, masks[2]);
          break;
        }
        case 24:
          p = 0xFF000000u | row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16);
          break;
        default: {
          std::uint32_t v = Le32(row + x * 4);
          if (compression == 3) {
            auto ch = [&](int i) { return masks[i] ? ((v & masks[i]) >> shiftOf(masks[i])) & 0xFF : 0u; };
            p = (ch(0) << 16) | (ch(1) << 8) | ch(2) | ((masks[3] ? ch(3) : 0xFFu) << 24);
            // With masks, a declared alpha mask is enough to count as alpha, whatever the pixels
            // hold. Without masks it takes at least one pixel with a non-zero top byte.
            alphaSeen = alphaSeen || masks[3];
          } else {
            p = v;
            alphaSeen = alphaSeen || (v >> 24) != 0;
          }
        }
      }
      out[x] = p;
    }
  }
  // A 32-bit BMP whose alpha bytes are all 0 has no alpha: it is opaque.
  image.hasAlpha = bpp == 32 && alphaSeen;
  if (bpp == 32 && !alphaSeen) {
    for (auto& p : image.pixels) p |= 0xFF000000u;
  }
  return true;
}

// Parsed SVG documents, the most recently used first. A program asks for
// the same few documents again and again (its tool-bar strips' sizes, then
// the strips at the sizes it shows), and parsing was most of the cost of
// each. One parse serves both ways of reading a document: its size at 96
// DPI, its drawing at librsvg's own DPI, set on the handle before each use.
// Handles are used under the lock only: librsvg handles are not to be used
// from two threads at once.
class SvgHandleCache {
 public:
  // Runs `use` on the handle of the document, parsed now or earlier; false
  // when the document does not parse.
  template <typename Use>
  bool With(const std::uint8_t* data, std::size_t size, bool at96Dpi, Use&& use) {
    // Held while `use` runs too, so the callback must not call With again: the mutex isn't
    // recursive and the thread would block on itself. The handle belongs to the cache and must not
    // be kept after the callback.
    std::lock_guard<std::mutex> guard(m_lock);
    // Entries are matched by their full contents, so a caller may pass the same document from a
    // different address. Lengths are compared first, and memcmp runs only when they agree.
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
      return e.bytes.size() == size && std::memcmp(e.bytes.data(), data, size) == 0;
    });
    if (it == m_entries.end()) {
      GError* err = nullptr;
      RsvgHandle* handle = rsvg_handle_new_from_data(data, size, &err);
      if (!handle) {
        if (err) g_error_free(err);
        return false;
      }
      // The entry owns the handle from here on, so each way out releases it. The bytes of a large
      // document aren't copied, as no later search will look for them.
      Entry entry(size > kMaxKeptBytes ? std::vector<std::uint8_t>() : std::vector<std::uint8_t>(data, data + size),
                  handle);
      // Read before any DPI is set on the handle, since setting one overwrites the values needed
      // to restore it later.
      g_object_get(handle, "dpi-x", &entry.ownDpiX, "dpi-y", &entry.ownDpiY, nullptr);
      if (size > kMaxKeptBytes) {
        // Too large to keep: used once.
        if (at96Dpi) rsvg_handle_set_dpi(handle, 96);
        return use(handle);
      }
      m_entries.push_front(std::move(entry));
      // The new entry is at the front, so a ninth document pushes out the one unused for longest.
      if (m_entries.size() > kMaxKept) m_entries.pop_back();
    } else if (it != m_entries.begin()) {
      // Relinks the node at the front without moving the Entry, so a hit costs neither a copy of
      // the bytes nor a new parse.
      m_entries.splice(m_entries.begin(), m_entries, it);
    }
    Entry& entry = m_entries.front();
    // Set on every use, because the handle still carries the DPI of whichever call used it last.
    if (at96Dpi)
      rsvg_handle_set_dpi(entry.handle, 96);
    else
      rsvg_handle_set_dpi_x_y(entry.handle, entry.ownDpiX, entry.ownDpiY);
    return use(entry.handle);
  }

 private:
  static constexpr std::size_t kMaxKept = 8;
  // A document of exactly 1048576 bytes is still kept, so eight entries hold at most 8 MiB of
  // source text besides their parsed forms.
  static constexpr std::size_t kMaxKeptBytes = 1 << 20;
  struct Entry {
    std::vector<std::uint8_t> bytes;
    RsvgHandle* handle = nullptr;
    double ownDpiX = 90, ownDpiY = 90;
    Entry(std::vector<std::uint8_t> b, RsvgHandle* h) : bytes(std::move(b)), handle(h) {}
    // Clears the source's handle so that only one of the two entries drops the reference on
    // destruction.
    Entry(Entry&& other) noexcept
        : bytes(std::move(other.bytes)),
          handle(std::exchange(other.handle, nullptr)),
          ownDpiX(other.ownDpiX),
          ownDpiY(other.ownDpiY) {}
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry() {
      if (handle) g_object_unref(handle);
    }
  };
  std::mutex m_lock;
  std::list<Entry> m_entries;
};

SvgHandleCache& SvgHandles() {
  // Never destroyed: handles may still be asked for while the process ends.
  static SvgHandleCache* cache = new SvgHandleCache;
  return *cache;
}

}  // namespace

// Each test checks the length before it touches the bytes. The binary signatures come first; SVG
// has none, so it is found by its tag, which must lie within the first 512 bytes to get past a
// prolog or comment.
ImageFormat SniffImageFormat(const std::uint8_t* d, std::size_t n) {
  if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1A\n", 8) == 0) return ImageFormat::Png;
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ImageFormat::Jpeg;
  if (n >= 2 && d[0] == 'B' && d[1] == 'M') return ImageFormat::Bmp;
  if (n >= 4 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || d[2] == 2) && d[3] == 0) return ImageFormat::Ico;
  if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) return ImageFormat::Gif;
  std::string head(reinterpret_cast<const char*>(d), std::min<std::size_t>(n, 512));
  if (head.find("<svg") != std::string::npos) return ImageFormat::Svg;
  return ImageFormat::Unknown;
}

bool DecodeImage(const std::uint8_t* data, std::size_t size, DecodedImage& image, std::string* error) {
  // Clears what an earlier decode left, so fields that a decoder doesn't set, such as the DPI of a
  // file without any, hold their defaults.
  image = DecodedImage{};
  if (!data || size == 0) {
    Fail(error, "empty");
    return false;
  }
  switch (SniffImageFormat(data, size)) {
    case ImageFormat::Png:
      return DecodePng(data, size, image, error);
    case ImageFormat::Jpeg:
      return DecodeJpeg(data, size, image, error);
    case ImageFormat::Bmp:
      return DecodeBmp(data, size, image, error);
    case ImageFormat::Svg:
      // Zero for both sides asks for the document's own size.
      return RenderSvg(data, size, 0, 0, image);
    // Ico and Gif are recognised by the sniffing but end here along with Unknown.
    default:
      Fail(error, "unknown format");
      return false;
  }
}

bool DecodeImageFile(const std::string& path, DecodedImage& image, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Fail(error, "not found");
    return false;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return DecodeImage(bytes.data(), bytes.size(), image, error);
}

// width and height are written only on success. The callback returns true even when no size is
// found, so a false from With means a failed parse, and `sized` carries the other result.
bool SvgDocumentSize(const std::uint8_t* data, std::size_t size, double& width, double& height) {
  double w = 0, h = 0;
  bool sized = false;
  const bool parsed = SvgHandles().With(data, size, true, [&](RsvgHandle* handle) {
    sized = rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) && w > 0 && h > 0;
    if (!sized) {
      // Without an absolute size: the view box's.
      gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
      RsvgLength lw{}, lh{};
      RsvgRectangle box{};
      rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &lw, &hasHeight, &lh, &hasViewBox, &box);
      // A document with only a view box of 0 0 24 16 is reported as 24 by 16.
      w = box.width;
      h = box.height;
      sized = hasViewBox && w > 0 && h > 0;
    }
    return true;
  });
  if (!parsed) return false;
  if (sized) {
    width = w;
    height = h;
  }
  return sized;
}

bool RenderSvg(const std::uint8_t* data, std::size_t size, int width, int height, DecodedImage& image) {
  cairo_surface_t* surface = nullptr;
  bool ok = false;
  const bool parsed = SvgHandles().With(data, size, false, [&](RsvgHandle* handle) {
    double w = 0, h = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) || w <= 0 || h <= 0) {
      w = 100;
      h = 100;
    }
    // Each side falls back on its own: a 24 by 16 document asked for at width 48 and height 0 gets
    // a 48 by 16 surface. The half rounds to the nearest pixel.
    if (width <= 0) width = static_cast<int>(w + 0.5);
    if (height <= 0) height = static_cast<int>(h + 0.5);
    // Leaves before a surface exists, and the null surface then makes the function return false.
    if (!SizeOk(width, height)) return false;
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    GError* err = nullptr;
    ok = rsvg_handle_render_document(handle, cr, &viewport, &err);
    if (err) g_error_free(err);
    cairo_destroy(cr);
    return true;
  });
  if (!parsed || !surface) return false;
  // Cairo requires a flush before its pixels are read directly. From here on the work is on this
  // call's own surface, so it runs outside the cache's lock.
  cairo_surface_flush(surface);
  if (ok) {
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    const std::uint8_t* bits = cairo_image_surface_get_data(surface);
    // Cairo chooses the stride, so rows are stepped by it in bytes and not by width * 4.
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<const std::uint32_t*>(bits + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < width; ++x) {
        std::uint32_t p = row[x], a = p >> 24;
        // Cairo keeps premultiplied colour; ours is straight.
        if (a != 0 && a != 255) {
          // Divides the alpha back out, rounding to nearest: a stored 64 at alpha 128 becomes
          // (16320 + 64) / 128 = 128. The cap at 255 keeps a channel from spilling into its
          // neighbour. Alpha 0 is excluded above as it would divide by zero, and 255 needs no
          // change.
          auto un = [&](int s) { return std::min<std::uint32_t>(255, (((p >> s) & 0xFF) * 255 + a / 2) / a) << s; };
          p = (a << 24) | un(16) | un(8) | un(0);
        }
        image.pixels[static_cast<std::size_t>(y) * width + x] = p;
      }
    }
    // Set even when the drawing covers the surface fully. The DPI and bitsPerPixel stay as the
    // caller had them.
    image.hasAlpha = true;
  }
  cairo_surface_destroy(surface);
  return ok;
}

// pixels must hold width * height entries, which isn't checked. After a failure part way through,
// out may hold an incomplete file.
bool EncodePng(const DecodedImage& image, std::vector<std::uint8_t>& out) {
  out.clear();
  if (image.width <= 0 || image.height <= 0) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               image.hasAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The reverse of the conversion in DecodePng: 96 DPI is 3779.53 pixels per metre, stored as
  // 3780.
  auto ppm = static_cast<png_uint_32>(image.dpiX / 0.0254 + 0.5);
  png_set_pHYs(png, info, ppm, static_cast<png_uint_32>(image.dpiY / 0.0254 + 0.5), PNG_RESOLUTION_METER);
  png_write_info(png, info);
  png_set_bgr(png);
  // When writing, the filler call makes libpng drop the fourth byte of each pixel, so the 4-byte
  // input fits the 3-byte RGB declared in the header.
  if (!image.hasAlpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png,
                  reinterpret_cast<png_const_bytep>(image.pixels.data() + static_cast<std::size_t>(y) * image.width));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool EncodeJpeg(const DecodedImage& image, int quality, std::vector<std::uint8_t>& out) {
  out.clear();
  if (image.width <= 0 || image.height <= 0) return false;
  jpeg_compress_struct info{};
  JpegError err{};
  info.err = jpeg_std_error(&err.base);
  err.base.error_exit = JpegExit;
  // Starting from null makes jpeg_mem_dest allocate the buffer itself. It then belongs to this
  // function, which frees it on both ways out; freeing null is harmless if the error came early.
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &length);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = 4;
  // Must be set before jpeg_set_defaults, which derives the file's colour space from it. The
  // fourth byte is ignored, so alpha is dropped without any blending.
  info.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, std::clamp(quality, 0, 100), TRUE);
  // The density comes after jpeg_set_defaults, which would otherwise reset it.
  info.density_unit = 1;
  info.X_density = static_cast<UINT16>(image.dpiX + 0.5);
  info.Y_density = static_cast<UINT16>(image.dpiY + 0.5);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    auto* row = reinterpret_cast<JSAMPROW>(const_cast<std::uint32_t*>(image.pixels.data()) +
                                           static_cast<std::size_t>(info.next_scanline) * image.width);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The buffer's final address and length are valid only once jpeg_finish_compress has run, and
  // the library may have replaced the buffer as it grew.
  out.assign(buffer, buffer + length);
  std::free(buffer);
  return true;
}

bool EncodeBmp(const DecodedImage& image, std::vector<std::uint8_t>& out) {
  out.clear();
  if (image.width <= 0 || image.height <= 0) return false;
  int bpp = image.hasAlpha ? 32 : 24;
  std::uint32_t stride = ((static_cast<std::uint32_t>(image.width) * bpp + 31) / 32) * 4;
  std::uint32_t imageSize = stride * static_cast<std::uint32_t>(image.height);
  std::uint32_t offset = 14 + 40;
  // Zero filling also supplies the header fields not written below, among them no compression and
  // no palette, and the padding at the end of rows. A 5 by 2 image without alpha has a stride of
  // 16 and takes 54 + 32 = 86 bytes.
  out.assign(offset + imageSize, 0);
  auto put16 = [&](std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  // Low half first, so 0x12345678 is stored as 78 56 34 12 whatever the machine's byte order.
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, offset + imageSize);
  put32(10, offset);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(image.width));
  put32(22, static_cast<std::uint32_t>(image.height));  // bottom-up
  put16(26, 1);
  put16(28, static_cast<std::uint32_t>(bpp));
  put32(34, imageSize);
  put32(38, static_cast<std::uint32_t>(image.dpiX / 0.0254 + 0.5));
  put32(42, static_cast<std::uint32_t>(image.dpiY / 0.0254 + 0.5));
  for (int y = 0; y < image.height; ++y) {
    // The positive height in the header promises bottom-up rows, so the top row of a 3-row image
    // goes into the third stored row.
    std::uint8_t* row = out.data() + offset + static_cast<std::size_t>(image.height - 1 - y) * stride;
    const std::uint32_t* in = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
    for (int x = 0; x < image.width; ++x) {
      std::uint32_t p = in[x];
      std::uint8_t* o = row + x * (bpp / 8);
      o[0] = static_cast<std::uint8_t>(p);
      o[1] = static_cast<std::uint8_t>(p >> 8);
      o[2] = static_cast<std::uint8_t>(p >> 16);
      if (bpp == 32) o[3] = static_cast<std::uint8_t>(p >> 24);
    }
  }
  return true;
}

// An existing file is emptied on opening, so a write that fails later leaves it cut short, not as
// it was.
bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Flushing before the test brings errors in buffered data, such as a full disk, into the result;
  // the destructor would swallow them.
  return static_cast<bool>(out.flush());
}

}  // namespace qmv::platform::gdi
