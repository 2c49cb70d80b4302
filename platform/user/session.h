// Power requests and session notifications, and the input method calls,
// which here answer as a system without an input method editor.
#pragma once

#include "platform/user/winuser.h"

// SetThreadExecutionState.
typedef DWORD EXECUTION_STATE;
#define ES_AWAYMODE_REQUIRED 0x00000040u
#define ES_CONTINUOUS 0x80000000u
#define ES_DISPLAY_REQUIRED 0x00000002u
#define ES_SYSTEM_REQUIRED 0x00000001u
#define ES_USER_PRESENT 0x00000004u
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags);

// WTS session notifications (WM_WTSSESSION_CHANGE).
#define NOTIFY_FOR_THIS_SESSION 0
#define NOTIFY_FOR_ALL_SESSIONS 1
BOOL WTSRegisterSessionNotification(HWND hwnd, DWORD flags);
BOOL WTSUnRegisterSessionNotification(HWND hwnd);

// Input method contexts: none.
QMV_DECLARE_HANDLE(HIMC);
HIMC ImmGetContext(HWND hwnd);
BOOL ImmReleaseContext(HWND hwnd, HIMC context);
HIMC ImmAssociateContext(HWND hwnd, HIMC context);
BOOL ImmIsIME(HKL layout);

namespace qmv::platform::user {
// What the system was asked for: the process-wide execution state (for a
// display back end that inhibits the screen saver) and whether a window is
// registered for session notifications.
EXECUTION_STATE CurrentExecutionState();
bool IsSessionNotificationRegistered(HWND hwnd);
}  // namespace qmv::platform::user
