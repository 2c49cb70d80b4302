/*
 * Owns the Direct3D 9 device and the video surfaces behind a window, and composes and presents the
 * picture. The constructor and ResetDevice go through CreateDevice, which resets or makes the
 * device; AllocSurfaces then makes the surfaces Paint draws from. Paint draws video, subtitles and
 * figures, waits for a scan line, presents, and compares the settings and display state with those
 * the device was made for. A difference posts a request to the main window, and drawing stops
 * until ResetDevice succeeds. Where both locks are held, the presenter lock is taken before the
 * render lock.
 */
#include "video/d3d9/DX9AllocatorPresenter.h"

#include <algorithm>
#include <cmath>

#include "app/Edition.h"
#include "platform/base/winbase.h"
#include "platform/dwm/dwmapi.h"
#include "platform/gdi/wingdi.h"
#include "platform/mfc/afxwin.h"
#include "platform/modules/libloaderapi.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/profileapi.h"
#include "platform/threads/synchapi.h"
#include "platform/user/winuser.h"
#include "subtitles/subpic/DX9SubPic.h"
#include "video/d3d9/D3DNames.h"
#include "video/d3d9/D3DX9Module.h"
#include "video/d3d9/TimingRing.h"

namespace DSObjects {

namespace {

// Read once and kept. The fallback to 1 protects the division in PerfCounter100ns.
LONGLONG PerformanceFrequency() {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER value{};
    QueryPerformanceFrequency(&value);
    return value.QuadPart > 0 ? value.QuadPart : 1;
  }();
  return frequency;
}

// Null when there is no main window, so callers test the result before they use it.
HWND MainWindow() {
  CWnd* main = AfxGetMainWnd();
  return main ? main->GetSafeHwnd() : nullptr;
}

// Wraps a scan-line difference into (-height/2, height/2].
int WrapLines(int difference, int height) {
  // With height 0 the loops below would never end. With height 1080, a difference of 1000 becomes
  // -80: the target is 80 lines ahead, not 1000 behind.
  if (height <= 0) return difference;
  while (difference > height / 2) difference -= height;
  while (difference <= -height / 2) difference += height;
  return difference;
}

// Shared by all presenters of the process: the first measured wait takes the flag with an exchange
// and does the long first cycle, later ones skip it.
std::atomic<bool> g_firstMeasuredWait{true};
std::atomic<CompositionObserver> g_compositionObserver{nullptr};

}  // namespace

void SetCompositionObserver(CompositionObserver observer) { g_compositionObserver = observer; }

// The product is formed in double because it would overflow 64 bits: with a 10 MHz counter, ticks
// times 10000000 passes the limit after about 25 hours of running.
LONGLONG CDX9AllocatorPresenter::PerfCounter100ns() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  const LONGLONG frequency = PerformanceFrequency();
  return static_cast<LONGLONG>(static_cast<double>(now.QuadPart) * 10000000.0 / static_cast<double>(frequency));
}

// --- free helpers ---

bool ClipRectsToSurface(IDirect3DSurface9* surface, CRect& source, CRect& destination) {
  D3DSURFACE_DESC desc{};
  if (!surface || FAILED(surface->GetDesc(&desc))) return false;
  const int width = static_cast<int>(desc.Width), height = static_cast<int>(desc.Height);
  const CRect area(0, 0, width, height);
  CRect overlap;
  // Nothing visible is not an error. Both rectangles come back empty with true, and Paint then
  // skips the copy but still presents.
  if (source.IsRectEmpty() || destination.IsRectEmpty() || !overlap.IntersectRect(&destination, &area)) {
    source.SetRectEmpty();
    destination.SetRectEmpty();
    return true;
  }
  const LONGLONG srcW = source.Width(), srcH = source.Height();
  const LONGLONG dstW = destination.Width(), dstH = destination.Height();
  CRect newSource = source;
  // What is cut from the destination is cut from the source in proportion. A source 1920 wide
  // shown at -100..860 loses 100 of 960 destination columns, so its left edge moves by 100 * 1920
  // / 960 = 200. The 64-bit sizes keep these products from overflowing.
  if (destination.left < 0) newSource.left = source.left + static_cast<LONG>(-destination.left * srcW / dstW);
  if (destination.right > width)
    newSource.right = source.right - static_cast<LONG>((destination.right - width) * srcW / dstW);
  if (destination.top < 0) newSource.top = source.top + static_cast<LONG>(-destination.top * srcH / dstH);
  if (destination.bottom > height)
    newSource.bottom = source.bottom - static_cast<LONG>((destination.bottom - height) * srcH / dstH);
  source = newSource;
  destination = overlap;
  return true;
}

// Rows are written in reverse and packed without padding, while the source may have a longer
// pitch: with height 2, source row 0 goes to row 1. A pitch shorter than a row is refused before
// anything is written. The destination must hold width * 4 * height bytes.
bool FlipRowsToBuffer(int width, int height, BYTE* destination, const BYTE* source, int sourcePitch) {
  const int rowBytes = width * 4;
  if (sourcePitch < rowBytes) return false;
  for (int y = 0; y < height; ++y)
    std::memcpy(destination + static_cast<size_t>(height - 1 - y) * rowBytes,
                source + static_cast<size_t>(y) * sourcePitch, rowBytes);
  return true;
}

// --- CFocusThread ---

namespace {
// When this window is activated it hands the foreground to the main window, so the user's input
// does not stay with a window nobody sees. The message is answered here and does not reach the
// default procedure.
LRESULT CALLBACK FocusWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCACTIVATE) {
    if (wParam) {
      if (HWND main = MainWindow()) SetForegroundWindow(main);
    }
    return 0;
  }
  return DefWindowProcW(hWnd, message, wParam, lParam);
}
}  // namespace

CFocusThread::CFocusThread() {
  WNDCLASSW wc{};
  wc.style = CS_NOCLOSE | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = FocusWndProc;
  wc.lpszClassName = L"D3DFocusClass";
  RegisterClassW(&wc);
  // Both events are made before the thread starts, because Run signals them. They are
  // manual-reset: once signalled, later waits return at once, so GetFocusWindow and Stop can be
  // called repeatedly.
  m_hEvtInit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_hEvtEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_thread = std::thread([this] { Run(); });
}

CFocusThread::~CFocusThread() {
  if (m_thread.joinable()) {
    // Stop waited and the thread is still running: it ends by itself.
    if (WaitForSingleObject(m_hEvtEnded, 0) == WAIT_OBJECT_0)
      m_thread.join();
    else
      m_thread.detach();
  }
  if (m_hEvtInit) CloseHandle(m_hEvtInit);
  // A detached thread still signals this event; it is left open then.
  if (m_hEvtEnded && !m_thread.joinable()) CloseHandle(m_hEvtEnded);
  UnregisterClassW(L"D3DFocusClass", nullptr);
}

// The window is created, served and destroyed on this one thread, because Windows delivers a
// window's messages to the thread that made it and lets only that thread destroy it. The loop runs
// until Stop posts WM_QUIT.
void CFocusThread::Run() {
  m_threadId = GetCurrentThreadId();
  SetThreadName(static_cast<DWORD>(-1), "FocusThread");
  HWND window = CreateWindowExW(0, L"D3DFocusClass", L"D3D Focus Window", 0, 0, 0, 0, 0, nullptr, nullptr,
                                nullptr, nullptr);
  m_hWnd = window;
  // Signalled even when the window could not be made, so that waiters do not sit out their
  // timeout; they then read a null handle. The thread id is stored before this point, which is
  // what lets Stop rely on it after its wait.
  SetEvent(m_hEvtInit);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (window) DestroyWindow(window);
  m_hWnd = nullptr;
  if (HWND main = MainWindow()) SetActiveWindow(main);
  SetEvent(m_hEvtEnded);
}

// Null means that the window was not ready in time or could not be created.
HWND CFocusThread::GetFocusWindow(DWORD timeoutMs) {
  if (!m_hWnd) WaitForSingleObject(m_hEvtInit, timeoutMs);
  return m_hWnd;
}

