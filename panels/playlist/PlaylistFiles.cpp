/*
 * Reads playlist files into entries and writes entries back as playlist files. The own-format
 * reader gathers the fields of each entry by number in a map and appends to the playlist only
 * after the last line. Saving and exporting walk the playlist once and write through a callback
 * into a temporary file, which then takes the target's place. Own-format saving shortens paths
 * only when all of them lie below the target's folder, and reading joins them to that folder
 * again. Nothing is kept between calls and no lock is taken here, so the caller must guard a
 * playlist that another thread may read.
 */
#include "panels/playlist/PlaylistFiles.h"

#include <climits>
#include <cwchar>
#include <functional>
#include <map>
#include <set>

#include "common/PathUtils.h"
#include "common/TextUtils.h"
#include "platform/fs/afxfile.h"
#include "platform/fs/fileapi.h"
#include "subtitles/text/TextFile.h"

namespace {

// The reader compares the whole first line with this, case included. SaveQmvplPlaylist spells the
// same text out with its line end, so the two must change together.
const wchar_t kHeader[] = L"QMVPLAYLIST";

// In "C:\\a.flac" the colon is found at 1, and a name without a colon gives -1. URLs hold a colon
// as well, hence the second test.
bool IsDrivePath(const CString& name) { return name.Find(L':', 1) > 0 && !IsUrl(name); }
bool IsUncPath(const CString& name) { return name.Left(2) == L"\\\\"; }
// A name from the root of a drive ("\\Music\\a.flac", or "/home/u/a.flac" as
// a list written on Linux has it), but not a network share's.
bool IsRootedPath(const CString& name) {
  // The empty test has to come first because name[0] is read next. A doubled slash of either kind
  // means a host name follows, not a folder below the root.
  return !name.IsEmpty() && (name[0] == L'\\' || name[0] == L'/') && !IsUncPath(name) && name.Left(2) != L"//";
}

// The drive ("C:") or share ("\\\\server\\share") a local base stands on;
// empty when it names neither.
CString RootOf(const CString& base) {
  if (base.GetLength() >= 2 && base[1] == L':') return base.Left(2);
  if (!IsUncPath(base)) return CString();
  // Index 2 skips the leading pair of backslashes. For "\\\\server\\share\\Lists\\" the first
  // search stops after the server and the second after the share, which leaves
  // "\\\\server\\share".
  int slash = base.Find(L'\\', 2);
  if (slash < 0) return base;
  slash = base.Find(L'\\', slash + 1);
  return slash < 0 ? base : base.Left(slash);
}

// The C library's reading: blanks, a sign, digits up to the first other
// character; nothing readable is 0, a value out of range its nearest bound.
int64_t ReadInteger64(const CString& text) {
  const wchar_t* s = text.GetString();
  while (*s == L' ' || *s == L'\t') ++s;
  bool negative = false;
  // Steps over either sign, but only a minus sets the flag.
  if (*s == L'+' || *s == L'-') negative = *s++ == L'-';
  uint64_t value = 0;
  bool overflow = false;
  for (; *s >= L'0' && *s <= L'9'; ++s) {
    const unsigned digit = static_cast<unsigned>(*s - L'0');
    // Tests before multiplying, so value never wraps. At 922337203685477580 a digit 7 still fits,
    // giving INT64_MAX exactly, while an 8 sets overflow. From then on value stays frozen and the
    // remaining digits are only skipped.
    if (value > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) overflow = true;
    if (!overflow) value = value * 10 + digit;
  }
  // The text of INT64_MIN itself also arrives here, since its magnitude is one above INT64_MAX,
  // and the bound returned is its exact value.
  if (overflow) return negative ? INT64_MIN : INT64_MAX;
  return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

int ReadInteger(const CString& text) {
  const int64_t value = ReadInteger64(text);
  // Clamped, not cut to 32 bits: "3000000000" gives 2147483647, where a plain cast would turn it
  // negative.
  return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

// One value of one line: control characters would end the line early or
// start lines the list never held, so they become spaces.
CString LineValue(const CString& value) {
  CString clean = value;
  for (int i = 0; i < clean.GetLength(); ++i)
    if (clean[i] < 0x20 || clean[i] == 0x7F) clean.SetAt(i, L' ');
  return clean;
}

CString XmlEscaped(const CString& text) {
  // Builds a new string from the source, so an ampersand put in by one replacement is not escaped
  // again by another. Both quote characters are covered because the result stands inside a quoted
  // attribute.
  CString out;
  for (int i = 0; i < text.GetLength(); ++i) {
    switch (const wchar_t c = text[i]) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      case L'\'': out += L"&apos;"; break;
      default: out += c; break;
    }
  }
  return out;
}

// The closing separator makes a prefix test stop at a folder boundary: "C:\\Music\\" does not
// match "C:\\Music2\\a.flac".
CString FolderPrefix(const CString& path) { return GetParentFolder(path) + L"\\"; }

// The comparison is case-sensitive, so a path that differs from the prefix only in case counts as
// lying outside it.
bool BeginsWith(const CString& text, const CString& prefix) {
  return text.GetLength() >= prefix.GetLength() &&
         wcsncmp(text.GetString(), prefix.GetString(), static_cast<size_t>(prefix.GetLength())) == 0;
}

CString Number(int n) {
  CString text;
  text.Format(L"%d", n);
  return text;
}

// Writes through `write` into a file beside `path` and puts it in the
// target's place once every write and the close succeeded; otherwise the
// target is left as it was and the partial file removed.
bool WriteTextFileReplacing(const CString& path, int encoding, const std::function<void(CTextFile&)>& write) {
  // Standing in the same folder keeps the final move within one volume, where it is a rename and
  // not a copy.
  const CString temporary = path + L".tmp";
  {
    // This inner scope ends the file object's life before the move below needs the temporary file
    // closed.
    CTextFile file;
    if (!file.Save(temporary, encoding)) return false;
    try {
      write(file);
      // Close belongs inside the try: buffered text may reach the disk only now, and a failure
      // here has to count as a failed write.
      file.Close();
    } catch (CException* e) {
      // The exception is caught by pointer and must be released with Delete. Abort then closes the
      // file without throwing, which has to happen before the file can be deleted.
      e->Delete();
      file.Abort();
      DeleteFileW(temporary);
      return false;
    }
  }
  if (!MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary);
    return false;
  }
  return true;
}

}  // namespace

