// The Direct3D 9 presenter under the VMR-9 and EVR presenters: the 9Ex
// device and its video surfaces, Paint (video through the rendering engine,
// then subtitles and the mixer bitmap), present, frame timing, the copy of
// the current frame as a DIB, and the decision to reset the device.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/d3dx/d3dx9.h"
#include "platform/dshow/baseclasses/wxutil.h"
#include "video/d3d9/DX9RenderingEngine.h"
#include "video/d3d9/PresenterSettings.h"

namespace DSObjects {

DECLARE_INTERFACE_IID_(ID3DFullscreenControl, IUnknown, "8EA1E899-B77D-4777-9F0E-66421BEA50F8") {
  STDMETHOD(SetD3DFullscreen)(THIS_ bool fEnabled) PURE;
  STDMETHOD(GetD3DFullscreen)(THIS_ bool* pfEnabled) PURE;

 protected:
  ~ID3DFullscreenControl() = default;
};

// The source and destination rectangles cut to the surface, the source
// edges moved by the same fraction as the destination's; false only when the
// surface cannot be described.
bool ClipRectsToSurface(IDirect3DSurface9* surface, CRect& source, CRect& destination);
// Rows of 32-bit pixels copied last row first into a packed buffer; false
// when the source pitch is shorter than a row.
bool FlipRowsToBuffer(int width, int height, BYTE* destination, const BYTE* source, int sourcePitch);

// Told of every switch of desktop composition a presenter makes (tests and
// diagnostics; the system's own switch may do nothing visible).
using CompositionObserver = void (*)(bool enabled);
void SetCompositionObserver(CompositionObserver observer);

// The mixer bitmap as the outer renderers hand it over (VMR9AlphaBitmap's
// fields).
struct AlphaBitmapRecord {
  DWORD dwFlags = 0;
  HDC hdc = nullptr;
  void* pDDS = nullptr;
  RECT rSrc{};
  float rDest[4] = {0, 0, 0, 0};
  float fAlpha = 0;
  COLORREF clrSrcKey = 0;
  DWORD dwFilterMode = 0;
};
constexpr DWORD kAlphaBitmapRebuild = 0x80000000;
#ifndef VMRBITMAP_DISABLE
#define VMRBITMAP_DISABLE 0x00000001
#endif

// The statistics shown over the picture: 0 off, 1 full, 2 short text with
// the timing graph, 3 short text alone (any other value: nothing). The main
// window sets it; every presenter reads it as it paints.
void SetStatisticsLevel(int level);
int GetStatisticsLevel();
// Where the statistics go in a window: the font's height and weight, the
// line step (also the first line's left and top) and the graph's box.
struct StatisticsLayout {
  int fontHeight = 0;
  UINT fontWeight = 0;
  int lineStep = 0;
  CRect graph;
  double scale = 0;  // window width / 1920
};
StatisticsLayout ComputeStatisticsLayout(const CRect& window);

// The hidden window Direct3D full screen takes its focus from, on a thread
// of its own.
class CFocusThread {
 public:
  CFocusThread();
  ~CFocusThread();
  CFocusThread(const CFocusThread&) = delete;
  CFocusThread& operator=(const CFocusThread&) = delete;
  // Waits up to `timeoutMs` for the window; null when it did not come.
  HWND GetFocusWindow(DWORD timeoutMs);
  // Asks the thread to end and waits up to `timeoutMs`; false when it did
  // not end (it is then left to end by itself).
  bool Stop(DWORD timeoutMs);

