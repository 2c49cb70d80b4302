// Per-thread message queues: creation on first use, the wake of a waiting
// owner, and the clean-up when a thread ends.
#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "platform/threads/processthreadsapi.h"
#include "platform/threads/threadwake.h"
#include "platform/user/UserInternal.h"

namespace qmv::platform::user {
namespace {

std::unordered_map<DWORD, QueuePtr>& Queues() {
  static auto* queues = new std::unordered_map<DWORD, QueuePtr>;
  return *queues;
}

// Fails every message still waiting for this thread and every send it made,
// then forgets the queue. Lock held.
void RetireQueueLocked(ThreadQueue& queue) {
  queue.dead = true;
  for (auto& record : queue.sent) {
    record->done = true;
    record->failed = true;
    if (record->onReply) record->onReply(0, true);
    if (auto sender = record->sender.lock(); sender && !sender->dead) WakeQueueLocked(*sender, 0);
  }
  queue.sent.clear();
  queue.callbacks.clear();
  queue.posted.clear();
  queue.input.clear();
  queue.timers.clear();
  Queues().erase(queue.tid);
}

// Owns the thread's queue; its destructor runs when the thread ends.
struct QueueHolder {
  QueuePtr queue;
  ~QueueHolder() {
    if (!queue) return;
    DestroyThreadWindows(*queue);
    Guard guard(UserLock());
    RetireQueueLocked(*queue);
  }
};

thread_local QueueHolder t_holder;

}  // namespace

std::mutex& UserLock() {
  // Never destroyed: windows of threads that end during process exit still
  // take it.
  static auto* lock = new std::mutex;
  return *lock;
}

ULONGLONG TickNow() {
  using namespace std::chrono;
  return static_cast<ULONGLONG>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

ULONGLONG TimerNowLocked(const ThreadQueue& queue) { return queue.simulatedTimers ? queue.simulatedNow : TickNow(); }

void NoteQueueCheckedLocked(ThreadQueue& queue) {
  queue.lastCheck = TickNow();
  queue.timerLastCheck = TimerNowLocked(queue);
}

QueuePtr CurrentQueue() {
  if (t_holder.queue) return t_holder.queue;
  auto queue = std::make_shared<ThreadQueue>();
  queue->tid = GetCurrentThreadId();
  queue->lastCheck = queue->timerLastCheck = TickNow();
  {
    Guard guard(UserLock());
    Queues()[queue->tid] = queue;
  }
  t_holder.queue = queue;
  return queue;
}

ThreadQueue* CurrentQueueIfAny() { return t_holder.queue.get(); }

QueuePtr FindQueueLocked(DWORD tid) {
  auto& queues = Queues();
  auto it = queues.find(tid);
  return it == queues.end() ? nullptr : it->second;
}

void WakeQueueLocked(ThreadQueue& queue, DWORD bits) {
  queue.changed |= bits;
  // A thread never waits while it posts to itself, and its next look at the
  // queue finds the message; only another thread needs its wait ended.
  if (t_holder.queue.get() != &queue) WakeThreadWait(queue.tid);
}

}  // namespace qmv::platform::user

namespace qmv::platform::user {

void RemoveWindowMessagesLocked(ThreadQueue& queue, HWND hwnd) {
  auto gone = [hwnd](const MSG& m) { return m.hwnd == hwnd; };
  queue.posted.erase(std::remove_if(queue.posted.begin(), queue.posted.end(), gone), queue.posted.end());
  queue.input.erase(std::remove_if(queue.input.begin(), queue.input.end(), gone), queue.input.end());
}

}  // namespace qmv::platform::user
