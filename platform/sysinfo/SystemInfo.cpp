// The processors and memory of the machine, as kernel32 reports them to a
// 64-bit program.
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/sysinfo/MachineFacts.h"
#include "platform/sysinfo/sysinfoapi.h"

using namespace qmv::platform;

namespace {

// The lowest and highest addresses a 64-bit Windows program can use.
constexpr ULONG_PTR kMinimumAddress = 0x10000;
constexpr ULONG_PTR kMaximumAddress = 0x7FFFFFFEFFFF;
// The span from the lowest to the highest address, both included: 0x7FFFFFFEFFFF - 0x10000 + 1.
constexpr DWORDLONG kTotalVirtual = 0x7FFFFFFE0000;

void FillSystemInfo(LPSYSTEM_INFO info) {
  if (!info) return;
  // Zeroing first means that the processor level and revision stay 0 when no processor can be
  // read.
  std::memset(info, 0, sizeof(*info));
  const std::vector<machine::LogicalProcessor> processors = machine::LogicalProcessors();
  // One processor group holds at most 64; a machine we cannot read has one.
  const DWORD count = processors.empty() ? 1 : static_cast<DWORD>(std::min<size_t>(processors.size(), 64));
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  // sysconf gives -1 on failure, hence the fallback. The page size is the running kernel's, even
  // when QMV_MACHINE_ROOT describes another machine.
  const long page = sysconf(_SC_PAGESIZE);
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(kMinimumAddress);
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(kMaximumAddress);
  // One bit for each processor: 4 give 0xF. A full group is handled apart because shifting a
  // 64-bit value by 64 is undefined.
  info->dwActiveProcessorMask = count >= 64 ? ~DWORD_PTR{0} : (DWORD_PTR{1} << count) - 1;
  info->dwNumberOfProcessors = count;
  info->dwProcessorType = PROCESSOR_AMD_X8664;
  info->dwAllocationGranularity = 65536;
  if (!processors.empty()) {
    // Level: the family; revision: model and stepping, a byte each.
    info->wProcessorLevel = static_cast<WORD>(processors[0].family);
    // Model 158 (0x9E) with stepping 10 gives 0x9E0A. The masks keep a larger stepping from
    // spilling into the model's byte.
    info->wProcessorRevision = static_cast<WORD>(((processors[0].model & 0xFF) << 8) | (processors[0].stepping & 0xFF));
  }
}

// The size of this process's address space in bytes (0 when unknown).
DWORDLONG ProcessVirtualSize() {
  // Opened directly rather than through ReadText, because the figure belongs to this running
  // process and not to the machine described below the root. The first field is the total size in
  // pages: 2560 pages of 4096 bytes are 10485760 bytes.
  std::ifstream statm("/proc/self/statm");
  unsigned long long pages = 0;
  if (!(statm >> pages)) return 0;
  const long page = sysconf(_SC_PAGESIZE);
  return pages * static_cast<DWORDLONG>(page > 0 ? page : 4096);
}

}  // namespace

VOID GetSystemInfo(LPSYSTEM_INFO lpSystemInfo) { FillSystemInfo(lpSystemInfo); }

VOID GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo) { FillSystemInfo(lpSystemInfo); }

