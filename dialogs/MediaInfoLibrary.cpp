/*
 * Loads the MediaInfo shared library and hands out a table of its entry points.
 * GetMediaInfoLibrary tries each name in turn and keeps the first module in which Resolve finds
 * the whole set; ProbeMediaInfo takes the same path and then makes one handle as a trial.
 */
#include "dialogs/MediaInfoLibrary.h"

#include <mutex>

#include "platform/modules/libloaderapi.h"

namespace {

// The name the library has on Windows, then the soname Debian installs it
// under.
constexpr const wchar_t* kLibraryNames[] = {L"MediaInfo.dll", L"libmediainfo.so.0"};

bool Resolve(HMODULE module, MediaInfoLibrary& out) {
  auto get = [&](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::GetProcAddress(module, name));
    return slot != nullptr;
  };
  return get(out.New, "MediaInfo_New") && get(out.Delete, "MediaInfo_Delete") && get(out.Option, "MediaInfo_Option") &&
         get(out.Open, "MediaInfo_Open") && get(out.OpenBufferInit, "MediaInfo_Open_Buffer_Init") &&
         get(out.OpenBufferContinue, "MediaInfo_Open_Buffer_Continue") &&
         get(out.OpenBufferContinueGoToGet, "MediaInfo_Open_Buffer_Continue_GoTo_Get") &&
         get(out.OpenBufferFinalize, "MediaInfo_Open_Buffer_Finalize") && get(out.Inform, "MediaInfo_Inform");
}

}  // namespace

const MediaInfoLibrary* GetMediaInfoLibrary() {
  static MediaInfoLibrary library{};
  static bool loaded = false;
  static std::once_flag once;
  // Later callers wait for the first and share its outcome, a failure included: no second attempt
  // is made.
  std::call_once(once, [] {
    for (const wchar_t* name : kLibraryNames) {
      HMODULE module = ::LoadLibraryW(name);
      if (!module) continue;
      if (Resolve(module, library)) {
        loaded = true;
        return;
      }
      // Not the library, or not all of it.
      ::FreeLibrary(module);
      // Resolve may have filled some slots with addresses inside the module just freed, so they
      // are cleared.
      library = MediaInfoLibrary{};
    }
  });
  return loaded ? &library : nullptr;
}

bool ProbeMediaInfo() {
  const MediaInfoLibrary* library = GetMediaInfoLibrary();
  if (!library) return false;
  void* handle = library->New();
  if (!handle) return false;
  library->Delete(handle);
  return true;
}
