/*
 * Joins several audio inputs to one output and passes on the samples of a single active input. A
 * sample enters at an input pin's Receive, waits or is turned away while its input is inactive,
 * and otherwise goes through the filter's ReceiveOnActive, which copies it into an output buffer
 * and delivers it. Connecting an input walks the filters ahead of it to name the track and to
 * decide whether its thread may be held. Seeking calls on the output go back upstream through the
 * pass-through. Tracks are listed through IAMStreamSelect, and enabling one changes the active
 * input, which m_pinLock guards.
 */
#include "filters/audio/switcher/StreamSwitcher.h"

#include <cstring>

#include "common/GraphHelpers.h"
#include "common/TextUtils.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/control.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/threads/synchapi.h"

namespace {

// Filters upstream of an input that may make it block: the system's AVI
// splitter and a splitter known to deliver its streams the same way.
const CLSID kBlockingSplitters[] = {
    {0x1B544C20, 0xFD0B, 0x11CE, {0x8C, 0x63, 0x00, 0xAA, 0x00, 0x44, 0xB5, 0x1E}},
    {0xF07E245F, 0x5A1F, 0x4D1E, {0x8B, 0xFF, 0xDC, 0x31, 0xD8, 0x4A, 0x55, 0xAB}},
};
// The upstream filter whose inputs may be reconnected on the fly.
const CLSID kDynamicSource = {0x138130AF, 0xA79B, 0x45D5, {0xB4, 0xAA, 0x87, 0x69, 0x74, 0x57, 0xBA, 0x87}};
// A downstream filter the output may connect to although it is no renderer.
const CLSID kDownstreamFilter = {0xAEFA5024, 0x215A, 0x4FC7, {0x97, 0xA4, 0x10, 0x43, 0xC8, 0x6F, 0xD0, 0xB8}};
// Streams of this host are online audio; their URL says nothing of the track.
constexpr wchar_t kOnlineVideoHost[] = L"youtube.com";

// Gives GUID_NULL for a null filter, so callers can compare the result with a known class without
// checking the pointer first.
CLSID ClassOf(IBaseFilter* filter) {
  CLSID clsid = GUID_NULL;
  if (filter) filter->GetClassID(&clsid);
  return clsid;
}

// Whether two types differ in any part that matters to a connection.
bool TypesDiffer(const CMediaType& a, const CMediaType& b) {
  // The sample-size and compression fields are left out: two types with the same GUIDs and format
  // bytes count as equal even when lSampleSize differs. The size test comes before memcmp so that
  // both blocks have the length it reads, and an empty block is not read at all.
  return a.majortype != b.majortype || a.subtype != b.subtype || a.formattype != b.formattype ||
         a.cbFormat != b.cbFormat || (a.cbFormat && std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) != 0);
}

// A chain of filters ahead of the switcher ends at a splitter or a source;
// the bound only keeps a graph wired in a loop from holding the walk.
constexpr int kMaxUpstreamHops = 32;

// Whether a connection carries samples already decoded: integer or float PCM,
// plain or extensible.
bool IsDecodedSound(const AM_MEDIA_TYPE& type) {
  if (type.subtype != MEDIASUBTYPE_PCM && type.subtype != MEDIASUBTYPE_IEEE_FLOAT) return false;
  // Without a readable WAVEFORMATEX the subtype is all there is to go by, so it decides.
  if (type.formattype != FORMAT_WaveFormatEx || !type.pbFormat || type.cbFormat < sizeof(WAVEFORMATEX)) return true;
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
  if (format->wFormatTag == WAVE_FORMAT_PCM || format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return true;
  // The format tag can contradict the subtype: a PCM subtype over the tag of a compressed format
  // does not count as decoded. SubFormat exists only in the longer extensible structure, so a
  // block too short for it is refused before it is read.
  if (format->wFormatTag != WAVE_FORMAT_EXTENSIBLE || type.cbFormat < sizeof(WAVEFORMATEXTENSIBLE)) return false;
  const GUID& sub = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(type.pbFormat)->SubFormat;
  return sub == KSDATAFORMAT_SUBTYPE_PCM || sub == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
}

// A null filter, or one that gives no enumerator, counts as having no pins. A pin whose direction
// cannot be read is left out.
int CountPins(IBaseFilter* filter, PIN_DIRECTION wanted) {
  int count = 0;
  CComPtr<IEnumPins> pins;
  if (!filter || FAILED(filter->EnumPins(&pins))) return 0;
  CComPtr<IPin> pin;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION direction;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) ++count;
    // Next writes through &pin, which CComPtr expects to be empty, so the reference is dropped
    // before the next round.
    pin.Release();
  }
  return count;
}

}  // namespace

// ------------------------------------------------------------ allocator

CStreamSwitcherAllocator::CStreamSwitcherAllocator(CStreamSwitcherInputPin* pin, HRESULT* phr)
    : CMemAllocator(L"Stream switcher allocator", nullptr, phr), m_pin(pin) {}

// The allocator is a member of its pin and has no lifetime of its own. A reference to it is
// counted on the pin, so whoever still holds the allocator keeps alive the object it sits in.
STDMETHODIMP_(ULONG) CStreamSwitcherAllocator::NonDelegatingAddRef() { return m_pin->AddRef(); }
STDMETHODIMP_(ULONG) CStreamSwitcherAllocator::NonDelegatingRelease() { return m_pin->Release(); }

// ------------------------------------------------------------ input pin

CStreamSwitcherInputPin::CStreamSwitcherInputPin(CStreamSwitcherFilter* filter, HRESULT* phr, LPCWSTR name)
    : CBaseInputPin(L"Stream switcher input", filter, filter->StateLock(), phr, name),
      m_switcher(filter),
      m_allocator(this, phr) {}

// m_allocator is a member and is destroyed before the base class destructor runs, and that
// destructor releases m_pAllocator if it is set. Clearing the pointer keeps it from calling into a
// destroyed object.
CStreamSwitcherInputPin::~CStreamSwitcherInputPin() {
  // The allocator dies with the pin; a reference the pin holds to it is not
  // a reference to be released through the filter.
  if (m_pAllocator == &m_allocator) m_pAllocator = nullptr;
}

