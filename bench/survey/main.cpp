// survey_bench [runs]: wall time of a full `Gearcensus --collect` on this
// machine and on a virtual machine (two sockets, a GPU, HD Audio and a USB
// headset), and of `lscpu` plus `lspci` in the same run. Target: a collect
// under 2 s.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/devices/tests/VirtualDevices.h"

namespace {

double TimeCommand(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) std::printf("  (exit status %d for %s)\n", status, command.c_str());
  return ms;
}

void Report(const char* what, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::printf("%-34s median %8.1f ms  worst %8.1f ms  (%zu runs)\n", what, times[times.size() / 2], times.back(),
              times.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // A folder of our own: a fixed name in the shared temporary folder could be
  // a link another user left there.
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/survey-bench-XXXXXX";
  if (!mkdtemp(folder.data())) return 1;
  const std::string out = folder + "/survey_bench.json";
  const std::string collect = std::string(GEARCENSUS_PROGRAM) + " --collect --out " + out;
  std::vector<double> machine, tools, virtualMachine;
  for (int i = 0; i < runs; ++i) {
    machine.push_back(TimeCommand(collect));
    tools.push_back(TimeCommand("lscpu") + TimeCommand("lspci -vmmnn"));
  }
  {
    qmv::platform::devices::testing::MachineTree tree;
    qmv::platform::devices::testing::AddStandardDevices(tree);
    tree.Write("/proc/cpuinfo", qmv::platform::machine::testing::CpuInfo(2, 8, 2));
    for (int i = 0; i < runs; ++i) virtualMachine.push_back(TimeCommand(collect));
  }
  Report("collect, this machine", machine);
  Report("collect, virtual machine", virtualMachine);
  Report("lscpu + lspci -vmmnn", tools);
  std::remove(out.c_str());
  rmdir(folder.c_str());
  return 0;
}
