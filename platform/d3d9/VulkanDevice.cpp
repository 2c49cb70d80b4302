/*
 * Gathers GPU work into numbered batches on one command buffer and one queue, and provides mapped
 * host buffers for moving data. Record opens a batch when none is open and adds to it; Flush
 * submits it and waits for the fence, so at most one batch is in flight. Callbacks that free
 * resources wait in m_after until their batch is over. If the wait times out, the device counts as
 * lost and those callbacks move to m_hungAfter until the fence signals. The methods ending in
 * Locked expect the caller to hold m_lock.
 */
#include "platform/d3d9/VulkanDevice.h"

#include <vector>

namespace qmv::platform::d3d9 {

std::shared_ptr<CVulkanDevice> CVulkanDevice::Create(std::shared_ptr<CVulkanInstance> instance) {
  if (!instance) return nullptr;
  // Owned from the start, so each early return below runs the destructor, which frees what exists
  // so far.
  std::shared_ptr<CVulkanDevice> result(new CVulkanDevice);
  result->m_instance = instance;
  VkPhysicalDevice physical = instance->PhysicalDevice();
  std::uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, families.data());
  // The value count stands for "none found", as it is one past the last valid index.
  std::uint32_t family = count;
  for (std::uint32_t i = 0; i < count; ++i)
    if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
      family = i;
      break;
    }
  if (family == count) return nullptr;
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue{};
  queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queue.queueFamilyIndex = family;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  VkDeviceCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  create.queueCreateInfoCount = 1;
  create.pQueueCreateInfos = &queue;
  if (vkCreateDevice(physical, &create, nullptr, &result->m_device) != VK_SUCCESS) {
    result->m_device = VK_NULL_HANDLE;
    return nullptr;
  }
  vkGetDeviceQueue(result->m_device, family, 0, &result->m_queue);
  VkCommandPoolCreateInfo pool{};
  pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Lets BeginLocked reset the single command buffer by itself for each new batch.
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = family;
  if (vkCreateCommandPool(result->m_device, &pool, nullptr, &result->m_pool) != VK_SUCCESS) return nullptr;
  VkCommandBufferAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  allocate.commandPool = result->m_pool;
  allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocate.commandBufferCount = 1;
  if (vkAllocateCommandBuffers(result->m_device, &allocate, &result->m_commands) != VK_SUCCESS) return nullptr;
  VkFenceCreateInfo fence{};
  fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  if (vkCreateFence(result->m_device, &fence, nullptr, &result->m_fence) != VK_SUCCESS) return nullptr;
  // Kept for MemoryType, which then need not ask the driver for each allocation.
  vkGetPhysicalDeviceMemoryProperties(physical, &result->m_memory);
  return result;
}

namespace {
void RunAll(std::vector<std::function<void()>>& after);
}  // namespace

CVulkanDevice::~CVulkanDevice() {
  if (m_device == VK_NULL_HANDLE) return;
  // Runs what is still recorded together with its callbacks, while the device handle they use is
  // still valid.
  Flush();
  if (m_hungBatch) {
    // A batch that never finishes keeps the device and all it uses: freeing
    // them under the driver would be worse than leaving them.
    std::vector<std::function<void()>> after;
    // Gives the hung batch one more full timeout to finish before its resources are abandoned.
    ReapHungLocked(static_cast<std::uint64_t>(m_timeoutNs), &after);
    RunAll(after);
    if (m_hungBatch) return;
  }
  vkDeviceWaitIdle(m_device);
  if (m_fence != VK_NULL_HANDLE) vkDestroyFence(m_device, m_fence, nullptr);
  // The command buffer goes with its pool and needs no call of its own.
  if (m_pool != VK_NULL_HANDLE) vkDestroyCommandPool(m_device, m_pool, nullptr);
  vkDestroyDevice(m_device, nullptr);
}

