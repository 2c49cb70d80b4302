/*
 * Receives video samples on one input pin, gets Direct3D surfaces from an allocator-presenter,
 * fills them and hands them back to be shown. Connecting runs CheckMediaType, SetMediaType and
 * CompleteConnect, which allocates the surfaces; samples then pass through DoRenderSample to
 * FillSurface and the presenter. The presenter is the application's in renderless mode and the
 * filter's own in windowless mode. m_RendererLock guards the format and the surfaces, m_configLock
 * the settings that applications change. Presenter calls are made on a counted copy with
 * m_configLock let go, because a presenter may call back into methods that take it.
 */
#include "platform/dshow/filters/VideoMixingRenderer9.h"

#include <algorithm>
#include <cwchar>
#include <new>
#include <vector>

#include "platform/com/objbase.h"
#include "platform/d3d9/d3d9video.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/filters/VideoRenderer.h"
#include "platform/dshow/filters/VideoSurfaceCopy.h"
#include "platform/dshow/mapper/devenum.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/user/winuser.h"

namespace qmv::platform::dshow {

namespace {

constexpr wchar_t kPinName[] = L"VMR Input0";
constexpr DWORD kMaxStreams = 16;
constexpr DWORD kRenderPrefsMask = 0x1;  // RenderPrefs9_DoNotRenderBorder

bool IsRgbLayout(VideoPixelLayout layout) {
  return layout == VideoPixelLayout::RGB32 || layout == VideoPixelLayout::RGB24;
}

// At most one choice of a group of the mixer's preferences.
bool AtMostOneOf(DWORD value, DWORD mask) {
  // Subtracting 1 flips the lowest set bit and the bits below it, so the test gives zero for no
  // bit or one. Bits 0110 and 0101 leave 0100, two choices; 0100 and 0011 leave nothing.
  const DWORD bits = value & mask;
  return (bits & (bits - 1)) == 0;
}

}  // namespace

void RegisterVideoMixingRenderer9Entries() {
  RegisterVideoRendererEntry(CLSID_VideoMixingRenderer9, L"Video Mixing Renderer 9", kPinName);
}

// ------------------------------------------------------------ construction

CUnknown* WINAPI CVideoMixingRenderer9::CreateInstance(LPUNKNOWN unk, HRESULT* phr) {
  auto* filter = new (std::nothrow) CVideoMixingRenderer9(unk, phr);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CVideoMixingRenderer9::CVideoMixingRenderer9(LPUNKNOWN unk, HRESULT* phr)
    : CBaseRenderer(CLSID_VideoMixingRenderer9, L"Video Mixing Renderer 9", unk, phr) {}

CVideoMixingRenderer9::~CVideoMixingRenderer9() {
  {
    // The surfaces go while the presenter is still held, since TerminateSurfaces has to call
    // TerminateDevice on it. The presenter and the device are released after that.
    CAutoLock lock(&m_RendererLock);
    TerminateSurfaces();
  }
  Drop(m_presenter);
  if (m_windowless) m_windowless->Release();
  if (m_device) m_device->Release();
  // The base deletes the pin it knows as its own.
  m_pInputPin = m_pin;
  m_pin = nullptr;
}

STDMETHODIMP CVideoMixingRenderer9::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IVMRFilterConfig9)) return GetInterface(static_cast<IVMRFilterConfig9*>(this), ppv);
  if (riid == __uuidof(IVMRSurfaceAllocatorNotify9))
    return GetInterface(static_cast<IVMRSurfaceAllocatorNotify9*>(this), ppv);
  if (riid == __uuidof(IVMRMixerControl9)) return GetInterface(static_cast<IVMRMixerControl9*>(this), ppv);
  if (riid == __uuidof(IVMRWindowlessControl9)) return GetInterface(static_cast<IVMRWindowlessControl9*>(this), ppv);
  if (riid == __uuidof(IVMRMixerBitmap9)) return GetInterface(static_cast<IVMRMixerBitmap9*>(this), ppv);
  return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CVideoMixingRenderer9::GetPin(int n) {
  // The pin is made on the first request and kept. Methods that test for a connection also come
  // through here, so it may exist before the graph asks for it. The pointer carries no reference
  // of its own; FindPin adds one for its caller.
  CAutoLock lock(&m_ObjectCreationLock);
  if (n != 0) return nullptr;
  if (!m_pin) {
    HRESULT hr = S_OK;
    m_pin = new CInterposingInputPin(this, &hr, kPinName);
    // The base's streaming code works through its own pointer.
    m_pInputPin = m_pin;
  }
  return m_pin;
}

STDMETHODIMP CVideoMixingRenderer9::FindPin(LPCWSTR id, IPin** pin) {
  CheckPointer(pin, E_POINTER);
  CheckPointer(id, E_POINTER);
  *pin = nullptr;
  if (std::wcscmp(id, kPinName) != 0) return VFW_E_NOT_FOUND;
  *pin = GetPin(0);
  (*pin)->AddRef();
  return S_OK;
}

// ------------------------------------------------------------ the allocator-presenter

CVideoMixingRenderer9::Presenter CVideoMixingRenderer9::TakePresenter() {
  // The copy holds a reference on both interfaces, so the presenter outlives a call even when
  // AdviseSurfaceAllocator or SetRenderingMode replaces it on another thread. Each copy must end
  // in Drop.
  std::lock_guard guard(m_configLock);
  Presenter p = m_presenter;
  if (p.allocator) p.allocator->AddRef();
  if (p.presenter) p.presenter->AddRef();
  return p;
}

void CVideoMixingRenderer9::Drop(Presenter& p) {
  // Either pointer may be null, and p is cleared afterwards, so dropping it twice does no harm.
  if (p.allocator) p.allocator->Release();
  if (p.presenter) p.presenter->Release();
  p = Presenter{};
}

bool CVideoMixingRenderer9::InMixerMode() {
  // m_streams is 0 until SetNumberOfStreams succeeds, so it doubles as the sign of mixer mode.
  std::lock_guard guard(m_configLock);
  return m_streams != 0;
}

