/*
 * Reads and edits the desktop files that tie MIME types to programs: globs2 for the types of an
 * extension, a desktop entry for the program, and mimeapps.list for the entries that open a type.
 * Folders says where they lie; nothing is kept between calls, so each reads its file anew. Changes
 * to mimeapps.list go through EditMimeList, which edits one type's line among the others, and
 * files are written through WriteFileAtomically.
 */
#include "dialogs/DesktopAssoc.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace desktop {

namespace fs = std::filesystem;

namespace {

// Changes ASCII letters only; bytes from 0x80 up pass unchanged, so UTF-8 text is not damaged.
std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c < 0x80 ? std::tolower(c) : c); });
  return out;
}

// Empty parts are dropped, so a trailing separator adds nothing: "a;;b;" gives "a" and "b".
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t cut = text.find(separator, start);
    const std::string_view part = text.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
    if (!part.empty()) parts.emplace_back(part);
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  return parts;
}

std::string Join(const std::vector<std::string>& parts, char separator, bool trailing) {
  std::string out;
  for (const auto& part : parts) {
    out += part;
    out += separator;
  }
  if (!trailing && !out.empty()) out.pop_back();
  return out;
}

bool ReadLines(const fs::path& file, std::vector<std::string>& lines) {
  lines.clear();
  std::ifstream in(file, std::ios::binary);
  // A missing file counts as an empty one. One that exists but cannot be opened fails, which keeps
  // EditMimeList from replacing it with little more than its own line.
  if (!in) return !fs::exists(file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return !in.bad();
}

// A whole new file renamed over the old one, so a reader never sees half.
bool WriteFileAtomically(const fs::path& file, const std::string& content) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  // It lies in the target's folder because a rename is atomic only within one file system; the
  // process id keeps two running programs from sharing it.
  const fs::path temporary = file.parent_path() / ("." + file.filename().string() + "." + std::to_string(getpid()) + ".new");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << content;
    out.flush();
    // The flush brings a write error, such as a full disk, to light before the rename, so the old
    // file stays.
    if (!out) {
      out.close();
      fs::remove(temporary, ec);
      return false;
    }
  }
  fs::rename(temporary, file, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

fs::path MimeAppsList(const Folders& folders) { return folders.configHome / "mimeapps.list"; }
fs::path DesktopEntryPath(const Folders& folders, std::string_view desktopId) {
  return folders.dataHome / "applications" / std::string(desktopId);
}

const char* SectionName(MimeList list) {
  return list == MimeList::Default ? "[Default Applications]" : "[Added Associations]";
}

bool IsSectionHeader(const std::string& line) { return !line.empty() && line.front() == '['; }

// The line index of `key` in the section, or the index where a new key line
// goes (-1 in `keyLine`), and whether the section exists at all.
struct Place {
  // -1 means not found; sectionEnd is one past the section's last non-empty line.
  long section = -1;
  long keyLine = -1;
  long sectionEnd = -1;
};

Place Find(const std::vector<std::string>& lines, MimeList list, const std::string& key) {
  Place place;
  const std::string header = SectionName(list);
  for (size_t i = 0; i < lines.size(); ++i) {
    // Only the first section with this header counts, and in it the first line with the key.
    if (lines[i] != header) continue;
    place.section = static_cast<long>(i);
    size_t j = i + 1;
    for (; j < lines.size() && !IsSectionHeader(lines[j]); ++j) {
      const std::string& line = lines[j];
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string name = line.substr(0, eq);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      if (name == key && place.keyLine < 0) place.keyLine = static_cast<long>(j);
    }
    // New keys go after the section's last non-empty line.
    size_t end = j;
    while (end > i + 1 && lines[end - 1].empty()) --end;
    place.sectionEnd = static_cast<long>(end);
    break;
  }
  return place;
}

// A section left without keys goes with the blank lines before it, so taking
// the player's entries out leaves the file as it was.
void DropSectionIfEmpty(std::vector<std::string>& lines, long section) {
  size_t end = static_cast<size_t>(section) + 1;
  for (; end < lines.size() && !IsSectionHeader(lines[end]); ++end)
    if (!lines[end].empty()) return;
  // For the lines "[A]", "x=1", "", "[S]", "", "[B]" with section 3, end is 5 and begin steps back
  // to 2; as another section follows, it moves up to 3 and one blank line stays. At the end of the
  // file the blank line before the section goes too.
  size_t begin = static_cast<size_t>(section);
  while (begin > 0 && lines[begin - 1].empty()) --begin;
  // Keep the blank line that parts the previous section from the next one.
  if (begin > 0 && end < lines.size() && begin < static_cast<size_t>(section)) ++begin;
  lines.erase(lines.begin() + begin, lines.begin() + end);
}

// Expects a line with '=' in it, which the callers make sure of first.
std::vector<std::string> ValueList(const std::string& line) {
  const size_t eq = line.find('=');
  std::string value = line.substr(eq + 1);
  while (!value.empty() && value.front() == ' ') value.erase(value.begin());
  return Split(value, ';');
}

// Lets `edit` change the list of desktop ids of one type and writes the file back. An empty result
// removes the key, and a missing key or section is created. False means that reading or writing
// failed.
bool EditMimeList(const Folders& folders, MimeList list, const std::string& mimeType,
                  const std::function<void(std::vector<std::string>&)>& edit) {
  std::vector<std::string> lines;
  if (!ReadLines(MimeAppsList(folders), lines)) return false;
  const Place place = Find(lines, list, mimeType);
  std::vector<std::string> entries = place.keyLine >= 0 ? ValueList(lines[place.keyLine]) : std::vector<std::string>{};
  const std::vector<std::string> before = entries;
  edit(entries);
  // Nothing changed, so nothing is written: removing an id that is not listed succeeds without
  // touching or creating the file.
  if (entries == before && (place.keyLine >= 0 || entries.empty())) return true;
  const std::string line = mimeType + "=" + Join(entries, ';', true);
  if (place.keyLine >= 0) {
    if (entries.empty()) {
      lines.erase(lines.begin() + place.keyLine);
      // The header lies above the erased key line, so its index still holds.
      DropSectionIfEmpty(lines, place.section);
    } else {
      lines[place.keyLine] = line;
    }
  } else if (place.section >= 0) {
    lines.insert(lines.begin() + place.sectionEnd, line);
  } else {
    // Parts the new section from the text before it; DropSectionIfEmpty takes this blank line out
    // again.
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.emplace_back(SectionName(list));
    lines.push_back(line);
  }
  return WriteFileAtomically(MimeAppsList(folders), Join(lines, '\n', true));
}

// Escapes of a desktop entry's string values.
std::string EscapeValue(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

// An XDG folder counts only when it is an absolute path; otherwise the default below the home
// folder is used. Relative entries of XDG_DATA_DIRS are left out one by one.
Folders Folders::FromEnvironment() {
  Folders folders;
  const char* home = std::getenv("HOME");
  const fs::path homePath = home && *home ? fs::path(home) : fs::path("/");
  const char* data = std::getenv("XDG_DATA_HOME");
  folders.dataHome = data && *data == '/' ? fs::path(data) : homePath / ".local/share";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  folders.configHome = config && *config == '/' ? fs::path(config) : homePath / ".config";
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  for (const auto& dir : Split(dirs && *dirs ? dirs : "/usr/local/share:/usr/share", ':'))
    if (dir.front() == '/') folders.dataDirs.emplace_back(dir);
  return folders;
}

// The lines of globs2 read weight:type:pattern, with optional flags after that. Only a pattern of
// the form "*.ext" can match: for ".MP4" the line "50:video/mp4:*.mp4" does, as case is ignored
// unless the flags contain "cs".
std::vector<std::string> MimeTypesForExtension(const Folders& folders, std::string_view dottedExtension) {
  struct Match {
    int weight;
    std::string type;
  };
  std::vector<Match> matches;
  if (dottedExtension.size() < 2 || dottedExtension.front() != '.') return {};
  const std::string pattern = "*" + std::string(dottedExtension);
  const std::string lowerPattern = Lower(pattern);
  std::vector<fs::path> dirs{folders.dataHome};
  dirs.insert(dirs.end(), folders.dataDirs.begin(), folders.dataDirs.end());
  for (const auto& dir : dirs) {
    std::vector<std::string> lines;
    if (!ReadLines(dir / "mime" / "globs2", lines)) continue;
    for (const auto& line : lines) {
      if (line.empty() || line.front() == '#') continue;
      const std::vector<std::string> fields = Split(line, ':');
      if (fields.size() < 3) continue;
      const bool caseSensitive = fields.size() > 3 && fields[3].find("cs") != std::string::npos;
      const bool same = caseSensitive ? fields[2] == pattern : Lower(fields[2]) == lowerPattern;
      if (!same) continue;
      matches.push_back({std::atoi(fields[0].c_str()), fields[1]});
    }
  }
  // The heaviest match comes first. The sort is stable, so equal weights keep the folder order,
  // the user's own before the system's, and the loop below keeps the first of several equal types.
  std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) { return a.weight > b.weight; });
  std::vector<std::string> types;
  for (const auto& match : matches)
    if (std::find(types.begin(), types.end(), match.type) == types.end()) types.push_back(match.type);
  return types;
}

