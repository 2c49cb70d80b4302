// The native name of a media file the filters were given as a wide path.
#pragma once

#include <string>

namespace quormatrix {

bool MediaPathToNative(const std::wstring& path, std::string& native);

}  // namespace quormatrix
