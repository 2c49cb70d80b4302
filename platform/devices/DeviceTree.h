// The device tree the configuration manager, SetupAPI, WMI and DXGI share:
// the machine's PCI functions, HD Audio codecs and USB devices and
// interfaces, read from sysfs below the machine root.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/guid.h"

namespace qmv::platform::devices {

enum class Bus { Root, Pci, HdAudio, Usb, UsbInterface };

struct Device {
  Bus bus = Bus::Root;
  std::wstring instanceId;
  std::wstring parentId;  // empty for the root
  std::vector<std::wstring> hardwareIds;
  GUID classGuid{};
  std::wstring deviceDesc;
  std::wstring manufacturer;
  std::wstring driver;  // the bound kernel module; empty without a driver
  std::wstring driverVersion;
  // PCI numbers (PCI functions), codec numbers (HD Audio), USB numbers.
  uint16_t vendorId = 0, deviceId = 0;
  uint32_t subsystemId = 0;  // subsystem device << 16 | subsystem vendor, as Windows writes it
  uint32_t revision = 0;
  uint32_t classCode = 0;  // PCI class, subclass and programming interface
  std::string sysPath;     // the device's folder below /sys/devices
};

// The devices in a stable order (root first, then PCI by address, HD Audio,
// USB), read afresh from sysfs.
std::vector<Device> ScanDevices();

// The device's DEVINST number (stable for the process), and back.
uint32_t DevInstOf(const std::wstring& instanceId);
bool InstanceIdOf(uint32_t devInst, std::wstring* instanceId);

bool IsDisplay(const Device& device);

// The node an ALSA sound card's audio hangs on: the USB audio interface of a
// USB card, the first HD Audio codec of an HD Audio controller, else the
// card's own device; empty when the card has no device in the tree.
std::wstring SoundCardNode(int card);

}  // namespace qmv::platform::devices
