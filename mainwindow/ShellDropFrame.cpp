#include "mainwindow/ShellDropFrame.h"

#include "app/ShellDropTargets.h"
#include "dialogs/ShellDropTarget.h"
#include "mainwindow/MainFrm.h"

namespace mainwindow {
namespace {

// The frame object of a window that still exists, or null: the permanent
// map lets go of a frame when its window is destroyed.
CMainFrame* LiveFrame(HWND frame) {
  if (!frame || !::IsWindow(frame)) return nullptr;
  return dynamic_cast<CMainFrame*>(CWnd::FromHandlePermanent(frame));
}

bool MediaOpen(HWND frame) {
  CMainFrame* live = LiveFrame(frame);
  return live && live->GetLoadState() != MediaLoadState::Closed;
}

bool QueueCommandLine(HWND frame, const std::vector<CString>& args) {
  CMainFrame* live = LiveFrame(frame);
  if (!live) return false;
  live->QueueCommandLine(args, false);
  return true;
}

IClassFactory* MakeFactory(HWND frame, bool addToPlaylist) {
  ShellDropBinding binding;
  binding.frame = frame;
  binding.enqueue = addToPlaylist;
  binding.calls.mediaOpen = &MediaOpen;
  binding.calls.queueCommandLine = &QueueCommandLine;
  return new CShellDropTargetFactory(binding);
}

}  // namespace

void InstallShellDropTargets() { SetShellDropTargetFactoryMaker(&MakeFactory); }
void RemoveShellDropTargets() { SetShellDropTargetFactoryMaker(nullptr); }

}  // namespace mainwindow
