// The shell's "play" and "add to playlist" class objects reach the main
// window: the program installs their maker before its start-up registers
// them, and takes it away as it ends.
#pragma once

namespace mainwindow {

void InstallShellDropTargets();
void RemoveShellDropTargets();

}  // namespace mainwindow
