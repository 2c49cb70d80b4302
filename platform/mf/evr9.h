// The EVR's Direct3D 9 extras (evr9.h): the mixer bitmap that a presenter or
// the mixer blends over the video.
#pragma once

#include "platform/d3d9/d3d9.h"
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
