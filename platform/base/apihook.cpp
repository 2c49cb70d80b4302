/*
 * Keeps the list of dispatch slots and the hooks made on them, and switches hooks by changing the
 * slots' entries. Slots are registered while libraries load; after that the calls run in the order
 * initialise, create, enable, uninitialise, and the last three fail until the first has succeeded.
 * One mutex guards these lists, while calls through a slot read its atomic entry without taking
 * it.
 */
#include "platform/base/apihook.h"

#include <mutex>
#include <vector>

namespace {

struct Hook {
  qmv::platform::ApiHookSlotBase* slot;
  void* detour;
  bool enabled;
};

struct Engine {
  std::mutex lock;
  std::vector<qmv::platform::ApiHookSlotBase*> slots;
  std::vector<Hook> hooks;
  bool initialised = false;
};

// Slots register while their libraries load, before or after this one's own
// statics: the engine is made on first use.
Engine& TheEngine() {
  static Engine* engine = new Engine;
  return *engine;
}

}  // namespace

namespace qmv::platform {

void RegisterApiHookSlot(ApiHookSlotBase& slot) {
  Engine& engine = TheEngine();
  std::lock_guard<std::mutex> guard(engine.lock);
  engine.slots.push_back(&slot);
}

}  // namespace qmv::platform

MH_STATUS InitializeApiHooks() {
  Engine& engine = TheEngine();
  std::lock_guard<std::mutex> guard(engine.lock);
  if (engine.initialised) return MH_ERROR_ALREADY_INITIALIZED;
  engine.initialised = true;
  return MH_OK;
}

MH_STATUS CreateApiHook(LPVOID target, LPVOID detour, LPVOID* original) {
  Engine& engine = TheEngine();
  std::lock_guard<std::mutex> guard(engine.lock);
  if (!engine.initialised) return MH_ERROR_NOT_INITIALIZED;
  if (!target || !detour) return MH_ERROR_NOT_EXECUTABLE;
  qmv::platform::ApiHookSlotBase* found = nullptr;
  for (qmv::platform::ApiHookSlotBase* slot : engine.slots) {
    // The scan doesn't stop at a match, so the slot registered last wins if two name the same
    // target.
    if (slot->Target() == target) found = slot;
  }
  if (!found) return MH_ERROR_UNSUPPORTED_FUNCTION;
  for (const Hook& hook : engine.hooks) {
    if (hook.slot == found) return MH_ERROR_ALREADY_CREATED;
  }
  engine.hooks.push_back(Hook{found, detour, false});
  // The slot has no earlier hook here, so its entry is still the unhooked function.
  if (original) *original = found->Entry();
  return MH_OK;
}

MH_STATUS EnableAllApiHooks() {
  Engine& engine = TheEngine();
  std::lock_guard<std::mutex> guard(engine.lock);
  if (!engine.initialised) return MH_ERROR_NOT_INITIALIZED;
  for (Hook& hook : engine.hooks) {
    if (hook.enabled) continue;
    hook.slot->SetEntry(hook.detour);
    hook.enabled = true;
  }
  return MH_OK;
}

MH_STATUS UninitializeApiHooks() {
  Engine& engine = TheEngine();
  std::lock_guard<std::mutex> guard(engine.lock);
  if (!engine.initialised) return MH_ERROR_NOT_INITIALIZED;
  // Hooks that were never enabled are reset too, which changes nothing for them. The slots stay
  // registered, so the engine can be initialised and used again.
  for (const Hook& hook : engine.hooks) hook.slot->SetEntry(hook.slot->Unhooked());
  engine.hooks.clear();
  engine.initialised = false;
  return MH_OK;
}