// Waits for the start first, because the thread id and the message queue exist only from then on.
// The timeout applies to each of the two waits, so the call can take twice as long. True means
// that Run has reached its end; joining is left to the destructor.
bool CFocusThread::Stop(DWORD timeoutMs) {
  WaitForSingleObject(m_hEvtInit, timeoutMs);
  const DWORD id = m_threadId;
  if (id) PostThreadMessageW(id, WM_QUIT, 0, 0);
  return WaitForSingleObject(m_hEvtEnded, timeoutMs) == WAIT_OBJECT_0;
}

// --- CDX9AllocatorPresenter ---

CDX9AllocatorPresenter::CDX9AllocatorPresenter(HWND hWnd, bool bFullscreen, HRESULT& hr, bool bIsEVR,
                                               CString& _Error, bool bIsPreview)
    : CDX9RenderingEngine(hWnd, hr, &_Error),
      m_bIsEVR(bIsEVR),
      m_bIsFullscreen(bFullscreen),
      m_bIsPreview(bIsPreview) {
  // The base class reports through hr. On failure nothing below is loaded, and the device members
  // stay as they were initialised.
  if (FAILED(hr)) {
    _Error += L"ISubPicAllocatorPresenterImpl failed\n";
    return;
  }
  m_hD3DX9 = GetD3DX9Module();
  // A missing library only adds to the error text. It does not stop construction: hr is set anew
  // by the Direct3D calls below.
  if (!m_hD3DX9) {
    _Error +=
        L"Your system is missing the file d3dx9_43.dll\n\nTo acquire this file you must install \"DirectX End-User "
        L"Runtime\" or update your QMV-KX installation.";
  } else {
    m_pD3DXLoadSurfaceFromMemory = reinterpret_cast<void*>(GetProcAddress(m_hD3DX9, "D3DXLoadSurfaceFromMemory"));
    m_pD3DXLoadSurfaceFromSurface = reinterpret_cast<void*>(GetProcAddress(m_hD3DX9, "D3DXLoadSurfaceFromSurface"));
    m_pD3DXCreateLine = reinterpret_cast<void*>(GetProcAddress(m_hD3DX9, "D3DXCreateLine"));
    m_pD3DXCreateFontW = reinterpret_cast<void*>(GetProcAddress(m_hD3DX9, "D3DXCreateFontW"));
    m_pD3DXCreateSprite = reinterpret_cast<void*>(GetProcAddress(m_hD3DX9, "D3DXCreateSprite"));
  }
  m_hDWMAPI = LoadLibraryW(L"dwmapi.dll");
  if (m_hDWMAPI) {
    m_pDwmIsCompositionEnabled =
        reinterpret_cast<HRESULT(WINAPI*)(BOOL*)>(GetProcAddress(m_hDWMAPI, "DwmIsCompositionEnabled"));
    m_pDwmEnableComposition =
        reinterpret_cast<HRESULT(WINAPI*)(UINT)>(GetProcAddress(m_hDWMAPI, "DwmEnableComposition"));
  }

  // Composition is switched off before the device is made, so that CreateDevice reads the state
  // after the change. The flag records that this presenter did it and so has to undo it.
  const PresenterSettings settings = ReadPresenterSettings();
  if (settings.renderer.VMRDisableDesktopComposition) {
    m_bDesktopCompositionDisabled = true;
    EnableComposition(false);
  }

  hr = Direct3DCreate9Ex(D3D_SDK_VERSION, &m_pD3DEx);
  if (FAILED(hr) || !m_pD3DEx) {
    _Error += L"Failed to create D3D9\n";
    hr = E_UNEXPECTED;
  } else {
    // Both pointers refer to the same object, so they are released and replaced together, here and
    // in CreateDevice.
    m_pD3D = m_pD3DEx;
    hr = CreateDevice(_Error);
  }
  // A presenter that could not start gives the desktop its composition back
  // at once rather than when it is finally released.
  if (FAILED(hr)) RestoreComposition();
}

// The order matters: objects made on the device go before the device, the device before the
// Direct3D object, and the focus thread last, because a fullscreen device uses that thread's
// window until it is released.
CDX9AllocatorPresenter::~CDX9AllocatorPresenter() {
  RestoreComposition();
  m_pOSDTexture.Release();
  m_pOSDSurface.Release();
  m_pFont.Release();
  m_pSprite.Release();
  m_pLine.Release();
  DeleteSurfaces();
  CleanupRenderingEngine();
  m_pSubPicQueue.Release();
  m_pAllocator.Release();
  m_pD3DDevEx.Release();
  m_pD3DDev.Release();
  m_pD3DEx.Release();
  m_pD3D.Release();
  if (m_FocusThread) {
    // Asked to end and waited for; a thread that does not end in time is left
    // to end by itself, never killed.
    m_FocusThread->Stop(10000);
    m_FocusThread.reset();
  }
  // The D3DX module is not freed here, because the whole program shares it.
  if (m_hDWMAPI) FreeLibrary(m_hDWMAPI);
}

// Adds the fullscreen control to the interfaces of the base class, which answers for the rest.
STDMETHODIMP CDX9AllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == __uuidof(ID3DFullscreenControl)) return GetInterface(static_cast<ID3DFullscreenControl*>(this), ppv);
  return CDX9RenderingEngine::NonDelegatingQueryInterface(riid, ppv);
}

// The observer is told even when the system function is absent. Its pointer is copied to a local
// first, so a change by another thread between test and call cannot turn it null.
void CDX9AllocatorPresenter::EnableComposition(bool enable) {
  if (m_pDwmEnableComposition) m_pDwmEnableComposition(enable ? DWM_EC_ENABLECOMPOSITION : DWM_EC_DISABLECOMPOSITION);
  if (CompositionObserver observer = g_compositionObserver) observer(enable);
}

// Clearing the flag first makes repeated calls harmless: a failed constructor, Paint and the
// destructor all come through here, and composition is given back once for each time it was taken.
void CDX9AllocatorPresenter::RestoreComposition() {
  if (!m_bDesktopCompositionDisabled) return;
  m_bDesktopCompositionDisabled = false;
  EnableComposition(true);
}

// The device named in the settings wins if there are several adapters and one matches; otherwise
// the adapter of the monitor nearest the window is taken, and 0 if none fits. As a side effect
// m_D3D9Device is emptied and filled with the description of the adapter found. It reads
// m_LastRendererSettings, so that must be up to date before the call.
UINT CDX9AllocatorPresenter::GetAdapter(IDirect3D9* pD3D) {
  if (!m_hWnd || !pD3D) return 0;
  m_D3D9Device.Empty();
  const UINT count = pD3D->GetAdapterCount();
  const CString wanted = m_LastRendererSettings.D3D9RenderDevice;
  if (count > 1 && !wanted.IsEmpty()) {
    for (UINT adapter = 0; adapter < count; ++adapter) {
      D3DADAPTER_IDENTIFIER9 identifier{};
      if (FAILED(pD3D->GetAdapterIdentifier(adapter, 0, &identifier))) continue;
      // A GUID in text form takes 38 characters and a terminator, so 50 are enough.
      WCHAR text[50] = {};
      StringFromGUID2(identifier.DeviceIdentifier, text, 50);
      if (wanted == text) {
        m_D3D9Device = identifier.Description;
        return adapter;
      }
    }
  }
  const HMONITOR monitor = MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST);
  for (UINT adapter = 0; adapter < count; ++adapter) {
    if (pD3D->GetAdapterMonitor(adapter) == monitor) {
      D3DADAPTER_IDENTIFIER9 identifier{};
      if (SUCCEEDED(pD3D->GetAdapterIdentifier(adapter, 0, &identifier))) m_D3D9Device = identifier.Description;
      return adapter;
    }
  }
  return 0;
}

