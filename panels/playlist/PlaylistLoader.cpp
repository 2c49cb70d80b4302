/*
 * Turns a name to open into playlist entries. Shortcuts, wildcard patterns and folders are
 * expanded first; then the content type reported by the host picks a list reader, and what is not
 * a list becomes one plain entry. Lists may lead to other lists, so ParsePlaylist and ReadM3u can
 * reach each other again, with a depth that grows until kMaxDepth stops it. The set openLists
 * names the M3U lists being read at the moment and breaks cycles. The host supplies detection,
 * media search and covers, and the core receives the entries.
 */
#include "panels/playlist/PlaylistLoader.h"

#include "common/PathTextHelpers.h"
#include "common/PathUtils.h"
#include "common/ProgramPath.h"
#include "common/TextUtils.h"
#include "panels/playlist/CueSheet.h"
#include "panels/playlist/PlaylistFiles.h"
#include "platform/fs/fileapi.h"
#include "subtitles/text/TextFile.h"

namespace {

// The Internet error for a server that cannot be reached.
constexpr DWORD kErrorCannotConnect = 12029;

bool IsExistingFolder(const CString& path) {
  // A missing path yields INVALID_FILE_ATTRIBUTES, which has every bit set, the directory bit too,
  // so it must be ruled out before that bit is tested.
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Entries appended from `first` (a count) on, for a cover found afterwards.
void SetMissingCovers(CPlaylistCore& core, size_t first, const CString& cover) {
  // Held for the whole walk, because entries are changed in place here, past the core's own
  // locking operations.
  auto guard = core.Lock();
  size_t index = 0;
  for (POSITION pos = core.Playlist().GetHeadPosition(); pos; ++index) {
    CPlaylistItem& item = core.Playlist().GetNext(pos);
    // With 5 entries before the list was read, first is 5 and indexes 0 to 4 stay untouched. This
    // relies on new entries going to the tail. A cover already set is kept.
    if (index >= first && item.cover.IsEmpty()) item.cover = cover;
  }
}

}  // namespace

void CPlaylistLoader::ParseLocation(const CString& name, const std::vector<CString>* subtitles, int depth) {
  ParsePlaylist({name}, subtitles, depth);
}

void CPlaylistLoader::ParsePlaylist(std::vector<CString> names, const std::vector<CString>* subtitles, int depth,
                                    const CString& label, CString pageUrl, const CString& userAgent,
                                    const CString& cuePath, const std::vector<StreamSubtitleTrack>* tracks) {
  if (names.empty() || depth >= kMaxDepth) return;
  // Only names given from outside are expanded here; those found inside a list arrive with a depth
  // above 0.
  if (depth == 0) {
    for (CString& name : names) {
      if (!IsShortcutFile(name)) continue;
      const CString target = ResolveShortcut(name);
      // A shortcut that cannot be resolved keeps its own name and is treated like any other file.
      if (!target.IsEmpty()) name = target;
    }
    // Several names together form one entry, so only a single name may expand into many. A pattern
    // also searches subfolders, a folder gives just its direct files.
    if (names.size() == 1 && !IsUrl(names.front())) {
      if (ContainsWildcards(names.front())) {
        AddMatchingFiles(names.front(), true, false);
        return;
      }
      if (IsExistingFolder(names.front())) {
        AddFolder(names.front(), false);
        return;
      }
    }
  }
  // Taken after the shortcuts were replaced, since it refers to the element inside names.
  const CString& first = names.front();
  std::vector<CString> redirects;
  const CString type = host.DetectPlaylistContent(first, redirects);
  if (!redirects.empty()) {
    // The host found a list of other locations. Each is opened in its own right, one level deeper
    // and with the same subtitles.
    for (const CString& location : redirects) ParseLocation(location, subtitles, depth + 1);
    return;
  }
  if (type == L"application/x-qmv-playlist") {
    // Read into a separate playlist first, so that slow file or network access happens without the
    // core's lock. A list that cannot be read adds nothing and does not become a plain entry.
    CPlaylist read;
    if (ReadQmvplPlaylist(read, first)) {
      std::vector<CPlaylistItem> entries;
      for (POSITION pos = read.GetHeadPosition(); pos;) entries.push_back(read.GetNext(pos));
      core.AppendEntries(entries);
      host.RememberPlaylistPath(first);
    }
    return;
  }
  if (type == L"application/x-cue-sheet") {
    ParseCueSheet(first);
    return;
  }
  // With a page address given, the name is already the media found for that page, so it is not
  // unpacked as a list.
  if ((type == L"audio/x-mpegurl" || type == L"audio/mpegurl") && pageUrl.IsEmpty()) {
    const bool streamAddress = IsUrl(first) && (first.Find(L"/hls/") >= 0 || first.Find(L".m3u8") >= 0);
    if (!streamAddress) {
      bool openAsStream = false;
      // There are three outcomes: entries were taken and the path is remembered; the list proved
      // to be a stream and falls through to AddItem as one entry; or nothing is added.
      if (ParseM3uPlaylist(first, openAsStream, depth)) {
        host.RememberPlaylistPath(first);
        return;
      }
      if (!openAsStream) return;
    }
  } else if (type == L"application/x-bdmv-playlist" && host.ReadsBdmvPlaylists()) {
    host.ParseBdmvPlaylist(first);
    return;
  }
  if (pageUrl.IsEmpty() && type == L"ytdl") pageUrl = first;
  core.AddItem(names, subtitles, label, pageUrl, userAgent, cuePath, tracks);
}

bool CPlaylistLoader::ParseM3uPlaylist(const CString& path, bool& openAsStream, int depth) {
  // The set is a member, so an M3U list reached again through a PLS list in between is still
  // recognised as open.
  return ReadM3u(path, openAsStream, depth, openLists);
}

bool CPlaylistLoader::ReadM3u(const CString& path, bool& openAsStream, int depth, std::set<CString>& visited) {
  // A list that names itself, directly or through others, is read once.
  CString key = path;
  // Only the key is normalised, so "C:/Lists/A.m3u" and "c:\\lists\\a.m3u" count as one list; the
  // file is opened by the path as given.
  key.Replace(L'/', L'\\');
  key.MakeLower();
  if (depth >= kMaxDepth || !visited.insert(key).second) return false;
  // Takes the key out again on every return. The set therefore holds just the chain of open lists,
  // and a list named twice side by side is read both times.
  struct Leave {
    std::set<CString>& visited;
    CString key;
    ~Leave() { visited.erase(key); }
  } leave{visited, key};

  const bool isUrl = IsUrl(path);
  CWebTextFile file(CTextFile::UTF8, 67108864LL);
  file.SetFallbackEncoding(CTextFile::ANSI);
  DWORD error = 0;
  if (!file.OpenPathOrUrl(path, error)) {
    // The list could not be fetched for lack of a connection, so the caller is told to try the
    // address itself as a stream.
    if (isUrl && error == kErrorCannotConnect) openAsStream = true;
    return false;
  }
  CString line;
  if (!file.ReadString(line)) return false;
  const bool extended = line.Left(7) == L"#EXTM3U";
  bool pendingLine = !extended;  // a plain list's first line counts like any other

  CString base, cover;
  if (isUrl) {
    CString address = path;
    // The query goes first because it may contain slashes: "host/a/list.m3u?t=1/2" must give the
    // base "host/a/".
    const int query = address.Find(L'?');
    if (query > 0) address = address.Left(query);
    const int slash = address.ReverseFind(L'/');
    if (slash > 0) base = address.Left(slash + 1);
  } else {
    base = GetParentFolder(path);
    AddTrailingBackslash(base);
    cover = host.FindCoverArtForMedia(path);
  }

  const size_t countBefore = static_cast<size_t>(core.GetCount());
  CString title;
  bool taken = false;
  while (pendingLine || file.ReadString(line)) {
    pendingLine = false;
    line.Trim();
    if (line.IsEmpty()) continue;
    if (line[0] == L'#') {
      // "#EXTINF:123,Artist - Title" leaves "Artist - Title" for the next location. Splitting at
      // the first colon and the first comma keeps later ones in the title.
      if (extended && line.Left(7) == L"#EXTINF") {
        std::vector<CString> parts;
        SplitToList(line, parts, ':', 2);
        if (parts.size() == 2 && parts[0] == L"#EXTINF") {
          const int comma = parts[1].Find(L',');
          if (comma >= 0) title = parts[1].Mid(comma + 1);
        }
      } else if (line.Left(17) == L"#EXT-X-STREAM-INF" || line.Left(21) == L"#EXT-X-TARGETDURATION" ||
                 line.Left(21) == L"#EXT-X-MEDIA-SEQUENCE") {
        // These tags occur in HLS playlists, whose lines are variants or segments of one stream
        // and not separate titles.
        openAsStream = true;
        return false;
      }
      continue;
    }
    const CString location = CombinePlaylistPath(base, line, isUrl);
    if (!isUrl && !IsUrl(location) && ContainsWildcards(location)) {
      // One title cannot fit the many files a pattern may match, so it is dropped.
      title.Empty();
      for (const CString& name : host.CollectMediaFiles(location, true)) {
        CPlaylistItem item;
        item.fileNames.push_back(name);
        core.AppendEntries({item});
        taken = true;
      }
      continue;
    }
    const CString extension = ExtensionOfPathOrUrl(location);
    bool plain = true;
    if ((extension == L".m3u" || extension == L".m3u8") && !IsUrl(location)) {
      bool nestedStream = false;
      // A nested list that turns out to be a stream, or that gives no entries, stays plain and is
      // added below as one entry.
      if (ReadM3u(location, nestedStream, depth + 1, visited)) {
        taken = true;
        plain = false;
      }
    } else if (extension == L".pls") {
      // ParseLocation returns nothing, so growth of the playlist is the sign that the PLS list
      // gave entries.
      const int before = core.GetCount();
      // Deeper each time, so that lists naming each other end.
      ParseLocation(location, nullptr, depth + 1);
      if (core.GetCount() > before) {
        taken = true;
        plain = false;
      }
    }
    if (plain) {
      CPlaylistItem item;
      item.fileNames.push_back(location);
      if (IsUrl(location) && host.IsStreamingSiteUrl(location)) {
        item.ydlSourceURL = location;
        item.isPageEntry = true;
      }
      if (!title.IsEmpty()) item.label = title;
      core.AppendEntries({item});
      taken = true;
    }
    // A title belongs to the one location after it, even when that was a nested list that had no
    // use for it.
    title.Empty();
  }
  // Nested lists have filled in their own covers by now, so this one reaches only the entries
  // still without.
  if (taken && !cover.IsEmpty()) SetMissingCovers(core, countBefore, cover);
  return taken;
}

bool CPlaylistLoader::ParseCueSheet(const CString& path) {
  std::vector<CPlaylistItem> entries;
  const bool read = ReadCueSheetEntries(path, entries, [this](const CString& sheet) {
    CString cover = host.FindCoverArtForMedia(sheet);
    // The folder is searched only for a sheet that exists on disk, and only when the sheet has no
    // cover of its own.
    if (cover.IsEmpty() && GetFileAttributesW(sheet) != INVALID_FILE_ATTRIBUTES)
      cover = host.FindCoverArtFile(GetParentFolder(sheet));
    return cover;
  });
  core.AppendEntries(entries);
  return read;
}

bool CPlaylistLoader::AddMatchingFiles(const CString& pattern, bool recursive, bool insert) {
  bool added = false;
  // True needs just one new file; files the playlist already holds are passed over.
  for (const CString& file : host.CollectMediaFiles(pattern, recursive))
    if (core.AddFileIfNew(file, insert)) added = true;
  return added;
}

bool CPlaylistLoader::AddFolder(CString folder, bool insert) {
  // Trailing separators go first, so "C:\\Music\\" and "C:\\Music" both give "C:\\Music\\*.*".
  folder.TrimRight(L"\\/");
  return AddMatchingFiles(folder + L"\\*.*", false, insert);
}
