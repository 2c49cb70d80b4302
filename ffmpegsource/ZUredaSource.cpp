/*
 * Opens a media file, makes a pin for its video and one for its audio stream, and answers state
 * and seeking calls for both. Load probes the file for streams and duration, then hands each pin a
 * positioned DecodeContext; SeekTo later replaces those contexts with fresh ones. Times are in 100
 * ns units. The segment bounds, the latched position and the duration are used under pStateLock,
 * while the boost switch is an atomic. SetPositions settles flags and bounds before SeekTo touches
 * a pin, so a request refused there leaves playback as it was.
 */
#include "ffmpegsource/ZUredaSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "platform/com/objbase.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/pathmap.h"
#include "platform/text/nls.h"

namespace qmv::zureda {

namespace {

constexpr DWORD kAllCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                   AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                                   AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

// True when the sum does not fit in 64 bits; `sum` then holds the wrapped value and must not be
// used.
bool AddOverflows(LONGLONG a, LONGLONG b, LONGLONG& sum) { return __builtin_add_overflow(a, b, &sum); }

}  // namespace

// The variant is kept by reference and must outlive the filter; both factories pass a
// namespace-scope constant.
Universal::Universal(LPUNKNOWN pUnk, HRESULT* phr, const Variant& variant)
    : CSource(nullptr, pUnk, *variant.clsid), m_variant(variant) {
  if (phr) *phr = S_OK;
}

Universal::~Universal() = default;

CUnknown* WINAPI Universal::CreateZUreda(LPUNKNOWN pUnk, HRESULT* phr) {
  auto* filter = new (std::nothrow) Universal(pUnk, phr, kZUredaSource);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CUnknown* WINAPI Universal::CreateTessaroute(LPUNKNOWN pUnk, HRESULT* phr) {
  auto* filter = new (std::nothrow) Universal(pUnk, phr, kTessaroute);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

STDMETHODIMP Universal::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  // Without the boost the request falls through to the base class, which does not know the
  // interface, although this class implements it.
  if (m_variant.dialogueBoost && riid == __uuidof(IQmvZUredaDialogueBoost))
    return GetInterface(static_cast<IQmvZUredaDialogueBoost*>(this), ppv);
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (riid == __uuidof(IFileSourceFilter)) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  return CSource::NonDelegatingQueryInterface(riid, ppv);
}

// The pin's base destructor removes it from the filter and lowers m_iPins, which is what ends the
// loop.
void Universal::DeletePins() {
  while (m_iPins > 0) delete m_paStreams[m_iPins - 1];
}

// Prefers a connected audio pin, then takes the first connected pin of either kind; null while
// nothing is connected. The choice is made anew at each call, so video takes over once audio is
// disconnected.
Output* Universal::SeekingPin() {
  for (int i = 0; i < m_iPins; ++i) {
    auto* pin = static_cast<Output*>(m_paStreams[i]);
    if (!pin->IsVideo() && pin->IsConnected()) return pin;
  }
  for (int i = 0; i < m_iPins; ++i)
    if (m_paStreams[i]->IsConnected()) return static_cast<Output*>(m_paStreams[i]);
  return nullptr;
}

// ------------------------------------------------------------ IFileSourceFilter

STDMETHODIMP Universal::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) {
  CAutoLock lock(pStateLock());
  if (!pszFileName) return E_POINTER;
  // A filter loads one file: once pins exist, a second Load is refused. Failed loads delete their
  // pins, so another try remains possible.
  if (m_State != State_Stopped || m_iPins > 0) return VFW_E_WRONG_STATE;
  DWORD attributes = GetFileAttributesW(pszFileName);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return VFW_E_NOT_FOUND;
  HANDLE file = CreateFileW(pszFileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  DWORD type = GetFileType(file);
  CloseHandle(file);
  // Devices and pipes can be opened too, but are not disk files; /dev/null ends here.
  if (type != FILE_TYPE_DISK) return E_INVALIDARG;

  int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, pszFileName, -1, nullptr, 0, nullptr, nullptr);
  // The length includes the terminator, so an empty name gives 1; a name with invalid UTF-16 gives
  // 0. Both are refused.
  if (length <= 1) return E_INVALIDARG;
  std::string utf8(static_cast<size_t>(length), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, pszFileName, -1, utf8.data(), length, nullptr, nullptr) !=
      length)
    return E_INVALIDARG;
  utf8.resize(static_cast<size_t>(length) - 1);
  // ZUreda opens POSIX names: the name as the platform maps it.
  std::string posix;
  if (!qmv::platform::WindowsPathToPosix(pszFileName, posix)) return E_INVALIDARG;

