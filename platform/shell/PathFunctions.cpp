// The shell's path functions that work on text only.
#include <cwchar>
#include <cwctype>
#include <string>
#include <string_view>

#include "platform/shell/PathText.h"
#include "platform/shell/shlwapi.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/winuser.h"

using namespace qmv::platform::shell;

namespace {

// Writes text and its terminator into a MAX_PATH buffer; false (buffer left
// alone) when it does not fit.
bool StoreMaxPath(LPWSTR buffer, std::wstring_view text) {
  // The longest text that fits is 259 characters, as the terminator takes the last place.
  if (text.size() >= MAX_PATH) return false;
  text.copy(buffer, text.size());
  buffer[text.size()] = L'\0';
  return true;
}

// True when nothing follows the root: "C:\" and "\\server\share" pass, "C:\a" does not.
bool IsRootText(std::wstring_view path) {
  std::size_t root = RootLength(path);
  if (root == 0 || root != path.size()) return false;
  if (path.size() == 2 && path[1] == L':') return false;  // "C:" is a drive, not a root
  // The bare prefix counts as a root of 4 characters but names no place, so it is refused.
  if (path.size() == 4 && path.starts_with(L"\\\\?\\")) return false;
  return true;
}

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

bool MatchPattern(std::wstring_view name, std::wstring_view pattern) {
  // "*.*" also takes names without a dot, which the matcher below would refuse.
  if (pattern == L"*.*" || pattern == L"*") return true;
  // Iterative matcher with one back-tracking point for the last '*'.
  std::size_t n = 0, p = 0, starP = std::wstring_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      // A star first stands for nothing. On a later mismatch it takes one more character and
      // matching resumes behind it. With "*b" and "abcb", the star takes "a", "b" matches, "c" is
      // left over, so the star grows to "abc" and the last "b" completes the match.
      starP = p++;
      starN = n;
    } else if (starP != std::wstring_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  // Leftover stars may stand for nothing; anything else left in the pattern means the name was too
  // short.
  return p == pattern.size();
}

// Splits the path after its root into components.
std::size_t CountCommonComponents(std::wstring_view a, std::wstring_view b, std::size_t& endA, std::size_t& endB) {
  // Answers 0 when the roots differ, otherwise 1 for the root plus one for each shared component.
  // The ends point just behind the last shared component. "C:\a\b" and "C:\A\c" give 2, with both
  // ends at 4. Two relative paths have equal empty roots and so give at least 1.
  std::size_t rootA = RootLength(a), rootB = RootLength(b);
  endA = endB = 0;
  if (!EqualNoCase(a.substr(0, rootA), b.substr(0, rootB))) return 0;
  std::size_t i = rootA, j = rootB, common = 1;
  endA = rootA;
  endB = rootB;
  while (true) {
    while (i < a.size() && IsSeparator(a[i])) ++i;
    while (j < b.size() && IsSeparator(b[j])) ++j;
    std::size_t ei = i, ej = j;
    while (ei < a.size() && !IsSeparator(a[ei])) ++ei;
    while (ej < b.size() && !IsSeparator(b[ej])) ++ej;
    // Whole components are compared, so "foo" and "foobar" have nothing in common.
    if (ei == i || ej == j || !EqualNoCase(a.substr(i, ei - i), b.substr(j, ej - j))) break;
    ++common;
    endA = i = ei;
    endB = j = ej;
  }
  return common;
}

}  // namespace

LPWSTR PathFindExtensionW(LPCWSTR pszPath) {
  if (!pszPath) return nullptr;
  std::wstring_view path(pszPath);
  // Without an extension this points at the terminator, not null, and the functions below that
  // add, remove or rename an extension rely on that. The result points into the caller's string.
  return const_cast<LPWSTR>(pszPath + ExtensionIndex(path));
}

LPWSTR PathFindFileNameW(LPCWSTR pszPath) {
  if (!pszPath) return nullptr;
  // A trailing separator stays with the name: for "C:\a\" the result is "a\".
  return const_cast<LPWSTR>(pszPath + FileNameIndex(pszPath));
}

