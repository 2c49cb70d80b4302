#include "platform/base/handles.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace qmv::platform {
namespace {

struct HandleTable {
  // Lookups (every event call and wait) share the lock; only inserting and
  // removing a handle takes it alone.
  std::shared_mutex lock;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> entries;
  std::uintptr_t next = 0x100;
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
  std::lock_guard guard(table.lock);
  std::uintptr_t value = table.next;
  table.next += 4;
  table.entries.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  auto& table = Table();
  {
    std::shared_lock guard(table.lock);
    auto it = table.entries.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it != table.entries.end()) return it->second;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

bool RemoveHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> released;  // destroyed outside the lock
  auto& table = Table();
  std::lock_guard guard(table.lock);
  auto it = table.entries.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == table.entries.end()) return false;
  released = std::move(it->second);
  table.entries.erase(it);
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
