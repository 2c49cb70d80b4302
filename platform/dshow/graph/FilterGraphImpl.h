// CFilterGraph: the object behind CLSID_FilterGraph and
// CLSID_FilterGraphNoThread (see FilterGraph.h for how it is created).
//
// Locks, in the order they may be taken:
//   1. m_graphLock (recursive): held for the whole of every call that changes
//      the graph (filters, connections, state, clock, positions). Filters'
//      own locks are taken inside it by the calls it makes into them.
//   2. a filter's own locks (inside the filter).
//   3. m_events.m_lock: the event queue, a leaf. Streaming threads only ever
//      reach the graph through IMediaEventSink::Notify, which takes this lock
//      alone, so a streaming thread never waits for the graph lock and the
//      graph can stop filters whose threads are raising events.
// EnumFilters, Abort, ShouldOperationContinue, GetState and the event calls
// take no graph lock; GetState copies the filter list under the lock and
// waits for the filters without it, so that a renderer cueing data never
// blocks another caller.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/combase.h"
#include "platform/dshow/baseclasses/wxutil.h"
#include "platform/dshow/control.h"
#include "platform/dshow/graph/RendererForwarders.h"
#include "platform/dshow/strmif.h"

// Hands a notification to the hook of SetGraphNotifyHook, if any.
void PostGraphNotification(OAHWND hwnd, LONG msg, LONG_PTR instance);

// The event queue of IMediaEventEx with its default handling.
class CGraphEventQueue {
 public:
  CGraphEventQueue();
  ~CGraphEventQueue();

  struct Event {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
  };

  // Queues for the application (honouring the no-notify flag) and signals.
  void Deliver(LONG code, LONG_PTR p1, LONG_PTR p2);
  HRESULT Get(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG msTimeout);
  HRESULT WaitForCompletion(LONG msTimeout, LONG* code, bool running);
  void ResetCompletion();
  HANDLE Handle() const { return m_handle; }

  bool IsDefaultHandled(LONG code);
  HRESULT CancelDefault(LONG code);
  HRESULT RestoreDefault(LONG code);

  void SetNotifyWindow(OAHWND hwnd, LONG msg, LONG_PTR instance);
  HRESULT SetNotifyFlags(LONG flags);
  LONG NotifyFlags();

  std::mutex m_lock;

 private:
  std::condition_variable m_changed;
  std::deque<Event> m_queue;
  std::set<LONG> m_cancelled;
  HANDLE m_handle = nullptr;  // manual reset, set while the queue holds events
  OAHWND m_hwnd = 0;
  LONG m_msg = 0;
  LONG_PTR m_instance = 0;
  LONG m_flags = 0;
  LONG m_completion = 0;  // the code that ended the run, 0 while none has
};

