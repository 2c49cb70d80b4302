// The Enhanced Video Renderer's contracts (evr.dll): its services, the
// presenter and mixer seams, the display control, and the video samples
// that wrap Direct3D surfaces.
#pragma once

#include "platform/mf/mfidl.h"
#include "platform/mf/mftransform.h"

// Declares the COM contracts by which an application, a mixer and a presenter work together inside
// the renderer; there are no implementations here. The presenter interface extends the clock sink,
// so one object receives both the clock's state changes and the renderer's messages. A mixer and a
// presenter are joined through the renderer interface, while window, position and stream layout
// are set through separate control interfaces. The bitmap header is used here only through a
// pointer, so a forward declaration is enough.
struct tagBITMAPINFOHEADER;
typedef struct tagBITMAPINFOHEADER BITMAPINFOHEADER;

// Services of the renderer and its parts, asked for with IMFGetService.
DEFINE_GUID(MR_VIDEO_RENDER_SERVICE, 0x1092A86C, 0xAB1A, 0x459A, 0xA3, 0x36, 0x83, 0x1F, 0xBC, 0x4D, 0x11, 0xFF);
// Service identifiers are compared by value, so each must match the system's definition exactly; a
// changed digit would make the lookup fail at run time, not at compile time.
DEFINE_GUID(MR_VIDEO_MIXER_SERVICE, 0x073CD2FC, 0x6CF4, 0x40B7, 0x88, 0x59, 0xE8, 0x95, 0x52, 0xC8, 0x41, 0xF8);
DEFINE_GUID(MR_VIDEO_ACCELERATION_SERVICE, 0xEFEF5175, 0x5C7D, 0x4CE2, 0xBB, 0xBD, 0x34, 0xFF, 0x8B, 0xCA, 0x65, 0x54);
DEFINE_GUID(MR_BUFFER_SERVICE, 0xA562248C, 0x9AC6, 0x4FFC, 0x9F, 0xBA, 0x3A, 0xF8, 0xF8, 0xAD, 0x1A, 0x4D);

typedef struct MFVideoNormalizedRect {
  float left;
  float top;
  float right;
  float bottom;
} MFVideoNormalizedRect;

// The modes are separate bits that can be combined; the mask is their union, 0x1 | 0x2 | 0x4 =
// 0x7.
typedef enum MFVideoAspectRatioMode {
  MFVideoARMode_None = 0,
  MFVideoARMode_PreservePicture = 0x1,
  MFVideoARMode_PreservePixel = 0x2,
  MFVideoARMode_NonLinearStretch = 0x4,
  MFVideoARMode_Mask = 0x7
} MFVideoAspectRatioMode;

// Nine single-bit flags, and the mask is exactly their union, 0x1FF. A new flag would have to
// widen the mask as well.
typedef enum MFVideoRenderPrefs {
  MFVideoRenderPrefs_DoNotRenderBorder = 0x1,
  MFVideoRenderPrefs_DoNotClipToDevice = 0x2,
  MFVideoRenderPrefs_AllowOutputThrottling = 0x4,
  MFVideoRenderPrefs_ForceOutputThrottling = 0x8,
  MFVideoRenderPrefs_ForceBatching = 0x10,
  MFVideoRenderPrefs_AllowBatching = 0x20,
  MFVideoRenderPrefs_ForceScaling = 0x40,
  MFVideoRenderPrefs_AllowScaling = 0x80,
  MFVideoRenderPrefs_DoNotRepaintOnStop = 0x100,
  MFVideoRenderPrefs_Mask = 0x1FF
} MFVideoRenderPrefs;

// These are consecutive numbers, not bits: 0x3 is BEGINSTREAMING, not a mix of 0x1 and 0x2.
// Compare them with equality or a switch, never with a bit test.
typedef enum MFVP_MESSAGE_TYPE {
  MFVP_MESSAGE_FLUSH = 0,
  MFVP_MESSAGE_INVALIDATEMEDIATYPE = 0x1,
  MFVP_MESSAGE_PROCESSINPUTNOTIFY = 0x2,
  MFVP_MESSAGE_BEGINSTREAMING = 0x3,
  MFVP_MESSAGE_ENDSTREAMING = 0x4,
  MFVP_MESSAGE_ENDOFSTREAM = 0x5,
  MFVP_MESSAGE_STEP = 0x6,
  MFVP_MESSAGE_CANCELSTEP = 0x7
} MFVP_MESSAGE_TYPE;

// The order of the methods fixes the vtable layout shared with the system's binaries, so methods
// can't be reordered or inserted, here or in the other interfaces.
DECLARE_INTERFACE_IID_(IMFVideoPresenter, IMFClockStateSink, "29AFF080-182A-4A5D-AF3B-448F3A6346CB") {
  // ulParam gets its meaning from the message; for MFVP_MESSAGE_STEP it is the number of frames to
  // step.
  STDMETHOD(ProcessMessage)(MFVP_MESSAGE_TYPE eMessage, ULONG_PTR ulParam) PURE;
  // The type comes back with a reference that the caller must release.
  STDMETHOD(GetCurrentMediaType)(IMFVideoMediaType * *ppMediaType) PURE;

 protected:
  // Protected and not virtual: deleting through an interface pointer won't compile, so lifetime
  // stays with Release, and no destructor slot is added to the vtable.
  ~IMFVideoPresenter() = default;
};

// Mixer and presenter each report the device interface they work with; the two must agree before
// they can exchange surfaces.
DECLARE_INTERFACE_IID_(IMFVideoDeviceID, IUnknown, "A38D9567-5A9C-4F3C-B293-8EB415B279BA") {
  STDMETHOD(GetDeviceID)(IID * pDeviceID) PURE;

 protected:
  ~IMFVideoDeviceID() = default;
};

