#include "video/wrappers/QMVVRAllocatorPresenter.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "common/ComModules.h"
#include "common/GraphHelpers.h"
#include "common/PathUtils.h"
#include "common/SystemHelpers.h"
#include "platform/com/objbase.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/control.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/fs/fileapi.h"
#include "platform/process/globalmem.h"
#include "subtitles/subpic/DX11SubPic.h"
#include "subtitles/subpic/DX9SubPic.h"
#include "video/d3d9/PresenterFactory.h"
#include "video/d3d9/PresenterSettings.h"

CString GetQmvVideoRendererPath() {
  CString folder = CombinePath(GetParentFolder(GetModuleFilePath()), L"QMVVR\\");
  CString path = CombinePath(folder, L"QmvVideoRenderer.ax");
  if (GetFileAttributesW(path.GetString()) != INVALID_FILE_ATTRIBUTES) return path;
  return CombinePath(folder, L"QmvVideoRenderer64.ax");
}

bool GetQmvVideoRendererVersion() {
  // 0.9.0.0 and later.
  return GetFileVersion64(GetQmvVideoRendererPath().GetString()) > 0x8FFFFFFFFull;
}

HRESULT CreateQmvVideoRenderer(IUnknown** renderer, IUnknown* outer) {
  if (!renderer) return E_POINTER;
  *renderer = nullptr;
  if (!GetQmvVideoRendererVersion()) return E_FAIL;
  CComPtr<IClassFactory> factory;
  HRESULT hr = LoadComObjectFromFile(GetQmvVideoRendererPath().GetString(), kQmvVideoRendererClsid,
                                     __uuidof(IClassFactory), reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(renderer));
}

namespace DSObjects {

namespace {

// The profile's shader class: 3 for the Direct3D 9 profiles, 4 for ps_4_0.
int ShaderProfileClass(LPCSTR profile) {
  if (!profile) return 0;
  for (const char* p : {"ps_2_0", "ps_2_a", "ps_2_b", "ps_3_0"})
    if (std::strcmp(profile, p) == 0) return 3;
  return std::strcmp(profile, "ps_4_0") == 0 ? 4 : 0;
}

void AppendUint32(std::vector<BYTE>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// "NAME", its byte length and the UTF-16 name (when there is one), then
// "CODE", the source's length and the source.
std::vector<BYTE> ShaderBlob(LPCWSTR name, LPCSTR source) {
  std::vector<BYTE> blob;
  if (name && *name) {
    std::vector<std::uint16_t> utf16;
    for (const wchar_t* c = name; *c; ++c) {
      std::uint32_t code = static_cast<std::uint32_t>(*c);
      if (code >= 0x10000) {
        code -= 0x10000;
        utf16.push_back(static_cast<std::uint16_t>(0xD800 + (code >> 10)));
        utf16.push_back(static_cast<std::uint16_t>(0xDC00 + (code & 0x3FF)));
      } else {
        utf16.push_back(static_cast<std::uint16_t>(code));
      }
    }
    blob.insert(blob.end(), {'N', 'A', 'M', 'E'});
    AppendUint32(blob, static_cast<std::uint32_t>(utf16.size() * 2));
    for (std::uint16_t unit : utf16) {
      blob.push_back(static_cast<BYTE>(unit & 0xFF));
      blob.push_back(static_cast<BYTE>(unit >> 8));
    }
  }
  const std::size_t length = std::strlen(source);
  blob.insert(blob.end(), {'C', 'O', 'D', 'E'});
  AppendUint32(blob, static_cast<std::uint32_t>(length));
  blob.insert(blob.end(), source, source + length);
  return blob;
}

}  // namespace

CQMVVRAllocatorPresenter::CQMVVRAllocatorPresenter(HWND hWnd, HRESULT& hr, CString& error)
    : CSubPicAllocatorPresenterImpl(hWnd, hr, &error) {
  if (FAILED(hr)) error += L"ISubPicAllocatorPresenterImpl failed\n";
}

CQMVVRAllocatorPresenter::~CQMVVRAllocatorPresenter() {
  m_pSubPicQueue.Release();
  m_pAllocator.Release();
  m_pRenderer.Release();
  if (m_newSegmentHooked) UnhookNewSegment();
}

template <class T>
CComPtr<T> CQMVVRAllocatorPresenter::RendererInterface() const {
  CComPtr<T> out;
  if (m_pRenderer) m_pRenderer->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&out));
  return out;
}

