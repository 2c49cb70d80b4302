/*
 * Hands samples and stream events to a downstream pin, either directly on the caller's thread or
 * through a ring buffer emptied by a worker thread. In queued mode the calls push items and the
 * worker gathers samples into batches, sending a partial batch ahead of any end of stream or
 * segment so that order is kept. m_lock guards the ring, the flags and the kept error, and is not
 * held while the worker calls downstream. A flush has to run as BeginFlush then EndFlush, the
 * second waiting for the worker to come to rest.
 */
#include "platform/dshow/baseclasses/outputq.h"

#include "platform/threads/threads.h"

COutputQueue::COutputQueue(IPin* pInputPin, HRESULT* phr, BOOL bAuto, BOOL bQueue, LONG lBatchSize, BOOL bBatchExact,
                           LONG lListSize, DWORD dwPriority, bool)
    : CBaseObject(L"Output queue"),
      m_pPin(pInputPin),
      m_lBatchSize(lBatchSize > 0 ? lBatchSize : 1),
      m_bBatchExact(bBatchExact) {
  // Taken before anything can fail, because the destructor releases m_pPin even after a failed
  // construction.
  m_pPin->AddRef();
  HRESULT hr = m_pPin->QueryInterface(__uuidof(IMemInputPin), reinterpret_cast<void**>(&m_pInputPin));
  if (FAILED(hr)) {
    m_pInputPin = nullptr;
    if (phr) *phr = hr;
    return;
  }
  // In automatic mode only a plain S_OK, meaning the pin may block, starts a thread; S_FALSE or an
  // error gives direct delivery. bQueue counts only when bAuto is false.
  bool queue = bAuto ? m_pInputPin->ReceiveCanBlock() == S_OK : bQueue != FALSE;
  if (!queue) return;
  // Sized before the thread starts: ring positions are taken modulo this size, so it must not be
  // zero.
  m_ring.resize(static_cast<size_t>(lListSize > 0 ? lListSize : DEFAULTCACHE));
  DWORD id = 0;
  m_hThread = CreateThread(nullptr, 0, InitialThreadProc, this, 0, &id);
  if (!m_hThread) {
    if (phr) *phr = E_OUTOFMEMORY;
    return;
  }
  SetThreadDescription(m_hThread, L"Output queue");
  SetThreadPriority(m_hThread, static_cast<int>(dwPriority));
}

COutputQueue::~COutputQueue() {
  if (m_hThread) {
    {
      // Setting the flag under the lock keeps the worker from missing it between testing its
      // condition and going to sleep.
      std::lock_guard<std::mutex> lock(m_lock);
      m_terminate = true;
    }
    m_wake.notify_all();
    // The worker uses the members, so it has to end before the queue and the pins are released.
    // Items still waiting are dropped, not sent.
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
  }
  DropQueued();
  SafeRelease(m_pInputPin);
  m_pPin->Release();
}

DWORD WINAPI COutputQueue::InitialThreadProc(LPVOID pv) { return static_cast<COutputQueue*>(pv)->ThreadProc(); }

// Takes over the reference of a sample item. It never waits for room: a full ring doubles in size.
void COutputQueue::Push(const Item& item) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_count == m_ring.size()) {
      // Full: grow once, keeping the order.
      std::vector<Item> bigger(m_ring.size() * 2);
      // Unrolls the ring so that the oldest item lands at index 0. With size 4, head 3 and count
      // 4, the old slots 3, 0, 1, 2 become 0 to 3 and the new item goes to (0 + 4) % 8 = 4.
      for (size_t i = 0; i < m_count; ++i) bigger[i] = m_ring[(m_head + i) % m_ring.size()];
      m_ring.swap(bigger);
      m_head = 0;
    }
    m_ring[(m_head + m_count) % m_ring.size()] = item;
    ++m_count;
  }
  m_wake.notify_one();
}

void COutputQueue::DropQueued() {
  std::lock_guard<std::mutex> lock(m_lock);
  while (m_count > 0) {
    Item& item = m_ring[m_head];
    if (item.kind == Item::Sample && item.sample) item.sample->Release();
    m_head = (m_head + 1) % m_ring.size();
    --m_count;
  }
}

// Releases each sample whatever downstream answered, and empties the batch. An empty batch gives
// S_OK without a call, so the worker can call this ahead of any event.
HRESULT COutputQueue::DeliverBatch(std::vector<IMediaSample*>& batch) {
  HRESULT hr = S_OK;
  if (!batch.empty()) {
    LONG done = 0;
    hr = batch.size() == 1 ? m_pInputPin->Receive(batch[0])
                           : m_pInputPin->ReceiveMultiple(batch.data(), static_cast<LONG>(batch.size()), &done);
    for (IMediaSample* s : batch) s->Release();
    batch.clear();
  }
  return hr;
}

