// Framework threads: the message loop with idle processing, thread message
// maps, and threads started with AfxBeginThread.
#include "platform/mfc/afxstate_.h"

// Handlers are stored as one member-pointer type and cast back to their own.
#pragma GCC diagnostic ignored "-Wcast-function-type"
#include "platform/threads/synchapi.h"

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

using qmv::mfc::GetThreadState;

CWinThread::CWinThread() { CommonConstruct(); }

CWinThread::CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam) {
  m_pfnThreadProc = pfnThreadProc;
  m_pThreadParams = pParam;
  CommonConstruct();
}

void CWinThread::CommonConstruct() {
  m_msgCur.message = WM_NULL;
  m_bAutoDelete = TRUE;
}

CWinThread::~CWinThread() {
  if (m_hThread) ::CloseHandle(m_hThread);
  auto& state = GetThreadState();
  if (state.pCurrentWinThread == this) state.pCurrentWinThread = nullptr;
}

CWinThread* AFXAPI AfxGetThread() { return GetThreadState().pCurrentWinThread; }

CWnd* CWinThread::GetMainWnd() {
  if (m_pActiveWnd) return m_pActiveWnd;
  return m_pMainWnd;
}

BOOL CWinThread::InitInstance() { return FALSE; }

int CWinThread::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

void CWinThread::Delete() {
  if (m_bAutoDelete) delete this;
}

int CWinThread::GetThreadPriority() { return ::GetThreadPriority(m_hThread); }
BOOL CWinThread::SetThreadPriority(int nPriority) { return ::SetThreadPriority(m_hThread, nPriority); }
DWORD CWinThread::SuspendThread() {
  // Threads here cannot be stopped from outside.
  ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return static_cast<DWORD>(-1);
}
DWORD CWinThread::ResumeThread() {
  if (m_hResume) {
    // Still held at its start: the thread closes the event itself.
    ::SetEvent(m_hResume);
    m_hResume = nullptr;
    return 1;
  }
  return ::ResumeThread(m_hThread);
}

LRESULT CWinThread::ProcessWndProcException(CException* e, const MSG* pMsg) {
  (void)pMsg;
  // The user hears about it unless it was a DDV failure, already told.
  if (!e->IsKindOf(RUNTIME_CLASS(CUserException))) e->ReportError();
  return 0;
}

BOOL CWinThread::ProcessMessageFilter(int code, LPMSG lpMsg) {
  (void)code;
  (void)lpMsg;
  return FALSE;
}

BOOL CWinThread::DispatchThreadMessageEx(MSG* pMsg) {
  for (const AFX_MSGMAP* pMap = GetMessageMap(); pMap; pMap = pMap->pfnGetBaseMap ? pMap->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = pMap->lpEntries; e->nSig != AfxSig_end; ++e) {
      bool match = e->nMessage == 0xC000 ? *reinterpret_cast<const UINT*>(e->nSig) == pMsg->message
                                         : (e->nMessage == pMsg->message && e->nSig == AfxSig_v_wl);
      if (!match) continue;
      (this->*reinterpret_cast<void (CWinThread::*)(WPARAM, LPARAM)>(e->pfn))(pMsg->wParam, pMsg->lParam);
      return TRUE;
    }
  }
  return FALSE;
}

BOOL CWinThread::PreTranslateMessage(MSG* pMsg) {
  // Messages to the thread itself go to its thread message map.
  if (!pMsg->hwnd && DispatchThreadMessageEx(pMsg)) return TRUE;
  // Then every window from the target up to the main window, and the main
  // window itself for messages to other top-level windows.
  CWnd* pMainWnd = AfxGetMainWnd();
  HWND hWndMain = qmv::mfc::Hwnd(pMainWnd);
  if (CWnd::WalkPreTranslateTree(hWndMain, pMsg)) return TRUE;
  if (pMainWnd && pMsg->hwnd && ::GetAncestor(pMsg->hwnd, GA_ROOT) != hWndMain) {
    return pMainWnd->PreTranslateMessage(pMsg);
  }
  return FALSE;
}

