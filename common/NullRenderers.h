// Filters that accept a stream and throw its samples away, so that a stream
// can be connected without being shown or heard: video and audio renderers
// for anything of their major type or only for uncompressed formats, and one
// for text and subpicture streams.
//
// The four renderers are the base renderer's: samples wait for their
// presentation time on the graph's clock and are then dropped, so a graph of
// null renderers still plays in real time. The uncompressed video renderer's
// pin offers a Direct3D 9 device manager (when Direct3D 9 and dxva2.dll are
// there), so that decoders using DXVA2 can connect to it.
#pragma once

#include <memory>

#include "platform/base/types.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/baseclasses/renbase.h"
#include "platform/dshow/vmr.h"
#include "platform/modules/libloaderapi.h"
// After the DirectShow headers, whose MAKEFOURCC the Direct3D headers keep.
#include "platform/d3d9/d3d9.h"
#include "platform/dxva2/dxva2api.h"

// ---------------------------------------------------------------- DXVA2
// What the uncompressed video renderer's pin asks of DXVA2 and Media
// Foundation beyond the platform's Direct3D 9 and device manager headers.
typedef enum _DXVA2_SurfaceType {
  DXVA2_SurfaceType_DecoderRenderTarget = 0,
  DXVA2_SurfaceType_ProcessorRenderTarget = 1,
  DXVA2_SurfaceType_D3DRenderTargetTexture = 2
} DXVA2_SurfaceType;

DECLARE_INTERFACE_IID_(IDirectXVideoMemoryConfiguration, IUnknown, "B7F916DD-DB3B-49C1-84D7-E45EF99EC726") {
  STDMETHOD(GetAvailableSurfaceTypeByIndex)
  (DWORD dwTypeIndex, DXVA2_SurfaceType * pdwType) PURE;
  STDMETHOD(SetSurfaceType)(DXVA2_SurfaceType dwType) PURE;

 protected:
  ~IDirectXVideoMemoryConfiguration() = default;
};

using PFN_Direct3DCreate9 = IDirect3D9*(WINAPI*)(UINT SDKVersion);
using PFN_DXVA2CreateDirect3DDeviceManager9 = HRESULT(WINAPI*)(UINT* pResetToken,
                                                               IDirect3DDeviceManager9** ppDeviceManager);
using PFN_DXVA2CreateVideoService = HRESULT(WINAPI*)(IDirect3DDevice9* pDD, REFIID riid, void** ppService);

DEFINE_GUID(IID_IDirect3DDeviceManager9, 0xA0CADE0F, 0x06D5, 0x4CF4, 0xA1, 0xC7, 0xF3, 0xCD, 0xD7, 0x25, 0xAA, 0x75);
DEFINE_GUID(IID_IDirect3DSurface9, 0x0CFBAF3A, 0x9FF6, 0x429A, 0x99, 0xB3, 0xA2, 0x79, 0x6A, 0xF8, 0xB8, 0x9B);
DEFINE_GUID(IID_IDirectXVideoAccelerationService, 0xFC51A550, 0xD5E7, 0x11D9, 0xAF, 0x55, 0x00, 0x05, 0x4E, 0x43, 0xFF,
            0x02);
DEFINE_GUID(IID_IDirectXVideoDecoderService, 0xFC51A551, 0xD5E7, 0x11D9, 0xAF, 0x55, 0x00, 0x05, 0x4E, 0x43, 0xFF,
            0x02);
DEFINE_GUID(IID_IDirectXVideoProcessorService, 0xFC51A552, 0xD5E7, 0x11D9, 0xAF, 0x55, 0x00, 0x05, 0x4E, 0x43, 0xFF,
            0x02);
DEFINE_GUID(IID_IDirectXVideoMemoryConfiguration, 0xB7F916DD, 0xDB3B, 0x49C1, 0x84, 0xD7, 0xE4, 0x5E, 0xF9, 0x9E, 0xC7,
            0x26);

// ---------------------------------------------------------------- the filters

DEFINE_GUID(CLSID_NullVideoRenderer, 0x579883A0, 0x4E2D, 0x481F, 0x94, 0x36, 0x46, 0x7A, 0xAF, 0xAB, 0x7D, 0xE8);
DEFINE_GUID(CLSID_NullUVideoRenderer, 0xDD9ED57D, 0x6ABF, 0x42E8, 0x89, 0xA2, 0x11, 0xD0, 0x47, 0x98, 0xDC, 0x58);
DEFINE_GUID(CLSID_NullAudioRenderer, 0x0C38BDFD, 0x8C17, 0x4E00, 0xA3, 0x44, 0xF8, 0x93, 0x97, 0xD3, 0xE2, 0x2A);
DEFINE_GUID(CLSID_NullUAudioRenderer, 0x64A45125, 0x7343, 0x4772, 0x9D, 0xA4, 0x17, 0x9F, 0xAC, 0x9D, 0x46, 0x2C);
DEFINE_GUID(CLSID_NullTextRenderer, 0x655D7613, 0xC26C, 0x4A25, 0xBB, 0xBD, 0x3C, 0x9C, 0x51, 0x61, 0x22, 0xCC);

