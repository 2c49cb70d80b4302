// Icons and cursors as objects, and LoadImageW for bitmaps, icons and cursors
// from files, from module resources and from the system's own set.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "platform/base/utf.h"
#include "platform/fs/pathmap.h"
#include "platform/gdi/DisplayProfiles.h"
#include "platform/gdi/Objects.h"
#include "platform/gdi/StockImages.h"
#include "platform/gdi/imagecodecs.h"
#include "platform/gdi/userdraw.h"
#include "platform/resources/resourceapi.h"

namespace qmv::platform::gdi {
namespace {

// Size used wherever a caller leaves a dimension out: picking a directory entry, DrawIcon, and
// loads with LR_DEFAULTSIZE.
constexpr int kDefaultIconSize = 32;

// One class holds both icons and cursors; isIcon tells them apart. The loaders build one as a
// plain shared_ptr, scale it if asked, and only then give it a handle through PublishIcon, so a
// load that fails halfway leaves nothing to destroy. Width and Height need a mask whenever color
// is null, so no icon may be published without one.
class IconObject : public GdiObject {
 public:
  // Not a GDI object kind: GetObjectType answers 0 for icons, as on Windows.
  DWORD Type() const override { return 0; }
  // When false the object is a cursor, and the hotspot comes from its data or from the caller of
  // CreateIconIndirect.
  bool isIcon = true;
  bool shared = false;  // LR_SHARED: lives as long as the process, DestroyIcon leaves it
  POINT hotspot{};
  std::shared_ptr<BitmapObject> color;  // 32-bit, straight alpha; null for monochrome icons
  std::shared_ptr<BitmapObject> mask;   // 1-bit AND mask (twice as high without colour)
  int Width() const { return (color ? color : mask)->width; }
  // Without colour the mask stacks the AND half above the XOR half, so a 32x64 mask is a 32x32
  // icon.
  int Height() const { return color ? color->height : mask->height / 2; }
};

// A pixel-by-pixel copy at another depth, sharing nothing with the source. The result is null if
// the bitmap can't be created, which callers must check.
std::shared_ptr<BitmapObject> CopyBitmap(const BitmapObject& source, int bpp) {
  auto copy = BitmapObject::Create(source.width, source.height, bpp, false, true);
  if (!copy) return nullptr;
  PixelView from = source.View(), to = copy->View();
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x < source.width; ++x) {
      std::uint32_t v = from.Get(x, y);
      // ToRgb gives the colour alone, so the alpha byte is put back by hand. Only a 32-bit source
      // has one; from other depths the top byte stays 0, which DrawIconEx reads as "no alpha, use
      // the mask".
      std::uint32_t rgb = from.ToRgb(v) | (from.bpp == 32 ? v & 0xFF000000u : 0);
      to.Put(x, y, bpp == 1 ? to.Realize(rgb & 0xFFFFFF) : rgb);
    }
  }
  return copy;
}

