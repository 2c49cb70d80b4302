// The MJPEG compressor of the video compressor category (CLSID_VideoCompressorCategory).
#pragma once

#include "platform/dshow/strmif.h"

namespace qmv::platform::capture {

// {6C1B9A52-4E7D-4F0B-9A63-2E8D51C0A703}
DEFINE_GUID(CLSID_QmvMjpegCompressor, 0x6C1B9A52, 0x4E7D, 0x4F0B, 0x9A, 0x63, 0x2E, 0x8D, 0x51, 0xC0, 0xA7, 0x03);

HRESULT CreateMjpegCompressor(IUnknown* outer, REFIID riid, void** ppv);
// Writes the compressor's entry in its category (as setup does on Windows).
void RegisterMjpegCompressorEntry();

}  // namespace qmv::platform::capture
