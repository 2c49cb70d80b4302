// The file browser: the folders the user allowed, their subfolders and files,
// and the file a posted form names handed to the player. Nothing outside those
// folders is listed or opened, whatever path a request names.
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/fs/pathmap.h"
#include "platform/shell/shlwapi.h"
#include "webserver/WebServer.h"
#include "webserver/WebStateText.h"
#include "webserver/WebText.h"

namespace {

// One item of a folder listing, filled by ListFolder and read by both the page and the JSON
// answer. The size is in bytes; the date is local time as text and stays empty when it cannot be
// formed.
struct Entry {
  std::wstring name;
  bool folder = false;
  uint64_t size = 0;
  std::string date;
};

// Follows every link on the disk through realpath. Empty when the path cannot be mapped or does
// not exist. realpath drops a trailing slash, so Contains adds its own "/" before it compares
// prefixes.
std::string RealPath(const std::wstring& windowsPath) {
  const std::string posix = qmv::platform::WindowsPathToPosix(windowsPath);
  char resolved[PATH_MAX];
  if (posix.empty() || !realpath(posix.c_str(), resolved)) return {};
  return resolved;
}

// Folders are compared as text prefixes, so they need the closing backslash: without it
// "C:\Videos" would count as lying below "C:\Video". An empty path stays empty, which callers read
// as "no folder".
std::wstring WithBackslash(std::wstring path) {
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path;
}

// The absolute form of a path, "." and ".." resolved as text.
std::wstring FullPath(const std::wstring& path) {
  // Empty input and a failed conversion both give an empty string; callers test for that before
  // they use the result.
  std::wstring full;
  if (path.empty() || !qmv::platform::GetFullWindowsPath(path, full)) return {};
  return full;
}

bool IsFolder(const std::wstring& path) { return PathIsDirectoryW(path.c_str()) != FALSE; }
// PathFileExistsW is also true for folders, hence the second test.
bool IsFile(const std::wstring& path) { return PathFileExistsW(path.c_str()) && !IsFolder(path); }

// The allowed folders in one comparable form. Both handlers build it anew from the settings on
// each request and pass it to MakeListing, which checks the path against it.
class Roots {
 public:
  explicit Roots(const std::vector<std::wstring>& folders) {
    for (const std::wstring& folder : folders) {
      const std::wstring full = FullPath(TrimW(folder));
      // An empty root must not get into the list: it is a prefix of every path, so Contains would
      // accept any folder.
      if (full.empty() || !IsFolder(full)) continue;
      m_roots.push_back(WithBackslash(full));
    }
  }
  const std::vector<std::wstring>& List() const { return m_roots; }
  // Whether a folder (with its trailing backslash) is a root or lies below
  // one, by its text and, once links are followed, on the disk.
  bool Contains(const std::wstring& folder) const {
    const std::wstring lower = LowerW(folder);
    for (const std::wstring& root : m_roots) {
      // The text test comes first and ignores case. Root "C:\Video\" accepts "c:\video\new\" but
      // not "C:\Videos\", because the ninth character has to be the backslash.
      if (lower.compare(0, root.size(), LowerW(root)) != 0) continue;
      // A link below a root can lead out of it: the text still matches, but the resolved folder no
      // longer starts with the resolved root. The loop then goes on, since another root may hold
      // the target.
      const std::string realRoot = RealPath(root), realFolder = RealPath(folder);
      // A folder that does not exist cannot lead anywhere; it lists nothing.
      if (realFolder.empty()) return true;
      if (realFolder == realRoot || realFolder.rfind(realRoot + "/", 0) == 0) return true;
    }
    return false;
  }
  // Expects the trailing backslash that the stored roots have; without it no root matches.
  bool IsRoot(const std::wstring& folder) const {
    for (const std::wstring& root : m_roots)
      if (LowerW(root) == LowerW(folder)) return true;
    return false;
  }