STDMETHODIMP CStreamSwitcherInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IStreamSwitcherInputPin)) return GetInterface(static_cast<IStreamSwitcherInputPin*>(this), ppv);
  // IPinConnection lets upstream reconnect this pin while the graph runs, so it is offered only
  // while the connected filter is kDynamicSource. The answer depends on the connection: the same
  // query can fail before connecting and succeed after.
  if (riid == __uuidof(IPinConnection)) {
    if (m_Connected && ClassOf(GetPinFilter(m_Connected)) == kDynamicSource)
      return GetInterface(static_cast<IPinConnection*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(bool) CStreamSwitcherInputPin::IsActiveInput() { return m_switcher->GetActiveInput() == this; }

// Receive passes while the event is set and waits while it is reset, so blocking means resetting
// it. It waits on the event only when m_mayBlock is set.
void CStreamSwitcherInputPin::Block(bool block) {
  if (block)
    m_blockEvent.Reset();
  else
    m_blockEvent.Set();
}

HRESULT CStreamSwitcherInputPin::CheckMediaType(const CMediaType* pmt) { return m_switcher->AcceptsMediaType(pmt); }

// Refuses the switcher's own output, which would close a loop, and a pin of the same direction as
// this one.
HRESULT CStreamSwitcherInputPin::CheckConnect(IPin* pPin) {
  if (pPin == static_cast<IPin*>(m_switcher->GetOutputPin())) return E_FAIL;
  PIN_DIRECTION direction;
  if (FAILED(pPin->QueryDirection(&direction)) || direction == m_dir) return VFW_E_INVALID_DIRECTION;
  return S_OK;
}

// With the output unconnected nothing downstream can object, so the type passes. Otherwise the
// dynamic query comes first, since it asks about a change while streaming. A refusal there is not
// final: the ordinary QueryAccept then decides.
HRESULT CStreamSwitcherInputPin::DownstreamAccepts(const AM_MEDIA_TYPE* pmt) {
  CStreamSwitcherOutputPin* output = m_switcher->GetOutputPin();
  if (!output || !output->IsConnected()) return S_OK;
  if (IPinConnection* connection = output->DownstreamConnection())
    if (connection->DynamicQueryAccept(pmt) == S_OK) return S_OK;
  return output->GetConnected()->QueryAccept(pmt);
}

// A failure code from the type check becomes S_FALSE, the answer for a type that is not accepted.
// A type passes when the switcher takes it and the filter after the output does too.
STDMETHODIMP CStreamSwitcherInputPin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  CheckPointer(pmt, E_POINTER);
  CMediaType mt(*pmt);
  const HRESULT hr = CheckMediaType(&mt);
  if (hr != S_OK) return FAILED(hr) ? S_FALSE : hr;
  return DownstreamAccepts(pmt);
}

// The base class refuses a pin that is already connected. Here the same upstream pin may connect
// again with a new type, for which the old connection is dropped on this side first. The type is
// checked before that, so a refused type leaves the existing connection as it was.
STDMETHODIMP CStreamSwitcherInputPin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
  CheckPointer(pConnector, E_POINTER);
  CheckPointer(pmt, E_POINTER);
  if (pmt->majortype != MEDIATYPE_Audio || DownstreamAccepts(pmt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  if (m_Connected) {
    if (m_Connected != pConnector) return VFW_E_ALREADY_CONNECTED;
    Disconnect();
  }
  return SUCCEEDED(CBaseInputPin::ReceiveConnection(pConnector, pmt)) ? S_OK : E_FAIL;
}

// The base classes set m_Connected before they call this, so the pin already counts as connected
// in OnInputConnected, and the walk has its starting point.
HRESULT CStreamSwitcherInputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
  if (FAILED(hr)) return hr;
  m_switcher->OnInputConnected(this);
  WalkUpstream();
  return S_OK;
}

// The selector belongs to a filter of the connection that is ending. WalkUpstream does not clear
// it at its start, so one kept here would be attached to whatever connects next.
HRESULT CStreamSwitcherInputPin::BreakConnect() {
  m_selector.Release();
  return CBaseInputPin::BreakConnect();
}

// The base pin owns m_pName and frees it with delete[], so the replacement comes from new[]. The
// length leaves out the terminator: a name of 5 characters takes 6 WCHARs, the last one 0.
void CStreamSwitcherInputPin::SetName(const CStringW& name) {
  delete[] m_pName;
  const size_t length = static_cast<size_t>(name.GetLength());
  m_pName = new WCHAR[length + 1];
  std::memcpy(m_pName, name.GetString(), length * sizeof(WCHAR));
  m_pName[length] = 0;
}

// Follows the first input pin of each filter upstream until it reaches a file source or the chain
// ends. On the way it finds out whether the input may be held and picks up a stream selector. The
// name is set at the file source, so a chain without one keeps the name the pin had.
void CStreamSwitcherInputPin::WalkUpstream() {
  m_mayBlock = false;
  bool forked = false;
  bool found = false;
  CStringW pinName;
  CComPtr<IPin> upstreamPin(m_Connected);
  CComPtr<IBaseFilter> filter;
  filter = GetPinFilter(m_Connected);
  while (filter) {
    found = true;
    // upstreamPin is the pin through which the walk reached this filter, so its name tells the
    // track among the filter's outputs. A filter with several outputs farther upstream replaces
    // the name found before.
    if (HasMultipleOutputPins(filter)) pinName = QueryPinName(upstreamPin);
    const CLSID clsid = ClassOf(filter);
    for (const CLSID& splitter : kBlockingSplitters)
      if (clsid == splitter) m_mayBlock = true;
    // A filter with several inputs or outputs can serve other streams too, and holding one of them
    // there could hold up the rest.
    if (CountPins(filter, PINDIR_INPUT) > 1 || CountPins(filter, PINDIR_OUTPUT) > 1) forked = true;

    // Declared inside the loop, so that at the file source they describe that filter's own streams
    // and not those of a filter passed earlier.
    DWORD streamCount = 0;
    CStringW streamName;
    if (CComQIPtr<IAMStreamSelect> select = filter.p) {
      if (SUCCEEDED(select->Count(&streamCount))) {
        for (DWORD i = 0; i < streamCount; ++i) {
          AM_MEDIA_TYPE* mt = nullptr;
          WCHAR* name = nullptr;
          if (FAILED(select->Info(static_cast<LONG>(i), &mt, nullptr, nullptr, nullptr, &name, nullptr, nullptr)))
            continue;
          const bool audio = mt && mt->majortype == MEDIATYPE_Audio;
          // Info allocates the type and the name for its caller, so the type is freed here and the
          // name before the loop is left. The audio test has to come first, as it reads mt.
          if (mt) DeleteMediaType(mt);
          if (audio) {
            // One audio stream is enough to make this filter the input's selector, so the scan
            // ends with it. A selector found farther upstream replaces this one.
            m_selector = select;
            streamName = name ? name : L"";
          }
          if (name) CoTaskMemFree(name);
          if (audio) break;
        }
      }
    }

    if (CComQIPtr<IFileSourceFilter> source = filter.p) {
      LPOLESTR file = nullptr;
      if (SUCCEEDED(source->GetCurFile(&file, nullptr)) && file) {
        CStringW path(file);
        CoTaskMemFree(file);
        CStringW lower(path);
        lower.MakeLower();
        if (lower.Find(kOnlineVideoHost) > 0 || (IsUrl(CString(path)) && path.GetLength() >= 51)) {
          SetName(streamName.IsEmpty() ? CStringW(L"Online Audio Stream") : streamName);
        } else {
          // With both separators made the same, the name is what follows the last slash:
          // C:\Music\song.flac has it at position 8, and Mid(9) gives song.flac. Without a slash
          // ReverseFind gives -1 and Mid(0) takes the whole text. A path ending in a slash leaves
          // nothing, and the pin keeps its present name.
          path.Replace(L'\\', L'/');
          const int slash = path.ReverseFind(L'/');
          CStringW name = path.Mid(slash + 1);
          if (name.IsEmpty()) name = Name();
          if (!pinName.IsEmpty()) name = pinName + L" ";
          SetName(name);
        }
        // A single stream leaves nothing to choose, so the selector is dropped and FindEntry lists
        // the input as one entry.
        if (streamCount == 1) m_selector.Release();
      }
      break;
    }
    // On to the filter behind the current one's first input pin.
    CComPtr<IPin> input;
    input = GetFirstPinOfDirection(filter, PINDIR_INPUT);
    // ConnectedTo needs an empty pointer to write to. Releasing filter as well is what ends the
    // loop when no connected pin was found: it is filled again only if there is one.
    upstreamPin.Release();
    if (input) input->ConnectedTo(&upstreamPin);
    filter.Release();
    if (upstreamPin) filter = GetPinFilter(upstreamPin);
  }
  // A chain without a fork carries this one stream, so its thread can be held in Receive without
  // stalling another. With a fork, holding is limited to chains containing one of
  // kBlockingSplitters. On the others Receive answers E_FAIL while the input is inactive.
  if (!forked || !found) m_mayBlock = true;
  // An event registered through NotifyEndOfStream belongs to the connection before this one.
  m_endOfStreamEvent = nullptr;
}

// Offers the allocator already agreed on, or else the pin's own member, where the base class would
// create a separate object. The reference added here is the caller's to release.
STDMETHODIMP CStreamSwitcherInputPin::GetAllocator(IMemAllocator** ppAllocator) {
  CheckPointer(ppAllocator, E_POINTER);
  CAutoLock lock(m_pLock);
  IMemAllocator* allocator = m_pAllocator ? m_pAllocator : static_cast<IMemAllocator*>(&m_allocator);
  allocator->AddRef();
  *ppAllocator = allocator;
  return S_OK;
}

STDMETHODIMP CStreamSwitcherInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  CheckPointer(pAllocator, E_POINTER);
  // The filter lock before the pin lock, as a connection takes them.
  CAutoLock filterLock(m_pLock);
  CAutoLock lock(m_switcher->PinLock());
  HRESULT hr = CBaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
  // Remembered for UpstreamAccepts, which lets a type differ from the current one only while
  // upstream uses this pin's own allocator.
  m_usesOwnAllocator = pAllocator == static_cast<IMemAllocator*>(&m_allocator);
  return hr;
}

