// The EVR custom presenter, the player's usual video path: the system's
// Enhanced Video Renderer keeps its mixer and hands this presenter the
// presenting. The presenter gives the mixer Direct3D 9 surfaces (wrapped as
// samples that come back by themselves when let go), pulls mixed frames on
// its mixer thread, decides on its present thread when each is shown
// against the presentation clock, and draws it with the Direct3D 9
// presenter underneath, subtitles and the mixer bitmap included.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

// Before Direct3D's headers, which take its FOURCC macro as it is.
#include "graph/FGFilterVideoRenderer.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/control.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vmr9.h"
#include "platform/dxva2/dxva2api.h"
#include "platform/mf/evr.h"
#include "platform/mf/evr9.h"
#include "platform/mf/mfidl.h"
#include "video/d3d9/DX9AllocatorPresenter.h"
#include "video/evr/EVRScheduling.h"

// The presenter's own sample attributes: the pool generation a sample was
// made in, and the video surface it wraps.
DEFINE_GUID(SampleGroupIdAttribute, 0x309E32CC, 0x9B23, 0x4C6C, 0x86, 0x63, 0xCD, 0xD9, 0xAD, 0x49, 0x7F, 0x8A);
DEFINE_GUID(SampleSurfaceIndexAttribute, 0x30C8E9F6, 0x0415, 0x4B81, 0xA3, 0x15, 0x01, 0x0A, 0xC6, 0xA9, 0xDA, 0x19);

namespace DSObjects {

// Whether one of the filter's input pins is connected with HLG video: a
// whole VIDEOINFOHEADER2 whose control flags carry colour information with
// the HLG transfer function. A null filter is not.
bool IsHlgVideoInput(IBaseFilter* filter);

namespace evr {
// The timer resolution raised to its finest for a thread's life.
class TimerResolution {
 public:
  TimerResolution();
  ~TimerResolution();
  TimerResolution(const TimerResolution&) = delete;
  TimerResolution& operator=(const TimerResolution&) = delete;

 private:
  UINT m_period = 0;
};
// A presenting thread's MMCSS task "Playback" at high priority, found at run
// time; none is no error.
class PlaybackTask {
 public:
  PlaybackTask();
  ~PlaybackTask();
  PlaybackTask(const PlaybackTask&) = delete;
  PlaybackTask& operator=(const PlaybackTask&) = delete;

 private:
  HMODULE m_module = nullptr;
  HANDLE m_task = nullptr;
  BOOL (*m_revert)(HANDLE) = nullptr;
};
}  // namespace evr

enum EvrRenderState {
  EvrRenderState_Stopped = 0,
  EvrRenderState_Paused = 1,
  EvrRenderState_Started = 2,
  EvrRenderState_Shutdown = 3
};

class CEVRAllocatorPresenter;

// Stands in the graph for the EVR, which it aggregates; its GetState holds
// the graph in an intermediate pause while the presenter is starving, and
// the mixer bitmap goes to the presenter.
class COuterEVR : public CUnknown, public IBaseFilter, public IVMRMixerBitmap9 {
 public:
  COuterEVR(LPUNKNOWN outer, CEVRAllocatorPresenter* presenter);
  ~COuterEVR() override;

  HRESULT CreateInner();
  IUnknown* Inner() const { return m_pEVR; }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IPersist
  STDMETHODIMP GetClassID(CLSID* pClassID) override;
  // IMediaFilter
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;
  STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;
  // IBaseFilter
  STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
  STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
  STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;

  // IVMRMixerBitmap9: the presenter draws the bitmap.
  STDMETHODIMP SetAlphaBitmap(const VMR9AlphaBitmap* bitmap) override;
  STDMETHODIMP UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* bitmap) override;
  STDMETHODIMP GetAlphaBitmapParameters(VMR9AlphaBitmap* bitmap) override;

  // The presenter going first: it is no longer to be called.
  void ForgetPresenter() { m_pPresenter = nullptr; }

 private:
  friend class CEVRAllocatorPresenter;
  CComPtr<IUnknown> m_pEVR;
  IBaseFilter* m_pEVRBase = nullptr;  // the inner filter's, without a reference (aggregation)
  CEVRAllocatorPresenter* m_pPresenter;
};

