// Where the running program lives, and the extension of a path or URL.
#pragma once

#include "platform/text/atlstr.h"

// Full path of the program file; the empty text when it cannot be found.
// Paths of any length come back whole.
CString QueryProgramFilePath();

// The extension with its dot, or the empty text. For a URL the query ('?' and
// after) is not looked at, so http://h/a.mp3?x=b.ogg gives ".mp3".
CString ExtensionOfPathOrUrl(const CString& pathOrUrl);