// Runs under m_RendererLock, from CompleteConnect and from DoRenderSample. The old surfaces are
// given up first, so a failure leaves none behind.
HRESULT CVideoMixingRenderer9::AllocateSurfaces() {
  TerminateSurfaces();
  if (!m_formatKnown) return VFW_E_NOT_CONNECTED;
  Presenter p = TakePresenter();
  if (!p.allocator) {
    Drop(p);
    return VFW_E_VMR_NO_AP_SUPPLIED;
  }
  const SIZE size = SurfaceSizeOf(m_format);
  VMR9AllocationInfo info{};
  info.dwWidth = static_cast<DWORD>(size.cx);
  info.dwHeight = static_cast<DWORD>(size.cy);
  info.Pool = D3DPOOL_DEFAULT;
  info.MinBuffers = 1;
  info.szNativeSize = size;
  // Without an aspect ratio in the media type the size in pixels stands in for it, which means
  // square pixels.
  info.szAspectRatio = m_format.aspectX > 0 && m_format.aspectY > 0 ? SIZE{m_format.aspectX, m_format.aspectY} : size;
  // The stream's own format first, as off-screen surfaces the pictures are
  // written into; then RGB render targets the device converts into. The
  // mixer always works in RGB.
  struct Candidate {
    DWORD flags;
    D3DFORMAT format;
  };
  std::vector<Candidate> candidates;
  if (!InMixerMode() && !IsRgbLayout(m_format.layout))
    candidates.push_back({VMR9AllocFlag_OffscreenSurface, SurfaceFormatOf(m_format.layout)});
  candidates.push_back({VMR9AllocFlag_3DRenderTarget, D3DFMT_X8R8G8B8});
  HRESULT hr = E_FAIL;
  for (const Candidate& c : candidates) {
    // Each try starts from a fresh copy, because the allocator gets a pointer to the block and may
    // change it; a refused try must not leak into the next.
    VMR9AllocationInfo tried = info;
    tried.dwFlags = c.flags;
    tried.Format = c.format;
    DWORD count = tried.MinBuffers;
    // m_configLock is not held here: an allocator commonly calls SetD3DDevice and
    // AllocateSurfaceHelper from inside InitializeDevice, and both take it.
    hr = p.allocator->InitializeDevice(p.userId, &tried, &count);
    // Success with no surfaces is turned into a failure, because DoRenderSample takes an index
    // modulo m_surfaceCount.
    if (SUCCEEDED(hr) && count == 0) hr = E_FAIL;
    if (SUCCEEDED(hr)) {
      m_allocated = true;
      m_surfaceFormat = c.format;
      m_surfaceCount = count;
      m_nextSurface = 0;
      break;
    }
  }
  Drop(p);
  if (m_allocated) {
    std::lock_guard guard(m_configLock);
    // Done after InitializeDevice, so a device handed over during that call is the one referenced
    // here, and the pending change counts as dealt with.
    m_deviceChanged = false;
    m_surfaceDevice = m_device;
    if (m_surfaceDevice) m_surfaceDevice->AddRef();
  }
  // Cleared after a failure too: m_allocated is then false, which is enough to make DoRenderSample
  // try again with the next sample.
  m_formatChanged = false;
  return m_allocated ? S_OK : hr;
}

void CVideoMixingRenderer9::TerminateSurfaces() {
  if (m_scratch) {
    m_scratch->Release();
    m_scratch = nullptr;
  }
  if (m_surfaceDevice) {
    m_surfaceDevice->Release();
    m_surfaceDevice = nullptr;
  }
  // The scratch surface and the device reference go in any case, but TerminateDevice answers only
  // an InitializeDevice that succeeded. Clearing the flag first keeps a second call from
  // terminating twice.
  if (!m_allocated) return;
  m_allocated = false;
  m_surfaceCount = 0;
  Presenter p = TakePresenter();
  if (p.allocator) p.allocator->TerminateDevice(p.userId);
  Drop(p);
}