// Hardware processing needs both transform and lighting in hardware and vertex shaders of version
// 2.0. A failed query counts as missing support, so the software path is the fallback.
DWORD CDX9AllocatorPresenter::GetVertexProcessing() {
  D3DCAPS9 caps{};
  if (!m_pD3D || FAILED(m_pD3D->GetDeviceCaps(m_CurrentAdapter, D3DDEVTYPE_HAL, &caps)))
    return D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  if ((caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) && caps.VertexShaderVersion >= D3DVS_VERSION(2, 0))
    return D3DCREATE_HARDWARE_VERTEXPROCESSING;
  return D3DCREATE_SOFTWARE_VERTEXPROCESSING;
}

// Serves the first start and later resets alike. An existing device is kept and reset if possible,
// otherwise replaced; the subtitle queue and allocator survive and are attached to the result.
// ResetDevice releases the video surfaces before the call and makes them again after it.
HRESULT CDX9AllocatorPresenter::CreateDevice(CString& _Error) {
  const PresenterSettings settings = ReadPresenterSettings();
  m_VBlankEndWait = m_VBlankStartWait = 0;
  m_VBlankWaitTime = m_VBlankLockTime = 0;
  // 300000 lies far above real scan lines and means not measured yet; GetVBlank tests m_VBlankMin
  // against it.
  m_VBlankMin = m_VBlankMinCalc = 300000;
  m_VBlankMax = 0;
  m_VBlankEndPresent = -100000;
  m_PresentWaitTime = m_PaintTime = m_RasterStatusWaitTime = 0;
  // In units of 100 ns this is 300 seconds, so the first real measurement replaces it as the
  // minimum.
  m_PresentWaitTimeMin = m_PaintTimeMin = m_RasterStatusWaitTimeMin = 3000000000;
  m_PresentWaitTimeMax = m_PaintTimeMax = m_RasterStatusWaitTimeMax = 0;
  m_ModeratedTimeSpeed = 1.0;
  m_ModeratedTimeSpeedPrim = m_ModeratedTimeSpeedDiff = 0;
  std::fill(std::begin(m_TimeChangeHistory), std::end(m_TimeChangeHistory), 0.0);
  std::fill(std::begin(m_ClockChangeHistory), std::end(m_ClockChangeHistory), 0.0);
  m_ClockTimeChangeHistoryPos = 0;
  // GetAdapter below takes the wanted device from this copy, and Paint compares later settings
  // with it to decide whether a reset is due.
  m_LastRendererSettings = settings;

  // These were made on the current device, which may be released below.
  m_pOSDTexture.Release();
  m_pOSDSurface.Release();
  m_pFont.Release();
  m_pSprite.Release();
  m_pLine.Release();
  CleanupRenderingEngine();

  if (m_pD3DDev) {
    // A device that is lost, removed, hung or out of memory is dropped together with its Direct3D
    // object, and a new object is made. Other failures drop only the device. Success codes, such
    // as the one for an occluded window, keep it for ResetEx.
    const HRESULT state = m_pD3DDevEx ? m_pD3DDevEx->CheckDeviceState(nullptr) : S_OK;
    if (state == D3DERR_OUTOFVIDEOMEMORY || state == D3DERR_DEVICELOST || state == D3DERR_DEVICEREMOVED ||
        state == D3DERR_DEVICEHUNG) {
      m_pD3DDev.Release();
      m_pD3DDevEx.Release();
      m_pD3D.Release();
      m_pD3DEx.Release();
      if (FAILED(Direct3DCreate9Ex(D3D_SDK_VERSION, &m_pD3DEx)) || !m_pD3DEx) return E_UNEXPECTED;
      m_pD3D = m_pD3DEx;
    } else if (FAILED(state)) {
      m_pD3DDev.Release();
      m_pD3DDevEx.Release();
    }
  }
  if (!m_pD3D) return E_UNEXPECTED;

  const UINT adapter = GetAdapter(m_pD3D);
  // A device belongs to one adapter, so after a move to another it cannot be reset and has to be
  // made again.
  const bool adapterChanged = adapter != m_CurrentAdapter;
  if (adapterChanged) {
    m_pD3DDev.Release();
    m_pD3DDevEx.Release();
    m_CurrentAdapter = adapter;
  }

  BOOL composition = FALSE;
  if (m_pDwmIsCompositionEnabled) m_pDwmIsCompositionEnabled(&composition);
  m_bCompositionEnabled = composition != FALSE;
  m_bAlternativeVSync = settings.renderer.VMRAlternateVSync;

  DeviceCapabilityFlags flags;
  flags.float16Textures = SUCCEEDED(m_pD3D->CheckDeviceFormat(m_CurrentAdapter, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                                              D3DUSAGE_QUERY_FILTER, D3DRTYPE_TEXTURE,
                                                              D3DFMT_A16B16G16R16F));
  flags.float32Textures = SUCCEEDED(m_pD3D->CheckDeviceFormat(m_CurrentAdapter, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                                              D3DUSAGE_QUERY_FILTER, D3DRTYPE_TEXTURE,
                                                              D3DFMT_A32B32G32R32F));
  flags.tenBitSurfaces = SUCCEEDED(m_pD3D->CheckDeviceFormat(m_CurrentAdapter, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                                             D3DUSAGE_QUERY_FILTER, D3DRTYPE_SURFACE,
                                                             D3DFMT_A2R10G10B10));
  flags.tenBitFullscreen = SUCCEEDED(
      m_pD3D->CheckDeviceType(m_CurrentAdapter, D3DDEVTYPE_HAL, D3DFMT_A2R10G10B10, D3DFMT_A2R10G10B10, FALSE));
  SetDeviceCapabilityFlags(flags);

  const VideoRendererSettings& r = settings.renderer;
  // The 10-bit modes apply only to EVR. Forcing the input needs 10-bit surfaces alone; the high
  // colour output also needs a 10-bit display mode.
  m_bForceInputHighColorResolution = r.EVRForceInputHighColorRes && m_bIsEVR && flags.tenBitSurfaces;
  m_bHighColorResolution = r.EVRHighColorRes && m_bIsEVR && flags.tenBitSurfaces && flags.tenBitFullscreen;
  m_bFullFloatingPointProcessing = r.VMRFullFloatingPointProcessing2 && flags.float32Textures;
  // Full precision wins: with both options set and both formats supported, half is switched off
  // here and the surfaces become A32B32G32R32F. If only 16-bit floats are supported, half stays
  // on.
  m_bHalfFloatingPointProcessing =
      r.VMRHalfFloatingPointProcessing && flags.float16Textures && !m_bFullFloatingPointProcessing;
  if (m_bHalfFloatingPointProcessing)
    m_SurfaceType = D3DFMT_A16B16G16R16F;
  else if (m_bFullFloatingPointProcessing)
    m_SurfaceType = D3DFMT_A32B32G32R32F;
  else if (m_bForceInputHighColorResolution || m_bHighColorResolution)
    m_SurfaceType = D3DFMT_A2R10G10B10;
  else
    m_SurfaceType = D3DFMT_X8R8G8B8;

  const CSize largestScreen = GetLargestMonitorSize(SIZE{2560, 1440});
  D3DDISPLAYMODEEX mode{};
  mode.Size = sizeof mode;
  HRESULT hr = m_pD3DEx->GetAdapterDisplayModeEx(m_CurrentAdapter, &mode, nullptr);
  if (FAILED(hr)) return hr;

  D3DPRESENT_PARAMETERS pp{};
  if (m_bIsFullscreen) {
    pp.BackBufferFormat = m_bHighColorResolution ? D3DFMT_A2R10G10B10 : D3DFMT_X8R8G8B8;
    pp.Windowed = FALSE;
    pp.BackBufferCount = 3;
    pp.SwapEffect = D3DSWAPEFFECT_FLIP;
    pp.hDeviceWindow = m_hWnd;
    pp.Flags = D3DPRESENTFLAG_VIDEO;
    // SetDialogBoxMode further down needs a lockable back buffer that is not 10-bit, so both
    // places test the same two conditions and must be changed together.
    if (r.VMRFullscreenGUISupport && !m_bHighColorResolution) pp.Flags |= D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    pp.FullScreen_RefreshRateInHz = mode.RefreshRate;
    pp.BackBufferWidth = mode.Width;
    pp.BackBufferHeight = mode.Height;
    m_ScreenSize.SetSize(static_cast<int>(mode.Width), static_cast<int>(mode.Height));
    m_BackBufferSize = m_ScreenSize;
    m_refreshRate = mode.RefreshRate;
    // Fullscreen calls need a display mode, while windowed ones pass null. Size and refresh rate
    // are those of the current mode, so only the pixel format can differ; it has to match the back
    // buffer.
    D3DDISPLAYMODEEX fullMode = mode;
    fullMode.Format = m_bHighColorResolution ? D3DFMT_A2R10G10B10 : D3DFMT_X8R8G8B8;

    // The thread is started by the first fullscreen device and kept over later resets, so the
    // focus window usually stays the same and the device can be reused.
    if (!m_FocusThread) m_FocusThread = std::make_unique<CFocusThread>();
    HWND focus = m_FocusThread->GetFocusWindow(10000);
    const bool reuse = focus == m_hFocusWindow || m_FullscreenChanged;
    // Starting from failure makes a skipped ResetEx take the same way as a failed one: the old
    // device is released and a new one is created.
    hr = E_FAIL;
    if (!adapterChanged && reuse && m_pD3DDevEx) {
      hr = m_pD3DDevEx->ResetEx(&pp, &fullMode);
      if (SUCCEEDED(hr)) m_D3DDevExError.Empty();
    }
    if (FAILED(hr) || !m_pD3DDevEx) {
      m_pD3DDev.Release();
      m_pD3DDevEx.Release();
      // FPU_PRESERVE keeps Direct3D from lowering the floating-point precision of the calling
      // thread, which also works with doubles. MULTITHREADED makes the device guard itself, as it
      // is used from more than one thread.
      hr = m_pD3DEx->CreateDeviceEx(m_CurrentAdapter, D3DDEVTYPE_HAL, focus,
                                    GetVertexProcessing() | D3DCREATE_FPU_PRESERVE | D3DCREATE_MULTITHREADED |
                                        D3DCREATE_NOWINDOWCHANGES | D3DCREATE_ENABLE_PRESENTSTATS,
                                    &pp, &fullMode, &m_pD3DDevEx);
      m_D3DDevExError = FAILED(hr) ? GetD3DErrorText(hr) : CString();
      m_hFocusWindow = focus;
    }
    if (m_pD3DDevEx) {
      m_pD3DDev = m_pD3DDevEx;
      m_BackbufferType = pp.BackBufferFormat;
      m_DisplayType = fullMode.Format;
      if (r.VMRFullscreenGUISupport && !m_bHighColorResolution) m_pD3DDevEx->SetDialogBoxMode(TRUE);
    }
  } else {
    pp.Windowed = TRUE;
    pp.hDeviceWindow = m_hWnd;
    // Copy with one back buffer is what allows Present to take rectangles; Paint relies on it to
    // show only the window's part of a larger buffer.
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.Flags = D3DPRESENTFLAG_VIDEO;
    pp.BackBufferCount = 1;
    pp.BackBufferFormat = D3DFMT_UNKNOWN;
    // Present then returns without waiting for the refresh. In these cases the waiting is left to
    // the compositor or to the scan-line wait in Paint.
    if (m_bCompositionEnabled || m_bAlternativeVSync) pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    m_refreshRate = mode.RefreshRate;
    m_ScreenSize.SetSize(static_cast<int>(mode.Width), static_cast<int>(mode.Height));
    if (r.DesktopSizeBackBuffer && GetSystemMetrics(SM_CXVIRTUALSCREEN) > 0 &&
        GetSystemMetrics(SM_CYVIRTUALSCREEN) > 0) {
      m_BackBufferSize.SetSize(GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
    } else {
      // Width and height are chosen separately: a largest screen of 1920x1200 and a mode of
      // 2560x1080 give 2560x1200. The window can then grow or move without needing a larger
      // buffer.
      m_BackBufferSize.SetSize(std::max<LONG>(largestScreen.cx, static_cast<LONG>(mode.Width)),
                               std::max<LONG>(largestScreen.cy, static_cast<LONG>(mode.Height)));
    }
    pp.BackBufferWidth = static_cast<UINT>(m_BackBufferSize.cx);
    pp.BackBufferHeight = static_cast<UINT>(m_BackBufferSize.cy);
    const bool reuse = m_hWnd == m_hDeviceWindow || m_FullscreenChanged;
    m_hDeviceWindow = m_hWnd;
    hr = E_FAIL;
    // As in fullscreen, the existing device is reset only on the same adapter and for a known
    // window or after a change of mode.
    if (!adapterChanged && reuse && m_pD3DDevEx) hr = m_pD3DDevEx->ResetEx(&pp, nullptr);
    if (SUCCEEDED(hr)) m_D3DDevExError.Empty();
    if (FAILED(hr) || !m_pD3DDevEx) {
      m_pD3DDev.Release();
      m_pD3DDevEx.Release();
      hr = m_pD3DEx->CreateDeviceEx(m_CurrentAdapter, D3DDEVTYPE_HAL, m_hWnd,
                                    GetVertexProcessing() | D3DCREATE_FPU_PRESERVE | D3DCREATE_MULTITHREADED |
                                        D3DCREATE_ENABLE_PRESENTSTATS,
                                    &pp, nullptr, &m_pD3DDevEx);
      m_D3DDevExError = FAILED(hr) ? GetD3DErrorText(hr) : CString();
    }
    if (m_pD3DDevEx) {
      m_pD3DDev = m_pD3DDevEx;
      m_BackbufferType = pp.BackBufferFormat;
      m_DisplayType = mode.Format;
    }
  }
  // The mark set by SetD3DFullscreen serves one device creation and is then used up.
  m_FullscreenChanged = false;

  if (FAILED(hr) || !m_pD3DDev) {
    CString code;
    code.Format(L"Error code: 0x%X\n", static_cast<unsigned>(hr));
    _Error += L"CreateDevice failed\n";
    _Error += code;
    // A call that reported success but left no device still has to end as a failure.
    return FAILED(hr) ? hr : E_FAIL;
  }

  m_pD3DDevEx->SetGPUThreadPriority(7);
  if (m_ScreenSize.cx < 1 || m_ScreenSize.cy < 1) {
    _Error += L"Invalid screen size\n";
    return E_FAIL;
  }
  m_MainThreadId = GetCurrentThreadId();
  m_pD3DDev->GetDeviceCaps(&m_Caps);
  m_StretchRectFilter = D3DTEXF_LINEAR;
  // The compiler is tied to the device, so each pass through here makes a new one.
  m_pShaderCompiler = std::make_unique<ShaderCompiler>(m_pD3DDev, true);
  m_BicubicA = 0;

  if (!m_bIsPreview) {
    // The local reference keeps the provider alive while the queue is emptied; it is set again at
    // the end. On the first start there is no queue yet, so there is no provider to hand back. A
    // preview skips the whole block and has neither allocator nor queue from here.
    CComPtr<ISubPicProvider> provider;
    if (m_pSubPicQueue) m_pSubPicQueue->GetSubPicProvider(&provider);
    m_maxSubtitleTextureSize = SubtitleTextureLimit(settings, largestScreen);
    m_curSubtitleTextureSize = m_maxSubtitleTextureSize;
    if (m_pAllocator)
      m_pAllocator->ChangeDevice(m_pD3DDev);
    else
      m_pAllocator = new CDX9SubPicAllocator(m_pD3DDev, m_maxSubtitleTextureSize, false);

    if (m_pSubPicQueue) {
      m_pSubPicQueue->Invalidate(-1);
    } else {
      CAutoLock presenterLock(this);
      SubPicQueueSettings queueSettings = GetSubPicPresenterSettings().queue;
      queueSettings.nSize = settings.SPCSize2;
      HRESULT queueResult = S_OK;
      // A size below 1 asks for no pictures in advance, which is the queue without a thread.
      if (settings.SPCSize2 < 1)
        m_pSubPicQueue = new CSubPicQueueNoThread(queueSettings, m_pAllocator, &queueResult);
      else
        m_pSubPicQueue = new CSubPicQueue(queueSettings, m_pAllocator, &queueResult);
      if (FAILED(queueResult)) {
        m_pSubPicQueue.Release();
        _Error += L"m_pSubPicQueue failed\n";
        return queueResult;
      }
    }
    if (provider) m_pSubPicQueue->SetSubPicProvider(provider);
  }

  // Starts the interval after which Paint may look again at which adapter shows the window.
  m_LastAdapterCheck = PerfCounter100ns();
  return S_OK;
}

// Makes the surfaces for the current video size. Usage 0 and 1 fill just the slot m_nCurSurface
// and select path 0, where Paint copies the surface; other values make a row of textures and
// select path 1, where Paint calls RenderVideo. Surfaces already made when a later one fails stay
// until the next DeleteSurfaces.
HRESULT CDX9AllocatorPresenter::AllocSurfaces() {
  CAutoLock presenterLock(this);
  CAutoLock renderLock(&m_RenderLock);
  const PresenterSettings settings = ReadPresenterSettings();
  // Only this presenter's own surfaces: a derived presenter's (the
  // renderer's, made just before) stay.
  CDX9AllocatorPresenter::DeleteSurfaces();
  m_pTemporaryVideoTextures[0].Release();
  m_pTemporaryVideoTextures[1].Release();
  m_pTurnTexture.Release();
  if (!m_pD3DDev) return E_POINTER;
  const UINT width = static_cast<UINT>(m_nativeVideoSize.cx), height = static_cast<UINT>(m_nativeVideoSize.cy);
  // The requested number is forced into the bounds of the arrays: 0 still makes one surface.
  const int count = std::clamp(m_nNbDXSurface, 1, kMaxSurfaces);
  HRESULT hr = S_OK;
  switch (settings.APSurfaceUsage) {
    case 0:
      m_RenderingPath = 0;
      hr = m_pD3DDev->CreateOffscreenPlainSurface(width, height, m_SurfaceType, D3DPOOL_DEFAULT,
                                                  &m_pVideoSurface[m_nCurSurface], nullptr);
      break;
    case 1: {
      m_RenderingPath = 0;
      CComPtr<IDirect3DTexture9> texture;
      hr = m_pD3DDev->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, m_SurfaceType, D3DPOOL_DEFAULT,
                                    &texture, nullptr);
      // The texture pointer is local, but the surface keeps its texture alive after it goes.
      if (SUCCEEDED(hr)) hr = texture->GetSurfaceLevel(0, &m_pVideoSurface[m_nCurSurface]);
      break;
    }
    default:
      m_RenderingPath = 1;
      for (int i = 0; i < count && SUCCEEDED(hr); ++i) {
        hr = m_pD3DDev->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, m_SurfaceType, D3DPOOL_DEFAULT,
                                      &m_pVideoTexture[i], nullptr);
        if (SUCCEEDED(hr)) hr = m_pVideoTexture[i]->GetSurfaceLevel(0, &m_pVideoSurface[i]);
      }
      break;
  }
  if (FAILED(hr)) return hr;
  m_pD3DDev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  return S_OK;
}

