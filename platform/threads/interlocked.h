// The Interlocked family: atomic read-modify-write on aligned 32-bit, 64-bit and
// pointer-sized variables, each a full barrier as on Windows. LONG is 32 bits
// here, as on Windows, so LONG volatile* is the 32-bit form.
#pragma once

#include "platform/base/types.h"

#define QMV_INTERLOCKED inline __attribute__((always_inline))

// One family per operand type: Increment, Decrement and Add return the new
// value; Exchange, ExchangeAdd, Or, And and Xor return the original one;
// CompareExchange returns the original value and stores `exchange` only when it
// equalled `comparand`.
#define QMV_INTERLOCKED_FAMILY(T, Suffix)                                                         \
  QMV_INTERLOCKED T InterlockedIncrement##Suffix(T volatile* addend) {                            \
    return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST);                                       \
  }                                                                                                \
  QMV_INTERLOCKED T InterlockedDecrement##Suffix(T volatile* addend) {                            \
    return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST);                                       \
  }                                                                                                \
  QMV_INTERLOCKED T InterlockedAdd##Suffix(T volatile* addend, T value) {                         \
    return __atomic_add_fetch(addend, value, __ATOMIC_SEQ_CST);                                   \
  }                                                                                                \
  QMV_INTERLOCKED T InterlockedExchange##Suffix(T volatile* target, T value) {                    \
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);                                  \
  }                                                                                                \
  QMV_INTERLOCKED T InterlockedExchangeAdd##Suffix(T volatile* addend, T value) {                 \
    return __atomic_fetch_add(addend, value, __ATOMIC_SEQ_CST);                                   \
  }                                                                                                \
  QMV_INTERLOCKED T InterlockedCompareExchange##Suffix(T volatile* destination, T exchange, T comparand) { \
    __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST); \
    return comparand;                                                                              \
  }                                                                                                \
  QMV_INTERLOCKED T InterlockedOr##Suffix(T volatile* destination, T value) {                     \
    return __atomic_fetch_or(destination, value, __ATOMIC_SEQ_CST);                               \
  }                                                                                                \
  QMV_INTERLOCKED T InterlockedAnd##Suffix(T volatile* destination, T value) {                    \
    return __atomic_fetch_and(destination, value, __ATOMIC_SEQ_CST);                              \
  }                                                                                                \
  QMV_INTERLOCKED T InterlockedXor##Suffix(T volatile* destination, T value) {                    \
    return __atomic_fetch_xor(destination, value, __ATOMIC_SEQ_CST);                              \
  }

QMV_INTERLOCKED_FAMILY(LONG, )
QMV_INTERLOCKED_FAMILY(LONG64, 64)
// Reference counts are often unsigned; Windows' C++ headers accept those too.
QMV_INTERLOCKED_FAMILY(ULONG, )
QMV_INTERLOCKED_FAMILY(ULONGLONG, )

QMV_INTERLOCKED PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
QMV_INTERLOCKED PVOID InterlockedCompareExchangePointer(PVOID volatile* destination, PVOID exchange,
                                                        PVOID comparand) {
  __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}

// A full memory barrier, and the pause hint for spin loops.
#define MemoryBarrier() __atomic_thread_fence(__ATOMIC_SEQ_CST)
#if defined(__x86_64__) || defined(__i386__)
#define YieldProcessor() __builtin_ia32_pause()
#else
#define YieldProcessor() ((void)0)
#endif

#undef QMV_INTERLOCKED_FAMILY
#undef QMV_INTERLOCKED
