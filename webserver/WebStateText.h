// Values shared by the state pages, the JSON answers and the file browser.
#pragma once

#include <string>

#include "webserver/WebPlayer.h"

// "Stopped", "Paused", "Playing" (or the player's own words), else "N/A".
std::string WebStateText(const WebPlayerState& state);
// A network address ("scheme://...") rather than a file.
bool IsUrlText(const std::wstring& path);
// The folder of a file path; empty for a URL or a bare name.
std::wstring ParentFolderText(const std::wstring& path);
// A value for an HTML page: markup escaped, placeholders made inert.
std::string PageText(std::wstring_view value);
