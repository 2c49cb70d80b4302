/*
 * Holds subtitle pictures in Direct3D 9 surfaces and draws them over the video. A static picture
 * lives in a system memory texture the CPU can lock: ClearDirtyRect wipes the old drawing, Lock
 * and Unlock bracket the new one, and CopyTo uploads it to a dynamic picture in video memory,
 * which AlphaBlt blends as a quad. The allocator creates both kinds and keeps the surfaces of dead
 * dynamic pictures for reuse. Pictures and allocator point at each other, so one shared mutex
 * covers those links and the lists.
 */
#include "subtitles/subpic/DX9SubPic.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Guards every allocator's lists and every subpicture's allocator link: a
// subpicture may die on any thread while its allocator clears its lists.
std::mutex& ListLock() {
  static std::mutex lock;
  return lock;
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// The field order and the 24-byte size must match the FVF code set in AlphaBlt: a transformed
// position with rhw, then one pair of texture coordinates.
struct SubPicVertex {
  float x, y, z, rhw;
  float u, v;
};

}  // namespace

// --- CDX9SubPic ---

CDX9SubPic::CDX9SubPic(IDirect3DSurface9* surface, CDX9SubPicAllocator* allocator, bool needsScene)
    : m_pSurface(surface), m_pAllocator(allocator), m_bNeedsScene(needsScene) {
  D3DSURFACE_DESC desc{};
  if (m_pSurface && SUCCEEDED(m_pSurface->GetDesc(&desc))) {
    m_maxsize = SIZE{static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    // The whole surface starts dirty, because a reused one still holds old pixels and the first
    // ClearDirtyRect has to reach all of them.
    m_rcDirty = RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
  }
}

CDX9SubPic::~CDX9SubPic() {
  {
    // The link is tested under the lock, since LetGo may null it from another thread. GiveBack
    // stores its own reference to the surface, so the release below frees the surface only when no
    // free list took it.
    std::lock_guard<std::mutex> lock(ListLock());
    if (m_pAllocator) m_pAllocator->GiveBack(this);
  }
  m_pSurface.Release();
}

STDMETHODIMP_(void*) CDX9SubPic::GetObject() {
  if (!m_pSurface) return nullptr;
  IDirect3DTexture9* texture = nullptr;
  if (FAILED(m_pSurface->GetContainer(__uuidof(IDirect3DTexture9), reinterpret_cast<void**>(&texture))) || !texture)
    return nullptr;
  // Returned without a reference: the surface keeps its texture alive.
  texture->Release();
  return texture;
}

STDMETHODIMP CDX9SubPic::GetDesc(SubPicDesc& spd) {
  D3DSURFACE_DESC desc{};
  if (!m_pSurface || FAILED(m_pSurface->GetDesc(&desc))) return E_FAIL;
  spd.type = MSP_RGB32;
  spd.w = m_size.cx;
  spd.h = m_size.cy;
  // Other formats report 0 bits, and ClearDirtyRect then writes no pixels.
  spd.bpp = desc.Format == D3DFMT_A8R8G8B8 ? 32 : desc.Format == D3DFMT_A4R4G4B4 ? 16 : 0;
  spd.pitch = 0;
  spd.bits = nullptr;
  spd.videoRect = m_vidrect;
  return S_OK;
}

STDMETHODIMP CDX9SubPic::Lock(SubPicDesc& spd) {
  if (FAILED(GetDesc(spd))) return E_FAIL;
  D3DLOCKED_RECT locked{};
  // The lock itself marks nothing as dirty; Unlock reports the changed rectangle to the texture
  // through AddDirtyRect.
  if (FAILED(m_pSurface->LockRect(&locked, nullptr, D3DLOCK_NO_DIRTY_UPDATE | D3DLOCK_NOSYSLOCK))) return E_FAIL;
  spd.pitch = locked.Pitch;
  spd.bits = static_cast<BYTE*>(locked.pBits);
  return S_OK;
}

STDMETHODIMP CDX9SubPic::Unlock(RECT* pDirtyRect) {
  m_pSurface->UnlockRect();
  if (!pDirtyRect) {
    m_rcDirty = RECT{0, 0, m_size.cx, m_size.cy};
    return S_OK;
  }
  m_rcDirty = *pDirtyRect;
  if (!Empty(m_rcDirty)) {
    // One pixel is added on each side, clamped to the picture: 10,10-50,20 is reported as
    // 9,9-51,21. m_rcDirty keeps the rectangle as the caller gave it.
    RECT grown{std::max<LONG>(m_rcDirty.left - 1, 0), std::max<LONG>(m_rcDirty.top - 1, 0),
               std::min<LONG>(m_rcDirty.right + 1, m_size.cx), std::min<LONG>(m_rcDirty.bottom + 1, m_size.cy)};
    IDirect3DTexture9* texture = static_cast<IDirect3DTexture9*>(GetObject());
    if (texture && grown.right > grown.left && grown.bottom > grown.top) texture->AddDirtyRect(&grown);
  }
  return S_OK;
}

STDMETHODIMP CDX9SubPic::ClearDirtyRect() {
  if (Empty(m_rcDirty)) return S_FALSE;
  CComPtr<IDirect3DDevice9> device;
  if (!m_pSurface || FAILED(m_pSurface->GetDevice(&device)) || !device) return E_FAIL;
  // Unlock stores the caller's rectangle unchecked, so it is cut to the surface here to keep the
  // fill inside the locked memory.
  RECT dirty{std::max<LONG>(m_rcDirty.left, 0), std::max<LONG>(m_rcDirty.top, 0),
             std::min<LONG>(m_rcDirty.right, m_maxsize.cx), std::min<LONG>(m_rcDirty.bottom, m_maxsize.cy)};
  SubPicDesc spd;
  if (FAILED(Lock(spd))) return E_FAIL;
  for (LONG y = dirty.top; y < dirty.bottom; ++y) {
    BYTE* row = spd.bits + static_cast<ptrdiff_t>(y) * spd.pitch;
    if (spd.bpp == 32) {
      auto* pixels = reinterpret_cast<DWORD*>(row) + dirty.left;
      // The fill is the value that AlphaBlt's blend turns into "keep the video": alpha 0 when
      // m_bInvAlpha is set, otherwise alpha 255.
      std::fill(pixels, pixels + (dirty.right - dirty.left), m_bInvAlpha ? 0u : 0xFF000000u);
    } else if (spd.bpp == 16) {
      std::memset(row + dirty.left * 2, 0, static_cast<size_t>(dirty.right - dirty.left) * 2);
    }
  }
  Unlock(nullptr);
  // Must follow Unlock(nullptr), which has just marked the whole picture dirty.
  m_rcDirty = RECT{};
  return S_OK;
}

STDMETHODIMP CDX9SubPic::CopyTo(ISubPic* pSubPic) {
  HRESULT hr = CSubPicImpl::CopyTo(pSubPic);
  if (FAILED(hr)) return hr;
  if (Empty(m_rcDirty)) return S_FALSE;
  CComPtr<IDirect3DDevice9> device;
  if (!m_pSurface || FAILED(m_pSurface->GetDevice(&device)) || !device) return E_FAIL;
  auto* source = static_cast<IDirect3DTexture9*>(GetObject());
  auto* target = static_cast<IDirect3DTexture9*>(pSubPic->GetObject());
  if (!source || !target) return E_FAIL;
  CComPtr<IDirect3DSurface9> sourceSurface, targetSurface;
  D3DSURFACE_DESC sourceDesc{}, targetDesc{};
  if (FAILED(source->GetSurfaceLevel(0, &sourceSurface)) || FAILED(target->GetSurfaceLevel(0, &targetSurface)) ||
      FAILED(sourceSurface->GetDesc(&sourceDesc)) || FAILED(targetSurface->GetDesc(&targetDesc)))
    return E_FAIL;
  // The copy covers the area common to both textures, not just the dirty part, so leftovers of an
  // earlier picture are overwritten there. A 1920x1080 source and a 1280x720 target give 1280x720.
  const RECT rect{0, 0, static_cast<LONG>(std::min(sourceDesc.Width, targetDesc.Width)),
                  static_cast<LONG>(std::min(sourceDesc.Height, targetDesc.Height))};
  const POINT origin{0, 0};
  // UpdateSurface only copies from system memory to the default pool, which are the pools Alloc
  // picks for static and dynamic pictures.
  return SUCCEEDED(device->UpdateSurface(sourceSurface, &rect, targetSurface, &origin)) ? S_OK : E_FAIL;
}

STDMETHODIMP CDX9SubPic::AlphaBlt(RECT* pSrc, RECT* pDst, SubPicDesc* /*pTarget*/) {
  if (!pSrc || !pDst) return E_POINTER;
  auto* texture = static_cast<IDirect3DTexture9*>(GetObject());
  CComPtr<IDirect3DDevice9> device;
  if (!texture || FAILED(texture->GetDevice(&device)) || !device) return E_NOINTERFACE;
  D3DSURFACE_DESC desc{};
  if (FAILED(texture->GetLevelDesc(0, &desc))) return E_FAIL;

  const float w = static_cast<float>(desc.Width), h = static_cast<float>(desc.Height);
  const RECT& s = *pSrc;
  const RECT& d = *pDst;
  // Corners in strip order: top left, top right, bottom left, bottom right. Direct3D 9 puts pixel
  // centres on whole coordinates, so the half pixel shift lines texels up with pixels; a left edge
  // of 100 becomes 99.5. Source pixels are divided by the texture size, so 320 of 1280 gives u =
  // 0.25.
  SubPicVertex strip[4] = {
      {d.left - 0.5f, d.top - 0.5f, 0.5f, 2.0f, s.left / w, s.top / h},
      {d.right - 0.5f, d.top - 0.5f, 0.5f, 2.0f, s.right / w, s.top / h},
      {d.left - 0.5f, d.bottom - 0.5f, 0.5f, 2.0f, s.left / w, s.bottom / h},
      {d.right - 0.5f, d.bottom - 0.5f, 0.5f, 2.0f, s.right / w, s.bottom / h},
  };
  device->SetTexture(0, texture);
  // These fallbacks are what gets restored when the device refuses to report its state, as a pure
  // device does. The other states changed below are not put back.
  DWORD blend = 0, srcBlend = D3DBLEND_ONE, destBlend = D3DBLEND_ZERO;
  if (FAILED(device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend))) blend = 0;
  if (FAILED(device->GetRenderState(D3DRS_SRCBLEND, &srcBlend))) srcBlend = D3DBLEND_ONE;
  if (FAILED(device->GetRenderState(D3DRS_DESTBLEND, &destBlend))) destBlend = D3DBLEND_ZERO;

  // Premultiplied colour; with the usual inverted alpha 255 keeps the video.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  // The result is source + video * factor. With m_bInvAlpha the factor is 1 - alpha, so alpha 0
  // leaves the video as it is; without it the factor is alpha itself.
  device->SetRenderState(D3DRS_DESTBLEND, m_bInvAlpha ? D3DBLEND_INVSRCALPHA : D3DBLEND_SRCALPHA);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  // At equal size each texel falls on one pixel and point sampling keeps it exact; scaling needs
  // linear filtering.
  const bool same = s.right - s.left == d.right - d.left && s.bottom - s.top == d.bottom - d.top;
  const DWORD filter = same ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER);
  // Samples outside the texture read as fully transparent, in the same encoding that
  // ClearDirtyRect writes.
  device->SetSamplerState(0, D3DSAMP_BORDERCOLOR, m_bInvAlpha ? 0u : 0xFF000000u);
  device->SetPixelShader(nullptr);

  HRESULT hr = S_OK;
  // A failed BeginScene skips the drawing but still runs the restore code below.
  if (m_bNeedsScene && FAILED(device->BeginScene())) hr = E_FAIL;
  if (SUCCEEDED(hr)) {
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(SubPicVertex));
    if (m_bNeedsScene) device->EndScene();
  }
  device->SetTexture(0, nullptr);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
  device->SetRenderState(D3DRS_SRCBLEND, srcBlend);
  device->SetRenderState(D3DRS_DESTBLEND, destBlend);
  return hr;
}

