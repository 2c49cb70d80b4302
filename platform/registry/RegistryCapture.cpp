// The calling thread's registration capture (see regcapture.h).
#include "platform/registry/Capture.h"
#include "platform/registry/regcapture.h"

namespace {

thread_local int t_captureDepth = 0;

}  // namespace

void RegBeginThreadCapture() { ++t_captureDepth; }

void RegEndThreadCapture() {
  if (t_captureDepth > 0) --t_captureDepth;
}

BOOL RegIsThreadCapturing() { return t_captureDepth > 0; }

namespace qmv::platform::registry {

bool Capturing() { return t_captureDepth > 0; }

bool IsCaptureKey(HKEY hKey) { return hKey == REG_CAPTURE_KEY; }

bool IsCaptureWriteTarget(HKEY hKey) {
  // Predefined roots have the top bit of the handle set.
  constexpr ULONG_PTR kTopBit = ULONG_PTR{1} << (sizeof(ULONG_PTR) * 8 - 1);
  return IsCaptureKey(hKey) || (reinterpret_cast<ULONG_PTR>(hKey) & kTopBit) != 0;
}

LONG GiveCaptureKey(PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = REG_CAPTURE_KEY;
  return ERROR_SUCCESS;
}

}  // namespace qmv::platform::registry