 private:
  void Run();
  std::atomic<HWND> m_hWnd{nullptr};
  std::atomic<DWORD> m_threadId{0};
  HANDLE m_hEvtInit = nullptr;
  HANDLE m_hEvtEnded = nullptr;
  std::thread m_thread;
};

class CDX9AllocatorPresenter : public CDX9RenderingEngine, public ID3DFullscreenControl {
 public:
  CDX9AllocatorPresenter(HWND hWnd, bool bFullscreen, HRESULT& hr, bool bIsEVR, CString& _Error,
                         bool bIsPreview = false);
  ~CDX9AllocatorPresenter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // ISubPicAllocatorPresenter3
  STDMETHODIMP CreateRenderer(IUnknown** ppRenderer) override { return E_NOTIMPL; }
  STDMETHODIMP_(bool) Paint(bool bAll) override;
  // Positions come from the window's thread while frames paint on the
  // renderer's: both under the presenter's locks.
  STDMETHODIMP_(void) SetPosition(RECT w, RECT v) override;
  STDMETHODIMP GetDIB(BYTE* lpDib, DWORD* size) override;
  STDMETHODIMP SetPixelShader(LPCSTR pSrcData, LPCSTR pTarget) override;
  STDMETHODIMP SetPixelShader2(LPCSTR pSrcData, LPCSTR pTarget, bool bScreenSpace) override;
  STDMETHODIMP_(bool) IsRendering() override { return m_bIsRendering; }
  STDMETHODIMP_(bool) ResetDevice() override;
  STDMETHODIMP_(bool) DisplayChange() override;

  // ID3DFullscreenControl
  STDMETHODIMP SetD3DFullscreen(bool fEnabled) override;
  STDMETHODIMP GetD3DFullscreen(bool* pfEnabled) override;

  virtual HRESULT CreateDevice(CString& _Error);
  virtual HRESULT AllocSurfaces();
  virtual void DeleteSurfaces();
  virtual void OnVBlankFinished(bool bAll, LONGLONG PerformanceCounter) {}
  virtual void OnResetDevice() {}
  virtual bool HasFrameToShow() { return true; }

  // For the outer renderer objects' mixer-bitmap answers: the record is
  // written under the lock, then UpdateAlphaBitmap.
  CCritSec m_VMR9AlphaBitmapLock;
  AlphaBitmapRecord m_VMR9AlphaBitmap;
  // E_INVALIDARG when the record's DC holds no 32-bit DIB section.
  HRESULT UpdateAlphaBitmap();

  // The statistics' text lines at a level (1 full, 2 and 3 short); none at
  // any other.
  virtual std::vector<CString> StatisticsLines(int level);

  UINT GetAdapter(IDirect3D9* pD3D);
  DWORD GetVertexProcessing();
  void CalculateJitter(LONGLONG PerformanceCounter);
  bool GetVBlank(int& _ScanLine, int& _bInVBlank, bool _bMeasureTime);
  bool WaitForVBlankRange(int& _RasterStart, int _RasterEnd, bool _bWaitIfInside, bool _bNeedAccurate,
                          bool _bMeasure);
  int GetVBlankPos();
  void SendResetRequest();

  // Now on the performance counter, in 100 ns.
  static LONGLONG PerfCounter100ns();

 protected:
  void EnableComposition(bool enable);
  void RestoreComposition();
  // Inside Paint, after the video, subtitles and bitmap.
  void DrawStats();

  CComPtr<ID3DXFont> m_pFont;
  CComPtr<ID3DXSprite> m_pSprite;
  CComPtr<ID3DXLine> m_pLine;
  // The presenter keeps a sync-offset history (the EVR presenter's).
  bool m_bSyncStatsAvailable = false;

  bool m_bAlternativeVSync = false;
  bool m_bCompositionEnabled = false;
  bool m_bIsEVR = false;
  std::atomic<int> m_OrderedPaint{0};
  int m_VSyncMode = 0;
  bool m_bDesktopCompositionDisabled = false;
  bool m_bIsFullscreen = false;
  bool m_FullscreenChanged = false;
  DWORD m_MainThreadId = 0;
  bool m_bIsPreview = false;
  bool m_bIsRendering = false;
  PresenterSettings m_LastRendererSettings;
  HMODULE m_hDWMAPI = nullptr;
  HRESULT(WINAPI* m_pDwmIsCompositionEnabled)(BOOL*) = nullptr;
  HRESULT(WINAPI* m_pDwmEnableComposition)(UINT) = nullptr;
  CCritSec m_RenderLock;
  CString m_D3DDevExError;
  CComPtr<IDirect3DTexture9> m_pOSDTexture;
  CComPtr<IDirect3DSurface9> m_pOSDSurface;
  LONGLONG m_LastAdapterCheck = 0;
  std::vector<BYTE> m_VMR9AlphaBitmapData;
  CRect m_VMR9AlphaBitmapRect;
  int m_VMR9AlphaBitmapWidthBytes = 0;
  HMODULE m_hD3DX9 = nullptr;
  void* m_pD3DXLoadSurfaceFromMemory = nullptr;
  void* m_pD3DXLoadSurfaceFromSurface = nullptr;
  void* m_pD3DXCreateLine = nullptr;
  void* m_pD3DXCreateFontW = nullptr;
  void* m_pD3DXCreateSprite = nullptr;

