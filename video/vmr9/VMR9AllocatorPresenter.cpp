/*
 * Puts a custom allocator-presenter behind the VMR-9 and wraps the renderer in an aggregating
 * outer object that adds interfaces of its own. CreateRenderer builds the wrapper, switches the
 * renderer to renderless mode and links both sides. The renderer then calls InitializeDevice for
 * its surfaces, GetSurface for one to fill and PresentImage to have it painted. Both classes meet
 * in m_pIVMRSurfAllocNotify, which the wrapper's destructor has the presenter clear. Methods that
 * need both locks take the object's lock first and m_RenderLock second; keep that order, or two
 * threads can block each other.
 */
#include "video/vmr9/VMR9AllocatorPresenter.h"

#include <algorithm>
#include <cstdlib>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/GraphHelpers.h"
#include "platform/com/objbase.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vmr.h"
#include "platform/mfc/afxwin.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/user/winuser.h"
#include "video/d3d9/OuterMixerBitmap.h"
#include "video/d3d9/PresenterFactory.h"

namespace DSObjects {

namespace {

// Posts instead of sending, because PresentImage and InitializeDevice call this with their locks
// held and must not wait for the window's thread. Without a main window the message is dropped.
void PostToMainWindow(UINT message) {
  CWnd* main = AfxGetMainWnd();
  if (HWND window = main ? main->GetSafeHwnd() : nullptr) PostMessageW(window, message, 0, 0);
}

// The aspect-corrected width of a picture; the plain width when the aspect
// is unknown.
LONG CorrectedWidth(LONG width, LONG height, LONG aspectX, LONG aspectY) {
  if (aspectX <= 0 || aspectY <= 0) return width;
  // The height stays and the width is stretched to fit: 720 x 576 at 16:9 gives 16 * 576 / 9 =
  // 1024. The product is formed in 64 bits so that large aspect numbers cannot overflow a LONG;
  // the division truncates.
  return static_cast<LONG>(static_cast<LONGLONG>(aspectX) * height / aspectY);
}

}  // namespace

// ------------------------------------------------------------------ COuterVMR9

COuterVMR9::COuterVMR9(LPUNKNOWN outer, CVMR9AllocatorPresenter* presenter)
    : CUnknown(L"COuterVMR9", outer), m_pPresenter(presenter) {}

COuterVMR9::~COuterVMR9() {
  // The renderer may call back into the presenter while it goes; the
  // presenter must not call it after that.
  if (m_pPresenter) m_pPresenter->ForgetNotify();
  // Released here in the body, after the presenter has dropped its pointer, so the inner renderer
  // goes while this object's members still exist.
  m_pVMR.Release();
}

// Aggregates the renderer: GetOwner() becomes its controlling unknown, so references taken on the
// renderer's interfaces count on this object. COM requires IID_IUnknown to be the interface asked
// for when aggregating, and the pointer returned is the renderer's own, non-delegating one.
HRESULT COuterVMR9::CreateInner() {
  return CoCreateInstance(CLSID_VideoMixingRenderer9, GetOwner(), CLSCTX_ALL, IID_IUnknown,
                          reinterpret_cast<void**>(&m_pVMR));
}

// The order of the questions decides who answers. IUnknown has to come from this object to keep
// COM identity, and IVMRMixerBitmap9 is taken here before the renderer can offer its own. After
// that the renderer is asked, then the presenter, and IVideoWindow and IBasicVideo are served from
// here when neither of them has the interface.
STDMETHODIMP COuterVMR9::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown) return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  if (riid == __uuidof(IVMRMixerBitmap9)) return GetInterface(static_cast<IVMRMixerBitmap9*>(this), ppv);
  if (m_pVMR && SUCCEEDED(m_pVMR->QueryInterface(riid, ppv)) && *ppv) return S_OK;
  if (m_pPresenter && SUCCEEDED(m_pPresenter->QueryInterface(riid, ppv)) && *ppv) return S_OK;
  *ppv = nullptr;
  if (riid == __uuidof(IVideoWindow)) return GetInterface(static_cast<IVideoWindow*>(this), ppv);
  if (riid == __uuidof(IBasicVideo) || riid == __uuidof(IBasicVideo2))
    return GetInterface(static_cast<IBasicVideo2*>(this), ppv);
  return E_NOINTERFACE;
}

