/*
 * Decides which streams the null renderers accept, and gives the uncompressed video renderer a pin
 * that can serve DXVA2 decoders. The CheckMediaType overrides compare a proposed media type with
 * the GUID tables at the top, and a connection stands or falls with that answer. The video pin
 * loads the Direct3D 9 and DXVA2 libraries in its constructor, builds the device, the device
 * manager and a device handle in that order, and later hands them out through GetService. A step
 * that fails leaves its member null or invalid, and the destructor tests the members one by one.
 */
#include "common/NullRenderers.h"

#include "platform/dshow/uuids.h"

namespace {

using qmv::dshow::SubtypeFromFourCC;

// These identifiers are compared whole with the type a pin proposes, so a single altered digit
// would make that format fail to connect without any message.
DEFINE_GUID(kSubtitleMajorType, 0xE487EB08, 0x6B26, 0x4BE9, 0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD);
DEFINE_GUID(kSubtypeCvdSubpicture, 0x7B57308F, 0x5154, 0x4C36, 0xB9, 0x03, 0x52, 0xFE, 0x76, 0xE1, 0x84, 0xFC);
DEFINE_GUID(kSubtypeSvcdSubpicture, 0xDA5B82EE, 0x6BD2, 0x426F, 0xBF, 0x1E, 0x30, 0x11, 0x2D, 0xA7, 0x8A, 0xE1);
DEFINE_GUID(kSubtypeARGB1555, 0x297C55AF, 0xE209, 0x4CB3, 0xB7, 0x57, 0xC7, 0x6D, 0x6B, 0x9C, 0x88, 0xA8);
DEFINE_GUID(kSubtypeARGB4444, 0x6E6415E6, 0x5C24, 0x425F, 0x93, 0xCD, 0x80, 0x10, 0x2B, 0x3D, 0x1C, 0xCA);
DEFINE_GUID(kSubtypeA2R10G10B10, 0x2F8BB76D, 0xB644, 0x4550, 0xAC, 0xF3, 0xD3, 0x0C, 0xAA, 0x65, 0xD5, 0xC5);
DEFINE_GUID(kSubtypeA2B10G10R10, 0x576F7893, 0xBDF6, 0x48C4, 0x87, 0x5F, 0xAE, 0x7B, 0x81, 0x83, 0x45, 0x67);

// The array is taken by reference, so its length N is deduced and a caller cannot pass a wrong
// count; a plain pointer does not compile.
template <size_t N>
bool OneOf(const GUID& g, const GUID (&list)[N]) {
  for (const GUID& candidate : list) {
    if (g == candidate) return true;
  }
  return false;
}

// CNullUVideoRenderer accepts a video stream only when its subtype is in this table, so a raw
// format left out of it cannot connect. The YUV layouts are built from their four-character codes,
// the RGB ones are listed by GUID.
const GUID kUncompressedVideo[] = {
    SubtypeFromFourCC(MAKEFOURCC('Y', 'V', '1', '2')),
    SubtypeFromFourCC(MAKEFOURCC('N', 'V', '1', '2')),
    SubtypeFromFourCC(MAKEFOURCC('I', '4', '2', '0')),
    SubtypeFromFourCC(MAKEFOURCC('Y', 'U', 'Y', 'V')),
    SubtypeFromFourCC(MAKEFOURCC('I', 'Y', 'U', 'V')),
    SubtypeFromFourCC(MAKEFOURCC('Y', 'V', 'U', '9')),
    SubtypeFromFourCC(MAKEFOURCC('Y', '4', '1', '1')),
    SubtypeFromFourCC(MAKEFOURCC('Y', '4', '1', 'P')),
    SubtypeFromFourCC(MAKEFOURCC('Y', 'U', 'Y', '2')),
    SubtypeFromFourCC(MAKEFOURCC('Y', 'V', 'Y', 'U')),
    SubtypeFromFourCC(MAKEFOURCC('U', 'Y', 'V', 'Y')),
    SubtypeFromFourCC(MAKEFOURCC('Y', '2', '1', '1')),
    SubtypeFromFourCC(MAKEFOURCC('A', 'Y', 'U', 'V')),
    SubtypeFromFourCC(MAKEFOURCC('Y', 'V', '1', '6')),
    SubtypeFromFourCC(MAKEFOURCC('Y', 'V', '2', '4')),
    SubtypeFromFourCC(MAKEFOURCC('P', '0', '1', '0')),
    SubtypeFromFourCC(MAKEFOURCC('P', '0', '1', '6')),
    SubtypeFromFourCC(MAKEFOURCC('P', '2', '1', '0')),
    SubtypeFromFourCC(MAKEFOURCC('P', '2', '1', '6')),
    MEDIASUBTYPE_RGB1,
    MEDIASUBTYPE_RGB4,
    MEDIASUBTYPE_RGB8,
    MEDIASUBTYPE_RGB565,
    MEDIASUBTYPE_RGB555,
    MEDIASUBTYPE_RGB24,
    MEDIASUBTYPE_RGB32,
    kSubtypeARGB1555,
    kSubtypeARGB4444,
    MEDIASUBTYPE_ARGB32,
    kSubtypeA2R10G10B10,
    kSubtypeA2B10G10R10,
};

// These subtypes are accepted whatever major type carries them. Streams whose major type is audio
// do not depend on the table, since CNullAudioRenderer passes them before looking here.
const GUID kAnyMajorAudioSubtypes[] = {
    MEDIASUBTYPE_MPEG2_AUDIO, MEDIASUBTYPE_DOLBY_AC3,         MEDIASUBTYPE_DVD_LPCM_AUDIO, MEDIASUBTYPE_DTS,
    MEDIASUBTYPE_SDDS,        MEDIASUBTYPE_MPEG1AudioPayload, MEDIASUBTYPE_MPEG1Audio,
};

// Wave format tags: PCM, IEEE float, DRM, AC-3 over S/PDIF, 0x0240, 0x0241.
const GUID kUncompressedAudio[] = {
    SubtypeFromFourCC(0x0001), SubtypeFromFourCC(0x0003), SubtypeFromFourCC(0x0009),
    SubtypeFromFourCC(0x0092), SubtypeFromFourCC(0x0240), SubtypeFromFourCC(0x0241),
};

// A text stream is recognised by its major type and a subpicture stream by its subtype; a match in
// either table is enough for the text pin.
const GUID kTextMajorTypes[] = {MEDIATYPE_Text, MEDIATYPE_ScriptCommand, kSubtitleMajorType};
const GUID kAnyMajorSubpictureSubtypes[] = {MEDIASUBTYPE_DVD_SUBPICTURE, kSubtypeCvdSubpicture, kSubtypeSvcdSubpicture};

}  // namespace

