// Icons and cursors as objects, and LoadImageW for bitmap, icon and cursor files.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <iterator>

#include "platform/fs/pathmap.h"
#include "platform/gdi/Objects.h"
#include "platform/gdi/imagecodecs.h"
#include "platform/gdi/userdraw.h"

namespace qmv::platform::gdi {
namespace {

constexpr int kDefaultIconSize = 32;

class IconObject : public GdiObject {
 public:
  // Not a GDI object kind: GetObjectType answers 0 for icons, as on Windows.
  DWORD Type() const override { return 0; }
  bool isIcon = true;
  POINT hotspot{};
  std::shared_ptr<BitmapObject> color;  // 32-bit, straight alpha; null for monochrome icons
  std::shared_ptr<BitmapObject> mask;   // 1-bit AND mask (twice as high without colour)
  int Width() const { return (color ? color : mask)->width; }
  int Height() const { return color ? color->height : mask->height / 2; }
};

std::shared_ptr<BitmapObject> CopyBitmap(const BitmapObject& source, int bpp) {
  auto copy = BitmapObject::Create(source.width, source.height, bpp, false, true);
  if (!copy) return nullptr;
  PixelView from = source.View(), to = copy->View();
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x < source.width; ++x) {
      std::uint32_t v = from.Get(x, y);
      std::uint32_t rgb = from.ToRgb(v) | (from.bpp == 32 ? v & 0xFF000000u : 0);
      to.Put(x, y, bpp == 1 ? to.Realize(rgb & 0xFFFFFF) : rgb);
    }
  }
  return copy;
}

std::shared_ptr<IconObject> LookupIcon(HICON icon) {
  auto object = LookupObject(reinterpret_cast<HGDIOBJ>(icon));
  auto typed = std::dynamic_pointer_cast<IconObject>(object);
  if (object && !typed) SetLastError(ERROR_INVALID_HANDLE);
  return typed;
}

HICON PublishIcon(std::shared_ptr<IconObject> icon) { return reinterpret_cast<HICON>(InsertObject(std::move(icon))); }

// An icon from decoded pixels: the colour bitmap keeps the alpha, the mask marks
// transparent pixels (alpha 0) with 1.
std::shared_ptr<IconObject> IconFromImage(const DecodedImage& image, const std::vector<std::uint8_t>* andMask) {
  auto icon = std::make_shared<IconObject>();
  icon->color = BitmapObject::Create(image.width, image.height, 32, true, true);
  icon->mask = BitmapObject::Create(image.width, image.height, 1, false, true);
  if (!icon->color || !icon->mask) return nullptr;
  PixelView color = icon->color->View(), mask = icon->mask->View();
  std::uint32_t andStride = ((static_cast<std::uint32_t>(image.width) + 31) / 32) * 4;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      std::uint32_t p = image.pixels[static_cast<std::size_t>(y) * image.width + x];
      bool transparent;
      if (andMask) {
        // DIB icons store the mask bottom-up after the colour rows.
        const std::uint8_t* row = andMask->data() + static_cast<std::size_t>(image.height - 1 - y) * andStride;
        transparent = (row[x >> 3] >> (7 - (x & 7))) & 1;
        if (!image.hasAlpha) p = (p & 0xFFFFFF) | (transparent ? 0 : 0xFF000000u);
      } else {
        transparent = (p >> 24) == 0;
      }
      color.Put(x, y, p);
      mask.Put(x, y, transparent ? 1 : 0);
    }
  }
  return icon;
}