// Each pass takes one item, or a request to send a partial batch, and then works outside the lock.
// The batch is local to this thread and needs no lock.
DWORD COutputQueue::ThreadProc() {
  std::vector<IMediaSample*> batch;
  batch.reserve(static_cast<size_t>(m_lBatchSize));
  for (;;) {
    Item item{};
    bool flushBatch = false;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      // Reaching this point means the previous item is finished. EndFlush waits for this signal,
      // so it is given before sleeping.
      m_busy = false;
      if (m_count == 0) m_idle.notify_all();
      // SendAnyway with an empty batch does not wake the thread; the flag stays set and pushes out
      // the next sample instead.
      m_wake.wait(lock, [&] { return m_terminate || m_count > 0 || (m_sendAnyway && !batch.empty()); });
      if (m_terminate) break;
      if (m_count == 0) {
        flushBatch = true;  // SendAnyway with a partial batch
        m_sendAnyway = false;
      } else {
        item = m_ring[m_head];
        m_head = (m_head + 1) % m_ring.size();
        --m_count;
      }
      m_busy = true;
    }
    if (!flushBatch && item.kind == Item::Sample) {
      // A sample after an error is dropped; the error is what callers see.
      HRESULT kept;
      {
        std::lock_guard<std::mutex> lock(m_lock);
        kept = m_hr;
      }
      if (kept != S_OK) {
        item.sample->Release();
        continue;
      }
      batch.push_back(item.sample);
      bool full = static_cast<LONG>(batch.size()) >= m_lBatchSize;
      bool more = false;
      {
        std::lock_guard<std::mutex> lock(m_lock);
        more = m_count > 0;
        if (m_sendAnyway) {
          full = true;
          m_sendAnyway = false;
        }
      }
      // Holds back a batch that is not full if exact batches are wanted or more items wait. With a
      // batch size of 4 and 2 samples in hand, an empty ring sends the 2 at once, unless
      // m_bBatchExact is set.
      if (!full && (m_bBatchExact || more)) continue;
    }
    HRESULT hr = DeliverBatch(batch);
    if (hr != S_OK) {
      std::lock_guard<std::mutex> lock(m_lock);
      // Keeps the first result other than S_OK, so S_FALSE from a flushing pin stops the flow just
      // as an error does.
      if (m_hr == S_OK) m_hr = hr;
    }
    if (flushBatch || item.kind == Item::Sample) continue;
    // Reached after the batch has gone out. Events are passed on even when an error is kept, so
    // downstream still learns of the end of the stream.
    if (item.kind == Item::EndOfStream) m_pPin->EndOfStream();
    if (item.kind == Item::Segment) m_pPin->NewSegment(item.start, item.stop, item.rate);
  }
  for (IMediaSample* s : batch) s->Release();
  return 0;
}

HRESULT COutputQueue::Receive(IMediaSample* pSample) {
  LONG done = 0;
  return ReceiveMultiple(&pSample, 1, &done);
}

// Takes over the caller's reference to each sample once the pin check has passed: samples are
// released here when delivered directly or refused, and later by the worker when queued. In queued
// mode S_OK means accepted, not delivered.
HRESULT COutputQueue::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) {
  CheckPointer(nSamplesProcessed, E_POINTER);
  *nSamplesProcessed = 0;
  if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
  if (!IsQueued()) {
    // Samples given to us are ours to release, as with the queue.
    HRESULT hr = m_pInputPin->ReceiveMultiple(pSamples, nSamples, nSamplesProcessed);
    for (LONG i = 0; i < nSamples; ++i) pSamples[i]->Release();
    return hr;
  }
  HRESULT kept;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Flushing takes precedence over a kept error, so callers get S_FALSE during a flush.
    kept = m_flushing ? S_FALSE : m_hr;
  }
  if (kept != S_OK) {
    for (LONG i = 0; i < nSamples; ++i) pSamples[i]->Release();
    return kept;
  }
  for (LONG i = 0; i < nSamples; ++i) Push({Item::Sample, pSamples[i], 0, 0, 0});
  *nSamplesProcessed = nSamples;
  return S_OK;
}

void COutputQueue::EOS() {
  if (!IsQueued()) {
    m_pPin->EndOfStream();
    return;
  }
  // Travels through the ring like a sample, so it cannot overtake samples queued earlier.
  Push({Item::EndOfStream, nullptr, 0, 0, 0});
}

void COutputQueue::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  if (!IsQueued()) {
    m_pPin->NewSegment(tStart, tStop, dRate);
    return;
  }
  Push({Item::Segment, nullptr, tStart, tStop, dRate});
}

void COutputQueue::SendAnyway() {
  if (!IsQueued()) return;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_sendAnyway = true;
  }
  m_wake.notify_one();
}

void COutputQueue::BeginFlush() {
  if (IsQueued()) {
    // Set before the ring is emptied, so that Receive calls starting from now on are refused and
    // do not refill it.
    std::lock_guard<std::mutex> lock(m_lock);
    m_flushing = true;
  }
  DropQueued();
  // Downstream flushes at once: that also frees our thread if it is blocked there.
  m_pPin->BeginFlush();
}

void COutputQueue::EndFlush() {
  if (IsQueued()) {
    std::unique_lock<std::mutex> lock(m_lock);
    // An item in the worker's hands is no longer in the ring, so both conditions are needed.
    // Waiting before EndFlush goes downstream keeps a delivery under way from running past the end
    // of the flush.
    m_idle.wait(lock, [&] { return !m_busy && m_count == 0; });
  }
  m_pPin->EndFlush();
  std::lock_guard<std::mutex> lock(m_lock);
  m_flushing = false;
  // Cleared after the wait, because a delivery refused during the flush may have left its S_FALSE
  // here.
  m_hr = S_OK;
}

// Also discards everything still waiting, events included. It does not wait for an item the worker
// already holds.
void COutputQueue::Reset() {
  DropQueued();
  std::lock_guard<std::mutex> lock(m_lock);
  m_hr = S_OK;
}

BOOL COutputQueue::IsIdle() {
  if (!IsQueued()) return TRUE;
  std::lock_guard<std::mutex> lock(m_lock);
  return !m_busy && m_count == 0;
}
