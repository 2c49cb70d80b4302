// The mount manager's record of drive letters (SYSTEM\MountedDevices of the
// machine hive), kept in step with the layer's CD drives.
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.h"

namespace qmv::platform::registry {

// True for the path SYSTEM\MountedDevices (any case).
bool IsMountedDevicesPath(const std::vector<std::wstring>& parts);

// Writes "\DosDevices\X:" for every CD drive and drops those of CD drives
// that are gone.
LONG RefreshMountedDevices();

}  // namespace qmv::platform::registry
