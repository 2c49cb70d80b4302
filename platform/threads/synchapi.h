// kernel32 synchronisation: waits, events, mutexes, semaphores, waitable timers,
// sleeping, critical sections, slim reader/writer locks, condition variables
// and one-time initialisation.
#pragma once

#include "platform/base/errors.h"
#include "platform/base/handles.h"
#include "platform/base/types.h"

// Bounds the index a multiple wait can return. With 64 handles the signalled results run from 0 to
// 63 and the abandoned ones from 0x80 (128) to 191, just below STATUS_USER_APC at 0xC0 (192), so
// one DWORD tells the outcomes apart. A larger limit would have to keep these ranges from
// overlapping.
#define MAXIMUM_WAIT_OBJECTS 64
#define STATUS_WAIT_0 0x00000000L
#define STATUS_ABANDONED_WAIT_0 0x00000080L
#define STATUS_USER_APC 0x000000C0L
#define STATUS_TIMEOUT 0x00000102L

#include "platform/base/accessrights.h"

#define EVENT_MODIFY_STATE 0x0002
// The low bits 0x3 include EVENT_MODIFY_STATE (0x2), which SetEvent and ResetEvent need. A handle
// opened with SYNCHRONIZE alone is for waiting.
#define EVENT_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3)
#define MUTEX_MODIFY_STATE 0x0001
#define MUTEX_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | MUTEX_MODIFY_STATE)
#define SEMAPHORE_MODIFY_STATE 0x0002
#define SEMAPHORE_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3)
#define TIMER_QUERY_STATE 0x0001
#define TIMER_MODIFY_STATE 0x0002
#define TIMER_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | TIMER_QUERY_STATE | TIMER_MODIFY_STATE)

// Flags for the Ex creators, which take one DWORD where the older functions take BOOLs:
// CreateEventW with manualReset and initialState both TRUE corresponds to CreateEventExW with
// flags 0x1 | 0x2 = 0x3. The manual-reset and initial-owner bits share the value 1, so a flag has
// meaning only with its own kind of object.
#define CREATE_EVENT_MANUAL_RESET 0x00000001
#define CREATE_EVENT_INITIAL_SET 0x00000002
#define CREATE_MUTEX_INITIAL_OWNER 0x00000001
#define CREATE_WAITABLE_TIMER_MANUAL_RESET 0x00000001

// Waits.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable);
// With waitAll FALSE the result minus WAIT_OBJECT_0 is the index of the handle that ended the
// wait; if several are signalled it is the lowest index, so the order of the array sets the
// priority.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                               BOOL alertable);
VOID Sleep(DWORD milliseconds);
// An alertable sleep can end early to run a queued APC and then returns a nonzero value; 0 means
// the full interval passed.
DWORD SleepEx(DWORD milliseconds, BOOL alertable);

// Events.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
HANDLE CreateEventExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD desiredAccess);
HANDLE OpenEventW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
// On an auto-reset event this releases a single waiter and the event resets itself; a manual-reset
// event stays signalled until ResetEvent.
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL PulseEvent(HANDLE event);

// Mutexes. Named mutexes are shared with the other processes of the user.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
HANDLE CreateMutexExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD desiredAccess);
HANDLE OpenMutexW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
// Only the owning thread can release, once for each wait that it won, because ownership is
// recursive.
BOOL ReleaseMutex(HANDLE mutex);

// Semaphores.
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount, LPCWSTR name);
HANDLE CreateSemaphoreExW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount, LPCWSTR name,
                          DWORD flags, DWORD desiredAccess);
HANDLE OpenSemaphoreW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

// Waitable timers.
typedef VOID(CALLBACK* PTIMERAPCROUTINE)(LPVOID argToCompletionRoutine, DWORD timerLowValue, DWORD timerHighValue);
HANDLE CreateWaitableTimerW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, LPCWSTR name);
HANDLE CreateWaitableTimerExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD desiredAccess);
HANDLE OpenWaitableTimerW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
// A negative dueTime is relative, in units of 100 ns: -10000000 fires one second from now. A
// positive one is an absolute UTC file time. The period is in milliseconds, and 0 makes the timer
// fire once. The completion routine runs as an APC, so the thread that set the timer must enter an
// alertable wait for it to be called.
BOOL SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* dueTime, LONG period, PTIMERAPCROUTINE completionRoutine,
                      LPVOID argToCompletionRoutine, BOOL resume);
BOOL CancelWaitableTimer(HANDLE timer);

#ifdef UNICODE
// The unsuffixed names exist only under UNICODE and map to the wide functions; no narrow variants
// are declared here.
#define CreateEvent CreateEventW
#define CreateEventEx CreateEventExW
#define OpenEvent OpenEventW
#define CreateMutex CreateMutexW
#define CreateMutexEx CreateMutexExW
#define OpenMutex OpenMutexW
#define CreateSemaphore CreateSemaphoreW
#define OpenSemaphore OpenSemaphoreW
#define CreateWaitableTimer CreateWaitableTimerW
#define OpenWaitableTimer OpenWaitableTimerW
#endif