DECLARE_INTERFACE_IID_(IMFVideoDisplayControl, IUnknown, "A490B1E4-AB84-4D31-A1B2-181E03B1077A") {
  STDMETHOD(GetNativeVideoSize)(SIZE * pszVideo, SIZE * pszARVideo) PURE;
  STDMETHOD(GetIdealVideoSize)(SIZE * pszMin, SIZE * pszMax) PURE;
  // The source is in fractions, the destination in pixels of the window's client area. `const
  // LPRECT` makes the pointer constant, not the RECT it points to, so the signature doesn't stop
  // an implementation from writing to it.
  STDMETHOD(SetVideoPosition)(const MFVideoNormalizedRect* pnrcSource, const LPRECT prcDest) PURE;
  STDMETHOD(GetVideoPosition)(MFVideoNormalizedRect * pnrcSource, LPRECT prcDest) PURE;
  STDMETHOD(SetAspectRatioMode)(DWORD dwAspectRatioMode) PURE;
  STDMETHOD(GetAspectRatioMode)(DWORD * pdwAspectRatioMode) PURE;
  STDMETHOD(SetVideoWindow)(HWND hwndVideo) PURE;
  STDMETHOD(GetVideoWindow)(HWND * phwndVideo) PURE;
  STDMETHOD(RepaintVideo)() PURE;
  // The caller sets biSize in the header first. The image memory is allocated by the callee and
  // must be freed with CoTaskMemFree.
  STDMETHOD(GetCurrentImage)(BITMAPINFOHEADER * pBih, BYTE * *pDib, DWORD * pcbDib, LONGLONG * pTimeStamp) PURE;
  STDMETHOD(SetBorderColor)(COLORREF Clr) PURE;
  STDMETHOD(GetBorderColor)(COLORREF * pClr) PURE;
  STDMETHOD(SetRenderingPrefs)(DWORD dwRenderFlags) PURE;
  STDMETHOD(GetRenderingPrefs)(DWORD * pdwRenderFlags) PURE;
  STDMETHOD(SetFullscreen)(BOOL fFullscreen) PURE;
  STDMETHOD(GetFullscreen)(BOOL * pfFullscreen) PURE;

 protected:
  ~IMFVideoDisplayControl() = default;
};

DECLARE_INTERFACE_IID_(IMFVideoRenderer, IUnknown, "DFDFD197-A9CA-43D8-B341-6AF3503792CD") {
  // A null argument selects the renderer's default mixer or presenter.
  STDMETHOD(InitializeRenderer)(IMFTransform * pVideoMixer, IMFVideoPresenter * pVideoPresenter) PURE;

 protected:
  ~IMFVideoRenderer() = default;
};

DECLARE_INTERFACE_IID_(IEVRFilterConfig, IUnknown, "83E91E85-82C1-4EA7-801D-85DC50B75086") {
  STDMETHOD(SetNumberOfStreams)(DWORD dwMaxStreams) PURE;
  STDMETHOD(GetNumberOfStreams)(DWORD * pdwMaxStreams) PURE;

 protected:
  ~IEVRFilterConfig() = default;
};

DECLARE_INTERFACE_IID_(IMFVideoMixerControl, IUnknown, "A5C6C53F-C202-4AA5-9695-175BA8C508A5") {
  STDMETHOD(SetStreamZOrder)(DWORD dwStreamID, DWORD dwZ) PURE;
  STDMETHOD(GetStreamZOrder)(DWORD dwStreamID, DWORD * pdwZ) PURE;
  STDMETHOD(SetStreamOutputRect)(DWORD dwStreamID, const MFVideoNormalizedRect* pnrcOutput) PURE;
  // The rectangle is in fractions of the output picture, so it stays valid when the window is
  // resized.
  STDMETHOD(GetStreamOutputRect)(DWORD dwStreamID, MFVideoNormalizedRect * pnrcOutput) PURE;

 protected:
  ~IMFVideoMixerControl() = default;
};

// The time a presenter wants a sample mixed for; the mixer reads it from the
// samples it is handed.
DECLARE_INTERFACE_IID_(IMFDesiredSample, IUnknown, "56C294D0-753E-4260-8D61-A3D8820B1D54") {
  STDMETHOD(GetDesiredSampleTimeAndDuration)(LONGLONG * phnsSampleTime, LONGLONG * phnsSampleDuration) PURE;
  // Returns void, as Clear does, so a caller gets no failure to check. Both values are in 100-ns
  // units: 400000 is a duration of 40 ms.
  STDMETHOD_(void, SetDesiredSampleTimeAndDuration)(LONGLONG hnsSampleTime, LONGLONG hnsSampleDuration) PURE;
  STDMETHOD_(void, Clear)() PURE;

 protected:
  ~IMFDesiredSample() = default;
};

extern "C" {
// A video sample around a Direct3D 9 surface (or none): it offers
// IMFTrackedSample and IMFDesiredSample, and its one buffer gives the surface
// through MR_BUFFER_SERVICE.
HRESULT WINAPI MFCreateVideoSampleFromSurface(IUnknown* pUnkSurface, IMFSample** ppSample);
// A buffer around a Direct3D 9 surface (riid IID_IDirect3DSurface9).
HRESULT WINAPI MFCreateDXSurfaceBuffer(REFIID riid, IUnknown* punkSurface, BOOL fBottomUpWhenLinear,
                                       IMFMediaBuffer** ppBuffer);
}
