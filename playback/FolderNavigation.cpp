// Next and previous file when the playlist holds only the file playing: its
// neighbours in its folder (natural order, or by creation time) and, for a
// member of a RAR archive, the archive's other members.
#include "playback/FolderNavigation.h"

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <utility>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/PathTextHelpers.h"
#include "common/TextUtils.h"
#include "filters/internal/rar/RARFileSource.h"
#include "mainwindow/MainFrm.h"
#include "platform/fs/fileapi.h"
#include "playback/FramePlaylist.h"

namespace {

// Gives the extension with its dot, in lower case, or nothing when the name has none. The last dot
// counts only after the last separator: in "C:\a.b\track" the dot is at 4 and the slash at 6, so
// the folder's dot is not taken for an extension.
CStringW LowerExtension(const CStringW& name) {
  const int dot = name.ReverseFind(L'.');
  const int slash = std::max(name.ReverseFind(L'/'), name.ReverseFind(L'\\'));
  if (dot < 0 || dot < slash) return CStringW();
  CStringW ext = name.Mid(dot);
  ext.MakeLower();
  return ext;
}

// The high half is widened before the shift, since a 32-bit value cannot be shifted by 32. Joined
// this way, two times compare as plain numbers.
ULONGLONG TimeValue(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

namespace playback {

// The match is exact, so the extension must come with its dot and in lower case, as LowerExtension
// gives it; ".M3U" would not be found.
bool IsPlaylistFileExtension(const CStringW& ext) {
  for (const wchar_t* known : {L".m3u", L".m3u8", L".qmvpl", L".pls", L".cue", L".asx"})
    if (ext == known) return true;
  return false;
}

bool IsImageFileExtension(const CStringW& ext) {
  for (const wchar_t* known :
       {L".jpg", L".jpeg", L".png", L".gif", L".bmp", L".tiff", L".jpe", L".tga", L".heic", L".avif", L".webp"})
    if (ext == known) return true;
  return false;
}

bool CollectFolderMediaFiles(const CStringW& searchPattern, FolderFileSet& files, bool recursive,
                             std::map<CStringW, ULONGLONG>* creationTimes, const CStringW& referenceExtension) {
  CStringW pattern = searchPattern;
  PrepareLongPath(pattern);
  // Both separators name a folder; the folder keeps the one it was given.
  const int slash = std::max(pattern.ReverseFind(L'/'), pattern.ReverseFind(L'\\'));
  if (slash < 0) return false;
  const CStringW folder = pattern.Left(slash + 1);
  const CStringW patternExt = LowerExtension(pattern);
  // "*.*" ends in ".*" and leaves the choice to the format tests. A pattern such as "*.rar" also
  // lets in files of its own extension and keeps the search out of subfolders.
  const bool specificExt = patternExt != L".*";
  const bool imagesOnly = IsImageFileExtension(referenceExtension);
  CAppSettings* settings = AfxGetAppSettings();

  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(pattern, &found);
  // A search that finds nothing leaves the set as it was and still counts as done; false is kept
  // for a pattern without a folder.
  if (search == INVALID_HANDLE_VALUE) return true;
  do {
    const CStringW name = found.cFileName;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // "." and ".." must be passed over, or the recursion would walk the same folders again.
      // Subfolders add to the same set and map.
      if (recursive && !specificExt && name != L"." && name != L"..")
        CollectFolderMediaFiles(folder + name + L"/*.*", files, true, creationTimes, referenceExtension);
      continue;
    }
    const CStringW ext = LowerExtension(name);
    // Without settings there is no format table, so only the picture test or the pattern's own
    // extension can let a file in.
    const bool candidate = imagesOnly ? IsImageFileExtension(ext)
                                      : !ext.IsEmpty() && settings && settings->m_Formats.FindCategoryByExt(ext);
    bool add = candidate && !IsPlaylistFileExtension(ext);
    bool stop = false;
    // This serves types that failed the test above. The extension is compared again because
    // Windows can also match a pattern against a file's short name.
    if (!candidate && specificExt && ext == patternExt) {
      add = true;
      // One volume names a whole archive set.
      stop = ext == L".rar";
    }
    if (add) {
      files.insert(folder + name);
      if (creationTimes) (*creationTimes)[folder + name] = TimeValue(found.ftCreationTime);
    }
    if (stop) break;
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return true;
}

}  // namespace playback

// Puts the neighbour into the playlist in place of the current entry but does not open it; the
// caller posts the reopen. Each return of false comes before the playlist is touched.
bool CMainFrame::OpenNextFileInFolder(bool next, bool wrap) {
  CStringW current;
  // The cast gives null for no request or one of another kind, and the name is then looked for in
  // the playlist or the loaded file.
  const auto* request = dynamic_cast<const OpenFileData*>(m_pLastOpenRequest.get());
  if (request && !request->title.IsEmpty()) {
    current = request->title;
  } else if (GetLoadState() == MediaLoadState::Loaded && m_playbackMode == PlaybackMode::File) {
    FramePlaylistEntry entry;
    if (Playlist().GetCount() == 1 && Playlist().GetCurrent(&entry) && !entry.fileNames.empty())
      current = entry.fileNames.front();
    else
      current = GetCurrentFileName();
  }
  if (current.IsEmpty()) return false;
  const int slash = std::max(current.ReverseFind(L'/'), current.ReverseFind(L'\\'));
  if (slash < 0) return false;

  CAppSettings* settings = AfxGetAppSettings();
  const bool byDate = settings && settings->NextFileInFolderSortByDate;
  FramePlaylistEntry currentEntry;
  CStringW reference;
  // The kind of file to step to follows the playlist's current entry, not the path worked out
  // above: a ".png" there limits the step to pictures.
  if (Playlist().GetCurrent(&currentEntry) && !currentEntry.fileNames.empty())
    reference = LowerExtension(currentEntry.fileNames.front());
  playback::FolderFileSet files;
  std::map<CStringW, ULONGLONG> times;
  playback::CollectFolderMediaFiles(current.Left(slash + 1) + L"*.*", files, false, byDate ? &times : nullptr,
                                    reference);
  const bool currentExists = ::GetFileAttributesW(current) != INVALID_FILE_ATTRIBUTES;
  // The current file goes in even if the search passed it over, so that it has a place to step
  // from. If a.mkv was deleted and b.mkv remains, the set holds both and next gives b.mkv.
  files.insert(current);
  if (files.size() < 2 && currentExists) return false;

  CStringW chosen;
  if (!byDate) {
    auto it = files.find(current);
    if (next) {
      ++it;
      if (it == files.end()) {
        if (!wrap) return false;
        it = files.begin();
      }
    } else if (it == files.begin()) {
      if (!wrap) return false;
      it = std::prev(files.end());
    } else {
      --it;
    }
    chosen = *it;
  } else {
    // The search may not have timed the current file. It is timed here, or gets 0 when it cannot
    // be read and so sorts among the oldest.
    if (times.find(current) == times.end()) {
      WIN32_FILE_ATTRIBUTE_DATA data{};
      if (::GetFileAttributesExW(current, GetFileExInfoStandard, &data))
        times[current] = TimeValue(data.ftCreationTime);
      else
        times[current] = 0;
    }
    std::vector<std::pair<ULONGLONG, CStringW>> ordered;
    for (const auto& [path, time] : times) ordered.emplace_back(time, path);
    // The map hands the paths over in its own order, and the stable sort keeps that order for
    // files with equal creation times, so repeated steps see the same sequence.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto found = std::find_if(ordered.begin(), ordered.end(), [&](const auto& e) { return e.second == current; });
    const ptrdiff_t index = found - ordered.begin();
    // Signed, so that stepping back from the first file gives -1. With three files and wrapping,
    // next from 2 gives 3 and becomes 0, and previous from 0 gives -1 and becomes 2.
    ptrdiff_t target = next ? index + 1 : index - 1;
    const ptrdiff_t count = static_cast<ptrdiff_t>(ordered.size());
    if (target < 0 || target >= count) {
      if (!wrap) return false;
      target = target < 0 ? count - 1 : 0;
    }
    chosen = ordered[static_cast<size_t>(target)].second;
  }

  Playlist().Clear();
  FramePlaylistEntry entry;
  entry.fileNames.push_back(chosen);
  Playlist().Append(entry);
  Playlist().EnsureCurrent();
  return true;
}

// Steps in the order the archive lists its members, without wrapping. From the last of three,
// index 2, next gives 3 and returns false, and the caller goes on to the folder's files.
bool CMainFrame::OpenNextEntryInArchive(bool next) {
  const auto* request = dynamic_cast<const OpenFileData*>(m_pLastOpenRequest.get());
  if (!request || request->archiveMember.IsEmpty()) return false;
  CStringW archive = request->fileNames.empty() ? CStringW() : request->fileNames.front();
  if (archive.IsEmpty()) archive = GetCurrentFileName();
  std::wstring path = archive.GetString();
  std::list<std::unique_ptr<CRFSFile>> members;
  int all = 0, listed = 0;
  if (FAILED(CRARFileSource::ListArchiveFiles(path, members, all, listed)) || members.size() < 2) return false;
  std::vector<std::wstring> names;
  for (const auto& member : members) names.push_back(member->filename);
  // Names are compared exactly, case included; a member that is not in the list has no neighbours.
  const auto found = std::find(names.begin(), names.end(), std::wstring(request->archiveMember.GetString()));
  if (found == names.end()) return false;
  const ptrdiff_t index = (found - names.begin()) + (next ? 1 : -1);
  if (index < 0 || index >= static_cast<ptrdiff_t>(names.size())) return false;
  auto open = std::make_unique<OpenFileData>();
  open->fileNames.push_back(archive);
  open->archiveMember = names[static_cast<size_t>(index)].c_str();
  // The new request is handed over for opening here, so the caller posts no WM_REOPEN for an
  // archive member.
  OpenMediaOrPostpone(std::move(open));
  return true;
}

// True means the command was dealt with, even if only a message was shown. False comes back when
// the setting is off or the playlist does not hold exactly one entry.
bool CMainFrame::NavigateFileInFolder(bool next) {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings || !settings->UseSearchInFolder || Playlist().GetCount() != 1) return false;
  if (OpenNextEntryInArchive(next)) return true;
  if (OpenNextFileInFolder(next, settings->LoopFolderOnPlayNextFile)) {
    PostMessage(WM_REOPEN);
    return true;
  }
  // Also reached when the folder holds no other file or the current path is not known.
  ShowStatusMessage(
      next ? L"The last file of the folder is already loaded." : L"The first file of the folder is already loaded.",
      5000);
  return true;
}
