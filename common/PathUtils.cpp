/*
 * Splits, joins, canonicalises and compares Windows paths, and expands lists of folders. The
 * joining and canonicalising functions work on two tracks: shell functions for texts that fit a
 * MAX_PATH buffer, and the rules written out here for longer ones. On the long track
 * CombineLongPath joins the texts and passes them to CanonicalizeLongPath, which takes the root
 * from GetPathRoot and checks the remaining components itself. IsPathInsideFolder applies the long
 * rules at any length and then compares the places the file system resolves both names to.
 */
#include "common/PathUtils.h"

#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "common/PathTextHelpers.h"
#include "common/ProgramPath.h"
#include "common/TextUtils.h"
#include "platform/com/atlbase.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/pathmap.h"
#include "platform/shell/shlwapi.h"
#include "platform/shell/shobjidl.h"
#include "platform/text/nls.h"

namespace {

constexpr int kShortLimit = MAX_PATH;  // 260: a shell buffer, terminator included

// A writable copy of the text for the shell functions that change a path in
// place: MAX_PATH characters at least, as the growing functions expect, and
// never shorter than the text, since the shrinking ones work at any length.
struct ShellBuffer {
  explicit ShellBuffer(const CString& text)
      : storage(static_cast<std::size_t>(text.GetLength() < kShortLimit ? kShortLimit : text.GetLength() + 1)) {
    // The terminator is not copied; the vector starts zero-filled and is at least one character
    // longer than the text.
    std::wmemcpy(storage.data(), text.GetString(), static_cast<std::size_t>(text.GetLength()));
    chars = storage.data();
  }
  std::vector<wchar_t> storage;
  // Points into storage, so a copy of this struct would still refer to the characters of its
  // source.
  wchar_t* chars;
};

// The short way of the growing operations: the shell function in a MAX_PATH
// buffer. Its answer stands when it succeeded, or when it failed although the
// path and the addition (plus `slack`) would have fitted, which is a real
// refusal rather than a lack of room. No answer means: take the long way.
std::optional<bool> GrowInShellBuffer(CString& path, const CString& addition, int slack,
                                      BOOL (*grow)(LPWSTR, LPCWSTR)) {
  if (path.GetLength() >= kShortLimit || addition.GetLength() >= kShortLimit) return std::nullopt;
  ShellBuffer buffer(path);
  BOOL done = grow(buffer.chars, addition);
  // With a slack of 2, lengths 200 and 58 add up to 260 and go the long way, while 200 and 57
  // would have fitted, so that failure is final and leaves the path unchanged.
  if (!done && path.GetLength() + addition.GetLength() + slack >= kShortLimit) return std::nullopt;
  if (done) path = buffer.chars;
  return done != FALSE;
}

// Drive letters are plain ASCII, so accented letters are refused.
bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Whether the first `count` characters name the same folder as the file
// system compares names: a drive letter in either case, the rest exactly.
bool SameFolderText(LPCWSTR a, LPCWSTR b, int count) {
  // Both texts must hold at least count characters, since nothing here checks their lengths.
  // "c:\Films" matches "C:\Films" but not "C:\films".
  int from = 0;
  if (count >= 2 && a[1] == L':' && b[1] == L':') {
    if (std::towupper(a[0]) != std::towupper(b[0])) return false;
    from = 2;
  }
  return std::wmemcmp(a + from, b + from, static_cast<size_t>(count - from)) == 0;
}

// The POSIX path a canonical Windows path leads to: the links of the part
// that exists resolved, the rest (not made yet) appended as written.
std::optional<std::string> ResolvedPosixPath(const CString& path) {
  std::string posix;
  if (!qmv::platform::WindowsPathToPosix(std::wstring_view(path.GetString(), path.GetLength()), posix)) return {};
  std::string rest;
  // Each failed round moves the last component from posix to the front of rest. If /m/a exists but
  // /m/a/b/c does not, two rounds leave /m/a to resolve and "/b/c" to append.
  for (;;) {
    if (char* resolved = realpath(posix.c_str(), nullptr)) {
      std::string full = std::string(resolved) + rest;
      std::free(resolved);
      return full;
    }
    const size_t slash = posix.find_last_of('/');
    if (slash == std::string::npos || posix == "/") return {};
    rest = posix.substr(slash) + rest;
    // A slash at index 0 would leave an empty text, so the root itself is tried as the last
    // candidate.
    posix = slash == 0 ? "/" : posix.substr(0, slash);
  }
}

// Root and rest of a server-share path after a prefix of `prefix` characters.
int ServerShareRoot(const CString& path, int prefix, CString& root) {
  // For \\srv\share\dir with prefix 2 the root is \\srv\share and the result is 12, the index of
  // "dir". If nothing follows the share, the result lies one past the end of the text, so callers
  // must clamp it. A missing server or share gives -1.
  if (prefix >= path.GetLength()) return -1;
  int serverEnd = path.Find(L'\\', prefix);
  if (serverEnd < 0) return -1;
  int shareEnd = path.Find(L'\\', serverEnd + 1);
  if (shareEnd < 0) shareEnd = path.GetLength();
  if (IsInvalidPathComponent(path.Mid(prefix, serverEnd - prefix)) ||
      IsInvalidPathComponent(path.Mid(serverEnd + 1, shareEnd - serverEnd - 1))) {
    return -1;
  }
  root = path.Left(shareEnd);
  return shareEnd + 1;
}

// The rule of IsPathInsideFolder on the text as given.
bool TextIsBelowFolder(const CString& path, CString folder) {
  while (!folder.IsEmpty() && folder[folder.GetLength() - 1] == L'\\') folder.Truncate(folder.GetLength() - 1);
  // For the folder C:\Films n is 8, so C:\Films2\a fails because index 8 holds '2' and not a
  // separator. The folder itself is not below itself, as at least one character must follow the
  // separator.
  int n = folder.GetLength();
  return n >= 1 && path.GetLength() > n + 1 && path[n] == L'\\' && path[n + 1] != L'\\' &&
         SameFolderText(path, folder, n);
}

}  // namespace

