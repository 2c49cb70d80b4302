/*
 * Asks the MediaInfo library, loaded at run time, for a file's duration and converts its text to
 * 100-ns units. ReadMediaInfoDuration gets the function table from Library(), translates the
 * Windows path and works through create, open, get, close and destroy on a handle of its own;
 * DurationFromMediaInfoText does the parsing. The table is the one shared state, filled once and
 * only read after that.
 */
#include "panels/playlist/MediaInfoDuration.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>

#include "common/TextUtils.h"
#include "platform/base/utf.h"
#include "platform/fs/pathmap.h"
#include "platform/modules/libloaderapi.h"

namespace {

// The library's wide-character entry points (its MediaInfo_Char is wchar_t
// here, as WCHAR is). The player's Windows names become the file system's
// names at this boundary.
using NewFn = void* (*)();
using DeleteFn = void (*)(void*);
using OpenFn = size_t (*)(void*, const wchar_t*);
using CloseFn = void (*)(void*);
using GetFn = const wchar_t* (*)(void*, int, size_t, const wchar_t*, int, int);

struct MediaInfoLib {
  NewFn create = nullptr;
  DeleteFn destroy = nullptr;
  OpenFn open = nullptr;
  CloseFn close = nullptr;
  GetFn get = nullptr;
  bool loaded = false;
};

template <typename T>
T Find(HMODULE module, const char* name) {
  return reinterpret_cast<T>(::GetProcAddress(module, name));
}

// Loads the library on the first call, with call_once making concurrent callers wait. The table is
// published only when all five functions were found, and a failed load is not tried again.
const MediaInfoLib& Library() {
  static MediaInfoLib lib;
  static std::once_flag once;
  std::call_once(once, [] {
    HMODULE module = ::LoadLibraryW(L"libmediainfo.so.0");
    if (!module) return;
    MediaInfoLib found;
    found.create = Find<NewFn>(module, "MediaInfo_New");
    found.destroy = Find<DeleteFn>(module, "MediaInfo_Delete");
    found.open = Find<OpenFn>(module, "MediaInfo_Open");
    found.close = Find<CloseFn>(module, "MediaInfo_Close");
    found.get = Find<GetFn>(module, "MediaInfo_Get");
    if (!found.create || !found.destroy || !found.open || !found.close || !found.get) return;
    found.loaded = true;
    lib = found;
  });
  return lib;
}

constexpr int kStreamGeneral = 0;
constexpr int kInfoText = 1;
constexpr int kInfoName = 0;
constexpr int64_t kPerMillisecond = 10000;

}  // namespace

// Nothing may follow the number but a fraction with digits: "1234.567" gives 1234 ms, or
// 12,340,000 units, while "5." and "12 ms" give 0.
int64_t DurationFromMediaInfoText(const char* text) {
  if (!text || !*text) return 0;
  errno = 0;
  char* end = nullptr;
  const long long ms = std::strtoll(text, &end, 10);
  // Some formats give a fraction of a millisecond; the whole ones count.
  if (end != text && *end == '.') {
    const char* digits = end + 1;
    while (*digits >= '0' && *digits <= '9') ++digits;
    if (digits > end + 1) end = const_cast<char*>(digits);
  }
  if (errno == ERANGE || end == text || *end != '\0' || ms <= 0) return 0;
  // Tested before multiplying, so the product cannot overflow int64_t.
  if (ms > std::numeric_limits<int64_t>::max() / kPerMillisecond) return 0;
  return static_cast<int64_t>(ms) * kPerMillisecond;
}

int64_t ReadMediaInfoDuration(const CString& fileName) {
  if (fileName.IsEmpty() || IsUrl(fileName)) return 0;
  const MediaInfoLib& lib = Library();
  if (!lib.loaded) return 0;
  std::string posix;
  if (!qmv::platform::WindowsPathToPosix(std::wstring_view(fileName.GetString(), fileName.GetLength()), posix))
    return 0;
  const std::wstring path = qmv::platform::Utf8ToWide(posix);
  void* handle = lib.create();
  if (!handle) return 0;
  int64_t duration = 0;
  if (lib.open(handle, path.c_str())) {
    const wchar_t* text = lib.get(handle, kStreamGeneral, 0, L"Duration", kInfoText, kInfoName);
    // The text is converted before the handle is closed; destroy runs whether or not open
    // succeeded.
    duration = DurationFromMediaInfoText(text ? CStringA(text).GetString() : nullptr);
    lib.close(handle);
  }
  lib.destroy(handle);
  return duration;
}
