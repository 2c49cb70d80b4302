/*
 * Puts the player's Direct3D 9 presenter into Media Foundation's enhanced video renderer (EVR). A
 * mixer thread takes free samples, lets the EVR's mixer draw into their surfaces and queues them;
 * a present thread compares the first queued one with the clock and paints, holds or drops it; a
 * released sample returns to the free list through a callback. A third thread measures the
 * display's refresh. The threads run from InitServicePointers to ReleaseServicePointers, and a
 * device reset stops and restarts them. The sample lists share one lock, which comes last in the
 * order given above FlushScheduledSamples.
 */
#include "video/evr/EVRAllocatorPresenter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>

#include "app/AppSettings.h"
#include "app/Edition.h"
#include "app/VendrakeApp.h"
#include "common/GraphHelpers.h"
#include "common/MediaTypeNames.h"
#include "platform/base/winbase.h"
#include "platform/com/ComObject.h"
#include "platform/com/objbase.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/evcode.h"
#include "platform/gdi/wingdi.h"
#include "platform/mf/mfapi.h"
#include "platform/mf/mferror.h"
#include "platform/modules/libloaderapi.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/timeapi.h"
#include "video/d3d9/D3DNames.h"
#include "video/d3d9/OuterMixerBitmap.h"
#include "video/d3d9/PresenterFactory.h"
#include "video/d3d9/TimingRing.h"
#include "video/evr/EVRMediaTypes.h"

namespace DSObjects {

namespace {

// Ten seconds. It bounds the wait for a thread to end, and also counts the passes of at least 1 ms
// that ProcessMessage gives the present thread to take up a flush or a new media type.
constexpr DWORD kThreadEndWaitMs = 10000;

// The settings the present thread reads on every pass.
struct PassSettings {
  bool vsync = false;
  bool accurateVSync = false;
  bool frameTimeCorrection = false;
  int outputRange = 0;
};
// Read anew by each caller, so a changed option takes effect at the next pass. Without an
// application object everything is off and the range is 0.
PassSettings ReadPassSettings() {
  PassSettings s;
  if (const CAppSettings* app = AfxGetAppSettings()) {
    const VideoRendererSettings& r = app->m_rendererSettings;
    s.vsync = r.VMRVSync;
    s.accurateVSync = r.VMRVSyncAccurate2;
    s.frameTimeCorrection = r.EVREnableFrameTimeCorrection;
    s.outputRange = r.EVROutputRange;
  }
  return s;
}

// While subtitles are rendered through libass the queue renders on demand.
void ApplyQueueSizeRule() {
  // Runs again for each newly queued frame and each output type that is built, so a change to
  // libass while playing is met at the next frame.
  if (CAppSettings* app = AfxGetAppSettings())
    if (app->SPCSize2 > 0 && (app->RenderSSAUsingLibass || app->RenderSRTUsingLibass)) app->SPCSize2 = 0;
  DropSubPicQueueAheadForLibass();
}

// For video subtypes made from a FOURCC or a Direct3D format number, the first field of the GUID
// is that code. The merit and the format's name are looked up by it.
DWORD FirstFourBytes(const GUID& guid) { return guid.Data1; }

}  // namespace

namespace evr {

// With the default timer period a wait of 1 ms can last many times that, which would ruin the
// pacing of loops that sleep 1 ms a turn. The period is kept because timeEndPeriod has to be given
// the same value as timeBeginPeriod.
TimerResolution::TimerResolution() {
  TIMECAPS caps{};
  if (timeGetDevCaps(&caps, sizeof caps) == MMSYSERR_NOERROR) {
    m_period = std::min(caps.wPeriodMin, caps.wPeriodMax);
    timeBeginPeriod(m_period);
  }
}
TimerResolution::~TimerResolution() {
  if (m_period) timeEndPeriod(m_period);
}

// Joins the calling thread to the "Playback" class of the multimedia scheduler. The library is
// loaded at run time, so without it, or without one of its functions, the thread just keeps its
// ordinary priority. The object has to be made and destroyed on the thread it serves.
PlaybackTask::PlaybackTask() {
  m_module = LoadLibraryW(L"avrt.dll");
  if (!m_module) return;
  auto join = reinterpret_cast<HANDLE (*)(LPCWSTR, LPDWORD)>(GetProcAddress(m_module, "AvSetMmThreadCharacteristicsW"));
  auto priority = reinterpret_cast<BOOL (*)(HANDLE, int)>(GetProcAddress(m_module, "AvSetMmThreadPriority"));
  m_revert = reinterpret_cast<BOOL (*)(HANDLE)>(GetProcAddress(m_module, "AvRevertMmThreadCharacteristics"));
  DWORD index = 0;
  if (join) m_task = join(L"Playback", &index);
  if (m_task && priority) priority(m_task, 1 /* AVRT_PRIORITY_HIGH */);
}
PlaybackTask::~PlaybackTask() {
  // The function called here lives in the library, so the library is let go after it.
  if (m_task && m_revert) m_revert(m_task);
  if (m_module) FreeLibrary(m_module);
}

}  // namespace evr

// Hands every tracked sample whose last reference went back to the presenter,
// while there is one.
class CEVRAllocatorPresenter::TrackedSampleCallback final : public qmv::platform::ComObject<IMFAsyncCallback> {
 public:
  explicit TrackedSampleCallback(CEVRAllocatorPresenter* presenter) : m_presenter(presenter) {}
  // Invoke holds the same lock during its call into the presenter. Once this returns, no such call
  // is running and none can begin, even if the callback lives longer than the presenter. It must
  // not be called with the sample-queue lock held, because Invoke takes that one second.
  void Detach() {
    std::lock_guard guard(m_lock);
    m_presenter = nullptr;
  }
  STDMETHODIMP GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(IMFAsyncResult* result) override {
    std::lock_guard guard(m_lock);
    // After Detach the sample is not kept by anyone here and goes with the result that carries it.
    return m_presenter ? m_presenter->OnSampleReleased(result) : S_OK;
  }

 private:
  std::mutex m_lock;
  // Not a counted reference: Detach has to clear it before the presenter goes.
  CEVRAllocatorPresenter* m_presenter;
};

// ------------------------------------------------------------------ COuterEVR

COuterEVR::COuterEVR(LPUNKNOWN outer, CEVRAllocatorPresenter* presenter)
    : CUnknown(L"COuterEVR", outer), m_pPresenter(presenter) {}

COuterEVR::~COuterEVR() {
  if (m_pPresenter) {
    // The presenter's pointer to this object is read under this lock by RendererFilter and cleared
    // under it here. In the other direction the presenter's destructor calls ForgetPresenter, so
    // either of the two may go first.
    std::lock_guard lock(m_pPresenter->m_servicesLock);
    m_pPresenter->m_pOuterEVR = nullptr;
  }
  // Holds no reference of its own (see CreateInner), so it is cleared and not released, before the
  // inner renderer it points into goes.
  m_pEVRBase = nullptr;
  m_pEVR.Release();
}

HRESULT COuterEVR::CreateInner() {
  // The EVR is made as an aggregated part of this object: its interfaces pass reference counts and
  // queries on to this object's controlling unknown. COM requires IID_IUnknown to be asked for in
  // that case, and the pointer received is the one that really owns the inner object.
  HRESULT hr = CoCreateInstance(CLSID_EnhancedVideoRenderer, GetOwner(), CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&m_pEVR));
  if (FAILED(hr) || !m_pEVR) return FAILED(hr) ? hr : E_FAIL;
  IBaseFilter* base = nullptr;
  hr = m_pEVR->QueryInterface(__uuidof(IBaseFilter), reinterpret_cast<void**>(&base));
  if (FAILED(hr) || !base) return FAILED(hr) ? hr : E_NOINTERFACE;
  // The reference went to this object (the controlling unknown): keeping it
  // would keep this object for ever.
  m_pEVRBase = base;
  base->Release();
  return S_OK;
}

// The order decides who answers. The filter interfaces listed first come from this object, so that
// GetState can step in. What is not listed goes to the inner EVR, and what that does not know goes
// to the presenter.
STDMETHODIMP COuterEVR::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown) return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  if (riid == __uuidof(IVMRMixerBitmap9)) return GetInterface(static_cast<IVMRMixerBitmap9*>(this), ppv);
  if (riid == __uuidof(IBaseFilter)) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
  if (riid == __uuidof(IMediaFilter)) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
  if (riid == __uuidof(IPersist)) return GetInterface(static_cast<IPersist*>(this), ppv);
  // Until CreateInner has made the renderer, just the interfaces above are answered and the
  // presenter is not asked either.
  if (m_pEVR) {
    if (SUCCEEDED(m_pEVR->QueryInterface(riid, ppv)) && *ppv) return S_OK;
    *ppv = nullptr;
    if (m_pPresenter && SUCCEEDED(m_pPresenter->QueryInterface(riid, ppv)) && *ppv) return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// This and the filter methods below go straight to the inner renderer, except for GetState while
// frames are starving. Before CreateInner has found that interface they answer E_NOTIMPL.
STDMETHODIMP COuterEVR::GetClassID(CLSID* pClassID) {
  return m_pEVRBase ? m_pEVRBase->GetClassID(pClassID) : E_NOTIMPL;
}
STDMETHODIMP COuterEVR::Stop() { return m_pEVRBase ? m_pEVRBase->Stop() : E_NOTIMPL; }
STDMETHODIMP COuterEVR::Pause() { return m_pEVRBase ? m_pEVRBase->Pause() : E_NOTIMPL; }
STDMETHODIMP COuterEVR::Run(REFERENCE_TIME tStart) { return m_pEVRBase ? m_pEVRBase->Run(tStart) : E_NOTIMPL; }

STDMETHODIMP COuterEVR::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
  // While a starvation holds the graph, the filter calls itself paused but not ready, at once and
  // without using the timeout. The question itself is what ends the episode:
  // HoldsGraphWhileStarving looks at the queue each time and lets go when it has refilled, and the
  // real state is then returned.
  if (m_pPresenter && m_pPresenter->HoldsGraphWhileStarving()) {
    if (!State) return E_POINTER;
    *State = State_Paused;
    return VFW_S_STATE_INTERMEDIATE;
  }
  return m_pEVRBase ? m_pEVRBase->GetState(dwMilliSecsTimeout, State) : E_NOTIMPL;
}

STDMETHODIMP COuterEVR::SetSyncSource(IReferenceClock* pClock) {
  return m_pEVRBase ? m_pEVRBase->SetSyncSource(pClock) : E_NOTIMPL;
}
STDMETHODIMP COuterEVR::GetSyncSource(IReferenceClock** pClock) {
  return m_pEVRBase ? m_pEVRBase->GetSyncSource(pClock) : E_NOTIMPL;
}
STDMETHODIMP COuterEVR::EnumPins(IEnumPins** ppEnum) { return m_pEVRBase ? m_pEVRBase->EnumPins(ppEnum) : E_NOTIMPL; }
STDMETHODIMP COuterEVR::FindPin(LPCWSTR Id, IPin** ppPin) {
  return m_pEVRBase ? m_pEVRBase->FindPin(Id, ppPin) : E_NOTIMPL;
}
STDMETHODIMP COuterEVR::QueryFilterInfo(FILTER_INFO* pInfo) {
  return m_pEVRBase ? m_pEVRBase->QueryFilterInfo(pInfo) : E_NOTIMPL;
}
STDMETHODIMP COuterEVR::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
  return m_pEVRBase ? m_pEVRBase->JoinFilterGraph(pGraph, pName) : E_NOTIMPL;
}
STDMETHODIMP COuterEVR::QueryVendorInfo(LPWSTR* pVendorInfo) {
  return m_pEVRBase ? m_pEVRBase->QueryVendorInfo(pVendorInfo) : E_NOTIMPL;
}

// The mixer bitmap of the DirectShow interface is kept by the presenter, not by the EVR. Setting
// and updating take the same record and so do the same thing.
STDMETHODIMP COuterEVR::SetAlphaBitmap(const VMR9AlphaBitmap* bitmap) {
  return SetOuterMixerBitmap(m_pPresenter, bitmap);
}
STDMETHODIMP COuterEVR::UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* bitmap) {
  return SetOuterMixerBitmap(m_pPresenter, bitmap);
}
STDMETHODIMP COuterEVR::GetAlphaBitmapParameters(VMR9AlphaBitmap* bitmap) {
  return GetOuterMixerBitmap(m_pPresenter, bitmap);
}

// ------------------------------------------------------------------ construction