// Texture and surface of a slot hold references of their own, so both must be released before the
// memory is given back. The render lock keeps Paint from using a slot meanwhile.
void CDX9AllocatorPresenter::DeleteSurfaces() {
  CAutoLock presenterLock(this);
  CAutoLock renderLock(&m_RenderLock);
  for (int i = 0; i < kMaxSurfaces; ++i) {
    m_pVideoTexture[i].Release();
    m_pVideoSurface[i].Release();
  }
}

// Draws and presents one picture under the render lock. True means that Present was reached, not
// that it succeeded; its result only feeds the reset decision at the end. Settings are read once
// at the start, so one paint works with one consistent set.
STDMETHODIMP_(bool) CDX9AllocatorPresenter::Paint(bool bAll) {
  // The device no longer fits the display or the settings, so nothing is drawn; the request is
  // repeated in case the last one ended in a failed reset.
  if (m_bPendingResetDevice) {
    SendResetRequest();
    return false;
  }
  const PresenterSettings settings = ReadPresenterSettings();
  const LONGLONG paintStart = PerfCounter100ns();
  CAutoLock renderLock(&m_RenderLock);
  // Takes one ordered paint off the count without going below zero. A failed exchange reloads
  // expected, so the loop tests the new value. Exits after this point call it, or the count would
  // stay too high and later EVR paints would be timed as ordered ones.
  auto dropOrderedPaint = [this] {
    int expected = m_OrderedPaint.load();
    while (expected > 0 && !m_OrderedPaint.compare_exchange_weak(expected, expected - 1)) {
    }
  };

  if (m_windowRect.IsRectEmpty() || m_nativeVideoSize.cx <= 0 || m_nativeVideoSize.cy <= 0 || !m_pD3DDev ||
      m_nCurSurface < 0 || m_nCurSurface >= kMaxSurfaces || !m_pVideoSurface[m_nCurSurface]) {
    dropOrderedPaint();
    return false;
  }

  m_pD3DDev->BeginScene();
  CComPtr<IDirect3DSurface9> backBuffer;
  m_pD3DDev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
  m_pD3DDev->SetRenderTarget(0, backBuffer);
  m_pD3DDev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);

  const CRect sourceRect(0, 0, m_nativeVideoSize.cx, m_nativeVideoSize.cy);
  const CRect videoRect = m_videoRect;
  // The back buffer starts at the window's corner, so the window rectangle is moved to 0, 0 and
  // only its size is kept.
  const CRect windowRect(0, 0, m_windowRect.Width(), m_windowRect.Height());

  // QMV-ZUreda draws its current surface and the subtitles in every state,
  // with or without a sample to show (a stopped EVR repaints its picture).
  const bool frame = IsSecondEdition() || HasFrameToShow();
  if (frame && !videoRect.IsRectEmpty()) {
    if (m_RenderingPath == 1) {
      RenderVideo(backBuffer, sourceRect, videoRect);
    } else if (IsTurnedOrFlipped()) {
      if (FAILED(RenderTurnedSurface(m_pVideoSurface[m_nCurSurface], backBuffer, sourceRect, videoRect,
                                     m_StretchRectFilter))) {
        m_pD3DDev->EndScene();
        dropOrderedPaint();
        return false;
      }
    } else {
      CRect source = sourceRect, dest = videoRect;
      HRESULT hr = E_FAIL;
      if (ClipRectsToSurface(backBuffer, source, dest)) {
        // Scaling in ClipRectsToSurface can leave odd edges. Clearing the lowest bit rounds them
        // down to even ones: 201 becomes 200.
        source.left &= ~1;
        source.top &= ~1;
        source.right &= ~1;
        source.bottom &= ~1;
        hr = dest.IsRectEmpty() ? S_OK
                                : m_pD3DDev->StretchRect(m_pVideoSurface[m_nCurSurface], &source, backBuffer, &dest,
                                                         m_StretchRectFilter);
      }
      if (FAILED(hr)) {
        // The scene has to be closed on the way out as well, because BeginScene must be paired
        // with EndScene.
        m_pD3DDev->EndScene();
        dropOrderedPaint();
        return false;
      }
    }
  }

  if (!m_bIsPreview) {
    if (frame) AlphaBltSubPic(windowRect, videoRect);
    {
      CAutoLock bitmapLock(&m_VMR9AlphaBitmapLock);
      if (m_VMR9AlphaBitmap.dwFlags & kAlphaBitmapRebuild) {
        m_pOSDTexture.Release();
        m_pOSDSurface.Release();
        // The bits are loaded through D3DX; without it there is no bitmap.
        m_VMR9AlphaBitmap.dwFlags &= ~kAlphaBitmapRebuild;
      }
    }
    if (m_pOSDTexture) {
      const CRect whole = windowRect;
      DrawAlphaTexture(&whole, &whole, m_pOSDTexture);
    }
    DrawStats();
  }
  m_pD3DDev->EndScene();

  const VideoRendererSettings& r = settings.renderer;
  // Decides which moment counts as the frame's time. Without composition and without the alternate
  // sync, or with the scan-line wait off, it is the return from Present; otherwise it is the end
  // of the wait before Present.
  const bool timingAfterPresent = (!m_bCompositionEnabled && !m_bAlternativeVSync) || !r.VMRVSync;
  if (bAll) {
    m_PaintTime = PerfCounter100ns() - paintStart;
    m_PaintTimeMin = std::min(m_PaintTimeMin, m_PaintTime);
    m_PaintTimeMax = std::max(m_PaintTimeMax, m_PaintTime);
  }
  if (r.VMRVSync) {
    // Passed by reference: the wait replaces the target with the scan line it last read.
    int target = GetVBlankPos();
    WaitForVBlankRange(target, 0, false, r.VMRVSyncAccurate2 || (m_bAlternativeVSync && !m_bCompositionEnabled),
                       true);
  } else {
    m_VBlankEndWait = 0;
    m_VBlankWaitTime = 0;
    m_VBlankLockTime = 0;
  }
  if (!timingAfterPresent) {
    const LONGLONG now = PerfCounter100ns();
    OnVBlankFinished(bAll, now);
    // EVR may also repaint without a new sample, and such paints would distort the frame
    // intervals, so only ordered ones are counted.
    if (!m_bIsEVR || m_OrderedPaint > 0) CalculateJitter(now);
  }

  const LONGLONG presentTime = PerfCounter100ns();
  HRESULT presentResult;
  // A flip chain in fullscreen shows the whole buffer and takes no rectangles; in a window only
  // the part of the window's size is copied.
  if (m_bIsFullscreen)
    presentResult = m_pD3DDevEx ? m_pD3DDevEx->PresentEx(nullptr, nullptr, nullptr, nullptr, 0)
                                : m_pD3DDev->Present(nullptr, nullptr, nullptr, nullptr);
  else
    presentResult = m_pD3DDevEx ? m_pD3DDevEx->PresentEx(&windowRect, &windowRect, nullptr, nullptr, 0)
                                : m_pD3DDev->Present(&windowRect, &windowRect, nullptr, nullptr);

  int scanLine = 0, inVBlank = 0;
  if (GetVBlank(scanLine, inVBlank, false)) {
    if (bAll && (!m_bIsEVR || m_OrderedPaint > 0)) m_VBlankEndPresent = scanLine;
    // Read on until the beam has left the blank; bounded by one blank's length.
    for (int tries = 0; tries < 100000 && GetVBlank(scanLine, inVBlank, false) && (inVBlank || scanLine == 0);
         ++tries) {
    }
  }
  if (bAll && timingAfterPresent) {
    m_PresentWaitTime = PerfCounter100ns() - presentTime;
    m_PresentWaitTimeMin = std::min(m_PresentWaitTimeMin, m_PresentWaitTime);
    m_PresentWaitTimeMax = std::max(m_PresentWaitTimeMax, m_PresentWaitTime);
  } else {
    m_PresentWaitTime = 0;
  }
  if (timingAfterPresent) {
    const LONGLONG now = PerfCounter100ns();
    if (!m_bIsEVR || m_OrderedPaint > 0) CalculateJitter(now);
    OnVBlankFinished(bAll, now);
  }

  if (!m_bPendingResetDevice) {
    bool reset = false;
    // A lost device is worth a reset only once it reports that it can be reset; until then this
    // cause asks for nothing.
    if (presentResult == D3DERR_DEVICELOST && m_pD3DDev->TestCooperativeLevel() == D3DERR_DEVICENOTRESET)
      reset = true;
    if (presentResult == S_PRESENT_MODE_CHANGED) reset = true;
    // This is a reference to the member, not a copy. The comparisons with it must come before
    // m_LastRendererSettings is overwritten below, or no change would ever be seen.
    const VideoRendererSettings& last = m_LastRendererSettings.renderer;
    bool changed = r.VMRAlternateVSync != last.VMRAlternateVSync || r.VMRVSyncAccurate2 != last.VMRVSyncAccurate2;
    if (m_bIsFullscreen && r.VMRFullscreenGUISupport != last.VMRFullscreenGUISupport) changed = true;
    if (!m_bIsFullscreen) {
      // Because last still holds the settings of the paint before, a change of this option takes
      // effect one paint later.
      if (last.VMRDisableDesktopComposition) {
        if (!m_bDesktopCompositionDisabled) {
          m_bDesktopCompositionDisabled = true;
          EnableComposition(false);
        }
      } else if (m_bDesktopCompositionDisabled) {
        RestoreComposition();
      }
    }
    if (!m_bIsEVR) {
      m_LastRendererSettings = settings;
      if (changed) reset = true;
    } else {
      if (changed || r.EVRHighColorRes != last.EVRHighColorRes ||
          r.EVRForceInputHighColorRes != last.EVRForceInputHighColorRes) {
        reset = true;
      }
      m_LastRendererSettings = settings;
    }
    BOOL composition = FALSE;
    if (m_pDwmIsCompositionEnabled) m_pDwmIsCompositionEnabled(&composition);
    // In a window the presentation interval was chosen from this state, so the device must be made
    // to fit again. In fullscreen the flag alone is updated.
    if ((composition != FALSE) != m_bCompositionEnabled) {
      if (m_bIsFullscreen)
        m_bCompositionEnabled = composition != FALSE;
      else
        reset = true;
    }
    if (settings.ResetDevice) {
      const LONGLONG now = PerfCounter100ns();
      // 20000000 units of 100 ns are two seconds, which keeps the adapter search out of most
      // paints.
      if (now - m_LastAdapterCheck > 20000000) {
        m_LastAdapterCheck = now;
        if (GetAdapter(m_pD3D) != m_CurrentAdapter) reset = true;
      }
    }
    if (reset) {
      // Set before the request goes out, so the following paints draw nothing until ResetDevice
      // has succeeded.
      m_bPendingResetDevice = true;
      SendResetRequest();
    }
  }
  dropOrderedPaint();
  return true;
}

