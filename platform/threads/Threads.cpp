// Threads on pthreads. A thread started here is detached, as a Windows thread
// runs on whether or not anyone keeps its handle; its handle is the thread's
// record, signalled when the thread ends.
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/threadstart.h"
#include "platform/base/utf.h"
#include "platform/threads/ProcessTasks.h"
#include "platform/threads/ThreadRecord.h"
#include "platform/threads/privileges.h"
#include "platform/threads/processthreadsapi.h"

#include "platform/process/globalmem.h"

namespace qmv::platform {
namespace {

// Carries what the new thread needs across pthread_create's single void pointer. StartThread
// allocates it; once the thread exists ThreadMain owns and deletes it.
struct StartBlock {
  std::shared_ptr<ThreadRecord> record;
  LPTHREAD_START_ROUTINE start;
  LPVOID parameter;
};

void* ThreadMain(void* argument) {
  auto* block = static_cast<StartBlock*>(argument);
  // Takes everything out of the block before freeing it; from here this frame holds its own
  // reference to the record.
  std::shared_ptr<ThreadRecord> record = std::move(block->record);
  LPTHREAD_START_ROUTINE start = block->start;
  LPVOID parameter = block->parameter;
  delete block;

  // The id must be set before AdoptThreadRecord, which files the record in the registry under
  // m_threadId. Until now it was 0, because only the running thread can ask for its own kernel id.
  record->m_threadId = CurrentThreadIdCached();
  AdoptThreadRecord(record);
  {
    // Started is announced before the suspend wait, so the creator of a suspended thread gets its
    // id and handle back at once. Creator and thread sleep on the same condition variable, hence
    // notify_all and a predicate on each wait.
    std::unique_lock lock(DispatcherLock());
    record->m_started = true;
    record->m_wake.notify_all();  // the creator waits for the id
    record->m_wake.wait(lock, [&] { return record->m_suspendCount == 0; });
  }
  RunThreadStartHook();
  DWORD exitCode = start(parameter);
  std::lock_guard lock(DispatcherLock());
  // Only the code is stored. m_exited stays false, so the handle is not signalled yet and
  // GetExitCodeThread still reports STILL_ACTIVE until OnThreadExit passes this value to Finish.
  record->m_exitCode = exitCode;
  // The record is finished by the thread-exit hook, after thread_local destructors.
  return nullptr;
}

// The kernel keeps 15 bytes of a thread name; cut at a character boundary.
std::string KernelThreadName(const std::wstring& description) {
  std::string name = WideToUtf8(description);
  if (name.size() > 15) {
    // Steps back while the first byte to be cut off is a UTF-8 continuation byte. With 14 ASCII
    // letters and a two-byte character, byte 15 is a continuation, so end drops to 14 and the
    // whole character goes.
    std::size_t end = 15;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    name.resize(end);
  }
  return name;
}

// Writes the name through the thread's comm file in /proc, which works for any thread of the
// process by id. It is best effort: a thread that has gone, or a failed write, is silently
// ignored.
void SetKernelThreadName(DWORD threadId, const std::wstring& description) {
  std::string name = KernelThreadName(description);
  std::string path = "/proc/self/task/" + std::to_string(threadId) + "/comm";
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t written = write(fd, name.data(), name.size());
  (void)written;
  close(fd);
}

bool IsValidPriority(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
      return true;
    default:
      return false;
  }
}

// Creates the record first, starts the pthread on it, then blocks until ThreadMain has filled in
// the id. Both the returned id and the handle are therefore valid for OpenThread and the other
// calls as soon as this returns.
HANDLE StartThread(SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags, DWORD* threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto record = std::make_shared<ThreadRecord>(0);
  // Set before the thread exists, so no lock is needed and ThreadMain cannot slip past its suspend
  // wait.
  if (flags & CREATE_SUSPENDED) record->m_suspendCount = 1;

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // Zero keeps the pthread default. Other sizes are raised to the pthread minimum and then rounded
  // up to whole pages, since pthread_attr_setstacksize may refuse anything else: with 4096-byte
  // pages, 20000 becomes 20480.
  if (stackSize != 0) {
    const auto minimum = static_cast<SIZE_T>(PTHREAD_STACK_MIN);
    SIZE_T size = stackSize < minimum ? minimum : stackSize;
    const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
    size = (size + page - 1) / page * page;
    pthread_attr_setstacksize(&attributes, size);
  }
  auto* block = new StartBlock{record, start, parameter};
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, ThreadMain, block);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    // No thread was started, so the block is still ours to free. After a successful pthread_create
    // it must not be touched here, as ThreadMain may already have deleted it.
    delete block;
    SetLastError(error == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  {
    // m_started is set under this lock after m_threadId was written, so once the wait ends the id
    // can be read below without racing the new thread.
    std::unique_lock lock(DispatcherLock());
    record->m_wake.wait(lock, [&] { return record->m_started; });
  }
  if (threadId) *threadId = record->m_threadId;
  return InsertHandle(record);
}

}  // namespace

