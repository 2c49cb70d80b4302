// The suite's private audio media types, exchanged between its decoders, the
// player's equalizer and the dedicated renderers, and the checks that turn a
// connection's format block into the one normalised WAVEFORMATEXTENSIBLE the
// renderers work with.
#pragma once

#include "platform/dshow/mmreg.h"
#include "platform/dshow/strmif.h"

// Integer PCM for the lossless renderer.
DEFINE_GUID(MEDIASUBTYPE_QuorLosslessPcm, 0x7AE54E62, 0xD533, 0x42F4, 0x9E, 0x01, 0x5B, 0xCA, 0xE8, 0xAC, 0x55, 0x48);
DEFINE_GUID(FORMAT_QuorLosslessPcm, 0xC12A63C1, 0xE206, 0x4D3F, 0x89, 0x22, 0x04, 0xAD, 0x9A, 0x6E, 0x93, 0x2D);
// Integer or 32-bit float PCM for the lossy renderer.
DEFINE_GUID(MEDIASUBTYPE_QuorLossyPcm, 0xDE49CF64, 0x76E7, 0x458C, 0xB4, 0xA5, 0x11, 0xAF, 0x8A, 0x12, 0x0C, 0x1E);
DEFINE_GUID(FORMAT_QuorLossyPcm, 0x99657D7F, 0xD5BD, 0x43A9, 0x96, 0x3A, 0x13, 0xC4, 0xD0, 0xBF, 0x56, 0x25);
// DSD carried in 24-bit PCM frames (two DSD bytes and a marker byte).
DEFINE_GUID(MEDIASUBTYPE_QuorDoP, 0xA249BD96, 0xDC98, 0x4F8C, 0xB6, 0xAB, 0x86, 0x9B, 0x14, 0x29, 0x19, 0xC3);
DEFINE_GUID(FORMAT_QuorDoP, 0xD019870A, 0x19EE, 0x45BD, 0xAD, 0x28, 0xC4, 0x52, 0x42, 0x91, 0xB2, 0xB0);
// DSD bytes, one per channel, channel-interleaved.
DEFINE_GUID(MEDIASUBTYPE_QuorNativeDsd, 0x8C5E8C37, 0x95F3, 0x457E, 0x92, 0xC4, 0xE3, 0x20, 0xCF, 0x12, 0x41, 0xB2);
DEFINE_GUID(FORMAT_QuorNativeDsd, 0x2AD10C6C, 0xDB9C, 0x4D95, 0x8C, 0xF3, 0xA7, 0x7A, 0x92, 0x16, 0xF0, 0x63);

namespace quor {

enum class Transport { Pcm = 0, DoP = 1, NativeDsd = 2 };

// The check a renderer build applies to a connection's type. On success
// `normalised` holds the 40-byte extensible form (cbSize 22) and
// `floatInput` whether the samples are 32-bit IEEE floats (lossy build only).
// Every refusal is VFW_E_TYPE_NOT_ACCEPTED, but for a null type at the PCM
// entry (E_POINTER).
HRESULT CheckRendererType(const AM_MEDIA_TYPE* type, bool lossy, WAVEFORMATEXTENSIBLE* normalised, bool* floatInput,
                          Transport* transport);

// The checks behind it.
HRESULT CheckDopType(const AM_MEDIA_TYPE* type, WAVEFORMATEXTENSIBLE* normalised);
HRESULT CheckNativeDsdType(const AM_MEDIA_TYPE* type, WAVEFORMATEXTENSIBLE* normalised);
HRESULT CheckPlainPcmType(const AM_MEDIA_TYPE* type, WAVEFORMATEXTENSIBLE* normalised);

}  // namespace quor
