// WinInet's connection question: whether the computer has a connection that
// can reach the Internet, and of which kind.
#pragma once

#include "platform/base/types.h"

constexpr DWORD INTERNET_CONNECTION_MODEM = 0x01;
constexpr DWORD INTERNET_CONNECTION_LAN = 0x02;
constexpr DWORD INTERNET_CONNECTION_PROXY = 0x04;
constexpr DWORD INTERNET_RAS_INSTALLED = 0x10;
constexpr DWORD INTERNET_CONNECTION_OFFLINE = 0x20;
constexpr DWORD INTERNET_CONNECTION_CONFIGURED = 0x40;

// TRUE when a network interface other than the loopback one is up, running
// and has an address (a LAN connection: *lpdwFlags gets
// INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED); FALSE with
// *lpdwFlags 0 when there is none. dwReserved must be 0 (otherwise FALSE,
// ERROR_INVALID_PARAMETER). lpdwFlags may be null.
BOOL InternetGetConnectedState(LPDWORD lpdwFlags, DWORD dwReserved);
