/*
 * Puts the mixer's finished surfaces into a window through a Direct3D device of its own. Create
 * makes the device and hands it to the renderer, InitializeDevice then gets the surfaces the mixer
 * fills, and PresentImage keeps the latest one in m_last and draws it. Position and alpha bitmap
 * calls change the stored state and, once there is a picture, redraw it from m_last without
 * waiting for the next. Draw, DrawBitmap and FreeSurfaces leave m_lock to their caller: it is a
 * std::mutex, so taking it again on the same thread would hang.
 */
#include "platform/dshow/filters/VmrWindowlessPresenter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/com/objbase.h"
#include "platform/dshow/filters/VideoWindowDrawing.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/winuser.h"

namespace qmv::platform::dshow {

namespace {

// Reversed edges count as empty too, so {10, 0, 5, 8} is treated like a rectangle of no width.
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

// Builds the presenter in steps that share one hr: after a failure the later device steps are
// skipped and the single exit below cleans up. *out stays null unless everything succeeded.
HRESULT CVmrWindowlessPresenter::Create(HWND window, IVMRSurfaceAllocatorNotify9* notify,
                                        CVmrWindowlessPresenter** out) {
  if (!out || !notify) return E_POINTER;
  *out = nullptr;
  if (!IsWindow(window)) return E_INVALIDARG;
  auto* presenter = new (std::nothrow) CVmrWindowlessPresenter;
  if (!presenter) return E_OUTOFMEMORY;
  presenter->m_window = window;
  presenter->m_notify = notify;
  HRESULT hr = Direct3DCreate9Ex(D3D_SDK_VERSION, &presenter->m_d3d);
  RECT client{};
  GetClientRect(window, &client);
  // A window without a client area still gets a 1x1 back buffer. The size is kept so that Draw can
  // tell when the window has changed.
  presenter->m_backWidth = static_cast<UINT>(std::max<LONG>(client.right - client.left, 1));
  presenter->m_backHeight = static_cast<UINT>(std::max<LONG>(client.bottom - client.top, 1));
  if (SUCCEEDED(hr)) {
    D3DPRESENT_PARAMETERS parameters = WindowedBackBuffer(window, presenter->m_backWidth, presenter->m_backHeight);
    // The device is multithreaded because the renderer receives it as well and can use it without
    // holding m_lock.
    hr = presenter->m_d3d->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                          D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &parameters,
                                          nullptr, &presenter->m_device);
  }
  // Adapter 0 is the D3DADAPTER_DEFAULT the device was created on, so the monitor passed here
  // belongs to the same adapter.
  if (SUCCEEDED(hr)) hr = notify->SetD3DDevice(presenter->m_device, presenter->m_d3d->GetAdapterMonitor(0));
  if (FAILED(hr)) {
    // The notification interface was not counted, so it is dropped without a Release. Releasing
    // the presenter then lets the destructor free whichever Direct3D objects were made.
    presenter->m_notify = nullptr;
    presenter->Release();
    return hr;
  }
  *out = presenter;
  return S_OK;
}

// Surfaces and the bitmap's texture are given up before the device they came from, and the device
// before the Direct3D object.
CVmrWindowlessPresenter::~CVmrWindowlessPresenter() {
  FreeSurfaces();
  m_image.ReleaseTexture();
  if (m_device) m_device->Release();
  if (m_d3d) m_d3d->Release();
}

// m_last holds a reference of its own beside the one in m_surfaces, so both are released. Calling
// this twice does no harm, as the pointers are cleared.
void CVmrWindowlessPresenter::FreeSurfaces() {
  if (m_last) m_last->Release();
  m_last = nullptr;
  for (IDirect3DSurface9* s : m_surfaces)
    if (s) s->Release();
  m_surfaces.clear();
}

// ------------------------------------------------------------ allocator-presenter

STDMETHODIMP CVmrWindowlessPresenter::InitializeDevice(DWORD_PTR, VMR9AllocationInfo* info, DWORD* count) {
  if (!info || !count) return E_POINTER;
  std::lock_guard guard(m_lock);
  if (!m_notify) return E_FAIL;
  FreeSurfaces();
  // At least one surface is asked for even when *count is 0, and the slots start as null for the
  // helper to fill.
  m_surfaces.assign(std::max<DWORD>(*count, 1), nullptr);
  // Goes in as the number wanted and comes back as the number made. Asking for 5 and getting 3
  // shrinks the list to 3, and the caller is told 3 through *count.
  DWORD made = static_cast<DWORD>(m_surfaces.size());
  const HRESULT hr = m_notify->AllocateSurfaceHelper(info, &made, m_surfaces.data());
  if (FAILED(hr)) {
    m_surfaces.clear();
    return hr;
  }
  m_surfaces.resize(made);
  *count = made;
  m_native = {static_cast<LONG>(info->dwWidth), static_cast<LONG>(info->dwHeight)};
  // Without a usable aspect ratio the pixels are taken as square: a 640x480 picture then has the
  // aspect 640:480.
  m_aspect = info->szAspectRatio.cx > 0 && info->szAspectRatio.cy > 0 ? info->szAspectRatio : m_native;
  return S_OK;
}

// m_last goes with the surfaces, so until another picture is presented GetCurrentImage fails and
// position changes are stored without drawing.
STDMETHODIMP CVmrWindowlessPresenter::TerminateDevice(DWORD_PTR) {
  std::lock_guard guard(m_lock);
  FreeSurfaces();
  return S_OK;
}

// The caller receives a counted reference and has to release it; the presenter keeps its own.
STDMETHODIMP CVmrWindowlessPresenter::GetSurface(DWORD_PTR, DWORD index, DWORD, IDirect3DSurface9** surface) {
  if (!surface) return E_POINTER;
  std::lock_guard guard(m_lock);
  if (index >= m_surfaces.size()) return E_FAIL;
  *surface = m_surfaces[index];
  (*surface)->AddRef();
  return S_OK;
}

// Stored without AddRef, as in Create. After a null, InitializeDevice answers E_FAIL.
STDMETHODIMP CVmrWindowlessPresenter::AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) {
  std::lock_guard guard(m_lock);
  m_notify = notify;
  return S_OK;
}

