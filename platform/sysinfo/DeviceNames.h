// Names of PCI and USB devices from the pci.ids and usb.ids databases, as
// lspci and lsusb print them. The databases are read once, from
// /usr/share/misc (QMV_PCI_IDS and QMV_USB_IDS name other files). Each
// lookup is empty when the database has no name.
#pragma once

#include <cstdint>
#include <string>

namespace qmv::platform::machine {

std::string PciVendorName(uint16_t vendor);
std::string PciDeviceName(uint16_t vendor, uint16_t device);
// The subsystem's own name; a subsystem that is the device itself (same
// vendor and device) has the device's name, as lspci shows it.
std::string PciSubsystemName(uint16_t vendor, uint16_t device, uint16_t subVendor, uint16_t subDevice);
std::string UsbVendorName(uint16_t vendor);
std::string UsbProductName(uint16_t vendor, uint16_t product);

}  // namespace qmv::platform::machine
