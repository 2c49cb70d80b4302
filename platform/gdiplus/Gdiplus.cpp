// GDI+ on Cairo: images and bitmaps in their pixel formats, drawing through a
// Cairo image surface over the target's pixels, and the PNG/JPEG/BMP encoders.
#include "platform/gdiplus/gdiplus.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/com/objidl.h"
#include "platform/fs/pathmap.h"
#include "platform/gdi/imagecodecs.h"
#include "platform/gdi/surface.h"

namespace Gdiplus {

using qmv::platform::gdi::DecodedImage;

// ---- Start-up ----

namespace {
// Counts the startups still open. It is atomic because startup and shutdown may come from
// different threads.
std::atomic<int> g_startups{0};
}

// The token is the count after the increment, so the first startup gets 1. GdiplusShutdown takes 0
// to mean that no startup took place.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
  if (!token || !input) return InvalidParameter;
  if (input->GdiplusVersion < 1 || input->GdiplusVersion > 3) return UnsupportedGdiplusVersion;
  // A caller that suppresses the background thread is expected to take the hooks from output, so
  // its absence is an error.
  if (input->SuppressBackgroundThread && !output) return InvalidParameter;
  if (output) *output = GdiplusStartupOutput{};
  *token = static_cast<ULONG_PTR>(++g_startups);
  return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
  // A zero token, left by a startup that failed, must not lower the count.
  if (token) --g_startups;
}

// ---- Pixels of an image ----

struct ImageData {
  int width = 0;
  int height = 0;
  // Bytes from a row to the one below. It may be negative over a caller's memory whose rows are
  // stored bottom up; scan0 is the top row in either case.
  int stride = 0;
  PixelFormat format = PixelFormat32bppARGB;
  // Empty when scan0 points at memory of the caller. RotateFlip uses this to tell the two cases
  // apart.
  std::vector<std::uint8_t> owned;
  std::uint8_t* scan0 = nullptr;
  GUID rawFormat = ImageFormatBMP;
  // True between LockBits and UnlockBits. Meanwhile a second lock, RotateFlip and use as the
  // source of DrawImage are refused.
  bool locked = false;
  BitmapData lock{};
  Rect lockRect;
  UINT lockFlags = 0;
  // Backs the lock when the caller brings no buffer; the Scan0 handed out points into it, so it
  // must not be resized during a lock.
  std::vector<std::uint8_t> lockBuffer;

  int Bytes() const { return format == PixelFormat24bppRGB ? 3 : 4; }
  // The row offset is worked out in ptrdiff_t, which keeps it from overflowing int and lets a
  // negative stride step backwards. Coordinates are not checked; callers stay within width and
  // height.
  std::uint8_t* At(int x, int y) const { return scan0 + static_cast<std::ptrdiff_t>(y) * stride + x * Bytes(); }

  // Straight ARGB.
  ARGB Get(int x, int y) const {
    const std::uint8_t* p = At(x, y);
    // Bytes are stored blue, green, red, so the first goes into the low bits; the missing alpha is
    // taken as opaque.
    if (format == PixelFormat24bppRGB) return 0xFF000000u | p[0] | (p[1] << 8) | (p[2] << 16);
    ARGB v;
    std::memcpy(&v, p, 4);
    // The fourth byte of this format carries no meaning, so whatever is stored there is replaced
    // by full alpha.
    if (format == PixelFormat32bppRGB) return v | 0xFF000000u;
    if (format == PixelFormat32bppPARGB) {
      ARGB a = v >> 24;
      if (a == 0) return 0;
      if (a == 255) return v;
      // Undoes the premultiplication with rounding: alpha 128 and a stored 64 give (64 * 255 + 64)
      // / 128 = 128. The limit of 255 catches channels larger than their alpha, which would
      // otherwise spill into the next channel.
      auto un = [&](int s) { return std::min<ARGB>(255, (((v >> s) & 0xFF) * 255 + a / 2) / a) << s; };
      return (a << 24) | un(16) | un(8) | un(0);
    }
    return v;
  }
  // Takes straight ARGB and stores it in the image's own format, the counterpart of Get. Going
  // through this pair is how pixels change format throughout.
  void Set(int x, int y, ARGB v) {
    std::uint8_t* p = At(x, y);
    if (format == PixelFormat24bppRGB) {
      p[0] = static_cast<std::uint8_t>(v);
      p[1] = static_cast<std::uint8_t>(v >> 8);
      p[2] = static_cast<std::uint8_t>(v >> 16);
      return;
    }
    if (format == PixelFormat32bppPARGB) {
      ARGB a = v >> 24;
      // Scales a channel by alpha with rounding: 128 at alpha 128 gives (16384 + 127) / 255 = 64,
      // which Get turns back into 128. Low alphas keep fewer distinct levels, so the way there and
      // back may lose detail.
      auto pm = [&](int s) { return ((((v >> s) & 0xFF) * a + 127) / 255) << s; };
      v = (a << 24) | pm(16) | pm(8) | pm(0);
    } else if (format == PixelFormat32bppRGB) {
      v |= 0xFF000000u;
    }
    std::memcpy(p, &v, 4);
  }
};

namespace {

bool Supported(PixelFormat f) {
  return f == PixelFormat24bppRGB || f == PixelFormat32bppRGB || f == PixelFormat32bppARGB ||
         f == PixelFormat32bppPARGB;
}

// Gives zeroed pixels, or null for an empty size, a format not handled or too many pixels. It
// reports no status; each caller picks its own. The pixel count is multiplied in 64 bits so that
// large sizes cannot wrap past the limit.
std::unique_ptr<ImageData> NewData(int width, int height, PixelFormat format) {
  if (width <= 0 || height <= 0 || !Supported(format) ||
      static_cast<std::uint64_t>(width) * height > qmv::platform::gdi::kMaxImagePixels) {
    return nullptr;
  }
  auto data = std::make_unique<ImageData>();
  data->width = width;
  data->height = height;
  data->format = format;
  // Rounds the row up to a multiple of 4 bytes: 5 pixels of 24 bits are 15 bytes and take 16.
  data->stride = ((width * data->Bytes()) + 3) & ~3;
  data->owned.assign(static_cast<std::size_t>(data->stride) * height, 0);
  data->scan0 = data->owned.data();
  return data;
}

// Chooses the format by the presence of alpha, so an opaque file loads as 32bppRGB. The decoded
// pixels are packed without row padding and hold straight ARGB.
std::unique_ptr<ImageData> FromDecoded(const DecodedImage& image, GUID raw) {
  auto data = NewData(image.width, image.height, image.hasAlpha ? PixelFormat32bppARGB : PixelFormat32bppRGB);
  if (!data) return nullptr;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) data->Set(x, y, image.pixels[static_cast<std::size_t>(y) * image.width + x]);
  data->rawFormat = raw;
  return data;
}