BOOL CWinThread::PumpMessage() {
  if (!::GetMessageW(&m_msgCur, nullptr, 0, 0)) return FALSE;
  if (m_msgCur.message != WM_KICKIDLE && !PreTranslateMessage(&m_msgCur)) {
    ::TranslateMessage(&m_msgCur);
    ::DispatchMessageW(&m_msgCur);
  }
  return TRUE;
}

BOOL AFXAPI AfxPumpMessage() {
  if (CWinThread* pThread = AfxGetThread()) return pThread->PumpMessage();
  MSG& msg = GetThreadState().msgCur;
  if (!::GetMessageW(&msg, nullptr, 0, 0)) return FALSE;
  // Without a framework thread the windows still see their messages first
  // (a dialog's keyboard navigation).
  if (msg.message != WM_KICKIDLE && !CWnd::WalkPreTranslateTree(nullptr, &msg)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return TRUE;
}

BOOL CWinThread::IsIdleMessage(MSG* pMsg) {
  // A mouse move to where the mouse already was, a paint or the caret's
  // blink do not restart idle processing (they come all the time).
  auto& state = GetThreadState();
  if (pMsg->message == WM_MOUSEMOVE || pMsg->message == WM_NCMOUSEMOVE) {
    if (state.ptCursorLast.x == pMsg->pt.x && state.ptCursorLast.y == pMsg->pt.y && pMsg->message == state.nMsgLast) {
      return FALSE;
    }
    state.ptCursorLast = pMsg->pt;
    state.nMsgLast = pMsg->message;
    return TRUE;
  }
  return pMsg->message != WM_PAINT && pMsg->message != 0x0118;
}

BOOL AFXAPI AfxIsIdleMessage(MSG* pMsg) {
  if (CWinThread* pThread = AfxGetThread()) return pThread->IsIdleMessage(pMsg);
  return pMsg->message != WM_PAINT && pMsg->message != 0x0118;
}

BOOL CWinThread::OnIdle(LONG lCount) {
  if (lCount <= 0) {
    // First pass: the main window and its bars update their commands' state.
    CWnd* pMainWnd = m_pMainWnd;
    if (pMainWnd && pMainWnd->m_hWnd && ::IsWindowVisible(pMainWnd->m_hWnd)) {
      AfxCallWndProc(pMainWnd, pMainWnd->m_hWnd, WM_IDLEUPDATECMDUI, TRUE, 0);
      pMainWnd->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
    }
  } else if (lCount >= 0) {
    // Later passes: the temporary wrappers made since the last idle go.
    qmv::mfc::DeleteTempMaps();
  }
  return lCount < 1;  // more to do after the first pass
}

int CWinThread::Run() {
  BOOL bIdle = TRUE;
  LONG lIdleCount = 0;
  for (;;) {
    while (bIdle && !::PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(lIdleCount++)) bIdle = FALSE;
    }
    do {
      if (!PumpMessage()) return ExitInstance();
      if (IsIdleMessage(&m_msgCur)) {
        bIdle = TRUE;
        lIdleCount = 0;
      }
    } while (::PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE));
  }
}

void AFXAPI AfxPostQuitMessage(int nExitCode) { ::PostQuitMessage(nExitCode); }

// Starting threads.