void PathStripPathW(LPWSTR pszPath) {
  if (!pszPath) return;
  std::size_t start = FileNameIndex(pszPath);
  // Source and target overlap, so this must be a move; the extra character carries the terminator
  // along.
  if (start) std::wmemmove(pszPath, pszPath + start, std::wcslen(pszPath + start) + 1);
}

BOOL PathRemoveFileSpecW(LPWSTR pszPath) {
  if (!pszPath) return FALSE;
  std::wstring_view path(pszPath);
  std::size_t root = RootLength(path);
  std::size_t cut = std::wstring_view::npos;
  // The search stops at the root so that its separators survive. "C:\a\b" is cut at 4 and becomes
  // "C:\a".
  for (std::size_t i = path.size(); i > root; --i) {
    if (IsSeparator(path[i - 1])) {
      cut = i - 1;
      break;
    }
  }
  if (cut == std::wstring_view::npos) {
    // No separator follows the root. "C:\a" is cut back to "C:\", while "C:\" itself has nothing
    // to remove and answers FALSE.
    if (path.size() <= root) return FALSE;
    cut = root;
  }
  pszPath[cut] = L'\0';
  return TRUE;
}

BOOL PathStripToRootW(LPWSTR pszPath) {
  if (!pszPath) return FALSE;
  std::size_t root = RootLength(pszPath);
  // A path without a root becomes empty, and the answer is then FALSE.
  pszPath[root] = L'\0';
  return root > 0 ? TRUE : FALSE;
}

LPWSTR PathRemoveBackslashW(LPWSTR pszPath) {
  if (!pszPath) return nullptr;
  std::size_t length = std::wcslen(pszPath);
  if (length == 0) return pszPath;
  LPWSTR last = pszPath + length - 1;
  // A root such as "C:\" keeps its separator. The returned pointer is the same either way, so
  // after a removal it points at the new terminator.
  if (IsSeparator(*last) && !IsRootText(pszPath)) *last = L'\0';
  return last;
}

void PathRemoveExtensionW(LPWSTR pszPath) {
  if (pszPath) *PathFindExtensionW(pszPath) = L'\0';
}

LPWSTR PathSkipRootW(LPCWSTR pszPath) {
  if (!pszPath) return nullptr;
  std::wstring_view path(pszPath);
  std::size_t root = RootLength(path);
  // A bare drive such as "C:" has no root to skip. For "\\server\share\x" the root ends before the
  // separator, which the next step passes over, so the result is "x".
  if (root == 0 || (root == 2 && path[1] == L':')) return nullptr;
  if (root < path.size() && IsSeparator(path[root])) ++root;
  return const_cast<LPWSTR>(pszPath + root);
}

BOOL PathIsRelativeW(LPCWSTR pszPath) {
  if (!pszPath || !*pszPath) return TRUE;
  // A path starting at the current drive's root counts as not relative, and so does "C:a" below.
  // For a single character the next one read is the terminator.
  if (IsSeparator(pszPath[0])) return FALSE;
  return pszPath[1] == L':' ? FALSE : TRUE;
}

BOOL PathIsRootW(LPCWSTR pszPath) { return pszPath && IsRootText(pszPath) ? TRUE : FALSE; }

BOOL PathIsUNCW(LPCWSTR pszPath) { return pszPath && IsUncPath(pszPath) ? TRUE : FALSE; }

BOOL PathIsURLW(LPCWSTR pszPath) {
  if (!pszPath || !IsDriveLetter(pszPath[0])) return FALSE;
  std::size_t i = 1;
  while (IsDriveLetter(pszPath[i]) || (pszPath[i] >= L'0' && pszPath[i] <= L'9') || pszPath[i] == L'+' ||
         pszPath[i] == L'-' || pszPath[i] == L'.') {
    ++i;
  }
  // A scheme needs two characters or more, which keeps drives out: "C:\a" stops at 1 and fails,
  // "http:" stops at 4 and passes.
  return i >= 2 && pszPath[i] == L':' ? TRUE : FALSE;
}