CEVRAllocatorPresenter::CEVRAllocatorPresenter(HWND hWnd, bool bFullscreen, HRESULT& hr, CString& _Error,
                                               bool bIsPreview)
    : CDX9AllocatorPresenter(hWnd, bFullscreen, hr, true, _Error, bIsPreview) {
  // Paired with the shutdown at the end of the destructor (see there).
  MFStartup(MF_VERSION, MFSTARTUP_LITE);
  ApplyQueueSizeRule();
  // The base constructor reports through `hr`. From here on a failure leaves the later members
  // unset, which is why the destructor tests the callback and methods test the device manager
  // before use.
  if (FAILED(hr)) {
    _Error += L"DX9AllocatorPresenter failed\n";
    return;
  }
  m_pTrackedSampleCallback.Attach(new TrackedSampleCallback(this));

  hr = DXVA2CreateDirect3DDeviceManager9(&m_nResetToken, &m_pD3DManager);
  if (FAILED(hr) || !m_pD3DManager) {
    _Error += L"DXVA2CreateDirect3DDeviceManager9 failed\n";
    if (SUCCEEDED(hr)) hr = E_FAIL;
    return;
  }
  // The manager is how the mixer and hardware decoders share this presenter's device. The token
  // proves the right to hand it a device, and OnResetDevice needs the same one later.
  hr = m_pD3DManager->ResetDevice(m_pD3DDev, m_nResetToken);
  if (FAILED(hr)) {
    _Error += L"m_pD3DManager->ResetDevice failed\n";
    return;
  }

  const PresenterSettings settings = ReadPresenterSettings();
  // One surface serves a preview, or any surface usage other than 2. Otherwise there are at least
  // four, so a setting of 2 becomes 4, and no more than the surface array holds.
  m_nNbDXSurface = (bIsPreview || settings.APSurfaceUsage != 2) ? 1 : std::clamp(settings.EVRBuffers, 4, kMaxSurfaces);
}

CEVRAllocatorPresenter::~CEVRAllocatorPresenter() {
  // The threads use nearly everything released below, so they are stopped first.
  StopPresenterThreads();
  // Threads that did not end in time were asked to; they end once the call
  // they are in returns, and are given that long again (bounded: a presenter
  // that never goes would hold the player).
  for (HANDLE thread : m_lateThreads) {
    if (WaitForSingleObject(thread, 3 * kThreadEndWaitMs) != WAIT_OBJECT_0)
      std::fprintf(stderr, "EVR presenter: a thread still runs as the presenter goes\n");
    CloseHandle(thread);
  }
  m_lateThreads.clear();
  // Detached before the samples go: those released below still reach the callback, which then no
  // longer enters this half-destroyed object.
  if (m_pTrackedSampleCallback) static_cast<TrackedSampleCallback*>(m_pTrackedSampleCallback.p)->Detach();
  {
    std::lock_guard lock(m_servicesLock);
    // The filter may live on in a graph after the presenter. It must then stop asking the
    // presenter for state and interfaces.
    if (m_pOuterEVR) m_pOuterEVR->ForgetPresenter();
    m_pOuterEVR = nullptr;
  }
  m_pMediaType.Release();
  m_pClock.Release();
  m_pD3DManager.Release();
  // One pin can be hooked in the whole program, so a presenter that did not install the hook
  // leaves it to its owner.
  if (m_bHookedNewSegment) UnhookNewSegment();
  {
    CAutoLock lock(&m_SampleQueueLock);
    m_pCurrentlyDisplayedSample.Release();
    m_FreeSamples.clear();
    m_ScheduledSamples.clear();
  }
  m_pSink.Release();
  m_pMixer.Release();
  // The tracked samples let go above come back through the work queue, each
  // holding its surface and so the device. Waiting here until the queue has
  // run them lets the device go with the presenter: not later, when a busy
  // queue gets to them, nor never, when the process ends first.
  MFShutdown();
}

STDMETHODIMP CEVRAllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // IMFVideoPresenter derives from IMFClockStateSink, so one pointer serves both.
  if (riid == __uuidof(IMFVideoPresenter) || riid == __uuidof(IMFClockStateSink))
    return GetInterface(static_cast<IMFVideoPresenter*>(this), ppv);
  if (riid == __uuidof(IMFTopologyServiceLookupClient))
    return GetInterface(static_cast<IMFTopologyServiceLookupClient*>(this), ppv);
  if (riid == __uuidof(IMFVideoDeviceID)) return GetInterface(static_cast<IMFVideoDeviceID*>(this), ppv);
  if (riid == __uuidof(IMFGetService)) return GetInterface(static_cast<IMFGetService*>(this), ppv);
  if (riid == __uuidof(IMFAsyncCallback)) return GetInterface(static_cast<IMFAsyncCallback*>(this), ppv);
  if (riid == __uuidof(IMFVideoDisplayControl)) return GetInterface(static_cast<IMFVideoDisplayControl*>(this), ppv);
  if (riid == __uuidof(IMFVideoMixerBitmap)) return GetInterface(static_cast<IMFVideoMixerBitmap*>(this), ppv);
  if (riid == __uuidof(IQualProp)) return GetInterface(static_cast<IQualProp*>(this), ppv);
  if (riid == __uuidof(IMFRateSupport)) return GetInterface(static_cast<IMFRateSupport*>(this), ppv);
  if (riid == __uuidof(IVideoPresenterRendererMaker))
    return GetInterface(static_cast<IVideoPresenterRendererMaker*>(this), ppv);
  // Answers with the real manager and not with this object, whose methods of the same interface
  // only pass calls on. The reference and the identity are then the manager's.
  if (riid == __uuidof(IDirect3DDeviceManager9))
    return m_pD3DManager ? m_pD3DManager->QueryInterface(riid, ppv) : E_NOINTERFACE;
  return CDX9AllocatorPresenter::NonDelegatingQueryInterface(riid, ppv);
}

// Makes the filter the graph receives: an outer object, the EVR inside it, and this object
// installed as the EVR's presenter. When a step fails, `holder` drops the outer object, and its
// destructor clears m_pOuterEVR again.
STDMETHODIMP CEVRAllocatorPresenter::CreateRenderer(IUnknown** ppRenderer) {
  if (!ppRenderer) return E_POINTER;
  *ppRenderer = nullptr;
  auto* outer = new (std::nothrow) COuterEVR(nullptr, this);
  if (!outer) return E_FAIL;
  // A new CUnknown has a count of zero. Without this reference the first matched AddRef and
  // Release, while the inner renderer is being made, would destroy the object.
  outer->NonDelegatingAddRef();
  CComPtr<IUnknown> holder;
  holder.Attach(outer->InnerUnknown());  // the reference just taken
  if (FAILED(outer->CreateInner()) || !outer->Inner()) return E_FAIL;
  {
    std::lock_guard lock(m_servicesLock);
    m_pOuterEVR = outer;
  }

  CComPtr<IBaseFilter> filter;
  HRESULT hr = holder->QueryInterface(__uuidof(IBaseFilter), reinterpret_cast<void**>(&filter));
  if (FAILED(hr)) return hr;
  CComPtr<IMFGetService> service;
  hr = filter->QueryInterface(__uuidof(IMFGetService), reinterpret_cast<void**>(&service));
  if (FAILED(hr)) return hr;
  CComPtr<IEVRFilterConfig> config;
  hr = filter->QueryInterface(__uuidof(IEVRFilterConfig), reinterpret_cast<void**>(&config));
  if (FAILED(hr)) return hr;
  // Three input streams leave room for substreams; a renderer that mixes
  // only one still plays the video.
  if (!m_bIsPreview) config->SetNumberOfStreams(3);
  CComPtr<IMFVideoRenderer> renderer;
  hr = service->GetService(MR_VIDEO_RENDER_SERVICE, __uuidof(IMFVideoRenderer), reinterpret_cast<void**>(&renderer));
  if (FAILED(hr)) return hr;
  CComPtr<IMFVideoPresenter> presenter;
  hr = QueryInterface(__uuidof(IMFVideoPresenter), reinterpret_cast<void**>(&presenter));
  if (FAILED(hr)) return hr;
  // A null mixer keeps the EVR's standard one. The EVR later calls InitServicePointers on the
  // presenter given here.
  hr = renderer->InitializeRenderer(nullptr, presenter);
  if (FAILED(hr)) return hr;

  // The hook supplies the segment start and rate that PaintSample maps subtitle times through. The
  // internal timer goes on just when the hook took, and LearnFrameTime then also gives the
  // subtitle queue its frame rate. A preview shows no subtitles and leaves the hook to the main
  // picture.
  if (!m_bIsPreview && !m_bHookedNewSegment) {
    if (IPin* pin = GetFirstPinOfDirection(filter, PINDIR_INPUT)) {
      if (HookNewSegment(pin)) {
        m_bHookedNewSegment = true;
        m_fUseInternalTimer = true;
      }
    }
  }
  *ppRenderer = filter.Detach();
  return S_OK;
}

bool IsHlgVideoInput(IBaseFilter* filter) {
  CComPtr<IEnumPins> pins;
  if (!filter || FAILED(filter->EnumPins(&pins)) || !pins) return false;
  // The pin is released after each turn because its address is handed to Next again, and a pointer
  // still held there would be overwritten and leaked.
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    // Starts as output, so a pin that does not tell its direction is passed over.
    PIN_DIRECTION direction = PINDIR_OUTPUT;
    if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_INPUT) continue;
    CMediaType type;
    if (FAILED(pin->ConnectionMediaType(&type))) continue;
    // The size is checked before the block is read as a VIDEOINFOHEADER2; a shorter block would be
    // read past its end.
    if (type.formattype != FORMAT_VideoInfo2 || !type.pbFormat || type.cbFormat < sizeof(VIDEOINFOHEADER2)) continue;
    // Colour information present, transfer function 16 (ARIB STD-B67).
    const DWORD flags = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->dwControlFlags;
    // The transfer function is in the top five bits: 16 shifted left by 27 is 0x80000000. The bits
    // below it describe other colour properties and are masked out.
    if ((flags & 0x80) && (flags & 0xF8000000) == 0x80000000) return true;
  }
  return false;
}

// ------------------------------------------------------------------ base hooks

CComPtr<IBaseFilter> CEVRAllocatorPresenter::RendererFilter() {
  CComPtr<IBaseFilter> filter;
  // The reference is taken under the lock, so the filter stays alive while the caller uses it,
  // even if the outer object goes meanwhile.
  std::lock_guard lock(m_servicesLock);
  if (m_pOuterEVR) filter = m_pOuterEVR->m_pEVRBase;
  return filter;
}

CComPtr<IPin> CEVRAllocatorPresenter::RendererInputPin() {
  CComPtr<IPin> pin;
  // "EVR Input0" is the identifier of the EVR's first input, which carries the video. The lock is
  // free again by the time the filter is called. Without a filter or a pin the answer is null.
  if (CComPtr<IBaseFilter> filter = RendererFilter()) filter->FindPin(L"EVR Input0", &pin);
  return pin;
}

bool CEVRAllocatorPresenter::PresentThreadHeedsStopping() const { return !IsSecondEdition(); }

bool CEVRAllocatorPresenter::IsVideoHLG() {
  // QMV-ZUreda looks at the EVR's input whatever the presenter is doing.
  if (IsSecondEdition()) return IsHlgVideoInput(RendererFilter());
  // Copied once, so both comparisons see the same state although other threads may change it.
  const EvrRenderState state = m_nRenderState;
  if (state != EvrRenderState_Paused && state != EvrRenderState_Started) return false;
  CComPtr<IPin> pin = RendererInputPin();
  CMediaType type;
  if (!pin || FAILED(pin->ConnectionMediaType(&type))) return false;
  // An MPEG-2 format block begins with a VIDEOINFOHEADER2, so both formats can be read alike
  // below.
  if ((type.formattype != FORMAT_VideoInfo2 && type.formattype != FORMAT_MPEG2Video) || !type.pbFormat ||
      type.cbFormat < sizeof(VIDEOINFOHEADER2))
    return false;
  const DWORD flags = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->dwControlFlags;
  return (flags & 0x80) && (flags & 0xF8000000) == 0x80000000;
}

void CEVRAllocatorPresenter::OnResetDevice() {
  // Giving the manager the device again makes the handles opened on it before invalid. Their
  // holders learn it at the next use and open new ones.
  if (m_pD3DManager) m_pD3DManager->ResetDevice(m_pD3DDev, m_nResetToken);
  Notify(EC_DISPLAY_CHANGED, 0, 0);
}

bool CEVRAllocatorPresenter::HasFrameToShow() {
  return m_nRenderState != EvrRenderState_Stopped && m_pCurrentlyDisplayedSample;
}

STDMETHODIMP_(bool) CEVRAllocatorPresenter::Paint(bool bAll) {
  if (m_nRenderState == EvrRenderState_Shutdown) return false;
  return CDX9AllocatorPresenter::Paint(bAll);
}

void CEVRAllocatorPresenter::Notify(long code, LONG_PTR param1, LONG_PTR param2) {
  // The sink is copied under the lock and called without it. This lock cannot be taken twice by
  // one thread, so a sink that called back into a method using it would block for ever.
  CComPtr<IMediaEventSink> sink;
  {
    std::lock_guard lock(m_servicesLock);
    sink = m_pSink;
  }
  if (sink) sink->Notify(code, param1, param2);
}

// ------------------------------------------------------------------ clock state sink

STDMETHODIMP CEVRAllocatorPresenter::OnClockStart(MFTIME, LONGLONG) {
  CAutoLock threads(&m_ThreadsLock);  // after a device reset, see ResetDevice
  if (m_nRenderState == EvrRenderState_Shutdown) return MF_E_SHUTDOWN;
  m_nRenderState = EvrRenderState_Started;
  // Taken up by GetModeratedClockTime at its next reading: the smoothing starts afresh, since
  // values from before a start, stop or pause would pull the time the wrong way.
  m_bResetModeratedClock = true;
  return S_OK;
}

