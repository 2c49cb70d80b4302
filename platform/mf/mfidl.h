// Media Foundation's pipeline contracts: clocks and their state sinks, rate
// support, services, the topology's service lookup and tracked samples.
#pragma once

#include "platform/mf/mfobjects.h"

// Zero is the invalid state, so a zero-initialised variable does not read as running, stopped or
// paused.
typedef enum _MFCLOCK_STATE {
  MFCLOCK_STATE_INVALID = 0,
  MFCLOCK_STATE_RUNNING = 1,
  MFCLOCK_STATE_STOPPED = 2,
  MFCLOCK_STATE_PAUSED = 3
} MFCLOCK_STATE;

// Bits that GetClockCharacteristics may combine, so test them with a mask. With the 10 MHz bit
// set, clock times are already in 100 ns units, the unit of MFTIME; without it, scale them by
// qwClockFrequency from GetProperties.
typedef enum _MFCLOCK_CHARACTERISTICS_FLAGS {
  MFCLOCK_CHARACTERISTICS_FLAG_FREQUENCY_10MHZ = 0x2,
  MFCLOCK_CHARACTERISTICS_FLAG_ALWAYS_RUNNING = 0x4,
  MFCLOCK_CHARACTERISTICS_FLAG_IS_SYSTEM_CLOCK = 0x8
} MFCLOCK_CHARACTERISTICS_FLAGS;

typedef enum _MFCLOCK_RELATIONAL_FLAGS { MFCLOCK_RELATIONAL_FLAG_JITTER_NEVER_AHEAD = 0x1 } MFCLOCK_RELATIONAL_FLAGS;

typedef struct _MFCLOCK_PROPERTIES {
  unsigned long long qwCorrelationRate;
  GUID guidClockId;
  DWORD dwClockFlags;
  unsigned long long qwClockFrequency;
  DWORD dwClockTolerance;
  DWORD dwClockJitter;
} MFCLOCK_PROPERTIES;

// Ten million ticks a second make one tick 100 ns, so a clock at this frequency counts in MFTIME
// units: 400000 ticks are 40 ms.
#define MFCLOCK_FREQUENCY_HNS 10000000ull
#define MFCLOCK_TOLERANCE_UNKNOWN 50000u
#define MFCLOCK_JITTER_ISR 1000u
#define MFCLOCK_JITTER_DPC 4000u
#define MFCLOCK_JITTER_PASSIVE 10000u

// The order of the methods fixes their vtable slots, and callers built against the interface rely
// on it. Moving or inserting a method would send their calls to the wrong slot; the same holds for
// the other interfaces here.
DECLARE_INTERFACE_IID_(IMFClock, IUnknown, "2EB1E945-18B8-4139-9B1A-D5D584818530") {
  STDMETHOD(GetClockCharacteristics)(DWORD * pdwCharacteristics) PURE;
  // Both times describe the same moment, which lets a caller relate clock time to system time
  // without error from two separate reads.
  STDMETHOD(GetCorrelatedTime)(DWORD dwReserved, LONGLONG * pllClockTime, MFTIME * phnsSystemTime) PURE;
  STDMETHOD(GetContinuityKey)(DWORD * pdwContinuityKey) PURE;
  STDMETHOD(GetState)(DWORD dwReserved, MFCLOCK_STATE * peClockState) PURE;
  STDMETHOD(GetProperties)(MFCLOCK_PROPERTIES * pClockProperties) PURE;

 protected:
  // Protected and not virtual: code holding the interface cannot delete through it and has to use
  // Release, and no extra vtable slot appears after the methods.
  ~IMFClock() = default;
};

DECLARE_INTERFACE_IID_(IMFClockStateSink, IUnknown, "F6696E82-74F7-4F3D-A178-8A5E09C3659F") {
  // The offset may be PRESENTATION_CURRENT_POSITION instead of a real position, so a sink has to
  // test for that value before doing arithmetic with it.
  STDMETHOD(OnClockStart)(MFTIME hnsSystemTime, LONGLONG llClockStartOffset) PURE;
  STDMETHOD(OnClockStop)(MFTIME hnsSystemTime) PURE;
  STDMETHOD(OnClockPause)(MFTIME hnsSystemTime) PURE;
  STDMETHOD(OnClockRestart)(MFTIME hnsSystemTime) PURE;
  STDMETHOD(OnClockSetRate)(MFTIME hnsSystemTime, float flRate) PURE;

 protected:
  ~IMFClockStateSink() = default;
};

DECLARE_INTERFACE_IID_(IMFPresentationTimeSource, IMFClock, "7FF12CCE-F76F-41C2-863B-1666C8E5E139") {
  STDMETHOD(GetUnderlyingClock)(IMFClock * *ppClock) PURE;

 protected:
  ~IMFPresentationTimeSource() = default;
};

// The clock takes its time from the source given to SetTimeSource, so that call comes before
// Start. State changes made through Start, Pause and Stop are passed on to the registered sinks as
// the matching IMFClockStateSink calls.
DECLARE_INTERFACE_IID_(IMFPresentationClock, IMFClock, "868CE85C-8EA9-4F55-AB82-B009A910A805") {
  STDMETHOD(SetTimeSource)(IMFPresentationTimeSource * pTimeSource) PURE;
  STDMETHOD(GetTimeSource)(IMFPresentationTimeSource * *ppTimeSource) PURE;
  STDMETHOD(GetTime)(MFTIME * phnsClockTime) PURE;
  STDMETHOD(AddClockStateSink)(IMFClockStateSink * pStateSink) PURE;
  // Pairs with AddClockStateSink. A sink that is going away has to be removed first, or the clock
  // keeps notifying it.
  STDMETHOD(RemoveClockStateSink)(IMFClockStateSink * pStateSink) PURE;
  STDMETHOD(Start)(LONGLONG llClockStartOffset) PURE;
  STDMETHOD(Stop)() PURE;
  STDMETHOD(Pause)() PURE;

 protected:
  ~IMFPresentationClock() = default;
};

