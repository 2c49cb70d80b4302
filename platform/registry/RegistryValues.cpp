// Values: query, get, set, delete and enumerate. Data is kept as the bytes the
// caller gave; string sizes count 4-byte WCHARs on this platform.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process/processenv.h"
#include "platform/registry/Capture.h"
#include "platform/registry/KeyHandles.h"
#include "platform/registry/KeyName.h"
#include "platform/registry/winreg.h"

using namespace qmv::platform::registry;

namespace {

// Carries out the registry calls on values, for plain keys and the merged class view. Queries by
// name go through ReadValue, which checks the access right, takes a view of one or two records and
// copies the value out; CopyData then hands the bytes over. RegGetValueW adds opening a subkey,
// expansion, termination and type filtering on top of that. A write settles on a single key before
// storing, while a delete tries the user half and then the machine half. A null value name means
// the same as an empty one throughout.
std::wstring_view ValueName(LPCWSTR name) { return name ? std::wstring_view(name) : std::wstring_view(); }

// The values a read of the view sees, the per-user half first.
std::vector<const RegValue*> VisibleValues(const KeyView& view) {
  // The pointers lead into the view's records, so the list must not outlive the view.
  std::vector<const RegValue*> out;
  for (const auto& value : view.primary->values) out.push_back(&value);
  if (view.secondary) {
    for (const auto& value : view.secondary->values)
      if (!view.primary->FindValue(value.name)) out.push_back(&value);
  }
  return out;
}

// Follows the same precedence as VisibleValues: a value in the primary half hides its namesake in
// the secondary one.
const RegValue* FindVisible(const KeyView& view, std::wstring_view name) {
  if (const RegValue* value = view.primary->FindValue(name)) return value;
  return view.secondary ? view.secondary->FindValue(name) : nullptr;
}

// Hands data to a caller by the registry's size protocol: a null buffer asks for
// the size, a short one gets ERROR_MORE_DATA and the size needed.
LONG CopyData(const std::vector<BYTE>& data, LPBYTE buffer, LPDWORD size) {
  // Without a size there is nothing to report. Callers have already refused a buffer that comes
  // without one.
  if (!size) return ERROR_SUCCESS;
  const auto needed = static_cast<DWORD>(data.size());
  if (buffer) {
    // For 10 stored bytes and a 4-byte buffer, size becomes 10 and the buffer is left as it was;
    // no partial data is copied.
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    if (needed) std::memcpy(buffer, data.data(), needed);
  }
  *size = needed;
  return ERROR_SUCCESS;
}

LONG ReadValue(HKEY hKey, std::wstring_view name, RegValue& out) {
  KeyTarget target;
  if (LONG status = ResolveKeyFor(hKey, KEY_QUERY_VALUE, target); status != ERROR_SUCCESS) return status;
  KeyView view;
  if (LONG status = ReadView(target, view); status != ERROR_SUCCESS) return status;
  const RegValue* value = FindVisible(view, name);
  if (!value) return ERROR_FILE_NOT_FOUND;
  // A copy is needed because the view that owns the value ends with this function.
  out = *value;
  return ERROR_SUCCESS;
}

// Rounds up to whole units and fills the gap with zeros. With 4-byte units, 6 bytes give (6 + 3) /
// 4 = 2 units, the last two bytes being zero.
std::vector<wchar_t> WideUnits(const std::vector<BYTE>& data) {
  std::vector<wchar_t> units((data.size() + sizeof(wchar_t) - 1) / sizeof(wchar_t), L'\0');
  if (!data.empty()) std::memcpy(units.data(), data.data(), data.size());
  return units;
}

std::vector<BYTE> UnitBytes(const std::vector<wchar_t>& units) {
  std::vector<BYTE> out(units.size() * sizeof(wchar_t));
  if (!units.empty()) std::memcpy(out.data(), units.data(), out.size());
  return out;
}

// String data as RegGetValueW returns it: whole WCHARs, ending in a terminator
// (two for REG_MULTI_SZ) even when the stored data had none.
std::vector<BYTE> Terminated(const std::vector<BYTE>& data, DWORD type) {
  auto units = WideUnits(data);
  if (units.empty() || units.back() != L'\0') units.push_back(L'\0');
  // A multi-string needs a second terminator to close the list: a, 0 becomes a, 0, 0. Empty data
  // has just the one unit added above, so the size test keeps it at a single terminator.
  if (type == REG_MULTI_SZ && units.size() >= 2 && units[units.size() - 2] != L'\0') units.push_back(L'\0');
  return UnitBytes(units);
}

LONG Expanded(const std::vector<BYTE>& data, std::vector<BYTE>& out) {
  auto units = WideUnits(data);
  // Stored text may lack a terminator, and the expansion would then read past the end. One too
  // many does no harm, since reading stops at the first.
  units.push_back(L'\0');
  const DWORD needed = ExpandEnvironmentStringsW(units.data(), nullptr, 0);
  if (needed == 0) return ERROR_NOT_ENOUGH_MEMORY;
  std::vector<wchar_t> expanded(needed);
  const DWORD written = ExpandEnvironmentStringsW(units.data(), expanded.data(), needed);
  // The environment can change between the sizing call and this one. If the text has grown past
  // the buffer the call fails; if it has shrunk, the resize below drops the surplus.
  if (written == 0 || written > needed) return ERROR_NOT_ENOUGH_MEMORY;
  expanded.resize(written);
  out = UnitBytes(expanded);
  return ERROR_SUCCESS;
}

// Registry types are plain numbers while the filter is a set of bits, so each type has to be
// mapped to its bit.
DWORD FilterBit(DWORD type) {
  switch (type) {
    case REG_NONE:
      return RRF_RT_REG_NONE;
    case REG_SZ:
      return RRF_RT_REG_SZ;
    case REG_EXPAND_SZ:
      return RRF_RT_REG_EXPAND_SZ;
    case REG_BINARY:
      return RRF_RT_REG_BINARY;
    case REG_DWORD:
      return RRF_RT_REG_DWORD;
    case REG_MULTI_SZ:
      return RRF_RT_REG_MULTI_SZ;
    case REG_QWORD:
      return RRF_RT_REG_QWORD;
    default:
      return 0;  // only RRF_RT_ANY takes the other types
  }
}

// Checks the value's type (after expansion) against the RRF_RT_* filter.
LONG CheckFilter(DWORD flags, DWORD type, std::size_t size) {
  const DWORD filter = flags & RRF_RT_ANY;
  const DWORD bit = FilterBit(type);
  // A type without a bit of its own gives 0 here and so fails every filter short of RRF_RT_ANY.
  if (filter != RRF_RT_ANY && !(filter & bit)) return ERROR_UNSUPPORTED_TYPE;
  // The sizes of numbers are checked even under RRF_RT_ANY, so a REG_DWORD of 3 bytes is refused
  // whatever the filter.
  if (type == REG_DWORD && size != sizeof(DWORD)) return ERROR_DATATYPE_MISMATCH;
  if (type == REG_QWORD && size != sizeof(ULONGLONG)) return ERROR_DATATYPE_MISMATCH;
  // RRF_RT_DWORD and RRF_RT_QWORD take REG_BINARY only of the matching size.
  if (type == REG_BINARY && filter != RRF_RT_ANY) {
    // With RRF_RT_DWORD, taking away the binary bit leaves RRF_RT_REG_DWORD, so 4 binary bytes
    // pass and 3 do not. A filter of binary alone leaves 0, and any size passes.
    const DWORD others = filter & ~RRF_RT_REG_BINARY;
    if (others == RRF_RT_REG_DWORD && size != sizeof(DWORD)) return ERROR_DATATYPE_MISMATCH;
    if (others == RRF_RT_REG_QWORD && size != sizeof(ULONGLONG)) return ERROR_DATATYPE_MISMATCH;
  }
  return ERROR_SUCCESS;
}

LONG GetValue(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
              LPDWORD pcbData) {
  if (!(dwFlags & RRF_RT_ANY) || (pvData && !pcbData)) return ERROR_INVALID_PARAMETER;
  // Asking for REG_EXPAND_SZ by name only makes sense when it is not expanded.
  if ((dwFlags & RRF_RT_ANY) != RRF_RT_ANY && (dwFlags & RRF_RT_REG_EXPAND_SZ) && !(dwFlags & RRF_NOEXPAND))
    return ERROR_INVALID_PARAMETER;
  HKEY key = hkey;
  // Non-null only when a subkey was opened here, so that the caller's own handle is never closed.
  HKEY opened = nullptr;
  if (lpSubKey && *lpSubKey) {
    if (LONG status = RegOpenKeyExW(hkey, lpSubKey, 0, KEY_QUERY_VALUE, &opened); status != ERROR_SUCCESS)
      return status;
    key = opened;
  }
  RegValue value;
  LONG status = ReadValue(key, ValueName(lpValue), value);
  // Closed before the status is looked at, so that a failed read does not leave the handle open.
  // The value is a copy and stays usable.
  if (opened) RegCloseKey(opened);
  if (status != ERROR_SUCCESS) return status;

  DWORD type = value.type;
  std::vector<BYTE> data;
  if (type == REG_EXPAND_SZ && !(dwFlags & RRF_NOEXPAND)) {
    if ((status = Expanded(value.data, data)) != ERROR_SUCCESS) return status;
    // The filter below sees the expanded type: an expandable string passes RRF_RT_REG_SZ and is
    // reported as REG_SZ.
    type = REG_SZ;
  } else if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
    data = Terminated(value.data, type);
  } else {
    data = std::move(value.data);
  }
  if ((status = CheckFilter(dwFlags, type, data.size())) != ERROR_SUCCESS) return status;
  // Written before the copy, so a caller whose buffer is too short still learns the type.
  if (pdwType) *pdwType = type;
  return CopyData(data, static_cast<LPBYTE>(pvData), pcbData);
}

}  // namespace

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
  // A read from the capture key succeeds with no data; the type is left unwritten.
  if (Capturing() && IsCaptureKey(hKey)) {
    if (lpcbData) *lpcbData = 0;
    return ERROR_SUCCESS;
  }
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  RegValue value;
  if (LONG status = ReadValue(hKey, ValueName(lpValueName), value); status != ERROR_SUCCESS) return status;
  if (lpType) *lpType = value.type;
  return CopyData(value.data, lpData, lpcbData);
}

