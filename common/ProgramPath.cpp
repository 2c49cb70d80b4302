#include "common/ProgramPath.h"

#include <vector>

#include "platform/modules/libloaderapi.h"
#include "platform/shell/shlwapi.h"

CString QueryProgramFilePath() {
  // GetModuleFileNameW cuts a path that does not fit and then returns exactly
  // the buffer size, so the buffer grows until the answer leaves room.
  constexpr DWORD kLimit = 1u << 30;
  std::vector<wchar_t> buffer(MAX_PATH);
  while (true) {
    DWORD size = static_cast<DWORD>(buffer.size());
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) return CString();
    if (length < size) return CString(buffer.data(), static_cast<int>(length));
    if (size >= kLimit) return CString();  // no program path is that long
    buffer.resize(static_cast<std::size_t>(size) * 2);
  }
}

CString ExtensionOfPathOrUrl(const CString& pathOrUrl) {
  if (PathIsURLW(pathOrUrl)) {
    int query = pathOrUrl.Find(L'?');
    if (query >= 0) return CString(PathFindExtensionW(pathOrUrl.Left(query)));
  }
  return CString(PathFindExtensionW(pathOrUrl));
}
