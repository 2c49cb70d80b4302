// The audio compressors of the audio compressor category
// (CLSID_AudioCompressorCategory), under the names Windows' audio codecs
// have there: "MPEG Layer-3", "IMA ADPCM", "Microsoft ADPCM", "CCITT A-Law",
// "CCITT u-Law" and "GSM 6.10". Each takes 16-bit PCM and codes it with libavcodec into the
// format chosen on its output pin's IAMStreamConfig, at the input's rate and
// channels.
#pragma once

#include <vector>

#include "platform/dshow/mmreg.h"
#include "platform/dshow/strmif.h"

namespace qmv::platform::capture {

// {6C1B9A52-4E7D-4F0B-9A63-2E8D51C0A720} .. A725
DEFINE_GUID(CLSID_QmvMp3Compressor, 0x6C1B9A52, 0x4E7D, 0x4F0B, 0x9A, 0x63, 0x2E, 0x8D, 0x51, 0xC0, 0xA7, 0x20);
DEFINE_GUID(CLSID_QmvImaAdpcmCompressor, 0x6C1B9A52, 0x4E7D, 0x4F0B, 0x9A, 0x63, 0x2E, 0x8D, 0x51, 0xC0, 0xA7, 0x21);
DEFINE_GUID(CLSID_QmvALawCompressor, 0x6C1B9A52, 0x4E7D, 0x4F0B, 0x9A, 0x63, 0x2E, 0x8D, 0x51, 0xC0, 0xA7, 0x22);
DEFINE_GUID(CLSID_QmvMuLawCompressor, 0x6C1B9A52, 0x4E7D, 0x4F0B, 0x9A, 0x63, 0x2E, 0x8D, 0x51, 0xC0, 0xA7, 0x23);
DEFINE_GUID(CLSID_QmvGsmCompressor, 0x6C1B9A52, 0x4E7D, 0x4F0B, 0x9A, 0x63, 0x2E, 0x8D, 0x51, 0xC0, 0xA7, 0x24);
DEFINE_GUID(CLSID_QmvMsAdpcmCompressor, 0x6C1B9A52, 0x4E7D, 0x4F0B, 0x9A, 0x63, 0x2E, 0x8D, 0x51, 0xC0, 0xA7, 0x25);

// The compressor of class `clsid` (one of the above).
HRESULT CreateAudioCompressor(REFCLSID clsid, IBaseFilter** filter);

// Makes the compressors creatable by class.
void RegisterAudioCompressorClasses();
// Writes their entries in the category (as setup does on Windows).
void RegisterAudioCompressorEntries();

// The format blocks (WAVEFORMATEX and the codec's extra bytes) the
// compressor of `clsid` offers; with `rate` and `channels` not 0 only those
// for that input.
std::vector<std::vector<BYTE>> AudioCompressorFormats(REFCLSID clsid, DWORD rate = 0, WORD channels = 0);

}  // namespace qmv::platform::capture
