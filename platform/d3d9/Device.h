// Direct3D 9 devices over a Vulkan logical device.
#pragma once

#include <memory>

#include "platform/d3d9/VulkanInstance.h"
#include "platform/d3d9/d3d9.h"

namespace qmv::platform::d3d9 {

// The device of CreateDevice(Ex): checks the presentation parameters, fills
// in what they leave to the device (size, format, count), and makes the back
// buffer. `parent` is held by the device. `ex`: a device of Direct3DCreate9Ex,
// which goes on through display changes (S_PRESENT_MODE_CHANGED) where a
// Direct3DCreate9 device is lost until it is reset. A full-screen device
// puts its display mode (`fullscreenMode` of CreateDeviceEx, otherwise the
// parameters') on the adapter's monitor until it is windowed or released.
HRESULT CreateDevice(IDirect3D9Ex* parent, std::shared_ptr<CVulkanInstance> vulkan, bool ex, UINT adapter,
                     HWND focusWindow, DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters,
                     const D3DDISPLAYMODEEX* fullscreenMode, IDirect3DDevice9Ex** device);

// What the driver's report of a lost Vulkan device does to a device of
// ours: it is removed and cannot be reset.
// False for a device that is not ours.
bool ReportDeviceLoss(IDirect3DDevice9* device);

}  // namespace qmv::platform::d3d9
