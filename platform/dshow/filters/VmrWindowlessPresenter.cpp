#include "platform/dshow/filters/VmrWindowlessPresenter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/com/objbase.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/winuser.h"

namespace qmv::platform::dshow {

namespace {

// COLORREF is 0x00BBGGRR; the device's colours are 0xAARRGGBB.
D3DCOLOR ToDeviceColor(COLORREF color) {
  return 0xFF000000u | (color & 0xFFu) << 16 | (color & 0xFF00u) | (color >> 16 & 0xFFu);
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

struct BitmapVertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse;
  float u, v;
};
constexpr DWORD kBitmapFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// A windowed back buffer of the window's client size.
D3DPRESENT_PARAMETERS WindowParameters(HWND window, UINT width, UINT height) {
  D3DPRESENT_PARAMETERS parameters{};
  parameters.Windowed = TRUE;
  parameters.SwapEffect = D3DSWAPEFFECT_COPY;
  parameters.hDeviceWindow = window;
  parameters.BackBufferWidth = width;
  parameters.BackBufferHeight = height;
  parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
  return parameters;
}

}  // namespace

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
  presenter->m_backWidth = static_cast<UINT>(std::max<LONG>(client.right - client.left, 1));
  presenter->m_backHeight = static_cast<UINT>(std::max<LONG>(client.bottom - client.top, 1));
  if (SUCCEEDED(hr)) {
    D3DPRESENT_PARAMETERS parameters = WindowParameters(window, presenter->m_backWidth, presenter->m_backHeight);
    hr = presenter->m_d3d->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                          D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &parameters,
                                          nullptr, &presenter->m_device);
  }
  if (SUCCEEDED(hr)) hr = notify->SetD3DDevice(presenter->m_device, presenter->m_d3d->GetAdapterMonitor(0));
  if (FAILED(hr)) {
    presenter->m_notify = nullptr;
    presenter->Release();
    return hr;
  }
  *out = presenter;
  return S_OK;
}

CVmrWindowlessPresenter::~CVmrWindowlessPresenter() {
  FreeSurfaces();
  if (m_bitmapTexture) m_bitmapTexture->Release();
  if (m_device) m_device->Release();
  if (m_d3d) m_d3d->Release();
}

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
  m_surfaces.assign(std::max<DWORD>(*count, 1), nullptr);
  DWORD made = static_cast<DWORD>(m_surfaces.size());
  const HRESULT hr = m_notify->AllocateSurfaceHelper(info, &made, m_surfaces.data());
  if (FAILED(hr)) {
    m_surfaces.clear();
    return hr;
  }
  m_surfaces.resize(made);
  *count = made;
  m_native = {static_cast<LONG>(info->dwWidth), static_cast<LONG>(info->dwHeight)};
  m_aspect = info->szAspectRatio.cx > 0 && info->szAspectRatio.cy > 0 ? info->szAspectRatio : m_native;
  return S_OK;
}

STDMETHODIMP CVmrWindowlessPresenter::TerminateDevice(DWORD_PTR) {
  std::lock_guard guard(m_lock);
  FreeSurfaces();
  return S_OK;
}

STDMETHODIMP CVmrWindowlessPresenter::GetSurface(DWORD_PTR, DWORD index, DWORD, IDirect3DSurface9** surface) {
  if (!surface) return E_POINTER;
  std::lock_guard guard(m_lock);
  if (index >= m_surfaces.size()) return E_FAIL;
  *surface = m_surfaces[index];
  (*surface)->AddRef();
  return S_OK;
}

STDMETHODIMP CVmrWindowlessPresenter::AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) {
  std::lock_guard guard(m_lock);
  m_notify = notify;
  return S_OK;
}

STDMETHODIMP CVmrWindowlessPresenter::PresentImage(DWORD_PTR, VMR9PresentationInfo* info) {
  if (!info || !info->lpSurf) return E_POINTER;
  std::lock_guard guard(m_lock);
  info->lpSurf->AddRef();
  if (m_last) m_last->Release();
  m_last = info->lpSurf;
  if (info->szAspectRatio.cx > 0 && info->szAspectRatio.cy > 0) m_aspect = info->szAspectRatio;
  return Draw();
}