bool IsMediaMimeType(std::string_view mimeType) {
  static constexpr std::string_view kMediaApplicationTypes[] = {
      "application/ogg",          "application/x-ogg",           "application/vnd.rn-realmedia",
      "application/vnd.ms-asf",   "application/x-matroska",      "application/mxf",
      "application/x-cue",        "application/vnd.apple.mpegurl", "application/x-mpegurl",
      "application/xspf+xml",     "application/x-extension-m4a", "application/x-flash-video",
  };
  // rfind with position 0 looks at the beginning only, which makes it a prefix test.
  if (mimeType.rfind("audio/", 0) == 0 || mimeType.rfind("video/", 0) == 0) return true;
  for (const auto type : kMediaApplicationTypes)
    if (mimeType == type) return true;
  return false;
}

// Makes one argument for an Exec line. Plain text stays unquoted; an empty argument becomes a pair
// of quotes, since it would otherwise vanish.
std::string QuoteExecArgument(std::string_view argument) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  if (!argument.empty() && argument.find_first_of(kReserved) == std::string_view::npos) {
    // The search below goes on two characters later, past both signs, or it would find the
    // inserted one forever: "100%" becomes "100%%".
    std::string out(argument);
    // A literal percent sign is doubled in any case.
    for (size_t at = out.find('%'); at != std::string::npos; at = out.find('%', at + 2)) out.insert(at, 1, '%');
    return out;
  }
  std::string out = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

