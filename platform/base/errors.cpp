/*
 * Keeps the last error and the error mode per thread, so threads don't disturb each other's
 * values.
 */
#include "platform/base/errors.h"

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
thread_local DWORD t_errorMode = 0;
}  // namespace

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD error) { t_lastError = error; }

DWORD GetThreadErrorMode() { return t_errorMode; }

BOOL SetThreadErrorMode(DWORD dwNewMode, LPDWORD lpOldMode) {
  // An unknown bit fails the call before the old mode is stored or changed.
  if (dwNewMode & ~DWORD(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (lpOldMode) *lpOldMode = t_errorMode;
  t_errorMode = dwNewMode;
  return TRUE;
}
