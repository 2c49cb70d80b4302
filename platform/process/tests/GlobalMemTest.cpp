#include <gtest/gtest.h>

#include <cstring>

#include "platform/process/globalmem.h"

namespace {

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
  for (const Case& c : {Case{GMEM_FIXED, 16, false}, Case{GPTR, 4096, true}, Case{GHND, 64, true},
                        Case{GMEM_FIXED, 0, false}}) {
    HGLOBAL handle = GlobalAlloc(c.flags, c.size);
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(c.size, GlobalSize(handle));
    auto* bytes = static_cast<unsigned char*>(GlobalLock(handle));
    ASSERT_NE(nullptr, bytes);
    if (!(c.flags & GMEM_MOVEABLE)) {
      EXPECT_EQ(handle, static_cast<HGLOBAL>(bytes));
    }
    for (SIZE_T i = 0; c.zeroed && i < c.size; ++i) ASSERT_EQ(0, bytes[i]);
    GlobalUnlock(handle);
    EXPECT_EQ(nullptr, GlobalFree(handle));
  }
}

TEST(GlobalMemTest, LocalFunctions) {
  HLOCAL block = LocalAlloc(LPTR, 32);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(32u, LocalSize(block));
  EXPECT_EQ(block, LocalLock(block));
  EXPECT_EQ(nullptr, LocalFree(block));
  EXPECT_EQ(nullptr, LocalFree(nullptr));
  int notABlock = 0;
  EXPECT_EQ(static_cast<HLOCAL>(&notABlock), LocalFree(&notABlock));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  SetLastError(0);
  EXPECT_EQ(nullptr, GlobalAlloc(0x40000000u, 8));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

}  // namespace