// ---------------------------------------------------------------- renderers

CNullRenderer::CNullRenderer(REFCLSID clsid, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseRenderer(clsid, pName, pUnk, phr) {}

CNullVideoRenderer::CNullVideoRenderer(LPUNKNOWN pUnk, HRESULT* phr)
    : CNullRenderer(CLSID_NullVideoRenderer, L"Null Video Renderer", pUnk, phr) {}

HRESULT CNullVideoRenderer::CheckMediaType(const CMediaType* pmt) {
  // The || binds tighter than the ?:, so either condition selects S_OK. MPEG-2 video passes on its
  // subtype alone, even under a major type other than video.
  return pmt->majortype == MEDIATYPE_Video || pmt->subtype == MEDIASUBTYPE_MPEG2_VIDEO ? S_OK : E_FAIL;
}

CNullUVideoRenderer::CNullUVideoRenderer(LPUNKNOWN pUnk, HRESULT* phr)
    : CNullRenderer(CLSID_NullUVideoRenderer, L"Null Video Renderer (Uncompressed)", pUnk, phr) {
  // The pin reports into its own variable, so an error the base constructor already stored in *phr
  // is not overwritten when the pin succeeds.
  HRESULT hr = S_OK;
  // Filling m_pInputPin here makes the base renderer use this pin, as it creates a standard one
  // only while the member is null. The base renderer also deletes the pin.
  m_pInputPin = new CNullVideoRendererInputPin(this, &hr, L"In");
  if (phr != nullptr && FAILED(hr)) *phr = hr;
}

HRESULT CNullUVideoRenderer::CheckMediaType(const CMediaType* pmt) {
  // Both conditions must hold: H.264, for example, has the video major type but no entry in the
  // table, so it gets E_FAIL.
  return pmt->majortype == MEDIATYPE_Video && OneOf(pmt->subtype, kUncompressedVideo) ? S_OK : E_FAIL;
}

// Asks the sample for IMFGetService and that service for the Direct3D 9 surface behind the sample.
// A sample in ordinary memory has no such surface, so a failed query is not an error and the
// result is S_OK either way.
HRESULT CNullUVideoRenderer::DoRenderSample(IMediaSample* pSample) {
  if (pSample == nullptr) return S_OK;
  IMFGetService* service = nullptr;
  if (SUCCEEDED(pSample->QueryInterface(IID_IMFGetService, reinterpret_cast<void**>(&service))) && service) {
    IUnknown* surface = nullptr;
    if (SUCCEEDED(service->GetService(MR_BUFFER_SERVICE, IID_IDirect3DSurface9, reinterpret_cast<void**>(&surface))) &&
        surface != nullptr) {
      // GetService returned a counted reference. Keeping it would hold on to the surface and could
      // starve a decoder that recycles a fixed set of them.
      surface->Release();
    }
    service->Release();
  }
  return S_OK;
}

CNullAudioRenderer::CNullAudioRenderer(LPUNKNOWN pUnk, HRESULT* phr)
    : CNullRenderer(CLSID_NullAudioRenderer, L"Null Audio Renderer", pUnk, phr) {}

HRESULT CNullAudioRenderer::CheckMediaType(const CMediaType* pmt) {
  return pmt->majortype == MEDIATYPE_Audio || pmt->majortype == MEDIATYPE_Midi ||
                 OneOf(pmt->subtype, kAnyMajorAudioSubtypes)
             ? S_OK
             : E_FAIL;
}

CNullUAudioRenderer::CNullUAudioRenderer(LPUNKNOWN pUnk, HRESULT* phr)
    : CNullRenderer(CLSID_NullUAudioRenderer, L"Null Audio Renderer (Uncompressed)", pUnk, phr) {}

HRESULT CNullUAudioRenderer::CheckMediaType(const CMediaType* pmt) {
  // Format tag 0x0001 (PCM) under the audio major type passes, while 0x0055 (MP3) is not in the
  // table and is refused.
  return pmt->majortype == MEDIATYPE_Audio && OneOf(pmt->subtype, kUncompressedAudio) ? S_OK : E_FAIL;
}

// ---------------------------------------------------------------- text
// renderer

CNullTextRenderer::CTextInputPin::CTextInputPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBaseInputPin(L"CTextInputPin", pFilter, pLock, phr, L"In") {}

HRESULT CNullTextRenderer::CTextInputPin::CheckMediaType(const CMediaType* mt) {
  return OneOf(mt->majortype, kTextMajorTypes) || OneOf(mt->subtype, kAnyMajorSubpictureSubtypes) ? S_OK : E_FAIL;
}

CNullTextRenderer::CNullTextRenderer(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(L"CNullTextRenderer", pUnk, this, CLSID_NullTextRenderer) {
  HRESULT hr = S_OK;
  // The filter passes itself twice: as the owner of the pin and, through its CCritSec base, as the
  // lock that both share.
  m_pInput = std::make_unique<CTextInputPin>(this, this, &hr);
  if (phr != nullptr && FAILED(hr)) *phr = hr;
}

// Members are destroyed before base classes, so the filter and the lock that the pin points to
// still exist while the pin goes away.
CNullTextRenderer::~CNullTextRenderer() = default;

// ---------------------------------------------------------------- the
// uncompressed video pin

CNullVideoRendererInputPin::CNullVideoRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR Name)
    : CRendererInputPin(pRenderer, phr, Name) {
  // This has to run first, because ResetDevice further down needs the device it creates.
  CreateDevice();

  m_hDXVA2Lib = LoadLibraryW(L"dxva2.dll");
  if (m_hDXVA2Lib != nullptr) {
    m_pfnDXVA2CreateDirect3DDeviceManager9 = reinterpret_cast<PFN_DXVA2CreateDirect3DDeviceManager9>(
        GetProcAddress(m_hDXVA2Lib, "DXVA2CreateDirect3DDeviceManager9"));
    m_pfnDXVA2CreateVideoService =
        reinterpret_cast<PFN_DXVA2CreateVideoService>(GetProcAddress(m_hDXVA2Lib, "DXVA2CreateVideoService"));
    // The manager is created only when both entry points were found. The same call fills
    // m_nResetToken, which must be given back to ResetDevice to attach a device to this manager.
    if (m_pfnDXVA2CreateDirect3DDeviceManager9 != nullptr && m_pfnDXVA2CreateVideoService != nullptr &&
        FAILED(m_pfnDXVA2CreateDirect3DDeviceManager9(&m_nResetToken, &m_pD3DDeviceManager))) {
      m_pD3DDeviceManager = nullptr;
    }
  }

  if (m_pD3DDev != nullptr && m_pD3DDeviceManager != nullptr) {
    // A handle can be opened only after ResetDevice has given the manager a device. Until both
    // calls succeed, m_hDevice stays INVALID_HANDLE_VALUE, which tells the destructor that there
    // is nothing to close.
    if (SUCCEEDED(m_pD3DDeviceManager->ResetDevice(m_pD3DDev, m_nResetToken))) {
      HANDLE device = INVALID_HANDLE_VALUE;
      if (SUCCEEDED(m_pD3DDeviceManager->OpenDeviceHandle(&device))) m_hDevice = device;
    }
  }
  // None of the above is required: without it the pin simply offers no
  // acceleration service.
}

// Direct3D 9 is looked up at run time, so that the renderer still works
// (without acceleration) where it is missing.
void CNullVideoRendererInputPin::CreateDevice() {
  // The early returns leave m_pD3DDev null, which is how the constructor learns that there is no
  // device. Whatever was obtained before that point stays in its member for the destructor to
  // release.
  m_hD3D9Lib = LoadLibraryW(L"d3d9.dll");
  if (m_hD3D9Lib == nullptr) return;
  auto create = reinterpret_cast<PFN_Direct3DCreate9>(GetProcAddress(m_hD3D9Lib, "Direct3DCreate9"));
  if (create == nullptr) return;
  m_pD3D = create(32);
  // A null result means that the requested SDK version was refused, so the lower number is tried
  // before giving up.
  if (m_pD3D == nullptr) m_pD3D = create(31);
  if (m_pD3D == nullptr) return;

  D3DDISPLAYMODE mode{};
  m_pD3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = mode.Width;
  pp.BackBufferHeight = mode.Height;
  // For a windowed device, D3DFMT_UNKNOWN selects the current display format, so none has to be
  // chosen here.
  pp.BackBufferFormat = D3DFMT_UNKNOWN;
  pp.BackBufferCount = 1;
  pp.MultiSampleType = D3DMULTISAMPLE_NONE;
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.hDeviceWindow = nullptr;
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = FALSE;
  pp.Flags = D3DPRESENTFLAG_VIDEO;
  pp.FullScreen_RefreshRateInHz = 0;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
  IDirect3DDevice9* device = nullptr;
  // D3DCREATE_MULTITHREADED makes Direct3D serialise calls on the device, which is needed once
  // decoders reach it from their own threads through the device manager.
  if (SUCCEEDED(m_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                     D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp, &device))) {
    m_pD3DDev = device;
  }
}

