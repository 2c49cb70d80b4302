/*
 * Merges the packets of several input pins into one output in time order. Upstream threads copy
 * their samples into their own pin's queue, and one worker thread, started when the filter leaves
 * the stopped state, takes the earliest queue head and passes it to the virtual write methods and
 * to the raw output paired with that input. Each queue has its own lock, and an event per pin
 * holds back its producer when the queue is full. Stop must end the worker before it empties the
 * queues, because the worker still writes out what they hold.
 */
#include "filters/internal/muxer/BaseMuxer.h"

#include <algorithm>
#include <climits>

#include "common/GraphHelpers.h"
#include "common/MediaTypeNames.h"
#include "filters/internal/muxer/BaseMuxerRawOutputPin.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"

namespace {

// Shared by all muxers in the process and atomic, so pin IDs stay distinct even when filters are
// created on different threads.
std::atomic<int> g_nextStreamId{0};

constexpr GUID kSubtypeDvdAc3 = {0xE06D802C, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
constexpr GUID kSubtypeDvdDts = {0xE06D8033, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};

}  // namespace

// ------------------------------------------------------------ input pin

CBaseMuxerInputPin::CBaseMuxerInputPin(LPCWSTR pName, CBaseMuxerFilter* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBaseInputPin(L"CBaseMuxerInputPin", pFilter, pLock, phr, pName), m_pMuxer(pFilter), m_iID(g_nextStreamId++) {}

CBaseMuxerInputPin::~CBaseMuxerInputPin() = default;

STDMETHODIMP CBaseMuxerInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == __uuidof(IBaseMuxerRelatedPin)) return GetInterface(static_cast<IBaseMuxerRelatedPin*>(this), ppv);
  if (SUCCEEDED(QueryPropertyBagInterface(riid, ppv))) return S_OK;
  return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

bool CBaseMuxerInputPin::IsSubtitleStream() {
  return m_mt.majortype == kMediaTypeSubtitle || m_mt.majortype == MEDIATYPE_Text;
}

bool CBaseMuxerInputPin::QueueEmpty() {
  CAutoLock lock(&m_csQueue);
  return m_queue.empty();
}

// Takes no lock itself: the caller must hold the queue lock, as NextPacket does, and must not use
// the pointer once the packet has been popped.
const MuxInputPacket* CBaseMuxerInputPin::QueueHead() { return m_queue.empty() ? nullptr : m_queue.front().get(); }

std::unique_ptr<MuxInputPacket> CBaseMuxerInputPin::PopPacket() {
  CAutoLock lock(&m_csQueue);
  if (m_queue.empty()) return nullptr;
  std::unique_ptr<MuxInputPacket> packet = std::move(m_queue.front());
  m_queue.pop_front();
  // Set here and reset in PushPacket, both under the queue lock, so the event follows the queue's
  // length.
  if (m_queue.size() < static_cast<size_t>(MaxQueuedMuxPackets)) m_evAcceptPacket.Set();
  return packet;
}

// The first check can only refuse a type; what passes it must still match one of the accepted
// major types below.
HRESULT CBaseMuxerInputPin::CheckMediaType(const CMediaType* pmt) {
  // Only the format tag is read, the first field of the block, so two bytes are enough.
  if (pmt->formattype == FORMAT_WaveFormatEx && pmt->pbFormat && pmt->cbFormat >= sizeof(WORD)) {
    WORD tag = reinterpret_cast<const WAVEFORMATEX*>(pmt->pbFormat)->wFormatTag;
    if (tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT || tag == WAVE_FORMAT_EXTENSIBLE) {
      // For these three tags the subtype has to agree with the tag. A float or extensible block
      // may also come under the general PCM subtype, but a PCM block under the float subtype is
      // refused.
      bool ok = pmt->subtype == TagGuid(tag) || pmt->subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO ||
                pmt->subtype == kSubtypeDvdAc3 || pmt->subtype == kSubtypeDvdDts ||
                (tag != WAVE_FORMAT_PCM && pmt->subtype == MEDIASUBTYPE_PCM);
      if (!ok) return E_INVALIDARG;
    }
  }
  if (pmt->majortype == MEDIATYPE_Video) return S_OK;
  if (pmt->majortype == MEDIATYPE_Audio && pmt->formattype != kFormatTypeVorbis) return S_OK;
  if (pmt->majortype == MEDIATYPE_Text && pmt->subtype == GUID_NULL && pmt->formattype == FORMAT_None) return S_OK;
  if (pmt->majortype == kMediaTypeSubtitle) return S_OK;
  return E_INVALIDARG;
}

// The allocator is decommitted before it is released, and if that fails the pin keeps it and
// reports the error. The properties came from the filters upstream, so they are dropped with the
// connection and the next one starts empty.
HRESULT CBaseMuxerInputPin::BreakConnect() {
  if (m_pAllocator) {
    HRESULT hr = m_pAllocator->Decommit();
    if (FAILED(hr)) return hr;
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  RemoveAllProperties();
  return CBaseInputPin::BreakConnect();
}

HRESULT CBaseMuxerInputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
  if (FAILED(hr)) return hr;

  // The filter upstream is asked for its length first, then the pin itself. The value stays 0 when
  // neither supports seeking.
  m_rtDuration = 0;
  CComQIPtr<IMediaSeeking> seeking(GetPinFilter(pReceivePin));
  if (!seeking) seeking = pReceivePin;
  if (seeking) seeking->GetDuration(&m_rtDuration);

  // The properties of every pin up the chain, nearest first.
  for (CComPtr<IPin> pin = pReceivePin; pin;) {
    if (CComQIPtr<IDSMPropertyBag> bag = pin.p) {
      ULONG count = 0;
      bag->CountProperties(&count);
      for (ULONG i = 0; i < count; ++i) {
        PROPBAG2 info{};
        ULONG got = 0;
        if (FAILED(bag->GetPropertyInfo(i, 1, &info, &got)) || got == 0) continue;
        VARIANT value;
        VariantInit(&value);
        HRESULT readResult = S_OK;
        if (SUCCEEDED(bag->Read(1, &info, nullptr, &value, &readResult))) SetPropertyVariant(info.pstrName, &value);
        // The value and the name belong to this caller after the calls, so both are freed on each
        // turn, whether or not the read succeeded.
        VariantClear(&value);
        CoTaskMemFree(info.pstrName);
      }
    }
    // Steps to the pin that feeds this filter; the walk ends at a filter with no connected input.
    IBaseFilter* filter = GetPinFilter(pin);
    pin = filter ? GetConnectedUpstreamPin(filter) : nullptr;
  }

  // This pin counts as connected by now, so if it was the last free input, a new one is made for
  // the next stream.
  m_pMuxer->AddInputPin();
  return S_OK;
}

// Resets what belongs to one run. The event is set because a queue that was full at the last stop
// would have left it reset, and the first packet would then wait for nothing.
HRESULT CBaseMuxerInputPin::Active() {
  m_fEOS = false;
  m_rtMaxStart = MuxNoTime;
  m_iPacketIndex = 0;
  m_evAcceptPacket.Set();
  return CBaseInputPin::Active();
}

HRESULT CBaseMuxerInputPin::Inactive() {
  // The queue is left for the muxer thread to write out; the filter's Stop
  // empties it once that thread has ended.
  return CBaseInputPin::Inactive();
}

void CBaseMuxerInputPin::ClearQueue() {
  CAutoLock lock(&m_csQueue);
  m_queue.clear();
}

// Waits for a running Receive, which adds the segment start to its times and must not see it
// change halfway.
STDMETHODIMP CBaseMuxerInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  CAutoLock lock(&m_csReceive);
  return CBaseInputPin::NewSegment(tStart, tStop, dRate);
}

