/*
 * Reads processor features and extended control registers through inline assembly, and gives zeros
 * on processors other than x86.
 */
#include "platform/base/intrin.h"

void __cpuidex(int info[4], int function, int subfunction) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  // ECX is loaded too, since leaves with sub-leaves take their index from it.
  __asm__ __volatile__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(function), "c"(subfunction));
  info[0] = static_cast<int>(a);
  info[1] = static_cast<int>(b);
  info[2] = static_cast<int>(c);
  info[3] = static_cast<int>(d);
#else
  info[0] = info[1] = info[2] = info[3] = 0;
#endif
}

void __cpuid(int info[4], int function) { __cpuidex(info, function, 0); }

unsigned long long qmv_xgetbv(unsigned int xcr) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned lo, hi;
  __asm__ __volatile__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(xcr));
  // The instruction splits its result: EDX holds the high 32 bits.
  return (static_cast<unsigned long long>(hi) << 32) | lo;
#else
  return 0;
#endif
}
