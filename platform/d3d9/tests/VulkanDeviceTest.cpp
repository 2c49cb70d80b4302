// The Vulkan device under Direct3D when a submission does not finish: the
// wait for it ends, the device counts as lost, and what the batch uses is
// kept until it has really finished.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/d3d9/VulkanDevice.h"

namespace d3d9 = qmv::platform::d3d9;

namespace {

TEST(VulkanDeviceTest, ABatchThatDoesNotFinishLosesTheDeviceAndKeepsItsResourcesUntilItFinishes) {
  std::shared_ptr<d3d9::CVulkanInstance> instance = d3d9::CVulkanInstance::Open();
  ASSERT_TRUE(instance) << "no Vulkan device (the tests run on Mesa's software driver)";
  std::shared_ptr<d3d9::CVulkanDevice> device = d3d9::CVulkanDevice::Create(instance);
  ASSERT_TRUE(device);
  // A batch that waits for an event only the processor sets: the driver
  // cannot finish it until the test lets it.
  VkEventCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_EVENT_CREATE_INFO;
  VkEvent event = VK_NULL_HANDLE;
  ASSERT_EQ(VK_SUCCESS, vkCreateEvent(device->Device(), &create, nullptr, &event));
  device->SetSubmissionTimeout(std::chrono::milliseconds(50));
  const std::uint64_t batch = device->Record([&](VkCommandBuffer commands) {
    vkCmdWaitEvents(commands, 1, &event, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, nullptr, 0,
                    nullptr, 0, nullptr);
  });
  ASSERT_NE(0u, batch);
  std::atomic<int> freed{0};
  device->AfterWork([&] { freed |= 1; });
  device->AfterBatch(batch, [&] { freed |= 2; });

  EXPECT_FALSE(device->Flush());  // its wait ends at the bound
  EXPECT_TRUE(device->Lost());
  EXPECT_FALSE(device->Finished(batch));
  EXPECT_EQ(0, freed.load()) << "the hung batch's resources were freed under the driver";
  // Nothing runs on it again, and what is freed after its work waits too.
  EXPECT_EQ(0u, device->Record([](VkCommandBuffer) {}));
  device->AfterWork([&] { freed |= 4; });
  device->AfterBatch(batch, [&] { freed |= 8; });
  EXPECT_FALSE(device->Flush());
  EXPECT_EQ(0, freed.load());

  // Let go, the batch finishes and what it kept goes.
  ASSERT_EQ(VK_SUCCESS, vkSetEvent(device->Device(), event));
  // A limit only so that a batch that never finishes ends the test.
  for (int i = 0; i < 3000 && freed != 15; ++i) {
    device->Flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(15, freed.load());
  EXPECT_TRUE(device->Finished(batch));
  EXPECT_TRUE(device->Lost());  // still lost to Direct3D
  vkDestroyEvent(device->Device(), event, nullptr);
}

}  // namespace