  DecodeContext probe(m_variant);
  int rc = probe.Open(posix.c_str(), -1, false);
  if (rc < 0) {
    LogAvError(m_variant, "probe", rc);
    return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
  }
  int video = av_find_best_stream(probe.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // An attached picture is a single still image, so an MP3 with cover art gets just its audio pin.
  if (video >= 0 && (probe.format->streams[video]->disposition & AV_DISPOSITION_ATTACHED_PIC)) video = -1;
  int audio = av_find_best_stream(probe.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);

  HRESULT hr = S_OK;
  // Video goes first, so it is pin 0 whenever both streams exist.
  for (auto [index, isVideo] : {std::pair{video, true}, std::pair{audio, false}}) {
    if (index < 0) continue;
    // The base class constructor adds the pin to the filter, so no pointer is kept here and
    // DeletePins can find it after a failure.
    auto* pin = new (std::nothrow) Output(&hr, this, posix, index, isVideo);
    if (!pin) hr = E_OUTOFMEMORY;
    if (FAILED(hr)) {
      DeletePins();
      return hr;
    }
  }
  if (m_iPins == 0) return VFW_E_CANNOT_RENDER;

  // Without a duration the segment is left open-ended and seeking is off, even if the bytes
  // themselves could be sought.
  if (probe.format->duration < 0 || probe.format->duration == AV_NOPTS_VALUE) {
    m_hasDuration = false;
    m_duration = 0;
    m_segmentStop = INT64_MAX;
    m_seekable = false;
  } else {
    // Microseconds to 100 ns units: 5,000,000 becomes 50,000,000 for a file of 5 s.
    m_duration = av_rescale_q(probe.format->duration, AV_TIME_BASE_Q, AVRational{1, 10000000});
    m_hasDuration = true;
    m_segmentStop = m_duration;
    // pb can be null for formats that do their own input, hence the test before its flags are
    // read.
    m_seekable = probe.format->pb && (probe.format->pb->seekable & AVIO_SEEKABLE_NORMAL);
  }
  m_segmentStart = 0;
  m_latchedPosition = 0;
  for (int i = 0; i < m_iPins; ++i) {
    Output* pin = Pin(i);
    DecodeContextPtr context;
    if (FAILED(pin->PrepareContext(0, context))) {
      DeletePins();
      return E_FAIL;
    }
    pin->InstallContext(std::move(context), 0, m_segmentStop);
  }
  // Stored last, so GetCurFile does not report a file whose load failed.
  m_fileName = pszFileName;
  return S_OK;
}

// The caller frees the name with CoTaskMemFree. Before a successful Load the answer is S_OK with a
// null name.
STDMETHODIMP Universal::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
  CAutoLock lock(pStateLock());
  if (!ppszFileName) return E_POINTER;
  *ppszFileName = nullptr;
  if (pmt) std::memset(pmt, 0, sizeof(*pmt));
  if (m_fileName.empty()) return S_OK;
  size_t bytes = (m_fileName.size() + 1) * sizeof(WCHAR);
  *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*ppszFileName) return E_OUTOFMEMORY;
  std::memcpy(*ppszFileName, m_fileName.c_str(), bytes);
  return S_OK;
}

STDMETHODIMP Universal::SetEnabled(BOOL enabled) {
  m_boostEnabled.store(enabled != 0, std::memory_order_relaxed);
  return S_OK;
}

// ------------------------------------------------------------ states

STDMETHODIMP Universal::Pause() {
  CAutoLock lock(pStateLock());
  // Must come before CSource::Pause changes m_State, since CurrentPosition consults the clock only
  // in the running state.
  m_latchedPosition = CurrentPosition();
  return CSource::Pause();
}

STDMETHODIMP Universal::Stop() {
  CAutoLock lock(pStateLock());
  HRESULT hr = CSource::Stop();
  // Back to the segment's start rather than to zero, so a restart begins at the last seek target.
  m_latchedPosition = m_segmentStart;
  return hr;
}

STDMETHODIMP Universal::Run(REFERENCE_TIME tStart) { return CSource::Run(tStart); }

