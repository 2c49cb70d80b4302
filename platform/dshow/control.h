// The automation interfaces of a filter graph and its renderers:
// IMediaControl, IMediaEvent(Ex), IMediaPosition, IBasicAudio, IBasicVideo(2)
// and IVideoWindow. Parameters documented as `long` are LONG (32 bits).
#pragma once

#include "platform/com/oaidl.h"
#include "platform/com/dispatch.h"
#include "platform/dshow/strmif.h"

using OAEVENT = LONG_PTR;
using OAHWND = LONG_PTR;
using OAFilterState = LONG;

// Automation booleans of IVideoWindow and friends.
#define OATRUE (-1)
// Test against this value rather than against TRUE: OATRUE is -1, so a comparison with 1 fails for
// a true result.
#define OAFALSE (0)
using REFTIME = double;

// Given to SetNotifyFlags to turn event notification off; 0 turns it on again.
#define AM_MEDIAEVENT_NONOTIFY 0x01

// The order of the methods here and below fixes the vtable, after the IDispatch slots, so none may
// be moved or inserted.
DECLARE_INTERFACE_IID_(IMediaControl, IDispatch, "56A868B1-0AD4-11CE-B03A-0020AF0BA770") {
  // The change of state may still be under way on return: S_FALSE reports that, and GetState can
  // wait for its end.
  STDMETHOD(Run)() PURE;
  STDMETHOD(Pause)() PURE;
  STDMETHOD(Stop)() PURE;
  // An unfinished transition and a live source that cannot cue while paused are reported as
  // success codes other than S_OK, so SUCCEEDED alone does not prove the state was reached.
  STDMETHOD(GetState)(LONG msTimeout, OAFilterState * pfs) PURE;
  STDMETHOD(RenderFile)(BSTR strFilename) PURE;
  STDMETHOD(AddSourceFilter)(BSTR strFilename, IDispatch * *ppUnk) PURE;
  STDMETHOD(get_FilterCollection)(IDispatch * *ppUnk) PURE;
  STDMETHOD(get_RegFilterCollection)(IDispatch * *ppUnk) PURE;
  // Pauses first so that data reaches the renderers, then stops; after a seek in the stopped state
  // this updates the displayed frame.
  STDMETHOD(StopWhenReady)() PURE;

 protected:
  ~IMediaControl() = default;
};

DECLARE_INTERFACE_IID_(IMediaEvent, IDispatch, "56A868B6-0AD4-11CE-B03A-0020AF0BA770") {
  // The handle belongs to the graph: wait on it, but do not close it.
  STDMETHOD(GetEventHandle)(OAEVENT * hEvent) PURE;
  // A timeout of 0 polls the queue. Each event fetched successfully needs a FreeEventParams call
  // with the same three values, since a parameter may hold a string or a reference.
  STDMETHOD(GetEvent)(LONG * lEventCode, LONG_PTR * lParam1, LONG_PTR * lParam2, LONG msTimeout) PURE;
  // Returns E_ABORT when the time runs out and playback has not finished; an infinite wait on a
  // paused or stopped graph is refused, as it would not end.
  STDMETHOD(WaitForCompletion)(LONG msTimeout, LONG * pEvCode) PURE;
  // The graph then passes the event to the application instead of handling it itself, until
  // RestoreDefaultHandling.
  STDMETHOD(CancelDefaultHandling)(LONG lEvCode) PURE;
  STDMETHOD(RestoreDefaultHandling)(LONG lEvCode) PURE;
  STDMETHOD(FreeEventParams)(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) PURE;

 protected:
  ~IMediaEvent() = default;
};

DECLARE_INTERFACE_IID_(IMediaEventEx, IMediaEvent, "56A868C0-0AD4-11CE-B03A-0020AF0BA770") {
  // The message only says that events are queued, so its handler calls GetEvent until it fails.
  // lInstanceData arrives as lParam. A null window ends the messages, which is needed before that
  // window is destroyed.
  STDMETHOD(SetNotifyWindow)(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) PURE;
  STDMETHOD(SetNotifyFlags)(LONG lNoNotifyFlags) PURE;
  STDMETHOD(GetNotifyFlags)(LONG * lplNoNotifyFlags) PURE;

 protected:
  ~IMediaEventEx() = default;
};

// Times are seconds in a double, unlike the 100-nanosecond integers of REFERENCE_TIME: 1.5 here
// equals 15,000,000 there.
DECLARE_INTERFACE_IID_(IMediaPosition, IDispatch, "56A868B2-0AD4-11CE-B03A-0020AF0BA770") {
  STDMETHOD(get_Duration)(REFTIME * plength) PURE;
  STDMETHOD(put_CurrentPosition)(REFTIME llTime) PURE;
  STDMETHOD(get_CurrentPosition)(REFTIME * pllTime) PURE;
  STDMETHOD(get_StopTime)(REFTIME * pllTime) PURE;
  STDMETHOD(put_StopTime)(REFTIME llTime) PURE;
  STDMETHOD(get_PrerollTime)(REFTIME * pllTime) PURE;
  STDMETHOD(put_PrerollTime)(REFTIME llTime) PURE;
  // A multiplier of normal speed: 1.0 is normal, 0.5 half. Not every filter accepts every rate, so
  // check the result.
  STDMETHOD(put_Rate)(double dRate) PURE;
  STDMETHOD(get_Rate)(double* pdRate) PURE;
  STDMETHOD(CanSeekForward)(LONG * pCanSeekForward) PURE;
  STDMETHOD(CanSeekBackward)(LONG * pCanSeekBackward) PURE;

 protected:
  ~IMediaPosition() = default;
};

