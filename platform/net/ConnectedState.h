// The connection question over a given list of network interfaces, so that
// the rule can be checked without making interfaces (which needs root).
#pragma once

#include <ifaddrs.h>

#include "platform/base/types.h"

namespace qmv::platform::net {

// TRUE, with INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED in
// `flags` (if given), when an interface besides loopback is up, running and
// has an IPv4 or IPv6 address; FALSE with no flags otherwise.
BOOL ConnectedStateOf(const ifaddrs* interfaces, LPDWORD flags);

}  // namespace qmv::platform::net
