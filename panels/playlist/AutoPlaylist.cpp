/*
 * Saves the playlist to a file at a limited rate, and remembers which list file the entries came
 * from by comparing entry ids. A throttled Save only sets the pending flag; the caller has to save
 * again later.
 */
#include "panels/playlist/AutoPlaylist.h"

#include "common/PathUtils.h"
#include "common/TextUtils.h"
#include "panels/playlist/PlaylistFiles.h"
#include "platform/fs/fileapi.h"
#include "subtitles/text/TextFile.h"

CAutoPlaylist::CAutoPlaylist(CPlaylistCore& core, CString filePath, std::function<uint64_t()> clock)
    : core(core), filePath(std::move(filePath)), clock(std::move(clock)) {}

bool CAutoPlaylist::Save(bool throttle, bool rememberItems) {
  if (filePath.IsEmpty()) return false;
  if (!rememberItems) {
    if (GetFileAttributesW(filePath) != INVALID_FILE_ATTRIBUTES) DeleteFileW(filePath);
    return false;
  }
  const uint64_t now = clock();
  // A zero lastSave means no save yet. After one at 5000, a throttled call at 6500 is put off and
  // one at 7000 goes through.
  if (throttle && lastSave != 0 && now - lastSave < kThrottleMs) {
    pending = true;
    return false;
  }
  lastSave = now;
  pending = false;
  const CString folder = GetParentFolder(filePath);
  if (!folder.IsEmpty() && GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES) CreateDirectoryW(folder, nullptr);
  auto guard = core.Lock();
  return SaveQmvplPlaylist(core.Playlist(), filePath, CTextFile::UTF8);
}

void CRememberedPlaylist::Remember(const CString& newPath) {
  if (IsUrl(newPath)) {
    Forget();
    return;
  }
  std::vector<uint32_t> ids;
  {
    // This scope releases the playlist's lock before the member mutex is taken, so the two are not
    // held together.
    auto guard = core.Lock();
    ids = core.Playlist().GetIdList();
  }
  std::lock_guard<std::mutex> guard(lock);
  path = newPath;
  snapshot = std::move(ids);
}

void CRememberedPlaylist::Forget() {
  std::lock_guard<std::mutex> guard(lock);
  path.Empty();
  snapshot.clear();
}

bool CRememberedPlaylist::GetUnchangedPath(CString& out) {
  // The ids are read under the playlist's lock: the UI thread may be changing
  // the entries while the graph thread asks.
  std::vector<uint32_t> ids;
  {
    auto guard = core.Lock();
    ids = core.Playlist().GetIdList();
  }
  std::lock_guard<std::mutex> guard(lock);
  // The order of ids counts too, so moving an entry forgets the path.
  if (!path.IsEmpty() && ids == snapshot) {
    out = path;
    return true;
  }
  path.Empty();
  snapshot.clear();
  return false;
}

CString CRememberedPlaylist::Path() const {
  std::lock_guard<std::mutex> guard(lock);
  return path;
}