// Icons share the handle table with the GDI objects, so the cast has to confirm the kind. A live
// handle of another kind sets ERROR_INVALID_HANDLE and answers null.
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
  // With andMask null the mask is derived from alpha. With andMask given, it must hold height rows
  // of andStride bytes, which DecodeIconEntry checks against the data size beforehand.
  auto icon = std::make_shared<IconObject>();
  icon->color = BitmapObject::Create(image.width, image.height, 32, true, true);
  icon->mask = BitmapObject::Create(image.width, image.height, 1, false, true);
  if (!icon->color || !icon->mask) return nullptr;
  PixelView color = icon->color->View(), mask = icon->mask->View();
  // Mask rows are padded to 32 bits: a width of 48 gives (48 + 31) / 32 = 2 words, 8 bytes per
  // row.
  std::uint32_t andStride = ((static_cast<std::uint32_t>(image.width) + 31) / 32) * 4;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      std::uint32_t p = image.pixels[static_cast<std::size_t>(y) * image.width + x];
      bool transparent;
      if (andMask) {
        // DIB icons store the mask bottom-up after the colour rows.
        const std::uint8_t* row = andMask->data() + static_cast<std::size_t>(image.height - 1 - y) * andStride;
        // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1, shifted right by
        // 5.
        transparent = (row[x >> 3] >> (7 - (x & 7))) & 1;
        // Pixels without alpha of their own take it from the mask, 0 or 255. The colour under a
        // transparent pixel is kept, since ScaledIcon and DrawIconEx look at alpha first.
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
  // A PNG entry has no AND mask after it, so transparency comes from its alpha alone.
  if (SniffImageFormat(data, size) == ImageFormat::Png) {
    return DecodeImage(data, size, image) ? IconFromImage(image, nullptr) : nullptr;
  }
  // The fixed header fields read below reach up to byte 35, so 40 bytes must be there before the
  // first read.
  if (size < 40) return nullptr;
  auto le32 = [&](std::size_t at) {
    return static_cast<std::int32_t>(data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) |
                                     (static_cast<std::uint32_t>(data[at + 3]) << 24));
  };
  std::int32_t headerSize = le32(0), width = le32(4), doubled = le32(8);
  int bpp = data[14] | (data[15] << 8);
  // The height counts colour and mask rows together, so an odd or non-positive value can't be
  // split into two images.
  if (headerSize < 40 || width <= 0 || doubled <= 0 || doubled % 2) return nullptr;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
  int height = doubled / 2;
  // Checked in 64 bits before any stride is computed, so that the products below stay small and no
  // huge bitmap is allocated.
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxImagePixels) return nullptr;
  // A palette holds at most the colours its depth names: a larger count is no
  // icon's, and would carry the place of the pixels past the data.
  std::size_t colors = 0;
  // A colour count of 0 means the full palette for the depth, 16 entries at 4 bits. Depths above 8
  // are taken to have no palette.
  if (bpp <= 8) {
    const std::uint32_t used = static_cast<std::uint32_t>(le32(32));
    if (used > (1u << bpp)) return nullptr;
    colors = used ? used : (1u << bpp);
  }
  // For 32x32 at 4 bits with a 40-byte header: colour rows of 16 bytes, mask rows of 4, pixels at
  // 40 + 16 * 4 = 104, and 104 + 20 * 32 = 744 bytes needed in all.
  std::uint64_t xorStride = ((static_cast<std::uint64_t>(width) * bpp + 31) / 32) * 4;
  std::uint64_t andStride = ((static_cast<std::uint64_t>(width) + 31) / 32) * 4;
  std::uint64_t pixelsAt = static_cast<std::uint64_t>(headerSize) + colors * 4;
  if (pixelsAt + (xorStride + andStride) * height > size) return nullptr;
  // Wrap the colour part as a BMP file so the one BMP reader does the work.
  std::vector<std::uint8_t> bmp(14);
  bmp[0] = 'B';
  bmp[1] = 'M';
  // The offset in a BMP file counts from its start, so the 14 bytes of file header are added to
  // the DIB's own offset.
  std::uint32_t offBits = 14 + static_cast<std::uint32_t>(pixelsAt);
  std::memcpy(bmp.data() + 10, &offBits, 4);
  bmp.insert(bmp.end(), data, data + pixelsAt + xorStride * height);
  // The copied header still has the doubled height. It must be halved, or the reader would expect
  // twice the rows that were copied.
  std::int32_t realHeight = height;
  std::memcpy(bmp.data() + 14 + 8, &realHeight, 4);
  std::uint32_t zero = 0;
  std::memcpy(bmp.data() + 14 + 16, &zero, 4);  // BI_RGB
  if (!DecodeImage(bmp.data(), bmp.size(), image)) return nullptr;
  // The mask rows follow directly after the colour rows; the size check above covers this range
  // too.
  std::vector<std::uint8_t> andMask(data + pixelsAt + xorStride * height,
                                    data + pixelsAt + (xorStride + andStride) * height);
  return IconFromImage(image, &andMask);
}

