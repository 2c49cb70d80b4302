/*
 * Keeps a process-wide list of the threads that joined a multimedia task and, if the user has
 * opted in, moves them to SCHED_FIFO. AvSetMmThreadCharacteristicsW looks up the task, saves the
 * thread's current scheduling and appends a Registration; AvRevertMmThreadCharacteristics finds
 * that entry by its handle, puts the saved scheduling back and erases it. One mutex guards both
 * the list and the handle counter. During static initialisation the pair is also registered under
 * the module name avrt.dll.
 */
#include "platform/audio/avrt.h"

#include <pthread.h>
#include <sched.h>

#include <cstdlib>
#include <mutex>

#include "platform/base/errors.h"
#include "platform/modules/libloaderapi.h"
#include "platform/registry/winreg.h"
#include "platform/threads/processthreadsapi.h"

namespace qmv::platform::audio {
namespace {

struct Registration {
  HANDLE handle;
  pthread_t thread;
  MmcssRegistration record;
  // Scheduling from before the registration; it is put back only if record.realtime is set.
  int oldPolicy;
  sched_param oldParam;
};

std::mutex g_lock;
std::vector<Registration> g_registrations;
// Raised by 8 before each use, so the first handle given out is 0xA7008 and the next 0xA7010.
ULONG_PTR g_nextHandle = 0xA7000;

// The task names of a standard installation; their priorities are what the
// real-time scheduling follows, kept well below the kernel's own threads.
struct Task {
  const wchar_t* name;
  int priority;
};
constexpr Task kTasks[] = {{L"Pro Audio", 20}, {L"Audio", 15},    {L"Capture", 10},       {L"Distribution", 10},
                           {L"Games", 10},     {L"Playback", 12}, {L"Window Manager", 10}};

// Folds ASCII letters only. The last comparison is true only if both names end together, so "Pro"
// does not match "Pro Audio".
bool SameName(LPCWSTR a, LPCWSTR b) {
  auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
  for (; *a && *b; ++a, ++b)
    if (fold(*a) != fold(*b)) return false;
  return *a == *b;
}

const Task* FindTask(LPCWSTR name) {
  for (const Task& task : kTasks)
    if (SameName(name, task.name)) return &task;
  return nullptr;
}

// A set environment variable decides alone, even when it is empty or "0"; the registry value
// counts only without it, and a missing value means no.
bool RealtimeWanted() {
  if (const char* variable = std::getenv("QMV_MMCSS_REALTIME")) return variable[0] == '1';
  DWORD value = 0, size = sizeof(value);
  return RegGetValueW(HKEY_CURRENT_USER, L"Software\\QMV\\Audio", L"MmcssRealtime", RRF_RT_REG_DWORD, nullptr, &value,
                      &size) == ERROR_SUCCESS &&
         value == 1;
}

HANDLE WINAPI BuiltinSet(LPCWSTR name, LPDWORD index) { return AvSetMmThreadCharacteristicsW(name, index); }
BOOL WINAPI BuiltinRevert(HANDLE handle) { return AvRevertMmThreadCharacteristics(handle); }

const bool kRegistered = [] {
  RegisterBuiltinModule(L"avrt.dll", {{"AvSetMmThreadCharacteristicsW", reinterpret_cast<FARPROC>(&BuiltinSet)},
                                      {"AvRevertMmThreadCharacteristics", reinterpret_cast<FARPROC>(&BuiltinRevert)}});
  return true;
}();

}  // namespace

std::vector<MmcssRegistration> MmcssRegistrations() {
  std::lock_guard guard(g_lock);
  std::vector<MmcssRegistration> out;
  for (const Registration& r : g_registrations) out.push_back(r.record);
  return out;
}

}  // namespace qmv::platform::audio

HANDLE AvSetMmThreadCharacteristicsW(LPCWSTR taskName, LPDWORD taskIndex) {
  using namespace qmv::platform::audio;
  if (!taskName || !taskIndex) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const Task* task = FindTask(taskName);
  if (!task) {
    SetLastError(ERROR_INVALID_TASK_NAME);
    return nullptr;
  }
  Registration registration{};
  registration.thread = pthread_self();
  registration.record.threadId = GetCurrentThreadId();
  // Points at the table's own static spelling, so the record does not depend on the caller's
  // string.
  registration.record.task = task->name;
  pthread_getschedparam(registration.thread, &registration.oldPolicy, &registration.oldParam);
  if (RealtimeWanted()) {
    sched_param param{};
    param.sched_priority = task->priority;
    // A refused switch is not an error: the thread is still registered, with realtime false, and a
    // later revert leaves its scheduling alone.
    registration.record.realtime = pthread_setschedparam(registration.thread, SCHED_FIFO, &param) == 0;
  }
  std::lock_guard guard(g_lock);
  registration.handle = reinterpret_cast<HANDLE>(g_nextHandle += 8);
  // Only a zero index gets a value, the current list size plus one; a nonzero index passes through
  // unchanged.
  if (*taskIndex == 0) *taskIndex = static_cast<DWORD>(g_registrations.size() + 1);
  g_registrations.push_back(registration);
  return registration.handle;
}

BOOL AvRevertMmThreadCharacteristics(HANDLE avrtHandle) {
  using namespace qmv::platform::audio;
  std::lock_guard guard(g_lock);
  for (auto it = g_registrations.begin(); it != g_registrations.end(); ++it) {
    if (it->handle != avrtHandle) continue;
    if (it->record.realtime) pthread_setschedparam(it->thread, it->oldPolicy, &it->oldParam);
    g_registrations.erase(it);
    return TRUE;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