GUID RawFormatOf(qmv::platform::gdi::ImageFormat f) {
  switch (f) {
    case qmv::platform::gdi::ImageFormat::Png:
      return ImageFormatPNG;
    case qmv::platform::gdi::ImageFormat::Jpeg:
      return ImageFormatJPEG;
    default:
      return ImageFormatBMP;
  }
}

// Reads the whole file into memory, then decodes it. A null result always comes with a status
// other than Ok, which the Bitmap constructor records.
std::unique_ptr<ImageData> LoadFile(const WCHAR* filename, Status& status) {
  status = Ok;
  if (!filename) {
    status = InvalidParameter;
    return nullptr;
  }
  std::string path = qmv::platform::WindowsPathToPosix(filename);
  std::vector<std::uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  } else {
    status = InvalidParameter;  // what GDI+ answers for a file it cannot open
    return nullptr;
  }
  DecodedImage image;
  if (!qmv::platform::gdi::DecodeImage(bytes.data(), bytes.size(), image)) {
    status = OutOfMemory;  // GDI+'s documented answer for a file that is no image it reads
    return nullptr;
  }
  // The format is told from the bytes and not from the file name's extension.
  auto data = FromDecoded(image, RawFormatOf(qmv::platform::gdi::SniffImageFormat(bytes.data(), bytes.size())));
  if (!data) status = OutOfMemory;
  return data;
}

// Hands the encoders straight ARGB whatever the image's format; hasAlpha tells them whether the
// alpha means anything.
DecodedImage ToDecoded(const ImageData& data) {
  DecodedImage image;
  image.width = data.width;
  image.height = data.height;
  image.hasAlpha = data.format == PixelFormat32bppARGB || data.format == PixelFormat32bppPARGB;
  image.pixels.resize(static_cast<std::size_t>(data.width) * data.height);
  for (int y = 0; y < data.height; ++y)
    for (int x = 0; x < data.width; ++x) image.pixels[static_cast<std::size_t>(y) * data.width + x] = data.Get(x, y);
  return image;
}

// Premultiplied Cairo copy of an image's pixels.
cairo_surface_t* ToCairo(const ImageData& data) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, data.width, data.height);
  // Cairo wants a flush before its pixels are touched directly and a mark_dirty afterwards, or it
  // may work from stale contents.
  cairo_surface_flush(s);
  std::uint8_t* bits = cairo_image_surface_get_data(s);
  // Cairo chooses the row length itself, so it is asked for and not computed.
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < data.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(bits + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < data.width; ++x) {
      ARGB v = data.Get(x, y), a = v >> 24;
      auto pm = [&](int sh) { return ((((v >> sh) & 0xFF) * a + 127) / 255) << sh; };
      row[x] = (a << 24) | pm(16) | pm(8) | pm(0);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// The counterpart of ToCairo: divides the alpha out again and lets Set convert to the image's
// format. Both surfaces must have the same size.
void FromCairo(cairo_surface_t* s, ImageData& data) {
  cairo_surface_flush(s);
  const std::uint8_t* bits = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < data.height; ++y) {
    auto* row = reinterpret_cast<const std::uint32_t*>(bits + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < data.width; ++x) {
      ARGB v = row[x], a = v >> 24;
      // At alpha 0 there is nothing to divide by and at 255 the colours are already straight, so
      // both pass unchanged.
      if (a != 0 && a != 255) {
        auto un = [&](int sh) { return std::min<ARGB>(255, (((v >> sh) & 0xFF) * 255 + a / 2) / a) << sh; };
        v = (a << 24) | un(16) | un(8) | un(0);
      }
      data.Set(x, y, v);
    }
  }
}

// The encoders, with Windows' class identifiers.
struct Encoder {
  // What callers are shown, paired with the codec that Encode runs for its Clsid.
  ImageCodecInfo info;
  qmv::platform::gdi::ImageFormat format;
};

