/*
 * Copies each incoming sample into a buffer of its own and queues it, so that a separate thread
 * delivers downstream while upstream carries on. Transform makes the copy, the output pin's
 * Deliver puts it in the queue, and stream events go through the same queue. The queue exists from
 * the pin's Active until Inactive, and m_queueLock guards the pointer to it. The buffer count must
 * be set before the output is connected, because the allocator is sized from it.
 */
#include "filters/audio/switcher/BufferFilter.h"

#include <cstring>

#include "platform/dshow/evcode.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"

// Walks the ring from its head and wraps at the end: with 8 slots, head 6 and 4 items it visits 6,
// 7, 0 and 1. Items of other kinds take up slots but are not counted.
int CBufferFilterOutputQueue::QueuedSamples() {
  std::lock_guard lock(m_lock);
  int samples = 0;
  for (size_t i = 0; i < m_count; ++i)
    if (m_ring[(m_head + i) % m_ring.size()].kind == Item::Sample) ++samples;
  return samples;
}

// ------------------------------------------------------------ output pin

CBufferFilterOutputPin::CBufferFilterOutputPin(CTransformFilter* filter, HRESULT* phr)
    : CTransformOutputPin(L"Buffer filter output", filter, phr, L"Out") {}

CBufferFilterOutputPin::~CBufferFilterOutputPin() {
  CAutoLock lock(&m_queueLock);
  m_queue.reset();
}

HRESULT CBufferFilterOutputPin::Active() {
  {
    CAutoLock lock(&m_queueLock);
    // A queue that already exists is kept, so a repeated call does not lose what is waiting in it.
    // An unconnected pin gets none.
    if (IsConnected() && !m_queue) {
      HRESULT hr = S_OK;
      // Always queued, one sample at a time, on a thread of normal priority.
      auto queue = std::make_unique<CBufferFilterOutputQueue>(GetConnected(), &hr, FALSE, TRUE, 1, FALSE, DEFAULTCACHE,
                                                              THREAD_PRIORITY_NORMAL);
      // The new queue is still held by the local pointer, so a failure here destroys it and leaves
      // m_queue empty.
      if (FAILED(hr)) return hr;
      m_queue = std::move(queue);
    }
  }
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Commit();
}

// The queue goes first and the allocator is decommitted after it, since queued samples occupy that
// allocator's buffers.
HRESULT CBufferFilterOutputPin::Inactive() {
  {
    CAutoLock lock(&m_queueLock);
    m_queue.reset();
  }
  m_bRunTimeError = false;
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}

HRESULT CBufferFilterOutputPin::Deliver(IMediaSample* pMediaSample) {
  CAutoLock lock(&m_queueLock);
  // Without a queue the sample is dropped and reported as delivered.
  if (!m_queue) return S_OK;
  // The queue keeps the sample after this call returns, so it needs a reference besides the
  // caller's own.
  pMediaSample->AddRef();
  return m_queue->Receive(pMediaSample);
}

HRESULT CBufferFilterOutputPin::DeliverEndOfStream() {
  CAutoLock lock(&m_queueLock);
  // Sent through the queue and not straight to the next pin, so that it cannot overtake samples
  // still waiting.
  if (m_queue) m_queue->EOS();
  return S_OK;
}

HRESULT CBufferFilterOutputPin::DeliverBeginFlush() {
  CAutoLock lock(&m_queueLock);
  if (m_queue) m_queue->BeginFlush();
  return S_OK;
}

HRESULT CBufferFilterOutputPin::DeliverEndFlush() {
  CAutoLock lock(&m_queueLock);
  if (m_queue) m_queue->EndFlush();
  return S_OK;
}

HRESULT CBufferFilterOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  CAutoLock lock(&m_queueLock);
  if (m_queue) m_queue->NewSegment(tStart, tStop, dRate);
  return S_OK;
}

// -1 means that there is no queue, as opposed to 0 for an empty one. GetFreeBufferCount and Stop
// both rely on the difference or on the sign.
int CBufferFilterOutputPin::QueuedSamples() {
  CAutoLock lock(&m_queueLock);
  return m_queue ? m_queue->QueuedSamples() : -1;
}

// The priority belongs to the current thread only: it fails before Active has made a queue, and
// the next queue starts at normal priority again.
HRESULT CBufferFilterOutputPin::SetQueuePriority(int priority) {
  CAutoLock lock(&m_queueLock);
  if (!m_queue) return E_UNEXPECTED;
  HANDLE thread = m_queue->ThreadHandle();
  return thread && SetThreadPriority(thread, priority) ? S_OK : E_FAIL;
}