STDMETHODIMP CVmrWindowlessPresenter::PresentImage(DWORD_PTR, VMR9PresentationInfo* info) {
  if (!info || !info->lpSurf) return E_POINTER;
  std::lock_guard guard(m_lock);
  // The new surface is counted before the old one is released, because both can be the same
  // surface and its last reference must not go in between.
  info->lpSurf->AddRef();
  if (m_last) m_last->Release();
  m_last = info->lpSurf;
  // A picture may bring its own aspect ratio; one with a zero or negative side leaves the previous
  // ratio in force.
  if (info->szAspectRatio.cx > 0 && info->szAspectRatio.cy > 0) m_aspect = info->szAspectRatio;
  return Draw();
}

// Composes a whole frame each time: back buffer size, border colour, picture, alpha bitmap, then
// Present. It also works with no picture, when the border is drawn without one.
HRESULT CVmrWindowlessPresenter::Draw() {
  RECT client{};
  GetClientRect(m_window, &client);
  // GetClientRect puts left and top at 0, so right and bottom are the size; a minimised window
  // gives 1x1.
  const UINT width = static_cast<UINT>(std::max<LONG>(client.right, 1));
  const UINT height = static_cast<UINT>(std::max<LONG>(client.bottom, 1));
  if (width != m_backWidth || height != m_backHeight) {
    // The window has a new size: the back buffer follows it.
    m_image.ReleaseTexture();
    D3DPRESENT_PARAMETERS parameters = WindowedBackBuffer(m_window, width, height);
    HRESULT hr = m_device->ResetEx(&parameters, nullptr);
    if (FAILED(hr)) return hr;
    // The new size is recorded only after the reset worked, so a failed one is tried again on the
    // next draw.
    m_backWidth = width;
    m_backHeight = height;
  }
  IDirect3DSurface9* back = nullptr;
  HRESULT hr = m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  if (FAILED(hr)) return hr;
  // Set on every draw, since the renderer shares this device and may have left another render
  // target selected.
  m_device->SetRenderTarget(0, back);
  // Clears the entire back buffer, so nothing of the previous frame remains around the picture.
  // COLORREF keeps red in its low byte, unlike D3DCOLOR, hence the conversion.
  hr = m_device->Clear(0, nullptr, D3DCLEAR_TARGET, ToDeviceColor(m_border), 1.0f, 0);
  RECT destination = m_destinationSet ? m_destination : RECT{0, 0, LONG(width), LONG(height)};
  // Until the application sets a source, the whole native picture is used. With a 4:3 aspect and
  // letterboxing, a 1600x900 destination becomes 1200x900 starting at x = 200.
  const RECT source = m_sourceSet ? m_source : RECT{0, 0, m_native.cx, m_native.cy};
  // The source rectangle's shape kept inside the destination; the border
  // colour fills the rest.
  if (m_aspectMode == VMR9ARMode_LetterBox) destination = FitPicture(source, m_native, m_aspect, destination);
  if (SUCCEEDED(hr) && m_last && !Empty(source) && !Empty(destination))
    hr = m_device->StretchRect(m_last, &source, back, &destination, D3DTEXF_LINEAR);
  // Placed against the fitted destination, so the bitmap follows the picture and not the black
  // bars or the window.
  if (SUCCEEDED(hr) && m_bitmapShown && !Empty(destination)) hr = DrawBitmap(destination);
  back->Release();
  if (SUCCEEDED(hr)) hr = m_device->Present(nullptr, nullptr, nullptr, nullptr);
  return hr;
}

