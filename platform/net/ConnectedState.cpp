/*
 * Decides from the state of the local network interfaces whether the machine is connected, without
 * contacting any host.
 */
#include "platform/net/ConnectedState.h"

#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/base/errors.h"
#include "platform/net/wininet.h"

namespace qmv::platform::net {

BOOL ConnectedStateOf(const ifaddrs* interfaces, LPDWORD flags) {
  if (flags) *flags = 0;
  bool connected = false;
  for (const ifaddrs* entry = interfaces; entry && !connected; entry = entry->ifa_next) {
    // getifaddrs may list an interface without an address, so this check must come before the
    // family is read.
    if (!entry->ifa_addr) continue;
    const int family = entry->ifa_addr->sa_family;
    const unsigned state = entry->ifa_flags;
    connected = (family == AF_INET || family == AF_INET6) && (state & IFF_UP) && (state & IFF_RUNNING) &&
                !(state & IFF_LOOPBACK);
  }
  if (!connected) return FALSE;
  if (flags) *flags = INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED;
  return TRUE;
}

}  // namespace qmv::platform::net

BOOL InternetGetConnectedState(LPDWORD lpdwFlags, DWORD dwReserved) {
  // Cleared first, so the early failures below also leave no flags set.
  if (lpdwFlags) *lpdwFlags = 0;
  if (dwReserved != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    SetLastError(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  const BOOL connected = qmv::platform::net::ConnectedStateOf(list, lpdwFlags);
  // The list belongs to this function and is freed once the rule has run; nothing from it is kept.
  freeifaddrs(list);
  return connected;
}
