// Image lists: equal-sized images kept as 32-bit pixels with straight alpha.
// A list with ILC_MASK also keeps which pixels are transparent; a list
// without ILC_COLOR32 keeps colour only (every pixel opaque, as a device
// bitmap of fewer bits would). Drawing composes each image into a premultiplied
// buffer and alpha-blends it, so masks and alpha land the same way.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "platform/comctl/commctrl.h"

// One image list, reached by callers through its HIMAGELIST pointer. Every entry of images is
// meant to hold cx * cy pixels in row order, so changing cx or cy has to empty the vector, as
// ImageList_SetIconSize does.
struct _IMAGELIST {
  int cx = 0, cy = 0;
  UINT flags = 0;
  int grow = 4;
  COLORREF background = CLR_NONE;
  struct Image {
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, straight alpha
  };
  std::vector<Image> images;

  bool HasMask() const { return (flags & ILC_MASK) != 0; }
  // The colour depth shares the low byte with ILC_MASK in bit 0, so 0xFE drops that bit before
  // comparing: flags 0x21 give 0x20, which is ILC_COLOR32, while 0x18 (24-bit) does not match.
  bool HasAlpha() const { return (flags & 0xFE) == ILC_COLOR32; }
};

namespace {

// Guards the registry and the contents of the lists. It is not recursive: Valid, AddStrip and
// ImageList_GetImageCount take it themselves, so they must be called before a function locks it.
// It is not deleted, so calls made during static destruction still find it.
std::mutex& Lock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::set<HIMAGELIST>& Lists() {
  static auto* lists = new std::set<HIMAGELIST>;
  return *lists;
}
// Looks the handle up by pointer value without dereferencing it, so a null or unregistered handle
// is refused before its fields are read.
bool Valid(HIMAGELIST list) {
  std::lock_guard guard(Lock());
  return list && Lists().count(list);
}

BITMAPINFO Header32(int cx, int cy) {
  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  header.bmiHeader.biWidth = cx;
  // With a positive height GDI would store the bottom row first, and the y * width + x indexing
  // used here would flip images.
  header.bmiHeader.biHeight = -cy;  // top-down
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  header.bmiHeader.biCompression = BI_RGB;
  return header;
}

// A 32-bit top-down DIB section and its pixels.
HBITMAP CreateDib32(int cx, int cy, void** bits) {
  // The caller owns the bitmap and deletes it with DeleteObject; the memory behind bits goes away
  // with it.
  BITMAPINFO header = Header32(cx, cy);
  return CreateDIBSection(nullptr, &header, DIB_RGB_COLORS, bits, nullptr, 0);
}

// The pixels of a bitmap, top-down, 0xAARRGGBB as stored (alpha as the bitmap has it).
bool ReadBitmap(HBITMAP bitmap, int& width, int& height, std::vector<std::uint32_t>& pixels) {
  BITMAP info{};
  if (!bitmap || !GetObjectW(bitmap, sizeof(info), &info)) return false;
  width = info.bmWidth;
  height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
  BITMAPINFO header = Header32(width, height);
  pixels.assign(static_cast<size_t>(width) * height, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  // GetDIBits converts whatever depth the bitmap has to the 32-bit layout of the header, so a
  // monochrome mask arrives as black and white pixels.
  int lines = GetDIBits(dc, bitmap, 0, height, pixels.data(), &header, DIB_RGB_COLORS);
  DeleteDC(dc);
  // A partial read counts as failure, so callers do not use rows that were left at zero.
  return lines == height;
}

// Appends or replaces images cut from a strip: `mask` pixels that are white
// (or, with a mask colour, colour pixels of that colour) are transparent.
int AddStrip(HIMAGELIST list, int replaceAt, HBITMAP image, HBITMAP maskBitmap, bool useColorKey, COLORREF colorKey) {
  // Both bitmaps are read into memory first, then the strip is cut cell by cell under the lock. An
  // unreadable image returns -1 with the list unchanged; an unreadable mask is treated as no mask.
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels, mask;
  if (!ReadBitmap(image, width, height, pixels)) return -1;
  int maskWidth = 0, maskHeight = 0;
  bool haveMask = maskBitmap && ReadBitmap(maskBitmap, maskWidth, maskHeight, mask);
  // A bitmap whose top byte is zero throughout carries no alpha. Taking that byte literally would
  // make the whole image invisible, so such pixels are stored opaque below.
  bool anyAlpha = std::any_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return (p >> 24) != 0; });
  // COLORREF keeps red in the low byte and the pixels keep it in bits 16 to 23, so the channels
  // are swapped: RGB(255, 0, 128) becomes 0xFF0080.
  std::uint32_t key = (GetRValue(colorKey) << 16) | (GetGValue(colorKey) << 8) | GetBValue(colorKey);
  std::lock_guard guard(Lock());
  // Leftover columns are dropped: a strip 70 wide with cx 16 gives 4 images and loses 6 columns. A
  // strip narrower than cx still gives one image.
  int count = std::max(1, width / list->cx);
  if (replaceAt >= 0) count = 1;
  int first = replaceAt >= 0 ? replaceAt : static_cast<int>(list->images.size());
  for (int n = 0; n < count; ++n) {
    _IMAGELIST::Image img;
    // Starts fully transparent, so the part of a cell that the bitmap does not reach stays that
    // way.
    img.pixels.assign(static_cast<size_t>(list->cx) * list->cy, 0);
    for (int y = 0; y < list->cy && y < height; ++y) {
      for (int x = 0; x < list->cx; ++x) {
        int sx = n * list->cx + x;
        if (sx >= width) break;
        std::uint32_t p = pixels[static_cast<size_t>(y) * width + sx];
        std::uint32_t alpha = list->HasAlpha() && anyAlpha ? (p >> 24) : 0xFF;
        bool transparent = false;
        if (useColorKey)
          transparent = (p & 0xFFFFFF) == key;
        else if (haveMask && sx < maskWidth && y < maskHeight)
          transparent = (mask[static_cast<size_t>(y) * maskWidth + sx] & 0xFFFFFF) != 0;
        // A mask bitmap has effect only in a list with ILC_MASK, but a colour key clears pixels
        // with or without that flag.
        if (transparent && (list->HasMask() || useColorKey)) {
          alpha = 0;
          p = 0;  // Windows blackens keyed pixels in the image too
        }
        img.pixels[static_cast<size_t>(y) * list->cx + x] = (alpha << 24) | (p & 0xFFFFFF);
      }
    }
    if (replaceAt >= 0)
      list->images[replaceAt] = std::move(img);
    else
      list->images.push_back(std::move(img));
  }
  // The index of the first image added, or the replaced index.
  return first;
}