STDMETHODIMP CBaseMuxerInputPin::Receive(IMediaSample* pSample) {
  CAutoLock lock(&m_csReceive);
  HRESULT hr = CBaseInputPin::Receive(pSample);
  // S_FALSE, as returned during a flush, also ends here and goes back to the source, which takes
  // it as a sign to stop sending.
  if (hr != S_OK) return hr;

  auto packet = std::make_unique<MuxInputPacket>(this);
  long len = pSample->GetActualDataLength();
  BYTE* data = nullptr;
  if (FAILED(pSample->GetPointer(&data)) || !data) return S_OK;
  // The bytes are copied, so the sample can go back to its allocator while the packet waits in the
  // queue. A negative length becomes an empty payload.
  packet->payload.assign(data, data + std::max(len, 0L));

  if (pSample->IsSyncPoint() == S_OK || (m_mt.majortype == MEDIATYPE_Audio && !m_mt.bTemporalCompression))
    packet->packetFlags |= MuxSyncPoint;

  REFERENCE_TIME start = 0, stop = 0;
  // A sample with a start but no stop returns a different success code, so it is handled as one
  // without times.
  if (pSample->GetTime(&start, &stop) == S_OK) {
    packet->packetFlags |= MuxTimeValid;
    // Sample times count from the start of their segment; adding that start puts all segments on
    // one timeline.
    packet->startTime = start + m_tStart;
    packet->stopTime = stop + m_tStart;
    // A sync point earlier than a time already seen on this pin loses its rank. After a packet at
    // 400000, one at 300000 is demoted, while another at 400000 is not. NextPacket lets demoted
    // packets through at once, since their time no longer helps the ordering.
    if ((packet->packetFlags & MuxSyncPoint) && packet->startTime < m_rtMaxStart) {
      packet->packetFlags &= ~MuxSyncPoint;
      packet->packetFlags |= MuxDemotedSyncPoint;
    }
    m_rtMaxStart = std::max(m_rtMaxStart, packet->startTime);
  } else if (packet->packetFlags & MuxSyncPoint) {
    // Without a time there is nothing to place a sync point by, so it is demoted as well.
    packet->packetFlags &= ~MuxSyncPoint;
    packet->packetFlags |= MuxDemotedSyncPoint;
  }
  if (pSample->IsDiscontinuity() == S_OK) packet->packetFlags |= MuxDiscontinuity;
  packet->packetIndex = m_iPacketIndex++;
  PushPacket(std::move(packet));
  return S_OK;
}