// Built on first use and kept for the life of the program, so the pointers Encode holds into it
// stay valid. The texts are literals.
const std::vector<Encoder>& Encoders() {
  static const std::vector<Encoder> encoders = {
      {{{0x557CF400, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
        ImageFormatBMP,
        L"Built-in BMP Codec",
        nullptr,
        L"BMP",
        L"*.BMP;*.DIB;*.RLE",
        L"image/bmp",
        0x10007,
        1,
        0,
        0,
        nullptr,
        nullptr},
       qmv::platform::gdi::ImageFormat::Bmp},
      {{{0x557CF401, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
        ImageFormatJPEG,
        L"Built-in JPEG Codec",
        nullptr,
        L"JPEG",
        L"*.JPG;*.JPEG;*.JPE;*.JFIF",
        L"image/jpeg",
        0x10007,
        1,
        0,
        0,
        nullptr,
        nullptr},
       qmv::platform::gdi::ImageFormat::Jpeg},
      {{{0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
        ImageFormatPNG,
        L"Built-in PNG Codec",
        nullptr,
        L"PNG",
        L"*.PNG",
        L"image/png",
        0x10007,
        1,
        0,
        0,
        nullptr,
        nullptr},
       qmv::platform::gdi::ImageFormat::Png},
  };
  return encoders;
}

// Bytes including the closing null, and 0 for a missing text, so the size query can add up every
// field without a test.
std::size_t TextBytes(const WCHAR* s) { return s ? (std::wcslen(s) + 1) * sizeof(WCHAR) : 0; }

// Finds the encoder by its class identifier, reads the quality and encodes into out. A null params
// is fine and leaves the quality at 75.
Status Encode(const ImageData& data, const CLSID* clsid, const EncoderParameters* params,
              std::vector<std::uint8_t>& out) {
  if (!clsid) return InvalidParameter;
  const Encoder* encoder = nullptr;
  for (const auto& e : Encoders()) {
    if (e.info.Clsid == *clsid) encoder = &e;
  }
  if (!encoder) return FileNotFound;  // no such encoder
  int quality = 75;
  if (params) {
    for (UINT i = 0; i < params->Count; ++i) {
      const EncoderParameter& p = params->Parameter[i];
      // Parameters of another kind or value type are passed over without an error.
      if (p.Guid == EncoderQuality && p.NumberOfValues >= 1 && p.Value && p.Type == EncoderParameterValueTypeLong) {
        ULONG q = *static_cast<const ULONG*>(p.Value);
        // Checked before the codec is known to use it, so a quality over 100 fails a PNG save too,
        // though only JPEG receives the value.
        if (q > 100) return InvalidParameter;
        quality = static_cast<int>(q);
      }
    }
  }
  DecodedImage image = ToDecoded(data);
  bool ok = false;
  switch (encoder->format) {
    case qmv::platform::gdi::ImageFormat::Png:
      ok = qmv::platform::gdi::EncodePng(image, out);
      break;
    case qmv::platform::gdi::ImageFormat::Jpeg:
      ok = qmv::platform::gdi::EncodeJpeg(image, quality, out);
      break;
    default:
      ok = qmv::platform::gdi::EncodeBmp(image, out);
      break;
  }
  return ok ? Ok : GenericError;
}

}  // namespace

Status GetImageEncodersSize(UINT* count, UINT* size) {
  if (!count || !size) return InvalidParameter;
  *count = static_cast<UINT>(Encoders().size());
  std::size_t total = 0;
  for (const auto& e : Encoders()) {
    // The four texts counted here have to be the same four that GetImageEncoders places, or its
    // copies would run past the block the caller allocated.
    total += sizeof(ImageCodecInfo) + TextBytes(e.info.CodecName) + TextBytes(e.info.FormatDescription) +
             TextBytes(e.info.FilenameExtension) + TextBytes(e.info.MimeType);
  }
  *size = static_cast<UINT>(total);
  return Ok;
}

Status GetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders) {
  UINT needCount = 0, needSize = 0;
  GetImageEncodersSize(&needCount, &needSize);
  // The count must match exactly, because the texts start right after that many records; a larger
  // block is accepted.
  if (!encoders || count != needCount || size < needSize) return InvalidParameter;
  // The records first, their strings after them in the same block, as GDI+ lays them out.
  auto* text = reinterpret_cast<std::uint8_t*>(encoders + needCount);
  // Copies one text to the next free spot and returns its new address. The lengths include the
  // null, so the texts lie end to end.
  auto place = [&](const WCHAR* s) -> const WCHAR* {
    if (!s) return nullptr;
    std::size_t n = TextBytes(s);
    std::memcpy(text, s, n);
    auto* at = reinterpret_cast<const WCHAR*>(text);
    text += n;
    return at;
  };
  for (UINT i = 0; i < needCount; ++i) {
    // Copies the whole record, then the lines below replace its text pointers with ones into the
    // caller's block.
    encoders[i] = Encoders()[i].info;
    encoders[i].CodecName = place(Encoders()[i].info.CodecName);
    encoders[i].FormatDescription = place(Encoders()[i].info.FormatDescription);
    encoders[i].FilenameExtension = place(Encoders()[i].info.FilenameExtension);
    encoders[i].MimeType = place(Encoders()[i].info.MimeType);
  }
  return Ok;
}

// ---- Image and Bitmap ----

Image::Image() = default;
Image::~Image() = default;

// Records and returns the status in one step, so that error paths can end with a single return.
Status Image::SetStatus(Status status) const {
  m_lastStatus = status;
  return status;
}

Status Image::GetLastStatus() {
  Status s = m_lastStatus;
  // Reading the status clears it. Successful calls do not, so an earlier error stays until someone
  // asks.
  m_lastStatus = Ok;
  return s;
}

// Returns an object even when loading fails; the failure shows in GetLastStatus and in a width of
// 0.
Image* Image::FromFile(const WCHAR* filename, BOOL) { return Bitmap::FromFile(filename); }

UINT Image::GetWidth() { return m_data ? static_cast<UINT>(m_data->width) : 0; }
UINT Image::GetHeight() { return m_data ? static_cast<UINT>(m_data->height) : 0; }
PixelFormat Image::GetPixelFormat() { return m_data ? m_data->format : 0; }

Status Image::GetRawFormat(GUID* format) {
  if (!format || !m_data) return SetStatus(InvalidParameter);
  *format = m_data->rawFormat;
  return Ok;
}

Image* Image::Clone() {
  if (!m_data) return nullptr;
  auto* copy = new Bitmap(m_data->width, m_data->height, m_data->format);
  if (copy->m_data)
    std::memcpy(copy->m_data->scan0, m_data->scan0, static_cast<std::size_t>(m_data->stride) * m_data->height);
  return copy;
}

Status Image::RotateFlip(RotateFlipType type) {
  if (!m_data) return SetStatus(InvalidParameter);
  // The open lock remembers a rectangle in the old shape, which would no longer fit after a turn.
  if (m_data->locked) return SetStatus(WrongState);
  // The low two bits count the quarter turns and bit 2 asks for a horizontal flip, applied after
  // the turn: type 5 is one quarter turn and then the flip.
  int rotate = type & 3;  // quarter turns clockwise
  bool flipX = (type & 4) != 0;
  ImageData& d = *m_data;
  int w = d.width, h = d.height;
  int nw = (rotate & 1) ? h : w, nh = (rotate & 1) ? w : h;
  // Reads everything into a copy first, since source and target share memory and a turned pixel
  // would overwrite one not yet read.
  std::vector<ARGB> pixels(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels[static_cast<std::size_t>(y) * w + x] = d.Get(x, y);
  // A bitmap over the caller's pixels keeps its memory when the shape allows it.
  bool external = d.owned.empty();
  // Row length for the new width: a 24-bit image of 5 by 2 pixels, once turned, has rows of 6
  // bytes padded to 8.
  int newStride = ((nw * d.Bytes()) + 3) & ~3;
  if (!external || newStride * nh > d.stride * h) {
    d.owned.assign(static_cast<std::size_t>(newStride) * nh, 0);
    d.scan0 = d.owned.data();
    d.stride = newStride;
  } else if (rotate & 1) {
    // After an odd number of turns the rows have another length, so the caller's memory is laid
    // out anew. A half turn or a flip keeps the caller's own stride.
    d.stride = newStride;
  }
  d.width = nw;
  d.height = nh;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int nx = 0, ny = 0;
      switch (rotate) {
        case 0:
          nx = x;
          ny = y;
          break;
        case 1:
          // In an image 3 wide and 2 high the top left pixel (0, 0) goes to (1, 0), the top right
          // corner of the turned one.
          nx = h - 1 - y;
          ny = x;
          break;
        case 2:
          nx = w - 1 - x;
          ny = h - 1 - y;
          break;
        default:
          // Three quarter turns: in the same 3 by 2 image (0, 0) goes to (0, 2), the bottom left
          // corner.
          nx = y;
          ny = w - 1 - x;
          break;
      }
      if (flipX) nx = nw - 1 - nx;
      d.Set(nx, ny, pixels[static_cast<std::size_t>(y) * w + x]);
    }
  }
  return Ok;
}