CString CombinePlaylistPath(const CString& base, const CString& name, bool baseIsUrl) {
  if (baseIsUrl) return IsUrl(name) ? name : base + name;
  if (IsDrivePath(name) || IsUncPath(name) || IsUrl(name)) return name;
  // Appended to the list's folder a rooted name would name a file inside it.
  if (IsRootedPath(name)) {
    // With the base "D:\\Lists\\" the name "/Music/a.flac" becomes "D:\\Music\\a.flac". A base
    // without a drive or share gives an empty root, and the name is then appended like a relative
    // one.
    const CString root = RootOf(base);
    if (!root.IsEmpty()) {
      CString rooted = name;
      rooted.Replace(L'/', L'\\');
      return root + rooted;
    }
  }
  return base + name;
}

CString MakeFullPlaylistPath(const CString& folder, const CString& name) {
  if (IsDrivePath(name) || IsUncPath(name)) return name;
  CString full = folder;
  // When the join fails the name is returned as it came. URLs are not recognised here, so the
  // caller must sort them out first, as ReadQmvplPlaylist does.
  if (!AppendToPath(full, name)) return name;
  return full;
}

bool ReadQmvplPlaylist(CPlaylist& playlist, const CString& path) {
  CWebTextFile file(CTextFile::UTF8, 67108864LL);
  file.SetFallbackEncoding(CTextFile::ANSI);
  DWORD error = 0;
  if (!file.OpenPathOrUrl(path, error)) return false;
  CString line;
  if (!file.ReadString(line) || line != kHeader) return false;

  const bool fromNetwork = IsUrl(path);
  const CString folder = GetParentFolder(path);
  // Lines of different entries may be mixed and numbers may have gaps, because the map sorts them:
  // 1, 3, 2 comes out as 1, 2, 3. Lines that repeat a number add to the same entry.
  std::map<int, CPlaylistItem> entries;
  std::set<int> typed;
  bool recognised = false;
  // Creates the entry on first mention, whichever key that is. References into a map stay valid
  // when other entries are inserted.
  auto entry = [&](int number) -> CPlaylistItem& {
    auto found = entries.find(number);
    if (found == entries.end()) found = entries.emplace(number, CPlaylistItem()).first;
    return found->second;
  };
  // A local name from the network would open the user's own files.
  auto location = [&](const CString& value, CString& out) {
    if (IsUrl(value)) {
      out = value;
      return true;
    }
    // False drops only this value. The entry stays in the map and is left out at the end if no
    // file name was kept for it.
    if (fromNetwork) return false;
    out = MakeFullPlaylistPath(folder, value);
    return true;
  };

  std::vector<CString> parts;
  while (file.ReadString(line)) {
    // The limit of three leaves further commas inside the value, which labels, paths and the
    // subtitle track lines depend on.
    SplitToList(line, parts, ',', 3);
    if (parts.size() < 3) continue;
    const int number = ReadInteger(parts[0]);
    const CString& key = parts[1];
    const CString& value = parts[2];
    if (key == L"type") {
      entry(number).type = ReadInteger(value);
      typed.insert(number);
    } else if (key == L"label") {
      entry(number).label = value;
    } else if (key == L"filename" || key == L"subtitle" || key == L"cue_filename" || key == L"cover") {
      CPlaylistItem& item = entry(number);
      // Set before the location test, since its continue skips the assignment at the end of the
      // loop. A network list whose paths were all dropped is thus still reported as recognised.
      recognised = true;
      CString full;
      if (!location(value, full)) continue;
      if (key == L"filename") {
        item.fileNames.push_back(full);
      } else if (key == L"subtitle") {
        item.subtitleFiles.push_back(full);
      } else if (key == L"cue_filename") {
        item.cue_filename = full;
        item.hasCue = true;
      } else {
        item.cover = full;
      }
    } else if (key == L"ydlSourceURL") {
      CPlaylistItem& item = entry(number);
      item.ydlSourceURL = value;
      item.isPageEntry = true;
    } else if (key == L"duration") {
      CPlaylistItem& item = entry(number);
      const int64_t milliseconds = ReadInteger64(value);
      // Milliseconds become 100-ns units, so 180000 gives 1800000000. The upper bound keeps the
      // multiplication from overflowing; zero, negative or unreadable values leave the duration
      // untouched.
      if (milliseconds > 0 && milliseconds <= INT64_MAX / 10000) item.duration = milliseconds * 10000;
    } else if (key == L"video" || key == L"audio") {
      // A device entry needs two slots, video first and audio second. Both are made at once, so
      // the two lines may come in either order and a missing one leaves its slot empty.
      CPlaylistItem& item = entry(number);
      while (item.fileNames.size() < 2) item.fileNames.emplace_back();
      (key == L"video" ? item.fileNames.front() : item.fileNames.back()) = value;
    } else if (key == L"vinput") {
      entry(number).vinput = ReadInteger(value);
    } else if (key == L"vchannel") {
      entry(number).vchannel = ReadInteger(value);
    } else if (key == L"ainput") {
      entry(number).ainput = ReadInteger(value);
    } else if (key == L"country") {
      entry(number).country = ReadInteger(value);
    } else if (key == L"cue_index") {
      entry(number).cue_index = ReadInteger(value);
    } else if (key == L"ydl_sub" || key == L"ydl_auto_sub") {
      CPlaylistItem& item = entry(number);
      std::vector<CString> track;
      SplitToList(value, track, ',', 3);
      // Language and address are required, while the format in the middle is not checked.
      if (track.size() != 3 || track[0].IsEmpty() || track[2].IsEmpty()) continue;
      item.streamSubtitles.push_back({track[0], track[1], track[2], CString(), key == L"ydl_auto_sub"});
    } else {
      continue;
    }
    recognised = true;
  }
  // The set runs in ascending order and holds the numbers that had a type line. An entry without
  // one, or without names, is not appended.
  for (int number : typed) {
    const CPlaylistItem& item = entries[number];
    if (!item.fileNames.empty()) playlist.AddTail(item);
  }
  return recognised;
}

