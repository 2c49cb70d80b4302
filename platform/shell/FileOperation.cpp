// SHFileOperationW: copying, moving, renaming and deleting files and folders
// named by double-null-terminated lists (wildcards in the last component),
// with the confirmations Windows asks unless told not to. A delete that may
// be undone (FOF_ALLOWUNDO) moves each item to the desktop's trash as the
// desktop trash of freedesktop.org is laid out: the item under
// Trash/files, and beside it under Trash/info a NAME.trashinfo file naming
// where it came from and when it was deleted.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/base/utf.h"
#include "platform/fs/pathmap.h"
#include "platform/shell/PathText.h"
#include "platform/shell/shellapi.h"
#include "platform/shell/shlwapi.h"
#include "platform/user/winuser.h"

namespace fs = std::filesystem;

namespace {

// The legacy answers Windows still gives for some of its failures.
constexpr int kDeSameFile = 0x71;
// Returned for an empty list, a path that has no POSIX form, and source and target counts that do
// not fit together.
constexpr int kDeInvalidFiles = 0x7C;
constexpr int kDeDestIsSubtree = 0x76;

// An empty string ends the list, so "a\0b\0\0" gives a and b. The second null is required: without
// it the loop reads past the buffer.
std::vector<std::wstring> SplitList(PCZZWSTR list) {
  std::vector<std::wstring> out;
  if (!list) return out;
  for (const wchar_t* p = list; *p; p += std::wcslen(p) + 1) out.emplace_back(p);
  return out;
}

// One source in both spellings: the Windows path serves messages and bare-name renames, the POSIX
// path the file system calls.
struct Item {
  std::wstring windows;
  std::string posix;
};

// The sources a list names: wildcards in the last component match the
// folder's entries (folders too, unless only files are wanted).
bool ExpandSources(const std::vector<std::wstring>& list, bool filesOnly, std::vector<Item>& out, int& error) {
  for (const std::wstring& entry : list) {
    std::size_t slash = entry.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? entry : entry.substr(slash + 1);
    if (name.find_first_of(L"*?") == std::wstring::npos) {
      std::string posix;
      if (!qmv::platform::WindowsPathToPosix(entry, posix)) {
        error = kDeInvalidFiles;
        return false;
      }
      std::error_code ec;
      // symlink_status does not follow links, so a link whose target is gone still counts as an
      // existing source.
      if (!fs::exists(fs::symlink_status(posix, ec))) {
        error = ERROR_FILE_NOT_FOUND;
        return false;
      }
      out.push_back({entry, posix});
      continue;
    }
    // A pattern without a folder, such as "*.txt", searches the current folder, and its matches
    // are recorded as ".\name".
    std::wstring folder = slash == std::wstring::npos ? L"." : entry.substr(0, slash);
    std::string posixFolder;
    if (!qmv::platform::WindowsPathToPosix(folder, posixFolder)) {
      error = kDeInvalidFiles;
      return false;
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(posixFolder, ec)) {
      std::wstring leaf = qmv::platform::Utf8ToWide(e.path().filename().string());
      // A pattern that matches nothing adds no item and is not an error, unlike a plain name that
      // does not exist.
      if (!PathMatchSpecW(leaf.c_str(), name.c_str())) continue;
      if (filesOnly && e.is_directory(ec)) continue;
      out.push_back({folder + L"\\" + leaf, e.path().string()});
    }
    if (ec) {
      error = ERROR_PATH_NOT_FOUND;
      return false;
    }
  }
  return true;
}

// FOF_NOCONFIRMATION answers yes without a message box, so every question asked through here is
// silenced by that one flag.
bool Ask(const SHFILEOPSTRUCTW& op, const wchar_t* title, const std::wstring& text) {
  if (op.fFlags & FOF_NOCONFIRMATION) return true;
  return MessageBoxW(op.hwnd, text.c_str(), title, MB_YESNO | MB_ICONWARNING) == IDYES;
}

std::wstring Leaf(const std::wstring& path) {
  std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// ---- The trash -------------------------------------------------------------

std::string TrashFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, and the folder under HOME is used instead.
  if (data && *data == '/') return std::string(data) + "/Trash";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/share/Trash";
}

// Tries a plain rename first and falls back to copying only for EXDEV; other rename errors leave
// the source alone and return false.
bool MoveAcross(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  // Another file system: a copy, then the original goes.
  std::error_code ec;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    // A failed copy is cleared away so that no partial target remains; the original has not been
    // touched yet.
    fs::remove_all(to, ec);
    return false;
  }
  fs::remove_all(from, ec);
  return !ec;
}

