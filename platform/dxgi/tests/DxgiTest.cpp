// DXGI adapters: one per display device, then the software adapter; this
// machine's against lspci.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/devices/tests/VirtualDevices.h"
#include "platform/dxgi/dxgi.h"

using namespace qmv::platform::devices::testing;

namespace {

// Copies each description out and releases its adapter at once, so the returned vector holds no
// COM references and outlives the factory.
std::vector<DXGI_ADAPTER_DESC1> Adapters() {
  std::vector<DXGI_ADAPTER_DESC1> adapters;
  IDXGIFactory1* factory = nullptr;
  EXPECT_EQ(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory)), S_OK);
  // EXPECT_EQ records a failure but does not return, so a missing factory has to be caught here
  // before it is dereferenced.
  if (!factory) return adapters;
  for (UINT i = 0;; ++i) {
    IDXGIAdapter1* adapter = nullptr;
    const HRESULT hr = factory->EnumAdapters1(i, &adapter);
    if (hr == DXGI_ERROR_NOT_FOUND) {
      EXPECT_EQ(adapter, nullptr);
      break;
    }
    EXPECT_EQ(hr, S_OK);
    DXGI_ADAPTER_DESC1 desc{};
    EXPECT_EQ(adapter->GetDesc1(&desc), S_OK);
    adapters.push_back(desc);
    adapter->Release();
  }
  factory->Release();
  return adapters;
}

TEST(DxgiTest, OneAdapterPerDisplayDeviceThenSoftware) {
  MachineTree tree;
  AddStandardDevices(tree);
  // Class 0x038000 has base class 03 but not the VGA subclass 00, so this device is listed only if
  // the match is on the top byte alone.
  AddPci(tree, "0000:02:00.0", 0x1002, 0x73bf, 0x1da2, 0xe437, 0xc1, 0x038000);
  const auto adapters = Adapters();
  // Fatal on purpose: the checks below index three entries.
  ASSERT_EQ(adapters.size(), 3u);
  struct Expected {
    UINT vendor, device, subsys, revision, flags;
  };
  const Expected expected[] = {
      {0x10de, 0x2504, 0x87f41043, 0xa1, 0},
      {0x1002, 0x73bf, 0xe4371da2, 0xc1, 0},
      {0x1414, 0x008c, 0, 0, DXGI_ADAPTER_FLAG_SOFTWARE},
  };
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(adapters[i].VendorId, expected[i].vendor) << i;
    EXPECT_EQ(adapters[i].DeviceId, expected[i].device) << i;
    EXPECT_EQ(adapters[i].SubSysId, expected[i].subsys) << i;
    EXPECT_EQ(adapters[i].Revision, expected[i].revision) << i;
    EXPECT_EQ(adapters[i].Flags, expected[i].flags) << i;
  }
  EXPECT_EQ(std::wstring(adapters[2].Description), L"Microsoft Basic Render Driver");
  // The two hardware adapters must be distinguishable by identifier, not just by vendor and
  // device.
  EXPECT_NE(adapters[0].AdapterLuid.LowPart, adapters[1].AdapterLuid.LowPart);
}

TEST(DxgiTest, ThisMachineListsLspciDisplayDevices) {
  FILE* p = popen("lspci -n 2>/dev/null", "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::pair<unsigned, unsigned>> display;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    char slot[32];
    unsigned cls = 0, vendor = 0, device = 0;
    // A line such as "01:00.0 0300: 10de:2504" fills all four fields, and 0x0300 >> 8 is 0x03, a
    // display device. The width 31 leaves room in slot for the terminator.
    if (std::sscanf(line, "%31s %x: %x:%x", slot, &cls, &vendor, &device) == 4 && (cls >> 8) == 0x03)
      display.emplace_back(vendor, device);
  }
  // The shell's exit status is nonzero when lspci cannot be run, which skips the test instead of
  // failing it.
  if (pclose(p) != 0) GTEST_SKIP() << "no lspci";
  const auto adapters = Adapters();
  // The extra one is the software adapter, checked last; the hardware ones must come in lspci's
  // order.
  ASSERT_EQ(adapters.size(), display.size() + 1);
  for (size_t i = 0; i < display.size(); ++i) {
    EXPECT_EQ(adapters[i].VendorId, display[i].first);
    EXPECT_EQ(adapters[i].DeviceId, display[i].second);
  }
  EXPECT_EQ(adapters.back().Flags, static_cast<UINT>(DXGI_ADAPTER_FLAG_SOFTWARE));
}

}  // namespace