BOOL PathMatchSpecW(LPCWSTR pszFile, LPCWSTR pszSpec) {
  if (!pszFile || !pszSpec) return FALSE;
  std::wstring_view specs(pszSpec);
  std::size_t start = 0;
  // The bound includes the size because the last pattern may be empty; that round then moves the
  // start past the end and stops the loop.
  while (start <= specs.size()) {
    std::size_t end = specs.find(L';', start);
    if (end == std::wstring_view::npos) end = specs.size();
    std::wstring_view one = specs.substr(start, end - start);
    while (!one.empty() && one.front() == L' ') one.remove_prefix(1);
    // The whole of pszFile is matched, folders included. Leading spaces of a pattern were dropped,
    // trailing ones count, and an empty pattern matches nothing.
    if (!one.empty() && MatchPattern(pszFile, one)) return TRUE;
    start = end + 1;
  }
  return FALSE;
}

BOOL PathIsPrefixW(LPCWSTR pszPrefix, LPCWSTR pszPath) {
  if (!pszPrefix || !pszPath || !*pszPrefix) return FALSE;
  std::wstring_view prefix(pszPrefix), path(pszPath);
  std::size_t endPrefix = 0, endPath = 0;
  if (CountCommonComponents(prefix, path, endPrefix, endPath) == 0) return FALSE;
  while (endPrefix < prefix.size() && IsSeparator(prefix[endPrefix])) ++endPrefix;
  // The prefix holds when only separators are left of it. "C:\a" is a prefix of "C:\a\b" but not
  // of "C:\ab".
  return endPrefix == prefix.size() ? TRUE : FALSE;
}

BOOL PathMakePrettyW(LPWSTR pszPath) {
  if (!pszPath || !*pszPath) return FALSE;
  for (LPWSTR p = pszPath; *p; ++p) {
    // The whole string is checked before anything is written, so mixed-case text is left as it
    // was.
    if (static_cast<wchar_t>(std::towupper(static_cast<wint_t>(*p))) != *p) return FALSE;  // has lower case
  }
  for (LPWSTR p = pszPath; *p; ++p) *p = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(*p)));
  return TRUE;
}

LPWSTR PathAddBackslashW(LPWSTR pszPath) {
  if (!pszPath) return nullptr;
  std::size_t length = std::wcslen(pszPath);
  // An empty path stays empty rather than turning into a root. On success the result points at the
  // terminator, ready for appending.
  if (length == 0 || IsSeparator(pszPath[length - 1])) return pszPath + length;
  if (length + 1 >= MAX_PATH) return nullptr;
  pszPath[length] = L'\\';
  pszPath[length + 1] = L'\0';
  return pszPath + length + 1;
}

BOOL PathAddExtensionW(LPWSTR pszPath, LPCWSTR pszExt) {
  if (!pszPath) return FALSE;
  // A lone final dot counts as an extension too, so "a." is refused.
  if (*PathFindExtensionW(pszPath)) return FALSE;
  std::wstring_view ext = pszExt ? pszExt : L".exe";
  std::size_t length = std::wcslen(pszPath);
  if (length + ext.size() >= MAX_PATH) return FALSE;
  // The extension is added as given; no dot is put before it.
  ext.copy(pszPath + length, ext.size());
  pszPath[length + ext.size()] = L'\0';
  return TRUE;
}

BOOL PathRenameExtensionW(LPWSTR pszPath, LPCWSTR pszExt) {
  if (!pszPath || !pszExt) return FALSE;
  LPWSTR dot = PathFindExtensionW(pszPath);
  std::size_t keep = static_cast<std::size_t>(dot - pszPath);
  std::size_t extLength = std::wcslen(pszExt);
  if (keep + extLength >= MAX_PATH) return FALSE;
  // For "C:\a.txt" the first 4 characters stay. Without an old extension the target is the
  // terminator, so the new one is appended. The move also takes the new terminator.
  std::wmemmove(dot, pszExt, extLength + 1);
  return TRUE;
}

LPWSTR PathCombineW(LPWSTR pszDest, LPCWSTR pszDir, LPCWSTR pszFile) {
  if (!pszDest) return nullptr;
  if (!pszDir && !pszFile) {
    pszDest[0] = L'\0';
    return nullptr;
  }
  std::wstring_view dir = pszDir ? pszDir : L"", file = pszFile ? pszFile : L"";
  if (dir.size() >= MAX_PATH || file.size() >= MAX_PATH) {
    pszDest[0] = L'\0';
    return nullptr;
  }
  // The destination may be one of the inputs, so the result is built apart.
  std::wstring combined = Canonicalize(Join(dir, file));
  // StoreMaxPath leaves the buffer alone on failure, so it is emptied here and no old text passes
  // for a result.
  if (!StoreMaxPath(pszDest, combined)) {
    pszDest[0] = L'\0';
    return nullptr;
  }
  return pszDest;
}

