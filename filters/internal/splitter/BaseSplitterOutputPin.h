// The output pin of a splitter: packets from the demultiplexing thread wait
// in the pin's queue and go downstream on a delivery thread of the pin's own,
// so that a slow branch does not stop the others and the demultiplexer can
// run ahead within fixed budgets of packets and bytes. The pin also keeps its
// stream's properties, measures its bit rate and hands seeks to its filter.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "common/DsmBags.h"
#include "filters/internal/splitter/SplitterInterfaces.h"
#include "platform/dshow/baseclasses/amfilter.h"

// "No time": the smallest signed 64-bit number.
inline constexpr REFERENCE_TIME InvalidTime = static_cast<REFERENCE_TIME>(-9223372036854775807LL - 1);

class Packet {
 public:
  virtual ~Packet() = default;
  virtual int PayloadSize() const { return static_cast<int>(payload.size()); }

  std::vector<BYTE> payload;
  DWORD track = 0;
  BOOL discontinuity = FALSE;
  BOOL syncPoint = FALSE;
  REFERENCE_TIME start = InvalidTime;
  REFERENCE_TIME stop = InvalidTime;
};

// Packets waiting for delivery; an empty entry stands for the end of the
// stream. Each call takes the queue's lock for its own duration only.
class COutputPacketQueue {
 public:
  void Add(std::unique_ptr<Packet> packet);
  // The head entry, when there is one (an entry may itself be empty).
  bool Remove(std::unique_ptr<Packet>& packet);
  void RemoveAll();
  int GetCount();
  int GetSize();

 private:
  CCritSec m_lock;
  std::deque<std::unique_ptr<Packet>> m_packets;
  int m_size = 0;
};

class CBaseSplitterFilter;

class CBaseSplitterOutputPin : public CBaseOutputPin,
                               public IDSMPropertyBagImpl,
                               protected CAMThread,
                               public IMediaSeeking,
                               public IBitRateInfo {
 public:
  static constexpr int MaxQueuedPackets = 2000;
  static constexpr int MaxQueuedBytes = 128 * 1024 * 1024;

  CBaseSplitterOutputPin(const std::vector<CMediaType>& mts, LPCWSTR pName, CBaseSplitterFilter* pFilter,
                         CCritSec* pLock, HRESULT* phr);
  ~CBaseSplitterOutputPin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT DeliverBeginFlush() override;
  HRESULT DeliverEndFlush() override;
  HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  // Queues a packet (none: the end of the stream). Waits while the queue is
  // over its budget and no other output starves.
  HRESULT EnqueuePacket(std::unique_ptr<Packet> packet);
  int QueuedPacketCount() { return m_queue.GetCount(); }
  int QueuedByteCount() { return m_queue.GetSize(); }
  // Text, script and subpicture streams, whose packets come far apart.
  virtual bool IsSparseStream();
  // False when an audio switcher downstream does not play this stream.
  bool IsDownstreamActive();
  bool DeliveryThreadExists() const { return ThreadExists(); }
  // Runs the delivery thread at this priority (THREAD_PRIORITY_*).
  void SetDeliveryPriority(int priority);
  // For tests: called on the demultiplexing thread between the admission of
  // a packet and its queueing, where a flush can begin. Set while stopped.
  void SetQueueingProbe(std::function<void()> probe) { m_queueingProbe = std::move(probe); }

  // IMediaSeeking: the filter's, with SetPositions asking as this pin.
  STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
  STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
  STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                 const GUID* pSourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  STDMETHODIMP SetRate(double dRate) override;
  STDMETHODIMP GetRate(double* pdRate) override;
  STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

  // IBitRateInfo
  STDMETHODIMP_(DWORD) CurrentBitRate() override { return m_BitRate.nCurrentBitRate; }
  STDMETHODIMP_(DWORD) AverageBitRate() override { return m_BitRate.nAverageBitRate; }

 protected:
  virtual HRESULT DeliverQueuedPacket(std::unique_ptr<Packet> p);
  DWORD ThreadProc() override;

  std::vector<CMediaType> m_mts;
  int m_nBuffers = 1;

 private:
  enum { CMD_EXIT };
  IMediaSeeking* FilterSeeking();
  void NudgeScriptCommandRenderer();
  // The filter of each pin downstream of this one, in chain order (each
  // filter's first output pin leads on).
  template <class Fn>
  bool WalkDownstream(Fn&& visit);

  CBaseSplitterFilter* m_pSplitter;
  COutputPacketQueue m_queue;
  CAMEvent m_eQueued{FALSE};
  std::atomic<HRESULT> m_hrDeliver{S_OK};
  std::atomic<bool> m_fFlushing{false};
  std::atomic<bool> m_fFlushed{false};
  CAMEvent m_eEndFlush{TRUE};
  // Held by the delivery thread from taking a packet until it has been
  // delivered, so that the end of a flush comes after a delivery that was
  // under way when the flush began.
  CCritSec m_csDeliver;

  struct {
    UINT64 nTotalBytesDelivered = 0;
    REFERENCE_TIME rtTotalTimeDelivered = 0;
    UINT64 nBytesSinceLastDeliverTime = 0;
    REFERENCE_TIME rtLastDeliverTime = InvalidTime;
    DWORD nCurrentBitRate = 0;
    DWORD nAverageBitRate = 0;
  } m_BitRate;

  std::function<void()> m_queueingProbe;
  std::atomic<int> m_priority{0};
  int m_QueueMaxPackets = MaxQueuedPackets;
  REFERENCE_TIME m_rtStart = 0;
};