// Both locks are held so that the rectangles do not change while Paint is working with them.
STDMETHODIMP_(void) CDX9AllocatorPresenter::SetPosition(RECT w, RECT v) {
  CAutoLock presenterLock(this);
  CAutoLock renderLock(&m_RenderLock);
  CDX9RenderingEngine::SetPosition(w, v);
}

// The exchange lets one request be under way at a time, however often Paint or DisplayChange ask.
// The message is posted, not sent: Paint calls this with the render lock held, and ResetDevice
// needs that lock, so waiting for an answer could block both threads.
void CDX9AllocatorPresenter::SendResetRequest() {
  if (m_bResetRequestPosted.exchange(true)) return;
  if (HWND main = MainWindow()) PostMessageW(main, WM_APP + 2, 0, 0);
}

STDMETHODIMP_(bool) CDX9AllocatorPresenter::DisplayChange() {
  m_bPendingResetDevice = true;
  SendResetRequest();
  return true;
}

// Surfaces go first, then the device is reset or made, then the surfaces come back. After a
// failure the pending mark stays, so Paint keeps from drawing, while the posted mark is cleared in
// both cases so that the next Paint can ask again.
STDMETHODIMP_(bool) CDX9AllocatorPresenter::ResetDevice() {
  DeleteSurfaces();
  CString error;
  bool ok = SUCCEEDED(CreateDevice(error)) && SUCCEEDED(AllocSurfaces());
  if (ok) {
    OnResetDevice();
    m_bPendingResetDevice = false;
  }
  m_bResetRequestPosted = false;
  return ok;
}