// Asks the inner renderer directly. A query through NonDelegatingQueryInterface could fall through
// to the presenter, which has an IVMRWindowlessControl9 too. The result is null when the renderer
// does not offer the interface, and the callers turn that into E_NOTIMPL.
CComPtr<IVMRWindowlessControl9> COuterVMR9::Windowless() {
  CComPtr<IVMRWindowlessControl9> windowless;
  if (m_pVMR) m_pVMR->QueryInterface(__uuidof(IVMRWindowlessControl9), reinterpret_cast<void**>(&windowless));
  return windowless;
}

STDMETHODIMP COuterVMR9::get_Width(LONG* width) {
  if (!width) return E_POINTER;
  CComPtr<IVMRWindowlessControl9> windowless = Windowless();
  if (!windowless) return E_NOTIMPL;
  CRect source, dest;
  HRESULT hr = windowless->GetVideoPosition(&source, &dest);
  *width = dest.Width();
  return hr;
}

STDMETHODIMP COuterVMR9::get_Height(LONG* height) {
  if (!height) return E_POINTER;
  CComPtr<IVMRWindowlessControl9> windowless = Windowless();
  if (!windowless) return E_NOTIMPL;
  CRect source, dest;
  HRESULT hr = windowless->GetVideoPosition(&source, &dest);
  *height = dest.Height();
  return hr;
}

// The source is reported as the whole picture from the origin, with the aspect-corrected size of
// GetVideoSize. The windowless check comes before the writes, so E_NOTIMPL leaves the caller's
// values untouched.
STDMETHODIMP COuterVMR9::GetSourcePosition(LONG* left, LONG* top, LONG* width, LONG* height) {
  if (!left || !top || !width || !height) return E_POINTER;
  CComPtr<IVMRWindowlessControl9> windowless = Windowless();
  if (!windowless) return E_NOTIMPL;
  *left = *top = 0;
  return GetVideoSize(width, height);
}

STDMETHODIMP COuterVMR9::GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height) {
  if (!left || !top || !width || !height) return E_POINTER;
  CComPtr<IVMRWindowlessControl9> windowless = Windowless();
  if (!windowless) return E_NOTIMPL;
  CRect source, dest;
  HRESULT hr = windowless->GetVideoPosition(&source, &dest);
  *left = dest.left;
  *top = dest.top;
  *width = dest.Width();
  *height = dest.Height();
  return hr;
}

STDMETHODIMP COuterVMR9::GetVideoSize(LONG* width, LONG* height) {
  if (!width || !height) return E_POINTER;
  CComPtr<IVMRWindowlessControl9> windowless = Windowless();
  if (!windowless) return E_NOTIMPL;
  // The zeros matter if the call fails without writing: CorrectedWidth then sees an unknown aspect
  // and the caller gets 0 x 0 along with the error.
  LONG w = 0, h = 0, ax = 0, ay = 0;
  HRESULT hr = windowless->GetNativeVideoSize(&w, &h, &ax, &ay);
  *width = CorrectedWidth(w, h, ax, ay);
  *height = h;
  return hr;
}

STDMETHODIMP COuterVMR9::GetPreferredAspectRatio(LONG* x, LONG* y) {
  if (!x || !y) return E_POINTER;
  CComPtr<IVMRWindowlessControl9> windowless = Windowless();
  if (!windowless) return E_NOTIMPL;
  LONG w = 0, h = 0;
  return windowless->GetNativeVideoSize(&w, &h, x, y);
}

// Bitmaps go to the presenter and not to the renderer's mixer. UpdateAlphaBitmapParameters takes
// the same path, so an update is handled as a complete new bitmap.
STDMETHODIMP COuterVMR9::SetAlphaBitmap(const VMR9AlphaBitmap* bitmap) {
  return SetOuterMixerBitmap(m_pPresenter, bitmap);
}

STDMETHODIMP COuterVMR9::UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* bitmap) { return SetAlphaBitmap(bitmap); }

STDMETHODIMP COuterVMR9::GetAlphaBitmapParameters(VMR9AlphaBitmap* bitmap) {
  return GetOuterMixerBitmap(m_pPresenter, bitmap);
}

// ------------------------------------------------------------------ CVMR9AllocatorPresenter

CVMR9AllocatorPresenter::CVMR9AllocatorPresenter(HWND hWnd, bool bFullscreen, HRESULT& hr, CString& _Error)
    : CDX9AllocatorPresenter(hWnd, bFullscreen, hr, false, _Error, false) {
  // No surface has been handed out yet; InitializeDevice moves this to 0 once surfaces exist.
  m_iVMR9Surface = -1;
}

