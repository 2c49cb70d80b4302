// The queue of asynchronous reads behind IAsyncReader::Request and
// WaitForNext: one named worker thread reads the requests in the order they
// were made and completes them in that order. A WaitForNext that finds the
// worker idle and nothing complete reads the oldest request on its own
// thread: the order is the same, and a caller keeping one request in flight
// does not pay two thread switches per read.
//
// Flushing: BeginFlush completes every request the worker has not started
// with VFW_E_WRONG_STATE (the sample comes back with no data), refuses new
// requests, and makes WaitForNext return at once with VFW_E_WRONG_STATE and no
// sample once every request has been handed back; a read already under way
// finishes and is handed back with its own result. EndFlush accepts requests
// again.
//
// The queue holds a reference on every sample it has not handed back, so a
// caller that lets go of a sample early cannot make the worker write into
// freed memory; WaitForNext hands the sample back without a reference of its
// own, as the caller still holds the one it had when it made the request.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/dshow/filters/AsyncFile.h"
#include "platform/dshow/strmif.h"

namespace qmv::platform::dshow {

class CAsyncRequestQueue {
 public:
  explicit CAsyncRequestQueue(CAsyncFile* pFile) : m_pFile(pFile) {}
  // Stops the worker after its current read and lets go of every sample.
  ~CAsyncRequestQueue();
  CAsyncRequestQueue(const CAsyncRequestQueue&) = delete;
  CAsyncRequestQueue& operator=(const CAsyncRequestQueue&) = delete;

  // Queues a read of `length` bytes at `position` into `buffer` (the sample's
  // own memory), completed by setting the sample's actual data length. The
  // caller has checked the range.
  HRESULT Request(IMediaSample* pSample, DWORD_PTR dwUser, LONGLONG position, LONG length, BYTE* buffer);
  HRESULT WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser);
  HRESULT BeginFlush();
  HRESULT EndFlush();
  bool IsFlushing();

  // The name the worker thread carries.
  static constexpr const wchar_t* kWorkerName = L"File Source (Async) reader";

 private:
  struct Item {
    IMediaSample* sample;
    DWORD_PTR user;
    LONGLONG position;
    LONG length;
    BYTE* buffer;
    HRESULT hr;
  };

  HRESULT StartWorkerLocked();
  // Takes the oldest pending request and reads it with the lock released;
  // the lock is held again on return.
  Item ServeOldest(std::unique_lock<std::mutex>& lock);
  static HRESULT HandBack(const Item& item, IMediaSample** ppSample, DWORD_PTR* pdwUser);
  static DWORD WINAPI WorkerProc(LPVOID pv);
  void Serve();

  CAsyncFile* const m_pFile;
  std::mutex m_lock;
  std::condition_variable m_workAvailable;
  std::condition_variable m_completed;
  std::deque<Item> m_pending;
  std::deque<Item> m_done;
  int m_inProgress = 0;
  bool m_flushing = false;
  bool m_stopping = false;
  HANDLE m_hThread = nullptr;
};

}  // namespace qmv::platform::dshow