namespace {

// A batch this long is submitted: what it holds (staging buffers, retired
// images) is kept until it has run.
constexpr unsigned kBatchLimit = 256;

void FullBarrier(VkCommandBuffer commands, VkAccessFlags source, VkAccessFlags target, VkPipelineStageFlags from,
                 VkPipelineStageFlags to) {
  VkMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  barrier.srcAccessMask = source;
  barrier.dstAccessMask = target;
  vkCmdPipelineBarrier(commands, from, to, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

// Runs the callbacks in the order they were queued. They are first gathered in a local list so
// that Record and Flush can give up their own lock before calling them.
void RunAll(std::vector<std::function<void()>>& after) {
  for (std::function<void()>& done : after) done();
  after.clear();
}

}  // namespace

// Does nothing when a batch is already open, so each caller can ask for one without checking
// first.
bool CVulkanDevice::BeginLocked() {
  if (m_recording) return true;
  if (vkResetCommandBuffer(m_commands, 0) != VK_SUCCESS) return false;
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (vkBeginCommandBuffer(m_commands, &begin) != VK_SUCCESS) return false;
  m_recording = true;
  m_recorded = 0;
  return true;
}

// Returns the number of the batch that the next piece of work joins, or 0 when none can be opened.
std::uint64_t CVulkanDevice::OpenBatch() {
  std::lock_guard guard(m_lock);
  if (m_lost || !BeginLocked()) return 0;
  return m_batch;
}

// Adds one piece of work to the open batch and returns that batch's number, or 0 on failure. The
// work usually has not run yet on return; Flush or Run makes sure of that.
std::uint64_t CVulkanDevice::Record(const std::function<void(VkCommandBuffer)>& record) {
  std::vector<std::function<void()>> after;
  std::uint64_t batch = 0;
  {
    std::lock_guard guard(m_lock);
    // A lost device runs nothing again.
    if (m_lost || !BeginLocked()) return 0;
    // Each piece sees all that earlier ones and the processor wrote.
    FullBarrier(m_commands, VK_ACCESS_MEMORY_WRITE_BIT | VK_ACCESS_HOST_WRITE_BIT,
                VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
                VK_PIPELINE_STAGE_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    // Called at once and not stored, so the function may refer to the caller's local variables.
    record(m_commands);
    batch = m_batch;
    // The piece that fills the batch also submits it. The number returned then belongs to a
    // finished batch, and AfterBatch runs its callback straight away.
    if (++m_recorded >= kBatchLimit && !SubmitLocked(&after)) batch = 0;
  }
  RunAll(after);
  return batch;
}

// Checks on a hung batch, waiting up to the timeout in nanoseconds, with 0 for a mere look. Once
// the fence has signalled, the held callbacks pass to the caller's list. The device stays lost all
// the same.
void CVulkanDevice::ReapHungLocked(std::uint64_t timeout, std::vector<std::function<void()>>* after) {
  if (!m_hungBatch || vkWaitForFences(m_device, 1, &m_fence, VK_TRUE, timeout) != VK_SUCCESS) return;
  vkResetFences(m_device, 1, &m_fence);
  m_finished = m_hungBatch;
  m_hungBatch = 0;
  for (auto& done : m_hungAfter) after->push_back(std::move(done));
  m_hungAfter.clear();
}

// Closes the open batch, submits it and waits for it, moving its callbacks to the caller's list.
// The list must come in empty, because it is swapped with m_after and old entries would join the
// next batch.
bool CVulkanDevice::SubmitLocked(std::vector<std::function<void()>>* after) {
  if (!m_recording) {
    ReapHungLocked(0, after);  // looked at, not waited for
    return !m_lost;
  }
  m_recording = false;
  after->swap(m_after);
  // The number moves on even if the submission fails, so later work cannot be taken for part of
  // this batch.
  const std::uint64_t batch = m_batch++;
  // The processor sees what the batch wrote once the fence is signalled.
  FullBarrier(m_commands, VK_ACCESS_MEMORY_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_HOST_READ_BIT,
              VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_HOST_BIT);
  bool ok = vkEndCommandBuffer(m_commands) == VK_SUCCESS;
  if (ok && !m_lost) {
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &m_commands;
    const VkResult submitted = vkQueueSubmit(m_queue, 1, &submit, m_fence);
    if (submitted == VK_SUCCESS) {
      const VkResult waited = vkWaitForFences(m_device, 1, &m_fence, VK_TRUE, static_cast<std::uint64_t>(m_timeoutNs));
      if (waited == VK_TIMEOUT) {
        // The device hangs: it is lost to Direct3D, nothing is recorded
        // again, and the batch's resources stay until its fence signals.
        m_lost = true;
        m_hungBatch = batch;
        // Takes the callbacks back from the caller, who would otherwise free resources the GPU may
        // still be using. The fence is left alone too, since its signal is what ReapHungLocked
        // looks for.
        m_hungAfter.swap(*after);
        return false;
      }
      if (waited == VK_ERROR_DEVICE_LOST) m_lost = true;
      // A fence must be unsignalled when it is next handed to vkQueueSubmit.
      vkResetFences(m_device, 1, &m_fence);
      ok = waited == VK_SUCCESS;
    } else {
      if (submitted == VK_ERROR_DEVICE_LOST) m_lost = true;
      ok = false;
    }
  } else {
    ok = false;
  }
  // Whether it ran or not, nothing of the batch is used any more.
  m_finished = batch;
  return ok;
}

bool CVulkanDevice::Flush() {
  std::vector<std::function<void()>> after;
  bool ok = false;
  {
    std::lock_guard guard(m_lock);
    ok = SubmitLocked(&after);
  }
  // Outside the guarded block, so a callback can use the device without Flush itself holding the
  // lock.
  RunAll(after);
  return ok;
}

bool CVulkanDevice::Run(const std::function<void(VkCommandBuffer)>& record) {
  // Record takes m_lock again while this guard holds it, so the mutex has to allow the same thread
  // to lock it twice.
  std::unique_lock guard(m_lock);
  if (!Record(record)) {
    guard.unlock();
    Flush();  // what was recorded before still runs
    return false;
  }
  guard.unlock();
  // Waits for the batch, so whatever the work wrote to host buffers can be read once this returns
  // true.
  return Flush();
}

// Calls done when the given batch is over, which may be right now. Use it with the number from
// Record to keep a resource that the batch needs.
void CVulkanDevice::AfterBatch(std::uint64_t batch, std::function<void()> done) {
  {
    std::lock_guard guard(m_lock);
    // The batch is still open, so done waits for its submission.
    if (m_recording && batch == m_batch) {
      m_after.push_back(std::move(done));
      return;
    }
    // Earlier numbers go here as well; they are over already, and waiting longer does them no
    // harm.
    if (m_hungBatch && batch <= m_hungBatch) {
      m_hungAfter.push_back(std::move(done));
      return;
    }
  }
  // Any other batch has ended, because a submission returns after its wait. Called with this
  // method's guard gone.
  done();
}

// Like AfterBatch but without a number: done waits for whatever is open or hung now. It suits
// destructors, which do not know which batch last used their handles.
void CVulkanDevice::AfterWork(std::function<void()> done) {
  {
    std::lock_guard guard(m_lock);
    if (m_recording) {
      m_after.push_back(std::move(done));
      return;
    }
    if (m_hungBatch) {
      m_hungAfter.push_back(std::move(done));
      return;
    }
  }
  done();
}

// Must come before other use of the image: it moves the image from no defined layout to the
// general one, where later copies expect it. The result is true once the clear is recorded, not
// when it has run.
bool CVulkanDevice::ClearNewImage(VkImage image, const VkClearColorValue& value) {
  return Record([&](VkCommandBuffer commands) {
    const VkImageSubresourceRange whole{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = whole;
    // Nothing in the image needs keeping, so the barrier waits for no earlier access and just
    // orders the layout change before the clear.
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &barrier);
    vkCmdClearColorImage(commands, image, VK_IMAGE_LAYOUT_GENERAL, &value, 1, &whole);
  });
}

// Returns the first type that is both allowed and has all the wanted properties, or -1. With
// allowed = 6 (bits 1 and 2) type 0 is passed over; with wanted = 0 the first allowed type wins.
int CVulkanDevice::MemoryType(std::uint32_t allowed, VkMemoryPropertyFlags wanted) const {
  for (std::uint32_t i = 0; i < m_memory.memoryTypeCount; ++i)
    if ((allowed & (1u << i)) && (m_memory.memoryTypes[i].propertyFlags & wanted) == wanted) return static_cast<int>(i);
  return -1;
}

// Makes a buffer that stays mapped for its whole life. Null on any failure, with the partly built
// object cleaning up after itself.
std::unique_ptr<CHostBuffer> CHostBuffer::Create(std::shared_ptr<CVulkanDevice> device, VkDeviceSize size,
                                                 VkBufferUsageFlags usage) {
  std::unique_ptr<CHostBuffer> result(new CHostBuffer);
  result->m_device = device;
  result->m_size = size;
  VkBufferCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  create.size = size;
  create.usage = usage;
  create.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (vkCreateBuffer(device->Device(), &create, nullptr, &result->m_buffer) != VK_SUCCESS) {
    result->m_buffer = VK_NULL_HANDLE;
    return nullptr;
  }
  VkMemoryRequirements needs{};
  vkGetBufferMemoryRequirements(device->Device(), result->m_buffer, &needs);
  // Coherent memory spares the callers from flushing or invalidating ranges around their reads and
  // writes.
  const int type = device->MemoryType(needs.memoryTypeBits,
                                      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  if (type < 0) return nullptr;
  VkMemoryAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocate.allocationSize = needs.size;
  allocate.memoryTypeIndex = static_cast<std::uint32_t>(type);
  if (vkAllocateMemory(device->Device(), &allocate, nullptr, &result->m_memory) != VK_SUCCESS) {
    result->m_memory = VK_NULL_HANDLE;
    return nullptr;
  }
  if (vkBindBufferMemory(device->Device(), result->m_buffer, result->m_memory, 0) != VK_SUCCESS) return nullptr;
  void* mapped = nullptr;
  if (vkMapMemory(device->Device(), result->m_memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) return nullptr;
  result->m_bytes = static_cast<std::uint8_t*>(mapped);
  return result;
}

// Frees at once, without waiting for the GPU. Whoever records work with the buffer must keep it
// until that batch is over, as CVolume does through AfterBatch.
CHostBuffer::~CHostBuffer() {
  if (!m_device) return;
  VkDevice device = m_device->Device();
  if (m_bytes) vkUnmapMemory(device, m_memory);
  if (m_buffer != VK_NULL_HANDLE) vkDestroyBuffer(device, m_buffer, nullptr);
  if (m_memory != VK_NULL_HANDLE) vkFreeMemory(device, m_memory, nullptr);
}

}  // namespace qmv::platform::d3d9