STDMETHODIMP CQMVVRAllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && m_pRenderer && SUCCEEDED(m_pRenderer->QueryInterface(riid, ppv)) && *ppv) return S_OK;
  *ppv = nullptr;
  // The presenter interface under each of its three identities.
  if (riid == __uuidof(IVideoPresenterRendererMaker))
    return GetInterface(static_cast<ISubPicAllocatorPresenter3*>(this), ppv);
  return CSubPicAllocatorPresenterImpl::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CQMVVRAllocatorPresenter::CreateRenderer(IUnknown** renderer) {
  if (!renderer) return E_POINTER;
  if (m_pRenderer) return E_UNEXPECTED;
  *renderer = nullptr;
  HRESULT hr = CreateQmvVideoRenderer(&m_pRenderer, GetOwner());
  if (FAILED(hr)) {
    if (!IsClsidRegistered(kQmvVideoRendererClsid)) return hr;
    hr = CoCreateInstance(kQmvVideoRendererClsid, GetOwner(), CLSCTX_ALL, IID_IUnknown,
                          reinterpret_cast<void**>(&m_pRenderer));
    if (FAILED(hr)) return hr;
  }
  {
    CComPtr<IRendererSubtitleHost> host = RendererInterface<IRendererSubtitleHost>();
    CComPtr<IRendererSubtitleHost11> host11 = RendererInterface<IRendererSubtitleHost11>();
    bool refused = !host && !host11;
    if (host && FAILED(host->SetCallback(static_cast<ISubRenderCallback4*>(this)))) refused = true;
    if (host11 && FAILED(host11->SetCallback11(static_cast<ISubRender11Callback*>(this)))) refused = true;
    if (refused) {
      host.Release();
      host11.Release();
      m_pRenderer.Release();
      return E_FAIL;
    }
  }
  // The graph holds the wrapper, which answers for the renderer.
  *renderer = GetOwner();
  (*renderer)->AddRef();
  if (CComPtr<IRendererConfig> config = RendererInterface<IRendererConfig>()) {
    config->SetBool("lessRedraws", true);
    config->SetBool("d3dFullscreenControl", true);
  }
  if (CComPtr<IBaseFilter> filter = RendererInterface<IBaseFilter>())
    m_newSegmentHooked = HookNewSegment(GetFirstPinOfDirection(filter, PINDIR_INPUT));
  return S_OK;
}

STDMETHODIMP_(SIZE) CQMVVRAllocatorPresenter::GetVideoSize(bool correctAspect) const {
  SIZE size{0, 0};
  if (correctAspect) {
    LONG x = 0, y = 0;
    if (CComPtr<IBasicVideo2> video = RendererInterface<IBasicVideo2>()) video->GetPreferredAspectRatio(&x, &y);
    return SIZE{x, y};
  }
  CComPtr<IRendererConfig> config = RendererInterface<IRendererConfig>();
  LONGLONG packed = 0;
  if (config && SUCCEEDED(config->GetInt64("originalVideoSize", &packed)))
    return SIZE{static_cast<LONG>(packed & 0xFFFFFFFF), static_cast<LONG>(static_cast<ULONGLONG>(packed) >> 32)};
  if (CComPtr<IBaseFilter> filter = RendererInterface<IBaseFilter>()) {
    if (IPin* pin = GetFirstPinOfDirection(filter, PINDIR_INPUT)) {
      AM_MEDIA_TYPE type{};
      if (SUCCEEDED(pin->ConnectionMediaType(&type))) {
        if (type.pbFormat && type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
          const RECT& r = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->rcSource;
          size = SIZE{r.right - r.left, r.bottom - r.top};
        } else if (type.pbFormat && type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
          const RECT& r = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->rcSource;
          size = SIZE{r.right - r.left, r.bottom - r.top};
        }
        FreeMediaType(type);
      }
    }
  }
  if (size.cx < 1 || size.cy < 1) {
    LONG w = 0, h = 0;
    if (CComPtr<IBasicVideo> video = RendererInterface<IBasicVideo>()) video->GetVideoSize(&w, &h);
    return SIZE{w, h};
  }
  int rotation = 0;
  if (config && SUCCEEDED(config->GetInt("rotation", &rotation)) && (rotation == 90 || rotation == 270))
    std::swap(size.cx, size.cy);
  return size;
}