// Scales each channel by alpha, as AlphaBlend expects of its source. Adding 127 rounds to nearest:
// channel 200 at alpha 128 is (25600 + 127) / 255 = 100.
std::uint32_t Premultiply(std::uint32_t p) {
  std::uint32_t a = p >> 24;
  auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (mul((p >> 16) & 0xFF) << 16) | (mul((p >> 8) & 0xFF) << 8) | mul(p & 0xFF);
}

// Moves each channel the given percentage towards colour and keeps alpha. Channel 100 with colour
// 200 at 25 percent gives (7500 + 5000) / 100 = 125.
std::uint32_t Mix(std::uint32_t p, COLORREF colour, int percent) {
  std::uint32_t c[3] = {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
  std::uint32_t s[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
  for (int i = 0; i < 3; ++i) s[i] = (s[i] * (100 - percent) + c[i] * percent) / 100;
  return (p & 0xFF000000u) | (s[0] << 16) | (s[1] << 8) | s[2];
}

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
  // At the upper limit one image takes 4096 * 4096 pixels, or 64 MiB, and cx * cy still fits in an
  // int.
  if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096) return nullptr;
  auto* list = new _IMAGELIST;
  list->cx = cx;
  list->cy = cy;
  list->flags = flags;
  list->grow = std::max(grow, 1);
  // Only capacity is set aside; the new list has a count of 0 whatever initial says.
  list->images.reserve(static_cast<size_t>(std::max(initial, 0)));
  std::lock_guard guard(Lock());
  Lists().insert(list);
  return list;
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  {
    std::lock_guard guard(Lock());
    // erase reports 0 for a handle that is not registered, so delete is not reached for it.
    // Unregistering comes first, so that Valid refuses the handle before its memory is released.
    if (!list || !Lists().erase(list)) return FALSE;
  }
  delete list;
  return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST list) {
  if (!Valid(list)) return 0;
  std::lock_guard guard(Lock());
  return static_cast<int>(list->images.size());
}

