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

extern "C" {
// A new manager with no device, and the token ResetDevice must be given.
HRESULT WINAPI DXVA2CreateDirect3DDeviceManager9(UINT* pResetToken, IDirect3DDeviceManager9** ppDeviceManager);
}
