#include "platform/threads/ThreadRecord.h"

#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/threads/SyncObjects.h"

namespace qmv::platform {
namespace {

// Bumped in a forked child, whose threads have new kernel ids.
std::atomic<unsigned> g_forkGeneration{1};

struct ThreadIdCache {
  DWORD id = 0;
  unsigned generation = 0;
};
thread_local ThreadIdCache t_threadId;

struct Registry {
  std::mutex lock;
  std::unordered_map<DWORD, std::weak_ptr<ThreadRecord>> byId;
};

Registry& Threads() {
  static auto* registry = new Registry;
  return *registry;
}

void Register(const std::shared_ptr<ThreadRecord>& record) {
  auto& registry = Threads();
  std::lock_guard guard(registry.lock);
  registry.byId[record->m_threadId] = record;
}

void Unregister(const ThreadRecord& record) {
  auto& registry = Threads();
  std::lock_guard guard(registry.lock);
  auto it = registry.byId.find(record.m_threadId);
  if (it != registry.byId.end()) {
    auto current = it->second.lock();
    if (!current || current.get() == &record) registry.byId.erase(it);
  }
}

// The record lives in a pthread key rather than a C++ thread_local: key
// destructors run after the thread_local ones, so code in thread_local
// destructors may still wait and lock, and the record is finished last.
pthread_key_t g_recordKey;

void OnThreadExit(void* value) {
  auto* slot = static_cast<std::shared_ptr<ThreadRecord>*>(value);
  DWORD exitCode;
  {
    std::lock_guard lock(DispatcherLock());
    exitCode = (*slot)->m_exitCode;
  }
  (*slot)->Finish(exitCode);
  Unregister(**slot);
  delete slot;
}

// A thread that never calls into the layer never adopts the record that
// OpenThread made for it, so nothing of the layer runs at its end: this
// watcher looks for its kernel task to go and finishes the record then, so
// that its handle is signalled as a thread handle is.
class ForeignThreadWatcher {
 public:
  static ForeignThreadWatcher& Get() {
    static auto* watcher = new ForeignThreadWatcher;
    return *watcher;
  }

  void Watch(const std::shared_ptr<ThreadRecord>& record) {
    std::lock_guard guard(m_lock);
    m_records.push_back(record);
    if (!m_running) {
      m_running = true;
      std::thread([this] { Run(); }).detach();
    }
    m_more.notify_one();
  }

 private:
  void Run() {
    pthread_setname_np(pthread_self(), "qmv-thread-ends");
    std::unique_lock guard(m_lock);
    std::vector<std::shared_ptr<ThreadRecord>> ended;
    for (;;) {
      m_more.wait(guard, [&] { return !m_records.empty(); });
      for (auto it = m_records.begin(); it != m_records.end();) {
        auto record = it->lock();
        // Gone with its last handle, or ended: nothing more to watch. An
        // adopted record is finished by its thread as well; finishing twice
        // does nothing.
        bool endedNow = record && syscall(SYS_tgkill, getpid(), record->m_threadId, 0) != 0 && errno == ESRCH;
        if (!record || endedNow) {
          if (endedNow) ended.push_back(std::move(record));
          it = m_records.erase(it);
        } else {
          ++it;
        }
      }
      guard.unlock();
      for (auto& record : ended) {
        record->Finish(0);
        Unregister(*record);
      }
      ended.clear();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      guard.lock();
    }
  }

  std::mutex m_lock;
  std::condition_variable m_more;
  std::vector<std::weak_ptr<ThreadRecord>> m_records;
  bool m_running = false;
};

void OnForkChild() { g_forkGeneration.fetch_add(1); }

pthread_key_t RecordKey() {
  static bool created = [] {
    pthread_key_create(&g_recordKey, OnThreadExit);
    pthread_atfork(nullptr, nullptr, OnForkChild);
    return true;
  }();
  (void)created;
  return g_recordKey;
}

}  // namespace

DWORD CurrentThreadIdCached() {
  unsigned generation = g_forkGeneration.load(std::memory_order_relaxed);
  if (t_threadId.generation != generation) {
    t_threadId.id = static_cast<DWORD>(syscall(SYS_gettid));
    t_threadId.generation = generation;
  }
  return t_threadId.id;
}

void AdoptThreadRecord(std::shared_ptr<ThreadRecord> record) {
  pthread_key_t key = RecordKey();
  auto* old = static_cast<std::shared_ptr<ThreadRecord>*>(pthread_getspecific(key));
  delete old;
  Register(record);
  pthread_setspecific(key, new std::shared_ptr<ThreadRecord>(std::move(record)));
}

std::shared_ptr<ThreadRecord> CurrentThreadRecord() {
  pthread_key_t key = RecordKey();
  DWORD id = CurrentThreadIdCached();
  auto* slot = static_cast<std::shared_ptr<ThreadRecord>*>(pthread_getspecific(key));
  // A forked child inherits the parent thread's slot; it is not this thread.
  if (slot && (*slot)->m_threadId == id) return *slot;
  std::shared_ptr<ThreadRecord> record;
  {
    // OpenThread may be making one for this thread right now: look up and
    // create in one step, so both sides end up with the same record.
    auto& registry = Threads();
    std::lock_guard guard(registry.lock);
    auto& entry = registry.byId[id];
    record = entry.lock();
    if (!record) {
      record = std::make_shared<ThreadRecord>(id);
      record->m_started = true;  // not shared yet
      entry = record;
    }
  }
  AdoptThreadRecord(record);
  return record;
}

std::shared_ptr<ThreadRecord> FindThreadRecord(DWORD threadId) {
  if (threadId == 0) return nullptr;
  if (threadId == CurrentThreadIdCached()) return CurrentThreadRecord();
  auto& registry = Threads();
  std::lock_guard guard(registry.lock);
  auto it = registry.byId.find(threadId);
  if (it != registry.byId.end()) {
    if (auto record = it->second.lock()) return record;
  }
  // A thread of the process that never used the layer: make its record now; the
  // thread adopts it on first use.
  struct stat info;
  std::string task = "/proc/self/task/" + std::to_string(threadId);
  if (stat(task.c_str(), &info) != 0) return nullptr;
  auto record = std::make_shared<ThreadRecord>(threadId);
  record->m_started = true;
  registry.byId[threadId] = record;
  ForeignThreadWatcher::Get().Watch(record);
  return record;
}

std::shared_ptr<ThreadRecord> ResolveThread(HANDLE handle) {
  if (handle == GetCurrentThread()) return CurrentThreadRecord();
  return LookupHandleAs<ThreadRecord>(handle);
}

void ThreadRecord::Finish(DWORD exitCode) {
  std::vector<std::shared_ptr<MutexObject>> owned;
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(DispatcherLock());
    if (m_exited) return;
    m_exitCode = exitCode;
    m_exited = true;
    owned.swap(m_ownedMutexes);
    for (auto& mutex : owned) mutex->Abandon();
    dropped.swap(m_apcs);
    SignalWaiters();
  }
  // `owned` is released here, outside the lock.
}

}  // namespace qmv::platform