class CEVRAllocatorPresenter : public CDX9AllocatorPresenter,
                               public IMFGetService,
                               public IMFTopologyServiceLookupClient,
                               public IMFVideoDeviceID,
                               public IMFVideoPresenter,
                               public IDirect3DDeviceManager9,
                               public IMFAsyncCallback,
                               public IQualProp,
                               public IMFRateSupport,
                               public IMFVideoDisplayControl,
                               public IMFVideoMixerBitmap,
                               public IVideoPresenterRendererMaker {
 public:
  CEVRAllocatorPresenter(HWND hWnd, bool bFullscreen, HRESULT& hr, CString& _Error, bool bIsPreview = false);
  ~CEVRAllocatorPresenter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // ISubPicAllocatorPresenter3 and the graph manager's renderer maker
  STDMETHODIMP CreateRenderer(IUnknown** ppRenderer) override;
  STDMETHODIMP_(bool) Paint(bool bAll) override;
  STDMETHODIMP_(bool) IsRendering() override { return m_nRenderState == EvrRenderState_Started; }
  STDMETHODIMP_(bool) ResetDevice() override;
  STDMETHODIMP_(bool) DisplayChange() override;

  // CDX9RenderingEngine / CDX9AllocatorPresenter hooks
  bool IsVideoHLG() override;
  bool IsFlushing() override { return m_bEvtFlush; }
  // Whether stopping the threads holds the present thread's samples back as
  // a flush does: the main player's presenters, and the sync renderer's in
  // both editions.
  virtual bool PresentThreadHeedsStopping() const;
  void OnVBlankFinished(bool bAll, LONGLONG PerformanceCounter) override;
  void OnResetDevice() override;
  bool HasFrameToShow() override;

  // IMFClockStateSink
  STDMETHODIMP OnClockStart(MFTIME hnsSystemTime, LONGLONG llClockStartOffset) override;
  STDMETHODIMP OnClockStop(MFTIME hnsSystemTime) override;
  STDMETHODIMP OnClockPause(MFTIME hnsSystemTime) override;
  STDMETHODIMP OnClockRestart(MFTIME hnsSystemTime) override;
  STDMETHODIMP OnClockSetRate(MFTIME hnsSystemTime, float flRate) override;

  // IMFVideoPresenter
  STDMETHODIMP ProcessMessage(MFVP_MESSAGE_TYPE eMessage, ULONG_PTR ulParam) override;
  STDMETHODIMP GetCurrentMediaType(IMFVideoMediaType** ppMediaType) override;

  // IMFTopologyServiceLookupClient
  STDMETHODIMP InitServicePointers(IMFTopologyServiceLookup* pLookup) override;
  STDMETHODIMP ReleaseServicePointers() override;

  // IMFVideoDeviceID
  STDMETHODIMP GetDeviceID(IID* pDeviceID) override;

  // IMFGetService
  STDMETHODIMP GetService(REFGUID guidService, REFIID riid, LPVOID* ppvObject) override;

  // IMFAsyncCallback: the tracked samples use their own callback object.
  STDMETHODIMP GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(IMFAsyncResult*) override { return E_NOTIMPL; }

  // IQualProp
  STDMETHODIMP get_FramesDroppedInRenderer(int* pcFrames) override;
  STDMETHODIMP get_FramesDrawn(int* pcFramesDrawn) override;
  STDMETHODIMP get_AvgFrameRate(int* piAvgFrameRate) override;
  STDMETHODIMP get_Jitter(int* iJitter) override;
  STDMETHODIMP get_AvgSyncOffset(int* piAvg) override;
  STDMETHODIMP get_DevSyncOffset(int* piDev) override;

  // IMFRateSupport
  STDMETHODIMP GetSlowestRate(MFRATE_DIRECTION eDirection, BOOL fThin, float* pflRate) override;
  STDMETHODIMP GetFastestRate(MFRATE_DIRECTION eDirection, BOOL fThin, float* pflRate) override;
  STDMETHODIMP IsRateSupported(BOOL fThin, float flRate, float* pflNearestSupportedRate) override;
  float GetMaxPlaybackRate(bool thin);

  // IMFVideoDisplayControl
  STDMETHODIMP GetNativeVideoSize(SIZE* pszVideo, SIZE* pszARVideo) override;
  STDMETHODIMP GetIdealVideoSize(SIZE* pszMin, SIZE* pszMax) override;
  STDMETHODIMP SetVideoPosition(const MFVideoNormalizedRect*, const LPRECT) override { return S_OK; }
  STDMETHODIMP GetVideoPosition(MFVideoNormalizedRect* pnrcSource, LPRECT prcDest) override;
  STDMETHODIMP SetAspectRatioMode(DWORD dwAspectRatioMode) override;
  STDMETHODIMP GetAspectRatioMode(DWORD* pdwAspectRatioMode) override;
  STDMETHODIMP SetVideoWindow(HWND hwndVideo) override;
  STDMETHODIMP GetVideoWindow(HWND* phwndVideo) override;
  STDMETHODIMP RepaintVideo() override;
  STDMETHODIMP GetCurrentImage(BITMAPINFOHEADER* pBih, BYTE** pDib, DWORD* pcbDib, LONGLONG* pTimeStamp) override;
  STDMETHODIMP SetBorderColor(COLORREF Clr) override;
  STDMETHODIMP GetBorderColor(COLORREF* pClr) override;
  STDMETHODIMP SetRenderingPrefs(DWORD dwRenderFlags) override;
  STDMETHODIMP GetRenderingPrefs(DWORD* pdwRenderFlags) override;
  STDMETHODIMP SetFullscreen(BOOL fFullscreen) override;
  STDMETHODIMP GetFullscreen(BOOL* pfFullscreen) override;

  // IMFVideoMixerBitmap
  STDMETHODIMP SetAlphaBitmap(const MFVideoAlphaBitmap* pBmpParms) override;
  STDMETHODIMP ClearAlphaBitmap() override;
  STDMETHODIMP UpdateAlphaBitmapParameters(const MFVideoAlphaBitmapParams* pBmpParms) override;
  STDMETHODIMP GetAlphaBitmapParameters(MFVideoAlphaBitmapParams* pBmpParms) override;

  // IDirect3DDeviceManager9: the presenter's device manager's.
  STDMETHODIMP ResetDevice(IDirect3DDevice9* pDevice, UINT resetToken) override;
  STDMETHODIMP OpenDeviceHandle(HANDLE* phDevice) override;
  STDMETHODIMP CloseDeviceHandle(HANDLE hDevice) override;
  STDMETHODIMP TestDevice(HANDLE hDevice) override;
  STDMETHODIMP LockDevice(HANDLE hDevice, IDirect3DDevice9** ppDevice, BOOL fBlock) override;
  STDMETHODIMP UnlockDevice(HANDLE hDevice, BOOL fSaveState) override;
  STDMETHODIMP GetVideoService(HANDLE hDevice, REFIID riid, void** ppService) override;

  // The mixer's output type.
  HRESULT NegotiateMixerOutputType();
  HRESULT GetMixerTypeMerit(IMFMediaType* pType, int* pMerit);
  HRESULT BuildMixerOutputType(IMFMediaType* pMixerProposedType, IMFMediaType* pMixerInputType, IMFMediaType** pType);
  HRESULT SetMixerOutputType(IMFMediaType* pType);
  HRESULT AllocateSurfacesForType(IMFMediaType* pType);

  // The sample pool and the queue of mixed frames.
  void DiscardAllSamples();
  HRESULT OnSampleReleased(IMFAsyncResult* pResult);
  bool PullMixerOutput();
  void AddToScheduledList(IMFSample* pSample, bool bSorted);
  void FlushScheduledSamples();
  LONGLONG GetModeratedClockTime(LONGLONG counterTime);
  // The clock a decision uses: the value frozen at starvation while
  // starving, else the moderated clock (then frozen as the last value).
  LONGLONG ClockNow(LONGLONG counterTime);

  // The outer filter's GetState: true while the presenter holds the graph
  // in an intermediate pause (starving).
  bool HoldsGraphWhileStarving();

  // What tests and the statistics read.
  EvrRenderState RenderState() const { return m_nRenderState; }
  int FramesDropped() const { return m_pcFrames; }
  int FramesDrawn() const { return m_pcFramesDrawn; }
  // The mixer's type said HLG, so the picture is converted for the display.
  bool HlgInput() const { return m_bHlgInput; }
  int FreeSampleCount();
  int ScheduledSampleCount();
  int SurfaceCount() const { return m_nNbDXSurface; }
  int CurrentSurfaceIndex() const { return m_nCurSurface; }
  const evr::FrameRateDetector& FrameRate() const { return m_frameRate; }
  int LockMode() const { return m_vsyncLock.Mode(); }

 protected:
  bool OffersMediaFoundationPresenter() const override { return true; }

 protected:
  // The sync renderer's presenter shares the pool, the mixer thread and the
  // interfaces and replaces the present thread's timing.
  friend class COuterEVR;

  void StartPresenterThreads();
  void StopPresenterThreads();
  // Waits for a thread that was asked to end; a thread that does not end in
  // time is kept (never killed) and waited for again when the presenter goes.
  void EndThread(HANDLE& thread, const char* name);

  static DWORD WINAPI PresentThreadStatic(LPVOID);
  static DWORD WINAPI MixerThreadStatic(LPVOID);
  static DWORD WINAPI VSyncThreadStatic(LPVOID);
  virtual void PresentThread();
  void MixerThread();
  void VSyncThread();
  // One time-out pass of the present thread; `next` is its next sleep.
  void PresentPass(int& next, bool& forcePaint);
  void PaintSample(IMFSample* sample, bool ordered);
  void CheckEndOfStream();
  void LearnFrameTime();
  void Notify(long code, LONG_PTR param1, LONG_PTR param2);
  // The EVR inside the outer object (null before CreateRenderer or after
  // the graph let it go), and its input pin.
  CComPtr<IBaseFilter> RendererFilter();
  CComPtr<IPin> RendererInputPin();
  bool GetSampleFromList(std::deque<CComPtr<IMFSample>>& list, CComPtr<IMFSample>& sample, int* left);
  void MoveToFreeList(IMFSample* sample, bool tail);
  // Every video surface wrapped as a sample of the current group on the
  // free list; the answer of the last surface's attempt.
  HRESULT WrapSurfacesAsSamples();
  void MarkResetPending();

  class TrackedSampleCallback;

  // A leaf lock (nothing is taken while it is held) for the service
  // pointers and the outer object, read from threads that hold other locks.
  std::mutex m_servicesLock;
  COuterEVR* m_pOuterEVR = nullptr;  // no reference: the graph owns it
  CComPtr<IMFClock> m_pClock;
  CComPtr<IDirect3DDeviceManager9> m_pD3DManager;
  CComPtr<IMFTransform> m_pMixer;
  CComPtr<IMediaEventSink> m_pSink;
  CComPtr<IMFMediaType> m_pMediaType;

  DWORD m_dwVideoAspectRatioMode = MFVideoARMode_PreservePicture;
  DWORD m_dwVideoRenderPrefs = 0;
  COLORREF m_BorderColor = 0;

  HANDLE m_hEvtQuit = nullptr;
  std::atomic<bool> m_bEvtQuit{false};
  HANDLE m_hEvtFlush = nullptr;
  std::atomic<bool> m_bEvtFlush{false};
  bool m_fUseInternalTimer = false;
  bool m_bHookedNewSegment = false;
  std::atomic<int> m_LastSetOutputRange{-1};
  std::atomic<bool> m_bPendingRenegotiate{false};
  std::atomic<bool> m_bPendingMediaFinished{false};
  // Streaming began: the first frame is shown even while paused.
  std::atomic<bool> m_bPaintFirstFrame{false};

  HANDLE m_hThread = nullptr;
  HANDLE m_hGetMixerThread = nullptr;
  HANDLE m_hVSyncThread = nullptr;
  std::vector<HANDLE> m_lateThreads;  // asked to end, not ended in time
  std::atomic<EvrRenderState> m_nRenderState{EvrRenderState_Shutdown};

  CCritSec m_SampleQueueLock;
  CCritSec m_ImageProcessingLock;
  CCritSec m_MediaTypeLock;
  CCritSec m_ThreadsLock;

  UINT32 m_nCurrentGroupId = 0;
  std::deque<CComPtr<IMFSample>> m_FreeSamples;
  std::deque<CComPtr<IMFSample>> m_ScheduledSamples;
  unsigned m_nFlushes = 0;  // schedules emptied, under the sample-queue lock
  CComPtr<IMFSample> m_pCurrentlyDisplayedSample;
  bool m_bLastSampleOffsetValid = false;
  LONGLONG m_LastSampleOffset = 0;
  LONGLONG m_LastScheduledSampleTime = -1;

  UINT m_nResetToken = 0;
  std::atomic<int> m_nStepCount{0};
  evr::StarvationEpisode m_starvation;  // under the sample-queue lock
  LONGLONG m_StarvationClock = 0;

  std::atomic<int> m_pcFrames{0};
  std::atomic<int> m_pcFramesDrawn{0};

  CComPtr<IMFAsyncCallback> m_pTrackedSampleCallback;

  // Timing state (present and mixer threads).
  evr::FrameRateDetector m_frameRate;    // under the sample-queue lock
  evr::ModeratedClock m_moderatedClock;  // present thread (and the thread that paints)
  std::atomic<bool> m_bResetModeratedClock{true};
  std::mutex m_moderatedClockLock;
  evr::VSyncLock m_vsyncLock;
  CCritSec m_RefreshLock;
  // Held by the v-sync thread for each measurement it makes with the device,
  // so that a reset that keeps the threads running replaces the device
  // between two measurements rather than under one.
  CCritSec m_VSyncDeviceLock;
  double m_DetectedRefreshTime = 0;
  double m_DetectedRefreshTimePrim = 0;
  double m_DetectedScanlineTime = 0;
  double m_DetectedScanlineTimePrim = 0;
  double m_DetectedScanlinesPerFrameD = 0;
  int m_DetectedRefreshRateCount = 0;
  double m_ldDetectedRefreshRateList[100] = {};
  double m_ldDetectedScanlineRateList[100] = {};
  LONGLONG m_LastSampleTime = 0;
  bool m_bForcePaint = false;

  // The mixer bitmap of the Media Foundation interface.
  bool m_bAlphaBitmapEnabled = false;
  MFVideoAlphaBitmapParams m_AlphaBitmapParams{};
  LONGLONG m_lastVSyncScanLineTime = 0;
};

}  // namespace DSObjects
