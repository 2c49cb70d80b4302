// The Direct3D object over Vulkan: one adapter per monitor with its modes,
// formats and caps as a shader model 3 device reports them, and no
// Direct3D at all where Vulkan offers no device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/d3d9/VulkanInstance.h"
#include "platform/d3d9/d3d9.h"
#include "platform/modules/libloaderapi.h"
#include "platform/user/Monitors.h"

using namespace qmv::platform;
using qmv::platform::d3d9::ChooseVulkanDevice;
using qmv::platform::d3d9::VulkanDeviceInfo;

namespace {

// Queries the Direct3D object without creating a device on it: adapters, modes, caps, formats,
// failed creation, the choice of a Vulkan device and the lookup by module name. The monitor tests
// install two known monitors first and then create the object, so their expected counts and
// indices follow from that list and not from the machine. The reference returned here belongs to
// the test, which releases it; a failed creation is recorded but still returns, so callers assert
// on null before going on. The creation test also steers the choice of device through an
// environment variable, which is process-wide and is unset at its end.
IDirect3D9Ex* Create() {
  IDirect3D9Ex* d3d = nullptr;
  EXPECT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d), D3D_OK);
  return d3d;
}

// The second monitor starts where the first ends, at x = 1920, and reaches 4480. It sets a current
// mode but no list of modes, so the mode counts in the tests are asked of adapter 0.
void TwoMonitors() {
  user::MonitorDesc first;
  first.rect = {0, 0, 1920, 1080};
  first.work = first.rect;
  first.mode = {1920, 1080, 60, 32};
  // Two 32-bit modes and one 16-bit mode, in this order: the tests count them by depth and look
  // them up by position, so a mode added or moved here changes their numbers.
  first.modes = {{1920, 1080, 60, 32}, {1280, 720, 60, 32}, {800, 600, 75, 16}};
  first.primary = true;
  user::MonitorDesc second;
  second.rect = {1920, 0, 1920 + 2560, 1440};
  second.work = second.rect;
  second.mode = {2560, 1440, 144, 32};
  user::SetMonitors({first, second});
}

