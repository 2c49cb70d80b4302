// The DV Splitter (CLSID_DVSplitter): a camcorder's interleaved DV stream
// (MEDIATYPE_Interleaved, dvsd, FORMAT_DvInfo) in, once connected a video
// pin "DVVidOut0" with each whole frame as dvsd video for the DV Video
// Decoder, and an audio pin "AudOut00" (and "AudOut01" for the second pair
// of 12-bit four-channel sound) with the frame's sound as 16-bit PCM.
#pragma once

#include "platform/base/guid.h"
#include "platform/dshow/strmif.h"

namespace qmv::platform::capture {

DEFINE_GUID(CLSID_DVSplitter, 0x4EB31670, 0x9FC6, 0x11CF, 0xAF, 0x6E, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42);

HRESULT CreateDvSplitter(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace qmv::platform::capture
