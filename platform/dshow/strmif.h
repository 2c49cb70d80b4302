// The DirectShow streaming interfaces and their data: filters, pins,
// enumerators, samples and allocators, clocks, graphs, seeking, the mapper
// and the device enumerator, with the documented IIDs, layouts and flags.
//
// `long` in the documented signatures is 32 bits on Windows: it is LONG here.
// Structures that hold WCHAR arrays (PIN_INFO, FILTER_INFO) are larger than
// on Windows because WCHAR is four bytes; every other documented size holds.
#pragma once

#include <cstddef>

#include "platform/base/errors.h"
#include "platform/base/guid.h"
#include "platform/base/types.h"
#include "platform/com/unknwn.h"
#include "platform/com/objidl.h"
#include "platform/dshow/reftime.h"
#include "platform/dshow/vfwmsgs.h"

// The interfaces refer to one another in circles: a pin's PIN_INFO points to its filter, and the
// filter hands out pins. Declaring the names first lets either side hold pointers to the other.
struct IBaseFilter;
struct IPin;
struct IEnumPins;
struct IEnumMediaTypes;
struct IEnumFilters;
struct IFilterGraph;
struct IGraphBuilder;
struct IMemAllocator;
struct IMediaSample;
struct IReferenceClock;
struct IGraphConfigCallback;
struct IPinConnection;

// A GUID in text form is 32 hex digits, 4 hyphens and 2 braces, 38 characters; the 39th is the
// terminating null.
#define CHARS_IN_GUID 39
// Counts array elements with the terminating null, so the longest name that fits has 127
// characters.
#define MAX_PIN_NAME 128
#define MAX_FILTER_NAME 128

// Describes the data on a connection. formattype tells how to read the cbFormat bytes at pbFormat.
// Assigning one structure to another copies just the pointers, so both would then own the same
// format block and pUnk reference; a real copy has to allocate a new block with CoTaskMemAlloc and
// AddRef pUnk.
typedef struct _AMMediaType {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  // Meaningful when bFixedSizeSamples is set; with variable sizes it says nothing about the size
  // of a sample.
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;
} AM_MEDIA_TYPE;
// Two GUIDs take 32 bytes, two BOOLs and lSampleSize bring it to 44, and formattype ends at 60.
// Four bytes of padding align pUnk at 64; cbFormat at 72 is padded as well, so pbFormat sits at 80
// and the total is 88. These checks stop the build if packing or a type's width changes the
// layout.
static_assert(sizeof(AM_MEDIA_TYPE) == 88);
static_assert(offsetof(AM_MEDIA_TYPE, formattype) == 44);
static_assert(offsetof(AM_MEDIA_TYPE, pUnk) == 64);
static_assert(offsetof(AM_MEDIA_TYPE, pbFormat) == 80);

typedef enum _PinDirection { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 } PIN_DIRECTION;

typedef struct _PinInfo {
  // QueryPinInfo hands this pointer out with a reference, so a caller that wanted just the name or
  // the direction must still release it, or the filter leaks.
  IBaseFilter* pFilter;
  PIN_DIRECTION dir;
  WCHAR achName[MAX_PIN_NAME];
} PIN_INFO;

typedef struct _FilterInfo {
  WCHAR achName[MAX_FILTER_NAME];
  // Null while the filter is in no graph. Otherwise QueryFilterInfo adds a reference that the
  // caller must release.
  IFilterGraph* pGraph;
} FILTER_INFO;

typedef enum _FilterState { State_Stopped = 0, State_Paused = 1, State_Running = 2 } FILTER_STATE;

// cbBuffer counts the usable bytes and leaves out the cbPrefix bytes that lie before the address a
// sample returns. An allocator therefore needs room for cbPrefix + cbBuffer, rounded up to
// cbAlign: with 16, 1000 and 32 that is 1016, rounded up to 1024.
typedef struct _AllocatorProperties {
  LONG cBuffers;
  LONG cbBuffer;
  LONG cbAlign;
  LONG cbPrefix;
} ALLOCATOR_PROPERTIES;
static_assert(sizeof(ALLOCATOR_PROPERTIES) == 16);

// IMediaSample2 properties and their flags.
typedef struct tagAM_SAMPLE2_PROPERTIES {
  DWORD cbData;
  DWORD dwTypeSpecificFlags;
  // Holds the AM_SAMPLE_ bits. They say which other fields count: tStart needs
  // AM_SAMPLE_TIMEVALID, and tStop needs AM_SAMPLE_STOPVALID too, so a sample with both times
  // carries 0x10 | 0x100 = 0x110.
  DWORD dwSampleFlags;
  LONG lActual;
  REFERENCE_TIME tStart;
  REFERENCE_TIME tStop;
  DWORD dwStreamId;
  AM_MEDIA_TYPE* pMediaType;
  BYTE* pbBuffer;
  LONG cbBuffer;
} AM_SAMPLE2_PROPERTIES;
// Four 32-bit fields fill 16 bytes and the two times reach 32. dwStreamId ends at 36, so padding
// moves pMediaType to 40; pbBuffer follows at 48 and cbBuffer at 56, and the tail is padded to 64.
static_assert(sizeof(AM_SAMPLE2_PROPERTIES) == 64);
static_assert(offsetof(AM_SAMPLE2_PROPERTIES, tStart) == 16);
static_assert(offsetof(AM_SAMPLE2_PROPERTIES, pMediaType) == 40);

enum tagAM_SAMPLE_PROPERTY_FLAGS {
  AM_SAMPLE_SPLICEPOINT = 0x1,
  AM_SAMPLE_PREROLL = 0x2,
  AM_SAMPLE_DATADISCONTINUITY = 0x4,
  AM_SAMPLE_TYPECHANGED = 0x8,
  AM_SAMPLE_TIMEVALID = 0x10,
  AM_SAMPLE_TIMEDISCONTINUITY = 0x40,
  AM_SAMPLE_FLUSH_ON_PAUSE = 0x80,
  AM_SAMPLE_STOPVALID = 0x100,
  AM_SAMPLE_ENDOFSTREAM = 0x200,
  // These last two are values for dwStreamId, not bits of dwSampleFlags. AM_STREAM_CONTROL equals
  // AM_SAMPLE_SPLICEPOINT in number, so mixing the two fields up would go unnoticed by the
  // compiler.
  AM_STREAM_MEDIA = 0,
  AM_STREAM_CONTROL = 1
};

// IMemAllocator::GetBuffer flags.
#define AM_GBF_PREVFRAMESKIPPED 1
#define AM_GBF_NOTASYNCPOINT 2
// Makes GetBuffer fail with VFW_E_TIMEOUT when no buffer is free, where it would otherwise block
// until a sample returns or the allocator is decommitted.
#define AM_GBF_NOWAIT 4
#define AM_GBF_NODDSURFACELOCK 8

// Quality messages.
typedef enum tagQualityMessageType { Famine = 0, Flood = 1 } QualityMessageType;
// Feedback that a renderer sends upstream when data comes too slowly or too fast. Proportion is in
// thousandths of the current rate: 800 asks for 80 percent of the data, 1000 for no change. A
// positive Late means that the sample came after its time.
typedef struct tagQuality {
  QualityMessageType Type;
  LONG Proportion;
  REFERENCE_TIME Late;
  REFERENCE_TIME TimeStamp;
} Quality;
static_assert(sizeof(Quality) == 24);

