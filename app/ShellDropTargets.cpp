/*
 * Keeps the installed factory maker in one atomic pointer and chooses the class identifier by
 * edition and action.
 */
#include "app/ShellDropTargets.h"

#include <atomic>

#include "app/Edition.h"

namespace {
std::atomic<ShellDropTargetFactoryMaker> g_maker{nullptr};
}  // namespace

void SetShellDropTargetFactoryMaker(ShellDropTargetFactoryMaker maker) { g_maker.store(maker); }

IClassFactory* NewShellDropTargetFactory(HWND frame, bool addToPlaylist) {
  // Loading once ensures that the pointer tested is the one called, even if another thread clears
  // it in between.
  ShellDropTargetFactoryMaker maker = g_maker.load();
  return maker ? maker(frame, addToPlaylist) : nullptr;
}

const CLSID& ShellDropTargetClass(bool addToPlaylist) {
  if (IsSecondEdition()) return addToPlaylist ? CLSID_ZUredaDropTargetAdd : CLSID_ZUredaDropTargetPlay;
  return addToPlaylist ? CLSID_ShellDropTargetAdd : CLSID_ShellDropTargetPlay;
}