// Reads the directory of an .ico or .cur file, picks the entry closest to `want` in width, and
// decodes that one only. A file of the other kind is refused by its type word, 1 for icons and 2
// for cursors.
std::shared_ptr<IconObject> LoadIconFile(const std::vector<std::uint8_t>& file, bool cursor, int want) {
  if (file.size() < 6 || file[0] || file[1] || file[2] != (cursor ? 2 : 1) || file[3]) return nullptr;
  int count = file[4] | (file[5] << 8);
  // Each directory entry takes 16 bytes after the 6-byte header; the whole table must be present
  // before the loop walks it.
  if (count <= 0 || 6 + static_cast<std::size_t>(count) * 16 > file.size()) return nullptr;
  int best = -1, bestScore = 1 << 30;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* e = file.data() + 6 + i * 16;
    // The width is a single byte, in which 0 stands for 256.
    int w = e[0] ? e[0] : 256;
    int bits = e[6] | (e[7] << 8);
    // Lowest score wins. One pixel of width weighs 64, more than the 32 bits of the deepest usual
    // image, so depth only settles ties in size. Wanting 32: 32 wide at 8 bits scores -8, at 32
    // bits -32, and 48 wide at 32 bits 992. In a cursor file these bytes hold the hotspot's y, so
    // they stay out of the score.
    int score = std::abs(w - want) * 64 - (cursor ? 0 : bits);
    if (score < bestScore) {
      bestScore = score;
      best = i;
    }
  }
  const std::uint8_t* e = file.data() + 6 + best * 16;
  std::uint32_t bytes = e[8] | (e[9] << 8) | (e[10] << 16) | (static_cast<std::uint32_t>(e[11]) << 24);
  std::uint32_t offset = e[12] | (e[13] << 8) | (e[14] << 16) | (static_cast<std::uint32_t>(e[15]) << 24);
  // Compares by subtraction after the offset is known to be inside the file, because offset +
  // bytes could wrap in 32 bits.
  if (offset > file.size() || bytes > file.size() - offset) return nullptr;
  auto icon = DecodeIconEntry(file.data() + offset, bytes);
  if (icon && cursor) {
    icon->isIcon = false;
    // In a cursor's entry the two words that give planes and depth for an icon hold the hotspot.
    icon->hotspot = POINT{e[4] | (e[5] << 8), e[6] | (e[7] << 8)};
  }
  return icon;
}

// Turns decoded pixels into a bitmap object, either a DIB section or a device bitmap. Only a DIB
// whose source has no alpha and at most 24 bits becomes 24-bit; the rest are 32-bit.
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
      // Without real alpha the top byte is cleared, so leftovers from decoding aren't taken for
      // transparency.
      view.Put(x, y, bpp == 32 ? (image.hasAlpha ? p : p & 0xFFFFFF) : p & 0xFFFFFF);
    }
  }
  return bitmap;
}

// Nearest-neighbour scaling. A width or height of 0 or less keeps the image's own, each on its
// own, so giving one dimension alone does not preserve the proportions.
DecodedImage Resized(const DecodedImage& image, int width, int height) {
  if ((width <= 0 || width == image.width) && (height <= 0 || height == image.height)) return image;
  DecodedImage out = image;
  out.width = width > 0 ? width : image.width;
  out.height = height > 0 ? height : image.height;
  out.pixels.assign(static_cast<std::size_t>(out.width) * out.height, 0);
  for (int y = 0; y < out.height; ++y) {
    // Samples at pixel centres: shrinking 4 rows to 2 takes rows 1 and 3. As y + 0.5 stays below
    // the output height, the source row stays inside the image.
    int sy = static_cast<int>((y + 0.5) * image.height / out.height);
    for (int x = 0; x < out.width; ++x) {
      int sx = static_cast<int>((x + 0.5) * image.width / out.width);
      out.pixels[static_cast<std::size_t>(y) * out.width + x] =
          image.pixels[static_cast<std::size_t>(sy) * image.width + sx];
    }
  }
  return out;
}

