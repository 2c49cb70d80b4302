#include "platform/dshow/graph/SourceChoice.h"

#include <cwctype>
#include <string>
#include <vector>

#include "platform/com/objbase.h"
#include "platform/dshow/uuids.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/winreg.h"

namespace qmv::platform {
namespace {

class RegKey {
 public:
  RegKey(HKEY parent, const std::wstring& path) {
    if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &m_key) != ERROR_SUCCESS) m_key = nullptr;
  }
  ~RegKey() {
    if (m_key) RegCloseKey(m_key);
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  explicit operator bool() const { return m_key != nullptr; }
  HKEY get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

bool ReadString(HKEY key, LPCWSTR value, std::wstring& out) {
  WCHAR buffer[260] = {};
  DWORD cb = sizeof(buffer);
  if (RegGetValueW(key, nullptr, value, RRF_RT_REG_SZ, nullptr, buffer, &cb) != ERROR_SUCCESS) return false;
  out = buffer;
  return true;
}

bool ParseGuidText(const std::wstring& text, GUID& guid) {
  return !text.empty() && SUCCEEDED(CLSIDFromString(text.c_str(), &guid));
}

bool ReadGuid(HKEY key, LPCWSTR value, GUID& guid) {
  std::wstring text;
  return ReadString(key, value, text) && ParseGuidText(text, guid);
}

std::wstring Lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

std::wstring ExtensionOf(const std::wstring& name) {
  size_t component = name.find_last_of(L"\\/");
  size_t dot = name.find_last_of(L'.');
  if (dot == std::wstring::npos || (component != std::wstring::npos && dot < component)) return {};
  return Lower(name.substr(dot));
}

// A protocol is the text before the first colon when it is longer than a
// drive letter; "\\?\C:\..." is a local name.
std::wstring ProtocolOf(const std::wstring& name) {
  if (name.rfind(L"\\\\?\\", 0) == 0) return {};
  size_t colon = name.find(L':');
  if (colon == std::wstring::npos || colon < 2) return {};
  return Lower(name.substr(0, colon));
}

std::wstring Trim(const std::wstring& text) {
  size_t begin = text.find_first_not_of(L" \t");
  if (begin == std::wstring::npos) return {};
  size_t end = text.find_last_not_of(L" \t");
  return text.substr(begin, end - begin + 1);
}

bool HexBytes(const std::wstring& text, std::vector<BYTE>& bytes) {
  if (text.size() % 2 != 0) return false;
  bytes.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    auto digit = [](wchar_t c) -> int {
      if (c >= L'0' && c <= L'9') return c - L'0';
      if (c >= L'a' && c <= L'f') return c - L'a' + 10;
      if (c >= L'A' && c <= L'F') return c - L'A' + 10;
      return -1;
    };
    int hi = digit(text[i]);
    int lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<BYTE>(hi * 16 + lo));
  }
  return true;
}

bool ParseInteger(const std::wstring& text, long long& value) {
  if (text.empty()) return false;
  size_t used = 0;
  try {
    value = std::stoll(text, &used, 10);
  } catch (...) {
    return false;
  }
  return used == text.size();
}

