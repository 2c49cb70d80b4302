// DXVA2's Direct3D device manager: one Direct3D 9 device shared between the
// components of a video pipeline (a renderer's mixer and presenter, a
// decoder), each opening a handle to it and locking the device through it.
// A new device (ResetDevice) makes every open handle stale: their next use
// answers DXVA2_E_NEW_VIDEO_DEVICE and their owners open new ones.
//
// This platform's devices offer no DXVA2 video services (decoding, video
// processing): GetVideoService answers E_NOINTERFACE.
#pragma once

#include "platform/d3d9/d3d9.h"

#define DXVA2_E_NOT_INITIALIZED QMV_HR(0x80041000)
#define DXVA2_E_NEW_VIDEO_DEVICE QMV_HR(0x80041001)
#define DXVA2_E_VIDEO_DEVICE_LOCKED QMV_HR(0x80041002)
#define DXVA2_E_NOT_AVAILABLE QMV_HR(0x80041003)

DECLARE_INTERFACE_IID_(IDirect3DDeviceManager9, IUnknown, "A0CADE0F-06D5-4CF4-A1C7-F3CDD725AA75") {
  STDMETHOD(ResetDevice)(IDirect3DDevice9 * pDevice, UINT resetToken) PURE;
  STDMETHOD(OpenDeviceHandle)(HANDLE * phDevice) PURE;
  STDMETHOD(CloseDeviceHandle)(HANDLE hDevice) PURE;
  STDMETHOD(TestDevice)(HANDLE hDevice) PURE;
  STDMETHOD(LockDevice)(HANDLE hDevice, IDirect3DDevice9 * *ppDevice, BOOL fBlock) PURE;
  STDMETHOD(UnlockDevice)(HANDLE hDevice, BOOL fSaveState) PURE;
  STDMETHOD(GetVideoService)(HANDLE hDevice, REFIID riid, void** ppService) PURE;

 protected:
  ~IDirect3DDeviceManager9() = default;
};

// Fixed-point values of video processing: 16 bits of whole part (signed)
// and 16 of fraction.
typedef struct _DXVA2_Fixed32 {
  union {
    struct {
      USHORT Fraction;
      SHORT Value;
    };
    LONG ll;
  };
} DXVA2_Fixed32;

typedef struct _DXVA2_ValueRange {
  DXVA2_Fixed32 MinValue;
  DXVA2_Fixed32 MaxValue;
  DXVA2_Fixed32 DefaultValue;
  DXVA2_Fixed32 StepSize;
} DXVA2_ValueRange;

typedef struct _DXVA2_ProcAmpValues {
  DXVA2_Fixed32 Brightness;
  DXVA2_Fixed32 Contrast;
  DXVA2_Fixed32 Hue;
  DXVA2_Fixed32 Saturation;
} DXVA2_ProcAmpValues;

#define DXVA2_ProcAmp_None 0x0000u
#define DXVA2_ProcAmp_Brightness 0x0001u
#define DXVA2_ProcAmp_Contrast 0x0002u
#define DXVA2_ProcAmp_Hue 0x0004u
#define DXVA2_ProcAmp_Saturation 0x0008u

// DXVA2_VideoProcessorCaps::DeinterlaceTechnology
#define DXVA2_DeinterlaceTech_Unknown 0x0000u
#define DXVA2_DeinterlaceTech_BOBLineReplicate 0x0001u
#define DXVA2_DeinterlaceTech_BOBVerticalStretch 0x0002u
// DXVA2_VideoProcessorCaps::VideoProcessorOperations
#define DXVA2_VideoProcess_YUV2RGB 0x0001u
#define DXVA2_VideoProcess_StretchX 0x0002u
#define DXVA2_VideoProcess_StretchY 0x0004u
#define DXVA2_VideoProcess_AlphaBlend 0x0008u

typedef struct _DXVA2_VideoProcessorCaps {
  UINT DeviceCaps;
  D3DPOOL InputPool;
  UINT NumForwardRefSamples;
  UINT NumBackwardRefSamples;
  UINT Reserved;
  UINT DeinterlaceTechnology;
  UINT ProcAmpControlCaps;
  UINT VideoProcessorOperations;
  UINT NoiseFilterTechnology;
  UINT DetailFilterTechnology;
} DXVA2_VideoProcessorCaps;

// The bob deinterlacing device, the one every driver offers.
DEFINE_GUID(DXVA2_VideoProcBobDevice, 0x335AA36E, 0x7884, 0x43A4, 0x9C, 0x91, 0x7F, 0x87, 0xFA, 0xF3, 0xE3, 0x7E);

extern "C" {
// A new manager with no device, and the token ResetDevice must be given.
HRESULT WINAPI DXVA2CreateDirect3DDeviceManager9(UINT* pResetToken, IDirect3DDeviceManager9** ppDeviceManager);
}