Status Image::Save(const WCHAR* filename, const CLSID* encoder, const EncoderParameters* params) {
  if (!m_data || !filename) return SetStatus(InvalidParameter);
  std::vector<std::uint8_t> bytes;
  // Encodes completely in memory first, so a failed encoding leaves an existing file untouched.
  Status status = Encode(*m_data, encoder, params, bytes);
  if (status != Ok) return SetStatus(status);
  if (!qmv::platform::gdi::WriteFileBytes(qmv::platform::WindowsPathToPosix(filename), bytes)) {
    return SetStatus(Win32Error);
  }
  return Ok;
}

Status Image::Save(IStream* stream, const CLSID* encoder, const EncoderParameters* params) {
  if (!m_data || !stream) return SetStatus(InvalidParameter);
  std::vector<std::uint8_t> bytes;
  Status status = Encode(*m_data, encoder, params, bytes);
  if (status != Ok) return SetStatus(status);
  ULONG written = 0;
  // A stream may accept fewer bytes than offered and still report success, so the count is
  // compared too.
  if (FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) || written != bytes.size()) {
    return SetStatus(Win32Error);
  }
  return Ok;
}

Bitmap::Bitmap(INT width, INT height, PixelFormat format) {
  m_data = NewData(width, height, format);
  if (!m_data) SetStatus(InvalidParameter);
}

// With a scan0 the bitmap works directly on the caller's pixels, which it neither copies nor
// frees; they have to outlive it. Without one it allocates its own, and stride is ignored.
Bitmap::Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0) {
  if (!scan0) {
    m_data = NewData(width, height, format);
    if (!m_data) SetStatus(InvalidParameter);
    return;
  }
  int bytes = format == PixelFormat24bppRGB ? 3 : 4;
  // The sign of stride is allowed for rows stored bottom up, so only its size is compared with the
  // row: 5 pixels of 24 bits need 15 bytes, which the multiple of 4 raises to 16.
  if (width <= 0 || height <= 0 || !Supported(format) || std::abs(stride) < width * bytes || stride % 4) {
    SetStatus(InvalidParameter);
    return;
  }
  m_data = std::make_unique<ImageData>();
  m_data->width = width;
  m_data->height = height;
  m_data->format = format;
  m_data->stride = stride;
  m_data->scan0 = scan0;
}

Bitmap::Bitmap(const WCHAR* filename, BOOL) {
  Status status;
  m_data = LoadFile(filename, status);
  // Also stores Ok after a successful load.
  SetStatus(status);
}

// Copies the pixels, so the HBITMAP stays the caller's and later drawing on one does not show in
// the other.
Bitmap::Bitmap(HBITMAP bitmap, HPALETTE) {
  BITMAP bm{};
  if (!bitmap || GetObjectW(bitmap, sizeof bm, &bm) == 0) {
    SetStatus(InvalidParameter);
    return;
  }
  m_data = NewData(bm.bmWidth, bm.bmHeight, PixelFormat32bppRGB);
  if (!m_data) {
    SetStatus(OutOfMemory);
    return;
  }
  BITMAPINFO info{};
  // The negative height asks for the top row first and 32 bits a pixel leave no padding, which is
  // exactly the layout NewData made.
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), bm.bmWidth, -bm.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC dc = CreateCompatibleDC(nullptr);
  GetDIBits(dc, bitmap, 0, static_cast<UINT>(bm.bmHeight), m_data->scan0, &info, DIB_RGB_COLORS);
  DeleteDC(dc);
}

// The caller owns the new object and has to check its status, for it is returned after a failure
// as well.
Bitmap* Bitmap::FromFile(const WCHAR* filename, BOOL useIcm) { return new Bitmap(filename, useIcm); }
Bitmap* Bitmap::FromHBITMAP(HBITMAP bitmap, HPALETTE palette) { return new Bitmap(bitmap, palette); }

// Builds a new 32-bit DIB section that the caller must free with DeleteObject. The image itself is
// not changed.
Status Bitmap::GetHBITMAP(const Color& background, HBITMAP* out) {
  if (!out || !m_data) return SetStatus(InvalidParameter);
  BITMAPINFO info{};
  info.bmiHeader =
      BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), m_data->width, -m_data->height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib) return SetStatus(OutOfMemory);
  // Rows of 32-bit pixels need no padding, so y * width + x finds a pixel without a stride.
  auto* px = static_cast<std::uint32_t*>(bits);
  ARGB bg = background.GetValue();
  for (int y = 0; y < m_data->height; ++y) {
    for (int x = 0; x < m_data->width; ++x) {
      // Composited over the background, premultiplied, alpha kept.
      ARGB v = m_data->Get(x, y), a = v >> 24, ba = 255 - a, out = 0;
      // Each channel adds the pixel by its alpha and the background by what is left. Red 255 at
      // alpha 128 over opaque white gives (32640 + 32385 + 127) / 255 = 255. Within the loop out
      // is the pixel being built and hides the parameter of that name.
      for (int s = 0; s < 24; s += 8) {
        out |= ((((v >> s) & 0xFF) * a + ((bg >> s) & 0xFF) * (bg >> 24) * ba / 255 + 127) / 255) << s;
      }
      // The background fills in the remaining alpha: 128 over an opaque one gives 128 + 127 = 255.
      std::uint32_t alpha = a + ((bg >> 24) * ba + 127) / 255;
      px[static_cast<std::size_t>(y) * m_data->width + x] = (std::min<std::uint32_t>(alpha, 255) << 24) | out;
    }
  }
  *out = dib;
  return Ok;
}