using HEVENT = DWORD_PTR;
using HSEMAPHORE = DWORD_PTR;

// ---------------------------------------------------------------- pins
DECLARE_INTERFACE_IID_(IPin, IUnknown, "56A86891-0AD4-11CE-B03A-0020AF0BA770") {
  // Called on the output pin, which settles a type and then calls ReceiveConnection on the other
  // pin; calling Connect on an input pin is the wrong way round. pmt may be null or leave parts as
  // GUID_NULL, which lets the pins choose.
  STDMETHOD(Connect)(IPin * pReceivePin, const AM_MEDIA_TYPE* pmt) PURE;
  STDMETHOD(ReceiveConnection)(IPin * pConnector, const AM_MEDIA_TYPE* pmt) PURE;
  STDMETHOD(Disconnect)() PURE;
  // On success the peer is returned with a reference that the caller releases; an unconnected pin
  // answers VFW_E_NOT_CONNECTED and a null pointer.
  STDMETHOD(ConnectedTo)(IPin * *pPin) PURE;
  // Fills the caller's structure with a copy whose format block the caller must free, although the
  // structure itself may sit on the stack.
  STDMETHOD(ConnectionMediaType)(AM_MEDIA_TYPE * pmt) PURE;
  STDMETHOD(QueryPinInfo)(PIN_INFO * pInfo) PURE;
  STDMETHOD(QueryDirection)(PIN_DIRECTION * pPinDir) PURE;
  // The string is allocated with CoTaskMemAlloc and freed by the caller. It is the key that
  // IBaseFilter::FindPin takes, so it must identify the pin within its filter; the display name in
  // PIN_INFO serves another purpose.
  STDMETHOD(QueryId)(LPWSTR * Id) PURE;
  // A refusal is S_FALSE, which passes SUCCEEDED; compare the result with S_OK.
  STDMETHOD(QueryAccept)(const AM_MEDIA_TYPE* pmt) PURE;
  STDMETHOD(EnumMediaTypes)(IEnumMediaTypes * *ppEnum) PURE;
  // nPin goes in as the capacity of apPin and comes out as the number of pins. E_NOTIMPL means
  // that each input pin is taken to connect to each output pin.
  STDMETHOD(QueryInternalConnections)(IPin * *apPin, ULONG * nPin) PURE;
  // Belongs to the streaming order: it follows the last Receive and must not overtake samples
  // still queued, or the tail of the stream is lost.
  STDMETHOD(EndOfStream)() PURE;
  // Arrives on another thread than the samples, possibly while Receive is blocked. The pin has to
  // refuse new samples, release blocked threads and pass the call downstream; taking the streaming
  // lock before that would deadlock against the blocked Receive. Samples are accepted again after
  // EndFlush.
  STDMETHOD(BeginFlush)() PURE;
  STDMETHOD(EndFlush)() PURE;
  // Sent before the samples it applies to, because their stamps count from the segment's start. At
  // rate 1.0, with tStart at 50,000,000 (5 s), the data at 6 s of the file is stamped 10,000,000.
  STDMETHOD(NewSegment)(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) PURE;

 protected:
  // Protected and not virtual: deleting through an interface pointer does not compile, so lifetime
  // stays with AddRef and Release, and no destructor entry is added to the method table that
  // callers rely on.
  ~IPin() = default;
};
using PPIN = IPin*;

DECLARE_INTERFACE_IID_(IEnumPins, IUnknown, "56A86892-0AD4-11CE-B03A-0020AF0BA770") {
  // S_OK means that cPins pins were returned; S_FALSE means fewer, with the number in pcFetched.
  // Pins come with a reference each. If the filter's pins change meanwhile, the answer is
  // VFW_E_ENUM_OUT_OF_SYNC, and the caller must Reset and discard what it has gathered.
  STDMETHOD(Next)(ULONG cPins, IPin * *ppPins, ULONG * pcFetched) PURE;
  STDMETHOD(Skip)(ULONG cPins) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumPins * *ppEnum) PURE;

 protected:
  ~IEnumPins() = default;
};

DECLARE_INTERFACE_IID_(IEnumMediaTypes, IUnknown, "89C31040-846B-11CE-97D3-00AA0055595A") {
  // Each returned type is a separate allocation: the caller frees its format block, releases its
  // pUnk and then frees the structure itself.
  STDMETHOD(Next)(ULONG cMediaTypes, AM_MEDIA_TYPE * *ppMediaTypes, ULONG * pcFetched) PURE;
  STDMETHOD(Skip)(ULONG cMediaTypes) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumMediaTypes * *ppEnum) PURE;

 protected:
  ~IEnumMediaTypes() = default;
};

// ---------------------------------------------------------------- clock
DECLARE_INTERFACE_IID_(IReferenceClock, IUnknown, "56A86897-0AD4-11CE-B03A-0020AF0BA770") {
  // Readings must not go backwards, since waits and sample schedules are computed from them; a
  // clock whose source steps back repeats its last value until the source catches up.
  STDMETHOD(GetTime)(REFERENCE_TIME * pTime) PURE;
  // A single wake-up at baseTime + streamTime: with a base of 100,000,000 and a stream time of
  // 5,000,000 the event is set when the clock reads 105,000,000. The event must stay open until
  // then or until Unadvise.
  STDMETHOD(AdviseTime)(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                        DWORD_PTR * pdwAdviseCookie) PURE;
  // Releases the semaphore at startTime and again after each periodTime until Unadvise is called
  // with the cookie, so the semaphore must outlive the advise.
  STDMETHOD(AdvisePeriodic)(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                            DWORD_PTR * pdwAdviseCookie) PURE;
  STDMETHOD(Unadvise)(DWORD_PTR dwAdviseCookie) PURE;

 protected:
  ~IReferenceClock() = default;
};
using PREFERENCECLOCK = IReferenceClock*;

// Adds no methods, so its method table matches IReferenceClock's; the separate IID is what
// distinguishes it.
DECLARE_INTERFACE_IID_(IReferenceClock2, IReferenceClock, "36B73885-C2C8-11CF-8B46-00805F6CEF60") {
 protected:
  ~IReferenceClock2() = default;
};

// ---------------------------------------------------------------- filters
DECLARE_INTERFACE_IID_(IMediaFilter, IPersist, "56A86899-0AD4-11CE-B03A-0020AF0BA770") {
  STDMETHOD(Stop)() PURE;
  // The way from stopped to running leads through this state: streaming starts here and renderers
  // hold their first sample, which is why Run can begin on time.
  STDMETHOD(Pause)() PURE;
  // tStart is the clock reading at which stream time is zero, not a position in the file. A sample
  // stamped 3,000,000 under a tStart of 200,000,000 is due when the clock reads 203,000,000.
  STDMETHOD(Run)(REFERENCE_TIME tStart) PURE;
  // A state change can complete later on another thread, so this waits up to the timeout.
  // VFW_S_STATE_INTERMEDIATE and VFW_S_CANT_CUE are success codes; code that checks just SUCCEEDED
  // would take an unfinished pause for a finished one.
  STDMETHOD(GetState)(DWORD dwMilliSecsTimeout, FILTER_STATE * State) PURE;
  // A null clock is valid and means running without one: samples are then handled as they come
  // instead of being held to their times.
  STDMETHOD(SetSyncSource)(IReferenceClock * pClock) PURE;
  STDMETHOD(GetSyncSource)(IReferenceClock * *pClock) PURE;

 protected:
  ~IMediaFilter() = default;
};

