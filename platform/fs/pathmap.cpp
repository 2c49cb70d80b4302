/*
 * Translates path text between Windows and POSIX forms. A Windows path is first parsed into a
 * ParsedPath, which holds its root and its parts with `.` and `..` already resolved;
 * WindowsPathToPosix then maps that root to a folder, while GetFullWindowsPath prints the same
 * parts as Windows text, so both agree on how a path is read. The reverse direction skips the
 * parser and rewrites separators. The working directory and the mapping variables are read afresh
 * when a call needs them, so changes to them affect later calls.
 */
#include "platform/fs/pathmap.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cwctype>
#include <vector>

#include "platform/base/cddrives.h"
#include "platform/base/errors.h"
#include "platform/base/utf.h"

namespace qmv::platform {
namespace {

bool IsSep(wchar_t c) { return c == L'\\' || c == L'/'; }
bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
// Folds ASCII letters only, independent of locale, so a parsed drive is one of A to Z and fits in
// a char.
wchar_t Upper(wchar_t c) { return (c >= L'a' && c <= L'z') ? c - L'a' + L'A' : c; }

constexpr wchar_t kCurrentDrive = L'Z';

// Result of parsing: server and share count only when unc is set, drive only when it is not. share
// may be empty, as for `\\srv`. trailing records a final separator, and verbatim records a prefix
// that turns trimming off.
struct ParsedPath {
  bool unc = false;
  wchar_t drive = kCurrentDrive;
  std::wstring server;
  std::wstring share;
  std::vector<std::wstring> parts;
  bool trailing = false;
  bool verbatim = false;
};

std::vector<std::wstring> CurrentDirectoryParts() {
  std::vector<std::wstring> parts;
  std::string buffer(512, '\0');
  while (!getcwd(buffer.data(), buffer.size())) {
    // ERANGE means the buffer is too small, so it doubles from 512 to 1024 and on. Any other error
    // returns no parts, which reads as the root.
    if (errno != ERANGE) return parts;
    buffer.resize(buffer.size() * 2);
  }
  std::string_view cwd(buffer.c_str());
  std::size_t pos = 0;
  while (pos < cwd.size()) {
    std::size_t end = cwd.find('/', pos);
    if (end == std::string_view::npos) end = cwd.size();
    if (end > pos) parts.push_back(Utf8ToWide(cwd.substr(pos, end - pos)));
    pos = end + 1;
  }
  return parts;
}

// Windows drops a single trailing period from every segment and, unless the
// path ends in a separator, all trailing periods and spaces from the last one.
void TrimSegment(std::wstring& segment, bool last) {
  if (last) {
    while (!segment.empty() && (segment.back() == L'.' || segment.back() == L' ')) segment.pop_back();
    return;
  }
  std::size_t n = segment.size();
  // A middle segment `a.` becomes `a`, while `a..` stays as it is.
  if (n >= 2 && segment[n - 1] == L'.' && segment[n - 2] != L'.') segment.pop_back();
}

// Adds to whatever parts are already there, which lets `..` climb out of a preloaded current
// directory: from /home/u, `..\a.flac` leaves home and a.flac.
void AppendParts(std::wstring_view rest, ParsedPath& parsed) {
  std::vector<std::wstring> segments;
  std::size_t pos = 0;
  while (pos < rest.size()) {
    std::size_t end = pos;
    while (end < rest.size() && !IsSep(rest[end])) ++end;
    if (end > pos) segments.emplace_back(rest.substr(pos, end - pos));
    pos = end + 1;
  }
  // Must be known before the loop, since a final separator means that no segment gets the stronger
  // last-segment trimming.
  parsed.trailing = !rest.empty() && IsSep(rest.back());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    std::wstring& segment = segments[i];
    if (segment == L".") continue;
    if (segment == L"..") {
      if (!parsed.parts.empty()) parsed.parts.pop_back();
      continue;
    }
    if (!parsed.verbatim) TrimSegment(segment, i + 1 == segments.size() && !parsed.trailing);
    // Trimming can use up a whole segment: a final `...` becomes empty and is dropped.
    if (!segment.empty()) parsed.parts.push_back(std::move(segment));
  }
}

// Splits `\\server\share\rest` (without the leading separators) into its parts.
bool ParseUnc(std::wstring_view text, ParsedPath& parsed) {
  parsed.unc = true;
  std::size_t end = 0;
  while (end < text.size() && !IsSep(text[end])) ++end;
  parsed.server.assign(text.substr(0, end));
  if (parsed.server.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  while (end < text.size() && IsSep(text[end])) ++end;
  std::size_t shareEnd = end;
  while (shareEnd < text.size() && !IsSep(text[shareEnd])) ++shareEnd;
  // A missing share is accepted here. GetFullWindowsPath can still print such a path, while
  // WindowsPathToPosix refuses it.
  parsed.share.assign(text.substr(end, shareEnd - end));
  AppendParts(text.substr(shareEnd), parsed);
  if (parsed.parts.empty() && shareEnd == text.size()) parsed.trailing = false;
  return true;
}

// The order of the tests matters: the `\\?\` forms also begin with two separators and would
// otherwise be read as UNC names. An embedded NUL is refused because it would cut the path short
// in C calls.
bool ParseWindowsPath(std::wstring_view path, ParsedPath& parsed) {
  if (path.empty() || path.find(L'\0') != std::wstring_view::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\??\\")) {
    parsed.verbatim = true;
    std::wstring_view rest = path.substr(4);
    if (rest.size() >= 4 && Upper(rest[0]) == L'U' && Upper(rest[1]) == L'N' && Upper(rest[2]) == L'C' &&
        IsSep(rest[3]))
      return ParseUnc(rest.substr(4), parsed);
    if (rest.size() >= 2 && IsLetter(rest[0]) && rest[1] == L':' && (rest.size() == 2 || IsSep(rest[2]))) {
      parsed.drive = Upper(rest[0]);
      AppendParts(rest.substr(2), parsed);
      return true;
    }
    SetLastError(ERROR_NOT_SUPPORTED);  // volume GUID names and other object names
    return false;
  }
  if (path.size() >= 2 && IsSep(path[0]) && IsSep(path[1])) {
    // Only a lone dot or question mark is a device prefix; `\\.name\share` goes on as an ordinary
    // server name.
    if (path.size() >= 3 && (path[2] == L'.' || path[2] == L'?') && (path.size() == 3 || IsSep(path[3]))) {
      SetLastError(ERROR_NOT_SUPPORTED);  // device namespace
      return false;
    }
    return ParseUnc(path.substr(2), parsed);
  }
  if (path.size() >= 2 && IsLetter(path[0]) && path[1] == L':') {
    parsed.drive = Upper(path[0]);
    std::wstring_view rest = path.substr(2);
    // With /home/u as the current directory, `Z:a` gives home, u, a, while `Z:\a` gives just a.
    if ((rest.empty() || !IsSep(rest[0])) && parsed.drive == kCurrentDrive) parsed.parts = CurrentDirectoryParts();
    AppendParts(rest, parsed);
    return true;
  }
  if (!IsSep(path[0])) parsed.parts = CurrentDirectoryParts();
  AppendParts(path, parsed);
  return true;
}

// Returns an empty string when the variable is unset or not absolute. Final slashes go, so
// `/mnt/x//` becomes `/mnt/x` and joining adds exactly one; a bare `/` is kept so that it differs
// from unset.
std::string MappedRoot(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value || value[0] != '/') return {};
  std::string root(value);
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root.empty() ? std::string("/") : root;
}

// Compares character by character, so case pairs of different length, such as ß and SS, do not
// match.
bool SameNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  return true;
}