// ------------------------------------------------------------ filter

CBufferFilter::CBufferFilter(LPUNKNOWN lpunk, HRESULT* phr)
    : CTransformFilter(L"Buffer filter", lpunk, CLSID_BufferFilter) {
  HRESULT hr = S_OK;
  m_pInput = new CBufferFilterInputPin(this, &hr);
  // The output pin is made only if the input pin succeeded, so m_pOutput can stay null; the other
  // methods test for that. An error is written to phr only on failure, which keeps one set
  // earlier.
  if (SUCCEEDED(hr)) m_pOutput = new CBufferFilterOutputPin(this, &hr);
  if (FAILED(hr) && phr) *phr = hr;
}

STDMETHODIMP CBufferFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IBufferFilter)) return GetInterface(static_cast<IBufferFilter*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBufferFilter::SetBufferCount(int count) {
  CAutoLock lock(&m_csFilter);
  if (!m_pOutput) return E_FAIL;
  // DecideBufferSize reads the count while the output connects, so a later change would not reach
  // the allocator.
  if (m_pOutput->IsConnected()) return VFW_E_ALREADY_CONNECTED;
  m_bufferCount = count;
  return S_OK;
}

STDMETHODIMP_(int) CBufferFilter::GetBufferCount() { return m_bufferCount; }

STDMETHODIMP_(int) CBufferFilter::GetFreeBufferCount() {
  if (!m_pOutput) return 0;
  const int queued = OutputPin()->QueuedSamples();
  // With a count of 32 and 5 samples waiting, 27 are free. With no queue the answer is 0.
  return queued < 0 ? 0 : m_bufferCount - queued;
}

STDMETHODIMP CBufferFilter::SetQueuePriority(int priority) {
  if (!m_pOutput) return E_UNEXPECTED;
  return OutputPin()->SetQueuePriority(priority);
}

// The wait has to come before the base class stops the pins, because Inactive discards the queue.
// It checks every 50 ms and ends when no samples are left, when there is no queue (-1), or when
// the input starts flushing.
STDMETHODIMP CBufferFilter::Stop() {
  // What is queued still goes downstream before the queue goes away.
  if (m_pOutput && m_pInput) {
    while (OutputPin()->QueuedSamples() > 0 && !m_pInput->IsFlushing()) Sleep(50);
  }
  return CTransformFilter::Stop();
}

HRESULT CBufferFilter::Receive(IMediaSample* pSample) {
  CheckPointer(pSample, E_POINTER);
  if (!m_pOutput) return E_POINTER;
  return CTransformFilter::Receive(pSample);
}

HRESULT CBufferFilter::Transform(IMediaSample* pIn, IMediaSample* pOut) {
  BYTE *source = nullptr, *target = nullptr;
  if (FAILED(pIn->GetPointer(&source)) || FAILED(pOut->GetPointer(&target)) || !source || !target) return S_FALSE;
  const long length = pIn->GetActualDataLength();
  // An empty sample, or one larger than the output buffer, yields S_FALSE, which tells
  // CTransformFilter not to deliver it.
  if (length <= 0 || length > pOut->GetSize()) return S_FALSE;
  std::memcpy(target, source, static_cast<size_t>(length));
  pOut->SetActualDataLength(length);
  return S_OK;
}

HRESULT CBufferFilter::CheckInputType(const CMediaType*) { return S_OK; }

HRESULT CBufferFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  // Transform copies bytes without converting them, so both sides must have the same type.
  return *mtIn == *mtOut ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CBufferFilter::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProperties) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  IMemAllocator* inputAllocator = static_cast<CBufferFilterInputPin*>(m_pInput)->NotifiedAllocator();
  if (!inputAllocator) return E_UNEXPECTED;
  HRESULT hr = inputAllocator->GetProperties(pProperties);
  if (FAILED(hr)) return hr;
  // Buffer size and alignment follow the upstream allocator, and only the count is raised: 4
  // upstream buffers and a count of 32 give 32. A larger upstream count is kept.
  pProperties->cBuffers = std::max<long>(pProperties->cBuffers, m_bufferCount);
  return SetAllocatorPropertiesChecked(pAllocator, pProperties, true);
}

HRESULT CBufferFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  if (iPosition < 0) return E_INVALIDARG;
  // The input's current type is the only one offered, at position 0.
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  *pMediaType = m_pInput->CurrentMediaType();
  return S_OK;
}
