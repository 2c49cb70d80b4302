/*
 * Implements an event wrapper, the request and reply channel of a worker thread, and a wide string
 * copy. A caller stores one parameter and signals the request event; the worker reads it, stores a
 * result, resets that event and signals the completion event the caller waits on. The access lock
 * serialises Create and CallWorker, so one slot each for parameter and result is enough. A worker
 * has to Reply before it asks for the next request, or it reads the same one again.
 */
#include "platform/dshow/baseclasses/wxutil.h"

#include <cwchar>

#include "platform/com/objbase.h"
#include "platform/threads/SyncObjects.h"
#include "platform/threads/threads.h"

CAMEvent::CAMEvent(BOOL fManualReset, HRESULT* phr) : m_hEvent(CreateEventW(nullptr, fManualReset, FALSE, nullptr)) {
  if (!m_hEvent) {
    if (phr) *phr = E_OUTOFMEMORY;
    return;
  }
  m_event = qmv::platform::LookupHandleAs<qmv::platform::EventObject>(m_hEvent);
}

CAMEvent::~CAMEvent() {
  if (m_hEvent) CloseHandle(m_hEvent);
}

// The same steps SetEvent, ResetEvent and WaitForSingleObject take once they
// have found the object.
void CAMEvent::Set() {
  if (m_event)
    m_event->Set();
  else
    SetEvent(m_hEvent);
}

void CAMEvent::Reset() {
  if (m_event)
    m_event->Reset();
  else
    ResetEvent(m_hEvent);
}

BOOL CAMEvent::Wait(DWORD dwTimeout) {
  // An event already decided is answered at once; anything else waits as
  // every handle does.
  DWORD result = WAIT_FAILED;
  if (m_event && m_event->TryWaitWithoutLock(dwTimeout, &result)) return result == WAIT_OBJECT_0;
  return WaitForSingleObject(m_hEvent, dwTimeout) == WAIT_OBJECT_0;
}

// The request event is manual-reset, so testing it does not clear it; the completion event is
// auto-reset, so one wait consumes one reply.
CAMThread::CAMThread(HRESULT* phr) : m_EventSend(TRUE, phr), m_EventComplete(FALSE, phr) {}

CAMThread::~CAMThread() { Close(); }

DWORD WINAPI CAMThread::InitialThreadProc(LPVOID pv) {
  auto* self = static_cast<CAMThread*>(pv);
  return self->ThreadProc();
}

BOOL CAMThread::Create() {
  CAutoLock lock(&m_AccessLock);
  if (ThreadExists()) return FALSE;
  DWORD id = 0;
  m_hThread = CreateThread(nullptr, 0, InitialThreadProc, this, 0, &id);
  if (!m_hThread) return FALSE;
  if (!m_threadName.empty()) SetThreadDescription(m_hThread, m_threadName.c_str());
  return TRUE;
}

DWORD CAMThread::CallWorker(DWORD dwParam) {
  CAutoLock lock(&m_AccessLock);
  if (!ThreadExists()) return static_cast<DWORD>(E_FAIL);
  m_dwParam = dwParam;
  m_EventSend.Set();
  // The worker may have exited instead of replying: wait for either.
  HANDLE handles[2] = {m_EventComplete, m_hThread};
  // If both are signalled the lowest index wins, so a reply sent just before the worker exits
  // still counts.
  DWORD which = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  if (which != WAIT_OBJECT_0) {
    m_EventSend.Reset();
    return static_cast<DWORD>(E_FAIL);
  }
  return m_dwReturnVal;
}

// Close only waits: the worker must already have been told to leave its ThreadProc, or this blocks
// forever.
void CAMThread::Close() {
  HANDLE thread = m_hThread;
  if (!thread) return;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  m_hThread = nullptr;
}

DWORD CAMThread::GetRequest() {
  m_EventSend.Wait();
  return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* pParam) {
  if (!m_EventSend.Check()) return FALSE;
  if (pParam) *pParam = m_dwParam;
  return TRUE;
}

void CAMThread::Reply(DWORD dw) {
  m_dwReturnVal = dw;
  // The request stays signalled until answered, so CheckRequest can see it
  // without consuming it.
  m_EventSend.Reset();
  m_EventComplete.Set();
}

HRESULT AMGetWideString(LPCWSTR pszString, LPWSTR* ppszReturn) {
  CheckPointer(ppszReturn, E_POINTER);
  size_t n = pszString ? wcslen(pszString) : 0;
  // One extra character holds the terminator: "abc" takes 4 WCHARs, and a null source yields an
  // empty string.
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((n + 1) * sizeof(WCHAR)));
  if (!copy) return E_OUTOFMEMORY;
  if (n) wmemcpy(copy, pszString, n);
  copy[n] = L'\0';
  *ppszReturn = copy;
  return S_OK;
}