STDMETHODIMP CBaseMuxerInputPin::EndOfStream() {
  CAutoLock lock(&m_csReceive);
  // The end travels through the queue as a packet of its own, so the worker meets it only after
  // all data of this input.
  auto packet = std::make_unique<MuxInputPacket>(this);
  packet->packetFlags = MuxEndOfStream;
  PushPacket(std::move(packet));
  m_fEOS = true;
  return S_OK;
}

void CBaseMuxerInputPin::PushPacket(std::unique_ptr<MuxInputPacket> packet) {
  // Evaluated anew on each call, so a stop or a flush during the wait is noticed on the next turn.
  auto streaming = [&] {
    FILTER_STATE state = m_pMuxer->StreamingState();
    return (state == State_Paused || state == State_Running) && !m_bFlushing;
  };
  // Back-pressure: wait a while for the muxer to take packets, then queue
  // anyway.
  for (int i = 0; streaming() && i < 1000; ++i) {
    // Up to 1000 short waits, after which the packet is queued even above the limit. The limit is
    // therefore a soft one: a producer is slowed down but never blocked for good while the worker
    // waits for another input.
    if (m_evAcceptPacket.Wait(1)) break;
  }
  // A packet that was still waiting when the filter stopped or a flush began is discarded.
  if (!streaming()) return;
  {
    CAutoLock lock(&m_csQueue);
    m_queue.push_back(std::move(packet));
    if (m_queue.size() >= static_cast<size_t>(MaxQueuedMuxPackets)) m_evAcceptPacket.Reset();
  }
  // Called after the queue lock is released, so the worker can take the lock as soon as it wakes.
  m_pMuxer->PacketQueued();
}

// ------------------------------------------------------------ output pin

CBaseMuxerOutputPin::CBaseMuxerOutputPin(LPCWSTR pName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr)
    : CStreamOutputPin(L"CBaseMuxerOutputPin", pName, pFilter, pLock, phr, GUID_NULL) {}

// Made on first use in each run. Null means that the pin downstream offers no IStream, and MuxRun
// then skips the writes that need one. The pin keeps the reference; callers only borrow the
// pointer.
IBitStream* CBaseMuxerOutputPin::GetBitStream() {
  if (!m_pBitStream) {
    CComQIPtr<IStream> stream(GetConnected());
    if (stream) {
      m_pBitStream = new CBitStream(stream, true);
      LARGE_INTEGER zero{};
      ULARGE_INTEGER size{};
      // Rewinds and cuts the target to length 0, so a longer file from before leaves no tail
      // behind the new data. A failure is thrown as an HRESULT, which MuxRun catches.
      HRESULT hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
      if (SUCCEEDED(hr)) hr = stream->SetSize(size);
      if (SUCCEEDED(hr)) hr = stream->Commit(STGC_DEFAULT);
      if (FAILED(hr)) throw hr;
    }
  }
  return m_pBitStream;
}

HRESULT CBaseMuxerOutputPin::BreakConnect() {
  m_pBitStream.Release();
  return CBaseOutputPin::BreakConnect();
}