DECLARE_INTERFACE_IID_(IBaseFilter, IMediaFilter, "56A86895-0AD4-11CE-B03A-0020AF0BA770") {
  STDMETHOD(EnumPins)(IEnumPins * *ppEnum) PURE;
  STDMETHOD(FindPin)(LPCWSTR Id, IPin * *ppPin) PURE;
  STDMETHOD(QueryFilterInfo)(FILTER_INFO * pInfo) PURE;
  // A null pGraph tells the filter that it is leaving the graph. The filter keeps the graph
  // pointer without a reference, because the graph already holds the filter and a cycle would keep
  // both alive.
  STDMETHOD(JoinFilterGraph)(IFilterGraph * pGraph, LPCWSTR pName) PURE;
  STDMETHOD(QueryVendorInfo)(LPWSTR * pVendorInfo) PURE;

 protected:
  ~IBaseFilter() = default;
};
using PFILTER = IBaseFilter*;

DECLARE_INTERFACE_IID_(IEnumFilters, IUnknown, "56A86893-0AD4-11CE-B03A-0020AF0BA770") {
  STDMETHOD(Next)(ULONG cFilters, IBaseFilter * *ppFilter, ULONG * pcFetched) PURE;
  STDMETHOD(Skip)(ULONG cFilters) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumFilters * *ppEnum) PURE;

 protected:
  ~IEnumFilters() = default;
};

#define AM_FILTER_MISC_FLAGS_IS_RENDERER 0x00000001
#define AM_FILTER_MISC_FLAGS_IS_SOURCE 0x00000002

DECLARE_INTERFACE_IID_(IAMFilterMiscFlags, IUnknown, "2DD74950-A890-11D1-ABE8-00A0C905F375") {
  // Returns the flags themselves rather than an HRESULT, so success and failure macros have no
  // meaning here.
  STDMETHOD_(ULONG, GetMiscFlags)() PURE;

 protected:
  ~IAMFilterMiscFlags() = default;
};

DECLARE_INTERFACE_IID_(IAMovieSetup, IUnknown, "A3D8CEC0-7E5A-11CF-BBC5-00805F6CEF20") {
  STDMETHOD(Register)() PURE;
  STDMETHOD(Unregister)() PURE;

 protected:
  ~IAMovieSetup() = default;
};

// ---------------------------------------------------------------- samples
DECLARE_INTERFACE_IID_(IMediaSample, IUnknown, "56A8689A-0AD4-11CE-B03A-0020AF0BA770") {
  // The address stays usable while the caller holds the sample. GetSize gives the room behind it
  // and GetActualDataLength the part that holds data; a writer must stay within the first and then
  // set the second.
  STDMETHOD(GetPointer)(BYTE * *ppBuffer) PURE;
  STDMETHOD_(LONG, GetSize)() PURE;
  // Three outcomes need handling: both times set, VFW_S_NO_STOP_TIME (a success code) when just
  // the start is known, and VFW_E_SAMPLE_TIME_NOT_SET when there are none.
  STDMETHOD(GetTime)(REFERENCE_TIME * pTimeStart, REFERENCE_TIME * pTimeEnd) PURE;
  // The times are passed by pointer so that null can clear them. Buffers are reused, so a sender
  // without times should clear them rather than leave the old ones.
  STDMETHOD(SetTime)(REFERENCE_TIME * pTimeStart, REFERENCE_TIME * pTimeEnd) PURE;
  // Answers S_OK for yes and S_FALSE for no, as do IsPreroll and IsDiscontinuity; SUCCEEDED would
  // be true for both.
  STDMETHOD(IsSyncPoint)() PURE;
  STDMETHOD(SetSyncPoint)(BOOL bIsSyncPoint) PURE;
  STDMETHOD(IsPreroll)() PURE;
  STDMETHOD(SetPreroll)(BOOL bIsPreroll) PURE;
  STDMETHOD_(LONG, GetActualDataLength)() PURE;
  STDMETHOD(SetActualDataLength)(LONG length) PURE;
  // S_FALSE with a null pointer means that the type is unchanged since the last sample. Otherwise
  // the caller gets its own copy to free and must switch to the new type before reading the data.
  STDMETHOD(GetMediaType)(AM_MEDIA_TYPE * *ppMediaType) PURE;
  STDMETHOD(SetMediaType)(AM_MEDIA_TYPE * pMediaType) PURE;
  STDMETHOD(IsDiscontinuity)() PURE;
  STDMETHOD(SetDiscontinuity)(BOOL bDiscontinuity) PURE;
  STDMETHOD(GetMediaTime)(LONGLONG * pTimeStart, LONGLONG * pTimeEnd) PURE;
  STDMETHOD(SetMediaTime)(LONGLONG * pTimeStart, LONGLONG * pTimeEnd) PURE;

 protected:
  ~IMediaSample() = default;
};
using PMEDIASAMPLE = IMediaSample*;

DECLARE_INTERFACE_IID_(IMediaSample2, IMediaSample, "36B73884-C2C8-11CF-8B46-00805F6CEF60") {
  // cbProperties limits how much is copied, so a caller can ask for the leading fields alone: 16
  // bytes cover cbData through lActual and leave out the times and pointers.
  STDMETHOD(GetProperties)(DWORD cbProperties, BYTE * pbProperties) PURE;
  STDMETHOD(SetProperties)(DWORD cbProperties, const BYTE* pbProperties) PURE;

 protected:
  ~IMediaSample2() = default;
};

DECLARE_INTERFACE_IID_(IMemAllocator, IUnknown, "56A8689C-0AD4-11CE-B03A-0020AF0BA770") {
  // The allocator may settle on other numbers than requested, so check pActual before relying on a
  // size. It must be decommitted with no samples outstanding, since the change replaces the
  // memory.
  STDMETHOD(SetProperties)(ALLOCATOR_PROPERTIES * pRequest, ALLOCATOR_PROPERTIES * pActual) PURE;
  STDMETHOD(GetProperties)(ALLOCATOR_PROPERTIES * pProps) PURE;
  STDMETHOD(Commit)() PURE;
  // Wakes threads blocked in GetBuffer, which then fail, and makes later calls fail until Commit.
  // Samples still held downstream remain valid; their memory can go once the last one is back.
  STDMETHOD(Decommit)() PURE;
  STDMETHOD(GetBuffer)(IMediaSample * *ppBuffer, REFERENCE_TIME * pStartTime, REFERENCE_TIME * pEndTime,
                       DWORD dwFlags) PURE;
  // Called by a sample when its reference count reaches zero. Users of samples call Release on the
  // sample instead.
  STDMETHOD(ReleaseBuffer)(IMediaSample * pBuffer) PURE;

 protected:
  ~IMemAllocator() = default;
};
using PMEMALLOCATOR = IMemAllocator*;

DECLARE_INTERFACE_IID_(IMemAllocatorNotifyCallbackTemp, IUnknown, "92980B30-C1DE-11D2-ABF5-00A0C905F375") {
  STDMETHOD(NotifyRelease)() PURE;

 protected:
  ~IMemAllocatorNotifyCallbackTemp() = default;
};

