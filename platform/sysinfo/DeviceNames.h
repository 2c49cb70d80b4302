// Names of PCI and USB devices from the pci.ids and usb.ids databases, as
// lspci and lsusb print them. The databases are read once, from
// /usr/share/misc (QMV_PCI_IDS and QMV_USB_IDS name other files). Each
// lookup is empty when the database has no name.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <unordered_map>

namespace qmv::platform::machine {

std::string PciVendorName(uint16_t vendor);
std::string PciDeviceName(uint16_t vendor, uint16_t device);
// The subsystem's own name; a subsystem that is the device itself (same
// vendor and device) has the device's name, as lspci shows it.
std::string PciSubsystemName(uint16_t vendor, uint16_t device, uint16_t subVendor, uint16_t subDevice);
std::string UsbVendorName(uint16_t vendor);
std::string UsbProductName(uint16_t vendor, uint16_t product);

// One database read from text in the pci.ids layout, or the usb.ids layout
// (whose third level, interfaces, is not kept): what the lookups above read
// once from their files, for a caller that has the text itself.
class DeviceNameDatabase {
 public:
  DeviceNameDatabase(std::istream& text, bool pci);
  std::string VendorName(uint16_t vendor) const;
  std::string DeviceName(uint16_t vendor, uint16_t device) const;
  // Only the subsystem's own entry; empty when there is none.
  std::string SubsystemName(uint16_t vendor, uint16_t device, uint16_t subVendor, uint16_t subDevice) const;

 private:
  // Devices are keyed vendor << 16 | device, subsystems
  // vendor << 48 | device << 32 | subvendor << 16 | subdevice.
  std::unordered_map<uint64_t, std::string> m_vendors, m_devices, m_subsystems;
};

}  // namespace qmv::platform::machine
