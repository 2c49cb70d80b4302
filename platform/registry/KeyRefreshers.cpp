/*
 * Keeps a process-wide list of callbacks, each with its key path split into parts, and runs those
 * whose path is a prefix of the key being opened. Registration appends under a mutex. A run picks
 * its matches under the same mutex, then calls them in registration order.
 */
#include "platform/registry/KeyRefreshers.h"

#include <mutex>

#include "platform/registry/KeyName.h"

namespace qmv::platform::registry {
namespace {

struct Refresher {
  std::vector<std::wstring> parts;
  void (*refresh)();
};

std::mutex& Lock() {
  // Allocated once and never freed, so it works during static initialisation and at exit.
  static auto* lock = new std::mutex;
  return *lock;
}

std::vector<Refresher>& Refreshers() {
  static auto* refreshers = new std::vector<Refresher>;
  return *refreshers;
}

// A refresher opens its own key: those opens do not run it again.
thread_local bool t_refreshing = false;

}  // namespace

void RegisterMachineKeyRefresher(const wchar_t* path, void (*refresh)()) {
  Refresher r{{}, refresh};
  std::wstring part;
  for (const wchar_t* p = path;; ++p) {
    if (*p == L'\\' || *p == 0) {
      // Empty parts are dropped: "\A\\B\" gives A and B.
      if (!part.empty()) r.parts.push_back(part);
      part.clear();
      if (*p == 0) break;
    } else {
      part.push_back(*p);
    }
  }
  std::lock_guard guard(Lock());
  Refreshers().push_back(std::move(r));
}

void RunMachineKeyRefreshers(const std::vector<std::wstring>& parts) {
  // Skips every refresher on this thread, not just the running one.
  if (t_refreshing) return;
  // Calls wait until the mutex is released, since a refresher that registers another would
  // otherwise deadlock.
  std::vector<void (*)()> due;
  {
    std::lock_guard guard(Lock());
    for (const Refresher& r : Refreshers()) {
      // A key above the registered one does not match: for A\B, opening A is skipped, A\B\C is
      // not.
      if (parts.size() < r.parts.size()) continue;
      bool below = true;
      for (size_t i = 0; i < r.parts.size() && below; ++i) below = NamesEqual(parts[i], r.parts[i]);
      if (below) due.push_back(r.refresh);
    }
  }
  t_refreshing = true;
  for (auto refresh : due) refresh();
  t_refreshing = false;
}

}  // namespace qmv::platform::registry
