// The DV Video Decoder (CLSID_DVVideoCodec): a DV camcorder's video frames
// (dvsd, standard definition) become YUY2 or RGB32 pictures.
#pragma once

#include "platform/dshow/strmif.h"

namespace qmv::platform::capture {

// {B1B77C00-C3E4-11CF-AF79-00AA00B67A42}
DEFINE_GUID(CLSID_DVVideoCodec, 0xB1B77C00, 0xC3E4, 0x11CF, 0xAF, 0x79, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42);

HRESULT CreateDvVideoDecoder(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace qmv::platform::capture
