// Mapping between the Windows paths the code above the layer uses and the POSIX
// paths of the file system underneath.
//
// Rules:
// - `\` and `/` both separate; runs of separators count as one.
// - Drive Z: is the POSIX root and is the current drive: `Z:\home\u\a.flac`,
//   `\home\u\a.flac` and `/home/u/a.flac` all name /home/u/a.flac. The current
//   directory is the process's POSIX working directory, seen through Z:.
// - Another drive letter X: names the folder held by the environment variable
//   QMV_DRIVE_X (an absolute POSIX folder; the letter is case-insensitive, the
//   variable name uses the capital). An unmapped letter fails with
//   ERROR_PATH_NOT_FOUND. `X:name` (no separator after the colon) is taken
//   relative to the root of X: unless X: is the current drive.
// - UNC names `\\server\share\rest` map below the folder held by QMV_UNC_ROOT as
//   `<root>/server/share/rest`; without that variable they fail with
//   ERROR_BAD_NETPATH.
// - `\\?\X:\...` and `\\?\UNC\server\share\...` are accepted; as on Windows, the
//   prefix turns off the trimming of trailing dots and spaces. `\\.\` device
//   names are not supported (ERROR_NOT_SUPPORTED).
// - `.` and `..` are resolved as text, and `..` never climbs above the root of a
//   drive or of a UNC share, so a mapped drive cannot be escaped that way.
// - Names are case-sensitive: nothing here folds case. A POSIX name holding a
//   backslash cannot be named from the Windows side (it reads as a separator).
// - No 260-character limit is applied here; the functions that take buffers
//   report the size they need.
// - Relative paths resolve against the current directory.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.h"

namespace qmv::platform {

// The POSIX (UTF-8) path that a Windows path names. On failure returns false,
// leaves `out` empty and sets the last error (ERROR_PATH_NOT_FOUND,
// ERROR_BAD_NETPATH, ERROR_INVALID_NAME, ERROR_NOT_SUPPORTED).
bool WindowsPathToPosix(std::wstring_view path, std::string& out);
// The same, returning an empty string on failure (last error set).
std::string WindowsPathToPosix(std::wstring_view path);

// The Windows form of a POSIX path: absolute paths gain the Z: drive
// (`/a/b` -> `Z:\a\b`), relative ones keep their shape with backslashes.
// Names that are not valid UTF-8 come back with U+FFFD in place of bad bytes.
std::wstring PosixPathToWindows(std::string_view path);

// The absolute, normalised Windows form of a path (what GetFullPathNameW
// returns): drive or UNC root, separators made backslashes, `.`/`..` resolved
// against the current directory. Pure text: the drive need not be mapped and
// nothing need exist. False with ERROR_INVALID_NAME for an empty path or one
// holding a NUL; ERROR_NOT_SUPPORTED for `\\.\` device names.
bool GetFullWindowsPath(std::wstring_view path, std::wstring& out);

// The current directory as a Windows path (`Z:\...`, no trailing backslash
// except for the root).
std::wstring CurrentDirectoryWindows();

}  // namespace qmv::platform