HRESULT CVmrWindowlessPresenter::Draw() {
  RECT client{};
  GetClientRect(m_window, &client);
  const UINT width = static_cast<UINT>(std::max<LONG>(client.right, 1));
  const UINT height = static_cast<UINT>(std::max<LONG>(client.bottom, 1));
  if (width != m_backWidth || height != m_backHeight) {
    // The window has a new size: the back buffer follows it.
    if (m_bitmapTexture) {
      m_bitmapTexture->Release();
      m_bitmapTexture = nullptr;
    }
    D3DPRESENT_PARAMETERS parameters = WindowParameters(m_window, width, height);
    HRESULT hr = m_device->ResetEx(&parameters, nullptr);
    if (FAILED(hr)) return hr;
    m_backWidth = width;
    m_backHeight = height;
  }
  IDirect3DSurface9* back = nullptr;
  HRESULT hr = m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  if (FAILED(hr)) return hr;
  m_device->SetRenderTarget(0, back);
  hr = m_device->Clear(0, nullptr, D3DCLEAR_TARGET, ToDeviceColor(m_border), 1.0f, 0);
  RECT destination = m_destinationSet ? m_destination : RECT{0, 0, LONG(width), LONG(height)};
  const RECT source = m_sourceSet ? m_source : RECT{0, 0, m_native.cx, m_native.cy};
  if (SUCCEEDED(hr) && m_aspectMode == VMR9ARMode_LetterBox && !Empty(source) && !Empty(destination) &&
      m_aspect.cx > 0 && m_aspect.cy > 0 && m_native.cx > 0 && m_native.cy > 0) {
    // The source rectangle's shape on the display, fitted inside the
    // destination; the border colour fills the rest.
    const double shape = double(source.right - source.left) * m_aspect.cx * m_native.cy /
                         (double(source.bottom - source.top) * m_aspect.cy * m_native.cx);
    const LONG dw = destination.right - destination.left, dh = destination.bottom - destination.top;
    LONG w = dw, h = LONG(dw / shape + 0.5);
    if (h > dh) {
      h = dh;
      w = LONG(dh * shape + 0.5);
    }
    destination.left += (dw - w) / 2;
    destination.top += (dh - h) / 2;
    destination.right = destination.left + w;
    destination.bottom = destination.top + h;
  }
  if (SUCCEEDED(hr) && m_last && !Empty(source) && !Empty(destination))
    hr = m_device->StretchRect(m_last, &source, back, &destination, D3DTEXF_LINEAR);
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

HRESULT CVmrWindowlessPresenter::SetVideoPosition(const RECT* source, const RECT* destination) {
  if (!source && !destination) return E_POINTER;
  std::lock_guard guard(m_lock);
  if (source) {
    if (Empty(*source) || source->left < 0 || source->top < 0 || (m_native.cx && source->right > m_native.cx) ||
        (m_native.cy && source->bottom > m_native.cy))
      return E_INVALIDARG;
  }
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

HRESULT CVmrWindowlessPresenter::GetVideoPosition(RECT* source, RECT* destination) {
  if (!source && !destination) return E_POINTER;
  std::lock_guard guard(m_lock);
  if (source) *source = m_sourceSet ? m_source : RECT{0, 0, m_native.cx, m_native.cy};
  if (destination) *destination = m_destinationSet ? m_destination : RECT{0, 0, LONG(m_backWidth), LONG(m_backHeight)};
  return S_OK;
}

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

HRESULT CVmrWindowlessPresenter::GetCurrentImage(BYTE** dib) {
  if (!dib) return E_POINTER;
  *dib = nullptr;
  std::lock_guard guard(m_lock);
  if (!m_last || m_native.cx <= 0 || m_native.cy <= 0) return E_FAIL;  // nothing shown yet
  const UINT width = UINT(m_native.cx), height = UINT(m_native.cy);
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* copy = nullptr;
  HRESULT hr =
      m_device->CreateRenderTarget(width, height, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr);
  if (SUCCEEDED(hr)) hr = m_device->StretchRect(m_last, nullptr, target, nullptr, D3DTEXF_POINT);
  if (SUCCEEDED(hr))
    hr = m_device->CreateOffscreenPlainSurface(width, height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
  if (SUCCEEDED(hr)) hr = m_device->GetRenderTargetData(target, copy);
  D3DLOCKED_RECT locked{};
  if (SUCCEEDED(hr)) hr = copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
  if (SUCCEEDED(hr)) {
    const std::size_t row = std::size_t(width) * 4;
    auto* out = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(BITMAPINFOHEADER) + row * height));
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
      for (UINT y = 0; y < height; ++y)
        std::memcpy(bits + row * (height - 1 - y), static_cast<const BYTE*>(locked.pBits) + locked.Pitch * y, row);
      *dib = out;
    }
    copy->UnlockRect();
  }
  if (copy) copy->Release();
  if (target) target->Release();
  return hr;
}

