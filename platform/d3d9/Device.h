// Direct3D 9 devices over a Vulkan logical device.
#pragma once

#include <memory>

#include "platform/d3d9/VulkanInstance.h"
#include "platform/d3d9/d3d9.h"

namespace qmv::platform::d3d9 {

// The device of CreateDevice(Ex): checks the presentation parameters, fills
// in what they leave to the device (size, format, count), and makes the back
// buffer. `parent` is held by the device.
HRESULT CreateDevice(IDirect3D9Ex* parent, std::shared_ptr<CVulkanInstance> vulkan, UINT adapter, HWND focusWindow,
                     DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9Ex** device);

}  // namespace qmv::platform::d3d9