// A disc's file system is read without regard to case: each part takes the
// name found on the disc. A part that matches nothing stays as given.
std::string ResolveOnDisc(std::string base, const std::vector<std::wstring>& parts) {
  for (const auto& part : parts) {
    std::string name = WideToUtf8(part);
    std::string exact = base + '/' + name;
    struct stat st;
    // An exact name wins over one that differs only in case. Otherwise the first match in
    // directory order is taken, and the next part is looked up below it.
    if (lstat(exact.c_str(), &st) != 0) {
      if (DIR* dir = opendir(base.c_str())) {
        while (dirent* item = readdir(dir)) {
          if (SameNoCase(Utf8ToWide(item->d_name), part)) {
            name = item->d_name;
            break;
          }
        }
        closedir(dir);
      }
    }
    base += '/' + name;
  }
  return base;
}

}  // namespace

bool WindowsPathToPosix(std::wstring_view path, std::string& out) {
  out.clear();
  ParsedPath parsed;
  if (!ParseWindowsPath(path, parsed)) return false;
  std::string result;
  if (parsed.unc) {
    std::string root = MappedRoot("QMV_UNC_ROOT");
    // ParseUnc stores server and share as written, without resolving dots, so `..` in either would
    // step out of the mapped folder.
    if (root.empty() || parsed.share.empty() || parsed.server == L"." || parsed.server == L".." ||
        parsed.share == L"." || parsed.share == L"..") {
      SetLastError(ERROR_BAD_NETPATH);
      return false;
    }
    // A root of `/` adds nothing, since the next piece brings its own slash and the result would
    // otherwise start with two.
    if (root != "/") result = root;
    result += '/' + WideToUtf8(parsed.server) + '/' + WideToUtf8(parsed.share);
  } else if (std::string disc = CdDriveFolder(parsed.drive); !disc.empty() && parsed.drive != kCurrentDrive) {
    result = ResolveOnDisc(disc == "/" ? std::string() : disc, parsed.parts);
    if (result.empty()) result = "/";
    else if (parsed.trailing && !parsed.parts.empty()) result += '/';
    out = std::move(result);
    return true;
  } else if (parsed.drive != kCurrentDrive) {
    char variable[] = "QMV_DRIVE_?";
    // sizeof counts the terminator, so size - 2 is the question mark: index 10 of 12 bytes.
    variable[sizeof(variable) - 2] = static_cast<char>(parsed.drive);
    std::string root = MappedRoot(variable);
    if (root.empty()) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    if (root != "/") result = root;
  }
  for (const auto& part : parsed.parts) result += '/' + WideToUtf8(part);
  // No text at all means the POSIX root. A final separator survives only after a part: `Z:\a\`
  // gives `/a/`.
  if (result.empty()) result = "/";
  else if (parsed.trailing && !parsed.parts.empty()) result += '/';
  out = std::move(result);
  return true;
}