class CFilterGraph : public CUnknown,
                     public IFilterGraph2,
                     public IMediaControl,
                     public IMediaEventEx,
                     public IMediaEventSink,
                     public IMediaSeeking,
                     public IMediaPosition,
                     public IMediaFilter,
                     public IGraphConfig,
                     public IAMGraphStreams,
                     public IVideoFrameStep,
                     public CRendererForwarders {
 public:
  CFilterGraph(LPUNKNOWN outer, REFCLSID clsid);
  ~CFilterGraph() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IFilterGraph
  STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
  STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
  STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;
  STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
  STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP Reconnect(IPin* ppin) override;
  STDMETHODIMP Disconnect(IPin* ppin) override;
  STDMETHODIMP SetDefaultSyncSource() override;
  // IGraphBuilder
  STDMETHODIMP Connect(IPin* ppinOut, IPin* ppinIn) override;
  STDMETHODIMP Render(IPin* ppinOut) override;
  STDMETHODIMP RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
  STDMETHODIMP AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) override;
  STDMETHODIMP SetLogFile(DWORD_PTR hFile) override;
  STDMETHODIMP Abort() override;
  STDMETHODIMP ShouldOperationContinue() override;
  // IFilterGraph2
  STDMETHODIMP AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx, LPCWSTR lpcwstrFilterName,
                                         IBaseFilter** ppFilter) override;
  STDMETHODIMP ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) override;

  // IDispatch (all the automation interfaces share these)
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override;
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;

  // IMediaControl (Stop and Pause are shared with IMediaFilter)
  STDMETHODIMP Run() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP GetState(LONG msTimeout, OAFilterState* pfs) override;
  STDMETHODIMP RenderFile(BSTR strFilename) override;
  STDMETHODIMP AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) override;
  STDMETHODIMP get_FilterCollection(IDispatch** ppUnk) override;
  STDMETHODIMP get_RegFilterCollection(IDispatch** ppUnk) override;
  STDMETHODIMP StopWhenReady() override;

  // IMediaFilter
  STDMETHODIMP GetClassID(CLSID* pClassID) override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;
  STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;

  // IMediaEvent(Ex)
  STDMETHODIMP GetEventHandle(OAEVENT* hEvent) override;
  STDMETHODIMP GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) override;
  STDMETHODIMP WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
  STDMETHODIMP CancelDefaultHandling(LONG lEvCode) override;
  STDMETHODIMP RestoreDefaultHandling(LONG lEvCode) override;
  STDMETHODIMP FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;
  STDMETHODIMP SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override;
  STDMETHODIMP SetNotifyFlags(LONG lNoNotifyFlags) override;
  STDMETHODIMP GetNotifyFlags(LONG* lplNoNotifyFlags) override;
  // IMediaEventSink
  STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

  // IVideoFrameStep (GraphFrameStep.cpp)
  STDMETHODIMP Step(DWORD dwFrames, IUnknown* pStepObject) override;
  STDMETHODIMP CanStep(long bMultiple, IUnknown* pStepObject) override;
  STDMETHODIMP CancelStep() override;

  // IMediaSeeking
  STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
  STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
  STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                 const GUID* pSourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  STDMETHODIMP SetRate(double dRate) override;
  STDMETHODIMP GetRate(double* pdRate) override;
  STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

  // IMediaPosition (seconds over IMediaSeeking)
  STDMETHODIMP get_Duration(REFTIME* plength) override;
  STDMETHODIMP put_CurrentPosition(REFTIME llTime) override;
  STDMETHODIMP get_CurrentPosition(REFTIME* pllTime) override;
  STDMETHODIMP get_StopTime(REFTIME* pllTime) override;
  STDMETHODIMP put_StopTime(REFTIME llTime) override;
  STDMETHODIMP get_PrerollTime(REFTIME* pllTime) override;
  STDMETHODIMP put_PrerollTime(REFTIME llTime) override;
  STDMETHODIMP put_Rate(double dRate) override;
  STDMETHODIMP get_Rate(double* pdRate) override;
  STDMETHODIMP CanSeekForward(LONG* pCanSeekForward) override;
  STDMETHODIMP CanSeekBackward(LONG* pCanSeekBackward) override;

  // IAMGraphStreams: only the upstream search is provided.
  STDMETHODIMP FindUpstreamInterface(IPin* pPin, REFIID riid, void** ppvInterface, DWORD dwFlags) override;
  STDMETHODIMP SyncUsingStreamOffset(BOOL bUseStreamOffset) override;
  STDMETHODIMP SetMaxGraphLatency(REFERENCE_TIME rtMaxGraphLatency) override;

  // IGraphConfig
  STDMETHODIMP Reconnect(IPin* pOutputPin, IPin* pInputPin, const AM_MEDIA_TYPE* pmtFirstConnection,
                         IBaseFilter* pUsingFilter, HANDLE hAbortEvent, DWORD dwFlags) override;
  STDMETHODIMP Reconfigure(IGraphConfigCallback* pCallback, PVOID pvContext, DWORD dwFlags,
                           HANDLE hAbortEvent) override;
  STDMETHODIMP AddFilterToCache(IBaseFilter* pFilter) override;
  STDMETHODIMP EnumCacheFilter(IEnumFilters** pEnum) override;
  STDMETHODIMP RemoveFilterFromCache(IBaseFilter* pFilter) override;
  STDMETHODIMP GetStartTime(REFERENCE_TIME* prtStart) override;
  STDMETHODIMP PushThroughData(IPin* pOutputPin, IPinConnection* pConnection, HANDLE hEventAbort) override;
  STDMETHODIMP SetFilterFlags(IBaseFilter* pFilter, DWORD dwFlags) override;
  STDMETHODIMP GetFilterFlags(IBaseFilter* pFilter, DWORD* pdwFlags) override;
  STDMETHODIMP RemoveFilterEx(IBaseFilter* pFilter, DWORD Flags) override;

 protected:
  HRESULT FindRendererInterface(REFIID riid, void** ppv) override;

 private:
  struct Entry {
    CComPtr<IBaseFilter> filter;
    std::wstring name;
    DWORD flags = 0;
  };
  using FilterList = std::vector<CComPtr<IBaseFilter>>;

  IFilterGraph* Self() { return static_cast<IFilterGraph2*>(this); }
  // Filter list helpers; the graph lock is held.
  Entry* FindEntry(IBaseFilter* filter);
  bool InGraph(IPin* pin);
  std::wstring UniqueName(LPCWSTR requested, bool* changed);
  void Changed() { ++m_version; }
  HRESULT RemoveFilterInternal(IBaseFilter* filter, bool disconnect);
  void Log(const char* format, ...);

  // Connection (GraphBuilder.cpp); the graph lock is held.
  HRESULT ConnectInternal(IPin* out, IPin* in, const AM_MEDIA_TYPE* firstType, int depth, bool cachedOnly);
  HRESULT ConnectThrough(IBaseFilter* filter, IPin* out, IPin* in, const AM_MEDIA_TYPE* firstType, int depth,
                         bool cachedOnly);
  HRESULT RenderOutputs(IBaseFilter* filter, int depth, bool* anyOutput);
  HRESULT ReconnectPin(IPin* pin, const AM_MEDIA_TYPE* pmt);
  bool IsUpstreamOf(IBaseFilter* candidate, IBaseFilter* of);
  bool Aborted() const { return m_aborted.load(); }

  // State (GraphControl.cpp).
  FilterList RenderersFirst();
  static bool IsRenderer(IBaseFilter* filter);
  static bool EndsAStream(IBaseFilter* filter);
  static bool HasConnectedInput(IBaseFilter* filter);
  HRESULT ChangeState(FILTER_STATE target);
  HRESULT PauseInternal();
  HRESULT RunInternal(REFERENCE_TIME start);
  REFERENCE_TIME StreamTimeNow();
  void ResetCompletion();
  HRESULT SetSyncSourceInternal(IReferenceClock* clock);
  void EnsureDefaultClock();

  // Frame stepping (GraphFrameStep.cpp): the renderer that steps, chosen
  // under the graph lock.
  CComPtr<IKsPropertySet> FindStepper(IUnknown* object, DWORD property);
  // EC_STEP_COMPLETE from the stepping renderer: the graph pauses (on a
  // thread of its own, since the event comes from the renderer's) and then
  // hands the event on. False when no step was under way.
  bool StepCompleted(LONG_PTR cancelled);
  void JoinStepPause();

  // Seeking (GraphSeeking.cpp).
  std::vector<CComPtr<IMediaSeeking>> Seekers();
  LONGLONG CurrentPosition();
  HRESULT MaxOver(HRESULT (STDMETHODCALLTYPE IMediaSeeking::*get)(LONGLONG*), LONGLONG* value);

  std::vector<Entry> m_filters;  // most recently added first
  std::vector<CComPtr<IBaseFilter>> m_cache;
  CCritSec m_graphLock;
  std::atomic<LONG> m_version{0};
  std::atomic<bool> m_aborted{false};
  CLSID m_clsid;
  HANDLE m_logFile = nullptr;

  // State and clock.
  FILTER_STATE m_state = State_Stopped;
  CComPtr<IReferenceClock> m_clock;
  bool m_clockChosenByApp = false;
  bool m_defaultClockStale = true;
  REFERENCE_TIME m_tStart = 0;         // base time of the current run
  REFERENCE_TIME m_streamAtPause = 0;  // stream time when the graph last paused
  REFERENCE_TIME m_positionBase = 0;   // media position where stream time 0 lies
  bool m_resumeFromStop = false;       // the next pause seeks to m_positionBase
  double m_rate = 1.0;
  GUID m_timeFormat;

  // EC_COMPLETE default handling: renderers still to complete in this run.
  std::set<IBaseFilter*> m_pendingRenderers;
  size_t m_countedRenderers = 0;
  std::mutex m_completionLock;  // a leaf, like the event queue's

  CGraphEventQueue m_events;

  // Frame stepping.
  std::mutex m_stepLock;  // a leaf
  bool m_stepping = false;
  CComPtr<IKsPropertySet> m_stepper;
  std::thread m_stepPause;
};
