// What the machine is made of, read from the Linux kernel's /proc and /sys.
//
// Every path is read below a root: the folder named by QMV_MACHINE_ROOT, else
// "/". A test describes a machine as a small tree of files (proc/cpuinfo,
// proc/meminfo, sys/devices/...) and points the variable at it; the layer's
// answers (GetSystemInfo, GlobalMemoryStatusEx, IsProcessorFeaturePresent,
// the processor keys under HKLM\HARDWARE, ...) then describe that machine.
// The root is read on every call, so a test may move it between calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qmv::platform::machine {

// The root without a trailing separator ("" for the real root).
std::string Root();
// The whole text of `path` (absolute, such as "/proc/cpuinfo") below the
// root; false when it cannot be read.
bool ReadText(const std::string& path, std::string* text);
// The names in the folder `path` below the root, sorted; empty when missing.
std::vector<std::string> ListFolder(const std::string& path);

// One logical processor of /proc/cpuinfo.
struct LogicalProcessor {
  unsigned index = 0;   // "processor"
  unsigned socket = 0;  // "physical id" (0 when the kernel gives none)
  unsigned core = 0;    // "core id" (the index when the kernel gives none)
  std::string vendor;   // "vendor_id": GenuineIntel, AuthenticAMD, ...
  std::string modelName;
  unsigned family = 0;  // "cpu family": the family as CPUID composes it
  unsigned model = 0;
  unsigned stepping = 0;
  double mhz = 0;                  // "cpu MHz"
  std::vector<std::string> flags;  // sorted

  bool HasFlag(std::string_view flag) const;
};

// The logical processors in the order the kernel lists them; empty when
// /proc/cpuinfo cannot be read.
std::vector<LogicalProcessor> LogicalProcessors();

// One processor package: what Win32_Processor shows as a row.
struct Socket {
  unsigned id = 0;
  std::string vendor;
  std::string modelName;
  unsigned cores = 0;    // distinct core ids
  unsigned logical = 0;  // logical processors
};

// The packages in the order of their ids.
std::vector<Socket> Sockets();

// Physical memory and swap in bytes, from /proc/meminfo.
struct Memory {
  uint64_t total = 0;
  uint64_t available = 0;
  uint64_t swapTotal = 0;
  uint64_t swapFree = 0;
};
bool ReadMemory(Memory* memory);

// The current clock of a logical processor in MHz: cpufreq's
// scaling_cur_freq when the kernel offers it, else "cpu MHz" of
// /proc/cpuinfo; 0 when neither is known.
uint32_t CurrentMhz(unsigned processor);

}  // namespace qmv::platform::machine