// --- CDX9SubPicAllocator ---

CDX9SubPicAllocator::CDX9SubPicAllocator(IDirect3DDevice9* device, SIZE maxTextureSize, bool needsScene)
    : CSubPicAllocatorImpl(maxTextureSize, true), m_pD3DDev(device), m_maxsize(maxTextureSize),
      m_bNeedsScene(needsScene) {}

CDX9SubPicAllocator::~CDX9SubPicAllocator() { LetGo(); }

// Cuts the links both ways. Pictures still alive then release their own surfaces when they die, so
// a surface of the old size or device cannot enter the new free list.
void CDX9SubPicAllocator::LetGo() {
  std::lock_guard<std::mutex> lock(ListLock());
  for (CDX9SubPic* subPic : m_liveSubPics) subPic->m_pAllocator = nullptr;
  m_liveSubPics.clear();
  m_freeSurfaces.clear();
}

// Must not take the list lock itself: std::mutex is not recursive, and a second lock on the same
// thread would be undefined.
void CDX9SubPicAllocator::GiveBack(CDX9SubPic* subPic) {
  // The list lock is held by the dying subpicture.
  m_liveSubPics.remove(subPic);
  m_freeSurfaces.push_back(subPic->m_pSurface);
}

size_t CDX9SubPicAllocator::FreeSurfaceCount() const {
  std::lock_guard<std::mutex> lock(ListLock());
  return m_freeSurfaces.size();
}

