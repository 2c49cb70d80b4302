// The registry functions' side of the registration capture (regcapture.h).
#pragma once

#include "platform/registry/winreg.h"

namespace qmv::platform::registry {

// True while the calling thread captures.
bool Capturing();
bool IsCaptureKey(HKEY hKey);
// The capture key or a predefined root: writes through it are swallowed.
bool IsCaptureWriteTarget(HKEY hKey);
// Stores the capture key in `result`: ERROR_SUCCESS, or ERROR_INVALID_PARAMETER for no result.
LONG GiveCaptureKey(PHKEY result);

}  // namespace qmv::platform::registry