CNullVideoRendererInputPin::~CNullVideoRendererInputPin() {
  // The handle belongs to the manager and must be closed while the manager still exists. The
  // manager is released before the pin gives up its own reference to the device.
  if (m_pD3DDeviceManager != nullptr) {
    if (m_hDevice != INVALID_HANDLE_VALUE) {
      m_pD3DDeviceManager->CloseDeviceHandle(m_hDevice);
      m_hDevice = INVALID_HANDLE_VALUE;
    }
    m_pD3DDeviceManager->Release();
    m_pD3DDeviceManager = nullptr;
  }
  if (m_pD3DDev != nullptr) {
    reinterpret_cast<IUnknown*>(m_pD3DDev)->Release();
    m_pD3DDev = nullptr;
  }
  // A library may be unloaded only after the objects whose code it holds are gone: the manager was
  // released above, and the IDirect3D9 object is released before its own library is freed.
  if (m_hDXVA2Lib != nullptr) FreeLibrary(m_hDXVA2Lib);
  if (m_pD3D != nullptr) m_pD3D->Release();
  if (m_hD3D9Lib != nullptr) FreeLibrary(m_hD3D9Lib);
}

STDMETHODIMP
CNullVideoRendererInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  // Besides IMFGetService, just the four basic interfaces listed below are answered. The memory
  // configuration and display control interfaces, though implemented by this class, cannot be
  // queried here and are obtained through GetService.
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IMFGetService) return GetInterface(static_cast<IMFGetService*>(this), ppv);
  if (riid == __uuidof(IMemInputPin) || riid == __uuidof(IPin) || riid == __uuidof(IQualityControl) ||
      riid == __uuidof(IUnknown)) {
    return CRendererInputPin::NonDelegatingQueryInterface(riid, ppv);
  }
  return E_NOINTERFACE;
}

