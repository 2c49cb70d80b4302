/*
 * Maps a device's kind, category and instance to a display name and to a registry path, and reads
 * and writes the values stored under that path. Only the display name can be parsed back.
 * CategoryRoot and CategoryKeyPath must be given the same kind, as each supplies half of the
 * location. RegistryKey owns one handle, which Open or Create has to fill before values can be
 * reached; failed reads become false or an empty optional, while the setters return the registry's
 * status.
 */
#include "platform/dshow/mapper/DeviceStore.h"

#include <cstring>
#include <cwctype>

namespace qmv::platform::dshow {

namespace {

constexpr std::wstring_view kDevicePrefix = L"@device:";
constexpr std::wstring_view kSoftwareTag = L"sw:";
// Must stay as long as kSoftwareTag, whose size the parser strips for either kind.
constexpr std::wstring_view kClassManagerTag = L"cm:";
// 36 characters of GUID text plus the two braces.
constexpr size_t kBracedGuidLength = 38;

}  // namespace

std::wstring GuidText(REFGUID guid) {
  // Room for the 38 characters and the terminator.
  WCHAR text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

bool ParseGuidText(std::wstring_view text, GUID& guid) {
  // The size test has to come first: front() and back() are undefined on an empty view.
  if (text.size() != kBracedGuidLength || text.front() != L'{' || text.back() != L'}') return false;
  return qmv::TryParseGuid36(text.data() + 1, guid);
}

// towlower follows the process's C locale, so folded text is for comparing, not for storing.
std::wstring FoldCase(std::wstring_view text) {
  std::wstring folded(text);
  for (WCHAR& c : folded) c = static_cast<WCHAR>(std::towlower(static_cast<wint_t>(c)));
  return folded;
}

std::wstring DeviceDisplayName(const DeviceName& name) {
  std::wstring text(kDevicePrefix);
  text += name.kind == DeviceKind::Software ? kSoftwareTag : kClassManagerTag;
  text += GuidText(name.category);
  text += L'\\';
  text += name.instance;
  return text;
}

// Accepts exactly the form DeviceDisplayName builds, prefix and tag in lower case, and writes name
// only on success. For "@device:sw:{...}\Foo", 8 and then 3 characters are stripped, leaving 42:
// the GUID at 0 to 37, the separator at 38 and "Foo" from 39.
bool ParseDeviceDisplayName(std::wstring_view text, DeviceName& name) {
  if (!text.starts_with(kDevicePrefix)) return false;
  text.remove_prefix(kDevicePrefix.size());
  DeviceName parsed;
  if (text.starts_with(kSoftwareTag)) parsed.kind = DeviceKind::Software;
  else if (text.starts_with(kClassManagerTag)) parsed.kind = DeviceKind::ClassManager;
  else return false;
  text.remove_prefix(kSoftwareTag.size());
  // The least that can follow the tag is 40 characters: GUID, separator and a one-character
  // instance.
  if (text.size() < kBracedGuidLength + 2 || text[kBracedGuidLength] != L'\\') return false;
  if (!ParseGuidText(text.substr(0, kBracedGuidLength), parsed.category)) return false;
  parsed.instance = text.substr(kBracedGuidLength + 1);
  // The instance names one registry key: it cannot hold a separator.
  if (parsed.instance.find(L'\\') != std::wstring::npos) return false;
  name = std::move(parsed);
  return true;
}

HKEY CategoryRoot(DeviceKind kind) {
  return kind == DeviceKind::Software ? HKEY_CLASSES_ROOT : HKEY_CURRENT_USER;
}

std::wstring CategoryKeyPath(DeviceKind kind, REFGUID category) {
  if (kind == DeviceKind::Software) return L"CLSID\\" + GuidText(category) + L"\\Instance";
  return L"Software\\Microsoft\\ActiveMovie\\devenum\\" + GuidText(category);
}

std::wstring InstanceKeyPath(const DeviceName& name) {
  return CategoryKeyPath(name.kind, name.category) + L"\\" + name.instance;
}

RegistryKey::~RegistryKey() {
  if (m_key) RegCloseKey(m_key);
}

LSTATUS RegistryKey::Open(HKEY root, const std::wstring& path, REGSAM access) {
  if (m_key) RegCloseKey(m_key);
  // Cleared at once, so that a failed open cannot leave a closed handle for the destructor to
  // close again.
  m_key = nullptr;
  return RegOpenKeyExW(root, path.c_str(), 0, access, &m_key);
}

LSTATUS RegistryKey::Create(HKEY root, const std::wstring& path) {
  if (m_key) RegCloseKey(m_key);
  m_key = nullptr;
  return RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr,
                         &m_key, nullptr);
}

// Asks for the size, then for the data. A value that grows between the two calls no longer fits
// and is reported as unreadable.
bool RegistryKey::Query(LPCWSTR name, DWORD& type, std::vector<BYTE>& data) const {
  DWORD size = 0;
  if (!m_key || RegQueryValueExW(m_key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  data.resize(size);
  if (RegQueryValueExW(m_key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return false;
  // The second call sets size to the bytes it really wrote, which can be fewer if the value
  // shrank.
  data.resize(size);
  return true;
}

std::optional<std::wstring> RegistryKey::String(LPCWSTR name) const {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!Query(name, type, data) || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
  // The division drops a trailing partial character.
  std::wstring text(data.size() / sizeof(WCHAR), L'\0');
  std::memcpy(text.data(), data.data(), text.size() * sizeof(WCHAR));
  // The stored bytes may or may not carry the terminator.
  if (auto end = text.find(L'\0'); end != std::wstring::npos) text.resize(end);
  return text;
}

std::optional<DWORD> RegistryKey::Dword(LPCWSTR name) const {
  DWORD type = 0;
  std::vector<BYTE> data;
  // The size check matters because the registry does not force a REG_DWORD value to be four bytes
  // long.
  if (!Query(name, type, data) || type != REG_DWORD || data.size() != sizeof(DWORD)) return std::nullopt;
  DWORD value = 0;
  std::memcpy(&value, data.data(), sizeof value);
  return value;
}

std::optional<GUID> RegistryKey::Guid(LPCWSTR name) const {
  auto text = String(name);
  GUID guid{};
  if (!text || !ParseGuidText(*text, guid)) return std::nullopt;
  return guid;
}

// The stored size includes the terminator: "ab" is written as 3 characters.
LSTATUS RegistryKey::SetString(LPCWSTR name, const std::wstring& value) {
  return RegSetValueExW(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
}

LSTATUS RegistryKey::SetDword(LPCWSTR name, DWORD value) {
  return RegSetValueExW(m_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

LSTATUS RegistryKey::SetBinary(LPCWSTR name, const std::vector<BYTE>& value) {
  return RegSetValueExW(m_key, name, 0, REG_BINARY, value.data(), static_cast<DWORD>(value.size()));
}

std::vector<std::wstring> RegistryKey::SubKeys() const {
  std::vector<std::wstring> names;
  if (!m_key) return names;
  for (DWORD index = 0;; ++index) {
    WCHAR name[QMV_REG_MAX_KEY_NAME + 1];
    // Reset on each pass, because RegEnumKeyExW replaces the buffer size with the length of the
    // name it found.
    DWORD length = QMV_REG_MAX_KEY_NAME + 1;
    // Any failure ends the list, so an error looks the same as the last key.
    if (RegEnumKeyExW(m_key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  return names;
}

// A category whose key is missing gives an empty list, just like one with no devices.
std::vector<std::wstring> ListCategoryInstances(DeviceKind kind, REFGUID category) {
  RegistryKey key;
  if (key.Open(CategoryRoot(kind), CategoryKeyPath(kind, category), KEY_READ) != ERROR_SUCCESS) return {};
  return key.SubKeys();
}

}  // namespace qmv::platform::dshow
