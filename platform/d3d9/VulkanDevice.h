// The Vulkan logical device a Direct3D device draws with: one graphics
// queue, and the memory types images and staging buffers are made in. Work
// is recorded into one command buffer, each piece after a barrier that
// makes it see all earlier work, and submitted when the processor needs a
// result (a lock, a read, a present) or a batch grows large; each
// submission is waited for, up to a bound: a submission that does not finish
// by then counts as a hung device (lost), and what it uses is kept until it
// does finish.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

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
  // Records with `record` after all recorded before, to run at the next
  // submission. The batch's number, 0 when nothing runs on the device.
  std::uint64_t Record(const std::function<void(VkCommandBuffer)>& record);
  // Submits what was recorded and waits until the queue has done it, then
  // runs what was to be done after. False when the device failed. On a
  // device that hung, runs what was to be done after the hung batch once
  // that has finished (the device's end waits for it as for a submission).
  bool Flush();
  // How long a submission is waited for before the device counts as hung:
  // generous, as a software driver on a loaded machine is slow.
  void SetSubmissionTimeout(std::chrono::nanoseconds timeout) { m_timeoutNs = timeout.count(); }
  // Records with `record`, submits and waits until the queue has done it.
  bool Run(const std::function<void(VkCommandBuffer)>& record);
  // Runs `done` once batch `batch` has finished: after its submission, or
  // now when it has (or when there is none).
  void AfterBatch(std::uint64_t batch, std::function<void()> done);
  // Runs `done` once all work recorded so far has finished: resources
  // that work uses are destroyed through this.
  void AfterWork(std::function<void()> done);
  // Whether batch `batch` has finished.
  bool Finished(std::uint64_t batch) const { return batch <= m_finished; }
  // Holds the recording for a sequence of calls (the same thread may record
  // and flush while it holds it): what it records goes into one batch.
  std::unique_lock<std::recursive_mutex> Hold() { return std::unique_lock(m_lock); }
  // The batch recording now (begun if none is).
  std::uint64_t OpenBatch();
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
  bool BeginLocked();
  // Submits and waits; hands back what is to run afterwards. Lock held.
  bool SubmitLocked(std::vector<std::function<void()>>* after);
  // Once the batch that hung has finished (waiting up to `timeout` ns),
  // hands back what was to run after it. Lock held.
  void ReapHungLocked(std::uint64_t timeout, std::vector<std::function<void()>>* after);
  std::shared_ptr<CVulkanInstance> m_instance;
  VkDevice m_device = VK_NULL_HANDLE;
  VkQueue m_queue = VK_NULL_HANDLE;
  VkCommandPool m_pool = VK_NULL_HANDLE;
  VkCommandBuffer m_commands = VK_NULL_HANDLE;
  VkFence m_fence = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties m_memory{};
  std::recursive_mutex m_lock;
  std::atomic<bool> m_lost{false};
  bool m_recording = false;
  unsigned m_recorded = 0;    // pieces of work in the open batch
  std::uint64_t m_batch = 1;  // the batch recording or next to record
  std::atomic<std::uint64_t> m_finished{0};
  std::vector<std::function<void()>> m_after;  // when the open batch has run
  std::int64_t m_timeoutNs = 30'000'000'000;   // 30 s
  // A batch whose submission was not finished in time: its fence and
  // command buffer are still the driver's, and what it uses stays.
  std::uint64_t m_hungBatch = 0;
  std::vector<std::function<void()>> m_hungAfter;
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