// Puts the event in its starting state for streaming, so that an inactive input that may block
// holds its thread from the first sample on.
HRESULT CStreamSwitcherInputPin::Active() {
  Block(!IsActiveInput());
  return S_OK;
}

// The block is lifted first, because a thread still waiting in Receive has to get out before
// streaming can end. The error and flushing marks are cleared for the next start.
HRESULT CStreamSwitcherInputPin::Inactive() {
  Block(false);
  m_bRunTimeError = false;
  m_bFlushing = FALSE;
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}

STDMETHODIMP CStreamSwitcherInputPin::DynamicQueryAccept(const AM_MEDIA_TYPE* pmt) { return QueryAccept(pmt); }

// One event is kept at a time. An earlier one is signalled before it is replaced, so that its
// waiter is not left hanging, and passing null therefore ends the registration. The handle is not
// closed here.
STDMETHODIMP CStreamSwitcherInputPin::NotifyEndOfStream(HANDLE hNotifyEvent) {
  if (m_endOfStreamEvent) SetEvent(m_endOfStreamEvent);
  m_endOfStreamEvent = hNotifyEvent;
  return S_OK;
}

// S_OK tells a search along a chain being reconnected to end at this pin.
STDMETHODIMP CStreamSwitcherInputPin::IsEndPin() { return S_OK; }

STDMETHODIMP CStreamSwitcherInputPin::DynamicDisconnect() {
  CAutoLock lock(m_pLock);
  return Disconnect();
}

STDMETHODIMP CStreamSwitcherInputPin::Receive(IMediaSample* pSample) {
  CheckPointer(pSample, E_POINTER);
  m_received = true;
  AM_MEDIA_TYPE* type = nullptr;
  // A sample that brings a type changes the input's type from here on. This comes before the wait
  // and the active test, so an inactive input already knows its format when it is switched in.
  if (pSample->GetMediaType(&type) == S_OK && type) {
    m_mt = *type;
    DeleteMediaType(type);
  }
  // The wait is outside m_receiveLock, so a held sample does not keep EndOfStream from taking that
  // lock.
  if (m_mayBlock) WaitForSingleObject(m_blockEvent, INFINITE);
  // A switch, a flush or a stop can each end the wait, so the active input is tested after it.
  // S_FALSE asks upstream to stop sending without reporting an error, while an input that may not
  // block gets E_FAIL.
  if (!IsActiveInput()) return m_mayBlock ? S_FALSE : E_FAIL;

  CAutoLock lock(&m_receiveLock);
  // The base call fills in the sample properties that ReceiveOnActive reads. During a flush it
  // returns S_FALSE, and the sample is dropped here.
  HRESULT hr = CBaseInputPin::Receive(pSample);
  if (hr != S_OK) return hr;
  return m_switcher->ReceiveOnActive(this, pSample);
}

// Taking m_receiveLock puts the end of the stream after a sample still being processed. If an
// event is registered, the end is reported through it once and downstream does not see it. The end
// of an inactive input is swallowed, so that it does not end the output while another track plays.
STDMETHODIMP CStreamSwitcherInputPin::EndOfStream() {
  CAutoLock lock(&m_receiveLock);
  CStreamSwitcherOutputPin* output = m_switcher->GetOutputPin();
  if (!IsConnected() || !output || !output->IsConnected()) return VFW_E_NOT_CONNECTED;
  if (m_endOfStreamEvent) {
    SetEvent(m_endOfStreamEvent);
    m_endOfStreamEvent = nullptr;
    return S_OK;
  }
  // An input that never carried a sample ends before it began: its stream
  // cannot be played, so the switcher stops rather than wait for it.
  if (!m_received) m_switcher->Stop();
  return IsActiveInput() ? m_switcher->DeliverEndOfStream() : S_OK;
}

// Flushing an inactive input must not empty the output, which carries another stream. Its own
// waiting thread is let go instead, and Receive then returns because the input is not active. The
// active input needs no unblocking, as its event is already set.
STDMETHODIMP CStreamSwitcherInputPin::BeginFlush() {
  CAutoLock lock(m_pLock);
  CStreamSwitcherOutputPin* output = m_switcher->GetOutputPin();
  if (!IsConnected() || !output || !output->IsConnected()) return VFW_E_NOT_CONNECTED;
  m_bFlushing = TRUE;
  if (IsActiveInput()) return m_switcher->DeliverBeginFlush();
  Block(false);
  return S_OK;
}

// The counterpart of BeginFlush: an inactive input is blocked again, so that the samples that
// follow wait for a switch.
STDMETHODIMP CStreamSwitcherInputPin::EndFlush() {
  CAutoLock lock(m_pLock);
  CStreamSwitcherOutputPin* output = m_switcher->GetOutputPin();
  if (!IsConnected() || !output || !output->IsConnected()) return VFW_E_NOT_CONNECTED;
  m_bFlushing = FALSE;
  m_bRunTimeError = false;
  if (IsActiveInput()) return m_switcher->DeliverEndFlush();
  Block(true);
  return S_OK;
}