CString GetLastPathComponent(const CString& path) {
  ShellBuffer buffer(path);
  PathRemoveBackslashW(buffer.chars);
  PathStripPathW(buffer.chars);
  return buffer.chars;
}

CString GetParentFolder(const CString& path) {
  ShellBuffer buffer(path);
  PathRemoveBackslashW(buffer.chars);
  PathRemoveFileSpecW(buffer.chars);
  return buffer.chars;
}

CString GetFileTitle(const CString& path) {
  ShellBuffer buffer(path);
  PathStripPathW(buffer.chars);
  // One extension is removed, so film.part1.rar gives "film.part1" here but loses both parts in
  // RemoveFileExtension.
  PathRemoveExtensionW(buffer.chars);
  PathRemoveBackslashW(buffer.chars);
  return buffer.chars;
}

CString RemoveFileExtension(const CString& path) {
  // The search takes the leftmost match, so film.part01.rar is cut to "film". The second
  // alternative excludes separators, which keeps a dot in a folder name, as in C:\a.b\c, from
  // being taken for an extension.
  static const std::wregex kExtension(L"(\\.part\\d+\\.rar|\\.[^.\\\\/]+)$",
                                      std::regex_constants::ECMAScript | std::regex_constants::icase);
  std::wstring text(path.GetString(), static_cast<std::size_t>(path.GetLength()));
  std::wsmatch match;
  if (!std::regex_search(text, match, kExtension)) return path;
  return CString(text.substr(0, static_cast<std::size_t>(match.position(0))).c_str());
}

CString FileNameFromPathOrUrl(const CString& pathOrUrl) {
  int scheme = pathOrUrl.Find(L"://");
  CString text = pathOrUrl;
  text.Replace(L'\\', L'/');
  text.TrimRight(L'/');
  // Without a separator ReverseFind gives -1, so Mid starts at 0 and takes the whole text.
  CString name = text.Mid(text.ReverseFind(L'/') + 1);
  if (name.IsEmpty()) return pathOrUrl;
  if (scheme >= 2) return UnescapeUrlText(name, false);
  return name;
}

CString TrimQuotes(const CString& text) {
  CString result = text;
  // Quotes are removed from both ends however many there are, paired or not; those inside the text
  // stay.
  result.Trim(L'"');
  return result;
}

// Each forbidden character becomes one underscore, so the length is kept, but different texts can
// end up equal: "a:b" and "a?b" both give "a_b".
CString MakeSafeFileName(const CString& text) {
  CString result = text;
  for (wchar_t c : {L'\t', L'\n', L'\r', L'"', L'*', L'/', L':', L'<', L'>', L'?', L'\\', L'|'}) {
    result.Replace(c, L'_');
  }
  return result;
}

