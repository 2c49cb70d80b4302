// The bitmap a renderer's mixer blends over its pictures (VMR-9's
// IVMRMixerBitmap9, the EVR's IMFVideoMixerBitmap): its pixels, read once
// when the application sets it, with a colour key made transparent, and the
// texture they are drawn from onto a device's render target.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace qmv::platform::dshow {

// COLORREF is 0x00BBGGRR; the device's colours are 0xAARRGGBB.
inline D3DCOLOR ToDeviceColor(COLORREF color) {
  return 0xFF000000u | (color & 0xFFu) << 16 | (color & 0xFF00u) | (color >> 16 & 0xFFu);
}

class CAlphaBitmapImage {
 public:
  CAlphaBitmapImage() = default;
  ~CAlphaBitmapImage();
  CAlphaBitmapImage(const CAlphaBitmapImage&) = delete;
  CAlphaBitmapImage& operator=(const CAlphaBitmapImage&) = delete;

  // Takes `area` (all of it with `whole`) of the bitmap selected into the
  // DC. Only a 32-bit DIB section has bits to read: anything else selected
  // (a device-dependent bitmap, the stock one), or an area outside it, is
  // E_INVALIDARG and leaves the image as it was.
  HRESULT ReadFromDc(HDC dc, const RECT& area, bool whole = false);
  // Takes `area` (all of it with `whole`) of an A8R8G8B8 or X8R8G8B8 surface.
  HRESULT ReadFromSurface(IDirect3DSurface9* surface, const RECT& area, bool whole);
  // Takes pixels as they are: BGRA rows, tight, their alpha straight.
  void SetPixels(UINT width, UINT height, std::vector<std::uint32_t> pixels) {
    Take(width, height, std::move(pixels));
  }
  bool Empty() const { return m_pixels.empty(); }
  // Pixels of the colour `key` become transparent (none without `keyed`).
  void SetColorKey(bool keyed, COLORREF key);
  // Blends the image over the render target: into the part of
  // `composition` the normalized rectangle names, `alpha` opaque, scaled
  // with `filter` (a D3DTEXTUREFILTERTYPE).
  HRESULT Draw(IDirect3DDevice9* device, const RECT& composition, float left, float top, float right, float bottom,
               float alpha, DWORD filter);
  // Drops the texture (made again on the next Draw), as when its device goes.
  void ReleaseTexture();

 private:
  void Take(UINT width, UINT height, std::vector<std::uint32_t> pixels);

  UINT m_width = 0, m_height = 0;
  std::vector<std::uint32_t> m_pixels, m_keyed;  // BGRA rows, tight
  bool m_keyedOut = false;
  COLORREF m_key = 0;
  IDirect3DTexture9* m_texture = nullptr;
  IDirect3DDevice9* m_textureDevice = nullptr;  // compared only
};

}  // namespace qmv::platform::dshow
