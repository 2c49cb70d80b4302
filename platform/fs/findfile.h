// Windows wildcard matching as FindFirstFileW applies it, for other areas that
// filter names the same way (file dialogs, folder scans).
#pragma once

#include <string_view>

namespace qmv::platform {

// True when `name` matches `pattern` with Windows' rules: `*` any run, `?` one
// character (or none at a dot or the end), `*.*` everything, `*.` names
// without a dot. Case is not folded: the file system underneath keeps it.
bool MatchesWildcard(std::wstring_view pattern, std::wstring_view name);

}  // namespace qmv::platform
