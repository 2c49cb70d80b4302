// What the graphics hardware offers: the first two adapters (vendor, device,
// description, driver version), the Direct3D 11 feature level a hardware
// device reaches, and the hardware video-decoder profiles of the first
// adapter. Direct3D 11 with DXGI first, Direct3D 9Ex when it gives no
// adapter. Devices live for the call only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/base/windows_base.h"
#include "platform/text/atlstr.h"

struct IDXGIFactory1;
struct IDirect3D9Ex;

struct GpuAdapterInfo {
  uint32_t vendorId = 0;
  uint32_t deviceId = 0;
  CString description;
  uint64_t driverVersion = 0;  // four 16-bit parts, most significant first
};

struct GpuDecoderCaps {
  GpuAdapterInfo adapters[2];
  int32_t featureLevel = 0;  // D3D_FEATURE_LEVEL_*; 0 without a Direct3D 11 adapter
  int32_t adapterCount = 0;
  uint32_t decoderProfiles = 0;  // the bits below; 0x200 and above: one of the AV1 profiles
};

enum GpuDecoderProfileBits : uint32_t {
  kGpuDecodeH264 = 0x2 | 0x4,
  kGpuDecodeVp9Profile0 = 0x8,
  kGpuDecodeVp9Profile2 = 0x10,
  kGpuDecodeHevcMain = 0x20,
  kGpuDecodeAv1Profile0 = 0x200,
  kGpuDecodeAv1Profile1 = 0x400,
  kGpuDecodeAv1Profile2 = 0x800,
};

// The adapters, the feature level and, with `probeDecoders`, the decoder
// profiles. Nothing is reported as a failure: what could not be learnt stays 0.
GpuDecoderCaps ProbeGpuDecoderCaps(bool probeDecoders);

// The bits of the decoder profiles a device lists.
uint32_t DecoderProfileBits(const std::vector<GUID>& profiles);

bool DescribeDxgiAdapter(IDXGIFactory1* factory, UINT index, GpuAdapterInfo& info);
bool DescribeD3D9Adapter(IDirect3D9Ex* d3d, UINT index, GpuAdapterInfo& info);
// The Direct3D 9 adapters taken: the first, and a second one of another
// device (a card's second output is the same card; a third adapter is
// looked at when there are more than two).
void TakeD3D9Adapters(UINT count, const std::function<bool(UINT, GpuAdapterInfo&)>& describe, GpuDecoderCaps& caps);
