// Window subclassing: one replacement procedure per window runs a chain of
// subclass procedures, the last set first. Calls in progress keep their place
// in the chain per thread, so DefSubclassProc knows which one comes next even
// when procedures are added or removed during a call.
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/comctl/commctrl.h"

namespace {

struct Entry {
  SUBCLASSPROC proc;
  UINT_PTR id;
  DWORD_PTR ref;
  bool removed = false;
};

struct Chain {
  WNDPROC original = nullptr;
  std::vector<std::shared_ptr<Entry>> entries;  // first set first
  int calls = 0;
  bool destroyed = false;
};

struct Frame {
  HWND hwnd;
  std::shared_ptr<Chain> chain;
  size_t index;  // the entry being called
};

std::mutex& Lock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::map<HWND, std::shared_ptr<Chain>>& Chains() {
  static auto* chains = new std::map<HWND, std::shared_ptr<Chain>>;
  return *chains;
}
thread_local std::vector<Frame> t_frames;

std::shared_ptr<Chain> Find(HWND hwnd) {
  std::lock_guard guard(Lock());
  auto it = Chains().find(hwnd);
  return it == Chains().end() ? nullptr : it->second;
}

LRESULT CALLBACK MasterProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Calls the first live entry below `below` (entries.size() for the top), or
// the window's own procedure.
LRESULT CallBelow(HWND hwnd, const std::shared_ptr<Chain>& chain, size_t below, UINT msg, WPARAM wParam,
                  LPARAM lParam) {
  std::shared_ptr<Entry> entry;
  size_t index = below;
  {
    std::lock_guard guard(Lock());
    while (index > 0) {
      --index;
      if (!chain->entries[index]->removed) {
        entry = chain->entries[index];
        break;
      }
    }
  }
  if (!entry) return CallWindowProcW(chain->original, hwnd, msg, wParam, lParam);
  t_frames.push_back({hwnd, chain, index});
  LRESULT result = entry->proc(hwnd, msg, wParam, lParam, entry->id, entry->ref);
  t_frames.pop_back();
  return result;
}

// Drops removed entries once no call is running, and gives the window its
// own procedure back when none is left.
void Tidy(HWND hwnd, const std::shared_ptr<Chain>& chain) {
  std::lock_guard guard(Lock());
  if (chain->calls > 0) return;
  std::erase_if(chain->entries, [](const auto& e) { return e->removed; });
  if (!chain->entries.empty() && !chain->destroyed) return;
  // A procedure set on top of ours still calls us: keep the empty chain so
  // that its calls reach the window's own procedure until the window goes.
  if (!chain->destroyed && GetWindowLongPtrW(hwnd, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&MasterProc)) return;
  auto it = Chains().find(hwnd);
  if (it != Chains().end() && it->second == chain) Chains().erase(it);
  if (!chain->destroyed) SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(chain->original));
}

LRESULT CALLBACK MasterProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto chain = Find(hwnd);
  if (!chain) return DefWindowProcW(hwnd, msg, wParam, lParam);
  size_t top;
  {
    std::lock_guard guard(Lock());
    ++chain->calls;
    top = chain->entries.size();
  }
  LRESULT result = CallBelow(hwnd, chain, top, msg, wParam, lParam);
  {
    std::lock_guard guard(Lock());
    --chain->calls;
    // The window is gone after this message: every subclass goes with it.
    if (msg == WM_NCDESTROY) chain->destroyed = true;
  }
  Tidy(hwnd, chain);
  return result;
}

}  // namespace

BOOL SetWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR idSubclass, DWORD_PTR refData) {
  if (!IsWindow(hwnd) || !proc) return FALSE;
  std::shared_ptr<Chain> chain = Find(hwnd);
  if (!chain) {
    chain = std::make_shared<Chain>();
    {
      std::lock_guard guard(Lock());
      Chains()[hwnd] = chain;
    }
    chain->original =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MasterProc)));
  }
  std::lock_guard guard(Lock());
  for (auto& entry : chain->entries) {
    if (!entry->removed && entry->proc == proc && entry->id == idSubclass) {
      entry->ref = refData;
      return TRUE;
    }
  }
  chain->entries.push_back(std::make_shared<Entry>(Entry{proc, idSubclass, refData}));
  return TRUE;
}

BOOL GetWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR idSubclass, DWORD_PTR* refData) {
  auto chain = Find(hwnd);
  if (chain) {
    std::lock_guard guard(Lock());
    for (auto& entry : chain->entries) {
      if (!entry->removed && entry->proc == proc && entry->id == idSubclass) {
        if (refData) *refData = entry->ref;
        return TRUE;
      }
    }
  }
  if (refData) *refData = 0;
  return FALSE;
}

BOOL RemoveWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR idSubclass) {
  auto chain = Find(hwnd);
  if (!chain) return FALSE;
  bool found = false;
  {
    std::lock_guard guard(Lock());
    for (auto& entry : chain->entries) {
      if (!entry->removed && entry->proc == proc && entry->id == idSubclass) {
        entry->removed = true;
        found = true;
        break;
      }
    }
  }
  if (found) Tidy(hwnd, chain);
  return found;
}

LRESULT DefSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  for (auto it = t_frames.rbegin(); it != t_frames.rend(); ++it) {
    if (it->hwnd == hwnd) {
      auto chain = it->chain;
      size_t index = it->index;
      return CallBelow(hwnd, chain, index, msg, wParam, lParam);
    }
  }
  // Not called from a subclass procedure: straight to the window's procedure.
  if (auto chain = Find(hwnd)) return CallWindowProcW(chain->original, hwnd, msg, wParam, lParam);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}