// Static pictures are not counted, as they are never put in the live list.
size_t CDX9SubPicAllocator::AllocatedSurfaceCount() const {
  std::lock_guard<std::mutex> lock(ListLock());
  return m_freeSurfaces.size() + m_liveSubPics.size();
}

STDMETHODIMP CDX9SubPicAllocator::ChangeDevice(IUnknown* pDev) {
  CComQIPtr<IDirect3DDevice9> device = pDev;
  if (!device) return E_NOINTERFACE;
  CAutoLock lock(this);
  if (device == m_pD3DDev) return S_FALSE;
  // The surfaces belong to the old device, so they are dropped before the switch.
  LetGo();
  m_pD3DDev = device;
  return FreeStatic();
}

STDMETHODIMP CDX9SubPicAllocator::SetMaxTextureSize(SIZE maxTextureSize) {
  CAutoLock lock(this);
  // An invalid or unchanged size is accepted without effect, which keeps the free surfaces.
  if (maxTextureSize.cx > 0 && maxTextureSize.cy > 0 &&
      (maxTextureSize.cx != m_maxsize.cx || maxTextureSize.cy != m_maxsize.cy)) {
    // Alloc reuses free surfaces without comparing sizes, so none of the old size may remain.
    LetGo();
    m_maxsize = maxTextureSize;
  }
  return S_OK;
}

