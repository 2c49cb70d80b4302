// The player's optional diagnostic log, player.log in the settings folder: one
// line per event, each stamped with the local time to the millisecond. Whether
// the log is on is decided once per process, at the first write.
#pragma once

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

// The one-time opening step; later calls change nothing.
void OpenPlayerLog();

// Appends "hh:mm:ss.mmm: " and the formatted text as one line (Windows format
// rules: %s is wide). Not serialised: the UI thread writes; another thread must
// bring its own lock.
void WritePlayerLog(LPCWSTR format, ...);