// Only records the wish. The device changes at the next CreateDevice, which uses the change mark
// to try ResetEx although the window differs.
STDMETHODIMP CDX9AllocatorPresenter::SetD3DFullscreen(bool fEnabled) {
  CAutoLock presenterLock(this);
  CAutoLock renderLock(&m_RenderLock);
  m_FullscreenChanged = fEnabled != m_bIsFullscreen;
  m_bIsFullscreen = fEnabled;
  return S_OK;
}

STDMETHODIMP CDX9AllocatorPresenter::GetD3DFullscreen(bool* pfEnabled) {
  if (!pfEnabled) return E_POINTER;
  *pfEnabled = m_bIsFullscreen;
  return S_OK;
}

STDMETHODIMP CDX9AllocatorPresenter::SetPixelShader(LPCSTR pSrcData, LPCSTR pTarget) {
  return SetPixelShader2(pSrcData, pTarget, false);
}

// The presenter lock guards the shader list here; the older SetPixelShader comes through this
// method too, with screen space off.
STDMETHODIMP CDX9AllocatorPresenter::SetPixelShader2(LPCSTR pSrcData, LPCSTR pTarget, bool bScreenSpace) {
  CAutoLock lock(this);
  return SetCustomPixelShader(pSrcData, pTarget, bScreenSpace);
}