bool CanSaveRelativePaths(const CPlaylist& playlist, const CString& path) {
  const CString prefix = FolderPrefix(path);
  for (POSITION pos = playlist.GetHeadPosition(); pos;) {
    const CPlaylistItem& item = playlist.GetNext(pos);
    // It is all or nothing: one device entry, or one path outside the folder, makes the whole list
    // absolute. An empty playlist passes.
    if (item.type != CPlaylistItem::kFile) return false;
    for (const CString& name : item.fileNames)
      if (!BeginsWith(name, prefix)) return false;
    for (const CString& name : item.subtitleFiles)
      if (!BeginsWith(name, prefix)) return false;
    if (item.hasCue && !BeginsWith(item.cue_filename, prefix)) return false;
    // The cover is optional, and an empty one would fail the prefix test and wrongly rule out
    // relative paths.
    if (!item.cover.IsEmpty() && !BeginsWith(item.cover, prefix)) return false;
  }
  return true;
}

bool SaveQmvplPlaylist(const CPlaylist& playlist, const CString& path, int encoding) {
  const bool relative = CanSaveRelativePaths(playlist, path);
  const CString prefix = FolderPrefix(path);
  auto stored = [&](const CString& name) {
    // With the prefix "C:\\Music\\" the path "C:\\Music\\Live\\a.flac" is stored as
    // "Live\\a.flac", which MakeFullPlaylistPath completes again from wherever the list then lies.
    return LineValue(relative && BeginsWith(name, prefix) ? name.Mid(prefix.GetLength()) : name);
  };
  return WriteTextFileReplacing(path, encoding, [&](CTextFile& file) {
    file.WriteString(L"QMVPLAYLIST\n");
    int n = 0;
    for (POSITION pos = playlist.GetHeadPosition(); pos;) {
      const CPlaylistItem& item = playlist.GetNext(pos);
      const CString number = Number(++n);
      auto line = [&](const wchar_t* key, const CString& value) {
        file.WriteString(number + L"," + key + L"," + value + L"\n");
      };
      // Written for each entry, because the reader drops numbers that have no type line.
      line(L"type", Number(item.type));
      if (!item.label.IsEmpty()) line(L"label", LineValue(item.label));
      if (item.type == CPlaylistItem::kFile) {
        for (const CString& name : item.fileNames) line(L"filename", stored(name));
        for (const CString& name : item.subtitleFiles) line(L"subtitle", stored(name));
        if (item.isPageEntry && !item.ydlSourceURL.IsEmpty()) line(L"ydlSourceURL", LineValue(item.ydlSourceURL));
        if (item.hasCue) {
          line(L"cue_filename", stored(item.cue_filename));
          if (item.cue_index > 0) line(L"cue_index", Number(item.cue_index));
        }
        if (!item.cover.IsEmpty()) line(L"cover", stored(item.cover));
        for (const StreamSubtitleTrack& track : item.streamSubtitles) {
          // The line has room for language, format and address only, so a track that carries its
          // text in data is not saved.
          if (!track.data.IsEmpty()) continue;
          line(track.isAutomaticCaptions ? L"ydl_auto_sub" : L"ydl_sub",
               LineValue(track.lang) + L"," + LineValue(track.ext) + L"," + LineValue(track.url));
        }
        if (item.duration > 0) {
          CString milliseconds;
          // The part below a millisecond is lost: 12345678 is written as 1234 and read back as
          // 12340000.
          milliseconds.Format(L"%lld", static_cast<long long>(item.duration / 10000));
          line(L"duration", milliseconds);
        }
      } else if (item.type == CPlaylistItem::kDevice && item.fileNames.size() == 2) {
        line(L"video", LineValue(item.fileNames.front()));
        line(L"audio", LineValue(item.fileNames.back()));
        line(L"vinput", Number(item.vinput));
        line(L"vchannel", Number(item.vchannel));
        line(L"ainput", Number(item.ainput));
        line(L"country", Number(item.country));
      }
    }
  });
}