HRESULT CBaseMuxerOutputPin::DeliverEndOfStream() {
  // Letting go of the bit stream makes the next run create a new one and start the file from the
  // beginning.
  m_pBitStream.Release();
  return IsConnected() ? GetConnected()->EndOfStream() : VFW_E_NOT_CONNECTED;
}

// ------------------------------------------------------------ filter

CBaseMuxerFilter::CBaseMuxerFilter(LPUNKNOWN pUnk, HRESULT* phr, const CLSID& clsid)
    : CBaseFilter(L"CBaseMuxerFilter", pUnk, this, clsid) {
  if (phr) *phr = S_OK;
  m_pOutput = std::make_unique<CBaseMuxerOutputPin>(L"Output", this, this, phr);
  // The first input comes when the pins are first asked for, once the
  // derived muxer's pin-making operations are in place.
}

CBaseMuxerFilter::~CBaseMuxerFilter() {
  CAutoLock lock(this);
  // The worker uses the pins and queues of this object, so it has to be gone before they are
  // destroyed.
  if (ThreadExists()) {
    CallWorker(CMD_EXIT);
    Close();
  }
}

STDMETHODIMP CBaseMuxerFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  *ppv = nullptr;
  if (riid == __uuidof(IMediaSeeking)) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (riid == __uuidof(IDSMResourceBag)) return GetInterface(static_cast<IDSMResourceBag*>(this), ppv);
  if (riid == __uuidof(IDSMChapterBag)) return GetInterface(static_cast<IDSMChapterBag*>(this), ppv);
  if (SUCCEEDED(QueryPropertyBagInterface(riid, ppv))) return S_OK;
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// A derived muxer overrides this to supply its own pin class. AddInputPin discards the pin if the
// result is a failure.
HRESULT CBaseMuxerFilter::CreateInputPin(LPCWSTR name, std::unique_ptr<CBaseMuxerInputPin>& pin) {
  HRESULT hr = S_OK;
  pin = std::make_unique<CBaseMuxerInputPin>(name, this, this, &hr);
  return hr;
}

HRESULT CBaseMuxerFilter::CreateRawOutputPin(LPCWSTR name, std::unique_ptr<CBaseMuxerRawOutputPin>& pin) {
  HRESULT hr = S_OK;
  pin = std::make_unique<CBaseMuxerRawOutputPin>(name, this, this, &hr);
  return hr;
}

// Does nothing while an input is still free, so connecting pins one after another leaves one
// spare.
void CBaseMuxerFilter::AddInputPin() {
  for (auto& input : m_pInputs)
    if (!input->IsConnected()) return;
  CStringW name;
  name.Format(L"Input %u", static_cast<unsigned>(m_pInputs.size() + 1));
  std::unique_ptr<CBaseMuxerInputPin> input;
  if (FAILED(CreateInputPin(name, input)) || !input) return;
  name.Format(L"~Output %u", static_cast<unsigned>(m_pRawOutputs.size() + 1));
  std::unique_ptr<CBaseMuxerRawOutputPin> raw;
  if (FAILED(CreateRawOutputPin(name, raw)) || !raw) return;
  // Input and raw output are made as a pair and stored only when both exist, so the two lists keep
  // the same length and order. The links are plain pointers; the lists own the pins.
  input->SetRelated(raw.get());
  raw->SetRelated(input.get());
  m_pInputs.push_back(std::move(input));
  m_pRawOutputs.push_back(std::move(raw));
  // Tells pin enumerators that their list is out of date.
  IncrementPinVersion();
}

int CBaseMuxerFilter::GetPinCount() {
  CAutoLock lock(this);
  if (m_pInputs.empty()) AddInputPin();
  return static_cast<int>(m_pInputs.size() + (m_pOutput ? 1 : 0) + m_pRawOutputs.size());
}

// The order is inputs, main output, raw outputs. Indexes shift as inputs are added: with one input
// the output is pin 1, with two it is pin 2.
CBasePin* CBaseMuxerFilter::GetPin(int n) {
  CAutoLock lock(this);
  if (m_pInputs.empty()) AddInputPin();
  if (n < 0) return nullptr;
  size_t i = static_cast<size_t>(n);
  if (i < m_pInputs.size()) return m_pInputs[i].get();
  i -= m_pInputs.size();
  if (m_pOutput) {
    if (i == 0) return m_pOutput.get();
    --i;
  }
  return i < m_pRawOutputs.size() ? m_pRawOutputs[i].get() : nullptr;
}

