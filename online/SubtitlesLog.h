// The optional log of the online subtitle search, "subtitles.log" in the
// player's settings folder: one entry per call, "hh:mm:ss.mmm - function: "
// then the message. Entries of two threads never interleave. Secrets are
// never passed to it.
#pragma once

#include <string>

namespace qmv::online {

// Switches the log on (a folder) or off (empty); the main window calls it
// from its settings (DebugLogMask bit 8). The file is opened at the first entry.
void SetSubtitlesLogFolder(const std::wstring& folder);

// A wide printf format with the Windows runtime's meaning (%S is narrow text).
void WriteSubtitlesLog(const char* function, const wchar_t* format, ...);

// The stream extractor's log, "youtubedl.log" (DebugLogMask bit 4): lines
// "hh:mm:ss.mmm: " then the text. Same rules as the subtitles log.
void SetYtDlpLogFolder(const std::wstring& folder);
void WriteYtDlpLog(const wchar_t* format, ...);

}  // namespace qmv::online
