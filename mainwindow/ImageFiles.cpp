/*
 * Converts a packed DIB to 24-bit rows, encodes them with GDI+ and saves the result as an image
 * file. SaveDibAsImage drives the work: it validates and converts first, then starts GDI+, finds
 * the encoder for the path's extension, writes a temporary file and renames it over the target.
 * Each of these steps can end the save with false, except the choice of image type. UniqueFilePath
 * stands apart and picks a free name for a caller to use.
 */
#include "mainwindow/ImageFiles.h"

#include <algorithm>
#include <cwctype>
#include <memory>

#include "platform/fs/fileapi.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/text/SmallText.h"

namespace mainwindow {

namespace {

uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr size_t kHeaderSize = 40;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

using qmv::text::Lower;

std::wstring ExtensionOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  const size_t dot = path.rfind(L'.');
  // A dot before the last separator belongs to a folder: "C:\a.b\pic" has no extension.
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return L"";
  return path.substr(dot);
}

}  // namespace

bool DibToTopDownRgb24(const uint8_t* dib, size_t size, Rgb24Image& out) {
  if (!dib || size < kHeaderSize) return false;
  const uint32_t headerSize = Read32(dib);
  if (headerSize < kHeaderSize || headerSize > size) return false;
  const auto width = static_cast<int32_t>(Read32(dib + 4));
  const auto height = static_cast<int32_t>(Read32(dib + 8));
  const uint16_t bits = Read16(dib + 14);
  const uint32_t compression = Read32(dib + 16);
  if (bits != 16 && bits != 24 && bits != 32) return false;
  if (compression != kBiRgb && !(compression == kBiBitfields && bits != 24)) return false;
  // The width limit keeps the output stride well inside an int: 65535 pixels give 196608 bytes. A
  // negative height marks a top-down DIB.
  if (width <= 0 || height == 0 || height == INT32_MIN || width > 65535) return false;
  const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  if (rows > 65535) return false;
  // Bit-field masks follow a 40-byte header as three double words.
  const size_t pixelsAt = headerSize + (compression == kBiBitfields && headerSize == kHeaderSize ? 12 : 0);
  // Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4 double
  // words, so 16 bytes.
  const size_t inStride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  // Checking the offset first keeps the subtraction from wrapping, and dividing instead of
  // multiplying avoids overflow. The stride is at least 4 because the width is positive.
  if (pixelsAt > size || (size - pixelsAt) / inStride < static_cast<size_t>(rows)) return false;

  out.width = width;
  out.height = static_cast<int>(rows);
  out.stride = (width * 3 + 3) / 4 * 4;
  out.pixels.assign(static_cast<size_t>(out.stride) * out.height, 0);
  for (int y = 0; y < out.height; ++y) {
    // Bottom-up input is flipped: with 3 rows, output row 0 reads source row 2.
    const int sourceRow = height > 0 ? out.height - 1 - y : y;
    const uint8_t* in = dib + pixelsAt + static_cast<size_t>(sourceRow) * inStride;
    uint8_t* o = out.pixels.data() + static_cast<size_t>(y) * out.stride;
    for (int x = 0; x < width; ++x, o += 3) {
      if (bits == 24) {
        o[0] = in[x * 3];
        o[1] = in[x * 3 + 1];
        o[2] = in[x * 3 + 2];
      } else if (bits == 32) {
        o[0] = in[x * 4];
        o[1] = in[x * 4 + 1];
        o[2] = in[x * 4 + 2];
      } else {
        const uint16_t p = Read16(in + x * 2);
        // Stretches 5 or 6 bits to the full byte range: 31 x 33 >> 2 and 63 x 65 >> 4 both give
        // 255.
        o[0] = static_cast<uint8_t>(((p & 0x1f) * 33) >> 2);
        o[1] = static_cast<uint8_t>((((p >> 5) & 0x3f) * 65) >> 4);
        o[2] = static_cast<uint8_t>((((p >> 11) & 0x1f) * 33) >> 2);
      }
    }
  }
  return true;
}

const wchar_t* ImageMimeTypeForPath(const std::wstring& path) {
  const std::wstring ext = Lower(ExtensionOf(path));
  if (ext == L".jpg") return L"image/jpeg";
  if (ext == L".bmp") return L"image/bmp";
  return L"image/png";
}

namespace {

// GDI+ objects must be gone before the session ends, so it has to be declared ahead of them.
class GdiplusSession {
 public:
  GdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    m_ok = Gdiplus::GdiplusStartup(&m_token, &input, nullptr) == Gdiplus::Ok;
  }
  ~GdiplusSession() {
    if (m_ok) Gdiplus::GdiplusShutdown(m_token);
  }
  bool Ok() const { return m_ok; }

 private:
  ULONG_PTR m_token = 0;
  bool m_ok = false;
};

bool FindEncoder(const wchar_t* mime, CLSID& clsid) {
  UINT count = 0;
  UINT bytes = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || count == 0 || bytes == 0) return false;
  // The buffer is sized by bytes, not by count, since it also holds the strings that the entries
  // point to.
  std::vector<uint8_t> buffer(bytes);
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, bytes, encoders) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (encoders[i].MimeType && std::wstring(encoders[i].MimeType) == mime) {
      clsid = encoders[i].Clsid;
      return true;
    }
  }
  return false;
}

}  // namespace

bool SaveDibAsImage(const std::wstring& path, const uint8_t* dib, size_t size, int jpegQuality) {
  Rgb24Image image;
  if (path.empty() || !DibToTopDownRgb24(dib, size, image)) return false;
  GdiplusSession session;
  if (!session.Ok()) return false;
  const wchar_t* mime = ImageMimeTypeForPath(path);
  CLSID encoder{};
  if (!FindEncoder(mime, encoder)) return false;

  Gdiplus::EncoderParameters params{};
  ULONG quality = static_cast<ULONG>(std::clamp(jpegQuality, 0, 100));
  const bool jpeg = std::wstring(mime) == L"image/jpeg";
  if (jpeg) {
    params.Count = 1;
    params.Parameter[0].Guid = Gdiplus::EncoderQuality;
    params.Parameter[0].Type = Gdiplus::EncoderParameterValueTypeLong;
    params.Parameter[0].NumberOfValues = 1;
    // The parameter holds a pointer, so `quality` has to live until Save returns.
    params.Parameter[0].Value = &quality;
  }
  const std::wstring temporary = path + L".partial";
  Gdiplus::Status status;
  {
    // The bitmap uses the rows in `image.pixels` without copying them, so that buffer must outlive
    // it. The block destroys the bitmap before the rename and before GDI+ shuts down.
    Gdiplus::Bitmap bitmap(image.width, image.height, image.stride, Gdiplus::PixelFormat24bppRGB, image.pixels.data());
    status = bitmap.Save(temporary.c_str(), &encoder, jpeg ? &params : nullptr);
  }
  if (status != Gdiplus::Ok || !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring UniqueFilePath(const std::wstring& path, bool (*exists)(const std::wstring&)) {
  if (!exists(path)) return path;
  const std::wstring ext = ExtensionOf(path);
  const std::wstring stem = path.substr(0, path.size() - ext.size());
  // With "a.png" and "a (2).png" taken the result is "a (3).png". After 99999 the search gives up
  // and returns an empty path, which callers must check for.
  for (int n = 2; n < 100000; ++n) {
    std::wstring candidate = stem + L" (" + std::to_wstring(n) + L")" + ext;
    if (!exists(candidate)) return candidate;
  }
  return L"";
}

}  // namespace mainwindow