CString GetModuleFilePath() { return QueryProgramFilePath(); }

CString GetExecutablePath(bool withFileName) {
  CString path = GetModuleFilePath();
  // The folder comes without a trailing backslash unless it is a drive root, so callers that
  // append a name go through AddTrailingBackslash, which does not double it.
  return withFileName ? path : GetParentFolder(path);
}

void CombinePathInto(CString& out, const CString& first, const CString& second) {
  if (first.GetLength() < kShortLimit && second.GetLength() < kShortLimit) {
    wchar_t buffer[kShortLimit] = {};
    PathCombineW(buffer, first, second);
    // An empty buffer means that the shell refused. If both texts, a separator and a terminator
    // would have fitted, that refusal stands and out becomes empty; otherwise the long rules
    // decide.
    if (buffer[0] || first.GetLength() + second.GetLength() + 2 < kShortLimit) {
      out = buffer;
      return;
    }
  }
  CString joined;
  if (!CombineLongPath(first, second, joined)) joined.Empty();
  out = joined;
}

CString CombinePath(const CString& first, const CString& second) {
  CString out;
  CombinePathInto(out, first, second);
  return out;
}

bool AppendToPath(CString& path, const CString& more) {
  if (auto shortWay = GrowInShellBuffer(path, more, 2, PathAppendW)) return *shortWay;
  CString relative = more;
  // Appending treats \x as relative to the path, whereas CombineLongPath would restart at the
  // root, so leading backslashes are removed. A server path keeps its own.
  if (relative.Left(2) != L"\\\\") relative.TrimLeft(L'\\');
  CString joined;
  if (!CombineLongPath(path, relative, joined)) {
    // A failure on the long way empties the path, while a refusal on the short way leaves it as it
    // was.
    path.Empty();
    return false;
  }
  path = joined;
  return true;
}

// The text must be shorter than 260 characters, because PathCanonicalizeW works with MAX_PATH
// buffers; CanonicalizePath checks this before calling.
void CanonicalizeShortPath(CString& path) {
  wchar_t buffer[kShortLimit] = {};
  PathCanonicalizeW(buffer, path);
  path = buffer;
}

void CanonicalizePath(CString& path) {
  CString input = path;
  if (input.GetLength() < kShortLimit) {
    CanonicalizeShortPath(path);
    // Below 260 characters the shell's answer is final even when it is empty. The exception is an
    // input of exactly 259 characters, which gets a second try under the long rules.
    if (!(path.IsEmpty() && input.GetLength() == kShortLimit - 1)) return;
  }
  if (!CanonicalizeLongPath(input, path)) path.Empty();
}

void AddTrailingBackslash(CString& path) {
  // Up to 258 characters there is room for the backslash and the terminator in 260. Longer texts
  // are handled below, where the length also guarantees that the last index is valid.
  if (path.GetLength() < kShortLimit - 1) {
    ShellBuffer buffer(path);
    if (PathAddBackslashW(buffer.chars)) path = buffer.chars;
    return;
  }
  if (path[path.GetLength() - 1] != L'\\') path += L'\\';
}

bool AddDefaultExtension(CString& path, const CString& extension) {
  if (auto shortWay = GrowInShellBuffer(path, extension, 1, PathAddExtensionW)) return *shortWay;
  // PathFindExtensionW points at the terminator when there is no extension, so a non-zero
  // character means that one exists and the path is left alone.
  if (*PathFindExtensionW(path)) return false;
  path += extension;
  return true;
}

bool ReplaceFileExtension(CString& path, const CString& extension) {
  if (auto shortWay = GrowInShellBuffer(path, extension, 1, PathRenameExtensionW)) return *shortWay;
  LPCWSTR dot = PathFindExtensionW(path);
  // The pointer leads into the path's own text, so its distance from the start is the length to
  // keep. Without an extension it points at the end and nothing is cut.
  path.Truncate(static_cast<int>(dot - path.GetString()));
  path += extension;
  return true;
}

