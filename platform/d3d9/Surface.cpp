/*
 * Implements a Direct3D surface as one Vulkan image whose views and host buffers are made when
 * first needed. Create checks format and size, then allocates and clears the image; LockRect hands
 * out a staging buffer, and UnlockRect records the copy back into the image. Downloads go through
 * Run, since their bytes are used at once, while uploads go through Record and keep their buffer
 * alive until the batch has run. The copies name the GENERAL layout and make no transition of
 * their own.
 */
#include "platform/d3d9/Surface.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace qmv::platform::d3d9 {
namespace {

// Builds a 16-bit float: five exponent bits biased by 15 above ten fraction bits. For 128/255,
// about 0.502, frexp gives exponent 0, so biased is 14, the fraction rounds to 4 and the result is
// 0x3804.
std::uint16_t Half(float value) {
  // Round to nearest; the colours filled are in [0, 1].
  if (value <= 0.0f) return 0;
  if (value >= 65504.0f) return 0x7BFF;
  int exponent = 0;
  const float mantissa = std::frexp(value, &exponent);  // value = mantissa * 2^exponent, mantissa in [0.5, 1)
  int biased = exponent - 1 + 15;
  // Below the smallest normal half the value is a plain count of 2^-24 steps. If rounding reaches
  // 1024, the bits are already those of the smallest normal number.
  if (biased <= 0) return static_cast<std::uint16_t>(std::lround(value / std::ldexp(1.0f, -24)));
  int bits = static_cast<int>(std::lround((mantissa * 2.0f - 1.0f) * 1024.0f));
  // The fraction rounded up to a whole, as it does for 0.9999, so it carries into the exponent and
  // gives 0x3C00, which is 1.0.
  if (bits == 1024) {
    bits = 0;
    ++biased;
  }
  return static_cast<std::uint16_t>(biased << 10 | bits);
}

}  // namespace

// Pitches and buffer sizes are worked out from this. It gives 0 for depth and undefined formats
// among others, which Create takes as a reason to refuse the surface.
UINT BytesPerSample(VkFormat format) {
  switch (format) {
    case VK_FORMAT_R8_UNORM:
      return 1;
    case VK_FORMAT_R8G8_UNORM:
    case VK_FORMAT_R16_UNORM:
    case VK_FORMAT_R16_SFLOAT:
    case VK_FORMAT_R5G6B5_UNORM_PACK16:
    case VK_FORMAT_A1R5G5B5_UNORM_PACK16:
    case VK_FORMAT_B4G4R4A4_UNORM_PACK16:
      return 2;
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_A2R10G10B10_UNORM_PACK32:
    case VK_FORMAT_A2B10G10R10_UNORM_PACK32:
    case VK_FORMAT_R16G16_UNORM:
    case VK_FORMAT_R16G16_SFLOAT:
    case VK_FORMAT_R32_SFLOAT:
      return 4;
    case VK_FORMAT_R16G16B16A16_UNORM:
    case VK_FORMAT_R16G16B16A16_SFLOAT:
    case VK_FORMAT_R32G32_SFLOAT:
      return 8;
    case VK_FORMAT_R32G32B32A32_SFLOAT:
      return 16;
    default:
      return 0;
  }
}

