// The compiler intrinsics that ask the processor what it offers: CPUID and
// XGETBV, with the Microsoft compiler's names and signatures.
#pragma once

#include <immintrin.h>

// Fills info with EAX, EBX, ECX and EDX of CPUID leaf `function`.
void __cpuid(int info[4], int function);
// The same for a leaf with a sub-leaf.
void __cpuidex(int info[4], int function, int subfunction);

// The extended control register `xcr` (0: the state the operating system
// saves). GCC's own _xgetbv needs the XSAVE target option in every caller;
// this one is an ordinary function.
unsigned long long qmv_xgetbv(unsigned int xcr);
#define _xgetbv qmv_xgetbv