// The segment of an inactive input is dropped and reaches neither the pin's own times nor the
// output.
STDMETHODIMP CStreamSwitcherInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  if (!IsConnected() || !IsActiveInput()) return S_OK;
  CAutoLock lock(&m_receiveLock);
  CStreamSwitcherOutputPin* output = m_switcher->GetOutputPin();
  if (!output || !output->IsConnected()) return VFW_E_NOT_CONNECTED;
  CBaseInputPin::NewSegment(tStart, tStop, dRate);
  return m_switcher->DeliverNewSegment(tStart, tStop, dRate);
}

// ------------------------------------------------------------ pass-through

CStreamSwitcherPassThru::CStreamSwitcherPassThru(LPUNKNOWN outer, HRESULT* phr, CStreamSwitcherFilter* filter)
    : CMediaPosition(L"Stream switcher position", outer, phr), m_filter(filter) {}

STDMETHODIMP CStreamSwitcherPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IMediaSeeking)) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CMediaPosition::NonDelegatingQueryInterface(riid, ppv);
}

// Makes one call on the pin feeding the active input. That pin is copied with a reference under
// the pin lock, and the call is made without it: a source may flush from another thread, and
// BeginFlush needs the same lock to read the active input. E_NOTIMPL is the answer when no active
// input is connected or its upstream pin lacks the interface.
template <class I, class Call>
HRESULT CStreamSwitcherPassThru::ToActive(Call call) {
  CComPtr<IPin> upstream;
  {
    CAutoLock lock(m_filter->PinLock());
    CStreamSwitcherInputPin* active = m_filter->GetActiveInput();
    if (!active || !active->GetConnected()) return E_NOTIMPL;
    upstream = active->GetConnected();
  }
  CComQIPtr<I> target = upstream.p;
  if (!target) return E_NOTIMPL;
  return call(target.p);
}

// Makes the call on each connected input whose upstream pin has the interface, so that inactive
// tracks follow the active one and can take over at a switch. The result is the active input's: if
// three inputs answer S_OK, E_FAIL and S_OK and the second is active, the caller gets E_FAIL.
// Failures of the others are not reported. As in ToActive, the calls are made outside the lock.
template <class I, class Call>
HRESULT CStreamSwitcherPassThru::ToAll(Call call) {
  std::vector<CComPtr<IPin>> upstream;
  CComPtr<IPin> activeUpstream;
  {
    CAutoLock lock(m_filter->PinLock());
    CStreamSwitcherInputPin* active = m_filter->GetActiveInput();
    for (CStreamSwitcherInputPin* pin : m_filter->GetInputPins()) {
      if (!pin->GetConnected()) continue;
      upstream.emplace_back(pin->GetConnected());
      if (pin == active) activeUpstream = pin->GetConnected();
    }
  }
  HRESULT result = E_NOTIMPL;
  for (const CComPtr<IPin>& pin : upstream) {
    CComQIPtr<I> target = pin.p;
    if (!target) continue;
    const HRESULT hr = call(target.p);
    if (pin == activeUpstream) result = hr;
  }
  return result;
}

// The calls from here to GetPreroll go to the active input alone, so the caller sees the position,
// duration and rate of the track being played.
STDMETHODIMP CStreamSwitcherPassThru::GetCapabilities(DWORD* p) {
  return ToActive<IMediaSeeking>([&](IMediaSeeking* s) { return s->GetCapabilities(p); });
}
STDMETHODIMP CStreamSwitcherPassThru::CheckCapabilities(DWORD* p) {
  return ToActive<IMediaSeeking>([&](IMediaSeeking* s) { return s->CheckCapabilities(p); });
}
STDMETHODIMP CStreamSwitcherPassThru::IsFormatSupported(const GUID* p) {
  return ToActive<IMediaSeeking>([&](IMediaSeeking* s) { return s->IsFormatSupported(p); });
}
STDMETHODIMP CStreamSwitcherPassThru::QueryPreferredFormat(GUID* p) {
  return ToActive<IMediaSeeking>([&](IMediaSeeking* s) { return s->QueryPreferredFormat(p); });
}
STDMETHODIMP CStreamSwitcherPassThru::GetTimeFormat(GUID* p) {
  return ToActive<IMediaSeeking>([&](IMediaSeeking* s) { return s->GetTimeFormat(p); });
}
STDMETHODIMP CStreamSwitcherPassThru::IsUsingTimeFormat(const GUID* p) {
  return ToActive<IMediaSeeking>([&](IMediaSeeking* s) { return s->IsUsingTimeFormat(p); });
}
STDMETHODIMP CStreamSwitcherPassThru::SetTimeFormat(const GUID* p) {
  return ToActive<IMediaSeeking>([&](IMediaSeeking* s) { return s->SetTimeFormat(p); });
}
STDMETHODIMP CStreamSwitcherPassThru::GetDuration(LONGLONG* p) {
  return ToActive<IMediaSeeking>([&](IMediaSeeking* s) { return s->GetDuration(p); });
}
STDMETHODIMP CStreamSwitcherPassThru::GetStopPosition(LONGLONG* p) {
  return ToActive<IMediaSeeking>([&](IMediaSeeking* s) { return s->GetStopPosition(p); });
}
STDMETHODIMP CStreamSwitcherPassThru::GetCurrentPosition(LONGLONG* p) {
  return ToActive<IMediaSeeking>([&](IMediaSeeking* s) { return s->GetCurrentPosition(p); });
}
STDMETHODIMP CStreamSwitcherPassThru::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                                        const GUID* pSourceFormat) {
  return ToActive<IMediaSeeking>(
      [&](IMediaSeeking* s) { return s->ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat); });
}
STDMETHODIMP CStreamSwitcherPassThru::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  return ToActive<IMediaSeeking>([&](IMediaSeeking* s) { return s->GetPositions(pCurrent, pStop); });
}
STDMETHODIMP CStreamSwitcherPassThru::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  return ToActive<IMediaSeeking>([&](IMediaSeeking* s) { return s->GetAvailable(pEarliest, pLatest); });
}
STDMETHODIMP CStreamSwitcherPassThru::GetRate(double* p) {
  return ToActive<IMediaSeeking>([&](IMediaSeeking* s) { return s->GetRate(p); });
}
STDMETHODIMP CStreamSwitcherPassThru::GetPreroll(LONGLONG* p) {
  return ToActive<IMediaSeeking>([&](IMediaSeeking* s) { return s->GetPreroll(p); });
}
STDMETHODIMP CStreamSwitcherPassThru::SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop,
                                                   DWORD StopFlags) {
  // Every input seeks with the same values: each gets its own copy, since a
  // source may write the positions back.
  const LONGLONG current = pCurrent ? *pCurrent : 0, stop = pStop ? *pStop : 0;
  // The zeros that stand in for a null pCurrent or pStop are not sent: the source gets a null
  // pointer as well.
  return ToAll<IMediaSeeking>([&](IMediaSeeking* s) {
    LONGLONG c = current, e = stop;
    const HRESULT hr = s->SetPositions(pCurrent ? &c : nullptr, CurrentFlags, pStop ? &e : nullptr, StopFlags);
    if (pCurrent) *pCurrent = c;
    if (pStop) *pStop = e;
    return hr;
  });
}
STDMETHODIMP CStreamSwitcherPassThru::SetRate(double dRate) {
  // Refused before ToAll, so that no input is asked for a rate of 0.
  if (dRate == 0.0) return E_INVALIDARG;
  return ToAll<IMediaSeeking>([&](IMediaSeeking* s) { return s->SetRate(dRate); });
}

