/*
 * Buffers one track's packets between the demultiplexing thread, which calls EnqueuePacket, and a
 * delivery thread per pin, which runs ThreadProc, copies each packet into a media sample and sends
 * it downstream. A null packet in the queue marks the end of the stream. The two sides share
 * m_hrDeliver: anything but S_OK makes EnqueuePacket refuse packets and the delivery thread drop
 * what is queued. A flush closes that gate, empties the queue and holds the delivery thread on
 * m_eEndFlush until DeliverEndFlush reopens it. Seeking calls on the pin are passed on to the
 * filter.
 */
#include "filters/internal/splitter/BaseSplitterOutputPin.h"

#include <algorithm>
#include <cstring>

#include "common/GraphHelpers.h"
#include "common/MediaTypeNames.h"
#include "common/PathTextHelpers.h"
#include "filters/internal/splitter/BaseSplitterFilter.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"

namespace {
// Hard limits: a queue never grows past these, starving neighbours or not.
constexpr int kHardMaxPackets = CBaseSplitterOutputPin::MaxQueuedPackets * 2;
constexpr int kHardMaxBytes = CBaseSplitterOutputPin::MaxQueuedBytes * 3 / 2;

// An outside video renderer that must not be flushed when delivery starts.
constexpr GUID kClsidOutsideVideoRenderer = {
    0x760A8F35, 0x97E7, 0x479D, {0xAA, 0xF5, 0xDA, 0x9E, 0xFF, 0x95, 0xD7, 0x51}};
constexpr GUID kSubtypeSubpicture2 = {0x7B57308F, 0x5154, 0x4C36, {0xB9, 0x03, 0x52, 0xFE, 0x76, 0xE1, 0x84, 0xFC}};
constexpr GUID kSubtypeSubpicture3 = {0xDA5B82EE, 0x6BD2, 0x426F, {0xBF, 0x1E, 0x30, 0x11, 0x2D, 0xA7, 0x8A, 0xE1}};
constexpr GUID kMediaTypeScriptCommand = {0x73636D64, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kMediaSubtypeDvdSubpicture = {
    0xE06D802D, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};

// The input pins of the audio stream switcher answer this: whether the
// switcher plays the stream that arrives on them.
constexpr GUID kIidStreamSwitcherInputPin = {
    0xDA395FA3, 0x4A3E, 0x4D85, {0x80, 0x5E, 0x0B, 0xEF, 0xF5, 0x3D, 0x4B, 0xCD}};
// Called through the vtable of an object built elsewhere, so IsActiveInput must stay the first
// method after those of IUnknown and keep its signature.
struct DECLSPEC_NOVTABLE StreamSwitcherInputPin : public IUnknown {
  STDMETHOD_(bool, IsActiveInput)() PURE;
};
}  // namespace

// ------------------------------------------------------------ COutputPacketQueue

void COutputPacketQueue::Add(std::unique_ptr<Packet> packet) {
  CAutoLock lock(&m_lock);
  // m_size is a running total: Remove subtracts the payload size it finds then, so a packet's
  // payload must not change while it is queued. A null packet counts as one entry and no bytes.
  if (packet) m_size += packet->PayloadSize();
  m_packets.push_back(std::move(packet));
}

// False means that the queue was empty. True with a null packet is the end of the stream, so
// callers must test the result before the pointer.
bool COutputPacketQueue::Remove(std::unique_ptr<Packet>& packet) {
  CAutoLock lock(&m_lock);
  if (m_packets.empty()) return false;
  packet = std::move(m_packets.front());
  m_packets.pop_front();
  if (packet) m_size -= packet->PayloadSize();
  return true;
}

// Drops a queued end-of-stream marker along with the packets.
void COutputPacketQueue::RemoveAll() {
  CAutoLock lock(&m_lock);
  m_packets.clear();
  m_size = 0;
}

int COutputPacketQueue::GetCount() {
  CAutoLock lock(&m_lock);
  return static_cast<int>(m_packets.size());
}

int COutputPacketQueue::GetSize() {
  CAutoLock lock(&m_lock);
  return m_size;
}

// ------------------------------------------------------------ CBaseSplitterOutputPin

CBaseSplitterOutputPin::CBaseSplitterOutputPin(const std::vector<CMediaType>& mts, LPCWSTR pName,
                                               CBaseSplitterFilter* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBaseOutputPin(L"CBaseSplitterOutputPin", pFilter, pLock, phr, pName), m_mts(mts), m_pSplitter(pFilter) {
  CAMThread::SetThreadName(L"CBaseSplitterOutputPin");
}

CBaseSplitterOutputPin::~CBaseSplitterOutputPin() {
  // ThreadProc uses the members of this object, so it has to return before they are destroyed.
  if (ThreadExists()) {
    CallWorker(CMD_EXIT);
    Close();
  }
}

STDMETHODIMP CBaseSplitterOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == __uuidof(IMediaSeeking)) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (riid == __uuidof(IBitRateInfo)) return GetInterface(static_cast<IBitRateInfo*>(this), ppv);
  if (SUCCEEDED(QueryPropertyBagInterface(riid, ppv))) return S_OK;
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Accepts a type if its major type, subtype, format type and format block equal those of an
// offered one, with the block compared byte by byte. Other fields, such as the sample size, may
// differ. A format length of zero on both sides matches without a comparison.
HRESULT CBaseSplitterOutputPin::CheckMediaType(const CMediaType* pmt) {
  for (const CMediaType& mt : m_mts) {
    if (mt.majortype != pmt->majortype || mt.subtype != pmt->subtype || mt.formattype != pmt->formattype ||
        mt.cbFormat != pmt->cbFormat)
      continue;
    if (mt.cbFormat == 0) return S_OK;
    if (mt.pbFormat && pmt->pbFormat && std::memcmp(mt.pbFormat, pmt->pbFormat, mt.cbFormat) == 0) return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT CBaseSplitterOutputPin::GetMediaType(int iPosition, CMediaType* pmt) {
  CAutoLock lock(m_pLock);
  if (iPosition < 0) return E_INVALIDARG;
  // VFW_S_NO_MORE_ITEMS is a success code, so a caller that tests with SUCCEEDED does not notice
  // the end of the list; pmt is left untouched.
  if (iPosition >= static_cast<int>(m_mts.size())) return VFW_S_NO_MORE_ITEMS;
  *pmt = m_mts[static_cast<size_t>(iPosition)];
  return S_OK;
}

HRESULT CBaseSplitterOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) {
  pProperties->cBuffers = std::max<LONG>(pProperties->cBuffers, m_nBuffers);
  // The size is provisional: the minimum of 1 keeps the request from being zero, and
  // DeliverQueuedPacket enlarges the buffers when a packet does not fit.
  pProperties->cbBuffer = std::max<LONG>(static_cast<LONG>(m_mt.lSampleSize), 1);
  // Vorbis decoders hold a buffer back: they need two to make progress.
  if (m_mt.subtype == kSubtypeVorbisDeprecated && m_mt.formattype == kFormatTypeVorbis)
    pProperties->cBuffers = std::max<LONG>(pProperties->cBuffers, 2);
  return SetAllocatorPropertiesChecked(pAlloc, pProperties);
}

HRESULT CBaseSplitterOutputPin::Active() {
  CAutoLock lock(m_pLock);
  // An unconnected pin gets no thread, and EnqueuePacket then turns packets away with S_FALSE
  // instead of filling a queue that nobody empties.
  if (m_Connected) Create();
  return CBaseOutputPin::Active();
}

HRESULT CBaseSplitterOutputPin::Inactive() {
  CAutoLock lock(m_pLock);
  // CallWorker returns once ThreadProc has replied, and Close waits for the thread to end. This
  // comes before the base class call, which decommits the allocator that the thread takes its
  // samples from.
  if (ThreadExists()) {
    CallWorker(CMD_EXIT);
    Close();
  }
  return CBaseOutputPin::Inactive();
}

HRESULT CBaseSplitterOutputPin::DeliverBeginFlush() {
  // Reset first, so that a delivery cut short by this flush is held at the wait in ThreadProc
  // until the flush is over.
  m_eEndFlush.Reset();
  m_fFlushed = false;
  m_fFlushing = true;
  // The gate closes before the queue is emptied. This also ends the waiting loop in EnqueuePacket,
  // so a demultiplexing thread blocked on a full queue can get back to its commands.
  m_hrDeliver = S_FALSE;
  m_queue.RemoveAll();
  m_eQueued.Set();
  if (!IsConnected()) return S_OK;
  HRESULT hr = GetConnected()->BeginFlush();
  // Downstream did not take the flush, so the delivery thread is not held back for its end.
  if (hr != S_OK) m_eEndFlush.Set();
  return hr;
}

HRESULT CBaseSplitterOutputPin::DeliverEndFlush() {
  // Without a thread there is nothing to release; ThreadProc sets the same state afresh when it
  // starts.
  if (!ThreadExists()) return S_FALSE;
  // A packet taken before the flush began reaches downstream before the flush
  // ends, never after it.
  CAutoLock delivering(&m_csDeliver);
  // The demultiplexer has acknowledged the seek or stop by now, so anything
  // still queued was made for the flushed segment: a packet that passed the
  // check in EnqueuePacket just before the flush began is queued after the
  // flush emptied the queue, and must not play after the seek.
  m_queue.RemoveAll();
  HRESULT hr = IsConnected() ? GetConnected()->EndFlush() : S_OK;
  m_hrDeliver = S_OK;
  m_fFlushing = false;
  // Must be set before the event. The thread released by the event reads it to tell a delivery
  // that failed because of the flush from a real error, which would close the gate again.
  m_fFlushed = true;
  m_eEndFlush.Set();
  return hr;
}

HRESULT CBaseSplitterOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  // Start times may jump at a new segment. Dropping the reference time keeps the jump from being
  // measured as elapsed time in the bit rate.
  m_BitRate.rtLastDeliverTime = InvalidTime;
  if (m_fFlushing) return S_FALSE;
  m_rtStart = tStart;
  if (!ThreadExists()) return S_FALSE;
  HRESULT hr = CBaseOutputPin::DeliverNewSegment(tStart, tStop, dRate);
  if (hr == S_OK) NudgeScriptCommandRenderer();
  return hr;
}

// Blocks the demultiplexing thread while the queue is full, polling every 10 ms until there is
// room or m_hrDeliver leaves S_OK. A packet that is refused is destroyed with the argument.
HRESULT CBaseSplitterOutputPin::EnqueuePacket(std::unique_ptr<Packet> packet) {
  if (!ThreadExists()) return S_FALSE;
  while (m_hrDeliver == S_OK) {
    int count = m_queue.GetCount();
    int size = m_queue.GetSize();
    // The limits are tested with > and before the packet is added, so the packet let in may itself
    // carry the queue over them.
    bool full = count > kHardMaxPackets || size > kHardMaxBytes;
    // The soft limit gives way while some output is starving: one thread feeds all the pins, and
    // blocking it here would keep the starving pin from getting its data.
    if (!full && (count > m_QueueMaxPackets || size > MaxQueuedBytes)) full = !m_pSplitter->AnyOutputStarving();
    if (!full) break;
    Sleep(10);
  }
  HRESULT hr = m_hrDeliver;
  if (hr != S_OK) return hr;
  // Runs in the gap between the check of m_hrDeliver and the Add, which is the gap that the second
  // emptying in DeliverEndFlush covers.
  if (m_queueingProbe) m_queueingProbe();
  m_queue.Add(std::move(packet));
  m_eQueued.Set();
  // Read again, since a flush or an error may have come in meanwhile: a result other than S_OK
  // here does not mean that the packet was not queued.
  return m_hrDeliver;
}

// Judges by m_mt, the type agreed on at connection, so the answer has a meaning only for a
// connected pin.
bool CBaseSplitterOutputPin::IsSparseStream() {
  const CMediaType& mt = m_mt;
  return mt.majortype == MEDIATYPE_Text || mt.majortype == kMediaTypeScriptCommand ||
         mt.majortype == kMediaTypeSubtitle || mt.subtype == kMediaSubtypeDvdSubpicture ||
         mt.subtype == kSubtypeSubpicture2 || mt.subtype == kSubtypeSubpicture3;
}

// Calls visit with each input pin and its filter, going on through the first output pin of each
// filter; other branches are not seen. The walk ends with true as soon as visit returns true, and
// with false at a filter without an output pin or with an unconnected one.
template <class Fn>
bool CBaseSplitterOutputPin::WalkDownstream(Fn&& visit) {
  // The helpers hand out borrowed pointers: the filters live as long as the
  // graph, and each pin met is held while it is looked at.
  CComPtr<IPin> pin = GetConnected();
  while (pin) {
    IBaseFilter* filter = GetPinFilter(pin);
    if (visit(pin.p, filter)) return true;
    IPin* out = GetFirstPinOfDirection(filter, PINDIR_OUTPUT);
    if (!out) break;
    CComPtr<IPin> next;
    out->ConnectedTo(&next);
    pin = next;
  }
  return false;
}

// The visitor stops the walk at a switcher pin that reports itself inactive. A chain without a
// switcher therefore counts as active, and an active switcher pin does not end the search.
bool CBaseSplitterOutputPin::IsDownstreamActive() {
  bool inactive = WalkDownstream([](IPin* pin, IBaseFilter*) {
    StreamSwitcherInputPin* switcherPin = nullptr;
    if (FAILED(pin->QueryInterface(kIidStreamSwitcherInputPin, reinterpret_cast<void**>(&switcherPin))) || !switcherPin)
      return false;
    bool active = switcherPin->IsActiveInput();
    switcherPin->Release();
    return !active;
  });
  return !inactive;
}

void CBaseSplitterOutputPin::SetDeliveryPriority(int priority) {
  m_priority = priority;
  // Nothing is queued here: the event only wakes the delivery thread, which applies the priority
  // to itself.
  m_eQueued.Set();
}

void CBaseSplitterOutputPin::NudgeScriptCommandRenderer() {
  const GUID scriptRenderer = GuidFromString(L"{48025243-2D39-11CE-875D-00608CB78066}");
  WalkDownstream([&](IPin*, IBaseFilter* filter) {
    CLSID clsid = GUID_NULL;
    if (!filter || FAILED(filter->GetClassID(&clsid)) || clsid != scriptRenderer) return false;
    auto packet = std::make_unique<Packet>();
    packet->track = 0xFFFFFFFF;
    packet->start = -1;
    packet->stop = 0;
    packet->syncPoint = FALSE;
    packet->payload = {0x20, 0x00};
    // Goes through the queue like any other packet, so it keeps its order and is delivered by the
    // delivery thread. The payload must not be empty, or DeliverQueuedPacket would drop it.
    EnqueuePacket(std::move(packet));
    return true;
  });
}

DWORD CBaseSplitterOutputPin::ThreadProc() {
  ::SetThreadName(static_cast<DWORD>(-1), "CBaseSplitterOutputPin");
  // Clears what an earlier run left behind, such as a latched error or a flush that found no
  // thread to end it. The set event means that no flush is holding deliveries.
  m_hrDeliver = S_OK;
  m_fFlushing = false;
  m_fFlushed = false;
  m_eEndFlush.Set();
  int appliedPriority = THREAD_PRIORITY_NORMAL;

  // Downstream filters start from a clean state, except an outside video
  // renderer that does not take a flush before its first frame.
  bool outsideRenderer = WalkDownstream([](IPin*, IBaseFilter* filter) {
    CLSID clsid = GUID_NULL;
    return filter && SUCCEEDED(filter->GetClassID(&clsid)) && clsid == kClsidOutsideVideoRenderer;
  });
  if (!outsideRenderer && IsConnected()) {
    GetConnected()->BeginFlush();
    GetConnected()->EndFlush();
  }

  HANDLE events[2] = {GetRequestHandle(), m_eQueued};
  for (;;) {
    WaitForMultipleObjects(2, events, FALSE, INFINITE);
    DWORD cmd = 0;
    // Requests are looked at only here, after the inner loop has left because the queue ran empty
    // or a delivery failed.
    if (CheckRequest(&cmd)) {
      GetRequest();
      Reply(S_OK);
      return 0;
    }
    if (int wanted = m_priority; wanted != appliedPriority) {
      SetThreadPriority(GetCurrentThread(), wanted);
      appliedPriority = wanted;
    }
    for (;;) {
      HRESULT hr = S_OK;
      {
        // Held from taking the packet to the end of its delivery, so that DeliverEndFlush cannot
        // slip in between and let an old packet through after the flush.
        CAutoLock delivering(&m_csDeliver);
        std::unique_ptr<Packet> packet;
        if (!m_queue.Remove(packet)) break;
        if (m_hrDeliver != S_OK) continue;  // dropped unseen during a flush or after an error
        m_fFlushed = false;
        hr = packet ? DeliverQueuedPacket(std::move(packet)) : DeliverEndOfStream();
      }
      // Waits with m_csDeliver released: DeliverEndFlush needs that lock before it can set this
      // event, so waiting inside the block above would deadlock.
      m_eEndFlush.Wait();
      if (hr != S_OK && !m_fFlushed) {
        // Latches the failure. From now on EnqueuePacket returns it to the demultiplexer, and the
        // packets left in the queue are dropped at the next wake-up, until a flush ends or the
        // thread is started again.
        m_hrDeliver = hr;
        break;
      }
    }
  }
}

HRESULT CBaseSplitterOutputPin::DeliverQueuedPacket(std::unique_ptr<Packet> p) {
  long size = p->PayloadSize();
  if (size == 0) return S_OK;

  m_BitRate.nBytesSinceLastDeliverTime += static_cast<UINT64>(size);
  if (p->start != InvalidTime) {
    if (m_BitRate.rtLastDeliverTime == InvalidTime) {
      m_BitRate.rtLastDeliverTime = p->start;
      // The packet that sets the reference time opens the window but is not counted in it, nor are
      // bytes gathered before it.
      m_BitRate.nBytesSinceLastDeliverTime = 0;
    }
    // Times are in units of 100 ns, so a window closes when a packet starts more than one second
    // after the reference. Example: reference 0, then one packet of 250,000 bytes at 20,000,000
    // gives dt of 2 s and 250,000 * 8 / 2 = 1,000,000 bits per second. The average is taken over
    // the sums of all closed windows, so long windows weigh more.
    if (p->start > m_BitRate.rtLastDeliverTime + 10000000) {
      REFERENCE_TIME dt = p->start - m_BitRate.rtLastDeliverTime;
      m_BitRate.nCurrentBitRate = static_cast<DWORD>(static_cast<double>(m_BitRate.nBytesSinceLastDeliverTime) * 8 /
                                                     (static_cast<double>(dt) / 10000000));
      m_BitRate.rtTotalTimeDelivered += dt;
      m_BitRate.nTotalBytesDelivered += m_BitRate.nBytesSinceLastDeliverTime;
      m_BitRate.nAverageBitRate = static_cast<DWORD>(static_cast<double>(m_BitRate.nTotalBytesDelivered) * 8 /
                                                     (static_cast<double>(m_BitRate.rtTotalTimeDelivered) / 10000000));
      m_BitRate.rtLastDeliverTime = p->start;
      m_BitRate.nBytesSinceLastDeliverTime = 0;
    }
    double rate = 1.0;
    if (SUCCEEDED(m_pSplitter->GetRate(&rate)) && rate > 0) {
      // Scaled after the bit rate was measured, which thus stays in media time. At rate 2.0 a
      // start of 40,000,000 becomes 20,000,000: four seconds of media are due after two.
      p->start = static_cast<REFERENCE_TIME>(static_cast<double>(p->start) / rate);
      p->stop = static_cast<REFERENCE_TIME>(static_cast<double>(p->stop) / rate);
    }
  }

  IMediaSample* sample = nullptr;
  HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  if (sample->GetSize() < size) {
    // This sample is one of the allocator's own buffers and has to go back as well before the
    // allocator can change.
    sample->Release();
    sample = nullptr;
    ALLOCATOR_PROPERTIES props{}, actual{};
    hr = m_pAllocator->GetProperties(&props);
    if (FAILED(hr)) return hr;
    // Half as much again leaves room for growth: a packet of 1,000 bytes asks for 1,500, so
    // slightly larger ones that follow do not force another round.
    props.cbBuffer = size * 3 / 2;
    // Every buffer must come back before the allocator can change.
    if (props.cBuffers > 1 && IsConnected()) {
      GetConnected()->BeginFlush();
      GetConnected()->EndFlush();
    }
    // An allocator refuses new properties while it is committed, hence decommit, set, commit, and
    // only then a new buffer.
    if (FAILED(hr = m_pAllocator->Decommit())) return hr;
    if (FAILED(hr = m_pAllocator->SetProperties(&props, &actual))) return hr;
    if (FAILED(hr = m_pAllocator->Commit())) return hr;
    if (FAILED(hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) return hr;
  }
  BYTE* data = nullptr;
  if (FAILED(hr = sample->GetPointer(&data))) {
    sample->Release();
    return hr;
  }
  std::memcpy(data, p->payload.data(), static_cast<size_t>(size));
  sample->SetActualDataLength(size);
  if (p->start != InvalidTime) {
    sample->SetTime(&p->start, &p->stop);
  } else {
    sample->SetTime(nullptr, nullptr);
  }
  sample->SetMediaTime(nullptr, nullptr);
  sample->SetDiscontinuity(p->discontinuity);
  sample->SetSyncPoint(p->syncPoint);
  // A start below zero lies before the start of the segment: decoders need such data, but it is
  // not meant to be shown.
  sample->SetPreroll(p->start != InvalidTime && p->start < 0);
  hr = Deliver(sample);
  sample->Release();
  return hr;
}

IMediaSeeking* CBaseSplitterOutputPin::FilterSeeking() { return static_cast<IMediaSeeking*>(m_pSplitter); }

STDMETHODIMP CBaseSplitterOutputPin::GetCapabilities(DWORD* p) { return FilterSeeking()->GetCapabilities(p); }
STDMETHODIMP CBaseSplitterOutputPin::CheckCapabilities(DWORD* p) { return FilterSeeking()->CheckCapabilities(p); }
STDMETHODIMP CBaseSplitterOutputPin::IsFormatSupported(const GUID* p) { return FilterSeeking()->IsFormatSupported(p); }
STDMETHODIMP CBaseSplitterOutputPin::QueryPreferredFormat(GUID* p) { return FilterSeeking()->QueryPreferredFormat(p); }
STDMETHODIMP CBaseSplitterOutputPin::GetTimeFormat(GUID* p) { return FilterSeeking()->GetTimeFormat(p); }
STDMETHODIMP CBaseSplitterOutputPin::IsUsingTimeFormat(const GUID* p) { return FilterSeeking()->IsUsingTimeFormat(p); }
STDMETHODIMP CBaseSplitterOutputPin::SetTimeFormat(const GUID* p) { return FilterSeeking()->SetTimeFormat(p); }
STDMETHODIMP CBaseSplitterOutputPin::GetDuration(LONGLONG* p) { return FilterSeeking()->GetDuration(p); }
STDMETHODIMP CBaseSplitterOutputPin::GetStopPosition(LONGLONG* p) { return FilterSeeking()->GetStopPosition(p); }
STDMETHODIMP CBaseSplitterOutputPin::GetCurrentPosition(LONGLONG* p) { return FilterSeeking()->GetCurrentPosition(p); }
STDMETHODIMP CBaseSplitterOutputPin::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                                       const GUID* pSourceFormat) {
  return FilterSeeking()->ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat);
}
// Does not go through FilterSeeking like its neighbours, because the filter needs the pin's own
// address to recognise one seek that arrives through several pins.
STDMETHODIMP CBaseSplitterOutputPin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                                  DWORD dwStopFlags) {
  return m_pSplitter->ApplySeekRequest(this, pCurrent, dwCurrentFlags, pStop, dwStopFlags);
}
STDMETHODIMP CBaseSplitterOutputPin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  return FilterSeeking()->GetPositions(pCurrent, pStop);
}
STDMETHODIMP CBaseSplitterOutputPin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  return FilterSeeking()->GetAvailable(pEarliest, pLatest);
}
STDMETHODIMP CBaseSplitterOutputPin::SetRate(double dRate) { return FilterSeeking()->SetRate(dRate); }
STDMETHODIMP CBaseSplitterOutputPin::GetRate(double* pdRate) { return FilterSeeking()->GetRate(pdRate); }
STDMETHODIMP CBaseSplitterOutputPin::GetPreroll(LONGLONG* p) { return FilterSeeking()->GetPreroll(p); }