class CNullRenderer : public CBaseRenderer {
 public:
  CNullRenderer(REFCLSID clsid, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);

 protected:
  HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
};

class CNullVideoRenderer : public CNullRenderer {
 public:
  CNullVideoRenderer(LPUNKNOWN pUnk, HRESULT* phr);

 protected:
  HRESULT CheckMediaType(const CMediaType* pmt) override;
};

// The input pin of the uncompressed video renderer: the base renderer's pin
// that also hands out a DXVA2 device manager through IMFGetService.
class CNullVideoRendererInputPin : public CRendererInputPin,
                                   public IMFGetService,
                                   public IDirectXVideoMemoryConfiguration,
                                   public IMFVideoDisplayControl {
 public:
  CNullVideoRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR Name);
  ~CNullVideoRendererInputPin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IMemInputPin
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;

  // IMFGetService
  STDMETHODIMP GetService(REFGUID guidService, REFIID riid, LPVOID* ppvObject) override;

  // IDirectXVideoMemoryConfiguration
  STDMETHODIMP
  GetAvailableSurfaceTypeByIndex(DWORD dwTypeIndex, DXVA2_SurfaceType* pdwType) override;
  STDMETHODIMP SetSurfaceType(DXVA2_SurfaceType dwType) override;

  // IMFVideoDisplayControl: only the window is reported.
  STDMETHODIMP GetNativeVideoSize(SIZE*, SIZE*) override { return E_NOTIMPL; }
  STDMETHODIMP GetIdealVideoSize(SIZE*, SIZE*) override { return E_NOTIMPL; }
  STDMETHODIMP SetVideoPosition(const MFVideoNormalizedRect*, const LPRECT) override { return E_NOTIMPL; }
  STDMETHODIMP GetVideoPosition(MFVideoNormalizedRect*, LPRECT) override { return E_NOTIMPL; }
  STDMETHODIMP SetAspectRatioMode(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetAspectRatioMode(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP SetVideoWindow(HWND) override { return E_NOTIMPL; }
  STDMETHODIMP GetVideoWindow(HWND* phwndVideo) override;
  STDMETHODIMP RepaintVideo() override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentImage(BITMAPINFOHEADER*, BYTE**, DWORD*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetBorderColor(COLORREF) override { return E_NOTIMPL; }
  STDMETHODIMP GetBorderColor(COLORREF*) override { return E_NOTIMPL; }
  STDMETHODIMP SetRenderingPrefs(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetRenderingPrefs(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP SetFullscreen(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetFullscreen(BOOL*) override { return E_NOTIMPL; }

 private:
  void CreateDevice();

  HMODULE m_hD3D9Lib = nullptr;
  IDirect3D9* m_pD3D = nullptr;
  IDirect3DDevice9* m_pD3DDev = nullptr;
  HMODULE m_hDXVA2Lib = nullptr;
  PFN_DXVA2CreateDirect3DDeviceManager9 m_pfnDXVA2CreateDirect3DDeviceManager9 = nullptr;
  PFN_DXVA2CreateVideoService m_pfnDXVA2CreateVideoService = nullptr;
  IDirect3DDeviceManager9* m_pD3DDeviceManager = nullptr;
  UINT m_nResetToken = 0;
  HANDLE m_hDevice = INVALID_HANDLE_VALUE;
  HWND m_hWnd = nullptr;
};

class CNullUVideoRenderer : public CNullRenderer {
 public:
  CNullUVideoRenderer(LPUNKNOWN pUnk, HRESULT* phr);

 protected:
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  // Takes the sample's Direct3D surface, as a real presenter would, and drops
  // it.
  HRESULT DoRenderSample(IMediaSample* pSample) override;
};

class CNullAudioRenderer : public CNullRenderer {
 public:
  CNullAudioRenderer(LPUNKNOWN pUnk, HRESULT* phr);

 protected:
  HRESULT CheckMediaType(const CMediaType* pmt) override;
};

class CNullUAudioRenderer : public CNullRenderer {
 public:
  CNullUAudioRenderer(LPUNKNOWN pUnk, HRESULT* phr);

 protected:
  HRESULT CheckMediaType(const CMediaType* pmt) override;
};

class CNullTextRenderer : public CBaseFilter, public CCritSec {
 public:
  class CTextInputPin : public CBaseInputPin {
   public:
    CTextInputPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* mt) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    // Nothing is rendered, so no completion is reported.
    STDMETHODIMP EndOfStream() override { return S_OK; }
  };

  CNullTextRenderer(LPUNKNOWN pUnk, HRESULT* phr);
  ~CNullTextRenderer() override;

  int GetPinCount() override { return m_pInput ? 1 : 0; }
  CBasePin* GetPin(int n) override { return n == 0 ? m_pInput.get() : nullptr; }

 private:
  std::unique_ptr<CTextInputPin> m_pInput;
};