STDMETHODIMP_(void) CQMVVRAllocatorPresenter::SetPosition(RECT window, RECT video) {
  if (CComPtr<IBasicVideo> basic = RendererInterface<IBasicVideo>()) {
    basic->SetDefaultSourcePosition();
    basic->SetDestinationPosition(video.left, video.top, video.right - video.left, video.bottom - video.top);
  }
  if (CComPtr<IVideoWindow> videoWindow = RendererInterface<IVideoWindow>())
    videoWindow->SetWindowPosition(window.left, window.top, window.right - window.left, window.bottom - window.top);
  CSubPicAllocatorPresenterImpl::SetPosition(window, video);
}

STDMETHODIMP_(bool) CQMVVRAllocatorPresenter::Paint(bool) {
  CComPtr<IRendererConfig> config = RendererInterface<IRendererConfig>();
  return config && SUCCEEDED(config->SetBool("cmd_redraw", true));
}

STDMETHODIMP CQMVVRAllocatorPresenter::GetDIB(BYTE* dib, DWORD* size) {
  CComPtr<IBasicVideo> basic = RendererInterface<IBasicVideo>();
  if (!basic) return E_NOTIMPL;
  if (!size) return E_POINTER;
  LONG bytes = static_cast<LONG>(*size);
  const HRESULT hr = basic->GetCurrentImage(&bytes, reinterpret_cast<LONG*>(dib));
  *size = static_cast<DWORD>(bytes);
  return hr;
}

STDMETHODIMP CQMVVRAllocatorPresenter::GetDisplayedImage(LPVOID* image) {
  CComPtr<IRendererConfig> config = RendererInterface<IRendererConfig>();
  if (!config) return E_FAIL;
  int size = 0;
  return config->GetBin("displayedImage", image, &size);
}

STDMETHODIMP_(bool) CQMVVRAllocatorPresenter::DisplayChange() {
  CComPtr<IRendererConfig> config = RendererInterface<IRendererConfig>();
  return config && SUCCEEDED(config->SetBool("displayChange", true));
}

STDMETHODIMP_(bool) CQMVVRAllocatorPresenter::IsRendering() {
  CComPtr<IRendererConfig> config = RendererInterface<IRendererConfig>();
  int state = 0;
  return config && SUCCEEDED(config->GetInt("playbackState", &state)) && state == 2;
}

STDMETHODIMP CQMVVRAllocatorPresenter::SetRotation(int degrees) {
  if (degrees % 90 != 0) return E_INVALIDARG;
  degrees %= 360;
  if (degrees < 0) degrees += 360;
  CComPtr<IRendererConfig> config = RendererInterface<IRendererConfig>();
  if (!config) return E_NOTIMPL;
  int current = 0;
  HRESULT hr = config->GetInt("rotation", &current);
  if (SUCCEEDED(hr) && current != degrees) {
    hr = config->SetInt("rotation", degrees);
    if (SUCCEEDED(hr)) m_bOtherTransform = true;
  }
  return hr;
}

STDMETHODIMP_(int) CQMVVRAllocatorPresenter::GetRotation() {
  CComPtr<IRendererConfig> config = RendererInterface<IRendererConfig>();
  int rotation = 0;
  if (!config || FAILED(config->GetInt("rotation", &rotation))) return 0;
  return rotation;
}

STDMETHODIMP CQMVVRAllocatorPresenter::SetFlip(bool flip) {
  CComPtr<IRendererConfig> config = RendererInterface<IRendererConfig>();
  if (!config) return E_NOTIMPL;
  bool current = false;
  HRESULT hr = config->GetBool("flip", &current);
  if (SUCCEEDED(hr) && current != flip) {
    hr = config->SetBool("flip", flip);
    if (SUCCEEDED(hr)) m_bOtherTransform = true;
  }
  return hr;
}