DECLARE_INTERFACE_IID_(IMemAllocatorCallbackTemp, IMemAllocator, "379A0CF0-C1DE-11D2-ABF5-00A0C905F375") {
  STDMETHOD(SetNotify)(IMemAllocatorNotifyCallbackTemp * pNotify) PURE;
  STDMETHOD(GetFreeCount)(LONG * plBuffersFree) PURE;

 protected:
  ~IMemAllocatorCallbackTemp() = default;
};

DECLARE_INTERFACE_IID_(IMemInputPin, IUnknown, "56A8689D-0AD4-11CE-B03A-0020AF0BA770") {
  // The output pin usually starts the negotiation here, reads GetAllocatorRequirements, fixes the
  // sizes and reports the chosen allocator, which may be its own, through NotifyAllocator.
  STDMETHOD(GetAllocator)(IMemAllocator * *ppAllocator) PURE;
  // With bReadOnly set, the receiver must not change samples in place, because the sender or
  // another branch may still read the same buffer.
  STDMETHOD(NotifyAllocator)(IMemAllocator * pAllocator, BOOL bReadOnly) PURE;
  STDMETHOD(GetAllocatorRequirements)(ALLOCATOR_PROPERTIES * pProps) PURE;
  // May block, and that is how a renderer paces the stream. A receiver that keeps the sample after
  // returning must AddRef it. S_FALSE means that no more data is wanted, so the sender should stop
  // as it would on a failure.
  STDMETHOD(Receive)(IMediaSample * pSample) PURE;
  // nSamplesProcessed tells the sender how far the batch got before an error or a refusal.
  STDMETHOD(ReceiveMultiple)(IMediaSample * *pSamples, LONG nSamples, LONG * nSamplesProcessed) PURE;
  // S_OK means that Receive may block and S_FALSE that it will not; a sender that must not stall
  // uses this to decide whether to deliver from a thread of its own.
  STDMETHOD(ReceiveCanBlock)() PURE;

 protected:
  ~IMemInputPin() = default;
};
using PMEMINPUTPIN = IMemInputPin*;

DECLARE_INTERFACE_IID_(IAsyncReader, IUnknown, "56A868AA-0AD4-11CE-B03A-0020AF0BA770") {
  STDMETHOD(RequestAllocator)(IMemAllocator * pPreferred, ALLOCATOR_PROPERTIES * pProps,
                              IMemAllocator * *ppActual) PURE;
  // Queues a read whose range is given by the sample's times, as byte offsets multiplied by UNITS:
  // bytes 4096 to 8192 are 40,960,000,000 to 81,920,000,000. Offsets, length and address must meet
  // the agreed alignment. dwUser comes back from WaitForNext to identify the request.
  STDMETHOD(Request)(IMediaSample * pSample, DWORD_PTR dwUser) PURE;
  // Requests may complete in another order than they were made. A failed read can still return its
  // sample along with the error code, and the caller must release it.
  STDMETHOD(WaitForNext)(DWORD dwTimeout, IMediaSample * *ppSample, DWORD_PTR * pdwUser) PURE;
  STDMETHOD(SyncReadAligned)(IMediaSample * pSample) PURE;
  // Takes plain byte positions and needs no alignment or allocator, which suits header parsing.
  // S_FALSE reports that fewer bytes were read, as at the end of the file.
  STDMETHOD(SyncRead)(LONGLONG llPosition, LONG lLength, BYTE * pBuffer) PURE;
  STDMETHOD(Length)(LONGLONG * pTotal, LONGLONG * pAvailable) PURE;
  STDMETHOD(BeginFlush)() PURE;
  STDMETHOD(EndFlush)() PURE;

 protected:
  ~IAsyncReader() = default;
};

// ---------------------------------------------------------------- quality
DECLARE_INTERFACE_IID_(IQualityControl, IUnknown, "56A868A5-0AD4-11CE-B03A-0020AF0BA770") {
  STDMETHOD(Notify)(IBaseFilter * pSelf, Quality q) PURE;
  STDMETHOD(SetSink)(IQualityControl * piqc) PURE;

 protected:
  ~IQualityControl() = default;
};

// ---------------------------------------------------------------- graph
DECLARE_INTERFACE_IID_(IFilterGraph, IUnknown, "56A8689F-0AD4-11CE-B03A-0020AF0BA770") {
  // If the name is already taken the filter can still be added under a changed one, reported by
  // the success code VFW_S_DUPLICATE_NAME.
  STDMETHOD(AddFilter)(IBaseFilter * pFilter, LPCWSTR pName) PURE;
  STDMETHOD(RemoveFilter)(IBaseFilter * pFilter) PURE;
  STDMETHOD(EnumFilters)(IEnumFilters * *ppEnum) PURE;
  STDMETHOD(FindFilterByName)(LPCWSTR pName, IBaseFilter * *ppFilter) PURE;
  // Joins exactly these two pins without trying filters in between, unlike IGraphBuilder::Connect.
  STDMETHOD(ConnectDirect)(IPin * ppinOut, IPin * ppinIn, const AM_MEDIA_TYPE* pmt) PURE;
  STDMETHOD(Reconnect)(IPin * ppin) PURE;
  // Breaks one side of a connection; a full disconnect takes a call for each of the two pins.
  STDMETHOD(Disconnect)(IPin * ppin) PURE;
  STDMETHOD(SetDefaultSyncSource)() PURE;

 protected:
  ~IFilterGraph() = default;
};
using PFILTERGRAPH = IFilterGraph*;

DECLARE_INTERFACE_IID_(IGraphBuilder, IFilterGraph, "56A868A9-0AD4-11CE-B03A-0020AF0BA770") {
  // May insert intermediate filters when the pins do not agree directly, so the graph can hold
  // more filters afterwards.
  STDMETHOD(Connect)(IPin * ppinOut, IPin * ppinIn) PURE;
  STDMETHOD(Render)(IPin * ppinOut) PURE;
  STDMETHOD(RenderFile)(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) PURE;
  STDMETHOD(AddSourceFilter)(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter * *ppFilter) PURE;
  STDMETHOD(SetLogFile)(DWORD_PTR hFile) PURE;
  STDMETHOD(Abort)() PURE;
  STDMETHOD(ShouldOperationContinue)() PURE;

 protected:
  ~IGraphBuilder() = default;
};

#define AM_RENDEREX_RENDERTOEXISTINGRENDERERS 0x01

DECLARE_INTERFACE_IID_(IFilterGraph2, IGraphBuilder, "36B73882-C2C8-11CF-8B46-00805F6CEF60") {
  STDMETHOD(AddSourceFilterForMoniker)(IMoniker * pMoniker, IBindCtx * pCtx, LPCWSTR lpcwstrFilterName,
                                       IBaseFilter * *ppFilter) PURE;
  STDMETHOD(ReconnectEx)(IPin * ppin, const AM_MEDIA_TYPE* pmt) PURE;
  // With AM_RENDEREX_RENDERTOEXISTINGRENDERERS the stream has to end in renderers already in the
  // graph; without the flag new ones may be added, as with Render.
  STDMETHOD(RenderEx)(IPin * pPinOut, DWORD dwFlags, DWORD * pvContext) PURE;

 protected:
  ~IFilterGraph2() = default;
};

DECLARE_INTERFACE_IID_(IMediaEventSink, IUnknown, "56A868A2-0AD4-11CE-B03A-0020AF0BA770") {
  // The meaning of the parameters depends on EventCode. They are pointer-sized because some events
  // pass a string or an interface.
  STDMETHOD(Notify)(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) PURE;

 protected:
  ~IMediaEventSink() = default;
};