CVMR9AllocatorPresenter::~CVMR9AllocatorPresenter() {
  // The hooks are undone just where CreateRenderer recorded that they were installed.
  if (m_bHookedNewSegment) UnhookNewSegment();
  if (m_bHookedReceive) UnhookReceive();
  m_pSurfaces.clear();
  m_pIVMRSurfAllocNotify = nullptr;
}

STDMETHODIMP CVMR9AllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == __uuidof(IVMRSurfaceAllocator9)) return GetInterface(static_cast<IVMRSurfaceAllocator9*>(this), ppv);
  if (riid == __uuidof(IVMRImagePresenter9)) return GetInterface(static_cast<IVMRImagePresenter9*>(this), ppv);
  if (riid == __uuidof(IVMRWindowlessControl9)) return GetInterface(static_cast<IVMRWindowlessControl9*>(this), ppv);
  if (riid == __uuidof(IVideoPresenterRendererMaker))
    return GetInterface(static_cast<IVideoPresenterRendererMaker*>(this), ppv);
  return CDX9AllocatorPresenter::NonDelegatingQueryInterface(riid, ppv);
}

// Builds the renderer in a fixed order: wrapper, inner renderer, pin hooks, mixing setup,
// renderless mode, then the link in both directions. A failure on the way returns E_FAIL with
// *ppRenderer null; the local pointers let go of the wrapper, whose destructor makes the presenter
// forget the renderer again.
STDMETHODIMP CVMR9AllocatorPresenter::CreateRenderer(IUnknown** ppRenderer) {
  if (!ppRenderer) return E_POINTER;
  *ppRenderer = nullptr;
  auto* outer = new (std::nothrow) COuterVMR9(nullptr, this);
  if (!outer) return E_FAIL;
  // A new CUnknown starts with a count of zero. The reference taken here is the one holder adopts
  // through Attach, which does not add another.
  outer->NonDelegatingAddRef();
  CComPtr<IUnknown> holder;
  holder.Attach(outer->InnerUnknown());  // the reference just taken
  if (FAILED(outer->CreateInner()) || !outer->Inner()) return E_FAIL;

  CComPtr<IBaseFilter> filter;
  // Queried through the wrapper, and because of the aggregation this reference keeps the wrapper
  // alive. It is what the caller finally receives, so holder can go at the end of the method.
  if (FAILED(holder->QueryInterface(__uuidof(IBaseFilter), reinterpret_cast<void**>(&filter))) || !filter)
    return E_FAIL;
  if (IPin* pin = GetFirstPinOfDirection(filter, PINDIR_INPUT)) {
    // The Receive hook is tried after the NewSegment hook has succeeded, and the internal timer is
    // switched on when both are in place. PresentImage relies on that flag before it derives
    // subtitle times from the frames. The member flag prevents a second hooking.
    if (!m_bHookedNewSegment && HookNewSegment(pin)) {
      m_bHookedNewSegment = true;
      CComPtr<IMemInputPin> memInput;
      if (SUCCEEDED(pin->QueryInterface(__uuidof(IMemInputPin), reinterpret_cast<void**>(&memInput))) && memInput &&
          HookReceive(pin)) {
        m_fUseInternalTimer = true;
        m_bHookedReceive = true;
      }
    }
  }

  CComPtr<IVMRFilterConfig9> config;
  if (FAILED(holder->QueryInterface(__uuidof(IVMRFilterConfig9), reinterpret_cast<void**>(&config))) || !config)
    return E_FAIL;
  const CAppSettings* settings = AfxGetAppSettings();
  // Missing settings count as mixer mode. Setting the number of streams, even to one, is what
  // makes the VMR-9 load its mixer, so it has to come before the mixer's preferences are touched.
  if (!settings || settings->VMR9MixerMode) {
    if (FAILED(config->SetNumberOfStreams(1))) return E_FAIL;
    CComPtr<IVMRMixerControl9> mixer;
    if (SUCCEEDED(holder->QueryInterface(__uuidof(IVMRMixerControl9), reinterpret_cast<void**>(&mixer))) && mixer) {
      DWORD prefs = 0;
      mixer->GetMixingPrefs(&prefs);
      // The two flags are added to the preferences just read, so those already set survive.
      mixer->SetMixingPrefs(prefs | MixerPref9_NoDecimation | MixerPref9_NonSquareMixing);
    }
  }
  // The VMR-9 accepts an outside allocator-presenter in renderless mode, so this must precede
  // AdviseSurfaceAllocator below.
  if (FAILED(config->SetRenderingMode(VMR9Mode_Renderless))) return E_FAIL;

  CComPtr<IVMRSurfaceAllocatorNotify9> notify;
  if (FAILED(holder->QueryInterface(__uuidof(IVMRSurfaceAllocatorNotify9), reinterpret_cast<void**>(&notify))) ||
      !notify)
    return E_FAIL;
  // The renderer first learns its allocator, then AdviseNotify stores the way back and hands over
  // the Direct3D device. Both are needed before the renderer can ask for surfaces.
  if (FAILED(notify->AdviseSurfaceAllocator(kUserId, static_cast<IVMRSurfaceAllocator9*>(this))) ||
      FAILED(AdviseNotify(notify)))
    return E_FAIL;

  *ppRenderer = filter.Detach();
  return S_OK;
}

