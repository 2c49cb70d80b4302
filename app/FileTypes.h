// What the system and the program's own resources say about a file: the icon
// and the display name of its type, and the bytes of a built-in resource.
#pragma once

#include <string>

#include "platform/base/types.h"
#include "platform/text/atlstr.h"

// The program's own icons for file types.
constexpr UINT IDI_DVD_TYPE = 302;
constexpr UINT IDI_AUDIOCD_TYPE = 303;
constexpr UINT IDI_UNKNOWN_TYPE = 304;

// The type of a path: the scheme of a URL other than file://, else "." and
// the text after the last dot (the whole path when it has none).
CString GetFileTypeOfPath(const CString& path);

// The icon of the path's type at the large-icon size; null for an empty path
// or when not even the program's generic icon loads. The caller destroys it.
HICON LoadFileTypeIcon(const CString& path);

// The display name of the path's type, from the media format table or the
// registry's classes; false (and `description` unchanged) when there is none.
bool GetFileTypeDescription(const CString& path, CString& description);

// The bytes of the program's resource `id` of `type` ("SVG", "SHADER",
// RT_HTML, ...); false when it is missing or empty.
bool LoadResourceData(UINT id, std::string& data, LPCWSTR type);
