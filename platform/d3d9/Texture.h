// Textures: a chain of levels, each a surface of its own (half the size of
// the one before, at least 1). The levels' counts are the texture's, as
// programs that take a level and release the texture expect. Drawing reads
// the first level.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/d3d9/Surface.h"

namespace qmv::platform::d3d9 {

// Objects come from Create and end in Release; the constructor and destructor are private, so none
// can live on the stack.
class CTexture final : public IDirect3DTexture9 {
 public:
  static HRESULT Create(IDirect3DDevice9* owner, std::shared_ptr<CVulkanDevice> gpu, UINT width, UINT height,
                        UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, CTexture** texture);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetDevice(IDirect3DDevice9** ppDevice) override;
  // Private data is not stored: setting it fails, so looking it up or freeing it finds nothing.
  STDMETHODIMP SetPrivateData(REFGUID, const void*, DWORD, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetPrivateData(REFGUID, void*, DWORD*) override { return D3DERR_NOTFOUND; }
  STDMETHODIMP FreePrivateData(REFGUID) override { return D3DERR_NOTFOUND; }
  STDMETHODIMP_(DWORD) SetPriority(DWORD priority) override { return m_priority.exchange(priority); }
  STDMETHODIMP_(DWORD) GetPriority() override { return m_priority; }
  STDMETHODIMP_(void) PreLoad() override {}
  STDMETHODIMP_(D3DRESOURCETYPE) GetType() override { return D3DRTYPE_TEXTURE; }
  STDMETHODIMP_(DWORD) SetLOD(DWORD lod) override;
  STDMETHODIMP_(DWORD) GetLOD() override { return m_lod; }
  STDMETHODIMP_(DWORD) GetLevelCount() override { return static_cast<DWORD>(m_levels.size()); }
  STDMETHODIMP SetAutoGenFilterType(D3DTEXTUREFILTERTYPE FilterType) override;
  STDMETHODIMP_(D3DTEXTUREFILTERTYPE) GetAutoGenFilterType() override { return m_autoGenFilter; }
  // No levels are made here; with D3DUSAGE_AUTOGENMIPMAP Create keeps a single level, so there is
  // no further one to fill.
  STDMETHODIMP_(void) GenerateMipSubLevels() override {}
  STDMETHODIMP GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
  STDMETHODIMP GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) override;
  STDMETHODIMP LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
  STDMETHODIMP UnlockRect(UINT Level) override;
  STDMETHODIMP AddDirtyRect(const RECT*) override { return D3D_OK; }

  // Null for a level past the end, which callers turn into D3DERR_INVALIDCALL. The pointer comes
  // without a reference of its own.
  CSurface* LevelAt(UINT level) const { return level < m_levels.size() ? m_levels[level] : nullptr; }
  bool IsOwnedBy(IDirect3DDevice9* device) const { return m_owner == device; }

 private:
  CTexture() = default;
  ~CTexture();
  // Counted: Create adds the reference and the destructor gives it back.
  IDirect3DDevice9* m_owner = nullptr;
  // Owned by the texture, with index 0 the largest level. Filled in Create and not changed until
  // the destructor.
  std::vector<CSurface*> m_levels;
  D3DPOOL m_pool = D3DPOOL_DEFAULT;
  std::atomic<DWORD> m_lod{0};
  D3DTEXTUREFILTERTYPE m_autoGenFilter = D3DTEXF_LINEAR;
  // Starts at 1 for the caller of Create, which receives the pointer without a further AddRef.
  std::atomic<ULONG> m_refs{1};
  std::atomic<DWORD> m_priority{0};
};

}  // namespace qmv::platform::d3d9
