// The picture shown for an audio file: an image named after it, the usual
// cover image of its folder, a picture carried in the file and exposed by a
// filter of the graph, and the disc image behind an SACD track descriptor.
// Every failure gives the empty result.
#pragma once

#include <vector>

#include "platform/base/types.h"
#include "platform/dshow/strmif.h"
#include "platform/text/atlstr.h"

CStringW FindCoverArtForMedia(const CStringW& mediaPath);
CStringW FindCoverArtFile(const CStringW& folder, bool* found = nullptr);
// QMV-ZUreda's lookup: an image named after the media (`base`, its path
// without the extension; `found` is then set), else the folder's front,
// cover or folder image, else an image of the folder whose name holds the
// author. Names match as the file system matches them ("jp*g" finds .jpg and
// .jpeg, in any case); each pattern's first match wins. Empty when none.
CStringW FindCoverArtFile(const CStringW& base, const CStringW& folder, const CStringW& author, bool* found);
// For ".quorsacd" descriptors, ".sacd" and ".iso" images on local drives;
// descriptors naming network or device paths are refused.
CStringW ReadSacdTrackDescriptor(const CStringW& mediaPath);
// Takes over the reference `graph` holds and releases it.
bool LoadEmbeddedCoverArt(IFilterGraph* graph, std::vector<BYTE>& data);