STDMETHODIMP CEVRAllocatorPresenter::OnClockStop(MFTIME) {
  CAutoLock threads(&m_ThreadsLock);  // after a device reset, see ResetDevice
  if (m_nRenderState == EvrRenderState_Shutdown) return MF_E_SHUTDOWN;
  m_nRenderState = EvrRenderState_Stopped;
  m_bResetModeratedClock = true;
  return S_OK;
}

STDMETHODIMP CEVRAllocatorPresenter::OnClockPause(MFTIME) {
  CAutoLock threads(&m_ThreadsLock);  // after a device reset, see ResetDevice
  if (m_nRenderState == EvrRenderState_Shutdown) return MF_E_SHUTDOWN;
  bool starving;
  {
    CAutoLock lock(&m_SampleQueueLock);
    starving = m_starvation.Signalled();
  }
  // The graph manager answers EC_STARVATION by pausing the graph. Such a pause leaves the state as
  // it was, so the present thread keeps its playing branch while the queue refills; GetState
  // reports the pause meanwhile.
  if (!starving) m_nRenderState = EvrRenderState_Paused;
  m_bResetModeratedClock = true;
  return S_OK;
}

STDMETHODIMP CEVRAllocatorPresenter::OnClockRestart(MFTIME) {
  CAutoLock threads(&m_ThreadsLock);  // after a device reset, see ResetDevice
  if (m_nRenderState == EvrRenderState_Shutdown) return MF_E_SHUTDOWN;
  m_nRenderState = EvrRenderState_Started;
  m_bResetModeratedClock = true;
  return S_OK;
}

STDMETHODIMP CEVRAllocatorPresenter::OnClockSetRate(MFTIME, float) {
  if (m_nRenderState == EvrRenderState_Shutdown) return MF_E_SHUTDOWN;
  return E_NOTIMPL;
}

// ------------------------------------------------------------------ IMFVideoPresenter

STDMETHODIMP CEVRAllocatorPresenter::ProcessMessage(MFVP_MESSAGE_TYPE eMessage, ULONG_PTR ulParam) {
  // The mixer thread polls the mixer: nothing to wait for.
  if (eMessage == MFVP_MESSAGE_PROCESSINPUTNOTIFY)
    return m_nRenderState == EvrRenderState_Shutdown ? MF_E_SHUTDOWN : S_OK;
  CAutoLock threads(&m_ThreadsLock);  // after a device reset, see ResetDevice
  if (m_nRenderState == EvrRenderState_Shutdown) return MF_E_SHUTDOWN;
  switch (eMessage) {
    case MFVP_MESSAGE_FLUSH:
      // The flag goes up before the event, so that a pass already under way can see it and let its
      // frame go instead of putting it back. The event stays set until the flush is done, and the
      // loop below watches it: returning earlier could let a frame from before a seek appear after
      // it.
      m_bEvtFlush = true;
      SetEvent(m_hEvtFlush);
      // Until the present thread has flushed; a present thread that has
      // ended cannot, and the flush is done here.
      for (DWORD waited = 0; WaitForSingleObject(m_hEvtFlush, 0) == WAIT_OBJECT_0; ++waited) {
        // A present thread that has ended, or that has not come to it in
        // time, cannot flush: the flush is done here.
        if (!m_hThread || waited >= kThreadEndWaitMs || WaitForSingleObject(m_hThread, 0) == WAIT_OBJECT_0) {
          FlushScheduledSamples();
          m_bEvtFlush = false;
          ResetEvent(m_hEvtFlush);
          break;
        }
        Sleep(1);
      }
      break;
    case MFVP_MESSAGE_INVALIDATEMEDIATYPE:
      // Works like the flush, with the flag alone as the signal. PresentPass negotiates and then
      // clears it, so the EVR gets control back with the new type in force. If the present thread
      // cannot do it, the same steps are done here.
      m_bPendingRenegotiate = true;
      for (DWORD waited = 0; m_bPendingRenegotiate; ++waited) {
        if (!m_hThread || waited >= kThreadEndWaitMs || WaitForSingleObject(m_hThread, 0) == WAIT_OBJECT_0) {
          FlushScheduledSamples();
          NegotiateMixerOutputType();
          m_bPendingRenegotiate.exchange(false);
          break;
        }
        Sleep(1);
      }
      break;
    case MFVP_MESSAGE_BEGINSTREAMING:
      // A file opened paused shows its first picture, as after a seek.
      m_bPaintFirstFrame = true;
      // Not yet started: frames are timed against the clock from OnClockStart on.
      m_nRenderState = EvrRenderState_Paused;
      m_pcFrames = 0;
      m_pcFramesDrawn = 0;
      break;
    case MFVP_MESSAGE_ENDSTREAMING:
      m_nRenderState = EvrRenderState_Stopped;
      break;
    case MFVP_MESSAGE_ENDOFSTREAM: {
      // The renderer tells the end once the mixer has handed over its last
      // picture; a pull still putting that picture in the queue finishes
      // first, so that the end is never taken for an empty queue before it.
      CAutoLock imageLock(&m_ImageProcessingLock);
      // This only marks the end. CheckEndOfStream sends EC_COMPLETE from the present thread once
      // the last scheduled frame has been taken.
      m_bPendingMediaFinished = true;
      break;
    }
    case MFVP_MESSAGE_STEP:
      // Each frame with a valid time painted while started takes one off, and the step is told
      // complete at zero. A negative count makes PresentPass drop one frame and return to 0.
      m_nStepCount = static_cast<int>(ulParam);
      break;
    case MFVP_MESSAGE_CANCELSTEP:
      // TRUE says that the step was cancelled and not carried out. With no step open nothing is
      // sent.
      if (m_nStepCount > 0) Notify(EC_STEP_COMPLETE, TRUE, 0);
      m_nStepCount = 0;
      break;
    default:
      break;
  }
  return S_OK;
}

STDMETHODIMP CEVRAllocatorPresenter::GetCurrentMediaType(IMFVideoMediaType** ppMediaType) {
  CAutoLock lock(this);
  if (!ppMediaType) return E_POINTER;
  *ppMediaType = nullptr;
  if (m_nRenderState == EvrRenderState_Shutdown) return MF_E_SHUTDOWN;
  CAutoLock typeLock(&m_MediaTypeLock);
  // Before the first negotiation, and after a type was let go, there is none to give.
  if (!m_pMediaType) return MF_E_NOT_INITIALIZED;
  return m_pMediaType->QueryInterface(__uuidof(IMFVideoMediaType), reinterpret_cast<void**>(ppMediaType));
}

// ------------------------------------------------------------------ service lookup

STDMETHODIMP CEVRAllocatorPresenter::InitServicePointers(IMFTopologyServiceLookup* pLookup) {
  if (!pLookup) return E_POINTER;
  {
    CAutoLock lock(this);
    DWORD count = 1;
    CComPtr<IMFTransform> mixer;
    HRESULT hr = pLookup->LookupService(MF_SERVICE_LOOKUP_GLOBAL, 0, MR_VIDEO_MIXER_SERVICE, __uuidof(IMFTransform),
                                        reinterpret_cast<void**>(&mixer), &count);
    if (FAILED(hr)) return hr;
    // The count is both input and output of the lookup, so it is set again before each call.
    count = 1;
    CComPtr<IMediaEventSink> sink;
    hr = pLookup->LookupService(MF_SERVICE_LOOKUP_GLOBAL, 0, MR_VIDEO_RENDER_SERVICE, __uuidof(IMediaEventSink),
                                reinterpret_cast<void**>(&sink), &count);
    if (FAILED(hr)) return hr;
    count = 1;
    CComPtr<IMFClock> clock;
    // Playback without a clock is allowed: frames are then shown as they come.
    pLookup->LookupService(MF_SERVICE_LOOKUP_GLOBAL, 0, MR_VIDEO_RENDER_SERVICE, __uuidof(IMFClock),
                           reinterpret_cast<void**>(&clock), &count);
    // Stored together and after both required lookups have succeeded, so a failure above leaves
    // the old pointers alone.
    std::lock_guard services(m_servicesLock);
    m_pMixer = mixer;
    m_pSink = sink;
    m_pClock = clock;
  }
  // Comes after the pointers are stored, since the mixer thread looks for the mixer at once, and
  // outside the object lock, which the present thread takes in a flush.
  StartPresenterThreads();
  return S_OK;
}

STDMETHODIMP CEVRAllocatorPresenter::ReleaseServicePointers() {
  // The threads end before the object lock is taken: the present thread
  // takes it to flush, and waiting for it under the lock would hold it up.
  {
    CAutoLock threads(&m_ThreadsLock);
    StopPresenterThreads();
  }
  CAutoLock lock(this);
  std::lock_guard services(m_servicesLock);
  m_pMixer.Release();
  m_pSink.Release();
  m_pClock.Release();
  return S_OK;
}

STDMETHODIMP CEVRAllocatorPresenter::GetDeviceID(IID* pDeviceID) {
  if (!pDeviceID) return E_POINTER;
  *pDeviceID = __uuidof(IDirect3DDevice9);
  return S_OK;
}

STDMETHODIMP CEVRAllocatorPresenter::GetService(REFGUID guidService, REFIID riid, LPVOID* ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  if (guidService == MR_VIDEO_RENDER_SERVICE) return QueryInterface(riid, ppvObject);
  if (guidService == MR_VIDEO_ACCELERATION_SERVICE)
    return m_pD3DManager ? m_pD3DManager->QueryInterface(__uuidof(IDirect3DDeviceManager9), ppvObject) : E_NOINTERFACE;
  return E_NOINTERFACE;
}

// ------------------------------------------------------------------ threads

void CEVRAllocatorPresenter::StartPresenterThreads() {
  // The shutdown state means that no threads are running. With any other state they exist already,
  // and a second set would work on the same queues.
  if (m_nRenderState != EvrRenderState_Shutdown) return;
  // Both events are reset by hand and not by a wait. One setting of the quit event therefore ends
  // all three threads, and the flush event stays visible until the flush is finished.
  m_hEvtQuit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_hEvtFlush = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_bEvtQuit = false;
  m_bEvtFlush = false;
  // Set before the first thread exists, so none of them starts out in the shutdown state.
  m_nRenderState = EvrRenderState_Stopped;
  DWORD id = 0;
  m_hThread = CreateThread(nullptr, 0, PresentThreadStatic, this, 0, &id);
  if (m_hThread) SetThreadPriority(m_hThread, THREAD_PRIORITY_TIME_CRITICAL);
  m_hGetMixerThread = CreateThread(nullptr, 0, MixerThreadStatic, this, 0, &id);
  if (m_hGetMixerThread) SetThreadPriority(m_hGetMixerThread, THREAD_PRIORITY_HIGHEST);
  m_hVSyncThread = CreateThread(nullptr, 0, VSyncThreadStatic, this, 0, &id);
  if (m_hVSyncThread) SetThreadPriority(m_hVSyncThread, THREAD_PRIORITY_HIGHEST);
}

void CEVRAllocatorPresenter::EndThread(HANDLE& thread, const char* name) {
  if (!thread) return;
  if (WaitForSingleObject(thread, kThreadEndWaitMs) == WAIT_OBJECT_0) {
    CloseHandle(thread);
  } else {
    // Never killed: a thread stopped anywhere can leave a lock held or the
    // heap half-changed. It was told to end and does once its call returns.
    std::fprintf(stderr, "EVR presenter: %s did not end within %u ms\n", name, kThreadEndWaitMs);
    // The handle is kept for the destructor, which waits once more and then closes it.
    m_lateThreads.push_back(thread);
  }
  // Cleared in either case. ProcessMessage reads a null present thread as one that cannot flush
  // and does the work itself.
  thread = nullptr;
}

void CEVRAllocatorPresenter::StopPresenterThreads() {
  // In the shutdown state there is nothing to stop, so the destructor may call this again after
  // ReleaseServicePointers.
  if (m_nRenderState != EvrRenderState_Shutdown) {
    // The main player's present thread holds back what is due while the
    // threads stop, as in a flush; QMV-ZUreda's presents and times it as
    // while they run, until it is told to end.
    if (PresentThreadHeedsStopping()) {
      m_bEvtFlush = true;
      SetEvent(m_hEvtFlush);
    }
    m_bEvtQuit = true;
    SetEvent(m_hEvtQuit);
    EndThread(m_hThread, "CEVRPresenter::PresentThread");
    EndThread(m_hGetMixerThread, "CEVRPresenter::MixerThread");
    EndThread(m_hVSyncThread, "CEVRAllocatorPresenter::VSyncThread");
    CloseHandle(m_hEvtFlush);
    CloseHandle(m_hEvtQuit);
    m_hEvtFlush = m_hEvtQuit = nullptr;
    m_bEvtFlush = false;
    m_bEvtQuit = false;
  }
  // Comes after the waits, so the threads end in the state they ran in. From here messages and
  // clock calls are refused until StartPresenterThreads runs.
  m_nRenderState = EvrRenderState_Shutdown;
}

DWORD WINAPI CEVRAllocatorPresenter::PresentThreadStatic(LPVOID self) {
  static_cast<CEVRAllocatorPresenter*>(self)->PresentThread();
  return 0;
}
DWORD WINAPI CEVRAllocatorPresenter::MixerThreadStatic(LPVOID self) {
  static_cast<CEVRAllocatorPresenter*>(self)->MixerThread();
  return 0;
}
DWORD WINAPI CEVRAllocatorPresenter::VSyncThreadStatic(LPVOID self) {
  static_cast<CEVRAllocatorPresenter*>(self)->VSyncThread();
  return 0;
}