// One image of an .ico/.cur file: a PNG, or a DIB with its height doubled for the mask.
std::shared_ptr<IconObject> DecodeIconEntry(const std::uint8_t* data, std::size_t size) {
  DecodedImage image;
  if (SniffImageFormat(data, size) == ImageFormat::Png) {
    return DecodeImage(data, size, image) ? IconFromImage(image, nullptr) : nullptr;
  }
  if (size < 40) return nullptr;
  auto le32 = [&](std::size_t at) {
    return static_cast<std::int32_t>(data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) |
                                     (static_cast<std::uint32_t>(data[at + 3]) << 24));
  };
  std::int32_t headerSize = le32(0), width = le32(4), doubled = le32(8);
  int bpp = data[14] | (data[15] << 8);
  if (headerSize < 40 || width <= 0 || doubled <= 0 || doubled % 2 || bpp == 0) return nullptr;
  int height = doubled / 2;
  std::size_t colors =
      bpp <= 8 ? (static_cast<std::size_t>(le32(32)) ? static_cast<std::size_t>(le32(32)) : (1u << bpp)) : 0;
  std::uint64_t xorStride = ((static_cast<std::uint64_t>(width) * bpp + 31) / 32) * 4;
  std::uint64_t andStride = ((static_cast<std::uint64_t>(width) + 31) / 32) * 4;
  std::uint64_t pixelsAt = static_cast<std::uint64_t>(headerSize) + colors * 4;
  if (pixelsAt + (xorStride + andStride) * height > size) return nullptr;
  // Wrap the colour part as a BMP file so the one BMP reader does the work.
  std::vector<std::uint8_t> bmp(14);
  bmp[0] = 'B';
  bmp[1] = 'M';
  std::uint32_t offBits = 14 + static_cast<std::uint32_t>(pixelsAt);
  std::memcpy(bmp.data() + 10, &offBits, 4);
  bmp.insert(bmp.end(), data, data + pixelsAt + xorStride * height);
  std::int32_t realHeight = height;
  std::memcpy(bmp.data() + 14 + 8, &realHeight, 4);
  std::uint32_t zero = 0;
  std::memcpy(bmp.data() + 14 + 16, &zero, 4);  // BI_RGB
  if (!DecodeImage(bmp.data(), bmp.size(), image)) return nullptr;
  std::vector<std::uint8_t> andMask(data + pixelsAt + xorStride * height,
                                    data + pixelsAt + (xorStride + andStride) * height);
  return IconFromImage(image, &andMask);
}

std::shared_ptr<IconObject> LoadIconFile(const std::vector<std::uint8_t>& file, bool cursor, int want) {
  if (file.size() < 6 || file[0] || file[1] || file[2] != (cursor ? 2 : 1) || file[3]) return nullptr;
  int count = file[4] | (file[5] << 8);
  if (count <= 0 || 6 + static_cast<std::size_t>(count) * 16 > file.size()) return nullptr;
  int best = -1, bestScore = 1 << 30;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* e = file.data() + 6 + i * 16;
    int w = e[0] ? e[0] : 256;
    int bits = e[6] | (e[7] << 8);
    int score = std::abs(w - want) * 64 - (cursor ? 0 : bits);
    if (score < bestScore) {
      bestScore = score;
      best = i;
    }
  }
  const std::uint8_t* e = file.data() + 6 + best * 16;
  std::uint32_t bytes = e[8] | (e[9] << 8) | (e[10] << 16) | (static_cast<std::uint32_t>(e[11]) << 24);
  std::uint32_t offset = e[12] | (e[13] << 8) | (e[14] << 16) | (static_cast<std::uint32_t>(e[15]) << 24);
  if (offset > file.size() || bytes > file.size() - offset) return nullptr;
  auto icon = DecodeIconEntry(file.data() + offset, bytes);
  if (icon && cursor) {
    icon->isIcon = false;
    icon->hotspot = POINT{e[4] | (e[5] << 8), e[6] | (e[7] << 8)};
  }
  return icon;
}

std::shared_ptr<BitmapObject> BitmapFromImage(const DecodedImage& image, bool dib) {
  int bpp = dib && !image.hasAlpha && image.bitsPerPixel <= 24 ? 24 : 32;
  auto bitmap = BitmapObject::Create(image.width, image.height, bpp, dib, !dib);
  if (!bitmap) return nullptr;
  if (dib) {
    bitmap->header = BITMAPINFOHEADER{
        sizeof(BITMAPINFOHEADER), image.width, image.height, 1, static_cast<WORD>(bpp), BI_RGB, 0, 0, 0, 0, 0};
  }
  PixelView view = bitmap->View();
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      std::uint32_t p = image.pixels[static_cast<std::size_t>(y) * image.width + x];
      view.Put(x, y, bpp == 32 ? (image.hasAlpha ? p : p & 0xFFFFFF) : p & 0xFFFFFF);
    }
  }
  return bitmap;
}

