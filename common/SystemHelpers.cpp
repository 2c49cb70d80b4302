/*
 * Reads file versions, prints registry keys as registry-editor text and switches on process
 * privileges. Both version functions go through one cached reader, which opens a file again only
 * when its size or last write time differs from the remembered one. The export writes a key's
 * heading and values, then calls itself for each subkey, so the text comes out depth first and
 * every level keeps its own key handle open meanwhile. Export failures leave their code as the
 * thread's last error, which is why handles are closed before that code is set.
 */
#include "common/SystemHelpers.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/handles.h"
#include "platform/fs/fileapi.h"
#include "platform/modules/winver.h"
#include "platform/threads/privileges.h"
#include "platform/user/session.h"

namespace {

// The root block `\` holds the fixed record. VerQueryValueW returns a pointer into `block`, so the
// record is copied out before the buffer goes away. `info` stays untouched on failure.
bool ReadFixedFileInfoNow(LPCWSTR path, VS_FIXEDFILEINFO& info) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &handle);
  if (size == 0) return false;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path, handle, size, block.data())) return false;
  void* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", &fixed, &length) || length != sizeof(VS_FIXEDFILEINFO)) return false;
  info = *static_cast<const VS_FIXEDFILEINFO*>(fixed);
  return true;
}

// The version records read so far, by path, with the file's size and time of
// its last change when it was read: the graph manager asks for the LAV
// filters' versions several times on every open, and each read opened and
// searched the library's file again. A file that changed is read again.
bool ReadFixedFileInfo(LPCWSTR path, VS_FIXEDFILEINFO& info) {
  struct Known {
    ULONGLONG size = 0;
    ULONGLONG written = 0;
    // False remembers that the file gave no version, so such a file is not searched again until it
    // changes.
    bool found = false;
    VS_FIXEDFILEINFO info{};
  };
  static std::mutex lock;
  static std::map<std::wstring, Known> known;
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  // Without attributes there is nothing to compare an entry with, so this path goes around the
  // cache and leaves no entry.
  if (!path || !GetFileAttributesExW(path, GetFileExInfoStandard, &attributes)) return ReadFixedFileInfoNow(path, info);
  const ULONGLONG size = static_cast<ULONGLONG>(attributes.nFileSizeHigh) << 32 | attributes.nFileSizeLow;
  const ULONGLONG written = static_cast<ULONGLONG>(attributes.ftLastWriteTime.dwHighDateTime) << 32 |
                            attributes.ftLastWriteTime.dwLowDateTime;
  {
    // The lock covers only the look-up and the store, not the file access between them. Two
    // threads that miss together both read the file, and the later store replaces the earlier.
    std::lock_guard<std::mutex> guard(lock);
    const auto it = known.find(path);
    if (it != known.end() && it->second.size == size && it->second.written == written) {
      if (it->second.found) info = it->second.info;
      return it->second.found;
    }
  }
  // Size and time were taken before the read. If the file is replaced in between, the entry
  // carries the old stamp and the next call reads again.
  Known entry{size, written, false, {}};
  entry.found = ReadFixedFileInfoNow(path, entry.info);
  if (entry.found) info = entry.info;
  std::lock_guard<std::mutex> guard(lock);
  known[path] = entry;
  return entry.found;
}

// Backslashes doubled and double quotes escaped, as the registry editor reads
// quoted names and strings.
CString Escaped(const wchar_t* text, size_t length) {
  // Stops at the first zero or at `length`, so a stored terminator counted in the length is
  // dropped. `C:\a` becomes `C:\\a`.
  CString out;
  for (size_t i = 0; i < length && text[i]; ++i) {
    if (text[i] == L'\\' || text[i] == L'"') out += L'\\';
    out += text[i];
  }
  return out;
}

bool IsStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_LINK || type == REG_MULTI_SZ;
}

