#include "platform/base/crt_malloc.h"

#include <cerrno>
#include <cstdlib>

void* _aligned_malloc(size_t size, size_t alignment) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
    errno = EINVAL;
    return nullptr;
  }
  // posix_memalign wants a multiple of the pointer size; a smaller power of
  // two is met by that too.
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  void* block = nullptr;
  const int error = posix_memalign(&block, alignment, size ? size : 1);
  if (error != 0) {
    errno = error;
    return nullptr;
  }
  return block;
}

void _aligned_free(void* block) { std::free(block); }
