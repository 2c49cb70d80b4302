// What the playlist keeps across runs: the automatic playlist file, written
// at most once per two seconds by the callers that add entries one by one,
// and the playlist file the entries were read from, remembered only while the
// entries stay exactly those read.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "panels/playlist/PlaylistCore.h"
#include "platform/text/atlstr.h"

class CAutoPlaylist {
 public:
  static constexpr uint64_t kThrottleMs = 2000;
  // `clock` answers milliseconds (GetTickCount64 in the program).
  CAutoPlaylist(CPlaylistCore& core, CString filePath, std::function<uint64_t()> clock);

  // Writes the playlist (or, with `rememberItems` off, deletes the file).
  // Throttled: skipped, and marked pending, within 2000 ms of the last write.
  // True when the file was written.
  bool Save(bool throttle, bool rememberItems);
  bool IsPending() const { return pending; }
  void MarkPending() { pending = true; }
  const CString& FilePath() const { return filePath; }

 private:
  CPlaylistCore& core;
  CString filePath;
  std::function<uint64_t()> clock;
  uint64_t lastSave = 0;
  bool pending = false;
};

class CRememberedPlaylist {
 public:
  explicit CRememberedPlaylist(CPlaylistCore& core) : core(core) {}
  // After a list file was read; a URL forgets instead.
  void Remember(const CString& path);
  void Forget();
  // The remembered path while the entries are those read; on the first
  // change the path is forgotten for good. Safe on the graph thread.
  bool GetUnchangedPath(CString& path);
  CString Path() const;

 private:
  CPlaylistCore& core;
  mutable std::mutex lock;
  CString path;
  std::vector<uint32_t> snapshot;
};
