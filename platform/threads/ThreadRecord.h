// What the layer knows about one thread of the process: its id, the APCs queued
// to it, its exit state (a thread handle is this record), the mutexes it owns
// and its name. Every thread gets one on first use, whether CreateThread
// started it or not, so that the main thread and std::threads can be waited
// on, receive APCs and own mutexes like any other.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/threads/processthreadsapi.h"
#include "platform/threads/waitable.h"

namespace qmv::platform {

class MutexObject;

struct Waiter {
  ThreadRecord* thread = nullptr;
  std::vector<std::shared_ptr<WaitableObject>> objects;
  bool waitAll = false;
  // Also satisfied by the thread's wake flag (see threadwake.h).
  bool wakeable = false;
  bool done = false;
  DWORD result = WAIT_FAILED;
};

class ThreadRecord final : public WaitableObject {
 public:
  explicit ThreadRecord(DWORD threadId) : m_threadId(threadId) {}
  const char* KindName() const override { return "thread"; }
  bool IsSignaledFor(const ThreadRecord&) const override { return m_exited; }
  bool Acquire(ThreadRecord&) override { return false; }

  // Everything below is guarded by the dispatcher lock unless noted.
  DWORD m_threadId;                // fixed once the thread runs
  std::condition_variable m_wake;  // every wait of this thread sleeps on it
  std::deque<std::function<void()>> m_apcs;
  Waiter* m_currentWaiter = nullptr;
  bool m_wakePending = false;
  bool m_started = false;
  bool m_exited = false;
  DWORD m_exitCode = 0;
  DWORD m_suspendCount = 0;
  int m_priority = 0;
  std::wstring m_description;
  std::vector<std::shared_ptr<MutexObject>> m_ownedMutexes;

  // Marks the thread finished: signals its handle, abandons the mutexes it still
  // owns and drops its APCs. Takes the dispatcher lock itself.
  void Finish(DWORD exitCode);
};

// The calling thread's record, created on first use.
std::shared_ptr<ThreadRecord> CurrentThreadRecord();

// The record of a live thread of this process by id (created when the thread
// exists but never used the layer); null when there is no such thread.
std::shared_ptr<ThreadRecord> FindThreadRecord(DWORD threadId);

// Makes `record` the calling thread's record (threads started by CreateThread
// receive the record their creator made for the handle).
void AdoptThreadRecord(std::shared_ptr<ThreadRecord> record);

// The kernel id of the calling thread, cached per thread.
DWORD CurrentThreadIdCached();

// Resolves a thread handle or the current-thread pseudo handle; null with
// ERROR_INVALID_HANDLE otherwise.
std::shared_ptr<ThreadRecord> ResolveThread(HANDLE handle);

// Queues an APC to a thread that has not ended; dispatcher lock held.
bool QueueApcLocked(ThreadRecord& thread, std::function<void()> routine);

// Runs and removes every APC queued to the calling thread. Call with the
// dispatcher lock held through `lock`; it is released around each call.
void RunQueuedApcs(ThreadRecord& self, std::unique_lock<std::mutex>& lock);

}  // namespace qmv::platform
