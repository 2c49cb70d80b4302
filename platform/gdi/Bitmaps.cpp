// Device-dependent bitmaps (always 32 bits per pixel, or monochrome) and DIB
// sections (1, 8, 16, 24 or 32 bits per pixel, either orientation): 8 bits
// index a colour table of their own, 16 bits hold 5-5-5 or 5-6-5 channels.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/Objects.h"

namespace qmv::platform::gdi {
namespace {

// No bitmap's pixels may exceed this; larger requests fail instead of reserving
// absurd amounts of memory.
constexpr std::uint64_t kMaxBitmapBytes = 1ull << 30;

}  // namespace

// Builds a bitmap that has no handle yet; the functions below pass it to InsertObject for one.
// Each failure sets the last error and returns null, so callers can simply return null themselves.
std::shared_ptr<BitmapObject> BitmapObject::Create(int width, int height, int bpp, bool dib, bool topDown) {
  if (width <= 0 || height <= 0 || (bpp != 1 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Rows are rounded up to whole DWORDs: 5 pixels at 24 bits are 120 bits, which take 4 DWORDs or
  // 16 bytes. The sum is done in 64 bits because width times depth can exceed an int.
  std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bpp + 31) / 32) * 4;
  // The product cannot wrap: a stride is below 2^33 and a height below 2^31. The limit also
  // guarantees that the stride fits the int it is stored in further down.
  if (stride * static_cast<std::uint64_t>(height) > kMaxBitmapBytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto bitmap = std::make_shared<BitmapObject>();
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bpp = bpp;
  bitmap->stride = static_cast<int>(stride);
  bitmap->dib = dib;
  bitmap->topDown = topDown;
  // Only 32-bit top-down bitmaps live in a Surface. Every other depth or orientation uses plain
  // memory, so exactly one of surface and storage is set.
  if (bpp == 32 && topDown) {
    bitmap->surface = Surface::Create(width, height);
    if (!bitmap->surface) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  } else {
    // calloc clears the pixels, so such a bitmap starts with every bit zero.
    auto* memory = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(stride * height), 1));
    if (!memory) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    // The deleter has to be free, to match calloc.
    bitmap->storage.reset(memory, [](std::uint8_t* p) { std::free(p); });
  }
  return bitmap;
}

std::uint8_t* BitmapObject::MemoryBits() const { return surface ? surface->Bits() : storage.get(); }

// Describes the pixels so that row 0 is the top of the picture in either orientation. The view
// borrows the pixel memory and the colour table, so it must not outlive the bitmap; the two
// palette entries are copied.
PixelView BitmapObject::View() const {
  PixelView view;
  view.width = width;
  view.height = height;
  view.bpp = bpp;
  view.palette[0] = palette[0];
  view.palette[1] = palette[1];
  view.colors = colorTable.data();
  view.colorCount = colorCount;
  view.rgb565 = rgb565;
  std::uint8_t* bits = MemoryBits();
  if (topDown) {
    view.row0 = bits;
    view.pitch = stride;
  } else {
    // The top row of a bottom-up bitmap is the last in memory. With 3 rows of 16 bytes it starts
    // at offset 32, and the negative pitch steps back to offsets 16 and 0.
    view.row0 = bits + static_cast<std::ptrdiff_t>(height - 1) * stride;
    view.pitch = -static_cast<std::ptrdiff_t>(stride);
  }
  return view;
}

// Fills in a DIBSECTION for a DIB when the caller's size has room for one, and a BITMAP otherwise.
// It returns the bytes written, the bytes needed when buffer is null, or 0 when size is too small
// even for a BITMAP.
int BitmapObject::Describe(int size, void* buffer) const {
  BITMAP bm{};
  bm.bmType = 0;
  bm.bmWidth = width;
  bm.bmHeight = height;
  // A DDB reports WORD-aligned rows, as GetBitmapBits uses them; a DIB its DWORD rows.
  bm.bmWidthBytes = dib ? stride : ((width * bpp + 15) / 16) * 2;
  bm.bmPlanes = 1;
  bm.bmBitsPixel = static_cast<WORD>(bpp);
  // Only a DIB section hands out its pixel address; for a device-dependent bitmap the field is
  // null.
  bm.bmBits = dib ? MemoryBits() : nullptr;
  if (dib && size >= static_cast<int>(sizeof(DIBSECTION))) {
    if (!buffer) return sizeof(DIBSECTION);
    DIBSECTION ds{};
    ds.dsBm = bm;
    ds.dsBmih = header;
    ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
    // Computed from the real rows, because a BI_RGB header may leave its image size at zero.
    ds.dsBmih.biSizeImage = static_cast<DWORD>(stride) * static_cast<DWORD>(height);
    // The header may say 0 for a full table, so the actual count is reported.
    if (bpp == 8) ds.dsBmih.biClrUsed = static_cast<DWORD>(colorCount);
    if (bpp == 16) {
      // The channels' masks, whether the header named them or not.
      ds.dsBitfields[0] = rgb565 ? 0xF800 : 0x7C00;
      ds.dsBitfields[1] = rgb565 ? 0x07E0 : 0x03E0;
      ds.dsBitfields[2] = 0x001F;
    } else if (header.biCompression == BI_BITFIELDS) {
      // These can be constants: ReadDibFormat accepts no other masks at 32 bits.
      ds.dsBitfields[0] = 0xFF0000;
      ds.dsBitfields[1] = 0x00FF00;
      ds.dsBitfields[2] = 0x0000FF;
    }
    std::memcpy(buffer, &ds, sizeof ds);
    return sizeof(DIBSECTION);
  }
  if (!buffer) return sizeof(BITMAP);
  if (size < static_cast<int>(sizeof(BITMAP))) return 0;
  std::memcpy(buffer, &bm, sizeof bm);
  return sizeof(BITMAP);
}

