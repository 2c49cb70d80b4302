// The C runtime's aligned heap blocks (<malloc.h>).
#pragma once

#include <cstddef>

// A block of `size` bytes at a multiple of `alignment`, which must be a power
// of two; null (errno EINVAL or ENOMEM) otherwise. Freed with _aligned_free
// only.
void* _aligned_malloc(size_t size, size_t alignment);
void _aligned_free(void* block);
