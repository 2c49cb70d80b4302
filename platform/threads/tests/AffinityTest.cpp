// The process affinity mask is the scheduler's CPU set of this process.
#include <gtest/gtest.h>
#include <sched.h>

#include <bit>

#include "platform/threads/processthreadsapi.h"

TEST(AffinityTest, TheMaskIsTheProcessesCpuSet) {
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
  EXPECT_EQ(std::popcount(static_cast<unsigned long long>(process)), CPU_COUNT(&set));
  EXPECT_EQ(process & ~system, 0u);
  // Only the current process can be asked.
  EXPECT_FALSE(GetProcessAffinityMask(reinterpret_cast<HANDLE>(0x1234), &process, &system));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(GetProcessAffinityMask(GetCurrentProcess(), nullptr, &system));
}