// Takes one of two ways: the bytes are copied straight into a lockable surface of the picture's
// own format, or the picture is drawn into an RGB surface by the device. On a failure
// DoRenderSample presents nothing.
HRESULT CVideoMixingRenderer9::FillSurface(IMediaSample* sample, IDirect3DSurface9* target) {
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  // The length is signed. A negative one becomes 0 and not a huge size_t, which would pass the
  // size comparison below.
  const auto size = static_cast<std::size_t>(std::max<LONG>(sample->GetActualDataLength(), 0));
  const D3DFORMAT own = SurfaceFormatOf(m_format.layout);
  D3DSURFACE_DESC desc{};
  hr = target->GetDesc(&desc);
  if (FAILED(hr)) return hr;
  // A render target cannot be locked: an RGB picture reaches one through
  // the device, as the mixer's pictures do.
  if (m_surfaceFormat == own && !(desc.Usage & D3DUSAGE_RENDERTARGET)) {
    D3DLOCKED_RECT locked{};
    hr = target->LockRect(&locked, nullptr, D3DLOCK_DISCARD);
    if (FAILED(hr)) return hr;
    const bool copied = CopyPictureToSurface(m_format, data, size, locked);
    // Unlocked before the result is looked at, so a picture that could not be copied does not
    // leave the surface locked.
    target->UnlockRect();
    if (!copied) return E_INVALIDARG;
    if (!IsRgbLayout(m_format.layout)) {
      const DWORD extended = ExtendedFormatOf(m_format);
      target->SetPrivateData(QMV_D3D9_VIDEO_EXTENDED_FORMAT, &extended, sizeof extended, 0);
    }
    return S_OK;
  }
  // The mixer: the picture into a surface of its own format, then drawn
  // into the allocator's RGB surface by the device.
  VMR9NormalizedRect place{0, 0, 1, 1};
  COLORREF background = 0;
  {
    // Outside mixer mode the defaults stand: the picture fills the surface.
    std::lock_guard guard(m_configLock);
    if (m_streams) {
      place = m_outputRect;
      background = m_background;
    }
  }
  // The rectangle is in fractions of the surface, and adding 0.5 before the cast rounds to the
  // nearest pixel. On a surface 720 wide, 0.25 to 0.75 becomes 180 to 540. SetOutputRect accepts
  // values beyond 0 to 1, so the clamps below keep the result on the surface.
  RECT destination{static_cast<LONG>(place.left * float(desc.Width) + 0.5f),
                   static_cast<LONG>(place.top * float(desc.Height) + 0.5f),
                   static_cast<LONG>(place.right * float(desc.Width) + 0.5f),
                   static_cast<LONG>(place.bottom * float(desc.Height) + 0.5f)};
  const RECT whole{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
  destination.left = std::clamp(destination.left, LONG(0), whole.right);
  destination.right = std::clamp(destination.right, LONG(0), whole.right);
  destination.top = std::clamp(destination.top, LONG(0), whole.bottom);
  destination.bottom = std::clamp(destination.bottom, LONG(0), whole.bottom);
  const bool covers = destination.left == 0 && destination.top == 0 && destination.right == whole.right &&
                      destination.bottom == whole.bottom;
  // Needed only when the picture leaves part of the surface bare. Surfaces are used in turn, so
  // without the fill the border could show what an earlier picture left there. The picture is
  // drawn over it afterwards.
  if (!covers) {
    IDirect3DDevice9* device = nullptr;
    hr = target->GetDevice(&device);
    if (FAILED(hr)) return hr;
    // COLORREF is 0x00BBGGRR; the device's colours are 0xAARRGGBB.
    const D3DCOLOR fill = 0xFF000000u | (background & 0xFF) << 16 | (background & 0xFF00) | (background >> 16 & 0xFF);
    // Red and blue have changed places by now: a background of 0x00112233 is filled as 0xFF332211.
    hr = device->ColorFill(target, nullptr, fill);
    device->Release();
    if (FAILED(hr)) return hr;
  }
  PictureColourAdjustment adjustment;
  {
    std::lock_guard guard(m_configLock);
    // Copied under the lock and used after it, so SetProcAmpControl on another thread neither
    // tears the values nor waits for the pixel work.
    adjustment = m_procAmp;
  }
  // The colour controls work on a copy, in the picture's own samples.
  if (!adjustment.IsIdentity() && size >= m_format.ImageBytes()) {
    // Reads a whole picture, which is why the size is compared first. The sample's own bytes stay
    // as they were, and the vector keeps its storage for later pictures.
    m_adjusted.assign(data, data + m_format.ImageBytes());
    AdjustPictureColours(m_format, m_adjusted.data(), adjustment);
    data = m_adjusted.data();
  }
  return StretchPictureToSurface(m_format, data, size, &m_scratch, target, destination);
}

// ------------------------------------------------------------ the stream

HRESULT CVideoMixingRenderer9::CheckMediaType(const CMediaType* mt) {
  // Checks the format first, then whether the current mode has something to draw with. A
  // renderless filter without an allocator is turned down here and not only when CompleteConnect
  // tries to allocate.
  CheckPointer(mt, E_POINTER);
  VideoFrameFormat format;
  if (!DescribeVideoType(*mt, &format)) return VFW_E_TYPE_NOT_ACCEPTED;
  DWORD mode = 0;
  {
    std::lock_guard guard(m_configLock);
    mode = m_mode;
    if (mode == VMR9Mode_Renderless && !m_presenter.allocator) return VFW_E_VMR_NO_AP_SUPPLIED;
    // Windowless: nothing to draw on before the clipping window is given.
    if (mode == VMR9Mode_Windowless && !m_windowless) return VFW_E_WRONG_STATE;
  }
  // Windowed mode would need a window of the renderer's own, which is not
  // offered.
  if (mode == VMR9Mode_Windowed) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CVideoMixingRenderer9::SetMediaType(const CMediaType* mt) {
  CheckPointer(mt, E_POINTER);
  VideoFrameFormat format;
  if (!DescribeVideoType(*mt, &format)) return VFW_E_TYPE_NOT_ACCEPTED;
  CAutoLock lock(&m_RendererLock);
  // Both comparisons need an earlier format, and BreakConnect forgets it, so the first type of a
  // connection causes neither an event nor a remake. A change only sets m_formatChanged;
  // DoRenderSample makes the new surfaces.
  const bool sizeChanged = m_formatKnown && (format.PictureWidth() != m_format.PictureWidth() ||
                                             format.PictureHeight() != m_format.PictureHeight());
  // A new format mid-stream (a sample carrying a type) needs new surfaces.
  if (m_formatKnown && (sizeChanged || format.layout != m_format.layout)) m_formatChanged = true;
  m_format = format;
  m_formatKnown = true;
  {
    std::lock_guard guard(m_configLock);
    // Repeats one fact of m_format under m_configLock, so ProcAmpForPicture can answer without
    // waiting for m_RendererLock, which is held while a picture is presented.
    m_rgbInput = IsRgbLayout(format.layout);
  }
  // The width goes in the low 16 bits and the height above it: 1280 x 720 is sent as 0x02D00500.
  if (sizeChanged)
    CBaseFilter::NotifyEvent(EC_VIDEO_SIZE_CHANGED,
                             LONG_PTR(format.PictureWidth()) | LONG_PTR(format.PictureHeight()) << 16, 0);
  return S_OK;
}

HRESULT CVideoMixingRenderer9::CompleteConnect(IPin*) {
  // Allocating now makes a presenter that can supply no surfaces fail the connection and not the
  // first picture. SetMediaType must have run before, or m_formatKnown is false.
  CAutoLock lock(&m_RendererLock);
  return AllocateSurfaces();
}

HRESULT CVideoMixingRenderer9::BreakConnect() {
  {
    CAutoLock lock(&m_RendererLock);
    TerminateSurfaces();
    m_formatKnown = false;
  }
  return CBaseRenderer::BreakConnect();
}

HRESULT CVideoMixingRenderer9::OnStartStreaming() {
  CAutoLock lock(&m_RendererLock);
  // Lets this run report one failure of its own. A StartPresenting that fails is not returned:
  // m_presenting stays false and DoRenderSample asks again with its next picture.
  m_failureReported = false;
  if (m_presenting) return S_OK;
  Presenter p = TakePresenter();
  if (p.presenter && SUCCEEDED(p.presenter->StartPresenting(p.userId))) m_presenting = true;
  Drop(p);
  return S_OK;
}

STDMETHODIMP CVideoMixingRenderer9::Stop() {
  // The base ends streaming first and the lock is taken only afterwards, so a picture being
  // rendered under m_RendererLock can finish before the presenter is told to stop.
  HRESULT hr = CBaseRenderer::Stop();
  CAutoLock lock(&m_RendererLock);
  m_shownPaused = nullptr;  // the held sample was released
  if (m_presenting) {
    m_presenting = false;
    Presenter p = TakePresenter();
    if (p.presenter) p.presenter->StopPresenting(p.userId);
    Drop(p);
  }
  return hr;
}

HRESULT CVideoMixingRenderer9::ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME* start, REFERENCE_TIME* end) {
  REFERENCE_TIME now = 0;
  // Without a clock reading, lateness cannot be measured, so the sample is neither hurried nor
  // dropped.
  if (!m_pClock || FAILED(m_pClock->GetTime(&now))) return S_FALSE;
  // Positive when the sample is late. With m_tStart at 1000000, a start of 400000 and the clock at
  // 1450000 it is 50000, or 5 ms in units of 100 ns.
  const REFERENCE_TIME lateness = now - (m_tStart.m_time + *start);
  // A sample whose end does not lie after its start is judged by the frame duration of the media
  // type.
  const REFERENCE_TIME duration = *end > *start ? *end - *start : m_format.frameDuration;
  switch (DecideFrame(lateness, duration, m_droppedInARow)) {
    case FrameDecision::Wait:
      return S_FALSE;
    case FrameDecision::DrawNow:
      return S_OK;
    case FrameDecision::Drop:
      break;
  }
  // DecideFrame is given the length of the current run of drops; DoRenderSample sets it back to 0.
  ++m_droppedInARow;
  return VFW_E_SAMPLE_REJECTED;
}

void CVideoMixingRenderer9::OnReceiveFirstSample(IMediaSample* sample) {
  // Paused: the picture is shown now, so a paused or sought graph shows
  // where it stands.
  CAutoLock lock(&m_RendererLock);
  // A sample just received is never the one shown before: the allocator hands
  // out the same samples again, so the one a flush or a stop threw away may
  // come back holding the picture sought.
  m_shownPaused = nullptr;
  // Only a picture that was shown is remembered, so one that failed is tried again when the graph
  // runs. The pointer is kept for comparison and holds no reference.
  if (SUCCEEDED(DoRenderSample(sample))) m_shownPaused = sample;
}

HRESULT CVideoMixingRenderer9::BeginFlush() {
  const HRESULT hr = CBaseRenderer::BeginFlush();
  // The sample shown while paused is gone without being rendered.
  CAutoLock lock(&m_RendererLock);
  // Were the pointer kept, a later sample in the same buffer would be taken for the one already
  // shown, and DoRenderSample would skip it.
  m_shownPaused = nullptr;
  return hr;
}

HRESULT CVideoMixingRenderer9::DoRenderSample(IMediaSample* sample) {
  CheckPointer(sample, E_POINTER);
  m_droppedInARow = 0;
  // The sample shown while paused comes here again when the graph runs; its picture is already up,
  // so it is passed over once. Clearing the pointer lets the same sample object be drawn when it
  // returns with new content.
  if (sample == m_shownPaused) {
    m_shownPaused = nullptr;
    return S_OK;
  }
  m_shownPaused = nullptr;
  // Under the renderer lock (the base holds it): the surfaces stay.
  bool remake = m_formatChanged || !m_allocated;
  {
    std::lock_guard guard(m_configLock);
    remake = remake || m_deviceChanged;
  }
  // The first failure stays in hr and the later steps are skipped, while the surface and the
  // presenter copy are still released at the end.
  HRESULT hr = S_OK;
  if (remake) hr = AllocateSurfaces();
  Presenter p = TakePresenter();
  if (SUCCEEDED(hr) && !p.presenter) hr = VFW_E_VMR_NO_AP_SUPPLIED;
  if (SUCCEEDED(hr) && !m_presenting) {
    // Covers a StartPresenting that failed in OnStartStreaming and pictures shown while paused,
    // before streaming has started.
    hr = p.presenter->StartPresenting(p.userId);
    if (SUCCEEDED(hr)) m_presenting = true;
  }
  IDirect3DSurface9* surface = nullptr;
  if (SUCCEEDED(hr)) {
    const DWORD index = m_nextSurface;
    // The surfaces are used in turn: with three of them the indexes run 0, 1, 2, 0. m_surfaceCount
    // is not 0 here, since AllocateSurfaces refuses an empty set.
    m_nextSurface = (m_nextSurface + 1) % m_surfaceCount;
    hr = p.allocator->GetSurface(p.userId, index, 0, &surface);
    if (SUCCEEDED(hr) && !surface) hr = E_POINTER;
  }
  if (SUCCEEDED(hr)) hr = FillSurface(sample, surface);
  if (SUCCEEDED(hr)) {
    VMR9PresentationInfo info{};
    REFERENCE_TIME start = 0, end = 0;
    // A sample without times is still presented, only without VMR9Sample_TimeValid. One with a
    // start but no stop time gets an end one unit later.
    const HRESULT timed = sample->GetTime(&start, &end);
    if (SUCCEEDED(timed)) {
      info.dwFlags |= VMR9Sample_TimeValid;
      info.rtStart = start;
      info.rtEnd = timed == VFW_S_NO_STOP_TIME ? start + 1 : end;
    }
    if (sample->IsSyncPoint() == S_OK) info.dwFlags |= VMR9Sample_SyncPoint;
    if (sample->IsDiscontinuity() == S_OK) info.dwFlags |= VMR9Sample_Discontinuity;
    if (sample->IsPreroll() == S_OK) info.dwFlags |= VMR9Sample_Preroll;
    info.lpSurf = surface;
    // The same function sized the surfaces in AllocateSurfaces, so the source rectangle below is
    // the whole area that was asked for.
    const SIZE picture = SurfaceSizeOf(m_format);
    info.szAspectRatio =
        m_format.aspectX > 0 && m_format.aspectY > 0 ? SIZE{m_format.aspectX, m_format.aspectY} : picture;
    info.rcSrc = {0, 0, picture.cx, picture.cy};
    info.rcDst = info.rcSrc;
    info.dwFlags |= VMR9Sample_SrcDstRectsValid;
    hr = p.presenter->PresentImage(p.userId, &info);
  }
  // Gives back the reference from GetSurface. A presenter that keeps the picture after
  // PresentImage needs one of its own.
  if (surface) surface->Release();
  Drop(p);
  if (FAILED(hr) && !m_failureReported) {
    // The graph learns once per run that pictures are not being shown.
    m_failureReported = true;
    CBaseFilter::NotifyEvent(EC_ERRORABORT, hr, 0);
  }
  return hr;
}

// ------------------------------------------------------------ IVMRFilterConfig9

STDMETHODIMP CVideoMixingRenderer9::SetImageCompositor(IVMRImageCompositor9*) {
  // Only the built-in compositing is offered.
  return E_NOTIMPL;
}

STDMETHODIMP CVideoMixingRenderer9::SetNumberOfStreams(DWORD streams) {
  // Numbers outside 1 to 16 are bad arguments, while 2 to 16 are valid but answered with E_NOTIMPL
  // further down. m_streams is thus either 0 or 1, and a second call fails once it is 1.
  if (streams == 0 || streams > kMaxStreams) return E_INVALIDARG;
  if (GetPin(0)->IsConnected()) return VFW_E_WRONG_STATE;
  std::lock_guard guard(m_configLock);
  if (m_streams) return VFW_E_WRONG_STATE;  // the mixer is set up once
  // One stream is mixed; more input pins are not offered.
  if (streams > 1) return E_NOTIMPL;
  m_streams = streams;
  return S_OK;
}

STDMETHODIMP CVideoMixingRenderer9::GetNumberOfStreams(DWORD* streams) {
  CheckPointer(streams, E_POINTER);
  std::lock_guard guard(m_configLock);
  if (!m_streams) return VFW_E_VMR_NOT_IN_MIXER_MODE;
  *streams = m_streams;
  return S_OK;
}

STDMETHODIMP CVideoMixingRenderer9::SetRenderingPrefs(DWORD prefs) {
  if (prefs & ~kRenderPrefsMask) return E_INVALIDARG;
  std::lock_guard guard(m_configLock);
  m_renderPrefs = prefs;
  return S_OK;
}

STDMETHODIMP CVideoMixingRenderer9::GetRenderingPrefs(DWORD* prefs) {
  CheckPointer(prefs, E_POINTER);
  std::lock_guard guard(m_configLock);
  *prefs = m_renderPrefs;
  return S_OK;
}

STDMETHODIMP CVideoMixingRenderer9::SetRenderingMode(DWORD mode) {
  if (mode != VMR9Mode_Windowed && mode != VMR9Mode_Windowless && mode != VMR9Mode_Renderless) return E_INVALIDARG;
  if (GetPin(0)->IsConnected()) return VFW_E_WRONG_STATE;
  // Changing the mode discards the presenter, so the mode has to be set before
  // AdviseSurfaceAllocator or SetVideoClippingWindow. Setting the same mode again keeps it. What
  // was swapped out is released after m_configLock is let go, since a last Release runs the
  // presenter's own code.
  Presenter dropped;
  CVmrWindowlessPresenter* windowless = nullptr;
  {
    std::lock_guard guard(m_configLock);
    if (mode != m_mode) {
      std::swap(dropped, m_presenter);
      std::swap(windowless, m_windowless);
    }
    m_mode = mode;
  }
  Drop(dropped);
  if (windowless) windowless->Release();
  return S_OK;
}

STDMETHODIMP CVideoMixingRenderer9::GetRenderingMode(DWORD* mode) {
  CheckPointer(mode, E_POINTER);
  std::lock_guard guard(m_configLock);
  *mode = m_mode;
  return S_OK;
}

// ------------------------------------------------------------ IVMRSurfaceAllocatorNotify9

STDMETHODIMP CVideoMixingRenderer9::AdviseSurfaceAllocator(DWORD_PTR userId, IVMRSurfaceAllocator9* allocator) {
  // The allocator must also answer for IVMRImagePresenter9, and both interfaces are stored
  // together, so they are either both set or both null. A null allocator takes the current
  // presenter away. userId is handed back in the calls made to the presenter.
  if (GetPin(0)->IsConnected()) return VFW_E_WRONG_STATE;
  Presenter next;
  if (allocator) {
    HRESULT hr = allocator->QueryInterface(__uuidof(IVMRImagePresenter9), reinterpret_cast<void**>(&next.presenter));
    if (FAILED(hr) || !next.presenter) return E_NOINTERFACE;
    next.allocator = allocator;
    allocator->AddRef();
    next.userId = userId;
  }
  {
    std::lock_guard guard(m_configLock);
    // The mode is tested under the same lock as the swap, so SetRenderingMode cannot slip in
    // between and leave a presenter that does not fit the mode.
    if (m_mode != VMR9Mode_Renderless) {
      Drop(next);
      return VFW_E_WRONG_STATE;
    }
    std::swap(next, m_presenter);
  }
  Drop(next);  // the one it replaced
  return S_OK;
}

STDMETHODIMP CVideoMixingRenderer9::SetD3DDevice(IDirect3DDevice9* device, HMONITOR monitor) {
  CheckPointer(device, E_POINTER);
  std::lock_guard guard(m_configLock);
  // The new reference is taken before the old one is given up, so passing the device already held
  // does not destroy it.
  device->AddRef();
  if (m_device) m_device->Release();
  m_device = device;
  m_monitor = monitor;
  return S_OK;
}

STDMETHODIMP CVideoMixingRenderer9::ChangeD3DDevice(IDirect3DDevice9* device, HMONITOR monitor) {
  CheckPointer(device, E_POINTER);
  std::lock_guard guard(m_configLock);
  device->AddRef();
  if (m_device) m_device->Release();
  m_device = device;
  m_monitor = monitor;
  // The surfaces are made again on the new device before the next picture;
  // doing it here could wait for a picture the presenter is showing.
  m_deviceChanged = true;
  return S_OK;
}

STDMETHODIMP CVideoMixingRenderer9::AllocateSurfaceHelper(VMR9AllocationInfo* info, DWORD* count,
                                                          IDirect3DSurface9** surfaces) {
  CheckPointer(info, E_POINTER);
  CheckPointer(count, E_POINTER);
  CheckPointer(surfaces, E_POINTER);
  // surfaces must have room for *count pointers, which cannot be checked here.
  if (*count == 0 || info->dwWidth == 0 || info->dwHeight == 0) return E_INVALIDARG;
  IDirect3DDevice9* device = nullptr;
  {
    std::lock_guard guard(m_configLock);
    device = m_device;
    // A reference of its own keeps the device alive through the creation calls, which run without
    // m_configLock.
    if (device) device->AddRef();
  }
  if (!device) return E_FAIL;  // SetD3DDevice has not been called
  const DWORD wanted = *count;
  // Cleared first so the clean-up can tell surfaces that were made from those never reached. If
  // the third of four fails, two are released and the other two are still null.
  for (DWORD i = 0; i < wanted; ++i) surfaces[i] = nullptr;
  HRESULT hr = S_OK;
  const bool target = (info->dwFlags & VMR9AllocFlag_3DRenderTarget) != 0;
  for (DWORD i = 0; i < wanted && SUCCEEDED(hr); ++i) {
    if (info->dwFlags & VMR9AllocFlag_TextureSurface) {
      IDirect3DTexture9* texture = nullptr;
      // A texture that is not a render target is made dynamic, since a plain texture in the
      // default pool cannot be locked.
      const DWORD usage = target ? D3DUSAGE_RENDERTARGET : D3DUSAGE_DYNAMIC;
      hr = device->CreateTexture(info->dwWidth, info->dwHeight, 1, usage, info->Format, info->Pool, &texture, nullptr);
      if (SUCCEEDED(hr)) {
        hr = texture->GetSurfaceLevel(0, &surfaces[i]);
        texture->Release();  // the level keeps its texture
      }
    } else if (target) {
      // TRUE asks for a lockable target. CreateRenderTarget takes no pool, so info->Pool has no
      // effect on this path.
      hr = device->CreateRenderTarget(info->dwWidth, info->dwHeight, info->Format, D3DMULTISAMPLE_NONE, 0, TRUE,
                                      &surfaces[i], nullptr);
    } else {
      hr = device->CreateOffscreenPlainSurface(info->dwWidth, info->dwHeight, info->Format, info->Pool, &surfaces[i],
                                               nullptr);
    }
  }
  device->Release();
  if (FAILED(hr)) {
    for (DWORD i = 0; i < wanted; ++i) {
      if (surfaces[i]) surfaces[i]->Release();
      surfaces[i] = nullptr;
    }
    *count = 0;
    return hr;
  }
  return S_OK;
}

STDMETHODIMP CVideoMixingRenderer9::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
  return CBaseFilter::NotifyEvent(code, param1, param2);
}

