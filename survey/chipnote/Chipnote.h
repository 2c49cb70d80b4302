// chipnote: the installer plug-in that describes the processor and the
// memory in one line, pushed onto the installer's string stack by `tell`.
//
// The plug-in keeps nothing between calls. The processor's own answers
// (CPUID and the time-stamp counter) come through CpuFacts, so tests can
// describe any processor; the rest comes from the system (GetSystemInfo,
// IsProcessorFeaturePresent, GlobalMemoryStatus, the "~MHz" registry value).
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/types.h"

// The installer's plug-in types, in a namespace of their own (the C library
// has a stack_t too). A node of the string stack is the pointer to the next
// node followed by UTF-16 text of the installer's string size.
namespace nsis {
struct stack_t {
  stack_t* next;
  char16_t text[1];
};
struct extra_parameters;
}  // namespace nsis

// Pushes the description; only the string size and the stack are used.
extern "C" void tell(HWND hwndParent, int string_size, LPWSTR variables, nsis::stack_t** stacktop,
                     nsis::extra_parameters* extra);

namespace chipnote {

// What the processor answers.
class CpuFacts {
 public:
  virtual ~CpuFacts() = default;
  // Whether the processor has the CPUID instruction.
  virtual bool HasCpuid() = 0;
  // EAX, EBX, ECX and EDX of leaf `leaf`.
  virtual void Cpuid(uint32_t leaf, uint32_t regs[4]) = 0;
  // The time-stamp counter; false when this process may not read it.
  virtual bool ReadTsc(uint64_t* value) = 0;
};

// The processor this runs on.
CpuFacts& ThisProcessor();
// Makes `facts` the source of later descriptions (nullptr: this processor)
// and returns the previous one.
CpuFacts* UseCpuFacts(CpuFacts* facts);

// The description line.
std::string DescribeMachine();
// Overwrites `clock` with the clock measured over a sixteenth of a second
// on the time-stamp counter, in MHz; leaves it when the counter cannot be
// read or the result does not fit 32 bits.
void MeasureCpuMhz(uint32_t* clock);
// Busy-waits a sixteenth of a second on the performance counter or, with
// `onePass`, makes the same counter reads once without waiting.
void SpinOnPerformanceCounter(bool onePass);

}  // namespace chipnote