// The icon at another size, colour and mask scaled together; the hotspot follows.
std::shared_ptr<IconObject> ScaledIcon(const std::shared_ptr<IconObject>& icon, int width, int height) {
  // Returns the same object, not a copy, when there is nothing to do. Icons without colour are
  // never scaled here and keep their size.
  if (!icon->color || (icon->Width() == width && icon->Height() == height)) return icon;
  DecodedImage image;
  image.width = icon->Width();
  image.height = icon->Height();
  image.hasAlpha = true;
  PixelView color = icon->color->View();
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) image.pixels.push_back(color.Get(x, y));
  // The mask is not resampled but rebuilt from the scaled alpha, so colour and mask can't drift
  // apart.
  auto scaled = IconFromImage(Resized(image, width, height), nullptr);
  // A failed allocation falls back to the unscaled icon, so callers get a usable image but can't
  // count on the exact size.
  if (!scaled) return icon;
  scaled->isIcon = icon->isIcon;
  // Multiplies before dividing to keep precision: hotspot x = 5 in a 32-wide cursor lands at 5 *
  // 48 / 32 = 7 at 48 wide.
  scaled->hotspot = POINT{icon->hotspot.x * width / image.width, icon->hotspot.y * height / image.height};
  return scaled;
}

// The entry of an icon or cursor directory (a group resource) that suits the
// size asked for: the exact size, else with `scaleDown` the smallest larger one,
// else the nearest; the deepest colour among equals. Answers its image's id.
int PickDirectoryEntry(const BYTE* dir, std::size_t size, bool icon, int cx, int cy, bool scaleDown) {
  if (size < 6 || dir[0] || dir[1] || dir[2] != (icon ? 1 : 2) || dir[3]) return 0;
  int count = dir[4] | (dir[5] << 8);
  // Entries here are 14 bytes, not the 16 of a file: they end in a 2-byte resource id instead of a
  // 4-byte offset.
  if (count <= 0 || 6 + static_cast<std::size_t>(count) * 14 > size) return 0;
  // One number stands for both dimensions, the larger of the two after defaults: 16 by 0 looks for
  // 32, not 16.
  int want = std::max(cx > 0 ? cx : kDefaultIconSize, cy > 0 ? cy : kDefaultIconSize);
  int best = 0;
  long long bestScore = 0;
  for (int i = 0; i < count; ++i) {
    const BYTE* e = dir + 6 + i * 14;
    // An icon entry has a byte for the width, with 0 for 256; a cursor entry has a full word.
    int w = icon ? (e[0] ? e[0] : 256) : (e[0] | (e[1] << 8));
    int bits = e[6] | (e[7] << 8);
    long long distance = std::abs(w - want);
    if (scaleDown && w < want) distance += 100000;  // smaller images only when nothing is larger
    // One pixel of distance outweighs any usual depth. Wanting 40 with 32 and 48 on offer, both
    // are 8 away and depth decides; with scaleDown the 32 counts as 100008 away, so the 48 wins.
    long long score = distance * 1000 - bits;
    // A `best` of 0 means nothing chosen yet, which also makes 0 the answer for no match. Equal
    // scores keep the earlier entry.
    if (!best || score < bestScore) {
      best = e[12] | (e[13] << 8);
      bestScore = score;
    }
  }
  return best;
}

// An icon or cursor from one image resource (a cursor's starts with its hotspot).
std::shared_ptr<IconObject> IconFromResourceBits(const BYTE* bits, std::size_t size, bool icon) {
  if (!bits) return nullptr;
  if (icon) return DecodeIconEntry(bits, size);
  if (size < 4) return nullptr;
  auto cursor = DecodeIconEntry(bits + 4, size - 4);
  if (!cursor) return nullptr;
  cursor->isIcon = false;
  // The hotspot is two little-endian words ahead of the DIB, which is why decoding started 4 bytes
  // in.
  cursor->hotspot = POINT{bits[0] | (bits[1] << 8), bits[2] | (bits[3] << 8)};
  return cursor;
}

// Drawn at the requested size rather than scaled, with the mask taken from the drawing's alpha. An
// id that can't be drawn gives null.
std::shared_ptr<IconObject> StockIconObject(unsigned id, bool icon, int size) {
  StockImage stock;
  if (!(icon ? DrawStockIcon(id, size, stock) : DrawStockCursor(id, size, stock))) return nullptr;
  auto made = IconFromImage(stock.image, nullptr);
  if (!made) return nullptr;
  made->isIcon = icon;
  made->hotspot = POINT{stock.hotspotX, stock.hotspotY};
  return made;
}

