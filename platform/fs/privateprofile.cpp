/*
 * Reads and edits INI files as lists of lines. Load decodes a whole file into a Profile and Save
 * encodes it again, so lines that an edit does not touch keep their text and order, comments
 * included. The writer and the string reader both go through ProfilePath, Load and FindSection,
 * and the integer reader parses what the string reader returns. Nothing is kept in memory between
 * calls.
 */
#include "platform/fs/privateprofile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/fs/knownfolders.h"
#include "platform/fs/pathmap.h"
#include "platform/text/nls.h"

using namespace qmv::platform;

namespace {

// The lines carry no line ends. Load sets utf16 from the byte-order mark, and Save relies on it to
// write the file back in the same encoding.
struct Profile {
  bool utf16 = false;
  std::vector<std::wstring> lines;
};

// The POSIX path of a profile file; a bare name lies in the Windows folder.
bool ProfilePath(LPCWSTR fileName, std::string* path) {
  if (!fileName || !*fileName) return false;
  std::wstring name = fileName;
  // "a.ini" is placed in the Windows folder, while "C:a.ini" and "sub/a.ini" already hold one of
  // the three characters and go to the path mapping as they are.
  if (name.find_first_of(L"\\/:") == std::wstring::npos) {
    WCHAR folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_WINDOWS, nullptr, 0, folder))) return false;
    name = std::wstring(folder) + L"\\" + name;
  }
  return WindowsPathToPosix(name, *path);
}

std::wstring Trim(std::wstring_view text) {
  const auto first = text.find_first_not_of(L" \t\r");
  // Without this return, text made only of blanks would reach the subtraction below with npos.
  if (first == std::wstring_view::npos) return {};
  const auto last = text.find_last_not_of(L" \t\r");
  return std::wstring(text.substr(first, last - first + 1));
}

bool SameName(std::wstring_view a, std::wstring_view b) {
  // The sizes must be compared first, because std::equal reads as many characters of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return towlower(x) == towlower(y); });
}

// False when the file exists but cannot be read; a missing file is empty.
bool Load(const std::string& path, Profile* profile) {
  profile->lines.clear();
  profile->utf16 = false;
  FILE* file = std::fopen(path.c_str(), "rb");
  // Treating a missing file as empty lets a write create it and lets a read fall through to the
  // default.
  if (!file) return errno == ENOENT;
  std::string bytes;
  char chunk[65536];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.append(chunk, n);
  const bool failed = std::ferror(file);
  std::fclose(file);
  if (failed) return false;
  std::wstring text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    profile->utf16 = true;
    // An odd last byte is dropped: 7 bytes give (7 - 2) / 2 = 2 units, taken from bytes 2 to 5.
    std::u16string units((bytes.size() - 2) / 2, u'\0');
    // The casts to unsigned char stop a byte such as 0xE9 from being sign-extended and filling the
    // high half of the unit.
    for (size_t i = 0; i < units.size(); ++i)
      units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                       (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
    text = Utf16ToWide(units);
  } else {
    std::string_view view(bytes);
    // The mark has to go, or the first line would not begin with "[" and its section would not be
    // found.
    if (view.size() >= 3 && view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
    text = IsValidUtf8(view) ? Utf8ToWide(view) : DecodeLegacyText(view);
  }
  size_t start = 0;
  // A line feed ends a line rather than separating two, so "a\r\nb\r\n" gives two lines and no
  // empty third one.
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    profile->lines.push_back(std::move(line));
    start = end + 1;
  }
  return true;
}

