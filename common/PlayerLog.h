// The player's optional diagnostic log, player.log in the settings folder: one
// line per event, each stamped with the local time to the millisecond. Whether
// the log is on is decided once per process, at the first write.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "platform/base/types.h"
#include "platform/text/atlstr.h"

// What the log needs of the settings when it opens: whether they are loaded,
// the DebugLogMask setting and the settings folder. The application object
// installs its answer before anything is logged; false means the settings are
// not loaded yet (or the folder is unknown), which keeps the log off.
struct PlayerLogSettings {
  DWORD debugLogMask = 0;
  CString settingsFolder;
};
using PlayerLogSettingsSource = bool (*)(PlayerLogSettings& settings);
void SetPlayerLogSettingsSource(PlayerLogSettingsSource source);
// The installed source, for the player's other logs that follow the same
// settings; null before the application installs one.
PlayerLogSettingsSource GetPlayerLogSettingsSource();

// The one-time opening step; later calls change nothing.
void OpenPlayerLog();

// Appends "hh:mm:ss.mmm: " and the formatted text as one line (Windows format
// rules: %s is wide). Not serialised: the UI thread writes; another thread must
// bring its own lock.
void WritePlayerLog(LPCWSTR format, ...);

// Opens `fileName` in `folder` (created when missing) for appending text,
// others allowed to read; null when that fails.
FILE* OpenLogInSettingsFolder(const CString& folder, LPCWSTR fileName);

// Appends one line as the player's logs write it: "hh:mm:ss.mmm: ", the
// formatted text and a line end. Other logs of the player share the format.
void WriteTimestampedLine(FILE* log, LPCWSTR format, va_list args);