// ------------------------------------------------------------ IVMRMixerControl9

STDMETHODIMP CVideoMixingRenderer9::SetAlpha(DWORD stream, float alpha) {
  std::lock_guard guard(m_configLock);
  if (!m_streams) return VFW_E_VMR_NOT_IN_MIXER_MODE;
  // With one stream only number 0 passes. The range is written as a negation so that a NaN, which
  // fails both comparisons, is refused too.
  if (stream >= m_streams || !(alpha >= 0.0f && alpha <= 1.0f)) return E_INVALIDARG;
  // The one stream is drawn over the background; blending it with a
  // partial alpha is not offered.
  if (alpha != 1.0f) return E_NOTIMPL;
  m_alpha = alpha;
  return S_OK;
}

STDMETHODIMP CVideoMixingRenderer9::GetAlpha(DWORD stream, float* alpha) {
  CheckPointer(alpha, E_POINTER);
  std::lock_guard guard(m_configLock);
  if (!m_streams) return VFW_E_VMR_NOT_IN_MIXER_MODE;
  if (stream >= m_streams) return E_INVALIDARG;
  *alpha = m_alpha;
  return S_OK;
}

STDMETHODIMP CVideoMixingRenderer9::SetZOrder(DWORD stream, DWORD z) {
  std::lock_guard guard(m_configLock);
  if (!m_streams) return VFW_E_VMR_NOT_IN_MIXER_MODE;
  if (stream >= m_streams) return E_INVALIDARG;
  // Stored and given back by GetZOrder; with a single stream there is nothing to put in order.
  m_zOrder = z;
  return S_OK;
}

