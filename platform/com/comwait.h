// How COM's waits pump window messages: the window manager, which lives
// above COM, hands in the wait that serves its queue when it is loaded.
#pragma once

#include "platform/base/types.h"

namespace qmv::platform {

// Waits like WaitForMultipleObjectsEx while serving messages sent to the
// thread, and dispatching every window message when `dispatchAll` is set.
// Returns what WaitForMultipleObjectsEx would.
using ComMessageWait = DWORD (*)(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, BOOL alertable,
                                 BOOL dispatchAll);
void SetComMessageWait(ComMessageWait wait);

}  // namespace qmv::platform
