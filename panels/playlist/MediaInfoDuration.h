// The duration of a media file as MediaInfoLib reads it, for playlist
// entries whose length is wanted before they play. The library is loaded on
// first use; without it (or a function of it) nothing is read.
#pragma once

#include <cstdint>

#include "platform/text/atlstr.h"

// The file's duration in 100-ns units; 0 when the library is missing, the
// name is a URL, the file cannot be opened or its duration is not a
// positive number of milliseconds.
int64_t ReadMediaInfoDuration(const CString& fileName);

// The duration text MediaInfoLib gives (milliseconds) as 100-ns units; 0 for
// text that is not a whole positive number or is out of range.
int64_t DurationFromMediaInfoText(const char* text);
