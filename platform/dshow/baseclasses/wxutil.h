// Locks, events and the worker thread of the base classes.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/base/errors.h"
#include "platform/base/types.h"
#include "platform/dshow/baseclasses/combase.h"

// A recursive lock, as a critical section is.
class CCritSec {
 public:
  CCritSec() = default;
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;
  void Lock() { m_mutex.lock(); }
  void Unlock() { m_mutex.unlock(); }
  // For std::lock_guard and friends.
  void lock() { m_mutex.lock(); }
  void unlock() { m_mutex.unlock(); }

 private:
  std::recursive_mutex m_mutex;
};

class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* plock) : m_pLock(plock) { m_pLock->Lock(); }
  ~CAutoLock() { m_pLock->Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CCritSec* m_pLock;
};

namespace qmv::platform {
class EventObject;
}

// An event object of the platform's handle table, so that it can be given to a
// clock's AdviseTime or waited on together with other handles.
class CAMEvent {
 public:
  explicit CAMEvent(BOOL fManualReset = FALSE, HRESULT* phr = nullptr);
  ~CAMEvent();
  CAMEvent(const CAMEvent&) = delete;
  CAMEvent& operator=(const CAMEvent&) = delete;
  operator HANDLE() const { return m_hEvent; }
  void Set();
  void Reset();
  BOOL Wait(DWORD dwTimeout = INFINITE);
  BOOL Check() { return Wait(0); }

 protected:
  HANDLE m_hEvent;

 private:
  // The event behind the handle this object owns, kept beside it: streaming
  // threads set, reset and test these events for every sample, and the calls
  // then need no search of the handle table.
  std::shared_ptr<qmv::platform::EventObject> m_event;
};

// A worker thread with a one-request-at-a-time command channel: the caller's
// CallWorker blocks until the worker has taken the request and Replied.
class CAMThread {
 public:
  explicit CAMThread(HRESULT* phr = nullptr);
  virtual ~CAMThread();
  CAMThread(const CAMThread&) = delete;
  CAMThread& operator=(const CAMThread&) = delete;

  CCritSec m_AccessLock;  // one caller at a time
  CCritSec m_WorkerLock;  // held by the worker while it works on a request

  // Starts the worker; false if one is running or it cannot be made.
  BOOL Create();
  // Sends a request and returns the worker's reply; E_FAIL without a worker.
  DWORD CallWorker(DWORD dwParam);
  // Waits for the worker to finish, then forgets it.
  void Close();
  BOOL ThreadExists() const { return m_hThread != nullptr; }

  // Worker side.
  DWORD GetRequest();
  BOOL CheckRequest(DWORD* pParam);
  void Reply(DWORD dw);
  HANDLE GetRequestHandle() const { return m_EventSend; }
  DWORD GetRequestParam() const { return m_dwParam; }

  // Names the worker (as debuggers and thread lists show it) before Create.
  void SetThreadName(const wchar_t* name) { m_threadName = name; }

 protected:
  virtual DWORD ThreadProc() = 0;

 private:
  static DWORD WINAPI InitialThreadProc(LPVOID pv);

  CAMEvent m_EventSend;
  CAMEvent m_EventComplete;
  DWORD m_dwParam = 0;
  DWORD m_dwReturnVal = 0;
  HANDLE m_hThread = nullptr;
  std::wstring m_threadName;
};

// Makes and opens a copy of a wide string in CoTaskMem memory.
HRESULT AMGetWideString(LPCWSTR pszString, LPWSTR* ppszReturn);
