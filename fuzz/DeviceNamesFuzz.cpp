// The pci.ids device-name database (vendors, devices, subsystems), read from
// the input as the file would be, then asked for the names of ids the input's
// first bytes give.
#include <cstdint>
#include <sstream>
#include <string>

#include "platform/sysinfo/DeviceNames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
  const qmv::platform::machine::DeviceNameDatabase db(text, true);
  std::uint16_t ids[4] = {};
  for (std::size_t i = 0; i < 8 && i < size; ++i) ids[i / 2] = static_cast<std::uint16_t>(ids[i / 2] << 8 | data[i]);
  db.VendorName(ids[0]);
  db.DeviceName(ids[0], ids[1]);
  db.SubsystemName(ids[0], ids[1], ids[2], ids[3]);
  return 0;
}
