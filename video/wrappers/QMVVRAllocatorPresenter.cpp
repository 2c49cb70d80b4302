/*
 * Finds, loads and drives the QMV Video Renderer as an aggregated filter behind the presenter
 * interface. CreateRenderer tries the copy in the player's folder, then a registered one, and
 * installs this object as the subtitle callback for Direct3D 9, 11 or both. Most later requests
 * become reads and writes of named options through IRendererConfig, fetched anew for each call, so
 * a renderer without it gives a failure or a neutral value. The renderer hands its device to
 * SetDevice or SetDevice11, which build the subtitle queue, and its frames then arrive in
 * RenderEx3.
 */
#include "video/wrappers/QMVVRAllocatorPresenter.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "app/Edition.h"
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
#include "video/d3d9/PresenterFactory.h"

CString GetQmvVideoRendererPath() {
  CString folder = CombinePath(GetParentFolder(GetModuleFilePath()), L"QMVVR\\");
  // QMV-ZUreda knows the renderer by its 64-bit name only.
  if (!IsSecondEdition()) {
    CString path = CombinePath(folder, L"QmvVideoRenderer.ax");
    if (GetFileAttributesW(path.GetString()) != INVALID_FILE_ATTRIBUTES) return path;
  }
  // Returned without checking that the file exists, so a path from here may still fail to load.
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
  // COM allows only IUnknown to be asked for when an outer object is given; what comes back is the
  // renderer's own IUnknown, which the wrapper needs to reach its interfaces.
  return factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(renderer));
}

