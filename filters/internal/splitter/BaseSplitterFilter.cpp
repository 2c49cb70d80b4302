/*
 * Runs a container parser as a DirectShow filter whose source is either a connected input pin or a
 * file given to Load. Both ways remove the old output pins and let BuildOutputPins make new ones.
 * Pausing from the stopped state starts a worker thread, which seeks, opens a segment on the
 * connected pins and runs the demultiplexer, whose packets RoutePacket hands to the pin of their
 * track. Seeks and stops reach the worker as commands through FlushAndCommand, which brackets them
 * with a flush; m_fFlushing and m_eEndFlush keep the two threads in step.
 */
#include "filters/internal/splitter/BaseSplitterFilter.h"

#include <algorithm>
#include <cstring>

#include "platform/com/objbase.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/threads/processthreadsapi.h"

// ------------------------------------------------------------ CBaseSplitterInputPin

CBaseSplitterInputPin::CBaseSplitterInputPin(LPCTSTR pName, CBaseSplitterFilter* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBasePin(pName, pFilter, pLock, phr, L"Input", PINDIR_INPUT), m_pSplitter(pFilter) {}

CBaseSplitterInputPin::~CBaseSplitterInputPin() = default;

// The caller gets its own reference and must release it.
HRESULT CBaseSplitterInputPin::GetAsyncReader(IAsyncReader** ppAsyncReader) {
  CheckPointer(ppAsyncReader, E_POINTER);
  *ppAsyncReader = m_pAsyncReader;
  if (!*ppAsyncReader) return VFW_E_NOT_CONNECTED;
  (*ppAsyncReader)->AddRef();
  return S_OK;
}

HRESULT CBaseSplitterInputPin::CheckConnect(IPin* pPin) {
  PIN_DIRECTION dir;
  if (SUCCEEDED(pPin->QueryDirection(&dir)) && dir == PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
  // The splitter pulls its data, so an upstream pin without IAsyncReader is of no use to it.
  CComQIPtr<IAsyncReader> reader(pPin);
  if (!reader) return E_NOINTERFACE;
  return CBasePin::CheckConnect(pPin);
}

HRESULT CBaseSplitterInputPin::BreakConnect() {
  // The output pins go first. If that is refused because the filter is not stopped, the reader
  // stays in place and the connection is kept.
  HRESULT hr = m_pSplitter->RemoveOutputPins();
  if (FAILED(hr)) return hr;
  m_pAsyncReader.Release();
  return S_OK;
}

HRESULT CBaseSplitterInputPin::CompleteConnect(IPin* pPin) {
  CheckPointer(pPin, E_POINTER);
  HRESULT hr = CBasePin::CompleteConnect(pPin);
  if (FAILED(hr)) return hr;
  // The query below writes straight into the raw pointer, so a reference still held there would be
  // lost without this release.
  m_pAsyncReader.Release();
  hr = pPin->QueryInterface(__uuidof(IAsyncReader), reinterpret_cast<void**>(&m_pAsyncReader.p));
  if (FAILED(hr) || !m_pAsyncReader) return E_NOINTERFACE;
  // Pins of an earlier source are removed before new ones are built, as removal also clears the
  // track map, properties, resources and chapters that building may fill.
  if (FAILED(hr = m_pSplitter->RemoveOutputPins()) || FAILED(hr = m_pSplitter->BuildOutputPins(m_pAsyncReader)))
    return hr;
  m_pSplitter->SortChapters();
  m_pSplitter->m_pSyncReader.Release();
  // The result is not checked because this interface is optional: ThreadProc uses m_pSyncReader
  // only when it is set.
  m_pAsyncReader->QueryInterface(__uuidof(ISyncReader), reinterpret_cast<void**>(&m_pSplitter->m_pSyncReader.p));
  return S_OK;
}

// ------------------------------------------------------------ CBaseSplitterFilter

CBaseSplitterFilter::CBaseSplitterFilter(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, const CLSID& clsid)
    : CBaseFilter(pName, pUnk, this, clsid) {
  if (phr) *phr = S_OK;
  HRESULT hr = S_OK;
  m_pInput = std::make_unique<CBaseSplitterInputPin>(L"CBaseSplitterInputPin", this, this, &hr);
}

CBaseSplitterFilter::~CBaseSplitterFilter() {
  CAutoLock lock(this);
  // The worker uses members of this object, so it has to be gone before they are destroyed: the
  // command ends its loop and Close waits for the thread.
  if (ThreadExists()) {
    CallWorker(CMD_EXIT);
    Close();
  }
}

STDMETHODIMP CBaseSplitterFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  *ppv = nullptr;
  if (riid == __uuidof(IFileSourceFilter)) {
    // A filter that has an input pin gets its data there and does not offer to load files.
    if (m_pInput) return E_NOINTERFACE;
    return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  }
  if (riid == __uuidof(IMediaSeeking)) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (riid == __uuidof(IAMOpenProgress)) return GetInterface(static_cast<IAMOpenProgress*>(this), ppv);
  if (riid == __uuidof(IAMMediaContent)) return GetInterface(static_cast<IAMMediaContent*>(this), ppv);
  if (riid == __uuidof(IAMExtendedSeeking)) return GetInterface(static_cast<IAMExtendedSeeking*>(this), ppv);
  if (riid == __uuidof(IKeyFrameInfo)) return GetInterface(static_cast<IKeyFrameInfo*>(this), ppv);
  if (riid == __uuidof(IBufferInfo)) return GetInterface(static_cast<IBufferInfo*>(this), ppv);
  if (riid == __uuidof(IDSMResourceBag)) return GetInterface(static_cast<IDSMResourceBag*>(this), ppv);
  if (riid == __uuidof(IDSMChapterBag)) return GetInterface(static_cast<IDSMChapterBag*>(this), ppv);
  if (SUCCEEDED(QueryPropertyBagInterface(riid, ppv))) return S_OK;
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CBaseSplitterFilter::GetPinCount() { return static_cast<int>(m_pOutputs.size()) + (m_pInput ? 1 : 0); }

// Output pins are numbered first and the input pin last: with two outputs, 0 and 1 are outputs, 2
// is the input and 3 gives null. GetPinCount counts the same way.
CBasePin* CBaseSplitterFilter::GetPin(int n) {
  CAutoLock lock(this);
  if (n >= 0 && n < static_cast<int>(m_pOutputs.size())) {
    auto it = m_pOutputs.begin();
    std::advance(it, n);
    return it->get();
  }
  if (n == static_cast<int>(m_pOutputs.size()) && m_pInput) return m_pInput.get();
  return nullptr;
}

// The flush starts before the command, so that downstream lets go of samples while the worker is
// called to its next request. CallWorker returns when the worker has replied. After a seek the
// worker then waits for m_eEndFlush, which is set last, so the new segment cannot overtake the end
// of the flush.
void CBaseSplitterFilter::FlushAndCommand(DWORD command) {
  m_fFlushing = true;
  for (auto& pin : m_pOutputs) pin->DeliverBeginFlush();
  CallWorker(command);
  if (command == CMD_EXIT) Close();
  for (auto& pin : m_pOutputs) pin->DeliverEndFlush();
  m_fFlushing = false;
  m_eEndFlush.Set();
}

STDMETHODIMP CBaseSplitterFilter::Stop() {
  CAutoLock lock(this);
  // The worker must end before the base class makes the pins inactive, as it may still be
  // delivering to them.
  FlushAndCommand(CMD_EXIT);
  return CBaseFilter::Stop();
}

STDMETHODIMP CBaseSplitterFilter::Pause() {
  CAutoLock lock(this);
  FILTER_STATE previous = m_State;
  HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) return hr;
  // Only the way out of the stopped state needs a new thread; pausing a running filter keeps the
  // one it has. The base class comes first so that the pins are active when the worker starts.
  if (previous == State_Stopped) Create();
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(this);
  return CBaseFilter::Run(tStart);
}

// Empties the filter for a new source; it is allowed only while stopped. The removed pins are not
// destroyed at once but kept in m_pRetiredOutputs until the next call, so pointers to them that
// others still hold stay valid for that time.
HRESULT CBaseSplitterFilter::RemoveOutputPins() {
  m_rtDuration = 0;
  m_pRetiredOutputs.clear();
  CAutoLock lock(this);
  if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
  while (!m_pOutputs.empty()) {
    std::unique_ptr<CBaseSplitterOutputPin> pin = std::move(m_pOutputs.front());
    m_pOutputs.pop_front();
    if (IPin* connected = pin->GetConnected()) {
      // Disconnect works on one end only, so both pins have to be told.
      connected->Disconnect();
      pin->Disconnect();
    }
    m_pRetiredOutputs.push_back(std::move(pin));
  }
  // Tells pin enumerators that their list is out of date.
  IncrementPinVersion();
  {
    CAutoLock mapLock(&m_csPinMap);
    // The map holds plain pointers to the pins just taken out, so it may not outlive their
    // removal.
    m_pPinMap.clear();
  }
  RemoveAllProperties();
  RemoveAllResources(0);
  RemoveAllChapters();
  m_fontinst.UninstallAll();
  m_pSyncReader.Release();
  return S_OK;
}

HRESULT CBaseSplitterFilter::RegisterOutputPin(DWORD track, std::unique_ptr<CBaseSplitterOutputPin> pin) {
  if (!pin) return E_POINTER;
  CAutoLock mapLock(&m_csPinMap);
  // The map only refers to the pin; m_pOutputs owns it. The pointer must be taken before the move
  // below empties `pin`. Registering a track number again redirects the track to the newer pin,
  // while the older one stays in the list.
  m_pPinMap[track] = pin.get();
  m_pOutputs.push_back(std::move(pin));
  IncrementPinVersion();
  return S_OK;
}

CBaseSplitterOutputPin* CBaseSplitterFilter::OutputPinForTrack(DWORD track) {
  CAutoLock mapLock(&m_csPinMap);
  auto it = m_pPinMap.find(track);
  return it == m_pPinMap.end() ? nullptr : it->second;
}

// Hands a packet to its track's pin. S_FALSE means that the packet was dropped because no active
// pin wants the track; another failure is returned only when the last active pin has gone.
HRESULT CBaseSplitterFilter::RoutePacket(std::unique_ptr<Packet> p) {
  DWORD track = p->track;
  CBaseSplitterOutputPin* pin = OutputPinForTrack(track);
  if (!pin || !pin->IsConnected() || std::find(m_pActivePins.begin(), m_pActivePins.end(), pin) == m_pActivePins.end())
    return S_FALSE;
  // Downstream gets times relative to the segment start, while m_rtCurrent keeps the absolute one.
  // After a seek to 40000000 a packet at 50000000 leaves as 10000000. Packets without a time are
  // passed on as they are.
  if (p->start != InvalidTime) {
    m_rtCurrent = p->start;
    p->start -= m_rtStart;
    p->stop -= m_rtStart;
  }
  // The first packet of each track after the list was cleared is marked as a discontinuity, since
  // it does not follow on from what the pin delivered before.
  bool first = std::find(m_bDiscontinuitySent.begin(), m_bDiscontinuitySent.end(), track) == m_bDiscontinuitySent.end();
  if (first) p->discontinuity = TRUE;
  // Read now because the packet is moved away in the next line.
  BOOL discontinuity = p->discontinuity;
  HRESULT hr = pin->EnqueuePacket(std::move(p));
  if (hr != S_OK) {
    // A pin that refuses a packet gets no more in this segment, but the others go on.
    m_pActivePins.remove(pin);
    return m_pActivePins.empty() ? hr : S_OK;
  }
  if (discontinuity) m_bDiscontinuitySent.push_back(track);
  return S_OK;
}

// Tells whether more packets should be read. One hungry pin is enough for a yes, even if the other
// queues are full, because its data may lie behind theirs in the file. Otherwise the totals over
// all active pins decide. On the way it sets the priority of the delivery threads, lower when a
// queue runs low and normal again when the queues are well filled.
bool CBaseSplitterFilter::AnyOutputStarving() {
  int totalPackets = 0, totalBytes = 0;
  for (CBaseSplitterOutputPin* pin : m_pActivePins) {
    int packets = pin->QueuedPacketCount();
    int bytes = pin->QueuedByteCount();
    // A sparse stream often has nothing queued, so it does not count as hungry; its packets are
    // still added to the totals.
    if (!pin->IsSparseStream() && (packets < StarvingPackets || bytes < StarvingBytes)) {
      if (m_priority != -1 && (packets < 33 || bytes < 87381)) {
        for (auto& output : m_pOutputs) output->SetDeliveryPriority(THREAD_PRIORITY_BELOW_NORMAL);
        m_priority = -1;
      }
      return true;
    }
    totalPackets += packets;
    totalBytes += bytes;
  }
  // The upper mark lies well above the lower one, so the priority does not flip with every packet.
  // With a limit of 300 packets, for example, normal priority returns above 200. Checking
  // m_priority first avoids setting the same value again.
  if (m_priority != 0 && (totalPackets > 2 * m_QueueMaxPackets / 3 || totalBytes > 89478485)) {
    for (auto& output : m_pOutputs) output->SetDeliveryPriority(THREAD_PRIORITY_NORMAL);
    m_priority = 0;
  }
  return totalPackets < m_QueueMaxPackets && totalBytes < CBaseSplitterOutputPin::MaxQueuedBytes;
}

DWORD CBaseSplitterFilter::ThreadProc() {
  // Gives the reader the event that signals a new command to this thread.
  if (m_pSyncReader) m_pSyncReader->SetCancelEvent(GetRequestHandle());
  if (!PrepareDemux()) {
    // Without a working demultiplexer the thread still has to answer, or CallWorker would wait for
    // ever; it leaves only on CMD_EXIT.
    for (;;) {
      DWORD cmd = GetRequest();
      Reply(S_OK);
      if (cmd == CMD_EXIT) return 0;
    }
  }
  // No flush comes before the first segment, so the event is set here to let the first wait below
  // pass.
  m_eEndFlush.Set();
  m_fFlushing = false;

  // The first round starts without a command, marked by -1; later rounds wait for one.
  for (DWORD cmd = static_cast<DWORD>(-1);; cmd = GetRequest()) {
    if (cmd == CMD_EXIT) {
      Reply(S_OK);
      return 0;
    }
    // A new segment starts with every delivery thread back at normal
    // priority, so that the starvation rule can lower them again.
    m_priority = 0;
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    for (auto& pin : m_pOutputs) pin->SetDeliveryPriority(THREAD_PRIORITY_NORMAL);

    // Copied here, on the worker, so the running segment keeps its own times until it has ended.
    m_rtStart = m_rtNewStart;
    m_rtStop = m_rtNewStop;
    SeekDemux(m_rtStart);
    // The reply comes after the seek, so the caller stays blocked until the new position is taken
    // over. The first round has no caller, and a reply would answer nobody.
    if (cmd != static_cast<DWORD>(-1)) Reply(S_OK);

    // Holds the new segment back until FlushAndCommand has ended the flush on every output pin.
    m_eEndFlush.Wait();
    m_pActivePins.clear();
    for (auto& pin : m_pOutputs) {
      // Another flush has begun, so this segment is already out of date.
      if (m_fFlushing) break;
      if (pin->IsConnected() && pin->IsDownstreamActive()) {
        m_pActivePins.push_back(pin.get());
        pin->DeliverNewSegment(m_rtStart, m_rtStop, m_dRate);
      }
    }
    do {
      // RunDemux returns false to be called again. Clearing the list makes the next packet of each
      // track a discontinuity once more.
      m_bDiscontinuitySent.clear();
    } while (!RunDemux());
    for (CBaseSplitterOutputPin* pin : m_pActivePins) {
      // A waiting command makes the end of this segment meaningless, so the null packets that
      // follow the last data are left out.
      if (CheckRequest(nullptr)) break;
      pin->EnqueuePacket(nullptr);
    }
  }
}

// Works out the new start and stop, drops requests that change nothing or repeat one just made,
// and passes the rest to the worker. With no worker running, the new times are kept for the next
// ThreadProc to pick up.
HRESULT CBaseSplitterFilter::ApplySeekRequest(const void* id, LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                              DWORD dwStopFlags) {
  CAutoLock lock(this);
  DWORD startBits = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
  DWORD stopBits = dwStopFlags & AM_SEEKING_PositioningBitsMask;
  if (!pCurrent && !pStop) return S_OK;
  if (startBits == AM_SEEKING_NoPositioning && stopBits == AM_SEEKING_NoPositioning) return S_OK;

  // A position that is not given, or comes with the no-positioning flag, keeps its present value.
  REFERENCE_TIME start = m_rtCurrent;
  if (pCurrent) {
    if (startBits == AM_SEEKING_AbsolutePositioning)
      start = *pCurrent;
    else if (startBits == AM_SEEKING_RelativePositioning || startBits == AM_SEEKING_IncrementalPositioning)
      start = m_rtCurrent + *pCurrent;
  }
  REFERENCE_TIME stop = m_rtStop;
  // A relative stop counts from the old stop, an incremental one from the new start: with a start
  // of 200000000 and an increment of 50000000 the stop is 250000000.
  if (pStop) {
    if (stopBits == AM_SEEKING_AbsolutePositioning)
      stop = *pStop;
    else if (stopBits == AM_SEEKING_RelativePositioning)
      stop = m_rtStop + *pStop;
    else if (stopBits == AM_SEEKING_IncrementalPositioning)
      stop = start + *pStop;
  }
  if (start == m_rtCurrent && stop == m_rtStop) return S_OK;

  // One seek may arrive several times, from different callers with the same times. The first
  // carries it out and the others are only noted. When a caller already on the list asks again, it
  // is a new request and runs.
  if (start == m_rtLastStart && stop == m_rtLastStop) {
    if (std::find(m_LastSeekers.begin(), m_LastSeekers.end(), id) == m_LastSeekers.end()) {
      m_LastSeekers.push_back(id);
      return S_OK;
    }
  }
  m_rtLastStart = start;
  m_rtLastStop = stop;
  m_LastSeekers.assign(1, id);

  // Set at once, so GetPositions reports the target before the first packet from there arrives.
  m_rtCurrent = m_rtNewStart = start;
  m_rtNewStop = stop;
  if (ThreadExists()) FlushAndCommand(CMD_SEEK);
  return S_OK;
}

// ------------------------------------------------------------ IFileSourceFilter

STDMETHODIMP CBaseSplitterFilter::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) {
  CheckPointer(pszFileName, E_POINTER);
  m_fn = pszFileName;
  HRESULT hr = E_FAIL;
  CComPtr<IAsyncReader> reader;
  {
    auto* fileReader = new CAsyncFileReader(pszFileName, hr);
    // The query comes before the check of hr so that `reader` already holds the object and
    // releases it on the early return.
    fileReader->NonDelegatingQueryInterface(__uuidof(IAsyncReader), reinterpret_cast<void**>(&reader.p));
    if (FAILED(hr)) {
      m_fn.Empty();
      return hr;
    }
  }
  if (FAILED(hr = RemoveOutputPins()) || FAILED(hr = BuildOutputPins(reader))) {
    // A name is kept only for a file that was opened and parsed; after a failure GetCurFile
    // returns an empty string.
    m_fn.Empty();
    return hr;
  }
  SortChapters();
  m_pSyncReader.Release();
  reader->QueryInterface(__uuidof(ISyncReader), reinterpret_cast<void**>(&m_pSyncReader.p));
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE*) {
  CheckPointer(ppszFileName, E_POINTER);
  // One character more than the length, for the terminating zero, so an empty name still gets
  // memory. The caller frees it with CoTaskMemFree.
  size_t bytes = (static_cast<size_t>(m_fn.GetLength()) + 1) * sizeof(WCHAR);
  *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*ppszFileName) return E_OUTOFMEMORY;
  std::memcpy(*ppszFileName, m_fn.GetString(), bytes);
  return S_OK;
}

