/*
 * Helpers for showing Direct3D 9 pictures in a window: the parameters of a windowed back buffer,
 * the largest rectangle that keeps a picture's proportions, and a surface read back into a DIB in
 * memory. They share no state and can be called in any order.
 */
#include "platform/dshow/filters/VideoWindowDrawing.h"

#include <cstring>

#include "platform/com/objbase.h"
#include "platform/gdi/wingdi.h"

namespace qmv::platform::dshow {

D3DPRESENT_PARAMETERS WindowedBackBuffer(HWND window, UINT width, UINT height) {
  // Fields not set below stay zero, which means no multisampling, no depth buffer and the default
  // presentation interval.
  D3DPRESENT_PARAMETERS parameters{};
  parameters.Windowed = TRUE;
  parameters.SwapEffect = D3DSWAPEFFECT_COPY;
  parameters.hDeviceWindow = window;
  parameters.BackBufferWidth = width;
  parameters.BackBufferHeight = height;
  parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
  return parameters;
}

RECT FitPicture(const RECT& source, SIZE native, SIZE aspect, const RECT& destination) {
  const LONG sw = source.right - source.left, sh = source.bottom - source.top;
  const LONG dw = destination.right - destination.left, dh = destination.bottom - destination.top;
  // Without a usable shape the destination is returned whole, which also keeps the divisions below
  // from meeting a zero.
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || aspect.cx <= 0 || aspect.cy <= 0 || native.cx <= 0 || native.cy <= 0)
    return destination;
  // The source rectangle's shape on the display.
  const double shape = double(sw) * aspect.cx * native.cy / (double(sh) * aspect.cy * native.cx);
  // The full width is tried first, then the full height. A whole 720x480 source shown at 16:9 has
  // shape 1.78: in 800x600 it becomes 800x450 with 75 rows free above, in 1000x450 it becomes
  // 800x450 with 100 columns free at the left.
  LONG w = dw, h = LONG(dw / shape + 0.5);
  if (h > dh) {
    h = dh;
    w = LONG(dh * shape + 0.5);
  }
  RECT fitted = destination;
  fitted.left += (dw - w) / 2;
  fitted.top += (dh - h) / 2;
  fitted.right = fitted.left + w;
  fitted.bottom = fitted.top + h;
  return fitted;
}

HRESULT SurfaceToDib(IDirect3DDevice9* device, IDirect3DSurface9* surface, UINT width, UINT height, BYTE** dib,
                     DWORD* bytes) {
  *dib = nullptr;
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* copy = nullptr;
  HRESULT hr =
      device->CreateRenderTarget(width, height, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr);
  // GetRenderTargetData neither scales nor converts, so this stretch first brings the surface to
  // the size and format of the system memory copy.
  if (SUCCEEDED(hr)) hr = device->StretchRect(surface, nullptr, target, nullptr, D3DTEXF_POINT);
  if (SUCCEEDED(hr))
    hr = device->CreateOffscreenPlainSurface(width, height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
  if (SUCCEEDED(hr)) hr = device->GetRenderTargetData(target, copy);
  D3DLOCKED_RECT locked{};
  if (SUCCEEDED(hr)) hr = copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
  if (SUCCEEDED(hr)) {
    const std::size_t row = std::size_t(width) * 4;
    const std::size_t size = sizeof(BITMAPINFOHEADER) + row * height;
    // On success the caller owns this block and releases it with CoTaskMemFree; on failure `*dib`
    // stays null and `bytes` is not written.
    auto* out = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (!out) {
      hr = E_OUTOFMEMORY;
    } else {
      BITMAPINFOHEADER header{};
      header.biSize = sizeof header;
      header.biWidth = LONG(width);
      header.biHeight = LONG(height);  // bottom-up, as DIBs are
      header.biPlanes = 1;
      header.biBitCount = 32;
      header.biCompression = BI_RGB;
      header.biSizeImage = DWORD(row * height);
      std::memcpy(out, &header, sizeof header);
      BYTE* bits = out + sizeof header;
      // The surface is top-down, so with a height of 480 its row 0 lands in row 479. The pitch may
      // exceed the row, so rows are copied singly.
      for (UINT y = 0; y < height; ++y)
        std::memcpy(bits + row * (height - 1 - y), static_cast<const BYTE*>(locked.pBits) + locked.Pitch * y, row);
      *dib = out;
      if (bytes) *bytes = DWORD(size);
    }
    copy->UnlockRect();
  }
  if (copy) copy->Release();
  if (target) target->Release();
  return hr;
}

}  // namespace qmv::platform::dshow