STDMETHODIMP CVideoMixingRenderer9::GetZOrder(DWORD stream, DWORD* z) {
  CheckPointer(z, E_POINTER);
  std::lock_guard guard(m_configLock);
  if (!m_streams) return VFW_E_VMR_NOT_IN_MIXER_MODE;
  if (stream >= m_streams) return E_INVALIDARG;
  *z = m_zOrder;
  return S_OK;
}

STDMETHODIMP CVideoMixingRenderer9::SetOutputRect(DWORD stream, const VMR9NormalizedRect* rect) {
  CheckPointer(rect, E_POINTER);
  std::lock_guard guard(m_configLock);
  if (!m_streams) return VFW_E_VMR_NOT_IN_MIXER_MODE;
  if (stream >= m_streams) return E_INVALIDARG;
  // Refuses empty and reversed rectangles, and a NaN in any side. Values beyond 0 to 1 pass.
  // FillSurface reads the new rectangle with the next picture it draws.
  if (!(rect->left < rect->right && rect->top < rect->bottom)) return E_INVALIDARG;
  m_outputRect = *rect;
  return S_OK;
}

STDMETHODIMP CVideoMixingRenderer9::GetOutputRect(DWORD stream, VMR9NormalizedRect* rect) {
  CheckPointer(rect, E_POINTER);
  std::lock_guard guard(m_configLock);
  if (!m_streams) return VFW_E_VMR_NOT_IN_MIXER_MODE;
  if (stream >= m_streams) return E_INVALIDARG;
  *rect = m_outputRect;
  return S_OK;
}

