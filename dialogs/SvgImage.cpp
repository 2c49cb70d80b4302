/*
 * Turns SVG text from a file or a resource into a 32-bit image. Each loader gathers the bytes,
 * ParseSvgDocument keeps a copy of them with the document's size, and RasterizeSvgToImage consumes
 * that document and draws it at a scale. SvgResourceImage::Load works the scale out from a wanted
 * width and then turns or mirrors the finished pixels through RotateFlipImage.
 */
#include "dialogs/SvgImage.h"

#include <cstring>
#include <string>

#include "platform/fs/fileapi.h"
#include "platform/gdi/imagecodecs.h"
#include "platform/mfc/afxwin.h"
#include "platform/resources/resourceapi.h"
#include "platform/text/nls.h"

namespace {

// GDI+ rotate-flip codes the modes ask for.
constexpr int kRotate90FlipNone = 1;
constexpr int kRotate270FlipNone = 3;
constexpr int kRotateNoneFlipX = 4;

bool ReadWholeFile(LPCWSTR path, std::vector<std::uint8_t>& bytes) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  // An empty file and one of 64 MiB or more are refused, which also keeps the size within the
  // DWORD that ReadFile takes.
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (64 << 20);
  if (ok) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    // A read that ends short counts as a failure, so half a document is not parsed.
    ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size();
  }
  CloseHandle(file);
  return ok;
}

}  // namespace

std::unique_ptr<SvgDocument> ParseSvgDocument(const std::uint8_t* data, size_t size) {
  if (!data || size == 0) return nullptr;
  auto document = std::make_unique<SvgDocument>();
  if (!qmv::platform::gdi::SvgDocumentSize(data, size, document->width, document->height)) return nullptr;
  document->bytes.assign(data, data + size);
  return document;
}

HRESULT RasterizeSvgToImage(std::unique_ptr<SvgDocument> document, CImage& image, float scale) {
  image.Destroy();
  if (!document) return E_FAIL;
  // The fraction is dropped: a width of 25 at scale 0.5 gives 12 pixels, and a side that falls
  // below one pixel fails the check below.
  const int width = static_cast<int>(scale * document->width);
  const int height = static_cast<int>(scale * document->height);
  qmv::platform::gdi::DecodedImage pixels;
  if (width <= 0 || height <= 0 ||
      !qmv::platform::gdi::RenderSvg(document->bytes.data(), document->bytes.size(), width, height, pixels) ||
      pixels.width != width || pixels.height != height || !image.Create(width, height, 32)) {
    image.Destroy();
    return E_FAIL;
  }
  // 0xAARRGGBB in memory is blue, green, red, alpha: row by row from the top.
  for (int y = 0; y < height; ++y)
    std::memcpy(image.GetPixelAddress(0, y), &pixels.pixels[static_cast<size_t>(y) * width],
                static_cast<size_t>(width) * 4);
  return S_OK;
}

HRESULT LoadSvgFromFile(LPCWSTR name, CImage& image, float scale) {
  image.Destroy();
  std::wstring wide;
  if (IS_INTRESOURCE(name)) {
    const WCHAR* text = nullptr;
    // With a buffer size of 0 LoadStringW copies nothing and gives a pointer to the resource's own
    // text. That text need not end in a null, so the returned length decides how much is taken. A
    // null name also lands in this branch and gets length 0.
    const int length = name ? LoadStringW(AfxGetResourceHandle(), static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)),
                                          reinterpret_cast<LPWSTR>(&text), 0)
                            : 0;
    if (length <= 0 || !text) return E_FAIL;
    wide.assign(text, static_cast<size_t>(length));
  } else if (name) {
    wide = name;
  }
  if (wide.empty()) return E_FAIL;
  // The name goes through the ANSI code page: a name it cannot hold (it does
  // not come back the same) is not found.
  const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return E_FAIL;
  std::string narrow(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, narrow.data(), bytes, nullptr, nullptr);
  const int chars = MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, nullptr, 0);
  if (chars <= 0) return E_FAIL;
  std::wstring path(static_cast<size_t>(chars), L'\0');
  MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, path.data(), chars);
  // Both conversions were given -1 as length and so counted the closing null, which must go before
  // the comparison with the original name.
  path.resize(static_cast<size_t>(chars) - 1);
  // For example, under code page 1252 a Cyrillic letter comes back as a question mark, so the
  // texts differ and no file is opened.
  if (path != wide) return E_FAIL;
  std::vector<std::uint8_t> text;
  if (!ReadWholeFile(path.c_str(), text)) return E_FAIL;
  return RasterizeSvgToImage(ParseSvgDocument(text.data(), text.size()), image, scale);
}

