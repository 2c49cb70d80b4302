// The buffer filter: a pass-through that decouples its upstream from its
// downstream through a queue with a thread of its own, so that a slow
// downstream (an encoder, a file writer) does not hold up the source. Each
// sample is copied into one of the filter's own output buffers and queued.
#pragma once

#include <memory>

#include "platform/dshow/baseclasses/outputq.h"
#include "platform/dshow/baseclasses/transfrm.h"

DECLARE_INTERFACE_IID_(IBufferFilter, IUnknown, "63EF0035-3FFE-4C41-9230-4346E028BE20") {
  STDMETHOD(SetBufferCount)(int count) PURE;
  STDMETHOD_(int, GetBufferCount)() PURE;
  STDMETHOD_(int, GetFreeBufferCount)() PURE;
  STDMETHOD(SetQueuePriority)(int priority) PURE;

 protected:
  ~IBufferFilter() = default;
};

// {DA2B3D77-2F29-4FD2-AC99-DEE4A8A13BF0}
inline constexpr CLSID CLSID_BufferFilter = {
    0xDA2B3D77, 0x2F29, 0x4FD2, {0xAC, 0x99, 0xDE, 0xE4, 0xA8, 0xA1, 0x3B, 0xF0}};

// The delivery queue, with what the filter asks of it besides delivering.
class CBufferFilterOutputQueue : public COutputQueue {
 public:
  using COutputQueue::COutputQueue;
  // Samples waiting to be delivered.
  int QueuedSamples();
  HANDLE ThreadHandle() const { return m_hThread; }
};

class CBufferFilterInputPin : public CTransformInputPin {
 public:
  CBufferFilterInputPin(CTransformFilter* filter, HRESULT* phr)
      : CTransformInputPin(L"Buffer filter input", filter, phr, L"In") {}
  // The allocator the upstream pin notified, without making one.
  IMemAllocator* NotifiedAllocator() const { return m_pAllocator; }
};

class CBufferFilterOutputPin : public CTransformOutputPin {
 public:
  CBufferFilterOutputPin(CTransformFilter* filter, HRESULT* phr);
  ~CBufferFilterOutputPin() override;

  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT Deliver(IMediaSample* pMediaSample) override;
  HRESULT DeliverEndOfStream() override;
  HRESULT DeliverBeginFlush() override;
  HRESULT DeliverEndFlush() override;
  HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  // -1 without a queue.
  int QueuedSamples();
  HRESULT SetQueuePriority(int priority);

 private:
  CCritSec m_queueLock;  // creating and deleting the queue
  std::unique_ptr<CBufferFilterOutputQueue> m_queue;
};

class CBufferFilter : public CTransformFilter, public IBufferFilter {
 public:
  CBufferFilter(LPUNKNOWN lpunk, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IBufferFilter
  STDMETHODIMP SetBufferCount(int count) override;
  STDMETHODIMP_(int) GetBufferCount() override;
  STDMETHODIMP_(int) GetFreeBufferCount() override;
  STDMETHODIMP SetQueuePriority(int priority) override;

  // Stopping waits until what is queued has been delivered, unless the input
  // is being flushed.
  STDMETHODIMP Stop() override;

  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProperties) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;

 private:
  CBufferFilterOutputPin* OutputPin() { return static_cast<CBufferFilterOutputPin*>(m_pOutput); }

  int m_bufferCount = 2;
};
