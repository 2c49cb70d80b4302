// The DV Splitter (CLSID_DVSplitter): a camcorder's interleaved DV stream
// (MEDIATYPE_Interleaved, dvsd, FORMAT_DvInfo) in, once connected a video
// pin "DVVidOut0" with each whole frame as dvsd video for the DV Video
// Decoder, and an audio pin "AudOut00" (and "AudOut01" for the second pair
// of 12-bit four-channel sound) with the frame's sound as 16-bit PCM.
#pragma once

#include "platform/base/guid.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/captureif.h"
#include "platform/dshow/dvinfo.h"
#include "platform/dshow/strmif.h"

namespace qmv::platform::capture {

HRESULT CreateDvSplitter(IUnknown* outer, REFIID riid, void** ppv);

// The type a camcorder's interleaved pin carries: dvsd with `info`, whole
// frames of the system the video source pack names.
void MakeInterleavedDvType(const DVINFO& info, CMediaType& mt);

}  // namespace qmv::platform::capture
