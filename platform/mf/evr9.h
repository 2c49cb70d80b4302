// The EVR's Direct3D 9 extras (evr9.h): the mixer bitmap that a presenter or
// the mixer blends over the video, and the mixer's video processor.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/dxva2/dxva2api.h"
#include "platform/mf/evr.h"

// MFVideoAlphaBitmapParams::dwFlags: which fields are valid.
typedef enum MFVideoAlphaBitmapFlags {
  MFVideoAlphaBitmap_EntireDDS = 0x1,
  MFVideoAlphaBitmap_SrcColorKey = 0x2,
  MFVideoAlphaBitmap_SrcRect = 0x4,
  MFVideoAlphaBitmap_DestRect = 0x8,
  MFVideoAlphaBitmap_FilterMode = 0x10,
  MFVideoAlphaBitmap_Alpha = 0x20,
  MFVideoAlphaBitmap_BitMask = 0x3F
} MFVideoAlphaBitmapFlags;

typedef struct MFVideoAlphaBitmapParams {
  DWORD dwFlags;
  COLORREF clrSrcKey;
  RECT rcSrc;
  MFVideoNormalizedRect nrcDest;
  FLOAT fAlpha;
  DWORD dwFilterMode;
} MFVideoAlphaBitmapParams;

typedef struct MFVideoAlphaBitmap {
  BOOL GetBitmapFromDC;  // TRUE: the bitmap selected into `hdc`; FALSE: the surface `pDDS`
  union {
    HDC hdc;
    IDirect3DSurface9* pDDS;
  } bitmap;
  MFVideoAlphaBitmapParams params;
} MFVideoAlphaBitmap;

DECLARE_INTERFACE_IID_(IMFVideoMixerBitmap, IUnknown, "814C7B20-0FDB-4EEC-AF8F-F957C8F69EDC") {
  STDMETHOD(SetAlphaBitmap)(const MFVideoAlphaBitmap* pBmpParms) PURE;
  STDMETHOD(ClearAlphaBitmap)() PURE;
  STDMETHOD(UpdateAlphaBitmapParameters)(const MFVideoAlphaBitmapParams* pBmpParms) PURE;
  STDMETHOD(GetAlphaBitmapParameters)(MFVideoAlphaBitmapParams * pBmpParms) PURE;

 protected:
  ~IMFVideoMixerBitmap() = default;
};

// The mixer's video processing: its deinterlacing mode, colour adjustment
// (ProcAmp) and the background colour around the picture.
DECLARE_INTERFACE_IID_(IMFVideoProcessor, IUnknown, "6AB0000C-FECE-4D1F-A2AC-A9573530656E") {
  STDMETHOD(GetAvailableVideoProcessorModes)(UINT * lpdwNumProcessingModes, GUID * *ppVideoProcessingModes) PURE;
  STDMETHOD(GetVideoProcessorCaps)(LPGUID lpVideoProcessorMode, DXVA2_VideoProcessorCaps * lpVideoProcessorCaps) PURE;
  STDMETHOD(GetVideoProcessorMode)(LPGUID lpMode) PURE;
  STDMETHOD(SetVideoProcessorMode)(LPGUID lpMode) PURE;
  STDMETHOD(GetProcAmpRange)(DWORD dwProperty, DXVA2_ValueRange * pPropRange) PURE;
  STDMETHOD(GetProcAmpValues)(DWORD dwFlags, DXVA2_ProcAmpValues * Values) PURE;
  STDMETHOD(SetProcAmpValues)(DWORD dwFlags, DXVA2_ProcAmpValues * pValues) PURE;
  STDMETHOD(GetFilteringRange)(DWORD dwProperty, DXVA2_ValueRange * pPropRange) PURE;
  STDMETHOD(GetFilteringValue)(DWORD dwProperty, DXVA2_Fixed32 * pValue) PURE;
  STDMETHOD(SetFilteringValue)(DWORD dwProperty, DXVA2_Fixed32 * pValue) PURE;
  STDMETHOD(GetBackgroundColor)(COLORREF * lpClrBkg) PURE;
  STDMETHOD(SetBackgroundColor)(COLORREF ClrBkg) PURE;

 protected:
  ~IMFVideoProcessor() = default;
};
