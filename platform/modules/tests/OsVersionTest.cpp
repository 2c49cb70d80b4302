/*
 * Checks that the version queries all describe one system: Windows 10.0 build 19045, a workstation
 * without a service pack. A table drives VerifyVersionInfoW through field comparisons, and further
 * tests cover the platform, product and suite fields and the requests it must refuse. The helper
 * functions, GetVersionExW and RtlGetVersion are then held to the same answer. The last test looks
 * system functions up by name, as programs do that cannot count on them being there. The tests
 * share nothing but the constant table, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "platform/modules/libloaderapi.h"
#include "platform/base/handles.h"
#include "platform/modules/osversion.h"
#include "platform/modules/versionhelpers.h"

namespace {

// One request and its expected answer. `typeMask` names the fields that count, and `condition`
// applies to each of them; fields it does not name stay 0 in the table and must not affect the
// result.
struct VersionCase {
  const char* what;
  DWORD major, minor, build;
  WORD servicePackMajor;
  DWORD typeMask;
  BYTE condition;
  bool met;
};

// What callers ask in practice: "at least Windows 8", "at least 10.0",
// "Windows 11 (build 22000) or later", exact matches and upper bounds.
const VersionCase kCases[] = {
    {"at least 6.2", 6, 2, 0, 0, VER_MAJORVERSION | VER_MINORVERSION, VER_GREATER_EQUAL, true},
    {"at least 10.0", 10, 0, 0, 0, VER_MAJORVERSION | VER_MINORVERSION, VER_GREATER_EQUAL, true},
    {"at least 10.1", 10, 1, 0, 0, VER_MAJORVERSION | VER_MINORVERSION, VER_GREATER_EQUAL, false},
    {"exactly 10.0", 10, 0, 0, 0, VER_MAJORVERSION | VER_MINORVERSION, VER_EQUAL, true},
    {"newer than 10.0", 10, 0, 0, 0, VER_MAJORVERSION | VER_MINORVERSION, VER_GREATER, false},
    {"older than 11.0", 11, 0, 0, 0, VER_MAJORVERSION | VER_MINORVERSION, VER_LESS, true},
    {"at least 10.0 SP1", 10, 0, 0, 1, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL,
     false},
    {"build 22000 or later", 0, 0, 22000, 0, VER_BUILDNUMBER, VER_GREATER_EQUAL, false},
    {"build 19041 or later", 0, 0, 19041, 0, VER_BUILDNUMBER, VER_GREATER_EQUAL, true},
    {"build exactly 19045", 0, 0, 19045, 0, VER_BUILDNUMBER, VER_EQUAL, true},
};

// The fields are compared by rank, not one by one. "At least 6.2" holds on 10.0 although minor 0
// is below 2, because major 10 against 6 already decides. "At least 10.1" ties on the major
// number, so the minor decides and 0 >= 1 fails.
TEST(OsVersionTest, VerifyVersionInfoAnswersWindows10Build19045) {
  for (const VersionCase& c : kCases) {
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    info.dwMajorVersion = c.major;
    info.dwMinorVersion = c.minor;
    info.dwBuildNumber = c.build;
    info.wServicePackMajor = c.servicePackMajor;
    ULONGLONG mask = 0;
    // The mask keeps a separate condition for each field, so it is built one type bit at a time,
    // up to VER_PRODUCT_TYPE, the highest bit.
    for (DWORD bit = 1; bit <= VER_PRODUCT_TYPE; bit <<= 1)
      if (c.typeMask & bit) VER_SET_CONDITION(mask, bit, c.condition);
    // Cleared so that the code checked below comes from this call and not from an earlier case.
    SetLastError(0);
    EXPECT_EQ(VerifyVersionInfoW(&info, c.typeMask, mask), c.met ? TRUE : FALSE) << c.what;
    // An unmet condition has its own error code, which tells it apart from a malformed request.
    if (!c.met) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OLD_WIN_VERSION)) << c.what;
    }
  }
}

TEST(OsVersionTest, VerifyVersionInfoChecksPlatformProductAndSuite) {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  info.dwPlatformId = VER_PLATFORM_WIN32_NT;
  info.wProductType = VER_NT_WORKSTATION;
  ULONGLONG mask = VerSetConditionMask(0, VER_PLATFORMID, VER_EQUAL);
  mask = VerSetConditionMask(mask, VER_PRODUCT_TYPE, VER_EQUAL);
  EXPECT_TRUE(VerifyVersionInfoW(&info, VER_PLATFORMID | VER_PRODUCT_TYPE, mask));
  // Just the product type changes while the platform still matches, so this field alone must turn
  // the answer to false.
  info.wProductType = VER_NT_SERVER;
  EXPECT_FALSE(VerifyVersionInfoW(&info, VER_PLATFORMID | VER_PRODUCT_TYPE, mask));

  info.wSuiteMask = VER_SUITE_ENTERPRISE;
  // VER_AND asks for all the named suites, VER_OR for at least one. Enterprise fails here, so the
  // OR request below can pass only through the single-user terminal services bit.
  EXPECT_FALSE(VerifyVersionInfoW(&info, VER_SUITENAME, VerSetConditionMask(0, VER_SUITENAME, VER_AND)));
  info.wSuiteMask = VER_SUITE_ENTERPRISE | VER_SUITE_SINGLEUSERTS;
  EXPECT_TRUE(VerifyVersionInfoW(&info, VER_SUITENAME, VerSetConditionMask(0, VER_SUITENAME, VER_OR)));
}

// A request that names no field, or names one without a condition, is an invalid parameter and not
// a comparison that happens to fail.
TEST(OsVersionTest, VerifyVersionInfoRefusesEmptyRequests) {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  SetLastError(0);
  EXPECT_FALSE(VerifyVersionInfoW(&info, 0, VerSetConditionMask(0, VER_MAJORVERSION, VER_EQUAL)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A named field without a condition compares nothing.
  EXPECT_FALSE(VerifyVersionInfoW(&info, VER_MAJORVERSION, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A null structure must give FALSE instead of being read.
  EXPECT_FALSE(VerifyVersionInfoW(nullptr, VER_MAJORVERSION, VerSetConditionMask(0, VER_MAJORVERSION, VER_EQUAL)));
}

// The helpers answer from the same version: every release up to Windows 10
// is reached, a later one or a later service pack is not, and this is a
// workstation.
TEST(OsVersionTest, VersionHelpersAnswerWindows10Workstation) {
  // XP SP3 is 5.1 with service pack 3. The system has no service pack, yet its higher major number
  // settles the question first.
  EXPECT_TRUE(IsWindowsXPSP3OrGreater());
  EXPECT_TRUE(IsWindowsVistaSP2OrGreater());
  EXPECT_TRUE(IsWindows7SP1OrGreater());
  EXPECT_TRUE(IsWindows8Point1OrGreater());
  EXPECT_TRUE(IsWindows10OrGreater());
  // 0x0A00 splits into high byte 10 and low byte 0.
  EXPECT_TRUE(IsWindowsVersionOrGreater(HIBYTE(_WIN32_WINNT_WIN10), LOBYTE(_WIN32_WINNT_WIN10), 0));
  EXPECT_FALSE(IsWindowsVersionOrGreater(10, 1, 0));
  EXPECT_FALSE(IsWindowsVersionOrGreater(11, 0, 0));
  // Major and minor tie here, so the service pack decides, and 0 >= 1 fails.
  EXPECT_FALSE(IsWindowsVersionOrGreater(10, 0, 1));
  EXPECT_FALSE(IsWindowsServer());
}

TEST(OsVersionTest, GetVersionExAndRtlGetVersionAgree) {
  OSVERSIONINFOEXW ex{};
  ex.dwOSVersionInfoSize = sizeof(ex);
  // The extended structure begins with the fields of the plain one, so the cast is valid; the size
  // member tells the function which of the two it was given.
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex)));
  EXPECT_EQ(ex.dwMajorVersion, 10u);
  EXPECT_EQ(ex.dwMinorVersion, 0u);
  EXPECT_EQ(ex.dwBuildNumber, 19045u);
  EXPECT_EQ(ex.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);
  // An empty string here means that no service pack is installed.
  EXPECT_EQ(ex.szCSDVersion[0], L'\0');

  OSVERSIONINFOW plain{};
  plain.dwOSVersionInfoSize = 12;  // neither structure
  // A size that fits neither structure must be refused, since the function could not know how much
  // it may write.
  EXPECT_FALSE(GetVersionExW(&plain));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  // Callers find RtlGetVersion in ntdll at run time.
  using RtlGetVersionFn = NTSTATUS(WINAPI*)(PRTL_OSVERSIONINFOW);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  ASSERT_NE(ntdll, nullptr);
  auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(GetProcAddress(ntdll, "RtlGetVersion"));
  ASSERT_NE(rtlGetVersion, nullptr);
  RTL_OSVERSIONINFOW rtl{};
  rtl.dwOSVersionInfoSize = sizeof(rtl);
  EXPECT_EQ(rtlGetVersion(&rtl), STATUS_SUCCESS);
  EXPECT_EQ(rtl.dwMajorVersion, ex.dwMajorVersion);
  EXPECT_EQ(rtl.dwMinorVersion, ex.dwMinorVersion);
  EXPECT_EQ(rtl.dwBuildNumber, ex.dwBuildNumber);
  // RtlGetVersion reports a wrong size through its NTSTATUS result, where GetVersionExW uses the
  // last error.
  rtl.dwOSVersionInfoSize = 0;
  EXPECT_EQ(rtlGetVersion(&rtl), STATUS_INVALID_PARAMETER);
}

TEST(OsVersionTest, Kernel32FindsTheNewerSystemQueriesAtRunTime) {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  ASSERT_NE(kernel32, nullptr);
  using IsWow64Process2Fn = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
  auto isWow64 = reinterpret_cast<IsWow64Process2Fn>(GetProcAddress(kernel32, "IsWow64Process2"));
  ASSERT_NE(isWow64, nullptr);
  // Starts at a value other than 0, so the 0 expected below must have been written by the call.
  USHORT process = 0xFFFF, native = 0;
  ASSERT_TRUE(isWow64(GetCurrentProcess(), &process, &native));
  EXPECT_EQ(process, 0);  // not under emulation
#if defined(__x86_64__)
  // 0x8664 is the machine type of x64. The value depends on the processor, hence the build
  // condition.
  EXPECT_EQ(native, 0x8664);
#endif
  EXPECT_NE(GetProcAddress(kernel32, "GetNativeSystemInfo"), nullptr);
  // An unknown name must give null; otherwise the non-null results above would prove nothing.
  EXPECT_EQ(GetProcAddress(kernel32, "NoSuchExport"), nullptr);
}

}  // namespace