// A module's icon or cursor group; with no module, the system's own.
std::shared_ptr<IconObject> IconFromModuleOrSystem(HINSTANCE instance, LPCWSTR name, bool icon, int cx, int cy,
                                                   bool scaleDown) {
  // Only the stock images use this size; for a module, PickDirectoryEntry works out the same
  // figure from cx and cy.
  int size = std::max(cx > 0 ? cx : kDefaultIconSize, cy > 0 ? cy : kDefaultIconSize);
  if (!instance) {
    // The system's images are known by number only, so a string name without a module finds
    // nothing.
    auto stock = IS_INTRESOURCE(name)
                     ? StockIconObject(static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name)), icon, size)
                     : nullptr;
    if (!stock) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return stock;
  }
  HRSRC group = FindResourceW(instance, name, icon ? RT_GROUP_ICON : RT_GROUP_CURSOR);
  if (!group) return nullptr;
  auto* dir = static_cast<const BYTE*>(LockResource(LoadResource(instance, group)));
  // Two lookups are needed: the group lists the sizes and ids, and the chosen id names the
  // resource that holds the image.
  int id = PickDirectoryEntry(dir, SizeofResource(instance, group), icon, cx, cy, scaleDown);
  HRSRC image = id ? FindResourceW(instance, MAKEINTRESOURCEW(id), icon ? RT_ICON : RT_CURSOR) : nullptr;
  if (!image) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  auto made = IconFromResourceBits(static_cast<const BYTE*>(LockResource(LoadResource(instance, image))),
                                   SizeofResource(instance, image), icon);
  if (!made) SetLastError(ERROR_INVALID_DATA);
  return made;
}