BOOL PathAppendW(LPWSTR pszPath, LPCWSTR pszMore) {
  if (!pszPath || !pszMore) return FALSE;
  std::wstring_view more(pszMore);
  // Join would take a leading separator as a start from the root. Dropping it makes "C:\a" and
  // "\b" give "C:\a\b", where PathCombineW gives "C:\b". A server path keeps its separators and
  // replaces the old path.
  if (!IsUncPath(more)) {
    while (!more.empty() && IsSeparator(more.front())) more.remove_prefix(1);
  }
  std::wstring path(pszPath);
  if (path.size() >= MAX_PATH || more.size() >= MAX_PATH) return FALSE;
  // A result that is too long leaves the path as it was, unlike PathCombineW, which empties its
  // destination.
  return StoreMaxPath(pszPath, Canonicalize(Join(path, more))) ? TRUE : FALSE;
}

BOOL PathCanonicalizeW(LPWSTR pszBuf, LPCWSTR pszPath) {
  if (!pszBuf || !pszPath) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::wstring_view path(pszPath);
  // The result is a string of its own before the buffer is written, so both arguments may be the
  // same buffer.
  if (path.size() >= MAX_PATH || !StoreMaxPath(pszBuf, Canonicalize(path))) {
    pszBuf[0] = L'\0';
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  return TRUE;
}

BOOL PathRelativePathToW(LPWSTR pszPath, LPCWSTR pszFrom, DWORD dwAttrFrom, LPCWSTR pszTo, DWORD dwAttrTo) {
  if (!pszPath) return FALSE;
  // The output is emptied before the inputs are copied, so it must not share a buffer with either
  // of them.
  pszPath[0] = L'\0';
  if (!pszFrom || !pszTo) return FALSE;
  std::wstring from(pszFrom), to(pszTo);
  if (from.size() >= MAX_PATH || to.size() >= MAX_PATH) return FALSE;
  // A start that is a file is cut back to its folder, or its name would count as one more level to
  // climb.
  if (!(dwAttrFrom & FILE_ATTRIBUTE_DIRECTORY)) {
    std::wstring folder = from;
    folder.resize(FileNameIndex(folder));
    from = folder;
  }
  (void)dwAttrTo;
  std::size_t endFrom = 0, endTo = 0;
  if (CountCommonComponents(from, to, endFrom, endTo) == 0) return FALSE;
  std::wstring result;
  // One ".." for every component of the start folder beyond the common part.
  std::size_t i = endFrom;
  while (i < from.size()) {
    while (i < from.size() && IsSeparator(from[i])) ++i;
    if (i == from.size()) break;
    while (i < from.size() && !IsSeparator(from[i])) ++i;
    result += result.empty() ? L".." : L"\\..";
  }
  std::wstring_view rest = std::wstring_view(to).substr(endTo);
  while (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
  // With nothing to climb the result starts at the folder itself: "." for the same folder, ".\c"
  // for one below.
  if (result.empty()) result = L".";
  if (!rest.empty()) {
    result += L'\\';
    result += rest;
  }
  return StoreMaxPath(pszPath, result) ? TRUE : FALSE;
}

BOOL PathQuoteSpacesW(LPWSTR lpsz) {
  if (!lpsz) return FALSE;
  std::size_t length = std::wcslen(lpsz);
  if (!std::wcschr(lpsz, L' ')) return FALSE;
  // The two quotes and the terminator must fit, so 257 characters is the longest path taken.
  if (length + 2 >= MAX_PATH) return FALSE;
  // The text moves before the quotes are written, since the first quote takes its first
  // character's place.
  std::wmemmove(lpsz + 1, lpsz, length);
  lpsz[0] = L'"';
  lpsz[length + 1] = L'"';
  lpsz[length + 2] = L'\0';
  return TRUE;
}

BOOL PathUnquoteSpacesW(LPWSTR lpsz) {
  if (!lpsz) return FALSE;
  std::size_t length = std::wcslen(lpsz);
  // The length test keeps a single quote character from serving as both the opening and the
  // closing one.
  if (length < 2 || lpsz[0] != L'"' || lpsz[length - 1] != L'"') return FALSE;
  std::wmemmove(lpsz, lpsz + 1, length - 2);
  lpsz[length - 2] = L'\0';
  return TRUE;
}

BOOL PathCompactPathExW(LPWSTR pszOut, LPCWSTR pszSrc, UINT cchMax, DWORD dwFlags) {
  if (!pszOut || !pszSrc || cchMax == 0 || dwFlags != 0) return FALSE;
  std::wstring_view source(pszSrc);
  // cchMax counts the terminator; 0 was refused above because this subtraction would wrap.
  std::size_t room = cchMax - 1;
  std::wstring out;
  auto ellipsize = [](std::wstring_view text, std::size_t width) {
    if (width <= 3) return std::wstring(L"...").substr(0, width);
    return std::wstring(text.substr(0, width - 3)) + L"...";
  };
  if (source.size() <= room) {
    out = source;
  } else {
    std::size_t nameStart = FileNameIndex(source);
    std::wstring_view tail = nameStart ? source.substr(nameStart - 1) : source;  // separator and name
    if (nameStart == 0 || tail.size() + 3 > room) {
      out = ellipsize(source.substr(nameStart), room);
    } else {
      // "C:\dir\file.txt" has 15 characters. With room for 14 the tail "\file.txt" takes 9 and the
      // dots 3, so 2 are kept: "C:...\file.txt".
      out = std::wstring(source.substr(0, room - 3 - tail.size())) + L"..." + std::wstring(tail);
    }
  }
  out.copy(pszOut, out.size());
  pszOut[out.size()] = L'\0';
  return TRUE;
}

BOOL PathCompactPathW(HDC hDC, LPWSTR pszPath, UINT dx) {
  if (!pszPath) return FALSE;
  // Without a device context the screen's, with its current font.
  HDC dc = hDC ? hDC : GetDC(nullptr);
  if (!dc) return FALSE;
  auto width = [dc](const std::wstring& text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
  };
  std::wstring source(pszPath);
  const LONG room = static_cast<LONG>(dx);
  std::wstring out = source;
  if (width(source) > room) {
    std::size_t nameStart = FileNameIndex(source);
    // The separator and file name are kept; as much of the start as fits
    // stands before "...". When even "...\name" is too wide, the name
    // itself is cut and ends in "...".
    std::wstring tail = nameStart ? source.substr(nameStart - 1) : source;
    bool done = false;
    if (nameStart) {
      // Tries the longest start first and drops one character a round, so the first candidate that
      // fits keeps the most. The count is tested before it is lowered, which ends the loop at 0
      // without wrapping.
      for (std::size_t keep = nameStart - 1; keep-- > 0 && !done;) {
        std::wstring candidate = source.substr(0, keep) + L"..." + tail;
        if (width(candidate) <= room) {
          out = candidate;
          done = true;
        }
      }
      if (!done && width(L"..." + tail) <= room) {
        out = L"..." + tail;
        done = true;
      }
    }
    if (!done) {
      std::wstring name = source.substr(nameStart);
      out.clear();
      for (std::size_t keep = name.size(); keep-- > 0;) {
        std::wstring candidate = name.substr(0, keep) + L"...";
        if (width(candidate) <= room) {
          out = candidate;
          break;
        }
      }
      // Not even the dots fit: as many of them as do.
      while (out.empty() && !done) {
        // Tries two dots, then one. The flag set afterwards ends the outer loop even when neither
        // fits, and the path then becomes empty.
        for (std::wstring dots = L".."; !dots.empty(); dots.pop_back()) {
          if (width(dots) <= room) {
            out = dots;
            break;
          }
        }
        done = true;
      }
    }
  }
  // Only the screen's context fetched here is released; one passed in stays the caller's.
  if (!hDC) ReleaseDC(nullptr, dc);
  out.copy(pszPath, out.size());
  pszPath[out.size()] = L'\0';
  return TRUE;
}
