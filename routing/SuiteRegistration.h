// Whether a COM class is registered with an in-process server file that exists.
#pragma once

#include "platform/base/guid.h"

// Reads HKCR "CLSID\{...}\InprocServer32"'s default text and tests that the
// file or folder it names is there; neither creates the object nor loads it.
bool HasInprocServerFile(const CLSID& clsid);