void CEVRAllocatorPresenter::PresentThread() {
  SetThreadName(static_cast<DWORD>(-1), "CEVRPresenter::PresentThread");
  // Both objects belong to this thread and are undone on every way out of the loop.
  evr::PlaybackTask task;
  evr::TimerResolution resolution;
  ApplyQueueSizeRule();
  // The pause in milliseconds before the next pass. PresentPass sets it from how far off the next
  // frame is.
  int next = 1;
  bool forcePaint = false;
  // The order matters: when both events are set the wait reports the lower index, so a thread told
  // to end does not flush once more.
  const HANDLE events[2] = {m_hEvtQuit, m_hEvtFlush};
  for (;;) {
    const PassSettings settings = ReadPassSettings();
    const DWORD wait = evr::NextWait(next, settings.accurateVSync);
    const DWORD woken = WaitForMultipleObjects(2, events, FALSE, wait);
    if (woken == WAIT_OBJECT_0) break;
    if (woken == WAIT_OBJECT_0 + 1) {
      FlushScheduledSamples();
      m_bEvtFlush = false;
      // The event is reset last, because ProcessMessage returns as soon as it finds it unset, and
      // the schedule has to be empty by then.
      ResetEvent(m_hEvtFlush);
      // The first frame after a flush is painted even when paused, which is how a seek in a paused
      // film shows its picture.
      forcePaint = true;
      continue;
    }
    // Neither an event nor the time limit means that the wait failed. The thread ends, and
    // ProcessMessage then finds it ended and flushes by itself.
    if (woken != WAIT_TIMEOUT) break;
    if (m_bPaintFirstFrame.exchange(false)) forcePaint = true;
    PresentPass(next, forcePaint);
  }
}

// Takes the sample off the list, so the caller alone decides about it: PresentPass paints it,
// drops it by letting it go, or puts it back in front.
bool CEVRAllocatorPresenter::GetSampleFromList(std::deque<CComPtr<IMFSample>>& list, CComPtr<IMFSample>& sample,
                                               int* left) {
  CAutoLock lock(&m_SampleQueueLock);
  if (list.empty()) return false;
  sample = list.front();
  list.pop_front();
  if (left) *left = static_cast<int>(list.size());
  return true;
}

void CEVRAllocatorPresenter::PresentPass(int& next, bool& forcePaint) {
  const PassSettings settings = ReadPassSettings();
  // The value -1 means that no type has been built yet. Otherwise a changed output range needs a
  // new output type. The queue is emptied first, since its frames were mixed for the old one.
  if (m_bPendingRenegotiate || (m_LastSetOutputRange != -1 && m_LastSetOutputRange != settings.outputRange)) {
    FlushScheduledSamples();
    NegotiateMixerOutputType();
    m_bPendingRenegotiate.exchange(false);
  }
  if (m_bPendingResetDevice) SendResetRequest();

  CComPtr<IMFSample> sample;
  int left = 0;
  if (!GetSampleFromList(m_ScheduledSamples, sample, &left)) {
    // Once the stream has ended no frame is coming: however late the last
    // one was shown, the queue ran dry because the film is over, and the
    // graph waits for its completion.
    if (!m_bPendingMediaFinished && m_bLastSampleOffsetValid && m_LastSampleOffset < -10000000) {
      // The last frame was more than a second late and none is left: the
      // graph is told once for the episode, not on every pass.
      if (m_nRenderState == EvrRenderState_Started && !g_mediaHasNoDuration) {
        bool tell;
        {
          CAutoLock lock(&m_SampleQueueLock);
          tell = m_starvation.Starving();
        }
        if (tell) Notify(EC_STARVATION, 0, 0);
      }
    } else {
      CheckEndOfStream();
    }
    return;
  }

  LONGLONG time = 0, duration = 0;
  // A time of 0 counts as no time, and such a frame is painted at once while playing. A duration
  // counts above 15000 units of 100 ns, which is 1.5 ms; anything shorter cannot guide the timing.
  const bool timeValid = sample->GetSampleTime(&time) == S_OK && time != 0;
  const HRESULT durationRead = sample->GetSampleDuration(&duration);
  const bool durationValid = durationRead == S_OK && duration > 15000;
  if (FAILED(durationRead)) duration = 0;
  // Read once for the whole pass. A frame taken from the schedule before a flush must not be put
  // back after it.
  const bool flushing = m_bEvtFlush;
  auto putBack = [&] {
    // Goes to the front, where it came from, so the order of the frames is kept and the next pass
    // takes the same one.
    if (!flushing) AddToScheduledList(sample, true);
    forcePaint = false;
  };

  // The frame is let go unpainted and counted as dropped.
  if (m_nStepCount < 0) {
    ++m_pcFrames;
    m_nStepCount = 0;
  } else {
    switch (m_nRenderState.load()) {
      case EvrRenderState_Started: {
        const LONGLONG clock = ClockNow(PerfCounter100ns());
        if (!timeValid) {
          PaintSample(sample, true);
          break;
        }
        evr::PresentInputs in;
        in.timeValid = true;
        in.time = time;
        in.durationValid = durationValid;
        in.duration = duration;
        in.clock = clock;
        in.frameTime = m_rtTimePerFrame;
        {
          CAutoLock lock(&m_SampleQueueLock);
          in.detectedFrameTime = m_frameRate.DetectedFrameTime();
          in.locked = m_frameRate.Locked();
          in.frameTimeStdDev = m_frameRate.FrameTimeStdDev();
        }
        in.lockMode = m_vsyncLock.Mode();
        in.samplesLeft = left;
        in.vsync = settings.vsync;
        if (settings.vsync) {
          double refresh, lines, lineTime;
          int count;
          {
            CAutoLock lock(&m_RefreshLock);
            refresh = m_DetectedRefreshTime;
            lines = m_DetectedScanlinesPerFrameD;
            lineTime = m_DetectedScanlineTime;
            count = m_DetectedRefreshRateCount;
          }
          // Until 20 measurements exist, or while none is in force, the nominal refresh rate and
          // the screen's height stand in, with 60 Hz when no rate is known. At 60 Hz and 1080
          // lines a line then lasts about 15.4 microseconds.
          if (count < 20 || refresh == 0 || lines == 0) {
            refresh = m_refreshRate ? 1.0 / m_refreshRate : 1.0 / 60;
            lines = m_ScreenSize.cy > 0 ? m_ScreenSize.cy : 1;
            lineTime = refresh / lines;
          }
          const int total = std::max(1, static_cast<int>(lines));
          // The added total and second remainder bring a negative position into range: -5 with
          // 1125 lines becomes 1120.
          const int target = ((GetVBlankPos() % total) + total) % total;
          // Seconds since OnVBlankFinished last noted the counter. The lines passed since then are
          // added to the line known at that moment, which gives the current line without asking
          // the device.
          const double since = static_cast<double>(PerfCounter100ns() - m_lastVSyncScanLineTime) / 10000000.0;
          const int current =
              static_cast<int>(std::fmod(m_VBlankEndPresent + (lineTime > 0 ? since / lineTime : 0), total));
          const int until = target > current ? target - current : total - current + target;
          in.vsyncPeriod = static_cast<LONGLONG>(refresh * 10000000.0);
          // Real time turned into clock time, because the clock may run faster or slower. 225
          // lines of 1125 at 60 Hz last 1/300 second, 33333 units at speed 1.
          in.vsyncLead = static_cast<LONGLONG>(until * lineTime * 10000000.0 * m_moderatedClock.Speed());
        }
        const evr::PresentDecision decision = evr::DecidePresent(in);
        // Kept for the next pass that finds the schedule empty: the starvation test there asks how
        // late this frame was. Negative means late.
        m_LastSampleOffset = decision.offset;
        m_bLastSampleOffsetValid = true;
        next = decision.nextSleep;
        if (decision.action == evr::PresentAction::Hold) {
          // Held frames return here, so neither the vsync lock nor the counters see the same frame
          // twice.
          putBack();
          return;
        }
        if (decision.action == evr::PresentAction::Drop) {
          // Falls through with nothing painted. The reference is dropped when the pass ends, and
          // the tracked-sample callback brings the surface back to the free list.
          ++m_pcFrames;
        } else {
          m_LastFrameDuration = static_cast<double>(time - m_LastSampleTime);
          m_LastSampleTime = time;
          // The step is told complete once its frame is on the screen and
          // counted: a program that then saves the picture gets that frame.
          PaintSample(sample, true);
          ++m_pcFramesDrawn;
          if (m_nStepCount > 0) {
            if (--m_nStepCount == 0) Notify(EC_STEP_COMPLETE, 0, 0);
          }
        }
        if (settings.vsync) m_vsyncLock.Update(decision.offset, decision.margin, decision.period);
        break;
      }
      case EvrRenderState_Paused:
        next = evr::PausedSleep(duration);
        // When paused, a frame is painted if one was asked for: after a flush or at the start of
        // streaming. Otherwise it waits in front of the schedule.
        if (forcePaint && !flushing) {
          PaintSample(sample, false);
        } else {
          putBack();
          return;
        }
        break;
      default:  // stopped
        putBack();
        return;
    }
  }
  // Asked right after a frame was used, so the end is told without waiting for another pass that
  // finds the schedule empty.
  CheckEndOfStream();
  forcePaint = false;
}

void CEVRAllocatorPresenter::CheckEndOfStream() {
  if (!m_bPendingMediaFinished || m_nRenderState == EvrRenderState_Stopped) return;
  bool complete = false;
  {
    CAutoLock lock(&m_SampleQueueLock);
    // The test and the clearing of the flag share one lock, so no frame can be queued between
    // them. The notification follows outside the lock.
    if (m_ScheduledSamples.empty()) {
      m_bPendingMediaFinished = false;
      complete = true;
      // A starvation told before the end no longer holds the graph, and the
      // late last frame is no reason to tell one after it.
      m_starvation.End();
      m_bLastSampleOffsetValid = false;
    }
  }
  if (complete) Notify(EC_COMPLETE, 0, 0);
}

void CEVRAllocatorPresenter::PaintSample(IMFSample* sample, bool ordered) {
  // OnVBlankFinished records sync offsets when this is not zero, so repaints alone do not enter
  // the statistics.
  if (ordered) ++m_OrderedPaint;
  if (!g_frameSetsSubtitleTime && !m_bIsPreview) {
    LONGLONG time = 0;
    sample->GetSampleTime(&time);
    const double rate = g_subtitleFromFile ? g_dSegmentRate.load() : 1.0;
    // Maps the frame's time into the film. A frame at 2 s in a segment that starts at 60 s and
    // runs at rate 2 belongs to 64 s of a subtitle file. Subtitles that do not come from a file
    // use rate 1.
    SetTime(static_cast<REFERENCE_TIME>(static_cast<double>(time) * rate + static_cast<double>(g_rtSegmentStart)));
  }
  // Covers the sample, the surface index and the painting together, so the picture drawn is the
  // one of the sample noted here. The sample must be kept while it is shown, or its surface would
  // go back to the mixer and be overwritten on screen.
  CAutoLock lock(&m_RenderLock);
  m_pCurrentlyDisplayedSample = sample;
  UINT32 index = 0;
  // The index was stored by WrapSurfacesAsSamples. It is checked against the size of the surface
  // array before it may select one.
  if (SUCCEEDED(sample->GetUINT32(SampleSurfaceIndexAttribute, &index)) && index < UINT32(kMaxSurfaces))
    m_nCurSurface = static_cast<int>(index);
  Paint(true);
}

LONGLONG CEVRAllocatorPresenter::ClockNow(LONGLONG counterTime) {
  {
    CAutoLock lock(&m_SampleQueueLock);
    // During a starvation time stands still at the last reading before it, so frames that arrive
    // are not all judged late.
    if (m_starvation.Signalled()) return m_StarvationClock;
  }
  // Read outside the sample-queue lock, which is never held while waiting
  // for another.
  const LONGLONG clock = GetModeratedClockTime(counterTime);
  CAutoLock lock(&m_SampleQueueLock);
  // Asked a second time because a starvation may have begun while the clock was being read. That
  // reading must not replace the time held for the episode.
  if (m_starvation.Signalled()) return m_StarvationClock;
  m_StarvationClock = clock;
  return clock;
}