DECLARE_INTERFACE_IID_(IBasicAudio, IDispatch, "56A868B3-0AD4-11CE-B03A-0020AF0BA770") {
  // In hundredths of a decibel, from -10000 (silence) to 0 (full volume): -600 is 6 dB down. The
  // scale is logarithmic, so a linear slider needs conversion.
  STDMETHOD(put_Volume)(LONG lVolume) PURE;
  STDMETHOD(get_Volume)(LONG * plVolume) PURE;
  // From -10000 to 10000 in the same unit, with 0 as centre; a negative value attenuates the right
  // channel, a positive one the left.
  STDMETHOD(put_Balance)(LONG lBalance) PURE;
  STDMETHOD(get_Balance)(LONG * plBalance) PURE;

 protected:
  ~IBasicAudio() = default;
};

DECLARE_INTERFACE_IID_(IVideoWindow, IDispatch, "56A868B4-0AD4-11CE-B03A-0020AF0BA770") {
  STDMETHOD(put_Caption)(BSTR strCaption) PURE;
  STDMETHOD(get_Caption)(BSTR * strCaption) PURE;
  STDMETHOD(put_WindowStyle)(LONG WindowStyle) PURE;
  STDMETHOD(get_WindowStyle)(LONG * WindowStyle) PURE;
  STDMETHOD(put_WindowStyleEx)(LONG WindowStyleEx) PURE;
  STDMETHOD(get_WindowStyleEx)(LONG * WindowStyleEx) PURE;
  // When on, the window shows itself as the graph pauses or runs; turn it off before that to keep
  // the window hidden.
  STDMETHOD(put_AutoShow)(LONG AutoShow) PURE;
  STDMETHOD(get_AutoShow)(LONG * AutoShow) PURE;
  STDMETHOD(put_WindowState)(LONG WindowState) PURE;
  STDMETHOD(get_WindowState)(LONG * WindowState) PURE;
  STDMETHOD(put_BackgroundPalette)(LONG BackgroundPalette) PURE;
  STDMETHOD(get_BackgroundPalette)(LONG * pBackgroundPalette) PURE;
  STDMETHOD(put_Visible)(LONG Visible) PURE;
  STDMETHOD(get_Visible)(LONG * pVisible) PURE;
  STDMETHOD(put_Left)(LONG Left) PURE;
  STDMETHOD(get_Left)(LONG * pLeft) PURE;
  STDMETHOD(put_Width)(LONG Width) PURE;
  STDMETHOD(get_Width)(LONG * pWidth) PURE;
  STDMETHOD(put_Top)(LONG Top) PURE;
  STDMETHOD(get_Top)(LONG * pTop) PURE;
  STDMETHOD(put_Height)(LONG Height) PURE;
  STDMETHOD(get_Height)(LONG * pHeight) PURE;
  // The window also needs the WS_CHILD style to sit inside its owner. Reset the owner to null
  // before the owner or the graph goes away, or messages still go to the former parent.
  STDMETHOD(put_Owner)(OAHWND Owner) PURE;
  STDMETHOD(get_Owner)(OAHWND * Owner) PURE;
  // Sends the video window's mouse and keyboard messages to another window, for an application
  // that wants clicks on the picture.
  STDMETHOD(put_MessageDrain)(OAHWND Drain) PURE;
  STDMETHOD(get_MessageDrain)(OAHWND * Drain) PURE;
  STDMETHOD(get_BorderColor)(LONG * Color) PURE;
  STDMETHOD(put_BorderColor)(LONG Color) PURE;
  STDMETHOD(get_FullScreenMode)(LONG * FullScreenMode) PURE;
  STDMETHOD(put_FullScreenMode)(LONG FullScreenMode) PURE;
  STDMETHOD(SetWindowForeground)(LONG Focus) PURE;
  // A parent forwards messages such as palette and display changes here, because a child window
  // does not receive them itself.
  STDMETHOD(NotifyOwnerMessage)(OAHWND hwnd, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) PURE;
  // Coordinates are relative to the owner's client area once an owner is set, and to the screen
  // otherwise.
  STDMETHOD(SetWindowPosition)(LONG Left, LONG Top, LONG Width, LONG Height) PURE;
  STDMETHOD(GetWindowPosition)(LONG * pLeft, LONG * pTop, LONG * pWidth, LONG * pHeight) PURE;
  STDMETHOD(GetMinIdealImageSize)(LONG * pWidth, LONG * pHeight) PURE;
  STDMETHOD(GetMaxIdealImageSize)(LONG * pWidth, LONG * pHeight) PURE;
  STDMETHOD(GetRestorePosition)(LONG * pLeft, LONG * pTop, LONG * pWidth, LONG * pHeight) PURE;
  STDMETHOD(HideCursor)(LONG HideCursor) PURE;
  STDMETHOD(IsCursorHidden)(LONG * CursorHidden) PURE;

 protected:
  ~IVideoWindow() = default;
};

