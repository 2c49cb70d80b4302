// How the graph manager gets the player's own presenters: the factories
// that make a presenter of a class identifier (with their error and warning
// boxes), and the hooks a presenter puts on its renderer's input pin to
// learn the segment start and rate that subtitle times are mapped through.
#pragma once

#include <atomic>

// Before Direct3D's headers, which take its FOURCC macro as it is.
#include "platform/dshow/uuids.h"
#include "graph/FGFilterVideoRenderer.h"
#include "platform/dshow/strmif.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"

// The start and rate of the segment the hooked renderer pin last received
// (0 and 1.0 until then); written on the streaming thread, read by the
// presenters when they time subtitles.
extern std::atomic<REFERENCE_TIME> g_rtSegmentStart;
extern std::atomic<double> g_dSegmentRate;

// Set by the main window: it sets the subtitle clock itself (every playback
// mode but files), and subtitles come from a file (their times run at the
// segment's rate). Presenters only read them.
extern std::atomic<bool> g_frameSetsSubtitleTime;
extern std::atomic<bool> g_subtitleFromFile;
// Set by the main window while the media has no duration (live streams):
// an empty queue is then no starvation.
extern std::atomic<bool> g_mediaHasNoDuration;

namespace DSObjects {

// The presenter of CLSID_VMR9AllocatorPresenter; E_FAIL for any other
// class, E_POINTER without `ppAP`. A failure is shown in an error box on
// the video window with the collected text and the code's name; a
// presenter made with remarks is kept and they are shown as a warning.
HRESULT CreateAllocatorPresenter(const CLSID& clsid, HWND hWnd, bool bFullscreen, ISubPicAllocatorPresenter3** ppAP);
// The EVR custom presenter of CLSID_EVRAllocatorPresenter (E_FAIL for any
// other class), with the same boxes; a preview presenter has no subtitles.
HRESULT CreateEVRCustomPresenter(const CLSID& clsid, HWND hWnd, bool bFullscreen, ISubPicAllocatorPresenter3** ppAP,
                                 bool bIsPreview);

// The factory the graph manager's video renderer descriptor calls.
HRESULT CreateVideoPresenter(const CLSID& clsid, HWND videoWindow, bool fullscreen, bool preview,
                             IUnknown** presenter);

// Records NewSegment of `pin` (through the pin's interposition); false for a
// null pin, a pin that takes no interposers, or when a pin is hooked
// already. Installing resets the start to 0 and the rate to 1.0.
bool HookNewSegment(IPin* pin);
void UnhookNewSegment();
// Watches the samples delivered to `pin` and lets each through; false as
// above.
bool HookReceive(IPin* pin);
void UnhookReceive();

}  // namespace DSObjects