CString MakeRelativePath(const CString& fromFolder, const CString& target, bool* isRelative) {
  wchar_t buffer[kShortLimit] = {};
  // The directory flag makes the last part of fromFolder count as a folder: from C:\a\b to
  // C:\a\c.txt gives ..\c.txt. When no relative path exists, as between two drives, the target is
  // returned unchanged.
  bool relative = PathRelativePathToW(buffer, fromFolder, FILE_ATTRIBUTE_DIRECTORY, target, 0) != FALSE;
  if (isRelative) *isRelative = relative;
  return relative ? CString(buffer) : target;
}

int GetPathRoot(const CString& path, CString& root) {
  root.Empty();
  int length = path.GetLength();
  if (length >= 8 && path.Left(8).CompareNoCase(L"\\\\?\\UNC\\") == 0) return ServerShareRoot(path, 8, root);
  if (path.Left(4) == L"\\\\?\\") {
    if (length < 6 || !IsLetter(path[4]) || path[5] != L':') return -1;
    if (length > 6 && path[6] != L'\\') return -1;
    root = path.Left(6) + L'\\';
    return 7;
  }
  if (path.Left(2) == L"\\\\") return ServerShareRoot(path, 2, root);
  if (length >= 2 && path[1] == L':') {
    if (!IsLetter(path[0])) return -1;
    if (length > 2 && path[2] != L'\\') return -1;
    root = path.Left(2) + L'\\';
    return 3;
  }
  if (length >= 1 && path[0] == L'\\') {
    root = L"\\";
    return 1;
  }
  return 0;
}

bool IsInvalidPathComponent(const CString& component) {
  if (component.FindOneOf(L"?*") >= 0) return true;
  // Dots and spaces alone are refused, and so is an empty component, since 0 equals 0. "." and
  // ".." fail here too, so CanonicalizeLongPath has to handle them before calling.
  return component.SpanIncluding(L". ").GetLength() == component.GetLength();
}

bool CanonicalizeLongPath(const CString& path, CString& result) {
  CString text = path;
  text.Replace(L'/', L'\\');
  CString root;
  int restStart = GetPathRoot(text, root);
  if (restStart < 0) return false;
  std::vector<CString> kept;
  // GetPathRoot may answer with an index past the end, so it is clamped to the length.
  int position = restStart < text.GetLength() ? restStart : text.GetLength();
  while (position < text.GetLength()) {
    int end = text.Find(L'\\', position);
    if (end < 0) end = text.GetLength();
    CString component = text.Mid(position, end - position);
    position = end + 1;
    if (component.IsEmpty() || component == L".") continue;
    // A ".." removes the last kept component: C:\a\b\..\c gives C:\a\c. At a root there is nothing
    // above and it is ignored, but in a relative path it would lead out of the text, so the call
    // fails.
    if (component == L"..") {
      if (!kept.empty()) {
        kept.pop_back();
      } else if (root.IsEmpty()) {
        return false;
      }
      continue;
    }
    if (IsInvalidPathComponent(component)) return false;
    kept.push_back(component);
  }
  CString joined = root;
  for (const CString& component : kept) {
    // A drive root already ends with a backslash but a server-share root does not, so the
    // separator is added only where it is missing.
    if (!joined.IsEmpty() && joined[joined.GetLength() - 1] != L'\\') joined += L'\\';
    joined += component;
  }
  if (!text.IsEmpty() && text[text.GetLength() - 1] == L'\\' &&
      (joined.IsEmpty() || joined[joined.GetLength() - 1] != L'\\')) {
    joined += L'\\';
  }
  if (joined.IsEmpty()) return false;
  // The result is written only on success and after the last read of the input, so a failure
  // leaves it untouched and both arguments may be the same object.
  result = joined;
  return true;
}

bool CombineLongPath(const CString& folder, const CString& file, CString& result) {
  CString joined;
  if (file.IsEmpty()) {
    joined = folder;
  } else if (folder.IsEmpty()) {
    joined = file;
  } else if ((file.GetLength() >= 2 && file[1] == L':') || file.Left(2) == L"\\\\") {
    // A file with a drive or a server of its own replaces the folder entirely.
    joined = file;
  } else if (file[0] == L'\\') {
    CString folderText = folder, root;
    folderText.Replace(L'/', L'\\');
    // A file such as \x starts at the root of the folder's drive or share: folder C:\a\b gives
    // C:\x. A relative folder has no root to offer, so the call fails.
    if (GetPathRoot(folderText, root) < 0 || root.IsEmpty()) return false;
    root.TrimRight(L'\\');
    joined = root + file;
  } else {
    joined = folder;
    if (joined[joined.GetLength() - 1] != L'\\') joined += L'\\';
    joined += file;
  }
  return CanonicalizeLongPath(joined, result);
}

