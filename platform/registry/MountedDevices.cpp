// HKEY_LOCAL_MACHINE\SYSTEM\MountedDevices: the mount manager's record of
// which device each drive letter names. On Windows the mount manager writes
// it as volumes arrive; here the CD drives are known from the layer's drive
// table (platform/base/cddrives.h), so the record is brought up to date
// whenever the key is opened. Each value "\DosDevices\X:" holds the device
// interface name as UTF-16 text without a terminator (REG_BINARY), as
// Windows stores it.
#include "platform/registry/MountedDevices.h"

#include <algorithm>
#include <cwctype>
#include <string>

#include "platform/base/cddrives.h"
#include "platform/base/utf.h"
#include "platform/registry/KeyName.h"
#include "platform/registry/KeyStore.h"
#include "platform/registry/winreg.h"

namespace qmv::platform::registry {

namespace {

std::vector<BYTE> Utf16Bytes(const std::wstring& text) {
  std::u16string units = WideToUtf16(text);
  std::vector<BYTE> bytes;
  for (char16_t u : units) {
    bytes.push_back(static_cast<BYTE>(u & 0xFF));
    bytes.push_back(static_cast<BYTE>(u >> 8));
  }
  return bytes;
}

// Only records of the layer's own drives are dropped; what else the key holds
// stays, as the mount manager keeps the letters of volumes it does not see.
bool NamesLayerCdDevice(const std::vector<BYTE>& data) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2)
    units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  return units.find(u"#CdRom&") != std::u16string::npos &&
         units.find(WideToUtf16(kCdInstanceMark)) != std::u16string::npos;
}

bool SameName(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  return true;
}

}  // namespace

bool IsMountedDevicesPath(const std::vector<std::wstring>& parts) {
  return parts.size() == 2 && SameName(parts[0], L"SYSTEM") && SameName(parts[1], L"MountedDevices");
}

LONG RefreshMountedDevices() {
  KeyRef key;
  if (LONG status = OpenHive("HKEY_LOCAL_MACHINE", L"HKEY_LOCAL_MACHINE", key); status != ERROR_SUCCESS) return status;
  for (const wchar_t* part : {L"SYSTEM", L"MountedDevices"}) {
    KeyRef next;
    bool created = false;
    if (LONG status = CreateChild(key, part, false, L"", next, created); status != ERROR_SUCCESS) return status;
    key = std::move(next);
  }
  // One read-modify-write under the key's lock; nothing is written when the
  // record already agrees with the drives.
  return UpdateKey(key, [](KeyRecord& record) -> LONG {
    bool changed = false;
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
      std::wstring name = std::wstring(L"\\DosDevices\\") + letter + L":";
      std::wstring device = CdDriveInterfaceName(letter);
      auto value = std::find_if(record.values.begin(), record.values.end(),
                                [&](const RegValue& v) { return SameName(v.name, name); });
      if (!device.empty()) {
        std::vector<BYTE> data = Utf16Bytes(device);
        if (value == record.values.end()) {
          record.values.push_back({name, REG_BINARY, std::move(data)});
          changed = true;
        } else if (value->type != REG_BINARY || value->data != data) {
          value->type = REG_BINARY;
          value->data = std::move(data);
          changed = true;
        }
      } else if (value != record.values.end() && NamesLayerCdDevice(value->data)) {
        // A CD drive that is gone no longer holds its letter.
        record.values.erase(value);
        changed = true;
      }
    }
    return changed ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
  });
}

}  // namespace qmv::platform::registry
