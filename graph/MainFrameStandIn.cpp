#include "graph/MainFrameStandIn.h"

#include "graph/GraphThread.h"
#include "platform/base/debugapi.h"
#include "platform/threads/synchapi.h"

CMainFrame::CMainFrame() {
  m_evOpenPrivateFinished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_evClosePrivateFinished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CMainFrame::~CMainFrame() {
  if (m_pGraphThread) StopGraphThread();
  ::CloseHandle(m_evOpenPrivateFinished);
  ::CloseHandle(m_evClosePrivateFinished);
}

CGraphThread* CMainFrame::StartGraphThread() {
  auto* thread = static_cast<CGraphThread*>(AfxBeginThread(RUNTIME_CLASS(CGraphThread), THREAD_PRIORITY_NORMAL, 0, 0));
  if (thread) thread->m_pMainFrame = this;
  m_pGraphThread = thread;
  return thread;
}

bool CMainFrame::StopGraphThread(DWORD waitMs) {
  CGraphThread* thread = m_pGraphThread;
  if (!thread) return true;
  m_pGraphThread = nullptr;
  // The thread sets the event through this address; it lives on the heap so
  // that a thread answering after the wait has given up finds it still there.
  auto* done = new HANDLE(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  bool posted = *done && thread->PostThreadMessage(CGraphThread::TM_EXIT, 0, reinterpret_cast<LPARAM>(done));
  bool ok = posted && ::WaitForSingleObject(*done, waitMs) == WAIT_OBJECT_0;
  if (!ok) ::OutputDebugStringW(L"CMainFrame::OnDestroy - Terminating graph thread due to timeout or failure\n");
  // Threads cannot be ended from outside here; a thread still busy keeps
  // the event (and its address) for whenever it answers.
  if (ok || !posted) {
    if (*done) ::CloseHandle(*done);
    delete done;
  }
  return ok;
}
