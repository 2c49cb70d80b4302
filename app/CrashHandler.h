// The player's crash handler: when any thread raises an exception nothing
// handles, the user is told what happened (the exception, the faulting module
// and offset, the stack, a hint when an outside component is to blame) before
// the process ends or the crash goes on to the system's error reporting.
#pragma once

#include "platform/base/types.h"
#include "platform/diag/errhandlingapi.h"
#include "platform/text/atlstr.h"

// The unhandled-exception filter: EXCEPTION_EXECUTE_HANDLER (the process ends
// at once) or EXCEPTION_CONTINUE_SEARCH (passed on to the system).
LONG WINAPI CrashReportFilter(EXCEPTION_POINTERS* pointers);

// The name of an exception code ("ACCESS VIOLATION", ... or "0x%08X").
CString ExceptionCodeName(DWORD code);

// Up to ten lines of stack from the exception's context, possibly empty.
CString FormatCrashStackTrace(EXCEPTION_POINTERS* pointers);

// Start-up: unless a debugger is attached, crash reports go to the settings
// folder and CrashReportFilter becomes the process's filter. To be called
// as one of the first steps of CVendrakeApp::InitInstance.
void InstallCrashHandler();
