/*
 * Serves the local and global heap functions from malloc, with one table of live blocks behind
 * both families. Allocate enters a block in two maps, by handle and by address, and the operations
 * that take a handle look it up through Find. Both maps change together under the heap's mutex, so
 * they describe the same set of blocks whenever it is free. The lock count of a moveable block
 * helps Reallocate decide whether its data may move.
 */
#include "platform/process/globalmem.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

struct Block {
  void* data = nullptr;
  // The size asked for, so 0 for a zero-byte block although one byte is allocated; after a shrink
  // the allocation may be larger than this.
  SIZE_T size = 0;
  bool moveable = false;
  // Stays 0 for a fixed block, which Lock does not count.
  UINT locks = 0;
};

// Built on first use, so that these functions also serve code that runs while
// static objects are being constructed.
struct Heap {
  std::mutex mutex;
  std::unordered_map<HANDLE, Block> blocks;  // by handle
  std::unordered_map<void*, HANDLE> byAddress;
};

Heap& TheHeap() {
  static Heap* heap = new Heap;  // never destroyed: blocks may be freed during exit
  return *heap;
}

// Allocate acts on GMEM_MOVEABLE and GMEM_ZEROINIT; the rest are accepted without effect.
constexpr UINT kKnownFlags = GMEM_MOVEABLE | GMEM_NOCOMPACT | GMEM_NODISCARD | GMEM_ZEROINIT |
                             GMEM_DISCARDABLE | GMEM_SHARE;

HANDLE Allocate(UINT flags, SIZE_T bytes) {
  if (flags & ~kKnownFlags) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A zero-byte block still gets an address of its own.
  void* data = (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (!data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Block block{data, bytes, (flags & GMEM_MOVEABLE) != 0, 0};
  HANDLE handle = data;
  if (block.moveable) {
    // The token is an allocation of its own so that it can never equal a
    // block's address.
    handle = std::malloc(1);
    if (!handle) {
      // Nothing is in the maps yet, so freeing the data undoes the whole allocation.
      std::free(data);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  std::lock_guard lock(TheHeap().mutex);
  TheHeap().blocks[handle] = block;
  TheHeap().byAddress[data] = handle;
  return handle;
}

// The live block behind a handle, or null with ERROR_INVALID_HANDLE set; the
// caller holds the heap's mutex, which this releases on failure.
Block* Find(HANDLE handle, std::unique_lock<std::mutex>& lock) {
  auto it = TheHeap().blocks.find(handle);
  if (it != TheHeap().blocks.end()) return &it->second;
  lock.unlock();
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

// Returns null on success and for a null handle, and the handle itself when it is unknown. The map
// entries go before the memory does: once it is freed, malloc may give the same address to another
// thread, whose new entry a later erase would remove.
HANDLE Free(HANDLE handle) {
  if (!handle) return nullptr;
  std::unique_lock lock(TheHeap().mutex);
  Block* found = Find(handle, lock);
  if (!found) return handle;
  const Block block = *found;
  TheHeap().blocks.erase(handle);
  TheHeap().byAddress.erase(block.data);
  lock.unlock();
  std::free(block.data);
  if (block.moveable) std::free(handle);
  return nullptr;
}

void* Lock(HANDLE handle) {
  std::unique_lock lock(TheHeap().mutex);
  Block* block = Find(handle, lock);
  if (!block) return nullptr;
  if (block->moveable) ++block->locks;
  return block->data;
}

// With two locks held, the first call returns TRUE, the second FALSE with NO_ERROR (now unlocked),
// and a third FALSE with ERROR_NOT_LOCKED. Callers need the last error to tell the second result
// from a failure.
BOOL Unlock(HANDLE handle) {
  std::unique_lock lock(TheHeap().mutex);
  Block* block = Find(handle, lock);
  if (!block) return FALSE;
  if (!block->moveable || block->locks == 0) {
    lock.unlock();
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  if (--block->locks > 0) return TRUE;
  lock.unlock();
  SetLastError(NO_ERROR);
  return FALSE;
}

HANDLE Reallocate(HANDLE handle, SIZE_T bytes, UINT flags) {
  if (flags & GMEM_MODIFY) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (flags & ~(GMEM_MOVEABLE | GMEM_NOCOMPACT | GMEM_ZEROINIT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::unique_lock lock(TheHeap().mutex);
  Block* block = Find(handle, lock);
  if (!block) return nullptr;
  if (bytes <= block->size) {
    // Shrinking never moves the block.
    block->size = bytes;
    return handle;
  }
  const bool mayMove = (flags & GMEM_MOVEABLE) || (block->moveable && block->locks == 0);
  if (!mayMove) {
    lock.unlock();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* data = std::realloc(block->data, bytes);
  if (!data) {
    lock.unlock();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // block->size is still the old size here: growing 10 bytes to 16 clears bytes 10 to 15.
  if (flags & GMEM_ZEROINIT) std::memset(static_cast<BYTE*>(data) + block->size, 0, bytes - block->size);
  Block moved = *block;
  // The old address must go before the new one is entered, because realloc may return the same
  // address and a later erase would drop the fresh entry.
  TheHeap().byAddress.erase(moved.data);
  moved.data = data;
  moved.size = bytes;
  HANDLE result = handle;
  if (!moved.moveable) {
    // A fixed block's handle is its address.
    TheHeap().blocks.erase(handle);
    result = data;
  }
  TheHeap().blocks[result] = moved;
  TheHeap().byAddress[data] = result;
  return result;
}

// A result of 0 is also right for a live zero-byte block; the last error is set just for an
// unknown handle.
SIZE_T Size(HANDLE handle) {
  std::unique_lock lock(TheHeap().mutex);
  Block* block = Find(handle, lock);
  return block ? block->size : 0;
}

}  // namespace

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) { return Allocate(uFlags, uBytes); }
HLOCAL LocalFree(HLOCAL hMem) { return Free(hMem); }
LPVOID LocalLock(HLOCAL hMem) { return Lock(hMem); }
BOOL LocalUnlock(HLOCAL hMem) { return Unlock(hMem); }
SIZE_T LocalSize(HLOCAL hMem) { return Size(hMem); }

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) { return Allocate(uFlags, dwBytes); }
HGLOBAL GlobalFree(HGLOBAL hMem) { return Free(hMem); }
LPVOID GlobalLock(HGLOBAL hMem) { return Lock(hMem); }
BOOL GlobalUnlock(HGLOBAL hMem) { return Unlock(hMem); }
SIZE_T GlobalSize(HGLOBAL hMem) { return Size(hMem); }
HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) { return Reallocate(hMem, dwBytes, uFlags); }

HGLOBAL GlobalHandle(LPCVOID pMem) {
  std::unique_lock lock(TheHeap().mutex);
  auto it = TheHeap().byAddress.find(const_cast<void*>(pMem));
  if (it == TheHeap().byAddress.end()) {
    lock.unlock();
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}
