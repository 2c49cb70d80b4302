// Start-up, times and services of the platform, and the two libraries
// (mfplat.dll, evr.dll) programs find these functions in by name.
#include <climits>
#include <cstdlib>
#include <mutex>
#include <numeric>

#include "platform/modules/libloaderapi.h"
#include "platform/mf/evr.h"
#include "platform/mf/Work.h"
#include "platform/mf/mfapi.h"
#include "platform/threads/profileapi.h"

namespace {

std::mutex g_startupLock;
unsigned g_startups = 0;

}  // namespace

extern "C" HRESULT WINAPI MFStartup(ULONG Version, DWORD) {
  if (Version != MF_VERSION) return MF_E_BAD_STARTUP_VERSION;
  std::lock_guard guard(g_startupLock);
  ++g_startups;
  return S_OK;
}

// Each start-up is matched by a shutdown; the last one runs the callbacks
// still queued and ends the work queue's thread before it returns, so a
// program that shuts down before it ends has no callback running after.
// The platform's objects work without a start-up, so the queue starts again
// with its next item.
extern "C" HRESULT WINAPI MFShutdown() {
  {
    std::lock_guard guard(g_startupLock);
    if (g_startups == 0 || --g_startups > 0) return S_OK;
  }
  qmv::platform::mf::ShutdownWorkQueue();
  return S_OK;
}

extern "C" MFTIME WINAPI MFGetSystemTime() {
  // The performance counter in 100-ns units, the time base presenters
  // compare against.
  LARGE_INTEGER counter{}, frequency{};
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return MFllMulDiv(counter.QuadPart, 10000000, frequency.QuadPart, 0);
}

extern "C" LONGLONG WINAPI MFllMulDiv(LONGLONG a, LONGLONG b, LONGLONG c, LONGLONG d) {
  if (c == 0) return a * b >= 0 ? LLONG_MAX : LLONG_MIN;  // as a division by zero saturates
  const __int128 product = static_cast<__int128>(a) * b + d;
  __int128 quotient = product / c;
  const __int128 remainder = product % c;
  // Round to the nearest, halves away from zero.
  if (remainder != 0 && 2 * (remainder < 0 ? -remainder : remainder) >= (c < 0 ? -c : c))
    quotient += ((product < 0) != (c < 0)) ? -1 : 1;
  if (quotient > LLONG_MAX) return LLONG_MAX;
  if (quotient < LLONG_MIN) return LLONG_MIN;
  return static_cast<LONGLONG>(quotient);
}

namespace {

// The broadcast and film rates whose frame times are not whole numbers of
// 100 ns: their average times are rounded one way and known by it.
struct StandardRate {
  UINT32 numerator, denominator;
  UINT64 average;
};
constexpr StandardRate kStandardRates[] = {
    {60000, 1001, 166833}, {30000, 1001, 333667}, {24000, 1001, 417083}, {60, 1, 166667},
    {30, 1, 333333},       {50, 1, 200000},       {25, 1, 400000},             {24, 1, 416667},
};

}  // namespace

extern "C" HRESULT WINAPI MFFrameRateToAverageTimePerFrame(UINT32 unNumerator, UINT32 unDenominator,
                                                           UINT64* punAverageTimePerFrame) {
  if (!punAverageTimePerFrame) return E_POINTER;
  *punAverageTimePerFrame = 0;
  if (!unNumerator) return S_OK;  // no rate, no frame time
  for (const auto& rate : kStandardRates) {
    if (static_cast<UINT64>(unNumerator) * rate.denominator == static_cast<UINT64>(rate.numerator) * unDenominator) {
      *punAverageTimePerFrame = rate.average;
      return S_OK;
    }
  }
  *punAverageTimePerFrame = static_cast<UINT64>(MFllMulDiv(10000000, unDenominator, unNumerator, 0));
  return S_OK;
}

extern "C" HRESULT WINAPI MFAverageTimePerFrameToFrameRate(UINT64 unAverageTimePerFrame, UINT32* punNumerator,
                                                           UINT32* punDenominator) {
  if (!punNumerator || !punDenominator) return E_POINTER;
  if (unAverageTimePerFrame == 0) {
    *punNumerator = 0;
    *punDenominator = 0;
    return S_OK;
  }
  for (const auto& rate : kStandardRates) {
    // Within one unit of a standard rate's time: that rate.
    if (unAverageTimePerFrame + 1 >= rate.average && unAverageTimePerFrame <= rate.average + 1) {
      *punNumerator = rate.numerator;
      *punDenominator = rate.denominator;
      return S_OK;
    }
  }
  UINT64 numerator = 10000000, denominator = unAverageTimePerFrame;
  const UINT64 g = std::gcd(numerator, denominator);
  numerator /= g;
  denominator /= g;
  while (denominator > 0xFFFFFFFFull) {  // keep both terms in 32 bits
    numerator = (numerator + 1) / 2;
    denominator /= 2;
  }
  *punNumerator = static_cast<UINT32>(numerator);
  *punDenominator = static_cast<UINT32>(denominator);
  return S_OK;
}

extern "C" HRESULT WINAPI MFGetService(IUnknown* punkObject, REFGUID guidService, REFIID riid, LPVOID* ppvObject) {
  if (!punkObject || !ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  IMFGetService* services = nullptr;
  HRESULT hr = punkObject->QueryInterface(IID_PPV_ARGS(&services));
  if (FAILED(hr)) return hr;
  hr = services->GetService(guidService, riid, ppvObject);
  services->Release();
  return hr;
}

namespace {

template <class F>
FARPROC Export(F* function) {
  return reinterpret_cast<FARPROC>(function);
}

const bool kRegistered = [] {
  qmv::platform::RegisterBuiltinModule(
      L"mfplat.dll",
      {{"MFStartup", Export(&MFStartup)},
       {"MFShutdown", Export(&MFShutdown)},
       {"MFCreateAttributes", Export(&MFCreateAttributes)},
       {"MFCreateMediaType", Export(&MFCreateMediaType)},
       {"MFCreateVideoMediaTypeFromSubtype", Export(&MFCreateVideoMediaTypeFromSubtype)},
       {"MFInitMediaTypeFromAMMediaType", Export(&MFInitMediaTypeFromAMMediaType)},
       {"MFCreateSample", Export(&MFCreateSample)},
       {"MFCreateMemoryBuffer", Export(&MFCreateMemoryBuffer)},
       {"MFCreateAsyncResult", Export(&MFCreateAsyncResult)},
       {"MFGetSystemTime", Export(&MFGetSystemTime)},
       {"MFllMulDiv", Export(&MFllMulDiv)},
       {"MFFrameRateToAverageTimePerFrame", Export(&MFFrameRateToAverageTimePerFrame)},
       {"MFAverageTimePerFrameToFrameRate", Export(&MFAverageTimePerFrameToFrameRate)},
       {"MFGetService", Export(&MFGetService)},
       {"MFCreatePresentationClock", Export(&MFCreatePresentationClock)},
       {"MFCreateSystemTimeSource", Export(&MFCreateSystemTimeSource)}});
  qmv::platform::RegisterBuiltinModule(
      L"evr.dll", {{"MFCreateVideoSampleFromSurface", Export(&MFCreateVideoSampleFromSurface)},
                   {"MFCreateDXSurfaceBuffer", Export(&MFCreateDXSurfaceBuffer)},
                   {"MFGetService", Export(&MFGetService)}});
  return true;
}();

}  // namespace