namespace {

// The resource's bytes (a copy: the resource's own memory stays untouched);
// false when it is missing or empty.
bool SvgResourceBytes(UINT id, std::vector<std::uint8_t>& bytes) {
  HINSTANCE module = AfxGetResourceHandle();
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), L"SVG");
  if (!found) return false;
  const DWORD size = SizeofResource(module, found);
  // Each step runs only if the one before gave something, so the single test of the data pointer
  // covers an empty resource, a failed load and a failed lock.
  HGLOBAL loaded = size ? LoadResource(module, found) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return false;
  const auto* first = static_cast<const std::uint8_t*>(data);
  bytes.assign(first, first + size);
  return true;
}

}  // namespace

HRESULT LoadSvgFromResource(UINT id, CImage& image, float scale) {
  std::vector<std::uint8_t> bytes;
  if (!SvgResourceBytes(id, bytes)) return E_FAIL;
  return RasterizeSvgToImage(ParseSvgDocument(bytes.data(), bytes.size()), image, scale);
}

// Builds the result by walking the target's pixels and asking where each comes from. A quarter
// turn swaps the sides, so the work needs a second image; on a failure the given image stays as it
// was.
HRESULT RotateFlipImage(CImage& image, int rotateFlipCode) {
  // Pixels are copied as whole 32-bit values, so other depths are refused.
  if (image.IsNull() || image.GetBPP() != 32 || rotateFlipCode < 0 || rotateFlipCode > 7) return E_FAIL;
  const int width = image.GetWidth(), height = image.GetHeight();
  const int turns = rotateFlipCode & 3;
  const bool mirror = (rotateFlipCode & 4) != 0;
  const bool sideways = (turns & 1) != 0;
  const int newWidth = sideways ? height : width, newHeight = sideways ? width : height;
  CImage turned;
  if (!turned.Create(newWidth, newHeight, 32, CImage::createAlphaChannel)) return E_FAIL;
  for (int y = 0; y < newHeight; ++y) {
    auto* to = static_cast<std::uint32_t*>(turned.GetPixelAddress(0, y));
    for (int x = 0; x < newWidth; ++x) {
      // Undo the mirror, then the clockwise turns, to find the source pixel.
      const int mx = mirror ? newWidth - 1 - x : x;
      int sx = mx, sy = y;
      // With a source 3 wide and 2 high and code 1, the target is 2 wide and 3 high. Its top left
      // pixel (0, 0) reads source (0, 1), the bottom left one, as a clockwise turn needs. With
      // code 3 it reads (2, 0), the top right one.
      switch (turns) {
        case 1:
          sx = y;
          sy = height - 1 - mx;
          break;
        case 2:
          sx = width - 1 - mx;
          sy = height - 1 - y;
          break;
        case 3:
          sx = width - 1 - y;
          sy = mx;
          break;
        default:
          break;
      }
      to[x] = *static_cast<const std::uint32_t*>(image.GetPixelAddress(sx, sy));
    }
  }
  // The old picture goes only once the turned one is drawn.
  image.Attach(turned.Detach(), CImage::DIBOR_BOTTOMUP);
  // Detach hands over only the bitmap, not the alpha mark that Create set on the other object, so
  // it is set again here.
  image.SetHasAlphaChannel(true);
  return S_OK;
}

HRESULT SvgResourceImage::Load(CImage& image) const {
  std::vector<std::uint8_t> bytes;
  if (!SvgResourceBytes(resourceId, bytes)) return E_FAIL;
  std::unique_ptr<SvgDocument> document = ParseSvgDocument(bytes.data(), bytes.size());
  // This must come before the scale is worked out, which reads the document's width.
  if (!document) {
    image.Destroy();
    return E_FAIL;
  }
  // The wanted width is the one before any turn: a 24 x 12 document at width 48 gets scale 2 and
  // is drawn 48 x 24, and mode 1 then leaves it 24 wide and 48 high.
  const float scale = static_cast<float>(width) / static_cast<float>(document->width);
  const HRESULT result = RasterizeSvgToImage(std::move(document), image, scale);
  if (FAILED(result)) return result;
  switch (mode) {
    case 1:
      RotateFlipImage(image, kRotate90FlipNone);
      break;
    case 2:
      RotateFlipImage(image, kRotate270FlipNone);
      break;
    case 3:
      RotateFlipImage(image, kRotateNoneFlipX);
      break;
    default:
      break;
  }
  return result;
}