// IMediaPosition is split the same way: the reading calls go to the active input, the put_ calls
// to the connected inputs together.
STDMETHODIMP CStreamSwitcherPassThru::get_Duration(REFTIME* p) {
  return ToActive<IMediaPosition>([&](IMediaPosition* s) { return s->get_Duration(p); });
}
STDMETHODIMP CStreamSwitcherPassThru::get_CurrentPosition(REFTIME* p) {
  return ToActive<IMediaPosition>([&](IMediaPosition* s) { return s->get_CurrentPosition(p); });
}
STDMETHODIMP CStreamSwitcherPassThru::get_StopTime(REFTIME* p) {
  return ToActive<IMediaPosition>([&](IMediaPosition* s) { return s->get_StopTime(p); });
}
STDMETHODIMP CStreamSwitcherPassThru::get_PrerollTime(REFTIME* p) {
  return ToActive<IMediaPosition>([&](IMediaPosition* s) { return s->get_PrerollTime(p); });
}
STDMETHODIMP CStreamSwitcherPassThru::get_Rate(double* p) {
  return ToActive<IMediaPosition>([&](IMediaPosition* s) { return s->get_Rate(p); });
}
STDMETHODIMP CStreamSwitcherPassThru::CanSeekForward(LONG* p) {
  return ToActive<IMediaPosition>([&](IMediaPosition* s) { return s->CanSeekForward(p); });
}
STDMETHODIMP CStreamSwitcherPassThru::CanSeekBackward(LONG* p) {
  return ToActive<IMediaPosition>([&](IMediaPosition* s) { return s->CanSeekBackward(p); });
}
STDMETHODIMP CStreamSwitcherPassThru::put_CurrentPosition(REFTIME t) {
  return ToAll<IMediaPosition>([&](IMediaPosition* s) { return s->put_CurrentPosition(t); });
}
STDMETHODIMP CStreamSwitcherPassThru::put_StopTime(REFTIME t) {
  return ToAll<IMediaPosition>([&](IMediaPosition* s) { return s->put_StopTime(t); });
}
STDMETHODIMP CStreamSwitcherPassThru::put_PrerollTime(REFTIME t) {
  return ToAll<IMediaPosition>([&](IMediaPosition* s) { return s->put_PrerollTime(t); });
}
STDMETHODIMP CStreamSwitcherPassThru::put_Rate(double dRate) {
  if (dRate == 0.0) return E_INVALIDARG;
  return ToAll<IMediaPosition>([&](IMediaPosition* s) { return s->put_Rate(dRate); });
}

// ------------------------------------------------------------ output pin

CStreamSwitcherOutputPin::CStreamSwitcherOutputPin(CStreamSwitcherFilter* filter, HRESULT* phr)
    : CBaseOutputPin(L"Stream switcher output", filter, filter->StateLock(), phr, L"Out"), m_switcher(filter) {}

// Gives up the reference taken when the pass-through was made.
CStreamSwitcherOutputPin::~CStreamSwitcherOutputPin() {
  if (m_passThru) m_passThru->Release();
}

STDMETHODIMP CStreamSwitcherOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  *ppv = nullptr;
  if (riid == __uuidof(IMediaSeeking) || riid == __uuidof(IMediaPosition)) {
    // The pass-through is made at the first request for seeking and then kept as long as the pin.
    // GetOwner() makes it part of the pin's identity: the interfaces it hands out count their
    // references on that owner.
    if (!m_passThru) {
      HRESULT hr = S_OK;
      auto* passThru = new CStreamSwitcherPassThru(GetOwner(), &hr, m_switcher);
      if (FAILED(hr)) {
        delete passThru;
        return hr;
      }
      m_passThru = AsUnknown(static_cast<INonDelegatingUnknown*>(passThru));
      // A new object's own count starts at 0. This reference belongs to the pin and is released in
      // its destructor.
      m_passThru->AddRef();
    }
    // m_passThru is the pass-through's inner IUnknown: its calls are the
    // non-delegating ones.
    return m_passThru->QueryInterface(riid, ppv);
  }
  // Apart from the two seeking interfaces the output offers just these three, and others are
  // refused even if the base classes would answer them.
  if (riid == __uuidof(IPin) || riid == __uuidof(IQualityControl) || riid == __uuidof(IUnknown))
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
  return E_NOINTERFACE;
}

HRESULT CStreamSwitcherOutputPin::CheckMediaType(const CMediaType* pmt) { return m_switcher->AcceptsMediaType(pmt); }

// Tells whether the source behind the active input could deliver the type that downstream
// proposes. While upstream uses an allocator other than the input's own, a type that differs from
// the current one is refused without asking. The question itself is put outside the pin lock, on a
// referenced pin.
HRESULT CStreamSwitcherOutputPin::UpstreamAccepts(const AM_MEDIA_TYPE* pmt) {
  CComPtr<IPin> upstream;
  {
    CAutoLock lock(m_switcher->PinLock());
    CStreamSwitcherInputPin* active = m_switcher->GetActiveInput();
    if (!active || !active->IsConnected()) return S_FALSE;
    if (!active->UsesOwnAllocator() && TypesDiffer(CMediaType(*pmt), active->CurrentType())) return S_FALSE;
    upstream = active->GetConnected();
  }
  if (!upstream) return E_FAIL;
  return upstream->QueryAccept(pmt) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

STDMETHODIMP CStreamSwitcherOutputPin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  CheckPointer(pmt, E_POINTER);
  CMediaType mt(*pmt);
  const HRESULT hr = CheckMediaType(&mt);
  if (hr != S_OK) return FAILED(hr) ? S_FALSE : hr;
  return UpstreamAccepts(pmt);
}

