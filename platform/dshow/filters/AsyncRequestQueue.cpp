#include "platform/dshow/filters/AsyncRequestQueue.h"

#include <chrono>

#include "platform/dshow/vfwmsgs.h"
#include "platform/threads/threads.h"

namespace qmv::platform::dshow {

CAsyncRequestQueue::~CAsyncRequestQueue() {
  HANDLE thread = nullptr;
  std::deque<Item> notStarted;
  {
    std::lock_guard guard(m_lock);
    m_stopping = true;
    notStarted.swap(m_pending);
    thread = m_hThread;
    m_hThread = nullptr;
  }
  m_workAvailable.notify_all();
  m_completed.notify_all();
  // Requests the worker never started go back at once, not after the read
  // under way: their owners may be waiting for them.
  for (Item& item : notStarted) item.sample->Release();
  if (thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  // The worker is gone: nobody else touches the done list now.
  for (Item& item : m_done) item.sample->Release();
  m_done.clear();
}

HRESULT CAsyncRequestQueue::StartWorkerLocked() {
  if (m_hThread) return S_OK;
  DWORD id = 0;
  m_hThread = CreateThread(nullptr, 0, WorkerProc, this, 0, &id);
  if (!m_hThread) {
    DWORD err = GetLastError();
    return err ? HRESULT_FROM_WIN32(err) : E_OUTOFMEMORY;
  }
  SetThreadDescription(m_hThread, kWorkerName);
  return S_OK;
}

HRESULT CAsyncRequestQueue::Request(IMediaSample* pSample, DWORD_PTR dwUser, LONGLONG position, LONG length,
                                    BYTE* buffer) {
  if (!pSample) return E_POINTER;
  std::lock_guard guard(m_lock);
  if (m_flushing || m_stopping) return VFW_E_WRONG_STATE;
  HRESULT hr = StartWorkerLocked();
  if (FAILED(hr)) return hr;
  pSample->AddRef();
  m_pending.push_back(Item{pSample, dwUser, position, length, buffer, S_OK});
  m_workAvailable.notify_one();
  return S_OK;
}

HRESULT CAsyncRequestQueue::WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) {
  if (!ppSample || !pdwUser) return E_POINTER;
  *ppSample = nullptr;
  *pdwUser = 0;
  std::unique_lock lock(m_lock);
  // With nothing complete and nothing under way, the oldest request is the
  // next to complete whoever reads it: the waiting thread reads it itself
  // rather than wake the worker and sleep until it is done.
  if (m_done.empty() && m_inProgress == 0 && !m_pending.empty() && !m_flushing && !m_stopping) {
    Item item = ServeOldest(lock);
    lock.unlock();
    // Flushing waiters may be waiting for this read to be handed back.
    m_completed.notify_all();
    return HandBack(item, ppSample, pdwUser);
  }
  auto ready = [this] {
    return !m_done.empty() || m_stopping || (m_flushing && m_pending.empty() && m_inProgress == 0);
  };
  if (dwTimeout == INFINITE) {
    m_completed.wait(lock, ready);
  } else if (!m_completed.wait_for(lock, std::chrono::milliseconds(dwTimeout), ready)) {
    return VFW_E_TIMEOUT;
  }
  if (m_done.empty()) return VFW_E_WRONG_STATE;
  Item item = m_done.front();
  m_done.pop_front();
  lock.unlock();
  return HandBack(item, ppSample, pdwUser);
}

CAsyncRequestQueue::Item CAsyncRequestQueue::ServeOldest(std::unique_lock<std::mutex>& lock) {
  Item item = m_pending.front();
  m_pending.pop_front();
  ++m_inProgress;
  lock.unlock();
  LONG got = 0;
  item.hr = m_pFile->Read(item.position, item.length, item.buffer, &got);
  item.sample->SetActualDataLength(got);
  lock.lock();
  --m_inProgress;
  return item;
}

HRESULT CAsyncRequestQueue::HandBack(const Item& item, IMediaSample** ppSample, DWORD_PTR* pdwUser) {
  // The caller still holds the reference it made the request with.
  item.sample->Release();
  *ppSample = item.sample;
  *pdwUser = item.user;
  return item.hr;
}

HRESULT CAsyncRequestQueue::BeginFlush() {
  std::deque<Item> cancelled;
  {
    std::lock_guard guard(m_lock);
    m_flushing = true;
    cancelled.swap(m_pending);
    // Counted as under way until they are on the done list, so that a waiter
    // cannot conclude in between that nothing is left to hand back.
    m_inProgress += static_cast<int>(cancelled.size());
  }
  // Sample calls are made without the lock: a sample may call back into its
  // allocator, which may be waiting on a thread that is in here.
  for (Item& item : cancelled) {
    item.sample->SetActualDataLength(0);
    item.hr = VFW_E_WRONG_STATE;
  }
  {
    std::lock_guard guard(m_lock);
    for (Item& item : cancelled) m_done.push_back(item);
    m_inProgress -= static_cast<int>(cancelled.size());
  }
  m_completed.notify_all();
  return S_OK;
}

HRESULT CAsyncRequestQueue::EndFlush() {
  std::lock_guard guard(m_lock);
  m_flushing = false;
  return S_OK;
}

bool CAsyncRequestQueue::IsFlushing() {
  std::lock_guard guard(m_lock);
  return m_flushing;
}

DWORD WINAPI CAsyncRequestQueue::WorkerProc(LPVOID pv) {
  static_cast<CAsyncRequestQueue*>(pv)->Serve();
  return 0;
}

void CAsyncRequestQueue::Serve() {
  std::unique_lock lock(m_lock);
  for (;;) {
    m_workAvailable.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
    if (m_stopping) return;
    Item item = ServeOldest(lock);
    m_done.push_back(item);
    m_completed.notify_all();
  }
}

}  // namespace qmv::platform::dshow
