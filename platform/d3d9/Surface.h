// Surfaces: a Vulkan image each, in the general layout for its whole life.
// Video formats keep their planes one after the other in a single image of
// their sample size (NV12 and YV12 in an R8 image one and a half times as
// tall, P010 in R16, YUY2 in R8G8), so that a lock sees them as Windows lays
// them out.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/d3d9/Formats.h"
#include "platform/d3d9/PrivateData.h"
#include "platform/d3d9/VulkanDevice.h"
#include "platform/d3d9/d3d9.h"

namespace qmv::platform::d3d9 {

class CSurface final : public IDirect3DSurface9 {
 public:
  // D3DERR_INVALIDCALL for a size or format the device cannot hold.
  static HRESULT Create(IDirect3DDevice9* owner, std::shared_ptr<CVulkanDevice> gpu, UINT width, UINT height,
                        D3DFORMAT format, D3DPOOL pool, DWORD usage, bool lockable, CSurface** surface,
                        bool countsOwner = true);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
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
  STDMETHODIMP_(D3DRESOURCETYPE) GetType() override { return D3DRTYPE_SURFACE; }
  STDMETHODIMP GetContainer(REFIID riid, void** ppContainer) override;
  STDMETHODIMP GetDesc(D3DSURFACE_DESC* pDesc) override;
  STDMETHODIMP LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
  STDMETHODIMP UnlockRect() override;
  STDMETHODIMP GetDC(HDC*) override { return D3DERR_INVALIDCALL; }
  STDMETHODIMP ReleaseDC(HDC) override { return D3DERR_INVALIDCALL; }

  VkImage Image() const { return m_image; }
  const FormatInfo& Info() const { return m_info; }
  D3DFORMAT Format() const { return m_format; }
  D3DPOOL Pool() const { return m_pool; }
  DWORD Usage() const { return m_usage; }
  UINT Width() const { return m_width; }
  UINT Height() const { return m_height; }
  // Rows of the image: the height, or one and a half times it for 4:2:0 formats.
  UINT Rows() const { return m_rows; }
  UINT BytesPerSample() const { return m_bytes; }
  bool Locked() const { return m_lock != nullptr; }
  bool IsOwnedBy(IDirect3DDevice9* device) const { return m_owner == device; }
  // Views made when first asked for: one to draw into, one to sample from
  // (reading a format's missing channels as Direct3D does: X8R8G8B8's
  // alpha as 1, L8 as grey). Null when the format cannot be used so.
  VkImageView TargetView();
  VkImageView SampleView();
  // A texture's level: its counts are the texture's, and the texture
  // destroys it.
  void SetContainer(IUnknown* container) { m_container = container; }
  static void Destroy(CSurface* surface) { delete surface; }
  // The image's rows, tight, into `out`; false when the device failed.
  bool Read(std::vector<std::uint8_t>* out);
  // Hands the image's rows, tight, to `use` in a buffer kept for it.
  bool ReadWith(const std::function<void(const std::uint8_t*)>& use);
  // Writes tight `bytes` over the rectangle (in samples and rows); the write
  // runs with the device's next batch.
  bool Write(const RECT& rect, const std::uint8_t* bytes);

 private:
  CSurface() = default;
  ~CSurface();
  // The whole image into a host buffer of its size, tight rows; a rectangle of
  // a host buffer of that rectangle's size back into the image.
  bool CopyToBuffer(VkBuffer target);
  // Records the copy; the batch it runs in, 0 when the device failed.
  std::uint64_t CopyFromBuffer(const std::shared_ptr<CHostBuffer>& source, const RECT& rect);
  VkImageView MakeView(bool sampling);
  IDirect3DDevice9* m_owner = nullptr;
  IUnknown* m_container = nullptr;
  VkImageView m_targetView = VK_NULL_HANDLE, m_sampleView = VK_NULL_HANDLE;
  std::mutex m_viewLock;
  CPrivateData m_private;
  bool m_countsOwner = true;  // a device's back buffer does not count its device
  std::shared_ptr<CVulkanDevice> m_gpu;
  VkImage m_image = VK_NULL_HANDLE;
  VkDeviceMemory m_memory = VK_NULL_HANDLE;
  FormatInfo m_info;
  D3DFORMAT m_format = D3DFMT_UNKNOWN;
  D3DPOOL m_pool = D3DPOOL_DEFAULT;
  DWORD m_usage = 0;
  bool m_lockable = true;
  UINT m_width = 0, m_height = 0, m_rows = 0, m_bytes = 0;
  std::shared_ptr<CHostBuffer> m_lock;
  DWORD m_lockFlags = 0;
  // The last lock's buffer, free again once batch m_stagingBatch has run.
  std::shared_ptr<CHostBuffer> m_staging;
  std::uint64_t m_stagingBatch = 0;
  std::mutex m_readLock;
  std::unique_ptr<CHostBuffer> m_readback;
  std::atomic<ULONG> m_refs{1};
  std::atomic<DWORD> m_priority{0};
};

// How a sampling view reads a format's channels: the missing ones as
// Direct3D reads them (X8R8G8B8's alpha as 1, L8 as grey).
VkComponentMapping SamplingComponents(D3DFORMAT format);
// Bytes of one sample of a Vulkan format the surfaces use; 0 for others.
UINT BytesPerSample(VkFormat format);
// The colour as the bytes of one sample of the format; false when the
// format cannot be filled.
bool PackColor(VkFormat format, D3DCOLOR color, std::uint8_t* out);

}  // namespace qmv::platform::d3d9