LONGLONG CEVRAllocatorPresenter::GetModeratedClockTime(LONGLONG counterTime) {
  CComPtr<IMFClock> clock;
  {
    std::lock_guard lock(m_servicesLock);
    clock = m_pClock;
  }
  if (!clock) return 0;
  LONGLONG clockTime = 0;
  MFTIME systemTime = 0;
  // Gives the clock's time together with the system time at which it was read, and the smoothing
  // needs the pair.
  clock->GetCorrelatedTime(0, &clockTime, &systemTime);
  DWORD characteristics = 0;
  clock->GetClockCharacteristics(&characteristics);
  MFCLOCK_STATE state = MFCLOCK_STATE_INVALID;
  clock->GetState(0, &state);
  // The rest of the code counts in units of 100 ns, so another frequency is converted: 180000
  // ticks of a 90 kHz clock become 20000000, which is 2 s.
  if (!(characteristics & MFCLOCK_CHARACTERISTICS_FLAG_FREQUENCY_10MHZ)) {
    MFCLOCK_PROPERTIES properties{};
    if (SUCCEEDED(clock->GetProperties(&properties)) && properties.qwClockFrequency)
      clockTime = MFllMulDiv(clockTime, 10000000, static_cast<LONGLONG>(properties.qwClockFrequency), 0);
  }
  std::lock_guard lock(m_moderatedClockLock);
  // Exchanging the flag takes each request once. The lock is needed because the present thread and
  // the painting path both read the clock and change its smoothing state.
  if (m_bResetModeratedClock.exchange(false)) m_moderatedClock.Reset();
  const LONGLONG answer = m_moderatedClock.Time(clockTime, systemTime, state, counterTime);
  m_ModeratedTimeSpeed = m_moderatedClock.Speed();
  m_ModeratedTimeSpeedPrim = m_moderatedClock.SpeedDerivative();
  return answer;
}

void CEVRAllocatorPresenter::MixerThread() {
  SetThreadName(static_cast<DWORD>(-1), "CEVRPresenter::MixerThread");
  evr::TimerResolution resolution;
  // The wait for the quit event is also the loop's pause: a turn each millisecond, and a quick end
  // when the event is set.
  while (WaitForSingleObject(m_hEvtQuit, 1) == WAIT_TIMEOUT) {
    bool pulled;
    {
      // Held for the whole pull, so AllocateSurfacesForType and a device reset cannot take the
      // surfaces away while the mixer draws into one.
      CAutoLock lock(&m_ImageProcessingLock);
      pulled = PullMixerOutput();
    }
    // The frame time is sought after the first picture, when the input is known to be connected,
    // and outside the image lock.
    if (pulled && m_rtTimePerFrame == 0) LearnFrameTime();
  }
}

void CEVRAllocatorPresenter::LearnFrameTime() {
  if (CComPtr<IPin> pin = RendererInputPin()) {
    CMediaType type;
    if (SUCCEEDED(pin->ConnectionMediaType(&type)) && type.pbFormat) {
      if ((type.formattype == FORMAT_VideoInfo || type.formattype == FORMAT_MPEGVideo) &&
          type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        // The average time per frame is in units of 100 ns: 400000 is 25 frames a second. As
        // elsewhere, the block's size is checked before it is read as this structure.
        m_rtTimePerFrame = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame;
      } else if ((type.formattype == FORMAT_VideoInfo2 || type.formattype == FORMAT_MPEG2Video) &&
                 type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
        m_rtTimePerFrame = info->AvgTimePerFrame;
        m_bInterlaced = (info->dwInterlaceFlags & AMINTERLACE_IsInterlaced) ? 1 : 0;
      }
    }
    CComPtr<IPin> upstream;
    if (SUCCEEDED(pin->ConnectedTo(&upstream)) && upstream)
      if (IBaseFilter* filter = GetPinFilter(upstream)) m_Decoder = QueryFilterName(filter);
  }
  // Without a frame time in the format: 23.971 frames a second.
  if (m_rtTimePerFrame <= 0) m_rtTimePerFrame = 417166;
  if (m_fUseInternalTimer && m_pSubPicQueue) {
    // The frame time is now above zero on every path, so the mixer thread does not ask again and
    // PullMixerOutput no longer stops after each picture.
    m_fps = 10000000.0 / static_cast<double>(m_rtTimePerFrame);
    m_pSubPicQueue->SetFPS(m_fps);
  }
}

void CEVRAllocatorPresenter::VSyncThread() {
  SetThreadName(static_cast<DWORD>(-1), "CEVRAllocatorPresenter::VSyncThread");
  evr::TimerResolution resolution;
  ApplyQueueSizeRule();
  while (WaitForSingleObject(m_hEvtQuit, 1) == WAIT_TIMEOUT) {
    CAutoLock deviceLock(&m_VSyncDeviceLock);
    const PassSettings settings = ReadPassSettings();
    if (!m_pD3DDev || !settings.vsync) {
      CAutoLock lock(&m_RefreshLock);
      // Zero lines per frame makes PresentPass use the nominal rate when vsync is switched on
      // again, until a new measurement is in.
      m_DetectedRefreshRate = 0;
      m_DetectedScanlinesPerFrame = 0;
      m_DetectedScanlinesPerFrameD = 0;
      continue;
    }
    if (m_nRenderState != EvrRenderState_Started) continue;
    const int height = m_ScreenSize.cy;
    if (height <= 0) continue;
    const int target = GetVBlankPos();
    const int range = std::max(height / 40, 5);
    // About as many lines as are scanned in 3 ms, but no more than a third of the screen and no
    // fewer than 5.
    const int minRange = std::max(std::min(static_cast<int>(0.003 * height * m_refreshRate + 0.5), height / 3), 5);
    // The first measuring line lies well past the position used for presenting, so the measurement
    // stays clear of it. With 1080 lines, 60 Hz and target 0 the margins are 194 and 27, so start
    // is 222 and middle 762.
    const int start = ((((target + minRange + range) % height) + height) % height + 1) % height;
    const int middle = (start + height / 2) % height;
    int l1 = start, l2 = middle, l3 = start;
    // Three times are taken: at the start line, half a screen further on, and at the start line
    // again. Together they span one refresh. MeasureDisplay works out the line time and the
    // refresh period, and a measurement it refuses is left out.
    WaitForVBlankRange(l1, 5, true, true, false);
    const LONGLONG t1 = PerfCounter100ns();
    WaitForVBlankRange(l2, 5, true, true, false);
    const LONGLONG t2 = PerfCounter100ns();
    WaitForVBlankRange(l3, 5, true, true, false);
    const LONGLONG t3 = PerfCounter100ns();
    evr::DisplayMeasurement m;
    if (!evr::MeasureDisplay(t1 / 1e7, t2 / 1e7, t3 / 1e7, l1, l2, l3, m_DetectedScanlineTime, m)) continue;
    CAutoLock lock(&m_RefreshLock);
    // The lists are rings of 100. The average runs over the slots filled so far: the third
    // measurement goes to slot 2 and is averaged over 3, so empty slots do not pull it down.
    const int i = m_DetectedRefreshRateCount % 100;
    m_ldDetectedScanlineRateList[i] = m.lineTime;
    m_ldDetectedRefreshRateList[i] = m.refreshPeriod;
    const int filled = std::min(m_DetectedRefreshRateCount + 1, 100);
    double lineSum = 0, refreshSum = 0;
    for (int k = 0; k < filled; ++k) {
      lineSum += m_ldDetectedScanlineRateList[k];
      refreshSum += m_ldDetectedRefreshRateList[k];
    }
    const double lineAverage = lineSum / filled, refreshAverage = refreshSum / filled;
    if (lineAverage > 0 && refreshAverage > 0) {
      // Counted when both averages make sense. Otherwise the next measurement overwrites the same
      // slot.
      ++m_DetectedRefreshRateCount;
      evr::ModerateTowards(m_DetectedRefreshTime, m_DetectedRefreshTimePrim, refreshAverage);
      m_DetectedRefreshRate = m_DetectedRefreshTime > 0 ? 1.0 / m_DetectedRefreshTime : 0;
      evr::ModerateTowards(m_DetectedScanlineTime, m_DetectedScanlineTimePrim, lineAverage);
      // Includes the invisible lines: a refresh of 1/60 s with lines of 14.8 microseconds gives
      // about 1125 lines for a picture of 1080.
      m_DetectedScanlinesPerFrameD = m_DetectedScanlineTime > 0 ? m_DetectedRefreshTime / m_DetectedScanlineTime : 0;
      m_DetectedScanlinesPerFrame = static_cast<int>(m_DetectedScanlinesPerFrameD);
    }
  }
}

void CEVRAllocatorPresenter::OnVBlankFinished(bool bAll, LONGLONG PerformanceCounter) {
  // Noted before the early return, because PresentPass works out the current line from it even
  // when no statistics are taken.
  m_lastVSyncScanLineTime = PerformanceCounter;
  if (!m_pCurrentlyDisplayedSample || m_OrderedPaint == 0 || !bAll || m_rtTimePerFrame == 0) return;
  const LONGLONG clock = ClockNow(PerformanceCounter);
  // Stands for a sample that has no time, whose offset then counts as 0.
  LONGLONG sampleTime = clock;
  if (FAILED(m_pCurrentlyDisplayedSample->GetSampleTime(&sampleTime))) sampleTime = clock;
  m_nNextSyncOffset = (m_nNextSyncOffset + 1) % NB_JITTER;
  // Positive when the frame was on screen before its time, negative when it was late. The unit is
  // 100 ns.
  m_pllSyncOffset[m_nNextSyncOffset] = sampleTime - clock;
  // The count stops at the ring's size, so FiguresOfRing averages real values alone from the first
  // one on.
  m_nSyncOffsetWritten = std::min(m_nSyncOffsetWritten + 1, NB_JITTER);
  const qmv::video::TimingRingFigures f =
      qmv::video::FiguresOfRing(m_pllSyncOffset, NB_JITTER, m_nNextSyncOffset, m_nSyncOffsetWritten);
  m_MaxSyncOffset = f.highest;
  m_MinSyncOffset = f.lowest;
  m_fSyncOffsetAvr = f.mean;
  m_fSyncOffsetStdDev = f.deviation;
  m_bSyncStatsAvailable = true;
}

// ------------------------------------------------------------------ scheduling

void CEVRAllocatorPresenter::AddToScheduledList(IMFSample* pSample, bool bSorted) {
  CAutoLock lock(&m_SampleQueueLock);
  // Here "sorted" means put back: the frame was queued before and returns to the front. It skips
  // the frame-rate detection below, which would otherwise count it twice.
  if (bSorted) {
    m_ScheduledSamples.emplace_front(pSample);
    return;
  }
  ApplyQueueSizeRule();
  LONGLONG time = 0;
  pSample->GetSampleTime(&time);
  const evr::FrameRateDetector::Queued queued =
      m_frameRate.Queue(time, m_rtTimePerFrame, ReadPassSettings().frameTimeCorrection);
  // The detector may replace a jittering time by a smoother one. It is written into the sample,
  // because PresentPass and PaintSample read the time from there.
  if (queued.corrected) {
    pSample->SetSampleTime(queued.time);
    pSample->SetSampleDuration(queued.duration);
  }
  // A jump in the frame times means that the stream goes on from another place, so the clock must
  // not stay at the time held for the starvation.
  if (queued.jumped) m_starvation.End();
  m_DetectedFrameRate = m_frameRate.DetectedFrameRate();
  m_DetectedFrameTime = m_frameRate.DetectedFrameTime();
  m_DetectedFrameTimeStdDev = m_frameRate.FrameTimeStdDev();
  m_DetectedLock = m_frameRate.Locked();
  m_bCorrectedFrameTime = m_frameRate.LastCorrected();
  m_ScheduledSamples.emplace_back(pSample);
}

// Locks are taken in one order everywhere: the object lock, the
// image-processing lock, the render lock, then the sample-queue lock (the
// thread that paints holds the render lock when it asks the queue).
void CEVRAllocatorPresenter::FlushScheduledSamples() {
  // These locks can be taken again by the thread that holds them, and DiscardAllSamples relies on
  // that when it calls this with all of them held.
  CAutoLock lock(this);
  CAutoLock renderLock(&m_RenderLock);
  CAutoLock queueLock(&m_SampleQueueLock);
  // PullMixerOutput compares this number before and after mixing and so recognises a picture that
  // a flush has overtaken.
  ++m_nFlushes;
  m_pCurrentlyDisplayedSample.Release();
  m_ScheduledSamples.clear();
  // The lateness of a frame from before the flush would otherwise let the next empty pass report a
  // starvation.
  m_LastSampleOffset = 0;
  m_bLastSampleOffsetValid = false;
  m_starvation.End();
}

bool CEVRAllocatorPresenter::HoldsGraphWhileStarving() {
  CAutoLock lock(&m_SampleQueueLock);
  if (!m_starvation.Signalled()) return false;
  // Refilled means that at least half the surfaces are scheduled and the last frame was no more
  // than two frame times late. With 5 surfaces and 25 frames a second that is 2 frames and 80 ms.
  const bool refilled = static_cast<int>(m_ScheduledSamples.size()) >= std::max(1, m_nNbDXSurface / 2) &&
                        m_LastSampleOffset >= -2 * m_rtTimePerFrame;
  if (refilled || g_mediaHasNoDuration) {
    m_starvation.End();
    return false;
  }
  return true;
}

int CEVRAllocatorPresenter::FreeSampleCount() {
  CAutoLock lock(&m_SampleQueueLock);
  return static_cast<int>(m_FreeSamples.size());
}

int CEVRAllocatorPresenter::ScheduledSampleCount() {
  CAutoLock lock(&m_SampleQueueLock);
  return static_cast<int>(m_ScheduledSamples.size());
}

// ------------------------------------------------------------------ mixer output and pool