// When the device is made anew, the renderer has to be moved to it, since its surfaces belong to a
// device. Before a renderer is linked there is nobody to tell, and AdviseNotify names the device
// later.
HRESULT CVMR9AllocatorPresenter::CreateDevice(CString& _Error) {
  HRESULT hr = CDX9AllocatorPresenter::CreateDevice(_Error);
  if (FAILED(hr)) return hr;
  CAutoLock lock(this);
  if (m_pIVMRSurfAllocNotify) {
    const HMONITOR monitor = m_pD3D ? m_pD3D->GetAdapterMonitor(m_CurrentAdapter) : nullptr;
    hr = m_pIVMRSurfAllocNotify->ChangeD3DDevice(m_pD3DDev, monitor);
    if (FAILED(hr)) {
      _Error += L"m_pIVMRSurfAllocNotify->ChangeD3DDevice failed";
      return hr;
    }
  }
  return hr;
}

// InitializeDevice calls this with both locks already held. That works because the locks are
// critical sections, which the owning thread may enter again.
void CVMR9AllocatorPresenter::DeleteSurfaces() {
  CAutoLock lock(this);
  CAutoLock renderLock(&m_RenderLock);
  m_pSurfaces.clear();
  CDX9AllocatorPresenter::DeleteSurfaces();
}

// From here on PresentImage answers E_UNEXPECTED, InitializeDevice E_FAIL, and RendererInputPin
// finds no pin. Taking both locks makes this wait for a frame that is being painted.
void CVMR9AllocatorPresenter::ForgetNotify() {
  CAutoLock lock(this);
  CAutoLock renderLock(&m_RenderLock);
  m_pIVMRSurfAllocNotify = nullptr;
}

// --- IVMRSurfaceAllocator9 ---