STDMETHODIMP_(bool) CQMVVRAllocatorPresenter::GetFlip() {
  CComPtr<IRendererConfig> config = RendererInterface<IRendererConfig>();
  bool flip = false;
  return config && SUCCEEDED(config->GetBool("flip", &flip)) && flip;
}

STDMETHODIMP_(int) CQMVVRAllocatorPresenter::GetRenderType() {
  CComPtr<IRendererConfig> config = RendererInterface<IRendererConfig>();
  int type = 0;
  if (config && config->GetInt("renderType", &type) == S_OK) return type;
  return -1;
}

STDMETHODIMP CQMVVRAllocatorPresenter::ClearPixelShaders(int target) {
  CComPtr<IRendererConfig> config = RendererInterface<IRendererConfig>();
  if (!config) return E_FAIL;
  return config->SetBool(target == 1 ? "cmd_clearPostScaleShaders" : "cmd_clearPreScaleShaders", true);
}

STDMETHODIMP CQMVVRAllocatorPresenter::AddPixelShader(int target, LPCWSTR name, LPCSTR profile, LPCSTR source) {
  const int profileClass = ShaderProfileClass(profile);
  CComPtr<IRendererConfig> config = RendererInterface<IRendererConfig>();
  if (!source || !*source || !config) return E_FAIL;
  int renderType = 0;
  const HRESULT typeResult = config->GetInt("renderType", &renderType);
  if (typeResult != S_OK) return typeResult;
  // A shader whose profile does not fit the renderer's Direct3D is skipped.
  if (!(renderType == 9 && profileClass == 3) && !(renderType == 11 && profileClass == 4)) return S_OK;
  if (target != 0 && target != 1) return S_OK;
  const std::vector<BYTE> blob = ShaderBlob(name, source);
  // The renderer reads the shader from memory of the system's allocator.
  HLOCAL memory = LocalAlloc(LMEM_FIXED, blob.size());
  if (!memory) return S_OK;
  std::memcpy(memory, blob.data(), blob.size());
  const int size = static_cast<int>(blob.size());
  HRESULT hr;
  if (target == 0) {
    hr = config->SetBin("cmd_addPreScaleShader", memory, size);
    if (hr != S_OK) hr = config->SetBin("cmd_addPostScaleShader", memory, size);
  } else {
    hr = config->SetBin("cmd_addPostScaleShader", memory, size);
  }
  LocalFree(memory);
  return hr;
}

STDMETHODIMP_(bool) CQMVVRAllocatorPresenter::ToggleStats() {
  CComPtr<IRendererConfig> config = RendererInterface<IRendererConfig>();
  bool enabled = false;
  if (!config || config->GetBool("statsEnable", &enabled) != S_OK) return false;
  enabled = !enabled;
  config->SetBool("statsEnable", enabled);
  return enabled;
}

// --- the subtitle callback ---

HRESULT CQMVVRAllocatorPresenter::TakeDevice(bool direct3D11, IUnknown* device) {
  if (!device) {
    m_pSubPicQueue.Release();
    m_pAllocator.Release();
    return S_OK;
  }
  const PresenterSettings settings = ReadPresenterSettings();
  const SIZE maximum = SubtitleTextureLimit(settings, GetLargestMonitorSize(SIZE{2560, 1440}));
  m_maxSubtitleTextureSize = m_curSubtitleTextureSize = maximum;

  if (m_pAllocator) {
    m_pAllocator->ChangeDevice(device);
  } else {
    if (direct3D11) {
      if (CComQIPtr<ID3D11Device> d3d11 = device)
        m_pAllocator = new (std::nothrow) CDX11SubPicAllocator(d3d11, maximum);
    } else {
      if (CComQIPtr<IDirect3DDevice9> d3d9 = device)
        m_pAllocator = new (std::nothrow) CDX9SubPicAllocator(d3d9, maximum, true);
    }
    if (!m_pAllocator) return E_FAIL;
  }

  // Direct3D 11 drops what the old device rendered before the new queue is
  // looked at; Direct3D 9 after.
  bool invalidate = false;
  if (direct3D11 && m_pSubPicQueue) m_pSubPicQueue->Invalidate(-1);
  HRESULT hr = S_OK;
  {
    CAutoLock lock(this);
    if (!m_pSubPicQueue) {
      SubPicQueueSettings queueSettings = GetSubPicPresenterSettings().queue;
      queueSettings.nSize = settings.SPCSize2;
      if (settings.SPCSize2 > 0)
        m_pSubPicQueue = new (std::nothrow) CSubPicQueue(queueSettings, m_pAllocator, &hr);
      else
        m_pSubPicQueue = new (std::nothrow) CSubPicQueueNoThread(queueSettings, m_pAllocator, &hr);
      if (!m_pSubPicQueue) hr = E_OUTOFMEMORY;
    } else {
      invalidate = !direct3D11;
    }
  }
  if (FAILED(hr) && direct3D11) return hr;
  if (invalidate) m_pSubPicQueue->Invalidate(-1);
  if (SUCCEEDED(hr) && m_pSubPicQueue && m_pSubPicProvider) m_pSubPicQueue->SetSubPicProvider(m_pSubPicProvider);
  return hr;
}