TEST(Direct3D9Test, EachMonitorIsAnAdapterOfTheVulkanDevice) {
  TwoMonitors();
  IDirect3D9Ex* d3d = Create();
  ASSERT_NE(d3d, nullptr);
  EXPECT_EQ(d3d->GetAdapterCount(), 2u);
  // Opened apart from the object under test, so the expected name and vendor come from the device
  // of the machine running the test instead of being written down.
  std::shared_ptr<d3d9::CVulkanInstance> vulkan = d3d9::CVulkanInstance::Open();
  ASSERT_NE(vulkan, nullptr);
  for (UINT adapter = 0; adapter < 2; ++adapter) {
    D3DADAPTER_IDENTIFIER9 id{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(adapter, 0, &id), D3D_OK);
    EXPECT_EQ(std::string(id.Description), vulkan->Info().name);
    EXPECT_EQ(id.VendorId, vulkan->Info().vendorId);
    // Display names count from one while adapters count from zero: adapter 0 is DISPLAY1.
    EXPECT_EQ(std::string(id.DeviceName), "\\\\.\\DISPLAY" + std::to_string(adapter + 1));
    EXPECT_NE(id.Driver[0], '\0');
    EXPECT_EQ(d3d->GetAdapterMonitor(adapter), user::MonitorHandle(adapter));
    LUID luid{};
    EXPECT_EQ(d3d->GetAdapterLUID(adapter, &luid), D3D_OK);
    EXPECT_NE(luid.LowPart, 0u);
  }
  // With two monitors, 2 is the first adapter index out of range. Calls that give a result code
  // refuse it with an error; the monitor query has no code to give and returns null.
  D3DADAPTER_IDENTIFIER9 id{};
  EXPECT_EQ(d3d->GetAdapterIdentifier(2, 0, &id), D3DERR_INVALIDCALL);
  EXPECT_EQ(d3d->GetAdapterIdentifier(0, 0, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(d3d->GetAdapterMonitor(2), nullptr);
  // A count of zero shows that none of the queries above left a reference behind.
  EXPECT_EQ(d3d->Release(), 0u);
}

TEST(Direct3D9Test, ModesAreTheMonitorsModesByFormat) {
  TwoMonitors();
  IDirect3D9Ex* d3d = Create();
  ASSERT_NE(d3d, nullptr);
  // The 32-bit modes are listed under X8R8G8B8 and the 16-bit one under R5G6B5. A format with
  // alpha is no display format, so it counts zero, and so does an adapter that doesn't exist: a
  // count has no room for an error code.
  EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 2u);
  EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 1u);
  EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_A8R8G8B8), 0u);
  EXPECT_EQ(d3d->GetAdapterModeCount(5, D3DFMT_X8R8G8B8), 0u);
  D3DDISPLAYMODE mode{};
  // The index runs within the modes of the format asked for. Index 1 here is 1280x720, and index 0
  // of R5G6B5 below is the 75 Hz mode, though that stands third in the monitor's own list.
  ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 1, &mode), D3D_OK);
  EXPECT_EQ(mode.Width, 1280u);
  EXPECT_EQ(mode.Height, 720u);
  EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
  ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_R5G6B5, 0, &mode), D3D_OK);
  EXPECT_EQ(mode.RefreshRate, 75u);
  // Two kinds of refusal: an index past the end of a format that has modes is an invalid call,
  // while a format without modes is not available.
  EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 2, &mode), D3DERR_INVALIDCALL);
  EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_A8R8G8B8, 0, &mode), D3DERR_NOTAVAILABLE);
  // Adapter 1 has no mode list, so this answer has to come from the monitor's current mode.
  ASSERT_EQ(d3d->GetAdapterDisplayMode(1, &mode), D3D_OK);
  EXPECT_EQ(mode.Width, 2560u);
  EXPECT_EQ(mode.RefreshRate, 144u);

  D3DDISPLAYMODEEX ex{};
  EXPECT_EQ(d3d->GetAdapterDisplayModeEx(0, &ex, nullptr), D3DERR_INVALIDCALL);  // Size not set
  // The caller states the structure's size before the call; the value stays in place for
  // EnumAdapterModesEx further down, which fills the same structure.
  ex.Size = sizeof ex;
  D3DDISPLAYROTATION rotation{};
  ASSERT_EQ(d3d->GetAdapterDisplayModeEx(0, &ex, &rotation), D3D_OK);
  EXPECT_EQ(ex.Width, 1920u);
  EXPECT_EQ(ex.ScanLineOrdering, D3DSCANLINEORDERING_PROGRESSIVE);
  EXPECT_EQ(rotation, D3DDISPLAYROTATION_IDENTITY);
  // The filter selects by format and scan order together. Progressive keeps both 32-bit modes;
  // changing the order alone to interlaced leaves none.
  D3DDISPLAYMODEFILTER filter{sizeof filter, D3DFMT_X8R8G8B8, D3DSCANLINEORDERING_PROGRESSIVE};
  EXPECT_EQ(d3d->GetAdapterModeCountEx(0, &filter), 2u);
  ASSERT_EQ(d3d->EnumAdapterModesEx(0, &filter, 0, &ex), D3D_OK);
  EXPECT_EQ(ex.Width, 1920u);
  filter.ScanLineOrdering = D3DSCANLINEORDERING_INTERLACED;
  EXPECT_EQ(d3d->GetAdapterModeCountEx(0, &filter), 0u);
  d3d->Release();
}