std::string WindowsPathToPosix(std::wstring_view path) {
  std::string out;
  WindowsPathToPosix(path, out);
  return out;
}

std::wstring PosixPathToWindows(std::string_view path) {
  std::wstring wide = Utf8ToWide(path);
  std::wstring result;
  result.reserve(wide.size() + 2);
  if (!wide.empty() && wide[0] == L'/') result = L"Z:";
  for (wchar_t c : wide) {
    if (c == L'/') {
      // Runs of slashes collapse into one backslash: `/a//b/` becomes `Z:\a\b\`.
      if (!result.empty() && result.back() == L'\\') continue;
      result += L'\\';
    } else {
      result += c;
    }
  }
  return result;
}

// `path` must not view `out`, which is cleared before parsing.
bool GetFullWindowsPath(std::wstring_view path, std::wstring& out) {
  out.clear();
  ParsedPath parsed;
  if (!ParseWindowsPath(path, parsed)) return false;
  std::wstring result;
  if (parsed.verbatim) result = parsed.unc ? L"\\\\?\\UNC\\" : L"\\\\?\\";
  else if (parsed.unc) result = L"\\\\";
  if (parsed.unc) {
    result += parsed.server;
    if (!parsed.share.empty()) result += L'\\' + parsed.share;
  } else {
    result += parsed.drive;
    result += L':';
  }
  for (const auto& part : parsed.parts) result += L'\\' + part;
  // A drive root needs its backslash even if none was typed, so `Z:\a\..` gives `Z:\`; a UNC root
  // gets one only if the input ended in a separator.
  if (!parsed.unc && parsed.parts.empty()) result += L'\\';
  else if (parsed.trailing) result += L'\\';
  out = std::move(result);
  return true;
}

std::wstring CurrentDirectoryWindows() {
  std::wstring result = L"Z:";
  auto parts = CurrentDirectoryParts();
  for (const auto& part : parts) result += L'\\' + part;
  if (parts.empty()) result += L'\\';
  return result;
}

}  // namespace qmv::platform
