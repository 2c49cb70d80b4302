// Devices of a virtual machine in sysfs' layout: PCI functions with their
// drivers, HD Audio codecs below their controller, USB devices and their
// interfaces.
#pragma once

#include <cstdio>
#include <string>

#include "platform/sysinfo/tests/MachineTree.h"

namespace qmv::platform::devices::testing {

using qmv::platform::machine::testing::MachineTree;

inline std::string Hex(unsigned value, int digits) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%0*x", digits, value);
  return b;
}

// Binds the device folder `device` (below /sys/devices) to `module` of `bus`.
inline void Bind(const MachineTree& tree, const std::string& device, const std::string& bus, const std::string& driver,
                 const std::string& module, const std::string& version = "") {
  const std::string drivers = "/sys/bus/" + bus + "/drivers/" + driver;
  tree.Write(drivers + "/bind", "");
  if (!module.empty()) {
    tree.Write("/sys/module/" + module + "/refcnt", "1\n");
    if (!version.empty()) tree.Write("/sys/module/" + module + "/version", version + "\n");
    tree.Link(drivers + "/module", "../../../../module/" + module);
  }
  // /sys/devices/<a>/<b>/... -> up to /sys, then into the bus folder.
  int depth = 0;
  for (char c : device) depth += c == '/';
  std::string up;
  for (int i = 0; i < depth - 1; ++i) up += "../";
  tree.Link(device + "/driver", up + "bus/" + bus + "/drivers/" + driver);
}

// A PCI function at /sys/devices/pci0000:00/<address>.
inline std::string AddPci(const MachineTree& tree, const std::string& address, unsigned vendor, unsigned device,
                          unsigned subVendor, unsigned subDevice, unsigned revision, unsigned classCode) {
  const std::string path = "/sys/devices/pci0000:00/" + address;
  tree.Write(path + "/vendor", Hex(vendor, 4) + "\n");
  tree.Write(path + "/device", Hex(device, 4) + "\n");
  tree.Write(path + "/subsystem_vendor", Hex(subVendor, 4) + "\n");
  tree.Write(path + "/subsystem_device", Hex(subDevice, 4) + "\n");
  tree.Write(path + "/revision", Hex(revision, 2) + "\n");
  tree.Write(path + "/class", Hex(classCode, 6) + "\n");
  tree.Link("/sys/bus/pci/devices/" + address, "../../../devices/pci0000:00/" + address);
  return path;
}

// An HD Audio codec below the controller at `controller` (a PCI address).
inline std::string AddCodec(const MachineTree& tree, const std::string& controller, const std::string& name,
                            unsigned vendorDevice, unsigned subsystem, unsigned revision, const std::string& vendorName,
                            const std::string& chip) {
  const std::string path = "/sys/devices/pci0000:00/" + controller + "/" + name;
  tree.Write(path + "/vendor_id", Hex(vendorDevice, 8) + "\n");
  tree.Write(path + "/subsystem_id", Hex(subsystem, 8) + "\n");
  tree.Write(path + "/revision_id", Hex(revision, 6) + "\n");
  char alias[64];
  std::snprintf(alias, sizeof alias, "hdaudio:v%08Xr%08Xa01\n", vendorDevice, revision);
  tree.Write(path + "/modalias", alias);
  if (!vendorName.empty()) tree.Write(path + "/vendor_name", vendorName + "\n");
  if (!chip.empty()) tree.Write(path + "/chip_name", chip + "\n");
  tree.Link("/sys/bus/hdaudio/devices/" + name, "../../../devices/pci0000:00/" + controller + "/" + name);
  return path;
}

// A USB device `name` (such as "1-4") below the controller at `controller`,
// with one interface of class `interfaceClass`.
inline std::string AddUsb(const MachineTree& tree, const std::string& controller, const std::string& name,
                          unsigned vendor, unsigned product, unsigned bcd, const std::string& serial,
                          const std::string& productName, unsigned interfaceClass) {
  const std::string path = "/sys/devices/pci0000:00/" + controller + "/usb1/" + name;
  tree.Write(path + "/idVendor", Hex(vendor, 4).substr(2) + "\n");
  tree.Write(path + "/idProduct", Hex(product, 4).substr(2) + "\n");
  tree.Write(path + "/bcdDevice", Hex(bcd, 4).substr(2) + "\n");
  if (!serial.empty()) tree.Write(path + "/serial", serial + "\n");
  if (!productName.empty()) tree.Write(path + "/product", productName + "\n");
  const std::string iface = path + "/" + name + ":1.0";
  tree.Write(iface + "/bInterfaceNumber", "00\n");
  tree.Write(iface + "/bInterfaceClass", Hex(interfaceClass, 2).substr(2) + "\n");
  tree.Link("/sys/bus/usb/devices/" + name, "../../../devices/pci0000:00/" + controller + "/usb1/" + name);
  tree.Link("/sys/bus/usb/devices/" + name + ":1.0",
            "../../../devices/pci0000:00/" + controller + "/usb1/" + name + "/" + name + ":1.0");
  return iface;
}

// The machine of the tests: a GPU, an HD Audio controller with a Realtek
// codec, and a USB headset with a serial number.
inline void AddStandardDevices(const MachineTree& tree) {
  const std::string gpu = AddPci(tree, "0000:01:00.0", 0x10de, 0x2504, 0x1043, 0x87f4, 0xa1, 0x030000);
  Bind(tree, gpu, "pci", "nouveau", "nouveau");
  const std::string hda = AddPci(tree, "0000:00:1f.3", 0x8086, 0x7ad0, 0x1043, 0x87f4, 0x11, 0x040300);
  Bind(tree, hda, "pci", "snd_hda_intel", "snd_hda_intel");
  const std::string codec =
      AddCodec(tree, "0000:00:1f.3", "hdaudioC0D0", 0x10ec0897, 0x1043874f, 0x100101, "Realtek", "ALC897");
  Bind(tree, codec, "hdaudio", "snd_hda_codec_realtek", "snd_hda_codec_realtek", "");
  const std::string xhci = AddPci(tree, "0000:00:14.0", 0x8086, 0x7ae0, 0x1043, 0x87f4, 0x11, 0x0c0330);
  Bind(tree, xhci, "pci", "xhci_hcd", "xhci_pci");
  const std::string headset =
      AddUsb(tree, "0000:00:14.0", "1-4", 0x046d, 0x0a87, 0x0112, "SN-0042XYZ", "Logitech G35 Headset", 0x01);
  Bind(tree, headset, "usb", "snd-usb-audio", "snd_usb_audio", "");
  tree.Write("/proc/sys/kernel/osrelease", "6.1.0-test\n");
}

}  // namespace qmv::platform::devices::testing