// Hands out a copy of the rectangle in the requested format, not the image's memory. Changes reach
// the image only in UnlockBits, and only if the lock was taken for writing.
Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data) {
  if (!m_data || !data) return SetStatus(InvalidParameter);
  if (m_data->locked) return SetStatus(WrongState);
  Rect r = rect ? *rect : Rect(0, 0, m_data->width, m_data->height);
  if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || r.X + r.Width > m_data->width ||
      r.Y + r.Height > m_data->height || !Supported(format)) {
    return SetStatus(InvalidParameter);
  }
  ImageData& d = *m_data;
  d.lockRect = r;
  d.lockFlags = flags;
  int bytes = format == PixelFormat24bppRGB ? 3 : 4;
  int stride = ((r.Width * bytes) + 3) & ~3;
  // The caller supplies both memory and stride through data, which is therefore read before it is
  // overwritten below.
  if (flags & ImageLockModeUserInputBuf) {
    if (!data->Scan0) return SetStatus(InvalidParameter);
    stride = data->Stride;
  } else {
    // Starts zeroed. Under a lock for writing alone nothing is read in, and UnlockBits copies the
    // whole rectangle back, so the caller has to fill every pixel.
    d.lockBuffer.assign(static_cast<std::size_t>(stride) * r.Height, 0);
  }
  auto* scan0 = (flags & ImageLockModeUserInputBuf) ? static_cast<std::uint8_t*>(data->Scan0) : d.lockBuffer.data();
  // Borrows the buffer through scan0 and leaves owned empty, so destroying the view frees nothing.
  ImageData view;  // the locked copy in the requested format
  view.width = r.Width;
  view.height = r.Height;
  view.format = format;
  view.stride = stride;
  view.scan0 = scan0;
  if (flags & ImageLockModeRead) {
    for (int y = 0; y < r.Height; ++y)
      for (int x = 0; x < r.Width; ++x) view.Set(x, y, d.Get(r.X + x, r.Y + y));
  }
  *data = BitmapData{static_cast<UINT>(r.Width), static_cast<UINT>(r.Height), stride, format, scan0, 0};
  // UnlockBits works from this record, so changes the caller makes to its own BitmapData have no
  // effect.
  d.lock = *data;
  d.locked = true;
  return Ok;
}

// data is only tested for null. The copy back goes through Get and Set and so converts from the
// locked format to the image's.
Status Bitmap::UnlockBits(BitmapData* data) {
  if (!m_data || !data || !m_data->locked) return SetStatus(WrongState);
  ImageData& d = *m_data;
  if (d.lockFlags & ImageLockModeWrite) {
    ImageData view;
    view.width = static_cast<int>(d.lock.Width);
    view.height = static_cast<int>(d.lock.Height);
    view.format = d.lock.PixelFormat;
    view.stride = d.lock.Stride;
    view.scan0 = static_cast<std::uint8_t*>(d.lock.Scan0);
    for (int y = 0; y < view.height; ++y)
      for (int x = 0; x < view.width; ++x) d.Set(d.lockRect.X + x, d.lockRect.Y + y, view.Get(x, y));
  }
  d.locked = false;
  // From here on a Scan0 that pointed into this buffer must not be used.
  d.lockBuffer.clear();
  return Ok;
}

Status Bitmap::GetPixel(INT x, INT y, Color* color) {
  if (!m_data || !color || x < 0 || y < 0 || x >= m_data->width || y >= m_data->height) {
    return SetStatus(InvalidParameter);
  }
  // Gives straight ARGB, even from a premultiplied image.
  color->SetValue(m_data->Get(x, y));
  return Ok;
}

Status Bitmap::SetPixel(INT x, INT y, const Color& color) {
  if (!m_data || x < 0 || y < 0 || x >= m_data->width || y >= m_data->height) return SetStatus(InvalidParameter);
  m_data->Set(x, y, color.GetValue());
  return Ok;
}

// ---- Paths ----

void GraphicsPath::Append(const PointF& p, BYTE type) {
  // The first point after a figure has been started or closed becomes its start, type 0, whatever
  // type was asked for. That is why the Add functions can pass 1 for their first point.
  if (m_newFigure) {
    type = 0;
    m_newFigure = false;
  }
  m_points.push_back(p);
  m_types.push_back(type);
}

Status GraphicsPath::AddLine(REAL x1, REAL y1, REAL x2, REAL y2) {
  Append(PointF(x1, y1), 1);
  Append(PointF(x2, y2), 1);
  return Ok;
}

// The first point is joined by a line to the figure still open, if there is one; call StartFigure
// first to keep them apart.
Status GraphicsPath::AddLines(const PointF* points, INT count) {
  if (!points || count <= 0) return InvalidParameter;
  for (INT i = 0; i < count; ++i) Append(points[i], 1);
  return Ok;
}

Status GraphicsPath::AddBezier(REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4) {
  Append(PointF(x1, y1), 1);
  // Type 3 points come in threes, two controls and an end point; BuildPath depends on that
  // grouping.
  Append(PointF(x2, y2), 3);
  Append(PointF(x3, y3), 3);
  Append(PointF(x4, y4), 3);
  return Ok;
}

// Approximates the arc by Bezier curves of at most a quarter turn each. Angles are in degrees and
// positive ones run clockwise on screen, where y grows downwards. An open figure is joined to the
// arc's start by a line.
Status GraphicsPath::AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle) {
  if (width <= 0 || height <= 0) return InvalidParameter;
  double rx = width / 2.0, ry = height / 2.0, cx = x + rx, cy = y + ry;
  sweepAngle = std::clamp(sweepAngle, -360.0f, 360.0f);
  // 360 degrees take 4 curves and 100 take 2. The small subtraction keeps rounding from adding one
  // at exact multiples of 90, and the minimum of 1 keeps a zero sweep from dividing by zero.
  int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweepAngle) / 90.0 - 1e-9)));
  double step = sweepAngle / segments * M_PI / 180.0;
  double a = startAngle * M_PI / 180.0;
  // Angles are measured on the ellipse as GDI+ does: through the bounding circle.
  auto at = [&](double t) {
    return PointF(static_cast<REAL>(cx + rx * std::cos(t)), static_cast<REAL>(cy + ry * std::sin(t)));
  };
  Append(at(a), 1);
  // Control point distance along the tangent for a unit circle, about 0.5523 for a quarter turn.
  // It turns negative with the sweep, so arcs in either direction share the code.
  double k = 4.0 / 3.0 * std::tan(step / 4);
  for (int i = 0; i < segments; ++i) {
    double t0 = a + i * step, t1 = t0 + step;
    PointF c1(static_cast<REAL>(cx + rx * (std::cos(t0) - k * std::sin(t0))),
              static_cast<REAL>(cy + ry * (std::sin(t0) + k * std::cos(t0))));
    PointF c2(static_cast<REAL>(cx + rx * (std::cos(t1) + k * std::sin(t1))),
              static_cast<REAL>(cy + ry * (std::sin(t1) - k * std::cos(t1))));
    Append(c1, 3);
    Append(c2, 3);
    Append(at(t1), 3);
  }
  return Ok;
}

