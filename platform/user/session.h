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
// The thread's input locale: US English, without an input method.
HKL GetKeyboardLayout(DWORD threadId);
BOOL ImmIsIME(HKL layout);
BOOL ImmGetOpenStatus(HIMC context);
BOOL ImmSetOpenStatus(HIMC context, BOOL open);
// ImmGetProperty: IGP_SETCOMPSTR answers SCS_CAP_ bits.
#define IGP_SETCOMPSTR 0x00000014
#define SCS_CAP_COMPSTR 0x00000001
#define SCS_CAP_MAKEREAD 0x00000002
#define SCS_CAP_SETRECONVERTSTRING 0x00000004
DWORD ImmGetProperty(HKL layout, DWORD index);
#define CFS_DEFAULT 0x0000
#define CFS_RECT 0x0001
#define CFS_POINT 0x0002
typedef struct tagCOMPOSITIONFORM {
  DWORD dwStyle;
  POINT ptCurrentPos;
  RECT rcArea;
} COMPOSITIONFORM, *LPCOMPOSITIONFORM;
BOOL ImmSetCompositionWindow(HIMC context, LPCOMPOSITIONFORM form);
// A text handed back to the input method for reconversion: the header, then
// the string.
typedef struct tagRECONVERTSTRING {
  DWORD dwSize;
  DWORD dwVersion;
  DWORD dwStrLen;
  DWORD dwStrOffset;
  DWORD dwCompStrLen;
  DWORD dwCompStrOffset;
  DWORD dwTargetStrLen;
  DWORD dwTargetStrOffset;
} RECONVERTSTRING, *LPRECONVERTSTRING;
#define SCS_SETRECONVERTSTRING 0x00010000
#define SCS_QUERYRECONVERTSTRING 0x00020000
BOOL ImmSetCompositionStringW(HIMC context, DWORD index, LPVOID composition, DWORD compositionBytes, LPVOID reading,
                              DWORD readingBytes);

namespace qmv::platform::user {
// What the system was asked for: the process-wide execution state (for a
// display back end that inhibits the screen saver) and whether a window is
// registered for session notifications.
EXECUTION_STATE CurrentExecutionState();
bool IsSessionNotificationRegistered(HWND hwnd);
}  // namespace qmv::platform::user