// ------------------------------------------------------------ windowless control

HRESULT CVmrWindowlessPresenter::GetNativeVideoSize(LONG* width, LONG* height, LONG* arWidth, LONG* arHeight) {
  std::lock_guard guard(m_lock);
  if (width) *width = m_native.cx;
  if (height) *height = m_native.cy;
  if (arWidth) *arWidth = m_aspect.cx;
  if (arHeight) *arHeight = m_aspect.cy;
  return S_OK;
}

// Either rectangle may be null to keep its present value. Both are checked before either is
// stored, so a refused call changes nothing.
HRESULT CVmrWindowlessPresenter::SetVideoPosition(const RECT* source, const RECT* destination) {
  if (!source && !destination) return E_POINTER;
  std::lock_guard guard(m_lock);
  if (source) {
    // The upper bounds are tested only once a native size is known; before InitializeDevice any
    // non-empty source with no negative left or top is taken.
    if (Empty(*source) || source->left < 0 || source->top < 0 || (m_native.cx && source->right > m_native.cx) ||
        (m_native.cy && source->bottom > m_native.cy))
      return E_INVALIDARG;
  }
  // Unlike the source, a destination of no area is allowed: Draw then shows the border alone.
  if (destination && (destination->right < destination->left || destination->bottom < destination->top))
    return E_INVALIDARG;
  if (source) {
    m_source = *source;
    m_sourceSet = true;
  }
  if (destination) {
    m_destination = *destination;
    m_destinationSet = true;
  }
  return m_last ? Draw() : S_OK;
}

// Rectangles that were not set are reported as the defaults: the full native picture, and the back
// buffer's area as of the last successful sizing.
HRESULT CVmrWindowlessPresenter::GetVideoPosition(RECT* source, RECT* destination) {
  if (!source && !destination) return E_POINTER;
  std::lock_guard guard(m_lock);
  if (source) *source = m_sourceSet ? m_source : RECT{0, 0, m_native.cx, m_native.cy};
  if (destination) *destination = m_destinationSet ? m_destination : RECT{0, 0, LONG(m_backWidth), LONG(m_backHeight)};
  return S_OK;
}

// Stores the mode without drawing; it shows at the next picture or Repaint. The border colour
// behaves the same way.
HRESULT CVmrWindowlessPresenter::SetAspectRatioMode(DWORD mode) {
  if (mode != VMR9ARMode_None && mode != VMR9ARMode_LetterBox) return E_INVALIDARG;
  std::lock_guard guard(m_lock);
  m_aspectMode = mode;
  return S_OK;
}

DWORD CVmrWindowlessPresenter::AspectRatioMode() {
  std::lock_guard guard(m_lock);
  return m_aspectMode;
}

void CVmrWindowlessPresenter::SetBorderColor(COLORREF color) {
  std::lock_guard guard(m_lock);
  m_border = color;
}

COLORREF CVmrWindowlessPresenter::BorderColor() {
  std::lock_guard guard(m_lock);
  return m_border;
}

HRESULT CVmrWindowlessPresenter::Repaint() {
  std::lock_guard guard(m_lock);
  return Draw();
}

// Gives the last picture at its native size, without border, bitmap or source cropping. The caller
// frees the DIB with CoTaskMemFree.
HRESULT CVmrWindowlessPresenter::GetCurrentImage(BYTE** dib) {
  if (!dib) return E_POINTER;
  *dib = nullptr;
  std::lock_guard guard(m_lock);
  if (!m_last || m_native.cx <= 0 || m_native.cy <= 0) return E_FAIL;  // nothing shown yet
  return SurfaceToDib(m_device, m_last, UINT(m_native.cx), UINT(m_native.cy), dib, nullptr);
}

// ------------------------------------------------------------ alpha bitmap

