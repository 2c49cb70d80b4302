/*
 * Waits on handles for COM callers, choosing between a plain wait and one that keeps messages
 * moving. A function installed through SetComMessageWait does the waiting for single-threaded
 * apartments and for threads that ask for window messages; in other cases, or with none installed,
 * WaitForMultipleObjectsEx does. Either way the wait code is then turned into an HRESULT and an
 * index.
 */
#include "platform/com/comwait.h"

#include <atomic>

#include "platform/com/ComRuntime.h"
#include "platform/com/objbase.h"
#include "platform/threads/synchapi.h"

namespace qmv::platform {
namespace {
std::atomic<ComMessageWait> g_messageWait{nullptr};
}

void SetComMessageWait(ComMessageWait wait) { g_messageWait = wait; }

}  // namespace qmv::platform

HRESULT CoWaitForMultipleHandles(DWORD dwFlags, DWORD dwTimeout, ULONG cHandles, LPHANDLE pHandles, LPDWORD lpdwindex) {
  const DWORD known = COWAIT_WAITALL | COWAIT_ALERTABLE | COWAIT_INPUTAVAILABLE | COWAIT_DISPATCH_CALLS |
                      COWAIT_DISPATCH_WINDOW_MESSAGES;
  if (!lpdwindex || (dwFlags & ~known)) return E_INVALIDARG;
  *lpdwindex = 0;
  if (cHandles == 0) return RPC_E_NO_SYNC;
  if (!pHandles) return E_INVALIDARG;
  const BOOL waitAll = (dwFlags & COWAIT_WAITALL) != 0;
  const BOOL alertable = (dwFlags & COWAIT_ALERTABLE) != 0;
  // A single-threaded apartment keeps its messages flowing while it waits;
  // window messages are dispatched only when asked for.
  auto pump = qmv::platform::g_messageWait.load();
  const bool dispatchAll = (dwFlags & COWAIT_DISPATCH_WINDOW_MESSAGES) != 0;
  DWORD result;
  // pump was loaded once, so the test and the call use the same function even if another thread
  // replaces it meanwhile.
  if (pump && (qmv::platform::IsSingleThreadedApartment() || dispatchAll)) {
    result = pump(cHandles, pHandles, waitAll, dwTimeout, alertable, dispatchAll ? TRUE : FALSE);
  } else {
    result = WaitForMultipleObjectsEx(cHandles, pHandles, waitAll, dwTimeout, alertable);
  }
  if (result == WAIT_TIMEOUT) return RPC_S_CALLPENDING;
  if (result == WAIT_FAILED) return HRESULT_FROM_WIN32(GetLastError());
  // A signalled or abandoned handle, or WAIT_IO_COMPLETION after APCs.
  *lpdwindex = result;
  return S_OK;
}