STDMETHODIMP CVMR9AllocatorPresenter::InitializeDevice(DWORD_PTR, VMR9AllocationInfo* lpAllocInfo,
                                                       DWORD* lpNumBuffers) {
  if (!lpAllocInfo || !lpNumBuffers) return E_POINTER;
  CAutoLock lock(this);
  CAutoLock renderLock(&m_RenderLock);
  if (!m_pIVMRSurfAllocNotify || !m_pD3DDev) return E_FAIL;
  // Holding Ctrl turns planar 4:2:0 away, so that the renderer takes another format.
  const D3DFORMAT yv12 = static_cast<D3DFORMAT>(MAKEFOURCC('Y', 'V', '1', '2'));
  const D3DFORMAT i420 = static_cast<D3DFORMAT>(MAKEFOURCC('I', '4', '2', '0'));
  if ((GetAsyncKeyState(VK_CONTROL) & 0x8000) && (lpAllocInfo->Format == yv12 || lpAllocInfo->Format == i420))
    return E_FAIL;

  DeleteSurfaces();
  // The count asked for is kept, because *lpNumBuffers is raised for the allocation and lowered
  // again at the end. Asked for 1, four surfaces are made and the renderer is still told 1, while
  // GetSurface rotates through the four. Asked for 3, m_nVMR9Surfaces is 0 and the renderer's own
  // index is used.
  const DWORD asked = *lpNumBuffers;
  if (asked == 1) {
    *lpNumBuffers = 4;
    m_nVMR9Surfaces = 4;
  } else {
    m_nVMR9Surfaces = 0;
  }
  if (*lpNumBuffers == 0) return E_INVALIDARG;
  // A render target that is also a texture lets PresentImage find the texture through GetContainer
  // and draw the frame without a copy.
  if (lpAllocInfo->dwFlags & VMR9AllocFlag_3DRenderTarget) lpAllocInfo->dwFlags |= VMR9AllocFlag_TextureSurface;
  std::vector<IDirect3DSurface9*> made(*lpNumBuffers, nullptr);
  HRESULT hr = m_pIVMRSurfAllocNotify->AllocateSurfaceHelper(lpAllocInfo, lpNumBuffers, made.data());
  if (FAILED(hr)) return hr;
  // The helper may grant fewer surfaces than requested and writes the number back; the entries
  // beyond it hold nothing.
  made.resize(std::min<size_t>(made.size(), *lpNumBuffers));
  m_pSurfaces.clear();
  for (IDirect3DSurface9* surface : made) {
    CComPtr<IDirect3DSurface9> held;
    // Attach takes over the reference that came with the surface, so clearing m_pSurfaces is
    // enough to release it.
    held.Attach(surface);
    m_pSurfaces.push_back(held);
  }
  if (m_pSurfaces.empty() || !m_pSurfaces[0]) {
    m_pSurfaces.clear();
    return E_FAIL;
  }

  // The connection may have a new type as well, so the next PresentImage reads it again.
  m_bNeedCheckMediaType = true;
  const LONG width = static_cast<LONG>(lpAllocInfo->dwWidth);
  const LONG height = std::abs(static_cast<LONG>(lpAllocInfo->dwHeight));
  if (width && height) {
    const SIZE aspect = lpAllocInfo->szAspectRatio;
    // Surfaces made again for pictures of another size mid-stream: the
    // window lays the video out again, as for a change the renderer's type
    // tells (the frame may have asked for the size before they were made).
    const bool changed = width != m_nativeVideoSize.cx || height != m_nativeVideoSize.cy ||
                         aspect.cx != m_aspectRatio.cx || aspect.cy != m_aspectRatio.cy;
    m_nativeVideoSize = SIZE{width, height};
    m_aspectRatio = aspect;
    if (changed) PostToMainWindow(WM_APP + 1);
  }
  // Has to come before the conversion test and the fill, which both write to m_pVideoSurface.
  hr = AllocSurfaces();
  if (FAILED(hr)) return hr;
  // Surfaces with the texture flag skip the test, as their frames are not converted by
  // StretchRect. For the others a failed trial copy refuses the format now instead of at the first
  // frame.
  if (!(lpAllocInfo->dwFlags & VMR9AllocFlag_TextureSurface)) {
    // The colour space must be one the device can convert from.
    if (FAILED(
            m_pD3DDev->StretchRect(m_pSurfaces[0], nullptr, m_pVideoSurface[m_nCurSurface], nullptr, D3DTEXF_NONE))) {
      DeleteSurfaces();
      return E_FAIL;
    }
  }
  // Clears to black, which also removes whatever the trial copy left behind.
  hr = m_pD3DDev->ColorFill(m_pVideoSurface[m_nCurSurface], nullptr, 0);
  // Shortens the rotation to what was really granted: with three surfaces instead of four, a cycle
  // of four would reach an index that does not exist.
  if (m_nVMR9Surfaces && m_nVMR9Surfaces != static_cast<int>(*lpNumBuffers))
    m_nVMR9Surfaces = static_cast<int>(*lpNumBuffers);
  *lpNumBuffers = std::min(asked, *lpNumBuffers);
  // GetSurface advances before it picks, so with four surfaces the first one handed out is 1,
  // followed by 2, 3 and 0.
  m_iVMR9Surface = 0;
  return hr;
}

// The device and the link to the renderer stay, so InitializeDevice can be called again
// afterwards.
STDMETHODIMP CVMR9AllocatorPresenter::TerminateDevice(DWORD_PTR) {
  DeleteSurfaces();
  return S_OK;
}