// Writes one texel in the format's memory layout, as many bytes as BytesPerSample gives, so out
// needs room for up to 16. Formats with fewer than 8 bits a channel drop the low bits. False, with
// out untouched, for formats not listed.
bool PackColor(VkFormat format, D3DCOLOR color, std::uint8_t* out) {
  const std::uint32_t a = color >> 24, r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
  const float channels[4] = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  switch (format) {
    case VK_FORMAT_B8G8R8A8_UNORM: {
      const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                                     static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(a)};
      std::memcpy(out, bytes, 4);
      return true;
    }
    case VK_FORMAT_R8G8B8A8_UNORM: {
      const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                     static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(a)};
      std::memcpy(out, bytes, 4);
      return true;
    }
    case VK_FORMAT_R5G6B5_UNORM_PACK16: {
      const std::uint16_t value = static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
      std::memcpy(out, &value, 2);
      return true;
    }
    case VK_FORMAT_A1R5G5B5_UNORM_PACK16: {
      const std::uint16_t value =
          static_cast<std::uint16_t>((a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
      std::memcpy(out, &value, 2);
      return true;
    }
    case VK_FORMAT_B4G4R4A4_UNORM_PACK16: {
      // As A4R4G4B4 lays it out (see DescribeFormat).
      const std::uint16_t value = static_cast<std::uint16_t>((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
      std::memcpy(out, &value, 2);
      return true;
    }
    case VK_FORMAT_A2R10G10B10_UNORM_PACK32: {
      // Scales by 1023/255 so that 255 reaches 1023 rather than the 1020 a shift would give; 128
      // becomes 513. Alpha just keeps its top two bits.
      const std::uint32_t value = (a >> 6) << 30 | (r * 1023 / 255) << 20 | (g * 1023 / 255) << 10 | (b * 1023 / 255);
      std::memcpy(out, &value, 4);
      return true;
    }
    case VK_FORMAT_R16G16B16A16_SFLOAT:
      for (int i = 0; i < 4; ++i) {
        const std::uint16_t half = Half(channels[i]);
        std::memcpy(out + 2 * i, &half, 2);
      }
      return true;
    case VK_FORMAT_R32G32B32A32_SFLOAT:
      std::memcpy(out, channels, 16);
      return true;
    case VK_FORMAT_R32_SFLOAT:
      std::memcpy(out, channels, 4);
      return true;
    default:
      return false;
  }
}

// Gives the view swizzle that makes a texel read as Direct3D defines the format: missing alpha as
// one, luminance in all three colours, missing green and blue as one. Formats not listed keep the
// zeroed mapping, which is Vulkan's identity.
VkComponentMapping SamplingComponents(D3DFORMAT format) {
  VkComponentMapping components{};
  constexpr VkComponentSwizzle R = VK_COMPONENT_SWIZZLE_R, G = VK_COMPONENT_SWIZZLE_G, B = VK_COMPONENT_SWIZZLE_B,
                               ONE = VK_COMPONENT_SWIZZLE_ONE, ZERO = VK_COMPONENT_SWIZZLE_ZERO;
  switch (static_cast<DWORD>(format)) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_R5G6B5:
      components = {R, G, B, ONE};
      break;
    case D3DFMT_L8:
    case D3DFMT_L16:
      components = {R, R, R, ONE};
      break;
    case D3DFMT_A8:
      components = {ZERO, ZERO, ZERO, R};
      break;
    case D3DFMT_A4R4G4B4:
      // The Vulkan format names the 16 bits B, G, R, A from the top where Direct3D means A, R, G,
      // B. So 0x8F42 is read as B=8, G=F, R=4, A=2, and the swizzle returns r=F, g=4, b=2, a=8.
      components = {G, R, VK_COMPONENT_SWIZZLE_A, B};
      break;
    case D3DFMT_X4R4G4B4:
      components = {G, R, VK_COMPONENT_SWIZZLE_A, ONE};
      break;
    case D3DFMT_A8L8:
      components = {R, R, R, G};
      break;
    case D3DFMT_R16F:
    case D3DFMT_R32F:
      components = {R, ONE, ONE, ONE};
      break;
    case D3DFMT_G16R16:
    case D3DFMT_G16R16F:
    case D3DFMT_G32R32F:
      components = {R, G, ONE, ONE};
      break;
    default:
      break;
  }
  return components;
}

HRESULT CSurface::Create(IDirect3DDevice9* owner, std::shared_ptr<CVulkanDevice> gpu, UINT width, UINT height,
                         D3DFORMAT format, D3DPOOL pool, DWORD usage, bool lockable, CSurface** surface,
                         bool countsOwner) {
  *surface = nullptr;
  const FormatInfo info = DescribeFormat(format);
  if (info.kind != FormatKind::Color && info.kind != FormatKind::Video) return D3DERR_INVALIDCALL;
  // Drawing goes through a view without a swizzle, so the channels would land in the wrong bits.
  if (info.reordered && (usage & D3DUSAGE_RENDERTARGET)) return D3DERR_NOTAVAILABLE;
  const UINT bytes = d3d9::BytesPerSample(info.vulkan);
  const bool subsampled = info.chroma != VK_FORMAT_UNDEFINED;
  const UINT largest = gpu->Instance().Info().maxImage2D;
  if (width == 0 || height == 0 || bytes == 0 || width > largest || height > largest) return D3DERR_INVALIDCALL;
  // 4:2:2 and 4:2:0 samples come in pairs.
  if (info.kind == FormatKind::Video && bytes < 4 && (width % 2 != 0 || (subsampled && height % 2 != 0)))
    return D3DERR_INVALIDCALL;
  // The chroma rows lie below the luma in the same image: NV12 at 1920x1080 has 1080 + 540 = 1620
  // rows of 1920 bytes. The size limit is therefore checked again for the taller image.
  const UINT rows = subsampled ? height + height / 2 : height;
  if (rows > largest) return D3DERR_INVALIDCALL;

  CSurface* result = new (std::nothrow) CSurface;
  if (!result) return E_OUTOFMEMORY;
  result->m_owner = owner;
  result->m_countsOwner = countsOwner;
  if (countsOwner) owner->AddRef();
  result->m_gpu = gpu;
  result->m_info = info;
  result->m_format = format;
  result->m_pool = pool;
  result->m_usage = usage;
  result->m_lockable = lockable;
  result->m_width = width;
  result->m_height = height;
  result->m_rows = rows;
  result->m_bytes = bytes;

  VkDevice device = gpu->Device();
  VkImageCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  create.imageType = VK_IMAGE_TYPE_2D;
  create.format = info.vulkan;
  create.extent = {width, rows, 1};
  create.mipLevels = 1;
  create.arrayLayers = 1;
  create.samples = VK_SAMPLE_COUNT_1_BIT;
  create.tiling = VK_IMAGE_TILING_OPTIMAL;
  create.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  // Usage is asked for only where the format supports it; TargetView and SampleView test the same
  // features before they make a view.
  const VkFormatFeatureFlags features = gpu->Instance().OptimalFeatures(info.vulkan);
  if (features & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) create.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
  if (features & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT) create.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  create.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  create.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (vkCreateImage(device, &create, nullptr, &result->m_image) != VK_SUCCESS) {
    // The failing paths release the half-made surface and leave the freeing to its destructor, so
    // a handle that wasn't made must be null.
    result->m_image = VK_NULL_HANDLE;
    result->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  VkMemoryRequirements needs{};
  vkGetImageMemoryRequirements(device, result->m_image, &needs);
  int type = gpu->MemoryType(needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (type < 0) type = gpu->MemoryType(needs.memoryTypeBits, 0);
  VkMemoryAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocate.allocationSize = needs.size;
  allocate.memoryTypeIndex = static_cast<std::uint32_t>(type);
  if (type < 0 || vkAllocateMemory(device, &allocate, nullptr, &result->m_memory) != VK_SUCCESS) {
    result->m_memory = VK_NULL_HANDLE;
    result->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  if (vkBindImageMemory(device, result->m_image, result->m_memory, 0) != VK_SUCCESS) {
    result->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  // New surfaces start black (and video ones at zero), not with whatever the memory held.
  if (!gpu->ClearNewImage(result->m_image, VkClearColorValue{})) {
    result->Release();
    return D3DERR_DRIVERINTERNALERROR;
  }
  *surface = result;
  return D3D_OK;
}

CSurface::~CSurface() {
  m_lock.reset();
  m_staging.reset();
  m_readback.reset();
  if (m_gpu) {
    // Work recorded before may still read or write the image. The device
    // runs what is left before it goes, so its handle outlives this.
    m_gpu->AfterWork(
        [device = m_gpu->Device(), target = m_targetView, sample = m_sampleView, image = m_image, memory = m_memory] {
          // Views go before the image and the image before its memory. The handles were copied
          // into the lambda because the surface itself may be gone by the time it runs.
          if (target != VK_NULL_HANDLE) vkDestroyImageView(device, target, nullptr);
          if (sample != VK_NULL_HANDLE) vkDestroyImageView(device, sample, nullptr);
          if (image != VK_NULL_HANDLE) vkDestroyImage(device, image, nullptr);
          if (memory != VK_NULL_HANDLE) vkFreeMemory(device, memory, nullptr);
        });
  }
  if (m_owner && m_countsOwner) m_owner->Release();
}

STDMETHODIMP CSurface::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == __uuidof(IDirect3DResource9) || riid == __uuidof(IDirect3DSurface9)) {
    *ppv = static_cast<IDirect3DSurface9*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// With a container m_refs is never touched, so a count on either one is a count on the container,
// which has to end the surface's life.
STDMETHODIMP_(ULONG) CSurface::AddRef() {
  if (m_container) return m_container->AddRef();
  return ++m_refs;
}

STDMETHODIMP_(ULONG) CSurface::Release() {
  if (m_container) return m_container->Release();
  const ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

STDMETHODIMP CSurface::GetDevice(IDirect3DDevice9** ppDevice) {
  if (!ppDevice) return D3DERR_INVALIDCALL;
  *ppDevice = m_owner;
  m_owner->AddRef();
  return D3D_OK;
}

STDMETHODIMP CSurface::GetContainer(REFIID riid, void** ppContainer) {
  // A stand-alone surface's container is its device.
  if (!ppContainer) return D3DERR_INVALIDCALL;
  if (m_container) return m_container->QueryInterface(riid, ppContainer);
  return m_owner->QueryInterface(riid, ppContainer);
}

STDMETHODIMP CSurface::GetDesc(D3DSURFACE_DESC* pDesc) {
  if (!pDesc) return D3DERR_INVALIDCALL;
  *pDesc = {m_format, D3DRTYPE_SURFACE, m_usage, m_pool, D3DMULTISAMPLE_NONE, 0, m_width, m_height};
  return D3D_OK;
}

// Null when the format can't be drawn into or the view can't be made; after a failure the member
// stays null, so the next call tries again.
VkImageView CSurface::TargetView() {
  std::lock_guard guard(m_viewLock);
  if (!m_targetView && m_info.kind == FormatKind::Color && !m_info.reordered &&
      (m_gpu->Instance().OptimalFeatures(m_info.vulkan) & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT))
    m_targetView = MakeView(false);
  return m_targetView;
}

VkImageView CSurface::SampleView() {
  std::lock_guard guard(m_viewLock);
  if (!m_sampleView && (m_gpu->Instance().OptimalFeatures(m_info.vulkan) & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT))
    m_sampleView = MakeView(true);
  return m_sampleView;
}

VkImageView CSurface::MakeView(bool sampling) {
  VkImageViewCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  create.image = m_image;
  create.viewType = VK_IMAGE_VIEW_TYPE_2D;
  create.format = m_info.vulkan;
  create.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  // Vulkan wants an identity mapping on views used as attachments, so only the sampling view is
  // swizzled.
  if (sampling) create.components = SamplingComponents(m_format);
  VkImageView view = VK_NULL_HANDLE;
  if (vkCreateImageView(m_gpu->Device(), &create, nullptr, &view) != VK_SUCCESS) return VK_NULL_HANDLE;
  return view;
}

// Fills target with the whole image, chroma rows included. A zero row length in the region means
// tightly packed, so target needs width * rows * m_bytes bytes.
bool CSurface::CopyToBuffer(VkBuffer target) {
  const VkImage image = m_image;
  const UINT width = m_width, rows = m_rows;
  return m_gpu->Run([&](VkCommandBuffer commands) {
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {width, rows, 1};
    vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_GENERAL, target, 1, &region);
  });
}

// Records the upload of tightly packed rows into rect, which counts image rows and so may reach
// into the chroma. Returns the batch the copy belongs to, or 0 on failure.
std::uint64_t CSurface::CopyFromBuffer(const std::shared_ptr<CHostBuffer>& source, const RECT& rect) {
  const VkImage image = m_image;
  const VkBuffer buffer = source->Buffer();
  const UINT width = static_cast<UINT>(rect.right - rect.left), rows = static_cast<UINT>(rect.bottom - rect.top);
  const std::uint64_t batch = m_gpu->Record([&](VkCommandBuffer commands) {
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {rect.left, rect.top, 0};
    region.imageExtent = {width, rows, 1};
    vkCmdCopyBufferToImage(commands, buffer, image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
  });
  // The bytes stay until the copy has run.
  if (batch) m_gpu->AfterBatch(batch, [source] {});
  return batch;
}

bool CSurface::Read(std::vector<std::uint8_t>* out) {
  return ReadWith([&](const std::uint8_t* bytes) {
    out->assign(bytes, bytes + static_cast<std::size_t>(m_width) * m_rows * m_bytes);
  });
}

// The readback buffer is made once and reused, so m_readLock stays held while use runs and the
// bytes are good only during that call.
bool CSurface::ReadWith(const std::function<void(const std::uint8_t*)>& use) {
  std::lock_guard guard(m_readLock);
  const VkDeviceSize size = static_cast<VkDeviceSize>(m_width) * m_rows * m_bytes;
  if (!m_readback) m_readback = CHostBuffer::Create(m_gpu, size);
  if (!m_readback || !CopyToBuffer(m_readback->Buffer())) return false;
  use(m_readback->Bytes());
  return true;
}

// The caller passes a non-empty rect inside the image and its rows without padding. Each call gets
// its own buffer, as an earlier upload may still be waiting; success means the copy was recorded,
// not that it has run.
bool CSurface::Write(const RECT& rect, const std::uint8_t* bytes) {
  const VkDeviceSize size =
      static_cast<VkDeviceSize>(rect.right - rect.left) * static_cast<VkDeviceSize>(rect.bottom - rect.top) * m_bytes;
  std::shared_ptr<CHostBuffer> buffer = CHostBuffer::Create(m_gpu, size);
  if (!buffer) return false;
  std::memcpy(buffer->Bytes(), bytes, size);
  return CopyFromBuffer(buffer, rect) != 0;
}

STDMETHODIMP CSurface::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
  if (!pLockedRect) return D3DERR_INVALIDCALL;
  pLockedRect->pBits = nullptr;
  pLockedRect->Pitch = 0;
  if (m_lock || !m_lockable) return D3DERR_INVALIDCALL;
  RECT rect{0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_height)};
  if (pRect) {
    if (pRect->left < 0 || pRect->top < 0 || pRect->right > rect.right || pRect->bottom > rect.bottom ||
        pRect->left >= pRect->right || pRect->top >= pRect->bottom)
      return D3DERR_INVALIDCALL;
    rect = *pRect;
  }
  const UINT pitch = m_width * m_bytes;
  // The staging buffer of the last lock serves again once its copy into the
  // image has run.
  std::shared_ptr<CHostBuffer> buffer;
  if (m_staging && m_gpu->Finished(m_stagingBatch)) buffer = std::move(m_staging);
  // If the last copy is still waiting, its batch holds the buffer, and this lock takes a fresh one
  // so that the pending bytes aren't overwritten.
  m_staging.reset();
  if (!buffer) buffer = CHostBuffer::Create(m_gpu, static_cast<VkDeviceSize>(pitch) * m_rows);
  if (!buffer) return D3DERR_OUTOFVIDEOMEMORY;
  // A discarding lock of the whole surface gives its contents up; any other
  // lock finds the surface as it is, which also keeps what lies outside the
  // locked rectangle when it is written back.
  const bool discardAll = (Flags & D3DLOCK_DISCARD) && !pRect;
  // After a discard the buffer holds whatever it held before, and UnlockRect uploads every row, so
  // the program has to fill it all. m_lock is set only after this step, so a failed lock leaves
  // the surface unlocked.
  if (!discardAll && !CopyToBuffer(buffer->Buffer())) return D3DERR_DRIVERINTERNALERROR;
  m_lock = std::move(buffer);
  m_lockFlags = Flags;
  pLockedRect->Pitch = static_cast<INT>(pitch);
  // With 4 bytes a texel and width 100, pitch is 400, and a rectangle at left 10, top 5 starts at
  // byte 5 * 400 + 10 * 4 = 2040.
  pLockedRect->pBits =
      m_lock->Bytes() + static_cast<std::size_t>(rect.top) * pitch + static_cast<std::size_t>(rect.left) * m_bytes;
  return D3D_OK;
}

STDMETHODIMP CSurface::UnlockRect() {
  if (!m_lock) return D3DERR_INVALIDCALL;
  std::shared_ptr<CHostBuffer> buffer = std::move(m_lock);
  // Nothing is uploaded after a read-only lock, so the buffer can serve the next lock, and batch 0
  // stands for no copy.
  if (m_lockFlags & D3DLOCK_READONLY) {
    m_staging = std::move(buffer);
    m_stagingBatch = 0;
    return D3D_OK;
  }
  // Covers m_rows, not m_height, so a video surface's chroma goes back too.
  const RECT whole{0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_rows)};
  const std::uint64_t batch = CopyFromBuffer(buffer, whole);
  if (!batch) return D3DERR_DRIVERINTERNALERROR;
  m_staging = std::move(buffer);
  m_stagingBatch = batch;
  return D3D_OK;
}

}  // namespace qmv::platform::d3d9
