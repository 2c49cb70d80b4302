/*
 * Gathers adapter data, feature level and decoder bits in one pass. ProbeGpuDecoderCaps creates a
 * Direct3D 11 device, walks from it to its DXGI factory and describes the first two adapters; when
 * that yields none, TakeD3D9Adapters picks them from Direct3D 9Ex. A step that fails leaves its
 * fields at zero, and smart pointers release the COM objects on return.
 */
#include "dialogs/GpuDecoderCaps.h"

#include "platform/com/atlbase.h"
#include "platform/d3d11/d3d11.h"
#include "platform/d3d9/d3d9.h"
#include "platform/dxgi/dxgi.h"
#include "platform/modules/osversion.h"

namespace {

constexpr uint32_t kSoftwareVendor = 0x1414;

struct ProfileBit {
  GUID id;
  uint32_t bits;
};
// Both H.264 rows carry the combined value 0x2 | 0x4, so either one sets both bits. The rows with
// bare numbers have no name in the enum.
constexpr ProfileBit kProfileBits[] = {
    {{0x1b81be68, 0xa0c7, 0x11d3, {0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5}}, kGpuDecodeH264},
    {{0x1b81be69, 0xa0c7, 0x11d3, {0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5}}, kGpuDecodeH264},
    {{0x463707f8, 0xa1d0, 0x4585, {0x87, 0x6d, 0x83, 0xaa, 0x6d, 0x60, 0xb8, 0x9e}}, kGpuDecodeVp9Profile0},
    {{0xa4c749ef, 0x6ecf, 0x48aa, {0x84, 0x48, 0x50, 0xa7, 0xa1, 0x16, 0x5f, 0xf7}}, kGpuDecodeVp9Profile2},
    {{0x5b11d51b, 0x2f4c, 0x4452, {0xbc, 0xc3, 0x09, 0xf2, 0xa1, 0x16, 0x0c, 0xc0}}, kGpuDecodeHevcMain},
    {{0x107af0e0, 0xef1a, 0x4d19, {0xab, 0xa8, 0x67, 0xa1, 0x63, 0x07, 0x3d, 0x13}}, 0x40},
    {{0x1a72925f, 0x0c2c, 0x4f15, {0x96, 0xfb, 0xb1, 0x7d, 0x14, 0x73, 0x60, 0x3f}}, 0x80},
    {{0xa4fbdbb0, 0xa113, 0x482b, {0xa2, 0x32, 0x63, 0x5c, 0xc0, 0x69, 0x7f, 0x6d}}, 0x100},
    {{0xb8be4ccb, 0xcf53, 0x46ba, {0x8d, 0x59, 0xd6, 0xb8, 0xa6, 0xda, 0x5d, 0x2a}}, kGpuDecodeAv1Profile0},
    {{0x6936ff0f, 0x45b1, 0x4163, {0x9c, 0xc1, 0x64, 0x6e, 0xf6, 0x94, 0x61, 0x08}}, kGpuDecodeAv1Profile1},
    {{0x0c5f2aa1, 0xe541, 0x4089, {0xbb, 0x7b, 0x98, 0x11, 0x0a, 0x19, 0xd7, 0xc8}}, kGpuDecodeAv1Profile2},
};

// Windows 8.0 or later by major, minor and build, each at least: 8.1 and 8
// report 6.3 and 6.2 and are not.
bool AtLeastWindows8() {
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof version;
  // Minor and build stay 0, so the major number decides: 10.0 passes, 6.3 does not.
  version.dwMajorVersion = 8;
  ULONGLONG mask = 0;
  VER_SET_CONDITION(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  VER_SET_CONDITION(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  VER_SET_CONDITION(mask, VER_BUILDNUMBER, VER_GREATER_EQUAL);
  return ::VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_BUILDNUMBER, mask) != FALSE;
}

// The decoder profiles of the device's video interface. The layer's
// Direct3D 11 devices have no video interface (nor level 11_1, which the
// probe asks for first), so they list none.
std::vector<GUID> DeviceDecoderProfiles(ID3D11Device*) { return {}; }

}  // namespace

// Unknown profiles add nothing and repeated ones change nothing; an empty list gives 0.
uint32_t DecoderProfileBits(const std::vector<GUID>& profiles) {
  uint32_t bits = 0;
  for (const GUID& profile : profiles)
    for (const ProfileBit& known : kProfileBits)
      if (profile == known.id) bits |= known.bits;
  return bits;
}

// False means there is no such adapter or it gave no description, and info is then untouched. The
// driver version is optional: when the query for it fails, the field keeps its value and the
// result is still true.
bool DescribeDxgiAdapter(IDXGIFactory1* factory, UINT index, GpuAdapterInfo& info) {
  if (!factory) return false;
  ATL::CComPtr<IDXGIAdapter1> adapter;
  if (FAILED(factory->EnumAdapters1(index, &adapter)) || !adapter) return false;
  DXGI_ADAPTER_DESC1 desc{};
  if (FAILED(adapter->GetDesc1(&desc))) return false;
  info.vendorId = desc.VendorId;
  info.deviceId = desc.DeviceId;
  info.description = desc.Description;
  LARGE_INTEGER version{};
  if (SUCCEEDED(adapter->CheckInterfaceSupport(__uuidof(IDXGIDevice), &version)))
    info.driverVersion = static_cast<uint64_t>(version.QuadPart);
  return true;
}

bool DescribeD3D9Adapter(IDirect3D9Ex* d3d, UINT index, GpuAdapterInfo& info) {
  D3DADAPTER_IDENTIFIER9 identifier{};
  if (!d3d || FAILED(d3d->GetAdapterIdentifier(index, 0, &identifier))) return false;
  info.vendorId = identifier.VendorId;
  info.deviceId = identifier.DeviceId;
  info.description = CString(CStringA(identifier.Description));
  info.driverVersion = static_cast<uint64_t>(identifier.DriverVersion.QuadPart);
  return true;
}

// Example with device ids A, A, B: adapter 1 repeats the first, so adapter 2 becomes the second
// entry. With A, A, A only one is taken. Adapters after the third are not looked at, and a failed
// description ends the search.
void TakeD3D9Adapters(UINT count, const std::function<bool(UINT, GpuAdapterInfo&)>& describe, GpuDecoderCaps& caps) {
  if (count < 1 || !describe(0, caps.adapters[0])) return;
  caps.adapterCount = 1;
  if (count < 2) return;
  // Described into a local, so a rejected adapter leaves no traces in caps.
  GpuAdapterInfo second;
  if (!describe(1, second)) return;
  if (second.deviceId == caps.adapters[0].deviceId) {
    if (count < 3) return;
    second = GpuAdapterInfo{};
    if (!describe(2, second) || second.deviceId == caps.adapters[0].deviceId) return;
  }
  caps.adapters[1] = second;
  caps.adapterCount = 2;
}

GpuDecoderCaps ProbeGpuDecoderCaps(bool probeDecoders) {
  GpuDecoderCaps caps;
  ATL::CComPtr<ID3D11Device> device;
  D3D_FEATURE_LEVEL level{};
  // Asked for by name because the runtime's default list, used by the second attempt, does not
  // include level 11_1.
  const D3D_FEATURE_LEVEL wanted = D3D_FEATURE_LEVEL_11_1;
  HRESULT made = E_FAIL;
  if (AtLeastWindows8())
    made = ::D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &wanted, 1, D3D11_SDK_VERSION, &device,
                               &level, nullptr);
  if (FAILED(made)) {
    device.Release();
    made = ::D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                               &level, nullptr);
  }
  if (SUCCEEDED(made) && device) {
    ATL::CComQIPtr<IDXGIDevice> dxgi(device);
    ATL::CComPtr<IDXGIAdapter> adapter;
    ATL::CComPtr<IDXGIFactory1> factory;
    if (dxgi && SUCCEEDED(dxgi->GetAdapter(&adapter)) && adapter &&
        SUCCEEDED(adapter->GetParent(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory))) && factory &&
        DescribeDxgiAdapter(factory, 0, caps.adapters[0])) {
      // Set only once the whole chain from device to first adapter has worked; otherwise the count
      // stays 0 and Direct3D 9Ex gets its turn.
      caps.adapterCount = 1;
      caps.featureLevel = level;
      // No comparison of device ids here: DXGI lists cards, while Direct3D 9 lists a card once per
      // output.
      if (DescribeDxgiAdapter(factory, 1, caps.adapters[1])) caps.adapterCount = 2;
    }
    const GpuAdapterInfo& first = caps.adapters[0];
    // If the DXGI chain failed, level and ids are still 0 and this test fails too.
    if (probeDecoders && caps.featureLevel >= D3D_FEATURE_LEVEL_11_1 && first.vendorId && first.deviceId &&
        first.vendorId != kSoftwareVendor)
      caps.decoderProfiles = DecoderProfileBits(DeviceDecoderProfiles(device));
  }
  // Adapters found this way come with feature level 0 and no decoder bits.
  if (caps.adapterCount == 0) {
    ATL::CComPtr<IDirect3D9Ex> d3d;
    if (SUCCEEDED(::Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d)) && d3d)
      TakeD3D9Adapters(
          d3d->GetAdapterCount(),
          [&](UINT index, GpuAdapterInfo& info) { return DescribeD3D9Adapter(d3d, index, info); }, caps);
  }
  return caps;
}