// The data as a Windows registry holds it: string types in UTF-16LE (our
// WCHAR is four bytes), every other type byte for byte.
std::vector<BYTE> WindowsBytes(DWORD type, const BYTE* data, DWORD size) {
  if (!IsStringType(type)) return std::vector<BYTE>(data, data + size);
  std::vector<BYTE> out;
  auto unit = [&out](unsigned u) {
    out.push_back(static_cast<BYTE>(u & 0xFF));
    out.push_back(static_cast<BYTE>(u >> 8));
  };
  // Steps by whole characters; leftover bytes at the end that do not fill a WCHAR are dropped. The
  // copy through memcpy avoids relying on the alignment of `data`.
  for (DWORD i = 0; i + sizeof(WCHAR) <= size; i += sizeof(WCHAR)) {
    WCHAR c;
    std::memcpy(&c, data + i, sizeof c);
    auto code = static_cast<unsigned>(c);
    // Characters above U+FFFF need a surrogate pair. For U+1F600 the remainder is 0xF600, which
    // gives 0xD83D and 0xDE00, stored low byte first as 3d,d8,00,de.
    if (code >= 0x10000 && code <= 0x10FFFF) {
      code -= 0x10000;
      unit(0xD800 + (code >> 10));
      unit(0xDC00 + (code & 0x3FF));
    } else {
      unit(code & 0xFFFF);
    }
  }
  return out;
}

CString HexBytes(const std::vector<BYTE>& bytes) {
  CString out;
  for (size_t i = 0; i < bytes.size(); ++i) out.AppendFormat(i ? L",%02x" : L"%02x", bytes[i]);
  return out;
}

void Put(FILE* file, const CString& line) {
  fputws(line.GetString(), file);
  fputws(L"\n", file);
}

// Closes before setting the error so that the close cannot replace it. The constant false lets
// callers return the call directly.
bool Fail(LSTATUS status, HKEY key = nullptr) {
  if (key) RegCloseKey(key);
  SetLastError(static_cast<DWORD>(status));
  return false;
}

}  // namespace

CString GetFileVersionText(LPCWSTR path) {
  VS_FIXEDFILEINFO info{};
  CString text;
  if (ReadFixedFileInfo(path, info)) {
    text.Format(L"%lu.%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(info.dwFileVersionMS)),
                static_cast<unsigned long>(LOWORD(info.dwFileVersionMS)),
                static_cast<unsigned long>(HIWORD(info.dwFileVersionLS)),
                static_cast<unsigned long>(LOWORD(info.dwFileVersionLS)));
  }
  return text;
}

ULONGLONG GetFileVersion64(LPCWSTR path) {
  VS_FIXEDFILEINFO info{};
  if (!ReadFixedFileInfo(path, info)) return 0;
  return static_cast<ULONGLONG>(info.dwFileVersionMS) << 32 | info.dwFileVersionLS;
}

