/*
 * Answers the Windows version queries from one fixed constant, kSystem, so the host's real version
 * plays no part. The reporting calls, GetVersionExW and RtlGetVersion, share FillVersion and
 * differ in how they signal failure. The checking call, VerifyVersionInfoW, compares the caller's
 * wanted values with the same constant under conditions packed three bits apiece. A caller builds
 * that mask first with VerSetConditionMask, and a named field left without a condition makes the
 * check fail.
 */
#include "platform/modules/osversion.h"

#include <cstring>
#include <initializer_list>

#include "platform/modules/libloaderapi.h"

namespace {

// The one Windows every version query describes.
struct SystemVersion {
  DWORD major, minor, build, platform;
  WORD servicePackMajor, servicePackMinor, suiteMask;
  BYTE productType;
};
constexpr SystemVersion kSystem{10, 0, 19045, VER_PLATFORM_WIN32_NT, 0, 0, VER_SUITE_SINGLEUSERTS, VER_NT_WORKSTATION};

bool FillVersion(OSVERSIONINFOW* info) {
  // The caller's declared size decides how much may be written. Nothing is stored before this
  // check, so a rejected structure stays untouched.
  const DWORD size = info->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) return false;
  info->dwMajorVersion = kSystem.major;
  info->dwMinorVersion = kSystem.minor;
  info->dwBuildNumber = kSystem.build;
  info->dwPlatformId = kSystem.platform;
  std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
  if (size == sizeof(OSVERSIONINFOEXW)) {
    auto* ex = reinterpret_cast<OSVERSIONINFOEXW*>(info);
    ex->wServicePackMajor = kSystem.servicePackMajor;
    ex->wServicePackMinor = kSystem.servicePackMinor;
    ex->wSuiteMask = kSystem.suiteMask;
    ex->wProductType = kSystem.productType;
    ex->wReserved = 0;
  }
  return true;
}

// The condition of one type bit: three bits per bit index of the type mask.
BYTE ConditionOf(ULONGLONG mask, DWORD typeBit) {
  // The lowest set bit among the first eight picks the slot. VER_BUILDNUMBER is 4, so index is 2
  // and its condition sits in bits 6 to 8.
  int index = 0;
  while (index < 8 && !(typeBit & (1u << index))) ++index;
  return static_cast<BYTE>((mask >> (index * 3)) & 7);
}

template <class T>
bool Compare(T system, T wanted, BYTE condition) {
  switch (condition) {
    case VER_EQUAL:
      return system == wanted;
    case VER_GREATER:
      return system > wanted;
    case VER_GREATER_EQUAL:
      return system >= wanted;
    case VER_LESS:
      return system < wanted;
    case VER_LESS_EQUAL:
      return system <= wanted;
    // VER_AND and VER_OR land here, since they have a meaning just for suite masks, and so does a
    // missing condition.
    default:
      return false;
  }
}

NTSTATUS WINAPI BuiltinRtlGetVersion(PRTL_OSVERSIONINFOW info) { return RtlGetVersion(info); }

// ntdll's version query is reached through GetProcAddress, as on Windows.
const bool kRegistered = [] {
  qmv::platform::RegisterBuiltinModule(L"ntdll.dll",
                                       {{"RtlGetVersion", reinterpret_cast<FARPROC>(&BuiltinRtlGetVersion)}});
  return true;
}();

}  // namespace

ULONGLONG VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition) {
  if (condition == 0 || condition > VER_OR) return conditionMask;
  for (int index = 0; index < 8; ++index) {
    if (!(typeMask & (1u << index))) continue;
    // Clearing the slot first lets a later call replace an earlier condition instead of mixing
    // bits with it. VER_GREATER_EQUAL is 3, so for VER_MAJORVERSION, index 1, the slot becomes 3
    // << 3 = 0x18.
    conditionMask &= ~(static_cast<ULONGLONG>(7) << (index * 3));
    conditionMask |= static_cast<ULONGLONG>(condition) << (index * 3);
  }
  return conditionMask;
}

BOOL VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD typeMask, DWORDLONG conditionMask) {
  constexpr DWORD kKnown = VER_MINORVERSION | VER_MAJORVERSION | VER_BUILDNUMBER | VER_PLATFORMID |
                           VER_SERVICEPACKMINOR | VER_SERVICEPACKMAJOR | VER_SUITENAME | VER_PRODUCT_TYPE;
  if (!info || (typeMask & kKnown) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Each named field needs a condition before anything is compared. This also lets the code below
  // use 0 to mean that no version part was named.
  for (DWORD bit = 1; bit <= VER_PRODUCT_TYPE; bit <<= 1) {
    if ((typeMask & bit) && ConditionOf(conditionMask, bit) == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  bool met = true;
  // Major, minor and service pack numbers form one version, compared as a
  // whole under the condition of its most significant named part: 10.0 is at
  // least 6.2 although 0 is less than 2.
  const DWORD parts[] = {VER_MAJORVERSION, VER_MINORVERSION, VER_SERVICEPACKMAJOR, VER_SERVICEPACKMINOR};
  const DWORD system[] = {kSystem.major, kSystem.minor, kSystem.servicePackMajor, kSystem.servicePackMinor};
  const DWORD wanted[] = {info->dwMajorVersion, info->dwMinorVersion, info->wServicePackMajor, info->wServicePackMinor};
  BYTE condition = 0;
  int order = 0;  // -1 system older, 0 equal, 1 newer, over the named parts
  for (int i = 0; i < 4; ++i) {
    if (!(typeMask & parts[i])) continue;
    if (condition == 0) condition = ConditionOf(conditionMask, parts[i]);
    // The first differing part settles the order and later ones are ignored. Wanted 10.1 gives
    // equal majors, then 0 against 1, so order is -1 and VER_GREATER_EQUAL fails.
    if (order == 0 && system[i] != wanted[i]) order = system[i] > wanted[i] ? 1 : -1;
  }
  if (condition != 0) met = Compare(order, 0, condition);
  if (met && (typeMask & VER_BUILDNUMBER))
    met = Compare(kSystem.build, info->dwBuildNumber, ConditionOf(conditionMask, VER_BUILDNUMBER));
  if (met && (typeMask & VER_PLATFORMID))
    met = Compare(kSystem.platform, info->dwPlatformId, ConditionOf(conditionMask, VER_PLATFORMID));
  if (met && (typeMask & VER_PRODUCT_TYPE))
    met = Compare<DWORD>(kSystem.productType, info->wProductType, ConditionOf(conditionMask, VER_PRODUCT_TYPE));
  if (met && (typeMask & VER_SUITENAME)) {
    const BYTE suite = ConditionOf(conditionMask, VER_SUITENAME);
    const WORD common = kSystem.suiteMask & info->wSuiteMask;
    // VER_AND asks that all wanted suites be present, VER_OR that at least one is. A wanted mask
    // of 0 therefore passes VER_AND and fails VER_OR.
    if (suite == VER_AND)
      met = common == info->wSuiteMask;
    else if (suite == VER_OR)
      met = common != 0;
    else
      met = Compare<DWORD>(kSystem.suiteMask, info->wSuiteMask, suite);
  }
  if (!met) {
    SetLastError(ERROR_OLD_WIN_VERSION);
    return FALSE;
  }
  return TRUE;
}

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  // A null pointer and an unknown size are reported alike.
  if (!info || !FillVersion(info)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return TRUE;
}

NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW info) {
  if (!info || !FillVersion(info)) return STATUS_INVALID_PARAMETER;
  return STATUS_SUCCESS;
}
