/*
 * Exercises the global and local memory functions: lock counts, sizes, reallocation and the error
 * codes of refused calls. Each test allocates its own blocks, so none passes from one test to the
 * next. The last-error value is shared by all calls on a thread, so it is read straight after the
 * call under test, and several checks preset it to rule out a stale code.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/process/globalmem.h"

namespace {

// Two locks need two unlocks: the first returns TRUE with one lock left, the second returns FALSE
// with NO_ERROR because the count reached zero, and a third returns FALSE with ERROR_NOT_LOCKED.
TEST(GlobalMemTest, MoveableBlocksLockAndCountLocks) {
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, 100);
  ASSERT_NE(nullptr, handle);
  EXPECT_EQ(100u, GlobalSize(handle));
  auto* first = static_cast<char*>(GlobalLock(handle));
  ASSERT_NE(nullptr, first);
  EXPECT_NE(handle, static_cast<HGLOBAL>(first));
  std::strcpy(first, "clipboard text");
  EXPECT_EQ(handle, GlobalHandle(first));
  EXPECT_EQ(first, GlobalLock(handle));

  EXPECT_TRUE(GlobalUnlock(handle));  // still locked once
  // FALSE alone does not tell the last unlock from a failure, so the error is preset to show that
  // GlobalUnlock itself stores NO_ERROR.
  SetLastError(ERROR_INVALID_DATA);
  EXPECT_FALSE(GlobalUnlock(handle));
  EXPECT_EQ(static_cast<DWORD>(NO_ERROR), GetLastError());
  EXPECT_FALSE(GlobalUnlock(handle));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_LOCKED), GetLastError());

  EXPECT_STREQ("clipboard text", static_cast<char*>(GlobalLock(handle)));
  GlobalUnlock(handle);
  EXPECT_EQ(nullptr, GlobalFree(handle));
  // A freed handle is refused, not freed twice.
  EXPECT_EQ(handle, GlobalFree(handle));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_EQ(nullptr, GlobalLock(handle));
}

TEST(GlobalMemTest, FixedBlocksAreTheirOwnAddress) {
  struct Case {
    UINT flags;
    SIZE_T size;
    bool zeroed;
  };
  for (const Case& c :
       {Case{GMEM_FIXED, 16, false}, Case{GPTR, 4096, true}, Case{GHND, 64, true}, Case{GMEM_FIXED, 0, false}}) {
    HGLOBAL handle = GlobalAlloc(c.flags, c.size);
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(c.size, GlobalSize(handle));
    auto* bytes = static_cast<unsigned char*>(GlobalLock(handle));
    ASSERT_NE(nullptr, bytes);
    // GHND includes GMEM_MOVEABLE, so only the other three cases must lock to their own handle.
    if (!(c.flags & GMEM_MOVEABLE)) {
      EXPECT_EQ(handle, static_cast<HGLOBAL>(bytes));
    }
    for (SIZE_T i = 0; c.zeroed && i < c.size; ++i) ASSERT_EQ(0, bytes[i]);
    GlobalUnlock(handle);
    EXPECT_EQ(nullptr, GlobalFree(handle));
  }
}

// Growing a block in place is never possible here, so a block that may not
// move fails to grow and keeps its bytes; shrinking always works in place. (The
// conformance cases check the reallocations that succeed.)
TEST(GlobalMemTest, ABlockThatMayNotMoveDoesNotGrow) {
  const struct {
    const char* name;
    UINT allocFlags;
    bool locked;
    SIZE_T newSize;
  } cases[] = {
      {"moveable and locked, grown", GMEM_MOVEABLE, true, 4096},
      {"fixed, grown", GMEM_FIXED, false, 4096},
      {"moveable and locked, shrunk", GMEM_MOVEABLE, true, 3},
      {"fixed, shrunk", GMEM_FIXED, false, 0},
  };
  for (const auto& c : cases) {
    HGLOBAL handle = GlobalAlloc(c.allocFlags, 8);
    ASSERT_NE(nullptr, handle) << c.name;
    auto* bytes = static_cast<char*>(GlobalLock(handle));
    std::memcpy(bytes, "abcdefgh", 8);
    if (!c.locked) GlobalUnlock(handle);
    SetLastError(0);
    const bool shrinks = c.newSize < 8;
    // GMEM_MOVEABLE is left out of the flags, so the call has no leave to move the block: going
    // from 8 to 4096 bytes gives null, from 8 to 3 the same handle.
    EXPECT_EQ(shrinks ? handle : nullptr, GlobalReAlloc(handle, c.newSize, GMEM_ZEROINIT)) << c.name;
    if (!shrinks) {
      EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError()) << c.name;
    }
    EXPECT_EQ(shrinks ? c.newSize : 8u, GlobalSize(handle)) << c.name;
    EXPECT_EQ(bytes, GlobalLock(handle)) << c.name;
    EXPECT_EQ(0, std::memcmp(bytes, "abcdefgh", shrinks ? c.newSize : 8)) << c.name;
    GlobalUnlock(handle);
    // The locked cases hold two locks by now, one from before the reallocation and one from the
    // check above, and need a second unlock.
    if (c.locked) GlobalUnlock(handle);
    EXPECT_EQ(nullptr, GlobalFree(handle)) << c.name;
  }
}

TEST(GlobalMemTest, ReallocationRefusesWhatItCannotDo) {
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_NE(nullptr, handle);
  SetLastError(0);
  EXPECT_EQ(nullptr, GlobalReAlloc(handle, 16, GMEM_MODIFY | GMEM_MOVEABLE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), GetLastError());
  EXPECT_EQ(nullptr, GlobalReAlloc(handle, 16, 0x40000000u));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  EXPECT_EQ(8u, GlobalSize(handle));
  EXPECT_EQ(nullptr, GlobalFree(handle));
  // The handle is already freed here, so it is refused whatever the flags.
  EXPECT_EQ(nullptr, GlobalReAlloc(handle, 16, GMEM_MOVEABLE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

TEST(GlobalMemTest, LocalFunctions) {
  HLOCAL block = LocalAlloc(LPTR, 32);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(32u, LocalSize(block));
  // LPTR asks for fixed memory, whose handle is its address, so locking returns the same value.
  EXPECT_EQ(block, LocalLock(block));
  EXPECT_EQ(nullptr, LocalFree(block));
  EXPECT_EQ(nullptr, LocalFree(nullptr));
  // LocalFree reports failure by returning its argument, so the address of a local variable comes
  // back unchanged.
  int notABlock = 0;
  EXPECT_EQ(static_cast<HLOCAL>(&notABlock), LocalFree(&notABlock));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  SetLastError(0);
  EXPECT_EQ(nullptr, GlobalAlloc(0x40000000u, 8));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

}  // namespace