HRESULT CVmrWindowlessPresenter::SetAlphaBitmap(const VMR9AlphaBitmap* bitmap) {
  if (!bitmap) return E_POINTER;
  if (bitmap->dwFlags & VMR9AlphaBitmap_Disable) {
    std::lock_guard guard(m_lock);
    m_bitmap = *bitmap;
    // Only hides the bitmap: m_image keeps its pixels, so UpdateAlphaBitmapParameters can show it
    // again without a new source.
    m_bitmapShown = false;
    return m_last ? Draw() : S_OK;
  }
  // The hDC flag and pDDS exclude each other: the flag needs a DC and a null pDDS, and without the
  // flag a surface is required.
  const bool fromDc = (bitmap->dwFlags & VMR9AlphaBitmap_hDC) != 0;
  // One source, a whole alpha and a destination with an area.
  if (fromDc == (bitmap->pDDS != nullptr) || (fromDc && !bitmap->hdc)) return E_INVALIDARG;
  // Written as a negated range so that a NaN, which fails every comparison, is refused as well.
  if (!(bitmap->fAlpha >= 0.0f && bitmap->fAlpha <= 1.0f)) return E_INVALIDARG;
  if (!(bitmap->rDest.left < bitmap->rDest.right && bitmap->rDest.top < bitmap->rDest.bottom)) return E_INVALIDARG;
  std::lock_guard guard(m_lock);
  const HRESULT hr =
      fromDc ? m_image.ReadFromDc(bitmap->hdc, bitmap->rSrc)
             : m_image.ReadFromSurface(bitmap->pDDS, bitmap->rSrc, (bitmap->dwFlags & VMR9AlphaBitmap_EntireDDS) != 0);
  if (FAILED(hr)) return hr;
  // The record is replaced only after the pixels were read, so a failed read leaves the old
  // parameters in place.
  m_bitmap = *bitmap;
  m_image.SetColorKey((bitmap->dwFlags & VMR9AlphaBitmap_SrcColorKey) != 0, bitmap->clrSrcKey);
  m_bitmapShown = true;
  return m_last ? Draw() : S_OK;
}

HRESULT CVmrWindowlessPresenter::UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* bitmap) {
  if (!bitmap) return E_POINTER;
  std::lock_guard guard(m_lock);
  if (bitmap->dwFlags & VMR9AlphaBitmap_Disable) {
    m_bitmapShown = false;
  } else {
    if (m_image.Empty()) return E_FAIL;  // no bitmap has been set
    if (!(bitmap->fAlpha >= 0.0f && bitmap->fAlpha <= 1.0f)) return E_INVALIDARG;
    if (!(bitmap->rDest.left < bitmap->rDest.right && bitmap->rDest.top < bitmap->rDest.bottom)) return E_INVALIDARG;
    // The picture stays; where it goes, how opaque and its key change.
    m_bitmap.rDest = bitmap->rDest;
    m_bitmap.fAlpha = bitmap->fAlpha;
    m_bitmap.dwFilterMode = bitmap->dwFilterMode;
    m_bitmap.clrSrcKey = bitmap->clrSrcKey;
    // Only the colour key bit is taken from the caller; the other flags still describe the stored
    // image.
    m_bitmap.dwFlags =
        (m_bitmap.dwFlags & ~VMR9AlphaBitmap_SrcColorKey) | (bitmap->dwFlags & VMR9AlphaBitmap_SrcColorKey);
    m_image.SetColorKey((m_bitmap.dwFlags & VMR9AlphaBitmap_SrcColorKey) != 0, m_bitmap.clrSrcKey);
    m_bitmapShown = true;
  }
  return m_last ? Draw() : S_OK;
}

HRESULT CVmrWindowlessPresenter::GetAlphaBitmapParameters(VMR9AlphaBitmap* bitmap) {
  if (!bitmap) return E_POINTER;
  std::lock_guard guard(m_lock);
  *bitmap = m_bitmap;
  return S_OK;
}

HRESULT CVmrWindowlessPresenter::DrawBitmap(const RECT& composition) {
  // The caller's filter mode counts only when its flag is set; otherwise scaling is linear.
  const DWORD filter = m_bitmap.dwFlags & VMR9AlphaBitmap_FilterMode ? m_bitmap.dwFilterMode : D3DTEXF_LINEAR;
  return m_image.Draw(m_device, composition, m_bitmap.rDest.left, m_bitmap.rDest.top, m_bitmap.rDest.right,
                      m_bitmap.rDest.bottom, m_bitmap.fAlpha, filter);
}

}  // namespace qmv::platform::dshow
