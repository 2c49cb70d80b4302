// Where the device enumerator's entries live in the registry, and the names
// of their monikers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/objbase.h"
#include "platform/registry/winreg.h"

namespace qmv::platform::dshow {

// "sw": a filter registered in a category by the filter mapper;
// "cm": a device of a class manager (see devenum.h).
enum class DeviceKind { Software, ClassManager };

struct DeviceName {
  DeviceKind kind = DeviceKind::Software;
  GUID category{};
  std::wstring instance;
};

// The braced upper-case text StringFromGUID2 writes.
std::wstring GuidText(REFGUID guid);
// Parses exactly a braced GUID; false for anything else.
bool ParseGuidText(std::wstring_view text, GUID& guid);

// Lower-cased text, for names the registry compares without case.
std::wstring FoldCase(std::wstring_view text);

// "@device:sw:{category}\instance" or "@device:cm:{category}\name".
std::wstring DeviceDisplayName(const DeviceName& name);
// Reads a whole display name of that form; false when it is not one.
bool ParseDeviceDisplayName(std::wstring_view text, DeviceName& name);

// The root and the path of the key that holds the instances of a category, and
// of one instance's key.
HKEY CategoryRoot(DeviceKind kind);
std::wstring CategoryKeyPath(DeviceKind kind, REFGUID category);
std::wstring InstanceKeyPath(const DeviceName& name);

// An open registry key, closed with the object.
class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  LSTATUS Open(HKEY root, const std::wstring& path, REGSAM access);
  LSTATUS Create(HKEY root, const std::wstring& path);
  HKEY Handle() const { return m_key; }

  // The value's type and bytes; false when it does not exist.
  bool Query(LPCWSTR name, DWORD& type, std::vector<BYTE>& data) const;
  std::optional<std::wstring> String(LPCWSTR name) const;
  std::optional<DWORD> Dword(LPCWSTR name) const;
  std::optional<GUID> Guid(LPCWSTR name) const;

  LSTATUS SetString(LPCWSTR name, const std::wstring& value);
  LSTATUS SetDword(LPCWSTR name, DWORD value);
  LSTATUS SetBinary(LPCWSTR name, const std::vector<BYTE>& value);

  // The names of the subkeys, in the registry's order.
  std::vector<std::wstring> SubKeys() const;

 private:
  HKEY m_key = nullptr;
};

// The instances of a category of one kind, in the registry's order.
std::vector<std::wstring> ListCategoryInstances(DeviceKind kind, REFGUID category);

}  // namespace qmv::platform::dshow