STDMETHODIMP CBaseMuxerFilter::Stop() {
  CAutoLock lock(this);
  HRESULT hr = CBaseFilter::Stop();
  if (FAILED(hr)) return hr;
  // Releases producers that are waiting in PushPacket, whose packets are then dropped.
  m_streamingState = State_Stopped;
  if (ThreadExists()) {
    // Returns only when the worker answers, which is after MuxRun has drained the queues and
    // written the footer. The filter lock is held all that time, so nothing the worker calls while
    // finishing may wait for it.
    CallWorker(CMD_EXIT);
    Close();
  }
  for (auto& input : m_pInputs) input->ClearQueue();
  return hr;
}

STDMETHODIMP CBaseMuxerFilter::Pause() {
  CAutoLock lock(this);
  // Read before the base class changes it: the worker is started only when coming from the stopped
  // state, not when a running graph is paused.
  FILTER_STATE previous = m_State;
  HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) return hr;
  m_streamingState = State_Paused;
  if (previous == State_Stopped && m_pOutput && Create()) CallWorker(CMD_RUN);
  return hr;
}

STDMETHODIMP CBaseMuxerFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(this);
  HRESULT hr = CBaseFilter::Run(tStart);
  if (SUCCEEDED(hr)) m_streamingState = State_Running;
  return hr;
}

DWORD CBaseMuxerFilter::ThreadProc() {
  ::SetThreadName(static_cast<DWORD>(-1), "CBaseMuxerFilter");
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
  for (;;) {
    DWORD cmd = GetRequest();
    if (cmd != CMD_RUN) {
      Reply(0);
      return 0;
    }
    // Pause holds the filter lock until the reply, so the input list cannot change while it is
    // copied. The active list shrinks as inputs end; the run list stays whole for the raw headers
    // and footers.
    m_pActivePins.clear();
    m_pRunPins.clear();
    for (auto& input : m_pInputs) {
      if (input->IsConnected()) {
        m_pActivePins.push_back(input.get());
        m_pRunPins.push_back(input.get());
      }
    }
    m_rtCurrent = 0;
    // Answering before the run starts lets Pause return at once instead of waiting for the whole
    // file.
    Reply(0);
    MuxRun();
  }
}

// Writes one whole file: headers, packets, footers, then the end of stream. An HRESULT thrown
// within the try block skips the rest of the writing, footers included, and is reported to the
// graph.
void CBaseMuxerFilter::MuxRun() {
  InitMuxing();
  IBitStream* pBS = nullptr;
  try {
    pBS = m_pOutput->GetBitStream();
    if (pBS) WriteHeader(pBS);
    WriteHeader();
    for (CBaseMuxerInputPin* pin : m_pRunPins) {
      if (auto* raw = dynamic_cast<CBaseMuxerRawOutputPin*>(pin->GetRelated()))
        raw->WriteRawHeader(pin->CurrentMediaType());
    }

    // The packet is owned by the loop that calls this and is freed after the call, so the write
    // methods must copy what they want to keep. An ended input leaves the active list before its
    // end packet is written.
    auto write = [&](MuxInputPacket* packet) {
      if (packet->IsTimeValid()) m_rtCurrent = packet->startTime;
      if (packet->IsEndOfStream()) m_pActivePins.remove(packet->sourcePin);
      if (pBS) WritePacket(pBS, packet);
      WritePacket(packet);
      if (auto* raw = dynamic_cast<CBaseMuxerRawOutputPin*>(packet->sourcePin->GetRelated()))
        raw->WriteRawPacket(packet->sourcePin->CurrentMediaType(), packet);
    };
    HANDLE events[2] = {GetRequestHandle(), m_evPacket};
    // The request is only looked at, not answered. It stays pending for ThreadProc, which replies
    // after this method returns.
    while (!CheckRequest(nullptr) && !m_pActivePins.empty()) {
      // Nothing is written while paused, and the queues fill up to their limit. The wait ends
      // early when a command comes in.
      if (m_streamingState == State_Paused) {
        WaitForSingleObject(GetRequestHandle(), 10);
        continue;
      }
      std::unique_ptr<MuxInputPacket> packet = NextPacket();
      if (!packet) {
        // Wakes on a new packet or a command, or after 10 ms to look again.
        WaitForMultipleObjects(2, events, FALSE, 10);
        continue;
      }
      write(packet.get());
    }
    // Stopped before every input ended (a live capture stops so): what the
    // inputs already handed over still goes into the file, in time order,
    // rather than being lost with the queues.
    while (!m_pActivePins.empty()) {
      // When draining, an empty queue no longer means waiting, so null says that nothing is left
      // in any of them.
      std::unique_ptr<MuxInputPacket> packet = NextPacket(true);
      if (!packet) break;
      write(packet.get());
    }

    if (pBS) WriteFooter(pBS);
    WriteFooter();
    for (CBaseMuxerInputPin* pin : m_pRunPins) {
      if (auto* raw = dynamic_cast<CBaseMuxerRawOutputPin*>(pin->GetRelated()))
        raw->WriteRawFooter(pin->CurrentMediaType());
    }
  } catch (HRESULT hr) {
    // Without a graph the failure has nowhere to go; the run ends all the same.
    NotifyEvent(EC_ERRORABORT, hr, 0);
  }

  // Sent after a failure too, so that the filters downstream still see the stream end.
  m_pOutput->DeliverEndOfStream();
  for (auto& raw : m_pRawOutputs) raw->DeliverEndOfStream();
  m_pActivePins.clear();
  m_pRunPins.clear();
}

