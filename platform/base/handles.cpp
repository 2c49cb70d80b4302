#include "platform/base/handles.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace qmv::platform {
namespace {

// The table is split by handle value into shards with a lock each, so threads
// working with different handles (every event call and wait looks one up) do
// not meet on one lock. Consecutive handles fall into different shards.
constexpr std::size_t kShards = 16;

struct alignas(64) Shard {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> entries;
};

struct HandleTable {
  Shard shards[kShards];
  std::atomic<std::uintptr_t> next{0x100};

  Shard& For(std::uintptr_t value) { return shards[(value >> 2) % kShards]; }
};

HandleTable& Table() {
  // Never destroyed: objects may still be closed from static destructors.
  static auto* table = new HandleTable;
  return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  if (!object) return nullptr;
  auto& table = Table();
  const std::uintptr_t value = table.next.fetch_add(4, std::memory_order_relaxed);
  Shard& shard = table.For(value);
  std::lock_guard guard(shard.lock);
  shard.entries.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  Shard& shard = Table().For(value);
  {
    std::lock_guard guard(shard.lock);
    auto it = shard.entries.find(value);
    if (it != shard.entries.end()) return it->second;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

bool RemoveHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> released;  // destroyed outside the lock
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  Shard& shard = Table().For(value);
  std::lock_guard guard(shard.lock);
  auto it = shard.entries.find(value);
  if (it == shard.entries.end()) return false;
  released = std::move(it->second);
  shard.entries.erase(it);
  return true;
}

}  // namespace qmv::platform

BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<qmv::platform::KernelObject> keep = qmv::platform::LookupHandle(handle);
  if (!keep || !qmv::platform::RemoveHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess, LPHANDLE targetHandle,
                     DWORD, BOOL, DWORD options) {
  if (sourceProcess != GetCurrentProcess() || targetProcess != GetCurrentProcess()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  auto object = qmv::platform::LookupHandle(sourceHandle);
  if (!object) return FALSE;
  if (options & DUPLICATE_CLOSE_SOURCE) qmv::platform::RemoveHandle(sourceHandle);
  if (targetHandle) *targetHandle = qmv::platform::InsertHandle(std::move(object));
  return TRUE;
}