STDMETHODIMP CQMVVRAllocatorPresenter::SetDevice(IDirect3DDevice9* device) { return TakeDevice(false, device); }

STDMETHODIMP CQMVVRAllocatorPresenter::SetDevice11(ID3D11Device* device) { return TakeDevice(true, device); }

STDMETHODIMP CQMVVRAllocatorPresenter::Render(REFERENCE_TIME start, int left, int top, int right, int bottom, int width,
                                              int height) {
  return RenderEx(start, 0, 0, left, top, right, bottom, width, height);
}

STDMETHODIMP CQMVVRAllocatorPresenter::RenderEx(REFERENCE_TIME start, REFERENCE_TIME stop, REFERENCE_TIME frameDuration,
                                                int left, int top, int right, int bottom, int width, int height) {
  const RECT video{left, top, right, bottom};
  return RenderEx2(start, stop, frameDuration, video, video, RECT{0, 0, width, height}, 1.0);
}

STDMETHODIMP CQMVVRAllocatorPresenter::RenderEx2(REFERENCE_TIME start, REFERENCE_TIME stop,
                                                 REFERENCE_TIME frameDuration, RECT croppedVideo, RECT originalVideo,
                                                 RECT viewport, double videoStretchFactor) {
  return RenderEx3(start, stop, frameDuration, croppedVideo, originalVideo, viewport, videoStretchFactor, 0, 0);
}

STDMETHODIMP CQMVVRAllocatorPresenter::Render11(REFERENCE_TIME start, REFERENCE_TIME stop, REFERENCE_TIME frameDuration,
                                                RECT croppedVideo, RECT originalVideo, RECT viewport,
                                                double videoStretchFactor, int xOffsetInPixels, DWORD flags) {
  return RenderEx3(start, stop, frameDuration, croppedVideo, originalVideo, viewport, videoStretchFactor,
                   xOffsetInPixels, flags);
}

STDMETHODIMP CQMVVRAllocatorPresenter::RenderEx3(REFERENCE_TIME start, REFERENCE_TIME, REFERENCE_TIME frameDuration,
                                                 RECT croppedVideo, RECT, RECT viewport, double videoStretchFactor,
                                                 int xOffsetInPixels, DWORD) {
  if (!m_pSubPicQueue) return E_UNEXPECTED;
  if (!g_frameSetsSubtitleTime) {
    REFERENCE_TIME time = start;
    const double rate = g_dSegmentRate;
    if (g_subtitleFromFile && rate != 0) {
      const REFERENCE_TIME segmentStart = g_rtSegmentStart;
      time = static_cast<REFERENCE_TIME>(static_cast<double>(start - segmentStart) * rate +
                                         static_cast<double>(segmentStart));
    }
    SetTime(time);
  }
  if (frameDuration > 0) {
    m_fps = 10000000.0 / static_cast<double>(frameDuration);
    m_pSubPicQueue->SetFPS(m_fps);
  }
  return AlphaBltSubPic(CRect(viewport), CRect(croppedVideo), videoStretchFactor, xOffsetInPixels);
}

}  // namespace DSObjects
