// Folders and files under a shared parent such as /tmp, where another local
// user may have made the name first: a folder is used only when it is a real
// folder (not a link), owned by us and closed to everyone else, and files in
// it are opened without following links.
#pragma once

#include <string>

namespace qmv::platform {

// True when `path` itself (not what a link points to) is a folder of the
// calling user that no one else may read, write or enter.
bool IsPrivateFolder(const std::string& path);

// Makes `path` with mode 0700 when it is missing; true when it then is private.
bool MakePrivateFolder(const std::string& path);

// The first private folder of `parent`/`name`, `parent`/`name`.2 ... made as
// needed, so every process of the user finds the same one while someone else
// holds the first name; when each is taken, a fresh folder of this process
// alone. Empty when nothing could be made.
std::string PrivateFolderUnder(const std::string& parent, const std::string& name);

// open() of a file in a private folder: never through a link, never on
// another user's file or on anything but a regular file. -1 with errno set
// otherwise (ELOOP for a link, EPERM for another's file or a non-file).
int OpenPrivateFile(const std::string& path, int flags);

}  // namespace qmv::platform