STDMETHODIMP CVideoMixingRenderer9::SetBackgroundClr(COLORREF color) {
  std::lock_guard guard(m_configLock);
  if (!m_streams) return VFW_E_VMR_NOT_IN_MIXER_MODE;
  // Kept as a COLORREF; FillSurface reorders the bytes, and uses the colour only when the output
  // rectangle leaves part of the surface bare.
  m_background = color;
  return S_OK;
}

STDMETHODIMP CVideoMixingRenderer9::GetBackgroundClr(COLORREF* color) {
  CheckPointer(color, E_POINTER);
  std::lock_guard guard(m_configLock);
  if (!m_streams) return VFW_E_VMR_NOT_IN_MIXER_MODE;
  *color = m_background;
  return S_OK;
}

STDMETHODIMP CVideoMixingRenderer9::SetMixingPrefs(DWORD prefs) {
  // Decimating and not decimating exclude each other; the aspect and
  // non-square flags beside them do not.
  if (!AtMostOneOf(prefs, MixerPref9_NoDecimation | MixerPref9_DecimateOutput) ||
      !AtMostOneOf(prefs, MixerPref9_FilteringMask) || !AtMostOneOf(prefs, MixerPref9_RenderTargetMask))
    return E_INVALIDARG;
  // The mixer composes in RGB only.
  if (prefs & MixerPref9_RenderTargetYUV) return E_NOTIMPL;
  // The value is judged before the mode, so a conflicting choice gives E_INVALIDARG even outside
  // mixer mode.
  std::lock_guard guard(m_configLock);
  if (!m_streams) return VFW_E_VMR_NOT_IN_MIXER_MODE;
  m_mixingPrefs = prefs;
  return S_OK;
}

STDMETHODIMP CVideoMixingRenderer9::GetMixingPrefs(DWORD* prefs) {
  CheckPointer(prefs, E_POINTER);
  std::lock_guard guard(m_configLock);
  if (!m_streams) return VFW_E_VMR_NOT_IN_MIXER_MODE;
  *prefs = m_mixingPrefs;
  return S_OK;
}

namespace {

// The mixer's colour controls: the ranges and defaults documented for video
// processors, in the units of VMR9ProcAmpControl.
struct Vmr9ProcAmpRange {
  DWORD property;
  float minimum, maximum, standard, step;
};
// SetProcAmpControl checks against this table and GetProcAmpControlRange answers from it, so the
// limits announced are the limits applied. The standard values are those PictureColourAdjustment
// counts as the identity.
constexpr Vmr9ProcAmpRange kVmr9ProcAmpRanges[] = {
    {ProcAmpControl9_Brightness, -100.0f, 100.0f, 0.0f, 1.0f},
    {ProcAmpControl9_Contrast, 0.0f, 10.0f, 1.0f, 0.01f},
    {ProcAmpControl9_Hue, -180.0f, 180.0f, 0.0f, 1.0f},
    {ProcAmpControl9_Saturation, 0.0f, 10.0f, 1.0f, 0.01f},
};

// Gives the member's address so that one loop over the table can write whichever value is named.
// Anything but the first three properties falls to saturation, so callers must pass a property
// from the table.
double* ProcAmpField(PictureColourAdjustment& a, DWORD property) {
  switch (property) {
    case ProcAmpControl9_Brightness:
      return &a.brightness;
    case ProcAmpControl9_Contrast:
      return &a.contrast;
    case ProcAmpControl9_Hue:
      return &a.hue;
    default:
      return &a.saturation;
  }
}

float ProcAmpValue(const VMR9ProcAmpControl& c, DWORD property) {
  switch (property) {
    case ProcAmpControl9_Brightness:
      return c.Brightness;
    case ProcAmpControl9_Contrast:
      return c.Contrast;
    case ProcAmpControl9_Hue:
      return c.Hue;
    default:
      return c.Saturation;
  }
}

}  // namespace