// Fails once Finish has run, because Finish has already emptied the queue and nothing would run or
// drop a later entry. The notify lets a thread sleeping on m_wake look at its queue again.
bool QueueApcLocked(ThreadRecord& thread, std::function<void()> routine) {
  if (thread.m_exited) return false;
  thread.m_apcs.push_back(std::move(routine));
  thread.m_wake.notify_all();
  return true;
}

}  // namespace qmv::platform

using qmv::platform::DispatcherLock;
using qmv::platform::ResolveThread;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE startAddress, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
  return qmv::platform::StartThread(stackSize, startAddress, parameter, creationFlags, threadId);
}

// Leaves the exit code in the record and lets OnThreadExit finish it. CurrentThreadRecord also
// creates and adopts a record for a thread CreateThread did not start, so the exit hook runs for
// that thread too.
VOID ExitThread(DWORD exitCode) {
  auto self = qmv::platform::CurrentThreadRecord();
  {
    // The lock is confined to this block because OnThreadExit, run by pthread_exit, takes the same
    // mutex.
    std::lock_guard lock(DispatcherLock());
    self->m_exitCode = exitCode;
  }
  // pthread_exit does not return, so the reference is dropped by hand rather than left to the
  // unwinding of this frame.
  self.reset();
  pthread_exit(nullptr);
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  auto record = ResolveThread(thread);
  if (!record) return FALSE;
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // m_exited and m_exitCode are read under one lock. The code alone is not enough, since it is
  // stored a little before the thread counts as ended.
  std::lock_guard lock(DispatcherLock());
  *exitCode = record->m_exited ? record->m_exitCode : STILL_ACTIVE;
  return TRUE;
}

// Returns the count from before the call, or -1 for a bad handle. Only the step from 1 to 0 wakes
// the thread: a count of 2 becomes 1 and it sleeps on, and a count of 0 stays 0.
DWORD ResumeThread(HANDLE thread) {
  auto record = ResolveThread(thread);
  if (!record) return static_cast<DWORD>(-1);
  std::lock_guard lock(DispatcherLock());
  DWORD previous = record->m_suspendCount;
  if (previous > 0 && --record->m_suspendCount == 0) record->m_wake.notify_all();
  return previous;
}

// Access rights and inheritance are ignored. The handle refers to the same shared record the
// thread itself uses, so waits, APCs and names reach that thread.
HANDLE OpenThread(DWORD, BOOL, DWORD threadId) {
  auto record = qmv::platform::FindThreadRecord(threadId);
  if (!record) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return qmv::platform::InsertHandle(record);
}

// A pseudo handle that ResolveThread recognises by value and resolves to whichever thread is
// calling. Handing it to another thread therefore names that other thread, not this one.
HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

BOOL GetProcessAffinityMask(HANDLE hProcess, DWORD_PTR* lpProcessAffinityMask, DWORD_PTR* lpSystemAffinityMask) {
  if (!lpProcessAffinityMask || !lpSystemAffinityMask) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hProcess != GetCurrentProcess()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  DWORD_PTR process = 0;
  // Bit i stands for CPU i, so CPUs past the width of DWORD_PTR are left out.
  for (unsigned i = 0; i < sizeof(DWORD_PTR) * 8; ++i)
    if (CPU_ISSET(i, &set)) process |= static_cast<DWORD_PTR>(1) << i;
  // Builds a mask with one bit per configured processor: 8 gives (1 << 8) - 1 = 0xFF. A count as
  // large as the mask width takes the all-ones branch, because shifting by the full width is
  // undefined. The process bits are then merged in, so the process mask is always a subset of the
  // system mask.
  long online = sysconf(_SC_NPROCESSORS_CONF);
  DWORD_PTR system = online >= static_cast<long>(sizeof(DWORD_PTR) * 8) ? ~static_cast<DWORD_PTR>(0)
                                                                       : (static_cast<DWORD_PTR>(1) << online) - 1;
  *lpProcessAffinityMask = process;
  *lpSystemAffinityMask = system | process;
  return TRUE;
}

DWORD GetCurrentThreadId() { return qmv::platform::CurrentThreadIdCached(); }

