// Windows share modes on top of Linux open-file-description locks. Each open
// that touches a file's data takes shared locks on reserved bytes far past any
// real file size: one byte per kind of access it holds and one per kind it
// denies. A later open conflicts when it wants an access somebody denies or
// denies an access somebody holds; the locks are seen across handles and across
// processes, and they vanish with the descriptor.
#pragma once

#include "platform/base/types.h"

namespace qmv::platform::fs_detail {

// Checks the open of `lockFd` (readable) against every other open of the file
// and, when compatible, records its access and share mode. False with
// ERROR_SHARING_VIOLATION on a conflict. Opens holding neither data access nor
// DELETE take no part, as on Windows.
bool AcquireShareAccess(int lockFd, DWORD access, DWORD shareMode);

// Checks without recording: would an open with this access be let in? Used by
// the functions that delete or rename a file by name.
bool CheckShareAccess(const char* posixPath, DWORD access);

}  // namespace qmv::platform::fs_detail
