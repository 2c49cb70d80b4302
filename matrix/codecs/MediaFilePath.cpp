#include "matrix/codecs/MediaFilePath.h"

#include "platform/base/utf.h"

namespace quormatrix {

bool MediaPathToNative(const std::wstring& path, std::string& native) {
  if (path.empty()) return false;
  native = qmv::platform::WideToUtf8(path);
  return true;
}

}  // namespace quormatrix