// ------------------------------------------------------------ alpha bitmap

HRESULT CVmrWindowlessPresenter::SetAlphaBitmap(const VMR9AlphaBitmap* bitmap) {
  if (!bitmap) return E_POINTER;
  if (bitmap->dwFlags & VMR9AlphaBitmap_Disable) {
    std::lock_guard guard(m_lock);
    m_bitmap = *bitmap;
    m_bitmapShown = false;
    return m_last ? Draw() : S_OK;
  }
  const bool fromDc = (bitmap->dwFlags & VMR9AlphaBitmap_hDC) != 0;
  // One source, a whole alpha and a destination with an area.
  if (fromDc == (bitmap->pDDS != nullptr) || (fromDc && !bitmap->hdc)) return E_INVALIDARG;
  if (!(bitmap->fAlpha >= 0.0f && bitmap->fAlpha <= 1.0f)) return E_INVALIDARG;
  if (!(bitmap->rDest.left < bitmap->rDest.right && bitmap->rDest.top < bitmap->rDest.bottom)) return E_INVALIDARG;
  std::vector<std::uint32_t> pixels;
  RECT area = bitmap->rSrc;
  if (fromDc) {
    // Only a 32-bit DIB section has bits to read; anything else selected
    // into the DC (a device-dependent bitmap, the stock one) is refused.
    HGDIOBJ selected = GetCurrentObject(bitmap->hdc, OBJ_BITMAP);
    DIBSECTION section{};
    if (!selected || GetObjectW(selected, sizeof section, &section) != int(sizeof section) ||
        !section.dsBm.bmBits || section.dsBmih.biBitCount != 32)
      return E_INVALIDARG;
    const LONG bw = section.dsBmih.biWidth, bh = std::abs(section.dsBmih.biHeight);
    if (Empty(area) || area.left < 0 || area.top < 0 || area.right > bw || area.bottom > bh) return E_INVALIDARG;
    const auto* bits = static_cast<const BYTE*>(section.dsBm.bmBits);
    const std::ptrdiff_t stride = section.dsBm.bmWidthBytes;
    for (LONG y = area.top; y < area.bottom; ++y) {
      const LONG row = section.dsBmih.biHeight > 0 ? bh - 1 - y : y;
      const auto* line = reinterpret_cast<const std::uint32_t*>(bits + stride * row);
      for (LONG x = area.left; x < area.right; ++x) pixels.push_back(line[x] | 0xFF000000u);
    }
  } else {
    D3DSURFACE_DESC desc{};
    if (FAILED(bitmap->pDDS->GetDesc(&desc)) ||
        (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8))
      return E_INVALIDARG;
    if (bitmap->dwFlags & VMR9AlphaBitmap_EntireDDS) area = {0, 0, LONG(desc.Width), LONG(desc.Height)};
    if (Empty(area) || area.left < 0 || area.top < 0 || area.right > LONG(desc.Width) ||
        area.bottom > LONG(desc.Height))
      return E_INVALIDARG;
    D3DLOCKED_RECT locked{};
    HRESULT hr = bitmap->pDDS->LockRect(&locked, &area, D3DLOCK_READONLY);
    if (FAILED(hr)) return hr;
    for (LONG y = 0; y < area.bottom - area.top; ++y) {
      const auto* line = reinterpret_cast<const std::uint32_t*>(static_cast<const BYTE*>(locked.pBits) + locked.Pitch * y);
      for (LONG x = 0; x < area.right - area.left; ++x)
        pixels.push_back(desc.Format == D3DFMT_X8R8G8B8 ? line[x] | 0xFF000000u : line[x]);
    }
    bitmap->pDDS->UnlockRect();
  }
  std::lock_guard guard(m_lock);
  m_bitmap = *bitmap;
  m_bitmapWidth = UINT(area.right - area.left);
  m_bitmapHeight = UINT(area.bottom - area.top);
  m_bitmapPixels = std::move(pixels);
  ApplyColorKey();
  if (m_bitmapTexture) m_bitmapTexture->Release();
  m_bitmapTexture = nullptr;
  m_bitmapShown = true;
  return m_last ? Draw() : S_OK;
}

