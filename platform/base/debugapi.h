// Debug output (kernel32 OutputDebugStringA/W). Windows hands the text to an
// attached debugger and drops it otherwise; here it goes to the hooks a
// program or a test installed, and to standard error when the variable
// QMV_DEBUG_OUTPUT is "1".
#pragma once

#include <functional>

#include "platform/base/types.h"

// True when a debugger (any tracer: gdb, strace) is attached to the process.
BOOL IsDebuggerPresent();

VOID OutputDebugStringA(LPCSTR lpOutputString);
VOID OutputDebugStringW(LPCWSTR lpOutputString);

namespace qmv::platform {

// Receives every debug line as wide text (the A form converted from the
// process code page, UTF-8 here); null removes the hook.
using DebugOutputHook = std::function<void(const wchar_t* text)>;
void SetDebugOutputHook(DebugOutputHook hook);

}  // namespace qmv::platform