LSTATUS RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
                     LPDWORD pcbData) {
  if (Capturing() && IsCaptureKey(hkey)) {
    if (pcbData) *pcbData = 0;
    return ERROR_SUCCESS;
  }
  // Kept from before the call because *pcbData may come back as the size needed. For a 4-byte
  // buffer and a 10-byte value it returns as 10, and clearing that many bytes would overrun the
  // buffer.
  const DWORD capacity = (pvData && pcbData) ? *pcbData : 0;
  const LONG status = GetValue(hkey, lpSubKey, lpValue, dwFlags, pdwType, pvData, pcbData);
  if (status != ERROR_SUCCESS && (dwFlags & RRF_ZEROONFAILURE) && pvData && capacity)
    std::memset(pvData, 0, capacity);
  return status;
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
  if (Capturing() && IsCaptureWriteTarget(hKey)) return ERROR_SUCCESS;
  // A null pointer with a count of zero is allowed and stores an empty value.
  if (!lpData && cbData) return ERROR_NOACCESS;
  const std::wstring_view name = ValueName(lpValueName);
  if (name.size() > QMV_REG_MAX_VALUE_NAME) return ERROR_INVALID_PARAMETER;
  KeyTarget target;
  if (LONG status = ResolveKeyFor(hKey, KEY_SET_VALUE, target); status != ERROR_SUCCESS) return status;
  KeyRef key;
  // A merged target can have two halves, but a value is written to just one key, which is chosen
  // here.
  if (LONG status = WriteKeyOf(target, key); status != ERROR_SUCCESS) return status;
  return SetValue(key, name, dwType, std::vector<BYTE>(lpData, lpData + cbData));
}

