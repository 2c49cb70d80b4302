#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/base/errors.h"
#include "platform/net/wininet.h"

BOOL InternetGetConnectedState(LPDWORD lpdwFlags, DWORD dwReserved) {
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
  bool connected = false;
  for (const ifaddrs* entry = list; entry && !connected; entry = entry->ifa_next) {
    if (!entry->ifa_addr) continue;
    const int family = entry->ifa_addr->sa_family;
    const unsigned flags = entry->ifa_flags;
    connected = (family == AF_INET || family == AF_INET6) && (flags & IFF_UP) && (flags & IFF_RUNNING) &&
                !(flags & IFF_LOOPBACK);
  }
  freeifaddrs(list);
  if (!connected) return FALSE;
  if (lpdwFlags) *lpdwFlags = INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED;
  return TRUE;
}