// Holds m_configLock only for the test, so callers lock again for their own reading or writing of
// m_procAmp.
HRESULT CVideoMixingRenderer9::CheckProcAmp(DWORD stream) {
  std::lock_guard guard(m_configLock);
  if (!m_streams) return VFW_E_VMR_NOT_IN_MIXER_MODE;
  if (stream >= m_streams) return E_INVALIDARG;
  return S_OK;
}

bool CVideoMixingRenderer9::ProcAmpForPicture() {
  // The controls work on the picture's luma and chroma: an RGB picture has none.
  std::lock_guard guard(m_configLock);
  return !m_rgbInput;
}

STDMETHODIMP CVideoMixingRenderer9::SetProcAmpControl(DWORD stream, VMR9ProcAmpControl* control) {
  CheckPointer(control, E_POINTER);
  HRESULT hr = CheckProcAmp(stream);
  if (FAILED(hr)) return hr;
  // The caller fills in dwSize, and it must match exactly; a structure of another size is refused
  // before its values are read.
  if (control->dwSize != sizeof(VMR9ProcAmpControl) || (control->dwFlags & ~ProcAmpControl9_Mask)) return E_INVALIDARG;
  if (!ProcAmpForPicture()) return VFW_E_VMR_NO_PROCAMP_HW;
  // Every value named is checked before any is taken.
  for (const Vmr9ProcAmpRange& r : kVmr9ProcAmpRanges) {
    if (!(control->dwFlags & r.property)) continue;
    const float value = ProcAmpValue(*control, r.property);
    // Returns before m_procAmp is touched: a brightness of 20 sent with a contrast of 11 changes
    // neither. The negation also refuses a NaN.
    if (!(value >= r.minimum && value <= r.maximum)) return E_INVALIDARG;
  }
  std::lock_guard guard(m_configLock);
  for (const Vmr9ProcAmpRange& r : kVmr9ProcAmpRanges)
    if (control->dwFlags & r.property) *ProcAmpField(m_procAmp, r.property) = ProcAmpValue(*control, r.property);
  return S_OK;
}

STDMETHODIMP CVideoMixingRenderer9::GetProcAmpControl(DWORD stream, VMR9ProcAmpControl* control) {
  CheckPointer(control, E_POINTER);
  HRESULT hr = CheckProcAmp(stream);
  if (FAILED(hr)) return hr;
  if (control->dwSize != sizeof(VMR9ProcAmpControl)) return E_INVALIDARG;
  if (!ProcAmpForPicture()) return VFW_E_VMR_NO_PROCAMP_HW;
  std::lock_guard guard(m_configLock);
  // All four values are returned, whatever flags the caller had set.
  control->dwFlags = ProcAmpControl9_Mask;
  control->Brightness = static_cast<float>(m_procAmp.brightness);
  control->Contrast = static_cast<float>(m_procAmp.contrast);
  control->Hue = static_cast<float>(m_procAmp.hue);
  control->Saturation = static_cast<float>(m_procAmp.saturation);
  return S_OK;
}

STDMETHODIMP CVideoMixingRenderer9::GetProcAmpControlRange(DWORD stream, VMR9ProcAmpControlRange* range) {
  CheckPointer(range, E_POINTER);
  HRESULT hr = CheckProcAmp(stream);
  if (FAILED(hr)) return hr;
  if (range->dwSize != sizeof(VMR9ProcAmpControlRange)) return E_INVALIDARG;
  if (!ProcAmpForPicture()) return VFW_E_VMR_NO_PROCAMP_HW;
  for (const Vmr9ProcAmpRange& r : kVmr9ProcAmpRanges) {
    // dwProperty must name a single control; two flags joined match no row and end in
    // E_INVALIDARG.
    if (range->dwProperty != r.property) continue;
    range->MinValue = r.minimum;
    range->MaxValue = r.maximum;
    range->DefaultValue = r.standard;
    range->StepSize = r.step;
    return S_OK;
  }
  return E_INVALIDARG;
}

// ------------------------------------------------------------ IVMRWindowlessControl9

CVmrWindowlessPresenter* CVideoMixingRenderer9::Windowless(DWORD* mode) {
  // The presenter is returned with a reference that the caller must release. The mode is written
  // even when the result is null, and under the same lock, so the two answers belong together.
  std::lock_guard guard(m_configLock);
  if (mode) *mode = m_mode;
  if (m_mode != VMR9Mode_Windowless || !m_windowless) return nullptr;
  m_windowless->AddRef();
  return m_windowless;
}

// Asks the application's presenter for its windowless control, and gives null in the other modes
// or when it has none. The interface carries its own reference, so the presenter copy can be
// dropped here and the caller releases the control.
IVMRWindowlessControl9* CVideoMixingRenderer9::PresenterControl() {
  Presenter p = TakePresenter();
  IVMRWindowlessControl9* control = nullptr;
  DWORD mode = 0;
  {
    std::lock_guard guard(m_configLock);
    mode = m_mode;
  }
  if (mode == VMR9Mode_Renderless && p.allocator)
    p.allocator->QueryInterface(__uuidof(IVMRWindowlessControl9), reinterpret_cast<void**>(&control));
  Drop(p);
  return control;
}

// Runs `windowless` on the renderer's windowless presenter, or `renderless`
// on the application presenter's windowless control; VFW_E_WRONG_STATE when
// there is neither (windowed mode, no clipping window yet, a presenter
// without the control).
#define QMV_VMR_CONTROL(windowless, renderless)                 \
  do {                                                          \
    if (CVmrWindowlessPresenter* own = Windowless()) {          \
      const HRESULT result = (windowless);                      \
      own->Release();                                           \
      return result;                                            \
    }                                                           \
    if (IVMRWindowlessControl9* control = PresenterControl()) { \
      const HRESULT result = (renderless);                      \
      control->Release();                                       \
      return result;                                            \
    }                                                           \
    return VFW_E_WRONG_STATE;                                   \
  } while (false)

STDMETHODIMP CVideoMixingRenderer9::GetNativeVideoSize(LONG* width, LONG* height, LONG* arWidth, LONG* arHeight) {
  // The macro returns on each of its paths, so nothing placed after it would run. With neither
  // presenter at hand the caller's variables are left as they were.
  QMV_VMR_CONTROL(own->GetNativeVideoSize(width, height, arWidth, arHeight),
                  control->GetNativeVideoSize(width, height, arWidth, arHeight));
}

STDMETHODIMP CVideoMixingRenderer9::GetMinIdealVideoSize(LONG* width, LONG* height) {
  // The device scales any size without loss of its own: the native size is
  // both the least and the most.
  QMV_VMR_CONTROL(own->GetNativeVideoSize(width, height, nullptr, nullptr),
                  control->GetMinIdealVideoSize(width, height));
}