bool Save(const std::string& path, const Profile& profile) {
  std::wstring text;
  // Each line gets CR LF, including a last line that had no line end and lines that ended in a
  // bare LF.
  for (const std::wstring& line : profile.lines) text += line + L"\r\n";
  std::string bytes;
  if (profile.utf16) {
    bytes = "\xFF\xFE";
    for (char16_t unit : WideToUtf16(text)) {
      bytes.push_back(static_cast<char>(unit & 0xFF));
      bytes.push_back(static_cast<char>(unit >> 8));
    }
  } else {
    bytes = WideToUtf8(text);
  }
  // The temporary file lies beside the target because rename cannot cross file systems.
  const std::string temporary = path + ".qmv-new";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    // A write may be interrupted or take just part of the data, so the loop goes on from the count
    // written so far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // The data is flushed before the rename, so that the name is not switched to contents that have
  // yet to reach the disk.
  const bool complete = written == bytes.size() && fsync(fd) == 0;
  close(fd);
  // On failure the temporary file is removed and the old profile stays as it was.
  if (!complete || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

// The section's name when the line is a section header.
bool SectionHeader(const std::wstring& line, std::wstring* name) {
  const std::wstring trimmed = Trim(line);
  if (trimmed.size() < 2 || trimmed.front() != L'[') return false;
  // Text after the first "]" is ignored: "[ Main ] ; note" names the section "Main". "[]" is a
  // header with an empty name.
  const auto close = trimmed.find(L']');
  if (close == std::wstring::npos) return false;
  *name = Trim(std::wstring_view(trimmed).substr(1, close - 1));
  return true;
}

// The key of a "key=value" line.
bool KeyLine(const std::wstring& line, std::wstring* key, std::wstring* value) {
  const std::wstring trimmed = Trim(line);
  if (trimmed.empty() || trimmed[0] == L';') return false;
  const auto equals = line.find(L'=');
  // The line is split at its first equals sign, so "a=b=c" has the key "a" and the value "b=c".
  if (equals == std::wstring::npos) return false;
  *key = Trim(std::wstring_view(line).substr(0, equals));
  if (value) *value = Trim(std::wstring_view(line).substr(equals + 1));
  return true;
}

// The lines [begin, end) of a section's body; false when there is no such section.
bool FindSection(const Profile& profile, std::wstring_view section, size_t* header, size_t* end) {
  // The first section of that name wins, and a later one with the same name is not looked at. The
  // body starts at header + 1 and runs to the next header or the end of the file.
  for (size_t i = 0; i < profile.lines.size(); ++i) {
    std::wstring name;
    if (!SectionHeader(profile.lines[i], &name) || !SameName(name, section)) continue;
    size_t j = i + 1;
    std::wstring other;
    while (j < profile.lines.size() && !SectionHeader(profile.lines[j], &other)) ++j;
    *header = i;
    *end = j;
    return true;
  }
  return false;
}

// Copies a list of null-terminated names, cut as the API cuts lists.
DWORD CopyList(const std::vector<std::wstring>& names, LPWSTR buffer, DWORD size) {
  // A list needs room for two terminators, so a smaller buffer gets an empty string at most.
  if (size < 2) {
    if (size == 1) buffer[0] = L'\0';
    return 0;
  }
  DWORD at = 0;
  for (const std::wstring& name : names) {
    if (at + name.size() + 1 > size - 1) {
      // What fits of the name, then the two terminators.
      const DWORD room = size - 2 - at;
      std::wmemcpy(buffer + at, name.data(), std::min<size_t>(room, name.size()));
      buffer[size - 2] = L'\0';
      buffer[size - 1] = L'\0';
      return size - 2;
    }
    std::wmemcpy(buffer + at, name.data(), name.size());
    at += static_cast<DWORD>(name.size());
    buffer[at++] = L'\0';
  }
  // This second null closes the list. "ab" and "cd" in a buffer of 7 fill places 0 to 5, the
  // closing null takes place 6, and 6 is returned.
  buffer[at] = L'\0';
  return at;
}

DWORD CopyValue(const std::wstring& value, LPWSTR buffer, DWORD size) {
  // A size of zero must leave here, since size - 1 would wrap round to a huge limit.
  if (size == 0) return 0;
  const DWORD n = static_cast<DWORD>(std::min<size_t>(value.size(), size - 1));
  std::wmemcpy(buffer, value.data(), n);
  buffer[n] = L'\0';
  return n;
}

}  // namespace

BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName) {
  std::string path;
  if (!lpAppName || !ProfilePath(lpFileName, &path)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Profile profile;
  if (!Load(path, &profile)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  size_t header = 0, end = 0;
  const bool found = FindSection(profile, lpAppName, &header, &end);
  if (!lpKeyName) {
    if (found)
      profile.lines.erase(profile.lines.begin() + static_cast<std::ptrdiff_t>(header),
                          profile.lines.begin() + static_cast<std::ptrdiff_t>(end));
  } else if (!found) {
    // Removing a key from a section that does not exist changes nothing, so the file is neither
    // created nor rewritten.
    if (!lpString) return TRUE;
    profile.lines.push_back(L"[" + std::wstring(lpAppName) + L"]");
    profile.lines.push_back(std::wstring(lpKeyName) + L"=" + lpString);
  } else {
    // The value end stands for "key not found", as the search below stays under it.
    size_t line = end;
    for (size_t i = header + 1; i < end; ++i) {
      std::wstring key;
      if (KeyLine(profile.lines[i], &key, nullptr) && SameName(key, Trim(lpKeyName))) {
        line = i;
        break;
      }
    }
    if (line < end) {
      // The whole line is rebuilt, so the key takes the caller's spelling and blanks around the
      // old value are lost.
      if (lpString)
        profile.lines[line] = std::wstring(lpKeyName) + L"=" + lpString;
      else
        profile.lines.erase(profile.lines.begin() + static_cast<std::ptrdiff_t>(line));
    } else if (lpString) {
      // After the section's last non-blank line.
      size_t at = end;
      while (at > header + 1 && Trim(profile.lines[at - 1]).empty()) --at;
      // For "[A]", "x=1", "", "[B]" the end is 3; one step back over the blank line gives 2, so
      // the new key follows "x=1" and the blank line still parts the sections.
      profile.lines.insert(profile.lines.begin() + static_cast<std::ptrdiff_t>(at),
                           std::wstring(lpKeyName) + L"=" + lpString);
    } else {
      return TRUE;
    }
  }
  if (!Save(path, profile)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                               DWORD nSize, LPCWSTR lpFileName) {
  if (!lpReturnedString || nSize == 0) return 0;
  Profile profile;
  std::string path;
  // When either step fails the profile has no lines, so a list of sections comes out empty and a
  // lookup ends in the default.
  const bool loaded = ProfilePath(lpFileName, &path) && Load(path, &profile);
  if (!lpAppName) {
    std::vector<std::wstring> names;
    for (const std::wstring& line : profile.lines) {
      std::wstring name;
      if (SectionHeader(line, &name)) names.push_back(name);
    }
    return CopyList(names, lpReturnedString, nSize);
  }
  size_t header = 0, end = 0;
  const bool found = loaded && FindSection(profile, lpAppName, &header, &end);
  if (!lpKeyName) {
    std::vector<std::wstring> keys;
    if (found)
      for (size_t i = header + 1; i < end; ++i) {
        std::wstring key;
        if (KeyLine(profile.lines[i], &key, nullptr)) keys.push_back(key);
      }
    return CopyList(keys, lpReturnedString, nSize);
  }
  if (found) {
    for (size_t i = header + 1; i < end; ++i) {
      std::wstring key, value;
      if (!KeyLine(profile.lines[i], &key, &value) || !SameName(key, Trim(lpKeyName))) continue;
      // The size check stops a lone quote from serving as both opening and closing one. Only the
      // outer pair goes: a value of "'a'" in double quotes keeps its single quotes.
      if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      return CopyValue(value, lpReturnedString, nSize);
    }
  }
  // Reached only when the key is missing; a key with an empty value has already returned an empty
  // string.
  std::wstring fallback = lpDefault ? lpDefault : L"";
  while (!fallback.empty() && fallback.back() == L' ') fallback.pop_back();
  return CopyValue(fallback, lpReturnedString, nSize);
}

UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
  WCHAR text[64];
  // An empty or missing value gives the default, but text without leading digits, such as "abc",
  // gives 0. Values are cut to 63 characters here.
  if (!GetPrivateProfileStringW(lpAppName, lpKeyName, L"", text, 64, lpFileName)) return static_cast<UINT>(nDefault);
  const WCHAR* p = text;
  while (*p == L' ' || *p == L'\t') ++p;
  const bool negative = *p == L'-';
  if (negative) ++p;
  // Digits beyond what 32 bits hold wrap round, in unsigned arithmetic
  // where that is defined, whatever the number of digits.
  UINT value = 0;
  while (*p >= L'0' && *p <= L'9') value = value * 10u + static_cast<UINT>(*p++ - L'0');
  // "-5x" reads as 5 and returns 4294967291, which is -5 once the caller converts it to INT.
  return negative ? 0u - value : value;
}
