// The track descriptions a source filter can offer beside its pins: a count,
// a structure per track and the texts of a track (codec, name, links). The
// structures are the filter's own; callers that do not know them ask only
// for the texts.
#pragma once

#include "platform/com/oleauto.h"
#include "platform/com/unknwn.h"

DECLARE_INTERFACE_IID_(ITrackInfo, IUnknown, "03E98D51-DDE7-43AA-B70C-42EF84A3A23D") {
  STDMETHOD_(UINT, GetTrackCount)() PURE;
  STDMETHOD_(BOOL, GetTrackInfo)(UINT aTrackIdx, void* pStructureToFill) PURE;
  STDMETHOD_(BOOL, GetTrackExtendedInfo)(UINT aTrackIdx, void* pStructureToFill) PURE;
  STDMETHOD_(BSTR, GetTrackCodecID)(UINT aTrackIdx) PURE;
  // The track's name; the caller frees it.
  STDMETHOD_(BSTR, GetTrackName)(UINT aTrackIdx) PURE;
  STDMETHOD_(BSTR, GetTrackCodecName)(UINT aTrackIdx) PURE;
  STDMETHOD_(BSTR, GetTrackCodecInfoURL)(UINT aTrackIdx) PURE;
  STDMETHOD_(BSTR, GetTrackCodecDownloadURL)(UINT aTrackIdx) PURE;

 protected:
  ~ITrackInfo() = default;
};
