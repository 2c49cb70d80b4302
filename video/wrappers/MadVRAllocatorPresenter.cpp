/*
 * Lets two external renderers, madVR and DXR, draw this program's subtitles over their pictures.
 * CreateRenderer must come first: it aggregates the renderer into this object and registers a
 * subtitle callback with it. From then on the renderer drives the drawing: it hands over its
 * Direct3D device through SetDevice and asks for subtitles frame by frame. Calls the other way,
 * such as rotation, shaders and redraw, look up an interface on the renderer each time and report
 * failure when it has none.
 */
#include "video/wrappers/MadVRAllocatorPresenter.h"

#include <new>

#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/combase.h"
#include "video/d3d9/PresenterFactory.h"

namespace DSObjects {

namespace {

// The size and aspect the renderer reports, kept as the native ones when
// the size is known.
void KeepRendererSize(SIZE size, SIZE aspect, SIZE& nativeSize, SIZE& nativeAspect) {
  // An unknown size leaves both values alone, so an early call cannot wipe out a size and aspect
  // already learned.
  if (size.cx == 0 || size.cy == 0) return;
  nativeSize = size;
  nativeAspect = aspect;
}

}  // namespace

// --- madVR ---

STDMETHODIMP CmadVRAllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  return QueryRendererThenPresenter(riid, ppv);
}

STDMETHODIMP CmadVRAllocatorPresenter::CreateRenderer(IUnknown** renderer) {
  if (!renderer) return E_POINTER;
  *renderer = nullptr;
  if (m_pRenderer) return E_UNEXPECTED;
  // The owner is passed as the outer object, and COM then requires IID_IUnknown to be the
  // interface asked for.
  const HRESULT hr =
      CoCreateInstance(kMadVRClsid, GetOwner(), CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&m_pRenderer));
  if (FAILED(hr)) return hr;
  if (!m_pRenderer) return E_FAIL;
  // A madVR that takes no callback still plays; it never asks for subtitles.
  if (CComPtr<IRendererSubtitleHost> host = RendererInterface<IRendererSubtitleHost>())
    host->SetCallback(static_cast<ISubRenderCallback4*>(this));
  *renderer = GetOwner();
  (*renderer)->AddRef();
  HookRendererPin();
  return S_OK;
}

STDMETHODIMP_(void) CmadVRAllocatorPresenter::SetPosition(RECT window, RECT video) {
  PositionRenderer(window, video);
  KeepRendererSize(GetVideoSize(false), GetVideoSize(true), m_nativeVideoSize, m_aspectRatio);
}

STDMETHODIMP_(bool) CmadVRAllocatorPresenter::Paint(bool) {
  CComPtr<IMadVRCommand> command = RendererInterface<IMadVRCommand>();
  return command && SUCCEEDED(command->SendCommand("redraw"));
}

STDMETHODIMP CmadVRAllocatorPresenter::SetPixelShader2(LPCSTR source, LPCSTR profile, bool screenSpace) {
  CComPtr<IMadVRExternalPixelShaders> shaders = RendererInterface<IMadVRExternalPixelShaders>();
  if (!shaders) return E_NOTIMPL;
  const int stage = screenSpace ? 1 : 0;
  // Only when both strings are null is the stage cleared; with just one null the call still goes
  // to AddPixelShader.
  if (!source && !profile) return shaders->ClearPixelShaders(stage);
  return shaders->AddPixelShader(source, profile, stage, nullptr);
}

STDMETHODIMP_(bool) CmadVRAllocatorPresenter::IsRendering() {
  CComPtr<IMadVRSettings> settings = RendererInterface<IMadVRSettings>();
  int state = 0;
  return settings && SUCCEEDED(settings->GetInt("playbackState", &state)) && state == 2;
}

STDMETHODIMP CmadVRAllocatorPresenter::SetRotation(int degrees) {
  if (degrees % 90 != 0) return E_INVALIDARG;
  // The remainder keeps its sign, hence the correction: -90 stays -90 and becomes 270, while 450
  // becomes 90.
  degrees %= 360;
  if (degrees < 0) degrees += 360;
  CComPtr<IMadVRCommand> command = RendererInterface<IMadVRCommand>();
  if (!command) return E_NOTIMPL;
  // Read before the rotate command, which may change it. Starting from the requested angle means
  // an unreadable rotation counts as unchanged and sends no redraw; going from 0 to 90 does send
  // one.
  int current = degrees;
  if (CComPtr<IMadVRSettings> settings = RendererInterface<IMadVRSettings>())
    if (FAILED(settings->GetInt("rotation", &current))) current = degrees;
  HRESULT hr = command->SendCommandInt("rotate", degrees);
  if (SUCCEEDED(hr) && current != degrees) hr = command->SendCommand("redraw");
  return hr;
}

STDMETHODIMP_(int) CmadVRAllocatorPresenter::GetRotation() {
  CComPtr<IMadVRSettings> settings = RendererInterface<IMadVRSettings>();
  int rotation = 0;
  if (!settings || FAILED(settings->GetInt("rotation", &rotation))) return 0;
  return rotation;
}

STDMETHODIMP CmadVRAllocatorPresenter::ClearPixelShaders(int target) {
  CComPtr<IMadVRExternalPixelShaders> shaders = RendererInterface<IMadVRExternalPixelShaders>();
  return shaders ? shaders->ClearPixelShaders(target) : E_NOTIMPL;
}

STDMETHODIMP CmadVRAllocatorPresenter::AddPixelShader(int target, LPCWSTR, LPCSTR profile, LPCSTR source) {
  CComPtr<IMadVRExternalPixelShaders> shaders = RendererInterface<IMadVRExternalPixelShaders>();
  return shaders ? shaders->AddPixelShader(source, profile, target, nullptr) : E_NOTIMPL;
}

