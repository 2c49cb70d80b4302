/*
 * Builds mipmapped 2D textures as a row of separate surfaces and passes per-level calls on to
 * them. Create checks the arguments, works out the chain length and makes the surfaces from the
 * largest down; the level calls then find their surface through LevelAt and leave locking and
 * describing to it. The texture holds a reference on its device from Create until its destructor,
 * and the last Release tears down the levels before giving that reference back.
 */
#include "platform/d3d9/Texture.h"

#include <new>

namespace qmv::platform::d3d9 {

HRESULT CTexture::Create(IDirect3DDevice9* owner, std::shared_ptr<CVulkanDevice> gpu, UINT width, UINT height,
                         UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, CTexture** texture) {
  *texture = nullptr;
  if (width == 0 || height == 0 || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  if (DescribeFormat(format).kind != FormatKind::Color) return D3DERR_INVALIDCALL;
  // Render targets and dynamic textures live in the device's memory only.
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT &&
      !((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_SYSTEMMEM))
    return D3DERR_INVALIDCALL;
  if (usage & D3DUSAGE_DEPTHSTENCIL) return D3DERR_INVALIDCALL;
  UINT full = 1;
  // The chain ends when both sides are 1, so the longer side sets its length: 256 x 64 halves
  // eight times, which gives full = 9.
  for (UINT w = width, h = height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2)) ++full;
  if (usage & D3DUSAGE_AUTOGENMIPMAP) {
    // Zero and one level are both accepted here, and either way the program sees a texture with a
    // single level.
    if (levels > 1 || pool == D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    levels = 1;  // the chain below is the device's own business
  }
  if (levels == 0) levels = full;
  if (levels > full) return D3DERR_INVALIDCALL;

  CTexture* result = new (std::nothrow) CTexture;
  if (!result) return E_OUTOFMEMORY;
  // Owner and reference are set before any level is made, because the failure path below runs the
  // destructor, which releases m_owner.
  result->m_owner = owner;
  owner->AddRef();
  result->m_pool = pool;
  // A default-pool texture is locked only when it is dynamic.
  const bool lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
  for (UINT level = 0; level < levels; ++level) {
    CSurface* surface = nullptr;
    const HRESULT hr =
        CSurface::Create(owner, gpu, std::max(1u, width >> level), std::max(1u, height >> level), format, pool,
                         usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC), lockable, &surface, false);
    if (FAILED(hr)) {
      // Takes the count from 1 to 0, so the destructor frees the levels already in the chain.
      result->Release();
      return hr;
    }
    surface->SetContainer(static_cast<IDirect3DTexture9*>(result));
    result->m_levels.push_back(surface);
  }
  *texture = result;
  return D3D_OK;
}

CTexture::~CTexture() {
  // Levels hold no count of their own, so they are destroyed directly, not released.
  for (CSurface* level : m_levels) CSurface::Destroy(level);
  m_owner->Release();
}

STDMETHODIMP CTexture::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == __uuidof(IDirect3DResource9) || riid == __uuidof(IDirect3DBaseTexture9) ||
      riid == __uuidof(IDirect3DTexture9)) {
    *ppv = static_cast<IDirect3DTexture9*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CTexture::Release() {
  const ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

STDMETHODIMP CTexture::GetDevice(IDirect3DDevice9** ppDevice) {
  if (!ppDevice) return D3DERR_INVALIDCALL;
  *ppDevice = m_owner;
  m_owner->AddRef();
  return D3D_OK;
}

STDMETHODIMP_(DWORD) CTexture::SetLOD(DWORD lod) {
  // Only managed textures have a level of detail to set.
  if (m_pool != D3DPOOL_MANAGED) return 0;
  // Create makes at least one level, so the subtraction cannot wrap. With 9 levels a request for
  // 12 is stored as 8, and the caller gets the previous value.
  return m_lod.exchange(std::min<DWORD>(lod, static_cast<DWORD>(m_levels.size()) - 1));
}

STDMETHODIMP CTexture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE FilterType) {
  if (FilterType != D3DTEXF_POINT && FilterType != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
  m_autoGenFilter = FilterType;
  return D3D_OK;
}

STDMETHODIMP CTexture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
  CSurface* level = LevelAt(Level);
  if (!level || !pDesc) return D3DERR_INVALIDCALL;
  return level->GetDesc(pDesc);
}

STDMETHODIMP CTexture::GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) {
  if (!ppSurfaceLevel) return D3DERR_INVALIDCALL;
  *ppSurfaceLevel = nullptr;
  CSurface* level = LevelAt(Level);
  if (!level) return D3DERR_INVALIDCALL;
  level->AddRef();
  *ppSurfaceLevel = level;
  return D3D_OK;
}

STDMETHODIMP CTexture::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
  CSurface* level = LevelAt(Level);
  if (!level) return D3DERR_INVALIDCALL;
  return level->LockRect(pLockedRect, pRect, Flags);
}

STDMETHODIMP CTexture::UnlockRect(UINT Level) {
  CSurface* level = LevelAt(Level);
  if (!level) return D3DERR_INVALIDCALL;
  return level->UnlockRect();
}

}  // namespace qmv::platform::d3d9