int ResolvePlaylistSaveEncoding(int filter, int encoding) {
  // A Save As choice of 0 means automatic, but SaveQmvplPlaylist takes 0 as ASCII, so the choice
  // has to pass through here first.
  if (encoding != 0) return encoding;
  return filter == kSavePls || filter == kSaveAsx ? CTextFile::ANSI : CTextFile::UTF8;
}

CString PlaylistSaveExtension(int filter) {
  switch (filter) {
    case kSaveQmvpl: return L".qmvpl";
    case kSavePls: return L".pls";
    case kSaveM3u: return L".m3u";
    case kSaveAsx: return L".asx";
    default: return CString();
  }
}

bool ExportPlaylist(const CPlaylist& playlist, const CString& path, int filter, int encoding) {
  // Refused before any file is created; the own format is written by SaveQmvplPlaylist.
  if (filter != kSavePls && filter != kSaveM3u && filter != kSaveAsx) return false;
  return WriteTextFileReplacing(path, encoding, [&](CTextFile& file) {
    if (filter == kSavePls) file.WriteString(L"[playlist]\n");
    if (filter == kSaveAsx) file.WriteString(L"<ASX version = \"3.0\">\n");
    int index = 0;
    for (POSITION pos = playlist.GetHeadPosition(); pos;) {
      const CPlaylistItem& item = playlist.GetNext(pos);
      ++index;
      if (item.type != CPlaylistItem::kFile || item.fileNames.empty()) continue;
      // One name stands for the entry in these formats. LineValue keeps it on a single line, and
      // ASX escapes it further below.
      const CString name = LineValue(item.fileNames.front());
      if (filter == kSavePls)
        file.WriteString(L"File" + Number(index) + L"=" + name + L"\n");
      else if (filter == kSaveM3u)
        file.WriteString(name + L"\n");
      else
        file.WriteString(L"<Entry><Ref href = \"" + XmlEscaped(name) + L"\"/></Entry>\n");
    }
    if (filter == kSavePls) {
      file.WriteString(L"NumberOfEntries=" + Number(index) + L"\n");
      file.WriteString(L"Version=2\n");
    }
    // Written even when no entry qualified, so that an empty export still closes the element
    // opened at the top.
    if (filter == kSaveAsx) file.WriteString(L"</ASX>\n");
  });
}
