// Raw input from the system's HID devices: every /dev/hidraw* node this
// process can open is a raw-input device of each top-level collection its
// report descriptor declares (keyboards and mice excepted: their input comes
// from the display). Its input reports reach the windows registered for the
// collection's usage page and usage as WM_INPUT of RIM_TYPEHID, the report
// id first as Windows gives it (0 for a device without report ids), padded
// to the collection's longest input report. Nodes that come and go are
// followed; windows registered with RIDEV_DEVNOTIFY hear of them through
// WM_INPUT_DEVICE_CHANGE. Reading starts with the first raw-input call.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/user/winuser.h"

namespace qmv::platform::user {

// A top-level collection of a report descriptor: its usage, and the input
// report ids in it with their length in bits (without the id byte).
struct HidCollection {
  USHORT usagePage = 0;
  USHORT usage = 0;
  std::map<BYTE, DWORD> inputBits;
};

struct HidDescriptor {
  std::vector<HidCollection> collections;
  bool reportIds = false;  // reports start with their id byte
};

// The longest input report the kernel passes on (16 KiB), in bits.
constexpr DWORD kMaxHidReportBits = 16384 * 8;

// The most top-level collections read from one descriptor.
constexpr size_t kMaxHidCollections = 64;

// Reads a report descriptor; what follows a fault in it is left out.
HidDescriptor ParseHidReportDescriptor(const BYTE* descriptor, size_t size);

// How device nodes are reached: the system's open and ioctl, or a stand-in.
struct HidRawAccess {
  // A readable, non-blocking descriptor of the node, or -1.
  int (*open)(const char* path);
  int (*ioctl)(int fd, unsigned long request, void* argument);
};
HidRawAccess SystemHidRawAccess();

// Reads the hidraw nodes of `folder` (the system's are in /dev) through
// `access`, in place of those read so far. The nodes there now are devices
// when this returns.
void WatchHidRawDevices(const std::string& folder, const HidRawAccess& access);
// Stops reading: the devices read go away, and the next raw-input call
// reads the system's nodes again.
void StopWatchingHidRawDevices();

}  // namespace qmv::platform::user
