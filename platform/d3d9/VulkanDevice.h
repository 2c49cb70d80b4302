// The Vulkan logical device a Direct3D device draws with: one graphics
// queue, work recorded into one command buffer and waited for, and the
// memory types images and staging buffers are made in.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/d3d9/VulkanInstance.h"

namespace qmv::platform::d3d9 {

class CVulkanDevice {
 public:
  static std::shared_ptr<CVulkanDevice> Create(std::shared_ptr<CVulkanInstance> instance);
  ~CVulkanDevice();
  CVulkanDevice(const CVulkanDevice&) = delete;
  CVulkanDevice& operator=(const CVulkanDevice&) = delete;

  VkDevice Device() const { return m_device; }
  const CVulkanInstance& Instance() const { return *m_instance; }
  // Records with `record`, submits and waits until the queue has done it.
  bool Run(const std::function<void(VkCommandBuffer)>& record);
  // Brings a new image (all of it, one level, one layer) into the general
  // layout that images keep here, filled with `value`.
  bool ClearNewImage(VkImage image, const VkClearColorValue& value);
  // The driver reported the device lost (VK_ERROR_DEVICE_LOST): nothing runs
  // on it again and the Direct3D devices over it report it removed.
  bool Lost() const { return m_lost; }
  void MarkLost() { m_lost = true; }
  // A memory type among `allowed` with `wanted`; -1 when none.
  int MemoryType(std::uint32_t allowed, VkMemoryPropertyFlags wanted) const;

 private:
  CVulkanDevice() = default;
  std::shared_ptr<CVulkanInstance> m_instance;
  VkDevice m_device = VK_NULL_HANDLE;
  VkQueue m_queue = VK_NULL_HANDLE;
  VkCommandPool m_pool = VK_NULL_HANDLE;
  VkCommandBuffer m_commands = VK_NULL_HANDLE;
  VkFence m_fence = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties m_memory{};
  std::mutex m_lock;
  std::atomic<bool> m_lost{false};
};

// A buffer the processor reads and writes, for locks and copies.
class CHostBuffer {
 public:
  static std::unique_ptr<CHostBuffer> Create(std::shared_ptr<CVulkanDevice> device, VkDeviceSize size,
                                             VkBufferUsageFlags usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                                                                        VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  ~CHostBuffer();
  VkBuffer Buffer() const { return m_buffer; }
  std::uint8_t* Bytes() const { return m_bytes; }
  VkDeviceSize Size() const { return m_size; }

 private:
  CHostBuffer() = default;
  std::shared_ptr<CVulkanDevice> m_device;
  VkBuffer m_buffer = VK_NULL_HANDLE;
  VkDeviceMemory m_memory = VK_NULL_HANDLE;
  std::uint8_t* m_bytes = nullptr;
  VkDeviceSize m_size = 0;
};

}  // namespace qmv::platform::d3d9
