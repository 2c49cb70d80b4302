// Loading libraries and finding modules, over dlopen.
//
// A module is any ELF object in the process: the program itself, the libraries
// it was linked with, and those loaded at run time, whatever their file name or
// extension (.dll, .ax and .so all load). An HMODULE is the address at which the
// object is mapped, as on Windows, so it is distinct per module, stable while
// the module stays loaded, and the same value GetModuleHandleExW finds from any
// address inside the module.
//
// Libraries the layer provides itself under Windows names (ntdll.dll, avrt.dll,
// ...) are built-in modules: the area that implements them registers their
// exports with RegisterBuiltinModule, and LoadLibraryW/GetProcAddress then find
// them by name without any file.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/types.h"

// Windows declares FARPROC as returning INT_PTR; here it is the function type
// GCC lets code cast to any other without -Wcast-function-type warnings, which
// is all callers do with it.
using FARPROC = void(WINAPI*)();
using NEARPROC = FARPROC;
using PROC = FARPROC;

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_IGNORE_CODE_AUTHZ_LEVEL 0x00000010
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100
#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200
#define LOAD_LIBRARY_SEARCH_USER_DIRS 0x00000400
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

// A handle opened as a data file has its low bit set, as on Windows, so that it
// is never mistaken for a mapped image.
#define LDR_IS_DATAFILE(handle) ((reinterpret_cast<ULONG_PTR>(handle) & 1) != 0)

HMODULE LoadLibraryW(LPCWSTR fileName);
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE reserved, DWORD flags);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
HMODULE GetModuleHandleW(LPCWSTR moduleName);
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
BOOL SetDllDirectoryW(LPCWSTR pathName);
DWORD GetDllDirectoryW(DWORD bufferLength, LPWSTR buffer);
BOOL DisableThreadLibraryCalls(HMODULE module);

#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)

namespace qmv::platform {

// The loader's own account of the last failed LoadLibrary on this thread: the
// dlerror text, or a sentence saying which file was missing. Empty after a
// successful load. For diagnostics only; callers decide on GetLastError().
std::string GetLastModuleLoadError();

// Makes `name` (for example L"avrt.dll"; matched without regard to case, the
// ".dll" may be omitted by callers as on Windows) loadable with the given
// exports. A second registration of the same name adds to its exports. An
// export named "#<n>" is the unnamed export GetProcAddress finds by ordinal n.
void RegisterBuiltinModule(std::wstring name, std::vector<std::pair<std::string, FARPROC>> exports);

// The POSIX path of the file LoadLibraryW would load for `name` (a path, or a
// bare name searched as the loader searches it), or empty when there is none.
std::string FindModuleFile(std::wstring_view name);

// The POSIX path of a module loaded from a file, empty for built-in modules,
// data files and unknown handles.
std::string ModulePosixPath(HMODULE module);

}  // namespace qmv::platform
