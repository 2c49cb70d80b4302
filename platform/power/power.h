// The system's power and session actions a program may ask for: sleep,
// hibernation, shutting down, logging off and locking the session. They are
// asked of the login manager (logind) over the system bus, which decides
// whether this user may; nothing is forced on other programs, which keep
// their say through the manager's inhibitors. Where the environment names a
// virtual session (QMV_VIRTUAL_SESSION, a file), the requests are written to
// it, one line each, instead: the machine is never acted on.
#pragma once

#include "platform/base/types.h"

// ExitWindowsEx.
#define EWX_LOGOFF 0x00000000u
#define EWX_SHUTDOWN 0x00000001u
#define EWX_REBOOT 0x00000002u
#define EWX_FORCE 0x00000004u
#define EWX_POWEROFF 0x00000008u
#define EWX_FORCEIFHUNG 0x00000010u

// Shutdown reasons.
#define SHTDN_REASON_FLAG_PLANNED 0x80000000u
#define SHTDN_REASON_MAJOR_APPLICATION 0x00040000u
#define SHTDN_REASON_MINOR_MAINTENANCE 0x00000001u

// Sleep (fSuspend TRUE) or hibernation (FALSE). fForce is not honoured:
// programs that hold the manager's inhibitors keep their say.
BOOL SetSystemPowerState(BOOL fSuspend, BOOL fForce);
// This machine only (lpMachineName null or empty); no message or time-out
// is shown. bForceAppsClosed TRUE answers ERROR_ACCESS_DENIED: other
// programs are never closed without being asked.
BOOL InitiateSystemShutdownExW(LPWSTR lpMachineName, LPWSTR lpMessage, DWORD dwTimeout, BOOL bForceAppsClosed,
                               BOOL bRebootAfterShutdown, DWORD dwReason);
// EWX_LOGOFF ends this login session; EWX_SHUTDOWN/EWX_POWEROFF and
// EWX_REBOOT shut down or restart. EWX_FORCE is refused (ERROR_ACCESS_DENIED);
// EWX_FORCEIFHUNG is what the manager does anyway.
BOOL ExitWindowsEx(UINT uFlags, DWORD dwReason);
BOOL LockWorkStation();

namespace qmv::platform::power {
// The line a request leaves in a virtual session: "suspend", "hibernate",
// "poweroff", "reboot", "logoff" or "lock".
inline constexpr const char* kVirtualSessionVariable = "QMV_VIRTUAL_SESSION";
// The bus the login manager is asked on, instead of the system bus (a
// private bus in tests).
inline constexpr const char* kLoginBusVariable = "QMV_LOGIN_BUS_ADDRESS";
}  // namespace qmv::platform::power
