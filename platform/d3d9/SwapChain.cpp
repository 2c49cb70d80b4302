// Swap chains: the back buffer drawn into the window's client area (or the
// rectangles asked for) through GDI, so that a headless window holds the
// frame and the SDL2 display shows it.
#include "platform/d3d9/SwapChain.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/gdi/wingdi.h"
#include "platform/base/milestones.h"
#include "platform/threads/profileapi.h"
#include "platform/user/winuser.h"

namespace qmv::platform::d3d9 {
namespace {

RECT Whole(const CSurface& surface) {
  return {0, 0, static_cast<LONG>(surface.Width()), static_cast<LONG>(surface.Height())};
}

// Right and bottom are exclusive, so they may equal the surface's size, while an empty or inverted
// rectangle is refused. For a 640x480 surface {0, 0, 640, 480} passes, but {0, 0, 641, 480} and
// {10, 10, 10, 20} fail.
bool InsideSurface(const RECT& rect, const CSurface& surface) {
  return rect.left >= 0 && rect.top >= 0 && rect.right <= static_cast<LONG>(surface.Width()) &&
         rect.bottom <= static_cast<LONG>(surface.Height()) && rect.left < rect.right && rect.top < rect.bottom;
}

// The performance counter in seconds.
double Seconds(LONGLONG counter) {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  // The fallback of 10,000,000 ticks a second keeps a zero frequency from becoming a division by
  // zero. At that rate a counter of 25,000,000 gives 2.5.
  return static_cast<double>(counter) / static_cast<double>(frequency.QuadPart > 0 ? frequency.QuadPart : 10000000);
}

// The back buffer (or its source rectangle) drawn into the window's client
// area (or its destination rectangle), stretched as GDI stretches.
HRESULT Show(CSurface* back, const RECT* pSourceRect, const RECT* pDestRect, HWND window) {
  // Checked at each present, since the window may have been destroyed after the chain was
  // configured.
  if (!window || !IsWindow(window)) return D3DERR_INVALIDCALL;
  const RECT from = pSourceRect ? *pSourceRect : Whole(*back);
  if (!InsideSurface(from, *back)) return D3DERR_INVALIDCALL;
  RECT to{};
  if (pDestRect) {
    to = *pDestRect;
  } else {
    GetClientRect(window, &to);
  }
  // This counts as success, so Present still adds the frame to its statistics although nothing is
  // read back or drawn.
  if (to.right <= to.left || to.bottom <= to.top) return D3D_OK;  // nothing of the window to draw in
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(back->Width());
  // A negative height marks the rows as running from the top down, so from.top counts from the
  // first row in the buffer.
  info.bmiHeader.biHeight = -static_cast<LONG>(back->Height());
  info.bmiHeader.biPlanes = 1;
  // At four bytes a pixel each row is already a multiple of four bytes, as GDI requires, so the
  // tight rows need no padding. CompleteParameters admits only two 32-bit formats, which this
  // header fits.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC dc = ::GetDC(window);
  if (!dc) return D3DERR_INVALIDCALL;
  // The rows are drawn from the buffer the frame is read into.
  int drawn = 0;
  // The drawing happens inside the callback because the buffer belongs to the surface. `drawn`
  // stays 0 if the callback never runs, and the DC is given back whether or not the read
  // succeeded.
  const bool read = back->ReadWith([&](const std::uint8_t* pixels) {
    drawn = StretchDIBits(dc, to.left, to.top, to.right - to.left, to.bottom - to.top, from.left, from.top,
                          from.right - from.left, from.bottom - from.top, pixels, &info, DIB_RGB_COLORS, SRCCOPY);
  });
  ::ReleaseDC(window, dc);
  if (!read) return D3DERR_DRIVERINTERNALERROR;
  if (drawn <= 0) return D3DERR_DRIVERINTERNALERROR;
  qmv::platform::MarkMilestone("first-frame");
  return D3D_OK;
}

}  // namespace

HRESULT CompleteParameters(D3DPRESENT_PARAMETERS* parameters, HWND focusWindow) {
  // The work is done on a copy, so a refused call leaves the caller's structure as it was.
  D3DPRESENT_PARAMETERS chosen = *parameters;
  HWND window = chosen.hDeviceWindow ? chosen.hDeviceWindow : focusWindow;
  if (!window || !IsWindow(window)) return D3DERR_INVALIDCALL;
  if (chosen.MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
  // The swap effects are consecutive values, so two comparisons cover them and also refuse 0.
  if (chosen.SwapEffect < D3DSWAPEFFECT_DISCARD || chosen.SwapEffect > D3DSWAPEFFECT_FLIPEX) return D3DERR_INVALIDCALL;
  if (chosen.BackBufferCount > 30 || (chosen.SwapEffect == D3DSWAPEFFECT_COPY && chosen.BackBufferCount > 1))
    return D3DERR_INVALIDCALL;
  if (chosen.BackBufferCount == 0) chosen.BackBufferCount = 1;
  if (chosen.Windowed) {
    RECT client{};
    GetClientRect(window, &client);
    // A client rectangle starts at 0,0, so its right and bottom are its size. At least 1 is taken,
    // because a minimised window can have an empty client area and an image needs a size. Each
    // field is filled by itself: width 0 and height 480 in an 800x600 client area give 800x480.
    if (chosen.BackBufferWidth == 0) chosen.BackBufferWidth = static_cast<UINT>(std::max<LONG>(1, client.right));
    if (chosen.BackBufferHeight == 0) chosen.BackBufferHeight = static_cast<UINT>(std::max<LONG>(1, client.bottom));
    if (chosen.BackBufferFormat == D3DFMT_UNKNOWN) chosen.BackBufferFormat = D3DFMT_X8R8G8B8;
  } else if (chosen.BackBufferWidth == 0 || chosen.BackBufferHeight == 0 || chosen.BackBufferFormat == D3DFMT_UNKNOWN) {
    return D3DERR_INVALIDCALL;
  }
  // Tested after the defaults are filled in, so a windowed chain that left its format unknown
  // passes here as X8R8G8B8.
  if (chosen.BackBufferFormat != D3DFMT_X8R8G8B8 && chosen.BackBufferFormat != D3DFMT_A8R8G8B8)
    return D3DERR_NOTAVAILABLE;
  if (chosen.EnableAutoDepthStencil) return D3DERR_NOTAVAILABLE;  // no depth buffers
  *parameters = chosen;
  return D3D_OK;
}

D3DRASTER_STATUS RasterStatusNow(UINT refresh, UINT rows) {
  // The beam's place within the refresh period now; the last 5% of a period
  // is taken as the vertical blank.
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  // `refresh` and `rows` must not be zero: the period would be infinite, and `rows - 1` would
  // wrap. GetRasterStatus checks both before calling.
  const double period = 1.0 / refresh;
  const double seconds = Seconds(now.QuadPart);
  // Whole periods are cut off and the rest is scaled to 0..1. At 60 Hz and 10.025 s, 601.5 periods
  // have passed, so the phase is 0.5; with 1080 rows the line is 0.5 / 0.95 * 1080, cut to 568.
  const double phase = (seconds - period * static_cast<double>(static_cast<long long>(seconds / period))) / period;
  D3DRASTER_STATUS status{};
  status.InVBlank = phase >= 0.95 ? TRUE : FALSE;
  status.ScanLine = status.InVBlank ? 0 : static_cast<UINT>(phase / 0.95 * rows);
  if (status.ScanLine >= rows) status.ScanLine = rows - 1;
  return status;
}

HRESULT CSwapChain::Create(IDirect3DDevice9Ex* device, ISwapChainHost* host, std::shared_ptr<CVulkanDevice> gpu,
                           IDirect3D9Ex* parent, UINT adapter, HWND focusWindow, bool implicitChain,
                           D3DPRESENT_PARAMETERS* parameters, CSwapChain** chain) {
  *chain = nullptr;
  CSwapChain* made = new (std::nothrow) CSwapChain;
  if (!made) return E_OUTOFMEMORY;
  made->m_device = device;
  made->m_host = host;
  made->m_gpu = std::move(gpu);
  made->m_parent = parent;
  made->m_adapter = adapter;
  made->m_focus = focusWindow;
  made->m_implicit = implicitChain;
  // Configure reads the device, GPU, focus window and implicit flag, so they have to be set before
  // this call.
  const HRESULT hr = made->Configure(parameters);
  if (FAILED(hr)) {
    // Deleted directly, as Release would drop a device count that this chain has not taken.
    delete made;
    return hr;
  }
  // An additional chain keeps its device; the device's own would keep it
  // forever.
  if (!implicitChain) device->AddRef();
  *chain = made;
  return D3D_OK;
}

CSwapChain::~CSwapChain() {
  // Only the chain's own count is dropped, so a back buffer a caller still holds outlives the
  // chain. The pointer is null when the first Configure failed.
  if (m_back) m_back->Release();
}

HRESULT CSwapChain::Configure(D3DPRESENT_PARAMETERS* parameters) {
  D3DPRESENT_PARAMETERS chosen = *parameters;
  if (const HRESULT hr = CompleteParameters(&chosen, m_focus); FAILED(hr)) return hr;
  CSurface* back = nullptr;
  // The device's own back buffer holds no count on the device, or the two
  // would keep each other alive.
  const HRESULT hr = CSurface::Create(m_device, m_gpu, chosen.BackBufferWidth, chosen.BackBufferHeight,
                                      chosen.BackBufferFormat, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET,
                                      (chosen.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0, &back, !m_implicit);
  if (FAILED(hr)) return hr;
  // The new buffer is made before the lock is taken and the old one let go, so a failure leaves
  // the chain presenting as before. Buffer, parameters and window change together under the lock;
  // the present statistics carry on.
  std::lock_guard guard(m_lock);
  if (m_back) m_back->Release();
  m_back = back;
  m_parameters = chosen;
  m_window = chosen.hDeviceWindow ? chosen.hDeviceWindow : m_focus;
  *parameters = chosen;
  return D3D_OK;
}

CSurface* CSwapChain::Back() {
  // The lock covers only the reading of the pointer. Without a count of its own, the caller can
  // rely on it only until the next Configure or the chain's end.
  std::lock_guard guard(m_lock);
  return m_back;
}

HWND CSwapChain::Window() {
  std::lock_guard guard(m_lock);
  return m_window;
}

STDMETHODIMP CSwapChain::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == __uuidof(IDirect3DSwapChain9) || riid == __uuidof(IDirect3DSwapChain9Ex)) {
    *ppv = static_cast<IDirect3DSwapChain9Ex*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CSwapChain::AddRef() {
  // The implicit chain leaves m_refs unused, and the count returned is the device's.
  if (m_implicit) return m_device->AddRef();
  return ++m_refs;
}

STDMETHODIMP_(ULONG) CSwapChain::Release() {
  if (m_implicit) return m_device->Release();
  const ULONG left = --m_refs;
  if (left == 0) {
    // The device pointer is copied out because the members are gone after the delete. The host
    // forgets the chain while it still exists, and the device is released last, since that may be
    // its final count.
    IDirect3DDevice9Ex* device = m_device;
    m_host->Forget(this);
    delete this;
    device->Release();
  }
  return left;
}

STDMETHODIMP CSwapChain::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                                 const _RGNDATA*, DWORD) {
  // Asked before anything is drawn. A success code other than D3D_OK is kept and returned at the
  // end, so the caller learns of it even though the frame was shown.
  const HRESULT state = m_host->PresentState();
  if (FAILED(state)) return state;
  CSurface* back = nullptr;
  HWND window = hDestWindowOverride;
  {
    // The count is taken under the lock, so a Configure on another thread cannot free the buffer
    // during the draw. The lock is then dropped, so the slow readback and drawing do not block the
    // other methods.
    std::lock_guard guard(m_lock);
    back = m_back;
    back->AddRef();
    if (!window) window = m_window;
  }
  const HRESULT hr = Show(back, pSourceRect, pDestRect, window);
  back->Release();
  if (FAILED(hr)) return hr;
  D3DDISPLAYMODE mode{};
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  std::lock_guard guard(m_lock);
  ++m_stats.PresentCount;
  // The frame is shown from the refresh under way: its number counted from
  // the counter's start, at the display's rate.
  if (SUCCEEDED(m_parent->GetAdapterDisplayMode(m_adapter, &mode)) && mode.RefreshRate > 0) {
    // At 10.025 s and 60 Hz this is 601.5, so the count is 601. SyncQPCTime is then the start of
    // that refresh, 601 / 60 s, or 100,166,666 ticks at 10 MHz. When the mode cannot be read, the
    // earlier values stay.
    const double refreshes = Seconds(now.QuadPart) * mode.RefreshRate;
    const auto count = static_cast<unsigned long long>(refreshes);
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    m_stats.PresentRefreshCount = m_stats.SyncRefreshCount = static_cast<UINT>(count);
    m_stats.SyncQPCTime.QuadPart =
        static_cast<LONGLONG>(static_cast<double>(count) / mode.RefreshRate * static_cast<double>(frequency.QuadPart));
  }
  m_stats.SyncGPUTime.QuadPart = 0;  // the GPU's clock is not read
  return state;
}

STDMETHODIMP CSwapChain::GetFrontBufferData(IDirect3DSurface9*) { return E_NOTIMPL; }

STDMETHODIMP CSwapChain::GetBackBuffer(UINT iBackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9** ppBackBuffer) {
  if (!ppBackBuffer) return D3DERR_INVALIDCALL;
  *ppBackBuffer = nullptr;
  // One back buffer is drawn into and shown, whatever the count asked.
  if (iBackBuffer != 0 || Type != D3DBACKBUFFER_TYPE_MONO) return D3DERR_INVALIDCALL;
  // The caller's count is added before Configure can swap the buffer, so the surface handed out
  // stays valid after a reset.
  std::lock_guard guard(m_lock);
  *ppBackBuffer = m_back;
  m_back->AddRef();
  return D3D_OK;
}

STDMETHODIMP CSwapChain::GetRasterStatus(D3DRASTER_STATUS* pRasterStatus) {
  if (!pRasterStatus) return D3DERR_INVALIDCALL;
  D3DDISPLAYMODE mode{};
  if (FAILED(GetDisplayMode(&mode)) || mode.RefreshRate == 0 || mode.Height == 0) return D3DERR_INVALIDCALL;
  *pRasterStatus = RasterStatusNow(mode.RefreshRate, mode.Height);
  return D3D_OK;
}

STDMETHODIMP CSwapChain::GetDisplayMode(D3DDISPLAYMODE* pMode) {
  if (!pMode) return D3DERR_INVALIDCALL;
  // The answer is the adapter's mode, not the back buffer's size, so the two can differ for a
  // windowed chain.
  return m_parent->GetAdapterDisplayMode(m_adapter, pMode);
}

STDMETHODIMP CSwapChain::GetDevice(IDirect3DDevice9** ppDevice) {
  if (!ppDevice) return D3DERR_INVALIDCALL;
  *ppDevice = m_device;
  m_device->AddRef();
  return D3D_OK;
}

STDMETHODIMP CSwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* pPresentationParameters) {
  if (!pPresentationParameters) return D3DERR_INVALIDCALL;
  // These are the completed parameters: a size or format left at zero reads back as the value
  // chosen for it.
  std::lock_guard guard(m_lock);
  *pPresentationParameters = m_parameters;
  return D3D_OK;
}

STDMETHODIMP CSwapChain::GetLastPresentCount(UINT* pLastPresentCount) {
  if (!pLastPresentCount) return D3DERR_INVALIDCALL;
  std::lock_guard guard(m_lock);
  *pLastPresentCount = m_stats.PresentCount;
  return D3D_OK;
}

STDMETHODIMP CSwapChain::GetPresentStats(D3DPRESENTSTATS* pPresentationStatistics) {
  if (!pPresentationStatistics) return D3DERR_INVALIDCALL;
  // Copied whole under the lock Present updates them with, so the count and times belong to the
  // same present.
  std::lock_guard guard(m_lock);
  *pPresentationStatistics = m_stats;
  return D3D_OK;
}

STDMETHODIMP CSwapChain::GetDisplayModeEx(D3DDISPLAYMODEEX* pMode, D3DDISPLAYROTATION* pRotation) {
  return m_parent->GetAdapterDisplayModeEx(m_adapter, pMode, pRotation);
}

}  // namespace qmv::platform::d3d9