bool IsShortcutFile(const CString& path) { return CString(PathFindExtensionW(path)).CompareNoCase(L".lnk") == 0; }

CString ResolveShortcut(const CString& path) {
  CComPtr<IShellLinkW> link;
  if (FAILED(link.CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL))) return CString();
  CComQIPtr<IPersistFile> file(link);
  WCHAR target[MAX_PATH] = {};
  // The order is fixed: the link must be loaded before it can be resolved, and its target is read
  // after that. COM has to be initialised on the calling thread, and a failure at any step returns
  // the empty text.
  if (!file || FAILED(file->Load(path, 0)) || FAILED(link->Resolve(nullptr, SLR_NO_UI | SLR_ANY_MATCH)) ||
      FAILED(link->GetPath(target, MAX_PATH, nullptr, 0)))
    return CString();
  return CString(target);
}

bool IsPathInsideFolder(const CString& path, const CString& folder) {
  // The text rule alone lets "folder\..\x" pass. The canonical forms must pass
  // as well, and the text must too, so nothing the plain rule refused (a
  // doubled separator after the folder) is accepted now.
  CString canonicalPath, canonicalFolder;
  if (!CanonicalizeLongPath(path, canonicalPath) || !CanonicalizeLongPath(folder, canonicalFolder)) return false;
  if (!TextIsBelowFolder(path, folder) || !TextIsBelowFolder(canonicalPath, canonicalFolder)) return false;
  // Where the names lead: a link inside the folder may point out of it.
  const std::optional<std::string> below = ResolvedPosixPath(canonicalPath), above = ResolvedPosixPath(canonicalFolder);
  if (!below && !above) return true;  // no drive maps either: nothing to follow
  if (!below || !above) return false;
  // The root already ends with the separator that the general test expects after the folder, so it
  // needs a rule of its own.
  if (*above == "/") return below->size() > 1;
  // The separator check keeps /m/films2/a from counting as inside /m/films, where index 8 holds
  // '2'.
  return below->size() > above->size() + 1 && below->compare(0, above->size(), *above) == 0 &&
         (*below)[above->size()] == '/';
}

// Appends each folder before its own subfolders and leaves entries already in the list alone. The
// search handle stays open during the recursion, so one handle is in use per level.
void CollectSubfoldersRecursive(const CString& folder, std::list<CString>& list) {
  CString pattern;
  CombinePathInto(pattern, folder, L"*.*");
  if (pattern.IsEmpty()) {
    // The long-path rules refuse '*' in a component, which would leave every
    // folder from 260 characters on unexpanded: the pattern is appended as is.
    pattern = folder;
    AddTrailingBackslash(pattern);
    pattern += L"*.*";
  }
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern, &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    CString name = data.cFileName;
    // In a do-while loop, continue jumps to the condition, so skipped entries still advance the
    // search.
    if (name == L"." || name == L"..") continue;
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    CString child = CombinePath(folder, name);
    if (child.IsEmpty()) continue;
    PrepareLongPath(child);
    list.push_back(child);
    // Links and junctions are listed but not entered, since one that points back to a parent
    // folder would make the recursion endless.
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) CollectSubfoldersRecursive(child, list);
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

void ExpandFolderList(std::list<CString>& list) {
  for (auto entry = list.begin(); entry != list.end(); ++entry) {
    // A shortcut stays in the list as it is; the subfolders of its target are inserted after it.
    CString target = IsShortcutFile(*entry) ? ResolveShortcut(*entry) : *entry;
    if (target.IsEmpty()) continue;
    DWORD attributes = GetFileAttributesW(target);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    std::list<CString> subfolders;
    CollectSubfoldersRecursive(target, subfolders);
    auto next = std::next(entry);
    // The splice moves the nodes in front of next without invalidating list iterators. With no
    // subfolders, std::prev(next) is the current entry again and the loop simply goes on.
    list.splice(next, subfolders);
    entry = std::prev(next);  // the inserted entries are not visited again
  }
}