// Moves one item into the trash; false when nothing was moved.
bool Trash(const std::string& posix) {
  std::string trash = TrashFolder();
  std::error_code ec;
  fs::create_directories(trash + "/files", ec);
  fs::create_directories(trash + "/info", ec);
  ::chmod(trash.c_str(), 0700);
  // The info file must name the full original place, so the path is made absolute and its "." and
  // ".." parts are folded before it is written.
  fs::path original = fs::absolute(posix, ec).lexically_normal();
  std::string stem = original.filename().stem().string(), ext = original.filename().extension().string();
  if (original.filename().string().front() == '.' && ext == original.filename().string()) {
    stem = ext;
    ext.clear();
  }
  char when[32];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
  const std::string content =
      "[Trash Info]\nPath=" + qmv::platform::shell::EscapeUrlPath(original.string()) + "\nDeletionDate=" + when + "\n";
  // For "a.txt" the names tried are "a.txt", "a.2.txt", "a.3.txt" and so on up to 9999. Only a
  // name already taken moves on to the next number; other failures give up.
  for (int n = 1; n < 10000; ++n) {
    std::string name = n == 1 ? original.filename().string() : stem + "." + std::to_string(n) + ext;
    std::string info = trash + "/info/" + name + ".trashinfo";
    // The info file is made first and exclusively: it claims the name.
    int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    // A short write counts as a failure, so an item is never moved beside a truncated info file.
    bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    // close comes first in the expression so that the descriptor is closed even when the write
    // failed.
    written = (::close(fd) == 0) && written;
    std::string target = trash + "/files/" + name;
    // The item moves only after its info file is complete. If the move does not happen, the info
    // file is unlinked below, so that it does not describe an item that is not there.
    if (written && !fs::exists(fs::symlink_status(target, ec)) && MoveAcross(original.string(), target)) return true;
    ::unlink(info.c_str());
    if (written && fs::exists(fs::symlink_status(target, ec))) continue;  // taken without an info file
    return false;
  }
  return false;
}

// ---- Copying and moving ----------------------------------------------------

// A free name beside an existing one: "name - Copy.ext", then with a number.
std::string CopyName(const fs::path& taken) {
  std::string stem = taken.stem().string(), ext = taken.extension().string();
  std::error_code ec;
  for (int n = 1;; ++n) {
    // For "report.txt" this gives "report - Copy.txt", then "report - Copy (2).txt", until a free
    // name is found.
    std::string name = stem + " - Copy" + (n == 1 ? "" : " (" + std::to_string(n) + ")") + ext;
    fs::path candidate = taken.parent_path() / name;
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate.string();
  }
}

bool Inside(const fs::path& inner, const fs::path& outer) {
  auto a = inner.lexically_normal().string(), b = outer.lexically_normal().string();
  // The separator check keeps "/a/bc" from counting as inside "/a/b", and a path is not inside
  // itself because it must be longer.
  return a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '/';
}

int CopyOrMove(SHFILEOPSTRUCTW& op, const std::vector<Item>& sources) {
  std::vector<std::wstring> targets = SplitList(op.pTo);
  const bool multi = (op.fFlags & FOF_MULTIDESTFILES) != 0;
  // With FOF_MULTIDESTFILES, targets pair with the expanded sources by position, so wildcard
  // matches count one by one. Without it only the first target is used.
  if (targets.empty() || (multi && targets.size() != sources.size())) return kDeInvalidFiles;
  std::error_code ec;
  std::string firstTarget;
  if (!qmv::platform::WindowsPathToPosix(targets[0], firstTarget)) return kDeInvalidFiles;
  // One destination for several sources, or an existing folder: the items
  // go into it (made when missing).
  bool intoFolder = !multi && (sources.size() > 1 || fs::is_directory(firstTarget, ec));
  if (intoFolder && !fs::is_directory(firstTarget, ec)) {
    // Either FOF_NOCONFIRMMKDIR here or FOF_NOCONFIRMATION inside Ask suppresses the question.
    if (!(op.fFlags & FOF_NOCONFIRMMKDIR) &&
        !Ask(op, L"Confirm Folder Create", L"The folder \"" + targets[0] + L"\" does not exist. Do you want to create it?")) {
      op.fAnyOperationsAborted = TRUE;
      return ERROR_CANCELLED;
    }
    fs::create_directories(firstTarget, ec);
    if (ec) return ERROR_PATH_NOT_FOUND;
  }
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const Item& source = sources[i];
    std::string target;
    if (multi) {
      if (!qmv::platform::WindowsPathToPosix(targets[i], target)) return kDeInvalidFiles;
    } else {
      // Into a folder each source keeps its own last component: "/x/a.txt" into "/y" becomes
      // "/y/a.txt". Otherwise the target is the new name itself.
      target = intoFolder ? (fs::path(firstTarget) / fs::path(source.posix).filename()).string() : firstTarget;
    }
    fs::path from = fs::absolute(source.posix, ec), to = fs::absolute(target, ec);
    // Both sides are made absolute and normalised first, so "a.txt" and "./a.txt" are recognised
    // as the same file. Only a copy with FOF_RENAMEONCOLLISION may go on, under a new name.
    if (from.lexically_normal() == to.lexically_normal()) {
      if (op.wFunc == FO_COPY && (op.fFlags & FOF_RENAMEONCOLLISION)) {
        target = CopyName(to);
      } else {
        return kDeSameFile;
      }
    } else if (fs::is_directory(from, ec) && Inside(to, from)) {
      // Copying a folder into its own subtree would keep meeting the files it had just made, so it
      // is refused before anything is written for this item.
      return kDeDestIsSubtree;
    } else if (fs::exists(fs::symlink_status(target, ec))) {
      if (op.fFlags & FOF_RENAMEONCOLLISION) {
        target = CopyName(to);
      } else if (!Ask(op, L"Replace or Skip Files", L"The destination already has \"" + Leaf(source.windows) + L"\". Replace it?")) {
        op.fAnyOperationsAborted = TRUE;
        // A refusal skips just this item: later ones still run, and the call can return 0 with
        // fAnyOperationsAborted set.
        continue;
      } else {
        // The existing target is removed whole, so a folder is replaced rather than merged with
        // the source.
        fs::remove_all(target, ec);
      }
    }
    if (op.wFunc == FO_MOVE) {
      // An error ends the run at once; items handled before it stay moved or copied.
      if (!MoveAcross(source.posix, target)) return ERROR_ACCESS_DENIED;
    } else {
      fs::copy(source.posix, target,
               fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing, ec);
      if (ec) return ec == std::errc::no_space_on_device ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED;
    }
  }
  return 0;
}