LSTATUS RegSetKeyValueW(HKEY hKey, LPCWSTR lpSubKey, LPCWSTR lpValueName, DWORD dwType, LPCVOID lpData,
                        DWORD cbData) {
  if (Capturing() && IsCaptureWriteTarget(hKey)) return ERROR_SUCCESS;
  if (!lpSubKey || !*lpSubKey)
    return RegSetValueExW(hKey, lpValueName, 0, dwType, static_cast<const BYTE*>(lpData), cbData);
  HKEY key = nullptr;
  // Makes the subkey if it is missing, and it stays even if setting the value then fails. During a
  // capture this returns the capture key, which the set and close below accept without touching
  // the store.
  LONG status = RegCreateKeyExW(hKey, lpSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                                nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExW(key, lpValueName, 0, dwType, static_cast<const BYTE*>(lpData), cbData);
  RegCloseKey(key);
  return status;
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  if (Capturing() && IsCaptureWriteTarget(hKey)) return ERROR_SUCCESS;
  const std::wstring_view name = ValueName(lpValueName);
  KeyTarget target;
  if (LONG status = ResolveKeyFor(hKey, KEY_SET_VALUE, target); status != ERROR_SUCCESS) return status;
  if (!target.merged) return DeleteValue(target.key, name);
  ClassSides sides;
  if (LONG status = ResolveClassSides(target.classPath, sides); status != ERROR_SUCCESS) return status;
  // The root of the merged view is never taken as deleted, so there only the value is missing.
  if (!sides.hasUser && !sides.hasMachine) return target.classPath.empty() ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  LONG status = ERROR_FILE_NOT_FOUND;
  if (sides.hasUser) status = DeleteValue(sides.user, name);
  // The machine half is tried only if the user half had no such value. When both have it, the
  // user's goes and the machine's becomes visible; any other error from the user half is returned
  // as it is.
  if (status == ERROR_FILE_NOT_FOUND && sides.hasMachine) status = DeleteValue(sides.machine, name);
  return status;
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (Capturing() && IsCaptureKey(hKey)) return ERROR_NO_MORE_ITEMS;
  if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  KeyTarget target;
  if (LONG status = ResolveKeyFor(hKey, KEY_QUERY_VALUE, target); status != ERROR_SUCCESS) return status;
  KeyView view;
  if (LONG status = ReadView(target, view); status != ERROR_SUCCESS) return status;
  // Built again for each call, so deleting values while counting the index upward skips some, just
  // as with subkeys.
  const auto values = VisibleValues(view);
  if (dwIndex >= values.size()) return ERROR_NO_MORE_ITEMS;
  const RegValue& value = *values[dwIndex];
  if (LONG status = CopyName(value.name, lpValueName, lpcchValueName); status != ERROR_SUCCESS) return status;
  if (lpType) *lpType = value.type;
  // By now name and type are written, so ERROR_MORE_DATA from here comes with both filled in,
  // whereas a short name buffer returns before either the type or the data.
  return CopyData(value.data, lpData, lpcbData);
}
