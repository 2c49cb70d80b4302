// The Vulkan instance and physical device that Direct3D draws with.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qmv::platform::d3d9 {

struct VulkanDeviceInfo {
  std::string name;
  std::string driverName;
  std::uint32_t vendorId = 0;
  std::uint32_t deviceId = 0;
  std::uint32_t driverVersion = 0;
  std::uint32_t apiVersion = 0;
  VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
  std::uint8_t uuid[16] = {};
  std::uint32_t maxImage2D = 0;
  std::uint32_t maxImage3D = 0;
  bool graphics = false;  // has a queue family that draws
};

// The device Direct3D uses among Vulkan's: with `setting` (QMV_VULKAN_DEVICE)
// empty, the first discrete GPU, else integrated, else virtual, else a
// software one; with a number, that entry; otherwise the first whose name
// contains the setting, letter case aside. -1 when none fits or can draw.
int ChooseVulkanDevice(const std::vector<VulkanDeviceInfo>& devices, const std::string& setting);

class CVulkanInstance {
 public:
  // Null when Vulkan is missing or has no device Direct3D may use.
  static std::shared_ptr<CVulkanInstance> Open();
  ~CVulkanInstance();
  CVulkanInstance(const CVulkanInstance&) = delete;
  CVulkanInstance& operator=(const CVulkanInstance&) = delete;

  VkInstance Instance() const { return m_instance; }
  VkPhysicalDevice PhysicalDevice() const { return m_physical; }
  const VulkanDeviceInfo& Info() const { return m_info; }
  VkFormatFeatureFlags OptimalFeatures(VkFormat format) const;

 private:
  CVulkanInstance() = default;
  VkInstance m_instance = VK_NULL_HANDLE;
  VkPhysicalDevice m_physical = VK_NULL_HANDLE;
  VulkanDeviceInfo m_info;
};

}  // namespace qmv::platform::d3d9
