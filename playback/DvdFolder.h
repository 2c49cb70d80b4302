// DVD-Video folders as the player meets them on a command line or in a
// playlist entry.
#pragma once

#include "platform/text/atlstr.h"

namespace playback {

// The disc's VIDEO_TS.IFO (in the case the disc wrote it) when `folder` is
// a disc's root holding VIDEO_TS or the VIDEO_TS folder itself; empty
// otherwise.
CStringW DvdVideoTsIfo(const CStringW& folder);

// The file `name` in `folder` (Windows paths), in whatever case the disc
// wrote it; `folder\name` when there is none.
CStringW DiscFileIn(const CStringW& folder, const CStringW& name);

}  // namespace playback