// Decides whether a DIB header can be handled and extracts the 8-bit colour table and the 16-bit
// channel layout. It sets no last error; that is left to the caller. The colours of a 1-bit DIB
// are not read here but in CreateDIBSection.
bool ReadDibFormat(const BITMAPINFO* info, DibFormat& format) {
  format = DibFormat{};
  if (!info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return false;
  const auto& h = info->bmiHeader;
  // The masks follow the header, but only BI_BITFIELDS puts them there. Each use below therefore
  // tests biCompression before reading them.
  const auto* masks = reinterpret_cast<const DWORD*>(reinterpret_cast<const std::uint8_t*>(info) + h.biSize);
  switch (h.biBitCount) {
    case 1:
    case 24:
      return h.biCompression == BI_RGB;
    case 32:
      return h.biCompression == BI_RGB ||
             (h.biCompression == BI_BITFIELDS && masks[0] == 0xFF0000 && masks[1] == 0x00FF00 && masks[2] == 0x0000FF);
    case 8: {
      // An 8-bit index reaches 256 entries, so a larger count is refused before the loop copies
      // anything.
      if (h.biCompression != BI_RGB || h.biClrUsed > 256) return false;
      // A count of 0 stands for the full table of 256.
      format.colorCount = h.biClrUsed ? static_cast<int>(h.biClrUsed) : 256;
      const RGBQUAD* table = info->bmiColors;  // biClrUsed entries follow the header
      for (int i = 0; i < format.colorCount; ++i) {
        const RGBQUAD& q = table[i];
        // Colours are packed as 0xRRGGBB: red 0x12, green 0x34 and blue 0x56 give 0x123456. The
        // quad's reserved byte is dropped.
        format.colors[static_cast<std::size_t>(i)] =
            (static_cast<std::uint32_t>(q.rgbRed) << 16) | (q.rgbGreen << 8) | q.rgbBlue;
      }
      return true;
    }
    case 16:
      // Without masks, 16 bits mean 5-5-5, which is what rgb565 left at false stands for.
      if (h.biCompression == BI_RGB) return true;
      if (h.biCompression != BI_BITFIELDS || masks[2] != 0x001F) return false;
      if (masks[0] == 0xF800 && masks[1] == 0x07E0) {
        format.rgb565 = true;
        return true;
      }
      return masks[0] == 0x7C00 && masks[1] == 0x03E0;
    default:
      return false;
  }
}

}  // namespace qmv::platform::gdi