STDMETHODIMP CmadVRAllocatorPresenter::SetDevice(IDirect3DDevice9* device) {
  const HRESULT hr = TakeDevice(false, device);
  // The base class's version is named because the override would position the renderer; here only
  // the presenter's own rectangles are emptied.
  if (!device) CSubPicAllocatorPresenterImpl::SetPosition(RECT{}, RECT{});
  return hr;
}

STDMETHODIMP CmadVRAllocatorPresenter::RenderEx3(REFERENCE_TIME start, REFERENCE_TIME, REFERENCE_TIME frameDuration,
                                                 RECT croppedVideo, RECT, RECT viewport, double videoStretchFactor,
                                                 int xOffsetInPixels, DWORD) {
  if (!m_pSubPicQueue) return E_UNEXPECTED;
  // These rectangles come from the renderer, so they go to the base class and are not sent back
  // through PositionRenderer.
  CSubPicAllocatorPresenterImpl::SetPosition(viewport, croppedVideo);
  if (!g_frameSetsSubtitleTime) SetTime(SubtitleTimeOfFrame(start));
  // Durations are in 100 ns units: 400000 gives 25 frames per second. Zero or less keeps the
  // previous rate.
  if (frameDuration > 0) {
    m_fps = 10000000.0 / static_cast<double>(frameDuration);
    m_pSubPicQueue->SetFPS(m_fps);
  }
  return AlphaBltSubPic(CRect(viewport), CRect(croppedVideo), videoStretchFactor, xOffsetInPixels);
}

// --- DXR ---

// DXR holds this object, not the wrapper: once the wrapper is gone its
// calls are refused.
class CDXRAllocatorPresenter::CSubRenderCallback : public CUnknown, public CCritSec, public ISubRenderCallback {
 public:
  explicit CSubRenderCallback(CDXRAllocatorPresenter* presenter)
      : CUnknown(L"CSubRenderCallback", nullptr), m_presenter(presenter) {}
  DECLARE_IUNKNOWN
  void Forget() {
    // Waits for a call in progress on another thread, since the calls below hold the same lock
    // throughout. Once this returns, none can reach the presenter.
    CAutoLock lock(this);
    m_presenter = nullptr;
  }
  STDMETHODIMP SetDevice(IDirect3DDevice9* device) override {
    CAutoLock lock(this);
    return m_presenter ? m_presenter->SetDevice(device) : E_UNEXPECTED;
  }
  STDMETHODIMP Render(REFERENCE_TIME start, int left, int top, int right, int bottom, int width, int height) override {
    CAutoLock lock(this);
    return m_presenter ? m_presenter->Render(start, left, top, right, bottom, width, height) : E_UNEXPECTED;
  }

 private:
  // Holds no reference; Forget clears it before the presenter goes.
  CDXRAllocatorPresenter* m_presenter;
};

CDXRAllocatorPresenter::~CDXRAllocatorPresenter() {
  // The destructor body runs before members and bases are destroyed, so a callback still running
  // finds the presenter's parts in place.
  if (m_callback) m_callback->Forget();
}

STDMETHODIMP CDXRAllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  return QueryRendererThenPresenter(riid, ppv);
}

STDMETHODIMP CDXRAllocatorPresenter::CreateRenderer(IUnknown** renderer) {
  if (!renderer) return E_POINTER;
  *renderer = nullptr;
  if (m_pRenderer) return E_UNEXPECTED;
  // Success is judged by the pointer, not by the returned code.
  CoCreateInstance(kDXRClsid, GetOwner(), CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&m_pRenderer));
  if (!m_pRenderer) return E_FAIL;
  CComPtr<IRendererSubtitleHost> host = RendererInterface<IRendererSubtitleHost>();
  auto* callback = host ? new (std::nothrow) CSubRenderCallback(this) : nullptr;
  // A CUnknown starts with a count of zero, so this takes the first reference before the renderer
  // can add and release its own.
  CComPtr<ISubRenderCallback> held = callback;
  if (!callback || FAILED(host->SetCallback(callback))) {
    // The callback is cut off first, in case the renderer kept it despite failing. The host
    // interface is released while the inner object still exists, and the emptied m_pRenderer lets
    // CreateRenderer be tried again.
    if (callback) callback->Forget();
    host.Release();
    m_pRenderer.Release();
    return E_FAIL;
  }
  m_pCallback = held;
  m_callback = callback;
  *renderer = GetOwner();
  (*renderer)->AddRef();
  return S_OK;
}

STDMETHODIMP_(void) CDXRAllocatorPresenter::SetPosition(RECT window, RECT video) {
  PositionRenderer(window, video);
  KeepRendererSize(GetVideoSize(false), GetVideoSize(true), m_nativeVideoSize, m_aspectRatio);
}

STDMETHODIMP CDXRAllocatorPresenter::SetDevice(IDirect3DDevice9* device) {
  const HRESULT hr = TakeDevice(false, device);
  if (!device) CSubPicAllocatorPresenterImpl::SetPosition(RECT{}, RECT{});
  return hr;
}

STDMETHODIMP CDXRAllocatorPresenter::RenderEx3(REFERENCE_TIME start, REFERENCE_TIME, REFERENCE_TIME, RECT croppedVideo,
                                               RECT, RECT viewport, double, int, DWORD) {
  CSubPicAllocatorPresenterImpl::SetPosition(viewport, croppedVideo);
  // The frame's start is used as it is, without the conversion the madVR path applies.
  SetTime(start);
  // Drawn unstretched and with no offset; the result is not passed on, so DXR gets S_OK even when
  // no subtitle was drawn.
  AlphaBltSubPic(CRect(viewport), CRect(croppedVideo), 1.0, 0);
  return S_OK;
}

}  // namespace DSObjects
