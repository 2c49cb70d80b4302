// Global memory blocks as clipboard data and memory streams use them:
// reallocation keeps a moveable block's handle and bytes, zeroes what it adds
// when asked, and gives a fixed block that moves its new address as handle.
#include "platform/conformance/conformance.h"

#ifndef _WIN32
#include "platform/process/globalmem.h"
#endif

// Runs a table of reallocation cases through one sequence: allocate 8 bytes, fill them,
// reallocate, then check the handle, size, contents and release. Each row sets the allocation
// flags, whether a lock is held across the call, and the new size and flags. The row's name is
// printed only when its own checks raised the shared failure count.
CONFORMANCE_TEST(GlobalMemory_ReallocationKeepsTheBytes) {
  struct Case {
    const char* name;
    UINT allocFlags;
    bool locked;
    SIZE_T newSize;
    UINT flags;
  };
  const Case cases[] = {
      {"moveable, grown", GMEM_MOVEABLE, false, 5000, 0},
      {"moveable and locked, allowed to move", GMEM_MOVEABLE, true, 5000, GMEM_MOVEABLE},
      {"moveable, grown with zeros", GMEM_MOVEABLE, false, 300, GMEM_ZEROINIT},
      {"moveable, shrunk", GMEM_MOVEABLE, false, 4, 0},
      {"fixed, allowed to move", GMEM_FIXED, false, 5000, GMEM_MOVEABLE | GMEM_ZEROINIT},
  };
  for (const Case& c : cases) {
    const int before = g_conformanceFailures;
    HGLOBAL block = GlobalAlloc(c.allocFlags, 8);
    CHECK(block != nullptr);
    if (!block) continue;
    std::memcpy(GlobalLock(block), "abcdefgh", 8);
    if (!c.locked) GlobalUnlock(block);
    HGLOBAL result = GlobalReAlloc(block, c.newSize, c.flags);
    CHECK(result != nullptr);
    // A failed GlobalReAlloc leaves the old block valid, so the remaining checks use it and it
    // still gets freed.
    if (!result) result = block;
    if (c.allocFlags & GMEM_MOVEABLE) CHECK(result == block);
    CHECK(GlobalSize(result) >= c.newSize);
    const char* bytes = static_cast<const char*>(GlobalLock(result));
    CHECK(bytes != nullptr);
    if (bytes) {
      if (!(c.allocFlags & GMEM_MOVEABLE)) CHECK(static_cast<const void*>(bytes) == result);
      // Only bytes that both sizes hold must survive: 4 when shrinking to 4, 8 when growing to
      // 300.
      const SIZE_T kept = c.newSize < 8 ? c.newSize : 8;
      CHECK(std::memcmp(bytes, "abcdefgh", kept) == 0);
      if (c.flags & GMEM_ZEROINIT) {
        bool zero = true;
        for (SIZE_T i = 8; i < c.newSize; ++i) zero = zero && bytes[i] == 0;
        CHECK(zero);
      }
    }
    GlobalUnlock(result);
    // A locked case still holds its first lock besides the one taken for reading.
    if (c.locked) GlobalUnlock(result);
    CHECK(GlobalFree(result) == nullptr);
    if (g_conformanceFailures != before) std::printf("  (the failures above are on %s)\n", c.name);
  }
}