// Critical sections. The lock word is a futex, so an uncontended enter and leave
// never reach the kernel and nothing is allocated: a zero-filled section works
// even before InitializeCriticalSection, and DeleteCriticalSection frees nothing.
typedef struct _RTL_CRITICAL_SECTION_DEBUG* PRTL_CRITICAL_SECTION_DEBUG;
typedef struct _RTL_CRITICAL_SECTION {
  PRTL_CRITICAL_SECTION_DEBUG DebugInfo;
  LONG LockCount;       // 0 free, 1 held, 2 held with waiters
  LONG RecursionCount;  // depth of the owner's entries
  HANDLE OwningThread;  // id of the owning thread (as Windows stores it), 0 when free
  HANDLE LockSemaphore;
  ULONG_PTR SpinCount;
} RTL_CRITICAL_SECTION, *PRTL_CRITICAL_SECTION;
typedef RTL_CRITICAL_SECTION CRITICAL_SECTION;
typedef PRTL_CRITICAL_SECTION PCRITICAL_SECTION;
typedef PRTL_CRITICAL_SECTION LPCRITICAL_SECTION;
// Pins the 64-bit Windows layout: 8 + 4 + 4 + 8 + 8 + 8 = 40 bytes. It holds only while LONG is 4
// bytes wide; an 8-byte LONG would give 48.
static_assert(sizeof(CRITICAL_SECTION) == 40);

#define CRITICAL_SECTION_NO_DEBUG_INFO 0x01000000

VOID InitializeCriticalSection(LPCRITICAL_SECTION section);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
BOOL InitializeCriticalSectionEx(LPCRITICAL_SECTION section, DWORD spinCount, DWORD flags);
DWORD SetCriticalSectionSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
VOID EnterCriticalSection(LPCRITICAL_SECTION section);
// Returns at once with FALSE when another thread holds the section. A success counts as an entry,
// also for a thread that is already inside, and needs its own LeaveCriticalSection.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
VOID LeaveCriticalSection(LPCRITICAL_SECTION section);
VOID DeleteCriticalSection(LPCRITICAL_SECTION section);

// Slim reader/writer locks.
typedef struct _RTL_SRWLOCK {
  PVOID Ptr;
} RTL_SRWLOCK, *PRTL_SRWLOCK;
typedef RTL_SRWLOCK SRWLOCK;
typedef PRTL_SRWLOCK PSRWLOCK;
// A null pointer is the unlocked state, so a static lock needs no call to InitializeSRWLock.
#define RTL_SRWLOCK_INIT {nullptr}
#define SRWLOCK_INIT RTL_SRWLOCK_INIT

VOID InitializeSRWLock(PSRWLOCK lock);
VOID AcquireSRWLockExclusive(PSRWLOCK lock);
VOID AcquireSRWLockShared(PSRWLOCK lock);
// The release must match the mode of the acquire. These locks are not recursive: a thread that
// acquires one exclusively twice blocks itself.
VOID ReleaseSRWLockExclusive(PSRWLOCK lock);
VOID ReleaseSRWLockShared(PSRWLOCK lock);
BOOLEAN TryAcquireSRWLockExclusive(PSRWLOCK lock);
BOOLEAN TryAcquireSRWLockShared(PSRWLOCK lock);

// Condition variables.
typedef struct _RTL_CONDITION_VARIABLE {
  PVOID Ptr;
} RTL_CONDITION_VARIABLE, *PRTL_CONDITION_VARIABLE;
typedef RTL_CONDITION_VARIABLE CONDITION_VARIABLE;
typedef PRTL_CONDITION_VARIABLE PCONDITION_VARIABLE;
#define RTL_CONDITION_VARIABLE_INIT {nullptr}
#define CONDITION_VARIABLE_INIT RTL_CONDITION_VARIABLE_INIT
#define CONDITION_VARIABLE_LOCKMODE_SHARED 0x1

VOID InitializeConditionVariable(PCONDITION_VARIABLE condition);
// The caller holds the section; it is released while the thread sleeps and taken again before the
// return, also after a timeout. Wakes can be spurious, so the caller tests its condition in a
// loop.
BOOL SleepConditionVariableCS(PCONDITION_VARIABLE condition, PCRITICAL_SECTION section, DWORD milliseconds);
// Flags must state how the caller holds the lock: CONDITION_VARIABLE_LOCKMODE_SHARED for shared, 0
// for exclusive.
BOOL SleepConditionVariableSRW(PCONDITION_VARIABLE condition, PSRWLOCK lock, DWORD milliseconds, ULONG flags);
VOID WakeConditionVariable(PCONDITION_VARIABLE condition);
VOID WakeAllConditionVariable(PCONDITION_VARIABLE condition);

// One-time initialisation.
typedef union _RTL_RUN_ONCE {
  PVOID Ptr;
} RTL_RUN_ONCE, *PRTL_RUN_ONCE;
typedef RTL_RUN_ONCE INIT_ONCE;
typedef PRTL_RUN_ONCE PINIT_ONCE;
typedef PRTL_RUN_ONCE LPINIT_ONCE;
#define RTL_RUN_ONCE_INIT {nullptr}
#define INIT_ONCE_STATIC_INIT RTL_RUN_ONCE_INIT
// The low 2 bits of the context belong to the INIT_ONCE state, so a stored context must be a
// multiple of 4, as a pointer to a DWORD-aligned structure is.
#define INIT_ONCE_CTX_RESERVED_BITS 2
#define INIT_ONCE_CHECK_ONLY 0x00000001UL
#define INIT_ONCE_ASYNC 0x00000002UL
#define INIT_ONCE_INIT_FAILED 0x00000004UL
typedef BOOL(CALLBACK* PINIT_ONCE_FN)(PINIT_ONCE initOnce, PVOID parameter, PVOID* context);

VOID InitOnceInitialize(PINIT_ONCE initOnce);
// Concurrent callers block until the one running initFn is done. If initFn returns FALSE this call
// fails and the state stays uninitialised, so a later caller runs it again.
BOOL InitOnceExecuteOnce(PINIT_ONCE initOnce, PINIT_ONCE_FN initFn, PVOID parameter, LPVOID* context);
