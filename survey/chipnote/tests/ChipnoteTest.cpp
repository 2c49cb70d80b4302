/*
 * Checks the description line and `tell` against a processor and machine the tests make up, then
 * against the built library on the machine that runs them. FakeCpu answers CPUID and the
 * time-stamp counter once UseFake installs it, while MachineTree and the "~MHz" registry value
 * supply what the system reports. The installed source is shared by the whole process, so a fake
 * has to outlive its UseFake. The last test installs no fake and works out the expected line from
 * the kernel's own account of the processor.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process/globalmem.h"
#include "platform/registry/winreg.h"
#include "platform/sysinfo/MachineFacts.h"
#include "platform/sysinfo/sysinfoapi.h"
#include "platform/sysinfo/tests/MachineTree.h"
#include "platform/testing/AllocationMeter.h"
#include "survey/chipnote/Chipnote.h"

using Node = nsis::stack_t;
using qmv::platform::machine::testing::CpuInfo;
using qmv::platform::machine::testing::MachineTree;

namespace {

// A processor of the test's making.
struct FakeCpu final : chipnote::CpuFacts {
  bool cpuid = true;
  // Needs at least 12 characters, since Cpuid copies three groups of four from it whatever its
  // length.
  std::string vendor = "GenuineIntel";
  uint32_t leaf1Eax = 0, leaf1Edx = 0, extendedEdx = 0;
  std::vector<uint64_t> tsc;  // the counter's readings in turn; empty: unreadable
  size_t tscRead = 0;
  bool extendedAsked = false;

  bool HasCpuid() override { return cpuid; }
  void Cpuid(uint32_t leaf, uint32_t regs[4]) override {
    // All four registers start at zero, so a leaf not handled below reads as having no features
    // instead of showing what the caller's array held before.
    std::memset(regs, 0, 16);
    if (leaf == 0) {
      regs[0] = 13;
      // The vendor text is spread over EBX, EDX and ECX in that order: "Genu", "ineI", "ntel".
      std::memcpy(&regs[1], vendor.data(), 4);
      std::memcpy(&regs[3], vendor.data() + 4, 4);
      std::memcpy(&regs[2], vendor.data() + 8, 4);
    } else if (leaf == 1) {
      regs[0] = leaf1Eax;
      regs[3] = leaf1Edx;
    } else if (leaf == 0x80000001u) {
      extendedAsked = true;
      regs[3] = extendedEdx;
    }
  }
  bool ReadTsc(uint64_t* value) override {
    // Once the list is used up every further reading fails, and tscRead keeps counting the
    // successful ones alone.
    if (tscRead >= tsc.size()) return false;
    *value = tsc[tscRead++];
    return true;
  }
};

// Leaf 1's EAX of a family (extended when above 15) and model (with its
// extended nibble).
uint32_t Signature(uint32_t family, uint32_t model) {
  // A base family of 15 has the extended family added to it. Signature(23, 0x31) takes base 15,
  // extended family 8, extended model 3 and low model 1, which gives 0x830F10.
  const uint32_t base = family > 15 ? 15 : family;
  const uint32_t extendedFamily = family > 15 ? family - 15 : 0;
  return (extendedFamily << 20) | ((model >> 4) << 16) | (base << 8) | ((model & 0xF) << 4);
}

constexpr uint32_t kTsc = 1u << 4, kMmx = 1u << 23, kFxsr = 1u << 24, kSse = 1u << 25, kSse2 = 1u << 26;
// Bits of EDX in the extended leaf 0x80000001, not in leaf 1, so they belong in extendedEdx.
constexpr uint32_t kAmdMmx = 1u << 22, k3DNowExt = 1u << 30, k3DNow = 1u << 31;

// Installs a fake for one scope and puts back whatever source was there before. Declare it after
// the fake: locals are destroyed in reverse order, and the shared pointer must be reset while the
// fake still exists.
class UseFake {
 public:
  explicit UseFake(chipnote::CpuFacts* fake) : m_old(chipnote::UseCpuFacts(fake)) {}
  ~UseFake() { chipnote::UseCpuFacts(m_old); }

 private:
  chipnote::CpuFacts* m_old;
};

// ASSERT_EQ returns from this helper alone: after a failure here the calling test is marked as
// failed but runs on.
void SetRegistryMhz(DWORD mhz) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, L"~MHz", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mhz), sizeof(mhz)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// The result is ignored, so it does not matter if the key was never created. The whole subtree
// goes, including the "0" key that SetRegistryMhz writes.
void RemoveRegistryMhz() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor"); }

// A machine of 8 logical processors of family 6 whose system flags are
// `flags`, with `memoryKiB` of memory.
void DescribeMachineTree(const MachineTree& tree, const std::string& flags, uint64_t memoryKiB) {
  tree.Write("/proc/cpuinfo", CpuInfo(1, 8, 1, "Other", "Test", 6, 158, 10, flags));
  tree.Write("/proc/meminfo", "MemTotal: " + std::to_string(memoryKiB) + " kB\nMemAvailable: 1024 kB\n");
}

// Reads up to the first zero unit, so the node's text must be terminated.
std::u16string NodeText(const Node* node) { return node->text; }

// Widens char by char, which gives the right UTF-16 for ASCII only.
std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace

// Each case fixes the CPUID answers and compares the fields they decide. None sets kTsc, so
// nothing is measured and the clock stays at the registry's 3600. extendedRead says whether leaf
// 0x80000001 must have been asked for: the K5 case offers k3DNow there and still expects 3DNOW=0,
// because an AMD family 5 model below 6 returns before that leaf.
TEST(ChipnoteTest, TheLineFromTheProcessorsAnswers) {
  struct Case {
    const char* name;
    const char* vendor;
    bool cpuid;
    uint32_t eax, edx, extendedEdx;
    const char* expected;
    bool extendedRead;
  } cases[] = {
      {"Intel family 6 with SSE2", "GenuineIntel", true, Signature(6, 158), kMmx | kFxsr | kSse | kSse2, 0,
       "INTELP=3 AMD=000 PPRO=1 MMX=1 SSE=1 SSE2=1 3DNOW=0", false},
      {"Intel family 6 with SSE only", "GenuineIntel", true, Signature(6, 8), kMmx | kSse, 0,
       "INTELP=3 AMD=000 PPRO=1 MMX=1 SSE=1 SSE2=0 3DNOW=0", false},
      {"Intel family 6 without SSE", "GenuineIntel", true, Signature(6, 5), kMmx, 0,
       "INTELP=2 AMD=000 PPRO=1 MMX=1 SSE=0 SSE2=0 3DNOW=0", false},
      {"Intel family 15 with SSE2", "GenuineIntel", true, Signature(15, 2), kMmx | kSse | kSse2, 0,
       "INTELP=4 AMD=000 PPRO=1 MMX=1 SSE=1 SSE2=1 3DNOW=0", false},
      {"Intel family 5", "GenuineIntel", true, Signature(5, 4), kMmx, 0,
       "INTELP=1 AMD=000 PPRO=0 MMX=1 SSE=0 SSE2=0 3DNOW=0", false},
      // Another vendor, or no CPUID: the system's flags stand (sse and mmx).
      {"another vendor", "CyrixInstead", true, Signature(6, 0), kMmx | kSse | kSse2, 0,
       "INTELP=0 AMD=000 PPRO=0 MMX=1 SSE=1 SSE2=0 3DNOW=0", false},
      {"no CPUID", "GenuineIntel", false, Signature(6, 0), kMmx | kSse | kSse2, 0,
       "INTELP=0 AMD=000 PPRO=0 MMX=1 SSE=1 SSE2=0 3DNOW=0", false},
      {"AMD K6-2", "AuthenticAMD", true, Signature(5, 8), kMmx, kAmdMmx | k3DNow | k3DNowExt,
       "INTELP=0 AMD=K06 PPRO=0 MMX=2 SSE=0 SSE2=0 3DNOW=2", true},
      {"AMD K5", "AuthenticAMD", true, Signature(5, 2), kMmx, k3DNow,
       "INTELP=0 AMD=K05 PPRO=0 MMX=1 SSE=0 SSE2=0 3DNOW=0", false},
      {"AMD Athlon", "AuthenticAMD", true, Signature(6, 4), kMmx | kFxsr, kAmdMmx | k3DNow,
       "INTELP=0 AMD=A04 PPRO=1 MMX=2 SSE=0 SSE2=0 3DNOW=1", true},
      {"AMD family 23", "AuthenticAMD", true, Signature(23, 0x31), kMmx | kFxsr | kSse | kSse2, kAmdMmx,
       "INTELP=0 AMD=O49 PPRO=1 MMX=2 SSE=1 SSE2=1 3DNOW=0", true},
      {"AMD without FXSR", "AuthenticAMD", true, Signature(6, 8), kMmx | kSse, 0,
       "INTELP=0 AMD=A08 PPRO=1 MMX=1 SSE=0 SSE2=0 3DNOW=0", true},
      // A model of 128 and above prints as the number it is.
      {"AMD model 161", "AuthenticAMD", true, Signature(25, 0xA1), kMmx | kFxsr | kSse | kSse2, kAmdMmx,
       "INTELP=0 AMD=O161 PPRO=1 MMX=2 SSE=1 SSE2=1 3DNOW=0", true},
  };
  MachineTree tree;
  // The system flags leave out sse2 while the "another vendor" and "no CPUID" cases claim it in
  // leaf 1, so SSE2=0 shows which source was used.
  DescribeMachineTree(tree, "fpu mmx sse", 4194303);
  SetRegistryMhz(3600);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCpu cpu;
    cpu.vendor = c.vendor;
    cpu.cpuid = c.cpuid;
    cpu.leaf1Eax = c.eax;
    cpu.leaf1Edx = c.edx;
    cpu.extendedEdx = c.extendedEdx;
    UseFake use(&cpu);
    EXPECT_EQ(chipnote::DescribeMachine(), std::string(c.expected) + " ARCH=09 LEVEL=06 NCPU=08 MHZ=03600 RAM=4096");
    EXPECT_EQ(cpu.extendedAsked, c.extendedRead);
  }
}

// Rounding adds half a mebibyte before dividing. For 4193791 KiB that is 4294441984 + 524288 =
// 4294966272, just under 2^32, which divides down to 4095; one KiB more reaches 2^32 exactly and
// prints 4096.
TEST(ChipnoteTest, MemoryCountsMebibytesUpToFourGibibytes) {
  const struct {
    uint64_t kib;
    const char* ram;
  } cases[] = {
      {2097152, "RAM=2048"},   // 2147483648 bytes
      {4193791, "RAM=4095"},   // 4294441984 bytes: the last value below the cap
      {4193792, "RAM=4096"},   // 4294443008 bytes: at the cap
      {4194303, "RAM=4096"},   // 4294966272 bytes reach the cap
      {33554432, "RAM=4096"},  // 32 GiB: a 32-bit figure
      {1000, "RAM=0001"},      // rounded to the nearest mebibyte
  };
  FakeCpu cpu;
  cpu.vendor = "CyrixInstead";
  UseFake use(&cpu);
  for (const auto& c : cases) {
    MachineTree tree;
    DescribeMachineTree(tree, "fpu", c.kib);
    const std::string line = chipnote::DescribeMachine();
    // RAM is the last field, so the text after the last space is all that is compared.
    EXPECT_EQ(line.substr(line.rfind(' ') + 1), c.ram) << c.kib;
  }
}

// The clock starts as the registry's figure, or 0 without one, and only a successful measurement
// replaces it. The order of the blocks matters: the first needs the value absent, the last two
// need 2400 in place.
TEST(ChipnoteTest, TheClockComesFromTheRegistryOrTheTimeStampCounter) {
  MachineTree tree;
  DescribeMachineTree(tree, "fpu", 1048576);
  auto clockOf = [](FakeCpu& cpu) {
    UseFake use(&cpu);
    const std::string line = chipnote::DescribeMachine();
    const auto at = line.find("MHZ=");
    // Nine characters cover "MHZ=" and the five digits the format pads to.
    return line.substr(at, 9);
  };
  RemoveRegistryMhz();
  {
    FakeCpu cpu;  // no time-stamp counter, no registry value
    // Leaf 1's EDX stays 0, so without the kTsc bit the counter is not even tried.
    cpu.leaf1Eax = Signature(6, 1);
    EXPECT_EQ(clockOf(cpu), "MHZ=00000");
  }
  {
    // Two readings a sixteenth of a second apart, less the cost of reading:
    // 3600 MHz.
    FakeCpu cpu;
    cpu.leaf1Eax = Signature(6, 1);
    cpu.leaf1Edx = kTsc;
    // The first pair spans the wait and the second a single pass without it: 225000700 - 700 =
    // 225000000 ticks. A sixteenth of a second is 62500 microseconds, so 225000000 / 62500 = 3600.
    cpu.tsc = {1000, 1000 + 3600ull * 62500 + 700, 50000, 50700};
    EXPECT_EQ(clockOf(cpu), "MHZ=03600");
    EXPECT_EQ(cpu.tscRead, 4u);
  }
  SetRegistryMhz(2400);
  {
    FakeCpu cpu;  // a counter this process may not read keeps the registry's clock
    cpu.leaf1Eax = Signature(6, 1);
    cpu.leaf1Edx = kTsc;
    EXPECT_EQ(clockOf(cpu), "MHZ=02400");
  }
  {
    FakeCpu cpu;  // a quotient beyond 32 bits keeps it too
    cpu.leaf1Eax = Signature(6, 1);
    cpu.leaf1Edx = kTsc;
    // 2^62 / 62500 is about 7.4 * 10^13, far above the 32-bit limit of about 4.3 * 10^9.
    cpu.tsc = {0, 1ull << 62, 0, 0};
    EXPECT_EQ(clockOf(cpu), "MHZ=02400");
  }
}

TEST(ChipnoteTest, TellPushesUtf16NodesOntoTheStack) {
  MachineTree tree;
  DescribeMachineTree(tree, "fpu mmx", 2097152);
  SetRegistryMhz(1234);
  FakeCpu cpu;
  cpu.vendor = "CyrixInstead";
  UseFake use(&cpu);
  const std::string line = chipnote::DescribeMachine();
  ASSERT_EQ(line, "INTELP=0 AMD=000 PPRO=0 MMX=1 SSE=0 SSE2=0 3DNOW=0 ARCH=09 LEVEL=06 NCPU=08 MHZ=01234 RAM=2048");

  Node bottom{};
  Node* top = &bottom;
  tell(nullptr, 1024, nullptr, &top, nullptr);
  ASSERT_NE(top, &bottom);
  EXPECT_EQ(top->next, &bottom);
  EXPECT_EQ(NodeText(top), Utf16(line));
  // A fixed block of the pointer and 1024 UTF-16 units, zeroed beyond the text.
  EXPECT_EQ(GlobalSize(top), sizeof(Node*) + 1024 * 2);
  EXPECT_EQ(top->text[1023], u'\0');
  Node* first = top;

  // Too short for the line and its terminator: an empty string.
  tell(nullptr, static_cast<int>(line.size()), nullptr, &top, nullptr);
  // The line has 94 characters, so a size of 94 leaves no room for the terminator and the
  // conversion fails. The zeroed node is pushed all the same; 95, used next, is the smallest size
  // that holds the line.
  ASSERT_NE(top, first);
  EXPECT_EQ(top->next, first);
  EXPECT_EQ(NodeText(top), u"");
  Node* second = top;
  tell(nullptr, static_cast<int>(line.size() + 1), nullptr, &top, nullptr);
  EXPECT_EQ(NodeText(top), Utf16(line));
  // Pushed nodes are the caller's to free. `bottom` is a local variable and must not be passed to
  // GlobalFree.
  GlobalFree(top);
  GlobalFree(second);
  GlobalFree(first);

  // No stack, or a string size of 0: nothing is pushed or allocated.
  Node* unchanged = &bottom;
  // Created after the pushes above so that their allocations stay out of the figure.
  qmv::testing::AllocationMeter meter;
  tell(nullptr, 0, nullptr, &unchanged, nullptr);
  tell(nullptr, 1024, nullptr, nullptr, nullptr);
  EXPECT_EQ(meter.PeakBytes(), 0u);
  EXPECT_EQ(unchanged, &bottom);
}

// The library itself on this processor, against what the kernel says of it.
TEST(ChipnoteTest, ThisMachinesLineFromTheLibrary) {
  void* library = dlopen(CHIPNOTE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using Tell = void (*)(HWND, int, LPWSTR, Node**, nsis::extra_parameters*);
  // Taken through the handle, so the function called is the one the loaded library exports.
  auto export_ = reinterpret_cast<Tell>(dlsym(library, "tell"));
  ASSERT_NE(export_, nullptr);
  EXPECT_EQ(dlsym(library, "_ZN8chipnote15DescribeMachineEv"), nullptr);  // only `tell` is visible
  auto describe = [&]() {
    // Starting from an empty stack, the pushed node must have a null next pointer.
    Node* top = nullptr;
    export_(nullptr, 1024, nullptr, &top, nullptr);
    if (!top) return std::string();
    EXPECT_EQ(top->next, nullptr);
    // The text is copied out before the node is freed.
    const std::u16string text = top->text;
    GlobalFree(top);
    return std::string(text.begin(), text.end());
  };
  const std::string line = describe();
  ASSERT_FALSE(line.empty());

  const auto processors = qmv::platform::machine::LogicalProcessors();
  ASSERT_FALSE(processors.empty());
  const auto& p = processors[0];
  std::string expected;
  const bool intel = p.vendor == "GenuineIntel", amd = p.vendor == "AuthenticAMD";
  if (!intel && !amd) GTEST_SKIP() << "a processor of another vendor: " << p.vendor;
  char head[128];
  // SSE without FXSR is cleared for AMD only, so an Intel processor keeps its flag here.
  const int sse = p.HasFlag("sse") && (intel || p.HasFlag("fxsr"));
  if (intel) {
    const int sseCount = p.HasFlag("sse") + p.HasFlag("sse2");
    // The class depends on the base family, which stays 15 for every extended one: a family of 19
    // with SSE is compared as 15 and gives class 4.
    const unsigned family = p.family >= 15 ? 15 : p.family;
    const int cls = family < 6 ? 1 : sseCount == 0 ? 2 : family == 15 ? 4 : 3;
    std::snprintf(head, sizeof(head), "INTELP=%d AMD=000 PPRO=%d MMX=%d SSE=%d SSE2=%d 3DNOW=0", cls,
                  family >= 6 ? 1 : 0, p.HasFlag("mmx") ? 1 : 0, p.HasFlag("sse") ? 1 : 0, p.HasFlag("sse2") ? 1 : 0);
  } else {
    ASSERT_GE(p.family, 6u) << "older AMD processors print differently";
    // The extension counts only on top of 3DNow! itself, so "3dnowext" alone still gives 0.
    const int threeDNow = p.HasFlag("3dnow") ? 1 + p.HasFlag("3dnowext") : 0;
    std::snprintf(head, sizeof(head), "INTELP=0 AMD=%c%02u PPRO=1 MMX=%d SSE=%d SSE2=%d 3DNOW=%d",
                  p.family <= 14 ? 'A' : 'O', p.model, p.HasFlag("mmx") + p.HasFlag("mmxext"), sse,
                  p.HasFlag("sse2") ? 1 : 0, threeDNow);
  }
  MEMORYSTATUS memory{};
  GlobalMemoryStatus(&memory);
  const uint64_t total = std::min<uint64_t>(memory.dwTotalPhys, 0xFFFFFFFFu);
  char tail[128];
  std::snprintf(tail, sizeof(tail), " ARCH=09 LEVEL=%02u NCPU=%02zu MHZ=", p.family & 0xFF,
                std::min<size_t>(processors.size(), 64));
  // The last five characters of the tail, " MHZ=", are dropped because the line is cut just before
  // them; the clock varies and is checked separately below.
  ASSERT_EQ(line.substr(0, line.find(" MHZ=")), std::string(head) + std::string(tail).substr(0, std::strlen(tail) - 5));
  char ram[16];
  std::snprintf(ram, sizeof(ram), "RAM=%04u",
                total + 524288 >= (1ull << 32) ? 4096u : static_cast<unsigned>((total + 524288) / 1048576));
  EXPECT_EQ(line.substr(line.rfind(' ') + 1), ram);
  // The measured clock: near what the kernel says. A measurement is a short
  // spin that a busy machine can preempt, which skews it, so a few tries are
  // allowed; a wrong formula misses on every one.
  if (p.mhz > 0) {
    // The first attempt judges the line already in hand; each later one calls the library again.
    std::string measured = line;
    bool near = false;
    for (int attempt = 0; attempt < 8 && !near; ++attempt) {
      if (attempt > 0) measured = describe();
      ASSERT_NE(measured.find("MHZ="), std::string::npos) << measured;
      const double mhz = std::stod(measured.substr(measured.find("MHZ=") + 4, 5));
      // The bounds are wide because the time-stamp counter's rate and the core's current frequency
      // can differ. A kernel figure of 2000 accepts 1001 to 5999.
      near = mhz > p.mhz * 0.5 && mhz < p.mhz * 3;
    }
    EXPECT_TRUE(near) << "last line: " << measured << ", kernel's clock " << p.mhz << " MHz";
  }
  // Comes last, since `describe` calls into the library.
  dlclose(library);
}
