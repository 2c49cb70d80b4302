/*
 * Replaces the global operator new and delete so that the heap bytes in use, and their peak, are
 * counted in two process-wide atomics. The new forms go through Take, which adds a block's size
 * and raises the peak, and the delete forms through Give, which subtracts it. A meter remembers
 * the bytes held at its construction and reports how far the peak rose above them.
 */
#include "platform/testing/AllocationMeter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_held{0};
std::atomic<std::size_t> g_peak{0};

void* Take(std::size_t size, std::size_t alignment) {
  // operator new must return a non-null pointer even for size 0, while malloc(0) may return null.
  if (size == 0) size = 1;
  // aligned_alloc gets a size rounded up to a multiple of the alignment: 100 bytes at 64 become
  // 128.
  void* p = alignment > alignof(std::max_align_t)
                ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                : std::malloc(size);
  if (!p) return nullptr;
  // Counts the usable size, not the requested one, because Give can ask for the same number again
  // without storing it. fetch_add returns the old total, so the block is added once more.
  const std::size_t held = g_held.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once this thread's total is stored or another
  // thread's is at least as high.
  while (held > peak && !g_peak.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
  }
  return p;
}

void* TakeOrThrow(std::size_t size, std::size_t alignment) {
  void* p = Take(size, alignment);
  if (!p) throw std::bad_alloc();
  return p;
}

void Give(void* p) {
  if (!p) return;
  // Must come before free, after which the block's size can't be asked.
  g_held.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

namespace qmv::testing {

// The peak is shared, so a new meter also restarts it for meters that already exist.
AllocationMeter::AllocationMeter() : m_base(g_held.load()) { g_peak.store(m_base); }

std::size_t AllocationMeter::PeakBytes() const {
  const std::size_t peak = g_peak.load();
  // Avoids an unsigned wrap when a later meter has set the peak below this one's base.
  return peak > m_base ? peak - m_base : 0;
}

}  // namespace qmv::testing

void* operator new(std::size_t size) { return TakeOrThrow(size, 0); }
void* operator new[](std::size_t size) { return TakeOrThrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return TakeOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return TakeOrThrow(size, static_cast<std::size_t>(a)); }
// The nothrow forms pass on Take's null instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Take(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Take(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Take(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Take(size, static_cast<std::size_t>(a));
}
// One Give serves all forms, since free accepts blocks from both malloc and aligned_alloc; the
// size and alignment arguments aren't needed.
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, std::size_t) noexcept { Give(p); }
void operator delete[](void* p, std::size_t) noexcept { Give(p); }
void operator delete(void* p, std::align_val_t) noexcept { Give(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Give(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Give(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Give(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Give(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Give(p); }
