// Internal links between the parts of the COM runtime; not for callers.
#pragma once

#include <string>

#include "platform/base/guid.h"

namespace qmv::platform {

// True when this thread may activate objects: it initialised COM, or a
// multithreaded apartment exists that it belongs to implicitly.
bool IsComUsableOnThisThread();

// True when this thread initialised COM in a single-threaded apartment.
bool IsSingleThreadedApartment();

// True when this thread called OleInitialize (and has not undone it); what
// drag-and-drop registration asks for.
bool IsOleInitializedOnThisThread();

// HKCR lookups; false when the key or value is absent (or there is no registry).
bool ReadClassesRootString(const std::wstring& subKey, std::wstring& value);

// The braced upper-case text of a GUID and its parse (braced form only).
std::wstring GuidToText(REFGUID guid);
bool ParseBracedGuid(const wchar_t* text, GUID& guid);

}  // namespace qmv::platform
