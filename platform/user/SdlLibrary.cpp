/*
 * Defines the SDL function pointers, which are null until LoadSdl looks each name up in the shared
 * library, so it must have returned true before one is called.
 */
#include "platform/user/SdlLibrary.h"

#include <dlfcn.h>

namespace qmv::platform::user {

#define QMV_SDL_POINTER(name) decltype(&::name) name = nullptr;
QMV_SDL_FUNCTIONS(QMV_SDL_POINTER)
#undef QMV_SDL_POINTER
SDL_bool (*SDL_GetWindowWMInfo)(SDL_Window* window, ::SDL_SysWMinfo* info) = nullptr;

bool LoadSdl() {
  // The static initializer runs once even with concurrent callers, and a failure is kept, not
  // retried.
  static const bool loaded = [] {
    void* module = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!module) return false;
    bool complete = true;
#define QMV_SDL_FIND(name)                                          \
  name = reinterpret_cast<decltype(&::name)>(dlsym(module, #name)); \
  complete = complete && name;
    QMV_SDL_FUNCTIONS(QMV_SDL_FIND)
    SDL_GetWindowWMInfo = reinterpret_cast<decltype(SDL_GetWindowWMInfo)>(dlsym(module, "SDL_GetWindowWMInfo"));
    complete = complete && SDL_GetWindowWMInfo;
#undef QMV_SDL_FIND
    return complete;
  }();
  return loaded;
}

}  // namespace qmv::platform::user
