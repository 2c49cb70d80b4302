// Values shared by the state pages, the JSON answers and the file browser.
#pragma once

#include <cstdint>
#include <string>

#include "webserver/WebPlayer.h"

// "Stopped", "Paused", "Playing" (or the player's own words), else "N/A".
std::string WebStateText(const WebPlayerState& state);
// A network address ("scheme://...") rather than a file.
bool IsUrlText(const std::wstring& path);
// The folder of a file path; empty for a URL or a bare name.
std::wstring ParentFolderText(const std::wstring& path);
// A media time (100-ns units) in whole milliseconds, wrapped to 32 bits as
// the pages' scripts read it.
inline long Milliseconds(int64_t time) { return static_cast<long>(static_cast<int32_t>(time / 10000)); }
// A value for an HTML page: markup escaped, placeholders made inert.
std::string PageText(std::wstring_view value);
