// Timer-queue timers of the default timer queue: a callback after a delay,
// once or periodically, run on the process's timer thread.
#pragma once

#include "platform/base/types.h"

typedef VOID(CALLBACK* WAITORTIMERCALLBACK)(PVOID parameter, BOOLEAN timerOrWaitFired);

#define WT_EXECUTEDEFAULT 0x00000000
#define WT_EXECUTEINIOTHREAD 0x00000001
#define WT_EXECUTEINWAITTHREAD 0x00000004
#define WT_EXECUTEONLYONCE 0x00000008
#define WT_EXECUTELONGFUNCTION 0x00000010
#define WT_EXECUTEINTIMERTHREAD 0x00000020
#define WT_EXECUTEINPERSISTENTTHREAD 0x00000080
#define WT_TRANSFER_IMPERSONATION 0x00000100

// Only the default queue (a null TimerQueue) is provided; whatever the flags
// ask, callbacks run one at a time on the timer thread, as
// WT_EXECUTEINTIMERTHREAD does. A callback may delete its own timer.
BOOL CreateTimerQueueTimer(PHANDLE newTimer, HANDLE timerQueue, WAITORTIMERCALLBACK callback, PVOID parameter,
                           DWORD dueTime, DWORD period, ULONG flags);
// Deletes a timer. `completionEvent` null: returns at once; when the callback
// is running the call fails with ERROR_IO_PENDING (the timer is deleted all
// the same). INVALID_HANDLE_VALUE: waits for a running callback to finish
// (unless called from that callback). An event: set once no callback runs.
BOOL DeleteTimerQueueTimer(HANDLE timerQueue, HANDLE timer, HANDLE completionEvent);