bool CDX9SubPicAllocator::Alloc(bool fStatic, ISubPic** ppSubPic) {
  if (!ppSubPic || m_maxsize.cx <= 0 || m_maxsize.cy <= 0) return false;
  CAutoLock lock(this);
  CComPtr<IDirect3DSurface9> surface;
  if (!fStatic) {
    std::lock_guard<std::mutex> listLock(ListLock());
    if (!m_freeSurfaces.empty()) {
      // Surfaces are returned at the back and taken from the front, so the one that has been free
      // longest goes first.
      surface = m_freeSurfaces.front();
      m_freeSurfaces.pop_front();
    }
  }
  if (!surface) {
    if (!m_pD3DDev) return false;
    CComPtr<IDirect3DTexture9> texture;
    if (FAILED(m_pD3DDev->CreateTexture(static_cast<UINT>(m_maxsize.cx), static_cast<UINT>(m_maxsize.cy), 1, 0,
                                        D3DFMT_A8R8G8B8, fStatic ? D3DPOOL_SYSTEMMEM : D3DPOOL_DEFAULT, &texture,
                                        nullptr)) ||
        FAILED(texture->GetSurfaceLevel(0, &surface)))
      return false;
  }
  // A static picture gets no allocator link, so its surface is released with it instead of being
  // kept for reuse.
  auto* subPic = new CDX9SubPic(surface, fStatic ? nullptr : this, m_bNeedsScene);
  subPic->NonDelegatingAddRef();
  subPic->SetInverseAlpha(m_bInvAlpha);
  *ppSubPic = subPic;
  if (!fStatic) {
    // The allocator's own lock is still held, so ChangeDevice and SetMaxTextureSize cannot run
    // LetGo between setting the link and adding this entry.
    std::lock_guard<std::mutex> listLock(ListLock());
    m_liveSubPics.push_front(subPic);
  }
  return true;
}