// While running, the position is stream time plus segment start: 5,000,000 into a segment that
// starts at 30,000,000 gives 35,000,000. Stream time is negative until the start time is reached,
// hence the floor of 0.
LONGLONG Universal::CurrentPosition() {
  LONGLONG position = m_latchedPosition;
  CRefTime streamTime;
  if (m_State == State_Running && SUCCEEDED(StreamTime(streamTime)))
    position = std::max<LONGLONG>(streamTime, 0) + m_segmentStart;
  if (m_hasDuration) position = std::min(position, m_duration);
  return position;
}

HRESULT Universal::SeekTo(LONGLONG start, LONGLONG stop) {
  // The new contexts are prepared before a pin is disturbed, so a failure here leaves the current
  // playback running.
  std::vector<DecodeContextPtr> prepared(static_cast<size_t>(m_iPins));
  for (int i = 0; i < m_iPins; ++i) {
    if (FAILED(Pin(i)->PrepareContext(start, prepared[static_cast<size_t>(i)]))) return E_FAIL;
  }
  HRESULT result = S_OK;
  for (int i = 0; i < m_iPins; ++i) {
    Output* pin = Pin(i);
    // Raised, with the flush begun, on all pins before a worker is told to stop. A worker blocked
    // in a downstream delivery is released by the flush; otherwise SendStop could wait for it
    // without end.
    pin->AbortRequested() = true;
    if (pin->IsConnected()) {
      HRESULT hr = pin->DeliverBeginFlush();
      if (FAILED(hr)) result = hr;
    }
  }
  for (int i = 0; i < m_iPins; ++i) {
    Output* pin = Pin(i);
    if (pin->HasWorker()) {
      HRESULT hr = pin->SendStop();
      if (FAILED(hr)) result = hr;
    }
  }
  // Remembered before the end of the flush, so that a failing DeliverEndFlush changes the result
  // but does not keep the workers from restarting.
  bool ok = SUCCEEDED(result);
  if (ok) {
    m_segmentStart = start;
    m_latchedPosition = start;
    m_segmentStop = stop;
    for (int i = 0; i < m_iPins; ++i) Pin(i)->InstallContext(std::move(prepared[static_cast<size_t>(i)]), start, stop);
  }
  // Sent after a failure too, since the filters downstream would otherwise stay in the flushing
  // state. The workers start only afterwards, so no new sample meets a flush.
  for (int i = 0; i < m_iPins; ++i) {
    Output* pin = Pin(i);
    if (pin->IsConnected()) {
      HRESULT hr = pin->DeliverEndFlush();
      if (FAILED(hr)) result = hr;
    }
  }
  if (ok) {
    for (int i = 0; i < m_iPins; ++i) {
      Output* pin = Pin(i);
      if (pin->HasWorker()) {
        HRESULT hr = pin->SendRun();
        if (FAILED(hr)) result = hr;
      }
    }
  }
  return result;
}

// ------------------------------------------------------------ IMediaSeeking

STDMETHODIMP Universal::GetCapabilities(DWORD* pCapabilities) {
  CheckPointer(pCapabilities, E_POINTER);
  CAutoLock lock(pStateLock());
  DWORD caps = kAllCapabilities;
  if (!m_hasDuration) caps &= ~static_cast<DWORD>(AM_SEEKING_CanGetDuration);
  // Clears the absolute, forward and backward seeking bits. With no duration either, 0x3F becomes
  // 0x18: current and stop position remain.
  if (!m_seekable) caps &= ~static_cast<DWORD>(0x7);
  *pCapabilities = caps;
  return S_OK;
}

STDMETHODIMP Universal::GetDuration(LONGLONG* pDuration) {
  CheckPointer(pDuration, E_POINTER);
  CAutoLock lock(pStateLock());
  *pDuration = m_duration;
  return m_hasDuration ? S_OK : E_NOTIMPL;
}

STDMETHODIMP Universal::GetStopPosition(LONGLONG* pStop) {
  CheckPointer(pStop, E_POINTER);
  CAutoLock lock(pStateLock());
  *pStop = m_segmentStop;
  return S_OK;
}

STDMETHODIMP Universal::GetCurrentPosition(LONGLONG* pCurrent) {
  CheckPointer(pCurrent, E_POINTER);
  CAutoLock lock(pStateLock());
  *pCurrent = CurrentPosition();
  return S_OK;
}

STDMETHODIMP Universal::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                          const GUID* pSourceFormat) {
  CheckPointer(pTarget, E_POINTER);
  // With one supported format a conversion is a plain copy; a null format stands for the current
  // one.
  if ((pTargetFormat && *pTargetFormat != TIME_FORMAT_MEDIA_TIME) ||
      (pSourceFormat && *pSourceFormat != TIME_FORMAT_MEDIA_TIME))
    return E_INVALIDARG;
  *pTarget = Source;
  return S_OK;
}

