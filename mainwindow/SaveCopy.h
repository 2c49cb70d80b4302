// Save a Copy's decisions: the name suggested for the copy, and whether the
// chosen destination is the playing file itself.
#pragma once

#include <string>

namespace mainwindow {

// Whether a name is an address ("scheme://...") rather than a file's path.
inline bool IsUrl(const std::wstring& name) { return name.find(L"://") != std::wstring::npos; }

struct SaveCopyName {
  std::wstring name;
  std::wstring defaultExtension;  // lower-cased, dot included; empty for URLs and stream pages
};
SaveCopyName SaveCopyDefaultName(const std::wstring& source, bool fromStreamPage);

// The destination with the default extension added when it has none.
std::wstring WithDefaultExtension(const std::wstring& destination, const std::wstring& defaultExtension);

// Whether copying `source` to `destination` would write the file onto
// itself: the same name in any letter case, or another name (a link, a
// different spelling of the folder) for the same file.
bool IsSameFile(const std::wstring& source, const std::wstring& destination);

}  // namespace mainwindow