void CDX9AllocatorPresenter::CalculateJitter(LONGLONG PerfCounter) {
  // A gap of three frames or more is taken as a pause and left out of the figures. At 25 frames a
  // second a frame is 400000 units, so gaps from 120 ms on are skipped. With no known frame time
  // nothing is gathered.
  if (m_rtTimePerFrame && std::llabs(PerfCounter - m_llLastPerf) < m_rtTimePerFrame * 3) {
    // The index moves before the write, so m_nNextJitter names the newest entry when the figures
    // are computed.
    m_nNextJitter = (m_nNextJitter + 1) % NB_JITTER;
    m_pllJitter[m_nNextJitter] = PerfCounter - m_llLastPerf;
    m_nJitterWritten = std::min(m_nJitterWritten + 1, NB_JITTER);
    const qmv::video::TimingRingFigures f =
        qmv::video::FiguresOfRing(m_pllJitter, NB_JITTER, m_nNextJitter, m_nJitterWritten);
    m_MaxJitter = f.highestDeviation;
    m_MinJitter = f.lowestDeviation;
    m_fJitterMean = f.mean;
    m_fJitterStdDev = f.deviation;
    m_fAvrFps = f.mean > 0 ? 10000000.0 / f.mean : 0;
  }
  // Updated after a skipped gap too, so the next interval starts from this frame and not from
  // before the pause.
  m_llLastPerf = PerfCounter;
}

// Reads the beam's position as a line of the visible picture, 0 while in the blank. Only measuring
// calls update the limits used for the conversion. If the status cannot be read, both outputs keep
// their old values and the result is false.
bool CDX9AllocatorPresenter::GetVBlank(int& _ScanLine, int& _bInVBlank, bool _bMeasureTime) {
  const LONGLONG start = _bMeasureTime ? PerfCounter100ns() : 0;
  D3DRASTER_STATUS status{};
  if (!m_pD3DDev || FAILED(m_pD3DDev->GetRasterStatus(0, &status))) return false;
  const int height = m_ScreenSize.cy;
  if (_bMeasureTime) {
    m_VBlankMax = std::max(m_VBlankMax, static_cast<int>(status.ScanLine));
    if (status.ScanLine != 0 && !status.InVBlank)
      m_VBlankMinCalc = std::min(m_VBlankMinCalc, static_cast<int>(status.ScanLine));
    m_VBlankMin = m_VBlankMax - height;
  }
  _bInVBlank = status.InVBlank ? 1 : 0;
  if (status.InVBlank)
    _ScanLine = 0;
  else
    _ScanLine = static_cast<int>(status.ScanLine) - (m_VBlankMin != 300000 ? m_VBlankMin : 0);
  if (_bMeasureTime) {
    const LONGLONG elapsed = PerfCounter100ns() - start;
    m_RasterStatusWaitTimeMaxCalc = std::max(m_RasterStatusWaitTimeMaxCalc, elapsed);
  }
  return true;
}

// Picks the line at which Paint should present. With composition on the middle of the screen will
// do; the alternate sync uses the user's offset. Otherwise the line lies some 5 ms and a small
// margin above the bottom: 1080 lines at 60 Hz give 1080 - 324 - 27 = 729. The lower bounds of 5
// lines keep a distance on very small heights.
int CDX9AllocatorPresenter::GetVBlankPos() {
  const int height = m_ScreenSize.cy;
  if (m_bCompositionEnabled) return height / 2;
  if (m_bAlternativeVSync) return m_LastRendererSettings.renderer.VMRVSyncOffset;
  const double refresh = m_DetectedRefreshRate > 0 ? m_DetectedRefreshRate : static_cast<double>(m_refreshRate);
  const int lines = std::min(height / 3, static_cast<int>(height * 0.005 * refresh + 0.5));
  return height - std::max(lines, 5) - std::max(height / 40, 5);
}

// Polls the raster status until the beam is in the wanted range or has just passed its start. It
// returns false if the height is unknown or no status could be read at all. The loops are bounded,
// so a driver that reports a fixed line cannot hang the caller.
bool CDX9AllocatorPresenter::WaitForVBlankRange(int& _RasterStart, int _RasterSize, bool _bWaitIfInside,
                                                bool _bNeedAccurate, bool _bMeasure) {
  const int height = m_ScreenSize.cy;
  if (height <= 0) return false;
  const LONGLONG start = _bMeasure ? PerfCounter100ns() : 0;
  if (_bMeasure) m_RasterStatusWaitTimeMaxCalc = 0;
  int scanLine = 0, inVBlank = 0;
  if (!GetVBlank(scanLine, inVBlank, _bMeasure)) return false;
  if (_bMeasure) m_VBlankStartWait = scanLine;

  if (_bMeasure && g_firstMeasuredWait.exchange(false)) {
    // One whole cycle first: inside, outside, inside, outside. Bounded.
    int phase = 0;
    for (int tries = 0; phase < 4 && tries < 1000000; ++tries) {
      if (!GetVBlank(scanLine, inVBlank, true)) break;
      // An even phase waits for the blank and an odd one for the picture, so four changes make the
      // two rounds.
      if ((phase % 2 == 0) == (inVBlank != 0)) ++phase;
    }
  }

  bool result = false;
  auto inside = [&](int line) { return line >= _RasterStart && line <= _RasterStart + _RasterSize; };
  if (_bWaitIfInside && inside(scanLine)) {
    // At most a frame's worth of 1 ms waits.
    for (int tries = 0; tries < 1000 && inside(scanLine); ++tries) {
      Sleep(1);
      if (!GetVBlank(scanLine, inVBlank, _bMeasure)) break;
    }
    result = true;
  }

  double refresh = static_cast<double>(m_refreshRate);
  int lines = height;
  if (m_DetectedRefreshRate > 0) {
    refresh = m_DetectedRefreshRate;
    if (m_DetectedScanlinesPerFrame > 0) lines = m_DetectedScanlinesPerFrame;
  }
  // The factors are times in seconds: the lines scanned in 1.5 ms and in 5 ms, between 5 lines and
  // a third of the height. For 1080 lines at 60 Hz they are 97 and 324. A sleep of 1 ms taken
  // farther away than the first margin should not run past the target.
  const int sleepMargin = std::max(5, std::min(lines / 3, static_cast<int>(lines * 0.0015 * refresh + 0.5)));
  const int lockMargin = std::max(5, std::min(lines / 3, static_cast<int>(lines * 0.005 * refresh + 0.5)));
  int previous = WrapLines(scanLine - _RasterStart, height);
  bool locked = false;
  // Bounded to about two frames at 1 ms per read.
  for (int tries = 0; tries < 200000; ++tries) {
    if (!GetVBlank(scanLine, inVBlank, _bMeasure)) break;
    result = true;
    const int difference = WrapLines(scanLine - _RasterStart, height);
    // Paint asks for a range of a single line, which polling easily misses, so a change from
    // before the target to after it also ends the wait.
    if (inside(scanLine) || (previous < 0 && difference >= 0)) break;
    // The device's own lock is not reachable here; only when it was to be
    // taken is noted for the figures.
    if (_bMeasure && !locked && difference >= -lockMargin) {
      locked = true;
      m_VBlankLockTime = PerfCounter100ns();
    }
    // Far from the target the thread sleeps. Close to it an accurate wait polls without a pause,
    // at the cost of processor time, while others go on sleeping and may overshoot.
    if (difference < -sleepMargin || !_bNeedAccurate) Sleep(1);
    previous = difference;
  }
  _RasterStart = scanLine;
  if (_bMeasure) {
    const LONGLONG now = PerfCounter100ns();
    m_VBlankEndWait = scanLine;
    m_VBlankWaitTime = now - start;
    // Until here the member held the moment at which the lock margin was reached; now it becomes
    // the time spent since, or 0 if that margin was never reached.
    m_VBlankLockTime = locked ? now - m_VBlankLockTime : 0;
    m_RasterStatusWaitTime = m_RasterStatusWaitTimeMaxCalc;
    m_RasterStatusWaitTimeMin = std::min(m_RasterStatusWaitTimeMin, m_RasterStatusWaitTime);
    m_RasterStatusWaitTimeMax = std::max(m_RasterStatusWaitTimeMax, m_RasterStatusWaitTime);
  }
  return result;
}

