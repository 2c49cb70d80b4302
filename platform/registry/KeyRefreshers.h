// Keys of the machine hive that a library of the layer keeps in step with
// what it knows, as a driver's installer keeps its key on Windows: opening
// such a key (or a key below it) through HKEY_LOCAL_MACHINE runs its refresher
// first, so a program that reads the key sees what the layer offers now.
#pragma once

#include <string>
#include <vector>

namespace qmv::platform::registry {

// Registers `refresh` for the key at `path` (below HKEY_LOCAL_MACHINE, parts
// separated by backslashes, any case). The refresher may use the registry; the
// keys it opens itself do not run it again. A key below "SOFTWARE\Classes"
// runs it too when opened through HKEY_CLASSES_ROOT.
void RegisterMachineKeyRefresher(const wchar_t* path, void (*refresh)());

// Runs the refreshers of the key at `parts` below HKEY_LOCAL_MACHINE.
void RunMachineKeyRefreshers(const std::vector<std::wstring>& parts);

}  // namespace qmv::platform::registry