DecodedImage Resized(const DecodedImage& image, int width, int height) {
  if ((width <= 0 || width == image.width) && (height <= 0 || height == image.height)) return image;
  DecodedImage out = image;
  out.width = width > 0 ? width : image.width;
  out.height = height > 0 ? height : image.height;
  out.pixels.assign(static_cast<std::size_t>(out.width) * out.height, 0);
  for (int y = 0; y < out.height; ++y) {
    int sy = static_cast<int>((y + 0.5) * image.height / out.height);
    for (int x = 0; x < out.width; ++x) {
      int sx = static_cast<int>((x + 0.5) * image.width / out.width);
      out.pixels[static_cast<std::size_t>(y) * out.width + x] =
          image.pixels[static_cast<std::size_t>(sy) * image.width + sx];
    }
  }
  return out;
}

}  // namespace
}  // namespace qmv::platform::gdi

using namespace qmv::platform::gdi;

HICON CreateIconIndirect(PICONINFO info) {
  if (!info || !info->hbmMask) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto mask = LookupAs<BitmapObject>(info->hbmMask);
  auto color = info->hbmColor ? LookupAs<BitmapObject>(info->hbmColor) : nullptr;
  if (!mask || (info->hbmColor && !color)) return nullptr;
  auto icon = std::make_shared<IconObject>();
  icon->isIcon = info->fIcon != FALSE;
  icon->hotspot = info->fIcon ? POINT{mask->width / 2, (color ? mask->height : mask->height / 2) / 2}
                              : POINT{static_cast<LONG>(info->xHotspot), static_cast<LONG>(info->yHotspot)};
  icon->mask = CopyBitmap(*mask, 1);
  if (color) icon->color = CopyBitmap(*color, 32);
  if (!icon->mask || (color && !icon->color)) return nullptr;
  return PublishIcon(icon);
}

BOOL GetIconInfo(HICON handle, PICONINFO info) {
  auto icon = LookupIcon(handle);
  if (!icon || !info) return FALSE;
  info->fIcon = icon->isIcon ? TRUE : FALSE;
  info->xHotspot = static_cast<DWORD>(icon->hotspot.x);
  info->yHotspot = static_cast<DWORD>(icon->hotspot.y);
  auto mask = CopyBitmap(*icon->mask, 1);
  info->hbmMask = mask ? static_cast<HBITMAP>(InsertObject(mask)) : nullptr;
  info->hbmColor = nullptr;
  if (icon->color) {
    auto color = CopyBitmap(*icon->color, 32);
    info->hbmColor = color ? static_cast<HBITMAP>(InsertObject(color)) : nullptr;
  }
  return TRUE;
}

BOOL DestroyIcon(HICON handle) {
  if (!LookupIcon(handle)) return FALSE;
  return RemoveObject(reinterpret_cast<HGDIOBJ>(handle)) ? TRUE : FALSE;
}

BOOL DestroyCursor(HCURSOR cursor) { return DestroyIcon(cursor); }

