#include "app/ShellDropTargets.h"

#include <atomic>

namespace {
std::atomic<ShellDropTargetFactoryMaker> g_maker{nullptr};
}  // namespace

void SetShellDropTargetFactoryMaker(ShellDropTargetFactoryMaker maker) { g_maker.store(maker); }

IClassFactory* NewShellDropTargetFactory(HWND frame, bool addToPlaylist) {
  ShellDropTargetFactoryMaker maker = g_maker.load();
  return maker ? maker(frame, addToPlaylist) : nullptr;
}
