/*
 * Accepts one heap option, termination on corruption, and keeps the request in an atomic flag that
 * can be queried from any thread.
 */
#include <atomic>

#include "platform/process/heapapi.h"

namespace {
std::atomic<bool> g_terminationRequested{false};
}  // namespace

BOOL HeapSetInformation(HANDLE, HEAP_INFORMATION_CLASS informationClass, PVOID information, SIZE_T length) {
  if (informationClass != HeapEnableTerminationOnCorruption) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (information || length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The flag is recorded and nothing here clears it again.
  g_terminationRequested = true;
  return TRUE;
}

namespace qmv::platform {
bool HeapTerminationOnCorruptionRequested() { return g_terminationRequested; }
}  // namespace qmv::platform
