// What start-up needs of the playlist panel: its start-up restore, which
// loads the autosaved playlist or keeps the command line's files, told the
// file the media history remembers last (empty: none). The panel installs
// it; until then nothing is restored.
#pragma once

#include <vector>

#include "app/MediaHistory.h"
#include "platform/text/atlstr.h"

using PlaylistStartupRestore = void (*)(const CString& lastRememberedFile);

// Null takes the restore away again.
void SetPlaylistStartupRestore(PlaylistStartupRestore restore);
void RestorePlaylistAtStartup(const CString& lastRememberedFile);

// The first file name of the first entry (newest first) whose first file name
// is not empty; empty when there is none.
CString LastRememberedFile(const std::vector<MediaHistoryEntry>& entries);