Status GraphicsPath::AddEllipse(REAL x, REAL y, REAL width, REAL height) {
  // Keeps the ellipse from being joined to a figure left open before it; closing it afterwards
  // does the same for what follows.
  StartFigure();
  Status s = AddArc(x, y, width, height, 0, 360);
  CloseFigure();
  return s;
}

Status GraphicsPath::AddRectangle(const RectF& r) {
  // Four corners in order around the rectangle; the fourth side comes from closing the figure, not
  // from a repeated point.
  PointF corners[] = {{r.X, r.Y}, {r.X + r.Width, r.Y}, {r.X + r.Width, r.Y + r.Height}, {r.X, r.Y + r.Height}};
  return AddPolygon(corners, 4);
}

Status GraphicsPath::AddPolygon(const PointF* points, INT count) {
  if (!points || count < 3) return InvalidParameter;
  StartFigure();
  AddLines(points, count);
  return CloseFigure();
}

Status GraphicsPath::StartFigure() {
  m_newFigure = true;
  return Ok;
}

Status GraphicsPath::CloseFigure() {
  // The close mark is a high bit on the last point's type, leaving the kind below it. A figure
  // already closed or not yet begun is left alone.
  if (!m_types.empty() && !m_newFigure) m_types.back() |= 0x80;
  m_newFigure = true;
  return Ok;
}

// ---- Graphics ----

struct GraphicsData {
  // Either this or image is the target, chosen by the constructor. Neither is owned, so both must
  // outlive the Graphics.
  HDC hdc = nullptr;
  Image* image = nullptr;
  SmoothingMode smoothing = SmoothingModeNone;
  PixelOffsetMode offset = PixelOffsetModeNone;
  InterpolationMode interpolation = InterpolationModeBilinear;

  // One drawing operation: a Cairo context over the target, written back at the end.
  struct Target {
    // Filled by Begin and released by End. The image field is set for image targets and the temp
    // fields for a DC drawn through a copy; both stay null when Cairo draws straight into a DC's
    // surface.
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    ImageData* image = nullptr;
    HDC tempDc = nullptr;
    HBITMAP tempBitmap = nullptr;
    HGDIOBJ tempOld = nullptr;
    HDC hdc = nullptr;
    int width = 0;
    int height = 0;
  };

  // Prepares the target and sets clip, origin, antialiasing and pixel offset. End must follow a
  // true result; after false there is nothing to release.
  bool Begin(Target& t) {
    if (image) {
      if (!image->Data()) return false;
      t.image = image->Data();
      // Cairo draws on a premultiplied copy, which End converts back; this is how 24-bit and
      // straight alpha images can be targets too.
      t.surface = ToCairo(*t.image);
    } else {
      auto surface = qmv::platform::gdi::GetDCSurface(hdc);
      POINT origin{0, 0};
      if (surface) {
        // Draws directly into the surface's memory, so End has nothing to copy back.
        t.surface = cairo_image_surface_create_for_data(surface->Bits(), CAIRO_FORMAT_RGB24, surface->Width(),
                                                        surface->Height(), surface->Stride());
      } else {
        // Another kind of target: draw into a copy and blit it back.
        HBITMAP current = static_cast<HBITMAP>(GetCurrentObject(hdc, OBJ_BITMAP));
        BITMAP bm{};
        if (!current || !GetObjectW(current, sizeof bm, &bm)) return false;
        t.width = bm.bmWidth;
        t.height = bm.bmHeight;
        BITMAPINFO info{};
        info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), t.width, -t.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        t.tempBitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!t.tempBitmap) return false;
        t.tempDc = CreateCompatibleDC(nullptr);
        t.tempOld = SelectObject(t.tempDc, t.tempBitmap);
        // Brings in the present contents, since drawing may blend with them and End copies the
        // whole bitmap back.
        BitBlt(t.tempDc, 0, 0, t.width, t.height, hdc, 0, 0, SRCCOPY);
        t.surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(bits), CAIRO_FORMAT_RGB24, t.width,
                                                        t.height, t.width * 4);
        // Remembered for the blit back in End.
        t.hdc = hdc;
      }
      // The DC's clip and origin: draw where GDI would.
      HRGN clip = CreateRectRgn(0, 0, 0, 0);
      int kind = GetClipRgn(hdc, clip);
      GetDCOrgEx(hdc, &origin);
      POINT logical{0, 0};
      // The device position of logical (0, 0), which carries the DC's window and viewport origins
      // over to Cairo.
      LPtoDP(hdc, &logical, 1);
      t.cr = cairo_create(t.surface);
      // 1 means that the DC has a clip region. Without one the drawing is limited only by the
      // surface.
      if (kind == 1) {
        DWORD size = GetRegionData(clip, 0, nullptr);
        std::vector<std::uint8_t> buffer(size);
        auto* rgn = reinterpret_cast<RGNDATA*>(buffer.data());
        GetRegionData(clip, size, rgn);
        auto* rects = reinterpret_cast<RECT*>(rgn->Buffer);
        for (DWORD i = 0; i < rgn->rdh.nCount; ++i) {
          // The region counts from the DC's own corner while Cairo counts from the surface's,
          // hence the added origin.
          cairo_rectangle(t.cr, rects[i].left + origin.x, rects[i].top + origin.y, rects[i].right - rects[i].left,
                          rects[i].bottom - rects[i].top);
        }
        // Must come before the translation below, because the rectangles are already in surface
        // coordinates. A region without rectangles clips everything away.
        cairo_clip(t.cr);
      }
      DeleteObject(clip);
      cairo_translate(t.cr, logical.x + origin.x, logical.y + origin.y);
    }
    if (!t.cr) t.cr = cairo_create(t.surface);
    cairo_set_antialias(t.cr, smoothing == SmoothingModeAntiAlias8x8 ? CAIRO_ANTIALIAS_BEST
                              : (smoothing == SmoothingModeAntiAlias || smoothing == SmoothingModeHighQuality)
                                  ? CAIRO_ANTIALIAS_GRAY
                                  : CAIRO_ANTIALIAS_NONE);
    // GDI+ puts pixel centres on whole coordinates unless the offset is half a pixel.
    if (offset != PixelOffsetModeHalf && offset != PixelOffsetModeHighQuality) cairo_translate(t.cr, 0.5, 0.5);
    return true;
  }

  // The order matters: the context goes first, the flush completes the pixels, and only then are
  // they copied out. The temporary bitmap is selected out of its DC before either is deleted.
  void End(Target& t) {
    cairo_destroy(t.cr);
    cairo_surface_flush(t.surface);
    if (t.image) FromCairo(t.surface, *t.image);
    cairo_surface_destroy(t.surface);
    if (t.tempDc) {
      BitBlt(t.hdc, 0, 0, t.width, t.height, t.tempDc, 0, 0, SRCCOPY);
      SelectObject(t.tempDc, t.tempOld);
      DeleteDC(t.tempDc);
      DeleteObject(t.tempBitmap);
    }
  }
};