  int m_nVMR9Surfaces = 0;
  int m_iVMR9Surface = 0;
  int m_nUsedBuffer = 0;

  double m_fAvrFps = 0;
  double m_fJitterStdDev = 0;
  double m_fJitterMean = 0;
  double m_fSyncOffsetStdDev = 0;
  double m_fSyncOffsetAvr = 0;
  double m_DetectedRefreshRate = 0;
  int m_DetectedScanlinesPerFrame = 0;
  static constexpr int NB_JITTER = 126;
  LONGLONG m_pllJitter[NB_JITTER] = {};
  LONGLONG m_pllSyncOffset[NB_JITTER] = {};
  LONGLONG m_llLastPerf = 0;
  LONGLONG m_MaxJitter = INT64_MIN;
  LONGLONG m_MinJitter = INT64_MAX;
  LONGLONG m_MaxSyncOffset = 0;
  LONGLONG m_MinSyncOffset = 0;
  int m_nNextJitter = 0;
  int m_nNextSyncOffset = 0;
  // How many slots of each ring have been written (the figures are taken
  // over those alone).
  int m_nJitterWritten = 0;
  int m_nSyncOffsetWritten = 0;
  LONGLONG m_rtTimePerFrame = 0;
  double m_DetectedFrameRate = 0;
  double m_DetectedFrameTime = 0;
  double m_DetectedFrameTimeStdDev = 0;
  bool m_DetectedLock = false;
  int m_bInterlaced = 0;

  int m_VBlankEndWait = 0;
  int m_VBlankStartWait = 0;
  LONGLONG m_VBlankWaitTime = 0;
  LONGLONG m_VBlankLockTime = 0;
  int m_VBlankMin = 300000;
  int m_VBlankMinCalc = 300000;
  int m_VBlankMax = 0;
  int m_VBlankEndPresent = -100000;
  LONGLONG m_VBlankStartMeasureTime = 0;
  int m_VBlankStartMeasure = 0;
  LONGLONG m_PresentWaitTime = 0;
  LONGLONG m_PresentWaitTimeMin = 3000000000;
  LONGLONG m_PresentWaitTimeMax = 0;
  LONGLONG m_PaintTime = 0;
  LONGLONG m_PaintTimeMin = 3000000000;
  LONGLONG m_PaintTimeMax = 0;
  LONGLONG m_WaitForGPUTime = 0;
  LONGLONG m_RasterStatusWaitTime = 0;
  LONGLONG m_RasterStatusWaitTimeMin = 3000000000;
  LONGLONG m_RasterStatusWaitTimeMax = 0;
  LONGLONG m_RasterStatusWaitTimeMaxCalc = 0;
  double m_ClockDiffCalc = 0;
  double m_ClockDiffPrim = 0;
  double m_ClockDiff = 0;
  double m_TimeChangeHistory[100] = {};
  double m_ClockChangeHistory[100] = {};
  int m_ClockTimeChangeHistoryPos = 0;
  double m_ModeratedTimeSpeed = 1.0;
  double m_ModeratedTimeSpeedPrim = 0;
  double m_ModeratedTimeSpeedDiff = 0;
  bool m_bCorrectedFrameTime = false;
  double m_LastFrameDuration = 0;

  CString m_strStatsMsg[10];
  CString m_D3D9Device;
  CString m_Decoder;

  std::unique_ptr<CFocusThread> m_FocusThread;
  HWND m_hFocusWindow = nullptr;
  HWND m_hDeviceWindow = nullptr;  // the window the device was last created with

  std::atomic<bool> m_bPendingResetDevice{false};
  std::atomic<bool> m_bResetRequestPosted{false};
  bool m_bNeedCheckSample = true;
  UINT m_refreshRateFromMode = 0;
};

}  // namespace DSObjects