// Refuses a downstream filter that is neither an audio renderer nor kDownstreamFilter before the
// usual checks are made.
HRESULT CStreamSwitcherOutputPin::CheckConnect(IPin* pPin) {
  CComPtr<IBaseFilter> downstream;
  downstream = GetPinFilter(pPin);
  if (!IsAudioRendererFilter(downstream) && ClassOf(downstream) != kDownstreamFilter) return E_FAIL;
  return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CStreamSwitcherOutputPin::CompleteConnect(IPin* pReceivePin) {
  m_downstream.Release();
  // IPinConnection is optional: if the pin lacks it, m_downstream stays null and the connection
  // goes on.
  pReceivePin->QueryInterface(__uuidof(IPinConnection), reinterpret_cast<void**>(&m_downstream));
  HRESULT hr = CBaseOutputPin::CompleteConnect(pReceivePin);
  if (FAILED(hr)) return hr;
  CStreamSwitcherInputPin* active = m_switcher->GetActiveInput();
  // The output has settled on a type other than the active input's, so that input has to be
  // reconnected with it. Upstream is asked first: if it refuses, the output connection fails and
  // the input keeps the connection it has.
  if (active && active->IsConnected() && TypesDiffer(active->CurrentType(), m_mt)) {
    if (active->GetConnected()->QueryAccept(&m_mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    return m_switcher->ReconnectPin(active, &m_mt);
  }
  return S_OK;
}

HRESULT CStreamSwitcherOutputPin::BreakConnect() {
  m_downstream.Release();
  return CBaseOutputPin::BreakConnect();
}

// Offers downstream the types of the pin that feeds the active input. The enumerator is new at
// each call, so position 3 skips 3 entries and takes the fourth. Without a connected active input
// there is nothing to offer.
HRESULT CStreamSwitcherOutputPin::GetMediaType(int iPosition, CMediaType* pmt) {
  CComPtr<IPin> upstream;
  {
    CAutoLock lock(m_switcher->PinLock());
    CStreamSwitcherInputPin* active = m_switcher->GetActiveInput();
    if (!active || !active->IsConnected()) return E_UNEXPECTED;
    upstream = active->GetConnected();
  }
  CComPtr<IEnumMediaTypes> types;
  if (FAILED(upstream->EnumMediaTypes(&types))) return VFW_S_NO_MORE_ITEMS;
  if (iPosition > 0 && types->Skip(static_cast<ULONG>(iPosition)) != S_OK) return VFW_S_NO_MORE_ITEMS;
  AM_MEDIA_TYPE* type = nullptr;
  if (types->Next(1, &type, nullptr) != S_OK || !type) return VFW_S_NO_MORE_ITEMS;
  *pmt = *type;
  DeleteMediaType(type);
  return S_OK;
}

// Requests the buffer layout of the active input's allocator, with at least 8 buffers for audio: 3
// become 8, and 10 stay 10. Without a connected active input that has an allocator the request
// cannot be made, and the output connection fails.
HRESULT CStreamSwitcherOutputPin::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pRequest) {
  CStreamSwitcherInputPin* active = m_switcher->GetActiveInput();
  if (!active || !active->IsConnected() || !active->Allocator()) return E_UNEXPECTED;
  HRESULT hr = active->Allocator()->GetProperties(pRequest);
  if (FAILED(hr)) return hr;
  if (pRequest->cBuffers < 8 && active->CurrentType().majortype == MEDIATYPE_Audio) pRequest->cBuffers = 8;
  return SetAllocatorPropertiesChecked(pAllocator, pRequest, true);
}

// Quality messages concern the stream being played, so they go upstream through the active input.
STDMETHODIMP CStreamSwitcherOutputPin::Notify(IBaseFilter*, Quality q) {
  CStreamSwitcherInputPin* active = m_switcher->GetActiveInput();
  if (!active || !active->IsConnected()) return VFW_E_NOT_CONNECTED;
  return active->PassNotify(q);
}

// ------------------------------------------------------------ filter

CStreamSwitcherFilter::CStreamSwitcherFilter(LPCTSTR name, LPUNKNOWN pUnk, HRESULT* phr, REFCLSID clsid)
    : CBaseFilter(name, pUnk, &m_stateLock, clsid) {
  // The filter starts with one input, which is active before anything is connected to it. An
  // output pin whose construction reports a failure is passed on through phr but stays in place
  // and is deleted with the filter.
  HRESULT hr = S_OK;
  auto* first = new CStreamSwitcherInputPin(this, &hr, L"Channel 1");
  if (FAILED(hr)) {
    delete first;
    if (phr) *phr = E_FAIL;
    return;
  }
  m_output = new CStreamSwitcherOutputPin(this, &hr);
  CAutoLock lock(&m_pinLock);
  m_inputs.push_back(first);
  m_active = first;
  if (FAILED(hr) && phr) *phr = hr;
}

// The filter owns its pins. m_active is cleared before the pin it may point to is deleted.
CStreamSwitcherFilter::~CStreamSwitcherFilter() {
  CAutoLock lock(&m_pinLock);
  m_active = nullptr;
  for (CStreamSwitcherInputPin* pin : m_inputs) delete pin;
  m_inputs.clear();
  delete m_output;
  m_output = nullptr;
}

STDMETHODIMP CStreamSwitcherFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IAMStreamSelect)) return GetInterface(static_cast<IAMStreamSelect*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CStreamSwitcherFilter::GetPinCount() {
  CAutoLock lock(&m_pinLock);
  return static_cast<int>(m_inputs.size()) + 1;
}

// Pin 0 is the output and the inputs follow from 1. With two inputs the valid numbers are 0 to 2,
// in step with GetPinCount, and GetPin(2) gives m_inputs[1].
CBasePin* CStreamSwitcherFilter::GetPin(int n) {
  CAutoLock lock(&m_pinLock);
  if (n == 0) return m_output;
  if (n < 0 || n > static_cast<int>(m_inputs.size())) return nullptr;
  return m_inputs[n - 1];
}

// Returns a copy of the list, so a caller can go through it without the lock while a new
// connection adds an input. The pins still belong to the filter.
std::vector<CStreamSwitcherInputPin*> CStreamSwitcherFilter::GetInputPins() {
  CAutoLock lock(&m_pinLock);
  return m_inputs;
}

CStreamSwitcherInputPin* CStreamSwitcherFilter::GetActiveInput() {
  CAutoLock lock(&m_pinLock);
  return m_active;
}

// Keeps a free input available. When the first input connects, 1 of 1 is connected and a second is
// added; if the first then reconnects, 1 of 2 is connected and none is added. A pin that connects
// while no other is connected becomes the active one.
void CStreamSwitcherFilter::OnInputConnected(CStreamSwitcherInputPin* pin) {
  CAutoLock lock(&m_pinLock);
  int connected = 0;
  for (CStreamSwitcherInputPin* input : m_inputs)
    if (input->IsConnected()) ++connected;
  if (connected == 1) m_active = pin;
  if (connected == static_cast<int>(m_inputs.size())) {
    CStringW name;
    name.Format(L"Channel %ld", ++m_pinCounter);
    HRESULT hr = S_OK;
    auto* added = new CStreamSwitcherInputPin(this, &hr, name);
    if (SUCCEEDED(hr)) {
      m_inputs.push_back(added);
      // Pin enumerators compare this version to notice that the list of pins has changed.
      IncrementPinVersion();
    } else {
      delete added;
    }
  }
}

void CStreamSwitcherFilter::ActivateInput(CStreamSwitcherInputPin* pin) {
  std::vector<CStreamSwitcherInputPin*> inputs;
  {
    CAutoLock lock(&m_pinLock);
    // While no input is active, a thread woken below fails the test in Receive and returns instead
    // of delivering its old sample.
    m_active = nullptr;
    inputs = m_inputs;
  }
  for (CStreamSwitcherInputPin* input : inputs) {
    // Setting the event lets go of a thread waiting on it, and the reset leaves the input blocked.
    // This goes for the formerly active input too.
    input->Block(false);
    input->Block(true);
  }
  if (m_output && m_output->IsConnected()) {
    // Discards what downstream still holds of the previous track.
    m_output->DeliverBeginFlush();
    m_output->DeliverEndFlush();
  }
  if (pin) {
    // The input becomes active before it is unblocked. The other way round, its thread could wake,
    // find itself inactive and be turned away. A null pin leaves the switcher without an active
    // input.
    CAutoLock lock(&m_pinLock);
    m_active = pin;
    pin->Block(false);
  }
}

// Copies the data unchanged. The output buffer bounds the length: 6000 bytes going into a buffer
// of 4096 are cut to 4096. S_FALSE for a missing pointer makes ReceiveOnActive drop the sample
// without an error.
HRESULT CStreamSwitcherFilter::TransformSample(IMediaSample* in, IMediaSample* out) {
  BYTE *source = nullptr, *target = nullptr;
  if (FAILED(in->GetPointer(&source)) || FAILED(out->GetPointer(&target)) || !source || !target) return S_FALSE;
  const long length = std::min(out->GetSize(), in->GetActualDataLength());
  std::memcpy(target, source, static_cast<size_t>(std::max(length, 0L)));
  out->SetActualDataLength(length);
  return S_OK;
}

CMediaType CStreamSwitcherFilter::MakeOutputMediaType(const CMediaType& type, long*) { return type; }

// These four pass the event on to the output pin and answer E_FAIL when there is none.
HRESULT CStreamSwitcherFilter::DeliverEndOfStream() { return m_output ? m_output->DeliverEndOfStream() : E_FAIL; }
HRESULT CStreamSwitcherFilter::DeliverBeginFlush() { return m_output ? m_output->DeliverBeginFlush() : E_FAIL; }
HRESULT CStreamSwitcherFilter::DeliverEndFlush() { return m_output ? m_output->DeliverEndFlush() : E_FAIL; }
HRESULT CStreamSwitcherFilter::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return m_output ? m_output->DeliverNewSegment(start, stop, rate) : E_FAIL;
}