namespace DSObjects {

namespace {

// The profile's shader class: 3 for the Direct3D 9 profiles, 4 for ps_4_0.
int ShaderProfileClass(LPCSTR profile) {
  // 0 fits no renderer type, so AddPixelShader skips a shader with a missing or unlisted profile.
  // The match is exact, including case.
  if (!profile) return 0;
  for (const char* p : {"ps_2_0", "ps_2_a", "ps_2_b", "ps_3_0"})
    if (std::strcmp(profile, p) == 0) return 3;
  return std::strcmp(profile, "ps_4_0") == 0 ? 4 : 0;
}

void AppendUint32(std::vector<BYTE>& out, std::uint32_t value) {
  // Lowest byte first: 0x102 is written as 02 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// "NAME", its byte length and the UTF-16 name (when there is one), then
// "CODE", the source's length and the source.
std::vector<BYTE> ShaderBlob(LPCWSTR name, LPCSTR source) {
  // Name "ab" with source "xy" gives NAME, 04 00 00 00, 61 00 62 00, CODE, 02 00 00 00, 78 79: 22
  // bytes. A null or empty name leaves out the whole NAME part. The source must not be null, which
  // AddPixelShader checks first.
  std::vector<BYTE> blob;
  if (name && *name) {
    std::vector<std::uint16_t> utf16;
    for (const wchar_t* c = name; *c; ++c) {
      std::uint32_t code = static_cast<std::uint32_t>(*c);
      // Where wchar_t is 32 bits wide, characters past 0xFFFF need a surrogate pair: 0x1F600
      // becomes 0xF600, then 0xD83D and 0xDE00.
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
  // Counts the source's bytes without its terminating zero, which is not stored either.
  AppendUint32(blob, static_cast<std::uint32_t>(length));
  blob.insert(blob.end(), source, source + length);
  return blob;
}

}  // namespace

STDMETHODIMP CQMVVRAllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  return QueryRendererThenPresenter(riid, ppv);
}

STDMETHODIMP CQMVVRAllocatorPresenter::CreateRenderer(IUnknown** renderer) {
  if (!renderer) return E_POINTER;
  // One wrapper serves one renderer; a second call must not overwrite the one already held.
  if (m_pRenderer) return E_UNEXPECTED;
  *renderer = nullptr;
  HRESULT hr = CreateQmvVideoRenderer(&m_pRenderer, GetOwner());
  if (FAILED(hr)) {
    // With no registered copy to fall back on, the caller gets the error of the first attempt, not
    // that of a hopeless second one.
    if (!IsClsidRegistered(kQmvVideoRendererClsid)) return hr;
    hr = CoCreateInstance(kQmvVideoRendererClsid, GetOwner(), CLSCTX_ALL, IID_IUnknown,
                          reinterpret_cast<void**>(&m_pRenderer));
    if (FAILED(hr)) return hr;
  }
  {
    CComPtr<IRendererSubtitleHost> host = RendererInterface<IRendererSubtitleHost>();
    CComPtr<IRendererSubtitleHost11> host11 = RendererInterface<IRendererSubtitleHost11>();
    // One of the two callback interfaces is enough, but each one the renderer offers must accept
    // the callback. Without this the renderer would run with no way to ask for subtitles.
    bool refused = !host && !host11;
    if (host && FAILED(host->SetCallback(static_cast<ISubRenderCallback4*>(this)))) refused = true;
    if (host11 && FAILED(host11->SetCallback11(static_cast<ISubRender11Callback*>(this)))) refused = true;
    if (refused) {
      // In aggregation these pointers are counted on the wrapper and do not keep the renderer
      // alive, so they must go before m_pRenderer, whose release may destroy it.
      host.Release();
      host11.Release();
      m_pRenderer.Release();
      return E_FAIL;
    }
  }
  // The graph holds the wrapper, which answers for the renderer.
  *renderer = GetOwner();
  (*renderer)->AddRef();
  // These options are optional: a renderer without the interface, or one that refuses them, is
  // still used.
  if (CComPtr<IRendererConfig> config = RendererInterface<IRendererConfig>()) {
    config->SetBool("lessRedraws", true);
    config->SetBool("d3dFullscreenControl", true);
  }
  HookRendererPin();
  return S_OK;
}

STDMETHODIMP_(SIZE) CQMVVRAllocatorPresenter::GetVideoSize(bool correctAspect) const {
  SIZE size{0, 0};
  if (correctAspect) return RendererVideoSize(true);
  CComPtr<IRendererConfig> config = RendererInterface<IRendererConfig>();
  LONGLONG packed = 0;
  // Width is in the low 32 bits and height in the high 32: 0x0000043800000780 is 1920 x 1080. This
  // answer returns at once, before the format and rotation steps below.
  if (config && SUCCEEDED(config->GetInt64("originalVideoSize", &packed)))
    return SIZE{static_cast<LONG>(packed & 0xFFFFFFFF), static_cast<LONG>(static_cast<ULONGLONG>(packed) >> 32)};
  if (CComPtr<IBaseFilter> filter = RendererInterface<IBaseFilter>()) {
    if (IPin* pin = GetFirstPinOfDirection(filter, PINDIR_INPUT)) {
      AM_MEDIA_TYPE type{};
      if (SUCCEEDED(pin->ConnectionMediaType(&type))) {
        // The length is checked before the cast so that a short format block is not read past its
        // end.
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
  // An empty source rectangle is common in media types, so the size then comes from IBasicVideo.
  if (size.cx < 1 || size.cy < 1) return RendererVideoSize(false);
  int rotation = 0;
  // Only the size read from the media type is turned here: 1920 x 1080 at 90 or 270 becomes 1080 x
  // 1920.
  if (config && SUCCEEDED(config->GetInt("rotation", &rotation)) && (rotation == 90 || rotation == 270))
    std::swap(size.cx, size.cy);
  return size;
}

STDMETHODIMP_(void) CQMVVRAllocatorPresenter::SetPosition(RECT window, RECT video) {
  PositionRenderer(window, video);
  CSubPicAllocatorPresenterImpl::SetPosition(window, video);
}

STDMETHODIMP_(bool) CQMVVRAllocatorPresenter::Paint(bool) {
  CComPtr<IRendererConfig> config = RendererInterface<IRendererConfig>();
  // Commands are sent as options set to true; the result says whether the renderer accepted the
  // redraw, not that it has finished.
  return config && SUCCEEDED(config->SetBool("cmd_redraw", true));
}

STDMETHODIMP CQMVVRAllocatorPresenter::GetDIB(BYTE* dib, DWORD* size) { return RendererImage(dib, size); }

STDMETHODIMP CQMVVRAllocatorPresenter::GetDisplayedImage(LPVOID* image) {
  CComPtr<IRendererConfig> config = RendererInterface<IRendererConfig>();
  if (!config) return E_FAIL;
  // GetBin needs somewhere to put the size, but the caller is given only the pointer.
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
  // The remainder keeps its sign in C++, hence the added turn: -90 stays -90 and becomes 270,
  // while 450 becomes 90.
  degrees %= 360;
  if (degrees < 0) degrees += 360;
  CComPtr<IRendererConfig> config = RendererInterface<IRendererConfig>();
  if (!config) return E_NOTIMPL;
  int current = 0;
  HRESULT hr = config->GetInt("rotation", &current);
  // Writing only a real change keeps m_bOtherTransform, and the repaint it stands for, from being
  // set for nothing.
  if (SUCCEEDED(hr) && current != degrees) {
    hr = config->SetInt("rotation", degrees);
    if (SUCCEEDED(hr)) m_bOtherTransform = true;
  }
  return hr;
}

STDMETHODIMP_(int) CQMVVRAllocatorPresenter::GetRotation() {
  CComPtr<IRendererConfig> config = RendererInterface<IRendererConfig>();
  int rotation = 0;
  // A failed read looks the same as an unrotated picture.
  if (!config || FAILED(config->GetInt("rotation", &rotation))) return 0;
  return rotation;
}

STDMETHODIMP CQMVVRAllocatorPresenter::SetFlip(bool flip) {
  CComPtr<IRendererConfig> config = RendererInterface<IRendererConfig>();
  if (!config) return E_NOTIMPL;
  bool current = false;
  HRESULT hr = config->GetBool("flip", &current);
  // As with rotation, setting the present value again succeeds without marking a repaint.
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
  // -1 means the renderer gave no type, which callers can tell from the 9 and 11 that
  // AddPixelShader compares with.
  if (config && config->GetInt("renderType", &type) == S_OK) return type;
  return -1;
}

STDMETHODIMP CQMVVRAllocatorPresenter::ClearPixelShaders(int target) {
  CComPtr<IRendererConfig> config = RendererInterface<IRendererConfig>();
  if (!config) return E_FAIL;
  // Target 1 is the stage after scaling; any other value clears the one before it.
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
  // An unknown target is skipped quietly, like a profile that does not fit.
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
    // A shader refused before scaling is offered to the stage after it, and the result returned is
    // then that of the second try.
    if (hr != S_OK) hr = config->SetBin("cmd_addPostScaleShader", memory, size);
  } else {
    hr = config->SetBin("cmd_addPostScaleShader", memory, size);
  }
  // Freed only here because both attempts above use the same block.
  LocalFree(memory);
  return hr;
}

STDMETHODIMP_(bool) CQMVVRAllocatorPresenter::ToggleStats() {
  CComPtr<IRendererConfig> config = RendererInterface<IRendererConfig>();
  bool enabled = false;
  if (!config || config->GetBool("statsEnable", &enabled) != S_OK) return false;
  enabled = !enabled;
  // The result of the write is not looked at: the value returned is the state asked for, and false
  // can also mean that the option could not be read.
  config->SetBool("statsEnable", enabled);
  return enabled;
}

// --- the subtitle callback ---

STDMETHODIMP CQMVVRAllocatorPresenter::SetDevice(IDirect3DDevice9* device) { return TakeDevice(false, device); }

// Both device kinds share one allocator and one queue, so a null from either entry drops them.
STDMETHODIMP CQMVVRAllocatorPresenter::SetDevice11(ID3D11Device* device) { return TakeDevice(true, device); }

STDMETHODIMP CQMVVRAllocatorPresenter::Render11(REFERENCE_TIME start, REFERENCE_TIME stop, REFERENCE_TIME frameDuration,
                                                RECT croppedVideo, RECT originalVideo, RECT viewport,
                                                double videoStretchFactor, int xOffsetInPixels, DWORD flags) {
  // The arguments match one for one, so Direct3D 11 frames take the same path as Direct3D 9 ones.
  return RenderEx3(start, stop, frameDuration, croppedVideo, originalVideo, viewport, videoStretchFactor,
                   xOffsetInPixels, flags);
}

STDMETHODIMP CQMVVRAllocatorPresenter::RenderEx3(REFERENCE_TIME start, REFERENCE_TIME, REFERENCE_TIME frameDuration,
                                                 RECT croppedVideo, RECT, RECT viewport, double videoStretchFactor,
                                                 int xOffsetInPixels, DWORD) {
  // There is no queue before the first device arrives or after the renderer has let its device go.
  if (!m_pSubPicQueue) return E_UNEXPECTED;
  // The time is set before the drawing below, so that the subtitle picked belongs to this frame;
  // it is left alone when g_frameSetsSubtitleTime is set.
  if (!g_frameSetsSubtitleTime) SetTime(SubtitleTimeOfFrame(start));
  if (frameDuration > 0) {
    // Durations are in 100 ns units: 400000 gives 25 frames a second. A duration of 0, as Render
    // passes on, would divide by zero, so the last known rate stays.
    m_fps = 10000000.0 / static_cast<double>(frameDuration);
    m_pSubPicQueue->SetFPS(m_fps);
  }
  return AlphaBltSubPic(CRect(viewport), CRect(croppedVideo), videoStretchFactor, xOffsetInPixels);
}

}  // namespace DSObjects
