// The digital TV log, bda.log in the player's settings folder. Like the
// player's own log it is decided once per process, at the first line: it opens
// when the settings are loaded and bit 0x10 of DebugLogMask is set, and stays
// closed otherwise, even if the bit is set later.
#pragma once

#include "platform/base/types.h"

// Appends "hh:mm:ss.mmm - <source>: ", the formatted text (Windows format
// rules: %s is wide, %S narrow) and a line end. Any thread may write.
void BdaLog(const char* source, LPCWSTR format, ...);
