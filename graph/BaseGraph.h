// The base of objects that only imitate a filter graph, for media that
// DirectShow does not play (Flash movies): it answers every graph interface
// the playback pipeline asks for, with E_NOTIMPL wherever a derived graph
// supplies no behaviour, and gives the behaviours every such graph shares: an
// event queue with its notify window, media-time seeking, source-adding
// forwarded to rendering, and the engine kind.
#pragma once

#include <deque>

#include "graph/FGManager.h"
#include "platform/dshow/control.h"

// The engine kind of a graph: 0 DirectShow, 3 the Flash graph.
DECLARE_INTERFACE_IID_(IGraphEngine, IUnknown, "B110CDE5-6331-4118-8AAF-A870D6F7E2E4") {
  // The kind comes back as a plain int, not an HRESULT, so this call cannot report failure. A
  // caller finds out whether a graph has an engine kind at all by querying for the interface
  // first.
  STDMETHOD_(int, GetEngine)() PURE;

 protected:
  // Protected and not virtual: an object cannot be deleted through an IGraphEngine pointer, only
  // let go with Release.
  ~IGraphEngine() = default;
};

// Five of these bases (control, events, video window, basic video, basic audio) each bring their
// own IDispatch, and each interface has its own IUnknown. One override here fills the matching
// slot in all of them, but a cast of this object to IUnknown or IDispatch is ambiguous and must go
// through a named interface.
class CBaseGraph : public CUnknown,
                   public IGraphBuilder2,
                   public IMediaControl,
                   public IMediaEventEx,
                   public IMediaSeeking,
                   public IVideoWindow,
                   public IBasicVideo,
                   public IBasicAudio,
                   public IAMOpenProgress,
                   public IGraphEngine {
 public:
  CBaseGraph();
  // Virtual through CUnknown, whose last release deletes the object. A derived graph is therefore
  // destroyed whole, whichever interface released it.
  ~CBaseGraph() override;

  // Sends QueryInterface, AddRef and Release of every interface to the owning unknown, which is
  // the object itself when it is not aggregated. They all share one reference count, and new
  // interfaces are added in NonDelegatingQueryInterface.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Adds a message at the tail of the event queue (and tells the notify
  // window, when there is one).
  void NotifyEvent(LONG code, LONG_PTR param1 = 0, LONG_PTR param2 = 0);

  // Behaviours every pseudo graph shares.
  STDMETHODIMP AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) override;
  STDMETHODIMP FindFilterInterface(REFIID iid, void** ppv, BOOL bRemove) override;
  STDMETHODIMP StopWhenReady() override;
  // By the DirectShow contract, a caller hands the code and both parameters of each event it got
  // to FreeEventParams once it is done with them, because some events carry allocated data.
  STDMETHODIMP GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) override;
  STDMETHODIMP FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;
  // The three arguments correspond to m_notifyWindow, m_notifyMessage and m_notifyInstance. They
  // belong together, so change them as a set.
  STDMETHODIMP SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override;
  STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
  // Unlike GetCapabilities, the argument goes both ways in the IMediaSeeking contract: the caller
  // puts in the flags it wants and reads back those that are there.
  STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
  // IMediaSeeking answers "no" with S_FALSE, which is a success code. Callers have to compare with
  // S_OK, since SUCCEEDED would take a refusal for a yes. The same goes for IsUsingTimeFormat.
  STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
  STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
  STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
  // A derived graph for another engine must override this, or callers will take it for a
  // DirectShow graph.
  STDMETHODIMP_(int) GetEngine() override { return 0; }

  // Everything else answers E_NOTIMPL until a derived graph supplies it.
  // IDispatch
  STDMETHODIMP GetTypeInfoCount(UINT * pctinfo) override { return E_NOTIMPL; }
  // The stubs from here on write nothing to their out parameters. A caller must test the result
  // before it reads the value, and should initialise its variable.
  STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo * *ppTInfo) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR * rgszNames, UINT cNames, LCID lcid, DISPID * rgDispId) override { return E_NOTIMPL; }
  // Calls by name or dispatch id end here, even for methods that a derived graph does supply.
  // Unless it overrides Invoke too, those are reached only through the interface's own functions.
  STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS * pDispParams, VARIANT * pVarResult, EXCEPINFO * pExcepInfo, UINT * puArgErr) override { return E_NOTIMPL; }
  // IFilterGraph
  STDMETHODIMP AddFilter(IBaseFilter * pFilter, LPCWSTR pName) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveFilter(IBaseFilter * pFilter) override { return E_NOTIMPL; }
  // A failure without an enumerator is not the same as an empty enumeration: code that walks the
  // filters must check the result before it calls Next.
  STDMETHODIMP EnumFilters(IEnumFilters * *ppEnum) override { return E_NOTIMPL; }
  STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter * *ppFilter) override { return E_NOTIMPL; }
  STDMETHODIMP ConnectDirect(IPin * ppinOut, IPin * ppinIn, const AM_MEDIA_TYPE* pmt) override { return E_NOTIMPL; }
  STDMETHODIMP Reconnect(IPin * ppin) override { return E_NOTIMPL; }
  STDMETHODIMP Disconnect(IPin * ppin) override { return E_NOTIMPL; }
  STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }
  // IGraphBuilder
  STDMETHODIMP Connect(IPin * ppinOut, IPin * ppinIn) override { return E_NOTIMPL; }
  STDMETHODIMP Render(IPin * ppinOut) override { return E_NOTIMPL; }
  // This is the two-string IGraphBuilder form; IMediaControl has another RenderFile that takes one
  // BSTR. A derived class that overrides just one hides the other for calls made through the
  // derived type, though calls through the interfaces still find both.
  STDMETHODIMP RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override { return E_NOTIMPL; }
  STDMETHODIMP SetLogFile(DWORD_PTR hFile) override { return E_NOTIMPL; }
  STDMETHODIMP Abort() override { return E_NOTIMPL; }
  // The usual answers are S_OK to go on and S_FALSE to stop. E_NOTIMPL is neither, so a test for
  // S_FALSE alone reads it as "go on".
  STDMETHODIMP ShouldOperationContinue() override { return E_NOTIMPL; }
  // IFilterGraph2
  STDMETHODIMP AddSourceFilterForMoniker(IMoniker * pMoniker, IBindCtx * pCtx, LPCWSTR lpcwstrFilterName, IBaseFilter * *ppFilter) override { return E_NOTIMPL; }
  STDMETHODIMP ReconnectEx(IPin * ppin, const AM_MEDIA_TYPE* pmt) override { return E_NOTIMPL; }
  STDMETHODIMP RenderEx(IPin * pPinOut, DWORD dwFlags, DWORD * pvContext) override { return E_NOTIMPL; }
  // IGraphBuilder2
  STDMETHODIMP PinHasDirection(IPin * pPin, PIN_DIRECTION dir) override { return E_NOTIMPL; }
  // A yes is S_OK exactly. Code that compares with S_OK, as the connect core does, therefore sees
  // a pin here as unconnected and, through PinHasDirection, as having neither direction.
  STDMETHODIMP PinIsConnected(IPin * pPin) override { return E_NOTIMPL; }
  STDMETHODIMP ConnectPinToFilter(IPin * pPinOut, IBaseFilter * pBF) override { return E_NOTIMPL; }
  STDMETHODIMP ConnectFilterToPin(IBaseFilter * pBF, IPin * pPinIn) override { return E_NOTIMPL; }
  STDMETHODIMP ConnectPinToFilterDirect(IPin * pPinOut, IBaseFilter * pBF, const AM_MEDIA_TYPE* pmt) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveDownstream(IUnknown * pUnk) override { return E_NOTIMPL; }
  STDMETHODIMP RegisterInRot() override { return E_NOTIMPL; }
  STDMETHODIMP RevokeFromRot() override { return E_NOTIMPL; }
  // IMediaControl
  STDMETHODIMP Run() override { return E_NOTIMPL; }
  STDMETHODIMP Pause() override { return E_NOTIMPL; }
  // No play state is kept in this class. A derived graph that supplies Run, Pause and Stop must
  // hold the state itself and report it from GetState.
  STDMETHODIMP Stop() override { return E_NOTIMPL; }
  STDMETHODIMP GetState(LONG msTimeout, OAFilterState * pfs) override { return E_NOTIMPL; }
  STDMETHODIMP RenderFile(BSTR strFilename) override { return E_NOTIMPL; }
  // A separate function from the IGraphBuilder AddSourceFilter above, despite the name: this
  // automation form is not forwarded and simply fails.
  STDMETHODIMP AddSourceFilter(BSTR strFilename, IDispatch * *ppUnk) override { return E_NOTIMPL; }
  STDMETHODIMP get_FilterCollection(IDispatch * *ppUnk) override { return E_NOTIMPL; }
  STDMETHODIMP get_RegFilterCollection(IDispatch * *ppUnk) override { return E_NOTIMPL; }
  // IMediaEvent
  STDMETHODIMP GetEventHandle(OAEVENT * hEvent) override { return E_NOTIMPL; }
  // With neither this wait nor an event handle on offer, a caller learns that playback has ended
  // from the event queue, by the notify window or by GetEvent.
  STDMETHODIMP WaitForCompletion(LONG msTimeout, LONG * pEvCode) override { return E_NOTIMPL; }
  STDMETHODIMP CancelDefaultHandling(LONG lEvCode) override { return E_NOTIMPL; }
  STDMETHODIMP RestoreDefaultHandling(LONG lEvCode) override { return E_NOTIMPL; }
  // IMediaEventEx
  STDMETHODIMP SetNotifyFlags(LONG lNoNotifyFlags) override { return E_NOTIMPL; }
  // Since the flags can be neither set nor read, notification is controlled through
  // SetNotifyWindow alone.
  STDMETHODIMP GetNotifyFlags(LONG * lplNoNotifyFlags) override { return E_NOTIMPL; }
  // IMediaSeeking
  STDMETHODIMP GetDuration(LONGLONG * pDuration) override { return E_NOTIMPL; }
  STDMETHODIMP GetStopPosition(LONGLONG * pStop) override { return E_NOTIMPL; }
  // Accepting a time format does not make a graph seekable: position, duration and SetPositions
  // are separate and fail until a derived graph supplies them.
  STDMETHODIMP GetCurrentPosition(LONGLONG * pCurrent) override { return E_NOTIMPL; }
  // Without conversion, callers stay in media time, whose unit is 100 nanoseconds: one second is
  // 10,000,000.
  STDMETHODIMP ConvertTimeFormat(LONGLONG * pTarget, const GUID* pTargetFormat, LONGLONG Source, const GUID* pSourceFormat) override { return E_NOTIMPL; }
  // Both positions are pointers because, in the contract, flags can ask for the resulting times to
  // be written back. Here they keep the values the caller gave.
  STDMETHODIMP SetPositions(LONGLONG * pCurrent, DWORD dwCurrentFlags, LONGLONG * pStop, DWORD dwStopFlags) override { return E_NOTIMPL; }
  STDMETHODIMP GetPositions(LONGLONG * pCurrent, LONGLONG * pStop) override { return E_NOTIMPL; }
  STDMETHODIMP GetAvailable(LONGLONG * pEarliest, LONGLONG * pLatest) override { return E_NOTIMPL; }
  STDMETHODIMP SetRate(double dRate) override { return E_NOTIMPL; }
  STDMETHODIMP GetRate(double* pdRate) override { return E_NOTIMPL; }
  STDMETHODIMP GetPreroll(LONGLONG * pllPreroll) override { return E_NOTIMPL; }
  // IVideoWindow
  STDMETHODIMP put_Caption(BSTR strCaption) override { return E_NOTIMPL; }
  // A getter that succeeds hands over a BSTR the caller must free with SysFreeString. This one
  // allocates nothing, so there is nothing to free after the failure.
  STDMETHODIMP get_Caption(BSTR * strCaption) override { return E_NOTIMPL; }
  STDMETHODIMP put_WindowStyle(LONG WindowStyle) override { return E_NOTIMPL; }
  STDMETHODIMP get_WindowStyle(LONG * WindowStyle) override { return E_NOTIMPL; }
  STDMETHODIMP put_WindowStyleEx(LONG WindowStyleEx) override { return E_NOTIMPL; }
  STDMETHODIMP get_WindowStyleEx(LONG * WindowStyleEx) override { return E_NOTIMPL; }
  STDMETHODIMP put_AutoShow(LONG AutoShow) override { return E_NOTIMPL; }
  STDMETHODIMP get_AutoShow(LONG * AutoShow) override { return E_NOTIMPL; }
  STDMETHODIMP put_WindowState(LONG WindowState) override { return E_NOTIMPL; }
  STDMETHODIMP get_WindowState(LONG * WindowState) override { return E_NOTIMPL; }
  STDMETHODIMP put_BackgroundPalette(LONG BackgroundPalette) override { return E_NOTIMPL; }
  STDMETHODIMP get_BackgroundPalette(LONG * pBackgroundPalette) override { return E_NOTIMPL; }
  STDMETHODIMP put_Visible(LONG Visible) override { return E_NOTIMPL; }
  // DirectShow's automation booleans are LONGs with -1 for true and 0 for false. An override
  // should return OATRUE or OAFALSE, not 1 or 0.
  STDMETHODIMP get_Visible(LONG * pVisible) override { return E_NOTIMPL; }
  STDMETHODIMP put_Left(LONG Left) override { return E_NOTIMPL; }
  STDMETHODIMP get_Left(LONG * pLeft) override { return E_NOTIMPL; }
  STDMETHODIMP put_Width(LONG Width) override { return E_NOTIMPL; }
  STDMETHODIMP get_Width(LONG * pWidth) override { return E_NOTIMPL; }
  STDMETHODIMP put_Top(LONG Top) override { return E_NOTIMPL; }
  STDMETHODIMP get_Top(LONG * pTop) override { return E_NOTIMPL; }
  STDMETHODIMP put_Height(LONG Height) override { return E_NOTIMPL; }
  STDMETHODIMP get_Height(LONG * pHeight) override { return E_NOTIMPL; }
  STDMETHODIMP put_Owner(OAHWND Owner) override { return E_NOTIMPL; }
  STDMETHODIMP get_Owner(OAHWND * Owner) override { return E_NOTIMPL; }
  STDMETHODIMP put_MessageDrain(OAHWND Drain) override { return E_NOTIMPL; }
  STDMETHODIMP get_MessageDrain(OAHWND * Drain) override { return E_NOTIMPL; }
  STDMETHODIMP get_BorderColor(LONG * Color) override { return E_NOTIMPL; }
  STDMETHODIMP put_BorderColor(LONG Color) override { return E_NOTIMPL; }
  STDMETHODIMP get_FullScreenMode(LONG * FullScreenMode) override { return E_NOTIMPL; }
  STDMETHODIMP put_FullScreenMode(LONG FullScreenMode) override { return E_NOTIMPL; }
  STDMETHODIMP SetWindowForeground(LONG Focus) override { return E_NOTIMPL; }
  STDMETHODIMP NotifyOwnerMessage(OAHWND hwnd, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) override { return E_NOTIMPL; }
  // The last two arguments are a size, not the right and bottom edges: a rectangle from (10, 20)
  // to (330, 260) is passed as 10, 20, 320, 240.
  STDMETHODIMP SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) override { return E_NOTIMPL; }
  STDMETHODIMP GetWindowPosition(LONG * pLeft, LONG * pTop, LONG * pWidth, LONG * pHeight) override { return E_NOTIMPL; }
  STDMETHODIMP GetMinIdealImageSize(LONG * pWidth, LONG * pHeight) override { return E_NOTIMPL; }
  STDMETHODIMP GetMaxIdealImageSize(LONG * pWidth, LONG * pHeight) override { return E_NOTIMPL; }
  STDMETHODIMP GetRestorePosition(LONG * pLeft, LONG * pTop, LONG * pWidth, LONG * pHeight) override { return E_NOTIMPL; }
  STDMETHODIMP HideCursor(LONG HideCursor) override { return E_NOTIMPL; }
  STDMETHODIMP IsCursorHidden(LONG * CursorHidden) override { return E_NOTIMPL; }
  // IBasicVideo
  STDMETHODIMP get_AvgTimePerFrame(REFTIME * pAvgTimePerFrame) override { return E_NOTIMPL; }
  STDMETHODIMP get_BitRate(LONG * pBitRate) override { return E_NOTIMPL; }
  STDMETHODIMP get_BitErrorRate(LONG * pBitErrorRate) override { return E_NOTIMPL; }
  STDMETHODIMP get_VideoWidth(LONG * pVideoWidth) override { return E_NOTIMPL; }
  STDMETHODIMP get_VideoHeight(LONG * pVideoHeight) override { return E_NOTIMPL; }
  // The source rectangle selects a part of the picture, and the destination rectangle below places
  // it in the window. They are independent settings.
  STDMETHODIMP put_SourceLeft(LONG SourceLeft) override { return E_NOTIMPL; }
  STDMETHODIMP get_SourceLeft(LONG * pSourceLeft) override { return E_NOTIMPL; }
  STDMETHODIMP put_SourceWidth(LONG SourceWidth) override { return E_NOTIMPL; }
  STDMETHODIMP get_SourceWidth(LONG * pSourceWidth) override { return E_NOTIMPL; }
  STDMETHODIMP put_SourceTop(LONG SourceTop) override { return E_NOTIMPL; }
  STDMETHODIMP get_SourceTop(LONG * pSourceTop) override { return E_NOTIMPL; }
  STDMETHODIMP put_SourceHeight(LONG SourceHeight) override { return E_NOTIMPL; }
  STDMETHODIMP get_SourceHeight(LONG * pSourceHeight) override { return E_NOTIMPL; }
  STDMETHODIMP put_DestinationLeft(LONG DestinationLeft) override { return E_NOTIMPL; }
  STDMETHODIMP get_DestinationLeft(LONG * pDestinationLeft) override { return E_NOTIMPL; }
  STDMETHODIMP put_DestinationWidth(LONG DestinationWidth) override { return E_NOTIMPL; }
  STDMETHODIMP get_DestinationWidth(LONG * pDestinationWidth) override { return E_NOTIMPL; }
  STDMETHODIMP put_DestinationTop(LONG DestinationTop) override { return E_NOTIMPL; }
  STDMETHODIMP get_DestinationTop(LONG * pDestinationTop) override { return E_NOTIMPL; }
  STDMETHODIMP put_DestinationHeight(LONG DestinationHeight) override { return E_NOTIMPL; }
  STDMETHODIMP get_DestinationHeight(LONG * pDestinationHeight) override { return E_NOTIMPL; }
  STDMETHODIMP SetSourcePosition(LONG Left, LONG Top, LONG Width, LONG Height) override { return E_NOTIMPL; }
  STDMETHODIMP GetSourcePosition(LONG * pLeft, LONG * pTop, LONG * pWidth, LONG * pHeight) override { return E_NOTIMPL; }
  STDMETHODIMP SetDefaultSourcePosition() override { return E_NOTIMPL; }
  STDMETHODIMP SetDestinationPosition(LONG Left, LONG Top, LONG Width, LONG Height) override { return E_NOTIMPL; }
  STDMETHODIMP GetDestinationPosition(LONG * pLeft, LONG * pTop, LONG * pWidth, LONG * pHeight) override { return E_NOTIMPL; }
  STDMETHODIMP SetDefaultDestinationPosition() override { return E_NOTIMPL; }
  // Independent of get_VideoWidth and get_VideoHeight. A derived graph should supply all three, or
  // the size is known to some callers and not to others.
  STDMETHODIMP GetVideoSize(LONG * pWidth, LONG * pHeight) override { return E_NOTIMPL; }
  STDMETHODIMP GetVideoPaletteEntries(LONG StartIndex, LONG Entries, LONG * pRetrieved, LONG * pPalette) override { return E_NOTIMPL; }
  // Callers usually call this twice, first with a null image to learn the buffer size. Here the
  // first call already fails and leaves the size unset, so no buffer may be allocated from it.
  STDMETHODIMP GetCurrentImage(LONG * pBufferSize, LONG * pDIBImage) override { return E_NOTIMPL; }
  STDMETHODIMP IsUsingDefaultSource() override { return E_NOTIMPL; }
  STDMETHODIMP IsUsingDefaultDestination() override { return E_NOTIMPL; }
  // IBasicAudio
  STDMETHODIMP put_Volume(LONG lVolume) override { return E_NOTIMPL; }
  // DirectShow counts volume in hundredths of a decibel, from -10000 (silence) to 0 (full), so
  // -600 means 6 dB below full. An override has to convert from its engine's own scale.
  STDMETHODIMP get_Volume(LONG * plVolume) override { return E_NOTIMPL; }
  STDMETHODIMP put_Balance(LONG lBalance) override { return E_NOTIMPL; }
  STDMETHODIMP get_Balance(LONG * plBalance) override { return E_NOTIMPL; }
  // IAMOpenProgress
  STDMETHODIMP QueryProgress(LONGLONG * pllTotal, LONGLONG * pllCurrent) override { return E_NOTIMPL; }
  STDMETHODIMP AbortOperation() override { return E_NOTIMPL; }

 protected:
  // One queued event. Copying an entry copies only the numbers, so if a parameter holds a pointer
  // or a BSTR, its ownership has to be followed separately.
  struct GraphMessage {
    LONG code;
    // Pointer-sized, as GetEvent returns them, so a pointer passed as a parameter is not cut short
    // in a 64-bit build.
    LONG_PTR param1, param2;
  };
  // Zero means that there is no window to tell. OAHWND is an integer type, so it has to be cast to
  // HWND before it is used in a window call.
  OAHWND m_notifyWindow = 0;
  LONG m_notifyMessage = 0;
  // A value of the caller's, without meaning to the graph. In the DirectShow contract it travels
  // as the lParam of the notify message.
  LONG_PTR m_notifyInstance = 0;
  // The oldest event is at the front, since NotifyEvent adds at the tail; events have to be taken
  // from the front to keep their order.
  std::deque<GraphMessage> m_events;
  // Work on m_events in a derived graph belongs under this lock. It is recursive, so a thread that
  // already holds it may take it again.
  CCritSec m_eventLock;
};
