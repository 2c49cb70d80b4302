/*
 * Checks the processor, socket, memory and clock facts read from Linux's /proc and /sys. Most
 * tests build a MachineTree first, which points the machine root at a temporary folder, then write
 * the files they need and ask for the facts. The tree has to be alive while the facts are read,
 * since its destructor puts the former root back. The last test builds no tree and compares the
 * answers with what lscpu prints.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "platform/sysinfo/MachineFacts.h"
#include "platform/sysinfo/tests/MachineTree.h"

using namespace qmv::platform::machine;
using qmv::platform::machine::testing::CpuInfo;
using qmv::platform::machine::testing::MachineTree;

namespace {

// lscpu's "Key: value" lines.
std::map<std::string, std::string> Lscpu() {
  std::map<std::string, std::string> facts;
  // LC_ALL=C keeps the key names in English, since the tests look them up by name. The deleter is
  // pclose, because a popen stream must not be closed with fclose; unique_ptr skips it when popen
  // returned null.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen("LC_ALL=C lscpu 2>/dev/null", "r"), pclose);
  if (!pipe) return facts;
  char line[4096];
  while (fgets(line, sizeof(line), pipe.get())) {
    std::string text = line;
    const auto colon = text.find(':');
    if (colon == std::string::npos) continue;
    const auto start = text.find_first_not_of(" \t", colon + 1);
    const auto end = text.find_last_not_of(" \t\n");
    // A key without a value gives an empty string: in "Key:\n" the colon is at 3, start lands on
    // the newline at 4 and end on the colon at 3, so the length is 3 - 4 + 1 = 0. A repeated key
    // keeps its last value.
    facts[text.substr(0, colon)] = start == std::string::npos ? "" : text.substr(start, end - start + 1);
  }
  return facts;
}

}  // namespace

TEST(MachineFactsTest, ProcessorsAndSocketsOfVirtualMachines) {
  struct Case {
    const char* name;
    int sockets, cores, threads;
    bool topology;
    unsigned expectSockets, expectCoresEach, expectLogicalEach;
  } cases[] = {
      {"two sockets of 8 cores and 16 threads", 2, 8, 2, true, 2, 8, 16},
      {"one socket without threads", 1, 4, 1, true, 1, 4, 4},
      // A kernel that gives no topology (some virtual machines): one package,
      // each logical processor a core of its own.
      {"no topology", 1, 3, 1, false, 1, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MachineTree tree;
    tree.Write("/proc/cpuinfo", CpuInfo(c.sockets, c.cores, c.threads, "GenuineIntel", "Test CPU @ 3.60GHz", 6, 158, 10,
                                        "fpu tsc mmx sse sse2", c.topology));
    const auto logical = LogicalProcessors();
    // ASSERT rather than EXPECT, because the next lines index elements 0 and 1. The smallest case
    // has three processors.
    ASSERT_EQ(logical.size(), static_cast<size_t>(c.sockets * c.cores * c.threads));
    EXPECT_EQ(logical[1].index, 1u);
    EXPECT_EQ(logical[0].vendor, "GenuineIntel");
    EXPECT_EQ(logical[0].modelName, "Test CPU @ 3.60GHz");
    EXPECT_EQ(logical[0].family, 6u);
    EXPECT_EQ(logical[0].model, 158u);
    EXPECT_EQ(logical[0].stepping, 10u);
    // CpuInfo writes this clock for each processor, whatever the model name says.
    EXPECT_DOUBLE_EQ(logical[0].mhz, 3600.012);
    EXPECT_TRUE(logical[0].HasFlag("sse2"));
    EXPECT_FALSE(logical[0].HasFlag("avx"));
    EXPECT_FALSE(logical[0].HasFlag("ss"));  // a prefix of a flag is not the flag
    const auto sockets = Sockets();
    ASSERT_EQ(sockets.size(), c.expectSockets);
    for (size_t s = 0; s < sockets.size(); ++s) {
      EXPECT_EQ(sockets[s].id, s);
      EXPECT_EQ(sockets[s].vendor, "GenuineIntel");
      // CpuInfo numbers all cores of a socket once per thread, so in the first case processors 0
      // and 8 are both core 0 of socket 0. Cores must therefore be counted by distinct core id: 16
      // logical processors give 8.
      EXPECT_EQ(sockets[s].cores, c.expectCoresEach);
      EXPECT_EQ(sockets[s].logical, c.expectLogicalEach);
    }
  }
}

TEST(MachineFactsTest, AMachineWithoutItsFilesHasNoProcessorsMemoryOrClock) {
  // The root exists but is empty, so each reader meets a missing file and must answer with empty,
  // false or 0.
  MachineTree tree;
  EXPECT_TRUE(LogicalProcessors().empty());
  EXPECT_TRUE(Sockets().empty());
  Memory memory;
  EXPECT_FALSE(ReadMemory(&memory));
  EXPECT_EQ(CurrentMhz(0), 0u);
  std::string text;
  EXPECT_FALSE(ReadText("/proc/cpuinfo", &text));
  EXPECT_TRUE(ListFolder("/sys/bus/pci/devices").empty());
}

TEST(MachineFactsTest, MemoryAndClockOfAVirtualMachine) {
  MachineTree tree;
  tree.Write("/proc/meminfo",
             "MemTotal:        8048576 kB\nMemFree:          100000 kB\nMemAvailable:    2012144 kB\n"
             "SwapTotal:       1048572 kB\nSwapFree:         524286 kB\n");
  tree.Write("/proc/cpuinfo", CpuInfo(1, 2, 1));
  Memory memory;
  ASSERT_TRUE(ReadMemory(&memory));
  // The kernel's kB are units of 1024 bytes. The ull suffix matters: 8048576 * 1024 is above what
  // 32 bits hold.
  EXPECT_EQ(memory.total, 8048576ull * 1024);
  EXPECT_EQ(memory.available, 2012144ull * 1024);
  EXPECT_EQ(memory.swapTotal, 1048572ull * 1024);
  EXPECT_EQ(memory.swapFree, 524286ull * 1024);
  // Without cpufreq the clock is cpuinfo's, rounded; with it, cpufreq's.
  EXPECT_EQ(CurrentMhz(1), 3600u);
  // cpufreq counts in kHz: 2899600 is 2899.6 MHz, which rounds to 2900 where truncation would give
  // 2899. Only cpu1 gets the file, so cpu0 still answers from cpuinfo.
  tree.Write("/sys/devices/system/cpu/cpu1/cpufreq/scaling_cur_freq", "2899600\n");
  EXPECT_EQ(CurrentMhz(1), 2900u);
  EXPECT_EQ(CurrentMhz(0), 3600u);
  // An old kernel without MemAvailable: free memory stands in.
  tree.Write("/proc/meminfo", "MemTotal: 1024 kB\nMemFree: 512 kB\n");
  ASSERT_TRUE(ReadMemory(&memory));
  EXPECT_EQ(memory.available, 512u * 1024);
  // The struct still holds the swap size of the first read, so this also checks that missing swap
  // lines reset it to 0.
  EXPECT_EQ(memory.swapTotal, 0u);
}

TEST(MachineFactsTest, ThisMachineAsLscpuSeesIt) {
  const auto lscpu = Lscpu();
  if (!lscpu.count("CPU(s)") || !lscpu.count("Vendor ID")) GTEST_SKIP() << "lscpu gives no processor facts here";
  const auto logical = LogicalProcessors();
  ASSERT_FALSE(logical.empty());
  // Numbers are compared as text, so lscpu's values need no parsing.
  EXPECT_EQ(std::to_string(logical.size()), lscpu.at("CPU(s)"));
  EXPECT_EQ(logical[0].vendor, lscpu.at("Vendor ID"));
  // Rows that lscpu does not list under exactly this key are passed over, not failed.
  if (lscpu.count("Model name")) {
    EXPECT_EQ(logical[0].modelName, lscpu.at("Model name"));
  }
  if (lscpu.count("CPU family")) {
    EXPECT_EQ(std::to_string(logical[0].family), lscpu.at("CPU family"));
  }
  if (lscpu.count("Model")) {
    EXPECT_EQ(std::to_string(logical[0].model), lscpu.at("Model"));
  }
  const auto sockets = Sockets();
  if (lscpu.count("Socket(s)")) {
    EXPECT_EQ(std::to_string(sockets.size()), lscpu.at("Socket(s)"));
  }
  if (lscpu.count("Core(s) per socket")) {
    EXPECT_EQ(std::to_string(sockets[0].cores), lscpu.at("Core(s) per socket"));
  }
}