// A bitmap resource is a DIB without the file header: given one, the BMP reader does the rest.
HBITMAP BitmapFromResource(HINSTANCE instance, LPCWSTR name, int width, int height, UINT flags) {
  // There are no stock bitmaps: without a module this fails with ERROR_RESOURCE_NAME_NOT_FOUND.
  HRSRC found = instance ? FindResourceW(instance, name, RT_BITMAP) : nullptr;
  if (!found) {
    if (!instance) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  auto* dib = static_cast<const BYTE*>(LockResource(LoadResource(instance, found)));
  std::size_t size = SizeofResource(instance, found);
  if (!dib || size < 16) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  std::uint32_t headerSize = dib[0] | (dib[1] << 8) | (dib[2] << 16) | (static_cast<std::uint32_t>(dib[3]) << 24);
  // The file header must say where the pixels start, which a resource leaves implied: header, then
  // any colour masks, then the palette. An 8-bit DIB with a 40-byte header and no colour count
  // gives 14 + 40 + 256 * 4 = 1078.
  std::uint32_t offBits = 14 + headerSize;
  if (headerSize >= 40 && size >= 40) {
    int bpp = dib[14] | (dib[15] << 8);
    std::uint32_t compression = dib[16] | (dib[17] << 8) | (dib[18] << 16);
    std::uint32_t used = dib[32] | (dib[33] << 8) | (dib[34] << 16);
    std::uint32_t colors = bpp <= 8 ? (used ? used : (1u << bpp)) : used;
    // Only a 40-byte header is followed by three separate 4-byte masks; longer headers contain
    // them.
    if (compression == BI_BITFIELDS && headerSize == 40) offBits += 12;
    offBits += std::min<std::uint32_t>(colors, 256) * 4;
  } else if (headerSize == 12) {
    int bpp = dib[10] | (dib[11] << 8);
    if (bpp <= 8) offBits += (1u << bpp) * 3;
  }
  std::vector<std::uint8_t> file(14);
  file[0] = 'B';
  file[1] = 'M';
  std::uint32_t total = static_cast<std::uint32_t>(14 + size);
  std::memcpy(file.data() + 2, &total, 4);
  std::memcpy(file.data() + 10, &offBits, 4);
  file.insert(file.end(), dib, dib + size);
  DecodedImage image;
  if (!DecodeImage(file.data(), file.size(), image)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  auto bitmap = BitmapFromImage(Resized(image, width, height), (flags & LR_CREATEDIBSECTION) != 0);
  return bitmap ? static_cast<HBITMAP>(InsertObject(bitmap)) : nullptr;
}

// Shared images, by module, name, kind and size: one handle for every caller.
struct SharedKey {
  HINSTANCE instance;
  std::wstring name;  // "#n" for a number
  UINT type;
  int cx, cy;
  bool operator<(const SharedKey& o) const {
    return std::tie(instance, name, type, cx, cy) < std::tie(o.instance, o.name, o.type, o.cx, o.cy);
  }
};

// Allocated once and never freed, like the map below, so both still work while other static
// objects are being destroyed at exit.
std::mutex& SharedLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// Read and changed only with SharedLock held.
std::map<SharedKey, HANDLE>& SharedImages() {
  static auto* images = new std::map<SharedKey, HANDLE>;
  return *images;
}

HANDLE LoadImageResource(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags) {
  if (type == IMAGE_BITMAP) return BitmapFromResource(instance, name, width, height, flags);
  bool icon = type == IMAGE_ICON;
  // Defaults are filled in before the key is built, so LR_DEFAULTSIZE with no size and an explicit
  // 32 by 32 share one handle. A 0 that remains means "the image's own size".
  int cx = width > 0 ? width : ((flags & LR_DEFAULTSIZE) ? kDefaultIconSize : 0);
  int cy = height > 0 ? height : ((flags & LR_DEFAULTSIZE) ? kDefaultIconSize : 0);
  SharedKey key{instance,
                IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : std::wstring(name),
                type, cx, cy};
  // Held from the lookup to the insertion, so two threads asking for the same shared image can't
  // both create one.
  std::lock_guard guard(SharedLock());
  if (flags & LR_SHARED) {
    auto it = SharedImages().find(key);
    // A remembered handle is used only while it still names an icon; otherwise the image is loaded
    // again and its entry replaced.
    if (it != SharedImages().end() && LookupIcon(static_cast<HICON>(it->second))) return it->second;
  }
  auto made = IconFromModuleOrSystem(instance, name, icon, cx, cy, false);
  if (!made) return nullptr;
  // Without a size the image keeps its own; with one, it is scaled to it.
  if (cx || cy) made = ScaledIcon(made, cx ? cx : made->Width(), cy ? cy : made->Height());
  // Set after scaling, which may have made a new object without the flag, and before publishing,
  // so DestroyIcon can't meet the handle unmarked.
  made->shared = (flags & LR_SHARED) != 0;
  HANDLE handle = reinterpret_cast<HANDLE>(PublishIcon(made));
  if (flags & LR_SHARED) SharedImages()[key] = handle;
  return handle;
}

}  // namespace
}  // namespace qmv::platform::gdi

using namespace qmv::platform::gdi;

// Copies both bitmaps, so the caller keeps its own and may delete them afterwards. A mask is
// required; colour is optional, and without it the mask must hold both halves.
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
  // An icon's hotspot is its centre whatever the caller passed: a colourless 32x64 mask gives (16,
  // 16).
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
  // The bitmaps handed out are fresh copies with handles of their own: the caller must delete
  // them, and drawing on them leaves the icon as it was.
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
  auto icon = LookupIcon(handle);
  if (!icon) return FALSE;
  if (icon->shared) return TRUE;  // belongs to every caller that loaded it
  return RemoveObject(reinterpret_cast<HGDIOBJ>(handle)) ? TRUE : FALSE;
}

BOOL DestroyCursor(HCURSOR cursor) { return DestroyIcon(cursor); }

HICON CopyIcon(HICON handle) {
  auto icon = LookupIcon(handle);
  if (!icon) return nullptr;
  // `shared` is not copied, so a copy of a shared icon is the caller's own and DestroyIcon really
  // removes it.
  auto copy = std::make_shared<IconObject>();
  copy->isIcon = icon->isIcon;
  copy->hotspot = icon->hotspot;
  copy->color = icon->color;  // the pixels never change after creation
  copy->mask = icon->mask;
  return PublishIcon(copy);
}