TEST(Direct3D9Test, CapsAreThoseOfAShaderModelThreeDevice) {
  IDirect3D9Ex* d3d = Create();
  ASSERT_NE(d3d, nullptr);
  D3DCAPS9 caps{};
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_HAL);
  EXPECT_EQ(D3DSHADER_VERSION_MAJOR(caps.PixelShaderVersion), 3u);
  // The high word of a version tells the kind of shader, 0xFFFF for pixel and 0xFFFE for vertex,
  // and the low word holds the version, so pixel shader 3.0 reads 0xFFFF0300.
  EXPECT_EQ(caps.PixelShaderVersion >> 16, 0xFFFFu);
  EXPECT_EQ(caps.VertexShaderVersion >> 16, 0xFFFEu);
  EXPECT_GE(caps.PS20Caps.NumInstructionSlots, 512);
  EXPECT_NE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0u);
  EXPECT_NE(caps.Caps & D3DCAPS_READ_SCANLINE, 0u);
  // Compared with the whole mask, because a test for non-zero would pass with just one of the two
  // filters reported.
  EXPECT_EQ(caps.StretchRectFilterCaps & (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR),
            static_cast<DWORD>(D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR));
  EXPECT_GE(caps.MaxTextureWidth, 4096u);
  EXPECT_GE(caps.MaxTextureHeight, 4096u);
  // A reference device is a valid question with a negative answer, unlike the bad adapter and the
  // null pointer after it, which are invalid calls.
  EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->GetDeviceCaps(7, D3DDEVTYPE_HAL, &caps), D3DERR_INVALIDCALL);
  EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, nullptr), D3DERR_INVALIDCALL);
  d3d->Release();
}

TEST(Direct3D9Test, FormatsAreCheckedAgainstTheDevice) {
  IDirect3D9Ex* d3d = Create();
  ASSERT_NE(d3d, nullptr);
  // The video formats have no named constant here; their value is the four characters packed with
  // the first in the lowest byte, so NV12 is 0x3231564E.
  const D3DFORMAT nv12 = static_cast<D3DFORMAT>(MAKEFOURCC('N', 'V', '1', '2'));
  const D3DFORMAT yv12 = static_cast<D3DFORMAT>(MAKEFOURCC('Y', 'V', '1', '2'));
  const D3DFORMAT p010 = static_cast<D3DFORMAT>(MAKEFOURCC('P', '0', '1', '0'));
  // Holds the arguments of CheckDeviceFormat in call order, after the adapter, with a label that
  // names the row when an expectation fails. The rows pair up to show which argument decides: NV12
  // passes as a surface and fails as a texture, and D16 passes with the depth usage and fails
  // without it.
  struct Case {
    const char* what;
    D3DDEVTYPE type;
    D3DFORMAT adapterFormat;
    DWORD usage;
    D3DRESOURCETYPE resource;
    D3DFORMAT format;
    HRESULT expected;
  } cases[] = {
      {"back buffer", D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_X8R8G8B8,
       D3D_OK},
      {"texture target", D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8,
       D3D_OK},
      {"half float filtered", D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_FILTER,
       D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, D3D_OK},
      {"float target", D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A32B32G32R32F,
       D3D_OK},
      {"ten-bit target", D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A2R10G10B10,
       D3D_OK},
      {"nv12 surface", D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_SURFACE, nv12, D3D_OK},
      {"yv12 surface", D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_SURFACE, yv12, D3D_OK},
      {"p010 surface", D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_SURFACE, p010, D3D_OK},
      {"yuy2 surface", D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_SURFACE, D3DFMT_YUY2, D3D_OK},
      {"nv12 texture", D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, nv12, D3DERR_NOTAVAILABLE},
      {"depth", D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, D3D_OK},
      {"depth without usage", D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_SURFACE, D3DFMT_D16, D3DERR_NOTAVAILABLE},
      {"colour as depth", D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_X8R8G8B8,
       D3DERR_NOTAVAILABLE},
      {"unknown format", D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, static_cast<D3DFORMAT>(0x12345),
       D3DERR_NOTAVAILABLE},
      {"alpha display", D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
      {"reference device", D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
      {"vertex buffer", D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_VERTEXBUFFER, D3DFMT_A8R8G8B8,
       D3DERR_NOTAVAILABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, c.type, c.adapterFormat, c.usage, c.resource, c.format), c.expected);
  }
  // Kept out of the table because its rows all ask adapter 0; a bad adapter is an invalid call
  // rather than an unavailable format.
  EXPECT_EQ(d3d->CheckDeviceFormat(9, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8),
            D3DERR_INVALIDCALL);

  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), D3D_OK);
  // Alpha is accepted in the back buffer while the display format stays without it; the display
  // format itself may not carry alpha, as the fifth call shows.
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, FALSE), D3D_OK);
  // An unknown back buffer format passes when windowed, the TRUE at the end, and is an invalid
  // call in full screen.
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_UNKNOWN, TRUE), D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_UNKNOWN, FALSE), D3DERR_INVALIDCALL);
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, TRUE), D3DERR_NOTAVAILABLE);
  // Conversion goes one way, from video to RGB.
  EXPECT_EQ(d3d->CheckDeviceFormatConversion(0, D3DDEVTYPE_HAL, nv12, D3DFMT_X8R8G8B8), D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceFormatConversion(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, nv12), D3DERR_NOTAVAILABLE);
  // Starts at zero so that the 1 expected below must have been written by the call.
  DWORD levels = 0;
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONE, &levels),
            D3D_OK);
  EXPECT_EQ(levels, 1u);
  EXPECT_EQ(
      d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_4_SAMPLES, &levels),
      D3DERR_NOTAVAILABLE);
  d3d->Release();
}