// Start from where the clock is (IMFPresentationClock::Start after a pause).
#define PRESENTATION_CURRENT_POSITION 0x7FFFFFFFFFFFFFFFll

// Differs from QueryInterface in that the service GUID picks the provider and riid the interface
// on it, so the object returned may be another one than the object asked.
DECLARE_INTERFACE_IID_(IMFGetService, IUnknown, "FA993888-4383-415A-A930-DD472A8CF6F7") {
  STDMETHOD(GetService)(REFGUID guidService, REFIID riid, LPVOID * ppvObject) PURE;

 protected:
  ~IMFGetService() = default;
};

typedef enum _MFRATE_DIRECTION { MFRATE_FORWARD = 0, MFRATE_REVERSE = 1 } MFRATE_DIRECTION;

DECLARE_INTERFACE_IID_(IMFRateSupport, IUnknown, "0A9CCDBC-D797-4563-9667-94EC5D79292D") {
  STDMETHOD(GetSlowestRate)(MFRATE_DIRECTION eDirection, BOOL fThin, float* pflRate) PURE;
  STDMETHOD(GetFastestRate)(MFRATE_DIRECTION eDirection, BOOL fThin, float* pflRate) PURE;
  // When the rate is refused, the last argument receives the closest rate that would be accepted,
  // so a caller can retry with it. A negative rate means reverse playback.
  STDMETHOD(IsRateSupported)(BOOL fThin, float flRate, float* pflNearestSupportedRate) PURE;

 protected:
  ~IMFRateSupport() = default;
};

// Setting a rate goes through here, after IMFRateSupport has told which rates are possible. The
// object is reached with MF_RATE_CONTROL_SERVICE, not necessarily by QueryInterface.
DECLARE_INTERFACE_IID_(IMFRateControl, IUnknown, "88DDCD21-03C3-4275-91ED-55EE3929328F") {
  STDMETHOD(SetRate)(BOOL fThin, float flRate) PURE;
  STDMETHOD(GetRate)(BOOL * pfThin, float* pflRate) PURE;

 protected:
  ~IMFRateControl() = default;
};

// The rate services a clock or a sink offers through IMFGetService.
DEFINE_GUID(MF_RATE_CONTROL_SERVICE, 0x866FA297, 0xB802, 0x4BF8, 0x9D, 0xC9, 0x5E, 0x3B, 0x6A, 0x9F, 0x53, 0xC9);

typedef enum _MF_SERVICE_LOOKUP_TYPE {
  MF_SERVICE_LOOKUP_UPSTREAM = 0,
  MF_SERVICE_LOOKUP_UPSTREAM_DIRECT = 1,
  MF_SERVICE_LOOKUP_DOWNSTREAM = 2,
  MF_SERVICE_LOOKUP_DOWNSTREAM_DIRECT = 3,
  MF_SERVICE_LOOKUP_ALL = 4,
  MF_SERVICE_LOOKUP_GLOBAL = 5
} MF_SERVICE_LOOKUP_TYPE;

DECLARE_INTERFACE_IID_(IMFTopologyServiceLookup, IUnknown, "FA993889-4383-415A-A930-DD472A8CF6F7") {
  // pnObjects works both ways: on entry it holds the number of elements in ppvObjects, on return
  // the number of pointers written. It must be set before the call.
  STDMETHOD(LookupService)
  (MF_SERVICE_LOOKUP_TYPE Type, DWORD dwIndex, REFGUID guidService, REFIID riid, LPVOID * ppvObjects,
   DWORD * pnObjects) PURE;

 protected:
  ~IMFTopologyServiceLookup() = default;
};

// The client fetches its pipeline pointers with LookupService while inside InitServicePointers and
// keeps them until ReleaseServicePointers, where it has to let go of them all. Pointers kept
// longer would hold pipeline objects alive in a reference cycle.
DECLARE_INTERFACE_IID_(IMFTopologyServiceLookupClient, IUnknown, "FA99388A-4383-415A-A930-DD472A8CF6F7") {
  STDMETHOD(InitServicePointers)(IMFTopologyServiceLookup * pLookup) PURE;
  STDMETHOD(ReleaseServicePointers)() PURE;

 protected:
  ~IMFTopologyServiceLookupClient() = default;
};

// A sample that tells its allocator when its last reference goes: instead of
// being destroyed it is handed back through the allocator's callback (the
// result's object is the sample), once per SetAllocator.
DECLARE_INTERFACE_IID_(IMFTrackedSample, IUnknown, "245BF8E9-0755-40F7-88A5-AE0F18D55E17") {
  // pUnkState comes back to the allocator through the async result's GetState. Since one call is
  // good for one return, an allocator that reuses samples calls this again before handing the
  // sample out the next time.
  STDMETHOD(SetAllocator)(IMFAsyncCallback * pSampleAllocator, IUnknown * pUnkState) PURE;

 protected:
  ~IMFTrackedSample() = default;
};

extern "C" {
// Asks `punkObject` for a service through its IMFGetService.
HRESULT WINAPI MFGetService(IUnknown* punkObject, REFGUID guidService, REFIID riid, LPVOID* ppvObject);
// A presentation clock without a time source, and the time source that runs
// on the system clock.
HRESULT WINAPI MFCreatePresentationClock(IMFPresentationClock** ppPresentationClock);
// Handing this source to the clock's SetTimeSource gives the clock created above something to run
// on.
HRESULT WINAPI MFCreateSystemTimeSource(IMFPresentationTimeSource** ppSystemTimeSource);
}
