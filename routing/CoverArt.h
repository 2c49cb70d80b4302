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
// For ".quorsacd" descriptors, ".sacd" and ".iso" images on local drives;
// descriptors naming network or device paths are refused.
CStringW ReadSacdTrackDescriptor(const CStringW& mediaPath);
// Takes over the reference `graph` holds and releases it.
bool LoadEmbeddedCoverArt(IFilterGraph* graph, std::vector<BYTE>& data);
