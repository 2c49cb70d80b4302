// SDL2, loaded when the display starts (QMV_DISPLAY=sdl) instead of with
// every program: with its video, audio and input back ends it brings some
// two dozen libraries (PulseAudio, Wayland, libdecor, ...) that a headless
// run would load and bind at its start for nothing.
//
// Each function the display calls is a pointer of the same name in this
// namespace, which hides SDL's own declaration from the display's code.
#pragma once

#include <SDL.h>

struct SDL_SysWMinfo;

namespace qmv::platform::user {

#define QMV_SDL_FUNCTIONS(X)        \
  X(SDL_ConvertPixels)              \
  X(SDL_CreateColorCursor)          \
  X(SDL_CreateRGBSurfaceWithFormat) \
  X(SDL_CreateWindow)               \
  X(SDL_DestroyWindow)              \
  X(SDL_DisableScreenSaver)         \
  X(SDL_EnableScreenSaver)          \
  X(SDL_EventState)                 \
  X(SDL_FreeCursor)                 \
  X(SDL_FreeSurface)                \
  X(SDL_GetClipboardText)           \
  X(SDL_GetCurrentDisplayMode)      \
  X(SDL_GetCurrentVideoDriver)      \
  X(SDL_GetDisplayBounds)           \
  X(SDL_GetDisplayDPI)              \
  X(SDL_GetDisplayMode)             \
  X(SDL_GetDisplayName)             \
  X(SDL_GetDisplayUsableBounds)     \
  X(SDL_GetGlobalMouseState)        \
  X(SDL_GetKeyboardFocus)           \
  X(SDL_GetNumDisplayModes)         \
  X(SDL_GetNumVideoDisplays)        \
  X(SDL_GetTicks)                   \
  X(SDL_GetWindowID)                \
  X(SDL_GetWindowPosition)          \
  X(SDL_GetWindowSurface)           \
  X(SDL_HasClipboardText)           \
  X(SDL_Init)                       \
  X(SDL_MaximizeWindow)             \
  X(SDL_IsScreenSaverEnabled)       \
  X(SDL_MinimizeWindow)             \
  X(SDL_PollEvent)                  \
  X(SDL_Quit)                       \
  X(SDL_RaiseWindow)                \
  X(SDL_RestoreWindow)              \
  X(SDL_SetClipboardText)           \
  X(SDL_SetCursor)                  \
  X(SDL_SetHint)                    \
  X(SDL_SetWindowAlwaysOnTop)       \
  X(SDL_SetWindowIcon)              \
  X(SDL_SetWindowInputFocus)        \
  X(SDL_SetWindowOpacity)           \
  X(SDL_SetWindowPosition)          \
  X(SDL_SetWindowResizable)         \
  X(SDL_SetWindowSize)              \
  X(SDL_SetWindowTitle)             \
  X(SDL_ShowCursor)                 \
  X(SDL_ShowWindow)                 \
  X(SDL_StopTextInput)              \
  X(SDL_UpdateWindowSurface)        \
  X(SDL_WaitEventTimeout)           \
  X(SDL_free)

#define QMV_SDL_POINTER(name) extern decltype(&::name) name;
QMV_SDL_FUNCTIONS(QMV_SDL_POINTER)
#undef QMV_SDL_POINTER
// Declared by SDL_syswm.h, which brings Xlib's macros: only the pointer here.
extern SDL_bool (*SDL_GetWindowWMInfo)(SDL_Window* window, ::SDL_SysWMinfo* info);

// Loads the library and sets every pointer, once; false when it cannot be
// loaded or lacks a function (the display then stays headless).
bool LoadSdl();

}  // namespace qmv::platform::user
