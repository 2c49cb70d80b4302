// DXGI's factory and adapters: one adapter per display device of the device
// tree (PCI class 03), then the software adapter, as Windows lists them.
#pragma once

#include "platform/com/objbase.h"
#include "platform/com/unknwn.h"

#ifndef DXGI_ERROR_NOT_FOUND
// Enumeration ends on this code rather than on a count: a caller raises the index from 0 until it
// comes back.
#define DXGI_ERROR_NOT_FOUND QMV_HR(0x887A0002)
#endif
#ifndef DXGI_ERROR_INVALID_CALL
#define DXGI_ERROR_INVALID_CALL QMV_HR(0x887A0001)
#endif

// One 64-bit identifier in two halves; two adapters are the same only if both halves match.
struct DXGI_LUID {
  DWORD LowPart;
  LONG HighPart;
};

struct DXGI_ADAPTER_DESC {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  // Both PCI subsystem IDs in one value, the device in the high 16 bits and the vendor in the low:
  // vendor 0x1da2 with device 0xe437 gives 0xe4371da2.
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  DXGI_LUID AdapterLuid;
};

// Repeats DXGI_ADAPTER_DESC field for field and appends Flags, so a field added to one belongs in
// the other at the same place.
struct DXGI_ADAPTER_DESC1 {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  DXGI_LUID AdapterLuid;
  UINT Flags;
};

enum DXGI_ADAPTER_FLAG { DXGI_ADAPTER_FLAG_NONE = 0, DXGI_ADAPTER_FLAG_REMOTE = 1, DXGI_ADAPTER_FLAG_SOFTWARE = 2 };

// Only pointers to these types appear below, so declaring the names is enough.
struct IDXGIOutput;
struct IDXGISwapChain;
struct DXGI_SWAP_CHAIN_DESC;

// COM callers reach methods by their slot in the vtable, so the order of the methods and the chain
// of base interfaces are part of the binary contract: reordering or inserting one breaks compiled
// callers.
DECLARE_INTERFACE_IID_(IDXGIObject, IUnknown, "AEC22FB8-76F3-4639-9BE0-28EB43A67A2E") {
  STDMETHOD(SetPrivateData)(REFGUID Name, UINT DataSize, const void* pData) PURE;
  STDMETHOD(SetPrivateDataInterface)(REFGUID Name, const IUnknown* pUnknown) PURE;
  STDMETHOD(GetPrivateData)(REFGUID Name, UINT * pDataSize, void* pData) PURE;
  STDMETHOD(GetParent)(REFIID riid, void** ppParent) PURE;
};

DECLARE_INTERFACE_IID_(IDXGIAdapter, IDXGIObject, "2411E7E1-12AC-4CCF-BD14-9798E8534DC0") {
  STDMETHOD(EnumOutputs)(UINT Output, IDXGIOutput * *ppOutput) PURE;
  STDMETHOD(GetDesc)(DXGI_ADAPTER_DESC * pDesc) PURE;
  STDMETHOD(CheckInterfaceSupport)(REFGUID InterfaceName, LARGE_INTEGER * pUMDVersion) PURE;
};

DECLARE_INTERFACE_IID_(IDXGIAdapter1, IDXGIAdapter, "29038F61-3839-4626-91FD-086879011A05") {
  STDMETHOD(GetDesc1)(DXGI_ADAPTER_DESC1 * pDesc) PURE;
};

DECLARE_INTERFACE_IID_(IDXGIFactory, IDXGIObject, "7B7166EC-21C7-44AE-B21A-C9AE321AE369") {
  STDMETHOD(EnumAdapters)(UINT Adapter, IDXGIAdapter * *ppAdapter) PURE;
  STDMETHOD(MakeWindowAssociation)(HWND WindowHandle, UINT Flags) PURE;
  STDMETHOD(GetWindowAssociation)(HWND * pWindowHandle) PURE;
  STDMETHOD(CreateSwapChain)(IUnknown * pDevice, DXGI_SWAP_CHAIN_DESC * pDesc, IDXGISwapChain * *ppSwapChain) PURE;
  STDMETHOD(CreateSoftwareAdapter)(HMODULE Module, IDXGIAdapter * *ppAdapter) PURE;
};

DECLARE_INTERFACE_IID_(IDXGIFactory1, IDXGIFactory, "770AAE78-F26F-4DBA-A829-253C83D1B387") {
  // On success the caller owns a reference to the adapter and must release it.
  STDMETHOD(EnumAdapters1)(UINT Adapter, IDXGIAdapter1 * *ppAdapter) PURE;
  STDMETHOD_(BOOL, IsCurrent)() PURE;
};

HRESULT CreateDXGIFactory(REFIID riid, void** ppFactory);
HRESULT CreateDXGIFactory1(REFIID riid, void** ppFactory);