namespace {

struct StartupData {
  CWinThread* pThread;
  HANDLE hEvent;   // set once the thread has its state (and, for a user
                   // interface thread, before InitInstance)
  HANDLE hEvent2;  // set by the creator once it has stored the handle
};

DWORD WINAPI ThreadEntry(LPVOID pParam) {
  auto* startup = static_cast<StartupData*>(pParam);
  CWinThread* pThread = startup->pThread;
  auto& state = GetThreadState();
  state.pCurrentWinThread = pThread;
  // The thread's queue exists before its creator hears it started, so that
  // messages posted to the thread right away are kept.
  MSG msg;
  ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  HANDLE hEvent2 = startup->hEvent2;
  ::SetEvent(startup->hEvent);  // startup is gone after this
  ::WaitForSingleObject(hEvent2, INFINITE);
  ::CloseHandle(hEvent2);

  UINT nResult = 0;
  BOOL bDelete = TRUE;
  try {
    if (pThread->m_pfnThreadProc) {
      nResult = pThread->m_pfnThreadProc(pThread->m_pThreadParams);
    } else if (!pThread->InitInstance()) {
      if (pThread->m_pMainWnd && pThread->m_pMainWnd->m_hWnd) pThread->m_pMainWnd->DestroyWindow();
      nResult = static_cast<UINT>(pThread->ExitInstance());
    } else {
      nResult = static_cast<UINT>(pThread->Run());
    }
  } catch (const qmv::mfc::ThreadExit& exit) {
    nResult = exit.code;
    bDelete = exit.bDelete;
  }
  state.pCurrentWinThread = nullptr;
  if (bDelete) pThread->Delete();
  qmv::mfc::DeleteTempMaps();
  return nResult;
}

}  // namespace

BOOL CWinThread::CreateThread(DWORD dwCreateFlags, UINT nStackSize, LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
  StartupData startup{this, ::CreateEventW(nullptr, TRUE, FALSE, nullptr),
                      ::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  if (!startup.hEvent || !startup.hEvent2) {
    if (startup.hEvent) ::CloseHandle(startup.hEvent);
    if (startup.hEvent2) ::CloseHandle(startup.hEvent2);
    return FALSE;
  }
  DWORD nThreadID = 0;
  m_hThread = ::CreateThread(lpSecurityAttrs, nStackSize, &ThreadEntry, &startup,
                             dwCreateFlags & ~static_cast<DWORD>(CREATE_SUSPENDED), &nThreadID);
  if (!m_hThread) {
    ::CloseHandle(startup.hEvent);
    ::CloseHandle(startup.hEvent2);
    return FALSE;
  }
  m_nThreadID = nThreadID;
  ::WaitForSingleObject(startup.hEvent, INFINITE);
  ::CloseHandle(startup.hEvent);
  // The new thread waits for this before it runs any of the program's code:
  // its handle and id are in place by then, and a suspended thread waits
  // for ResumeThread.
  m_hResume = startup.hEvent2;
  if (!(dwCreateFlags & CREATE_SUSPENDED)) ResumeThread();
  return TRUE;
}

CWinThread* AFXAPI AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority, UINT nStackSize,
                                  DWORD dwCreateFlags, LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
  auto* pThread = new CWinThread(pfnThreadProc, pParam);
  if (!pThread->CreateThread(dwCreateFlags | CREATE_SUSPENDED, nStackSize, lpSecurityAttrs)) {
    pThread->Delete();
    return nullptr;
  }
  pThread->SetThreadPriority(nPriority);
  if (!(dwCreateFlags & CREATE_SUSPENDED)) pThread->ResumeThread();
  return pThread;
}

CWinThread* AFXAPI AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority, UINT nStackSize, DWORD dwCreateFlags,
                                  LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
  auto* pThread = DYNAMIC_DOWNCAST(CWinThread, pThreadClass->CreateObject());
  if (!pThread) AfxThrowMemoryException();
  if (!pThread->CreateThread(dwCreateFlags | CREATE_SUSPENDED, nStackSize, lpSecurityAttrs)) {
    pThread->Delete();
    return nullptr;
  }
  pThread->SetThreadPriority(nPriority);
  if (!(dwCreateFlags & CREATE_SUSPENDED)) pThread->ResumeThread();
  return pThread;
}

void AFXAPI AfxEndThread(UINT nExitCode, BOOL bDelete) { throw qmv::mfc::ThreadExit{nExitCode, bDelete}; }