TEST(Direct3D9Test, WithoutAVulkanDeviceThereIsNoDirect3D) {
  // A pointer that is not null, so the null expected after the refused version shows that the call
  // itself clears the output.
  IDirect3D9Ex* d3d = reinterpret_cast<IDirect3D9Ex*>(1);
  EXPECT_EQ(Direct3DCreate9Ex(31, &d3d), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d, nullptr);
  EXPECT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, nullptr), D3DERR_INVALIDCALL);
  ::setenv("QMV_VULKAN_DEVICE", "no device has this name", 1);
  EXPECT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d, nullptr);
  // This entry point has no result code, so null is how it reports the missing device.
  EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
  ::setenv("QMV_VULKAN_DEVICE", "0", 1);
  // The setting is now an index, and creation succeeds in the same process that just failed, so
  // the setting must be read again at each creation and not remembered.
  IDirect3D9* first = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(first, nullptr);
  first->Release();
  ::unsetenv("QMV_VULKAN_DEVICE");
}

TEST(Direct3D9Test, TheDeviceIsChosenByKindOrSetting) {
  // Builds a device that can draw unless told otherwise; the compute-only entry is the one that
  // passes false.
  auto device = [](const char* name, VkPhysicalDeviceType type, bool graphics = true) {
    VulkanDeviceInfo info;
    info.name = name;
    info.type = type;
    info.graphics = graphics;
    return info;
  };
  // The expected numbers below are positions in this list. The compute-only card stands before the
  // other discrete one so that taking the first discrete device would give 2 instead of 3.
  const std::vector<VulkanDeviceInfo> machine = {
      device("llvmpipe (LLVM 15.0.6, 256 bits)", VK_PHYSICAL_DEVICE_TYPE_CPU),
      device("Intel(R) UHD Graphics 620", VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU),
      device("Compute Only", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, false),
      device("AMD Radeon RX 6600", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU),
  };
  // An empty setting takes the discrete card that has graphics. Digits are an index, not text: "1"
  // gives 1 although the name at index 0 contains a 1, and "9" is out of range. Other text matches
  // part of a name whatever its case, and "compute" finds a device without graphics, so the answer
  // is -1.
  struct Case {
    const char* setting;
    int expected;
  } cases[] = {{"", 3},  {"llvmpipe", 0}, {"LLVMPIPE", 0}, {"intel", 1},  {"1", 1},
               {"3", 3}, {"9", -1},       {"compute", -1}, {"nvidia", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(ChooseVulkanDevice(machine, c.setting), c.expected);
  }
  // A software device is taken when there is nothing better, and an empty list gives -1.
  EXPECT_EQ(ChooseVulkanDevice({machine[0]}, ""), 0);
  EXPECT_EQ(ChooseVulkanDevice({}, ""), -1);
}

TEST(Direct3D9Test, ProgramsFindDirect3DByName) {
  HMODULE module = LoadLibraryW(L"d3d9.dll");
  ASSERT_NE(module, nullptr);
  // Compares addresses, so the lookup by name must give the very functions this program links to.
  // Both sides become void pointers because their function types differ.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, "Direct3DCreate9Ex")),
            reinterpret_cast<void*>(&Direct3DCreate9Ex));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, "Direct3DCreate9")),
            reinterpret_cast<void*>(&Direct3DCreate9));
  FreeLibrary(module);
}

}  // namespace
