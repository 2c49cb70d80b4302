/*
 * Runs the main frame's slow media work on a thread with its own message loop: the message map
 * routes each posted message to a handler, which calls back into CMainFrame. For everything but
 * the tuner scan, the handler finishes by setting an event the poster can wait on.
 */
#include "graph/GraphThread.h"

#include "platform/com/objbase.h"
#include "platform/mfc/afxsock.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"

IMPLEMENT_DYNCREATE(CGraphThread, CWinThread)

BEGIN_MESSAGE_MAP(CGraphThread, CWinThread)
ON_THREAD_MESSAGE(CGraphThread::TM_EXIT, &CGraphThread::DoQuit)
ON_THREAD_MESSAGE(CGraphThread::TM_OPEN, &CGraphThread::DoOpen)
ON_THREAD_MESSAGE(CGraphThread::TM_CLOSE, &CGraphThread::DoClose)
ON_THREAD_MESSAGE(CGraphThread::TM_RESET, &CGraphThread::DoResetDevice)
ON_THREAD_MESSAGE(CGraphThread::TM_TUNER_SCAN, &CGraphThread::DoTunerScan)
ON_THREAD_MESSAGE(CGraphThread::TM_DISPLAY_CHANGE, &CGraphThread::DoDisplayChange)
END_MESSAGE_MAP()

namespace {

// lParam points to the poster's HANDLE variable, not to the event itself, so that variable must
// stay alive until the event is set.
void SetPostersEvent(LPARAM lParam) {
  if (auto* event = reinterpret_cast<HANDLE*>(lParam)) ::SetEvent(*event);
}

}  // namespace

BOOL CGraphThread::InitInstance() {
  SetThreadName(static_cast<DWORD>(-1), "GraphThread");
  AfxSocketInit();
  m_hrComInit = ::CoInitialize(nullptr);
  return SUCCEEDED(m_hrComInit);
}

int CGraphThread::ExitInstance() {
  ::CoUninitialize();
  return CWinThread::ExitInstance();
}

void CGraphThread::DoQuit(WPARAM, LPARAM lParam) {
  ::PostQuitMessage(0);
  // Set once WM_QUIT is queued, before ExitInstance runs: it does not mean the thread has ended.
  SetPostersEvent(lParam);
}

void CGraphThread::DoOpen(WPARAM, LPARAM lParam) {
  // The request is the thread's from the moment it was posted: one that is
  // not opened any more (the user closed or re-opened meanwhile) is freed
  // here, or nobody would.
  std::unique_ptr<OpenMediaData> request(reinterpret_cast<OpenMediaData*>(lParam));
  if (m_pMainFrame->GetLoadState() == MediaLoadState::Loading) m_pMainFrame->OpenMediaPrivate(std::move(request));
  // Frees an unopened request before the event wakes a waiter.
  request.reset();
  ::SetEvent(m_pMainFrame->m_evOpenPrivateFinished);
}

void CGraphThread::DoClose(WPARAM, LPARAM) {
  // The event is set even when the state has moved on, or a waiter would hang.
  if (m_pMainFrame->GetLoadState() == MediaLoadState::Closing) m_pMainFrame->CloseMediaPrivate();
  ::SetEvent(m_pMainFrame->m_evClosePrivateFinished);
}

void CGraphThread::DoResetDevice(WPARAM, LPARAM lParam) {
  if (m_pMainFrame) m_pMainFrame->ResetDevice();
  SetPostersEvent(lParam);
}

void CGraphThread::DoTunerScan(WPARAM, LPARAM lParam) {
  // Owned here and only lent to RunTunerScan, so it is freed even without a main frame.
  std::unique_ptr<TunerScanRequest> request(reinterpret_cast<TunerScanRequest*>(lParam));
  if (m_pMainFrame) m_pMainFrame->RunTunerScan(request.get());
}

void CGraphThread::DoDisplayChange(WPARAM, LPARAM lParam) {
  if (m_pMainFrame) m_pMainFrame->DisplayChange();
  SetPostersEvent(lParam);
}
