/*
 * Builds a flat list of devices from sysfs text files and links, and gives each instance id a
 * number that stays valid for the process. ScanDevices works in passes whose order matters: PCI
 * functions come first and record their ids by address, so that HD Audio codecs and USB devices
 * can find their controller, and USB interfaces come last because they copy from their device.
 * Parents are expressed as instance ids, not pointers, so each Device can be copied freely. The
 * scan keeps no state between calls; only the number tables persist, under one lock.
 */
#include "platform/devices/DeviceTree.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/base/utf.h"
#include "platform/devices/cfgmgr32.h"
#include "platform/sysinfo/DeviceNames.h"
#include "platform/sysinfo/MachineFacts.h"

namespace qmv::platform::devices {

namespace machine = qmv::platform::machine;

namespace {

std::string Trim(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Text of blanks alone must return here, since substr with npos as its start would throw.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// An unreadable file and an empty first line both give an empty string, so callers treat them
// alike.
std::string ReadLine(const std::string& path) {
  std::string text;
  if (!machine::ReadText(path, &text)) return {};
  return Trim(text.substr(0, text.find('\n')));
}

// Base 16 accepts text with or without a 0x prefix. On failure the value is left untouched, which
// lets callers preset 0 for optional files and ignore the result.
bool ReadHex(const std::string& path, uint32_t* value) {
  const std::string text = ReadLine(path);
  if (text.empty()) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 16);
  if (end == text.c_str()) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// Where a sysfs link points, as a path below the machine root.
std::string Resolve(const std::string& path) {
  char target[4096];
  const ssize_t n = readlink((machine::Root() + path).c_str(), target, sizeof target - 1);
  // A path that is no link comes back unchanged. Callers use this to detect a missing link by
  // comparing the result with what they passed in.
  if (n <= 0) return path;
  target[n] = 0;
  std::filesystem::path p(target);
  // A relative target counts from the folder that holds the link: "../../../devices/x" read at
  // /sys/bus/pci/devices/x becomes /sys/devices/x. The joining is done on the text alone, and the
  // machine root is not part of the result.
  if (p.is_relative()) p = std::filesystem::path(path).parent_path() / p;
  return p.lexically_normal().string();
}

std::string Basename(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The digit count is a minimum width: Hex(0x3, 2) gives "03", while a value with more digits is
// printed in full.
std::string Hex(uint32_t value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

// A short, stable token for an instance id from the kernel's name.
std::string Token(const std::string& name) {
  uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return Hex(h, 8);
}

std::wstring W(const std::string& s) { return qmv::platform::Utf8ToWide(s); }

bool IsPciAddress(const std::string& name) {
  // Matches the shape of "0000:01:00.0": 12 characters with colons at 4 and 7 and a dot at 10. The
  // digits themselves are not checked.
  return name.size() == 12 && name[4] == ':' && name[7] == ':' && name[10] == '.';
}

// The bound driver's module and its version.
void ReadDriver(const std::string& base, Device* device) {
  const std::string driverLink = Resolve(base + "/driver");
  // Without a driver link the fields stay as they were, so the caller must pass a device whose
  // driver texts are empty.
  if (driverLink == base + "/driver") return;
  std::string module = Basename(Resolve(driverLink + "/module"));
  // When the driver has no module link, Resolve returns the path unchanged and its last part is
  // "module"; the driver's own folder name is used instead.
  if (module.empty() || module == "module") module = Basename(driverLink);
  device->driver = W(module);
  std::string version = ReadLine("/sys/module/" + module + "/version");
  // A module without a version file of its own is given the kernel release.
  if (version.empty()) version = ReadLine("/proc/sys/kernel/osrelease");
  device->driverVersion = W(version);
}

// The PCI function a device hangs below, by its resolved path.
std::string PciAncestor(const std::string& resolved) {
  std::filesystem::path p(resolved);
  // Starts at the parent, so a device never finds itself, and the nearest address wins. From
  // /sys/devices/pci0000:00/0000:00:14.0/usb1/1-4 it passes usb1 and stops at 0000:00:14.0.
  for (p = p.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path())
    if (IsPciAddress(p.filename().string())) return p.filename().string();
  return {};
}

// Guards Numbers and Ids together, because an entry in one refers to a position in the other.
std::mutex g_numbersLock;
std::map<std::wstring, uint32_t>& Numbers() {
  static std::map<std::wstring, uint32_t> numbers;
  return numbers;
}
std::vector<std::wstring>& Ids() {
  static std::vector<std::wstring> ids;
  return ids;
}

}  // namespace

// The number is the position in Ids plus one, so the first id gets 1 and 0 is never handed out.
// Entries are not removed, which keeps a number tied to its id. Spellings that differ in case
// share a number, and the first one seen is the one InstanceIdOf returns.
uint32_t DevInstOf(const std::wstring& instanceId) {
  std::wstring key = instanceId;
  for (wchar_t& c : key) c = static_cast<wchar_t>(std::towupper(c));
  std::lock_guard lock(g_numbersLock);
  auto [it, added] = Numbers().emplace(key, 0);
  if (added) {
    Ids().push_back(instanceId);
    it->second = static_cast<uint32_t>(Ids().size());
  }
  return it->second;
}

bool InstanceIdOf(uint32_t devInst, std::wstring* instanceId) {
  std::lock_guard lock(g_numbersLock);
  if (devInst == 0 || devInst > Ids().size()) return false;
  *instanceId = Ids()[devInst - 1];
  return true;
}

// The class code has three bytes with the class on top: 0x030000 >> 16 is 0x03.
bool IsDisplay(const Device& device) { return device.bus == Bus::Pci && (device.classCode >> 16) == 0x03; }

std::vector<Device> ScanDevices() {
  std::vector<Device> devices;
  Device root;
  root.instanceId = L"HTREE\\ROOT\\0";
  root.classGuid = GUID_DEVCLASS_SYSTEM;
  root.deviceDesc = L"Computer";
  devices.push_back(root);

  std::map<std::string, std::wstring> pciIds;  // address -> instance id
  for (const std::string& name : machine::ListFolder("/sys/bus/pci/devices")) {
    const std::string base = Resolve("/sys/bus/pci/devices/" + name);
    uint32_t vendor = 0, device = 0, subVendor = 0, subDevice = 0, revision = 0, classCode = 0;
    // Vendor and device numbers are required, as every id is built from them. The values read
    // below are optional and stay 0 when their file is missing.
    if (!ReadHex(base + "/vendor", &vendor) || !ReadHex(base + "/device", &device)) continue;
    ReadHex(base + "/subsystem_vendor", &subVendor);
    ReadHex(base + "/subsystem_device", &subDevice);
    ReadHex(base + "/revision", &revision);
    ReadHex(base + "/class", &classCode);
    Device d;
    d.sysPath = base;
    d.bus = Bus::Pci;
    d.vendorId = static_cast<uint16_t>(vendor);
    d.deviceId = static_cast<uint16_t>(device);
    // Device in the high half, vendor in the low: 0x87F4 and 0x1043 give 0x87F41043.
    d.subsystemId = (subDevice << 16) | (subVendor & 0xFFFF);
    d.revision = revision & 0xFF;
    d.classCode = classCode;
    const std::string ven = "PCI\\VEN_" + Hex(vendor, 4) + "&DEV_" + Hex(device, 4);
    const std::string subsys = "&SUBSYS_" + Hex(d.subsystemId, 8);
    const std::string rev = "&REV_" + Hex(d.revision, 2);
    const std::string cc = "&CC_" + Hex(classCode & 0xFFFFFF, 6);
    // From the most to the least specific. The last entry cuts the class part to eight characters,
    // so "&CC_030000" becomes "&CC_0300", without the programming interface.
    for (const std::string& id : {ven + subsys + rev, ven + subsys, ven + rev, ven, ven + cc, ven + cc.substr(0, 8)})
      d.hardwareIds.push_back(W(id));
    unsigned domain = 0, bus = 0, slot = 0, function = 0;
    std::sscanf(name.c_str(), "%x:%x:%x.%x", &domain, &bus, &slot, &function);
    // The last field packs slot and function into one byte: for 1f.3, (0x1F << 3) | 3 is 0xFB. The
    // hashed address keeps two identical cards apart.
    d.instanceId = W(ven + subsys + rev + "\\3&" + Token(name) + "&0&" + Hex((slot << 3) | function, 2));
    // PCI functions hang directly on the root, also those the kernel places behind a bridge.
    d.parentId = root.instanceId;
    d.classGuid = (classCode >> 16) == 0x03 ? GUID_DEVCLASS_DISPLAY
                  : (classCode >> 8) == 0x0C03 ? GUID_DEVCLASS_USB
                                              : GUID_DEVCLASS_SYSTEM;
    std::string desc = machine::PciDeviceName(d.vendorId, d.deviceId);
    d.deviceDesc = W(desc.empty() ? "PCI Device" : desc);
    d.manufacturer = W(machine::PciVendorName(d.vendorId));
    ReadDriver(base, &d);
    pciIds[name] = d.instanceId;
    devices.push_back(d);
  }

  for (const std::string& name : machine::ListFolder("/sys/bus/hdaudio/devices")) {
    const std::string base = Resolve("/sys/bus/hdaudio/devices/" + name);
    uint32_t vendorDevice = 0, subsystem = 0, revision = 0;
    if (!ReadHex(base + "/vendor_id", &vendorDevice)) continue;
    ReadHex(base + "/subsystem_id", &subsystem);
    ReadHex(base + "/revision_id", &revision);
    // The function group type from the kernel's alias (…a01 for audio).
    uint32_t function = 1;
    const std::string alias = ReadLine(base + "/modalias");
    // Only an 'a' followed by exactly two characters is taken as the function type; otherwise the
    // preset 1 stands.
    if (const auto at = alias.rfind('a'); at != std::string::npos && at + 3 == alias.size())
      function = static_cast<uint32_t>(std::strtoul(alias.substr(at + 1).c_str(), nullptr, 16));
    Device d;
    d.sysPath = base;
    d.bus = Bus::HdAudio;
    d.vendorId = static_cast<uint16_t>(vendorDevice >> 16);
    d.deviceId = static_cast<uint16_t>(vendorDevice & 0xFFFF);
    d.subsystemId = subsystem;
    // The low byte is dropped: 0x100100 becomes 0x1001.
    d.revision = (revision >> 8) & 0xFFFF;
    const std::string head = "HDAUDIO\\FUNC_" + Hex(function, 2) + "&VEN_" + Hex(d.vendorId, 4) + "&DEV_" +
                             Hex(d.deviceId, 4) + "&SUBSYS_" + Hex(subsystem, 8);
    d.hardwareIds = {W(head + "&REV_" + Hex(d.revision, 4)), W(head)};
    d.instanceId = W(head + "&REV_" + Hex(d.revision, 4) + "\\4&" + Token(name) + "&0&0001");
    const std::string controller = PciAncestor(base);
    // Needs the PCI pass to be complete. A codec whose controller was not recorded goes below the
    // root instead of pointing at an id that does not exist.
    d.parentId = pciIds.count(controller) ? pciIds[controller] : root.instanceId;
    d.classGuid = GUID_DEVCLASS_MEDIA;
    const std::string vendorName = ReadLine(base + "/vendor_name");
    const std::string chip = ReadLine(base + "/chip_name");
    d.deviceDesc = W(chip.empty() ? "High Definition Audio Device" : Trim(vendorName + " " + chip));
    d.manufacturer = W(vendorName);
    ReadDriver(base, &d);
    devices.push_back(d);
  }

  std::map<std::string, Device> usbDevices;
  for (const std::string& name : machine::ListFolder("/sys/bus/usb/devices")) {
    // Names with a colon are interfaces, left to the second pass, and "usb1" and the like are root
    // hubs, which are not listed at all.
    if (name.find(':') != std::string::npos || name.rfind("usb", 0) == 0) continue;
    const std::string base = Resolve("/sys/bus/usb/devices/" + name);
    uint32_t vendor = 0, product = 0, bcd = 0;
    if (!ReadHex(base + "/idVendor", &vendor) || !ReadHex(base + "/idProduct", &product)) continue;
    ReadHex(base + "/bcdDevice", &bcd);
    Device d;
    d.sysPath = base;
    d.bus = Bus::Usb;
    d.vendorId = static_cast<uint16_t>(vendor);
    d.deviceId = static_cast<uint16_t>(product);
    d.revision = bcd & 0xFFFF;
    const std::string head = "USB\\VID_" + Hex(vendor, 4) + "&PID_" + Hex(product, 4);
    d.hardwareIds = {W(head + "&REV_" + Hex(d.revision, 4)), W(head)};
    // A device with a serial number is known by it, as Windows does.
    std::string serial = ReadLine(base + "/serial");
    // A backslash would split the instance id and '&' marks the generated form. The length limit
    // keeps the id well under MAX_DEVICE_ID_LEN: 21 characters of head, a backslash and at most 99
    // of serial make 121.
    const bool usableSerial = !serial.empty() && serial.size() < 100 &&
                              std::all_of(serial.begin(), serial.end(), [](unsigned char c) {
                                return c > 0x20 && c < 0x7F && c != '\\' && c != '&';
                              });
    d.instanceId = W(head + "\\" + (usableSerial ? serial : "5&" + Token(name) + "&0&1"));
    // A device plugged into a hub also gets the PCI controller as its parent, since only PCI
    // addresses are looked for.
    const std::string controller = PciAncestor(base);
    d.parentId = pciIds.count(controller) ? pciIds[controller] : root.instanceId;
    d.classGuid = GUID_DEVCLASS_USB;
    std::string productName = ReadLine(base + "/product");
    if (productName.empty()) productName = machine::UsbProductName(d.vendorId, d.deviceId);
    d.deviceDesc = W(productName.empty() ? "USB Composite Device" : productName);
    std::string maker = ReadLine(base + "/manufacturer");
    d.manufacturer = W(maker.empty() ? machine::UsbVendorName(d.vendorId) : maker);
    ReadDriver(base, &d);
    usbDevices[name] = d;
    devices.push_back(d);
  }
  // A second pass over the same folder, so an interface finds its device whatever order the names
  // come in.
  for (const std::string& name : machine::ListFolder("/sys/bus/usb/devices")) {
    const auto colon = name.find(':');
    if (colon == std::string::npos) continue;
    const auto owner = usbDevices.find(name.substr(0, colon));
    // Interfaces of the skipped root hubs, and of devices without readable ids, end here.
    if (owner == usbDevices.end()) continue;
    const std::string base = Resolve("/sys/bus/usb/devices/" + name);
    uint32_t number = 0, interfaceClass = 0;
    ReadHex(base + "/bInterfaceNumber", &number);
    ReadHex(base + "/bInterfaceClass", &interfaceClass);
    const Device& parent = owner->second;
    // Copying the device passes on its numbers, description and manufacturer; whatever is specific
    // to the interface is replaced below.
    Device d = parent;
    d.sysPath = base;
    d.bus = Bus::UsbInterface;
    const std::string head = "USB\\VID_" + Hex(parent.vendorId, 4) + "&PID_" + Hex(parent.deviceId, 4);
    const std::string mi = "&MI_" + Hex(number & 0xFF, 2);
    d.hardwareIds = {W(head + "&REV_" + Hex(parent.revision, 4) + mi), W(head + mi)};
    d.instanceId = W(head + mi + "\\6&" + Token(name) + "&0&" + Hex(number & 0xFF, 4));
    d.parentId = parent.instanceId;
    d.classGuid = interfaceClass == 0x01 ? GUID_DEVCLASS_MEDIA : GUID_DEVCLASS_USB;
    // Cleared because ReadDriver writes nothing for an unbound interface, which would then show
    // the driver of the whole device.
    d.driver.clear();
    d.driverVersion.clear();
    ReadDriver(base, &d);
    devices.push_back(d);
  }
  return devices;
}

std::wstring SoundCardNode(int card) {
  const std::string link = "/sys/class/sound/card" + std::to_string(card) + "/device";
  const std::string target = Resolve(link);
  if (target == link) return {};
  // One scan serves both loops, so the controller and its codecs come from the same picture of the
  // machine.
  const std::vector<Device> devices = ScanDevices();
  for (const Device& d : devices) {
    if (d.sysPath != target) continue;
    if (d.bus == Bus::Pci) {
      // The controller is replaced by its first codec in scan order; a PCI card without codecs
      // falls through to its own id.
      for (const Device& codec : devices)
        if (codec.bus == Bus::HdAudio && codec.parentId == d.instanceId) return codec.instanceId;
    }
    return d.instanceId;
  }
  return {};
}

}  // namespace qmv::platform::devices