DECLARE_INTERFACE_IID_(IFileSourceFilter, IUnknown, "56A868A6-0AD4-11CE-B03A-0020AF0BA770") {
  STDMETHOD(Load)(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) PURE;
  STDMETHOD(GetCurFile)(LPOLESTR * ppszFileName, AM_MEDIA_TYPE * pmt) PURE;

 protected:
  ~IFileSourceFilter() = default;
};

DECLARE_INTERFACE_IID_(IFileSinkFilter, IUnknown, "A2104830-7C70-11CF-8BCE-00AA00A3F1A6") {
  STDMETHOD(SetFileName)(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) PURE;
  STDMETHOD(GetCurFile)(LPOLESTR * ppszFileName, AM_MEDIA_TYPE * pmt) PURE;

 protected:
  ~IFileSinkFilter() = default;
};

enum AMFILESINKFLAGS { AM_FILE_OVERWRITE = 0x00000001 };

DECLARE_INTERFACE_IID_(IFileSinkFilter2, IFileSinkFilter, "00855B90-CE1B-11D0-BD4F-00A0C911CE86") {
  STDMETHOD(SetMode)(DWORD dwFlags) PURE;
  STDMETHOD(GetMode)(DWORD * pdwFlags) PURE;

 protected:
  ~IFileSinkFilter2() = default;
};

DECLARE_INTERFACE_IID_(IStreamBuilder, IUnknown, "56A868BF-0AD4-11CE-B03A-0020AF0BA770") {
  STDMETHOD(Render)(IPin * ppinOut, IGraphBuilder * pGraph) PURE;
  STDMETHOD(Backout)(IPin * ppinOut, IGraphBuilder * pGraph) PURE;

 protected:
  ~IStreamBuilder() = default;
};

DECLARE_INTERFACE_IID_(IAMOpenProgress, IUnknown, "8E1C39A1-DE53-11CF-AA63-0080C744528D") {
  STDMETHOD(QueryProgress)(LONGLONG * pllTotal, LONGLONG * pllCurrent) PURE;
  STDMETHOD(AbortOperation)() PURE;

 protected:
  ~IAMOpenProgress() = default;
};

// Dynamic reconnection.
typedef enum _AM_GRAPH_CONFIG_RECONNECT_FLAGS {
  AM_GRAPH_CONFIG_RECONNECT_DIRECTCONNECT = 0x1,
  AM_GRAPH_CONFIG_RECONNECT_CACHE_REMOVED_FILTERS = 0x2,
  AM_GRAPH_CONFIG_RECONNECT_USE_ONLY_CACHED_FILTERS = 0x4
} AM_GRAPH_CONFIG_RECONNECT_FLAGS;

typedef enum _REM_FILTER_FLAGS { REMFILTERF_LEAVECONNECTED = 0x1 } REM_FILTER_FLAGS;

typedef enum _AM_FILTER_FLAGS { AM_FILTER_FLAGS_REMOVABLE = 0x1 } AM_FILTER_FLAGS;

DECLARE_INTERFACE_IID_(IPinConnection, IUnknown, "4A9A62D3-27D4-403D-91E9-89F540E55833") {
  STDMETHOD(DynamicQueryAccept)(const AM_MEDIA_TYPE* pmt) PURE;
  // The event stands in for the usual end-of-stream handling: the pin signals it when the end
  // arrives, which is how the graph learns that old data has drained. A null handle cancels the
  // request.
  STDMETHOD(NotifyEndOfStream)(HANDLE hNotifyEvent) PURE;
  STDMETHOD(IsEndPin)() PURE;
  STDMETHOD(DynamicDisconnect)() PURE;

 protected:
  ~IPinConnection() = default;
};

DECLARE_INTERFACE_IID_(IGraphConfigCallback, IUnknown, "ADE0FD60-D19D-11D2-ABF6-00A0C905F375") {
  // Called back from IGraphConfig::Reconfigure with the same pvContext and dwFlags, while the
  // graph is locked against other changes; waiting here for a thread that needs the graph would
  // deadlock.
  STDMETHOD(Reconfigure)(PVOID pvContext, DWORD dwFlags) PURE;

 protected:
  ~IGraphConfigCallback() = default;
};

DECLARE_INTERFACE_IID_(IGraphConfig, IUnknown, "03A1EB8E-32BF-4245-8502-114D08A9CB88") {
  // Replaces a connection while the graph keeps running. hAbortEvent lets another thread break off
  // the wait for data to drain.
  STDMETHOD(Reconnect)(IPin * pOutputPin, IPin * pInputPin, const AM_MEDIA_TYPE* pmtFirstConnection,
                       IBaseFilter* pUsingFilter, HANDLE hAbortEvent, DWORD dwFlags) PURE;
  STDMETHOD(Reconfigure)(IGraphConfigCallback * pCallback, PVOID pvContext, DWORD dwFlags, HANDLE hAbortEvent) PURE;
  STDMETHOD(AddFilterToCache)(IBaseFilter * pFilter) PURE;
  STDMETHOD(EnumCacheFilter)(IEnumFilters * *pEnum) PURE;
  STDMETHOD(RemoveFilterFromCache)(IBaseFilter * pFilter) PURE;
  STDMETHOD(GetStartTime)(REFERENCE_TIME * prtStart) PURE;
  STDMETHOD(PushThroughData)(IPin * pOutputPin, IPinConnection * pConnection, HANDLE hEventAbort) PURE;
  STDMETHOD(SetFilterFlags)(IBaseFilter * pFilter, DWORD dwFlags) PURE;
  STDMETHOD(GetFilterFlags)(IBaseFilter * pFilter, DWORD * pdwFlags) PURE;
  STDMETHOD(RemoveFilterEx)(IBaseFilter * pFilter, DWORD Flags) PURE;

 protected:
  ~IGraphConfig() = default;
};

// ---------------------------------------------------------------- seeking
typedef enum AM_SEEKING_SeekingFlags {
  // The low two bits form one number rather than two flags: incremental (3) has the bits of both
  // absolute (1) and relative (2). Mask before comparing: 0x5 & 0x3 = 1 is absolute positioning,
  // and the remaining 0x4 asks for a key frame.
  AM_SEEKING_NoPositioning = 0x0,
  AM_SEEKING_AbsolutePositioning = 0x1,
  AM_SEEKING_RelativePositioning = 0x2,
  AM_SEEKING_IncrementalPositioning = 0x3,
  AM_SEEKING_PositioningBitsMask = 0x3,
  AM_SEEKING_SeekToKeyFrame = 0x4,
  AM_SEEKING_ReturnTime = 0x8,
  AM_SEEKING_Segment = 0x10,
  AM_SEEKING_NoFlush = 0x20
} AM_SEEKING_SEEKING_FLAGS;

typedef enum AM_SEEKING_SeekingCapabilities {
  AM_SEEKING_CanSeekAbsolute = 0x1,
  AM_SEEKING_CanSeekForwards = 0x2,
  AM_SEEKING_CanSeekBackwards = 0x4,
  AM_SEEKING_CanGetCurrentPos = 0x8,
  AM_SEEKING_CanGetStopPos = 0x10,
  AM_SEEKING_CanGetDuration = 0x20,
  AM_SEEKING_CanPlayBackwards = 0x40,
  AM_SEEKING_CanDoSegments = 0x80,
  AM_SEEKING_Source = 0x100
} AM_SEEKING_SEEKING_CAPABILITIES;

