// The graphics probe: the decoder profiles a device lists become their bits
// (H.264's two profiles the same two bits), the first two adapters are the
// ones DXGI lists with the feature level of the device made, no decoder
// profile is read below level 11_1, and Direct3D 9's second output of the
// same card is no second adapter.
#include <gtest/gtest.h>

#include <map>

#include "dialogs/GpuDecoderCaps.h"
#include "platform/com/atlbase.h"
#include "platform/d3d11/d3d11.h"
#include "platform/dxgi/dxgi.h"

namespace {

constexpr GUID kH264 = {0x1b81be68, 0xa0c7, 0x11d3, {0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5}};
constexpr GUID kH264FilmGrain = {0x1b81be69, 0xa0c7, 0x11d3, {0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5}};
constexpr GUID kHevc = {0x5b11d51b, 0x2f4c, 0x4452, {0xbc, 0xc3, 0x09, 0xf2, 0xa1, 0x16, 0x0c, 0xc0}};
constexpr GUID kAv1Profile2 = {0x0c5f2aa1, 0xe541, 0x4089, {0xbb, 0x7b, 0x98, 0x11, 0x0a, 0x19, 0xd7, 0xc8}};
constexpr GUID kUnknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(GpuDecoderCaps, ListedProfilesBecomeTheirBits) {
  const struct {
    std::vector<GUID> listed;
    uint32_t bits;
  } cases[] = {
      {{}, 0},
      {{kH264}, 0x6},
      {{kH264, kH264FilmGrain}, 0x6},
      {{kHevc, kUnknown}, 0x20},
      {{kAv1Profile2, kH264FilmGrain}, 0x806},
  };
  for (const auto& c : cases) EXPECT_EQ(DecoderProfileBits(c.listed), c.bits) << c.listed.size();
  EXPECT_GE(DecoderProfileBits({kAv1Profile2}), 0x200u);
}

TEST(GpuDecoderCaps, TheAdaptersAreTheOnesDxgiListsWithTheDevicesLevel) {
  ATL::CComPtr<IDXGIFactory1> factory;
  ASSERT_EQ(::CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory)), S_OK);
  std::vector<DXGI_ADAPTER_DESC1> listed;
  for (UINT i = 0; i < 2; ++i) {
    ATL::CComPtr<IDXGIAdapter1> adapter;
    if (FAILED(factory->EnumAdapters1(i, &adapter))) break;
    DXGI_ADAPTER_DESC1 desc{};
    ASSERT_EQ(adapter->GetDesc1(&desc), S_OK);
    listed.push_back(desc);
  }
  D3D_FEATURE_LEVEL level{};
  ATL::CComPtr<ID3D11Device> device;
  const bool made = SUCCEEDED(::D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                                  D3D11_SDK_VERSION, &device, &level, nullptr));
  const GpuDecoderCaps caps = ProbeGpuDecoderCaps(true);
  if (made) {
    ASSERT_EQ(caps.adapterCount, static_cast<int32_t>(listed.size()));
    EXPECT_EQ(caps.featureLevel, level);
    for (size_t i = 0; i < listed.size(); ++i) {
      EXPECT_EQ(caps.adapters[i].vendorId, listed[i].VendorId) << i;
      EXPECT_EQ(caps.adapters[i].deviceId, listed[i].DeviceId) << i;
      EXPECT_EQ(std::wstring(caps.adapters[i].description.GetString()), std::wstring(listed[i].Description)) << i;
    }
  } else {
    // Without a Direct3D 11 device the adapters come from Direct3D 9 and the level stays 0.
    EXPECT_EQ(caps.featureLevel, 0);
  }
  // This layer's devices stop at level 11_0: no decoder profiles are read.
  EXPECT_LT(caps.featureLevel, D3D_FEATURE_LEVEL_11_1);
  EXPECT_EQ(caps.decoderProfiles, 0u);
  // Without asking for them they are never read.
  EXPECT_EQ(ProbeGpuDecoderCaps(false).decoderProfiles, 0u);
}

TEST(GpuDecoderCaps, ASecondOutputOfTheSameCardIsNoSecondAdapter) {
  const struct {
    std::vector<uint32_t> devices;  // the Direct3D 9 adapters' device ids
    int count;
    uint32_t second;
  } cases[] = {
      {{}, 0, 0},
      {{0x10}, 1, 0},
      {{0x10, 0x10}, 1, 0},
      {{0x10, 0x20}, 2, 0x20},
      {{0x10, 0x10, 0x30}, 2, 0x30},
      {{0x10, 0x10, 0x10}, 1, 0},
  };
  for (const auto& c : cases) {
    GpuDecoderCaps caps;
    int asked = 0;
    TakeD3D9Adapters(
        static_cast<UINT>(c.devices.size()),
        [&](UINT index, GpuAdapterInfo& info) {
          ++asked;
          if (index >= c.devices.size()) return false;
          info.vendorId = 0x8086;
          info.deviceId = c.devices[index];
          return true;
        },
        caps);
    EXPECT_EQ(caps.adapterCount, c.count) << c.devices.size();
    EXPECT_EQ(caps.adapters[1].deviceId, c.second) << c.devices.size();
    EXPECT_LE(asked, 3);
  }
}

}  // namespace