// Copies the bits of the bitmap selected into the given device context. The old copy is cleared
// first, so a disabled bitmap or a failure leaves none behind, and the new copy no longer depends
// on the caller's bitmap.
HRESULT CDX9AllocatorPresenter::UpdateAlphaBitmap() {
  m_VMR9AlphaBitmapData.clear();
  if (m_VMR9AlphaBitmap.dwFlags & VMRBITMAP_DISABLE) return S_OK;
  HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(m_VMR9AlphaBitmap.hdc, OBJ_BITMAP));
  if (!bitmap) return E_INVALIDARG;
  DIBSECTION section{};
  // Only a 32-bit DIB section has bits to read; a device bitmap has none.
  if (GetObjectW(bitmap, sizeof section, &section) != sizeof section || !section.dsBm.bmBits ||
      section.dsBm.bmBitsPixel != 32 || section.dsBm.bmWidthBytes <= 0 || section.dsBm.bmHeight <= 0)
    return E_INVALIDARG;
  m_VMR9AlphaBitmapRect = CRect(0, 0, section.dsBm.bmWidth, section.dsBm.bmHeight);
  m_VMR9AlphaBitmapWidthBytes = section.dsBm.bmWidthBytes;
  const size_t size = static_cast<size_t>(section.dsBm.bmWidthBytes) * static_cast<size_t>(section.dsBm.bmHeight);
  const BYTE* bits = static_cast<const BYTE*>(section.dsBm.bmBits);
  m_VMR9AlphaBitmapData.assign(bits, bits + size);
  return S_OK;
}

// Called with a null buffer it only reports the size needed; with a buffer it writes the current
// picture. A buffer that is too small gives E_OUTOFMEMORY and leaves the size as passed.
STDMETHODIMP CDX9AllocatorPresenter::GetDIB(BYTE* lpDib, DWORD* size) {
  if (!size) return E_POINTER;
  CComPtr<IDirect3DSurface9> surface;
  {
    CAutoLock lock(this);
    // The reference is taken under the lock, so the surface outlives a DeleteSurfaces on another
    // thread while it is read here.
    if (m_nCurSurface >= 0 && m_nCurSurface < kMaxSurfaces) surface = m_pVideoSurface[m_nCurSurface];
  }
  if (!surface) return E_FAIL;
  D3DSURFACE_DESC desc{};
  HRESULT hr = surface->GetDesc(&desc);
  if (FAILED(hr)) return hr;

  UINT width = desc.Width, height = desc.Height;
  bool resize = false;
  const SIZE aspect = GetVideoSize(true);
  if (aspect.cx >= 1 && aspect.cy != 0 &&
      (static_cast<UINT>(aspect.cx) != desc.Width || static_cast<UINT>(aspect.cy) != desc.Height)) {
    const SIZE ratio = m_aspectRatio;
    if (ratio.cx > 0 && ratio.cy > 0) {
      // The height is kept and the width follows the aspect ratio: 720x576 at 16:9 becomes
      // 1024x576, which needs 1024 * 576 * 4 + 40 = 2359336 bytes.
      width = static_cast<UINT>(MulDiv(m_nativeVideoSize.cy, ratio.cx, ratio.cy));
      height = static_cast<UINT>(m_nativeVideoSize.cy);
      resize = width != desc.Width || height != desc.Height;
    }
  }
  const DWORD required = width * height * 4 + sizeof(BITMAPINFOHEADER);
  if (!lpDib) {
    *size = required;
    return S_OK;
  }
  if (*size < required) return E_OUTOFMEMORY;
  *size = required;

  CComPtr<IDirect3DSurface9> source = surface;
  if (desc.Format != D3DFMT_X8R8G8B8) return E_FAIL;  // other formats are converted through D3DX

  CComPtr<IDirect3DSurface9> resized;
  if (resize) {
    // The device's render target is changed for the scaling, so Paint must be kept out until it is
    // put back.
    CAutoLock renderLock(&m_RenderLock);
    hr = m_pD3DDev->CreateRenderTarget(width, height, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &resized,
                                       nullptr);
    if (FAILED(hr)) return hr;
    CComPtr<IDirect3DSurface9> previousTarget;
    m_pD3DDev->GetRenderTarget(0, &previousTarget);
    m_pD3DDev->SetRenderTarget(0, resized);
    IDirect3DTexture9* texture = m_pVideoTexture[m_nCurSurface];
    // Scaling draws from a texture, which only path 1 of AllocSurfaces keeps; the render target is
    // restored before leaving.
    if (!texture) {
      if (previousTarget) m_pD3DDev->SetRenderTarget(0, previousTarget);
      return E_FAIL;
    }
    MyD3DVertex quad[4] = {{0, 0, 0.5f, 2.0f, 0, 0},
                           {static_cast<float>(width), 0, 0.5f, 2.0f, 0, 0},
                           {0, static_cast<float>(height), 0.5f, 2.0f, 0, 0},
                           {static_cast<float>(width), static_cast<float>(height), 0.5f, 2.0f, 0, 0}};
    const CRect sourceRect(0, 0, static_cast<int>(desc.Width), static_cast<int>(desc.Height));
    const int resizer = ReadPresenterSettings().DX9Resizer;
    if (resizer <= 1) {
      hr = DrawTextureResized(texture, quad, resizer == 0 ? D3DTEXF_POINT : D3DTEXF_LINEAR, sourceRect);
    } else {
      const HRESULT ready = PrepareResizers(BicubicAForResizer(resizer));
      // Without the resize shaders the picture is still delivered, scaled by the device's linear
      // filter.
      if (FAILED(ready))
        hr = DrawTextureResized(texture, quad, D3DTEXF_LINEAR, sourceRect);
      else if (resizer == 2)
        hr = DrawTextureBilinearPS(texture, quad, sourceRect);
      else
        hr = DrawTextureBicubicPS(texture, quad, sourceRect);
      m_pD3DDev->SetPixelShader(nullptr);
    }
    if (previousTarget) m_pD3DDev->SetRenderTarget(0, previousTarget);
    if (FAILED(hr)) return hr;
    source = resized;
  }

  D3DLOCKED_RECT locked{};
  CComPtr<IDirect3DSurface9> readable;
  // Surfaces in video memory often cannot be locked. Then the picture is copied to one in system
  // memory, which must have the same size and format; width and height match the source whether or
  // not it was scaled.
  if (FAILED(source->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
    hr = m_pD3DDev->CreateOffscreenPlainSurface(width, height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &readable,
                                                nullptr);
    if (SUCCEEDED(hr)) hr = m_pD3DDev->GetRenderTargetData(source, readable);
    if (SUCCEEDED(hr)) hr = readable->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (FAILED(hr)) return hr;
    source = readable;
  }
  hr = CopyFrameToDIB(SurfaceDesc{width, height}, LockedSurface{locked.Pitch, static_cast<const BYTE*>(locked.pBits)},
                      lpDib);
  // By now source names the surface that was really locked, be it the original, the scaled one or
  // the copy.
  source->UnlockRect();
  return hr;
}

}  // namespace DSObjects