void CEVRAllocatorPresenter::MoveToFreeList(IMFSample* sample, bool tail) {
  CAutoLock lock(&m_SampleQueueLock);
  // A sample of a pool let go since it was taken (a new output type) is not
  // counted any more and goes with its pool.
  UINT32 group = 0;
  if (FAILED(sample->GetUINT32(SampleGroupIdAttribute, &group)) || group != m_nCurrentGroupId) return;
  // m_nUsedBuffer counts the samples out of the free list. PullMixerOutput adds one when it takes
  // a sample.
  --m_nUsedBuffer;
  // A sample that received no picture goes back to the front and is the next one to be tried.
  if (tail)
    m_FreeSamples.emplace_back(sample);
  else
    m_FreeSamples.emplace_front(sample);
}

// Fills free samples until none is left, the mixer wants more input or a call fails. The caller
// holds the image-processing lock. The answer is whether at least one picture was scheduled.
bool CEVRAllocatorPresenter::PullMixerOutput() {
  bool pulled = false;
  CComPtr<IMFTransform> mixer;
  {
    std::lock_guard lock(m_servicesLock);
    mixer = m_pMixer;
  }
  if (!mixer) return false;
  for (;;) {
    CComPtr<IMFSample> sample;
    unsigned flushes = 0;
    {
      CAutoLock lock(&m_SampleQueueLock);
      // All surfaces are then scheduled, shown or on their way back. The next turn of the mixer
      // thread tries again.
      if (m_FreeSamples.empty()) break;
      sample = m_FreeSamples.front();
      m_FreeSamples.pop_front();
      ++m_nUsedBuffer;
      // Read under the same lock as the sample is taken, so any flush after this moment changes
      // the number.
      flushes = m_nFlushes;
    }
    MFT_OUTPUT_DATA_BUFFER buffer{};
    // The mixer draws straight into the surface of the sample it is given here.
    buffer.pSample = sample;
    DWORD status = 0;
    const LONGLONG before = PerfCounter100ns();
    const HRESULT hr = mixer->ProcessOutput(0, 1, &buffer, &status);
    const LONGLONG after = PerfCounter100ns();
    // Events returned by the mixer belong to the caller, which has to release them even when the
    // call failed.
    if (buffer.pEvents) reinterpret_cast<IUnknown*>(buffer.pEvents)->Release();
    if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) {
      // The normal end of a pull: everything received so far has been mixed.
      MoveToFreeList(sample, false);
      break;
    }
    LONGLONG latency = after - before;
    // The address of a local variable is passed, so the value can be read just while the
    // notification runs.
    Notify(EC_PROCESSING_LATENCY, reinterpret_cast<LONG_PTR>(&latency), 0);
    if (FAILED(hr)) {
      // Nothing was mixed into the surface (the mixer lost its output type,
      // for one): showing it would show an old or empty picture.
      MoveToFreeList(sample, false);
      break;
    }

    {
      // A picture mixed while a flush (a seek) or a new output type emptied
      // the schedule is from before it: scheduled, it would be the picture
      // shown after the seek, in place of the first one sought.
      CAutoLock lock(&m_SampleQueueLock);
      if (m_nFlushes != flushes) {
        // If the pool was replaced as well, MoveToFreeList sees the old group number and lets the
        // sample go with its pool.
        MoveToFreeList(sample, false);
        continue;
      }
      CComPtr<IMFTrackedSample> tracked;
      // The callback has to be set for every picture, because a tracked sample calls it once, when
      // its last reference goes. A sample scheduled without it would be lost to the pool after it
      // was shown.
      if (SUCCEEDED(sample->QueryInterface(__uuidof(IMFTrackedSample), reinterpret_cast<void**>(&tracked))) &&
          tracked && SUCCEEDED(tracked->SetAllocator(m_pTrackedSampleCallback, nullptr))) {
        AddToScheduledList(sample, false);
        pulled = true;
      }
    }
    // Stops after the first picture while the frame time is unknown, so that the mixer thread can
    // learn it before more frames pass through the frame-rate detection.
    if (FAILED(hr) || m_rtTimePerFrame == 0) break;
  }
  return pulled;
}

// Reached through TrackedSampleCallback when a painted or dropped frame has lost its last
// reference. The result's object is the sample itself.
HRESULT CEVRAllocatorPresenter::OnSampleReleased(IMFAsyncResult* pResult) {
  if (!pResult) return E_POINTER;
  CComPtr<IUnknown> object;
  HRESULT hr = pResult->GetObject(&object);
  if (FAILED(hr)) return hr;
  CComPtr<IMFSample> sample;
  if (object) object->QueryInterface(__uuidof(IMFSample), reinterpret_cast<void**>(&sample));
  if (!sample) return hr;
  UINT32 group = 0;
  // DiscardAllSamples raises the group number under this lock, so the comparison and the return to
  // the list cannot be split by a new pool.
  CAutoLock lock(&m_SampleQueueLock);
  // A sample of an older pool is let go.
  if (SUCCEEDED(sample->GetUINT32(SampleGroupIdAttribute, &group)) && group == m_nCurrentGroupId) {
    // Goes to the back, so the surface released longest ago is the next to be drawn into.
    m_FreeSamples.emplace_back(sample);
    --m_nUsedBuffer;
  }
  return hr;
}

// Empties both lists and ends the current pool. The image-processing lock makes this wait for a
// pull in progress; all four locks are taken in the common order.
void CEVRAllocatorPresenter::DiscardAllSamples() {
  CAutoLock objectLock(this);
  CAutoLock imageLock(&m_ImageProcessingLock);
  CAutoLock renderLock(&m_RenderLock);
  CAutoLock lock(&m_SampleQueueLock);
  FlushScheduledSamples();
  m_FreeSamples.clear();
  // Samples still held elsewhere keep the old number and are not taken back when they return. That
  // is also why the count of used ones can start again at zero.
  ++m_nCurrentGroupId;
  m_frameRate.ForgetLastTime();
  m_nUsedBuffer = 0;
}

HRESULT CEVRAllocatorPresenter::GetMixerTypeMerit(IMFMediaType* pType, int* pMerit) {
  if (!pType || !pMerit) return E_POINTER;
  GUID subtype{};
  HRESULT hr = pType->GetGUID(MF_MT_SUBTYPE, &subtype);
  if (FAILED(hr)) return hr;
  *pMerit = evr::MixerSubtypeMerit(FirstFourBytes(subtype), m_bForceInputHighColorResolution);
  return S_OK;
}

// Collects the mixer's output types that the presenter can use, best first, and takes the first
// one for which both the surfaces can be made and the mixer agrees. Run by the present thread, or
// by ProcessMessage when that thread cannot do it.
HRESULT CEVRAllocatorPresenter::NegotiateMixerOutputType() {
  CComPtr<IMFTransform> mixer;
  {
    std::lock_guard lock(m_servicesLock);
    mixer = m_pMixer;
  }
  if (!mixer) return MF_E_INVALIDREQUEST;

  CComPtr<IMFMediaType> input;
  if (SUCCEEDED(mixer->GetInputCurrentType(0, &input)) && input) {
    AM_MEDIA_TYPE* representation = nullptr;
    if (SUCCEEDED(input->GetRepresentation(FORMAT_VideoInfo2, reinterpret_cast<void**>(&representation))) &&
        representation) {
      m_inputMediaType = *representation;
      input->FreeRepresentation(FORMAT_VideoInfo2, representation);
    }
  }

  struct Candidate {
    CComPtr<IMFMediaType> type;
    int merit;
  };
  std::list<Candidate> valid;
  HRESULT hr = S_OK;
  for (DWORD index = 0;; ++index) {
    CComPtr<IMFMediaType> proposed;
    hr = mixer->GetOutputAvailableType(0, index, &proposed);
    // The mixer fails the call once the index is past its last type, which ends the list.
    if (FAILED(hr) || !proposed) break;
    GUID major{};
    int merit = 0;
    if (FAILED(proposed->GetMajorType(&major)) || major != MFMediaType_Video) continue;
    // A type that does not say how it is interlaced is read as unknown and passed over too.
    if (MFGetAttributeUINT32(proposed, MF_MT_INTERLACE_MODE, MFVideoInterlace_Unknown) != MFVideoInterlace_Progressive)
      continue;
    // A merit of zero or less marks a format that is not to be used.
    if (FAILED(GetMixerTypeMerit(proposed, &merit)) || merit <= 0) continue;
    CComPtr<IMFMediaType> candidate;
    if (FAILED(BuildMixerOutputType(proposed, input, &candidate)) || !candidate) continue;
    // The test leaves the mixer's current type as it is.
    if (FAILED(mixer->SetOutputType(0, candidate, MFT_SET_TYPE_TEST_ONLY))) continue;
    // Goes in before the first one of lower merit, so equal ones keep the mixer's order: merits
    // 50, 80 and 50 become 80, then the first 50, then the other.
    auto at = std::find_if(valid.begin(), valid.end(), [merit](const Candidate& c) { return c.merit < merit; });
    valid.insert(at, Candidate{candidate, merit});
  }

  for (const Candidate& c : valid) {
    // The surfaces come first, so that the mixer finds them ready once it accepts the type. If it
    // refuses, the null type below lets them go before the next candidate is tried.
    hr = SetMixerOutputType(c.type);
    if (SUCCEEDED(hr)) {
      hr = mixer->SetOutputType(0, c.type, 0);
      if (SUCCEEDED(hr)) break;
      SetMixerOutputType(nullptr);
    }
  }
  return hr;
}

// Turns a type proposed by the mixer into the one asked of it: progressive frames of the same
// size, with the input's colour description and the chosen range. The input type may be null.
HRESULT CEVRAllocatorPresenter::BuildMixerOutputType(IMFMediaType* pMixerProposedType, IMFMediaType* pMixerInputType,
                                                     IMFMediaType** pType) {
  if (!pMixerProposedType || !pType) return E_POINTER;
  *pType = nullptr;
  CComPtr<IMFMediaType> type;
  HRESULT hr = MFCreateMediaType(&type);
  if (FAILED(hr)) return hr;
  hr = pMixerProposedType->CopyAllItems(type);
  if (FAILED(hr)) return hr;

  // How the colours are to be read is decided by the input. Each of these is taken over from it,
  // or removed when the input does not state it, so that no value of the mixer's proposal passes
  // for the video's own.
  const GUID* carried[] = {&MF_MT_VIDEO_LIGHTING, &MF_MT_VIDEO_PRIMARIES, &MF_MT_TRANSFER_FUNCTION, &MF_MT_YUV_MATRIX,
                           &MF_MT_VIDEO_CHROMA_SITING};
  for (const GUID* key : carried) {
    PROPVARIANT value{};
    hr = pMixerInputType ? pMixerInputType->GetItem(*key, &value) : MF_E_ATTRIBUTENOTFOUND;
    if (SUCCEEDED(hr))
      hr = type->SetItem(*key, value);
    else if (hr == MF_E_ATTRIBUTENOTFOUND)
      hr = type->DeleteItem(*key);
    // A copied value may own memory, which has to be freed on each turn.
    PropVariantClear(&value);
  }
  const HRESULT answer = hr;

  type->SetUINT32(MF_MT_PAN_SCAN_ENABLED, 0);
  const UINT32 transfer =
      pMixerInputType ? MFGetAttributeUINT32(pMixerInputType, MF_MT_TRANSFER_FUNCTION, MFVideoTransFunc_Unknown) : 0;
  // The main player's preview never converts HLG; QMV-ZUreda's does, as its
  // main picture does.
  if (m_bIsPreview && !IsSecondEdition()) {
    m_bHlgInput = false;
    m_bHlgUndecided = false;
  } else {
    // Another transfer function here does not settle the matter, so it stays marked as undecided.
    m_bHlgInput = transfer == MFVideoTransFunc_HLG;
    m_bHlgUndecided = !m_bHlgInput;
  }
  ApplyQueueSizeRule();

  const int setting = ReadPassSettings().outputRange;
  const UINT32 inputRange =
      pMixerInputType ? MFGetAttributeUINT32(pMixerInputType, MF_MT_VIDEO_NOMINAL_RANGE, MFNominalRange_Unknown) : 0;
  type->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, evr::OutputNominalRange(inputRange, setting));
  // PresentPass compares this with the current setting and negotiates again when they differ.
  m_LastSetOutputRange = setting;

  UINT32 width = 0, height = 0;
  MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height);
  MFVideoArea area{};
  // The aperture covers the whole frame: its offsets stay zero and its size is the frame's.
  area.Area = SIZE{static_cast<LONG>(width), static_cast<LONG>(height)};
  type->SetBlob(MF_MT_GEOMETRIC_APERTURE, reinterpret_cast<const UINT8*>(&area), sizeof area);

  UINT32 parX = 1, parY = 1;
  MFGetAttributeRatio(type, MF_MT_PIXEL_ASPECT_RATIO, &parX, &parY);
  // The shape of a pixel times the size of the frame gives the shape of the picture: 720 x 576
  // with pixels of 16:15 is 11520:8640, reduced to 4:3. The products are 64 bits wide so that
  // large values fit.
  UINT64 aspectX = UINT64(parX) * width, aspectY = UINT64(parY) * height;
  evr::ReduceRatio(aspectX, aspectY);
  const SIZE size{static_cast<LONG>(width), static_cast<LONG>(height)};
  const SIZE aspect{static_cast<LONG>(aspectX), static_cast<LONG>(aspectY)};
  if (size.cx != m_nativeVideoSize.cx || size.cy != m_nativeVideoSize.cy || aspect.cx != m_aspectRatio.cx ||
      aspect.cy != m_aspectRatio.cy) {
    // A type without a size does not overwrite the known one.
    if (width && height) {
      CAutoLock lock(this);
      m_nativeVideoSize = size;
      m_aspectRatio = aspect;
    }
    Notify(EC_VIDEO_SIZE_CHANGED, MAKELPARAM(m_nativeVideoSize.cx, m_nativeVideoSize.cy), 0);
  }
  *pType = type.Detach();
  return answer;
}

