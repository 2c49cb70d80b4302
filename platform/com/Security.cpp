/*
 * Keeps no security settings: an atomic flag lets one CoInitializeSecurity call succeed per
 * process, and CoSetProxyBlanket only requires a proxy.
 */
#include <atomic>

#include "platform/com/comsecurity.h"

HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR, LONG, SOLE_AUTHENTICATION_SERVICE*, void*, DWORD, DWORD, void*,
                             DWORD, void*) {
  static std::atomic<bool> done{false};
  return done.exchange(true) ? RPC_E_TOO_LATE : S_OK;
}

HRESULT CoSetProxyBlanket(IUnknown* pProxy, DWORD, DWORD, OLECHAR*, DWORD, DWORD, void*, DWORD) {
  return pProxy ? S_OK : E_INVALIDARG;
}