int Delete(SHFILEOPSTRUCTW& op, const std::vector<Item>& sources) {
  const bool undo = (op.fFlags & FOF_ALLOWUNDO) != 0;
  std::wstring what = sources.size() == 1 ? L"\"" + Leaf(sources[0].windows) + L"\""
                                          : L"these " + std::to_wstring(sources.size()) + L" items";
  // One question covers the whole list, so a refusal comes before anything has been deleted.
  if (!Ask(op, L"Delete File", undo ? L"Are you sure you want to move " + what + L" to the Recycle Bin?"
                    : L"Are you sure you want to permanently delete " + what + L"?")) {
    op.fAnyOperationsAborted = TRUE;
    return ERROR_CANCELLED;
  }
  for (const Item& item : sources) {
    if (undo) {
      // A failure to reach the trash is reported and never turns into a permanent delete.
      if (!Trash(item.posix)) return ERROR_ACCESS_DENIED;
      continue;
    }
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(item.posix, ec)) && (op.fFlags & FOF_NORECURSION)) {
      // fs::remove takes only an empty folder, which is how FOF_NORECURSION keeps the contents. A
      // link to a folder does not come this way, since symlink_status sees the link itself.
      if (!fs::remove(item.posix, ec)) return ERROR_DIR_NOT_EMPTY;
      continue;
    }
    fs::remove_all(item.posix, ec);
    if (ec) return ERROR_ACCESS_DENIED;
  }
  return 0;
}

}  // namespace

int SHFileOperationW(LPSHFILEOPSTRUCTW op) {
  if (!op) return ERROR_INVALID_PARAMETER;
  // Cleared before the checks below, so a caller reading it after an early error does not see an
  // old value.
  op->fAnyOperationsAborted = FALSE;
  if (op->wFunc < FO_MOVE || op->wFunc > FO_RENAME) return ERROR_INVALID_PARAMETER;
  // Name mappings are not kept here: asking for them is refused.
  if (op->fFlags & FOF_WANTMAPPINGHANDLE) return ERROR_NOT_SUPPORTED;
  op->hNameMappings = nullptr;
  std::vector<std::wstring> list = SplitList(op->pFrom);
  if (list.empty()) return kDeInvalidFiles;
  std::vector<Item> sources;
  int error = 0;
  // All sources are resolved before any file is changed, so a missing name in the list stops the
  // whole operation up front.
  if (!ExpandSources(list, (op->fFlags & FOF_FILESONLY) != 0, sources, error)) return error;
  if (sources.empty()) return 0;  // a wildcard that matched nothing
  switch (op->wFunc) {
    case FO_DELETE:
      return Delete(*op, sources);
    case FO_RENAME: {
      std::vector<std::wstring> targets = SplitList(op->pTo);
      // Counted after wildcards are expanded: a pattern is accepted only if it matches exactly one
      // entry.
      if (sources.size() != 1 || targets.size() != 1) return kDeInvalidFiles;
      std::wstring target = targets[0];
      // A bare name renames within the source's folder.
      if (target.find_first_of(L"\\/") == std::wstring::npos) {
        std::size_t slash = sources[0].windows.find_last_of(L"\\/");
        // Source "C:\dir\a.txt" with target "b.txt" gives "C:\dir\b.txt".
        if (slash != std::wstring::npos) target = sources[0].windows.substr(0, slash + 1) + target;
      }
      std::string posix;
      if (!qmv::platform::WindowsPathToPosix(target, posix)) return kDeInvalidFiles;
      std::error_code ec;
      // POSIX rename silently replaces an existing file, so a taken name has to be refused
      // beforehand.
      if (fs::exists(fs::symlink_status(posix, ec))) return ERROR_ALREADY_EXISTS;
      // There is no copying fallback as in MoveAcross, so a rename to another file system fails
      // here.
      if (::rename(sources[0].posix.c_str(), posix.c_str()) != 0) return ERROR_ACCESS_DENIED;
      return 0;
    }
    default:
      // The range check and the cases above leave only FO_MOVE and FO_COPY for this branch.
      return CopyOrMove(*op, sources);
  }
}