DECLARE_INTERFACE_IID_(IMediaSeeking, IUnknown, "36B73880-C2C8-11CF-8B46-00805F6CEF60") {
  STDMETHOD(GetCapabilities)(DWORD * pCapabilities) PURE;
  // pCapabilities goes in as the wanted bits and comes out as those present. S_OK means that the
  // whole set is there and S_FALSE just a part, so SUCCEEDED alone does not prove support.
  STDMETHOD(CheckCapabilities)(DWORD * pCapabilities) PURE;
  STDMETHOD(IsFormatSupported)(const GUID* pFormat) PURE;
  STDMETHOD(QueryPreferredFormat)(GUID * pFormat) PURE;
  STDMETHOD(GetTimeFormat)(GUID * pFormat) PURE;
  STDMETHOD(IsUsingTimeFormat)(const GUID* pFormat) PURE;
  // Changes the unit of the positions and durations in the other methods, so values read earlier
  // must be converted or read again.
  STDMETHOD(SetTimeFormat)(const GUID* pFormat) PURE;
  STDMETHOD(GetDuration)(LONGLONG * pDuration) PURE;
  STDMETHOD(GetStopPosition)(LONGLONG * pStop) PURE;
  STDMETHOD(GetCurrentPosition)(LONGLONG * pCurrent) PURE;
  STDMETHOD(ConvertTimeFormat)(LONGLONG * pTarget, const GUID* pTargetFormat, LONGLONG Source,
                               const GUID* pSourceFormat) PURE;
  // The two flag words are independent. An absolute current position of 100,000,000 with an
  // incremental stop of 50,000,000 plays to 150,000,000, since the increment counts from the
  // current position; a relative stop would count from the old stop. AM_SEEKING_ReturnTime has the
  // resulting time written back through the pointer.
  STDMETHOD(SetPositions)(LONGLONG * pCurrent, DWORD dwCurrentFlags, LONGLONG * pStop, DWORD dwStopFlags) PURE;
  STDMETHOD(GetPositions)(LONGLONG * pCurrent, LONGLONG * pStop) PURE;
  STDMETHOD(GetAvailable)(LONGLONG * pEarliest, LONGLONG * pLatest) PURE;
  // Zero is not a way to pause and is refused; negative rates need a source that can play
  // backwards.
  STDMETHOD(SetRate)(double dRate) PURE;
  STDMETHOD(GetRate)(double* pdRate) PURE;
  STDMETHOD(GetPreroll)(LONGLONG * pllPreroll) PURE;

 protected:
  ~IMediaSeeking() = default;
};
using PMEDIASEEKING = IMediaSeeking*;

// ---------------------------------------------------------------- mapper
#define MERIT_PREFERRED 0x800000
// Merits are plain numbers with room between the names, so a filter can register at MERIT_NORMAL +
// 1 to be tried ahead of normal ones. Automatic graph building passes over merits at or below
// MERIT_DO_NOT_USE, which takes in both compressor values.
#define MERIT_NORMAL 0x600000
#define MERIT_UNLIKELY 0x400000
#define MERIT_DO_NOT_USE 0x200000
#define MERIT_SW_COMPRESSOR 0x100000
#define MERIT_HW_COMPRESSOR 0x100050

typedef struct {
  CLSID Clsid;
  LPWSTR Name;
} REGFILTER;

typedef struct {
  const CLSID* clsMajorType;
  const CLSID* clsMinorType;
} REGPINTYPES;

typedef struct {
  LPWSTR strName;
  BOOL bRendered;
  BOOL bOutput;
  BOOL bZero;
  BOOL bMany;
  const CLSID* clsConnectsToFilter;
  const WCHAR* strConnectsToPin;
  UINT nMediaTypes;
  const REGPINTYPES* lpMediaType;
} REGFILTERPINS;

typedef struct {
  CLSID clsMedium;
  DWORD dw1;
  DWORD dw2;
} REGPINMEDIUM;

// The four BOOLs of REGFILTERPINS packed into the dwFlags of REGFILTERPINS2: an output pin that
// may have many instances is 0x8 | 0x4 = 0xC.
enum {
  REG_PINFLAG_B_ZERO = 0x1,
  REG_PINFLAG_B_RENDERER = 0x2,
  REG_PINFLAG_B_MANY = 0x4,
  REG_PINFLAG_B_OUTPUT = 0x8
};

typedef struct {
  DWORD dwFlags;
  UINT cInstances;
  UINT nMediaTypes;
  const REGPINTYPES* lpMediaType;
  UINT nMediums;
  const REGPINMEDIUM* lpMedium;
  const CLSID* clsPinCategory;
} REGFILTERPINS2;

typedef struct {
  // Selects the union member: 1 means cPins with rgPins, 2 means cPins2 with rgPins2. The members
  // overlap, so a wrong version makes a reader walk one array with the other's element size.
  DWORD dwVersion;
  DWORD dwMerit;
  union {
    struct {
      ULONG cPins;
      const REGFILTERPINS* rgPins;
    };
    struct {
      ULONG cPins2;
      const REGFILTERPINS2* rgPins2;
    };
  };
} REGFILTER2;

static_assert(sizeof(REGPINTYPES) == 16);
// strName and the four BOOLs take 24 bytes, the two pointers reach 40, and nMediaTypes is padded
// so that lpMediaType starts at 48 and ends at 56.
static_assert(sizeof(REGFILTERPINS) == 56);
static_assert(offsetof(REGFILTERPINS, clsConnectsToFilter) == 24);
static_assert(sizeof(REGPINMEDIUM) == 24);
static_assert(sizeof(REGFILTERPINS2) == 48);
static_assert(offsetof(REGFILTERPINS2, clsPinCategory) == 40);
static_assert(sizeof(REGFILTER2) == 24);
// The version and merit take 8 bytes; in the union the 4-byte count is padded to 8, so the pointer
// lands at 16 for both versions.
static_assert(offsetof(REGFILTER2, rgPins2) == 16);

DECLARE_INTERFACE_IID_(IEnumRegFilters, IUnknown, "56A868A4-0AD4-11CE-B03A-0020AF0BA770") {
  STDMETHOD(Next)(ULONG cFilters, REGFILTER * *apRegFilter, ULONG * pcFetched) PURE;
  STDMETHOD(Skip)(ULONG cFilters) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumRegFilters * *ppEnum) PURE;

 protected:
  ~IEnumRegFilters() = default;
};