// Looks up the kernel's flag names on the first listed processor, which stands for all of them.
// /proc/cpuinfo is parsed again on every call. A feature number without a case gives FALSE, and so
// does every number when no processor can be read.
BOOL IsProcessorFeaturePresent(DWORD ProcessorFeature) {
  const std::vector<machine::LogicalProcessor> processors = machine::LogicalProcessors();
  if (processors.empty()) return FALSE;
  const machine::LogicalProcessor& p = processors[0];
  switch (ProcessorFeature) {
    case PF_COMPARE_EXCHANGE_DOUBLE:
      return p.HasFlag("cx8");
    case PF_MMX_INSTRUCTIONS_AVAILABLE:
      return p.HasFlag("mmx");
    // XMMI is the Windows name for SSE, and XMMI64 further down the one for SSE2.
    case PF_XMMI_INSTRUCTIONS_AVAILABLE:
      return p.HasFlag("sse");
    case PF_3DNOW_INSTRUCTIONS_AVAILABLE:
      return p.HasFlag("3dnow");
    case PF_RDTSC_INSTRUCTION_AVAILABLE:
      return p.HasFlag("tsc");
    case PF_PAE_ENABLED:
      return p.HasFlag("pae");
    case PF_XMMI64_INSTRUCTIONS_AVAILABLE:
      return p.HasFlag("sse2");
    case PF_NX_ENABLED:
      return p.HasFlag("nx");
    case PF_SSE3_INSTRUCTIONS_AVAILABLE:
      // Linux lists SSE3 under the name "pni".
      return p.HasFlag("pni");
    case PF_COMPARE_EXCHANGE128:
      return p.HasFlag("cx16");
    case PF_XSAVE_ENABLED:
      return p.HasFlag("xsave");
    case PF_SECOND_LEVEL_ADDRESS_TRANSLATION:
      // The same feature has two flags: "ept" on Intel processors and "npt" on AMD ones.
      return p.HasFlag("ept") || p.HasFlag("npt");
    case PF_RDWRFSGSBASE_AVAILABLE:
      return p.HasFlag("fsgsbase");
    case PF_FASTFAIL_AVAILABLE:
      // Depends on no processor flag, though the check for an empty list above still comes first.
      return TRUE;
    case PF_RDRAND_INSTRUCTION_AVAILABLE:
      return p.HasFlag("rdrand");
    case PF_RDTSCP_INSTRUCTION_AVAILABLE:
      return p.HasFlag("rdtscp");
    case PF_SSSE3_INSTRUCTIONS_AVAILABLE:
      return p.HasFlag("ssse3");
    case PF_SSE4_1_INSTRUCTIONS_AVAILABLE:
      return p.HasFlag("sse4_1");
    case PF_SSE4_2_INSTRUCTIONS_AVAILABLE:
      return p.HasFlag("sse4_2");
    case PF_AVX_INSTRUCTIONS_AVAILABLE:
      return p.HasFlag("avx");
    case PF_AVX2_INSTRUCTIONS_AVAILABLE:
      return p.HasFlag("avx2");
    case PF_AVX512F_INSTRUCTIONS_AVAILABLE:
      return p.HasFlag("avx512f");
    default:
      return FALSE;
  }
}

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer) {
  // The caller must set dwLength beforehand. On either failure the buffer is left as it was.
  if (!lpBuffer || lpBuffer->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  machine::Memory memory;
  if (!machine::ReadMemory(&memory)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  lpBuffer->ullTotalPhys = memory.total;
  // Capped at the total so that the unsigned subtraction for the load below cannot wrap.
  lpBuffer->ullAvailPhys = std::min(memory.available, memory.total);
  // A whole percentage, rounded down: with 8000 bytes in total and 2500 available, 5500 * 100 /
  // 8000 gives 68. The test for zero avoids a division by zero.
  lpBuffer->dwMemoryLoad =
      memory.total ? static_cast<DWORD>((memory.total - lpBuffer->ullAvailPhys) * 100 / memory.total) : 0;
  // The commit limit: memory and swap together.
  lpBuffer->ullTotalPageFile = memory.total + memory.swapTotal;
  lpBuffer->ullAvailPageFile = lpBuffer->ullAvailPhys + memory.swapFree;
  lpBuffer->ullTotalVirtual = kTotalVirtual;
  // The smaller of the two is subtracted, so a process size above the limit gives 0 instead of
  // wrapping.
  lpBuffer->ullAvailVirtual = kTotalVirtual - std::min(kTotalVirtual, ProcessVirtualSize());
  lpBuffer->ullAvailExtendedVirtual = 0;
  return TRUE;
}

VOID GlobalMemoryStatus(LPMEMORYSTATUS lpBuffer) {
  if (!lpBuffer) return;
  MEMORYSTATUSEX ex{};
  ex.dwLength = sizeof(ex);
  // Unlike GlobalMemoryStatusEx, this call sets dwLength itself and has no result to return. When
  // the figures cannot be read, the caller sees zeros in all the other fields.
  std::memset(lpBuffer, 0, sizeof(*lpBuffer));
  lpBuffer->dwLength = sizeof(MEMORYSTATUS);
  if (!GlobalMemoryStatusEx(&ex)) return;
  // SIZE_T is 64 bits here: every figure fits as it is.
  lpBuffer->dwMemoryLoad = ex.dwMemoryLoad;
  lpBuffer->dwTotalPhys = ex.ullTotalPhys;
  lpBuffer->dwAvailPhys = ex.ullAvailPhys;
  lpBuffer->dwTotalPageFile = ex.ullTotalPageFile;
  lpBuffer->dwAvailPageFile = ex.ullAvailPageFile;
  lpBuffer->dwTotalVirtual = ex.ullTotalVirtual;
  lpBuffer->dwAvailVirtual = ex.ullAvailVirtual;
}

BOOL IsWow64Process(HANDLE hProcess, PBOOL Wow64Process) {
  // The handle is only compared with null; which process it names makes no difference to the
  // answer.
  if (!hProcess || !Wow64Process) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *Wow64Process = FALSE;
  return TRUE;
}

BOOL IsWow64Process2(HANDLE hProcess, USHORT* pProcessMachine, USHORT* pNativeMachine) {
  if (!hProcess || !pProcessMachine) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Not under WOW64: the process's own machine is "unknown", as Windows says.
  *pProcessMachine = IMAGE_FILE_MACHINE_UNKNOWN;
  // The native machine is optional, unlike the process machine checked above.
  if (pNativeMachine) {
    utsname name{};
    USHORT native = IMAGE_FILE_MACHINE_AMD64;
    // Asks the running kernel, not the tree below the machine root. If the call fails, the AMD64
    // default stands.
    if (uname(&name) == 0) {
      // The last test below accepts "i386" to "i686" by matching the "i" and the final "86". Names
      // that match neither test, "x86_64" among them, keep AMD64.
      const std::string machine = name.machine;
      if (machine == "aarch64" || machine == "arm64")
        native = IMAGE_FILE_MACHINE_ARM64;
      else if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")
        native = IMAGE_FILE_MACHINE_I386;
    }
    *pNativeMachine = native;
  }
  return TRUE;
}
