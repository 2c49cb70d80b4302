// The DVD Navigator, CLSID_DVDNavigator: the source filter that plays a
// DVD-Video disc or folder through Debian's libdvdnav and libdvdread. It
// answers IDvdControl2 and IDvdInfo2, reports the disc's progress to the
// graph as EC_DVD_* events and has three output pins: "Video" (MPEG-2
// video), "AC3" (the sound stream chosen, AC-3, LPCM, DTS or MPEG audio) and
// "SubPicture" (DVD subpictures), each of major type
// MEDIATYPE_DVD_ENCRYPTED_PACK. Each sample carries the payload of one
// packet of its stream (the DVD private-stream headers removed) with its
// presentation time on one continuous timeline.
//
// Navigation runs on the filter's own thread while the filter is paused or
// running: menus wait in their still frames for a button, titles play
// through. A jump asked for by a command flushes the pins.
//
// The class is built in: RegisterSystemFilters (platform/dshow/filters)
// registers it with the COM runtime and the filter mapper.
#pragma once

#include <chrono>

#include "platform/dshow/strmif.h"

namespace qmv::platform::dshow {

// Makes a DVD Navigator, as its class factory does.
//
// A pressed menu button shows its pressed colours for a moment (a fifth of
// a second) before the navigator goes where the button leads. The moment is
// measured on the steady clock, or on the clock given here (null: the
// steady clock again), so that a test decides when it is over.
using DvdNavigatorClock = std::chrono::steady_clock::time_point (*)();
void SetDvdNavigatorClock(DvdNavigatorClock clock);

HRESULT CreateDVDNavigator(IUnknown* pUnkOuter, REFIID riid, void** ppv);

// Makes an empty saved place (IDvdState, IPersistMemory) to be loaded from
// the bytes IPersistMemory::Save wrote, and then given to SetState.
HRESULT CreateDVDState(IUnknown* pUnkOuter, REFIID riid, void** ppv);

// Makes state objects creatable by the class id their IPersist gives.
void RegisterDVDStateClass();
// That class id: what a saved place's IPersist::GetClassID gives, and the
// only class a player should create from saved bytes as a place.
// {231FB048-34A2-4451-ABCD-AE7353DED390}
DEFINE_GUID(CLSID_QmvDvdState, 0x231FB048, 0x34A2, 0x4451, 0xAB, 0xCD, 0xAE, 0x73, 0x53, 0xDE, 0xD3, 0x90);

}  // namespace qmv::platform::dshow