STDMETHODIMP CVideoMixingRenderer9::GetMaxIdealVideoSize(LONG* width, LONG* height) {
  // The two nulls leave out the aspect ratio, which this call has no place for. An application's
  // presenter answers with a maximum of its own.
  QMV_VMR_CONTROL(own->GetNativeVideoSize(width, height, nullptr, nullptr),
                  control->GetMaxIdealVideoSize(width, height));
}

STDMETHODIMP CVideoMixingRenderer9::SetVideoPosition(const LPRECT source, const LPRECT destination) {
  QMV_VMR_CONTROL(own->SetVideoPosition(source, destination), control->SetVideoPosition(source, destination));
}

STDMETHODIMP CVideoMixingRenderer9::GetVideoPosition(LPRECT source, LPRECT destination) {
  QMV_VMR_CONTROL(own->GetVideoPosition(source, destination), control->GetVideoPosition(source, destination));
}

STDMETHODIMP CVideoMixingRenderer9::GetAspectRatioMode(DWORD* mode) {
  CheckPointer(mode, E_POINTER);
  // The macro needs an expression that yields an HRESULT, so the assignment is joined to S_OK by a
  // comma. The outer parentheses keep that comma from splitting the macro's arguments.
  QMV_VMR_CONTROL((*mode = own->AspectRatioMode(), S_OK), control->GetAspectRatioMode(mode));
}

STDMETHODIMP CVideoMixingRenderer9::SetAspectRatioMode(DWORD mode) {
  QMV_VMR_CONTROL(own->SetAspectRatioMode(mode), control->SetAspectRatioMode(mode));
}

STDMETHODIMP CVideoMixingRenderer9::SetVideoClippingWindow(HWND window) {
  DWORD mode = 0;
  if (CVmrWindowlessPresenter* own = Windowless(&mode)) {
    // Giving the window already in use succeeds even while connected, where a different window is
    // refused further down.
    const bool same = own->Window() == window;
    own->Release();
    if (same) return S_OK;
  }
  if (mode == VMR9Mode_Renderless) {
    if (IVMRWindowlessControl9* control = PresenterControl()) {
      const HRESULT result = control->SetVideoClippingWindow(window);
      control->Release();
      return result;
    }
    return VFW_E_WRONG_STATE;
  }
  // Windowless filled in mode although it returned null, so this tells a windowless filter that
  // has no window yet from one in windowed mode.
  if (mode != VMR9Mode_Windowless) return VFW_E_WRONG_STATE;
  // The surfaces live on the window's device: a connected renderer keeps it.
  if (GetPin(0)->IsConnected()) return VFW_E_WRONG_STATE;
  if (!IsWindow(window)) return E_INVALIDARG;
  CVmrWindowlessPresenter* made = nullptr;
  // Made before m_configLock is taken: the presenter is given this filter as its
  // IVMRSurfaceAllocatorNotify9, and methods of that interface take the lock. A failure leaves the
  // presenter in use untouched.
  HRESULT hr = CVmrWindowlessPresenter::Create(window, static_cast<IVMRSurfaceAllocatorNotify9*>(this), &made);
  if (FAILED(hr)) return hr;
  Presenter replaced;
  CVmrWindowlessPresenter* old = nullptr;
  {
    std::lock_guard guard(m_configLock);
    std::swap(replaced, m_presenter);
    old = m_windowless;
    m_windowless = made;
    m_presenter.allocator = made;
    m_presenter.presenter = made;
    // The reference from Create stays with m_windowless. These two belong to the allocator and
    // presenter members, which Drop releases one by one.
    made->AddRef();
    made->AddRef();
  }
  Drop(replaced);
  if (old) old->Release();
  return S_OK;
}

STDMETHODIMP CVideoMixingRenderer9::RepaintVideo(HWND window, HDC dc) {
  // The windowless presenter repaints without the caller's window and dc; they are passed on only
  // to an application's presenter.
  QMV_VMR_CONTROL(own->Repaint(), control->RepaintVideo(window, dc));
}

STDMETHODIMP CVideoMixingRenderer9::DisplayModeChanged() {
  // The window's pixels are made again at each drawing; nothing is kept
  // that depends on the display's mode.
  QMV_VMR_CONTROL(S_OK, control->DisplayModeChanged());
}

STDMETHODIMP CVideoMixingRenderer9::GetCurrentImage(BYTE** dib) {
  QMV_VMR_CONTROL(own->GetCurrentImage(dib), control->GetCurrentImage(dib));
}

STDMETHODIMP CVideoMixingRenderer9::SetBorderColor(COLORREF color) {
  // The comma supplies the S_OK the macro returns, as in GetAspectRatioMode.
  QMV_VMR_CONTROL((own->SetBorderColor(color), S_OK), control->SetBorderColor(color));
}

STDMETHODIMP CVideoMixingRenderer9::GetBorderColor(COLORREF* color) {
  CheckPointer(color, E_POINTER);
  QMV_VMR_CONTROL((*color = own->BorderColor(), S_OK), control->GetBorderColor(color));
}

#undef QMV_VMR_CONTROL

// ------------------------------------------------------------ IVMRMixerBitmap9

// The bitmap is drawn by the windowless presenter; a renderless
// application draws its own.
STDMETHODIMP CVideoMixingRenderer9::SetAlphaBitmap(const VMR9AlphaBitmap* bitmap) {
  CheckPointer(bitmap, E_POINTER);
  // PresenterControl is not tried here, so the call fails with VFW_E_WRONG_STATE in renderless
  // mode and before a clipping window is given.
  CVmrWindowlessPresenter* own = Windowless();
  if (!own) return VFW_E_WRONG_STATE;
  const HRESULT hr = own->SetAlphaBitmap(bitmap);
  own->Release();
  return hr;
}

STDMETHODIMP CVideoMixingRenderer9::UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* bitmap) {
  CheckPointer(bitmap, E_POINTER);
  // The reference keeps the presenter alive through the call, even if SetRenderingMode drops it on
  // another thread meanwhile.
  CVmrWindowlessPresenter* own = Windowless();
  if (!own) return VFW_E_WRONG_STATE;
  const HRESULT hr = own->UpdateAlphaBitmapParameters(bitmap);
  own->Release();
  return hr;
}

STDMETHODIMP CVideoMixingRenderer9::GetAlphaBitmapParameters(VMR9AlphaBitmap* bitmap) {
  CheckPointer(bitmap, E_POINTER);
  CVmrWindowlessPresenter* own = Windowless();
  if (!own) return VFW_E_WRONG_STATE;
  const HRESULT hr = own->GetAlphaBitmapParameters(bitmap);
  // Released after the call on success and failure alike, and hr is kept aside so the presenter's
  // own result reaches the caller.
  own->Release();
  return hr;
}

}  // namespace qmv::platform::dshow