namespace {

// Cairo takes straight colour as fractions and multiplies by alpha itself, so the channels must
// not be premultiplied here.
void SetColor(cairo_t* cr, ARGB c) {
  cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                        ((c >> 24) & 0xFF) / 255.0);
}

void BuildPath(cairo_t* cr, const GraphicsPath& path) {
  const auto& pts = path.Points();
  const auto& types = path.Types();
  cairo_new_path(cr);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    // Strips the close mark, which is tested on its own at the end of the loop.
    BYTE kind = types[i] & 0x07;
    if (kind == 0) {
      cairo_move_to(cr, pts[i].X, pts[i].Y);
    } else if (kind == 3 && i + 2 < pts.size()) {
      cairo_curve_to(cr, pts[i].X, pts[i].Y, pts[i + 1].X, pts[i + 1].Y, pts[i + 2].X, pts[i + 2].Y);
      // Skips to the curve's end point, so the test for the close mark below looks at the point
      // that carries it.
      i += 2;
    } else {
      cairo_line_to(cr, pts[i].X, pts[i].Y);
    }
    if (types[i] & 0x80) cairo_close_path(cr);
  }
}

// The anchor caps are drawn as plain ones of the nearest shape; caps without a counterpart become
// flat.
cairo_line_cap_t CapOf(LineCap cap) {
  switch (cap) {
    case LineCapRound:
    case LineCapRoundAnchor:
      return CAIRO_LINE_CAP_ROUND;
    case LineCapSquare:
    case LineCapSquareAnchor:
      return CAIRO_LINE_CAP_SQUARE;
    default:
      return CAIRO_LINE_CAP_BUTT;
  }
}

}  // namespace

Graphics::Graphics(HDC hdc) : m_data(std::make_unique<GraphicsData>()) {
  m_data->hdc = hdc;
  // A constructor cannot return a status, so a bad target is recorded here and shows again when
  // Begin fails.
  if (!hdc || GetObjectType(hdc) == 0) m_lastStatus = InvalidParameter;
}

Graphics::Graphics(Image* image) : m_data(std::make_unique<GraphicsData>()) {
  m_data->image = image;
  if (!image || !image->Data()) m_lastStatus = InvalidParameter;
}

Graphics::~Graphics() = default;
Graphics* Graphics::FromHDC(HDC hdc) { return new Graphics(hdc); }
Graphics* Graphics::FromImage(Image* image) { return new Graphics(image); }

Status Graphics::SetSmoothingMode(SmoothingMode mode) {
  if (mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias8x8) return m_lastStatus = InvalidParameter;
  // Only stored; each operation applies it afresh in Begin, so a change affects later drawing
  // alone.
  m_data->smoothing = mode;
  return Ok;
}
SmoothingMode Graphics::GetSmoothingMode() const { return m_data->smoothing; }
Status Graphics::SetPixelOffsetMode(PixelOffsetMode mode) {
  if (mode < PixelOffsetModeDefault || mode > PixelOffsetModeHalf) return m_lastStatus = InvalidParameter;
  m_data->offset = mode;
  return Ok;
}
PixelOffsetMode Graphics::GetPixelOffsetMode() const { return m_data->offset; }
Status Graphics::SetInterpolationMode(InterpolationMode mode) {
  // Read by DrawImage, which tells only nearest neighbour from the rest.
  m_data->interpolation = mode;
  return Ok;
}
// Every operation writes its result back in End before returning, so nothing is ever waiting.
Status Graphics::Flush() { return Ok; }

Status Graphics::Clear(const Color& color) {
  GraphicsData::Target t;
  if (!m_data->Begin(t)) return m_lastStatus = InvalidParameter;
  // Replaces pixels, alpha included, instead of blending, so a transparent colour really clears an
  // image. The DC's clip still limits it.
  cairo_set_operator(t.cr, CAIRO_OPERATOR_SOURCE);
  SetColor(t.cr, color.GetValue());
  cairo_paint(t.cr);
  m_data->End(t);
  return Ok;
}

// All outline drawing ends here: the Draw functions build a path and pass it on.
Status Graphics::Stroke(const Pen* pen, const GraphicsPath& path) {
  if (!pen) return m_lastStatus = InvalidParameter;
  GraphicsData::Target t;
  if (!m_data->Begin(t)) return m_lastStatus = InvalidParameter;
  BuildPath(t.cr, path);
  Color c;
  pen->GetColor(&c);
  SetColor(t.cr, c.GetValue());
  // Pens of zero or negative width draw one unit wide, where Cairo would draw nothing.
  double width = pen->GetWidth() <= 0 ? 1.0 : pen->GetWidth();
  cairo_set_line_width(t.cr, width);
  // Cairo has a single cap for both ends of a line, so the pen's end cap serves the start as well.
  cairo_set_line_cap(t.cr, CapOf(pen->GetEndCap()));
  cairo_set_line_join(t.cr, pen->GetLineJoin() == LineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                            : pen->GetLineJoin() == LineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                                  : CAIRO_LINE_JOIN_MITER);
  // Indexed by dash style, each a list of lengths on and off in pen widths. Dash-dot with a pen of
  // width 2 becomes 6, 2, 2, 2.
  static const std::vector<double> dashes[] = {{}, {3, 1}, {1, 1}, {3, 1, 1, 1}, {3, 1, 1, 1, 1, 1}};
  // Guards the index into the table; any other style is drawn solid.
  if (pen->GetDashStyle() > DashStyleSolid && pen->GetDashStyle() <= DashStyleDashDotDot) {
    std::vector<double> d = dashes[pen->GetDashStyle()];
    for (auto& v : d) v *= width;
    cairo_set_dash(t.cr, d.data(), static_cast<int>(d.size()), 0);
  }
  cairo_stroke(t.cr);
  m_data->End(t);
  return Ok;
}

