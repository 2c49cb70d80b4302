// Thin helpers over system services that many parts of the player share: file
// versions of modules, enabling a privilege of the process, and the export of a registry key as a registry-editor
// text file (the settings export in registry mode).
#pragma once

#include <cstdio>
#include <functional>

#include "platform/base/types.h"
#include "platform/registry/winreg.h"
#include "platform/text/atlstr.h"

// "major.minor.build.revision" of the file's version resource; empty when the
// file has none.
CString GetFileVersionText(LPCWSTR path);
// The file version's most significant word in the high 32 bits, the least
// significant in the low 32 bits; 0 when the file has no version resource.
ULONGLONG GetFileVersion64(LPCWSTR path);

// Enables a privilege of the process token ("SeIncreaseBasePriorityPrivilege"
// before the I/O priority is raised, "SeShutdownPrivilege" before the power
// commands); false when the token does not hold it. First clears any request
// of the calling thread to keep the system or the display awake.
bool EnableProcessPrivilege(LPCWSTR privilegeName);

// "HKEY_CURRENT_USER" and the other predefined roots' names; empty for any other
// handle.
CString RegistryRootName(HKEY root);

// Writes the key and everything below it to `file`, a wide text stream the
// caller opened ("wt,ccs=UNICODE") and headed. Names and strings are escaped so
// that the registry editor imports them back unchanged; values of every type
// are written (types without a form of their own as hex(n): with their data as
// Windows stores it, strings in UTF-16). False with the system error code as the
// thread's last error when a key cannot be opened or enumerated. When given,
// `filterText` sees every string value (its key's path, its name, its text)
// before it is written and may change the text.
using RegistryTextFilter = std::function<void(const CString& keyPath, const CString& name, CString& text)>;
bool ExportRegistryKeyToText(FILE* file, HKEY root, const CString& keyPath, const RegistryTextFilter& filterText = {});