HRESULT CVmrWindowlessPresenter::UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* bitmap) {
  if (!bitmap) return E_POINTER;
  std::lock_guard guard(m_lock);
  if (bitmap->dwFlags & VMR9AlphaBitmap_Disable) {
    m_bitmapShown = false;
  } else {
    if (m_bitmapPixels.empty()) return E_FAIL;  // no bitmap has been set
    if (!(bitmap->fAlpha >= 0.0f && bitmap->fAlpha <= 1.0f)) return E_INVALIDARG;
    if (!(bitmap->rDest.left < bitmap->rDest.right && bitmap->rDest.top < bitmap->rDest.bottom)) return E_INVALIDARG;
    // The picture stays; where it goes, how opaque and its key change.
    m_bitmap.rDest = bitmap->rDest;
    m_bitmap.fAlpha = bitmap->fAlpha;
    m_bitmap.dwFilterMode = bitmap->dwFilterMode;
    m_bitmap.clrSrcKey = bitmap->clrSrcKey;
    m_bitmap.dwFlags = (m_bitmap.dwFlags & ~VMR9AlphaBitmap_SrcColorKey) | (bitmap->dwFlags & VMR9AlphaBitmap_SrcColorKey);
    ApplyColorKey();
    if (m_bitmapTexture) m_bitmapTexture->Release();
    m_bitmapTexture = nullptr;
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

void CVmrWindowlessPresenter::ApplyColorKey() {
  m_keyedPixels = m_bitmapPixels;
  if (!(m_bitmap.dwFlags & VMR9AlphaBitmap_SrcColorKey)) return;
  const std::uint32_t key = ToDeviceColor(m_bitmap.clrSrcKey) & 0xFFFFFFu;
  for (std::uint32_t& p : m_keyedPixels)
    if ((p & 0xFFFFFFu) == key) p &= 0xFFFFFFu;  // transparent
}

HRESULT CVmrWindowlessPresenter::DrawBitmap(const RECT& composition) {
  HRESULT hr = S_OK;
  if (!m_bitmapTexture) {
    hr = m_device->CreateTexture(m_bitmapWidth, m_bitmapHeight, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                 &m_bitmapTexture, nullptr);
    if (FAILED(hr)) return hr;
    D3DLOCKED_RECT locked{};
    hr = m_bitmapTexture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD);
    if (FAILED(hr)) return hr;
    for (UINT y = 0; y < m_bitmapHeight; ++y)
      std::memcpy(static_cast<BYTE*>(locked.pBits) + locked.Pitch * y, m_keyedPixels.data() + m_bitmapWidth * y,
                  m_bitmapWidth * 4);
    m_bitmapTexture->UnlockRect(0);
  }
  const float w = float(composition.right - composition.left), h = float(composition.bottom - composition.top);
  // Pixel centres lie on whole coordinates: the quad's edges are half a pixel before them.
  const float left = float(composition.left) + m_bitmap.rDest.left * w - 0.5f;
  const float top = float(composition.top) + m_bitmap.rDest.top * h - 0.5f;
  const float right = float(composition.left) + m_bitmap.rDest.right * w - 0.5f;
  const float bottom = float(composition.top) + m_bitmap.rDest.bottom * h - 0.5f;
  const D3DCOLOR alpha = D3DCOLOR(std::clamp(m_bitmap.fAlpha, 0.0f, 1.0f) * 255.0f + 0.5f) << 24 | 0xFFFFFFu;
  const BitmapVertex quad[4] = {{left, top, 0.5f, 1.0f, alpha, 0, 0},
                                {right, top, 0.5f, 1.0f, alpha, 1, 0},
                                {right, bottom, 0.5f, 1.0f, alpha, 1, 1},
                                {left, bottom, 0.5f, 1.0f, alpha, 0, 1}};
  const DWORD filter = m_bitmap.dwFlags & VMR9AlphaBitmap_FilterMode ? m_bitmap.dwFilterMode : D3DTEXF_LINEAR;
  m_device->SetTexture(0, m_bitmapTexture);
  m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  m_device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  m_device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  m_device->SetFVF(kBitmapFvf);
  hr = m_device->BeginScene();
  if (SUCCEEDED(hr)) {
    hr = m_device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(BitmapVertex));
    m_device->EndScene();
  }
  m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  m_device->SetTexture(0, nullptr);
  return hr;
}

}  // namespace qmv::platform::dshow
