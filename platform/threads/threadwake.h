// The hook that lets another wake source join the kernel waits without
// rewriting them: the window-message queue builds MsgWaitForMultipleObjectsEx on
// it. Each thread has a wake flag. A producer (a message poster) raises the flag
// of the consumer thread with WakeThreadWait after it has queued its item; the
// consumer clears its flag with ResetThreadWake, checks its own queue, and only
// then waits with WaitForObjectsOrWake. A post that lands between the check and
// the wait leaves the flag raised, so the wait returns at once: no wake is lost.
#pragma once

#include "platform/base/types.h"

namespace qmv::platform {

// WaitForMultipleObjectsEx that also ends when the calling thread's wake flag is
// raised. With waitAll FALSE the flag counts as one more object after the
// handles: the result is WAIT_OBJECT_0 + count when it is the first thing
// ready. With waitAll TRUE the wait ends only when every handle is signalled and
// the flag is raised, and reports WAIT_OBJECT_0 (or WAIT_ABANDONED_0 + i). The
// flag is cleared when it ends a wait. count may be 0 (wait for the flag, an APC
// when alertable, or the timeout); at most MAXIMUM_WAIT_OBJECTS handles.
DWORD WaitForObjectsOrWake(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, BOOL alertable);

// Raises the wake flag of a thread of this process and wakes its current wait if
// that wait watches the flag. FALSE with ERROR_INVALID_PARAMETER when no thread
// of the process has that id.
BOOL WakeThreadWait(DWORD threadId);

// Clears the calling thread's wake flag.
void ResetThreadWake();

}  // namespace qmv::platform
