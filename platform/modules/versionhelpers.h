// The version helper functions: each asks VerifyVersionInfoW whether the
// system is at least a given version (or a server), so they take the same
// answer as every other version query of the layer.
#pragma once

#include "platform/modules/osversion.h"

// The high byte is the major version and the low byte the minor: 0x0603 is 6.3. WINTHRESHOLD and
// WIN10 are two names for 10.0.
#define _WIN32_WINNT_NT4 0x0400
#define _WIN32_WINNT_WIN2K 0x0500
#define _WIN32_WINNT_WINXP 0x0501
#define _WIN32_WINNT_WS03 0x0502
#define _WIN32_WINNT_VISTA 0x0600
#define _WIN32_WINNT_WIN7 0x0601
#define _WIN32_WINNT_WIN8 0x0602
#define _WIN32_WINNT_WINBLUE 0x0603
#define _WIN32_WINNT_WINTHRESHOLD 0x0A00
#define _WIN32_WINNT_WIN10 0x0A00

// Compares major, minor and service pack by rank, so a lower field matters just when the higher
// ones tie. On 10.0 without a service pack, a request for 6.1 SP1 is met by the major number,
// while 10.0 SP1 is not met.
inline bool IsWindowsVersionOrGreater(WORD wMajorVersion, WORD wMinorVersion, WORD wServicePackMajor) {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  info.dwMajorVersion = wMajorVersion;
  info.dwMinorVersion = wMinorVersion;
  info.wServicePackMajor = wServicePackMajor;
  // Every field named in the call below needs its condition here, since a field without one makes
  // the request invalid.
  ULONGLONG mask = VerSetConditionMask(
      VerSetConditionMask(VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL), VER_MINORVERSION,
                          VER_GREATER_EQUAL),
      VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) != FALSE;
}

// The helpers below map product names to version numbers: XP is 5.1, Vista 6.0, Windows 7 is 6.1,
// Windows 8 is 6.2 and 8.1 is 6.3. Each also holds for later releases.
inline bool IsWindowsXPOrGreater() { return IsWindowsVersionOrGreater(5, 1, 0); }
inline bool IsWindowsXPSP1OrGreater() { return IsWindowsVersionOrGreater(5, 1, 1); }
inline bool IsWindowsXPSP2OrGreater() { return IsWindowsVersionOrGreater(5, 1, 2); }
inline bool IsWindowsXPSP3OrGreater() { return IsWindowsVersionOrGreater(5, 1, 3); }
inline bool IsWindowsVistaOrGreater() { return IsWindowsVersionOrGreater(6, 0, 0); }
inline bool IsWindowsVistaSP1OrGreater() { return IsWindowsVersionOrGreater(6, 0, 1); }
inline bool IsWindowsVistaSP2OrGreater() { return IsWindowsVersionOrGreater(6, 0, 2); }
inline bool IsWindows7OrGreater() { return IsWindowsVersionOrGreater(6, 1, 0); }
inline bool IsWindows7SP1OrGreater() { return IsWindowsVersionOrGreater(6, 1, 1); }
inline bool IsWindows8OrGreater() { return IsWindowsVersionOrGreater(6, 2, 0); }
inline bool IsWindows8Point1OrGreater() { return IsWindowsVersionOrGreater(6, 3, 0); }
inline bool IsWindowsThresholdOrGreater() { return IsWindowsVersionOrGreater(10, 0, 0); }
inline bool IsWindows10OrGreater() { return IsWindowsVersionOrGreater(10, 0, 0); }

// A server edition is any product type but a workstation.
inline bool IsWindowsServer() {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  info.wProductType = VER_NT_WORKSTATION;
  ULONGLONG mask = VerSetConditionMask(0, VER_PRODUCT_TYPE, VER_EQUAL);
  // One inverted equality covers both plain servers and domain controllers.
  return !VerifyVersionInfoW(&info, VER_PRODUCT_TYPE, mask);
}