// Compares handle values, so a handle obtained by opening a key gets an empty name even if it
// refers to a root.
CString RegistryRootName(HKEY root) {
  const struct {
    HKEY key;
    const wchar_t* name;
  } roots[] = {
      {HKEY_CLASSES_ROOT, L"HKEY_CLASSES_ROOT"},
      {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER"},
      {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE"},
      {HKEY_USERS, L"HKEY_USERS"},
      {HKEY_PERFORMANCE_DATA, L"HKEY_PERFORMANCE_DATA"},
      {HKEY_CURRENT_CONFIG, L"HKEY_CURRENT_CONFIG"},
      {HKEY_DYN_DATA, L"HKEY_DYN_DATA"},
      {HKEY_PERFORMANCE_TEXT, L"HKEY_PERFORMANCE_TEXT"},
      {HKEY_PERFORMANCE_NLSTEXT, L"HKEY_PERFORMANCE_NLSTEXT"},
  };
  for (const auto& r : roots) {
    if (r.key == root) return r.name;
  }
  return CString();
}

bool ExportRegistryKeyToText(FILE* file, HKEY root, const CString& keyPath, const RegistryTextFilter& filterText) {
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExW(root, keyPath, 0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) return Fail(status);

  DWORD subKeys = 0, longestSubKey = 0, values = 0, longestName = 0, largestData = 0;
  status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &longestSubKey, nullptr, &values, &longestName,
                            &largestData, nullptr, nullptr);
  if (status != ERROR_SUCCESS) return Fail(status, key);

  CString line;
  line.Format(L"[%s\\%s]", RegistryRootName(root).GetString(), keyPath.GetString());
  Put(file, line);

  // The reported name length leaves out the terminator, hence the extra place. The spare WCHAR
  // after the data is not offered to RegEnumValueW below and therefore stays zero.
  std::vector<WCHAR> name(longestName + 1);
  std::vector<BYTE> data(largestData + sizeof(WCHAR));
  for (DWORD index = 0;; ++index) {
    // Both sizes are in-out arguments that the call overwrites with the actual lengths, so they
    // are set afresh for each value. A value that has outgrown the buffers since the query ends
    // the export with an error.
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD dataSize = largestData;
    DWORD type = 0;
    status = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &dataSize);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) return Fail(status, key);

    CString quotedName = L"\"" + Escaped(name.data(), nameLength) + L"\"=";
    if (type == REG_SZ && filterText) {
      // The buffer may still hold the tail of an earlier, longer value, so the text is bounded by
      // `dataSize`.
      CString text(reinterpret_cast<const WCHAR*>(data.data()), static_cast<int>(dataSize / sizeof(WCHAR)));
      text = CString(text.GetString());  // the stored terminator is not part of the text
      filterText(keyPath, CString(name.data(), static_cast<int>(nameLength)), text);
      line = quotedName + L"\"" + Escaped(text.GetString(), static_cast<DWORD>(text.GetLength())) + L"\"";
    } else if (type == REG_SZ) {
      line =
          quotedName + L"\"" + Escaped(reinterpret_cast<const WCHAR*>(data.data()), dataSize / sizeof(WCHAR)) + L"\"";
    } else if (type == REG_DWORD && dataSize == sizeof(DWORD)) {
      DWORD value;
      std::memcpy(&value, data.data(), sizeof value);
      line.Format(L"%sdword:%08lx", quotedName.GetString(), static_cast<unsigned long>(value));
    } else if (type == REG_BINARY) {
      line = quotedName + L"hex:" + HexBytes(WindowsBytes(type, data.data(), dataSize));
    } else {
      // The type number is printed in hexadecimal too: REG_EXPAND_SZ gives hex(2): and REG_QWORD,
      // type 11, gives hex(b):.
      line.Format(L"%shex(%lx):", quotedName.GetString(), static_cast<unsigned long>(type));
      line += HexBytes(WindowsBytes(type, data.data(), dataSize));
    }
    Put(file, line);
  }
  Put(file, CString());

  std::vector<WCHAR> subKey(longestSubKey + 1);
  for (DWORD index = 0;; ++index) {
    DWORD length = static_cast<DWORD>(subKey.size());
    status = RegEnumKeyExW(key, index, subKey.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) return Fail(status, key);
    CString childPath;
    childPath.Format(L"%s\\%s", keyPath.GetString(), CString(subKey.data(), static_cast<int>(length)).GetString());
    // The child is opened from `root` by its full path, since that same path forms its section
    // heading.
    if (!ExportRegistryKeyToText(file, root, childPath, filterText)) {
      // The nested call's error is saved across the close, so the outermost caller sees the code
      // of the level that failed.
      DWORD error = GetLastError();
      RegCloseKey(key);
      SetLastError(error);
      return false;
    }
  }
  SetLastError(static_cast<DWORD>(RegCloseKey(key)));
  return true;
}

bool EnableProcessPrivilege(LPCWSTR privilegeName) {
  SetThreadExecutionState(ES_CONTINUOUS);
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  bool enabled = false;
  if (LookupPrivilegeValueW(nullptr, privilegeName, &privileges.Privileges[0].Luid)) {
    // This call can succeed without granting the privilege and then reports
    // ERROR_NOT_ALL_ASSIGNED, so the last error decides. It has to be read before CloseHandle.
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    enabled = GetLastError() == ERROR_SUCCESS;
  }
  CloseHandle(token);
  return enabled;
}
