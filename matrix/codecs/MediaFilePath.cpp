#include "matrix/codecs/MediaFilePath.h"

#include "platform/fs/pathmap.h"

namespace quormatrix {

bool MediaPathToNative(const std::wstring& path, std::string& native) {
  // Filters are handed Windows paths (Z:\..., mapped drives) as well as POSIX ones.
  return !path.empty() && qmv::platform::WindowsPathToPosix(path, native);
}

}  // namespace quormatrix
