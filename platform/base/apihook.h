// The in-process hook engine. Nothing is patched: every function that can be
// hooked is exported through a dispatch slot that all its callers pass, the
// layer's own code included. Creating a hook names the exported function,
// the replacement and where to keep the entry the replacement calls on to;
// enabling all hooks swaps the slots; uninitialising puts every slot back.
// Status values are those of the MinHook library, whose create / enable-all /
// uninitialise calls this stands in for.
#pragma once

#include <atomic>

#include "platform/base/types.h"

enum MH_STATUS : int {
  MH_UNKNOWN = -1,
  MH_OK = 0,
  MH_ERROR_ALREADY_INITIALIZED,
  MH_ERROR_NOT_INITIALIZED,
  MH_ERROR_ALREADY_CREATED,
  MH_ERROR_NOT_CREATED,
  MH_ERROR_ENABLED,
  MH_ERROR_DISABLED,
  MH_ERROR_NOT_EXECUTABLE,
  MH_ERROR_UNSUPPORTED_FUNCTION,
  MH_ERROR_MEMORY_ALLOC,
  MH_ERROR_MEMORY_PROTECT,
  MH_ERROR_MODULE_NOT_FOUND,
  MH_ERROR_FUNCTION_NOT_FOUND,
};

// Starts the engine: MH_OK, or MH_ERROR_ALREADY_INITIALIZED.
MH_STATUS InitializeApiHooks();
// Prepares a hook of `target` (an exported hookable function) by `detour`.
// `*original` receives the entry the slot held: the unhooked function, which
// stays callable through it. The hook is not active until enabled.
MH_STATUS CreateApiHook(LPVOID target, LPVOID detour, LPVOID* original);
// Activates every prepared hook that is not active yet.
MH_STATUS EnableAllApiHooks();
// Puts every slot back to the unhooked function and forgets all hooks.
MH_STATUS UninitializeApiHooks();

namespace qmv::platform {

class ApiHookSlotBase {
 public:
  virtual void* Target() const = 0;
  virtual void* Entry() const = 0;
  virtual void* Unhooked() const = 0;
  virtual void SetEntry(void* entry) = 0;
  virtual const char* Name() const = 0;

 protected:
  ~ApiHookSlotBase() = default;
};

// Makes a slot known to the engine (done once per slot, while the library
// holding it loads).
void RegisterApiHookSlot(ApiHookSlotBase& slot);

template <typename F>
class ApiHookSlot;

template <typename R, typename... A>
class ApiHookSlot<R(A...)> final : public ApiHookSlotBase {
 public:
  using Function = R (*)(A...);
  constexpr ApiHookSlot(const char* name, Function target, Function unhooked)
      : m_name(name), m_target(target), m_unhooked(unhooked), m_entry(unhooked) {}

  R operator()(A... args) const { return m_entry.load(std::memory_order_acquire)(args...); }

  void* Target() const override { return reinterpret_cast<void*>(m_target); }
  void* Entry() const override { return reinterpret_cast<void*>(m_entry.load(std::memory_order_acquire)); }
  void* Unhooked() const override { return reinterpret_cast<void*>(m_unhooked); }
  void SetEntry(void* entry) override { m_entry.store(reinterpret_cast<Function>(entry), std::memory_order_release); }
  const char* Name() const override { return m_name; }

 private:
  const char* m_name;
  Function m_target;
  Function m_unhooked;
  std::atomic<Function> m_entry;
};

struct ApiHookSlotRegistration {
  explicit ApiHookSlotRegistration(ApiHookSlotBase& slot) { RegisterApiHookSlot(slot); }
};

}  // namespace qmv::platform

// Declares the dispatch slot `slot` of the exported function `function`, whose
// unhooked body is `unhooked` (same signature). The exported function then
// returns slot(arguments...).
#define QMV_API_HOOK_SLOT(slot, function, unhooked)                                                        \
  static constinit ::qmv::platform::ApiHookSlot<decltype(function)> slot{#function, &function, &unhooked}; \
  [[maybe_unused]] static const ::qmv::platform::ApiHookSlotRegistration slot##Registration { slot }
