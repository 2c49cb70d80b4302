/*
 * Makes 3D textures from one Vulkan image per level and lets the program read and write them
 * through host buffers. CVolumeTexture::Create checks the request and builds the chain, and each
 * CVolume sets up its image in Make. A lock copies the image into a buffer and hands out a pointer
 * into it; the unlock records the copy back. The image stays in the general layout after its first
 * clear, which both copies count on. Images are freed through the device's queue of callbacks,
 * since recorded work may still use them.
 */
#include "platform/d3d9/Volume.h"

#include <algorithm>
#include <new>

#include "platform/d3d9/Surface.h"

namespace qmv::platform::d3d9 {
namespace {

constexpr VkImageSubresourceRange kWholeColor{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

}  // namespace

// Stops at the first failure and leaves what it has made in the members, for the destructor to
// free. The caller must therefore delete the volume after a failed Make and not try again on the
// same one.
HRESULT CVolume::Make(std::shared_ptr<CVulkanDevice> gpu, UINT width, UINT height, UINT depth, D3DFORMAT format) {
  m_gpu = std::move(gpu);
  m_format = format;
  m_info = DescribeFormat(format);
  m_bytes = BytesPerSample(m_info.vulkan);
  m_width = width;
  m_height = height;
  m_depth = depth;
  VkDevice device = m_gpu->Device();
  VkImageCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  create.imageType = VK_IMAGE_TYPE_3D;
  create.format = m_info.vulkan;
  create.extent = {width, height, depth};
  create.mipLevels = 1;
  create.arrayLayers = 1;
  create.samples = VK_SAMPLE_COUNT_1_BIT;
  create.tiling = VK_IMAGE_TILING_OPTIMAL;
  // Transfers go both ways: in for the first clear and for unlocks, out for locks that need the
  // old contents. CVolumeTexture::Create asks the driver about the same flags, so the two lists
  // must change together.
  create.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  create.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  create.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (vkCreateImage(device, &create, nullptr, &m_image) != VK_SUCCESS) {
    // The handle is not to be relied on after a failed call, and the destructor frees whatever is
    // not null.
    m_image = VK_NULL_HANDLE;
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  VkMemoryRequirements needs{};
  vkGetImageMemoryRequirements(device, m_image, &needs);
  int type = m_gpu->MemoryType(needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  // Any memory type the image allows will do as a fallback, because the image is never mapped; its
  // texels travel through host buffers.
  if (type < 0) type = m_gpu->MemoryType(needs.memoryTypeBits, 0);
  VkMemoryAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocate.allocationSize = needs.size;
  allocate.memoryTypeIndex = static_cast<std::uint32_t>(type);
  // The test for a negative type comes first, so the converted index never reaches Vulkan when no
  // type was found.
  if (type < 0 || vkAllocateMemory(device, &allocate, nullptr, &m_memory) != VK_SUCCESS) {
    m_memory = VK_NULL_HANDLE;
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  // Memory must be bound before a view of the image can be made.
  if (vkBindImageMemory(device, m_image, m_memory, 0) != VK_SUCCESS) return D3DERR_OUTOFVIDEOMEMORY;
  VkImageViewCreateInfo view{};
  view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  view.image = m_image;
  view.viewType = VK_IMAGE_VIEW_TYPE_3D;
  view.format = m_info.vulkan;
  view.components = SamplingComponents(format);
  view.subresourceRange = kWholeColor;
  if (vkCreateImageView(device, &view, nullptr, &m_sampleView) != VK_SUCCESS) {
    m_sampleView = VK_NULL_HANDLE;
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  // A new volume starts at zero, not with whatever the memory held.
  return m_gpu->ClearNewImage(m_image, VkClearColorValue{}) ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
}

CVolume::~CVolume() {
  // A lock still open is dropped without writing its bytes back.
  m_lock.reset();
  if (!m_gpu) return;
  // Work recorded before may still read the image. The device runs what is
  // left before it goes, so its handle outlives this.
  m_gpu->AfterWork([device = m_gpu->Device(), view = m_sampleView, image = m_image, memory = m_memory] {
    // The callback may run after the volume is gone, so it holds copies of the handles and not the
    // object. The view goes before its image, and the image before the memory under it. Null
    // handles are those a failed Make never reached.
    if (view != VK_NULL_HANDLE) vkDestroyImageView(device, view, nullptr);
    if (image != VK_NULL_HANDLE) vkDestroyImage(device, image, nullptr);
    if (memory != VK_NULL_HANDLE) vkFreeMemory(device, memory, nullptr);
  });
}

STDMETHODIMP CVolume::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == __uuidof(IDirect3DVolume9)) {
    *ppv = static_cast<IDirect3DVolume9*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP CVolume::GetDevice(IDirect3DDevice9** ppDevice) {
  if (!ppDevice) return D3DERR_INVALIDCALL;
  *ppDevice = m_owner;
  m_owner->AddRef();
  return D3D_OK;
}

STDMETHODIMP CVolume::GetContainer(REFIID riid, void** ppContainer) {
  if (!ppContainer) return D3DERR_INVALIDCALL;
  // The reference returned through here is counted on the texture, like the volume's own.
  return m_container->QueryInterface(riid, ppContainer);
}

STDMETHODIMP CVolume::GetDesc(D3DVOLUME_DESC* pDesc) {
  if (!pDesc) return D3DERR_INVALIDCALL;
  *pDesc = {m_format, D3DRTYPE_VOLUME, m_usage, m_pool, m_width, m_height, m_depth};
  return D3D_OK;
}

// Moves the whole level between image and buffer, whatever box was locked. Returns false when the
// device could not record or run the copy.
bool CVolume::Copy(const std::shared_ptr<CHostBuffer>& buffer, bool toImage) {
  const VkImage image = m_image;
  const VkBuffer bytes = buffer->Buffer();
  const VkExtent3D extent{m_width, m_height, m_depth};
  const auto record = [&](VkCommandBuffer commands) {
    // Row length and image height stay 0, which tells Vulkan that the buffer is tightly packed.
    // That matches the pitches LockBox reports.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = extent;
    if (toImage)
      vkCmdCopyBufferToImage(commands, bytes, image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    else
      vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_GENERAL, bytes, 1, &region);
  };
  // Reading waits for the bytes; writing runs with the next batch, which
  // keeps them until then.
  if (!toImage) return m_gpu->Run(record);
  const std::uint64_t batch = m_gpu->Record(record);
  // The empty callback exists for its capture: it holds the buffer until the batch has run.
  // Without it the buffer would be destroyed when UnlockBox returns, before the copy reads it.
  if (batch) m_gpu->AfterBatch(batch, [buffer] {});
  return batch != 0;
}

STDMETHODIMP CVolume::LockBox(D3DLOCKED_BOX* pLockedVolume, const D3DBOX* pBox, DWORD Flags) {
  if (!pLockedVolume) return D3DERR_INVALIDCALL;
  *pLockedVolume = {};
  // One lock at a time: a second would replace the buffer that the first pointer leads into.
  if (m_lock || !m_lockable) return D3DERR_INVALIDCALL;
  D3DBOX box{0, 0, m_width, m_height, 0, m_depth};
  if (pBox) {
    // Empty and reversed boxes are refused. As each near edge must lie below its far edge,
    // checking the far edges against the size bounds both.
    if (pBox->Left >= pBox->Right || pBox->Top >= pBox->Bottom || pBox->Front >= pBox->Back || pBox->Right > m_width ||
        pBox->Bottom > m_height || pBox->Back > m_depth)
      return D3DERR_INVALIDCALL;
    box = *pBox;
  }
  // Widened before multiplying, so large volumes do not overflow 32 bits. With 64 x 32 x 16 texels
  // of 4 bytes, row is 256, slice 8192 and the buffer 131072 bytes.
  const std::size_t row = static_cast<std::size_t>(m_width) * m_bytes;
  const std::size_t slice = row * m_height;
  std::shared_ptr<CHostBuffer> buffer = CHostBuffer::Create(m_gpu, static_cast<VkDeviceSize>(slice) * m_depth);
  if (!buffer) return D3DERR_OUTOFVIDEOMEMORY;
  // As with surfaces: a discarding lock of the whole volume gives its
  // contents up; any other lock finds the volume as it is, so that what lies
  // outside the box is written back unchanged.
  const bool discardAll = (Flags & D3DLOCK_DISCARD) && !pBox;
  if (!discardAll && !Copy(buffer, false)) return D3DERR_DRIVERINTERNALERROR;
  // The volume counts as locked from here on; the failures above leave it unlocked.
  m_lock = std::move(buffer);
  m_lockFlags = Flags;
  pLockedVolume->RowPitch = static_cast<INT>(row);
  pLockedVolume->SlicePitch = static_cast<INT>(slice);
  // Points at the box's first texel inside the full-size buffer. In the example above, Front 1,
  // Top 2 and Left 8 give 8192 + 512 + 32 = 8736 bytes.
  pLockedVolume->pBits =
      m_lock->Bytes() + box.Front * slice + box.Top * row + static_cast<std::size_t>(box.Left) * m_bytes;
  return D3D_OK;
}

STDMETHODIMP CVolume::UnlockBox() {
  if (!m_lock) return D3DERR_INVALIDCALL;
  // Moving the buffer out ends the lock at once, so the volume can be locked again even if the
  // copy back fails.
  std::shared_ptr<CHostBuffer> buffer = std::move(m_lock);
  // Whatever was written under a read-only lock is thrown away with the buffer.
  if (m_lockFlags & D3DLOCK_READONLY) return D3D_OK;
  return Copy(buffer, true) ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
}

HRESULT CVolumeTexture::Create(IDirect3DDevice9* owner, std::shared_ptr<CVulkanDevice> gpu, UINT width, UINT height,
                               UINT depth, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                               CVolumeTexture** texture) {
  *texture = nullptr;
  if (width == 0 || height == 0 || depth == 0 || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  const UINT largest = std::min<UINT>(gpu->Instance().Info().maxImage3D, 2048);
  if (width > largest || height > largest || depth > largest) return D3DERR_INVALIDCALL;
  // Volumes are only read: never drawn into, never depth, and their levels
  // are not made by the device.
  if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_AUTOGENMIPMAP)) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) && pool != D3DPOOL_DEFAULT && pool != D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
  const FormatInfo info = DescribeFormat(format);
  // Without a size per texel there would be no pitch to report to a lock.
  if (info.kind != FormatKind::Color || BytesPerSample(info.vulkan) == 0) return D3DERR_INVALIDCALL;
  VkImageFormatProperties properties{};
  if (vkGetPhysicalDeviceImageFormatProperties(
          gpu->Instance().PhysicalDevice(), info.vulkan, VK_IMAGE_TYPE_3D, VK_IMAGE_TILING_OPTIMAL,
          VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 0,
          &properties) != VK_SUCCESS ||
      properties.maxExtent.width < width || properties.maxExtent.height < height || properties.maxExtent.depth < depth)
    return D3DERR_NOTAVAILABLE;
  UINT full = 1;
  // The largest of the three sides sets the length: 16 x 8 x 4 goes through 8, 4, 2 and 1, so full
  // = 5.
  for (UINT w = width, h = height, d = depth; w > 1 || h > 1 || d > 1;
       w = std::max(1u, w / 2), h = std::max(1u, h / 2), d = std::max(1u, d / 2))
    ++full;
  if (levels == 0) levels = full;
  if (levels > full) return D3DERR_INVALIDCALL;

  CVolumeTexture* result = new (std::nothrow) CVolumeTexture;
  if (!result) return E_OUTOFMEMORY;
  result->m_owner = owner;
  owner->AddRef();
  result->m_pool = pool;
  // A default-pool volume is locked only when it is dynamic.
  const bool lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
  for (UINT level = 0; level < levels; ++level) {
    CVolume* volume = new (std::nothrow) CVolume;
    if (!volume) {
      result->Release();
      return E_OUTOFMEMORY;
    }
    volume->m_owner = owner;
    // A plain pointer without a reference: a counted one would keep the texture alive through its
    // own levels.
    volume->m_container = result;
    volume->m_pool = pool;
    volume->m_usage = usage & D3DUSAGE_DYNAMIC;
    volume->m_lockable = lockable;
    // Added to the chain before Make runs, so that the Release on failure also deletes this
    // half-made volume.
    result->m_levels.push_back(volume);
    const HRESULT hr = volume->Make(gpu, std::max(1u, width >> level), std::max(1u, height >> level),
                                    std::max(1u, depth >> level), format);
    if (FAILED(hr)) {
      result->Release();
      return hr;
    }
  }
  *texture = result;
  return D3D_OK;
}

CVolumeTexture::~CVolumeTexture() {
  // Deleted directly, because a volume's Release would count down the texture that is being
  // destroyed here.
  for (CVolume* level : m_levels) delete level;
  m_owner->Release();
}

STDMETHODIMP CVolumeTexture::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == __uuidof(IDirect3DResource9) || riid == __uuidof(IDirect3DBaseTexture9) ||
      riid == __uuidof(IDirect3DVolumeTexture9)) {
    *ppv = static_cast<IDirect3DVolumeTexture9*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CVolumeTexture::Release() {
  const ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

STDMETHODIMP CVolumeTexture::GetDevice(IDirect3DDevice9** ppDevice) {
  if (!ppDevice) return D3DERR_INVALIDCALL;
  *ppDevice = m_owner;
  m_owner->AddRef();
  return D3D_OK;
}

STDMETHODIMP_(DWORD) CVolumeTexture::SetLOD(DWORD lod) {
  if (m_pool != D3DPOOL_MANAGED) return 0;
  return m_lod.exchange(std::min<DWORD>(lod, static_cast<DWORD>(m_levels.size()) - 1));
}

STDMETHODIMP CVolumeTexture::GetLevelDesc(UINT Level, D3DVOLUME_DESC* pDesc) {
  CVolume* level = LevelAt(Level);
  if (!level || !pDesc) return D3DERR_INVALIDCALL;
  return level->GetDesc(pDesc);
}

STDMETHODIMP CVolumeTexture::GetVolumeLevel(UINT Level, IDirect3DVolume9** ppVolumeLevel) {
  if (!ppVolumeLevel) return D3DERR_INVALIDCALL;
  *ppVolumeLevel = nullptr;
  CVolume* level = LevelAt(Level);
  if (!level) return D3DERR_INVALIDCALL;
  // Raises the texture's count, so the volume stays valid after the program releases the texture
  // itself.
  level->AddRef();
  *ppVolumeLevel = level;
  return D3D_OK;
}

STDMETHODIMP CVolumeTexture::LockBox(UINT Level, D3DLOCKED_BOX* pLockedVolume, const D3DBOX* pBox, DWORD Flags) {
  CVolume* level = LevelAt(Level);
  if (!level) {
    // Clears the output as CVolume::LockBox does on its own failures, so no stale pointer is left
    // for the caller.
    if (pLockedVolume) *pLockedVolume = {};
    return D3DERR_INVALIDCALL;
  }
  return level->LockBox(pLockedVolume, pBox, Flags);
}

STDMETHODIMP CVolumeTexture::UnlockBox(UINT Level) {
  CVolume* level = LevelAt(Level);
  if (!level) return D3DERR_INVALIDCALL;
  return level->UnlockBox();
}

}  // namespace qmv::platform::d3d9