DECLARE_INTERFACE_IID_(IBasicVideo, IDispatch, "56A868B5-0AD4-11CE-B03A-0020AF0BA770") {
  STDMETHOD(get_AvgTimePerFrame)(REFTIME * pAvgTimePerFrame) PURE;
  STDMETHOD(get_BitRate)(LONG * pBitRate) PURE;
  STDMETHOD(get_BitErrorRate)(LONG * pBitErrorRate) PURE;
  STDMETHOD(get_VideoWidth)(LONG * pVideoWidth) PURE;
  STDMETHOD(get_VideoHeight)(LONG * pVideoHeight) PURE;
  // Source values are in pixels of the native video; the destination values further down are in
  // the window's client area. Scaling follows from the ratio of the two rectangles.
  STDMETHOD(put_SourceLeft)(LONG SourceLeft) PURE;
  STDMETHOD(get_SourceLeft)(LONG * pSourceLeft) PURE;
  STDMETHOD(put_SourceWidth)(LONG SourceWidth) PURE;
  STDMETHOD(get_SourceWidth)(LONG * pSourceWidth) PURE;
  STDMETHOD(put_SourceTop)(LONG SourceTop) PURE;
  STDMETHOD(get_SourceTop)(LONG * pSourceTop) PURE;
  STDMETHOD(put_SourceHeight)(LONG SourceHeight) PURE;
  STDMETHOD(get_SourceHeight)(LONG * pSourceHeight) PURE;
  STDMETHOD(put_DestinationLeft)(LONG DestinationLeft) PURE;
  STDMETHOD(get_DestinationLeft)(LONG * pDestinationLeft) PURE;
  STDMETHOD(put_DestinationWidth)(LONG DestinationWidth) PURE;
  STDMETHOD(get_DestinationWidth)(LONG * pDestinationWidth) PURE;
  STDMETHOD(put_DestinationTop)(LONG DestinationTop) PURE;
  STDMETHOD(get_DestinationTop)(LONG * pDestinationTop) PURE;
  STDMETHOD(put_DestinationHeight)(LONG DestinationHeight) PURE;
  STDMETHOD(get_DestinationHeight)(LONG * pDestinationHeight) PURE;
  // Sets all four values in one call, which avoids passing through a partly changed rectangle.
  STDMETHOD(SetSourcePosition)(LONG Left, LONG Top, LONG Width, LONG Height) PURE;
  STDMETHOD(GetSourcePosition)(LONG * pLeft, LONG * pTop, LONG * pWidth, LONG * pHeight) PURE;
  STDMETHOD(SetDefaultSourcePosition)() PURE;
  STDMETHOD(SetDestinationPosition)(LONG Left, LONG Top, LONG Width, LONG Height) PURE;
  STDMETHOD(GetDestinationPosition)(LONG * pLeft, LONG * pTop, LONG * pWidth, LONG * pHeight) PURE;
  STDMETHOD(SetDefaultDestinationPosition)() PURE;
  STDMETHOD(GetVideoSize)(LONG * pWidth, LONG * pHeight) PURE;
  STDMETHOD(GetVideoPaletteEntries)(LONG StartIndex, LONG Entries, LONG * pRetrieved, LONG * pPalette) PURE;
  // With a null pDIBImage only the size is returned; a second call with that many bytes fills in a
  // bitmap header followed by the pixels.
  STDMETHOD(GetCurrentImage)(LONG * pBufferSize, LONG * pDIBImage) PURE;
  // The answer is the return code, S_OK for yes and S_FALSE for no, so SUCCEEDED cannot tell them
  // apart.
  STDMETHOD(IsUsingDefaultSource)() PURE;
  STDMETHOD(IsUsingDefaultDestination)() PURE;

 protected:
  ~IBasicVideo() = default;
};

DECLARE_INTERFACE_IID_(IBasicVideo2, IBasicVideo, "329BB360-F6EA-11D1-9038-00A0C9697298") {
  // Gives the shape to display, which can differ from the pixel counts: 720 by 576 video may ask
  // for 16 by 9.
  STDMETHOD(GetPreferredAspectRatio)(LONG * plAspectX, LONG * plAspectY) PURE;

 protected:
  ~IBasicVideo2() = default;
};

// Each interface declared above has its own line, derived ones included, since IMediaEventEx and
// IBasicVideo2 have IIDs of their own.
QMV_DSHOW_IID(IMediaControl);
QMV_DSHOW_IID(IMediaEvent);
QMV_DSHOW_IID(IMediaEventEx);
QMV_DSHOW_IID(IMediaPosition);
QMV_DSHOW_IID(IBasicAudio);
QMV_DSHOW_IID(IVideoWindow);
QMV_DSHOW_IID(IBasicVideo);
QMV_DSHOW_IID(IBasicVideo2);