DECLARE_INTERFACE_IID_(IFilterMapper, IUnknown, "56A868A3-0AD4-11CE-B03A-0020AF0BA770") {
  STDMETHOD(RegisterFilter)(CLSID clsid, LPCWSTR Name, DWORD dwMerit) PURE;
  STDMETHOD(RegisterFilterInstance)(CLSID clsid, LPCWSTR Name, CLSID * MRId) PURE;
  STDMETHOD(RegisterPin)(CLSID Filter, LPCWSTR Name, BOOL bRendered, BOOL bOutput, BOOL bZero, BOOL bMany,
                         CLSID ConnectsToFilter, LPCWSTR ConnectsToPin) PURE;
  STDMETHOD(RegisterPinType)(CLSID clsFilter, LPCWSTR strName, CLSID clsMajorType, CLSID clsSubType) PURE;
  STDMETHOD(UnregisterFilter)(CLSID Filter) PURE;
  STDMETHOD(UnregisterFilterInstance)(CLSID MRId) PURE;
  STDMETHOD(UnregisterPin)(CLSID Filter, LPCWSTR Name) PURE;
  STDMETHOD(EnumMatchingFilters)(IEnumRegFilters * *ppEnum, DWORD dwMerit, BOOL bInputNeeded, CLSID clsInMaj,
                                 CLSID clsInSub, BOOL bRender, BOOL bOututNeeded, CLSID clsOutMaj,
                                 CLSID clsOutSub) PURE;

 protected:
  ~IFilterMapper() = default;
};

DECLARE_INTERFACE_IID_(IFilterMapper2, IUnknown, "B79BB0B0-33C1-11D1-ABE1-00A0C905F375") {
  STDMETHOD(CreateCategory)(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCWSTR Description) PURE;
  STDMETHOD(UnregisterFilter)(const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID Filter) PURE;
  // A null pclsidCategory files the filter under the general DirectShow category, and a null
  // szInstance uses the filter's CLSID as its key. ppMoniker works both ways: it can supply a
  // moniker to write the data to, or receive the new one.
  STDMETHOD(RegisterFilter)(REFCLSID clsidFilter, LPCWSTR Name, IMoniker * *ppMoniker, const CLSID* pclsidCategory,
                            LPCOLESTR szInstance, const REGFILTER2* prf2) PURE;
  // pInputTypes and pOutputTypes hold major and subtype in pairs, and the counts are of pairs:
  // cInputTypes = 3 needs an array of 6 GUIDs. Passing the number of GUIDs would make the search
  // read past the end.
  STDMETHOD(EnumMatchingFilters)(IEnumMoniker * *ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit,
                                 BOOL bInputNeeded, DWORD cInputTypes, const GUID* pInputTypes,
                                 const REGPINMEDIUM* pMedIn, const CLSID* pPinCategoryIn, BOOL bRender,
                                 BOOL bOutputNeeded, DWORD cOutputTypes, const GUID* pOutputTypes,
                                 const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) PURE;

 protected:
  ~IFilterMapper2() = default;
};

DECLARE_INTERFACE_IID_(IAMFilterData, IUnknown, "97F7C4D4-547B-4A5F-8332-536430AD2E4D") {
  STDMETHOD(ParseFilterData)(BYTE * rgbFilterData, ULONG cb, BYTE * *prgbRegFilter2) PURE;
  STDMETHOD(CreateFilterData)(REGFILTER2 * prf2, BYTE * *prgbFilterData, ULONG * pcb) PURE;

 protected:
  ~IAMFilterData() = default;
};

// ICreateDevEnum::CreateClassEnumerator flags.
#define CDEF_CLASS_DEFAULT 0x0001
#define CDEF_BYPASS_CLASS_MANAGER 0x0002
#define CDEF_MERIT_ABOVE_DO_NOT_USE 0x0008
#define CDEF_DEVMON_CMGR_DEVICE 0x0010
#define CDEF_DEVMON_DMO 0x0020
#define CDEF_DEVMON_PNP_DEVICE 0x0040
#define CDEF_DEVMON_FILTER 0x0080
// The union of the four device bits: 0x10 | 0x20 | 0x40 | 0x80 = 0xF0. If none of them is set, the
// enumeration is not narrowed by kind.
#define CDEF_DEVMON_SELECTIVE_MASK 0x00F0

DECLARE_INTERFACE_IID_(ICreateDevEnum, IUnknown, "29840822-5B84-11D0-BD3B-00A0C911CE86") {
  // An empty category gives S_FALSE and a null enumerator, so check for S_OK before using the
  // pointer.
  STDMETHOD(CreateClassEnumerator)(REFCLSID clsidDeviceClass, IEnumMoniker * *ppEnumMoniker, DWORD dwFlags) PURE;

 protected:
  ~ICreateDevEnum() = default;
};

// ---------------------------------------------------------------- extras
DECLARE_INTERFACE_IID_(IKsPropertySet, IUnknown, "31EFAC30-515C-11D0-A9AA-00AA0061BE93") {
  STDMETHOD(Set)(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData, LPVOID pPropData,
                 DWORD cbPropData) PURE;
  STDMETHOD(Get)(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData, LPVOID pPropData,
                 DWORD cbPropData, DWORD * pcbReturned) PURE;
  // Reports read and write support as separate bits, so a property that can be set need not be
  // readable.
  STDMETHOD(QuerySupported)(REFGUID guidPropSet, DWORD dwPropID, DWORD * pTypeSupport) PURE;

 protected:
  ~IKsPropertySet() = default;
};

// Frame stepping: the graph asks a renderer through its property set
// (AM_KSPROPSETID_FrameStep) to show a number of frames and then pause.
DECLARE_INTERFACE_IID_(IVideoFrameStep, IUnknown, "E46A9787-2B71-444D-A4B5-1FAB7B708D6A") {
  STDMETHOD(Step)(DWORD dwFrames, IUnknown * pStepObject) PURE;
  STDMETHOD(CanStep)(long bMultiple, IUnknown* pStepObject) PURE;
  STDMETHOD(CancelStep)() PURE;

 protected:
  ~IVideoFrameStep() = default;
};

typedef enum _AM_PROPERTY_FRAMESTEP {
  AM_PROPERTY_FRAMESTEP_STEP = 0x01,
  AM_PROPERTY_FRAMESTEP_CANCEL = 0x02,
  AM_PROPERTY_FRAMESTEP_CANSTEP = 0x03,
  AM_PROPERTY_FRAMESTEP_CANSTEPMULTIPLE = 0x04
} AM_PROPERTY_FRAMESTEP;

typedef struct _AM_FRAMESTEP_STEP {
  DWORD dwFramesToStep;
} AM_FRAMESTEP_STEP;

#define AMSTREAMSELECTINFO_ENABLED 0x1
#define AMSTREAMSELECTINFO_EXCLUSIVE 0x2
// The ENABLE values go into Enable and the INFO values come out of Info. Both pairs use 1 and 2
// with different meanings, and passing 0 to Enable turns the stream off.
#define AMSTREAMSELECTENABLE_ENABLE 0x1
#define AMSTREAMSELECTENABLE_ENABLEALL 0x2

DECLARE_INTERFACE_IID_(IAMStreamSelect, IUnknown, "C1960960-17F5-11D1-ABE1-00A0C905F375") {
  STDMETHOD(Count)(DWORD * pcStreams) PURE;
  // Outputs that the caller does not need may be null. A returned media type and name must be
  // freed by the caller and returned objects released. Streams with the same pdwGroup are
  // alternatives to one another.
  STDMETHOD(Info)(LONG lIndex, AM_MEDIA_TYPE * *ppmt, DWORD * pdwFlags, LCID * plcid, DWORD * pdwGroup,
                  LPWSTR * ppszName, IUnknown * *ppObject, IUnknown * *ppUnk) PURE;
  STDMETHOD(Enable)(LONG lIndex, DWORD dwFlags) PURE;

 protected:
  ~IAMStreamSelect() = default;
};