BOOL ImageList_SetImageCount(HIMAGELIST list, UINT newCount) {
  if (!Valid(list)) return FALSE;
  std::lock_guard guard(Lock());
  _IMAGELIST::Image blank;
  blank.pixels.assign(static_cast<size_t>(list->cx) * list->cy, 0);
  // Growing appends fully transparent images; shrinking drops images from the end.
  list->images.resize(newCount, blank);
  return TRUE;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
  if (!Valid(list)) return -1;
  return AddStrip(list, -1, image, mask, false, 0);
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor) {
  if (!Valid(list)) return -1;
  // CLR_NONE switches keying off, and the images are added as by ImageList_Add without a mask.
  return AddStrip(list, -1, image, nullptr, maskColor != CLR_NONE, maskColor);
}

BOOL ImageList_Replace(HIMAGELIST list, int index, HBITMAP image, HBITMAP mask) {
  // The index is checked here because AddStrip uses it unchecked. Only the first cell of the
  // bitmap is used, however wide it is.
  if (!Valid(list) || index < 0 || index >= ImageList_GetImageCount(list)) return FALSE;
  return AddStrip(list, index, image, mask, false, 0) >= 0;
}

// Index -1 appends, and other valid indexes replace. The icon is drawn at the list's size into a
// temporary bitmap, its transparency is settled from alpha or mask, and only then is the lock
// taken to store the pixels.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
  if (!Valid(list) || !icon || index < -1 || index >= ImageList_GetImageCount(list)) return -1;
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return -1;
  // Draw the icon at the list's size into a 32-bit buffer, alpha kept.
  void* bits = nullptr;
  HBITMAP canvas = CreateDib32(list->cx, list->cy, &bits);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, canvas);
  // The clear must come before drawing, since zero alpha is what later marks the pixels the icon
  // did not touch.
  std::fill_n(static_cast<std::uint32_t*>(bits), list->cx * list->cy, 0u);
  DrawIconEx(dc, 0, 0, icon, list->cx, list->cy, 0, nullptr, DI_NORMAL);
  SelectObject(dc, old);
  DeleteDC(dc);
  // Pixels the icon left untouched (alpha 0) are transparent; an icon
  // without alpha has drawn opaque pixels with alpha 0 too, so read its mask.
  _IMAGELIST::Image img;
  img.pixels.assign(static_cast<std::uint32_t*>(bits), static_cast<std::uint32_t*>(bits) + list->cx * list->cy);
  int mw = 0, mh = 0;
  std::vector<std::uint32_t> mask;
  bool anyAlpha = std::any_of(img.pixels.begin(), img.pixels.end(), [](std::uint32_t p) { return (p >> 24) != 0; });
  if (!anyAlpha && info.hbmMask && ReadBitmap(info.hbmMask, mw, mh, mask)) {
    for (int y = 0; y < list->cy; ++y)
      for (int x = 0; x < list->cx; ++x) {
        // Scales list coordinates to the mask: with a 16-pixel list and a 32-pixel mask, x 5 reads
        // column 10. A monochrome icon has a mask of double height with the transparency part on
        // top; for a 32 by 64 mask and a square list the min gives 32, so only the top half is
        // read.
        int sx = x * mw / list->cx, sy = y * std::min(mh, mw * list->cy / list->cx) / list->cy;
        bool transparent = (mask[static_cast<size_t>(sy) * mw + sx] & 0xFFFFFF) != 0;
        auto& p = img.pixels[static_cast<size_t>(y) * list->cx + x];
        p = transparent ? 0 : (p | 0xFF000000u);
      }
  }
  DeleteObject(canvas);
  // GetIconInfo hands out copies of both bitmaps, which the caller must delete.
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  std::lock_guard guard(Lock());
  // Such a list has no way to express transparency, so untouched pixels become opaque black.
  if (!list->HasAlpha() && !list->HasMask())
    for (auto& p : img.pixels) p |= 0xFF000000u;
  if (index == -1) {
    list->images.push_back(std::move(img));
    return static_cast<int>(list->images.size()) - 1;
  }
  list->images[index] = std::move(img);
  return index;
}