HRESULT CEVRAllocatorPresenter::SetMixerOutputType(IMFMediaType* pType) {
  if (m_nRenderState == EvrRenderState_Shutdown) return MF_E_SHUTDOWN;
  // A null type takes the current one back: samples before surfaces, since each sample holds a
  // surface.
  if (!pType) {
    DiscardAllSamples();
    DeleteSurfaces();
    CAutoLock lock(&m_MediaTypeLock);
    m_pMediaType.Release();
    return S_OK;
  }
  {
    CAutoLock lock(&m_MediaTypeLock);
    DWORD flags = 0;
    // The same type again keeps the surfaces and the frames already queued.
    if (m_pMediaType && m_pMediaType->IsEqual(pType, &flags) == S_OK) return S_OK;
  }
  AM_MEDIA_TYPE* representation = nullptr;
  HRESULT hr = pType->GetRepresentation(FORMAT_VideoInfo2, reinterpret_cast<void**>(&representation));
  if (FAILED(hr)) return hr;
  // The representation is asked for as a test, whether the type can be expressed as a
  // VIDEOINFOHEADER2 format at all, and is freed unused.
  pType->FreeRepresentation(FORMAT_VideoInfo2, representation);
  // Runs without the media-type lock. GetCurrentMediaType takes the object lock first and that one
  // second, and the allocation takes the object lock too, so holding the type lock here could
  // block both threads.
  hr = AllocateSurfacesForType(pType);
  if (FAILED(hr)) return hr;

  CAutoLock lock(&m_MediaTypeLock);
  m_pMediaType = pType;
  GUID subtype{};
  pType->GetGUID(MF_MT_SUBTYPE, &subtype);
  CString name = DescribeGuid(subtype);
  name.Replace(L"MEDIASUBTYPE_", L"");
  CString format = GetD3DFormatName(static_cast<D3DFORMAT>(FirstFourBytes(subtype)));
  format.Replace(L"D3DFMT_", L"");
  // A Direct3D format subtype has no DirectShow name: its format's name
  // says what it is.
  if (name.Find(L'{') == 0) name = format;
  m_strStatsMsg[0].Format(L"Mixer output : %-10s    Type %-10s", name.GetString(), format.GetString());
  return S_OK;
}

HRESULT CEVRAllocatorPresenter::AllocateSurfacesForType(IMFMediaType* pType) {
  CAutoLock lock(this);
  // Waits until the mixer thread has finished a pull, since the surface it draws into is about to
  // be replaced.
  CAutoLock imageLock(&m_ImageProcessingLock);
  CAutoLock renderLock(&m_RenderLock);
  // The samples hold references to the surfaces, so they go first and the surfaces can really be
  // freed.
  DiscardAllSamples();
  DeleteSurfaces();
  UINT32 width = 0, height = 0;
  HRESULT hr = MFGetAttributeSize(pType, MF_MT_FRAME_SIZE, &width, &height);
  if (FAILED(hr)) return hr;
  if (width && height) m_nativeVideoSize = SIZE{static_cast<LONG>(width), static_cast<LONG>(height)};
  GUID subtype{};
  hr = pType->GetGUID(MF_MT_SUBTYPE, &subtype);
  if (FAILED(hr)) return hr;
  hr = AllocSurfaces();
  if (FAILED(hr)) return hr;
  return WrapSurfacesAsSamples();
}

HRESULT CEVRAllocatorPresenter::WrapSurfacesAsSamples() {
  HRESULT hr = S_OK;
  for (int i = 0; i < m_nNbDXSurface; ++i) {
    CComPtr<IMFSample> sample;
    // A surface that was not made gives no sample, and the pool is smaller by one.
    hr = m_pVideoSurface[i] ? MFCreateVideoSampleFromSurface(m_pVideoSurface[i], &sample) : E_POINTER;
    if (FAILED(hr) || !sample) continue;
    CAutoLock lock(&m_SampleQueueLock);
    // The group tells later whether the sample still belongs to the current pool, the index which
    // surface PaintSample has to show.
    sample->SetUINT32(SampleGroupIdAttribute, m_nCurrentGroupId);
    sample->SetUINT32(SampleSurfaceIndexAttribute, static_cast<UINT32>(i));
    m_FreeSamples.emplace_back(sample);
  }
  return hr;
}

// ------------------------------------------------------------------ presenter interface

STDMETHODIMP_(bool) CEVRAllocatorPresenter::ResetDevice() {
  // Held to the end: the clock's state changes and the EVR's messages wait
  // for it (they take this lock too). Made meanwhile, a play, seek or end of
  // stream would be refused while the threads are down, or overwritten by
  // the state put back below, and the picture would stay frozen with the
  // end of the stream never told.
  CAutoLock threads(&m_ThreadsLock);
  // The clock does not start again after a reset: the state it left stays.
  const EvrRenderState state = m_nRenderState;
  // Stopped before the three locks below are taken: the present thread needs the object and render
  // locks for a flush and could not end while they were held here.
  StopPresenterThreads();
  bool ok;
  {
    CAutoLock lock(this);
    CAutoLock imageLock(&m_ImageProcessingLock);
    CAutoLock renderLock(&m_RenderLock);
    // Direct3D 9 refuses to reset a device while surfaces of its default pool are still held, and
    // the samples hold them.
    DiscardAllSamples();
    ok = CDX9AllocatorPresenter::ResetDevice();
    WrapSurfacesAsSamples();
  }
  if (ok) {
    StartPresenterThreads();
    // Comes after the threads are started, because the start itself sets the stopped state.
    if (state != EvrRenderState_Shutdown) m_nRenderState = state;
  }
  return ok;
}

void CEVRAllocatorPresenter::MarkResetPending() {
  // The flag lets PresentPass repeat the request on its passes while the reset is outstanding,
  // besides the one sent here.
  m_bPendingResetDevice = true;
  SendResetRequest();
}

STDMETHODIMP_(bool) CEVRAllocatorPresenter::DisplayChange() {
  CAutoLock lock(this);
  CAutoLock imageLock(&m_ImageProcessingLock);
  CAutoLock renderLock(&m_RenderLock);
  MarkResetPending();
  m_DetectedFrameRate = 0;
  m_DetectedFrameTime = 0;
  m_DetectedFrameTimeStdDev = 0;
  m_DetectedLock = false;
  {
    // Another monitor or mode may refresh at another rate, so the old measurements say nothing
    // about it. With the count back at 0, PresentPass uses the nominal rate until 20 new ones are
    // in.
    CAutoLock refresh(&m_RefreshLock);
    m_DetectedRefreshRate = 0;
    m_DetectedRefreshTime = 0;
    m_DetectedRefreshTimePrim = 0;
    m_DetectedScanlineTime = 0;
    m_DetectedScanlineTimePrim = 0;
    m_DetectedScanlinesPerFrame = 0;
    m_DetectedScanlinesPerFrameD = 0;
    m_DetectedRefreshRateCount = 0;
    std::fill(std::begin(m_ldDetectedRefreshRateList), std::end(m_ldDetectedRefreshRateList), 0.0);
    std::fill(std::begin(m_ldDetectedScanlineRateList), std::end(m_ldDetectedScanlineRateList), 0.0);
  }
  std::fill(std::begin(m_pllJitter), std::end(m_pllJitter), 0);
  std::fill(std::begin(m_pllSyncOffset), std::end(m_pllSyncOffset), 0);
  m_nNextJitter = 0;
  m_nNextSyncOffset = 0;
  // Reset along with the rings, or the zeros just filled in would be averaged as real values.
  m_nJitterWritten = 0;
  m_nSyncOffsetWritten = 0;
  m_fJitterStdDev = m_fJitterMean = 0;
  m_fSyncOffsetAvr = m_fSyncOffsetStdDev = 0;
  m_bSyncStatsAvailable = false;
  {
    CAutoLock bitmapLock(&m_VMR9AlphaBitmapLock);
    m_VMR9AlphaBitmap = AlphaBitmapRecord{};
  }
  return true;
}

// ------------------------------------------------------------------ IQualProp

STDMETHODIMP CEVRAllocatorPresenter::get_FramesDroppedInRenderer(int* pcFrames) {
  // Counts the frames dropped for being late and the ones passed over by a negative step.
  if (!pcFrames) return E_POINTER;
  *pcFrames = m_pcFrames;
  return S_OK;
}
STDMETHODIMP CEVRAllocatorPresenter::get_FramesDrawn(int* pcFramesDrawn) {
  if (!pcFramesDrawn) return E_POINTER;
  *pcFramesDrawn = m_pcFramesDrawn;
  return S_OK;
}
STDMETHODIMP CEVRAllocatorPresenter::get_AvgFrameRate(int* piAvgFrameRate) {
  // In frames per 100 seconds: 23.976 frames a second are told as 2397.
  if (!piAvgFrameRate) return E_POINTER;
  *piAvgFrameRate = static_cast<int>(m_fAvrFps * 100);
  return S_OK;
}
STDMETHODIMP CEVRAllocatorPresenter::get_Jitter(int* iJitter) {
  // From units of 100 ns to whole milliseconds, rounded: 24000 gives 2 and 26000 gives 3.
  if (!iJitter) return E_POINTER;
  *iJitter = static_cast<int>(m_fJitterStdDev / 10000.0 + 0.5);
  return S_OK;
}
STDMETHODIMP CEVRAllocatorPresenter::get_AvgSyncOffset(int* piAvg) {
  if (!piAvg) return E_POINTER;
  *piAvg = static_cast<int>(m_fSyncOffsetAvr / 10000.0 + 0.5);
  return S_OK;
}
STDMETHODIMP CEVRAllocatorPresenter::get_DevSyncOffset(int* piDev) {
  if (!piDev) return E_POINTER;
  *piDev = static_cast<int>(m_fSyncOffsetStdDev / 10000.0 + 0.5);
  return S_OK;
}

// ------------------------------------------------------------------ IMFRateSupport

STDMETHODIMP CEVRAllocatorPresenter::GetSlowestRate(MFRATE_DIRECTION, BOOL, float* pflRate) {
  if (!pflRate) return E_POINTER;
  *pflRate = 0;
  return S_OK;
}

STDMETHODIMP CEVRAllocatorPresenter::GetFastestRate(MFRATE_DIRECTION eDirection, BOOL fThin, float* pflRate) {
  CAutoLock lock(this);
  if (!pflRate) return E_POINTER;
  if (m_nRenderState == EvrRenderState_Shutdown) return MF_E_SHUTDOWN;
  const float rate = GetMaxPlaybackRate(fThin != FALSE);
  *pflRate = eDirection == MFRATE_REVERSE ? -rate : rate;
  return S_OK;
}

STDMETHODIMP CEVRAllocatorPresenter::IsRateSupported(BOOL fThin, float flRate, float* pflNearestSupportedRate) {
  CAutoLock lock(this);
  if (!pflNearestSupportedRate) return E_POINTER;
  if (m_nRenderState == EvrRenderState_Shutdown) return MF_E_SHUTDOWN;
  const float maximum = GetMaxPlaybackRate(fThin != FALSE);
  // The sign is the direction and just the size is limited. With a maximum of 2 a request for -3
  // is refused and -2 is named as the nearest.
  if (std::fabs(flRate) > maximum) {
    *pflNearestSupportedRate = flRate < 0 ? -maximum : maximum;
    return MF_E_UNSUPPORTED_RATE;
  }
  *pflNearestSupportedRate = flRate;
  return S_OK;
}

// The fastest rate at which each frame still gets a refresh of its own: 60 Hz with 30 frames a
// second gives 2. MulDiv rounds to a whole number, so 24000/1001 frames a second give 3. Thinned
// playback skips frames and has no limit, nor has a stream whose frame rate or display rate is
// unknown.
float CEVRAllocatorPresenter::GetMaxPlaybackRate(bool thin) {
  constexpr float kLargest = 3.4028235e38f;
  if (thin) return kLargest;
  CComPtr<IMFMediaType> type;
  {
    CAutoLock lock(&m_MediaTypeLock);
    type = m_pMediaType;
  }
  UINT32 numerator = 0, denominator = 0;
  if (!type || FAILED(MFGetAttributeRatio(type, MF_MT_FRAME_RATE, &numerator, &denominator)) || !numerator ||
      !denominator || !m_refreshRate)
    return kLargest;
  return static_cast<float>(
      MulDiv(static_cast<int>(m_refreshRate), static_cast<int>(denominator), static_cast<int>(numerator)));
}

// ------------------------------------------------------------------ IMFVideoDisplayControl

