/*
 * Maps opaque handle values to shared GDI objects through one slot table behind a reader-writer
 * lock. Inserting takes a free slot or appends one and advances its generation; lookup and removal
 * decode the handle and accept it only while the slot holds an object of that generation. Removal
 * empties the slot but leaves its generation in place, so the next insert there gives a different
 * handle.
 */
#include "platform/gdi/GdiObjects.h"

#include <mutex>
#include <shared_mutex>
#include <vector>

namespace qmv::platform::gdi {
namespace {

struct Entry {
  std::shared_ptr<GdiObject> object;
  std::uint32_t generation = 0;
};

struct ObjectTable {
  std::shared_mutex lock;
  std::vector<Entry> entries{1};  // slot 0 is never used, so no handle is null
  std::vector<std::uint32_t> freeSlots;
};

ObjectTable& Table() {
  // Never destroyed: objects may still be deleted from static destructors.
  static auto* table = new ObjectTable;
  return *table;
}

// Handle value: generation in the high 32 bits, slot index shifted by 4 below.
constexpr int kIndexShift = 4;

// Handle 0x0000000300000050 decodes to index 5, generation 3; nonzero low bits or index 0 are
// refused.
bool Decode(HGDIOBJ handle, std::uint32_t& index, std::uint32_t& generation) {
  auto value = reinterpret_cast<std::uintptr_t>(handle);
  if ((value & ((1u << kIndexShift) - 1)) != 0) return false;
  index = static_cast<std::uint32_t>((value & 0xFFFFFFFFu) >> kIndexShift);
  generation = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32);
  return index != 0;
}

}  // namespace

HGDIOBJ InsertObject(std::shared_ptr<GdiObject> object) {
  if (!object) return nullptr;
  auto& table = Table();
  std::unique_lock guard(table.lock);
  std::uint32_t index;
  if (!table.freeSlots.empty()) {
    index = table.freeSlots.back();
    table.freeSlots.pop_back();
  } else {
    // An index must fit the 28 bits left above the shift.
    if (table.entries.size() >= (1u << (32 - kIndexShift))) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    index = static_cast<std::uint32_t>(table.entries.size());
    table.entries.emplace_back();
  }
  auto& entry = table.entries[index];
  entry.object = std::move(object);
  // Generations stay within 1 to 0x7FFFFFFF: after the highest, the mask gives 0, which becomes 1.
  entry.generation = (entry.generation + 1) & 0x7FFFFFFFu;
  if (entry.generation == 0) entry.generation = 1;
  std::uint64_t value =
      (static_cast<std::uint64_t>(entry.generation) << 32) | (static_cast<std::uint64_t>(index) << kIndexShift);
  return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(value));
}

std::shared_ptr<GdiObject> LookupObject(HGDIOBJ handle) {
  std::uint32_t index, generation;
  if (Decode(handle, index, generation)) {
    auto& table = Table();
    std::shared_lock guard(table.lock);
    if (index < table.entries.size() && table.entries[index].generation == generation && table.entries[index].object) {
      // The copy made under the lock keeps the object alive if another thread removes it next.
      return table.entries[index].object;
    }
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

bool RemoveObject(HGDIOBJ handle) {
  std::uint32_t index, generation;
  if (!Decode(handle, index, generation)) return false;
  // It must be declared before guard: locals are destroyed in reverse order, so a destructor that
  // uses the table finds it unlocked.
  std::shared_ptr<GdiObject> dying;  // released outside the lock
  auto& table = Table();
  std::unique_lock guard(table.lock);
  if (index >= table.entries.size() || table.entries[index].generation != generation || !table.entries[index].object) {
    return false;
  }
  dying = std::move(table.entries[index].object);
  table.freeSlots.push_back(index);
  return true;
}

}  // namespace qmv::platform::gdi