// ------------------------------------------------------------ IMediaSeeking

STDMETHODIMP CBaseSplitterFilter::GetCapabilities(DWORD* pCapabilities) {
  CheckPointer(pCapabilities, E_POINTER);
  *pCapabilities = AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration | AM_SEEKING_CanSeekAbsolute |
                   AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards;
  return S_OK;
}





STDMETHODIMP CBaseSplitterFilter::GetDuration(LONGLONG* pDuration) {
  CheckPointer(pDuration, E_POINTER);
  *pDuration = m_rtDuration;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::GetStopPosition(LONGLONG* pStop) { return GetDuration(pStop); }

STDMETHODIMP CBaseSplitterFilter::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                               DWORD dwStopFlags) {
  return ApplySeekRequest(this, pCurrent, dwCurrentFlags, pStop, dwStopFlags);
}

STDMETHODIMP CBaseSplitterFilter::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  if (pCurrent) *pCurrent = m_rtCurrent;
  if (pStop) *pStop = m_rtStop;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  if (pEarliest) *pEarliest = 0;
  return GetDuration(pLatest);
}

STDMETHODIMP CBaseSplitterFilter::SetRate(double dRate) {
  // Written this way round, the test also refuses NaN, for which every comparison is false.
  if (!(dRate > 0)) return E_INVALIDARG;
  // The worker passes the rate on with the next segment; one already running is not told.
  m_dRate = dRate;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::GetRate(double* pdRate) {
  CheckPointer(pdRate, E_POINTER);
  *pdRate = m_dRate;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::GetPreroll(LONGLONG* pllPreroll) {
  CheckPointer(pllPreroll, E_POINTER);
  *pllPreroll = 0;
  return S_OK;
}

// ------------------------------------------------------------ descriptive interfaces

STDMETHODIMP CBaseSplitterFilter::QueryProgress(LONGLONG* pllTotal, LONGLONG* pllCurrent) {
  CheckPointer(pllTotal, E_POINTER);
  CheckPointer(pllCurrent, E_POINTER);
  *pllTotal = 100;
  *pllCurrent = m_nOpenProgress;
  return S_OK;
}

HRESULT CBaseSplitterFilter::GetProperty(LPCWSTR key, BSTR* value) {
  CheckPointer(value, E_POINTER);
  return GetPropertyText(key, value);
}

STDMETHODIMP CBaseSplitterFilter::get_ExSeekCapabilities(LONG* pExCapabilities) {
  CheckPointer(pExCapabilities, E_POINTER);
  *pExCapabilities = AM_EXSEEK_CANSEEK;
  // Seeking by marker is offered only when there are chapters, as the markers are the chapters.
  if (GetChapterCount()) *pExCapabilities |= AM_EXSEEK_MARKERSEEK;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::get_MarkerCount(LONG* pMarkerCount) {
  CheckPointer(pMarkerCount, E_POINTER);
  *pMarkerCount = static_cast<LONG>(GetChapterCount());
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::get_CurrentMarker(LONG* pCurrentMarker) {
  CheckPointer(pCurrentMarker, E_POINTER);
  // LookupChapter takes a pointer to the time, so it gets a copy and m_rtCurrent cannot change.
  REFERENCE_TIME rt = m_rtCurrent;
  LONG index = LookupChapter(&rt, nullptr);
  if (index < 0) return E_FAIL;
  *pCurrentMarker = index + 1;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::GetMarkerTime(LONG MarkerNum, double* pMarkerTime) {
  CheckPointer(pMarkerTime, E_POINTER);
  REFERENCE_TIME rt = 0;
  // Markers count from 1 and chapters from 0. The lower bound is checked first, because marker 0
  // would turn into a huge unsigned index. A chapter at 25000000 is reported as 2.5 seconds.
  if (MarkerNum < 1 || FAILED(GetChapter(static_cast<DWORD>(MarkerNum - 1), &rt, nullptr))) return E_FAIL;
  *pMarkerTime = static_cast<double>(rt) / 10000000;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::GetMarkerName(LONG MarkerNum, BSTR* pbstrMarkerName) {
  CheckPointer(pbstrMarkerName, E_POINTER);
  if (MarkerNum < 1) return E_INVALIDARG;
  return GetChapter(static_cast<DWORD>(MarkerNum - 1), nullptr, pbstrMarkerName);
}

STDMETHODIMP_(int) CBaseSplitterFilter::PinCount() {
  CAutoLock lock(this);
  return static_cast<int>(m_pOutputs.size());
}

STDMETHODIMP CBaseSplitterFilter::PinQueueStatus(int i, int& samples, int& size) {
  CAutoLock lock(this);
  if (i < 0 || i >= static_cast<int>(m_pOutputs.size())) return E_INVALIDARG;
  auto it = m_pOutputs.begin();
  std::advance(it, i);
  samples = (*it)->QueuedPacketCount();
  size = (*it)->QueuedByteCount();
  // The counts are filled in for an unconnected pin too; S_FALSE tells the caller that it is one.
  return (*it)->IsConnected() ? S_OK : S_FALSE;
}

STDMETHODIMP_(DWORD) CBaseSplitterFilter::DemuxPriority() {
  CAutoLock lock(this);
  // The lowered priority -1 comes out as 0xFFFFFFFF, so a caller has to convert it back to a
  // signed value.
  return static_cast<DWORD>(m_priority.load());
}
