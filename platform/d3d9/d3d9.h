// Direct3D 9Ex on Vulkan: the Direct3D object and its adapters. Each
// monitor of the desktop is an adapter, and every adapter draws with the
// one Vulkan device chosen for the process: the first discrete GPU, else
// an integrated one, else Mesa's software driver (lavapipe).
// QMV_VULKAN_DEVICE chooses another, by its index in Vulkan's list or by a
// part of its name. Without a usable Vulkan device Direct3D cannot be
// created, as on a machine without a driver (D3DERR_NOTAVAILABLE).
#pragma once

#include "platform/d3d9/d3d9caps.h"
#include "platform/d3d9/d3d9device.h"
#include "platform/d3d9/d3d9types.h"

DECLARE_INTERFACE_IID_(IDirect3D9, IUnknown, "81BDCBCA-64D4-426D-AE8D-AD0147F4275C") {
  STDMETHOD(RegisterSoftwareDevice)(void* pInitializeFunction) PURE;
  STDMETHOD_(UINT, GetAdapterCount)() PURE;
  STDMETHOD(GetAdapterIdentifier)(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9 * pIdentifier) PURE;
  STDMETHOD_(UINT, GetAdapterModeCount)(UINT Adapter, D3DFORMAT Format) PURE;
  STDMETHOD(EnumAdapterModes)(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE * pMode) PURE;
  STDMETHOD(GetAdapterDisplayMode)(UINT Adapter, D3DDISPLAYMODE * pMode) PURE;
  STDMETHOD(CheckDeviceType)
  (UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat, BOOL bWindowed) PURE;
  STDMETHOD(CheckDeviceFormat)
  (UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage, D3DRESOURCETYPE RType,
   D3DFORMAT CheckFormat) PURE;
  STDMETHOD(CheckDeviceMultiSampleType)
  (UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL Windowed, D3DMULTISAMPLE_TYPE MultiSampleType,
   DWORD * pQualityLevels) PURE;
  STDMETHOD(CheckDepthStencilMatch)
  (UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, D3DFORMAT RenderTargetFormat,
   D3DFORMAT DepthStencilFormat) PURE;
  STDMETHOD(CheckDeviceFormatConversion)
  (UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SourceFormat, D3DFORMAT TargetFormat) PURE;
  STDMETHOD(GetDeviceCaps)(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9 * pCaps) PURE;
  STDMETHOD_(HMONITOR, GetAdapterMonitor)(UINT Adapter) PURE;
  STDMETHOD(CreateDevice)
  (UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
   D3DPRESENT_PARAMETERS * pPresentationParameters, IDirect3DDevice9 * *ppReturnedDeviceInterface) PURE;
};

DECLARE_INTERFACE_IID_(IDirect3D9Ex, IDirect3D9, "02177241-69FC-400C-8FF1-93A44DF6861D") {
  STDMETHOD_(UINT, GetAdapterModeCountEx)(UINT Adapter, const D3DDISPLAYMODEFILTER* pFilter) PURE;
  STDMETHOD(EnumAdapterModesEx)
  (UINT Adapter, const D3DDISPLAYMODEFILTER* pFilter, UINT Mode, D3DDISPLAYMODEEX* pMode) PURE;
  STDMETHOD(GetAdapterDisplayModeEx)(UINT Adapter, D3DDISPLAYMODEEX * pMode, D3DDISPLAYROTATION * pRotation) PURE;
  STDMETHOD(CreateDeviceEx)
  (UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
   D3DPRESENT_PARAMETERS * pPresentationParameters, D3DDISPLAYMODEEX * pFullscreenDisplayMode,
   IDirect3DDevice9Ex * *ppReturnedDeviceInterface) PURE;
  STDMETHOD(GetAdapterLUID)(UINT Adapter, LUID * pLUID) PURE;
};

extern "C" {
IDirect3D9* WINAPI Direct3DCreate9(UINT SDKVersion);
HRESULT WINAPI Direct3DCreate9Ex(UINT SDKVersion, IDirect3D9Ex** ppD3D);
}