// The program is quoted for Exec and then escaped as a string: /opt/a$b becomes "/opt/a\$b" and
// stands in the file as "/opt/a\\$b". A reader undoes the two steps in reverse order.
bool WriteDesktopEntry(const Folders& folders, const EntryTexts& texts, const std::vector<std::string>& mimeTypes,
                       std::string_view desktopId) {
  // The Exec value is a string value too: its backslashes are escaped once more.
  const std::string program = EscapeValue(QuoteExecArgument(texts.program));
  std::ostringstream out;
  out << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Version=1.0\n"
      << "Name=" << EscapeValue(texts.name) << "\n";
  if (!texts.comment.empty()) out << "Comment=" << EscapeValue(texts.comment) << "\n";
  // %F is replaced by the chosen files and must stay outside the quoted program. The enqueue
  // action runs the same program with /add before them.
  out << "Exec=" << program << " %F\n"
      << "Terminal=false\n"
      << "Categories=AudioVideo;Player;\n"
      << "MimeType=" << Join(mimeTypes, ';', true) << "\n"
      << "Actions=enqueue;\n"
      << "\n"
      << "[Desktop Action enqueue]\n"
      << "Name=" << EscapeValue(texts.enqueueName) << "\n"
      << "Exec=" << program << " /add %F\n";
  return WriteFileAtomically(DesktopEntryPath(folders, desktopId), out.str());
}

