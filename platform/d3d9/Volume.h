// Volume textures: a chain of levels, each a three-dimensional Vulkan image
// of its own (half the size of the one before in each direction, at least
// 1), sampled by shaders that read a 3D sampler. A level's counts are its
// texture's. Locks see a volume as Windows lays it out: rows of texels,
// slices of rows, red varying fastest.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/d3d9/Formats.h"
#include "platform/d3d9/PrivateData.h"
#include "platform/d3d9/VulkanDevice.h"
#include "platform/d3d9/d3d9.h"

namespace qmv::platform::d3d9 {

// One level of a volume texture. CVolumeTexture makes and deletes it, and it lives exactly as long
// as that texture.
class CVolume final : public IDirect3DVolume9 {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  // Counting goes to the texture, so a program holding just a level keeps the whole chain alive,
  // and the last Release on a level deletes the level too.
  STDMETHODIMP_(ULONG) AddRef() override { return m_container->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return m_container->Release(); }
  STDMETHODIMP GetDevice(IDirect3DDevice9** ppDevice) override;
  // Kept per level, apart from the private data of the texture.
  STDMETHODIMP SetPrivateData(REFGUID guid, const void* pData, DWORD SizeOfData, DWORD Flags) override {
    return m_private.Set(guid, pData, SizeOfData, Flags);
  }
  STDMETHODIMP GetPrivateData(REFGUID guid, void* pData, DWORD* pSizeOfData) override {
    return m_private.Get(guid, pData, pSizeOfData);
  }
  STDMETHODIMP FreePrivateData(REFGUID guid) override { return m_private.Free(guid); }
  STDMETHODIMP GetContainer(REFIID riid, void** ppContainer) override;
  STDMETHODIMP GetDesc(D3DVOLUME_DESC* pDesc) override;
  STDMETHODIMP LockBox(D3DLOCKED_BOX* pLockedVolume, const D3DBOX* pBox, DWORD Flags) override;
  STDMETHODIMP UnlockBox() override;

  // The view stays owned by the volume; whoever records work with it relies on the destructor's
  // delayed freeing.
  VkImageView SampleView() const { return m_sampleView; }
  VkFormat VulkanFormat() const { return m_info.vulkan; }
  UINT Width() const { return m_width; }
  UINT Height() const { return m_height; }
  UINT Depth() const { return m_depth; }
  // True between a successful LockBox and its UnlockBox, while the image may lag behind what the
  // program has written.
  bool Locked() const { return m_lock != nullptr; }

 private:
  // Lets the texture fill in the private fields before Make and delete its levels, which nobody
  // else can do.
  friend class CVolumeTexture;
  CVolume() = default;
  ~CVolume();
  HRESULT Make(std::shared_ptr<CVulkanDevice> gpu, UINT width, UINT height, UINT depth, D3DFORMAT format);
  bool Copy(const std::shared_ptr<CHostBuffer>& buffer, bool toImage);