// Picks the earliest head among the active inputs, or returns null if an empty input might still
// deliver something earlier. With heads at 20 and 40 ms and a third, silent audio input, the
// answer is null even though 20 is ready.
std::unique_ptr<MuxInputPacket> CBaseMuxerFilter::NextPacket(bool draining) {
  CBaseMuxerInputPin* chosen = nullptr;
  bool waiting = false;
  REFERENCE_TIME earliest = LLONG_MAX;
  for (CBaseMuxerInputPin* pin : m_pActivePins) {
    // One queue is locked at a time. The chosen head cannot change after its lock is released,
    // because only this thread removes packets during a run.
    CAutoLock lock(&pin->QueueLock());
    const MuxInputPacket* head = pin->QueueHead();
    if (!head) {
      // A silent text or subtitle input does not hold back the others: its
      // packets come far apart, and the others would queue without bound.
      if (!pin->IsSubtitleStream() && !draining) waiting = true;
      continue;
    }
    // Such packets have no time that could be ordered, so the first one found goes out at once,
    // even if other inputs are empty.
    if ((head->packetFlags & (MuxDemotedSyncPoint | MuxEndOfStream)) || !head->IsTimeValid()) {
      chosen = pin;
      waiting = false;
      break;
    }
    // With equal times the input that comes first in the list wins.
    if (head->startTime < earliest) {
      earliest = head->startTime;
      chosen = pin;
    }
  }
  if (!chosen || waiting) {
    // A source may feed several inputs from one thread. If it were held at a full queue, the empty
    // one being waited for would never be filled.
    for (CBaseMuxerInputPin* pin : m_pActivePins) pin->SignalAccept();
    return nullptr;
  }
  return chosen->PopPacket();
}

// ------------------------------------------------------------ IMediaSeeking

STDMETHODIMP CBaseMuxerFilter::GetCapabilities(DWORD* pCapabilities) {
  CheckPointer(pCapabilities, E_POINTER);
  *pCapabilities = AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetCurrentPos;
  return S_OK;
}

STDMETHODIMP CBaseMuxerFilter::GetDuration(LONGLONG* pDuration) {
  CheckPointer(pDuration, E_POINTER);
  *pDuration = 0;
  // The lengths were read when the inputs were connected; the longest one counts.
  for (auto& input : m_pInputs) *pDuration = std::max(*pDuration, input->GetDuration());
  return S_OK;
}

STDMETHODIMP CBaseMuxerFilter::GetCurrentPosition(LONGLONG* pCurrent) {
  CheckPointer(pCurrent, E_POINTER);
  *pCurrent = m_rtCurrent;
  return S_OK;
}

STDMETHODIMP CBaseMuxerFilter::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                            DWORD dwStopFlags) {
  FILTER_STATE state;
  if (FAILED(GetState(0, &state)) || state != State_Stopped) return VFW_E_WRONG_STATE;
  // Passes the seek to what feeds each connected input, trying the pin first and then its filter.
  // Inputs without seeking support are skipped, and the individual results do not affect the
  // return value.
  for (auto& input : m_pInputs) {
    CComPtr<IPin> upstream;
    if (FAILED(input->ConnectedTo(&upstream)) || !upstream) continue;
    CComQIPtr<IMediaSeeking> seeking(upstream);
    if (!seeking) seeking = GetPinFilter(upstream);
    if (seeking) seeking->SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags);
  }
  return S_OK;
}