using namespace qmv::platform::gdi;

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (width < 0 || height < 0 || planes != 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // An empty size is no error, but it yields a stock object instead of a new bitmap.
  if (width == 0 || height == 0) return static_cast<HBITMAP>(StockObject(-1));
  // Every depth other than 1 is stored as 32 bits, so the caller's rows may need converting below.
  int bpp = bitsPerPixel == 1 ? 1 : 32;
  auto bitmap = BitmapObject::Create(width, height, bpp, false, true);
  if (!bitmap) return nullptr;
  if (bits) {
    // The caller's rows are WORD-aligned, in the bitmap's own depth.
    int srcStride = ((width * static_cast<int>(bitsPerPixel) + 15) / 16) * 2;
    auto* src = static_cast<const std::uint8_t*>(bits);
    PixelView view = bitmap->View();
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* row = src + static_cast<std::ptrdiff_t>(y) * srcStride;
      switch (bitsPerPixel) {
        case 1:
          // Only the bytes that hold pixels are copied, since the two row sizes differ: 9 pixels
          // fill 2 bytes, in a source row of 2 and a destination row of 4.
          std::memcpy(view.Row(y), row, static_cast<std::size_t>((width + 7) / 8));
          break;
        case 32:
          std::memcpy(view.Row(y), row, static_cast<std::size_t>(width) * 4);
          break;
        case 24:
          for (int x = 0; x < width; ++x) {
            // The source bytes run blue, green, red, and are packed into 0xRRGGBB.
            view.Put(x, y, row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16));
          }
          break;
        default:
          break;  // other depths start black
      }
    }
  }
  return static_cast<HBITMAP>(InsertObject(bitmap));
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  auto dc = LookupDc(hdc);
  if (!dc) return nullptr;
  if (width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (width == 0 || height == 0) return static_cast<HBITMAP>(StockObject(-1));
  // A memory DC still holding its first monochrome bitmap makes monochrome ones.
  int bpp = 32;
  if (dc->kind == DcObject::Kind::Memory && dc->state.bitmapObject && dc->state.bitmapObject->bpp == 1) bpp = 1;
  auto bitmap = BitmapObject::Create(width, height, bpp, false, true);
  return bitmap ? static_cast<HBITMAP>(InsertObject(bitmap)) : nullptr;
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
  // Cleared before any check, so that every failure leaves the caller with a null pointer.
  if (bits) *bits = nullptr;
  if (!info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || info->bmiHeader.biPlanes != 1 ||
      info->bmiHeader.biWidth <= 0 || info->bmiHeader.biHeight == 0 ||
      (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto& h = info->bmiHeader;
  DibFormat format;
  // A section handle is refused because the pixels live in memory the bitmap allocates itself,
  // which also leaves offset without a use.
  if (!ReadDibFormat(info, format) || (h.biBitCount == 8 && usage == DIB_PAL_COLORS) || section) {
    // Indices into a logical palette name no colours here: there are no
    // palettes to realise them against.
    SetLastError(section || (h.biBitCount == 8 && usage == DIB_PAL_COLORS) ? ERROR_NOT_SUPPORTED
                                                                           : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The sign of biHeight carries the orientation: -480 means 480 rows stored top-down, 480 the
  // same number stored bottom-up.
  int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  auto bitmap = BitmapObject::Create(h.biWidth, height, h.biBitCount, true, h.biHeight < 0);
  if (!bitmap) return nullptr;
  // Kept for Describe, which returns it with the signed height. Only the BITMAPINFOHEADER part is
  // copied, so biSize is set to match even if the caller passed a longer header.
  bitmap->header = h;
  bitmap->header.biSize = sizeof(BITMAPINFOHEADER);
  if (h.biBitCount == 1 && usage == DIB_RGB_COLORS) {
    // A count of 0 means both entries are present. With a count of 1 only the first is read, and
    // the second keeps its initial colour.
    DWORD used = h.biClrUsed ? h.biClrUsed : 2;
    for (DWORD i = 0; i < 2 && i < used; ++i) {
      const RGBQUAD& q = info->bmiColors[i];
      bitmap->palette[i] = (static_cast<std::uint32_t>(q.rgbRed) << 16) | (q.rgbGreen << 8) | q.rgbBlue;
    }
  }
  if (h.biBitCount == 8) {
    bitmap->colorCount = format.colorCount;
    std::copy_n(format.colors.begin(), format.colorCount, bitmap->colorTable.begin());
  }
  bitmap->rgb565 = format.rgb565;
  (void)offset;
  // This is the start of the memory, not the top of the picture: for a bottom-up section the
  // bottom row comes first. The address is good only while the bitmap exists.
  if (bits) *bits = bitmap->MemoryBits();
  return static_cast<HBITMAP>(InsertObject(bitmap));
}

namespace {

// The 8-bit DIB section selected into a memory DC, or null.
std::shared_ptr<BitmapObject> EightBitDibOf(HDC hdc) {
  auto dc = LookupDc(hdc);
  if (!dc) return nullptr;
  // The shared pointer keeps the bitmap alive for the caller even if the DC lets go of it
  // meanwhile.
  auto bitmap = dc->state.bitmapObject;
  return bitmap && bitmap->dib && bitmap->bpp == 8 ? bitmap : nullptr;
}

}  // namespace

UINT GetDIBColorTable(HDC hdc, UINT start, UINT entries, RGBQUAD* colors) {
  auto bitmap = colors ? EightBitDibOf(hdc) : nullptr;
  if (!bitmap) return 0;
  UINT copied = 0;
  // Stops at the end of the table or of the caller's array, whichever comes first: start 250 with
  // 10 entries in a table of 256 copies 6. A start past the end copies none.
  for (UINT i = start; i < static_cast<UINT>(bitmap->colorCount) && copied < entries; ++i, ++copied) {
    const std::uint32_t c = bitmap->colorTable[i];
    // RGBQUAD begins with blue, which is the low byte of the packed colour.
    colors[copied] = RGBQUAD{static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16), 0};
  }
  return copied;
}

// Recolours the pixels by changing what their indices mean; the pixel bytes are not touched. The
// table keeps the size it got at creation, and entries beyond it are ignored and not counted in
// the result.
UINT SetDIBColorTable(HDC hdc, UINT start, UINT entries, const RGBQUAD* colors) {
  auto bitmap = colors ? EightBitDibOf(hdc) : nullptr;
  if (!bitmap) return 0;
  UINT copied = 0;
  for (UINT i = start; i < static_cast<UINT>(bitmap->colorCount) && copied < entries; ++i, ++copied) {
    const RGBQUAD& q = colors[copied];
    bitmap->colorTable[i] = (static_cast<std::uint32_t>(q.rgbRed) << 16) | (q.rgbGreen << 8) | q.rgbBlue;
  }
  return copied;
}