STDMETHODIMP CEVRAllocatorPresenter::GetNativeVideoSize(SIZE* pszVideo, SIZE* pszARVideo) {
  // Either pointer may be null when the caller wants just the other size.
  if (pszVideo) *pszVideo = m_nativeVideoSize;
  if (pszARVideo) *pszARVideo = m_aspectRatio;
  return S_OK;
}

STDMETHODIMP CEVRAllocatorPresenter::GetIdealVideoSize(SIZE* pszMin, SIZE* pszMax) {
  // The largest size is the adapter's current display mode. If that cannot be read, the caller's
  // value is left as it was.
  if (pszMin) *pszMin = SIZE{1, 1};
  if (pszMax) {
    D3DDISPLAYMODE mode{};
    if (m_pD3D && SUCCEEDED(m_pD3D->GetAdapterDisplayMode(GetAdapter(m_pD3D), &mode)))
      *pszMax = SIZE{static_cast<LONG>(mode.Width), static_cast<LONG>(mode.Height)};
  }
  return S_OK;
}

STDMETHODIMP CEVRAllocatorPresenter::GetVideoPosition(MFVideoNormalizedRect* pnrcSource, LPRECT prcDest) {
  if (pnrcSource) *pnrcSource = MFVideoNormalizedRect{0, 0, 1.0f, 1.0f};
  if (prcDest) *prcDest = m_videoRect;
  return S_OK;
}

STDMETHODIMP CEVRAllocatorPresenter::SetAspectRatioMode(DWORD dwAspectRatioMode) {
  m_dwVideoAspectRatioMode = dwAspectRatioMode;
  return S_OK;
}
STDMETHODIMP CEVRAllocatorPresenter::GetAspectRatioMode(DWORD* pdwAspectRatioMode) {
  if (!pdwAspectRatioMode) return E_POINTER;
  *pdwAspectRatioMode = m_dwVideoAspectRatioMode;
  return S_OK;
}

STDMETHODIMP CEVRAllocatorPresenter::SetVideoWindow(HWND hwndVideo) {
  if (hwndVideo == m_hWnd) return S_OK;
  {
    CAutoLock lock(this);
    CAutoLock imageLock(&m_ImageProcessingLock);
    CAutoLock renderLock(&m_RenderLock);
    // The device is tied to its window, so a new window needs a reset. The notification and the
    // request go out after the locks are released.
    m_hWnd = hwndVideo;
    m_bPendingResetDevice = true;
  }
  Notify(EC_DISPLAY_CHANGED, 0, 0);
  SendResetRequest();
  return S_OK;
}

STDMETHODIMP CEVRAllocatorPresenter::GetVideoWindow(HWND* phwndVideo) {
  if (!phwndVideo) return E_POINTER;
  *phwndVideo = m_hWnd;
  return S_OK;
}

STDMETHODIMP CEVRAllocatorPresenter::RepaintVideo() {
  Paint(true);
  return S_OK;
}

STDMETHODIMP CEVRAllocatorPresenter::GetCurrentImage(BITMAPINFOHEADER* pBih, BYTE** pDib, DWORD* pcbDib, LONGLONG*) {
  if (!pBih || !pDib || !pcbDib) return E_POINTER;
  if (!m_pD3DDev) return E_ABORT;
  CAutoLock renderLock(&m_RenderLock);
  const int width = m_windowRect.Width(), height = m_windowRect.Height();
  std::memset(pBih, 0, sizeof(BITMAPINFOHEADER));
  pBih->biSize = sizeof(BITMAPINFOHEADER);
  pBih->biWidth = width;
  pBih->biHeight = height;
  pBih->biPlanes = 1;
  pBih->biBitCount = 32;
  pBih->biCompression = BI_RGB;
  // Rows of a bitmap are padded to four bytes. With 32 bits a pixel no padding arises: a width of
  // 3 gives 127 / 8 = 15, cut down to 12.
  pBih->biSizeImage = static_cast<DWORD>(((width * 32 + 31) / 8 & ~3) * std::abs(height));
  const size_t bytes = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)) * 4;
  // The caller has to free this with CoTaskMemFree. At least one byte is asked for, so an empty
  // window does not look like a lack of memory.
  BYTE* buffer = static_cast<BYTE*>(CoTaskMemAlloc(std::max<size_t>(bytes, 1)));
  if (!buffer) return E_OUTOFMEMORY;
  CComPtr<IDirect3DSurface9> backBuffer, target;
  HRESULT hr = m_pD3DDev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
  if (SUCCEEDED(hr))
    hr = m_pD3DDev->CreateRenderTarget(width, height, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr);
  const RECT source = m_windowRect;
  if (SUCCEEDED(hr)) hr = m_pD3DDev->StretchRect(backBuffer, &source, target, nullptr, D3DTEXF_NONE);
  D3DLOCKED_RECT locked{};
  if (SUCCEEDED(hr)) hr = target->LockRect(&locked, nullptr, D3DLOCK_READONLY);
  if (FAILED(hr)) {
    CoTaskMemFree(buffer);
    return hr;
  }
  // A positive height in the header means that the bottom row comes first, while the surface
  // starts at the top.
  FlipRowsToBuffer(width, height, buffer, static_cast<const BYTE*>(locked.pBits), locked.Pitch);
  target->UnlockRect();
  *pDib = buffer;
  *pcbDib = static_cast<DWORD>(bytes);
  return S_OK;
}

STDMETHODIMP CEVRAllocatorPresenter::SetBorderColor(COLORREF Clr) {
  m_BorderColor = Clr;
  return S_OK;
}
STDMETHODIMP CEVRAllocatorPresenter::GetBorderColor(COLORREF* pClr) {
  if (!pClr) return E_POINTER;
  *pClr = m_BorderColor;
  return S_OK;
}
STDMETHODIMP CEVRAllocatorPresenter::SetRenderingPrefs(DWORD dwRenderFlags) {
  m_dwVideoRenderPrefs = dwRenderFlags;
  return S_OK;
}
STDMETHODIMP CEVRAllocatorPresenter::GetRenderingPrefs(DWORD* pdwRenderFlags) {
  if (!pdwRenderFlags) return E_POINTER;
  *pdwRenderFlags = m_dwVideoRenderPrefs;
  return S_OK;
}
STDMETHODIMP CEVRAllocatorPresenter::SetFullscreen(BOOL fFullscreen) {
  m_bIsFullscreen = fFullscreen != FALSE;
  return S_OK;
}
STDMETHODIMP CEVRAllocatorPresenter::GetFullscreen(BOOL* pfFullscreen) {
  if (!pfFullscreen) return E_POINTER;
  *pfFullscreen = m_bIsFullscreen ? TRUE : FALSE;
  return S_OK;
}

// ------------------------------------------------------------------ IMFVideoMixerBitmap

STDMETHODIMP CEVRAllocatorPresenter::SetAlphaBitmap(const MFVideoAlphaBitmap* pBmpParms) {
  if (!pBmpParms) return E_POINTER;
  CAutoLock renderLock(&m_RenderLock);
  if (!m_pD3DDev) return E_ABORT;
  // Only a bitmap selected into a device context is accepted, not a Direct3D surface.
  if (!pBmpParms->GetBitmapFromDC || !pBmpParms->bitmap.hdc) return E_INVALIDARG;
  HGDIOBJ bitmap = GetCurrentObject(pBmpParms->bitmap.hdc, OBJ_BITMAP);
  DIBSECTION info{};
  // For a DIB section GetObject fills the whole structure, for any other bitmap a shorter one, so
  // the size tells them apart. The bits are read directly below, which needs a DIB section of 32
  // bits a pixel.
  if (!bitmap || GetObjectW(bitmap, sizeof info, &info) != static_cast<int>(sizeof info) || info.dsBm.bmWidth <= 0 ||
      info.dsBm.bmHeight == 0 || info.dsBm.bmBitsPixel != 32 || !info.dsBm.bmBits)
    return E_INVALIDARG;
  const UINT width = static_cast<UINT>(info.dsBm.bmWidth), height = static_cast<UINT>(std::abs(info.dsBm.bmHeight));
  // A texture of the same size is used again, so an OSD that changes often does not make a new one
  // each time.
  if (m_pOSDTexture) {
    D3DSURFACE_DESC desc{};
    if (FAILED(m_pOSDTexture->GetLevelDesc(0, &desc)) || desc.Width != width || desc.Height != height)
      m_pOSDTexture.Release();
  }
  HRESULT hr = S_OK;
  if (!m_pOSDTexture)
    hr = m_pD3DDev->CreateTexture(width, height, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &m_pOSDTexture,
                                  nullptr);
  if (FAILED(hr)) {
    m_bAlphaBitmapEnabled = false;
    return hr;
  }
  D3DLOCKED_RECT locked{};
  // Discarding is possible because the texture is dynamic: the old contents go, and the whole
  // picture is written anew.
  hr = m_pOSDTexture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD);
  if (SUCCEEDED(hr)) {
    const int sourcePitch = info.dsBm.bmWidthBytes;
    const auto* source = static_cast<const BYTE*>(info.dsBm.bmBits);
    auto* dest = static_cast<BYTE*>(locked.pBits);
    if (sourcePitch == locked.Pitch) {
      std::memcpy(dest, source, static_cast<size_t>(sourcePitch) * height);
    } else {
      // The driver may pad its rows. With 400 bytes a row in the bitmap and 512 in the texture,
      // 400 are copied and each row starts at its own pitch.
      const size_t row = static_cast<size_t>(std::min(sourcePitch, static_cast<int>(locked.Pitch)));
      for (UINT y = 0; y < height; ++y) std::memcpy(dest + y * locked.Pitch, source + y * sourcePitch, row);
    }
    m_pOSDTexture->UnlockRect(0);
  }
  m_bAlphaBitmapEnabled = SUCCEEDED(hr);
  // An unfilled texture must not stay, since the base draws whatever texture exists.
  if (!m_bAlphaBitmapEnabled) m_pOSDTexture.Release();
  m_AlphaBitmapParams = pBmpParms->params;
  return hr;
}

STDMETHODIMP CEVRAllocatorPresenter::ClearAlphaBitmap() {
  CAutoLock renderLock(&m_RenderLock);
  m_bAlphaBitmapEnabled = false;
  // The base draws the texture while it exists.
  m_pOSDTexture.Release();
  return S_OK;
}

STDMETHODIMP CEVRAllocatorPresenter::UpdateAlphaBitmapParameters(const MFVideoAlphaBitmapParams* pBmpParms) {
  if (!pBmpParms) return E_POINTER;
  CAutoLock renderLock(&m_RenderLock);
  m_AlphaBitmapParams = *pBmpParms;
  return S_OK;
}

STDMETHODIMP CEVRAllocatorPresenter::GetAlphaBitmapParameters(MFVideoAlphaBitmapParams* pBmpParms) {
  if (!pBmpParms) return E_POINTER;
  CAutoLock renderLock(&m_RenderLock);
  // Parameters are given out while a bitmap is set, and not after it was cleared or failed to
  // load.
  if (!m_bAlphaBitmapEnabled || !m_pOSDTexture) return MF_E_NOT_INITIALIZED;
  *pBmpParms = m_AlphaBitmapParams;
  return S_OK;
}

// ------------------------------------------------------------------ IDirect3DDeviceManager9

STDMETHODIMP CEVRAllocatorPresenter::ResetDevice(IDirect3DDevice9* pDevice, UINT resetToken) {
  // Not the presenter's own ResetDevice, which takes no arguments and rebuilds the device: this
  // one hands a device to the manager. It and the methods below pass on to the manager, and answer
  // E_UNEXPECTED when construction failed before there was one.
  return m_pD3DManager ? m_pD3DManager->ResetDevice(pDevice, resetToken) : E_UNEXPECTED;
}
STDMETHODIMP CEVRAllocatorPresenter::OpenDeviceHandle(HANDLE* phDevice) {
  return m_pD3DManager ? m_pD3DManager->OpenDeviceHandle(phDevice) : E_UNEXPECTED;
}
STDMETHODIMP CEVRAllocatorPresenter::CloseDeviceHandle(HANDLE hDevice) {
  return m_pD3DManager ? m_pD3DManager->CloseDeviceHandle(hDevice) : E_UNEXPECTED;
}
STDMETHODIMP CEVRAllocatorPresenter::TestDevice(HANDLE hDevice) {
  return m_pD3DManager ? m_pD3DManager->TestDevice(hDevice) : E_UNEXPECTED;
}
STDMETHODIMP CEVRAllocatorPresenter::LockDevice(HANDLE hDevice, IDirect3DDevice9** ppDevice, BOOL fBlock) {
  return m_pD3DManager ? m_pD3DManager->LockDevice(hDevice, ppDevice, fBlock) : E_UNEXPECTED;
}
STDMETHODIMP CEVRAllocatorPresenter::UnlockDevice(HANDLE hDevice, BOOL fSaveState) {
  return m_pD3DManager ? m_pD3DManager->UnlockDevice(hDevice, fSaveState) : E_UNEXPECTED;
}
STDMETHODIMP CEVRAllocatorPresenter::GetVideoService(HANDLE hDevice, REFIID riid, void** ppService) {
  return m_pD3DManager ? m_pD3DManager->GetVideoService(hDevice, riid, ppService) : E_UNEXPECTED;
}

}  // namespace DSObjects