Status Graphics::Fill(const Brush* brush, const GraphicsPath& path) {
  if (!brush) return m_lastStatus = InvalidParameter;
  GraphicsData::Target t;
  if (!m_data->Begin(t)) return m_lastStatus = InvalidParameter;
  BuildPath(t.cr, path);
  // The path's own fill mode decides how overlapping figures are treated; FillPolygon passes its
  // mode in through the path.
  cairo_set_fill_rule(t.cr, path.GetFillMode() == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  SetColor(t.cr, brush->Argb());
  cairo_fill(t.cr);
  m_data->End(t);
  return Ok;
}

Status Graphics::DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
  GraphicsPath path;
  path.AddLine(x1, y1, x2, y2);
  return Stroke(pen, path);
}

Status Graphics::DrawLines(const Pen* pen, const PointF* points, INT count) {
  if (!points || count < 2) return m_lastStatus = InvalidParameter;
  GraphicsPath path;
  path.AddLines(points, count);
  return Stroke(pen, path);
}

Status Graphics::DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height) {
  GraphicsPath path;
  path.AddRectangle(RectF(x, y, width, height));
  return Stroke(pen, path);
}

Status Graphics::FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height) {
  GraphicsPath path;
  path.AddRectangle(RectF(x, y, width, height));
  return Fill(brush, path);
}

Status Graphics::DrawEllipse(const Pen* pen, REAL x, REAL y, REAL width, REAL height) {
  GraphicsPath path;
  // An ellipse without width or height is refused before anything is drawn.
  if (path.AddEllipse(x, y, width, height) != Ok) return m_lastStatus = InvalidParameter;
  return Stroke(pen, path);
}

Status Graphics::FillEllipse(const Brush* brush, REAL x, REAL y, REAL width, REAL height) {
  GraphicsPath path;
  if (path.AddEllipse(x, y, width, height) != Ok) return m_lastStatus = InvalidParameter;
  return Fill(brush, path);
}

Status Graphics::DrawArc(const Pen* pen, REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle) {
  GraphicsPath path;
  if (path.AddArc(x, y, width, height, startAngle, sweepAngle) != Ok) return m_lastStatus = InvalidParameter;
  return Stroke(pen, path);
}

Status Graphics::DrawBezier(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4) {
  GraphicsPath path;
  path.AddBezier(x1, y1, x2, y2, x3, y3, x4, y4);
  return Stroke(pen, path);
}

Status Graphics::DrawPolygon(const Pen* pen, const PointF* points, INT count) {
  GraphicsPath path;
  if (path.AddPolygon(points, count) != Ok) return m_lastStatus = InvalidParameter;
  return Stroke(pen, path);
}

Status Graphics::FillPolygon(const Brush* brush, const PointF* points, INT count, FillMode mode) {
  GraphicsPath path(mode);
  if (path.AddPolygon(points, count) != Ok) return m_lastStatus = InvalidParameter;
  return Fill(brush, path);
}

Status Graphics::DrawPath(const Pen* pen, const GraphicsPath* path) {
  if (!path) return m_lastStatus = InvalidParameter;
  return Stroke(pen, *path);
}

Status Graphics::FillPath(const Brush* brush, const GraphicsPath* path) {
  if (!path) return m_lastStatus = InvalidParameter;
  return Fill(brush, *path);
}

Status Graphics::DrawImage(Image* image, INT x, INT y) {
  if (!image || !image->Data()) return m_lastStatus = InvalidParameter;
  // Draws at the image's size in pixels, one image pixel to one unit.
  return DrawImage(image, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(image->GetWidth()),
                   static_cast<REAL>(image->GetHeight()));
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height) {
  if (!image || !image->Data() || image->Data()->locked) return m_lastStatus = InvalidParameter;
  // Copied before Begin touches the target, so an image can be drawn onto itself.
  cairo_surface_t* source = ToCairo(*image->Data());
  GraphicsData::Target t;
  if (!m_data->Begin(t)) {
    // The source does not belong to the target, so End would not free it and this path has to.
    cairo_surface_destroy(source);
    return m_lastStatus = InvalidParameter;
  }
  // Images are placed on pixel edges whatever the offset mode.
  if (m_data->offset != PixelOffsetModeHalf && m_data->offset != PixelOffsetModeHighQuality) {
    // Takes back the half pixel added by Begin, so that an image at (0, 0) fills whole pixels and
    // is not blurred over two.
    cairo_translate(t.cr, -0.5, -0.5);
  }
  cairo_translate(t.cr, x, y);
  // Comes after the move, so x and y are not scaled. From here on one unit is one image pixel: 100
  // pixels drawn 50 wide give a factor of 0.5.
  cairo_scale(t.cr, width / image->GetWidth(), height / image->GetHeight());
  cairo_set_source_surface(t.cr, source, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(t.cr), m_data->interpolation == InterpolationModeNearestNeighbor
                                                       ? CAIRO_FILTER_NEAREST
                                                       : CAIRO_FILTER_GOOD);
  // Beyond its edge the image repeats the border pixels; otherwise smoothing would mix in
  // transparency and leave faint edges.
  cairo_pattern_set_extend(cairo_get_source(t.cr), CAIRO_EXTEND_PAD);
  cairo_rectangle(t.cr, 0, 0, image->GetWidth(), image->GetHeight());
  cairo_fill(t.cr);
  m_data->End(t);
  cairo_surface_destroy(source);
  return Ok;
}

}  // namespace Gdiplus