STDMETHODIMP CVMR9AllocatorPresenter::GetSurface(DWORD_PTR, DWORD SurfaceIndex, DWORD,
                                                 IDirect3DSurface9** lplpSurface) {
  if (!lplpSurface) return E_POINTER;
  *lplpSurface = nullptr;
  CAutoLock lock(this);
  CAutoLock renderLock(&m_RenderLock);
  if (SurfaceIndex >= m_pSurfaces.size()) return E_FAIL;
  size_t index = SurfaceIndex;
  if (m_nVMR9Surfaces) {
    // With a rotation, the renderer's index 0 is an offset onto the current position, so
    // successive calls give different surfaces and a new frame does not overwrite the one handed
    // out just before.
    m_iVMR9Surface = (m_iVMR9Surface + 1) % m_nVMR9Surfaces;
    index = SurfaceIndex + static_cast<size_t>(m_iVMR9Surface);
    // The renderer was told of fewer surfaces than exist; an index beyond
    // them has no surface.
    if (index >= m_pSurfaces.size()) return E_FAIL;
  } else {
    m_iVMR9Surface = static_cast<int>(SurfaceIndex);
  }
  *lplpSurface = m_pSurfaces[index];
  // The caller gets a reference of its own, besides the one m_pSurfaces holds.
  if (*lplpSurface) (*lplpSurface)->AddRef();
  return *lplpSurface ? S_OK : E_FAIL;
}

STDMETHODIMP CVMR9AllocatorPresenter::AdviseNotify(IVMRSurfaceAllocatorNotify9* lpIVMRSurfAllocNotify) {
  CAutoLock lock(this);
  CAutoLock renderLock(&m_RenderLock);
  // Stored before the device is checked, so the pointer remains set even when this method fails.
  // Passing null breaks the link and counts as success.
  m_pIVMRSurfAllocNotify = lpIVMRSurfAllocNotify;
  if (!m_pIVMRSurfAllocNotify) return S_OK;
  if (!m_pD3DDev) return E_FAIL;
  const HMONITOR monitor = m_pD3D ? m_pD3D->GetAdapterMonitor(GetAdapter(m_pD3D)) : nullptr;
  HRESULT hr = m_pIVMRSurfAllocNotify->SetD3DDevice(m_pD3DDev, monitor);
  return FAILED(hr) ? hr : S_OK;
}

// --- IVMRImagePresenter9 ---

CComPtr<IPin> CVMR9AllocatorPresenter::RendererInputPin() {
  // Takes a reference under the lock and then leaves the lock before calling the renderer. Looking
  // up a pin can need the renderer's own lock, and a renderer thread holding that one may be
  // waiting for ours. The result is null when no renderer is linked or the pin is not found.
  CComPtr<IPin> pin;
  IVMRSurfaceAllocatorNotify9* notify = nullptr;
  {
    CAutoLock lock(this);
    notify = m_pIVMRSurfAllocNotify;
    if (notify) notify->AddRef();
  }
  if (!notify) return pin;
  CComPtr<IBaseFilter> filter;
  if (SUCCEEDED(notify->QueryInterface(__uuidof(IBaseFilter), reinterpret_cast<void**>(&filter))) && filter)
    filter->FindPin(L"VMR Input0", &pin);
  notify->Release();
  return pin;
}

STDMETHODIMP CVMR9AllocatorPresenter::StartPresenting(DWORD_PTR) {
  // The type is read before the locks: the pin takes the renderer's lock.
  CMediaType type;
  if (CComPtr<IPin> pin = RendererInputPin()) pin->ConnectionMediaType(&type);
  CAutoLock lock(this);
  CAutoLock renderLock(&m_RenderLock);
  // An unconnected pin leaves the type invalid, and the one read earlier is kept.
  if (type.IsValid()) m_inputMediaType = type;
  m_bIsRendering = true;
  return m_pD3DDev ? S_OK : E_FAIL;
}

// Just lowers the flag; the surfaces stay until TerminateDevice.
STDMETHODIMP CVMR9AllocatorPresenter::StopPresenting(DWORD_PTR) {
  m_bIsRendering = false;
  return S_OK;
}

