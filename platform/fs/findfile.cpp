// Folder listings with Windows wildcards.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/cddrives.h"
#include "platform/base/utf.h"
#include "platform/fs/cdrom.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/findfile.h"
#include "platform/fs/fs_internal.h"
#include "platform/fs/pathmap.h"

using namespace qmv::platform;
using namespace qmv::platform::fs_detail;

namespace qmv::platform {
namespace {

// The pattern language after the Win32 layer's rewrite: `?` may also match
// nothing at a dot or the end of the name, `*` before a dot stops at the last
// dot of the name, and a dot before `?`, `*` or the end may match the end.
enum class Token { Literal, Star, DosStar, DosQm, DosDot };

struct PatternItem {
  Token token;
  wchar_t ch;
};

std::vector<PatternItem> Compile(std::wstring_view pattern) {
  std::vector<PatternItem> items;
  if (pattern == L"*.*") pattern = L"*";
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    wchar_t c = pattern[i];
    wchar_t next = i + 1 < pattern.size() ? pattern[i + 1] : L'\0';
    if (c == L'?') items.push_back({Token::DosQm, c});
    else if (c == L'*') items.push_back({next == L'.' ? Token::DosStar : Token::Star, c});
    else if (c == L'.' && (next == L'?' || next == L'*' || next == L'\0')) items.push_back({Token::DosDot, c});
    else items.push_back({Token::Literal, c});
  }
  return items;
}

std::wstring Upper(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

class Matcher {
 public:
  Matcher(const std::vector<PatternItem>& pattern, std::wstring_view name)
      : m_pattern(pattern), m_name(name), m_lastDot(name.rfind(L'.')),
        m_memo((pattern.size() + 1) * (name.size() + 1), -1) {}

  bool Match(std::size_t p, std::size_t n) {
    if (p == m_pattern.size()) return n == m_name.size();
    signed char& memo = m_memo[p * (m_name.size() + 1) + n];
    if (memo >= 0) return memo != 0;
    memo = Step(p, n) ? 1 : 0;
    return memo != 0;
  }

 private:
  bool Step(std::size_t p, std::size_t n) {
    const PatternItem& item = m_pattern[p];
    bool atEnd = n == m_name.size();
    switch (item.token) {
      case Token::Literal:
        return !atEnd && m_name[n] == item.ch && Match(p + 1, n + 1);
      case Token::Star:
        for (std::size_t k = n; k <= m_name.size(); ++k)
          if (Match(p + 1, k)) return true;
        return false;
      case Token::DosStar: {
        std::size_t limit = (m_lastDot != std::wstring_view::npos && m_lastDot >= n) ? m_lastDot : m_name.size();
        for (std::size_t k = n; k <= limit; ++k)
          if (Match(p + 1, k)) return true;
        return false;
      }
      case Token::DosQm:
        if (atEnd || m_name[n] == L'.') {
          std::size_t q = p;
          while (q < m_pattern.size() && m_pattern[q].token == Token::DosQm) ++q;
          return Match(q, n);
        }
        return Match(p + 1, n + 1);
      case Token::DosDot:
        if (atEnd) return Match(p + 1, n);
        return m_name[n] == L'.' && Match(p + 1, n + 1);
    }
    return false;
  }

  const std::vector<PatternItem>& m_pattern;
  std::wstring_view m_name;
  std::size_t m_lastDot;
  std::vector<signed char> m_memo;
};

struct FoundEntry {
  std::wstring name;
  WIN32_FIND_DATAW data;
};

class FindObject : public KernelObject {
 public:
  const char* KindName() const override { return "find"; }
  std::vector<FoundEntry> entries;
  std::size_t next = 0;
};

bool HasWildcards(std::wstring_view text) { return text.find_first_of(L"*?") != std::wstring_view::npos; }

// The entry `name` of the folder open as `dirFd` (or a path from the current
// folder with AT_FDCWD), from one statx that brings the birth time with the
// rest: a folder of thousands of files is listed without walking its path
// again for every entry. `type` is readdir's d_type (DT_UNKNOWN when not
// known), which says without a further look whether the name is a link.
bool FillFindData(int dirFd, const std::string& name, unsigned char type, WIN32_FIND_DATAW& data) {
  constexpr unsigned kWanted = STATX_BASIC_STATS | STATX_BTIME;
  struct statx sx;
  // A link whose target is gone is listed as the link itself.
  if (statx(dirFd, name.c_str(), 0, kWanted, &sx) != 0 &&
      statx(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW, kWanted, &sx) != 0)
    return false;
  const std::string base = name.substr(name.find_last_of('/') + 1);
  std::wstring wide = Utf8ToWide(base);
  if (wide.size() >= MAX_PATH) return false;
  bool link = type == DT_LNK;
  if (type == DT_UNKNOWN) {
    struct stat own;
    link = fstatat(dirFd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
  }
  struct stat st {};
  st.st_mode = sx.stx_mode;
  st.st_size = static_cast<off_t>(sx.stx_size);
  data = {};
  data.dwFileAttributes = AttributesFromStat(st, base) | (link ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
  const auto time = [](const struct statx_timestamp& t) {
    return FileTimeFromTimespec({static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)});
  };
  data.ftLastAccessTime = time(sx.stx_atime);
  data.ftLastWriteTime = time(sx.stx_mtime);
  data.ftCreationTime = (sx.stx_mask & STATX_BTIME) ? time(sx.stx_btime) : data.ftLastWriteTime;
  ULONGLONG size = S_ISREG(st.st_mode) ? static_cast<ULONGLONG>(st.st_size) : 0;
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
  std::wmemcpy(data.cFileName, wide.c_str(), wide.size() + 1);
  return true;
}

bool IsRootOfVolume(const std::wstring& fullDirectory) {
  // `X:\` and `\\server\share` hold no `.` and `..` entries.
  if (fullDirectory.size() == 3 && fullDirectory[1] == L':') return true;
  if (fullDirectory.starts_with(L"\\\\")) {
    std::size_t slashes = std::count(fullDirectory.begin() + 2, fullDirectory.end(), L'\\');
    return slashes <= 1 || (slashes == 2 && fullDirectory.back() == L'\\');
  }
  return false;
}

// Hands out the first entry and the handle for the rest.
HANDLE FinishFind(std::shared_ptr<FindObject> find, LPWIN32_FIND_DATAW data) {
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = find->entries[0].data;
  find->next = 1;
  HANDLE handle = InsertHandle(std::move(find));
  SetLastError(ERROR_SUCCESS);
  return handle;
}

}  // namespace

bool MatchesWildcard(std::wstring_view pattern, std::wstring_view name) {
  auto compiled = Compile(pattern);
  return Matcher(compiled, name).Match(0, 0);
}

}  // namespace qmv::platform

HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  if (!lpFileName || !lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::wstring_view given(lpFileName);
  if (given.empty() || given.back() == L'\\' || given.back() == L'/') {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // The last component is the pattern and escapes path normalisation, so `*.`
  // keeps its dot.
  std::size_t sep = given.find_last_of(L"\\/");
  std::wstring dirPart, pattern;
  if (sep != std::wstring_view::npos) {
    dirPart = given.substr(0, sep + 1);
    pattern = given.substr(sep + 1);
  } else if (given.size() >= 2 && given[1] == L':') {
    dirPart = given.substr(0, 2);
    pattern = given.substr(2);
  } else {
    dirPart = L".";
    pattern = given;
  }
  std::wstring directory;
  if (!GetFullWindowsPath(dirPart, directory)) return INVALID_HANDLE_VALUE;
  if (directory.size() > 3 && directory.back() == L'\\') directory.pop_back();
  // The root of a CD drive lists its audio tracks, 44 bytes each.
  // A disc given as a folder is read without regard to case.
  const bool onDisc = directory.size() >= 3 && directory[1] == L':' && !qmv::platform::CdDriveFolder(directory[0]).empty();
  if (directory.size() == 3 && directory[1] == L':' && !onDisc && qmv::platform::cdrom::IsCdDrive(directory[0])) {
    auto tracks = std::make_shared<FindObject>();
    auto compiled = Compile(pattern);
    for (const std::wstring& name : qmv::platform::cdrom::RootEntries(directory[0])) {
      if (!Matcher(compiled, name).Match(0, 0)) continue;
      FoundEntry entry{name, {}};
      entry.data.dwFileAttributes = FILE_ATTRIBUTE_READONLY;
      entry.data.nFileSizeLow = 44;
      std::wmemcpy(entry.data.cFileName, name.c_str(), name.size() + 1);
      tracks->entries.push_back(std::move(entry));
    }
    return FinishFind(std::move(tracks), lpFindFileData);
  }
  std::string posixDir;
  if (!WindowsPathToPosix(directory, posixDir)) return INVALID_HANDLE_VALUE;
  struct stat dirStat;
  if (stat(posixDir.c_str(), &dirStat) != 0 || !S_ISDIR(dirStat.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_shared<FindObject>();
  std::string prefix = posixDir == "/" ? "/" : posixDir + "/";
  if (!HasWildcards(pattern) && !onDisc) {
    FoundEntry entry{pattern, {}};
    if (FillFindData(AT_FDCWD, prefix + WideToUtf8(pattern), DT_UNKNOWN, entry.data))
      find->entries.push_back(std::move(entry));
  } else {
    DIR* dir = opendir(posixDir.c_str());
    if (!dir) {
      SetLastErrorFromErrno(errno, posixDir);
      return INVALID_HANDLE_VALUE;
    }
    auto compiled = Compile(onDisc ? Upper(pattern) : pattern);
    bool root = IsRootOfVolume(directory);
    std::deque<FoundEntry> found;  // grows without moving what it holds
    while (dirent* item = readdir(dir)) {
      std::string name = item->d_name;
      if (root && (name == "." || name == "..")) continue;
      std::wstring wide = Utf8ToWide(name);
      if (!Matcher(compiled, onDisc ? Upper(wide) : wide).Match(0, 0)) continue;
      FoundEntry entry{wide, {}};
      if (FillFindData(dirfd(dir), name, item->d_type, entry.data)) found.push_back(std::move(entry));
    }
    closedir(dir);
    // A stable order, with `.` and `..` first as NTFS lists them. The entries
    // are large: their order is found first and each is moved once.
    struct Key {
      bool dots;
      const std::wstring* name;
      FoundEntry* entry;
    };
    std::vector<Key> order;
    order.reserve(found.size());
    for (FoundEntry& entry : found) order.push_back({entry.name == L"." || entry.name == L"..", &entry.name, &entry});
    std::sort(order.begin(), order.end(), [](const Key& a, const Key& b) {
      if (a.dots != b.dots) return a.dots;
      return *a.name < *b.name;
    });
    find->entries.reserve(found.size());
    for (const Key& key : order) find->entries.push_back(std::move(*key.entry));
  }
  return FinishFind(std::move(find), lpFindFileData);
}

BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  auto find = LookupHandleAs<FindObject>(hFindFile);
  if (!find) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (find->next >= find->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *lpFindFileData = find->entries[find->next++].data;
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  if (!LookupHandleAs<FindObject>(hFindFile) || !RemoveHandle(hFindFile)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