HICON CopyIcon(HICON handle) {
  auto icon = LookupIcon(handle);
  if (!icon) return nullptr;
  auto copy = std::make_shared<IconObject>();
  copy->isIcon = icon->isIcon;
  copy->hotspot = icon->hotspot;
  copy->color = icon->color;  // the pixels never change after creation
  copy->mask = icon->mask;
  return PublishIcon(copy);
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON handle, int width, int height, UINT step, HBRUSH flickerFree, UINT flags) {
  auto dc = LookupDc(hdc);
  auto icon = LookupIcon(handle);
  if (!dc || !icon) return FALSE;
  if (flags == 0) flags = DI_NORMAL;
  if (width == 0) width = (flags & DI_DEFAULTSIZE) ? kDefaultIconSize : icon->Width();
  if (height == 0) height = (flags & DI_DEFAULTSIZE) ? kDefaultIconSize : icon->Height();
  PixelView view = dc->Target();
  if (!view.Valid()) return TRUE;
  RECT target = dc->ToTargetRect(RECT{x, y, x + width, y + height});
  Region clip = Region::Combine(dc->EffectiveClip(), Region(target), RGN_AND);
  PixelView mask = icon->mask->View();
  PixelView color = icon->color ? icon->color->View() : PixelView{};
  int iconW = icon->Width(), iconH = icon->Height();
  bool alpha = false;
  if (icon->color) {
    for (int yy = 0; yy < iconH && !alpha; ++yy)
      for (int xx = 0; xx < iconW && !alpha; ++xx) alpha = (color.Get(xx, yy) >> 24) != 0;
  }
  for (const RECT& r : clip.Rects()) {
    for (int ty = r.top; ty < r.bottom; ++ty) {
      int sy = static_cast<int>((ty - target.top + 0.5) * iconH / (target.bottom - target.top));
      for (int tx = r.left; tx < r.right; ++tx) {
        int sx = static_cast<int>((tx - target.left + 0.5) * iconW / (target.right - target.left));
        std::uint32_t d = Wide(view.Get(tx, ty), view.bpp);
        if (alpha && (flags & DI_IMAGE) == DI_IMAGE && (flags & DI_MASK)) {
          std::uint32_t s = color.Get(sx, sy), a = s >> 24, out = 0;
          std::uint32_t dr = view.ToRgb(view.Get(tx, ty));
          for (int c = 0; c < 24; c += 8) {
            out |= ((((s >> c) & 0xFF) * a + ((dr >> c) & 0xFF) * (255 - a) + 127) / 255) << c;
          }
          view.Put(tx, ty, view.bpp == 32 ? out : view.Realize(out));
          continue;
        }
        if (flags & DI_MASK) {
          bool keep = mask.Get(sx, sy) != 0;  // AND: 1 keeps the destination, 0 clears it
          d = keep ? d : 0;
        }
        if (flags & DI_IMAGE) {
          std::uint32_t s = icon->color ? color.Get(sx, sy) & 0xFFFFFF : (mask.Get(sx, sy + iconH) ? 0xFFFFFF : 0);
          d ^= Wide(view.bpp == 32 ? s : view.Realize(s), view.bpp);
        }
        view.Put(tx, ty, Narrow(d, view.bpp));
      }
    }
  }
  (void)step;
  (void)flickerFree;
  return TRUE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
  return DrawIconEx(hdc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags) {
  if (!name || type > IMAGE_CURSOR) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!(flags & LR_LOADFROMFILE)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  std::ifstream in(qmv::platform::WindowsPathToPosix(name), std::ios::binary);
  if (!in) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (type == IMAGE_BITMAP) {
    DecodedImage image;
    if (SniffImageFormat(file.data(), file.size()) != ImageFormat::Bmp ||
        !DecodeImage(file.data(), file.size(), image)) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    auto bitmap = BitmapFromImage(Resized(image, width, height), (flags & LR_CREATEDIBSECTION) != 0);
    return bitmap ? InsertObject(bitmap) : nullptr;
  }
  int want = width > 0 ? width : kDefaultIconSize;
  auto icon = LoadIconFile(file, type == IMAGE_CURSOR, want);
  if (!icon) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  if ((width > 0 || height > 0 || (flags & LR_DEFAULTSIZE)) &&
      (icon->Width() != (width ? width : kDefaultIconSize) || icon->Height() != (height ? height : kDefaultIconSize))) {
    // Rescale the colour and mask to the size asked for.
    int w = width ? width : kDefaultIconSize, h = height ? height : kDefaultIconSize;
    DecodedImage image;
    image.width = icon->Width();
    image.height = icon->Height();
    image.hasAlpha = true;
    PixelView color = icon->color->View();
    for (int yy = 0; yy < image.height; ++yy)
      for (int xx = 0; xx < image.width; ++xx) image.pixels.push_back(color.Get(xx, yy));
    auto scaled = IconFromImage(Resized(image, w, h), nullptr);
    if (scaled) {
      scaled->isIcon = icon->isIcon;
      scaled->hotspot = icon->hotspot;
      icon = scaled;
    }
  }
  return reinterpret_cast<HANDLE>(PublishIcon(icon));
}

BOOL GetICMProfileW(HDC hdc, LPDWORD size, LPWSTR name) {
  if (!LookupDc(hdc) || !size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const char* profile = std::getenv("QMV_DISPLAY_ICC_PROFILE");
  if (!profile || !*profile) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  std::wstring path = qmv::platform::PosixPathToWindows(profile);
  DWORD needed = static_cast<DWORD>(path.size() + 1);
  if (!name || *size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::wmemcpy(name, path.c_str(), needed);
  *size = needed;
  return TRUE;
}
