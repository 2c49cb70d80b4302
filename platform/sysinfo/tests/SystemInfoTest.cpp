/*
 * Checks the Windows system information calls against Linux facts. Tests with a MachineTree feed
 * the calls invented /proc files and expect exact numbers; the others compare the answers with
 * sysconf, the compiler's processor checks or fixed expectations for a 64-bit process. A tree
 * redirects the machine root for as long as it lives, so each call has to come after the files it
 * depends on are written.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/sysinfo/sysinfoapi.h"
#include "platform/sysinfo/tests/MachineTree.h"
#include "platform/threads/processthreadsapi.h"

using qmv::platform::machine::testing::CpuInfo;
using qmv::platform::machine::testing::MachineTree;

// The 64-bit Windows layout: two 4-byte fields and three 8-byte ones put the processor count at
// offset 32, and the 16 bytes from there on end the struct at 48.
static_assert(sizeof(SYSTEM_INFO) == 48 && offsetof(SYSTEM_INFO, dwNumberOfProcessors) == 32);
// Both start with two DWORDs; six 8-byte fields then make 56 bytes, seven make 64.
static_assert(sizeof(MEMORYSTATUS) == 56 && sizeof(MEMORYSTATUSEX) == 64);

TEST(SystemInfoTest, ProcessorsOfAVirtualMachine) {
  struct Case {
    int sockets, cores, threads;
    DWORD processors;
    // One bit per processor, from bit 0 up: 4 processors give 0xF. At 64 the mask is full.
    DWORD_PTR mask;
  } cases[] = {
      {1, 4, 1, 4, 0xF},
      {2, 8, 2, 32, 0xFFFFFFFF},
      // 80 logical processors: one group of 64 is what a program sees.
      {2, 20, 2, 64, ~DWORD_PTR{0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.processors);
    MachineTree tree;
    tree.Write("/proc/cpuinfo", CpuInfo(c.sockets, c.cores, c.threads, "AuthenticAMD", "Test", 23, 113, 0));
    for (auto query : {GetSystemInfo, GetNativeSystemInfo}) {
      SYSTEM_INFO info;
      // A non-zero fill exposes fields the call leaves unwritten, wReserved among them.
      std::memset(&info, 0xCD, sizeof(info));
      query(&info);
      EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
      EXPECT_EQ(info.wReserved, 0);
      EXPECT_EQ(info.dwNumberOfProcessors, c.processors);
      EXPECT_EQ(info.dwActiveProcessorMask, c.mask);
      EXPECT_EQ(info.dwProcessorType, static_cast<DWORD>(PROCESSOR_AMD_X8664));
      EXPECT_EQ(info.wProcessorLevel, 23);
      // The model is in the high byte and the stepping in the low one: 113 is 0x71, hence 0x7100.
      EXPECT_EQ(info.wProcessorRevision, 0x7100);  // model 113, stepping 0
      EXPECT_EQ(info.dwPageSize, static_cast<DWORD>(sysconf(_SC_PAGESIZE)));
      EXPECT_EQ(info.dwAllocationGranularity, 65536u);
      EXPECT_EQ(reinterpret_cast<ULONG_PTR>(info.lpMinimumApplicationAddress), 0x10000u);
      EXPECT_EQ(reinterpret_cast<ULONG_PTR>(info.lpMaximumApplicationAddress), 0x7FFFFFFEFFFFu);
    }
  }
  // Without a cpuinfo file the count falls back to one processor, so callers that size a thread
  // pool by it don't get 0.
  MachineTree unreadable;
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwNumberOfProcessors, 1u);
  EXPECT_EQ(info.dwActiveProcessorMask, 1u);
}

TEST(SystemInfoTest, FeaturesFollowTheFlagsOfTheFirstProcessor) {
  MachineTree tree;
  // Linux spells SSE3 as pni, and cx8 and cx16 are the 8-byte and 16-byte compare-exchange. sse
  // and sse2 are left out, so both XMMI features must be FALSE although SSE3 is reported.
  tree.Write("/proc/cpuinfo", CpuInfo(1, 1, 1, "AuthenticAMD", "K6", 5, 8, 0, "fpu tsc cx8 mmx 3dnow pni cx16 nx"));
  const struct {
    DWORD feature;
    BOOL present;
  } cases[] = {
      {PF_MMX_INSTRUCTIONS_AVAILABLE, TRUE},
      {PF_3DNOW_INSTRUCTIONS_AVAILABLE, TRUE},
      {PF_XMMI_INSTRUCTIONS_AVAILABLE, FALSE},
      {PF_XMMI64_INSTRUCTIONS_AVAILABLE, FALSE},
      {PF_RDTSC_INSTRUCTION_AVAILABLE, TRUE},
      {PF_COMPARE_EXCHANGE_DOUBLE, TRUE},
      {PF_SSE3_INSTRUCTIONS_AVAILABLE, TRUE},
      {PF_COMPARE_EXCHANGE128, TRUE},
      {PF_NX_ENABLED, TRUE},
      {PF_AVX_INSTRUCTIONS_AVAILABLE, FALSE},
      {PF_FLOATING_POINT_EMULATED, FALSE},
      {PF_FASTFAIL_AVAILABLE, TRUE},
      {1000, FALSE},
  };
  // The feature number is printed on failure to tell which row broke. The last row, 1000, stands
  // for a number without a known feature, which must answer FALSE.
  for (const auto& c : cases) EXPECT_EQ(IsProcessorFeaturePresent(c.feature), c.present) << c.feature;
}

TEST(SystemInfoTest, ThisMachinesFeaturesAreWhatTheProcessorSays) {
  __builtin_cpu_init();
  EXPECT_EQ(IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE), __builtin_cpu_supports("sse2") ? TRUE : FALSE);
  EXPECT_EQ(IsProcessorFeaturePresent(PF_SSE4_2_INSTRUCTIONS_AVAILABLE),
            __builtin_cpu_supports("sse4.2") ? TRUE : FALSE);
  EXPECT_EQ(IsProcessorFeaturePresent(PF_AVX2_INSTRUCTIONS_AVAILABLE), __builtin_cpu_supports("avx2") ? TRUE : FALSE);
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  // The kernel's count of online processors is capped at 64, the size of one processor group.
  EXPECT_EQ(info.dwNumberOfProcessors, static_cast<DWORD>(std::min(64L, sysconf(_SC_NPROCESSORS_ONLN))));
}

TEST(SystemInfoTest, MemoryOfAVirtualMachine) {
  MachineTree tree;
  tree.Write("/proc/meminfo",
             "MemTotal:        4194304 kB\nMemFree:          100000 kB\nMemAvailable:    1048576 kB\n"
             "SwapTotal:       2097152 kB\nSwapFree:        1048576 kB\n");
  // Zeroed, so dwLength is 0 and the first call must be refused.
  MEMORYSTATUSEX ex{};
  EXPECT_FALSE(GlobalMemoryStatusEx(&ex));  // dwLength not set
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ex.dwLength = sizeof(ex);
  ASSERT_TRUE(GlobalMemoryStatusEx(&ex));
  EXPECT_EQ(ex.ullTotalPhys, 4ull << 30);
  EXPECT_EQ(ex.ullAvailPhys, 1ull << 30);
  // 3 of 4 GiB are in use, which is 75 percent.
  EXPECT_EQ(ex.dwMemoryLoad, 75u);
  // The page file figures are memory plus swap: 4 + 2 GiB in total, 1 + 1 GiB available.
  EXPECT_EQ(ex.ullTotalPageFile, 6ull << 30);
  EXPECT_EQ(ex.ullAvailPageFile, 2ull << 30);
  // The span between the application address limits that GetSystemInfo reports: 0x7FFFFFFF0000 -
  // 0x10000.
  EXPECT_EQ(ex.ullTotalVirtual, 0x7FFFFFFE0000ull);
  EXPECT_GT(ex.ullAvailVirtual, 0u);
  EXPECT_LT(ex.ullAvailVirtual, ex.ullTotalVirtual);
  EXPECT_EQ(ex.ullAvailExtendedVirtual, 0u);
  // Unlike the Ex call, this one needs no dwLength from the caller and fills it in itself.
  MEMORYSTATUS old{};
  GlobalMemoryStatus(&old);
  EXPECT_EQ(old.dwLength, sizeof(old));
  EXPECT_EQ(old.dwTotalPhys, ex.ullTotalPhys);
  EXPECT_EQ(old.dwAvailPhys, ex.ullAvailPhys);
  EXPECT_EQ(old.dwMemoryLoad, 75u);
  EXPECT_EQ(old.dwTotalPageFile, ex.ullTotalPageFile);

  // A second tree takes over the root while the first still lives; they are destroyed in reverse
  // order, which restores the roots correctly. The old call returns nothing, so zeros are its sign
  // of failure.
  MachineTree empty;
  EXPECT_FALSE(GlobalMemoryStatusEx(&ex));
  GlobalMemoryStatus(&old);
  EXPECT_EQ(old.dwTotalPhys, 0u);
}

TEST(SystemInfoTest, ThisMachinesMemoryIsWhatTheKernelSays) {
  MEMORYSTATUSEX ex{};
  ex.dwLength = sizeof(ex);
  ASSERT_TRUE(GlobalMemoryStatusEx(&ex));
  EXPECT_EQ(ex.ullTotalPhys, static_cast<DWORDLONG>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE));
  EXPECT_LE(ex.ullAvailPhys, ex.ullTotalPhys);
  EXPECT_LE(ex.dwMemoryLoad, 100u);
}

TEST(SystemInfoTest, ASixtyFourBitProcessIsNotUnderEmulation) {
  // The outputs start with values opposite to the expected ones, so a call that succeeds without
  // writing them fails the test.
  BOOL wow = TRUE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow));
  EXPECT_FALSE(wow);
  USHORT process = 0xFFFF, native = 0;
  ASSERT_TRUE(IsWow64Process2(GetCurrentProcess(), &process, &native));
  EXPECT_EQ(process, IMAGE_FILE_MACHINE_UNKNOWN);
#if defined(__x86_64__)
  EXPECT_EQ(native, IMAGE_FILE_MACHINE_AMD64);
#endif
  EXPECT_FALSE(IsWow64Process2(GetCurrentProcess(), nullptr, &native));
}
