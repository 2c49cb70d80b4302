/*
 * Picks the physical device that Direct3D draws with and keeps the Vulkan instance it belongs to.
 * Open creates an instance, describes each physical device in Vulkan's order, and lets
 * ChooseVulkanDevice turn those descriptions and the environment setting into an index. Handles
 * and descriptions sit in parallel vectors, so that one index selects from both. A failed step
 * gives a null pointer, and the destructor of the half-built object then destroys the instance if
 * one was made.
 */
#include "platform/d3d9/VulkanInstance.h"

#include <cctype>
#include <cstdlib>

namespace qmv::platform::d3d9 {
namespace {

// std::tolower is undefined for negative values other than EOF, which a signed char holds for
// bytes above 127; hence the cast.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A lower rank is better. The numbers are only compared with each other, and a type not named here
// comes last.
int Preference(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      return 1;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
      return 3;
    default:
      return 4;
  }
}

VulkanDeviceInfo Describe(VkPhysicalDevice device) {
  VulkanDeviceInfo info;
  VkPhysicalDeviceProperties properties{};
  vkGetPhysicalDeviceProperties(device, &properties);
  info.name = properties.deviceName;
  info.vendorId = properties.vendorID;
  info.deviceId = properties.deviceID;
  info.driverVersion = properties.driverVersion;
  info.apiVersion = properties.apiVersion;
  info.type = properties.deviceType;
  info.maxImage2D = properties.limits.maxImageDimension2D;
  info.maxImage3D = properties.limits.maxImageDimension3D;
  // A device that reports less than 1.2 keeps an empty driverName and an all-zero uuid.
  if (properties.apiVersion >= VK_API_VERSION_1_2) {
    VkPhysicalDeviceDriverProperties driver{};
    driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
    VkPhysicalDeviceIDProperties ids{};
    ids.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES;
    ids.pNext = &driver;
    VkPhysicalDeviceProperties2 all{};
    all.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    // The chain runs from all to ids to driver, so the single call below fills both extra
    // structures.
    all.pNext = &ids;
    vkGetPhysicalDeviceProperties2(device, &all);
    info.driverName = driver.driverName;
    for (int i = 0; i < 16; ++i) info.uuid[i] = ids.deviceUUID[i];
  }
  std::uint32_t families = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(device, &families, nullptr);
  std::vector<VkQueueFamilyProperties> list(families);
  vkGetPhysicalDeviceQueueFamilyProperties(device, &families, list.data());
  for (const VkQueueFamilyProperties& family : list)
    if (family.queueFlags & VK_QUEUE_GRAPHICS_BIT) info.graphics = true;
  return info;
}

}  // namespace

int ChooseVulkanDevice(const std::vector<VulkanDeviceInfo>& devices, const std::string& setting) {
  if (!setting.empty()) {
    // At most five digits count as an index, which keeps atoi within int: "12" is entry 12, while
    // "123456" is searched for in the names.
    const bool number = setting.find_first_not_of("0123456789") == std::string::npos && setting.size() < 6;
    for (size_t i = 0; i < devices.size(); ++i) {
      const bool match = number ? std::atoi(setting.c_str()) == static_cast<int>(i)
                                : Lower(devices[i].name).find(Lower(setting)) != std::string::npos;
      // The first match decides: if it cannot draw, the result is -1 and later matches are not
      // tried.
      if (match) return devices[i].graphics ? static_cast<int>(i) : -1;
    }
    return -1;
  }
  int best = -1;
  for (size_t i = 0; i < devices.size(); ++i) {
    if (!devices[i].graphics) continue;
    // The strict comparison keeps the earlier of two equal ranks: ranks 1, 0, 0 choose index 1.
    if (best < 0 || Preference(devices[i].type) < Preference(devices[static_cast<size_t>(best)].type))
      best = static_cast<int>(i);
  }
  return best;
}

std::shared_ptr<CVulkanInstance> CVulkanInstance::Open() {
  VkApplicationInfo application{};
  application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  application.pApplicationName = "Direct3D";
  application.pEngineName = "Direct3D";
  application.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  create.pApplicationInfo = &application;
  // One instance more, made once and kept for the process, keeps the Vulkan
  // drivers loaded: without it the loader loads the drivers (and the compiler
  // a software driver links, LLVM) at each instance and unloads them with it,
  // which costs every device made that time again and leaves LLVM's tables
  // behind at each unload.
  [[maybe_unused]] static const VkInstance keeper = [&] {
    // Runs at the first call of Open only; if it fails, null is kept and not tried again.
    VkInstance instance = VK_NULL_HANDLE;
    if (vkCreateInstance(&create, nullptr, &instance) != VK_SUCCESS) return VkInstance{VK_NULL_HANDLE};
    return instance;
  }();
  std::shared_ptr<CVulkanInstance> result(new CVulkanInstance);
  if (vkCreateInstance(&create, nullptr, &result->m_instance) != VK_SUCCESS) {
    // Null tells the destructor that there is nothing to destroy.
    result->m_instance = VK_NULL_HANDLE;
    return nullptr;
  }
  std::uint32_t count = 0;
  if (vkEnumeratePhysicalDevices(result->m_instance, &count, nullptr) != VK_SUCCESS || count == 0) return nullptr;
  std::vector<VkPhysicalDevice> physical(count);
  // Vulkan's errors are negative. VK_INCOMPLETE is positive and passes, and the resize below keeps
  // only the handles that were written.
  if (vkEnumeratePhysicalDevices(result->m_instance, &count, physical.data()) < 0) return nullptr;
  physical.resize(count);
  std::vector<VulkanDeviceInfo> infos;
  for (VkPhysicalDevice device : physical) infos.push_back(Describe(device));
  const char* setting = std::getenv("QMV_VULKAN_DEVICE");
  const int chosen = ChooseVulkanDevice(infos, setting ? setting : "");
  if (chosen < 0) return nullptr;
  result->m_physical = physical[static_cast<size_t>(chosen)];
  result->m_info = infos[static_cast<size_t>(chosen)];
  return result;
}

CVulkanInstance::~CVulkanInstance() {
  if (m_instance != VK_NULL_HANDLE) vkDestroyInstance(m_instance, nullptr);
}

// Linear tiling and buffer features are left out, so the answer holds only for images with optimal
// tiling.
VkFormatFeatureFlags CVulkanInstance::OptimalFeatures(VkFormat format) const {
  VkFormatProperties properties{};
  vkGetPhysicalDeviceFormatProperties(m_physical, format, &properties);
  return properties.optimalTilingFeatures;
}

}  // namespace qmv::platform::d3d9
