/*
 * Checks that aligned blocks sit on the boundary asked for, and that refused requests give null
 * with errno set.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/base/crt_malloc.h"

TEST(CrtMallocTest, AlignedBlocksHonourTheAlignment) {
  for (size_t alignment : {1u, 2u, 16u, 64u, 4096u}) {
    void* block = _aligned_malloc(100, alignment);
    ASSERT_NE(block, nullptr) << alignment;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << alignment;
    std::memset(block, 0xA5, 100);
    _aligned_free(block);
  }
  // A size of zero still yields a real block, which has to be freed.
  void* empty = _aligned_malloc(0, 16);
  EXPECT_NE(empty, nullptr);
  _aligned_free(empty);
  _aligned_free(nullptr);
}

TEST(CrtMallocTest, RefusesAlignmentsThatAreNotPowersOfTwo) {
  for (size_t alignment : {0u, 3u, 24u}) {
    errno = 0;
    EXPECT_EQ(_aligned_malloc(16, alignment), nullptr) << alignment;
    EXPECT_EQ(errno, EINVAL) << alignment;
  }
  errno = 0;
  // The alignment is valid here, so the size alone causes the failure, hence ENOMEM and not
  // EINVAL.
  EXPECT_EQ(_aligned_malloc(SIZE_MAX - 64, 16), nullptr);
  EXPECT_EQ(errno, ENOMEM);
}