  // Not counted here; the texture's own reference keeps the device alive for its levels.
  IDirect3DDevice9* m_owner = nullptr;
  IDirect3DVolumeTexture9* m_container = nullptr;
  // Shared, so the Vulkan device cannot go before the destructor has handed it the image to free.
  std::shared_ptr<CVulkanDevice> m_gpu;
  CPrivateData m_private;
  VkImage m_image = VK_NULL_HANDLE;
  VkDeviceMemory m_memory = VK_NULL_HANDLE;
  VkImageView m_sampleView = VK_NULL_HANDLE;
  FormatInfo m_info;
  D3DFORMAT m_format = D3DFMT_UNKNOWN;
  D3DPOOL m_pool = D3DPOOL_DEFAULT;
  // Holds at most D3DUSAGE_DYNAMIC, as Create strips the other flags; GetDesc reports it.
  DWORD m_usage = 0;
  bool m_lockable = true;
  // m_bytes is the size of one texel, from which LockBox works out its pitches and offsets.
  UINT m_width = 0, m_height = 0, m_depth = 0, m_bytes = 0;
  // The host copy of the level during a lock, null otherwise. Its presence is what marks the
  // volume as locked.
  std::shared_ptr<CHostBuffer> m_lock;
  // Flags of the current lock, kept because UnlockBox needs to know whether it was read-only.
  DWORD m_lockFlags = 0;
};

// Owns the levels and carries the one reference count they share.
class CVolumeTexture final : public IDirect3DVolumeTexture9 {
 public:
  static HRESULT Create(IDirect3DDevice9* owner, std::shared_ptr<CVulkanDevice> gpu, UINT width, UINT height,
                        UINT depth, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, CVolumeTexture** texture);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetDevice(IDirect3DDevice9** ppDevice) override;
  STDMETHODIMP SetPrivateData(REFGUID guid, const void* pData, DWORD SizeOfData, DWORD Flags) override {
    return m_private.Set(guid, pData, SizeOfData, Flags);
  }
  STDMETHODIMP GetPrivateData(REFGUID guid, void* pData, DWORD* pSizeOfData) override {
    return m_private.Get(guid, pData, pSizeOfData);
  }
  STDMETHODIMP FreePrivateData(REFGUID guid) override { return m_private.Free(guid); }
  STDMETHODIMP_(DWORD) SetPriority(DWORD priority) override { return m_priority.exchange(priority); }
  STDMETHODIMP_(DWORD) GetPriority() override { return m_priority; }
  STDMETHODIMP_(void) PreLoad() override {}
  STDMETHODIMP_(D3DRESOURCETYPE) GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
  STDMETHODIMP_(DWORD) SetLOD(DWORD lod) override;
  STDMETHODIMP_(DWORD) GetLOD() override { return m_lod; }
  STDMETHODIMP_(DWORD) GetLevelCount() override { return static_cast<DWORD>(m_levels.size()); }
  // Refused to match Create, which turns down D3DUSAGE_AUTOGENMIPMAP for volumes.
  STDMETHODIMP SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) override { return D3DERR_INVALIDCALL; }
  STDMETHODIMP_(D3DTEXTUREFILTERTYPE) GetAutoGenFilterType() override { return D3DTEXF_NONE; }
  STDMETHODIMP_(void) GenerateMipSubLevels() override {}
  STDMETHODIMP GetLevelDesc(UINT Level, D3DVOLUME_DESC* pDesc) override;
  STDMETHODIMP GetVolumeLevel(UINT Level, IDirect3DVolume9** ppVolumeLevel) override;
  STDMETHODIMP LockBox(UINT Level, D3DLOCKED_BOX* pLockedVolume, const D3DBOX* pBox, DWORD Flags) override;
  STDMETHODIMP UnlockBox(UINT Level) override;
  // Nothing to note down: an unlock that was not read-only copies the whole level back anyway.
  STDMETHODIMP AddDirtyBox(const D3DBOX*) override { return D3D_OK; }

  // Null past the end of the chain; no reference is added.
  CVolume* LevelAt(UINT level) const { return level < m_levels.size() ? m_levels[level] : nullptr; }
  bool IsOwnedBy(IDirect3DDevice9* device) const { return m_owner == device; }

 private:
  CVolumeTexture() = default;
  ~CVolumeTexture();
  // Holds a reference from Create until the destructor.
  IDirect3DDevice9* m_owner = nullptr;
  // Owned, largest level first, and fixed once Create has returned.
  std::vector<CVolume*> m_levels;
  CPrivateData m_private;
  D3DPOOL m_pool = D3DPOOL_DEFAULT;
  // Stays 0 outside the managed pool, since SetLOD stores nothing there.
  std::atomic<DWORD> m_lod{0};
  std::atomic<ULONG> m_refs{1};
  std::atomic<DWORD> m_priority{0};
};

}  // namespace qmv::platform::d3d9
