// COutputQueue: delivers samples, end of stream and new segments to a
// downstream input pin, on a thread of its own when that pin may block (or
// always, as asked), so that the caller's thread never waits on downstream.
//
// Errors: the first failure from downstream is kept and returned by every
// later Receive until the next flush or Reset; samples given meanwhile are
// released unsent.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/dshow/baseclasses/combase.h"
#include "platform/dshow/strmif.h"

#define DEFAULTCACHE 10

class COutputQueue : public CBaseObject {
 public:
  COutputQueue(IPin* pInputPin, HRESULT* phr, BOOL bAuto = TRUE, BOOL bQueue = TRUE, LONG lBatchSize = 1,
               BOOL bBatchExact = FALSE, LONG lListSize = DEFAULTCACHE, DWORD dwPriority = 0,
               bool bFlushingOpt = false);
  ~COutputQueue() override;

  void BeginFlush();
  void EndFlush();
  void EOS();
  void SendAnyway();
  void NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);
  HRESULT Receive(IMediaSample* pSample);
  HRESULT ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed);
  // Clears a kept error so that samples flow again.
  void Reset();
  BOOL IsIdle();
  BOOL IsQueued() const { return m_hThread != nullptr; }

  // The state below is open to a derived queue (as Windows' is), which may
  // look at what waits or at the thread.
 protected:
  struct Item {
    enum Kind { Sample, EndOfStream, Segment } kind;
    IMediaSample* sample;
    REFERENCE_TIME start, stop;
    double rate;
  };

  static DWORD WINAPI InitialThreadProc(LPVOID pv);
  DWORD ThreadProc();
  void Push(const Item& item);
  void DropQueued();
  HRESULT DeliverBatch(std::vector<IMediaSample*>& batch);

  IPin* m_pPin;
  IMemInputPin* m_pInputPin = nullptr;
  LONG m_lBatchSize;
  BOOL m_bBatchExact;
  HANDLE m_hThread = nullptr;

  std::mutex m_lock;
  std::condition_variable m_wake;  // work or termination for the thread
  std::condition_variable m_idle;  // the thread has nothing in hand
  std::vector<Item> m_ring;        // fixed capacity, grown only when full
  size_t m_head = 0, m_count = 0;
  bool m_terminate = false;
  bool m_flushing = false;
  bool m_busy = false;
  bool m_sendAnyway = false;
  HRESULT m_hr = S_OK;
};
