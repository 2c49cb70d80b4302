/*
 * Keeps one start-up callback in an atomic pointer and finds the newest remembered file in the
 * media history.
 */
#include "app/PlaylistRestore.h"

#include <atomic>

namespace {
std::atomic<PlaylistStartupRestore> g_restore{nullptr};
}  // namespace

void SetPlaylistStartupRestore(PlaylistStartupRestore restore) { g_restore.store(restore); }

void RestorePlaylistAtStartup(const CString& lastRememberedFile) {
  // A single load serves both test and call, so a concurrent reset cannot slip a null between
  // them.
  if (PlaylistStartupRestore restore = g_restore.load()) restore(lastRememberedFile);
}

CString LastRememberedFile(const std::vector<MediaHistoryEntry>& entries) {
  for (const MediaHistoryEntry& entry : entries)
    if (!entry.fileNames.empty() && !entry.fileNames[0].IsEmpty()) return entry.fileNames[0];
  return CString();
}