DWORD GetThreadId(HANDLE thread) {
  auto record = ResolveThread(thread);
  if (!record) return 0;
  std::lock_guard lock(DispatcherLock());
  return record->m_threadId;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  auto record = ResolveThread(thread);
  if (!record) return FALSE;
  if (priority == THREAD_MODE_BACKGROUND_BEGIN || priority == THREAD_MODE_BACKGROUND_END) {
    // Background mode exists only for the calling thread.
    if (record->m_threadId != GetCurrentThreadId()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Accepted without changing anything, so GetThreadPriority keeps returning the earlier value.
    return TRUE;
  }
  if (!qmv::platform::IsValidPriority(priority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The value is kept in the record for GetThreadPriority; no scheduler call is made here.
  std::lock_guard lock(DispatcherLock());
  record->m_priority = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  auto record = ResolveThread(thread);
  if (!record) return THREAD_PRIORITY_ERROR_RETURN;
  std::lock_guard lock(DispatcherLock());
  return record->m_priority;
}

HRESULT SetThreadDescription(HANDLE thread, PCWSTR description) {
  auto record = ResolveThread(thread);
  if (!record) return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
  if (!description) return E_INVALIDARG;
  std::wstring text(description);
  DWORD threadId;
  bool exited;
  {
    // The id and exit state are copied out so that the file write happens after the lock is
    // released and holds up no other thread. An exited thread is skipped because the kernel may
    // give its id to a new thread.
    std::lock_guard lock(DispatcherLock());
    record->m_description = text;
    threadId = record->m_threadId;
    exited = record->m_exited;
  }
  if (!exited) qmv::platform::SetKernelThreadName(threadId, text);
  return S_OK;
}

HRESULT GetThreadDescription(HANDLE thread, PWSTR* description) {
  if (!description) return E_INVALIDARG;
  *description = nullptr;
  auto record = ResolveThread(thread);
  if (!record) return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
  // Copied under the lock so that the allocation can be done outside it. A thread never named
  // yields an empty string, not an error.
  std::wstring text;
  {
    std::lock_guard lock(DispatcherLock());
    text = record->m_description;
  }
  // The caller owns this block and frees it with LocalFree. The extra element is the terminator: a
  // two-letter name takes three.
  auto* copy = static_cast<PWSTR>(LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(WCHAR)));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  *description = copy;
  return S_OK;
}

// Takes -1 or the caller's own id as the calling thread and uses the pseudo handle, which needs no
// closing. Any other id is opened and closed again here. Failures go unreported, as there is no
// return value.
VOID SetThreadName(DWORD threadId, LPCSTR name) {
  if (!name) return;
  HANDLE target = GetCurrentThread();
  HANDLE opened = nullptr;
  if (threadId != static_cast<DWORD>(-1) && threadId != GetCurrentThreadId()) {
    opened = OpenThread(THREAD_SET_LIMITED_INFORMATION, FALSE, threadId);
    if (!opened) return;
    target = opened;
  }
  SetThreadDescription(target, qmv::platform::Utf8ToWide(name).c_str());
  if (opened) CloseHandle(opened);
}

// TRUE means the yield call succeeded, not that another thread actually ran.
BOOL SwitchToThread() { return sched_yield() == 0 ? TRUE : FALSE; }

DWORD QueueUserAPC(PAPCFUNC apc, HANDLE thread, ULONG_PTR data) {
  auto record = ResolveThread(thread);
  if (!record) return 0;
  if (!apc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The lock covers both the exited check and the push inside QueueApcLocked, so the thread cannot
  // finish between them. The lambda captures the function and its argument by value, as it runs
  // after this call has returned.
  std::lock_guard lock(DispatcherLock());
  if (!qmv::platform::QueueApcLocked(*record, [apc, data] { apc(data); })) {
    SetLastError(ERROR_GEN_FAILURE);
    return 0;
  }
  return 1;
}

// Reports failure the C runtime way, with 0 and errno. Every CreateThread failure becomes EAGAIN,
// since the null start routine is caught before it.
uintptr_t _beginthreadex(void*, unsigned stackSize, unsigned(WINAPI* startAddress)(void*), void* argList,
                         unsigned initFlag, unsigned* threadId) {
  if (!startAddress) {
    errno = EINVAL;
    return 0;
  }
  DWORD id = 0;
  // unsigned and DWORD are the same 32-bit type, so the routine is called as is.
  HANDLE handle = CreateThread(nullptr, stackSize, reinterpret_cast<LPTHREAD_START_ROUTINE>(startAddress), argList,
                               initFlag, &id);
  if (!handle) {
    errno = EAGAIN;
    return 0;
  }
  if (threadId) *threadId = id;
  return reinterpret_cast<uintptr_t>(handle);
}

void _endthreadex(unsigned exitCode) { ExitThread(exitCode); }

namespace {

// Written only after ApplyNice succeeds, under PriorityClassLock; atomic so that GetPriorityClass
// can read it without that lock.
std::atomic<DWORD> g_priorityClass{NORMAL_PRIORITY_CLASS};

// Each class as a distance from the nice value the process started with: a
// program started under nice keeps that as its normal, and the classes keep
// their order and their spacing (a nice step is about a quarter more or less
// of the processor). The real-time class stays under the normal scheduler: a
// SCHED_FIFO program that spins would take a core from everything else.
int NiceDistance(DWORD priorityClass) {
  switch (priorityClass) {
    case IDLE_PRIORITY_CLASS:
      return 19;
    case BELOW_NORMAL_PRIORITY_CLASS:
      return 5;
    case ABOVE_NORMAL_PRIORITY_CLASS:
      return -5;
    case HIGH_PRIORITY_CLASS:
      return -10;
    case REALTIME_PRIORITY_CLASS:
      return -20;
    default:
      return 0;
  }
}

// Captured once, before SetPriorityClass first changes any nice value. Later classes are measured
// from it and not from each other: from 0, high gives -10 and a following below-normal gives 5,
// not -5.
int StartingNice() {
  static const int nice = [] {
    // -1 is a legitimate nice value, so only errno, cleared beforehand, tells an error from a
    // result.
    errno = 0;
    const int value = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    return errno == 0 ? value : 0;
  }();
  return nice;
}

// Linux keeps the nice value per thread, and a new thread takes its creator's:
// every thread there is now gets the class's. A thread refused a higher
// priority (no CAP_SYS_NICE, nothing allowed by RLIMIT_NICE) puts the threads
// already changed back, so that the process is either wholly in the new class
// or still in the old one.
DWORD ApplyNice(int nice) {
  struct Changed {
    pid_t thread;
    int before;
  };
  std::vector<Changed> changed;
  DWORD error = ERROR_SUCCESS;
  for (pid_t thread : qmv::platform::ProcessTaskIds()) {
    errno = 0;
    const int before = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    if (errno == ESRCH) continue;  // a thread that ended meanwhile
    // Already at the target, so it is not recorded and a rollback leaves it alone.
    if (before == nice) continue;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(thread), nice) == 0) {
      changed.push_back({thread, before});
      continue;
    }
    if (errno == ESRCH) continue;
    // Translated before the rollback below, whose setpriority calls may overwrite errno.
    error = errno == EACCES || errno == EPERM ? ERROR_PRIVILEGE_NOT_HELD : ERROR_ACCESS_DENIED;
    break;
  }
  if (error != ERROR_SUCCESS)
    for (const Changed& c : changed) setpriority(PRIO_PROCESS, static_cast<id_t>(c.thread), c.before);
  return error;
}

// Keeps two class changes from interleaving, which could leave threads split between classes or
// make a rollback restore values the other call had set.
std::mutex& PriorityClassLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

BOOL SetPriorityClass(HANDLE process, DWORD priorityClass) {
  if (process != GetCurrentProcess()) {
    SetLastError(process ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  switch (priorityClass) {
    case IDLE_PRIORITY_CLASS:
    case BELOW_NORMAL_PRIORITY_CLASS:
    case NORMAL_PRIORITY_CLASS:
    case ABOVE_NORMAL_PRIORITY_CLASS:
    case HIGH_PRIORITY_CLASS:
    case REALTIME_PRIORITY_CLASS: {
      std::lock_guard lock(PriorityClassLock());
      // Clamped to the range Linux accepts: a process started at nice 5 and set to idle would come
      // to 24 and gets 19.
      const int nice = std::clamp(StartingNice() + NiceDistance(priorityClass), -20, 19);
      if (const DWORD error = ApplyNice(nice); error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
      }
      g_priorityClass = priorityClass;
      return TRUE;
    }
    // Background mode is accepted with no effect on nice values or on the stored class.
    case PROCESS_MODE_BACKGROUND_BEGIN:
    case PROCESS_MODE_BACKGROUND_END:
      return TRUE;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

// Answers from the last class set successfully, not from the kernel, so a nice value changed from
// outside does not show. Zero signals failure.
DWORD GetPriorityClass(HANDLE process) {
  if (process != GetCurrentProcess()) {
    SetLastError(process ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
    return 0;
  }
  return g_priorityClass;
}
