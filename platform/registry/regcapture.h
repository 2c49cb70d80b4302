// Registration capture: a mode of the calling thread in which what a library's
// registration writes to the registry goes nowhere, while its reads still see
// the registry as it is. The player loads an outside filter library and calls
// its DllRegisterServer under a capture to learn which filters it holds
// without registering them in the system. Other threads are not affected.
//
// While the calling thread captures:
// - creating a key, opening one with RegOpenKeyW, or opening one with
//   RegOpenKeyExW for KEY_SET_VALUE or KEY_CREATE_SUB_KEY gives the capture
//   key handle (REG_CAPTURE_KEY) and ERROR_SUCCESS, whatever the parent key;
//   other output parameters are left as they were;
// - setting or deleting values or keys through the capture key or a
//   predefined root key succeeds without effect;
// - through the capture key: closing and flushing succeed, enumerating gives
//   ERROR_NO_MORE_ITEMS, RegQueryInfoKeyW ERROR_INVALID_HANDLE, and reading a
//   value ERROR_SUCCESS with no data (its size set to 0);
// - every other call, and every call through a key opened for reading, is
//   the normal one.
#pragma once

#include "platform/registry/winreg.h"

#define REG_CAPTURE_KEY (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x12345678)))

// Captures nest: the calling thread captures until each begin has its end.
void RegBeginThreadCapture();
void RegEndThreadCapture();
BOOL RegIsThreadCapturing();
