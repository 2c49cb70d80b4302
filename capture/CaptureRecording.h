// What a recording is written with: the multiplexer of the chosen container
// (0 AVI through the system's AVI Mux, 1 Ogg Media through the outside
// multiplexer's class, 2 Matroska and 3 DirectShow Media through the player's
// own muxers), the sink that takes the file's name, and the free-space check
// that ends a recording before the disk is full.
#pragma once

#include "platform/com/atlbase.h"
#include "platform/dshow/strmif.h"
#include "platform/text/atlstr.h"

// {8CAE96B7-85B1-4605-B23C-17FF5262B296}: the Ogg multiplexer, an outside filter.
DEFINE_GUID(CLSID_OggMux, 0x8CAE96B7, 0x85B1, 0x4605, 0xB2, 0x3C, 0x17, 0xFF, 0x52, 0x62, 0xB2, 0x96);

// The multiplexer for a container index; a COM creation that fails gives its
// failure and no multiplexer; E_INVALIDARG outside 0..3.
HRESULT CreateCaptureMultiplexer(int fileFormat, ATL::CComPtr<IBaseFilter>& mux);

// The separate audio file's writer: the player's WAV writer.
HRESULT CreateCaptureWavWriter(ATL::CComPtr<IBaseFilter>& mux);

// A buffer filter in front of a recorded stream's encoder, holding `buffers`
// samples, its queue thread at `priority` (0 normal, 1 above normal).
HRESULT CreateCaptureBufferFilter(int buffers, int priority, ATL::CComPtr<IBaseFilter>& buffer);

// The file sink of a multiplexer: the multiplexer itself when it offers
// IFileSinkFilter2, else a new File Writer. It is given `fileName` and told
// to overwrite; any failure is returned (the caller shows "Error
// initializing the output file.") and leaves no sink.
HRESULT OpenCaptureSink(IBaseFilter* mux, const CString& fileName, ATL::CComPtr<IBaseFilter>& sink);

// The free bytes below which a recording stops: 10 MiB.
inline constexpr ULONGLONG kCaptureMinimumFreeBytes = 10ULL * 1024 * 1024;

// True when the folder of `fileName` (up to and with its last '\' or '/') has
// less than `minimum` bytes free for the user; false when that cannot be told.
bool CaptureDiskNearlyFull(const CString& fileName, ULONGLONG minimum = kCaptureMinimumFreeBytes);
