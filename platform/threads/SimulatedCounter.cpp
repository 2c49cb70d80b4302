// The hand-moved performance counter and the sleeps paced by it.
#include "platform/threads/SimulatedCounter.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace qmv::platform {

// One condition variable serves Advance, WaitForSleepers and the sleepers, each waiting for
// something different, so wake-ups use notify_all. The two atomics are also read without the lock;
// busy and the list only under it.
struct SimulatedCounterState {
  std::mutex lock;
  std::condition_variable changed;
  std::atomic<bool> on{false};
  std::atomic<int64_t> now{0};
  // Sleepers woken by an Advance that have not finished their step.
  int busy = 0;
  std::vector<CounterSleeper*> sleeping;

  static SimulatedCounterState& Instance() {
    static SimulatedCounterState state;
    return state;
  }
};

namespace {

int64_t RealCounter() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Seconds become 10,000,000 units of 100 ns each and the rest is cut down: 2 s and 350 ns give
  // 20,000,003.
  return static_cast<int64_t>(now.tv_sec) * 10000000 + now.tv_nsec / 100;
}

}  // namespace

SimulatedPerformanceCounter::SimulatedPerformanceCounter() {
  auto& s = SimulatedCounterState::Instance();
  std::lock_guard<std::mutex> guard(s.lock);
  // The value is stored before the flag, so a lock-free reader that sees the counter on does not
  // read a value from before the start.
  s.now = RealCounter();
  s.busy = 0;
  s.on = true;
}

SimulatedPerformanceCounter::~SimulatedPerformanceCounter() {
  auto& s = SimulatedCounterState::Instance();
  std::lock_guard<std::mutex> guard(s.lock);
  s.on = false;
  for (CounterSleeper* sleeper : s.sleeping) sleeper->m_inStep = false;
  s.busy = 0;
  s.changed.notify_all();
}

void SimulatedPerformanceCounter::Advance(int64_t units) {
  auto& s = SimulatedCounterState::Instance();
  std::unique_lock<std::mutex> guard(s.lock);
  s.now += std::max<int64_t>(0, units);
  for (CounterSleeper* sleeper : s.sleeping) {
    // A woken sleeper stays in the list until it gets the lock back, so m_woken keeps it from
    // being counted twice. With the counter at 1000, Advance(500) wakes deadlines 1200 and 1500,
    // making busy 2, and leaves 1501 asleep.
    if (sleeper->m_woken || sleeper->m_deadline > s.now) continue;
    sleeper->m_woken = true;
    ++s.busy;
  }
  s.changed.notify_all();
  // Waiting lets go of the lock, which the woken threads need to leave SleepUntil and later to end
  // their step.
  s.changed.wait(guard, [&] { return s.busy == 0 || !s.on; });
}

int64_t SimulatedPerformanceCounter::Now() const { return SimulatedCounterState::Instance().now; }

bool SimulatedPerformanceCounter::WaitForSleepers(size_t count, int milliseconds) const {
  auto& s = SimulatedCounterState::Instance();
  std::unique_lock<std::mutex> guard(s.lock);
  return s.changed.wait_for(guard, std::chrono::milliseconds(milliseconds), [&] { return s.sleeping.size() >= count; });
}

bool PerformanceCounterIsSimulated() { return SimulatedCounterState::Instance().on; }

bool ReadSimulatedPerformanceCounter(int64_t* units) {
  auto& s = SimulatedCounterState::Instance();
  if (!s.on.load(std::memory_order_acquire)) return false;
  *units = s.now.load(std::memory_order_acquire);
  return true;
}

// A thread that goes away in the middle of a step must give up its busy count, or Advance would
// wait on for it.
CounterSleeper::~CounterSleeper() { Idle(); }

uint64_t CounterSleeper::Interruptions() const {
  auto& s = SimulatedCounterState::Instance();
  std::lock_guard<std::mutex> guard(s.lock);
  return m_interruptions;
}

void CounterSleeper::EndStepLocked() {
  if (!m_inStep) return;
  m_inStep = false;
  auto& s = SimulatedCounterState::Instance();
  // Switching the counter on or off zeroes busy while a thread may still be in its step; the check
  // keeps the count from going negative.
  if (s.busy > 0) --s.busy;
  s.changed.notify_all();
}

bool CounterSleeper::SleepUntil(int64_t deadline, uint64_t seen) {
  auto& s = SimulatedCounterState::Instance();
  std::unique_lock<std::mutex> guard(s.lock);
  if (!s.on) {
    EndStepLocked();
    return false;
  }
  // A step that fell due in the same advance is part of the work Advance
  // waits for: the thread stays counted.
  if (m_interruptions == seen && deadline <= s.now) return true;
  // Coming back to sleep is what reports the previous step as done, so this precedes both the
  // interrupted return and the new wait.
  EndStepLocked();
  if (m_interruptions != seen) return false;
  m_deadline = deadline;
  m_woken = false;
  s.sleeping.push_back(this);
  s.changed.notify_all();  // for WaitForSleepers
  s.changed.wait(guard, [&] { return m_woken || m_interruptions != seen || !s.on; });
  s.sleeping.erase(std::find(s.sleeping.begin(), s.sleeping.end(), this));
  // A deadline that was reached wins over an interrupt that arrived with it, because Advance has
  // already counted this thread and needs its step ended.
  if (m_woken && s.on) {
    m_woken = false;
    m_inStep = true;  // Advance counted it as busy
    return true;
  }
  if (m_woken) m_woken = false;
  return false;
}

void CounterSleeper::Idle() {
  auto& s = SimulatedCounterState::Instance();
  std::lock_guard<std::mutex> guard(s.lock);
  EndStepLocked();
}

void CounterSleeper::Interrupt() {
  auto& s = SimulatedCounterState::Instance();
  std::lock_guard<std::mutex> guard(s.lock);
  ++m_interruptions;
  s.changed.notify_all();
}

}  // namespace qmv::platform
