/*
 * Takes path text apart and puts it together without asking the file system. RootLength decides
 * how much of a path is its root; Canonicalize keeps that part untouched, and Join falls back to
 * it when the second path starts with a single separator. Join leaves "." and ".." in place, so a
 * caller who wants them resolved passes its result to Canonicalize. No state is kept between
 * calls.
 */
#include "platform/shell/PathText.h"

#include <cwctype>
#include <vector>

namespace qmv::platform::shell {
namespace {

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (FoldCase(text[i]) != FoldCase(prefix[i])) return false;
  }
  return true;
}

// Server and share after a prefix of `start` characters, ending before the
// separator that follows the share (or at the end).
std::size_t ServerShareEnd(std::wstring_view path, std::size_t start) {
  // For "\\srv\share\x" from 2, the server ends at 5 and the share at 11, which is the answer.
  // With no share the whole length is the root.
  std::size_t i = start;
  while (i < path.size() && !IsSeparator(path[i])) ++i;  // server
  if (i == path.size()) return i;
  ++i;
  while (i < path.size() && !IsSeparator(path[i])) ++i;  // share
  return i;
}

}  // namespace

wchar_t FoldCase(wchar_t c) {
  if (c >= L'a' && c <= L'z') return static_cast<wchar_t>(c - 32);
  // ASCII is folded by hand and does not depend on the C locale; towupper, used for the rest,
  // does.
  if (c < 0x80) return c;
  return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}

std::size_t RootLength(std::wstring_view path) {
  // Must come before the plain "\\?\" test, which this prefix also passes. Its 8 characters are
  // skipped to reach the server.
  if (StartsWithNoCase(path, L"\\\\?\\UNC\\")) return ServerShareEnd(path, 8);
  if (path.starts_with(L"\\\\?\\")) {
    if (path.size() >= 6 && IsDriveLetter(path[4]) && path[5] == L':') {
      // "\\?\C:\a" has a root of 7 and "\\?\C:" one of 6.
      return path.size() > 6 && IsSeparator(path[6]) ? 7 : 6;
    }
    return 4;
  }
  // Tested before the single separator below, which would give a server path a root of 1.
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return ServerShareEnd(path, 2);
  if (path.size() >= 2 && path[1] == L':' && IsDriveLetter(path[0])) {
    return path.size() > 2 && IsSeparator(path[2]) ? 3 : 2;
  }
  if (!path.empty() && IsSeparator(path[0])) return 1;
  return 0;
}

bool IsUncPath(std::wstring_view path) {
  if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return false;
  // "\\?\C:\a" also begins with two separators but names a drive.
  if (path.starts_with(L"\\\\?\\")) return StartsWithNoCase(path, L"\\\\?\\UNC\\");
  return true;
}

std::size_t ExtensionIndex(std::wstring_view path) {
  std::size_t dot = path.size();
  for (std::size_t i = 0; i < path.size(); ++i) {
    wchar_t c = path[i];
    // A separator or space discards the dot seen so far: "a.b\c" and "a.b c" have no extension.
    // The answer is then the path's size, an index callers can use directly.
    if (IsSeparator(c) || c == L' ') {
      dot = path.size();
    } else if (c == L'.') {
      dot = i;
    }
  }
  return dot;
}

std::size_t FileNameIndex(std::wstring_view path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    wchar_t c = path[i];
    // A name starts behind a separator or colon that no separator follows. The last character is
    // not tried, so a trailing separator starts no name.
    if ((IsSeparator(c) || c == L':') && !IsSeparator(path[i + 1])) start = i + 1;
  }
  return start;
}

std::wstring Canonicalize(std::wstring_view path) {
  if (path.empty()) return L"\\";
  std::size_t rootLength = RootLength(path);
  struct Component {
    std::wstring_view text;
    wchar_t separator;  // the one that followed it, 0 at the end
  };
  std::vector<Component> kept;
  std::size_t i = rootLength;
  while (i < path.size()) {
    if (IsSeparator(path[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    Component part{path.substr(i, end - i), end < path.size() ? path[end] : L'\0'};
    if (part.text == L"..") {
      // ".." removes the component before it: "C:\a\..\b" gives "C:\b". Above a root it is
      // dropped, so "C:\..\a" gives "C:\a". In a relative path it is kept, as there is nothing to
      // remove.
      if (!kept.empty() && kept.back().text != L"..") {
        kept.pop_back();
      } else if (rootLength == 0) {
        kept.push_back(part);
      }
    } else if (part.text != L".") {
      kept.push_back(part);
    }
    i = end;
  }
  std::wstring out(path.substr(0, rootLength));
  // A UNC root shows no separator of its own, so the first component needs one.
  wchar_t rootSeparator = rootLength < path.size() ? path[rootLength] : L'\\';
  if (!out.empty() && !IsSeparator(out.back()) && !kept.empty() && IsUncPath(path)) out += rootSeparator;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    out += kept[k].text;
    // Components keep the separator that first followed them, so "a//b\c" becomes "a/b\c".
    if (k + 1 < kept.size()) out += kept[k].separator ? kept[k].separator : L'\\';
  }
  // A trailing separator survives unless the root already ends in one. A relative path reduced to
  // nothing stays empty rather than becoming a root.
  if (IsSeparator(path.back()) && !out.empty() && !IsSeparator(out.back())) {
    out += path.back();
  }
  return out;
}

std::wstring Join(std::wstring_view dir, std::wstring_view file) {
  if (file.empty()) return std::wstring(dir);
  if (dir.empty()) return std::wstring(file);
  bool fileHasDrive = file.size() >= 2 && file[1] == L':';
  bool fileIsServer = file.size() >= 2 && IsSeparator(file[0]) && IsSeparator(file[1]);
  // A file with its own drive or server replaces the folder, even "C:x", which names no root.
  if (fileHasDrive || fileIsServer) return std::wstring(file);
  if (IsSeparator(file[0])) {
    // Only the folder's root is kept: "C:\a" and "\b" give "C:\b". The root's own separator is
    // dropped first, since the file brings one.
    std::size_t root = RootLength(dir);
    std::wstring_view rootText = dir.substr(0, root);
    while (!rootText.empty() && IsSeparator(rootText.back())) rootText.remove_suffix(1);
    return std::wstring(rootText) + std::wstring(file);
  }
  std::wstring out(dir);
  if (!IsSeparator(out.back())) out += L'\\';
  out += file;
  return out;
}

std::string EscapeUrlPath(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Read as unsigned so that bytes from 0x80 up give a valid table index: 0xC3 becomes "%C3". A
  // percent sign is escaped too, so text that is already escaped would be escaped twice.
  for (unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace qmv::platform::shell