// Reads frame time, size and aspect from the connection's format block. PresentImage calls it
// before taking its locks, because it goes through the renderer's pin. Format blocks of another
// type, or too short for their header, change nothing.
void CVMR9AllocatorPresenter::CheckMediaType() {
  CComPtr<IPin> pin = RendererInputPin();
  CMediaType type;
  if (!pin || FAILED(pin->ConnectionMediaType(&type))) return;
  const BITMAPINFOHEADER* header = nullptr;
  const RECT* source = nullptr;
  const RECT* target = nullptr;
  // The first kind of header carries no aspect, so the present one stays unless a VIDEOINFOHEADER2
  // gives both numbers.
  SIZE aspect = m_aspectRatio;
  if ((type.formattype == FORMAT_VideoInfo || type.formattype == FORMAT_MPEGVideo) &&
      type.cbFormat >= sizeof(VIDEOINFOHEADER) && type.pbFormat) {
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    m_rtTimePerFrame = info->AvgTimePerFrame;
    header = &info->bmiHeader;
    source = &info->rcSource;
    target = &info->rcTarget;
  } else if ((type.formattype == FORMAT_VideoInfo2 || type.formattype == FORMAT_MPEG2Video) &&
             type.cbFormat >= sizeof(VIDEOINFOHEADER2) && type.pbFormat) {
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
    m_rtTimePerFrame = info->AvgTimePerFrame;
    header = &info->bmiHeader;
    source = &info->rcSource;
    target = &info->rcTarget;
    if (info->dwPictAspectRatioX && info->dwPictAspectRatioY)
      aspect = SIZE{static_cast<LONG>(info->dwPictAspectRatioX), static_cast<LONG>(info->dwPictAspectRatioY)};
  }
  if (header) {
    // The height is negative for top-down pictures, hence the absolute value. The header's size
    // may include padding, so a non-empty target rectangle wins over it, then the source
    // rectangle: 1920 x 1088 with a target of 1920 x 1080 counts as 1920 x 1080.
    SIZE size{header->biWidth, std::abs(header->biHeight)};
    const CRect t(*target), s(*source);
    if (t.Width() > 0 && t.Height() > 0)
      size = t.Size();
    else if (s.Width() > 0 && s.Height() > 0)
      size = s.Size();
    const bool changed = size.cx != m_nativeVideoSize.cx || size.cy != m_nativeVideoSize.cy ||
                         aspect.cx != m_aspectRatio.cx || aspect.cy != m_aspectRatio.cy;
    if (changed) {
      if (size.cx && size.cy) {
        CAutoLock lock(this);
        m_nativeVideoSize = size;
        m_aspectRatio = aspect;
      }
      PostToMainWindow(WM_APP + 1);
    }
  }
}

REFERENCE_TIME CVMR9AllocatorPresenter::SubtitleTimeOfFrame(REFERENCE_TIME start, REFERENCE_TIME end,
                                                            REFERENCE_TIME frameTime) {
  // Trusts the start if the end lies at least two frames plus 2 ms from zero, or if the duration
  // is within 1 ms of the frame time; otherwise the start is worked back from the end. Times are
  // in units of 100 ns. With a frame time of 417083, a frame from 0 to 417083 gives 0, while one
  // from 0 to 500000 is 82917 too long and gives 500000 - 417083 = 82917.
  if (start < end && (end >= 2 * frameTime + 20000 || std::llabs(end - start - frameTime) < 10000)) return start;
  return end > frameTime ? end - frameTime : 0;
}

