// What the renderers' own presenters (VMR-9's windowless one, the EVR's
// default one) share when they draw pictures into an application's window:
// fitting a picture's shape inside a destination, and the picture read back
// as a packed 32-bit DIB.
#pragma once

#include "platform/d3d9/d3d9.h"

namespace qmv::platform::dshow {

// A windowed X8R8G8B8 back buffer of the given size on `window`.
D3DPRESENT_PARAMETERS WindowedBackBuffer(HWND window, UINT width, UINT height);

// The part of `destination` that shows `source` of a picture of `native`
// pixels whose display aspect is `aspect` without distorting it, centred
// (letterboxed or pillarboxed); `destination` itself when a size is unknown.
RECT FitPicture(const RECT& source, SIZE native, SIZE aspect, const RECT& destination);

// `surface` scaled to width x height and read back as a bottom-up 32-bit
// DIB (BITMAPINFOHEADER, then the rows), allocated with CoTaskMemAlloc.
HRESULT SurfaceToDib(IDirect3DDevice9* device, IDirect3DSurface9* surface, UINT width, UINT height, BYTE** dib,
                     DWORD* bytes);

}  // namespace qmv::platform::dshow
