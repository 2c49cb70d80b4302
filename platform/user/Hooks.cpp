// Hooks within the process. A thread hook sees its thread only; a hook for
// all threads (thread id 0) sees every thread of the process. Low-level
// keyboard and mouse hooks run on the thread that set them, as on Windows:
// the input is handed to that thread and waits for its answer.
#include <algorithm>
#include <atomic>

#include "platform/threads/processthreadsapi.h"
#include "platform/user/UserInternal.h"

namespace qmv::platform::user {
namespace {

struct Hook {
  HHOOK handle = nullptr;
  int id = 0;
  HOOKPROC proc = nullptr;
  DWORD tid = 0;       // 0: every thread of the process
  DWORD ownerTid = 0;  // the thread that set it
  QueuePtr owner;
  bool removed = false;
};
using HookPtr = std::shared_ptr<Hook>;

constexpr int kHookKinds = WH_MAX - WH_MIN + 1;
std::atomic<int> g_counts[kHookKinds];
ULONG_PTR g_nextHook = 0x20000;

std::vector<HookPtr>& Chain(int id) {
  static auto* chains = new std::vector<HookPtr>[kHookKinds];
  return chains[id - WH_MIN];
}

bool IsLowLevel(int id) { return id == WH_KEYBOARD_LL || id == WH_MOUSE_LL; }

// Low-level hooks get this long to answer before the input goes on without them.
constexpr DWORD kLowLevelTimeoutMs = 1000;

// The hooks after `from` (or the first) that see the calling thread.
HookPtr NextHookLocked(int id, const Hook* from) {
  auto& chain = Chain(id);
  const DWORD tid = GetCurrentThreadId();
  auto it = chain.begin();
  if (from) {
    it = std::find_if(chain.begin(), chain.end(), [from](const HookPtr& h) { return h.get() == from; });
    if (it == chain.end()) return nullptr;
    ++it;
  }
  for (; it != chain.end(); ++it) {
    const Hook& h = **it;
    if (h.removed) continue;
    if (IsLowLevel(id) || h.tid == 0 || h.tid == tid) return *it;
  }
  return nullptr;
}

LRESULT Invoke(const HookPtr& hook, int code, WPARAM wParam, LPARAM lParam) {
  if (!IsLowLevel(hook->id) || hook->ownerTid == GetCurrentThreadId()) return hook->proc(code, wParam, lParam);
  LRESULT result = 0;
  HOOKPROC proc = hook->proc;
  if (!RunOnQueueThread(
          hook->owner, [=] { return proc(code, wParam, lParam); }, kLowLevelTimeoutMs, &result))
    return 0;
  return result;
}

HookPtr FindByHandleLocked(HHOOK handle) {
  for (int id = WH_MIN; id <= WH_MAX; ++id) {
    for (auto& h : Chain(id)) {
      if (h->handle == handle) return h;
    }
  }
  return nullptr;
}

}  // namespace

bool HasHooks(int idHook) {
  if (idHook < WH_MIN || idHook > WH_MAX) return false;
  return g_counts[idHook - WH_MIN].load(std::memory_order_relaxed) > 0;
}

LRESULT CallHooks(int idHook, int code, WPARAM wParam, LPARAM lParam) {
  if (!HasHooks(idHook)) return 0;
  HookPtr first;
  {
    Guard guard(UserLock());
    first = NextHookLocked(idHook, nullptr);
  }
  if (!first) return 0;
  return Invoke(first, code, wParam, lParam);
}

}  // namespace qmv::platform::user

using namespace qmv::platform::user;

HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId) {
  if (idHook < WH_MIN || idHook > WH_MAX || idHook == 8) {
    SetLastError(ERROR_INVALID_HOOK_FILTER);
    return nullptr;
  }
  if (!proc) {
    SetLastError(ERROR_INVALID_FILTER_PROC);
    return nullptr;
  }
  if (idHook == WH_JOURNALRECORD || idHook == WH_JOURNALPLAYBACK || idHook == WH_SYSMSGFILTER) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (threadId == 0 && !module && !IsLowLevel(idHook)) {
    SetLastError(ERROR_HOOK_NEEDS_HMOD);
    return nullptr;
  }
  if (IsLowLevel(idHook) && threadId != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto hook = std::make_shared<Hook>();
  hook->id = idHook;
  hook->proc = proc;
  hook->tid = threadId;
  hook->ownerTid = GetCurrentThreadId();
  hook->owner = CurrentQueue();
  Guard guard(UserLock());
  if (threadId && !FindQueueLocked(threadId) && threadId != GetCurrentThreadId()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  hook->handle = reinterpret_cast<HHOOK>(g_nextHook += 4);
  auto& chain = Chain(idHook);
  chain.insert(chain.begin(), hook);  // the newest hook is called first
  ++g_counts[idHook - WH_MIN];
  return hook->handle;
}

BOOL UnhookWindowsHookEx(HHOOK handle) {
  Guard guard(UserLock());
  HookPtr hook = FindByHandleLocked(handle);
  if (!hook || hook->removed) {
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
  }
  hook->removed = true;
  auto& chain = Chain(hook->id);
  chain.erase(std::remove(chain.begin(), chain.end(), hook), chain.end());
  --g_counts[hook->id - WH_MIN];
  return TRUE;
}

LRESULT CallNextHookEx(HHOOK handle, int code, WPARAM wParam, LPARAM lParam) {
  HookPtr next;
  {
    Guard guard(UserLock());
    HookPtr current = FindByHandleLocked(handle);
    if (!current) {
      // A hook removed while it runs ends the chain there.
      return 0;
    }
    next = NextHookLocked(current->id, current.get());
  }
  if (!next) return 0;
  return Invoke(next, code, wParam, lParam);
}

namespace {
std::atomic<DWORD> g_defaultLayout{0};
}

BOOL SetProcessDefaultLayout(DWORD layout) {
  // Only right-to-left (bit 0) is a layout a process can ask for.
  if (layout & ~DWORD{1}) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  g_defaultLayout.store(layout);
  return TRUE;
}

BOOL GetProcessDefaultLayout(DWORD* layout) {
  if (!layout) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  *layout = g_defaultLayout.load();
  return TRUE;
}
