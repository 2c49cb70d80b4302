// The mapping between libav streams and DirectShow media types, both ways:
// the splitter describes each stream with the types below, and the decoders
// recover the codec and its private data from whatever type they are given
// (ours, or another splitter's).
//
//   video   H.264 with avcC: MEDIASUBTYPE_AVC1 in MPEG2VIDEOINFO (parameter
//           sets with 2-byte lengths, dwFlags = NAL length size); H.264
//           Annex B: MEDIASUBTYPE_H264 in MPEG2VIDEOINFO; HEVC: "HVC1" in
//           MPEG2VIDEOINFO (hvcC as the sequence header); MPEG-2: in
//           MPEG2VIDEOINFO; MPEG-1: MPEG1Payload in MPEG1VIDEOINFO; others:
//           their AVI FOURCC in VIDEOINFOHEADER2 with the private data after it
//   audio   WAVEFORMATEX (WAVEFORMATEXTENSIBLE for PCM beyond stereo or 16
//           bits) with the private data after it; subtypes by format tag or
//           the system's GUIDs (DD+, TrueHD, framed FLAC, Vorbis, ...)
//   text    MEDIATYPE_Subtitle with SUBTITLEINFO (language, name, header)
//   other   MEDIASUBTYPE_LAV_CODEC with LAVCodecTagFormat
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dshow/baseclasses/mtype.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace qmv::lav {

// A FOURCC as DirectShow stores it, and its subtype GUID.
constexpr DWORD Fourcc(const char (&s)[5]) {
  return static_cast<DWORD>(static_cast<std::uint8_t>(s[0])) |
         static_cast<DWORD>(static_cast<std::uint8_t>(s[1])) << 8 |
         static_cast<DWORD>(static_cast<std::uint8_t>(s[2])) << 16 |
         static_cast<DWORD>(static_cast<std::uint8_t>(s[3])) << 24;
}
GUID FourccSubtype(DWORD fourcc);

// How the splitter names a stream in IAMStreamSelect and subtitle headers.
struct StreamLabels {
  std::string language;  // ISO 639-2, may be empty
  std::wstring title;
};

// The media types of a stream, preferred first; empty when the stream
// cannot be described (it then gets no pin).
std::vector<CMediaType> MediaTypesForStream(const AVCodecParameters* par, AVRational frameRate,
                                            const StreamLabels& labels);

// Fills codec parameters (codec, private data, rate, channels, size) from a
// media type. False when the type names no codec libavcodec knows.
bool CodecParametersFromMediaType(const AM_MEDIA_TYPE& mt, AVCodecParameters* par);

// The WAVEFORMATEXTENSIBLE speaker mask of a channel layout (the first 18
// libav channels are the Windows speaker bits); 0 when it has none.
DWORD ChannelMaskOf(const AVChannelLayout& layout);

// The codec private data of an MPEG2VIDEOINFO carrying AVC1, rebuilt as avcC.
std::vector<std::uint8_t> AvcCFromSequenceHeader(const std::uint8_t* seq, std::size_t size, DWORD nalSize,
                                                 DWORD profile, DWORD level);

// A narrow text as 256 UTF-16 units, NUL-terminated (for SUBTITLEINFO).
void CopyUtf16(const std::wstring& text, WORD* out, std::size_t units);

}  // namespace qmv::lav