// Carries one sample of the active input to the output. It is called from the pin's Receive with
// the receive lock held, after the base class has filled in the sample properties.
HRESULT CStreamSwitcherFilter::ReceiveOnActive(CStreamSwitcherInputPin* pin, IMediaSample* sample) {
  AM_SAMPLE2_PROPERTIES* const props = pin->SampleProps();
  // A sample of another stream id is control data rather than media, so it is delivered as it is,
  // without a type check or a copy.
  if (props->dwStreamId != AM_STREAM_MEDIA) return m_output->Deliver(sample);

  long bufferSize = sample->GetActualDataLength();
  CMediaType outputType = MakeOutputMediaType(pin->CurrentType(), &bufferSize);
  ALLOCATOR_PROPERTIES outputProps{};
  IMemAllocator* outputAllocator = m_output->OutputAllocator();
  if (outputAllocator) outputAllocator->GetProperties(&outputProps);
  // A sample too large for the output buffers is handled like a change of type even if the formats
  // agree: 8192 bytes against buffers of 4096 lead to a new allocation below.
  const bool typeChanged = TypesDiffer(outputType, m_output->CurrentMediaType()) || bufferSize > outputProps.cbBuffer;
  if (typeChanged) {
    props->dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
    ALLOCATOR_PROPERTIES request{};
    if (pin->Allocator()) pin->Allocator()->GetProperties(&request);
    if (request.cBuffers < 8 && pin->CurrentType().majortype == MEDIATYPE_Audio) request.cBuffers = 8;
    request.cbBuffer = bufferSize;
    // Alignment and prefix have to match the request, but more or larger buffers than requested
    // are kept as they are.
    if (outputAllocator && (outputProps.cbAlign != request.cbAlign || outputProps.cbPrefix != request.cbPrefix ||
                            outputProps.cBuffers < request.cBuffers || outputProps.cbBuffer < request.cbBuffer)) {
      // The properties of an allocator cannot be changed while it is committed or has buffers in
      // use. The flush makes downstream give its buffers back before Decommit, and Commit makes
      // the allocator ready for GetDeliveryBuffer again.
      m_output->DeliverBeginFlush();
      m_output->DeliverEndFlush();
      outputAllocator->Decommit();
      ALLOCATOR_PROPERTIES actual{};
      outputAllocator->SetProperties(&request, &actual);
      outputAllocator->Commit();
    }
  }

  // The buffer request states whether the previous sample was dropped and whether this one is not
  // a sync point. A time is passed along only if its flag marks it as valid.
  DWORD flags = pin->m_sampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
  if (!(props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) flags |= AM_GBF_NOTASYNCPOINT;
  IMediaSample* out = nullptr;
  if (FAILED(m_output->GetDeliveryBuffer(&out, (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &props->tStart : nullptr,
                                         (props->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &props->tStop : nullptr,
                                         flags)) ||
      !out)
    return E_FAIL;
  CComPtr<IMediaSample> outSample;
  // GetDeliveryBuffer has already added the reference. Attach takes it over without adding
  // another, so the buffer is released on each return below.
  outSample.Attach(out);
  if (CComQIPtr<IMediaSample2> out2 = out) {
    AM_SAMPLE2_PROPERTIES outProps{};
    if (FAILED(out2->GetProperties(sizeof(outProps), reinterpret_cast<BYTE*>(&outProps)))) return E_FAIL;
    outProps.dwTypeSpecificFlags = props->dwTypeSpecificFlags;
    // The type-changed flag stays as the output buffer has it, and the other flags come from the
    // input sample. SetMediaType announces a change of type further down.
    outProps.dwSampleFlags = (outProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) |
                             (props->dwSampleFlags & ~static_cast<DWORD>(AM_SAMPLE_TYPECHANGED));
    outProps.tStart = props->tStart;
    outProps.tStop = props->tStop;
    // Limits the write to the fields ahead of dwStreamId: flags, data length and times. The output
    // sample keeps its own stream id, type pointer and buffer.
    outProps.cbData = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId);
    if (FAILED(out2->SetProperties(outProps.cbData, reinterpret_cast<BYTE*>(&outProps)))) return E_FAIL;
  } else {
    if (props->dwSampleFlags & AM_SAMPLE_TIMEVALID)
      out->SetTime(&props->tStart, (props->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &props->tStop : nullptr);
    out->SetSyncPoint((props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0);
    out->SetPreroll((props->dwSampleFlags & AM_SAMPLE_PREROLL) != 0);
  }
  if (props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) pin->m_sampleSkipped = false;
  out->SetDiscontinuity((props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0);
  LONGLONG mediaStart = 0, mediaStop = 0;
  if (sample->GetMediaTime(&mediaStart, &mediaStop) == S_OK) out->SetMediaTime(&mediaStart, &mediaStop);

  if (typeChanged) {
    // The pin takes the new type before the change is announced. The type also travels on the
    // sample, so that downstream changes format exactly where the new data begins.
    m_output->TakeType(outputType);
    OnOutputMediaTypeChanged(pin->CurrentType(), outputType);
    out->SetMediaType(&outputType);
  }

  HRESULT hr = TransformSample(sample, out);
  if (hr == S_OK) {
    hr = m_output->Deliver(out);
    pin->m_sampleSkipped = false;
  } else if (hr == S_FALSE) {
    // A dropped sample is no failure for upstream, so the result becomes S_OK and the next buffer
    // request reports the skip. m_qualityReported keeps a run of dropped samples from sending the
    // event again for each of them.
    pin->m_sampleSkipped = true;
    if (!pin->m_qualityReported) {
      NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
      pin->m_qualityReported = true;
    }
    hr = S_OK;
  }
  return hr;
}

// Maps an index of the combined track list to an input and, where it has a selector, to a stream
// of that selector. Unconnected inputs and streams that are not audio take no number. If the first
// input's selector lists video, audio, audio and the second input has no selector, index 0 is
// stream 1, index 1 is stream 2, and index 2 is the second input with -1. It takes no lock itself:
// the caller must hold m_pinLock.
bool CStreamSwitcherFilter::FindEntry(LONG index, CStreamSwitcherInputPin** found, LONG* selectorStream) {
  LONG at = 0;
  for (CStreamSwitcherInputPin* pin : m_inputs) {
    if (!pin->IsConnected()) continue;
    if (IAMStreamSelect* selector = pin->StreamSelector()) {
      DWORD count = 0;
      selector->Count(&count);
      for (DWORD i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* mt = nullptr;
        if (FAILED(selector->Info(static_cast<LONG>(i), &mt, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)))
          continue;
        const bool audio = mt && mt->majortype == MEDIATYPE_Audio;
        if (mt) DeleteMediaType(mt);
        if (!audio) continue;
        if (at++ == index) {
          *found = pin;
          *selectorStream = static_cast<LONG>(i);
          return true;
        }
      }
    } else if (at++ == index) {
      *found = pin;
      *selectorStream = -1;
      return true;
    }
  }
  return false;
}

// Asks FindEntry for 0, 1, 2 and so on until there is no such entry, so the count agrees with the
// numbering that Info and Enable use.
STDMETHODIMP CStreamSwitcherFilter::Count(DWORD* pcStreams) {
  CheckPointer(pcStreams, E_POINTER);
  CAutoLock lock(&m_pinLock);
  DWORD count = 0;
  CStreamSwitcherInputPin* pin;
  LONG stream;
  while (FindEntry(static_cast<LONG>(count), &pin, &stream)) ++count;
  *pcStreams = count;
  return S_OK;
}

STDMETHODIMP CStreamSwitcherFilter::Info(LONG lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid,
                                         DWORD* pdwGroup, LPWSTR* ppszName, IUnknown** ppObject, IUnknown** ppUnk) {
  CAutoLock lock(&m_pinLock);
  if (ppUnk) *ppUnk = nullptr;
  CStreamSwitcherInputPin* pin = nullptr;
  LONG stream = -1;
  if (!FindEntry(lIndex, &pin, &stream)) return E_INVALIDARG;
  const bool active = pin == m_active;
  if (stream >= 0) {
    IAMStreamSelect* selector = pin->StreamSelector();
    DWORD flags = 0;
    HRESULT hr = selector->Info(stream, ppmt, &flags, plcid, nullptr, ppszName, nullptr, nullptr);
    if (FAILED(hr)) return hr;
    // The selector of an inactive input may well have a stream enabled, but that stream is not
    // being played, so its flags are reported as 0.
    if (pdwFlags) *pdwFlags = active ? flags : 0;
    if (pdwGroup) *pdwGroup = 1;
    if (ppObject) {
      *ppObject = selector;
      selector->AddRef();
    }
    return S_OK;
  }
  if (ppmt) {
    CMediaType type = pin->CurrentType();
    // The audio type of the filter feeding the active input says more than
    // this pin's own connection when something converts in between. Filters
    // that only work on decoded sound (a volume or channel filter after the
    // decoder) take PCM in as well: the walk goes on past them to the
    // decoder, whose input says what the stream holds.
    if (m_active && m_active->GetConnected()) {
      CComPtr<IPin> feeding(m_active->GetConnected());
      bool found = false;
      for (int hop = 0; feeding && hop < kMaxUpstreamHops; ++hop) {
        CComPtr<IBaseFilter> upstream;
        upstream = GetPinFilter(feeding);
        CComPtr<IPin> input;
        input = GetFirstPinOfDirection(upstream, PINDIR_INPUT);
        AM_MEDIA_TYPE connection{};
        // A filter without an input pin, such as a source, or one whose input is unconnected ends
        // the walk with the type found so far.
        if (!input || FAILED(input->ConnectionMediaType(&connection))) break;
        const bool audio = connection.majortype == MEDIATYPE_Audio;
        const bool decoded = audio && IsDecodedSound(connection);
        // The assignment copies the format block, so the connection's own can be freed below. The
        // last audio type seen stays: with a volume filter fed PCM behind a decoder fed AC-3, the
        // first hop gives PCM and goes on, the second gives AC-3 and stops.
        if (audio) type = connection;
        found = true;
        FreeMediaType(connection);
        if (!decoded) break;
        feeding.Release();
        if (FAILED(input->ConnectedTo(&feeding))) break;
      }
      // The filter feeding the active input has no connected input itself, so the switcher's own
      // connection is what there is to report.
      if (!found) type = m_active->CurrentType();
    }
    *ppmt = CreateMediaType(&type);
    if (!*ppmt) return E_OUTOFMEMORY;
  }
  if (pdwFlags) *pdwFlags = active ? AMSTREAMSELECTINFO_EXCLUSIVE : 0;
  if (plcid) *plcid = 0;
  if (pdwGroup) *pdwGroup = 1;
  if (ppszName) {
    // The name is copied into memory that the caller frees with CoTaskMemFree.
    if (FAILED(AMGetWideString(pin->Name(), ppszName))) return E_OUTOFMEMORY;
  }
  if (ppObject) *ppObject = nullptr;
  return S_OK;
}

// Runs a change with the graph paused and starts it again if it was running, also when the change
// reports failure. A graph that was paused or stopped is left in that state.
bool CStreamSwitcherFilter::PauseAround(const std::function<bool()>& change) {
  CComQIPtr<IMediaControl> control = m_pGraph;
  CComQIPtr<IMediaSeeking> seeking = m_pGraph;
  OAFilterState state = State_Stopped;
  if (control) control->GetState(1000, &state);
  if (control && state == State_Running) control->Pause();
  LONGLONG position = 0;
  // Read after the pause, so that the position does not move on while the change is made.
  const bool havePosition = seeking && SUCCEEDED(seeking->GetCurrentPosition(&position));
  const bool changed = change();
  // ActivateInput has flushed what downstream held. Seeking to the same position makes the sources
  // deliver from there again, the newly chosen one included. A stopped graph needs no seek, and
  // the stop position is left as it is.
  if (changed && state != State_Stopped && havePosition)
    seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  if (control && state == State_Running) control->Run();
  return changed;
}

STDMETHODIMP CStreamSwitcherFilter::Enable(LONG lIndex, DWORD dwFlags) {
  // Disabling a stream or enabling several at once is not offered, as one input is active at a
  // time.
  if (dwFlags != AMSTREAMSELECTENABLE_ENABLE) return E_NOTIMPL;
  const bool found = PauseAround([&] {
    CStreamSwitcherInputPin* pin = nullptr;
    LONG stream = -1;
    CComPtr<IAMStreamSelect> selector;
    {
      CAutoLock lock(&m_pinLock);
      // False makes PauseAround skip the seek, and Enable then answers E_INVALIDARG.
      if (!FindEntry(lIndex, &pin, &stream)) return false;
      // Copied with a reference under the lock and called after it is released, since the call
      // leads into another filter.
      selector = pin->StreamSelector();
    }
    ActivateInput(pin);
    // An input may carry several tracks, so after the switch to the input its selector still has
    // to pick the stream. An input without a selector is done after ActivateInput.
    if (selector && stream >= 0) selector->Enable(stream, AMSTREAMSELECTENABLE_ENABLE);
    return true;
  });
  return found ? S_OK : E_INVALIDARG;
}