std::vector<std::string> ReadDesktopEntryMimeTypes(const Folders& folders, std::string_view desktopId) {
  std::vector<std::string> lines;
  if (!ReadLines(DesktopEntryPath(folders, desktopId), lines)) return {};
  bool inEntry = false;
  for (const auto& line : lines) {
    // Each header switches the state, so a MimeType line in an action's section is not taken.
    if (IsSectionHeader(line)) inEntry = line == "[Desktop Entry]";
    if (inEntry && line.rfind("MimeType=", 0) == 0) return Split(line.substr(9), ';');
  }
  return {};
}

bool DesktopEntryExists(const Folders& folders, std::string_view desktopId) {
  return fs::is_regular_file(DesktopEntryPath(folders, desktopId));
}

// A file that is already gone is no error, so removing it twice succeeds.
bool RemoveDesktopEntry(const Folders& folders, std::string_view desktopId) {
  std::error_code ec;
  fs::remove(DesktopEntryPath(folders, desktopId), ec);
  return !ec;
}

// Takes the id out before putting it in front, so that it is listed once and preferred:
// "b.desktop;me.desktop;" becomes "me.desktop;b.desktop;".
bool AddToMimeList(const Folders& folders, MimeList list, const std::string& mimeType, std::string_view desktopId) {
  return EditMimeList(folders, list, mimeType, [&](std::vector<std::string>& entries) {
    entries.erase(std::remove(entries.begin(), entries.end(), desktopId), entries.end());
    entries.insert(entries.begin(), std::string(desktopId));
  });
}

// When the id was the only one, the key line goes as well, and its section if nothing else is left
// in it.
bool RemoveFromMimeList(const Folders& folders, MimeList list, const std::string& mimeType,
                        std::string_view desktopId) {
  return EditMimeList(folders, list, mimeType, [&](std::vector<std::string>& entries) {
    entries.erase(std::remove(entries.begin(), entries.end(), desktopId), entries.end());
  });
}

// The ids come in the file's order, the preferred one first. An empty result can mean no key, no
// file or an unreadable one.
std::vector<std::string> ReadMimeList(const Folders& folders, MimeList list, const std::string& mimeType) {
  std::vector<std::string> lines;
  if (!ReadLines(MimeAppsList(folders), lines)) return {};
  const Place place = Find(lines, list, mimeType);
  return place.keyLine >= 0 ? ValueList(lines[place.keyLine]) : std::vector<std::string>{};
}

// The reverse of ReadMimeList: gathers the types whose list holds the id, from the default and the
// added section alike. A type found in both is returned once.
std::vector<std::string> MimeTypesListing(const Folders& folders, std::string_view desktopId) {
  std::vector<std::string> types;
  std::vector<std::string> lines;
  if (!ReadLines(MimeAppsList(folders), lines)) return types;
  bool inList = false;
  for (const auto& line : lines) {
    if (IsSectionHeader(line)) {
      inList = line == SectionName(MimeList::Default) || line == SectionName(MimeList::Added);
      continue;
    }
    if (!inList || line.find('=') == std::string::npos) continue;
    const auto entries = ValueList(line);
    if (std::find(entries.begin(), entries.end(), desktopId) == entries.end()) continue;
    std::string type = line.substr(0, line.find('='));
    while (!type.empty() && type.back() == ' ') type.pop_back();
    if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
  }
  return types;
}

}  // namespace desktop