STDMETHODIMP CVMR9AllocatorPresenter::PresentImage(DWORD_PTR, VMR9PresentationInfo* lpPresInfo) {
  SetThreadName(static_cast<DWORD>(-1), "CVMR9AllocatorPresenter");
  {
    // Held just for this check: CheckMediaType below calls into the renderer and must not do so
    // under our locks.
    CAutoLock lock(this);
    if (!m_pIVMRSurfAllocNotify) return E_UNEXPECTED;
  }
  if (m_rtTimePerFrame == 0 || m_bNeedCheckMediaType) {
    m_bNeedCheckMediaType = false;
    CheckMediaType();
    // Without a frame time in the format: 23.976 frames a second.
    if (m_rtTimePerFrame <= 0) m_rtTimePerFrame = 417083;
    // The frame time is in units of 100 ns, so 400000 gives 25 frames a second. The fallback above
    // also keeps this from dividing by zero.
    m_fps = 10000000.0 / static_cast<double>(m_rtTimePerFrame);
  }
  if (!lpPresInfo || !lpPresInfo->lpSurf) return E_POINTER;

  CAutoLock lock(this);
  CAutoLock renderLock(&m_RenderLock);
  if (m_pSubPicQueue) {
    m_pSubPicQueue->SetFPS(m_fps);
    if (m_fUseInternalTimer && !g_frameSetsSubtitleTime) {
      const REFERENCE_TIME time = SubtitleTimeOfFrame(lpPresInfo->rtStart, lpPresInfo->rtEnd, m_rtTimePerFrame);
      // Frame times count from the start of the segment, so the segment's start is added back. For
      // subtitles from a file the time is first scaled by the playback rate: one second at rate 2
      // in a segment starting at 5 s becomes 2 + 5 = 7 s.
      const double rate = g_subtitleFromFile ? g_dSegmentRate.load() : 1.0;
      SetTime(static_cast<REFERENCE_TIME>(static_cast<double>(time) * rate + static_cast<double>(g_rtSegmentStart)));
    }
  }
  const SIZE aspect = lpPresInfo->szAspectRatio;
  // Follows an aspect that changes with the frames themselves. Zero or negative values are
  // ignored, as is any change before the picture's size is known.
  if ((aspect.cx != m_aspectRatio.cx || aspect.cy != m_aspectRatio.cy) && m_nativeVideoSize.cx > 0 &&
      m_nativeVideoSize.cy > 0 && aspect.cx > 0 && aspect.cy > 0) {
    m_aspectRatio = aspect;
    PostToMainWindow(WM_APP + 1);
  }

  // While a device reset is pending, the frame is not taken over, but Paint is still called.
  if (!m_bPendingResetDevice && m_pD3DDev && m_pVideoSurface[m_nCurSurface]) {
    CComPtr<IDirect3DTexture9> texture;
    if (SUCCEEDED(lpPresInfo->lpSurf->GetContainer(__uuidof(IDirect3DTexture9), reinterpret_cast<void**>(&texture))) &&
        texture) {
      // The frame is drawn where it lies, without a copy.
      m_pVideoSurface[m_nCurSurface] = lpPresInfo->lpSurf;
      // The texture slot is replaced together with the surface so that both refer to the same
      // frame; a slot without a texture stays empty.
      if (m_pVideoTexture[m_nCurSurface]) m_pVideoTexture[m_nCurSurface] = texture;
    } else {
      m_pD3DDev->StretchRect(lpPresInfo->lpSurf, nullptr, m_pVideoSurface[m_nCurSurface], nullptr, D3DTEXF_NONE);
    }
  }
  Paint(true);
  return S_OK;
}

// --- IVMRWindowlessControl9 ---

STDMETHODIMP CVMR9AllocatorPresenter::GetNativeVideoSize(LONG* lpWidth, LONG* lpHeight, LONG* lpARWidth,
                                                         LONG* lpARHeight) {
  // The caller may pass null for values it does not want, as GetVideoPosition does for the aspect.
  CAutoLock lock(this);
  if (lpWidth) *lpWidth = m_nativeVideoSize.cx;
  if (lpHeight) *lpHeight = m_nativeVideoSize.cy;
  if (lpARWidth) *lpARWidth = m_aspectRatio.cx;
  if (lpARHeight) *lpARHeight = m_aspectRatio.cy;
  return S_OK;
}

STDMETHODIMP CVMR9AllocatorPresenter::GetVideoPosition(LPRECT lpSRCRect, LPRECT lpDSTRect) {
  LONG width = 0, height = 0;
  GetNativeVideoSize(&width, &height, nullptr, nullptr);
  CAutoLock lock(this);
  // The source is the whole picture in its stored size, without aspect correction; the destination
  // is the rectangle the video is laid out in.
  if (lpSRCRect) *lpSRCRect = RECT{0, 0, width, height};
  if (lpDSTRect) *lpDSTRect = m_videoRect;
  return S_OK;
}

STDMETHODIMP CVMR9AllocatorPresenter::GetAspectRatioMode(DWORD* lpAspectRatioMode) {
  if (lpAspectRatioMode) *lpAspectRatioMode = VMR9ARMode_None;
  return S_OK;
}

STDMETHODIMP CVMR9AllocatorPresenter::GetBorderColor(COLORREF* lpClr) {
  if (lpClr) *lpClr = 0;
  return S_OK;
}

STDMETHODIMP CVMR9AllocatorPresenter::SetVideoClippingWindow(HWND hwnd) {
  // Setting the same window again must not cost a device reset.
  if (hwnd == m_hWnd) return S_OK;
  CAutoLock lock(this);
  CAutoLock renderLock(&m_RenderLock);
  m_hWnd = hwnd;
  // Raised before the reset is requested, so that PresentImage stops copying into the present
  // device's surfaces.
  m_bPendingResetDevice = true;
  SendResetRequest();
  return S_OK;
}

}  // namespace DSObjects