typedef struct tagCAUUID {
  // GetPages allocates pElems with CoTaskMemAlloc, and the caller frees that array; the structure
  // itself is the caller's.
  ULONG cElems;
  GUID* pElems;
} CAUUID, *LPCAUUID;

DECLARE_INTERFACE_IID_(ISpecifyPropertyPages, IUnknown, "B196B28B-BAB4-101A-B69C-00AA00341D07") {
  STDMETHOD(GetPages)(CAUUID * pPages) PURE;

 protected:
  ~ISpecifyPropertyPages() = default;
};

// A clock's default timer resolution for its advises (0: the system default).
DECLARE_INTERFACE_IID_(IReferenceClockTimerControl, IUnknown, "EBEC459C-2ECA-4D42-A8AF-30DF557614B8") {
  STDMETHOD(SetDefaultTimerResolution)(REFERENCE_TIME timerResolution) PURE;
  STDMETHOD(GetDefaultTimerResolution)(REFERENCE_TIME * pTimerResolution) PURE;

 protected:
  ~IReferenceClockTimerControl() = default;
};

DECLARE_INTERFACE_IID_(IAMLatency, IUnknown, "62EA93BA-EC62-11D2-B770-00C04FB6BD3D") {
  STDMETHOD(GetLatency)(REFERENCE_TIME * prtLatency) PURE;

 protected:
  ~IAMLatency() = default;
};

enum _AM_PUSHSOURCE_FLAGS {
  // Capabilities lie in the low 16 bits and requirements start at 0x10000, so one ULONG holds
  // both: 0x10002 is a source that is not live and wants the stream clock.
  AM_PUSHSOURCECAPS_INTERNAL_RM = 0x1,
  AM_PUSHSOURCECAPS_NOT_LIVE = 0x2,
  AM_PUSHSOURCECAPS_PRIVATE_CLOCK = 0x4,
  AM_PUSHSOURCEREQS_USE_STREAM_CLOCK = 0x10000,
  AM_PUSHSOURCEREQS_USE_CLOCK_CHAIN = 0x20000
};

// A source that pushes data as it comes (capture, network): live unless it
// says AM_PUSHSOURCECAPS_NOT_LIVE.
DECLARE_INTERFACE_IID_(IAMPushSource, IAMLatency, "F185FE76-E64E-11D2-B76E-00C04FB6BD3D") {
  STDMETHOD(GetPushSourceFlags)(ULONG * pFlags) PURE;
  STDMETHOD(SetPushSourceFlags)(ULONG Flags) PURE;
  STDMETHOD(SetStreamOffset)(REFERENCE_TIME rtOffset) PURE;
  STDMETHOD(GetStreamOffset)(REFERENCE_TIME * prtOffset) PURE;
  STDMETHOD(GetMaxStreamOffset)(REFERENCE_TIME * prtMaxOffset) PURE;
  STDMETHOD(SetMaxStreamOffset)(REFERENCE_TIME rtMaxOffset) PURE;

 protected:
  ~IAMPushSource() = default;
};

typedef enum _AM_INTF_SEARCH_FLAGS {
  AM_INTF_SEARCH_INPUT_PIN = 0x1,
  AM_INTF_SEARCH_OUTPUT_PIN = 0x2,
  AM_INTF_SEARCH_FILTER = 0x4
} AM_INTF_SEARCH_FLAGS;

DECLARE_INTERFACE_IID_(IAMGraphStreams, IUnknown, "632105FA-072E-11D3-8AF9-00C04FB6BD3D") {
  // The search runs against the data flow from pPin, and dwFlags picks whether input pins, output
  // pins, filters or a mix of them are asked. The interface found carries a reference for the
  // caller.
  STDMETHOD(FindUpstreamInterface)(IPin * pPin, REFIID riid, void** ppvInterface, DWORD dwFlags) PURE;
  STDMETHOD(SyncUsingStreamOffset)(BOOL bUseStreamOffset) PURE;
  STDMETHOD(SetMaxGraphLatency)(REFERENCE_TIME rtMaxGraphLatency) PURE;

 protected:
  ~IAMGraphStreams() = default;
};

// The seeking of CLSID_SeekingPassThru: a filter aggregates it and gives it
// the input pin whose upstream it passes seeking to.
DECLARE_INTERFACE_IID_(ISeekingPassThru, IUnknown, "36B73883-C2C8-11CF-8B46-00805F6CEF60") {
  // Must come before seeking calls are made on the object, since pPin is the pin through which
  // they find the upstream source.
  STDMETHOD(Init)(BOOL bSupportRendering, IPin * pPin) PURE;

 protected:
  ~ISeekingPassThru() = default;
};

// The IID_ constants of the interfaces above, for code that names them so.
#define QMV_DSHOW_IID(name) inline constexpr GUID IID_##name = __uuidof(name)
// The macro pastes the name after IID_ and takes the value from __uuidof, so the GUID text stands
// just once, in the interface's declaration. As inline constexpr, the constant can sit in a header
// included by many sources without duplicate definitions.
QMV_DSHOW_IID(IPin);
QMV_DSHOW_IID(IEnumPins);
QMV_DSHOW_IID(IEnumMediaTypes);
QMV_DSHOW_IID(IReferenceClock);
QMV_DSHOW_IID(IMediaFilter);
QMV_DSHOW_IID(IBaseFilter);
QMV_DSHOW_IID(IEnumFilters);
QMV_DSHOW_IID(IAMFilterMiscFlags);
QMV_DSHOW_IID(IAMovieSetup);
QMV_DSHOW_IID(IMediaSample);
QMV_DSHOW_IID(IMediaSample2);
QMV_DSHOW_IID(IMemAllocator);
QMV_DSHOW_IID(IMemAllocatorCallbackTemp);
QMV_DSHOW_IID(IMemAllocatorNotifyCallbackTemp);
QMV_DSHOW_IID(IMemInputPin);
QMV_DSHOW_IID(IAsyncReader);
QMV_DSHOW_IID(IQualityControl);
QMV_DSHOW_IID(IFilterGraph);
QMV_DSHOW_IID(IGraphBuilder);
QMV_DSHOW_IID(IFilterGraph2);
QMV_DSHOW_IID(IMediaEventSink);
QMV_DSHOW_IID(IFileSourceFilter);
QMV_DSHOW_IID(IStreamBuilder);
QMV_DSHOW_IID(IAMOpenProgress);
QMV_DSHOW_IID(IPinConnection);
QMV_DSHOW_IID(IGraphConfig);
QMV_DSHOW_IID(IGraphConfigCallback);
QMV_DSHOW_IID(IMediaSeeking);
QMV_DSHOW_IID(IReferenceClockTimerControl);
QMV_DSHOW_IID(IAMLatency);
QMV_DSHOW_IID(IAMPushSource);
QMV_DSHOW_IID(IAMGraphStreams);
QMV_DSHOW_IID(ISeekingPassThru);
QMV_DSHOW_IID(IEnumRegFilters);
QMV_DSHOW_IID(IFilterMapper);
QMV_DSHOW_IID(IFilterMapper2);
QMV_DSHOW_IID(IAMFilterData);
QMV_DSHOW_IID(ICreateDevEnum);
QMV_DSHOW_IID(IKsPropertySet);
QMV_DSHOW_IID(IVideoFrameStep);
QMV_DSHOW_IID(IAMStreamSelect);
QMV_DSHOW_IID(ISpecifyPropertyPages);
