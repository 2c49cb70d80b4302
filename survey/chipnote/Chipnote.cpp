#include "survey/chipnote/Chipnote.h"

#include <cpuid.h>
#include <sys/prctl.h>
#include <x86intrin.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/process/globalmem.h"
#include "platform/registry/winreg.h"
#include "platform/sysinfo/sysinfoapi.h"
#include "platform/text/nls.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/profileapi.h"

namespace chipnote {
namespace {

class RealProcessor final : public CpuFacts {
 public:
  // Every x86-64 processor has CPUID.
  bool HasCpuid() override { return true; }
  void Cpuid(uint32_t leaf, uint32_t regs[4]) override { __cpuid_count(leaf, 0, regs[0], regs[1], regs[2], regs[3]); }
  bool ReadTsc(uint64_t* value) override {
    // A process whose counter reads fault (PR_TSC_SIGSEGV) must not try.
    int state = 0;
    if (prctl(PR_GET_TSC, &state, 0, 0, 0) == 0 && state != PR_TSC_ENABLE) return false;
    *value = __rdtsc();
    return true;
  }
};

std::atomic<CpuFacts*> g_facts{nullptr};

CpuFacts& Facts() {
  CpuFacts* facts = g_facts.load();
  return facts ? *facts : ThisProcessor();
}

// The description record; the 8-bit fields are signed, as the installer
// script has always read them, except the AMD model number, which runs to
// 255 on current processors and must not print negative.
struct Description {
  int8_t intelClass = 0;
  char amdLetter = '0';
  uint8_t amdNumber = 0;
  int8_t p6 = 0;
  int8_t mmx = 0;
  int8_t sse = 0;
  int8_t sse2 = 0;
  int8_t threeDNow = 0;
  int8_t architecture = 0;
  int8_t level = 0;
  int8_t processors = 0;
  uint32_t clock = 0;
  uint32_t memory = 0;
};

bool Bit(uint32_t value, int bit) { return (value >> bit) & 1; }

uint32_t MemoryMiB() {
  MEMORYSTATUS status{};
  status.dwLength = sizeof(status);
  GlobalMemoryStatus(&status);
  // The installer reads a 32-bit figure: memory beyond 4 GiB shows as 4096.
  const uint64_t total = std::min<uint64_t>(status.dwTotalPhys, 0xFFFFFFFFu);
  if (total + 524288 >= (uint64_t{1} << 32)) return 4096;
  return static_cast<uint32_t>((total + 524288) / 1048576);
}

uint32_t RegistryMhz() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return 0;
  DWORD mhz = 0, size = sizeof(mhz);
  const LSTATUS status = RegQueryValueExW(key, L"~MHz", nullptr, nullptr, reinterpret_cast<LPBYTE>(&mhz), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? mhz : 0;
}

// CPUID's part of the description; false when the vendor is neither Intel
// nor AMD (the system's flags then stand).
bool ExamineCpuid(CpuFacts& cpu, Description& d, bool* measure) {
  uint32_t r[4];
  cpu.Cpuid(0, r);
  char vendor[13] = {};
  std::memcpy(vendor, &r[1], 4);
  std::memcpy(vendor + 4, &r[3], 4);
  std::memcpy(vendor + 8, &r[2], 4);
  const bool intel = std::strcmp(vendor, "GenuineIntel") == 0;
  const bool amd = std::strcmp(vendor, "AuthenticAMD") == 0;
  if (intel) d.intelClass = 1;
  if (amd) {
    d.amdLetter = 'K';
    d.amdNumber = 5;
  }
  if (!intel && !amd) return false;
  d.mmx = d.sse = d.sse2 = d.threeDNow = 0;
  cpu.Cpuid(1, r);
  const uint32_t eax = r[0], edx = r[3];
  *measure = Bit(edx, 4);
  d.mmx += Bit(edx, 23);
  d.sse += Bit(edx, 25);
  d.sse2 += Bit(edx, 26);
  const int sseCount = Bit(edx, 25) + Bit(edx, 26);
  const uint32_t baseFamily = (eax >> 8) & 0xF;
  const uint32_t baseModel = (eax >> 4) & 0xF;
  if (intel) {
    if (baseFamily < 6) return true;
    d.intelClass = 2;
    d.p6 = 1;
    if (sseCount > 0) d.intelClass = baseFamily == 15 ? 4 : 3;
    return true;
  }
  if (!Bit(edx, 24)) d.sse = 0;  // no FXSR: the OS cannot save SSE state
  const uint32_t family = baseFamily == 15 ? baseFamily + ((eax >> 20) & 0xFF) : baseFamily;
  // The model number takes the extended model as its high nibble where the
  // family is extended, as the processor's documentation composes it.
  const uint32_t model = baseFamily == 15 ? baseModel | (((eax >> 16) & 0xF) << 4) : baseModel;
  if (family <= 5) {
    if (model < 6) return true;
    d.amdNumber = 6;
  } else {
    d.p6 = 1;
    d.amdLetter = family <= 14 ? 'A' : 'O';
    d.amdNumber = static_cast<uint8_t>(model);
  }
  cpu.Cpuid(0x80000001u, r);
  d.mmx += Bit(r[3], 22);
  if (Bit(r[3], 31)) {
    d.threeDNow += 1;
    d.threeDNow += Bit(r[3], 30);
  }
  return true;
}

}  // namespace

CpuFacts& ThisProcessor() {
  static RealProcessor processor;
  return processor;
}

CpuFacts* UseCpuFacts(CpuFacts* facts) { return g_facts.exchange(facts); }

void SpinOnPerformanceCounter(bool onePass) {
  LARGE_INTEGER frequency{};
  if (!QueryPerformanceFrequency(&frequency)) return;
  const LONGLONG target = frequency.QuadPart >> 4;
  LARGE_INTEGER start{}, now{};
  QueryPerformanceCounter(&start);
  for (;;) {
    QueryPerformanceCounter(&now);
    const LONGLONG elapsed = now.QuadPart - start.QuadPart;
    if (onePass ? elapsed != target : elapsed >= target) break;
  }
}

void MeasureCpuMhz(uint32_t* clock) {
  const DWORD oldClass = GetPriorityClass(GetCurrentProcess());
  const int oldPriority = GetThreadPriority(GetCurrentThread());
  SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  CpuFacts& cpu = Facts();
  uint64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0;
  bool read = cpu.ReadTsc(&t0);
  if (read) {
    SpinOnPerformanceCounter(false);
    read = cpu.ReadTsc(&t1) && cpu.ReadTsc(&t2);
  }
  if (read) {
    SpinOnPerformanceCounter(true);
    read = cpu.ReadTsc(&t3);
  }
  if (read) {
    // An unsigned 64-by-32-bit division whose quotient must fit 32 bits
    // (the processor would fault on a larger one).
    const uint64_t ticks = (t1 - t0) - (t3 - t2);
    const uint64_t mhz = ticks / 62500;
    if (mhz <= 0xFFFFFFFFu) *clock = static_cast<uint32_t>(mhz);
  }
  SetThreadPriority(GetCurrentThread(), oldPriority);
  if (oldClass) SetPriorityClass(GetCurrentProcess(), oldClass);
}

std::string DescribeMachine() {
  Description d;
  d.memory = MemoryMiB();
  d.clock = RegistryMhz();
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  d.architecture = static_cast<int8_t>(info.wProcessorArchitecture & 0xFF);
  d.level = static_cast<int8_t>(info.wProcessorLevel & 0xFF);
  d.processors = static_cast<int8_t>(info.dwNumberOfProcessors & 0xFF);
  if (d.processors == 0) d.processors = 1;
  d.mmx = IsProcessorFeaturePresent(PF_MMX_INSTRUCTIONS_AVAILABLE) ? 1 : 0;
  d.sse = IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE) ? 1 : 0;
  d.sse2 = IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) ? 1 : 0;
  d.threeDNow = IsProcessorFeaturePresent(PF_3DNOW_INSTRUCTIONS_AVAILABLE) ? 1 : 0;
  const int arch = d.architecture;
  CpuFacts& cpu = Facts();
  bool measure = false;
  if ((arch == 0 || arch == 6 || arch == 7 || arch == 9 || arch == 10) && cpu.HasCpuid() &&
      ExamineCpuid(cpu, d, &measure) && measure)
    MeasureCpuMhz(&d.clock);
  char text[256];
  std::snprintf(text, sizeof(text),
                "INTELP=%1d AMD=%c%2.2d PPRO=%1d MMX=%1d SSE=%1d SSE2=%1d 3DNOW=%1d ARCH=%2.2d LEVEL=%2.2d NCPU=%2.2d "
                "MHZ=%5.5d RAM=%4.4d",
                d.intelClass, d.amdLetter, d.amdNumber, d.p6, d.mmx, d.sse, d.sse2, d.threeDNow, d.architecture,
                d.level, d.processors, static_cast<int>(d.clock), static_cast<int>(d.memory));
  return text;
}

}  // namespace chipnote

extern "C" __attribute__((visibility("default"))) void tell(HWND, int string_size, LPWSTR, nsis::stack_t** stacktop,
                                                            nsis::extra_parameters*) {
  // Without a stack there is nowhere to put the line: nothing is measured or
  // allocated.
  if (!stacktop || string_size < 1) return;
  const std::string text = chipnote::DescribeMachine();
  const size_t size = static_cast<size_t>(string_size);
  auto* node = static_cast<nsis::stack_t*>(GlobalAlloc(GPTR, offsetof(nsis::stack_t, text) + size * sizeof(char16_t)));
  if (!node) return;
  // The installer's text is UTF-16; WCHAR is wider here, so the system's
  // conversion fills a buffer of our own, copied unit by unit.
  std::vector<WCHAR> wide(size);
  const int written = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), string_size);
  if (written > 0)
    for (int i = 0; i < written; ++i) node->text[i] = static_cast<char16_t>(wide[static_cast<size_t>(i)]);
  node->next = *stacktop;
  *stacktop = node;
}
