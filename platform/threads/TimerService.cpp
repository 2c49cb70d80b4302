#include "platform/threads/TimerService.h"

#include <pthread.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace qmv::platform::TimerService {
namespace {

struct Entry {
  Clock::time_point due;
  std::chrono::milliseconds period;
  std::shared_ptr<std::function<void(UINT)>> fire;
};

// Lives for the whole process: its thread parks on the condition variable when
// idle, and callbacks may still arrive from static destructors.
struct Service {
  std::mutex lock;
  std::condition_variable changed;
  std::map<UINT, Entry> entries;
  UINT nextId = 1;
  UINT running = 0;
  std::thread::id threadId;
  bool started = false;

  void Start() {
    if (started) return;
    started = true;
    std::thread thread([this] { Run(); });
    threadId = thread.get_id();
    thread.detach();
  }

  void Run() {
    pthread_setname_np(pthread_self(), "qmv-timers");
    std::unique_lock guard(lock);
    for (;;) {
      auto next = entries.end();
      for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (next == entries.end() || it->second.due < next->second.due) next = it;
      }
      if (next == entries.end()) {
        changed.wait(guard);
        continue;
      }
      const auto now = Clock::now();
      if (next->second.due > now) {
        // A copy: the wait reads its deadline again on waking, and Cancel may
        // have erased the entry meanwhile.
        const Clock::time_point due = next->second.due;
        changed.wait_until(guard, due);
        continue;
      }
      const UINT id = next->first;
      auto fire = next->second.fire;
      if (next->second.period.count() > 0) {
        next->second.due += next->second.period;
        // A timer that fell behind starts again from now instead of firing in a burst.
        if (next->second.due < now) next->second.due = now + next->second.period;
      } else {
        entries.erase(next);
      }
      running = id;
      guard.unlock();
      (*fire)(id);
      fire.reset();
      guard.lock();
      running = 0;
      changed.notify_all();
    }
  }
};

Service* g_service = nullptr;

// A forked child has no timer thread; it starts a fresh service on first use.
void ForgetServiceInChild() { g_service = nullptr; }

Service& Instance() {
  static bool registered = [] {
    pthread_atfork(nullptr, nullptr, ForgetServiceInChild);
    return true;
  }();
  (void)registered;
  static auto* creation = new std::mutex;
  std::lock_guard guard(*creation);
  if (!g_service) g_service = new Service;
  return *g_service;
}

}  // namespace

UINT Schedule(Clock::time_point due, std::chrono::milliseconds period, std::function<void(UINT)> fire) {
  Service& service = Instance();
  std::lock_guard guard(service.lock);
  service.Start();
  UINT id = service.nextId++;
  if (service.nextId == 0) service.nextId = 1;
  service.entries[id] = Entry{due, period, std::make_shared<std::function<void(UINT)>>(std::move(fire))};
  service.changed.notify_all();
  return id;
}

bool Cancel(UINT id, bool waitForCallback) {
  Service& service = Instance();
  std::unique_lock guard(service.lock);
  bool found = service.entries.erase(id) > 0;
  if (waitForCallback && std::this_thread::get_id() != service.threadId) {
    if (service.running == id) found = true;
    service.changed.wait(guard, [&] { return service.running != id; });
  }
  service.changed.notify_all();
  return found;
}

}  // namespace qmv::platform::TimerService