bool FindByCheckBytes(HANDLE file, SourceFilterChoice& choice) {
  RegKey mediaTypes(HKEY_CLASSES_ROOT, L"Media Type");
  if (!mediaTypes) return false;
  WCHAR majorName[QMV_REG_MAX_KEY_NAME + 1];
  for (DWORD i = 0;; ++i) {
    DWORD cch = QMV_REG_MAX_KEY_NAME + 1;
    if (RegEnumKeyExW(mediaTypes.get(), i, majorName, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    GUID major{};
    if (!ParseGuidText(majorName, major)) continue;  // "Extensions" and the like
    RegKey majorKey(mediaTypes.get(), majorName);
    if (!majorKey) continue;
    WCHAR subName[QMV_REG_MAX_KEY_NAME + 1];
    for (DWORD j = 0;; ++j) {
      DWORD cchSub = QMV_REG_MAX_KEY_NAME + 1;
      if (RegEnumKeyExW(majorKey.get(), j, subName, &cchSub, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        break;
      GUID sub{};
      if (!ParseGuidText(subName, sub)) continue;
      RegKey subKey(majorKey.get(), subName);
      GUID source{};
      if (!subKey || !ReadGuid(subKey.get(), L"Source Filter", source) || source == GUID_NULL) continue;
      WCHAR valueName[QMV_REG_MAX_KEY_NAME + 1];
      WCHAR data[512];
      for (DWORD k = 0;; ++k) {
        DWORD cchName = QMV_REG_MAX_KEY_NAME + 1;
        DWORD type = 0;
        DWORD cbData = sizeof(data) - sizeof(WCHAR);
        LSTATUS status = RegEnumValueW(subKey.get(), k, valueName, &cchName, nullptr, &type,
                                       reinterpret_cast<LPBYTE>(data), &cbData);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS || type != REG_SZ) continue;
        data[cbData / sizeof(WCHAR)] = L'\0';
        if (std::wstring(valueName) == L"Source Filter") continue;
        if (MatchesCheckBytes(file, data)) {
          choice.clsid = source;
          choice.majortype = major;
          choice.subtype = sub;
          return true;
        }
      }
    }
  }
  return false;
}

bool FindByExtension(const std::wstring& extension, SourceFilterChoice& choice) {
  if (extension.empty()) return false;
  RegKey key(HKEY_CLASSES_ROOT, L"Media Type\\Extensions\\" + extension);
  GUID source{};
  if (!key || !ReadGuid(key.get(), L"Source Filter", source) || source == GUID_NULL) return false;
  choice.clsid = source;
  if (!ReadGuid(key.get(), L"Media Type", choice.majortype)) choice.majortype = GUID_NULL;
  if (!ReadGuid(key.get(), L"Subtype", choice.subtype)) choice.subtype = GUID_NULL;
  return true;
}

void FindByProtocol(const std::wstring& protocol, const std::wstring& extension, SourceFilterChoice& choice) {
  choice = SourceFilterChoice{CLSID_URLReader, GUID_NULL, GUID_NULL};
  RegKey key(HKEY_CLASSES_ROOT, protocol);
  if (!key) return;
  GUID source{};
  if (!extension.empty()) {
    RegKey extensions(key.get(), L"Extensions");
    if (extensions && ReadGuid(extensions.get(), extension.c_str(), source) && source != GUID_NULL) {
      choice.clsid = source;
      return;
    }
  }
  if (ReadGuid(key.get(), L"Source Filter", source) && source != GUID_NULL) choice.clsid = source;
}

}  // namespace

bool MatchesCheckBytes(HANDLE file, LPCWSTR checkBytes) {
  if (!checkBytes || file == INVALID_HANDLE_VALUE || !file) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return false;
  auto read = [file](LONGLONG position, BYTE* buffer, DWORD count) {
    LARGE_INTEGER to{};
    to.QuadPart = position;
    DWORD got = 0;
    return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) && ReadFile(file, buffer, count, &got, nullptr) &&
           got == count;
  };
  return MatchesCheckBytes(read, size.QuadPart, checkBytes);
}

bool MatchesCheckBytes(const std::function<bool(LONGLONG, BYTE*, DWORD)>& readAt, LONGLONG fileSize,
                       LPCWSTR checkBytes) {
  if (!checkBytes) return false;
  std::vector<std::wstring> parts;
  std::wstring text(checkBytes);
  size_t start = 0;
  while (true) {
    size_t comma = text.find(L',', start);
    parts.push_back(Trim(text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start)));
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  if (parts.size() < 4 || parts.size() % 4 != 0) return false;
  for (size_t g = 0; g < parts.size(); g += 4) {
    long long offset = 0;
    long long length = 0;
    if (!ParseInteger(parts[g], offset) || !ParseInteger(parts[g + 1], length) || length <= 0) return false;
    std::vector<BYTE> value;
    std::vector<BYTE> mask;
    if (!HexBytes(parts[g + 3], value) || static_cast<long long>(value.size()) != length) return false;
    std::wstring maskText = parts[g + 2];
    if (maskText.size() > parts[g + 3].size()) return false;
    maskText.append(parts[g + 3].size() - maskText.size(), L'F');
    if (!HexBytes(maskText, mask)) return false;
    long long position = offset < 0 ? fileSize + offset : offset;
    if (position < 0 || position + length > fileSize) return false;
    std::vector<BYTE> read(value.size());
    if (!readAt(position, read.data(), static_cast<DWORD>(read.size()))) return false;
    for (size_t i = 0; i < value.size(); ++i) {
      if ((read[i] & mask[i]) != value[i]) return false;
    }
  }
  return true;
}

HRESULT FindSourceFilter(LPCWSTR fileName, SourceFilterChoice* choice) {
  if (!fileName || !choice) return E_POINTER;
  std::wstring name(fileName);
  name.erase(0, name.find_first_not_of(L" \t"));
  std::wstring extension = ExtensionOf(name);
  std::wstring protocol = ProtocolOf(name);
  if (!protocol.empty() && protocol != L"file") {
    FindByProtocol(protocol, extension, *choice);
    return S_OK;
  }
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return VFW_E_NOT_FOUND;
  if (!FindByExtension(extension, *choice) && !FindByCheckBytes(file, *choice)) {
    *choice = SourceFilterChoice{CLSID_AsyncReader, MEDIATYPE_Stream, GUID_NULL};
  }
  CloseHandle(file);
  return S_OK;
}

}  // namespace qmv::platform
