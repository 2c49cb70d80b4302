/*
 * Resolves a drive letter to what stands behind it, from environment variables first and then from
 * the machine's own devices, and builds a device name from the result. Variables and devices are
 * looked up again on each call, so an answer can change between calls. The folder and the
 * interface name both start from the target and come out empty when it is empty.
 */
#include "platform/base/cddrives.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <fstream>

namespace qmv::platform {

namespace {

wchar_t Upper(wchar_t letter) { return static_cast<wchar_t>(std::towupper(letter)); }

const char* Variable(const char* prefix, wchar_t letter) {
  // Only the lookup needs this text: the returned pointer leads into the environment, so a later
  // call may overwrite the name.
  thread_local std::string name;
  name = std::string(prefix) + static_cast<char>(letter);
  return std::getenv(name.c_str());
}

// The index of the machine's drive behind the letter: the letters from D:
// that no variable takes count in order.
int MachineDriveIndex(wchar_t upper) {
  int index = 0;
  // With QMV_DRIVE_D set and E: free, F: gets index 1, because D: is skipped and E: counts.
  for (wchar_t l = L'D'; l < upper; ++l)
    if (!Variable("QMV_CDROM_", l) && !Variable("QMV_DRIVE_", l)) ++index;
  return index;
}

std::string Trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(" \t\n"));
  // For blank text the line above has emptied the string, and npos + 1 wraps to 0, so this erases
  // nothing.
  text.erase(text.find_last_not_of(" \t\n") + 1);
  return text;
}

std::string SysfsText(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return Trimmed(text);
}

// The characters a device instance name may not hold become '_', as
// Windows' storage drivers write them.
std::wstring InstancePart(const std::string& text) {
  std::wstring out;
  for (unsigned char c : text) out += (c <= ' ' || c == '#' || c == '&' || c > 0x7E) ? L'_' : static_cast<wchar_t>(c);
  return out;
}

}  // namespace

std::string CdDriveTarget(wchar_t letter) {
  wchar_t upper = Upper(letter);
  if (upper < L'A' || upper > L'Z') return {};
  // A variable wins for any letter, A: to C: included, and its value is returned without a check
  // that it exists.
  if (const char* value = Variable("QMV_CDROM_", upper)) return value;
  if (upper < L'D' || Variable("QMV_DRIVE_", upper)) return {};
  std::string device = "/dev/sr" + std::to_string(MachineDriveIndex(upper));
  struct stat st;
  return stat(device.c_str(), &st) == 0 && S_ISBLK(st.st_mode) ? device : std::string();
}

bool IsConfiguredCdDrive(wchar_t letter) {
  wchar_t upper = Upper(letter);
  return upper >= L'A' && upper <= L'Z' && Variable("QMV_CDROM_", upper) != nullptr;
}

std::string CdDriveFolder(wchar_t letter) {
  if (!IsConfiguredCdDrive(letter)) return {};
  std::string target = CdDriveTarget(letter);
  struct stat st;
  if (target.empty() || target[0] != '/' || stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  return target;
}

std::wstring CdDriveInterfaceName(wchar_t letter) {
  std::string target = CdDriveTarget(letter);
  if (target.empty()) return {};
  std::string vendor = "Msft", product = "Virtual_DVD-ROM";
  if (!IsConfiguredCdDrive(letter)) {
    // /dev/sr0 leads to /sys/class/block/sr0/device/.
    std::string block = "/sys/class/block/" + target.substr(target.find_last_of('/') + 1) + "/device/";
    vendor = SysfsText(block + "vendor");
    product = SysfsText(block + "model");
  }
  wchar_t upper = Upper(letter);
  // A configured E: gives 4 and so the unit 000004; a machine drive uses its /dev/sr number.
  int index = IsConfiguredCdDrive(letter) ? upper - L'A' : MachineDriveIndex(upper);
  wchar_t unit[16];
  std::swprintf(unit, 16, L"%06d", index);
  return L"\\??\\SCSI#CdRom&Ven_" + InstancePart(vendor) + L"&Prod_" + InstancePart(product) + kCdInstanceMark + unit +
         L"#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}";
}

}  // namespace qmv::platform
