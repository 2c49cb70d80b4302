// The multimedia class scheduler (avrt.dll): a thread registers for a task
// ("Pro Audio", "Audio", ...) to be scheduled ahead of ordinary work.
//
// Registrations always succeed for the known task names and are recorded
// (MmcssRegistrations). Real-time scheduling (SCHED_FIFO at a moderate
// priority) is given only when asked for, since a real-time thread can starve
// a shared machine: by the environment variable QMV_MMCSS_REALTIME=1 or the
// DWORD value MmcssRealtime = 1 under HKCU\Software\QMV\Audio. Without the
// right to use it, the registration still succeeds at normal priority.
// The built-in module "avrt.dll" exports both functions.
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.h"

#ifndef ERROR_INVALID_TASK_NAME
#define ERROR_INVALID_TASK_NAME 1550L
#endif
#ifndef ERROR_INVALID_TASK_INDEX
#define ERROR_INVALID_TASK_INDEX 1551L
#endif

HANDLE AvSetMmThreadCharacteristicsW(LPCWSTR taskName, LPDWORD taskIndex);
BOOL AvRevertMmThreadCharacteristics(HANDLE avrtHandle);

namespace qmv::platform::audio {

struct MmcssRegistration {
  DWORD threadId;
  std::wstring task;
  bool realtime;  // the thread was given real-time scheduling
};

// The registrations in force, oldest first.
std::vector<MmcssRegistration> MmcssRegistrations();

}  // namespace qmv::platform::audio
