/*
 * Carries out a registry command given as words: the verb, the key path, then switches. RunReg
 * splits the path into a root and a subkey, looks up the value name after /v, and only then
 * branches on the verb. ADD creates the key and stores a string or a number, and QUERY reads such
 * a value back as text. Each way out fills the output text and returns 0 for success or 1 for an
 * error.
 */
#include "platform/tools/reg/Reg.h"

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <vector>

#include "platform/registry/winreg.h"

namespace qmv::platform::tools {

namespace {

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// "hkcu\Software\X" gives HKEY_CURRENT_USER and "Software\X". Without a backslash the whole path
// is the root's name and the subkey is empty.
bool SplitKey(const std::wstring& path, HKEY* root, std::wstring* subKey) {
  const size_t slash = path.find(L'\\');
  const std::wstring head = Upper(path.substr(0, slash));
  if (head == L"HKLM" || head == L"HKEY_LOCAL_MACHINE")
    *root = HKEY_LOCAL_MACHINE;
  else if (head == L"HKCU" || head == L"HKEY_CURRENT_USER")
    *root = HKEY_CURRENT_USER;
  else
    return false;
  *subKey = slash == std::wstring::npos ? std::wstring() : path.substr(slash + 1);
  return true;
}

// The value after a switch such as /v; empty and false when it is missing.
bool Option(const std::vector<std::wstring>& arguments, const wchar_t* name, std::wstring* value) {
  // Starts after the verb and the key. A switch in last place has no value and is not found; the
  // caller's string then keeps its content.
  for (size_t i = 2; i + 1 < arguments.size(); ++i)
    if (Upper(arguments[i]) == Upper(name)) {
      *value = arguments[i + 1];
      return true;
    }
  return false;
}

}  // namespace

int RunReg(const std::vector<std::wstring>& arguments, std::wstring* out) {
  if (arguments.size() < 2) {
    *out = L"ERROR: Invalid syntax.\n";
    return 1;
  }
  const std::wstring verb = Upper(arguments[0]);
  HKEY root = nullptr;
  std::wstring subKey, name;
  if (!SplitKey(arguments[1], &root, &subKey) || !Option(arguments, L"/v", &name)) {
    *out = L"ERROR: Invalid syntax.\n";
    return 1;
  }
  if (verb == L"ADD") {
    std::wstring type = L"REG_SZ", data;
    // The result is ignored because REG_SZ stands when /t is absent.
    Option(arguments, L"/t", &type);
    if (!Option(arguments, L"/d", &data)) {
      *out = L"ERROR: Invalid syntax.\n";
      return 1;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      *out = L"ERROR: Access is denied.\n";
      return 1;
    }
    // Stays in force for an unknown type or a malformed number, so both end as an invalid value.
    LSTATUS status = ERROR_INVALID_PARAMETER;
    if (Upper(type) == L"REG_SZ") {
      // The size is in bytes and counts the terminator.
      status = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                              static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    } else if (Upper(type) == L"REG_DWORD") {
      wchar_t* end = nullptr;
      const unsigned long number = std::wcstoul(data.c_str(), &end, 0);
      // The number must use up the whole text: "0x10" gives 16, "12x" is refused.
      if (!data.empty() && end && *end == 0) {
        const DWORD value = static_cast<DWORD>(number);
        status = RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
      }
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
      *out = L"ERROR: Invalid value.\n";
      return 1;
    }
    *out = L"The operation completed successfully.\n";
    return 0;
  }
  if (verb == L"QUERY") {
    DWORD type = 0, size = 0;
    // Without a buffer this call only yields the type and the size.
    if (RegGetValueW(root, subKey.c_str(), name.c_str(), RRF_RT_REG_SZ | RRF_RT_REG_DWORD, &type, nullptr, &size) !=
        ERROR_SUCCESS) {
      *out = L"ERROR: The system was unable to find the specified registry key or value.\n";
      return 1;
    }
    // One extra zeroed character keeps the text terminated.
    std::vector<BYTE> buffer(size + sizeof(wchar_t));
    RegGetValueW(root, subKey.c_str(), name.c_str(), RRF_RT_REG_SZ | RRF_RT_REG_DWORD, &type, buffer.data(), &size);
    std::wstring text;
    if (type == REG_DWORD) {
      DWORD value = 0;
      std::memcpy(&value, buffer.data(), sizeof value);
      wchar_t hex[16];
      std::swprintf(hex, 16, L"0x%x", value);
      text = L"REG_DWORD    " + std::wstring(hex);
    } else {
      text = L"REG_SZ    " + std::wstring(reinterpret_cast<const wchar_t*>(buffer.data()));
    }
    *out = L"\n" + arguments[1] + L"\n    " + name + L"    " + text + L"\n\n";
    return 0;
  }
  *out = L"ERROR: Invalid syntax.\n";
  return 1;
}

}  // namespace qmv::platform::tools
