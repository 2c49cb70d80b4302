// Data that travels with one media sample from the filter that fills it to
// the filter that receives it, beside the sample's times and flags: what a
// demuxer learns of one packet that its decoder needs and IMediaSample has no
// field for. The samples of the base classes' allocators carry it; it is
// cleared when a sample goes back to its allocator, so a receiver sees only
// what the sender set on this sample.
//
// This is the platform's own interface (Windows has no counterpart): a sender
// that finds it missing on a sample simply sends the sample without it, and a
// receiver that finds nothing behaves as before.
#pragma once

#include "platform/com/unknwn.h"

DECLARE_INTERFACE_IID_(IMediaSampleSideData, IUnknown, "5A677942-E6EC-4D02-9F48-5288DADDAA46") {
  // Sets (replaces) the data of one kind; a size of 0 removes it. E_INVALIDARG
  // for a size over 4096 bytes, E_POINTER for a null pointer with a size.
  STDMETHOD(SetSideData)(REFGUID kind, const BYTE* data, DWORD size) PURE;
  // The data of one kind, valid while the sample is held and unchanged;
  // S_FALSE (and a null pointer, size 0) when the sample has none of it.
  STDMETHOD(GetSideData)(REFGUID kind, const BYTE** data, DWORD* size) PURE;
};

// The sound samples to drop from the decoded packet: a little-endian 32-bit
// count at the start (the codec's priming or pre-skip) and one at the end (its
// padding), as libavformat hands them in a packet's skip-samples side data.
// Without them a gapless album plays the encoder's silence between tracks.
DEFINE_GUID(SIDEDATA_SkipSamples, 0x6D11BE81, 0x8245, 0x4C1F, 0x84, 0x69, 0x5E, 0x81, 0x08, 0x8B, 0x06, 0x57);