STDMETHODIMP CNullVideoRendererInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
  if (pProps == nullptr) return E_POINTER;
  // The pin asks for next to nothing, one byte per buffer and no minimum count, alignment or
  // prefix, which leaves the allocator's layout to the other side.
  pProps->cBuffers = 0;
  pProps->cbBuffer = 1;
  pProps->cbAlign = 0;
  pProps->cbPrefix = 0;
  return S_OK;
}

STDMETHODIMP CNullVideoRendererInputPin::GetService(REFGUID guidService, REFIID riid, LPVOID* ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  *ppvObject = nullptr;
  // Acceleration requests are answered only when a device manager exists. The manager itself comes
  // by query, the decoder and processor services come from the manager through the open device
  // handle, and the general acceleration service is created directly on the device.
  if (guidService == MR_VIDEO_ACCELERATION_SERVICE && m_pD3DDeviceManager != nullptr) {
    if (riid == IID_IDirect3DDeviceManager9) return m_pD3DDeviceManager->QueryInterface(riid, ppvObject);
    if (riid == IID_IDirectXVideoDecoderService || riid == IID_IDirectXVideoProcessorService)
      return m_pD3DDeviceManager->GetVideoService(m_hDevice, riid, ppvObject);
    if (riid == IID_IDirectXVideoAccelerationService) {
      // Without a device there is no service to create.
      if (m_pD3DDev == nullptr || m_pfnDXVA2CreateVideoService == nullptr) return E_NOINTERFACE;
      return m_pfnDXVA2CreateVideoService(m_pD3DDev, riid, ppvObject);
    }
    if (riid == IID_IDirectXVideoMemoryConfiguration)
      return GetInterface(static_cast<IDirectXVideoMemoryConfiguration*>(this), ppvObject);
    return E_NOINTERFACE;
  }
  // This branch does not depend on Direct3D, so the display control is available even when the
  // constructor found no acceleration.
  if (guidService == MR_VIDEO_RENDER_SERVICE && riid == IID_IMFVideoDisplayControl)
    return GetInterface(static_cast<IMFVideoDisplayControl*>(this), ppvObject);
  return E_NOINTERFACE;
}

STDMETHODIMP CNullVideoRendererInputPin::GetAvailableSurfaceTypeByIndex(DWORD dwTypeIndex, DXVA2_SurfaceType* pdwType) {
  // One type is offered, so an enumeration gets it at index 0 and ends at index 1. The index is
  // tested before the pointer, so a null pointer at index 1 still gives MF_E_NO_MORE_TYPES.
  if (dwTypeIndex != 0) return MF_E_NO_MORE_TYPES;
  if (pdwType == nullptr) return E_POINTER;
  *pdwType = DXVA2_SurfaceType_DecoderRenderTarget;
  return S_OK;
}

// The chosen type is accepted but not stored, so the enumeration above goes on offering the same
// one.
STDMETHODIMP CNullVideoRendererInputPin::SetSurfaceType(DXVA2_SurfaceType) { return S_OK; }

STDMETHODIMP CNullVideoRendererInputPin::GetVideoWindow(HWND* phwndVideo) {
  if (phwndVideo == nullptr) return E_POINTER;
  *phwndVideo = m_hWnd;
  return S_OK;
}
