#include "platform/dshow/baseclasses/wxutil.h"

#include <cwchar>

#include "platform/com/objbase.h"
#include "platform/threads/threads.h"

CAMEvent::CAMEvent(BOOL fManualReset, HRESULT* phr) : m_hEvent(CreateEventW(nullptr, fManualReset, FALSE, nullptr)) {
  if (!m_hEvent && phr) *phr = E_OUTOFMEMORY;
}

CAMEvent::~CAMEvent() {
  if (m_hEvent) CloseHandle(m_hEvent);
}

void CAMEvent::Set() { SetEvent(m_hEvent); }
void CAMEvent::Reset() { ResetEvent(m_hEvent); }
BOOL CAMEvent::Wait(DWORD dwTimeout) { return WaitForSingleObject(m_hEvent, dwTimeout) == WAIT_OBJECT_0; }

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
  DWORD which = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  if (which != WAIT_OBJECT_0) {
    m_EventSend.Reset();
    return static_cast<DWORD>(E_FAIL);
  }
  return m_dwReturnVal;
}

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
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((n + 1) * sizeof(WCHAR)));
  if (!copy) return E_OUTOFMEMORY;
  if (n) wmemcpy(copy, pszString, n);
  copy[n] = L'\0';
  *ppszReturn = copy;
  return S_OK;
}
