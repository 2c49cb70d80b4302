/*
 * Parses the indented text of pci.ids and usb.ids into hash tables and answers name lookups from
 * them. The constructor goes through the lines once, carrying the current vendor and device down
 * to the deeper lines that depend on them. The free functions share two databases, each loaded by
 * the first lookup that needs it, so the environment variables must be set before then.
 */
#include "platform/sysinfo/DeviceNames.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <unordered_map>

namespace qmv::platform::machine {
namespace {

// Vendor 0x1234 and device 0x0001 give 0x12340001. Widening before the shift keeps ids from 0x8000
// up from overflowing a signed int.
uint64_t Pair(uint16_t a, uint16_t b) { return (static_cast<uint64_t>(a) << 16) | b; }

uint64_t Quad(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  return (static_cast<uint64_t>(a) << 48) | (static_cast<uint64_t>(b) << 32) | (static_cast<uint64_t>(c) << 16) | d;
}

// Reads exactly four hex digits of either case starting at `at`. Text that ends too early gives
// false, and *value is written only on success.
bool Hex(const std::string& text, size_t at, uint16_t* value) {
  if (at + 4 > text.size()) return false;
  unsigned v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v |= static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
  }
  *value = static_cast<uint16_t>(v);
  return true;
}

std::string NameAfter(const std::string& line, size_t at) {
  const auto start = line.find_first_not_of(" \t", at);
  return start == std::string::npos ? std::string() : line.substr(start);
}

DeviceNameDatabase Load(const char* variable, const char* fallback, bool pci) {
  const char* path = std::getenv(variable);
  // An empty variable counts as unset. A file that cannot be opened fails the first getline, which
  // leaves a database without names.
  std::ifstream in(path && *path ? path : fallback);
  return DeviceNameDatabase(in, pci);
}

const DeviceNameDatabase& Pci() {
  static const DeviceNameDatabase db = Load("QMV_PCI_IDS", "/usr/share/misc/pci.ids", true);
  return db;
}

const DeviceNameDatabase& Usb() {
  static const DeviceNameDatabase db = Load("QMV_USB_IDS", "/usr/share/misc/usb.ids", false);
  return db;
}

std::string Find(const std::unordered_map<uint64_t, std::string>& table, uint64_t key) {
  const auto it = table.find(key);
  return it == table.end() ? std::string() : it->second;
}

}  // namespace

// Vendors at the left margin, devices one tab in, subsystems two tabs in
// ("svvv sddd  name" for PCI; USB's third level is interfaces, not read).
// The device list ends where the other tables (classes, ...) begin.
DeviceNameDatabase::DeviceNameDatabase(std::istream& in, bool pci) {
  std::string line;
  uint16_t vendor = 0, device = 0;
  bool inVendor = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    uint16_t a = 0, b = 0;
    if (line[0] != '\t') {
      // The character after the four digits must be a blank, so "12345 ..." is no vendor. Clearing
      // inVendor also makes the indented lines below it be skipped.
      inVendor = Hex(line, 0, &a) && line.size() > 4 && (line[4] == ' ' || line[4] == '\t');
      if (!inVendor) {
        if (line.size() > 1 && line[1] == ' ') break;  // "C 00  ..." and the like: the device list is over
        continue;
      }
      vendor = a;
      m_vendors[vendor] = NameAfter(line, 4);
    } else if (inVendor && line.size() > 1 && line[1] != '\t') {
      if (!Hex(line, 1, &a)) continue;
      device = a;
      m_devices[Pair(vendor, device)] = NameAfter(line, 5);
    } else if (inVendor && pci && line.size() > 2 && Hex(line, 2, &a) && Hex(line, 7, &b)) {
      // In "\t\tabcd 0002  Name" the ids start at 2 and 7, with the separator at 6, and the name
      // is looked for from 11.
      m_subsystems[Quad(vendor, device, a, b)] = NameAfter(line, 11);
    }
  }
}

std::string DeviceNameDatabase::VendorName(uint16_t vendor) const { return Find(m_vendors, vendor); }

std::string DeviceNameDatabase::DeviceName(uint16_t vendor, uint16_t device) const {
  return Find(m_devices, Pair(vendor, device));
}

std::string DeviceNameDatabase::SubsystemName(uint16_t vendor, uint16_t device, uint16_t subVendor,
                                              uint16_t subDevice) const {
  return Find(m_subsystems, Quad(vendor, device, subVendor, subDevice));
}

std::string PciVendorName(uint16_t vendor) { return Pci().VendorName(vendor); }

std::string PciDeviceName(uint16_t vendor, uint16_t device) { return Pci().DeviceName(vendor, device); }

std::string PciSubsystemName(uint16_t vendor, uint16_t device, uint16_t subVendor, uint16_t subDevice) {
  std::string name = Pci().SubsystemName(vendor, device, subVendor, subDevice);
  // The device's name is only a fallback: an entry listed for the subsystem itself wins.
  if (name.empty() && subVendor == vendor && subDevice == device) name = PciDeviceName(vendor, device);
  return name;
}

std::string UsbVendorName(uint16_t vendor) { return Usb().VendorName(vendor); }

std::string UsbProductName(uint16_t vendor, uint16_t product) { return Usb().DeviceName(vendor, product); }

}  // namespace qmv::platform::machine