BOOL ImageList_Remove(HIMAGELIST list, int index) {
  if (!Valid(list)) return FALSE;
  std::lock_guard guard(Lock());
  if (index == -1) {
    list->images.clear();
    return TRUE;
  }
  if (index < 0 || index >= static_cast<int>(list->images.size())) return FALSE;
  // Later images move down by one, so indexes above this one that a caller has kept now name a
  // different image.
  list->images.erase(list->images.begin() + index);
  return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color) {
  if (!Valid(list)) return CLR_NONE;
  std::lock_guard guard(Lock());
  COLORREF previous = list->background;
  list->background = color;
  return previous;
}

COLORREF ImageList_GetBkColor(HIMAGELIST list) {
  if (!Valid(list)) return CLR_NONE;
  std::lock_guard guard(Lock());
  return list->background;
}

// Copies the pixels under the lock, composes them without it and blits the result. Mask drawing
// and an opaque background give finished colours for BitBlt; otherwise the pixels are
// premultiplied for AlphaBlend.
BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC hdc, int x, int y, int dx, int dy, COLORREF background,
                      COLORREF foreground, UINT style) {
  if (!Valid(list) || !hdc) return FALSE;
  std::vector<std::uint32_t> pixels;
  int cx, cy;
  {
    std::lock_guard guard(Lock());
    if (index < 0 || index >= static_cast<int>(list->images.size())) return FALSE;
    pixels = list->images[index].pixels;
    cx = list->cx;
    cy = list->cy;
    // The list's own background may be CLR_NONE, which then leads to blended drawing below.
    if (background == CLR_DEFAULT) background = list->background;
  }
  // Zero or negative means the full size, and larger values are cut to it. This crops and does not
  // scale: for a 16-pixel image, dx 10 draws the left 10 columns and dx 40 draws 16.
  int width = dx > 0 ? std::min(dx, cx) : cx, height = dy > 0 ? std::min(dy, cy) : cy;
  bool maskOnly = (style & ILD_MASK) != 0;
  bool ignoreMask = (style & ILD_IMAGE) != 0;
  // ILD_TRANSPARENT overrides a background colour, and ILD_MASK overrides both.
  bool opaqueBackground = !(style & ILD_TRANSPARENT) && background != CLR_NONE && !maskOnly;
  int blend = (style & ILD_BLEND50) ? 50 : (style & ILD_BLEND25) ? 25 : 0;
  COLORREF blendColour =
      foreground == CLR_DEFAULT || foreground == CLR_NONE ? GetSysColor(COLOR_HIGHLIGHT) : foreground;
  std::uint32_t bk =
      (0xFFu << 24) | (GetRValue(background) << 16) | (GetGValue(background) << 8) | GetBValue(background);
  for (auto& p : pixels) {
    std::uint32_t a = p >> 24;
    if (maskOnly) {
      p = a ? 0xFF000000u : 0xFFFFFFFFu;  // black where the image is, white where it is not
      continue;
    }
    // Pixels that a mask or colour key cleared to 0 come out black here, as their colour was not
    // kept.
    if (ignoreMask) a = 0xFF, p |= 0xFF000000u;
    // Tinting precedes the background step so that the blend colour affects the image and not the
    // background showing through it.
    if (blend && a) p = Mix(p, blendColour, blend);
    if (opaqueBackground) {
      // Straight-alpha "over" an opaque colour.
      auto over = [a](std::uint32_t s, std::uint32_t d) { return (s * a + d * (255 - a) + 127) / 255; };
      // With alpha 128, source 200 over background 50 gives (25600 + 6350 + 127) / 255 = 125.
      // Alpha 0 gives the background itself.
      p = 0xFF000000u | (over((p >> 16) & 0xFF, (bk >> 16) & 0xFF) << 16) |
          (over((p >> 8) & 0xFF, (bk >> 8) & 0xFF) << 8) | over(p & 0xFF, bk & 0xFF);
    } else {
      p = Premultiply((a << 24) | (p & 0xFFFFFF));
    }
  }
  void* bits = nullptr;
  HBITMAP buffer = CreateDib32(cx, cy, &bits);
  if (!buffer) return FALSE;
  std::copy(pixels.begin(), pixels.end(), static_cast<std::uint32_t*>(bits));
  HDC source = CreateCompatibleDC(hdc);
  HGDIOBJ old = SelectObject(source, buffer);
  BOOL ok;
  if (maskOnly || opaqueBackground) {
    ok = BitBlt(hdc, x, y, width, height, source, 0, 0, SRCCOPY);
  } else {
    // The constant alpha of 255 leaves the result to the alpha of each pixel.
    BLENDFUNCTION fn{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ok = AlphaBlend(hdc, x, y, width, height, source, 0, 0, width, height, fn);
  }
  // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
  SelectObject(source, old);
  DeleteDC(source);
  DeleteObject(buffer);
  return ok;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC hdc, int x, int y, UINT style) {
  // Zero sizes mean the whole image, and CLR_DEFAULT picks the list's background and the system
  // highlight as blend colour.
  return ImageList_DrawEx(list, index, hdc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

// Builds a new icon from a copy of the pixels; the caller owns it and releases it with
// DestroyIcon.
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags) {
  (void)flags;
  if (!Valid(list)) return nullptr;
  std::vector<std::uint32_t> pixels;
  int cx, cy;
  {
    std::lock_guard guard(Lock());
    if (index < 0 || index >= static_cast<int>(list->images.size())) return nullptr;
    pixels = list->images[index].pixels;
    cx = list->cx;
    cy = list->cy;
  }
  void* colourBits = nullptr;
  void* maskBits = nullptr;
  HBITMAP colour = CreateDib32(cx, cy, &colourBits);
  HBITMAP mask = CreateDib32(cx, cy, &maskBits);
  for (size_t i = 0; i < pixels.size(); ++i) {
    static_cast<std::uint32_t*>(colourBits)[i] = pixels[i];
    // In an icon mask white keeps the screen and black shows the image, so only pixels with alpha
    // 0 become white.
    static_cast<std::uint32_t*>(maskBits)[i] = (pixels[i] >> 24) ? 0 : 0xFFFFFF;
  }
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so these are deleted whether or not it succeeded.
  DeleteObject(colour);
  DeleteObject(mask);
  return icon;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
  if (!Valid(list) || !cx || !cy) return FALSE;
  *cx = list->cx;
  *cy = list->cy;
  return TRUE;
}

BOOL ImageList_SetIconSize(HIMAGELIST list, int cx, int cy) {
  if (!Valid(list) || cx <= 0 || cy <= 0) return FALSE;
  std::lock_guard guard(Lock());
  list->cx = cx;
  list->cy = cy;
  list->images.clear();  // as Windows: a new size empties the list
  return TRUE;
}

BOOL ImageList_GetImageInfo(HIMAGELIST list, int index, IMAGEINFO* info) {
  if (!Valid(list) || !info) return FALSE;
  std::lock_guard guard(Lock());
  if (index < 0 || index >= static_cast<int>(list->images.size())) return FALSE;
  // The images are not kept in one bitmap here: no handles to hand out.
  info->hbmImage = nullptr;
  info->hbmMask = nullptr;
  // Each image has its own buffer, so the rectangle starts at 0, 0 for every index.
  info->rcImage = {0, 0, list->cx, list->cy};
  return TRUE;
}

// Copies pixels, flags and background into a separate list, which needs its own ImageList_Destroy.
HIMAGELIST ImageList_Duplicate(HIMAGELIST list) {
  if (!Valid(list)) return nullptr;
  auto* copy = new _IMAGELIST;
  {
    std::lock_guard guard(Lock());
    *copy = *list;
    Lists().insert(copy);
  }
  return copy;
}

HIMAGELIST ImageList_LoadImageW(HINSTANCE instance, LPCWSTR name, int cx, int grow, COLORREF maskColor, UINT type,
                                UINT flags) {
  if (type != IMAGE_BITMAP) return nullptr;
  // LR_CREATEDIBSECTION keeps the bitmap's own depth instead of converting it to the display's, so
  // bmBitsPixel below can choose the list's flags.
  auto bitmap = static_cast<HBITMAP>(LoadImageW(instance, name, IMAGE_BITMAP, 0, 0, flags | LR_CREATEDIBSECTION));
  if (!bitmap) return nullptr;
  BITMAP info{};
  GetObjectW(bitmap, sizeof(info), &info);
  int height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
  // Without a width the cells are square: a strip of 64 by 16 gives four images of 16 by 16.
  if (cx <= 0) cx = height;
  UINT listFlags = (info.bmBitsPixel == 32 ? ILC_COLOR32 : ILC_COLOR24) | (maskColor != CLR_NONE ? ILC_MASK : 0);
  HIMAGELIST list = ImageList_Create(cx, height, listFlags, info.bmWidth / std::max(cx, 1), grow);
  if (list) {
    if (maskColor != CLR_NONE)
      ImageList_AddMasked(list, bitmap, maskColor);
    else
      ImageList_Add(list, bitmap, nullptr);
  }
  // The list holds its own copy of the pixels, so the bitmap is no longer needed.
  DeleteObject(bitmap);
  return list;
}

// ---------------------------------------------------------------- dragging
// The drag image is shown by a topmost, unactivated popup of its own, shaped
// by the image's mask: the windows under it paint nothing for it, and
// hiding it leaves them as they were.

namespace {

constexpr wchar_t kDragWindowClass[] = L"QmvImageListDrag";

// The single drag of the process, shared by all the drag functions. The image appears only while
// both entered and shown are true. It owns image and window, which ImageList_EndDrag releases.
struct DragState {
  HIMAGELIST image = nullptr;  // the temporary list, one image
  POINT hotspot{};
  HWND lock = nullptr;  // the window given to DragEnter; null for the desktop
  bool entered = false;
  POINT position{};  // in the locked window's coordinates
  bool shown = false;
  HWND window = nullptr;
};

DragState& Drag() {
  static auto* state = new DragState;
  return *state;
}

LRESULT CALLBACK DragWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCHITTEST:
      // Lets hit tests pass to the windows beneath, so the drag image does not become the target
      // under the pointer.
      return HTTRANSPARENT;
    case WM_ERASEBKGND:
      // Claims the erase as done; the window class has no background brush, and painting covers
      // what the region leaves visible.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      if (HIMAGELIST image = Drag().image) ImageList_Draw(image, 0, dc, 0, 0, ILD_NORMAL);
      EndPaint(window, &paint);
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// The part of the image that is not masked out, as a region.
HRGN OpaqueRegion(HIMAGELIST list) {
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  std::lock_guard guard(Lock());
  if (list->images.empty()) return region;
  const std::vector<std::uint32_t>& pixels = list->images[0].pixels;
  for (int y = 0; y < list->cy; ++y) {
    for (int x = 0; x < list->cx;) {
      if (!(pixels[static_cast<size_t>(y) * list->cx + x] >> 24)) {
        ++x;
        continue;
      }
      int end = x;
      while (end < list->cx && (pixels[static_cast<size_t>(y) * list->cx + end] >> 24)) ++end;
      HRGN run = CreateRectRgn(x, y, end, y + 1);
      CombineRgn(region, region, run, RGN_OR);
      DeleteObject(run);
      x = end;
    }
  }
  return region;
}

// Where the image's top-left corner goes on the screen.
POINT DragImageOrigin(const DragState& drag) {
  RECT window{};
  // Uses the whole window, title bar and borders included, not the client area. A window at 100
  // with position 30 and hotspot 8 puts the image at 122. Without a window the rectangle stays
  // zero and the position is a screen position.
  if (drag.lock) GetWindowRect(drag.lock, &window);
  return {window.left + drag.position.x - drag.hotspot.x, window.top + drag.position.y - drag.hotspot.y};
}

// Brings the popup in line with the drag state; the functions that change position or visibility
// end by calling it. The window is created at the first showing and afterwards only moved or
// hidden.
void PlaceDragWindow(DragState& drag) {
  if (!drag.shown || !drag.entered) {
    if (drag.window) ShowWindow(drag.window, SW_HIDE);
    return;
  }
  int cx = 0, cy = 0;
  ImageList_GetIconSize(drag.image, &cx, &cy);
  const POINT at = DragImageOrigin(drag);
  if (!drag.window) {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = DragWindowProc;
    cls.lpszClassName = kDragWindowClass;
    RegisterClassExW(&cls);  // fails harmlessly once registered
    drag.window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TRANSPARENT,
                                  kDragWindowClass, L"", WS_POPUP, at.x, at.y, cx, cy, nullptr, nullptr, nullptr,
                                  nullptr);
    if (!drag.window) return;
    // After a successful call the system owns the region, so it is not deleted here.
    SetWindowRgn(drag.window, OpaqueRegion(drag.image), FALSE);
  }
  // SWP_NOACTIVATE leaves activation and focus where the drag began.
  SetWindowPos(drag.window, HWND_TOPMOST, at.x, at.y, cx, cy, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  // Paints at once instead of waiting for the next WM_PAINT from a message loop.
  UpdateWindow(drag.window);
}

}  // namespace

// Copies the image into a temporary list of its own, so later changes to track do not alter the
// drag. A bad handle or index returns before a running drag is ended.
BOOL ImageList_BeginDrag(HIMAGELIST track, int index, int dxHotspot, int dyHotspot) {
  if (!Valid(track) || index < 0 || index >= ImageList_GetImageCount(track)) return FALSE;
  // A drag left unended gives way to the new one.
  if (Drag().image) ImageList_EndDrag();
  int cx = 0, cy = 0;
  ImageList_GetIconSize(track, &cx, &cy);
  HIMAGELIST image = ImageList_Create(cx, cy, ILC_COLOR32 | ILC_MASK, 1, 1);
  if (!image) return FALSE;
  {
    std::lock_guard guard(Lock());
    image->images.push_back(track->images[index]);
    image->background = CLR_NONE;
  }
  DragState& drag = Drag();
  drag = DragState{};
  drag.image = image;
  drag.hotspot = {dxHotspot, dyHotspot};
  // Nothing is visible yet: entered is still false until ImageList_DragEnter.
  drag.shown = true;
  return TRUE;
}

BOOL ImageList_DragEnter(HWND lock, int x, int y) {
  DragState& drag = Drag();
  if (!drag.image) return FALSE;
  // Treating the desktop as null makes x and y plain screen coordinates.
  drag.lock = lock == GetDesktopWindow() ? nullptr : lock;
  drag.entered = true;
  drag.shown = true;
  drag.position = {x, y};
  PlaceDragWindow(drag);
  return TRUE;
}

BOOL ImageList_DragMove(int x, int y) {
  DragState& drag = Drag();
  if (!drag.image) return FALSE;
  // Outside an entered window this only records the position, since PlaceDragWindow then keeps the
  // popup hidden.
  drag.position = {x, y};
  PlaceDragWindow(drag);
  return TRUE;
}

BOOL ImageList_DragShowNolock(BOOL show) {
  DragState& drag = Drag();
  if (!drag.image) return FALSE;
  // Hiding keeps the window and its region, so showing it again needs no rebuilding.
  drag.shown = show != FALSE;
  PlaceDragWindow(drag);
  return TRUE;
}

BOOL ImageList_DragLeave(HWND) {
  DragState& drag = Drag();
  // The image and the popup survive, so the drag can enter another window.
  drag.entered = false;
  drag.lock = nullptr;
  PlaceDragWindow(drag);
  return TRUE;
}

void ImageList_EndDrag() {
  DragState& drag = Drag();
  // The window goes before the list, because its paint handler draws from that list. The reset
  // comes last, as it clears both handles.
  if (drag.window) DestroyWindow(drag.window);
  if (drag.image) ImageList_Destroy(drag.image);
  drag = DragState{};
}

HIMAGELIST ImageList_GetDragImage(POINT* position, POINT* hotspot) {
  const DragState& drag = Drag();
  if (!drag.image) return nullptr;
  if (position) *position = drag.position;
  if (hotspot) *hotspot = drag.hotspot;
  // The drag still owns this list: the caller must not destroy it, and ImageList_EndDrag makes the
  // handle invalid.
  return drag.image;
}