// Each target pixel is mapped back to an icon pixel, then either blended by alpha or run through
// the classic pair of AND mask and XOR image.
BOOL DrawIconEx(HDC hdc, int x, int y, HICON handle, int width, int height, UINT step, HBRUSH flickerFree, UINT flags) {
  auto dc = LookupDc(hdc);
  auto icon = LookupIcon(handle);
  if (!dc || !icon) return FALSE;
  if (flags == 0) flags = DI_NORMAL;
  // A size of 0 means the icon's own unless DI_DEFAULTSIZE is given; an explicit size beats both.
  if (width == 0) width = (flags & DI_DEFAULTSIZE) ? kDefaultIconSize : icon->Width();
  if (height == 0) height = (flags & DI_DEFAULTSIZE) ? kDefaultIconSize : icon->Height();
  PixelView view = dc->Target();
  // A DC with no pixels to draw on counts as success.
  if (!view.Valid()) return TRUE;
  RECT target = dc->ToTargetRect(RECT{x, y, x + width, y + height});
  Region clip = Region::Combine(dc->EffectiveClip(), Region(target), RGN_AND);
  PixelView mask = icon->mask->View();
  PixelView color = icon->color ? icon->color->View() : PixelView{};
  int iconW = icon->Width(), iconH = icon->Height();
  bool alpha = false;
  if (icon->color) {
    // A single pixel with non-zero alpha makes the whole icon an alpha icon. If all are 0, the
    // alpha is taken as absent and the mask decides, or the icon would be invisible.
    for (int yy = 0; yy < iconH && !alpha; ++yy)
      for (int xx = 0; xx < iconW && !alpha; ++xx) alpha = (color.Get(xx, yy) >> 24) != 0;
  }
  for (const RECT& r : clip.Rects()) {
    for (int ty = r.top; ty < r.bottom; ++ty) {
      // Measured from the unclipped target, so a partly hidden icon shows the right part instead
      // of being squeezed into the visible area.
      int sy = static_cast<int>((ty - target.top + 0.5) * iconH / (target.bottom - target.top));
      for (int tx = r.left; tx < r.right; ++tx) {
        int sx = static_cast<int>((tx - target.left + 0.5) * iconW / (target.right - target.left));
        std::uint32_t d = Wide(view.Get(tx, ty), view.bpp);
        if (alpha && (flags & DI_IMAGE) == DI_IMAGE && (flags & DI_MASK)) {
          std::uint32_t s = color.Get(sx, sy), a = s >> 24, out = 0;
          std::uint32_t dr = view.ToRgb(view.Get(tx, ty));
          for (int c = 0; c < 24; c += 8) {
            // Straight-alpha blend, with 127 added to round to nearest: source 200 at alpha 128
            // over 100 gives (25600 + 12700 + 127) / 255 = 150.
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
          // Without colour the XOR image is the lower half of the mask, hence sy + iconH.
          std::uint32_t s = icon->color ? color.Get(sx, sy) & 0xFFFFFF : (mask.Get(sx, sy + iconH) ? 0xFFFFFF : 0);
          // XOR after AND gives the classic four results: a cleared pixel takes the image colour,
          // a kept one stays under black and is inverted under white.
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
  // Resources and system images go elsewhere; the rest of this function handles files, whose icons
  // are never entered among the shared images, even with LR_SHARED.
  if (!(flags & LR_LOADFROMFILE)) return LoadImageResource(instance, name, type, width, height, flags);
  std::ifstream in(qmv::platform::WindowsPathToPosix(name), std::ios::binary);
  if (!in) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (type == IMAGE_BITMAP) {
    DecodedImage image;
    // The format is checked first because DecodeImage also reads PNG, which is not accepted as a
    // bitmap file here.
    if (SniffImageFormat(file.data(), file.size()) != ImageFormat::Bmp ||
        !DecodeImage(file.data(), file.size(), image)) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    auto bitmap = BitmapFromImage(Resized(image, width, height), (flags & LR_CREATEDIBSECTION) != 0);
    return bitmap ? InsertObject(bitmap) : nullptr;
  }
  // The entry is chosen by width alone; the height only matters for the scaling afterwards.
  int want = width > 0 ? width : kDefaultIconSize;
  auto icon = LoadIconFile(file, type == IMAGE_CURSOR, want);
  if (!icon) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  if (width > 0 || height > 0 || (flags & LR_DEFAULTSIZE))
    icon = ScaledIcon(icon, width ? width : kDefaultIconSize, height ? height : kDefaultIconSize);
  return reinterpret_cast<HANDLE>(PublishIcon(icon));
}

int LookupIconIdFromDirectoryEx(PBYTE directory, BOOL icon, int cx, int cy, UINT flags) {
  if (!directory) return 0;
  // A resource directory says its entry count; its size is what that implies.
  WORD count = static_cast<WORD>(directory[4] | (directory[5] << 8));
  return PickDirectoryEntry(directory, 6 + std::size_t{count} * 14, icon != FALSE, cx, cy, false);
}

int LookupIconIdFromDirectory(PBYTE directory, BOOL icon) {
  // The default size makes this prefer the entry nearest to 32 pixels.
  return LookupIconIdFromDirectoryEx(directory, icon, kDefaultIconSize, kDefaultIconSize, LR_DEFAULTCOLOR);
}

HICON CreateIconFromResourceEx(PBYTE bits, DWORD size, BOOL icon, DWORD version, int cx, int cy, UINT flags) {
  // `bits` is one image, not a directory: usually the resource whose id
  // LookupIconIdFromDirectoryEx returned. With `icon` false it must start with the hotspot.
  auto made = IconFromResourceBits(bits, size, icon != FALSE);
  if (!made) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  if (cx > 0 || cy > 0 || (flags & LR_DEFAULTSIZE))
    made = ScaledIcon(made, cx ? cx : kDefaultIconSize, cy ? cy : kDefaultIconSize);
  (void)version;
  return PublishIcon(made);
}

HICON CreateIconFromResource(PBYTE bits, DWORD size, BOOL icon, DWORD version) {
  // Zero sizes with LR_DEFAULTSIZE scale the image to 32 by 32.
  return CreateIconFromResourceEx(bits, size, icon, version, 0, 0, LR_DEFAULTSIZE);
}

HRESULT LoadIconWithScaleDown(HINSTANCE instance, PCWSTR name, int cx, int cy, HICON* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!name || cx <= 0 || cy <= 0) return E_INVALIDARG;
  // The smallest image at least as large as asked, scaled down: sharper than one scaled up.
  auto icon = IconFromModuleOrSystem(instance, name, true, cx, cy, true);
  // Relies on the loader having set the last error on its way out, so no other call may come
  // between.
  if (!icon) return HRESULT_FROM_WIN32(GetLastError());
  *out = PublishIcon(ScaledIcon(icon, cx, cy));
  return S_OK;
}

// Looks for a profile path in two places, the monitor's own and then the environment variable, and
// returns it as a Windows path. DCs that aren't for a display go straight to the variable.
BOOL GetICMProfileW(HDC hdc, LPDWORD size, LPWSTR name) {
  bool display = false;
  std::wstring device;
  {
    auto dc = LookupDc(hdc);
    if (!dc || !size) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    display = dc->kind == DcObject::Kind::Display || dc->kind == DcObject::Kind::Information;
    device = dc->device;
  }
  // A display DC names its monitor, whose own profile comes first; the
  // display's profile stands for every monitor without one. The window
  // manager is asked without the DC held.
  std::wstring path;
  if (display)
    if (const auto lookup = qmv::platform::gdi::GetDisplayProfileLookup()) path = lookup(device);
  // A leading slash marks a host path, which is translated; anything else passes through
  // unchanged.
  if (!path.empty() && path[0] == L'/') path = qmv::platform::PosixPathToWindows(qmv::platform::WideToUtf8(path));
  if (path.empty()) {
    const char* profile = std::getenv("QMV_DISPLAY_ICC_PROFILE");
    if (!profile || !*profile) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    path = qmv::platform::PosixPathToWindows(profile);
  }
  // Counted in characters with the terminating null: a path of 20 characters needs 21.
  DWORD needed = static_cast<DWORD>(path.size() + 1);
  // A null name is how a caller asks for the length: the call fails, but *size then holds what to
  // allocate.
  if (!name || *size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::wmemcpy(name, path.c_str(), needed);
  *size = needed;
  return TRUE;
}
