// The DV Video Decoder (CLSID_DVVideoCodec): a DV camcorder's video frames
// (dvsd, standard definition) become YUY2 or RGB32 pictures.
#pragma once

#include "platform/dshow/captureif.h"
#include "platform/dshow/strmif.h"

namespace qmv::platform::capture {

HRESULT CreateDvVideoDecoder(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace qmv::platform::capture
