// The network-show interfaces a splitter answers with a file's descriptive
// texts and its markers: IAMMediaContent and IAMExtendedSeeking.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/com/oaidl.h"
#include "platform/dshow/strmif.h"

// Capabilities answered by IAMExtendedSeeking::get_ExSeekCapabilities.
enum AMExtendedSeekingCapabilities {
  // The values are single bits, so one LONG can carry several: a splitter that can seek and has
  // markers answers 1 | 4 = 5. Test with &, not ==.
  AM_EXSEEK_CANSEEK = 1,
  AM_EXSEEK_CANSCAN = 2,
  AM_EXSEEK_MARKERSEEK = 4,
  AM_EXSEEK_SCANWITHOUTCLOCK = 8,
  AM_EXSEEK_NOSTANDARDREPAINT = 16,
  AM_EXSEEK_BUFFERING = 32,
  AM_EXSEEK_SENDS_VIDEOFRAMEREADY = 64,
};

// Deriving from IDispatch puts its slots ahead of these getters, and callers reach each getter by
// its position, so new methods or a new order would break them. Each string comes back as a BSTR
// that the caller frees with SysFreeString.
DECLARE_INTERFACE_IID_(IAMMediaContent, IDispatch, "FA2AA8F4-8B62-11D0-A520-000000000000") {
  STDMETHOD(get_AuthorName)(BSTR * pbstrAuthorName) PURE;
  STDMETHOD(get_Title)(BSTR * pbstrTitle) PURE;
  STDMETHOD(get_Rating)(BSTR * pbstrRating) PURE;
  STDMETHOD(get_Description)(BSTR * pbstrDescription) PURE;
  STDMETHOD(get_Copyright)(BSTR * pbstrCopyright) PURE;
  STDMETHOD(get_BaseURL)(BSTR * pbstrBaseURL) PURE;
  STDMETHOD(get_LogoURL)(BSTR * pbstrLogoURL) PURE;
  STDMETHOD(get_LogoIconURL)(BSTR * pbstrLogoURL) PURE;
  STDMETHOD(get_WatermarkURL)(BSTR * pbstrWatermarkURL) PURE;
  STDMETHOD(get_MoreInfoURL)(BSTR * pbstrMoreInfoURL) PURE;
  STDMETHOD(get_MoreInfoBannerImage)(BSTR * pbstrMoreInfoBannerImage) PURE;
  STDMETHOD(get_MoreInfoBannerURL)(BSTR * pbstrMoreInfoBannerURL) PURE;
  STDMETHOD(get_MoreInfoText)(BSTR * pbstrMoreInfoText) PURE;

 protected:
  ~IAMMediaContent() = default;
};

DECLARE_INTERFACE_IID_(IAMExtendedSeeking, IDispatch, "FA2AA8F9-8B62-11D0-A520-000000000000") {
  STDMETHOD(get_ExSeekCapabilities)(LONG * pExCapabilities) PURE;
  STDMETHOD(get_MarkerCount)(LONG * pMarkerCount) PURE;
  STDMETHOD(get_CurrentMarker)(LONG * pCurrentMarker) PURE;
  // The time is a double, not a REFERENCE_TIME, so it can't be passed on to a seek in 100-ns units
  // without conversion.
  STDMETHOD(GetMarkerTime)(LONG MarkerNum, double* pMarkerTime) PURE;
  STDMETHOD(GetMarkerName)(LONG MarkerNum, BSTR * pbstrMarkerName) PURE;
  STDMETHOD(put_PlaybackSpeed)(double Speed) PURE;
  STDMETHOD(get_PlaybackSpeed)(double* pSpeed) PURE;

 protected:
  ~IAMExtendedSeeking() = default;
};

// The key frames of a stream (IKeyFrameInfo, answered by splitters).
DECLARE_INTERFACE_IID_(IKeyFrameInfo, IUnknown, "01A5BBD3-FE71-487C-A2EC-2585918A8B83") {
  STDMETHOD(GetKeyFrameCount)(UINT & nKFs) PURE;
  // The array comes without a separate length, so nKFs has to carry its capacity in and the number
  // written out. Call GetKeyFrameCount first, size pKFs from it and pass that count here.
  STDMETHOD(GetKeyFrames)(const GUID* pFormat, REFERENCE_TIME* pKFs, UINT& nKFs) PURE;

 protected:
  ~IKeyFrameInfo() = default;
};
