// Pixel surfaces and the device contexts that draw on them: the seam between GDI
// and the window manager.
//
// A Surface is a reference-counted block of 32-bit pixels, top-down, each pixel
// the bytes B, G, R, A (a DWORD 0xAARRGGBB read little-endian). GDI writes colour
// with an alpha byte of 0, as it does on a 32-bit DIB on Windows; AlphaBlend and
// GDI+ write real alpha.
//
// A surface device context draws on a surface through two offsets and two clips:
// - the origin: where device point (0, 0) lies on the surface (a child window's
//   client area inside its top-level window's surface);
// - the visible region, in surface coordinates: what the window manager lets this
//   DC touch (the window's rectangle less its siblings and children). It is applied
//   in addition to the application's clip region, which SelectClipRgn and friends
//   set relative to the DC's own origin, as on Windows. GetClipBox and GetClipRgn
//   answer in the DC's coordinates; GetRandomRgn-style queries of the visible region
//   are not offered.
// Both can change while the DC lives (the window moved, a sibling was raised); the
// application's clip region and every other attribute are kept.
//
// Each call through a DC holds that DC's lock, so the window manager can move a DC
// to another surface (a resize) or change its visible region from another thread:
// a call draws wholly on the surface it began with. Surfaces themselves are not
// locked: code that reads a surface without a DC sees what is drawn as it lands.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/wingdi.h"

namespace qmv::platform::gdi {

class Surface {
 public:
  // A surface of the given size, every pixel 0. Null when a side is not positive or
  // the pixels would exceed the largest surface GDI accepts (1 GiB).
  static std::shared_ptr<Surface> Create(int width, int height);
  // A surface over pixels owned elsewhere (a DIB section, shared memory): `stride`
  // bytes between rows (at least 4 * width), top-down; `owner` is kept alive as
  // long as the surface. Null on a bad size or a null pointer.
  static std::shared_ptr<Surface> Wrap(int width, int height, int stride, std::uint8_t* bits,
                                       std::shared_ptr<void> owner);

  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  ~Surface();

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int Stride() const { return m_stride; }
  std::uint8_t* Bits() { return m_bits; }
  const std::uint8_t* Bits() const { return m_bits; }
  std::uint32_t* Row(int y) {
    return reinterpret_cast<std::uint32_t*>(m_bits + static_cast<std::ptrdiff_t>(y) * m_stride);
  }
  const std::uint32_t* Row(int y) const {
    return reinterpret_cast<const std::uint32_t*>(m_bits + static_cast<std::ptrdiff_t>(y) * m_stride);
  }
  // 0xAARRGGBB; the point must lie inside.
  std::uint32_t Pixel(int x, int y) const { return Row(y)[x]; }

 private:
  Surface(int width, int height, int stride, std::uint8_t* bits, std::shared_ptr<void> owner);
  int m_width;
  int m_height;
  int m_stride;
  std::uint8_t* m_bits;
  std::shared_ptr<void> m_owner;
};

// A DC drawing on `surface`, with device point (0, 0) at `origin` on the surface and
// the visible region `visible` (surface coordinates; copied, the caller keeps its
// handle; null means the whole surface). Attributes start as in any new DC. Delete
// it with DeleteDC. Null when the surface is null.
HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, POINT origin, HRGN visible);
// Change the origin, the visible region (copied; null: the whole surface) or the
// surface of a surface DC. FALSE with ERROR_INVALID_HANDLE for any other DC.
BOOL SetSurfaceDCOrigin(HDC hdc, POINT origin);
BOOL SetSurfaceDCVisibleRegion(HDC hdc, HRGN visible);
BOOL SetSurfaceDCSurface(HDC hdc, std::shared_ptr<Surface> surface);
// Keeps every call from drawing through the given DCs (or reading them) until
// the holder is released; the thread holding it may still use them. The window
// manager holds a window's DCs while it copies their surface into a larger one
// and moves them onto it, so that nothing drawn meanwhile goes to freed
// pixels. The DCs are taken in the same order as by calls that use two DCs.
// Handles that are not DCs are passed over.
std::shared_ptr<void> HoldDCs(const std::vector<HDC>& dcs);
// The size of the DC's device area (a window's client area). Right-to-left layouts
// mirror about its width; by default it is the part of the surface right of and
// below the origin.
BOOL SetSurfaceDCSize(HDC hdc, SIZE size);
// The surface a DC draws on: a surface DC's surface, or the bitmap selected into a
// memory DC when that bitmap is 32 bits per pixel and top-down. Null otherwise.
std::shared_ptr<Surface> GetDCSurface(HDC hdc);
// The window a DC belongs to (for WindowFromDC); the window manager sets it.
BOOL SetSurfaceDCWindow(HDC hdc, HWND window);
HWND GetSurfaceDCWindow(HDC hdc);

// The display that CreateDC("DISPLAY"), GetDeviceCaps and screen-compatible DCs
// describe. By default 1920 x 1080 at 96 DPI, 32 bits per pixel; the variables
// QMV_DISPLAY_SIZE ("WIDTHxHEIGHT") and QMV_DISPLAY_DPI change the default, and
// the window manager may set it when it knows its monitors.
struct DisplayInfo {
  int width = 1920;
  int height = 1080;
  int dpi = 96;
  int refreshHz = 60;
};
DisplayInfo GetDisplayInfo();
void SetDisplayInfo(const DisplayInfo& info);
// The screen's own pixels, which CreateDC("DISPLAY") draws on: allocated on first
// use at the display's size (a new one after SetDisplayInfo changes the size).
std::shared_ptr<Surface> GetDisplaySurface();

// Writes the surface as an 8-bit RGB PNG (RGBA when `withAlpha`), for looking at
// what was drawn. False when the file cannot be written.
bool SaveSurfacePng(const Surface& surface, const std::string& path, bool withAlpha = false);

}  // namespace qmv::platform::gdi