 private:
  // Absolute paths of folders that existed at construction, each ending in a backslash, in the
  // order of the settings.
  std::vector<std::wstring> m_roots;
};

// Entries come in the order the disk gives them, unsorted. A folder that cannot be mapped or read
// gives an empty list, not an error.
std::vector<Entry> ListFolder(const std::wstring& folder) {
  std::vector<Entry> entries;
  const std::string posix = qmv::platform::WindowsPathToPosix(folder);
  if (posix.empty()) return entries;
  std::error_code error;
  // The error_code forms keep the iterator from throwing. An error midway ends the loop and keeps
  // the entries read so far.
  for (std::filesystem::directory_iterator it(posix, error), end; !error && it != end; it.increment(error)) {
    Entry entry;
    entry.name = FromUtf8(it->path().filename().string());
    struct stat info {};
    // stat follows links, so a link to a folder is listed as a folder. A dangling link, or a file
    // deleted since the iterator saw it, fails here and is left out.
    if (::stat(it->path().c_str(), &info) != 0) continue;
    entry.folder = S_ISDIR(info.st_mode);
    entry.size = static_cast<uint64_t>(info.st_size);
    struct tm local {};
    char text[32] = {};
    if (localtime_r(&info.st_mtime, &local) && std::strftime(text, sizeof text, "%Y.%m.%d %H:%M", &local) > 0)
      entry.date = text;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The middle of a folder's row: it closes the link that the row lambda in ServeBrowser opened and
// leaves the date cell open for it to fill and close.
const char kDirCells[] =
    "</a></td>\r\n<td class=\"dirtype\">Directory</td>\r\n<td class=\"dirsize\">&nbsp;</td>\r\n"
    "<td class=\"dirdate\">";

}  // namespace

namespace {

// What both handlers list: the folder, its parent and its entries.
struct Listing {
  std::wstring path;    // empty for the list of roots
  // True for every folder, a root included. A root has an empty parent, which leads back to the
  // list of roots.
  bool hasParent = false;
  std::wstring parent;  // empty: the list of roots
  std::vector<Entry> entries;
  std::vector<std::wstring> roots;
};

// Turns a requested path into what may be shown. A URL, a path that does not resolve and one
// outside the roots all end as the empty path, which yields the list of roots.
Listing MakeListing(std::wstring path, const Roots& roots) {
  Listing listing;
  if (IsUrlText(path)) path.clear();
  if (!path.empty()) {
    // Resolving has to come before the check: "C:\Video\..\Other" must be judged as "C:\Other".
    // The backslash added to an existing folder lets the handlers append entry names directly to
    // listing.path.
    std::wstring full = FullPath(path);
    if (!full.empty() && IsFolder(full)) full = WithBackslash(full);
    path = full;
  }
  if (!path.empty() && !roots.Contains(WithBackslash(path))) path.clear();
  listing.path = path;
  if (path.empty()) {
    listing.roots = roots.List();
    return listing;
  }
  listing.hasParent = true;
  if (!roots.IsRoot(WithBackslash(path))) {
    std::wstring trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == L'\\') trimmed.pop_back();
    // The parent passes the same check as the path itself; when it fails, the parent stays empty
    // and the link goes to the list of roots.
    const std::wstring parent = WithBackslash(ParentFolderText(trimmed));
    if (roots.Contains(parent)) listing.parent = parent;
  }
  if (IsFolder(path)) listing.entries = ListFolder(path);
  return listing;
}

}  // namespace

// The path comes from the query even when a form is posted, because the form's action carries it.
// A file path is replaced by its folder, whether or not the file was opened, so the answer is a
// listing in each case.
bool CWebClientSocket::ServeBrowser(std::string& header, std::string& body, std::string& mime) {
  const CWebServerSettings settings = m_server->Settings();
  const Roots roots(settings.browseRoots);
  auto argument = m_get.find("path");
  std::wstring path;
  if (argument == m_get.end()) {
    // Without a path the page starts at the folder of the file being played. MakeListing still
    // checks that folder, so a file from elsewhere leads to the list of roots.
    const std::wstring current = m_player->Snapshot().currentFile;
    if (!IsUrlText(current) && IsFile(current)) path = ParentFolderText(current);
  } else {
    path = argument->second;
    const std::wstring full = FullPath(path);
    if (!IsUrlText(path) && !full.empty() && IsFile(full)) {
      const std::wstring folder = WithBackslash(ParentFolderText(full));
      // Opening is a change: only a form posted with the token opens, and
      // only a file inside the allowed folders.
      if (IsChangeAllowed() && roots.Contains(folder)) {
        std::vector<std::wstring> arguments{full};
        auto focus = m_get.find("focus");
        if (focus != m_get.end() && LowerW(focus->second) == L"no") arguments.push_back(L"/nofocus");
        m_player->HandOver(arguments);
      }
      path = folder;
    }
  }
  const Listing listing = MakeListing(path, roots);
  std::string rows;
  // The text goes in as it is, so callers escape it first; the target is encoded here. "[path]"
  // stays in the row until OnRequest replaces it with the path of this page.
  auto row = [&](const std::wstring& target, const std::string& text, const std::string& date) {
    rows += "<tr>\r\n<td class=\"dirname\"><a href=\"[path]?path=" + UrlEncode(ToUtf8(target)) + "\">" + text +
            kDirCells + (date.empty() ? std::string("&nbsp;") : "<span class=\"nobr\">" + date + "</span>") +
            "</td>\r\n</tr>\r\n";
  };
  if (listing.path.empty()) {
    for (const std::wstring& root : listing.roots) row(root, PageText(root), "");
  } else {
    row(listing.parent, "..", "");
    // Two passes put folders before files. Folders whose name starts with a dot are hidden; files
    // are not filtered that way.
    for (const Entry& entry : listing.entries)
      if (entry.folder && !entry.name.empty() && entry.name[0] != L'.')
        row(listing.path + entry.name, PageText(entry.name), entry.date);
    for (const Entry& entry : listing.entries) {
      if (entry.folder) continue;
      const std::wstring full = listing.path + entry.name;
      // The extension becomes the row's class: "film.mkv" gives "mkv", "README" gives "noext".
      const size_t dot = entry.name.rfind(L'.');
      rows += dot == std::wstring::npos ? std::string("<tr class=\"noext\">\r\n")
                                        : "<tr class=\"" + PageText(entry.name.substr(dot + 1)) + "\">\r\n";
      // The name opens the file: a form posted with the token, back to this
      // page, which then lists the file's folder again.
      rows += "<td><form method=\"post\" action=\"[path]?path=" + UrlEncode(ToUtf8(full)) +
              "\"><input type=\"hidden\" name=\"token\" value=\"[token]\"><button type=\"submit\" class=\"filelink\">" +
              PageText(entry.name) + "</button></form></td>\r\n<td><span class=\"nobr\">" +
              PageText(m_player->FileTypeDescription(full)) + "</span></td>\r\n<td><span class=\"nobr\">" +
              std::to_string(entry.size / 1024) + "K</span></td>\r\n<td><span class=\"nobr\">" + entry.date +
              "</span></td>\r\n</tr>\r\n";
    }
  }
  // A page in the web root takes the place of the built-in one. The rows are inserted here, before
  // OnRequest fills "[path]" and "[token]", so the forms in them get their values too.
  m_server->LoadPage(503, body, ByteStringToWide(m_path));
  ReplaceAll(body, "[currentdir]", listing.path.empty() ? std::string("Root") : PageText(listing.path));
  ReplaceAll(body, "[currentfiles]", rows);
  return true;
}

// The same listing as data. It opens nothing: a file's path just selects its folder. Without a
// path it gives the roots, not the folder of the file being played.
bool CWebClientSocket::ServeBrowseJson(std::string& header, std::string& body, std::string& mime) {
  const Roots roots(m_server->Settings().browseRoots);
  auto argument = m_get.find("path");
  std::wstring path = argument == m_get.end() ? L"" : argument->second;
  const std::wstring full = FullPath(path);
  if (!IsUrlText(path) && !full.empty() && IsFile(full)) path = ParentFolderText(full);
  const Listing listing = MakeListing(path, roots);
  std::string dirs, files;
  if (listing.path.empty()) {
    for (const std::wstring& root : listing.roots) {
      if (!dirs.empty()) dirs += ",";
      dirs += "{\"name\":" + JsonStringLiteral(root) + ",\"path\":" + JsonStringLiteral(root) + "}";
    }
  } else {
    for (const Entry& entry : listing.entries) {
      if (entry.folder && (entry.name.empty() || entry.name[0] == L'.')) continue;
      // One pass fills both lists; the comma is written before an element when its own list
      // already has one.
      std::string& list = entry.folder ? dirs : files;
      if (!list.empty()) list += ",";
      list += "{\"name\":" + JsonStringLiteral(entry.name) + ",\"path\":" + JsonStringLiteral(listing.path + entry.name);
      if (!entry.folder) list += ",\"size\":" + JsonStringLiteral(ByteSizeText(static_cast<int64_t>(entry.size)));
      list += "}";
    }
  }
  // The parent tells three cases apart: null for the list of roots, an empty string for a root,
  // whose parent is that list, and a path for a folder further down.
  body = "{\"path\":" + JsonStringLiteral(listing.path) +
         ",\"parent\":" + (listing.hasParent ? JsonStringLiteral(listing.parent) : std::string("null")) +
         ",\"dirs\":[" + dirs + "],\"files\":[" + files + "]}";
  // Replaces the "text/plain" that the table has for ".json". OnRequest fills no placeholders in
  // this type, so a file name that contains "[path]" comes through unchanged.
  mime = "application/json";
  return true;
}