STDMETHODIMP Universal::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
  CAutoLock lock(pStateLock());
  // Flags outside these, such as AM_SEEKING_SeekToKeyFrame, are refused instead of being ignored.
  constexpr DWORD kAllowed = AM_SEEKING_PositioningBitsMask | AM_SEEKING_ReturnTime;
  if ((dwCurrentFlags & ~kAllowed) || (dwStopFlags & ~kAllowed)) return E_INVALIDARG;
  DWORD currentPositioning = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
  DWORD stopPositioning = dwStopFlags & AM_SEEKING_PositioningBitsMask;
  if ((currentPositioning || (dwCurrentFlags & AM_SEEKING_ReturnTime)) && !pCurrent) return E_POINTER;
  if ((stopPositioning || (dwStopFlags & AM_SEEKING_ReturnTime)) && !pStop) return E_POINTER;
  // Incremental counts from the current position, so it has a meaning for the stop alone.
  if (currentPositioning == AM_SEEKING_IncrementalPositioning) return E_INVALIDARG;

  LONGLONG base = CurrentPosition();
  LONGLONG current = base;
  if (currentPositioning == AM_SEEKING_AbsolutePositioning) {
    current = *pCurrent;
  } else if (currentPositioning == AM_SEEKING_RelativePositioning) {
    if (AddOverflows(base, *pCurrent, current)) return E_INVALIDARG;
  }
  LONGLONG stop = m_segmentStop;
  if (stopPositioning == AM_SEEKING_AbsolutePositioning) {
    stop = *pStop;
  } else if (stopPositioning == AM_SEEKING_RelativePositioning) {
    // Counts from the old stop. While that is INT64_MAX, a positive offset overflows and is
    // refused.
    if (AddOverflows(m_segmentStop, *pStop, stop)) return E_INVALIDARG;
  } else if (stopPositioning == AM_SEEKING_IncrementalPositioning) {
    // Counts from the requested start: a start of 20,000,000 and an increment of 10,000,000 stop
    // at 30,000,000.
    if (AddOverflows(current, *pStop, stop)) return E_INVALIDARG;
  }
  current = std::max<LONGLONG>(current, 0);
  if (m_hasDuration) {
    // A start past the end is moved to the end rather than refused.
    current = std::min(current, m_duration);
    stop = std::min(stop, m_duration);
  }
  if (stop < current) return E_INVALIDARG;
  bool positioning = currentPositioning || stopPositioning;
  // A source that cannot seek still accepts position 0 while stopped, because a new context starts
  // there anyway.
  if (positioning && !m_seekable && !(m_State == State_Stopped && current == 0)) return E_NOTIMPL;
  if (positioning) {
    // A change of the stop alone goes through here as well, restarting the pins at the current
    // position.
    HRESULT hr = SeekTo(current, stop);
    if (FAILED(hr)) return hr;
  }
  // Written after the seek has succeeded, with the limited values.
  if (dwCurrentFlags & AM_SEEKING_ReturnTime) *pCurrent = current;
  if (dwStopFlags & AM_SEEKING_ReturnTime) *pStop = stop;
  return S_OK;
}

STDMETHODIMP Universal::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  if (!pCurrent || !pStop) return E_POINTER;
  CAutoLock lock(pStateLock());
  *pCurrent = CurrentPosition();
  *pStop = m_segmentStop;
  return S_OK;
}

STDMETHODIMP Universal::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  if (!pEarliest || !pLatest) return E_POINTER;
  CAutoLock lock(pStateLock());
  *pEarliest = 0;
  *pLatest = m_duration;
  return m_hasDuration ? S_OK : E_NOTIMPL;
}

// NaN compares unequal to 1.0 and is refused with the other rates.
STDMETHODIMP Universal::SetRate(double dRate) { return dRate == 1.0 ? S_OK : E_INVALIDARG; }

STDMETHODIMP Universal::GetRate(double* pdRate) {
  CheckPointer(pdRate, E_POINTER);
  *pdRate = 1.0;
  return S_OK;
}

STDMETHODIMP Universal::GetPreroll(LONGLONG* pllPreroll) {
  CheckPointer(pllPreroll, E_POINTER);
  *pllPreroll = 0;
  return S_OK;
}

}  // namespace qmv::zureda
