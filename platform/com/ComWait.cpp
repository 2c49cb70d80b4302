#include "platform/com/objbase.h"
#include "platform/threads/synchapi.h"

HRESULT CoWaitForMultipleHandles(DWORD dwFlags, DWORD dwTimeout, ULONG cHandles, LPHANDLE pHandles,
                                 LPDWORD lpdwindex) {
  const DWORD known = COWAIT_WAITALL | COWAIT_ALERTABLE | COWAIT_INPUTAVAILABLE | COWAIT_DISPATCH_CALLS |
                      COWAIT_DISPATCH_WINDOW_MESSAGES;
  if (!lpdwindex || (dwFlags & ~known)) return E_INVALIDARG;
  *lpdwindex = 0;
  if (cHandles == 0) return RPC_E_NO_SYNC;
  if (!pHandles) return E_INVALIDARG;
  DWORD result = WaitForMultipleObjectsEx(cHandles, pHandles, (dwFlags & COWAIT_WAITALL) != 0, dwTimeout,
                                          (dwFlags & COWAIT_ALERTABLE) != 0);
  if (result == WAIT_TIMEOUT) return RPC_S_CALLPENDING;
  if (result == WAIT_FAILED) return HRESULT_FROM_WIN32(GetLastError());
  // A signalled or abandoned handle, or WAIT_IO_COMPLETION after APCs.
  *lpdwindex = result;
  return S_OK;
}
